// The value iterator of the programming interface: walks a value block of a language type.
#ifndef COMPILER_DRIVER_VALUE_ITERATOR_H
#define COMPILER_DRIVER_VALUE_ITERATOR_H

#include "compiler/vsdk/itype.h"

#include <atomic>
#include <cstdint>

namespace QV {
namespace VSDK {

// Interface id 13.
class IValue_iterator : public Interface {
public:
    static const int INTERFACE_ID = 13;
};

class Value_iterator_imp : public IValue_iterator {
public:
    // An iterator over `values`, a block laid out by `type` (null: no block). Takes one
    // reference on the type; the new object holds one reference for its creator.
    Value_iterator_imp(IType* type, const void* values);

    int reference() override;
    void release() override;
    // Id 13 gives the iterator itself (one reference more); every other id null.
    Interface* get_interface(int id) override;
    Interface* get_interface_target() override;

    IType* get_element_type() const { return m_type; }
    const void* get_val_block() const { return m_values; }
    std::int32_t get_reference_count() const { return m_count.load(); }

protected:
    ~Value_iterator_imp() override;

private:
    Value_iterator_imp(const Value_iterator_imp&) = delete;
    Value_iterator_imp& operator=(const Value_iterator_imp&) = delete;

    std::atomic<std::int32_t> m_count;
    IType* m_type;
    const void* m_values;
};

} // namespace VSDK
} // namespace QV

#endif
