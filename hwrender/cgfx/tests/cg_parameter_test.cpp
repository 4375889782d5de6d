// Shader values onto the parameters of an effect made by our runtime without a display: the
// naming rule, every value type, array sizes and the textures of samplers.
#include "hwrender/cgfx/cg_parameter.h"

#include "base/log/testing/log_capture.h"
#include "hwrender/cgfx/cg_context.h"
#include "hwrender/cgfx/cgfx_shader.h"
#include "hwrender/hwlib/hw_rc.h"
#include "hwrender/hwlib/hw_texture.h"
#include "hwrender/testing/fake_rc.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

using LOG::TESTING::Log_capture;
using SHADERDB::Leaf_parameter_value;

// A texture with a fixed size of 8 x 4 x 6 and a name and type chosen by the test. The odd mix of
// sizes lets a test tell width, height and depth apart when they come back as sampler properties.
class Sized_texture : public HWLIB::Hw_texture {
public:
    Sized_texture(unsigned name, HWLIB::Hw_texture_type type) : m_name(name), m_type(type) {}
    bool create(const DDS::Image_dds&, HWLIB::Hw_texture_type) override { return false; }
    bool set_properties_from(const DB::Access<TEXTURE::Texture, true>&) override { return false; }
    unsigned get_api_texture() const override { return m_name; }
    void enable() override {}
    void disable() override {}
    std::string get_name() const override { return "sized"; }
    unsigned get_width() const override { return 8; }
    unsigned get_height() const override { return 4; }
    unsigned get_depth() const override { return 6; }
    unsigned get_size() const override { return 4; }
    HWLIB::Hw_pixmap_format get_hw_format() const override { return HWLIB::Hw_pixmap_format(); }
    HWLIB::Hw_texture_type get_type() const override { return m_type; }

private:
    unsigned m_name;
    HWLIB::Hw_texture_type m_type;
};

// Default textures numbered by their type: 100 + type.
class Default_textures : public TESTING::Counting_texture_manager {
protected:
    // The API name shows which kind was asked for: a cube map, type 7, gives 107, and a 2D
    // texture, type 4, gives 104.
    std::shared_ptr<HWLIB::Hw_texture> create_default_texture(HWLIB::Hw_texture_type type, Texture_pattern) override
    {
        return std::make_shared<Sized_texture>(100u + unsigned(type), type);
    }
};

class Rc_with_defaults : public TESTING::Fake_rc {
public:
    HWLIB::Hw_texture_manager* get_texture_manager() const override { return &defaults; }
    // Mutable because the const getter hands out a non-const pointer to it.
    mutable Default_textures defaults;
};

// colour starts at 0.5 so that a test can see whether it was written. env and holder.map have a
// matching _props parameter that receives the texture size, while plain has none.
const char* const k_effect = R"(
float3 flags;
float4 colour = {0.5, 0.5, 0.5, 0.5};
int2 counts;
float weights[3];
samplerCUBE env;
int4 env_props;
sampler2D plain;
struct Holder { sampler2D map; int4 map_props; };
Holder holder;
technique t { pass { } }
)";

class Cg_parameter_test : public ::testing::Test {
protected:
    // The order matters: the shader is built from the context, and the setter reaches the texture
    // manager through the context's rc, which the last assertion confirms.
    void SetUp() override
    {
        context = std::make_unique<Cg_context>(&rc);
        shader = std::make_unique<Cgfx_shader>(context.get());
        ASSERT_TRUE(shader->create_shader(k_effect));
        setter.set_context(context.get());
        ASSERT_EQ(setter.get_texture_manager(), &rc.defaults);
    }
    void TearDown() override
    {
        // The shader goes first because it was made with a pointer to the context.
        shader.reset();
        context.reset();
    }
    CGparameter named(const char* name) { return cgGetNamedEffectParameter(shader->get_effect(), name); }
    std::vector<float> values(CGparameter p, int n)
    {
        std::vector<float> out(static_cast<size_t>(n));
        // Cut to the number of values Cg reports, so a parameter with fewer values than asked for
        // fails the comparison instead of matching on padding zeros.
        out.resize(static_cast<size_t>(cgGetParameterValuefr(p, n, out.data())));
        return out;
    }

    // Declared before the context, which takes its address, so it is destroyed after it.
    Rc_with_defaults rc;
    std::unique_ptr<Cg_context> context;
    std::unique_ptr<Cgfx_shader> shader;
    Cg_parameter_setter setter;
};

TEST(Cg_parameter_names, Paths_become_the_names_the_effect_code_declares)
{
    const SHADERDB::Shader_parameter_mapping mapping;
    struct Case {
        const char* path;
        const char* shader;
        bool use_shader;
        const char* name;
        bool lights;
    } cases[] = {
        {"diffuse", "phong1", false, "kvd_diffuse", false},
        {"diffuse", "phong1", true, "kvd_phong1_diffuse", false},
        {"lights[2].color", "s", false, "kvd_lights[2].kvd_color", true},
        {"uv.x.y", "s", false, "kvd_uv.kvd_x.kvd_y", false},
        {"lightsX", "s", false, "kvd_lightsX", false},
        {"lights", "s", false, "kvd_lights", true},
        {"a..b", "s", false, "kvd_a.kvd_.kvd_b", false},
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected answer, so the function has to write the flag in
        // both cases, not just when it is true.
        bool lights = !c.lights;
        EXPECT_EQ(get_cg_parameter_name(c.path, c.shader, c.use_shader, mapping, &lights), c.name) << c.path;
        EXPECT_EQ(lights, c.lights) << c.path;
    }
    // The flag is optional: a null pointer must be accepted and the name still built.
    EXPECT_EQ(get_cg_parameter_name("uv.x", "s", false, mapping, nullptr), "kvd_uv.kvd_x");
}

TEST_F(Cg_parameter_test, Numbers_and_booleans_reach_their_parameters)
{
    const bool flags[3] = {true, false, true};
    // Three components and array size 0 describe one vector, not an array. The result is false
    // here, where no struct is given.
    EXPECT_FALSE(setter.set_cg_parameter(named("flags"), nullptr, Leaf_parameter_value(flags, 3, 0), nullptr));
    EXPECT_EQ(values(named("flags"), 3), (std::vector<float>{1, 0, 1}));
    const double colour[4] = {0.25, 0.5, 0.75, 1};
    setter.set_cg_parameter(named("colour"), nullptr, Leaf_parameter_value(colour, 4, 0), nullptr);
    EXPECT_EQ(values(named("colour"), 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1}));
    const int counts[2] = {3, -4};
    setter.set_cg_parameter(named("counts"), nullptr, Leaf_parameter_value(counts, 2, 0), nullptr);
    EXPECT_EQ(values(named("counts"), 2), (std::vector<float>{3, -4}));
    const float weights[3] = {1, 2, 3};
    // One component and array size 3 describe an array of three scalars, which is how the effect
    // declares weights.
    setter.set_cg_parameter(named("weights"), nullptr, Leaf_parameter_value(weights, 1, 3), nullptr);
    EXPECT_EQ(values(named("weights"), 3), (std::vector<float>{1, 2, 3}));
}

TEST_F(Cg_parameter_test, A_value_of_no_items_sets_nothing)
{
    Log_capture log;
    // One empty value for each of the four number types, with a null pointer that must not be
    // read.
    const Leaf_parameter_value empties[] = {Leaf_parameter_value(static_cast<const float*>(nullptr), 0, 0),
                                            Leaf_parameter_value(static_cast<const double*>(nullptr), 0, 0),
                                            Leaf_parameter_value(static_cast<const int*>(nullptr), 0, 0),
                                            Leaf_parameter_value(static_cast<const bool*>(nullptr), 0, 0)};
    for (const Leaf_parameter_value& empty : empties) {
        ASSERT_EQ(empty.item_count(), 0u);
        EXPECT_FALSE(setter.set_cg_parameter(named("colour"), nullptr, empty, nullptr));
    }
    // These are the initial values from the effect's source, so none of the four calls wrote to
    // the parameter.
    EXPECT_EQ(values(named("colour"), 4), (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(log.with_severity(LOG::SEV_ERROR).empty());
}

TEST_F(Cg_parameter_test, Array_sizes_change_only_when_they_differ_and_other_types_warn)
{
    Log_capture log;
    // A lone unsigned makes an array-size value, not a number. The effect declares weights with 3
    // elements, so this asks for no change.
    setter.set_cg_parameter(named("weights"), nullptr, Leaf_parameter_value(3u), nullptr);
    EXPECT_TRUE(log.empty());
    setter.set_cg_parameter(named("weights"), nullptr, Leaf_parameter_value(5u), nullptr);
    EXPECT_EQ(cgGetArraySize(named("weights"), 0), 5);
    EXPECT_TRUE(log.empty());
    // A size of 0 is warned about but still passed on, so the log holds both the warning and an
    // error.
    setter.set_cg_parameter(named("weights"), nullptr, Leaf_parameter_value(0u), nullptr);
    EXPECT_TRUE(log.has("Setting Cg array to size 0, will trigger an error."));
    EXPECT_FALSE(log.with_severity(LOG::SEV_ERROR).empty());
    // Emptied so that the next check sees just the message about the unsupported type.
    log.clear();
    // A default-constructed value has the type named invalid in the warning.
    setter.set_cg_parameter(named("colour"), nullptr, Leaf_parameter_value(), nullptr);
    EXPECT_TRUE(log.has("Type invalid unsupported in Cg"));
}

TEST_F(Cg_parameter_test, Samplers_without_a_texture_take_the_default_of_their_kind)
{
    // An unsigned passed by pointer is a texture tag, unlike the lone unsigned that means an array
    // size. Tag 0 stands for no texture.
    const unsigned none = 0;
    EXPECT_FALSE(setter.set_cg_parameter(named("env"), nullptr, Leaf_parameter_value(&none, 1, 0), nullptr));
    EXPECT_EQ(cgGLGetTextureParameter(named("env")), 107u);
    // The properties are width, height, depth and a last value of 0, taken from the default
    // texture because it is the one that was bound.
    EXPECT_EQ(values(named("env_props"), 4), (std::vector<float>{8, 4, 6, 0}));
    // Inside a struct: the property member is found after the first ".", and the result says so.
    CGparameter holder = named("holder");
    CGparameter map = cgGetNamedStructParameter(holder, "map");
    ASSERT_NE(map, nullptr);
    EXPECT_TRUE(setter.set_cg_parameter(map, holder, Leaf_parameter_value(&none, 1, 0), nullptr));
    EXPECT_EQ(cgGLGetTextureParameter(map), 104u);
    EXPECT_EQ(values(cgGetNamedStructParameter(holder, "map_props"), 4), (std::vector<float>{8, 4, 6, 0}));
    // A sampler without "." in its name, given a struct: true, and no property is set.
    EXPECT_TRUE(setter.set_cg_parameter(named("plain"), holder, Leaf_parameter_value(&none, 1, 0), nullptr));
    EXPECT_EQ(cgGLGetTextureParameter(named("plain")), 104u);
    // A tag-0 value on a parameter that is no sampler sets nothing.
    EXPECT_FALSE(setter.set_cg_parameter(named("colour"), nullptr, Leaf_parameter_value(&none, 1, 0), nullptr));
    // A handle given on entry keeps the default away.
    unsigned handle = 55;
    Texture_shading_properties properties;
    // With tag 0 and a handle already set, the result is false and 55 stays, although env is a
    // sampler that has a default.
    EXPECT_FALSE(get_texture_for_sampler(DB::Tag(), nullptr, named("env"), &rc.defaults, &handle, &properties));
    EXPECT_EQ(handle, 55u);
    handle = 0;
    // With the handle back at 0 the default is used even though the tag is not 0, and the result
    // is true.
    EXPECT_TRUE(get_texture_for_sampler(DB::Tag(9), nullptr, named("env"), &rc.defaults, &handle, &properties));
    EXPECT_EQ(handle, 107u);
}

// The values come back as a begin and end pointer, with the end one past the last item. An empty
// list gives null for both, before the first add as well as after clear.
TEST(Leaf_parameter_list, Holds_copies_and_is_empty_after_clear)
{
    Leaf_parameter_list list;
    EXPECT_EQ(list.get_values().first, nullptr);
    EXPECT_EQ(list.get_values().second, nullptr);
    const float v[2] = {1, 2};
    list.add(Leaf_parameter_value(v, 2, 0));
    list.add(Leaf_parameter_value(3u));
    EXPECT_EQ(list.get_values().second - list.get_values().first, 2);
    EXPECT_EQ(list.get_values().first[1].type(), Leaf_parameter_value::ARRAY_SIZE);
    list.clear();
    EXPECT_EQ(list.get_values().first, nullptr);
}

// The numbers are the texture types that the default textures above add to 100. A parameter type
// that is no sampler, such as CG_FLOAT4, gives 0.
TEST(Sampler_types, Each_sampler_reads_its_kind_of_texture)
{
    EXPECT_EQ(texture_type_of_sampler(CG_SAMPLER1D), 1);
    EXPECT_EQ(texture_type_of_sampler(CG_SAMPLER2D), 4);
    EXPECT_EQ(texture_type_of_sampler(CG_SAMPLER3D), 6);
    EXPECT_EQ(texture_type_of_sampler(CG_SAMPLERRECT), 3);
    EXPECT_EQ(texture_type_of_sampler(CG_SAMPLERCUBE), 7);
    EXPECT_EQ(texture_type_of_sampler(CG_FLOAT4), 0);
}

} // namespace
} // namespace HWSHADER
} // namespace QV
