#ifndef SOFTSHADER_RUNTIME_SOFTWARE_SHADER_H
#define SOFTSHADER_RUNTIME_SOFTWARE_SHADER_H

#include "base/stlext/pointers.h"

#include <qv/korvid_runtime.h>

#include <map>
#include <string>

namespace QV {
namespace DB {
struct Tag;
class Transaction;
} // namespace DB

namespace SOFTSHAD {

// A loaded software shader. The BSDFs it makes go back to it, since only the plug-in that
// made a BSDF knows how to free it.
class Software_shader : public STLEXT::Abstract_interface
{
public:
    // Takes back a BSDF that this shader made; null is ignored.
    virtual void release_brdf_shader_instance(SHADER::Brdf* brdf) = 0;

    // What a function leaf asks of the shader it caches. A shader that answers none of them
    // makes no instance.
    virtual bool is_brdf_shader() const { return false; }
    // Adds the generated code's parameter names mapped to those of the element at tag (the
    // function's material when it has one, else the function).
    virtual void fill_parameter_map(const DB::Tag& tag, DB::Transaction* transaction,
                                    std::map<std::string, std::string>* names) const
    {
        (void)tag;
        (void)transaction;
        (void)names;
    }
    // A new instance reading its inputs through the block; null when none can be made.
    virtual SHADER::Shader* new_shader_instance(SHADER::Data_block* inputs)
    {
        (void)inputs;
        return nullptr;
    }
    virtual SHADER::Brdf* new_brdf_instance(SHADER::Data_block* inputs)
    {
        (void)inputs;
        return nullptr;
    }
};

} // namespace SOFTSHAD
} // namespace QV

#endif
