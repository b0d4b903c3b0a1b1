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

HANDLE handleOf(void *port) { return static_cast<HANDLE>(port); }

} // namespace

Line::~Line()
{
    if (port != nullptr)
        CloseHandle(handleOf(port));
    if (fd >= 0)
        closeSocket(fd);
    if (listener >= 0)
        closeSocket(listener);
}

bool Line::open(const Options &o, std::string &error)
{
    switch (o.transport) {
    case Transport::Pty:
        error = "pseudo-terminals exist only on Linux: on Windows serve a COM port (--device COM3; a virtual COM "
                "pair links it to a host on the same PC) or TCP (--tcp-listen, --modbus-tcp-listen)";
        return false;
    case Transport::Device: return openDevice(o, error);
    case Transport::TcpListen: return openTcp(o, error);
    case Transport::ModbusTcpListen: break; // served by libmodbus, not on a line
    }
    error = "not a line transport";
    return false;
}

bool Line::openDevice(const Options &o, std::string &error)
{
    const HANDLE h = CreateFileA(devicePath(o.device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot open device " + o.device + ": " + systemErrorText();
        return false;
    }
    port = h;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(h, &dcb)) {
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
    if (!SetCommState(h, &dcb)) {
        error = "cannot configure " + o.device + ": " + systemErrorText();
        return false;
    }
    PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
    endpoint = o.device;
    gap = serialGapMs(o.baud);
    return true;
}

int Line::readSerial(std::uint8_t *into, std::size_t size, int timeoutMs)
{
    const HANDLE h = handleOf(port);
    // Return with the first byte, or after the timeout. Wine waits out the
    // whole timeout when more bytes are asked for than arrive, so one is
    // asked for; the rest, already queued, is taken without waiting.
    if (timeoutMs != portTimeoutMs) {
        COMMTIMEOUTS first{MAXDWORD, MAXDWORD, static_cast<DWORD>(timeoutMs), 0, 0};
        if (!SetCommTimeouts(h, &first))
            return -1;
        portTimeoutMs = timeoutMs;
    }
    DWORD got = 0;
    if (!ReadFile(h, into, 1, &got, nullptr))
        return -1;
    if (got == 0 || size == 1)
        return static_cast<int>(got);
    COMSTAT status{};
    DWORD errors = 0;
    if (!ClearCommError(h, &errors, &status))
        return -1;
    DWORD more = 0;
    const DWORD queued = status.cbInQue < size - 1 ? status.cbInQue : static_cast<DWORD>(size - 1);
    if (queued > 0 && !ReadFile(h, into + 1, queued, &more, nullptr))
        return -1;
    return static_cast<int>(1 + more);
}

bool Line::writeSerial(const std::vector<std::uint8_t> &bytes)
{
    DWORD written = 0;
    return WriteFile(handleOf(port), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

bool Line::openTcp(const Options &o, std::string &error)
{
    if (!startSockets(error))
        return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(o.listenPort));
    if (inet_pton(AF_INET, o.listenAddress.c_str(), &address.sin_addr) != 1) {
        error = "bad listen address " + o.listenAddress;
        return false;
    }
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) {
        error = "cannot make a socket: " + socketErrorText();
        return false;
    }
    listener = static_cast<int>(s);
    if (bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        error = "cannot listen on " + o.listenAddress + ":" + std::to_string(o.listenPort) + ": " + socketErrorText();
        return false;
    }
    if (listen(s, o.maxConnections) != 0) {
        error = "cannot listen: " + socketErrorText();
        return false;
    }
    return listeningEndpoint(listener, o.listenAddress, endpoint, error);
}

} // namespace sim
