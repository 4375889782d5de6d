/*
 * Checks the copying of shader classes between a project and a toolbox. A call takes a node or a
 * class and a flag: false carries the class to the toolbox, true brings the toolbox's version into
 * the project. Classes used inside a packaged one travel before it. A class missing on the
 * receiving side is added, and one that differs is updated within its existing object, so pointers
 * to it stay good. The toolbox here is a plain in-memory library that notes the names added to it.
 */
#include "prod/veskgui/vgraph/toolbox_sync.h"

#include "base/log/testing/log_capture.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Ambrel_node_class;
using QV::COMPILER::Graph_node;
using QV::COMPILER::Graph_node_class;

struct Toolbox : Toolbox_host {
    QV::COMPILER::Graph_library library;
    bool view = true;
    std::vector<std::string> added;
    std::vector<Graph_node_class*> toolbox_classes() override
    {
        std::vector<Graph_node_class*> out;
        for (const auto& c : library.classes())
            out.push_back(c.get());
        return out;
    }
    Graph_node_class* find_toolbox_class(const std::string& name) override { return library.lookup_class(name); }
    bool has_tool_view() const override { return view; }
    Graph_node_class* add_to_toolbox(std::unique_ptr<Graph_node_class> c) override
    {
        // The name has to be read before the move, which leaves c empty. added lists new classes
        // alone: updating an existing class does not pass through here.
        added.push_back(c->get_name());
        return library.add_class(std::move(c));
    }
};

class Toolbox_sync_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    Toolbox_sync_test()
    {
        auto made = std::unique_ptr<Ambrel_node_class>(new Ambrel_node_class("Pack", false));
        pack = static_cast<Ambrel_node_class*>(project.add_node_class(std::move(made)));
        pack->add_node(library->lookup_class("Scalar")->create_instance("s1"));
        pack->add_node(library->lookup_class("Scalar")->create_instance("s2"));
        pack->add_node(library->lookup_class("Vec")->create_instance("v"));
        node = project.add_node(pack->create_instance("pack_1"));
    }
    Ambrel_node_class* pack = nullptr;
    Graph_node* node = nullptr;
    Toolbox toolbox;
    // Captures from the construction of the fixture on, so a test that expects a message to be
    // absent clears it first if an earlier call may have logged it.
    QV::LOG::TESTING::Log_capture log{0xFFF};
};

TEST_F(Toolbox_sync_test, a_packaged_class_travels_with_the_classes_it_uses)
{
    Graph_node_class* copy = Toolbox_sync::sync_toolbox(&project, &toolbox, node, false);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy, toolbox.library.lookup_class("Pack"));
    // Inner classes first, each once although used twice.
    EXPECT_EQ(toolbox.added, (std::vector<std::string>{"Scalar", "Vec", "Pack"}));
    EXPECT_TRUE(log.contains("Adding class 'Scalar' to library"));
    auto* graph = static_cast<Ambrel_node_class*>(copy);
    ASSERT_EQ(graph->nodes().size(), 3u);
    // The copied graph has to use the toolbox's own Scalar, or it would point into the project's
    // library.
    EXPECT_EQ(graph->find_node("s1")->get_class(), toolbox.library.lookup_class("Scalar"));
    EXPECT_NE(graph->find_node("s1")->get_class(), library->lookup_class("Scalar"));

    // Again: the toolbox has equivalents, nothing changes.
    toolbox.added.clear();
    // Otherwise messages of the first call could still match below.
    log.clear();
    EXPECT_EQ(Toolbox_sync::sync_toolbox(&project, &toolbox, node, false), copy);
    EXPECT_TRUE(toolbox.added.empty());
    EXPECT_FALSE(log.contains("Updating class"));

    // A changed class updates the toolbox's class object in place.
    pack->add_node(library->lookup_class("Vec")->create_instance("v2"));
    EXPECT_EQ(Toolbox_sync::sync_toolbox(&project, &toolbox, node, false), copy);
    EXPECT_TRUE(log.contains("Updating class 'Pack' in library"));
    // graph points to the first copy and sees the fourth node, which shows that the object was
    // updated and not replaced.
    EXPECT_EQ(graph->nodes().size(), 4u);
    EXPECT_EQ(graph->find_node("v2")->get_class(), toolbox.library.lookup_class("Vec"));
}

TEST_F(Toolbox_sync_test, without_a_tool_view_nothing_is_stored)
{
    toolbox.view = false;
    // Without a tool view, or without a toolbox at all, the call gives null.
    EXPECT_FALSE(Toolbox_sync::sync_toolbox(&project, &toolbox, node, false));
    EXPECT_TRUE(toolbox.library.classes().empty());
    EXPECT_FALSE(Toolbox_sync::sync_toolbox(&project, nullptr, node, false));
}

TEST_F(Toolbox_sync_test, a_toolbox_class_comes_into_the_project)
{
    // This call gives the toolbox its Pack; the node added there afterwards makes the two sides
    // differ.
    Toolbox_sync::sync_toolbox(&project, &toolbox, node, false);
    auto* in_toolbox = static_cast<Ambrel_node_class*>(toolbox.library.lookup_class("Pack"));
    in_toolbox->add_node(toolbox.library.lookup_class("Vec")->create_instance("extra"));
    // The project's classes keep their objects; the packaged one takes the toolbox's graph.
    Graph_node_class* back = Toolbox_sync::sync_toolbox(&project, &toolbox, node, true);
    EXPECT_EQ(back, pack);
    EXPECT_TRUE(log.contains("Updating class 'Pack' in project"));
    ASSERT_TRUE(pack->find_node("extra"));
    // The new node was made from the toolbox's Vec, but inside the project it has to use the
    // project's Vec.
    EXPECT_EQ(pack->find_node("extra")->get_class(), library->lookup_class("Vec"));
}

// A class "Scalar" of another compile of file: inputs float a (with a default when given)
// and, when gain, float gain.
std::unique_ptr<Graph_node_class> other_scalar(std::shared_ptr<QV::COMPILER::Compiled_korvid_source>& source,
                                               const std::string& file, bool gain, double a_default = -1)
{
    QV::COMPILER::Korvid_source_info info;
    QV::COMPILER::Korvid_shader_info shader;
    shader.name = "Scalar";
    shader.has_main = true;
    shader.inputs = {TESTING::declared("float", "a")};
    // The -1 of the declaration stands for no default value; 0 or more becomes the default of a.
    if (a_default >= 0) {
        shader.inputs[0].has_default = true;
        shader.inputs[0].default_value.numbers = {a_default};
    }
    if (gain)
        shader.inputs.push_back(TESTING::declared("float", "gain"));
    shader.outputs = {TESTING::declared("float", "result")};
    info.shaders.push_back(shader);
    // The caller receives the compile through source and can later compare it with the one a class
    // holds.
    source = std::make_shared<QV::COMPILER::Compiled_korvid_source>(file, std::move(info));
    return std::unique_ptr<Graph_node_class>(new QV::COMPILER::Source_node_class(source, "Scalar"));
}

TEST_F(Toolbox_sync_test, source_classes_match_by_file_and_declarations)
{
    // The first row repeats the fixture's Scalar. The others each change one thing, an extra
    // input, the file or a default value, and any one of these is enough to break equivalence. The
    // answer has to be the same when asked from the other side.
    const struct {
        const char* file;
        bool gain;
        double a_default;
        bool equivalent;
    } cases[] = {
        {"test.kvd", false, -1, true},
        {"test.kvd", true, -1, false},
        {"other.kvd", false, -1, false},
        {"test.kvd", false, 0.5, false},
    };
    for (const auto& c : cases) {
        std::shared_ptr<QV::COMPILER::Compiled_korvid_source> source;
        std::unique_ptr<Graph_node_class> other = other_scalar(source, c.file, c.gain, c.a_default);
        EXPECT_EQ(library->lookup_class("Scalar")->equivalent(other.get(), nullptr), c.equivalent) << c.file;
        EXPECT_EQ(other->equivalent(library->lookup_class("Scalar"), nullptr), c.equivalent) << c.file;
    }
    EXPECT_FALSE(library->lookup_class("Scalar")->equivalent(library->lookup_class("Vec"), nullptr));
}

TEST_F(Toolbox_sync_test, a_differing_source_class_takes_the_other_sides_compile_in_place)
{
    // The toolbox's "Scalar" comes from a newer compile of the file, with one input more.
    std::shared_ptr<QV::COMPILER::Compiled_korvid_source> newer;
    Graph_node_class* in_toolbox = toolbox.library.add_class(other_scalar(newer, "test.kvd", true));
    Graph_node_class* in_project = library->lookup_class("Scalar");
    Graph_node* s1 = pack->find_node("s1");

    EXPECT_EQ(Toolbox_sync::sync_toolbox(&project, &toolbox, s1, true), in_project);
    EXPECT_TRUE(log.contains("Updating class 'Scalar' in project"));
    EXPECT_EQ(library->lookup_class("Scalar"), in_project) << "the class object stays";
    // The project's class now shares the very compile object of the toolbox's class, and its
    // inputs went from one to two with it.
    EXPECT_EQ(static_cast<QV::COMPILER::Source_node_class*>(in_project)->get_source(), newer);
    ASSERT_EQ(in_project->inputs().size(), 2u);
    EXPECT_TRUE(s1->inputs().find("gain")) << "instances follow their class";
    EXPECT_TRUE(pack->find_node("s2")->inputs().find("gain"));
    EXPECT_TRUE(in_project->equivalent(in_toolbox, nullptr));

    // Both sides now agree: nothing more is updated either way.
    log.clear();
    // This time a class is passed instead of a node, in the direction of the toolbox, and the
    // toolbox's object comes back.
    EXPECT_EQ(Toolbox_sync::sync_toolbox(&project, &toolbox, in_project, false), in_toolbox);
    EXPECT_FALSE(log.contains("Updating class"));
    EXPECT_EQ(in_toolbox->inputs().size(), 2u);
}

} // namespace
