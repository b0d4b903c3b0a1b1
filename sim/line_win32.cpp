// A serial line on Windows: a COM port, which is no socket and cannot be
// waited on beside the stop signal, so it is read with a timeout after a
// look at the signal; and the TCP listener.
#include "line.h"

#include "listening_endpoint.h"
#include "sockets.h"

#include <windows.h>

namespace sim {

namespace {

std::string systemErrorText()
{
    const DWORD code = GetLastError();
    char text[256] = {};
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                       nullptr) == 0)
        return "error " + std::to_string(code);
    std::string s = text;
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

// COM1 to COM9 open by their names alone, COM10 and above only in the
// device namespace: every port is opened there.
std::string devicePath(const std::string &name)
{
    return name.rfind("\\\\.\\", 0) == 0 ? name : "\\\\.\\" + name;
}

class ComPortLine : public SerialLine {
public:
    ~ComPortLine() override
    {
        if (port != INVALID_HANDLE_VALUE)
            CloseHandle(port);
    }
    LineRead read(std::uint8_t *into, std::size_t size, int timeoutMs, int stopFd, std::size_t &got,
                  std::string &why) override;
    Written write(const std::vector<std::uint8_t> &bytes, int) override
    {
        DWORD written = 0;
        return WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size()
                   ? Written::All
                   : Written::Failed;
    }

    // A COM port tells nothing of the far end's settings.
    bool hostAtSettings(const Options &, std::string &) const override { return true; }

    bool open(const Options &o, std::string &error);

private:
    // What arrives within `timeoutMs`, 0 bytes when nothing did, -1 when the
    // port failed.
    int readPort(std::uint8_t *into, std::size_t size, int timeoutMs);

    HANDLE port = INVALID_HANDLE_VALUE;
    int portTimeoutMs = -1; // the read timeout the port is set to
};

bool ComPortLine::open(const Options &o, std::string &error)
{
    port = CreateFileA(devicePath(o.device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
    if (port == INVALID_HANDLE_VALUE) {
        error = "cannot open device " + o.device + ": " + systemErrorText();
        return false;
    }
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port, &dcb)) {
        error = o.device + " is not a serial port: " + systemErrorText();
        return false;
    }
    dcb.BaudRate = static_cast<DWORD>(o.baud);
    dcb.ByteSize = static_cast<BYTE>(o.dataBits);
    dcb.Parity = o.parity == 'E' ? EVENPARITY : o.parity == 'O' ? ODDPARITY : NOPARITY;
    dcb.StopBits = o.stopBits == 2 ? TWOSTOPBITS : ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = o.parity != 'N';
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    dcb.fAbortOnError = FALSE;
    if (!SetCommState(port, &dcb)) {
        error = "cannot configure " + o.device + ": " + systemErrorText();
        return false;
    }
    PurgeComm(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return true;
}

LineRead ComPortLine::read(std::uint8_t *into, std::size_t size, int timeoutMs, int stopFd, std::size_t &got,
                           std::string &why)
{
    pollfd stop = pollEntry(stopFd);
    if (pollSockets(&stop, 1, 0) > 0)
        return LineRead::Stopped;
    const int n = readPort(into, size, timeoutMs);
    if (n < 0) {
        why = "the line failed (Windows error " + std::to_string(GetLastError()) + ")";
        return LineRead::Failed;
    }
    if (n == 0)
        return LineRead::Silence;
    got = static_cast<std::size_t>(n);
    return LineRead::Bytes;
}

int ComPortLine::readPort(std::uint8_t *into, std::size_t size, int timeoutMs)
{
    // Return with the first byte, or after the timeout. Wine waits out the
    // whole timeout when more bytes are asked for than arrive, so one is
    // asked for; the rest, already queued, is taken without waiting.
    if (timeoutMs != portTimeoutMs) {
        COMMTIMEOUTS first{MAXDWORD, MAXDWORD, static_cast<DWORD>(timeoutMs), 0, 0};
        if (!SetCommTimeouts(port, &first))
            return -1;
        portTimeoutMs = timeoutMs;
    }
    DWORD got = 0;
    if (!ReadFile(port, into, 1, &got, nullptr))
        return -1;
    if (got == 0 || size == 1)
        return static_cast<int>(got);
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(port, &errors, &status))
        return -1;
    DWORD more = 0;
    const DWORD queued = status.cbInQue < size - 1 ? status.cbInQue : static_cast<DWORD>(size - 1);
    if (queued > 0 && !ReadFile(port, into + 1, queued, &more, nullptr))
        return -1;
    return static_cast<int>(1 + more);
}

} // namespace

std::unique_ptr<SerialLine> openSerialLine(const Options &o, std::string &endpoint, std::string &, std::string &error)
{
    if (o.transport == Transport::Pty) {
        error = "pseudo-terminals exist only on Linux: on Windows serve a COM port (--device COM3; a virtual COM "
                "pair links it to a host on the same PC) or TCP (--tcp-listen, --modbus-tcp-listen)";
        return nullptr;
    }
    auto line = std::make_unique<ComPortLine>();
    if (!line->open(o, error))
        return nullptr;
    endpoint = o.device;
    return line;
}

int listenForRtu(const Options &o, std::string &endpoint, std::string &error)
{
    if (!startSockets(error))
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(o.listenPort));
    if (inet_pton(AF_INET, o.listenAddress.c_str(), &address.sin_addr) != 1) {
        error = "bad listen address " + o.listenAddress;
        return -1;
    }
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = "cannot make a socket: " + socketErrorText();
        return -1;
    }
    const int listener = static_cast<int>(s);
    bool listening = false;
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        error = "cannot listen on " + o.listenAddress + ":" + std::to_string(o.listenPort) + ": " + socketErrorText();
    else if (listen(s, o.maxConnections) != 0)
        error = "cannot listen: " + socketErrorText();
    else
        listening = listeningEndpoint(listener, o.listenAddress, endpoint, error);
    if (listening)
        return listener;
    closeSocket(listener);
    return -1;
}

} // namespace sim
