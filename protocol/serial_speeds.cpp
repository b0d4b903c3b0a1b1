/*
 * Joins the speeds into one phrase, with a comma between them and "or" before the last.
 */
#include "protocol/serial_speeds.h"

namespace qx768 {

std::string serialSpeedsText()
{
    constexpr std::size_t count = sizeof kSerialSpeeds / sizeof kSerialSpeeds[0];
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += (i == 0 ? "" : i + 1 == count ? " or " : ", ") + std::to_string(kSerialSpeeds[i]);
    return text;
}

} // namespace qx768
