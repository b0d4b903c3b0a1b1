/*
 * Turns the bytes seen on the line into commented capture records. Frames given to crossed() wait
 * in held until judged() brings the verdict on their exchange; a second request, a new connection,
 * record() or close() writes them out without one. The writing is queued, each job holding its own
 * reference to the files. Until open() has succeeded, nothing is held or written.
 */
#include "line/capture_tap.h"

#include "line/wire_clock.h"

#include "capture/tcp_packet.h"

#include <algorithm>
#include <chrono>

namespace host {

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

// A test's tap, or a program that did not finish its outputs: what is
// queued gets this long to be written.
constexpr int kFinishMs = 10000;

CaptureTap::~CaptureTap()
{
    // Held frames are queued first, then the queue is given time to finish. After a failed open
    // there is no queue.
    close();
    if (records)
        records->finish(kFinishMs);
}

void CaptureTap::close()
{
    if (!held.empty())
        writeHeld(QString());
}

bool CaptureTap::open(const QString &path, quint64 maxBytes, const LineSettings &s, const QString &application,
                      int lossStatus, QString &error)
{
    capture::CaptureSettings settings;
    settings.path = path.toLocal8Bit().toStdString();
    settings.maxBytes = maxBytes;
    settings.side = capture::Side::Master;
    settings.application = application.toStdString();
    std::string why;
    auto opened = std::make_shared<Files>();
    if (!opened->writer.open(settings, why)) {
        error = QStringLiteral("--capture: ") + QString::fromLocal8Bit(why.c_str());
        return false;
    }
    kind = s.modbusTcp ? capture::LineKind::ModbusTcp : capture::LineKind::Rtu;
    opened->line = std::make_unique<capture::LineCapture>(opened->writer, kind, lineName(s).toStdString());
    // Set only once the writer is open, because the other methods take a non-null files to mean a
    // running capture.
    files = std::move(opened);
    records = std::make_unique<output::Queue>(path, QStringLiteral("records of the capture"),
                                              QStringLiteral("the capture ends at its last whole record"),
                                              lossStatus);
    records->start();
    using namespace std::chrono;
    wallUsAtStart = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    wireNsAtStart = wire_clock::nowNs();
    return true;
}

std::uint64_t CaptureTap::timeUs(qint64 wireNs) const
{
    // The wall clock is read once, in open(), and frames are placed by their distance on the wire
    // clock: 2500000 ns after the start becomes 2500 us.
    return static_cast<std::uint64_t>(wallUsAtStart + (wireNs - wireNsAtStart) / 1000);
}

void CaptureTap::lineOpened()
{
    if (!files)
        return;
    // Written before the number goes up, so that frames of the old connection keep its number.
    if (!held.empty())
        writeHeld(QString());
    ++connection;
    // Modbus TCP: the new connection's handshake; nothing for RTU.
    if (kind != capture::LineKind::ModbusTcp)
        return;
    const std::shared_ptr<Files> f = files;
    const int number = connection;
    const std::uint64_t at = timeUs(wire_clock::nowNs());
    // The job returns an empty string for success, else the writer's reason.
    records->post(3 * capture::kTcpPacketOverhead, capture::kHandshakePackets, [f, number, at] {
        return f->line->connected(number, at) ? QString() : QString::fromLocal8Bit(f->writer.reason().c_str());
    });
}

void CaptureTap::crossed(Direction direction, const QByteArray &bytes, qint64 wireNs)
{
    if (!files)
        return;
    // A second request before a verdict: the first had none to wait for.
    if (direction == Direction::Sent &&
        std::any_of(held.begin(), held.end(), [](const Held &h) { return h.direction == Direction::Sent; }))
        writeHeld(QString());
    // At most one request is held at a time, with stray earlier bytes in front of it and its
    // replies behind, the order writeHeld() counts on.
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
    if (files)
        writeHeld(verdict);
}

void CaptureTap::writeHeld(const QString &verdict)
{
    // The verdict goes on the last bytes received after the request, else
    // on the request.
    std::size_t sentAt = held.size(), verdictAt = held.size();
    // Take stray bytes, a request, a reply marked late and a good reply: sentAt is 1 and verdictAt
    // moves on to 3. Without the good reply verdictAt stays at 1, on the request. With no request
    // both stay at the size, all the bytes get the first late comment and the verdict is not
    // written.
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
        post(h, comment);
    }
    held.clear();
}

void CaptureTap::post(const Held &h, const std::string &comment)
{
    const capture::Direction way =
        h.direction == Direction::Sent ? capture::Direction::ToSlave : capture::Direction::ToMaster;
    const std::shared_ptr<Files> f = files;
    const std::uint64_t at = timeUs(h.wireNs);
    // A frame posted while connection is still negative goes under number 0.
    const int number = connection < 0 ? 0 : connection;
    // The job takes copies of the bytes and the comment, since held is cleared while it may still
    // be waiting.
    records->post(static_cast<std::size_t>(h.bytes.size()) + comment.size(), 1,
                  [f, at, way, bytes = bytesOf(h.bytes), comment, number] {
                      return f->line->frame(at, way, bytes, comment, number)
                                 ? QString()
                                 : QString::fromLocal8Bit(f->writer.reason().c_str());
                  });
}

void CaptureTap::record(Direction direction, const QByteArray &bytes, qint64 wireNs, const QString &comment)
{
    if (!files)
        return;
    // Keeps the records in order: what was held crossed the line earlier and goes out first.
    if (!held.empty())
        writeHeld(QString());
    post({direction, bytes, wireNs, false}, comment.toStdString());
}

} // namespace host
