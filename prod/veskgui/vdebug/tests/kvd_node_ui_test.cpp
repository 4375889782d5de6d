/*
 * Tests the debug state of a code node, meaning its statements, the variables in scope at the
 * selected one, their filter and their preview records, against real compiled source. The fixture
 * writes the source to a temporary directory, compiles it and makes nodes of its classes;
 * debug_of() returns the state belonging to such a node. Most tests select a statement by its line
 * and then look at what is in scope. Several overwrite the file first, because the state takes its
 * text from the path and not from what load() compiled. The fixture's objects have to go before
 * the compiler is shut down, and the log is up before the compiler starts and goes after it.
 */
#include "prod/veskgui/vdebug/kvd_node_ui.h"

#include "base/log/log.h"
#include "base/log/testing/log_capture.h"
#include "compiler/driver/graph_source_compiler.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Compiled_korvid_source;
using QV::COMPILER::Graph_node;
using QV::COMPILER::Korvid_source_info;
using QV::COMPILER::Source_node_class;

// Line numbers are part of what is tested: each statement stands on a line of its own.
const char* const SHADERS =
    "annotation shader_type(String name);\n"                   // 1
    "float helper(float v) {\n"                                 // 2
    "  float twice = v * 2.0;\n"                                // 3
    "  return twice;\n"                                         // 4
    "}\n"                                                       // 5
    "shader Probe { input: float k = 1.0; output: Color result;\n"  // 6
    "  void main() {\n"                                         // 7
    "    float a = k;\n"                                        // 8
    "    for (int i = 0; i < 3; i++) {\n"                       // 9
    "      a = a + 1.0;\n"                                      // 10
    "      float b = a;\n"                                      // 11
    "    }\n"                                                   // 12
    "    if (a > 2.0)\n"                                        // 13
    "      a = 0.0;\n"                                          // 14
    "    else {\n"                                              // 15
    "      a = 1.0;\n"                                          // 16
    "    }\n"                                                   // 17
    "    switch (int(a)) {\n"                                   // 18
    "    case 1: a = 3.0; break;\n"                             // 19
    "    default: a = 4.0;\n"                                   // 20
    "    }\n"                                                   // 21
    "    { float a = normal.x;\n"                               // 22
    "      result = Color(a, helper(a), 0.0, 1.0); }\n"         // 23
    "  } };\n"                                                  // 24
    "shader Lamp { output: Color result; void main() { result = Color(1.0, 1.0, 1.0, 1.0); } }\n"
    "  { shader_type(\"light\"); };\n"
    "shader Fog { output: Color result; void main() { result = Color(1.0, 1.0, 1.0, 1.0); } }\n"
    "  { shader_type(\"volume\"); };\n"
    "shader Sampled { input: texture2D map; output: Color result;\n"
    "  void main() {\n"
    "    texture2D t = map;\n"
    "    Color c = Color(0.0, 0.0, 0.0, 1.0);\n"
    "    result = c;\n"
    "  } };\n";

// Owns everything a returned Kvd_node_ui depends on, so pointers from debug_of() are good until
// TearDown.
class Kvd_node_ui_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_TRUE(QV::COMPILER::Mod_compiler::init());
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char dir[] = "/tmp/vdebug_testXXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
        m_path = write("probe.kvd", SHADERS);
        load();
    }
    void TearDown() override
    {
        // Nodes come from the classes and the classes use the source, so they are released in that
        // order, before the compiler goes.
        m_nodes.clear();
        m_classes.clear();
        m_source.reset();
        std::remove(m_path.c_str());
        // rmdir removes an empty directory only, so a test that writes further files has to remove
        // them itself.
        rmdir(m_dir.c_str());
        QV::COMPILER::Mod_compiler::exit();
        QV::LOG::Vsdk_log::exit();
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = m_dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when the path is returned. Binary mode keeps the newlines as they are, which the line
        // tests count.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    void load()
    {
        Korvid_source_info info;
        m_compiler.compile_file(m_path, info);
        m_source = std::make_shared<Compiled_korvid_source>(m_path, std::move(info), &m_compiler);
    }
    // Each call makes a new class and a new node, so calling it twice with one name gives two
    // independent states. It is null when the node has no debug state.
    Kvd_node_ui* debug_of(const char* class_name)
    {
        m_classes.emplace_back(new Source_node_class(m_source, class_name));
        m_nodes.push_back(m_classes.back()->create_instance("n"));
        return Kvd_node_ui::from(Graph_node_ui::from(m_nodes.back().get()));
    }
    static std::vector<std::string> names(const std::vector<Kvd_node_ui::Debug_variable>& list)
    {
        std::vector<std::string> out;
        for (const auto& v : list)
            out.push_back(v.name);
        return out;
    }
    // The first match is returned. As the innermost variables come first in the list, that is the
    // inner one when a name is shadowed.
    static const Kvd_node_ui::Debug_variable* find(const std::vector<Kvd_node_ui::Debug_variable>& list,
                                                   const std::string& name)
    {
        for (const auto& v : list)
            if (v.name == name)
                return &v;
        return nullptr;
    }
    int select_line(Kvd_node_ui* d, int line)
    {
        for (std::size_t i = 0; i < d->statements.size(); ++i)
            if (d->statements[i].line == line) {
                d->select_statement(int(i));
                return int(i);
            }
        return -1;
    }

    std::string m_dir, m_path;
    QV::COMPILER::Graph_source_compiler m_compiler;
    std::shared_ptr<Compiled_korvid_source> m_source;
    std::vector<std::unique_ptr<Source_node_class>> m_classes;
    std::vector<std::unique_ptr<Graph_node>> m_nodes;
};

TEST_F(Kvd_node_ui_test, StatementsComeInSourceOrderWithLinesLoopsAndFiles)
{
    Kvd_node_ui* d = debug_of("Probe");
    ASSERT_NE(d, nullptr);
    ASSERT_NE(d->source_text, nullptr);
    // One for each newline in the source text above, including those of the lines without a
    // number.
    EXPECT_EQ(d->line_count, 34);
    EXPECT_FALSE(d->has_errors);
    const std::vector<std::pair<int, bool>> expected = {
        {8, false},  {9, false},   {10, true},  {11, true},  {13, false}, {14, false}, {16, false},
        {18, false}, {19, false}, {19, false}, {20, false}, {22, false}, {23, false},
        // the unit's own function follows the shader's methods
        {3, false},  {4, false}};
    std::vector<std::pair<int, bool>> got;
    for (const auto& s : d->statements) {
        got.emplace_back(s.line, s.in_loop);
        EXPECT_EQ(s.file, m_path) << "line " << s.line;
    }
    EXPECT_EQ(got, expected);
}

TEST_F(Kvd_node_ui_test, SelectedLineIsMinusOneWithoutASelection)
{
    Kvd_node_ui* d = debug_of("Probe");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->get_selected_line(), 8);
    for (int index : {-1, int(d->statements.size())}) {
        d->selected_statement = index;
        EXPECT_EQ(d->get_selected_line(), -1) << index;
    }
    d->statements.clear();
    d->selected_statement = 0;
    EXPECT_EQ(d->get_selected_line(), -1);
}

// Which state variables exist depends on the shader_type annotation: Lamp is a light, Fog a
// volume, and Probe has none. The three names in the inner loop are left out for all of them.
TEST_F(Kvd_node_ui_test, StateVariablesByShaderTypeAndUsage)
{
    const struct {
        const char* shader;
        const char* present;
        const char* absent;
    } cases[] = {
        {"Probe", "raster_to_camera", "light_position"},
        {"Lamp", "light_area", "volume_input"},
        {"Fog", "volume_input", "light_dot_nl"},
    };
    for (const auto& c : cases) {
        Kvd_node_ui* d = debug_of(c.shader);
        ASSERT_NE(d, nullptr) << c.shader;
        EXPECT_NE(find(d->all_scope_variables, c.present), nullptr) << c.shader;
        EXPECT_EQ(find(d->all_scope_variables, c.absent), nullptr) << c.shader;
        for (const char* never : {"ray_type", "ray_shader", "light_type"})
            EXPECT_EQ(find(d->all_scope_variables, never), nullptr) << c.shader << " " << never;
    }
    // Only what the shader reads of the state is shown at first.
    Kvd_node_ui* probe = debug_of("Probe");
    select_line(probe, 23);
    EXPECT_NE(find(probe->scope_variables, "normal"), nullptr);
    EXPECT_EQ(find(probe->scope_variables, "position"), nullptr);
    EXPECT_NE(find(probe->all_scope_variables, "position"), nullptr);
}

// Pins the types under which these state variables are listed: some keep an array type, with or
// without a size, and others appear as a single vector or matrix.
TEST_F(Kvd_node_ui_test, StateArraysAreListedWithTheirPreviewTypes)
{
    Kvd_node_ui* d = debug_of("Probe");
    ASSERT_NE(d, nullptr);
    const struct {
        const char* name;
        const char* type;
    } cases[] = {
        {"texture_coordinate", "float4[4]"},
        {"texture_tangent_u", "float3"},
        {"texture_tangent_v", "float3"},
        {"tangent_space", "float3x3"},
        {"texture_du", "float3[]"},
    };
    for (const auto& c : cases) {
        const Kvd_node_ui::Debug_variable* v = find(d->all_scope_variables, c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_STREQ(v->type->to_string(0), c.type) << c.name;
        EXPECT_EQ(v->target, -1);
    }
}

TEST_F(Kvd_node_ui_test, LocalsInScopeInnermostFirstAndShadowedNamesKeyedApart)
{
    Kvd_node_ui* d = debug_of("Probe");
    ASSERT_NE(d, nullptr);
    ASSERT_GE(select_line(d, 23), 0);
    std::vector<std::string> locals;
    std::vector<std::string> keys;
    for (const auto& v : d->scope_variables)
        if (!Debug_variable_filter::is_state_variable(v.name)) {
            locals.push_back(v.name);
            keys.push_back(v.key);
        }
    EXPECT_EQ(locals, (std::vector<std::string>{"a", "a", "k", "result"}));
    // The innermost variable keeps the plain name as its key and the next one outwards gets "#1",
    // so the key can tell records apart where the name cannot.
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "a#1", "k", "result"}));
    std::vector<Preview_variable_data*> rows;
    d->build_preview_data_list("", &rows);
    ASSERT_EQ(rows.size(), d->scope_variables.size());
    Preview_variable_data* inner = d->preview_map.find("a");
    Preview_variable_data* outer = d->preview_map.find("a#1");
    ASSERT_NE(inner, nullptr);
    ASSERT_NE(outer, nullptr);
    EXPECT_NE(inner, outer);

    // A loop variable is in scope inside the loop only.
    ASSERT_GE(select_line(d, 11), 0);
    EXPECT_NE(find(d->scope_variables, "i"), nullptr);
    ASSERT_GE(select_line(d, 13), 0);
    EXPECT_EQ(find(d->scope_variables, "i"), nullptr);
    // With the inner a out of scope there is no second key, and the record kept under it must be
    // gone already, before the list is built again.
    EXPECT_EQ(d->preview_map.find("a#1"), nullptr);
}

// Checks both an input and a local of texture type, which are missing even from the full list. A
// colour has to keep its alias, as is_color() is what sets it apart from a plain vector.
TEST_F(Kvd_node_ui_test, TexturesAreNeverListedColoursKeepTheirAlias)
{
    Kvd_node_ui* d = debug_of("Sampled");
    ASSERT_NE(d, nullptr);
    ASSERT_GE(select_line(d, 33), 0);
    EXPECT_EQ(find(d->all_scope_variables, "t"), nullptr);
    EXPECT_EQ(find(d->all_scope_variables, "map"), nullptr);
    const Kvd_node_ui::Debug_variable* c = find(d->all_scope_variables, "c");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->type->is_color());
}

TEST_F(Kvd_node_ui_test, FilterHidesAndShowsWithFreshPreviewSettings)
{
    Kvd_node_ui* d = debug_of("Probe");
    ASSERT_GE(select_line(d, 23), 0);
    std::vector<Preview_variable_data*> rows;
    d->build_preview_data_list("", &rows);
    // A mark that differs from the default of 1, to show below whether the old record survived.
    d->preview_map.find("k")->color_range_max = 5.0f;
    Debug_variable_filter f = d->filter;
    // True hides a variable and false shows it, for locals and state variables alike.
    f.set_filter("k", true);
    f.set_filter("position", false);
    d->set_debug_variable_filter(f);
    EXPECT_EQ(find(d->scope_variables, "k"), nullptr);
    EXPECT_NE(find(d->all_scope_variables, "k"), nullptr);
    EXPECT_NE(find(d->scope_variables, "position"), nullptr);
    // Hiding a variable drops its record along with its row.
    EXPECT_EQ(d->preview_map.find("k"), nullptr);
    f.set_filter("k", false);
    d->set_debug_variable_filter(f);
    rows.clear();
    d->build_preview_data_list("", &rows);
    ASSERT_NE(d->preview_map.find("k"), nullptr);
    // The row is back with a new record, so the 5 set earlier is lost.
    EXPECT_EQ(d->preview_map.find("k")->color_range_max, 1.0f);
}

// State variables are hidden unless listed and locals are shown unless listed. So the state list
// names what was turned on and the local list what was turned off, and both are empty in a new
// filter.
TEST_F(Kvd_node_ui_test, FilterSetsHaveOppositeSenses)
{
    Debug_variable_filter f;
    EXPECT_TRUE(f.is_variable_filtered("normal"));
    EXPECT_TRUE(f.is_variable_filtered("texture_tangent"));
    EXPECT_FALSE(f.is_variable_filtered("mine"));
    f.set_filter("normal", false);
    f.set_filter("mine", true);
    // The repeated call must not enter the name twice, as the list check below would show.
    f.set_filter("mine", true);
    EXPECT_FALSE(f.is_variable_filtered("normal"));
    EXPECT_TRUE(f.is_variable_filtered("mine"));
    EXPECT_EQ(f.get_state_list(), std::vector<std::string>{"normal"});
    EXPECT_EQ(f.get_local_list(), std::vector<std::string>{"mine"});
    // Going back to a variable's default takes it off its list instead of recording the opposite.
    f.set_filter("normal", true);
    f.set_filter("mine", false);
    EXPECT_TRUE(f.get_state_list().empty());
    EXPECT_TRUE(f.get_local_list().empty());
}

// The count is stored from zero and shown from one: key 5 stores 4 and the message says 5. Key 0
// follows 9 on the keyboard and stands for ten, stored as 9.
TEST_F(Kvd_node_ui_test, LoopIterationsFollowSelectionAndDigitKeys)
{
    Kvd_node_ui* d = debug_of("Probe");
    const struct {
        char key;
        unsigned iterations;
    } keys[] = {{'1', 0}, {'5', 4}, {'9', 8}, {'0', 9}};
    for (const auto& k : keys) {
        EXPECT_TRUE(d->set_loop_iterations_from_key(k.key));
        EXPECT_EQ(d->loop_iterations, k.iterations) << k.key;
        EXPECT_EQ(d->loop_iterations_message(), "Loop iterations set to " + std::to_string(k.iterations + 1));
    }
    // A key that is no digit is refused and the count stays at 9.
    EXPECT_FALSE(d->set_loop_iterations_from_key('a'));
    EXPECT_EQ(d->loop_iterations, 9u);
    select_line(d, 10);
    EXPECT_EQ(d->loop_iterations, 9u);
    select_line(d, 13);
    EXPECT_EQ(d->loop_iterations, 0u);
}

// Newlines are counted, not lines of text: a source without a final newline has one fewer than its
// lines. A single line gives 0, and adding "\n// end" gives 1.
TEST_F(Kvd_node_ui_test, LineCountCountsNewlines)
{
    const struct {
        const char* tail;
        int lines;
    } cases[] = {{"", 0}, {"\n// end", 1}, {"\n// end\n", 2}};
    for (const auto& c : cases) {
        const std::string text = std::string("shader Probe { output: float o; void main() { o = 1.0; } };") + c.tail;
        // Only the file is rewritten, with no load(): each new node's state reads the text from
        // the path.
        std::ofstream(m_path, std::ios::binary | std::ios::trunc) << text;
        Kvd_node_ui* d = debug_of("Probe");
        ASSERT_NE(d->source_text, nullptr) << c.tail;
        EXPECT_EQ(d->line_count, c.lines) << c.tail;
    }
}

TEST_F(Kvd_node_ui_test, CompileErrorsGiveTheirLinesAndKeepTheLastVariables)
{
    Kvd_node_ui* d = debug_of("Probe");
    ASSERT_GE(select_line(d, 23), 0);
    const std::vector<std::string> before = names(d->all_scope_variables);
    std::ofstream(m_path, std::ios::binary | std::ios::trunc)
        << "shader Probe { output: Color result;\n"
           "  void main() {\n"
           "    undefined_a x;\n"
           "    result = Color(0.0, 0.0, 0.0, 1.0);\n"
           "    undefined_b y;\n"
           "  } };\n";
    d->source_code_changed();
    EXPECT_TRUE(d->has_errors);
    // While the source has errors, the statement list holds the error positions. The variables
    // stay those of the last good compile, so the earlier scope is not lost during editing.
    ASSERT_EQ(d->statements.size(), 2u);
    EXPECT_EQ(d->statements[0].line, 3);
    EXPECT_EQ(d->statements[1].line, 5);
    EXPECT_FALSE(d->statements[0].in_loop);
    EXPECT_EQ(names(d->all_scope_variables), before);
}

TEST_F(Kvd_node_ui_test, UnreadableSourceWarnsAndKeepsTheRest)
{
    Kvd_node_ui* d = debug_of("Probe");
    const std::size_t statements = d->statements.size();
    std::remove(m_path.c_str());
    // The capture has to exist before the source is read again, or the warning would be missed.
    QV::LOG::TESTING::Log_capture log;
    d->source_code_changed();
    EXPECT_EQ(d->source_text, nullptr);
    // A failed read clears the text but leaves the statements found earlier, so an index into them
    // stays valid.
    EXPECT_EQ(d->statements.size(), statements);
    EXPECT_TRUE(log.contains("no source code for node class 'Probe'"));
}

TEST_F(Kvd_node_ui_test, NoStateWithoutANode)
{
    EXPECT_EQ(Kvd_node_ui::from(nullptr), nullptr);
    Kvd_node_ui* d = debug_of("Probe");
    // Asking again for the same node returns the existing object, so selection and settings are
    // not split over two.
    EXPECT_EQ(Kvd_node_ui::from(d->node_ui), d);
}

} // namespace

namespace {

TEST_F(Kvd_node_ui_test, StatementsOfIncludedFunctionsCarryTheirOwnFile)
{
    const std::string helpers = write("helpers.kvd",
                                      "float scaled(float v) {\n"
                                      "  float s = v * 3.0;\n"
                                      "  return s;\n"
                                      "}\n");
    // The include in angle brackets is looked up on the shader path, so the directory must be set
    // before debug_of() has the source compiled.
    QV::COMPILER::mod_compiler->set_shader_path(m_dir.c_str());
    std::ofstream(m_path, std::ios::binary | std::ios::trunc)
        << "#include <helpers.kvd>\n"
           "shader Probe { output: float result;\n"
           "  void main() {\n"
           "    result = scaled(1.0);\n"
           "  } };\n";
    Kvd_node_ui* d = debug_of("Probe");
    ASSERT_NE(d, nullptr);
    ASSERT_FALSE(d->has_errors);
    int index = -1;
    for (std::size_t i = 0; i < d->statements.size(); ++i)
        if (d->statements[i].line == 2 && d->statements[i].file != m_path)
            index = int(i);
    ASSERT_GE(index, 0);
    EXPECT_NE(d->statements[std::size_t(index)].file.find("helpers.kvd"), std::string::npos);
    d->select_statement(index);
    EXPECT_EQ(d->get_selected_line(), 2);
    // The scope must be that of scaled in the included file, where v is a parameter.
    EXPECT_NE(find(d->scope_variables, "v"), nullptr);
    // Line 2 of the class's own file is the shader's opening, which declares no local.
    EXPECT_EQ(find(d->scope_variables, "result"), nullptr);
    std::remove(helpers.c_str());
}

// Does for #import what the test above does for #include, and checks that no statement is listed
// twice.
TEST_F(Kvd_node_ui_test, StatementsOfImportedFunctionsAreListedOnce)
{
    const std::string helpers = write("imported.kvd",
                                      "float tripled(float v) {\n"
                                      "  float t = v * 3.0;\n"
                                      "  return t;\n"
                                      "}\n");
    QV::COMPILER::mod_compiler->set_shader_path(m_dir.c_str());
    std::ofstream(m_path, std::ios::binary | std::ios::trunc)
        << "#import <imported.kvd>\n"
           "shader Probe { output: float result;\n"
           "  void main() {\n"
           "    result = tripled(1.0);\n"
           "  } };\n";
    Kvd_node_ui* d = debug_of("Probe");
    ASSERT_NE(d, nullptr);
    ASSERT_FALSE(d->has_errors);
    std::vector<int> imported, own;
    // Statements are sorted by file, and one from any other file counts as a failure instead of
    // being passed over.
    for (std::size_t i = 0; i < d->statements.size(); ++i) {
        if (d->statements[i].file.find("imported.kvd") != std::string::npos)
            imported.push_back(d->statements[i].line);
        else if (d->statements[i].file == m_path)
            own.push_back(d->statements[i].line);
        else
            ADD_FAILURE() << "a statement of " << d->statements[i].file;
    }
    // Functions listed twice would give 2, 3, 2, 3 here.
    EXPECT_EQ(imported, (std::vector<int>{2, 3}));
    EXPECT_EQ(own, (std::vector<int>{4}));
    // Removed by hand, because the directory has to be empty when TearDown deletes it.
    std::remove(helpers.c_str());
}

} // namespace
