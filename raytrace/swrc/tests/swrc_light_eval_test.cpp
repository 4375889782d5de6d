/*
 * Checks how one light sample is turned into a contribution and a shadow factor, and what can be
 * read back afterwards. Most tests replace the light's shader by a callback and set the shadow
 * context to block everything, so the numbers follow directly from the inputs and the count of
 * shadow rays shows whether visibility was tested at all. Others follow the light state through
 * its pool, or the result through copies and the light sampler. The last test runs a real light
 * shader on a stored scene, installed through a software shader builder that must be in place
 * before the modules start.
 */
#include "raytrace/swrc/swrc_light_eval.h"

#include "base/attr/attribute.h"
#include "base/system/module.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "raytrace/ral/testing/ral_fixtures.h"
#include "scene/element/function.h"
#include "scene/element/light.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_module.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/runtime/softshader_module.h"
#include "softshader/runtime/state_symbols.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace QV {
namespace SWRC {
namespace {

// Traced shadows that count their rays; every ray meets one opaque surface.
class Counting_shadows : public Shadow_context {
public:
    bool traced_shadows() const override { return true; }
    SWRCLIB::Swrclib_state* trace_shadow(const RDIFF::Ray_diff&, float, float, SWRCLIB::Swrclib_state*) override
    {
        // Every request is counted and answered with the same blocker state, marked as a top-level
        // hit. Together with the zero transparency below, each traced ray therefore means full
        // shadow. The returned pointer is to a member and is good only while this object lives.
        ++rays;
        blocker.get_intersection().hit_kind = SWRCLIB::Intersection_state::TOP_LEVEL_HIT;
        return &blocker;
    }
    Spectrum gather_transparency(SWRCLIB::Swrclib_state*) override { return Spectrum(0.0f); }
    SWRCLIB::Swrclib_state blocker;
    // Runs on over all evaluations that share the object; a test that checks single cases resets
    // it first.
    int rays = 0;
};

// A surface point at the origin facing +z, shaded with shadows that block everything. The surface
// is built on the context, which is therefore declared first and destroyed after it.
struct Eval_fixture : ::testing::Test {
    SWRCLIB::Swrclib_context context;
    SWRCLIB::Swrclib_state surface{&context};
    Counting_shadows shadows;

    void SetUp() override
    {
        // The runtime module fills the type tables as it starts.
        SWSHADER::Shader_context::init();
        // Vectors are set between begin_setup and end_setup. Both the shading and the geometric
        // normal are given, so the two agree on which side is above the surface.
        surface.begin_setup();
        surface.set_vector3(State_sym::POINT, Vector(0, 0, 0));
        surface.set_vector3(State_sym::NORMAL, Vector(0, 0, 1));
        surface.set_vector3(State_sym::NORMAL_GEOM, Vector(0, 0, 1));
        surface.end_setup();
    }
    // A light two units above the surface, shining straight down, which matches the direction and
    // distance most tests pass to eval_shader. One area sample means one evaluation for each pass
    // of the sampler.
    Swrc_light point(bool shadow) const
    {
        Swrc_light l;
        l.position = Vector3f(0, 0, 2);
        l.direction = Vector3f(0, 0, -1);
        l.shadow = shadow;
        l.area_samples = 1;
        return l;
    }
};

TEST_F(Eval_fixture, the_environment_gets_only_a_visibility_test)
{
    Swrc_light_eval eval(&context, &shadows, &surface);
    Swrc_light env;
    env.type = SWRC_INFINITE;
    env.environment = true;
    // The sign of the direction along the normal decides: below the surface and exactly along it
    // (z = 0) count as hidden, and only z = 0.8 counts as visible.
    struct Case {
        Vector direction;
        float shadow;
    } cases[] = {{Vector(0, 0, -1), 0.0f}, {Vector(1, 0, 0), 0.0f}, {Vector(0, 0.6f, 0.8f), 1.0f}};
    for (const Case& c : cases) {
        // Start values that no case expects as a shadow: 0.5 must be overwritten with 0 or 1,
        // while the contribution of 2 must come through untouched.
        Spectrum contribution(2.0f), shadow(0.5f);
        eval.eval_shader(env, Vector(0.0f), c.direction, -c.direction, &contribution, 1e36f, c.direction.z, 1.0f,
                         1.0f, &shadow);
        EXPECT_EQ(shadow[0], c.shadow);
        EXPECT_EQ(contribution[0], 2.0f);
        // The same visibility can be read back as a colour, with 1 in the fourth component.
        float out[4] = {};
        ASSERT_TRUE(eval.get_light_parameter(env, "light_shadow", SOFTSHAD::Type_code::COLOR, out));
        EXPECT_EQ(out[0], c.shadow);
        EXPECT_EQ(out[3], 1.0f);
    }
    // The visibility came from the direction alone, although this shadow context would have
    // traced.
    EXPECT_EQ(shadows.rays, 0);
}

TEST_F(Eval_fixture, only_arriving_light_is_shadowed)
{
    // A ray is worth tracing only if the light casts shadows and something arrives. Zero light
    // skips it and leaves the shadow at 1. NaN is not equal to zero, so it counts as arriving and
    // is traced.
    struct Case {
        float value;
        bool shadow_flag;
        bool receive;
        int rays;
        float shadow;
    } cases[] = {
        {0.0f, true, true, 0, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), true, true, 1, 0.0f},
        {1.0f, true, true, 1, 0.0f},
        {1.0f, false, true, 0, 1.0f},
        // Not receiving shadows only concerns a light shader's own shadowing.
        {1.0f, true, false, 1, 0.0f},
    };
    for (const Case& c : cases) {
        Light_eval_options options;
        options.receive_shadows = c.receive;
        Swrc_light_eval eval(&context, &shadows, &surface, options);
        // The callback stands in for the light's shader and sees the light state already filled
        // in: the distance of 2 and the direction from the light down to the surface.
        eval.set_source_contribution([&c](const Swrc_light&, const Swrc_light_state& state) {
            EXPECT_FLOAT_EQ(state.light_distance, 2.0f);
            EXPECT_FLOAT_EQ(state.light_to_surface.z, -1.0f);
            return Spectrum(c.value);
        });
        // The counter belongs to the fixture, so each case has to start it from zero.
        shadows.rays = 0;
        Spectrum contribution(0.0f), shadow(0.0f);
        eval.eval_shader(point(c.shadow_flag), Vector(0, 0, 2), Vector(0, 0, 1), Vector(0, 0, -1), &contribution,
                         2.0f, 1.0f, 1.0f, 1.0f, &shadow);
        EXPECT_EQ(shadows.rays, c.rays) << c.value;
        EXPECT_EQ(shadow[1], c.shadow) << c.value;
        // The light state gave its reference on the surface back.
        EXPECT_EQ(eval.get_light_state().get_surface(), nullptr);
        float out[4] = {};
        // The stored result is the light before shadowing: with value 1 and shadow 0 it still
        // reads 1.
        ASSERT_TRUE(eval.get_light_parameter(point(true), "result", SOFTSHAD::Type_code::COLOR, out));
        // NaN is unequal to itself, so the comparison would fail even for a correct copy.
        if (!std::isnan(c.value)) {
            EXPECT_EQ(out[0], c.value);
        }
    }
}

// With a pool each light sample takes a light state of its own: one that a light shader still
// holds keeps what it described and its surface, the next sample gets another, and the state
// given back last is the next handed out, with a new serial.
TEST_F(Eval_fixture, a_light_state_still_held_is_not_written_by_the_next_sample)
{
    // Hides the fixture's member of the same name. It is declared before the pool that points to
    // it, and so outlives it.
    Counting_shadows shadows;
    Light_state_pool pool(&shadows);
    Swrc_light_eval eval(&context, &shadows, &surface, Light_eval_options(), &pool);
    bool hold = false;
    Swrc_light_state* seen = nullptr;
    // Notes which state the evaluator used and, on request, takes a reference on it, as a light
    // shader that keeps its state would. The const_cast is needed because add_ref changes the
    // count.
    eval.set_source_contribution([&](const Swrc_light&, const Swrc_light_state& state) {
        seen = const_cast<Swrc_light_state*>(&state);
        if (hold)
            seen->add_ref();
        return Spectrum(1.0f);
    });
    // The pointer returned here is for comparing identity and looking at what is left: unless it
    // was held, the state has already gone back to the pool.
    auto sample = [&](float distance) {
        Spectrum contribution(0.0f), shadow(1.0f);
        eval.eval_shader(point(false), Vector(0, 0, distance), Vector(0, 0, 1), Vector(0, 0, -1), &contribution,
                         distance, 1.0f, 1.0f, 1.0f, &shadow);
        return seen;
    };
    // The first sample makes a state with serial 1, and the extra reference keeps it out of the
    // pool after the evaluation ends.
    hold = true;
    Swrc_light_state* held = sample(2.0f);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->get_serial(), 1u);
    hold = false;
    // With the first state still out, the pool has to make a second one. The held state keeps its
    // distance of 2 and its surface, while the second has already dropped its surface and is the
    // one free entry.
    Swrc_light_state* next = sample(3.0f);
    EXPECT_NE(next, held);
    EXPECT_FLOAT_EQ(held->light_distance, 2.0f);
    EXPECT_EQ(held->get_surface(), &surface);
    EXPECT_EQ(next->get_surface(), nullptr);
    EXPECT_EQ(pool.made(), 2u);
    EXPECT_EQ(pool.free_count(), 1u);
    // Given back last, handed out first.
    held->release();
    // Releasing the last reference clears the surface and returns the state to the pool.
    EXPECT_EQ(held->get_surface(), nullptr);
    EXPECT_EQ(pool.free_count(), 2u);
    // Serials count the times states are handed out, not the states: 1 and 2 for the first two
    // samples, then 3 when the first object comes round again. The number made stays at 2.
    EXPECT_EQ(sample(4.0f), held);
    EXPECT_EQ(held->get_serial(), 3u);
    EXPECT_EQ(pool.made(), 2u);
    EXPECT_EQ(pool.free_count(), 2u);
}

TEST_F(Eval_fixture, legacy_area_scaling_divides_by_the_light_area)
{
    // The area counts only with the legacy option: 2 / 4 = 0.5, against 2 without it. An area of 1
    // gives the same answer either way.
    struct Case {
        bool legacy;
        float area;
        float expected;
    } cases[] = {{false, 4.0f, 2.0f}, {true, 4.0f, 0.5f}, {true, 1.0f, 2.0f}};
    for (const Case& c : cases) {
        Light_eval_options options;
        options.area_scaling_legacy = c.legacy;
        Swrc_light_eval eval(&context, &shadows, &surface, options);
        eval.set_source_contribution([](const Swrc_light&, const Swrc_light_state&) { return Spectrum(2.0f); });
        Spectrum contribution(0.0f), shadow(0.0f);
        // The area is the last number before the shadow pointer; the light itself carries none
        // here.
        eval.eval_shader(point(false), Vector(0, 0, 2), Vector(0, 0, 1), Vector(0, 0, -1), &contribution, 2.0f,
                         1.0f, 1.0f, c.area, &shadow);
        EXPECT_FLOAT_EQ(contribution[0], c.expected);
    }
}

TEST_F(Eval_fixture, light_parameters_need_their_type_and_copies_keep_the_outputs)
{
    Swrc_light_eval eval(&context, &shadows, &surface);
    eval.set_source_contribution([](const Swrc_light&, const Swrc_light_state&) { return Spectrum(0.25f); });
    Spectrum contribution(0.0f), shadow(0.0f);
    eval.eval_shader(point(false), Vector(0, 0, 2), Vector(0, 0, 1), Vector(0, 0, -1), &contribution, 2.0f, 1.0f,
                     1.0f, 1.0f, &shadow);
    // Filled with 9 so that a refused query can be seen to leave the buffer alone. A known output
    // asked for with the wrong type is refused, just like an unknown name.
    float out[4] = {9, 9, 9, 9};
    EXPECT_FALSE(eval.get_light_parameter(point(false), "result", SOFTSHAD::Type_code::SCALAR, out));
    EXPECT_FALSE(eval.get_light_parameter(point(false), "diffuse", SOFTSHAD::Type_code::COLOR, out));
    EXPECT_FALSE(eval.get_light_parameter(point(false), "no_such_output", SOFTSHAD::Type_code::COLOR, out));
    EXPECT_EQ(out[0], 9.0f);
    // Copying happens after the evaluation, so the outputs themselves must be carried over, by the
    // constructor here and by assignment below.
    Swrc_light_eval copy(eval);
    ASSERT_TRUE(copy.get_light_parameter(point(false), "result", SOFTSHAD::Type_code::COLOR, out));
    EXPECT_EQ(out[0], 0.25f);
    // Has evaluated nothing itself; the 0.25 read from it can only come from the assignment.
    Swrc_light_eval assigned(&context, &shadows, &surface);
    assigned = eval;
    ASSERT_TRUE(assigned.get_light_parameter(point(false), "result", SOFTSHAD::Type_code::COLOR, out));
    EXPECT_EQ(out[2], 0.25f);
}

TEST_F(Eval_fixture, the_sampler_hands_out_what_the_evaluator_computed)
{
    Swrc_light_vector lights;
    lights.push_back(point(true));
    Swrc_light_eval eval(&context, &shadows, &surface);
    eval.set_source_contribution([](const Swrc_light&, const Swrc_light_state&) { return Spectrum(3.0f); });
    // The sampler keeps the addresses of the lights and of the evaluator, so both have to outlive
    // it. It needs its state before begin(), and then get_next() fills one record for each sample.
    Swrc_light_sampler sampler(&lights, &eval);
    sampler.set_state(&surface, &surface.get_sampling());
    Light_iterator_struct record;
    sampler.begin();
    sampler.get_next(&record);
    ASSERT_TRUE(record.valid);
    // Light and shadow arrive separately: the contribution is still 3 although the shadow is 0,
    // and multiplying them is left to the caller.
    EXPECT_EQ(record.contribution[0], 3.0f);
    EXPECT_EQ(record.shadow[0], 0.0f);
    EXPECT_EQ(shadows.rays, 1);
    sampler.clear();
}

// A light shader that notes which light its context says it shades, and where light space
// puts the shading point, then sends a fixed light.
struct Light_reader : SHADER::Shader {
    void main(SHADER::State* state, SHADER::Data_block* outputs) override
    {
        // The cast succeeds only if the shader is run with a light state; otherwise seen falls
        // back to an empty leaf and the comparison in the test fails.
        const auto* light_state = dynamic_cast<SWRCLIB::Swrclib_light_state*>(state);
        const SWRCLIB::Swrclib_context* context = light_state ? light_state->get_context() : nullptr;
        seen = context ? context->get_current_leaves().light : SWSHADER::Scene_leaf();
        if (float* r = static_cast<float*>(outputs->get_field(SHADER::RESULT_STRING)))
            r[0] = r[1] = r[2] = r[3] = 0.5f;
        ++runs;
    }
    // Does nothing because the one instance is a global that nobody may delete.
    void release() const override {}
    SWSHADER::Scene_leaf seen;
    int runs = 0;
};
// Global so that the test can read what the shader noted, whichever route the call to it took.
Light_reader g_light_reader;

struct Light_reader_shader : SOFTSHAD::Software_shader {
    SHADER::Shader* new_shader_instance(SHADER::Data_block*) override { return &g_light_reader; }
    void release_brdf_shader_instance(SHADER::Brdf*) override {}
};
Light_reader_shader g_light_reader_shader;

// Answers every request with the same global shader, whatever the settings or tag, so any function
// the scene compiles ends up in g_light_reader.
class Light_reader_builder : public SOFTSHAD::Software_shader_builder {
public:
    SOFTSHAD::Software_shader* create_shader(const SOFTSHAD::Sw_shader_settings&, DB::Transaction*,
                                             const DB::Tag&) override
    {
        return &g_light_reader_shader;
    }
    SHADER::Shader_system* get_system() override { return nullptr; }
    SHADERDB::IShader_db* get_shaderdb() override { return nullptr; }
    bool is_korvid_trace() override { return false; }
    void set_temp_directory(const std::string&) override {}
    void set_builtin_brdf_switch(int) override {}
};

std::unique_ptr<SOFTSHAD::Software_shader_builder> make_light_reader_builder()
{
    return std::unique_ptr<SOFTSHAD::Software_shader_builder>(new Light_reader_builder);
}

// The light shader of a scene's light runs with that light leaf as its context's current
// light, and afterwards the context shades no light again.
TEST(Light_shader_run, the_light_shader_sees_its_light_leaf_as_the_current_light)
{
    SWSHADER::Shader_context::init();
    // Set before the modules are opened, and withdrawn at the end of the test only after the inner
    // block has closed them again.
    SOFTSHAD::set_software_shader_builder_factory(&make_light_reader_builder);
    {
        SYSTEM::Access_module<SOFTSHAD::Softshader_module> soft;
        SYSTEM::Access_module<TRAVERSE::Traverse_module> traversal;
        GAP::TESTING::Job_transaction transaction;
        RAL::TESTING::Scene_fixture fixture;
        // Three lights, so that the leaf indices 2 and 0 used below both exist and differ.
        for (int i = 0; i < 3; ++i) {
            TRAVERSE::Leaf_light& leaf = fixture.add_light(transaction.store(new LIGHT::Light(LIGHT::POINT)));
            leaf.m_materials.m_functions[7] = {1};
        }
        const DB::Tag scene = fixture.store(&transaction);
        // One light-shader function, as the traversal leaves it.
        auto* decl = new FUNCDECL::Function_decl;
        decl->add_output(new ATTR::Attribute(ATTR::TYPE_COLOR, "result"));
        const DB::Tag declaration = transaction.store(decl, "reader_decl");
        const DB::Tag function = transaction.store(
            new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration)), "reader_fn");
        // Only entry 1 of the page is filled, and entry 0 stays as constructed. That is why the
        // function count is set to 2 and the light below names function 1.
        auto* page = new TRAVERSE::Function_set::Page;
        ASSERT_TRUE(TRAVERSE::make_function_leaf(&page->m_entries[1], function, &transaction, nullptr));
        const DB::Tag function_page = transaction.store(page);
        TRAVERSE::Scene* patched = nullptr;
        {
            DB::Access<TRAVERSE::Scene> stored(scene, &transaction);
            // Copied while the access is open, changed after it has closed, then stored under the
            // same tag. The shading context is made only after that, so it finds the function
            // page.
            patched = new TRAVERSE::Scene(*stored.get_ptr());
        }
        patched->m_functions.m_count = 2;
        patched->m_functions.m_pages.push_back(function_page);
        transaction.store(scene, patched);
        {
            SWRCLIB::Swrclib_context context(&transaction, scene);
            ASSERT_TRUE(context.use_sw_light_shaders());
            SWRCLIB::Swrclib_state surface(&context);
            surface.begin_setup();
            surface.set_vector3(State_sym::POINT, Vector(0, 0, 0));
            surface.set_vector3(State_sym::NORMAL, Vector(0, 0, 1));
            surface.end_setup();
            Counting_shadows shadows;
            Swrc_light_eval eval(&context, &shadows, &surface);
            // The order 2, 0 matters: a leaf index left over from the previous evaluation, or one
            // that is simply counted up, would not match.
            for (std::uint32_t leaf : {2u, 0u}) {
                Swrc_light light;
                light.shader_function = TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 1);
                light.leaf_index = leaf;
                light.position = Vector3f(0, 0, 2);
                Spectrum contribution(0.0f), shadow(1.0f);
                eval.eval_shader(light, Vector(0, 0, 2), Vector(0, 0, 1), Vector(0, 0, -1), &contribution, 2.0f, 1.0f,
                                 1.0f, 1.0f, &shadow);
                EXPECT_EQ(contribution[0], 0.5f) << leaf;
                EXPECT_EQ(g_light_reader.seen, SWSHADER::Scene_leaf(TRAVERSE::Leaf_id::TOP_LEVEL, leaf));
                // The current light is set only for the run of the shader, so nothing shaded
                // afterwards takes itself for part of this light.
                EXPECT_FALSE(context.get_current_leaves().light.is_leaf()) << leaf;
            }
            // One run for each evaluation, none skipped and none repeated.
            EXPECT_EQ(g_light_reader.runs, 2);
        }
        // The leaves give their shaders back while the modules are there to take them.
        transaction.store(function_page, new TRAVERSE::Function_set::Page);
    }
    SOFTSHAD::set_software_shader_builder_factory(nullptr);
}

} // namespace
} // namespace SWRC
} // namespace QV
