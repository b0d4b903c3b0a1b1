// A socket pair between libmodbus and the simulator: libmodbus reads a
// request from one end or writes its reply into it, and the simulator takes
// the bytes at the other, so that the fault layer can sit between libmodbus
// and the line like a noisy cable.
#ifndef QX768_SIM_REPLY_PIPE_H
#define QX768_SIM_REPLY_PIPE_H

#include <cstdint>
#include <vector>

namespace sim {

class ReplyPipe {
public:
    ReplyPipe(); // throws std::runtime_error when no socket pair can be had
    ~ReplyPipe();
    ReplyPipe(const ReplyPipe &) = delete;
    ReplyPipe &operator=(const ReplyPipe &) = delete;

    // The end to hand to libmodbus (modbus_set_socket).
    int libmodbusEnd() const { return ends[1]; }
    // Puts a request where libmodbus will read it; false when it did not fit.
    bool feed(const std::vector<std::uint8_t> &bytes);
    // What libmodbus wrote since the last call.
    std::vector<std::uint8_t> take();
    // Forgets whatever libmodbus left unread, so that nothing of one request
    // reaches the next.
    void discardUnread();

private:
    int ends[2] = {-1, -1}; // [0] ours, [1] libmodbus's
};

} // namespace sim

#endif
