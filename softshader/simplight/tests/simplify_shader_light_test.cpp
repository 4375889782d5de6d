/*
 * Checks the flattened light record against small scenes built in memory. The fixture stores a
 * light element and a function element and returns a view of them; the tests vary the view or the
 * stored values and compare fields of the resulting record. Two tests are driven by tables, one
 * for shader values by name and one for combinations of flag words, and name the failing row in
 * the message. The other two cover the element's own data while reusing one record, and the lookup
 * of the shader's class name.
 */
#include "softshader/simplight/simplify_shader_light.h"

#include "scene/element/light.h"
#include "softshader/simplify/testing/shader_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace QV {
namespace SSHAD {
namespace {

using namespace TESTING;

// Repeated here because the implementation keeps its constants in an unnamed namespace; both
// places must use the same bits.
const std::uint32_t DISABLE = 1u << 0;
const std::uint32_t SHADOW_CAST = 1u << 8;

// A view points into the fixture, at its transaction and at `inputs`. The fixture must therefore
// outlive its views, and a further call of view() replaces the values that earlier views see.
struct Light_fixture : Shader_fixture {
    DB::Tag light(LIGHT::Light_type type, float spread, float distance, std::vector<Attr> attributes = {})
    {
        auto* element = new LIGHT::Light;
        element->set_type(type);
        element->set_spread(spread);
        element->set_distance(distance);
        // Attaches copies, so the caller's attributes are not shared with the stored element.
        for (const Attr& a : attributes)
            element->get_attributes().attach(Attr(new ATTR::Attribute(*a)));
        return transaction.store(element, "light");
    }
    // A view of a top-level light that casts shadows, with the shader values given.
    Light_leaf_view view(DB::Tag light_tag, const std::vector<Attr>& values)
    {
        // Drops the values of the previous call, which would otherwise show up in the next view.
        inputs.clear();
        for (const Attr& a : values)
            inputs.attach(Attr(new ATTR::Attribute(*a)));
        Light_leaf_view v;
        v.transaction = &transaction;
        v.has_leaf = true;
        // Gives the shader's switches a shadow to take away; with this bit clear, the rows that
        // expect a shadow could not pass.
        v.light_flags = SHADOW_CAST;
        v.light = light_tag;
        // Declaration and function get empty lists here; the values under test reach the record
        // through `shader_values`.
        v.shader = function(declare("lib::pointLight", {}), {});
        v.shader_values = &inputs;
        return v;
    }
    ATTR::Attribute_set inputs;
};

TEST(Simplify_shader_light, light_shader_values_by_name)
{
    // A row gives the element's type and spread and the shader values; `check` looks only at the
    // fields that the row is about.
    struct Case {
        const char* what;
        LIGHT::Light_type type;
        float element_spread;
        std::vector<Attr> values;
        std::function<void(const Simplify_shader_light&)> check;
    };
    const std::vector<Case> cases = {
        {"colour times intensity, point light", LIGHT::POINT, 0.5f,
         {color("color", {1, 1, 1, 1}), scalar("intensity", 2)},
         [](const Simplify_shader_light& l) {
             // 1 * 2 = 2, for alpha as well as for the colour channels.
             EXPECT_EQ(l.color.r, 2.0f);
             EXPECT_EQ(l.color.a, 2.0f);
             // A point light has no cone, so -1 replaces even the element's spread of 0.5.
             EXPECT_EQ(l.cone, -1.0f);
             EXPECT_EQ(l.spread, -1.0f);
             EXPECT_EQ(l.attenuation_type, 0);
         }},
        {"negative intensity is 1; default colour", LIGHT::POINT, 0, {scalar("multiplier", -3)},
         [](const Simplify_shader_light& l) {
             // -3 is not positive and counts as 1, so the default colour comes through unscaled.
             EXPECT_FLOAT_EQ(l.color.r, 0.99f);
             EXPECT_FLOAT_EQ(l.color.b, 0.8f);
         }},
        {"decay without atten", LIGHT::POINT, 0, {integer("decayRate", -2)},
         [](const Simplify_shader_light& l) {
             // The sign of -2 is dropped, and with no attenuation switch a decay above 0 selects
             // type 2.
             EXPECT_EQ(l.attenuation_decay, 2.0f);
             EXPECT_EQ(l.attenuation_type, 2);
         }},
        {"decay with atten false", LIGHT::POINT, 0, {integer("decayRate", -2), boolean("atten", false)},
         [](const Simplify_shader_light& l) {
             // The decay is still recorded, but the explicit false keeps it from selecting type 2.
             EXPECT_EQ(l.attenuation_decay, 2.0f);
             EXPECT_EQ(l.attenuation_type, 0);
         }},
        {"atten true, mode 1", LIGHT::POINT, 0, {boolean("atten", true), integer("mode", 1)},
         [](const Simplify_shader_light& l) {
             // The switch alone would give type 1; mode 1 raises it to 2 and sets the decay, which
             // no value here supplies.
             EXPECT_EQ(l.attenuation_type, 2);
             EXPECT_EQ(l.attenuation_decay, 2.0f);
         }},
        {"atten true, mode 0", LIGHT::POINT, 0, {boolean("atten", true), integer("mode", 0)},
         [](const Simplify_shader_light& l) { EXPECT_EQ(l.attenuation_type, 1); }},
        {"mode as a scalar is ignored", LIGHT::POINT, 0, {boolean("atten", true), scalar("mode", 1)},
         [](const Simplify_shader_light& l) { EXPECT_EQ(l.attenuation_type, 1); }},
        {"mode alone changes nothing", LIGHT::POINT, 0, {integer("mode", 1)},
         [](const Simplify_shader_light& l) {
             // Type 0 means attenuation is off, and the mode is looked at only when it is on.
             EXPECT_EQ(l.attenuation_type, 0);
             EXPECT_EQ(l.attenuation_decay, 0.0f);
         }},
        {"one shadow switch on keeps the flags' shadow", LIGHT::POINT, 0,
         {boolean("useRayTraceShadows", false), boolean("useDepthMapShadows", true)},
         [](const Simplify_shader_light& l) { EXPECT_TRUE(l.shadow); }},
        {"all shadow switches off", LIGHT::POINT, 0,
         {boolean("useRayTraceShadows", false), boolean("useDepthMapShadows", false)},
         [](const Simplify_shader_light& l) { EXPECT_FALSE(l.shadow); }},
        {"spot spread narrowed by degrees", LIGHT::SPOT, 0.8f, {scalar("spread", 10)},
         [](const Simplify_shader_light& l) {
             // acos(0.8) is about 36.87 degrees, and 10 less leaves 26.87. The second check states
             // the same result as a plain number.
             EXPECT_NEAR(l.cone, std::cos(26.8699f * 0.017453292f), 1e-4f);
             EXPECT_NEAR(l.cone, 0.892f, 1e-3f);
             EXPECT_FLOAT_EQ(l.spread, 0.8f);
         }},
        {"spot spread past the cone", LIGHT::SPOT, 0.8f, {scalar("spread", 50)},
         [](const Simplify_shader_light& l) { EXPECT_EQ(l.cone, 1.0f); }},
        {"penumbra", LIGHT::SPOT, 0.5f, {scalar("coneAngle", 0.6f), scalar("penumbraAngle", 0.2f)},
         [](const Simplify_shader_light& l) {
             // Half of 0.6 is 0.3, and adding the penumbra of 0.2 gives 0.5; the element's spread
             // of 0.5 is added to the difference of the cosines.
             EXPECT_NEAR(l.cone, std::cos(0.3) - std::cos(0.5) + 0.5, 1e-6);
             EXPECT_NEAR(l.cone - 0.5f, 0.0778f, 1e-4f);
         }},
        {"no penumbra angle", LIGHT::SPOT, 0.5f, {scalar("coneAngle", 0.6f), scalar("penumbraAngle", 0)},
         [](const Simplify_shader_light& l) { EXPECT_FLOAT_EQ(l.cone, 0.8f); }},
        {"array or other case is ignored", LIGHT::POINT, 0,
         {Attr(new ATTR::Attribute(ATTR::TYPE_COLOR, "color", 2)), color("Color", {0, 1, 0, 1})},
         [](const Simplify_shader_light& l) { EXPECT_FLOAT_EQ(l.color.r, 0.99f); }},
        {"remaining scalars", LIGHT::POINT, 0,
         {scalar("factor", 0.3f), scalar("start", 1), scalar("stop", 5), boolean("input_is_power", true)},
         [](const Simplify_shader_light& l) {
             EXPECT_EQ(l.factor, 0.3f);
             EXPECT_EQ(l.attenuation_start, 1.0f);
             EXPECT_EQ(l.attenuation_stop, 5.0f);
             EXPECT_TRUE(l.input_is_power);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new fixture for each row keeps stored elements and inputs of one row out of the next.
        Light_fixture f;
        const Simplify_shader_light light(f.view(f.light(c.type, c.element_spread, 10), c.values));
        EXPECT_EQ(light.light_type, int(c.type));
        c.check(light);
    }
}

TEST(Simplify_shader_light, light_element_and_photon_attributes)
{
    Light_fixture f;
    // The ids are written as numbers: 48 and 49 are the stored and emitted global illumination
    // photons, 46 the stored caustic photons. 47 is left out on purpose to cover a missing
    // attribute.
    Attr stored(new ATTR::Attribute(48u, ATTR::TYPE_SCALAR));
    // The fraction shows that a scalar count is truncated to 1000 and not rounded to 1001.
    const float photons = 1000.7f;
    std::memcpy(stored->set_values(0), &photons, sizeof photons);
    Attr emitted(new ATTR::Attribute(49u, ATTR::TYPE_STRING));
    Attr caustic(new ATTR::Attribute(46u, ATTR::TYPE_INT32));
    const std::int32_t count = 77;
    std::memcpy(caustic->set_values(0), &count, sizeof count);
    Simplify_shader_light light(f.view(f.light(LIGHT::INFINITE, 0.3f, 0), {}));
    EXPECT_EQ(light.light_type, 2);
    // An element distance of 0 becomes the huge limit; the -4 further down takes the same path.
    EXPECT_EQ(light.distance, 1e36f);
    // Reuses the same record, so that values left over from the infinite light would show.
    light.retrieve_light_parameters(f.view(f.light(LIGHT::POINT, 0.3f, -4, {stored, emitted, caustic}), {}));
    EXPECT_EQ(light.gi_photons_store, 1000);
    EXPECT_EQ(light.gi_photons_emit, 0) << "a string gives 0";
    EXPECT_EQ(light.c_photons_store, 77);
    EXPECT_EQ(light.c_photons_emit, 0) << "missing";
    EXPECT_EQ(light.distance, 1e36f);

    // No leaf: the defaults, whatever the record held before.
    light.retrieve_light_parameters(Light_leaf_view());
    EXPECT_EQ(light.gi_photons_store, 0);
    EXPECT_FLOAT_EQ(light.color.r, 0.99f);
    // The early return comes before the step that blanks the cone of lights that are not spots,
    // hence 0.8 and not -1.
    EXPECT_FLOAT_EQ(light.cone, 0.8f);
    EXPECT_FALSE(light.shadow);
    // No shader: the parameter values stay at their defaults.
    Light_leaf_view without = f.view(f.light(LIGHT::SPOT, 0.5f, 3), {});
    // `shader_values` stays set; the invalid shader tag alone is enough to skip the walk over the
    // values.
    without.shader = DB::Tag();
    light.retrieve_light_parameters(without);
    // A spot light is used here because any other type would end with a cone of -1.
    EXPECT_FLOAT_EQ(light.cone, 0.8f);
    EXPECT_FLOAT_EQ(light.color.g, 0.0f);
    // A positive distance is kept as it is, and the element is read even without a shader.
    EXPECT_EQ(light.distance, 3.0f);
}

TEST(Simplify_shader_light, shadow_switch_from_the_scene_flags)
{
    struct Case {
        const char* what;
        bool sub;
        // Flags and override mask of the options, then flags, override mask and inherited override
        // of the sub-assembly, then flags and override mask of the light.
        std::uint32_t o, mo, a, ma, ia, l, ml;
        bool cast_shadows;
        bool expected;
    };
    // In the row where the sub-assembly masks the options, its override bit hides their shadow bit
    // and its own is 0, so nothing casts. In the last row the light's override bit would hide the
    // sub-assembly's shadow bit, but the inherited override cancels that.
    const Case cases[] = {
        {"light casts", false, 0, 0, 0, 0, 0, SHADOW_CAST, 0, true, true},
        {"options cast, light silent", false, SHADOW_CAST, 0, 0, 0, 0, 0, 0, true, true},
        {"light sets its own bit off", false, SHADOW_CAST, 0, 0, 0, 0, 0, SHADOW_CAST, true, false},
        {"options override the light", false, SHADOW_CAST, SHADOW_CAST, 0, 0, 0, 0, SHADOW_CAST, true, true},
        {"shadow_cast off beats cast_shadows", false, 0, 0, 0, 0, 0, 0, 0, true, false},
        {"disabled light", false, SHADOW_CAST, 0, 0, 0, 0, SHADOW_CAST | DISABLE, 0, true, false},
        {"disabled options", false, SHADOW_CAST | DISABLE, 0, 0, 0, 0, SHADOW_CAST, 0, true, false},
        {"sub-assembly casts", true, 0, 0, SHADOW_CAST, 0, 0, 0, 0, true, true},
        {"disabled sub-assembly", true, 0, 0, SHADOW_CAST | DISABLE, 0, 0, SHADOW_CAST, 0, true, false},
        {"sub-assembly masks the options", true, SHADOW_CAST, 0, 0, SHADOW_CAST, 0, 0, 0, true, false},
        {"inherited override beats the light", true, 0, 0, SHADOW_CAST, 0, SHADOW_CAST, 0, SHADOW_CAST, true, true},
    };
    for (const Case& c : cases) {
        Light_fixture f;
        // The shader's switch is on in every row, so the result depends on the flag words alone.
        Light_leaf_view v = f.view(f.light(LIGHT::POINT, 0, 1), {boolean("cast_shadows", c.cast_shadows)});
        v.in_sub_assembly = c.sub;
        v.options_flags = c.o;
        v.options_override = c.mo;
        v.assembly_flags = c.a;
        v.assembly_override = c.ma;
        v.assembly_inherited_override = c.ia;
        // Replaces the casting bit that view() sets, so that the light is silent where the row
        // says so.
        v.light_flags = c.l;
        v.light_override = c.ml;
        EXPECT_EQ(Simplify_shader_light(v).shadow, c.expected) << c.what;
    }
}

TEST(Simplify_shader_light, class_name_of_the_light_shader)
{
    Light_fixture f;
    const DB::Tag decl = f.declare("lib::spotLight", {});
    // Only checks that a name comes back; its exact form is left to the shader database.
    EXPECT_FALSE(get_light_shader_class_name(&f.transaction, f.function(decl, {})).empty());
    // A declaration is a valid element but not a function, so it is turned away by its class.
    EXPECT_EQ(get_light_shader_class_name(&f.transaction, decl), "");
    EXPECT_EQ(get_light_shader_class_name(&f.transaction, DB::Tag()), "");
    // Here the element is a function, but its declaration tag is invalid.
    EXPECT_EQ(get_light_shader_class_name(&f.transaction, f.function(DB::Tag(), {})), "");
}

} // namespace
} // namespace SSHAD
} // namespace QV
