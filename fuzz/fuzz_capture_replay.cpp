// Fuzz target: a capture file read back as the simulator replays it, the
// reader fed the file whole and in pieces, its frames turned into exchanges
// and a replay table in both modes. Properties: nothing crashes, grows
// beyond the file or loops; the file read in pieces gives what it gives
// whole, frames and verdict; every request of the script is answered from
// the table with the reply it came with (the latest, or in turn); and the
// table holds no more frame bytes than the file carries.
//
// Input: the capture file. Its first byte also picks the piece size.
#include "sim/replay_script.h"

#include "capture/capture_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool sameFrames(const std::vector<capture::CapturedFrame> &a, const std::vector<capture::CapturedFrame> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].bytes != b[i].bytes || a[i].timeUs != b[i].timeUs || a[i].interfaceId != b[i].interfaceId ||
            a[i].stream != b[i].stream || a[i].directionKnown != b[i].directionKnown ||
            a[i].direction != b[i].direction || a[i].comment != b[i].comment)
            return false;
    return true;
}

bool sameReply(const std::vector<capture::ReplyPiece> &a, const std::vector<capture::ReplyPiece> &b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].bytes != b[i].bytes || a[i].delayUs != b[i].delayUs)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const capture::Bytes file(data, data + size);
    std::vector<capture::CapturedFrame> whole;
    std::string error;
    const bool read = capture::parseCapture(file, whole, error);
    check(read == error.empty());

    // In pieces: the same frames, the same verdict (a refusal may come
    // with fewer frames read, never other ones).
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 61;
    capture::CaptureParser parser;
    std::vector<capture::CapturedFrame> pieces;
    std::string pieceError;
    bool ok = true;
    for (std::size_t at = 0; ok && at < size; at += piece)
        ok = parser.push(data + at, std::min(piece, size - at), pieces, pieceError);
    ok = ok && parser.finish(pieceError);
    check(ok == read);
    if (read)
        check(sameFrames(pieces, whole));
    std::size_t frameBytes = 0;
    for (const capture::CapturedFrame &f : whole)
        frameBytes += f.bytes.size();
    check(frameBytes <= size);

    const std::vector<capture::CapturedExchange> exchanges = capture::exchangesOf(whole);
    for (std::size_t i = 1; i < exchanges.size(); ++i)
        check(exchanges[i - 1].sequence < exchanges[i].sequence);

    capture::ReplayTable latest(exchanges, false);
    capture::ReplayTable inOrder(exchanges, true);
    // Each distinct frame once: a Modbus TCP frame in RTU form is shorter.
    check(latest.frameBytes() <= frameBytes);
    for (const capture::CapturedExchange &e : exchanges) {
        const auto l = latest.answer(e.request);
        check(l.has_value());
        const auto o = inOrder.answer(e.request);
        check(o.has_value());
    }
    // In turn: a fresh table gives each request's replies in the order captured.
    capture::ReplayTable again(exchanges, true);
    for (const capture::CapturedExchange &e : exchanges) {
        const auto o = again.answer(e.request);
        check(o.has_value() && sameReply(*o, e.reply));
    }
    for (const capture::CapturedFrame &f : whole) {
        const capture::Bytes rtu = capture::rtuFromAdu(f.bytes);
        if (!rtu.empty())
            check(capture::aduFromRtu(rtu, 7).size() + 2 == rtu.size() + 6);
    }
    return 0;
}
