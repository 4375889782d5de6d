// How much of the calling thread's stack the recursive parts of the front end may use: the
// parser's rules, the preprocessor's macro expansion and its condition evaluation all stop with
// a message before they come near the end of the stack.
#pragma once

#include <pthread.h>

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define FRONT12_STACK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FRONT12_STACK_SANITIZED 1
#endif
#endif

namespace QV {
namespace FRONT12 {

// Stack kept free below the deepest rule, for the runtime, the unwinder and the handlers: an
// eighth of the stack, at least 64 KiB and at most 256 KiB. The address sanitizer's frames and
// reports take several times as much, so under it the reserve is a quarter, 128 KiB to 512 KiB.
// A stack too small for the whole reserve still keeps half of itself free.
inline size_t stack_reserve(size_t size)
{
#ifdef FRONT12_STACK_SANITIZED
    const size_t share = size / 4, least = 128 * 1024, most = 512 * 1024;
#else
    const size_t share = size / 8, least = 64 * 1024, most = 256 * 1024;
#endif
    size_t reserve = share;
    if (reserve < least)
        reserve = least;
    if (reserve > most)
        reserve = most;
    if (reserve > size / 2)
        reserve = size / 2;
    return reserve;
}

// The lowest address of the calling thread's stack and its reserve; false when unknown. A
// thread's stack never moves, and reading it costs a read of /proc/self/maps on the main thread,
// so each thread reads it once.
inline bool stack_bounds(const char** low, size_t* reserve)
{
    struct Bounds {
        bool known = false;
        const char* low = nullptr;
        size_t size = 0;
        Bounds()
        {
            pthread_attr_t attributes;
            if (pthread_getattr_np(pthread_self(), &attributes) != 0)
                return;
            void* base = nullptr;
            const int failed = pthread_attr_getstack(&attributes, &base, &size);
            pthread_attr_destroy(&attributes);
            known = !failed && base && size != 0;
            low = static_cast<const char*>(base);
        }
    };
    thread_local const Bounds bounds;
    if (!bounds.known)
        return false;
    *low = bounds.low;
    *reserve = stack_reserve(bounds.size);
    return true;
}

// The lowest address the parser's rules may use, or null when it is unknown.
inline const char* rule_stack_floor()
{
    const char* low = nullptr;
    size_t reserve = 0;
    return stack_bounds(&low, &reserve) ? low + reserve : nullptr;
}

// The lowest address macro expansion and condition evaluation may use: half-way into the
// rules' reserve, since they may start where the deepest rule stopped.
inline const char* expansion_stack_floor()
{
    const char* low = nullptr;
    size_t reserve = 0;
    return stack_bounds(&low, &reserve) ? low + reserve / 2 : nullptr;
}

// How much of the calling thread's stack lies below the caller's frame; unknown is unbounded.
inline size_t stack_room()
{
    const char* low = nullptr;
    size_t reserve = 0;
    if (!stack_bounds(&low, &reserve))
        return static_cast<size_t>(-1);
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    return here > low ? static_cast<size_t>(here - low) : 0;
}

// True when the caller's frame lies below `floor` (a null floor is never reached).
inline bool below_stack_floor(const char* floor)
{
    return floor && static_cast<const char*>(__builtin_frame_address(0)) < floor;
}

} // namespace FRONT12
} // namespace QV
