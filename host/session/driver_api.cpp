/*
 * Loads the driver library and fills the inherited table of function pointers, stopping with a
 * message at the first step that fails.
 */
#include "session/driver_api.h"

namespace host {

bool DriverApi::load(const QString &path, QString &error)
{
    library.setFileName(path);
    if (!library.load()) {
        error = QStringLiteral("cannot load the driver %1: %2").arg(path, library.errorString());
        return false;
    }
    // A null result means that every export was found; otherwise it names a missing one.
    const char *missing = resolveOstrelQx768Api(*this, [this](const char *name) { return library.resolve(name); });
    if (missing != nullptr) {
        error = QStringLiteral("%1 does not export %2").arg(library.fileName(), QString::fromLatin1(missing));
        return false;
    }
    return true;
}

} // namespace host
