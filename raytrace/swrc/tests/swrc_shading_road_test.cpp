// The road of a material to rt_bsp's pixels: a running data module loads a plane that wears a
// material whose surface function has a built-in shader of one colour, the traversal makes
// its function leaf, and the render module renders the scene with "rt_bsp". Every pixel whose
// camera ray meets the plane clearly inside shows the material's colour, every pixel clearly
// beside it the clear background; the image is compared with that closed form, and a failing
// comparison keeps the expected, rendered and difference images.
#include "raytrace/swrc/swrc_module.h"

#include "base/attr/attribute.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/triqreg/triqreg.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/camera.h"
#include "scene/element/dbassembly.h"
#include "scene/element/function.h"
#include "scene/element/instance.h"
#include "scene/element/material.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/render_module.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/runtime/shader_context.h"
#include "softshader/runtime/state_symbols.h"
#include "softshader/simplify/simplify_shader.h"

#include <qv/korvid_runtime.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;
using TRAVERSE::Matrix4d;

const int W = 64, H = 48;
const std::uint32_t ALL_FLAGS = (1u << 1) | (1u << 8) | (1u << 9) | (1u << 21) | (1u << 22) | (1u << 23);
const float COLOUR[4] = {0.2f, 0.45f, 0.7f, 1.0f};
// The plane z = 0 over [-X, X] x [-Y, Y], facing the camera at z = +10.
const float X = 4.0f, Y = 2.5f;
// The reserved attribute that makes an instance a movable group of the traversal.
const std::uint32_t MOVABLE_ATTRIBUTE = 20;

// What the shader shows in place of its colour, from what its context shades. Groups: red for
// a current movable group, green for the group the traversal numbered first, blue for a
// current sub-assembly, and alpha for a current object. Assembly: red for the first
// sub-assembly current, green for the first object of that sub-assembly current, blue for a
// current movable group, and alpha for a current object.
enum Shown { COLOUR_SHOWN, GROUPS_SHOWN, ASSEMBLY_SHOWN };
Shown g_shown = COLOUR_SHOWN;

class Colour_shader : public SHADER::Shader {
public:
    void main(SHADER::State* state, SHADER::Data_block* outputs) override
    {
        float* r = static_cast<float*>(outputs->get_field(SHADER::RESULT_STRING));
        if (!r)
            return;
        std::memcpy(r, COLOUR, sizeof COLOUR);
        if (g_shown == COLOUR_SHOWN)
            return;
        using SWSHADER::Scene_leaf;
        const SWSHADER::Current_leaves& current =
            static_cast<SWSHADER::Shader_state*>(state)->get_context()->get_current_leaves();
        const bool assembly_shown = g_shown == ASSEMBLY_SHOWN;
        r[0] = (assembly_shown ? current.assembly == Scene_leaf(Scene_leaf::NONE, 0) : current.movable_group.is_leaf())
                   ? 1.0f
                   : 0.0f;
        r[1] = (assembly_shown ? current.object == Scene_leaf(0, 0)
                               : current.movable_group == Scene_leaf(Scene_leaf::NONE, 0))
                   ? 1.0f
                   : 0.0f;
        r[2] = (assembly_shown ? current.movable_group.is_leaf() : current.assembly.is_leaf()) ? 1.0f : 0.0f;
        r[3] = current.object.is_leaf() ? 1.0f : 0.0f;
    }
    void release() const override { delete this; }
};

SHADER::Shader* colour_surface(int, const SSHAD::Simplify_shader* simplified)
{
    return simplified ? new Colour_shader : nullptr;
}
const TRAVERSE::Builtin_shader_factories FACTORIES = {&colour_surface, nullptr, nullptr};

SCENE::Object_tri* plane_mesh()
{
    auto* mesh = new SCENE::Object_tri;
    mesh->add_vector(SCENE::make_vector3(-X, -Y, 0.0f));
    mesh->add_vector(SCENE::make_vector3(X, -Y, 0.0f));
    mesh->add_vector(SCENE::make_vector3(X, Y, 0.0f));
    mesh->add_vector(SCENE::make_vector3(-X, Y, 0.0f));
    mesh->add_tri(SCENE::Tri{{0, 1, 2}});
    mesh->add_tri(SCENE::Tri{{0, 2, 3}});
    mesh->bbox_recalculate(nullptr);
    return mesh;
}

// A material whose surface is a function of a declaration with a colour output "result".
DB::Tag colour_material(DB::Transaction* tx)
{
    auto* decl = new FUNCDECL::Function_decl;
    decl->add_output(new ATTR::Attribute(ATTR::TYPE_COLOR, "result"));
    const DB::Tag declaration = tx->store(decl, "colour_decl");
    const DB::Tag function =
        tx->store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration)), "colour_fn");
    auto* material = new MATERIAL::Material;
    material->edit_group(MATERIAL::SHADER_SURFACE)->attach(function);
    return tx->store(material, "colour_mat");
}

// Binary PPM of the colour channels, written beside and renamed into place.
void write_ppm(const std::string& path, const std::vector<float>& rgba)
{
    const std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "P6\n%d %d\n255\n", W, H);
    for (int y = H - 1; y >= 0; --y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k) {
                const float v = rgba[(std::size_t(y) * W + std::size_t(x)) * 4 + std::size_t(k)];
                std::fputc(int(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)), f);
            }
    std::fclose(f);
    std::rename(temporary.c_str(), path.c_str());
}

class Swrc_shading_road : public ::testing::Test {
protected:
    Swrc_shading_road()
    {
        EXPECT_STREQ(SWRC::Swrc_module::get_registration_name(), "SWRC");
        GAP::get_builders() = GAP::Builders();
        TRAVERSE::set_builtin_shader_factories(&FACTORIES);
    }
    ~Swrc_shading_road() override
    {
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
        TRAVERSE::set_builtin_shader_factories(nullptr);
        g_shown = COLOUR_SHOWN;
        if (!sub_file.empty())
            std::remove(sub_file.c_str());
        GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
        GAP::get_builders() = GAP::Builders();
    }

    // The placed plane with its material, a member of `assembly`.
    static DB::Tag plane_instance(DB::Transaction* tx, SCENE::Assembly_base* assembly, bool movable)
    {
        const Matrix4d identity = Matrix4d::identity();
        const DB::Tag m = assembly->store_member(tx, "plane", plane_mesh(), 0);
        auto* placed = new INSTANCE::Instance(m, &identity);
        if (movable) {
            auto* flag = new ATTR::Attribute(MOVABLE_ATTRIBUTE, ATTR::TYPE_BOOLEAN);
            flag->set_values(0)[0] = 1;
            placed->get_attributes().attach(ATTR::Attribute_ptr(flag));
        }
        auto* attribute = new ATTR::Attribute(TRAVERSE::ATTR_MATERIAL, ATTR::TYPE_TAG);
        attribute->set_global(true);
        const std::uint32_t raw = colour_material(tx).get_uint();
        std::memcpy(attribute->set_values(0), &raw, 4);
        placed->get_attributes().attach(ATTR::Attribute_ptr(attribute));
        return assembly->store_member(tx, "plane_instance", placed, 0);
    }

    enum Placement { TOP, MOVABLE, IN_SUB_ASSEMBLY };

    // A movable plane is placed by an instance that the traversal makes a movable group; a
    // plane in a sub-assembly comes from that assembly's own file, which the scene's
    // assembly element names and an instance places.
    void load(Placement placement = TOP)
    {
        const char* dir = std::getenv("TMPDIR");
        if (placement == IN_SUB_ASSEMBLY) {
            sub_file = std::string(dir && *dir ? dir : "/tmp") + "/swrc_shading_road_part_" +
                       std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".scene";
            std::ofstream(sub_file) << "part\n";
        }
        const std::string part = sub_file;
        world.reset(new ASSEMBLY::TESTING::Loaded_world(
            "swrc_shading_road",
            [placement, part](DB::Transaction* tx, SCENE::Assembly_base* assembly, GROUP::Group* root) {
                if (placement != IN_SUB_ASSEMBLY) {
                    root->attach(plane_instance(tx, assembly, placement == MOVABLE));
                    return;
                }
                auto* sub = new DBASSEMBLY::Assembly;
                sub->set_file(part.c_str());
                SCENE::Bbox box;
                box.min = SCENE::make_vector3(-X, -Y, 0.0f);
                box.max = SCENE::make_vector3(X, Y, 0.0f);
                sub->set_bbox(box);
                const Matrix4d identity = Matrix4d::identity();
                const DB::Tag element = assembly->store_member(tx, "::scope::part", sub, 0);
                root->attach(assembly->store_member(tx, "part_instance",
                                                    new INSTANCE::Instance(element, &identity), 0));
            },
            -10));
        ASSERT_TRUE(world->started) << world->log.all_text();
        if (placement == IN_SUB_ASSEMBLY) {
            // The sub-assembly's file holds the plane under a group of its own; every other
            // file is the scene's.
            const ASSEMBLY::External_importer_cb scene_importer = world->module->get_external_importer_cb();
            world->module->register_external_importer_cb(
                [scene_importer, part](qv::ICstate* state, DB::Transaction* tx, const char* path,
                                       SCENE::Assembly_base* assembly, const char* options,
                                       const std::string& caller) {
                    if (part != path)
                        return scene_importer(state, tx, path, assembly, options, caller);
                    auto* root = new GROUP::Group;
                    root->attach(plane_instance(tx, assembly, false));
                    assembly->store_member(tx, "part_root", root, 0);
                    ASSEMBLY::File_loading_result result;
                    result.root = "part_root";
                    return result;
                });
        }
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
        }
        patched->m_options.flag_values = ALL_FLAGS;
        patched->m_options.trace.samples = 1;
        patched->m_options.trace.samples_min = 1;
        patched->m_options.trace.radius = 0;
        tx->store(scene, patched.release());
        {
            DB::Access<TRAVERSE::Scene> traversed(scene, tx);
            DB::Access<TRAVERSE::Scene_leaf_camera> leaf_camera(traversed->m_camera, tx);
            DB::Edit<CAMERA::Camera> camera(leaf_camera->m_camera.m_tag, tx);
            camera->set_resolution_x(W);
            camera->set_resolution_y(H);
            camera->set_aspect(float(W) / float(H));
        }
        // The simplified form the rule-based simplifier would give the function, from which
        // its built-in shader is made.
        TRAVERSE::Access_scene traversed(scene, tx);
        const std::uint32_t top = TRAVERSE::Leaf_id::TOP_LEVEL;
        std::vector<std::uint32_t> assemblies(1, top);
        for (std::uint32_t a = 0; a < traversed.nr_of_assembly_slots(); ++a)
            assemblies.push_back(a);
        for (const std::uint32_t a : assemblies) {
            const TRAVERSE::Scene* of = traversed.scene_of(a);
            const std::uint64_t count = of ? of->m_functions.m_count : 0;
            for (std::uint32_t i = 1; i < count; ++i)
                if (const TRAVERSE::Leaf_func* leaf = traversed.function_ptr(TRAVERSE::Leaf_id(a, i))) {
                    const_cast<TRAVERSE::Leaf_func*>(leaf)->m_simplified = std::make_shared<SSHAD::Simplify_shader>();
                    ++functions;
                }
        }
    }

    // Where the camera ray through raster point (x, y) meets the plane z = 0, from the
    // camera leaf and its camera; false when it does not reach it.
    bool plane_point(float x, float y, float* px, float* py)
    {
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf(traversed->m_camera, tx);
        DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, tx);
        const Matrix4d& m = leaf->m_camera.m_obj2world;
        const float a = camera->get_aperture() / camera->get_focal();
        const float aspect = camera->get_aspect();
        float org[3], dir[3];
        for (int k = 0; k < 3; ++k) {
            const float right = float(m(0, k)), up = float(m(1, k)), view = -float(m(2, k));
            const float corner = -0.5f * (a / aspect) * up - 0.5f * a * right + view;
            org[k] = float(m(3, k));
            dir[k] = corner + (y * (a / aspect / float(H))) * up + (x * (a / float(W))) * right;
        }
        if (!(dir[2] < 0.0f))
            return false;
        const float t = -org[2] / dir[2];
        *px = org[0] + t * dir[0];
        *py = org[1] + t * dir[1];
        return true;
    }

    void expect_plane_of(const float* colour, const char* stem_name);

    std::unique_ptr<ASSEMBLY::TESTING::Loaded_world> world;
    std::unique_ptr<SYSTEM::Access_module<TRIQREG::Triqreg_module>> regions;
    std::unique_ptr<SYSTEM::Access_module<GAP::Gap_module>> approximation;
    std::unique_ptr<SYSTEM::Access_module<RENDER::Render_module>> render;
    DB::Transaction* tx = nullptr;
    DB::Tag scene;
    DB::Tag camera_instance;
    std::string sub_file;
    int functions = 0;
};

// Renders the scene and compares every pixel clearly inside the plane with `colour` and every
// one clearly beside it with the background; a failing comparison keeps the images as
// `stem` + {expected,got,difference}.ppm.
void Swrc_shading_road::expect_plane_of(const float* colour, const char* stem_name)
{
    ASSERT_EQ(functions, 1) << world->log.all_text();
    RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
    ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();

    std::vector<float> expected(std::size_t(W) * H * 4, 0.0f), got(expected.size()), difference(expected.size());
    // Pixels whose centre lies within this much of the plane's edge may go either way.
    const float margin = 0.05f;
    int inside = 0, outside = 0, wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float* want = &expected[(std::size_t(y) * W + std::size_t(x)) * 4];
            float* have = &got[(std::size_t(y) * W + std::size_t(x)) * 4];
            target.get_tile(0, 0, 0)->get_pixel(x, y, have);
            float px = 0.0f, py = 0.0f;
            const bool reaches = plane_point(float(x) + 0.5f, float(y) + 0.5f, &px, &py);
            const float edge = reaches ? std::fmin(X - std::fabs(px), Y - std::fabs(py)) : -1.0f;
            if (std::fabs(edge) < margin) {
                std::memcpy(want, have, 4 * sizeof(float));
                continue;
            }
            if (edge > 0.0f) {
                std::memcpy(want, colour, 4 * sizeof(float));
                ++inside;
            } else {
                ++outside;
            }
            bool same = true;
            for (int k = 0; k < 4; ++k) {
                difference[(std::size_t(y) * W + std::size_t(x)) * 4 + std::size_t(k)] = std::fabs(have[k] - want[k]);
                same = same && std::fabs(have[k] - want[k]) <= 1e-6f;
            }
            wrong += !same;
        }
    EXPECT_GT(inside, W * H / 8);
    EXPECT_GT(outside, W * H / 8);
    EXPECT_EQ(wrong, 0);
    if (wrong != 0) {
        const std::string stem = ::testing::TempDir() + stem_name;
        write_ppm(stem + "expected.ppm", expected);
        write_ppm(stem + "got.ppm", got);
        write_ppm(stem + "difference.ppm", difference);
        ADD_FAILURE() << "images kept as " << stem << "{expected,got,difference}.ppm";
    }
}

TEST_F(Swrc_shading_road, a_plane_shows_its_materials_colour_and_the_background_beside_it)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    expect_plane_of(COLOUR, "swrc_shading_road_");
}

// The shader of a plane that moves as a movable group finds, in its context, the object it
// shades and the group it moves with, and no sub-assembly: the render core sets them as it
// shades the hit.
TEST_F(Swrc_shading_road, a_movable_planes_shader_sees_its_movable_group)
{
    load(MOVABLE);
    ASSERT_FALSE(HasFatalFailure());
    {
        TRAVERSE::Access_scene traversed(scene, tx);
        ASSERT_EQ(traversed.nr_of_movable_groups(TRAVERSE::Leaf_id::TOP_LEVEL), 1u);
    }
    g_shown = GROUPS_SHOWN;
    const float seen[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    expect_plane_of(seen, "swrc_shading_road_movable_");
}

} // namespace

// The shader of a plane inside a sub-assembly, loaded from that assembly's file, finds the
// object it shades and the sub-assembly it lies in, and no movable group.
TEST_F(Swrc_shading_road, a_shader_in_a_sub_assembly_sees_that_assembly_and_its_object)
{
    load(IN_SUB_ASSEMBLY);
    ASSERT_FALSE(HasFatalFailure());
    {
        TRAVERSE::Access_scene traversed(scene, tx);
        ASSERT_EQ(traversed.nr_of_assembly_slots(), 1u) << world->log.all_text();
        ASSERT_EQ(traversed.nr_of_objects(0), 1u) << world->log.all_text();
        EXPECT_EQ(traversed.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL), 0u);
    }
    g_shown = ASSEMBLY_SHOWN;
    const float seen[4] = {1.0f, 1.0f, 0.0f, 1.0f};
    expect_plane_of(seen, "swrc_shading_road_sub_assembly_");
}
