/*
 * Builds the settings, variable lists and replies that exercise the driver with no line attached.
 * ExchangeLoop makes one reply in its constructor and hands it back on each exchange, whereas
 * RotationLoop makes a new one from each request. Both hold a reference to the driver, which must
 * outlive them. Lists and data come from indexes or a fixed seed, so repeated runs get the same
 * load.
 */
#include "workloads.h"

#include "support/reference_crc16.h"

QByteArray rtuReadReply(const QByteArray &request)
{
    if (request.size() < 8)
        return QByteArray();
    const auto u = [&](int i) { return static_cast<std::uint8_t>(request.at(i)); };
    const int function = u(1);
    const int count = (u(4) << 8) | u(5);
    // Functions 1 and 2 pack eight bits to a byte, rounded up, and the others take two bytes a
    // register: a count of 10 gives 2 bytes or 20.
    const int dataBytes = function <= 2 ? (count + 7) / 8 : 2 * count;
    QByteArray reply;
    reply.append(request.at(0));
    reply.append(request.at(1));
    reply.append(static_cast<char>(dataBytes));
    for (int i = 0; i < dataBytes; ++i)
        reply.append(static_cast<char>((i * 37 + 11) & 0xFF));
    const std::uint16_t crc =
        referenceCrc16(reinterpret_cast<const std::uint8_t *>(reply.constData()), static_cast<std::size_t>(reply.size()));
    reply.append(static_cast<char>(crc & 0xFF));
    reply.append(static_cast<char>(crc >> 8));
    return reply;
}

ExchangeLoop::ExchangeLoop(DriverInstance &driver, int words, int multiStation) : api(driver)
{
    info.maxBlockLength = 125;
    info.stationNo = 1;
    info.retryLimit = 3;
    info.localTag = 1;
    info.multiStation = multiStation;
    ReadVarInfo v{};
    v.areaType = 7;
    v.station = 1;
    v.addressText = QStringLiteral("1");
    v.count = words;
    vars.append(v);
    activate();
    // A trial exchange checks the prepared reply against the length and the result the driver
    // gives; if either is wrong the reply is cleared and ready() returns false.
    PendingFrame *frame = api.ComCommunication();
    if (frame != nullptr) {
        reply = rtuReadReply(frame->bytes.left(frame->sendLength));
        if (reply.size() != frame->replyLength || api.DataCom(&reply, reply.size())->resultCode != ResultLocalGood)
            reply.clear();
    }
}

void ExchangeLoop::activate()
{
    api.SetComInfo(&info);
    api.RegistCallBackFuncIntf(nullptr, nullptr);
    api.ReCreatReadVarList(&vars);
}

ComInfo severalStationsSettings()
{
    ComInfo info{};
    info.maxBlockLength = 100;
    info.stationNo = 1;
    info.retryLimit = 3;
    info.localTag = 1;
    info.multiStation = 1;
    info.writeMode = 0; // image only
    return info;
}

QList<ReadVarInfo> oneWordVariables(int n)
{
    constexpr int kArea7Words = 8192;
    QList<ReadVarInfo> vars;
    vars.reserve(n);
    for (int i = 0; i < n; ++i) {
        ReadVarInfo v{};
        v.areaType = 7;
        // The station steps up after each 8,192 variables: i = 8191 is address 8192 of station 1,
        // i = 8192 is address 1 of station 2.
        v.station = static_cast<unsigned char>(1 + i / kArea7Words);
        v.addressText = QString::number(1 + i % kArea7Words);
        v.count = 1;
        vars.append(v);
    }
    return vars;
}

RotationLoop::RotationLoop(DriverInstance &driver, const QList<ReadVarInfo> &vars) : api(driver)
{
    info = severalStationsSettings();
    api.SetComInfo(&info);
    api.RegistCallBackFuncIntf(nullptr, nullptr);
    built = api.ReCreatReadVarList(&vars);
}

std::vector<ImageSpot> fillImage(DriverInstance &driver, int entries)
{
    constexpr int kWordsPerPair = 100;
    std::vector<ImageSpot> spots;
    QByteArray values(2 * kWordsPerPair, '\0');
    for (int i = 0; i < values.size(); ++i)
        values[i] = static_cast<char>(i);
    const QString first = QStringLiteral("1");
    // Whole pairs only: 250 entries fill two pairs, 200 words.
    const int pairs = entries / kWordsPerPair;
    for (int p = 0; p < pairs; ++p) {
        // The area turns fastest, through 5 to 9, and the station rises every five pairs: p = 7
        // gives area 7 of station 2.
        ImageSpot spot{5 + p % 5, 1 + p / 5, first};
        driver.SetRegisterData(nullptr, spot.areaType, &spot.addressText, spot.station, &values, kWordsPerPair, 0, 0);
        spots.push_back(spot);
    }
    return spots;
}

QList<ReadVarInfo> rebuildVariables(int n)
{
    QList<ReadVarInfo> vars;
    vars.reserve(n);
    unsigned state = 12345;
    for (int i = 0; i < n; ++i) {
        // A linear congruential step; unsigned arithmetic makes the overflow wrap in a defined
        // way. Different shifts of the state then give areas 0 to 9, stations 1 to 200, addresses
        // 1 to 2000 and counts 1 to 4, and variables may overlap.
        state = state * 1103515245u + 12345u;
        ReadVarInfo v{};
        v.areaType = static_cast<unsigned char>(state % 10);
        v.station = static_cast<unsigned char>(1 + (state >> 8) % 200);
        v.addressText = QString::number(1 + (state >> 12) % 2000);
        v.count = 1 + static_cast<int>((state >> 20) % 4);
        vars.append(v);
    }
    return vars;
}

ComInfo oneStationSettings()
{
    ComInfo info{};
    info.maxBlockLength = 100;
    info.stationNo = 1;
    info.retryLimit = 3;
    info.localTag = 1;
    return info;
}
