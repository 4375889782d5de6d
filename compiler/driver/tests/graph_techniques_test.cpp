// Technique sets of shader graphs whose classes come from Korvid sources compiled by the
// compiler module: the sets of each class, their merging across classes, and the walk over
// the nodes that feed a node.
#include "compiler/driver/mod_compiler.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"

#include "base/log/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV::COMPILER;

// Two shaders whose technique names overlap across the files, and one whose techniques share
// nothing with the others.
const char* const GLASS =
    "shader Glass { input: float a = 0.0; float b = 0.0; output: float r; void main() { r = a + b; } };\n"
    "technique gl : Glass { void main() { r = 1.0; } };\n"
    "technique sw : Glass { void main() { r = 2.0; } };\n";
const char* const WOOD =
    "shader Wood { input: float a = 0.0; float b = 0.0; output: float r; void main() { r = a * b; } };\n"
    "technique gl : Wood { void main() { r = 4.0; } };\n"
    "technique fx : Wood { void main() { r = 5.0; } };\n";
const char* const STONE =
    "shader Stone { input: float a = 0.0; float b = 0.0; output: float r; void main() { r = a - b; } };\n"
    "technique cpu : Stone { void main() { r = 6.0; } };\n"
    "shader Plain { input: float a = 0.0; float b = 0.0; output: float r; void main() { r = a; } };\n";

using Sets = std::vector<Technique_set>;

class Graph_techniques_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_started);
        m_dir = std::string(VESK_TEST_BINARY_DIR) + "/graph_techniques_" + std::to_string(getpid());
        mkdir(m_dir.c_str(), 0755);
        mod_compiler->set_shader_path(m_dir.c_str());
        for (const auto& file : {std::make_pair("glass.kvd", GLASS), std::make_pair("wood.kvd", WOOD),
                                 std::make_pair("stone.kvd", STONE)}) {
            const std::string path = m_dir + "/" + file.first;
            std::ofstream(path) << file.second;
            m_files.push_back(path);
            std::vector<Korvid_error> errors;
            ASSERT_TRUE(library.read_korvid(path, errors)) << (errors.empty() ? "" : errors[0].first().text);
        }
    }
    void TearDown() override
    {
        library_holder.reset();
        Mod_compiler::exit();
        for (const std::string& file : m_files)
            std::remove(file.c_str());
        rmdir(m_dir.c_str());
        QV::LOG::Vsdk_log::exit();
    }

    Graph_node* node(const std::string& class_name, const std::string& name)
    {
        Graph_node_class* node_class = library.lookup_class(class_name);
        return node_class ? library.add_node(node_class->create_instance(name)) : nullptr;
    }
    static void wire(Graph_node* to, const char* input, Graph_node* from)
    {
        ASSERT_TRUE(to->set_input_attachment(input, from, "r", false));
    }

    // The compiler runs before the library is made, which takes its services.
    static bool start() { return QV::LOG::Vsdk_log::init() && Mod_compiler::init(); }
    bool m_started = start();
    std::unique_ptr<Graph_library> library_holder = std::make_unique<Graph_library>(
        mod_compiler ? mod_compiler->get_graph_library_services() : Graph_library_services());
    Graph_library& library = *library_holder;
    std::string m_dir;
    std::vector<std::string> m_files;
};

// The walk as first described: sources first, each node once per path that reaches it.
void per_path(const Graph_node* node, Sets& sets)
{
    for (const Graph_parameter& input : node->inputs())
        for (const Graph_attachment& attachment : input.attachments())
            if (attachment.node)
                per_path(attachment.node, sets);
    node->get_technique_sets(sets);
}

TEST_F(Graph_techniques_test, EachClassGivesItsTechniquesAndThoseOfItsTechniques)
{
    const struct {
        const char* class_name;
        Sets expected;
    } cases[] = {
        {"Glass", {{"gl", "sw"}}},
        {"Wood", {{"fx", "gl"}}},
        {"Stone", {{"cpu"}}},
        {"Plain", {}},
        {"gl", {}},     // a technique class
    };
    for (const auto& c : cases) {
        Graph_node* n = node(c.class_name, std::string("n_") + c.class_name);
        ASSERT_TRUE(n) << c.class_name;
        Sets sets;
        n->get_technique_sets(sets);
        EXPECT_EQ(sets, c.expected) << c.class_name;
    }

    // Sets that share a name merge, in the place of the first; others stay apart.
    Sets sets;
    library.lookup_node("n_Stone")->get_technique_sets(sets);
    library.lookup_node("n_Glass")->get_technique_sets(sets);
    library.lookup_node("n_Wood")->get_technique_sets(sets);
    EXPECT_EQ(sets, (Sets{{"cpu"}, {"fx", "gl", "sw"}}));
    // Collecting again changes nothing.
    library.lookup_node("n_Glass")->get_technique_sets(sets);
    EXPECT_EQ(sets, (Sets{{"cpu"}, {"fx", "gl", "sw"}}));
}

TEST_F(Graph_techniques_test, GraphWalkGivesWhatCountingEachPathGives)
{
    // Wood <- (Glass, Stone), both fed by one Plain node that is fed by a second Stone: the
    // bottom is reached by two paths.
    Graph_node* top = node("Wood", "top");
    Graph_node* left = node("Glass", "left");
    Graph_node* right = node("Stone", "right");
    Graph_node* bottom = node("Plain", "bottom");
    Graph_node* deepest = node("Stone", "deepest");
    ASSERT_TRUE(top && left && right && bottom && deepest);
    wire(top, "a", left);
    wire(top, "b", right);
    wire(left, "a", bottom);
    wire(right, "b", bottom);
    wire(bottom, "a", deepest);

    Sets walked;
    top->get_graph_technique_sets(walked);
    Sets counted;
    per_path(top, counted);
    EXPECT_EQ(walked, counted);
    EXPECT_EQ(walked, (Sets{{"cpu"}, {"fx", "gl", "sw"}}));

    // From the middle only what feeds it counts.
    Sets from_left;
    left->get_graph_technique_sets(from_left);
    EXPECT_EQ(from_left, (Sets{{"cpu"}, {"gl", "sw"}}));

    // Sets already in the array take part.
    Sets seeded{{"fx", "extra"}, {"cpu", "more"}};
    top->get_graph_technique_sets(seeded);
    EXPECT_EQ(seeded, (Sets{{"extra", "fx", "gl", "sw"}, {"cpu", "more"}}));
}

TEST_F(Graph_techniques_test, LongChainsLaddersAndCyclesFinish)
{
    // A chain deeper than any call stack would allow a recursive walk.
    const int chain = 100000;
    Graph_node* previous = node("Plain", "c0");
    ASSERT_TRUE(previous);
    Graph_node* first = previous;
    for (int i = 1; i < chain; ++i) {
        Graph_node* next = node(i == chain / 2 ? "Glass" : "Plain", "c" + std::to_string(i));
        ASSERT_TRUE(next);
        wire(next, "a", previous);
        previous = next;
    }
    wire(first, "a", node("Stone", "chain_end"));
    Sets sets;
    previous->get_graph_technique_sets(sets);
    EXPECT_EQ(sets, (Sets{{"cpu"}, {"gl", "sw"}}));

    // 60 diamonds in a row: 2^60 paths from the top to the bottom.
    Graph_node* below = node("Stone", "d_bottom");
    for (int i = 0; i < 60; ++i) {
        const std::string k = std::to_string(i);
        Graph_node* left = node("Plain", "dl" + k);
        Graph_node* right = node("Plain", "dr" + k);
        Graph_node* top = node(i == 59 ? "Wood" : "Plain", "dt" + k);
        ASSERT_TRUE(left && right && top);
        wire(left, "a", below);
        wire(right, "a", below);
        wire(top, "a", left);
        wire(top, "b", right);
        below = top;
    }
    Sets ladder;
    below->get_graph_technique_sets(ladder);
    EXPECT_EQ(ladder, (Sets{{"cpu"}, {"fx", "gl"}}));

    // The editor refuses cyclic wiring, but a damaged file can hold one.
    Graph_node* x = node("Glass", "x");
    Graph_node* y = node("Wood", "y");
    wire(x, "a", y);
    wire(y, "a", x);
    Sets cyclic;
    x->get_graph_technique_sets(cyclic);
    EXPECT_EQ(cyclic, (Sets{{"fx", "gl", "sw"}}));
}

} // namespace
