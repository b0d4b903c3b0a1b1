#include "line/unit_zero.h"

#include "protocol/stations.h"

namespace host {

namespace unit_zero {

namespace {

int g_standIn = -1;

} // namespace

int pickStandIn(const QList<int> &named)
{
    // Reserved stations first: no PLC of a serial line answers them, so a
    // stand-in there never shadows a unit behind a gateway.
    QList<int> order;
    for (int s = qx768::kLastStation - 1; s > qx768::kLastModbusStation; --s)
        order << s;
    order << qx768::kLastStation;
    for (int s = qx768::kLastModbusStation; s >= qx768::kFirstStation; --s)
        order << s;
    for (int s : order)
        if (!named.contains(s))
            return s;
    return -1;
}

void setStandIn(int station)
{
    g_standIn = station;
}

int standIn()
{
    return g_standIn;
}

int shown(int station)
{
    return g_standIn >= 0 && station == g_standIn ? qx768::kBroadcastStation : station;
}

} // namespace unit_zero

} // namespace host
