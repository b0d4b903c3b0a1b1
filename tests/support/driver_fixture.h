// A fresh driver object with its own settings record, for tests of the
// driver's internals.
#ifndef QX768_TESTS_DRIVER_FIXTURE_H
#define QX768_TESTS_DRIVER_FIXTURE_H

#include "driver/ostrel_qx768.h"
#include "driver/setup_calls.h"
#include "support/hex.h"
#include "support/test_settings.h"

#include <gtest/gtest.h>
#include <memory>

class DriverTest : public ::testing::Test {
protected:
    DriverTest() : driver(std::make_unique<Ostrel_QX768>())
    {
        info = testSettings();
        qx768::setComInfo(*driver, &info);
    }

    static QueuedRequest request(int areaType, int start, int length, int station = 1)
    {
        QueuedRequest r{};
        r.tag = 1;
        r.areaType = areaType;
        r.startAddress = start;
        r.length = length;
        r.station = station;
        return r;
    }

    static ReadVarInfo var(int areaType, const char *address, int count, int station = 1)
    {
        ReadVarInfo v{};
        v.areaType = static_cast<unsigned char>(areaType);
        v.station = static_cast<unsigned char>(station);
        v.addressText = qs(address);
        v.hostText = qs("var@") + qs(address);
        v.count = count;
        return v;
    }

    ComInfo info;
    std::unique_ptr<Ostrel_QX768> driver;
};

#endif
