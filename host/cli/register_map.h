// Register maps: a datasheet's table of variables as a CSV file (RFC 4180
// quoting), one variable a row under a header row that names the columns,
// in any order, case not mattering:
//
//   name         the variable's name (required)
//   station      its station (empty: the default station, -a)
//   table        coil, di, ir or hr, with `reference` (one-based, or 0-based
//   reference    with -0); "10.3" is bit 3 of register 10
//   area         or the area code 0..9, with `address` (one-based)
//   address
//   count        values of the type from there (default 1)
//   type         bit, u16, i16, hex, i32, u32, f32, i64, u64, f64, bcd16,
//                bcd32, strN (a text of N registers) or bits (with `mask`);
//                empty: bit for a bit table, else u16
//   order        word and byte order of a value of several registers:
//                abcd (default), cdab, badc, dcba; a text: abcd or badc
//   mask         the register's bits a `bits` value takes (0x0F00)
//   scale        engineering value = raw x scale + offset (default 1 and 0)
//   offset
//   unit         the engineering unit
//   writable     yes or no (default no): MQTT and HTTP may write it
//   description  free text
//
// Blank lines and lines whose first field starts with '#' are skipped.
#ifndef QX768_HOST_REGISTER_MAP_H
#define QX768_HOST_REGISTER_MAP_H

#include "cli/variables.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace host {

// One CSV record's fields, and the line it starts on.
struct CsvRecord {
    int line = 0;
    QStringList fields;
    bool firstQuoted = false; // its first field was quoted: "#x" is no comment
};

// The records of a CSV text (RFC 4180: fields in double quotes may hold
// commas, line breaks and doubled quotes); false with a message naming the
// line of a quote left open or a character after a closing quote.
bool splitCsv(const QByteArray &text, QList<CsvRecord> &records, QString &error);
// A field as CSV writes it: quoted when it holds a comma, a quote, a line
// break or spaces at either end, or starts with '#'.
QString csvField(const QString &text);

// Reads a register map; every fault of the file is said, one a line, as
// "FILE:LINE: column 'scale': ...", and no variable is taken from a file
// with a fault.
bool readRegisterMap(const QString &path, bool zeroBased, QList<Variable> &variables, QString &error);
// The map of the variables, as readRegisterMap reads it back.
QByteArray registerMapText(const QList<Variable> &variables, bool zeroBased);
bool writeRegisterMap(const QString &path, const QList<Variable> &variables, bool zeroBased, QString &error);

// A variable whose engineering values are not its raw ones.
bool isScaled(const Variable &variable);
// The values' texts as every output shows them: in engineering units for a
// scaled variable (raw x scale + offset), else as formatValues gives them.
QStringList engineeringValues(const Variable &variable, const QByteArray &bytes);
// The driver's bytes for values typed in engineering units: (v - offset) /
// scale, rounded to the nearest raw integer, refused beyond the type's
// range; for a variable that is not scaled, encodeValues.
bool encodeEngineering(const Variable &variable, const QStringList &texts, QByteArray &bytes, QString &error);
// A map's variable in JSON: its engineering values (from `texts` when
// given, else from `bytes`; a scaled one's as numbers whatever the raw
// type), and its registers or bits as read, each comma-separated without
// brackets.
void appendEngineeringJson(const Variable &variable, const QStringList &texts, const QByteArray &bytes, QByteArray &out);
void appendRawJson(const Variable &variable, const QByteArray &bytes, QByteArray &out);

} // namespace host

#endif
