// The order a save writes nodes in and the text of documents larger than the room the
// writer makes ahead for them.
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/testing/graph_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace QV {
namespace COMPILER {
namespace {

using TESTING::Fake_source_compiler;

// The names of the top-level node elements, in the order the text has them.
std::vector<std::string> written_nodes(const std::string& text)
{
    std::vector<std::string> names;
    const std::string start = "\n  <node name=\"";
    for (size_t at = text.find(start); at != std::string::npos; at = text.find(start, at + 1)) {
        const size_t name = at + start.size();
        names.push_back(text.substr(name, text.find('"', name) - name));
    }
    return names;
}

TEST(Graph_write_order_test, NodesReachedOnlyThroughWiresAreWrittenBeforeTheNodesTheyFeed)
{
    // A chain of nodes the library does not list feeds its one node: the save meets each of
    // them through a wire, many more than the library lists, and writes every name once,
    // the deepest first. Two of them share a name, which is written where the walk finishes
    // the first (the deeper) of the two.
    Fake_source_compiler compiler;
    Graph_library library(compiler.services());
    std::vector<Korvid_error> errors;
    library.read_korvid("shaders.kvd", errors);
    Graph_node_class* mix = library.lookup_class("Mix");
    ASSERT_NE(mix, nullptr);
    std::vector<std::unique_ptr<Graph_node>> outside;
    for (int i = 0; i < 40; ++i)
        outside.push_back(std::make_unique<Graph_node>(mix, i == 7 || i == 3 ? "twin" : "o" + std::to_string(i)));
    for (size_t i = 0; i + 1 < outside.size(); ++i)
        ASSERT_TRUE(outside[i]->set_input_attachment("a", outside[i + 1].get(), "result", false));
    Graph_node* sink = library.add_node(std::make_unique<Graph_node>(mix, "sink"));
    ASSERT_TRUE(sink->set_input_attachment("b", outside[0].get(), "result", false));

    std::vector<std::string> expected;
    for (int i = 39; i >= 0; --i)
        if (i != 3)
            expected.push_back(i == 7 ? "twin" : "o" + std::to_string(i));
    expected.push_back("sink");
    EXPECT_EQ(written_nodes(graph_library_to_string(library)), expected);
    // The library's node goes first: its wires are taken off before the chain goes.
    library.remove_node(sink);
}

TEST(Graph_write_order_test, ANodeReachedThroughAWireSharesTheNameOfAListedOne)
{
    // Nodes outside the library feed listed ones and carry the names of other listed nodes,
    // near and far down the list: each name is written once, where the walk first finishes a
    // node of it.
    Fake_source_compiler compiler;
    Graph_library library(compiler.services());
    std::vector<Korvid_error> errors;
    library.read_korvid("shaders.kvd", errors);
    Graph_node_class* mix = library.lookup_class("Mix");
    ASSERT_NE(mix, nullptr);
    const int listed = 40;
    std::vector<Graph_node*> nodes;
    for (int i = 0; i < listed; ++i)
        nodes.push_back(library.add_node(std::make_unique<Graph_node>(mix, "l" + std::to_string(i))));
    // Outside node named after listed node `name` feeds listed node `fed`.
    const struct {
        int fed, name;
    } wires[] = {{3, 4}, {5, 12}, {6, 30}, {20, 39}};
    std::vector<std::unique_ptr<Graph_node>> outside;
    for (const auto& wire : wires) {
        outside.push_back(std::make_unique<Graph_node>(mix, "l" + std::to_string(wire.name)));
        ASSERT_TRUE(nodes[wire.fed]->set_input_attachment("a", outside.back().get(), "result", false));
    }
    std::vector<std::string> expected;
    for (int i = 0; i < listed; ++i) {
        bool taken = false;
        for (const auto& wire : wires) {
            if (wire.fed == i)
                expected.push_back("l" + std::to_string(wire.name));
            taken = taken || wire.name == i;
        }
        if (!taken)
            expected.push_back("l" + std::to_string(i));
    }
    EXPECT_EQ(written_nodes(graph_library_to_string(library)), expected);
    // The wires go before the outside nodes do.
    for (const auto& wire : wires)
        nodes[wire.fed]->detach_all();
}

TEST(Graph_write_order_test, ChainsOfALargeLibraryAreWrittenSourceFirst)
{
    // Chains of ten, each wired from its first node to its last, listed last node first: every
    // chain is written from its first node on, the chains in the order of their last nodes.
    Fake_source_compiler compiler;
    Graph_library library(compiler.services());
    std::vector<Korvid_error> errors;
    library.read_korvid("shaders.kvd", errors);
    Graph_node_class* mix = library.lookup_class("Mix");
    ASSERT_NE(mix, nullptr);
    const int chains = 300;
    std::vector<std::string> expected;
    for (int chain = 0; chain < chains; ++chain) {
        Graph_node* later = nullptr;
        for (int link = 9; link >= 0; --link) {
            const std::string name = "c" + std::to_string(chain) + "_" + std::to_string(link);
            Graph_node* node = library.add_node(std::make_unique<Graph_node>(mix, name));
            ASSERT_NE(node, nullptr);
            if (later) {
                ASSERT_TRUE(later->set_input_attachment("a", node, "result", false));
            }
            later = node;
        }
        for (int link = 0; link < 10; ++link)
            expected.push_back("c" + std::to_string(chain) + "_" + std::to_string(link));
    }
    EXPECT_EQ(written_nodes(graph_library_to_string(library)), expected);
}

TEST(Graph_write_order_test, PlacesLeftFromEarlierSavesDoNotMislead)
{
    // Every save records each node's place in its list. After nodes leave the list, and after
    // a removed node is wired back in from outside, a save must write what a library built
    // afresh in that shape writes; saves of one library on two threads at once write the same.
    Fake_source_compiler compiler;
    std::vector<Korvid_error> errors;
    auto build = [&](Graph_library& library, const std::vector<int>& links) {
        library.read_korvid("shaders.kvd", errors);
        Graph_node_class* mix = library.lookup_class("Mix");
        Graph_node* later = nullptr;
        for (int link : links) {
            Graph_node* node = library.add_node(std::make_unique<Graph_node>(mix, "n" + std::to_string(link)));
            if (later)
                later->set_input_attachment("a", node, "result", false);
            later = node;
        }
    };
    Graph_library library(compiler.services());
    build(library, {5, 4, 3, 2, 1, 0});
    graph_library_to_string(library);
    std::unique_ptr<Graph_node> gone = library.remove_node(library.nodes()[1].get());
    std::unique_ptr<Graph_node> also_gone = library.remove_node(library.nodes()[0].get());
    Graph_library fresh(compiler.services());
    build(fresh, {3, 2, 1, 0});
    EXPECT_EQ(graph_library_to_string(library), graph_library_to_string(fresh));

    // The removed node, whose recorded place the list now fills with another, feeds the list's first.
    ASSERT_TRUE(library.nodes()[0]->set_input_attachment("a", gone.get(), "result", false));
    const std::string text = graph_library_to_string(library);
    EXPECT_EQ(written_nodes(text), std::vector<std::string>({"n0", "n1", "n2", "n4", "n3"}));

    std::string first, second;
    std::thread other([&] { second = graph_library_to_string(library); });
    first = graph_library_to_string(library);
    other.join();
    EXPECT_EQ(first, text);
    EXPECT_EQ(second, text);
    library.nodes()[0]->remove_input_attachment("a", "");
}

TEST(Graph_write_order_test, EditorBlocksFarLargerThanTheNodesAreWrittenWhole)
{
    // The editor's block of one node nests elements of long names many times deeper than a
    // node's own text: the end tags repeat names written long before, while the text grew.
    Fake_source_compiler compiler;
    Graph_library library(compiler.services());
    std::vector<Korvid_error> errors;
    library.read_korvid("shaders.kvd", errors);
    Graph_node* node = library.add_node(std::make_unique<Graph_node>(library.lookup_class("Mix"), "a"));
    ASSERT_NE(node, nullptr);
    const int depth = 60;
    auto element = [](int level) { return "level_" + std::to_string(level) + "_" + std::string(90, 'x'); };
    Graph_write_options options;
    options.gui_data_writer = [&](const Graph_node&, Gui_data_writer& writer) {
        for (int level = 0; level < depth; ++level) {
            writer.start_element(element(level).c_str());
            writer.write_attribute("at", static_cast<float>(level) + 0.5f);
        }
        writer.start_element("leaf");
        writer.end_element();
        for (int level = 0; level < depth; ++level)
            writer.end_element();
    };
    std::string block = "    <gui_data>\n";
    for (int level = 0; level < depth; ++level)
        block += std::string(6 + 2 * level, ' ') + "<" + element(level) + " at=\"" + std::to_string(level) + ".5\">\n";
    block += std::string(6 + 2 * depth, ' ') + "<leaf/>\n";
    for (int level = depth - 1; level >= 0; --level)
        block += std::string(6 + 2 * level, ' ') + "</" + element(level) + ">\n";
    block += "    </gui_data>\n";
    EXPECT_EQ(graph_library_to_string(library, options),
              "<root>\n"
              "  <version major=\"2\" minor=\"0\"/>\n"
              "  <korvid_code file_name=\"shaders.kvd\"/>\n"
              "  <node name=\"a\" class=\"Mix\">\n"
              "    <input name=\"a\"/>\n"
              "    <input name=\"b\"/>\n"
              "    <input name=\"t\"/>\n"
              "    <output name=\"result\"/>\n" +
                  block +
                  "  </node>\n"
                  "</root>\n");
}

} // namespace
} // namespace COMPILER
} // namespace QV
