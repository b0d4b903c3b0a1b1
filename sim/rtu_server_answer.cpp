// How the RTU server answers a request, and its TCP clients; the serial
// line's run loop is in rtu_server.cpp.
#include "rtu_server.h"

#include "answer_sender.h"

namespace sim {

namespace {

Framing framingOf(const Options &o) { return o.recordFraming ? Framing::Record : Framing::Rtu; }

} // namespace

RtuServer::RtuServer(const Options &o, Line &l, Memory &memory, FaultLayer &f, TrafficCapture &c, Replayer *r)
    : options(o), line(l), faults(f), capture(c), replayer(r), slave(memory, framingOf(o), o.profile), framer(framingOf(o))
{
}

int RtuServer::run(int stopFd) { return line.isTcp() ? runTcp(stopFd) : runSerial(stopFd); }

std::vector<Outgoing> RtuServer::answer(const AnswerLine &to, const Frame &request)
{
    const Clock::time_point received = Clock::now();
    if (replayer) {
        ReplayAnswer a = replayer->answer(request);
        return planAnswer(to, request, std::move(a.pieces), a.note, received);
    }
    std::string note;
    if (options.checkHostSettings && !line.isTcp() && !line.serial().hostAtSettings(options, note))
        return planAnswer(to, request, std::vector<std::uint8_t>{}, note, received);
    std::vector<std::uint8_t> bytes = slave.handle(request, note);
    return planAnswer(to, request, std::move(bytes), note, received);
}

int RtuServer::runTcp(int stopFd)
{
    ClientPool clients(line.listenFd(), ClientLimits{options.maxConnections, options.idleTimeoutS * 1000, kMinGapMs},
                       capture, options.verbose, framingOf(options));
    auto serveOn = [&](Client &c, const Frame &request) {
        c.lastProgress = Clock::now();
        const AnswerLine to{faults, capture, options.verbose, options.echo, c.number};
        clients.queue(c, answer(to, request));
    };
    return clients.run(
        stopFd, [](Client &) {},
        [&](Client &c, const std::uint8_t *bytes, std::size_t count) {
            for (const Frame &request : c.framer.push(bytes, count))
                serveOn(c, request);
            return true;
        },
        [&](Client &c) {
            // Silence ends a frame, whatever it holds.
            serveOn(c, c.framer.silence());
            return true;
        });
}

} // namespace sim
