// The "Render Scene Settings" window of the built-in preview renderer: the list of preview
// lights (add, remove, give another light shader), the parameters of the selected lights at
// once, the environment and volume shaders, the ambient colour and the scene-settings file
// (load, save, save as). It edits the renderer while the previews keep drawing with it.
//
// The standard dialogs it opens (shader choice, colour chooser, file choosers, questions and
// error messages) go through a Host, so that a caller can answer them.
//
//   Scene_settings_view_factory factory = render_settings_dialog_factory(&font);
//   renderer.edit_settings(reinterpret_cast<unsigned long long>(parent_window), factory);
#ifndef PREVIEW_DIALOG_RENDER_SETTINGS_DIALOG_H
#define PREVIEW_DIALOG_RENDER_SETTINGS_DIALOG_H

#include "preview/renderer/default_renderer.h"

#include <wx/colour.h>
#include <wx/font.h>
#include <wx/frame.h>

#include <memory>
#include <string>
#include <vector>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxListBox;
class wxRadioButton;
class wxStaticText;
class wxSplitterWindow;
class wxTextCtrl;

namespace QV {
namespace VRENDER {

class Render_settings_host {
public:
    virtual ~Render_settings_host() {}
    // The index of the chosen name; false when cancelled.
    virtual bool choose_shader(wxWindow* parent, const std::vector<std::string>& names, const std::string& message,
                               int* index) = 0;
    virtual bool choose_colour(wxWindow* parent, const wxColour& start, wxColour* chosen) = 0;
    virtual bool choose_open_file(wxWindow* parent, std::string* path) = 0;
    virtual bool choose_save_file(wxWindow* parent, std::string* path) = 0;
    // Whether a file the user did not choose here may be replaced.
    virtual bool confirm_overwrite(wxWindow* parent, const std::string& path) = 0;
    virtual void show_error(wxWindow* parent, const std::string& text) = 0;
    // The font of the window and its controls; an invalid font keeps the toolkit's.
    virtual wxFont window_font() const { return wxFont(); }
};

// The editor's font for the window, handed over by the program that knows its main window.
using Window_font_source = wxFont (*)();

// The toolkit's standard dialogs, captioned "zelvan vesk"; the window's font from the source
// when one is given.
std::unique_ptr<Render_settings_host> make_standard_settings_host(Window_font_source font = nullptr);

// What the built-in renderer's edit_settings is handed to open this window, in the source's
// font.
Scene_settings_view_factory render_settings_dialog_factory(Window_font_source font = nullptr);

class Render_settings_dialog : public wxFrame, public Scene_settings_view {
public:
    enum {
        ID_SPLITTER = 16934, ID_LEFT_PANE = 16935, ID_LIGHT_LIST = 16936, ID_RIGHT_PANE = 16937, ID_ON = 16938, ID_LIGHT_TYPE = 16939, ID_WORLD = 16940,
        ID_CAMERA = 16941, ID_POS_X = 16942, ID_DIR_X = 16945, ID_SPREAD = 16948, ID_DISTANCE = 16949,
        ID_CHOOSE = 16950, ID_ADD = 16951, ID_REMOVE = 16952, ID_AMBIENT = 16953, ID_VOLUME = 16954,
        ID_ENVIRONMENT = 16955, ID_CLOSE = 16956, ID_LOAD = 16957, ID_SAVE = 16958, ID_SAVE_AS = 16959,
        ID_SCENE_LABEL = 16960
    };

    Render_settings_dialog(wxWindow* parent, Vesk_default_renderer* renderer, VSDK::Invalidate_callback* callback,
                           std::unique_ptr<Render_settings_host> host);
    ~Render_settings_dialog() override;

    void invalidate_ui() override;
    void renew_light_list_view() override;
    void update_light_parameters() override;
    void clear_light_list_view() override;
    void close_view() override { Close(false); }
    bool Show(bool show = true) override;

    void update_ui();
    bool append_light(VSDK::IGraph_node* node);
    bool remove_light(int row);
    bool replace_shader(int row, VSDK::IGraph_node* node);

    // The handlers, reachable for tests as a person would use the window.
    void on_add_light();
    void on_remove_light();
    void on_choose_shader();
    void on_ambient_color();
    void on_load_scene();
    void on_save_scene();
    void on_save_scene_as();
    void on_environment_selected();
    void on_volume_selected();
    void on_light_list_selected();

    wxSplitterWindow* get_splitter() const { return m_splitter; }
    wxListBox* get_light_list() const { return m_list; }
    wxCheckBox* get_on_box() const { return m_on; }
    wxChoice* get_type_choice() const { return m_type; }
    wxTextCtrl* get_field(int id) const;
    wxChoice* get_environment_choice() const { return m_environment; }
    wxChoice* get_volume_choice() const { return m_volume; }
    wxStaticText* get_scene_label() const { return m_scene_label; }
    wxStaticText* get_shader_label() const { return m_shader_label; }
    wxButton* get_add_button() const { return m_add; }
    const wxColour& get_ambient_colour() const { return m_ambient; }

private:
    void build();
    std::vector<int> selected_rows() const;
    void update_shader_list(const std::vector<VSDK::IGraph_node*>& list, VSDK::IGraph_node* current, wxChoice* choice);
    VSDK::IGraph_node* choose_shader(const std::vector<VSDK::IGraph_node*>& list, const std::string& message);
    void on_text(int id);
    void on_close(wxCloseEvent& event);
    void on_paint(wxPaintEvent& event);
    void on_char_hook(wxKeyEvent& event);
    bool write_scene(const std::string& path);

    Vesk_default_renderer* m_renderer;
    VSDK::Invalidate_callback* m_callback;
    std::unique_ptr<Render_settings_host> m_host;
    wxColour m_ambient;
    bool m_up_to_date = false;
    wxSplitterWindow* m_splitter = nullptr;
    wxListBox* m_list = nullptr;
    wxCheckBox* m_on = nullptr;
    wxChoice* m_type = nullptr;
    wxRadioButton* m_world = nullptr;
    wxRadioButton* m_camera = nullptr;
    wxTextCtrl* m_fields[8] = {};
    wxChoice* m_volume = nullptr;
    wxChoice* m_environment = nullptr;
    wxStaticText* m_shader_label = nullptr;
    wxStaticText* m_scene_label = nullptr;
    wxButton* m_choose = nullptr;
    wxButton* m_add = nullptr;
    wxButton* m_remove = nullptr;
};

} // namespace VRENDER
} // namespace QV

#endif
