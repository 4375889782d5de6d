// The road of a scene to the GPU renderer's pixels: a running data module loads a fine unit
// sphere through the assembly module's importer callback, the traversal gives it static
// regions, the render module starts the GPU render module by name, which counts the test
// display's screen as a GPU, starts its worker and hands out "gpu"; its context renders a
// 640x480 RGBA target through the tile job, the renderer manager, the frame renderer, the
// shader manager's default surface and the OpenGL driver, and the frame is written as a PNG.
//
// The picture is compared with the closed form of a white Lambert sphere under one infinite
// light, seen through the camera the driver sets up; images of a failing comparison are kept.
#include "hwrender/gpurender/hw_tile_job.h"
#include "hwrender/gpurender/hwrc_module.h"
#include "opengl/driver/ogl_module.h"
#include "opengl/testing/ogl_test_context.h"

#include "db/pager/pager.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/triqreg/triqreg.h"
#include "image/core/access_canvas.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/camera.h"
#include "scene/element/dbframe.h"
#include "scene/element/dbimage.h"
#include "scene/element/texture.h"
#include "image/core/mipmap.h"
#include "image/core/image.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/render/render_module.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/data/data_module.h"
#include "scene/element/function.h"
#include "shaderdb/testing/scene_fixture.h"
#include "softshader/simplify/simplify_shader.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;
using TRAVERSE::Matrix4d;

const int W = 640, H = 480;
// The frames name no shading language, so they draw through CgFX, whose default light gives
// the light's colour (0.5 here); GLSL's gives twice it.
const double DEFAULT_LIGHT_GAIN = 1.0;
const double LIGHT_SLOT = DEFAULT_LIGHT_GAIN * 0.5;

// With `normal`, every vertex carries that normal instead of its own.
SCENE::Object_tri* unit_sphere(unsigned rows, unsigned columns, const double* normal = nullptr)
{
    auto* mesh = new SCENE::Object_tri;
    const double pi = 3.14159265358979;
    for (unsigned r = 0; r <= rows; ++r)
        for (unsigned c = 0; c <= columns; ++c) {
            const double th = pi * r / rows, ph = 2 * pi * c / columns;
            mesh->add_vector(SCENE::make_vector3(float(std::sin(th) * std::cos(ph)), float(std::cos(th)),
                                                 float(std::sin(th) * std::sin(ph))));
        }
    // Outward faces, counter-clockwise seen from outside.
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c) {
            const std::uint32_t a = r * (columns + 1) + c, b = a + columns + 1;
            if (r != 0)
                mesh->add_tri(SCENE::Tri{{a, a + 1, b}});
            if (r + 1 != rows)
                mesh->add_tri(SCENE::Tri{{a + 1, b + 1, b}});
        }
    // A fine sphere carries its normals, as meshes that mean to be smooth do; one without
    // would get flat ones from its face-normal job.
    const unsigned count = unsigned(mesh->get_vectors().size());
    auto* normals = new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, count, SCENE::OBJ_PER_VECTOR);
    auto* n = reinterpret_cast<float*>(normals->set_values(0));
    for (unsigned i = 0; i < count; ++i)
        for (unsigned k = 0; k < 3; ++k)
            n[3 * i + k] = normal ? float(normal[k]) : mesh->get_vectors()[i][k];
    mesh->get_attributes().attach(ATTR::Attribute_ptr(normals));
    // Texture space 0: u around the axis (the angle from +x towards +z), v from the top.
    auto* uv = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_VECTOR3, 1, count, SCENE::OBJ_PER_VECTOR);
    auto* t = reinterpret_cast<float*>(uv->set_values(0));
    for (unsigned r = 0, i = 0; r <= rows; ++r)
        for (unsigned c = 0; c <= columns; ++c, ++i) {
            t[3 * i] = float(c) / float(columns);
            t[3 * i + 1] = float(r) / float(rows);
            t[3 * i + 2] = 0;
        }
    mesh->get_attributes().attach(ATTR::Attribute_ptr(uv));
    mesh->bbox_recalculate(nullptr);
    return mesh;
}

// Keeps a failing frame as a PPM image.
void keep_image(const std::string& name, const std::vector<unsigned char>& rgba)
{
    OPENGL::TESTING::keep_rgba_image(name, rgba, W, H);
}

class Gpu_road : public ::testing::Test {
protected:
    Gpu_road()
    {
        // Keeps both modules' registrations in this program.
        EXPECT_STREQ(HWRC::Hwrc_module::get_registration_name(), "HWRC");
        EXPECT_STREQ(OPENGL::Opengl_module::get_registration_name(), "OGL");
        GAP::get_builders() = GAP::Builders();
    }
    ~Gpu_road() override { unload(); }

    void unload()
    {
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
        GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
        GAP::get_builders() = GAP::Builders();
    }

    // With `aside`, a second sphere far outside the view; with `normal`, the sphere's vertices
    // all carry that normal.
    // With `hiding`, the sphere is one of radius 3 around z = 3, and eight small ones sit
    // behind it, out of the camera's sight.
    void load(bool aside = false, const double* normal = nullptr, bool hiding = false)
    {
        unload();
        world.reset(new ASSEMBLY::TESTING::Loaded_world(
            "gpu_road",
            [this, aside, normal, hiding, two_materials = two_materials](DB::Transaction* tx, SCENE::Assembly_base* assembly, GROUP::Group* root) {
                const Matrix4d identity = Matrix4d::identity();
                SCENE::Object_tri* sphere = unit_sphere(96, 128, normal);
                if (two_materials) {
                    // The upper half's triangles come first: material 0 there, 1 below.
                    const std::uint32_t half = sphere->get_tri_count() / 2;
                    auto* runs = new ATTR::Rle_uint_array;
                    runs->push_back(0, half);
                    runs->push_back(1, sphere->get_tri_count() - half);
                    ATTR::Attribute_ptr a(new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX,
                                                                      ATTR::TYPE_RLE_UINT_PTR, 1, 1,
                                                                      SCENE::OBJ_PER_OBJECT));
                    std::memcpy(a->set_values(0), &runs, sizeof runs);
                    sphere->get_attributes().attach(a);
                }
                const DB::Tag mesh = assembly->store_member(tx, "sphere", sphere, 0);
                Matrix4d big = identity;
                if (hiding) {
                    for (int k = 0; k < 3; ++k)
                        big(k, k) = 1.0 / 3.0;
                    big(3, 2) = -1.0;
                    for (int i = 0; i < 8; ++i) {
                        Matrix4d small = identity;
                        for (int k = 0; k < 3; ++k)
                            small(k, k) = 1.0 / 0.3;
                        const double at[3] = {((i & 1) ? 0.5 : -0.5) + hidden_x, (i & 2) ? 0.5 : -0.5,
                                              (i & 4) ? -1.5 : -2.5};
                        for (int k = 0; k < 3; ++k)
                            small(3, k) = -at[k] / 0.3;
                        root->attach(assembly->store_member(tx, ("hidden_" + std::to_string(i)).c_str(),
                                                            new INSTANCE::Instance(mesh, &small), 0));
                    }
                }
                root->attach(assembly->store_member(tx, "sphere_instance", new INSTANCE::Instance(mesh, &big), 0));
                if (aside) {
                    // Instance transforms map world to object: this one sits at x = 40.
                    Matrix4d away = identity;
                    away(3, 0) = -40;
                    root->attach(assembly->store_member(tx, "aside_instance", new INSTANCE::Instance(mesh, &away), 0));
                }
            },
            // Instance transforms map world to object: this puts the camera at z = +10.
            -10));
        ASSERT_TRUE(world->started) << world->log.all_text();
        GAP::Gap_module::register_classes(world->manager());
        regions.reset(new SYSTEM::Access_module<TRIQREG::Triqreg_module>);
        approximation.reset(new SYSTEM::Access_module<GAP::Gap_module>);
        tx = world->transaction;
        scene = world->load_and_traverse("ball");
        ASSERT_TRUE(scene.is_valid()) << world->log.all_text();
        // The assembly module binds the registered data module, which this program never
        // starts; the GPU workers join the scheduler of the world's running one.
        DATA::mod_data = world->data.get();
        render.reset(new SYSTEM::Access_module<RENDER::Render_module>);
        ASSERT_NE(render->get(), nullptr) << world->log.all_text();
        const ASSEMBLY::Access_assembly assembly("ball", tx);
        ASSERT_TRUE(assembly.is_valid());
        data = DB::Typed_tag<RENDER::Render_scene_data>(assembly.get_render_scene_data());
    }

    // A white Lambert surface on every object and one infinite light towards `towards`.
    void dress()
    {
        std::unique_ptr<TRAVERSE::Scene> patched;
        std::vector<TRAVERSE::Leaf_object> objects;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
            for (std::uint64_t i = 0; i < traversed.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL); ++i)
                objects.push_back(*traversed.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i))));
        }
        SSHAD::Simplify_shader white;
        white.ambient = qv::math::Color(0, 0, 0, 0);
        white.diffuse = qv::math::Color(1, 1, 1, 1);
        white.diffuse_coeff = 1;
        white.specular = qv::math::Color(0, 0, 0, 0);
        white.transparency = 0;
        white.reflectivity = 0;
        white.texture = surface_texture;
        white.repu = white.repv = 1;
        // Function leaves of real instances: a surface the default surface draws with the
        // white simplified form, and a light shader of colour 0.5.
        auto* surface_decl = new FUNCDECL::Function_decl;
        surface_decl->set_name("lambert");
        surface_decl->add_output(new ATTR::Attribute(ATTR::TYPE_SCALAR, "result"));
        const DB::Tag surface_declaration = tx->store(surface_decl, "lambert");
        auto* light_decl = new FUNCDECL::Function_decl;
        light_decl->set_name("road_light");
        light_decl->add_input(SHADERDB::TESTING::color("color", 1, 1, 1));
        light_decl->add_input(SHADERDB::TESTING::scalar("intensity", 1.0f));
        light_decl->add_output(new ATTR::Attribute(ATTR::TYPE_SCALAR, "result"));
        const DB::Tag light_declaration = tx->store(light_decl, "road_light");
        const DB::Tag surface = tx->store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(surface_declaration)));
        auto* light_function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(light_declaration));
        light_function->get_input().attach(ATTR::Attribute_ptr(SHADERDB::TESTING::color("color", 0.5f, 0.5f, 0.5f)));
        const DB::Tag light_shader = tx->store(light_function);
        std::vector<TRAVERSE::Leaf_func> functions(1);
        functions.push_back(SHADERDB::TESTING::function_leaf(surface, 1));
        functions.back().m_simplified = std::make_shared<SSHAD::Simplify_shader>(white);
        functions.push_back(SHADERDB::TESTING::function_leaf(light_shader, 1));
        // The same white, letting `glass` of the light through, for the large sphere.
        SSHAD::Simplify_shader clear = white;
        clear.transparency = glass;
        functions.push_back(SHADERDB::TESTING::function_leaf(surface, 1));
        functions.back().m_simplified = std::make_shared<SSHAD::Simplify_shader>(clear);
        // The camera's environment: its simplified form names the environment's texture.
        SSHAD::Simplify_shader sky = white;
        sky.texture = environment_texture;
        functions.push_back(SHADERDB::TESTING::function_leaf(surface, 1));
        functions.back().m_simplified = std::make_shared<SSHAD::Simplify_shader>(sky);
        // A red surface, for the second material of a mesh with two.
        SSHAD::Simplify_shader red = white;
        red.diffuse = qv::math::Color(1, 0, 0, 1);
        functions.push_back(SHADERDB::TESTING::function_leaf(surface, 1));
        functions.back().m_simplified = std::make_shared<SSHAD::Simplify_shader>(red);
        PAGER::assign(&patched->m_functions, functions, tx);
        for (TRAVERSE::Leaf_object& o : objects) {
            o.m_materials = TRAVERSE::Leaf_material();
            o.m_materials.m_material_count = two_materials ? 2 : 1;
            o.m_materials.set_shader_kind_present(MATERIAL::SHADER_SURFACE, true);
            o.m_materials.m_functions[MATERIAL::SHADER_SURFACE][0] =
                glass > 0 && (all_glass || o.m_obj2world(0, 0) > 2.0) ? 3 : 1;
            if (two_materials)
                o.m_materials.m_functions[MATERIAL::SHADER_SURFACE][1] = 5;
        }
        PAGER::assign(&patched->m_objects, objects, tx);
        auto* light = new LIGHT::Light;
        light->set_type(LIGHT::INFINITE);
        TRAVERSE::Leaf_light leaf;
        leaf.m_tag = tx->store_for_reference_counting(light, nullptr, DB::Tag(), 0, 255);
        leaf.m_materials.m_material_count = 1;
        leaf.m_materials.set_shader_kind_present(MATERIAL::SHADER_LIGHT, true);
        leaf.m_materials.m_functions[MATERIAL::SHADER_LIGHT][0] = 2;
        // These frames judge shading; the light's shadows are judged on a road of their own.
        leaf.set_flag(8, false);
        // The light shines along its -z axis: row 2 points back towards it.
        leaf.m_obj2world = Matrix4d::identity();
        const double len = std::sqrt(towards[0] * towards[0] + towards[1] * towards[1] + towards[2] * towards[2]);
        const double z[3] = {towards[0] / len, towards[1] / len, towards[2] / len};
        double x[3] = {z[2], 0, -z[0]};
        const double lx = std::sqrt(x[0] * x[0] + x[2] * x[2]);
        x[0] /= lx;
        x[2] /= lx;
        const double y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
        for (int k = 0; k < 3; ++k) {
            leaf.m_obj2world(0, k) = x[k];
            leaf.m_obj2world(1, k) = y[k];
            leaf.m_obj2world(2, k) = z[k];
        }
        leaf.m_world2obj = Matrix4d::identity();
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                leaf.m_world2obj(r, c) = leaf.m_obj2world(c, r);
        PAGER::assign(&patched->m_lights, std::vector<TRAVERSE::Leaf_light>{leaf}, tx);
        // Visible, casting and receiving shadows, as the options element's flags leave them.
        patched->m_options.flag_values = option_flags;
        patched->m_options.occlusion_threshold = occlusion_threshold;
        patched->m_options.trace.samples = samples;
        patched->m_options.trace.filter = 0;
        patched->m_options.trace.radius = 1.0f;
        tx->store(scene, patched.release());

        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf_camera(traversed->m_camera, tx);
        if (environment_texture.is_valid()) {
            DB::Edit<TRAVERSE::Scene_leaf_camera> edit(traversed->m_camera, tx);
            edit->m_camera.m_environment_function = 4;
        }
        DB::Edit<CAMERA::Camera> camera(leaf_camera->m_camera.m_tag, tx);
        camera->set_resolution_x(W);
        camera->set_resolution_y(H);
        camera->set_aspect(float(W) / float(H));
    }

    std::vector<unsigned char> frame(RENDER::Image_render_target& target)
    {
        std::vector<unsigned char> rgba(size_t(W) * H * 4);
        IMAGE::Access_canvas(target.get_canvas(0)).read_rect(rgba.data(), false, ATTR::TYPE_RGBA, 0, 0, W, H, 0, 0);
        return rgba;
    }

    // The closed form: 255 times light_scale times the light slot's colour times N.L, and
    // whether the pixel centre's ray meets the sphere, how far from its rim in pixels.
    struct Expected {
        double value = 0;
        bool covered = false;
        double rim_pixels = 0;
    };
    Expected expected(int px, int py, double light_scale, double centre_z = 0.0, double radius = 1.0) const
    {
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf(traversed->m_camera, tx);
        DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, tx);
        // The window at unit distance as the driver's frustum lays it, pixel centres included.
        const double A = camera->get_aperture() / camera->get_focal();
        const double Ha = A / camera->get_aspect();
        const double dx = A / W, dy = Ha / H;
        const double left = -(A + dx) / 2 + dx, bottom = -(Ha + dy) / 2 + dy;
        const double d[3] = {left + (px + 0.5) * dx, bottom + (py + 0.5) * dy, -1.0};
        // The camera sits at z = 10 looking down -z at the sphere around (0, 0, centre_z).
        const double o[3] = {0, 0, 10 - centre_z};
        const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        const double od = o[0] * d[0] + o[1] * d[1] + o[2] * d[2];
        const double oo = o[0] * o[0] + o[1] * o[1] + o[2] * o[2];
        const double disc = od * od - dd * (oo - radius * radius);
        Expected e;
        // Distance of the ray from the centre against the radius, in pixels at that depth.
        const double miss = std::sqrt(std::max(0.0, oo - od * od / dd)) - radius;
        e.rim_pixels = std::fabs(miss) / (dx * o[2]);
        if (disc < 0)
            return e;
        const double t = (-od - std::sqrt(disc)) / dd;
        const double n[3] = {(o[0] + t * d[0]) / radius, (o[1] + t * d[1]) / radius, (o[2] + t * d[2]) / radius};
        const double len = std::sqrt(towards[0] * towards[0] + towards[1] * towards[1] + towards[2] * towards[2]);
        const double nl = std::max(0.0, (n[0] * towards[0] + n[1] * towards[1] + n[2] * towards[2]) / len);
        e.covered = true;
        e.value = 255.0 * std::min(1.0, light_scale * LIGHT_SLOT * nl);
        return e;
    }

    std::unique_ptr<ASSEMBLY::TESTING::Loaded_world> world;
    std::unique_ptr<SYSTEM::Access_module<TRIQREG::Triqreg_module>> regions;
    std::unique_ptr<SYSTEM::Access_module<GAP::Gap_module>> approximation;
    std::unique_ptr<SYSTEM::Access_module<RENDER::Render_module>> render;
    DB::Transaction* tx = nullptr;
    DB::Tag scene;
    DB::Typed_tag<RENDER::Render_scene_data> data;
    double towards[3] = {0.3, 0.4, 0.6};
    // The surface's texture element, none when 0.
    DB::Tag surface_texture;
    float occlusion_threshold = 1.0f;
    // The transparency of the large sphere of the hiding scene, and how far along x its small
    // spheres are moved.
    float glass = 0.0f;
    // The glass on every object rather than the large sphere only.
    bool all_glass = false;
    double hidden_x = 0.0;
    // The sphere's triangles in two material runs, white above and red below.
    bool two_materials = false;
    // Samples per pixel of the frame, box-filtered.
    float samples = 1.0f;
    // The texture of the camera's environment, none when 0.
    DB::Tag environment_texture;
    // Visible, casting and receiving shadows, both faces shown, as the options element's
    // flags leave them.
    std::uint32_t option_flags = (1u << 1) | (1u << 8) | (1u << 9) | (1u << 21) | (1u << 22) | (1u << 23);
};

TEST_F(Gpu_road, a_white_lambert_sphere_under_an_infinite_light_is_its_closed_form)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    dress();
    RENDER::Render_module* module = render->get();
    ASSERT_EQ(module->get_plugins().count("gpu"), 1u) << world->log.all_text();
    const RENDER::Renderer_ptr renderer = module->select_plugin("gpu");
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
    ASSERT_EQ(context->render(tx, &target, nullptr), 0);
    const std::string png = ::testing::TempDir() + "gpu_road_sphere.png";
    EXPECT_TRUE(target.write_to_file(png, 100)) << png;
    const std::vector<unsigned char> got = frame(target);

    const double light_scale = 1.0;
    std::vector<unsigned char> want(got.size(), 0), difference(got.size(), 0);
    int compared = 0, wrong = 0, wrong_coverage = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Expected e = expected(x, y, light_scale);
            const unsigned char* p = &got[4 * (size_t(y) * W + x)];
            unsigned char* w = &want[4 * (size_t(y) * W + x)];
            unsigned char* d = &difference[4 * (size_t(y) * W + x)];
            for (int c = 0; c < 3; ++c)
                w[c] = (unsigned char)std::lround(e.value);
            w[3] = e.covered ? 255 : 0;
            for (int c = 0; c < 4; ++c)
                d[c] = (unsigned char)std::min(255, 8 * std::abs(int(w[c]) - int(p[c])));
            // The silhouette may be off by a pixel.
            if (e.rim_pixels < 1.5)
                continue;
            if (!e.covered) {
                if (p[0] + p[1] + p[2] + p[3] != 0)
                    ++wrong_coverage;
                continue;
            }
            if (p[3] == 0)
                ++wrong_coverage;
            for (int c = 0; c < 3; ++c)
                if (std::fabs(e.value - p[c]) > 2.0)
                    ++wrong;
            ++compared;
        }
    const bool failed = wrong != 0 || wrong_coverage != 0 || compared < 1000;
    // Every GPU counts into its own record; the module sums them.
    const HWRC::Hw_stats stats = HWRC::Hwrc_module::access_module()->get_global_stats();
    EXPECT_EQ(stats.objects, 1u);
    EXPECT_EQ(stats.triangles, 2u * 96 * 128 - 2 * 128);
    EXPECT_GE(stats.regions, 1u);
    if (failed) {
        keep_image(::testing::TempDir() + "gpu_road_expected.ppm", want);
        keep_image(::testing::TempDir() + "gpu_road_got.ppm", got);
        keep_image(::testing::TempDir() + "gpu_road_difference.ppm", difference);
    }
    if (failed) {
        const HWRC::Hw_stats stats = HWRC::Hwrc_module::access_module()->get_global_stats();
        std::fprintf(stderr, "%s", stats.report("frame").c_str());
    }
    if (failed)
        for (const LOG::TESTING::Log_line& line : world->log.snapshot())
            if (line.severity <= LOG::SEV_WARNING || line.module == SYSTEM::M_HWRC)
                std::fprintf(stderr, "%s\n", line.text.c_str());
    EXPECT_EQ(wrong, 0) << "images kept in " << ::testing::TempDir();
    EXPECT_EQ(wrong_coverage, 0);
    EXPECT_GT(compared, 1000);
}

// The frame cut into 2x2 tiles, each a fragment of its own on the GPU worker, gives the frame
// rendered as one tile: the same coverage everywhere, and the same bytes but for the odd
// pixel one step off. Each tile has a projection of its own (the frame's, scaled and moved
// onto the tile), so the rasteriser interpolates the same normals with other rounding, and
// a shade right between two steps may fall either way; a tile placed wrong would differ
// along whole edges and by far more.
TEST_F(Gpu_road, two_by_two_tiles_give_the_frame_of_one_tile)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    dress();
    ASSERT_EQ(render->get()->get_plugins().count("gpu"), 1u) << world->log.all_text();
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
    // The context attaches the scene's render data.
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    std::vector<std::vector<unsigned char>> frames;
    for (int split : {1, 2}) {
        RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
        IMAGE::Access_canvas access(target.get_canvas(0));
        const int splits[2] = {split, split};
        HWRC::Canvas_tiling tiling;
        ASSERT_TRUE(HWRC::compute_canvas_tiling(W, H, W, H, splits, 4096, &tiling));
        HWRC::Canvas_wrapper_hwrc c;
        c.canvas = &access;
        c.name = "result";
        c.width = W;
        c.height = H;
        c.tile_width = tiling.tile_width;
        c.tile_height = tiling.tile_height;
        c.tile_columns = tiling.columns;
        c.tile_rows = tiling.rows;
        c.type = ATTR::TYPE_RGBA;
        HWRC::Render_tile_job_hwrc job({c}, false, data);
        ASSERT_EQ(job.get_num_tiles(), std::uint64_t(split * split));
        tx->execute_fragmented(&job, job.get_num_tiles());
        frames.push_back(frame(target));
    }
    int lit = 0, coverage_differs = 0, steps = 0, far_off = 0;
    for (size_t i = 0; i < frames[0].size(); i += 4) {
        lit += frames[0][i] != 0;
        coverage_differs += frames[0][i + 3] != frames[1][i + 3];
        bool stepped = false;
        for (size_t c = 0; c < 3; ++c) {
            const int d = std::abs(int(frames[0][i + c]) - int(frames[1][i + c]));
            stepped = stepped || d == 1;
            far_off += d > 1;
        }
        steps += stepped;
    }
    EXPECT_GT(lit, 1000);
    EXPECT_EQ(coverage_differs, 0);
    EXPECT_EQ(far_off, 0);
    EXPECT_LE(steps, lit / 1000);
}

// A camera window over the left half of the frame: the tile is drawn, scissored to the
// window, so the right half stays black and the left half is the full frame's.
TEST_F(Gpu_road, a_camera_window_cuts_the_frame_to_it)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    dress();
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
    ASSERT_TRUE(renderer.get()) << world->log.all_text();
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    RENDER::Image_render_target full(W, H, ATTR::TYPE_RGBA);
    ASSERT_EQ(context->render(tx, &full, nullptr), 0);
    {
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf_camera(traversed->m_camera, tx);
        DB::Edit<CAMERA::Camera> camera(leaf_camera->m_camera.m_tag, tx);
        camera->set_window_xl(0);
        camera->set_window_xh(W / 2 - 1);
    }
    RENDER::Image_render_target cut(W, H, ATTR::TYPE_RGBA);
    ASSERT_EQ(context->render(tx, &cut, nullptr), 0);
    const std::vector<unsigned char> a = frame(full), b = frame(cut);
    int left_lit = 0, right_lit = 0, differ = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const size_t i = 4 * (size_t(y) * W + x);
            if (x < W / 2) {
                left_lit += b[i] != 0;
                differ += a[i] != b[i];
            } else {
                right_lit += b[i + 3] != 0;
            }
        }
    EXPECT_GT(left_lit, 100);
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(right_lit, 0);
}

// The mesh's own normals shade it, not normals made from its faces: a sphere whose vertices
// all face the light takes the light slot's whole colour wherever it covers the frame.
TEST_F(Gpu_road, the_mesh_normals_shade_it_not_its_faces)
{
    const double normal[3] = {0.3 / std::sqrt(0.61), 0.4 / std::sqrt(0.61), 0.6 / std::sqrt(0.61)};
    load(false, normal);
    ASSERT_FALSE(HasFatalFailure());
    dress();
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
    ASSERT_TRUE(renderer.get()) << world->log.all_text();
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
    ASSERT_EQ(context->render(tx, &target, nullptr), 0);
    const std::vector<unsigned char> got = frame(target);
    const int full = int(std::lround(255.0 * std::min(1.0, LIGHT_SLOT)));
    int covered = 0, dim = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Expected e = expected(x, y, 1.0);
            if (!e.covered || e.rim_pixels < 1.5)
                continue;
            ++covered;
            const unsigned char* p = &got[4 * (size_t(y) * W + x)];
            dim += std::abs(p[0] - full) > 2 || std::abs(p[1] - full) > 2 || std::abs(p[2] - full) > 2;
        }
    EXPECT_GT(covered, 1000);
    EXPECT_EQ(dim, 0);
}

// A texture of the material, through the texture manager and texture space 0: eight texels
// along u, two red, two blue, two red, two blue. The visible half of the sphere has u from 0
// to 0.5: red where u is within the first pair of texels, blue within the second, each times
// the Lambert shade of the white material.
TEST_F(Gpu_road, the_material_texture_colours_the_sphere_along_its_texture_space)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    auto* image = new DBIMAGE::Image(ATTR::TYPE_RGBA);
    IMAGE::Mipmap* m = image->get_img();
    m->create_level(ATTR::TYPE_RGBA, 8, 1, 1, 0, 0, 0, false);
    for (unsigned x = 0; x < 8; ++x) {
        unsigned char* p = m->get_pixel_3d(x, 0, 0, 0, nullptr);
        const bool red = (x / 2) % 2 == 0;
        p[0] = red ? 255 : 0;
        p[1] = 0;
        p[2] = red ? 0 : 255;
        p[3] = 255;
    }
    m->find_or_make_tile(0, 0, 0, 0, true)->set_loaded();
    auto* texture = new TEXTURE::Texture;
    texture->set_image(tx->store(image));
    surface_texture = tx->store(texture);
    dress();
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
    ASSERT_TRUE(renderer.get()) << world->log.all_text();
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
    ASSERT_EQ(context->render(tx, &target, nullptr), 0);
    const std::vector<unsigned char> got = frame(target);
    DB::Access<TRAVERSE::Scene> traversed(scene, tx);
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(traversed->m_camera, tx);
    DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, tx);
    const double A = camera->get_aperture() / camera->get_focal(), Ha = A / camera->get_aspect();
    const double dx = A / W, dy = Ha / H;
    int red = 0, blue = 0, wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Expected e = expected(x, y, 1.0);
            if (!e.covered || e.rim_pixels < 1.5 || e.value < 40)
                continue;
            // The hit point of the pixel centre's ray, as expected() finds it.
            const double d[3] = {-(A + dx) / 2 + dx + (x + 0.5) * dx, -(Ha + dy) / 2 + dy + (y + 0.5) * dy, -1.0};
            const double dd = d[0] * d[0] + d[1] * d[1] + 1.0, od = -10.0;
            const double t = (-od - std::sqrt(od * od - dd * 99.0)) / dd;
            const double px = t * d[0], pz = 10.0 + t * d[2];
            const double u = std::atan2(pz, px) / (2 * 3.14159265358979);
            const bool in_red = u > 0.0625 + 0.01 && u < 0.1875 - 0.01;
            const bool in_blue = u > 0.3125 + 0.01 && u < 0.4375 - 0.01;
            if (!in_red && !in_blue)
                continue;
            const unsigned char* p = &got[4 * (size_t(y) * W + x)];
            const int lit = in_red ? p[0] : p[2], dark = in_red ? p[2] : p[0];
            (in_red ? red : blue) += 1;
            wrong += std::fabs(lit - e.value) > 3.0 || dark > 3 || p[1] > 3;
        }
    EXPECT_GT(red, 500);
    EXPECT_GT(blue, 500);
    EXPECT_EQ(wrong, 0);
}

// Eight spheres behind a nearer, larger one: their part of the region hierarchy fails its
// occlusion query and is not drawn, and the frame is the closed form of the large sphere.
TEST_F(Gpu_road, spheres_hidden_behind_a_nearer_one_are_culled_by_their_queries)
{
    load(false, nullptr, true);
    ASSERT_FALSE(HasFatalFailure());
    dress();
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
    ASSERT_TRUE(renderer.get()) << world->log.all_text();
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
    ASSERT_EQ(context->render(tx, &target, nullptr), 0);
    const std::vector<unsigned char> got = frame(target);
    const HWRC::Hw_stats stats = HWRC::Hwrc_module::access_module()->get_global_stats();
    const std::uint32_t one = 2u * 96 * 128 - 2 * 128;
    EXPECT_GE(stats.occlusion_queries, 1u);
    EXPECT_GE(stats.occluded_nodes, 1u);
    EXPECT_LE(stats.triangles, 5 * one) << stats.report("frame");
    int wrong = 0, compared = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Expected e = expected(x, y, 1.0, 3.0, 3.0);
            if (e.rim_pixels < 1.5)
                continue;
            const unsigned char* p = &got[4 * (size_t(y) * W + x)];
            if (!e.covered) {
                wrong += p[3] != 0;
                continue;
            }
            ++compared;
            for (int c = 0; c < 3; ++c)
                wrong += std::fabs(e.value - p[c]) > 2.0;
        }
    EXPECT_GT(compared, 10000);
    EXPECT_EQ(wrong, 0);
}

// The same scene with the large sphere half transparent: it goes to the transparent objects,
// hides nothing, and is blended over the spheres behind it, drawn before it.
TEST_F(Gpu_road, a_transparent_sphere_hides_nothing_and_blends_over_what_it_covers)
{
    // Once with the small spheres behind the large one, once with them moved far out of view.
    std::vector<std::vector<unsigned char>> frames;
    for (double x : {0.0, 1000.0}) {
        hidden_x = x;
        load(false, nullptr, true);
        ASSERT_FALSE(HasFatalFailure());
        glass = 0.5f;
        dress();
        const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
        ASSERT_TRUE(renderer.get()) << world->log.all_text();
        std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
        RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
        ASSERT_EQ(context->render(tx, &target, nullptr), 0);
        frames.push_back(frame(target));
        const HWRC::Hw_stats stats = HWRC::Hwrc_module::access_module()->get_global_stats();
        EXPECT_EQ(stats.occluded_nodes, 0u);
        if (x == 0.0) {
            EXPECT_EQ(stats.triangles, 9u * (2u * 96 * 128 - 2 * 128));
        }
    }
    // Away from the middle the two frames are the large sphere alone; in the middle the small
    // spheres show through it.
    int aside = 0, apart = 0, showing_through = 0;
    for (int y = H / 2 - 80; y < H / 2 + 80; ++y)
        for (int x = W / 2 - 160; x < W / 2 + 160; ++x) {
            const size_t i = 4 * (size_t(y) * W + x);
            if (std::abs(x - W / 2) > 120) {
                ++aside;
                apart += std::abs(int(frames[0][i]) - int(frames[1][i])) > 1;
            } else {
                showing_through += int(frames[0][i]) > int(frames[1][i]) + 10;
            }
        }
    EXPECT_GT(aside, 1000);
    EXPECT_EQ(apart, 0);
    EXPECT_GT(showing_through, 100);
}

// A threshold that is no sample count, negative or NaN, would hide every queried node; it
// counts as 0, which hides nothing, with a warning.
TEST_F(Gpu_road, an_occlusion_threshold_below_zero_or_nan_hides_nothing)
{
    for (float threshold : {-1.0f, std::nanf("")}) {
        load(false, nullptr, true);
        ASSERT_FALSE(HasFatalFailure());
        occlusion_threshold = threshold;
        dress();
        const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
        ASSERT_TRUE(renderer.get()) << world->log.all_text();
        std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
        RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
        ASSERT_EQ(context->render(tx, &target, nullptr), 0);
        const HWRC::Hw_stats stats = HWRC::Hwrc_module::access_module()->get_global_stats();
        EXPECT_EQ(stats.occluded_nodes, 0u) << threshold;
        EXPECT_EQ(stats.triangles, 9u * (2u * 96 * 128 - 2 * 128)) << threshold;
        EXPECT_TRUE(world->log.contains("is not a sample count")) << threshold;
        // The large sphere is drawn whole.
        const std::vector<unsigned char> got = frame(target);
        const Expected centre = expected(W / 2, H / 2, 1.0, 3.0, 3.0);
        EXPECT_NEAR(got[4 * (size_t(H / 2) * W + W / 2)], centre.value, 2.0);
    }
}

// The face flags: without the front faces the sphere shows its far inside, shaded by its
// turned normals, over the same pixels; without either face it is not drawn at all.
TEST_F(Gpu_road, the_face_flags_choose_the_sides_that_are_drawn)
{
    struct Case {
        std::uint32_t cleared;
        bool drawn;
    };
    const Case cases[] = {{1u << 21, true}, {(1u << 21) | (1u << 22), false}};
    for (const Case& c : cases) {
        load();
        ASSERT_FALSE(HasFatalFailure());
        option_flags = ((1u << 1) | (1u << 8) | (1u << 9) | (1u << 21) | (1u << 22) | (1u << 23)) & ~c.cleared;
        dress();
        const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
        ASSERT_TRUE(renderer.get()) << world->log.all_text();
        std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
        RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
        ASSERT_EQ(context->render(tx, &target, nullptr), 0);
        const std::vector<unsigned char> got = frame(target);
        int covered = 0, lit = 0, unlike_front = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const Expected e = expected(x, y, 1.0);
                const unsigned char* p = &got[4 * (size_t(y) * W + x)];
                lit += p[3] != 0;
                if (!e.covered || e.rim_pixels < 1.5)
                    continue;
                ++covered;
                unlike_front += std::fabs(e.value - p[0]) > 8.0;
            }
        SCOPED_TRACE(c.cleared);
        if (c.drawn) {
            EXPECT_GT(lit, covered);
            EXPECT_GT(unlike_front, covered / 4);
        } else {
            EXPECT_EQ(lit, 0);
        }
    }
}

// An object hidden after a frame is gone from the next, though the culling hierarchy that
// holds its regions is kept while the scene's topology stays.
TEST_F(Gpu_road, an_object_hidden_after_a_frame_is_not_drawn_in_the_next)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    dress();
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
    ASSERT_TRUE(renderer.get()) << world->log.all_text();
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    std::vector<int> lit;
    for (bool visible : {true, false}) {
        if (!visible) {
            option_flags &= ~(1u << 1);
            dress();
        }
        RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
        ASSERT_EQ(context->render(tx, &target, nullptr), 0);
        const std::vector<unsigned char> got = frame(target);
        lit.push_back(0);
        for (size_t i = 3; i < got.size(); i += 4)
            lit.back() += got[i] != 0;
    }
    EXPECT_GT(lit[0], 1000);
    EXPECT_EQ(lit[1], 0);
}

// An environment whose texture is one colour fills the background with it, behind the sphere,
// which stays its closed form.
TEST_F(Gpu_road, the_camera_environment_fills_the_background)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    auto* image = new DBIMAGE::Image(ATTR::TYPE_RGBA);
    IMAGE::Mipmap* m = image->get_img();
    m->create_level(ATTR::TYPE_RGBA, 8, 4, 1, 0, 0, 0, false);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 8; ++x) {
            unsigned char* p = m->get_pixel_3d(x, y, 0, 0, nullptr);
            p[0] = 0;
            p[1] = 128;
            p[2] = 255;
            p[3] = 255;
        }
    m->find_or_make_tile(0, 0, 0, 0, true)->set_loaded();
    auto* texture = new TEXTURE::Texture;
    texture->set_image(tx->store(image));
    environment_texture = tx->store(texture);
    dress();
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
    ASSERT_TRUE(renderer.get()) << world->log.all_text();
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
    ASSERT_EQ(context->render(tx, &target, nullptr), 0);
    const std::vector<unsigned char> got = frame(target);
    int background = 0, sky = 0, sphere = 0, shaded = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Expected e = expected(x, y, 1.0);
            if (e.rim_pixels < 1.5)
                continue;
            const unsigned char* p = &got[4 * (size_t(y) * W + x)];
            if (e.covered) {
                ++sphere;
                shaded += std::fabs(p[0] - e.value) <= 2.0;
            } else {
                ++background;
                sky += std::abs(p[0] - 0) <= 2 && std::abs(p[1] - 128) <= 2 && std::abs(p[2] - 255) <= 2;
            }
        }
    EXPECT_GT(background, 100000);
    EXPECT_EQ(sky, background) << world->log.all_text();
    EXPECT_EQ(shaded, sphere);
}

// Four samples a pixel render the frame at twice the size and filter it down: the shade is
// the closed form as before, and the rim gets pixels between covered and not.
TEST_F(Gpu_road, four_samples_a_pixel_smooth_the_rim_and_keep_the_shade)
{
    int between[2] = {0, 0};
    for (int run = 0; run < 2; ++run) {
        load();
        ASSERT_FALSE(HasFatalFailure());
        samples = run == 0 ? 1.0f : 4.0f;
        dress();
        const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
        ASSERT_TRUE(renderer.get()) << world->log.all_text();
        std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
        RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
        ASSERT_EQ(context->render(tx, &target, nullptr), 0);
        const std::vector<unsigned char> got = frame(target);
        int wrong = 0, compared = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const Expected e = expected(x, y, 1.0);
                const unsigned char* p = &got[4 * (size_t(y) * W + x)];
                between[run] += p[3] != 0 && p[3] != 255;
                if (e.rim_pixels < 1.5 || !e.covered)
                    continue;
                ++compared;
                wrong += std::fabs(e.value - p[0]) > 2.0;
            }
        SCOPED_TRACE(samples);
        EXPECT_GT(compared, 10000);
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_EQ(between[0], 0);
    EXPECT_GT(between[1], 200);
}

// A mesh of two material runs draws each with its own material: white over the upper half of
// the sphere, red below.
TEST_F(Gpu_road, each_material_run_of_a_mesh_draws_with_its_material)
{
    two_materials = true;
    load();
    ASSERT_FALSE(HasFatalFailure());
    dress();
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
    ASSERT_TRUE(renderer.get()) << world->log.all_text();
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
    ASSERT_EQ(context->render(tx, &target, nullptr), 0);
    const std::vector<unsigned char> got = frame(target);
    DB::Access<TRAVERSE::Scene> traversed(scene, tx);
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(traversed->m_camera, tx);
    DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, tx);
    const double A = camera->get_aperture() / camera->get_focal(), Ha = A / camera->get_aspect();
    const double dy = Ha / H;
    int white = 0, red = 0, wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Expected e = expected(x, y, 1.0);
            if (!e.covered || e.rim_pixels < 1.5 || e.value < 20)
                continue;
            // The height of the hit on the sphere, from the ray's upward slope.
            const double slope = -(Ha + dy) / 2 + dy + (y + 0.5) * dy;
            if (std::fabs(slope) < 0.01)
                continue;
            const unsigned char* p = &got[4 * (size_t(y) * W + x)];
            const bool upper = slope > 0;
            (upper ? white : red) += 1;
            wrong += std::fabs(p[0] - e.value) > 2.0;
            wrong += upper ? std::fabs(p[1] - e.value) > 2.0 || std::fabs(p[2] - e.value) > 2.0 : p[1] > 2 || p[2] > 2;
        }
    EXPECT_GT(white, 1000);
    EXPECT_GT(red, 1000);
    EXPECT_EQ(wrong, 0);
}

// The sphere's material turned transparent between frames, and back, with nothing else of
// the scene changed: each frame draws it once, blended while it is transparent and whole
// again once it is not.
TEST_F(Gpu_road, a_material_that_turns_transparent_and_back_draws_the_object_once_each_frame)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    dress();
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
    ASSERT_TRUE(renderer.get()) << world->log.all_text();
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    const std::uint32_t one = 2u * 96 * 128 - 2 * 128;
    const Expected centre = expected(W / 2 + 40, H / 2 + 40, 1.0);
    ASSERT_TRUE(centre.covered);
    std::uint32_t before = 0;
    for (float g : {0.0f, 0.5f, 0.0f}) {
        glass = g;
        all_glass = true;
        dress();
        RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
        ASSERT_EQ(context->render(tx, &target, nullptr), 0);
        const std::vector<unsigned char> got = frame(target);
        const std::uint32_t triangles = HWRC::Hwrc_module::access_module()->get_global_stats().triangles;
        SCOPED_TRACE(g);
        EXPECT_EQ(triangles - before, one);
        before = triangles;
        const int value = got[4 * (size_t(H / 2 + 40) * W + W / 2 + 40)];
        if (g == 0.0f)
            EXPECT_NEAR(value, centre.value, 2.0);
        else
            EXPECT_LT(value, centre.value - 20.0);
    }
}

// Coverage against Embree's hits of the same triangles: each pixel centre's ray from the
// camera, as the driver lays out the frame, hits the mesh exactly where the frame covers the
// pixel, but for pixels next to one whose hit differs (the edge, where rasterisation rules
// decide).
TEST_F(Gpu_road, coverage_is_where_embree_hits_the_same_mesh)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    dress();
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
    ASSERT_TRUE(renderer.get()) << world->log.all_text();
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
    ASSERT_EQ(context->render(tx, &target, nullptr), 0);
    const std::vector<unsigned char> got = frame(target);

    std::unique_ptr<SCENE::Object_tri> mesh(unit_sphere(96, 128));
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene rt = rtcNewScene(device);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const std::vector<SCENE::Vector3>& v = mesh->get_vectors();
    auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3,
                                                                 3 * sizeof(float), v.size()));
    for (size_t i = 0; i < v.size(); ++i)
        for (int k = 0; k < 3; ++k)
            vertices[3 * i + size_t(k)] = v[i][k];
    const std::vector<std::uint32_t>& corners = mesh->get_corners();
    auto* indices = static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3,
                                                                   3 * sizeof(unsigned), corners.size() / 3));
    std::copy(corners.begin(), corners.end(), indices);
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(rt, geometry);
    rtcReleaseGeometry(geometry);
    rtcCommitScene(rt);

    DB::Access<TRAVERSE::Scene> traversed(scene, tx);
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(traversed->m_camera, tx);
    DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, tx);
    const double A = camera->get_aperture() / camera->get_focal(), Ha = A / camera->get_aspect();
    const double dx = A / W, dy = Ha / H;
    std::vector<unsigned char> hits(size_t(W) * H, 0);
    RTCIntersectContext intersect;
    rtcInitIntersectContext(&intersect);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            RTCRayHit ray;
            ray.ray.org_x = 0;
            ray.ray.org_y = 0;
            ray.ray.org_z = 10;
            ray.ray.dir_x = float(-(A + dx) / 2 + dx + (x + 0.5) * dx);
            ray.ray.dir_y = float(-(Ha + dy) / 2 + dy + (y + 0.5) * dy);
            ray.ray.dir_z = -1;
            ray.ray.tnear = 0;
            ray.ray.tfar = std::numeric_limits<float>::infinity();
            ray.ray.mask = ~0u;
            ray.ray.flags = 0;
            ray.ray.time = 0;
            ray.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(rt, &intersect, &ray);
            hits[size_t(y) * W + size_t(x)] = ray.hit.geomID != RTC_INVALID_GEOMETRY_ID;
        }
    rtcReleaseScene(rt);
    rtcReleaseDevice(device);
    int compared = 0, covered = 0, differ = 0;
    for (int y = 1; y + 1 < H; ++y)
        for (int x = 1; x + 1 < W; ++x) {
            const unsigned char h = hits[size_t(y) * W + size_t(x)];
            bool edge = false;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    edge = edge || hits[size_t(y + j) * W + size_t(x + i)] != h;
            if (edge)
                continue;
            ++compared;
            covered += h;
            differ += (got[4 * (size_t(y) * W + size_t(x)) + 3] != 0) != (h != 0);
        }
    EXPECT_GT(covered, 10000);
    EXPECT_GT(compared, 200000);
    EXPECT_EQ(differ, 0);
}

// The same frame on Mesa's second software driver: this program runs itself again with
// GALLIUM_DRIVER=softpipe for this test alone, which then only renders the frame and writes its
// bytes to the file it is given. Off the silhouette the two drivers agree within one step.
TEST_F(Gpu_road, llvmpipe_and_softpipe_agree_within_one_step_off_the_rim)
{
    const char* child_out = std::getenv("VESK_GPU_ROAD_FRAME");
    load();
    ASSERT_FALSE(HasFatalFailure());
    dress();
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
    ASSERT_TRUE(renderer.get()) << world->log.all_text();
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
    ASSERT_EQ(context->render(tx, &target, nullptr), 0);
    const std::vector<unsigned char> got = frame(target);
    if (child_out) {
        std::FILE* f = std::fopen(child_out, "wb");
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(std::fwrite(got.data(), 1, got.size(), f), got.size());
        std::fclose(f);
        return;
    }
    const std::string out = ::testing::TempDir() + "gpu_road_softpipe.rgba";
    std::remove(out.c_str());
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("GALLIUM_DRIVER", "softpipe", 1);
        setenv("VESK_GPU_ROAD_FRAME", out.c_str(), 1);
        const std::string filter = "--gtest_filter=Gpu_road.llvmpipe_and_softpipe_agree_within_one_step_off_the_rim";
        if (std::FILE* quiet = std::freopen("/dev/null", "w", stdout))
            (void)quiet;
        execl("/proc/self/exe", "gpu_road_softpipe", filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the softpipe run failed: " << status;
    std::vector<unsigned char> soft(got.size(), 0);
    std::FILE* f = std::fopen(out.c_str(), "rb");
    ASSERT_NE(f, nullptr) << out;
    const size_t read = std::fread(soft.data(), 1, soft.size(), f);
    std::fclose(f);
    ASSERT_EQ(read, soft.size());
    int compared = 0, apart = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            if (expected(x, y, 1.0).rim_pixels < 1.5)
                continue;
            ++compared;
            for (int c = 0; c < 4; ++c) {
                const size_t i = 4 * (size_t(y) * W + x) + size_t(c);
                apart += std::abs(int(got[i]) - int(soft[i])) > 1;
            }
        }
    EXPECT_GT(compared, 100000);
    EXPECT_EQ(apart, 0);
}

// A sphere far outside the view is not drawn at all: the frame is the one sphere's.
TEST_F(Gpu_road, an_object_outside_the_view_is_culled)
{
    load(true);
    ASSERT_FALSE(HasFatalFailure());
    dress();
    const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
    ASSERT_TRUE(renderer.get()) << world->log.all_text();
    std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
    RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
    ASSERT_EQ(context->render(tx, &target, nullptr), 0);
    const HWRC::Hw_stats stats = HWRC::Hwrc_module::access_module()->get_global_stats();
    EXPECT_EQ(stats.objects, 1u);
    EXPECT_EQ(stats.frustum_culled_nodes, 1u);
    EXPECT_EQ(stats.triangles, 2u * 96 * 128 - 2 * 128);
}

} // namespace
