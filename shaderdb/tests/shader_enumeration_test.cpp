#include "shaderdb/shaderdb_collect_shaders.h"

#include "shaderdb/testing/scene_fixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace QV;
using QV::DB::Tag;
using namespace QV::SHADERDB;
using namespace QV::SHADERDB::TESTING;
using QV::TRAVERSE::FLAG_DISABLE;
using QV::TRAVERSE::FLAG_HULL;
using QV::TRAVERSE::FLAG_VISIBLE;
using QV::TRAVERSE::Leaf_id;

namespace {

// Every reported key as "assembly.leaf", the top-level scene as -1.
class Key_list : public DETAIL::Shader_receiver {
public:
    void add_shader(const Shader_key& key) override
    {
        const Leaf_id leaf = key.get_leaf_id();
        keys.push_back(std::to_string(static_cast<int>(leaf.m_assembly)) + "." + std::to_string(leaf.m_index));
    }
    std::vector<std::string> keys;
};

std::vector<std::string> collect(const Scene_fixture& f)
{
    Key_list list;
    DETAIL::collect_shaders(list, f.access());
    return list.keys;
}

TEST(Shader_enumeration, inherited_flags)
{
    struct Case {
        const char* title;
        std::uint32_t s, so;      // options' flags and overrides
        bool in_assembly;
        std::uint32_t af, am, ao; // sub-assembly flags, set mask, override mask
        std::uint32_t f, m;       // leaf flags, set mask
        std::uint32_t flags;      // 1 (disable alone) for a disabled leaf
    };
    const std::vector<Case> cases = {
        {"a leaf inherits what it does not set", 0x6, 0, false, 0, 0, 0, 0, 0, 0x6},
        {"a leaf's own bits replace the inherited ones", 0x6, 0, false, 0, 0, 0, 0x1000, 0x4, 0x1002},
        {"the options' override wins over the leaf", 0x2, 0x2, false, 0, 0, 0, 0x0, 0x2, 0x2},
        {"disable in the options disables every leaf", 0x3, 0, false, 0, 0, 0, 0, 0, 0x1},
        {"disable on the leaf", 0x2, 0, false, 0, 0, 0, 0x1, 0x1, 0x1},
        {"disable on the sub-assembly", 0x2, 0, true, 0x1, 0x1, 0, 0, 0, 0x1},
        {"a sub-assembly passes its own bits on", 0x2, 0, true, 0x1000000, 0x1000000, 0, 0, 0, 0x1000002},
        {"a sub-assembly's override wins over its leaf", 0x2, 0, true, 0x2, 0x2, 0x2, 0x0, 0x2, 0x2},
        {"without an override the leaf clears an inherited bit", 0x2, 0, true, 0x2, 0x2, 0, 0x0, 0x2, 0x0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        TRAVERSE::Leaf_assembly assembly;
        assembly.m_flags = c.af;
        assembly.m_flags_present = c.am;
        assembly.m_override_flags = c.ao;
        TRAVERSE::Leaf leaf;
        leaf.m_flags = c.f;
        leaf.m_flags_present = c.m;
        EXPECT_EQ(TRAVERSE::inherited_flags(c.s, c.so, c.in_assembly ? &assembly : nullptr, leaf), c.flags);
    }
}

// A scene with a light, camera shaders, objects of the scene and of a sub-assembly.
struct Scene {
    Scene_fixture f;
    Tag decl;
    Scene() { decl = f.declare("d", {scalar("k", 1.0f)}); }
    std::uint32_t leaf() { return f.add_leaf(f.instance(decl, {})); }
};

TEST(Shader_enumeration, lights_camera_then_visible_objects)
{
    Scene s;
    Scene_record& scene = s.f.scene();
    const std::uint32_t light = s.leaf();      // 1
    const std::uint32_t volume = s.leaf();     // 2
    const std::uint32_t environment = s.leaf(); // 3
    const std::uint32_t surface = s.leaf();    // 4
    Light_record l;
    l.m_functions = {light};
    scene.m_lights.push_back(l);
    Light_record disabled = l;
    disabled.m_flags = FLAG_DISABLE;
    disabled.m_set_mask = FLAG_DISABLE;
    scene.m_lights.push_back(disabled);
    Light_record without_shader;
    scene.m_lights.push_back(without_shader);
    scene.m_camera.m_volume = volume;
    scene.m_camera.m_environment = environment;

    // Objects: visible; invisible; a hull; two materials of which the second has no surface but
    // a volume; one whose surface list is shorter than its material count.
    s.f.add_object(surface);
    s.f.add_object(surface);
    scene.m_objects.back().m_flags = 0;
    scene.m_objects.back().m_set_mask = FLAG_VISIBLE;
    s.f.add_object(surface);
    scene.m_objects.back().m_flags = FLAG_HULL;
    scene.m_objects.back().m_set_mask = FLAG_HULL;
    Object_record two;
    two.m_materials.m_material_count = 2;
    two.m_materials.m_functions[1] = {surface, 0};
    two.m_materials.m_functions[4] = {0, volume};
    scene.m_objects.push_back(two);
    Object_record short_lists;
    short_lists.m_materials.m_material_count = 3;
    short_lists.m_materials.m_functions[9] = {environment};
    scene.m_objects.push_back(short_lists);

    EXPECT_EQ(collect(s.f), (std::vector<std::string>{"-1.1", "-1.2", "-1.3", "-1.4", "-1.4", "-1.2", "-1.3"}));

    // A set keeps each key once.
    std::set<Shader_key> keys;
    DETAIL::Shader_set_receiver set(&keys);
    DETAIL::collect_shaders(set, s.f.access());
    EXPECT_EQ(keys.size(), 4u);

    // Disabling the scene leaves only the camera's shaders.
    scene.m_flags |= FLAG_DISABLE;
    EXPECT_EQ(collect(s.f), (std::vector<std::string>{"-1.2", "-1.3"}));
}

TEST(Shader_enumeration, sub_assemblies)
{
    Scene s;
    Scene_record& scene = s.f.scene();
    const std::uint32_t imposed = s.leaf(); // a top-level leaf the sub-assembly's materials use
    Assembly_record assembly;
    assembly.m_function_leaves.push_back(function_leaf(s.f.instance(s.decl, {})));
    assembly.m_materials.m_material_count = 1;
    assembly.m_materials.m_functions[1] = {imposed};
    Object_record own;
    own.m_materials.m_material_count = 1;
    own.m_materials.m_functions[1] = {1};
    assembly.m_objects = {own, Object_record()};
    scene.m_assemblies.push_back(assembly);
    // An empty sub-assembly and a disabled one are passed over.
    scene.m_assemblies.push_back(Assembly_record());
    Assembly_record disabled = assembly;
    disabled.m_flags = FLAG_DISABLE;
    scene.m_assemblies.push_back(disabled);

    // An object with materials of its own uses them, one without takes the sub-assembly's,
    // whose shaders are top-level leaves.
    EXPECT_EQ(collect(s.f), (std::vector<std::string>{"0.1", "-1.1"}));

    scene.m_assemblies[0].m_override_materials = true;
    EXPECT_EQ(collect(s.f), (std::vector<std::string>{"-1.1", "-1.1"}));

    // Leaves that do not exist report nothing.
    scene.m_assemblies[0].m_materials.m_functions[1] = {77};
    EXPECT_TRUE(collect(s.f).empty());
}

} // namespace
