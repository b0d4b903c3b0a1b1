/*
 * Cuts a host's once-read into pieces and queues them, changing list and index together so the
 * counts match the entries. queueOnceRead does the address and length arithmetic first, then holds
 * listMutex while it offers the pieces in order; the queue methods here take no lock themselves.
 */
#include "varlist/once_read_queue.h"

#include "protocol/areas.h"
#include "varlist/address_text.h"
#include "varlist/block_length.h"
#include "varlist/piece_cutting.h"
#include "varlist/write_queue.h"

#include <QMutexLocker>

namespace qx768 {

void OnceReadQueue::append(const QueuedRequest &request)
{
    list.append(request);
    index.add(request);
}

void OnceReadQueue::removeAt(int position)
{
    if (position < 0 || position >= list.size())
        return;
    // The index goes first: list.at gives a reference to the entry that the next line destroys.
    index.remove(list.at(position));
    list.removeAt(position);
}

void OnceReadQueue::queue(const QueuedRequest &piece)
{
    if (!full() && !merge(piece))
        append(piece);
}

bool OnceReadQueue::servedIsLastOfItsRequester() const
{
    if (list.isEmpty())
        return false;
    const QueuedRequest &first = list.first();
    // The count includes the served entry itself, so 1 means no other is queued.
    return index.requesterCount(first.sourceKind, first.sourceId) <= 1;
}

void OnceReadQueue::purge(int sourceKind, int sourceId, int station, bool multiStation)
{
    // After a removal the next entry moves into position i, so i advances only when an entry is
    // kept.
    for (int i = 0; i < list.size();) {
        const QueuedRequest &r = list.at(i);
        if ((!multiStation || r.station == station) && r.sourceKind == sourceKind && r.sourceId == sourceId)
            removeAt(i);
        else
            ++i;
    }
}

int queueOnceRead(OnceReadQueue queue, QMutex &listMutex, const ComInfo *settings, VarRequest *request, int mode)
{
    if (request == nullptr)
        return 0;
    // This path needs no settings, tests neither for room nor for duplicates, and leaves the
    // caller's record unchanged.
    if (mode == kAppendAsIs) {
        QMutexLocker lock(&listMutex);
        queue.append(*request);
        return queue.entries().size();
    }
    if (settings == nullptr)
        return 0;
    const int address = toZeroBasedAddress(request->areaType, request->addressText);
    if (address < 0)
        return 0;

    request->aux1 = 0;
    request->aux2 = 0;
    if (settings->multiStation == 0)
        request->station = settings->stationNo;

    // Bit areas are read in bytes of 8 bits from a multiple of 8; a code
    // outside 0..9 keeps the start the host put in the record.
    long long start = request->startAddress;
    long long length = request->length;
    long long unit = 1;
    if (isBitArea(request->areaType)) {
        start = floor8(address);
        // Address 13 with 10 bits gives start 8 and ceil8(5 + 10) = 2 bytes, covering bits 8 to
        // 23. A negative length is passed on as it is, since adding the offset could make it
        // positive: 5 - 3 would become 1 byte.
        length = length < 0 ? length : ceil8(address % 8 + length);
        unit = 8;
    } else if (isWordArea(request->areaType)) {
        start = address;
    }
    const PieceCut cut{start, length, readBlockLength(*settings, request->areaType), unit,
                       areaAddressEnd(request->areaType), false};
    const long long made = pieceCount(cut);
    // Overwrites the caller's record; the cut holds its own copy of start and length, so later
    // pieces are unaffected.
    const auto setPiece = [&](long long k) {
        const Piece piece = pieceAt(cut, k);
        request->startAddress = static_cast<int>(piece.start);
        request->length = static_cast<int>(piece.length);
    };

    QMutexLocker lock(&listMutex);
    for (long long k = 0; k < made && !queue.full(); ++k) {
        setPiece(k);
        queue.queue(*request);
    }
    // A full queue drops the rest; the record still ends holding the last piece.
    if (made > 0)
        setPiece(made - 1);
    return queue.entries().size();
}

} // namespace qx768
