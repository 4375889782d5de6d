// Names of shader instances a text scene made without a name of their own: they contain a
// fixed term, by which exporters recognise them and write them inline.
#ifndef IMPEXP_QV_ANONYMOUS_SHADER_H
#define IMPEXP_QV_ANONYMOUS_SHADER_H

#include <string>

namespace QV {
namespace IMPQV {

// "_anonymous_shader_", the same object on every call.
const std::string& get_anonymous_shader_term();
// True for a null name and for a name that contains the term.
bool is_shader_anonymous(const char* name);

} // namespace IMPQV
} // namespace QV

#endif
