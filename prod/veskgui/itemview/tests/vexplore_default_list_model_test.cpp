#include "prod/veskgui/itemview/vexplore_default_list_model.h"
#include "prod/veskgui/itemview/vexplore_default_tree_model.h"
#include "prod/veskgui/itemview/tests/recording_view.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

using TEST::Recording_view;
using VWXHELPER::TESTING::Facade_capture;
typedef std::vector<std::string> Names;

const std::string PREFIX = "Info: Error! Vexplore_default_list_model::";

void fill(Vexplore_default_list_model& model, const Names& names)
{
    for (const std::string& name : names) {
        Vexplore_model_index index;
        model.append_row_element_n_peek_data(Vexplore_model_index(), index)->set_display_name(name);
    }
}

Names rows(const Vexplore_default_list_model& model)
{
    Names names;
    for (int row = 0; row < model.get_list_size(); ++row)
        names.push_back(model.peek_list_item_by_row_index(row)->get_display_name());
    return names;
}

TEST(Vexplore_default_list_model, new_model_is_empty_and_has_no_root)
{
    Vexplore_default_list_model model;
    EXPECT_EQ(model.get_list_size(), 0);
    EXPECT_EQ(model.to_string(), "");
    EXPECT_FALSE(model.get_root().is_valid());
    EXPECT_TRUE(model.is_valid_parent_index(Vexplore_model_index()));
    EXPECT_FALSE(model.has_children(Vexplore_model_index()));
}

TEST(Vexplore_default_list_model, insert_append_and_erase_notify_the_view)
{
    Vexplore_default_list_model model;
    Recording_view view;
    model.set_view_ref(&view);
    fill(model, {"a", "b"});
    ASSERT_TRUE(model.insert_row_element(Vexplore_model_index(), 0, 0, true));
    model.peek_list_item_by_row_index(0)->set_display_name("front");
    ASSERT_TRUE(model.insert_row_element(Vexplore_model_index(), 2, 0, true));
    model.peek_list_item_by_row_index(2)->set_display_name("middle");
    EXPECT_EQ(rows(model), (Names{"front", "a", "middle", "b"}));
    // The insertion flag is always false towards the view.
    EXPECT_EQ(view.events, (Names{"insert - 0 0 f", "insert - 1 0 f", "insert - 0 0 f",
                                  "insert - 2 0 f"}));
    view.events.clear();

    ASSERT_TRUE(model.erase_row_element(Vexplore_model_index(), 1, 0));
    EXPECT_EQ(rows(model), (Names{"front", "middle", "b"}));
    EXPECT_EQ(view.events, Names{"erase - 1 0"});
    const Vexplore_standard_item* b = model.peek_list_item_by_row_index(2);
    EXPECT_EQ(model.get_model_index_by_item(b).get_row_index(), 2);
    EXPECT_FALSE(model.get_model_index_by_item(nullptr).is_valid());

    view.events.clear();
    model.clear();
    EXPECT_EQ(model.get_list_size(), 0);
    EXPECT_EQ(view.events, Names{"erase - 0 0"});
}

TEST(Vexplore_default_list_model, refused_calls_log_their_lines_and_change_nothing)
{
    Vexplore_default_list_model model;
    Vexplore_default_tree_model tree;
    Recording_view view;
    fill(model, {"a", "b"});
    model.set_view_ref(&view);
    const Vexplore_model_index none;
    const Vexplore_model_index valid_parent = model.get_index(none, 0, 0);
    const Vexplore_model_index tree_index = tree.get_root();
    struct Case {
        const char* what;
        std::function<bool()> call; // true when the call went through
        std::string expected_log;
    };
    const Case cases[] = {
        {"index column 1", [&] { return model.get_index(none, 0, 1).is_valid(); },
         PREFIX + "get_index: invalid column element index (must be 0).\n"},
        {"index with a parent", [&] { return model.get_index(valid_parent, 0, 0).is_valid(); },
         PREFIX + "get_index: list model should not have a valid parent.\n"},
        {"valid parent", [&] { return model.is_valid_parent_index(valid_parent); },
         PREFIX + "is_valid_parent_index: no valid parent in this model.\n"},
        {"row 5 carries no item",
         [&] { return model.get_index(none, 5, 0).peek_internal_pointer() != nullptr; },
         PREFIX + "peek_list_item_by_idx: row_idx out of range\n"},
        {"peek row 5", [&] { return model.peek_data(Vexplore_model_index(&model, 5, 0, nullptr)); },
         PREFIX + "peek_data: model index out of range.\n"},
        {"peek invalid", [&] { return model.peek_data(none) != nullptr; },
         PREFIX + "peek_data: invalid model index.\n"},
        {"peek tree index", [&] { return model.peek_data(tree_index) != nullptr; },
         PREFIX + "peek_data: incompatible model. This model does not create this index.\n"},
        {"erase row 5", [&] { return model.erase_row_element(none, 5, 0); },
         PREFIX + "peek_list_item_by_idx: row_idx out of range\n"},
        {"insert row 3", [&] { return model.insert_row_element(none, 3, 0, false); },
         PREFIX + "is_valid_index_for_insert: out of range row index for insert.\n" + PREFIX +
             "insert_row_element: invalid index.\n"},
        {"insert below a parent", [&] { return model.insert_row_element(valid_parent, 0, 0, false); },
         PREFIX + "insert_row_element: invalid index.\n"},
        {"path of row 2", [&] { return !model.get_full_path_name(Vexplore_model_index(&model, 2, 0, nullptr)).empty(); },
         PREFIX + "get_full_path: row index out of range.\n"},
        {"path of invalid", [&] { return !model.get_full_path_name(none).empty(); },
         PREFIX + "get_full_path: invalid midx\n"},
        {"iterator 2", [&] { return model.get_nth_list_iterator(2) != std::next(model.get_nth_list_iterator(1)); },
         PREFIX + "get_nth_list_iterator: row_idx out of range\n"},
    };
    Facade_capture log;
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(log.take(), c.expected_log) << c.what;
    }
    // The index of row 5 is valid by its model pointer but carries no item.
    EXPECT_TRUE(model.get_index(none, 5, 0).is_valid());
    log.take();
    EXPECT_EQ(rows(model), (Names{"a", "b"}));
    EXPECT_TRUE(view.events.empty());
    EXPECT_EQ(model.get_full_path_name(model.get_index(none, 1, 0)), (Names{"root", "b"}));
    EXPECT_EQ(model.get_display_name(none), "<invalid model index>");
    EXPECT_EQ(model.get_display_name(Vexplore_model_index(&model, 7, 0, nullptr)), "<invalid item>");
}

TEST(Vexplore_default_list_model, text_form_numbers_the_rows)
{
    Vexplore_default_list_model model;
    fill(model, {"<nodisplay>"});
    EXPECT_EQ(model.to_string(), "[0]:" + Vexplore_standard_item().to_string() + "\n");
    fill(model, {"x"});
    EXPECT_EQ(model.to_string().substr(model.to_string().find("\n[1]:")),
              "\n[1]:" + model.peek_list_item_by_row_index(1)->to_string() + "\n");
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
