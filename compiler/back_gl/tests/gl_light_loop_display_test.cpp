// A light loop compiled for the lights of a group: every light's values are uniforms under the
// names a renderer binds, and each of them is live in the linked program, so that none of
// them is dropped by the driver and left unset.
#include "compiler/back_gl/gl_uniform_names.h"
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace QV::GEN_GL;
using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Gl_program_checker;

// One shader with a light loop is compiled and then generated for several light lists and two GLSL
// versions. Each program is linked, and its active uniforms are compared with names built by
// light_uniform_name. A linker may drop a uniform that does not reach the output, so the loop body
// feeds distance, contribution, dot_nl and point into the result. The later tests hold the upper
// limit on lights and the exact spelling of the names.
const char* const SOURCE = "shader Lit { output: Color result; void main() {\n"
                           "  Color sum = Color(0.0, 0.0, 0.0, 1.0);\n"
                           "  Light_iterator li;\n"
                           "  foreach (li) {\n"
                           "    if (li.distance > 100.0) break;\n"
                           "    sum += li.contribution * max(li.dot_nl, 0.0) + Color(li.point.x, 0.0, 0.0, 0.0);\n"
                           "  }\n"
                           "  result = sum; } };\n";

// Compares whole names, so "kvd_light12_color" does not pass for "kvd_light1_color".
bool has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(Gl_light_loop, every_light_of_the_group_has_its_values_as_active_uniforms)
{
    // Declared before the session, so it is built first and destroyed last, and the whole life of
    // the session falls within the capture.
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Compiler_session session;
    ASSERT_TRUE(session.running());
    Gl_program_checker checker;
    ASSERT_TRUE(checker.ready()) << checker.problem();
    std::string messages;
    auto unit = session.compile(SOURCE, false, &messages);
    ASSERT_TRUE(unit) << messages;

    const struct {
        int lights;
        // The blank middle entry of "bulb, , spot" counts as a light and keeps its index: the list
        // gives three lights, and "spot" is light 2.
        const char* list;
    } groups[] = {{0, ""}, {1, "bulb"}, {2, "bulb, sun"}, {3, "bulb, , spot"}};
    for (const auto& group : groups)
        for (const char* version : {"110", "150"}) {
            SCOPED_TRACE(std::string("lights '") + group.list + "' at GLSL " + version);
            const TESTING::Gl_code gl = TESTING::generate_gl(
                unit.get(), {{"shader_type", "surface"}, {"lights", group.list}, {"glsl_version", version}});
            ASSERT_TRUE(gl.made) << log.all_text();
            std::vector<std::string> active;
            std::string gl_log;
            ASSERT_TRUE(checker.active_uniforms(gl.vertex, gl.fragment, &active, &gl_log)) << gl_log << "\n"
                                                                                          << gl.fragment;
            // Four is one more than the largest group, so each list has an index that must be
            // missing. For "bulb, sun", indices 0 and 1 must be active, 2 and 3 absent.
            for (int i = 0; i < 4; ++i)
                for (const char* value : LIGHT_LOOP_VALUES) {
                    const std::string name = light_uniform_name(unsigned(i), value);
                    // Presence is asked of the linked program, absence of the source text. The
                    // text search is the stricter one: it also catches a uniform that is declared
                    // but unused.
                    if (i < group.lights)
                        EXPECT_TRUE(has(active, name)) << name << "\n" << gl.fragment;
                    else
                        EXPECT_EQ(gl.fragment.find(name), std::string::npos) << name;
                }
            if (TESTING::have_glslang()) {
                std::string glslang_log;
                EXPECT_TRUE(TESTING::glslang_accepts(gl.fragment, "frag", &glslang_log)) << glslang_log;
            }
        }
}

// A list of more lights than any driver links is refused with a message, not printed.
TEST(Gl_light_loop, a_list_of_too_many_lights_is_refused_with_a_message)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Compiler_session session;
    ASSERT_TRUE(session.running());
    std::string messages;
    auto unit = session.compile(SOURCE, false, &messages);
    ASSERT_TRUE(unit) << messages;
    // Blank entries count as lights, so commas alone ask for far more than 256.
    const std::string list(100000, ',');
    const TESTING::Gl_code gl = TESTING::generate_gl(unit.get(), {{"shader_type", "surface"}, {"lights", list.c_str()}});
    EXPECT_NE(log.all_text().find("more than 256 lights"), std::string::npos) << log.all_text();
    // Indices start at 0, so 256 lights use 0 to 255 and 256 is the first index past the limit.
    EXPECT_EQ(gl.fragment.find(light_uniform_name(256, LIGHT_LOOP_VALUES[0]) + ";"), std::string::npos);
}

// The names a renderer binds: "kvd_light", the index, then the value without "light_".
TEST(Gl_light_loop, light_uniform_names_follow_the_light_state_names)
{
    // "light_position" loses its prefix, while "transform_internal_to_light" does not begin with
    // it and stays whole, final "light" included. "_type" brings its own underscore, and the
    // result still has a single one after the index.
    const struct {
        unsigned light;
        const char* value;
        const char* name;
    } cases[] = {{0, "light_position", "kvd_light0_position"},
                 {1, "light_color", "kvd_light1_color"},
                 {12, "transform_internal_to_light", "kvd_light12_transform_internal_to_light"},
                 {2, "light_spread_cos", "kvd_light2_spread_cos"},
                 {3, "_type", "kvd_light3_type"}};
    for (const auto& c : cases)
        EXPECT_EQ(light_uniform_name(c.light, c.value), c.name) << c.value;
}

} // namespace
