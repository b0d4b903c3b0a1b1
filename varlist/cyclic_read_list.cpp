#include "varlist/cyclic_read_list.h"

#include "codec/area_map.h"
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

// Merges one area's sorted pieces into blocks. Bit pieces are in bits, and
// their blocks start on a multiple of 8 and count bytes; word pieces and
// blocks count words. A piece inside the current block is dropped; one that
// keeps the block's span within the limit grows it (a gap is read along);
// any other opens a new block.
void mergeArea(QList<QueuedRequest> &readList, const std::vector<QueuedRequest> &pieces, bool bits, long long limit)
{
    long long blockStart = 0;
    long long blockEnd = 0; // in the pieces' unit (bits or words)
    int current = -1;
    for (const QueuedRequest &piece : pieces) {
        const long long s = piece.startAddress;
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
        QueuedRequest block = piece;
        if (bits) {
            block.startAddress = static_cast<int>(floor8(s));
            block.length = static_cast<int>(ceil8(s % 8 + n));
        }
        blockStart = block.startAddress;
        blockEnd = blockStart + (bits ? 8LL * block.length : block.length);
        current = appendReadRequest(readList, block) - 1;
    }
}

void rebuildSingleStation(QList<QueuedRequest> &readList, const QList<ReadVarInfo> &vars, const ComInfo &settings)
{
    const long long L = blockLength(settings);
    std::array<std::vector<QueuedRequest>, kAreaCount> working;
    QueuedRequest request = cyclicTemplate(settings);
    request.station = settings.stationNo;
    for (const ReadVarInfo &var : vars) {
        const int address = toZeroBasedAddress(var.areaType, var.addressText);
        if (address < 0 || var.count < 0 || !isValidArea(var.areaType) || address >= areaAddressEnd(var.areaType))
            continue;
        request.hostText = var.hostText;
        request.addressText = var.addressText;
        request.areaType = var.areaType;
        // Bit variables are cut by their bit count here; the merge rounds
        // the blocks to whole bytes.
        const PieceCut cut{address, var.count, isBitArea(var.areaType) ? 8 * L : L, 1, areaAddressEnd(var.areaType),
                           true};
        for (long long k = 0, n = pieceCount(cut); k < n; ++k) {
            const Piece piece = pieceAt(cut, k);
            request.startAddress = static_cast<int>(piece.start);
            request.length = static_cast<int>(piece.length);
            working[var.areaType].push_back(request);
        }
    }
    for (int area = 0; area < kAreaCount; ++area) {
        sortByStartAddress(working[area]);
        mergeArea(readList, working[area], isBitArea(area), isBitArea(area) ? 8 * L : L);
    }
}

void rebuildSeveralStations(QList<QueuedRequest> &readList, const QList<ReadVarInfo> &vars, const ComInfo &settings)
{
    const long long L = blockLength(settings);
    // Only this rebuild's pieces are in readVarList, so the set of their keys
    // answers the duplicate test exactly.
    QSet<BlockKey> seen;
    QueuedRequest request = cyclicTemplate(settings);
    for (const ReadVarInfo &var : vars) {
        const int address = toZeroBasedAddress(var.areaType, var.addressText);
        if (address < 0 || var.count < 0)
            continue;
        const bool bits = isBitArea(var.areaType);
        const long long start = bits ? floor8(address) : address;
        const long long length = bits ? ceil8(address % 8 + static_cast<long long>(var.count)) : var.count;
        const PieceCut cut{start, length, L, bits ? 8 : 1, areaAddressEnd(var.areaType), false};
        request.hostText = var.hostText;
        request.addressText = var.addressText;
        request.areaType = var.areaType;
        request.station = var.station;
        for (long long k = 0, n = pieceCount(cut); k < n; ++k) {
            const Piece piece = pieceAt(cut, k);
            request.startAddress = static_cast<int>(piece.start);
            request.length = static_cast<int>(piece.length);
            const BlockKey key{request.station, request.areaType, request.startAddress, request.length};
            if (seen.contains(key))
                continue;
            seen.insert(key);
            appendReadRequest(readList, request);
        }
    }
}

} // namespace

void sortByStartAddress(std::vector<QueuedRequest> &list)
{
    std::stable_sort(list.begin(), list.end(), [](const QueuedRequest &a, const QueuedRequest &b) {
        return a.startAddress < b.startAddress;
    });
}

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
    return readList.size();
}

} // namespace qx768
