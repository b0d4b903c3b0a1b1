// Qt Core is not built with ThreadSanitizer, so the locking inside
// QMutex::lock and QMutex::unlock is invisible to it: every access that the
// driver guards with its mutexes would look unsynchronised. The tsan build
// links the driver with --wrap for these two functions; the wrappers below
// call Qt's own and tell ThreadSanitizer what happened, with its mutex
// annotations.
#include <QMutex>

extern "C" {
void __tsan_mutex_pre_lock(void *addr, unsigned flags);
void __tsan_mutex_post_lock(void *addr, unsigned flags, int recursion);
int __tsan_mutex_pre_unlock(void *addr, unsigned flags);
void __tsan_mutex_post_unlock(void *addr, unsigned flags);

// QMutex::lock() and QMutex::unlock(), as Qt exports them.
void __real__ZN6QMutex4lockEv(QMutex *mutex);
void __real__ZN6QMutex6unlockEv(QMutex *mutex);

void __wrap__ZN6QMutex4lockEv(QMutex *mutex)
{
    __tsan_mutex_pre_lock(mutex, 0);
    __real__ZN6QMutex4lockEv(mutex);
    __tsan_mutex_post_lock(mutex, 0, 0);
}

void __wrap__ZN6QMutex6unlockEv(QMutex *mutex)
{
    __tsan_mutex_pre_unlock(mutex, 0);
    __real__ZN6QMutex6unlockEv(mutex);
    __tsan_mutex_post_unlock(mutex, 0);
}
}
