// The register image behind one set of operations, in either of its two
// forms: the fixed arrays while one station is served, the per-station image
// while several are (multiStation). The form is chosen once per call through
// imageForm; no operation asks the settings again.
//
// Addresses are zero-based element numbers within an area; elements that an
// area does not have are skipped and read as 0. Bits cross as one byte per
// bit, words as two bytes, low byte first. Every operation is called with
// imageMutex held and takes no lock itself.
#ifndef OSTREL_IMAGE_IMAGE_FORM_H
#define OSTREL_IMAGE_IMAGE_FORM_H

#include "image/image_block_list.h"
#include "image/register_image.h"
#include "ostrel_qx768/records.h"

namespace qx768 {

// Both forms' storage, as the driver object holds them. Neither is cleared
// or copied into the other when the form in use changes.
struct ImageStore {
    RegisterImage &fixed;
    ImageBlockList &stations;
};

struct ImageForm {
    // Copies `count` elements from `address` into `values`, growing it as
    // needed (bytes beyond those written keep their values).
    void (*read)(const ImageStore &image, int station, int areaType, int address, int count, QByteArray &values);
    // Puts `length` elements from `data` into the image from `start`;
    // positions that `data` does not hold stay as they were.
    void (*write)(const ImageStore &image, int station, int areaType, int start, const QByteArray &data,
                  int length);
    // Copies the data of a good read reply to the area, address and station
    // of the frame's request (dataLength bytes from dataOffset).
    void (*storeReply)(const ImageStore &image, const PendingFrame &frame, const QByteArray &reply);
};

extern const ImageForm kFixedImageForm;
extern const ImageForm kStationImageForm;

inline const ImageForm &imageForm(bool multiStation)
{
    return multiStation ? kStationImageForm : kFixedImageForm;
}

} // namespace qx768

#endif
