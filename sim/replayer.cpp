#include "replayer.h"

#include "capture/capture_reader.h"

#include "protocol/crc16.h"
#include "protocol/exceptions.h"
#include "protocol/functions.h"
#include "protocol/stations.h"

namespace sim {

namespace {

constexpr std::size_t kShortestRequest = 4; // station, function, CRC

// Exception reply: station, function with the exception bit, the code, CRC.
std::vector<std::uint8_t> exceptionReply(const std::vector<std::uint8_t> &request, std::uint8_t code)
{
    std::vector<std::uint8_t> f = {request[0], static_cast<std::uint8_t>(request[1] | qx768::kExceptionBit), code};
    const std::uint16_t c = qx768::crc16(f.data(), static_cast<std::uint16_t>(f.size()));
    f.push_back(static_cast<std::uint8_t>(c & 0xFF));
    f.push_back(static_cast<std::uint8_t>(c >> 8));
    return f;
}

} // namespace

bool Replayer::load(const Options &o, std::string &error)
{
    std::vector<capture::CapturedFrame> frames;
    if (!capture::readCapture(o.replayFile, frames, error))
        return false;
    const std::vector<capture::CapturedExchange> exchanges = capture::exchangesOf(frames);
    if (exchanges.empty()) {
        error = o.replayFile + " holds no Modbus request";
        return false;
    }
    table = std::make_unique<capture::ReplayTable>(exchanges, o.replayOrder);
    timing = o.replayTiming;
    unknown = o.replayUnknown;
    return true;
}

ReplayAnswer Replayer::answer(const std::vector<std::uint8_t> &request)
{
    ReplayAnswer a;
    if (const capture::CapturedExchange *e = table->answer(request)) {
        a.pieces = e->reply;
        if (a.pieces.empty())
            a.note = "replay: no answer in the capture";
        if (!timing)
            for (capture::ReplyPiece &p : a.pieces)
                p.delayUs = 0;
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
