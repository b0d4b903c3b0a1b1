#include "codec/area_map.h"
#include "driver/ostrel_qx768.h"
#include "varlist/address_text.h"
#include "varlist/block_length.h"
#include "varlist/piece_cutting.h"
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
    long long unit = 1;
    if (isBitArea(request->areaType)) {
        start = floor8(address);
        length = length < 0 ? length : ceil8(address % 8 + length);
        unit = 8;
    } else if (isWordArea(request->areaType)) {
        start = address;
    }
    const PieceCut cut{start, length, L, unit, areaAddressEnd(request->areaType), false};
    const long long made = pieceCount(cut);
    const auto setPiece = [&](long long k) {
        const Piece piece = pieceAt(cut, k);
        request->startAddress = static_cast<int>(piece.start);
        request->length = static_cast<int>(piece.length);
    };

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
