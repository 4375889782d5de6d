// The render context and the shading state together: stacked planes in a master BSP, each an
// object of a traversed scene whose material names function leaves with built-in shaders of a
// constant colour (and a constant transparency), traced through the render context as the
// frame traces eye rays. Colours are compared with the closed form of the blend.
#include "raytrace/swrclib/swrclib_render_context.h"
#include "raytrace/swrclib/swrclib_shader_state.h"
#include "raytrace/swrclib/testing/swrclib_fixtures.h"
#include "raytrace/swrc/swrc_context.h"
#include "raytrace/swrc/swrc_framebuffer_outputs.h"
#include "raytrace/swrc/swrc_shader_light_state.h"
#include "scene/render/testing/named_target.h"

#include "base/log/testing/log_capture.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "raytrace/ral/testing/ral_fixtures.h"
#include "scene/element/access_texture.h"
#include "scene/element/scene_object_tri.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "base/attr/attribute.h"
#include "base/system/module.h"
#include "scene/element/function.h"
#include "scene/traverse/traverse_module.h"
#include "scene/traverse/traverse_options.h"
#include "softshader/runtime/softshader_module.h"
#include "softshader/runtime/state_symbols.h"
#include "softshader/runtime/testing/test_shaders.h"
#include "softshader/simplify/simplify_shader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace QV {
namespace SWRCLIB {
namespace {

using SOFTSHAD::Vector4;
using TESTING::Soup;
using TESTING::Soup_world;

TEST(Ray_type_masks, a_combined_type_takes_the_union_of_its_bits_and_0_the_eye_mask)
{
    const struct {
        std::uint32_t type, mask;
    } cases[] = {{0, 0x200002u},   {1, 0x200002u},  {2, 0x600008u},          {4, 0x600088u},
                 {8, 0x600020u},   {16, 0x600100u}, {32, 0x600800u},         {64, 0u},
                 {128, 0u},        {3, 0x60000Au},  {2 | 8, 0x600028u},      {16 | 64, 0x600100u},
                 {255, 0x6009AAu}, {0x101, 0x200002u}};
    for (const auto& c : cases)
        EXPECT_EQ(ray_type_mask_for(c.type), c.mask) << c.type;
    // Every entry of a context's table is the union of its bits' masks.
    Swrclib_render_context context(nullptr, DB::Tag(), nullptr);
    const std::uint32_t single[] = {1, 2, 4, 8, 16, 32};
    for (std::uint32_t t = 1; t < 256; ++t) {
        std::uint32_t want = 0;
        for (std::uint32_t s : single)
            if (t & s)
                want |= ray_type_mask_for(s);
        EXPECT_EQ(context.ray_type_mask[t], want) << t;
    }
    EXPECT_EQ(context.ray_type_mask[0], ray_type_mask_for(RAY_TYPE_EYE));
}

// Shaders that write one colour into "result", counting their runs.
class Colour_shader : public SHADER::Shader {
public:
    explicit Colour_shader(const Vector4& c, const char* output = SHADER::RESULT_STRING, const char* second = nullptr)
        : colour(c), name(output), also(second)
    {
    }
    void main(SHADER::State*, SHADER::Data_block* outputs) override
    {
        ++runs;
        for (const char* field : {name, also})
            if (float* r = field ? static_cast<float*>(outputs->get_field(field)) : nullptr) {
                r[0] = colour.x;
                r[1] = colour.y;
                r[2] = colour.z;
                r[3] = colour.w;
            }
    }
    // The function leaf that made it gives it back.
    void release() const override { delete this; }
    Vector4 colour;
    const char* name;
    const char* also;
    int runs = 0;
};

// What the built-in factory makes for each simplified form: its colour, and the shader once
// it is made.
struct Made {
    Vector4 colour;
    Colour_shader* shader = nullptr;
    // The shader writes the state's incident IOR, refracted IOR and inside flag instead.
    bool reads_ior = false;
    // The shader writes the index of the object its context shades and 1 for the top level.
    bool reads_object = false;
};

class Ior_reader : public Colour_shader {
public:
    Ior_reader() : Colour_shader(Vector4()) {}
    void main(SHADER::State* state, SHADER::Data_block* outputs) override
    {
        colour = Vector4(state->get_scalar(State_sym::INCIDENT_IOR), state->get_scalar(State_sym::REFRACTED_IOR),
                         float(state->get_int(State_sym::INSIDE)), 1.0f);
        Colour_shader::main(state, outputs);
    }
};

class Object_reader : public Colour_shader {
public:
    Object_reader() : Colour_shader(Vector4()) {}
    void main(SHADER::State* state, SHADER::Data_block* outputs) override
    {
        const SWSHADER::Shader_context* context = static_cast<SWSHADER::Shader_state*>(state)->get_context();
        const SWSHADER::Scene_leaf& object = context->get_current_leaves().object;
        colour = Vector4(float(object.index), object.assembly == SWSHADER::Scene_leaf::NONE ? 1.0f : 0.0f,
                         state->transform_point(1, 0, Vector3(0.0f)).z, 1.0f);
        Colour_shader::main(state, outputs);
    }
};

std::map<const SSHAD::Simplify_shader*, Made>& shaders_by_form()
{
    static std::map<const SSHAD::Simplify_shader*, Made> shaders;
    return shaders;
}

SHADER::Shader* colour_surface(int, const SSHAD::Simplify_shader* simplified)
{
    auto found = shaders_by_form().find(simplified);
    if (found == shaders_by_form().end())
        return nullptr;
    if (found->second.reads_object)
        found->second.shader = new Object_reader;
    else
        found->second.shader = found->second.reads_ior ? new Ior_reader : new Colour_shader(found->second.colour);
    return found->second.shader;
}

int runs_of(const std::shared_ptr<SSHAD::Simplify_shader>& form)
{
    const Colour_shader* shader = shaders_by_form()[form.get()].shader;
    return shader ? shader->runs : 0;
}

// The built-in BSDF of every function: it counts how often it is made ready for a hit.
int g_brdf_inits = 0;
std::atomic<int> g_brdfs_destroyed{0};
class Counting_brdf : public SOFTSHAD::TESTING::Test_brdf {
public:
    Counting_brdf() : Test_brdf(&g_brdfs_destroyed) { set_state_size(24); }
    void init_state(const SHADER::State&, const SHADER::Brdf_geom&, SHADER::Brdf_state*) const override
    {
        ++g_brdf_inits;
    }
};

SHADER::Brdf* counting_brdf(const SSHAD::Simplify_shader* simplified)
{
    return simplified ? new Counting_brdf : nullptr;
}

const TRAVERSE::Builtin_shader_factories FACTORIES = {&colour_surface, nullptr, &counting_brdf};

void expect_colour(const Vector4& got, const Vector4& want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-6f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-6f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-6f) << what;
    EXPECT_NEAR(got.w, want.w, 1e-6f) << what;
}

// The two colour arrays of the test's compiled function: whichever the declaration places
// second starts past the first 4096 bytes.
const char* const RUNS[2] = {"first_colour_run", "second_colour_run"};

Soup plane_at(float z)
{
    return {{-50.0f, -50.0f, z}, {50.0f, -50.0f, z}, {0.0f, 50.0f, z}};
}

// Planes at z = 0, -1, -2, ... seen from z = 5 looking down; each plane is object i with a
// material of one surface colour and, when given, a transparency.
class Plane_stack : public ::testing::Test {
protected:
    struct Plane {
        Vector4 colour;
        float transparency; // < 0: none
        // Outputs of this many colours before "result": the surface function is compiled.
        unsigned compiled_outputs = 0;
        // No material at all.
        bool bare = false;
        // Above 0: an IOR function of this value, and a surface shader that shows the IORs.
        float ior = 0.0f;
        // A surface shader that shows the object its context shades.
        bool reads_object = false;
    };

    ~Plane_stack() override
    {
        context.reset();
        TRAVERSE::set_builtin_shader_factories(nullptr);
    }
    void TearDown() override { shaders_by_form().clear(); }

    void build(const std::vector<Plane>& planes)
    {
        // The type tables the runtime's module fills as it starts.
        SWSHADER::Shader_context::init();
        TRAVERSE::set_builtin_shader_factories(&FACTORIES);
        RAL::TESTING::Scene_fixture fixture;
        std::vector<TRAVERSE::Leaf_func> functions(1);
        auto add_function = [&](const Vector4& c) {
            forms.emplace_back(new SSHAD::Simplify_shader);
            shaders_by_form()[forms.back().get()].colour = c;
            TRAVERSE::Leaf_func leaf;
            leaf.m_function = transaction.store(new SCENE::Object_tri);
            leaf.m_simplified = forms.back();
            functions.push_back(leaf);
            return std::uint32_t(functions.size() - 1);
        };
        for (std::size_t i = 0; i < planes.size(); ++i) {
            world.add_static({plane_at(-float(i))});
            TRAVERSE::Leaf_object& object = fixture.add_object();
            if (planes[i].bare)
                continue;
            object.m_materials.m_material_count = 1;
            if (planes[i].compiled_outputs) {
                functions.push_back(compiled_function(planes[i].compiled_outputs));
                object.m_materials.m_functions[KIND_SURFACE] = {std::uint32_t(functions.size() - 1)};
                compiled_colour = planes[i].colour;
            } else {
                object.m_materials.m_functions[KIND_SURFACE] = {add_function(planes[i].colour)};
                shaders_by_form()[forms.back().get()].reads_object = planes[i].reads_object;
            }
            if (planes[i].ior > 0.0f) {
                shaders_by_form()[forms.back().get()].reads_ior = true;
                const float n = planes[i].ior;
                object.m_materials.m_functions[KIND_IOR] = {add_function(Vector4(n, n, n, 1.0f))};
            }
            if (planes[i].transparency >= 0.0f) {
                const float t = planes[i].transparency;
                object.m_materials.m_functions[KIND_TRANSPARENCY] = {add_function(Vector4(t, t, t, t))};
            }
        }
        world.build();
        scene = fixture.store(&transaction);
        // The function table, as the traversal leaves it.
        TRAVERSE::Scene* patched = nullptr;
        {
            DB::Access<TRAVERSE::Scene> stored(scene, &transaction);
            patched = new TRAVERSE::Scene(*stored.get_ptr());
        }
        patched->m_options.section_cull = section;
        patched->m_functions.m_count = functions.size();
        auto* page = new TRAVERSE::Function_set::Page;
        for (std::size_t i = 0; i < functions.size(); ++i)
            page->m_entries[i] = functions[i];
        function_page = transaction.store(page);
        patched->m_functions.m_pages.push_back(function_page);
        transaction.store(scene, patched);
        intersector.reset(new Intersector(world.sources()));
        context.reset(new Swrclib_render_context(&transaction, scene, intersector.get()));
        // The soups carry no object flags: every ray type sees every plane.
        for (std::uint32_t& mask : context->ray_type_mask)
            mask = 0xFFFFFFFFu;
        context->background_top = Vector4(0.0f, 0.0f, 1.0f, 0.0f);
        context->background_bottom = Vector4(1.0f, 0.0f, 0.0f, 0.0f);
    }

    // A function leaf of a declaration whose outputs are two arrays of `count` colours; its
    // shader is what the software-shader module builds for it.
    TRAVERSE::Leaf_func compiled_function(unsigned count)
    {
        auto* decl = new FUNCDECL::Function_decl;
        decl->add_output(new ATTR::Attribute(ATTR::TYPE_COLOR, RUNS[0], count));
        decl->add_output(new ATTR::Attribute(ATTR::TYPE_COLOR, RUNS[1], count));
        const DB::Tag declaration = transaction.store(decl, "big_decl");
        const DB::Tag function = transaction.store(
            new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration)), "big_fn");
        TRAVERSE::Leaf_func leaf;
        EXPECT_TRUE(TRAVERSE::make_function_leaf(&leaf, function, &transaction, nullptr));
        return leaf;
    }

    RDIFF::Ray_diff down(float x = 0.0f, float y = 0.0f) const
    {
        RDIFF::Ray_diff ray;
        ray.origin = Vector3f(x, y, 5.0f);
        ray.direction = Vector3f(0.0f, 0.0f, -1.0f);
        return ray;
    }

    GAP::TESTING::Job_transaction transaction;
    Soup_world world;
    DB::Tag scene;
    std::vector<std::shared_ptr<SSHAD::Simplify_shader>> forms;
    std::unique_ptr<Intersector> intersector;
    std::unique_ptr<Swrclib_render_context> context;
    Vector4 compiled_colour;
    DB::Tag function_page;
    TRAVERSE::Section_cull_options section;
};

// The renderer's shadow chain over the render context: each shadow ray's state, its
// transparency, and the chain's own bound.
class Context_shadows : public SWRC::Shadow_context {
public:
    Context_shadows(Swrclib_render_context* context, int chain_limit) : m_context(context), m_limit(chain_limit) {}
    bool traced_shadows() const override { return true; }
    int max_shadow_depth() const override { return m_limit; }
    Swrclib_state* trace_shadow(const RDIFF::Ray_diff& ray, float t_near, float t_far, Swrclib_state* parent) override
    {
        return m_context->trace_shadow(ray, t_near, t_far, parent);
    }
    SWRC::Spectrum gather_transparency(Swrclib_state* state) override { return state->gather_transparency(); }
    void release_shadow_state(Swrclib_state* state) override { state->release(); }

private:
    Swrclib_render_context* m_context;
    int m_limit;
};

// A light straight above a floor under three surfaces of transparency 0.5: an eighth of it
// arrives while the shadow rays may go on past the third surface; a chain cut before it ends,
// by the context's shadow depth or by the chain's bound, counts as blocked.
TEST_F(Plane_stack, shadow_rays_through_three_transparent_surfaces_pass_or_are_blocked)
{
    const Vector4 grey(0.5f, 0.5f, 0.5f, 1.0f);
    build({{grey, 0.5f}, {grey, 0.5f}, {grey, 0.5f}, {grey, -1.0f}});
    const struct {
        std::uint32_t context_depth;
        int chain_limit;
        float light;
        std::uint64_t rays;
    } cases[] = {{5, 5, 0.125f, 4}, {4, 127, 0.125f, 4}, {3, 127, 0.0f, 4}, {3, 3, 0.0f, 3}, {2, 127, 0.0f, 3}};
    for (const auto& c : cases) {
        context->max_shadow_depth = c.context_depth;
        RDIFF::Ray_diff ray = down();
        ray.origin = Vector3f(0.0f, 0.0f, -2.5f);
        Swrclib_state* floor = context->trace(ray, RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, nullptr);
        ASSERT_NE(floor, nullptr);
        ASSERT_TRUE(floor->get_intersection().has_hit());
        const std::uint64_t before = context->ray_count[RAY_TYPE_SHADOW];
        Context_shadows shadows(context.get(), c.chain_limit);
        const SWRC::Spectrum s = SWRC::compute_shadowing(floor, &shadows, SWRC::Vector(0.0f, 0.0f, 1.0f), 20.0f);
        floor->release();
        EXPECT_NEAR(s[0], c.light, 1e-6f) << c.context_depth << " " << c.chain_limit;
        EXPECT_EQ(context->ray_count[RAY_TYPE_SHADOW] - before, c.rays) << c.context_depth << " " << c.chain_limit;
    }
}

// What the software-shader module builds: a shader writing the colour into "result".
struct Compiled_shader : SOFTSHAD::TESTING::Test_software_shader {
    Vector4 colour;
    bool brdf = false;
    std::atomic<int> destroyed{0};
    bool is_brdf_shader() const override { return brdf; }
    SHADER::Brdf* new_brdf_instance(SHADER::Data_block*) override { return new SOFTSHAD::TESTING::Test_brdf(&destroyed); }
    SHADER::Shader* new_shader_instance(SHADER::Data_block*) override
    {
        made = new Colour_shader(colour, RUNS[0], RUNS[1]);
        return made;
    }
    Colour_shader* made = nullptr;
};
Compiled_shader* g_compiled = nullptr;

class Compiled_builder : public SOFTSHAD::Software_shader_builder {
public:
    SOFTSHAD::Software_shader* create_shader(const SOFTSHAD::Sw_shader_settings&, DB::Transaction*,
                                             const DB::Tag&) override
    {
        return g_compiled;
    }
    SHADER::Shader_system* get_system() override { return nullptr; }
    SHADERDB::IShader_db* get_shaderdb() override { return nullptr; }
    bool is_korvid_trace() override { return false; }
    void set_temp_directory(const std::string&) override {}
    void set_builtin_brdf_switch(int) override {}
};

std::unique_ptr<SOFTSHAD::Software_shader_builder> make_compiled_builder()
{
    return std::unique_ptr<SOFTSHAD::Software_shader_builder>(new Compiled_builder);
}

class Compiled_plane : public Plane_stack {
protected:
    Compiled_plane()
    {
        SOFTSHAD::set_software_shader_builder_factory(&make_compiled_builder);
        soft.reset(new SYSTEM::Access_module<SOFTSHAD::Softshader_module>());
        // The leaves give their shaders back through the traversal's module.
        traversal.reset(new SYSTEM::Access_module<TRAVERSE::Traverse_module>());
        g_compiled = &compiled;
    }
    ~Compiled_plane() override
    {
        context.reset();
        intersector.reset();
        // The leaves give their shaders back while the module is there to take them.
        if (function_page.is_valid())
            transaction.store(function_page, new TRAVERSE::Function_set::Page);
        traversal.reset();
        soft.reset();
        SOFTSHAD::set_software_shader_builder_factory(nullptr);
        g_compiled = nullptr;
    }
    Compiled_shader compiled;
    std::unique_ptr<SYSTEM::Access_module<SOFTSHAD::Softshader_module>> soft;
    std::unique_ptr<SYSTEM::Access_module<TRAVERSE::Traverse_module>> traversal;
};

// A compiled function whose outputs need more than the pool's 4096-byte blocks gets a block of
// their size, so an output beyond the first 4096 bytes is written and gathered back.
TEST_F(Compiled_plane, outputs_past_4096_bytes_get_a_block_of_their_size)
{
    compiled.colour = Vector4(0.3f, 0.6f, 0.9f, 1.0f);
    build({{compiled.colour, -1.0f, 300}});
    const char* late = nullptr;
    {
        DB::Access<TRAVERSE::Function_set::Page> page(function_page, &transaction);
        const TRAVERSE::Leaf_func& leaf = page->m_entries[1];
        for (const char* name : RUNS)
            if (leaf.get_offset_for_out_parameter(name, TRAVERSE::Leaf_func::INTERNAL_NAMES) >= 4096)
                late = name;
        ASSERT_NE(late, nullptr);
        ASSERT_GT(leaf.m_output_size, 4096u);
    }
    Swrclib_state* eye = context->trace(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, nullptr);
    ASSERT_NE(eye, nullptr);
    Vector4 colour(-1, -1, -1, -1);
    SOFTSHAD::Variable_out_struct out;
    out.m_def = SOFTSHAD::Variable_def(late);
    out.m_type = SOFTSHAD::Type_code::COLOR;
    out.m_result = &colour;
    bool ok = false;
    eye->gather(SOFTSHAD::Gather_result(0, 1, &out), &ok, false);
    eye->release();
    EXPECT_TRUE(ok);
    expect_colour(colour, compiled.colour, "past the first 4096 bytes");
}

// A frame output named after an output of the hit's shader shows that output, beside the
// result and from the same single run of the shader; an output the shader does not have, a
// miss, and an output whose type differs from the shader's show nothing.
TEST_F(Compiled_plane, frame_outputs_named_after_shader_outputs_show_them)
{
    compiled.colour = Vector4(0.3f, 0.6f, 0.9f, 1.0f);
    build({{compiled.colour, -1.0f, 1}});
    SWRC::Swrc_context render(&transaction, scene, intersector.get());
    RENDER::TESTING::Named_target target(4, 4,
                                {{"", ATTR::TYPE_COLOR},
                                 {RUNS[0], ATTR::TYPE_COLOR},
                                 {RUNS[1], ATTR::TYPE_COLOR},
                                 {"no_such_output", ATTR::TYPE_COLOR},
                                 {RUNS[1], ATTR::TYPE_SCALAR}});
    const SWRC::Framebuffer_outputs outputs(&target);
    ASSERT_EQ(outputs.size(), 5u);
    ASSERT_TRUE(outputs.contains_result_output());
    Intersection_state hit;
    ASSERT_TRUE(render.trace(hit, down(), SWRC::RAY_EYE, 0.0, NO_HIT_DISTANCE));
    LOG::TESTING::Log_capture log;
    std::map<std::string, bool> produced;
    for (std::size_t i = 1; i < outputs.size(); ++i) {
        unsigned char value[64];
        std::memset(value, 0, sizeof value);
        const bool ok = render.write_output(hit, outputs, i, value);
        const std::string name = outputs.get_variable(i).name ? outputs.get_variable(i).name : "";
        const std::string key = name + (outputs.get_type_id(i) == SWRC::OUTPUT_COLOR ? "" : " scalar");
        produced[key] = ok;
        if (ok) {
            Vector4 c;
            std::memcpy(&c, value, sizeof c);
            expect_colour(c, compiled.colour, key.c_str());
        }
    }
    ASSERT_NE(compiled.made, nullptr);
    EXPECT_EQ(compiled.made->runs, 1);
    EXPECT_TRUE(produced[RUNS[0]]);
    EXPECT_TRUE(produced[RUNS[1]]);
    EXPECT_FALSE(produced["no_such_output"]);
    EXPECT_FALSE(produced[std::string(RUNS[1]) + " scalar"]);
    // A miss has no shader to ask.
    RDIFF::Ray_diff up = down();
    up.direction = Vector3f(0.0f, 3.0f, 0.0f);
    Intersection_state miss;
    EXPECT_FALSE(render.trace(miss, up, SWRC::RAY_EYE, 0.0, NO_HIT_DISTANCE));
    unsigned char value[64];
    for (std::size_t i = 1; i < outputs.size(); ++i)
        EXPECT_FALSE(render.write_output(miss, outputs, i, value)) << i;
}

TEST_F(Plane_stack, a_hit_shows_its_materials_colour_and_a_miss_the_background)
{
    build({{Vector4(0.25f, 0.5f, 0.75f, 1.0f), -1.0f}});
    expect_colour(context->trace_main(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr),
                  Vector4(0.25f, 0.5f, 0.75f, 1.0f), "hit");
    EXPECT_EQ(runs_of(forms[0]), 1);
    EXPECT_EQ(context->ray_count[RAY_TYPE_EYE], 1u);
    // Looking up and away: the vertical blend of the two background colours, clear.
    RDIFF::Ray_diff up = down();
    up.direction = Vector3f(0.0f, 3.0f, 0.0f);
    expect_colour(context->trace_main(up, RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr), Vector4(0, 0, 1, 0), "up");
    up.direction = Vector3f(1.0f, 0.0f, 0.0f);
    expect_colour(context->trace_main(up, RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr), Vector4(0.5f, 0, 0.5f, 0),
                  "level");
    // While a map is built, a missed eye ray shows nothing at all.
    context->map_build_kind = 2;
    expect_colour(context->trace_main(up, RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr), Vector4(0, 0, 0, 0),
                  "map build");
}

// Three surfaces of transparency 0.5 over a background: each blends half of itself with half
// of what lies behind, as long as the refraction depth lets the next ray go.
TEST_F(Plane_stack, transparency_through_three_surfaces_blends_or_is_cut_at_the_depth_limit)
{
    const Vector4 c[3] = {Vector4(1, 0, 0, 1), Vector4(0, 1, 0, 1), Vector4(0, 0, 1, 1)};
    build({{c[0], 0.5f}, {c[1], 0.5f}, {c[2], 0.5f}});
    // Straight down the background is the even blend of its two colours, clear.
    const Vector4 background(0.5f, 0.0f, 0.5f, 0.0f);
    auto blend = [](const Vector4& front, const Vector4& behind) {
        return Vector4(0.5f * front.x + 0.5f * behind.x, 0.5f * front.y + 0.5f * behind.y,
                       0.5f * front.z + 0.5f * behind.z, 0.5f * front.w + 0.5f * behind.w);
    };
    const Vector4 black(0, 0, 0, 0);
    const struct {
        std::uint32_t refraction_depth;
        Vector4 want;
        std::uint64_t transparent_rays;
    } cases[] = {
        {3, blend(c[0], blend(c[1], blend(c[2], background))), 3},
        // The third surface's ray would be the third in a row past two: refused, nothing behind.
        {2, blend(c[0], blend(c[1], blend(c[2], black))), 2},
        {0, blend(c[0], black), 0},
    };
    for (const auto& k : cases) {
        context->set(&transaction, scene, intersector.get());
        for (std::uint32_t& mask : context->ray_type_mask)
            mask = 0xFFFFFFFFu;
        context->background_top = Vector4(0.0f, 0.0f, 1.0f, 0.0f);
        context->background_bottom = Vector4(1.0f, 0.0f, 0.0f, 0.0f);
        context->max_refraction_depth = k.refraction_depth;
        const Vector4 got = context->trace_main(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr);
        expect_colour(got, k.want, ("refraction depth " + std::to_string(k.refraction_depth)).c_str());
        EXPECT_EQ(context->ray_count[RAY_TYPE_TRANSPARENT], k.transparent_rays) << k.refraction_depth;
    }
}

TEST_F(Plane_stack, an_opaque_surface_behind_three_transparent_ones_is_seen_through_them)
{
    const Vector4 c(0.2f, 0.4f, 0.6f, 1.0f), last(1, 1, 1, 1);
    build({{c, 0.5f}, {c, 0.5f}, {c, 0.5f}, {last, -1.0f}});
    context->max_trace_depth = context->max_refraction_depth = 3;
    const Vector4 got = context->trace_main(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr);
    // 0.5 c + 0.25 c + 0.125 c + 0.125 last, alpha likewise.
    expect_colour(got, Vector4(0.875f * 0.2f + 0.125f, 0.875f * 0.4f + 0.125f, 0.875f * 0.6f + 0.125f, 1.0f),
                  "through three");
    EXPECT_EQ(runs_of(forms.back()), 1);
}

// Depths count from the state that sends the ray; the limits hold after construction and set.
TEST_F(Plane_stack, depth_limits_count_from_the_parent_and_cut_rays_are_misses)
{
    build({{Vector4(1, 1, 1, 1), -1.0f}});
    EXPECT_EQ(context->max_shadow_depth, 5u);
    const struct {
        std::uint32_t type;
        int total, reflection, refraction, shadow;
        bool traced;
    } cases[] = {
        {RAY_TYPE_REFLECT, 0, 2, 0, 0, true},  {RAY_TYPE_REFLECT, 0, 3, 0, 0, false},
        {RAY_TYPE_REFRACT, 1, 0, 3, 0, false}, {RAY_TYPE_TRANSPARENT, 1, 3, 2, 0, true},
        {RAY_TYPE_EYE, 3, 0, 0, 0, false},     {RAY_TYPE_EYE, 2, 0, 0, 0, true},
        // Shadow rays do not count against the total depth, only their own.
        {RAY_TYPE_SHADOW, 3, 3, 3, 0, true},   {RAY_TYPE_SHADOW, 0, 0, 0, 4, true},
        {RAY_TYPE_SHADOW, 0, 0, 0, 5, false},
    };
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1)
            context->set(&transaction, scene, intersector.get());
        for (std::uint32_t& mask : context->ray_type_mask)
            mask = 0xFFFFFFFFu;
        EXPECT_EQ(context->max_shadow_depth, 5u) << pass;
        for (const auto& k : cases) {
            Swrclib_state parent(context.get());
            parent.begin_setup();
            parent.set_total_depth(k.total);
            parent.reflection_depth = k.reflection;
            parent.refraction_depth = k.refraction;
            parent.shadow_depth = k.shadow;
            Swrclib_state child(context.get());
            const std::uint64_t before = context->ray_count[k.type];
            const bool hit = context->trace(child, down(), k.type, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, &parent);
            EXPECT_EQ(hit, k.traced) << k.type << " " << k.total << " " << k.shadow;
            EXPECT_EQ(child.depth_cut, !k.traced) << k.type;
            EXPECT_EQ(context->ray_count[k.type], before + 1) << k.type;
            if (k.type == RAY_TYPE_SHADOW)
                EXPECT_EQ(child.shadow_depth, k.shadow + 1);
            else
                EXPECT_EQ(child.get_total_depth(), k.total + 1);
        }
    }
    // Environment rays meet nothing and are not counted.
    Swrclib_state state(context.get());
    EXPECT_FALSE(context->trace(state, down(), RAY_TYPE_ENVIRONMENT, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, nullptr));
    EXPECT_EQ(context->ray_count[RAY_TYPE_ENVIRONMENT], 0u);
}

// What a shader's own trace refuses, and what the gather list asks for without a shader run.
TEST_F(Plane_stack, shader_traces_and_gathers)
{
    build({{Vector4(0.1f, 0.2f, 0.3f, 1.0f), -1.0f}});
    Swrclib_state* eye = context->trace(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, nullptr);
    ASSERT_NE(eye, nullptr);
    Vector4 colour(-1, -1, -1, -1);
    SOFTSHAD::Variable_out_struct out;
    out.m_def = SOFTSHAD::Variable_def(SHADER::RESULT_STRING);
    out.m_type = SOFTSHAD::Type_code::COLOR;
    out.m_result = &colour;
    SOFTSHAD::Gather_result_struct list = SOFTSHAD::Gather_result(0, 1, &out);
    SOFTSHAD::Ray_diff_struct ray{};
    ray.ray.org = SOFTSHAD::Vector3(0.0f, 0.0f, 3.0f);
    ray.ray.dir = SOFTSHAD::Vector3(0.0f, 0.0f, -1.0f);
    SOFTSHAD::Trace_ray_options options;
    options.ray_type = RAY_TYPE_REFLECT;
    EXPECT_TRUE(eye->trace(ray, options, 0, &list));
    expect_colour(colour, Vector4(0.1f, 0.2f, 0.3f, 1.0f), "traced");
    EXPECT_EQ(context->ray_count[RAY_TYPE_REFLECT], 1u);
    // Importance 0 is at or below every cut-off of 0 or more.
    options.importance = 0.0f;
    EXPECT_FALSE(eye->trace(ray, options, 0, &list));
    // From a shadow ray nothing is traced.
    options.importance = 1.0f;
    eye->set_ray_type(RAY_TYPE_SHADOW);
    EXPECT_FALSE(eye->trace(ray, options, 0, &list));
    eye->set_ray_type(RAY_TYPE_EYE);
    EXPECT_EQ(context->ray_count[RAY_TYPE_REFLECT], 1u);

    // State variables alone run no shader; a wrong type fails with one warning, once.
    const int runs = runs_of(forms[0]);
    float point[3] = {-1, -1, -1};
    float wrong[4] = {-1, -1, -1, -1};
    SOFTSHAD::Variable_out_struct vars[3];
    vars[0].m_def = SOFTSHAD::Variable_def(State_sym::POINT);
    vars[0].m_type = SOFTSHAD::Type_code::VECTOR3;
    vars[0].m_result = point;
    vars[1].m_def = SOFTSHAD::Variable_def(State_sym::Id(State_sym::TEXTURE + 3));
    vars[1].m_type = SOFTSHAD::Type_code::VECTOR3;
    vars[1].m_result = wrong;
    vars[2] = vars[1];
    bool success[3] = {false, true, true};
    LOG::TESTING::Log_capture log;
    eye->gather(SOFTSHAD::Gather_result(0, 3, vars), success, false);
    EXPECT_TRUE(success[0]);
    EXPECT_FALSE(success[1]);
    EXPECT_FALSE(success[2]);
    EXPECT_EQ(runs_of(forms[0]), runs);
    EXPECT_NEAR(point[2], 0.0f, 1e-5f);
    EXPECT_EQ(wrong[0], -1.0f);
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "does not match the requested type"), 1) << log.all_text();
    EXPECT_TRUE(log.contains("The type of the shader variable 'TEXTURE' (vector4) does not match the requested type "
                             "(vector3). Suppressing further warnings of this kind."))
        << log.all_text();
    eye->release();

    // The context's own gathering trace: the surface's result, one success flag.
    colour = Vector4(-1, -1, -1, -1);
    bool gathered = false;
    EXPECT_TRUE(context->trace(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, list, &gathered));
    EXPECT_TRUE(gathered);
    expect_colour(colour, Vector4(0.1f, 0.2f, 0.3f, 1.0f), "gathered by the context");

    // An occlusion ray gathers whether it hit as its "result".
    Swrclib_state* occlusion =
        context->trace(down(), RAY_TYPE_OCCLUSION, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, nullptr);
    colour = Vector4(-1, -1, -1, -1);
    bool ok = false;
    occlusion->gather(list, &ok, false);
    EXPECT_TRUE(ok);
    expect_colour(colour, Vector4(1, 1, 1, 1), "occluded");
    occlusion->release();
}

// Light of known parts, as the lighting library would give it.
class Fixed_lighting : public Swrclib_lighting {
public:
    void direct_light(Swrclib_state&, bool, bool, bool, SOFTSHAD::Spectrum* d, SOFTSHAD::Spectrum* g,
                      SOFTSHAD::Spectrum* s, SOFTSHAD::Spectrum* sum) override
    {
        fill(d, g, s, sum, 0.1f);
    }
    void indirect_light(Swrclib_state&, bool, bool, bool, SOFTSHAD::Spectrum* d, SOFTSHAD::Spectrum* g,
                        SOFTSHAD::Spectrum* s, SOFTSHAD::Spectrum* sum) override
    {
        fill(d, g, s, sum, 0.01f);
    }
    // Diffuse 1 x scale, glossy 2 x scale, specular 4 x scale, in red only.
    static void fill(SOFTSHAD::Spectrum* d, SOFTSHAD::Spectrum* g, SOFTSHAD::Spectrum* s, SOFTSHAD::Spectrum* sum,
                     float scale)
    {
        *d = SOFTSHAD::Spectrum(scale, 0.0f, 0.0f);
        *g = SOFTSHAD::Spectrum(2.0f * scale, 0.0f, 0.0f);
        *s = SOFTSHAD::Spectrum(4.0f * scale, 0.0f, 0.0f);
        *sum = SOFTSHAD::Spectrum(7.0f * scale, 0.0f, 0.0f);
    }
};

// A surface without a shader function, and one whose function is a BSDF, are lit by the
// lighting through the extended outputs: "result" and "sum" the whole, the parts by name.
TEST_F(Compiled_plane, surfaces_without_a_shader_and_bsdf_surfaces_are_lit_by_parts)
{
    compiled.brdf = true;
    for (bool bare : {true, false}) {
        Plane plane{Vector4(1, 1, 1, 1), -1.0f, bare ? 0u : 1u, bare};
        build({plane});
        Fixed_lighting lighting;
        context->lighting = &lighting;
        const char* names[5] = {"result", "sum", "diffuse", "glossy", "specular"};
        const float red[5] = {0.77f, 0.77f, 0.11f, 0.22f, 0.44f};
        Vector4 values[5];
        SOFTSHAD::Variable_out_struct out[5];
        for (int i = 0; i < 5; ++i) {
            values[i] = Vector4(-1, -1, -1, -1);
            out[i].m_def = SOFTSHAD::Variable_def(names[i]);
            out[i].m_type = SOFTSHAD::Type_code::COLOR;
            out[i].m_result = &values[i];
        }
        Swrclib_state* eye = context->trace(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, nullptr);
        ASSERT_NE(eye, nullptr);
        bool ok[5] = {};
        eye->gather(SOFTSHAD::Gather_result(0, 5, out), ok, false);
        eye->release();
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(ok[i]) << names[i] << (bare ? " bare" : " bsdf");
            expect_colour(values[i], Vector4(red[i], 0.0f, 0.0f, 1.0f), names[i]);
        }
        context.reset();
        intersector.reset();
        if (function_page.is_valid())
            transaction.store(function_page, new TRAVERSE::Function_set::Page);
        world = Soup_world();
    }
}

// While a surface's shader runs its IOR is on the path's stack: a ray passing through meets
// the surface's medium from vacuum; afterwards the stack is as before.
TEST_F(Plane_stack, a_surfaces_ior_is_on_the_stack_while_its_shader_runs)
{
    Plane glass{Vector4(), -1.0f};
    glass.ior = 1.5f;
    build({glass});
    for (std::uint32_t type : {RAY_TYPE_EYE, RAY_TYPE_TRANSPARENT}) {
        Swrclib_state* state = context->trace(down(), type, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, nullptr);
        ASSERT_NE(state, nullptr);
        expect_colour(state->gather_result_color(), Vector4(1.0f, 1.5f, 0.0f, 1.0f), "entering");
        state->release();
        EXPECT_TRUE(context->get_ior_stack().empty()) << type;
    }
}

// A surface shader sees the object it shades as its context's current object, the object the
// ray hit; once shading is over the context shades no object.
TEST_F(Plane_stack, the_shaded_object_is_the_contexts_current_object)
{
    Plane reader{Vector4(), -1.0f};
    reader.reads_object = true;
    build({reader, reader, reader});
    for (std::uint32_t plane : {0u, 1u, 2u}) {
        RDIFF::Ray_diff ray = down();
        ray.origin.z = 0.5f - float(plane);
        Swrclib_state* state = context->trace(ray, RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, nullptr);
        ASSERT_NE(state, nullptr);
        ASSERT_TRUE(state->get_intersection().has_hit()) << plane;
        expect_colour(state->gather_result_color(), Vector4(float(plane), 1.0f, 0.0f, 1.0f), "current object");
        state->release();
        EXPECT_FALSE(context->get_current_leaves().object.is_leaf()) << plane;
    }
    context->edit_current_leaves().light = SWSHADER::Scene_leaf(SWSHADER::Scene_leaf::NONE, 0);
    context->set(&transaction, scene, intersector.get());
    EXPECT_FALSE(context->get_current_leaves().light.is_leaf());
}

// Camera space is the render context's view: object points reach it through the world, and the
// gathered depth is the hit's camera-space z.
TEST_F(Plane_stack, camera_space_and_depth_follow_the_contexts_view)
{
    build({{Vector4(1, 1, 1, 1), -1.0f}});
    // The camera at z = 5 looking down -z: camera space is world space moved by -5 in z.
    context->world_to_camera = Transform_matrix::identity();
    context->world_to_camera.m[3][2] = -5.0;
    context->camera_to_world = Transform_matrix::identity();
    context->camera_to_world.m[3][2] = 5.0;
    Swrclib_state* state = context->trace(down(1.0f, 2.0f), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(state->get_intersection().has_hit());
    const Vector3 p = state->transform_point(1, 2, Vector3(1.0f, 2.0f, 0.0f));
    EXPECT_FLOAT_EQ(p.z, -5.0f);
    EXPECT_FLOAT_EQ(p.x, 1.0f);
    EXPECT_FLOAT_EQ(state->transform_point(2, 0, p).z, 0.0f);
    float z = 0.0f;
    SOFTSHAD::Variable_out_struct out;
    out.m_def.m_symbol = std::int32_t(0x80000001u);
    out.m_type = SOFTSHAD::Type_code::SCALAR;
    out.m_result = &z;
    bool ok = false;
    state->gather(SOFTSHAD::Gather_result(0, 1, &out), &ok, false);
    EXPECT_TRUE(ok);
    EXPECT_FLOAT_EQ(z, -5.0f);
    state->release();
}

// An emitting plane at height z that the lighting reports along rays.
class Light_plane : public Fixed_lighting {
public:
    explicit Light_plane(float height) : z(height) {}
    bool visible_light(const RDIFF::Ray_diff& ray, double t_min, double t_max, double* distance,
                       SOFTSHAD::Spectrum* radiance) override
    {
        if (ray.direction.z == 0.0f)
            return false;
        const double t = (double(z) - ray.origin.z) / ray.direction.z;
        if (!(t > t_min && t < t_max && t > 0.0))
            return false;
        *distance = t;
        *radiance = SOFTSHAD::Spectrum(2.0f, 3.0f, 4.0f);
        return true;
    }
    float z;
};

// A visible area light in front of every surface: the eye sees it when it asks to, a ray
// through a transparent surface shows it, a mirror ray toward it brings nothing.
TEST_F(Plane_stack, a_visible_area_light_in_front_of_the_surfaces)
{
    const Vector4 c(0.2f, 0.4f, 0.6f, 1.0f);
    build({{c, 0.5f}, {Vector4(1, 1, 1, 1), -1.0f}});
    Light_plane above(2.0f);
    context->lighting = &above;
    expect_colour(context->trace_main(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, true), Vector4(2, 3, 4, 1),
                  "seen");
    // Not asked to see lights, the eye sees the surface, blended with the white one behind.
    expect_colour(context->trace_main(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, false),
                  Vector4(0.6f, 0.7f, 0.8f, 1.0f), "not seen");
    // Between the two surfaces: what lies behind the transparent one is the light.
    Light_plane between(-0.5f);
    context->lighting = &between;
    expect_colour(context->trace_main(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, true),
                  Vector4(0.1f + 1.0f, 0.2f + 1.5f, 0.3f + 2.0f, 1.0f), "behind");
    // A reflection toward the light above brings nothing.
    context->lighting = &above;
    Swrclib_state* eye = context->trace(down(), RAY_TYPE_EYE, 0.0, 1.5, nullptr, nullptr, nullptr);
    RDIFF::Ray_diff up = down();
    up.origin = Vector3f(0.0f, 0.0f, 0.0f);
    up.direction = Vector3f(0.0f, 0.0f, 1.0f);
    const SOFTSHAD::Spectrum mirrored = eye->trace_reflection(up, 1.0f, true);
    EXPECT_EQ(mirrored[0] + mirrored[1] + mirrored[2], 0.0f);
    eye->release();
}

// The section plane z = -0.5 cuts away what lies above it for the ray types it culls: eye rays
// pass the top surface, shadow rays only when culled too.
TEST_F(Plane_stack, the_section_plane_cuts_the_rays_of_the_types_it_culls)
{
    section.plane_normal[2] = 1.0f;
    section.plane_distance = -0.5f;
    section.cull_shadow = false;
    build({{Vector4(1, 0, 0, 1), -1.0f}, {Vector4(0, 1, 0, 1), -1.0f}});
    EXPECT_EQ(context->section_types, unsigned(RAY_TYPE_EYE | RAY_TYPE_TRANSPARENT | RAY_TYPE_REFRACT));
    expect_colour(context->trace_main(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr), Vector4(0, 1, 0, 1), "cut");
    expect_colour(context->trace_main(down(), RAY_TYPE_REFLECT, 0.0, NO_HIT_DISTANCE, nullptr), Vector4(1, 0, 0, 1),
                  "reflection rays see all");
    Swrclib_state* lower = context->trace(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, nullptr);
    ASSERT_TRUE(lower->get_intersection().has_hit());
    RDIFF::Ray_diff up;
    up.origin = Vector3f(0.0f, 0.0f, -1.0f);
    up.direction = Vector3f(0.0f, 0.0f, 1.0f);
    EXPECT_FALSE(lower->visibility(up, RAY_TYPE_SHADOW, nullptr));
    context->section_types |= RAY_TYPE_SHADOW;
    EXPECT_TRUE(lower->visibility(up, RAY_TYPE_SHADOW, nullptr));
    // From the cut-away side, pointing away from the plane: nothing can block it.
    up.origin = Vector3f(0.0f, 0.0f, 3.0f);
    EXPECT_TRUE(lower->visibility(up, RAY_TYPE_SHADOW, nullptr));
    lower->release();
}

// The specular view along a ray: a visible light first, else the background when nothing
// blocks the ray, else black; and the debug colours of a hit and a miss.
TEST_F(Plane_stack, the_specular_view_and_the_debug_colours)
{
    build({{Vector4(1, 1, 1, 1), -1.0f}, {Vector4(1, 1, 1, 1), -1.0f}});
    Swrclib_state* eye = context->trace(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, nullptr);
    RDIFF::Ray_diff up;
    up.origin = Vector3f(0.0f, 0.0f, 0.0f);
    up.direction = Vector3f(0.0f, 0.0f, 1.0f);
    // Straight up the background blend is half of each colour.
    SOFTSHAD::Spectrum s = eye->direct_specular(up, RAY_TYPE_REFLECT);
    EXPECT_FLOAT_EQ(s[0], 0.5f);
    EXPECT_FLOAT_EQ(s[2], 0.5f);
    Light_plane above(2.0f);
    context->lighting = &above;
    s = eye->direct_specular(up, RAY_TYPE_REFLECT);
    EXPECT_FLOAT_EQ(s[1], 3.0f);
    context->lighting = nullptr;
    // On down from the hit: the surface below blocks it, black.
    RDIFF::Ray_diff blocked = down();
    blocked.origin = Vector3f(0.0f, 0.0f, 0.0f);
    s = eye->direct_specular(blocked, RAY_TYPE_REFLECT);
    EXPECT_EQ(s[0] + s[1] + s[2], 0.0f);
    eye->release();
    expect_colour(context->debug_visualization(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr),
                  Vector4(0.5f, 0.5f, 1.0f, 1.0f), "hit");
    expect_colour(context->debug_visualization(down(0.0f, 0.0f), RAY_TYPE_EYE, 0.0, 1.0, nullptr),
                  Vector4(1.0f, 0.0f, 1.0f, 1.0f), "miss");
}

// A missed ray shows the context's environment texture as a latitude-longitude map: the left
// half of the picture lies towards -z, the right half towards +z.
TEST_F(Plane_stack, a_missed_ray_shows_the_environment_texture)
{
    build({{Vector4(1, 1, 1, 1), -1.0f}});
    auto* image = new DBIMAGE::Image(ATTR::TYPE_COLOR);
    DBIMAGE::Image_impl* body = image->get_img();
    body->create_level(ATTR::TYPE_COLOR, 2, 2, 1, 0, 64, 64, false);
    for (unsigned y = 0; y < 2; ++y)
        for (unsigned x = 0; x < 2; ++x) {
            auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, 0, 0, false));
            const float rgba[4] = {x == 0 ? 1.0f : 0.0f, x == 1 ? 1.0f : 0.0f, 0.0f, 0.5f};
            tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(), rgba);
            tile->set_loaded(true);
        }
    body->set_miplevels_in_file(1);
    auto* texture = new TEXTURE::Texture;
    texture->set_image(transaction.store(image));
    context->set_environment_map(transaction.store(texture));
    ASSERT_NE(context->get_environment_map(), nullptr);
    RDIFF::Ray_diff ray = down();
    ray.direction = Vector3f(0.0f, 0.0f, 2.0f);
    expect_colour(context->trace_main(ray, RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr), Vector4(0, 1, 0, 0.5f), "+z");
    ray.origin = Vector3f(0.0f, 0.0f, -5.0f);
    ray.direction = Vector3f(0.0f, 0.0f, -1.0f);
    expect_colour(context->trace_main(ray, RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr), Vector4(1, 0, 0, 0.5f), "-z");
    // Rebinding for another job leaves no environment texture.
    context->set(&transaction, scene, intersector.get());
    EXPECT_EQ(context->get_environment_map(), nullptr);
}

// The walk through every surface along a ray shades each one once and counts them.
// The lighting's BSDF is made ready once per hit; a surface without a material gets the black
// one, with one warning for the context.
TEST_F(Plane_stack, the_bsdf_is_made_ready_once_per_hit_and_black_without_a_material)
{
    Plane bare{Vector4(), -1.0f};
    bare.bare = true;
    build({{Vector4(1, 1, 1, 1), -1.0f}, bare});
    g_brdf_inits = 0;
    const SHADER::Brdf_geom* geom = nullptr;
    const SHADER::Brdf_state* bsdf_state = nullptr;
    for (int hit = 1; hit <= 2; ++hit) {
        Swrclib_state* state = context->trace(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, nullptr);
        const SHADER::Brdf* first = state->prepare_brdf(&geom, &bsdf_state);
        EXPECT_EQ(state->prepare_brdf(&geom, &bsdf_state), first);
        EXPECT_EQ(g_brdf_inits, hit);
        EXPECT_NEAR(geom->normal.z, 1.0f, 1e-6f);
        state->release();
    }
    LOG::TESTING::Log_capture log;
    RDIFF::Ray_diff under = down();
    under.origin = Vector3f(0.0f, 0.0f, -0.5f);
    for (int k = 0; k < 2; ++k) {
        Swrclib_state* state = context->trace(under, RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr, nullptr, nullptr);
        ASSERT_TRUE(state->get_intersection().has_hit());
        const SHADER::Brdf* black = state->prepare_brdf(&geom, &bsdf_state);
        SOFTSHAD::Spectrum value(1.0f);
        black->eval(*geom, *bsdf_state, SOFTSHAD::Vector3(0, 0, 1), SOFTSHAD::Vector3(0, 0, 1), &value, false, 0x777);
        EXPECT_EQ(value[0] + value[1] + value[2], 0.0f);
        state->release();
    }
    EXPECT_EQ(g_brdf_inits, 2);
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "geometry without a shader"), 1) << log.all_text();
}

TEST_F(Plane_stack, trace_through_shades_every_surface_along_the_ray)
{
    build({{Vector4(1, 0, 0, 1), -1.0f}, {Vector4(0, 1, 0, 1), -1.0f}, {Vector4(0, 0, 1, 1), -1.0f}});
    EXPECT_EQ(context->trace_through(down(), RAY_TYPE_EYE, 0.0, NO_HIT_DISTANCE, nullptr), 3u);
    for (const auto& form : forms)
        EXPECT_EQ(runs_of(form), 1);
    EXPECT_EQ(context->ray_count[RAY_TYPE_EYE], 3u);
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
