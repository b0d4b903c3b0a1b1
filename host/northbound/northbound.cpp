/*
 * Makes the consumers the options ask for, hooks each one to the value feed, and later ends them
 * and reports their counts. Values go from the feed to each consumer; writes from the broker go
 * the other way, through the session into its write feeder, whose outcome callback hands the
 * result back to the publisher under the same id. The consumers are owned here while the feed
 * keeps plain pointers to them, so scans must have ended before stop() destroys them.
 */
#include "northbound/northbound.h"
#include "output/output_queue.h"

#include "northbound/influx_writer.h"
#ifdef QX768_WITH_MQTT
#include "northbound/mqtt_publisher.h"
#else
// Built without libmosquitto (Windows): the publisher is never made, but its
// owner's destructor needs the type.
namespace northbound {
class MqttPublisher {};
} // namespace northbound
#endif
#include "session/driver_session.h"

#include <cstdio>

namespace host {

namespace northbound {

Northbound::Northbound(const PollOptions &o, DriverSession &s, ValueFeed &f) : options(o), session(s), feed(f) {}

Northbound::~Northbound()
{
    // Harmless after an explicit stop(): that call leaves all three pointers null, so this one
    // finds nothing to end or report.
    stop();
}

bool Northbound::start(QString &error)
{
    const NorthboundOptions &north = options.north;
    if (!north.mqtt.url.isEmpty()) {
#ifdef QX768_WITH_MQTT
        // A write from the broker goes the way of a typed one; its outcome
        // comes back from the write feeder.
        SubmitWrite submit = [this](const ValueRecord &r, const QString &value, int id, QString &why) {
            WriteOption w;
            w.area = r.area;
            w.address = r.address;
            // The driver's number, because the one shown to the user is 0 for Modbus TCP unit 0.
            w.station = r.driverStation;
            w.values = QStringList{value};
            w.typed = r.name;
            HostWrite write;
            if (!session.makeWrite(w, id, write, why))
                return WriteHandOver::Refused;
            // Nothing goes into the feeder in this case, so no outcome will follow and Queued
            // would be wrong.
            if (write.elements == 0 || session.writeFeeder() == nullptr)
                return WriteHandOver::Done;
            session.writeFeeder()->add(write);
            return WriteHandOver::Queued;
        };
        mqtt = std::make_unique<MqttPublisher>(north.mqtt, feed.layout(), north.mqtt.writes ? submit : SubmitWrite());
        if (!mqtt->start(error)) {
            // Dropped before the feed or the feeder has seen it, so neither is left with a pointer
            // to it.
            mqtt.reset();
            return false;
        }
        if (north.mqtt.writes && session.writeFeeder() != nullptr) {
            MqttPublisher *publisher = mqtt.get();
            // The callback holds a plain pointer, which is why stop() clears it before the
            // publisher is destroyed.
            session.writeFeeder()->setOutcome(
                [publisher](int id, bool written, const QString &why) { publisher->writeOutcome(id, written, why); });
        }
        feed.addSink(mqtt.get());
#else
        error = QStringLiteral("--mqtt: this qx768-poll is built without MQTT (libmosquitto was not found)");
        return false;
#endif
    }
    if (!north.influx.url.isEmpty()) {
        influx = std::make_unique<InfluxWriter>(north.influx);
        influx->start();
        feed.addSink(influx.get());
    }
    if (north.influx.toStdout) {
        lines = std::make_unique<LineProtocolStream>(stdout, north.influx.name);
        feed.addSink(lines.get());
    }
    return true;
}

void Northbound::stop()
{
    const bool say = !options.quiet;
#ifdef QX768_WITH_MQTT
    if (mqtt) {
        if (session.writeFeeder() != nullptr)
            session.writeFeeder()->setOutcome({});
        mqtt->stop();
        const MqttCounters c = mqtt->counters();
        // Changes that were lost are reported even under the quiet option; with none lost the line
        // appears only without it.
        if (c.superseded > 0 || say)
            output::errorf("qx768-poll: mqtt: %lld values published, %lld changes not published (a newer value came "
                         "first while the broker was away or slow), %lld connections, %lld writes taken, %lld "
                         "refused\n",
                         static_cast<long long>(c.published), static_cast<long long>(c.superseded),
                         static_cast<long long>(c.connects), static_cast<long long>(c.writes),
                         static_cast<long long>(c.refused));
        mqtt.reset();
    }
#endif
    if (influx) {
        influx->stop();
        const InfluxCounters c = influx->counters();
        if (c.dropped > 0 || say)
            output::errorf("qx768-poll: influx: %lld lines written, %lld dropped, %lld requests sent again\n",
                         static_cast<long long>(c.written), static_cast<long long>(c.dropped),
                         static_cast<long long>(c.failures));
        influx.reset();
    }
    lines.reset();
}

} // namespace northbound

} // namespace host
