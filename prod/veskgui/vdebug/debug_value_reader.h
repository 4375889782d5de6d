// Reading a code node's variable back from its preview: the preview renders the node through
// the "GL" back end's debug output with the variable captured after the selected statement,
// once per matrix row (the back end writes one row of a matrix per render), and the pixel
// under the pointer holds the values.
//
//   Debug_variable_specifier record = make_debug_record(node, *debug, variable, 0);
//   read_debug_values(node, *debug, variable, target, x, y, data);   // fills data->debug_values
#ifndef PROD_VESKGUI_VDEBUG_DEBUG_VALUE_READER_H
#define PROD_VESKGUI_VDEBUG_DEBUG_VALUE_READER_H

#include "prod/veskgui/vdebug/kvd_node_ui.h"
#include "preview/renderer/render_options.h"

#include <functional>

namespace QV {
namespace VGRAPH {

// Where the preview is rendered and read: gives the options the preview's image size and
// view, renders them and reads the four channels of the pixel (x, y), 0 to 1 across the
// preview, bottom-up; false when nothing could be drawn.
class Debug_preview_target
{
public:
    virtual ~Debug_preview_target() {}
    virtual bool render_and_read(VSDK::Vesk_render_options_impl* options, float x, float y, float rgba[4]) = 0;
};

// The preview record of one variable of the node at its selected statement (its own file),
// with the node's loop and discard options; row picks the matrix row the render captures.
// The values come out raw: not mapped to colours, not clamped to the displayed range.
VSDK::Debug_variable_specifier make_debug_record(VSDK::IGraph_node* node, const Kvd_node_ui& debug,
                                                 const Kvd_node_ui::Debug_variable& variable, int row);

// Renders the record of each matrix row of type (one row for any other type) and stores the
// values read at (x, y) in data, with the pixel in debug_position; false when a render failed,
// data's values then left as they were.
bool read_values_by_row(const VSDK::IType* type,
                        const std::function<VSDK::Debug_variable_specifier(int row)>& record_of_row,
                        Debug_preview_target& target, float x, float y, Preview_variable_data* data);

// Renders the variable and stores what the preview computes at (x, y) in data: one block of
// four values per matrix row, else block 0; the pixel in debug_position. False, with the
// values marked invalid, when a render failed.
bool read_debug_values(VSDK::IGraph_node* node, const Kvd_node_ui& debug, const Kvd_node_ui::Debug_variable& variable,
                       Debug_preview_target& target, float x, float y, Preview_variable_data* data);

} // namespace VGRAPH
} // namespace QV

#endif
