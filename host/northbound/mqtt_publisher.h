// Every value to an MQTT broker (libmosquitto), on threads of its own: one
// retained topic per value, published when it changes and again every
// period, QoS 1; PREFIX/status online/offline with a last will;
// PREFIX/station/N; Home Assistant's discovery; and, when enabled, writes
// from PREFIX/NAME/set with their outcome on PREFIX/NAME/result.
//
// The broker going away never holds the poller: while it is away only the
// latest value of each variable is kept (a change superseded before it
// could go out is counted), and at most `backlog` messages are handed to
// the library without the broker's acknowledgement. On its return the
// whole state goes out again.
#ifndef QX768_HOST_MQTT_PUBLISHER_H
#define QX768_HOST_MQTT_PUBLISHER_H

#include "cli/northbound_options.h"
#include "northbound/value_record.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

namespace host {

namespace northbound {

// What became of a write handed to the poller.
enum class WriteHandOver { Refused, Queued, Done };
// Hands a write of `value` (the format's text) to the variable of `record`;
// Queued: its outcome comes later through MqttPublisher::writeOutcome
// under `id`. Refused: `error` says why. Called on the publisher's thread.
using SubmitWrite = std::function<WriteHandOver(const ValueRecord &record, const QString &value, int id, QString &error)>;

struct MqttCounters {
    qint64 published = 0;  // messages of values handed to the broker
    qint64 acknowledged = 0; // messages of any kind the broker acknowledged
    qint64 superseded = 0; // changes not published: a newer value came first (broker away or backlog full)
    qint64 connects = 0;   // connections made (the first and each return)
    qint64 writes = 0;     // writes from /set handed to the poller
    qint64 refused = 0;    // /set messages refused
    qint64 ignored = 0;    // messages on topics not ours, or beyond the inbox
};

class MqttPublisher : public SnapshotSink {
public:
    // `layout`: the records' names and places before any scan (ValueFeed::layout).
    MqttPublisher(const MqttOptions &options, const std::vector<ValueRecord> &layout, SubmitWrite submit,
                  std::function<void(const QString &)> say = {});
    ~MqttPublisher() override;
    MqttPublisher(const MqttPublisher &) = delete;
    MqttPublisher &operator=(const MqttPublisher &) = delete;

    // Starts connecting (in the background: an absent broker is no error);
    // false for settings the library refuses (TLS where it is not built).
    bool start(QString &error);
    void take(const SnapshotPtr &snapshot) override;
    // Any thread: the outcome of a write Queued under `id`.
    void writeOutcome(int id, bool written, const QString &why);
    // Publishes "offline", lets what is queued go out for at most
    // `drainMs`, and disconnects.
    void stop(int drainMs = 2000);
    MqttCounters counters() const;
    // The topic of each record, in the layout's order (without the prefix).
    const QStringList &topics() const;

    struct State;

private:
    std::unique_ptr<State> state;
};

} // namespace northbound

} // namespace host

#endif
