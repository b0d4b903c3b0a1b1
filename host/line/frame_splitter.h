// Frames cut from the bytes of a line another master drives, as a listener
// reads them: no request of ours tells what comes next, so each frame's end
// is found from the line itself. The 3.5-character silence ends a run of
// bytes; within a run, frames are cut where the function code says they end
// and the CRC there is right, so frames that follow each other with too
// short a gap (or that one read returned together) still come apart, and a
// frame is handed over as soon as it is whole, without waiting for the
// silence. What fits no frame is handed over at the silence: a frame of the
// right length with a wrong CRC, or noise.
//
// Pure: bytes and the monotonic times they were read at go in, frames come
// out; the caller says when time passed without bytes (idle).
#ifndef QX768_HOST_FRAME_SPLITTER_H
#define QX768_HOST_FRAME_SPLITTER_H

#include <QByteArray>
#include <QList>

namespace host {

struct LineFrame {
    enum class Role { Request, Reply };
    enum class Check { Good, BadCrc, Noise };
    QByteArray bytes;
    Role role = Role::Request; // for a frame that is not good: its likeliest role
    Check check = Check::Good;
    qint64 startNs = 0; // when its first byte was on the line (estimated)
    qint64 endNs = 0;   // when its last byte was read

    bool good() const { return check == Check::Good; }
    int station() const { return bytes.isEmpty() ? -1 : static_cast<quint8>(bytes.at(0)); }
    int function() const { return bytes.size() < 2 ? -1 : static_cast<quint8>(bytes.at(1)); }
};

// The length of the RTU request or reply whose first bytes are `head`: 0
// while more bytes are needed to tell, -1 when its function code gives none
// (then only the silence ends it).
int rtuRequestLength(const QByteArray &head);
int rtuReplyLength(const QByteArray &head);
// The length of the good reply to a whole request; 0 where the request
// does not tell it.
int rtuReplyLengthTo(const QByteArray &request);

class FrameSplitter {
public:
    // `charNs`: the time of one character on the line, `silenceNs` the
    // silence that ends a frame (3.5 characters, or the fixed 1.75 ms above
    // 19200 baud); a frame that begins more than `replyWithinNs` after a
    // request (0: any time) is not taken for its reply.
    FrameSplitter(qint64 charNs, qint64 silenceNs, qint64 replyWithinNs = 0);

    // Bytes read at `readNs`: the frames they complete.
    QList<LineFrame> feed(const QByteArray &bytes, qint64 readNs);
    // No bytes came up to `nowNs`: the frames that the silence ends.
    QList<LineFrame> idle(qint64 nowNs);
    // The input ended: whatever is held, as the silence would end it.
    QList<LineFrame> finish();
    // When the bytes held end at the silence (for the caller's wait); -1
    // when none are held.
    qint64 silenceAtNs() const;
    bool holding() const { return !held.isEmpty(); }

private:
    // Cuts whole frames with a right CRC from the front of what is held;
    // with `atSilence`, also what fits none, down to nothing.
    void cut(bool atSilence, QList<LineFrame> &out);
    // The length of a good frame at `at` of what is held (0: none), and its role.
    int goodFrameAt(int at, LineFrame::Role &role) const;
    // More bytes could still complete a frame at the front.
    bool mayGrow() const;
    void take(int length, LineFrame::Role role, LineFrame::Check check, QList<LineFrame> &out);

    qint64 charNs;
    qint64 silenceNs;
    qint64 replyWithinNs;
    QByteArray held;
    qint64 heldStartNs = 0;
    qint64 lastReadNs = 0;
    // The request seen last, until a reply: the next frame of its station
    // and function is taken for the reply where the lengths leave both.
    QByteArray asked;
    qint64 askedEndNs = 0;
};

} // namespace host

#endif
