#include "driver/register_data.h"

#include "protocol/areas.h"
#include "codec/modbus_codes.h"
#include "varlist/address_text.h"
#include "varlist/block_length.h"
#include "varlist/write_queue.h"

#include <QMutexLocker>
#include <limits>

namespace qx768 {

namespace {

QueuedRequest writeTemplate(const ComInfo &s, const QString *hostText, int areaType, const QString &addressText,
                            int station, int sourceKind, int sourceId)
{
    QueuedRequest r{};
    r.sourceKind = sourceKind;
    r.sourceId = sourceId;
    r.operation = kOperationWrite;
    r.framing = s.altFraming;
    r.tag = s.localTag;
    r.resultCode = 0;
    r.hostText = hostText ? *hostText : QString();
    r.addressText = addressText;
    r.areaType = areaType;
    r.station = s.multiStation != 0 ? station : s.stationNo;
    r.aux1 = 0;
    r.aux2 = 0;
    return r;
}

// With several stations the station argument picks the values; one that is
// not a byte names no station on the wire, so nothing is read or written.
bool namesAStation(const ComInfo *settings, int station)
{
    return !multiStation(settings) || isWireStation(station);
}

// A count whose bytes (one per bit, two per word) a byte array cannot hold
// is refused rather than half done.
bool fitsAByteArray(int areaType, int count)
{
    constexpr int kMostBytes = std::numeric_limits<int>::max() / 2;
    return count <= (isWordArea(areaType) ? kMostBytes / 2 : kMostBytes);
}

} // namespace

int getRegisterData(Ostrel_QX768 &d, int areaType, const QString *addressText, int station, QByteArray *values,
                    int count)
{
    if (d.settings == nullptr || addressText == nullptr || values == nullptr)
        return 0;
    const int address = toZeroBasedAddress(areaType, *addressText);
    if (address < 0 || !namesAStation(d.settings, station) || !fitsAByteArray(areaType, count))
        return 0;
    // The values array always ends holding `count` elements: those past the
    // area's end read as 0, as a host indexing by its count expects.
    QMutexLocker lock(&d.imageMutex);
    imageForm(multiStation(d.settings)).read(imageStore(d), station, areaType, address, count, *values);
    return 1;
}

int setRegisterData(Ostrel_QX768 &d, const QString *hostText, int areaType, const QString *addressText, int station,
                    const QByteArray *values, int count, int sourceKind, int sourceId)
{
    if (d.settings == nullptr || addressText == nullptr)
        return 0;
    const int address = toZeroBasedAddress(areaType, *addressText);
    if (address < 0 || !namesAStation(d.settings, station))
        return 0;
    const QByteArray data = values ? *values : QByteArray();
    QueuedRequest r = writeTemplate(*d.settings, hostText, areaType, *addressText, station, sourceKind, sourceId);
    if (d.settings->writeMode != kWriteModeToPlc) {
        r.startAddress = address;
        r.length = count;
        r.data = data;
        writeRequestToImage(guardedImage(d), d.settings, r);
        return 1;
    }
    int result = 0;
    for (const QueuedRequest &piece : hostWritePieces(r, address, data, count, writeBlockLength(*d.settings))) {
        result = queueWrite(d.writeVarList, d.listMutex, &piece, 0);
        if (d.commError)
            writeRequestToImage(guardedImage(d), d.settings, piece);
    }
    return result;
}

void writeRequestToImage(const GuardedImage &image, const ComInfo *settings, const QueuedRequest &r)
{
    QMutexLocker lock(&image.mutex);
    imageForm(multiStation(settings)).write(image.store, r.station, r.areaType, r.startAddress, r.data, r.length);
}

} // namespace qx768
