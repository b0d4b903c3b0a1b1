// An in-memory PLC for the fuzz targets: a few Modbus RTU slaves that
// execute the driver's frames (RTU, or the record framing, whose peer
// applies the area map) as a strict slave does: a request beyond the
// protocol's limits gets an exception, a malformed one no answer.
#ifndef QX768_FUZZ_MODEL_PLC_H
#define QX768_FUZZ_MODEL_PLC_H

#include "support/frames.h"

#include <QByteArray>
#include <cstdint>
#include <unordered_map>
#include <vector>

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

class ModelPlc {
public:
    // Stations 1..lastStation answer; 0 is executed by all and answered by none.
    static constexpr int kLastStation = 3;

    // The reply to one request frame; empty when none comes.
    QByteArray answer(const QByteArray &frame, bool recordFraming);

    int value(const PlcElement &e) const;
    void clear() { memory.clear(); }

    // Where an area code's elements live: its table and Modbus offset.
    static bool mapArea(int areaType, Table &table, int &offset);

private:
    QByteArray answerRtu(const QByteArray &frame);
    QByteArray answerRecord(const QByteArray &frame);
    QByteArray read(int station, int function, int address, int quantity);
    void store(int station, Table table, int address, int value);

    std::unordered_map<PlcElement, int, PlcElementHash> memory;
};

#endif
