#include "line/win32_serial_transport.h"

#include "protocol/wire_time.h"

#include "line/com_port.h"

#include <windows.h>

namespace host {

namespace {

HANDLE handleOf(void *port) { return static_cast<HANDLE>(port); }

// The system's text for the error of the call that failed last, as a
// suffix (": Access is denied"); none when no error is recorded, so that a
// failure the program found itself never ends in "The operation completed
// successfully".
QString lastErrorText()
{
    const DWORD code = GetLastError();
    if (code == ERROR_SUCCESS)
        return QString();
    wchar_t *text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    QString message = n > 0 ? QString::fromWCharArray(text, static_cast<int>(n)).trimmed()
                            : QStringLiteral("error %1").arg(code);
    LocalFree(text);
    if (message.endsWith(QLatin1Char('.')))
        message.chop(1);
    return QStringLiteral(": ") + message;
}


BYTE parityCode(char parity) { return parity == 'E' ? EVENPARITY : parity == 'O' ? ODDPARITY : NOPARITY; }

QString parityName(BYTE code)
{
    switch (code) {
    case NOPARITY: return QStringLiteral("none");
    case EVENPARITY: return QStringLiteral("even");
    case ODDPARITY: return QStringLiteral("odd");
    case MARKPARITY: return QStringLiteral("mark");
    default: return QStringLiteral("space");
    }
}

} // namespace

Win32SerialTransport::Win32SerialTransport(const LineSettings &s) : RtuTransport(s) {}

Win32SerialTransport::~Win32SerialTransport()
{
    close();
}

bool Win32SerialTransport::open(QString &error, QString &note)
{
    if (settings.rs485) {
        error = QStringLiteral("--rs485 needs the RS-485 mode of Linux serial drivers; on Windows use an RS-485 "
                               "adapter that switches the direction by itself, without --rs485");
        return false;
    }
    const QString path = com_port::devicePath(settings.device);
    const QString portName = describe();
    const HANDLE h = CreateFileW(reinterpret_cast<const wchar_t *>(path.utf16()), GENERIC_READ | GENERIC_WRITE, 0,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = QStringLiteral("cannot open %1%2").arg(portName, lastErrorText());
        return false;
    }
    port = h;
    failure.clear();
    pending.clear();
    readWaitMs = 0;
    // A call that failed says why; a setting that only reads back other
    // than set has no system text to add.
    const auto failed = [&](const QString &setting) {
        error = QStringLiteral("cannot set %1 on %2%3").arg(setting, portName, lastErrorText());
        close();
        return false;
    };
    const auto readsBackOther = [&](const QString &setting) {
        error = QStringLiteral("cannot set %1 on %2").arg(setting, portName);
        close();
        return false;
    };
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb))
        return failed(QStringLiteral("the line settings"));
    dcb.BaudRate = static_cast<DWORD>(settings.baud);
    dcb.ByteSize = static_cast<BYTE>(settings.dataBits);
    dcb.Parity = parityCode(settings.parity);
    dcb.StopBits = settings.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = settings.parity != 'N';
    // No flow control; DTR and RTS on, as a plain RS-232 line or an adapter
    // powered from them wants.
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(h, &dcb)) {
        // A pseudo-terminal behind the port (Wine's COM ports) has no
        // parity bit, and its driver may refuse one outright.
        if (dcb.Parity == NOPARITY)
            return failed(QStringLiteral("%1 baud %2N%3").arg(settings.baud).arg(settings.dataBits).arg(settings.stopBits));
        const QString wanted = parityName(dcb.Parity);
        dcb.Parity = NOPARITY;
        dcb.fParity = FALSE;
        if (!SetCommState(h, &dcb))
            return failed(QStringLiteral("parity %1").arg(wanted));
        note = QStringLiteral("%1 cannot take parity %2 (a pseudo-terminal behind a COM port has no parity bit): "
                              "using none")
                   .arg(portName, wanted);
    }
    // A driver may take settings it cannot keep: what it reads back is what
    // the line runs with.
    DCB back{};
    back.DCBlength = sizeof back;
    if (!GetCommState(h, &back))
        return failed(QStringLiteral("the line settings"));
    if (back.BaudRate != dcb.BaudRate)
        return readsBackOther(QStringLiteral("the baud rate %1 (it reads back %2)").arg(settings.baud).arg(back.BaudRate));
    if (back.ByteSize != dcb.ByteSize)
        return readsBackOther(QStringLiteral("%1 data bits (it reads back %2)").arg(settings.dataBits).arg(back.ByteSize));
    if (back.StopBits != dcb.StopBits)
        return readsBackOther(QStringLiteral("%1 stop bits (it reads back %2)")
                                  .arg(settings.stopBits)
                                  .arg(back.StopBits == TWOSTOPBITS ? 2 : back.StopBits == ONESTOPBIT ? 1 : 1.5));
    if (back.Parity != dcb.Parity)
        note = QStringLiteral("%1 took parity %2 but reads back %3%4: using %3")
                   .arg(portName, parityName(dcb.Parity), parityName(back.Parity),
                        back.Parity == NOPARITY ? QStringLiteral(" (a pseudo-terminal behind a COM port has no parity bit)")
                                                : QString());
    if (!setReadWait(-1))
        return failed(QStringLiteral("the timeouts"));
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    lineQuietNow();
    return true;
}

void Win32SerialTransport::close()
{
    if (port != nullptr)
        CloseHandle(handleOf(port));
    port = nullptr;
    pending.clear();
}

bool Win32SerialTransport::lost(QString &why) const
{
    if (port == nullptr || failure.isEmpty())
        return false;
    why = QStringLiteral("the device went away (%1)").arg(failure);
    return true;
}

// A COM port by its name alone: COM5 for COM5: or \\.\COM5.
QString Win32SerialTransport::describe() const
{
    const QString name = com_port::name(settings.device);
    return name.isEmpty() ? settings.device : name;
}

bool Win32SerialTransport::isOpen() const
{
    return port != nullptr;
}

void Win32SerialTransport::fail(const char *call)
{
    if (failure.isEmpty())
        failure = QLatin1String(call) + lastErrorText();
}

bool Win32SerialTransport::setReadWait(int ms)
{
    if (ms == readWaitMs)
        return true;
    COMMTIMEOUTS t{};
    if (ms < 0) {
        // Return at once with whatever is queued.
        t.ReadIntervalTimeout = MAXDWORD;
    } else {
        // Return with the first byte that arrives, or after `ms`. Wine waits
        // out the whole `ms` when more bytes are asked for than arrive, so
        // only one is read this way (waitReadable).
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = static_cast<DWORD>(ms);
    }
    // A write is bounded by the frame's time on the wire and the response
    // timeout, as on Linux.
    t.WriteTotalTimeoutMultiplier = static_cast<DWORD>(settings.bitsPerChar() * 1000 / settings.baud + 1);
    t.WriteTotalTimeoutConstant = static_cast<DWORD>(settings.responseTimeoutMs);
    if (!SetCommTimeouts(handleOf(port), &t)) {
        fail("SetCommTimeouts");
        return false;
    }
    readWaitMs = ms;
    return true;
}

qint64 Win32SerialTransport::queued()
{
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(handleOf(port), &errors, &status)) {
        fail("ClearCommError");
        return 0;
    }
    return status.cbInQue;
}

qint64 Win32SerialTransport::readable()
{
    return pending.size() + queued();
}

bool Win32SerialTransport::waitReadable(int ms)
{
    if (readable() > 0)
        return true;
    if (ms <= 0 || !setReadWait(ms))
        return false;
    char first = 0;
    DWORD got = 0;
    if (!ReadFile(handleOf(port), &first, 1, &got, nullptr)) {
        fail("ReadFile");
        return false;
    }
    if (got == 0)
        return false;
    pending.append(first);
    return true;
}

QByteArray Win32SerialTransport::readRaw(qint64 most)
{
    const qint64 wanted = qMin(most, pending.size() + queued());
    if (wanted > pending.size() && setReadWait(-1)) {
        const int at = pending.size();
        pending.resize(static_cast<int>(wanted));
        DWORD got = 0;
        if (!ReadFile(handleOf(port), pending.data() + at, static_cast<DWORD>(wanted - at), &got, nullptr)) {
            fail("ReadFile");
            got = 0;
        }
        pending.resize(at + static_cast<int>(got));
    }
    const QByteArray bytes = pending.left(static_cast<int>(most));
    pending.remove(0, bytes.size());
    return bytes;
}

void Win32SerialTransport::writeRaw(const QByteArray &bytes, int)
{
    DWORD written = 0;
    if (!WriteFile(handleOf(port), bytes.constData(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        fail("WriteFile");
}

qint64 Win32SerialTransport::wireNs(int frameBytes) const
{
    // The port takes the frame into its buffer before the UART has sent it:
    // the frame ends on the wire its transmission time later.
    return qx768::wireNs(frameBytes, settings.bitsPerChar(), settings.baud);
}

bool Win32SerialTransport::dropDeviceInput()
{
    const bool dropped = !pending.isEmpty() || queued() > 0;
    pending.clear();
    if (!PurgeComm(handleOf(port), PURGE_RXCLEAR))
        fail("PurgeComm");
    return dropped;
}

} // namespace host
