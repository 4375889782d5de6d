/*
 * Checks how a selection of graph nodes becomes the rows of the parameter editor. Each type is
 * given a kind of record, the parameters of the selected nodes are merged into one state per name,
 * and a row builder lays those states out as nested rows, guided by a map of what is open. Ranges
 * are read from annotations and merged across nodes, and member paths such as ".v.y" read or
 * replace one part of a struct value. Titles and enumerators are covered as well.
 */
#include "prod/veskgui/vparam/vparam_param_state.h"

#include "prod/veskgui/vparam/tests/vparam_test_graph.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VPARAM;
using namespace vparam_test;

class Param_state_test : public ::testing::Test, public Project_fixture {};

TEST(Record_kind, chosen_by_type)
{
    struct Case {
        const char* type;
        Record_kind kind;
    };
    // The near misses matter here. Color3 is a vector, not a colour; double has no record although
    // double4 has one; and a matrix has none, while an array gets the same record as a struct.
    const Case cases[] = {
        {"Color", Record_kind::Color}, {"Color3", Record_kind::Vector}, {"bool", Record_kind::Bool},
        {"int", Record_kind::Integer}, {"float", Record_kind::Scalar}, {"texture1D", Record_kind::Texture},
        {"textureCUBE", Record_kind::Texture}, {"float3", Record_kind::Vector}, {"double4", Record_kind::Vector},
        {"bool2", Record_kind::Vector}, {"float[3]", Record_kind::Array_struct}, {"float[]", Record_kind::Array_struct},
        {"half", Record_kind::None}, {"double", Record_kind::None}, {"float4x4", Record_kind::None},
        {"String", Record_kind::None}, {"Shader", Record_kind::None}, {"Bsdf", Record_kind::None},
        {"Spectrum", Record_kind::None},
    };
    // Kinds are compared by name so that a failure prints readable text. One side is made a
    // std::string because two plain char pointers would be compared by address.
    for (const Case& c : cases)
        EXPECT_EQ(record_kind_name(c.kind), std::string(record_kind_name(record_kind_for(builtin(c.type).get()))))
            << c.type;
    EXPECT_EQ(Record_kind::Array_struct, record_kind_for(struct_s().get()));
    EXPECT_EQ(Record_kind::None, record_kind_for(nullptr));
}

TEST_F(Param_state_test, shared_names_with_equal_types_in_order_of_first_appearance)
{
    auto* a = add("Look", "a");
    auto* b = add("Plain", "b");
    // Gives a a value of 0.75 against Plain's default of 0.25, so that gain is shared but
    // indeterminate.
    a->inputs().find("gain")->set_value(numbers({0.75}));
    Shared_parameters shared;
    collect_shared_parameters({a, b}, shared);
    // gain occurs in both nodes but is listed once, at its first appearance, so Plain adds just
    // gain_i.
    ASSERT_EQ(11u, shared.names.size());   // Look's ten, then Plain's gain_i
    EXPECT_EQ("tint", shared.names[0]);
    EXPECT_EQ("gain_i", shared.names.back());
    EXPECT_FALSE(shared.states["tint"].shared);    // b lacks it
    EXPECT_TRUE(shared.states["gain"].shared);
    EXPECT_TRUE(shared.states["gain"].indeterminate);
    EXPECT_EQ(0.75, shared.states["gain"].value->numbers[0]);   // the first node's
    EXPECT_FALSE(shared.states["gain_i"].shared);

    // A float in one node and an int in the other: no record.
    a->inputs().find("gain")->set_type(builtin("int"));
    collect_shared_parameters({a, b}, shared);
    EXPECT_FALSE(shared.states["gain"].shared);
}

TEST_F(Param_state_test, a_node_that_hides_a_parameter_neither_adds_nor_compares_it)
{
    auto* a = add("Plain", "a");
    auto* b = add("Plain", "b");
    // Compared with b's 0.125, a's default of 0.25 would make the parameter indeterminate. Hidden
    // in a, it takes its state from b alone.
    a->inputs().find("gain")->annotations().push_back(marker_annotation("hidden"));
    b->inputs().find("gain")->set_value(numbers({0.125}));
    Shared_parameters shared;
    collect_shared_parameters({a, b}, shared);
    // Asked with count first, because operator[] on a map would quietly insert an empty state for
    // a missing name.
    ASSERT_TRUE(shared.states.count("gain"));
    EXPECT_TRUE(shared.states["gain"].shared);
    EXPECT_FALSE(shared.states["gain"].indeterminate);
    EXPECT_EQ(0.125, shared.states["gain"].value->numbers[0]);
    // a contributes gain_i before b is reached, and b then adds gain, so the order of the names
    // changes with what is hidden.
    EXPECT_EQ("gain_i", shared.names[0]);
}

TEST_F(Param_state_test, missing_values_compare_without_reading_them)
{
    auto* a = add("Plain", "a");
    auto* b = add("Plain", "b");
    auto* c = add("Plain", "c");
    // An ignored parameter has no value, which the state shows as a null pointer. Two missing
    // values count as equal; a missing one against c's real value is a difference and makes the
    // state indeterminate.
    a->inputs().find("gain")->set_ignore_value(true);
    b->inputs().find("gain")->set_ignore_value(true);
    Shared_parameters shared;
    collect_shared_parameters({a, b}, shared);
    EXPECT_EQ(nullptr, shared.states["gain"].value);
    EXPECT_TRUE(shared.states["gain"].ignore_value);
    EXPECT_FALSE(shared.states["gain"].indeterminate);
    collect_shared_parameters({a, c}, shared);
    EXPECT_TRUE(shared.states["gain"].indeterminate);
    EXPECT_TRUE(values_equal(nullptr, nullptr));
    EXPECT_FALSE(values_equal(nullptr, &c->inputs().find("gain")->get_value()));
}

TEST_F(Param_state_test, ranges_table)
{
    struct Case {
        std::vector<COMPILER::Graph_annotation> annotations;
        bool integer;
        bool found;
        bool hard;
        float lo, hi;
    };
    auto malformed = marker_annotation("hard_range");
    // A hard range goes before a soft one. When the hard one is malformed, the soft range is not
    // used in its place: nothing is found, yet hard is still reported. For an integer the ends are
    // truncated, 0.7 and 9.9 to 0 and 9. Refused are ends given as strings, an end of 1e39, which
    // is beyond the largest float, and ends in the wrong order.
    const Case cases[] = {
        {{range_annotation("soft_range", 0, 2)}, false, true, false, 0, 2},
        {{range_annotation("soft_range", 0.7, 9.9)}, true, true, false, 0, 9},
        {{range_annotation("soft_range", -1, 1), range_annotation("hard_range", -5, 5, "int")}, false, true, true, -5, 5},
        {{range_annotation("soft_range", 0, 1), malformed}, false, false, true, 0, 0},
        {{range_annotation("soft_range", 0, 1, "String")}, false, false, false, 0, 0},
        {{range_annotation("soft_range", 0, 1e39, "double")}, false, false, false, 0, 0},
        {{range_annotation("soft_range", 2, 1)}, false, false, false, 0, 0},
        {{}, false, false, false, 0, 0},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        COMPILER::Graph_parameter p(builtin(c.integer ? "int" : "float"), "p");
        p.annotations() = c.annotations;
        // Starts from values that no row expects, so a result that was reported as found but never
        // written would fail the comparison.
        Range range(-100, -100);
        bool hard = false;
        EXPECT_EQ(c.found, get_range(p, range, hard)) << i;
        EXPECT_EQ(c.hard, hard) << i;
        if (c.found) {
            EXPECT_FLOAT_EQ(c.lo, range.first) << i;
            EXPECT_FLOAT_EQ(c.hi, range.second) << i;
        }
    }
}

TEST_F(Param_state_test, ranges_of_three_nodes_merge)
{
    std::vector<const COMPILER::Graph_node*> selection;
    // Soft ranges merge to their union: the lowest minimum is -2 and the highest maximum 3. The
    // hard ranges get 5 added to the maximum and are truncated for the integer parameter, giving
    // 0..6, -2..5 and 0..8. They merge to their intersection, 0..5, so that the result is legal in
    // each node.
    const double soft[3][2] = {{0, 1}, {-2, 0.5}, {0.25, 3}};
    for (int i = 0; i < 3; ++i) {
        auto* n = add("Plain", ("n" + std::to_string(i)).c_str());
        n->inputs().find("gain")->annotations().push_back(range_annotation("soft_range", soft[i][0], soft[i][1]));
        n->inputs().find("gain_i")->annotations().push_back(range_annotation("hard_range", soft[i][0], soft[i][1] + 5));
        selection.push_back(n);
    }
    Shared_parameters shared;
    collect_shared_parameters(selection, shared);
    // One range is kept per node, in the order of the selection, so index 1 is the second node's.
    ASSERT_EQ(3u, shared.states["gain"].soft_ranges.size());
    EXPECT_FLOAT_EQ(-2, shared.states["gain"].soft_ranges[1].first);
    Range limits;
    // Preset to the opposite of the expected answer, to show that merged_limits writes it for soft
    // ranges too.
    bool hard = true;
    ASSERT_TRUE(merged_limits(shared.states["gain"], limits, hard));
    EXPECT_FALSE(hard);
    EXPECT_FLOAT_EQ(-2, limits.first);
    EXPECT_FLOAT_EQ(3, limits.second);
    ASSERT_TRUE(merged_limits(shared.states["gain_i"], limits, hard));
    EXPECT_TRUE(hard);
    EXPECT_FLOAT_EQ(0, limits.first);   // truncated 0.25
    EXPECT_FLOAT_EQ(5, limits.second);
}

TEST(Member_paths, read_and_replace_table)
{
    // struct S { float f; float2 v; float[] u; } holding u = {7, 8}.
    Graph_value s;
    // A struct value holds one element per field, in field order. The third is an array, whose own
    // elements are nested one level deeper.
    s.elements = {numbers({0.5}), numbers({1, 2}), Graph_value()};
    s.elements[2].elements = {numbers({7}), numbers({8})};
    struct Case {
        const char* path;
        bool found;
        std::vector<double> read;
    };
    // A path is what follows the parameter's name, so it begins with a dot or a bracket, and plain
    // "f" is refused. Channels may be named xyzw or rgba and reordered: ".v.yx" reads 2, 1. An
    // index is checked against the elements the value holds, and one too large for a 32-bit int
    // must be refused rather than wrap round to a valid element.
    const Case cases[] = {
        {".f", true, {0.5}},
        {".v", true, {1, 2}},
        {".v.y", true, {2}},
        {".v.g", true, {2}},
        {".v.yx", true, {2, 1}},
        {".v.z", false, {}},      // a float2 has no z
        {".u[1]", true, {8}},
        {".u[2]", false, {}},     // past the elements the value holds
        {".u[99999999999]", false, {}},
        {".w", false, {}},
        {"[0]", false, {}},
        {".u[]", false, {}},
        {".", false, {}},
        {"f", false, {}},
    };
    for (const Case& c : cases) {
        Graph_value out;
        EXPECT_EQ(c.found, read_member(struct_s(), s, c.path, out)) << c.path;
        if (c.found) {
            EXPECT_EQ(c.read, out.numbers) << c.path;
        }
    }

    // Works on a copy. Each successful replacement builds on the one before, so the state saved
    // for the refusals below already contains the 9 and the 3.
    Graph_value edited = s;
    ASSERT_TRUE(replace_member(struct_s(), edited, ".v.y", numbers({9})));
    EXPECT_EQ(std::vector<double>({1, 9}), edited.elements[1].numbers);
    ASSERT_TRUE(replace_member(struct_s(), edited, ".u[0]", numbers({3})));
    EXPECT_EQ(std::vector<double>({3}), edited.elements[2].elements[0].numbers);
    // Wrong shapes and unreachable members leave the value as it was.
    const Graph_value before = edited;
    // The new value must have as many numbers as the member: .v and .v.xy each take two, so three
    // numbers or one are refused. Writing past the end does not grow the array.
    EXPECT_FALSE(replace_member(struct_s(), edited, ".v", numbers({1, 2, 3})));
    EXPECT_FALSE(replace_member(struct_s(), edited, ".v.xy", numbers({1})));
    EXPECT_FALSE(replace_member(struct_s(), edited, ".u[5]", numbers({1})));
    EXPECT_EQ(before, edited);
    // The name is cut at the first dot or bracket, whichever comes first.
    EXPECT_EQ("s", base_name("s.u[1]"));
    EXPECT_EQ("s", base_name("s[1].x"));
    EXPECT_EQ("s", base_name("s"));
}

TEST_F(Param_state_test, enumerators_come_from_the_class_source)
{
    auto* a = add("Look", "a");
    // The type alone is not enough: the node is needed to reach the source of its class, and
    // without one the list is empty.
    const std::vector<Enum_record> entries = enum_entries(a, *a->inputs().find("mode")->get_type());
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("low", entries[0].name);
    EXPECT_EQ("high", entries[1].name);
    EXPECT_EQ(5, entries[1].value);
    EXPECT_EQ(9, entries[2].value);
    EXPECT_TRUE(enum_entries(nullptr, *a->inputs().find("mode")->get_type()).empty());
}

TEST_F(Param_state_test, rows_of_an_open_struct_follow_its_header_one_level_deeper)
{
    auto* a = add("Look", "a");
    Graph_value s = a->inputs().find("s")->get_value();
    s.elements[2].elements = {numbers({7}), numbers({8})};
    a->inputs().find("s")->set_value(s);
    Shared_parameters shared;
    collect_shared_parameters({a}, shared);
    // Remembers by full path which rows are open. The builder writes into this map as it meets new
    // headers, so the map has to outlive the builders made from it.
    std::map<std::string, bool> open;

    Row_builder closed(open);
    closed.add_parameter("s", "s", shared.states["s"], 0);
    ASSERT_EQ(1u, closed.rows().size());
    EXPECT_TRUE(closed.rows()[0].header);
    EXPECT_EQ(1u, open.count("s"));   // entered as closed

    // Each level has its own entry: with s open but s.u closed, the array would show as a header
    // without its elements.
    open["s"] = true;
    open["s.u"] = true;
    Row_builder rows(open);
    rows.add_parameter("s", "s", shared.states["s"], 0);
    struct Expected {
        const char* name;
        Record_kind kind;
        unsigned long depth;
        int spacing;
    };
    // Depth counts the headers above a row: s is 0, its fields are 1 and the elements of s.u are
    // 2. Members follow their header directly, in field order, and are named by the full path from
    // the parameter.
    const Expected expected[] = {
        {"s", Record_kind::Array_struct, 0, 0}, {"s.f", Record_kind::Scalar, 1, 0},
        {"s.v", Record_kind::Vector, 1, 0},     {"s.u", Record_kind::Array_struct, 1, 1},
        {"s.u[0]", Record_kind::Scalar, 2, 0},  {"s.u[1]", Record_kind::Scalar, 2, 2},
    };
    ASSERT_EQ(sizeof expected / sizeof expected[0], rows.rows().size());
    for (size_t i = 0; i < rows.rows().size(); ++i) {
        const Editor_row& row = rows.rows()[i];
        EXPECT_EQ(expected[i].name, row.name);
        EXPECT_EQ(expected[i].name, row.label);
        EXPECT_EQ(record_kind_name(expected[i].kind), std::string(record_kind_name(row.kind))) << row.name;
        EXPECT_EQ(expected[i].depth, row.depth) << row.name;
        EXPECT_EQ(expected[i].spacing, row.state.spacing) << row.name;
    }
    // The last row shows element 1 of the array, so its state must carry that element's value, 8,
    // and not the whole array.
    EXPECT_EQ(8, rows.rows()[5].state.value->numbers[0]);
    // Ids are handed out consecutively and recorded in the row added last, so a row's controls
    // must get their ids before the next row is added.
    EXPECT_EQ(17194, rows.create_control_id());
    EXPECT_EQ(17195, rows.create_control_id());
    EXPECT_EQ(std::vector<int>({17194, 17195}), rows.rows().back().ids);

    // An unsized array without a value has no members, open or not.
    Param_state empty;
    empty.type = builtin("float[]");
    open["e"] = true;
    Row_builder unsized(open);
    unsized.add_parameter("e", "e", empty, 0);
    EXPECT_EQ(1u, unsized.rows().size());
}

TEST_F(Param_state_test, groups_count_their_levels_and_hide_closed_members)
{
    auto* a = add("Plain", "a");
    Shared_parameters shared;
    collect_shared_parameters({a}, shared);
    QV::VGRAPH::Graph_node_ui::Group_tree root;
    // append_child takes ownership and returns a pointer to the child, so g1 and inner stay usable
    // as long as root lives.
    auto* g1 = root.append_child(std::unique_ptr<QV::VGRAPH::Graph_node_ui::Group_tree>(
        new QV::VGRAPH::Graph_node_ui::Group_tree("Look")));
    g1->append_child(a->inputs().find("gain"));
    auto* inner = g1->append_child(std::unique_ptr<QV::VGRAPH::Graph_node_ui::Group_tree>(
        new QV::VGRAPH::Graph_node_ui::Group_tree("Inner")));
    inner->append_child(a->inputs().find("gain_i"));
    root.append_child(std::unique_ptr<QV::VGRAPH::Graph_node_ui::Group_tree>(
        new QV::VGRAPH::Graph_node_ui::Group_tree("Second")));
    root.append_child(std::unique_ptr<QV::VGRAPH::Graph_node_ui::Group_tree>(
        new QV::VGRAPH::Graph_node_ui::Group_tree("Third")));

    // Groups are keyed by their titles joined with dots. The root has no title and gets no row of
    // its own, so its children start at depth 0.
    std::map<std::string, bool> open{{"Look", true}, {"Look.Inner", true}};
    Row_builder rows(open);
    rows.add_group(root, shared.states, 0);
    struct Expected {
        const char* name;
        unsigned long depth;
        int spacing;
    };
    // A group row is named by its full path, the key under which it is opened, but a parameter row
    // keeps its plain name. The label, checked below, is just the group's own title.
    const Expected expected[] = {
        {"Look", 0, 0}, {"gain", 1, 0}, {"Look.Inner", 1, 1}, {"gain_i", 2, 0}, {"Second", 0, 1}, {"Third", 0, 2},
    };
    ASSERT_EQ(sizeof expected / sizeof expected[0], rows.rows().size());
    for (size_t i = 0; i < rows.rows().size(); ++i) {
        EXPECT_EQ(expected[i].name, rows.rows()[i].name);
        EXPECT_EQ(expected[i].depth, rows.rows()[i].depth) << expected[i].name;
        EXPECT_EQ(expected[i].spacing, rows.rows()[i].state.spacing) << expected[i].name;
    }
    EXPECT_EQ("Inner", rows.rows()[2].label);

    // A missing key means closed. Look.Inner is still marked open, but nothing below a closed
    // group is shown, which leaves the rows Look, Second and Third.
    open.erase("Look");
    Row_builder closed(open);
    closed.add_group(root, shared.states, 0);
    EXPECT_EQ(3u, closed.rows().size());
}

TEST(Selection_title, cut_table)
{
    struct Case {
        std::string text;
        size_t max;
        std::string label;
    };
    // A text is kept only when shorter than the maximum; otherwise it is cut to the maximum less 3
    // bytes and "..." is added. The second row has 23 bytes and keeps 17, up to and including "cc,
    // ". For "naïve" after the newline, 7 - 3 = 4 bytes would end inside "ï", so the cut moves
    // back to 3. In the last row it moves from 3 back to 1, leaving the newline alone.
    const Case cases[] = {
        {"\n(3) a, b, c", 20, "\n(3) a, b, c"},
        {"\n(6) aa, bb, cc, ddd, e", 20, "\n(6) aa, bb, cc, ..."},
        {std::string(20, 'x'), 20, std::string(17, 'x') + "..."},   // as long as the maximum
        {"ab", 1, "a..."},          // a maximum of 2 or less is not reduced
        {"\nnaïve", 7, "\nna..."},           // "ï" is two bytes: never half of it
        {"\n\xe6\x97\xa5\xe6\x9c\xac", 6, "\n..."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.label, cut_title(c.text, c.max)) << c.text;
}

TEST_F(Param_state_test, titles_of_selections)
{
    auto* a = add("Plain", "a");
    auto* b = add("Plain", "b");
    // The title begins with a line break even when nothing is selected, and the count in brackets
    // appears for two nodes but not for one.
    EXPECT_EQ("\n", selection_title({}));
    EXPECT_EQ("\na", selection_title({a}));
    EXPECT_EQ("\n(2) a, b", selection_title({a, b}));
}

} // namespace
