// Modbus TCP unit 0. To the driver, station 0 is the broadcast, which every
// station executes and none answers. Through a Modbus TCP connection unit 0
// addresses the device at the other end, which answers it as any unit id.
// Such a line therefore gives the driver a stand-in station for unit 0: the
// Modbus TCP transport puts it on the wire as unit 0 and turns unit 0's
// replies back into it, and whatever the program shows names unit 0.
#ifndef QX768_HOST_UNIT_ZERO_H
#define QX768_HOST_UNIT_ZERO_H

#include <QList>

namespace host {

namespace unit_zero {

// The stand-in for unit 0 among the stations `named`: the highest free one of
// the reserved 248..254, else 255, else the highest free one of 1..247; -1
// when every station is named.
int pickStandIn(const QList<int> &named);

// The program's stand-in, set once before the line opens; -1 (the default)
// when unit 0 is not polled.
void setStandIn(int station);
int standIn();

// The station as the user named it: 0 for the stand-in.
int shown(int station);

} // namespace unit_zero

} // namespace host

#endif
