// The lexer's tokens. Millions of them live only from the lexer to the parser's lookahead, so
// their memory comes from a short list of freed ones kept by each thread instead of the heap
// each time. Sanitizer builds take every token from the heap, so that they still see misuse.
#pragma once

#include <antlr/CommonToken.hpp>

#include <cstddef>
#include <memory>
#include <new>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVID_TOKEN_HEAP 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVID_TOKEN_HEAP 1
#endif

namespace QV {
namespace FRONT12 {

class Korvid_token : public antlr::CommonToken {
public:
    // The included file the token was read from; null for the text being parsed itself.
    std::shared_ptr<const std::string> file;

    // The token's text set from characters, and read without the copy getText makes.
    void set_text(const char* characters, std::size_t length) { text.assign(characters, length); }
    const std::string& text_ref() const { return text; }

    static void* operator new(std::size_t size)
    {
#ifndef KORVID_TOKEN_HEAP
        Free_list& list = free_list;
        if (size == sizeof(Korvid_token) && list.head && !list.gone) {
            Free_cell* cell = list.head;
            list.head = cell->next;
            --list.count;
            return cell;
        }
#endif
        return ::operator new(size);
    }

    static void operator delete(void* pointer, std::size_t size)
    {
        if (!pointer)
            return;
#ifndef KORVID_TOKEN_HEAP
        Free_list& list = free_list;
        if (size == sizeof(Korvid_token) && !list.gone && list.count < MAX_KEPT) {
            if (!list.reaper_made) {
                // Made on the thread's first kept token, so that the thread's end frees them.
                static thread_local Reaper reaper;
                (void)reaper;
                list.reaper_made = true;
            }
            Free_cell* cell = static_cast<Free_cell*>(pointer);
            cell->next = list.head;
            list.head = cell;
            ++list.count;
            return;
        }
#else
        (void)size;
#endif
        ::operator delete(pointer);
    }

private:
    // More freed tokens than the parser's lookahead ever holds at once go back to the heap.
    static const std::size_t MAX_KEPT = 4096;

    struct Free_cell {
        Free_cell* next;
    };
    // Plain data, so that reaching it costs one thread-local lookup and it stays readable
    // after the thread's destructors ran: tokens freed then (static tokens at exit) see `gone`
    // and go to the heap.
    struct Free_list {
        Free_cell* head;
        std::size_t count;
        bool gone;
        bool reaper_made;
    };
    struct Reaper {
        ~Reaper()
        {
            Free_list& list = free_list;
            list.gone = true;
            while (list.head) {
                Free_cell* next = list.head->next;
                ::operator delete(list.head);
                list.head = next;
            }
            list.count = 0;
        }
    };
    static inline thread_local Free_list free_list = {nullptr, 0, false, false};
};

} // namespace FRONT12
} // namespace QV
