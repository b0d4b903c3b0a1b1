// One entry of a memory file: where it lies, its format, and its value, a
// constant or a signal that moves with time; and the words it puts into the
// memory at a given moment.
#ifndef QX768_SIM_MEMORY_ENTRY_H
#define QX768_SIM_MEMORY_ENTRY_H

#include <cstdint>
#include <vector>

namespace sim {

enum class Table { Coils, DiscreteInputs, HoldingRegisters, InputRegisters };

enum class ValueKind { Bit, U16, I16, Hex, I32, U32, F32, I64, U64, F64 };

// The formats of qx768-poll. A wider value's bytes a b c d (a the most
// significant) lie in its registers as the order names them, first
// register first: abcd (Modbus order), cdab (low word first), badc (high
// word first, bytes swapped), dcba. For 64-bit values cdab reverses all four
// words and badc swaps the bytes of each.
struct WordFormat {
    ValueKind kind = ValueKind::U16;
    bool lowWordFirst = false; // cdab, dcba
    bool bytesSwapped = false; // badc, dcba
    int words() const;         // registers a value takes (1 for a bit)
    bool isFloat() const { return kind == ValueKind::F32 || kind == ValueKind::F64; }
    bool isSigned() const;
};

enum class Shape { Constant, Counter, Ramp, Sine };

struct MemoryEntry {
    int line = 0;
    Table table = Table::HoldingRegisters;
    int address = 0; // 0-based Modbus address of the first element
    int station = 0; // 0: every station served
    WordFormat format;
    Shape shape = Shape::Constant;
    // Constant: the elements' words, in the format (a bit as 0 or 1).
    std::vector<std::uint16_t> words;
    // Counter: start + step × (whole periods elapsed), exact for the integer
    // formats (wrapping at their width), in `low`/`high` for the floats.
    std::int64_t start = 0, step = 0;
    // Counter of a float format: start, step. Ramp: low, high. Sine: mean,
    // amplitude.
    double low = 0, high = 0;
    double periodMs = 0;
};

// The numbers a format holds (the integers' as doubles, the floats' finite).
struct NumberRange {
    double low, high;
};
NumberRange formatRange(ValueKind kind);

// The registers of one value in the format: `raw` holds the value's bits
// (an integer in two's complement, a float's IEEE 754 bits), low bits used.
std::vector<std::uint16_t> formatWords(const WordFormat &format, std::uint64_t raw);

// The raw bits of a number in the format: an integer rounded to the nearest
// and held within the format's range, a float as f32 or f64.
std::uint64_t rawOfNumber(const WordFormat &format, double value);

// The words (bits as 0 or 1) that the entry puts into the memory `ms`
// milliseconds after the simulator started.
std::vector<std::uint16_t> entryWords(const MemoryEntry &entry, double ms);

} // namespace sim

#endif
