// Bytes of heap in use by the whole process, for tests that bound the memory
// a driver structure takes: the sanitizer's allocator under ASan, glibc's
// statistics on Linux. Elsewhere there is no such figure: it reads 0, and
// the bounds are not measured there.
#ifndef QX768_TESTS_HEAP_IN_USE_H
#define QX768_TESTS_HEAP_IN_USE_H

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#  define QX768_HEAP_FROM_SANITIZER 1
#elif defined(__has_feature)
#  if __has_feature(address_sanitizer)
#    define QX768_HEAP_FROM_SANITIZER 1
#  endif
#endif

#if defined(_WIN32)
inline std::size_t heapInUse()
{
    return 0;
}
#elif defined(QX768_HEAP_FROM_SANITIZER)
// From the sanitizer runtime (sanitizer/allocator_interface.h, which not
// every compiler installs).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
inline std::size_t heapInUse()
{
    return __sanitizer_get_current_allocated_bytes();
}
#else
#  include <malloc.h>
inline std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}
#endif

#endif
