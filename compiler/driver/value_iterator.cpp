// The value iterator of the programming interface.
#include "compiler/driver/value_iterator.h"

namespace QV {
namespace VSDK {

Value_iterator_imp::Value_iterator_imp(IType* type, const void* values)
    : m_count(1), m_type(type), m_values(values)
{
    if (m_type)
        m_type->reference();
}

Value_iterator_imp::~Value_iterator_imp()
{
    if (m_type)
        m_type->release();
}

int Value_iterator_imp::reference()
{
    return ++m_count;
}

void Value_iterator_imp::release()
{
    if (m_count.fetch_sub(1) == 1)
        delete this;
}

Interface* Value_iterator_imp::get_interface(int id)
{
    if (id != INTERFACE_ID)
        return nullptr;
    reference();
    return this;
}

Interface* Value_iterator_imp::get_interface_target()
{
    return this;
}

} // namespace VSDK
} // namespace QV
