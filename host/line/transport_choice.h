// The one place that picks the line's backend from the options.
#ifndef QX768_HOST_TRANSPORT_CHOICE_H
#define QX768_HOST_TRANSPORT_CHOICE_H

#include "line/transport.h"

#include <memory>

namespace host {

std::unique_ptr<Transport> makeTransport(const LineSettings &settings);

} // namespace host

#endif
