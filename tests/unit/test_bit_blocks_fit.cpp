// Every bit block the driver makes fits one read: cut on the byte-aligned
// range, at any bit offset, length and block length, in both rebuild forms
// and in the once-read queue, and every bit asked for is read by some block.
#include "support/driver_fixture.h"
#include "codec/record_frame.h"
#include "codec/rtu_read_frame.h"
#include "driver/list_calls.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

enum class Form { OneStation, SeveralStations, OnceRead };

constexpr int kMostBitBytes = 250; // one Modbus bit read: 2000 bits
constexpr int kFirstBit = 64;      // in area 2, whose 8192 bits hold every case

class BitBlocksFit : public DriverTest {
protected:
    const QList<QueuedRequest> &blocksOf(Form form, int bit, int count)
    {
        const QString address = QString::number(bit + 1);
        ReadVarInfo v = var(2, "1", count);
        v.addressText = address;
        info.multiStation = form == Form::SeveralStations ? 1 : 0;
        if (form == Form::OnceRead) {
            driver = std::make_unique<Ostrel_QX768>();
            qx768::setComInfo(*driver, &info);
            VarRequest r = request(2, 0, count);
            r.addressText = address;
            qx768::addListOnceReadVar(*driver, &r, 0);
            return driver->onceReadVarList;
        }
        const QList<ReadVarInfo> vars{v};
        qx768::reCreatReadVarList(*driver, &vars);
        return driver->readVarList;
    }

    // Empty when the blocks fit and cover [bit, bit + count); else what is wrong.
    static std::string fault(const QList<QueuedRequest> &blocks, int bit, int count, int most)
    {
        std::vector<std::pair<long long, long long>> spans;
        for (const QueuedRequest &b : blocks) {
            if (b.startAddress % 8 != 0)
                return "block at bit " + std::to_string(b.startAddress);
            if (b.length < 1 || b.length > most)
                return "block of " + std::to_string(b.length) + " bytes";
            if (!qx768::buildRtuReadFrame(b) || !qx768::buildRecordFrame(b, false))
                return "no frame for a block of " + std::to_string(b.length) + " bytes";
            spans.emplace_back(b.startAddress, b.startAddress + 8LL * b.length);
        }
        std::sort(spans.begin(), spans.end());
        long long covered = bit;
        for (const auto &s : spans)
            if (s.first <= covered)
                covered = std::max(covered, s.second);
        if (covered < static_cast<long long>(bit) + count)
            return "bits from " + std::to_string(covered) + " unread";
        return {};
    }
};

} // namespace

TEST_F(BitBlocksFit, EveryOffsetLengthAndBlockLength)
{
    for (const int L : {1, 8, 100, 249, 250, 251, 1000}) {
        info.maxBlockLength = L;
        const int most = std::min(L, kMostBitBytes);
        const int limit = 8 * most;
        std::vector<int> lengths{1, 7, 8, 9, limit - 9, limit - 8, limit - 1, limit, limit + 1, 2 * limit + 3,
                                 1999, 2000, 2001};
        for (const Form form : {Form::OneStation, Form::SeveralStations, Form::OnceRead})
            for (int offset = 0; offset < 8; ++offset)
                for (const int count : lengths) {
                    if (count < 1)
                        continue;
                    const int bit = kFirstBit + offset;
                    const std::string wrong = fault(blocksOf(form, bit, count), bit, count, most);
                    ASSERT_EQ(wrong, "") << "maxBlockLength " << L << ", form " << static_cast<int>(form)
                                         << ", bit " << bit << ", count " << count;
                }
    }
}

// A block no frame carries never stays in the cyclic list, whatever the
// framing: here one of 251 bytes, which a bit variable starting off a byte
// boundary used to make.
TEST_F(BitBlocksFit, TheOffByteVariableOfTwoThousandBitsIsReadInTwoBlocks)
{
    info.maxBlockLength = 250;
    const QList<ReadVarInfo> vars{var(1, "4", 2000)};
    EXPECT_EQ(qx768::reCreatReadVarList(*driver, &vars), 2);
    EXPECT_EQ(driver->readVarList.at(0).startAddress, 0);
    EXPECT_EQ(driver->readVarList.at(0).length, 250);
    EXPECT_EQ(driver->readVarList.at(1).startAddress, 2000);
    EXPECT_EQ(driver->readVarList.at(1).length, 1);
}
