/*
 * Runs traversal strategies over a small tree and checks what each one gathers or tells the view.
 * The model walks the tree depth first, parents before children, and hands the items to a strategy
 * object that carries the state of the walk. Filtering and synchronizing are started through the
 * model and observed through a recording view that turns notifications into strings. The other
 * strategies are passed to the walk directly and then asked for their result. Expected orders and
 * counts follow from the shape of the shared fixture tree.
 */
#include "prod/veskgui/itemview/vexplore_default_tree_model.h"
#include "prod/veskgui/itemview/vexplore_traverse_search.h"
#include "prod/veskgui/itemview/tests/recording_view.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

using TEST::Recording_view;
using VWXHELPER::TESTING::Facade_capture;
typedef std::vector<std::string> Names;

// Appends a named item under the parent and returns its index, which can serve as the parent of a
// later call. The append fills the index through its second argument and returns the item itself.
Vexplore_model_index add(Vexplore_default_tree_model& model, const Vexplore_model_index& parent,
                         const std::string& name, bool folder = false)
{
    Vexplore_model_index index;
    Vexplore_standard_item* item = model.append_row_element_n_peek_data(parent, index);
    item->set_display_name(name);
    // The node type "directory" is what makes an item a folder; the filter leaves such items
    // visible.
    if (folder)
        item->set_nodetype_id("directory");
    return index;
}

// root: lib/ (Noise3d, noise3D, Marble), Noise (folder), Wood
struct Fixture {
    Fixture()
    {
        // The model already has a root, so the tree ends up with seven items. Several tests count
        // on that number and on the order of these calls.
        const Vexplore_model_index root = model.get_root();
        lib = add(model, root, "lib", true);
        add(model, lib, "Noise3d");
        add(model, lib, "noise3D");
        add(model, lib, "Marble");
        add(model, root, "Noise", true);
        add(model, root, "Wood");
    }
    Vexplore_default_tree_model model;
    Vexplore_model_index lib;
};

// Follows the internal pointer without a check, so the indexes passed in must refer to real items.
Names names_of(const std::vector<Vexplore_model_index>& indexes)
{
    Names names;
    for (const Vexplore_model_index& index : indexes)
        names.push_back(index.peek_internal_pointer()->get_display_name());
    return names;
}

TEST(Vexplore_traverse_filtermodel, hides_unnamed_shaders_and_shows_them_again)
{
    Fixture f;
    Recording_view view(&f.model);
    f.model.set_view_ref(&view);
    const Names wanted{"Noise3d"};
    f.model.filter_view(&wanted);
    // Folders stay; a name that differs only in case is hidden too. The parent and the row
    // are the item's place in the model.
    EXPECT_EQ(view.events, (Names{"erase lib 1 0 noise3D", "erase lib 2 0 Marble",
                                  "erase root 2 0 Wood"}));
    view.events.clear();
    // Repeating the same filter sends nothing, because items already hidden are not erased a
    // second time.
    f.model.filter_view(&wanted);
    EXPECT_TRUE(view.events.empty());

    const Names none;
    // An empty list is not the same as a null pointer: it names no shader to keep, so the last
    // visible one goes. The three hidden before cause no further events.
    f.model.filter_view(&none);
    EXPECT_EQ(view.events, Names{"erase lib 0 0 Noise3d"});
    view.events.clear();

    // Null lifts the filter. The four hidden items are inserted again in tree order, at their rows
    // in the model.
    f.model.filter_view(nullptr);
    EXPECT_EQ(view.events, (Names{"insert lib 0 0 f Noise3d", "insert lib 1 0 f noise3D",
                                  "insert lib 2 0 f Marble", "insert root 2 0 f Wood"}));
    view.events.clear();
    f.model.filter_view(nullptr);
    EXPECT_TRUE(view.events.empty());
    // Nothing left the model.
    EXPECT_EQ(f.model.get_row_element_count(f.lib), 3);
}

TEST(Vexplore_traverse_strategy, strategies_without_a_model_log_per_item)
{
    Fixture f;
    auto* root = f.model.peek_tree_item(f.model.get_root());
    Facade_capture log;
    Vexplore_traverse_syncmodel sync;
    Vexplore_default_tree_model::traverse_strategy_depth_first(&sync, root, 0);
    std::string expected;
    // One message per item of the fixture, root included: a missing model does not stop the walk.
    // Adding an item to the fixture changes this count.
    for (int i = 0; i < 7; ++i)
        expected += "Info: Error! Vexplore_traverse_syncmodel::run_before_recursion: "
                    "no model resident.\n";
    EXPECT_EQ(log.take(), expected);
    Vexplore_traverse_filtermodel filter(nullptr);
    // Child 1 of the root is the empty folder "Noise", so the walk visits a single item and logs a
    // single line.
    Vexplore_default_tree_model::traverse_strategy_depth_first(&filter, root->get_child(1), 0);
    EXPECT_EQ(log.take(), "Info: Error! Vexplore_traverse_filtermodel::run_before_recursion: "
                          "no model resident.\n");
}

TEST(Vexplore_traverse_syncmodel, updates_every_item_parents_first)
{
    Fixture f;
    Recording_view view(&f.model);
    f.model.set_view_ref(&view);
    // Parents come first, so a view has handled a folder before it is told about the folder's
    // children.
    f.model.synchronize_model_view();
    EXPECT_EQ(view.events, (Names{"update root", "update lib", "update Noise3d", "update noise3D",
                                  "update Marble", "update Noise", "update Wood"}));
}

TEST(Vexplore_strategy_tree_structure_string, indents_four_blanks_a_level)
{
    Fixture f;
    Vexplore_strategy_tree_structure_string text;
    // The walk starts at "lib", which is printed without indent although it lies below the root.
    // Depth is counted from the start item.
    Vexplore_default_tree_model::traverse_strategy_depth_first(
        &text, f.model.peek_tree_item(f.lib), 0);
    // "lib" and its three children. Numbering starts at 0, so the last of them, "Marble", is #3.
    EXPECT_EQ(text.get_node_count(), 4);
    const std::string s = text.get_string();
    // Searching backwards from position 0 can match only at the start of the text, which makes
    // this a prefix test.
    EXPECT_EQ(s.rfind("#0, node = Key: <nokey>, displayname:lib,", 0), 0u);
    EXPECT_NE(s.find("\n    #1, node = Key: <nokey>, displayname:Noise3d,"), std::string::npos);
    EXPECT_NE(s.find("\n    #3, node = Key: <nokey>, displayname:Marble,"), std::string::npos);
}

TEST(Vexplore_strategy_collect_subtree, collects_in_pre_order)
{
    Fixture f;
    Vexplore_strategy_collect_subtree collect;
    Vexplore_default_tree_model::traverse_strategy_depth_first(
        &collect, f.model.peek_tree_item(f.model.get_root()), 0);
    Names names;
    for (const Vexplore_default_tree_item* item : collect.peek_collected_node_vec())
        names.push_back(item->get_display_name());
    EXPECT_EQ(names, (Names{"root", "lib", "Noise3d", "noise3D", "Marble", "Noise", "Wood"}));
}

// A name is found when it contains all the remaining keys as substrings. "NO" with "3d" finds
// "Noise3d" and "noise3D" but not "Noise", while "no" with "ma" finds nothing. With no usable key
// the result is empty rather than the whole tree.
TEST(Vexplore_traverse_search, keys_limits_and_case)
{
    struct Case {
        Names keys;
        // -1 means no limit. With 0 the start item is still tested, so "root" is found but "wood"
        // is not.
        int limit;
        bool case_sensitive;
        Names found;
    };
    const Case cases[] = {
        {{"NO", "3d"}, -1, false, {"Noise3d", "noise3D"}},
        {{"no", "ma"}, -1, false, {}},
        {{"o"}, -1, false, {}},                       // one letter alone is dropped
        {{"o", "wo"}, -1, false, {"Wood"}},
        {{"noise"}, -1, false, {"Noise3d", "noise3D", "Noise"}},
        {{"noise"}, 2, false, {"Noise3d", "noise3D"}},
        {{"noise"}, -1, true, {"noise3D"}},
        {{"3d"}, -1, true, {"Noise3d"}},
        {{"wood"}, 0, false, {}},
        {{"oo"}, -1, false, {"root", "Wood"}},
        {{"root"}, 0, false, {"root"}},               // the start item is tested before asking
        {{"ROOT"}, -1, true, {}},
        {{}, -1, false, {}},
        {{"marblex"}, -1, false, {}},
    };
    for (const Case& c : cases) {
        Fixture f;
        Vexplore_traverse_search search(c.keys, c.limit, &f.model, c.case_sensitive);
        Vexplore_default_tree_model::traverse_strategy_depth_first(
            &search, f.model.peek_tree_item(f.model.get_root()), 0);
        EXPECT_EQ(names_of(search.peek_result()), c.found)
            << (c.keys.empty() ? std::string() : c.keys[0]) << " limit " << c.limit;
        // The search puts the model it was given into the indexes it returns, so they can be used
        // with that model afterwards.
        for (const Vexplore_model_index& index : search.peek_result())
            EXPECT_EQ(index.peek_model(), &f.model);
    }
}

TEST(Vexplore_traverse_search, key_set_and_text_form)
{
    Fixture f;
    Vexplore_traverse_search search;
    EXPECT_EQ(search.get_max_find_node(), 64);
    // Without case, keys are stored in lower case: "Wo" and "wO" become one "wo". Keys shorter
    // than two letters are dropped, and the set keeps the rest sorted.
    search.set_find_keys(Names{"Wo", "wO", "a", "", "od"}, false);
    EXPECT_EQ(std::vector<std::string>(search.peek_find_key_set().begin(),
                                       search.peek_find_key_set().end()),
              (Names{"od", "wo"}));
    // Replaces the earlier keys instead of adding to them: "x" is too short, which leaves one key.
    search.set_find_keys(std::set<std::string>{"Wo", "x"});
    EXPECT_EQ(search.peek_find_key_set().size(), 1u);

    Vexplore_traverse_search found(Names{"oo", "WO"}, -1, &f.model, false);
    auto* root = f.model.peek_tree_item(f.model.get_root());
    Vexplore_default_tree_model::traverse_strategy_depth_first(&found, root, 0);
    // A second walk adds to the earlier result, so "Wood" is listed twice. "root" contains "oo"
    // but not "wo" and stays out.
    Vexplore_default_tree_model::traverse_strategy_depth_first(&found, root, 0);
    EXPECT_EQ(found.to_string(),
              "Max find nodes: -1, FindKey: oo wo \n----- Result -----\n[1]Wood\n[2]Wood\n");
    // Clears the matches but keeps both keys, so the same object can search again.
    found.clear_result();
    EXPECT_TRUE(found.peek_result().empty());
    EXPECT_EQ(found.peek_find_key_set().size(), 2u);
}

} // namespace
} // namespace VEXPLORE
} // namespace QV

namespace QV {
namespace VEXPLORE {
namespace {

TEST(Vexplore_traverse_modeldump, each_line_holds_the_ancestors_texts)
{
    Vexplore_default_tree_model model;
    const Vexplore_model_index a = add(model, model.get_root(), "a", true);
    add(model, a, "b");
    add(model, model.get_root(), "c");
    Vexplore_traverse_modeldump dump;
    // The strategy is run directly here, so it has to be given its model by hand.
    dump.set_model_ref(&model);
    Vexplore_default_tree_model::traverse_strategy_depth_first(
        &dump, model.peek_tree_item(model.get_root()), 0);
    // Expected lines are built from the items' own text form, so the test checks indent and
    // joining without fixing that format. Paths start with the root's name.
    const auto text = [&](const Names& path) {
        return model.peek_tree_item(model.find_node_by_name(path))->to_string();
    };
    const std::string root = text({"root"});
    // Two blanks per level, then the texts from the root down, joined by slashes. The line for "c"
    // holds just the root before it, so the texts of "a" and "b" must be dropped when the walk
    // leaves that branch.
    EXPECT_EQ(dump.get_string(), root + "\n" +
                                     "  " + root + "/" + text({"root", "a"}) + "\n" +
                                     "    " + root + "/" + text({"root", "a"}) + "/" +
                                     text({"root", "a", "b"}) + "\n" +
                                     "  " + root + "/" + text({"root", "c"}) + "\n");
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
