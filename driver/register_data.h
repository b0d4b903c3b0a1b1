// The host's access to the register image: reading values out, and writing
// values in, to the image only or as write requests for the PLC. The address
// text is converted here, once; the image and the write queue work on
// zero-based numbers.
#ifndef OSTREL_DRIVER_REGISTER_DATA_H
#define OSTREL_DRIVER_REGISTER_DATA_H

#include "driver/driver_parts.h"
#include "ostrel_qx768/records.h"

namespace qx768 {

// ComInfo::writeMode that sends SetRegisterData's values to the PLC; any
// other value writes the image only.
constexpr int kWriteModeToPlc = 2;

// Copies `count` bits (one byte each) or words (two bytes each, low byte
// first) from the image into `values`, growing it as needed. Returns 0 for an
// invalid address text (values untouched), else 1. Elements past an area's
// end read as 0; a count above the area's number of elements is cut to it.
int getRegisterData(Ostrel_QX768 &driver, int areaType, const QString *addressText, int station,
                    QByteArray *values, int count);

// Writes values into the image (writeMode other than 2) or queues them as
// write requests for the PLC (writeMode 2): one request per bit, words in
// pieces of maxBlockLength; while the last exchange failed each queued write
// reaches the image at once. Returns 0 for an invalid address or an area
// that cannot be written, 1 after an image-only write, otherwise the number
// of queued writes after the last request was queued.
int setRegisterData(Ostrel_QX768 &driver, const QString *hostText, int areaType, const QString *addressText,
                    int station, const QByteArray *values, int count, int sourceKind, int sourceId);

// Puts a write request's data into the image in the form the settings
// choose; takes imageMutex itself.
void writeRequestToImage(const GuardedImage &image, const ComInfo *settings, const QueuedRequest &request);

} // namespace qx768

#endif
