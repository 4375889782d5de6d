// Function types of functions, methods and constructors.
#include "compiler/vsdk/types.h"

#include "compiler/vsdk/type_text.h"

namespace QV {
namespace VSDK {

Type_function* Type_function::get_instance(IType* return_type, const char* name)
{
    return new Type_function(return_type, name);
}

// The null return type marks a constructor; equals and to_string both test for it before they use
// the type.
Type_function* Type_function::get_instance(const char* name)
{
    return new Type_function(nullptr, name);
}

Type_function::Type_function(IType* return_type, const char* name)
    : Type<IType_function>(KIND_FUNCTION), m_return_type(return_type), m_name(name ? name : ""),
      m_varargs(0)
{
    if (m_return_type)
        m_return_type->reference();
}

Type_function::~Type_function()
{
    // Only parameters added with hold_reference own a reference, so releasing the others would
    // take away one that belongs to another holder.
    for (Parameter& parameter : m_parameters)
        if (parameter.holds_reference)
            parameter.type->release();
    if (m_return_type)
        m_return_type->release();
}

// The flag is stored with the parameter because the destructor must undo exactly the references
// taken here. A type added without a reference has to stay alive by other means for as long as
// this function uses it.
void Type_function::add_parameter(IType* type, const char* name, Mode mode, bool hold_reference)
{
    if (hold_reference)
        type->reference();
    m_parameters.push_back(Parameter{type, name ? name : "", mode, hold_reference});
}

void Type_function::get_parameter(int index, IType** type, const char** name, Mode* mode) const
{
    // An index out of range leaves the outputs untouched, so callers preset them, as equals does.
    if (index < 0 || index >= get_parameter_count())
        return;
    const Parameter& parameter = m_parameters[static_cast<size_t>(index)];
    if (type)
        *type = parameter.type;
    if (name)
        *name = parameter.name.c_str();
    if (mode)
        *mode = parameter.mode;
}

// Compares return type, varargs and parameter types by position. The function's name, the
// parameter names and the modes play no part, so functions that differ only in "out" against
// "inout" are equal.
bool Type_function::equals(const IType* other) const
{
    if (other == this)
        return true;
    const IType_function* function = other->as_function();
    if (!function || function->get_parameter_count() != get_parameter_count())
        return false;
    const IType* other_return = function->get_return_type();
    // Either both functions have a return type or neither has; past this test other_return is
    // non-null whenever m_return_type is.
    if ((m_return_type == nullptr) != (other_return == nullptr))
        return false;
    if (m_return_type && !m_return_type->equals(other_return))
        return false;
    if (function->get_varargs() != m_varargs)
        return false;
    for (int i = 0; i < get_parameter_count(); ++i) {
        IType* other_type = nullptr;
        const char* other_name = nullptr;
        Mode other_mode = MODE_IN;
        function->get_parameter(i, &other_type, &other_name, &other_mode);
        if (!m_parameters[static_cast<size_t>(i)].type->equals(other_type))
            return false;
    }
    return true;
}

const char* Type_function::to_string(int indent) const
{
    // A negative indent asks for the bare name, the form used for types nested in other text.
    if (indent < 0)
        return get_name();
    std::string text = indent_tabs(indent);
    if (m_return_type)
        text += std::string(m_return_type->to_string(-1)) + " ";
    text += m_name + "(";
    for (size_t i = 0; i < m_parameters.size(); ++i) {
        const Parameter& parameter = m_parameters[i];
        if (i > 0)
            text += ",";
        if (parameter.mode == MODE_OUT)
            text += "out ";
        else if (parameter.mode == MODE_INOUT)
            text += "inout ";
        text += member_text(parameter.type, parameter.name.c_str());
    }
    if (m_varargs != 0) {
        text += ",...";
        // A positive value is printed, so 2 gives ",...<2>", while a negative one gives just
        // ",...".
        if (m_varargs > 0)
            text += "<" + std::to_string(m_varargs) + ">";
    }
    return keep_text(text + ")");
}

} // namespace VSDK
} // namespace QV
