// The code view of an open code node: its source text with line numbers in a gutter, the
// selectable lines (in error mode the lines of the compiler's messages, pale red) and the
// line the debugger stands on (green), and the hit test that finds the line under a point.
//
//   Code_view_box box{x0, y_top, x1, y_bottom, ui->view_scale, tx, ty, tab_size};
//   draw_code(window, *debug, box);
//   int index = -1;
//   if (hit_test_code(*debug, box, x, y, &index) == Graph_node_ui::ELEM_CODE_LINE)
//       debug->select_statement(index);
#ifndef PROD_VESKGUI_VDEBUG_CODE_VIEW_H
#define PROD_VESKGUI_VDEBUG_CODE_VIEW_H

#include "prod/veskgui/vdebug/kvd_node_ui.h"

#include <string>
#include <vector>

namespace QV {
namespace VESKGUI {
class Graphics_window;
}
namespace VGRAPH {

// Where the code is drawn, in canvas units: the node body's rectangle, the code view's own
// scale and translation, and the columns of a tab.
struct Code_view_box {
    float x0 = 0, y_top = 0, x1 = 0, y_bottom = 0;
    float scale = 1;
    float tx = 0, ty = 0;
    int tab_size = 4;
};

// Height of one code line before scaling.
const float CODE_LINE_HEIGHT = 0.12f;

// The lines as drawn: each ends at a "\n" or the end of the text; "\r" is dropped and a tab
// advances to the next multiple of tab_size columns (tab_size below 1 counts as 1).
std::vector<std::string> code_view_lines(const char* text, int tab_size);

// Opens a code node (a closed one becomes open, a maximized one stays so), so that its body
// shows the code view, and answers its debug state, made on first use; null, with the node
// left as it was, for any other node.
Kvd_node_ui* open_code_view(Graph_node_ui* node_ui);

// Draws nothing without a source text.
void draw_code(VESKGUI::Graphics_window* window, const Kvd_node_ui& debug, const Code_view_box& box);

// ELEM_CODE_LINE with index set to the line's first position among the statements, ELEM_CODE
// for any other line of the view, ELEM_NONE outside it.
Graph_node_ui::Element hit_test_code(const Kvd_node_ui& debug, const Code_view_box& box, float x, float y,
                                     int* index);

} // namespace VGRAPH
} // namespace QV

#endif
