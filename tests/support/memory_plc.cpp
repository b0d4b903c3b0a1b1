/*
 * Executes request frames against each station's tables and builds the Modbus RTU replies.
 * answer() settles whether the station is on the line, hands the frame to the RTU or the record
 * decoder, and drops the reply for station 0 after the work is done. Both decoders end in the same
 * read() and store(), so the two framings share one memory. The strict rules add length, checksum
 * and range checks in front of that work; without them short frames read as zeros and addresses
 * wrap.
 */
#include "support/memory_plc.h"

#include "support/area_map.h"
#include "support/frames.h"

namespace {

// Past the end of a frame a byte reads 0: the lenient PLC reads whatever it is sent.
int u8(const QByteArray &b, int i) { return i < b.size() ? static_cast<std::uint8_t>(b.at(i)) : 0; }
int be16(const QByteArray &b, int i) { return u8(b, i) << 8 | u8(b, i + 1); }

// The most one Modbus request carries.
constexpr int kMostReadBits = 2000;
constexpr int kMostReadWords = 125;
// Of a request's 253 bytes 6 stand ahead of the values, and the 247 left hold 123 registers; a
// read reply has 2 ahead and fits 125.
constexpr int kMostWriteWords = 123;
constexpr int kIllegalFunction = 1;
constexpr int kIllegalAddress = 2;
constexpr int kIllegalValue = 3;

// The high bit marks the function as refused: 3 comes back as 0x83.
QByteArray exception(int station, int function, int code)
{
    QByteArray e;
    e.append(static_cast<char>(station)).append(static_cast<char>(function | 0x80)).append(static_cast<char>(code));
    return withCrc(e);
}

// A write's reply: the station, the function, the address, then four bytes.
QByteArray echo(int station, int function, int address, int high, int low)
{
    QByteArray e;
    e.append(static_cast<char>(station)).append(static_cast<char>(function));
    e.append(static_cast<char>(address >> 8)).append(static_cast<char>(address));
    e.append(static_cast<char>(high)).append(static_cast<char>(low));
    return withCrc(e);
}

} // namespace

bool MemoryPlc::mapArea(int areaType, Table &table, int &offset)
{
    if (areaType < 0 || areaType >= kAreaCount)
        return false;
    // The tables are in the order of the functions that read them.
    table = static_cast<Table>(kAreaMap[areaType].readFunction - 1);
    offset = kAreaMap[areaType].offset;
    return true;
}

// Looks the station up without creating it, so a read leaves the map as it was; a station with no
// memory yet reads 0.
int MemoryPlc::value(const PlcElement &e) const
{
    const auto it = memories.find(e.station);
    if (it == memories.end())
        return 0;
    const int a = e.address & 0xFFFF;
    switch (e.table) {
    case Table::Coils: return it->coils[a];
    case Table::DiscreteInputs: return it->inputs[a];
    case Table::HoldingRegisters: return it->holding[a];
    case Table::InputRegisters: return it->inputRegisters[a];
    }
    return 0;
}

void MemoryPlc::store(int station, Table table, int address, int value)
{
    const auto put = [&](int s) {
        Memory &m = memories[s];
        const int a = address & 0xFFFF;
        switch (table) {
        case Table::Coils: m.coils[a] = static_cast<std::uint8_t>(value); break;
        case Table::DiscreteInputs: m.inputs[a] = static_cast<std::uint8_t>(value); break;
        case Table::HoldingRegisters: m.holding[a] = static_cast<std::uint16_t>(value); break;
        case Table::InputRegisters: m.inputRegisters[a] = static_cast<std::uint16_t>(value); break;
        }
    };
    // A strict broadcast lands in each of stations 1 to lastStation and not in a memory of station
    // 0, which the lenient rules do keep.
    if (station == 0 && strict()) {
        for (int s = 1; s <= lastStation; ++s)
            put(s);
    } else {
        put(station);
    }
}

QByteArray MemoryPlc::read(int station, int function, int address, int quantity)
{
    const bool bits = function == 1 || function == 2;
    if (strict()) {
        if (quantity < 1 || quantity > (bits ? kMostReadBits : kMostReadWords))
            return exception(station, function, kIllegalValue);
        if (address + quantity > 65536)
            return exception(station, function, kIllegalAddress);
    }
    const Table table = static_cast<Table>(function - 1);
    QByteArray reply;
    reply.append(static_cast<char>(station)).append(static_cast<char>(function));
    if (bits) {
        // Rounded up: 10 bits take 2 bytes. The first element is bit 0, and the bits past quantity
        // stay 0.
        const int bytes = (quantity + 7) / 8;
        reply.append(static_cast<char>(bytes));
        for (int i = 0; i < bytes; ++i) {
            int v = 0;
            for (int b = 0; b < 8 && 8 * i + b < quantity; ++b)
                v |= value(PlcElement{station, table, address + 8 * i + b}) << b;
            reply.append(static_cast<char>(v));
        }
    } else {
        reply.append(static_cast<char>(2 * quantity));
        for (int i = 0; i < quantity; ++i) {
            const int w = value(PlcElement{station, table, address + i});
            reply.append(static_cast<char>(w >> 8)).append(static_cast<char>(w & 0xFF));
        }
    }
    return withCrc(reply);
}

QByteArray MemoryPlc::answerRtu(const QByteArray &frame)
{
    // Eight bytes is the shortest request executed here: station, function, two 16-bit fields,
    // CRC. The CRC is checked by building it anew over all but the last two bytes.
    if (strict() && (frame.size() < 8 || withCrc(frame.left(frame.size() - 2)) != frame))
        return QByteArray();
    const int station = u8(frame, 0);
    const int function = u8(frame, 1);
    const int address = be16(frame, 2);
    const bool exact = !strict() || frame.size() == 8;
    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
        return exact ? read(station, function, address, be16(frame, 4)) : QByteArray();
    case 5: {
        const int v = be16(frame, 4);
        if (!exact)
            return QByteArray();
        if (strict() && v != 0xFF00 && v != 0)
            return exception(station, function, kIllegalValue);
        // The lenient rules look at the high byte alone, so 0xFF12 switches on too; the reply then
        // gives 0xFF00.
        const bool on = frame.size() > 4 && u8(frame, 4) == 0xFF;
        store(station, Table::Coils, address, on ? 1 : 0);
        return echo(station, function, address, on ? 0xFF : 0, 0);
    }
    case 6:
        if (!exact)
            return QByteArray();
        if (frame.size() >= 6)
            store(station, Table::HoldingRegisters, address, be16(frame, 4));
        return withCrc(frame.left(2) + frame.mid(2, 4));
    case 16: {
        const int n = be16(frame, 4);
        if (strict()) {
            // Seven bytes stand ahead of the values and two CRC bytes after them: two registers
            // make 9 + 4 = 13.
            if (frame.size() < 9 || frame.size() != 9 + u8(frame, 6))
                return QByteArray();
            if (n < 1 || n > kMostWriteWords || u8(frame, 6) != 2 * n)
                return exception(station, function, kIllegalValue);
            if (address + n > 65536)
                return exception(station, function, kIllegalAddress);
        }
        const QByteArray values = frame.mid(7, 2 * n);
        // Takes complete pairs only, so a lenient frame with fewer bytes than n asks for stops
        // early, while the reply still names n.
        for (int i = 0; i < n && 2 * i + 1 < values.size(); ++i)
            store(station, Table::HoldingRegisters, address + i, be16(values, 2 * i));
        return echo(station, function, address, n >> 8, n & 0xFF);
    }
    default:
        if (strict())
            return exception(station, function, kIllegalFunction);
        return withCrc(frame.left(2));
    }
}

// Record: length, kind, operation, tag, station, area(2), start(4), length(2),
// aux(8), data, sum. The answer is the RTU reply of the mapped request.
QByteArray MemoryPlc::answerRecord(const QByteArray &frame)
{
    if (strict()) {
        // 21 bytes stand ahead of the data and the sum byte ends the record, so 22 is a record
        // without data. The sum is the low byte of all bytes before it added up.
        if (frame.size() < 22 || u8(frame, 0) != frame.size())
            return QByteArray();
        int sum = 0;
        for (int i = 0; i < frame.size() - 1; ++i)
            sum += u8(frame, i);
        if ((sum & 0xFF) != u8(frame, frame.size() - 1))
            return QByteArray();
    }
    const int station = u8(frame, 4);
    const int area = be16(frame, 5);
    // Built unsigned and kept in 64 bits: a start of 0xFFFFFFFF stays positive, and adding offset
    // and length cannot overflow. The lenient rules then wrap it, with offset 10000 to address
    // 9999.
    const std::int64_t start = static_cast<std::uint32_t>(be16(frame, 7)) << 16 | static_cast<std::uint32_t>(be16(frame, 9));
    const int length = be16(frame, 11);
    const bool write = u8(frame, 2) == 1;
    Table table;
    int offset;
    // A code of no area is no request the PLC knows: it stays silent.
    if (!mapArea(area, table, offset) || (strict() && start + offset + length > 65536))
        return QByteArray();
    const int address = static_cast<int>((start + offset) & 0xFFFF);
    // Areas 0 to 4 are those kAreaMap reads with function 1 or 2.
    const bool bits = area <= 4;
    // A bit area's length counts bytes when reading, 8 elements each, but elements when writing,
    // one byte each.
    if (!write)
        return read(station, static_cast<int>(table) + 1, address, bits ? 8 * length : length);
    const int carried = bits ? length : 2 * length;
    const QByteArray data = frame.mid(21, strict() ? frame.size() - 22 : carried);
    if (bits) {
        for (int i = 0; i < length && i < data.size(); ++i)
            store(station, table, address + i, data.at(i) == 1 ? 1 : 0);
        return echo(station, 5, address, !data.isEmpty() && data.at(0) == 1 ? 0xFF : 0, 0);
    }
    // Record data has the low byte first, unlike the RTU values: 34 12 stores 0x1234.
    for (int i = 0; i < length && 2 * i + 1 < data.size(); ++i)
        store(station, table, address + i, u8(data, 2 * i) | u8(data, 2 * i + 1) << 8);
    return echo(station, 16, address, length >> 8, length & 0xFF);
}

QByteArray MemoryPlc::answer(const QByteArray &frame, bool recordFraming)
{
    // A station that is not on the line executes nothing; station 0 is
    // executed and answered by none.
    const int station = frame.size() > 4 ? u8(frame, recordFraming ? 4 : 0) : -1;
    // A frame too short to hold a station gives -1, which the strict rules leave unanswered.
    if (strict() && station != 0 && (station < 1 || station > lastStation))
        return QByteArray();
    const QByteArray reply = recordFraming ? answerRecord(frame) : answerRtu(frame);
    // Dropped only now, because a write to station 0 must still have taken effect.
    return station == 0 ? QByteArray() : reply;
}
