// Variables named by their address get names that no other row has: the
// CSV header and the table never show two columns or rows of one name.
#include "cli/variables.h"

#include <gtest/gtest.h>

using namespace host;

namespace {

// The row names of the variables given as -v options, after the names are
// made unique.
std::string rowNames(std::initializer_list<const char *> options)
{
    QList<Variable> variables;
    for (const char *o : options) {
        Variable v;
        QString error;
        EXPECT_TRUE(parseVariableOption(QString::fromLatin1(o), false, v, error)) << o << ": " << error.toStdString();
        variables << v;
    }
    makeAddressNamesUnique(variables, false);
    QStringList names;
    for (const Variable &v : variables)
        for (int k = 0; k < v.count; ++k)
            names << (v.count == 1 ? v.name : v.value(k, false).name);
    return names.join(QLatin1Char(' ')).toStdString();
}

} // namespace

TEST(VariableNames, AddressNamesCarryTheFormatOnlyWhereTheyWouldCollide)
{
    const struct {
        const char *name;
        std::initializer_list<const char *> options;
        const char *rows;
    } rows[] = {
        {"distinct names stay", {"hr:1:1", "hr:2:1:hex"}, "hr:1 hr:2"},
        {"one address in two formats", {"hr:1:1", "hr:1:1:hex"}, "hr:1:u16 hr:1:hex"},
        {"a row of a longer variable", {"hr:5:2", "hr:6:1:i16"}, "hr:5:u16 hr:6:u16 hr:6:i16"},
        {"area form", {"7:1:1", "7:1:1:i16"}, "7:1:u16 7:1:i16"},
        {"other stations are other names", {"hr:1:1@1", "hr:1:1@2:hex"}, "hr:1 hr:1"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(rowNames(row.options), row.rows) << row.name;
}
