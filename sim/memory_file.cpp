#include "memory_file.h"

#include "protocol/stations.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace sim {

namespace {

struct TableName {
    const char *name;
    Table table;
    bool bits;
    const char *plural;
} const kTables[] = {
    {"coil", Table::Coils, true, "coils"},
    {"di", Table::DiscreteInputs, true, "discrete inputs"},
    {"hr", Table::HoldingRegisters, false, "holding registers"},
    {"ir", Table::InputRegisters, false, "input registers"},
};

struct KindName {
    const char *name;
    ValueKind kind;
} const kKinds[] = {
    {"bit", ValueKind::Bit}, {"u16", ValueKind::U16}, {"i16", ValueKind::I16}, {"hex", ValueKind::Hex},
    {"i32", ValueKind::I32}, {"u32", ValueKind::U32}, {"f32", ValueKind::F32}, {"i64", ValueKind::I64},
    {"u64", ValueKind::U64}, {"f64", ValueKind::F64},
};

struct OrderName {
    const char *name;
    bool lowWordFirst, bytesSwapped;
} const kOrders[] = {{"abcd", false, false}, {"cdab", true, false}, {"badc", false, true}, {"dcba", true, true}};

struct UnitName {
    const char *name;
    double ms;
} const kUnits[] = {{"ms", 1}, {"min", 60000}, {"s", 1000}}; // "ms" tried before "s"

constexpr double kLongestPeriodMs = 24.0 * 3600 * 1000;

std::string trimmed(const std::string &s)
{
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t\r") - first + 1);
}

std::vector<std::string> words(const std::string &s)
{
    std::istringstream in(s);
    std::vector<std::string> out;
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

std::vector<std::string> splitAt(const std::string &s, char c)
{
    std::vector<std::string> out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = s.find(c, pos);
        out.push_back(trimmed(s.substr(pos, at == std::string::npos ? std::string::npos : at - pos)));
        if (at == std::string::npos)
            return out;
        pos = at + 1;
    }
}

bool toNumber(const std::string &text, double &out)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    out = std::strtod(text.c_str(), &end);
    return errno == 0 && *end == '\0' && std::isfinite(out);
}

bool toWhole(const std::string &text, long low, long high, int &out)
{
    if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (v < low || v > high)
        return false;
    out = static_cast<int>(v);
    return true;
}

bool toStation(const std::string &text, int &out)
{
    // Up to 255: a Modbus TCP unit id; a station named must be served.
    return toWhole(text, qx768::kFirstStation, qx768::kLastStation, out);
}
bool toReference(const std::string &text, int &out) { return toWhole(text, 1, 65536, out); }

std::string rangeText(const WordFormat &f)
{
    const NumberRange r = formatRange(f.kind);
    if (f.isFloat())
        return "a finite number";
    std::ostringstream s;
    s.precision(20);
    s << r.low << ".." << r.high;
    return s.str();
}

// An integer of the format, exactly: decimal, or hexadecimal after 0x.
bool toInteger(const std::string &text, const WordFormat &f, std::uint64_t &raw)
{
    if (text.empty())
        return false;
    const bool negative = text[0] == '-';
    const bool hex = text.compare(negative ? 1 : 0, 2, "0x") == 0 || text.compare(negative ? 1 : 0, 2, "0X") == 0;
    const std::string digits = text.substr((negative ? 1 : 0) + (hex ? 2 : 0));
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [&](char c) {
            return hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : c >= '0' && c <= '9';
        }))
        return false;
    errno = 0;
    const unsigned long long magnitude = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
    if (errno != 0)
        return false;
    const NumberRange r = formatRange(f.kind);
    if (negative) {
        // The lowest of a signed format is -2^(bits-1), its magnitude high + 1.
        if (!f.isSigned() || static_cast<double>(magnitude) > -r.low)
            return false;
        raw = 0 - static_cast<std::uint64_t>(magnitude);
        return true;
    }
    if (f.kind == ValueKind::U64 ? false : static_cast<double>(magnitude) > r.high)
        return false;
    if (f.kind == ValueKind::I64 && magnitude > 9223372036854775807ull)
        return false;
    raw = magnitude;
    return true;
}

// A value of the format as its raw bits.
bool toRaw(const std::string &text, const WordFormat &f, std::uint64_t &raw)
{
    if (f.kind == ValueKind::Bit) {
        if (text != "0" && text != "1")
            return false;
        raw = text == "1" ? 1 : 0;
        return true;
    }
    if (!f.isFloat())
        return toInteger(text, f, raw);
    double v = 0;
    const NumberRange r = formatRange(f.kind);
    if (!toNumber(text, v) || v < r.low || v > r.high)
        return false;
    raw = rawOfNumber(f, v);
    return true;
}

bool toPeriod(const std::string &text, double &ms)
{
    double scale = 1;
    std::string number = text;
    for (const UnitName &u : kUnits) {
        const std::size_t n = std::strlen(u.name);
        if (text.size() > n && text.compare(text.size() - n, n, u.name) == 0) {
            number = text.substr(0, text.size() - n);
            scale = u.ms;
            break;
        }
    }
    double v = 0;
    if (!toNumber(number, v))
        return false;
    ms = v * scale;
    return ms >= 1 && ms <= kLongestPeriodMs;
}

// TABLE:REF[@STATION][:FORMAT]
bool parseTarget(const std::string &text, MemoryEntry &e, bool &bits, std::string &error)
{
    const std::vector<std::string> parts = splitAt(text, ':');
    if (parts.size() < 2 || parts.size() > 3) {
        error = "'" + text + "' is not TABLE:REF[@STATION][:FORMAT]";
        return false;
    }
    const TableName *table = nullptr;
    for (const TableName &t : kTables)
        if (parts[0] == t.name)
            table = &t;
    if (table == nullptr) {
        error = "no table '" + parts[0] + "' (coil, di, ir or hr)";
        return false;
    }
    e.table = table->table;
    bits = table->bits;
    std::string ref = parts[1];
    const std::size_t at = ref.find('@');
    if (at != std::string::npos) {
        if (!toStation(ref.substr(at + 1), e.station)) {
            error = "bad station '" + ref.substr(at + 1) + "' (" + std::to_string(qx768::kFirstStation) + ".." +
                    std::to_string(qx768::kLastStation) + ")";
            return false;
        }
        ref = ref.substr(0, at);
    }
    int reference = 0;
    if (!toReference(ref, reference)) {
        error = "bad reference '" + ref + "' (1-based, 1..65536)";
        return false;
    }
    e.address = reference - 1;
    e.format.kind = bits ? ValueKind::Bit : ValueKind::U16;
    if (parts.size() == 3) {
        const std::string name = parts[2].substr(0, parts[2].find('-'));
        const KindName *kind = nullptr;
        for (const KindName &k : kKinds)
            if (name == k.name)
                kind = &k;
        if (kind == nullptr || (kind->kind == ValueKind::Bit) != bits) {
            error = "no format '" + parts[2] + "' for " + table->plural +
                    (bits ? " (bit)" : " (u16, i16, hex, i32, u32, f32, i64, u64, f64)");
            return false;
        }
        e.format.kind = kind->kind;
        if (name.size() < parts[2].size()) {
            const std::string order = parts[2].substr(name.size() + 1);
            const OrderName *found = nullptr;
            for (const OrderName &o : kOrders)
                if (order == o.name)
                    found = &o;
            if (found == nullptr || e.format.words() == 1) {
                error = "no word order '" + order + "' for " + name + " (abcd, cdab, badc or dcba, 32- and 64-bit formats)";
                return false;
            }
            e.format.lowWordFirst = found->lowWordFirst;
            e.format.bytesSwapped = found->bytesSwapped;
        }
    }
    return true;
}

bool parseSignal(const std::vector<std::string> &w, MemoryEntry &e, std::string &error)
{
    const std::string &name = w[0];
    const char *params = name == "counter" ? "START STEP PERIOD" : name == "ramp" ? "LOW HIGH PERIOD"
                                                                                   : "MEAN AMPLITUDE PERIOD";
    if (w.size() != 4) {
        error = name + " takes " + params;
        return false;
    }
    e.shape = name == "counter" ? Shape::Counter : name == "ramp" ? Shape::Ramp : Shape::Sine;
    if (e.format.kind == ValueKind::Bit && e.shape != Shape::Counter) {
        error = "a bit takes 0, 1 or a counter, not a " + name;
        return false;
    }
    if (!toPeriod(w[3], e.periodMs)) {
        error = "bad period '" + w[3] + "' (1 ms to 24 h: 100ms, 1.5s, 2min)";
        return false;
    }
    if (e.shape == Shape::Counter && !e.format.isFloat()) {
        // Integers exactly, as the format's raw bits; the step may be negative.
        std::uint64_t start = 0, step = 0;
        WordFormat anyStep;
        anyStep.kind = ValueKind::I64;
        if (!toRaw(w[1], e.format, start) || !toRaw(w[2], anyStep, step)) {
            error = "counter START and STEP are integers, START within " + rangeText(e.format);
            return false;
        }
        e.start = static_cast<std::int64_t>(start);
        e.step = static_cast<std::int64_t>(step);
        return true;
    }
    const NumberRange r = formatRange(e.format.kind);
    if (!toNumber(w[1], e.low) || !toNumber(w[2], e.high)) {
        error = std::string(params).substr(0, std::string(params).rfind(' ')) + " are numbers";
        return false;
    }
    // The values a signal reaches: a ramp's low and high, a sine's mean ± its
    // amplitude, a counter's start.
    const double lowest = e.shape == Shape::Sine ? e.low - std::fabs(e.high) : e.shape == Shape::Ramp ? std::fmin(e.low, e.high) : e.low;
    const double highest = e.shape == Shape::Sine ? e.low + std::fabs(e.high) : e.shape == Shape::Ramp ? std::fmax(e.low, e.high) : e.low;
    if (lowest < r.low || highest > r.high) {
        error = name + " reaches beyond " + rangeText(e.format);
        return false;
    }
    return true;
}

bool parseLine(const std::string &line, const MemorySizes &sizes, const std::vector<int> &stations, MemoryEntry &e,
               std::string &error)
{
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) {
        error = "no '=': TABLE:REF[@STATION][:FORMAT] = VALUE";
        return false;
    }
    bool bits = false;
    if (!parseTarget(trimmed(line.substr(0, eq)), e, bits, error))
        return false;
    if (e.station != 0 && std::find(stations.begin(), stations.end(), e.station) == stations.end()) {
        error = "station " + std::to_string(e.station) + " is not served";
        return false;
    }
    const std::string value = trimmed(line.substr(eq + 1));
    const std::vector<std::string> w = words(value);
    int count = 1;
    if (!w.empty() && (w[0] == "counter" || w[0] == "ramp" || w[0] == "sine")) {
        if (!parseSignal(w, e, error))
            return false;
    } else {
        const std::vector<std::string> values = splitAt(value, ',');
        for (const std::string &v : values) {
            std::uint64_t raw = 0;
            if (!toRaw(v, e.format, raw)) {
                error = v.empty() ? std::string("a value is missing")
                                  : "'" + v + "' is not a value of the format (" +
                                        (bits ? std::string("0 or 1") : rangeText(e.format)) + ")";
                return false;
            }
            const std::vector<std::uint16_t> words = formatWords(e.format, raw);
            e.words.insert(e.words.end(), words.begin(), words.end());
        }
        count = static_cast<int>(values.size());
    }
    const int size = e.table == Table::Coils              ? sizes.coils
                     : e.table == Table::DiscreteInputs   ? sizes.discreteInputs
                     : e.table == Table::HoldingRegisters ? sizes.holdingRegisters
                                                          : sizes.inputRegisters;
    const long long end = static_cast<long long>(e.address) + static_cast<long long>(count) * e.format.words();
    if (end > size) {
        const TableName *t = std::find_if(std::begin(kTables), std::end(kTables),
                                          [&](const TableName &n) { return n.table == e.table; });
        error = "reaches past the memory's " + std::to_string(size) + " " + t->plural;
        return false;
    }
    return true;
}

} // namespace

bool parseMemoryFile(const std::string &text, const MemorySizes &sizes, const std::vector<int> &stations,
                     std::vector<MemoryEntry> &entries, std::string &error)
{
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        line = trimmed(line.substr(0, line.find('#')));
        if (line.empty())
            continue;
        MemoryEntry e;
        e.line = number;
        std::string why;
        if (!parseLine(line, sizes, stations, e, why)) {
            error = std::to_string(number) + ": " + why;
            return false;
        }
        entries.push_back(std::move(e));
    }
    return true;
}

bool loadMemoryFile(const std::string &path, const MemorySizes &sizes, const std::vector<int> &stations,
                    std::vector<MemoryEntry> &entries, std::string &error)
{
    std::ifstream file(path);
    if (!file) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (!parseMemoryFile(text.str(), sizes, stations, entries, error)) {
        error = path + ":" + error;
        return false;
    }
    return true;
}

} // namespace sim
