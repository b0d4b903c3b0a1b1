// Host address texts are one-based decimal numbers: text "1" names element 0.
// Everything inside the driver is zero-based; this is the one conversion.
#ifndef OSTREL_VARLIST_ADDRESS_TEXT_H
#define OSTREL_VARLIST_ADDRESS_TEXT_H

#include <QString>

namespace qx768 {

// The zero-based address, or -1 when the text is not a base-10 number of at
// least 1 that fits a 32-bit signed integer. The area type is not consulted.
int toZeroBasedAddress(int areaType, const QString &text);

} // namespace qx768

#endif
