#include "line/port_holder_posix.h"

#include <QFile>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace host {

namespace {

// Where lock files of serial ports are kept, named LCK.. and the path below
// /dev with '_' for '/'; the file holds the owner's PID (and, from
// QSerialPort, its program name on the second line).
const char *const kLockFolders[] = {"/run/lock", "/var/lock", "/var/spool/locks", "/var/spool/uucp", "/tmp"};

QString programOf(qint64 pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (!comm.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLocal8Bit(comm.readLine().trimmed());
}

QString inUse(qint64 pid, const QString &program, const QString &lockFile)
{
    return QStringLiteral("in use by another program (PID %1%2%3)")
        .arg(pid)
        .arg(program.isEmpty() ? QString() : QStringLiteral(", ") + program)
        .arg(lockFile.isEmpty() ? QString() : QStringLiteral("; lock file ") + lockFile);
}

// A line of /proc/locks: "1: FLOCK  ADVISORY  WRITE 4711 00:05:1234 0 EOF",
// the device of the inode as major:minor in hexadecimal.
qint64 flockHolder(const struct stat &device)
{
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray inode = QByteArray::number(major(device.st_dev), 16).rightJustified(2, '0') + ':' +
                             QByteArray::number(minor(device.st_dev), 16).rightJustified(2, '0') + ':' +
                             QByteArray::number(static_cast<qulonglong>(device.st_ino));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        // A blocked waiter's line is marked "->" and holds nothing.
        if (fields.size() < 6 || fields.at(1) != "FLOCK" || fields.at(5) != inode)
            continue;
        bool ok = false;
        const qint64 pid = fields.at(4).toLongLong(&ok);
        if (ok && pid > 0)
            return pid;
    }
    return 0;
}

} // namespace

QString portHolder(const QString &device)
{
    struct stat st {};
    if (::stat(device.toLocal8Bit().constData(), &st) == 0) {
        const qint64 pid = flockHolder(st);
        if (pid > 0)
            return inUse(pid, programOf(pid), QString());
    }
    QString name = device;
    if (name.startsWith(QLatin1String("/dev/")))
        name = name.mid(5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const char *folder : kLockFolders) {
        QFile file(QStringLiteral("%1/LCK..%2").arg(QLatin1String(folder), name));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = file.read(256).split('\n');
        bool ok = false;
        const qint64 pid = lines.value(0).trimmed().toLongLong(&ok);
        if (!ok || pid <= 0)
            continue;
        QString program = QString::fromLocal8Bit(lines.value(1).trimmed());
        if (program.isEmpty())
            program = programOf(pid);
        return inUse(pid, program, file.fileName());
    }
    return QString();
}

} // namespace host
