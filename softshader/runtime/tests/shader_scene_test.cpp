// A shader reaches the object the renderer is shading through its state: object space is the
// context's current object, as the scene being shaded gives it, and shading nested inside a
// shader gives the outer shader its own object back.
#include "softshader/runtime/shader_context.h"
#include "softshader/runtime/shader_scene.h"
#include "softshader/runtime/shader_state.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

namespace QV {
namespace SWSHADER {
namespace {

using SOFTSHAD::State;
using SOFTSHAD::Vector3;

// The offset goes in the fourth row, indexed row first, which is where the transforms under test
// expect a translation.
Transform_matrix translation(double x, double y, double z)
{
    Transform_matrix m = Transform_matrix::identity();
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

using Leaf_key = std::pair<std::uint32_t, std::uint32_t>;
using Offsets = std::map<Leaf_key, Vector3>;

// Looks a leaf up by assembly and index together. A leaf without an offset gives false and leaves
// both matrices alone; otherwise the way back is simply the negated offset.
bool moved_by(const Offsets& offsets, const Scene_leaf& leaf, Transform_matrix* to_world, Transform_matrix* back)
{
    const auto it = offsets.find(std::make_pair(leaf.assembly, leaf.index));
    if (it == offsets.end())
        return false;
    *to_world = translation(it->second.x, it->second.y, it->second.z);
    *back = translation(-it->second.x, -it->second.y, -it->second.z);
    return true;
}

// Objects and lights moved along their own offsets, objects in the movable groups listed;
// any other leaf is not in the scene.
class Moved_objects : public Shader_scene {
public:
    bool get_object_transforms(const Scene_leaf& object, Transform_matrix* to_world,
                               Transform_matrix* to_object) const override
    {
        return moved_by(offsets, object, to_world, to_object);
    }
    bool get_light_transforms(const Scene_leaf& light, Transform_matrix* to_world,
                              Transform_matrix* to_light) const override
    {
        return moved_by(light_offsets, light, to_world, to_light);
    }
    // A group is numbered within the assembly of its object, so the assembly is carried over and
    // only the index looked up. An object in no group gets the default leaf, which counts as no
    // leaf.
    Scene_leaf get_movable_group(const Scene_leaf& object) const override
    {
        const auto it = groups.find(std::make_pair(object.assembly, object.index));
        return it == groups.end() ? Scene_leaf() : Scene_leaf(object.assembly, it->second);
    }
    // Objects and lights have separate tables, because the same assembly and index can name one of
    // each.
    Offsets offsets;
    Offsets light_offsets;
    std::map<Leaf_key, std::uint32_t> groups;
};

// The context owns its scene; the test keeps a view of it.
Moved_objects* give_scene(Shader_context* context)
{
    // The returned pointer is good only while the context keeps this scene.
    Moved_objects* scene = new Moved_objects;
    context->set_shader_scene(std::unique_ptr<Shader_scene>(scene));
    return scene;
}

class Plain_context : public Shader_context {
public:
    // Each state is tied to the context that makes it, which is how a shader finds its way from
    // the state back to the scene.
    SHADER::Pool<State>::Pooled* create_shader_state() override { return new Shader_state(this); }
};

// Reports where the origin of object space lies in the world, and the way back; with an
// inner object it first shades that one in a state of its own, as a reflection would.
class Origin_shader : public SHADER::Shader {
public:
    // The nested shading comes first and the outer transforms after it, so that an object not put
    // back would show up in the outer results.
    void main(State* state, SOFTSHAD::Data_block*) override
    {
        // The cast holds because the states in these tests come from Plain_context, which creates
        // nothing but Shader_state.
        Shader_context* context = static_cast<Shader_state*>(state)->get_context();
        if (inner.is_leaf()) {
            Shader_state* nested = context->alloc_state();
            // As with other pooled objects, the state comes without a reference; it has to be held
            // and set up before a shader may use it.
            nested->add_ref();
            nested->begin_setup();
            // Its own inner object is left at the default, so the nesting stops after one level.
            Origin_shader shader;
            {
                // The guard makes the inner object current for this block only, and its end
                // restores the outer one before the transforms below are asked for.
                Current_leaf_guard shading(context, &Current_leaves::object, inner);
                shader.main(nested, nullptr);
            }
            inner_world = shader.world;
            nested->release();
        }
        // The origin of object space lands exactly on the object's offset, and the world's origin
        // seen from the object lies at the negated offset, so a single point tests each direction.
        world = state->transform_point(State::COORD_OBJECT, State::COORD_WORLD, Vector3(0.0f));
        back = state->transform_point(State::COORD_WORLD, State::COORD_OBJECT, Vector3(0.0f));
        camera = state->transform_point(State::COORD_OBJECT, State::COORD_CAMERA, Vector3(0.0f));
        light = state->transform_point(State::COORD_OBJECT, State::COORD_LIGHT, Vector3(0.0f));
    }
    // The shaders here live on the stack, so there is nothing to free.
    void release() const override {}

    Scene_leaf inner;
    Vector3 world, back, camera, light, inner_world;
};

class Current_object_test : public ::testing::Test {
protected:
    // Held by the fixture, so the module is there before a test body starts and until after its
    // contexts are gone.
    SYSTEM::Access_module<Swshader_module> runtime;
};

TEST_F(Current_object_test, object_space_is_the_current_object_of_the_scene_being_shaded)
{
    // Index 3 is used at the top level and in sub-assembly 0 with different offsets, so a lookup
    // that ignored the assembly would be caught.
    Offsets offsets;
    offsets[std::make_pair(Scene_leaf::NONE, 3u)] = Vector3(1.0f, 2.0f, 3.0f);
    offsets[std::make_pair(0u, 3u)] = Vector3(-5.0f, 0.0f, 0.0f);
    const struct {
        const char* what;
        bool with_scene;
        Scene_leaf object;
        Vector3 world;
    } cases[] = {
        {"top-level object", true, Scene_leaf(Scene_leaf::NONE, 3), Vector3(1.0f, 2.0f, 3.0f)},
        {"same index in a sub-assembly", true, Scene_leaf(0, 3), Vector3(-5.0f, 0.0f, 0.0f)},
        {"a leaf the scene lacks", true, Scene_leaf(Scene_leaf::NONE, 4), Vector3(0.0f)},
        {"no current object", true, Scene_leaf(), Vector3(0.0f)},
        {"no scene", false, Scene_leaf(Scene_leaf::NONE, 3), Vector3(0.0f)},
    };
    // The last three cases expect zero offsets: when the object cannot be resolved, object space
    // falls back to world space instead of failing.
    for (const auto& c : cases) {
        Plain_context context;
        if (c.with_scene)
            give_scene(&context)->offsets = offsets;
        // Set after the scene, because giving the context a scene clears its current leaves.
        context.edit_current_leaves().object = c.object;
        Shader_state* state = context.alloc_state();
        state->add_ref();
        state->begin_setup();
        Origin_shader shader;
        shader.main(state, nullptr);
        EXPECT_EQ(shader.world.x, c.world.x) << c.what;
        EXPECT_EQ(shader.world.y, c.world.y) << c.what;
        EXPECT_EQ(shader.world.z, c.world.z) << c.what;
        EXPECT_EQ(shader.back.x, -c.world.x) << c.what;
        EXPECT_EQ(shader.back.z, -c.world.z) << c.what;
        // Camera space is world space here; light space is no object's.
        EXPECT_EQ(shader.camera.y, c.world.y) << c.what;
        // No light is current here, so the pair with light space is the unit matrix and the origin
        // stays at zero even where the object is moved.
        EXPECT_EQ(shader.light.y, 0.0f) << c.what;
        state->release();
    }
}

TEST_F(Current_object_test, nested_shading_hands_the_outer_shader_its_own_object_back)
{
    Plain_context context;
    Moved_objects& scene = *give_scene(&context);
    // The two objects move along different axes, so a mixed-up result can be told from either of
    // them.
    scene.offsets[std::make_pair(Scene_leaf::NONE, 1u)] = Vector3(1.0f, 0.0f, 0.0f);
    scene.offsets[std::make_pair(Scene_leaf::NONE, 2u)] = Vector3(0.0f, 7.0f, 0.0f);
    const Scene_leaf outer(Scene_leaf::NONE, 1);
    Shader_state* state = context.alloc_state();
    state->add_ref();
    state->begin_setup();
    Origin_shader shader;
    shader.inner = Scene_leaf(Scene_leaf::NONE, 2);
    {
        Current_leaf_guard shading(&context, &Current_leaves::object, outer);
        shader.main(state, nullptr);
        // The guard inside the shader has ended by now, while this one has not.
        EXPECT_EQ(context.get_current_leaves().object, outer);
    }
    EXPECT_EQ(shader.inner_world.y, 7.0f);
    // Computed after the nested run: x from the outer object and y still zero show that nothing of
    // the inner one was left over.
    EXPECT_EQ(shader.world.x, 1.0f);
    EXPECT_EQ(shader.world.y, 0.0f);
    // Nothing was current before the outer guard, so that is what it restores.
    EXPECT_FALSE(context.get_current_leaves().object.is_leaf());
    state->release();
}

TEST_F(Current_object_test, a_new_scene_forgets_the_current_leaves)
{
    Plain_context context;
    Current_leaves& current = context.edit_current_leaves();
    // All four leaves are filled, so that one missed by the reset would show.
    current.light = Scene_leaf(Scene_leaf::NONE, 0);
    current.object = Scene_leaf(2, 5);
    current.assembly = Scene_leaf(Scene_leaf::NONE, 2);
    current.movable_group = Scene_leaf(Scene_leaf::NONE, 9);
    const Moved_objects* scene = give_scene(&context);
    // The context holds the scene object it was given, not a copy.
    EXPECT_EQ(context.get_shader_scene(), scene);
    for (const Scene_leaf& leaf : {current.light, current.object, current.assembly, current.movable_group}) {
        EXPECT_FALSE(leaf.is_leaf());
        // The assembly must be back at its default too, or an old sub-assembly could linger in a
        // leaf that no longer counts as one.
        EXPECT_EQ(leaf.assembly, Scene_leaf::NONE);
    }
}

// Light space is the current light's, reached from object space through the world; without a
// current light, or for a light the scene lacks, a pair with light space is the unit matrix.
TEST_F(Current_object_test, light_space_is_the_current_light_of_the_scene_being_shaded)
{
    const struct {
        const char* what;
        Scene_leaf light;
        // Where the object's origin lies in light space, and the light's in the world.
        float light_x, light_origin_x;
    } cases[] = {
        {"a light at x = 10", Scene_leaf(Scene_leaf::NONE, 0), 1.0f - 10.0f, 10.0f},
        {"a light the scene lacks", Scene_leaf(Scene_leaf::NONE, 1), 0.0f, 0.0f},
        {"no current light", Scene_leaf(), 0.0f, 0.0f},
    };
    // For the first light the object's origin goes to x = 1 in the world and from there to 1 - 10
    // = -9 in light space. The light's own origin maps the other way, to x = 10 in the world.
    for (const auto& c : cases) {
        Plain_context context;
        Moved_objects& scene = *give_scene(&context);
        // Object and light share the same leaf here with different offsets, so asking the scene
        // for the wrong kind would give a wrong position.
        scene.offsets[std::make_pair(Scene_leaf::NONE, 0u)] = Vector3(1.0f, 0.0f, 0.0f);
        scene.light_offsets[std::make_pair(Scene_leaf::NONE, 0u)] = Vector3(10.0f, 0.0f, 0.0f);
        context.edit_current_leaves().object = Scene_leaf(Scene_leaf::NONE, 0);
        context.edit_current_leaves().light = c.light;
        Shader_state* state = context.alloc_state();
        state->add_ref();
        state->begin_setup();
        Origin_shader shader;
        shader.main(state, nullptr);
        EXPECT_EQ(shader.light.x, c.light_x) << c.what;
        // The current light has no say in the path from object to world.
        EXPECT_EQ(shader.world.x, 1.0f) << c.what;
        // The state is asked directly, since the shader does not report this direction.
        const Vector3 back = state->transform_point(State::COORD_LIGHT, State::COORD_WORLD, Vector3(0.0f));
        EXPECT_EQ(back.x, c.light_origin_x) << c.what;
        state->release();
    }
}

// Shading an object makes its sub-assembly and movable group current with it, and puts back
// what was current before, nested or not; the current light stays the light loop's.
TEST_F(Current_object_test, the_shaded_object_brings_its_assembly_and_movable_group)
{
    Plain_context context;
    Moved_objects& scene = *give_scene(&context);
    // Object 4 at the top level is in group 2, and object 0 of sub-assembly 1 is in group 0. The
    // zero matters: it is a real group index and must not be taken for no group.
    scene.groups[std::make_pair(Scene_leaf::NONE, 4u)] = 2;
    scene.groups[std::make_pair(1u, 0u)] = 0;
    const Scene_leaf light(Scene_leaf::NONE, 6);
    // Set once, after the scene, and expected unchanged through all the guards below.
    context.edit_current_leaves().light = light;
    // The assembly of an object is itself a top-level leaf: object (1, 0) gives assembly (NONE,
    // 1). An object at the top level has no assembly, and its group, if it has one, is at the top
    // level too.
    const struct {
        const char* what;
        Scene_leaf object, assembly, group;
    } cases[] = {
        {"top level, no group", Scene_leaf(Scene_leaf::NONE, 3), Scene_leaf(), Scene_leaf()},
        {"top level, group 2", Scene_leaf(Scene_leaf::NONE, 4), Scene_leaf(), Scene_leaf(Scene_leaf::NONE, 2)},
        {"sub-assembly 1, its group 0", Scene_leaf(1, 0), Scene_leaf(Scene_leaf::NONE, 1), Scene_leaf(1, 0)},
        {"sub-assembly 5, no group", Scene_leaf(5, 0), Scene_leaf(Scene_leaf::NONE, 5), Scene_leaf()},
        {"no object", Scene_leaf(), Scene_leaf(), Scene_leaf()},
    };
    // Each case is nested in each one, itself included, which makes 25 pairs. They cover going
    // from an object with a group to one without, where a leaf merely left unset would keep the
    // outer value.
    for (const auto& outer : cases) {
        Shaded_object_guard shading(&context, outer.object);
        for (const auto& inner : cases) {
            {
                // Its own block ends it before the outer values are checked.
                Shaded_object_guard nested(&context, inner.object);
                // Also read for the case without an object: there the guard has to clear the three
                // leaves, not keep the outer ones.
                const Current_leaves& now = context.get_current_leaves();
                EXPECT_EQ(now.object, inner.object) << inner.what;
                EXPECT_EQ(now.assembly, inner.assembly) << inner.what;
                EXPECT_EQ(now.movable_group, inner.group) << inner.what;
                EXPECT_EQ(now.light, light) << inner.what;
            }
            const Current_leaves& back = context.get_current_leaves();
            EXPECT_EQ(back.object, outer.object) << outer.what << " after " << inner.what;
            EXPECT_EQ(back.assembly, outer.assembly) << outer.what << " after " << inner.what;
            EXPECT_EQ(back.movable_group, outer.group) << outer.what << " after " << inner.what;
        }
    }
    // The outer guards have ended as well, so the context is back to having a light and nothing
    // else current.
    const Current_leaves& after = context.get_current_leaves();
    EXPECT_FALSE(after.object.is_leaf());
    EXPECT_FALSE(after.assembly.is_leaf());
    EXPECT_FALSE(after.movable_group.is_leaf());
    EXPECT_EQ(after.light, light);
}

} // namespace
} // namespace SWSHADER
} // namespace QV
