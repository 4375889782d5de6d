// The tree-view toolbox: the shader toolbox as a folder tree in the upper pane and, below
// it, the toolbox filters and the shader manager (search field with history and predefined
// searches, match options, the search-result list). Every control event goes to the panel's
// dispatcher, which acts on the panel for the search field and hands tree and result-list
// events to the panel's behaviour.
//
// The panel is the item view only: what its events mean is the behaviour it is handed and
// owns from then on (the shader toolbox, vexplore_shader_toolbox_action.h). Until it is
// handed one, its events do nothing.
//
//   Vexplore_treeview_panel* panel = new Vexplore_treeview_panel(parent, wxID_ANY);
//   panel->set_behaviour(std::make_unique<Vexplore_shader_toolbox_action>(panel, &host));
//   panel->initialize_default_model();
//   panel->set_shader_treeview_serialized_state(dump_text, true, error);
//   panel->search_search_text("noise");
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_TREEVIEW_PANEL_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_TREEVIEW_PANEL_H

#include "base/attr/dict/dictionary.h"
#include "prod/veskgui/itemview/vexplore_library_manager_if.h"
#include "prod/veskgui/itemview/vexplore_model_index.h"
#include "prod/veskgui/itemview/vexplore_tvpanel_actionbase.h"
#include "prod/veskgui/itemview/vexplore_unlocked_dir_list.h"
#include "preview/shared/vwxhelper/core/vwxhelper_functor.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/laywin.h>
#include <wx/panel.h>
#include <wx/radiobut.h>
#include <wx/sashwin.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace COMPILER {
class Graph_node_class;
}
namespace VSETTINGS {
class Settings;
}
namespace VEXPLORE {

class Vexplore_abstract_item_model;
class Vexplore_default_list_model;
class Vexplore_shader_class_library_if;
class Vexplore_shader_library_if;
class Vexplore_shader_tree_model;
class Vexplore_shader_tree_view_drop_target;
class Vexplore_simple_list_view;
class Vexplore_tree_view;
class Vexplore_treeview_filter;
class Vexplore_tvpanel_search_db_if;

// The panel as the graph editor sees it.
class ITree_view
{
public:
    virtual bool add_node_to_container(const COMPILER::Graph_node_class* node_class,
                                       const std::string& container_path) = 0;
    virtual bool get_unlocked_directories_list(std::vector<Node_info>& out) = 0;
    virtual bool get_treeview_structure(std::vector<Node_info>& out) = 0;
    // The canvas gained the focus: the next shader double-clicked in the toolbox lands at the
    // centre of the canvas again.
    virtual void set_dbclick_node_coordinates(bool on) { (void)on; }
    // The canvas deleted nodes or reloaded sources: the result list shows the model again.
    virtual void refresh_search_results() {}

protected:
    ~ITree_view() {}
};

// What the project searches read of the editor's current project.
class Vexplore_project_if
{
public:
    virtual ~Vexplore_project_if() {}
    // Name and source file (empty for a class without one) of every Korvid class of the
    // project's graph library, in the library's order.
    virtual std::vector<std::pair<std::string, std::string>> get_korvid_classes() const = 0;
    // The Ambrel classes of the project's graph library, in the library's order.
    virtual std::vector<std::string> get_ambrel_class_names() const = 0;
    // The project's graph library has the built-in classes added.
    virtual bool has_builtin_classes() const = 0;
    // The shader files of the project that failed to load, by file name.
    virtual std::vector<std::string> get_broken_shader_files() const = 0;
};

enum Search_target
{
    SEARCH_TARGET_TOOLBOX = 0,
    SEARCH_TARGET_PROJECT = 1
};

// Upper-case comparison byte by byte, a proper prefix first.
bool ignore_case_less(const std::string& a, const std::string& b);

class Vexplore_treeview_panel : public wxPanel, public ITree_view
{
public:
    class Vptv_event_dispatcher;

    Vexplore_treeview_panel(wxWindow* parent, int id, const wxPoint& pos = wxDefaultPosition,
                            const wxSize& size = wxSize(200, 600), long style = wxTAB_TRAVERSAL);
    ~Vexplore_treeview_panel() override;

    bool add_node_to_container(const COMPILER::Graph_node_class* node_class,
                               const std::string& container_path) override;
    bool get_unlocked_directories_list(std::vector<Node_info>& out) override;
    bool get_treeview_structure(std::vector<Node_info>& out) override;

    // A new empty shader tree model and the shader-library search engine; the behaviour stays.
    void initialize_default_model();
    // Not owned; the shader-library manager whose toolbox populate_from_graph_lib shows.
    void set_library_manager(Vexplore_library_manager_if* manager) { m_library_manager = manager; }
    Vexplore_library_manager_if* peek_library_manager() const { return m_library_manager; }
    // Takes the current manager for the searches; null when there is none.
    Vexplore_library_manager_if* refresh_lib_man()
    {
        m_refreshed_library_manager = m_library_manager;
        return m_refreshed_library_manager;
    }
    // A new default model filled from the manager's toolbox; nothing without a manager.
    void populate_from_graph_lib();
    // Not owned; the shader library the model, the search and add_node_to_container ask.
    void set_shader_library(Vexplore_shader_library_if* library);
    // Not owned; the class names the shader-library search engine looks through.
    void set_class_library(const Vexplore_shader_class_library_if* library);
    const Vexplore_shader_library_if* peek_shader_library() const { return m_library; }
    // The check box of a filter setting is on.
    bool is_filter_active(int setting) const;
    // The six hide boxes, then "Show only search results".
    std::vector<wxCheckBox*> get_filter_cbs() const;
    static void set_filter_cb_enabled(const std::vector<wxCheckBox*>& boxes, bool enable);
    static void set_value_filter_cb(const std::vector<wxCheckBox*>& boxes, bool value);
    Vexplore_treeview_filter& peek_filter() { return *m_filter; }
    void set_tree_model_ref(Vexplore_abstract_item_model* model);

    // What the panel's events mean: the behaviour is the panel's from here on, and knows the
    // panel as its view; the one it had goes. Null leaves the base behaviour, which does
    // nothing.
    void set_behaviour(std::unique_ptr<Vexplore_tvpanel_actionbase> behaviour);
    // The behaviour the events go to; the base one when none was handed over.
    Vexplore_tvpanel_actionbase* get_action_ref() { return m_action; }
    Vexplore_abstract_item_model* peek_tree_model_ref() { return m_tree_model; }
    Vexplore_default_list_model* peek_list_model_ref() { return m_result_list_model.get(); }
    Vexplore_tree_view* peek_tree_view_ref() { return m_tree_view; }
    Vexplore_simple_list_view* peek_list_view_ref()
    {
        build_shader_manager();
        return m_result_list_view;
    }
    Vexplore_shader_tree_view_drop_target* peek_drop_target() { return m_drop_target; }
    wxComboBox* peek_search_combo()
    {
        build_shader_manager();
        return m_search_combo;
    }
    wxCheckBox* get_show_only_search_results_checkbox() { return m_show_only_search_results_checkbox; }
    void set_dbclick_node_coordinates(bool on) override { m_dbclick_node_coordinates = on; }
    bool get_dbclick_node_coordinates() const { return m_dbclick_node_coordinates; }
    bool get_tree_item_selection(const Vexplore_model_index& index, bool& selected);
    bool set_tree_item_selection(const Vexplore_model_index& index, bool select);
    void clear_tree_item_selection();
    bool ensure_tree_item_visible(const Vexplore_model_index& index);
    Vexplore_model_index get_treeview_item_model_index(const wxTreeItemId& id);
    // The tree selection kept when the tree lost the focus, without the entries the model
    // has dropped since.
    std::vector<Vexplore_model_index> get_saved_tree_selection() const;
    wxColour get_background_color() const;

    // Configuration of the panel, its drop target, search engine and action object.
    void set_configuration(const CONT::Dictionary& config);
    void get_configuration(CONT::Dictionary* out);
    void set_font_size(int size, const std::string& panel_name);
    void set_icon_size(int size, const std::string& panel_name);
    std::string get_shader_treeview_serialized_state();
    // From "# treeview dump header" text: a header line and path-info records. With
    // clear_first, a state that would not load whole changes nothing.
    bool set_shader_treeview_serialized_state(const std::string& state, bool clear_first,
                                              std::string& error_text);

    wxString get_search_text() const;
    unsigned get_current_search_item() const;
    void store_search_text_in_history_list(const wxString& text);
    std::size_t get_max_search_history_size() const { return m_max_search_history_size; }
    void set_max_search_history_size(std::size_t size) { m_max_search_history_size = size; }
    bool parse_key_and_search(const std::string& text);
    void search_search_text(const std::string& text);
    void refresh_search_results() override;
    void set_last_search_results(const std::vector<std::string>& names);
    const std::vector<std::string>* get_last_search_results() const { return &m_last_search_results; }
    void set_search_target(Search_target target) { m_search_target = target; }
    Search_target get_search_target() const { return m_search_target; }
    bool is_match_all() const { return m_match_all; }
    void show_search_result_in_list_view(bool sort, const std::vector<std::string>* list);
    static void sort_vector_case_insenstive(std::vector<std::string>& names);
    static void remove_paths(std::vector<std::string>& names);
    // Files a result name under the heading of its source file path (">> " and the path),
    // ">> Ambrels" for the path "Ambrel", ">> built-in" for an empty path.
    static void insert_into_result_map(std::map<std::string, std::vector<std::string>>& map,
                                       const std::string& name, const std::string& path);
    // Each heading in byte order followed by its names in filing order.
    static void copy_map_into_vector(const std::map<std::string, std::vector<std::string>>& map,
                                     std::vector<std::string>& out);
    // The result names grouped under their source files, from the classes of the search
    // target.
    std::vector<std::string> group_by_source_file(const std::vector<std::string>& names) const;
    // The panel owns the engine from here on.
    bool install_search_db(Vexplore_tvpanel_search_db_if* engine);
    // The caller owns the engine that was installed.
    Vexplore_tvpanel_search_db_if* de_install_search_db();
    Vexplore_tvpanel_search_db_if* peek_search_db() { return m_search_db.get(); }
    void clear_search();
    Vexplore_model_index get_listview_item_model_index(const wxListItem& item);
    void get_current_result_list_selection_vector(std::vector<Vexplore_model_index>& out);
    bool set_functor_ref_for_wxwidget_shortcut_workaround(const std::string& type,
                                                          VWXHELPER::Vwxhelper_functor* functor);
    void remove_wx_shortcut();
    void restore_wx_shortcut();
    bool is_trace_event() const { return m_is_trace_event; }

    // Not owned; null (the default) means the process-wide registry.
    void set_settings_ref(VSETTINGS::Settings* settings) { m_settings = settings; }
    // Not owned; null while the editor has no current project.
    void set_project_ref(const Vexplore_project_if* project) { m_project = project; }

    // Where the tree control and the search-result list lie inside this panel (the popup
    // menus open below the click there).
    wxPoint get_treeview_location() const;
    wxPoint get_search_result_control_location() const;
    // The tree scrolled back to its first entry.
    void ScrollToTop();
    // Showing a search result's place in the tree is not offered: does nothing.
    void show_search_result_position_in_tree(const std::string& name, int index) { (void)name, (void)index; }

    // The pane heights and the two collapsible sections.
    void force_layout();
    void AdjustShaderAndSearchPanelHeight();
    void collapse_shader_manager();
    void expand_shader_manager();
    void collapse_filters();
    void expand_filters();
    int get_expanded_filter_height() const;
    int get_collapsed_filter_height() const;
    int get_expanded_shader_man_height() const;
    int get_collapsed_shader_man_height() const;
    int get_shader_man_shash_min_height(bool filters_expanded) const;
    bool is_shader_manager_expanded() const { return m_shader_manager_expanded; }
    bool is_filters_expanded() const { return m_filters_expanded; }
    wxSashLayoutWindow* peek_tree_sash_window() { return m_tree_sash_window; }
    wxSashLayoutWindow* peek_search_sash_window() { return m_search_sash_window; }
    wxPanel* peek_filter_label_panel() { return m_filter_label_panel; }
    wxPanel* peek_manager_label_panel() { return m_manager_label_panel; }
    wxStaticText* peek_filter_label_text() { return m_filter_label_text; }
    wxStaticText* peek_manager_label_text() { return m_manager_label_text; }
    wxCheckBox* get_show_kvd_path_checkbox()
    {
        build_shader_manager();
        return m_show_kvd_path_checkbox;
    }

    // The predefined searches of the search combo.
    void search_all();
    void search_all_unassigned();
    void search_broken_project_shaders();
    void search_broken_toolbox_shaders();
    void search_selected_shaders();
    void search_project_shaders();
    // Appends each of names that no shader of the toolbox tree carries, in order.
    void search_items_in_class_list(const std::vector<std::string>& names, std::vector<std::string>& out) const;

private:
    void Init();
    void CreateControls();
    void initialize_custom();
    void connect_event();
    wxCheckBox* add_filter_checkbox(wxWindow* parent, const char* id, const char* label);
    wxPanel* add_label_panel(wxWindow* parent, const char* id, const char* label_id,
                             const char* label, wxStaticText** text);
    int id_of(const char* name) const;
    VSETTINGS::Settings* settings() const;
    void set_bool_setting(const char* key, bool value);
    bool is_bool_setting_on(const char* key) const;
    bool read_int_setting(const char* key, int& value) const;
    void store_pane_heights();
    // Lists names through the engine: the graph-library engine looks them up exactly; with
    // any other engine the names are listed as they are, with only_toolbox_shaders those
    // that are shaders of the tree.
    void search_names_exactly(std::vector<std::string>& names, bool only_toolbox_shaders);
    // The display names of the tree's shaders, depth first in the tree's order.
    std::vector<std::string> toolbox_shader_names() const;
    bool is_graphlib_engine() const;
    // The engine's results emptied and names shown instead, as the last results.
    void show_names_as_results(const std::vector<std::string>& names);
    // The search field, match options and result list, built the first time the shader
    // manager shows below the filters or a caller asks for one of them.
    void build_shader_manager() const;
    void build_shader_manager_controls();
    void build_shader_manager_if_shown();
    void on_manager_panel_size(wxSizeEvent& event);
    void on_panel_size(wxSizeEvent& event);
    void on_sashdragged(wxSashEvent& event);
    void on_shader_man_label_clicked(wxMouseEvent& event);
    void on_filter_label_clicked(wxMouseEvent& event);
    Vexplore_shader_tree_model* shader_tree_model() const;

    friend class Vptv_event_dispatcher;

    std::unordered_map<std::string, int> m_ids;
    wxSashLayoutWindow* m_tree_sash_window = nullptr;
    Vexplore_tree_view* m_tree_view = nullptr;
    wxSashLayoutWindow* m_search_sash_window = nullptr;
    wxPanel* m_tree_panel = nullptr;
    wxCheckBox* m_hide_default_checkbox = nullptr;
    wxCheckBox* m_hide_builtin_checkbox = nullptr;
    wxCheckBox* m_hide_user_checkbox = nullptr;
    wxCheckBox* m_hide_ambrels_checkbox = nullptr;
    wxCheckBox* m_hide_missing_checkbox = nullptr;
    wxCheckBox* m_hide_not_in_path_checkbox = nullptr;
    wxCheckBox* m_show_only_search_results_checkbox = nullptr;
    wxComboBox* m_search_combo = nullptr;
    wxButton* m_refresh_button = nullptr;
    wxCheckBox* m_show_kvd_path_checkbox = nullptr;
    wxRadioButton* m_match_all_radio = nullptr;
    wxRadioButton* m_match_any_radio = nullptr;
    Vexplore_simple_list_view* m_result_list_view = nullptr;
    wxPanel* m_filter_label_panel = nullptr;
    wxPanel* m_manager_label_panel = nullptr;
    wxStaticText* m_manager_label_text = nullptr;
    wxStaticText* m_filter_label_text = nullptr;
    int m_section_border = 5;
    wxPanel* m_manager_panel = nullptr;
    // Whether the shader manager's controls exist yet, or a look at its height is queued.
    enum class Manager_build { waiting, check_queued, built };
    Manager_build m_manager_build = Manager_build::waiting;
    // The owner has shared the height between the tree and the search pane.
    bool m_split_settled = false;
    int m_list_font_size = 10;
    wxBoxSizer* m_manager_sizer = nullptr;
    wxBoxSizer* m_filter_sizer = nullptr;
    wxBoxSizer* m_search_sizer = nullptr;
    wxBoxSizer* m_match_sizer = nullptr;
    wxBoxSizer* m_result_sizer = nullptr;
    bool m_shader_manager_expanded = true;
    bool m_filters_expanded = true;
    bool m_layout_forced = false;
    int m_saved_manager_height = 0;
    VSETTINGS::Settings* m_settings = nullptr;
    const Vexplore_project_if* m_project = nullptr;
    std::unique_ptr<Vptv_event_dispatcher> m_event_dispatcher;
    Vexplore_abstract_item_model* m_tree_model = nullptr;
    std::unique_ptr<Vexplore_shader_tree_model> m_own_tree_model;
    CONT::Dictionary m_configuration;
    bool m_is_trace_event = false;
    bool m_is_search_case_sensitive = false;
    int m_max_search_count = 1024;
    Vexplore_tvpanel_actionbase m_default_action;
    std::unique_ptr<Vexplore_tvpanel_actionbase> m_behaviour;
    Vexplore_library_manager_if* m_library_manager = nullptr;
    Vexplore_library_manager_if* m_refreshed_library_manager = nullptr;
    Vexplore_tvpanel_actionbase* m_action;
    std::unique_ptr<Vexplore_tvpanel_search_db_if> m_search_db;
    std::unique_ptr<Vexplore_default_list_model> m_result_list_model;
    Vexplore_shader_tree_view_drop_target* m_drop_target = nullptr;
    std::unordered_map<std::string, VWXHELPER::Vwxhelper_functor*> m_shortcut_functors;
    std::map<std::string, std::string> m_broken_shader_icons;
    Vexplore_shader_library_if* m_library = nullptr;
    const Vexplore_shader_class_library_if* m_class_library = nullptr;
    std::vector<std::string> m_last_search_results;
    bool m_reshow_last_results = false;
    bool m_match_all = true;
    std::size_t m_max_search_history_size = 5;
    Search_target m_search_target = SEARCH_TARGET_TOOLBOX;
    // Indexes, not control ids: the model tells which of them are still there when they
    // are read, while an id of a control item deleted by a filter or search would dangle.
    std::vector<Vexplore_model_index> m_saved_tree_selection;
    bool m_dbclick_node_coordinates = true;
    // The panel's own filter, so that two panels do not share check-box state.
    std::unique_ptr<Vexplore_treeview_filter> m_filter;
};

} // namespace VEXPLORE
} // namespace QV

#endif
