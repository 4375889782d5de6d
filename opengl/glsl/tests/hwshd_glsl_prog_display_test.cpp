// GLSL shader and program objects on the test display's driver: compile and link reports,
// the active-uniform and vertex-attribute tables, the setters and what destruction frees.
#include "opengl/glsl/hwshd_glsl_prog.h"

#include "base/log/testing/log_capture.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

using LOG::TESTING::Log_capture;
using LOG::TESTING::Log_line;

// Reads no varyings or custom attributes, so it can be paired with any fragment source in these
// tests that takes no varyings.
const char* const PLAIN_VERTEX =
    "void main() { gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex; }\n";
// Needs no uniforms and no input from a vertex stage, so it can also link alone.
const char* const PLAIN_FRAGMENT = "void main() { gl_FragColor = vec4(1.0); }\n";

// Fixture for the tests that need a real driver. Programs are locals of the test bodies and are
// gone before the context member is destroyed.
class Glsl_prog_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.ready()) << gl.problem(); }
    const OPENGL::Ogl_extensions* ext() const { return gl.ext(); }

    // Picks the captured lines with one module and message number, in the order they were logged,
    // so that the first entry is the headline and the rest are its details.
    std::vector<Log_line> numbered(const Log_capture& log, int module, int number) const
    {
        std::vector<Log_line> out;
        for (const Log_line& line : log.snapshot())
            if (line.module == module && line.number == number)
                out.push_back(line);
        return out;
    }

    OPENGL::TESTING::Ogl_test_context gl;
};

// The driver reports both a line and a column, and only the line may select the source context.
TEST_F(Glsl_prog_test, a_compile_error_shows_the_line_mesa_names_not_its_column)
{
    Log_capture log(0xFFF);
    const char* fragment = "#version 110\n"
                           "uniform float a;\n"
                           "void main() {\n"
                           "    gl_FragColor = vec4(a) + undeclared_thing;\n"
                           "}\n";
    Hwshd_glsl_prog program(ext(), "broken");
    EXPECT_FALSE(program.create_program_from_string(PLAIN_VERTEX, fragment, nullptr, true));
    EXPECT_FALSE(program.is_linked());
    const auto lines = numbered(log, SYSTEM::M_HWSH, 28);
    // Fatal, because lines[0] is read next.
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::string::npos, lines[0].text.find("\"broken\" (fragment shader) failed!"));
    bool prefixed = false;
    bool named_line = false;
    for (const Log_line& line : lines) {
        // rfind with start position 0 can only match at the beginning, so this tests for a prefix.
        prefixed |= line.text.rfind("GLSL compiler error:  ", 0) == 0;
        // The source line keeps its own four-space indentation after the line number.
        named_line |= line.text == "  [4]     gl_FragColor = vec4(a) + undeclared_thing;";
        // Mesa's column here is far past the last source line.
        EXPECT_EQ(std::string::npos, line.text.find("[30]"));
    }
    EXPECT_TRUE(prefixed);
    EXPECT_TRUE(named_line);
}

// Both sources are broken, so a fragment compile that was wrongly attempted would show up as a
// second error.
TEST_F(Glsl_prog_test, a_failed_vertex_stage_stops_before_the_fragment_stage)
{
    Log_capture log(0xFFF);
    // A null name must appear as <unknown> in the messages.
    Hwshd_glsl_prog program(ext(), nullptr);
    EXPECT_FALSE(program.create_program_from_string("void main() { nonsense }", "also nonsense",
                                                    nullptr, true));
    // The failed shader object is kept, not deleted at once, while the fragment stage never got
    // one.
    EXPECT_NE(0u, program.get_vertex_shader().get_shader_object_handle());
    EXPECT_EQ(0u, program.get_fragment_shader().get_shader_object_handle());
    EXPECT_EQ(1, log.count(LOG::SEV_ERROR, "\"<unknown>\" (vertex shader) failed!"));
    EXPECT_EQ(0, log.count(LOG::SEV_ERROR, "(fragment shader) failed!"));
    // Lookups on a program that did not link must give -1 and an empty table.
    EXPECT_EQ(-1, program.get_uniform_location("anything"));
    EXPECT_TRUE(program.get_active_uniform_variables().empty());
}

TEST_F(Glsl_prog_test, null_stages_are_skipped_and_a_failed_link_is_reported)
{
    // A null source means the stage is left out: no shader object is made and the link still
    // succeeds.
    Hwshd_glsl_prog fragment_only(ext(), "fragment only");
    EXPECT_TRUE(fragment_only.create_program_from_string(nullptr, PLAIN_FRAGMENT, nullptr, true));
    EXPECT_EQ(0u, fragment_only.get_vertex_shader().get_shader_object_handle());
    EXPECT_NE(0u, fragment_only.get_fragment_shader().get_shader_object_handle());

    // Starts only now, so the counts below cover the unlinked program alone.
    Log_capture log(0xFFF);
    // Each stage compiles; the vertex stage has no main, which only the link can see.
    Hwshd_glsl_prog unlinked(ext(), "unlinked");
    EXPECT_FALSE(unlinked.create_program_from_string("float f() { return 1.0; }\n",
                                                     PLAIN_FRAGMENT, nullptr, true));
    EXPECT_FALSE(unlinked.is_linked());
    EXPECT_EQ(1, log.count(LOG::SEV_ERROR,
                           "The last link operation on the shader program \"unlinked\" failed"));
    // The statistics and the driver's messages must come with the failure, not just the headline.
    EXPECT_FALSE(numbered(log, SYSTEM::M_OGL, 5).empty());
    EXPECT_TRUE(log.contains("Statistics for shader program \"unlinked\""));
    EXPECT_TRUE(unlinked.get_active_uniform_variables().empty());
}

// A lookup for a name and one for a location must both have an answer before any program object
// exists, with 0 as the handle.
TEST_F(Glsl_prog_test, a_program_never_created_answers_without_gl)
{
    Hwshd_glsl_prog program(ext(), "never");
    EXPECT_EQ(-1, program.get_uniform_location("x"));
    EXPECT_EQ("<no active uniforms>", program.get_uniform_variable_name(0));
    EXPECT_EQ(0u, program.get_program_handle());
}

// The table is keyed by the driver's own names, and a uniform of a type the setters do not support
// is left out with a warning instead of being stored.
TEST_F(Glsl_prog_test, active_uniforms_keep_arrays_whole_and_leave_out_unsupported_types)
{
    // lights[1] is not read, yet the array is expected to keep all three elements. odd takes part
    // in the colour so that it stays active and is turned away for its type, not dropped by the
    // linker.
    const char* fragment = "#version 120\n"
                           "uniform vec3 lights[3];\n"
                           "uniform mat2x3 odd;\n"
                           "uniform sampler2D tex;\n"
                           "uniform float scale;\n"
                           "void main() {\n"
                           "    gl_FragColor = vec4(lights[0] + lights[2] + odd[1], scale)"
                           " + texture2D(tex, vec2(0.5));\n"
                           "}\n";
    Log_capture log(0xFFF);
    Hwshd_glsl_prog program(ext(), "uniforms");
    ASSERT_TRUE(program.create_program_from_string(PLAIN_VERTEX, fragment, nullptr, true));
    const auto& uniforms = program.get_active_uniform_variables();
    // Drivers report an array under the name of its first element. This check is fatal because
    // at() would throw on a missing key.
    ASSERT_EQ(1u, uniforms.count("lights[0]"));
    EXPECT_EQ(3, uniforms.at("lights[0]").size);
    EXPECT_EQ(unsigned(GL_FLOAT_VEC3), uniforms.at("lights[0]").type);
    EXPECT_EQ(unsigned(GL_SAMPLER_2D), uniforms.at("tex").type);
    EXPECT_EQ(1u, uniforms.count("scale"));
    EXPECT_EQ(0u, uniforms.count("odd"));
    // 35685 is 0x8B65, the value of GL_FLOAT_MAT2x3, the type of odd.
    EXPECT_EQ(1, log.count(LOG::SEV_WARNING, "Type 35685 not supported by glsl."));
    // Goes the other way, from a location back to its name. A location that no entry has gives a
    // fixed text instead of an error.
    EXPECT_EQ("scale", program.get_uniform_variable_name(uniforms.at("scale").location));
    EXPECT_EQ("<active uniforms not present>", program.get_uniform_variable_name(9999));
    EXPECT_EQ(-1, program.get_uniform_location("missing"));
}

// Asking for the attribute flags must give the same answer twice and leave the program linked,
// with the custom attribute at the index the vertex buffers use.
TEST_F(Glsl_prog_test, vertex_attributes_are_found_once_and_bound_where_the_buffers_put_them)
{
    const char* vertex = "attribute vec2 vertex_attrib_occlusion;\n"
                         "varying vec4 v;\n"
                         "void main() {\n"
                         "    v = gl_MultiTexCoord4 + gl_MultiTexCoord5 + gl_MultiTexCoord0 +\n"
                         "        vec4(vertex_attrib_occlusion, 0.0, 0.0);\n"
                         "    gl_Position = ftransform();\n"
                         "}\n";
    const char* fragment = "varying vec4 v;\nvoid main() { gl_FragColor = v; }\n";
    Hwshd_glsl_prog program(ext(), "attributes");
    ASSERT_TRUE(program.create_program_from_string(vertex, fragment, nullptr, true));
    const Vertex_attribute_set flags = program.get_vertex_attribute_flags();
    // The rightmost digit is bit 0, so bits 0, 1, 2 and 6 are set.
    EXPECT_EQ(Vertex_attribute_set("001000111"), flags);
    // A location bound with glBindAttribLocation takes effect only at the next link, so the link
    // state is checked again after this.
    EXPECT_EQ(1, ext()->glGetAttribLocation(program.get_program_handle(),
                                            "vertex_attrib_occlusion"));
    EXPECT_TRUE(program.is_linked());
    EXPECT_EQ(flags, program.get_vertex_attribute_flags());

    // Without a vertex stage bit 0 is still set, so callers get it even when no attribute is read.
    Hwshd_glsl_prog bare(ext(), "bare");
    ASSERT_TRUE(bare.create_program_from_string(nullptr, PLAIN_FRAGMENT, nullptr, true));
    EXPECT_EQ(Vertex_attribute_set("000000001"), bare.get_vertex_attribute_flags());
}

// The generic setter takes untyped data plus a type and an element count, so the type decides how
// the source memory is read: doubles for the matrix, single bytes for the bool vector.
TEST_F(Glsl_prog_test, array_setters_convert_and_upload_whole_elements)
{
    const char* fragment = "uniform mat4 m[2];\n"
                           "uniform bvec3 flags[2];\n"
                           "uniform sampler2D tex;\n"
                           "uniform int count;\n"
                           "void main() {\n"
                           "    gl_FragColor = m[0][0] + m[1][3] + texture2D(tex, vec2(0.0));\n"
                           "    if (flags[0].x || flags[1].z || count > 1) gl_FragColor *= 0.5;\n"
                           "}\n";
    Hwshd_glsl_prog program(ext(), "setters");
    ASSERT_TRUE(program.create_program_from_string(PLAIN_VERTEX, fragment, nullptr, true));
    // The setters write to the current program, so this has to come first.
    program.activate();
    const GLuint handle = program.get_program_handle();

    // Two matrices of 16 doubles. Each i + 0.5 is exact as a float, so the conversion cannot blur
    // the comparison.
    std::vector<double> matrices(32);
    for (int i = 0; i < 32; ++i)
        matrices[std::size_t(i)] = i + 0.5;
    program.set_uniform(program.get_uniform_location("m"), unsigned(GL_FLOAT_MAT4), 2,
                        matrices.data());
    float read[16];
    // m[1] starts at source element 16, so the expected values run from 16.5 to 31.5. A wrong
    // stride or a count of one would break this.
    ext()->glGetUniformfv(handle, program.get_uniform_location("m[1]"), read);
    for (int i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(float(16 + i) + 0.5f, read[i]) << i;

    // One byte per component: flags[0] takes the first three bytes and flags[1] the last three, 0,
    // 0, 1. Reading them as ints would run past the six bytes.
    const unsigned char bytes[6] = {1, 0, 0, 0, 0, 1};
    program.set_uniform(program.get_uniform_location("flags"), unsigned(GL_BOOL_VEC3), 2, bytes);
    // Starts at -1 so that a query that writes nothing cannot pass for the expected zeros.
    GLint flags[3] = {-1, -1, -1};
    ext()->glGetUniformiv(handle, program.get_uniform_location("flags[1]"), flags);
    EXPECT_EQ(0, flags[0]);
    EXPECT_EQ(0, flags[1]);
    EXPECT_EQ(1, flags[2]);

    const int seven = 7;
    const int tex = program.get_uniform_location("tex");
    // The generic setter is expected to leave samplers alone: the unit stays 0 although 7 is
    // passed.
    program.set_uniform(tex, unsigned(GL_SAMPLER_2D), 1, &seven);
    GLint unit = -1;
    ext()->glGetUniformiv(handle, tex, &unit);
    EXPECT_EQ(0, unit);

    // The bool overload has to work on an int uniform as well, with true arriving as 1.
    program.set_uniform(program.get_uniform_location("count"), true);
    GLint count = -1;
    ext()->glGetUniformiv(handle, program.get_uniform_location("count"), &count);
    EXPECT_EQ(1, count);
    EXPECT_TRUE(gl.drain_errors().empty());
    program.deactivate();
}

// The broken fragment source stops creation after both shader objects exist, which is the state
// that destruction has to clean up.
TEST_F(Glsl_prog_test, destruction_frees_attached_and_failed_shader_objects)
{
    // Kept outside the block so the names can still be queried after the program object is gone.
    GLuint vertex = 0, fragment = 0, program_handle = 0;
    {
        Hwshd_glsl_prog program(ext(), "freed");
        EXPECT_FALSE(program.create_program_from_string(PLAIN_VERTEX, "broken(", nullptr, true));
        vertex = program.get_vertex_shader().get_shader_object_handle();
        fragment = program.get_fragment_shader().get_shader_object_handle();
        program_handle = program.get_program_handle();
        // Both must be live first, or the checks after the block would prove nothing.
        ASSERT_TRUE(ext()->glIsShader(vertex));
        ASSERT_TRUE(ext()->glIsShader(fragment));
    }
    // GL only marks a deleted shader while it is attached to a program, and glIsShader stays true
    // until then. The false here means it was detached or its program was deleted too.
    EXPECT_FALSE(ext()->glIsShader(vertex));
    EXPECT_FALSE(ext()->glIsShader(fragment));
    EXPECT_FALSE(ext()->glIsProgram(program_handle));
}

// A driver that fails a compile without writing a log.
GLuint silent_create_shader(GLenum) { return 5; }
void silent_shader_source(GLuint, GLsizei, const GLchar* const*, const GLint*) {}
void silent_compile(GLuint) {}
// Answers 0 to each query, so the compile status reads as failed and the log length as zero.
void silent_get_shaderiv(GLuint, GLenum, GLint* value) { *value = 0; }
// Needed because the shader object's handle 5 is deleted through the same table.
void silent_delete(GLuint) {}

// Needs no context: the table holds just the entry points this path may use. No function for
// fetching the log is supplied, so a reported length of zero must be enough to skip it.
TEST(Glsl_obj, a_failed_compile_with_an_empty_log_is_still_reported)
{
    OPENGL::Ogl_extensions table;
    table.glCreateShader = silent_create_shader;
    table.glShaderSource = silent_shader_source;
    table.glCompileShader = silent_compile;
    table.glGetShaderiv = silent_get_shaderiv;
    table.glDeleteShader = silent_delete;
    Log_capture log(0xFFF);
    Hwshd_glsl_obj shader(GL_VERTEX_SHADER, &table, "quiet");
    // The parameter is an array of strings, hence the address of a single pointer.
    const char* source = "void main() {}";
    EXPECT_FALSE(shader.compile_from_string(&source));
    EXPECT_EQ(1, log.count(LOG::SEV_ERROR, "The compile operation on \"quiet\""));
}

// A path that does not exist and a null path are treated alike: false, one warning each, and no
// shader object. The table is given no GL functions, so the file must be checked before any GL
// call.
TEST(Glsl_obj, a_missing_source_file_is_a_warning)
{
    OPENGL::Ogl_extensions table;
    Log_capture log(0xFFF);
    Hwshd_glsl_obj shader(GL_FRAGMENT_SHADER, &table, nullptr);
    EXPECT_FALSE(shader.compile_from_source("/nonexistent/dir/shader.glsl"));
    EXPECT_FALSE(shader.compile_from_source(nullptr));
    EXPECT_EQ(2, log.count(LOG::SEV_WARNING, "for the fragment shader cannot be found"));
    EXPECT_EQ(0u, shader.get_shader_object_handle());
}

// Unknown values get a fallback name instead of null, so the results can go straight into
// messages. A type named "undefined", such as GL_FLOAT_MAT2x3, is also refused as a uniform type.
TEST(Glsl_names, kind_and_type_names)
{
    EXPECT_STREQ("geometry shader", glsl_shader_kind_name(GL_GEOMETRY_SHADER_EXT));
    EXPECT_STREQ("unknown shader", glsl_shader_kind_name(0));
    EXPECT_STREQ("sampler2DRectShadow", glsl_type_name(GL_SAMPLER_2D_RECT_SHADOW_ARB));
    EXPECT_STREQ("undefined", glsl_type_name(GL_FLOAT_MAT2x3));
    EXPECT_FALSE(is_supported_uniform_type(GL_FLOAT_MAT2x3));
    EXPECT_FALSE(is_supported_uniform_type(GL_UNSIGNED_INT));
}

} // namespace
} // namespace HWSHADER
} // namespace QV
