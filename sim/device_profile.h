// What the simulator says about itself and refuses, beyond its tables: the
// objects of its device identification and the function codes it answers
// with exception 1 (illegal function), as a device that lacks them would.
#ifndef QX768_SIM_DEVICE_PROFILE_H
#define QX768_SIM_DEVICE_PROFILE_H

#include <map>
#include <set>
#include <string>

namespace sim {

struct DeviceProfile {
    // Device identification objects by object id, laid over the defaults
    // (identification.h); an empty text removes a default object.
    std::map<int, std::string> identity;
    std::set<int> refusedFunctions;
};

} // namespace sim

#endif
