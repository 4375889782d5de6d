// Graphs that cannot be compiled: each fails with its own message, and no wire is passed over.
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/graph_compiler/graph_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"
#include "shadergraph/model/compiler_library.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace QV::VSDK;
using QV::GEN_GL::TESTING::Compiler_session;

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

// Wires made on the model directly, past the checks of the library reader and the editor: the
// compile must refuse each with its message rather than write the text into code or pass the
// wire over. Every graph is "a" (Math_float3_add) and "n" (Math_float3_normalize) of the
// library below; the case adds one wire to n's input (or a second one making a cycle).
struct Refused_case {
    const char* name;
    const char* member;  // attached member of n's input
    const char* source;  // node the wire comes from
    const char* target;  // the source's output with its member path
    const char* message;
};

const Refused_case REFUSED[] = {
    {"expression instead of a member path", "", "a", "result+1",
     "Input 'input' is attached to 'result+1', which is no output of node 'a'.\n"},
    {"index beyond the vector", "x", "a", "result[99999999]",
     "Input 'input' is attached to 'result[99999999]', whose '[99999999]' is no member of 'result'.\n"},
    {"selection of no component", "", "a", "result.q",
     "Input 'input' is attached to 'result.q', whose 'q' is no member of 'result'.\n"},
    {"output the source lacks", "", "a", "colour",
     "Input 'input' is attached to 'colour', which is no output of node 'a'.\n"},
    {"attached member that is no member path", "x+1", "a", "result",
     "Input 'input' is attached by its member 'x+1', which is no member of it.\n"},
    {"cycle", "", "n", "result", "The graph has a cycle through node 'n'.\n"},
};

const char* const LIBRARY = "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>"
                            "<node name=\"a\" class=\"Math_float3_add\"/>"
                            "<node name=\"n\" class=\"Math_float3_normalize\"/></root>";

class Graph_messages_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        m_graph = get_vesk_graph_interface();
        m_compiler = get_vesk_compiler_interface();
    }
    void TearDown() override
    {
        m_compiler->release();
        m_graph->release();
    }
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    IVesk_graph* m_graph = nullptr;
    IVesk_compiler* m_compiler = nullptr;
};

TEST_F(Graph_messages_test, EachRefusedWireSaysWhy)
{
    for (const Refused_case& c : REFUSED) {
        ICompiler_errors* errors = m_compiler->create_errors();
        IGraph_library* library = m_graph->load_graph_library_from_string(LIBRARY, errors);
        ASSERT_TRUE(library) << error_text(errors);
        IGraph_node* root = library->get_node("n");
        IGraph_node* source = library->get_node(c.source);
        ASSERT_TRUE(root && source);
        QV::COMPILER::Graph_node* model = unwrap_graph_node(root);
        model->inputs().find("input")->add_attachment(c.member, unwrap_graph_node(source), c.target, false);
        ICompilation_unit* unit = m_compiler->compile(root, errors, nullptr);
        EXPECT_EQ(unit, nullptr) << c.name;
        if (unit)
            unit->release();
        EXPECT_EQ(error_text(errors), c.message) << c.name;
        model->inputs().find("input")->attachments().clear();
        source->release();
        root->release();
        library->release();
        errors->release();
    }
}

// Graphs built on the model that no reader would hand over: the compile ends with a message.
class Graph_compile_model_test : public Graph_messages_test {
protected:
    void SetUp() override
    {
        Graph_messages_test::SetUp();
        ICompiler_errors* errors = m_compiler->create_errors();
        m_library = m_graph->load_graph_library_from_string(LIBRARY, errors);
        errors->release();
        ASSERT_TRUE(m_library);
        m_add = unwrap_graph_library(m_library)->lookup_class("Math_float3_add");
        ASSERT_TRUE(m_add);
    }
    void TearDown() override
    {
        m_library->release();
        Graph_messages_test::TearDown();
    }
    // The problems of compiling the node, or "unit" when a unit came out.
    std::string compile(const QV::COMPILER::Graph_node* node,
                        const QV::GRAPH_COMPILER::Graph_compiler::Options& options =
                            QV::GRAPH_COMPILER::Graph_compiler::Options())
    {
        QV::GRAPH_COMPILER::Graph_compiler compiler(QV::COMPILER::mod_compiler->get_graph_compiler_units());
        QV::SYNTAX_TREE::Compilation_unit* unit = compiler.compile(node, options, nullptr);
        std::string text;
        if (unit) {
            text = unit->has_errors() ? "unit with errors" : "unit";
            unit->release();
        }
        for (const auto& problem : compiler.problems())
            text += problem.text + "\n";
        return text;
    }
    IGraph_library* m_library = nullptr;
    QV::COMPILER::Graph_node_class* m_add = nullptr;
};

// The walk keeps its own stack: a chain far longer than the call stack could hold compiles.
TEST_F(Graph_compile_model_test, AChainDeeperThanTheCallStackCompiles)
{
    std::vector<std::unique_ptr<QV::COMPILER::Graph_node>> nodes;
    for (int i = 0; i < 2000; ++i) {
        nodes.push_back(m_add->create_instance("n" + std::to_string(i)));
        if (i)
            nodes.back()->inputs().find("left")->add_attachment("", nodes[nodes.size() - 2].get(), "result", false);
    }
    EXPECT_EQ(compile(nodes.back().get()), "unit");
    // A cycle at the far end is still found.
    nodes.front()->inputs().find("left")->add_attachment("", nodes.back().get(), "result", false);
    EXPECT_EQ(compile(nodes.back().get()), "The graph has a cycle through node 'n1999'.\n");
    nodes.front()->inputs().find("left")->attachments().clear();
    QV::COMPILER::destroy_newest_first(nodes);
}

TEST_F(Graph_compile_model_test, FiftyNodesOfOneClassShareOneMethod)
{
    std::vector<std::unique_ptr<QV::COMPILER::Graph_node>> nodes;
    for (int i = 0; i < 50; ++i) {
        nodes.push_back(m_add->create_instance("n" + std::to_string(i)));
        if (i)
            nodes.back()->inputs().find("left")->add_attachment("", nodes[nodes.size() - 2].get(), "result", false);
    }
    QV::GRAPH_COMPILER::Graph_compiler compiler(QV::COMPILER::mod_compiler->get_graph_compiler_units());
    QV::SYNTAX_TREE::Compilation_unit* unit =
        compiler.compile(nodes.back().get(), QV::GRAPH_COMPILER::Graph_compiler::Options(), nullptr);
    ASSERT_TRUE(unit);
    const QV::SYNTAX_TREE::Compilation_unit::Shader_decl* shader = unit->get_shader_decl("n49");
    ASSERT_TRUE(shader);
    EXPECT_EQ(shader->methods.get_count(), 1);
    // The main body holds one call per node, and one declaration per node but the root.
    int calls = 0;
    for (const QV::SYNTAX_TREE::St_node* statement = shader->main_method->get_child(QV::VSDK::ISyntax_tree::BLOCK)->get_first_child();
         statement; statement = statement->get_sibling())
        calls += statement->get_node_type() == QV::VSDK::ISyntax_tree::EXPRESSION_STATEMENT;
    EXPECT_EQ(calls, 50);
    unit->release();
    QV::COMPILER::destroy_newest_first(nodes);
}

TEST_F(Graph_compile_model_test, APackagedClassHoldingItselfIsRefused)
{
    using namespace QV::COMPILER;
    Ambrel_node_class self("Self", false);
    self.append_parameter(false, Graph_parameter(m_add->outputs()[0].get_type(), "o"));
    Graph_node* inner = self.add_node(self.create_instance("inner"));
    ASSERT_TRUE(inner);
    self.outputs()[0].add_attachment("", inner, "o", false);
    std::unique_ptr<Graph_node> outer = self.create_instance("outer");
    EXPECT_EQ(compile(outer.get()), "The packaged class 'Self' contains itself.\n");
    // The search for its BSDF, and the class's enumerations for its component, end too.
    QV::GRAPH_COMPILER::Graph_compiler::Options as_brdf;
    as_brdf.compile_as_brdf = true;
    EXPECT_EQ(compile(outer.get(), as_brdf), "Node 'outer' leads to no BSDF.\n");
    Ambrel_node_class graph("Graph_self", true);
    graph.add_node(graph.create_instance("inner"));
    std::unique_ptr<Graph_node> graph_outer = graph.create_instance("graph_outer");
    EXPECT_EQ(compile(graph_outer.get(), as_brdf), "Node 'graph_outer' leads to no BSDF.\n");
    {
        const std::vector<Graph_node*> path{outer.get()};
        QV::GRAPH_COMPILER::Graph_compiler compiler(QV::COMPILER::mod_compiler->get_graph_compiler_units());
        QV::GRAPH_COMPILER::Graph_compiler::Options options;
        options.instance_path = &path;
        QV::SYNTAX_TREE::Compilation_unit* unit = compiler.compile(&self, "displacement", options);
        EXPECT_FALSE(unit);
        ASSERT_EQ(compiler.problems().size(), 1u);
        EXPECT_EQ(compiler.problems()[0].text, "The class 'Self' has no component 'displacement'.");
    }
    graph_outer.reset();
    graph.remove_all_nodes();
    self.outputs()[0].attachments().clear();
    outer.reset();
    self.remove_all_nodes();
}

TEST_F(Graph_compile_model_test, IorAndTransparencyNodesWithoutOutputsAreLeftOut)
{
    using namespace QV::COMPILER;
    Source_node_class empty("Empty", "");
    std::unique_ptr<Graph_node> nothing = empty.create_instance("nothing");
    std::unique_ptr<Graph_node> root = m_add->create_instance("root");
    QV::GRAPH_COMPILER::Graph_compiler::Options options;
    options.ior_enabled = true;
    options.transparency_enabled = true;
    options.ior_node = nothing.get();
    options.transparency_node = nothing.get();
    EXPECT_EQ(compile(root.get(), options), "unit");
}

// A node merged for the refraction index or the transparency whose walk fails is left out;
// the compile of the node itself still gives its unit, without the transparency output.
TEST_F(Graph_compile_model_test, IorAndTransparencyMergesThatFailAreLeftOut)
{
    using namespace QV::COMPILER;
    Source_node_class broken("Broken", "");
    broken.append_parameter(false, Graph_parameter(Graph_type_table::builtins().find("Color"), "result"));
    std::unique_ptr<Graph_node> failing = broken.create_instance("failing");
    std::unique_ptr<Graph_node> root = m_add->create_instance("root");
    for (int merge = 0; merge < 3; ++merge) {
        SCOPED_TRACE(merge);
        QV::GRAPH_COMPILER::Graph_compiler::Options options;
        options.ior_enabled = merge != 1;
        options.transparency_enabled = merge != 0;
        options.ior_node = failing.get();
        options.transparency_node = failing.get();
        QV::GRAPH_COMPILER::Graph_compiler compiler(QV::COMPILER::mod_compiler->get_graph_compiler_units());
        QV::SYNTAX_TREE::Compilation_unit* unit = compiler.compile(root.get(), options, nullptr);
        ASSERT_TRUE(unit);
        EXPECT_FALSE(unit->has_errors());
        EXPECT_TRUE(compiler.problems().empty());
        ASSERT_EQ(unit->get_shader_count(), 1);
        QV::SYNTAX_TREE::Compilation_unit::Shader_decl* shader = unit->get_shader_decl(0);
        ASSERT_TRUE(shader && shader->class_node);
        bool transparency = false;
        QV::SYNTAX_TREE::St_node::Iterator walk(shader->class_node);
        for (walk.to_first(); !walk.at_end(); walk.to_next())
            if (walk->get_data_str() && std::string(walk->get_data_str()) == "transparency")
                transparency = true;
        EXPECT_FALSE(transparency);
        unit->release();
    }
    // The same compile fails when the failing node is the one compiled.
    EXPECT_NE(compile(failing.get()), "unit");
}

// The group compile finds its main node by the option "shader_name"; graph compiles hand out a
// unit that has errors, with its messages in the error object.
TEST_F(Graph_messages_test, GroupCompileAndUnitsWithErrors)
{
    const char* const text = "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>"
                             "<node name=\"a\" class=\"Math_float3_add\"/><node name=\"f\" class=\"Math_float_add\">"
                             "<input name=\"left\"><attachment target_name=\"result\" target_node=\"a\"/></input></node>"
                             "<node name=\"n\" class=\"Math_float3_normalize\"/></root>";
    ICompiler_errors* errors = m_compiler->create_errors();
    IGraph_library* library = m_graph->load_graph_library_from_string(text, errors);
    ASSERT_TRUE(library);
    struct Case {
        const char* shader_name;
        bool unit;
        bool has_errors;
    };
    const Case cases[] = {{nullptr, false, false}, {"missing", false, false}, {"n", true, false}, {"f", true, true}};
    for (const Case& c : cases) {
        ICompiler_options* options = m_compiler->create_options();
        if (c.shader_name)
            options->set("shader_name", c.shader_name);
        ICompiler_errors* group_errors = m_compiler->create_errors();
        ICompilation_unit* unit = m_compiler->compile_group(library, group_errors, options);
        EXPECT_EQ(unit != nullptr, c.unit) << (c.shader_name ? c.shader_name : "no name");
        EXPECT_EQ(group_errors->count() > 0, c.has_errors) << (c.shader_name ? c.shader_name : "no name");
        if (unit) {
            EXPECT_STREQ(unit->get_shader_name(0), c.shader_name);
            unit->release();
        }
        group_errors->release();
        options->release();
    }
    // The same wire of a float from a float3 through the node compile: a unit, and the reason.
    IGraph_node* node = library->get_node("f");
    ICompiler_errors* node_errors = m_compiler->create_errors();
    ICompilation_unit* unit = m_compiler->compile(node, node_errors, nullptr);
    ASSERT_TRUE(unit);
    EXPECT_GT(node_errors->count(), 0);
    unit->release();
    node_errors->release();
    node->release();
    library->release();
    errors->release();
}

// The model keeps an input's enumeration by name only: the compile writes the input's value as
// a member of the enumeration its source declares (an unnamed value would be a conversion the
// language does not have, and the compile would fail).
TEST_F(Graph_messages_test, EnumerationInputsCompileWithTheirMembers)
{
    char folder[] = "/tmp/graph_enum_XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string path = std::string(folder) + "/mixed.kvd";
    std::ofstream(path) << "enum Mode { Dark, Bright };\n"
                           "shader Mixed { input: Mode mode = Dark; output: float result;\n"
                           "  void main() { result = mode == Bright ? 1.0 : 0.25; } };\n";
    const char* const nodes[] = {"<node name=\"m\" class=\"Mixed\"/>",
                                 "<node name=\"m\" class=\"Mixed\"><input name=\"mode\" value=\"1\"/></node>"};
    for (const char* nodes_text : nodes) {
        const std::string text = "<root><version major=\"2\" minor=\"0\"/><korvid_code file_name=\"" + path + "\"/>" +
                                 nodes_text + "</root>";
        ICompiler_errors* errors = m_compiler->create_errors();
        IGraph_library* library = m_graph->load_graph_library_from_string(text.c_str(), errors);
        ASSERT_TRUE(library) << error_text(errors);
        IGraph_node* node = library->get_node("m");
        ASSERT_TRUE(node);
        ICompiler_errors* node_errors = m_compiler->create_errors();
        ICompilation_unit* unit = m_compiler->compile(node, node_errors, nullptr);
        EXPECT_NE(unit, nullptr) << nodes_text;
        EXPECT_EQ(error_text(node_errors), "") << nodes_text;
        if (unit)
            unit->release();
        node_errors->release();
        node->release();
        library->release();
        errors->release();
    }
    std::remove(path.c_str());
    rmdir(folder);
}

// What the library reader refuses is said when the library loads, and the compile of what
// was loaded reads no wire that is not there.
struct Load_case {
    const char* name;
    const char* nodes;
    const char* logged;
};

const Load_case LOAD_CASES[] = {
    {"missing class", "<node name=\"m\" class=\"No_such_class\"/>",
     "Can not find node class 'No_such_class', shader 'm' will be skipped"},
    {"incompatible attachment",
     "<node name=\"a\" class=\"Math_float3_add\"/><node name=\"f\" class=\"Math_float_add\">"
     "<input name=\"left\"><attachment target_name=\"result\" target_node=\"a\"/></input></node>",
     "Incompatible attachment between \"left\" and \"result\""},
    {"target that is no output",
     "<node name=\"a\" class=\"Math_float3_add\"/><node name=\"n\" class=\"Math_float3_normalize\">"
     "<input name=\"input\"><attachment target_name=\"result+1\" target_node=\"a\"/></input></node>",
     "Could not find target 'result+1' for attachment "},
};

TEST_F(Graph_messages_test, TheReaderSaysWhatItRefuses)
{
    for (const Load_case& c : LOAD_CASES) {
        m_log.clear();
        ICompiler_errors* errors = m_compiler->create_errors();
        const std::string text = std::string("<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>") +
                                 c.nodes + "</root>";
        IGraph_library* library = m_graph->load_graph_library_from_string(text.c_str(), errors);
        const std::string said = error_text(errors) + m_log.all_text();
        EXPECT_NE(said.find(c.logged), std::string::npos) << c.name << "\n" << said;
        if (library)
            library->release();
        errors->release();
    }
}

} // namespace
