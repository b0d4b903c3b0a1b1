#include "varlist/address_text.h"

namespace qx768 {

int toZeroBasedAddress(int, const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value <= 0)
        return -1;
    return value - 1;
}

} // namespace qx768
