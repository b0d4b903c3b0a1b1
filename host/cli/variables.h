// The variables a user polls, from a tag file or the command line.
//
// Tag file, one variable a line, '#' starts a comment:
//   name area address count [station] [format] [unit=TEXT] [writable]
// area is the PLC area code 0..9, address the one-based address in it,
// count the number of values in the format (bits, words, or 32- and 64-bit
// values of two and four words). Command line:
// -v area:address:count[@station][:format]. In place of the area code a
// Modbus table, coil, di, ir or hr, makes the address a Modbus reference:
// "hr 101 2" or -v hr:101:2 is holding register 101 (Modbus address 100).
#ifndef QX768_HOST_VARIABLES_H
#define QX768_HOST_VARIABLES_H

#include "address/value_format.h"

#include <QList>
#include <QString>

namespace host {

struct Variable {
    QString name;
    int area = 0;
    int address = 1; // one-based, as the user writes it
    int count = 1;   // values in the format
    int station = -1; // as typed (0 is the broadcast address); -1: the default station (-a)
    ValueFormat format;
    bool modbusForm = false; // typed as table:reference
    bool namedByAddress = false; // -v: the name is the address as typed
    bool nameCarriesFormat = false; // named by address, and another such name is the same: ":FORMAT" added
    bool writable = false; // the tag file's "writable" column: MQTT may write it (with --mqtt-writes)
    QString unit;          // the tag file's unit=TEXT column, for the systems beyond the display

    // The variable of the value k alone (0 <= k < count), named after its
    // address: one named by its address gets its own ("hr:102", "7:102"),
    // a tag name[ADDR], ADDR the Modbus reference when the variable was
    // typed so (0-based with zeroBased), else the area address.
    Variable value(int k, bool zeroBased) const;

    // Elements the driver reads: bits or words.
    int elements() const { return count * format.wordsPerValue(); }
};

ValueFormat defaultFormat(int area);
// Variables named by their address whose row names (one per value) would be
// the same as another's at the same station (hr:1 as u16 and as hex) carry
// their format in the name: hr:1:u16, hr:1:hex.
void makeAddressNamesUnique(QList<Variable> &variables, bool zeroBased);
// False, with a message naming the area's limit, when `elements` from the
// one-based `address` do not lie in the area.
bool checkAreaRange(int area, int address, int elements, QString &error);

// Parses a tag file; errors are reported as "FILE:LINE: message".
// Where an area code goes, a Modbus table (coil, di, ir, hr) may stand: the
// address is then its reference, one-based or, with zeroBased (-0), 0-based.
bool readTagFile(const QString &path, bool zeroBased, QList<Variable> &variables, QString &error);
// Parses the value of one -v option.
bool parseVariableOption(const QString &option, bool zeroBased, Variable &variable, QString &error);
// One tag line's fields (without the comment); used by the tag file reader.
bool parseTagFields(const QStringList &fields, bool zeroBased, Variable &variable, QString &error);

} // namespace host

#endif
