// The final-gather map job through the software renderer's trace contexts, on the data
// module's road: a white Lambert ball under a white sky, whose surface shader asks the render
// core for its indirect light. Every cached value is the sky's irradiance pi, whatever pass
// put it there: the furnace's cache is flat. Also the factory's stream form, pool and ray
// statistics.
#include "raytrace/swrc/testing/lit_scenes.h"
#include "raytrace/swrc/swrc_ic_context_factory.h"

#include "base/attr/attribute.h"
#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "db/pager/pager.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/triqreg/triqreg.h"
#include "raytrace/irradcache/ic_map.h"
#include "raytrace/irradcache/ic_map_job.h"
#include "raytrace/swrc/swrc_module.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/camera.h"
#include "scene/element/function.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/render_module.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/runtime/state_symbols.h"
#include "softshader/simplify/simplify_shader.h"

#include <qv/korvid_runtime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;
using TRAVERSE::Matrix4d;

const float PI = 3.14159265f;
// Small enough to keep the gather quick. load() also derives the camera's aspect from these, 48 /
// 36 = 1.333, so a change here reaches the resolution and the aspect together.
const int W = 48, H = 36;
const float BALL = 2.0f;
const float LIGHT_HEIGHT = 2.0f;
// The closed box [-BOX, BOX]^2 x [0, BOX_HEIGHT] and the square light of half side BOX_LIGHT
// under its ceiling, facing down.
const float BOX = 2.0f, BOX_HEIGHT = 3.0f, BOX_LIGHT = 0.5f, BOX_LIGHT_HEIGHT = 2.9f;
// Visible, shadows, seen by final-gather rays, final gather received, both faces.
const std::uint32_t ALL_FLAGS =
    (1u << 1) | (1u << 8) | (1u << 9) | (1u << 11) | (1u << 12) | (1u << 21) | (1u << 22) | (1u << 23);

// What the surface reflects of the light reaching it from all around.
class Indirect_shader : public SHADER::Shader {
public:
    // The result field is fetched before any gathering, so a state that asks for no result costs
    // no rays. What comes back from indirect_light goes out unscaled, without albedo.
    void main(SHADER::State* state, SHADER::Data_block* outputs) override
    {
        float* r = static_cast<float*>(outputs->get_field(SHADER::RESULT_STRING));
        if (!r)
            return;
        SHADER::Spectrum sum(0.0f);
        state->indirect_light(true, true, true, nullptr, nullptr, nullptr, &sum);
        for (int k = 0; k < 3; ++k)
            r[k] = sum[k];
        r[3] = 1.0f;
    }
    // surface_factory makes a new instance for each request, so the one who releases the shader is
    // its last user and the instance deletes itself.
    void release() const override { delete this; }
};

// Reflectance shared by every White_lambert. It is read when a surface is shaded, not when the
// lobe is made, so a test must set it before its job runs; the fixture's destructor puts it back
// to 1 for the next test.
float s_albedo = 1.0f;

// A diffuse reflection lobe whose colour is supplied straight from s_albedo, in place of values
// evaluated from the material's own parameters.
class White_lambert : public BRDF::Lambert_bxdf {
public:
    White_lambert() : Lambert_bxdf(SHADER::DIFFUSE_REFLECTION) {}
    void get_inputs(SHADER::State*, SHADER::Brdf_state* state) const override
    {
        static_cast<BRDF::Lambert_state*>(state)->color = SHADER::Spectrum(s_albedo);
    }
};

// Only a function leaf that carries a simplified shader gets a surface shader. load() puts an
// empty one into the scene's function leaves and none into the sky, so the sky stays without a
// shader.
SHADER::Shader* surface_factory(int, const SSHAD::Simplify_shader* simplified)
{
    return simplified ? new Indirect_shader : nullptr;
}
SHADER::Brdf* brdf_factory(const SSHAD::Simplify_shader* simplified)
{
    return simplified ? new White_lambert : nullptr;
}
// The fixture hands out the address of this table, so it has to outlive the scenes that use it;
// static storage sees to that, and the destructor of Cache_road withdraws the pointer.
const TRAVERSE::Builtin_shader_factories FACTORIES = {&surface_factory, nullptr, &brdf_factory};

using SWRC::TESTING::ball_mesh;
using SWRC::TESTING::material_of;
using SWRC::TESTING::place;
using SWRC::TESTING::square_mesh;

// Loads a one-material world, patches its traversed scene in the database and leaves two tags for
// the tests: the scene, which the map job takes, and the render data, which the context factory
// takes. A test sets s_albedo if it wants other than white, calls load() once, checks
// HasFatalFailure() and then runs its job on tx.
class Cache_road : public ::testing::Test {
protected:
    // Builders and shader factories are process-wide, so they are put into a known state here,
    // before load() starts the modules that look at them.
    Cache_road()
    {
        EXPECT_STREQ(SWRC::Swrc_module::get_registration_name(), "SWRC");
        GAP::get_builders() = GAP::Builders();
        TRAVERSE::set_builtin_shader_factories(&FACTORIES);
    }
    // The module accesses go in the reverse of the order in which load() took them, then the
    // world. The resets are written out because members would otherwise be destroyed only after
    // this body, when the process-wide factories and settings have already been replaced under
    // modules still running.
    ~Cache_road() override
    {
        s_albedo = 1.0f;
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
        TRAVERSE::set_builtin_shader_factories(nullptr);
        GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
        GAP::get_builders() = GAP::Builders();
    }

    // The white ball under a white sky, gathering with `rays` rays; with `plane`, a Lambert
    // plane z = 0 under a white point light at height LIGHT instead.
    void load(float rays, bool plane = false, bool box = false)
    {
        // The geometry is made inside the callback, while the world is being assembled. The box
        // wins if both flags are set, and the ball is what remains when neither is.
        world.reset(new ASSEMBLY::TESTING::Loaded_world(
            "cache_road",
            [=](DB::Transaction* t, SCENE::Assembly_base* assembly, GROUP::Group* root) {
                if (box) {
                    const float b = BOX, h = BOX_HEIGHT;
                    // Corners 0 to 3 go round the floor and 4 to 7 lie above them in the same
                    // order, so corner k + 4 is the ceiling's copy of corner k.
                    const float c[8][3] = {{-b, -b, 0}, {b, -b, 0}, {b, b, 0}, {-b, b, 0},
                                           {-b, -b, h}, {b, -b, h}, {b, b, h}, {-b, b, h}};
                    // Every face is wound so that its normal points into the box. For the floor,
                    // corners 0, 1, 2 give edges (4, 0, 0) and (4, 4, 0), whose cross product is
                    // (0, 0, 16), upward; the ceiling runs 4, 7, 6, 5 to get the opposite sign.
                    // The box test tells inner from outer records by their normals, so a new face
                    // must keep this winding.
                    const int faces[6][4] = {{0, 1, 2, 3}, {4, 7, 6, 5}, {0, 4, 5, 1},
                                             {1, 5, 6, 2}, {2, 6, 7, 3}, {3, 7, 4, 0}};
                    for (int f = 0; f < 6; ++f) {
                        auto* mesh = new SCENE::Object_tri;
                        for (int k = 0; k < 4; ++k)
                            mesh->add_vector(SCENE::make_vector3(c[faces[f][k]][0], c[faces[f][k]][1], c[faces[f][k]][2]));
                        // Both triangles start at vertex 0 and follow the quad's order, which
                        // gives them the same normal.
                        mesh->add_tri(SCENE::Tri{{0, 1, 2}});
                        mesh->add_tri(SCENE::Tri{{0, 2, 3}});
                        // The bounds come from the vertices, so this has to follow the last
                        // add_vector.
                        mesh->bbox_recalculate(nullptr);
                        place(t, assembly, root, "face" + std::to_string(f), mesh, material_of(t, "white"));
                    }
                } else if (plane)
                    place(t, assembly, root, "plane", square_mesh(4.0f, 3.0f, 0.0f), material_of(t, "white"));
                else
                    place(t, assembly, root, "ball", ball_mesh(BALL, 16, 32), material_of(t, "white"));
            },
            -10));
        // A failed ASSERT leaves load() only, not the test that called it. That is why each test
        // asks HasFatalFailure() right afterwards, before it touches tx or render_data.
        ASSERT_TRUE(world->started) << world->log.all_text();
        GAP::Gap_module::register_classes(world->manager());
        regions.reset(new SYSTEM::Access_module<TRIQREG::Triqreg_module>);
        approximation.reset(new SYSTEM::Access_module<GAP::Gap_module>);
        tx = world->transaction;
        scene = world->load_and_traverse("plane");
        ASSERT_TRUE(scene.is_valid()) << world->log.all_text();
        render.reset(new SYSTEM::Access_module<RENDER::Render_module>);

        // The traversed scene is copied, changed as a plain object and stored again under its old
        // tag, so everything that already refers to that tag finds the patched scene.
        std::unique_ptr<TRAVERSE::Scene> patched;
        std::vector<TRAVERSE::Leaf_func> functions;
        {
            // The read access is confined to this block and is closed before the same tag is
            // written further down.
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
            // An empty simplified shader is enough to make the factories above return their
            // shaders, which replace whatever the material would have compiled to. Entry 0 is left
            // as it is. The leaf is changed in place, and the copy made in the next loop shares
            // the same object through its shared_ptr.
            for (std::uint32_t i = 1; i < traversed.get_scene().m_functions.m_count; ++i) {
                const TRAVERSE::Leaf_func* leaf =
                    traversed.function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i));
                if (leaf)
                    const_cast<TRAVERSE::Leaf_func*>(leaf)->m_simplified = std::make_shared<SSHAD::Simplify_shader>();
            }
            // Entries without a leaf are copied as empty ones instead of being dropped. The
            // materials refer to functions by index, and a gap closed here would shift every later
            // one.
            for (std::uint32_t i = 0; i < traversed.get_scene().m_functions.m_count; ++i) {
                const TRAVERSE::Leaf_func* leaf =
                    traversed.function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i));
                functions.push_back(leaf ? *leaf : TRAVERSE::Leaf_func());
            }
        }
        // The camera's environment: a function without a shader whose two colours, the sky's
        // gradient, are white.
        TRAVERSE::Leaf_func sky;
        sky.m_function = scene;
        // Two colours of four floats each: 2 x 4 x 4 bytes = 32, the size of the array copied in
        // below.
        sky.m_data = std::make_shared<TRAVERSE::Parameter_block>(32);
        const float white[8] = {1, 1, 1, 1, 1, 1, 1, 1};
        std::memcpy(sky.m_data->data(), white, sizeof white);
        // The second argument is the byte offset into the parameter block: the first colour at 0,
        // the second behind its four floats at 16.
        sky.m_inputs[1] = TRAVERSE::Leaf_func::Param_info(0, ATTR::TYPE_COLOR);
        sky.m_inputs[2] = TRAVERSE::Leaf_func::Param_info(16, ATTR::TYPE_COLOR);
        functions.push_back(std::move(sky));
        // The whole function table is written anew from the vector, with the sky appended behind
        // the copied entries. With three functions in the scene the sky becomes entry 3, which is
        // the size() - 1 given to the camera leaf next.
        PAGER::assign(&patched->m_functions, functions, tx);
        {
            DB::Edit<TRAVERSE::Scene_leaf_camera> leaf_camera(patched->m_camera, tx);
            leaf_camera->m_camera.m_environment_function = std::uint32_t(functions.size() - 1);
        }
        // The gather's ray count is the one option a test chooses: 16 for the furnace, 8 for the
        // rays through the ball, 1 for direct light, 64 for the box. The remaining settings are
        // common to all of them.
        patched->m_options.fg.mode = 1;
        patched->m_options.fg.samples = rays;
        patched->m_options.fg.radius = 4.0f;
        patched->m_options.fg.falloff_stop = 0.0f;
        patched->m_options.trace.depth = 4;
        patched->m_options.flag_values = ALL_FLAGS;
        patched->m_options.trace.samples = 1;
        patched->m_options.trace.samples_min = 1;
        patched->m_options.ibl.mode = 0;
        if (plane || box) {
            // A point light serves both scenes. In the box it is given a rectangular area whose
            // sizes are full sides, 2 x 0.5 = 1, while BOX_LIGHT is the half side that
            // Box_reference::direct uses.
            auto* source = new LIGHT::Light;
            source->set_type(LIGHT::POINT);
            const float z = box ? BOX_LIGHT_HEIGHT : LIGHT_HEIGHT;
            if (box) {
                source->set_area_shape(LIGHT::AREA_RECTANGLE);
                source->set_area_size_x(2 * BOX_LIGHT);
                source->set_area_size_y(2 * BOX_LIGHT);
            }
            TRAVERSE::Leaf_light leaf;
            // The element moves into the database, and the leaf keeps only its tag.
            leaf.m_tag = tx->store_for_reference_counting(source, nullptr, DB::Tag(), 0, 255);
            // A pure translation, held in row 3, with its inverse written by hand: for the box,
            // 2.9 one way and -2.9 the other. The two matrices must be changed together.
            leaf.m_obj2world = Matrix4d::identity();
            leaf.m_obj2world(3, 2) = z;
            leaf.m_world2obj = Matrix4d::identity();
            leaf.m_world2obj(3, 2) = -z;
            leaf.m_area_samples = 16;
            // Both bits are marked as present, so the leaf states a value for each of them: bit 8
            // on, bit 1 off.
            leaf.m_flags_present |= (1u << 8) | (1u << 1);
            leaf.m_flags = (leaf.m_flags | (1u << 8)) & ~(1u << 1);
            PAGER::assign(&patched->m_lights, std::vector<TRAVERSE::Leaf_light>{leaf}, tx);
        }
        // The database takes the patched copy over, hence release(). Accesses opened after this
        // line see the new options, functions and lights.
        tx->store(scene, patched.release());
        {
            // The camera element is reached through the leaf camera of the patched scene. Its
            // resolution decides how many eye rays a pass can send, and the aspect has to match
            // it.
            DB::Access<TRAVERSE::Scene> traversed(scene, tx);
            DB::Access<TRAVERSE::Scene_leaf_camera> leaf_camera(traversed->m_camera, tx);
            DB::Edit<CAMERA::Camera> camera(leaf_camera->m_camera.m_tag, tx);
            camera->set_resolution_x(W);
            camera->set_resolution_y(H);
            camera->set_aspect(float(W) / float(H));
        }
        // Made last, so that update() works on the scene and camera as they were just patched. The
        // tests pass only its tag to the context factory.
        auto* data = new SWRC::Render_data_swrc;
        data->m_scene = scene;
        data->update(tx);
        render_data = tx->store(data);
    }

    std::unique_ptr<ASSEMBLY::TESTING::Loaded_world> world;
    std::unique_ptr<SYSTEM::Access_module<TRIQREG::Triqreg_module>> regions;
    std::unique_ptr<SYSTEM::Access_module<GAP::Gap_module>> approximation;
    std::unique_ptr<SYSTEM::Access_module<RENDER::Render_module>> render;
    // Borrowed from world and valid only as long as world is; load() sets it.
    DB::Transaction* tx = nullptr;
    DB::Tag scene;
    DB::Tag render_data;
};

// A closed-form check without any noise: from the outside of a convex white ball each gather ray
// reaches a sky of radiance 1, so the irradiance is pi for any ray count and any set of
// directions.
TEST_F(Cache_road, the_final_gather_cache_of_a_furnace_is_flat)
{
    load(16.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<ICMAP::IC_map_element> map;
    {
        // The factory is given to the job by address and therefore has to live until execute() has
        // returned. The block ends both of them before the map is examined, and the log lines
        // checked below depend on that.
        SWRC::IC_context_factory factory(render_data, ICMAP::MAP_FINAL_GATHER);
        ICMAP::IC_map_job job;
        job.set(&factory, scene, ICMAP::MAP_FINAL_GATHER, 1, 4.0f, 0.2f, 0, 3, 0, {}, {}, "", 0);
        // The caller owns the element that execute() returns. It is held as the base type first,
        // then moved to map as the map element the test needs.
        std::unique_ptr<DB::Element_base> result(job.execute(tx));
        map.reset(dynamic_cast<ICMAP::IC_map_element*>(result.release()));
    }
    ASSERT_TRUE(map) << world->log.all_text();
    // Without a lower bound on the number of points the loop below would pass on an empty map.
    ASSERT_GT(map->get_particles().size(), 10u) << world->log.all_text();
    for (std::size_t i = 0; i < map->get_particles().size(); ++i) {
        const auto& p = map->get_particles()[i].position;
        // Points lie on the flat facets of the mesh, which cut slightly inside the sphere, so the
        // distance may miss 2 by up to 0.04.
        ASSERT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), BALL, 0.02f * BALL);
        // Values are stored three floats to a point, so point 5 owns entries 15, 16 and 17.
        // Filtering averages neighbours, and averaging equal values changes nothing, so the
        // filtered and the raw array must both hold pi.
        for (int k = 0; k < 3; ++k) {
            ASSERT_NEAR(map->get_values()[3 * i + std::size_t(k)], PI, 1e-3f * PI) << "point " << i;
            ASSERT_NEAR(map->get_unfiltered_values()[3 * i + std::size_t(k)], PI, 1e-3f * PI) << "point " << i;
        }
    }
    EXPECT_TRUE(world->log.contains("fg map construction done : "));
    // Each pass's factory copy counted the eye rays of its contexts when it was destroyed.
    EXPECT_TRUE(world->log.contains("  eye         rays : "));
    // The newline belongs to the pattern: it restricts the match to a count that is exactly zero.
    EXPECT_FALSE(world->log.contains("  eye         rays : 0\n"));
}

// Rays through the scene box along its axes meet the ball twice: where they enter, a gather
// sees the sky; where they leave, only the ball's inside, which no light lights.
TEST_F(Cache_road, rays_through_the_ball_record_the_sky_outside_and_darkness_inside)
{
    load(8.0f);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<ICMAP::IC_map_element> map;
    {
        SWRC::IC_context_factory factory(render_data, ICMAP::MAP_FINAL_GATHER);
        ICMAP::IC_map_job job;
        // Same call as in the furnace test, except that the seventh argument is 300 instead of 0.
        // That is what brings in the records on the ball's inner side.
        job.set(&factory, scene, ICMAP::MAP_FINAL_GATHER, 1, 4.0f, 0.2f, 300, 3, 0, {}, {}, "", 0);
        std::unique_ptr<DB::Element_base> result(job.execute(tx));
        map.reset(dynamic_cast<ICMAP::IC_map_element*>(result.release()));
    }
    ASSERT_TRUE(map) << world->log.all_text();
    int outside = 0, inside = 0;
    const ICMAP::IC_particle_functor points = map->build_part_func();
    for (std::size_t i = 0; i < map->get_particles().size(); ++i) {
        const auto& p = map->get_particles()[i].position;
        ASSERT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), BALL, 0.02f * BALL);
        // The point's six coordinates: its position, then its normal.
        const auto six = points.get_position(i);
        // The normal is compared with the direction from the ball's centre. At (0, 0, -2) a normal
        // of (0, 0, -1) gives +2, an outside record; (0, 0, 1) at the same place gives -2, an
        // inside one.
        const bool out = six[3] * p.x + six[4] * p.y + six[5] * p.z > 0.0f;
        (out ? outside : inside) += 1;
        // The tolerance is absolute, about 0.003, because a relative one would shrink to nothing
        // where the expected value is 0.
        ASSERT_NEAR(map->get_unfiltered_values()[3 * i], out ? PI : 0.0f, 1e-3f * PI) << "point " << i;
    }
    // Every axis ray meets the ball where it enters and where it leaves.
    EXPECT_GT(outside, 0);
    // Equal counts show that no entry or exit was lost: a ray that recorded only one of its two
    // hits would upset the balance.
    EXPECT_EQ(inside, outside);

    // With a direct-light map of the ball's inside installed, a gather from inside takes the
    // light of what it meets from that map: pi x its value.
    const float V = 0.25f;
    // A map built by hand, in the order the element needs: dimension, particles with their values,
    // unfiltered copy, init(), and only then the functor and the IC_map that point into it. It has
    // to outlive both of them.
    ICMAP::IC_map_element lit;
    lit.set_value_dimension(3);
    std::mt19937 rng(3);
    std::normal_distribution<float> g(0.0f, 1.0f);
    for (int i = 0; i < 3000; ++i) {
        // Three independent normal variates, divided by their length, give a direction spread
        // evenly over the sphere, without crowding at the poles.
        float d[3] = {g(rng), g(rng), g(rng)};
        const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        ICMAP::IC_particle q;
        q.position = qv::math::Vector<float, 3>(BALL * d[0] / l, BALL * d[1] / l, BALL * d[2] / l);
        // The normals point to the centre, because the gather rays meet the ball's surface from
        // inside.
        q.normal = ICMAP::pack_normal(qv::math::Vector<float, 3>(-d[0] / l, -d[1] / l, -d[2] / l));
        // 3000 points on an area of 4 pi x 2^2 = 50.3 leave about 0.017 for each, so a disc of
        // radius 0.5 covers some 47 of them. A lookup anywhere on the ball therefore has records
        // to work with.
        q.radius = 0.5f;
        q.normal_radius = 0.5f;
        lit.get_particles().push_back(q);
        for (int k = 0; k < 3; ++k)
            lit.get_values().push_back(V);
    }
    lit.get_unfiltered_values() = lit.get_values();
    lit.init();
    ICMAP::IC_particle_functor lit_points = lit.build_part_func();
    // The two null lists mean that this map has nowhere to put new records; it serves lookups
    // only.
    ICMAP::IC_map direct_light(ICMAP::IC_map_access{&lit.get_map(), &lit_points}, nullptr, nullptr, 3, 0, 0.2f, 16);
    // An empty map offers nothing to interpolate from, so each hit has to gather afresh, and the
    // new records end up in added and added_values.
    ICMAP::IC_map_element empty;
    empty.set_value_dimension(3);
    empty.init();
    ICMAP::IC_particle_functor empty_points = empty.build_part_func();
    std::vector<ICMAP::IC_particle> added;
    std::vector<float> added_values;
    ICMAP::IC_map gathered(ICMAP::IC_map_access{&empty.get_map(), &empty_points}, &added, &added_values, 3, 0, 0.2f,
                           16);
    SWRC::IC_context_factory factory(render_data, ICMAP::MAP_FINAL_GATHER);
    // The context belongs to the factory and goes back through release_context, never through
    // delete.
    ICMAP::IC_trace_context* context = factory.get_context(tx);
    ASSERT_NE(context, nullptr);
    context->set_ic_map(ICMAP::MAP_FINAL_GATHER, &gathered);
    context->set_ic_map(ICMAP::MAP_DIRECT_LIGHT, &direct_light);
    context->set_ic_map(9, &gathered); // no such slot: ignored
    RDIFF::Ray_diff up;
    // The ray runs parallel to the z axis, beside it, and starts below the ball: it enters near z
    // = -1.99 and leaves near z = 1.99, which gives one record on each side.
    up.origin = RDIFF::Vector3f(0.1f, 0.2f, -5.0f);
    up.direction = RDIFF::Vector3f(0, 0, 1);
    context->trace_through(up, SAMP::Sample_context());
    // The maps are locals of this test while the context returns to its factory, so it must not
    // keep pointers to them.
    context->set_ic_map(ICMAP::MAP_FINAL_GATHER, nullptr);
    context->set_ic_map(ICMAP::MAP_DIRECT_LIGHT, nullptr);
    factory.release_context(context);
    ASSERT_EQ(added.size(), 2u);
    ASSERT_EQ(added_values.size(), 6u);
    // One red value from each record, sorted because the order in which the two hits were recorded
    // is not part of the check. The inside record should be the smaller: pi x 0.25 = 0.785 against
    // pi for the sky.
    std::vector<float> reds = {added_values[0], added_values[3]};
    std::sort(reds.begin(), reds.end());
    EXPECT_NEAR(reds[0], PI * V, 1e-3f * PI);
    EXPECT_NEAR(reds[1], PI, 1e-3f * PI);
}

// Eye walks over a Lambert plane under a point light: each record holds the diffuse direct
// light where it lies, albedo x cos / (pi r^2), and its walk went no further (nothing above the
// plane sends it back).
TEST_F(Cache_road, direct_light_records_hold_the_closed_form_of_the_point_light)
{
    // Not 1, so that a missing albedo factor would show in the expected values.
    s_albedo = 0.8f;
    load(1.0f, true);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<ICMAP::IC_map_element> map;
    {
        SWRC::IC_context_factory factory(render_data, ICMAP::MAP_DIRECT_LIGHT);
        ICMAP::IC_map_job job;
        job.set(&factory, scene, ICMAP::MAP_DIRECT_LIGHT, 1, 4.0f, 0.2f, 0, 3, 0, {}, {}, "", 0);
        std::unique_ptr<DB::Element_base> result(job.execute(tx));
        map.reset(dynamic_cast<ICMAP::IC_map_element*>(result.release()));
    }
    ASSERT_TRUE(map) << world->log.all_text();
    ASSERT_GT(map->get_particles().size(), 10u) << world->log.all_text();
    for (std::size_t i = 0; i < map->get_particles().size(); ++i) {
        const auto& p = map->get_particles()[i].position;
        ASSERT_NEAR(p.z, 0.0f, 1e-4f);
        // Squared distance to the light at (0, 0, 2). Under the light it is 4 and the cosine 1,
        // which gives 0.8 / (4 pi) = 0.0637; at (2, 0, 0) it is 8 with cosine 0.707, which gives
        // 0.0225.
        const double r2 = double(p.x) * p.x + double(p.y) * p.y + double(LIGHT_HEIGHT) * LIGHT_HEIGHT;
        const double expected = 0.8 * (LIGHT_HEIGHT / std::sqrt(r2)) / (PI * r2);
        for (int k = 0; k < 3; ++k)
            ASSERT_NEAR(map->get_unfiltered_values()[3 * i + std::size_t(k)], expected, 2e-3 * expected)
                << "point " << i << " at " << p.x << ", " << p.y;
    }
    // A walk does nothing along a ray through the scene.
    SWRC::IC_context_factory factory(render_data, ICMAP::MAP_DIRECT_LIGHT);
    // No map is installed in this context and nothing is checked after the call: the trace has to
    // return quietly.
    ICMAP::IC_trace_context* context = factory.get_context(tx);
    ASSERT_NE(context, nullptr);
    RDIFF::Ray_diff down;
    down.origin = RDIFF::Vector3f(0, 0, 5);
    down.direction = RDIFF::Vector3f(0, 0, -1);
    context->trace_through(down, SAMP::Sample_context());
    factory.release_context(context);
}

// A reference for the closed box: the light's irradiance at a point of a face with inward
// normal n (a polygon of radiance 1 facing down, which lights only what lies below it), and
// the irradiance a gather there brings back, by cosine-distributed directions to the faces
// they meet.
struct Box_reference {
    struct V {
        double x, y, z;
    };
    static double dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    static V sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    static V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

    // Sums over the light's edges the angle each one spans at p, times the component along n of
    // that edge's plane normal; half the sum is the irradiance for radiance 1. At the centre of
    // the floor each edge gives 0.3366 x 0.1699 = 0.0572, so the result is 0.114. The polygon is
    // not clipped at the horizon of p, which holds for the box's faces because the light lies
    // wholly in front of each face point below it.
    static double direct(V p, V n)
    {
        const double l = BOX_LIGHT, z = BOX_LIGHT_HEIGHT;
        // The ceiling at 3.0 and the strip of wall above 2.9 end here: the light sends nothing
        // upward.
        if (!(p.z < z))
            return 0.0;
        const V corners[4] = {{-l, -l, z}, {l, -l, z}, {l, l, z}, {-l, l, z}};
        double sum = 0.0;
        for (int i = 0; i < 4; ++i) {
            const V a = sub(corners[i], p), b = sub(corners[(i + 1) % 4], p);
            const V c = cross(a, b);
            const double la = std::sqrt(dot(a, a)), lb = std::sqrt(dot(b, b)), lc = std::sqrt(dot(c, c));
            // Rounding can push the cosine just past 1, where acos would return NaN.
            const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, dot(a, b) / (la * lb))));
            sum += angle * dot(c, n) / lc;
        }
        // The absolute value makes the order in which the corners are listed irrelevant.
        return std::fabs(sum) * 0.5;
    }
    // The face a ray from inside meets first: its point and inward normal.
    static void hit(V p, V d, V* x, V* n)
    {
        // For each axis only the wall the ray moves towards can be its exit, and the nearest of
        // these three is the hit. From (0, 0, 0) along (0.6, 0, 0.8) the wall x = 2 is at t = 3.33
        // and the ceiling at 3.75, so the hit is (2, 0, 2.67) with normal (-1, 0, 0).
        double best = 1e30;
        *n = {0.0, 0.0, 0.0};
        const double lo[3] = {-BOX, -BOX, 0.0}, hi[3] = {BOX, BOX, BOX_HEIGHT};
        const double o[3] = {p.x, p.y, p.z}, v[3] = {d.x, d.y, d.z};
        for (int a = 0; a < 3; ++a) {
            // A ray parallel to a pair of walls meets neither, and the division below would fail
            // on it.
            if (v[a] == 0.0)
                continue;
            const double t = ((v[a] > 0 ? hi[a] : lo[a]) - o[a]) / v[a];
            // The small lower bound keeps a start point that lies on a wall from hitting that wall
            // again.
            if (t > 1e-9 && t < best) {
                best = t;
                double m[3] = {0, 0, 0};
                m[a] = v[a] > 0 ? -1.0 : 1.0;
                *n = {m[0], m[1], m[2]};
            }
        }
        *x = {p.x + best * d.x, p.y + best * d.y, p.z + best * d.z};
    }
    // pi x the mean radiance of what the gather meets, rho / pi x its direct irradiance.
    static double indirect(V p, V n, double rho, int samples, std::mt19937& rng, double* sigma)
    {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        // The helper axis must not be parallel to n, or the cross product would vanish: for n =
        // (1, 0, 0) the y axis is taken. The vectors a, b and n then form an orthonormal frame.
        V t = std::fabs(n.x) < 0.5 ? V{1, 0, 0} : V{0, 1, 0};
        V a = cross(n, t);
        const double la = std::sqrt(dot(a, a));
        a = {a.x / la, a.y / la, a.z / la};
        const V b = cross(n, a);
        double sum = 0.0, squares = 0.0;
        for (int i = 0; i < samples; ++i) {
            // A uniform point on the unit disc, lifted to the hemisphere, is cosine-distributed.
            // The cosine is thus already in the density, and a plain mean of the radiances times
            // pi is the irradiance.
            const double r = std::sqrt(u(rng)), phi = 2 * 3.141592653589793 * u(rng), up = std::sqrt(1 - r * r);
            const V d = {a.x * r * std::cos(phi) + b.x * r * std::sin(phi) + n.x * up,
                         a.y * r * std::cos(phi) + b.y * r * std::sin(phi) + n.y * up,
                         a.z * r * std::cos(phi) + b.z * r * std::sin(phi) + n.z * up};
            V x, m;
            hit(p, d, &x, &m);
            // One bounce only: the hit face reflects the light's direct irradiance, and light that
            // has bounced before is not added.
            const double L = rho / 3.141592653589793 * direct(x, m);
            sum += L;
            squares += L * L;
        }
        // sigma becomes pi times the deviation of a single sample, not of the mean, so that the
        // caller can scale it to its own ray count. The max guards the root against a difference
        // that rounds below zero.
        const double mean = sum / samples;
        *sigma = 3.141592653589793 * std::sqrt(std::max(0.0, squares / samples - mean * mean));
        return 3.141592653589793 * mean;
    }
};

// The final-gather cache of a closed Lambert box lit by a square light under its ceiling,
// against the reference at each cached point inside.
TEST_F(Cache_road, final_gather_records_in_a_closed_box_agree_with_a_traced_reference)
{
    // Has to agree with the 0.7 that is passed to the reference below.
    s_albedo = 0.7f;
    const float rays = 64.0f;
    load(rays, false, true);
    ASSERT_FALSE(HasFatalFailure());
    std::unique_ptr<ICMAP::IC_map_element> map;
    {
        SWRC::IC_context_factory factory(render_data, ICMAP::MAP_FINAL_GATHER);
        ICMAP::IC_map_job job;
        job.set(&factory, scene, ICMAP::MAP_FINAL_GATHER, 1, 4.0f, 0.2f, 200, 3, 0, {}, {}, "", 0);
        std::unique_ptr<DB::Element_base> result(job.execute(tx));
        map.reset(dynamic_cast<ICMAP::IC_map_element*>(result.release()));
    }
    ASSERT_TRUE(map) << world->log.all_text();
    const ICMAP::IC_particle_functor points = map->build_part_func();
    // A fixed seed keeps the reference, and with it the verdict of the test, the same from run to
    // run.
    std::mt19937 rng(17);
    int inside = 0;
    double ratio_sum = 0, ratio_squares = 0, worst = 0;
    for (std::size_t i = 0; i < map->get_particles().size(); ++i) {
        const auto& q = map->get_particles()[i].position;
        const auto six = points.get_position(i);
        const Box_reference::V p{q.x, q.y, q.z}, n{six[3], six[4], six[5]};
        // Records of the faces' outsides look at the black sky.
        const Box_reference::V to_centre{-p.x, -p.y, 0.5 * BOX_HEIGHT - p.z};
        // On the floor's centre the vector to the middle of the box is (0, 0, 1.5); a record whose
        // normal points down gives -1.5 and is skipped.
        if (Box_reference::dot(n, to_centre) <= 0.0)
            continue;
        double sigma = 0;
        // With 20000 samples the reference's own error is about 1/18 of that of a 64-ray gather,
        // small enough to leave out of the allowance.
        const double expected = Box_reference::indirect(p, n, 0.7, 20000, rng, &sigma);
        // A zero reference would be divided by when the ratios are formed.
        if (!(expected > 0.0))
            continue;
        ++inside;
        const double got = map->get_unfiltered_values()[3 * i];
        // One record's gather: its rays' spread, and the light's samples at what they meet.
        const double allowed = 0.05 * expected + 3.0 * sigma / std::sqrt(double(rays)) * 1.5;
        // Each deviation is measured in units of its own allowance, so a single limit of 1 covers
        // bright and dark records. With 64 rays the allowance is 5 percent plus 3 x 1.5 / 8 = 0.56
        // sigma.
        worst = std::max(worst, std::fabs(got - expected) / allowed);
        ratio_sum += got / expected;
        ratio_squares += (got / expected) * (got / expected);
    }
    ASSERT_GT(inside, 20) << world->log.all_text();
    EXPECT_LE(worst, 1.0);
    // The single-record limit is wide, so the mean ratio looks for a bias common to all of them.
    // Its tolerance includes three standard errors: ratios scattered by 0.1 over 25 records have
    // an error of 0.02, which allows 0.05 + 0.06 = 0.11.
    const double mean = ratio_sum / inside;
    const double spread = std::sqrt(std::max(0.0, ratio_squares / inside - mean * mean) / inside);
    EXPECT_NEAR(mean, 1.0, 0.05 + 3 * spread) << inside << " records";
}

TEST(IC_context_factory, keeps_its_render_data_and_map_type_through_the_stream)
{
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    // The deserializer can make the object only if its class is registered with the manager it was
    // given.
    SWRC::register_factory_class(manager);
    struct Case {
        std::uint32_t type;
        const char* name;
        bool valid;
    } const cases[] = {{1, "ao", true}, {2, "fg", true}, {3, "ibl", true}, {4, "dl", true},
                       {5, "glossy", true}, {0, "", false}, {6, "", false}};
    // Types 0 and 6 sit just outside the accepted range 1 to 5. Such a factory can be made and
    // written, with an empty name; it is the reading that rejects it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SWRC::IC_context_factory factory(DB::Tag(42), c.type);
        EXPECT_STREQ(factory.get_name(), c.name);
        SERIAL::Buffer_serializer out;
        out.serialize(&factory, false);
        SERIAL::Buffer_deserializer in(manager);
        in.reset(out.get_buffer(), out.get_buffer_size());
        std::unique_ptr<SERIAL::Serializable> object(in.deserialize(false));
        // A bad type marks the stream as invalid, yet an object still comes back, and its render
        // data is the null tag, not the 42 that was written.
        EXPECT_EQ(in.is_valid(), c.valid);
        auto* back = dynamic_cast<SWRC::IC_context_factory*>(object.get());
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->get_render_data(), c.valid ? DB::Tag(42) : DB::Tag());
        if (c.valid) {
            EXPECT_EQ(back->get_map_type(), c.type);
            // copy() returns a new factory owned by the caller.
            std::unique_ptr<ICMAP::IC_context_factory> copy(back->copy());
            EXPECT_STREQ(copy->get_name(), c.name);
        }
    }
    // The deserializers of the loop use the manager, so it is released after the last of them is
    // gone.
    SERIAL::Deserialization_manager::release(manager);
}

} // namespace
