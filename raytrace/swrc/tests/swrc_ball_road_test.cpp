// The inside of a closed ball on the render module's road. The media the camera sits in: a
// glass ball around it starts its rays in the glass. The precomputed maps a frame reads: the
// camera looks at the inside of a closed Lambert ball (albedo rho, radius R) with a white point light of intensity
// 1 at its centre, whose surface shader asks for diffuse direct and indirect light. Everywhere
// on the wall the direct irradiance is E = 1 / R^2 and the radiance of the direct light alone
// is rho / pi x E. Final gathering whose rays take only the direct light of what they meet
// adds one bounce: (1 + rho) times that. A global photon map holds the light of every longer
// path, so gathers that add its estimate give the closed ball's whole radiance, 1 / (1 - rho)
// times the direct light. A direct-light map in place of the light computed at the gather rays'
// ends must give the frame that computes it.
#include "raytrace/swrc/testing/lit_scenes.h"

#include "db/core/access.h"
#include "db/core/transaction.h"
#include "db/pager/pager.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/triqreg/triqreg.h"
#include "raytrace/irradcache/ic_map_element.h"
#include "raytrace/photonmap/photon_map_element.h"
#include "raytrace/swrc/swrc_map_manager.h"
#include "raytrace/swrc/swrc_light.h"
#include "raytrace/swrc/swrc_module.h"
#include "raytrace/swrclib/swrclib.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/camera.h"
#include "scene/element/light.h"
#include "scene/render/render_module.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/runtime/state_symbols.h"
#include "softshader/simplify/simplify_shader.h"
#include "scene/render/data/render_scene_data.h"

#include <qv/korvid_runtime.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace QV;
using TRAVERSE::Matrix4d;

const int W = 24, H = 18;
const float PI = 3.14159265f;
const float ALBEDO = 0.5f;
const float BALL = 4.0f;
// Visible, shadows, final gather, caustics and global illumination cast and received, both faces.
const std::uint32_t ALL_FLAGS = (1u << 1) | (1u << 8) | (1u << 9) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 14) |
                                (1u << 15) | (1u << 16) | (1u << 17) | (1u << 18) | (1u << 21) | (1u << 22) |
                                (1u << 23);

// The diffuse light the surface reflects: direct, and, with `indirect`, what reaches it from
// the rest of the ball.
class Wall_shader : public SHADER::Shader {
public:
    explicit Wall_shader(bool indirect) : m_indirect(indirect) {}
    void main(SHADER::State* state, SHADER::Data_block* outputs) override
    {
        float* r = static_cast<float*>(outputs->get_field(SHADER::RESULT_STRING));
        if (!r)
            return;
        SHADER::Spectrum direct(0.0f), indirect(0.0f);
        state->direct_light(true, false, false, &direct, nullptr, nullptr, nullptr);
        if (m_indirect)
            state->indirect_light(true, false, false, &indirect, nullptr, nullptr, nullptr);
        for (int k = 0; k < 3; ++k)
            r[k] = direct[k] + indirect[k];
        r[3] = 1.0f;
    }
    void release() const override { delete this; }

private:
    bool m_indirect;
};

bool s_indirect = true;

SHADER::Shader* surface_factory(int, const SSHAD::Simplify_shader* simplified)
{
    return simplified ? new Wall_shader(s_indirect) : nullptr;
}

class Albedo_lambert : public BRDF::Lambert_bxdf {
public:
    Albedo_lambert() : Lambert_bxdf(SHADER::DIFFUSE_REFLECTION) {}
    void get_inputs(SHADER::State*, SHADER::Brdf_state* state) const override
    {
        static_cast<BRDF::Lambert_state*>(state)->color = SHADER::Spectrum(ALBEDO);
    }
};

SHADER::Brdf* brdf_factory(const SSHAD::Simplify_shader* simplified)
{
    return simplified ? new Albedo_lambert : nullptr;
}
const TRAVERSE::Builtin_shader_factories FACTORIES = {&surface_factory, nullptr, &brdf_factory};

struct Maps {
    bool gather;
    bool photons;
    bool direct_light_map;
    // Gathers looked up in a final-gather map built first.
    bool final_gather_map = false;
};

class Swrc_ball_road : public ::testing::Test {
protected:
    Swrc_ball_road()
    {
        EXPECT_STREQ(SWRC::Swrc_module::get_registration_name(), "SWRC");
        GAP::get_builders() = GAP::Builders();
        TRAVERSE::set_builtin_shader_factories(&FACTORIES);
    }
    ~Swrc_ball_road() override
    {
        close();
        TRAVERSE::set_builtin_shader_factories(nullptr);
        GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
        GAP::get_builders() = GAP::Builders();
        s_indirect = true;
    }

    void close()
    {
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
    }

    // The ball, the camera a unit above its centre looking down, the light at the centre.
    // With a glass IOR, the ball's surface lets light through into a medium of that index.
    void load(const Maps& maps, float ball = BALL, float glass_ior = 0.0f)
    {
        world.reset(new ASSEMBLY::TESTING::Loaded_world(
            "swrc_ball_road",
            [=](DB::Transaction* t, SCENE::Assembly_base* assembly, GROUP::Group* root) {
                SWRC::TESTING::place(t, assembly, root, "ball", SWRC::TESTING::ball_mesh(ball, 32, 64, true),
                                     SWRC::TESTING::material_of(t, "wall"));
            },
            -1));
        ASSERT_TRUE(world->started) << world->log.all_text();
        GAP::Gap_module::register_classes(world->manager());
        regions.reset(new SYSTEM::Access_module<TRIQREG::Triqreg_module>);
        approximation.reset(new SYSTEM::Access_module<GAP::Gap_module>);
        ASSERT_NE(approximation->get(), nullptr);
        tx = world->transaction;
        scene = world->load_and_traverse("plane");
        ASSERT_TRUE(scene.is_valid()) << world->log.all_text();
        render.reset(new SYSTEM::Access_module<RENDER::Render_module>);
        ASSERT_NE(render->get(), nullptr) << world->log.all_text();
        const ASSEMBLY::Access_assembly assembly("plane", tx);
        ASSERT_TRUE(assembly.is_valid());
        camera_instance = assembly.get_camera_inst();

        std::unique_ptr<TRAVERSE::Scene> patched;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
            // Every function gets a simplified form, from which its built-in shaders are made.
            for (std::uint32_t i = 1; i < traversed.get_scene().m_functions.m_count; ++i) {
                const TRAVERSE::Leaf_func* leaf =
                    traversed.function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i));
                if (!leaf)
                    continue;
                auto simplified = std::make_shared<SSHAD::Simplify_shader>();
                if (glass_ior > 0.0f) {
                    simplified->ior = glass_ior;
                    simplified->transparency = 0.5f;
                }
                const_cast<TRAVERSE::Leaf_func*>(leaf)->m_simplified = simplified;
            }
        }
        auto* source = new LIGHT::Light;
        source->set_type(LIGHT::POINT);
        TRAVERSE::Leaf_light leaf;
        leaf.m_tag = tx->store_for_reference_counting(source, nullptr, DB::Tag(), 0, 255);
        leaf.m_obj2world = Matrix4d::identity();
        leaf.m_world2obj = Matrix4d::identity();
        leaf.m_gi_photons_store = maps.photons ? 40000 : 0;
        leaf.m_c_photons_store = 0;
        // Casting shadows; the camera does not see it.
        leaf.m_flags_present |= (1u << 8) | (1u << 1);
        leaf.m_flags = (leaf.m_flags | (1u << 8)) & ~(1u << 1);
        PAGER::assign(&patched->m_lights, std::vector<TRAVERSE::Leaf_light>{leaf}, tx);

        TRAVERSE::Leaf_options& o = patched->m_options;
        o.flag_values = ALL_FLAGS;
        o.trace.samples = 1;
        o.trace.samples_min = 1;
        o.trace.radius = 0;
        o.trace.depth = 4;
        o.ibl.mode = 0;
        s_indirect = maps.gather;
        if (maps.gather) {
            // Fresh gathers at every hit, unless a final-gather map is asked for.
            o.fg.mode = 1;
            o.fg.samples = 32.0f;
            o.fg.radius = maps.final_gather_map ? 2.0f : 0.0f;
            o.fg.smoothing = 0.5f;
            o.fg.falloff_stop = 0.0f;
        }
        if (maps.photons) {
            o.gi.mode = 1;
            o.gi.samples_shading = 200.0f;
            o.gi.radius = 0.0f;
        }
        // Without a radius no direct-light map is offered.
        o.dl.mode = maps.direct_light_map ? 1 : 0;
        o.dl.samples = 16.0f;
        o.dl.radius = maps.direct_light_map ? 0.5f : 0.0f;
        tx->store(scene, patched.release());
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf_camera(traversed->m_camera, tx);
        DB::Edit<CAMERA::Camera> camera(leaf_camera->m_camera.m_tag, tx);
        camera->set_resolution_x(W);
        camera->set_resolution_y(H);
        camera->set_aspect(float(W) / float(H));
    }

    // The red of every pixel of one frame.
    std::vector<float> frame()
    {
        RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
        EXPECT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();
        std::vector<float> reds;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float pixel[4];
                target.get_tile(0, 0, 0)->get_pixel(x, y, pixel);
                reds.push_back(pixel[0]);
            }
        return reds;
    }

    DB::Tag render_data()
    {
        const ASSEMBLY::Access_assembly assembly("plane", tx);
        const DB::Access<RENDER::Render_scene_data> data(assembly.get_render_scene_data(), tx);
        return data->get_data(SWRC::RENDER_DATA_NAME);
    }

    DB::Tag map_of(const char* type) { return SWRC::locate_map(tx, render_data(), type); }

    std::unique_ptr<ASSEMBLY::TESTING::Loaded_world> world;
    std::unique_ptr<SYSTEM::Access_module<TRIQREG::Triqreg_module>> regions;
    std::unique_ptr<SYSTEM::Access_module<GAP::Gap_module>> approximation;
    std::unique_ptr<SYSTEM::Access_module<RENDER::Render_module>> render;
    DB::Transaction* tx = nullptr;
    DB::Tag scene;
    DB::Tag camera_instance;
};

TEST_F(Swrc_ball_road, gathers_add_one_bounce_and_the_photon_map_the_rest)
{
    // The direct light alone first: the closed form, and the base of the others.
    load({false, false, false});
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<float> direct = frame();
    const float closed = ALBEDO / PI / (BALL * BALL);
    for (float v : direct)
        ASSERT_NEAR(v, closed, 0.02f * closed);
    EXPECT_EQ(world->log.count_severity(LOG::SEV_ERROR), 0) << world->log.all_text();
    close();

    const struct {
        const char* name;
        Maps maps;
        // The frame over the direct light alone.
        float ratio;
        float tolerance;
        // With a direct-light or final-gather map, the case of the same frame without it.
        std::size_t without_map;
    } cases[] = {
        {"gathers", {true, false, false}, 1.0f + ALBEDO, 0.02f, 0},
        {"gathers and global photons", {true, true, false}, 1.0f / (1.0f - ALBEDO), 0.05f, 0},
        {"gathers over a direct-light map", {true, false, true}, 1.0f + ALBEDO, 0.03f, 0},
        {"gathers over a direct-light map with global photons", {true, true, true}, 1.0f / (1.0f - ALBEDO), 0.06f, 1},
        {"a final-gather map with global photons", {true, true, false, true}, 1.0f / (1.0f - ALBEDO), 0.06f, 1},
        // The final-gather map's gathers read the direct-light map, whose records hold the
        // photons' light already.
        {"a final-gather map over a direct-light map with global photons", {true, true, true, true},
         1.0f / (1.0f - ALBEDO), 0.06f, 1},
    };
    std::vector<std::vector<float>> frames;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.maps);
        ASSERT_FALSE(HasFatalFailure());
        const std::vector<float> got = frame();
        double mean = 0.0;
        int wrong = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const float ratio = got[i] / direct[i];
            mean += ratio;
            wrong += !(std::fabs(ratio - c.ratio) <= c.tolerance * c.ratio);
        }
        mean /= double(got.size());
        EXPECT_EQ(wrong, 0) << "mean ratio " << mean << ", expected " << c.ratio;
        EXPECT_EQ(world->log.count_severity(LOG::SEV_ERROR), 0) << world->log.all_text();
        if (c.maps.photons) {
            const DB::Access<PHOTONMAP::Photon_map_element> map(map_of("photon"), tx);
            ASSERT_NE(map.get_ptr(), nullptr);
            EXPECT_GT(map->get_particles().size(), 10000u);
        }
        // The same samples over a map's interpolated values in place of computed ones: close
        // to the frame without the map, and not the same.
        if (c.maps.direct_light_map || c.maps.final_gather_map) {
            const std::vector<float>& computed = frames[c.without_map];
            ASSERT_EQ(computed.size(), got.size());
            int differ = 0;
            for (std::size_t i = 0; i < got.size(); ++i)
                differ += got[i] != computed[i];
            EXPECT_GT(differ, 0);
        }
        frames.push_back(got);
        if (c.maps.final_gather_map) {
            const DB::Access<ICMAP::IC_map_element> map(map_of("fg"), tx);
            ASSERT_NE(map.get_ptr(), nullptr);
            EXPECT_GT(map->get_particles().size(), 10u) << world->log.all_text();
        }
        if (c.maps.direct_light_map) {
            const DB::Access<ICMAP::IC_map_element> map(map_of("dl"), tx);
            ASSERT_NE(map.get_ptr(), nullptr);
            EXPECT_GT(map->get_particles().size(), 10u) << world->log.all_text();
        }
        close();
    }
}

// The camera's media come from one ray cast to it from outside the scene, at every render
// call: inside the glass ball the stack holds the glass; outside it, or while the shading
// library takes the camera to be in vacuum, it is empty. The render data keeps its light-list
// job from the first call on.
TEST_F(Swrc_ball_road, eye_rays_start_in_the_media_around_the_camera)
{
    const struct {
        const char* name;
        float ball;
        bool vacuum;
        std::size_t depth;
    } cases[] = {
        {"inside the glass", BALL, false, 1},
        {"outside the glass", 0.5f, false, 0},
        {"taken to be in vacuum", BALL, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load({false, false, false}, c.ball, 1.5f);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(SWRCLIB::mod_swrclib, nullptr);
        SWRCLIB::mod_swrclib->assume_camera_in_vacuum = c.vacuum;
        frame();
        SWRCLIB::mod_swrclib->assume_camera_in_vacuum = false;
        const DB::Tag tag = render_data();
        DB::Tag lights_job;
        {
            const DB::Access<SWRC::Render_data_swrc> data(tag, tx);
            ASSERT_NE(data.get_ptr(), nullptr);
            const SWRCLIB::Ior_stack& stack = data->get_cam_ior_stack();
            ASSERT_EQ(stack.size(), c.depth);
            if (c.depth == 1) {
                EXPECT_EQ(stack.get_elements()[0].ior, 1.5f);
                float incident = 0.0f, refracted = 0.0f;
                int inside = 0;
                stack.get_current_iors(incident, refracted, inside);
                EXPECT_EQ(refracted, 1.5f);
            }
            lights_job = data->get_lights_job();
            EXPECT_TRUE(tx->get_tag_is_job(lights_job));
            const DB::Access<SWRC::Swrc_lights_element> lights(lights_job, tx);
            ASSERT_NE(lights.get_ptr(), nullptr);
            EXPECT_EQ(lights->get_lights().size(), 1u);
            std::set<DB::Tag> references;
            data->get_references(&references);
            EXPECT_EQ(references.count(lights_job), 1u);
        }
        // Another call keeps the job.
        frame();
        EXPECT_EQ(DB::Access<SWRC::Render_data_swrc>(tag, tx)->get_lights_job(), lights_job);
        close();
    }
}

} // namespace
