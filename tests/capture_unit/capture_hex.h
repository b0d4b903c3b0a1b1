// Byte vectors written as hexadecimal text in the capture tests.
#ifndef QX768_TESTS_CAPTURE_HEX_H
#define QX768_TESTS_CAPTURE_HEX_H

#include "capture/capture_types.h"

#include <cstdio>
#include <string>

// Spaces are skipped wherever they stand and each two digits make a byte; an unpaired last digit
// adds nothing. The text must hold only hexadecimal digits and spaces.
inline capture::Bytes bytesOf(const char *text)
{
    capture::Bytes b;
    unsigned v = 0;
    int n = 0;
    for (const char *p = text; *p; ++p) {
        if (*p == ' ')
            continue;
        // Setting bit 0x20 makes a letter lower case, so C and c both give 12, and C0 becomes 12 *
        // 16 + 0 = 192.
        v = v * 16 + static_cast<unsigned>(*p <= '9' ? *p - '0' : (*p | 0x20) - 'a' + 10);
        if (++n == 2) {
            b.push_back(static_cast<std::uint8_t>(v));
            v = 0;
            n = 0;
        }
    }
    return b;
}

// Gives upper-case pairs with one space between them, the form of the tests' literals, so that
// results can be compared as text.
inline std::string hexOf(const capture::Bytes &b)
{
    std::string text;
    char cell[4];
    for (std::uint8_t c : b) {
        std::snprintf(cell, sizeof cell, "%02X ", c);
        text += cell;
    }
    if (!text.empty())
        text.pop_back();
    return text;
}

#endif
