// The one-station form: ten fixed arrays; the station plays no part.
#include "image/image_form.h"

namespace qx768 {

namespace {

// The unnamed parameter is the station, ignored because this form holds a single set of areas. A
// code of neither kind leaves values untouched.
void read(const ImageStore &image, int, int areaType, int address, int count, QByteArray &values)
{
    if (isBitArea(areaType))
        imageToBits(values, bitArea(image.fixed, areaType), address, count);
    else if (isWordArea(areaType))
        imageToWords(values, wordArea(image.fixed, areaType), address, count);
}

void write(const ImageStore &image, int, int areaType, int start, const QByteArray &data, int length)
{
    if (isBitArea(areaType))
        bitsToImage(start, bitArea(image.fixed, areaType), data, length);
    else if (isWordArea(areaType))
        wordsToImage(start, wordArea(image.fixed, areaType), data, length);
}

// Area and start come from the request, offset and length from the frame; the length counts reply
// bytes, for words too.
void storeReply(const ImageStore &image, const PendingFrame &f, const QByteArray &reply)
{
    const QueuedRequest &r = f.request;
    if (isBitArea(r.areaType))
        replyBitsToImage(bitArea(image.fixed, r.areaType), r.startAddress, reply, f.dataOffset, f.dataLength);
    else if (isWordArea(r.areaType))
        replyWordsToImage(wordArea(image.fixed, r.areaType), r.startAddress, reply, f.dataOffset, f.dataLength);
}

} // namespace

// The extern declaration in image_form.h gives this const external linkage; without it imageForm
// could not refer to it from other files.
const ImageForm kFixedImageForm = {read, write, storeReply};

} // namespace qx768
