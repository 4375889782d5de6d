#include "compiler/vsdk/shader_kinds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QV::VSDK;

// The option texts the back ends, the preview and the shader database read and write: a text
// read back names its kind, and only the four parts of a material count as material kinds.
TEST(Shader_kinds, every_kind_reads_back_from_its_text)
{
    struct Case {
        int kind;
        const char* text;
        bool material;
    };
    const Case cases[] = {
        {SHADER_KIND_GENERIC, "generic", false},      {SHADER_KIND_SURFACE, "surface", true},
        {SHADER_KIND_LIGHT, "light", true},           {SHADER_KIND_ENVIRONMENT, "environment", true},
        {SHADER_KIND_VOLUME, "volume", true},         {SHADER_KIND_DISPLACEMENT, "displacement", false},
        {SHADER_KIND_LENS, "lens", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_NE(shader_kind_name(c.kind), nullptr);
        EXPECT_EQ(std::string(shader_kind_name(c.kind)), c.text);
        EXPECT_EQ(find_shader_kind(c.text), c.kind);
        EXPECT_EQ(is_material_shader_kind(c.text), c.material);
    }
    for (const char* unknown : {"", "Surface", "displace", "surface ", "lights"}) {
        SCOPED_TRACE(unknown);
        EXPECT_EQ(find_shader_kind(unknown), -1);
        EXPECT_FALSE(is_material_shader_kind(unknown));
    }
    EXPECT_EQ(find_shader_kind(nullptr), -1);
    EXPECT_EQ(shader_kind_name(-1), nullptr);
    EXPECT_EQ(shader_kind_name(SHADER_KIND_COUNT), nullptr);
}

} // namespace
