// --capture: the bytes of the line into a capture file (capture/), taken
// where they crossed the line by the transport's tap, with the host's
// verdict of each exchange as the comment of its reply (of the request
// itself when nothing came back). Bytes that came before the request, a
// late reply dropped before it was sent, say so. An RTU line (serial, RTU
// over TCP, the simulator's pty) is recorded as link type 147; Modbus TCP as
// its real MBAP bytes in a synthesized TCP stream, a new one each time the
// connection opens.
//
// An exchange's records are held until its verdict is known, then queued
// in the order the bytes crossed, to be written by a thread of their own
// (output_queue.h) and flushed to the system at once: a capture that takes
// no more (a FIFO whose reader stopped, a full disk) never holds the line.
// A write that fails cuts the file back to its last whole record and ends
// the capture; it is said at once, and the end counts the records lost.
#ifndef QX768_HOST_CAPTURE_TAP_H
#define QX768_HOST_CAPTURE_TAP_H

#include "line/transport.h"
#include "output/output_queue.h"

#include "capture/capture_writer.h"
#include "capture/line_capture.h"

#include <memory>
#include <vector>

namespace host {

class CaptureTap : public LineTap {
public:
    CaptureTap() = default;
    ~CaptureTap() override;

    // Creates FILE (pcap when it ends in .pcap, else pcapng), rotated by
    // `maxBytes` (0: never); `application` names the program in the file;
    // records lost end the program with `lossStatus`. False with a one-line
    // message.
    bool open(const QString &path, quint64 maxBytes, const LineSettings &line, const QString &application,
              int lossStatus, QString &error);

    void crossed(Direction direction, const QByteArray &bytes, qint64 wireNs) override;
    // The line opened (again): for Modbus TCP a new connection.
    void lineOpened();
    // The verdict of the exchange whose bytes crossed last, as the trace says it.
    void judged(const QString &verdict);
    // The bytes received since the request, before its own reply, were a
    // late reply of an earlier request, dropped.
    void late();
    // Queues the records still held, at the line's end.
    void close();
    // One record queued at once with its own comment, held by no exchange:
    // the frames a listener saw on a line another master drives.
    void record(Direction direction, const QByteArray &bytes, qint64 wireNs, const QString &comment);

private:
    // The file, written by the queue's thread alone once open.
    struct Files {
        capture::CaptureWriter writer;
        std::unique_ptr<capture::LineCapture> line;
    };
    struct Held {
        Direction direction;
        QByteArray bytes;
        qint64 wireNs;
        bool late;
    };
    void writeHeld(const QString &verdict);
    void post(const Held &h, const std::string &comment);
    std::uint64_t timeUs(qint64 wireNs) const;

    std::shared_ptr<Files> files;
    std::unique_ptr<output::Queue> records;
    capture::LineKind kind = capture::LineKind::Rtu;
    std::vector<Held> held;
    int connection = -1;
    // The wall clock at one point of the monotonic one, so that the times
    // written follow the line's clock.
    qint64 wallUsAtStart = 0;
    qint64 wireNsAtStart = 0;
};

} // namespace host

#endif
