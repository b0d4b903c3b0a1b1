// The settings most tests start from: one station (1), blocks of 10,
// two retries, local tag 1, writes going to the PLC.
#ifndef QX768_TESTS_TEST_SETTINGS_H
#define QX768_TESTS_TEST_SETTINGS_H

#include "ostrel_qx768/records.h"

inline ComInfo testSettings()
{
    ComInfo info{};
    info.maxBlockLength = 10;
    info.stationNo = 1;
    info.retryLimit = 2;
    info.localTag = 1;
    info.writeMode = 2;
    return info;
}

#endif
