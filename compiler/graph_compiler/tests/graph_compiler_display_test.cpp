// Graphs compiled through the public interface, turned into GLSL at every version, checked by
// glslangValidator, linked in the OpenGL driver and drawn: the pixel must be what the graph
// computes, and the same as the hand-written Korvid shader that means the same.
#include "compiler/back_gl/testing/gl_program_check.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"
#include "qv/generated_shader.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV::VSDK;
using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Gl_program_checker;
using QV::GEN_GL::TESTING::Rgba;
using QV::GEN_GL::TESTING::Uniform_vector3;

const char* const VERSIONS[] = {"110", "120", "130", "140", "150"};

// Classes of Korvid source the graphs below use besides the built-in ones.
const char* const CLASSES =
    "shader Two { input: float3 v = float3(0.0, 0.0, 0.0);\n"
    "  output: float3 c; float3 b_c;\n"
    "  void main() { c = v; b_c = v * 0.5; } };\n"
    "shader Scale { input: const float k = 1.0; float3 v = float3(1.0, 1.0, 1.0);\n"
    "  output: float3 result;\n"
    "  float3 scaled(float3 x) { return x * (k * 0.25); }\n"
    "  void main() { result = scaled(v); } };\n"
    "shader Caller { input: Shader s; float3 v = float3(1.0, 0.0, 0.0); output: float3 result;\n"
    "  void main() { float3 r = float3(0.0, 0.0, 0.0); s.call(\"input\", \"left\", v, \"output\", \"result\", r);\n"
    "    result = r; } };\n"
    "shader Show_normal { output: float3 result; void main() { result = normal; } };\n"
    "annotation light_type(String type);\n"
    "annotation brdf_type(String name);\n"
    "shader Glow { input: float3 tint = float3(0.0, 0.0, 1.0); float gain = 1.0; output: float3 result;\n"
    "  void main() { result = tint * gain; } } { brdf_type(\"Kvd_glow\"); };\n"
    "shader Bulb { input: float3 intensity = float3(1.0, 0.5, 0.25); output: float3 result;\n"
    "  void main() { result = intensity; } } { light_type(\"point\"); };\n"
    "shader Lit { input: Color base = Color(0.0, 0.0, 0.0, 1.0); output: Color result;\n"
    "  void main() { Light_iterator li; Color sum = base;\n"
    "    foreach (li) { sum += li.contribution; } result = sum; } };\n"
    "shader Sums { output: float3 result;\n"
    "  float3 total(float3 x[]) { float3 t = float3(0.0, 0.0, 0.0); for (int i = 0; i < x.count; i++) t += x[i]; return t; }\n"
    "  void main() { float3 l[] = {float3(0.25, 0.0, 0.0), float3(0.25, 0.5, 0.0)};\n"
    "    result = total(l) + float3(0.0, 0.0, 0.125) * float(l.count); } };\n"
    "shader Three_sizes { output: float3 result;\n"
    "  float3 total(float3 x[]) { float3 t = float3(0.0, 0.0, 0.0); for (int i = 0; i < x.count; i++) t += x[i]; return t; }\n"
    "  void main() { float3 a[] = {float3(0.25, 0.0, 0.0), float3(0.25, 0.0, 0.0)};\n"
    "    float3 b[] = {float3(0.0, 0.25, 0.0), float3(0.0, 0.25, 0.0), float3(0.0, 0.0, 0.5)};\n"
    "    float3 c[1]; c[0] = float3(0.0, 0.0, 0.25);\n"
    "    result = total(a) + total(b) + total(c); } };\n"
    "shader Dependent { input: float3 a = float3(0.25, 0.0, 0.0); float3 b = a * 2.0 + float3(0.0, 0.25, 0.0);\n"
    "  float3 n = normal * 0.25; output: float3 result; void main() { result = a + b + n; } };\n"
    "shader Clear { output: Color result; void main() { result = Color(0.5, 0.5, 0.5, 1.0); } };\n";

std::string library_text(const std::string& nodes, const std::string& classes_file)
{
    return "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/><korvid_code file_name=\"" +
           classes_file + "\"/>" + nodes + "</root>";
}

struct Shader_code {
    std::string vertex;
    std::string fragment;
};

std::string error_text(ICompiler_errors* errors)
{
    std::string text;
    for (int i = 0; errors && i < errors->count(); ++i) {
        std::vector<char> buffer(static_cast<size_t>(errors->get_error_string_length(i)) + 1);
        errors->get_error_string(i, buffer.data(), static_cast<int>(buffer.size()));
        text += std::string(buffer.data()) + "\n";
    }
    return text;
}

class Graph_render_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        m_graph = get_vesk_graph_interface();
        m_compiler = get_vesk_compiler_interface();
        ASSERT_TRUE(m_graph && m_compiler);
        char folder[] = "/tmp/graph_render_XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        m_folder = folder;
        m_classes = m_folder + "/classes.kvd";
        std::ofstream(m_classes) << CLASSES;
    }
    void TearDown() override
    {
        if (m_library)
            m_library->release();
        if (m_compiler)
            m_compiler->release();
        if (m_graph)
            m_graph->release();
        if (!m_folder.empty()) {
            std::remove(m_classes.c_str());
            rmdir(m_folder.c_str());
        }
    }

    // The unit of the named node of the library text, or null with the messages in `messages`.
    // With `group`, through the group compile of the library with the node as its shader.
    ICompilation_unit* compile_node(const std::string& nodes, const char* name, std::string* messages,
                                    const char* option = nullptr, const char* value = nullptr, bool group = false)
    {
        ICompiler_errors* errors = m_compiler->create_errors();
        if (m_library)
            m_library->release();
        m_library = m_graph->load_graph_library_from_string(library_text(nodes, m_classes).c_str(), errors);
        ICompilation_unit* unit = nullptr;
        if (m_library && group) {
            ICompiler_options* options = m_compiler->create_options();
            options->set("shader_name", name);
            if (option)
                options->set(option, value);
            unit = m_compiler->compile_group(m_library, errors, options);
            options->release();
        } else if (m_library) {
            IGraph_node* node = m_library->get_node(name);
            if (node) {
                ICompiler_options* options = m_compiler->create_options();
                if (option)
                    options->set(option, value);
                unit = m_compiler->compile(node, errors, options);
                options->release();
                node->release();
            }
        }
        *messages = error_text(errors);
        errors->release();
        return unit;
    }

    bool generate(ICompilation_unit* unit, const char* version, Shader_code* code)
    {
        ICompiler_options* options = m_compiler->create_options();
        options->set("shader_type", "surface");
        options->set("glsl_version", version);
        Interface* made = unit->generate_shader("GL", options);
        options->release();
        IGenerated_shader* shader = made ? static_cast<IGenerated_shader*>(made->get_interface(IGenerated_shader::INTERFACE_ID)) : nullptr;
        if (made)
            made->release();
        if (!shader || shader->get_source_code_count() < 2) {
            if (shader)
                shader->release();
            return false;
        }
        std::string parts[2];
        for (int i = 0; i < 2; ++i) {
            std::vector<char> buffer(static_cast<size_t>(shader->get_source_code_size(i)) + 1);
            shader->get_source_code(i, buffer.data(), static_cast<int>(buffer.size()));
            parts[i] = buffer.data();
        }
        shader->release();
        code->vertex = parts[0];
        code->fragment = parts[1];
        return true;
    }

    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    IVesk_graph* m_graph = nullptr;
    IVesk_compiler* m_compiler = nullptr;
    IGraph_library* m_library = nullptr;
    std::string m_folder;
    std::string m_classes;
};

// Per class block, in order: the block's name, then the names it declares, each declaration
// followed by the texts of the string literals it holds (its annotations' arguments).
std::string shader_outline(ISyntax_tree* shader)
{
    std::string text;
    ISyntax_tree* blocks = nullptr;
    for (int i = 0; i < shader->get_child_count(); ++i)
        if (shader->get_child(i)->get_node_type() == ISyntax_tree::CLASS_BLOCK_LIST)
            blocks = shader->get_child(i);
    for (int b = 0; blocks && b < blocks->get_child_count(); ++b) {
        ISyntax_tree* block = blocks->get_child(b);
        text += std::string(block->get_string_value()) + ":";
        for (int d = 0; d < block->get_child_count(); ++d) {
            ISyntax_tree* declaration = block->get_child(d);
            std::vector<ISyntax_tree*> pending{declaration};
            std::string name, strings;
            while (!pending.empty()) {
                ISyntax_tree* at = pending.back();
                pending.pop_back();
                const ISyntax_tree::Node_type type = at->get_node_type();
                if (name.empty() && (type == ISyntax_tree::INIT_IDENTIFIER || type == ISyntax_tree::IDENTIFIER))
                    name = at->get_string_value();
                if (type == ISyntax_tree::STRING_LITERAL)
                    strings += std::string(" ") + at->get_string_value();
                for (int c = at->get_child_count() - 1; c >= 0; --c)
                    pending.push_back(at->get_child(c));
            }
            text += " " + name + strings;
        }
        text += "\n";
    }
    return text;
}

const char* const ADD_NORMALIZE =
    "<node name=\"a\" class=\"Math_float3_add\"><input name=\"left\" value=\"1 0 0\"/>"
    "<input name=\"right\" value=\"0 1 0\"/></node>"
    "<node name=\"n\" class=\"Math_float3_normalize\">"
    "<input name=\"input\"><attachment target_name=\"result\" target_node=\"a\"/></input></node>";

TEST_F(Graph_render_test, WiredNodesCompileIntoOneShaderWithTheirInputsAndMethods)
{
    std::string messages;
    ICompilation_unit* unit = compile_node(ADD_NORMALIZE, "n", &messages);
    ASSERT_TRUE(unit) << messages;
    ASSERT_EQ(unit->get_shader_count(), 1);
    EXPECT_STREQ(unit->get_shader_name(0), "n");
    EXPECT_EQ(shader_outline(unit->get_shader_syntax_tree(0)),
              "member: main Math_float3_add_main Math_float3_normalize_main\n"
              "output: result\n"
              "input: a_left a left a_right a right\n");
    unit->release();
}

// A graph and the hand-written shader that means the same; both are drawn at every GLSL
// version and must give the same pixel, which must be the expected one.
struct Both_ways_case {
    const char* name;
    const char* nodes;
    const char* root;
    const char* korvid;
    Rgba expected;
    // What the renderer sets the graph's shader inputs to: their values in the graph.
    std::vector<Uniform_vector3> inputs;
    // A compile option, when the case needs one.
    const char* option = nullptr;
    const char* value = nullptr;
    // Compiled through the group compile as the library's shader named by the root, as a
    // renderer with lights asks for it.
    bool group = false;
};

const Both_ways_case BOTH_WAYS[] = {
    {"add into normalize", ADD_NORMALIZE, "n",
     "shader n { output: float3 result; void main() { result = normalize(float3(1,0,0) + float3(0,1,0)); } };",
     {180, 180, 0, 255},
     {{"kvd_a_left", 1, 0, 0}, {"kvd_a_right", 0, 1, 0}}},
    // One source read twice is evaluated once; the diamond's sum doubles it.
    {"diamond", 
     "<node name=\"a\" class=\"Math_float3_multiply\"><input name=\"left\" value=\"0.25 0.125 0\"/>"
     "<input name=\"right\" value=\"1 1 1\"/></node>"
     "<node name=\"s\" class=\"Math_float3_add\">"
     "<input name=\"left\"><attachment target_name=\"result\" target_node=\"a\"/></input>"
     "<input name=\"right\"><attachment target_name=\"result\" target_node=\"a\"/></input></node>",
     "s", "shader s { output: float3 result; void main() { result = float3(0.5, 0.25, 0.0); } };", {128, 64, 0, 255},
     {{"kvd_a_left", 0.25f, 0.125f, 0}, {"kvd_a_right", 1, 1, 1}}},
    // Members wired one by one: the input gathers them in a variable of its own.
    {"member wires",
     "<node name=\"a\" class=\"Math_float3_add\"><input name=\"left\" value=\"0.25 0.5 0.75\"/>"
     "<input name=\"right\" value=\"0 0 0\"/></node>"
     "<node name=\"m\" class=\"Math_float3_multiply\"><input name=\"left\" value=\"1 1 1\"/>"
     "<input name=\"right\"><attachment member_name=\"x\" target_name=\"result.z\" target_node=\"a\"/>"
     "<attachment member_name=\"z\" target_name=\"result.x\" target_node=\"a\"/></input></node>",
     "m", "shader m { output: float3 result; void main() { result = float3(0.75, 1.0, 0.25); } };", {191, 255, 64, 255},
     {{"kvd_a_left", 0.25f, 0.5f, 0.75f}, {"kvd_a_right", 0, 0, 0}, {"kvd_m_left", 1, 1, 1}, {"kvd_m_right", 1, 1, 1}}},
    // A node name that starts with a digit is made legal, and then meets the name of another
    // node: each keeps variables and inputs of its own.
    {"names that meet",
     "<node name=\"1a\" class=\"Math_float3_add\"><input name=\"left\" value=\"1 0 0\"/>"
     "<input name=\"right\" value=\"0 0 0\"/></node>"
     "<node name=\"n1a\" class=\"Math_float3_add\"><input name=\"left\" value=\"0 0.5 0\"/>"
     "<input name=\"right\" value=\"0 0 0\"/></node>"
     "<node name=\"2nd\" class=\"Math_float3_add\">"
     "<input name=\"left\"><attachment target_name=\"result\" target_node=\"1a\"/></input>"
     "<input name=\"right\"><attachment target_name=\"result\" target_node=\"n1a\"/></input></node>",
     "2nd", "shader s { output: float3 result; void main() { result = float3(1.0, 0.5, 0.0); } };", {255, 128, 0, 255},
     {{"kvd_n1a_left", 1, 0, 0}, {"kvd_n1a_right", 0, 0, 0}, {"kvd_n1a_left_2", 0, 0.5f, 0},
      {"kvd_n1a_right_2", 0, 0, 0}}},
    // Node "a_b" with output "c" and node "a" with output "b_c" would both write "a_b_c".
    {"output names that meet",
     "<node name=\"a_b\" class=\"Two\"/><node name=\"a\" class=\"Two\"/>"
     "<node name=\"s\" class=\"Math_float3_add\">"
     "<input name=\"left\"><attachment target_name=\"c\" target_node=\"a_b\"/></input>"
     "<input name=\"right\"><attachment target_name=\"b_c\" target_node=\"a\"/></input></node>",
     "s", "shader s { output: float3 result; void main() { result = float3(1.0, 0.5, 0.0); } };", {255, 128, 0, 255},
     {{"kvd_a_b_v", 1, 0, 0}, {"kvd_a_v", 0, 1, 0}}},
    // Two nodes of one class with different constants: each computes with its own, through
    // helper methods of their own.
    {"constants folded per node",
     "<node name=\"half\" class=\"Scale\"><input name=\"k\" value=\"2\"/></node>"
     "<node name=\"quarter\" class=\"Scale\"><input name=\"k\" value=\"1\"/></node>"
     "<node name=\"s\" class=\"Math_float3_add\">"
     "<input name=\"left\"><attachment target_name=\"result\" target_node=\"half\"/></input>"
     "<input name=\"right\"><attachment target_name=\"result\" target_node=\"quarter\"/></input></node>",
     "s", "shader s { output: float3 result; void main() { result = float3(0.5, 0.25, 0.0); } };", {128, 64, 0, 255},
     {{"kvd_half_v", 1, 0, 0}, {"kvd_quarter_v", 0, 1, 0}}},
    // A node input named after a state variable sets it for that node only: the next node
    // reads the state as it was.
    {"state set for one node",
     "<node name=\"bent\" class=\"Show_normal\"><statevar name=\"normal\" type=\"float3\" value=\"1 0 0\"/></node>"
     "<node name=\"plain\" class=\"Show_normal\"/>"
     "<node name=\"s\" class=\"Math_float3_add\">"
     "<input name=\"left\"><attachment target_name=\"result\" target_node=\"bent\"/></input>"
     "<input name=\"right\"><attachment target_name=\"result\" target_node=\"plain\"/></input></node>",
     "s", "shader s { output: float3 result; void main() { result = float3(1.0, 0.0, 0.0) + normal; } };",
     {255, 0, 255, 255}, {{"kvd_bent_normal", 1, 0, 0}}},
    // Two instances of one packaged class whose inner node folds the instance's constant.
    {"packaged class with two instances",
     "<ambrel name=\"Scaled\"><input name=\"v\" type=\"float3\" value=\"1 1 1\"/><input name=\"k\" type=\"float\" value=\"1\"/>"
     "<output name=\"out\" type=\"float3\"/>"
     "<node name=\"s\" class=\"Scale\"><input name=\"v\"><attachment target_name=\"v\"/></input>"
     "<input name=\"k\"><attachment target_name=\"k\"/></input>"
     "<output name=\"result\"><attachment target_name=\"out\"/></output></node></ambrel>"
     "<node name=\"p\" class=\"Scaled\"><input name=\"k\" value=\"2\"/></node>"
     "<node name=\"q\" class=\"Scaled\"><input name=\"k\" value=\"1\"/></node>"
     "<node name=\"t\" class=\"Math_float3_add\">"
     "<input name=\"left\"><attachment target_name=\"out\" target_node=\"p\"/></input>"
     "<input name=\"right\"><attachment target_name=\"out\" target_node=\"q\"/></input></node>",
     "t", "shader s { output: float3 result; void main() { result = float3(0.5, 0.25, 0.0); } };", {128, 64, 0, 255},
     {{"kvd_p_v", 1, 0, 0}, {"kvd_q_v", 0, 1, 0}}},
    // A material's "surface" component compiled for its instance, whose value reaches the
    // component as an input of the shader.
    {"material component",
     "<ambrel name=\"Mat\"><input name=\"tint\" type=\"float3\" value=\"0 1 0\"/><output name=\"color\" type=\"float3\"/>"
     "<node name=\"surface\" class=\"Scale\"><input name=\"v\"><attachment target_name=\"tint\"/></input>"
     "<output name=\"result\"><attachment target_name=\"color\"/></output></node></ambrel>"
     "<node name=\"m\" class=\"Mat\"/>",
     "m", "shader s { output: float3 result; void main() { result = float3(0.0, 0.25, 0.0); } };", {0, 64, 0, 255},
     {{"kvd_m_tint", 0, 1, 0}}, "material_component", "surface"},
    // Arrays left open, sized for the back end: the function is copied per size and "count"
    // becomes a number.
    {"unsized arrays", "<node name=\"a\" class=\"Sums\"/>", "a",
     "shader s { output: float3 result; void main() { result = float3(0.5, 0.5, 0.25); } };", {128, 128, 64, 255},
     {}, "resolve_unsized_arrays", "true", true},
    // One function called with arrays of three sizes, one of them written: one function per size.
    {"one function, arrays of three sizes", "<node name=\"a\" class=\"Three_sizes\"/>", "a",
     "shader s { output: float3 result; void main() { result = float3(0.5, 0.5, 0.75); } };", {128, 128, 191, 255},
     {}, "resolve_unsized_arrays", "true", true},
    // Defaults the class computes from another input and from a state follow the node's
    // value of that input.
    {"defaults from other inputs", "<node name=\"d\" class=\"Dependent\"/>", "d",
     "shader s { output: float3 result; void main() { result = float3(0.75, 0.25, 0.25); } };", {191, 64, 64, 255},
     {{"kvd_d_a", 0.25f, 0, 0}}},
    {"defaults from another input's value", "<node name=\"d\" class=\"Dependent\"><input name=\"a\" value=\"0 0.125 0\"/></node>",
     "d", "shader s { output: float3 result; void main() { result = float3(0.0, 0.625, 0.25); } };", {0, 159, 64, 255},
     {{"kvd_d_a", 0, 0.125f, 0}}},
    // A material instance drawn as a renderer asks for it: its surface, with its transparency
    // merged beside it.
    {"material with components",
     "<ambrel name=\"Mat\"><input name=\"tint\" type=\"float3\" value=\"0 1 0\"/><output name=\"color\" type=\"float3\"/>"
     "<node name=\"surface\" class=\"Scale\"><input name=\"k\" value=\"2\"/><input name=\"v\"><attachment target_name=\"tint\"/></input>"
     "<output name=\"result\"><attachment target_name=\"color\"/></output></node>"
     "<node name=\"transparency\" class=\"Clear\"/></ambrel>"
     "<node name=\"m\" class=\"Mat\"/>",
     "m", "shader s { output: float3 result; void main() { result = float3(0.0, 0.5, 0.0); } };", {0, 128, 0, 255},
     {{"kvd_m_tint", 0, 1, 0}}, nullptr, nullptr, true},
    // A packaged shader holds no material component: the group compile draws the node itself,
    // not the built-in default surface.
    {"packaged shader without components",
     "<ambrel name=\"Tinted\"><input name=\"tint\" type=\"float3\" value=\"0 1 0\"/><output name=\"color\" type=\"float3\"/>"
     "<node name=\"scaled\" class=\"Scale\"><input name=\"k\" value=\"2\"/><input name=\"v\"><attachment target_name=\"tint\"/></input>"
     "<output name=\"result\"><attachment target_name=\"color\"/></output></node></ambrel>"
     "<node name=\"t\" class=\"Tinted\"><input name=\"tint\" value=\"1 0 1\"/></node>",
     "t", "shader s { output: float3 result; void main() { result = float3(0.5, 0.0, 0.5); } };", {128, 0, 128, 255},
     {{"kvd_t_tint", 1, 0, 1}}, nullptr, nullptr, true},
    // A class that calls the shader on its input: the attached node's graph becomes a function
    // of the input the call supplies.
    {"called shader",
     "<node name=\"c\" class=\"Math_float3_add\"><input name=\"right\" value=\"0 0.5 0\"/></node>"
     "<node name=\"k\" class=\"Caller\">"
     "<input name=\"s\"><attachment target_name=\"result\" target_node=\"c\" is_reference=\"true\"/></input></node>",
     "k", "shader s { output: float3 result; void main() { result = float3(1.0, 0.5, 0.0); } };", {255, 128, 0, 255},
     {{"kvd_c_right", 0, 0.5f, 0}, {"kvd_k_v", 1, 0, 0}}},
    // A loop over the lights unrolled for the one light named: its graph fills the iterator
    // and its position becomes an input the renderer sets.
    {"loop over lights",
     "<node name=\"bulb\" class=\"Bulb\"/><node name=\"lit\" class=\"Lit\"/>", "lit",
     "shader s { output: Color result; void main() { result = Color(1.0, 0.5, 0.25, 1.0); } };", {255, 128, 64, 255},
     {{"kvd_light0_position", 0, 0, 1}, {"kvd_bulb_intensity", 1, 0.5f, 0.25f}}, "lights", "bulb", true},
    // A BSDF node's inputs come out as the "bsdf_" outputs of a brdf shader.
    {"BSDF node",
     "<node name=\"m\" class=\"Math_float3_multiply\"><input name=\"left\" value=\"0.5 1 0\"/>"
     "<input name=\"right\" value=\"1 0.5 0\"/></node>"
     "<node name=\"g\" class=\"Glow\"><input name=\"tint\"><attachment target_name=\"result\" target_node=\"m\"/></input></node>",
     "g", "brdf s { output: float3 bsdf_tint; float bsdf_gain; void main() { bsdf_tint = float3(0.5, 0.5, 0.0); bsdf_gain = 1.0; } };",
     {128, 128, 0, 255}, {{"kvd_m_left", 0.5f, 1, 0}, {"kvd_m_right", 1, 0.5f, 0}}, "compile_as_brdf", "true"},
};

void expect_near(const Rgba& pixel, const Rgba& expected, const std::string& label)
{
    EXPECT_NEAR(pixel.r, expected.r, 2) << label;
    EXPECT_NEAR(pixel.g, expected.g, 2) << label;
    EXPECT_NEAR(pixel.b, expected.b, 2) << label;
    EXPECT_NEAR(pixel.a, expected.a, 2) << label;
}

TEST_F(Graph_render_test, GraphAndHandWrittenShaderDrawTheSamePixel)
{
    Gl_program_checker checker;
    ASSERT_TRUE(checker.ready()) << checker.problem();
    for (const Both_ways_case& c : BOTH_WAYS) {
        std::string messages;
        ICompilation_unit* graph = compile_node(c.nodes, c.root, &messages, c.option, c.value, c.group);
        ASSERT_TRUE(graph) << c.name << "\n" << messages;
        ICompiler_errors* errors = m_compiler->create_errors();
        ICompilation_unit* written = m_compiler->compile_string(c.korvid, errors, nullptr);
        ASSERT_TRUE(written) << c.name << "\n" << error_text(errors);
        errors->release();
        for (const char* version : VERSIONS) {
            const std::string label = std::string(c.name) + " @" + version;
            Shader_code from_graph, by_hand;
            ASSERT_TRUE(generate(graph, version, &from_graph)) << label;
            ASSERT_TRUE(generate(written, version, &by_hand)) << label;
            std::string log;
            if (QV::GEN_GL::TESTING::have_glslang()) {
                EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(from_graph.vertex, "vert", &log)) << label << "\n" << log;
                EXPECT_TRUE(QV::GEN_GL::TESTING::glslang_accepts(from_graph.fragment, "frag", &log))
                    << label << "\n" << log << "\n" << from_graph.fragment;
            }
            Rgba graph_pixel{}, hand_pixel{};
            ASSERT_TRUE(checker.render_centre(from_graph.vertex, from_graph.fragment, {}, c.inputs, &graph_pixel, &log))
                << label << "\n" << log << "\n" << from_graph.fragment;
            ASSERT_TRUE(checker.render_centre(by_hand.vertex, by_hand.fragment, &hand_pixel, &log)) << label << "\n" << log;
            expect_near(graph_pixel, c.expected, label + " (graph)");
            expect_near(hand_pixel, c.expected, label + " (by hand)");
        }
        graph->release();
        written->release();
    }
}

} // namespace

// The GL driver keeps allocations for the life of the process; they are not ours to free.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:libGLX_mesa.so\n"
           "leak:libgallium\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libglapi.so\n"
           "leak:libX11.so\n";
}
