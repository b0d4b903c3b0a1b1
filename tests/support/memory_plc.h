// An in-memory PLC for the end-to-end tests and the fuzz targets: Modbus RTU
// slaves holding the four tables at their Modbus addresses, executing the
// driver's frames (RTU, or the record framing, whose peer applies the area
// map) and answering with Modbus RTU replies.
#ifndef QX768_TESTS_MEMORY_PLC_H
#define QX768_TESTS_MEMORY_PLC_H

#include <QByteArray>
#include <QMap>
#include <QVector>
#include <cstddef>
#include <cstdint>

// In the order of the functions that read them, 1 to 4.
enum class Table : std::uint8_t { Coils, DiscreteInputs, HoldingRegisters, InputRegisters };

// One element of one station's memory.
struct PlcElement {
    int station;
    Table table;
    int address; // Modbus address 0..65535
    bool operator==(const PlcElement &o) const
    {
        return station == o.station && table == o.table && address == o.address;
    }
};

struct PlcElementHash {
    std::size_t operator()(const PlcElement &e) const
    {
        return static_cast<std::size_t>(e.station) << 20 ^ static_cast<std::size_t>(e.table) << 17 ^
               static_cast<std::size_t>(e.address);
    }
};

class MemoryPlc {
public:
    // Lenient: every frame is executed as it reads, addresses wrap at 65536,
    // every station but 0 answers and station 0 has a memory of its own.
    // Strict: as a strict slave, a request beyond the protocol's limits gets
    // an exception and a malformed one no answer; only stations 1 to
    // lastStation are on the line, and station 0 is executed by all of them.
    enum class Rules { Lenient, Strict };

    // A new station's tables share one zeroed table each until written, so
    // that a PLC made for every fuzz input costs little.
    struct Memory {
        QVector<std::uint8_t> coils = zeros<std::uint8_t>();
        QVector<std::uint8_t> inputs = zeros<std::uint8_t>();
        QVector<std::uint16_t> holding = zeros<std::uint16_t>();
        QVector<std::uint16_t> inputRegisters = zeros<std::uint16_t>();
    };

    explicit MemoryPlc(Rules r = Rules::Lenient, int last = 255) : rules(r), lastStation(last) {}

    // The reply to one request frame; an empty array for no reply.
    QByteArray answer(const QByteArray &frame, bool recordFraming);

    Memory &station(int s) { return memories[s]; }
    int value(const PlcElement &e) const;
    void clear() { memories.clear(); }

    // Where an area code's elements live: its table and Modbus offset.
    static bool mapArea(int areaType, Table &table, int &offset);

private:
    template <typename T> static QVector<T> zeros()
    {
        static const QVector<T> table(65536, 0);
        return table;
    }

    QByteArray answerRtu(const QByteArray &frame);
    QByteArray answerRecord(const QByteArray &frame);
    QByteArray read(int station, int function, int address, int quantity);
    void store(int station, Table table, int address, int value);
    bool strict() const { return rules == Rules::Strict; }

    Rules rules;
    int lastStation;
    QMap<int, Memory> memories;
};

#endif
