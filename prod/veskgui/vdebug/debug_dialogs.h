// The code-node debug dialogs: the variable filter (two lists of the variables in scope, the
// selected entries hidden) and the debug options (loop iterations as the user counts them,
// what a pixel shows when the selected statement does not run for it). Both are modal; the
// caller applies their values after OK only, as the two run_ functions do.
//
//   if (run_debug_variable_filter_dialog(canvas, debug))   // true after OK
//       redraw();
#ifndef PROD_VESKGUI_VDEBUG_DEBUG_DIALOGS_H
#define PROD_VESKGUI_VDEBUG_DEBUG_DIALOGS_H

#include "prod/veskgui/vdebug/kvd_node_ui.h"

#include <wx/dialog.h>

class wxListBox;
class wxRadioButton;
class wxSpinCtrl;
class wxSplitterWindow;

namespace QV {
namespace VGRAPH {

enum Debug_dialog_id {
    ID_FILTER_LOCAL_LIST = 16880,
    ID_FILTER_OK = 16881,
    ID_FILTER_LEFT_PANE = 16882,
    ID_FILTER_RIGHT_PANE = 16883,
    ID_FILTER_LOCAL_ALL = 16884,
    ID_FILTER_LOCAL_INVERT = 16885,
    ID_FILTER_LOCAL_NONE = 16886,
    ID_FILTER_STATE_ALL = 16887,
    ID_FILTER_STATE_INVERT = 16888,
    ID_FILTER_STATE_NONE = 16889,
    ID_FILTER_SPLITTER = 16890,
    ID_FILTER_STATE_LIST = 16891,
    ID_OPTIONS_LOOP = 16931,
    ID_OPTIONS_SHOW_OUTPUT = 16932,
    ID_OPTIONS_DISCARD = 16933
};

class Debug_variable_filter_dialog : public wxDialog
{
public:
    // Size and sash position the next dialog opens with; kept after OK only.
    static int m_last_width;
    static int m_last_height;
    static int m_last_splitter_pos;

    Debug_variable_filter_dialog(wxWindow* parent, const Kvd_node_ui& node);

    // The working copy, with the lists' selections written in after OK.
    Debug_variable_filter filter;
    wxListBox* state_list = nullptr;
    wxListBox* local_list = nullptr;
    wxSplitterWindow* splitter = nullptr;

    void on_ok_button_clicked(wxCommandEvent& event);

private:
    wxListBox* build_pane(wxWindow* pane, const char* title, int list_id, int all_id, int none_id, int invert_id);
};

class Debug_options_dialog : public wxDialog
{
public:
    Debug_options_dialog(wxWindow* parent, const Kvd_node_ui& node);

    // The spin control's value minus one.
    int get_loop_iterations() const;
    bool get_show_output() const;

    wxSpinCtrl* loop_spin = nullptr;
    wxRadioButton* show_output_button = nullptr;
    wxRadioButton* discard_button = nullptr;
};

// The graph view's commands: each runs its dialog modally over parent (the canvas window)
// and, after OK, hands the result to the node and invalidates its previews; true then, and
// the caller redraws (after a new filter, re-clamping its scrolling first). Nothing happens
// without a parent or a node.
bool run_debug_variable_filter_dialog(wxWindow* parent, Kvd_node_ui* node);
bool run_debug_options_dialog(wxWindow* parent, Kvd_node_ui* node);

} // namespace VGRAPH
} // namespace QV

#endif
