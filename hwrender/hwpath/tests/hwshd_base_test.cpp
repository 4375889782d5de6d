/*
 * Checks what a shading path answers when it overrides no optional query, how the two absent paths
 * refuse work, how material keys are ordered and looked up by part, and how output names become a
 * string and a key. The path and key-order tests build a small scene through the fixture, add its
 * contents first and then take the access that contexts and shader keys are made from. The
 * remaining tests need no scene.
 */
#include "hwrender/hwpath/hwshd_base.h"

#include "shaderdb/testing/scene_fixture.h"

#include <gtest/gtest.h>

namespace QV {
namespace HWSHADER {
namespace {

using SHADERDB::Shader_key;
using SHADERDB::TESTING::Scene_fixture;

// A path that keeps every default of the optional operations.
class Plain_path : public Hwshd_base {
public:
    using Hwshd_base::Hwshd_base;
    bool activate_material(const HWLIB::Scene_context&, const Material_key&, int,
                           const HWLIB::Output_names&, bool*) override
    {
        return true;
    }
    void deactivate_material() override {}
    bool is_supported() override { return true; }
    bool is_feature_supported(HWLIB::Shading_feature) const override { return false; }
    void flush_shader_caches() override {}
};

TEST(Hwshd_base, a_path_without_its_own_query_asks_for_exactly_normals_and_texture_space_0)
{
    Scene_fixture fixture;
    const TRAVERSE::Access_scene scene = fixture.access();
    const HWLIB::Scene_context context(scene, &fixture.transaction());
    // The fixture's address serves as a recognisable non-null manager pointer; the test only
    // compares it at the end.
    Plain_path path(reinterpret_cast<Hwshader_manager*>(&fixture));
    HWLIB::Vertex_attribute_set attributes;
    attributes.set(); // everything set before: the answer replaces it
    EXPECT_TRUE(path.get_vertex_attributes(context, Material_key(), &attributes));
    // 0x5 is bits 0 and 2 alone, so the bits set beforehand must have been cleared.
    EXPECT_EQ(attributes.to_ulong(), 0x5u);
    EXPECT_EQ(path.get_shader_manager(), reinterpret_cast<Hwshader_manager*>(&fixture));
}

TEST(Hwshd_base, absent_paths_are_never_supported_and_never_report_a_further_pass)
{
    Scene_fixture fixture;
    const TRAVERSE::Access_scene scene = fixture.access();
    const HWLIB::Scene_context context(scene, &fixture.transaction());
    Hwshd_native_absent native(nullptr);
    Hwshd_cgfx_absent cgfx(nullptr);
    for (Hwshd_base* path : {static_cast<Hwshd_base*>(&native), static_cast<Hwshd_base*>(&cgfx)}) {
        EXPECT_FALSE(path->is_supported());
        for (int feature : {0, 1})
            EXPECT_FALSE(path->is_feature_supported(static_cast<HWLIB::Shading_feature>(feature)));
        // Starts as true, so that reading false afterwards proves the path wrote it.
        bool more = true;
        EXPECT_FALSE(path->activate_material(context, Material_key(), 0, HWLIB::Output_names(), &more));
        EXPECT_FALSE(more);
        // The further-pass pointer is optional: null must be accepted.
        EXPECT_FALSE(path->activate_material(context, Material_key(), 0, HWLIB::Output_names(), nullptr));
        // Both calls must be harmless even though no activation succeeded.
        path->deactivate_material();
        path->flush_shader_caches();
    }
}

TEST(Material_key, orders_by_surface_volume_environment_then_output_key)
{
    Scene_fixture fixture;
    const DB::Tag decl = fixture.declare("plastic", {});
    const std::uint32_t a = fixture.add_leaf(fixture.instance(decl, {}));
    // A second instance of the same declaration: its key must still differ from the first.
    const std::uint32_t b = fixture.add_leaf(fixture.instance(decl, {}));
    fixture.add_object(a);
    const TRAVERSE::Access_scene scene = fixture.access();
    const Shader_key ka = SHADERDB::make_shader_key(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, a), scene);
    const Shader_key kb = SHADERDB::make_shader_key(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, b), scene);
    ASSERT_TRUE(ka.is_valid());
    ASSERT_NE(ka.compare(kb), 0);
    // Which key is smaller is not fixed here, so the pair is sorted before the table relies on it.
    const Shader_key lo = ka.compare(kb) < 0 ? ka : kb;
    const Shader_key hi = ka.compare(kb) < 0 ? kb : ka;
    const Shader_key none;

    struct Case {
        Material_key left, right;
        int expected;
    };
    // Later fields pull the other way to show that the first difference decides: in the second row
    // lo before hi gives -1 although output 5 exceeds -5. The last row needs a signed comparison,
    // since -1 read as unsigned would be the larger.
    const Case cases[] = {
        {Material_key(lo, none, none, 0), Material_key(lo, none, none, 0), 0},
        {Material_key(lo, none, none, 5), Material_key(hi, none, none, -5), -1},
        {Material_key(lo, hi, none, 0), Material_key(lo, lo, hi, 0), 1},
        {Material_key(lo, lo, lo, 0), Material_key(lo, lo, hi, -9), -1},
        {Material_key(lo, lo, lo, 3), Material_key(lo, lo, lo, -3), 1},
        {Material_key(none, none, none, -1), Material_key(none, none, none, 1), -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.left.compare(c.right), c.expected);
        // Swapping the operands must flip the sign, and equal keys stay 0.
        EXPECT_EQ(c.right.compare(c.left), -c.expected);
    }

    const Material_key key(lo, none, hi, 7);
    EXPECT_TRUE(key.has_part(SURFACE));
    EXPECT_FALSE(key.has_part(VOLUME));
    EXPECT_TRUE(key.has_part(ENVIRONMENT));
    EXPECT_FALSE(key.has_part(SHADERGRAPH));
    EXPECT_EQ(key.get_submat(ENVIRONMENT), hi);
    EXPECT_EQ(key.get_submat(SHADERGRAPH), none);
    // A value outside the enumerators must yield the default key instead of indexing the parts.
    EXPECT_EQ(key.get_submat(static_cast<Material_subtype>(99)), none);
}

TEST(Material_key, subtype_names)
{
    EXPECT_STREQ(material_subtype_name(SURFACE), "surface");
    EXPECT_STREQ(material_subtype_name(VOLUME), "volume");
    EXPECT_STREQ(material_subtype_name(ENVIRONMENT), "environment");
    EXPECT_STREQ(material_subtype_name(SHADERGRAPH), "");
    EXPECT_STREQ(material_subtype_name(static_cast<Material_subtype>(0xFFFFFFFFu)), "");
}

TEST(Output_names, key_follows_the_names_and_the_single_string_keeps_empty_names)
{
    HWLIB::Output_names ab, ba, a_empty;
    ab.push_back("a");
    ab.push_back("b");
    ba.push_back("b");
    ba.push_back("a");
    a_empty.push_back("");
    a_empty.push_back("a");
    EXPECT_EQ(ab.get_single_string(), "a,b");
    // The separator stays after an empty first name, so "a" is still seen as the second output.
    EXPECT_EQ(a_empty.get_single_string(), ",a");
    EXPECT_EQ(HWLIB::Output_names().get_single_string(), "");
    EXPECT_NE(ab.get_key(), HWLIB::Output_names().get_key());
    // The signed key carries the hash's bits; casting back lets a negative key match too.
    EXPECT_EQ(static_cast<std::uint32_t>(ab.get_key()), ab.get_hash());
}

} // namespace
} // namespace HWSHADER
} // namespace QV
