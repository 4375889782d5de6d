/*
 * Checks the toolbox action's commands, menus and helpers on the models alone, with no window. The
 * fixture fills a small tree model, attaches a recording view whose selection is set by hand, and
 * connects a fake host that answers questions and notes every message. A command reads the
 * selection from the view, changes the model or the copy buffer, and reports through the host. The
 * tests therefore compare three things: the tree as one line of text, the dialogs in order, and
 * the paths in the buffer. A second fixture adds the result list and a source library for the
 * commands on search results.
 */
#include "prod/veskgui/itemview/vexplore_shader_toolbox_action.h"

#include "base/log/testing/log_capture.h"
#include "prod/veskgui/itemview/vexplore_default_list_model.h"
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_shader_item.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/tests/recording_view.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "shadergraph/model/compiler_graph_io.h"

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

// Builds one record as the model and the copy buffer use it. A flags value of 1 makes a locked
// entry; the fixture uses it for the folder L.
Vexplore_shader_view_pathinfo entry(const std::string& path, bool folder, int flags, bool collapsed)
{
    Vexplore_shader_view_pathinfo pinfo(path, "/", folder ? "vexplore_icon_folder.xpm" : "shader.xpm",
                                        folder ? "directory" : "node_class", "", Vexplore_color(0, 0, 0, 255),
                                        collapsed);
    Vexplore_shader_item_attribute attribute;
    attribute.set_attribute_bitmap(flags);
    pinfo.set_attribute(attribute);
    return pinfo;
}

// A folder's name followed by "+" while it is collapsed, "*" while it is locked.
std::string tree_text(const Vexplore_shader_tree_model& model, const Vexplore_model_index& index)
{
    // Writes the tree on one line by calling itself for each child, so a test can compare the
    // whole structure at once. A collapsed folder A with a shader s1 reads "A+(s1)".
    const Vexplore_shader_item* item = model.peek_shader_item(index);
    std::string text = item->get_display_name();
    // The checks on the row and the parent leave the topmost item without a "+", whatever its own
    // state is.
    if (item->get_nodetype_id() == "directory" && item->get_collapsed_state() && index.get_row_index() >= 0 &&
        model.get_parent(index).is_valid())
        text += "+";
    // The lock mark does not depend on the type: a shader with this bit set would show it too.
    if (item->attribute.get_bit(VEXPLORE_ATTRIBUTE_SYSTEM))
        text += "*";
    // An item without children gets no parentheses, so an empty folder looks like a shader, as C
    // does in INITIAL.
    const int count = model.get_row_element_count(index);
    if (count == 0)
        return text;
    text += "(";
    for (int row = 0; row < count; ++row)
        text += (row ? "," : "") + tree_text(model, model.get_index(index, row, 0));
    return text + ")";
}

// The view paths of the records in the copy buffer.
std::string buffer_paths(const std::string& text)
{
    Infos records;
    // Text that cannot be read gives a word of its own, so that it differs from a buffer with no
    // records.
    if (!deserialize_pathinfo_vector(text, records))
        return "unreadable";
    std::string out;
    for (const Vexplore_shader_view_pathinfo& record : records)
        out += (out.empty() ? "" : " ") + record.get_path_by_string("/");
    return out;
}

// Notes everything the action asks for. It has no graph view size of its own, which the double
// click test relies on.
class Fake_host : public Vexplore_toolbox_action_host
{
public:
    void show_error(const std::string& caption, const std::string& message) override
    {
        shown.push_back(caption + "|" + message);
    }
    bool ask_user(const std::string&, const std::string&, bool) override { return answer; }
    bool ask_user_custom(const std::string& caption, const std::string& upper, const std::string& lower,
                         std::vector<std::string>& items, bool remember) override
    {
        // Runs before the answer is given, so the tree can change between the question and what
        // the command does next.
        if (while_asked)
            while_asked();
        std::string list;
        for (const std::string& item : items)
            list += "[" + item + "]";
        // A single item is written out in brackets; otherwise only the number of items is given. A
        // question with no items ends in "0", one with two items ends in "2", and "r" follows when
        // the answer may be remembered.
        shown.push_back("ask " + caption + "|" + upper + "|" + lower + "|" + (items.size() > 1 || items.empty() ? std::to_string(items.size()) : list) +
                        (remember ? "r" : ""));
        // The full list is kept here even when the message above carries only the count.
        asked.push_back(list);
        if (!answers.empty()) {
            const bool next = answers.front();
            answers.erase(answers.begin());
            return next;
        }
        return answer;
    }
    bool has_library_manager() const override { return true; }
    const COMPILER::Graph_node_class* find_library_class(const std::string& name) override
    {
        // Its own address serves as a pointer that is not null; it only says that the class was
        // found.
        return name == "lib" ? reinterpret_cast<const COMPILER::Graph_node_class*>(this) : nullptr;
    }
    bool remove_library_class(const std::string& name) override
    {
        removed.push_back(name);
        return name != "stuck";
    }
    void launch_internal_editor(const std::string& path) override { internal.push_back(path); }
    void begin_undo_step(const std::string& name) override { undo.push_back("begin " + name); }
    void end_undo_step() override { undo.push_back("end"); }

    Names shown;
    Names asked;
    Names removed;
    Names internal;
    Names undo;
    bool answer = true;
    // Runs while a question is open (the tree may change under a modal dialog).
    std::function<void()> while_asked;
    // Answers of the questions one after the other; answer once they are used up.
    std::vector<bool> answers;
};

// root(A+(s1,s2,B(s3)),L*(s4),C)  with A collapsed unless the case expands it.
struct Fixture
{
    Fixture() : view(&model)
    {
        // As the panel sets it.
        model.set_lock_check_mode(1);
        // The commands get their selection through the model's view, so the view must be attached
        // before any command runs.
        model.set_view_ref(&view);
        std::string error;
        // Folders come before their content, so each entry's parent is already there when it is
        // added.
        for (const Vexplore_shader_view_pathinfo& pinfo :
             Infos{entry("/root/A", true, 0, true), entry("/root/A/s1", false, 0, false),
                   entry("/root/A/s2", false, 0, false), entry("/root/A/B", true, 0, false),
                   entry("/root/A/B/s3", false, 0, false), entry("/root/L", true, 1, false),
                   entry("/root/L/s4", false, 0, false), entry("/root/C", true, 0, false)})
            model.add_shader_view_pathinfo(pinfo, -1, error, false);
        action.set_host(&host);
        // There is no result list here; List_fixture puts one in.
        action.set_model_refs(&model, nullptr);
        // Emptied here and again in the destructor, so that no case sees what another one has
        // copied.
        action.set_copy_buffer("");
    }
    ~Fixture()
    {
        action.set_copy_buffer("");
        // The view is destroyed before the model, as it is declared after it. The model must not
        // keep a pointer to it.
        model.set_view_ref(nullptr);
    }

    // Works for shaders as well as folders: the record says "directory" for both, and only its
    // path is used for the lookup.
    Vexplore_model_index at(const std::string& path)
    {
        Vexplore_shader_view_pathinfo pinfo(path, "/", "", "directory", "", Vexplore_color(), false);
        std::string error;
        return model.find_path_model_index(pinfo.get_path(), error);
    }
    void select(const Names& paths)
    {
        // The paths are turned into indexes at once, so the entries must exist at the time of the
        // call. The order given is kept, which shows in the order of cut records.
        view.selection.clear();
        for (const std::string& path : paths)
            view.selection.push_back(at(path));
    }
    std::string tree() { return tree_text(model, model.get_root()); }

    Vexplore_shader_tree_model model;
    Recording_view view;
    Fake_host host;
    // Declared last and so destroyed first, while the model, the view and the host it points to
    // still exist.
    Vexplore_shader_toolbox_action action;
};

const std::string INITIAL = "root(A+(s1,s2,B(s3)),L*(s4),C)";
// The start of the action's own error texts. Nested calls add their own, so the prefix occurs
// several times in one message.
const std::string P = "Error! Vexplore_shader_toolbox_action::";

TEST(Vexplore_shader_toolbox_action, tree_commands)
{
    typedef std::function<void(Fixture&)> Step;
    // What a step must leave behind: dialogs holds each message and question in order, and buffer
    // holds the paths of the copied records. A step that succeeds quietly has no dialogs.
    struct Case
    {
        const char* what;
        Step step;
        Names dialogs;
        std::string tree;
        std::string buffer;
    };
    const std::string NOT_POSSIBLE = "Error|It is not possible to copy shaders_in_file in the selected folder.";
    // The final 0 is the number of items: the question about folders lists none.
    const std::string ASK = "ask zelvan vesk|The selection contains a directory.|Do you want to proceed?|0";
    const Case cases[] = {
        {"copy without selection",
         [](Fixture& f) { f.action.tree_itemmenu_cb_copyshader(f.at("/root/A")); },
         {"Error! Copy|" + P + "serialize_selection: " + P + "can_tree_selection_copyable: can not get selection pathinfo\n" +
          P + "get_selection_pathinfo_vector: No selection."},
         INITIAL, ""},
        {"copy from two folders",
         [](Fixture& f) { f.select({"/root/A/s1", "/root/A/B/s3"}); f.action.tree_itemmenu_cb_copyshader(f.at("/root/A/s1")); },
         {"Error! Copy|" + P + "serialize_selection: " + P + "can_tree_selection_copyable: can not get selection pathinfo\n" +
          P + "get_selection_pathinfo_vector: Selection contains at least one non-siblings."},
         INITIAL, ""},
        {"copy of a collapsed folder takes its subtree",
         [](Fixture& f) { f.select({"/root/A"}); f.action.tree_itemmenu_cb_copyshader(f.at("/root/A")); },
         {}, INITIAL, "/root/A /root/A/s1 /root/A/s2 /root/A/B /root/A/B/s3"},
        {"copy of an expanded folder takes the folder",
         [](Fixture& f) { f.select({"/root/A/B"}); f.action.tree_itemmenu_cb_copyshader(f.at("/root/A/B")); },
         {}, INITIAL, "/root/A/B"},
        {"copy then paste into a folder appends",
         [](Fixture& f) {
             // Clicking a folder pastes into it. The copied shaders stay in A and are added to C
             // in the order they were selected.
             f.select({"/root/A/s1", "/root/A/s2"});
             f.action.tree_itemmenu_cb_copyshader(f.at("/root/A/s1"));
             f.action.tree_itemmenu_cb_pasteshader(f.at("/root/C"));
         },
         {}, "root(A+(s1,s2,B(s3)),L*(s4),C(s1,s2))", "/root/A/s1 /root/A/s2"},
        {"copy of a folder pasted with its content",
         [](Fixture& f) {
             // A is collapsed, so the copy took five records. The paste builds the same nesting
             // below C and also restores that A is collapsed.
             f.select({"/root/A"});
             f.action.tree_itemmenu_cb_copyshader(f.at("/root/A"));
             f.action.tree_itemmenu_cb_pasteshaderin(f.at("/root/C"));
         },
         {}, "root(A+(s1,s2,B(s3)),L*(s4),C(A+(s1,s2,B(s3))))", "/root/A /root/A/s1 /root/A/s2 /root/A/B /root/A/B/s3"},
        {"cut of an expanded folder keeps its content for the paste",
         [](Fixture& f) {
             // A copy of B would hold B alone because it is expanded. Cut has to take s3 as well,
             // since removing B takes s3 out of the tree too.
             f.select({"/root/A/B"});
             f.action.tree_itemmenu_cb_cutshader(f.at("/root/A/B"));
             f.action.tree_itemmenu_cb_pasteshader(f.at("/root/C"));
         },
         {ASK}, "root(A+(s1,s2),L*(s4),C(B(s3)))", "/root/A/B /root/A/B/s3"},
        {"cut of a folder answered no",
         [](Fixture& f) {
             // The buffer stays empty as well, so a refused cut copies nothing.
             f.host.answer = false;
             f.select({"/root/A"});
             f.action.tree_itemmenu_cb_cutshader(f.at("/root/A"));
         },
         {ASK}, INITIAL, ""},
        {"cut of the root",
         [](Fixture& f) { f.select({"/root"}); f.action.tree_itemmenu_cb_cutshader(f.at("/root")); },
         {"Error! Cut|can not cut the root."}, INITIAL, ""},
        {"cut of shaders asks nothing",
         [](Fixture& f) { f.select({"/root/A/s2", "/root/A/s1"}); f.action.tree_itemmenu_cb_cutshader(f.at("/root/A/s1")); },
         {}, "root(A+(B(s3)),L*(s4),C)", "/root/A/s2 /root/A/s1"},
        {"paste before the first entry uses row 0",
         [](Fixture& f) {
             // s1 is in row 0 of A, so C must be put in at row 0 and not at the end. The buffer
             // holds C as a plain folder because it has no content.
             f.select({"/root/C"});
             f.action.tree_itemmenu_cb_copyshader(f.at("/root/C"));
             f.action.tree_itemmenu_cb_pasteshaderbefore(f.at("/root/A/s1"));
         },
         {}, "root(A+(C,s1,s2,B(s3)),L*(s4),C)", "/root/C"},
        {"paste after the last entry appends",
         [](Fixture& f) {
             // C is the last child of the root, so there is no row after it to insert before and
             // s1 goes to the end.
             f.select({"/root/A/s1"});
             f.action.tree_itemmenu_cb_copyshader(f.at("/root/A/s1"));
             f.action.tree_itemmenu_cb_pasteshaderafter(f.at("/root/C"));
         },
         {}, "root(A+(s1,s2,B(s3)),L*(s4),C,s1)", "/root/A/s1"},
        {"paste on a shader puts the entries before it",
         [](Fixture& f) {
             // s3 is a shader and cannot hold entries, so the paste goes into its folder B, in
             // front of it.
             f.select({"/root/C"});
             f.action.tree_itemmenu_cb_copyshader(f.at("/root/C"));
             f.action.tree_itemmenu_cb_pasteshader(f.at("/root/A/B/s3"));
         },
         {}, "root(A+(s1,s2,B(C,s3)),L*(s4),C)", "/root/C"},
        {"paste with an empty buffer into a folder",
         [](Fixture& f) { f.action.tree_itemmenu_cb_pasteshader(f.at("/root/C")); },
         {NOT_POSSIBLE}, INITIAL, ""},
        {"paste before with an empty buffer",
         [](Fixture& f) { f.action.tree_itemmenu_cb_pasteshaderbefore(f.at("/root/C")); },
         {"Error!|" + P + "paste_shader_before_after: Can not paste item in this level\n" + P +
          "can_paste_item: Copy buffer is empty."},
         INITIAL, ""},
        {"paste beside the root",
         [](Fixture& f) { f.action.set_copy_buffer(entry("/root/x", false, 0, false).serialize() + "\n");
                          // The buffer holds a valid record, so the refusal comes from the root
                          // having no place beside it and not from an empty buffer.
                          f.action.tree_itemmenu_cb_pasteshaderafter(f.at("/root")); },
         {"Error!|" + P + "paste_shader_before_after: Can not paste item in this level\n" + P +
          "can_paste_item: Can not paste to the same level to the root."},
         INITIAL, "/root/x"},
        {"paste beside an entry of a locked folder",
         [](Fixture& f) { f.action.set_copy_buffer(entry("/root/x", false, 0, false).serialize() + "\n");
                          // s4 carries no lock itself. Its folder L does, and that is the one
                          // named in the message.
                          f.action.tree_itemmenu_cb_pasteshaderbefore(f.at("/root/L/s4")); },
         {"Error!|" + P + "paste_shader_before_after: Can not paste item in this level\n" + P +
          "can_paste_item: Can not paste to [L].\n"},
         INITIAL, "/root/x"},
        {"paste into a locked folder",
         [](Fixture& f) { f.action.set_copy_buffer(entry("/root/x", false, 0, false).serialize() + "\n");
                          // Clicking the locked folder itself gives the general message, the same
                          // as for an empty buffer.
                          f.action.tree_itemmenu_cb_pasteshader(f.at("/root/L")); },
         {NOT_POSSIBLE}, INITIAL, "/root/x"},
        {"paste of an unreadable buffer",
         [](Fixture& f) { f.action.set_copy_buffer("junk"); f.action.tree_itemmenu_cb_pasteshaderin(f.at("/root/C")); },
         {"Error!|" + P + "tree_itemmenu_cb_pasteshaderin: fail to deserialize the data.junk\n"}, INITIAL, "unreadable"},
        {"delete of shaders leaves the buffer",
         [](Fixture& f) {
             // Removes the shader as a cut would, but puts nothing into the buffer.
             f.select({"/root/A/s1"});
             EXPECT_TRUE(f.action.tree_itemmenu_cb_deleteshader(f.at("/root/A/s1")));
         },
         {}, "root(A+(s2,B(s3)),L*(s4),C)", ""},
        {"delete of a folder asks first",
         [](Fixture& f) {
             // The host answers yes by default, so the folder goes with everything below it.
             f.select({"/root/A"});
             EXPECT_TRUE(f.action.tree_itemmenu_cb_deleteshader(f.at("/root/A")));
         },
         {ASK}, "root(L*(s4),C)", ""},
        {"cut of a folder that goes while the question is open",
         [](Fixture& f) {
             // B disappears while the question is open. After the yes its content can no longer be
             // listed, so the cut must stop with an error and leave the buffer empty. That B is
             // missing from the final tree is the work of the hook.
             f.select({"/root/A/B"});
             f.host.while_asked = [&f] {
                 std::string error;
                 f.model.com_rm(entry("/root/A/B", true, 0, false), error, true);
             };
             f.action.tree_itemmenu_cb_cutshader(f.at("/root/A/B"));
         },
         {ASK, "Error! Cut|Failed directory expansion.\nError! Vexplore_shader_tree_model::get_directory_pathinfo: "
               "invalid pathinfo."},
         "root(A+(s1,s2),L*(s4),C)", ""},
        {"delete of a folder that goes while the question is open",
         [](Fixture& f) {
             f.select({"/root/A"});
             // Removes the folder directly in the model, as another part of the program might
             // while a dialog is open.
             f.host.while_asked = [&f] {
                 std::string error;
                 f.model.com_rm(entry("/root/A", true, 0, true), error, true);
             };
             EXPECT_FALSE(f.action.tree_itemmenu_cb_deleteshader(f.at("/root/A")));
         },
         {ASK, "Error!|Failed directory expansion.\nError! Vexplore_shader_tree_model::get_directory_pathinfo: "
               "invalid pathinfo."},
         "root(L*(s4),C)", ""},
        {"delete of the root",
         [](Fixture& f) { f.select({"/root"}); EXPECT_FALSE(f.action.tree_itemmenu_cb_deleteshader(f.at("/root"))); },
         {"Error! Delete|Can not delete the root folder."}, INITIAL, ""},
        {"delete of a locked folder",
         [](Fixture& f) { f.select({"/root/L"}); EXPECT_FALSE(f.action.tree_itemmenu_cb_deleteshader(f.at("/root/L"))); },
         {"Error! Delete|can not remove selection.\nfor [/root/L]\n"}, INITIAL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Facade_capture capture;
        // Every case gets a tree, host and empty buffer of its own, as the steps change all three.
        Fixture f;
        c.step(f);
        if (std::string(c.what) == "delete of a locked folder") {
            // The model's own reason follows the action's text.
            ASSERT_EQ(f.host.shown.size(), 1u);
            // rfind with position 0 tests whether the message starts with the expected text; what
            // the model adds after it is left open.
            EXPECT_EQ(f.host.shown[0].rfind(c.dialogs[0], 0), 0u) << f.host.shown[0];
        } else {
            EXPECT_EQ(f.host.shown, c.dialogs);
        }
        EXPECT_EQ(f.tree(), c.tree);
        // An empty buffer is reported as "" without being read, so it cannot be confused with text
        // that fails to read.
        EXPECT_EQ(f.action.get_copy_buffer().empty() ? "" : buffer_paths(f.action.get_copy_buffer()), c.buffer);
    }
}

TEST(Vexplore_shader_toolbox_action, tree_menu_items_fit_the_clicked_item)
{
    // records says whether the copy buffer holds something that can be pasted.
    struct Case
    {
        const char* clicked;
        Names selection;
        bool records;
        Names ids;
        bool separator;
    };
    // Paste is offered only when the buffer holds records. The locked folder L loses everything
    // that would change it except locking and unlocking, and s4 inside it keeps just Copy and
    // ChooseImage. With two shaders selected, ChooseImage goes, and the separator goes with it.
    const Case cases[] = {
        {"/root", {"/root"}, true, {"NewFolder", "AddShader", "Paste", "LockShaders", "UnlockShaders"}, true},
        {"/root", {"/root"}, false, {"NewFolder", "AddShader", "LockShaders", "UnlockShaders"}, true},
        {"/root/A", {"/root/A"}, true,
         {"NewFolder", "AddShader", "RenameFolder", "Delete", "Cut", "Copy", "Paste", "LockShaders", "UnlockShaders"}, true},
        {"/root/L", {"/root/L"}, true, {"Copy", "LockShaders", "UnlockShaders"}, true},
        {"/root/A/s1", {"/root/A/s1"}, true, {"Delete", "Cut", "Copy", "Paste", "ChooseImage"}, true},
        {"/root/A/s1", {"/root/A/s1", "/root/A/s2"}, false, {"Delete", "Cut", "Copy"}, false},
        {"/root/L/s4", {"/root/L/s4"}, true, {"Copy", "ChooseImage"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clicked);
        Facade_capture capture;
        Fixture f;
        f.select(c.selection);
        // The second text is not empty but cannot be read as records, so the menu has to look at
        // the content and not just at the length.
        f.action.set_copy_buffer(c.records ? entry("/root/x", false, 0, false).serialize() + "\n" : "no records");
        const std::string text = f.action.build_tree_itemmenu_text(f.at(c.clicked));
        EXPECT_EQ(f.action.peek_tree_itemmenu_ids(), c.ids);
        EXPECT_EQ(text.rfind("# zever 1\n# vexplore_shader_toolbox_action::itemenu_action\n"
                             "# right-click-menu-popup layout\n"
                             "new GVMenu vexplore-shaderpanel-right-click-menu-popup;\n"
                             "modify     vexplore-shaderpanel-right-click-menu-popup {\n",
                             0),
                  0u);
        EXPECT_EQ(text.find("add GVMenuSeparator shader_toolbox-sep1 = \"---\";") != std::string::npos, c.separator);
        EXPECT_EQ(text.substr(text.size() - 3), "};\n");
    }
}

TEST(Vexplore_shader_toolbox_action, menu_commands)
{
    Facade_capture capture;
    Fixture f;
    f.select({"/root/A", "/root/C"});
    // The click is on L but the selection is A and C. The result shows that the command works on
    // the selection.
    f.action.tree_itemmenu_callback("LockShaders", f.at("/root/L"));
    // Locking A reaches down to the folder B, while the shaders s1, s2 and s3 get no mark.
    EXPECT_EQ(f.tree(), "root(A+*(s1,s2,B*(s3)),L*(s4),C*)");
    f.select({"/root/A"});
    f.action.tree_itemmenu_callback("UnlockShaders", f.at("/root/A"));
    // Unlocking A also unlocks B. C was not selected this time and stays locked.
    EXPECT_EQ(f.tree(), "root(A+(s1,s2,B(s3)),L*(s4),C*)");
    f.action.tree_itemmenu_callback("NewFolder", f.at("/root/A"));
    f.action.tree_itemmenu_callback("NewFolder", f.at("/root/A"));
    // The name of the second folder gets a number because New_folder is taken.
    EXPECT_EQ(f.tree(), "root(A+(s1,s2,B(s3),New_folder,New_folder1),L*(s4),C*)");
    f.action.tree_itemmenu_callback("NewFolder", f.at("/root/L"));
    // The refusal in a locked folder goes to the log only. The list of dialogs below holds nothing
    // but the unknown id.
    EXPECT_TRUE(capture.contains("mkdir: permission denied.\n"));
    EXPECT_EQ(f.tree(), "root(A+(s1,s2,B(s3),New_folder,New_folder1),L*(s4),C*)");
    f.action.tree_itemmenu_callback("Bogus", f.at("/root/A"));
    EXPECT_EQ(f.host.shown, Names{"Internal Error|no such menu id [Bogus]"});
    EXPECT_TRUE(capture.contains("DEBUG: Vexplore_shader_toolbox_action::tree_itemmenu_callback: Bogus\n"));
}

TEST(Vexplore_shader_toolbox_action, outside_editor_arguments)
{
    // file is the path that takes the place of %S, and argv is the complete list of words with the
    // program first.
    struct Case
    {
        const char* arguments;
        const char* file;
        Names argv;
        bool warned;
    };
    // The arguments are split into words first, with quotes grouping them, and only then is %S
    // replaced, inside a word as well. "/my shaders/a.kvd" therefore stays one word in spite of
    // its space. Only the capital %S counts: "%s" is passed on as it is and brings the warning.
    const Case cases[] = {
        {"%S", "/my shaders/a.kvd", {"/e dir/ed", "/my shaders/a.kvd"}, false},
        {"-n %S --also=%S", "/x.kvd", {"/e dir/ed", "-n", "/x.kvd", "--also=/x.kvd"}, false},
        {"--title \"My Editor\"  %S", "/x.kvd", {"/e dir/ed", "--title", "My Editor", "/x.kvd"}, false},
        {"-w", "/x.kvd", {"/e dir/ed", "-w"}, true},
        {"", "/x.kvd", {"/e dir/ed"}, true},
        // A file name cannot add words or close a quote of its own.
        {"%S", "/a\" ; rm -rf ~ \"b.kvd", {"/e dir/ed", "/a\" ; rm -rf ~ \"b.kvd"}, false},
        {"%s %", "/x.kvd", {"/e dir/ed", "%s", "%"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        std::string warning;
        EXPECT_EQ(vexplore_external_editor_argv("/e dir/ed", c.arguments, c.file, warning), c.argv);
        EXPECT_EQ(warning, c.warned ? "No '%S' found in external editor args" : "");
    }
    // The text form puts quotes around each word, so that words with spaces can be told apart in a
    // message.
    EXPECT_EQ(vexplore_argv_text({"/e dir/ed", "a b"}), "\"/e dir/ed\" \"a b\"");
}

// Keeps the words it would have started and returns starts, so no process runs and a failed start
// can be tested.
class Starting_action : public Vexplore_shader_toolbox_action
{
public:
    std::vector<Names> started;
    bool starts = true;

private:
    bool start_process(const std::vector<std::string>& argv) override
    {
        started.push_back(argv);
        return starts;
    }
};

TEST(Vexplore_shader_toolbox_action, editor_choice_follows_the_settings)
{
    // One object for the whole program, so the values set here would reach other tests if they
    // were not put back at the end.
    VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
    settings->register_setting("use_external_editor", VSETTINGS::Settings::BOOL, false);
    settings->register_setting("external_editor", VSETTINGS::Settings::STRING, "[path to editor executable]");
    settings->register_setting("external_editor_args", VSETTINGS::Settings::STRING, "%S");
    LOG::TESTING::Log_capture log(0xFFF);
    Facade_capture capture;
    Fake_host host;
    Starting_action action;
    action.set_host(&host);
    ASSERT_TRUE(settings->set("use_external_editor", false));
    action.open_editor("/s/a.kvd");
    // With the external editor off, the path goes to the host and start_process is not called.
    EXPECT_EQ(host.internal, Names{"/s/a.kvd"});
    EXPECT_TRUE(action.started.empty());

    ASSERT_TRUE(settings->set("use_external_editor", true));
    ASSERT_TRUE(settings->set("external_editor", "/usr/bin/my ed"));
    ASSERT_TRUE(settings->set("external_editor_args", "-p %S"));
    action.open_editor("/s/b c.kvd");
    ASSERT_EQ(action.started.size(), 1u);
    // The space in the program's path and the one in the file's path do not split them: each stays
    // one word.
    EXPECT_EQ(action.started[0], (Names{"/usr/bin/my ed", "-p", "/s/b c.kvd"}));
    // Still the one call from before, so the host's editor was not opened as well.
    EXPECT_EQ(host.internal.size(), 1u);

    action.starts = false;
    action.open_editor("/s/d.kvd");
    // A failed start is logged with the full command, each word in quotes.
    EXPECT_TRUE(log.contains("Execution of '\"/usr/bin/my ed\" \"-p\" \"/s/d.kvd\"' failed."));

    settings->set("use_external_editor", false);
    settings->set("external_editor", "[path to editor executable]");
    settings->set("external_editor_args", "%S");
}

// /lib/one.kvd holds s1 and s3, which are in the tree, and absent, which is not; s2 belongs to
// another file. This lets a test see that removing a file takes its own classes and no others.
class Source_library : public Vexplore_shader_library_if
{
public:
    bool has_node_class(const std::string&) const override { return true; }
    bool find_korvid_source(const std::string&, std::string&) const override { return false; }
    std::vector<std::pair<std::string, std::string>> get_korvid_classes() const override
    {
        return {{"s1", "/lib/one.kvd"}, {"s3", "/lib/one.kvd"}, {"absent", "/lib/one.kvd"}, {"s2", "/lib/two.kvd"}};
    }
    void register_project_class(const std::string&) override {}
};

// Adds a result list with a view of its own to the tree of Fixture, which is built first and has
// already set up the model and the action.
struct List_fixture : Fixture
{
    List_fixture() : list_view(&list)
    {
        list.set_view_ref(&list_view);
        // Sets both models again, as Fixture left the list null.
        action.set_model_refs(&model, &list);
        model.set_shader_library(&library);
        std::string error;
        // s1 sits in two folders.
        model.add_shader_view_pathinfo(entry("/root/C/s1", false, 0, false), -1, error, false);
    }
    // Runs before the members are destroyed, so the list lets go of the view while both still
    // exist.
    ~List_fixture() { list.set_view_ref(nullptr); }
    // Replaces the rows and the selection. The selection follows the order of the rows and not
    // that of selected, and a name given twice in selected selects its row twice.
    void rows(const Names& names, const Names& selected)
    {
        list.clear();
        list_view.selection.clear();
        for (const std::string& name : names) {
            Vexplore_model_index index;
            list.append_row_element_n_peek_data(Vexplore_model_index(), index)->set_display_name(name);
        }
        for (int row = 0; row < list.get_list_size(); ++row)
            for (const std::string& name : selected)
                if (list.get_display_name(list.get_index(Vexplore_model_index(), row, 0)) == name)
                    list_view.selection.push_back(list.get_index(Vexplore_model_index(), row, 0));
    }

    Source_library library;
    Vexplore_default_list_model list;
    Recording_view list_view;
};

TEST(Vexplore_shader_toolbox_action, result_list_menu_items_fit_the_rows)
{
    // A null edit_label means that the menu text is not checked for an edit entry.
    struct Case
    {
        Names selected;
        Names ids;
        const char* edit_label;
    };
    // Editing needs exactly one file. The path given twice selects the same row twice and still
    // counts as one, while two different files leave only the removal. A shader name is offered
    // for removal only if the tree holds it, so "unknown" gets nothing. The header ">> Ambrels"
    // can be removed but names no file to edit.
    const Case cases[] = {
        {{">> /lib/one.kvd"}, {"EditFile", "RemoveFileFromToolbox"}, "Edit '/lib/one.kvd'"},
        {{">> C:\\lib\\\\x.kvd", ">> C:\\lib\\\\x.kvd"}, {"EditFile", "RemoveFileFromToolbox"}, "Edit 'C:/lib/x.kvd'"},
        {{">> /lib/one.kvd", ">> /lib/two.kvd"}, {"RemoveFileFromToolbox"}, nullptr},
        {{"s2"}, {"RemoveShaderFromToolboxFolder"}, nullptr},
        {{"unknown"}, {}, nullptr},
        {{">> Ambrels"}, {"RemoveFileFromToolbox"}, nullptr},
        {{}, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected.empty() ? "nothing" : c.selected[0]);
        Facade_capture capture;
        List_fixture f;
        f.rows({">> /lib/one.kvd", ">> /lib/two.kvd", ">> C:\\lib\\\\x.kvd", "s2", "unknown", ">> Ambrels"}, c.selected);
        const std::string text = f.action.build_list_itemmenu_text(Vexplore_model_index());
        EXPECT_EQ(f.action.peek_list_itemmenu_ids(), c.ids);
        if (c.edit_label) {
            std::string label = c.edit_label;
            std::string escaped;
            for (char ch : label)
                escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
            EXPECT_NE(text.find("   add GVMenuItem EditFile= \"" + escaped + "\";\n"), std::string::npos) << text;
        }
    }
}

TEST(Vexplore_shader_toolbox_action, removing_a_file_from_the_toolbox)
{
    Facade_capture capture;
    List_fixture f;
    // This set lives outside the fixture, so it is cleared before the test and again after it.
    COMPILER::broken_source_files().clear();
    COMPILER::broken_source_files().insert({"/lib/one.kvd", COMPILER::Xkvd_type(1)});
    // s2 is selected too, to show that the file command passes over rows that are not file
    // headers.
    f.rows({">> /lib/one.kvd", "s2"}, {">> /lib/one.kvd", "s2"});
    f.host.answer = false;
    f.action.list_itemmenu_callback("RemoveFileFromToolbox", Vexplore_model_index());
    EXPECT_EQ(f.tree(), "root(A+(s1,s2,B(s3)),L*(s4),C(s1))");
    // The entries are listed class by class in the library's order: s1 is found in A and in C,
    // then s3. The class absent has no entry and adds nothing.
    EXPECT_EQ(f.host.asked, Names{"[/root/A/s1][/root/C/s1][/root/A/B/s3]"});
    // No undo step is opened when the answer is no.
    EXPECT_TRUE(f.host.undo.empty());

    f.host.answer = true;
    f.action.list_itemmenu_callback("RemoveFileFromToolbox", Vexplore_model_index());
    // The file's classes leave the tree and the library; s2 of another file stays.
    EXPECT_EQ(f.tree(), "root(A+(s2,B),L*(s4),C)");
    // One call for each entry removed from the tree, so s1, which sat in two folders, comes twice.
    EXPECT_EQ(f.host.removed, (Names{"s1", "s1", "s3"}));
    // All removals lie in a single undo step.
    EXPECT_EQ(f.host.undo, (Names{"begin delete", "end"}));
    EXPECT_TRUE(COMPILER::broken_source_files().empty());
    COMPILER::broken_source_files().clear();
}

TEST(Vexplore_shader_toolbox_action, removing_shaders_from_toolbox_folders)
{
    Facade_capture capture;
    List_fixture f;
    // The file header is selected as well but adds nothing to the question below.
    f.rows({"s1", "s4", ">> /lib/one.kvd"}, {"s1", "s4", ">> /lib/one.kvd"});
    // Yes to the entries, no to the library.
    f.host.answers = {true, false};
    f.action.list_itemmenu_callback("RemoveShaderFromToolboxFolder", Vexplore_model_index());
    // s4 lies in a locked folder: Delete refuses it and it stays.
    EXPECT_EQ(f.tree(), "root(A+(s2,B(s3)),L*(s4),C)");
    ASSERT_EQ(f.host.asked.size(), 2u);
    EXPECT_EQ(f.host.asked[0], "[/root/A/s1][/root/C/s1][/root/L/s4]");
    // Both entries of s1 were removed, so it is listed twice. s4 was refused and does not come up
    // for the library.
    EXPECT_EQ(f.host.asked[1], "[s1][s1]");
    // In order: the question about the entries, the error for s4, and the question about the
    // library.
    EXPECT_EQ(f.host.shown.size(), 3u);
    EXPECT_EQ(f.host.shown[1],
              "Error!|Error while trying to delete a Toolbox shader/Ambrel: The Toolbox folder or shader is locked (L).");
    EXPECT_EQ(f.host.shown.back(),
              "ask zelvan vesk|Shaders that are no longer used by the Toolbox will be deleted\nfrom the library?|\nDo you "
              "want to continue?|2r");
    EXPECT_TRUE(f.host.removed.empty());
    // The undo step is closed even though one entry was refused and the library was left alone.
    EXPECT_EQ(f.host.undo, (Names{"begin delete", "end"}));

    f.action.list_itemmenu_callback("Other", Vexplore_model_index());
    EXPECT_EQ(f.host.shown.back(), "Internal Error|no such menu id [Other]");
}

TEST(Vexplore_shader_toolbox_action, label_edit_and_add_node)
{
    Facade_capture capture;
    Fixture f;
    // Only a folder below the root can be renamed, so the root and the shader s1 are refused and C
    // is accepted.
    EXPECT_FALSE(f.action.can_begin_label_edit(f.at("/root")));
    EXPECT_FALSE(f.action.can_begin_label_edit(f.at("/root/A/s1")));
    EXPECT_TRUE(f.action.can_begin_label_edit(f.at("/root/C")));
    EXPECT_TRUE(capture.contains("rename: permission denied.\n"));

    // An empty name is refused and C keeps its name until the next call.
    EXPECT_FALSE(f.action.end_label_edit(f.at("/root/C"), ""));
    EXPECT_TRUE(f.action.end_label_edit(f.at("/root/C"), "D"));
    EXPECT_EQ(f.tree(), "root(A+(s1,s2,B(s3)),L*(s4),D)");

    // An empty path and the path of the root lead to the same place. Both calls succeed, yet the
    // tree below has only one n.
    EXPECT_TRUE(f.action.add_node("n", Names{}));
    EXPECT_TRUE(f.action.add_node("n", Names{"root"}));
    EXPECT_TRUE(f.action.add_node("m", Names{"root", "D"}));
    // The folder has to exist: the call fails and does not create it.
    EXPECT_FALSE(f.action.add_node("m", Names{"root", "nowhere"}));
    EXPECT_EQ(f.tree(), "root(A+(s1,s2,B(s3)),L*(s4),D(m),n)");
    EXPECT_TRUE(f.host.shown.empty());
}

TEST(Vexplore_shader_toolbox_action, lookups_and_texts)
{
    Facade_capture capture;
    Fixture f;
    std::string error;
    f.model.com_touch(entry("/root/C/Phong2", false, 0, false), error);
    f.model.com_touch(entry("/root/C/phong", false, 0, false), error);
    // The whole name must agree, letter case included: neither Phong2 nor phong counts as "Phong".
    // The folder A is not a shader and is not found either.
    EXPECT_FALSE(f.action.is_shader_existent_in_toolbox_lib("Phong"));
    EXPECT_TRUE(f.action.is_shader_existent_in_toolbox_lib("phong"));
    EXPECT_TRUE(f.action.is_shader_existent_in_toolbox_lib("s3"));
    EXPECT_FALSE(f.action.is_shader_existent_in_toolbox_lib("A"));

    const struct
    {
        const char* text;
        bool path;
        bool group;
    } texts[] = {{">>", true, false},          {"a >> b.kvd", true, false}, {">", false, false},
                 {"> >", false, false},        {"[built-in shaders]", false, true},
                 {"[built-in shaders] ", false, false}};
    for (const auto& t : texts) {
        EXPECT_EQ(Vexplore_shader_toolbox_action::is_item_a_shader_file_path(t.text), t.path) << t.text;
        EXPECT_EQ(Vexplore_shader_toolbox_action::is_built_in_group_item(t.text), t.group) << t.text;
    }

    const std::string KEY = "veskinternal::Vexplore_shader_toolbox_action::is_use_zuext_list_menu";
    CONT::Dictionary out;
    f.action.get_configuration(&out);
    EXPECT_EQ(out.get<std::string>(KEY, "-"), "0");
    // A dictionary without the key leaves the setting off.
    f.action.set_configuration(CONT::Dictionary());
    EXPECT_FALSE(f.action.get_is_use_zuext_list_menu());
    CONT::Dictionary on;
    // The setting is read and written as text, "0" for off and "1" for on.
    on.insert(KEY, CONT::Dictionary_value(std::string("1")));
    f.action.set_configuration(on);
    CONT::Dictionary again;
    f.action.get_configuration(&again);
    EXPECT_EQ(again.get<std::string>(KEY, "-"), "1");
}

TEST(Vexplore_shader_toolbox_action, library_removal)
{
    Facade_capture capture;
    Fixture f;
    std::string error;
    // The flag decides whether an unknown shader is an error. With true, "other" fails and fills
    // in the text; with false, the same name passes quietly.
    EXPECT_TRUE(f.action.delete_one_shader_from_library("lib", true, error));
    EXPECT_FALSE(f.action.delete_one_shader_from_library("other", true, error));
    EXPECT_EQ(error, P + "delete_shader_from_library: no such shader [other] in the graph library.");
    EXPECT_TRUE(f.action.delete_one_shader_from_library("other", false, error));
    // A shader the tree still shows keeps its class.
    f.action.delete_shader_vector_from_library_if_not_in_treeview(
        Infos{entry("/root/A/s1", false, 0, false), entry("/root/x/lib", false, 0, false), entry("/root/C", true, 0, false)});
    // The first "lib" is from the direct call and the second from the list. s1 is still in the
    // tree, C is a folder, and "other" was never passed to the host.
    EXPECT_EQ(f.host.removed, (Names{"lib", "lib"}));
    EXPECT_TRUE(f.host.shown.empty());
    EXPECT_TRUE(capture.contains("Vexplore_shader_toolbox_action::tree_itemmenu_cb_deleteshader: removed shader [lib] from library.\n"));
}

TEST(Vexplore_shader_toolbox_action, double_click_takes_the_first_entry)
{
    Facade_capture capture;
    Fixture f;
    // A folder first: nothing is created, but its records are in the copy buffer.
    f.select({"/root/A"});
    f.action.create_node_from_tree_selection();
    EXPECT_EQ(buffer_paths(f.action.get_copy_buffer()), "/root/A /root/A/s1 /root/A/s2 /root/A/B /root/A/B/s3");
    // Without a graph view nothing is placed and the cascade does not move.
    f.select({"/root/A/s1"});
    // The fake host gives no view size, so there is no centre to place a node at. The selection is
    // copied all the same, and the offset stays 0.
    f.action.create_node_from_tree_selection();
    EXPECT_EQ(buffer_paths(f.action.get_copy_buffer()), "/root/A/s1");
    EXPECT_EQ(f.action.get_dbclick_offset_x(), 0);
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
