// The variables a user polls, from a tag file or the command line.
//
// Tag file, one variable a line, '#' starts a comment:
//   name area address count [station] [format]
// area is the PLC area code 0..9, address the one-based address in it,
// count the number of values in the format (bits, words, or 32-bit values
// of two words each). Command line: -v area:address:count[@station][:format].
#ifndef QX768_HOST_VARIABLES_H
#define QX768_HOST_VARIABLES_H

#include "value_format.h"

#include <QList>
#include <QString>

struct Variable {
    QString name;
    int area = 0;
    int address = 1; // one-based, as the user writes it
    int count = 1;   // values in the format
    int station = -1; // as typed (0 is the broadcast address); -1: the default station (-a)
    ValueFormat format;

    // Elements the driver reads: bits or words.
    int elements() const { return count * format.wordsPerValue(); }
};

ValueFormat defaultFormat(int area);
// False, with a message naming the area's limit, when `elements` from the
// one-based `address` do not lie in the area.
bool checkAreaRange(int area, int address, int elements, QString &error);

// Parses a tag file; errors are reported as "FILE:LINE: message".
bool readTagFile(const QString &path, QList<Variable> &variables, QString &error);
// Parses the value of one -v option.
bool parseVariableOption(const QString &option, Variable &variable, QString &error);
// One tag line's fields (without the comment); used by the tag file reader.
bool parseTagFields(const QStringList &fields, Variable &variable, QString &error);

#endif
