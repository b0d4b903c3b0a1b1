#include "record_request.h"

namespace sim {

std::optional<QueuedRequest> parseRecordFrame(const std::uint8_t *f, std::size_t size, std::string &why)
{
    qx768::RecordFault fault = qx768::RecordFault::None;
    std::optional<QueuedRequest> r = qx768::readRecordFrame(f, size, fault);
    if (fault == qx768::RecordFault::Length)
        why = "record: bad length";
    else if (fault == qx768::RecordFault::Sum)
        why = "record: bad sum";
    return r;
}

} // namespace sim
