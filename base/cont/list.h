// Linked lists: Slist (singly linked, owning), Dlist (doubly linked, owning) and Dlist_intr
// (doubly linked through a link member of the element, owning nothing).
#pragma once

#include <cstdint>
#include <utility>

namespace QV {
namespace CONT {

template <typename T>
class Slist {
public:
    struct Node {
        Node* m_next;
        T m_value;
    };

    Slist() = default;
    Slist(const Slist&) = delete;
    Slist& operator=(const Slist&) = delete;
    ~Slist() { clear(); }

    void append(const T& value)
    {
        Node* node = new Node{nullptr, value};
        if (m_tail)
            m_tail->m_next = node;
        else
            m_head = node;
        m_tail = node;
        ++m_count;
    }

    // Frees the nodes from the head on.
    void clear()
    {
        while (m_head) {
            Node* node = m_head;
            m_head = node->m_next;
            if (!m_head)
                m_tail = nullptr;
            --m_count;
            delete node;
        }
    }

    Node* get_head() const { return m_head; }
    Node* get_tail() const { return m_tail; }
    uint32_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

private:
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    uint32_t m_count = 0;
};

template <typename T>
class Dlist {
public:
    struct Node {
        Node* m_next;
        Node* m_prev;
        T m_value;
    };

    Dlist() = default;
    Dlist(const Dlist&) = delete;
    Dlist& operator=(const Dlist&) = delete;
    ~Dlist() { clear(); }

    void append(const T& value)
    {
        Node* node = new Node{nullptr, m_tail, value};
        if (m_tail)
            m_tail->m_next = node;
        else
            m_head = node;
        m_tail = node;
        ++m_count;
    }

    // Hands the head's value out and frees its node; false on an empty list.
    bool remove_head(T* value)
    {
        Node* node = m_head;
        if (!node)
            return false;
        m_head = node->m_next;
        if (m_head)
            m_head->m_prev = nullptr;
        else
            m_tail = nullptr;
        --m_count;
        if (value)
            *value = std::move(node->m_value);
        delete node;
        return true;
    }

    void clear()
    {
        while (remove_head(nullptr)) {
        }
    }

    Node* get_head() const { return m_head; }
    Node* get_tail() const { return m_tail; }
    uint64_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

private:
    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    uint64_t m_count = 0;
};

// Links of one element in one Dlist_intr.
template <typename T>
struct Dlist_link {
    T* m_next = nullptr;
    T* m_prev = nullptr;
};

// link: pointer to the element's Dlist_link<T> member.
template <typename T, Dlist_link<T> T::*link>
class Dlist_intr {
public:
    Dlist_intr() = default;
    Dlist_intr(const Dlist_intr&) = delete;
    Dlist_intr& operator=(const Dlist_intr&) = delete;

    void append(T* e)
    {
        (e->*link).m_next = nullptr;
        (e->*link).m_prev = m_tail;
        if (m_tail)
            (m_tail->*link).m_next = e;
        else
            m_head = e;
        m_tail = e;
        ++m_count;
    }

    // e must be in this list; its own links are left as they were.
    void remove(T* e)
    {
        T* next = (e->*link).m_next;
        T* prev = (e->*link).m_prev;
        if (e == m_head) {
            m_head = next;
            if (next)
                (next->*link).m_prev = nullptr;
        } else {
            (prev->*link).m_next = next;
        }
        if (e == m_tail) {
            m_tail = prev;
            if (prev)
                (prev->*link).m_next = nullptr;
        } else {
            (next->*link).m_prev = prev;
        }
        --m_count;
    }

    T* get_head() const { return m_head; }
    T* get_tail() const { return m_tail; }
    static T* get_next(const T* e) { return (e->*link).m_next; }
    static T* get_prev(const T* e) { return (e->*link).m_prev; }
    uint64_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

private:
    T* m_head = nullptr;
    T* m_tail = nullptr;
    uint64_t m_count = 0;
};

} // namespace CONT
} // namespace QV
