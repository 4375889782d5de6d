// The merges a renderer asks the graph compiler for besides the graph itself: a material's
// BRDF behind every direct_light call, environment lookups and a volume behind the result,
// lights in place of the loops over them. Each graph is drawn at every GLSL version after
// glslangValidator has checked it, and must give the pixel of the hand-written shader that
// means the same.
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "compiler/graph_compiler/graph_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "qv/generated_shader.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"
#include "shadergraph/model/compiler_graph_node.h"
#include "shadergraph/model/compiler_library.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV::VSDK;
using QV::COMPILER::Graph_node;
using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Gl_program_checker;
using QV::GEN_GL::TESTING::Rgba;
using QV::GEN_GL::TESTING::Uniform_vector3;
using QV::GRAPH_COMPILER::Graph_compiler;

// These strings go to the generator as the option "glsl_version". The drawing test takes the
// eleven entries of CASES through the five versions, so it generates 55 pairs of programs, one of
// each pair from the graph and one from the hand-written text.
const char* const VERSIONS[] = {"110", "120", "130", "140", "150"};

const char* const CLASSES =
    "annotation light_type(String type);\n"
    // Three spectra, as a BRDF hands them out.
    "shader Spectra { input: float3 d = float3(0.5, 0.0, 0.0); float3 s = float3(0.0, 0.25, 0.0);\n"
    "  float3 g = float3(0.0, 0.0, 0.125); output: Spectrum diffuse; Spectrum specular; Spectrum glossy;\n"
    "  void main() { diffuse = Spectrum(d); specular = Spectrum(s); glossy = Spectrum(g); } };\n"
    // A surface asking for components, one, a pair and the sum.
    "shader Picky { output: Color result;\n"
    "  void main() { Spectrum d; direct_light(\"d\", d); Spectrum a; Spectrum b;\n"
    "    direct_light(\"sg\", a, b); Spectrum all; direct_light(all); Spectrum again; direct_light(\"d\", again);\n"
    "    Color sum = Color(0.0, 0.0, 0.0, 1.0); sum += (d + again) * 0.5; sum += (a + b) * 2.0;\n"
    "    sum += all * 0.0; result = sum; } };\n"
    // Selectors the BRDF has no function for.
    "shader Odd { output: Color result;\n"
    "  void main() { Spectrum x; direct_light(\"diffuse\", x); String which = \"d\"; Spectrum y;\n"
    "    direct_light(which, y); result = Color(0.0, 0.0, 0.0, 1.0); } };\n"
    "shader Mirror { output: Color result;\n"
    "  void main() { result = Color(0.0, 0.0, 0.0, 1.0) + reflect_environment() * 0.5 + refract_environment() * 0.25; } };\n"
    "shader Tracer { input: const bool shadowed = false; output: Color result;\n"
    "  void main() { Trace_options o; if (shadowed) o.set_ray_type(\"shadow\"); else o.set_ray_type(\"transparent\");\n"
    "    o.set_near(0.5); Ray r = Ray(position, direction);\n"
    "    Color c = Color(0.25, 0.0, 0.0, 1.0); Trace_options plain; bool hit = trace(r, r, r, o, \"result\", c);\n"
    "    Color d = Color(0.0, 0.0, 0.0, 1.0); bool also = trace(r, r, r, plain, \"result\", d);\n"
    "    result = hit ? c + d * 0.5 : c; } };\n"
    "shader Sky { input: float3 top = float3(0.0, 1.0, 0.5); output: Color result;\n"
    "  void main() { result = Color(top, 1.0); } };\n"
    "shader Probe { output: Color result; void main() { result = Color(abs(direction), 1.0); } };\n"
    "shader Shiny { output: Color result; void main() { result = reflect_environment(); } };\n"
    "shader Grey { output: Color result; void main() { result = Color(0.5, 0.5, 0.5, 1.0); } };\n"
    "shader Fog { input: float3 filter = float3(1.0, 0.5, 0.0); output: Color result;\n"
    "  void main() { result = volume_input * Color(filter, 1.0); } };\n"
    "shader Bulb { input: float3 intensity = float3(0.25, 0.25, 0.25); output: float3 result;\n"
    "  void main() { result = intensity; } } { light_type(\"point\"); };\n"
    "shader Lamp { input: float3 intensity = float3(0.5, 0.0, 0.0); output: float3 result;\n"
    "  void main() { result = intensity * light_dot_nl * 0.0 + intensity; } };\n"
    "shader Lit { output: Color result;\n"
    "  void main() { Light_iterator li; Color sum = Color(0.0, 0.0, 0.0, 1.0);\n"
    "    foreach (li) { sum += li.contribution; } result = sum; } };\n"
    "shader Dark { void main() { } };\n"
    "shader Lit_twice { output: Color result;\n"
    "  Color gather() { Light_iterator li; Color s = Color(0.0, 0.0, 0.0, 1.0); foreach (li) { s += li.contribution; }\n"
    "    return s; }\n"
    "  void main() { Light_iterator other; Color t = Color(0.0, 0.0, 0.0, 0.0); foreach (other) { t += other.contribution; }\n"
    "    result = gather() + t; } };\n";

// Node names matter beyond the lookup, since the generated names are built from them: node "brdf"
// gives the method brdf_brdfmain and the uniform kvd_brdf_d. Tracer is there twice because its
// constant input `shadowed` picks the ray type, and the methods of the two nodes are told apart by
// the node name, as in Tracer_main_tracer and Tracer_main_shadow.
const char* const NODES =
    "<node name=\"brdf\" class=\"Spectra\"/><node name=\"picky\" class=\"Picky\"/><node name=\"odd\" class=\"Odd\"/>"
    "<node name=\"tracer\" class=\"Tracer\"/><node name=\"shadow\" class=\"Tracer\"><input name=\"shadowed\" value=\"true\"/></node>"
    "<node name=\"mirror\" class=\"Mirror\"/><node name=\"sky\" class=\"Sky\"/>"
    "<node name=\"probe\" class=\"Probe\"/><node name=\"shiny\" class=\"Shiny\"/><node name=\"grey\" class=\"Grey\"/><node name=\"fog\" class=\"Fog\"/>"
    "<node name=\"bulb\" class=\"Bulb\"/><node name=\"lamp\" class=\"Lamp\"/><node name=\"lit\" class=\"Lit\"/>"
    "<node name=\"dark\" class=\"Dark\"/><node name=\"twice\" class=\"Lit_twice\"/>";

// Joins the messages with a newline after each. A null object and one without messages both give
// an empty text, so comparing with "" checks that nothing was reported.
std::string error_text(ICompiler_errors* errors)
{
    std::string text;
    for (int i = 0; errors && i < errors->count(); ++i) {
        // One character more than the reported length leaves room for the terminator. It also
        // means the buffer is never empty, and as its elements start at zero, data() can be read
        // as a string even for a message of length zero.
        std::vector<char> buffer(static_cast<size_t>(errors->get_error_string_length(i)) + 1);
        errors->get_error_string(i, buffer.data(), static_cast<int>(buffer.size()));
        text += std::string(buffer.data()) + "\n";
    }
    return text;
}

// The names the member block of the unit's first shader declares, in order.
std::string member_names(ICompilation_unit* unit)
{
    ISyntax_tree* shader = unit->get_shader_syntax_tree(0);
    std::string text;
    // A unit without a shader gives a null tree here; the loop is then skipped and the result
    // stays empty, so the caller's comparison fails instead of the test crashing.
    for (int i = 0; shader && i < shader->get_child_count(); ++i) {
        ISyntax_tree* blocks = shader->get_child(i);
        if (blocks->get_node_type() != ISyntax_tree::CLASS_BLOCK_LIST)
            continue;
        for (int b = 0; b < blocks->get_child_count(); ++b) {
            ISyntax_tree* block = blocks->get_child(b);
            // A class node can hold several blocks, told apart by their string value. Blocks such
            // as input and output are passed over here.
            if (std::string(block->get_string_value()) != "member")
                continue;
            for (int d = 0; d < block->get_child_count(); ++d) {
                // The identifier may lie at some depth below the declaration, so the declaration
                // is searched depth first with a stack of its own.
                std::vector<ISyntax_tree*> pending{block->get_child(d)};
                while (!pending.empty()) {
                    ISyntax_tree* at = pending.back();
                    pending.pop_back();
                    if (at->get_node_type() == ISyntax_tree::IDENTIFIER) {
                        text += std::string(text.empty() ? "" : " ") + at->get_string_value();
                        // Leaves the search of this declaration, not the loop over declarations.
                        // Without it the identifiers used inside a method's parameters and body
                        // would be listed as well.
                        break;
                    }
                    // Pushed last to first so that the first child is popped next. This makes the
                    // walk follow the source order, on which finding the declared name before
                    // other identifiers depends.
                    for (int c = at->get_child_count() - 1; c >= 0; --c)
                        pending.push_back(at->get_child(c));
                }
            }
        }
    }
    return text;
}

// The names a class block of the unit's first shader declares, each followed by the texts of
// the string literals of its declaration (initialiser and annotations).
std::string block_outline(ICompilation_unit* unit, const char* wanted)
{
    ISyntax_tree* shader = unit->get_shader_syntax_tree(0);
    std::string text;
    for (int i = 0; shader && i < shader->get_child_count(); ++i) {
        ISyntax_tree* blocks = shader->get_child(i);
        if (blocks->get_node_type() != ISyntax_tree::CLASS_BLOCK_LIST)
            continue;
        for (int b = 0; b < blocks->get_child_count(); ++b) {
            ISyntax_tree* block = blocks->get_child(b);
            if (std::string(block->get_string_value()) != wanted)
                continue;
            for (int d = 0; d < block->get_child_count(); ++d) {
                // Unlike the search in member_names, this one runs through the whole declaration,
                // because the strings of the annotations come after the name.
                std::vector<ISyntax_tree*> pending{block->get_child(d)};
                std::string name, strings;
                while (!pending.empty()) {
                    ISyntax_tree* at = pending.back();
                    pending.pop_back();
                    // The first name met is kept; later ones in the same declaration, if there are
                    // some, don't replace it.
                    if (name.empty() && at->get_node_type() == ISyntax_tree::INIT_IDENTIFIER)
                        name = at->get_string_value();
                    if (at->get_node_type() == ISyntax_tree::STRING_LITERAL)
                        strings += std::string(" ") + at->get_string_value();
                    // Reverse pushing gives source order again, so the strings come out as
                    // written: first those met first, as in "bulb_intensity bulb intensity".
                    for (int c = at->get_child_count() - 1; c >= 0; --c)
                        pending.push_back(at->get_child(c));
                }
                // The newline goes in front, so an expected text starts with one too. A
                // declaration without strings still gets its line, holding just the name.
                text += "\n" + name + strings;
            }
        }
    }
    return text;
}

// How many nodes of the tree are of the type and, when `name` is given, have that text.
int count_nodes(const ISyntax_tree* tree, ISyntax_tree::Node_type type, const char* name = nullptr)
{
    int found = 0;
    std::vector<const ISyntax_tree*> pending{tree};
    while (!pending.empty()) {
        const ISyntax_tree* at = pending.back();
        pending.pop_back();
        // Children are pushed unchecked, so an absent child arrives here as null and is dropped. A
        // null `tree` ends the same way, with a count of zero.
        if (!at)
            continue;
        if (at->get_node_type() == type && (!name || std::string(at->get_string_value()) == name))
            ++found;
        // The order of the walk doesn't matter for a count, so the children are pushed first to
        // last.
        for (int c = 0; c < at->get_child_count(); ++c)
            pending.push_back(at->get_child(c));
    }
    return found;
}

// Loads one library of all the test nodes for each test. The tests then take model nodes from
// node(), put them into the options of a merge and compile through Graph_compiler directly,
// because the merges are fields of its Options. Only the drawing test goes on to generate().
class Graph_merges_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The interfaces are asked for after the session is known to run. A failed ASSERT returns
        // from SetUp and the test body is then not run.
        ASSERT_TRUE(m_session.running());
        m_graph = get_vesk_graph_interface();
        m_compiler = get_vesk_compiler_interface();
        ASSERT_TRUE(m_graph && m_compiler);
        // mkdtemp writes the name it chose over the X characters, so this must be a writable array
        // and not a pointer to a literal. A folder of its own keeps tests running at the same time
        // from overwriting each other's class file.
        char folder[] = "/tmp/graph_merges_XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        m_folder = folder;
        m_classes = m_folder + "/classes.kvd";
        // The stream is a temporary that dies at the end of the statement, which flushes and
        // closes the file. It has to be complete before the library is loaded below, since the
        // library text just names it.
        std::ofstream(m_classes) << CLASSES;
        ICompiler_errors* errors = m_compiler->create_errors();
        const std::string text = "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>"
                                 "<korvid_code file_name=\"" +
                                 m_classes + "\"/>" + NODES + "</root>";
        m_library = m_graph->load_graph_library_from_string(text.c_str(), errors);
        ASSERT_TRUE(m_library) << error_text(errors);
        // A library can load and still leave messages, so the text is checked apart from the
        // pointer. EXPECT lets SetUp go on to release the error object.
        EXPECT_EQ(error_text(errors), "");
        errors->release();
    }
    void TearDown() override
    {
        // TearDown also runs after an ASSERT in SetUp has failed, and the library is still null if
        // that happened before it was loaded. It is released ahead of the interfaces it was made
        // through.
        if (m_library)
            m_library->release();
        m_compiler->release();
        m_graph->release();
        // The file has to go first, because rmdir removes a folder only when it is empty.
        std::remove(m_classes.c_str());
        rmdir(m_folder.c_str());
    }

public:
    // Public because the option functions in CASES are plain lambdas outside the class. The
    // pointer belongs to the library, so callers don't release it and use it only while m_library
    // is held.
    Graph_node* node(const char* name) { return unwrap_graph_library(m_library)->lookup_node(name); }

protected:

    // The unit, or null with the problems and the unit's messages in `messages`.
    QV::SYNTAX_TREE::Compilation_unit* compile(const char* root, const Graph_compiler::Options& options,
                                               std::string* messages)
    {
        // A new compiler for each call, so problems() tells of this compile alone. The unit it
        // returns belongs to the caller, who must release it.
        Graph_compiler compiler(QV::COMPILER::mod_compiler->get_graph_compiler_units());
        QV::SYNTAX_TREE::Compilation_unit* unit = compiler.compile(node(root), options, nullptr);
        // The caller may pass a string that was used before. After this call an empty text means
        // that neither the compiler nor the unit had something to say.
        messages->clear();
        for (const auto& problem : compiler.problems())
            *messages += problem.text + "\n";
        // A unit can come out together with errors of its own, so a non-null result does not prove
        // success. The tests therefore check the pointer and the messages separately.
        if (unit)
            for (const auto& error : unit->get_errors()) {
                // The call hands over an array that the caller must delete, hence the unique_ptr
                // to char[]. A null text still adds a newline, so the error isn't lost from the
                // comparison with "".
                std::unique_ptr<char[]> text(error.get_error_string());
                *messages += std::string(text ? text.get() : "") + "\n";
            }
        return unit;
    }

    // Turns a unit into GLSL of one version and gives false when no shader with both stages comes
    // out; the two strings are then left untouched. The unit itself is not released, so the same
    // one can be generated again for the next version.
    bool generate(ICompilation_unit* unit, const char* version, std::string* vertex, std::string* fragment)
    {
        ICompiler_options* options = m_compiler->create_options();
        options->set("shader_type", "surface");
        options->set("glsl_version", version);
        Interface* made = unit->generate_shader("GL", options);
        options->release();
        // get_interface gives a reference of its own, which is why `made` is released right after
        // while `shader` is used further and released separately.
        IGenerated_shader* shader =
            made ? static_cast<IGenerated_shader*>(made->get_interface(IGenerated_shader::INTERFACE_ID)) : nullptr;
        if (made)
            made->release();
        // Both stages are read below by index, so fewer than two sources count as a failure. The
        // shader may be non-null here and must still be released before leaving.
        if (!shader || shader->get_source_code_count() < 2) {
            if (shader)
                shader->release();
            return false;
        }
        // The order of this array is the order of the sources in the generated shader: 0 is the
        // vertex stage, 1 the fragment stage.
        std::string* parts[2] = {vertex, fragment};
        for (int i = 0; i < 2; ++i) {
            std::vector<char> buffer(static_cast<size_t>(shader->get_source_code_size(i)) + 1);
            shader->get_source_code(i, buffer.data(), static_cast<int>(buffer.size()));
            *parts[i] = buffer.data();
        }
        shader->release();
        return true;
    }

    QV::LOG::TESTING::Log_capture m_log;
    // A member, so it is constructed before SetUp runs and destroyed after TearDown. The session
    // thus spans the whole life of the interfaces and the library.
    Compiler_session m_session;
    IVesk_graph* m_graph = nullptr;
    IVesk_compiler* m_compiler = nullptr;
    IGraph_library* m_library = nullptr;
    std::string m_folder;
    std::string m_classes;
};

// One merge: a root node with the options that merge something into it, and a hand-written shader
// that must give the same pixel.
struct Merge_case {
    const char* name;
    const char* root;
    // A function and not a ready set of options, because the table is built before a library
    // exists. The nodes can be looked up only once SetUp has loaded them, and each test loads them
    // anew.
    std::function<void(Graph_compiler::Options&, Graph_merges_test&)> options;
    // The generated methods, in order.
    const char* methods;
    // Complete source of a shader with the same meaning. It is compiled as a string, without the
    // graph compiler's merges, and carries its constants in the text, so it is drawn without
    // uniforms.
    const char* korvid;
    // Channels from 0 to 255. Both programs are compared with this colour, within the tolerance of
    // expect_near.
    Rgba expected;
    // Values for the uniforms of the graph's program alone. A node's input becomes a uniform named
    // kvd_, node, input, such as kvd_sky_top, and the values repeat the defaults in CLASSES.
    std::vector<Uniform_vector3> inputs;
};

// The expected bytes are the hand-written colour times 255, cut off at 255. So 0.375 gives 95.6,
// written 96, and the green 1.5 of the traced environment gives 255. For the reflected direction
// each of the two lit channels is about 0.707, which gives 180.
const Merge_case CASES[] = {
    // Each selector met once gets its variant, in the order of the selectors' bits however
    // the calls come; a selector met twice makes one.
    {"BRDF behind direct_light", "picky",
     [](Graph_compiler::Options& o, Graph_merges_test& t) {
         // Picky asks for "d", "sg", all components and "d" again. That makes three variants and
         // not four, and the method list shows them as _d, _sg2 and _dsg.
         o.brdf_enabled = true;
         o.brdf_node = t.node("brdf");
     },
     "Spectra_main brdf_brdfmain Picky_main brdf_brdfmain_d brdf_brdfmain_sg2 brdf_brdfmain_dsg",
     "shader s { output: Color result; void main() { result = Color(0.5, 0.5, 0.25, 1.0); } };", {128, 128, 64, 255},
     {{"kvd_brdf_d", 0.5f, 0, 0}, {"kvd_brdf_s", 0, 0.25f, 0}, {"kvd_brdf_g", 0, 0, 0.125f}}},
    // Calls the BRDF has no function for stay state-function calls.
    {"selectors the BRDF lacks", "odd",
     [](Graph_compiler::Options& o, Graph_merges_test& t) {
         // Odd fails to match in two ways: "diffuse" is not a selector made of the component
         // letters, and `which` is a variable instead of a literal. Its result ignores both
         // spectra, so the black pixel proves little; the method list, which has no variant after
         // Odd_main, is the real check.
         o.brdf_enabled = true;
         o.brdf_node = t.node("brdf");
     },
     "Spectra_main brdf_brdfmain Odd_main",
     "shader s { output: Color result; void main() { result = Color(0.0, 0.0, 0.0, 1.0); } };", {0, 0, 0, 255}, {}},
    // Environment lookups become calls of the environment's graph.
    {"environment", "mirror",
     [](Graph_compiler::Options& o, Graph_merges_test& t) { o.environment_node = t.node("sky"); },
     "Mirror_main Mirror___kvd_reflect_environment Mirror___kvd_refract_environment Sky_main sky_environmentmain "
     "__reflect_environment __refract_environment __trace_environment",
     "shader s { output: Color result; void main() { result = Color(0.0, 0.75, 0.375, 1.0); } };", {0, 191, 96, 255},
     {{"kvd_sky_top", 0, 1, 0.5f}}},
    // The environment looks in the reflected direction, with y and z exchanged when asked.
    {"environment in the reflected direction", "shiny",
     [](Graph_compiler::Options& o, Graph_merges_test& t) { o.environment_node = t.node("probe"); },
     "Shiny_main Shiny___kvd_reflect_environment Probe_main probe_environmentmain __reflect_environment "
     "__refract_environment __trace_environment",
     "shader s { output: Color result; void main() { result = Color(abs(reflect(direction, normal)), 1.0); } };",
     {180, 180, 0, 255}, {}},
    {"environment with y and z exchanged", "shiny",
     [](Graph_compiler::Options& o, Graph_merges_test& t) {
         // Same root and environment as in the case before, so the exchange is the sole
         // difference: the 180 moves from green to blue.
         o.environment_node = t.node("probe");
         o.environment_swizzle_yz = true;
     },
     "Shiny_main Shiny___kvd_reflect_environment Probe_main probe_environmentmain __reflect_environment "
     "__refract_environment __trace_environment",
     "shader s { output: Color result; void main() { result = Color(abs(reflect(direction, normal).xzy), 1.0); } };",
     {180, 0, 180, 255}, {}},
    // A ray traced for a ray type the environment answers gives the environment's colour;
    // options made without a type trace as reflections.
    {"trace answered by the environment", "tracer",
     [](Graph_compiler::Options& o, Graph_merges_test& t) { o.environment_node = t.node("sky"); },
     "Tracer_main_tracer Sky_main sky_environmentmain __reflect_environment __refract_environment __trace_environment",
     "shader s { output: Color result; void main() { result = Color(0.0, 1.5, 0.75, 1.0); } };", {0, 255, 191, 255},
     {{"kvd_sky_top", 0, 1, 0.5f}}},
    // A shadow ray finds nothing and leaves the output as it was.
    {"shadow trace", "shadow",
     [](Graph_compiler::Options& o, Graph_merges_test& t) { o.environment_node = t.node("sky"); },
     "Tracer_main_shadow Sky_main sky_environmentmain __reflect_environment __refract_environment __trace_environment",
     "shader s { output: Color result; void main() { result = Color(0.25, 0.0, 0.0, 1.0); } };", {64, 0, 0, 255},
     {{"kvd_sky_top", 0, 1, 0.5f}}},
    // The volume filters the result after everything else.
    {"volume", "grey",
     [](Graph_compiler::Options& o, Graph_merges_test& t) { o.volume_node = t.node("fog"); },
     "Grey_main Fog_main fog_volumemain",
     "shader s { output: Color result; void main() { result = Color(0.5, 0.25, 0.0, 1.0); } };", {128, 64, 0, 255},
     {{"kvd_fog_filter", 1, 0.5f, 0}}},
    // A volume without an output has nothing to filter with: it is left out.
    {"volume without outputs", "grey",
     [](Graph_compiler::Options& o, Graph_merges_test& t) { o.volume_node = t.node("dark"); }, "Grey_main",
     "shader s { output: Color result; void main() { result = Color(0.5, 0.5, 0.5, 1.0); } };", {128, 128, 128, 255},
     {}},
    // Two lights, one of a known type and one whose type comes at run time: the loop's body
    // once per light.
    {"two lights", "lit",
     [](Graph_compiler::Options& o, Graph_merges_test& t) {
         o.lights_enabled = true;
         // The position in this vector is the light's index, so bulb gets the light0 names and
         // lamp the light1 names. Bulb states its type in an annotation; Lamp doesn't, and needs a
         // direction input besides the position. The sum is 0.25 + 0.5 = 0.75 red, with 0.25 green
         // and blue from bulb alone.
         o.light_nodes = {t.node("bulb"), t.node("lamp")};
     },
     "Bulb_main bulb_lightmain Lamp_main lamp_lightmain Lit_main",
     "shader s { output: Color result; void main() { result = Color(0.75, 0.25, 0.25, 1.0); } };", {191, 64, 64, 255},
     {{"kvd_bulb_intensity", 0.25f, 0.25f, 0.25f}, {"kvd_lamp_intensity", 0.5f, 0, 0}, {"kvd_light0_position", 0, 0, 1},
      {"kvd_light1_position", 0, 0, 1}, {"kvd_light1_direction", 0, 0, -1}}},
    // A light without outputs gives no light: the loop's body goes.
    {"light without outputs", "lit",
     [](Graph_compiler::Options& o, Graph_merges_test& t) {
         o.lights_enabled = true;
         // Dark has an empty main and no output, so the sum keeps its start value of opaque black.
         // Neither a light method nor a light input is expected.
         o.light_nodes = {t.node("dark")};
     },
     "Lit_main", "shader s { output: Color result; void main() { result = Color(0.0, 0.0, 0.0, 1.0); } };",
     {0, 0, 0, 255}, {}},
};

// A tolerance of 2 steps in 255 takes in the rounding of different drivers: 0.5 is 127.5 and may
// be stored as 127 or 128. The label goes with each channel, so a failure names its case and
// version.
void expect_near(const Rgba& pixel, const Rgba& expected, const std::string& label)
{
    EXPECT_NEAR(pixel.r, expected.r, 2) << label;
    EXPECT_NEAR(pixel.g, expected.g, 2) << label;
    EXPECT_NEAR(pixel.b, expected.b, 2) << label;
    EXPECT_NEAR(pixel.a, expected.a, 2) << label;
}

TEST_F(Graph_merges_test, EachMergeDrawsWhatTheHandWrittenShaderDraws)
{
    Gl_program_checker checker;
    ASSERT_TRUE(checker.ready()) << checker.problem();
    for (const Merge_case& c : CASES) {
        // Made anew for each case, so that a merge switched on by one entry doesn't reach the
        // next.
        Graph_compiler::Options options;
        c.options(options, *this);
        std::string messages;
        QV::SYNTAX_TREE::Compilation_unit* graph = compile(c.root, options, &messages);
        ASSERT_TRUE(graph) << c.name << "\n" << messages;
        EXPECT_EQ(messages, "") << c.name;
        // The root shader's own main comes first and the generated methods follow in the order
        // they were added. The comparison covers names and order, so it also catches a method made
        // twice or one too many, which the pixel would not show.
        EXPECT_EQ(member_names(graph), std::string("main ") + c.methods) << c.name;
        ICompiler_errors* errors = m_compiler->create_errors();
        ICompilation_unit* written = m_compiler->compile_string(c.korvid, errors, nullptr);
        ASSERT_TRUE(written) << c.name << "\n" << error_text(errors);
        errors->release();
        // Both units are compiled once and generated again for each version, so they are released
        // only after this loop.
        for (const char* version : VERSIONS) {
            const std::string label = std::string(c.name) + " @" + version;
            std::string vertex, fragment, hand_vertex, hand_fragment, log;
            ASSERT_TRUE(generate(graph, version, &vertex, &fragment)) << label;
            ASSERT_TRUE(generate(written, version, &hand_vertex, &hand_fragment)) << label;
            // The validator is optional. Where it isn't installed, the programs are still compiled
            // and drawn by the GL driver below.
            if (QV::GEN_GL::TESTING::have_glslang()) {
                EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(vertex, "vert", &log)) << label << "\n" << log;
                EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(fragment, "frag", &log))
                    << label << "\n" << log << "\n" << fragment;
            }
            Rgba graph_pixel{}, hand_pixel{};
            // ASSERT, because without a drawn pixel the comparison below would be made with the
            // zeros the colours start from.
            ASSERT_TRUE(checker.render_centre(vertex, fragment, {}, c.inputs, &graph_pixel, &log))
                << label << "\n" << log << "\n" << fragment;
            ASSERT_TRUE(checker.render_centre(hand_vertex, hand_fragment, &hand_pixel, &log)) << label << "\n" << log;
            // Each pixel is held against the table and not against the other one, so two programs
            // that are wrong in the same way still fail.
            expect_near(graph_pixel, c.expected, label + " (graph)\n" + fragment);
            expect_near(hand_pixel, c.expected, label + " (by hand)");
        }
        graph->release();
        written->release();
    }
}

// Each light's state reaches the shader as inputs with the light's values and the annotations
// a renderer binds them by; two loops over the lights share them.
TEST_F(Graph_merges_test, LightStatesBecomeAnnotatedInputsDeclaredOnce)
{
    Graph_compiler::Options options;
    options.lights_enabled = true;
    options.light_nodes = {node("bulb"), node("lamp")};
    // One state for each light node, matched by index. State 0 keeps its defaults and is expected
    // with View annotations; state 1 is changed below and is expected with World.
    options.light_states.resize(2);
    options.light_states[1].light_type = 1;
    options.light_states[1].world_space = true;
    std::string messages;
    // Lit_twice loops over the lights in main and once more in gather(), so inputs declared per
    // loop would turn up twice in the outline.
    QV::SYNTAX_TREE::Compilation_unit* unit = compile("twice", options, &messages);
    ASSERT_TRUE(unit) << messages;
    EXPECT_EQ(messages, "");
    EXPECT_EQ(block_outline(unit, "input"),
              "\nbulb_intensity bulb intensity"
              "\nlamp_intensity lamp intensity"
              "\nlight0_position PointLight0 View light_position 0 point Position"
              "\nlight0_transform_internal_to_light"
              "\nlight0_transform_light_to_internal"
              "\nlight1_position Light1 World light_position 1 Position"
              "\nlight1_direction Light1 World light_direction 1 Direction"
              "\nlight1_type light_spot light_type"
              "\nlight1_transform_internal_to_light"
              "\nlight1_transform_light_to_internal");
    // Two loops, each once per light.
    EXPECT_EQ(count_nodes(unit->get_root(), ISyntax_tree::FOREACH_LOOP), 0);
    // One call for each loop: two loops make two calls, while the light's method is shared between
    // them.
    EXPECT_EQ(count_nodes(unit->get_root(), ISyntax_tree::FUNCTION_CALL, "bulb_lightmain"), 2);
    EXPECT_EQ(count_nodes(unit->get_root(), ISyntax_tree::FUNCTION_CALL, "lamp_lightmain"), 2);
    unit->release();
}

// A host's light functions take the place of the light nodes: each loop calls every one of
// them, declared once for the whole shader; without lights of either kind a loop goes.
TEST_F(Graph_merges_test, ExternalLightsAndNoLights)
{
    // `count` goes with `external`: the light functions are that name followed by 0 up to count -
    // 1. `calls` pairs a function name with the number of calls expected in the whole unit, where
    // zero says it must not appear, and `natives` lists the native declarations in order.
    struct Case {
        const char* name;
        const char* external;
        int count;
        const char* shadow;
        bool with_light;
        std::vector<std::pair<const char*, int>> calls;
        std::vector<const char*> natives;
    };
    // With "ext" and a count of 2 the functions are ext0 and ext1, and each is called once in both
    // loops. A shadow function is numbered by light in the same way, so the single bulb gives
    // shade0, also called twice.
    const Case cases[] = {
        {"two external lights", "ext", 2, "", false, {{"ext0", 2}, {"ext1", 2}, {"bulb_lightmain", 0}}, {"ext0", "ext1"}},
        {"a light with an external shadow", "", 0, "shade", true, {{"shade0", 2}, {"bulb_lightmain", 2}}, {"shade0"}},
        {"no lights", "", 0, "", false, {{"bulb_lightmain", 0}}, {}},
    };
    for (const Case& c : cases) {
        Graph_compiler::Options options;
        // Stays on in the case without lights too: it is what makes the compiler replace the
        // loops, and with nothing to put in their place they must vanish.
        options.lights_enabled = true;
        options.external_light_function = c.external;
        options.external_light_count = c.count;
        options.external_shadow_function = c.shadow;
        if (c.with_light)
            options.light_nodes = {node("bulb")};
        std::string messages;
        QV::SYNTAX_TREE::Compilation_unit* unit = compile("twice", options, &messages);
        ASSERT_TRUE(unit) << c.name << "\n" << messages;
        EXPECT_EQ(messages, "") << c.name;
        EXPECT_EQ(count_nodes(unit->get_root(), ISyntax_tree::FOREACH_LOOP), 0) << c.name;
        for (const auto& call : c.calls)
            EXPECT_EQ(count_nodes(unit->get_root(), ISyntax_tree::FUNCTION_CALL, call.first), call.second)
                << c.name << " " << call.first;
        std::vector<std::string> natives;
        // Function declarations sit directly under the root, so following the siblings is enough.
        // Declarations without the "native" mark are passed over.
        for (const QV::SYNTAX_TREE::St_node* at = unit->get_root()->get_first_child(); at; at = at->get_sibling())
            if (at->get_node_type() == ISyntax_tree::FUNCTION_DECLARATION && std::string(at->get_data_str()) == "native")
                natives.push_back(at->get_child(ISyntax_tree::FUNCTION_DECLARATOR)->get_first_child()->get_data_str());
        // The expected names are turned into std::string first, since comparing char pointers
        // would compare addresses and not texts.
        EXPECT_EQ(natives, std::vector<std::string>(c.natives.begin(), c.natives.end())) << c.name;
        unit->release();
    }
}

// A host that keeps per-light data by index is told each light's index just before that
// light is evaluated, in every loop, through one native function.
TEST_F(Graph_merges_test, EachUnrolledLightNamesItsIndexFirst)
{
    Graph_compiler::Options options;
    options.lights_enabled = true;
    options.light_nodes = {node("bulb"), node("lamp")};
    options.light_index_function = "light_is";
    std::string messages;
    QV::SYNTAX_TREE::Compilation_unit* unit = compile("twice", options, &messages);
    ASSERT_TRUE(unit) << messages;
    EXPECT_EQ(messages, "");
    // The calls in the order the shader makes them.
    std::string order;
    // Depth first with the children pushed in reverse, so calls are met in source order. That
    // order is the point here: counting alone would not show whether the index is set before or
    // after its light.
    std::vector<const ISyntax_tree*> pending{unit->get_root()};
    while (!pending.empty()) {
        const ISyntax_tree* at = pending.back();
        pending.pop_back();
        if (!at)
            continue;
        if (at->get_node_type() == ISyntax_tree::FUNCTION_CALL) {
            const std::string name = at->get_string_value();
            if (name == "light_is") {
                const ISyntax_tree* arguments = at->get_child_count() > 0 ? at->get_child(0) : nullptr;
                // A call that doesn't have exactly one argument is written with "?", so a wrong
                // form shows up in the compared text instead of being read past its end.
                const ISyntax_tree* index =
                    arguments && arguments->get_child_count() == 1 ? arguments->get_child(0) : nullptr;
                order += " light_is(" + std::string(index ? index->get_string_value() : "?") + ")";
            } else if (name == "bulb_lightmain" || name == "lamp_lightmain") {
                order += " " + name;
            }
        }
        for (int c = at->get_child_count() - 1; c >= 0; --c)
            pending.push_back(at->get_child(c));
    }
    // Two loops with two lights each give four pairs. The index starts at 0 again in the second
    // loop, and each index call stands directly before the light it belongs to.
    EXPECT_EQ(order, " light_is(0) bulb_lightmain light_is(1) lamp_lightmain"
                     " light_is(0) bulb_lightmain light_is(1) lamp_lightmain");
    // Adds 1 for each native declaration of that name, as the comparison yields true or false.
    // Four calls must still share one declaration.
    int natives = 0;
    for (const QV::SYNTAX_TREE::St_node* at = unit->get_root()->get_first_child(); at; at = at->get_sibling())
        if (at->get_node_type() == ISyntax_tree::FUNCTION_DECLARATION && std::string(at->get_data_str()) == "native")
            natives += std::string(at->get_child(ISyntax_tree::FUNCTION_DECLARATOR)->get_first_child()->get_data_str()) ==
                       "light_is";
    EXPECT_EQ(natives, 1);
    unit->release();
}

} // namespace
