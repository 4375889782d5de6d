// Shadows, transparency and line drawings on the GPU renderer's road, rendered by "gpu" through
// the tile job, the frame renderer, the shader manager's default surface and the OpenGL driver.
//
// Shadows: a box standing on a wall that faces the camera, a spot light in front of both.
// Every pixel that sees the wall is judged against the closed form: dark exactly where the
// segment to the light passes through the box, lit elsewhere, but for a band around the
// outline.
//
// Transparency: two glass quads in front of the wall, one tilted through the other, so that
// which is nearer changes within their overlap and no order of whole objects is right; each
// pixel is the back-to-front composite of what its ray meets. Images of a failing frame are
// kept.
//
// Two screens: an X server of two screens, started by the test, stands for two GPUs.

// Before the X headers: their None macro would meet a gtest name.
#include <gtest/gtest.h>

#include "hwrender/gpurender/hw_renderer.h"
#include "hwrender/gpurender/hw_shadowmap_set.h"
#include "hwrender/gpurender/hw_tile_job.h"
#include "hwrender/gpurender/hw_tiling.h"
#include "hwrender/gpurender/hwrc_module.h"
#include "hwrender/hwshader/hwshader_module.h"
#include "hwrender/gpurender/render_plugin_hwrc.h"
#include "opengl/driver/ogl_module.h"
#include "opengl/driver/ogl_renderer.h"
#include "opengl/testing/ogl_test_context.h"

#include "base/gpu/gpu_module.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "db/pager/pager.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/triqreg/triqreg.h"
#include "image/core/access_canvas.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/camera.h"
#include "scene/element/function.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/render/render_module.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/testing/scene_fixture.h"
#include "softshader/simplify/simplify_shader.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace QV;
using TRAVERSE::Matrix4d;

const int W = 320, H = 240;
// The wall z = 0 spans [-WALL, WALL] in x and y; the box stands on it, from z = 0 to 1.
const double WALL = 8.0;
const double BOX_MIN[3] = {-0.5, -0.5, 0.0}, BOX_MAX[3] = {0.5, 0.5, 1.0};
// The camera sits at z = 10 looking down -z.
const double CAMERA_Z = 10.0;

void add_quad(SCENE::Object_tri* mesh, std::vector<float>* normals, const float corners[4][3], const float n[3])
{
    const std::uint32_t first = std::uint32_t(mesh->get_vectors().size());
    for (int k = 0; k < 4; ++k) {
        mesh->add_vector(SCENE::make_vector3(corners[k][0], corners[k][1], corners[k][2]));
        normals->insert(normals->end(), n, n + 3);
    }
    mesh->add_tri(SCENE::Tri{{first, first + 1, first + 2}});
    mesh->add_tri(SCENE::Tri{{first, first + 2, first + 3}});
}

SCENE::Object_tri* finish(SCENE::Object_tri* mesh, const std::vector<float>& normals)
{
    const unsigned count = unsigned(mesh->get_vectors().size());
    auto* attribute =
        new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, count, SCENE::OBJ_PER_VECTOR);
    std::copy(normals.begin(), normals.end(), reinterpret_cast<float*>(attribute->set_values(0)));
    mesh->get_attributes().attach(ATTR::Attribute_ptr(attribute));
    mesh->bbox_recalculate(nullptr);
    return mesh;
}

// Quad A faces the camera at z = 1 over [-1, 1]^2; quad B is tilted about the y axis, from
// (-1.5, z 0.25) to (2.5, z 3.25) over y in [-0.8, 0.8], and cuts A along x = -0.5.
const double B_X0 = -1.5, B_X1 = 2.5, B_Z0 = 0.25, B_SLOPE = 0.75, B_Y = 0.8;

SCENE::Object_tri* glass_a()
{
    auto* mesh = new SCENE::Object_tri;
    std::vector<float> normals;
    const float corners[4][3] = {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    const float n[3] = {0, 0, 1};
    add_quad(mesh, &normals, corners, n);
    return finish(mesh, normals);
}

SCENE::Object_tri* glass_b()
{
    auto* mesh = new SCENE::Object_tri;
    std::vector<float> normals;
    const float z0 = float(B_Z0), z1 = float(B_Z0 + B_SLOPE * (B_X1 - B_X0));
    const float x0 = float(B_X0), x1 = float(B_X1), y = float(B_Y);
    const float corners[4][3] = {{x0, -y, z0}, {x1, -y, z1}, {x1, y, z1}, {x0, y, z0}};
    const float n[3] = {-0.6f, 0, 0.8f};
    add_quad(mesh, &normals, corners, n);
    return finish(mesh, normals);
}

SCENE::Object_tri* wall()
{
    auto* mesh = new SCENE::Object_tri;
    std::vector<float> normals;
    const float w = float(WALL);
    const float corners[4][3] = {{-w, -w, 0}, {w, -w, 0}, {w, w, 0}, {-w, w, 0}};
    const float n[3] = {0, 0, 1};
    add_quad(mesh, &normals, corners, n);
    return finish(mesh, normals);
}

// Six outward faces, counter-clockwise seen from outside.
SCENE::Object_tri* box()
{
    auto* mesh = new SCENE::Object_tri;
    std::vector<float> normals;
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float at = float(side ? BOX_MAX[axis] : BOX_MIN[axis]);
            float corners[4][3];
            const float us[4] = {0, 1, 1, 0}, vs[4] = {0, 0, 1, 1};
            for (int k = 0; k < 4; ++k) {
                // The far side runs the other way round, so both face outwards.
                const float a = side ? us[k] : vs[k], b = side ? vs[k] : us[k];
                corners[k][axis] = at;
                corners[k][u] = float(a ? BOX_MAX[u] : BOX_MIN[u]);
                corners[k][v] = float(b ? BOX_MAX[v] : BOX_MIN[v]);
            }
            float n[3] = {0, 0, 0};
            n[axis] = side ? 1.0f : -1.0f;
            add_quad(mesh, &normals, corners, n);
        }
    return finish(mesh, normals);
}

// Where the segment from a to b meets the box, as the parameters (t0, t1) of its inside;
// false when it misses.
bool box_span(const double a[3], const double b[3], double* t0, double* t1)
{
    double lo = 0.0, hi = 1.0;
    for (int k = 0; k < 3; ++k) {
        const double d = b[k] - a[k];
        if (std::fabs(d) < 1e-15) {
            if (a[k] < BOX_MIN[k] || a[k] > BOX_MAX[k])
                return false;
            continue;
        }
        double ta = (BOX_MIN[k] - a[k]) / d, tb = (BOX_MAX[k] - a[k]) / d;
        if (ta > tb)
            std::swap(ta, tb);
        lo = std::max(lo, ta);
        hi = std::min(hi, tb);
    }
    *t0 = lo;
    *t1 = hi;
    return lo < hi;
}

// A user shader, compiled for the frame, that paints its surface green whatever the lights do.
const char* const FLAT_GREEN = R"(
shader Flat_green {
    output:
        Color result;
    void main() { result = Color(0.0, 1.0, 0.0, 1.0); }
};
)";

// A Korvid Lambert surface, white, lit by whatever lights the frame has.
const char* const KORVID_LAMBERT = R"(
shader Korvid_lambert {
    output:
        Color result;
    void main() {
        Color sum = Color(0.0, 0.0, 0.0, 1.0);
        Light_iterator li;
        foreach (li) {
            sum += li.contribution * max(li.dot_nl, 0.0);
        }
        result = Color(sum.r, sum.g, sum.b, 1.0);
    }
};
)";

// A Korvid light shader: the light's colour, shadowed as the light's shadow settings say.
const char* const KORVID_LIGHT = R"(
shader Korvid_light {
    input:
        Color color = Color(1.0, 1.0, 1.0, 1.0);
    output:
        Color result;
    void main() { result = color; }
};
)";

struct Korvid_shader {
    const char* name;
    const char* source;
};

// Keeps a failing frame as a PPM image.
void keep_image(const std::string& name, const std::vector<unsigned char>& rgba)
{
    OPENGL::TESTING::keep_rgba_image(name, rgba, W, H);
}

class Gpu_frame : public ::testing::Test {
protected:
    Gpu_frame()
    {
        EXPECT_STREQ(HWRC::Hwrc_module::get_registration_name(), "HWRC");
        EXPECT_STREQ(OPENGL::Opengl_module::get_registration_name(), "OGL");
        GAP::get_builders() = GAP::Builders();
    }
    ~Gpu_frame() override { unload(); }

    void unload()
    {
        render.reset();
        shader_database.reset();
        approximation.reset();
        regions.reset();
        world.reset();
        GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
        GAP::get_builders() = GAP::Builders();
    }

    // The wall with the box, or with the two glass quads; the box marked "ext_focus" or not,
    // and raised off the wall by `lift`.
    void load(bool glass = false, bool focus = false, double lift = 0.0)
    {
        unload();
        world.reset(new ASSEMBLY::TESTING::Loaded_world(
            "gpu_shadow",
            [glass, focus, lift, this](DB::Transaction* tx, SCENE::Assembly_base* assembly, GROUP::Group* root) {
                const Matrix4d identity = Matrix4d::identity();
                if (with_wall) {
                    const DB::Tag w = assembly->store_member(tx, "wall", wall(), 0);
                    root->attach(
                        assembly->store_member(tx, "wall_instance", new INSTANCE::Instance(w, &identity), 0));
                }
                const char* names[2] = {glass ? "glass_a" : "box", "glass_b"};
                for (int i = 0; i < (glass ? 2 : 1); ++i) {
                    SCENE::Object_tri* mesh = glass ? (i ? glass_b() : glass_a()) : box();
                    if (focus)
                        mesh->get_attributes().set_bool_attrib(ATTR::Attribute::id_lookup("ext_focus"), true, true);
                    const DB::Tag m = assembly->store_member(tx, names[i], mesh, 0);
                    Matrix4d place = identity;
                    // The instance's matrix takes world points into the box's space.
                    place(3, 2) = glass ? 0.0 : -lift;
                    root->attach(assembly->store_member(tx, (std::string(names[i]) + "_instance").c_str(),
                                                        new INSTANCE::Instance(m, &place), 0));
                }
            },
            -CAMERA_Z));
        ASSERT_TRUE(world->started) << world->log.all_text();
        GAP::Gap_module::register_classes(world->manager());
        regions.reset(new SYSTEM::Access_module<TRIQREG::Triqreg_module>);
        approximation.reset(new SYSTEM::Access_module<GAP::Gap_module>);
        tx = world->transaction;
        scene = world->load_and_traverse("shadow");
        ASSERT_TRUE(scene.is_valid()) << world->log.all_text();
        DATA::mod_data = world->data.get();
        render.reset(new SYSTEM::Access_module<RENDER::Render_module>);
        ASSERT_NE(render->get(), nullptr) << world->log.all_text();
        // User shaders are compiled by the shader database.
        if (korvid_surface) {
            shader_database.reset(new SYSTEM::Access_module<SHADERDB::Shaderdb_module>);
            ASSERT_NE(shader_database->get(), nullptr) << world->log.all_text();
        }
        const ASSEMBLY::Access_assembly assembly("shadow", tx);
        ASSERT_TRUE(assembly.is_valid());
        data = DB::Typed_tag<RENDER::Render_scene_data>(assembly.get_render_scene_data());
    }

    // A white Lambert surface on the wall and the box, red and green glass on quads A and B,
    // and one light of `light_type` at `light` shining down -z. The spot is bright enough that
    // its falloff with the square of the distance leaves the lit wall far from black.
    void dress()
    {
        std::unique_ptr<TRAVERSE::Scene> patched;
        std::vector<TRAVERSE::Leaf_object> objects;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
            for (std::uint64_t i = 0; i < traversed.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL); ++i)
                objects.push_back(
                    *traversed.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i))));
        }
        SSHAD::Simplify_shader white;
        white.ambient = qv::math::Color(ambient, ambient, ambient, ambient);
        white.diffuse = qv::math::Color(1, 1, 1, 1);
        white.diffuse_coeff = 1;
        white.specular = qv::math::Color(0, 0, 0, 0);
        white.transparency = 0;
        white.reflectivity = 0;
        auto* surface_decl = new FUNCDECL::Function_decl;
        auto with_source = [this](FUNCDECL::Function_decl* declaration, const Korvid_shader& shader) {
            auto* source = new FUNCSOURCE::Function_source_code;
            source->set_source_code(shader.source);
            source->set_source_type(".kvd");
            declaration->set_name(shader.name);
            declaration->set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code>(tx->store(source)));
        };
        if (korvid_surface)
            with_source(surface_decl, korvid_surface_shader);
        else
            surface_decl->set_name("lambert");
        surface_decl->add_output(new ATTR::Attribute(korvid_surface ? ATTR::TYPE_COLOR : ATTR::TYPE_SCALAR, "result"));
        const DB::Tag surface_declaration =
            tx->store(surface_decl, korvid_surface ? korvid_surface_shader.name : "lambert");
        auto* light_decl = new FUNCDECL::Function_decl;
        if (korvid_light)
            with_source(light_decl, Korvid_shader{"Korvid_light", KORVID_LIGHT});
        else
            light_decl->set_name("shadow_light");
        light_decl->add_input(SHADERDB::TESTING::color("color", 1, 1, 1));
        light_decl->add_output(new ATTR::Attribute(korvid_light ? ATTR::TYPE_COLOR : ATTR::TYPE_SCALAR, "result"));
        const DB::Tag light_declaration = tx->store(light_decl, korvid_light ? "Korvid_light" : "shadow_light");
        const DB::Tag surface =
            tx->store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(surface_declaration)));
        auto* light_function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(light_declaration));
        light_function->get_input().attach(
            ATTR::Attribute_ptr(SHADERDB::TESTING::color("color", light_colour, light_colour, light_colour)));
        const DB::Tag light_shader = tx->store(light_function);
        std::vector<TRAVERSE::Leaf_func> functions(1);
        functions.push_back(SHADERDB::TESTING::function_leaf(surface, 1));
        functions.back().m_simplified = std::make_shared<SSHAD::Simplify_shader>(white);
        functions.push_back(SHADERDB::TESTING::function_leaf(light_shader, 1));
        for (int k = 0; k < 2; ++k) {
            SSHAD::Simplify_shader glass = white;
            glass.diffuse = qv::math::Color(float(GLASS[k][0]), float(GLASS[k][1]), float(GLASS[k][2]), 1);
            glass.transparency = float(1.0 - GLASS[k][3]);
            functions.push_back(SHADERDB::TESTING::function_leaf(surface, 1));
            functions.back().m_simplified = std::make_shared<SSHAD::Simplify_shader>(glass);
        }
        SSHAD::Simplify_shader red = white;
        red.diffuse = qv::math::Color(1.0f, 0.1f, 0.1f, 1.0f);
        functions.push_back(SHADERDB::TESTING::function_leaf(surface, 1));
        functions.back().m_simplified = std::make_shared<SSHAD::Simplify_shader>(red);
        PAGER::assign(&patched->m_functions, functions, tx);
        for (TRAVERSE::Leaf_object& o : objects) {
            o.m_materials = TRAVERSE::Leaf_material();
            o.m_materials.m_material_count = 1;
            o.m_materials.set_shader_kind_present(MATERIAL::SHADER_SURFACE, true);
            // The wall lies in z = 0 and quad A in z = 1; the box and quad B reach deeper.
            const float depth = o.m_bbox.max.z - o.m_bbox.min.z;
            std::uint32_t function = 1;
            if (o.m_bbox.max.z > 0.5f)
                function = depth < 0.1f ? 3 : (depth > 2.0f ? 4 : (red_box ? 5 : 1));
            o.m_materials.m_functions[MATERIAL::SHADER_SURFACE][0] = function;
        }
        PAGER::assign(&patched->m_objects, objects, tx);

        auto* element = new LIGHT::Light(light_type);
        element->set_spread(spread);
        TRAVERSE::Leaf_light leaf;
        leaf.m_tag = tx->store_for_reference_counting(element, nullptr, DB::Tag(), 0, 255);
        leaf.m_materials.m_material_count = 1;
        leaf.m_materials.set_shader_kind_present(MATERIAL::SHADER_LIGHT, true);
        leaf.m_materials.m_functions[MATERIAL::SHADER_LIGHT][0] = 2;
        // Shining along its -z, which is the world's: only the place moves it.
        leaf.m_obj2world = Matrix4d::identity();
        leaf.m_world2obj = Matrix4d::identity();
        if (light_type == LIGHT::INFINITE) {
            // Shining from `light` towards the origin: its z axis points back at `light`.
            double z[3], x[3], y[3];
            const double len = std::sqrt(light[0] * light[0] + light[1] * light[1] + light[2] * light[2]);
            for (int k = 0; k < 3; ++k)
                z[k] = light[k] / len;
            const double lx = std::sqrt(z[2] * z[2] + z[0] * z[0]);
            x[0] = z[2] / lx, x[1] = 0, x[2] = -z[0] / lx;
            y[0] = z[1] * x[2] - z[2] * x[1], y[1] = z[2] * x[0] - z[0] * x[2], y[2] = z[0] * x[1] - z[1] * x[0];
            for (int k = 0; k < 3; ++k) {
                leaf.m_obj2world(0, k) = leaf.m_world2obj(k, 0) = x[k];
                leaf.m_obj2world(1, k) = leaf.m_world2obj(k, 1) = y[k];
                leaf.m_obj2world(2, k) = leaf.m_world2obj(k, 2) = z[k];
            }
        }
        for (int k = 0; k < 3; ++k)
            leaf.m_obj2world(3, k) = light[k];
        for (int c = 0; c < 3; ++c)
            leaf.m_world2obj(3, c) = -(light[0] * leaf.m_world2obj(0, c) + light[1] * leaf.m_world2obj(1, c) +
                                       light[2] * leaf.m_world2obj(2, c));
        leaf.set_flag(8, light_casts);
        leaf.m_shmap_mode = shmap_mode;
        leaf.m_shmap_resolution_x = leaf.m_shmap_resolution_y = shmap_resolution;
        leaf.m_shmap_bias = bias;
        leaf.m_shmap_samples = shmap_samples;
        leaf.m_shmap_softness = shmap_softness;
        leaf.set_shadowmap_parameters(*element, patched->m_bbox);
        PAGER::assign(&patched->m_lights, std::vector<TRAVERSE::Leaf_light>{leaf}, tx);
        // The light changed as an edit would change it: its counter moves (by hand, as no
        // traversal runs).
        ++patched->m_light_transform.m_counter;
        patched->m_options.set_diagnostics_flags(diagnostics);
        patched->m_options.set_diagnostic_scalar(normal_length);
        patched->m_options.set_diagnostic_render_mode(render_mode);
        patched->m_options.set_diagnostics_shading_mode(shading_mode);
        for (int k = 0; k < 3; ++k) {
            patched->m_options.section_cull.plane_normal[k] = section_normal[k];
            patched->m_options.section_cull.plane_origin[k] = section_origin[k];
        }
        patched->m_options.section_cull.fill_holes = section_fill;
        // The scene dressed before keeps what it was given: each is set either way.
        patched->m_options.fg.mode = fg_technique >= 0 ? 1 : 0;
        patched->m_options.fg.gpu_technique = std::uint32_t(std::max(fg_technique, 0));
        if (cuda_shadows) {
            auto* asked = new ATTR::Attribute(ATTR::TYPE_BOOLEAN, "shadows_default_cuda");
            *reinterpret_cast<bool*>(asked->set_values(0)) = true;
            patched->m_options.get_attributes().attach(ATTR::Attribute_ptr(asked));
        }
        if (dynamic_ibl) {
            auto* asked = new ATTR::Attribute(ATTR::TYPE_INT32, "ext_hwdibl_enable");
            *reinterpret_cast<int*>(asked->set_values(0)) = 1;
            patched->m_options.get_attributes().attach(ATTR::Attribute_ptr(asked));
        }
        patched->m_options.ao.mode = 0;
        patched->m_options.ao.gpu_technique = 0;
        if (ao_technique >= 0) {
            patched->m_options.ao.mode = 1;
            patched->m_options.ao.gpu_technique = std::uint32_t(ao_technique);
            // Wider than the box is high, so that the wall at its foot sees the box's top.
            patched->m_options.ao.radius = 2.0f;
            patched->m_options.ao.falloff_stop = 0.0f;
            patched->m_options.ao.samples = 16.0f;
        }
        if (shading_language >= 0)
            patched->m_options.korvid_target = std::uint32_t(shading_language);
        // The built-in light's shader has no source to compile with the surface's.
        if (korvid_surface)
            patched->m_options.korvid_disable_light = !korvid_light;
        if (gpu_volumes) {
            auto* asked = new ATTR::Attribute(ATTR::TYPE_INT32, "ext_dynamic_gpu_shadow_volumes");
            *reinterpret_cast<int*>(asked->set_values(0)) = 1;
            patched->m_options.get_attributes().attach(ATTR::Attribute_ptr(asked));
        }
        // Visible, casting and receiving shadows, both faces shown.
        patched->m_options.flag_values = (1u << 1) | (1u << 8) | (1u << 9) | (1u << 21) | (1u << 22) | (1u << 23);
        patched->m_options.trace.samples = 1.0f;
        patched->m_options.trace.filter = 0;
        patched->m_options.trace.radius = 1.0f;
        patched->m_options.trace.depth_transp = patched->m_options.trace.depth = ray_depth;
        tx->store(scene, patched.release());

        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf_camera(traversed->m_camera, tx);
        DB::Edit<CAMERA::Camera> camera(leaf_camera->m_camera.m_tag, tx);
        camera->set_resolution_x(W);
        camera->set_resolution_y(H);
        camera->set_aspect(float(W) / float(H));
    }

    std::vector<unsigned char> render_frame()
    {
        const RENDER::Renderer_ptr renderer = render->get()->select_plugin("gpu");
        EXPECT_TRUE(renderer.get()) << world->log.all_text();
        if (!renderer.get())
            return {};
        std::unique_ptr<RENDER::IRender_context> context(renderer->create_render_context(tx, data));
        RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
        EXPECT_EQ(context->render(tx, &target, nullptr), 0);
        std::vector<unsigned char> rgba(size_t(W) * H * 4);
        IMAGE::Access_canvas(target.get_canvas(0)).read_rect(rgba.data(), false, ATTR::TYPE_RGBA, 0, 0, W, H, 0, 0);
        return rgba;
    }

    // The frame as the "gpu" context for line drawings renders it.
    std::vector<unsigned char> render_sketch()
    {
        HWRC::Render_context_hwrc context(tx, data, true);
        RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
        EXPECT_EQ(context.render(tx, &target, nullptr), 0);
        std::vector<unsigned char> rgba(size_t(W) * H * 4);
        IMAGE::Access_canvas(target.get_canvas(0)).read_rect(rgba.data(), false, ATTR::TYPE_RGBA, 0, 0, W, H, 0, 0);
        return rgba;
    }

    // What a pixel centre sees: the wall point it meets (false when the box or nothing is in
    // the way) and the width of a pixel there.
    bool wall_point(int px, int py, double p[3], double* pixel) const
    {
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf(traversed->m_camera, tx);
        DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, tx);
        const double A = camera->get_aperture() / camera->get_focal();
        const double Ha = A / camera->get_aspect();
        const double dx = A / W, dy = Ha / H;
        const double left = -(A + dx) / 2 + dx, bottom = -(Ha + dy) / 2 + dy;
        const double eye[3] = {0, 0, CAMERA_Z};
        const double d[3] = {left + (px + 0.5) * dx, bottom + (py + 0.5) * dy, -1.0};
        const double far_point[3] = {eye[0] + CAMERA_Z * d[0], eye[1] + CAMERA_Z * d[1], 0.0};
        *pixel = dx * CAMERA_Z;
        // Pixels on the box, or within two pixels of its silhouette, are not the wall's.
        for (int k = 0; k < 9; ++k) {
            const double ox = (k % 3 - 1) * 2 * dx, oy = (k / 3 - 1) * 2 * dy;
            const double b[3] = {eye[0] + CAMERA_Z * (d[0] + ox), eye[1] + CAMERA_Z * (d[1] + oy), -1e-6};
            double t0, t1;
            if (box_span(eye, b, &t0, &t1))
                return false;
        }
        std::copy(far_point, far_point + 3, p);
        return std::fabs(p[0]) < WALL - 0.5 && std::fabs(p[1]) < WALL - 0.5;
    }

    // The ray direction through a point of the raster (pixel centres at half steps), at unit
    // distance down -z, as the driver's frustum lays the window.
    void ray(double px, double py, double d[3]) const
    {
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf(traversed->m_camera, tx);
        DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, tx);
        const double A = camera->get_aperture() / camera->get_focal();
        const double Ha = A / camera->get_aspect();
        const double dx = A / W, dy = Ha / H;
        const double left = -(A + dx) / 2 + dx, bottom = -(Ha + dy) / 2 + dy;
        d[0] = left + px * dx;
        d[1] = bottom + py * dy;
        d[2] = -1.0;
    }

    // The glass scene's closed form along a ray from the camera: the lit white wall, then
    // every quad the ray meets composited over it farthest first (quad B lit at its slant,
    // N.L = 0.8). `order` tells which quads were met, farther first.
    struct Glass_pixel {
        double rgb[3] = {0, 0, 0};
        int order = 0; // 0 none, 1 A, 2 B, 12 A behind B, 21 B behind A
    };
    static Glass_pixel glass_pixel(const double d[3])
    {
        Glass_pixel g;
        const double wall_x = CAMERA_Z * d[0], wall_y = CAMERA_Z * d[1];
        if (std::fabs(wall_x) < WALL && std::fabs(wall_y) < WALL)
            g.rgb[0] = g.rgb[1] = g.rgb[2] = 1.0;
        struct Hit {
            double t;
            int quad;
        };
        std::vector<Hit> hits;
        const double ta = CAMERA_Z - 1.0;
        if (std::fabs(ta * d[0]) <= 1.0 && std::fabs(ta * d[1]) <= 1.0)
            hits.push_back({ta, 1});
        const double tb = (CAMERA_Z - B_Z0 + B_SLOPE * B_X0) / (1.0 + B_SLOPE * d[0]);
        if (tb * d[0] >= B_X0 && tb * d[0] <= B_X1 && std::fabs(tb * d[1]) <= B_Y)
            hits.push_back({tb, 2});
        std::sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) { return a.t > b.t; });
        for (const Hit& h : hits) {
            const double* glass = GLASS[h.quad - 1];
            const double lit = h.quad == 2 ? 0.8 : 1.0;
            for (int c = 0; c < 3; ++c)
                g.rgb[c] = glass[3] * glass[c] * lit + (1.0 - glass[3]) * g.rgb[c];
            g.order = 10 * g.order + h.quad;
        }
        return g;
    }

    // The pixels of the glass frame off the quads' edges and their crossing that differ from
    // the closed form by more than 3/255; `compared` counts those judged, `overlap` those where
    // A lies behind B.
    int glass_errors(const std::vector<unsigned char>& got, const std::string& name, int* compared, int* overlap)
    {
        *compared = *overlap = 0;
        int wrong = 0;
        std::vector<unsigned char> want(got.size(), 0);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double d[3];
                ray(x + 0.5, y + 0.5, d);
                const Glass_pixel g = glass_pixel(d);
                const size_t i = 4 * (size_t(y) * W + x);
                for (int c = 0; c < 3; ++c)
                    want[i + c] = (unsigned char)std::lround(255.0 * g.rgb[c]);
                want[i + 3] = 255;
                bool edge = false;
                for (int k = 0; k < 8 && !edge; ++k) {
                    double e[3];
                    ray(x + 0.5 + 1.5 * std::cos(k * 0.785398), y + 0.5 + 1.5 * std::sin(k * 0.785398), e);
                    edge = glass_pixel(e).order != g.order;
                }
                if (edge)
                    continue;
                ++*compared;
                *overlap += g.order == 12;
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(got[i + c]) - int(want[i + c])) > 3) {
                        ++wrong;
                        break;
                    }
            }
        if (wrong != 0) {
            keep_image(::testing::TempDir() + name + "_got.ppm", got);
            keep_image(::testing::TempDir() + name + "_expected.ppm", want);
        }
        return wrong;
    }

    // Whether the wall point lies in the box's shadow.
    bool shadowed(const double p[3]) const
    {
        double t0, t1;
        const double q[3] = {p[0], p[1], p[2] + 1e-7};
        // An infinite light shines from far along `light`, a spot or point light from it.
        double from[3] = {light[0], light[1], light[2]};
        if (light_type == LIGHT::INFINITE)
            for (int k = 0; k < 3; ++k)
                from[k] = p[k] + 100.0 * light[k];
        return box_span(from, q, &t0, &t1) && t1 > t0 + 1e-9;
    }

    // The frame judged against the closed form: a pixel of the wall in the box's shadow keeps
    // `darkness` of what the same light gives it without shadows, one the light sees all of
    // it, within 2/255. Pixels within `band` pixels of the outline may go either way.
    void expect_closed_form(const std::vector<unsigned char>& got, const std::vector<unsigned char>& unshadowed,
                            double darkness, double band, const std::string& name)
    {
        ASSERT_EQ(got.size(), size_t(W) * H * 4);
        ASSERT_EQ(unshadowed.size(), got.size());
        std::vector<unsigned char> want(got.size(), 0);
        int dark = 0, bright = 0, wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double p[3], pixel;
                if (!wall_point(x, y, p, &pixel))
                    continue;
                const size_t i = 4 * (size_t(y) * W + x);
                const bool in_shadow = shadowed(p);
                bool edge = false;
                for (int k = 0; k < 8 && !edge; ++k) {
                    const double a = k * 3.14159265358979 / 4, r = band * pixel;
                    const double q[3] = {p[0] + r * std::cos(a), p[1] + r * std::sin(a), 0.0};
                    edge = shadowed(q) != in_shadow;
                }
                for (int c = 0; c < 3; ++c)
                    want[i + c] = (unsigned char)std::lround(in_shadow ? darkness * unshadowed[i + c] : unshadowed[i + c]);
                want[i + 3] = 255;
                // Where the light gives nothing, a shadow cannot show.
                if (edge || unshadowed[i] < 24)
                    continue;
                (in_shadow ? dark : bright)++;
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(got[i + c]) - int(want[i + c])) > 2) {
                        ++wrong;
                        break;
                    }
            }
        const bool failed = wrong != 0 || dark < 300 || bright < 3000;
        if (failed) {
            keep_image(::testing::TempDir() + name + "_got.ppm", got);
            keep_image(::testing::TempDir() + name + "_expected.ppm", want);
            for (const LOG::TESTING::Log_line& line : world->log.snapshot())
                if (line.severity <= LOG::SEV_WARNING)
                    std::fprintf(stderr, "%s\n", line.text.c_str());
        }
        EXPECT_EQ(wrong, 0) << "images kept in " << ::testing::TempDir();
        EXPECT_GT(dark, 300) << "the box casts a shadow on the wall";
        EXPECT_GT(bright, 3000);
    }

    std::unique_ptr<ASSEMBLY::TESTING::Loaded_world> world;
    std::unique_ptr<SYSTEM::Access_module<TRIQREG::Triqreg_module>> regions;
    std::unique_ptr<SYSTEM::Access_module<GAP::Gap_module>> approximation;
    std::unique_ptr<SYSTEM::Access_module<RENDER::Render_module>> render;
    std::unique_ptr<SYSTEM::Access_module<SHADERDB::Shaderdb_module>> shader_database;
    DB::Transaction* tx = nullptr;
    DB::Tag scene;
    DB::Typed_tag<RENDER::Render_scene_data> data;
    double light[3] = {3.0, 2.5, 4.0};
    LIGHT::Light_type light_type = LIGHT::SPOT;
    float light_colour = 20.0f;
    // The ray depths of transparency and of all rays.
    std::uint16_t ray_depth = 4;
    // The colours and opacities of the glass of quads A and B.
    static constexpr double GLASS[2][4] = {{1.0, 0.1, 0.1, 0.5}, {0.1, 1.0, 0.2, 0.6}};
    float spread = 0.3f;
    float bias = 0.001f;
    // The light's "shadow_cast", and its "shmap_mode": without one, stencil volumes shadow it.
    bool light_casts = true;
    int shmap_mode = 1;
    // The light's shadow-map samples and softness: one sample gives a hard shadow.
    float shmap_samples = 1.0f;
    float shmap_softness = 0.0f;
    // The width and height of the light's shadow map.
    std::uint32_t shmap_resolution = 1024;
    // The box in opaque red rather than white.
    bool red_box = false;
    // Whether the options ask for volumes extruded by the GPU.
    bool gpu_volumes = false;
    // The options' diagnostics flags.
    std::uint32_t diagnostics = 0;
    // The section plane (none while its normal is zero): what lies on the side its normal
    // points away from is cut off; with `section_fill` the cuts are capped.
    float section_normal[3] = {0, 0, 0};
    float section_origin[3] = {0, 0, 0};
    bool section_fill = false;
    // Whether load() puts the wall behind the box.
    bool with_wall = true;
    // The length of the vertex normals the diagnostics draw; 0 draws none.
    float normal_length = 0.0f;
    // The options' diagnostic render mode: 0 fills, 3 draws wire frames, 2 points, 1 the wire
    // frames of the regions' boxes.
    int render_mode = 0;
    // The options' diagnostic shading mode: 0 materials, 1 white, 2 hidden lines, 3 a colour
    // cycle over the objects.
    int shading_mode = 0;
    // The options' shading language for materials; below 0 the options' own, CgFX.
    int shading_language = -1;
    // Whether the wall and the box are drawn by the Korvid shader FLAT_GREEN rather than by the
    // default surface.
    bool korvid_surface = false;
    Korvid_shader korvid_surface_shader = {"Flat_green", FLAT_GREEN};
    // Whether the light's shader is the Korvid light KORVID_LIGHT, compiled with a Korvid surface.
    bool korvid_light = false;
    // The ambient part of the white surface.
    float ambient = 0.0f;
    // Ambient occlusion on, computed by this GPU technique (0 baked per vertex); below 0 off.
    int ao_technique = -1;
    // Whether the options ask for dynamic image-based lighting.
    bool dynamic_ibl = false;
    // Final gathering on, through this GPU technique; below 0 off.
    int fg_technique = -1;
    // The options' "shadows_default_cuda"; once given, a later dressing of the same scene keeps it.
    bool cuda_shadows = false;
};

// Each way of shadowing darkens the wall where the segment to the light passes through the
// box: a shadow map (the surface, without an ambient part, goes black) and stencil volumes for
// a light without map settings of its own (the pixels keep a quarter, the least the volumes
// leave to a light shader without a factor), made on the processor or extruded by the GPU's
// geometry shader. The wall casts a volume too: an open mesh, whose box's volume may hold the
// eye, so it is counted depth-fail with caps; it must darken nothing.
TEST_F(Gpu_frame, the_box_shadows_the_wall_where_the_light_cannot_see_it)
{
    struct Case {
        const char* name;
        LIGHT::Light_type type;
        int shmap_mode;
        double darkness;
        bool gpu;
    };
    const Case cases[] = {
        {"gpu_shadow_map_spot", LIGHT::SPOT, 1, 0.0, false},
        {"gpu_shadow_map_point", LIGHT::POINT, 1, 0.0, false},
        {"gpu_shadow_map_infinite", LIGHT::INFINITE, 1, 0.0, false},
        {"gpu_shadow_volumes_spot", LIGHT::SPOT, 0, 0.25, false},
        {"gpu_shadow_volumes_point", LIGHT::POINT, 0, 0.25, false},
        {"gpu_shadow_volumes_infinite", LIGHT::INFINITE, 0, 0.25, false},
        {"gpu_extruded_volumes_spot", LIGHT::SPOT, 0, 0.25, true},
        {"gpu_extruded_volumes_point", LIGHT::POINT, 0, 0.25, true},
        {"gpu_extruded_volumes_infinite", LIGHT::INFINITE, 0, 0.25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load();
        ASSERT_FALSE(HasFatalFailure());
        light_type = c.type;
        shmap_mode = c.shmap_mode;
        gpu_volumes = c.gpu;
        light_casts = false;
        dress();
        const std::vector<unsigned char> unshadowed = render_frame();
        light_casts = true;
        dress();
        expect_closed_form(render_frame(), unshadowed, c.darkness, 1.5, c.name);
        if (!c.gpu)
            continue;
        EXPECT_NE(std::string::npos, world->log.all_text().find("made on the GPU")) << world->log.all_text();
        // Asked for no more, the same renderer makes its volumes on the processor again.
        gpu_volumes = false;
        dress();
        expect_closed_form(render_frame(), unshadowed, c.darkness, 1.5, std::string(c.name) + "_then_cpu");
    }
}

// The largest difference of two frames' colour channels, with the pixel where it is.
int largest_difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b, int* at)
{
    int most = 0;
    *at = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (i % 4 != 3 && std::abs(int(a[i]) - int(b[i])) > most) {
            most = std::abs(int(a[i]) - int(b[i]));
            *at = int(i / 4);
        }
    return most;
}

// Screen-space occlusion run by the frame before its main pass, read by the default surface of
// either path: lit by its ambient part alone, the white wall shows what the technique leaves
// open, and the CgFX frame is the GLSL frame within 2/255.
// The wall far from the box is open (1.0); where it meets the box's sides it is darker. A
// technique number that names none warns and leaves every pixel open, though the frame before
// it, of the same renderer, left its occlusion behind.
TEST_F(Gpu_frame, screen_space_occlusion_leaves_the_open_wall_white_and_darkens_it_at_the_box)
{
    ambient = 1.0f;
    light_colour = 0.0f;
    struct Case {
        const char* name;
        int technique;
        bool darkens;
        int language;
    };
    // Each CgFX case follows the GLSL case it is compared with.
    const Case cases[] = {{"gpu_ssao_glsl", 1, true, int(HWSHADER::NATIVE)},
                          {"gpu_ssao_cgfx", 1, true, int(HWSHADER::CGFX)},
                          {"gpu_ao_unknown_technique_glsl", 3, false, int(HWSHADER::NATIVE)},
                          {"gpu_ao_unknown_technique_cgfx", 3, false, int(HWSHADER::CGFX)}};
    load();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<unsigned char> glsl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ao_technique = c.technique;
        shading_language = c.language;
        dress();
        const std::vector<unsigned char> got = render_frame();
        ASSERT_EQ(got.size(), size_t(W) * H * 4);
        if (c.language == int(HWSHADER::NATIVE))
            glsl = got;
        int at = 0;
        const int most = largest_difference(glsl, got, &at);
        if (most > 2) {
            keep_image(::testing::TempDir() + c.name + "_expected_glsl.ppm", glsl);
            keep_image(::testing::TempDir() + c.name + "_got.ppm", got);
        }
        EXPECT_LE(most, 2) << "pixel " << at % W << "," << at / W << ", images kept in " << ::testing::TempDir();
        int open = 0, open_wrong = 0, crease = 0, crease_open = 0;
        double crease_sum = 0.0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double p[3], pixel;
                if (!wall_point(x, y, p, &pixel))
                    continue;
                const unsigned char v = got[4 * (size_t(y) * W + x)];
                // How far the wall point lies from the box's foot.
                const double dx = std::max(std::fabs(p[0]) - BOX_MAX[0], 0.0);
                const double dy = std::max(std::fabs(p[1]) - BOX_MAX[1], 0.0);
                const double away = std::sqrt(dx * dx + dy * dy);
                if (away > 3.0) {
                    ++open;
                    open_wrong += std::abs(int(v) - 255) > 2;
                } else if (away < 0.25) {
                    ++crease;
                    crease_sum += v / 255.0;
                    crease_open += v >= 253;
                }
            }
        const double crease_mean = crease ? crease_sum / crease : 1.0;
        const bool failed = open_wrong != 0 || (c.darkens ? !(crease_mean < 0.9) || crease_open > crease / 10
                                                          : crease_open != crease);
        if (failed)
            keep_image(::testing::TempDir() + c.name + "_got.ppm", got);
        EXPECT_GT(open, 3000);
        EXPECT_GT(crease, 100);
        EXPECT_EQ(open_wrong, 0) << "the open wall reads 1.0; image kept in " << ::testing::TempDir();
        if (c.darkens) {
            EXPECT_LT(crease_mean, 0.9) << "the wall at the box is occluded";
            EXPECT_LE(crease_open, crease / 10);
        } else {
            EXPECT_EQ(crease_open, crease) << "a technique that did not run adds nothing";
            EXPECT_NE(std::string::npos,
                      world->log.all_text().find("The specified ao gpu rendering technique (3) is not valid."))
                << world->log.all_text();
        }
    }
}

// Dynamic image-based lighting run by the frame before its main pass, read by the default
// surface of either path: lit by its ambient part alone, the white wall shows the share of the
// sky it is open to. Its one direction is (1, 1, 1): the wall is open where the way towards it
// is free and dark where the box stands in it, as the box's shadow along that direction; the
// band around the shadow's outline, which the blurred maps soften, is not judged. Without the
// option the wall is open everywhere. The CgFX frame is the GLSL frame within 2/255.
TEST_F(Gpu_frame, dynamic_image_based_lighting_darkens_the_wall_where_the_box_hides_the_sky)
{
    ambient = 1.0f;
    light_colour = 0.0f;
    const double sky[3] = {100.0, 100.0, 100.0};
    auto hidden = [&](const double p[3]) {
        double t0, t1;
        const double from[3] = {p[0] + sky[0], p[1] + sky[1], p[2] + sky[2]};
        const double q[3] = {p[0], p[1], p[2] + 1e-7};
        return box_span(from, q, &t0, &t1) && t1 > t0 + 1e-9;
    };
    struct Case {
        const char* name;
        bool on;
        int language;
    };
    // Each CgFX case follows the GLSL case it is compared with.
    const Case cases[] = {{"gpu_dibl_on_glsl", true, int(HWSHADER::NATIVE)},
                          {"gpu_dibl_on_cgfx", true, int(HWSHADER::CGFX)},
                          {"gpu_dibl_off_glsl", false, int(HWSHADER::NATIVE)},
                          {"gpu_dibl_off_cgfx", false, int(HWSHADER::CGFX)}};
    std::vector<unsigned char> glsl;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool on = c.on;
        load();
        ASSERT_FALSE(HasFatalFailure());
        dynamic_ibl = on;
        shading_language = c.language;
        dress();
        const std::vector<unsigned char> got = render_frame();
        ASSERT_EQ(got.size(), size_t(W) * H * 4);
        if (c.language == int(HWSHADER::NATIVE))
            glsl = got;
        int at = 0;
        const int most = largest_difference(glsl, got, &at);
        if (most > 2) {
            keep_image(::testing::TempDir() + c.name + "_expected_glsl.ppm", glsl);
            keep_image(::testing::TempDir() + c.name + "_got.ppm", got);
        }
        EXPECT_LE(most, 2) << "pixel " << at % W << "," << at / W << ", images kept in " << ::testing::TempDir();
        int open = 0, open_wrong = 0, dark = 0, dark_wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double p[3], pixel;
                if (!wall_point(x, y, p, &pixel))
                    continue;
                const bool in_shadow = hidden(p);
                bool edge = false;
                for (int k = 0; k < 8 && !edge; ++k) {
                    const double a = k * 3.14159265358979 / 4;
                    const double q[3] = {p[0] + 0.5 * std::cos(a), p[1] + 0.5 * std::sin(a), 0.0};
                    edge = hidden(q) != in_shadow;
                }
                if (edge)
                    continue;
                const int v = got[4 * (size_t(y) * W + x)];
                if (in_shadow && on) {
                    ++dark;
                    dark_wrong += v > 90;
                } else {
                    ++open;
                    open_wrong += v < 230;
                }
            }
        if (open_wrong != 0 || dark_wrong != 0)
            keep_image(::testing::TempDir() + c.name + "_got.ppm", got);
        EXPECT_GT(open, 3000);
        EXPECT_EQ(open_wrong, 0) << "the wall open to the sky is lit; image kept in " << ::testing::TempDir();
        if (on) {
            EXPECT_GT(dark, 100);
            EXPECT_EQ(dark_wrong, 0) << "the wall the box hides from the sky is dark";
        }
    }
}

// A technique of the driver that writes down what the frame asks of it and answers as told.
class Scripted_technique : public HWLIB::Hw_technique {
public:
    struct Answers {
        bool can = true, start = true, prepare = true;
    };
    Scripted_technique(int id, std::mutex* lock, std::vector<std::string>* calls)
        : m_id(id), m_lock(lock), m_calls(calls)
    {
    }
    bool can_be_used(const HWLIB::Hw_technique_frame& frame) override { return note("can", m_answers.can, frame); }
    bool start(const HWLIB::Hw_technique_frame& frame) override { return note("start", m_answers.start, frame); }
    bool prepare_pass(const HWLIB::Hw_technique_frame& frame) override
    {
        return note("prepare", m_answers.prepare, frame);
    }
    void finish_pass(const HWLIB::Hw_technique_frame& frame) override { note("finish_pass", true, frame); }
    void finish(const HWLIB::Hw_technique_frame& frame) override { note("finish", true, frame); }
    Answers m_answers;

private:
    bool note(const char* what, bool answer, const HWLIB::Hw_technique_frame& frame)
    {
        std::lock_guard<std::mutex> hold(*m_lock);
        // Every call sees the frame's scene and camera.
        m_calls->push_back(std::to_string(m_id) + (frame.context && frame.view ? ":" : "?") + what);
        return answer;
    }
    int m_id;
    std::mutex* m_lock;
    std::vector<std::string>* m_calls;
};

class Scripted_driver : public OPENGL::Ogl_renderer {
public:
    explicit Scripted_driver(std::map<int, std::unique_ptr<Scripted_technique>>* techniques)
        : m_techniques(techniques)
    {
    }
    HWLIB::Hw_technique* frame_technique(int id) override
    {
        auto it = m_techniques->find(id);
        return it == m_techniques->end() ? nullptr : it->second.get();
    }

private:
    std::map<int, std::unique_ptr<Scripted_technique>>* m_techniques;
};

// Which techniques the frame runs, in which order and how far, from the options and from what
// each technique answers: one that cannot be used or does not start is left, one that needs
// no pass is finished without one; the shadows are listed only when they can be used. The
// shadow cases come last: the scene keeps the attribute that asks for them.
TEST_F(Gpu_frame, the_frame_runs_the_techniques_its_options_name_as_far_as_each_allows)
{
    std::mutex lock;
    std::vector<std::string> calls;
    std::map<int, std::unique_ptr<Scripted_technique>> techniques;
    for (int id : {0, 1, 3, 4})
        techniques[id].reset(new Scripted_technique(id, &lock, &calls));
    load();
    ASSERT_FALSE(HasFatalFailure());
    SYSTEM::Access_module<OPENGL::Opengl_module> opengl;
    auto* module = dynamic_cast<OPENGL::Opengl_module_impl*>(opengl.get());
    ASSERT_NE(module, nullptr);
    const HWLIB::Renderer_maker made = HWLIB::get_renderer_maker();
    HWLIB::set_renderer_maker([&](const char* device) -> HWLIB::Hw_renderer* {
        std::unique_ptr<Scripted_driver> driver(new Scripted_driver(&techniques));
        if (!module->set_up(*driver, device ? device : ""))
            return nullptr;
        auto* renderer = new HWLIB::Hw_renderer;
        renderer->set_driver(driver.release());
        return renderer;
    });
    struct Case {
        const char* name;
        int ao, fg;
        bool cuda;
        int id;
        Scripted_technique::Answers answers;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"screen space", 1, -1, false, 1, {}, {"1:can", "1:start", "1:prepare", "1:finish_pass", "1:finish"}},
        {"no pass needed", 1, -1, false, 1, {true, true, false}, {"1:can", "1:start", "1:prepare", "1:finish"}},
        {"not started", 1, -1, false, 1, {true, false, true}, {"1:can", "1:start"}},
        {"cannot be used", 1, -1, false, 1, {false, true, true}, {"1:can"}},
        {"ray-traced occlusion, then the gathering",
         2,
         1,
         false,
         0,
         {},
         {"0:can", "0:start", "0:prepare", "0:finish_pass", "0:finish", "3:can", "3:start", "3:prepare",
          "3:finish_pass", "3:finish"}},
        {"gathering of another technique", -1, 0, false, 3, {}, {}},
        {"shadows", -1, -1, true, 4, {}, {"4:can", "4:can", "4:start", "4:prepare", "4:finish_pass", "4:finish"}},
        {"shadows that cannot be used", -1, -1, true, 4, {false, true, true}, {"4:can"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (auto& t : techniques)
            t.second->m_answers = Scripted_technique::Answers();
        techniques[c.id]->m_answers = c.answers;
        ao_technique = c.ao;
        fg_technique = c.fg;
        cuda_shadows = c.cuda;
        dress();
        {
            std::lock_guard<std::mutex> hold(lock);
            calls.clear();
        }
        EXPECT_FALSE(render_frame().empty());
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_EQ(c.expected, calls);
    }
    unload();
    if (HWLIB::get_renderer_maker())
        HWLIB::set_renderer_maker(made);
}

// The CgFX and GLSL paths draw one soft shadow: the filter's taps, moved per pixel by the
// jitter texture, spread as far on either path, over as many texels of a map of any size. The
// soft shadow has a penumbra the hard one lacks, so the filter is on; the shadow darkens the
// wall, so the lookups are.
TEST_F(Gpu_frame, cgfx_soft_shadows_are_the_glsl_soft_shadows)
{
    struct Case {
        const char* name;
        LIGHT::Light_type type;
        float samples;
        float softness;
        std::uint32_t resolution;
    };
    const Case cases[] = {
        {"soft_spot", LIGHT::SPOT, 16.0f, 2.0f, 1024},
        {"soft_spot_map_512", LIGHT::SPOT, 16.0f, 2.0f, 512},
        {"soft_spot_map_2048", LIGHT::SPOT, 16.0f, 2.0f, 2048},
        {"soft_infinite", LIGHT::INFINITE, 9.0f, 0.5f, 1024},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load();
        ASSERT_FALSE(HasFatalFailure());
        light_type = c.type;
        light_casts = true;
        shmap_samples = c.samples;
        shmap_softness = c.softness;
        shmap_resolution = c.resolution;
        std::vector<unsigned char> image[2];
        // Set each time: a dressed scene keeps the language of the dressing before. The GLSL
        // default light gives twice the light's colour, the CgFX one the colour itself.
        const int languages[2] = {int(HWSHADER::NATIVE), int(HWSHADER::CGFX)};
        const float colour = light_colour;
        for (int k = 0; k < 2; ++k) {
            shading_language = languages[k];
            light_colour = k == 0 ? colour : 2.0f * colour;
            dress();
            image[k] = render_frame();
        }
        const std::vector<unsigned char>& glsl = image[0];
        const std::vector<unsigned char>& cgfx = image[1];
        ASSERT_EQ(glsl.size(), cgfx.size());
        // Within 2/255, but for the odd pixel where one tap's depth lies on the compare's edge
        // and the two compilers' rounding tip it: that pixel is off by one tap's share.
        const int tap = int(std::lround(255.0 / std::max(1.0f, std::floor(std::sqrt(c.samples)) *
                                                                     std::floor(std::sqrt(c.samples)))));
        int most = 0, at = 0, tipped = 0;
        for (size_t i = 0; i < glsl.size(); ++i) {
            const int d = i % 4 != 3 ? std::abs(int(glsl[i]) - int(cgfx[i])) : 0;
            const int off = d > 2 && d <= tap + 2 ? 0 : d;
            tipped += d > 2 && off == 0;
            if (off > most) {
                most = off;
                at = int(i / 4);
            }
        }
        light_casts = false;
        dress();
        const std::vector<unsigned char> unshadowed = render_frame();
        int darkened = 0;
        for (size_t i = 0; i < cgfx.size(); i += 4)
            darkened += int(unshadowed[i]) - int(cgfx[i]) > 40;
        shmap_samples = 1.0f;
        shmap_softness = 0.0f;
        int penumbra = 0;
        if (c.softness > 0.0f) {
            light_casts = true;
            dress();
            const std::vector<unsigned char> hard = render_frame();
            for (size_t i = 0; i < cgfx.size(); i += 4)
                penumbra += std::abs(int(hard[i]) - int(cgfx[i])) > 8;
        }
        light_colour = colour;
        if (most > 2 || tipped > 30 || darkened < 500) {
            keep_image(::testing::TempDir() + c.name + "_expected_glsl.ppm", glsl);
            keep_image(::testing::TempDir() + c.name + "_got_cgfx.ppm", cgfx);
            std::vector<unsigned char> difference(glsl.size(), 255);
            for (size_t i = 0; i < glsl.size(); ++i)
                if (i % 4 != 3)
                    difference[i] = (unsigned char)std::min(255, 16 * std::abs(int(glsl[i]) - int(cgfx[i])));
            keep_image(::testing::TempDir() + c.name + "_difference.ppm", difference);
        }
        EXPECT_LE(most, 2) << "pixel " << at % W << "," << at / W << " glsl " << int(glsl[size_t(at) * 4]) << " cgfx "
                           << int(cgfx[size_t(at) * 4]) << ", images kept in " << ::testing::TempDir() << "\n"
                           << world->log.all_text();
        EXPECT_LE(tipped, 30) << "channels off by one tap, images kept in " << ::testing::TempDir();
        EXPECT_GT(darkened, 500) << "the shadow darkens the wall\n" << world->log.all_text();
        if (c.softness > 0.0f) {
            EXPECT_GT(penumbra, 100) << "the soft shadow's edge differs from the hard one's";
        }
    }
    shading_language = -1;
    shmap_resolution = 1024;
}

// A Korvid light shader compiled with a Korvid Lambert casts the shadow of its light's map
// through either path: the wall goes black where the box hides the light, and keeps what the
// same light gives it without shadows elsewhere.
TEST_F(Gpu_frame, a_compiled_korvid_light_casts_its_shadow_map_shadow)
{
    struct Case {
        const char* name;
        int language;
        LIGHT::Light_type type;
    };
    const Case cases[] = {
        {"korvid_light_glsl_spot", int(HWSHADER::NATIVE), LIGHT::SPOT},
        {"korvid_light_cgfx_spot", int(HWSHADER::CGFX), LIGHT::SPOT},
        {"korvid_light_glsl_infinite", int(HWSHADER::NATIVE), LIGHT::INFINITE},
        {"korvid_light_cgfx_infinite", int(HWSHADER::CGFX), LIGHT::INFINITE},
        {"korvid_light_glsl_point", int(HWSHADER::NATIVE), LIGHT::POINT},
        {"korvid_light_cgfx_point", int(HWSHADER::CGFX), LIGHT::POINT},
    };
    korvid_surface = true;
    korvid_surface_shader = {"Korvid_lambert", KORVID_LAMBERT};
    korvid_light = true;
    light_colour = 0.8f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load();
        ASSERT_FALSE(HasFatalFailure());
        shading_language = c.language;
        light_type = c.type;
        light_casts = false;
        dress();
        const std::vector<unsigned char> unshadowed = render_frame();
        light_casts = true;
        dress();
        expect_closed_form(render_frame(), unshadowed, 0.0, 1.5, c.name);
    }
    korvid_surface = false;
    korvid_surface_shader = {"Flat_green", FLAT_GREEN};
    korvid_light = false;
    shading_language = -1;
}

// A set that draws nothing and counts what it is asked to draw.
class Counting_maps : public HWLIB::Hw_shadowmap {
public:
    Counting_maps() : HWLIB::Hw_shadowmap(nullptr) {}
    void render_shadowmap(const HWLIB::Scene_context&, HWLIB::Bvh_oc*, const TRAVERSE::Access_leaf_light&,
                          HWLIB::Hw_light_shadowmap& record) override
    {
        ++flat;
        record.m_texture = texture();
    }
    void render_point_light(const HWLIB::Scene_context&, HWLIB::Bvh_oc*, const TRAVERSE::Access_leaf_light&,
                            HWLIB::Hw_light_shadowmap& record) override
    {
        ++cubes;
        record.m_texture = texture();
    }
    void set_shadowmap_texture_resolution(unsigned requested, HWLIB::Hw_light_shadowmap& record) const override
    {
        if (record.m_texture && requested != record.m_resolution)
            record.m_texture = nullptr;
        record.m_resolution = requested;
    }
    // Never read: it only marks a drawn map.
    HWLIB::Hw_texture* texture() { return reinterpret_cast<HWLIB::Hw_texture*>(&marker); }
    int flat = 0, cubes = 0;
    int marker = 0;
};

TEST_F(Gpu_frame, maps_are_drawn_again_only_when_what_they_show_may_have_changed)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    dress();
    Counting_maps maps;
    auto update = [&] {
        const TRAVERSE::Access_scene traversed(scene, tx);
        const HWLIB::Scene_context context(traversed, tx);
        maps.flat = maps.cubes = 0;
        EXPECT_TRUE(maps.update(context, nullptr));
        return maps.flat;
    };
    auto edit_light = [&](const std::function<void(TRAVERSE::Leaf_light&)>& change) {
        std::vector<TRAVERSE::Leaf_light> lights;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            for (std::uint32_t i = 0; i < traversed.nr_of_lights(); ++i)
                lights.push_back(*traversed.get_light(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i)));
        }
        for (TRAVERSE::Leaf_light& l : lights)
            change(l);
        DB::Edit<TRAVERSE::Scene> edit(scene, tx);
        PAGER::assign(&edit->m_lights, lights, tx);
    };
    EXPECT_EQ(1, update()) << "a new set draws every map";
    ASSERT_EQ(1u, maps.get_shadowmaps().size());
    EXPECT_EQ(1024u, maps.get_shadowmaps()[0].m_resolution);

    struct Case {
        const char* what;
        std::function<void()> change;
        int drawn;
    };
    const Case cases[] = {
        {"nothing", [] {}, 0},
        {"the softness", [&] { edit_light([](TRAVERSE::Leaf_light& l) { l.m_shmap_softness = 0.4f; }); }, 0},
        {"the bias", [&] { edit_light([](TRAVERSE::Leaf_light& l) { l.m_shmap_bias = 0.01f; }); }, 1},
        {"an undefined bias", [&] { edit_light([](TRAVERSE::Leaf_light& l) { l.m_shmap_bias = std::nanf(""); }); },
         1},
        {"the bias back from undefined", [&] { edit_light([](TRAVERSE::Leaf_light& l) { l.m_shmap_bias = 0.01f; }); },
         1},
        {"the resolution", [&] { edit_light([](TRAVERSE::Leaf_light& l) { l.m_shmap_resolution_x = 512; }); }, 1},
        {"which objects are visible",
         [&] {
             DB::Edit<TRAVERSE::Scene> edit(scene, tx);
             ++edit->m_object_visible.m_counter;
         },
         0},
        {"which objects cast shadows",
         [&] {
             DB::Edit<TRAVERSE::Scene> edit(scene, tx);
             ++edit->m_object_shadow.m_counter;
         },
         1},
        {"an object's place",
         [&] {
             DB::Edit<TRAVERSE::Scene> edit(scene, tx);
             ++edit->m_object_transform.m_counter;
         },
         1},
        // A light that casts no shadow keeps its map, and no scene change draws it.
        {"the light's shadow", [&] { edit_light([](TRAVERSE::Leaf_light& l) { l.set_flag(8, false); }); }, 0},
        {"a topology the light does not cast in",
         [&] {
             DB::Edit<TRAVERSE::Scene> edit(scene, tx);
             ++edit->m_topology.m_counter;
         },
         0},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(c.drawn, update()) << "after changing " << c.what;
    }
    const HWLIB::Hw_light_shadowmap& record = maps.get_shadowmaps()[0];
    EXPECT_FLOAT_EQ(0.2f, record.m_softness) << "half the light's softness";
    EXPECT_EQ(512u, record.m_resolution);
    EXPECT_NE(nullptr, record.m_texture) << "a light that stopped casting keeps its map";

    // Shadows without a map mode of their own get a map of the defaults.
    edit_light([](TRAVERSE::Leaf_light& l) {
        l.set_flag(8, true);
        l.m_shmap_mode = 0;
    });
    EXPECT_EQ(1, update()) << "the default resolution drops the old map";
    EXPECT_EQ(1024u, maps.get_shadowmaps()[0].m_resolution);
    EXPECT_FLOAT_EQ(1.0f, maps.get_shadowmaps()[0].m_samples);
    EXPECT_FLOAT_EQ(0.0f, maps.get_shadowmaps()[0].m_bias);

    // A scene without lights has no records.
    {
        DB::Edit<TRAVERSE::Scene> edit(scene, tx);
        PAGER::assign(&edit->m_lights, std::vector<TRAVERSE::Leaf_light>(), tx);
    }
    EXPECT_EQ(0, update());
    EXPECT_TRUE(maps.get_shadowmaps().empty());
}

// The transparent quads are peeled layer by layer and composited back to front per pixel:
// where B cuts through A either lies behind the other, and the picture is the closed form on
// both sides of the cut. Blending whole objects in their sorted order, what the frame does
// with a single transparency ray, gets the side where the order flips wrong.
TEST_F(Gpu_frame, glass_that_crosses_glass_is_composited_per_pixel)
{
    load(true);
    ASSERT_FALSE(HasFatalFailure());
    // Shining straight down -z: the wall and quad A face it.
    light_type = LIGHT::INFINITE;
    light[0] = light[1] = 0.0;
    light[2] = 1.0;
    light_colour = 1.0f; // the wall lit white: the CgFX default light gives the light's colour
    light_casts = false;
    dress();
    int compared = 0, overlap = 0;
    EXPECT_EQ(0, glass_errors(render_frame(), "gpu_frame_glass", &compared, &overlap))
        << "images kept in " << ::testing::TempDir();
    EXPECT_GT(compared, 20000);
    EXPECT_GT(overlap, 500) << "A lies behind B somewhere";

    ray_depth = 1;
    dress();
    EXPECT_GT(glass_errors(render_frame(), "gpu_frame_glass_blended", &compared, &overlap), 500);

    // A GPU technique's result holds the opaque picture's surfaces, not the peeled layers':
    // with one the glass is blended, and the log says why.
    ray_depth = 4;
    ao_technique = 1;
    dress();
    EXPECT_GT(glass_errors(render_frame(), "gpu_frame_glass_with_technique", &compared, &overlap), 500);
    EXPECT_NE(std::string::npos,
              world->log.all_text().find("Disabling OIT: incompatible with one of the GPU techniques."));
}


// The line drawing of the box held above the wall. Seen from above, the box's top hides its
// sides, so the depth layers are known in closed form: the open wall is one layer; under the
// top lie the inside of the bottom and then the wall; under the rim of the top, between the
// outlines of top and bottom, the inside of a side and then the wall. Every layer a pixel has
// darkens it by the cue once, a face seen whole leaves its pixels white otherwise, and the
// outline of the top, where depth jumps, is drawn dark. A box marked "ext_focus" hides what
// lies behind it and is drawn in the colour its material gives it.
TEST_F(Gpu_frame, the_sketch_of_the_box_darkens_each_layer_once_and_draws_its_outline)
{
    const double LIFT = 0.5;
    enum { WALL_ONLY, UNDER_TOP, RIM, EDGE };
    // Where the ray through a raster point lands: the top is met at z = 1.5, the bottom at 0.5.
    auto where = [this, LIFT](double px, double py) {
        double d[3];
        ray(px, py, d);
        const double top = CAMERA_Z - BOX_MAX[2] - LIFT, bottom = CAMERA_Z - BOX_MIN[2] - LIFT;
        if (std::fabs(top * d[0]) >= 0.5 || std::fabs(top * d[1]) >= 0.5)
            return int(WALL_ONLY);
        return std::fabs(bottom * d[0]) < 0.5 && std::fabs(bottom * d[1]) < 0.5 ? int(UNDER_TOP) : int(RIM);
    };
    // A pixel whose neighbourhood of 2.5 pixels lies in one class, else EDGE.
    auto kind = [&](int x, int y) {
        const int k = where(x + 0.5, y + 0.5);
        for (int n = 0; n < 16; ++n) {
            const double a = n * 3.14159265358979 / 8;
            if (where(x + 0.5 + 2.5 * std::cos(a), y + 0.5 + 2.5 * std::sin(a)) != k)
                return int(EDGE);
        }
        return k;
    };
    const double cue = 0.97;
    for (bool focus : {false, true}) {
        SCOPED_TRACE(focus ? "in focus" : "plain");
        load(false, focus, LIFT);
        ASSERT_FALSE(HasFatalFailure());
        // Shining straight down: the red box's top is lit fully (the CgFX default light gives
        // the light's colour).
        light_type = LIGHT::INFINITE;
        light[0] = light[1] = 0.0;
        light[2] = 1.0;
        light_colour = 1.0f;
        light_casts = false;
        red_box = focus;
        ray_depth = 6;
        dress();
        const std::vector<unsigned char> got = render_sketch();
        ASSERT_EQ(got.size(), size_t(W) * H * 4);
        int counted[3] = {0, 0, 0}, wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const int k = kind(x, y);
                if (k == EDGE)
                    continue;
                const unsigned char* p = &got[4 * (size_t(y) * W + x)];
                ++counted[k];
                bool bad = false;
                if (focus && k != WALL_ONLY) {
                    // One layer, tinted by the red top; its green and blue stay a tenth of red.
                    if (k == UNDER_TOP)
                        bad = std::abs(int(p[0]) - int(std::lround(255 * cue))) > 3 || p[1] > 0.2 * p[0] ||
                              p[2] > 0.2 * p[0];
                } else if (k == RIM) {
                    // Three layers, and the lines where the sides meet the bottom run close by.
                    bad = p[0] > std::lround(255 * cue * cue * cue) + 2;
                } else {
                    const double grey = 255.0 * (k == WALL_ONLY ? cue : cue * cue * cue);
                    for (int c = 0; c < 3; ++c)
                        bad = bad || std::abs(int(p[c]) - int(std::lround(grey))) > 2;
                }
                wrong += bad;
            }
        if (wrong != 0)
            keep_image(::testing::TempDir() + (focus ? "gpu_sketch_focus.ppm" : "gpu_sketch.ppm"), got);
        EXPECT_EQ(0, wrong) << "image kept in " << ::testing::TempDir();
        EXPECT_GT(counted[WALL_ONLY], 10000);
        EXPECT_GT(counted[UNDER_TOP], 100);
        // The outline of the top: along each side, away from the corners, some pixel within
        // a pixel and a half of the line is dark.
        double d0[3], d1[3];
        ray(0, 0, d0);
        ray(1, 1, d1);
        const double half = 0.5 / (CAMERA_Z - BOX_MAX[2] - LIFT);
        int undrawn = 0;
        for (int side = 0; side < 4; ++side)
            for (double t = -0.8; t <= 0.8; t += 0.1) {
                const double u = side < 2 ? (side ? half : -half) : t * half;
                const double v = side < 2 ? t * half : (side == 2 ? half : -half);
                const double px = (u - d0[0]) / (d1[0] - d0[0]), py = (v - d0[1]) / (d1[1] - d0[1]);
                int darkest = 255;
                for (int y = int(std::floor(py - 1.5)); y <= int(std::ceil(py + 1.5)); ++y)
                    for (int x = int(std::floor(px - 1.5)); x <= int(std::ceil(px + 1.5)); ++x)
                        if (x >= 0 && y >= 0 && x < W && y < H)
                            darkest = std::min(darkest, int(got[4 * (size_t(y) * W + x)]));
                undrawn += darkest > 128;
            }
        EXPECT_EQ(0, undrawn) << "the top's outline is drawn";
    }
}


// An X server of two screens, started for one test and stopped with it.
class Two_screen_server {
public:
    Two_screen_server()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        const char* argv[] = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24", "-screen", "1",
                              "320x240x24", "-nolisten", "tcp", nullptr};
        // The server's notes on the display numbers it tries before a free one are no news.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The server writes its display number when it takes connections, and closes the
        // pipe when it dies first.
        std::string number;
        char c = 0;
        while (m_pid > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        if (!number.empty())
            m_display = ":" + number;
    }
    ~Two_screen_server()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    Two_screen_server(const Two_screen_server&) = delete;
    Two_screen_server& operator=(const Two_screen_server&) = delete;
    // Empty when it did not start.
    const std::string& display() const { return m_display; }
    // A screen of display 0, ":0.k", as the same screen of this server.
    std::string screen(const std::string& name) const
    {
        return name.compare(0, 3, ":0.") == 0 ? m_display + name.substr(2) : name;
    }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

// A frame cut into 2x2 tiles, rendered by the tile job on the GPU workers.
std::vector<unsigned char> tiled_frame(DB::Transaction* tx, DB::Typed_tag<RENDER::Render_scene_data> data, int split)
{
    RENDER::Image_render_target target(W, H, ATTR::TYPE_RGBA);
    IMAGE::Access_canvas access(target.get_canvas(0));
    const int splits[2] = {split, split};
    HWRC::Canvas_tiling tiling;
    EXPECT_TRUE(HWRC::compute_canvas_tiling(W, H, W, H, splits, 4096, &tiling));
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
    tx->execute_fragmented(&job, job.get_num_tiles());
    std::vector<unsigned char> rgba(size_t(W) * H * 4);
    access.read_rect(rgba.data(), false, ATTR::TYPE_RGBA, 0, 0, W, H, 0, 0);
    return rgba;
}

// The occlusion of a tile sees past its edges (the technique draws a band around it) and its
// jitter follows the frame, so a frame of four tiles is the frame of one; a sample that lands
// on a texel's border in one tile's arithmetic may pick its neighbour in another's, which moves
// a pixel by a few steps at most.
TEST_F(Gpu_frame, screen_space_occlusion_of_four_tiles_is_that_of_one)
{
    shading_language = HWSHADER::NATIVE;
    ambient = 1.0f;
    light_colour = 0.0f;
    ao_technique = 1;
    load();
    ASSERT_FALSE(HasFatalFailure());
    dress();
    const std::vector<unsigned char> one = tiled_frame(tx, data, 1);
    const std::vector<unsigned char> four = tiled_frame(tx, data, 2);
    ASSERT_EQ(one.size(), four.size());
    int off = 0, darkened = 0, worst = 0;
    for (size_t i = 0; i < one.size(); i += 4) {
        darkened += one[i] < 200;
        const int d = std::abs(int(one[i]) - int(four[i]));
        worst = std::max(worst, d);
        off += d > 8;
    }
    if (off != 0) {
        keep_image(::testing::TempDir() + "gpu_ssao_one_tile.ppm", one);
        keep_image(::testing::TempDir() + "gpu_ssao_four_tiles.ppm", four);
    }
    EXPECT_GT(darkened, 100) << "the occlusion shows";
    EXPECT_EQ(off, 0) << "worst " << worst << "; images kept in " << ::testing::TempDir();
}

// Two screens are two GPUs, each with a worker and a renderer of its own: the tiles they share
// make the frame that one screen makes of the same tiles, byte for byte, shadow map included.
TEST_F(Gpu_frame, two_screens_share_the_tiles_and_give_the_bytes_of_one)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    dress();
    const std::vector<unsigned char> one = tiled_frame(tx, data, 2);
    unload();

    Two_screen_server server;
    ASSERT_FALSE(server.display().empty()) << "Xvfb did not start";
    // The GPU module probes the screens of the display it is told, here the server's.
    GPU::Gpu_module_impl::set_probed_display(server.display() + ".0");
    load();
    std::mutex lock;
    std::set<std::string> devices;
    const HWLIB::Renderer_maker opengl = HWLIB::get_renderer_maker();
    ASSERT_TRUE(bool(opengl));
    HWLIB::set_renderer_maker([&](const char* device) {
        const std::string screen = server.screen(device ? device : "");
        {
            std::lock_guard<std::mutex> hold(lock);
            devices.insert(screen);
        }
        return opengl(screen.c_str());
    });
    std::vector<unsigned char> two;
    if (!HasFatalFailure()) {
        auto* module = dynamic_cast<HWRC::Hwrc_module_impl*>(HWRC::Hwrc_module::access_module());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(2u, module->get_worker_count()) << world->log.all_text();
        dress();
        two = tiled_frame(tx, data, 2);
    }
    unload();
    // The OpenGL module takes its maker away when it stops; one still running gets its own back.
    if (HWLIB::get_renderer_maker())
        HWLIB::set_renderer_maker(opengl);
    GPU::Gpu_module_impl::set_probed_display("");
    EXPECT_EQ(2u, devices.size()) << "each screen drew some tiles";
    ASSERT_EQ(one.size(), two.size());
    EXPECT_TRUE(one == two) << "the two screens' frame differs from the one screen's";
}


// With the diagnostics flag for lights, each light shows its glyph where it stands: a yellow
// point of ten pixels at the light's place, drawn over the wall, whatever the light's type;
// without the flag the wall is seen there.
TEST_F(Gpu_frame, the_light_diagnostics_show_a_glyph_where_the_light_stands)
{
    const LIGHT::Light_type types[] = {LIGHT::POINT, LIGHT::SPOT, LIGHT::INFINITE};
    for (LIGHT::Light_type type : types) {
        SCOPED_TRACE(int(type));
        load();
        ASSERT_FALSE(HasFatalFailure());
        light_type = type;
        // Within the depth range the camera fits to the scene's box, in front of the wall.
        light[0] = 2.0;
        light[1] = -1.5;
        light[2] = 1.5;
        light_casts = false;
        for (std::uint32_t flags : {0u, 0x200u}) {
            diagnostics = flags;
            dress();
            double d0[3], d1[3];
            ray(0, 0, d0);
            ray(1, 1, d1);
            const double px = (light[0] / (CAMERA_Z - light[2]) - d0[0]) / (d1[0] - d0[0]);
            const double py = (light[1] / (CAMERA_Z - light[2]) - d0[1]) / (d1[1] - d0[1]);
            const std::vector<unsigned char> got = render_frame();
            ASSERT_EQ(got.size(), size_t(W) * H * 4);
            int yellow = 0;
            // The point's middle, two pixels each way.
            for (int y = int(py) - 2; y <= int(py) + 2; ++y)
                for (int x = int(px) - 2; x <= int(px) + 2; ++x) {
                    const unsigned char* p = &got[4 * (size_t(y) * W + x)];
                    yellow += p[0] == 255 && p[1] == 255 && p[2] == 0;
                }
            EXPECT_EQ(flags ? 25 : 0, yellow) << "at " << px << " " << py;
        }
    }
}


// A section plane cuts the frame: the plane x = 1, keeping x <= 1, takes the wall's right part
// away and leaves the rest as the frame without a section, whether the default surface or a
// compiled user shader draws it. A plane through the box alone at half its height opens it;
// capped, the cut shows one flat face over the box's cross-section, and nothing changes beyond
// the box's outline.
TEST_F(Gpu_frame, a_section_plane_cuts_the_scene_and_caps_what_it_opens)
{
    light_type = LIGHT::INFINITE;
    light[0] = 0.6;
    light[1] = 0.0;
    light[2] = 0.8;
    light_colour = 0.5f;
    light_casts = false;
    double d0[3], d1[3];
    auto at = [](const std::vector<unsigned char>& image, int x, int y) { return &image[4 * (size_t(y) * W + x)]; };
    for (bool korvid : {false, true}) {
        SCOPED_TRACE(korvid ? "Korvid shader" : "default surface");
        korvid_surface = korvid;
        load();
        ASSERT_FALSE(HasFatalFailure());
        section_normal[0] = 0.0f;
        section_origin[0] = 0.0f;
        dress();
        const std::vector<unsigned char> whole = render_frame();
        section_normal[0] = -1.0f;
        section_origin[0] = 1.0f;
        dress();
        const std::vector<unsigned char> cut = render_frame();
        ASSERT_EQ(whole.size(), cut.size());
        ray(0, 0, d0);
        ray(1, 1, d1);
        const double pixel = d1[0] - d0[0];
        int kept = 0, gone = 0, wrong = 0, on_wall = 0, green = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double d[3];
                ray(x + 0.5, y + 0.5, d);
                // The wall point the pixel sees, two pixels from the cut left alone.
                const double wall_x = CAMERA_Z * d[0];
                if (std::fabs(wall_x - 1.0) < 2 * pixel * CAMERA_Z)
                    continue;
                const unsigned char *a = at(whole, x, y), *b = at(cut, x, y);
                if (wall_x < 1.0) {
                    ++kept;
                    wrong += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
                    if (std::fabs(wall_x) < WALL - 2 * pixel * CAMERA_Z &&
                        std::fabs(CAMERA_Z * d[1]) < WALL - 2 * pixel * CAMERA_Z) {
                        ++on_wall;
                        green += b[0] == 0 && b[1] == 255 && b[2] == 0;
                    }
                } else {
                    ++gone;
                    wrong += b[0] != 0 || b[1] != 0 || b[2] != 0;
                }
            }
        if (wrong != 0) {
            keep_image(::testing::TempDir() + "section_whole.ppm", whole);
            keep_image(::testing::TempDir() + "section_cut.ppm", cut);
        }
        EXPECT_EQ(0, wrong) << "images kept in " << ::testing::TempDir();
        EXPECT_GT(kept, 20000);
        EXPECT_GT(gone, 10000);
        // The user shader, not the default surface, drew what was kept.
        if (korvid) {
            EXPECT_EQ(on_wall, green) << world->log.all_text();
        }
    }
    korvid_surface = false;
    section_normal[0] = 0.0f;
    section_origin[0] = 0.0f;
    const double pixel = d1[0] - d0[0];

    // Through the box at z = 0.5, keeping z <= 0.5: the top half of the box is gone. The
    // stencil counts the faces of every opaque object across the cut, so the box stands alone:
    // an open wall behind it would cancel the count of the box's inside.
    with_wall = false;
    load();
    ASSERT_FALSE(HasFatalFailure());
    section_normal[2] = -1.0f;
    section_origin[2] = 0.5f;
    dress();
    const std::vector<unsigned char> open = render_frame();
    section_fill = true;
    dress();
    const std::vector<unsigned char> capped = render_frame();
    section_normal[2] = 0.0f;
    section_fill = false;
    dress();
    const std::vector<unsigned char> box_alone = render_frame();
    const double cut_half = 0.5 / (CAMERA_Z - 0.5), top_half = 0.5 / (CAMERA_Z - 1.0);
    int inside = 0, outside = 0, changed = 0, uneven = 0, moved = 0, opened = 0;
    const unsigned char* cap = nullptr;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            double d[3];
            ray(x + 0.5, y + 0.5, d);
            const double r = std::max(std::fabs(d[0]), std::fabs(d[1]));
            const unsigned char *a = at(open, x, y), *b = at(capped, x, y), *w = at(box_alone, x, y);
            if (r < cut_half - 2 * pixel) {
                ++inside;
                if (!cap)
                    cap = b;
                changed += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
                uneven += b[0] != cap[0] || b[1] != cap[1] || b[2] != cap[2];
            } else if (r > top_half + 2 * pixel) {
                ++outside;
                moved += a[0] != b[0] || a[1] != b[1] || a[2] != b[2];
                opened += a[0] != w[0] || a[1] != w[1] || a[2] != w[2];
            }
        }
    EXPECT_GT(inside, 500);
    EXPECT_GT(outside, 20000);
    EXPECT_EQ(inside, changed) << "the cap covers the opened box";
    EXPECT_EQ(0, uneven) << "the cap is one flat face";
    EXPECT_EQ(0, moved) << "the cap stays within the cut";
    EXPECT_EQ(0, opened) << "beyond the box the cut changes nothing";
}


// With a normal length in the diagnostics, each vertex shows its normal as a blue line: the
// box's side faces have normals along x and y at the corners of its top, which reach out over
// the wall, one unit long; without it the wall is seen there.
TEST_F(Gpu_frame, the_normal_diagnostics_draw_each_vertex_normal_as_a_blue_line)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    light_type = LIGHT::INFINITE;
    light[0] = light[1] = 0.0;
    light[2] = 1.0;
    light_colour = 0.5f;
    light_casts = false;
    for (float length : {0.0f, 1.0f}) {
        normal_length = length;
        dress();
        const std::vector<unsigned char> got = render_frame();
        ASSERT_EQ(got.size(), size_t(W) * H * 4);
        double d0[3], d1[3];
        ray(0, 0, d0);
        ray(1, 1, d1);
        // Points along the +x normal at the top corner (0.5, 0.5, 1), a quarter to three
        // quarters of the way out.
        int blue = 0, judged = 0;
        for (double t = 0.25; t <= 0.75; t += 0.05) {
            const double px = ((0.5 + t) / (CAMERA_Z - 1.0) - d0[0]) / (d1[0] - d0[0]);
            const double py = (0.5 / (CAMERA_Z - 1.0) - d0[1]) / (d1[1] - d0[1]);
            bool found = false;
            for (int y = int(py) - 1; y <= int(py) + 1; ++y) {
                const unsigned char* p = &got[4 * (size_t(y) * W + int(px))];
                found = found || (p[0] == 0 && p[1] == 0 && p[2] == 255);
            }
            blue += found;
            ++judged;
        }
        EXPECT_EQ(length > 0 ? judged : 0, blue);
    }
}


// The diagnostic render modes: filled, the wall is seen everywhere; as a wire frame only its
// edges show, among them the diagonal between its two triangles, and its inside stays black;
// as points, only its corners, which lie outside the view; as the wire frame of its box, the
// box's edges, which have no diagonal.
TEST_F(Gpu_frame, the_diagnostic_render_modes_draw_wire_frames_and_points)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    light_type = LIGHT::INFINITE;
    light[0] = light[1] = 0.0;
    light[2] = 1.0;
    light_colour = 0.5f;
    light_casts = false;
    struct Case {
        int mode;
        bool diagonal, inside, outline;
    };
    for (const Case c : {Case{0, true, true, true}, Case{3, true, false, true}, Case{2, false, false, false},
                         Case{1, false, false, true}}) {
        SCOPED_TRACE(c.mode);
        render_mode = c.mode;
        dress();
        const std::vector<unsigned char> got = render_frame();
        ASSERT_EQ(got.size(), size_t(W) * H * 4);
        double d0[3], d1[3];
        ray(0, 0, d0);
        ray(1, 1, d1);
        int diagonal = 0, inside = 0, judged = 0;
        // Wall points (t, t, 0) on the diagonal, and (t, -t, 0) off it, outside the box's image.
        for (double t = 1.0; t <= 3.0; t += 0.125) {
            for (int side : {1, -1}) {
                const double px = (t / CAMERA_Z - d0[0]) / (d1[0] - d0[0]);
                const double py = (side * t / CAMERA_Z - d0[1]) / (d1[1] - d0[1]);
                bool lit = false;
                for (int y = int(py) - 1; y <= int(py) + 1; ++y)
                    for (int x = int(px) - 1; x <= int(px) + 1; ++x)
                        lit = lit || got[4 * (size_t(y) * W + x)] != 0;
                (side > 0 ? diagonal : inside) += lit;
            }
            ++judged;
        }
        EXPECT_EQ(c.diagonal ? judged : 0, diagonal);
        EXPECT_EQ(c.inside ? judged : 0, inside);
        // The edge of the box's top at x = 0.5, along y: drawn by every mode but points.
        int outline = 0, along = 0;
        for (double v = -0.3; v <= 0.3; v += 0.05) {
            const double px = (0.5 / (CAMERA_Z - 1.0) - d0[0]) / (d1[0] - d0[0]);
            const double py = (v / (CAMERA_Z - 1.0) - d0[1]) / (d1[1] - d0[1]);
            bool lit = false;
            for (int x = int(px) - 1; x <= int(px) + 1; ++x)
                lit = lit || got[4 * (size_t(int(py)) * W + x)] != 0;
            outline += lit;
            ++along;
        }
        EXPECT_EQ(c.outline ? along : 0, outline);
    }
}

// The diagnostic shading modes draw without materials or lights: in white; as hidden lines,
// the faces in the background grey with their edges (the wall's diagonal among them) white on
// top; or each object in the next colour of the cycle, so the wall and the box differ.
TEST_F(Gpu_frame, the_diagnostic_shading_modes_colour_objects_without_their_materials)
{
    load();
    ASSERT_FALSE(HasFatalFailure());
    light_type = LIGHT::INFINITE;
    light[0] = light[1] = 0.0;
    light[2] = 1.0;
    light_colour = 0.5f;
    light_casts = false;
    // The raster is laid out once the camera has the frame's resolution.
    shading_mode = 1;
    dress();
    double d0[3], d1[3];
    ray(0, 0, d0);
    ray(1, 1, d1);
    auto pixel_of = [&](double x, double y, double depth) {
        const int px = int((x / depth - d0[0]) / (d1[0] - d0[0]));
        const int py = int((y / depth - d0[1]) / (d1[1] - d0[1]));
        return std::size_t(4 * (std::size_t(py) * W + std::size_t(px)));
    };
    // Inside the wall and the box's top, off their diagonals (x = y) and outside the box's image.
    const std::size_t wall = pixel_of(2.0, -2.0, CAMERA_Z), box = pixel_of(0.25, -0.25, CAMERA_Z - 1.0);
    const std::size_t diagonal[] = {pixel_of(1.5, 1.5, CAMERA_Z), pixel_of(2.5, 2.5, CAMERA_Z)};
    auto rgb = [](const std::vector<unsigned char>& image, std::size_t at) {
        return std::array<int, 3>{{image[at], image[at + 1], image[at + 2]}};
    };
    auto near_diagonal_is_white = [&](const std::vector<unsigned char>& image, std::size_t at) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const long k = long(at) + 4 * (long(dy) * W + dx);
                if (image[std::size_t(k)] == 255 && image[std::size_t(k) + 1] == 255)
                    return true;
            }
        return false;
    };
    const std::array<int, 3> white{{255, 255, 255}}, grey{{102, 102, 102}};
    for (int mode : {1, 2, 3}) {
        SCOPED_TRACE(mode);
        shading_mode = mode;
        dress();
        const std::vector<unsigned char> got = render_frame();
        ASSERT_EQ(got.size(), size_t(W) * H * 4);
        if (mode == 1) {
            EXPECT_EQ(white, rgb(got, wall));
            EXPECT_EQ(white, rgb(got, box));
        } else if (mode == 2) {
            EXPECT_EQ(grey, rgb(got, wall));
            EXPECT_EQ(grey, rgb(got, box));
            for (std::size_t at : diagonal)
                EXPECT_TRUE(near_diagonal_is_white(got, at));
        } else {
            const std::array<int, 3> a = rgb(got, wall), b = rgb(got, box);
            EXPECT_NE(a, b);
            for (const auto& c : {a, b})
                for (int v : c)
                    EXPECT_TRUE(v == 0 || v == 255) << v;
            EXPECT_NE((std::array<int, 3>{{0, 0, 0}}), a);
            EXPECT_NE((std::array<int, 3>{{0, 0, 0}}), b);
        }
        if (HasFailure())
            keep_image(::testing::TempDir() + "diagnostic_shading_" + std::to_string(mode) + "_got.ppm", got);
    }
}

} // namespace
