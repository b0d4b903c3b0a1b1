/*
 * Starts a driver object with null settings and callbacks, so comCommunication returns null until
 * setComInfo supplies a record; the register image starts zeroed.
 */
#include "driver/ostrel_qx768.h"

#include <cstring>

Ostrel_QX768::Ostrel_QX768()
    : settings(nullptr),
      onceReadDoneCallback(nullptr),
      commErrorCallback(nullptr),
      comResult(),
      writeBurst(0),
      onceReadBurst(0),
      completedCount(0),
      commError(false),
      frameInRecordFraming(false)
{
    comResult.queueKind = QueueKindNone;
    std::memset(&registerImage, 0, sizeof registerImage);
}

Ostrel_QX768::~Ostrel_QX768() = default;
