// Where a shader run's outputs lie: the built-in layout by shared string or by text, the
// extended outputs only when asked for, and a function's own layout otherwise.
#include "softshader/runtime/shader_eval.h"
#include "softshader/runtime/state_symbols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace QV {
namespace SWSHADER {
namespace {

// "result" at 8 as a scalar by its internal name only; "shade" at 40 by either name.
class Two_outputs : public Output_layout {
public:
    // The outputs are written only for a name that is known. A true result does not yet mean the
    // output has a place, as \"unplaced\" shows.
    bool get_output(const char* name, bool declared, std::int32_t* offset, ATTR::Type_code* type) const override
    {
        // Known only when asked for by its internal name; the same text as a declared name is a
        // miss.
        if (std::strcmp(name, "result") == 0 && !declared) {
            *offset = 8;
            *type = ATTR::TYPE_SCALAR;
            return true;
        }
        if (std::strcmp(name, "shade") == 0) {
            *offset = 40;
            *type = ATTR::TYPE_VECTOR3;
            return true;
        }
        // Known, but with a negative offset and a valid type. The caller has to treat it as not
        // found and must not let the scalar type through.
        if (std::strcmp(name, "unplaced") == 0) {
            *offset = -1;
            *type = ATTR::TYPE_SCALAR;
            return true;
        }
        return false;
    }
    // The end of the last output: the vector at 40 plus three floats of 4 bytes.
    std::size_t get_output_size() const override { return 52; }
};

TEST(Shader_eval, outputs_are_placed_by_the_built_in_layout_or_the_function)
{
    // Stands in for a compiled function's own layout; it has to outlive each evaluation that
    // points to it.
    const Two_outputs function;
    // Copies, so that only their text matches the shared strings.
    const std::string result(SHADER::RESULT_STRING), sum(SHADER::SUM_STRING);
    struct Case {
        const char* what;
        const Output_layout* function;
        bool builtin, extended;
        const char* name;
        bool declared;
        std::int32_t offset;
        ATTR::Type_code type;
    };
    // The built-in outputs are colours 16 bytes apart: result at 0, light_shadow at 16, then
    // diffuse, glossy, specular and sum at 32, 48, 64 and 80, these four only with the extended
    // outputs. An offset of -1 marks a miss. The cases also fix the precedence: with the built-in
    // layout on, a name it lacks is not looked up in the function, and with it off, the function
    // alone decides, whether or not extended outputs are asked for.
    const Case cases[] = {
        {"result by address", nullptr, true, false, SHADER::RESULT_STRING, false, 0, ATTR::TYPE_COLOR},
        {"result by text", nullptr, true, false, result.c_str(), false, 0, ATTR::TYPE_COLOR},
        {"light_shadow", nullptr, true, false, SHADER::LIGHT_SHADOW_STRING, true, 16, ATTR::TYPE_COLOR},
        {"diffuse without the extended outputs", nullptr, true, false, SHADER::DIFFUSE_STRING, false, -1,
         ATTR::TYPE_ILLEGAL},
        {"diffuse", nullptr, true, true, SHADER::DIFFUSE_STRING, false, 32, ATTR::TYPE_COLOR},
        {"glossy", nullptr, true, true, SHADER::GLOSSY_STRING, false, 48, ATTR::TYPE_COLOR},
        {"specular", nullptr, true, true, SHADER::SPECULAR_STRING, false, 64, ATTR::TYPE_COLOR},
        {"sum by text", nullptr, true, true, sum.c_str(), false, 80, ATTR::TYPE_COLOR},
        {"transparency is no built-in output", nullptr, true, true, SHADER::TRANSPARENCY_STRING, false, -1,
         ATTR::TYPE_ILLEGAL},
        {"the built-in layout holds over a function", &function, true, false, "shade", false, -1,
         ATTR::TYPE_ILLEGAL},
        {"the function's result", &function, false, false, SHADER::RESULT_STRING, false, 8, ATTR::TYPE_SCALAR},
        {"the function's result has no declared name", &function, false, false, "result", true, -1,
         ATTR::TYPE_ILLEGAL},
        {"the function's vector", &function, false, true, "shade", true, 40, ATTR::TYPE_VECTOR3},
        {"an output the function does not place", &function, false, false, "unplaced", false, -1,
         ATTR::TYPE_ILLEGAL},
        {"light_shadow is the built-in layout's", &function, false, false, SHADER::LIGHT_SHADOW_STRING, false, -1,
         ATTR::TYPE_ILLEGAL},
        {"no function and no built-in layout", nullptr, false, false, SHADER::RESULT_STRING, false, -1,
         ATTR::TYPE_ILLEGAL},
        {"no name", nullptr, true, true, nullptr, false, -1, ATTR::TYPE_ILLEGAL},
    };
    for (const Case& c : cases) {
        // A new evaluation for each case, so that no setting carries over from the one before.
        Shader_eval eval;
        eval.function = c.function;
        eval.builtin = c.builtin;
        eval.extended = c.extended;
        // These are also the values expected after a miss, so a hit has to overwrite both, while a
        // miss must leave nothing else behind.
        std::int32_t offset = -1;
        ATTR::Type_code type = ATTR::TYPE_ILLEGAL;
        EXPECT_EQ(eval.get_output_info(c.name, c.declared, &offset, &type), c.offset >= 0) << c.what;
        EXPECT_EQ(offset, c.offset) << c.what;
        EXPECT_EQ(type, c.type) << c.what;
        // The short form has no separate success flag: its -1 is the only sign of a miss, and it
        // must agree with the full query.
        EXPECT_EQ(eval.get_output_offset(c.name, c.declared), c.offset) << c.what;
    }
}

} // namespace
} // namespace SWSHADER
} // namespace QV
