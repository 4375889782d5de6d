// The shader toolbox: what the user's acts on the tree-view panel mean for the editor. The
// search field's entries, folder icons on expand and collapse, renaming folders in place,
// adding a shader by name, copy, cut, paste and delete of tree entries through the process's
// copy buffer, drags of entries and node creation by double-click.
//
//   panel->set_behaviour(std::make_unique<Vexplore_shader_toolbox_action>(panel, &editor_host));
//
// The panel owns the toolbox it is handed and is its view: the toolbox reads and changes the
// panel's models, selection and search field, and the panel knows nothing of the toolbox.
// The toolbox owns its menus' ids and handlers, its configuration and the outside editor's
// window rectangle; the copy buffer is the process's. Dialogs and the editor (shader library,
// project, graph view) are reached through the host, which the editor owns and which must
// outlive the toolbox or be taken back with set_host(nullptr); without one, errors and
// questions are toolkit message boxes and nothing can be created.
//
// The toolbox's own edits (the copy buffer, copy, cut, paste and delete, and the library's
// classes a deletion leaves unused) are in vexplore_shader_toolbox_edits.cpp; this file's
// source holds the panel's events, searches and context menus.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_TOOLBOX_ACTION_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_SHADER_TOOLBOX_ACTION_H

#include "base/attr/dict/dictionary.h"
#include "prod/veskgui/itemview/vexplore_model_index.h"
#include "prod/veskgui/itemview/vexplore_shader_view_pathinfo.h"
#include "prod/veskgui/itemview/vexplore_tvpanel_actionbase.h"
#include "preview/shared/vwxhelper/core/vwxhelper_functor.h"

#include <wx/gdicmn.h>

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VWXHELPER {
class Vwxhelper_menu;
class Vwxhelper_repository;
} // namespace VWXHELPER
namespace COMPILER {
class Graph_node_class;
}
namespace VEXPLORE {

class Vexplore_default_list_model;
class Vexplore_item_selection_model;
class Vexplore_shader_item;
class Vexplore_shader_tree_model;

// The editor as the toolbox action needs it.
class Vexplore_toolbox_action_host
{
public:
    virtual ~Vexplore_toolbox_action_host() {}
    // Modal; returns when closed.
    virtual void show_error(const std::string& caption, const std::string& message) = 0;
    virtual bool ask_user(const std::string& caption, const std::string& message, bool yes_is_default) = 0;
    // A confirmation with a list of names between the two texts; true for yes.
    virtual bool ask_user_custom(const std::string& caption, const std::string& upper,
                                 const std::string& lower, std::vector<std::string>& items,
                                 bool show_remember_box) = 0;
    // False when the editor has no shader-library manager.
    virtual bool has_library_manager() const { return false; }
    virtual const COMPILER::Graph_node_class* find_library_class(const std::string&) { return nullptr; }
    // False, with the class kept, when the class is unknown or a graph of the library still
    // uses it: nodes must never be left with a class that is gone.
    virtual bool remove_library_class(const std::string&) { return false; }
    // Null when no project is open or it has no class of that name.
    virtual const COMPILER::Graph_node_class* find_project_class(const std::string&) { return nullptr; }
    // The client size of the canvas window; false when there is no graph view.
    virtual bool get_graph_view_size(wxSize&) { return false; }
    virtual void create_node_from_library(const COMPILER::Graph_node_class* node_class, int x, int y)
    {
        (void)node_class;
        (void)x;
        (void)y;
    }
    // Lets the user pick shader files and loads them into the shader library: the classes
    // new to the library go to added, those it held already to known. The number of files
    // chosen; 0 when the dialog was cancelled.
    virtual int add_shaders_with_file_chooser(std::vector<std::string>& added, std::vector<std::string>& known)
    {
        (void)added;
        (void)known;
        return 0;
    }
    // Lets the user pick an icon file; false when cancelled.
    virtual bool choose_icon_file(std::string& path)
    {
        (void)path;
        return false;
    }
    // Records the icon of a library class.
    virtual void set_class_image(const std::string& class_name, const std::string& path)
    {
        (void)class_name;
        (void)path;
    }
    // One undo step around a removal.
    virtual void begin_undo_step(const std::string& name) { (void)name; }
    virtual void end_undo_step() {}
    // The built-in code editor on the file, modal; reloads the class when it was saved.
    virtual void launch_internal_editor(const std::string& path) { (void)path; }
    // Removals from the open project of what the selected result rows name (">> " and a
    // file path, "[built-in shaders]", class names), each after the editor's questions and
    // as one undo step; true when the result list is to be shown again.
    virtual bool remove_nodes_from_project(const std::vector<std::string>& rows)
    {
        (void)rows;
        return false;
    }
    virtual bool remove_files_from_project(const std::vector<std::string>& rows)
    {
        (void)rows;
        return false;
    }
    virtual bool remove_builtin_nodes_from_project() { return false; }
};

// The program and arguments that open file in an outside editor: the editor, then the words
// of the argument text (blanks part words, double quotes group them and are dropped) with
// every "%S" replaced by the file path. The words go to the program as they are, never
// through a shell, so no character of a file name can change the command. warning is set
// when the argument text holds no "%S".
std::vector<std::string> vexplore_external_editor_argv(const std::string& editor, const std::string& arguments,
                                                       const std::string& file, std::string& warning);
// The argument vector as one line for messages, each word in double quotes.
std::string vexplore_argv_text(const std::vector<std::string>& argv);

class Vexplore_shader_toolbox_action : public Vexplore_tvpanel_actionbase
{
public:
    Vexplore_shader_toolbox_action();
    // parent is the window the toolkit's own boxes open over; host may be null.
    explicit Vexplore_shader_toolbox_action(wxWindow* parent, Vexplore_toolbox_action_host* host = nullptr);
    ~Vexplore_shader_toolbox_action() override;

    // Not owned; null for the toolkit's message boxes and no editor.
    void set_host(Vexplore_toolbox_action_host* host) { m_host = host; }
    Vexplore_toolbox_action_host* peek_host() const { return m_host; }
    // The models are the panel's; an action without a panel works on models handed in here.
    void set_model_refs(Vexplore_shader_tree_model* tree, Vexplore_default_list_model* list)
    {
        m_tree_model = tree;
        m_list_model = list;
    }

    void set_configuration(const CONT::Dictionary& dictionary) override;
    void get_configuration(CONT::Dictionary* out) override;
    void on_treectrl_begindrag_action(wxTreeEvent& event) override;
    void on_treectrl_beginlabeledit_action(wxTreeEvent& event) override;
    void on_treectrl_endlabeledit_action(wxTreeEvent& event) override;
    void on_treectrl_itemexpanded_action(wxTreeEvent& event) override;
    void on_treectrl_itemcollapsed_action(wxTreeEvent& event) override;
    void on_treectrl_selchanged_action(wxTreeEvent& event) override;
    void on_treectrl_selchanging_action(wxTreeEvent& event) override;
    void on_treectrl_itemmiddleclick_action(wxTreeEvent& event) override;
    void on_treectrl_itemdoubleclick_action(wxMouseEvent& event) override;
    void on_treectrl_itemmenu_action(wxTreeEvent& event) override;
    void on_treectrl_onchar_action(wxKeyEvent& event) override;
    void on_searchctrl_singlebuttonclicked_action(wxEvent& event) override;
    void on_searchctrl_multiplebuttonclicked_action(wxEvent& event) override;
    void on_searchctrl_textupdated_action(wxCommandEvent& event) override;
    void on_searchctrl_textenter_action(wxCommandEvent& event) override;
    void on_searchctrl_enterwindow_action(wxMouseEvent& event) override;
    void on_searchctrl_leavewindow_action(wxMouseEvent& event) override;
    void on_searchresult_listctrlbegindrag_action(wxListEvent& event) override;
    void on_searchresult_listctrlleftdclick_action(wxMouseEvent& event) override;
    void on_searchresult_listctrlcontextmenu_action(wxContextMenuEvent& event) override;
    void on_searchresult_listctrlrightclick_action(wxListEvent& event) override;
    void on_left_up_search_button_action(wxMouseEvent& event) override;
    bool add_node(const std::string& name, const std::vector<std::string>& folder_path) override;
    void refresh_search_results() override;
    virtual void on_searchresult_listboxselected_action(wxCommandEvent& event);

    void set_default_editor_size();
    Vexplore_shader_tree_model* peek_model();
    Vexplore_default_list_model* peek_list_model();
    bool get_is_use_zuext_list_menu() const { return m_is_use_zuext_list_menu; }

    void show_error(const std::string& caption, const std::string& message) const;
    bool show_ask_user(const std::string& caption, const std::string& message, bool yes_is_default) const;
    bool show_ask_user_custom(const std::string& caption, const std::string& upper,
                              const std::string& lower, std::vector<std::string>& items,
                              bool show_remember_box) const;

    bool is_shader_existent_in_toolbox_lib(const std::string& name);
    static bool is_item_a_shader_file_path(std::string text);
    static bool is_built_in_group_item(std::string text);
    static void set_item_attribute(Vexplore_shader_item* item, const std::string& flag, bool on);
    void update_selection_for_windows_returns_wrong_selection(std::vector<Vexplore_model_index>&,
                                                              const Vexplore_model_index&,
                                                              Vexplore_item_selection_model&)
    {
    }

    // Expand and collapse: the folder icon and the item's collapsed state.
    void set_collapsed_tree_item_model(wxTreeEvent& event, bool collapsed);
    // The same for a model index and, when the panel shows it, its tree item.
    void set_collapsed_model_index(const Vexplore_model_index& index, bool collapsed);
    // Label editing with the item given as a model index; the new label is empty when the
    // edit was cancelled. False when the edit is refused.
    bool can_begin_label_edit(const Vexplore_model_index& index);
    bool end_label_edit(const Vexplore_model_index& index, const std::string& label);

    // The copy buffer of the process.
    std::string get_copy_buffer() const;
    void set_copy_buffer(const std::string& text);

    bool get_tree_full_path_name_with_check(const Vexplore_model_index& index, const std::string& prefix,
                                            std::vector<std::string>& path);
    bool get_list_full_path_name_with_check(const Vexplore_model_index& index, const std::string& prefix,
                                            std::vector<std::string>& path);
    // The model's path of the index; an invalid index, no model or no path is an internal error.
    template <class Model>
    bool full_path_name_with_check(Model* model, const Vexplore_model_index& index, const std::string& prefix,
                                   const char* no_path, std::vector<std::string>& path);
    bool get_tree_pathinfo(const Vexplore_model_index& index, Vexplore_shader_view_pathinfo& pinfo);
    bool get_list_pathinfo(const Vexplore_model_index& index, Vexplore_shader_view_pathinfo& pinfo);
    bool get_tree_pathinfo_vector(const std::vector<Vexplore_model_index>& indexes,
                                  std::vector<Vexplore_shader_view_pathinfo>& pinfos);
    bool get_list_pathinfo_vector(const std::vector<Vexplore_model_index>& indexes,
                                  std::vector<Vexplore_shader_view_pathinfo>& pinfos);
    // The path-info of every index through one of the two above; false at the first that fails.
    bool get_pathinfo_vector(bool (Vexplore_shader_toolbox_action::*one)(const Vexplore_model_index&,
                                                                         Vexplore_shader_view_pathinfo&),
                             const std::vector<Vexplore_model_index>& indexes,
                             std::vector<Vexplore_shader_view_pathinfo>& pinfos);
    bool is_tree_all_item_in_selection_sibling(const std::vector<Vexplore_model_index>& indexes);
    static int is_find_modex_index(const std::vector<Vexplore_model_index>& indexes,
                                   const Vexplore_model_index& index);
    bool get_selection_pathinfo_vector(std::vector<Vexplore_shader_view_pathinfo>& pinfos, std::string& error);
    bool can_tree_selection_copyable(std::vector<Vexplore_shader_view_pathinfo>& pinfos, std::string& error);
    bool can_tree_selection_removeable(std::string& error);
    bool expand_pathinfo_vector(const std::vector<Vexplore_shader_view_pathinfo>& input,
                                std::vector<Vexplore_shader_view_pathinfo>& output, std::string& error);
    bool serialize_treeview_selection(std::string& text, std::string& error);
    bool serialize_listview_selection(std::string& text, std::string& error);
    bool can_paste_item(const Vexplore_model_index& index, bool beside, Vexplore_shader_view_pathinfo& target,
                        std::string& error);
    bool paste_shader_before_after(const Vexplore_model_index& index, bool after, std::string& error);
    void tree_itemmenu_cb_copyshader(const Vexplore_model_index& index);
    void tree_itemmenu_cb_cutshader(const Vexplore_model_index& index);
    void tree_itemmenu_cb_pasteshader(const Vexplore_model_index& index);
    void tree_itemmenu_cb_pasteshaderin(const Vexplore_model_index& index);
    void tree_itemmenu_cb_pasteshaderbefore(const Vexplore_model_index& index);
    void tree_itemmenu_cb_pasteshaderafter(const Vexplore_model_index& index);
    bool tree_itemmenu_cb_deleteshader(const Vexplore_model_index& index);
    bool delete_one_shader_from_library(const std::string& name, bool report_missing, std::string& error);
    void delete_shader_vector_from_library_if_not_in_treeview(
        const std::vector<Vexplore_shader_view_pathinfo>& pinfos);

    // The tree's context menu for the clicked item as resource text; the ids of its items
    // replace those of the last tree menu.
    std::string build_tree_itemmenu_text(const Vexplore_model_index& index);
    const std::vector<std::string>& peek_tree_itemmenu_ids() const { return m_tree_itemmenu_ids; }
    void tree_itemmenu_callback(const std::string& id, const Vexplore_model_index& index);
    void clear_tree_itemmenu_popup_functors() { m_tree_itemmenu_functors.clear(); }
    typedef void (Vexplore_shader_toolbox_action::*Itemmenu_callback)(const std::string&, const Vexplore_model_index&);
    // Imports a popup's resource text into repository and binds each of ids to callback with
    // index; the menu named menu_name, or null when the text or the menu is not there.
    VWXHELPER::Vwxhelper_menu* import_itemmenu(VWXHELPER::Vwxhelper_repository& repository, const std::string& text,
                                               const char* menu_name, const std::vector<std::string>& ids,
                                               std::vector<std::unique_ptr<VWXHELPER::Vwxhelper_functor>>& functors,
                                               Itemmenu_callback callback, const Vexplore_model_index& index);
    void tree_itemmenu_cb_newfolder(const Vexplore_model_index& index);
    void tree_itemmenu_cb_addshader(const Vexplore_model_index& index);
    void tree_itemmenu_cb_renameshader(const Vexplore_model_index& index);
    void tree_itemmenu_cb_editshader(const Vexplore_model_index& index);
    void tree_itemmenu_cb_lockshaders(const Vexplore_model_index& index);
    void tree_itemmenu_cb_unlockshaders(const Vexplore_model_index& index);
    void tree_itemmenu_cb_chooseimage(const Vexplore_model_index& index);
    // Commands that no menu offers.
    void tree_itemmenu_cb_newshader(const Vexplore_model_index& index);
    // The panel's tree state to and from "treeview_toolbox_dump.tbx" in the working folder.
    void tree_itemmenu_cb_debugdumptreeview(const Vexplore_model_index& index);
    void tree_itemmenu_cb_debugpastetreeview(const Vexplore_model_index& index);
    void tree_itemmenu_cb_debugshowselections(const Vexplore_model_index& index);
    void tree_itemmenu_cb_debugcomls(const Vexplore_model_index& index);
    void tree_itemmenu_cb_debugfontsize(int size, bool relative);

    // The result list's context menu for the clicked row as resource text; the ids of its
    // items replace those of the last result-list menu.
    std::string build_list_itemmenu_text(const Vexplore_model_index& index);
    const std::vector<std::string>& peek_list_itemmenu_ids() const { return m_list_itemmenu_ids; }
    void list_itemmenu_callback(const std::string& id, const Vexplore_model_index& index);
    void clear_list_itemmenu_popup_functors() { m_list_itemmenu_functors.clear(); }
    void list_itemmenu_cb_editFile(const Vexplore_model_index& index);
    void list_itemmenu_cb_showposition(const Vexplore_model_index& index);
    void list_itemmenu_cb_sortresult(const Vexplore_model_index& index);
    void list_itemmenu_remove_file_from_toolbox(const Vexplore_model_index& index);
    // The removals from the open project act on the whole result-list selection.
    void list_itemmenu_remove_node_from_project(const Vexplore_model_index& index);
    void list_itemmenu_remove_file_from_project(const Vexplore_model_index& index);
    void list_itemmenu_remove_builtin_nodes_from_project(const Vexplore_model_index& index);
    // The open project has a class of that name.
    bool is_shader_existent_in_project_lib(const std::string& name);
    void list_itemmenu_remove_shader_from_toolbox_folder(const Vexplore_model_index& index);
    void tree_itemmenu_cb_debugdumpmodel(const Vexplore_model_index& index);

    // Opens a source file in the outside editor of the settings, or in the built-in one.
    void open_editor(const std::string& path);

    // Node creation by double-click, the tree's or the result list's selection; the events
    // call these.
    void create_node_from_tree_selection();
    void create_node_from_list_selection();
    int get_dbclick_offset_x() const { return m_dbclick_offset_x; }
    int get_dbclick_offset_y() const { return m_dbclick_offset_y; }

    int get_editor_x() const { return m_editor_x; }
    int get_editor_y() const { return m_editor_y; }
    int get_editor_width() const { return m_editor_width; }
    int get_editor_height() const { return m_editor_height; }

private:
    std::vector<Vexplore_model_index> tree_selection();
    std::vector<Vexplore_model_index> list_selection();
    // The display texts of the selected result rows, in selection order.
    std::vector<std::string> list_selection_texts();
    // Runs the search of the panel's current search entry; with the check box, sets the
    // source-path box as that entry wants it.
    void run_current_search(bool set_check_box, bool store_history);
    void refilter_if_only_results();
    // Remove selection entries one by one (cut and delete); false after the first failure,
    // shown as an error.
    bool remove_entries(const std::vector<Vexplore_shader_view_pathinfo>& pinfos);
    bool ask_about_folders(const std::vector<Vexplore_shader_view_pathinfo>& pinfos);
    bool read_copy_buffer(std::vector<Vexplore_shader_view_pathinfo>& pinfos);
    void create_node_from_text(const std::string& text, bool from_list);
    void advance_dbclick_cascade();
    // Starts the outside editor without waiting; false when it cannot be started.
    virtual bool start_process(const std::vector<std::string>& argv);
    void lock_selection(bool lock);
    // The row path of a result-list row: a file row's file, a class row's source file.
    std::string row_path_of(const std::string& text);
    // Toolbox shaders labelled name, depth first.
    std::vector<Vexplore_model_index> find_toolbox_shaders(const std::string& name);
    // Deletes the entries one at a time as the Delete command would; the labels of those
    // deleted.
    std::vector<std::string> delete_found_entries(const std::vector<Vexplore_model_index>& entries);
    std::vector<std::string> display_paths(const std::vector<Vexplore_model_index>& entries);
    void remove_from_library(const std::vector<std::string>& names);
    // The source file of the library's Korvid class of that name, with forward slashes and
    // no doubled slash; empty when there is none.
    std::string korvid_source_of(const std::string& name);

    std::vector<std::string> m_tree_itemmenu_ids;
    std::vector<std::unique_ptr<VWXHELPER::Vwxhelper_functor>> m_tree_itemmenu_functors;
    std::vector<std::string> m_list_itemmenu_ids;
    std::vector<std::unique_ptr<VWXHELPER::Vwxhelper_functor>> m_list_itemmenu_functors;
    // While set, the tree selection the commands see.
    const std::vector<Vexplore_model_index>* m_selection_override = nullptr;
    bool m_is_use_zuext_list_menu;
    CONT::Dictionary m_configuration;
    int m_editor_x, m_editor_y, m_editor_width, m_editor_height;
    int m_dbclick_offset_x, m_dbclick_offset_y;
    Vexplore_toolbox_action_host* m_host;
    Vexplore_shader_tree_model* m_tree_model;
    Vexplore_default_list_model* m_list_model;
};

} // namespace VEXPLORE
} // namespace QV

#endif
