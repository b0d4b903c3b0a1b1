// How long bytes take on a serial line: each character is `bitsPerChar` bits
// (start, data, parity, stop) at `baud` bits a second.
#ifndef OSTREL_PROTOCOL_WIRE_TIME_H
#define OSTREL_PROTOCOL_WIRE_TIME_H

namespace qx768 {

// Nanoseconds, rounded down; the product is taken in 64 bits before the
// division so that no frame length overflows it.
constexpr long long wireNs(long long bytes, int bitsPerChar, int baud)
{
    return 1000000000LL * bytes * bitsPerChar / baud;
}

} // namespace qx768

#endif
