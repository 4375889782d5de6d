// Material blocks read from scene text: their shader groups filled from shader lists, with
// the anonymous shaders named after the material, and attributes on the material's inputs.
#include "impexp/qvtext/tests/qv_import_fixture.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/function.h"
#include "base/attr/attribute.h"
#include "scene/element/group.h"
#include "scene/element/light.h"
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

// Lists the shaders attached for one type, in the order of the group. A missing group and an empty
// one both give an empty vector, so callers cannot tell them apart.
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
    // Anonymous shaders are numbered in order of appearance, whatever list they stand in: the two
    // surface shaders take 0 and 1, the volume shader 2 and the photon shader 3. "named" is a
    // reference and uses no number.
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
    // False also comes back when the input breaks off with an error, so the log has to show that
    // the parsing was not given up.
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    const Material* m = in.get<Material>("mat");
    ASSERT_NE(m, nullptr);
    const Tag a0 = in.t.name_to_tag("mat_anonymous_shader_0");
    const Tag a1 = in.t.name_to_tag("mat_anonymous_shader_1");
    const Tag a2 = in.t.name_to_tag("mat_anonymous_shader_2");
    ASSERT_TRUE(a0.is_valid() && a1.is_valid() && a2.is_valid());
    // Vector equality also checks the order: "named" was chained last with "=" and must come last.
    EXPECT_EQ(members(m, MATERIAL::SHADER_SURFACE),
              std::vector<Tag>({a0, a1, in.t.name_to_tag("named")}));
    // "displace" stands in the block without a shader list, which is accepted and attaches
    // nothing.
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

TEST(Qv_material, a_reference_to_a_material_declaration_makes_a_material_a_light_can_take)
{
    Log_capture log(0xFFF);
    // "mdecl" is put in the store below, while "nodecl" is declared nowhere, so the last light's
    // reference can create nothing.
    Import in("light \"lamp\" \"mdecl\" (\"k\" 0.5) end light\n"
              "material \"block\" \"mdecl\" () end material\n"
              "light \"plain\" \"nodecl\" () end light\n");
    // Stored before read_all parses the text, so that the references to "mdecl" find the
    // declaration of a material and not of a shader.
    auto* decl = new MATERIAL::Material_decl;
    decl->add_input(new QV::ATTR::Attribute(QV::ATTR::TYPE_SCALAR, "k"));
    in.t.store(decl, "mdecl", Tag(), 0, 255);
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    const Material* made = in.get<Material>("lamp_anonymous_shader_0");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(Tag(made->get_decl()), in.t.name_to_tag("mdecl"));
    const QV::ATTR::Attribute* k = made->get_input().lookup("k");
    ASSERT_NE(k, nullptr);
    // The values are raw bytes; reading them as a float is right because "k" was declared as
    // TYPE_SCALAR.
    EXPECT_EQ(*reinterpret_cast<const float*>(k->get_values()), 0.5f);
    const QV::LIGHT::Light* lamp = in.get<QV::LIGHT::Light>("lamp");
    ASSERT_NE(lamp, nullptr);
    // The material becomes the light's definition and is not listed among its light shaders as
    // well.
    EXPECT_EQ(Tag(lamp->get_light_def()), in.t.name_to_tag("lamp_anonymous_shader_0"));
    EXPECT_EQ(lamp->get_light_shader().count(), 0u);
    // A light whose own reference made nothing takes no earlier material.
    ASSERT_NE(in.get<QV::LIGHT::Light>("plain"), nullptr);
    EXPECT_FALSE(in.get<QV::LIGHT::Light>("plain")->get_light_def().is_valid());
    // Inside a material block the referenced material is a material of its own.
    EXPECT_NE(in.get<Material>("block"), nullptr);
    EXPECT_NE(in.get<Material>("block_anonymous_shader_0"), nullptr);
    EXPECT_TRUE(members(in.get<Material>("block"), MATERIAL::SHADER_SURFACE).empty());
}
