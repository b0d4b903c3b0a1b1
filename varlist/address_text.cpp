#include "varlist/address_text.h"

#include <climits>

namespace qx768 {

// The rule is QString::toInt(&ok, 10) followed by "at least 1", read here
// without its conversion to a C-locale byte string and strtoll: white space
// (as QChar::isSpace sees it) around the number is dropped, one '+' may lead,
// then ASCII digits only, leading zeros allowed, up to INT_MAX. Anything else
// that toInt accepts (a minus sign, also U+2212; "0") is 0 or negative and
// so invalid here as well; everything toInt rejects is rejected.
int toZeroBasedAddress(int, const QString &text)
{
    const QChar *p = text.constData();
    const QChar *end = p + text.size();
    while (p < end && p->isSpace())
        ++p;
    while (end > p && (end - 1)->isSpace())
        --end;
    if (p < end && p->unicode() == u'+')
        ++p;
    if (p == end)
        return -1;
    long long value = 0;
    for (; p < end; ++p) {
        const unsigned digit = static_cast<unsigned>(p->unicode()) - u'0';
        if (digit > 9)
            return -1;
        value = value * 10 + digit;
        if (value > INT_MAX)
            return -1;
    }
    return value >= 1 ? static_cast<int>(value - 1) : -1;
}

} // namespace qx768
