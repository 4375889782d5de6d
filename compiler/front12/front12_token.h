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

    static void* operator new(std::size_t size)
    {
#ifndef KORVID_TOKEN_HEAP
        Free_list& list = free_list();
        if (size == sizeof(Korvid_token) && list.head && !list_gone()) {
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
        if (size == sizeof(Korvid_token) && !list_gone()) {
            Free_list& list = free_list();
            if (list.count < MAX_KEPT) {
                Free_cell* cell = static_cast<Free_cell*>(pointer);
                cell->next = list.head;
                list.head = cell;
                ++list.count;
                return;
            }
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
    struct Free_list {
        Free_cell* head = nullptr;
        std::size_t count = 0;
        ~Free_list()
        {
            gone() = true;
            while (head) {
                Free_cell* next = head->next;
                ::operator delete(head);
                head = next;
            }
        }
    };
    // Tokens freed on a thread after its list went (static tokens at exit) go to the heap.
    static bool& gone()
    {
        static thread_local bool flag = false;
        return flag;
    }
    static bool list_gone() { return gone(); }
    static Free_list& free_list()
    {
        static thread_local Free_list list;
        return list;
    }
};

} // namespace FRONT12
} // namespace QV
