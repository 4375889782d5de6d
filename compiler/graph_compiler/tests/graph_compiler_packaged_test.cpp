// Compiles that start from a packaged class or a BSDF, through the public interface: the class
// as a shader of its own, a material component for its instance, a BSDF node's inputs as the
// "bsdf_" outputs of a brdf shader, and a BSDF class passed through.
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"
#include "qv/vesk_compiler.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "qv/vesk_graph.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/graph_compiler/graph_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/kvd_node_class.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV::VSDK;
using QV::GEN_GL::TESTING::Compiler_session;

const char* const CLASSES =
    "annotation brdf_type(String name);\n"
    "shader Scale { input: const float k = 1.0; float3 v = float3(1.0, 1.0, 1.0);\n"
    "  output: float3 result;\n"
    "  void main() { result = v * (k * 0.25); } };\n"
    "shader Ping_pong { input: float3 v = float3(1.0, 1.0, 1.0); int n = 2; output: float3 result;\n"
    "  float3 ping(float3 x, int i) { if (i <= 0) return x * v; return pong(x, i - 1); }\n"
    "  float3 pong(float3 x, int i) { return ping(x, i); }\n"
    "  void main() { result = ping(v, n); } };\n"
    "shader Twice { input: Shader s; float3 v = float3(1.0, 0.0, 0.0); output: float3 result;\n"
    "  void main() { float3 a = float3(0.0, 0.0, 0.0); float3 b = float3(0.0, 0.0, 0.0);\n"
    "    s.call(\"input\", \"left\", v, \"output\", \"result\", a);\n"
    "    s.call(\"output\", \"result\", b, \"input\", \"left\", v); result = a + b; } };\n"
    "shader Phong_like { input: Color diffuse = Color(1.0, 0.0, 0.0, 1.0); float shine = 0.5;\n"
    "  output: Color result; void main() { result = diffuse * shine; } } { brdf_type(\"Kvd_phong\"); };\n";

// Packaged class "Scaled" around one Scale node; "Mat", whose "surface" component is such a
// node; "Shiny", a BSDF node fed from a built-in node; and instances of each.
const char* const NODES =
    "<ambrel name=\"Scaled\"><input name=\"v\" type=\"float3\" value=\"1 1 1\"/>"
    "<output name=\"out\" type=\"float3\"/><output name=\"scaled\" type=\"float3\"/>"
    "<node name=\"s\" class=\"Scale\"><input name=\"k\" value=\"2\"/><input name=\"v\"><attachment target_name=\"v\"/></input>"
    "<output name=\"result\"><attachment target_name=\"out\"/><attachment target_name=\"scaled\"/></output></node></ambrel>"
    "<ambrel name=\"Mat\"><input name=\"tint\" type=\"float3\" value=\"0 1 0\"/>"
    "<output name=\"out\" type=\"float3\"/>"
    "<node name=\"surface\" class=\"Scale\"><input name=\"v\"><attachment target_name=\"tint\"/></input>"
    "<output name=\"result\"><attachment target_name=\"out\"/></output></node></ambrel>"
    "<node name=\"s1\" class=\"Scaled\"/><node name=\"s2\" class=\"Scaled\">"
    "<input name=\"v\"><attachment target_name=\"scaled\" target_node=\"s1\"/></input></node>"
    "<node name=\"m\" class=\"Mat\"/><node name=\"r\" class=\"Ping_pong\"/>"
    "<node name=\"c\" class=\"Math_float_add\"><input name=\"left\" value=\"0.25\"/></node>"
    "<node name=\"d\" class=\"Math_float3_add\"/>"
    "<node name=\"t\" class=\"Twice\"><input name=\"s\"><attachment target_name=\"result\" target_node=\"d\" is_reference=\"true\"/></input></node>"
    "<node name=\"u\" class=\"Twice\"/>"
    "<node name=\"e\" class=\"Math_float3_add\"/>"
    "<node name=\"w\" class=\"Twice\"><input name=\"s\"><attachment target_name=\"result\" target_node=\"e\" is_reference=\"true\"/></input></node>"
    "<node name=\"shiny\" class=\"Phong_like\">"
    "<input name=\"shine\"><attachment target_name=\"result\" target_node=\"c\"/></input></node>";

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

// The kind and name of the shader, then per class block its name and the names it declares.
std::string shader_outline(ISyntax_tree* shader)
{
    std::string text = std::string(shader->get_string_value()) + " " + shader->get_child(0)->get_string_value() + "\n";
    for (int i = 0; i < shader->get_child_count(); ++i) {
        ISyntax_tree* blocks = shader->get_child(i);
        if (blocks->get_node_type() != ISyntax_tree::CLASS_BLOCK_LIST)
            continue;
        for (int b = 0; b < blocks->get_child_count(); ++b) {
            ISyntax_tree* block = blocks->get_child(b);
            text += std::string(block->get_string_value()) + ":";
            for (int d = 0; d < block->get_child_count(); ++d) {
                std::vector<ISyntax_tree*> pending{block->get_child(d)};
                while (!pending.empty()) {
                    ISyntax_tree* at = pending.back();
                    pending.pop_back();
                    const ISyntax_tree::Node_type type = at->get_node_type();
                    if (type == ISyntax_tree::INIT_IDENTIFIER || type == ISyntax_tree::IDENTIFIER) {
                        text += std::string(" ") + at->get_string_value();
                        break;
                    }
                    for (int c = at->get_child_count() - 1; c >= 0; --c)
                        pending.push_back(at->get_child(c));
                }
            }
            text += "\n";
        }
    }
    return text;
}

class Graph_packaged_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        m_graph = get_vesk_graph_interface();
        m_compiler = get_vesk_compiler_interface();
        char folder[] = "/tmp/graph_packaged_XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        m_folder = folder;
        m_classes = m_folder + "/classes.kvd";
        std::ofstream(m_classes) << CLASSES;
        m_errors = m_compiler->create_errors();
        const std::string text = "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>"
                                 "<korvid_code file_name=\"" + m_classes + "\"/>" + NODES + "</root>";
        m_library = m_graph->load_graph_library_from_string(text.c_str(), m_errors);
        ASSERT_TRUE(m_library) << error_text(m_errors);
    }
    void TearDown() override
    {
        if (m_library)
            m_library->release();
        m_errors->release();
        m_compiler->release();
        m_graph->release();
        std::remove(m_classes.c_str());
        rmdir(m_folder.c_str());
    }

    // The outline of the one shader the compile gives, or the messages when it gives none.
    std::string outline(ICompilation_unit* unit, ICompiler_errors* errors)
    {
        const std::string said = error_text(errors);
        errors->release();
        if (!unit)
            return "no unit: " + said;
        std::string text = unit->get_shader_count() == 1 ? shader_outline(unit->get_shader_syntax_tree(0))
                                                         : "shaders: " + std::to_string(unit->get_shader_count());
        unit->release();
        return text;
    }
    std::string compile_node(const char* name, const char* option, const char* value)
    {
        IGraph_node* node = m_library->get_node(name);
        if (!node)
            return "no node";
        ICompiler_options* options = m_compiler->create_options();
        if (option)
            options->set(option, value);
        ICompiler_errors* errors = m_compiler->create_errors();
        ICompilation_unit* unit = m_compiler->compile(node, errors, options);
        options->release();
        node->release();
        return outline(unit, errors);
    }
    std::string compile_class(const char* name, const char* component)
    {
        IGraph_node_class* node_class = m_library->get_class(name);
        IAmbrel_node_class* graph_class =
            node_class ? static_cast<IAmbrel_node_class*>(node_class->get_interface(IAmbrel_node_class::INTERFACE_ID)) : nullptr;
        if (node_class)
            node_class->release();
        if (!graph_class)
            return "no packaged class";
        ICompiler_options* options = m_compiler->create_options();
        if (component)
            options->set("material_component", component);
        ICompiler_errors* errors = m_compiler->create_errors();
        ICompilation_unit* unit = m_compiler->compile(graph_class, errors, options);
        options->release();
        graph_class->release();
        return outline(unit, errors);
    }

    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    IVesk_graph* m_graph = nullptr;
    IVesk_compiler* m_compiler = nullptr;
    ICompiler_errors* m_errors = nullptr;
    IGraph_library* m_library = nullptr;
    std::string m_folder;
    std::string m_classes;
};

TEST_F(Graph_packaged_test, EachEntryGivesItsShader)
{
    struct Case {
        const char* name;
        std::string got;
        const char* expected;
    };
    const Case cases[] = {
        {"packaged class as a shader", compile_class("Scaled", nullptr),
         // "out" is a word of the language: the shader's output gets a name of its own.
         "shader Scaled\nmember: main Scale_main_s\ninput: v\noutput: out_2 scaled\n"},
        // One instance fed by another of the same class: not a class holding itself.
        {"instance fed by an instance of its class", compile_node("s2", nullptr, nullptr),
         "shader s2\nmember: main Scale_main_s1_s Scale_main_s2_s\noutput: out_2 scaled\ninput: s1_v\n"},
        // The class alone names no instance to compile a component for.
        {"component of a class alone", compile_class("Mat", "surface"),
         "no unit: A component is compiled for an instance, and none was given.\n"},
        {"component of an instance", compile_node("m", "material_component", "surface"),
         "shader m_surface\nmember: main Scale_main_m_surface\noutput: result\ninput: m_tint\n"},
        {"component the class lacks", compile_node("m", "material_component", "ior"),
         "no unit: The class 'Mat' has no component 'ior'.\n"},
        {"BSDF node", compile_node("shiny", "compile_as_brdf", "true"),
         "brdf shiny\nmember: main Math_float_add_main\ninput: shiny_diffuse c_left c_right\noutput: bsdf_diffuse bsdf_shine\n"},
        {"BSDF class passed through", compile_node("shiny", "compile_as_brdf_class", "true"),
         "shader Phong_like\nmember: main\ninput: diffuse shine\noutput: bsdf_diffuse bsdf_shine\n"},
        // Methods that call each other: each is analysed once, and both read the input.
        {"methods that call each other", compile_node("r", nullptr, nullptr),
         "shader r\nmember: main Ping_pong_main Ping_pong_ping Ping_pong_pong\noutput: result\ninput: r_v r_n\n"},
        // Two calls binding the same parameters share one function.
        {"shader called twice", compile_node("t", nullptr, nullptr),
         "shader t\nmember: main Twice_main_t Math_float3_add_main d_in_left_out_result\noutput: result\n"
         "input: d_right t_v\n"},
        // Nothing attached to call: the call is false and no function is made.
        {"shader input with nothing attached", compile_node("u", nullptr, nullptr),
         "shader u\nmember: main Twice_main_u\noutput: result\ninput: u_s u_v\n"},
        {"node that leads to no BSDF", compile_node("c", "compile_as_brdf", "true"),
         "no unit: Node 'c' leads to no BSDF.\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

// One shader per rate: the const constructor, the uniform constructor and main, each with the
// methods it calls and the inputs and outputs of its qualification.
TEST_F(Graph_packaged_test, AClassSplitsIntoItsConstructorsAndMain)
{
    const char* const text = "shader Rates {\n"
                             "  input: const float k = 1.0; float u = 2.0;\n"
                             "  output: float result;\n"
                             "  member: const float c; float m;\n"
                             "  float g(float x) { return x + k; }\n"
                             "  float f(float x) { return g(x) * 2.0 + g(x); }\n"
                             "  const Rates() { c = k * 2.0; }\n"
                             "  Rates() { m = f(k) + c; }\n"
                             "  void main() { result = m; }\n"
                             "};\n";
    ICompilation_unit* source = m_compiler->compile_string(text, m_errors, nullptr);
    ASSERT_TRUE(source) << error_text(m_errors);
    Interface* made = source->create_class("Rates");
    auto* wrapper = dynamic_cast<Kvd_node_class_wrapper*>(made);
    ASSERT_TRUE(wrapper);
    QV::GRAPH_COMPILER::Graph_compiler compiler(QV::COMPILER::mod_compiler->get_graph_compiler_units());
    QV::SYNTAX_TREE::Compilation_unit* unit = compiler.factor_ctor_dtor_main(wrapper->get_node_class());
    ASSERT_TRUE(unit);
    std::string shaders;
    for (int i = 0; i < unit->get_shader_count(); ++i)
        shaders += shader_outline(unit->get_shader_syntax_tree(i));
    EXPECT_EQ(shaders, "shader kvd_const_ctor_Rates\ninput: k\noutput: c\nmember: main\n"
                       "shader kvd_uniform_ctor_Rates\ninput: k u c\noutput: m\nmember: main f g\n"
                       "shader Rates\ninput: k u c m\noutput: result\nmember: main\n");
    EXPECT_TRUE(unit->get_errors().empty());
    unit->release();
    made->release();
    source->release();
}

TEST_F(Graph_packaged_test, ACalledShaderThatCannotBeCompiledFailsTheCompile)
{
    IGraph_node* called = m_library->get_node("e");
    IGraph_node* source = m_library->get_node("d");
    ASSERT_TRUE(called && source);
    unwrap_graph_node(called)->inputs().find("right")->add_attachment("", unwrap_graph_node(source), "result+1", false);
    EXPECT_EQ(compile_node("w", nullptr, nullptr),
              "no unit: Input 'right' is attached to 'result+1', which is no output of node 'd'.\n"
              "The shader called through 'w' cannot be compiled.\n");
    unwrap_graph_node(called)->inputs().find("right")->attachments().clear();
    source->release();
    called->release();
}

// A shader whose input calls the shader itself would call itself without end.
TEST_F(Graph_packaged_test, AShaderThatCallsItselfIsRefused)
{
    IGraph_node* self = m_library->get_node("u");
    ASSERT_TRUE(self);
    unwrap_graph_node(self)->inputs().find("s")->add_attachment("", unwrap_graph_node(self), "result", true);
    EXPECT_EQ(compile_node("u", nullptr, nullptr),
              "no unit: Node 'u' calls itself.\nThe shader called through 'u' cannot be compiled.\n");
    unwrap_graph_node(self)->inputs().find("s")->attachments().clear();
    self->release();
}

// Shaders calling shaders: each nesting level is one more compile inside the one around it,
// so there is a limit, and a chain beyond it is refused with the reason.
TEST_F(Graph_packaged_test, CalledShadersNestUpToALimit)
{
    using namespace QV::COMPILER;
    Graph_node_class* twice = unwrap_graph_library(m_library)->lookup_class("Twice");
    ASSERT_TRUE(twice);
    struct Case {
        int callers;
        const char* said;
    };
    const Case cases[] = {{64, ""}, {65, "Shaders called through shader inputs nest more than 64 deep.\n"}};
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Graph_node>> chain;
        for (int i = 0; i <= c.callers; ++i) {
            chain.push_back(twice->create_instance("c" + std::to_string(i)));
            if (i)
                chain.back()->inputs().find("s")->add_attachment("", chain[chain.size() - 2].get(), "result", true);
        }
        QV::GRAPH_COMPILER::Graph_compiler compiler(mod_compiler->get_graph_compiler_units());
        QV::SYNTAX_TREE::Compilation_unit* unit =
            compiler.compile(chain.back().get(), QV::GRAPH_COMPILER::Graph_compiler::Options(), nullptr);
        std::string said;
        for (const auto& problem : compiler.problems())
            if (said.empty())
                said = problem.text + "\n";
        EXPECT_EQ(said, c.said) << c.callers;
        EXPECT_EQ(unit != nullptr, said.empty()) << c.callers;
        if (unit)
            unit->release();
        destroy_newest_first(chain);
    }
}

} // namespace
