#include "session/merged_reads.h"

#include "protocol/areas.h"
#include "protocol/functions.h"

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace host {

namespace {

struct Piece {
    long long start; // zero-based element
    int length;      // elements, at most one read's
    int variable;
};

long long ceil8(long long x)
{
    return (x + 7) / 8;
}

long long floor8(long long x)
{
    return x / 8 * 8;
}

ReadVarInfo runOf(const ReadVarInfo &opener, long long start, long long elements)
{
    ReadVarInfo run = opener;
    run.addressText = QString::number(start + 1);
    run.count = static_cast<int>(elements);
    return run;
}

} // namespace

QList<ReadVarInfo> mergedReads(int variables, const std::function<ReadSpan(int)> &spanOf,
                               const std::function<ReadVarInfo(int)> &infoOf, int blockLength)
{
    const int L = std::max(blockLength, 1);
    QList<ReadVarInfo> out;
    // Pieces by station and area, in the order the variables came.
    std::map<std::pair<int, int>, std::vector<Piece>> groups;
    for (int i = 0; i < variables; ++i) {
        const ReadSpan v = spanOf(i);
        if (v.first < 0 || v.count < 0 || !qx768::isValidArea(v.area)) {
            out.append(infoOf(i));
            continue;
        }
        const bool bits = qx768::isBitArea(v.area);
        const long long limit = bits ? 8LL * std::min(L, qx768::kMaxReadBitBytes) : std::min(L, qx768::kMaxReadRegisters);
        // A bit variable is widened to the whole bytes that hold it before
        // it is cut, as the one-station rebuild does: cut from its first bit,
        // a piece off a byte boundary would open runs of a byte more.
        const long long start = bits ? floor8(v.first) : v.first;
        const long long length = bits ? 8 * ceil8(v.first % 8 + v.count) : v.count;
        std::vector<Piece> &pieces = groups[{v.station, v.area}];
        for (long long k = 0; k < length; k += limit)
            pieces.push_back({start + k, static_cast<int>(std::min(limit, length - k)), i});
    }
    for (auto &group : groups) {
        const int area = group.first.second;
        const bool bits = qx768::isBitArea(area);
        const long long limit = bits ? 8LL * std::min(L, qx768::kMaxReadBitBytes) : std::min(L, qx768::kMaxReadRegisters);
        std::vector<Piece> &pieces = group.second;
        std::stable_sort(pieces.begin(), pieces.end(), [](const Piece &a, const Piece &b) { return a.start < b.start; });
        int opener = -1;
        long long runStart = 0, runEnd = 0; // elements
        const auto close = [&] {
            if (opener >= 0)
                out.append(runOf(infoOf(opener), runStart, runEnd - runStart));
        };
        for (const Piece &p : pieces) {
            if (opener >= 0 && p.start < runEnd && p.start + p.length <= runEnd)
                continue;
            const long long span = p.start + p.length - runStart;
            if (opener >= 0 && span <= limit) {
                runEnd = runStart + (bits ? 8 * ceil8(span) : span);
                continue;
            }
            close();
            opener = p.variable;
            runStart = bits ? floor8(p.start) : p.start;
            runEnd = runStart + (bits ? 8 * ceil8(p.start % 8 + p.length) : p.length);
        }
        close();
        // Each group's pieces go as soon as they are merged.
        std::vector<Piece>().swap(pieces);
    }
    return out;
}

QList<ReadVarInfo> mergedReads(const QList<ReadVarInfo> &variables, int blockLength)
{
    const auto spanOf = [&](int i) {
        const ReadVarInfo &v = variables.at(i);
        bool ok = false;
        const long long first = v.addressText.toLongLong(&ok) - 1;
        ReadSpan span;
        span.station = v.station;
        span.area = v.areaType;
        span.first = ok ? first : -1;
        span.count = v.count;
        return span;
    };
    return mergedReads(variables.size(), spanOf, [&](int i) { return variables.at(i); }, blockLength);
}
} // namespace host
