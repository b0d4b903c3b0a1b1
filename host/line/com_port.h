// Windows' names of serial ports, as a user types them: COM5, com12, COM5:
// (as MODE and DOS programs write it), \\.\COM12. Parsed on every system, so
// that the parsing is tested where the tests run; only Windows opens them.
#ifndef QX768_HOST_COM_PORT_H
#define QX768_HOST_COM_PORT_H

#include <QString>

namespace host {

namespace com_port {

// The port's name as Windows knows it ("COM5"), or empty when `text` names
// no COM port. Any number counts (COM0 included): whether the port exists
// is for opening it to tell.
QString name(const QString &text);

// The path CreateFile opens: in the device namespace, which every port
// needs from COM10 and the others take (\\.\COM5), as does a port of
// another name (a virtual pair's CNCA0).
QString devicePath(const QString &text);

} // namespace com_port

} // namespace host

#endif
