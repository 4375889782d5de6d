/*
 * Recognises shader names by a plain substring search, so the term counts wherever it stands in
 * the name.
 */
#include "impexp/qv/anonymous_shader.h"

#include <cstring>

namespace QV {
namespace IMPQV {

const std::string& get_anonymous_shader_term()
{
    static const std::string term = "_anonymous_shader_";
    return term;
}

bool is_shader_anonymous(const char* name)
{
    return !name || std::strstr(name, get_anonymous_shader_term().c_str()) != nullptr;
}

} // namespace IMPQV
} // namespace QV
