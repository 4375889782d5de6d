// Walks over the values of a block laid out by a type description.
//
// `Type_value_iterator` visits every single value and every array element in layout order
// and also stops where structs and arrays begin and end; it follows dynamic arrays into
// their separately allocated element storage. `Skipping_type_value_iter` stops on values
// only:
//
//   for (Skipping_type_value_iter it(&type, block), end; it != end; ++it)
//       use(it.get_type(), it.get_value());
#ifndef BASE_ATTR_VALUE_ITERATOR_H
#define BASE_ATTR_VALUE_ITERATOR_H

#include "base/attr/type.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace ATTR {

// Elements of node at value: its array size, or for a dynamic array the count in its slot.
uint64_t get_count(const Type* node, const char* value);

class Type_value_iterator {
public:
    // A null type gives an iterator that is at its end.
    explicit Type_value_iterator(const Type* type = nullptr, const char* data = nullptr);
    virtual ~Type_value_iterator() = default;
    Type_value_iterator(const Type_value_iterator&) = default;
    Type_value_iterator& operator=(const Type_value_iterator&) = default;

    // The node at the current position, null at the end.
    const Type* get_type() const { return m_current; }
    const Type* dereference() const { return m_current; }
    const Type& operator*() const { return *m_current; }
    const Type* operator->() const { return m_current; }
    // The current value; for a string node the stored text pointer itself.
    const char* get_value() const;
    // The storage being walked: the block, or the innermost dynamic array's elements.
    const char* get_value_ptr() const { return m_base; }
    size_t get_offset() const { return m_offset; }
    void set_offset(size_t offset) { m_offset = offset; }
    // Elements left at the current array level, the current one included.
    uint64_t get_arraycount() const { return m_arraycount; }
    bool is_struct_start() const { return m_struct_start; }
    bool is_struct_end() const { return m_struct_end; }
    bool is_array_start() const { return m_array_start; }
    bool is_array_end() const { return m_array_end; }
    bool at_end() const { return m_current == nullptr; }

    void increment();
    Type_value_iterator& operator++()
    {
        increment();
        return *this;
    }
    bool equal(const Type_value_iterator& other) const;
    bool operator==(const Type_value_iterator& other) const { return equal(other); }
    bool operator!=(const Type_value_iterator& other) const { return !equal(other); }

    // Logs the position (info, then a debug line).
    void dump() const;

protected:
    virtual void pre_increment() {}
    virtual void post_increment() {}
    // Moves to the next position, whatever it is.
    void step();

private:
    struct Frame {
        enum Kind { CHAIN, STRUCT, ARRAY } kind;
        const Type* node;    // CHAIN: the member due; STRUCT, ARRAY: the level's node
        const Type* element; // ARRAY: the element node
        const char* base;
        size_t offset;       // CHAIN: the member's offset; STRUCT: the struct's; ARRAY: element 0's
        size_t element_size;
        uint64_t index;
        uint64_t count;
        int phase;
    };

    void enter(const Type* node, const char* base, size_t offset);
    void emit(const Type* node, const char* base, size_t offset, uint64_t arraycount);

    const char* m_data;
    size_t m_start;
    std::vector<Frame> m_stack;
    const Type* m_current;
    const char* m_base;
    size_t m_offset;
    uint64_t m_arraycount;
    bool m_struct_start;
    bool m_struct_end;
    bool m_array_start;
    bool m_array_end;
};

// Stops on values only.
class Skipping_type_value_iter : public Type_value_iterator {
public:
    explicit Skipping_type_value_iter(const Type* type = nullptr, const char* data = nullptr);

protected:
    void post_increment() override;
};

} // namespace ATTR
} // namespace QV

#endif
