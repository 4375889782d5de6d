// Compiles that start from a packaged class or a BSDF, through the public interface: the class
// as a shader of its own, a material component for its instance, a BSDF node's inputs as the
// "bsdf_" outputs of a brdf shader, and a BSDF class passed through.
#include "compiler/back_gl/testing/gl_test_units.h"
#include "compiler/back_gl/testing/gl_tree_text.h"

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
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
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

// Shader source that SetUp writes to a file, one string literal per source line. NODES
// instantiates these classes by name, and the expected outlines repeat their input and method
// names, so a rename here reaches into both. The layout counts too: Phong_like's main stands on
// the fourteenth line of this text, and ADebugCompileMarksTheRootsMain expects exactly that
// position. Adding or removing a line above it changes the expected 14, so new classes are best
// appended at the end. Phong_like and Glow_k carry a brdf_type annotation, and these are the two
// classes the tests compile as BSDFs.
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
    "  output: Color result; void main() { result = diffuse * shine; } } { brdf_type(\"Kvd_phong\"); };\n"
    "shader Glow_k { input: const float k = 2.0; float3 tint = float3(1.0, 1.0, 1.0); float gain = k * 0.25;\n"
    "  float3 lit = tint * gain; float same = k; output: Color result; void main() { result = Color(lit.x, lit.y, lit.z, 1.0); } }\n"
    "  { brdf_type(\"Kvd_glow\"); };\n"
    "shader Pick { input: Shader s[2]; int which = 0; float3 v = float3(1.0, 0.0, 0.0); output: float3 result;\n"
    "  void main() { float3 r = float3(0.0, 0.0, 0.0); s[which].call(\"input\", \"left\", v, \"output\", \"result\", r);\n"
    "    result = r; } };\n"
    "shader Look { input: texture2D t; output: Color result; void main() { result = tex2D(t, float2(0.5, 0.5)); } };\n"
    "shader Pick_local { input: Shader s[2]; float3 v = float3(1.0, 0.0, 0.0); output: float3 result;\n"
    "  void main() { int which = 1; float3 r = float3(0.0, 0.0, 0.0);\n"
    "    s[which].call(\"input\", \"left\", v, \"output\", \"result\", r); result = r; } };\n";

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
    "<input name=\"shine\"><attachment target_name=\"result\" target_node=\"c\"/></input></node>"
    "<ambrel name=\"Bare\"><output name=\"color\" type=\"float3\"/></ambrel><node name=\"bare\" class=\"Bare\"/>"
    "<ambrel name=\"Shiny_mat\"><input name=\"tint\" type=\"float3\" value=\"0 1 0\"/>"
    "<node name=\"c\" class=\"Math_float_add\"><input name=\"left\" value=\"0.25\"/></node>"
    "<node name=\"surface\" class=\"Phong_like\">"
    "<input name=\"shine\"><attachment target_name=\"result\" target_node=\"c\"/></input></node></ambrel>"
    "<node name=\"shiny_mat\" class=\"Shiny_mat\"/>"
    "<node name=\"a\" class=\"Math_float3_add\"/><node name=\"b\" class=\"Math_float3_multiply\"/>"
    "<node name=\"pick\" class=\"Pick\"><input name=\"which\" value=\"1\"/><input name=\"s\">"
    "<attachment member_name=\"[0]\" target_name=\"result\" target_node=\"a\" is_reference=\"true\"/>"
    "<attachment member_name=\"[1]\" target_name=\"result\" target_node=\"b\" is_reference=\"true\"/></input></node>"
    "<ambrel name=\"Tex_inner\"><input name=\"t\" type=\"texture2D\"/><output name=\"color\" type=\"Color\"/>"
    "<node name=\"l\" class=\"Look\"><input name=\"t\"><attachment target_name=\"t\"/></input>"
    "<output name=\"result\"><attachment target_name=\"color\"/></output></node></ambrel>"
    "<ambrel name=\"Tex_outer\" is_graph=\"true\"><input name=\"t\" type=\"texture2D\"/><output name=\"color\" type=\"Color\"/>"
    "<node name=\"i\" class=\"Tex_inner\"><input name=\"t\"><attachment target_name=\"t\"/></input>"
    "<output name=\"color\"><attachment target_name=\"color\"/></output></node></ambrel>"
    "<node name=\"o\" class=\"Tex_outer\"><input name=\"t\" value=\"stone.png\"/></node>"
    "<ambrel name=\"Picker\" is_graph=\"true\"><input name=\"which\" type=\"int\" value=\"0\"/>"
    "<output name=\"result\" type=\"float3\"/>"
    "<node name=\"a\" class=\"Math_float3_add\"/><node name=\"b\" class=\"Math_float3_multiply\"/>"
    "<node name=\"p\" class=\"Pick\"><input name=\"which\"><attachment target_name=\"which\"/></input><input name=\"s\">"
    "<attachment member_name=\"[0]\" target_name=\"result\" target_node=\"a\" is_reference=\"true\"/>"
    "<attachment member_name=\"[1]\" target_name=\"result\" target_node=\"b\" is_reference=\"true\"/></input>"
    "<output name=\"result\"><attachment target_name=\"result\"/></output></node></ambrel>"
    "<node name=\"picker\" class=\"Picker\"><input name=\"which\" value=\"1\"/></node>"
    "<node name=\"gk\" class=\"Glow_k\"><input name=\"k\" value=\"4\"/></node>"
    "<node name=\"pick_local\" class=\"Pick_local\"><input name=\"s\">"
    "<attachment member_name=\"[1]\" target_name=\"result\" target_node=\"b\" is_reference=\"true\"/></input></node>";

// Joins the messages into one string, each ended by a newline, which is why the expected "no unit:
// ..." texts end in one. A null list gives the empty string, because the pointer is tested in the
// loop condition before count() is called.
std::string error_text(ICompiler_errors* errors)
{
    std::string text;
    for (int i = 0; errors && i < errors->count(); ++i) {
        // The buffer starts zero-filled and is one character longer than the reported length,
        // since it is read back below as a zero-terminated string.
        std::vector<char> buffer(static_cast<size_t>(errors->get_error_string_length(i)) + 1);
        errors->get_error_string(i, buffer.data(), static_cast<int>(buffer.size()));
        text += std::string(buffer.data()) + "\n";
    }
    return text;
}

// The kind and name of the shader, then per class block its name and the names it declares.
std::string shader_outline(ISyntax_tree* shader)
{
    // The root's own string is the kind of shader and its first child is the name, so the BSDF
    // node gives "brdf shiny" while the same node's class passed through gives "shader
    // Phong_like".
    std::string text = std::string(shader->get_string_value()) + " " + shader->get_child(0)->get_string_value() + "\n";
    for (int i = 0; i < shader->get_child_count(); ++i) {
        ISyntax_tree* blocks = shader->get_child(i);
        // Only the class block lists hold the input, output and member sections; other children of
        // the shader add nothing to the outline.
        if (blocks->get_node_type() != ISyntax_tree::CLASS_BLOCK_LIST)
            continue;
        for (int b = 0; b < blocks->get_child_count(); ++b) {
            ISyntax_tree* block = blocks->get_child(b);
            text += std::string(block->get_string_value()) + ":";
            for (int d = 0; d < block->get_child_count(); ++d) {
                // Each declaration is searched depth first, with a stack in place of recursion,
                // for the first identifier it holds. For a function that is the function's name,
                // for a variable the variable's.
                std::vector<ISyntax_tree*> pending{block->get_child(d)};
                while (!pending.empty()) {
                    ISyntax_tree* at = pending.back();
                    pending.pop_back();
                    const ISyntax_tree::Node_type type = at->get_node_type();
                    if (type == ISyntax_tree::INIT_IDENTIFIER || type == ISyntax_tree::IDENTIFIER) {
                        text += std::string(" ") + at->get_string_value();
                        // Leaves the search of this one declaration, so identifiers in a default
                        // value or a function body never reach the outline. It also means that one
                        // child of a block gives at most one name.
                        break;
                    }
                    // Children go onto the stack last to first, so that the leftmost is popped
                    // first and the search runs in source order. Pushed the other way round, the
                    // search could meet a name inside a body before the declared one.
                    for (int c = at->get_child_count() - 1; c >= 0; --c)
                        pending.push_back(at->get_child(c));
                }
            }
            text += "\n";
        }
    }
    return text;
}

// Gives each test a freshly loaded library of CLASSES and NODES, plus helpers that turn one
// compile into a string to compare. The interfaces are reference counted by hand: whatever a test
// gets from a get, create or compile call it releases itself, while the handles kept in the
// members are released in TearDown. As the library is loaded anew for each test, a test may rewire
// its nodes without affecting another test.
class Graph_packaged_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The session comes first because the interfaces fetched below are used throughout the
        // test. A failed ASSERT returns from SetUp, and the test body is then not run.
        ASSERT_TRUE(m_session.running());
        m_graph = get_vesk_graph_interface();
        m_compiler = get_vesk_compiler_interface();
        // mkdtemp writes the unique name over the six X characters in place, so this has to be a
        // writable array and not a pointer to a literal. A folder of its own keeps tests that run
        // at the same time from overwriting each other's class file.
        char folder[] = "/tmp/graph_packaged_XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        m_folder = folder;
        m_classes = m_folder + "/classes.kvd";
        // The stream is a temporary that is destroyed at the end of this statement, which flushes
        // and closes the file. The load below therefore finds the complete text; a named stream
        // would still be open, perhaps with part of the text in its buffer.
        std::ofstream(m_classes) << CLASSES;
        m_errors = m_compiler->create_errors();
        // The library text names the class file by its path, so the file must be written before
        // this text is loaded. NODES also uses classes that CLASSES does not declare, such as
        // Math_float_add and Math_float3_multiply, which is why the intrinsic nodes are switched
        // on.
        const std::string text = "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>"
                                 "<korvid_code file_name=\"" + m_classes + "\"/>" + NODES + "</root>";
        m_library = m_graph->load_graph_library_from_string(text.c_str(), m_errors);
        ASSERT_TRUE(m_library) << error_text(m_errors);
    }
    void TearDown() override
    {
        // The library is null when the load failed. It is released ahead of the compiler and graph
        // interfaces it was made with, the reverse of the order in which SetUp got them.
        if (m_library)
            m_library->release();
        m_errors->release();
        m_compiler->release();
        m_graph->release();
        // rmdir removes only an empty folder, so the class file has to go first. A test that
        // writes another file into m_folder must remove it itself, as the array test does with
        // arrays.kvd; otherwise the folder stays behind.
        std::remove(m_classes.c_str());
        rmdir(m_folder.c_str());
    }

    // The outline of the one shader the compile gives, or the messages when it gives none.
    std::string outline(ICompilation_unit* unit, ICompiler_errors* errors)
    {
        // The messages are copied out before the list is released. This helper takes over the
        // caller's references to both the list and the unit, so neither may be used after the
        // call. When there is a unit, the messages are dropped and only the outline is returned.
        const std::string said = error_text(errors);
        errors->release();
        if (!unit)
            return "no unit: " + said;
        // The outline is built while the unit is still held, because the syntax tree belongs to
        // it. A unit with any number of shaders other than one gives its count, so a wrong number
        // shows up as a readable mismatch and not as a read of a shader that is not there.
        std::string text = unit->get_shader_count() == 1 ? shader_outline(unit->get_shader_syntax_tree(0))
                                                         : "shaders: " + std::to_string(unit->get_shader_count());
        unit->release();
        return text;
    }
    // Compiles one node of the library with at most one option and returns the outline or the
    // messages. A null option leaves the options object as it was created. An unknown node name
    // gives "no node", a text that no case expects, so a misspelt name fails the comparison.
    std::string compile_node(const char* name, const char* option, const char* value)
    {
        IGraph_node* node = m_library->get_node(name);
        if (!node)
            return "no node";
        ICompiler_options* options = m_compiler->create_options();
        if (option)
            options->set(option, value);
        // A list made for this compile keeps the messages of the library load and of earlier
        // compiles out of the result, which is compared as a whole.
        ICompiler_errors* errors = m_compiler->create_errors();
        ICompilation_unit* unit = m_compiler->compile(node, errors, options);
        options->release();
        node->release();
        return outline(unit, errors);
    }
    // The counterpart of compile_node for a packaged class that has no instance in play. A null
    // component compiles the class as a shader of its own; otherwise the named component is asked
    // for through the "material_component" option.
    std::string compile_class(const char* name, const char* component)
    {
        IGraph_node_class* node_class = m_library->get_class(name);
        // The library returns the general class interface, and the packaged one has to be asked
        // for. A null result covers both an unknown name and a class that is not packaged, and
        // both end in "no packaged class" below.
        IAmbrel_node_class* graph_class =
            node_class ? static_cast<IAmbrel_node_class*>(node_class->get_interface(IAmbrel_node_class::INTERFACE_ID)) : nullptr;
        // The two interfaces are released separately. The general one is finished with here, while
        // graph_class is used for the compile and released after it, so this code counts on
        // get_interface having added a reference of its own.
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

    // Members are constructed in the order they are declared and destroyed in reverse. The log
    // capture therefore exists before the session starts and outlives it, and the session itself
    // ends only after TearDown has released the interfaces.
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
    IVesk_graph* m_graph = nullptr;
    IVesk_compiler* m_compiler = nullptr;
    ICompiler_errors* m_errors = nullptr;
    IGraph_library* m_library = nullptr;
    std::string m_folder;
    std::string m_classes;
};

// The compiles run while the table is being built, one after another from top to bottom, and the
// loop at the end only compares strings. All of them share m_library, so a case must not change a
// node, or the cases below it would see the change.
TEST_F(Graph_packaged_test, EachEntryGivesItsShader)
{
    struct Case {
        const char* name;
        // Owned by the table, because the helpers return temporaries that would be gone by the
        // time the loop compares them.
        std::string got;
        const char* expected;
    };
    // An input wired to another node, or bound by a call, does not show up as a shader input. For
    // "pick", which is 1, so the call goes to element [1], node b. The call supplies b's left, and
    // only b_right remains beside pick's own inputs. For "t", both calls bind left and result of
    // node d, though they list them in opposite order, so they share the single function
    // d_in_left_out_result. For "s2", v comes from s1, which leaves s1_v as the only input.
    const Case cases[] = {
        {"packaged class as a shader", compile_class("Scaled", nullptr),
         // "out" is a word of the language: the shader's output gets a name of its own.
         "shader Scaled\nmember: main Scale_main_s\ninput: v\noutput: out_2 scaled\n"},
        // One instance fed by another of the same class: not a class holding itself.
        {"instance fed by an instance of its class", compile_node("s2", nullptr, nullptr),
         "shader s2\nmember: main Scale_main_s1_s Scale_main_s2_s\noutput: out_2 scaled\ninput: s1_v\n"},
        // The class alone: the component is compiled for an instance named after the class.
        {"component of a class alone", compile_class("Mat", "surface"),
         "shader Mat_surface\nmember: main Scale_main_Mat_surface\noutput: result\ninput: Mat_tint\n"},
        {"BSDF component of a class alone", compile_class("Mat", "surface_bsdf"),
         "no unit: The class 'Mat' has no component 'surface_bsdf'.\n"},
        // Without a surface of its own a material is drawn with the built-in one.
        {"material without a surface", compile_node("bare", "material_component", "surface"),
         "shader bare_surface\nmember: main Default_surface_main\noutput: result\n"},
        // A material's BSDF search ends at its surface, compiled as a brdf shader.
        {"BSDF of a material", compile_node("shiny_mat", "compile_as_brdf", "true"),
         "brdf shiny_mat\nmember: main Math_float_add_main\ninput: shiny_mat_tint\noutput: bsdf_diffuse bsdf_shine\n"},
        // The instance holds an element index; the call goes to the node wired to that element.
        {"shader called at an index an input holds", compile_node("pick", nullptr, nullptr),
         "shader pick\nmember: main Pick_main_pick Math_float3_multiply_main b_in_left_out_result\noutput: result\n"
         "input: b_right pick_s pick_which pick_v\n"},
        // A texture handed in through two borders is one shader input of the outer instance.
        {"texture through two borders", compile_node("o", nullptr, nullptr),
         "shader o\nmember: main Look_main\noutput: color\ninput: o_t\n"},
        // The index comes through the instance's interface, which holds it.
        {"shader called at an index the instance holds", compile_node("picker", nullptr, nullptr),
         "shader picker\nmember: main Pick_main_picker_p Math_float3_multiply_main picker_b_in_left_out_result\n"
         "output: result\ninput: picker_which\n"},
        // An index no input holds leaves the call as it is.
        {"shader called at an index a local holds", compile_node("pick_local", nullptr, nullptr),
         "shader pick_local\nmember: main Pick_local_main_pick_local\noutput: result\ninput: pick_local_s pick_local_v\n"},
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
    // EXPECT lets the loop go on after a mismatch, so one run reports every differing case, each
    // under its name.
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

// One shader per rate: the const constructor, the uniform constructor and main, each with the
// methods it calls and the inputs and outputs of its qualification.
TEST_F(Graph_packaged_test, AClassSplitsIntoItsConstructorsAndMain)
{
    // The members link the stages. The const constructor writes c, which is its output and an
    // input of the uniform constructor; that one writes m, which is its output and an input of
    // main. f calls g twice and the constructor calls only f, yet the uniform shader must list
    // both f and g, and g once. Main calls neither, so its shader lists main alone.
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
    // create_class returns only a general interface, so the node class is asked for separately.
    // The object and the node class are two references, released in two places below.
    Interface* made = source->create_class("Rates");
    ASSERT_TRUE(made);
    auto* node_class = static_cast<IKvd_node_class*>(made->get_interface(IKvd_node_class::INTERFACE_ID));
    ASSERT_TRUE(node_class);
    // The cast to the concrete unit is needed for get_errors further down. node_class is released
    // before the unit is looked at, while the class object and its source unit are held until the
    // end of the test.
    auto* unit = static_cast<QV::SYNTAX_TREE::Compilation_unit*>(m_compiler->factor_ctor_dtor_main(node_class));
    node_class->release();
    ASSERT_TRUE(unit);
    // Anything but a class made from a unit gives no unit.
    EXPECT_FALSE(m_compiler->factor_ctor_dtor_main(nullptr));
    std::string shaders;
    // The outlines are joined in the unit's own order, so the comparison also fixes that order:
    // const constructor, uniform constructor, then the shader that keeps the name of the class.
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

// Node w calls node e through its shader input, and e is made uncompilable by an attachment to an
// output that does not exist. The compile of w must then give no unit and two messages: first the
// cause inside e, then the one that names the caller.
TEST_F(Graph_packaged_test, ACalledShaderThatCannotBeCompiledFailsTheCompile)
{
    IGraph_node* called = m_library->get_node("e");
    IGraph_node* source = m_library->get_node("d");
    ASSERT_TRUE(called && source);
    // Node d has an output "result" but none called "result+1". The last argument is false because
    // right takes a value; it is true where a Twice node's s input is wired to a shader to call.
    // The change is made on the library's own node, which is how compile_node, looking up only
    // "w", comes to meet it.
    unwrap_graph_node(called)->inputs().find("right")->add_attachment("", unwrap_graph_node(source), "result+1", false);
    EXPECT_EQ(compile_node("w", nullptr, nullptr),
              "no unit: Input 'right' is attached to 'result+1', which is no output of node 'd'.\n"
              "The shader called through 'w' cannot be compiled.\n");
    // The attachment added by hand is taken off again before the handles to the two nodes are
    // given up.
    unwrap_graph_node(called)->inputs().find("right")->attachments().clear();
    source->release();
    called->release();
}

// A shader whose input calls the shader itself would call itself without end.
TEST_F(Graph_packaged_test, AShaderThatCallsItselfIsRefused)
{
    // As loaded, node u has nothing attached to s, and EachEntryGivesItsShader expects it to
    // compile with no called function. The attachment below is all that makes it call itself.
    IGraph_node* self = m_library->get_node("u");
    ASSERT_TRUE(self);
    unwrap_graph_node(self)->inputs().find("s")->add_attachment("", unwrap_graph_node(self), "result", true);
    EXPECT_EQ(compile_node("u", nullptr, nullptr),
              "no unit: Node 'u' calls itself.\nThe shader called through 'u' cannot be compiled.\n");
    // Until this point the node refers to itself through its own input, so the link is cut before
    // the handle is released.
    unwrap_graph_node(self)->inputs().find("s")->attachments().clear();
    self->release();
}

// Shaders calling shaders: each nesting level is one more compile inside the one around it,
// so there is a limit, and a chain beyond it is refused with the reason.
TEST_F(Graph_packaged_test, CalledShadersNestUpToALimit)
{
    using namespace QV::COMPILER;
    // The class is taken from the library directly, because the chain is built from instances that
    // NODES does not contain and whose number depends on the case.
    Graph_node_class* twice = unwrap_graph_library(m_library)->lookup_class("Twice");
    ASSERT_TRUE(twice);
    struct Case {
        int callers;
        const char* said;
    };
    // The two cases sit on either side of the limit. 64 callers must compile without a message,
    // and 65 must be refused with the reason, so a limit that is off by one in either direction
    // fails one of them.
    const Case cases[] = {{64, ""}, {65, "Shaders called through shader inputs nest more than 64 deep.\n"}};
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Graph_node>> chain;
        // The loop includes c.callers, so there is one node more than there are callers. With 64,
        // the nodes are c0 to c64: c0 has nothing attached and calls nobody, and each later node
        // calls the one before it. Compiling c64 therefore nests 64 called shaders, from c63 down
        // to c0.
        for (int i = 0; i <= c.callers; ++i) {
            chain.push_back(twice->create_instance("c" + std::to_string(i)));
            if (i)
                chain.back()->inputs().find("s")->add_attachment("", chain[chain.size() - 2].get(), "result", true);
        }
        // A new compiler for each case means that problems() holds the messages of this compile
        // alone. It is used directly here, as the chain's nodes are at hand as objects and are not
        // in the library.
        QV::GRAPH_COMPILER::Graph_compiler compiler(mod_compiler->get_graph_compiler_units());
        QV::SYNTAX_TREE::Compilation_unit* unit =
            compiler.compile(chain.back().get(), QV::GRAPH_COMPILER::Graph_compiler::Options(), nullptr);
        std::string said;
        // Only the first problem is compared. A failed called shader also adds a message for the
        // shader calling it, as the test of node w shows, so a refusal deep in the chain may bring
        // more messages after the reason itself.
        for (const auto& problem : compiler.problems())
            if (said.empty())
                said = problem.text + "\n";
        EXPECT_EQ(said, c.said) << c.callers;
        // A unit must be returned exactly when nothing was reported: a refusal without a message
        // fails here just as a unit that comes with a message does.
        EXPECT_EQ(unit != nullptr, said.empty()) << c.callers;
        if (unit)
            unit->release();
        // Each node is attached to the one before it, so the newer node has to go before the older
        // one it points to. Leaving this to the vector would not do, since the standard does not
        // say in which order it destroys its elements.
        destroy_newest_first(chain);
    }
}

// Per function of the shader's list, in order, its name and the sizes of its parameters'
// dimensions ("?" for none), and the sizes of the shader's array inputs.
std::string sized_outline(const QV::SYNTAX_TREE::Compilation_unit::Shader_decl& shader)
{
    using QV::SYNTAX_TREE::St_node;
    // Gives the size as text, or "?" where the dimension is missing, has no child, or has a child
    // that does not hold text. The data is read as a string only when get_data_size() is negative,
    // so that test has to come before get_data_str().
    const auto size_text = [](const St_node* dimension) {
        const St_node* size = dimension ? dimension->get_first_child() : nullptr;
        return size && size->get_data_size() < 0 ? std::string(size->get_data_str()) : std::string("?");
    };
    std::string text = "inputs:";
    // One input declaration can introduce several names, hence the inner loop over its identifier
    // list. Inputs without an array dimension are passed over, so the list shows arrays only.
    for (auto* cell = shader.inputs.get_first(); cell; cell = cell->next)
        for (const St_node* id = cell->node->get_child(ISyntax_tree::INIT_IDENTIFIER_LIST)->get_first_child(); id;
             id = id->get_sibling())
            if (const St_node* dimension = id->get_child(ISyntax_tree::ARRAY_DIMENSION))
                text += std::string(" ") + id->get_data_str() + "[" + size_text(dimension) + "]";
    text += "\nfunctions:";
    // The shader's main is not among the methods, so Sums_main in the expected text is the
    // function made from the node's own main. Parameters that are not arrays add nothing between
    // the parentheses: total(float a, float b) appears as "Sums_total()", which tells it apart
    // from the copies that take an array.
    for (auto* cell = shader.methods.get_first(); cell; cell = cell->next) {
        const St_node* declaration = cell->node->get_child(ISyntax_tree::FUNCTION_DECLARATION);
        text += std::string(" ") +
                declaration->get_child(ISyntax_tree::FUNCTION_DECLARATOR)->get_first_child()->get_data_str() + "(";
        for (const St_node* p = declaration->get_child(ISyntax_tree::PARAMETER_LIST)->get_first_child(); p;
             p = p->get_sibling())
            if (const St_node* dimension = p->get_child(ISyntax_tree::ARRAY_DIMENSION))
                text += "[" + size_text(dimension) + "]";
        text += ")";
        // The functions it calls, in the order they are written.
        std::string calls;
        // Walks the body in source order with a stack. The entry is null for a function without a
        // body, which the check in the loop skips; the children pushed later are never null.
        std::vector<const St_node*> walk{cell->node->get_child(ISyntax_tree::BLOCK)};
        while (!walk.empty()) {
            const St_node* at = walk.back();
            walk.pop_back();
            if (!at)
                continue;
            // A call is noted before its arguments are walked, so an outer call comes ahead of the
            // calls nested in it.
            if (at->get_node_type() == ISyntax_tree::FUNCTION_CALL || at->get_node_type() == ISyntax_tree::METHOD_CALL)
                calls += std::string(calls.empty() ? "" : " ") + at->get_data_str();
            std::vector<const St_node*> children;
            for (const St_node* child = at->get_first_child(); child; child = child->get_sibling())
                children.push_back(child);
            // Reversed for the same reason as in shader_outline: the first child must end up on
            // top of the stack.
            walk.insert(walk.end(), children.rbegin(), children.rend());
        }
        if (!calls.empty())
            text += "{" + calls + "}";
    }
    // What is left of "count" anywhere in the shader's functions and main.
    int counts = 0;
    // Main is kept apart from the method list, so it is added by hand. The order of this walk does
    // not matter, because it only counts.
    std::vector<const St_node*> pending{shader.main_method};
    for (auto* cell = shader.methods.get_first(); cell; cell = cell->next)
        pending.push_back(cell->node);
    while (!pending.empty()) {
        const St_node* at = pending.back();
        pending.pop_back();
        // Looks for the member name alone, whatever it is applied to, so one function left with
        // x.count is enough to make the total one.
        if (at->get_node_type() == ISyntax_tree::MEMBER_VARIABLE_ID && std::string(at->get_data_str()) == "count")
            ++counts;
        for (const St_node* child = at->get_first_child(); child; child = child->get_sibling())
            pending.push_back(child);
    }
    return text + "\ncounts left: " + std::to_string(counts) + "\n";
}

// Arrays left open get sizes: inputs from their defaults, locals from what initialises them,
// one copy of a function per combination of sizes it is called with, each called by a name of
// its own, "count" as a number.
TEST_F(Graph_packaged_test, UnsizedArraysGetTheSizesTheyAreCalledWith)
{
    // Kept in a file and a library of its own, apart from CLASSES, so the source can be changed
    // without moving the positions that other tests expect. It must be deleted at the end for
    // TearDown to be able to remove the folder.
    const std::string classes = m_folder + "/arrays.kvd";
    std::ofstream(classes) << "shader Sums { input: float w[] = {0.25, 0.5, 0.25}; float v[]; float s[4];\n"
                              "  output: float result;\n"
                              "  float total(float x[]) { float t = 0.0; for (int i = 0; i < x.count; i++) t += x[i]; return t; }\n"
                              "  float first(float x[]) { return x[0]; }\n"
                              "  float unused(float x[]) { return x.count; }\n"
                              "  float total(float a, float b) { return a + b; }\n"
                              "  float total_2(float a) { return a; }\n"
                              "  void main() { float l[] = w; float k[] = {1.0, 2.0};\n"
                              "    result = total(l) + total(v) + total(w) + first(k) + first(s) + l.count + k.count\n"
                              "      + total(1.0, 2.0) + total_2(1.0); } };\n";
    ICompiler_errors* errors = m_compiler->create_errors();
    const std::string text = "<root><version major=\"2\" minor=\"0\"/><korvid_code intrinsic_nodes=\"true\"/>"
                             "<korvid_code file_name=\"" + classes + "\"/><node name=\"a\" class=\"Sums\"/></root>";
    IGraph_library* library = m_graph->load_graph_library_from_string(text.c_str(), errors);
    ASSERT_TRUE(library) << error_text(errors);
    struct Case {
        const char* name;
        const char* resolve;
        const char* expected;
    };
    // In the resolved text, the first size a function is called with keeps the plain name and a
    // further one gets the size appended. total(l) takes size 3 from w and becomes Sums_total, and
    // total(w) reuses it. total(v) has size 2 and would be Sums_total_2, but the method total_2
    // already has that name, so it becomes Sums_total_2_1. first(k) has size 2 and stays
    // Sums_first, while first(s) becomes Sums_first_4. The one count left is that of unused, which
    // no call gives a size.
    const Case cases[] = {
        // The node's main receives the inputs and is copied with their sizes; total of w and
        // of l share a copy, total of v gets one of another name (not that of the method
        // total_2), first of the sized input s one of its size; unused is never called and stays, and so
        // does the overload of total that takes no array.
        {"resolved", "true",
         "inputs: a_w[3] a_v[2] a_s[4]\nfunctions: Sums_first_4([4]) Sums_first([2]) Sums_total_2_1([2]) Sums_total([3]) "
         "Sums_main([3][2][4]){Sums_total Sums_total_2_1 Sums_total Sums_first Sums_first_4 Sums_total Sums_total_2} "
         "Sums_unused([?]) Sums_total() Sums_total_2()\ncounts left: 1\n"},
        {"left open", nullptr,
         "inputs: a_w[?] a_v[?] a_s[4]\nfunctions: Sums_main([?][?][4]){Sums_total Sums_total Sums_total Sums_first "
         "Sums_first Sums_total Sums_total_2} Sums_total([?]) Sums_first([?]) Sums_unused([?]) Sums_total() "
         "Sums_total_2()\ncounts left: 3\n"},
    };
    for (const Case& c : cases) {
        ICompiler_options* options = m_compiler->create_options();
        options->set("shader_name", "a");
        // The option is left unset for the second case, not set to false, so that case also shows
        // what a compile does by default: open arrays stay open and each function exists once.
        if (c.resolve)
            options->set("resolve_unsized_arrays", c.resolve);
        // Cast to the concrete unit because sized_outline reads the shader declaration's own
        // lists, not the public tree.
        auto* unit = static_cast<QV::SYNTAX_TREE::Compilation_unit*>(m_compiler->compile_group(library, errors, options));
        options->release();
        // The message list is the one used for loading, and both compiles add to it, so on a
        // failure the text shown may include messages from earlier steps.
        ASSERT_TRUE(unit) << c.name << "\n" << error_text(errors);
        ASSERT_TRUE(unit->get_shader_decl(0)) << c.name;
        EXPECT_EQ(sized_outline(*unit->get_shader_decl(0)), c.expected) << c.name;
        unit->release();
    }
    library->release();
    errors->release();
    // Leaves only the class file in the folder, which TearDown deletes before its rmdir.
    std::remove(classes.c_str());
}

// A debug compile names the root's main apart, keeps its source positions and records where
// its body starts; the methods of the nodes upstream lose theirs.
TEST_F(Graph_packaged_test, ADebugCompileMarksTheRootsMain)
{
    // This node suits the test because it has one node upstream: its shine input is fed by c, a
    // Math_float_add. The shader thus holds one method of the root and one of another node.
    IGraph_node* shiny = m_library->get_node("shiny");
    ASSERT_TRUE(shiny);
    for (const bool debug : {true, false}) {
        // The debug flag is set straight on the graph compiler's options, and each run gets a
        // compiler of its own so that nothing carries over from the debug run to the plain one.
        QV::GRAPH_COMPILER::Graph_compiler compiler(QV::COMPILER::mod_compiler->get_graph_compiler_units());
        QV::GRAPH_COMPILER::Graph_compiler::Options options;
        options.debug = debug;
        QV::SYNTAX_TREE::Compilation_unit* unit = compiler.compile(unwrap_graph_node(shiny), options, nullptr);
        ASSERT_TRUE(unit) << debug;
        std::string methods;
        // Writes each method as name@position, for example "Phong_like_main@14", so that a single
        // comparison covers the names, their order and their source positions.
        for (auto* cell = unit->get_shader_decl(0)->methods.get_first(); cell; cell = cell->next)
            methods += std::string(cell->node->get_child(ISyntax_tree::FUNCTION_DECLARATION)
                                       ->get_child(ISyntax_tree::FUNCTION_DECLARATOR)
                                       ->get_first_child()
                                       ->get_data_str()) +
                       "@" + std::to_string(cell->node->get_line()) + " ";
        // With debug on, the upstream method's position becomes -1 and the root's main gets the
        // "_debug" ending. With it off, both keep their positions, 1 and 14. The 14 is where
        // Phong_like's main stands in CLASSES, so it changes when lines are added above that
        // class.
        EXPECT_EQ(methods, debug ? "Math_float_add_main@-1 Phong_like_main_debug@14 " : "Math_float_add_main@1 Phong_like_main@14 ")
            << debug;
        // The unit reports the same position as the root's main in a debug compile, and -1 when
        // there is none to report.
        EXPECT_EQ(unit->get_debug_line(), debug ? 14 : -1);
        unit->release();
    }
    shiny->release();
}

// What the shader's main declares and the calls it makes with their argument names.
std::string main_outline(ISyntax_tree* shader)
{
    std::string declares, calls;
    std::vector<ISyntax_tree*> pending{shader};
    ISyntax_tree* main = nullptr;
    // The search for main stops at the first match. The child positions lead from a function
    // definition to its declaration, from there to the declarator, and then to the name, the same
    // path that the other tests follow by node type.
    while (!pending.empty() && !main) {
        ISyntax_tree* at = pending.back();
        pending.pop_back();
        if (at->get_node_type() == ISyntax_tree::FUNCTION_DEFINITION &&
            std::string(at->get_child(0)->get_child(1)->get_child(0)->get_string_value()) == "main")
            main = at;
        for (int c = at->get_child_count() - 1; c >= 0; --c)
            pending.push_back(at->get_child(c));
    }
    // Throws away what the search left on the stack, including the children of main pushed in the
    // round that found it, and starts again from main alone. Otherwise declarations from other
    // functions would get into the text.
    pending.assign(1, main);
    while (!pending.empty()) {
        ISyntax_tree* at = pending.back();
        pending.pop_back();
        if (at->get_node_type() == ISyntax_tree::INIT_IDENTIFIER)
            declares += std::string(" ") + at->get_string_value();
        if (at->get_node_type() == ISyntax_tree::FUNCTION_CALL) {
            calls += std::string(" ") + at->get_string_value() + "(";
            // A call without children has no argument list and is written as an empty pair of
            // parentheses.
            ISyntax_tree* arguments = at->get_child_count() ? at->get_child(0) : nullptr;
            // Each argument is shown by the string of its top node only, which is the variable's
            // name for a plain variable. That is enough here, where the test wants to see which
            // variables are passed on.
            for (int a = 0; arguments && a < arguments->get_child_count(); ++a)
                calls += std::string(a ? "," : "") + arguments->get_child(a)->get_string_value();
            calls += ")";
        }
        // The walk also goes into the arguments, so a call used as an argument is listed as well,
        // after the call around it.
        for (int c = at->get_child_count() - 1; c >= 0; --c)
            pending.push_back(at->get_child(c));
    }
    return "declares:" + declares + "\ncalls:" + calls + "\n";
}

// A texture reaches the inner node as the outer instance's shader input, with no variable on
// the way: textures cannot be copied.
TEST_F(Graph_packaged_test, ATextureCrossesInstanceBordersAsOneShaderInput)
{
    IGraph_node* node = m_library->get_node("o");
    ASSERT_TRUE(node);
    ICompiler_errors* errors = m_compiler->create_errors();
    ICompilation_unit* unit = m_compiler->compile(node, errors, nullptr);
    node->release();
    ASSERT_TRUE(unit) << error_text(errors);
    errors->release();
    // Look_main receives o_t itself, the input of the outermost instance, and no variable for t is
    // declared at either border. The colour on the way out does get variables: one for the inner
    // node's result and one for the interface of each of the two instances, i and o.
    EXPECT_EQ(main_outline(unit->get_shader_syntax_tree(0)),
              "declares: o_i_l_result o_i_color_interface o_color_interface\ncalls: Look_main(o_t,o_i_l_result)\n");
    unit->release();
}

// A BSDF node's inputs whose class defaults read other inputs: a constant one is written in
// with the node's value (also when it is the whole default) and folded, the others are read
// from the expressions made for them.
TEST_F(Graph_packaged_test, BsdfDefaultsReadTheNodesConstantsAndEarlierInputs)
{
    // Node gk sets k to 4 in place of the class default 2 and leaves the other inputs alone. Any
    // value that still came from the class default would give 0.5 for gain and 2 for same, so the
    // two sources cannot be confused.
    IGraph_node* node = m_library->get_node("gk");
    ASSERT_TRUE(node);
    ICompiler_options* options = m_compiler->create_options();
    options->set("compile_as_brdf", "true");
    ICompiler_errors* errors = m_compiler->create_errors();
    auto* unit = static_cast<QV::SYNTAX_TREE::Compilation_unit*>(m_compiler->compile(node, errors, options));
    options->release();
    node->release();
    ASSERT_TRUE(unit) << error_text(errors);
    errors->release();
    ASSERT_TRUE(unit->get_shader_decl(0));
    const QV::SYNTAX_TREE::St_node* main = unit->get_shader_decl(0)->main_method;
    ASSERT_TRUE(main);
    // The whole body of main is turned into text, so the comparison covers the number and order of
    // the assignments as well as their values. Glow_k's own assignment to result must not appear
    // among them.
    const std::string body =
        QV::GEN_GL::TESTING::tree_text(main->get_child(ISyntax_tree::BLOCK), [](int) { return std::string(); });
    // With k at 4, gain = k * 0.25 folds to 1.0 and same = k becomes 4.0. lit = tint * gain cannot
    // fold, as tint is a shader input, so it multiplies gk_tint by the 1.0 already found for gain.
    // k and tint have no default that reads another input, and their outputs are read from gk_k
    // and gk_tint.
    EXPECT_EQ(body, "BLOCK("
                    "EXPRESSION_STATEMENT(ASSIGNMENT_EXPRESSION\"=\"(VARIABLE_ID\"bsdf_k\" VARIABLE_ID\"gk_k\")) "
                    "EXPRESSION_STATEMENT(ASSIGNMENT_EXPRESSION\"=\"(VARIABLE_ID\"bsdf_tint\" VARIABLE_ID\"gk_tint\")) "
                    "EXPRESSION_STATEMENT(ASSIGNMENT_EXPRESSION\"=\"(VARIABLE_ID\"bsdf_gain\" SCALAR_LITERAL\"1.000000\")) "
                    "EXPRESSION_STATEMENT(ASSIGNMENT_EXPRESSION\"=\"(VARIABLE_ID\"bsdf_lit\" "
                    "MULTIPLICATIVE_EXPRESSION\"*\"(VARIABLE_ID\"gk_tint\" SCALAR_LITERAL\"1.000000\"))) "
                    "EXPRESSION_STATEMENT(ASSIGNMENT_EXPRESSION\"=\"(VARIABLE_ID\"bsdf_same\" SCALAR_LITERAL\"4.000000\")))");
    unit->release();
}

} // namespace
