/*
 * Moves values between a host's byte arrays and the image in either of its forms: the fixed arrays
 * while multiStation is 0, otherwise blocks of eight bits or one word, found by station, area and
 * start. Reads parse the address text, then copy under imageMutex. Writes fill a request from a
 * template and either put it straight into the image or cut it into pieces that are queued one
 * after another. Both write paths can end in writeRequestToImage, which takes the mutex itself, so
 * neither holds it beforehand.
 */
#include "image/host_data_access.h"

#include "codec/area_map.h"
#include "driver/ostrel_qx768.h"
#include "image/register_image.h"
#include "varlist/address_text.h"
#include "varlist/block_length.h"
#include "varlist/piece_cutting.h"
#include "varlist/request_queues.h"

#include <QMutexLocker>

namespace qx768 {

namespace {

// An index outside the array reads as 0, so callers need no length check.
std::uint8_t byteAt(const QByteArray &a, long long i)
{
    return i >= 0 && i < a.size() ? static_cast<std::uint8_t>(a.at(static_cast<int>(i))) : 0;
}

void blocksToBits(Ostrel_QX768 &d, QByteArray &values, int station, int areaType, int address, int count)
{
    for (int i = 0; i < count; ++i) {
        const long long b = static_cast<long long>(address) + i;
        std::uint8_t bit = 0;
        if (elementExists(areaType, b)) {
            // Blocks start at multiples of 8: bit 13 lies in the block at 8, as bit 5 of its one
            // byte.
            const ImageBlock &block =
                d.imageBlockList.at(findOrAddImageBlock(d.imageBlockList, station, areaType, static_cast<int>(b - b % 8)));
            bit = block.data.isEmpty() ? 0 : (byteAt(block.data, 0) >> (b % 8)) & 1u;
        }
        putByte(values, i, bit);
    }
}

void blocksToWords(Ostrel_QX768 &d, QByteArray &values, int station, int areaType, int address, int count)
{
    for (int k = 0; k < count; ++k) {
        const long long w = static_cast<long long>(address) + k;
        std::uint8_t lo = 0;
        std::uint8_t hi = 0;
        if (elementExists(areaType, w)) {
            const ImageBlock &block =
                d.imageBlockList.at(findOrAddImageBlock(d.imageBlockList, station, areaType, static_cast<int>(w)));
            // A block with fewer than two bytes reads as 0, never as half a word.
            if (block.data.size() >= 2) {
                lo = byteAt(block.data, 0);
                hi = byteAt(block.data, 1);
            }
        }
        putByte(values, 2 * k, lo);
        putByte(values, 2 * k + 1, hi);
    }
}

void bitsToBlocks(Ostrel_QX768 &d, const QueuedRequest &r)
{
    // Only the elements that exist are visited: those from address 0 up to
    // the area's end.
    for (long long i = r.startAddress < 0 ? -static_cast<long long>(r.startAddress) : 0; i < r.length; ++i) {
        const long long b = static_cast<long long>(r.startAddress) + i;
        if (b >= areaElementCount(r.areaType))
            break;
        ImageBlock &block =
            d.imageBlockList.at(findOrAddImageBlock(d.imageBlockList, r.station, r.areaType, static_cast<int>(b - b % 8)));
        if (block.data.isEmpty() || i >= r.data.size())
            continue;
        std::uint8_t v = byteAt(block.data, 0);
        const auto mask = static_cast<std::uint8_t>(1u << (b % 8));
        // Only a data byte of exactly 1 sets the bit; any other value clears it, and the seven
        // neighbours keep theirs.
        v = r.data.at(static_cast<int>(i)) == 1 ? (v | mask) : (v & static_cast<std::uint8_t>(~mask));
        block.data = QByteArray(1, static_cast<char>(v));
    }
}

void wordsToBlocks(Ostrel_QX768 &d, const QueuedRequest &r)
{
    // A trailing odd byte is no word: five bytes of data store at most two words, whatever
    // r.length says.
    for (long long i = 0; i < r.length && 2 * i + 1 < r.data.size(); ++i) {
        const long long w = static_cast<long long>(r.startAddress) + i;
        if (!elementExists(r.areaType, w))
            continue;
        ImageBlock &block =
            d.imageBlockList.at(findOrAddImageBlock(d.imageBlockList, r.station, r.areaType, static_cast<int>(w)));
        block.data = r.data.mid(static_cast<int>(2 * i), 2);
    }
}

// Fills what the pieces of one write share; startAddress, length and data are left to the caller.
// hostText may be null and becomes empty, but addressText must point to a string.
QueuedRequest writeTemplate(const ComInfo &s, const QString *hostText, int areaType, const QString *addressText,
                            int station, int sourceKind, int sourceId)
{
    QueuedRequest r{};
    r.sourceKind = sourceKind;
    r.sourceId = sourceId;
    r.operation = kOperationWrite;
    r.framing = s.altFraming;
    r.tag = s.localTag;
    r.resultCode = 0;
    r.hostText = hostText ? *hostText : QString();
    r.addressText = *addressText;
    r.areaType = areaType;
    // The caller's station counts only with multiStation on; otherwise the configured station is
    // addressed.
    r.station = s.multiStation != 0 ? station : s.stationNo;
    r.aux1 = 0;
    r.aux2 = 0;
    return r;
}

// One write request per bit; words in pieces of the block length, each
// clipped at the area's end, since elements past it do not exist.
int queueWrites(Ostrel_QX768 &d, QueuedRequest &r, int address, const QByteArray &values, int count, bool bits)
{
    const long long limit = bits ? 1 : blockLength(*d.settings);
    const PieceCut cut{address, count, limit, 1, areaElementCount(r.areaType), false};
    int result = 0;
    for (long long k = 0, n = pieceCount(cut); k < n; ++k) {
        const Piece piece = pieceAt(cut, k);
        const long long length = qMin(piece.length, areaElementCount(r.areaType) - piece.start);
        // The piece's offset in the host's bytes. In a write from address 100, a word piece
        // starting at 110 begins at byte 20, a bit piece starting there at byte 10.
        const long long first = bits ? piece.start - address : 2 * (piece.start - address);
        const long long bytes = bits ? length : 2 * length;
        QByteArray data(static_cast<int>(bytes), '\0');
        // Bytes the host did not supply are queued as 0.
        for (long long i = 0; i < bytes; ++i)
            data[static_cast<int>(i)] = static_cast<char>(byteAt(values, first + i));
        r.startAddress = static_cast<int>(piece.start);
        r.length = static_cast<int>(length);
        r.data = data;
        // The same r is refilled for each piece, so result ends as the last call's return value,
        // or 0 when there was no piece.
        result = addListWriteVar(d, &r, 0);
        if (d.commError)
            writeRequestToImage(d, r);
    }
    return result;
}

} // namespace

int getRegisterData(Ostrel_QX768 &d, int areaType, const QString *addressText, int station, QByteArray *values,
                    int count)
{
    if (d.settings == nullptr || addressText == nullptr || values == nullptr)
        return 0;
    const int address = toZeroBasedAddress(areaType, *addressText);
    if (address < 0)
        return 0;
    // Cutting count bounds the size of values, not the range read: from address 5 a full-size
    // count still runs five elements past the end, and those read as 0.
    const int n = count < areaElementCount(areaType) ? count : areaElementCount(areaType);
    // Taken once the address is parsed and held for the whole copy, so a write that takes the same
    // mutex cannot land halfway through.
    QMutexLocker lock(&d.imageMutex);
    if (d.settings->multiStation == 0) {
        if (isBitArea(areaType))
            imageToBits(*values, bitArea(d.registerImage, areaType), address, n);
        else if (isWordArea(areaType))
            imageToWords(*values, wordArea(d.registerImage, areaType), address, n);
    } else if (isBitArea(areaType)) {
        blocksToBits(d, *values, station, areaType, address, n);
    } else if (isWordArea(areaType)) {
        blocksToWords(d, *values, station, areaType, address, n);
    }
    return 1;
}

int setRegisterData(Ostrel_QX768 &d, const QString *hostText, int areaType, const QString *addressText, int station,
                    const QByteArray *values, int count, int sourceKind, int sourceId)
{
    if (d.settings == nullptr || addressText == nullptr)
        return 0;
    const int address = toZeroBasedAddress(areaType, *addressText);
    if (address < 0)
        return 0;
    const QByteArray data = values ? *values : QByteArray();
    QueuedRequest r = writeTemplate(*d.settings, hostText, areaType, addressText, station, sourceKind, sourceId);
    // Any mode but 2 stores the whole write as one request and never reaches the switch below, so
    // input areas can be filled here too.
    if (d.settings->writeMode != 2) {
        r.startAddress = address;
        r.length = count;
        r.data = data;
        writeRequestToImage(d, r);
        return 1;
    }
    // Only coil and holding register areas can be queued; for other codes nothing is queued and 0
    // is returned.
    switch (areaType) {
    case AreaCoils0:
    case AreaCoils10000:
    case AreaCoils30000:
        return queueWrites(d, r, address, data, count, true);
    case AreaHoldingRegisters20000:
    case AreaHoldingRegisters0:
    case AreaHoldingRegisters21000:
        return queueWrites(d, r, address, data, count, false);
    default:
        return 0;
    }
}

void writeRequestToImage(Ostrel_QX768 &d, const QueuedRequest &r)
{
    QMutexLocker lock(&d.imageMutex);
    // Without settings the one-station form is used.
    const bool multi = d.settings != nullptr && d.settings->multiStation != 0;
    if (!multi) {
        if (isBitArea(r.areaType))
            bitsToImage(r.startAddress, bitArea(d.registerImage, r.areaType), r.data, r.length);
        else if (isWordArea(r.areaType))
            wordsToImage(r.startAddress, wordArea(d.registerImage, r.areaType), r.data, r.length);
    } else if (isBitArea(r.areaType)) {
        bitsToBlocks(d, r);
    } else if (isWordArea(r.areaType)) {
        wordsToBlocks(d, r);
    }
}

} // namespace qx768
