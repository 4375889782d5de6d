// The Korvid declarations the importer's shaders and lights are instances of: each file
// declares the parameters the importer sets, with their types, and its "GL" code is accepted
// by glslangValidator, the reference GLSL front end.
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

// Returns the whole text of a declaration file from the data directory. A file that cannot be
// opened gives an empty string and no error, so the caller has to check for that.
std::string read_declaration(const std::string& name)
{
    std::ifstream in(std::string(VESK_COLLADA_DATA) + "/" + name + ".kvd");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(Collada_declarations, gl_code_passes_the_reference_front_end)
{
    struct Case {
        const char* name;
        const char* shader_type;
        std::vector<const char*> parameters; // as "type name"
    };
    // The lists build on each other: the lambert parameters, then three more for phong and blinn,
    // then two more for the variants with a bump map. Each step extends a copy, so the shorter
    // lists stay valid for their own cases.
    const std::vector<const char*> common = {
        "Color emission",     "Color ambient",     "Color ambient_light",
        "Color diffuse",      "Color reflective",  "float reflectivity",
        "Color transparent",  "float transparency_value"};
    std::vector<const char*> glossy = common;
    glossy.insert(glossy.end(), {"Color specular", "float shininess", "float index_of_refraction"});
    std::vector<const char*> bumped = glossy;
    bumped.insert(bumped.end(), {"texture2D normal_map", "float amount"});
    const std::vector<Case> cases = {
        {"collada_common_constant", "surface", {"Color emission"}},
        {"collada_common_lambert", "surface", common},
        {"collada_common_phong", "surface", glossy},
        {"collada_common_blinn", "surface", glossy},
        {"fcollada_common_phong", "surface", bumped},
        {"fcollada_common_blinn", "surface", bumped},
        {"collada_tex_lookup_2d", "surface", {"texture2D texture"}},
        {"collada_soft_light", "light", {"Color color"}},
    };
    QV::GEN_GL::TESTING::Compiler_session session;
    ASSERT_TRUE(session.running());
    // A missing validator fails the test instead of skipping it, so the generated code cannot go
    // unchecked unnoticed.
    ASSERT_TRUE(QV::GEN_GL::TESTING::have_glslang()) << "glslangValidator is not installed";
    for (const Case& c : cases) {
        const std::string text = read_declaration(c.name);
        ASSERT_FALSE(text.empty()) << c.name;
        // The blank after the name stops a longer name that merely begins with this one from
        // matching.
        EXPECT_NE(text.find(std::string("shader ") + c.name + " "), std::string::npos) << c.name;
        // This is a plain text search, so type and name must be separated by exactly one blank.
        // The blank or semicolon after the name keeps "float amount" from matching a longer
        // identifier.
        for (const char* parameter : c.parameters)
            EXPECT_TRUE(text.find(std::string(parameter) + " ") != std::string::npos ||
                        text.find(std::string(parameter) + ";") != std::string::npos)
                << c.name << ": " << parameter;
        std::string messages;
        QV::GEN_GL::TESTING::Unit unit = session.compile(text, false, &messages);
        ASSERT_TRUE(unit) << c.name << ": " << messages;
        // A unit can be returned together with messages, so the text is searched for errors as
        // well.
        EXPECT_EQ(messages.find("error"), std::string::npos) << c.name << ": " << messages;
        // The shader type selects the kind of program to generate, which is why the soft light is
        // listed as "light" and the others as "surface".
        const auto code = QV::GEN_GL::TESTING::generate_gl(unit.get(), {{"shader_type", c.shader_type}});
        ASSERT_TRUE(code.made) << c.name;
        std::string vertex_log, fragment_log;
        // Both stages are checked with separate logs. A rejected fragment stage also prints its
        // generated code, because the validator's messages refer to that text.
        EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(code.vertex, "vert", &vertex_log))
            << c.name << "\n" << vertex_log;
        EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(code.fragment, "frag", &fragment_log))
            << c.name << "\n" << fragment_log << "\n" << code.fragment;
    }
}

} // namespace
