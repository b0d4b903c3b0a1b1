// A small PLC for the end-to-end tests: the memory of the ten areas at their
// Modbus addresses, answering the driver's frames (RTU or record framing)
// with Modbus RTU replies, or with a wrong or missing one on demand.
#ifndef QX768_TESTS_SCRIPTED_PLC_H
#define QX768_TESTS_SCRIPTED_PLC_H

#include "support/memory_plc.h"

#include <QByteArray>
#include <QVector>
#include <deque>

// WrongStation: the right reply as another station (the next one) would send it, CRC right.
// WrongEcho: a write reply naming the next address, CRC right.
enum class Fault { None, NoReply, BadCrc, WrongLength, Exception, WrongStation, WrongEcho };

class ScriptedPlc : public MemoryPlc {
public:
    // The reply to one request frame; an empty array for no reply.
    QByteArray answer(const QByteArray &frame, bool recordFraming);

    std::deque<Fault> faults; // applied to the next replies, one each
    QVector<QByteArray> received;
};

#endif
