#include "codec/area_map.h"
#include "driver/ostrel_qx768.h"
#include "varlist/address_text.h"
#include "varlist/block_length.h"
#include "varlist/request_queues.h"

#include <QMutexLocker>

namespace qx768 {

void appendOnceRead(Ostrel_QX768 &driver, const QueuedRequest &request)
{
    driver.onceReadVarList.append(request);
    driver.onceReadIndex.add(request);
}

void removeOnceReadAt(Ostrel_QX768 &driver, int position)
{
    if (position < 0 || position >= driver.onceReadVarList.size())
        return;
    driver.onceReadIndex.remove(driver.onceReadVarList.at(position));
    driver.onceReadVarList.removeAt(position);
}

int addListOnceReadVar(Ostrel_QX768 &driver, VarRequest *request, int mode)
{
    if (request == nullptr)
        return 0;
    if (mode == 1) {
        QMutexLocker lock(&driver.listMutex);
        appendOnceRead(driver, *request);
        return driver.onceReadVarList.size();
    }
    if (driver.settings == nullptr)
        return 0;
    const ComInfo &settings = *driver.settings;
    const int address = toZeroBasedAddress(request->areaType, request->addressText);
    if (address < 0)
        return 0;

    request->aux1 = 0;
    request->aux2 = 0;
    if (settings.multiStation == 0)
        request->station = settings.stationNo;

    const long long L = blockLength(settings);
    long long start = request->startAddress;
    long long length = request->length;
    long long step = L;
    const long long end = areaAddressEnd(request->areaType);
    if (isBitArea(request->areaType)) {
        start = floor8(address);
        length = length < 0 ? length : ceil8(address % 8 + length);
        step = 8 * L;
    } else if (isWordArea(request->areaType)) {
        start = address;
    }
    const long long pieces = length <= 0 ? 0 : length / L + (length % L != 0 ? 1 : 0);

    // Piece k of the request; pieces that would start past the area's end
    // are not made.
    const auto setPiece = [&](long long k) {
        request->startAddress = static_cast<int>(start + k * step);
        request->length = static_cast<int>(k == pieces - 1 && length % L != 0 ? length % L : L);
    };
    long long made = pieces;
    if (start >= end)
        made = 0;
    else if (pieces > 0 && start + (pieces - 1) * step >= end)
        made = (end - 1 - start) / step + 1;

    QMutexLocker lock(&driver.listMutex);
    for (long long k = 0; k < made && driver.onceReadVarList.size() < kOnceReadQueueLimit; ++k) {
        setPiece(k);
        if (!driver.onceReadIndex.contains(*request))
            appendOnceRead(driver, *request);
    }
    // A full queue drops the rest; the record still ends holding the last piece.
    if (made > 0)
        setPiece(made - 1);
    return driver.onceReadVarList.size();
}

} // namespace qx768
