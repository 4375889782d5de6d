/*
 * Builds a small shader tree, walks it depth first with the directory-listing visitor, and parses
 * the XML that the visitor wrote back into records, so writer and parser are checked against each
 * other. The records are flattened to text, which lets one string comparison cover content, order
 * and lock marks together. A second test hands texts straight to the parser to fix which are
 * refused and what is left of incomplete elements.
 */
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_unlocked_dir_list.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

using VWXHELPER::TESTING::Facade_capture;

// One line per record: path, name, parent path and kind, then L for a locked one. "A/B|B|A|dL" is
// the locked directory B below A; a top-level entry has nothing between the second and third bar,
// as in "A|A||d".
std::string records_text(const std::vector<Node_info>& records)
{
    std::string text;
    for (const Node_info& r : records)
        text += r.path + "|" + r.name + "|" + r.parent_path + "|" + (r.is_shader ? "s" : "d") +
                (r.locked ? "L" : "") + "\n";
    return text;
}

std::string list(Vexplore_shader_tree_model& model, bool locked_dirs, bool shaders, std::string* xml = nullptr)
{
    Vexplore_traverse_unlocked_dirs dirs;
    dirs.include_locked_dirs = locked_dirs;
    dirs.include_shaders = shaders;
    // Options and model are set before start, and the text is taken after finish, with the walk
    // between the two.
    dirs.set_model_ref(&model);
    dirs.start();
    Vexplore_default_tree_model::traverse_strategy_depth_first(&dirs, model.peek_tree_item(model.get_root()), 0);
    dirs.finish();
    if (xml)
        *xml = dirs.get_string();
    std::vector<Node_info> records;
    EXPECT_TRUE(Vexplore_unlocked_dir_list().parse_dir_string(dirs.get_string(), records));
    return records_text(records);
}

// The flags go into the attribute bitmap as they are. In the listings below, entries made with 2
// or 3 come out locked and those with 0 do not.
Vexplore_shader_view_pathinfo make(const std::string& path, bool folder, int flags)
{
    Vexplore_shader_view_pathinfo pinfo(path, "/", "i.xpm", folder ? "directory" : "node_class", "",
                                        Vexplore_color(0, 0, 0, 255), false);
    Vexplore_shader_item_attribute attribute;
    attribute.set_attribute_bitmap(flags);
    pinfo.set_attribute(attribute);
    return pinfo;
}

TEST(Vexplore_unlocked_dir_list, folder_lists_by_option)
{
    Vexplore_shader_tree_model model;
    std::string error;
    // Parents come before their children. A2 is entered twice under one path, and only for it is
    // the last argument true; both entries must show up as separate rows.
    for (const Vexplore_shader_view_pathinfo& pinfo :
         {make("/root/A", true, 0), make("/root/A/B", true, 3), make("/root/A/B/C", true, 0),
          make("/root/A/s", false, 0), make("/root/top", false, 0), make("/root/A2", true, 2),
          make("/root/A2", true, 0)})
        ASSERT_TRUE(model.add_shader_view_pathinfo(pinfo, -1, error, pinfo.get_leaf_name() == "A2")) << error;
    EXPECT_EQ(list(model, true, false), "A|A||d\nA/B|B|A|dL\nA/B/C|C|A/B|d\nA2|A2||dL\nA2|A2||d\n");
    EXPECT_EQ(list(model, true, true),
              "A|A||d\nA/B|B|A|dL\nA/B/C|C|A/B|d\nA/s|s|A|s\nA2|A2||dL\nA2|A2||d\n");
    std::string xml;
    // Leaving out locked B does not lose its child: C moves up to A and is listed as A/C. Of the
    // two A2 entries only the unlocked one remains.
    EXPECT_EQ(list(model, false, false, &xml), "A|A||d\nA/C|C|A|d\nA2|A2||d\n");
    EXPECT_EQ(xml.find("name=\"B\""), std::string::npos);
}

TEST(Vexplore_unlocked_dir_list, refused_texts_and_short_elements)
{
    Facade_capture log;
    // One record is put in beforehand to show that a refused text leaves the vector as it was.
    std::vector<Node_info> records(1);
    EXPECT_FALSE(Vexplore_unlocked_dir_list().parse_dir_string("", records));
    EXPECT_FALSE(Vexplore_unlocked_dir_list().parse_dir_string("<zelvanvesk/>", records));
    EXPECT_FALSE(Vexplore_unlocked_dir_list().parse_dir_string("<other version=\"1\"/>", records));
    EXPECT_FALSE(Vexplore_unlocked_dir_list().parse_dir_string("<zelvanvesk version=\"1\">", records));
    EXPECT_EQ(records.size(), 1u);
    records.clear();
    // Of these three elements a single blank directory record remains: even the name is empty,
    // although each element carries one.
    ASSERT_TRUE(Vexplore_unlocked_dir_list().parse_dir_string(
        "<zelvanvesk version=\"1\"><node_directory name=\"x\"/><node_directory name=\"root\" locked=\"1\">"
        "<node_shader name=\"s\" locked=\"0\"/></node_directory></zelvanvesk>", records));
    EXPECT_EQ(records_text(records), "|||d\n");

    // Without a model, start and finish alone still give a complete, empty document.
    Vexplore_traverse_unlocked_dirs no_model;
    no_model.start();
    no_model.finish();
    EXPECT_EQ(no_model.get_string(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE zelvanvesk>\n"
                                     "<zelvanvesk version=\"1.1\"/>\n");
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
