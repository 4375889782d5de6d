// Text helpers of the type objects' printable forms.
#pragma once

#include "compiler/vsdk/itype.h"

#include <string>

namespace QV {
namespace VSDK {

inline std::string indent_tabs(int indent)
{
    return std::string(indent > 0 ? static_cast<size_t>(indent) : 0, '\t');
}

// A member declared with `type` and `name` as a structure field or a parameter prints it: an
// array shows the innermost element's name and one bracket pair per level after the member's
// name, innermost level first.
std::string member_text(const IType* type, const char* name);

} // namespace VSDK
} // namespace QV
