/*
 * Runs project files through opening, restoring from text, writing and copying, on real files in a
 * folder made for each test. A small library with the single class "Mix" stands in for the shader
 * library, so most loads resolve their nodes without reading a shader source. The fixture ties one
 * Project to one Project_files; tests that check what a file carries over open it into a second
 * pair. The later tests also touch state shared by the whole process, namely the undo manager, the
 * installed block reader and the built-in renderer, and put back what they change before they end.
 */
#include "prod/veskgui/frame/project_files.h"

#include "compiler/driver/vesk_graph_impl.h"
#include "preview/renderer/default_renderer.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vundo/mod_vundo.h"

#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace QV::VESKGUI;
using QV::COMPILER::Korvid_error;

const char* const ONE_NODE = "<root>\n  <version major=\"2\" minor=\"0\"/>\n"
                             "  <node name=\"add_1\" class=\"Mix\"/>\n</root>\n";

// The shader library the files' classes come from: one source class "Mix".
class Mix_library : public QV::COMPILER::Graph_library_manager {
public:
    // One class with an input "a" and an output "result", both of the built-in Color type.
    Mix_library() : m_mix(new QV::COMPILER::Source_node_class("Mix", "mix.kvd"))
    {
        const auto color = QV::COMPILER::Graph_type_table::builtins().find("Color");
        m_mix->append_parameter(true, QV::COMPILER::Graph_parameter(color, "a"));
        m_mix->append_parameter(false, QV::COMPILER::Graph_parameter(color, "result"));
    }
    QV::COMPILER::Graph_node_class* find_node_class(const std::string& name) const override
    {
        // The caller gets a plain pointer and the library keeps the class. Null for other names is
        // what makes a file with "No_such_class" fail to load.
        return name == "Mix" ? m_mix.get() : nullptr;
    }
    bool has_intrinsics() const override { return true; }

private:
    std::unique_ptr<QV::COMPILER::Graph_node_class> m_mix;
};

std::string temp_dir()
{
    // mkdtemp writes the folder's name over the X's, so this has to be an array of its own and not
    // a pointer to a literal.
    char pattern[] = "/tmp/project_files_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    // Null becomes an empty string, which SetUp checks before a test uses the folder.
    return made ? made : "";
}

std::string read(const std::string& path)
{
    // A file that cannot be opened reads as an empty text.
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const std::string& path, const std::string& text)
{
    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the caller goes on.
    std::ofstream(path) << text;
}

class Project_files_test : public ::testing::Test {
protected:
    void SetUp() override { dir = temp_dir(); ASSERT_FALSE(dir.empty()); }
    void TearDown() override { std::system(("rm -rf '" + dir + "'").c_str()); }

    std::string dir;
    // The order of these members matters: they are destroyed from the last to the first, so files
    // goes before the project it refers to, and the project before the library that lends its
    // class.
    Mix_library mix;
    Project project;
    Project_files files{project};
};

TEST_F(Project_files_test, open_takes_the_library_and_its_path)
{
    write(dir + "/one.xkvd", ONE_NODE);
    std::vector<Korvid_error> errors;
    ASSERT_TRUE(files.open_file(dir + "/one.xkvd", &mix, errors)) << (errors.empty() ? "" : errors[0].first().text);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(project.get_file_path(), dir + "/one.xkvd");
    ASSERT_NE(project.find_node("add_1"), nullptr);
}

TEST_F(Project_files_test, a_file_that_does_not_load_leaves_an_empty_project_and_the_reasons)
{
    write(dir + "/one.xkvd", ONE_NODE);
    std::vector<Korvid_error> errors;
    // A good file is loaded first, so that there are nodes and a path for the failed open to drop.
    ASSERT_TRUE(files.open_file(dir + "/one.xkvd", &mix, errors));
    const struct {
        const char* name;
        const char* text; // null: no file at all
    } cases[] = {{"missing.xkvd", nullptr}, {"cut.xkvd", "<root><node name=\"n\" class=\"Mix\">"},
                 {"unknown.xkvd", "<root><node name=\"n\" class=\"No_such_class\"/></root>"}};
    for (const auto& c : cases) {
        if (c.text)
            write(dir + "/" + c.name, c.text);
        // Emptied so that the check below sees this case's reasons and not those of the case
        // before.
        errors.clear();
        EXPECT_FALSE(files.open_file(dir + "/" + c.name, &mix, errors)) << c.name;
        EXPECT_FALSE(errors.empty()) << c.name;
        EXPECT_EQ(project.get_file_path(), "") << c.name;
        EXPECT_EQ(project.find_node("add_1"), nullptr) << c.name;
    }
}

TEST_F(Project_files_test, a_restore_from_text_that_fails_keeps_the_project_as_it_was)
{
    write(dir + "/one.xkvd", ONE_NODE);
    std::vector<Korvid_error> errors;
    ASSERT_TRUE(files.open_file(dir + "/one.xkvd", &mix, errors));
    // The whole project as text, to compare after the failed restores.
    const std::string before = files.to_string();

    EXPECT_FALSE(files.open_string("<root><node name=\"x\"", &mix));
    // An empty text counts as a failure, not as an empty project.
    EXPECT_FALSE(files.open_string("", &mix));
    EXPECT_EQ(files.to_string(), before);
    EXPECT_NE(project.find_node("add_1"), nullptr);
    EXPECT_EQ(project.get_file_path(), dir + "/one.xkvd");

    // A text that loads replaces the nodes and keeps the file path.
    ASSERT_TRUE(files.open_string("<root><node name=\"other\" class=\"Mix\"/></root>", &mix));
    EXPECT_EQ(project.find_node("add_1"), nullptr);
    EXPECT_NE(project.find_node("other"), nullptr);
    EXPECT_EQ(project.get_file_path(), dir + "/one.xkvd");
}

TEST_F(Project_files_test, writing_keeps_the_old_file_when_it_fails)
{
    write(dir + "/one.xkvd", ONE_NODE);
    std::vector<Korvid_error> errors;
    ASSERT_TRUE(files.open_file(dir + "/one.xkvd", &mix, errors));
    ASSERT_TRUE(files.write(dir + "/copy.xkvd"));
    EXPECT_NE(read(dir + "/copy.xkvd").find("<node name=\"add_1\""), std::string::npos);

    // A disk that fills up while the project is written: a child whose files may not grow.
    write(dir + "/old.xkvd", "old contents");
    // The limit holds for a whole process and a lowered hard limit cannot in general be raised
    // again, so it is set in a child and the test's own process stays as it was.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process on a write past the limit. Ignored, the write
        // fails with an error instead, and files.write can report it.
        std::signal(SIGXFSZ, SIG_IGN);
        // Sixteen bytes are less than the project's text needs, as the node's opening tag alone is
        // longer.
        const rlimit limit{16, 16};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::_exit(files.write(dir + "/old.xkvd") ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child has to have ended by itself; had a signal ended it, the exit code would mean
    // nothing.
    ASSERT_TRUE(WIFEXITED(status));
    // 3 is the child's code for a write that returned false.
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(read(dir + "/old.xkvd"), "old contents");
}

TEST_F(Project_files_test, a_new_project_is_empty_and_has_no_file)
{
    write(dir + "/one.xkvd", ONE_NODE);
    std::vector<Korvid_error> errors;
    ASSERT_TRUE(files.open_file(dir + "/one.xkvd", &mix, errors));
    files.make_new();
    EXPECT_EQ(project.get_file_path(), "");
    EXPECT_EQ(project.find_node("add_1"), nullptr);
    // A new project still has a graph library, only one without nodes.
    ASSERT_NE(project.get_graph_lib(), nullptr);
}

} // namespace

namespace {

using QV::VGRAPH::Graph_node_ui;

// Counts the checkpoints an undo history takes, without keeping any project.
class Counting_strategy : public QV::VUNDO::Undo_strategy {
public:
    // The memento holds nothing but the name of the step. The counting itself is left to the undo
    // manager's queue.
    std::unique_ptr<QV::VUNDO::Memento> create_memento(const char* name) override
    {
        return std::unique_ptr<QV::VUNDO::Memento>(new QV::VUNDO::Memento_string(name));
    }
    void set_checkpoint(QV::VUNDO::Memento*) override {}
    bool set_state(const QV::VUNDO::Memento*) override { return true; }
};

TEST_F(Project_files_test, saved_and_reopened_nodes_keep_their_editor_state_and_selection_is_one_step)
{
    // Three nodes: "a" gets every kind of state, "b" only the selection, and "c" nothing, so that
    // a selection spilling over to other nodes would show.
    ASSERT_TRUE(files.open_string("<root><node name=\"a\" class=\"Mix\"/><node name=\"b\" class=\"Mix\"/>"
                                  "<node name=\"c\" class=\"Mix\"/></root>",
                                  &mix));
    Graph_node_ui* a = Graph_node_ui::from(project.find_node("a"));
    a->position[0] = 3.5f;
    a->position[1] = -2;
    a->width = 2.75f;
    a->open_state = Graph_node_ui::OPEN;
    a->selected_state = true;
    Graph_node_ui::from(project.find_node("b"))->selected_state = true;
    ASSERT_TRUE(files.write(dir + "/state.xkvd"));
    // The class's source file does not exist: the reopened file takes the class from the
    // library instead of reading the source again.
    std::string saved = read(dir + "/state.xkvd");
    const std::string code = "  <korvid_code file_name=\"mix.kvd\"/>\n";
    // Has to hold before the erase below, which throws when given the position of a text that was
    // not found.
    ASSERT_NE(saved.find(code), std::string::npos) << saved;
    saved.erase(saved.find(code), code.size());
    write(dir + "/state.xkvd", saved);

    QV::VUNDO::Undo_mgr* undo = QV::VUNDO::Undo_mgr::instance();
    Counting_strategy strategy;
    undo->set_enabled(true);
    // The manager is shared by the whole process and gets the address of a local object, so the
    // previous strategy is kept and put back before this one goes out of scope.
    QV::VUNDO::Undo_strategy* previous = undo->set_strategy(&strategy);
    undo->begin();

    // A second project, so that the state checked below can only have come from the file.
    Project reopened;
    Project_files again(reopened);
    std::vector<Korvid_error> errors;
    ASSERT_TRUE(again.open_file(dir + "/state.xkvd", &mix, errors)) << (errors.empty() ? "" : errors[0].first().text);
    // Two selected nodes, and no undo step for their selection.
    EXPECT_EQ(undo->get_queue_length(), 1);
    undo->set_strategy(previous);
    undo->set_enabled(false);

    const Graph_node_ui* state = Graph_node_ui::from(reopened.find_node("a"));
    EXPECT_FLOAT_EQ(state->position[0], 3.5f);
    EXPECT_FLOAT_EQ(state->position[1], -2);
    EXPECT_FLOAT_EQ(state->width, 2.75f);
    EXPECT_EQ(state->open_state, Graph_node_ui::OPEN);
    EXPECT_TRUE(state->selected_state);
    EXPECT_TRUE(Graph_node_ui::from(reopened.find_node("b"))->selected_state);
    EXPECT_FALSE(Graph_node_ui::from(reopened.find_node("c"))->selected_state);
    // The text a checkpoint holds carries the same state.
    EXPECT_EQ(again.to_string(), files.to_string());
}

TEST_F(Project_files_test, a_copy_for_a_checkpoint_leaves_the_project_file_alone)
{
    write(dir + "/one.xkvd", ONE_NODE);
    std::vector<Korvid_error> errors;
    ASSERT_TRUE(files.open_file(dir + "/one.xkvd", &mix, errors));
    ASSERT_TRUE(files.write_copy(dir + "/copy.xkvd"));
    EXPECT_EQ(project.get_file_path(), dir + "/one.xkvd");
    // The graph library keeps a path of its own, which the copy must not change either.
    EXPECT_EQ(project.get_graph_lib()->get_file_path(), dir + "/one.xkvd");
    EXPECT_EQ(read(dir + "/copy.xkvd"), files.to_string());
    // A missing folder makes the copy fail; it is not created on the way.
    EXPECT_FALSE(files.write_copy(dir + "/no_such_folder/copy.xkvd"));
    EXPECT_NE(::access((dir + "/no_such_folder").c_str(), F_OK), 0);
}

// A global, because the reader is installed as a plain function whose arguments have no room for a
// counter.
int s_installed_blocks = 0;
void count_installed_block(QV::COMPILER::Graph_node*, const char*) { ++s_installed_blocks; }

class Recording_selection : public QV::VGRAPH::Selection_target {
public:
    void set_node_selected(QV::COMPILER::Graph_node* node, bool selected) override
    {
        // Only selections are recorded; a call that deselects a node leaves the list as it is.
        if (selected)
            names.push_back(node->get_name());
    }
    std::vector<std::string> names;
};

// A file opened through the built-in renderer reads the editor's blocks with the open's own
// reading: its selection reaches the selection target, and the reader installed for every
// other load neither sees the blocks nor is replaced by the open.
TEST_F(Project_files_test, an_open_through_the_renderer_reads_its_blocks_itself)
{
    // Classes of the file's own, so that the load needs no shader compiler.
    ASSERT_TRUE(files.open_string("<root><ambrel name=\"Box\"><output name=\"o\" type=\"Color\"/></ambrel>"
                                  "<node name=\"a\" class=\"Box\"/><node name=\"b\" class=\"Box\"/></root>",
                                  &mix));
    // Only "b" is selected, so the selection target must be told of that one name.
    Graph_node_ui::from(project.find_node("b"))->selected_state = true;
    const std::string path = dir + "/scene.xkvd";
    ASSERT_TRUE(files.write(path));

    s_installed_blocks = 0;
    // Stays installed for every load in the process until the null pair at the end of the test
    // takes it out.
    QV::VSDK::set_vesk_graph_gui_data_callbacks(&count_installed_block, nullptr);
    QV::VRENDER::Vesk_default_renderer& renderer = QV::VRENDER::Vesk_default_renderer::get_singleton();
    Recording_selection selection;
    {
        Project scene;
        Project_files through(scene);
        through.set_renderer(&renderer);
        through.set_selection_target(&selection);
        std::vector<Korvid_error> errors;
        ASSERT_TRUE(through.open_file(path, &mix, errors)) << (errors.empty() ? "" : errors[0].first().text);
        EXPECT_TRUE(through.edits_renderer_library());
        EXPECT_EQ(selection.names, std::vector<std::string>{"b"});
        EXPECT_EQ(s_installed_blocks, 0);
        // Cleared while the scene still exists: the renderer is a singleton and lives on after the
        // scene's block ends.
        through.clear();
    }
    // Another load still hands its blocks to the installed reader.
    QV::VSDK::IVesk_graph* graph = QV::VSDK::get_vesk_graph_interface();
    QV::VSDK::IGraph_library_manager* manager = QV::VSDK::wrap_graph_lib_mgr(&mix);
    // Loaded without Project_files, so these blocks go to the installed reader.
    QV::VSDK::IGraph_library* other = graph->load_graph_library(path.c_str(), manager, nullptr);
    ASSERT_NE(other, nullptr);
    // One block for each of the nodes "a" and "b".
    EXPECT_EQ(s_installed_blocks, 2);
    // Destroying the library and releasing the interface to it are separate steps, and the library
    // goes before the manager it was loaded with.
    other->destroy();
    other->release();
    manager->release();
    graph->release();
    QV::VSDK::set_vesk_graph_gui_data_callbacks(nullptr, nullptr);
    ASSERT_TRUE(renderer.load_scene(nullptr, nullptr, nullptr));
}

} // namespace
