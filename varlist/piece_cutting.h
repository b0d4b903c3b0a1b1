// The one rule by which a run of elements is cut into the pieces that frames
// carry: the cyclic rebuild, the once-read queue and the host's writes all
// cut by it.
#ifndef OSTREL_VARLIST_PIECE_CUTTING_H
#define OSTREL_VARLIST_PIECE_CUTTING_H

namespace qx768 {

struct PieceCut {
    long long start;  // address of the first element
    long long length; // units to cut; none when below 1 (see keepEmpty)
    long long limit;  // most units in one piece, at least 1
    long long unit;   // addresses per unit: 8 when units are bytes of bits, else 1
    long long end;    // first address past the area: no piece starts there or later
    bool keepEmpty;   // a length of 0 still gives one piece of length 0
};

struct Piece {
    long long start;
    long long length;
};

// n = length / limit pieces, plus one for a remainder; piece k starts at
// start + k x limit x unit and holds limit units, the last one the remainder
// (or limit when there is none). Only the pieces that start before `end` are
// made; they are the first pieceCount of them.
constexpr long long uncutPieceCount(const PieceCut &c)
{
    if (c.length <= 0)
        return c.length == 0 && c.keepEmpty ? 1 : 0;
    return c.length / c.limit + (c.length % c.limit != 0 ? 1 : 0);
}

constexpr long long pieceCount(const PieceCut &c)
{
    const long long n = uncutPieceCount(c);
    if (n == 0 || c.start >= c.end)
        return 0;
    const long long reaching = (c.end - 1 - c.start) / (c.limit * c.unit) + 1;
    return n < reaching ? n : reaching;
}

constexpr Piece pieceAt(const PieceCut &c, long long k)
{
    const long long n = uncutPieceCount(c);
    const long long rest = c.length % c.limit;
    const long long length = c.length <= 0 ? 0 : (k == n - 1 && rest != 0 ? rest : c.limit);
    return {c.start + k * c.limit * c.unit, length};
}

} // namespace qx768

#endif
