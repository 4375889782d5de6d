/*
 * Drives the edits a user makes to node parameters: resizing arrays, removing, renaming, selecting
 * and opening rows, and changing values by type. Dialogs are replaced by a scripted host, which
 * gives prepared answers and records what it was asked, so a test can check both the question and
 * the resulting project state. Several edits are requested through one node but change its
 * packaged class, and the tests then look at the class, its other instances and the wires. The
 * expected results cover cancelled dialogs and refused input as well, where the old values must
 * remain.
 */
#include "prod/veskgui/vgraph/parameter_edits.h"

#include "base/log/testing/log_capture.h"
#include "prod/veskgui/vgraph/graph_node_ui.h"
#include "prod/veskgui/vgraph/tests/graph_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VGRAPH;
using QV::COMPILER::Ambrel_node_class;
using QV::COMPILER::Graph_node;
using QV::COMPILER::Graph_parameter;

// One ok flag serves all the questions, false standing for a cancelled dialog. Assigning a fresh
// Scripted clears both the answers and the records, which the loops below do before each case.
struct Scripted : Parameter_edit_host {
    bool ok = true;
    std::string answer;
    std::string asked;
    std::vector<std::string> messages;
    std::string names[2];
    bool ask_text(const std::string& prompt, std::string& entry) override
    {
        // Records the entry as it comes in, which is the text offered to the user as a default.
        asked = prompt + "|" + entry;
        // The entry is overwritten even when ok is false, so code that used the text without
        // looking at the returned flag would be caught, as in the cancelled "9" case of
        // array_sizes.
        entry = answer;
        return ok;
    }
    void show_message(const std::string& text) override { messages.push_back(text); }
    // What the value dialog, the colour picker and the file chooser were shown and answer.
    std::vector<std::string> shown;
    QV::COMPILER::Graph_value entered;
    unsigned char picked[3] = {0, 0, 0};
    std::string file;
    bool ask_value(const std::string& prompt, const QV::COMPILER::Graph_type& type,
                   QV::COMPILER::Graph_value& value) override
    {
        std::string numbers;
        // Cuts to_string() to four characters without rounding: 0.25 becomes "0.250000" and then
        // "0.25", and 7 becomes "7.00".
        for (double n : value.numbers)
            numbers += " " + std::to_string(n).substr(0, 4);
        shown.push_back("dialog " + type.name + " " + prompt + ":" + numbers);
        // On a cancel the caller's value stays as it was; the colour picker below does the same.
        if (ok)
            value = entered;
        return ok;
    }
    bool pick_colour(const std::string& title, unsigned char rgb[3]) override
    {
        shown.push_back("picker " + title + ": " + std::to_string(rgb[0]) + " " + std::to_string(rgb[1]) + " " +
                        std::to_string(rgb[2]));
        if (ok)
            std::copy(picked, picked + 3, rgb);
        return ok;
    }
    bool choose_texture_file(std::string& path) override
    {
        shown.push_back("texture file");
        path = file;
        return ok;
    }
    bool ask_parameter_names(const std::string& internal, const std::string& display, bool is_new, std::string& n,
                             std::string& d) override
    {
        // The three parts make clear which name was offered, whether a display name was set, and
        // if the question was for a new parameter or a rename.
        asked = internal + "|" + display + "|" + (is_new ? "new" : "rename");
        n = names[0], d = names[1];
        return ok;
    }
};

class Parameter_edits_test : public ::testing::Test, public TESTING::Graph_fixture {
protected:
    // Builds the class "Pack" with float inputs k and m and one inner node whose input a is wired
    // to k. Tests can thus see what happens inside the class when k goes, while m stands for an
    // uninvolved neighbour.
    Ambrel_node_class* packaged()
    {
        auto made = std::unique_ptr<Ambrel_node_class>(new Ambrel_node_class("Pack", false));
        made->inputs().append(Graph_parameter(TESTING::type_of("float").get(), "k"));
        made->inputs().append(Graph_parameter(TESTING::type_of("float").get(), "m"));
        auto* graph = static_cast<Ambrel_node_class*>(project.add_node_class(std::move(made)));
        Graph_node* inner = graph->add_node(library->lookup_class("Scalar")->create_instance("inner"));
        // A null source node means that the wire starts at the class's own input k instead of at
        // another node's output.
        EXPECT_TRUE(inner->set_input_attachment("a", nullptr, "k", false));
        return graph;
    }
    Scripted host;
};

TEST_F(Parameter_edits_test, array_sizes)
{
    // A leading blank and trailing text are accepted, so " 3 elements" gives 3. Text without a
    // number is treated like a size that is too small. The upper limit is inclusive: 65536 passes
    // and 65537 does not. The last answer fits no 64-bit integer and must be reported as too
    // large, not wrapped round to some valid size.
    const struct {
        bool ok;
        const char* answer;
        int count;          // -1: unchanged
        const char* message;
    } cases[] = {
        {true, "4", 4, ""},
        {true, " 3 elements", 3, ""},
        {true, "2", 2, ""},
        {false, "9", -1, ""},
        {true, "1", -1, "Array size must be greater than one."},
        {true, "", -1, "Array size must be greater than one."},
        {true, "abc", -1, "Array size must be greater than one."},
        {true, "65536", 65536, ""},
        {true, "65537", -1, "Array size must not be greater than 65536."},
        {true, "99999999999999999999999", -1, "Array size must not be greater than 65536."},
    };
    for (const auto& c : cases) {
        Graph_node* n = add("Surface", "s");
        Graph_parameter* u = n->inputs().find("u");
        QV::COMPILER::Graph_value start;
        // Two elements with distinct values, 7 and 8, so that the checks below can tell kept
        // elements from new ones.
        start.elements = {QV::COMPILER::Graph_value{{7}, "", {}}, QV::COMPILER::Graph_value{{8}, "", {}}};
        u->set_value(start);
        host = Scripted();
        host.ok = c.ok;
        host.answer = c.answer;
        Parameter_edits::edit_array_size(&project, n, u, &host);
        // The 2 is the present size, offered as the default entry.
        EXPECT_EQ(host.asked, "Enter array size:|2") << c.answer;
        const std::size_t expected = c.count < 0 ? 2u : std::size_t(c.count);
        // Stops the test on a mismatch, because the following lines index into the elements.
        ASSERT_EQ(u->get_value().elements.size(), expected) << c.answer;
        EXPECT_EQ(u->get_value().elements[0].numbers, std::vector<double>{7}) << c.answer;
        EXPECT_EQ(u->get_value().elements[1].numbers, std::vector<double>{8}) << c.answer;
        // Growing appends zeros behind the old elements: for the answer "4" the array goes from 7,
        // 8 to 7, 8, 0 and one more.
        if (expected > 2) {
            EXPECT_EQ(u->get_value().elements[2].numbers, std::vector<double>{0}) << c.answer;
        }
        EXPECT_EQ(host.messages, *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
            << c.answer;
        // Taking the node out frees the name "s" for the next case; the unique_ptr then deletes
        // the node at the end of the round.
        std::unique_ptr<Graph_node> gone = project.remove_node(n);
    }
    // Sized arrays and other types are not asked about.
    Graph_node* n = add("Surface", "t");
    host = Scripted();
    EXPECT_FALSE(Parameter_edits::edit_array_size(&project, n, n->inputs().find("f4"), &host));
    EXPECT_FALSE(Parameter_edits::edit_array_size(&project, n, n->inputs().find("c"), &host));
    EXPECT_TRUE(host.asked.empty());
}

TEST_F(Parameter_edits_test, a_declared_parameter_of_a_source_class_stays)
{
    Graph_node* n = add("Vec", "v");
    // The capture has to exist before the call whose message it should hold.
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // The return value counts the parameters removed, so a refusal gives 0.
    EXPECT_EQ(Parameter_edits::remove_parameters(&project, n, true, "a"), 0);
    EXPECT_TRUE(log.contains("Can not remove an input from a kvd node"));
    EXPECT_TRUE(n->inputs().find("a"));
}

TEST_F(Parameter_edits_test, a_class_parameter_leaves_every_instance_and_its_wires)
{
    Ambrel_node_class* graph = packaged();
    Graph_node* first = project.add_node(graph->create_instance("p1"));
    Graph_node* second = project.add_node(graph->create_instance("p2"));
    Graph_node* source = add("Scalar", "src");
    // The wire goes to the second instance while the removal is requested through the first, so
    // clearing it proves that the other instances are dealt with too.
    ASSERT_TRUE(second->set_input_attachment("k", source, "result", false));
    // A node with no height to give keeps it; the other shrinks by one row.
    Graph_node_ui::from(first)->height = 0.1f;
    Graph_node_ui::from(second)->height = 1.15f;
    Graph_node_ui::from(second)->splitter_position = 0.5f;
    // Removing one row takes 0.15 from the height: 1.15 becomes 1.0, while 0.1 is less than a row
    // and stays.
    EXPECT_EQ(Parameter_edits::remove_parameters(&project, first, true, "k"), 1);
    EXPECT_FALSE(graph->inputs().find("k"));
    for (Graph_node* n : {first, second}) {
        EXPECT_FALSE(n->inputs().find("k"));
        EXPECT_TRUE(n->inputs().find("m"));
    }
    // Both ends of a wire must be cleaned up: here the output that fed p2, and on the next line
    // the input inside the class that read k.
    EXPECT_TRUE(source->outputs()[0].attachments().empty());
    EXPECT_TRUE(graph->find_node("inner")->inputs().find("a")->attachments().empty());
    EXPECT_FLOAT_EQ(Graph_node_ui::from(first)->height, 0.1f);
    EXPECT_FLOAT_EQ(Graph_node_ui::from(second)->height, 1.0f);
    // The product of splitter position and height stays the same. It was 0.5 times 1.15, or 0.575,
    // and at the new height of 1.0 that calls for a position of 0.575.
    EXPECT_FLOAT_EQ(Graph_node_ui::from(second)->splitter_position, 0.5f * 1.15f);
}

TEST_F(Parameter_edits_test, selected_parameters_go_together)
{
    Ambrel_node_class* graph = packaged();
    Graph_node* n = project.add_node(graph->create_instance("p1"));
    Graph_node_ui::from(n)->set_parameter_selected("k", true);
    Graph_node_ui::from(n)->set_parameter_selected("m", true);
    // Only m is named, but it is part of the selection, so k goes with it and the count is 2.
    EXPECT_EQ(Parameter_edits::remove_parameters(&project, n, true, "m"), 2);
    EXPECT_EQ(graph->inputs().size(), 0u);
    // Keys of removed parameters must not linger in the selection.
    EXPECT_TRUE(Graph_node_ui::from(n)->selected_parameters.empty());
}

TEST_F(Parameter_edits_test, renaming_an_interface_parameter)
{
    // The input m exists already, so a rename to "m" ends as m_2, and with no display name given
    // that is also what is shown. "int" cannot be kept as an internal name and becomes kvd_int_,
    // while the display name keeps the text as typed.
    const struct {
        const char* name;
        const char* display;
        const char* result;
        const char* shown;
    } cases[] = {
        {"fresh", "Fresh one", "fresh", "Fresh one"},
        {"m", "", "m_2", "m_2"},
        {"int", "int", "kvd_int_", "int"},
        {"same", "same", "same", "same"},
    };
    for (const auto& c : cases) {
        // The class is built anew for each case and removed at the end, since a rename changes it
        // and the next round needs an input k again.
        Ambrel_node_class* graph = packaged();
        Graph_node* n = project.add_node(graph->create_instance("p1"));
        host = Scripted();
        host.names[0] = c.name, host.names[1] = c.display;
        EXPECT_TRUE(Parameter_edits::rename_parameter(&project, n, true, "k", &host)) << c.name;
        // The middle part is empty because k was made without a display name.
        EXPECT_EQ(host.asked, "k||rename");
        ASSERT_TRUE(graph->inputs().find(c.result)) << c.name;
        EXPECT_EQ(graph->inputs().find(c.result)->get_display_name(), c.shown) << c.name;
        // The instance must follow the class under the adjusted name.
        EXPECT_TRUE(n->inputs().find(c.result)) << c.name;
        std::unique_ptr<Graph_node> gone = project.remove_node(n);
        project.remove_node_class(graph);
    }
}

TEST_F(Parameter_edits_test, selecting_and_opening_every_row)
{
    Graph_node* n = add("Surface", "s");
    Graph_node_ui* ui = Graph_node_ui::from(n);
    ui->set_parameter_selected("c", true);
    // The selection is inverted here: c was selected and is dropped, while f4 and au come in. Of
    // the two calls further down, the first empties the selection and the second fills it.
    Parameter_edits::select_parameters(n, 6295);
    EXPECT_FALSE(ui->get_parameter_selected("c"));
    EXPECT_TRUE(ui->get_parameter_selected("f4"));
    EXPECT_TRUE(ui->get_parameter_selected("au"));
    Parameter_edits::select_parameters(n, 6294);
    EXPECT_TRUE(ui->selected_parameters.empty());
    Parameter_edits::select_parameters(n, 6293);
    // Inputs and outputs share one selection set, so the full selection is the sum of both.
    EXPECT_EQ(ui->selected_parameters.size(), n->inputs().size() + n->outputs().size());

    // The empty key addresses all rows and not one parameter. Opening reaches the array elements
    // as well, up to the last one, f4[3].
    Parameter_edits::expand_collapse_parameters(n, "", true);
    EXPECT_TRUE(ui->get_preview_data("", "f4", nullptr)->show_children);
    EXPECT_TRUE(ui->get_preview_data("", "f4[3]", nullptr)->show_children);
    EXPECT_TRUE(ui->get_preview_data("", "a3[2]", nullptr)->show_children);
    // Index 4 lies one past the end of f4, and no entry may have been made for it.
    EXPECT_FALSE(ui->preview_data.has_data("", "f4[4]"));
    Parameter_edits::expand_collapse_parameters(n, "", false);
    EXPECT_FALSE(ui->get_preview_data("", "f4[3]", nullptr)->show_children);
}

TEST_F(Parameter_edits_test, values_edited_on_the_canvas_by_their_type)
{
    using QV::COMPILER::Graph_type;
    using QV::COMPILER::Graph_type_kind;
    using QV::COMPILER::Graph_value;
    const QV::COMPILER::Graph_type_table& types = QV::COMPILER::Graph_type_table::builtins();
    auto pair = std::make_shared<Graph_type>();
    // A struct with a float and a colour, which lets the table edit one member through ".f" and
    // ".c" and check that the other is left alone.
    pair->kind = Graph_type_kind::Struct;
    pair->name = "Pair";
    pair->fields = {{"f", types.find("float")}, {"c", types.find("Color")}};
    auto made = std::unique_ptr<Ambrel_node_class>(new Ambrel_node_class("Edits", false));
    // The third channel of tint is 2, beyond what a picker byte can show, to bring out the
    // clamping. The value of p has one element per field, in the order of the fields, while
    // vectors and colours keep their components in numbers.
    const struct {
        const char* name;
        QV::COMPILER::Graph_type_ptr type;
        Graph_value start;
    } inputs[] = {
        {"tint", types.find("Color"), Graph_value{{0.5, 0.25, 2, 0.5}, "", {}}},
        {"k", types.find("float"), Graph_value{{0.5}, "", {}}},
        {"on", types.find("bool"), Graph_value{{0}, "", {}}},
        {"v", types.find("float3"), Graph_value{{1, 2, 3}, "", {}}},
        {"map", types.parse_type_text("texture2D"), Graph_value{{}, "old.dds", {}}},
        {"p", pair, Graph_value{{}, "", {Graph_value{{7}, "", {}}, Graph_value{{0, 1, 0, 1}, "", {}}}}},
        {"name", types.find("String"), Graph_value{{}, "text", {}}},
    };
    for (const auto& in : inputs) {
        ASSERT_TRUE(in.type) << in.name;
        Graph_parameter parameter(in.type, in.name);
        parameter.set_value(in.start);
        made->inputs().append(parameter);
    }
    auto* graph = static_cast<Ambrel_node_class*>(project.add_node_class(std::move(made)));
    Graph_node* node = project.add_node(graph->create_instance("n"));
    ASSERT_NE(node, nullptr);
    // edit_parameter() takes the position of an input, not its name. An unknown name gives -1,
    // which edit_parameter() refuses.
    const auto index = [&](const char* name) {
        for (std::size_t i = 0; i < node->inputs().size(); ++i)
            if (node->inputs()[i].get_name() == name)
                return int(i);
        return -1;
    };
    // The dialog flag decides for colours: false opens the picker, true the value dialog. The bool
    // row shows that a type without a picker gets the dialog even when the flag is false. In the
    // last two rows nothing may be shown, so the refusal comes before any question.
    const struct {
        const char* what;
        const char* input;
        const char* member;
        bool dialog;
        bool ok;
        Graph_value entered;
        std::vector<std::string> shown;
        bool set;
        Graph_value after;   // of the whole input
    } table[] = {
        {"a colour through the picker, clamped, alpha 1", "tint", "", false, true, {},
         {"picker Enter a new value for tint: 127 63 255"}, true, Graph_value{{1, 0, 0.2, 1}, "", {}}},
        {"a colour through the value dialog", "tint", "", true, true, Graph_value{{0, 1, 0, 0.5}, "", {}},
         {"dialog Color Enter a new value for tint: 0.50 0.25 2.00 0.50"}, true, Graph_value{{0, 1, 0, 0.5}, "", {}}},
        {"a cancelled picker", "tint", "", false, false, {}, {"picker Enter a new value for tint: 127 63 255"}, false,
         Graph_value{{0.5, 0.25, 2, 0.5}, "", {}}},
        {"a float", "k", "", true, true, Graph_value{{4}, "", {}}, {"dialog float Enter a new value for k: 0.50"}, true,
         Graph_value{{4}, "", {}}},
        {"a bool without the dialog flag", "on", "", false, true, Graph_value{{1}, "", {}},
         {"dialog bool Enter a new value for on: 0.00"}, true, Graph_value{{1}, "", {}}},
        {"a vector", "v", "", true, true, Graph_value{{4, 5, 6}, "", {}}, {"dialog float3 Enter a new value for v: 1.00 2.00 3.00"},
         true, Graph_value{{4, 5, 6}, "", {}}},
        {"a vector component", "v", ".y", true, true, Graph_value{{9}, "", {}}, {"dialog float Enter a new value for v.y: 2.00"},
         true, Graph_value{{1, 9, 3}, "", {}}},
        {"a struct field", "p", ".f", true, true, Graph_value{{8}, "", {}}, {"dialog float Enter a new value for p.f: 7.00"},
         true, Graph_value{{}, "", {Graph_value{{8}, "", {}}, Graph_value{{0, 1, 0, 1}, "", {}}}}},
        {"a colour field of a struct through the picker", "p", ".c", false, true, {},
         {"picker Enter a new value for p.c: 0 255 0"}, true,
         Graph_value{{}, "", {Graph_value{{7}, "", {}}, Graph_value{{1, 0, 0.2, 1}, "", {}}}}},
        {"a texture", "map", "", true, true, {}, {"texture file"}, true, Graph_value{{}, "/t/wood.dds", {}}},
        {"a string is not edited here", "name", "", true, true, {}, {}, false, Graph_value{{}, "text", {}}},
        {"no such member", "v", ".q", true, true, {}, {}, false, Graph_value{{1, 2, 3}, "", {}}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.what);
        // Every row starts from the class's values.
        for (const auto& in : inputs)
            node->inputs().find(in.name)->set_value(in.start);
        // A fresh host also empties the list of shown dialogs, which is compared as a whole below.
        host = Scripted();
        host.ok = row.ok;
        host.entered = row.entered;
        // The picker starts from bytes that are cut, not rounded: 0.5 times 255 is 127.5 and is
        // shown as 127, 0.25 as 63, and 2 is limited to 255. The answer is divided by 255 on the
        // way back, so 255, 0, 51 becomes 1, 0, 0.2, and alpha is set to 1 in place of the old
        // 0.5.
        host.picked[0] = 255, host.picked[1] = 0, host.picked[2] = 51;
        host.file = "/t/wood.dds";
        EXPECT_EQ(Parameter_edits::edit_parameter(&project, node, index(row.input), row.member, row.dialog, &host),
                  row.set);
        EXPECT_EQ(host.shown, row.shown);
        // The whole input is compared even if one member was edited: setting v.y to 9 must turn 1,
        // 2, 3 into 1, 9, 3.
        const Graph_value& after = node->inputs().find(row.input)->get_value();
        ASSERT_EQ(after.elements.size(), row.after.elements.size());
        EXPECT_EQ(after.text, row.after.text);
        ASSERT_EQ(after.numbers.size(), row.after.numbers.size());
        // The tolerance covers values such as 51 / 255, which need not equal the written 0.2
        // exactly.
        for (std::size_t i = 0; i < after.numbers.size(); ++i)
            EXPECT_NEAR(after.numbers[i], row.after.numbers[i], 1e-6) << i;
        for (std::size_t e = 0; e < after.elements.size(); ++e) {
            ASSERT_EQ(after.elements[e].numbers.size(), row.after.elements[e].numbers.size()) << e;
            for (std::size_t i = 0; i < after.elements[e].numbers.size(); ++i)
                EXPECT_NEAR(after.elements[e].numbers[i], row.after.elements[e].numbers[i], 1e-6) << e << " " << i;
        }
    }
    // An index that names no input, and no host.
    EXPECT_FALSE(Parameter_edits::edit_parameter(&project, node, 99, "", true, &host));
    EXPECT_FALSE(Parameter_edits::edit_parameter(&project, node, -1, "", true, &host));
    // The index is valid this time, so the missing host alone has to cause the refusal.
    EXPECT_FALSE(Parameter_edits::edit_parameter(&project, node, index("k"), "", true, nullptr));
}

} // namespace
