// One request of a scan as --plan lists it: the driver's blocks and the
// host's own exact reads, with their bytes.
#ifndef QX768_HOST_PLANNED_BLOCK_H
#define QX768_HOST_PLANNED_BLOCK_H

#include <QByteArray>

namespace host {

struct PlannedBlock {
    int areaType, startAddress, length, station; // length: the driver's (bytes of bits, or words)
    QByteArray request;
    int replyLength;
    bool exact = false; // an exact read: length in bits or words, made by the host itself
};

} // namespace host

#endif
