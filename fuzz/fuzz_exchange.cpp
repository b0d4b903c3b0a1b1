// Fuzz target: a fresh driver object driven by arbitrary settings, variables,
// requests and replies. Every operation must keep to its arrays and end.
#include "driver/dispatcher.h"
#include "driver/ostrel_qx768.h"
#include "driver/scheduler.h"
#include "driver/setup_calls.h"
#include "driver/list_calls.h"
#include "driver/register_data.h"
#include "support/frames.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace {

// Decodes the fuzz bytes front to back. Past the end every read yields 0, so an operation begun on
// the last bytes still completes.
class Input {
public:
    Input(const std::uint8_t *d, std::size_t n) : data(d), size(n) {}
    bool empty() const { return at >= size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    int integer()
    {
        // Mostly small values, sometimes the extremes.
        const std::uint8_t kind = byte();
        // Kinds 0 to 2 modulo 8 give 0 to -255, the top 256 ints and the bottom 256. Otherwise bit
        // 0x10 decides the width: kind 3 reads one byte (0 to 255), kind 0x13 reads two (up to
        // 65535).
        switch (kind % 8) {
        case 0: return -static_cast<int>(byte());
        case 1: return 2147483647 - byte();
        case 2: return -2147483647 - 1 + byte();
        default: return byte() | (kind & 0x10 ? byte() << 8 : 0);
        }
    }
    QString text()
    {
        static const char *const texts[] = {"1", "0", "-1", "", "abc", "2147483647", "2147483648", " 12 ", "513",
                                            "8192", "2049"};
        const std::uint8_t pick = byte();
        // Picks 0 to 10 index the eleven texts, which include an empty one, a non-number and one
        // just above the int range; larger picks give a decimal number.
        if (pick < 11)
            return QString::fromLatin1(texts[pick]);
        return QString::number(integer());
    }
    QByteArray bytes(int max)
    {
        const int n = byte() % (max + 1);
        QByteArray b;
        for (int i = 0; i < n; ++i)
            b.append(static_cast<char>(byte()));
        return b;
    }

private:
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;
};

// The length is drawn apart from the data, so a request may claim far more elements than its at
// most 40 bytes hold, or a negative count.
QueuedRequest request(Input &in)
{
    QueuedRequest r{};
    r.sourceKind = in.integer();
    r.sourceId = in.integer();
    r.operation = in.byte() % 3;
    r.tag = in.byte() % 3;
    r.addressText = in.text();
    r.areaType = in.byte() % 3 == 0 ? in.integer() : in.byte() % 12;
    r.startAddress = in.integer();
    r.station = in.byte() % 4;
    r.length = in.integer();
    r.data = in.bytes(40);
    return r;
}

// A reply of the expected length whose CRC is right, so the data are stored.
QByteArray goodReply(Input &in, int length)
{
    // Below 2 there is no room for a CRC, and 600 bounds the work per reply; both cases fall back
    // to arbitrary bytes. A length of 8 gives six input bytes plus the CRC.
    if (length < 2 || length > 600)
        return in.bytes(16);
    QByteArray b;
    for (int i = 0; i < length - 2; ++i)
        b.append(static_cast<char>(in.byte()));
    return withCrc(b);
}

void OSTREL_CDECL onceDone(int, int, int, int) {}
void OSTREL_CDECL commFailed(QList<QueuedRequest> *failed, int, int)
{
    // Changes the list it is handed, as a host may, so the driver must cope with a longer list
    // after the callback.
    failed->append(QueuedRequest{});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    auto driver = std::make_unique<Ostrel_QX768>();
    ComInfo info{};
    // One draw in four may be zero, negative or huge; the others stay within 1 to 130.
    info.maxBlockLength = in.byte() % 4 == 0 ? in.integer() : 1 + in.byte() % 130;
    info.stationNo = in.byte() % 4;
    info.retryLimit = in.byte() % 4;
    info.multiStation = in.byte() % 2;
    info.altFraming = in.byte() % 2;
    info.localTag = 1;
    info.writeMode = in.byte() % 2 ? 2 : 0;
    qx768::setComInfo(*driver, &info);
    if (in.byte() % 2)
        qx768::registCallBackFuncIntf(*driver, onceDone, commFailed);

    // The step limit bounds the running time of a long input.
    for (int steps = 0; steps < 200 && !in.empty(); ++steps) {
        switch (in.byte() % 9) {
        case 0: {
            QList<ReadVarInfo> vars;
            const int n = in.byte() % 8;
            for (int i = 0; i < n; ++i) {
                ReadVarInfo v{};
                v.areaType = in.byte() % 3 == 0 ? in.byte() : in.byte() % 10;
                v.station = in.byte() % 4;
                v.addressText = in.text();
                // Usually 0 to 299, otherwise any integer, so a block can run past the end of its
                // area.
                v.count = in.byte() % 4 == 0 ? in.integer() : in.byte() % 300;
                vars.append(v);
            }
            qx768::reCreatReadVarList(*driver, &vars);
            break;
        }
        case 1: {
            const QueuedRequest r = request(in);
            qx768::addListWriteVar(*driver, &r, in.byte() % 2);
            break;
        }
        case 2: {
            QueuedRequest r = request(in);
            qx768::addListOnceReadVar(*driver, &r, in.byte() % 2);
            break;
        }
        case 3: {
            const QString address = in.text();
            const QByteArray values = in.bytes(64);
            // Gives -1 to 10, which includes numbers just outside the areas 0 to 9.
            const int area = in.byte() % 12 - 1;
            qx768::setRegisterData(*driver, nullptr, area, &address, in.byte() % 4, &values, in.integer(), 0, 0);
            break;
        }
        case 4: {
            const QString address = in.text();
            QByteArray values = in.bytes(8);
            const int area = in.byte() % 12 - 1;
            const int count = in.byte() % 4 == 0 ? in.integer() : in.byte();
            qx768::getRegisterData(*driver, area, &address, in.byte() % 4, &values, count);
            break;
        }
        case 5:
        case 6: {
            PendingFrame *f = qx768::comCommunication(*driver);
            // Without a frame the expected length is 0, so goodReply returns arbitrary bytes and
            // dataCom also runs with nothing in flight.
            const int expected = f ? f->replyLength : 0;
            const QByteArray reply = in.byte() % 2 ? goodReply(in, expected) : in.bytes(32);
            // One time in four the count is unrelated to the array: it may be negative or exceed
            // the bytes present.
            const int received = in.byte() % 4 == 0 ? in.integer() : reply.size();
            qx768::dataCom(*driver, &reply, received);
            break;
        }
        case 7:
            // The driver holds a pointer to info, so these changes reach it at once, even between
            // a frame and its reply.
            info.multiStation = in.byte() % 2;
            info.altFraming = in.byte() % 2;
            info.localTag = in.byte() % 3;
            break;
        default: {
            // Unlike the rebuild, which starts from address texts and counts, this hands over an
            // arbitrary numeric start address and length for the cyclic list.
            const QueuedRequest r = request(in);
            qx768::addListReadVar(*driver, r);
            break;
        }
        }
    }
    return 0;
}
