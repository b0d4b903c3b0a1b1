// Bytes of heap in use by the whole process, for tests that bound the memory
// a driver structure takes: the sanitizer's allocator under ASan, the C
// runtime's heap on Windows, glibc's statistics otherwise.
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

#if defined(QX768_HEAP_FROM_SANITIZER)
// From the sanitizer runtime (sanitizer/allocator_interface.h, which not
// every compiler installs).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
inline std::size_t heapInUse()
{
    return __sanitizer_get_current_allocated_bytes();
}
#elif defined(_WIN32)
// The C runtime's heap, which the driver and Qt allocate from, walked block
// by block.
#  include <malloc.h>
inline std::size_t heapInUse()
{
    _HEAPINFO entry{};
    std::size_t used = 0;
    while (_heapwalk(&entry) == _HEAPOK)
        if (entry._useflag == _USEDENTRY)
            used += entry._size;
    return used;
}
#else
#  include <malloc.h>
inline std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}
#endif

#endif
