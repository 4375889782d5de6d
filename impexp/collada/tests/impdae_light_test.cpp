// Lights: the scene light of each kind, its light shader with the colour scaled by the
// intensity of the extension profiles, and ambient lights, which place no light.
#include "impexp/collada/tests/collada_test_support.h"

#include "base/attr/attribute.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"

#include <gtest/gtest.h>

#include <cmath>

namespace QV {
namespace COLLADA {
namespace {

using TESTING::document;
using TESTING::Import;

// Builds a document with one light, "lamp", instanced by one node, "n". The extra text goes beside
// the common technique inside the light, where the profile extensions belong.
std::string light_document(const std::string& common, const std::string& extra = "")
{
    return document("<library_lights><light id=\"lamp\"><technique_common>" + common +
                    "</technique_common>" + extra +
                    "</light></library_lights><library_visual_scenes><visual_scene id=\"vs\">"
                    "<node id=\"n\"><instance_light url=\"#lamp\"/></node></visual_scene>"
                    "</library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/>"
                    "</scene>");
}

TEST(Collada_light, kinds_become_scene_lights)
{
    struct Case {
        const char* name;
        std::string common;
        LIGHT::Light_type type;
        float spread;
    };
    // The spread is the cosine of half the falloff angle: 60 degrees gives cos(30 degrees), about
    // 0.866. Without a falloff angle the full angle is 180 degrees, so the cosine is about 0. A
    // spread of -2 lies outside the range of a cosine and marks the kinds whose spread is not
    // checked.
    const Case cases[] = {
        {"point", "<point><color>1 1 1</color><quadratic_attenuation>0.5"
                  "</quadratic_attenuation></point>",
         LIGHT::POINT, -2.f},
        {"directional", "<directional><color>1 0 0</color></directional>", LIGHT::INFINITE,
         -2.f},
        {"spot", "<spot><color>1 1 1</color><falloff_angle>60</falloff_angle></spot>",
         LIGHT::SPOT, std::cos(30.f * 0.017453292f)},
        {"spot without falloff", "<spot><color>1 1 1</color></spot>", LIGHT::SPOT,
         std::cos(90.f * 0.017453292f)},
    };
    for (const Case& c : cases) {
        Import import(light_document(c.common));
        const DB::Tag tag = import.tag("t::lamp");
        ASSERT_TRUE(tag.is_valid()) << c.name;
        // The unary plus passes the class id as a value; the macro takes its arguments by
        // reference, which could otherwise require a separate definition of the constant.
        ASSERT_EQ(import.transaction.get_class_id(tag), +LIGHT::Light::CLASS_ID) << c.name;
        DB::Access<LIGHT::Light> light(tag, &import.transaction);
        EXPECT_EQ(light->get_type(), c.type) << c.name;
        if (c.spread > -2.f) {
            EXPECT_NEAR(light->get_spread(), c.spread, 1e-6) << c.name;
        }
        // The node's group holds the light itself.
        DB::Access<INSTANCE::Instance> node(import.tag("t::n"), &import.transaction);
        // The path runs from the node's instance to its group and from there straight to the
        // light, with no further instance between them.
        DB::Access<GROUP::Group> group(node->get_item(), &import.transaction);
        ASSERT_EQ(group->count(), 1u) << c.name;
        EXPECT_EQ(group->get(0), tag) << c.name;
    }
}

TEST(Collada_light, ambient_lights_place_nothing)
{
    // The node does instance this light, so the test covers both the missing scene light and the
    // reference to it.
    Import import(light_document("<ambient><color>0.2 0.2 0.2</color></ambient>"));
    EXPECT_FALSE(import.tag("t::lamp").is_valid());
    // The reference names a light that the document defines, so it must not be reported as
    // unresolved even though nothing was stored for it.
    EXPECT_FALSE(import.logged(34, "names no light"));
    DB::Access<INSTANCE::Instance> node(import.tag("t::n"), &import.transaction);
    DB::Access<GROUP::Group> group(node->get_item(), &import.transaction);
    // The node keeps its group, and the group is simply empty.
    EXPECT_EQ(group->count(), 0u);
}

TEST(Collada_light, shader_colour_is_scaled_by_the_profiles_intensity)
{
    struct Case {
        const char* name;
        std::string extra;
        float intensity;
    };
    // Without an extension the factor is 1. In the last case the 9 of the unknown profile must be
    // passed over and the 0.5 of the profile after it used, which turns (1, 0.5, 0.25) into (0.5,
    // 0.25, 0.125).
    const Case cases[] = {
        {"no extra", "", 1.f},
        {"FCOLLADA", "<extra><technique profile=\"FCOLLADA\"><intensity>2.5</intensity>"
                     "</technique></extra>",
         2.5f},
        {"DRAVIX after another profile",
         "<extra><technique profile=\"other\"><intensity>9</intensity></technique>"
         "<technique profile=\"DRAVIX\"><intensity>0.5</intensity></technique></extra>",
         0.5f},
    };
    for (const Case& c : cases) {
        const std::string text =
            light_document("<point><color>1 0.5 0.25</color></point>", c.extra);
        LOG::TESTING::Log_capture log(0xFFFF);
        DB::TESTING::Map_transaction transaction;
        // The light shader is an instance of this declaration, so it has to be stored before the
        // importer reads the light. That is why the test sets up the transaction and the importer
        // by hand.
        auto* declaration = new FUNCDECL::Function_decl();
        declaration->set_name("collada_soft_light");
        transaction.store(declaration, "collada_soft_light");
        Collada_importer importer;
        ASSERT_TRUE(importer.open(new Memory_reader(text.data(), text.size()), &transaction,
                                  nullptr, "t", "d.dae"));
        ASSERT_TRUE(importer.read(&transaction));
        DB::Access<LIGHT::Light> light(transaction.name_to_tag("t::lamp"), &transaction);
        // The light refers to its shader through a list, which must hold exactly the one made from
        // the declaration.
        ASSERT_EQ(light->get_light_shader().count(), 1u) << c.name;
        DB::Access<FUNCTION::Function> shader(light->get_light_shader().get(0), &transaction);
        const ATTR::Attribute* color = shader->get_input().lookup("color");
        ASSERT_TRUE(color) << c.name;
        // The input's values are read as four consecutive floats: red, green, blue and alpha.
        const float* rgba = reinterpret_cast<const float*>(color->get_values());
        EXPECT_FLOAT_EQ(rgba[0], c.intensity * 1.f) << c.name;
        EXPECT_FLOAT_EQ(rgba[1], c.intensity * 0.5f) << c.name;
        EXPECT_FLOAT_EQ(rgba[2], c.intensity * 0.25f) << c.name;
        // The intensity scales the three colour channels only, so alpha stays 1 even with a factor
        // of 2.5.
        EXPECT_FLOAT_EQ(rgba[3], 1.f) << c.name;
    }
}

TEST(Collada_light, colours_only_inside_lights)
{
    struct Case {
        const char* name;
        std::string common;
    };
    // Both documents are well-formed XML with an element nested in one of its own kind, so the
    // importer's own parent check has to catch them.
    const Case cases[] = {
        {"colour inside a colour", "<point><color>1 1 1<color>0 0 0</color></color></point>"},
        {"ambient inside an ambient", "<ambient><ambient/></ambient>"},
    };
    for (const Case& c : cases) {
        Import import(light_document(c.common));
        EXPECT_TRUE(import.logged(16, "Expected")) << c.name;
    }
}

} // namespace
} // namespace COLLADA
} // namespace QV

namespace QV {
namespace COLLADA {
namespace {

TEST(Collada_light, a_scene_of_a_document_without_lights_gets_one)
{
    struct Case {
        const char* name;
        std::string lights;
        bool missing_light;
    };
    // What counts is whether the document defines a light that becomes a scene light. An ambient
    // light does not, so a document with nothing else still gets the substitute.
    const Case cases[] = {
        {"no lights", "", true},
        {"only ambient", "<light id=\"a\"><technique_common><ambient><color>1 1 1</color>"
                         "</ambient></technique_common></light>",
         true},
        // A light that no node places still counts.
        {"an unplaced light", "<light id=\"p\"><technique_common><point><color>1 1 1</color>"
                              "</point></technique_common></light>",
         false},
    };
    for (const Case& c : cases) {
        // The light library follows the visual scene here, so whether a light is missing cannot be
        // settled when the visual scene ends.
        Import import(document("<library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\"/>"
                               "</visual_scene></library_visual_scenes>"
                               "<library_lights>" +
                               c.lights +
                               "</library_lights><scene><instance_visual_scene url=\"#vs\"/>"
                               "</scene>"));
        const DB::Tag instance = import.tag("t::missing_light_inst_01");
        EXPECT_EQ(instance.is_valid(), c.missing_light) << c.name;
        DB::Access<GROUP::Group> root(import.importer.get_rootgroup(), &import.transaction);
        // The document's single node is always in the root group, and the substitute light makes
        // it two.
        EXPECT_EQ(root->count(), c.missing_light ? 2u : 1u) << c.name;
        if (!c.missing_light)
            continue;
        // The substitute is appended after the document's own nodes, so their positions in the
        // group do not change.
        EXPECT_EQ(root->get(1), instance) << c.name;
        DB::Access<INSTANCE::Instance> placed(instance, &import.transaction);
        DB::Access<LIGHT::Light> light(placed->get_item(), &import.transaction);
        EXPECT_EQ(light->get_type(), LIGHT::INFINITE) << c.name;
        // The eye at (1, 1, 1) goes to the light's origin.
        const INSTANCE::Matrix4x4d& m = placed->get_transform();
        // Multiplying the row vector (1, 1, 1, 1) by the matrix adds up its four rows, so each sum
        // is one coordinate of the eye in the light's space and has to be 0.
        for (size_t k = 0; k < 3; ++k)
            EXPECT_NEAR(m(0, k) + m(1, k) + m(2, k) + m(3, k), 0.0, 1e-12) << c.name << k;
    }
}

} // namespace
} // namespace COLLADA
} // namespace QV
