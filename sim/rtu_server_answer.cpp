// The serial line server's parts that are the same on every system: its
// framing and how a cut request is answered. Waiting on the line and reading
// it is each system's own (rtu_server.cpp, rtu_server_win32.cpp).
#include "rtu_server.h"

#include "answer_sender.h"

namespace sim {

namespace {

Framing framingOf(const Options &o) { return o.recordFraming ? Framing::Record : Framing::Rtu; }

} // namespace

RtuServer::RtuServer(const Options &o, Line &l, Memory &memory, FaultLayer &f, TrafficCapture &c, Replayer *r)
    : options(o), line(l), faults(f), capture(c), replayer(r), slave(memory, framingOf(o)), framer(framingOf(o))
{
}

void RtuServer::answer(const AnswerLine &to, const Frame &request)
{
    bool sent = false;
    if (replayer) {
        ReplayAnswer a = replayer->answer(request);
        sent = sendAnswer(to, request, std::move(a.pieces), a.note);
    } else {
        std::string note;
        std::vector<std::uint8_t> bytes = slave.handle(request, note);
        sent = sendAnswer(to, request, std::move(bytes), note);
    }
    if (!sent && line.isTcp())
        line.dropClient();
}

} // namespace sim
