// The driver object's parts as the lower layers take them. Only the
// scheduler, the dispatcher and the host calls see the whole object; they
// hand these on.
#ifndef OSTREL_DRIVER_DRIVER_PARTS_H
#define OSTREL_DRIVER_DRIVER_PARTS_H

#include "driver/ostrel_qx768.h"
#include "image/image_form.h"
#include "varlist/once_read_queue.h"

#include <QMutex>

namespace qx768 {

// The register image with the lock that guards it.
struct GuardedImage {
    ImageStore store;
    QMutex &mutex;
};

inline ImageStore imageStore(Ostrel_QX768 &d)
{
    return {d.registerImage, d.imageBlockList};
}

inline GuardedImage guardedImage(Ostrel_QX768 &d)
{
    return {imageStore(d), d.imageMutex};
}

inline OnceReadQueue onceReadQueue(Ostrel_QX768 &d)
{
    return {d.onceReadVarList, d.onceReadIndex};
}

inline bool multiStation(const ComInfo *settings)
{
    return settings != nullptr && settings->multiStation != 0;
}

} // namespace qx768

#endif
