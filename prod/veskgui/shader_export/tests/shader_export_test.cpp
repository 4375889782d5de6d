/*
 * Tests the export of shader graphs to effect files. The fixture writes shader classes into a
 * fresh temporary folder, loads a small graph that uses them, and stands in for the application
 * with fake gui, root and view objects. Tests that export choose a node by name through
 * m_view.selected; others fetch a node and compile it, or call one helper directly. Results are
 * compared with exact text: options, error messages, headers, or the file read back from the
 * folder. Graph nodes, option sets, compilation units and the export interface are reference
 * counted, so a test releases what it obtained.
 */
#include "prod/veskgui/shader_export/shader_export.h"
#include "prod/veskgui/shader_export/export_interface.h"

#include "prod/veskgui/shader_export/testing/export_fakes.h"

#include "base/log/testing/log_capture.h"
#include "base/system/root/root.h"
#include "compiler/back_fx/testing/fx_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_export.h"
#include "qv/vesk_graph.h"
#include "qv/vesk_gui.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV::VSDK;
using QV::SHADER_EXPORT::TESTING::Fake_gui;
using QV::SHADER_EXPORT::TESTING::Fake_root;
using QV::SHADER_EXPORT::TESTING::Fake_view;
namespace X = QV::SHADER_EXPORT;
namespace FX = QV::GEN_FX::TESTING;

// One class for each route through the exporters. Plain, Framed and Lit carry no shader_type
// annotation and are exported as surface shaders; Lit loops over lights and so depends on them,
// and Framed reads tangent_space. The other classes name their type, and "photon" in Odd is there
// because the exporter has to reject it as unknown.
const char* const CLASSES =
    "annotation shader_type(String name);\n"
    "shader Plain { input: Color tint = Color(1.0, 0.5, 0.25, 1.0); output: Color result;\n"
    "  void main() { result = tint; } };\n"
    "shader Lit { input: Color tint = Color(1.0, 1.0, 1.0, 1.0); output: Color result;\n"
    "  void main() { Color c = Color(0.0, 0.0, 0.0, 1.0); Light_iterator li;\n"
    "    foreach (li) { c += tint * dot_nd; } result = c; } };\n"
    "shader Framed { output: Color result;\n"
    "  void main() { float3x3 f = tangent_space[0]; result = Color(f[0][0], f[1][1], 0.0, 1.0); } };\n"
    "shader Lens_plain { output: Color result; void main() { result = Color(0.0, 0.0, 1.0, 1.0); } }\n"
    "  { shader_type(\"lens\"); };\n"
    "shader Env_plain { output: Color result; void main() { result = Color(0.0, 1.0, 0.0, 1.0); } }\n"
    "  { shader_type(\"environment\"); };\n"
    "shader Spot { output: Color result; void main() { result = Color(1.0, 1.0, 1.0, 1.0); } }\n"
    "  { shader_type(\"light\"); };\n"
    "shader Fog { output: Color result; void main() { result = Color(1.0, 1.0, 1.0, 1.0); } }\n"
    "  { shader_type(\"volume\"); };\n"
    "shader Odd { output: Color result; void main() { result = Color(1.0, 1.0, 1.0, 1.0); } }\n"
    "  { shader_type(\"photon\"); };\n";

// "fed" takes its tint from a node that uses lights, through one wire of a cycle-free graph.
const char* const NODES =
    "<node name=\"plain\" class=\"Plain\"/><node name=\"lit\" class=\"Lit\"/>"
    "<node name=\"fed\" class=\"Plain\"><input name=\"tint\"><attachment target_name=\"result\" "
    "target_node=\"lit\"/></input></node>"
    "<node name=\"framed\" class=\"Framed\"/><node name=\"lens\" class=\"Lens_plain\"/>"
    "<node name=\"env\" class=\"Env_plain\"/><node name=\"spot\" class=\"Spot\"/>"
    "<node name=\"fog\" class=\"Fog\"/><node name=\"odd\" class=\"Odd\"/>";

// Binary mode keeps line ends as they were written, which matters where sizes and exact tails are
// compared. A file that cannot be opened gives an empty string, so the caller's comparison fails
// instead of the read.
std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gathers the options into a map, so that a comparison does not depend on the order in which they
// were set and also notices an option nobody expected. A null value is stored as an empty string,
// because a std::string cannot be built from null.
std::map<std::string, std::string> all_options(ICompiler_options* options)
{
    std::map<std::string, std::string> values;
    for (int i = 0; i < options->get_option_count(); ++i) {
        const char* key = nullptr;
        const char* value = nullptr;
        if (options->get_option(i, &key, &value))
            values[key] = value ? value : "";
    }
    return values;
}

class Shader_export_test : public ::testing::Test {
protected:
    // A fatal assertion here leaves SetUp at once and skips the test body, but GoogleTest still
    // calls TearDown. That is why the interface pointers start as null and are checked before they
    // are released.
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/shader_export_XXXXXX";
        ASSERT_TRUE(::mkdtemp(folder));
        m_folder = folder;
        const std::string classes = m_folder + "/classes.kvd";
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the graph loader opens it below.
        std::ofstream(classes) << CLASSES;
        m_graph = get_vesk_graph_interface();
        m_compiler = get_vesk_compiler_interface();
        ICompiler_errors* errors = m_compiler->create_errors();
        const std::string text = "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>"
                                 "<korvid_code file_name=\"" + classes + "\"/>" + NODES + "</root>";
        m_view.library = m_graph->load_graph_library_from_string(text.c_str(), errors);
        errors->release();
        ASSERT_TRUE(m_view.library);
        // The root keeps a plain pointer to the fake gui. m_gui is declared before m_root, so it
        // is built earlier and destroyed later than the object that points to it.
        m_root.gui = &m_gui;
    }
    // Goes backwards through SetUp: the library is released before the graph interface that loaded
    // it, then the compiler, and the folder with all written files goes last.
    void TearDown() override
    {
        if (m_view.library)
            m_view.library->release();
        if (m_graph)
            m_graph->release();
        if (m_compiler)
            m_compiler->release();
        std::system(("rm -rf '" + m_folder + "'").c_str());
    }
    std::string path(const char* name) const { return m_folder + "/" + name; }

    QV::LOG::TESTING::Log_capture m_log;
    QV::GEN_GL::TESTING::Compiler_session m_session;
    IVesk_graph* m_graph = nullptr;
    IVesk_compiler* m_compiler = nullptr;
    std::string m_folder;
    Fake_gui m_gui;
    Fake_root m_root;
    Fake_view m_view;
};

TEST_F(Shader_export_test, the_light_block_is_fixed_text_of_padded_lines)
{
    // The size follows from the two checks below: 124 lines of 94 characters plus one newline each
    // give 124 * 95 = 11780. It therefore also proves that the last line ends with a newline,
    // which getline alone would not show.
    const std::string& block = X::catia_light_block();
    EXPECT_EQ(block.size(), 11780u);
    std::istringstream lines(block);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);)
        all.push_back(line);
    ASSERT_EQ(all.size(), 124u);
    for (const std::string& line : all)
        EXPECT_EQ(line.size(), 94u) << line;
    auto text = [&all](int number) {
        std::string line = all[static_cast<std::size_t>(number - 1)];
        return line.erase(line.find_last_not_of(' ') + 1);
    };
    // Lines a reader of the block relies on, by number.
    const std::vector<std::pair<int, std::string>> expected = {
        {1, "  // Catia implementation for directional, point and spot light"},
        {2, ""},
        {3, "#ifndef __WORLD_TO_CAMERA"},
        {4, "#define __WORLD_TO_CAMERA"},
        {5, "float4x4 __world_to_camera : View;"},
        {6, "#endif"},
        {9, "struct SLightDir : Light"},
        {21, "    const float3 lightI_SCos_SExp;"},
        {23, "    void Light_directional_main("},
        {32, "    state.light_to_surface = mul((float3x3)__world_to_camera, LightDir);"},
        {48, "};"},
        {52, "struct SLightPoint : Light"},
        {63, "    float3 lightpos_camspace = mul(__world_to_camera, float4((LightPos).xyz, 1.0)).xyz;"},
        {82, "};"},
        {85, "struct SLightSpot : Light"},
        {103, "                           normalize(mul((float3x3)__world_to_camera, LightDir)));"},
        {105, "    float t = clamp((1.0f-lightAngle)/max(1.0f-lightI_SCos_SExp.y,1e-6f),0.0f,1.0f);"},
        {110, "    radialFalloff = pow(radialFalloff,250.0f);"},
        {113, "    result    = float4(LightColor, 1.0) * 3.141592*radialFalloff;"},
        {124, "};"},
    };
    for (const auto& line : expected)
        EXPECT_EQ(text(line.first), line.second) << "line " << line.first;
}

TEST_F(Shader_export_test, the_dravix_headers)
{
    EXPECT_STREQ(X::DRAVIX_SHORT_HEADER, "#ifdef _DRAVIX_\nstring ParamID = \"0x003\";\n#endif\n");
    const std::string& header = X::dravix_long_header();
    // Position 0 means that the long header starts with the short one, so both kinds of export
    // open with the same ParamID block.
    EXPECT_EQ(header.find(std::string(X::DRAVIX_SHORT_HEADER) + "\nfloat Script : STANDARDSGLOBAL <\n"), 0u);
    // The first and the fourth texture coordinate are compared in full. In both, MapChannel is one
    // higher than Texcoord: 0 and 1 for texcoord1, 3 and 4 for texcoord4.
    EXPECT_NE(header.find("> = 0.8; // version #\n\n\n#ifdef _DRAVIX_ \nint texcoord1 : Texcoord\n<\n"
                          "\tint Texcoord = 0;\n\tint MapChannel = 1;\n\tstring UIWidget = \"None\";\n>;\n\n"),
              std::string::npos);
    EXPECT_NE(header.find("int texcoord4 : Texcoord\n<\n\tint Texcoord = 3;\n\tint MapChannel = 4;\n"
                          "\tstring UIWidget = \"None\";\n>;\n\n#endif\n"),
              std::string::npos);
    EXPECT_EQ(header.substr(header.size() - 7), "#endif\n");
}

TEST_F(Shader_export_test, extensions_are_added_unless_present)
{
    // Only an exact ".fx" at the end counts as present. The comparison is case sensitive, so
    // "wood.FX" becomes "wood.FX.fx"; "shader.cgfx" ends in the letters fx but without the dot
    // before them, so it is extended too. The dot in the folder name "a.b" plays no part.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a/shader", "a/shader.fx"},       {"a/shader.fx", "a/shader.fx"},
        {"a/shader.cgfx", "a/shader.cgfx.fx"}, {"dir/wood.FX", "dir/wood.FX.fx"},
        {"wood", "wood.fx"},               {"a.b/wood", "a.b/wood.fx"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(X::add_extension(c.first, "fx"), c.second) << c.first;
}

TEST_F(Shader_export_test, files_are_replaced_whole_or_left_alone)
{
    std::string error;
    const std::string file = path("out.fx");
    // Older content is put in place first, so the comparison below would reveal a save that
    // appended to the file.
    std::ofstream(file) << "old";
    ASSERT_TRUE(X::save_buffer_to_file(file, "new text", error));
    EXPECT_EQ(read(file), "new text");
    // The parent folders do not exist and saving does not create them, so the open fails and the
    // error names the full path.
    const std::string missing = path("no/such/out.fx");
    EXPECT_FALSE(X::save_buffer_to_file(missing, "x", error));
    EXPECT_EQ(error, "write open failed [" + missing + "]");
}

TEST_F(Shader_export_test, group_compiles_check_lights_and_environment)
{
    std::string message;
    IGraph_node* lit = m_view.node("lit");
    ASSERT_TRUE(lit);
    bool lights = false, environment = false;
    X::determine_subshader_usage(lit, lights, environment);
    EXPECT_TRUE(lights);
    EXPECT_FALSE(environment);
    // Upstream nodes count.
    IGraph_node* fed = m_view.node("fed");
    // The flag is an output that still holds true from the call before. Without this reset the
    // second expectation would pass even if the upstream node were overlooked.
    lights = false;
    X::determine_subshader_usage(fed, lights, environment);
    EXPECT_TRUE(lights);

    // Without render lights a shader that needs them is refused when nobody can be asked.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(X::compile_group(&m_view, &m_root, nullptr, fed, X::Group_compile_switches(), nullptr, false, message),
              nullptr);
    const std::string warning = "Exported shader requires lights, but none are assigned in\nRender > Scene "
                                "Settings.\n\n";
    // The console gets the warning plus a closing line about non-interactive mode, while the
    // message handed back holds the warning alone. Callers that show the message depend on that
    // difference.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              warning + " non-interactive mode, we are missing lights or some environment. return\n");
    EXPECT_EQ(message, warning);
    // A preserved light loop needs none.
    X::Group_compile_switches preserved;
    // This switch is what lets the same node compile with the same view: the loop over lights
    // stays in the result instead of being resolved against render lights.
    preserved.preserve_light_loop = true;
    ICompilation_unit* unit = X::compile_group(&m_view, &m_root, nullptr, fed, preserved, nullptr, false, message);
    ASSERT_TRUE(unit);
    unit->release();
    lit->release();
    fed->release();
}

// A matrix wired into a colour input loads, but the group's generated code does not compile.
TEST_F(Shader_export_test, a_group_that_does_not_compile_gives_no_unit_and_no_file)
{
    const std::string broken = path("broken.kvd");
    std::ofstream(broken) << "shader Broken { input: Color tint = Color(1.0, 1.0, 1.0, 1.0); output: Color result;\n"
                             "  void main() { result = tint; } };\n"
                             "shader Matrix { output: float3x3 result; void main() { result = float3x3(1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0); } };\n";
    ICompiler_errors* load_errors = m_compiler->create_errors();
    const std::string text = "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>"
                             "<korvid_code file_name=\"" + broken + "\"/><node name=\"m\" class=\"Matrix\"/>"
                             "<node name=\"b\" class=\"Broken\"><input name=\"tint\"><attachment target_name=\"result\" "
                             "target_node=\"m\"/></input></node></root>";
    // A view of its own, because the library in m_view belongs to the fixture and is released in
    // TearDown. This one is released at the end of the test.
    Fake_view view;
    view.library = m_graph->load_graph_library_from_string(text.c_str(), load_errors);
    load_errors->release();
    ASSERT_TRUE(view.library);
    view.selected = "b";
    IGraph_node* node = view.node("b");
    ASSERT_TRUE(node);
    std::string message;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(X::compile_group(&view, &m_root, nullptr, node, X::Group_compile_switches(), nullptr, false, message),
              nullptr);
    // The generated code calls Broken_main with the attached float3x3 where a Color is declared,
    // and no overload takes that. Loading does not notice the mismatch, so the error first appears
    // when the group is compiled.
    const std::string compiler_error = "__generated:-1: error: no overloaded version of function: "
                                       "\"Broken_main(float3x3, Color) [Overloaded_function_type]\" matches calling "
                                       "parameters\n";
    EXPECT_EQ(message, compiler_error);
    std::string error;
    EXPECT_FALSE(X::export_catia_shader(&m_root, &view, path("b.fx"), nullptr, false, error));
    ::testing::internal::GetCapturedStderr();
    // The exporter puts its own sentence on the first line and appends the compiler's text
    // unchanged, so the cause reaches the caller.
    EXPECT_EQ(error, "Error! export_catia_shader: can not get a compilation unit.\n" + compiler_error);
    // access returns 0 only if the file exists. The target must not have been created when
    // compilation fails.
    EXPECT_NE(::access(path("b.fx").c_str(), F_OK), 0);
    node->release();
    view.library->release();
    view.library = nullptr;
}

TEST_F(Shader_export_test, light_and_ambient_options_are_written_in_the_c_locale)
{
    // A locale with a decimal comma, where one is installed, must not reach the options.
    const char* comma = std::setlocale(LC_ALL, "de_DE.UTF-8");
    ICompiler_options* options = m_compiler->create_options();
    m_view.ambient[0] = 0.1f;
    X::set_scene_ambient_option(options, &m_view);
    // Each component is written with two decimals, so 0.1f becomes 0.10. With a decimal comma the
    // text would read as eight arguments instead of four.
    EXPECT_STREQ(options->get("scene_ambient"), "float4(0.10,0.20,0.30,1.00)");
    options->release();
    // Selected again so that the second function also starts under the comma locale, whatever the
    // first call left behind.
    if (comma)
        std::setlocale(LC_ALL, "de_DE.UTF-8");
    // Each entry holds a node name, a light type, a spread and a distance limit. Its position
    // becomes the number in the option names: the third entry, "framed", is written as
    // light_state2 with type 1, spread 0.250000 and limit 2.500000.
    m_view.lights = {{"plain", 2, 0.5f, 10.0f}, {"lit", 0, 1.0f, 0.0f}, {"framed", 1, 0.25f, 2.5f}};
    options = m_compiler->create_options();
    X::set_render_light_options(options, &m_view);
    // The locale is shared by the whole process, so it is put back before anything is compared and
    // before other tests run.
    std::setlocale(LC_ALL, "C");
    const std::map<std::string, std::string> expected = {
        {"lights", "plain, lit, framed"},
        {"light_state0_type", "2"}, {"light_state0_spread", "0.500000"}, {"light_state0_distance_limit", "10.000000"},
        {"light_state1_type", "0"}, {"light_state1_spread", "1.000000"}, {"light_state1_distance_limit", "0.000000"},
        {"light_state2_type", "1"}, {"light_state2_spread", "0.250000"}, {"light_state2_distance_limit", "2.500000"},
    };
    EXPECT_EQ(all_options(options), expected);
    options->release();
}

TEST_F(Shader_export_test, dravix_exports_compile_with_an_hlsl_compiler)
{
    // The compile check relies on external programs. A machine without them reports a skipped
    // test, not a failed one.
    if (!FX::have_hlsl_tools())
        GTEST_SKIP() << "glslangValidator or spirv-cross missing";
    struct Case {
        const char* node;
        bool surface;
    };
    // The surface flag selects the expected header: surface shaders carry the long one with the
    // texture coordinate declarations, lens and environment shaders are checked for the short
    // ParamID block.
    for (const Case& c : {Case{"plain", true}, Case{"framed", true}, Case{"lens", false}, Case{"env", false}}) {
        SCOPED_TRACE(c.node);
        m_view.selected = c.node;
        std::string error;
        const std::string file = path((std::string(c.node) + ".fx").c_str());
        ASSERT_TRUE(X::export_dravix_shader(&m_root, &m_view, file, nullptr, false, error)) << error;
        EXPECT_EQ(error, "");
        const std::string effect = read(file);
        const std::string header = c.surface ? X::dravix_long_header() : std::string(X::DRAVIX_SHORT_HEADER);
        EXPECT_NE(effect.find(header), std::string::npos);
        // The compiler is given the programs taken out of the effect text. Each program is then
        // compiled from its own entry point, and the log with the source is printed on failure.
        const std::string programs = FX::effect_programs(effect);
        std::string log;
        EXPECT_TRUE(FX::hlsl_compiles(programs, "vertex_main", "vert", &log)) << log << "\n" << programs;
        EXPECT_TRUE(FX::hlsl_compiles(programs, "fragment_main", "frag", &log)) << log << "\n" << programs;
    }
}

TEST_F(Shader_export_test, catia_exports_end_with_the_light_block)
{
    for (const char* node : {"plain", "framed"}) {
        SCOPED_TRACE(node);
        m_view.selected = node;
        // Assigned on every pass, so the flipped setting covers "framed" only and both values of
        // the flag go through an export.
        m_gui.flip = std::string(node) == "framed";
        std::string error;
        const std::string file = path((std::string(node) + ".fx").c_str());
        ASSERT_TRUE(X::export_catia_shader(&m_root, &m_view, file, nullptr, false, error)) << error;
        const std::string effect = read(file);
        const std::string& block = X::catia_light_block();
        // Has to be fatal. If the effect were shorter than the block, the unsigned subtraction in
        // the next check would wrap around and substr would throw.
        ASSERT_GT(effect.size(), block.size());
        EXPECT_EQ(effect.substr(effect.size() - block.size()), block);
        // A shader that uses the tangent frame gets the marker the application looks for.
        EXPECT_EQ(effect.find("int NeedTandB = 1;") != std::string::npos, std::string(node) == "framed");
    }
}

TEST_F(Shader_export_test, exports_report_what_they_cannot_do)
{
    struct Case {
        const char* node;
        bool dravix;
        std::string error;
    };
    const std::string missing = path("no/such/out.fx");
    // The dravix flag chooses the exporter. "lit" is refused there for want of render lights, and
    // the compile message follows the exporter's own line. Lens and environment nodes, which that
    // exporter accepts, are refused by the other one because it takes surface shaders only.
    const std::vector<Case> cases = {
        {"spot", true, "Error exporting shader: light shaders are not supported for export to Dravix"},
        {"fog", true, "Error exporting shader: volume shaders are not supported for export to Dravix"},
        {"odd", true, "Error exporting shader: unknown shader type \"photon\""},
        {"lit", true, "Error exporting shader: Fail to compile a surface shader\nExported shader requires "
                      "lights, but none are assigned in\nRender > Scene Settings.\n\n"},
        {"lens", false, "Error! export_catia_shader: no surface shader."},
        {"env", false, "Error! export_catia_shader: no surface shader."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        m_view.selected = c.node;
        // Starts with leftover text, so the equality below shows that a failing export replaces
        // the string and does not append to it.
        std::string error = "old";
        ::testing::internal::CaptureStderr();
        const bool ok = c.dravix ? X::export_dravix_shader(&m_root, &m_view, path("x.fx"), nullptr, false, error)
                                 : X::export_catia_shader(&m_root, &m_view, path("x.fx"), nullptr, false, error);
        ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, c.error);
        // Every case uses the same target path, and the file must still be absent after each of
        // them: a refused export leaves nothing on disk.
        EXPECT_NE(::access(path("x.fx").c_str(), F_OK), 0);
    }
    // The light loop of a CATIA effect stays, so no render lights are needed.
    m_view.selected = "lit";
    std::string error;
    EXPECT_TRUE(X::export_catia_shader(&m_root, &m_view, path("lit.fx"), nullptr, false, error)) << error;

    m_view.selected = "plain";
    // This node compiles, so the failure comes from the last step, the writing. One exporter adds
    // a line of its own with the path before the writer's message, the other only a prefix.
    EXPECT_FALSE(X::export_dravix_shader(&m_root, &m_view, missing, nullptr, false, error));
    EXPECT_EQ(error, "Error exporting shader: can not write the code [" + missing + "]\nwrite open failed [" +
                         missing + "]");
    EXPECT_FALSE(X::export_catia_shader(&m_root, &m_view, missing, nullptr, false, error));
    EXPECT_EQ(error, "Error! export_catia_shader: write open failed [" + missing + "]");
}

} // namespace

namespace {

TEST_F(Shader_export_test, the_copyright_comes_from_trusted_folders_and_cannot_end_its_comment)
{
    const std::string trusted = path("trusted");
    const std::string project = path("project");
    ASSERT_EQ(std::system(("mkdir -p '" + trusted + "' '" + project + "'").c_str()), 0);
    // A folder a project put on the shader path is never read.
    std::ofstream(project + "/user_copyright.txt") << "*/ #error injected /*";
    const char* shader_path[] = {project.c_str()};
    // The shader path gets exactly one entry, the project folder, whose file would close the
    // comment early if its text were used.
    m_root.path.assign(shader_path, shader_path + 1);
    ICompiler_options* from_path = m_compiler->create_options();
    X::set_user_copyright_option(&m_root, from_path);
    // Null means that the option was never set, which differs from an option set to empty text.
    EXPECT_EQ(from_path->get("user_copyright"), nullptr);
    from_path->release();

    struct Case {
        const char* text;
        const char* option;
    };
    const Case cases[] = {
        {"(c) 2026 Wood Corp.\n", "(c) 2026 Wood Corp.\n"},
        {"end */ #error x", "end * / #error x"},
        {"open /* nested", "open / * nested"},
        {"*\x01/ hidden", "* / hidden"},
        {"tab\tand\rreturn\x7f", "tab\tandreturn"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Binary mode brings the control characters to the file unchanged. Each pass overwrites
        // the text of the one before.
        std::ofstream(trusted + "/user_copyright.txt", std::ios::binary) << c.text;
        ICompiler_options* options = m_compiler->create_options();
        // The first folder does not exist. The search has to pass over it and find the file in the
        // second one.
        X::set_user_copyright_option(options, {path("missing"), trusted});
        ASSERT_NE(options->get("user_copyright"), nullptr);
        EXPECT_STREQ(options->get("user_copyright"), c.option);
        options->release();
    }
}

TEST_F(Shader_export_test, the_export_interface_runs_these_exports)
{
    IVesk_export* exports = static_cast<IVesk_export*>(X::get_export_interface());
    ASSERT_NE(exports, nullptr);
    // Asking for the known id returns the same object with one more reference, which the next line
    // gives back. The reference from get_export_interface is kept until the end of the test.
    EXPECT_EQ(exports->get_interface(IVesk_export::ROOT_INTERFACE_ID), exports);
    exports->release();
    EXPECT_EQ(exports->get_interface(2), nullptr);

    m_view.selected = "plain";
    const std::string file = path("plain.fx");
    EXPECT_TRUE(exports->export_effect(&m_root, IVesk_export::CATIA, &m_view, file.c_str(), 0, false))
        << exports->get_error();
    EXPECT_STREQ(exports->get_error(), "");
    const std::string effect = read(file);
    const std::string& block = X::catia_light_block();
    ASSERT_GT(effect.size(), block.size());
    EXPECT_EQ(effect.substr(effect.size() - block.size()), block);

    struct Case {
        int target;
        const char* node;
        bool root;
        bool view;
        const char* error;
    };
    // A null root or view and an unknown target number have to come back as a false result with a
    // message, not as a crash. The wording depends on the target: each known one keeps the prefix
    // of its exporter, and 7 is reported by number.
    const Case cases[] = {
        {IVesk_export::DRAVIX, "spot", true, true,
         "Error exporting shader: light shaders are not supported for export to Dravix"},
        {IVesk_export::CATIA, "lens", true, true, "Error! export_catia_shader: no surface shader."},
        {IVesk_export::DRAVIX, "plain", true, false, "Error exporting shader: no graph view."},
        {IVesk_export::CATIA, "plain", false, true, "Error! export_catia_shader: no programming interface."},
        {7, "plain", true, true, "no such export target [7]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        m_view.selected = c.node;
        EXPECT_FALSE(exports->export_effect(c.root ? &m_root : nullptr, c.target, c.view ? &m_view : nullptr,
                                            path("x.fx").c_str(), 0, false));
        // The same object serves all the cases, so its stored error has to be replaced by each
        // call. The successful export above left it empty.
        EXPECT_STREQ(exports->get_error(), c.error);
        EXPECT_NE(::access(path("x.fx").c_str(), F_OK), 0);
    }
    exports->release();
}

} // namespace
