/*
 * Reduces what a user typed to one spelling of a COM name and builds the path to open from it, or
 * from the text itself when it names no COM port.
 */
#include "line/com_port.h"

namespace host {

namespace com_port {

namespace {

const QLatin1String kDeviceNamespace("\\\\.\\");

} // namespace

QString name(const QString &text)
{
    QString port = text.startsWith(kDeviceNamespace) ? text.mid(kDeviceNamespace.size()) : text;
    if (port.endsWith(QLatin1Char(':')))
        port.chop(1);
    // Size 3 is a bare "COM" without a number; "com5:" has lost its colon by here and becomes
    // "COM5".
    if (!port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive) || port.size() == 3)
        return QString();
    for (int i = 3; i < port.size(); ++i)
        if (port.at(i) < QLatin1Char('0') || port.at(i) > QLatin1Char('9'))
            return QString();
    return QStringLiteral("COM") + port.mid(3);
}

QString devicePath(const QString &text)
{
    const QString port = name(text);
    if (!port.isEmpty())
        return kDeviceNamespace + port;
    return text.startsWith(kDeviceNamespace) ? text : kDeviceNamespace + text;
}

} // namespace com_port

} // namespace host
