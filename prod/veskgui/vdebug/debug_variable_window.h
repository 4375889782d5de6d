// The floating value window of the visual debugger: while a code node is debugged, the canvas
// reads the values of the pointed-at variable back from its preview and shows them here, in
// the one of eighteen panels that fits the variable's type (scalars, booleans, vectors,
// colours, matrices), beside the pointer. Each panel's control area edits the variable's
// preview settings, which are written at once and redrawn.
//
//   Debug_variable_window values(&host);                 // panels made once, hidden
//   values.set_variable(name, data);                     // shows the matching panel
//   values.set_position(canvas, x, y, 100, -50);
//   values.set_variable("", nullptr);                    // hides it
//
// The panels are child windows of the host's canvas window and go with it; a host without a
// window gets no panels.
#ifndef PROD_VESKGUI_VDEBUG_DEBUG_VARIABLE_WINDOW_H
#define PROD_VESKGUI_VDEBUG_DEBUG_VARIABLE_WINDOW_H

#include "prod/veskgui/vgraph/preview_variable_data.h"

#include <wx/window.h>

#include <string>
#include <vector>

class wxBoxSizer;
class wxButton;
class wxComboBox;
class wxCommandEvent;
class wxFocusEvent;
class wxMouseEvent;
class wxPanel;
class wxRadioButton;
class wxSizer;
class wxSlider;
class wxStaticText;
class wxTextCtrl;

namespace QV {
namespace VGRAPH {

// What the value window needs of the graph view it floats on.
class Debug_view_host
{
public:
    virtual ~Debug_view_host() {}
    // The canvas's toolkit window, the panels' parent; null when there is none.
    virtual wxWindow* get_canvas_window() = 0;
    // Redraws the whole canvas at once, rendering the invalid previews anew.
    virtual void draw() = 0;
    // Reads the variable's values back from its preview at that pixel into data (or clears
    // the read when read is false).
    virtual void update_debug_values(Preview_variable_data* data, const std::string& name, bool read, float x,
                                     float y) = 0;
    // Keys typed into a range field reach the field, not the menu shortcuts, while it has
    // the focus (the editor module's accelerators off and on again).
    virtual void disable_accelerators() = 0;
    virtual void enable_accelerators() = 0;
};

class Debug_variable_window;

// Control ids every panel shares.
enum Debug_panel_id {
    ID_TITLE_PANEL = 16894,
    ID_TITLE_TEXT = 16895,
    ID_CONTROL_PANEL = 16916,
    ID_OPENCLOSE = 16918,
    ID_PREVIEW_IMAGE = 16919,
    ID_DRAW_AXIS = 16920,
    ID_SOURCE_SPACE = 16921,
    ID_AXIS_LENGTH = 16922,
    ID_RANGE_FROM = 16923,
    ID_RANGE_TO = 16924,
    ID_VECTOR_TYPE = 16926,
    ID_RANGE_CLAMP = 16927,
    ID_RANGE_REPEAT = 16928
};

// The choice lists: untranslated texts and their values, entry by entry.
extern std::vector<std::string> g_preview_image_string_choices;
extern std::vector<int> g_preview_image_enum_choices;
extern std::vector<std::string> g_draw_axis_string_choices;
extern std::vector<int> g_draw_axis_enum_choices;
extern std::vector<std::string> g_preview_space_string_choices;
extern std::vector<int> g_preview_space_enum_choices;
extern std::vector<std::string> g_vector_type_string_choices;
extern std::vector<int> g_vector_type_enum_choices;
// Fills the lists once; later calls change nothing.
void init_enum_lists();
// The value of the entry of that text; 1 (directional) for any other text.
int string_to_vector_type(const wxString& text);
// The longest leading part of text that reads as a decimal number (blanks before it skipped),
// in the C locale whatever the user's; 0 when nothing in front reads as one.
float parse_range_number(const wxString& text);
// "%.4f" in the C locale.
std::string format_value(double value);
// A static text whose label is the translated text and whose window name the text itself.
wxStaticText* new_add_text(wxWindow* parent, wxSizer* sizer, const wxString& text, int proportion, int flags,
                           int border);

// The base of the typed panels: title bar, collapsible control area, the shared controls and
// their handlers, dragging and the refresh of the shared controls.
class Debug_variable_window_base : public wxWindow
{
public:
    // class_name is the typed panel's; the skeleton names its sub-windows after it while the
    // typed part is still being built.
    Debug_variable_window_base(Debug_view_host* view, Debug_variable_window* owner, const char* class_name);
    ~Debug_variable_window_base() override;

    virtual void update_ui();
    virtual wxString get_classname() const { return m_classname; }

    void create_top_level_hierarchy(const wxString& title);
    void show_expanded_ui(bool expanded);
    void set_mouse_handler();
    void connect_mouse_handler(wxWindow* child);
    void set_focus_handler_for_textctrl();
    // Reads the shown variable's values again where they were last read and refreshes.
    void update_debug_values();
    bool is_int_type() const;

    void on_openclose_click(wxCommandEvent& event);
    void on_mouse(wxMouseEvent& event);
    void on_range_set_focus(wxFocusEvent& event);
    void on_range_kill_focus(wxFocusEvent& event);
    void on_preview_image_selected(wxCommandEvent& event);
    void on_draw_axis_selected(wxCommandEvent& event);
    void on_source_space_selected(wxCommandEvent& event);
    void on_axis_length_updated(wxCommandEvent& event);
    void on_range_from_updated(wxCommandEvent& event);
    void on_range_to_updated(wxCommandEvent& event);
    void on_range_clamp_selected(wxCommandEvent& event);
    void on_range_repeat_selected(wxCommandEvent& event);
    void on_vector_type_selected(wxCommandEvent& event);

    Debug_variable_window* owner;
    Debug_view_host* view;
    bool expanded = false;
    wxBoxSizer* top_sizer = nullptr;
    wxPanel* title_panel = nullptr;
    wxBoxSizer* title_sizer = nullptr;
    wxStaticText* title_text = nullptr;
    wxPanel* control_panel = nullptr;
    wxBoxSizer* control_sizer = nullptr;
    wxButton* openclose_button = nullptr;
    wxSlider* axis_length_slider = nullptr;
    wxComboBox* preview_image_choice = nullptr;
    wxComboBox* draw_axis_choice = nullptr;
    wxComboBox* source_space_choice = nullptr;
    wxTextCtrl* range_from_text = nullptr;
    wxTextCtrl* range_to_text = nullptr;
    wxRadioButton* range_clamp_radio = nullptr;
    wxRadioButton* range_repeat_radio = nullptr;
    wxComboBox* vector_type_choice = nullptr;

protected:
    Preview_variable_data* data() const;
    // The open/close button at the end of row, and the bindings every panel has.
    void add_openclose_button(wxSizer* row);
    // A read-only combo box of translated entries on the control panel.
    wxComboBox* add_choice(wxSizer* grid, const wxString& label, int id, const std::vector<std::string>& entries);
    void add_range_rows(wxSizer* grid);
    void add_axis_length_row(wxSizer* grid, const wxString& label);
    // Fit, lay out and repaint once the controls exist.
    void finish();

private:
    wxString m_classname;
    void select_text(wxComboBox* box, const std::vector<std::string>& texts, const std::vector<int>& values,
                     int value);
    int value_of(wxComboBox* box, const std::vector<std::string>& texts, const std::vector<int>& values,
                 int fallback) const;
};

// Scalars (int, half, float, double, enumerations) and booleans.
class Debug_variable_window_single : public Debug_variable_window_base
{
public:
    Debug_variable_window_single(Debug_view_host* view, Debug_variable_window* owner, bool boolean,
                                 const char* class_name);
    void update_ui() override;
    wxStaticText* value_label = nullptr;

private:
    bool m_boolean;
};

class Debug_variable_window_scalar final : public Debug_variable_window_single
{
public:
    Debug_variable_window_scalar(Debug_view_host* view, Debug_variable_window* owner)
        : Debug_variable_window_single(view, owner, false, "Debug_variable_window_scalar") {}
};

class Debug_variable_window_bool final : public Debug_variable_window_single
{
public:
    Debug_variable_window_bool(Debug_view_host* view, Debug_variable_window* owner)
        : Debug_variable_window_single(view, owner, true, "Debug_variable_window_bool") {}
};

// Vectors of 2 to 4 numbers or booleans, and colours: one text per component and the length
// (the luminosity of a colour).
class Debug_variable_window_components : public Debug_variable_window_base
{
public:
    enum Kind { NUMBERS, BOOLEANS, COLOR };
    Debug_variable_window_components(Debug_view_host* view, Debug_variable_window* owner, int size, Kind kind,
                                     const char* class_name);
    void update_ui() override;
    wxStaticText* labels[4] = {nullptr, nullptr, nullptr, nullptr};
    wxStaticText* length_label = nullptr;

private:
    int m_size;
    Kind m_kind;
};

#define QV_DEBUG_COMPONENT_PANEL(NAME, SIZE, KIND)                                                  \
    class NAME final : public Debug_variable_window_components                                       \
    {                                                                                                \
    public:                                                                                          \
        NAME(Debug_view_host* view, Debug_variable_window* owner)                                    \
            : Debug_variable_window_components(view, owner, SIZE, KIND, #NAME) {}                    \
    };
QV_DEBUG_COMPONENT_PANEL(Debug_variable_window_bool2, 2, BOOLEANS)
QV_DEBUG_COMPONENT_PANEL(Debug_variable_window_bool3, 3, BOOLEANS)
QV_DEBUG_COMPONENT_PANEL(Debug_variable_window_bool4, 4, BOOLEANS)
QV_DEBUG_COMPONENT_PANEL(Debug_variable_window_vector2, 2, NUMBERS)
QV_DEBUG_COMPONENT_PANEL(Debug_variable_window_vector3, 3, NUMBERS)
QV_DEBUG_COMPONENT_PANEL(Debug_variable_window_vector4, 4, NUMBERS)
QV_DEBUG_COMPONENT_PANEL(Debug_variable_window_color, 4, COLOR)
#undef QV_DEBUG_COMPONENT_PANEL

// Matrices of R rows and C columns: row i of the grid is row i of the Korvid matrix, read
// from block i of the read-back values.
class Debug_variable_window_matrix : public Debug_variable_window_base
{
public:
    Debug_variable_window_matrix(Debug_view_host* view, Debug_variable_window* owner, int rows, int columns,
                                 const char* class_name);
    void update_ui() override;
    wxStaticText* value_labels[4][4] = {};
    int rows() const { return m_rows; }
    int columns() const { return m_columns; }

private:
    int m_rows, m_columns;
};

#define QV_DEBUG_MATRIX_PANEL(R, C)                                                                  \
    class Debug_variable_window_matrix##R##x##C final : public Debug_variable_window_matrix          \
    {                                                                                                \
    public:                                                                                          \
        Debug_variable_window_matrix##R##x##C(Debug_view_host* view, Debug_variable_window* owner)   \
            : Debug_variable_window_matrix(view, owner, R, C, "Debug_variable_window_matrix" #R "x" #C) {} \
    };
QV_DEBUG_MATRIX_PANEL(2, 2)
QV_DEBUG_MATRIX_PANEL(2, 3)
QV_DEBUG_MATRIX_PANEL(2, 4)
QV_DEBUG_MATRIX_PANEL(3, 2)
QV_DEBUG_MATRIX_PANEL(3, 3)
QV_DEBUG_MATRIX_PANEL(3, 4)
QV_DEBUG_MATRIX_PANEL(4, 2)
QV_DEBUG_MATRIX_PANEL(4, 3)
QV_DEBUG_MATRIX_PANEL(4, 4)
#undef QV_DEBUG_MATRIX_PANEL

// The per-graph-view holder: one panel per value shape, at most one shown.
class Debug_variable_window
{
public:
    explicit Debug_variable_window(Debug_view_host* view);
    // The panels that are still there go with the holder that shows them.
    ~Debug_variable_window();
    Debug_variable_window(const Debug_variable_window&) = delete;
    Debug_variable_window& operator=(const Debug_variable_window&) = delete;

    void set_variable(const std::string& name, Preview_variable_data* data);
    // The panel for the type of the shown preview data, or null.
    Debug_variable_window_base* select_window() const;
    void set_position(int x, int y);
    // Beside the point (x, y) of reference: dx to the right (or to the left when there is
    // no room), dy down, pushed up to end at the bottom edge, never above or left of 0.
    void set_position(wxWindow* reference, int x, int y, int dx, int dy);

    Debug_view_host* get_view() const { return graph_view; }
    Debug_variable_window_base* get_current_panel() const { return current_panel; }
    Preview_variable_data* get_preview_data() const { return preview_data; }
    const std::string& get_variable_name() const { return variable_name; }
    // The panels in their fixed order: color, bool, scalar, bool2 to bool4, vector2 to
    // vector4, matrix2x2 to matrix4x4 (row count first). Empty without a canvas window.
    const std::vector<Debug_variable_window_base*>& get_panels() const { return panels; }
    // A panel that goes with its parent window is no longer reached.
    void panel_destroyed(Debug_variable_window_base* panel);

private:
    Debug_variable_window_base* panel_of(const char* class_name) const;

    std::vector<Debug_variable_window_base*> panels;
    Debug_view_host* graph_view;
    Debug_variable_window_base* current_panel = nullptr;
    Preview_variable_data* preview_data = nullptr;
    std::string variable_name;
};

} // namespace VGRAPH
} // namespace QV

#endif
