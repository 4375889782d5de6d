// The photon map job on the software renderer's road: a running data module loads a closed
// ball whose material's BSDF is a Lambert lobe of albedo 1/2, a point light leaf inside it asks
// for global photons, and the job stored in the database emits them through render contexts
// of the traversed scene. The photons the map holds carry the light's power times
// rho / (1 - rho), and lie on the ball.
#include "raytrace/swrc/testing/lit_scenes.h"
#include "raytrace/photonmap/tracer/photon_map_job.h"

#include "base/attr/attribute.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "db/pager/pager.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/triqreg/triqreg.h"
#include "raytrace/swrc/swrc_module.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/testing/loaded_world.h"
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
#include "softshader/simplify/simplify_shader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;
using TRAVERSE::Matrix4d;

// Checks the energy held by a global photon map against a sum that can be worked out on paper. The
// fixture's load() builds the world, replaces the traversed scene with a patched copy and leaves
// the tag of its render data; the test then stores a photon map job on that tag and reads the
// job's result back. The steps of load() keep an order: the modules are held before the scene is
// traversed, and the scene is patched before the render data is updated from it. Global builders,
// shader factories and approximation settings are put back by the destructor.
const float PI = 3.14159265f;
const float ALBEDO = 0.5f;
const float BALL = 2.0f;
// Visible, shadows, final gather, caustics and global illumination cast and received, both faces.
const std::uint32_t ALL_FLAGS = (1u << 1) | (1u << 8) | (1u << 9) | (1u << 12) | (1u << 13) | (1u << 14) |
                                (1u << 15) | (1u << 16) | (1u << 17) | (1u << 18) | (1u << 21) | (1u << 22) |
                                (1u << 23);

// Takes its colour from ALBEDO alone and ignores the shader state, so the reflected share is known
// exactly and the scene's own material parameters cannot change the expected sum.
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
    // A function without a simplified form gets no lobe, which is why load() attaches one to the
    // function leaves it finds.
    return simplified ? new Albedo_lambert : nullptr;
}
// Registered by address, so it has to outlive the registration; the fixture's destructor sets the
// pointer back to null.
const TRAVERSE::Builtin_shader_factories FACTORIES = {nullptr, nullptr, &brdf_factory};

using SWRC::TESTING::ball_mesh;
using SWRC::TESTING::material_of;
using SWRC::TESTING::place;
using SWRC::TESTING::square_mesh;

class Photon_road : public ::testing::Test {
protected:
    Photon_road()
    {
        EXPECT_STREQ(SWRC::Swrc_module::get_registration_name(), "SWRC");
        GAP::get_builders() = GAP::Builders();
        TRAVERSE::set_builtin_shader_factories(&FACTORIES);
    }
    // The members would be destroyed in this same order by themselves, but only after this body.
    // The explicit resets make sure the modules and the world are gone before the global settings
    // they ran with are replaced.
    ~Photon_road() override
    {
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
        TRAVERSE::set_builtin_shader_factories(nullptr);
        GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
        GAP::get_builders() = GAP::Builders();
    }

    // The ball with a white point light at its centre that stores `photons` global photons.
    void load(std::uint32_t photons)
    {
        world.reset(new ASSEMBLY::TESTING::Loaded_world(
            "photon_road",
            [=](DB::Transaction* t, SCENE::Assembly_base* assembly, GROUP::Group* root) {
                place(t, assembly, root, "ball", ball_mesh(BALL, 24, 48), material_of(t, "white"));
            },
            -10));
        // A failing ASSERT leaves only load(), not the test, so callers check HasFatalFailure()
        // before they use the tags.
        ASSERT_TRUE(world->started) << world->log.all_text();
        GAP::Gap_module::register_classes(world->manager());
        // Both modules are held before load_and_traverse(), because the traversal takes the
        // geometry's regions from the running approximation module.
        regions.reset(new SYSTEM::Access_module<TRIQREG::Triqreg_module>);
        approximation.reset(new SYSTEM::Access_module<GAP::Gap_module>);
        ASSERT_NE(approximation->get(), nullptr);
        tx = world->transaction;
        scene = world->load_and_traverse("plane");
        ASSERT_TRUE(scene.is_valid()) << world->log.all_text();
        render.reset(new SYSTEM::Access_module<RENDER::Render_module>);
        ASSERT_NE(render->get(), nullptr) << world->log.all_text();

        std::unique_ptr<TRAVERSE::Scene> patched;
        {
            // The access lives in its own block so that it is released before the patched copy is
            // stored under the same tag.
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
            // Every function gets a simplified form, from which its built-in BSDF is made.
            for (std::uint32_t i = 1; i < traversed.get_scene().m_functions.m_count; ++i) {
                // Index 0 is left out, and an index without a leaf yields null and is passed over.
                const TRAVERSE::Leaf_func* leaf =
                    traversed.function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i));
                if (leaf)
                    const_cast<TRAVERSE::Leaf_func*>(leaf)->m_simplified = std::make_shared<SSHAD::Simplify_shader>();
            }
        }
        auto* source = new LIGHT::Light;
        source->set_type(LIGHT::POINT);
        TRAVERSE::Leaf_light leaf;
        leaf.m_tag = tx->store_for_reference_counting(source, nullptr, DB::Tag(), 0, 255);
        // With identity transforms the light sits at the origin, the centre of the ball, from
        // which the test also measures the photons' distance.
        leaf.m_obj2world = Matrix4d::identity();
        leaf.m_world2obj = Matrix4d::identity();
        leaf.m_gi_photons_store = photons;
        leaf.m_c_photons_store = 0;
        // Assigning replaces the whole light list, so the power in the map can come from this one
        // light only.
        PAGER::assign(&patched->m_lights, std::vector<TRAVERSE::Leaf_light>{leaf}, tx);
        patched->m_options.flag_values = ALL_FLAGS;
        // release() hands the copy to the database, where it takes the place of the traversed
        // scene under the tag the render data will name.
        tx->store(scene, patched.release());

        auto* data = new SWRC::Render_data_swrc;
        data->m_scene = scene;
        data->update(tx);
        render_data = tx->store(data);
    }

    std::unique_ptr<ASSEMBLY::TESTING::Loaded_world> world;
    std::unique_ptr<SYSTEM::Access_module<TRIQREG::Triqreg_module>> regions;
    std::unique_ptr<SYSTEM::Access_module<GAP::Gap_module>> approximation;
    std::unique_ptr<SYSTEM::Access_module<RENDER::Render_module>> render;
    // Borrowed from world, so it is usable only while world lives.
    DB::Transaction* tx = nullptr;
    DB::Tag scene;
    DB::Tag render_data;
};

TEST_F(Photon_road, a_light_in_a_closed_lambert_ball_fills_the_map_with_the_closed_form_power)
{
    load(15000);
    ASSERT_FALSE(HasFatalFailure());
    PHOTONMAP::Photon_map_job job;
    job.set(render_data, DB::Tag(), {}, 0, "", PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 1);
    const DB::Tag tag = tx->store(new PHOTONMAP::Photon_map_job(job));
    // The tag was stored with a job but is read as a map element: the access delivers what the job
    // produces, or null if it fails.
    const DB::Access<PHOTONMAP::Photon_map_element> map(tag, tx);
    ASSERT_TRUE(map.get_ptr()) << world->log.all_text();
    const auto& photons = map->get_particles();
    ASSERT_GE(photons.size(), 15000u) << world->log.all_text();
    double sum = 0;
    for (const PHOTONMAP::Photon_particle& p : photons) {
        const float r = std::sqrt(p.position.x * p.position.x + p.position.y * p.position.y +
                                  p.position.z * p.position.z);
        // The mesh is made of flat facets, whose inner points lie slightly nearer the centre than
        // its vertices; 2% of radius 2 allows 0.04.
        ASSERT_NEAR(r, BALL, 0.02f * BALL);
        // One channel is enough, as a white light and a grey albedo keep all three equal.
        sum += double(PHOTONMAP::decode_power(p.power).x);
    }
    // A white point light of intensity 1: power 4 pi.
    const double phi = 4.0 * PI;
    // The stored power is the series 1/2 + 1/4 + 1/8 + ... = 1 times phi, about 12.57, with 0.63
    // allowed either way. Counting the unreflected first hits as well would give 2 phi and fail.
    EXPECT_NEAR(sum, phi * ALBEDO / (1.0 - ALBEDO), 0.05 * phi) << world->log.all_text();
    EXPECT_TRUE(world->log.contains("photon emission for global photon map... done."));
}

} // namespace
