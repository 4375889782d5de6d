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

// The column of debug-variable rows beside the code, under the node's outputs: one row per
// shown variable (members of an expanded one follow it), a 0.15 label with, when the row
// shows its preview, a preview box of the preview's height above it.
struct Debug_row_box {
    Preview_variable_data* data = nullptr;
    float top = 0, bottom = 0;       // the row's box; the label is its lowest 0.15
    float preview_height = 0;        // 0 without preview
};
struct Debug_row_column {
    float x = 0, width = 0;          // the rows' left edge and width; the scroll bar lies left of x
    float top = 0;                   // where the column begins
    std::vector<Debug_row_box> rows;
};

// Lays the rows out from right (the node's right edge), the output column's width and the
// height of the node's outputs above the column, which begins 0.15 below them, moved by the
// first row's scroll offset. Open nodes' preview heights apply.
Debug_row_column layout_debug_rows(const std::vector<Preview_variable_data*>& rows, float right, float out_width,
                                   float y_top, float outputs_height);

// What the column holds at (x, y): ELEM_DEBUG_SCROLL in the 0.11 left of a row,
// ELEM_DEBUG_ROW on its label, ELEM_DEBUG_PREVIEW inside its preview (local: the point in
// the image, 0 to 1, bottom-up) and the edge and corner codes on the preview's 0.075 bands;
// data is the row. ELEM_NONE outside every row.
Graph_node_ui::Element hit_test_debug_rows(const Debug_row_column& column, float x, float y,
                                           Preview_variable_data** data, float local[2]);

// The label of a row: the full variable name, behind "- " or "+ " when it has members or
// elements (expanded or not).
std::string debug_row_label(const Preview_variable_data& row);

} // namespace VGRAPH
} // namespace QV

#endif
