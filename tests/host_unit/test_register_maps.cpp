// Register maps: the CSV reader, a datasheet's rows as variables, every
// fault named by line and column, the map written back, and the
// engineering values both ways.
#include "cli/options.h"
#include "cli/register_map.h"
#include "support/hex.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace host;

namespace {

// Puts CSV text on disk for readRegisterMap, which takes a path. The object owns the temporary
// directory, and QTemporaryDir deletes it on destruction, so a MapFile has to stay in scope for as
// long as its file is read. The path stays public because the expected error texts begin with it.
class MapFile {
public:
    explicit MapFile(const QByteArray &text) : path(dir.path() + QStringLiteral("/plant.csv"))
    {
        // A local QFile, so its destructor flushes and closes the file before the constructor
        // returns; a later read() then finds the whole text.
        QFile f(path);
        // EXPECT and not ASSERT: the fatal form returns from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    // The base flag comes last here so that it can default to 1-based; readRegisterMap takes it
    // second.
    bool read(QList<Variable> &variables, QString &error, bool zeroBased = false) const
    {
        return readRegisterMap(path, zeroBased, variables, error);
    }
    // Must stay declared before path: members are initialised in declaration order, and path is
    // built from dir.path().
    QTemporaryDir dir;
    QString path;
};

TEST(Csv, FieldsAsRfc4180QuotesThem)
{
    const struct {
        const char *name;
        QByteArray text;
        QList<QStringList> fields;
        QList<int> lines;
    } cases[] = {
        {"plain", "a,b,c\n1,2,3\n", {{qs("a"), qs("b"), qs("c")}, {qs("1"), qs("2"), qs("3")}}, {1, 2}},
        {"comma_in_quotes", "x,\"a, b\",y\n", {{qs("x"), qs("a, b"), qs("y")}}, {1}},
        {"doubled_quote", "\"say \"\"hi\"\"\"\n", {{qs("say \"hi\"")}}, {1}},
        {"line_break_in_quotes_counts_lines", "\"two\nlines\",z\nnext\n", {{qs("two\nlines"), qs("z")}, {qs("next")}}, {1, 3}},
        {"crlf_and_no_final_break", "a,b\r\nc,d", {{qs("a"), qs("b")}, {qs("c"), qs("d")}}, {1, 2}},
        {"empty_fields", ",,\n", {{QString(), QString(), QString()}}, {1}},
        {"blank_lines_skipped", "a\n\n\nb\n", {{qs("a")}, {qs("b")}}, {1, 4}},
        {"byte_order_mark", "\xEF\xBB\xBFname\n", {{qs("name")}}, {1}},
        {"empty_quoted_field", "\"\",x\n", {{QString(), qs("x")}}, {1}},
    };
    for (const auto &c : cases) {
        QList<CsvRecord> records;
        QString error;
        ASSERT_TRUE(splitCsv(c.text, records, error)) << c.name << ": " << error.toStdString();
        // Fatal, because the loop below uses the record index on c.fields and c.lines as well.
        ASSERT_EQ(records.size(), c.fields.size()) << c.name;
        for (int i = 0; i < records.size(); ++i) {
            EXPECT_EQ(records.at(i).fields, c.fields.at(i)) << c.name;
            EXPECT_EQ(records.at(i).line, c.lines.at(i)) << c.name;
        }
    }
}

TEST(Csv, QuotesLeftOpenOrFollowedAreNamedByLine)
{
    const struct {
        QByteArray text;
        const char *error;
    } cases[] = {
        {"a\n\"open,b\nc\n", "2: a quoted field is not closed"},
        {"a\nb\n\"x\"y,z\n", "3: 'y' after a field's closing quote"},
    };
    for (const auto &c : cases) {
        QList<CsvRecord> records;
        QString error;
        EXPECT_FALSE(splitCsv(c.text, records, error));
        EXPECT_TRUE(error.startsWith(qs(c.error))) << error.toStdString();
    }
}

// A made-up datasheet's table: the header in its own order and case,
// quoted descriptions, every kind of row.
const QByteArray kDatasheet =
    "Name,Table,Reference,Type,Order,Scale,Offset,Unit,Writable,Description,Station,Mask,Count\n"
    "supply_temp,hr,101,i16,,0.1,,\xC2\xB0" "C,,\"Supply temperature, after the mixer\",,,\n"
    "# a comment row\n"
    "flow,ir,5001,f32,cdab,,,m3/h,no,,3,,\n"
    "energy,hr,201,u64,dcba,0.001,,kWh,,\"Counter \"\"E1\"\"\",,,\n"
    "serial,hr,301,str8,badc,,,,,,,,\n"
    "setpoint,hr,110,u16,,0.5,-20,\xC2\xB0" "C,yes,,,,\n"
    "mode,hr,120,bits,,,,,yes,,,0x0F00,\n"
    "alarm,hr,121.3,,,,,,,,,,\n"
    "hours,hr,130,bcd32,,,,h,,,,,2\n"
    "pump,coil,5,,,,,,yes,,,,\n";

// Checks how cells combine. Input register 5001 becomes area 8, address 1, while holding register
// 101 keeps its number in area 7. The bit address 121.3 becomes address 121 with mask 1 << 3,
// which is 0x0008. The comment row yields no variable, so nine are expected.
TEST(RegisterMaps, ADatasheetsRowsBecomeVariables)
{
    const MapFile file(kDatasheet);
    QList<Variable> vars;
    QString error;
    ASSERT_TRUE(file.read(vars, error)) << error.toStdString();
    // Empty cells show their defaults here: station -1, count 1, scale 1, offset 0, not writable.
    // The degree sign's literal is split before the C because C is a hex digit and would otherwise
    // be read as part of the \xB0 escape.
    const struct {
        const char *name;
        int area, address, count, station;
        const char *format;
        double scale, offset;
        const char *unit;
        bool writable;
        const char *description;
    } expected[] = {
        {"supply_temp", 7, 101, 1, -1, "i16", 0.1, 0, "\xC2\xB0" "C", false, "Supply temperature, after the mixer"},
        {"flow", 8, 1, 1, 3, "f32-cdab", 1, 0, "m3/h", false, ""},
        {"energy", 7, 201, 1, -1, "u64-dcba", 0.001, 0, "kWh", false, "Counter \"E1\""},
        {"serial", 7, 301, 1, -1, "str8-badc", 1, 0, "", false, ""},
        {"setpoint", 7, 110, 1, -1, "u16", 0.5, -20, "\xC2\xB0" "C", true, ""},
        {"mode", 7, 120, 1, -1, "bits-0x0F00", 1, 0, "", true, ""},
        {"alarm", 7, 121, 1, -1, "bits-0x0008", 1, 0, "", false, ""},
        {"hours", 7, 130, 2, -1, "bcd32", 1, 0, "h", false, ""},
        {"pump", 1, 5, 1, -1, "bit", 1, 0, "", true, ""},
    };
    // Fatal, since i runs over vars but also indexes the expected array, which has no bounds
    // check.
    ASSERT_EQ(vars.size(), int(sizeof expected / sizeof expected[0]));
    for (int i = 0; i < vars.size(); ++i) {
        const Variable &v = vars.at(i);
        const auto &e = expected[i];
        EXPECT_EQ(v.name, qs(e.name));
        EXPECT_EQ(v.area, e.area) << e.name;
        EXPECT_EQ(v.address, e.address) << e.name;
        EXPECT_EQ(v.count, e.count) << e.name;
        EXPECT_EQ(v.station, e.station) << e.name;
        // The format name carries the order or mask cell along with the type: f32 with cdab gives
        // "f32-cdab", bits with 0x0F00 gives "bits-0x0F00". The order abcd adds no suffix.
        EXPECT_EQ(v.format.name(), qs(e.format)) << e.name;
        EXPECT_EQ(v.unit, QString::fromUtf8(e.unit)) << e.name;
        EXPECT_EQ(v.writable, e.writable) << e.name;
        EXPECT_TRUE(v.modbusForm) << e.name;
        // Every row read from a map must carry MapData, even one with no scale, offset or
        // description. The check is fatal because the next lines dereference it.
        ASSERT_TRUE(v.map) << e.name;
        EXPECT_DOUBLE_EQ(v.map->scale, e.scale) << e.name;
        EXPECT_DOUBLE_EQ(v.map->offset, e.offset) << e.name;
        EXPECT_EQ(v.map->description, QString::fromUtf8(e.description)) << e.name;
    }
}

TEST(RegisterMaps, AreaAndAddressStandForTableAndReference)
{
    const MapFile file("name,area,address,type\nlevel,7,5,u32\n");
    QList<Variable> vars;
    QString error;
    ASSERT_TRUE(file.read(vars, error)) << error.toStdString();
    ASSERT_EQ(vars.size(), 1);
    EXPECT_EQ(vars.at(0).area, 7);
    EXPECT_EQ(vars.at(0).address, 5);
    // modbusForm records which pair of columns located the variable: false for area and address,
    // true for table and reference. The address is 5 as written.
    EXPECT_FALSE(vars.at(0).modbusForm);
}

TEST(RegisterMaps, ZeroBasedReferencesWithDashZero)
{
    const MapFile file("name,table,reference\nfirst,hr,0\n");
    QList<Variable> vars;
    QString error;
    ASSERT_TRUE(file.read(vars, error, true)) << error.toStdString();
    // Variables keep 1-based addresses whatever the file uses, so the zero-based reference 0 is
    // stored as 1.
    EXPECT_EQ(vars.at(0).address, 1);
}

// Each bad row is named by its line and column; the rows around it are
// good, and nothing of the file is taken.
TEST(RegisterMaps, BadRowsAreNamedByLineAndColumn)
{
    // Thirteen columns, so a row needs twelve commas. The last case has thirteen commas and is
    // refused for its 14 fields, with no column to name.
    const QByteArray header = "name,table,reference,area,address,type,order,mask,scale,offset,station,writable,count\n";
    // Some of these sit on a boundary: 1e999 overflows a double and counts as no number, 0x10000
    // needs a seventeenth bit, 256 is one past the last station, and bit 16 one past the last bit.
    // An order goes in its own column, so u32-cdab is no type here although it is a valid format
    // name elsewhere.
    const struct {
        const char *name;
        QByteArray row;
        const char *message;
    } cases[] = {
        {"no_name", ",hr,1,,,,,,,,,,", "column 'name': every row needs a name"},
        {"scale_not_a_number", "t,hr,1,,,,,,abc,,,,", "column 'scale': 'abc' is not a number other than 0"},
        {"scale_zero", "t,hr,1,,,,,,0,,,,", "column 'scale': '0' is not a number other than 0"},
        {"offset_not_a_number", "t,hr,1,,,,,,,1e999,,,", "column 'offset': '1e999' is not a number"},
        {"unknown_type", "t,hr,1,,,u24,,,,,,,", "column 'type': 'u24' is not a type"},
        {"type_with_its_order", "t,hr,1,,,u32-cdab,,,,,,,", "column 'type': 'u32-cdab' is not a type"},
        {"order_of_one_register", "t,hr,1,,,u16,cdab,,,,,,", "column 'order': 'cdab' is not an order of u16 (one register has none)"},
        {"unknown_order", "t,hr,1,,,u32,abdc,,,,,,", "column 'order': 'abdc' is not an order of u32 (abcd, cdab, badc or dcba)"},
        {"text_order", "t,hr,1,,,str4,cdab,,,,,,", "column 'order': 'cdab' is not an order of str4 (abcd or badc)"},
        {"bits_without_mask", "t,hr,1,,,bits,,,,,,,", "column 'mask': the type bits needs a mask (0x0F00)"},
        {"mask_too_wide", "t,hr,1,,,bits,,0x10000,,,,,", "column 'mask': '0x10000' is not a mask of 16 bits"},
        {"mask_without_bits", "t,hr,1,,,u16,,0x00FF,,,,,", "column 'mask': a mask goes with the type bits"},
        {"bit_address_and_type", "t,hr,1.3,,,u16,,,,,,,", "column 'type': a bit address (REFERENCE.BIT) takes no type"},
        {"bit_beyond_15", "t,hr,1.16,,,,,,,,,,", "column 'reference': the bit after the address's dot must be 0 to 15"},
        {"bit_of_a_coil", "t,coil,1.2,,,,,,,,,,", "column 'reference': a bit address (ADDRESS.BIT) names a bit of a register"},
        {"station_beyond", "t,hr,1,,,,,,,,256,,", "column 'station': '256' is not a station (0 to 255)"},
        {"writable_word", "t,hr,1,,,,,,,,,maybe,", "column 'writable': 'maybe' is not yes or no"},
        {"reference_beyond_table", "t,hr,70000,,,,,,,,,,", "column 'reference': "},
        {"count_beyond", "t,hr,1,,,,,,,,,,0", "column 'count': count must be"},
        {"both_locations", "t,hr,1,7,1,,,,,,,,", "column 'area': give table and reference, or area and address, not both"},
        {"no_location", "t,,,,,,,,,,,,", "column 'table': every row needs a table and a reference"},
        {"scale_of_a_text", "t,hr,1,,,str2,,,2,,,,", "column 'scale': a str2 value takes no scale or offset"},
        {"offset_of_a_coil", "t,coil,1,,,,,,,5,,,", "column 'offset': a bit value takes no scale or offset"},
        {"bit_table_word_type", "t,coil,1,,,u16,,,,,,,", "column 'reference': area "},
        {"too_many_fields", "t,hr,1,,,,,,,,,,,extra", "14 fields, the header names 13 columns"},
    };
    for (const auto &c : cases) {
        const MapFile file(header + "good,hr,1,,,,,,,,,,\n" + c.row + "\n");
        QList<Variable> vars;
        QString error;
        EXPECT_FALSE(file.read(vars, error)) << c.name;
        EXPECT_TRUE(vars.isEmpty()) << c.name;
        // Compared as a prefix, because several messages in the table are only the beginning of
        // the text, such as "column 'count': count must be".
        EXPECT_TRUE(error.startsWith(file.path + qs(":3: ") + qs(c.message)))
            << c.name << ": " << error.toStdString();
        // Faults are joined by line breaks, so a break here would mean that one bad cell led to a
        // second complaint, for instance an unknown type that also upset the order or mask check.
        EXPECT_FALSE(error.contains(QLatin1Char('\n'))) << c.name << ": one fault, one line: " << error.toStdString();
    }
}

TEST(RegisterMaps, EveryFaultOfAFileIsSaid)
{
    const MapFile file("name,table,reference,scale,unit,writable\n"
                       "a,hr,1,x,,\n"
                       "b,hr,2,,,\n"
                       "c,hr,3,0,,perhaps\n"
                       ",hr,4,,,\n");
    QList<Variable> vars;
    QString error;
    EXPECT_FALSE(file.read(vars, error));
    const QString p = file.path;
    EXPECT_EQ(error.split(QLatin1Char('\n')),
              (QStringList{p + qs(":2: column 'scale': 'x' is not a number other than 0"),
                           p + qs(":4: column 'scale': '0' is not a number other than 0"),
                           p + qs(":4: column 'writable': 'perhaps' is not yes or no"),
                           p + qs(":5: column 'name': every row needs a name")}));
}

TEST(RegisterMaps, HeaderFaults)
{
    const struct {
        const char *name;
        QByteArray text;
        const char *message;
    } cases[] = {
        {"unknown_column", "name,table,reference,colour\n", ":1: column 'colour': not a column of a register map (name, station"},
        {"column_twice", "name,table,reference,Name\n", ":1: column 'name': named twice"},
        {"no_name", "table,reference\n", ":1: column 'name': the header needs it"},
        {"no_location", "name,table\n", ":1: column 'reference': the header needs table and reference, or area and address"},
        {"no_header", "# only a comment\n\n", ": no header row (name, station"},
        {"header_after_comments", "# plant 7\nname,table,reference\n,hr,1\n", ":3: column 'name': every row needs a name"},
    };
    for (const auto &c : cases) {
        const MapFile file(c.text);
        QList<Variable> vars;
        QString error;
        EXPECT_FALSE(file.read(vars, error)) << c.name;
        EXPECT_TRUE(error.startsWith(file.path + qs(c.message))) << c.name << ": " << error.toStdString();
    }
    QList<Variable> vars;
    QString error;
    EXPECT_FALSE(readRegisterMap(qs("/nonexistent/plant.csv"), false, vars, error));
    EXPECT_TRUE(error.startsWith(qs("/nonexistent/plant.csv: cannot read"))) << error.toStdString();
}

// The fatal size check leaves only this helper, not the calling test; it keeps b.at(i) in range.
void expectSameVariables(const QList<Variable> &a, const QList<Variable> &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (int i = 0; i < a.size(); ++i) {
        const Variable &x = a.at(i);
        const Variable &y = b.at(i);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.area, y.area) << x.name.toStdString();
        EXPECT_EQ(x.address, y.address) << x.name.toStdString();
        EXPECT_EQ(x.count, y.count) << x.name.toStdString();
        EXPECT_EQ(x.station, y.station) << x.name.toStdString();
        EXPECT_EQ(x.format.name(), y.format.name()) << x.name.toStdString();
        EXPECT_EQ(x.unit, y.unit) << x.name.toStdString();
        EXPECT_EQ(x.writable, y.writable) << x.name.toStdString();
        EXPECT_EQ(x.modbusForm, y.modbusForm) << x.name.toStdString();
        // A variable without MapData counts as scale 1, offset 0 and no description, so it equals
        // one whose MapData holds just those values. The doubles are compared exactly: the written
        // text must bring back 0.1 and 0.001 to the last bit.
        EXPECT_EQ(x.map ? x.map->scale : 1, y.map ? y.map->scale : 1) << x.name.toStdString();
        EXPECT_EQ(x.map ? x.map->offset : 0, y.map ? y.map->offset : 0) << x.name.toStdString();
        EXPECT_EQ(x.map ? x.map->description : QString(), y.map ? y.map->description : QString()) << x.name.toStdString();
    }
}

// What --export-map writes reads back as the same variables: a map's own,
// and those of -v, -t/-r/-c and a tag file, 1-based and 0-based.
TEST(RegisterMaps, TheMapWrittenReadsBackAsTheSameVariables)
{
    const MapFile datasheet(kDatasheet);
    // The same base has to be used for the datasheet, the options, the tag, the writing and the
    // reading back; a mismatch in the last two would shift references by one.
    for (const bool zeroBased : {false, true}) {
        QList<Variable> vars;
        QString error;
        ASSERT_TRUE(datasheet.read(vars, error, zeroBased)) << error.toStdString();
        // One option for each form the writer must handle: a count with a register order, an area
        // given by number, a coil with a count and an @ suffix, a single bit of a register, and a
        // text with swapped bytes.
        for (const char *option : {"hr:401:2:f32-cdab", "7:500:3", "coil:9:4@2", "hr:600.15:1", "ir:5010:1:str4-badc"}) {
            Variable v;
            ASSERT_TRUE(parseVariableOption(qs(option), zeroBased, v, error)) << option << error.toStdString();
            vars << v;
        }
        Variable tag;
        ASSERT_TRUE(parseTagFields(qs("level hr 700 1 2 bcd16 unit=mm writable").split(QLatin1Char(' ')), zeroBased,
                                   tag, error));
        vars << tag;
        // A description with a line break, a quote and a comma, and one
        // with spaces at its ends.
        vars[0].map->description = qs("line one,\n\"two\"");
        vars[1].map = new MapData;
        vars[1].map->description = qs("  padded  ");
        // The name is the first column written, so a bare # would open the row and the reader
        // would skip it as a comment; the sizes compared below would then differ.
        vars[2].name = qs("#3"); // a name, not a comment

        const MapFile written(registerMapText(vars, zeroBased));
        QList<Variable> back;
        ASSERT_TRUE(written.read(back, error, zeroBased)) << error.toStdString() << "\n"
                                                          << registerMapText(vars, zeroBased).toStdString();
        expectSameVariables(vars, back);
    }
}

TEST(RegisterMaps, ExportedFromTheCommandLine)
{
    PollOptions o;
    QString error;
    int status = 0;
    // The type float comes out as f32 with order cdab, and the variable is named after its table
    // and reference, hr:100.
    ASSERT_TRUE(parsePollOptions({qs("qx768-poll"), qs("-t"), qs("4:float"), qs("-r"), qs("100"), qs("-c"), qs("2"),
                                  qs("--export-map"), qs("out.csv")},
                                 o, error, status))
        << error.toStdString();
    EXPECT_EQ(o.exportMapPath, qs("out.csv"));
    // The header lists all fifteen columns whether used or not. Defaults are left empty, not
    // written as 1 or 0, and area and address stay empty because table and reference locate the
    // variable.
    EXPECT_EQ(QString::fromUtf8(registerMapText(o.variables, o.zeroBased)),
              qs("name,station,table,reference,area,address,count,type,order,mask,scale,offset,unit,writable,description\n"
                 "hr:100,,hr,100,,,2,f32,cdab,,,,,,\n"));
}

TEST(RegisterMaps, ABadMapStopsTheRunWithTheTagFileStatus)
{
    const MapFile file("name,table,reference,scale\na,hr,1,x\nb,hr,2,y\n");
    PollOptions o;
    QString error;
    int status = 0;
    EXPECT_FALSE(parsePollOptions({qs("qx768-poll"), qs("--simulate"), qs("--map"), file.path}, o, error, status));
    EXPECT_EQ(status, ExitTagFile);
    // Both rows have a bad scale, and two faults joined by one line break prove that option
    // parsing passes on the full list, not just the first.
    EXPECT_EQ(error.count(QLatin1Char('\n')), 1) << error.toStdString();
}

// Builds a variable as a scaled map row would give it. The unit is fixed because the refusal
// messages quote it after the typed value.
Variable scaled(const char *format, double scale, double offset)
{
    Variable v;
    // Not ASSERT, which cannot be used in a function that returns a value.
    EXPECT_TRUE(parseFormat(qs(format), v.format));
    v.map = new MapData;
    v.map->scale = scale;
    v.map->offset = offset;
    v.unit = qs("degC");
    return v;
}

// Raw words (wire order) to engineering values and back.
TEST(Engineering, ValuesBothWays)
{
    // Shown is raw * scale + offset: 0x0050 is 80, and 80 * 0.5 - 20 = 20. With cdab the low
    // register comes first, so E240 0001 is 0x0001E240 = 123456, shown as 1234.56. The mask 0x0F00
    // takes 5 out of 0x0500, and 5 * 10 = 50. The float 0x3FC00000 is 1.5, and 1.5 * 2 + 1 = 4.
    const struct {
        const char *name, *format;
        double scale, offset;
        const char *registers; // wire order
        const char *shown;
    } cases[] = {
        {"tenths", "i16", 0.1, 0, "04 D2", "123.4"},
        {"negative_tenths", "i16", 0.1, 0, "FF 9C", "-10"},
        {"offset", "u16", 0.5, -20, "00 50", "20"},
        {"zero_not_negative", "i16", 0.1, 0, "00 00", "0"},
        {"u32_cdab", "u32-cdab", 0.01, 0, "E2 40 00 01", "1234.56"},
        {"bcd", "bcd16", 0.1, 0, "12 34", "123.4"},
        {"field", "bits-0x0F00", 10, 0, "05 00", "50"},
        {"float_scaled", "f32", 2, 1, "3F C0 00 00", "4"},
    };
    for (const auto &c : cases) {
        const Variable v = scaled(c.format, c.scale, c.offset);
        QByteArray bytes = hex(c.registers);
        // Swaps the two bytes of each register, from high byte first on the wire to the low byte
        // first that the codec expects: 04 D2 becomes D2 04. The order of the registers is left
        // alone, as that is the format's business.
        for (int i = 0; i + 1 < bytes.size(); i += 2)
        {
            const char t = bytes.at(i);
            bytes[i] = bytes.at(i + 1);
            bytes[i + 1] = t;
        }
        EXPECT_EQ(engineeringValues(v, bytes), QStringList{qs(c.shown)}) << c.name;
        QByteArray written;
        QString error;
        ASSERT_TRUE(encodeEngineering(v, {qs(c.shown)}, written, error)) << c.name << ": " << error.toStdString();
        // Writing the shown text must give back the very bytes it was read from, so neither
        // direction may lose a digit.
        EXPECT_EQ(toHex(written), toHex(bytes)) << c.name;
    }
}

TEST(Engineering, AWriteIsRoundedToTheNearestRawOrRefused)
{
    const Variable v = scaled("i16", 0.1, 0);
    // Raw is (typed - offset) / scale, rounded: 123.44 gives 1234.4 and so 1234 (0x04D2), 123.46
    // gives 1234.6 and so 1235 (0x04D3), and -0.04 gives 0. 3276.7 is raw 32767, the largest i16.
    const struct {
        const char *typed;
        const char *bytes; // the driver's, low byte first
    } rounded[] = {{"123.44", "D2 04"}, {"123.46", "D3 04"}, {"-0.04", "00 00"}, {"3276.7", "FF 7F"}};
    for (const auto &c : rounded) {
        QByteArray bytes;
        QString error;
        ASSERT_TRUE(encodeEngineering(v, {qs(c.typed)}, bytes, error)) << c.typed << error.toStdString();
        EXPECT_EQ(toHex(bytes), c.bytes) << c.typed;
    }
    // The range is checked on the raw value, after the offset: -21 is (-21 + 20) / 0.5 = -2, below
    // u16, and 10005 - 5 = 10000 needs a fifth BCD digit. The value is refused, not clamped to the
    // limit.
    const struct {
        Variable v;
        const char *typed;
        const char *error;
    } refused[] = {
        {v, "3276.8", "3276.8 degC is raw 32768 (scale 0.1, offset 0): beyond i16's -32768 to 32767"},
        {scaled("u16", 0.5, -20), "-21", "-21 degC is raw -2 (scale 0.5, offset -20): beyond u16's 0 to 65535"},
        {scaled("bcd16", 1, 5), "10005", "10005 degC is raw 10000 (scale 1, offset 5): beyond bcd16's 0 to 9999"},
        {v, "warm", "'warm' is not a number"},
        {v, "nan", "'nan' is not a number"},
    };
    for (const auto &c : refused) {
        QByteArray bytes;
        QString error;
        EXPECT_FALSE(encodeEngineering(c.v, {qs(c.typed)}, bytes, error)) << c.typed;
        EXPECT_EQ(error, qs(c.error));
    }
}

TEST(Engineering, UnscaledVariablesShowWhatTheyAlwaysHave)
{
    Variable plain;
    ASSERT_TRUE(parseFormat(qs("f32"), plain.format));
    // Low byte first already, so these are the registers 3FC0 0000, the f32 value 1.5.
    const QByteArray bytes = hex("C0 3F 00 00");
    EXPECT_EQ(engineeringValues(plain, bytes), formatValues(plain.format, bytes, 1));
    plain.map = new MapData; // a map's row without scale or offset
    // Having MapData does not make a variable scaled; with its default scale and offset the values
    // must be formatted just as without a map.
    EXPECT_FALSE(isScaled(plain));
    EXPECT_EQ(engineeringValues(plain, bytes), formatValues(plain.format, bytes, 1));
    // A bad BCD value stays shown as one, scaled or not.
    EXPECT_EQ(engineeringValues(scaled("bcd16", 0.1, 0), hex("A4 12")), QStringList{qs("bad:0x12A4")});
}

TEST(Orders, EachValueInEveryOrderAndType)
{
    PollOptions o;
    QString error;
    int status = 0;
    ASSERT_TRUE(parsePollOptions({qs("qx768-poll"), qs("--simulate"), qs("--orders"), qs("-v"), qs("hr:101:2"), qs("-v"),
                                  qs("hr:201:1:u64")},
                                 o, error, status))
        << error.toStdString();
    EXPECT_TRUE(o.once);
    // Each option is spread over its whole span. Two registers are 32 bits wide and one u64 is 64
    // bits, and each width gives three types in four orders: 2 * 3 * 4 = 24. Entries 0 to 11
    // belong to hr:101 and 12 to 23 to hr:201.
    ASSERT_EQ(o.variables.size(), 24);
    QStringList names;
    for (const Variable &v : o.variables) {
        names << v.name + QLatin1Char('=') + v.format.name();
        // The count of 2 in hr:101:2 is used up by the width: each candidate is a single value
        // over both registers.
        EXPECT_EQ(v.count, 1);
    }
    EXPECT_EQ(names.mid(0, 5), (QStringList{qs("hr:101 f32 abcd=f32"), qs("hr:101 f32 cdab=f32-cdab"),
                                            qs("hr:101 f32 badc=f32-badc"), qs("hr:101 f32 dcba=f32-dcba"),
                                            qs("hr:101 i32 abcd=i32")}));
    EXPECT_EQ(names.at(12), qs("hr:201 f64 abcd=f64"));
    EXPECT_EQ(names.at(23), qs("hr:201 u64 dcba=u64-dcba"));

    // Refused spans: three registers fit neither width, one register has no order to try, and a
    // text is not among the types tried.
    for (const char *option : {"hr:101:3", "hr:101:1", "hr:101:1:str2"}) {
        PollOptions bad;
        EXPECT_FALSE(parsePollOptions({qs("qx768-poll"), qs("--simulate"), qs("--orders"), qs("-v"), qs(option)}, bad, error,
                                      status))
            << option;
        EXPECT_TRUE(error.startsWith(qs("--orders: "))) << error.toStdString();
    }
    // The variable hr:1:2 spans two registers, which --orders accepts, so the refusal comes from
    // the write alone.
    PollOptions writing;
    EXPECT_FALSE(parsePollOptions({qs("qx768-poll"), qs("--simulate"), qs("--orders"), qs("-v"), qs("hr:1:2"), qs("--write"),
                                   qs("hr:1=5")},
                                  writing, error, status));
    EXPECT_EQ(error, qs("--orders only reads: not with writes"));
}

} // namespace
