// The write feeder's view of the loaded driver: SetRegisterData for a run
// of a write's elements, and the number of writes the driver holds
// (AddListWriteVar without a request queues nothing and returns it).
#ifndef QX768_HOST_DRIVER_WRITES_H
#define QX768_HOST_DRIVER_WRITES_H

#include "session/driver_api.h"
#include "session/write_feeder.h"

#include "protocol/areas.h"

namespace host {

class DriverWrites : public WriteDriver {
public:
    explicit DriverWrites(OstrelQx768Api &a) : api(a) {}

    int hand(const HostWrite &w, int first, int count) override
    {
        const int unit = qx768::isBitArea(w.area) ? 1 : 2;
        const QString address = QString::number(w.address + first);
        const QByteArray data = w.data.mid(first * unit, count * unit);
        return api.SetRegisterData(&w.label, w.area, &address, w.station, &data, count, kWriteSourceKind, w.id);
    }
    int held() override { return api.AddListWriteVar(nullptr, 0); }

private:
    OstrelQx768Api &api;
};

} // namespace host

#endif
