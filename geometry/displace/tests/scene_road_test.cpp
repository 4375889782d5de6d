// The road of displaced geometry: a running data module loads one object whose material has a
// displacement function, the traversal makes the function's leaf, and every static region's
// tessellation job, read by its tag, displaces its mesh by the function's shader, built in
// (made from the simplified description) or compiled (made by the software-shader module).
// The objects are a unit triangle-mesh sphere (whole, or cut into regions whose borders are
// tessellated with them), a NURBS unit sphere and a subdivision cube. A constant displacement d
// along the normals gives spheres of radius 1 + d, cut to the object's maximum displacement,
// and moves every vertex of the refined cube by d along the normal it has undisplaced; a
// displacement of 0 leaves every triangle as the undisplaced tessellation has it.
#include "geometry/ffsreg/ffsreg.h"
#include "geometry/ffstess/ffstess.h"
#include "geometry/sdstess/sdstess.h"
#include "geometry/sdstess/sdstess_object.h"
#include "geometry/sdstess/sdstess_surface.h"
#include "geometry/triqreg/triqreg.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/geolib/geolib_derivatives.h"
#include "geometry/geolib/testing/geolib_fixtures.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/access_object.h"
#include "scene/element/dbimage.h"
#include "scene/element/function.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/material.h"
#include "scene/element/scene_object_ffs.h"
#include "scene/element/scene_object_sds.h"
#include "scene/element/scene_object_tri.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/runtime/softshader_module.h"
#include "softshader/runtime/state_symbols.h"
#include "softshader/simplify/simplify_shader.h"

#include <qv/korvid_runtime.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;

// What the built-in and the compiled shaders of this file write into "result".
float g_builtin = 0.0f;
float g_compiled = 0.0f;

class Constant_shader : public SHADER::Shader {
public:
    explicit Constant_shader(const float* value) : m_value(value) {}
    ~Constant_shader() override {}
    void main(SHADER::State*, SHADER::Data_block* outputs) override
    {
        if (void* result = outputs->get_field(SHADER::RESULT_STRING))
            std::memcpy(result, m_value, sizeof *m_value);
    }
    void release() const override { delete this; }

private:
    const float* m_value;
};

SHADER::Shader* constant_displacement(const SSHAD::Simplify_shader* simplified)
{
    return simplified ? new Constant_shader(&g_builtin) : nullptr;
}
const TRAVERSE::Builtin_shader_factories FACTORIES = {nullptr, &constant_displacement, nullptr};

// The compiled form of every function. Its instances are the test's, so that whether the
// module that gives them back is still running when the last leaf goes does not matter.
// What the compiled shader's outputs are: a scalar "result", one with a
// "displacement_normal" beside it, a vector "result", or a scalar "result" read from the red
// channel of a texture of the scene.
enum Outputs { SCALAR, SCALAR_AND_NORMAL, VECTOR, TEXTURED };
Outputs g_outputs = SCALAR;
SOFTSHAD::Tag g_texture = 0;

// A 4 x 4 texture whose every texel is (red, 0.5, 0.5, 1), so that a lookup anywhere is red.
DB::Tag store_texture(DB::Transaction* tx, float red)
{
    auto* image = new DBIMAGE::Image(ATTR::TYPE_COLOR);
    DBIMAGE::Image_impl* body = image->get_img();
    body->create_level(ATTR::TYPE_COLOR, 4, 4, 1, 0, 64, 64, false);
    const IMAGE::Miplevel* level = body->get_miplevel(0);
    for (unsigned y = 0; y < level->get_resolution_y(); ++y)
        for (unsigned x = 0; x < level->get_resolution_x(); ++x) {
            auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, 0, 0, false));
            const float texel[4] = {red, 0.5f, 0.5f, 1.0f};
            tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(), texel);
            tile->set_loaded(true);
        }
    body->set_miplevels_in_file(1);
    return tx->store(image, "displace_texture");
}

// Moves along +z: as a vector result (0, 0, value), or as a scalar along a displacement
// normal (0, 0, 1).
class Kept_shader : public Constant_shader {
public:
    Kept_shader() : Constant_shader(&g_compiled) {}
    void main(SHADER::State* state, SHADER::Data_block* outputs) override
    {
        if (g_outputs == SCALAR)
            return Constant_shader::main(state, outputs);
        if (g_outputs == TEXTURED) {
            const float red = state->tex2D(g_texture, SOFTSHAD::Vector2(0.3f, 0.6f)).x;
            if (void* result = outputs->get_field(SHADER::RESULT_STRING))
                std::memcpy(result, &red, sizeof red);
            return;
        }
        const float up[3] = {0.0f, 0.0f, 1.0f}, moved[3] = {0.0f, 0.0f, g_compiled};
        if (void* result = outputs->get_field(SHADER::RESULT_STRING))
            std::memcpy(result, g_outputs == VECTOR ? moved : &g_compiled, g_outputs == VECTOR ? sizeof moved : 4);
        if (void* normal = outputs->get_field("displacement_normal"))
            std::memcpy(normal, up, sizeof up);
    }
    void release() const override {}
};

class Compiled_shader : public SOFTSHAD::Software_shader {
public:
    SHADER::Shader* new_shader_instance(SHADER::Data_block*) override
    {
        m_instances.emplace_back(new Kept_shader);
        return m_instances.back().get();
    }
    void release_brdf_shader_instance(SHADER::Brdf* brdf) override { delete brdf; }
    std::vector<std::unique_ptr<Kept_shader>> m_instances;
};
Compiled_shader g_software_shader;

class Compiling_builder : public SOFTSHAD::Software_shader_builder {
public:
    SOFTSHAD::Software_shader* create_shader(const SOFTSHAD::Sw_shader_settings&, DB::Transaction*,
                                             const DB::Tag&) override
    {
        return &g_software_shader;
    }
    SHADER::Shader_system* get_system() override { return nullptr; }
    SHADERDB::IShader_db* get_shaderdb() override { return nullptr; }
    bool is_korvid_trace() override { return false; }
    void set_temp_directory(const std::string&) override {}
    void set_builtin_brdf_switch(int) override {}
};

std::unique_ptr<SOFTSHAD::Software_shader_builder> make_compiling_builder()
{
    return std::unique_ptr<SOFTSHAD::Software_shader_builder>(new Compiling_builder);
}

const double PI = std::acos(-1.0);
const uint32_t AROUND = 32, RINGS = 16;

// A unit sphere with one vector per pole and radial unit normals; with two materials the
// southern triangles take material 1.
SCENE::Object_tri* mesh_sphere(float max_displace, bool two_materials, bool texture, bool quads = false)
{
    std::vector<uint32_t> materials;
    SCENE::Object_tri* mesh = quads ? new SCENE::Object_triquad : new SCENE::Object_tri;
    std::vector<float> normals;
    auto add = [&](double theta, double phi) {
        const float p[3] = {float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                            float(std::cos(theta))};
        const double r = std::sqrt(double(p[0]) * p[0] + double(p[1]) * p[1] + double(p[2]) * p[2]);
        normals.insert(normals.end(), {float(p[0] / r), float(p[1] / r), float(p[2] / r)});
        return mesh->add_vector(SCENE::make_vector3(p[0], p[1], p[2]));
    };
    const uint32_t north = add(0.0, 0.0);
    for (uint32_t r = 1; r < RINGS; ++r)
        for (uint32_t a = 0; a < AROUND; ++a)
            add(PI * r / RINGS, 2 * PI * a / AROUND);
    const uint32_t south = add(PI, 0.0);
    auto at = [&](uint32_t r, uint32_t a) { return 1 + (r - 1) * AROUND + a % AROUND; };
    for (uint32_t a = 0; a < AROUND; ++a) {
        mesh->add_tri(SCENE::Tri{{north, at(1, a), at(1, a + 1)}});
        mesh->add_tri(SCENE::Tri{{south, at(RINGS - 1, a + 1), at(RINGS - 1, a)}});
        materials.insert(materials.end(), {0, 1});
        for (uint32_t r = 1; r + 1 < RINGS; ++r) {
            if (quads) {
                static_cast<SCENE::Object_triquad*>(mesh)->edit_quad_corners().insert(
                    static_cast<SCENE::Object_triquad*>(mesh)->edit_quad_corners().end(),
                    {at(r, a), at(r + 1, a), at(r + 1, a + 1), at(r, a + 1)});
                continue;
            }
            mesh->add_tri(SCENE::Tri{{at(r, a), at(r + 1, a), at(r + 1, a + 1)}});
            mesh->add_tri(SCENE::Tri{{at(r, a), at(r + 1, a + 1), at(r, a + 1)}});
            materials.insert(materials.end(), 2, r < RINGS / 2 ? 0 : 1);
        }
    }
    GEOLIB_TEST::add_per_vector(*mesh, SCENE::ATTR_OBJ_NORMAL, normals, 3);
    if (two_materials)
        GEOLIB_TEST::add_materials(*mesh, materials);
    if (texture) {
        // Coordinates that change differently across every face, so that a border vector's
        // derivatives need the faces beyond its region.
        std::vector<float> uv;
        for (const SCENE::Vector3& p : mesh->get_vectors())
            uv.insert(uv.end(), {p.x + 0.5f * p.z * p.z, p.y + 0.3f * p.z});
        ATTR::Attribute_ptr space(new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2,
                                                              uint32_t(uv.size() / 2), SCENE::OBJ_PER_VECTOR));
        std::memcpy(space->set_values(0), uv.data(), uv.size() * sizeof(float));
        mesh->get_attributes().attach(space);
    }
    mesh->set_max_displace(max_displace);
    mesh->bbox_recalculate(nullptr);
    return mesh;
}

// The unit sphere as a NURBS surface: a rational quadratic circle in u times a half circle
// from pole to pole in v, tessellated on a parametric grid of 4 cells per span.
SCENE::Object_ffs* nurbs_sphere(float max_displace)
{
    const double h = std::sqrt(0.5);
    const double knots_u[12] = {0, 0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1, 1};
    const double knots_v[8] = {0, 0, 0, 0.5, 0.5, 1, 1, 1};
    const double xy[9][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}};
    const double rz[5][2] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};
    const double wu[9] = {1, h, 1, h, 1, h, 1, h, 1}, wv[5] = {1, h, 1, h, 1};
    auto* object = new SCENE::Object_ffs;
    SCENE::Surface s;
    s.basis_u = s.basis_v = SCENE::Basis(SCENE::BASIS_BSPLINE, true, 2);
    s.u_max = s.v_max = 1;
    s.param_u = 12;
    s.param_v = 8;
    s.ctl_count = 45;
    object->edit_parameters().assign(knots_u, knots_u + 12);
    object->edit_parameters().insert(object->edit_parameters().end(), knots_v, knots_v + 8);
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 9; ++i) {
            object->add_vector(SCENE::make_vector3(float(xy[i][0] * rz[j][0]), float(xy[i][1] * rz[j][0]),
                                                   float(rz[j][1])));
            object->edit_weights().push_back(float(wu[i] * wv[j]));
        }
    object->edit_surfaces().push_back(s);
    SCENE::Approx approx;
    approx.const_u = approx.const_v = 4.0f;
    object->get_attributes().attach(ATTR::Attribute_ptr(SCENE::Approx::create_attribute(&approx, 1, nullptr, false)));
    object->set_max_displace(max_displace);
    object->bbox_recalculate(nullptr);
    return object;
}

// A cube of six quads, half-width 1, refined once.
SCENE::Object_sds* sds_cube(float max_displace)
{
    auto* object = new SCENE::Object_sds;
    for (int i = 0; i < 8; ++i)
        object->add_vector(SCENE::make_vector3((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f));
    object->edit_quad_corners() = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    object->edit_base_quads().assign(6, SCENE::Object_sds::Baseface());
    SCENE::Approx approx;
    approx.const_u = approx.const_v = 1.5f;
    object->get_attributes().attach(ATTR::Attribute_ptr(SCENE::Approx::create_attribute(&approx, 1, nullptr, false)));
    object->set_max_displace(max_displace);
    object->bbox_recalculate(nullptr);
    return object;
}

// A material whose displacement function has a scalar output "result".
DB::Tag displacing_material(DB::Transaction* tx)
{
    auto* decl = new FUNCDECL::Function_decl;
    decl->add_output(new ATTR::Attribute(g_outputs == VECTOR ? ATTR::TYPE_VECTOR3 : ATTR::TYPE_SCALAR, "result"));
    if (g_outputs == SCALAR_AND_NORMAL)
        decl->add_output(new ATTR::Attribute(ATTR::TYPE_VECTOR3, "displacement_normal"));
    const DB::Tag declaration = tx->store(decl, "displace_decl");
    const DB::Tag function =
        tx->store(new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration)), "displace_fn");
    auto* material = new MATERIAL::Material;
    material->edit_group(MATERIAL::SHADER_DISPLACEMENT)->attach(function);
    return tx->store(material, "displace_mat");
}

// Moves each refined point by a fixed distance along its normal.
class Moving_by : public SDSTESS::Point_displacer {
public:
    explicit Moving_by(float d) : m_d(d) {}
    void displace(const SDSTESS::Refined_point& point, float moved[3]) override
    {
        for (int k = 0; k < 3; ++k)
            moved[k] = point.position[k] + m_d * point.normal[k];
    }

private:
    float m_d;
};

typedef std::array<float, 9> Tri_key;

Tri_key key_of(const SCENE::Vector3& a, const SCENE::Vector3& b, const SCENE::Vector3& c)
{
    Tri_key k[3] = {{a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z},
                    {b.x, b.y, b.z, c.x, c.y, c.z, a.x, a.y, a.z},
                    {c.x, c.y, c.z, a.x, a.y, a.z, b.x, b.y, b.z}};
    return std::min({k[0], k[1], k[2]});
}

std::map<Tri_key, int> triangles_of(const SCENE::Object_tri& mesh, DB::Transaction* transaction)
{
    std::map<Tri_key, int> out;
    SCENE::Access_object<SCENE::Object_tri> view(&mesh, transaction);
    const auto& v = view.get_vectors();
    const auto& c = mesh.get_corners();
    for (size_t t = 0; t + 2 < c.size(); t += 3)
        ++out[key_of(v.at(c[t]), v.at(c[t + 1]), v.at(c[t + 2]))];
    return out;
}

enum Kind { MESH, TRIQUAD, NURBS, SDS };

struct Road_case {
    const char* name;
    Kind kind;
    bool compiled;
    // 0 keeps the default.
    int static_region_size;
    float displacement;
    float max_displace;
    bool clipped;
    // The object's second material has no displacement function.
    bool two_materials = false;
    // The sphere has a first texture space, so its region meshes get derivatives.
    bool texture = false;
    // The traversed scene's options turn compiled shaders off.
    bool scene_disables_compiled = false;
    // The compiled shader's outputs; all but SCALAR move the sphere along +z.
    Outputs outputs = SCALAR;
};

SCENE::Object* make_object(const Road_case& c)
{
    switch (c.kind) {
    case MESH:
        return mesh_sphere(c.max_displace, c.two_materials, c.texture);
    case TRIQUAD:
        return mesh_sphere(c.max_displace, false, false, true);
    case NURBS:
        return nurbs_sphere(c.max_displace);
    case SDS:
        return sds_cube(c.max_displace);
    }
    return nullptr;
}

class Displace_road : public ::testing::TestWithParam<Road_case> {
protected:
    Displace_road()
    {
        GAP::get_builders() = GAP::Builders();
        TRAVERSE::set_builtin_shader_factories(&FACTORIES);
        if (GetParam().compiled)
            SOFTSHAD::set_software_shader_builder_factory(&make_compiling_builder);
        // The shader that should not run gives another value.
        const bool compiled = GetParam().compiled && !GetParam().scene_disables_compiled;
        g_builtin = compiled ? GetParam().displacement + 0.0625f : GetParam().displacement;
        g_compiled = compiled ? GetParam().displacement : GetParam().displacement + 0.0625f;
        g_outputs = GetParam().outputs;
        g_texture = 0;
    }
    ~Displace_road() override
    {
        approximation.reset();
        subdivision.reset();
        free_form.reset();
        free_form_regions.reset();
        regions.reset();
        // The leaves give their compiled shaders back through the running module.
        world.reset();
        soft.reset();
        SOFTSHAD::set_software_shader_builder_factory(nullptr);
        TRAVERSE::set_builtin_shader_factories(nullptr);
        GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
        GAP::get_builders() = GAP::Builders();
    }

    std::unique_ptr<ASSEMBLY::TESTING::Loaded_world> world;
    std::unique_ptr<SYSTEM::Access_module<TRIQREG::Triqreg_module>> regions;
    std::unique_ptr<SYSTEM::Access_module<GAP::Gap_module>> approximation;
    std::unique_ptr<SYSTEM::Access_module<SOFTSHAD::Softshader_module>> soft;
    std::unique_ptr<SYSTEM::Access_module<FFSREG::Ffsreg_module>> free_form_regions;
    std::unique_ptr<SYSTEM::Access_module<FFSTESS::Ffstess_module>> free_form;
    std::unique_ptr<SYSTEM::Access_module<SDSTESS::Sdstess_module>> subdivision;
};

TEST_P(Displace_road, tessellation_jobs_move_the_object_by_its_materials_displacement_shader)
{
    const Road_case& c = GetParam();
    // Started before the traversal, which then holds it and gives the compiled shaders back
    // through it.
    if (c.compiled) {
        soft.reset(new SYSTEM::Access_module<SOFTSHAD::Softshader_module>);
        ASSERT_NE(soft->get(), nullptr);
    }
    world.reset(new ASSEMBLY::TESTING::Loaded_world(
        "displace_road",
        [&](DB::Transaction* tx, SCENE::Assembly_base* assembly, GROUP::Group* root) {
            const DB::Tag mesh = assembly->store_member(tx, "sphere", make_object(c), 0);
            if (c.outputs == TEXTURED)
                g_texture = store_texture(tx, c.displacement).get_uint();
            const TRAVERSE::Matrix4d identity = TRAVERSE::Matrix4d::identity();
            auto* placed = new INSTANCE::Instance(mesh, &identity);
            const std::vector<DB::Tag> materials =
                c.two_materials ? std::vector<DB::Tag>{displacing_material(tx), tx->store(new MATERIAL::Material, "plain")}
                                : std::vector<DB::Tag>{displacing_material(tx)};
            auto* attribute =
                new ATTR::Attribute(TRAVERSE::ATTR_MATERIAL, ATTR::TYPE_TAG, 1, uint32_t(materials.size()));
            attribute->set_global(true);
            for (size_t k = 0; k < materials.size(); ++k) {
                const std::uint32_t raw = materials[k].get_uint();
                std::memcpy(attribute->set_values(0) + 4 * k, &raw, 4);
            }
            placed->get_attributes().attach(ATTR::Attribute_ptr(attribute));
            root->attach(assembly->store_member(tx, "sphere_instance", placed, 0));
        },
        20));
    ASSERT_TRUE(world->started) << world->log.all_text();
    GAP::Gap_module::register_classes(world->manager());
    regions.reset(new SYSTEM::Access_module<TRIQREG::Triqreg_module>);
    free_form_regions.reset(new SYSTEM::Access_module<FFSREG::Ffsreg_module>);
    free_form.reset(new SYSTEM::Access_module<FFSTESS::Ffstess_module>);
    subdivision.reset(new SYSTEM::Access_module<SDSTESS::Sdstess_module>);
    approximation.reset(new SYSTEM::Access_module<GAP::Gap_module>);
    ASSERT_NE(approximation->get(), nullptr);
    if (c.static_region_size) {
        GAPLIB::Approx_settings settings;
        settings.static_region_size = c.static_region_size;
        GAPLIB::set_approx_settings(settings);
    }
    DB::Transaction* tx = world->transaction;
    const DB::Tag scene = world->load_and_traverse("sphere");
    ASSERT_TRUE(scene.is_valid()) << world->log.all_text();

    DB::Tag list_tag, object_tag;
    {
        TRAVERSE::Access_scene traversed(scene, tx);
        const TRAVERSE::Leaf_object* leaf = traversed.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 0));
        ASSERT_NE(leaf, nullptr);
        ASSERT_FALSE(leaf->m_materials.m_functions[0].empty()) << "the leaf has no displacement function";
        list_tag = leaf->m_static_region_list;
        object_tag = leaf->m_tag;
        // The simplified form the rule-based simplifier would give the function, from which
        // its built-in shader is made.
        int functions = 0;
        for (std::uint32_t i = 1; i < traversed.get_scene().m_functions.m_count; ++i)
            if (const TRAVERSE::Leaf_func* function =
                    traversed.function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i))) {
                const_cast<TRAVERSE::Leaf_func*>(function)->m_simplified = std::make_shared<SSHAD::Simplify_shader>();
                ++functions;
            }
        ASSERT_EQ(functions, 1);
    }
    ASSERT_TRUE(list_tag.is_valid());
    if (c.scene_disables_compiled) {
        std::unique_ptr<TRAVERSE::Scene> patched;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
        }
        patched->m_options.korvid_disable = true;
        tx->store(scene, patched.release());
    }
    // What the job gives undisplaced: the subdivided cube's vertices and normals; and the
    // whole cube displaced, whose normals every region's must have.
    SDSTESS::Triangle_mesh cube, displaced_cube;
    if (c.kind == SDS) {
        SCENE::Access_object<SCENE::Object_sds> object(object_tag, tx);
        ASSERT_TRUE(object.get_ptr());
        std::vector<std::string> warnings;
        SDSTESS::Subdiv_surface surface(SDSTESS::control_mesh_of(*object.get_ptr(), object.get_vectors(), nullptr, &warnings));
        surface.refine(1);
        cube = surface.triangle_mesh();
        Moving_by moving(std::max(-c.max_displace, std::min(c.displacement, c.max_displace)));
        displaced_cube = surface.triangle_mesh(&moving);
    }
    std::map<Tri_key, int> source, seen;
    if (c.kind == MESH) {
        DB::Access<SCENE::Object_tri> object(DB::Typed_tag<SCENE::Object_tri>(object_tag), tx);
        ASSERT_TRUE(object.get_ptr());
        source = triangles_of(*object.get_ptr(), tx);
    }
    const float d = std::max(-c.max_displace, std::min(c.displacement, c.max_displace));
    // The derivatives of the whole sphere displaced in closed form, for the regions' to agree
    // with, border vectors included.
    std::unique_ptr<SCENE::Object_tri> displaced;
    SCENE::Attribute_object whole_derivatives(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, 0, SCENE::OBJ_PER_VECTOR);
    if (c.texture) {
        displaced.reset(mesh_sphere(c.max_displace, false, true));
        for (SCENE::Vector3& p : displaced->edit_vectors())
            p = SCENE::make_vector3(p.x * (1.0f + d), p.y * (1.0f + d), p.z * (1.0f + d));
        GEOLIB::compute_derivatives(SCENE::Access_object<SCENE::Object>(displaced.get(), nullptr), &whole_derivatives,
                                    nullptr);
        ASSERT_EQ(whole_derivatives.get_listsize(), displaced->get_vector_count());
    }
    size_t derivatives_checked = 0;

    DB::Access<GAP::Static_region_list> list(DB::Typed_tag<GAP::Static_region_list>(list_tag), tx);
    ASSERT_TRUE(list.get_ptr()) << world->log.all_text();
    if (c.static_region_size) {
        ASSERT_GT(list->size(), 2u);
    }
    size_t triangles = 0;
    for (uint32_t r = 0; r < list->size(); ++r) {
        DB::Access<SCENE::Object_tri> mesh(DB::Typed_tag<SCENE::Object_tri>((*list)[r].tess_job_tag), tx);
        ASSERT_TRUE(mesh.get_ptr()) << "region " << r;
        SCENE::Access_object<SCENE::Object_tri> view(mesh.get_ptr(), tx);
        const std::vector<SCENE::Vector3>& vectors = view.get_vectors();
        const auto& box = mesh->get_bbox();
        // Each vector is displaced with the material of the first triangle naming it; with
        // regions cut by material, vectors on the border between the materials are moved by
        // the region of the displacing one only.
        std::vector<uint32_t> first_material(vectors.size(), ~0u);
        if (c.two_materials) {
            const std::vector<uint32_t> materials = GEOLIB_TEST::material_list(*mesh.get_ptr());
            ASSERT_EQ(materials.size(), size_t(mesh->get_tri_count()));
            for (size_t k = 0; k < mesh->get_corners().size(); ++k)
                if (first_material[mesh->get_corners()[k]] == ~0u)
                    first_material[mesh->get_corners()[k]] = materials[k / 3];
        }
        if (c.texture) {
            // Read through the job's tag: the region's derivatives are the job's to compute.
            const SCENE::Access_object<SCENE::Object_tri> by_tag((*list)[r].tess_job_tag, tx);
            const ATTR::Attribute* derivatives = by_tag.get_attribute(SCENE::ATTR_OBJ_DERIVS, true, true);
            ASSERT_TRUE(derivatives) << "region " << r;
            ASSERT_EQ(derivatives->get_listsize(), vectors.size());
            const float* got = reinterpret_cast<const float*>(derivatives->get_values(0));
            const float* want = reinterpret_cast<const float*>(whole_derivatives.get_values(0));
            for (size_t v = 0; v < vectors.size(); ++v) {
                const SCENE::Vector3& p = vectors[v];
                size_t nearest = 0;
                float best = 1e30f;
                for (size_t w = 0; w < displaced->get_vector_count(); ++w) {
                    const SCENE::Vector3& q = displaced->get_vectors()[w];
                    const float e = std::fabs(p.x - q.x) + std::fabs(p.y - q.y) + std::fabs(p.z - q.z);
                    if (e < best) {
                        best = e;
                        nearest = w;
                    }
                }
                ASSERT_LT(best, 1e-5f) << "region " << r << " vector " << v;
                for (int k = 0; k < 6; ++k)
                    EXPECT_NEAR(got[6 * v + k], want[6 * nearest + k], 1e-3f * (1.0f + std::fabs(want[6 * nearest + k])))
                        << "region " << r << " vector " << v << " component " << k << " at " << p.x << " " << p.y << " " << p.z;
                ++derivatives_checked;
            }
        }
        for (uint32_t corner : mesh->get_corners()) {
            const SCENE::Vector3& p = vectors.at(corner);
            if (c.kind == SDS) {
                // Some vertex of the refined cube moved by d along its normal; regions refine
                // with their rings, so their border vertices have the whole cube's normals,
                // before the displacement and, up to what the ring's own outer points lack
                // (a cube's ring misses the opposite face), after it; normals of the region's
                // own faces alone are 0.2 to 0.4 off.
                const ATTR::Attribute* normals = mesh->get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
                ASSERT_TRUE(normals && normals->get_listsize() == vectors.size()) << "region " << r;
                const float* n = reinterpret_cast<const float*>(normals->get_values(0)) + 3 * size_t(corner);
                float best = 1e30f, normal_off = 1e30f;
                for (size_t w = 0; 3 * w + 2 < cube.positions.size(); ++w) {
                    float e = 0.0f, turn = 0.0f;
                    for (int k = 0; k < 3; ++k) {
                        e = std::max(e, std::fabs((&p.x)[k] - (cube.positions[3 * w + k] + d * cube.normals[3 * w + k])));
                        turn = std::max(turn, std::fabs(n[k] - displaced_cube.normals[3 * w + k]));
                    }
                    if (e < best)
                        normal_off = turn;
                    best = std::min(best, e);
                }
                EXPECT_LT(best, 1e-6f) << "region " << r << " vertex " << corner;
                EXPECT_LT(normal_off, 0.03f) << "region " << r << " vertex " << corner;
            } else if (c.kind != NURBS || std::hypot(p.x, p.y) > 0.1f) {
                // The NURBS sphere's poles are degenerate points of the surface, where the
                // tessellator gives each copy of the pole the normal of its own column of
                // cells, a few degrees off the axis; they are left out.
                if (c.outputs != SCALAR && c.outputs != TEXTURED) {
                    // The sphere moved up by d.
                    EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + (p.z - d) * (p.z - d)), 1.0f, 2e-6f)
                        << "region " << r;
                    continue;
                }
                const float moved = c.two_materials && first_material[corner] == 1 ? 0.0f : d;
                if (c.two_materials) {
                    EXPECT_EQ(first_material[corner], p.z < -1e-6f ? 1u : p.z > 1e-6f ? 0u : first_material[corner]);
                }
                EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), 1.0f + moved, c.kind == NURBS ? 2e-5f : 2e-6f)
                    << "region " << r;
            }
            // The box is that of the moved vectors.
            EXPECT_TRUE(box.min.x <= p.x && p.x <= box.max.x && box.min.y <= p.y && p.y <= box.max.y &&
                        box.min.z <= p.z && p.z <= box.max.z)
                << "region " << r;
        }
        triangles += mesh->get_tri_count();
        for (const auto& t : triangles_of(*mesh.get_ptr(), tx))
            seen[t.first] += t.second;
    }
    if (c.kind == MESH && d == 0.0f) {
        EXPECT_EQ(seen, source);
    }
    if (c.kind == MESH || c.kind == TRIQUAD)
        EXPECT_EQ(triangles, size_t(2 * AROUND * (RINGS - 1)));
    else
        EXPECT_GT(triangles, 40u);
    EXPECT_EQ(world->log.contains("clipped to max displace"), c.clipped) << world->log.all_text();
    if (c.texture) {
        EXPECT_GT(derivatives_checked, size_t(AROUND * (RINGS - 1)));
    }
}

const Road_case CASES[] = {
    {"mesh_builtin_whole", MESH, false, 0, 0.25f, 0.5f, false},
    {"mesh_builtin_regions", MESH, false, 60, 0.25f, 0.5f, false},
    {"mesh_builtin_inward", MESH, false, 60, -0.5f, 0.5f, false},
    {"mesh_builtin_clipped", MESH, false, 60, 0.8f, 0.5f, true},
    {"mesh_builtin_zero", MESH, false, 60, 0.0f, 0.5f, false},
    {"mesh_compiled_whole", MESH, true, 0, 0.125f, 0.5f, false},
    {"mesh_compiled_regions", MESH, true, 60, 0.125f, 0.5f, false},
    {"mesh_builtin_regions_with_derivatives", MESH, false, 60, 0.25f, 0.5f, false, false, true},
    {"mesh_builtin_regions_with_derivatives_zero", MESH, false, 60, 0.0f, 0.5f, false, false, true},
    {"mesh_compiled_regions_with_derivatives", MESH, true, 60, -0.25f, 0.5f, false, false, true},
    {"mesh_compiled_turned_off_by_the_scene", MESH, true, 0, 0.125f, 0.5f, false, false, false, true},
    {"mesh_compiled_along_its_displacement_normal", MESH, true, 60, 0.25f, 0.5f, false, false, false, false,
     SCALAR_AND_NORMAL},
    {"mesh_compiled_vector", MESH, true, 60, 0.25f, 0.5f, false, false, false, false, VECTOR},
    {"mesh_compiled_vector_clipped", MESH, true, 0, 0.75f, 0.5f, true, false, false, false, VECTOR},
    {"mesh_compiled_from_a_texture", MESH, true, 60, 0.375f, 0.5f, false, false, false, false, TEXTURED},
    {"sds_compiled_from_a_texture", SDS, true, 20, 0.375f, 0.5f, false, false, false, false, TEXTURED},
    {"mesh_builtin_southern_material_without_shader", MESH, false, 0, 0.25f, 0.5f, false, true},
    {"mesh_compiled_southern_material_without_shader", MESH, true, 0, 0.25f, 0.5f, false, true},
    {"triquad_builtin_whole", TRIQUAD, false, 0, 0.25f, 0.5f, false},
    {"triquad_compiled_regions", TRIQUAD, true, 60, -0.25f, 0.5f, false},
    {"nurbs_builtin", NURBS, false, 0, 0.25f, 0.5f, false},
    {"nurbs_compiled_clipped", NURBS, true, 0, -0.75f, 0.5f, true},
    {"nurbs_zero", NURBS, false, 0, 0.0f, 0.5f, false},
    {"sds_builtin", SDS, false, 0, 0.25f, 0.5f, false},
    {"sds_builtin_regions", SDS, false, 20, 0.25f, 0.5f, false},
    {"sds_compiled_clipped", SDS, true, 0, 0.9f, 0.5f, true},
    {"sds_zero", SDS, true, 0, 0.0f, 0.5f, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, Displace_road, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Road_case>& info) { return std::string(info.param.name); });

} // namespace
