/*
 * Fetches a variable's value at one pixel by rendering the preview with a debug record attached
 * and reading the pixel's four channels. read_debug_values supplies a record per row through a
 * callback; read_values_by_row renders them one after another, gathers the results in a local
 * block and copies them to data once the last render has succeeded. make_debug_record fills in
 * what the node and the variable determine, and read_debug_values adds the file name and the
 * preview's object.
 */
#include "prod/veskgui/vdebug/debug_value_reader.h"

#include "compiler/vsdk/itype.h"
#include "compiler/vsdk/types.h"
#include "prod/veskgui/vgraph/node_preview/preview_camera.h"

#include <algorithm>

namespace QV {
namespace VGRAPH {

VSDK::Debug_variable_specifier make_debug_record(VSDK::IGraph_node* node, const Kvd_node_ui& debug,
                                                 const Kvd_node_ui::Debug_variable& variable, int row)
{
    VSDK::Debug_variable_specifier record;
    record.node = node;
    // The key, not the name: an outer variable an inner one hides is traced as itself.
    record.variable_name = variable.key;
    record.variable_type = const_cast<VSDK::IType*>(variable.type.get());
    record.line_number = debug.get_selected_line();
    record.second_debug_int = row;
    record.target_type = 0;
    record.target_name = "sphere";
    record.map_to_color = false;
    record.range_min = 0.0f;
    record.range_max = 1.0f;
    record.clamp = 0;
    // Capped before the conversion to int, so a large unsigned count cannot become negative.
    record.loop_limit = int(std::min(debug.loop_iterations, 1000000u));
    record.discard = debug.discard_fragment ? 1 : 0;
    return record;
}

bool read_values_by_row(const VSDK::IType* type,
                        const std::function<VSDK::Debug_variable_specifier(int row)>& record_of_row,
                        Debug_preview_target& target, float x, float y, Preview_variable_data* data)
{
    const VSDK::IType* t = VSDK::skip_type_alias(type);
    const VSDK::IType_matrix* m = t ? t->as_matrix() : nullptr;
    // A missing type or one that is no matrix takes a single render. The limit of 4 keeps values +
    // 4 * row inside the 16 floats.
    const int rows = m ? std::max(1, std::min(4, m->get_rows())) : 1;
    // Row r goes to values 4r to 4r + 3. A matrix of three rows takes three renders, fills the
    // first 12 values and leaves the last four at zero.
    float values[16] = {};
    for (int row = 0; row < rows; ++row) {
        VSDK::Vesk_render_options_impl* options = new VSDK::Vesk_render_options_impl;
        options->add_debug_variable(record_of_row(row));
        const bool drawn = target.render_and_read(options, x, y, values + 4 * row);
        // Released before the result is looked at, so a failed render does not leak the options.
        options->release();
        if (!drawn)
            return false;
    }
    std::copy(values, values + 16, data->debug_values);
    data->debug_position[0] = x;
    data->debug_position[1] = y;
    data->debug_values_valid = true;
    return true;
}

bool read_debug_values(VSDK::IGraph_node* node, const Kvd_node_ui& debug, const Kvd_node_ui::Debug_variable& variable,
                       Debug_preview_target& target, float x, float y, Preview_variable_data* data)
{
    if (!data)
        return false;
    // Cleared first, so after a failed render the old numbers are still there but marked invalid.
    data->debug_values_valid = false;
    // The record names its file by pointer; the string lives through the renders.
    const std::string file = debug.get_selected_file();
    return read_values_by_row(
        variable.type.get(),
        [&](int row) {
            VSDK::Debug_variable_specifier record = make_debug_record(node, debug, variable, row);
            record.source_file_name = file.c_str();
            // Drawn on the preview's own sample object, the pixel is the one the preview shows.
            record.target_name = preview_object_name(data->preview_object);
            return record;
        },
        target, x, y, data);
}

} // namespace VGRAPH
} // namespace QV
