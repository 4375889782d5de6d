// The scrolled panel of the palette toolbox view: the palette frames of the toolbox and its
// child toolboxes (read only) stacked in order, then the frame "All" of every class; their
// context menu and its commands. Every command that changes the toolbox saves it at once
// through the shader-library manager.
#ifndef PROD_VESKGUI_VTOOL_VIEWS_VTOOL_PANEL_H
#define PROD_VESKGUI_VTOOL_VIEWS_VTOOL_PANEL_H

#include "prod/veskgui/vtool/views/vtool_palette_frame.h"

#include <wx/menu.h>
#include <wx/scrolwin.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace VESKGUI {
class Veskgui_library_manager;
}
namespace VTOOL {

class Tool_panel : public wxScrolledWindow
{
public:
    enum {
        ID_ICONS = 16978, ID_LIST, ID_DETAILS, ID_SORT, ID_ADD_SHADER, ID_NEW_PALETTE, ID_WRITE_TOOLBOX,
        ID_WRITE_XKVD, ID_ADD_TOOLBOX, ID_RENAME_PALETTE, ID_REMOVE_PALETTE, ID_TOGGLE_PALETTE,
        ID_REMOVE_FROM_PALETTE, ID_REMOVE_FROM_TOOLBOX, ID_CHOOSE_IMAGE, ID_FIRST_SHOW = 16993,
        ID_LAST_SHOW = 17193
    };
    // The frames the panel shows: as many as its "Show" menu names, the frame "All" after
    // them. Each frame is a stack of toolkit windows whose siblings the toolkit walks as it
    // adds or destroys one, so thousands of palettes took minutes to show and to close.
    // Palettes beyond stay in the toolbox, are saved with it, and are not shown.
    static const std::size_t MAX_FRAMES = ID_LAST_SHOW - ID_FIRST_SHOW;

    Tool_panel(wxWindow* parent, VESKGUI::Veskgui_library_manager* manager);
    ~Tool_panel() override;

    void populate(Toolbox* toolbox, bool read_only, const std::map<std::string, bool>& collapsed);
    void append_palette(Palette* palette);
    void delete_palette(Palette_frame* frame);
    void node_class_added(const COMPILER::Graph_node_class* node_class);
    void node_class_removed(const char* name);
    bool append_to_default(const COMPILER::Graph_node_class* node_class, bool read_only);
    void remove_item_from_toolbox(Palette_item_ui* item);
    // Shader files the user picks into the library, "All" and the palette of the last menu.
    void add_shader();
    // A toolbox file the user picks, shown read only after the others.
    void add_toolbox();

    const std::vector<Palette_frame*>& get_frames() const { return m_frames; }
    Palette_frame* find_palette_frame(const char* name) const;
    Palette_frame* get_default_frame() const { return m_default_frame; }
    const char* find_image(const COMPILER::Graph_node_class* node_class) const;
    void referenced_palette_collapse(const char* name, bool collapsed);
    Palette_frame::View_type get_view_type() const { return m_view_type; }
    void set_view_type(Palette_frame::View_type type);
    void sort();
    void refresh();
    void save();
    // The virtual height of the frames as last laid out.
    int get_content_height() const { return m_content_height; }

    // The context menu of frame and item (either may be null), as do_popup shows it.
    std::unique_ptr<wxMenu> build_popup_menu(Palette_frame* frame, Palette_item_ui* item);
    void do_popup(Palette_frame* frame, int x, int y, Palette_item_ui* item);
    // Runs a menu command on the frame and item of the last menu.
    void run_command(int id);
    Palette_frame* peek_popup_frame() const { return m_popup_frame; }

protected:
    // The user's answers; tests script them.
    virtual bool ask_text(const std::string& prompt, const std::string& initial, std::string& text);
    virtual bool confirm(const std::string& message, bool yes_no);
    virtual bool choose_file(const std::string& kind, std::string& path);
    virtual bool choose_files(const std::string& kind, std::vector<std::string>& paths);
    virtual bool choose_save_file(const std::string& kind, std::string& path);
    virtual bool choose_directory(const std::string& title, std::string& path);
    // The messages of files that did not load, after all were tried, in the error window.
    virtual void show_errors(wxWindow* parent, const std::string& caption,
                             const std::vector<COMPILER::Korvid_error>& errors, const std::vector<std::string>& lines);
    virtual void show_error(const std::string& caption, const std::string& message);
    virtual void show_menu(wxMenu& menu, const wxPoint& at) { PopupMenu(&menu, at); }

private:
    Palette_frame* create_frame(Palette* palette, bool read_only, const std::map<std::string, bool>& collapsed);
    void do_size();
    void do_layout();
    void on_menu(wxCommandEvent& event);
    void on_right_click(wxMouseEvent& event);
    void on_scroll_release(wxScrollWinEvent& event);
    void new_palette();
    void rename_palette();
    void remove_palette();
    void choose_image();
    void write_toolbox();
    // The Korvid files of a folder the user picks, as a source list in a file the user picks.
    void write_source_list();

    VESKGUI::Veskgui_library_manager* m_manager;
    std::vector<Palette_frame*> m_frames;
    Palette_frame* m_default_frame = nullptr;
    Palette_frame::View_type m_view_type = Palette_frame::ICONS;
    bool m_populated = false;
    Palette_frame* m_popup_frame = nullptr;
    Palette_item_ui* m_popup_item = nullptr;
    int m_content_height = 0;
};

} // namespace VTOOL
} // namespace QV

#endif
