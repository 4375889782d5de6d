// What one shader run's output block is laid out for: a function whose out-parameters place
// the outputs, or the built-in layout of shaders without a function of their own ("result" at
// byte 0, "light_shadow" at 16 and, extended, "diffuse", "glossy", "specular", "sum" at 32 to
// 80, each a colour). The function is seen through the layout it answers, which the traversal's
// function leaves give, so that the runtime does not stand on the traversal.
//
//   Shader_eval eval;                     // built-in, not extended
//   eval.get_output_offset("light_shadow", false);   // 16
//   eval.function = leaf; eval.builtin = false;
//   eval.get_output_offset("result", false);         // the leaf's offset
#ifndef SOFTSHADER_RUNTIME_SHADER_EVAL_H
#define SOFTSHADER_RUNTIME_SHADER_EVAL_H

#include "base/attr/type.h"

#include <cstddef>
#include <cstdint>

namespace QV {
namespace SWSHADER {

// Where a function's named outputs lie in its output block.
class Output_layout {
public:
    virtual ~Output_layout() {}
    // The offset and type of the out-parameter of that name, by its internal name or, with
    // `declared`, by the name its declaration gives; false when there is none.
    virtual bool get_output(const char* name, bool declared, std::int32_t* offset, ATTR::Type_code* type) const = 0;
    // The bytes the outputs take, to the end of the last.
    virtual std::size_t get_output_size() const = 0;
};

struct Shader_eval {
    const Output_layout* function = nullptr;
    bool builtin = true;
    bool extended = false;

    // -1 for a name the layout does not hold, and for any name without the built-in layout
    // or a function.
    std::int32_t get_output_offset(const char* name, bool declared) const;
    // The built-in outputs are colours.
    bool get_output_info(const char* name, bool declared, std::int32_t* offset, ATTR::Type_code* type) const;
};

} // namespace SWSHADER
} // namespace QV

#endif
