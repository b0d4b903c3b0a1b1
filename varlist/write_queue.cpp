#include "varlist/write_queue.h"

#include "codec/modbus_codes.h"

#include "protocol/areas.h"
#include "varlist/piece_cutting.h"

#include <QMutexLocker>

namespace qx768 {

namespace {

bool sameWrite(const QueuedRequest &a, const QueuedRequest &b)
{
    return a.station == b.station && a.areaType == b.areaType && a.startAddress == b.startAddress &&
           a.length == b.length;
}

// The elements a write sets from its start: a bit write sets at least its
// first bit whatever its length (a coil frame writes that one coil), a word
// write its length.
long long elementsWritten(const QueuedRequest &r)
{
    return isBitArea(r.areaType) ? qMax(1, r.length) : r.length;
}

// Both writes reach one station (a broadcast to station 0 reaches every
// station) and set elements of the same area, and those ranges share one.
bool overlaps(const QueuedRequest &a, const QueuedRequest &b)
{
    const bool sameStation = a.station == b.station || a.station == kBroadcastStation || b.station == kBroadcastStation;
    const long long aLength = elementsWritten(a);
    const long long bLength = elementsWritten(b);
    if (!sameStation || a.areaType != b.areaType || aLength <= 0 || bLength <= 0)
        return false;
    const long long aEnd = static_cast<long long>(a.startAddress) + aLength;
    const long long bEnd = static_cast<long long>(b.startAddress) + bLength;
    return a.startAddress < bEnd && b.startAddress < aEnd;
}

std::uint8_t byteAt(const QByteArray &a, long long i)
{
    return i >= 0 && i < a.size() ? static_cast<std::uint8_t>(a.at(static_cast<int>(i))) : 0;
}

} // namespace

int WriteQueue::queue(const VarRequest &request, int mode)
{
    if (mode == kAppendAsIs || list.size() < 2) {
        list.append(request);
        return list.size();
    }
    if (!merge(request) && list.size() < kWriteQueueLimit)
        list.append(request);
    return list.size();
}

bool WriteQueue::merge(const VarRequest &request)
{
    // The first entry is the one the scheduler serves and is never replaced.
    // Walking back from the end, a match qualifies while no entry after it
    // overlaps the new write; the earliest qualifying match is replaced.
    int target = -1;
    bool overlapAfter = false;
    for (int i = list.size() - 1; i >= 1; --i) {
        const QueuedRequest &entry = list.at(i);
        if (!overlapAfter && sameWrite(entry, request))
            target = i;
        overlapAfter = overlapAfter || overlaps(entry, request);
    }
    if (target < 0)
        return false;
    list[target] = request;
    return true;
}

void WriteQueue::finish()
{
    if (!list.isEmpty())
        list.removeFirst();
}

void WriteQueue::purge(int station, bool multiStation)
{
    for (int i = 0; i < list.size();) {
        if (!multiStation || list.at(i).station == station)
            list.removeAt(i);
        else
            ++i;
    }
}

int queueWrite(QList<QueuedRequest> &writeList, QMutex &listMutex, const VarRequest *request, int mode)
{
    QMutexLocker lock(&listMutex);
    if (request == nullptr)
        return writeList.size();
    return WriteQueue(writeList).queue(*request, mode);
}

std::vector<QueuedRequest> hostWritePieces(const QueuedRequest &base, int address, const QByteArray &values,
                                           int count, int blockLength)
{
    std::vector<QueuedRequest> pieces;
    if (!isWritableArea(base.areaType))
        return pieces;
    const bool bits = isBitArea(base.areaType);
    const long long end = areaElementCount(base.areaType);
    const PieceCut cut{address, count, bits ? 1 : blockLength, 1, end, false};
    const long long n = pieceCount(cut);
    pieces.reserve(static_cast<std::size_t>(n));
    QueuedRequest r = base;
    for (long long k = 0; k < n; ++k) {
        const Piece piece = pieceAt(cut, k);
        const long long length = qMin(piece.length, end - piece.start);
        const long long bytesPerElement = bits ? 1 : 2;
        const long long first = bytesPerElement * (piece.start - address);
        QByteArray data(static_cast<int>(bytesPerElement * length), '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(byteAt(values, first + i));
        r.startAddress = static_cast<int>(piece.start);
        r.length = static_cast<int>(length);
        r.data = data;
        pieces.push_back(r);
    }
    return pieces;
}

} // namespace qx768
