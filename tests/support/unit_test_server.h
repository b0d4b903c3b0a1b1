// libmodbus's own unit-test server (scripts/bootstrap-unit-test-server
// builds it from Debian's source), as an independent Modbus TCP peer for the
// process tests. Its tables, from its unit-test.h:
//   coils            0x130, 37 (0x25)   all 0 until written
//   discrete inputs  0x1C4, 22 (0x16)   AC DB 35, least significant first
//   holding regs     0x160, 32 (0x20)   all 0 until written
//   input regs       0x108, 1           000A
// Any other address: exception 2. Every unit id is answered (TCP). Some
// addresses are traps of its own: a read of 0x170 gets exception 6 (busy),
// 0x171 a reply with a wrong transaction id, 0x172 a reply after 0.5 s,
// 0x173 one byte every 5 ms; a read of 2 registers at 0x160 a reply of one;
// FC 5 at 0x132 and FC 6 at 0x170 a reply of a wrong length. FC 17 answers
// id 0xB4, run indicator 0xFF and "LMB" + libmodbus's version.
//
// It listens on 127.0.0.1:1502 only (it takes no port), accepts ONE
// connection and ends when that connection closes: one server per test.
// The fixed port is held machine-wide for the server's lifetime (a lock
// file, so that test runs of other build trees wait rather than talk to
// another test's server); register the tests with RESOURCE_LOCK too
// (qx768_add_unit_test_server_tests in tests/CMakeLists.txt does).
#ifndef QX768_TESTS_SUPPORT_UNIT_TEST_SERVER_H
#define QX768_TESTS_SUPPORT_UNIT_TEST_SERVER_H

#include <QByteArray>
#include <QProcess>
#include <QString>

class UnitTestServer {
public:
    static constexpr quint16 port = 1502;

    // The program, from QX768_UNIT_TEST_SERVER in the environment, else the
    // one CMake found; empty when there is none.
    static QString program();
    // Why a test cannot run, for GTEST_SKIP(): empty when it can.
    static QString missingReason();

    // Waits (at most `waitMs`) for the port, then starts the server and
    // waits until it listens. started() says whether it did; error() why not.
    explicit UnitTestServer(int waitMs = 120000);
    ~UnitTestServer();
    UnitTestServer(const UnitTestServer &) = delete;
    UnitTestServer &operator=(const UnitTestServer &) = delete;

    bool started() const { return listening; }
    QString error() const { return failure; }
    QString endpoint() const { return QStringLiteral("127.0.0.1:1502"); }

    // Ends the server (it ends by itself once its client has gone) and
    // returns everything it printed: with its debug output, each request
    // it received as "<00><01>..." and each reply it sent as "[00][01]...".
    QByteArray stop();

private:
    QProcess process;
    int lockFd = -1;
    bool listening = false;
    QString failure;
    QByteArray printed;
};

#endif
