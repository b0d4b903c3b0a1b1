// Fuzz target: what qx768-poll --listen makes of a line's bytes. The input
// is a run of reads, each of noise or of frames with a right CRC, read
// after a gap; the splitter must hand back every byte, once and in order
// (a listener loses nothing and invents nothing), each good frame of at
// most 256 bytes with its CRC right; the pairing and the decoding of the
// frames must hold whatever comes, and decode only whole values.
#include "cli/variables.h"
#include "line/frame_splitter.h"
#include "protocol/crc16.h"
#include "session/listened_exchanges.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace host;

namespace {

[[noreturn]] void fail(const char *what, const QByteArray &bytes)
{
    std::fprintf(stderr, "listened line: %s: %s\n", what, bytes.toHex(' ').constData());
    std::abort();
}

// 19200 baud, 11 bits a character.
constexpr qint64 kCharNs = 572916;
constexpr qint64 kSilenceNs = 2005000;

const QList<Variable> &variables()
{
    static const QList<Variable> list = [] {
        QList<Variable> out;
        for (const char *text : {"hr:1:4", "hr:3:2:f32-cdab", "coil:1:12", "di:5:3", "ir:1:2:i64", "6:1:2:hex"}) {
            Variable v;
            QString error;
            if (!parseVariableOption(QString::fromLatin1(text), false, v, error))
                std::abort();
            out << v;
        }
        return out;
    }();
    return list;
}

void check(const QList<ListenedExchange> &exchanges)
{
    for (const ListenedExchange &e : exchanges) {
        for (const ListenedValue &v : exchangeValues(e, variables(), -1, false)) {
            const int bytesPerValue = v.value.format.kind == Kind::Bit ? 1 : 2 * v.value.format.wordsPerValue();
            if (v.bytes.size() != v.value.count * bytesPerValue)
                fail("a value decoded from part of its bytes", e.reply);
        }
        (void)exchangeText(e);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FrameSplitter splitter(kCharNs, kSilenceNs);
    ExchangePairer pairer(200000000);
    QByteArray sent, cut;
    qint64 now = 0;
    const auto take = [&](const QList<LineFrame> &frames) {
        for (const LineFrame &f : frames) {
            if (f.bytes.isEmpty())
                fail("an empty frame", cut);
            if (f.good() && (f.bytes.size() < 4 || f.bytes.size() > 256 ||
                             !qx768::crcFollows(reinterpret_cast<const std::uint8_t *>(f.bytes.constData()),
                                                static_cast<std::uint16_t>(f.bytes.size() - 2))))
                fail("a good frame without its CRC", f.bytes);
            cut += f.bytes;
            check(pairer.frame(f));
        }
    };
    std::size_t at = 0;
    while (at + 2 <= size) {
        const int control = data[at++];
        const int length = data[at++] % 64;
        QByteArray read;
        for (int k = 0; k < length && at < size; ++k)
            read += static_cast<char>(data[at++]);
        // Half the reads are frames: the bytes with their CRC.
        if (control & 1)
            qx768::appendCrc(read);
        // The gap before the read, in characters; then the read's own time.
        now += kCharNs * ((control >> 1) % 8) + kCharNs * read.size();
        if (control & 0x10) {
            take(splitter.idle(now));
            check(pairer.idle(now));
        }
        sent += read;
        take(splitter.feed(read, now));
    }
    take(splitter.finish());
    check(pairer.finish());
    if (cut != sent)
        fail("the frames are not the bytes read", sent);
    return 0;
}
