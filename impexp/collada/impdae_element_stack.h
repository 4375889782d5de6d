// The open element objects of a COLLADA document, bottom (the root) first, and the checks
// handlers and finalizers make on it. An entry may hold no object (a refused technique);
// such an entry has no type name and never matches one.
#ifndef IMPEXP_COLLADA_IMPDAE_ELEMENT_STACK_H
#define IMPEXP_COLLADA_IMPDAE_ELEMENT_STACK_H

#include "impexp/collada/impdae_elements.h"

#include <string>
#include <vector>

namespace QV {
namespace COLLADA {

class Element_stack {
public:
    void push(const Element_ptr& element) { m_entries.push_back(element); }
    // Both need a non-empty stack.
    void pop() { m_entries.pop_back(); }
    Element_ptr& top() { return m_entries.back(); }
    const Element_ptr& top() const { return m_entries.back(); }
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    // The bottom entry as the document root, or null when it is none.
    Collada* get_root() const;
    // Bottom first.
    const std::vector<Element_ptr>& entries() const { return m_entries; }

private:
    std::vector<Element_ptr> m_entries;
};

// The type name of the top entry, or null for an empty stack or an entry without object.
const std::string* top_type_name(const Element_stack& stack);

// Whether an element of the type name is open anywhere on the stack.
bool is_inside(const Element_stack& stack, const std::string& type_name);

// Whether the top has the type name. A mismatch is reported (error 16) when asked; an empty
// stack or an empty entry is a mismatch, reported with the tracker given.
bool check_stack(const Element_stack& stack, const Scene_tracker& tracker,
                 const std::string& type_name, bool report);

void report_unexpected_element(const Scene_tracker& tracker, const std::string& expected,
                               const std::string& found);
void report_invalid_attribute(const Scene_tracker& tracker, const std::string& type_name,
                              const char* attribute);
void report_invalid_attribute(const Scene_tracker& tracker, const Element_ptr& element,
                              const char* attribute);

// Whether the top element's techniques are core techniques (not those of an effect profile).
bool check_for_technique_core(const Element_stack& stack);

// The top as the class T when its type name is T's; null otherwise.
template <class T>
T* top_as(const Element_stack& stack)
{
    const std::string* name = top_type_name(stack);
    if (!name || *name != T::type_name())
        return nullptr;
    return static_cast<T*>(stack.top().get());
}

} // namespace COLLADA
} // namespace QV

#endif
