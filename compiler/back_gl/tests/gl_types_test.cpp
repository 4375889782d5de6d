// Korvid names as GLSL names and the order in which user structures are declared.
#include "compiler/back_gl/back_gl.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using QV::GEN_GL::Gl_code_generator;
using QV::GEN_GL::Gl_code_generator_plugin;
using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Unit;

class Gl_types_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_session.running()); }
    Unit compile(const char* text)
    {
        std::string messages;
        Unit unit = m_session.compile(text, false, &messages);
        EXPECT_TRUE(unit) << messages;
        if (unit)
            EXPECT_TRUE(unit->get_errors().empty()) << messages;
        return unit;
    }
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    Gl_code_generator_plugin m_plugin;
};

const char* const STRUCTS =
    "enum Mode { mode_a, mode_b };\n"
    "struct Inner { float3 pos; Mode mode; };\n"
    "struct Outer { Inner in_field; float weights[4]; Color my__col; };\n"
    "shader S { input: Outer o; output: Color result; void main() { result = o.my__col; } };\n";

TEST_F(Gl_types_test, StructuresFollowTheStructuresTheyUseAndEnumsAreInts)
{
    Unit unit = compile(STRUCTS);
    ASSERT_TRUE(unit);
    Gl_code_generator generator(&m_plugin, unit.get(), nullptr);
    // Listed users first: the order must still put Inner before Outer.
    auto list = generator.get_unit_type_definitions();
    std::reverse(list.begin(), list.end());
    ASSERT_GE(list.size(), 2u);
    generator.generate_user_types(list);
    const std::string text = generator.code_string();
    const size_t inner = text.find("struct Inner {\n\tvec3 kvd_pos;\n\tint kvd_mode;\n};\n\n");
    const size_t outer =
        text.find("struct Outer {\n\tInner kvd_in_field;\n\tfloat kvd_weights[4];\n\tvec4 kvd_my_col;\n};\n\n");
    ASSERT_NE(inner, std::string::npos) << text;
    ASSERT_NE(outer, std::string::npos) << text;
    EXPECT_LT(inner, outer);
    EXPECT_EQ(text.find("struct Inner", inner + 1), std::string::npos) << "declared twice";
    EXPECT_EQ(text.find("Mode"), std::string::npos) << "an enumeration is no declaration";
    EXPECT_EQ(generator.remap_type("Mode"), "int");
}

TEST_F(Gl_types_test, NameRemapping)
{
    Unit unit = compile(STRUCTS);
    ASSERT_TRUE(unit);
    Gl_code_generator generator(&m_plugin, unit.get(), nullptr);
    struct Case {
        const char* kind;
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"type", "float3", "vec3"},
        {"type", "Outer", "Outer"},
        {"type", "Texture2D_sampler_float4", "sampler2D"},
        {"type", "My__type", "My_type"},
        {"func", "lerp", "mix"},
        {"func", "float2", "vec2"},
        {"var", "a__b", "a_b"},
        {"lit", "light_spot", "LIGHT_SPOT"},
        {"lit", "eye", "10"},
        {"lit", "nothing", "0"},
    };
    for (const Case& c : cases) {
        const std::string kind = c.kind;
        const std::string got = kind == "type"   ? generator.remap_type(c.name)
                                : kind == "func" ? generator.remap_function(c.name)
                                : kind == "var"  ? generator.remap_variable_id(c.name)
                                                 : generator.map_string_literal(c.name);
        EXPECT_EQ(got, c.expected) << c.kind << " " << c.name;
    }
    EXPECT_EQ(generator.get_type_name_by_index(-1), "_invalid_type_");
    EXPECT_EQ(generator.get_type_name_by_index(unit->get_instance_type_list().get_count()), "_invalid_type_");
    ASSERT_GT(unit->get_instance_type_list().get_count(), 0);
    EXPECT_NE(generator.get_type_name_by_index(0), "_invalid_type_");
}

TEST_F(Gl_types_test, TypeNameOfANodeEndsInOneBlank)
{
    Unit unit = compile(STRUCTS);
    ASSERT_TRUE(unit);
    Gl_code_generator generator(&m_plugin, unit.get(), nullptr);
    std::unique_ptr<QV::SYNTAX_TREE::St_node> node(
        QV::SYNTAX_TREE::St_node::create_from_type_name("float3x2", "t.kvd"));
    ASSERT_TRUE(node);
    generator.generate_type_name(node.get());
    EXPECT_STREQ(generator.code_string(), "mat3 ");
}

} // namespace
