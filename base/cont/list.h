// Linked lists: Slist (singly linked, owning), Dlist (doubly linked, owning) and Dlist_intr
// (doubly linked through a link member of the element, owning nothing).
#pragma once

#include <cstdint>
#include <utility>

namespace QV {
namespace CONT {

// The ends and length of an owning list, and appending a node at its tail; Node has m_next.
template <typename Node, typename Count>
class List_ends {
public:
    Node* get_head() const { return m_head; }
    Node* get_tail() const { return m_tail; }
    Count size() const { return m_count; }
    bool empty() const { return m_count == 0; }

protected:
    List_ends() = default;
    List_ends(const List_ends&) = delete;
    List_ends& operator=(const List_ends&) = delete;

    void link_at_tail(Node* node)
    {
        if (m_tail)
            m_tail->m_next = node;
        else
            m_head = node;
        m_tail = node;
        ++m_count;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    Count m_count = 0;
};

template <typename T>
struct Slist_node {
    Slist_node* m_next;
    T m_value;
};

template <typename T>
class Slist : public List_ends<Slist_node<T>, uint32_t> {
public:
    typedef Slist_node<T> Node;

    Slist() = default;
    ~Slist() { clear(); }

    void append(const T& value) { this->link_at_tail(new Node{nullptr, value}); }

    // Frees the nodes from the head on.
    void clear()
    {
        while (this->m_head) {
            Node* node = this->m_head;
            this->m_head = node->m_next;
            if (!this->m_head)
                this->m_tail = nullptr;
            --this->m_count;
            delete node;
        }
    }
};

template <typename T>
struct Dlist_node {
    Dlist_node* m_next;
    Dlist_node* m_prev;
    T m_value;
};

template <typename T>
class Dlist : public List_ends<Dlist_node<T>, uint64_t> {
public:
    typedef Dlist_node<T> Node;

    Dlist() = default;
    ~Dlist() { clear(); }

    void append(const T& value) { this->link_at_tail(new Node{nullptr, this->m_tail, value}); }

    // Hands the head's value out and frees its node; false on an empty list.
    bool remove_head(T* value)
    {
        Node* node = this->m_head;
        if (!node)
            return false;
        this->m_head = node->m_next;
        if (this->m_head)
            this->m_head->m_prev = nullptr;
        else
            this->m_tail = nullptr;
        --this->m_count;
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
