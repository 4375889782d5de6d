// How a node shows one of its variables: the record behind each row's preview (visible or
// not, the sample object and camera around it, how values map to colour, whether the row is
// expanded, its preview heights), and the map of records a node keeps by variable name.
//
//   Preview_variable_data_map previews;
//   Preview_variable_data* row = previews.get_data("", "base.color", type);   // made once
//   row->show_children = true;
//
// The records carry settings only; the textures the previews render into belong to the
// canvas, which drops them through invalidate_textures and reset.
#ifndef PROD_VESKGUI_VGRAPH_PREVIEW_VARIABLE_DATA_H
#define PROD_VESKGUI_VGRAPH_PREVIEW_VARIABLE_DATA_H

#include "shadergraph/model/graph_itype.h"

#include <map>
#include <string>
#include <unordered_map>

namespace QV {
namespace VGRAPH {

class Preview_variable_data
{
public:
    enum Preview_image { IMAGE_COLOR = 0, IMAGE_SHADER_OUTPUT = 1, IMAGE_MATRIX_DETERMINANT = 2 };
    enum Draw_axis { AXIS_ROW_VECTORS = 0, AXIS_COLUMN_VECTORS = 1 };
    enum Preview_space { SPACE_OBJECT = 0, SPACE_WORLD = 1, SPACE_CAMERA = 2, SPACE_RASTER = 3 };
    enum Vector_type { VECTOR_POSITIONAL = 0, VECTOR_DIRECTIONAL = 1 };

    // A placeholder, assigned a full record before use.
    Preview_variable_data() = default;
    // name loses everything up to its last backslash.
    Preview_variable_data(const std::string& name, const VSDK::IType* type);

    // The variable the path starts from: base.color -> base, weights[2] -> weights, a group
    // key (.A.B) is its own root, {s}.x -> {s}.
    static std::string root_of(const std::string& name);
    // Whether the record stands for a parameter group (.A.B).
    bool is_group() const { return !name.empty() && name[0] == '.'; }
    bool has_children() const;
    // base.color -> color, weights[2] -> [2], a root alone -> empty.
    std::string get_variable_member_name() const;

    void invalidate_preview_size() { size_invalid = true; }
    // The rendered images no longer show the present settings.
    void invalidate_textures() { textures_invalid = true; }

    std::string name;
    COMPILER::Itype_ref type;
    std::string root_name;
    bool show_preview = false;
    float orbit = 0.7853982f;
    float tilt = 0.7853982f;
    float zoom = 2.0f;
    float pan[2] = {0.0f, 0.0f};
    int preview_object = 2;
    bool show_children = false;
    int depth = 0;
    float fov = 45.0f;
    float near_clip = 0.1f;
    float far_clip = 100.0f;
    bool size_invalid = false;
    bool textures_invalid = false;
    // A rotate, pan or zoom drag of the preview runs: only the colour image follows it.
    bool interactive = false;
    int preview_image = IMAGE_COLOR;
    int draw_axis = AXIS_ROW_VECTORS;
    int source_space = SPACE_CAMERA;
    float axis_length = 0.5f;
    int vector_type = VECTOR_DIRECTIONAL;
    float color_range_min = 0.0f;
    float color_range_max = 1.0f;
    bool color_clamp = true;
    float scroll_offset = 0.0f;
    float open_preview_height = 1.5f;
    float closed_preview_height = 1.5f;
    // The values read back from the preview at debug_position: one block of four channels per
    // float texture of the variable (a matrix fills one block per row).
    float debug_values[16] = {};
    float debug_position[2] = {0.0f, 0.0f};
    bool debug_values_valid = false;
    // The surface point under the probe, in world space; zero while there is none.
    float probe_world_position[3] = {0.0f, 0.0f, 0.0f};
    // The axes drawn over the preview at the probe: a vector's direction or point, or a
    // matrix's rows or columns (draw_axis), taken from source_space to world space.
    float axes[3][3] = {};
};

// Where a debugged variable is read: after the statement on line of file, with the code
// node's loop limit and whether fragments of an unreached statement are discarded.
struct Preview_trace {
    int line = -1;
    std::string file;
    int loop_limit = 0;
    bool discard = true;
};

// Records by variable name, in name order.
class Preview_variable_data_map
{
public:
    typedef std::map<std::string, Preview_variable_data> Records;

    // The record of name, made with the defaults for name and type when missing; the context
    // (where the node is shown) is not part of the key.
    Preview_variable_data* get_data(const std::string& context, const std::string& name,
                                    const VSDK::IType* type);
    bool has_data(const std::string& context, const std::string& name) const;
    Preview_variable_data* find(const std::string& name);
    // Stores record under name, replacing one of that name.
    void set(const std::string& name, const Preview_variable_data& record) { m_records[name] = record; }
    // Drops the records whose variable (the key after its last backslash) is not in variables.
    void synchronize(const std::unordered_map<std::string, const VSDK::IType*>& variables);
    void reset() { m_records.clear(); }
    void invalidate_preview_size();
    void invalidate_textures();

    const Records& records() const { return m_records; }
    std::size_t size() const { return m_records.size(); }

private:
    Records m_records;
};

} // namespace VGRAPH
} // namespace QV

#endif
