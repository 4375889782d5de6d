// The runtime's shading state and its context: table-driven state variables, transforms loaded
// once per setup, pooled states with their serial numbers, shader blocks by size class, the
// type tables and the type check.
#include "softshader/runtime/shader_context.h"
#include "softshader/runtime/shader_state.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <utility>

namespace QV {
namespace SWSHADER {
namespace {

using SOFTSHAD::State;

// Vectors compare component by component.
template <typename V, int N = int(sizeof(V) / sizeof(float))>
::testing::AssertionResult same(const V& a, const V& b)
{
    // The comparison is exact, so the tests use values that a float holds exactly. Writing it as a
    // negated equality also makes a NaN component fail.
    for (int i = 0; i < N; ++i)
        if (!(a[i] == b[i]))
            return ::testing::AssertionFailure() << "component " << i << ": " << a[i] << " != " << b[i];
    return ::testing::AssertionSuccess();
}

// The runtime module fills the tables the states and contexts read.
class Runtime_started : public ::testing::Test {
protected:
    // Taken as a fixture member, the module is up before a test body starts and is given back only
    // after the body's local contexts are gone.
    SYSTEM::Access_module<Swshader_module> runtime;
};

// Counts its loads; its transform from world to object has the weight `w` in its corner.
class Counting_state : public Shader_state {
public:
    explicit Counting_state(Shader_context* context) : Shader_state(context) {}
    const Transform_matrix* load_transform(int from, int to) const override
    {
        // A new key starts at 0, so the first load of a pair makes it 1. The maps are mutable
        // because this method is const.
        ++loads[{from, to}];
        // A std::map keeps its elements in place, so a pointer returned earlier stays valid when
        // other pairs are added. A reload rewrites the same matrix, and every holder of the
        // pointer sees it.
        Transform_matrix& m = m_matrices[{from, to}];
        m = Transform_matrix::identity();
        if (from == State::COORD_WORLD && to == State::COORD_OBJECT) {
            m.m[3][0] = 1.0; // a move along x
            m.m[3][3] = w;
        }
        if (from == State::COORD_OBJECT && to == State::COORD_WORLD)
            m.m[0][1] = 2.0; // x also feeds y, for the normal rule
        return &m;
    }
    void clear() override { ++cleared; }
    mutable std::map<std::pair<int, int>, int> loads;
    // Read only while a matrix is loaded. A test has to start a new setup for a changed weight to
    // reach the transforms.
    double w = 1.0;
    int cleared = 0;

private:
    mutable std::map<std::pair<int, int>, Transform_matrix> m_matrices;
};

class Test_context : public Shader_context {
public:
    SHADER::Pool<State>::Pooled* create_shader_state() override
    {
        // Counts constructions, so a test can tell a state taken from the pool from a newly made
        // one.
        ++created;
        return new Counting_state(this);
    }
    int created = 0;
};

TEST_F(Runtime_started, state_variables_are_read_only_after_a_write_since_the_last_setup)
{
    Test_context context;
    Shader_state* state = context.alloc_state();
    ASSERT_NE(state, nullptr);
    // alloc_state hands the state out with a count of 0. This reference makes it 1, and the
    // release at the end is then the last one.
    state->add_ref();
    state->begin_setup();
    const SOFTSHAD::Vector3 p(1.0f, 2.0f, 3.0f);
    EXPECT_TRUE(same(state->get_vector3(State_sym::POINT), SOFTSHAD::Vector3()));
    state->set_vector3(State_sym::POINT, p);
    state->set_vector3(State_sym::NORMAL, SOFTSHAD::Vector3(0.0f, 0.0f, 1.0f));
    EXPECT_TRUE(same(state->get_vector3(State_sym::POINT), p));
    EXPECT_TRUE(same(state->get_vector3(State_sym::NORMAL), SOFTSHAD::Vector3(0.0f, 0.0f, 1.0f)));
    // Not writeable with the default tables, or without a table entry: nothing changes.
    const struct {
        State_sym::Id symbol;
    } locked[] = {{State_sym::REFRACTED_IOR}, {State_sym::INSIDE}, {State_sym::TEXTURE}, {State_sym::Id(63)},
                  {State_sym::LIGHT_POINT}};
    for (const auto& c : locked) {
        // The refused write is tried through a scalar and a vector setter, then read back in three
        // types. A write that slipped through either way would show as something other than zero.
        state->set_scalar(c.symbol, 1.5f);
        state->set_vector4(c.symbol, SOFTSHAD::Vector4(1.0f));
        EXPECT_EQ(state->get_scalar(c.symbol), 0.0f) << c.symbol;
        EXPECT_EQ(state->get_int(c.symbol), 0) << c.symbol;
        EXPECT_TRUE(same(state->get_vector4(c.symbol), SOFTSHAD::Vector4())) << c.symbol;
    }
    EXPECT_TRUE(same(state->get_vector3(State_sym::POINT), p)) << "a refused write touches nothing else";
    // A new setup forgets the earlier writes, so POINT reads as the default again although nothing
    // overwrote it.
    state->begin_setup();
    EXPECT_TRUE(same(state->get_vector3(State_sym::POINT), SOFTSHAD::Vector3()));
    state->release();
}

TEST_F(Runtime_started, transforms_are_loaded_once_per_setup_and_spaces_outside_the_range_are_the_identity)
{
    Test_context context;
    // The cast holds because Test_context creates no other kind of state.
    Counting_state* state = static_cast<Counting_state*>(context.alloc_state());
    state->add_ref();
    state->begin_setup();
    // World and internal space share one entry.
    (void)state->get_world_to_camera();
    (void)state->get_internal_to_camera();
    // Both getters above asked for the same pair. A second load would have made this 2.
    EXPECT_EQ(state->loads[std::make_pair(0, 2)], 1);
    // A point moves by the row of translations; the corner weight divides unless it is 0 or 1.
    const SOFTSHAD::Vector3 p(1.0f, 2.0f, 3.0f);
    // x becomes 1 + 1 = 2 through the translation row, and the weight of 1 needs no division. The
    // vector on the next line ignores that row and comes back unchanged.
    EXPECT_TRUE(same(state->transform_point(State::COORD_WORLD, State::COORD_OBJECT, p), SOFTSHAD::Vector3(2.0f, 2.0f, 3.0f)));
    EXPECT_TRUE(same(state->transform_vector(State::COORD_WORLD, State::COORD_OBJECT, p), p));
    // Without a new setup the matrix already loaded with weight 1 would still be used, and the new
    // weight would have no effect.
    state->begin_setup();
    state->w = 2.0;
    // The moved point (2, 2, 3) is divided by the weight 2, which gives (1, 1, 1.5).
    EXPECT_TRUE(same(state->transform_point(State::COORD_WORLD, State::COORD_OBJECT, p), SOFTSHAD::Vector3(1.0f, 1.0f, 1.5f)));
    state->begin_setup();
    state->w = 0.0;
    EXPECT_TRUE(same(state->transform_point(State::COORD_WORLD, State::COORD_OBJECT, p), SOFTSHAD::Vector3(2.0f, 2.0f, 3.0f)));
    // Three setups give three loads. The point and the vector of the first setup shared one.
    EXPECT_EQ(state->loads[std::make_pair(0, 1)], 3);
    // A normal from world to object takes the transpose of the matrix back.
    EXPECT_TRUE(same(state->transform_normal(State::COORD_WORLD, State::COORD_OBJECT, SOFTSHAD::Vector3(1.0f, 1.0f, 0.0f)),
              SOFTSHAD::Vector3(3.0f, 1.0f, 0.0f)));
    // The call went from world to object, but the pair loaded is object to world. Its first row is
    // (1, 2, 0), so x = 1 + 2 = 3 and y stays 1; without the transpose the result would be (1, 3,
    // 0).
    EXPECT_EQ(state->loads[std::make_pair(1, 0)], 1);
    // Undefined and unknown spaces: the identity, with nothing loaded.
    const int loaded = int(state->loads.size());
    // Each number is tried as the source and as the target, since either one alone must be enough
    // to give the identity.
    for (const int space : {-1, 5, -2, 1000}) {
        EXPECT_TRUE(same(state->transform_point(space, State::COORD_CAMERA, p), p)) << space;
        EXPECT_EQ(state->get_transform(State::COORD_CAMERA, space)[0][0], 1.0f) << space;
        EXPECT_EQ(state->get_transform(space, State::COORD_CAMERA)[3][0], 0.0f) << space;
    }
    // The map's size counts distinct pairs, so a load for an unknown space would have added an
    // entry.
    EXPECT_EQ(int(state->loads.size()), loaded);
    EXPECT_EQ(state->get_coordsystem("World"), State::COORD_UNDEFINED);
    EXPECT_EQ(state->get_coordsystem("internal"), State::COORD_WORLD);
    state->release();
}

TEST_F(Runtime_started, released_states_come_back_from_the_pool_with_the_next_serial)
{
    Test_context context;
    Shader_state* a = context.alloc_state();
    Shader_state* b = context.alloc_state();
    EXPECT_EQ(a->get_serial(), 1u);
    EXPECT_EQ(b->get_serial(), 2u);
    EXPECT_EQ(a->get_count(), 0);
    // Two references, so that the first release is not the last and must neither clear the state
    // nor put it in the pool.
    a->add_ref();
    a->add_ref();
    a->release();
    EXPECT_EQ(context.free_state_count(), 0u) << "still held once";
    EXPECT_EQ(static_cast<Counting_state*>(a)->cleared, 0);
    a->release();
    EXPECT_EQ(static_cast<Counting_state*>(a)->cleared, 1) << "cleared at the last release";
    b->add_ref();
    b->release();
    // Last released, first handed out.
    EXPECT_EQ(context.alloc_state(), b);
    // The serial belongs to the allocation, not to the object: b had 2 and gets 3 when it is
    // handed out again.
    EXPECT_EQ(b->get_serial(), 3u);
    EXPECT_EQ(context.alloc_state(), a);
    EXPECT_EQ(a->get_serial(), 4u);
    EXPECT_EQ(context.created, 2);
    EXPECT_EQ(a->get_log(), &context.get_log());
    // A state with a count of 0 goes back only through a release, so each one takes a reference
    // just to drop it.
    a->add_ref();
    a->release();
    b->add_ref();
    b->release();
}

TEST_F(Runtime_started, shader_blocks_come_by_power_of_two_classes_and_are_reused_last_first)
{
    Test_context context;
    Shader_block* empty = context.alloc_shader_block(0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->size, 0u);
    EXPECT_EQ(empty->count, 0);
    EXPECT_EQ(empty->context, &context);
    // The data starts right behind the header, even in a block of size 0.
    EXPECT_EQ(empty->data, static_cast<void*>(reinterpret_cast<unsigned char*>(empty) + sizeof(Shader_block)));
    // Header plus n exactly a power of two, then one byte more: two classes.
    const std::size_t n = 64 - sizeof(Shader_block);
    // Header and n bytes fill 64 exactly. One byte more makes 65, which needs the class of 128.
    Shader_block* fits = context.alloc_shader_block(n);
    Shader_block* larger = context.alloc_shader_block(n + 1);
    // Writes every requested byte, so the block must really have n + 1 bytes behind its header.
    std::memset(larger->data, 0xAB, n + 1);
    EXPECT_EQ(context.get_created_block_count(), 3u);
    context.release_shader_block(fits);
    EXPECT_EQ(context.alloc_shader_block(n), fits);
    context.release_shader_block(fits);
    for (int i = 0; i < 1000; ++i)
        context.release_shader_block(context.alloc_shader_block(n));
    // Still the three blocks from the start: the thousand rounds were served by the one released
    // block of that class.
    EXPECT_EQ(context.get_created_block_count(), 3u);
    // Adding the header to the largest size wraps around, so the request must be refused and not
    // turned into a tiny block.
    EXPECT_EQ(context.alloc_shader_block(~std::size_t(0)), nullptr);
    context.release_shader_block(empty);
    context.release_shader_block(larger);
}

TEST_F(Runtime_started, type_names_and_the_state_type_check)
{
    EXPECT_STREQ(Shader_context::get_type_name(Type_code::VECTOR2), "Vector2");
    EXPECT_STREQ(Shader_context::get_type_name(Type_code::LIGHTPROFILE), "Light_profile");
    EXPECT_STREQ(Shader_context::get_type_name(Type_code::XXX), "");
    EXPECT_EQ(Shader_context::get_type_size(Type_code::MATRIX2x2), 128u);
    EXPECT_EQ(Shader_context::get_type_size(Type_code::COLOR), 16u);
    LOG::TESTING::Log_capture log(0xFFF);
    const struct {
        // A plain number, because texture slots are written as offsets: 1003 is reported as index
        // 3 of texture_coordinate, and 2255 as index 255 of texture_coordinate_dx.
        int symbol;
        Type_code::Id code;
        const char* warning; // null: none
    } cases[] = {
        {State_sym::POINT, Type_code::VECTOR3, nullptr},
        {State_sym::POINT, Type_code::VECTOR2, "State::POINT is not of type \"Vector2\""},
        {State_sym::BACKSIDE, Type_code::INT, nullptr},
        {1003, Type_code::VECTOR4, nullptr},
        {1003, Type_code::SCALAR, "State::texture_coordinate[3] is not of type \"Scalar\""},
        {2255, Type_code::INT, "State::texture_coordinate_dx[255] is not of type \"Int\""},
        {4000, Type_code::INT, nullptr},
    };
    for (const auto& c : cases) {
        // The log gathers the warnings of all rows, so a silent row is checked against the count
        // before its call, and a warning row by its own text.
        const int before = log.count_severity(LOG::SEV_WARNING);
        Shader_context::check_type(State_sym::Id(c.symbol), c.code);
        if (c.warning)
            EXPECT_EQ(log.count(LOG::SEV_WARNING, c.warning), 1) << log.all_text();
        else
            EXPECT_EQ(log.count_severity(LOG::SEV_WARNING), before) << c.symbol;
    }
}

TEST(Shader_context_configuration, use_builtin_shaders_turns_compiled_shaders_off)
{
    SYSTEM::Access_module<CONFIG::Config_module> config;
    CONFIG::Config_registry* registry = config->get_configuration();
    // A true bool, the float 1 and the text "1" switch the built-in shaders on. The text "true"
    // and the int 1 do not.
    const struct {
        ::QV::detail::any value;
        bool builtin;
    } cases[] = {
        {::QV::detail::any(true), true},          {::QV::detail::any(1.0f), true},
        {::QV::detail::any(std::string("1")), true}, {::QV::detail::any(std::string("0")), false},
        {::QV::detail::any(std::string("true")), false}, {::QV::detail::any(1), false},
        {::QV::detail::any(), false},
    };
    // One context serves every row, so an update must also turn compiled shaders back on after a
    // row that turned them off.
    Shader_context context;
    for (const auto& c : cases) {
        registry->overwrite_value("use_builtin_shaders", c.value);
        context.update_configuration(false, false, registry);
        EXPECT_EQ(context.use_sw_shaders(), !c.builtin);
        EXPECT_EQ(context.use_sw_light_shaders(), !c.builtin);
        EXPECT_EQ(context.use_sw_shadow_shaders(), !c.builtin);
    }
    // Empties the setting, so that the checks below depend on the two flags alone.
    registry->overwrite_value("use_builtin_shaders", ::QV::detail::any());
    context.update_configuration(false, true, registry);
    EXPECT_TRUE(context.use_sw_shaders());
    EXPECT_FALSE(context.use_sw_light_shaders());
    // The first flag turns compiled shaders off by itself, here without a registry to read.
    context.update_configuration(true, false, nullptr);
    EXPECT_FALSE(context.use_sw_shaders());
    EXPECT_FALSE(context.use_sw_shadow_shaders());
}

} // namespace
} // namespace SWSHADER
} // namespace QV
