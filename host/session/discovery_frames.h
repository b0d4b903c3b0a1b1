// The frames of finding a device, built and judged as the exact reads are
// (exact_reads.h): report server id (function 17), read device
// identification (function 43, MEI type 14), and the requests of a probe.
#ifndef QX768_HOST_DISCOVERY_FRAMES_H
#define QX768_HOST_DISCOVERY_FRAMES_H

#include "session/verdict.h"

#include <QByteArray>
#include <QList>
#include <QPair>

namespace host {

// The longest Modbus RTU frame: what is read for a reply whose length only
// its content tells.
constexpr int kLongestRtuFrame = 256;

// Station, the PDU, CRC-16.
QByteArray rtuFrame(int station, const QByteArray &pdu);

// Report server id: the data after the byte count. Its first byte is taken
// as the server id and its second as the run indicator (00 off, FF on), as
// most devices send them; the rest is device specific.
struct ServerId {
    QByteArray data;
    int id() const { return data.isEmpty() ? -1 : static_cast<quint8>(data.at(0)); }
    int runIndicator() const { return data.size() < 2 ? -1 : static_cast<quint8>(data.at(1)); }
    QByteArray additional() const { return data.mid(2); }
};
QByteArray reportServerIdFrame(int station);
Verdict judgeReportServerId(const QByteArray &sent, const QByteArray &reply, ServerId &id);

// Read device identification: codes 1 basic, 2 regular, 3 extended (stream
// access from `object`), 4 the one object.
enum DeviceIdCode { BasicStream = 1, RegularStream = 2, ExtendedStream = 3, OneObject = 4 };
struct DeviceIdReply {
    int code = 0;
    int conformity = 0;
    bool moreFollows = false;
    int nextObject = 0;
    QList<QPair<int, QByteArray>> objects; // id, value
};
QByteArray deviceIdFrame(int station, int code, int object);
Verdict judgeDeviceId(const QByteArray &sent, const QByteArray &reply, DeviceIdReply &out);
// "vendor name", "product code", ... for the objects Modbus names; empty
// for others.
QString deviceObjectName(int object);

// What one short read of a station said: the station is there (a good
// reply, an exception, a reply of the wrong shape) or not (nothing came,
// or a gateway's exception 10 or 11 said that nothing came).
bool stationAnswered(const Verdict &verdict);

// The additional data of report server id as text: printable ASCII as it
// is, any other byte as \xHH.
QString printableText(const QByteArray &bytes);

} // namespace host

#endif
