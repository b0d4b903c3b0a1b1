// The payload of a write from the broker (PREFIX/NAME/set) in the format of
// the variable it names: a bare value ("12.5", "0x00FF", "ON"), a JSON
// number, string or boolean, or a JSON object {"value": ...}. The value
// comes out as the text the command line's writes take, checked against
// the format and its range; anything else is refused with the reason.
#ifndef QX768_HOST_SET_PAYLOAD_H
#define QX768_HOST_SET_PAYLOAD_H

#include "address/value_format.h"

#include <QByteArray>
#include <QString>

namespace host {

namespace northbound {

// Longer payloads are refused unread.
constexpr int kMostSetPayloadBytes = 256;

bool parseSetPayload(const QByteArray &payload, const ValueFormat &format, bool bit, QString &value, QString &error);

} // namespace northbound

} // namespace host

#endif
