// The host's records as the tests make them: a variable of the cyclic list,
// and read and write requests for the queues.
#ifndef QX768_TESTS_HOST_RECORDS_H
#define QX768_TESTS_HOST_RECORDS_H

#include "ostrel_qx768/records.h"

#include <QByteArray>
#include <QString>

// A variable at a one-based address text; its host text names the address.
inline ReadVarInfo var(int areaType, const char *address, int count, int station = 1)
{
    ReadVarInfo v{};
    v.areaType = static_cast<unsigned char>(areaType);
    v.station = static_cast<unsigned char>(station);
    v.addressText = QString::fromLatin1(address);
    v.hostText = QStringLiteral("var@") + v.addressText;
    v.count = count;
    return v;
}

inline ReadVarInfo var(int areaType, int address, int count, int station = 1)
{
    return var(areaType, QByteArray::number(address).constData(), count, station);
}

// A local request (tag 1) of the elements [start, start + length).
inline VarRequest request(int areaType, int start, int length, int station = 1)
{
    VarRequest r{};
    r.tag = 1;
    r.areaType = areaType;
    r.startAddress = start;
    r.length = length;
    r.station = station;
    return r;
}

// The same as a read with its address text (start + 1).
inline VarRequest readRequest(int areaType, int start, int length, int station = 1)
{
    VarRequest r = request(areaType, start, length, station);
    r.addressText = QString::number(static_cast<long long>(start) + 1);
    return r;
}

inline VarRequest writeRequest(int areaType, int start, int length, const QByteArray &data, int station = 1)
{
    VarRequest r = request(areaType, start, length, station);
    r.operation = 1;
    r.data = data;
    return r;
}

#endif
