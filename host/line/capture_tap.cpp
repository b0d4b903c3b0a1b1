#include "line/capture_tap.h"

#include "line/wire_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

const char *const kLateBytes = "late, dropped before the next request";
const char *const kLateReply = "late reply of an earlier request, dropped";

capture::Bytes bytesOf(const QByteArray &b)
{
    return capture::Bytes(reinterpret_cast<const std::uint8_t *>(b.constData()),
                          reinterpret_cast<const std::uint8_t *>(b.constData()) + b.size());
}

QString lineName(const LineSettings &s)
{
    return s.device.isEmpty() ? QStringLiteral("%1:%2").arg(s.tcpHost).arg(s.tcpPort) : s.device;
}

} // namespace

CaptureTap::~CaptureTap()
{
    if (!held.empty())
        writeHeld(QString());
    if (writer.lost() > 0)
        std::fprintf(stderr, "qx768-poll: capture: %llu records not written to %s\n",
                     static_cast<unsigned long long>(writer.lost()), writer.error().c_str());
}

bool CaptureTap::open(const QString &path, quint64 maxBytes, const LineSettings &s, const QString &application,
                      QString &error)
{
    capture::CaptureSettings settings;
    settings.path = path.toLocal8Bit().toStdString();
    settings.maxBytes = maxBytes;
    settings.side = capture::Side::Master;
    settings.application = application.toStdString();
    std::string why;
    if (!writer.open(settings, why)) {
        error = QStringLiteral("--capture: ") + QString::fromLocal8Bit(why.c_str());
        return false;
    }
    line = std::make_unique<capture::LineCapture>(
        writer, s.modbusTcp ? capture::LineKind::ModbusTcp : capture::LineKind::Rtu, lineName(s).toStdString());
    using namespace std::chrono;
    wallUsAtStart = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    wireNsAtStart = wire_clock::nowNs();
    return true;
}

std::uint64_t CaptureTap::timeUs(qint64 wireNs) const
{
    return static_cast<std::uint64_t>(wallUsAtStart + (wireNs - wireNsAtStart) / 1000);
}

void CaptureTap::lineOpened()
{
    if (!line)
        return;
    if (!held.empty())
        writeHeld(QString());
    line->connected(++connection, timeUs(wire_clock::nowNs()));
}

void CaptureTap::crossed(Direction direction, const QByteArray &bytes, qint64 wireNs)
{
    if (!line)
        return;
    // A second request before a verdict: the first had none to wait for.
    if (direction == Direction::Sent &&
        std::any_of(held.begin(), held.end(), [](const Held &h) { return h.direction == Direction::Sent; }))
        writeHeld(QString());
    held.push_back({direction, bytes, wireNs, false});
}

void CaptureTap::late()
{
    // Those after the request only: the ones before it are late already.
    for (auto h = held.rbegin(); h != held.rend() && h->direction == Direction::Received; ++h)
        h->late = true;
}

void CaptureTap::judged(const QString &verdict)
{
    if (line)
        writeHeld(verdict);
}

void CaptureTap::writeHeld(const QString &verdict)
{
    // The verdict goes on the last bytes received after the request, else
    // on the request.
    std::size_t sentAt = held.size(), verdictAt = held.size();
    for (std::size_t i = 0; i < held.size(); ++i) {
        if (held[i].direction == Direction::Sent && sentAt == held.size())
            sentAt = verdictAt = i;
        else if (held[i].direction == Direction::Received && sentAt < held.size() && !held[i].late)
            verdictAt = i;
    }
    for (std::size_t i = 0; i < held.size(); ++i) {
        const Held &h = held[i];
        std::string comment;
        if (i == verdictAt)
            comment = verdict.toStdString();
        else if (h.direction == Direction::Received && i < sentAt)
            comment = kLateBytes;
        else if (h.late)
            comment = kLateReply;
        const capture::Direction way =
            h.direction == Direction::Sent ? capture::Direction::ToSlave : capture::Direction::ToMaster;
        if (!line->frame(timeUs(h.wireNs), way, bytesOf(h.bytes), comment, connection < 0 ? 0 : connection) &&
            !reported) {
            reported = true;
            std::fprintf(stderr, "qx768-poll: capture: %s; what follows is not captured\n", writer.error().c_str());
        }
    }
    held.clear();
}
