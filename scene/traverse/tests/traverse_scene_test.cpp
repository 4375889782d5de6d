/*
 * Checks lookup and iteration over a flattened scene through Flat_access_scene. make_scene builds
 * one small record with a top level and three sub-assemblies; the tests wrap it in an access,
 * resolve function leaves by id, and walk lights and objects with cursors, noting the assembly of
 * every position, where -1 is the top level.
 */
#include "scene/traverse/traverse_scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace QV::TRAVERSE;

namespace {

Leaf_func func(unsigned int tag, std::uint32_t counter)
{
    Leaf_func leaf;
    leaf.m_function = QV::DB::Tag(tag);
    leaf.m_version = Leaf_func_version(1, counter);
    return leaf;
}

// Two top-level function leaves and lights, then three sub-assemblies: one with a function leaf,
// a light and two objects, an empty one, and a disabled one with an object.
std::shared_ptr<Traversed_scene> make_scene()
{
    auto scene = std::make_shared<Traversed_scene>();
    scene->m_function_leaves = {func(10, 1), func(11, 2)};
    scene->m_lights.resize(2);
    scene->m_objects.resize(1);
    Flat_assembly first;
    first.m_function_leaves = {func(20, 3)};
    first.m_lights.resize(1);
    first.m_objects.resize(2);
    Flat_assembly disabled;
    disabled.m_flags = FLAG_DISABLE;
    disabled.m_objects.resize(1);
    // The position in this list is the assembly number used in leaf ids: 0 is the filled one, 1
    // the empty one, 2 the disabled one.
    scene->m_assemblies = {first, Flat_assembly(), disabled};
    return scene;
}

TEST(Traversed_scene, function_leaves)
{
    const Flat_access_scene scene(make_scene(), nullptr);
    struct Case {
        Leaf_id leaf;
        unsigned tag; // 0 for no leaf
    };
    // Function indices count from 1: top-level 1 gives tag 10 and 2 gives tag 11, while 0, 3 and
    // NO_LEAF give null. Assembly 1 is empty and assembly 7 does not exist; both give null as
    // well.
    const std::vector<Case> cases = {
        {Leaf_id(Leaf_id::TOP_LEVEL, 1), 10}, {Leaf_id(Leaf_id::TOP_LEVEL, 2), 11},
        {Leaf_id(Leaf_id::TOP_LEVEL, 0), 0},  {Leaf_id(Leaf_id::TOP_LEVEL, 3), 0},
        {Leaf_id(Leaf_id::TOP_LEVEL, Leaf_id::NO_LEAF), 0},
        {Leaf_id(0, 1), 20},                  {Leaf_id(0, 2), 0},
        {Leaf_id(1, 1), 0},                   {Leaf_id(7, 1), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.leaf.m_assembly) + "." + std::to_string(c.leaf.m_index));
        const Leaf_func* leaf = scene.function_ptr(c.leaf);
        EXPECT_EQ(leaf ? leaf->m_function.get_uint() : 0u, c.tag);
    }
}

TEST(Traversed_scene, cursors)
{
    const Flat_access_scene scene(make_scene(), nullptr);
    EXPECT_EQ(scene.get_light_count(), 3u);
    Light_cursor lights(scene);
    std::vector<std::string> seen;
    // A top-level light index runs on into the sub-assemblies: 0 and 1 are the top level's own, 2
    // is the light of sub-assembly 0, and 3 is past the end.
    for (std::uint32_t i = 0; i < 4; ++i) {
        lights.set(Leaf_id(Leaf_id::TOP_LEVEL, i));
        seen.push_back(lights.get_leaf() ? std::to_string(static_cast<int>(lights.get_assembly())) : "none");
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"-1", "-1", "0", "none"}));

    seen.clear();
    for (Object_cursor it(scene); !it.at_end(); it.next())
        seen.push_back(std::to_string(static_cast<int>(it.get_assembly())));
    // One top-level object, then the two of sub-assembly 0; the object of disabled sub-assembly 2
    // is skipped.
    EXPECT_EQ(seen, (std::vector<std::string>{"-1", "0", "0"}));

    // A scene without objects at the top level starts in its first sub-assembly; a disabled
    // scene disables every sub-assembly.
    auto record = make_scene();
    // With no top-level object left, only the flag set next can keep the two objects of
    // sub-assembly 0 out of the walk.
    record->m_objects.clear();
    record->m_flags = FLAG_DISABLE;
    seen.clear();
    const Flat_access_scene disabled(record, nullptr);
    for (Object_cursor it(disabled); !it.at_end(); it.next())
        seen.push_back(std::to_string(static_cast<int>(it.get_assembly())));
    EXPECT_TRUE(seen.empty());
}

} // namespace
