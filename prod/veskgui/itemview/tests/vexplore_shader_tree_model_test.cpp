/*
 * Tests a shader tree model, and the visitors that walk it, by building one small known tree,
 * running commands on it and comparing the result as text. Most tests start with fill, which loads
 * that tree through the model's own add method, and the command table then checks with tree_text
 * that the start state is right. Expected values are exact: the return value, the complete error
 * string and the tree's shape with its lock marks. Errors reach the caller in two ways, through a
 * string argument or through the log, so tests of the second kind hold a Facade_capture and read
 * it with take. Helpers such as dir and shader build the path infos that serve both as input and,
 * serialized, as expected output.
 */
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/tests/recording_view.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

using TEST::Recording_view;
using VWXHELPER::TESTING::Facade_capture;
typedef std::vector<std::string> Names;
typedef std::vector<Vexplore_shader_view_pathinfo> Infos;

// Builds the path info of a folder or a shader with the fields the tests depend on. Any nonzero
// flags give a folder the system folder icon, so flags 2 picks it as well as 1 or 3, while a
// shader has the same icon whatever its flags.
Vexplore_shader_view_pathinfo entry(const std::string& path, bool folder, int flags = 0,
                                    bool collapsed = false)
{
    Vexplore_shader_view_pathinfo pinfo(
        path, "/", folder ? (flags ? "vexplore_icon_system_folder_closed.xpm" : "vexplore_icon_folder_closed.xpm")
                          : "shader.xpm",
        folder ? "directory" : "node_class", "", Vexplore_color(0, 0, 0, 255), collapsed);
    // The bitmap uses bit value 1 for the system lock and 2 for read-only, so 3 sets both. In
    // tree_text these print as "*", "'" and "*'".
    Vexplore_shader_item_attribute attribute;
    attribute.set_attribute_bitmap(flags);
    pinfo.set_attribute(attribute);
    return pinfo;
}

// Folder form of entry. The flags become part of the serialized text, so a test that expects a
// serialized path in an error must pass the same flags here as in the command.
Vexplore_shader_view_pathinfo dir(const std::string& path, int flags = 0, bool collapsed = false)
{
    return entry(path, true, flags, collapsed);
}

// Shader form of entry, which leaves collapsed at false.
Vexplore_shader_view_pathinfo shader(const std::string& path, int flags = 0)
{
    return entry(path, false, flags);
}

// The tree as "name(children)", a folder's name followed by "*" while it is locked (system)
// and "'" while it is read-only.
std::string tree_text(const Vexplore_shader_tree_model& model, const Vexplore_model_index& index)
{
    // The item is used without a null check, so the index must be valid. The model's root index
    // qualifies, and the recursion goes on with rows below the child count.
    const Vexplore_shader_item* item = model.peek_shader_item(index);
    std::string text = item->get_display_name();
    // The marks are appended in a fixed order, lock before read-only, so an entry with both reads
    // B*' and never B'*. Expected strings have to follow the same order.
    if (item->attribute.get_bit(VEXPLORE_ATTRIBUTE_SYSTEM))
        text += "*";
    if (item->attribute.get_bit(VEXPLORE_ATTRIBUTE_READONLY))
        text += "'";
    // An entry without children gets no parentheses, so an empty folder and a shader look alike: F
    // in the initial tree is a folder, s1 is a shader.
    const int count = model.get_row_element_count(index);
    if (count == 0)
        return text;
    text += "(";
    for (int row = 0; row < count; ++row)
        text += (row ? "," : "") + tree_text(model, model.get_index(index, row, 0));
    return text + ")";
}

std::string tree_text(const Vexplore_shader_tree_model& model)
{
    // Starting at the root puts its name in front of every expected string, as in "root(...)".
    return tree_text(model, model.get_root());
}

//   root(A(s1,B*'(s2)),L*'(s3*),F)
void fill(Vexplore_shader_tree_model& model)
{
    // No entry is added for /root, because a new model already has its root.
    std::string error;
    // Parents come before their children, since an add whose parent is absent fails. Row -1
    // appends, so the list order is also the sibling order. ASSERT_TRUE leaves only this helper
    // when it fails and the calling test runs on, so a caller that depends on the tree has to
    // check it.
    for (const Vexplore_shader_view_pathinfo& pinfo :
         Infos{dir("/root/A"), shader("/root/A/s1"), dir("/root/A/B", 3), shader("/root/A/B/s2"),
               dir("/root/L", 3), shader("/root/L/s3", 1), dir("/root/F")})
        ASSERT_TRUE(model.add_shader_view_pathinfo(pinfo, -1, error, false)) << error;
}

// The text of the tree that fill builds. Commands that are refused are mostly compared with it to
// show that they changed nothing, so a change to fill needs the same change here and in the other
// expected trees.
const std::string INITIAL = "root(A(s1,B*'(s2)),L*'(s3*),F)";

// A library with fixed answers that also records which classes the model registers. The model gets
// a plain pointer to it, so it has to be declared before the model in order to outlive it.
class Fake_library : public Vexplore_shader_library_if
{
public:
    // Every class exists except one named "gone".
    bool has_node_class(const std::string& name) const override { return name != "gone"; }
    bool find_korvid_source(const std::string& name, std::string& path) const override
    {
        // Only s1 has a source file. For other names the path argument is left untouched and the
        // result is false.
        if (name != "s1")
            return false;
        path = "/lib/s1.kvd";
        return true;
    }
    std::vector<std::pair<std::string, std::string>> get_korvid_classes() const override
    {
        // Two classes, s1 and s4, share one file while s2 is in another, so a lookup by file has
        // to return several names and still leave one out.
        return {{"s1", "/lib/s1.kvd"}, {"s2", "/lib/other.kvd"}, {"s4", "/lib/s1.kvd"}};
    }
    // Keeps duplicates and call order, so a comparison with the list also shows how often and in
    // which order classes were registered.
    void register_project_class(const std::string& name) override { registered.push_back(name); }
    Names registered;
};

// Runs each command on a fresh copy of the initial tree and checks its result, its message and the
// tree afterwards. A refused command is expected to leave the tree as it was, which is why the
// tree is compared in failing cases too.
TEST(Vexplore_shader_tree_model, shell_commands_with_locks)
{
    typedef std::function<bool(Vexplore_shader_tree_model&, std::string&)> Command;
    // The copy commands take the address of this attribute. The lambdas capture it by value, so
    // the address is that of the copy inside the closure, which lives as long as the table entry
    // holding it.
    const Vexplore_shader_item_attribute none;
    // One row of the table: the label shown on failure, the command, and the three outcomes
    // compared after it. An empty error means that the command must leave the error string empty.
    struct Case
    {
        const char* what;
        Command command;
        bool result;
        std::string error;
        std::string tree;
    };
    // These prefixes are followed by the reason in the table. Together they must match the message
    // character by character, including its line ends, so rewording a message in the model means
    // changing it here as well.
    const std::string RM = "Error while trying to delete a Toolbox shader/Ambrel: ";
    const std::string RMDIR = "Error while deleting a Toolbox folder: ";
    const std::string MKDIR = "Error! Vexplore_default_tree_model::com_mkdir: ";
    const std::string TOUCH = "Error! Vexplore_default_tree_model::com_touch: ";
    const std::string RENAME = "Error! Vexplore_default_tree_model::com_rename: ";
    // A refused copy reports two levels: the line of the copy command, then the line of the check
    // that said no. The table adds the reason and the closing "top level copy failed.".
    const std::string CP = "Error! Vexplore_shader_tree_model::com_cp_item: can not copy.\n"
                           "Error! Vexplore_shader_tree_model::can_cp_in_tree_model: ";
    // The bracketed text after a refused move is the serialized source path that was passed in.
    // Moving A, which holds the locked B, therefore names A, whereas rm and rmdir of A name B as
    // the locked entry.
    const std::string MV = "Error! Vexplore_shader_tree_model::com_mv_all_items: ";
    // Row -1 appends, and otherwise a row may be at most the number of children. A has two
    // children, so a move to row 2 is accepted and one to row 3 is refused; F is empty, so a copy
    // to row 1 is refused. For a move inside one folder the row counts from before the entry is
    // taken out: s1 moved to row 2 of A turns (s1,B) into (B,s1).
    const Case cases[] = {
        {"mkdir", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mkdir(dir("/root/F/New_folder"), e); },
         true, "", "root(A(s1,B*'(s2)),L*'(s3*),F(New_folder))"},
        {"mkdir numbers a taken name", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mkdir(dir("/root/A"), e); },
         true, "", "root(A(s1,B*'(s2)),L*'(s3*),F,A1)"},
        {"mkdir of a shader", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mkdir(shader("/root/F/x"), e); },
         false, MKDIR + "adding non-directory.", INITIAL},
        {"mkdir of the root", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mkdir(dir("/root"), e); },
         false, MKDIR + "illegal path length. the depth should be >= 2.", INITIAL},
        {"mkdir below nothing", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mkdir(dir("/root/Z/x"), e); },
         false, MKDIR + "invalid pathinfo. no such path.\n", INITIAL},
        {"mkdir below a shader", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mkdir(dir("/root/A/s1/x"), e); },
         false, MKDIR + "A directory can be added only under a directory (not under a shader).", INITIAL},
        {"touch", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_touch(shader("/root/F/n"), e); },
         true, "", "root(A(s1,B*'(s2)),L*'(s3*),F(n))"},
        {"touch an existing name adds nothing", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_touch(shader("/root/A/s1"), e); },
         true, "", INITIAL},
        {"touch a folder", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_touch(dir("/root/F/n"), e); },
         false, TOUCH + "adding directory. Can not touch directory, use com_mkdir instead.", INITIAL},
        {"touch below a shader", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_touch(shader("/root/A/s1/n"), e); },
         false, TOUCH + "A shader can be added only under a directory (not under a shader).", INITIAL},
        {"rm a shader", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rm(shader("/root/A/s1"), e, true); },
         true, "", "root(A(B*'(s2)),L*'(s3*),F)"},
        {"rm in a locked folder", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rm(shader("/root/L/s3"), e, true); },
         false, RM + "The Toolbox folder or shader is locked (L).", INITIAL},
        {"rm in a locked folder unchecked", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rm(shader("/root/L/s3"), e, false); },
         true, "", "root(A(s1,B*'(s2)),L*',F)"},
        {"rm a folder holding a locked folder", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rm(dir("/root/A"), e, true); },
         false, RM + "The Toolbox folder or shader is locked (B).", INITIAL},
        {"rm a locked folder", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rm(dir("/root/L"), e, true); },
         false, RM + "The Toolbox folder or shader is locked (L).", INITIAL},
        {"rm the root", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rm(dir("/root"), e, true); },
         false, RM + "The root folder can't be deleted.\n", INITIAL},
        {"rm nothing", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rm(shader("/root/zz"), e, true); },
         false, RM + "invalid pathinfo. no such path.\n", INITIAL},
        {"rmdir", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rmdir(dir("/root/F"), e); },
         true, "", "root(A(s1,B*'(s2)),L*'(s3*))"},
        {"rmdir a locked folder", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rmdir(dir("/root/L"), e); },
         false, RMDIR + "The Toolbox folder or shader is locked (L).", INITIAL},
        {"rmdir a folder holding a locked folder", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rmdir(dir("/root/A"), e); },
         false, RMDIR + "The Toolbox folder or shader is locked (B).", INITIAL},
        {"rmdir a shader", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rmdir(shader("/root/A/s1"), e); },
         false, RMDIR + "Trying to delete a non-folder.", INITIAL},
        {"rmdir a path naming a shader", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rmdir(dir("/root/A/s1"), e); },
         false, RMDIR + "This is not a folder.", INITIAL},
        {"rmdir the root", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rmdir(dir("/root"), e); },
         false, RMDIR + "The root folder can't be deleted.\n/root", INITIAL},
        {"rename", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rename(dir("/root/F"), "my folder 2", e); },
         true, "", "root(A(s1,B*'(s2)),L*'(s3*),my folder 2)"},
        {"rename to a sibling's name", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rename(dir("/root/F"), "A", e); },
         false, RENAME + "the name [A] is already exists in the same level.\nCan not rename.", INITIAL},
        {"rename to a bad name", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rename(dir("/root/F"), "1st", e); },
         false, RENAME + "name [1st] is not valid for directory/shader.\n", INITIAL},
        {"rename the root", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_rename(dir("/root"), "top", e); },
         false, RENAME + "illegal path length. the depth should be >= 2.\n/root", INITIAL},
        {"chmod", [](Vexplore_shader_tree_model& m, std::string& e) { Vexplore_shader_item_attribute a; a.set_attribute_bitmap(2); return m.com_chmod(dir("/root/A"), a, e); },
         true, "", "root(A'(s1,B*'(s2)),L*'(s3*),F)"},
        {"chmod with bad bits", [](Vexplore_shader_tree_model& m, std::string& e) { Vexplore_shader_item_attribute a; a.set_bit(8, true); return m.com_chmod(dir("/root/A"), a, e); },
         false, "Error!  Vexplore_shader_tree_model::com_chmod_item: invalid attribute.", INITIAL},
        {"copy a shader", [none](Vexplore_shader_tree_model& m, std::string& e) { return m.com_cp_toplevel_blocks(Infos{shader("/root/A/s1")}, dir("/root/F"), -1, &none, e, true, false); },
         true, "", "root(A(s1,B*'(s2)),L*'(s3*),F(s1))"},
        {"copy onto a taken name", [none](Vexplore_shader_tree_model& m, std::string& e) { return m.com_cp_toplevel_blocks(Infos{shader("/root/A/s1")}, dir("/root/A"), -1, &none, e, true, false); },
         false, CP + "the same name [s1] found in [A].top level copy failed.\n", INITIAL},
        {"copy into a shader", [none](Vexplore_shader_tree_model& m, std::string& e) { return m.com_cp_toplevel_blocks(Infos{shader("/root/A/s1")}, shader("/root/L/s3"), -1, &none, e, true, false); },
         false, CP + "copy destination path is not a directory.top level copy failed.\n", INITIAL},
        {"copy at a row out of range", [none](Vexplore_shader_tree_model& m, std::string& e) { return m.com_cp_toplevel_blocks(Infos{shader("/root/A/s1")}, dir("/root/F"), 1, &none, e, true, false); },
         false, CP + "row_idx (1) is out of range (< 0)top level copy failed.\n", INITIAL},
        {"copy a folder with its contents", [none](Vexplore_shader_tree_model& m, std::string& e) {
             // The source list names the folder first and then what is below it, each with its
             // full path. The copy rebuilds that nesting below F, and the nested B arrives without
             // the marks it has in the source.
             return m.com_cp_toplevel_blocks(Infos{dir("/root/A"), shader("/root/A/s1"), dir("/root/A/B", 3), shader("/root/A/B/s2")}, dir("/root/F"), -1, &none, e, true, false); },
         true, "", "root(A(s1,B*'(s2)),L*'(s3*),F(A(s1,B(s2))))"},
        {"copy of a locked folder below the root is locked again", [none](Vexplore_shader_tree_model& m, std::string& e) {
             // Here the locked folder is itself the top-level source and its copy carries both
             // marks again, while s3 inside it loses its own lock mark.
             return m.com_cp_toplevel_blocks(Infos{dir("/root/L", 3), shader("/root/L/s3", 1)}, dir("/root/F"), -1, &none, e, true, false); },
         true, "", "root(A(s1,B*'(s2)),L*'(s3*),F(L*'(s3)))"},
        {"move", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mv_all_items(Infos{shader("/root/A/s1")}, dir("/root/F"), nullptr, e, -1, false); },
         true, "", "root(A(B*'(s2)),L*'(s3*),F(s1))"},
        {"move a locked entry", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mv_all_items(Infos{dir("/root/A/B", 3)}, dir("/root/F"), nullptr, e, -1, false); },
         false, MV + "can not mv path [" + dir("/root/A/B", 3).serialize() + "]", INITIAL},
        {"move a folder holding a locked folder", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mv_all_items(Infos{dir("/root/A")}, dir("/root/F"), nullptr, e, -1, false); },
         false, MV + "can not mv path [" + dir("/root/A").serialize() + "]", INITIAL},
        {"move within its folder reorders", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mv_all_items(Infos{shader("/root/A/s1")}, dir("/root/A"), nullptr, e, -1, false); },
         true, "", "root(A(B*'(s2),s1),L*'(s3*),F)"},
        {"move to a row", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mv_all_items(Infos{dir("/root/F")}, dir("/root"), nullptr, e, 0, false); },
         true, "", "root(F,A(s1,B*'(s2)),L*'(s3*))"},
        {"move down within its folder", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mv_all_items(Infos{shader("/root/A/s1")}, dir("/root/A"), nullptr, e, 2, false); },
         true, "", "root(A(B*'(s2),s1),L*'(s3*),F)"},
        {"move a folder with its contents", [](Vexplore_shader_tree_model& m, std::string& e) {
             // Takes the message of the preparing touch, so that the error compared afterwards
             // comes from the move alone.
             std::string ignored;
             // Gives F a child, so the move has contents to carry along. The result shows x below
             // F in its new place and no F left under the root.
             m.com_touch(shader("/root/F/x"), ignored);
             return m.com_mv_all_items(Infos{dir("/root/F"), shader("/root/F/x")}, dir("/root/A"), nullptr, e, -1, false); },
         true, "", "root(A(s1,B*'(s2),F(x)),L*'(s3*))"},
        {"move onto a taken name changes nothing", [](Vexplore_shader_tree_model& m, std::string& e) {
             std::string ignored;
             // Sets up the name clash in the destination. This is why the expected tree has F(s1)
             // instead of being the initial text; s1 is still in A as well, so the refused move
             // took nothing out.
             m.com_touch(shader("/root/F/s1"), ignored);
             return m.com_mv_all_items(Infos{shader("/root/A/s1")}, dir("/root/F"), nullptr, e, -1, false); },
         false, MV + "the same name [s1] found in [F].", "root(A(s1,B*'(s2)),L*'(s3*),F(s1))"},
        {"move of a deeper entry without its folder", [](Vexplore_shader_tree_model& m, std::string& e) {
             // The second path is deeper than the first but does not lie below /root/F. The whole
             // request is refused, and F, which could have moved by itself, stays where it was.
             return m.com_mv_all_items(Infos{dir("/root/F"), shader("/root/A/s1/x")}, dir("/root/A"), nullptr, e, -1, false); },
         false, MV + "illegal deep path [" + shader("/root/A/s1/x").serialize() + "]", INITIAL},
        {"move out of range", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mv_all_items(Infos{dir("/root/F")}, dir("/root/A"), nullptr, e, 3, false); },
         false, MV + "row_idx (3) is out of range (< 2)", INITIAL},
        {"move a folder into itself", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mv_all_items(Infos{dir("/root/F")}, dir("/root/F"), nullptr, e, -1, false); },
         false, MV + "can not mv path [" + dir("/root/F").serialize() + "] into itself", INITIAL},
        {"move nothing", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mv_all_items(Infos{}, dir("/root/F"), nullptr, e, -1, false); },
         false, MV + "no source pathinfo.", INITIAL},
        {"move an entry that is not there", [](Vexplore_shader_tree_model& m, std::string& e) { return m.com_mv_all_items(Infos{shader("/root/A/zz")}, dir("/root/F"), nullptr, e, -1, false); },
         false, MV + "illegal toplevel path [" + shader("/root/A/zz").serialize() + "]", INITIAL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared before the model, so it is still capturing when the model is destroyed. The
        // table does not compare the log.
        Facade_capture log;
        Vexplore_shader_tree_model model;
        fill(model);
        // Stops the test if the start state is wrong. A failed assertion inside fill would not do
        // that, because it returns only from fill.
        ASSERT_EQ(tree_text(model), INITIAL);
        std::string error;
        // The error string is new for each case, so text from an earlier command cannot reach the
        // comparison below.
        EXPECT_EQ(c.command(model, error), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(tree_text(model), c.tree);
    }
}

// Checks the limit on numbered names. The first folder keeps the plain name and the next eight get
// the suffixes 1 to 8, which makes nine names; the tenth request finds all of them taken and
// fails.
TEST(Vexplore_shader_tree_model, unique_names_and_mkdir_give_up_after_nine)
{
    Facade_capture log;
    Vexplore_shader_tree_model model;
    std::string error;
    for (int i = 0; i < 9; ++i)
        ASSERT_TRUE(model.com_mkdir(dir("/root/New_folder"), error)) << error;
    EXPECT_EQ(tree_text(model), "root(New_folder,New_folder1,New_folder2,New_folder3,New_folder4,"
                                "New_folder5,New_folder6,New_folder7,New_folder8)");
    // Empties the capture, so that the later take returns only what the tenth mkdir logs.
    log.take();
    EXPECT_FALSE(model.com_mkdir(dir("/root/New_folder"), error));
    EXPECT_EQ(error, "Error! Vexplore_default_tree_model::com_mkdir: Fail to find a unique name. "
                     "Not able to create a new folder\n with this name.");
    // The failure is told in two places: com_mkdir puts its message into the error string, while
    // the name search below it writes its own to the log.
    EXPECT_EQ(log.take(), "Info: Error! Vexplore_shadertoolbox_action::get_unique_name_in_sibling: "
                          "internal. can not find a unique name after 9 trials.\n");
}

// Checks the can_ questions one by one, including how the lock check mode changes can_mkdir, and
// then which attribute bit is behind which refusal.
TEST(Vexplore_shader_tree_model, permission_checks)
{
    Vexplore_shader_tree_model model;
    fill(model);
    std::string unused;
    // Looks an entry up by its path text, using a path info only to split the string. Messages of
    // the lookup go to a string of their own, so they do not mix with the one the test compares.
    auto at = [&](const std::string& path) {
        Vexplore_shader_view_pathinfo pinfo;
        pinfo.set_path_by_string(path, "/");
        return model.find_path_model_index(pinfo.get_path(), unused);
    };
    // Columns rename and mkdir_mode0 are asked in mode 0, the other three in mode 1. The row for B
    // shows the difference: a locked folder accepts a new folder in mode 0 and refuses it in mode
    // 1.
    struct Case
    {
        const char* path;
        bool rename, mkdir_mode0, mkdir_mode1, mv, cp_to;
    };
    const Case cases[] = {
        {"/root", false, true, true, true, true},
        {"/root/A", true, true, true, true, true},
        {"/root/A/s1", false, false, false, true, false},
        {"/root/A/B", false, true, false, false, false},
        {"/root/L/s3", false, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Vexplore_model_index index = at(c.path);
        // Stops at a path that is not found, since the questions below would otherwise be asked of
        // an invalid index.
        ASSERT_TRUE(index.is_valid());
        model.set_lock_check_mode(0);
        EXPECT_EQ(model.can_rename(index), c.rename);
        EXPECT_EQ(model.can_mkdir(index), c.mkdir_mode0);
        // The mode belongs to the model and persists, so each pass sets it again, and the checks
        // after the loop run in mode 1.
        model.set_lock_check_mode(1);
        EXPECT_EQ(model.can_mkdir(index), c.mkdir_mode1);
        EXPECT_EQ(model.can_mv(index), c.mv);
        EXPECT_EQ(model.can_cp_to(index), c.cp_to);
    }
    // B starts with both bits. Leaving only the system bit makes can_rename true, so it is the
    // read-only bit that blocks a rename, while the lock alone still blocks removal.
    Vexplore_shader_item_attribute system_only;
    system_only.set_attribute_bitmap(1);
    std::string error;
    ASSERT_TRUE(model.com_chmod(dir("/root/A/B"), system_only, error));
    EXPECT_TRUE(model.can_rename(at("/root/A/B")));
    EXPECT_FALSE(model.can_rm(at("/root/A/B"), error, true));
    EXPECT_EQ(error, "The Toolbox folder or shader is locked (B).");
    // The new bitmap replaces the old one instead of being merged with it. With both bits set the
    // lock is the reason given, as rm of L in the command table shows, so the read-only message
    // proves that bit 1 is gone.
    Vexplore_shader_item_attribute readonly_only;
    readonly_only.set_attribute_bitmap(2);
    ASSERT_TRUE(model.com_chmod(dir("/root/A/B"), readonly_only, error));
    EXPECT_FALSE(model.can_rm(at("/root/A/B"), error, true));
    EXPECT_EQ(error, "The Toolbox shader/Ambrel has a read-only attribute.");
    // With the last argument false the attributes are ignored. An invalid index is still refused,
    // as the next check shows. can_rm only answers, so B can be asked about repeatedly.
    EXPECT_TRUE(model.can_rm(at("/root/A/B"), error, false));
    EXPECT_FALSE(model.can_rm(Vexplore_model_index(), error, false));
}

TEST(Vexplore_shader_tree_model, lookups_adds_and_icons)
{
    Facade_capture log;
    Vexplore_shader_tree_model model;
    fill(model);
    // A recognizable text, used to show that lookups leave the error string alone, even the one
    // that finds nothing.
    std::string error = "kept";
    EXPECT_TRUE(model.find_path_model_index(Names{}, error).equals(model.get_root()));
    // A path of one name gives the root whatever that name is. Adding is stricter: /top/x is
    // refused further down because its first name is not the root's.
    EXPECT_TRUE(model.find_path_model_index(Names{"anything"}, error).equals(model.get_root()));
    EXPECT_FALSE(model.find_path_model_index(Names{"root", "A", "s1", "x"}, error).is_valid());
    EXPECT_EQ(error, "kept");

    // Twins by allow_duplicate; the lookup finds the lower row.
    Vexplore_shader_view_pathinfo twin = shader("/root/F/t");
    ASSERT_TRUE(model.add_shader_view_pathinfo(twin, -1, error, true));
    twin.set_icon_id("second.xpm");
    ASSERT_TRUE(model.add_shader_view_pathinfo(twin, -1, error, true));
    EXPECT_EQ(tree_text(model), "root(A(s1,B*'(s2)),L*'(s3*),F(t,t))");
    EXPECT_EQ(model.peek_shader_item(model.find_path_model_index(Names{"root", "F", "t"}, error))->get_icon_id(),
              "shader.xpm");
    // Icons are also kept by shader name, apart from the items. The twins share one name, so the
    // later add wins here, although the path lookup still finds the first twin with its own icon.
    EXPECT_EQ(model.get_icon_for_shader("t"), "second.xpm");
    std::set<std::string> names;
    // F has two rows, both named t, and the result counts distinct names, so it is 1.
    EXPECT_EQ(model.get_name_set_in_sibling(model.find_path_model_index(Names{"root", "F"}, error), names), 1);

    // Without allow_duplicate an existing entry is updated in place, the root too.
    Vexplore_shader_view_pathinfo root = dir("/root");
    root.set_icon_id("top.xpm");
    ASSERT_TRUE(model.add_shader_view_pathinfo(root, -1, error, false));
    EXPECT_EQ(model.peek_shader_item(model.get_root())->get_icon_id(), "top.xpm");
    EXPECT_EQ(model.get_icon_for_shader("root"), "top.xpm");

    // Drops what was logged so far. The two refusals that follow report to the log, one for an
    // empty path and one for a wrong root name.
    log.take();
    EXPECT_FALSE(model.add_shader_view_pathinfo(Vexplore_shader_view_pathinfo(), -1, error, false));
    EXPECT_FALSE(model.add_shader_view_pathinfo(shader("/top/x"), -1, error, false));
    EXPECT_EQ(log.take(), "Info: Error! Vexplore_shader_tree_model::add_shader_view_pathinfo: no view path\n"
                          "Info: Error! Vexplore_shader_tree_model::add_shader_view_pathinfo: no root at the root\n");
    // Removes the earlier text before a refusal that reports through the error string, with one
    // line from the add and one from the insert it calls.
    error.clear();
    EXPECT_FALSE(model.add_shader_view_pathinfo(shader("/root/Z/x"), -1, error, false));
    EXPECT_EQ(error, "Error! Vexplore_shader_tree_model::add_shader_view_pathinfo: fail to insert pathinfo\n"
                     "Error! Vexplore_shader_tree_model::insert_pathinfo: path is not valid (no parent exists)\n");
    // F holds two entries at this point, so row 5 is out of range, while row 0 puts u in front of
    // both.
    EXPECT_FALSE(model.insert_pathinfo(shader("/root/F/u"), 5, error, false));
    EXPECT_TRUE(model.insert_pathinfo(shader("/root/F/u"), 0, error, false));
    EXPECT_EQ(tree_text(model), "root(A(s1,B*'(s2)),L*'(s3*),F(u,t,t))");
    // insert_pathinfo refuses a path that exists already, where add_shader_view_pathinfo would
    // update the entry.
    EXPECT_FALSE(model.insert_pathinfo(shader("/root/F/u"), 0, error, false));
    EXPECT_EQ(error, "Error! Vexplore_shader_tree_model::insert_pathinfo: path exists.\n" +
                         shader("/root/F/u").serialize());

    // Icons outlive their items.
    ASSERT_TRUE(model.com_rm(shader("/root/A/s1"), error, true));
    EXPECT_EQ(model.get_icon_for_shader("s1"), "shader.xpm");
    // A name that was never added gives an empty string rather than an error.
    EXPECT_EQ(model.get_icon_for_shader("never"), "");
}

// A folder of thousands of shaders, as a large toolbox has: each is found under its name, by
// the name it was renamed to, and no more once it is removed; loading one again updates it.
TEST(Vexplore_shader_tree_model, a_large_folder_finds_its_shaders_by_name_through_changes)
{
    Facade_capture log;
    Vexplore_shader_tree_model model;
    std::string error;
    ASSERT_TRUE(model.add_shader_view_pathinfo(dir("/root/big"), -1, error, false)) << error;
    // Shaders s0 to s2999 are appended in order, so at first the number in a name is also its row.
    // The expected rows below rely on that.
    const int count = 3000;
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE(model.add_shader_view_pathinfo(shader("/root/big/s" + std::to_string(i)), -1,
                                                   error, false))
            << error;
    // Loaded again, an entry is updated in place rather than added twice.
    Vexplore_shader_view_pathinfo again = shader("/root/big/s17");
    again.set_icon_id("again.xpm");
    ASSERT_TRUE(model.add_shader_view_pathinfo(again, -1, error, false)) << error;
    // This index is kept through the changes that follow. They add, rename and remove only entries
    // below the folder, so the folder's own row stays the same.
    const Vexplore_model_index big = model.find_path_model_index(Names{"root", "big"}, error);
    ASSERT_EQ(model.get_row_element_count(big), count);
    // com_rename accepts a shader, although can_rename answers false for one in the permission
    // test. The entry keeps its row, hence row 5 for "renamed" below.
    ASSERT_TRUE(model.com_rename(shader("/root/big/s5"), "renamed", error)) << error;
    // Refused because s7 is taken, so s6 must still be found under its old name.
    EXPECT_FALSE(model.com_rename(shader("/root/big/s6"), "s7", error));
    ASSERT_TRUE(model.com_rm(shader("/root/big/s0"), error, true)) << error;
    ASSERT_TRUE(model.com_rm(shader("/root/big/s" + std::to_string(count - 1)), error, true))
        << error;
    // Removing s0 moved the rest up by one row and this insert at row 0 moves them down again. So
    // s1 is back at row 1 and s2998 at row 2998, while s0 and s2999 are gone.
    ASSERT_TRUE(model.insert_pathinfo(shader("/root/big/first"), 0, error, false)) << error;
    const struct {
        std::string name;
        int row; // -1: not found
    } cases[] = {{"first", 0},        {"s1", 1},  {"renamed", 5}, {"s5", -1}, {"s6", 6},
                 {"s17", 17},         {"s0", -1}, {"s" + std::to_string(count - 2), count - 2},
                 {"s" + std::to_string(count - 1), -1}};
    // Asks two ways, by path and by name within the folder, and both must agree after the changes.
    // is_name_found_in_sibling takes the folder whose children are searched, not one of the
    // siblings.
    for (const auto& c : cases) {
        const Vexplore_model_index found = model.find_path_model_index(Names{"root", "big", c.name}, error);
        EXPECT_EQ(found.is_valid() ? found.get_row_index() : -1, c.row) << c.name;
        EXPECT_EQ(model.is_name_found_in_sibling(big, c.name), c.row >= 0) << c.name;
    }
    EXPECT_EQ(model.peek_shader_item(model.find_path_model_index(Names{"root", "big", "s17"}, error))
                  ->get_icon_id(),
              "again.xpm");
    // 3000 entries, less two removed, plus one inserted gives 2999.
    EXPECT_EQ(model.get_row_element_count(big), count - 1);
}

// With the last argument true, an expanded folder yields only itself and a collapsed one yields
// itself with everything below it. With false, the contents are included in either state.
TEST(Vexplore_shader_tree_model, directory_path_infos_follow_the_collapsed_state)
{
    Vexplore_shader_tree_model model;
    fill(model);
    std::string error;
    Infos out;
    ASSERT_TRUE(model.get_directory_pathinfo(dir("/root/A"), out, error, true));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].get_path(), (Names{"root", "A"}));
    // The vector is not cleared first, and the method appends. The one entry from before plus A,
    // s1, B and s2 makes five, so B is at position 3 and s2 at position 4.
    ASSERT_TRUE(model.get_directory_pathinfo(dir("/root/A"), out, error, false));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[4].get_path(), (Names{"root", "A", "B", "s2"}));
    EXPECT_EQ(out[3].get_attribute().get_attribute_bitmap(), 3);

    // Adding the same path again updates A in place, which is how the test sets its collapsed
    // state.
    ASSERT_TRUE(model.add_shader_view_pathinfo(dir("/root/A", 0, true), -1, error, false));
    out.clear();
    ASSERT_TRUE(model.get_directory_pathinfo(dir("/root/A"), out, error, true));
    EXPECT_EQ(out.size(), 4u);
    out.clear();
    // A shader yields just its own path info.
    ASSERT_TRUE(model.get_directory_pathinfo(shader("/root/L/s3"), out, error, true));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_FALSE(model.get_directory_pathinfo(shader("/root/L/none"), out, error, true));
    EXPECT_EQ(error, "Error! Vexplore_shader_tree_model::get_directory_pathinfo: invalid pathinfo.");
}

TEST(Vexplore_shader_tree_model, library_gives_korvid_paths_and_files_and_takes_classes)
{
    Fake_library library;
    Vexplore_shader_tree_model model;
    // Set before fill, so the shaders are loaded with the library in place. The final comparison
    // of registered classes therefore also shows that loading registers none.
    model.set_shader_library(&library);
    fill(model);
    std::string error;
    Vexplore_shader_view_pathinfo pinfo;
    // The path info given out for s1 carries the source path that the library reports, although
    // the one that was added had none.
    ASSERT_TRUE(model.get_shader_view_pathinfo(model.find_path_model_index(Names{"root", "A", "s1"}, error), pinfo));
    EXPECT_EQ(pinfo.get_korvid_path(), "/lib/s1.kvd");
    std::vector<wxString> shaders;
    model.get_shaders_from_file("/lib/s1.kvd", shaders);
    // Of the three classes, s1 and s4 lie in the requested file. They come in the library's order,
    // so s4 is second.
    ASSERT_EQ(shaders.size(), 2u);
    EXPECT_EQ(shaders[1], "s4");
    const Vexplore_shader_item_attribute none;
    // Two top-level sources, the folder B and the shader s3, are copied together with s2 from
    // inside B. Only the shaders are registered, nested or not, and the folder is not.
    ASSERT_TRUE(model.com_cp_toplevel_blocks(Infos{dir("/root/A/B"), shader("/root/A/B/s2"), shader("/root/L/s3")},
                                             dir("/root/F"), -1, &none, error, true, false));
    EXPECT_EQ(library.registered, (Names{"s2", "s3"}));
}

TEST(Vexplore_shader_tree_model, listing_logs_each_entry)
{
    Facade_capture log;
    Vexplore_shader_tree_model model;
    fill(model);
    std::string error;
    // Starts with one element, so that the next check can tell appending from replacing. Listing a
    // shader appends to it and gives two.
    std::vector<Vexplore_model_index> out(1);
    ASSERT_TRUE(model.com_ls_model_index(model.find_path_model_index(Names{"root", "L", "s3"}, error), out, error));
    EXPECT_EQ(out.size(), 2u);
    log.take();
    // Listing a folder replaces the contents of the vector with the folder's children, so only s3
    // is left of the earlier two.
    ASSERT_TRUE(model.com_ls_model_index(model.find_path_model_index(Names{"root", "L"}, error), out, error));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(log.take(), "Info: DEBUG ls: " + shader("/root/L/s3", 1).to_string("/") + "\n");
    ASSERT_TRUE(model.com_ls_model_index(model.find_path_model_index(Names{"root", "F"}, error), out, error));
    // An empty folder also clears the vector, and it logs nothing.
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(log.take(), "");
    EXPECT_FALSE(model.com_ls_model_index(Vexplore_model_index(), out, error));
    EXPECT_EQ(error, "Error! Vexplore_default_tree_model::com_ls_modelindex: invalid modelindex.");
}

// Locks one branch and then unlocks the whole tree, checking that folders change and shaders keep
// their own attributes.
TEST(Vexplore_shader_tree_model, locking_walks_folders_only)
{
    Vexplore_shader_tree_model model;
    fill(model);
    Recording_view view(&model);
    model.set_view_ref(&view);
    std::string error;
    // Locks unless told otherwise: the lock member is not set here, whereas the unlocking visitor
    // below sets it to false.
    Vexplore_lock_recursive lock;
    lock.set_model_ref(&model);
    Vexplore_default_tree_model::traverse_strategy_depth_first(
        &lock, model.peek_tree_item(model.find_path_model_index(Names{"root", "A"}, error)), 0);
    EXPECT_EQ(tree_text(model), "root(A*'(s1,B*'(s2)),L*'(s3*),F)");
    // The walk meets two folders, A and B, and two view events are expected, although B was locked
    // before.
    EXPECT_EQ(view.events.size(), 2u);
    const Vexplore_model_index a = model.find_path_model_index(Names{"root", "A"}, error);
    EXPECT_EQ(model.peek_shader_item(a)->get_icon_id(), "vexplore_icon_system_folder_closed.xpm");
    // Switches A to the open form of the system icon. Unlocking must then give the open plain
    // icon, so the open or closed form survives the change.
    model.peek_shader_item(a)->set_icon_id("vexplore_icon_system_folder.xpm");
    Vexplore_lock_recursive unlock;
    unlock.lock = false;
    unlock.set_model_ref(&model);
    // Runs from the root, so A, B and L lose both marks, while s3 keeps its lock because it is a
    // shader.
    Vexplore_default_tree_model::traverse_strategy_depth_first(&unlock, model.peek_tree_item(model.get_root()), 0);
    EXPECT_EQ(tree_text(model), "root(A(s1,B(s2)),L(s3*),F)");
    EXPECT_EQ(model.peek_shader_item(a)->get_icon_id(), "vexplore_icon_folder.xpm");
    // The view is destroyed before the model, being declared after it, so the model must not keep
    // the pointer.
    model.set_view_ref(nullptr);

    // This visitor would lock A, but without a model it changes nothing, and the tree text stays
    // as after the unlock.
    Vexplore_lock_recursive no_model;
    Vexplore_default_tree_model::traverse_strategy_depth_first(&no_model, model.peek_tree_item(a), 0);
    EXPECT_EQ(tree_text(model), "root(A(s1,B(s2)),L(s3*),F)");
}

// Checks that the walk lists each folder before its contents, and that a visitor without a model
// gathers nothing.
TEST(Vexplore_traverse_findpathinfo, collects_in_pre_order_and_needs_a_model)
{
    Facade_capture log;
    Vexplore_shader_tree_model model;
    fill(model);
    Vexplore_traverse_findpathinfo lonely;
    Vexplore_default_tree_model::traverse_strategy_depth_first(&lonely, model.peek_tree_item(model.get_root()), 0);
    EXPECT_TRUE(lonely.peek_pathinfo_vector().empty());
    // The message appears once although the tree has eight entries, so the walk ends at the root
    // when the visitor has no model.
    EXPECT_EQ(log.take(), "Info: Error! Vexplore_traverse_findpathinfo::run_before_recursion: no model.\n");

    Vexplore_traverse_findpathinfo find;
    find.set_model_ref(&model);
    Vexplore_default_tree_model::traverse_strategy_depth_first(&find, model.peek_tree_item(model.get_root()), 0);
    std::string text;
    // Comparing the serialized text checks the order and the serialized fields of all entries at
    // once.
    serialize_pathinfo_vector(find.peek_pathinfo_vector(), text);
    Vexplore_shader_view_pathinfo root = dir("/root");
    // The model's own root has the open folder icon, unlike the closed one that dir gives, so the
    // expected entry is adjusted.
    root.set_icon_id("vexplore_icon_folder.xpm");
    std::string expected;
    serialize_pathinfo_vector(Infos{root, dir("/root/A"), shader("/root/A/s1"), dir("/root/A/B", 3),
                                    shader("/root/A/B/s2"), dir("/root/L", 3), shader("/root/L/s3", 1),
                                    dir("/root/F")},
                              expected);
    EXPECT_EQ(text, expected);
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
