// Fuzz target: the driver's exports driven as a host drives them, against an
// in-memory PLC on a faulty line, with an oracle.
//
// Between ComCommunication and DataCom the input rebuilds the cyclic list,
// queues writes and once-reads (merging and pass-through), reads the image
// and changes settings (maxBlockLength, retryLimit, stationNo, writeMode,
// multiStation, altFraming, localTag). Each exchange may lose the request or
// the reply, corrupt or cut the reply, add bytes to it, or answer for another
// station or with an exception. The oracle holds:
//
// - a reply the PLC did not send as it is never taken as good, and a good
//   local read stores into the image exactly what the PLC sent for that
//   station and address;
// - every write the driver accepted reaches the PLC, and each element ends
//   with the value written last, unless a give-up after that write may have
//   purged it (every queued write with one station, the failed station's
//   with several); then the element holds one of the values written to it.
//   A write counts as accepted when SetRegisterData queued it to the PLC or
//   AddListWriteVar took it, while the write queue was below its bound
//   (at the bound a merging call may drop it);
// - after the line turns clean, the queues drain, and one full read of every
//   area shows in the image what the PLC holds.
//
// The driver is the library's one object: each input starts where the last
// one left it, with empty queues, and the PLC starts empty.
#include "support/frames.h"
#include "support/memory_plc.h"
#include "ostrel_qx768/records.h"

#include <QString>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>
#include <vector>

namespace {

// The part of each area the input works on, and the stations on the line
// (station 4 never answers).
constexpr int kWindowBits = 48;
constexpr int kWindowWords = 24;
constexpr int kStations = 4;
constexpr int kWriteQueueBound = 255;
// Writes of more words than a record frame's length byte can describe may
// have no frame in that framing; their elements are not held to a value.
constexpr int kMostRecordWords = 116;
constexpr int kAreaElements[10] = {2048, 2048, 8192, 4096, 2048, 512, 512, 8192, 2048, 2048};

bool isBitArea(int area) { return area >= 0 && area <= 4; }
bool isWordArea(int area) { return area >= 5 && area <= 9; }
bool isWritable(int area) { return area == 1 || area == 2 || area == 4 || area == 6 || area == 7 || area == 9; }

// The exchange in progress, for the report of a failure.
struct LastExchange {
    QByteArray frame, sent, reply;
    int fault = 0, received = 0;
} g_last;

[[noreturn]] void fail(const char *what, int a = 0, int b = 0, int c = 0)
{
    std::fprintf(stderr, "oracle: %s (%d, %d, %d)\nlast exchange: fault %d, frame %s, PLC's reply %s, given %s (%d)\n",
                 what, a, b, c, g_last.fault, g_last.frame.toHex(' ').constData(), g_last.sent.toHex(' ').constData(),
                 g_last.reply.toHex(' ').constData(), g_last.received);
    std::abort();
}

class Input {
public:
    Input(const std::uint8_t *d, std::size_t n) : data(d), size(n) {}
    bool empty() const { return at >= size; }
    int byte() { return at < size ? data[at++] : 0; }
    int below(int n) { return byte() % n; }
    template <std::size_t N> int pick(const int (&values)[N]) { return values[below(static_cast<int>(N))]; }

private:
    const std::uint8_t *data;
    std::size_t size;
    std::size_t at = 0;
};

PlcElement elementOf(int station, int area, int index)
{
    Table table;
    int offset;
    MemoryPlc::mapArea(area, table, offset);
    return PlcElement{station, table, (offset + index) & 0xFFFF};
}

class WriteOracle {
public:
    void accept(const PlcElement &e, int value, bool certain)
    {
        writes[e].push_back(Write{++sequence, value, certain});
    }
    void purge(bool every, int station) { purges.push_back(Purge{++sequence, every, station}); }

    void check(const MemoryPlc &plc) const
    {
        for (const auto &entry : writes) {
            const PlcElement &e = entry.first;
            const Write &last = entry.second.back();
            const int held = plc.value(e);
            bool purgedAfter = !last.certain;
            for (const Purge &p : purges)
                purgedAfter = purgedAfter || (p.sequence > last.sequence && (p.every || p.station == e.station));
            if (!purgedAfter) {
                if (held != last.value)
                    fail("the element does not hold the value written last", e.station, e.address, held);
                continue;
            }
            bool written = held == 0;
            for (const Write &w : entry.second)
                written = written || w.value == held;
            if (!written)
                fail("the element holds a value never written to it", e.station, e.address, held);
        }
    }

private:
    struct Write {
        long sequence;
        int value;
        bool certain;
    };
    struct Purge {
        long sequence;
        bool every;
        int station;
    };
    std::unordered_map<PlcElement, std::vector<Write>, PlcElementHash> writes;
    std::vector<Purge> purges;
    long sequence = 0;
};

enum class Fault { None, RequestLost, ReplyLost, Corrupt, Truncate, Garbage, OtherStation, Exception, LongerArray };

class Host {
public:
    explicit Host(Input &input) : in(input)
    {
        info = ComInfo{};
        info.maxBlockLength = 8;
        info.stationNo = 1;
        info.retryLimit = 2;
        info.localTag = 1;
        info.writeMode = 2;
        SetComInfo(&info);
        RegistCallBackFuncIntf(nullptr, nullptr);
    }

    void run()
    {
        for (int step = 0; step < 256 && !in.empty(); ++step) {
            switch (in.below(12)) {
            case 0: rebuild(); break;
            case 1: setRegister(); break;
            case 2: addWrite(); break;
            case 3: addOnceRead(); break;
            case 4: getRegister(); break;
            case 5: changeSetting(); break;
            default: exchange(pickFault()); break;
            }
        }
        settle();
    }

private:
    QString text(int zeroBased) { return QString::number(zeroBased + 1); }
    int station() { return 1 + in.below(kStations); }
    int window(int area) { return isBitArea(area) ? kWindowBits : kWindowWords; }

    void rebuild()
    {
        QList<ReadVarInfo> vars;
        const int n = in.below(6);
        for (int i = 0; i < n; ++i) {
            ReadVarInfo v{};
            v.areaType = static_cast<unsigned char>(in.below(11));
            v.station = static_cast<unsigned char>(station());
            const int w = window(v.areaType);
            const int start = in.below(w);
            v.addressText = text(start);
            v.count = 1 + in.below(w - start);
            vars.append(v);
        }
        ReCreatReadVarList(&vars);
    }

    void setRegister()
    {
        const int area = in.below(11);
        const int w = window(area);
        const int start = in.below(w);
        const int count = in.below(8) == 0 ? 1 + in.below(200) : 1 + in.below(w - start);
        QByteArray values;
        const int bytes = in.below(4) == 0 ? in.below(2 * count + 1) : (isBitArea(area) ? count : 2 * count);
        for (int i = 0; i < bytes; ++i)
            values.append(static_cast<char>(isBitArea(area) && in.below(4) != 0 ? in.below(2) : in.byte()));
        const int st = station();
        const QString address = text(start);
        const int result = SetRegisterData(nullptr, area, &address, st, &values, count, in.below(14), in.below(4));
        if (info.writeMode != 2) {
            checkImageWrite(area, start, st, values, count);
            return;
        }
        if (!isWritable(area) || result <= 0)
            return;
        const int target = info.multiStation != 0 ? st : info.stationNo;
        if (target < 0 || target > 255)
            return; // no frame exists for it
        const int block = info.maxBlockLength < 1 ? 1 : info.maxBlockLength;
        const bool certain = result < kWriteQueueBound && (isBitArea(area) || block <= kMostRecordWords ||
                                                           count <= kMostRecordWords);
        const auto byteAt = [&](int i) { return i < values.size() ? static_cast<std::uint8_t>(values.at(i)) : 0; };
        for (int i = 0; i < count && start + i < kAreaElements[area]; ++i) {
            const int value = isBitArea(area) ? (byteAt(i) == 1 ? 1 : 0) : (byteAt(2 * i) | byteAt(2 * i + 1) << 8);
            oracle.accept(elementOf(target, area, start + i), value, certain);
        }
    }

    // An image-only write shows at once: every element for which it brought
    // a value (a whole word, or a byte per bit of which exactly 1 sets).
    void checkImageWrite(int area, int start, int st, const QByteArray &values, int count)
    {
        if (!isBitArea(area) && !isWordArea(area))
            return;
        const int n = qMin(count, isBitArea(area) ? values.size() : values.size() / 2);
        const QString address = text(start);
        QByteArray shown;
        GetRegisterData(0, area, &address, st, &shown, n);
        for (int i = 0; i < n && start + i < kAreaElements[area]; ++i) {
            const auto at = [](const QByteArray &a, int j) { return static_cast<std::uint8_t>(a.at(j)); };
            const int wanted = isBitArea(area) ? (at(values, i) == 1 ? 1 : 0) : (at(values, 2 * i) | at(values, 2 * i + 1) << 8);
            const int value = isBitArea(area) ? at(shown, i) : (at(shown, 2 * i) | at(shown, 2 * i + 1) << 8);
            if (value != wanted)
                fail("an image-only write does not show in the image", area, start + i, value);
        }
    }

    void addWrite()
    {
        static const int writable[] = {1, 2, 4, 6, 7, 9};
        VarRequest r{};
        r.operation = 1;
        r.tag = in.below(4) == 0 ? 2 : 1;
        r.sourceKind = in.below(14);
        r.areaType = in.pick(writable);
        r.station = station();
        const int w = window(r.areaType);
        r.startAddress = in.below(w);
        r.length = isBitArea(r.areaType) ? 1 : 1 + in.below(qMin(16, w - r.startAddress));
        const int bytes = isBitArea(r.areaType) ? 1 : 2 * r.length;
        for (int i = 0; i < bytes; ++i)
            r.data.append(static_cast<char>(isBitArea(r.areaType) ? in.below(2) : in.byte()));
        const int mode = in.below(2);
        const int result = AddListWriteVar(&r, mode);
        const bool certain = mode == 1 || result < kWriteQueueBound;
        for (int i = 0; i < r.length; ++i) {
            const auto b = [&](int j) { return static_cast<std::uint8_t>(r.data.at(j)); };
            const int value = isBitArea(r.areaType) ? b(0) : (b(2 * i) | b(2 * i + 1) << 8);
            oracle.accept(elementOf(r.station, r.areaType, r.startAddress + i), value, certain);
        }
    }

    void addOnceRead()
    {
        VarRequest r{};
        r.tag = in.below(4) == 0 ? 2 : 1;
        r.sourceKind = in.below(14);
        r.sourceId = in.below(4);
        r.areaType = in.below(11);
        r.station = station();
        const int w = window(r.areaType);
        if (in.below(2) == 0) {
            const int start = in.below(w);
            r.addressText = text(start);
            r.length = 1 + in.below(w - start);
            AddListOnceReadVar(&r, 0);
            return;
        }
        // Pass-through, in the units of a queued read: bit blocks start on a
        // multiple of 8 and count bytes.
        if (isBitArea(r.areaType)) {
            r.startAddress = 8 * in.below(w / 8);
            r.length = 1 + in.below((w - r.startAddress) / 8);
        } else {
            r.startAddress = in.below(w);
            r.length = 1 + in.below(w - r.startAddress);
        }
        if (in.below(2) == 0)
            AddListOnceReadVar(&r, 1);
        else
            AddListReadVar(&r);
    }

    void getRegister()
    {
        const int area = in.below(11);
        const QString address = text(in.below(window(area)));
        QByteArray values;
        GetRegisterData(0, area, &address, station(), &values, in.below(kWindowBits));
    }

    void changeSetting()
    {
        static const int blocks[] = {INT_MIN, -1, 0, 1, 2, 3, 7, 8, 16, 100, 116, 117, 123, 124, 125, 126, 200, INT_MAX};
        static const int retries[] = {-1, 0, 1, 2, 3, INT_MAX};
        static const int stations[] = {1, 2, 3, 4, 256};
        switch (in.below(7)) {
        case 0: info.maxBlockLength = in.pick(blocks); break;
        case 1: info.retryLimit = in.pick(retries); break;
        case 2: info.stationNo = in.pick(stations); break;
        case 3: info.writeMode = in.below(3) == 0 ? 0 : 2; break;
        case 4: info.multiStation = in.below(2); break;
        case 5: info.altFraming = in.below(2); break;
        default: info.localTag = 1 + in.below(2); break;
        }
    }

    Fault pickFault()
    {
        const int f = in.below(24);
        return f < 12 ? Fault::None : static_cast<Fault>(f - 11 < 9 ? f - 11 : 0);
    }

    // One pass of the loop; false when there was nothing to send.
    bool exchange(Fault fault)
    {
        PendingFrame *f = ComCommunication();
        if (f == nullptr)
            return false;
        if (!inFlight)
            sentInRecordFraming = info.altFraming != 0;
        inFlight = true;
        const QueuedRequest request = f->request;
        const int replyLength = f->replyLength;
        const int dataLength = f->dataLength;
        const QByteArray frame = f->bytes.left(f->sendLength);
        // A reply with a right checksum and wrong content is made only where
        // the Modbus rules judge it: for an RTU frame, whatever the framing
        // in force when the reply comes.
        const bool modbusRules = !sentInRecordFraming;
        if ((fault == Fault::OtherStation || fault == Fault::Exception) && !modbusRules)
            fault = Fault::None;

        QByteArray reply = fault == Fault::RequestLost ? QByteArray() : plc.answer(frame, sentInRecordFraming);
        const QByteArray sent = reply;
        int received = reply.size();
        switch (fault) {
        case Fault::None:
        case Fault::RequestLost: break;
        case Fault::ReplyLost: reply.clear(); received = 0; break;
        case Fault::Corrupt:
            if (!reply.isEmpty()) {
                const int i = in.below(reply.size());
                reply[i] = static_cast<char>(reply.at(i) ^ (1 + in.below(255)));
            }
            break;
        case Fault::Truncate: received = reply.isEmpty() ? 0 : in.below(reply.size()); reply.truncate(received); break;
        case Fault::Garbage:
            for (int n = 1 + in.below(4); n > 0; --n)
                reply.append(static_cast<char>(in.byte()));
            received = reply.size();
            break;
        case Fault::OtherStation:
            if (reply.size() > 2) {
                reply[0] = static_cast<char>(static_cast<std::uint8_t>(reply.at(0)) % kStations + 1);
                reply = withCrc(reply.left(reply.size() - 2));
            }
            break;
        case Fault::Exception:
            if (frame.size() > 2) {
                reply = QByteArray(frame.left(1)).append(static_cast<char>(frame.at(1) | 0x80)).append('\x02');
                reply = withCrc(reply);
                received = reply.size();
            }
            break;
        case Fault::LongerArray: reply.append(QByteArray(in.below(64), '\x55')); break;
        }
        const bool replyChanged = reply.left(received) != sent && replyLength != 0;
        g_last = LastExchange{frame, sent, reply, static_cast<int>(fault), received};

        const ComResult *r = DataCom(&reply, received);
        const int code = r->resultCode;
        if (code != ResultRetry)
            inFlight = false;
        const bool good = code == ResultLocalGood || code == ResultForeignGood;
        if (good && replyChanged)
            fail("a reply the PLC did not send was taken as good", request.station, request.areaType, code);
        if (!good && code != ResultRetry)
            oracle.purge(info.multiStation == 0, r->station);
        if (code == ResultLocalGood && request.operation == 0 && replyLength != 0)
            checkStored(request, sent, dataLength);
        return true;
    }

    // The image holds what the PLC sent for the request's station and
    // elements.
    void checkStored(const QueuedRequest &request, const QByteArray &reply, int dataLength)
    {
        const int area = request.areaType;
        if (!isBitArea(area) && !isWordArea(area))
            return;
        const int count = isBitArea(area) ? 8 * dataLength : dataLength / 2;
        const QString address = text(request.startAddress);
        QByteArray shown;
        if (GetRegisterData(0, area, &address, request.station, &shown, count) != 1)
            fail("GetRegisterData refused a stored block", area, request.startAddress);
        for (int i = 0; i < count && request.startAddress + i < kAreaElements[area]; ++i) {
            const auto at = [&](const QByteArray &a, int j) { return static_cast<std::uint8_t>(a.at(j)); };
            const int sent = isBitArea(area) ? (at(reply, 3 + i / 8) >> (i % 8)) & 1
                                             : (at(reply, 3 + 2 * i) << 8 | at(reply, 4 + 2 * i));
            const int value = isBitArea(area) ? at(shown, i) : (at(shown, 2 * i) | at(shown, 2 * i + 1) << 8);
            if (value != sent)
                fail("the image does not hold what the PLC sent", area, request.startAddress + i, value);
        }
    }

    void drain()
    {
        const QList<ReadVarInfo> none;
        ReCreatReadVarList(&none);
        int idle = 0;
        for (int pass = 0; idle < 2; ++pass) {
            if (pass > 100000)
                fail("the queues do not drain on a clean line");
            idle = exchange(Fault::None) ? 0 : idle + 1;
        }
    }

    // The line turns clean: the queues drain, the writes are held to the
    // oracle, and one full read of every area must show what the PLC holds.
    void settle()
    {
        // A request to the station that never answers must give up.
        info.retryLimit = 2;
        drain();
        oracle.check(plc);

        if (info.stationNo < 1 || info.stationNo > 3)
            info.stationNo = 1;
        info.maxBlockLength = 16;
        QList<ReadVarInfo> vars;
        for (int s = 1; s <= 3; ++s) {
            if (info.multiStation == 0 && s != info.stationNo)
                continue;
            for (int area = 0; area < 10; ++area) {
                ReadVarInfo v{};
                v.areaType = static_cast<unsigned char>(area);
                v.station = static_cast<unsigned char>(s);
                v.addressText = text(0);
                v.count = window(area);
                vars.append(v);
            }
        }
        const int blocks = ReCreatReadVarList(&vars);
        for (int pass = 0; pass < 2 * blocks + 2; ++pass)
            if (!exchange(Fault::None))
                fail("nothing to send during the read-back");
        if (info.scanDone != 1)
            fail("no clean scan on a clean line");
        for (const ReadVarInfo &v : vars) {
            const QString address = text(0);
            QByteArray shown;
            GetRegisterData(0, v.areaType, &address, v.station, &shown, v.count);
            for (int i = 0; i < v.count; ++i) {
                const int value = isBitArea(v.areaType)
                                      ? static_cast<std::uint8_t>(shown.at(i))
                                      : (static_cast<std::uint8_t>(shown.at(2 * i)) |
                                         static_cast<std::uint8_t>(shown.at(2 * i + 1)) << 8);
                const int held = plc.value(elementOf(v.station, v.areaType, i));
                if (value != held)
                    fail("after a clean scan the image differs from the PLC", v.station, v.areaType * 100000 + i,
                         value);
            }
        }
        drain();
    }

    Input &in;
    MemoryPlc plc{MemoryPlc::Rules::Strict, 3};
    WriteOracle oracle;
    bool inFlight = false;
    bool sentInRecordFraming = false;
    static ComInfo info;
};

ComInfo Host::info;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    Host host(in);
    host.run();
    return 0;
}
