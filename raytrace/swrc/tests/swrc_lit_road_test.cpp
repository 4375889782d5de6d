// The road of a light to rt_bsp's pixels: a running data module loads a plane with a
// material whose surface shader asks the render core for direct light and whose BSDF is a
// diffuse or glossy lobe, a light leaf goes into the traversed scene, and the render module
// renders it with "rt_bsp". Each pixel that sees the plane is compared with the closed form
// of what the light sends there: a point light's cos / r^2, a rectangle light's form factor.
// Plates of glass and an opaque plate between light and plane, unseen by the camera, show
// that shadow rays pass the glass and stop at the plate behind it. A failing comparison keeps
// the expected, rendered and difference images.
#include "raytrace/swrc/testing/lit_scenes.h"
#include "raytrace/swrc/swrc_module.h"

#include "raytrace/irradcache/ic_map_element.h"
#include "raytrace/swrc/swrc_ic_context_factory.h"
#include "raytrace/photonmap/photon_map_element.h"
#include "raytrace/photonmap/photon_map_lookup.h"
#include "raytrace/swrc/swrc_photon_scene.h"
#include "raytrace/swrc/swrc_lighting.h"
#include "raytrace/swrc/swrc_frame.h"
#include "raytrace/swrc/swrc_frame_params.h"
#include "raytrace/swrc/swrc_map_manager.h"
#include "raytrace/swrclib/swrclib_render_context.h"
#include "raytrace/swrclib/swrclib_shader_state.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "scene/render/data/render_scene_data.h"

#include "base/attr/attribute.h"
#include "db/pager/pager.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "geometry/gap/gap.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/triqreg/triqreg.h"
#include "scene/assembly/assembly_access.h"
#include "scene/assembly/testing/loaded_world.h"
#include "scene/element/camera.h"
#include "scene/element/function.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"
#include "scene/element/material.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/render_module.h"
#include "scene/render/render_target.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/bsdf/lambert.h"
#include "softshader/bsdf/phong.h"
#include "softshader/bsdf/specular.h"
#include "softshader/runtime/state_symbols.h"
#include "softshader/simplify/simplify_shader.h"

#include <qv/korvid_runtime.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace QV;
using TRAVERSE::Matrix4d;

const int W = 48, H = 36;
// Visible, casting and receiving shadows, receiving final gather, both faces.
const std::uint32_t ALL_FLAGS =
    (1u << 1) | (1u << 8) | (1u << 9) | (1u << 12) | (1u << 21) | (1u << 22) | (1u << 23);
const std::uint32_t FINAL_GATHER_RECEIVE = 1u << 12;
const float PI = 3.14159265f;
const float ALBEDO = 0.8f;
// The plane z = 0 over [-X, X] x [-Y, Y], facing the camera at z = +10.
const float X = 4.0f, Y = 3.0f;
// Plates over [-P, P]^2 at these heights: three of glass and, when asked for, an opaque one.
const float P = 1.0f;
// What a glowing plate shows whatever lights it.
const float GLOW_COLOUR[4] = {0.25f, 0.5f, 0.75f, 1.0f};
// The white ball's radius.
const float BALL = 2.0f;
const float GLOW_HEIGHT = 1.5f;
const float PLATE_HEIGHTS[4] = {0.3f, 0.5f, 0.7f, 0.9f};

enum Role {
    RECEIVER_LAMBERT,
    RECEIVER_LOOP,
    RECEIVER_PHONG,
    RECEIVER_CAUSTIC,
    GLASS_SURFACE,
    GLASS_TRANSPARENCY,
    OPAQUE_SURFACE,
    FURNACE,
    MIRROR,
    GLOW,
    SHEEN,
    MATTE,
    OPEN_SHARE,
    HALF_MATTE
};

// The importance a receiver asking for its ambient occlusion gives the query.
float s_occlusion_importance = 1.0f;

std::mutex s_roles_lock;
std::map<const SSHAD::Simplify_shader*, Role> s_roles;

Role role_of(const SSHAD::Simplify_shader* simplified)
{
    std::lock_guard<std::mutex> hold(s_roles_lock);
    auto found = s_roles.find(simplified);
    return found == s_roles.end() ? OPAQUE_SURFACE : found->second;
}

// pi x the direct light the render core finds: the receiver's albedo x the irradiance.
class Lit_shader : public SHADER::Shader {
public:
    explicit Lit_shader(Role role) : m_role(role) {}
    void main(SHADER::State* state, SHADER::Data_block* outputs) override
    {
        float* r = static_cast<float*>(outputs->get_field(SHADER::RESULT_STRING));
        if (!r)
            return;
        if (m_role == GLOW) {
            for (int k = 0; k < 4; ++k)
                r[k] = GLOW_COLOUR[k];
            return;
        }
        if (m_role == GLASS_TRANSPARENCY) {
            r[0] = r[1] = r[2] = r[3] = 1.0f;
            return;
        }
        if (m_role == RECEIVER_LOOP) {
            // As generated code lights a surface: the albedo x what each light sample sends,
            // shadowed, by its cosine.
            SHADER::Shader_factory factory(state);
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (SHADER::Light_iterator li(&factory); li; ++li)
                for (int k = 0; k < 3; ++k)
                    sum[k] += li.get_contribution()[k] * std::max(li.get_dot_nl(), 0.0f);
            for (int k = 0; k < 3; ++k)
                r[k] = ALBEDO * sum[k];
            r[3] = 1.0f;
            return;
        }
        SHADER::Spectrum diffuse(0.0f), glossy(0.0f), sum(0.0f);
        if (m_role == SHEEN) {
            state->indirect_light(false, true, false, nullptr, &glossy, nullptr, nullptr);
            for (int k = 0; k < 3; ++k)
                r[k] = glossy[k];
            r[3] = 1.0f;
            return;
        }
        if (m_role == FURNACE) {
            // The light the surface reflects of what reaches it from all around.
            state->indirect_light(true, true, true, &diffuse, &glossy, nullptr, &sum);
            for (int k = 0; k < 3; ++k)
                r[k] = sum[k];
            r[3] = 1.0f;
            return;
        }
        if (m_role == OPEN_SHARE) {
            // The share of the hemisphere that ambient occlusion finds open.
            SOFTSHAD::Occlusion_options_struct query;
            query.importance = s_occlusion_importance;
            r[0] = r[1] = r[2] = 1.0f - state->occlusion(query);
            r[3] = 1.0f;
            return;
        }
        if (m_role == MATTE || m_role == HALF_MATTE) {
            // What the surface reflects of its direct and its indirect light: the environment's
            // light comes with one or the other.
            SHADER::Spectrum indirect(0.0f);
            state->direct_light(true, true, false, nullptr, nullptr, nullptr, &sum);
            state->indirect_light(true, true, false, nullptr, nullptr, nullptr, &indirect);
            for (int k = 0; k < 3; ++k)
                r[k] = sum[k] + indirect[k];
            r[3] = 1.0f;
            return;
        }
        if (m_role == MIRROR) {
            // What the mirror shows: the light it sees directly and what it reflects.
            SHADER::Spectrum seen(0.0f), reflected(0.0f);
            state->direct_light(false, false, true, nullptr, nullptr, nullptr, &seen);
            state->indirect_light(false, false, true, nullptr, nullptr, nullptr, &reflected);
            for (int k = 0; k < 3; ++k)
                r[k] = seen[k] + reflected[k];
            r[3] = 1.0f;
            return;
        }
        state->direct_light(true, true, false, &diffuse, &glossy, nullptr, &sum);
        if (m_role == RECEIVER_CAUSTIC) {
            // And the light that reaches it by way of mirrors.
            SHADER::Spectrum caustic(0.0f);
            state->indirect_light(true, false, false, &caustic, nullptr, nullptr, nullptr);
            sum += caustic;
        }
        for (int k = 0; k < 3; ++k)
            r[k] = PI * sum[k];
        r[3] = 1.0f;
    }
    void release() const override { delete this; }

private:
    Role m_role;
};

class Albedo_lambert : public BRDF::Lambert_bxdf {
public:
    Albedo_lambert() : Lambert_bxdf(SHADER::DIFFUSE_REFLECTION) {}
    void get_inputs(SHADER::State*, SHADER::Brdf_state* state) const override
    {
        static_cast<BRDF::Lambert_state*>(state)->color = SHADER::Spectrum(ALBEDO);
    }
};

const float HALF = 0.5f;

class Half_lambert : public BRDF::Lambert_bxdf {
public:
    Half_lambert() : Lambert_bxdf(SHADER::DIFFUSE_REFLECTION) {}
    void get_inputs(SHADER::State*, SHADER::Brdf_state* state) const override
    {
        static_cast<BRDF::Lambert_state*>(state)->color = SHADER::Spectrum(HALF);
    }
};

class White_lambert : public BRDF::Lambert_bxdf {
public:
    White_lambert() : Lambert_bxdf(SHADER::DIFFUSE_REFLECTION) {}
    void get_inputs(SHADER::State*, SHADER::Brdf_state* state) const override
    {
        static_cast<BRDF::Lambert_state*>(state)->color = SHADER::Spectrum(1.0f);
    }
};

class White_mirror : public BRDF::Specular_brdf {
public:
    void get_inputs(SHADER::State*, SHADER::Brdf_state* state) const override
    {
        static_cast<BRDF::Specular_state*>(state)->color = SHADER::Spectrum(1.0f);
    }
};

// A Phong lobe of exponent 0: albedo / pi wherever the direction lies within a right angle
// of the mirror direction, but glossy, so that area light is weighed against BSDF directions.
class Flat_phong : public BRDF::Phong_brdf {
public:
    void get_inputs(SHADER::State*, SHADER::Brdf_state* state) const override
    {
        auto* s = static_cast<BRDF::Phong_state*>(state);
        s->color = SHADER::Spectrum(ALBEDO);
        s->exponent = 0.0f;
    }
};

SHADER::Shader* surface_factory(int, const SSHAD::Simplify_shader* simplified)
{
    return simplified ? new Lit_shader(role_of(simplified)) : nullptr;
}

SHADER::Brdf* brdf_factory(const SSHAD::Simplify_shader* simplified)
{
    if (!simplified)
        return nullptr;
    if (role_of(simplified) == RECEIVER_PHONG || role_of(simplified) == SHEEN)
        return new Flat_phong;
    if (role_of(simplified) == FURNACE)
        return new White_lambert;
    if (role_of(simplified) == HALF_MATTE)
        return new Half_lambert;
    if (role_of(simplified) == MIRROR)
        return new White_mirror;
    return new Albedo_lambert;
}
const TRAVERSE::Builtin_shader_factories FACTORIES = {&surface_factory, nullptr, &brdf_factory};

using SWRC::TESTING::ball_mesh;
using SWRC::TESTING::environment_picture;
using SWRC::TESTING::material_of;
using SWRC::TESTING::place;
using SWRC::TESTING::square_mesh;

void write_ppm(const std::string& path, const std::vector<float>& rgba, float scale)
{
    const std::string temporary = path + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
    if (!f)
        return;
    std::fprintf(f, "P6\n%d %d\n255\n", W, H);
    for (int y = H - 1; y >= 0; --y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 3; ++k) {
                const float v = scale * rgba[(std::size_t(y) * W + std::size_t(x)) * 4 + std::size_t(k)];
                std::fputc(int(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)), f);
            }
    std::fclose(f);
    std::rename(temporary.c_str(), path.c_str());
}

struct V3 {
    double x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double norm(V3 a) { return std::sqrt(dot(a, a)); }

// The irradiance at p (normal +z) from a polygon of radiance 1 facing it: half the sum over
// its edges of the angle an edge subtends times the normal's share of the edge's plane.
double polygon_irradiance(V3 p, const std::vector<V3>& corners)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const V3 a = corners[i] - p, b = corners[(i + 1) % corners.size()] - p;
        const V3 c = cross(a, b);
        const double angle = std::acos(std::fmax(-1.0, std::fmin(1.0, dot(a, b) / (norm(a) * norm(b)))));
        sum += angle * c.z / norm(c);
    }
    return std::fabs(sum) * 0.5;
}

struct Light_setup {
    bool rectangle = false;
    // Centre; a rectangle's full edges along x and y, facing down.
    V3 at{0, 0, 2};
    float size_x = 0.0f, size_y = 0.0f;
    float samples = 1.0f;
    // The camera and mirrors may see the light.
    bool visible = false;
    // Turned over (half a turn about x): a rectangle faces up, away from the plane.
    bool turned = false;
};

Light_setup point_at(double x, double y, double z);

class Swrc_lit_road : public ::testing::Test {
protected:
    Swrc_lit_road()
    {
        EXPECT_STREQ(SWRC::Swrc_module::get_registration_name(), "SWRC");
        GAP::get_builders() = GAP::Builders();
        TRAVERSE::set_builtin_shader_factories(&FACTORIES);
    }
    ~Swrc_lit_road() override
    {
        s_occlusion_importance = 1.0f;
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
        TRAVERSE::set_builtin_shader_factories(nullptr);
        GAPLIB::set_approx_settings(GAPLIB::Approx_settings());
        GAP::get_builders() = GAP::Builders();
        std::lock_guard<std::mutex> hold(s_roles_lock);
        s_roles.clear();
    }

    // The receiver (glossy or diffuse), `plates` plates of glass and, with `opaque`, the
    // opaque plate above them; the plates cast shadows but the camera does not see them.
    // With `furnace`, a white ball under a white sky in place of all of it, gathering with
    // `gather_rays` rays.
    // With `glow`, a glowing plate above a mirror, which only reflection rays see.
    // With `glossy_rays`, a flat glossy receiver traces that many glossy rays instead.
    void load(bool glossy, int plates, bool opaque, const Light_setup& light, bool furnace = false,
              float gather_rays = 0.0f, bool glow = false, float glossy_rays = 0.0f, bool gathers = true,
              bool light_loop = false)
    {
        world.reset(new ASSEMBLY::TESTING::Loaded_world(
            "swrc_lit_road",
            [=](DB::Transaction* t, SCENE::Assembly_base* assembly, GROUP::Group* root) {
                if (furnace) {
                    place(t, assembly, root, "ball", ball_mesh(BALL, 16, 32),
                          material_of(t, sky.lit ? "matte" : "white", false));
                    if (roof.on)
                        place(t, assembly, root, "plate_roof", square_mesh(50.0f, 50.0f, roof.height),
                              material_of(t, "opaque", false));
                    return;
                }
                if (photons.on) {
                    place(t, assembly, root, "ball", ball_mesh(BALL, 24, 48), material_of(t, "half", false));
                    return;
                }
                if (roof.on)
                    place(t, assembly, root, "plate_roof", square_mesh(6.0f, 6.0f, roof.height),
                          material_of(t, "opaque", false));
                place(t, assembly, root, "receiver", square_mesh(X, Y, 0.0f),
                      material_of(t, roof.on                  ? "open"
                                     : mirror_height > 0.0f   ? "caustic"
                                     : light_loop             ? "loop"
                                     : glossy_rays > 0.0f     ? "sheen"
                                     : light.visible || glow ? "mirror"
                                     : glossy                ? "phong"
                                                             : "lambert",
                                  false));
                if (mirror_height > 0.0f)
                    place(t, assembly, root, "plate_mirror", square_mesh(P, P, mirror_height),
                          material_of(t, "mirror", false));
                if (glow)
                    place(t, assembly, root, "plate_glow", square_mesh(P, P, GLOW_HEIGHT), material_of(t, "glow", false));
                for (int i = 0; i < plates; ++i)
                    place(t, assembly, root, "plate" + std::to_string(i), square_mesh(P, P, PLATE_HEIGHTS[i]),
                          material_of(t, "glass", true));
                if (opaque)
                    place(t, assembly, root, "plate_opaque", square_mesh(P, P, PLATE_HEIGHTS[3]),
                          material_of(t, "opaque", false));
            },
            -10));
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
        std::vector<TRAVERSE::Leaf_object> objects;
        std::vector<TRAVERSE::Leaf_func> functions;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
            for (std::uint64_t i = 0; i < traversed.nr_of_objects(TRAVERSE::Leaf_id::TOP_LEVEL); ++i)
                objects.push_back(
                    *traversed.get_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i))));
            // The simplified form the rule-based simplifier would give each function, from which
            // its built-in shader is made; what it plays is told by the function's name.
            for (std::uint32_t i = 1; i < traversed.get_scene().m_functions.m_count; ++i) {
                const TRAVERSE::Leaf_func* leaf =
                    traversed.function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i));
                if (!leaf)
                    continue;
                auto simplified = std::make_shared<SSHAD::Simplify_shader>();
                const char* name = tx->tag_to_name(leaf->m_function);
                const std::string n = name ? name : "";
                const Role role = n == "loop_fn"    ? RECEIVER_LOOP
                                  : n == "phong_fn"   ? RECEIVER_PHONG
                                  : n == "lambert_fn" ? RECEIVER_LAMBERT
                                  : n == "caustic_fn" ? RECEIVER_CAUSTIC
                                  : n == "glass_fn"   ? GLASS_SURFACE
                                  : n == "glass_tfn"  ? GLASS_TRANSPARENCY
                                  : n == "white_fn"   ? FURNACE
                                  : n == "mirror_fn"  ? MIRROR
                                  : n == "glow_fn"    ? GLOW
                                  : n == "sheen_fn"   ? SHEEN
                                  : n == "matte_fn"   ? MATTE
                                  : n == "open_fn"    ? OPEN_SHARE
                                  : n == "half_fn"    ? HALF_MATTE
                                                      : OPAQUE_SURFACE;
                {
                    std::lock_guard<std::mutex> hold(s_roles_lock);
                    s_roles[simplified.get()] = role;
                }
                const_cast<TRAVERSE::Leaf_func*>(leaf)->m_simplified = simplified;
            }
            for (std::uint32_t i = 0; i < traversed.get_scene().m_functions.m_count; ++i) {
                const TRAVERSE::Leaf_func* leaf =
                    traversed.function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i));
                functions.push_back(leaf ? *leaf : TRAVERSE::Leaf_func());
            }
        }
        if (sky.lit ? sky.picture : furnace) {
            // The camera's environment: a function without a shader whose two colours, the
            // sky's gradient, are white, or the sky's picture.
            // A function leaf stands for a function element; only its inputs are read here.
            TRAVERSE::Leaf_func sky_leaf;
            sky_leaf.m_function = scene;
            sky_leaf.m_data = std::make_shared<TRAVERSE::Parameter_block>(32);
            if (sky.lit) {
                // A texture environment: its picture is the function's first tag input.
                const std::uint32_t picture =
                    environment_picture(tx, 128, 64, sky.radiance, sky.upper_half).get_uint();
                std::memcpy(sky_leaf.m_data->data(), &picture, sizeof picture);
                sky_leaf.m_inputs[1] = TRAVERSE::Leaf_func::Param_info(0, ATTR::TYPE_TAG);
            } else {
                const float white[8] = {1, 1, 1, 1, 1, 1, 1, 1};
                std::memcpy(sky_leaf.m_data->data(), white, sizeof white);
                sky_leaf.m_inputs[1] = TRAVERSE::Leaf_func::Param_info(0, ATTR::TYPE_COLOR);
                sky_leaf.m_inputs[2] = TRAVERSE::Leaf_func::Param_info(16, ATTR::TYPE_COLOR);
            }
            functions.push_back(std::move(sky_leaf));
            PAGER::assign(&patched->m_functions, functions, tx);
            DB::Edit<TRAVERSE::Scene_leaf_camera> leaf_camera(patched->m_camera, tx);
            leaf_camera->m_camera.m_environment_function = std::uint32_t(functions.size() - 1);
        }
        if (furnace) {
            patched->m_options.fg.mode = gather_mode;
            patched->m_options.fg.samples = gather_rays;
            patched->m_options.fg.falloff_stop = 0.0f;
            // A radius of 0 gathers afresh at every hit; any other builds a map first.
            patched->m_options.fg.radius = gather_radius;
            patched->m_options.fg.smoothing = 0.5f;
            patched->m_options.trace.depth = 4;
        }
        // The plates are hidden from the camera.
        for (TRAVERSE::Leaf_object& o : objects) {
            const char* name = tx->tag_to_name(o.m_tag);
            if (name && std::strncmp(name, "plate", 5) == 0) {
                o.m_flags_present |= 1u << 1;
                o.m_flags &= ~(1u << 1);
            }
            // Caustic photons end at the receiver, which casts none of its own.
            if (name && std::strcmp(name, "receiver") == 0 && mirror_height > 0.0f) {
                o.m_flags_present |= 1u << 14;
                o.m_flags &= ~(1u << 14);
            }
            // Occlusion rays see the roof where it casts final gather.
            if (name && std::strcmp(name, "plate_roof") == 0) {
                o.m_flags_present |= 1u << 11;
                o.m_flags = roof.casts_final_gather ? o.m_flags | (1u << 11) : o.m_flags & ~(1u << 11);
            }
            // Reflection rays see the glowing plate.
            if (name && std::strncmp(name, "plate_glow", 10) == 0) {
                o.m_flags_present |= 1u << 5;
                o.m_flags |= 1u << 5;
            }
        }
        PAGER::assign(&patched->m_objects, objects, tx);

        auto* source = new LIGHT::Light;
        source->set_type(LIGHT::POINT);
        if (light.rectangle) {
            source->set_area_shape(LIGHT::AREA_RECTANGLE);
            source->set_area_size_x(light.size_x);
            source->set_area_size_y(light.size_y);
        }
        TRAVERSE::Leaf_light leaf;
        leaf.m_tag = tx->store_for_reference_counting(source, nullptr, DB::Tag(), 0, 255);
        leaf.m_obj2world = Matrix4d::identity();
        leaf.m_obj2world(3, 0) = light.at.x;
        leaf.m_obj2world(3, 1) = light.at.y;
        leaf.m_obj2world(3, 2) = light.at.z;
        leaf.m_world2obj = Matrix4d::identity();
        leaf.m_world2obj(3, 0) = -light.at.x;
        leaf.m_world2obj(3, 1) = -light.at.y;
        leaf.m_world2obj(3, 2) = -light.at.z;
        if (light.turned) {
            // y and z change sign, in the light's frame and in its inverse.
            leaf.m_obj2world(1, 1) = leaf.m_obj2world(2, 2) = -1.0;
            leaf.m_world2obj(1, 1) = leaf.m_world2obj(2, 2) = -1.0;
            leaf.m_world2obj(3, 1) = light.at.y;
            leaf.m_world2obj(3, 2) = light.at.z;
        }
        leaf.m_area_samples = light.samples;
        leaf.m_c_photons_store = caustic_photons;
        leaf.m_gi_photons_store = photons.on ? photons.stored : 0;
        // Only shadow casting: the camera does not look at the light.
        leaf.m_flags_present |= (1u << 8) | (1u << 1);
        leaf.m_flags = light.visible ? leaf.m_flags | (1u << 8) | (1u << 1) : (leaf.m_flags | (1u << 8)) & ~(1u << 1);
        // Under a sky picture the environment is the only light.
        if (!furnace && !sky.lit)
            PAGER::assign(&patched->m_lights, std::vector<TRAVERSE::Leaf_light>{leaf}, tx);

        patched->m_options.flag_values = gathers ? ALL_FLAGS : ALL_FLAGS & ~FINAL_GATHER_RECEIVE;
        if (photons.on) {
            // Gather rays see the ball, and it casts and receives global illumination, or does
            // not receive it.
            patched->m_options.flag_values |= (1u << 11) | (1u << 13) | (1u << 14) | (1u << 16) | (1u << 17);
            if (photons.receives)
                patched->m_options.flag_values |= (1u << 15) | (1u << 18);
            patched->m_options.fg.mode = photons.gathers ? 1 : 0;
            patched->m_options.fg.samples = 64.0f;
            patched->m_options.fg.radius = 0.0f;
            patched->m_options.fg.falloff_stop = 0.0f;
            patched->m_options.gi.mode = photons.map ? 1 : 0;
            patched->m_options.gi.samples_shading = 100.0f;
            patched->m_options.gi.radius = 0.0f;
            patched->m_options.trace.depth = 4;
        }
        patched->m_options.trace.samples = 1;
        patched->m_options.trace.samples_min = 1;
        patched->m_options.trace.radius = 0;
        patched->m_options.ibl.mode = 0;
        if (mirror_height > 0.0f) {
            // Caustics cast by the mirror and received by the receiver, photons carried to both.
            patched->m_options.flag_values |= (1u << 13) | (1u << 14) | (1u << 15) | (1u << 16);
            patched->m_options.caust.mode = caustic_photons > 0 ? 1 : 0;
            patched->m_options.caust.samples_shading = 100.0f;
            patched->m_options.caust.radius = 0.0f;
        }
        if (roof.on) {
            // Hits within the reach count whole: no falloff, no map.
            patched->m_options.ao.mode = roof.occlusion_mode;
            patched->m_options.ao.samples = 256.0f;
            patched->m_options.ao.radius = roof.map_radius;
            patched->m_options.ao.smoothing = 0.5f;
            patched->m_options.ao.falloff_start = roof.reach;
            patched->m_options.ao.falloff_stop = roof.reach;
        }
        if (sky.lit) {
            // Lit by the environment's regions only: no gathering, no map.
            patched->m_options.fg.mode = 0;
            patched->m_options.ibl.mode = sky.map_mode;
            patched->m_options.ibl.samples = 1024.0f;
            patched->m_options.ibl.samples_min = sky.shadow_rays;
            patched->m_options.ibl.radius = sky.map_radius;
            patched->m_options.ibl.smoothing = 0.5f;
            patched->m_options.ibl_irradiance_legacy = sky.as_indirect;
        }
        if (glossy_rays > 0.0f) {
            patched->m_options.glossy.mode = 1;
            patched->m_options.glossy.samples = glossy_rays;
            patched->m_options.glossy.depth = 2;
            patched->m_options.glossy.radius = glossy_radius;
            patched->m_options.glossy.smoothing = 0.5f;
            patched->m_options.trace.depth = 4;
            patched->m_options.trace.depth_reflect = 4;
        }
        tx->store(scene, patched.release());
        DB::Access<TRAVERSE::Scene> traversed(scene, tx);
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf_camera(traversed->m_camera, tx);
        DB::Edit<CAMERA::Camera> camera(leaf_camera->m_camera.m_tag, tx);
        camera->set_resolution_x(W);
        camera->set_resolution_y(H);
        camera->set_aspect(float(W) / float(H));
    }

    // The camera's position and where its ray through raster point (x, y) meets z = 0.
    bool plane_point(float x, float y, V3* origin, V3* point)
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
        *origin = {org[0], org[1], org[2]};
        // Some callers judge the point by its distance alone, so a ray that misses the plane
        // answers a point no disc or ball reaches.
        if (!(dir[2] < 0.0f)) {
            *point = {1e30, 1e30, 0.0};
            return false;
        }
        const float t = -org[2] / dir[2];
        *point = {org[0] + t * dir[0], org[1] + t * dir[1], 0.0};
        return std::fabs(point->x) < X - 0.05 && std::fabs(point->y) < Y - 0.05;
    }

    // One channel of the pixels whose centre's ray meets the plane: how many there are, how
    // many the judge refuses, their mean and the standard error of that mean.
    struct Plane_pixels {
        int compared = 0, wrong = 0;
        double mean = 0.0, sigma = 0.0;
    };
    Plane_pixels plane_pixels(RENDER::Memory_render_target& target, int channel,
                              const std::function<bool(float)>& good)
    {
        Plane_pixels out;
        double sum = 0.0, squares = 0.0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                V3 origin, p;
                if (!plane_point(float(x) + 0.5f, float(y) + 0.5f, &origin, &p))
                    continue;
                float got[4];
                target.get_tile(0, 0, 0)->get_pixel(x, y, got);
                ++out.compared;
                sum += got[channel];
                squares += double(got[channel]) * got[channel];
                out.wrong += !good(got[channel]);
            }
        if (out.compared > 1) {
            out.mean = sum / out.compared;
            out.sigma = std::sqrt(std::fmax(0.0, squares / out.compared - out.mean * out.mean) / (out.compared - 1));
        }
        return out;
    }

    std::unique_ptr<ASSEMBLY::TESTING::Loaded_world> world;
    std::unique_ptr<SYSTEM::Access_module<TRIQREG::Triqreg_module>> regions;
    std::unique_ptr<SYSTEM::Access_module<GAP::Gap_module>> approximation;
    std::unique_ptr<SYSTEM::Access_module<RENDER::Render_module>> render;
    DB::Transaction* tx = nullptr;
    DB::Tag scene;
    DB::Tag camera_instance;
    // One frame of glossy rays towards the glowing plate, judged against its closed form.
    void glossy_frame(std::vector<float>* pixels);

    // The furnace's final-gather mode and map radius.
    std::int32_t gather_mode = 1;
    float gather_radius = 0.0f;
    // The glossy map's radius factor; 0 traces glossy rays at every hit.
    float glossy_radius = 0.0f;
    // A mirror plate facing the receiver at this height, hidden from the camera, and the
    // caustic photons the light stores; 0 for none.
    float mirror_height = 0.0f;
    std::uint32_t caustic_photons = 0;
    // With `lit`, the furnace's ball is matte and its sky a picture lighting it through
    // image-based lighting.
    struct Sky {
        bool lit = false;
        float radiance = 1.0f;
        bool upper_half = false;
        // Image-based light booked with the indirect light.
        bool as_indirect = false;
        float shadow_rays = 16.0f;
        // Without, image-based lighting is on but the camera has no environment.
        bool picture = true;
        // A radius builds a visibility map first (mode 2 keeps it frozen).
        float map_radius = 0.0f;
        std::int32_t map_mode = 1;
    } sky;
    // With `on`, a closed matte ball of albedo 1/2 about the light, which stores `stored`
    // global photons into a map when `map` is set.
    struct Photons {
        bool on = false;
        bool map = true;
        bool receives = true;
        std::uint32_t stored = 20000;
        bool gathers = true;
    } photons;
    // With `on`, a receiver reading the open share of its hemisphere under a roof that the
    // camera does not see, ambient occlusion reaching `reach`.
    struct Roof {
        bool on = false;
        float height = 0.35f;
        bool casts_final_gather = true;
        std::int32_t occlusion_mode = 1;
        float reach = 0.5f;
        // A radius builds an occlusion map first.
        float map_radius = 0.0f;
    } roof;
};

struct Lit_case {
    const char* name;
    bool glossy;
    Light_setup light;
    int plates;
    bool opaque;
    // Allowed difference per pixel, relative to the light at the point straight below.
    float tolerance;
    // The receiver walks the light samples as a compiled shader's light loop does.
    bool light_loop = false;
};

void PrintTo(const Lit_case& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<V3> rectangle_corners(const Light_setup& l)
{
    const double hx = l.size_x * 0.5, hy = l.size_y * 0.5;
    return {{l.at.x - hx, l.at.y - hy, l.at.z},
            {l.at.x + hx, l.at.y - hy, l.at.z},
            {l.at.x + hx, l.at.y + hy, l.at.z},
            {l.at.x - hx, l.at.y + hy, l.at.z}};
}

// The albedo x the irradiance at p; -1 where the pixel may go either way (at a shadow edge).
double closed_form(const Lit_case& c, V3 p)
{
    if (c.opaque) {
        // The opaque plate's shadow on the plane, from the point light.
        const double scale = c.light.at.z / (c.light.at.z - PLATE_HEIGHTS[3]);
        const double edge = P * scale;
        const double inside = std::fmin(edge - std::fabs(p.x), edge - std::fabs(p.y));
        if (std::fabs(inside) < 0.1)
            return -1.0;
        if (inside > 0.0)
            return 0.0;
    }
    if (c.light.rectangle)
        return ALBEDO * polygon_irradiance(p, rectangle_corners(c.light));
    const V3 d = c.light.at - p;
    const double r = norm(d);
    return ALBEDO * d.z / (r * r * r);
}

class Swrc_lit_road_cases : public Swrc_lit_road, public ::testing::WithParamInterface<Lit_case> {};

TEST_P(Swrc_lit_road_cases, each_pixel_shows_the_closed_form_of_its_light)
{
    const Lit_case& c = GetParam();
    load(c.glossy, c.plates, c.opaque, c.light, false, 0.0f, false, 0.0f, true, c.light_loop);
    ASSERT_FALSE(HasFatalFailure());
    RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
    ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();

    std::vector<float> expected(std::size_t(W) * H * 4, 0.0f), got(expected.size()), difference(expected.size());
    const double reference = closed_form(Lit_case{c.name, c.glossy, c.light, 0, false, 0.0f, false}, c.light.at - V3{0, 0, c.light.at.z});
    int compared = 0, wrong = 0, dark = 0;
    double ratio_sum = 0.0, ratio_squares = 0.0;
    int ratios = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t at = (std::size_t(y) * W + std::size_t(x)) * 4;
            target.get_tile(0, 0, 0)->get_pixel(x, y, &got[at]);
            V3 origin, p;
            if (!plane_point(float(x) + 0.5f, float(y) + 0.5f, &origin, &p))
                continue;
            const double want = closed_form(c, p);
            if (want < 0.0)
                continue;
            if (c.glossy) {
                // The flat lobe is albedo / pi only within a right angle of the mirror direction:
                // compare where all of the light lies there.
                const V3 view = p - origin;
                const V3 mirror{view.x, view.y, -view.z};
                bool within = true;
                for (const V3& corner : rectangle_corners(c.light))
                    within = within && dot(mirror, corner - p) > 0.0;
                if (!within)
                    continue;
            }
            ++compared;
            dark += want == 0.0;
            for (int k = 0; k < 3; ++k) {
                expected[at + std::size_t(k)] = float(want);
                difference[at + std::size_t(k)] = float(std::fabs(got[at + std::size_t(k)] - want));
            }
            expected[at + 3] = 1.0f;
            const double g = got[at + 1];
            wrong += !(std::fabs(g - want) <= c.tolerance * reference);
            if (want > 0.0) {
                ratio_sum += g / want;
                ratio_squares += (g / want) * (g / want);
                ++ratios;
            }
        }
    EXPECT_GT(compared, W * H / 4);
    if (c.opaque) {
        EXPECT_GT(dark, W * H / 20);
    }
    EXPECT_EQ(wrong, 0);
    // Over all pixels the estimate is unbiased: its mean ratio to the closed form lies within
    // three standard errors of 1 (or within 1e-4 where there is no noise).
    ASSERT_GT(ratios, 1);
    const double mean = ratio_sum / ratios;
    const double variance = std::fmax(0.0, ratio_squares / ratios - mean * mean);
    const double sigma = std::sqrt(variance / (ratios - 1));
    EXPECT_LE(std::fabs(mean - 1.0), std::fmax(3.0 * sigma, 1e-4)) << "mean " << mean << " sigma " << sigma;
    if (HasFailure()) {
        const std::string stem = ::testing::TempDir() + "swrc_lit_road_" + c.name + "_";
        const float scale = float(0.8 / reference);
        write_ppm(stem + "expected.ppm", expected, scale);
        write_ppm(stem + "got.ppm", got, scale);
        write_ppm(stem + "difference.ppm", difference, scale);
        ADD_FAILURE() << "images kept as " << stem << "{expected,got,difference}.ppm";
    }
}

// The furnace: a white diffuse ball under a white sky reflects all of it, 1 everywhere, whatever
// the number of gather rays (every one escapes, and they are distributed as the cosine); a
// ball that does not receive final gather gathers nothing.
TEST_F(Swrc_lit_road, a_white_ball_under_a_white_sky_reads_one)
{
    // Rays of one gather, and whether the ball receives final gather (0 where it does not).
    const struct {
        float rays;
        bool gathers;
    } cases[] = {{1.0f, true}, {16.0f, true}, {16.0f, false}};
    for (const auto& c : cases) {
        const float rays = c.rays;
        const float one = c.gathers ? 1.0f : 0.0f;
        SCOPED_TRACE(testing::Message() << rays << (c.gathers ? " rays" : " rays, not receiving"));
        load(false, 0, false, Light_setup(), true, rays, false, 0.0f, c.gathers);
        ASSERT_FALSE(HasFatalFailure());
        RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
        ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();
        std::vector<float> expected(std::size_t(W) * H * 4, 0.0f), got(expected.size()), difference(expected.size());
        int inside = 0, wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::size_t at = (std::size_t(y) * W + std::size_t(x)) * 4;
                target.get_tile(0, 0, 0)->get_pixel(x, y, &got[at]);
                V3 origin, p;
                plane_point(float(x) + 0.5f, float(y) + 0.5f, &origin, &p);
                // Clearly on the ball's disc as the camera sees it.
                if (std::sqrt(p.x * p.x + p.y * p.y) > 0.85 * BALL * (origin.z - BALL) / origin.z)
                    continue;
                ++inside;
                for (int k = 0; k < 3; ++k) {
                    expected[at + std::size_t(k)] = one;
                    difference[at + std::size_t(k)] = std::fabs(got[at + std::size_t(k)] - one);
                    wrong += !(std::fabs(got[at + std::size_t(k)] - one) <= 1e-3f);
                }
            }
        EXPECT_GT(inside, W * H / 20);
        EXPECT_EQ(wrong, 0);
        if (HasFailure()) {
            const std::string stem = ::testing::TempDir() + "swrc_lit_road_furnace_";
            write_ppm(stem + "expected.ppm", expected, 1.0f);
            write_ppm(stem + "got.ppm", got, 1.0f);
            write_ppm(stem + "difference.ppm", difference, 1.0f);
            ADD_FAILURE() << "images kept as " << stem << "{expected,got,difference}.ppm";
            return;
        }
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
    }
}

// A rectangle light shines from its front only, as its photons leave it and as the camera
// sees it: turned to face away from the plane it lights none of it, whether the receiver asks
// for its direct light or walks the light samples itself; facing the plane it lights it.
TEST_F(Swrc_lit_road, a_rectangle_light_lights_only_what_lies_in_front_of_it)
{
    for (const bool loop : {false, true})
        for (const bool turned : {true, false}) {
            SCOPED_TRACE(testing::Message() << (loop ? "light loop" : "direct light") << (turned ? ", turned" : ""));
            Light_setup light;
            light.rectangle = true;
            light.at = {0.3, -0.2, 1.5};
            light.size_x = 2.0f;
            light.size_y = 1.0f;
            light.samples = 16.0f;
            light.turned = turned;
            load(false, 0, false, light, false, 0.0f, false, 0.0f, true, loop);
            ASSERT_FALSE(HasFatalFailure());
            RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
            ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();
            int compared = 0, lit = 0;
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    V3 origin, p;
                    if (!plane_point(float(x) + 0.5f, float(y) + 0.5f, &origin, &p))
                        continue;
                    float c[4];
                    target.get_tile(0, 0, 0)->get_pixel(x, y, c);
                    ++compared;
                    lit += c[0] > 0.0f || c[1] > 0.0f || c[2] > 0.0f;
                }
            EXPECT_GT(compared, W * H / 4);
            if (turned) {
                EXPECT_EQ(lit, 0);
            } else {
                EXPECT_EQ(lit, compared);
            }
            render.reset();
            approximation.reset();
            regions.reset();
            world.reset();
        }
}

// Ambient occlusion asked for through the shading state: under a roof at height h, rays
// reaching d leave open the share (h / d)^2 of the cosine-weighted hemisphere. The roof
// counts only for occlusion rays when it casts final gather; nothing is occluded with the
// occlusion mode off, for a receiver that does not receive final gather, for a query of
// importance 0, or when the roof lies beyond the reach.
TEST_F(Swrc_lit_road, ambient_occlusion_under_a_roof_leaves_open_the_square_of_height_over_reach)
{
    const struct {
        const char* name;
        bool casts;
        std::int32_t mode;
        bool receives;
        float importance, reach;
        double open;
        float map_radius = 0.0f;
    } cases[] = {{"roof", true, 1, true, 1.0f, 0.5f, (0.35 / 0.5) * (0.35 / 0.5)},
                 {"roof_through_the_occlusion_map", true, 1, true, 1.0f, 0.5f, (0.35 / 0.5) * (0.35 / 0.5), 1.0f},
                 {"roof_not_casting_final_gather", false, 1, true, 1.0f, 0.5f, 1.0},
                 {"occlusion_off", true, 0, true, 1.0f, 0.5f, 1.0},
                 {"not_receiving", true, 1, false, 1.0f, 0.5f, 1.0},
                 {"importance_0", true, 1, true, 0.0f, 0.5f, 1.0},
                 {"beyond_reach", true, 1, true, 1.0f, 0.3f, 1.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        roof = Roof();
        roof.on = true;
        roof.casts_final_gather = c.casts;
        roof.occlusion_mode = c.mode;
        roof.reach = c.reach;
        roof.map_radius = c.map_radius;
        s_occlusion_importance = c.importance;
        load(false, 0, false, Light_setup(), false, 0.0f, false, 0.0f, c.receives);
        ASSERT_FALSE(HasFatalFailure());
        RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
        ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();
        // 256 rays: a pixel's estimate lies well within 0.2 of the share.
        const Plane_pixels seen = plane_pixels(target, 0, [&](float got) {
            return std::fabs(got - c.open) <= (c.open < 1.0 ? 0.2 : 0.0);
        });
        ASSERT_GT(seen.compared, W * H / 4);
        EXPECT_EQ(seen.wrong, 0);
        // Pixels read from the map share its records, each an estimate of 256 rays: the
        // pixels' own spread says nothing of the records' error.
        const double sigma = c.map_radius != 0.0f ? std::sqrt(c.open * (1.0 - c.open) / 256.0) : seen.sigma;
        EXPECT_LE(std::fabs(seen.mean - c.open), std::fmax(3.0 * sigma, 1e-6))
            << "mean " << seen.mean << " sigma " << seen.sigma;
        if (c.map_radius != 0.0f) {
            // The map's build asked the shaders' occlusion queries and kept their answers.
            const ASSEMBLY::Access_assembly assembly("plane", tx);
            const DB::Access<RENDER::Render_scene_data> data(assembly.get_render_scene_data(), tx);
            const DB::Tag ao = SWRC::locate_map(tx, data->get_data(SWRC::RENDER_DATA_NAME), "ao");
            ASSERT_TRUE(ao.is_valid());
            const DB::Access<ICMAP::IC_map_element> map(ao, tx);
            ASSERT_NE(map.get_ptr(), nullptr);
            EXPECT_GT(map->get_particles().size(), 10u) << world->log.all_text();
            EXPECT_EQ(map->value_dimension(), 1u);
        }
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
    }
}

// Inside a closed ball of albedo rho lit by a point light at its centre, the direct
// irradiance E = I / R^2 is the same everywhere, and all bounces together give the indirect
// irradiance rho E / (1 - rho). A surface shader reading its direct and indirect light sees
// rho / pi (E + what its final gather brings back); gather rays bring back the direct light of
// what they meet and, from the global photon map, its indirect light: rho / pi x E / (1 - rho)
// in all. Without the map the gather stops after one bounce: rho / pi x E (1 + rho).
TEST_F(Swrc_lit_road, final_gathers_bring_back_the_light_of_the_global_photon_map)
{
    const double E = 1.0 / (BALL * BALL), rho = HALF;
    const struct {
        const char* name;
        bool map, receives;
        double want;
    } cases[] = {{"photons", true, true, rho / PI * E / (1.0 - rho)}, {"no_map", false, true, rho / PI * E * (1.0 + rho)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        photons = Photons();
        photons.on = true;
        photons.map = c.map;
        photons.receives = c.receives;
        load(false, 0, false, point_at(0.0, 0.0, 0.0));
        ASSERT_FALSE(HasFatalFailure());
        auto* data = new SWRC::Render_data_swrc;
        data->m_scene = scene;
        data->update(tx);
        const DB::Tag render_data = tx->store(data);
        {
            DB::Edit<SWRC::Render_data_swrc> edit(render_data, tx);
            edit->update(tx, render_data, false, false);
        }
        {
            const DB::Access<SWRC::Render_data_swrc> access(render_data, tx);
            const SWRC::Frame_params params(tx, scene);
            SWRC::Trace_context trace(tx, *access, &params);
            SWRCLIB::Swrclib_render_context& shading = trace.get_context().get_shading();
            // Rays from the centre in directions of a spiral over the sphere.
            const int rays = 48;
            double sum = 0.0;
            for (int i = 0; i < rays; ++i) {
                const double z = 1.0 - (2.0 * i + 1.0) / rays, r = std::sqrt(1.0 - z * z), phi = 2.39996323 * i;
                RDIFF::Ray_diff ray;
                ray.origin = RDIFF::Vector3f(0.0f, 0.0f, 0.0f);
                ray.direction = RDIFF::Vector3f(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z));
                SAMP::Sample_context sample;
                sample.index = std::uint32_t(i) * 131u;
                const SOFTSHAD::Vector4 got = shading.trace_main(ray, SWRCLIB::RAY_TYPE_EYE, 0.0, 1e36, &sample);
                sum += got.y;
            }
            const double mean = sum / rays;
            // The estimates of the photon density and the gathers each carry a few per cent.
            EXPECT_NEAR(mean, c.want, 0.05 * c.want) << world->log.all_text();
        }
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
    }
}

// A compiled shader's light loop under image-based lighting walks the environment record: its
// samples, drawn from the sky picture's regions and weighed by their densities, sum to the
// irradiance pi L of a sky of radiance L over the plane, so the receiver reads albedo x pi L.
// Booked as indirect light the environment is no record of the light list, and the loop finds
// no light at all.
TEST_F(Swrc_lit_road, a_light_loop_walks_the_environment_under_image_based_lighting)
{
    const float L = 0.5f;
    for (const bool as_indirect : {false, true}) {
        SCOPED_TRACE(as_indirect ? "booked as indirect light" : "direct");
        sky = Sky();
        sky.lit = true;
        sky.radiance = L;
        sky.as_indirect = as_indirect;
        load(false, 0, false, Light_setup(), false, 0.0f, false, 0.0f, true, true);
        ASSERT_FALSE(HasFatalFailure());
        RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
        ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();
        const double want = as_indirect ? 0.0 : ALBEDO * PI * L;
        // A thousand samples of the sphere: a few per cent of noise per pixel.
        const Plane_pixels seen = plane_pixels(target, 1, [&](float got) {
            return std::fabs(got - want) <= 0.2 * ALBEDO * PI * L;
        });
        ASSERT_GT(seen.compared, W * H / 4);
        EXPECT_EQ(seen.wrong, 0);
        EXPECT_LE(std::fabs(seen.mean - want), std::fmax(3.0 * seen.sigma, 1e-6))
            << "mean " << seen.mean << " sigma " << seen.sigma;
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
    }
}

// Caustic photons spread evenly over the inside of the closed ball with total power P give the
// irradiance P / (4 pi R^2) everywhere on it; a surface receiving caustics adds rho / pi of that
// to its diffuse indirect light, beside the point light's rho / pi x E. One that does not
// receive caustics sees the point light only. No final gathering: the caustics come alone.
TEST_F(Swrc_lit_road, caustic_photons_join_the_diffuse_light_of_what_receives_them)
{
    const double E = 1.0 / (BALL * BALL), rho = HALF;
    // As much caustic irradiance as direct.
    const double caustic = E;
    for (const bool receives : {true, false}) {
        SCOPED_TRACE(receives ? "receiving caustics" : "not receiving caustics");
        photons = Photons();
        photons.on = true;
        photons.map = false;
        photons.gathers = false;
        photons.receives = receives;
        load(false, 0, false, point_at(0.0, 0.0, 0.0));
        ASSERT_FALSE(HasFatalFailure());
        auto* data = new SWRC::Render_data_swrc;
        data->m_scene = scene;
        data->update(tx);
        const DB::Tag render_data = tx->store(data);
        // Photons on a spiral over the sphere, each arriving from inside.
        auto* map = new PHOTONMAP::Photon_map_element;
        const int count = 20000;
        const double power = caustic * 4.0 * PI * BALL * BALL / count;
        for (int i = 0; i < count; ++i) {
            const double z = 1.0 - (2.0 * i + 1.0) / count, r = std::sqrt(1.0 - z * z), phi = 2.39996323 * i;
            const PHOTONMAP::Vector3f d(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z));
            PHOTONMAP::Photon_particle photon;
            const float at = 0.999f * BALL;
            photon.position = PHOTONMAP::Vector3f(d.x * at, d.y * at, d.z * at);
            photon.normal = PHOTONMAP::pack_direction(PHOTONMAP::Vector3f(-d.x, -d.y, -d.z));
            photon.direction = PHOTONMAP::pack_direction(d);
            PHOTONMAP::encode_power(PHOTONMAP::Vector3f(float(power), float(power), float(power)), photon.power);
            map->get_particles().push_back(photon);
        }
        map->init();
        const DB::Tag map_tag = tx->store(map);
        {
            // Gone before the world: it pins the map.
            PHOTONMAP::Photon_map_lookup lookup(DB::Typed_tag<PHOTONMAP::Photon_map_element>(map_tag), tx, 100, 0);
            const DB::Access<SWRC::Render_data_swrc> access(render_data, tx);
            const SWRC::Frame_params params(tx, scene);
            SWRC::Trace_context trace(tx, *access, &params);
            ASSERT_NE(trace.get_context().get_lighting(), nullptr);
            SWRC::Gather_maps& maps = trace.get_context().get_lighting()->options.gather_maps;
            maps.caustic_photons = &lookup;
            maps.caustic_radius2 = 1e36f;
            SWRCLIB::Swrclib_render_context& shading = trace.get_context().get_shading();
            const int rays = 48;
            double sum = 0.0;
            for (int i = 0; i < rays; ++i) {
                const double z = 1.0 - (2.0 * i + 1.0) / rays, r = std::sqrt(1.0 - z * z), phi = 2.39996323 * i;
                RDIFF::Ray_diff ray;
                ray.origin = RDIFF::Vector3f(0.0f, 0.0f, 0.0f);
                ray.direction = RDIFF::Vector3f(float(r * std::cos(phi)), float(r * std::sin(phi)), float(z));
                SAMP::Sample_context sample;
                sample.index = std::uint32_t(i) * 131u;
                sum += shading.trace_main(ray, SWRCLIB::RAY_TYPE_EYE, 0.0, 1e36, &sample).y;
            }
            const double want = rho / PI * (E + (receives ? caustic : 0.0));
            EXPECT_NEAR(sum / rays, want, 0.03 * want) << world->log.all_text();
        }
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
    }
}

// The outward normal of the ball's facet that the ray from o along d meets first; false when
// it misses the ball.
bool ball_facet_normal(V3 o, V3 d, V3* normal)
{
    const std::unique_ptr<SCENE::Object_tri> mesh(ball_mesh(BALL, 16, 32));
    const std::vector<SCENE::Vector3>& v = mesh->get_vectors();
    const std::vector<std::uint32_t>& c = mesh->get_corners();
    double nearest = 1e30;
    for (std::size_t i = 0; i + 2 < c.size(); i += 3) {
        const V3 a{v[c[i]].x, v[c[i]].y, v[c[i]].z}, b{v[c[i + 1]].x, v[c[i + 1]].y, v[c[i + 1]].z},
            e{v[c[i + 2]].x, v[c[i + 2]].y, v[c[i + 2]].z};
        const V3 e1 = b - a, e2 = e - a, p = cross(d, e2);
        const double det = dot(e1, p);
        if (std::fabs(det) < 1e-12)
            continue;
        const V3 s = o - a;
        const double u = dot(s, p) / det;
        const V3 q = cross(s, e1);
        const double w = dot(d, q) / det, t = dot(e2, q) / det;
        if (u < 0.0 || w < 0.0 || u + w > 1.0 || !(t > 0.0) || t >= nearest)
            continue;
        nearest = t;
        V3 n = cross(e1, e2);
        const double l = norm(n);
        n = {n.x / l, n.y / l, n.z / l};
        // Outwards: away from the ball's centre.
        *normal = dot(n, a) < 0.0 ? V3{-n.x, -n.y, -n.z} : n;
    }
    return nearest < 1e30;
}

// A matte ball under a picture of its sky, lit by image-based lighting alone: it reflects its
// albedo x the radiance under a sky of one radiance (the furnace), and under a sky that is
// white only where z > 0 the albedo x (1 + n.z) / 2 of each facet normal n, the cosine
// integral over the upper half of the directions. Booked as indirect light the same light
// arrives; a ball that does not receive final gather gets none.
TEST_F(Swrc_lit_road, image_based_light_is_the_cosine_integral_of_the_sky_picture)
{
    const struct {
        const char* name;
        float radiance;
        bool upper_half, as_indirect, receives, roofed;
        bool picture = true;
    } cases[] = {{"constant", 0.5f, false, false, true, false},
                 {"upper_half", 1.0f, true, false, true, false},
                 {"upper_half_as_indirect", 1.0f, true, true, true, false},
                 {"not_receiving", 1.0f, false, false, false, false},
                 {"upper_half_under_a_roof", 1.0f, true, false, true, true},
                 // No environment: no regions, no light.
                 {"no_environment", 1.0f, false, false, true, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        roof = Roof();
        // A wide roof over the ball that the camera does not see: the shadow rays towards the
        // upper half meet it, save a few close to the horizon.
        roof.on = c.roofed;
        roof.height = 3.0f;
        sky = Sky();
        sky.lit = true;
        sky.radiance = c.radiance;
        sky.upper_half = c.upper_half;
        sky.as_indirect = c.as_indirect;
        sky.picture = c.picture;
        load(false, 0, false, Light_setup(), true, 0.0f, false, 0.0f, c.receives);
        ASSERT_FALSE(HasFatalFailure());
        RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
        ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();
        std::vector<float> expected(std::size_t(W) * H * 4, 0.0f), got(expected.size()), difference(expected.size());
        int inside = 0, wrong = 0;
        double lowest = 1e30, highest = -1e30, roofed_sum = 0.0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const std::size_t at = (std::size_t(y) * W + std::size_t(x)) * 4;
                target.get_tile(0, 0, 0)->get_pixel(x, y, &got[at]);
                V3 origin, p, n;
                plane_point(float(x) + 0.5f, float(y) + 0.5f, &origin, &p);
                if (std::sqrt(p.x * p.x + p.y * p.y) > 0.85 * BALL * (origin.z - BALL) / origin.z ||
                    !ball_facet_normal(origin, p - origin, &n))
                    continue;
                ++inside;
                const double share = c.upper_half ? (1.0 + n.z) * 0.5 : 1.0;
                const double want = c.receives && c.picture ? ALBEDO * c.radiance * share : 0.0;
                if (c.roofed) {
                    // At most one of a pixel's shadow rays may slip out under the roof's edge.
                    roofed_sum += got[at + 1] / want;
                    wrong += !(got[at + 1] <= 0.1 * want);
                    continue;
                }
                lowest = std::fmin(lowest, want);
                highest = std::fmax(highest, want);
                for (int k = 0; k < 3; ++k) {
                    expected[at + std::size_t(k)] = float(want);
                    difference[at + std::size_t(k)] = float(std::fabs(got[at + std::size_t(k)] - want));
                    // The regions are a quadrature of the sky: within a per cent or so of its light.
                    wrong += !(std::fabs(got[at + std::size_t(k)] - want) <= 0.015 * ALBEDO * c.radiance);
                }
            }
        EXPECT_GT(inside, W * H / 20);
        if (c.roofed) {
            EXPECT_LT(roofed_sum / std::max(inside, 1), 0.03);
        } else if (c.upper_half) {
            // The row compares a range of normals, several tolerances apart, not one value.
            EXPECT_GT(highest - lowest, 0.1 * ALBEDO);
        }
        EXPECT_EQ(wrong, 0);
        if (HasFailure()) {
            const std::string stem = ::testing::TempDir() + "swrc_lit_road_ibl_" + c.name + "_";
            write_ppm(stem + "expected.ppm", expected, 1.0f);
            write_ppm(stem + "got.ppm", got, 1.0f);
            write_ppm(stem + "difference.ppm", difference, 1.0f);
            ADD_FAILURE() << "images kept as " << stem << "{expected,got,difference}.ppm";
            return;
        }
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
    }
}

// With a map radius the shadow rays towards the sky are first built into a visibility map,
// and the frame's hits take the sky's unshadowed light times the visibility the map holds
// there. Under the open sky the map holds 1 and the ball reflects albedo x L as without it;
// under the roof the map holds next to 0, and a frozen map gives the same pixels when the roof
// no longer stops occlusion rays, where rays traced afresh would see the whole sky.
TEST_F(Swrc_lit_road, a_visibility_map_stands_for_the_shadow_rays_towards_the_sky)
{
    const struct {
        const char* name;
        bool roofed;
    } cases[] = {{"open_sky", false}, {"under_a_roof", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
        roof = Roof();
        roof.on = c.roofed;
        roof.height = 3.0f;
        sky = Sky();
        sky.lit = true;
        sky.radiance = 0.5f;
        sky.map_radius = 1.0f;
        sky.map_mode = 2;
        load(false, 0, false, Light_setup(), true, 0.0f, false, 0.0f, true);
        ASSERT_FALSE(HasFatalFailure());
        const double want = ALBEDO * sky.radiance;
        // Each ball pixel's green over the open-sky value.
        const auto frame = [&](std::vector<double>* shares) {
            RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
            ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();
            shares->clear();
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x) {
                    V3 origin, p, n;
                    plane_point(float(x) + 0.5f, float(y) + 0.5f, &origin, &p);
                    if (std::sqrt(p.x * p.x + p.y * p.y) > 0.85 * BALL * (origin.z - BALL) / origin.z ||
                        !ball_facet_normal(origin, p - origin, &n))
                        continue;
                    float pixel[4];
                    target.get_tile(0, 0, 0)->get_pixel(x, y, pixel);
                    shares->push_back(pixel[1] / want);
                }
        };
        std::vector<double> built;
        frame(&built);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(world->log.count_severity(LOG::SEV_ERROR), 0) << world->log.all_text();
        ASSERT_GT(built.size(), std::size_t(W * H / 20));

        const ASSEMBLY::Access_assembly assembly("plane", tx);
        DB::Tag render_data;
        {
            const DB::Access<RENDER::Render_scene_data> data(assembly.get_render_scene_data(), tx);
            render_data = data->get_data(SWRC::RENDER_DATA_NAME);
        }
        const DB::Tag ibl = SWRC::locate_map(tx, render_data, "ibl");
        ASSERT_TRUE(ibl.is_valid());
        {
            const DB::Access<ICMAP::IC_map_element> map(ibl, tx);
            ASSERT_NE(map.get_ptr(), nullptr);
            EXPECT_GT(map->get_particles().size(), 10u) << world->log.all_text();
            EXPECT_EQ(map->value_dimension(), 1u);
        }
        if (!c.roofed) {
            // The regions are a quadrature of the sky; the map's visibilities are all 1.
            for (double share : built)
                ASSERT_NEAR(share, 1.0, 0.015);
            continue;
        }
        // The map keeps the share of the shadow rays that got out, which the few that slip
        // under the roof's edge near the horizon make a little more than their light's share.
        double sum = 0.0;
        for (double share : built)
            sum += share;
        EXPECT_LT(sum / double(built.size()), 0.1);

        // Occlusion rays no longer see the roof; the frozen map still says they do.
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
            for (TRAVERSE::Leaf_object& o : objects) {
                const char* name = tx->tag_to_name(o.m_tag);
                if (name && std::strcmp(name, "plate_roof") == 0)
                    o.m_flags &= ~(1u << 11);
            }
            PAGER::assign(&patched->m_objects, objects, tx);
            tx->store(scene, patched.release());
        }
        std::vector<double> frozen;
        frame(&frozen);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(SWRC::locate_map(tx, render_data, "ibl"), ibl);
        ASSERT_EQ(frozen.size(), built.size());
        for (std::size_t i = 0; i < frozen.size(); ++i)
            ASSERT_NEAR(frozen[i], built[i], 1e-5) << i;
    }
}

// With a map radius the scene's final gather is first built into a map, which the frame's
// gathers then look up: the furnace still reads one, from a map that holds records of the
// ball. Frozen, the map outlives a darker sky: where it answers, the ball still reads the
// white sky it was built under, where it cannot, a fresh gather reads the grey one.
TEST_F(Swrc_lit_road, a_final_gather_map_answers_the_frame_gathers)
{
    gather_mode = 2;
    gather_radius = 2.0f;
    load(false, 0, false, Light_setup(), true, 16.0f);
    ASSERT_FALSE(HasFatalFailure());
    // The disc's pixels, and each one's red after a frame.
    auto frame = [&](std::vector<float>* reds) {
        RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
        ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();
        reds->clear();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                V3 origin, p;
                plane_point(float(x) + 0.5f, float(y) + 0.5f, &origin, &p);
                if (std::sqrt(p.x * p.x + p.y * p.y) > 0.85 * BALL * (origin.z - BALL) / origin.z)
                    continue;
                float pixel[4];
                target.get_tile(0, 0, 0)->get_pixel(x, y, pixel);
                reds->push_back(pixel[0]);
            }
    };
    std::vector<float> white;
    frame(&white);
    // The module's start made the map's trace contexts known: nothing went wrong on the way.
    EXPECT_EQ(world->log.count_severity(LOG::SEV_ERROR), 0) << world->log.all_text();
    ASSERT_GT(white.size(), std::size_t(W * H / 20));
    for (float v : white)
        EXPECT_NEAR(v, 1.0f, 1e-3f);

    const ASSEMBLY::Access_assembly assembly("plane", tx);
    DB::Tag render_data;
    {
        const DB::Access<RENDER::Render_scene_data> data(assembly.get_render_scene_data(), tx);
        render_data = data->get_data(SWRC::RENDER_DATA_NAME);
    }
    const DB::Tag fg = SWRC::locate_map(tx, render_data, "fg");
    ASSERT_TRUE(fg.is_valid());
    {
        const DB::Access<ICMAP::IC_map_element> map(fg, tx);
        ASSERT_NE(map.get_ptr(), nullptr);
        EXPECT_GT(map->get_particles().size(), 10u) << world->log.all_text();
        EXPECT_EQ(map->value_dimension(), 3u);
    }
    EXPECT_TRUE(render->get()->localize_map(tx, "plane", "fg", 1)) << world->log.all_text();

    // The sky turns grey; the frozen map keeps its tag and its white records.
    {
        std::unique_ptr<TRAVERSE::Scene> patched;
        std::vector<TRAVERSE::Leaf_func> functions;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
            for (std::uint32_t i = 0; i < traversed.get_scene().m_functions.m_count; ++i) {
                const TRAVERSE::Leaf_func* leaf =
                    traversed.function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i));
                functions.push_back(leaf ? *leaf : TRAVERSE::Leaf_func());
            }
        }
        TRAVERSE::Leaf_func& sky = functions.back();
        sky.m_data = std::make_shared<TRAVERSE::Parameter_block>(32);
        const float grey[8] = {0.5f, 0.5f, 0.5f, 1, 0.5f, 0.5f, 0.5f, 1};
        std::memcpy(sky.m_data->data(), grey, sizeof grey);
        PAGER::assign(&patched->m_functions, functions, tx);
        tx->store(scene, patched.release());
    }
    std::vector<float> grey;
    frame(&grey);
    EXPECT_EQ(SWRC::locate_map(tx, render_data, "fg"), fg);
    std::size_t from_map = 0, fresh = 0;
    for (float v : grey) {
        from_map += std::fabs(v - 1.0f) <= 1e-3f;
        fresh += std::fabs(v - 0.5f) <= 1e-3f;
    }
    EXPECT_EQ(from_map + fresh, grey.size());
    EXPECT_GT(from_map, grey.size() / 2) << fresh << " fresh";
}

// A map-only render call builds the maps and leaves the canvases as they were.
TEST_F(Swrc_lit_road, a_map_only_call_renders_no_frame)
{
    gather_radius = 2.0f;
    load(false, 0, false, Light_setup(), true, 16.0f);
    ASSERT_FALSE(HasFatalFailure());
    {
        std::unique_ptr<TRAVERSE::Scene> patched;
        {
            TRAVERSE::Access_scene traversed(scene, tx);
            patched.reset(new TRAVERSE::Scene(traversed.get_scene()));
        }
        patched->m_options.get_attributes().set_bool_attrib(ATTR::Attribute::id_lookup("ext_map_update_mode"), true,
                                                            true);
        tx->store(scene, patched.release());
    }
    RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
    const float mark[4] = {0.25f, 0.25f, 0.25f, 0.25f};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            target.get_tile(0, 0, 0)->set_pixel(x, y, mark);
    ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float pixel[4];
            target.get_tile(0, 0, 0)->get_pixel(x, y, pixel);
            ASSERT_EQ(pixel[0], 0.25f) << x << " " << y;
        }
    EXPECT_TRUE(render->get()->localize_map(tx, "plane", "fg", 1)) << world->log.all_text();
}

// A mirror under a rectangle light the camera may see: where the mirrored eye ray meets the
// light's face the mirror shows its radiance, elsewhere the black sky.
TEST_F(Swrc_lit_road, a_mirror_shows_the_light_it_faces)
{
    Light_setup light;
    light.rectangle = true;
    light.visible = true;
    light.at = {0.5, 0.25, 2.0};
    light.size_x = 4.0f;
    light.size_y = 3.0f;
    load(false, 0, false, light);
    ASSERT_FALSE(HasFatalFailure());
    RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
    ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();
    std::vector<float> expected(std::size_t(W) * H * 4, 0.0f), got(expected.size()), difference(expected.size());
    int lit = 0, dark = 0, wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t at = (std::size_t(y) * W + std::size_t(x)) * 4;
            target.get_tile(0, 0, 0)->get_pixel(x, y, &got[at]);
            V3 origin, p;
            if (!plane_point(float(x) + 0.5f, float(y) + 0.5f, &origin, &p))
                continue;
            // The mirrored ray from p reaches the light's plane at q.
            const V3 view = p - origin;
            const double t = light.at.z / -view.z;
            const double qx = p.x + view.x * t - light.at.x, qy = p.y + view.y * t - light.at.y;
            const double inside = std::fmin(light.size_x * 0.5 - std::fabs(qx), light.size_y * 0.5 - std::fabs(qy));
            if (std::fabs(inside) < 0.1)
                continue;
            const float want = inside > 0.0 ? 1.0f : 0.0f;
            (inside > 0.0 ? lit : dark)++;
            for (int k = 0; k < 3; ++k) {
                expected[at + std::size_t(k)] = want;
                difference[at + std::size_t(k)] = std::fabs(got[at + std::size_t(k)] - want);
                wrong += !(std::fabs(got[at + std::size_t(k)] - want) <= 1e-5f);
            }
        }
    EXPECT_GT(lit, W * H / 50);
    EXPECT_GT(dark, W * H / 4);
    EXPECT_EQ(wrong, 0);
    if (HasFailure()) {
        const std::string stem = ::testing::TempDir() + "swrc_lit_road_mirror_";
        write_ppm(stem + "expected.ppm", expected, 1.0f);
        write_ppm(stem + "got.ppm", got, 1.0f);
        write_ppm(stem + "difference.ppm", difference, 1.0f);
        ADD_FAILURE() << "images kept as " << stem << "{expected,got,difference}.ppm";
    }
}

// A mirror under a glowing plate the camera does not see: where the mirrored eye ray meets the
// plate the mirror shows what the plate's shader gives, elsewhere the black sky.
TEST_F(Swrc_lit_road, a_mirror_reflects_what_its_reflection_rays_meet)
{
    load(false, 0, false, point_at(0, 0, 5), false, 0.0f, true);
    ASSERT_FALSE(HasFatalFailure());
    RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
    ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();
    std::vector<float> expected(std::size_t(W) * H * 4, 0.0f), got(expected.size()), difference(expected.size());
    int lit = 0, dark = 0, wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t at = (std::size_t(y) * W + std::size_t(x)) * 4;
            target.get_tile(0, 0, 0)->get_pixel(x, y, &got[at]);
            V3 origin, p;
            if (!plane_point(float(x) + 0.5f, float(y) + 0.5f, &origin, &p))
                continue;
            const V3 view = p - origin;
            const double t = GLOW_HEIGHT / -view.z;
            const double inside = std::fmin(P - std::fabs(p.x + view.x * t), P - std::fabs(p.y + view.y * t));
            if (std::fabs(inside) < 0.1)
                continue;
            (inside > 0.0 ? lit : dark)++;
            for (int k = 0; k < 3; ++k) {
                const float want = inside > 0.0 ? GLOW_COLOUR[k] : 0.0f;
                expected[at + std::size_t(k)] = want;
                difference[at + std::size_t(k)] = std::fabs(got[at + std::size_t(k)] - want);
                wrong += !(std::fabs(got[at + std::size_t(k)] - want) <= 1e-5f);
            }
        }
    EXPECT_GT(lit, W * H / 50);
    EXPECT_GT(dark, W * H / 4);
    EXPECT_EQ(wrong, 0);
    if (HasFailure()) {
        const std::string stem = ::testing::TempDir() + "swrc_lit_road_reflection_";
        write_ppm(stem + "expected.ppm", expected, 1.0f);
        write_ppm(stem + "got.ppm", got, 1.0f);
        write_ppm(stem + "difference.ppm", difference, 1.0f);
        ADD_FAILURE() << "images kept as " << stem << "{expected,got,difference}.ppm";
    }
}

// A flat glossy lobe under the glowing plate, lit only by what its glossy rays meet: the
// albedo / pi x the plate's colour x the plate's form factor, where all of the plate lies
// within a right angle of the mirror direction; unbiased over the image.
// Glossy rays traced at every hit, and a glossy map built first whose records the frame's
// lookups then read: both bring back the glowing plate's light.
TEST_F(Swrc_lit_road, glossy_rays_bring_back_what_they_meet)
{
    std::vector<float> traced;
    for (const float radius : {0.0f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "glossy map radius " << radius);
        glossy_radius = radius;
        std::vector<float> got;
        glossy_frame(&got);
        if (HasFatalFailure())
            return;
        if (radius == 0.0f) {
            traced = got;
            continue;
        }
        const ASSEMBLY::Access_assembly assembly("plane", tx);
        DB::Tag render_data;
        {
            const DB::Access<RENDER::Render_scene_data> data(assembly.get_render_scene_data(), tx);
            render_data = data->get_data(SWRC::RENDER_DATA_NAME);
        }
        const DB::Access<ICMAP::IC_map_element> map(SWRC::locate_map(tx, render_data, "glossy"), tx);
        ASSERT_NE(map.get_ptr(), nullptr);
        EXPECT_GT(map->get_particles().size(), 10u) << world->log.all_text();
        EXPECT_EQ(world->log.count_severity(LOG::SEV_ERROR), 0) << world->log.all_text();
        // Records stand in for traced rays: not the same pixels.
        ASSERT_EQ(got.size(), traced.size());
        int differ = 0;
        for (std::size_t i = 0; i < got.size(); ++i)
            differ += got[i] != traced[i];
        EXPECT_GT(differ, 0);
    }
}

void Swrc_lit_road::glossy_frame(std::vector<float>* pixels)
{
    render.reset();
    approximation.reset();
    regions.reset();
    world.reset();
    load(false, 0, false, point_at(0, 0, 5), false, 0.0f, true, 256.0f);
    ASSERT_FALSE(HasFatalFailure());
    RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
    ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();
    const std::vector<V3> plate = {{-P, -P, GLOW_HEIGHT}, {P, -P, GLOW_HEIGHT}, {P, P, GLOW_HEIGHT}, {-P, P, GLOW_HEIGHT}};
    const double reference = ALBEDO / PI * GLOW_COLOUR[1] * polygon_irradiance({0, 0, 0}, plate);
    std::vector<float> expected(std::size_t(W) * H * 4, 0.0f), got(expected.size()), difference(expected.size());
    int compared = 0, wrong = 0;
    double ratio_sum = 0.0, ratio_squares = 0.0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const std::size_t at = (std::size_t(y) * W + std::size_t(x)) * 4;
            target.get_tile(0, 0, 0)->get_pixel(x, y, &got[at]);
            V3 origin, p;
            if (!plane_point(float(x) + 0.5f, float(y) + 0.5f, &origin, &p))
                continue;
            const V3 view = p - origin;
            const V3 mirror{view.x, view.y, -view.z};
            bool within = true;
            for (const V3& corner : plate)
                within = within && dot(mirror, corner - p) > 0.0;
            if (!within)
                continue;
            const double form = polygon_irradiance(p, plate);
            ++compared;
            for (int k = 0; k < 3; ++k) {
                const double want = ALBEDO / PI * GLOW_COLOUR[k] * form;
                expected[at + std::size_t(k)] = float(want);
                difference[at + std::size_t(k)] = float(std::fabs(got[at + std::size_t(k)] - want));
            }
            const double want = ALBEDO / PI * GLOW_COLOUR[1] * form;
            wrong += !(std::fabs(got[at + 1] - want) <= 0.5 * reference);
            ratio_sum += got[at + 1] / want;
            ratio_squares += (got[at + 1] / want) * (got[at + 1] / want);
        }
    ASSERT_GT(compared, W * H / 4);
    EXPECT_EQ(wrong, 0);
    const double mean = ratio_sum / compared;
    const double sigma = std::sqrt(std::fmax(0.0, ratio_squares / compared - mean * mean) / (compared - 1));
    // Records interpolated across their reach carry the light's change over it: 5% more.
    const double bias = glossy_radius > 0.0f ? 0.05 : 0.0;
    EXPECT_LE(std::fabs(mean - 1.0), bias + 3.0 * sigma) << "mean " << mean << " sigma " << sigma;
    if (HasFailure()) {
        const std::string stem = ::testing::TempDir() + "swrc_lit_road_glossy_rays_";
        const float scale = float(0.8 / reference);
        write_ppm(stem + "expected.ppm", expected, scale);
        write_ppm(stem + "got.ppm", got, scale);
        write_ppm(stem + "difference.ppm", difference, scale);
        ADD_FAILURE() << "images kept as " << stem << "{expected,got,difference}.ppm";
    }
    *pixels = got;
}

// A point light between the receiver and a mirror plate above it: the receiver gets the
// light's own light and, by way of the mirror, that of its mirror image. The caustic photon
// map holds the second, which the receiver reads at its points; without the map the mirror
// adds nothing.
TEST_F(Swrc_lit_road, the_caustic_map_adds_the_light_of_the_mirror_image)
{
    const double light_z = 1.0, mirror_z = 1.5, image_z = 2.0 * mirror_z - light_z;
    for (const std::uint32_t photons : {0u, 200000u}) {
        SCOPED_TRACE(testing::Message() << photons << " caustic photons");
        mirror_height = float(mirror_z);
        caustic_photons = photons;
        render.reset();
        approximation.reset();
        regions.reset();
        world.reset();
        load(false, 0, false, point_at(0, 0, light_z));
        ASSERT_FALSE(HasFatalFailure());
        RENDER::Memory_render_target target(W, H, ATTR::TYPE_COLOR);
        ASSERT_TRUE(render->get()->render(tx, "plane", camera_instance, &target)) << world->log.all_text();
        EXPECT_EQ(world->log.count_severity(LOG::SEV_ERROR), 0) << world->log.all_text();
        int compared = 0, wrong = 0;
        double ratio_sum = 0.0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                V3 origin, p;
                if (!plane_point(float(x) + 0.5f, float(y) + 0.5f, &origin, &p))
                    continue;
                // Light reflected by the plate reaches the points its image sees through it.
                const double t = (image_z - mirror_z) / image_z;
                if (std::fabs(p.x * t) > P - 0.1 || std::fabs(p.y * t) > P - 0.1)
                    continue;
                const V3 d = V3{0, 0, light_z} - p, m = V3{0, 0, image_z} - p;
                const double direct = d.z / std::pow(norm(d), 3.0);
                const double mirrored = photons > 0 ? m.z / std::pow(norm(m), 3.0) : 0.0;
                const double want = ALBEDO * (direct + mirrored);
                float pixel[4];
                target.get_tile(0, 0, 0)->get_pixel(x, y, pixel);
                ++compared;
                ratio_sum += pixel[1] / want;
                wrong += !(std::fabs(pixel[1] - want) <= (photons > 0 ? 0.15 : 2e-3) * want);
            }
        ASSERT_GT(compared, W * H / 4);
        EXPECT_EQ(wrong, 0) << "mean ratio " << ratio_sum / compared << " over " << compared;
        EXPECT_NEAR(ratio_sum / compared, 1.0, photons > 0 ? 0.05 : 2e-3);
    }
}

Light_setup point_at(double x, double y, double z)
{
    Light_setup l;
    l.at = {x, y, z};
    return l;
}

Light_setup rectangle_at(double z, float sx, float sy, float samples)
{
    Light_setup l;
    l.rectangle = true;
    l.at = {0.3, -0.2, z};
    l.size_x = sx;
    l.size_y = sy;
    l.samples = samples;
    return l;
}

INSTANTIATE_TEST_SUITE_P(
    Lights, Swrc_lit_road_cases,
    ::testing::Values(Lit_case{"point", false, point_at(0.5, -0.3, 2.0), 0, false, 2e-3f},
                      Lit_case{"point_through_three_glass_plates", false, point_at(0, 0, 2.0), 3, false, 2e-3f},
                      Lit_case{"point_behind_glass_and_an_opaque_plate", false, point_at(0, 0, 2.0), 3, true, 2e-3f},
                      Lit_case{"point_by_the_light_loop", false, point_at(0.5, -0.3, 2.0), 0, false, 2e-3f, true},
                      Lit_case{"point_behind_glass_and_an_opaque_plate_by_the_light_loop", false, point_at(0, 0, 2.0),
                               3, true, 2e-3f, true},
                      Lit_case{"rectangle", false, rectangle_at(1.5, 2.0f, 1.0f, 256.0f), 0, false, 0.08f},
                      Lit_case{"rectangle_glossy_weighed", true, rectangle_at(1.5, 2.0f, 1.0f, 256.0f), 0, false,
                               0.12f}),
    [](const ::testing::TestParamInfo<Lit_case>& info) { return std::string(info.param.name); });

} // namespace
