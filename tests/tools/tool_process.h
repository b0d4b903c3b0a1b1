// Running the project's programs from tests: the simulator on a pty (or
// TCP) and the reference host, with a small raw serial helper.
#ifndef QX768_TESTS_TOOL_PROCESS_H
#define QX768_TESTS_TOOL_PROCESS_H

#include "support/frames.h"

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

// The simulator, started with the given options; its first line of output
// is the line to open.
class SimProcess {
public:
    explicit SimProcess(const QStringList &arguments);
    ~SimProcess();
    bool started() const { return !endpoint.isEmpty(); }
    QString endpoint;
    QProcess process;
};

// A raw serial line on a pty path.
class RawLine {
public:
    explicit RawLine(const QString &path);
    ~RawLine();
    bool isOpen() const { return fd >= 0; }
    // Sends the bytes and returns what arrives until a whole Modbus RTU reply
    // is in or, where its function code does not give the reply's length,
    // until `quietMs` of silence (at most `totalMs` in all).
    QByteArray ask(const QByteArray &request, int quietMs = 150, int totalMs = 2000);
    // The same, but always until the silence: for tests of what follows a reply.
    QByteArray askUntilSilence(const QByteArray &request, int quietMs = 150, int totalMs = 2000);

private:
    QByteArray exchange(const QByteArray &request, int quietMs, int totalMs, bool untilWholeReply);
    int fd = -1;
};

struct RunResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
RunResult runProgram(const QString &program, const QStringList &arguments, int timeoutMs = 60000);

QString buildPath(const char *name); // a program of the build's top folder
int freeTcpPort();

// The reply of a Modbus RTU slave to a read of holding registers (function
// 3), each register holding 1000 * station + its address, as qx768-sim does.
QByteArray holdingRegistersReply(const QByteArray &request);

// A peer speaking Modbus RTU over TCP on 127.0.0.1, scripted by the test:
// every request is answered by the script, which also may close the
// connection or flood it. It accepts a new connection after one closes.
class ScriptedPeer {
public:
    struct Answer {
        QByteArray bytes;   // sent back (nothing: no reply)
        bool close = false; // then close the connection
        bool flood = false; // from now on send garbage without pause
    };
    // The request as received, its number from 0, and the connection's number from 0.
    using Script = std::function<Answer(const QByteArray &request, int index, int connection)>;
    explicit ScriptedPeer(Script script);
    ~ScriptedPeer();
    QString endpoint; // HOST:PORT
    int requests() const { return requestCount; }

private:
    void serve();
    Script script;
    std::atomic<bool> stop{false};
    std::atomic<int> requestCount{0};
    std::unique_ptr<QThread> thread;
    std::mutex mutex;
    std::condition_variable listeningChanged;
    bool listening = false;
    quint16 port = 0;
};

#endif
