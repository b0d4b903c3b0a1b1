// Windows' names of serial ports, as typed: which are COM ports, and the
// path each is opened by.
#include "line/com_port.h"
#include "support/hex.h"

#include <gtest/gtest.h>

using namespace host;

TEST(ComPort, NamesAndDevicePaths)
{
    const struct {
        const char *typed;
        const char *name; // "" names no COM port
        const char *path;
    } cases[] = {
        {"COM1", "COM1", "\\\\.\\COM1"},
        {"COM0", "COM0", "\\\\.\\COM0"},
        {"COM5:", "COM5", "\\\\.\\COM5"},
        {"com12", "COM12", "\\\\.\\COM12"},
        {"\\\\.\\COM12", "COM12", "\\\\.\\COM12"},
        {"\\\\.\\COM7:", "COM7", "\\\\.\\COM7"},
        {"COM256", "COM256", "\\\\.\\COM256"},
        // Not COM ports: Modbus TCP host names, or ports by other names.
        {"COM", "", "\\\\.\\COM"},
        {"COM:", "", "\\\\.\\COM:"},
        {"COMX", "", "\\\\.\\COMX"},
        {"COM5x", "", "\\\\.\\COM5x"},
        {"COM5::", "", "\\\\.\\COM5::"},
        {"COM-1", "", "\\\\.\\COM-1"},
        {"computer", "", "\\\\.\\computer"},
        {"CNCA0", "", "\\\\.\\CNCA0"},
        {"\\\\.\\CNCA0", "", "\\\\.\\CNCA0"},
        {"plc.local:502", "", "\\\\.\\plc.local:502"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(com_port::name(qs(c.typed)), qs(c.name)) << c.typed;
        EXPECT_EQ(com_port::devicePath(qs(c.typed)), qs(c.path)) << c.typed;
    }
}
