// Standard input read in pieces that wait a bounded time, so that the
// reading thread can look at its stop flag between them.
#ifndef QX768_HOST_STDIN_READER_H
#define QX768_HOST_STDIN_READER_H

#include <cstddef>

namespace host {

enum class StdinRead { Bytes, Nothing, End };

// Waits up to about `ms` for input and reads what is there into `buffer`
// (`count` bytes when Bytes); End at the end of the input or on an error.
StdinRead readStdin(char *buffer, std::size_t size, int ms, std::size_t &count);

} // namespace host

#endif
