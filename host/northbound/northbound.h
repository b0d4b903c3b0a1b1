// The publishers qx768-poll was asked for (--mqtt, --influx,
// --influx-stdout), made, fed from the value feed and ended.
#ifndef QX768_HOST_NORTHBOUND_H
#define QX768_HOST_NORTHBOUND_H

#include "cli/options.h"
#include "northbound/value_record.h"

#include <memory>

namespace host {

class DriverSession;

namespace northbound {

class MqttPublisher;
class InfluxWriter;
class LineProtocolStream;

class Northbound {
public:
    Northbound(const PollOptions &options, DriverSession &session, ValueFeed &feed);
    ~Northbound();
    // Before the communication thread starts; false with a message.
    bool start(QString &error);
    // After polling: what waits goes out for a moment; the counts of what
    // was dropped are said.
    void stop();

private:
    const PollOptions &options;
    DriverSession &session;
    ValueFeed &feed;
    std::unique_ptr<MqttPublisher> mqtt;
    std::unique_ptr<InfluxWriter> influx;
    std::unique_ptr<LineProtocolStream> lines;
};

} // namespace northbound

} // namespace host

#endif
