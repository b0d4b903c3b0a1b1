// An RTU line to an in-process slave, for the poller's parts: each frame
// written is answered at once, late (while the next frame waits), not at
// all, or the connection drops, as a script says. Waiting costs no time: a
// wait for bytes that are not there ends at once, as a timeout.
#ifndef QX768_TESTS_SCRIPTED_LINE_H
#define QX768_TESTS_SCRIPTED_LINE_H

#include "line/rtu_transport.h"
#include "support/frames.h"

#include <QByteArray>
#include <QSet>

#include <functional>
#include <vector>

// A Modbus slave of coils and holding registers: coil i is on when i % 3
// is 0, holding register a holds 0x1000 + a. A read past a table's end is
// refused with exception 2, one over the register `hole` with exception 3.
struct ScriptedSlave {
    QSet<int> stations{1};
    int coils = 2048;
    int registers = 8192;
    int hole = -1;
    int refuseAllWith = 0; // every read refused with this exception (0: none)

    QByteArray answer(const QByteArray &request) const
    {
        const int station = static_cast<quint8>(request.at(0));
        if (!stations.contains(station))
            return QByteArray();
        const int f = static_cast<quint8>(request.at(1));
        const int address = static_cast<quint8>(request.at(2)) << 8 | static_cast<quint8>(request.at(3));
        const int count = static_cast<quint8>(request.at(4)) << 8 | static_cast<quint8>(request.at(5));
        const auto refuse = [&](int code) {
            QByteArray r = request.left(2);
            r[1] = static_cast<char>(f | 0x80);
            return withCrc(r.append(static_cast<char>(code)));
        };
        if (f != 1 && f != 3)
            return withCrc(request.left(6)); // a write's echo
        if (refuseAllWith != 0)
            return refuse(refuseAllWith);
        if (address + count > (f == 1 ? coils : registers))
            return refuse(2);
        if (f == 3 && hole >= address && hole < address + count)
            return refuse(3);
        QByteArray reply = request.left(2);
        if (f == 1) {
            QByteArray bits((count + 7) / 8, '\0');
            for (int i = 0; i < count; ++i)
                if ((address + i) % 3 == 0)
                    bits[i / 8] = static_cast<char>(bits.at(i / 8) | (1 << (i % 8)));
            reply.append(static_cast<char>(bits.size())).append(bits);
        } else {
            reply.append(static_cast<char>(2 * count));
            for (int k = 0; k < count; ++k)
                reply.append(static_cast<char>(0x10 + ((address + k) >> 8))).append(static_cast<char>((address + k) & 0xFF));
        }
        return withCrc(reply);
    }
};

class ScriptedLine : public host::RtuTransport {
public:
    enum class Act { Answer, Late, Silent, Drop };
    // What becomes of the n-th frame written (from 0).
    using Script = std::function<Act(int index, const QByteArray &frame)>;

    ScriptedLine(const ScriptedSlave &s, Script sc = Script()) : RtuTransport(settingsOf()), slave(s), script(std::move(sc))
    {
        QString error, note;
        open(error, note);
    }

    bool open(QString &error, QString &) override
    {
        ++opens;
        if (opensToFail > 0) {
            --opensToFail;
            error = QStringLiteral("cannot connect to the scripted slave: connection refused");
            return false;
        }
        up = true;
        dropped = false;
        opened();
        return true;
    }
    void close() override
    {
        up = false;
        input.clear();
        held.clear();
    }
    bool lost(QString &why) const override
    {
        if (dropped)
            why = QStringLiteral("the peer closed the connection");
        return dropped;
    }
    QString describe() const override { return QStringLiteral("scripted"); }
    // Sent at once: the silence before a frame is the line's own business.
    bool send(const QByteArray &rtuFrame) override
    {
        put(rtuFrame, 0);
        return true;
    }

    std::vector<QByteArray> written;
    int opens = 0;
    int opensToFail = 0; // the next opens that fail

protected:
    bool isOpen() const override { return up; }
    qint64 readable() override { return input.size(); }
    bool waitReadable(int) override { return !input.isEmpty(); }
    QByteArray readRaw(qint64 most) override
    {
        const QByteArray b = input.left(static_cast<int>(most));
        input.remove(0, b.size());
        return b;
    }
    void writeRaw(const QByteArray &bytes, int) override
    {
        const int index = static_cast<int>(written.size());
        written.push_back(bytes);
        // A late reply comes while the next frame waits for its own.
        input += held;
        held.clear();
        const Act act = script ? script(index, bytes) : Act::Answer;
        if (act == Act::Answer)
            input += slave.answer(bytes);
        else if (act == Act::Late)
            held = slave.answer(bytes);
        else if (act == Act::Drop)
            dropped = true;
    }

private:
    static host::LineSettings settingsOf()
    {
        host::LineSettings s;
        s.baud = 115200;
        s.responseTimeoutMs = 100;
        s.charTimeoutMs = 5;
        return s;
    }
    const ScriptedSlave &slave;
    Script script;
    bool up = false;
    bool dropped = false;
    QByteArray input, held;
};

#endif
