/*
 * Drives a real tree control from a real tree model and compares what the control then holds with
 * what the model was told. The fixture links the two both ways: the view reads the model when it
 * is attached, and the model reports later changes to the view. The checks go through the labels
 * read back from the control, the lookup from model index to control item, and the captured log
 * for refused calls. The picture tests at the end of the icon group leave the model unattached,
 * because the picture cache belongs to the view alone.
 */
#include "prod/veskgui/itemview/vexplore_default_tree_model.h"
#include "prod/veskgui/itemview/vexplore_tree_view.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imaglist.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

namespace T = VWXHELPER::TESTING;
using VWXHELPER::TESTING::Facade_capture;
typedef std::vector<std::string> Names;

// The frame owns the view as its child window, while the model is a plain member that lives until
// after TearDown. Tests call attach() themselves, so that one can also look at a view that has no
// model.
class Tree_view_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here skips the test body, but TearDown still runs, with frame still
        // null.
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = new wxFrame(nullptr, wxID_ANY, "tree");
        // wxTR_MULTIPLE is what lets the selection test have more than one item selected at a
        // time.
        view = new Vexplore_tree_view(frame, wxID_ANY, wxDefaultPosition, wxSize(300, 300),
                                      wxTR_HAS_BUTTONS | wxTR_NO_LINES | wxTR_MULTIPLE |
                                          wxTR_EDIT_LABELS | wxNO_BORDER);
    }
    void TearDown() override
    {
        // The model outlives the view, so its pointer to the view is cleared before the window
        // goes.
        model.set_view_ref(nullptr);
        if (frame)
            frame->Destroy();
        // Destroy() on a frame only queues it for deletion; the event loop has to run for the
        // frame and its child view to go.
        T::pump_events(10);
    }
    // Appends a row under parent, fills it in, then reports it, and returns the row's index for
    // later lookups. The default "noicon" means no icon was chosen, so the view picks one by node
    // type.
    Vexplore_model_index add(const Vexplore_model_index& parent, const std::string& name,
                             bool folder = false, const std::string& icon = "noicon")
    {
        Vexplore_model_index index;
        Vexplore_standard_item* item = model.append_row_element_n_peek_data(parent, index);
        item->set_display_name(name);
        item->set_icon_id(icon);
        if (folder)
            item->set_nodetype_id("directory");
        // The append came before the name, icon and type were set, so without this second report
        // the control would keep showing the row as it was when still blank.
        model.notify_view_update_row_element(index);
        return index;
    }
    // Both links are needed: the first lets the view build its items from the model, the second
    // lets later inserts, erases and updates reach the view.
    void attach()
    {
        view->set_model_ref(&model);
        model.set_view_ref(view);
    }
    // The labels below id, depth first, indented two blanks a level.
    Names outline(const wxTreeItemId& id, int depth = 0) const
    {
        // The item's own line comes first and its children's after it. With root at depth 0, "lib"
        // below it gets two blanks and "a" below that gets four.
        Names lines{std::string(static_cast<std::size_t>(2 * depth), ' ') +
                    view->GetItemText(id).ToStdString()};
        wxTreeItemIdValue cookie;
        for (wxTreeItemId child = view->GetFirstChild(id, cookie); child.IsOk();
             child = view->GetNextChild(id, cookie)) {
            const Names below = outline(child, depth + 1);
            lines.insert(lines.end(), below.begin(), below.end());
        }
        return lines;
    }
    // A helper that returns a value cannot use ASSERT, so a failed lookup is recorded as a failure
    // and the test goes on with the id as the lookup left it.
    wxTreeItemId id_of(const Vexplore_model_index& index) const
    {
        wxTreeItemId id;
        EXPECT_TRUE(view->find_wxitemid(index, id));
        return id;
    }

    wxFrame* frame = nullptr;
    // Deleted by wxWidgets together with the frame, so no test deletes it.
    Vexplore_tree_view* view = nullptr;
    Vexplore_default_tree_model model;
};

TEST_F(Tree_view_display, attaching_and_following_the_model)
{
    attach();
    // The root shows before any row has been added.
    EXPECT_EQ(outline(view->GetRootItem()), Names{"root"});
    const Vexplore_model_index lib = add(model.get_root(), "lib", true);
    add(lib, "a");
    add(lib, "b");
    add(lib, "c");
    // The first insert makes four rows (blank, a, b, c), so row 4 in the second one is the end of
    // the folder. Neither row is given a name, hence the "<nodisplay>" labels.
    model.insert_row_element(lib, 0, 0, false);
    model.insert_row_element(lib, 4, 0, false);
    EXPECT_EQ(outline(view->GetRootItem()),
              (Names{"root", "  lib", "    <nodisplay>", "    a", "    b", "    c",
                     "    <nodisplay>"}));
    // Erasing row 0 moves the others up to a, b, c, blank, which puts the second blank at row 3.
    model.erase_row_element(lib, 0, 0);
    model.erase_row_element(lib, 3, 0);
    EXPECT_EQ(outline(view->GetRootItem()), (Names{"root", "  lib", "    a", "    b", "    c"}));

    // A rebuild from scratch shows the same tree.
    view->set_model_ref(&model);
    EXPECT_EQ(outline(view->GetRootItem()), (Names{"root", "  lib", "    a", "    b", "    c"}));
    // The names are put in front of what the vector already holds; "tail" is there to show that it
    // stays at the end. A caller that wants the bare path must hand in an empty vector.
    std::vector<std::string> path{"tail"};
    view->get_path_for_wxitemid(id_of(model.find_node_by_name({"root", "lib", "b"})), path);
    EXPECT_EQ(path, (Names{"root", "lib", "b", "tail"}));
    path.clear();
    view->get_path_for_wxitemid(view->GetRootItem(), path);
    EXPECT_EQ(path, Names{"root"});
}

TEST_F(Tree_view_display, items_of_filtered_and_erased_rows_are_gone_from_the_lookup)
{
    attach();
    const Vexplore_model_index lib = add(model.get_root(), "lib", true);
    const Vexplore_model_index a = add(lib, "a");
    const Vexplore_model_index b = add(lib, "b");
    // The filter takes the names to keep. The folder "lib" is not among them but stays, since it
    // holds a shader that is.
    const Names keep{"b"};
    model.filter_view(&keep);
    EXPECT_EQ(outline(view->GetRootItem()), (Names{"root", "  lib", "    b"}));
    wxTreeItemId id;
    // The row is still in the model, but with no control item the lookup must say no rather than
    // give a stale id.
    EXPECT_FALSE(view->find_wxitemid(a, id));
    model.filter_view(nullptr);
    EXPECT_EQ(outline(view->GetRootItem()), (Names{"root", "  lib", "    a", "    b"}));

    // After the erase the view's lookup has forgotten the item's control item.
    EXPECT_TRUE(view->find_wxitemid(b, id));
    // Row 0 of the root is "lib", so the erase takes b along with it. The index b is still held
    // here, and lookups with it must fail cleanly.
    model.erase_row_element(model.get_root(), 0, 0);
    EXPECT_FALSE(view->find_wxitemid(b, id));
    EXPECT_FALSE(view->ensure_visible_model_index(b));
    EXPECT_EQ(outline(view->GetRootItem()), Names{"root"});
}

// A folder of thousands of shaders, as a large toolbox loads into one folder: appended,
// filtered and shown again, inserted and erased anywhere, it shows the model's order.
TEST_F(Tree_view_display, a_large_folder_keeps_the_models_order_through_every_change)
{
    attach();
    const Vexplore_model_index big = add(model.get_root(), "big", true);
    const int count = 1200;
    Names all;
    for (int i = 0; i < count; ++i) {
        all.push_back("s" + std::to_string(i));
        add(big, all.back());
    }
    // Reads the labels of the folder's direct children. The folder's id is looked up on each call,
    // so no id is held across a change to the tree.
    auto shown = [&]() {
        Names names;
        wxTreeItemIdValue cookie;
        const wxTreeItemId folder = id_of(big);
        for (wxTreeItemId child = view->GetFirstChild(folder, cookie); child.IsOk();
             child = view->GetNextChild(folder, cookie))
            names.push_back(view->GetItemText(child).ToStdString());
        return names;
    };
    EXPECT_EQ(shown(), all);
    // Every third one filtered out, then all shown again in their places.
    Names kept;
    // Keeps s0, s3 and so on up to s1197, 400 of the 1200 names.
    for (int i = 0; i < count; i += 3)
        kept.push_back(all[static_cast<std::size_t>(i)]);
    model.filter_view(&kept);
    EXPECT_EQ(shown(), kept);
    model.filter_view(nullptr);
    EXPECT_EQ(shown(), all);
    // Erased at the end, the middle and the front; inserted in the middle and the front.
    for (int row : {count - 1, count / 2, 0}) {
        // The rows go from back to front (1199, 600, 0), so an erase does not shift the ones still
        // to come. They take away s1199, s600 and s0, and the last two of these are also in kept.
        model.erase_row_element(big, row, 0);
        all.erase(all.begin() + row);
    }
    // With s0 and s600 gone, row 700 holds s702, and the blank goes in before it. The inserts are
    // asserted because a refused one would leave the list in all out of step with the model.
    ASSERT_TRUE(model.insert_row_element(big, 700, 0, false));
    all.insert(all.begin() + 700, "<nodisplay>");
    ASSERT_TRUE(model.insert_row_element(big, 0, 0, false));
    all.insert(all.begin(), "<nodisplay>");
    EXPECT_EQ(shown(), all);
    // Filtered (the unnamed rows go too), a row inserted before the shown ones lands ahead of
    // them.
    model.filter_view(&kept);
    // Row 0 is a hidden blank and row 1 is s1, which is hidden too, so the new row has no shown
    // neighbour before it. It must land ahead of s3, the first one shown. The filter is not run
    // again, so the new row stays visible though it has no name.
    ASSERT_TRUE(model.insert_row_element(big, 1, 0, false));
    Names filtered{"<nodisplay>"};
    // Walks all rather than kept, because s0 and s600 are in kept but were erased: 398 names
    // follow the blank.
    for (const std::string& name : all)
        if (std::find(kept.begin(), kept.end(), name) != kept.end())
            filtered.push_back(name);
    EXPECT_EQ(shown(), filtered);
    // Every erase left the view's lookup with the items it still shows only.
    model.filter_view(nullptr);
    wxTreeItemId id;
    // With the filter off again the folder begins with two blanks, the old one and the one just
    // inserted at row 1, so row 2 is s1.
    EXPECT_TRUE(view->find_wxitemid(model.get_index(big, 2, 0), id));
    EXPECT_EQ(view->GetItemText(id).ToStdString(), "s1");
    model.erase_row_element(model.get_root(), 0, 0);
    EXPECT_EQ(outline(view->GetRootItem()), Names{"root"});
}

TEST_F(Tree_view_display, selection_by_model_index)
{
    attach();
    const Vexplore_model_index a = add(model.get_root(), "a");
    const Vexplore_model_index b = add(model.get_root(), "b");
    // Filled beforehand to show that the call empties the vector it is handed instead of adding to
    // it.
    std::vector<Vexplore_model_index> selection{a, b};
    EXPECT_EQ(view->get_current_selection_vector(selection), 0);
    EXPECT_TRUE(selection.empty());

    Vexplore_default_tree_model other;
    Facade_capture log;
    // An index of another model has no item in this view. The call returns false for it, yet goes
    // on and selects b, as the next check shows.
    EXPECT_FALSE(view->set_current_selection_vector({other.get_root(), b}, true));
    EXPECT_EQ(log.take(), "Info: Error! Vexplore_tree_view::set_selection: can not find midx -> "
                          "tree item id\n");
    ASSERT_EQ(view->get_current_selection_vector(selection), 1);
    EXPECT_TRUE(selection[0].equals(b));
    EXPECT_EQ(selection[0].get_row_index(), 1);
    EXPECT_TRUE(view->set_item_selection(a, true));
    bool selected = false;
    EXPECT_TRUE(view->get_item_selection(a, selected));
    EXPECT_TRUE(selected);
    // selected is still true from the call before, so this also shows that a failed lookup sets it
    // to false.
    EXPECT_FALSE(view->get_item_selection(Vexplore_model_index(), selected));
    EXPECT_FALSE(selected);
    EXPECT_TRUE(view->set_current_selection_vector({}, true));
    view->clear_selection();
    EXPECT_EQ(view->get_current_selection_vector(selection), 0);
}

TEST_F(Tree_view_display, icons_from_the_cache)
{
    attach();
    const Vexplore_model_index folder = add(model.get_root(), "f", true);
    const Vexplore_model_index shader = add(model.get_root(), "s");
    const Vexplore_model_index system = add(model.get_root(), "sys", true,
                                            "vexplore_icon_system_folder.xpm");
    // Without an icon id the node type decides: picture 0 for a directory, 5 for a shader. A named
    // icon wins over the type, so the third item gets 2.
    EXPECT_EQ(view->GetItemImage(id_of(folder)), 0);
    EXPECT_EQ(view->GetItemImage(id_of(shader)), 5);
    EXPECT_EQ(view->GetItemImage(id_of(system)), 2);

    Facade_capture log;
    const Vexplore_model_index missing = add(model.get_root(), "m", false, "/nonexistent/x.png");
    // Picture 7 is the built-in "vtool_icon_no_image.xpm", used when the named file cannot be
    // loaded.
    EXPECT_EQ(view->GetItemImage(id_of(missing)), 7);
    const std::string once =
        "Info: Error! Vexplore_tree_view::load_icon_file: can not find icon fild "
        "[/nonexistent/x.png]\n"
        "Info: Error! Vexplore_tree_view::set_icon_treeitem: can not load the icon image "
        "[/nonexistent/x.png]. Use unknown shader icon.\n";
    // The two messages come once although add() appends and then updates, since the row has no
    // icon id yet when it is appended. take() also empties the log, so the next comparison starts
    // afresh.
    EXPECT_EQ(log.take(), once);
    // The failed name is never cached, so every update tries again.
    model.notify_view_update_row_element(missing);
    EXPECT_EQ(log.take(), once);
    EXPECT_EQ(view->GetItemImage(id_of(missing)), 7);

    // A file that exists but holds no image fails at a later point than a missing one, and with
    // its own message.
    const std::string text_file = std::string(VESK_TEST_BINARY_DIR) + "/not_an_icon.png";
    {
        std::FILE* file = std::fopen(text_file.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fputs("just text\n", file);
        std::fclose(file);
    }
    const Vexplore_model_index text = add(model.get_root(), "t", false, text_file);
    EXPECT_EQ(view->GetItemImage(id_of(text)), 7);
    EXPECT_TRUE(log.contains("found path [" + text_file + "], but failed to load. Is it an image "
                             "file?\n"));
    std::remove(text_file.c_str());

    // A real image file is loaded once, cached under its id and put in the image list.
    const std::string png_file = std::string(VESK_TEST_BINARY_DIR) + "/icon_32.png";
    // wxImage takes over the handler. It must be there before the file is saved, and again when
    // the view loads it.
    wxImage::AddHandler(new wxPNGHandler);
    ASSERT_TRUE(wxImage(32, 32).SaveFile(png_file, wxBITMAP_TYPE_PNG));
    const Vexplore_model_index shaded = add(model.get_root(), "p", false, png_file);
    // The built-in pictures take 0 to 7, so the first one loaded from a file gets 8 and the list
    // then counts nine.
    EXPECT_EQ(view->get_icon_image_cache_index(png_file), 8);
    EXPECT_EQ(view->GetItemImage(id_of(shaded)), 8);
    EXPECT_EQ(view->GetImageList()->GetImageCount(), 9);
    log.take();
    add(model.get_root(), "q", false, png_file);
    // A second item with the same file finds the picture in the cache, so nothing is logged.
    EXPECT_EQ(log.take(), "");
    std::remove(png_file.c_str());
}

// Each change the model reports reaches the item, and the item is measured again for a label
// of another length; a report that changes nothing leaves it as it was.
TEST_F(Tree_view_display, an_item_shows_and_is_measured_for_each_label_and_icon_it_is_given)
{
    attach();
    const Vexplore_model_index shader = add(model.get_root(), "short");
    add(model.get_root(), "other");
    // The width the control lays the item out at: it measures items it has not yet measured
    // when it scrolls to one.
    const auto width = [&] {
        view->EnsureVisible(id_of(shader));
        wxRect rect;
        // The last argument asks for the text's rectangle alone, so a change of icon should not
        // alter the width.
        EXPECT_TRUE(view->GetBoundingRect(id_of(shader), rect, true));
        return rect.GetWidth();
    };
    const int short_width = width();
    EXPECT_GT(short_width, 0);
    // The changes are applied one after another to the same item, so a row's outcome depends on
    // the rows before it.
    struct Change {
        const char* name;
        const char* icon;
        int image;
        // SAME and WIDER compare with the row before, AS_FIRST with the width measured before any
        // change. ANY leaves the width open: "shore" has as many letters as "short" but they need
        // not be as wide.
        enum { SAME, WIDER, AS_FIRST, ANY } width;
    };
    const Change changes[] = {
        {"short", "noicon", 5, Change::AS_FIRST},
        {"a much longer name than the first", "noicon", 5, Change::WIDER},
        {"a much longer name than the first", "vexplore_icon_system_folder.xpm", 2, Change::SAME},
        {"short", "vexplore_icon_system_folder.xpm", 2, Change::AS_FIRST},
        {"short", "noicon", 5, Change::AS_FIRST},
        {"shore", "noicon", 5, Change::ANY},
    };
    int last_width = short_width;
    for (const Change& change : changes) {
        SCOPED_TRACE(std::string(change.name) + " / " + change.icon);
        Vexplore_standard_item* item = model.peek_data(shader);
        ASSERT_NE(item, nullptr);
        item->set_display_name(change.name);
        item->set_icon_id(change.icon);
        // Setting the name and icon changes the model's item alone; the control follows on this
        // report.
        model.notify_view_update_row_element(shader);
        EXPECT_EQ(view->GetItemText(id_of(shader)).ToStdString(), change.name);
        EXPECT_EQ(view->GetItemImage(id_of(shader)), change.image);
        const int now = width();
        switch (change.width) {
        case Change::WIDER: EXPECT_GT(now, last_width); break;
        case Change::SAME: EXPECT_EQ(now, last_width); break;
        case Change::AS_FIRST: EXPECT_EQ(now, short_width); break;
        case Change::ANY: break;
        }
        last_width = now;
    }
    // A tree made from a model that already holds its items shows the same labels and icons.
    view->set_model_ref(&model);
    EXPECT_EQ(outline(view->GetRootItem()), (Names{"root", "  shore", "  other"}));
    EXPECT_EQ(view->GetItemImage(id_of(shader)), 5);
    EXPECT_EQ(view->GetItemImage(view->GetRootItem()), 0);
    // The rebuilt item must measure as wide as it did after the last row, "shore".
    EXPECT_EQ(width(), last_width);
}

// The built-in pictures as the tree shows them: a folder and a round shader, each filled in its
// colour on a transparent ground.
TEST_F(Tree_view_display, the_built_in_pictures_are_their_shapes_in_their_colours)
{
    ASSERT_NE(view->GetImageList(), nullptr);
    // Points are counted from the top left corner, and the colour is read only where opaque is
    // true. Some pairs lie on either side of an edge: the closed system folder is filled at x 17
    // and clear at x 18.
    const struct {
        const char* name;
        int x, y;
        bool opaque;
        unsigned char r, g, b;
    } points[] = {
        {"vexplore_icon_folder.xpm", 10, 10, true, 230, 200, 90},
        {"vexplore_icon_folder.xpm", 4, 3, true, 230, 200, 90},
        {"vexplore_icon_folder.xpm", 15, 3, false, 0, 0, 0},
        {"vexplore_icon_folder.xpm", 0, 0, false, 0, 0, 0},
        {"vexplore_icon_folder.xpm", 10, 19, false, 0, 0, 0},
        {"vexplore_icon_system_folder_closed.xpm", 18, 10, false, 0, 0, 0},
        {"vexplore_icon_system_folder_closed.xpm", 17, 10, true, 70, 110, 200},
        {"vtool_icon_default_shader.xpm", 10, 10, true, 90, 180, 90},
        {"vtool_icon_default_shader.xpm", 10, 3, true, 90, 180, 90},
        {"vtool_icon_default_shader.xpm", 0, 0, false, 0, 0, 0},
        {"vtool_icon_default_shader.xpm", 19, 19, false, 0, 0, 0},
        {"vtool_icon_no_image.xpm", 10, 10, true, 220, 60, 60},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(std::string(point.name) + " at " + std::to_string(point.x) + "," +
                     std::to_string(point.y));
        // An unknown name gives -1, which must not reach GetBitmap.
        const int index = view->get_icon_image_cache_index(point.name);
        ASSERT_GE(index, 0);
        const wxImage picture = view->GetImageList()->GetBitmap(index).ConvertToImage();
        ASSERT_EQ(picture.GetWidth(), 20);
        // Asserted because the alpha values read next exist only in an image that has an alpha
        // channel.
        ASSERT_TRUE(picture.HasAlpha());
        EXPECT_EQ(picture.GetAlpha(point.x, point.y), point.opaque ? 255 : 0);
        if (point.opaque) {
            EXPECT_EQ(picture.GetRed(point.x, point.y), point.r);
            EXPECT_EQ(picture.GetGreen(point.x, point.y), point.g);
            EXPECT_EQ(picture.GetBlue(point.x, point.y), point.b);
        }
    }
}

TEST_F(Tree_view_display, icon_cache_and_sizes)
{
    Facade_capture log;
    const wxImage image(4, 4);
    // Three names that cannot serve as a cache key: an empty one, the "noicon" that marks an unset
    // icon, and one already taken.
    const struct {
        const char* name;
        std::string message;
    } refused[] = {
        {"", "Info: Error! Vexplore_tree_view::append_icon_image: empty icon id name, can not "
             "append.\n"},
        {"noicon", "Info: Error! Vexplore_tree_view::append_icon_image: uninitialized icon id "
                   "name [noicon], can not append.\n"},
        {"vtool_icon_no_image.xpm", "Info: Error! Vexplore_tree_view::append_icon_image: "
                                    "duplicated image id key [vtool_icon_no_image.xpm], "
                                    "ignored.\n"},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(view->append_icon_image_to_cache(image, c.name)) << c.name;
        EXPECT_EQ(log.take(), c.message);
    }
    EXPECT_EQ(view->get_icon_image_cache_index(""), -1);
    EXPECT_EQ(view->get_icon_image_cache_index("vtool_icon_no_image.xpm"), 7);
    EXPECT_TRUE(view->append_icon_image_to_cache(wxImage(6, 6), "eight"));
    EXPECT_TRUE(view->append_icon_image_to_cache(wxImage(7, 7), "nine"));
    // The pictures behind an erased one move down by one: erasing number 2 leaves number 1 alone,
    // brings the closed system folder from 3 to 2 and "nine" from 9 to 8.
    EXPECT_TRUE(view->erase_icon_image_from_cache("vexplore_icon_system_folder.xpm"));
    EXPECT_EQ(view->get_icon_image_cache_index("vexplore_icon_system_folder.xpm"), -1);
    EXPECT_EQ(view->get_icon_image_cache_index("vexplore_icon_folder_closed.xpm"), 1);
    EXPECT_EQ(view->get_icon_image_cache_index("vexplore_icon_system_folder_closed.xpm"), 2);
    EXPECT_EQ(view->get_icon_image_cache_index("nine"), 8);
    EXPECT_FALSE(view->erase_icon_image_from_cache("vexplore_icon_system_folder.xpm"));
    EXPECT_EQ(log.take(), "Info: Error! Vexplore_tree_view::erase_icon_image_from_cache: no such "
                          "icon image [vexplore_icon_system_folder.xpm] in the cache.\n");
    // Rebuilt from the cache: eight built-in pictures plus two, less the erased one.
    view->reset_icon_image_list();
    EXPECT_EQ(view->GetImageList()->GetImageCount(), 9);

    // 7 and 256 lie just outside the accepted range; 8 and 255, tried below, are its ends. A
    // refused size leaves the 20 in place.
    for (int size : {7, 256, -1}) {
        EXPECT_FALSE(view->set_icon_image_size(size));
        EXPECT_EQ(log.take(), "Info: Warning! Vexplore_tree_view::set_icon_image_size: icon "
                              "image size is out range [" +
                                  std::to_string(size) + "] is not in [8,256). Ignored.\n");
    }
    EXPECT_EQ(view->get_icon_image_size(), 20);
    EXPECT_TRUE(view->set_icon_image_size(8));
    EXPECT_TRUE(view->set_icon_image_size(255));
    EXPECT_TRUE(view->set_icon_image_size(40));
    view->reset_icon_image_list();
    int width = 0, height = 0;
    view->GetImageList()->GetSize(0, width, height);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 40);
}

TEST_F(Tree_view_display, finding_items_by_label)
{
    attach();
    const Vexplore_model_index twin = add(model.get_root(), "twin", true);
    add(twin, "x");
    const Vexplore_model_index inner = add(twin, "twin", true);   // an empty folder
    const Vexplore_model_index leaf = add(model.get_root(), "x");
    // Finding several looks at items without children. The outer "twin" holds two rows and is
    // passed over; the inner one is empty and counts.
    const std::vector<wxTreeItemId> leaves = view->find_shaders_by_name(view->GetRootItem(), "twin");
    ASSERT_EQ(leaves.size(), 1u);
    EXPECT_EQ(leaves[0], id_of(inner));
    EXPECT_EQ(view->find_shaders_by_name(view->GetRootItem(), "x").size(), 2u);
    // Finding one takes the first match going down, folders with children included. It looks below
    // the start item, not at it: started at the outer "twin", it gives the inner one.
    EXPECT_EQ(view->find_shader_by_name(view->GetRootItem(), "twin"), id_of(twin));
    EXPECT_EQ(view->find_shader_by_name(id_of(twin), "twin"), id_of(inner));
    EXPECT_FALSE(view->find_shader_by_name(view->GetRootItem(), "X").IsOk());
    (void)leaf;

    Facade_capture log;
    Vexplore_default_tree_model other;
    view->emit_label_edit_event(other.get_root());
    EXPECT_EQ(log.take(), "Info: Error! Vexplore_tree_view::emit_label_edit_event: can not find "
                          "such item.\n");
    // The reports are called directly to reach the view's refusals: first with an invalid parent,
    // then with a valid index that belongs to another model.
    model.notify_view_erase_row_element(Vexplore_model_index(), 0, 0);
    model.notify_view_insert_row_element(other.get_root(), 0, 0, false);
    EXPECT_EQ(log.take(), "Info: Error! Vexplore_tree_view::update_erase_row_element: parent is "
                          "not valid. no way.\n"
                          "Info: Error! Vexplore_tree_view::update_insert_row_element: can not "
                          "find parent id.\n");
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
