// A fresh driver object with its own settings record, for tests of the
// driver's internals.
#ifndef QX768_TESTS_DRIVER_FIXTURE_H
#define QX768_TESTS_DRIVER_FIXTURE_H

#include "driver/ostrel_qx768.h"
#include "driver/setup_calls.h"
#include "support/hex.h"
#include "support/host_records.h"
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

    ComInfo info;
    std::unique_ptr<Ostrel_QX768> driver;
};

#endif
