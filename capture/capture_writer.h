// A capture file being written: pcap or pcapng by the file's name (".pcap"
// is pcap, anything else pcapng), one interface per line, each record
// written whole and flushed to the system at once, so a program that ends
// or crashes loses no record it had handed over. A write that fails is
// never silent: the writer keeps the first error and counts every record
// it could not write from then on, and the program says both. A write that
// fails halfway (a full disk, a file at its size limit) is cut off again
// and the file closed: it ends at its last whole record, and reads back.
//
// Rotation by size: before a record that would take the file beyond the
// maximum, FILE becomes FILE's name with ".1" before its extension
// (plant.1.pcapng), the ".1" becomes ".2" and so on; the oldest beyond
// kKeptFiles - 1 is removed, and a new FILE begins with its own headers,
// so that every file opens alone.
#ifndef QX768_CAPTURE_WRITER_H
#define QX768_CAPTURE_WRITER_H

#include "capture_types.h"

#include <cstdio>
#include <string>

namespace capture {

enum class FileFormat { Pcap, Pcapng };

// How many files rotation keeps: the one being written and the nine before
// it, so a capture never takes more than ten times its maximum on disk.
constexpr int kKeptFiles = 10;

// ".pcap" (any case) is pcap; every other name pcapng.
FileFormat formatOfName(const std::string &path);
// FILE's name in rotation: 0 is FILE itself, n inserts ".n" before the
// extension (or appends it when there is none).
std::string rotatedName(const std::string &path, int n);

struct CaptureSettings {
    std::string path;
    std::uint64_t maxBytes = 0; // 0: one file, never rotated
    int keptFiles = kKeptFiles;
    Side side = Side::Master;
    std::string application; // the program and its version, in pcapng
};

class CaptureWriter {
public:
    CaptureWriter() = default;
    ~CaptureWriter();
    CaptureWriter(const CaptureWriter &) = delete;
    CaptureWriter &operator=(const CaptureWriter &) = delete;

    // Creates (or empties) the file; false with a one-line message.
    bool open(const CaptureSettings &settings, std::string &error);
    // A line's interface; its number goes with each of its records. A pcap
    // file holds one link type: a second line of another kind is refused
    // (-1, with the reason in error()).
    int addInterface(LineKind kind, const std::string &name);
    // One packet as it crossed the line at `timeUs` (microseconds since
    // 1970). False when it could not be written (see error()).
    bool write(int interfaceId, std::uint64_t timeUs, Direction direction, const Bytes &packet,
               const std::string &comment);

    bool failed() const { return !firstError.empty(); }
    const std::string &error() const { return firstError; }
    // The first error in the system's words alone ("No space left on
    // device") where the system named it, else as error() says it.
    const std::string &reason() const { return firstReason.empty() ? firstError : firstReason; }
    // Records handed over but not written, since the first error.
    std::uint64_t lost() const { return lostRecords; }
    std::uint64_t written() const { return writtenRecords; }

private:
    struct Interface {
        LineKind kind;
        std::string name;
    };
    bool startFile();
    bool rotate();
    bool put(const Bytes &bytes);
    void fail(const std::string &what, const std::string &reason = std::string());
    Bytes interfaceHeader(const Interface &i) const;

    CaptureSettings settings;
    FileFormat format = FileFormat::Pcapng;
    std::FILE *file = nullptr;
    std::vector<Interface> interfaces;
    std::uint64_t fileBytes = 0;
    std::uint64_t recordsInFile = 0;
    std::uint64_t writtenRecords = 0;
    std::uint64_t lostRecords = 0;
    std::string firstError;
    std::string firstReason;
};

} // namespace capture

#endif
