/*
 * Checks a Project against small graph libraries built in memory: which names count as taken, how
 * dotted paths lead to nodes, the drawing order, the lists of views and shader files, and what a
 * merge renames. mix_class and graph_class make the node classes, and the Project_test fixture
 * joins a library to a project before a test body runs. The last test works on the library
 * directly: it saves it to disk, then saves a larger state from a forked child under a file size
 * limit.
 */
#include "prod/veskgui/project/project.h"

#include "base/disk/disk.h"
#include "base/log/testing/log_capture.h"
#include "shadergraph/model/compiler_graph_io.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace QV::COMPILER;
using QV::VESKGUI::Project;
using QV::VESKGUI::Project_view;

Graph_type_ptr color() { return Graph_type_table::builtins().find("Color"); }

// A source class with inputs a, b and the output result.
std::unique_ptr<Graph_node_class> mix_class(const std::string& name, bool bsdf = false)
{
    std::unique_ptr<Graph_node_class> mix(new Source_node_class(name, "mix.kvd", bsdf));
    mix->append_parameter(true, Graph_parameter(color(), "a"));
    mix->append_parameter(true, Graph_parameter(color(), "b"));
    mix->append_parameter(false, Graph_parameter(color(), "result"));
    return mix;
}

// The output's name follows the kind of graph: a material ends in surface_bsdf, other graphs in
// out. The test on names inside graphs relies on this.
std::unique_ptr<Ambrel_node_class> graph_class(const std::string& name, bool material = false)
{
    std::unique_ptr<Ambrel_node_class> graph(new Ambrel_node_class(name, material));
    graph->append_parameter(true, Graph_parameter(color(), "x"));
    graph->append_parameter(false, Graph_parameter(color(), material ? "surface_bsdf" : "out"));
    return graph;
}

// The library owns the classes and nodes added to it, so mix and the results of top() are plain
// pointers that are good only while the library lives.
class Project_test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        project.set_graph_lib(&library);
        mix = library.add_class(mix_class("Mix"));
    }
    // Without a class the node becomes an instance of Mix. With a graph class it gives that graph
    // a place at the top level, from which paths can lead into it.
    Graph_node* top(const std::string& name, Graph_node_class* node_class = nullptr)
    {
        return library.add_node((node_class ? node_class : mix)->create_instance(name));
    }

    // Declared before project: members are destroyed in reverse order, so the project goes before
    // the library it points to.
    Graph_library library;
    Project project;
    Graph_node_class* mix = nullptr;
};

TEST(Project_new, starts_with_an_empty_placeholder_and_the_default_view)
{
    Project project;
    ASSERT_NE(project.get_graph_lib(), nullptr);
    EXPECT_TRUE(project.get_graph_lib()->nodes().empty());
    EXPECT_EQ(project.get_view_x(), 0.0f);
    EXPECT_EQ(project.get_view_y(), 0.0f);
    EXPECT_EQ(project.get_view_scale(), 0.075f);
    EXPECT_EQ(project.get_file_path(), "");

    // A placeholder holding nodes is kept when the project moves to another library.
    Graph_library* placeholder = project.get_graph_lib();
    std::unique_ptr<Graph_node_class> node_class = mix_class("Mix");
    placeholder->add_node(node_class->create_instance("kept"));
    Graph_library other;
    project.set_graph_lib(&other);
    // Going away and back is the check. Had the first switch deleted the placeholder, this call
    // would hand the project a dangling pointer.
    project.set_graph_lib(placeholder);
    EXPECT_NE(project.find_node("kept"), nullptr);
    // An empty one goes.
    project.make_placeholder_graph_lib();
    EXPECT_TRUE(project.get_graph_lib()->nodes().empty());
}

TEST_F(Project_test, unique_class_names_number_from_two_and_node_names_from_one)
{
    library.add_class(mix_class("B"));
    library.add_class(mix_class("B_2"));
    Graph_node* p_owner = top("holder");
    // With B and B_2 taken as class names the next one is B_3, while the unused Fresh comes back
    // unchanged. Node names get a number in these cases even when no node has the base name, so B
    // gives B_1.
    struct Case {
        const char* base;
        const Graph_node* node;
        bool node_name;
        const char* expected;
    } cases[] = {
        {"B", nullptr, false, "B_3"},
        {"Fresh", nullptr, false, "Fresh"},
        {"B", nullptr, true, "B_1"},
        {"holder", nullptr, true, "holder_1"},
        {"a", p_owner, true, "a_1"},      // like its own input parameter
        {"result", p_owner, true, "result_1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.node_name ? project.make_unique_node_name(c.base, c.node)
                              : project.make_unique_node_class_name(c.base),
                  c.expected)
            << c.base;
    // With holder_1 taken as well, the count for the same base moves on to 2.
    top("holder_1");
    EXPECT_EQ(project.make_unique_node_name("holder", nullptr), "holder_2");
    EXPECT_FALSE(project.is_node_class_name_unique("Mix"));
    // Names are compared with their case, so mix is free beside Mix.
    EXPECT_TRUE(project.is_node_class_name_unique("mix"));
}

TEST_F(Project_test, names_inside_packaged_and_material_graphs)
{
    Ambrel_node_class* graph = static_cast<Ambrel_node_class*>(library.add_class(graph_class("G")));
    graph->add_node(mix->create_instance("inner"));
    // The name is taken by a node inside the class G, though G has no instance in the library: the
    // contents of graph classes count too, not just top-level nodes.
    EXPECT_FALSE(project.is_node_name_unique("inner", nullptr));

    Graph_node_class* bsdf = library.add_class(mix_class("Bsdf", true));
    Ambrel_node_class* material =
        static_cast<Ambrel_node_class*>(library.add_class(graph_class("M", true)));
    Graph_node* plain = material->add_node(mix->create_instance("plain"));
    Graph_node* lobe = material->add_node(bsdf->create_instance("lobe"));
    // surface_bsdf is an output of M. A node of the ordinary class may not take its name, but a
    // node of a BSDF source class may while no node is attached to that output.
    EXPECT_FALSE(project.is_node_name_unique("surface_bsdf", plain));
    EXPECT_TRUE(project.is_node_name_unique("surface_bsdf", lobe));
    EXPECT_TRUE(project.is_node_name_unique("displacement", plain));

    // Once a node realises the component, no other node may take its name.
    lobe->outputs().find("result")->add_attachment("", nullptr, "surface_bsdf", false);
    // The link is entered at both ends: lobe's result names surface_bsdf with a null node, and the
    // graph's surface_bsdf names lobe and its result.
    material->outputs().find("surface_bsdf")->add_attachment("", lobe, "result", false);
    Graph_node* second = material->add_node(bsdf->create_instance("second"));
    // second has the same class as lobe, for which the name was free above; the attachment makes
    // the difference.
    EXPECT_FALSE(project.is_node_name_unique("surface_bsdf", second));
}

TEST_F(Project_test, nodes_are_found_by_dotted_paths)
{
    Ambrel_node_class* outer = static_cast<Ambrel_node_class*>(library.add_class(graph_class("Outer")));
    Ambrel_node_class* inner = static_cast<Ambrel_node_class*>(library.add_class(graph_class("Inner")));
    Graph_node* deep = inner->add_node(mix->create_instance("n"));
    Graph_node* middle = outer->add_node(inner->create_instance("m"));
    Graph_node* instance = top("i", outer);
    Graph_node* top_n = top("n");
    // A path lists the innermost name first. Entries after level are followed from the last one
    // back, then name is looked up in the graph reached. For n, m, i at level 0 that is i, then m,
    // then name; at level 1 it is i, then name. A level past the end leaves nothing to follow, so
    // name is sought at the top, which is why level 5 finds top_n and not deep.
    struct Case {
        std::vector<std::string> path;
        int level;
        const char* name;
        Graph_node* expected;
    } cases[] = {
        {{"n", "m", "i"}, 0, "n", deep},
        {{"n", "m", "i"}, 1, "m", middle},
        {{"n", "m", "i"}, 2, "i", instance},
        {{"n", "m", "i"}, 5, "n", top_n},
        {{"n", "m", "i"}, 0, "gone", nullptr},
        {{"n", "x", "i"}, 0, "n", nullptr},
        {{"n", "n"}, 0, "n", nullptr},          // a top-level node of a source class
        {{}, 0, "i", instance},
    };
    for (const Case& c : cases)
        EXPECT_EQ(project.find_node(c.name, c.path, c.level), c.expected) << c.name << c.level;
    std::set<Graph_node*> all;
    project.get_nodes_recursively(all);
    EXPECT_EQ(all, (std::set<Graph_node*>{deep, middle, instance, top_n}));
}

TEST_F(Project_test, selected_nodes_are_drawn_last)
{
    std::vector<Graph_node*> nodes = {top("A"), top("B"), top("C"), top("D")};
    // No selection test is set yet, so the order has to stay as it was.
    project.sort_by_selection(nodes);
    EXPECT_EQ(nodes[1]->get_name(), "B");
    project.set_selection_test([](const Graph_node* node) {
        return node->get_name() == "B" || node->get_name() == "D";
    });
    project.sort_by_selection(nodes);
    std::vector<std::string> names;
    for (Graph_node* node : nodes)
        names.push_back(node->get_name());
    // Both groups keep their earlier order: A before C among the unselected, B before D among the
    // selected.
    EXPECT_EQ(names, (std::vector<std::string>{"A", "C", "B", "D"}));
}

TEST_F(Project_test, the_library_and_its_graphs_are_sorted_for_drawing)
{
    Ambrel_node_class* graph = static_cast<Ambrel_node_class*>(
        library.add_class(std::unique_ptr<Graph_node_class>(new Ambrel_node_class("G", true))));
    for (const char* name : {"g1", "g2", "g3"})
        graph->add_node(mix->create_instance(name));
    // A graph that holds itself, as a file may say.
    graph->add_node(graph->create_instance("g4"));
    for (const char* name : {"A", "B", "C"})
        top(name);
    top("D", graph);
    const std::set<std::string> selected = {"A", "C", "g1", "g4"};
    // selected is captured by reference, so it has to outlive the sort below.
    project.set_selection_test([&selected](const Graph_node* node) { return selected.count(node->get_name()) > 0; });
    // g4 is an instance of the very graph it lies in. A sort that followed instances without
    // noting the graphs already visited would not come to an end.
    project.sort_graphnodes();
    const auto names = [](const std::vector<std::unique_ptr<Graph_node>>& nodes) {
        std::vector<std::string> result;
        for (const auto& node : nodes)
            result.push_back(node->get_name());
        return result;
    };
    // D is not selected, so it joins B in front, and the selected A and C follow.
    EXPECT_EQ(names(library.nodes()), (std::vector<std::string>{"B", "D", "A", "C"}));
    EXPECT_EQ(names(graph->nodes()), (std::vector<std::string>{"g2", "g3", "g1", "g4"}));

    // Only a permutation of the library's own nodes is taken.
    std::vector<Graph_node*> short_order = {library.nodes()[0].get()};
    EXPECT_FALSE(library.reorder_nodes(short_order));
    // Four entries for four nodes, but the first node stands twice and the last is left out. A
    // comparison of lengths alone would accept this.
    std::vector<Graph_node*> twice = {library.nodes()[0].get(), library.nodes()[0].get(),
                                      library.nodes()[1].get(), library.nodes()[2].get()};
    EXPECT_FALSE(library.reorder_nodes(twice));
    // A refused order must leave the nodes exactly as they were.
    EXPECT_EQ(names(library.nodes()), (std::vector<std::string>{"B", "D", "A", "C"}));
}

// Adds its letter to a shared log at each invalidation, so the log shows which views were called,
// how often and in what order. The string belongs to the test and must outlive the view.
class View_log : public Project_view
{
public:
    View_log(std::string* log, char id) : m_log(log), m_id(id) {}
    void invalidate() override { *m_log += m_id; }

private:
    std::string* m_log;
    char m_id;
};

TEST_F(Project_test, views_and_file_lists)
{
    std::string log;
    View_log a(&log, 'a'), b(&log, 'b');
    project.add_project_view(&a);
    project.add_project_view(&b);
    // Adding a view again registers it twice. The first pass logs aba; removing a takes out only
    // its first entry, so the second pass logs ba.
    project.add_project_view(&a);
    project.invalidate_views();
    project.remove_project_view(&a);
    project.invalidate_views();
    EXPECT_EQ(log, "ababa");

    project.add_file_to_shader_files("x.kvd", "X");
    project.add_file_to_shader_files("x.kvd", "Y");
    project.add_file_to_shader_files("y.kvd", "X");
    // The class leaves both files, but y.kvd stays listed with an empty set until the file itself
    // is removed.
    project.remove_class_from_shader_files("X");
    EXPECT_EQ(project.get_shader_files(),
              (Project::File_classes{{"x.kvd", {"Y"}}, {"y.kvd", {}}}));
    project.remove_file_from_shader_files("y.kvd");
    project.add_file_to_broken_shader_files("b.kvd", "B");
    project.remove_file_from_broken_shader_files("b.kvd");
    EXPECT_EQ(project.get_shader_files().size(), 1u);
    EXPECT_TRUE(project.get_broken_shader_files().empty());
}

TEST_F(Project_test, a_merge_keeps_local_classes_and_renames_what_differs)
{
    // The capture has to stand before the merge starts, since the message about renaming is
    // checked afterwards.
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Ambrel_node_class* local_graph =
        static_cast<Ambrel_node_class*>(library.add_class(graph_class("G")));
    local_graph->add_node(mix->create_instance("inside"));
    top("n1");

    Graph_library imported;
    Graph_node_class* their_mix = imported.add_class(mix_class("Mix"));
    Ambrel_node_class* their_graph =
        static_cast<Ambrel_node_class*>(imported.add_class(graph_class("G")));
    // The one node inside has another name than the local graph's node, which is enough to make
    // the two G classes differ. The two Mix classes are built alike.
    their_graph->add_node(their_mix->create_instance("different"));
    imported.add_node(their_mix->create_instance("n1"));
    imported.add_node(their_graph->create_instance("g"));

    const std::vector<Graph_node*> moved = project.merge(&imported);
    ASSERT_EQ(moved.size(), 2u);
    // n1 was added before g, yet g comes first in the result. n1 becomes n1_1 because the local
    // library already has an n1, while g was free and keeps its name.
    EXPECT_EQ(moved[0]->get_name(), "g");
    EXPECT_EQ(moved[1]->get_name(), "n1_1");
    // The local source class stays; the imported nodes use it.
    EXPECT_EQ(moved[1]->get_class(), mix);
    EXPECT_EQ(project.find_node_class("Mix"), mix);
    // The differing graph came in under a new name, and its node still uses it.
    Graph_node_class* renamed = project.find_node_class("G_2");
    ASSERT_NE(renamed, nullptr);
    EXPECT_EQ(moved[0]->get_class(), renamed);
    // Nodes inside an imported graph are moved to the local Mix as well, not just the top-level
    // ones.
    EXPECT_EQ(static_cast<Ambrel_node_class*>(renamed)->nodes()[0]->get_class(), mix);
    EXPECT_TRUE(log.contains("imported ambrel class 'G' renamed to 'G_2' because it is "
                             "different from local node class"));
    EXPECT_EQ(project.find_node("n1_1"), moved[1]);
    // The nodes are moved, not copied, so the imported library ends up without any.
    EXPECT_TRUE(imported.nodes().empty());
}

TEST_F(Project_test, a_merged_source_class_named_like_a_local_graph_is_renamed)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // Here the names match but the kinds do not: a local graph against an imported source class.
    // The local one cannot stand in for it, so the import is renamed.
    library.add_class(graph_class("Shade"));
    Graph_library imported;
    Graph_node_class* shade = imported.add_class(mix_class("Shade"));
    imported.add_node(shade->create_instance("s"));
    const std::vector<Graph_node*> moved = project.merge(&imported);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0]->get_class()->get_name(), "Shade_2");
    EXPECT_TRUE(log.contains("local node class 'Shade' already exists but is a ambrel class, "
                             "renaming imported kvdnode class to 'Shade_2'"));
    EXPECT_TRUE(project.merge(nullptr).empty());
}

// A project saved into a file system that takes only a few bytes more (a child whose files
// may not grow) fails and leaves the saved project as it was.
TEST_F(Project_test, a_project_saved_onto_a_full_disk_keeps_the_previous_file)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(VESK_TEST_BINARY_DIR) / "project_full_disk";
    // Leftovers of an earlier run would upset the count of directory entries at the end.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const std::string path = (folder / "project.xkvd").string();
    top("first");
    ASSERT_TRUE(graph_library_to_file(library, path));
    std::string previous;
    ASSERT_TRUE(QV::DISK::read_file_to_string(path, previous));
    // The added names alone come to 1490 characters, far more than the 64 spare bytes the child
    // gets.
    for (int i = 0; i < 200; ++i)
        top("more_" + std::to_string(i));
    // The size limit applies to the whole process, so it is set in a child and the test runner can
    // go on writing.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default this signal ends the process at the limit. Ignored, it lets the write fail
        // with an error that the save has to notice.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        limit.rlim_cur = limit.rlim_max = rlim_t(previous.size() + 64);
        setrlimit(RLIMIT_FSIZE, &limit);
        // _exit skips exit handlers and the test framework's own shutdown, which belong to the
        // parent. Status 0 means the save reported its failure, as wanted.
        _exit(graph_library_to_file(library, path) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS has a meaning only after a normal exit, so a child killed by a signal is ruled
    // out first.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save was reported as done";
    std::string after;
    ASSERT_TRUE(QV::DISK::read_file_to_string(path, after));
    EXPECT_EQ(after, previous);
    // Just project.xkvd may remain; a second entry would be a scratch file left behind by the
    // failed save.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
}

} // namespace
