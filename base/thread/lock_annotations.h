#ifndef BASE_THREAD_LOCK_ANNOTATIONS_H
#define BASE_THREAD_LOCK_ANNOTATIONS_H

// What a lock of the project's own tells ThreadSanitizer, so that the sanitizer checks its
// lock order and misuse as it does a mutex's; nothing at all outside a ThreadSanitizer build.
// A lock calls created() and destroyed() from its constructor and destructor only where
// VESK_LOCK_ANNOTATIONS is defined, so that elsewhere they stay defaulted.

#if defined(__SANITIZE_THREAD__)
#define VESK_LOCK_ANNOTATIONS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VESK_LOCK_ANNOTATIONS 1
#endif
#endif

#ifdef VESK_LOCK_ANNOTATIONS
#include <sanitizer/tsan_interface.h>
#endif

namespace QV {
namespace THREAD {

struct Lock_annotations {
#ifdef VESK_LOCK_ANNOTATIONS
    static const unsigned READ = __tsan_mutex_read_lock;
    static const unsigned TRY = __tsan_mutex_try_lock;
    static const unsigned TRY_FAILED = __tsan_mutex_try_lock_failed;
    static void created(void* lock) { __tsan_mutex_create(lock, __tsan_mutex_not_static); }
    static void destroyed(void* lock) { __tsan_mutex_destroy(lock, __tsan_mutex_not_static); }
    static void pre_lock(void* lock, unsigned flags) { __tsan_mutex_pre_lock(lock, flags); }
    static void post_lock(void* lock, unsigned flags) { __tsan_mutex_post_lock(lock, flags, 0); }
    static void pre_unlock(void* lock, unsigned flags) { __tsan_mutex_pre_unlock(lock, flags); }
    static void post_unlock(void* lock, unsigned flags) { __tsan_mutex_post_unlock(lock, flags); }
#else
    static const unsigned READ = 0;
    static const unsigned TRY = 0;
    static const unsigned TRY_FAILED = 0;
    static void pre_lock(void*, unsigned) {}
    static void post_lock(void*, unsigned) {}
    static void pre_unlock(void*, unsigned) {}
    static void post_unlock(void*, unsigned) {}
#endif
};

} // namespace THREAD
} // namespace QV

#endif
