// Values collected before their count is known: the defaults written after a declared
// parameter, and the elements of a dynamic array in a shader definition. One container holds
// values of one element type, contiguous, so that the finished list copies into an
// attribute's value block in one piece.
#ifndef IMPEXP_QVTEXT_VALUES_CONTAINER_H
#define IMPEXP_QVTEXT_VALUES_CONTAINER_H

#include "base/attr/type.h"

#include <cstddef>
#include <memory>

namespace QV {
namespace IMPQV {

class Values_container {
public:
    virtual ~Values_container() = default;

    // A container for the element kind of type (an array node's element); null, with
    // warning 28, for a kind no container holds.
    static Values_container* create(const ATTR::Type* type);

    // Appends one value; only a struct's container uses the member type and offset.
    void add_value(const void* value, const ATTR::Type* member_type, size_t offset)
    {
        do_add(value, member_type, offset);
    }
    void start_element() { do_start_element(); }
    void clear() { do_clear(); }
    // The texts the values name now belong to the attribute their bytes were copied into; a
    // container that never hands its values over frees them.
    void hand_over() { m_handed_over = true; }
    const ATTR::Type& get_type() const { return m_type; }
    virtual const void* get_values() const = 0;
    virtual size_t get_count() const = 0;
    void dump() const;

protected:
    explicit Values_container(const ATTR::Type& type) : m_type(type) { m_type.clear_next(); }
    virtual void do_add(const void* value, const ATTR::Type* member_type, size_t offset) = 0;
    virtual void do_clear() = 0;
    virtual void do_start_element() {}
    bool handed_over() const { return m_handed_over; }

private:
    ATTR::Type m_type;
    bool m_handed_over = false;
};

typedef std::shared_ptr<Values_container> Values_ptr;

} // namespace IMPQV
} // namespace QV

#endif
