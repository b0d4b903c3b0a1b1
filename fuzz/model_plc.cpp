/*
 * Plays the slave side of a Modbus line: request bytes go in, reply bytes or an empty array come
 * out, and writes change a memory that later reads see. The entry point takes the station from the
 * framing and drops frames for stations not served before either parser runs. Both parsers check
 * size and checksum first, then ranges, and store after that, so a refused request leaves the
 * memory as it was. Record reads end in the same read routine as RTU reads and so share its limits
 * and reply layout.
 */
#include "model_plc.h"

#include "support/area_map.h"
#include "support/frames.h"

namespace {

int u8(const QByteArray &b, int i) { return static_cast<std::uint8_t>(b.at(i)); }
int be16(const QByteArray &b, int i) { return u8(b, i) << 8 | u8(b, i + 1); }

// The most one Modbus request carries.
constexpr int kMostReadBits = 2000;
// 125 words make 250 data bytes, which still fits the one-byte count of a read reply.
constexpr int kMostReadWords = 125;
constexpr int kMostWriteWords = 123;
constexpr int kIllegalAddress = 2;
constexpr int kIllegalValue = 3;

// Setting the top bit of the function marks the reply as an exception: a refused function 3 comes
// back as 0x83, then the code.
QByteArray exception(int station, int function, int code)
{
    QByteArray e;
    e.append(static_cast<char>(station)).append(static_cast<char>(function | 0x80)).append(static_cast<char>(code));
    return withCrc(e);
}

bool servedStation(int station) { return station >= 1 && station <= ModelPlc::kLastStation; }

} // namespace

bool ModelPlc::mapArea(int areaType, Table &table, int &offset)
{
    if (areaType < 0 || areaType >= kAreaCount)
        return false;
    // The tables are in the order of the functions that read them.
    table = static_cast<Table>(kAreaMap[areaType].readFunction - 1);
    // Written only for a valid area code; on false the caller's table and offset keep what they
    // held.
    offset = kAreaMap[areaType].offset;
    return true;
}

int ModelPlc::value(const PlcElement &e) const
{
    // Looks up without inserting: an element never written reads as 0 and takes no entry.
    const auto it = memory.find(e);
    return it == memory.end() ? 0 : it->second;
}

void ModelPlc::store(int station, Table table, int address, int value)
{
    // Station 0 is a broadcast and writes one copy per served station, so nothing is ever held
    // under station 0 itself.
    const auto put = [&](int s) { memory[PlcElement{s, table, address & 0xFFFF}] = value; };
    if (station == 0) {
        for (int s = 1; s <= kLastStation; ++s)
            put(s);
    } else {
        put(station);
    }
}

QByteArray ModelPlc::read(int station, int function, int address, int quantity)
{
    const bool bits = function == 1 || function == 2;
    // The quantity is judged before the address, so a request wrong in both gets code 3, not 2.
    if (quantity < 1 || quantity > (bits ? kMostReadBits : kMostReadWords))
        return exception(station, function, kIllegalValue);
    // The sum may reach 65536: address 65535 with quantity 1 is the last element and passes,
    // quantity 2 does not.
    if (address + quantity > 65536)
        return exception(station, function, kIllegalAddress);
    const Table table = function == 1   ? Table::Coils
                        : function == 2 ? Table::DiscreteInputs
                        : function == 3 ? Table::HoldingRegisters
                                        : Table::InputRegisters;
    QByteArray reply;
    reply.append(static_cast<char>(station)).append(static_cast<char>(function));
    if (bits) {
        // Rounds up to whole bytes: 10 bits take 2 bytes, the first element in bit 0 of the first
        // byte. The inner loop stops at the quantity, so the 6 spare bits stay 0.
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

QByteArray ModelPlc::answerRtu(const QByteArray &frame)
{
    // Eight bytes is the shortest request handled here, so the fixed offsets up to byte 7 can be
    // read without further checks. The checksum is tested by building the frame anew from its body
    // and comparing.
    if (frame.size() < 8 || withCrc(frame.left(frame.size() - 2)) != frame)
        return QByteArray();
    const int station = u8(frame, 0);
    const int function = u8(frame, 1);
    const int address = be16(frame, 2);
    QByteArray reply;
    switch (function) {
    case 1:
    case 2:
    case 3:
    case 4:
        if (frame.size() != 8)
            return QByteArray();
        return read(station, function, address, be16(frame, 4));
    case 5: {
        const int v = be16(frame, 4);
        if (frame.size() != 8)
            return QByteArray();
        // A single coil is written with 0xFF00 for on and 0 for off; any other value is refused,
        // not rounded to one of them.
        if (v != 0xFF00 && v != 0)
            return exception(station, function, kIllegalValue);
        store(station, Table::Coils, address, v == 0xFF00 ? 1 : 0);
        return frame;
    }
    case 6:
        if (frame.size() != 8)
            return QByteArray();
        store(station, Table::HoldingRegisters, address, be16(frame, 4));
        return frame;
    case 16: {
        const int n = be16(frame, 4);
        // Seven bytes of header and two of checksum surround the data: 2 words give a byte count
        // of 4 and a frame of 13. A size that disagrees is malformed and gets silence, while a
        // byte count that disagrees with the word count gets an exception.
        if (frame.size() < 9 || frame.size() != 9 + u8(frame, 6))
            return QByteArray();
        if (n < 1 || n > kMostWriteWords || u8(frame, 6) != 2 * n)
            return exception(station, function, kIllegalValue);
        if (address + n > 65536)
            return exception(station, function, kIllegalAddress);
        for (int i = 0; i < n; ++i)
            store(station, Table::HoldingRegisters, address + i, be16(frame, 7 + 2 * i));
        // The acknowledgement repeats station, function, address and count without the data, so it
        // needs a checksum of its own.
        return withCrc(frame.left(6));
    }
    default:
        // Functions without a case, such as 15, get exception code 1.
        return exception(station, function, 1);
    }
}

// Record: length, kind, operation, tag, station, area(2), start(4), length(2),
// aux(8), data, sum. The answer is the RTU reply of the mapped request.
QByteArray ModelPlc::answerRecord(const QByteArray &frame)
{
    // 21 bytes of header and the sum are the least, with no data. The first byte must equal the
    // whole size, which caps a record at 255 bytes.
    if (frame.size() < 22 || u8(frame, 0) != frame.size())
        return QByteArray();
    int sum = 0;
    for (int i = 0; i < frame.size() - 1; ++i)
        sum += u8(frame, i);
    if ((sum & 0xFF) != u8(frame, frame.size() - 1))
        return QByteArray();
    const int station = u8(frame, 4);
    const int area = be16(frame, 5);
    // Held in 64 bits, so that a start near the top of 32 bits cannot wrap when offset and length
    // are added in the range check.
    const std::int64_t start = static_cast<std::uint32_t>(be16(frame, 7) << 16 | be16(frame, 9));
    const int length = be16(frame, 11);
    const bool write = u8(frame, 2) == 1;
    Table table;
    int offset;
    if (!mapArea(area, table, offset) || start + offset + length > 65536)
        return QByteArray();
    const int address = static_cast<int>(start + offset);
    // Area codes 0 to 4 are treated as bits, the rest as words.
    const bool bits = area <= 4;
    if (!write) {
        const int function = table == Table::Coils ? 1 : table == Table::DiscreteInputs ? 2
                             : table == Table::HoldingRegisters ? 3 : 4;
        // A bit read gives its length in bytes: length 3 asks for 24 elements. The quantity and
        // address limits are then checked again on that number.
        return read(station, function, address, bits ? 8 * length : length);
    }
    const QByteArray data = frame.mid(21, frame.size() - 22);
    QByteArray echo;
    echo.append(static_cast<char>(station)).append(static_cast<char>(bits ? 5 : 16));
    echo.append(static_cast<char>(address >> 8)).append(static_cast<char>(address));
    if (bits) {
        // Bit writes carry one byte per element, unlike the packed bits of a read reply; 1 sets,
        // any other value clears.
        for (int i = 0; i < length && i < data.size(); ++i)
            store(station, table, address + i, data.at(i) == 1 ? 1 : 0);
        echo.append(!data.isEmpty() && data.at(0) == 1 ? '\xFF' : '\0').append('\0');
    } else {
        // Record data has the low byte first, the reverse of RTU: bytes 0x34 0x12 store 0x1234.
        for (int i = 0; i < length && 2 * i + 1 < data.size(); ++i)
            store(station, table, address + i, u8(data, 2 * i) | u8(data, 2 * i + 1) << 8);
        echo.append(static_cast<char>(length >> 8)).append(static_cast<char>(length));
    }
    return withCrc(echo);
}

// The station is byte 4 of a record and byte 0 of an RTU frame. A frame of 4 bytes or fewer gets
// station -1, which is not served. A broadcast still goes through the parser for its writes, and
// its reply is dropped here.
QByteArray ModelPlc::answer(const QByteArray &frame, bool recordFraming)
{
    // A station that is not on the line executes nothing; station 0 is
    // executed by all and answered by none.
    const int station = frame.size() > 4 ? u8(frame, recordFraming ? 4 : 0) : -1;
    if (station != 0 && !servedStation(station))
        return QByteArray();
    const QByteArray reply = recordFraming ? answerRecord(frame) : answerRtu(frame);
    return station == 0 ? QByteArray() : reply;
}
