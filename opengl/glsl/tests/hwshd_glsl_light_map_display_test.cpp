// Light and shadow uniform maps on the test display's driver: what reaches each program,
// array by array and field by field, when values are unchanged, changed, partly unused by the
// program or replaced by the transaction state.
#include "opengl/glsl/hwshd_glsl_light_values.h"

#include "base/log/testing/log_capture.h"
#include "softshader/simplight/simplify_shader_light.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <string>

namespace QV {
namespace HWSHADER {
namespace {

// The handles hold the base type Hwshd_glsl_shadow_values, so the tests need this concrete type to
// reach setters such as set_near and set_softness.
typedef Hwshd_glsl_shadow_2d_map_values Flat;

// Declares no uniforms of its own, so the fragment source alone decides which uniforms are active
// after the link.
const char* const VERTEX = "void main() { gl_Position = ftransform(); }\n";

// Builds a fragment shader in which each declared uniform feeds gl_FragColor, because a linker may
// drop a uniform that has no effect on the output. With with_softness false, shadowmap_softness is
// neither declared nor used, which gives a program that lacks exactly one of the arrays.
std::string shadow_fragment(bool with_softness)
{
    // The arrays have n = 2 elements, the same count the tests pass to
    // Hwshd_glsl_shadow_uniform_map. Change both together.
    std::string s = "const int n = 2;\n"
                    "uniform sampler2D shadowmap_texture[n];\n"
                    "uniform int shadowmap_technique[n];\n"
                    "uniform mat4 shadowmap_eye_to_light[n];\n"
                    "uniform mat4 shadowmap_eye_to_shadow_map[n];\n"
                    "uniform float shadowmap_near[n];\n"
                    "uniform float shadowmap_recipr_far_minus_near[n];\n"
                    "uniform float shadowmap_samples_sqrt[n];\n"
                    "uniform bool shadowmap_adaptive_sampling[n];\n"
                    "uniform vec2 shadowmap_one_over_size[n];\n"
                    "uniform int shadowmap_directional[n];\n";
    // This condition and the one inside the loop must agree: using the array without declaring it
    // would not compile.
    if (with_softness)
        s += "uniform float shadowmap_softness[n];\n";
    // The kvd_light0_ names match the prefix a light values object with index 0 gives. Only
    // element 0 of the link array is read, and that is the element the light test looks up.
    s += "uniform vec3 kvd_light0_position;\n"
         "uniform mat4 kvd_light0_transform_internal_to_light;\n"
         "uniform mat4 kvd_light0_transform_light_to_internal;\n"
         "uniform float kvd_light0_spread_cos;\n"
         "uniform int link_light_to_shadow_map_2D[2];\n"
         "void main() {\n"
         "    vec4 c = vec4(0.0);\n"
         "    for (int i = 0; i < n; ++i) {\n"
         "        c += texture2D(shadowmap_texture[i], vec2(0.5)) + shadowmap_eye_to_light[i][0] +\n"
         "             shadowmap_eye_to_shadow_map[i][1] + vec4(float(shadowmap_technique[i]),\n"
         "             shadowmap_near[i], shadowmap_recipr_far_minus_near[i], shadowmap_samples_sqrt[i]);\n"
         "        if (shadowmap_adaptive_sampling[i]) c *= 0.5;\n"
         "        c.xy += shadowmap_one_over_size[i] + float(shadowmap_directional[i]);\n";
    if (with_softness)
        s += "        c.x += shadowmap_softness[i];\n";
    s += "    }\n"
         "    c.xyz += kvd_light0_position + kvd_light0_transform_internal_to_light[3].xyz +\n"
         "             kvd_light0_transform_light_to_internal[3].xyz;\n"
         "    c.w += kvd_light0_spread_cos + float(link_light_to_shadow_map_2D[0]);\n"
         "    gl_FragColor = c;\n"
         "}\n";
    return s;
}

// Fixture that reads uniforms back from the driver instead of asking the maps what they sent. The
// programs are locals of the test bodies, so they are destroyed before the context member.
class Light_map_test : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test body, so no test issues GL calls without
    // a working context.
    void SetUp() override { ASSERT_TRUE(gl.ready()) << gl.problem(); }

    // Compiles, links and returns a program. A failure is recorded with EXPECT_TRUE because the
    // ASSERT macros need a function returning void, so the caller gets the program even when it
    // did not link.
    std::unique_ptr<Hwshd_glsl_prog> build(bool with_softness)
    {
        std::unique_ptr<Hwshd_glsl_prog> p(new Hwshd_glsl_prog(gl.ext(), "shadows"));
        const std::string fragment = shadow_fragment(with_softness);
        EXPECT_TRUE(p->create_program_from_string(VERTEX, fragment.c_str(), nullptr, true));
        // The result is dropped on purpose; the call makes the uniform query run before a test
        // locates a map against this program.
        p->get_active_uniform_variables();
        return p;
    }
    // Returns one component of a float uniform as the driver holds it. The buffer has room for a
    // mat4, which comes back column by column: index 14 is column 3, row 2 (3 * 4 + 2).
    float read(const Hwshd_glsl_prog& p, const std::string& name, int index = 0) const
    {
        float v[16] = {};
        gl.ext()->glGetUniformfv(p.get_program_handle(), p.get_uniform_location(name.c_str()), v);
        return v[index];
    }
    int read_int(const Hwshd_glsl_prog& p, const std::string& name) const
    {
        // No test expects -7, so a query that writes nothing cannot pass for a real value.
        GLint v = -7;
        gl.ext()->glGetUniformiv(p.get_program_handle(), p.get_uniform_location(name.c_str()), &v);
        return v;
    }
    // Writes 99 into one array element behind the map's back. If the map later uploads that array,
    // the 99 disappears; if it survives, nothing was sent. This leaves the program active, which
    // glUniform1f needs and the following set_uniform calls rely on.
    void poison(const Hwshd_glsl_prog& p, const char* name, int slot) const
    {
        p.activate();
        gl.ext()->glUniform1f(p.get_uniform_location((std::string(name) + "[" +
                                                     std::to_string(slot) + "]").c_str()), 99.0f);
    }

    OPENGL::TESTING::Ogl_test_context gl;
};

// Follows one values object through a first upload, a repeat with equal values, a change to a
// single array, and a second program that has only some of the arrays.
TEST_F(Light_map_test, shadow_arrays_go_up_once_per_change_and_each_on_its_own)
{
    auto handle = make_values_handle<Hwshd_glsl_shadow_values>(new Flat(2));
    // A plain pointer into the shared object, valid only while handle->current is not replaced.
    // The map reads through the same handle, so writes made here are what it sends.
    Flat* values = static_cast<Flat*>(handle->current.get());
    auto program = build(true);
    Hwshd_glsl_shadow_uniform_map map(handle, 2);
    map.locate_active_uniforms(program.get());
    EXPECT_TRUE(map.is_complete());
    // Units 5 and 6 differ from each other and from 0, the value a sampler has after linking, so a
    // missing or swapped upload shows.
    map.set_texture_unit(0, 5);
    map.set_texture_unit(1, 6);
    values->set_near(1, 0.25f);
    values->set_softness(0, 0.5f);

    // glUniform calls act on the current program, so activation has to come before set_uniform.
    program->activate();
    map.set_uniform(program.get());
    EXPECT_EQ(6, read_int(*program, "shadowmap_texture[1]"));
    EXPECT_FLOAT_EQ(0.25f, read(*program, "shadowmap_near[1]"));
    EXPECT_FLOAT_EQ(0.5f, read(*program, "shadowmap_softness[0]"));

    // Equal values again: nothing goes up. One changed softness sends that array only.
    values->set_near(1, 0.25f);
    values->set_softness(0, 0.5f);
    // Slot 1 of both arrays now holds 99 in the driver while the values object still has 0.25 and
    // 0, so an upload of either array would be visible.
    poison(*program, "shadowmap_near", 1);
    poison(*program, "shadowmap_softness", 1);
    map.set_uniform(program.get());
    EXPECT_FLOAT_EQ(99.0f, read(*program, "shadowmap_near[1]"));
    // Only slot 0 of softness changes, yet slot 1 is checked too: it goes from 99 back to 0,
    // because an array is sent whole. shadowmap_near keeps its 99, as its own values did not
    // change.
    values->set_softness(0, 0.75f);
    map.set_uniform(program.get());
    EXPECT_FLOAT_EQ(0.75f, read(*program, "shadowmap_softness[0]"));
    EXPECT_FLOAT_EQ(0.0f, read(*program, "shadowmap_softness[1]"));
    EXPECT_FLOAT_EQ(99.0f, read(*program, "shadowmap_near[1]"));

    // A program whose linker dropped one array still receives all the others.
    auto partial = build(false);
    // The second map shares the handle but serves a program that has received nothing yet. It must
    // send near[1] = 0.25 even though the latest set of that value changed nothing, so a change
    // bit in the values cannot decide the upload by itself.
    Hwshd_glsl_shadow_uniform_map partial_map(handle, 2);
    partial_map.locate_active_uniforms(partial.get());
    // Incomplete only because shadowmap_softness has no location here; set_uniform still has to
    // send the arrays that were found.
    EXPECT_FALSE(partial_map.is_complete());
    partial->activate();
    partial_map.set_uniform(partial.get());
    EXPECT_FLOAT_EQ(0.25f, read(*partial, "shadowmap_near[1]"));
    partial->deactivate();
    // Also covers the direct writes made by poison: no GL call in the test may have left an error
    // behind.
    EXPECT_TRUE(gl.drain_errors().empty());
}

// The map must read handle->current anew at each set_uniform. A pointer kept from construction
// would go on sending the first object's values.
TEST_F(Light_map_test, a_replaced_values_object_is_followed_and_sent_whole)
{
    auto handle = make_values_handle<Hwshd_glsl_shadow_values>(new Flat(2));
    static_cast<Flat*>(handle->current.get())->set_near(0, 0.5f);
    auto program = build(true);
    Hwshd_glsl_shadow_uniform_map map(handle, 2);
    map.locate_active_uniforms(program.get());
    program->activate();
    map.set_uniform(program.get());
    EXPECT_FLOAT_EQ(0.5f, read(*program, "shadowmap_near[0]"));

    // The next transaction has three shadowing lights; the program was built for two.
    Flat* next = new Flat(3);
    // Slot 0 fits the program's two-element arrays and must replace the earlier 0.5. Slot 2 has no
    // element in the shader, so its 7.0 checks that the larger object does no harm.
    next->set_near(0, 0.125f);
    next->set_near(2, 7.0f);
    // The address of a local serves as a distinct non-null pointer. There is no texture behind it,
    // so it may only be compared, not used.
    const HWLIB::Hw_texture* fake = reinterpret_cast<const HWLIB::Hw_texture*>(&next);
    next->set_shadow_map_texture(1, fake);
    // The shared pointer takes ownership of next, and the handle gives up the first object. The
    // map is not told; it has to notice the new object by itself.
    handle->current = STLEXT::Shared_ptr<Hwshd_glsl_shadow_values>(next);
    map.set_uniform(program.get());
    EXPECT_FLOAT_EQ(0.125f, read(*program, "shadowmap_near[0]"));
    EXPECT_EQ(fake, map.get_shadow_map(1));
    program->deactivate();
    EXPECT_TRUE(gl.drain_errors().empty());
}

// Two programs share one light state. Each map must remember what its own program has received,
// because the modified flags in the shared values are cleared by a repeated set, whichever
// programs have been served.
TEST_F(Light_map_test, light_fields_reach_every_program_once_and_links_always)
{
    auto handle = make_values_handle(new Hwshd_glsl_light_state_values(0));
    Hwshd_glsl_light_state_values& light = *handle->current;
    qv::math::Vector<float, 3> position;
    position.x = 1.0f;
    light.set_position(position);
    // A translation by 2 in element (3, 2) has an inverse that differs only in sign, which makes
    // it easy to tell the two uploaded matrices apart: 2 for light to internal, -2 for internal to
    // light.
    qv::math::Matrix<double, 4, 4> m = qv::math::Matrix<double, 4, 4>::identity();
    m(3, 2) = 2.0;
    light.set_light_to_camera(m);
    light.set_spread(0.5f);
    light.set_shadow_2d_index(1);

    auto first = build(true);
    auto second = build(true);
    // Locations belong to one program, so the array is filled again for the second program before
    // map_second is built.
    int locations[Hwshd_glsl_light_uniform_map::LOCATION_COUNT];
    Hwshd_glsl_light_uniform_map::locate(first->get_uniforms(), light.get_name_prefix(), locations);
    // The link array's name does not start with the light's prefix, so its slot is filled by hand
    // after locate. Element 0 stands for this light's index.
    locations[Hwshd_glsl_light_uniform_map::LINK_2D] =
        first->get_uniform_location("link_light_to_shadow_map_2D[0]");
    Hwshd_glsl_light_uniform_map map_first(handle, locations);
    Hwshd_glsl_light_uniform_map::locate(second->get_uniforms(), light.get_name_prefix(), locations);
    locations[Hwshd_glsl_light_uniform_map::LINK_2D] =
        second->get_uniform_location("link_light_to_shadow_map_2D[0]");
    Hwshd_glsl_light_uniform_map map_second(handle, locations);

    first->activate();
    map_first.set_uniform(first.get());
    EXPECT_FLOAT_EQ(1.0f, read(*first, "kvd_light0_position"));
    // Index 14 is element (3, 2) of the column-major matrix. set_light_to_camera was given only
    // the other direction, so the -2 comes from the derived inverse.
    EXPECT_FLOAT_EQ(-2.0f, read(*first, "kvd_light0_transform_internal_to_light", 14));
    EXPECT_FLOAT_EQ(2.0f, read(*first, "kvd_light0_transform_light_to_internal", 14));
    EXPECT_FLOAT_EQ(0.5f, read(*first, "kvd_light0_spread_cos"));
    EXPECT_EQ(1, read_int(*first, "link_light_to_shadow_map_2D[0]"));

    // The next transaction writes the same values; the second program has not seen them.
    light.set_position(position);
    // Setting an equal value clears the modified flag. A map that went by the flag alone would
    // leave the second program at its defaults.
    light.set_spread(0.5f);
    second->activate();
    map_second.set_uniform(second.get());
    EXPECT_FLOAT_EQ(1.0f, read(*second, "kvd_light0_position"));
    EXPECT_FLOAT_EQ(0.5f, read(*second, "kvd_light0_spread_cos"));

    // Unchanged fields stay as they are in the program; the link goes up every time.
    first->activate();
    // The 9s and the 0 are written past the map, so that the next set_uniform shows which uniforms
    // it really sends.
    gl.ext()->glUniform3f(first->get_uniform_location("kvd_light0_position"), 9, 9, 9);
    gl.ext()->glUniform1i(first->get_uniform_location("link_light_to_shadow_map_2D[0]"), 0);
    map_first.set_uniform(first.get());
    EXPECT_FLOAT_EQ(9.0f, read(*first, "kvd_light0_position"));
    // The link is back at 1 although the index did not change, while position kept its 9s: the
    // link is not subject to the unchanged check.
    EXPECT_EQ(1, read_int(*first, "link_light_to_shadow_map_2D[0]"));
    first->deactivate();
    EXPECT_TRUE(gl.drain_errors().empty());
}

// Runs one default light through three states: switched off, switched on again by set_enable
// alone, and updated after its light state is gone.
TEST_F(Light_map_test, default_light_variables_send_everything_or_only_that_they_are_off)
{
    // Names join one of the two constructor prefixes, "inst" or "kvd_light0", to a suffix. The
    // spread uniform here is kvd_light0_spread and receives an angle, unlike kvd_light0_spread_cos
    // in the other shader.
    const char* fragment = "uniform vec4 inst_color;\n"
                           "uniform float inst_cone;\n"
                           "uniform bool inst_shadow;\n"
                           "uniform bool inst_enabled;\n"
                           "uniform vec3 kvd_light0_position;\n"
                           "uniform mat4 kvd_light0_eye_to_light;\n"
                           "uniform float kvd_light0_spread;\n"
                           "void main() {\n"
                           "    gl_FragColor = inst_color * inst_cone + kvd_light0_eye_to_light[3] +\n"
                           "        vec4(kvd_light0_position, kvd_light0_spread);\n"
                           "    if (inst_shadow && inst_enabled) gl_FragColor *= 0.5;\n"
                           "}\n";
    // Declared before variables, so the program outlives the object that is built from its
    // address.
    Hwshd_glsl_prog program(gl.ext(), "default light");
    ASSERT_TRUE(program.create_program_from_string(VERTEX, fragment, nullptr, true));
    Hwshd_glsl_default_light_variables variables("kvd_light0", "inst", &program);
    // The shader declares no uniform for this input; -1 is the expected answer and the later
    // uploads have to cope with it.
    EXPECT_EQ(-1, variables.get_location(Hwshd_glsl_default_light_variables::FACTOR));
    variables.light_state = make_values_handle(new Hwshd_glsl_light_state_values(0));
    variables.light_state->current->set_spread(0.5f);
    qv::math::Vector<float, 3> position;
    position.y = 3.0f;
    variables.light_state->current->set_position(position);

    SSHAD::Simplify_shader_light light;
    light.color = qv::math::Color(0.25f, 0.5f, 0.75f, 1.0f);
    light.cone = 0.9f;
    program.activate();
    // Both uniforms start at values the disabled light must treat differently: inst_enabled has to
    // drop from 1 to 0, while inst_cone has to keep its 7 because nothing else is sent.
    gl.ext()->glUniform1f(program.get_uniform_location("inst_cone"), 7.0f);
    gl.ext()->glUniform1i(program.get_uniform_location("inst_enabled"), 1);
    // The second argument is the enabled state and the third the shadow flag, as the values read
    // from inst_enabled and inst_shadow show.
    variables.update_values(light, false, true);
    variables.set_uniform(&program);
    EXPECT_EQ(0, read_int(program, "inst_enabled"));
    EXPECT_FLOAT_EQ(7.0f, read(program, "inst_cone"));

    // No new update_values is needed: the colour, cone and shadow flag handed over while the light
    // was off were kept and go up now.
    variables.set_enable(true);
    variables.set_uniform(&program);
    EXPECT_EQ(1, read_int(program, "inst_enabled"));
    EXPECT_EQ(1, read_int(program, "inst_shadow"));
    EXPECT_FLOAT_EQ(0.9f, read(program, "inst_cone"));
    EXPECT_FLOAT_EQ(0.5f, read(program, "inst_color", 1));
    EXPECT_FLOAT_EQ(3.0f, read(program, "kvd_light0_position", 1));
    // The state stores the cosine 0.5 and the uniform gets acos(0.5) = 1.0471976 radians. The
    // computed angle is compared with a tolerance.
    EXPECT_NEAR(1.0471976f, read(program, "kvd_light0_spread"), 1e-6);

    // A flush took the light state away: the light's own inputs still go up.
    variables.light_state->current = STLEXT::Shared_ptr<Hwshd_glsl_light_state_values>();
    // A new cone value is needed to prove an upload, as 0.9 is already in the program. set_uniform
    // must work with an empty light_state->current instead of reading position or spread through
    // it.
    light.cone = 0.8f;
    variables.update_values(light, true, false);
    variables.set_uniform(&program);
    EXPECT_FLOAT_EQ(0.8f, read(program, "inst_cone"));
    program.deactivate();
    EXPECT_TRUE(gl.drain_errors().empty());
}

} // namespace
} // namespace HWSHADER
} // namespace QV
