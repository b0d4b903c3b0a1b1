// The driver loaded at run time, as an HMI runtime loads it: every export
// resolved by name from the shared library.
#ifndef QX768_HOST_DRIVER_API_H
#define QX768_HOST_DRIVER_API_H

#include "ostrel_qx768/records.h"

#include <QLibrary>
#include <QString>

namespace host {

class DriverApi : public OstrelQx768Api {
public:
    // Loads the library and resolves all thirteen exports; on failure returns
    // false with a message naming the library or the missing export.
    bool load(const QString &path, QString &error);

private:
    QLibrary library;
};

} // namespace host

#endif
