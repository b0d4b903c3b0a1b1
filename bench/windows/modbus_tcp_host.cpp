// The benchmark's minimal Win32 host on Modbus TCP: the driver's loop over
// one Winsock connection and nothing else, to hold qx768-poll.exe's Modbus
// TCP line against. Each RTU frame of the driver goes out as its PDU behind
// an MBAP header; the reply's PDU comes back to the driver as an RTU reply
// with its CRC.
//
//   modbus_tcp_host HOST PORT EXCHANGES [LIBRARY]
// Prints the time of an exchange, averaged over EXCHANGES after the first.
#include "protocol/crc16.h"

#include <ostrel_qx768/records.h>

#include <QByteArray>
#include <QLibrary>
#include <QList>
#include <QString>

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// TCP keeps no message boundaries, so recv may return fewer bytes than asked; this loops until
// `count` bytes are in. False means that the peer closed the connection or an error occurred,
// perhaps with part of the buffer already filled.
bool receiveAll(SOCKET s, char *into, int count)
{
    while (count > 0) {
        const int got = recv(s, into, count, 0);
        if (got <= 0)
            return false;
        into += got;
        count -= got;
    }
    return true;
}

// The callbacks do nothing: the loop judges each exchange by DataCom's result alone.
void OSTREL_CDECL onceReadDone(int, int, int, int) {}
void OSTREL_CDECL commError(QList<QueuedRequest> *, int, int) {}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: modbus_tcp_host HOST PORT EXCHANGES [LIBRARY]\n");
        return 2;
    }
    const int exchanges = std::atoi(argv[3]);
    QLibrary library(argc > 4 ? QString::fromLocal8Bit(argv[4]) : QStringLiteral("ostrel_qx768"));
    OstrelQx768Api api;
    if (exchanges < 1 || !library.load() ||
        resolveOstrelQx768Api(api, [&](const char *name) { return library.resolve(name); }) != nullptr) {
        std::fprintf(stderr, "modbus_tcp_host: no driver, or bad EXCHANGES\n");
        return 1;
    }
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return 1;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(argv[1], argv[2], &hints, &found) != 0)
        return 1;
    const SOCKET s = socket(found->ai_family, found->ai_socktype, found->ai_protocol);
    if (s == INVALID_SOCKET || connect(s, found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
        std::fprintf(stderr, "modbus_tcp_host: cannot connect to %s:%s\n", argv[1], argv[2]);
        return 1;
    }
    freeaddrinfo(found);
    // Turns off Nagle's algorithm, so that a small request leaves at once rather than waiting for
    // earlier data to be acknowledged, which would distort the times.
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&noDelay), sizeof noDelay);

    static ComInfo info{};
    info.maxBlockLength = 100;
    info.stationNo = 1;
    info.retryLimit = 2;
    info.localTag = 1;
    info.writeMode = 2;
    api.SetComInfo(&info);
    api.RegistCallBackFuncIntf(onceReadDone, commError);
    ReadVarInfo var{};
    var.areaType = 7;
    var.addressText = QStringLiteral("1");
    var.count = 2;
    const QList<ReadVarInfo> vars{var};
    api.ReCreatReadVarList(&vars);

    unsigned short transaction = 0;
    int good = 0;
    std::chrono::steady_clock::time_point start;
    // Makes EXCHANGES + 1 passes. Pass 0 runs before the clock starts, so first-time costs stay
    // out of the average; with 1000 asked for, 1001 run and 1000 are timed.
    for (int i = 0; i <= exchanges; ++i) {
        if (i == 1)
            start = std::chrono::steady_clock::now();
        PendingFrame *frame = api.ComCommunication();
        if (frame == nullptr)
            continue;
        // RTU: station, PDU, CRC. MBAP: transaction, protocol 0, length of
        // unit and PDU, unit.
        const QByteArray rtu = frame->bytes.left(frame->sendLength);
        // Drops the station in front and the two CRC bytes behind: an 8-byte read request leaves a
        // 5-byte PDU, and the length field below becomes 6 with the unit.
        const QByteArray pdu = rtu.mid(1, rtu.size() - 3);
        // Wraps from 65535 to 0, which fits the header's two-byte field.
        ++transaction;
        QByteArray adu;
        // MBAP fields go high byte first: transaction 258 is sent as 1, 2.
        adu.append(static_cast<char>(transaction >> 8)).append(static_cast<char>(transaction & 0xff));
        adu.append(2, '\0');
        adu.append(static_cast<char>((pdu.size() + 1) >> 8)).append(static_cast<char>((pdu.size() + 1) & 0xff));
        adu.append(rtu.at(0)).append(pdu);
        QByteArray reply;
        char header[7];
        if (send(s, adu.constData(), adu.size(), 0) == adu.size() && receiveAll(s, header, 7)) {
            // The length field counts the unit byte, which has already come with the seven header
            // bytes, hence the minus one. A reply with two registers has length 7, leaving 6 bytes
            // to read: function, byte count and four data bytes.
            const int length = (static_cast<unsigned char>(header[4]) << 8 | static_cast<unsigned char>(header[5])) - 1;
            QByteArray body(length > 0 ? length : 0, '\0');
            if (length > 0 && receiveAll(s, body.data(), length)) {
                reply.append(header[6]).append(body);
                // Modbus TCP carries no CRC but the driver expects an RTU reply, so one is
                // computed over unit and PDU and appended low byte first.
                const std::uint16_t crc = qx768::crc16(reinterpret_cast<const std::uint8_t *>(reply.constData()),
                                                       static_cast<std::uint16_t>(reply.size()));
                reply.append(static_cast<char>(crc & 0xff)).append(static_cast<char>(crc >> 8));
            }
        }
        // Runs even when sending or receiving failed, then with an empty reply, so that each frame
        // taken from ComCommunication is followed by its DataCom.
        if (api.DataCom(&reply, reply.size())->resultCode == ResultLocalGood)
            ++good;
    }
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    closesocket(s);
    WSACleanup();
    std::printf("%d exchanges, %d good, %.1f us an exchange\n", exchanges, good, us / exchanges);
    // The untimed first pass must be good too, hence the plus one.
    return good == exchanges + 1 ? 0 : 1;
}
