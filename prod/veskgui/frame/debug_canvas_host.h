// What the canvas's debugger entries and digit keys reach in the main window: the debug state
// of a code node, its options and variable-filter dialogs, and its loop count.
#ifndef PROD_VESKGUI_FRAME_DEBUG_CANVAS_HOST_H
#define PROD_VESKGUI_FRAME_DEBUG_CANVAS_HOST_H

#include "prod/veskgui/canvas/canvas_popup.h"

class wxWindow;

namespace QV {
namespace VESKGUI {

class Debug_canvas_host : public VGRAPH::Canvas_debug_host {
public:
    // The dialogs open over parent (not owned).
    explicit Debug_canvas_host(wxWindow* parent) : m_parent(parent) {}

    void show_debug_options(COMPILER::Graph_node* node) override;
    void show_debug_variable_filter(COMPILER::Graph_node* node) override;
    bool set_loop_count(COMPILER::Graph_node* node, int count) override;

private:
    wxWindow* m_parent;
};

} // namespace VESKGUI
} // namespace QV

#endif
