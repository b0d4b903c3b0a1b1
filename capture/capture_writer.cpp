/*
 * Writes packets to a pcap or pcapng file and starts a new file when the next record would pass
 * the size limit. write() builds a record, lets rotate() move the files on if needed, and hands
 * the bytes to put(), through which everything reaches the file. `interfaces` outlives each file,
 * so that startFile() can repeat the headers in the next. A failed put() closes the file, and from
 * then on write() only counts lost records.
 */
#include "capture_writer.h"

#include "link_types.h"
#include "pcap_file.h"
#include "pcapng_blocks.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace capture {

namespace {

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Where the extension begins: the last dot of the file's own name.
std::size_t extensionAt(const std::string &path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t dot = path.rfind('.');
    // A dot in a directory's name, or one that begins the file's own name, starts no extension:
    // "a.b/plant" and "dir/.pcap" have none, and the path's length is returned.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot == 0 ||
        (slash != std::string::npos && dot == slash + 1))
        return path.size();
    return dot;
}

std::string systemError() { return std::strerror(errno); }

} // namespace

FileFormat formatOfName(const std::string &path)
{
    return lower(path.substr(extensionAt(path))) == ".pcap" ? FileFormat::Pcap : FileFormat::Pcapng;
}

std::string rotatedName(const std::string &path, int n)
{
    if (n == 0)
        return path;
    const std::size_t at = extensionAt(path);
    return path.substr(0, at) + "." + std::to_string(n) + path.substr(at);
}

CaptureWriter::~CaptureWriter()
{
    if (file)
        std::fclose(file);
}

bool CaptureWriter::open(const CaptureSettings &s, std::string &error)
{
    settings = s;
    // Set before startFile(), which chooses the headers by it.
    format = formatOfName(s.path);
    if (!startFile()) {
        error = firstError;
        return false;
    }
    return true;
}

bool CaptureWriter::startFile()
{
    file = std::fopen(settings.path.c_str(), "wb");
    if (!file) {
        const std::string why = systemError();
        fail("cannot create " + settings.path + ": " + why, why);
        return false;
    }
    // Each record goes to the system as it is written: one that fails
    // leaves nothing in a buffer to come out later.
    std::setvbuf(file, nullptr, _IONBF, 0);
    // Reset before the first put(), which adds to it and cuts a failed file back to it.
    fileBytes = 0;
    recordsInFile = 0;
    if (format == FileFormat::Pcapng) {
        if (!put(sectionHeaderBlock(settings.application)))
            return false;
        for (const Interface &i : interfaces)
            if (!put(interfaceHeader(i)))
                return false;
        return true;
    }
    // A pcap header needs a link type, so without a line the file stays empty until addInterface()
    // writes the header.
    return interfaces.empty() || put(pcapFileHeader(linkTypeOf(interfaces.front().kind)));
}

Bytes CaptureWriter::interfaceHeader(const Interface &i) const
{
    return interfaceDescriptionBlock(linkTypeOf(i.kind), i.name, settings.side);
}

int CaptureWriter::addInterface(LineKind kind, const std::string &name)
{
    if (format == FileFormat::Pcap && !interfaces.empty() && interfaces.front().kind != kind) {
        fail("a pcap file holds one kind of line; name the file .pcapng for both");
        return -1;
    }
    interfaces.push_back({kind, name});
    if (file) {
        if (format == FileFormat::Pcapng)
            put(interfaceHeader(interfaces.back()));
        else if (interfaces.size() == 1)
            put(pcapFileHeader(linkTypeOf(kind)));
    }
    return static_cast<int>(interfaces.size()) - 1;
}

bool CaptureWriter::write(int interfaceId, std::uint64_t timeUs, Direction direction, const Bytes &packet,
                          const std::string &comment)
{
    if (!file || interfaceId < 0 || static_cast<std::size_t>(interfaceId) >= interfaces.size()) {
        if (!file && firstError.empty())
            fail("the capture file is not open");
        ++lostRecords;
        return false;
    }
    Bytes record;
    if (format == FileFormat::Pcapng) {
        // The reverse of what the reader does: a slave's reply makes both comparisons false, so
        // they are equal and it is outbound.
        const bool outbound = (direction == Direction::ToSlave) == (settings.side == Side::Master);
        record = enhancedPacketBlock(static_cast<std::uint32_t>(interfaceId), timeUs,
                                     outbound ? kFlagOutbound : kFlagInbound, packet, comment);
    } else {
        record = pcapRecord(timeUs, packet);
    }
    // A file without records is never rotated, so a record larger than the maximum still gets
    // written, alone in its file.
    if (settings.maxBytes > 0 && recordsInFile > 0 && fileBytes + record.size() > settings.maxBytes && !rotate()) {
        ++lostRecords;
        return false;
    }
    if (!put(record)) {
        ++lostRecords;
        return false;
    }
    ++recordsInFile;
    ++writtenRecords;
    return true;
}

bool CaptureWriter::rotate()
{
    std::fclose(file);
    // Cleared so that, if the rename fails, write() sees no open file and the destructor does not
    // close it twice.
    file = nullptr;
    const int oldest = settings.keptFiles - 1;
    std::remove(rotatedName(settings.path, oldest).c_str());
    // From the oldest down, so that each name is free before it is needed: with 10 kept files ".9"
    // goes, ".8" becomes ".9", and at last FILE becomes ".1".
    for (int n = oldest - 1; n >= 0; --n) {
        const std::string from = rotatedName(settings.path, n);
        const std::string to = rotatedName(settings.path, n + 1);
        // Windows renames onto no existing file; the one above was moved on.
        std::remove(to.c_str());
        // Older files may not exist yet, so only FILE's own rename matters: if it stayed,
        // startFile() would empty it.
        if (std::rename(from.c_str(), to.c_str()) != 0 && n == 0) {
            const std::string why = systemError();
            fail("cannot rename " + from + " to " + to + ": " + why);
            return false;
        }
    }
    return startFile();
}

bool CaptureWriter::put(const Bytes &bytes)
{
    if (!file)
        return false;
    // Cleared so that an older error is not reported as this one's; if the system names none, EIO
    // stands in.
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() || std::fflush(file) != 0) {
        const std::string why = std::strerror(errno != 0 ? errno : EIO);
        fail("cannot write " + settings.path + ": " + why, why);
        std::fclose(file);
        file = nullptr;
        // Back to the last whole record, so that the file reads back.
        std::error_code ignored;
        // `fileBytes` grows only after a full write, so it still marks the last good end. Only a
        // regular file can be cut back, not a device or a pipe.
        if (std::filesystem::is_regular_file(settings.path, ignored))
            std::filesystem::resize_file(settings.path, fileBytes, ignored);
        return false;
    }
    fileBytes += bytes.size();
    return true;
}

void CaptureWriter::fail(const std::string &what, const std::string &reason)
{
    if (firstError.empty()) {
        firstError = what;
        firstReason = reason;
    }
}

} // namespace capture
