// Running the project's programs from tests: the simulator on a pty (or
// TCP) and the reference host, with a small raw serial helper.
#ifndef QX768_TESTS_TOOL_PROCESS_H
#define QX768_TESTS_TOOL_PROCESS_H

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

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
    // Sends the bytes and returns what arrives until `quietMs` of silence
    // (at most `totalMs` in all).
    QByteArray ask(const QByteArray &request, int quietMs = 150, int totalMs = 2000);

private:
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

#endif
