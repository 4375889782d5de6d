// One palette of the palette toolbox view: a collapse box titled with the palette's name and,
// inside it, a list of the palette's entries in alphabetical order (by lower-case name; two
// names that differ only in case share one entry), shown as icons, a list or a report. The
// default frame "All" has no palette and lists every class of the toolbox. Content changes
// only mark a rebuild, so that a burst of them rebuilds the list once, on the next tick.
#ifndef PROD_VESKGUI_VTOOL_VIEWS_VTOOL_PALETTE_FRAME_H
#define PROD_VESKGUI_VTOOL_VIEWS_VTOOL_PALETTE_FRAME_H

#include "prod/veskgui/vtool/views/vtool_palette_ui.h"
#include "prod/veskgui/vtool/vtool_palette_data.h"

#include <wx/dnd.h>
#include <wx/imaglist.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VTOOL {

class Collapse_box;
class Palette_listctrl;
class Tool_panel;

class Palette_frame : public wxPanel
{
public:
    enum View_type { UNSET = -1, LIST = 0, DETAILS = 1, ICONS = 2 };
    static const int box_id = 1001;
    static const int timer_id = 16975;

    Palette_frame(Tool_panel* panel, Toolbox* toolbox, Palette* palette);
    Palette_frame(Tool_panel* panel, Toolbox* toolbox, const char* name, bool collapsed);
    ~Palette_frame() override;

    int item_count() const { return int(m_entries.size()); }
    bool is_collapsed() const;
    Palette_item_ui* get_item_ui(int row) const;
    bool is_read_only() const { return m_read_only; }
    void set_read_only(bool read_only) { m_read_only = read_only; }
    const std::string& get_name() const { return m_name; }
    Palette* get_palette() const { return m_palette; }
    Toolbox* get_toolbox() const { return m_toolbox; }
    bool is_default_palette() const;
    bool can_append(const Palette_item_ui* view) const;
    // The entries' names in the order they are listed.
    std::vector<std::string> item_names() const;
    Palette_listctrl* peek_list() const { return m_list; }
    Collapse_box* peek_box() const { return m_box; }
    View_type get_view_type() const { return m_view_type; }
    bool is_rebuild_pending() const { return m_rebuild_pending; }

    void append_item(Palette_item* item);
    // Takes the view.
    void append_item_ui(Palette_item_ui* view);
    // A drop from another palette: the palette gets an item of the view's class.
    void append_new_item(const Palette_item_ui* view);
    void remove(int row);
    void remove_selected();
    bool remove_item(const char* name);
    void set_popup_row(int row) { m_popup_row = row; }

    void node_class_changed(const char* name, const COMPILER::Graph_node_class* node_class);
    void node_class_removed(const char* name) { node_class_changed(name, nullptr); }
    void node_class_added(const COMPILER::Graph_node_class* node_class);
    bool image_changed(const char* name, const char* image);

    void set_view_type(View_type type);
    void build() { recreate_from_type(m_view_type); }
    void rebuild();
    // The rebuild and the destruction of retired lists a tick would do.
    void run_pending();
    void set_size_from_width(int width);
    int calc_height(int width) const;
    void do_size();
    void sort();
    void col_click(int column);
    void toggle_collapse();
    bool rename_palette(const char* name);

    void begin_drag(int row);
    void on_list_context_menu(int row, const wxPoint& point);
    void do_popup(int x, int y, int row);

private:
    struct Entry {
        long row = -1;
        long image = -1;
        std::unique_ptr<Palette_item_ui> view;
    };
    void init(const char* name, bool collapsed);
    void recreate_from_type(View_type type);
    void make_list(long style);
    void replace_images(Entry& entry);
    void on_collapse(wxCommandEvent& event);
    void on_popup(wxCommandEvent& event);
    void on_idle_timer(wxTimerEvent& event);

    Tool_panel* m_panel;
    Toolbox* m_toolbox;
    Palette* m_palette;
    Palette_listctrl* m_list = nullptr;
    View_type m_view_type = UNSET;
    Collapse_box* m_box = nullptr;
    std::string m_name;
    std::unique_ptr<wxImageList> m_normal_images;
    std::unique_ptr<wxImageList> m_small_images;
    std::map<std::string, Entry> m_entries;
    std::map<int, int> m_sort_orders;
    int m_sort_column = -1;
    int m_popup_row = -1;
    bool m_read_only = false;
    bool m_rebuild_pending = false;
    int m_last_width = -1;
    std::vector<wxWindow*> m_retired;
    std::unique_ptr<wxTimer> m_timer;
};

// Palette entries dragged from another palette onto a frame are copied into it; tree-view
// entries are refused.
class Palette_drop_target : public wxDropTarget
{
public:
    explicit Palette_drop_target(Palette_frame* frame);
    wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
    wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult suggested) override;
    wxDragResult process_palette_data(wxDragResult suggested);
    Palette_data_object* peek_palette_data() { return m_palette_data; }

private:
    Palette_frame* m_frame;
    Palette_data_object* m_palette_data;    // owned by the composite
};

} // namespace VTOOL
} // namespace QV

#endif
