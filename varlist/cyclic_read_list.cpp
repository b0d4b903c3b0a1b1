#include "varlist/cyclic_read_list.h"

#include "codec/record_frame.h"
#include "codec/rtu_read_frame.h"
#include "protocol/areas.h"
#include "varlist/address_text.h"
#include "varlist/block_length.h"
#include "varlist/piece_cutting.h"

#include <QMutexLocker>
#include <QSet>
#include <algorithm>
#include <array>

namespace qx768 {

namespace {

// The fields that make two cyclic blocks the same.
struct BlockKey {
    int station, areaType, startAddress, length;
    bool operator==(const BlockKey &o) const
    {
        return station == o.station && areaType == o.areaType && startAddress == o.startAddress && length == o.length;
    }
};

uint qHash(const BlockKey &key, uint salt = 0)
{
    const int fields[] = {key.station, key.areaType, key.startAddress, key.length};
    return qHashBits(fields, sizeof fields, salt);
}

QueuedRequest cyclicTemplate(const ComInfo &settings)
{
    QueuedRequest r{};
    r.sourceKind = 0;
    r.sourceId = -1;
    r.operation = kOperationRead;
    r.framing = settings.altFraming;
    r.tag = settings.localTag;
    r.resultCode = 0;
    r.aux1 = 0;
    r.aux2 = 0;
    return r;
}

// Whether a read of the block has a frame in the framing the rebuild is made
// for, as far as its area and length decide: a block that none carries would
// never be read, so no rebuild keeps one.
bool carriedByAFrame(const QueuedRequest &block, bool recordFraming)
{
    return recordFraming ? fitsOneRecordRead(block) : fitsOneRead(block);
}

// One piece of a variable in a working list: its extent and the variable
// it came from, whose texts a block it opens carries. The working lists are
// sorted as these small keys; requests are made only for the blocks.
struct PieceKey {
    int start;
    int length;
    int var;
};

// Ascending by start; pieces with equal starts keep their order. Every start
// lies in [0, end), the area's size, so a counting sort does it in one pass
// over the pieces; a short list is sorted in place.
void sortByStartAddress(std::vector<PieceKey> &list, long long end)
{
    constexpr std::size_t kShortList = 32;
    const bool inRange = std::all_of(list.begin(), list.end(),
                                     [end](const PieceKey &k) { return k.start >= 0 && k.start < end; });
    if (list.size() < kShortList || !inRange) {
        std::stable_sort(list.begin(), list.end(),
                         [](const PieceKey &a, const PieceKey &b) { return a.start < b.start; });
        return;
    }
    std::vector<int> position(static_cast<std::size_t>(end) + 1, 0);
    for (const PieceKey &k : list)
        ++position[static_cast<std::size_t>(k.start) + 1];
    for (std::size_t i = 1; i < position.size(); ++i)
        position[i] += position[i - 1];
    std::vector<PieceKey> sorted(list.size());
    for (const PieceKey &k : list)
        sorted[static_cast<std::size_t>(position[static_cast<std::size_t>(k.start)]++)] = k;
    list.swap(sorted);
}

// Merges one area's sorted pieces into blocks. Bit pieces are in bits, and
// their blocks start on a multiple of 8 and count bytes; word pieces and
// blocks count words. A piece inside the current block is dropped; one that
// keeps the block's span within the limit grows it (a gap is read along);
// any other opens a new block.
void mergeArea(QList<QueuedRequest> &readList, const std::vector<PieceKey> &pieces, const QList<ReadVarInfo> &vars,
               const QueuedRequest &areaTemplate, bool bits, long long limit)
{
    long long blockStart = 0;
    long long blockEnd = 0; // in the pieces' unit (bits or words)
    int current = -1;
    for (const PieceKey &piece : pieces) {
        const long long s = piece.start;
        const long long n = piece.length;
        if (current >= 0 && s < blockEnd && s + n <= blockEnd)
            continue;
        const long long span = s + n - blockStart;
        if (current >= 0 && span <= limit) {
            QueuedRequest &block = readList[current];
            block.length = static_cast<int>(bits ? ceil8(span) : span);
            blockEnd = blockStart + (bits ? 8LL * block.length : block.length);
            continue;
        }
        QueuedRequest block = areaTemplate;
        const ReadVarInfo &var = vars.at(piece.var);
        block.hostText = var.hostText;
        block.addressText = var.addressText;
        block.startAddress = static_cast<int>(bits ? floor8(s) : s);
        block.length = static_cast<int>(bits ? ceil8(s % 8 + n) : n);
        blockStart = block.startAddress;
        blockEnd = blockStart + (bits ? 8LL * block.length : block.length);
        current = appendReadRequest(readList, block) - 1;
    }
}

void rebuildSingleStation(QList<QueuedRequest> &readList, const QList<ReadVarInfo> &vars, const ComInfo &settings)
{
    std::array<std::vector<PieceKey>, kAreaCount> working;
    for (int i = 0; i < vars.size(); ++i) {
        const ReadVarInfo &var = vars.at(i);
        const int address = toZeroBasedAddress(var.areaType, var.addressText);
        if (address < 0 || var.count < 0 || !isValidArea(var.areaType) || address >= areaAddressEnd(var.areaType))
            continue;
        // A bit variable is widened to the whole bytes that hold it before it
        // is cut, so that no piece, wherever it starts, needs more than L
        // bytes: cut by its bit count, a piece starting off a byte boundary
        // would take L + 1.
        const bool bits = isBitArea(var.areaType);
        const long long L = readBlockLength(settings, var.areaType);
        const long long start = bits ? floor8(address) : address;
        const long long length = bits ? 8 * ceil8(address % 8 + static_cast<long long>(var.count)) : var.count;
        const PieceCut cut{start, length, bits ? 8 * L : L, 1, areaAddressEnd(var.areaType), true};
        for (long long k = 0, n = pieceCount(cut); k < n; ++k) {
            const Piece piece = pieceAt(cut, k);
            working[var.areaType].push_back({static_cast<int>(piece.start), static_cast<int>(piece.length), i});
        }
    }
    QueuedRequest areaTemplate = cyclicTemplate(settings);
    areaTemplate.station = settings.stationNo;
    for (int area = 0; area < kAreaCount; ++area) {
        sortByStartAddress(working[area], areaAddressEnd(area));
        areaTemplate.areaType = area;
        const long long L = readBlockLength(settings, area);
        mergeArea(readList, working[area], vars, areaTemplate, isBitArea(area), isBitArea(area) ? 8 * L : L);
    }
}

void rebuildSeveralStations(QList<QueuedRequest> &readList, const QList<ReadVarInfo> &vars, const ComInfo &settings)
{
    // Only this rebuild's pieces are in readVarList, so the set of their keys
    // answers the duplicate test exactly.
    QSet<BlockKey> seen;
    QueuedRequest request = cyclicTemplate(settings);
    const bool record = settings.altFraming != 0;
    for (const ReadVarInfo &var : vars) {
        const int address = toZeroBasedAddress(var.areaType, var.addressText);
        if (address < 0 || var.count < 0)
            continue;
        const bool bits = isBitArea(var.areaType);
        const long long start = bits ? floor8(address) : address;
        const long long length = bits ? ceil8(address % 8 + static_cast<long long>(var.count)) : var.count;
        const PieceCut cut{start, length, readBlockLength(settings, var.areaType), bits ? 8 : 1,
                           areaAddressEnd(var.areaType), false};
        request.hostText = var.hostText;
        request.addressText = var.addressText;
        request.areaType = var.areaType;
        request.station = var.station;
        for (long long k = 0, n = pieceCount(cut); k < n; ++k) {
            const Piece piece = pieceAt(cut, k);
            request.startAddress = static_cast<int>(piece.start);
            request.length = static_cast<int>(piece.length);
            if (!carriedByAFrame(request, record))
                continue;
            const BlockKey key{request.station, request.areaType, request.startAddress, request.length};
            if (seen.contains(key))
                continue;
            seen.insert(key);
            appendReadRequest(readList, request);
        }
    }
}

} // namespace

int appendReadRequest(QList<QueuedRequest> &readList, const VarRequest &request)
{
    readList.append(request);
    return readList.size();
}

int rebuildReadList(QList<QueuedRequest> &readList, QMutex &listMutex, int &completedCount, ComInfo *settings,
                    const QList<ReadVarInfo> *vars)
{
    QMutexLocker lock(&listMutex);
    if (settings == nullptr || vars == nullptr)
        return readList.size();
    readList.clear();
    if (vars->isEmpty())
        return 0;
    completedCount = 0;
    settings->scanDone = 0;
    if (settings->multiStation == 0)
        rebuildSingleStation(readList, *vars, *settings);
    else
        rebuildSeveralStations(readList, *vars, *settings);
    // The cutting keeps every block within one frame; should a block escape
    // it, it goes now rather than stay unread.
    const bool record = settings->altFraming != 0;
    for (int i = readList.size() - 1; i >= 0; --i)
        if (!carriedByAFrame(readList.at(i), record))
            readList.removeAt(i);
    return readList.size();
}

} // namespace qx768
