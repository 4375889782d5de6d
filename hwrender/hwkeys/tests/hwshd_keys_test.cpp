/*
 * Checks which scene, light and material changes reach which hardware shader keys, along with the
 * light predicates, light areas and material names that go with them. Most tests run a table of
 * cases: each case fills a fresh in-memory scene, opens an accessor on it and compares the results
 * with the expected columns. Keyed_scene and keys_of supply the shared set-up for the key tests,
 * so that keys taken before and after one edit can be compared. The light-area test also installs
 * a measuring callback that outlives its scene and has to be removed again.
 */
#include "hwrender/hwkeys/hwshd_lights.h"
#include "hwrender/hwkeys/hwshd_material_info.h"
#include "shaderdb/shaderdb.h"
#include "hwrender/hwkeys/hwshd_material_keys.h"

#include "hwrender/testing/hw_scene.h"
#include "scene/traverse/traverse_scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace QV {
namespace HWSHADER {
namespace {

using TESTING::Hw_scene;
using TESTING::color;
using TESTING::scalar;
using TRAVERSE::Leaf_id;

// Used both as flag values and as mask bits: in the scene's flag_override and the light's
// m_flags_present the same bit says whose value counts.
const std::uint32_t DISABLE = 1u << 0;
const std::uint32_t SHADOW_CAST = 1u << 8;

// Returns the accessor even when no top-level light has this index; the tests of missing leaves
// rely on that.
TRAVERSE::Access_leaf_light light_at(const TRAVERSE::Access_scene& scene, std::uint32_t index)
{
    TRAVERSE::Access_leaf_light light(scene);
    light.set(Leaf_id(Leaf_id::TOP_LEVEL, index));
    return light;
}

TEST(Light_predicates, follow_the_flags_of_the_scene_and_the_light)
{
    struct Case {
        const char* what;
        // scene_flags are the scene's values and light_flags the light's own. A bit in light_mask
        // makes the light's value count, and a bit in scene_override makes the scene's value win
        // over it.
        std::uint32_t scene_flags, scene_override, light_flags, light_mask;
        bool shader; // the light has a light shader
        unsigned resolution_x;
        bool active, shadows, shadowmap;
    };
    // The two flags combine differently. A light that clears DISABLE under a scene that sets it
    // stays inactive, while a light that clears SHADOW_CAST under such a scene does lose its
    // shadows. In the override row the scene's 0 beats the light's set bit. In the last row a
    // width of 1 rules out the shadow map although the height is 512, yet the light still counts
    // as casting shadows.
    const Case cases[] = {
        {"plain light", 0, 0, 0, 0, true, 512, true, false, false},
        {"no light shader", 0, 0, 0, 0, false, 512, false, false, false},
        {"own disable", 0, 0, DISABLE, DISABLE, true, 512, false, false, false},
        {"scene disables, light clears", DISABLE, 0, 0, DISABLE, true, 512, false, false, false},
        {"shadow_cast from the scene through the mask", SHADOW_CAST, 0, 0, 0, true, 512, true, true, true},
        {"light clears shadow_cast itself", SHADOW_CAST, 0, 0, SHADOW_CAST, true, 512, true, false, false},
        {"scene override wins over the light", 0, SHADOW_CAST, SHADOW_CAST, SHADOW_CAST, true, 512, true, false, false},
        {"shadow map of one texel", 0, 0, SHADOW_CAST, SHADOW_CAST, true, 1, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hw_scene s;
        s.header().m_options.flag_values = c.scene_flags;
        s.header().m_options.flag_override = c.scene_override;
        std::uint32_t index;
        if (c.shader) {
            index = s.add_light(LIGHT::POINT, TESTING::Matrix4d::identity(), {});
        } else {
            index = s.add_bare_light(0);
        }
        s.light(index).m_flags = c.light_flags;
        s.light(index).m_flags_present = c.light_mask;
        // The same in each case, so the shadow-map column depends on the flags and the width
        // alone.
        s.light(index).m_shmap_mode = 1;
        s.light(index).m_shmap_resolution_x = c.resolution_x;
        s.light(index).m_shmap_resolution_y = 512;
        const TRAVERSE::Access_scene scene = s.access();
        const TRAVERSE::Access_leaf_light light = light_at(scene, index);
        EXPECT_EQ(is_light_active(light, scene), c.active);
        EXPECT_EQ(light_uses_shadows(light), c.shadows);
        EXPECT_EQ(light_uses_shadowmap(light), c.shadowmap);
        // The scene holds a single light, so the count has to agree with is_light_active.
        EXPECT_EQ(count_active_lights(scene), c.active ? 1u : 0u);
    }
}

TEST(Light_predicates, an_accessor_without_a_leaf_answers_no_and_empty)
{
    Hw_scene s;
    s.add_light(LIGHT::SPOT, TESTING::Matrix4d::identity(), {});
    const TRAVERSE::Access_scene scene = s.access();
    // Index 1 is one past the only light, and 0xFFFFFFFF is the largest index the type can hold.
    for (std::uint32_t index : {1u, 0xFFFFFFFFu}) {
        const TRAVERSE::Access_leaf_light light = light_at(scene, index);
        EXPECT_FALSE(is_light_active(light, scene));
        EXPECT_FALSE(light_uses_shadows(light));
        EXPECT_FALSE(light_uses_shadowmap(light));
        EXPECT_EQ(get_light_shader_name(light), "");
        const Light_code_key key(light, scene);
        // Without a leaf the key keeps type -1 and equals a default-constructed one, so such
        // lights cannot be told apart by their keys.
        EXPECT_EQ(key.get_type(), -1);
        EXPECT_EQ(key.compare(Light_code_key()), 0);
    }
    // The counter-check: the same calls on the light that exists give its type and a name, so the
    // answers above come from the missing leaf and not from the scene.
    const TRAVERSE::Access_leaf_light spot = light_at(scene, 0);
    EXPECT_EQ(Light_code_key(spot, scene).get_type(), 1);
    EXPECT_NE(get_light_shader_name(spot), "");
    EXPECT_EQ(get_light_shader_name(DB::Tag(), scene.get_transaction(), true), "");
}

// One scene of two lights and two objects; each edit changes one thing of it.
struct Keyed_scene {
    Hw_scene s;
    DB::Tag plastic;
    // Two instances of plastic that differ only in ks, 0.7 and 0.2; with SHARE_ALL both lead back
    // to the one declaration.
    DB::Tag surface_a, surface_b;
    // Leaf indices of the two surfaces, as keys_of and the sharing test take them. Lights are
    // indexed apart from them, from 0.
    std::uint32_t leaf_a = 0, leaf_b = 0;

    Keyed_scene()
    {
        plastic = s.declare("plastic", {scalar("ks", 0.5f)});
        surface_a = s.instance(plastic, {scalar("ks", 0.7f)});
        surface_b = s.instance(plastic, {scalar("ks", 0.2f)});
        leaf_a = s.add_function(surface_a);
        leaf_b = s.add_function(surface_b);
        s.add_light(LIGHT::POINT, TESTING::Matrix4d::identity(), {color("color", 1, 1, 1)});
        // Light 1, the one that the edits recolour or switch off; light 0 stays as it is.
        s.add_light(LIGHT::INFINITE, TESTING::Matrix4d::identity(), {color("color", 1, 0, 0)});
    }
};

// The keys of one state of the scene. The scene key shares ownership of lights, so a set taken
// before an edit can still be compared after it.
struct Keys {
    std::shared_ptr<Global_lights_code_key> lights;
    Scene_key scene;
    Material_reuse_key reuse_plain, reuse_light_korvid;
};

// Opens a new accessor on each call, and with it comes a new scene tag. Keys that carry the tag
// therefore differ between two calls even if nothing was edited.
Keys keys_of(Keyed_scene& k, std::uint32_t surface_leaf)
{
    const TRAVERSE::Access_scene scene = k.s.access();
    Keys keys;
    keys.lights = std::make_shared<Global_lights_code_key>(scene);
    keys.scene = Scene_key(scene, keys.lights);
    const SHADERDB::Shader_key surface = SHADERDB::make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, surface_leaf), scene);
    // Only the surface is present; the other two parts are default keys.
    const Material_key key(surface, SHADERDB::Shader_key(), SHADERDB::Shader_key(), 0);
    // SHARE_ALL is what lets the row with the other instance expect an unchanged reuse_plain.
    const Material_code_key code(key, scene, Material_code_key::SHARE_ALL);
    keys.reuse_plain = Material_reuse_key(code, scene, false);
    keys.reuse_light_korvid = Material_reuse_key(code, scene, true);
    return keys;
}

TEST(Material_and_light_keys, scene_edits_change_exactly_the_keys_they_enter)
{
    struct Case {
        const char* edit;
        std::function<void(Keyed_scene&)> apply;
        bool other_surface; // the material of the edited scene uses the second instance
        // True means that the key differs after the edit. scene_key and reuse_light_korvid carry
        // the scene tag, so they are true in every row; reuse_plain carries just the two states of
        // the scene and changes only in the ambient-occlusion row.
        bool light_keys, light_parameters, scene_key, reuse_plain, reuse_light_korvid;
    };
    const Case cases[] = {
        {"nothing", [](Keyed_scene&) {}, false, false, false, true /* new scene tag */, false, true},
        {"another instance of the same declaration", [](Keyed_scene&) {}, true, false, false, true, false, true},
        {"a light parameter",
         [](Keyed_scene& k) { k.s.set_light_shader(1, {color("color", 0, 1, 0)}); },
         false, false, true, true, false, true},
        {"a light switched off",
         [](Keyed_scene& k) {
             // Both words are needed: the value switches the light off, and the present bit makes
             // the light's own value count. The light then leaves the list of active lights, which
             // changes the light keys and the parameters together.
             k.s.light(1).m_flags = DISABLE;
             k.s.light(1).m_flags_present = DISABLE;
         },
         false, true, true, true, false, true},
        {"ambient occlusion on the GPU",
         [](Keyed_scene& k) {
             // Mode 1 with technique 2 gives state 2, which enters even the reuse key that leaves
             // out the scene tag.
             k.s.header().m_options.ao.mode = 1;
             k.s.header().m_options.ao.gpu_technique = 2;
         },
         false, false, false, true, true, true},
        {"the light-shader version", [](Keyed_scene& k) { k.s.header().m_light_shader.m_counter = 7; }, false, false,
         false, true, false, true},
        {"the shader version alone", [](Keyed_scene& k) { k.s.header().m_shader.m_counter = 7; }, false, false, false,
         true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.edit);
        Keyed_scene k;
        const Keys before = keys_of(k, k.leaf_a);
        c.apply(k);
        const Keys after = keys_of(k, c.other_surface ? k.leaf_b : k.leaf_a);
        const std::vector<Light_code_key>& a = before.lights->get_light_keys();
        const std::vector<Light_code_key>& b = after.lights->get_light_keys();
        // Lists of different length differ at once, and the loop is then skipped, which keeps b[i]
        // in range.
        bool light_keys_differ = a.size() != b.size();
        for (size_t i = 0; !light_keys_differ && i < a.size(); ++i)
            light_keys_differ = a[i].compare(b[i]) != 0;
        EXPECT_EQ(light_keys_differ, c.light_keys);
        EXPECT_EQ(!before.lights->light_parameters_equal(*after.lights), c.light_parameters);
        EXPECT_EQ(before.scene.compare(after.scene) != 0, c.scene_key);
        EXPECT_EQ(before.reuse_plain.compare(after.reuse_plain) != 0, c.reuse_plain);
        EXPECT_EQ(before.reuse_light_korvid.compare(after.reuse_light_korvid) != 0, c.reuse_light_korvid);
        // Swapping the operands has to flip the sign exactly, as an ordered map needs; it also
        // relies on results of -1, 0 and 1.
        EXPECT_EQ(after.scene.compare(before.scene), -before.scene.compare(after.scene));
    }
}

TEST(Material_keys, states_of_ambient_occlusion_and_final_gather)
{
    struct Case {
        int mode;
        unsigned technique;
        int ao, fg;
    };
    // Columns are mode, technique, ao and fg. {0, 2, 0, 0} shows that mode 0 wins over the
    // technique, {1, 2, 2, 3} is where the two mappings part, and {2, 9, 3, 3} shows that any mode
    // other than 0 counts as on.
    const Case cases[] = {{0, 2, 0, 0}, {1, 0, 1, 1}, {1, 1, 2, 2}, {1, 2, 2, 3}, {2, 9, 3, 3}};
    for (const Case& c : cases) {
        TRAVERSE::Leaf_options options;
        options.ao.mode = options.fg.mode = c.mode;
        options.ao.gpu_technique = options.fg.gpu_technique = c.technique;
        EXPECT_EQ(ambient_occlusion_state(options), c.ao) << c.mode << " " << c.technique;
        EXPECT_EQ(final_gather_state(options), c.fg) << c.mode << " " << c.technique;
    }
    // A default key starts in state 3, the one for other techniques, and not in 0 for off.
    const Material_reuse_key fresh;
    EXPECT_EQ(fresh.get_ao_state(), 3);
    EXPECT_EQ(fresh.get_fg_state(), 3);
}

TEST(Material_keys, sharing_modes_replace_instances_by_their_declaration)
{
    Keyed_scene k;
    const TRAVERSE::Access_scene scene = k.s.access();
    auto key_of = [&](std::uint32_t leaf) {
        return Material_key(SHADERDB::make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, leaf), scene), SHADERDB::Shader_key(),
                            SHADERDB::Shader_key(), 0);
    };
    // The same surface with and without sharing, then the second instance in both sharing modes.
    // plastic is no shader graph, so SHARE_PLAIN replaces it just as SHARE_ALL does.
    const Material_code_key none_a(key_of(k.leaf_a), scene, Material_code_key::SHARE_NONE);
    const Material_code_key all_a(key_of(k.leaf_a), scene, Material_code_key::SHARE_ALL);
    const Material_code_key all_b(key_of(k.leaf_b), scene, Material_code_key::SHARE_ALL);
    const Material_code_key plain_b(key_of(k.leaf_b), scene, Material_code_key::SHARE_PLAIN);
    EXPECT_EQ(none_a.get_tag(SURFACE), k.surface_a);
    EXPECT_TRUE(none_a.is_instance(SURFACE));
    EXPECT_EQ(all_a.get_tag(SURFACE), k.plastic);
    EXPECT_FALSE(all_a.is_instance(SURFACE));
    EXPECT_EQ(plain_b.get_tag(SURFACE), k.plastic);
    EXPECT_EQ(all_a.get_tag(VOLUME), DB::Tag());
    EXPECT_EQ(all_a.get_tag(SHADERGRAPH), DB::Tag());
    // Instances of one declaration share code; the instance flag does not order reuse keys.
    EXPECT_EQ(Material_reuse_key(all_a, scene, false).compare(Material_reuse_key(all_b, scene, false)), 0);
    // Here the tags differ: none_a still holds surface_a, while all_a holds plastic.
    EXPECT_NE(Material_reuse_key(none_a, scene, false).compare(Material_reuse_key(all_a, scene, false)), 0);
}

TEST(Scene_keys, a_key_without_lights_comes_first_and_prefixes_are_smaller)
{
    Keyed_scene k;
    const TRAVERSE::Access_scene scene = k.s.access();
    auto lights = std::make_shared<Global_lights_code_key>(scene);
    // The first light list is already built at this point, so it keeps two entries, and the list
    // made from the second accessor gets one.
    k.s.light(1).m_flags = k.s.light(1).m_flags_present = DISABLE;
    const TRAVERSE::Access_scene fewer_scene = k.s.access();
    auto fewer = std::make_shared<Global_lights_code_key>(fewer_scene);
    ASSERT_EQ(lights->get_light_keys().size(), 2u);
    ASSERT_EQ(fewer->get_light_keys().size(), 1u);
    // All three keys use the first accessor on purpose: scene tag, states and version are equal,
    // which leaves the lights to decide.
    const Scene_key none(scene, nullptr);
    const Scene_key two(scene, lights);
    const Scene_key one(scene, fewer);
    EXPECT_EQ(none.compare(two), -1);
    EXPECT_EQ(two.compare(none), 1);
    EXPECT_EQ(none.compare(Scene_key(scene, nullptr)), 0);
    // The remaining light 0 has the same key in both lists, so the loop over the common prefix
    // finds no difference and the sizes 1 and 2 give -1.
    EXPECT_EQ(one.compare(two), -1);
    EXPECT_EQ(two.compare(one), 1);
}

// Puts the light's index into the result, so the test can see that the callback was used and which
// light it was asked about.
float measured_area(DB::Tag, std::uint64_t index, DB::Transaction*)
{
    return 100.0f + float(index);
}

TEST(Light_area, from_the_shape_of_the_light_element_unless_the_render_core_measures_it)
{
    struct Case {
        LIGHT::Light_area_shape shape;
        float radius, x, y, area;
    };
    const float pi = 3.14159265f;
    // With radius 2, x 3 and y 4 the rectangle has 3 * 4 = 12, also for a negative side; the disc
    // pi * 2 * 2 = 4 pi; the sphere 4 * pi * 2 * 2 = 16 pi. The cylinder is the side surface
    // alone, 2 * pi * 2 * 3 = 12 pi, with x as its length and no end caps. An object shape has no
    // area of its own here and gives 0.
    const Case cases[] = {
        {LIGHT::AREA_NONE, 2, 3, 4, 0},          {LIGHT::AREA_RECTANGLE, 2, 3, 4, 12},
        {LIGHT::AREA_RECTANGLE, 2, -3, 4, 12},   {LIGHT::AREA_DISC, 2, 3, 4, 4 * pi},
        {LIGHT::AREA_SPHERE, 2, 3, 4, 16 * pi},  {LIGHT::AREA_CYLINDER, 2, 3, 4, 12 * pi},
        {LIGHT::AREA_OBJECT, 2, 3, 4, 0},
    };
    for (const Case& c : cases) {
        Hw_scene s;
        const std::uint32_t index = s.add_light(LIGHT::POINT, TESTING::Matrix4d::identity(), {});
        LIGHT::Light* element = s.light_object(index);
        element->set_area_shape(c.shape);
        element->set_area_radius(c.radius);
        element->set_area_size_x(c.x);
        element->set_area_size_y(c.y);
        const TRAVERSE::Access_scene scene = s.access();
        EXPECT_NEAR(get_light_area(light_at(scene, index), scene, &s.transaction()), c.area, 1e-4f) << c.shape;
    }
    Hw_scene s;
    s.add_light(LIGHT::POINT, TESTING::Matrix4d::identity(), {});
    s.add_bare_light(0);
    const TRAVERSE::Access_scene scene = s.access();
    EXPECT_EQ(get_light_area(light_at(scene, 1), scene, &s.transaction()), 0.0f); // no element
    EXPECT_EQ(get_light_area(light_at(scene, 5), scene, &s.transaction()), 0.0f); // no leaf
    // With a measure installed, the light without an element goes from 0 to 100 + 1 = 101.
    set_light_area_measure(measured_area);
    EXPECT_EQ(get_light_area(light_at(scene, 1), scene, &s.transaction()), 101.0f);
    // The measure is not tied to the scene, so leaving it set would change the areas that later
    // callers get.
    set_light_area_measure(nullptr);
    // An infinite radius yields 0, so no infinite area reaches the caller.
    EXPECT_EQ(light_shape_area(LIGHT::AREA_SPHERE, std::numeric_limits<float>::infinity(), 0, 0), 0.0f);
}

TEST(Material_infos, names_and_main_parts_follow_the_present_parts)
{
    Hw_scene s;
    const DB::Tag plastic = s.declare("plastic", {scalar("ks", 0.5f)});
    auto simplified = std::make_shared<SSHAD::Simplify_shader>();
    // 1.33 differs from the default of 1.0, which makes it visible below whether the value was
    // taken over. Only the surface function gets this simplified shader.
    simplified->ior = 1.33f;
    simplified->texture = DB::Tag(5);
    const std::uint32_t surface = s.add_function(s.instance(plastic, {}), simplified);
    const std::uint32_t volume = s.add_function(s.instance(s.declare("fog", {}), {}));
    const TRAVERSE::Access_scene scene = s.access();
    auto key_of = [&](std::uint32_t leaf) {
        return SHADERDB::make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, leaf), scene);
    };
    const SHADERDB::Shader_key none;
    const std::string plastic_name = SHADERDB::get_shader_decl_name(&s.transaction(), plastic);

    struct Case {
        const char* what;
        Material_key key;
        Material_code_key::Sharing_mode mode;
        Material_subtype main;
        // Only the start of the name is given. Before the dashes stand the present parts, with
        // surfi for a surface kept as its instance; after them come the parts' own names, joined
        // by two underscores.
        std::string name_start;
    };
    // The surface is the main part whenever it is present, the volume when it stands alone, and
    // with no part at all the answer falls to SHADERGRAPH.
    const Case cases[] = {
        {"a surface shared by its declaration", Material_key(key_of(surface), none, none, 0),
         Material_code_key::SHARE_ALL, SURFACE, "surf---" + plastic_name},
        {"a surface kept as its instance", Material_key(key_of(surface), none, none, 0),
         Material_code_key::SHARE_NONE, SURFACE, "surfi---_SHDB_tag_"},
        {"a volume alone", Material_key(none, key_of(volume), none, 0), Material_code_key::SHARE_ALL, VOLUME, "vol---"},
        {"surface and volume", Material_key(key_of(surface), key_of(volume), none, 0), Material_code_key::SHARE_ALL,
         SURFACE, "surf__vol---" + plastic_name + "__"},
        {"nothing", Material_key(), Material_code_key::SHARE_ALL, SHADERGRAPH, "---"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Material_code_key code(c.key, scene, c.mode);
        // Both info classes are filled from the same code key, one through the scene and the other
        // through the transaction, and have to agree on the main part and the name.
        Material_info info;
        info.set_info(code, c.key, scene);
        Material_code_info code_info;
        code_info.set_info(code, c.key, HWLIB::Output_names(), &s.transaction());
        EXPECT_EQ(info.get_main_subtype(), c.main);
        EXPECT_EQ(code_info.get_main_subtype(), c.main);
        // Compares as many characters as name_start has, so this is a prefix test; the full name
        // is printed on failure.
        EXPECT_EQ(info.get_material_name().compare(0, c.name_start.size(), c.name_start), 0) << info.get_material_name();
        EXPECT_EQ(code_info.get_material_name(), info.get_material_name());
        EXPECT_EQ(info.get_subname(SHADERGRAPH), "");
        EXPECT_EQ(code_info.get_shader_info(SHADERGRAPH).instance_name, "");
        EXPECT_EQ(code_info.get_subname(SHADERGRAPH), "");
    }
    Material_info meta;
    EXPECT_FLOAT_EQ(meta.get_ior(), 1.0f);
    EXPECT_FALSE(meta.has_texture());
    // The same object is filled twice in a row, so the second call shows what is left of the
    // first.
    meta.set_meta_info(Material_key(key_of(surface), none, none, 0), scene);
    EXPECT_FLOAT_EQ(meta.get_ior(), 1.33f);
    EXPECT_TRUE(meta.has_texture());
    // The fog function stands in the surface slot here. As it brings no simplified shader, the
    // index of refraction from the previous call remains 1.33 and does not go back to 1.0.
    meta.set_meta_info(Material_key(key_of(volume), none, none, 0), scene); // no simplified shader
    EXPECT_FLOAT_EQ(meta.get_ior(), 1.33f);
}

} // namespace
} // namespace HWSHADER
} // namespace QV
