// The host's access to the register image: reading values out, writing
// values in (to the image only, or as write requests for the PLC).
#ifndef OSTREL_IMAGE_HOST_DATA_ACCESS_H
#define OSTREL_IMAGE_HOST_DATA_ACCESS_H

#include "ostrel_qx768/records.h"

class Ostrel_QX768;

namespace qx768 {

// Copies `count` bits (one byte each) or words (two bytes each, low byte
// first) from the image into `values`, growing it as needed. Returns 0 for an
// invalid address text (values untouched), else 1. Elements past an area's
// end read as 0; a count above the area's number of elements is cut to it.
int getRegisterData(Ostrel_QX768 &driver, int areaType, const QString *addressText, int station,
                    QByteArray *values, int count);

// Writes values into the image (writeMode other than 2) or queues them as
// write requests for the PLC (writeMode 2): one request per bit, words in
// pieces of maxBlockLength. Returns 0 for an invalid address or an area that
// cannot be written, 1 after an image-only write, otherwise the number of
// queued writes after the last request was queued.
int setRegisterData(Ostrel_QX768 &driver, const QString *hostText, int areaType, const QString *addressText,
                    int station, const QByteArray *values, int count, int sourceKind, int sourceId);

// Puts a write request's data into the image; takes imageMutex itself.
void writeRequestToImage(Ostrel_QX768 &driver, const QueuedRequest &request);

} // namespace qx768

#endif
