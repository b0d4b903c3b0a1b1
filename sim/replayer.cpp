#include "replayer.h"

#include "sockets.h"

#include "capture/capture_reader.h"

#include "protocol/crc16.h"
#include "protocol/exceptions.h"
#include "protocol/functions.h"
#include "protocol/stations.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#endif

namespace sim {

namespace {

constexpr std::size_t kShortestRequest = 4; // station, function, CRC

// Exception reply: station, function with the exception bit, the code, CRC.
std::vector<std::uint8_t> exceptionReply(const std::vector<std::uint8_t> &request, std::uint8_t code)
{
    std::vector<std::uint8_t> f = {request[0], static_cast<std::uint8_t>(request[1] | qx768::kExceptionBit), code};
    qx768::appendCrc(f);
    return f;
}

} // namespace

namespace {

constexpr std::size_t kReadPiece = 64 * 1024;
constexpr int kStopLookMs = 200;

// The next piece of the file: its length, 0 at the end, -1 on an error,
// -2 when the stop came first.
long readPiece(int fd, int stopFd, std::uint8_t *into, std::size_t size)
{
    for (;;) {
        pollfd p[2] = {pollEntry(stopFd), pollEntry(fd)};
#ifdef _WIN32
        // A file is no socket there: only the stop is waited on.
        if (pollSockets(p, 1, 0) > 0 && (p[0].revents & POLLIN))
            return -2;
        return static_cast<long>(::_read(fd, into, static_cast<unsigned>(size)));
#else
        const int ready = ::poll(p, 2, kStopLookMs);
        if (ready > 0 && (p[0].revents & POLLIN))
            return -2;
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(fd, into, size);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            continue;
        return static_cast<long>(n);
#endif
    }
}

std::string sizeText(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

} // namespace

Replayer::Loaded Replayer::load(const Options &o, int stopFd, std::string &error)
{
    const std::string &path = o.replayFile;
#ifdef _WIN32
    const int fd = ::_open(path.c_str(), _O_RDONLY | _O_BINARY);
#else
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
#endif
    if (fd < 0) {
        error = "cannot open " + path + ": " + std::strerror(errno);
        return Loaded::Refused;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG &&
        static_cast<std::uint64_t>(st.st_size) > kMaxReplayFileBytes) {
        ::close(fd);
        error = path + " is larger than " + sizeText(kMaxReplayFileBytes) +
                ", the most a replay reads: replay a part of it (editcap -c)";
        return Loaded::Refused;
    }
    table = std::make_unique<capture::ReplayTable>(o.replayOrder);
    capture::CaptureParser parser;
    capture::ExchangeBuilder builder;
    std::vector<capture::CapturedFrame> frames;
    std::vector<capture::CapturedExchange> done;
    std::vector<std::uint8_t> buffer(kReadPiece);
    std::uint64_t total = 0;
    Loaded result = Loaded::Ok;
    for (;;) {
        const long n = readPiece(fd, stopFd, buffer.data(), buffer.size());
        if (n == -2) {
            result = Loaded::Stopped;
            break;
        }
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            result = Loaded::Refused;
            break;
        }
        if (n == 0) {
            if (!parser.finish(error)) {
                error = path + ": " + error;
                result = Loaded::Refused;
            }
            break;
        }
        total += static_cast<std::uint64_t>(n);
        if (total > kMaxReplayFileBytes) {
            error = path + " goes on beyond " + sizeText(kMaxReplayFileBytes) +
                    ", the most a replay reads: replay a part of it (editcap -c)";
            result = Loaded::Refused;
            break;
        }
        frames.clear();
        if (!parser.push(buffer.data(), static_cast<std::size_t>(n), frames, error)) {
            error = path + ": " + error;
            result = Loaded::Refused;
            break;
        }
        done.clear();
        for (const capture::CapturedFrame &f : frames)
            builder.add(f, done);
        for (const capture::CapturedExchange &e : done)
            table->add(e);
    }
    ::close(fd);
    if (result != Loaded::Ok)
        return result;
    done.clear();
    builder.finish(done);
    for (const capture::CapturedExchange &e : done)
        table->add(e);
    if (table->requests() == 0) {
        error = path + " holds no Modbus request";
        return Loaded::Refused;
    }
    timing = o.replayTiming;
    unknown = o.replayUnknown;
    return Loaded::Ok;
}

ReplayAnswer Replayer::answer(const std::vector<std::uint8_t> &request)
{
    ReplayAnswer a;
    if (std::optional<std::vector<capture::ReplyPiece>> reply = table->answer(request)) {
        a.pieces = std::move(*reply);
        if (a.pieces.empty())
            a.note = "replay: no answer in the capture";
        for (capture::ReplyPiece &p : a.pieces)
            p.delayUs = timing ? std::min<std::uint64_t>(p.delayUs, std::uint64_t{kMaxDelayMs} * 1000) : 0;
        return a;
    }
    // Only a request that a slave could take as its own gets the exception.
    const bool answerable = request.size() >= kShortestRequest && request[0] != qx768::kBroadcastStation &&
                            !(request[1] & qx768::kExceptionBit) &&
                            qx768::crcFollows(request.data(), static_cast<std::uint16_t>(request.size() - 2));
    if (unknown == ReplayUnknown::Exception && answerable) {
        a.pieces.push_back({exceptionReply(request, qx768::kExceptionServerDeviceFailure), 0});
        return a;
    }
    a.note = "replay: not in the capture";
    return a;
}

} // namespace sim
