/*
 * Checks where shader results and parameters lie in raw memory blocks and that access stays within
 * them. The first tests ask a data block for outputs by name, under the built-in layouts and under
 * a function's own layout, and compare the returned address with the start of the block. The next
 * ones follow blocks through growth, release and reference counting back to the context's free
 * lists. The last one copies input parameters out of a function's data and expects a refusal when
 * the name, type or extent does not fit.
 */
#include "raytrace/swrclib/swrclib_data_block.h"

#include "base/attr/attribute.h"
#include "scene/traverse/traverse_func.h"
#include "softshader/runtime/state_symbols.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace QV {
namespace SWRCLIB {
namespace {

TEST(Swrclib_data_block, builtin_outputs_by_address_then_text)
{
    SWSHADER::Shader_context context;
    Swrclib_data_block plain(&context, Shader_eval());
    Shader_eval extended_eval;
    extended_eval.extended = true;
    Swrclib_data_block extended(&context, extended_eval);
    ASSERT_TRUE(plain.is_valid());
    // A copy of the text has an address of its own, so the lookup can succeed only by comparing
    // characters.
    const std::string sum_copy = "sum";
    // The extended layout keeps the two plain offsets and adds four outputs, 16 bytes apart from
    // 32 to 80. An unknown name, an empty one and a null pointer must give null in both layouts.
    struct Case {
        const char* name;
        long plain_offset;     // -1: null
        long extended_offset;
    } cases[] = {{SHADER::RESULT_STRING, 0, 0},       {"result", 0, 0},
                 {SHADER::LIGHT_SHADOW_STRING, 16, 16}, {"diffuse", -1, 32},
                 {"glossy", -1, 48},                  {"specular", -1, 64},
                 {sum_copy.c_str(), -1, 80},           {"transparency", -1, -1},
                 {"", -1, -1},                        {nullptr, -1, -1}};
    for (const Case& c : cases) {
        const std::string label = c.name ? c.name : "(null)";
        void* p = plain.get_field(c.name);
        void* e = extended.get_field(c.name);
        EXPECT_EQ(p ? static_cast<unsigned char*>(p) - plain.data() : -1, c.plain_offset) << label;
        EXPECT_EQ(e ? static_cast<unsigned char*>(e) - extended.data() : -1, c.extended_offset) << label;
    }
    EXPECT_GE(plain.size(), std::size_t(4096));
}

TEST(Swrclib_data_block, a_functions_outputs_are_checked_against_the_block)
{
    SWSHADER::Shader_context context;
    TRAVERSE::Leaf_func function;
    Shader_eval eval;
    eval.function = &function;
    // With builtin off, the offsets come from the function's output table instead of the fixed
    // layout.
    eval.builtin = false;
    struct Case {
        std::uint32_t output_size;
        std::int32_t offset;
        ATTR::Type_code type;
        bool found;
        std::size_t least_block;
    } cases[] = {
        {0, 0, ATTR::TYPE_COLOR, true, 4096},
        {0, 4080, ATTR::TYPE_COLOR, true, 4096},
        // A colour of 16 bytes at 4088 would run 8 bytes past a 4096-byte block.
        {0, 4088, ATTR::TYPE_COLOR, false, 4096},
        {0, 4092, ATTR::TYPE_SCALAR, true, 4096},
        {0, -4, ATTR::TYPE_SCALAR, false, 4096},
        // Outputs beyond 4096 bytes get a block that holds them.
        {10000, 9984, ATTR::TYPE_COLOR, true, 10000},
        {10000, 20000, ATTR::TYPE_COLOR, false, 10000},
    };
    for (const Case& c : cases) {
        // The layout has to be in place before the block is constructed, because the block is
        // sized from it. A size of 0 still gives at least 4096 bytes.
        function.m_output_size = c.output_size;
        function.m_result_output[0] = {c.offset, c.type};
        Swrclib_data_block block(&context, eval);
        ASSERT_TRUE(block.is_valid());
        EXPECT_GE(block.size(), c.least_block) << c.offset;
        void* field = block.get_field(SHADER::RESULT_STRING);
        EXPECT_EQ(field != nullptr, c.found) << c.offset;
        if (field) {
            EXPECT_EQ(static_cast<unsigned char*>(field) - block.data(), c.offset);
            // Writing the whole value stays inside the block (the sanitizer would see it).
            std::memset(field, 0x5A, ATTR::Type::sizeof_one(c.type));
        }
    }
}

TEST(Swrclib_data_block, a_grown_layout_takes_a_larger_block_and_blocks_go_back_to_the_pool)
{
    SWSHADER::Shader_context context;
    TRAVERSE::Leaf_func function;
    function.m_output_size = 9000;
    function.m_result_output[0] = {8900, ATTR::TYPE_SCALAR};
    {
        Swrclib_data_block block(&context, Shader_eval());
        // The built-in layout puts the result at offset 0; the function's layout set below moves
        // it to 8900, which needs the larger block.
        EXPECT_EQ(block.get_field(SHADER::RESULT_STRING), block.data());
        Shader_eval eval;
        eval.function = &function;
        eval.builtin = false;
        block.set_eval(eval);
        EXPECT_GE(block.size(), std::size_t(9000));
        ASSERT_NE(block.get_field(SHADER::RESULT_STRING), nullptr);
        // After a release, lookups must give null rather than an address in a block that has gone
        // back. Allocating again must still honour the 9000 bytes of the current layout.
        block.release_shader_block();
        EXPECT_FALSE(block.is_valid());
        EXPECT_EQ(block.get_field(SHADER::RESULT_STRING), nullptr);
        EXPECT_TRUE(block.alloc_shader_block());
        EXPECT_GE(block.size(), std::size_t(9000));
    }
    // Both sizes are back on the free lists: no new block is made for either.
    const std::uint32_t made = context.get_created_block_count();
    // Both blocks are held at once, so a single free block cannot serve the two requests. The
    // small one was returned when the layout grew, the large one when the scope ended.
    SWSHADER::Shader_block* a = context.alloc_shader_block(4096);
    SWSHADER::Shader_block* b = context.alloc_shader_block(9000);
    EXPECT_EQ(context.get_created_block_count(), made);
    context.release_shader_block(a);
    context.release_shader_block(b);
}

TEST(Shader_block_ref, counts_its_holders)
{
    SWSHADER::Shader_context context;
    SWSHADER::Shader_block* raw = context.alloc_shader_block(64);
    {
        Shader_block_ref a(raw);
        Shader_block_ref b = a;
        Shader_block_ref c;
        c = b;
        // Assigning a reference to itself must leave the count alone; a, b and c still make three
        // holders.
        Shader_block_ref& same = c;
        c = same;
        EXPECT_EQ(raw->count, 3);
        a.reset();
        EXPECT_EQ(raw->count, 2);
    }
    EXPECT_EQ(raw->count, 0);
    // Given back once, at the last release: the next request reuses it.
    EXPECT_EQ(context.alloc_shader_block(64), raw);
    context.release_shader_block(raw);
}

} // namespace
} // namespace SWRCLIB
} // namespace QV

namespace QV {
namespace SWRCLIB {
namespace {

TEST(Copy_input_parameter, needs_the_type_and_the_whole_value_inside_the_block)
{
    SWSHADER::Shader_context::init();
    TRAVERSE::Leaf_func function;
    function.m_data = std::make_shared<TRAVERSE::Parameter_block>(16);
    const float kd = 0.75f;
    // Byte 4 is the offset that the "kd" entry declares below.
    std::memcpy(function.m_data->data() + 4, &kd, 4);
    function.m_inputs[std::int32_t(ATTR::Attribute::id_create("kd"))] = {4, ATTR::TYPE_SCALAR};
    function.m_inputs[std::int32_t(ATTR::Attribute::id_create("tint"))] = {8, ATTR::TYPE_COLOR};
    // The -1 values show whether a call wrote to the output.
    float out[4] = {-1, -1, -1, -1};
    EXPECT_TRUE(copy_input_parameter(&function, "kd", SOFTSHAD::Type_code::SCALAR, out));
    EXPECT_EQ(out[0], 0.75f);
    // Set back after the one successful copy, so the last check covers the refused calls that
    // follow.
    out[0] = -1;
    // The value is stored as a scalar, so a request for an integer is refused although the bytes
    // are there.
    EXPECT_FALSE(copy_input_parameter(&function, "kd", SOFTSHAD::Type_code::INT, out));
    // A colour of 16 bytes at offset 8 would read 8 bytes past the 16-byte block.
    EXPECT_FALSE(copy_input_parameter(&function, "tint", SOFTSHAD::Type_code::COLOR, out));
    EXPECT_FALSE(copy_input_parameter(&function, "missing", SOFTSHAD::Type_code::SCALAR, out));
    EXPECT_FALSE(copy_input_parameter(nullptr, "kd", SOFTSHAD::Type_code::SCALAR, out));
    EXPECT_EQ(out[0], -1.0f);
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
