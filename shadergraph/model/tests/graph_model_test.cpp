/*
 * Exercises the shader graph model through its public calls: wiring nodes, editing classes,
 * reloading sources, cloning, merging and importing libraries. Most tests run on a fixture that
 * reads "shaders.kvd" through a fake compiler, which is where class Mix with its inputs a, b and t
 * and its output result comes from. A connection is stored at both of its ends, so many tests
 * change one end and then inspect the other. Handlers and editor data write each notification down
 * as text, and the tests compare the whole list, so that order and missing events count as much as
 * content.
 */
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/testing/graph_fixture.h"
#include "shadergraph/model/graph_node_class_generator.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace COMPILER {
namespace {

using TESTING::Fake_source_compiler;

// Every notification as one line of text, in order.
class Recorder : public Graph_event_handler {
public:
    // Filled in call order by whatever objects share the recorder, so one list shows how library,
    // class and node events interleave.
    std::vector<std::string> events;

    // The node is asked for its name during the call, so the text shows when the handler runs. A
    // rename from n to renamed gives "name n n>renamed": the node still answers with its old name
    // at that moment.
    void name_changed(Graph_node* node, const std::string& o, const std::string& n) override
    {
        events.push_back("name " + node->get_name() + " " + o + ">" + n);
    }
    // The type number tells the two parameter lists apart: the tests see 0 for inputs and 1 for
    // outputs.
    void parameter_value_changed(Graph_node* node, int type, const std::string& name) override
    {
        events.push_back("value " + node->get_name() + " " + std::to_string(type) + " " + name);
    }
    void parameter_value_changed(Graph_node_class* c, int type, const std::string& name) override
    {
        events.push_back("class value " + c->get_name() + " " + std::to_string(type) + " " + name);
    }
    // The brackets keep an empty member visible. Attaching "a.r" prints "a.r []", with the path
    // whole in the name, while detaching it prints "a [r]", with the path split.
    void attachment_created(Graph_node* node, int type, const std::string& name, const std::string& member) override
    {
        events.push_back("attached " + node->get_name() + " " + std::to_string(type) + " " + name + " [" + member + "]");
    }
    void attachment_deleted(Graph_node* node, int type, const std::string& name, const std::string& member) override
    {
        events.push_back("detached " + node->get_name() + " " + std::to_string(type) + " " + name + " [" + member + "]");
    }
    void parameter_added(Graph_node_class* c, int type, const std::string& name) override
    {
        events.push_back("added " + c->get_name() + " " + std::to_string(type) + " " + name);
    }
    void parameter_deleted(Graph_node_class* c, int type, const std::string& name) override
    {
        events.push_back("deleted " + c->get_name() + " " + std::to_string(type) + " " + name);
    }
    // Comes from the class while the node is being made, so it precedes the event for adding that
    // node to a library or graph.
    void instance_created(Graph_node_class* c, Graph_node* node) override
    {
        events.push_back("instance " + c->get_name() + " " + node->get_name());
    }
    // Overloads the library version further down. The "inner" prefix keeps a node placed inside a
    // packaged graph distinct from a top-level one.
    void node_added(Ambrel_node_class* graph, Graph_node* node) override
    {
        events.push_back("inner added " + graph->get_name() + " " + node->get_name());
    }
    void node_removed(Ambrel_node_class* graph, Graph_node* node) override
    {
        events.push_back("inner removed " + graph->get_name() + " " + node->get_name());
    }
    void node_added(Graph_library*, Graph_node* node) override { events.push_back("node added " + node->get_name()); }
    void node_removed(Graph_library*, Graph_node* node) override { events.push_back("node removed " + node->get_name()); }
    void class_added(Graph_library*, Graph_node_class* c) override { events.push_back("class added " + c->get_name()); }
    void class_removed(Graph_library*, Graph_node_class* c) override { events.push_back("class removed " + c->get_name()); }
};

// One test compares a parameter's type with a fresh lookup of the same name, so repeated lookups
// have to give equal pointers.
Graph_type_ptr builtin(const char* name) { return Graph_type_table::builtins().find(name); }

// Each test gets a new compiler and library, so edits to Mix do not leak into the next test. The
// generator's built-in classes are reached through static calls and are not reset here.
class Graph_model_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<Korvid_error> errors;
        // A fatal failure in SetUp keeps the test body from running, so the tests use mix without
        // checking it again.
        ASSERT_TRUE(library.read_korvid("shaders.kvd", errors));
        mix = library.lookup_class("Mix");
        ASSERT_NE(mix, nullptr);
    }
    // The library owns the node. The returned pointer is borrowed and serves only as long as the
    // node exists.
    Graph_node* add(const char* name) { return library.add_node(mix->create_instance(name)); }

    // Must be declared before the library, whose initializer calls services() on it. Members are
    // destroyed in reverse order, so the library also goes first.
    Fake_source_compiler compiler;
    Graph_library library{compiler.services()};
    // Borrowed from the library and set in SetUp.
    Graph_node_class* mix = nullptr;
};

// Gives null for a null parameter, for no attachment and for two or more, so a non-null result
// also proves that there is exactly one. The pointer leads into the parameter's own list, so fetch
// it again after the wiring changes.
const Graph_attachment* only_attachment(const Graph_parameter* parameter)
{
    return parameter && parameter->attachments().size() == 1 ? &parameter->attachments()[0] : nullptr;
}

TEST_F(Graph_model_test, AttachmentsAreRecordedOnBothEndsAndRemovedTogether)
{
    Graph_node* m = add("m");
    Graph_node* n = add("n");
    Recorder recorder;
    // Only n reports here. Changes made at m's end reach the list only if n is told of them.
    n->set_event_handler(&recorder);

    // Connects member r of input a to member g of m's result. Each end keeps its own member apart
    // and the far end's full path as target: n stores r and "result.g", m stores g and "a.r".
    ASSERT_TRUE(n->set_input_attachment("a.r", m, "result.g", false));
    const Graph_attachment* input = only_attachment(n->inputs().find("a"));
    const Graph_attachment* mirror = only_attachment(m->outputs().find("result"));
    ASSERT_TRUE(input && mirror);
    EXPECT_EQ(input->member, "r");
    EXPECT_EQ(input->node, m);
    EXPECT_EQ(input->target, "result.g");
    EXPECT_EQ(mirror->member, "g");
    EXPECT_EQ(mirror->node, n);
    EXPECT_EQ(mirror->target, "a.r");

    // The whole parameter has no attachment of its own: its member's stays.
    n->remove_attachment("a", true);
    EXPECT_EQ(n->inputs().find("a")->attachments().size(), 1u);
    // The member has to be named to remove its connection, and the mirror on m goes in the same
    // call.
    n->remove_attachment("a.r", true);
    EXPECT_TRUE(n->inputs().find("a")->attachments().empty());
    EXPECT_TRUE(m->outputs().find("result")->attachments().empty());

    ASSERT_TRUE(n->set_input_attachment("b", m, "result", false));
    // Removing from the output side takes the input's record too.
    m->remove_attachment("result", false);
    EXPECT_TRUE(n->inputs().find("b")->attachments().empty());
    // An unknown parameter at either end is refused with false, and neither attempt adds an event
    // to the list below.
    EXPECT_FALSE(n->set_input_attachment("nothing", m, "result", false));
    EXPECT_FALSE(n->set_input_attachment("a", m, "nothing", false));

    // Removing "a" is reported although it removed nothing, since only "a.r" was wired. The
    // removal made through m at the end is not reported to n, so the list stops at the attachment
    // of b.
    const std::vector<std::string> expected = {
        "attached n 0 a.r []", "detached n 0 a []", "detached n 0 a [r]", "attached n 0 b []",
    };
    EXPECT_EQ(recorder.events, expected);
}

// The parser returns the index of the separator, or -1 if there is none. A dot is dropped from the
// member, while an opening bracket stays part of it, so "in.x" gives "x" but "col[1]" gives "[1]".
TEST(Graph_attachment_names, SplitAtTheFirstSeparatorOutsideBraces)
{
    struct Case {
        const char* name;
        int index;
        const char* head;
        const char* member;
    };
    // Separators count only at brace depth zero. In "{a.b}.c" the dot at 2 is inside the braces
    // and the one at 5 splits. In "a}{.b" the depth goes to -1 and back to 0, so the dot at 3
    // splits; in "a}{}.b" it ends at -1 and nothing does.
    const Case cases[] = {
        {"", -1, "", ""},
        {"in", -1, "in", ""},
        {"in.x", 2, "in", "x"},
        {"col[1]", 3, "col", "[1]"},
        {"col[2].r", 3, "col", "[2].r"},
        {"a.b.c", 1, "a", "b.c"},
        {"a[0][1]", 1, "a", "[0][1]"},
        {"{a.b}", -1, "{a.b}", ""},
        {"{a.b}.c", 5, "{a.b}", "c"},
        // A closing brace without its opening one hides every later separator.
        {"a}.b", -1, "a}.b", ""},
        {"a}{.b", 3, "a}{", "b"},
        {"a}{}.b", -1, "a}{}.b", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Graph_parameter::parse_attachment_name(c.name), c.index) << c.name;
        // The starting text shows that both results are overwritten, also when the member is empty
        // and must be cleared.
        std::string head = "stale", member = "stale";
        Graph_parameter::split_attachment_name(c.name, head, member);
        EXPECT_EQ(head, c.head) << c.name;
        EXPECT_EQ(member, c.member) << c.name;
    }
}

TEST(Graph_parameter_lists, InsertPutsBeforeThePositionAndAppendsOutsideTheList)
{
    struct Case {
        std::vector<std::string> before;
        int position;
        std::vector<std::string> after;
    };
    // Positions from 0 to size-1 insert before that element. The size itself, anything larger and
    // any negative value append, so -5 behaves like -1 and is not counted from the end.
    const Case cases[] = {
        {{}, 0, {"new"}},
        {{}, -1, {"new"}},
        {{"a", "b"}, 0, {"new", "a", "b"}},
        {{"a", "b"}, 1, {"a", "new", "b"}},
        {{"a", "b"}, 2, {"a", "b", "new"}},
        {{"a", "b"}, 7, {"a", "b", "new"}},
        {{"a", "b"}, -1, {"a", "b", "new"}},
        {{"a", "b"}, -5, {"a", "b", "new"}},
    };
    for (const Case& c : cases) {
        Graph_parameter_list list;
        // The list is filled through append, so the order checked later depends only on the single
        // insert that follows.
        for (const std::string& name : c.before)
            list.append(Graph_parameter(builtin("float"), name));
        list.insert(c.position, Graph_parameter(builtin("float"), "new"));
        std::vector<std::string> names;
        for (size_t i = 0; i < list.size(); ++i)
            names.push_back(list[i].get_name());
        EXPECT_EQ(names, c.after) << c.position;
    }
}

TEST_F(Graph_model_test, AttachmentsAreFoundByTargetValidatedAndRemovedTogether)
{
    Graph_node* m = add("m");
    Graph_node* n = add("n");
    ASSERT_TRUE(n->set_input_attachment("a", m, "result", false));
    ASSERT_TRUE(n->set_input_attachment("b.r", m, "result.g", false));
    const Graph_parameter* result = m->outputs().find("result");
    // The index follows the order of wiring. A match needs both the node and the full target path,
    // so "b" does not find "b.r", the right path with the wrong node finds nothing, and a null
    // node finds nothing either.
    EXPECT_EQ(result->find_attachment_by_target(n, "a"), 0);
    EXPECT_EQ(result->find_attachment_by_target(n, "b.r"), 1);
    EXPECT_EQ(result->find_attachment_by_target(n, "b"), -1);
    EXPECT_EQ(result->find_attachment_by_target(m, "a"), -1);
    EXPECT_EQ(result->find_attachment_by_target(nullptr, "a"), -1);

    LOG::TESTING::Log_capture log(0xFFFF);
    const Graph_parameter* a = n->inputs().find("a");
    // A shader passed by reference takes an output of any type; a value is compared.
    Graph_parameter shader(builtin("Shader"), "s");
    EXPECT_TRUE(shader.validate_attachment("", m, "result", true, nullptr));
    EXPECT_TRUE(log.empty()) << log.all_text();
    // The same pair of types with the flag turned off now logs a mismatch but still returns true:
    // differing types are reported, not refused.
    EXPECT_TRUE(shader.validate_attachment("", m, "result", false, nullptr));
    EXPECT_TRUE(log.has("Incompatible attachment between \"s\" and \"result\"")) << log.all_text();
    log.clear();
    // A null node stands for the interface of the enclosing graph. The node n is top-level and has
    // none, so there is no target and the call does return false.
    EXPECT_FALSE(a->validate_attachment("", nullptr, "result", false, nullptr));
    EXPECT_TRUE(log.has("Attachment target not found")) << log.all_text();
    // Validation alone wires nothing.
    EXPECT_EQ(m->outputs().find("result")->attachments().size(), 2u);

    // Copying a parameter copies its attachment records as well. Clearing them on the copy must
    // leave nothing to be found by member either.
    Graph_parameter copy = *n->inputs().find("b");
    ASSERT_EQ(copy.attachments().size(), 1u);
    copy.remove_attachments();
    EXPECT_TRUE(copy.attachments().empty());
    EXPECT_EQ(copy.find_attachment_by_member("r"), -1);
}

TEST_F(Graph_model_test, NodesInAPackagedGraphAttachToItsInterface)
{
    auto graph = std::make_unique<Ambrel_node_class>("Pack", false);
    graph->append_parameter(true, Graph_parameter(builtin("Color"), "in_color"));
    Graph_node* inner = graph->add_node(mix->create_instance("inner"));
    // With a null node the name is looked up on the owning graph. Seen from inside, the graph's
    // input is a source, so the mirror lands in the graph's inputs and not in its outputs.
    ASSERT_TRUE(inner->set_input_attachment("a", nullptr, "in_color", false));
    const Graph_attachment* mirror = only_attachment(graph->inputs().find("in_color"));
    ASSERT_NE(mirror, nullptr);
    EXPECT_EQ(mirror->node, inner);
    EXPECT_EQ(mirror->target, "a");
    inner->remove_attachment("a", true);
    EXPECT_TRUE(graph->inputs().find("in_color")->attachments().empty());

    // A top-level node has no interface to attach to.
    Graph_node* top = add("top");
    // The call that worked inside the graph fails here, because the node is owned by the library
    // directly.
    EXPECT_FALSE(top->set_input_attachment("a", nullptr, "in_color", false));
}

TEST_F(Graph_model_test, NamesValuesClassesAndMembershipAreNotified)
{
    // One recorder serves the library, the class, the node and later the graph, which makes the
    // order between their events testable.
    Recorder recorder;
    library.set_event_handler(&recorder);
    mix->set_event_handler(&recorder);
    Graph_node* n = add("n");
    n->set_event_handler(&recorder);
    // The library's lookup has to follow the rename, so the new name finds the node and the old
    // one no longer does.
    n->set_name("renamed");
    EXPECT_EQ(library.lookup_node("renamed"), n);
    EXPECT_EQ(library.lookup_node("n"), nullptr);
    Graph_value half;
    half.numbers = {0.5};
    EXPECT_TRUE(n->set_input_value("t", half));
    // An unknown input name returns false and sends no event, unlike the successful call above it.
    EXPECT_FALSE(n->set_input_value("missing", half));
    EXPECT_TRUE(mix->set_input_value("t", half));
    // Position 99 lies past the end, so the parameter is appended.
    mix->insert_parameter(true, 99, Graph_parameter(builtin("float"), "extra"));
    mix->remove_parameter_internal(true, "extra");
    // Removing a name that does not exist still sends the deletion event. The false selects
    // outputs, so it is recorded with type 1.
    mix->remove_parameter_internal(false, "never_there");

    auto graph_owned = std::make_unique<Ambrel_node_class>("Pack", false);
    // add_class takes ownership and returns null on refusal. The cast keeps a null as null, so the
    // check after it still works.
    Ambrel_node_class* graph = static_cast<Ambrel_node_class*>(library.add_class(std::move(graph_owned)));
    ASSERT_NE(graph, nullptr);
    graph->set_event_handler(&recorder);
    Graph_node* inner = graph->add_node(mix->create_instance("inner"));
    // Removal hands ownership back: the same node object survives, with no owner, until the caller
    // lets it go.
    std::unique_ptr<Graph_node> taken = graph->remove_node(inner);
    EXPECT_EQ(taken.get(), inner);
    EXPECT_EQ(taken->get_owner(), nullptr);
    taken.reset();
    std::unique_ptr<Graph_node> removed = library.remove_node(n);
    EXPECT_EQ(library.lookup_node("renamed"), nullptr);
    // Destroying the removed node adds nothing to the list; its last event is the removal from the
    // library.
    removed.reset();
    // A second class of the same kind and name is refused, and no "class added" line appears for
    // it.
    EXPECT_EQ(library.add_class(std::make_unique<Ambrel_node_class>("Pack", false)), nullptr);
    // The graph's own handler is not needed for the last event, as "class removed" is sent by the
    // library.
    graph->set_event_handler(nullptr);
    std::unique_ptr<Graph_node_class> gone = library.remove_class(graph);
    EXPECT_NE(gone, nullptr);

    // The instance event precedes the adding event both times. Refused calls leave no line, and
    // the rename shows the old name before the arrow while later lines use the new one.
    const std::vector<std::string> expected = {
        "instance Mix n",
        "node added n",
        "name n n>renamed",
        "value renamed 0 t",
        "class value Mix 0 t",
        "added Mix 0 extra",
        "deleted Mix 0 extra",
        "deleted Mix 1 never_there",
        "class added Pack",
        "instance Mix inner",
        "inner added Pack inner",
        "inner removed Pack inner",
        "node removed renamed",
        "class removed Pack",
    };
    EXPECT_EQ(recorder.events, expected);
    EXPECT_EQ(mix->find_annotation("nothing"), -1);
    // Mix stays in the fixture's library after this local recorder is gone, so it must not keep
    // the pointer.
    mix->set_event_handler(nullptr);
}

TEST_F(Graph_model_test, NodesFollowTheirClassWhenItChanges)
{
    Graph_node* m = add("m");
    Graph_node* n = add("n");
    Graph_value value;
    value.numbers = {0.25};
    // The value and the two names set next belong to the node alone, so following the class must
    // not overwrite them.
    n->set_input_value("t", value);
    n->inputs().find("t")->set_external_name("Mix amount");
    n->inputs().find("t")->set_display_name("Amount");
    ASSERT_TRUE(n->set_input_attachment("a", m, "result", false));
    ASSERT_TRUE(n->set_input_attachment("b", m, "result", false));
    // Both inputs are put straight into the node's list and are unknown to the class. Only the
    // first has the name of a state variable, which decides whether it survives the sync.
    n->inputs().append(Graph_parameter(builtin("float3"), "normal"));
    n->inputs().append(Graph_parameter(builtin("float"), "not_state"));

    // The class drops a, makes b a float, keeps t.
    mix->remove_parameter_internal(true, "a");
    mix->inputs().find("b")->set_type(builtin("float"));
    // Brings the existing instances in line with the edited class. The checks on n come after it
    // because they expect the class's new input list.
    mix->sync_instances();

    // Starting from a, b, t, normal and not_state, the class's b and t remain in class order and
    // normal follows. The dropped a and the unknown not_state are gone.
    ASSERT_EQ(n->inputs().size(), 3u);
    EXPECT_EQ(n->inputs()[0].get_name(), "b");
    // The input b survives, but its connection was made while it was a Color and does not outlive
    // the change to float.
    EXPECT_TRUE(n->inputs()[0].attachments().empty());
    EXPECT_EQ(n->inputs()[0].get_type(), builtin("float"));
    EXPECT_EQ(n->inputs()[1].get_name(), "t");
    EXPECT_EQ(n->inputs()[1].get_value().numbers, value.numbers);
    // The node's own names for the input are its settings as much as the value.
    EXPECT_EQ(n->inputs()[1].get_external_name(), "Mix amount");
    EXPECT_EQ(n->inputs()[1].get_display_name(), "Amount");
    // The display name is kept as an annotation on the parameter, so losing the annotations would
    // lose the name.
    EXPECT_GE(n->inputs()[1].find_annotation("display_name"), 0);
    // A node-level input of a state variable stays, after the class's inputs.
    EXPECT_EQ(n->inputs()[2].get_name(), "normal");
    // No mirror of the dropped connections is left on the source.
    EXPECT_TRUE(m->outputs().find("result")->attachments().empty());
}

// Describes a shader as the compiler would report it: float inputs under the given names, one
// Color output called result, and a main function. An empty list leaves just the output. Callers
// adjust kind, defaults or techniques afterwards.
Korvid_shader_info shader_with_inputs(const std::string& name, const std::vector<std::string>& inputs)
{
    Korvid_shader_info shader;
    shader.name = name;
    shader.has_main = true;
    for (const std::string& input : inputs) {
        Korvid_parameter_info p;
        // The description holds types in the compiler's own form, so the table's type is
        // converted. The name must exist in the table, because the pointer is dereferenced
        // unchecked.
        p.type = to_itype(*builtin("float"));
        p.name = input;
        shader.inputs.push_back(p);
    }
    Korvid_parameter_info out;
    out.type = to_itype(*builtin("Color"));
    out.name = "result";
    shader.outputs.push_back(out);
    return shader;
}

TEST_F(Graph_model_test, ReloadedSourceRederivesClassesAndNodesUnlessItFails)
{
    Korvid_source_info first;
    first.shaders.push_back(shader_with_inputs("Glow", {"gain"}));
    // The fake compiler answers from this map by file name, so replacing an entry later plays the
    // part of editing the file.
    compiler.sources["glow.kvd"] = first;
    std::vector<Korvid_error> errors;
    ASSERT_TRUE(library.read_korvid("glow.kvd", errors));
    // Classes made by reading a source file are source classes, which is what makes this cast
    // valid.
    auto* glow = static_cast<Source_node_class*>(library.lookup_class("Glow"));
    ASSERT_NE(glow, nullptr);
    EXPECT_EQ(glow->get_source_file(), "glow.kvd");
    Graph_node* node = library.add_node(glow->create_instance("g"));
    Graph_value two;
    two.numbers = {2.0};
    // A value other than the class's own, to show later that the reload keeps what the node had
    // set.
    node->set_input_value("gain", two);

    Korvid_source_info second;
    second.shaders.push_back(shader_with_inputs("Glow", {"gain", "radius"}));
    compiler.sources["glow.kvd"] = second;
    // The reload goes through the source object, and no call to the library or to sync_instances
    // follows. The class gains radius and the existing node gets it too, while its gain stays 2.0.
    glow->get_source()->reload();
    ASSERT_EQ(glow->inputs().size(), 2u);
    ASSERT_EQ(node->inputs().size(), 2u);
    EXPECT_EQ(node->inputs()[1].get_name(), "radius");
    EXPECT_EQ(node->inputs().find("gain")->get_value().numbers, two.numbers);

    Korvid_source_info broken;
    Korvid_message error;
    error.code = 1;
    error.text = "syntax error";
    broken.errors.push_back(error);
    error.line = 7;
    error.text = "another";
    broken.errors.push_back(error);
    compiler.sources["glow.kvd"] = broken;
    // A failed reload keeps the last good interface. Both the class and the node still have two
    // inputs, and only has_errors tells that the source is broken now.
    glow->get_source()->reload();
    EXPECT_TRUE(glow->get_source()->has_errors());
    EXPECT_EQ(glow->inputs().size(), 2u);
    EXPECT_EQ(node->inputs().size(), 2u);

    // A file that does not compile gives no classes and hands its errors back, all in one
    // record of that file.
    errors.clear();
    EXPECT_FALSE(library.read_korvid("glow.kvd", errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].file, "glow.kvd");
    ASSERT_EQ(errors[0].errors.size(), 2u);
    // The errors are listed among the messages too, so both lists hold two entries although the
    // compiler reported only errors.
    EXPECT_EQ(errors[0].messages.size(), 2u);
    EXPECT_EQ(errors[0].errors[0].text, "syntax error");
    EXPECT_EQ(errors[0].errors[1].line, 7);
}

TEST_F(Graph_model_test, TechniqueSetsFollowTechniquesOfTechniquesOnce)
{
    // Glass has techniques gl and sw; gl has one of its own, and a damaged sw names Glass again.
    Korvid_source_info info;
    Korvid_shader_info glass = shader_with_inputs("Glass", {"a"});
    // The order inside a set does not matter: sw before gl here still compares equal to the
    // expected set of gl and sw.
    glass.techniques = {"sw", "gl"};
    Korvid_shader_info gl = shader_with_inputs("gl", {});
    gl.kind = Korvid_shader_info::Technique;
    gl.techniques = {"gl_fast"};
    Korvid_shader_info gl_fast = shader_with_inputs("gl_fast", {});
    gl_fast.kind = Korvid_shader_info::Technique;
    Korvid_shader_info sw = shader_with_inputs("sw", {});
    sw.kind = Korvid_shader_info::Technique;
    // This closes a loop from Glass through sw back to Glass. A walk that did not remember the
    // names it had expanded would never end.
    sw.techniques = {"Glass"};
    info.shaders = {glass, gl, gl_fast, sw};
    compiler.sources["techniques.kvd"] = info;
    std::vector<Korvid_error> errors;
    ASSERT_TRUE(library.read_korvid("techniques.kvd", errors));
    Graph_node* node = library.add_node(library.lookup_class("Glass")->create_instance("glass"));
    ASSERT_TRUE(node);
    std::vector<Technique_set> sets;
    node->get_technique_sets(sets);
    // Glass gives the first set, gl gives gl_fast, and sw gives Glass. Glass was expanded already,
    // so its own set is not added a second time.
    EXPECT_EQ(sets, (std::vector<Technique_set>{{"gl", "sw"}, {"gl_fast"}, {"Glass"}}));

    // A packaged graph counts only once flattened, and it is not flattened for this.
    auto* graph = static_cast<Ambrel_node_class*>(library.add_class(std::make_unique<Ambrel_node_class>("Packed", true)));
    ASSERT_TRUE(graph);
    // Glass has techniques, so an empty answer for the graph cannot come from a lack of them
    // inside it.
    Graph_node* inner = graph->add_node(library.lookup_class("Glass")->create_instance("inner"));
    ASSERT_TRUE(inner);
    Graph_node* packed = library.add_node(graph->create_instance("packed"));
    std::vector<Technique_set> none;
    packed->get_graph_technique_sets(none);
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(graph->get_cached_flattened(), nullptr);
}

TEST_F(Graph_model_test, IntrinsicClassesAreMadeOnceAndEachLibraryGetsItsOwnCopies)
{
    library.add_intrinsics();
    Graph_library other(compiler.services());
    other.add_intrinsics();
    // Two libraries were served by one compilation. The count holds only if the generator had no
    // built-in classes when the test began, since these are shared by the whole process.
    EXPECT_EQ(compiler.intrinsic_count, 1);
    Graph_node_class* mine = library.lookup_class("Math_float_add");
    Graph_node_class* theirs = other.lookup_class("Math_float_add");
    ASSERT_TRUE(mine && theirs);
    EXPECT_NE(mine, theirs);
    ASSERT_EQ(Graph_node_class_generator::get_builtin_classes().size(), 1u);
    // The generator keeps its own master class, and the libraries hold copies. Editing or removing
    // a copy therefore leaves the master usable for the next library.
    EXPECT_NE(Graph_node_class_generator::get_builtin_classes()[0].get(), mine);
    auto* source_class = static_cast<Source_node_class*>(mine);
    EXPECT_TRUE(source_class->is_intrinsic());
    EXPECT_FALSE(source_class->is_abstract());
    EXPECT_EQ(mine->inputs().size(), 2u);
    EXPECT_TRUE(library.has_intrinsics());

    // A second add does nothing; removing them from one library leaves the other's.
    library.add_intrinsics();
    // The fixture's library also holds the four classes from "shaders.kvd", while the other holds
    // intrinsics only. A second add that made duplicates would raise the difference above 4.
    EXPECT_EQ(library.classes().size(), other.classes().size() + 4);
    library.remove_intrinsics();
    EXPECT_FALSE(library.lookup_class("Math_float_add"));
    EXPECT_TRUE(other.lookup_class("Math_float_add"));

    // After the compiler drops its built-in classes they are made anew on the next request.
    Graph_node_class_generator::cleanup_builtin_classes();
    Graph_library third(compiler.services());
    third.add_intrinsics();
    // The third library finds no built-in classes after the cleanup, so the compiler is asked once
    // more and the count goes from 1 to 2.
    EXPECT_EQ(compiler.intrinsic_count, 2);
    EXPECT_TRUE(third.lookup_class("Math_float_add"));
}

TEST_F(Graph_model_test, PreparedIntrinsicClassesAreCompiledOnAnotherThreadAndTakenOnce)
{
    // Earlier tests may have left built-in classes behind, and then the start below would have
    // nothing to do.
    Graph_node_class_generator::cleanup_builtin_classes();
    const int before = compiler.intrinsic_count;
    // Only starts the work. The result is collected by the next add_intrinsics, which has to wait
    // for it before it can copy any class.
    Graph_node_class_generator::prepare_builtin_classes(&compiler);
    // A second start while one is pending changes nothing.
    Graph_node_class_generator::prepare_builtin_classes(&compiler);
    library.add_intrinsics();
    // The compiler's counters are read only after a call that has waited for the other thread. Two
    // starts added one compilation.
    EXPECT_EQ(compiler.intrinsic_count, before + 1);
    EXPECT_NE(compiler.intrinsic_thread, std::this_thread::get_id());
    ASSERT_TRUE(library.lookup_class("Math_float_add"));
    EXPECT_EQ(library.lookup_class("Math_float_add")->inputs().size(), 2u);
    // Made once: a later start has nothing to do.
    Graph_node_class_generator::prepare_builtin_classes(&compiler);
    Graph_library other(compiler.services());
    other.add_intrinsics();
    // Neither the third start nor the second library compiles again, because the classes taken by
    // the first library are still held.
    EXPECT_EQ(compiler.intrinsic_count, before + 1);
    EXPECT_TRUE(other.lookup_class("Math_float_add"));

    // A start nobody took is waited for when the classes are dropped; the next library
    // compiles them again on its own thread.
    Graph_node_class_generator::cleanup_builtin_classes();
    Graph_node_class_generator::prepare_builtin_classes(&compiler);
    Graph_node_class_generator::cleanup_builtin_classes();
    // The cleanup waited for the pending compilation, so it is counted already, giving before + 2,
    // although no library ever used its result.
    EXPECT_EQ(compiler.intrinsic_count, before + 2);
    Graph_library third(compiler.services());
    third.add_intrinsics();
    // That unused result was dropped, so the third library triggers a compilation of its own. It
    // runs on the calling thread, as nothing was prepared.
    EXPECT_EQ(compiler.intrinsic_count, before + 3);
    EXPECT_EQ(compiler.intrinsic_thread, std::this_thread::get_id());
    EXPECT_TRUE(third.lookup_class("Math_float_add"));
}

TEST(Technique_sets, MergingJoinsEverySetsThatShareANameInThePlaceOfTheFirst)
{
    // In the fourth case {x, a} shares x with {b, x} and a with {a}, so all three become {a, b, x}
    // in the place of {a}, behind {c}. An empty set shares no name with any other, so it stays
    // where it is.
    const struct {
        std::vector<Technique_set> given;
        std::vector<Technique_set> merged;
    } cases[] = {
        {{}, {}},
        {{{"a"}, {"b"}}, {{"a"}, {"b"}}},
        {{{"a"}, {"b"}, {"a", "b"}, {"c"}}, {{"a", "b"}, {"c"}}},
        {{{"c"}, {"a"}, {"b", "x"}, {"x", "a"}}, {{"c"}, {"a", "b", "x"}}},
        {{{"a"}, {}, {"a"}}, {{"a"}, {}}},
    };
    for (const auto& c : cases) {
        std::vector<Technique_set> sets = c.given;
        merge_technique_sets(sets);
        EXPECT_EQ(sets, c.merged);
    }
}

TEST_F(Graph_model_test, SourceClassesAnswerWhatTheirShaderDeclares)
{
    Korvid_source_info info;
    Korvid_shader_info plain = shader_with_inputs("Plain", {"p"});
    // Without a main function a shader is abstract, unless it names a technique, as the next one
    // does.
    plain.has_main = false;
    Korvid_shader_info with_technique = shader_with_inputs("With_technique", {"p"});
    with_technique.has_main = false;
    with_technique.techniques = {"Fast"};
    Korvid_shader_info technique = shader_with_inputs("Technique", {});
    // The helper has set has_main, so this class is abstract because of its kind alone.
    technique.kind = Korvid_shader_info::Technique;
    Korvid_shader_info dependent = shader_with_inputs("Dependent", {"uv", "scale"});
    // The input uv has a default that is an expression, so no literal is available for it. The
    // input scale has the literal 3.0. Both are marked as having a default.
    dependent.inputs[0].dependent_default = true;
    dependent.inputs[0].has_default = true;
    dependent.inputs[1].has_default = true;
    dependent.inputs[1].default_value.numbers = {3.0};
    dependent.state_variables_used = {"normal"};
    dependent.state_functions_used = {"area"};
    // Lights are not in the list of state variables, yet "lights" is answered as referenced
    // because of this flag.
    dependent.uses_lights = true;
    // The annotation carries nothing but its type, so the type's name "bsdf_name" is what marks
    // the class as a BSDF.
    Graph_annotation bsdf_name;
    auto annotation_type = std::make_shared<Graph_type>();
    annotation_type->kind = Graph_type_kind::Struct;
    annotation_type->name = "bsdf_name";
    bsdf_name.type = annotation_type;
    dependent.annotations.push_back(bsdf_name);
    info.shaders = {plain, with_technique, technique, dependent};
    compiler.sources["kinds.kvd"] = info;
    std::vector<Korvid_error> errors;
    ASSERT_TRUE(library.read_korvid("kinds.kvd", errors));

    EXPECT_TRUE(library.lookup_class("Plain")->is_abstract());
    EXPECT_FALSE(library.lookup_class("With_technique")->is_abstract());
    EXPECT_TRUE(library.lookup_class("Technique")->is_abstract());
    EXPECT_FALSE(mix->is_abstract());
    auto* dep = static_cast<Source_node_class*>(library.lookup_class("Dependent"));
    EXPECT_TRUE(dep->is_bsdf());
    EXPECT_FALSE(static_cast<Source_node_class*>(mix)->is_bsdf());
    EXPECT_TRUE(dep->is_state_variable_referenced("normal"));
    EXPECT_FALSE(dep->is_state_variable_referenced("position"));
    EXPECT_TRUE(dep->is_state_variable_referenced("lights"));
    EXPECT_TRUE(dep->is_state_function_referenced("area"));
    EXPECT_FALSE(dep->is_state_function_referenced("other"));

    // The instance is not added to a library, so this pointer owns it. Defaults are put on the
    // node as it is created.
    std::unique_ptr<Graph_node> node = dep->create_instance("d");
    // The expression default wins over any literal; a literal default is kept.
    EXPECT_TRUE(node->inputs().find("uv")->get_ignore_value());
    // The parameter is flagged to ignore its value and holds none, so nobody can mistake a
    // placeholder for the real default.
    EXPECT_FALSE(node->inputs().find("uv")->has_value());
    EXPECT_FALSE(node->inputs().find("scale")->get_ignore_value());
    EXPECT_EQ(node->inputs().find("scale")->get_value().numbers, std::vector<double>{3.0});
}

TEST_F(Graph_model_test, PackagedGraphsCloneWithTheirWiringAndCompareByStructure)
{
    auto graph = std::make_unique<Ambrel_node_class>("Pack", true);
    graph->append_parameter(true, Graph_parameter(builtin("Color"), "in_color"));
    graph->append_parameter(false, Graph_parameter(builtin("Color"), "out_color"));
    Graph_node* first = graph->add_node(mix->create_instance("first"));
    Graph_node* second = graph->add_node(mix->create_instance("second"));
    // Builds the chain in_color to first.a, then first.result to second.b. It covers both kinds of
    // wiring that a clone must redirect: to the interface and between nodes.
    ASSERT_TRUE(first->set_input_attachment("a", nullptr, "in_color", false));
    ASSERT_TRUE(second->set_input_attachment("b", first, "result", false));

    Graph_class_map map;
    // Copies the graph and its nodes but keeps the classes: the copied nodes are further instances
    // of the same Mix.
    std::unique_ptr<Graph_node_class> copy_owned = graph->clone(map);
    auto* copy = static_cast<Ambrel_node_class*>(copy_owned.get());
    EXPECT_TRUE(copy->is_graph());
    ASSERT_EQ(copy->nodes().size(), 2u);
    Graph_node* copy_first = copy->find_node("first");
    Graph_node* copy_second = copy->find_node("second");
    ASSERT_TRUE(copy_first && copy_second);
    EXPECT_NE(copy_first, first);
    EXPECT_EQ(copy_first->get_owner(), copy);
    // These checks compare node pointers, not names. A clone that copied the records unchanged
    // would pass by name and still point into the original graph.
    EXPECT_EQ(only_attachment(copy_second->inputs().find("b"))->node, copy_first);
    EXPECT_EQ(only_attachment(copy_first->outputs().find("result"))->node, copy_second);
    EXPECT_EQ(only_attachment(copy->inputs().find("in_color"))->node, copy_first);
    // The original keeps its own wiring.
    EXPECT_EQ(only_attachment(second->inputs().find("b"))->node, first);
    // Two nodes of the original and two of the copy are registered with the one class.
    EXPECT_EQ(mix->instances().size(), 4u);

    EXPECT_TRUE(graph->equivalent(copy, nullptr));
    EXPECT_TRUE(graph->equivalent(graph.get(), nullptr));
    Graph_value value;
    value.numbers = {0.75};
    // One differing input value is enough to end the equivalence, so the comparison covers
    // settings and not just nodes and wiring.
    copy_second->set_input_value("t", value);
    EXPECT_FALSE(graph->equivalent(copy, nullptr));
    EXPECT_FALSE(graph->equivalent(mix, nullptr));

    // Deep clone into another library: the shared source class is cloned once.
    Graph_library other(compiler.services());
    Graph_class_map deep;
    // Clones the classes the nodes use as well, and puts everything into the other library. It
    // ends with two classes, Pack and one Mix, although two nodes use Mix.
    Ambrel_node_class* cloned = graph->deep_clone(other, deep);
    ASSERT_NE(cloned, nullptr);
    EXPECT_EQ(other.classes().size(), 2u);
    Graph_node_class* mix_copy = other.lookup_class("Mix");
    ASSERT_NE(mix_copy, nullptr);
    EXPECT_NE(mix_copy, mix);
    EXPECT_EQ(cloned->find_node("first")->get_class(), mix_copy);
    EXPECT_EQ(cloned->find_node("second")->get_class(), mix_copy);
    copy_owned.reset();
}

TEST_F(Graph_model_test, NodesAreFoundAtAnyDepthWithDirectMatchesFirst)
{
    auto inner = std::make_unique<Ambrel_node_class>("Inner", false);
    Graph_node* nested_x = inner->add_node(mix->create_instance("x"));
    inner->add_node(mix->create_instance("deep_only"));
    // The library takes over the same object, so nested_x still points to a live node after the
    // move.
    Ambrel_node_class* inner_class = static_cast<Ambrel_node_class*>(library.add_class(std::move(inner)));

    // Declared after the inner class was added to the fixture's library, so this graph and its
    // instance of that class are destroyed first.
    Ambrel_node_class outer("Outer", false);
    outer.add_node(inner_class->create_instance("p"));
    // The search goes from the instance p into the nodes of its class. Once an x is added directly
    // it wins, although p was added earlier and holds an x too.
    EXPECT_EQ(outer.find_node_recursively("x"), nested_x);
    Graph_node* direct_x = outer.add_node(mix->create_instance("x"));
    EXPECT_EQ(outer.find_node_recursively("x"), direct_x);
    EXPECT_EQ(outer.find_node_recursively("deep_only"), inner_class->find_node("deep_only"));
    EXPECT_EQ(outer.find_node_recursively("none"), nullptr);

    EXPECT_STREQ(Ambrel_node_class::get_material_component_name(8), "volume_scattering");
    // An index without a component gives null, so callers have to check the result before they use
    // it as text.
    EXPECT_EQ(Ambrel_node_class::get_light_component_name(3), nullptr);
    EXPECT_TRUE(Ambrel_node_class::is_light_component("radiant_exitance"));
    EXPECT_FALSE(Ambrel_node_class::is_material_component("Surface"));
}

// Stands in for the real flattening and counts how often it is asked. An empty result will do,
// because the cache test needs only a non-null graph.
class Counting_flattener : public Graph_flattener {
public:
    int calls = 0;
    std::unique_ptr<Flattened_graph> flatten(const Ambrel_node_class&) override
    {
        ++calls;
        return std::make_unique<Flattened_graph>();
    }
};

TEST_F(Graph_model_test, FlattenedGraphIsCachedUntilTheGraphChanges)
{
    Counting_flattener flattener;
    Ambrel_node_class graph("Pack", false);
    ASSERT_NE(graph.get_flattened(flattener), nullptr);
    graph.get_flattened(flattener);
    // The second request was answered from the cache, so the flattener ran just once.
    EXPECT_EQ(flattener.calls, 1);
    // A change of the interface drops the cached result, and so does the added node further down.
    // Each raises the count by one at the next request.
    graph.append_parameter(true, Graph_parameter(builtin("float"), "x"));
    graph.get_flattened(flattener);
    EXPECT_EQ(flattener.calls, 2);
    graph.add_node(mix->create_instance("n"));
    graph.get_flattened(flattener);
    EXPECT_EQ(flattener.calls, 3);
}

TEST_F(Graph_model_test, MergeMovesWhatIsNewAndBindsNodesToTheClassesKept)
{
    Graph_library other(compiler.services());
    std::vector<Korvid_error> errors;
    // Reads the same file as the fixture, so each library has a Mix of its own and the merge has
    // to choose between them.
    ASSERT_TRUE(other.read_korvid("shaders.kvd", errors));
    Korvid_source_info extra;
    extra.shaders.push_back(shader_with_inputs("Extra", {"e"}));
    compiler.sources["extra.kvd"] = extra;
    ASSERT_TRUE(other.read_korvid("extra.kvd", errors));
    Graph_node_class* other_mix = other.lookup_class("Mix");
    Graph_node* moved = other.add_node(other_mix->create_instance("moved"));
    other.add_node(other.lookup_class("Extra")->create_instance("extra_node"));
    // Takes the name in this library first, so that the node of the same name in the other one
    // cannot be moved.
    add("moved_clash");
    // A node whose name this library has stays behind, and so does its wiring.
    Graph_node* clash = other.add_node(other_mix->create_instance("moved_clash"));
    // This wiring ties a node that is not taken over to one that is. Without cleaning up, the
    // moved node would keep a record that points to a node outside its new library.
    ASSERT_TRUE(clash->set_input_attachment("a", moved, "result", false));

    library.merge(other);
    EXPECT_TRUE(moved->outputs().find("result")->attachments().empty());
    // The other library ends up empty, including what was not taken over, so other_mix and clash
    // are not used after the merge.
    EXPECT_TRUE(other.classes().empty());
    EXPECT_TRUE(other.nodes().empty());
    // The pointers are equal: the node itself was moved, not copied, so pointers to it stay
    // usable.
    ASSERT_EQ(library.lookup_node("moved"), moved);
    // The class of the name this library already had wins.
    EXPECT_EQ(moved->get_class(), mix);
    ASSERT_NE(library.lookup_class("Extra"), nullptr);
    // No Extra existed here, so that class was moved along with its node.
    EXPECT_EQ(library.lookup_node("extra_node")->get_class(), library.lookup_class("Extra"));

    // An import that imports this library's file would close a cycle.
    library.set_file_path("root.xkvd");
    Graph_library with_import(compiler.services());
    auto import = std::make_unique<Graph_library>(compiler.services());
    import->set_file_path("lib.xkvd");
    auto back = std::make_unique<Graph_library>(compiler.services());
    // Libraries are recognised by file path, so this one counts as the library being merged into,
    // although it is another object.
    back->set_file_path("root.xkvd");
    import->add_import(std::move(back));
    with_import.add_import(std::move(import));
    library.merge(with_import);
    // The merge leaves out lib.xkvd as an import, because root.xkvd would then import itself
    // through it.
    EXPECT_FALSE(library.has_import("lib.xkvd"));
}

TEST_F(Graph_model_test, MemberTypesResolveThroughStructsArraysAndComponents)
{
    // A struct type provided by the fake compiler, with a float, an array and a colour among its
    // fields. The cases below depend on these.
    const Graph_type_ptr light = compiler.light_type;
    const Graph_type_ptr lights = Graph_type_table::make_array(light, 2);
    // Paths are resolved step by step: "[1].color" on the array takes an element and then its
    // field. A group of components gives a vector of the same base, so "xy" of int3 is int2. Index
    // 3 is out of range for weights, malformed indexes fail, and an empty path gives the type
    // itself.
    const struct {
        Graph_type_ptr type;
        const char* member;
        const char* expected;   // null: does not resolve
    } cases[] = {
        {builtin("Color"), "r", "float"},
        {builtin("Color"), "rgb", "float3"},
        {builtin("float2"), "z", nullptr},
        {builtin("int3"), "xy", "int2"},
        {builtin("float"), "x", nullptr},
        {light, "intensity", "float"},
        {light, "weights[2]", "float"},
        {light, "weights[3]", nullptr},
        {light, "color.g", "float"},
        {light, "nothing", nullptr},
        {lights, "[1].color", "Color"},
        {lights, "[1]", "Light_desc"},
        {lights, "[x]", nullptr},
        {lights, "[1", nullptr},
        {builtin("Color"), "", "Color"},
    };
    for (const auto& c : cases) {
        // Adds the member path to a failure message, as the table loop would otherwise not show
        // which case failed.
        SCOPED_TRACE(c.member);
        Graph_type_ptr found = member_type(c.type, c.member);
        // A null expectation needs its own branch, since the names are compared only when one is
        // expected. A failed lookup then prints "(null)" instead of being dereferenced.
        if (!c.expected)
            EXPECT_EQ(found, nullptr);
        else
            EXPECT_EQ(found ? found->name : "(null)", c.expected);
    }
}

TEST_F(Graph_model_test, FailedWiringAndRefusedChangesAreLogged)
{
    LOG::TESTING::Log_capture log(0xFFFF);
    Graph_node* m = add("m");
    Graph_node* n = add("n");
    // The flag and the message are independent: a mismatch of types is logged and the connection
    // is still made. A null message means that nothing at all may be logged, as for the float t
    // fed from "result.g".
    const struct {
        const char* input;
        const char* source;
        bool ok;
        const char* message;
    } cases[] = {
        {"missing", "result", false, "Node \"n\" does not have a parameter named \"missing\""},
        {"a.q", "result", false, "Parameter member \"q\" not found"},
        {"a", "nothing", false, "Parameter \"nothing\" not found"},
        {"a", "result.q", false, "Parameter \"result.q\" not found"},
        // A float into a colour is reported as an error and still made.
        {"a", "result.r", true, "Incompatible attachment between \"a\" and \"result.r\""},
        {"a.g", "result", true, "Incompatible attachment between \"a.g\" and \"result\""},
        {"t", "result.g", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        // Each case must see its own messages only, since the last one checks for an empty log.
        log.clear();
        EXPECT_EQ(n->set_input_attachment(c.input, m, c.source, false), c.ok);
        if (c.message) {
            EXPECT_TRUE(log.has(c.message)) << log.all_text();
            const auto errors = log.with_severity(QV::LOG::SEV_ERROR);
            ASSERT_FALSE(errors.empty()) << log.all_text();
            EXPECT_EQ(errors[0].module, QV::SYSTEM::M_COMP);
            EXPECT_EQ(errors[0].number, 7);
        } else {
            EXPECT_TRUE(log.empty()) << log.all_text();
        }
        // A refused connection leaves nothing behind.
        if (!c.ok && std::string(c.input) != "missing") {
            EXPECT_TRUE(log.contains("Error attaching node \"n\" parameter")) << log.all_text();
        }
    }
    log.clear();
    EXPECT_FALSE(n->set_input_attachment("a", nullptr, "in_color", false));
    EXPECT_TRUE(log.has("Attachment target not found")) << log.all_text();

    log.clear();
    // The name alone causes the refusal; a different source file does not make the class a
    // different one.
    EXPECT_EQ(library.add_class(std::make_unique<Source_node_class>("Mix", "other.kvd")), nullptr);
    EXPECT_TRUE(log.has("class 'Mix' is already in library - not added")) << log.all_text();
    Graph_library imported(compiler.services());
    // A read-only library refuses classes and nodes alike. Each refusal returns null and logs its
    // own message.
    imported.set_read_only(true);
    EXPECT_EQ(imported.add_class(std::make_unique<Ambrel_node_class>("P", false)), nullptr);
    EXPECT_TRUE(log.has("graph library is imported (read only) - class 'P' not added")) << log.all_text();
    EXPECT_EQ(imported.add_node(mix->create_instance("x")), nullptr);
    EXPECT_TRUE(log.has("graph library is imported (read only) - node not added")) << log.all_text();
}

TEST_F(Graph_model_test, RenamedParametersKeepTheirWiring)
{
    Graph_node* m = add("m");
    Graph_node* n = add("n");
    ASSERT_TRUE(n->set_input_attachment("a", m, "result", false));
    // The second record points to a member of the output, so the rename has to replace the front
    // of "result.r" and keep the ".r".
    ASSERT_TRUE(n->set_input_attachment("b", m, "result.r", false));
    m->rename_parameter("result", "colour", "Colour", false);
    EXPECT_EQ(m->outputs()[0].get_name(), "colour");
    EXPECT_EQ(m->outputs()[0].get_display_name(), "Colour");
    // The inputs' records follow, member parts included.
    EXPECT_EQ(only_attachment(n->inputs().find("a"))->target, "colour");
    EXPECT_EQ(n->inputs().find("b")->attachments()[0].target, "colour.r");
    // Works only if both ends agree on the new name: the record "colour.r" has to lead back to its
    // mirror. Of the two mirrors the one for a remains.
    n->remove_attachment("b", true);
    EXPECT_EQ(m->outputs()[0].attachments().size(), 1u);

    // A packaged graph's input renamed: the inner wiring and every instance follow.
    auto owned = std::make_unique<Ambrel_node_class>("Pack", false);
    // Taken before ownership moves to the library, which keeps the same object, so the pointer
    // stays good.
    Ambrel_node_class* graph = owned.get();
    graph->append_parameter(true, Graph_parameter(builtin("Color"), "in_a"));
    Graph_node* inner = graph->add_node(mix->create_instance("inner"));
    ASSERT_TRUE(inner->set_input_attachment("a", nullptr, "in_a", false));
    library.add_class(std::move(owned));
    Graph_node* use = add("use_source");
    Graph_node* user = library.add_node(graph->create_instance("user"));
    ASSERT_TRUE(user->set_input_attachment("in_a", use, "result", false));
    // One call on the class has to reach the graph's interface, the inner node's target, the input
    // of the instance user, and the mirror on the node that feeds that instance.
    graph->rename_parameter(true, "in_a", "in_b", "");
    EXPECT_EQ(graph->inputs()[0].get_name(), "in_b");
    EXPECT_EQ(only_attachment(inner->inputs().find("a"))->target, "in_b");
    ASSERT_NE(user->inputs().find("in_b"), nullptr);
    EXPECT_EQ(only_attachment(user->inputs().find("in_b"))->node, use);
    EXPECT_EQ(only_attachment(use->outputs().find("result"))->target, "in_b");
}

TEST_F(Graph_model_test, NodeAnnotationsComeBeforeTheClassOnes)
{
    // Builds an annotation with a single string field, much like "shader_type" with the given
    // text. The field must be added before the zero value is made, since the value gets its
    // elements from the type.
    auto shader_type = [](const std::string& text) {
        auto type = std::make_shared<Graph_type>();
        type->kind = Graph_type_kind::Struct;
        type->name = "shader_type";
        type->fields.push_back({"type", Graph_type_table::builtins().find("String")});
        Graph_annotation annotation;
        annotation.type = type;
        annotation.value = make_zero_value(*type);
        annotation.value.elements[0].text = text;
        return annotation;
    };
    Graph_node* n = add("n");
    EXPECT_EQ(n->get_shader_type(), "");
    mix->annotations().push_back(shader_type("material"));
    // The node was created before the class got this annotation, so the class is asked at the time
    // of the call and nothing was copied into the node.
    EXPECT_EQ(n->get_shader_type(), "material");
    n->annotations().push_back(shader_type("light"));
    // Both annotations exist now, and the node's own one is found first.
    EXPECT_EQ(n->get_shader_type(), "light");
    EXPECT_EQ(n->find_annotation("none"), nullptr);
}

TEST_F(Graph_model_test, ImportedClassesAndNodesAreShadowedByKindAndName)
{
    // This library imports B and C; both import D. B and D define a graph "Shared", D a node
    // "d_node" and a graph named like the own source class "Mix".
    auto make = [this](const std::string& path) {
        // This local name hides the fixture's library inside the lambda; only the compiler is
        // taken from the fixture.
        auto library = std::make_unique<Graph_library>(compiler.services());
        library->set_file_path(path);
        return library;
    };
    auto d = make("d.xkvd");
    d->add_class(std::make_unique<Ambrel_node_class>("Shared", false));
    // Shares a name with the source class here but is a graph. Shadowing goes by kind and name
    // together, so both are listed.
    d->add_class(std::make_unique<Ambrel_node_class>("Mix", false));
    d->add_class(std::make_unique<Ambrel_node_class>("Only_d", false));
    // Kept to tell this object from the second library with the same path, after ownership has
    // moved on.
    Graph_library* d_raw = d.get();
    d->add_node(mix->create_instance("d_node"));
    auto d_again = make("d.xkvd");   // the same file reached along a second path
    // A class that exists only in the second copy. If it turned up in the listing, the file would
    // have been visited twice.
    d_again->add_class(std::make_unique<Ambrel_node_class>("Shadowed_copy", false));
    auto b = make("b.xkvd");
    b->add_class(std::make_unique<Ambrel_node_class>("Shared", false));
    Graph_node_class* b_shared = b->classes()[0].get();
    b->add_import(std::move(d));
    auto c = make("c.xkvd");
    c->add_import(std::move(d_again));
    // The order matters: through this import the first copy of d.xkvd is reached before the one
    // under c.xkvd.
    library.add_import(std::move(b));
    library.add_import(std::move(c));
    auto own_graph = std::make_unique<Ambrel_node_class>("Own_graph", false);
    Graph_node* inner = own_graph->add_node(mix->create_instance("inner_only"));
    library.add_class(std::move(own_graph));
    add("top");

    std::vector<std::string> names;
    for (Graph_node_class* node_class : library.all_classes())
        names.push_back(node_class->get_name());
    // The library's own five classes come first, then Shared from b.xkvd, then Mix and Only_d from
    // d.xkvd. The Shared of d.xkvd is hidden by the one found before it.
    const std::vector<std::string> expected = {"Texture_lookup", "Mix", "Everything", "Bsdf_lambert",
                                               "Own_graph", "Shared", "Mix", "Only_d"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(library.all_classes()[5], b_shared);
    // The class is listed by all_classes but is not contained: contains answers for the library's
    // own classes and leaves imports out.
    EXPECT_FALSE(library.contains(b_shared));
    EXPECT_TRUE(library.contains(mix));

    std::vector<Graph_node*> nodes = library.all_nodes();
    // These are top and d_node. Nodes inside packaged graphs are not listed, and find_node reaches
    // them only with its flag set.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[1]->get_name(), "d_node");
    EXPECT_EQ(library.find_node("d_node", false), nodes[1]);
    EXPECT_EQ(library.find_node("inner_only", false), nullptr);
    EXPECT_EQ(library.find_node("inner_only", true), inner);

    std::map<std::string, const Graph_library*> imported;
    library.get_imported_libs(imported);
    // The size is checked before the map is indexed, because indexing a missing key would add an
    // entry.
    ASSERT_EQ(imported.size(), 3u);
    EXPECT_EQ(imported["d.xkvd"], d_raw);
    EXPECT_TRUE(library.has_import("d.xkvd"));
    EXPECT_FALSE(library.has_import("e.xkvd"));
}

// Writes events to a log outside itself, so the original and its clones share one list. Each clone
// adds an apostrophe to the tag, which shows which of them was called.
class Recording_data : public Graph_data {
public:
    // The log is borrowed and has to outlive this object and all its clones.
    explicit Recording_data(std::vector<std::string>* log, const std::string& tag) : m_log(log), m_tag(tag) {}
    void event(Event_code code, Graph_node* node, const std::string& first, const std::string& second) override
    {
        // An empty second text is left out with its arrow, and an empty first one leaves a
        // trailing space, which the expected lines contain as well.
        m_log->push_back(m_tag + " " + std::to_string(code) + " " + (node ? node->get_name() : "-") + " " + first +
                         (second.empty() ? "" : ">" + second));
    }
    std::unique_ptr<Graph_data> clone(Graph_node* node) const override
    {
        // A question mark would show that the clone was made without its new node. The expected
        // tag "n'" therefore also proves that the node was passed.
        return std::make_unique<Recording_data>(m_log, m_tag + "'" + (node ? "" : "?"));
    }
    std::unique_ptr<Graph_data> clone(Graph_node_class*) const override
    {
        return std::make_unique<Recording_data>(m_log, m_tag + "'");
    }

private:
    std::vector<std::string>* m_log;
    std::string m_tag;
};

TEST_F(Graph_model_test, EditorDataHearsOfItsNodeAndIsCopiedWithIt)
{
    // Declared before the graph, so it still exists when the graph's data objects are destroyed.
    std::vector<std::string> log;
    auto owned = std::make_unique<Ambrel_node_class>("Pack", false);
    Ambrel_node_class* graph = owned.get();
    graph->append_parameter(true, Graph_parameter(builtin("Color"), "in_a"));
    // None of the expected lines carries this tag. The class's data is here to show that cloning
    // the class copies it.
    graph->set_data(std::make_unique<Recording_data>(&log, "class"));
    Graph_node* m = graph->add_node(mix->create_instance("m"));
    Graph_node* n = graph->add_node(mix->create_instance("n"));
    n->set_data(std::make_unique<Recording_data>(&log, "n"));
    ASSERT_TRUE(n->set_input_attachment("a.r", m, "result.g", false));
    n->remove_attachment("a.r", true);
    n->add_parameter(true, Graph_parameter(builtin("float"), "extra"));
    n->remove_parameter(true, "extra");
    n->set_name("n2");
    graph->internal_input_changed();

    Graph_class_map map;
    std::unique_ptr<Graph_node_class> copy = graph->clone(map);
    ASSERT_NE(copy->get_data(), nullptr);
    Graph_node* copied = static_cast<Ambrel_node_class*>(copy.get())->find_node("n2");
    ASSERT_NE(copied->get_data(), nullptr);
    // Only the copy's data hears of this rename; the original's tag must not appear again.
    copied->set_name("n3");

    // In order: attaching a.r, detaching it, adding and removing extra, the rename,
    // internal_input_changed with an empty name, and the rename of the copy. The node m has no
    // data and leaves no line.
    const std::vector<std::string> expected = {
        "n 1 n a.r", "n 1 n a", "n 2 n ", "n 2 n ", "n 0 n n>n2", "n 1 n2 ", "n' 0 n2 n2>n3",
    };
    EXPECT_EQ(log, expected);
}

} // namespace
} // namespace COMPILER
} // namespace QV
