/*
 * Exercises the item classes, the index type and the name helpers by direct calls, without opening
 * a window. Tree items are built by hand, linked into a parent and then asked for rows, names and
 * text. Indexes are made straight from item pointers, so the comparison test needs no model behind
 * them. Larger sets of cases are tables run by one loop, and the table for child rows is
 * order-dependent because each step works on the list the previous one left. The icon test changes
 * a process-wide search function and has to put it back.
 */
#include "base/disk/disk.h"
#include "prod/veskgui/itemview/vexplore_default_tree_item.h"
#include "prod/veskgui/itemview/vexplore_icon.h"
#include "prod/veskgui/itemview/vexplore_model_index.h"
#include "prod/veskgui/itemview/vexplore_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

// The editor's "icon" search path: every name in the folder /icons, which holds "folder.xpm".
std::string icons_search(const char* kind, const char* file)
{
    // An empty string means "not found"; the expectation for missing.xpm relies on get_icon_path
    // passing it on unchanged.
    return std::string(kind) == "icon" && std::string(file) == "folder.xpm" ? "/icons/folder.xpm" : std::string();
}

TEST(Vexplore_icon, ids_are_looked_up_on_the_icon_search_path_once_there_is_one)
{
    // With no search function installed, names come back as given, whether bare or absolute.
    EXPECT_EQ(get_icon_path("folder.xpm"), "folder.xpm");
    EXPECT_EQ(get_icon_path("/abs/x.png"), "/abs/x.png");
    DISK::set_path_search(&icons_search);
    EXPECT_EQ(get_icon_path("folder.xpm"), "/icons/folder.xpm");
    EXPECT_EQ(get_icon_path("missing.xpm"), "");
    // The function stays installed beyond this test unless it is removed, and other tests in the
    // same program expect names to come back unsearched.
    DISK::set_path_search(nullptr);
}

TEST(Vexplore_standard_item, new_item_text_form_holds_the_defaults)
{
    Vexplore_standard_item item;
    // The text is compared character for character, including the blank after the last colour
    // number and the empty tooltip between its label and the comma.
    EXPECT_EQ(item.to_string(),
              "Key: <nokey>, displayname:<nodisplay>, iconid: vtool_icon_default_shader.xpm, "
              "nodetypeid: <nonodetype>, tooltip: , textcolor: 0 0 0 255 , collapsed: t");
}

TEST(Vexplore_standard_item, setters_show_in_the_text_form)
{
    Vexplore_standard_item item;
    item.set_key_id("/lib/noise");
    item.set_display_name("Noise3d");
    item.set_icon_id("noicon");
    item.set_nodetype_id("node_class");
    item.set_tooltip_text("three");
    // The four numbers appear in the text in the order in which they are passed here.
    item.set_text_color(Vexplore_color(255, 10, 0, 128));
    item.set_collapsed_state(false);
    EXPECT_EQ(item.to_string(),
              "Key: /lib/noise, displayname:Noise3d, iconid: noicon, nodetypeid: node_class, "
              "tooltip: three, textcolor: 255 10 0 128 , collapsed: f");
}

TEST(Vexplore_default_tree_item, consecutive_items_take_consecutive_debug_ids_and_text)
{
    Vexplore_default_tree_item first;
    Vexplore_default_tree_item second;
    // Ids are compared relative to each other, since items made earlier in the same run may
    // already have used up the low numbers.
    EXPECT_EQ(second.get_debug_id(), first.get_debug_id() + 1);
    Vexplore_default_tree_item child;
    second.append_child_node(&child);
    // The tree item's text is the plain item's text, a line break and then its own part; the
    // closing (1) matches the one child appended above.
    EXPECT_EQ(second.to_string(),
              Vexplore_standard_item().to_string() + "\nVexplore_default_tree_item:[" +
                  std::to_string(second.get_debug_id()) + "](1)");
}

TEST(Vexplore_default_tree_item, child_list_operations_refuse_rows_out_of_range)
{
    Vexplore_default_tree_item parent;
    // Locals are destroyed in reverse order, so b and c go away while parent still lists them, and
    // parent is destroyed last.
    Vexplore_default_tree_item a, b, c, stranger;
    ASSERT_TRUE(parent.append_child_node(&a));
    ASSERT_TRUE(parent.insert_child_node(&b, 0));     // b a
    ASSERT_TRUE(parent.insert_child_node(&c, 2));     // b a c: the count appends
    // With three children, rows 0 to 3 are valid for an insert, 3 meaning append. Row 4 is
    // refused, and the refusal must leave both sides untouched: no parent set on the item, no
    // change to the count.
    EXPECT_FALSE(parent.insert_child_node(&stranger, 4));
    EXPECT_EQ(stranger.peek_parent_node(), nullptr);
    EXPECT_EQ(parent.children_count(), 3);
    EXPECT_EQ(parent.get_child(0), &b);
    EXPECT_EQ(parent.get_child(1), &a);
    EXPECT_EQ(parent.get_child(2), &c);
    EXPECT_EQ(parent.get_child(-1), nullptr);
    EXPECT_EQ(parent.get_child(3), nullptr);
    EXPECT_EQ(parent.detach_child_node(3), nullptr);
    EXPECT_EQ(parent.children_count(), 3);
    EXPECT_EQ(parent.get_index_of_child(&c), 2);
    EXPECT_EQ(parent.get_index_of_child(&stranger), -1);
    EXPECT_EQ(a.peek_parent_node(), &parent);

    // Taking row 1 out of b a c leaves b c, so c moves from row 2 to row 1 and the detached item
    // is no longer found.
    EXPECT_EQ(parent.detach_child_node(1), &a);
    EXPECT_EQ(parent.children_count(), 2);
    EXPECT_EQ(parent.get_index_of_child(&a), -1);
    EXPECT_EQ(parent.get_index_of_child(&c), 1);
}

// Each child knows its row and its parent finds it by name without a search of the list;
// both must follow every insertion, removal and rename, and a name shared by two children
// finds the one of the lower row.
TEST(Vexplore_default_tree_item, rows_and_names_follow_inserts_removals_and_renames)
{
    Vexplore_default_tree_item parent;
    // Holds the items for the whole test. A detached child therefore stays alive and can be
    // renamed or inserted again, and as this is declared after parent, the items are destroyed
    // first.
    std::vector<std::unique_ptr<Vexplore_default_tree_item>> made;
    // Growth of the vector moves the unique_ptrs but not the items they point to, so the returned
    // raw pointers stay valid.
    auto item = [&made](const std::string& name) {
        made.emplace_back(new Vexplore_default_tree_item);
        made.back()->set_display_name(name);
        return made.back().get();
    };
    Vexplore_default_tree_item* a = item("a");
    Vexplore_default_tree_item* b = item("b");
    Vexplore_default_tree_item* c = item("c");
    Vexplore_default_tree_item* twin = item("a");
    // One change to the shared parent with the state expected after it. The order field is the
    // complete child list; found names just the lookups worth checking at that point.
    struct Step {
        const char* what;
        std::function<void()> run;
        std::vector<const Vexplore_default_tree_item*> order;
        // name -> the child found under it (null: none)
        std::vector<std::pair<std::string, const Vexplore_default_tree_item*>> found;
    };
    // Steps build on each other and can't be reordered. For example, from c a b twin, removing row
    // 1 leaves c b twin, and "a" must now find twin; inserting a at row 1 again makes "a" find a,
    // as row 1 lies before row 3. The last step renames twin to "b" after its removal, which must
    // not disturb the parent's own b.
    const std::vector<Step> steps = {
        {"appended", [&] { parent.append_child_node(a), parent.append_child_node(b); }, {a, b},
         {{"a", a}, {"b", b}, {"c", nullptr}}},
        {"inserted first", [&] { parent.insert_child_node(c, 0); }, {c, a, b},
         {{"a", a}, {"c", c}}},
        {"a twin after", [&] { parent.append_child_node(twin); }, {c, a, b, twin},
         {{"a", a}}},
        {"the first of two removed", [&] { parent.detach_child_node(1); }, {c, b, twin},
         {{"a", twin}, {"b", b}}},
        {"put back ahead of its twin", [&] { parent.insert_child_node(a, 1); }, {c, a, b, twin},
         {{"a", a}}},
        {"renamed", [&] { a->set_display_name("z"); }, {c, a, b, twin},
         {{"a", twin}, {"z", a}}},
        {"renamed back and the twin away", [&] { a->set_display_name("a"), twin->set_display_name("y"); },
         {c, a, b, twin}, {{"a", a}, {"y", twin}, {"z", nullptr}}},
        {"the last removed", [&] { parent.detach_child_node(3); }, {c, a, b},
         {{"y", nullptr}, {"a", a}}},
        {"a removed child renamed", [&] { twin->set_display_name("b"); }, {c, a, b},
         {{"b", b}}},
    };
    for (const Step& step : steps) {
        step.run();
        // Stops the test on a wrong count, since later steps would start from a wrong list.
        ASSERT_EQ(parent.children_count(), static_cast<int>(step.order.size())) << step.what;
        for (std::size_t row = 0; row < step.order.size(); ++row) {
            EXPECT_EQ(parent.get_child(static_cast<int>(row)), step.order[row]) << step.what;
            EXPECT_EQ(parent.get_index_of_child(step.order[row]), static_cast<int>(row))
                << step.what;
        }
        for (const auto& name : step.found)
            EXPECT_EQ(parent.find_child_by_name(name.first), name.second)
                << step.what << ": " << name.first;
    }
    EXPECT_EQ(parent.get_index_of_child(twin), -1);
}

TEST(Vexplore_model_index, validity_identity_and_destruction)
{
    const Vexplore_model_index none_a, none_b;
    EXPECT_FALSE(none_a.is_valid());
    EXPECT_EQ(none_a.get_row_index(), -1);
    EXPECT_EQ(none_a.get_column_index(), -1);
    EXPECT_TRUE(none_a.equals(none_b));

    Vexplore_standard_item x, y;
    // The index needs no more than a non-null model address here. x is not a model, so nothing may
    // be called through this pointer.
    const auto* model = reinterpret_cast<const Vexplore_abstract_item_model*>(&x);
    EXPECT_TRUE(Vexplore_model_index(model, 0, 0, nullptr).is_valid());
    // Equality rests on the internal pointer: a different model, row and column still compare
    // equal for the same item, while the next check has the same position but two items and must
    // differ.
    EXPECT_TRUE(Vexplore_model_index(model, 0, 0, &x).equals(Vexplore_model_index(nullptr, 7, 3, &x)));
    EXPECT_FALSE(Vexplore_model_index(model, 1, 0, &x).equals(Vexplore_model_index(model, 1, 0, &y)));
    EXPECT_EQ(Vexplore_model_index(model, 0, 0, &x).get_internal_id(),
              reinterpret_cast<std::uintptr_t>(&x));

    Vexplore_model_index copy(model, 4, 0, &x);
    // Going through a reference makes the next line a self-assignment, which must keep row and
    // pointer.
    Vexplore_model_index& alias = copy;
    copy = alias;
    EXPECT_EQ(copy.get_row_index(), 4);
    EXPECT_EQ(copy.peek_internal_pointer(), &x);

}

TEST(Less_than_model_index_display_name, orders_by_unsigned_bytes)
{
    struct Case {
        const char* a;
        const char* b;
        bool less;
    };
    // Upper case sorts before lower case ('N' is 78, 'n' is 110), a prefix sorts before the longer
    // name, and equal names are not less, as a sort predicate requires. The byte 0xc3 is 195 and
    // follows 'z' at 122; read as a signed char it would be -61 and come first.
    const Case cases[] = {
        {"Noise", "noise", true},    {"noise", "Noise", false}, {"noise", "noise3d", true},
        {"noise3d", "noise", false}, {"noise", "noise", false}, {"", "a", true},
        {"z", "\xc3\xa9", true},     // a byte above 127 sorts after ASCII
    };
    Less_than_model_index_display_name less;
    for (const Case& c : cases) {
        Vexplore_standard_item a, b;
        a.set_display_name(c.a);
        b.set_display_name(c.b);
        EXPECT_EQ(less(Vexplore_model_index(nullptr, 0, 0, &a), Vexplore_model_index(nullptr, 0, 0, &b)),
                  c.less)
            << c.a << " < " << c.b;
    }
}

TEST(Vexplore_name_rules, shader_and_folder_names)
{
    struct Case {
        const char* name;
        bool shader;
        bool folder;
    };
    // Letters, digits and underscores pass for both kinds unless a digit leads. Folder names may
    // also hold blanks, even at either end or alone. A line break is no such blank, and bytes
    // beyond ASCII fail for both.
    const Case cases[] = {
        {"_", true, true},
        {"a", true, true},
        {"Noise3d_v2", true, true},
        {"_9x", true, true},
        {"", false, false},
        {"3d", false, false},
        {"a-b", false, false},
        {"a.b", false, false},
        {"a b", false, true},
        {" ", false, true},
        {" lead", false, true},
        {"trail ", false, true},
        {"my shaders 2", false, true},
        {"caf\xc3\xa9", false, false},
        {"a\nb", false, false},
    };
    for (const Case& c : cases) {
        // The brackets in the message make empty names and outer blanks visible when a case fails.
        EXPECT_EQ(vexplore_is_valid_shader_name(c.name), c.shader) << "[" << c.name << "]";
        EXPECT_EQ(vexplore_is_valid_folder_name(c.name), c.folder) << "[" << c.name << "]";
    }
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
