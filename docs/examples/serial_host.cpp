// A Windows host of the QX768 driver on a COM port, built against the shipped
// header alone: the minimal host's calls, with the line a Windows host owns.
// The port is opened as \\.\COMn (COM10 and above open only so), its DCB is
// set and read back, COMMTIMEOUTS bound the wait for the first reply byte
// and the silence between characters, PurgeComm drops stale bytes before
// each send, and every frame waits for 3.5 character times of silence.
//
//   serial_host COMn [BAUD [PARITY [SCANS [LIBRARY]]]]
//     BAUD 19200, PARITY N, E or O (default E, as Modbus RTU has it), SCANS
//     how many passes over the cyclic list to run (default 1), LIBRARY
//     ostrel_qx768 (the DLL beside the program)
//
// Build: i686-w64-mingw32-g++-posix -std=c++17 -Iinclude -isystem sdk/qt5/include
//     -isystem sdk/qt5/include/QtCore doc/examples/serial_host.cpp -Lsdk/qt5/lib -lQt5Core
//     -o serial_host.exe
#include <ostrel_qx768/records.h>

#include <QByteArray>
#include <QLibrary>
#include <QList>
#include <QString>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kResponseTimeoutMs = 1000; // the first byte of a reply
// The most silence between two bytes of one reply. RTU allows 1.5 character
// times, but a USB adapter hands bytes on in packets some milliseconds apart,
// and Windows' timeouts count in milliseconds.
constexpr DWORD kInterCharTimeoutMs = 20;

// One COM port, as the driver's frames need it.
class ComPort {
public:
    ~ComPort()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }

    // Opens `name` (COM1 ... COM256) at `baud`, 8 data bits, `parity` (N, E, O),
    // one stop bit; says what went wrong into `error`.
    bool open(const std::string &name, DWORD baud, char parity, std::string &error)
    {
        // Only the device namespace holds COM10 and above; COM1 to COM9 are
        // there too.
        const std::string path = "\\\\.\\" + name;
        handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return failed("cannot open " + name, error);

        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(handle, &dcb))
            return failed("GetCommState", error);
        dcb.BaudRate = baud;
        dcb.ByteSize = 8;
        dcb.Parity = parity == 'E' ? EVENPARITY : parity == 'O' ? ODDPARITY : NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = dcb.Parity != NOPARITY;
        // No flow control of either kind, no character replaced or dropped,
        // and no error that stops the port until ClearCommError.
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
        if (!SetCommState(handle, &dcb))
            return failed("SetCommState", error);
        // A driver may accept settings it does not keep: the line runs with
        // what reads back.
        DCB back{};
        back.DCBlength = sizeof back;
        if (!GetCommState(handle, &back))
            return failed("GetCommState", error);
        if (back.BaudRate != dcb.BaudRate || back.ByteSize != dcb.ByteSize || back.Parity != dcb.Parity ||
            back.StopBits != dcb.StopBits) {
            error = name + " does not keep its settings: it reads back " + std::to_string(back.BaudRate) +
                    " baud, " + std::to_string(back.ByteSize) + " data bits, parity " +
                    std::to_string(back.Parity) + ", stop bits " + std::to_string(back.StopBits);
            return false;
        }
        // t3.5: 3.5 characters of 11 bits, a fixed 1.75 ms above 19200 baud.
        silence = baud > 19200 ? std::chrono::microseconds(1750)
                               : std::chrono::microseconds(38500000LL / static_cast<long long>(baud));
        charTime = std::chrono::microseconds(11000000LL / static_cast<long long>(baud) + 1);
        lastByte = Clock::now();
        return PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR) ? true : failed("PurgeComm", error);
    }

    // Sends a frame once the line has been silent for t3.5 since its last
    // byte, after dropping what a late reply left in the input.
    bool send(const QByteArray &frame)
    {
        while (Clock::now() - lastByte < silence)
            std::this_thread::yield();
        PurgeComm(handle, PURGE_RXCLEAR);
        DWORD written = 0;
        const bool sent = WriteFile(handle, frame.constData(), static_cast<DWORD>(frame.size()), &written, nullptr) &&
                          written == static_cast<DWORD>(frame.size());
        // WriteFile returns once the bytes are with the driver: the last one
        // leaves the wire about a frame's time later.
        lastByte = Clock::now() + charTime * frame.size();
        return sent;
    }

    // Up to `count` bytes: waits kResponseTimeoutMs for the first, then
    // reads until `count` came or the line stayed silent for
    // kInterCharTimeoutMs. Returns what came, maybe nothing.
    QByteArray receive(int count)
    {
        QByteArray reply;
        char buffer[256];
        while (reply.size() < count) {
            // Bytes already queued are taken at once; otherwise one is waited
            // for (asked for more than arrive, some drivers, Wine's among them,
            // wait out the whole timeout).
            COMSTAT status{};
            DWORD errors = 0;
            ClearCommError(handle, &errors, &status);
            const DWORD want = std::min<DWORD>({std::max<DWORD>(status.cbInQue, 1),
                                                static_cast<DWORD>(count - reply.size()), sizeof buffer});
            if (!setReadTimeout(reply.isEmpty() ? kResponseTimeoutMs : kInterCharTimeoutMs))
                break;
            DWORD got = 0;
            if (!ReadFile(handle, buffer, want, &got, nullptr) || got == 0)
                break;
            reply.append(buffer, static_cast<int>(got));
            lastByte = Clock::now();
        }
        return reply;
    }

    // After a broadcast no station answers; the stations need their
    // turnaround before the next frame.
    void broadcastTurnaround() { lastByte = std::max(lastByte, Clock::now()) + std::chrono::milliseconds(100); }

private:
    // ReadFile returns as soon as one byte is there, or after `ms` with none.
    bool setReadTimeout(DWORD ms)
    {
        if (ms == readTimeoutMs)
            return true;
        COMMTIMEOUTS t{};
        t.ReadIntervalTimeout = MAXDWORD;
        t.ReadTotalTimeoutMultiplier = MAXDWORD;
        t.ReadTotalTimeoutConstant = ms;
        // A write never takes longer than its bytes on the wire and a margin.
        t.WriteTotalTimeoutMultiplier = static_cast<DWORD>(charTime.count() / 1000 + 1);
        t.WriteTotalTimeoutConstant = kResponseTimeoutMs;
        if (!SetCommTimeouts(handle, &t))
            return false;
        readTimeoutMs = ms;
        return true;
    }

    bool failed(const std::string &what, std::string &error)
    {
        error = what + ": error " + std::to_string(GetLastError());
        return false;
    }

    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD readTimeoutMs = 0;
    Clock::duration silence{};
    std::chrono::microseconds charTime{};
    Clock::time_point lastByte;
};

int givenUp = 0;

void OSTREL_CDECL onceReadDone(int, int, int, int) {}

// Runs inside DataCom with the driver's list lock held: note it and return.
void OSTREL_CDECL commError(QList<QueuedRequest> *, int, int) { ++givenUp; }

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: serial_host COMn [BAUD [PARITY [SCANS [LIBRARY]]]]\n");
        return 2;
    }
    const DWORD baud = argc > 2 ? static_cast<DWORD>(std::strtoul(argv[2], nullptr, 10)) : 19200;
    const char parity = argc > 3 ? argv[3][0] : 'E';
    const int scans = argc > 4 ? std::atoi(argv[4]) : 1;
    QLibrary library(argc > 5 ? QString::fromLocal8Bit(argv[5]) : QStringLiteral("ostrel_qx768"));
    if (baud == 0 || scans < 1 || std::strchr("NEO", parity) == nullptr || parity == '\0') {
        std::fprintf(stderr, "serial_host: bad BAUD, PARITY or SCANS\n");
        return 2;
    }
    if (!library.load()) {
        std::fprintf(stderr, "%s\n", qPrintable(library.errorString()));
        return 1;
    }
    OstrelQx768Api api;
    if (const char *missing = resolveOstrelQx768Api(api, [&](const char *name) { return library.resolve(name); })) {
        std::fprintf(stderr, "the library lacks %s\n", missing);
        return 1;
    }
    ComPort port;
    std::string error;
    if (!port.open(argv[1], baud, parity, error)) {
        std::fprintf(stderr, "serial_host: %s\n", error.c_str());
        return 1;
    }

    static ComInfo info{};
    info.maxBlockLength = 100;
    info.stationNo = 1;
    info.retryLimit = 2;
    info.localTag = 1;
    info.writeMode = 2;
    api.SetComInfo(&info);
    api.RegistCallBackFuncIntf(onceReadDone, commError);

    // Holding registers 0 and 1 read cyclically; 42 written to register 2.
    ReadVarInfo level{};
    level.areaType = 7;
    level.addressText = QStringLiteral("1");
    level.count = 2;
    const QList<ReadVarInfo> vars{level};
    const int blocks = api.ReCreatReadVarList(&vars);
    const QString setpoint = QStringLiteral("setpoint");
    const QString setpointAddress = QStringLiteral("3");
    const QByteArray value("\x2a\x00", 2);
    api.SetRegisterData(&setpoint, 7, &setpointAddress, 0, &value, 1, 1, 1);

    // The loop on the COM port, for SCANS passes over the cyclic list. A
    // pass ends when each block has finished, with a good reply or given
    // up: scanDone would never come while one block keeps failing.
    int finished = 0, good = 0, exchanges = 0;
    const Clock::time_point start = Clock::now();
    while (finished < blocks * scans) {
        PendingFrame *frame = api.ComCommunication();
        if (frame == nullptr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (!port.send(frame->bytes.left(frame->sendLength))) {
            std::fprintf(stderr, "serial_host: WriteFile failed: error %lu\n", GetLastError());
            return 1;
        }
        QByteArray reply;
        if (frame->replyLength > 0)
            reply = port.receive(frame->replyLength);
        else
            port.broadcastTurnaround();
        const ComResult *result = api.DataCom(&reply, reply.size());
        ++exchanges;
        if (result->resultCode == ResultRetry) {
            std::printf("retry: %d of %d bytes came\n", static_cast<int>(reply.size()), frame->replyLength);
            continue;
        }
        // Finished: the request fields now name the request, and queueKind its queue.
        if (result->queueKind == QueueKindCyclic) {
            ++finished;
            if (result->resultCode == ResultLocalGood)
                ++good;
        }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    QByteArray values;
    const QString first = QStringLiteral("1");
    api.GetRegisterData(0, 7, &first, 0, &values, 3);
    for (int i = 0; i < 3; ++i) {
        const int word = static_cast<unsigned char>(values.at(2 * i)) |
                         static_cast<unsigned char>(values.at(2 * i + 1)) << 8;
        std::printf("holding register %d = %d\n", i, word);
    }
    std::printf("%d scans, %d good, %d exchanges, %d given up, %.1f us an exchange\n", finished / blocks, good,
                exchanges, givenUp, exchanges > 0 ? seconds * 1e6 / exchanges : 0.0);
    return good == finished && givenUp == 0 ? 0 : 1;
}
