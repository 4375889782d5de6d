// Material blocks read from scene text: their shader groups filled from shader lists, with
// the anonymous shaders named after the material, and attributes on the material's inputs.
#include "impexp/qvtext/tests/qv_import_fixture.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/material.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using IMPQV_TESTING::Import;
using QV::DB::Tag;
using QV::LOG::TESTING::Log_capture;
using QV::MATERIAL::Material;
namespace MATERIAL = QV::MATERIAL;

namespace {

std::vector<Tag> members(const Material* m, MATERIAL::Shader_type type)
{
    const QV::GROUP::Group* g = m->get_group(type);
    std::vector<Tag> result;
    if (g)
        for (unsigned i = 0; i < g->count(); ++i)
            result.push_back(g->get(i));
    return result;
}

} // namespace

TEST(Qv_material, shader_lists_fill_the_groups_and_name_anonymous_shaders_per_material)
{
    Log_capture log(0xFFF);
    Import in("declare \"shade\" (scalar k)\n"
              "shader \"named\" \"shade\" ()\n"
              "material \"mat\"\n"
              "  opaque attribute boolean \"custom\" on\n"
              "  \"shade\" (\"k\" 1) \"shade\" () = \"named\"\n"
              "  displace\n"
              "  volume \"shade\" ()\n"
              "  photon \"shade\" ()\n"
              "end material\n"
              "material \"other\" \"shade\" () end material\n");
    ASSERT_TRUE(in.opened);
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    const Material* m = in.get<Material>("mat");
    ASSERT_NE(m, nullptr);
    const Tag a0 = in.t.name_to_tag("mat_anonymous_shader_0");
    const Tag a1 = in.t.name_to_tag("mat_anonymous_shader_1");
    const Tag a2 = in.t.name_to_tag("mat_anonymous_shader_2");
    ASSERT_TRUE(a0.is_valid() && a1.is_valid() && a2.is_valid());
    EXPECT_EQ(members(m, MATERIAL::SHADER_SURFACE),
              std::vector<Tag>({a0, a1, in.t.name_to_tag("named")}));
    EXPECT_TRUE(members(m, MATERIAL::SHADER_DISPLACEMENT).empty());
    EXPECT_EQ(members(m, MATERIAL::SHADER_VOLUME), std::vector<Tag>({a2}));
    // An unsupported kind creates its shader and attaches it nowhere.
    EXPECT_TRUE(in.t.name_to_tag("mat_anonymous_shader_3").is_valid());
    EXPECT_TRUE(log.contains("Material PHOTON not supported - found at material \"mat\""));
    EXPECT_NE(m->get_input().lookup("custom"), nullptr);
    // The next material counts from 0 again.
    const Material* other = in.get<Material>("other");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(members(other, MATERIAL::SHADER_SURFACE),
              std::vector<Tag>({in.t.name_to_tag("other_anonymous_shader_0")}));
}
