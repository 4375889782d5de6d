/*
 * Looks up the parameters of a Cg effect by name, keeps their handles in maps and writes the
 * current scene and node values through them. The init methods fill a map from an effect or from a
 * sub-shader instance; the update methods then walk the graph's parameter list and find each
 * handle by the same key. Graph parameters carry the prefix "kvd_" in the effect and scene states
 * carry "__", while the map keys have neither. Values that nest, such as arrays of structs, are
 * walked with an explicit stack. Transforms go separately, guarded by the host's upload flags,
 * which may be set only after every map has been served.
 */
#include "preview/renderer/cg_binding.h"

#include "preview/renderer/glsl_program.h"

#include <cmath>

namespace QV {
namespace VSDK {

using COMPILER::Graph_parameter_list;
using COMPILER::Graph_type;
using COMPILER::Graph_type_kind;
using COMPILER::Graph_value;
using VESKGUI::Cg_layer;
typedef VRENDER::Matrix4<double> Matrix;

namespace {

// A value with fewer numbers than its type needs is padded with zeros: a float4 stored as two
// numbers x, y is sent as x, y, 0, 0.
double number_of(const Graph_value& value, size_t i) { return i < value.numbers.size() ? value.numbers[i] : 0.0; }

// Tests for a missing type first, since a parameter may have none.
bool is_texture(const COMPILER::Graph_parameter& parameter)
{
    return parameter.get_type() && parameter.get_type()->kind == Graph_type_kind::Texture;
}

// The elements an array value has for its type: as many as a sized array declares (missing
// ones skipped), every one of an unsized array.
size_t array_count(const Graph_type& type, const Graph_value& value)
{
    // A negative array_size marks an unsized array. Taking the smaller count keeps the callers'
    // indexing of value.elements in range: a declared size of 4 with 3 stored elements gives 3, a
    // declared size of 2 with 5 stored gives 2.
    if (type.array_size >= 0)
        return std::min(size_t(type.array_size), value.elements.size());
    return value.elements.size();
}

} // namespace

// Built on the first call and then shared, so the reference stays valid for later callers. The
// order is that of state_uniform_names, with ndc_to_raster dropped; update_tm_parameters skips the
// same name.
const std::vector<std::string>& cg_state_names()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all;
        for (const std::string& name : state_uniform_names())
            if (name != "ndc_to_raster")
                all.push_back(name);
        return all;
    }();
    return names;
}

// Keeps the host pointer and the layer reference without owning them. The layer must outlive this
// object because the destructor still calls it. The effect stays null until the caller assigns it,
// and must be assigned before an init method is called without an instance.
Cg_shader_data::Cg_shader_data(Cg_binding_host* host, Cg_layer& layer, const char* kind_name)
    : kind(shader_type_of(kind_name)), m_host(host), m_layer(layer)
{
}

Cg_shader_data::~Cg_shader_data()
{
    // The maps hold handles that may belong to the effect, so they are cleared while the effect
    // still exists. The instances and the light array come last.
    clear_parameter_map(surface_map);
    clear_parameter_map(environment_map);
    clear_parameter_map(volume_map);
    for (Parameter_map& map : light_maps)
        clear_parameter_map(map);
    if (effect)
        m_layer.destroy_effect(effect);
    for (Parameter made : {volume_instance, environment_instance, light_array})
        if (made)
            m_layer.destroy_parameter(made);
    for (Parameter made : light_instances)
        if (made)
            m_layer.destroy_parameter(made);
}

// Entries can be null, because init_parameters stores the result of its "_props" lookup unchecked,
// hence the first test. The map is left empty, so a second call does nothing.
void Cg_shader_data::clear_parameter_map(Parameter_map& map)
{
    // Only what nothing takes its value from: a connected parameter belongs to a connection
    // that the instances' own destruction takes apart.
    for (auto& entry : map)
        if (entry.second && m_layer.is_parameter(entry.second) && m_layer.get_num_connected_to_parameters(entry.second) == 0)
            m_layer.destroy_parameter(entry.second);
    map.clear();
}

// Tries the instance's members if there is an instance, otherwise the effect, and does nothing
// with neither. The state light_position is looked up as "__light_position" but stored under
// "light_position", the key update_state_parameters asks for. A state the shader does not declare
// gets no entry and costs nothing at update time.
void Cg_shader_data::init_state_parameter(Parameter instance, Parameter_map& map, const char* state)
{
    const std::string name = std::string("__") + state;
    Parameter p = nullptr;
    if (instance)
        p = m_layer.get_named_struct_parameter(instance, name.c_str());
    else if (effect)
        p = m_layer.get_named_effect_parameter(effect, name.c_str());
    else
        return;
    if (p)
        map[state] = p;
}

void Cg_shader_data::init_state_parameters(Parameter instance, Parameter_map& map)
{
    for (const std::string& name : cg_state_names())
        init_state_parameter(instance, map, name.c_str());
}

// Fills the map that the update methods later read, so it has to run before them and after the
// effect or the instance exists. Parameters the shader does not declare are left out, which is how
// the updates know to pass over them.
void Cg_shader_data::init_parameters(Parameter instance, const Graph_parameter_list& list, Parameter_map& map)
{
    init_state_parameters(instance, map);
    for (const COMPILER::Graph_parameter& parameter : list) {
        const std::string& name = parameter.get_name();
        const std::string effect_name = "kvd_" + name;
        Parameter p = nullptr;
        if (instance) {
            p = m_layer.get_named_struct_parameter(instance, effect_name.c_str());
        } else if (effect) {
            // At effect level a texture has a second possible name: for a parameter "wood" the
            // lookup tries "kvd_wood", then "kvd___wood". Its size vector is "kvd_wood_props",
            // kept under "wood_props" even when the lookup returned null.
            p = m_layer.get_named_effect_parameter(effect, effect_name.c_str());
            if (!p && is_texture(parameter))
                p = m_layer.get_named_effect_parameter(effect, ("kvd___" + name).c_str());
            if (is_texture(parameter))
                map[name + "_props"] = m_layer.get_named_effect_parameter(effect, (effect_name + "_props").c_str());
        }
        if (!p)
            continue;
        map[name] = p;
        // Unsized arrays get their length here, from the value the parameter has now.
        // update_parameter fills elements but does not resize, so a length must be set before the
        // values are sent.
        if (parameter.get_type())
            set_dynamic_array_sizes(p, *parameter.get_type(), parameter.get_value());
    }
}

Cg_shader_data::Parameter Cg_shader_data::get_parameter(const Parameter_map& map, const std::string& name)
{
    auto found = map.find(name);
    return found == map.end() ? nullptr : found->second;
}

// Walks type, value and effect parameter side by side and gives each unsized array as many
// elements as its value has. Sized arrays keep their length but are still entered, since their
// elements may contain unsized ones.
void Cg_shader_data::set_dynamic_array_sizes(Parameter p, const Graph_type& type, const Graph_value& value)
{
    // Nested values are walked with a list of pending members, so that no depth of nesting
    // runs the stack out.
    struct Pending {
        Parameter p;
        const Graph_type* type;
        const Graph_value* value;
    };
    // The entries point into the caller's type and value trees, which must stay unchanged during
    // the walk.
    std::vector<Pending> pending{{p, &type, &value}};
    while (!pending.empty()) {
        // Copied before the pop, as the pushes below may reallocate the vector.
        const Pending item = pending.back();
        pending.pop_back();
        if (item.type->kind == Graph_type_kind::Array && item.type->element) {
            const size_t count = array_count(*item.type, *item.value);
            // The size has to be set before the elements are fetched, because an unsized array has
            // none until then. An empty value leaves the array as it is, and the loop below pushes
            // nothing.
            if (item.type->array_size < 0 && count != 0)
                m_layer.set_array_size(item.p, int(count));
            // Pushed from last to first, so that the stack hands element 0 out first.
            for (size_t i = count; i-- > 0;)
                if (Parameter e = m_layer.get_array_parameter(item.p, int(i)))
                    pending.push_back({e, item.type->element.get(), &item.value->elements[i]});
        } else if (item.type->kind == Graph_type_kind::Struct) {
            // Fields and value elements are matched by position, the effect's members by name. A
            // field with no type, no value element or no such member is passed over without
            // disturbing the others.
            for (size_t i = item.type->fields.size(); i-- > 0;) {
                const COMPILER::Graph_field& field = item.type->fields[i];
                if (!field.type || i >= item.value->elements.size())
                    continue;
                if (Parameter member = m_layer.get_named_struct_parameter(item.p, ("kvd_" + field.name).c_str()))
                    pending.push_back({member, field.type.get(), &item.value->elements[i]});
            }
        }
    }
}

// The node being previewed supplies the parameters of its own kind itself; those of the other
// kinds come from the host. The index -1 stands for "no light" when state values are read.
void Cg_shader_data::update_parameters()
{
    const Graph_parameter_list& own = m_host->get_node_parameters();
    update_parameters(kind == SHADER_SURFACE ? own : m_host->get_surface_parameters(), surface_map, -1);
    update_parameters(kind == SHADER_VOLUME ? own : m_host->get_volume_parameters(), volume_map, -1);
    update_parameters(kind == SHADER_ENVIRONMENT ? own : m_host->get_environment_parameters(), environment_map, -1);
    if (light_maps.empty())
        return;
    // A previewed light fills the first light map only, with light index 0, and does not consult
    // the host's light list.
    if (kind == SHADER_LIGHT) {
        update_parameters(own, light_maps[0], 0);
        return;
    }
    // The list entry chooses the sub-shader whose parameters are read, while the position in the
    // list chooses the map and the state index. With the list {2, 2}, both maps take their values
    // from sub-shader 2 but read the states of lights 0 and 1. Entries without a map are ignored.
    const std::vector<unsigned>& lights = m_host->get_light_list();
    for (size_t i = 0; i < lights.size() && i < light_maps.size(); ++i)
        update_parameters(m_host->get_light_parameters(lights[i]), light_maps[i], int(i));
}

// Sends the non-matrix states through a table that says how each is stored and in which type it is
// passed on. Rows whose name is not in the map are skipped before the host is asked for anything.
void Cg_shader_data::update_state_parameters(Parameter_map& map, int light)
{
    struct Row {
        const char* name;
        char kind;        // 'f' state float, 'F' state float as double, 'i' state int as float,
                          // 'I' state int as double, 'd' constant double, 'c' constant float,
                          // '2' two zero floats, 'a' ambient, 'p' position, 'n' direction,
                          // 's' cosine of the spread
        double constant;
        bool of_light;
    };
    // The constant column counts for the kinds 'd' and 'c' alone: refracted_ior sends 1.4 whatever
    // the scene holds. The kinds also fix the type behind the host's untyped pointer, so a row
    // must match how the state is stored.
    static const Row rows[] = {
        {"animation_time", 'f', 0, false},      {"animation_frame", 'I', 0, false},
        {"refracted_ior", 'd', 1.4, false},     {"incident_ior", 'd', 1.0, false},
        {"shutter_time", 'd', 0, false},        {"shutter_duration", 'd', 0, false},
        {"shutter_position", 'd', 0, false},    {"shutter_open", 'f', 0, false},
        {"shutter_close", 'f', 0, false},       {"orthographic", 'd', 0, false},
        {"focal_length", 'f', 0, false},        {"aperture", 'f', 0, false},
        {"aspect_ratio", 'f', 0, false},        {"near_clip", 'f', 0, false},
        {"far_clip", 'f', 0, false},            {"camera_offset", '2', 0, false},
        {"scene_ambient", 'a', 0, false},       {"dof_radius", 'c', 0, false},
        {"dof_focus", 'c', 0, false},           {"image_x_resolution", 'i', 0, false},
        {"image_y_resolution", 'i', 0, false},  {"window_left", 'c', 0, false},
        {"window_right", 'c', 0, false},        {"window_top", 'c', 0, false},
        {"window_bottom", 'c', 0, false},       {"light_position", 'p', 0, true},
        {"light_direction", 'n', 0, true},      {"light_type", 'i', 0, true},
        {"light_spread", 'f', 0, true},         {"light_spread_cos", 's', 0, true},
        {"light_distance_limit", 'f', 0, true},
    };
    for (const Row& row : rows) {
        Parameter p = get_parameter(map, row.name);
        if (!p)
            continue;
        const int index = row.of_light ? light : -1;
        // The cosine is not a stored state; it is computed from light_spread, which is therefore
        // the name to read.
        const char* read = row.kind == 's' ? "light_spread" : row.name;
        void* state = nullptr;
        if (row.kind != 'd' && row.kind != 'c' && row.kind != '2') {
            state = m_host->get_state_value(read, index);
            // A state the host does not have leaves the effect parameter at its earlier value.
            if (!state)
                continue;
        }
        float f[4] = {0, 0, 0, 0};
        switch (row.kind) {
        case 'd': m_layer.set_parameter(p, 1, &row.constant); break;
        case 'c': f[0] = float(row.constant); m_layer.set_parameter(p, 1, f); break;
        case '2': m_layer.set_parameter(p, 2, f); break;
        case 'f': m_layer.set_parameter(p, 1, static_cast<const float*>(state)); break;
        case 'i': f[0] = float(*static_cast<const int*>(state)); m_layer.set_parameter(p, 1, f); break;
        case 'I': {
            const double d = double(*static_cast<const int*>(state));
            m_layer.set_parameter(p, 1, &d);
            break;
        }
        case 'a': m_layer.set_parameter(p, 4, static_cast<const float*>(state)); break;
        case 'p': m_layer.set_parameter(p, 3, static_cast<const float*>(state)); break;
        case 'n': {
            // Normalised where it is stored, as the GLSL binding does; no direction points
            // down the view.
            float* d = static_cast<float*>(state);
            // For a stored direction (0, 3, 4) the squared length is 25, so the state becomes (0,
            // 0.6, 0.8). A zero vector becomes (0, 0, -1), which also avoids dividing by zero.
            // Other readers of this state see the changed value.
            const float squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
            if (squared == 0.0f) {
                d[2] = -1.0f;
            } else {
                const float length = std::sqrt(squared);
                d[0] /= length, d[1] /= length, d[2] /= length;
            }
            m_layer.set_parameter(p, 3, d);
            break;
        }
        case 's': f[0] = std::cos(*static_cast<const float*>(state)); m_layer.set_parameter(p, 1, f); break;
        }
    }
}

// Sends the states first, then the graph parameters that have both an entry in the map and a
// value. A texture parameter may in addition have a four-component size vector, handled at the end
// of the loop.
void Cg_shader_data::update_parameters(const Graph_parameter_list& list, Parameter_map& map, int light)
{
    update_state_parameters(map, light);
    for (const COMPILER::Graph_parameter& parameter : list) {
        const std::string& name = parameter.get_name();
        auto found = map.find(name);
        if (found == map.end())
            continue;
        if (parameter.get_type() && parameter.has_value())
            update_parameter(*parameter.get_type(), parameter.get_value(), found->second);
        if (!is_texture(parameter) || !parameter.has_value())
            continue;
        Parameter props = map[name + "_props"];
        const HWLIB::Hw_texture_type texture_kind = get_hwtex_type(found->second);
        const std::string& file = parameter.get_value().text;
        if (!props || file.empty())
            continue;
        unsigned width = 0, height = 0, depth = 0;
        float size[4] = {0, 0, 0, 0};
        // A texture reported as 512 by 256 with depth 1 gives (512, 256, 1, 1). If the query fails
        // the vector is all zeros, so the last component tells the shader whether the size is
        // known.
        if (m_host->get_texture_properties(file.c_str(), texture_kind, &width, &height, &depth)) {
            size[0] = float(width), size[1] = float(height), size[2] = float(depth), size[3] = 1.0f;
        }
        m_layer.set_parameter(props, 4, size);
    }
}

// Converts one graph value to what the Cg layer accepts, by the kind of its type. Arrays and
// structs send nothing themselves but push their parts, as in set_dynamic_array_sizes; kinds
// without a case are ignored.
void Cg_shader_data::update_parameter(const Graph_type& type, const Graph_value& value, Parameter p)
{
    struct Pending {
        const Graph_type* type;
        const Graph_value* value;
        Parameter p;
    };
    std::vector<Pending> pending{{&type, &value, p}};
    while (!pending.empty()) {
        const Pending item = pending.back();
        pending.pop_back();
        const Graph_type& t = *item.type;
        const Graph_value& v = *item.value;
        float f[16] = {0};
        double d[16] = {0};
        switch (t.kind) {
        case Graph_type_kind::Bool:
            f[0] = number_of(v, 0) != 0.0 ? 1.0f : 0.0f;
            m_layer.set_parameter(item.p, 1, f);
            break;
        case Graph_type_kind::Int:
        case Graph_type_kind::Enum:
            // The detour through int drops the fraction: 2.9 is sent as 2.
            f[0] = float(int(number_of(v, 0)));
            m_layer.set_parameter(item.p, 1, f);
            break;
        case Graph_type_kind::Half:
        case Graph_type_kind::Float:
        case Graph_type_kind::Double:
            f[0] = float(number_of(v, 0));
            m_layer.set_parameter(item.p, 1, f);
            break;
        case Graph_type_kind::Texture: update_texture_parameter(v.text, item.p); break;
        case Graph_type_kind::Spectrum:
            for (size_t i = 0; i < 4; ++i)
                f[i] = float(number_of(v, i));
            m_layer.set_parameter(item.p, 4, f);
            break;
        case Graph_type_kind::Vector: {
            // Other widths send nothing, which keeps the loops below inside the buffers and the
            // count within the 2 to 4 components of a vector.
            if (t.columns < 2 || t.columns > 4)
                break;
            const size_t n = size_t(t.columns);
            if (t.element_kind == Graph_type_kind::Double) {
                for (size_t i = 0; i < n; ++i)
                    d[i] = number_of(v, i);
                m_layer.set_parameter(item.p, int(n), d);
            } else if (t.element_kind == Graph_type_kind::Bool || t.element_kind == Graph_type_kind::Int ||
                       t.element_kind == Graph_type_kind::Half || t.element_kind == Graph_type_kind::Float) {
                for (size_t i = 0; i < n; ++i)
                    f[i] = float(number_of(v, i));
                m_layer.set_parameter(item.p, int(n), f);
            }
            break;
        }
        case Graph_type_kind::Matrix: {
            // With both sides limited to 4, the product is at most 16, the size of the buffers. A
            // matrix of 3 rows and 4 columns reads 12 numbers, row after row, and missing ones
            // become 0.
            if (t.rows < 1 || t.rows > 4 || t.columns < 1 || t.columns > 4)
                break;
            const size_t n = size_t(t.rows * t.columns);
            if (t.element_kind == Graph_type_kind::Double) {
                for (size_t i = 0; i < n; ++i)
                    d[i] = number_of(v, i);
                m_layer.set_matrix_parameter(item.p, Cg_layer::ROW_MAJOR, t.rows, t.columns, d);
            } else if (t.element_kind == Graph_type_kind::Half || t.element_kind == Graph_type_kind::Float) {
                for (size_t i = 0; i < n; ++i)
                    f[i] = float(number_of(v, i));
                m_layer.set_matrix_parameter(item.p, Cg_layer::ROW_MAJOR, t.rows, t.columns, f);
            }
            break;
        }
        case Graph_type_kind::Array:
            if (!t.element)
                break;
            for (size_t i = array_count(t, v); i-- > 0;)
                if (Parameter e = m_layer.get_array_parameter(item.p, int(i)))
                    pending.push_back({t.element.get(), &v.elements[i], e});
            break;
        case Graph_type_kind::Struct:
            for (size_t i = t.fields.size(); i-- > 0;) {
                const COMPILER::Graph_field& field = t.fields[i];
                if (!field.type || i >= v.elements.size())
                    continue;
                if (Parameter member = m_layer.get_named_struct_parameter(item.p, ("kvd_" + field.name).c_str()))
                    pending.push_back({field.type.get(), &v.elements[i], member});
            }
            break;
        default: break;
        }
    }
}

// Goes by the sampler type the effect declares, since the graph's texture type does not say which
// kind of GL texture the sampler needs. Anything that is not a sampler listed here gives
// TEX_UNDEFINED.
HWLIB::Hw_texture_type Cg_shader_data::get_hwtex_type(Parameter p)
{
    switch (m_layer.get_parameter_type(p)) {
    case Cg_layer::SAMPLER1D: return HWLIB::TEX_1D;
    case Cg_layer::SAMPLER2D: return HWLIB::TEX_2D;
    case Cg_layer::SAMPLER3D: return HWLIB::TEX_3D;
    case Cg_layer::SAMPLERRECT: return HWLIB::TEX_2DRECT;
    case Cg_layer::SAMPLERCUBE: return HWLIB::TEX_CUBEMAP;
    default: return HWLIB::TEX_UNDEFINED;
    }
}

// An empty name or a texture that cannot be loaded leaves the sampler with what it had before.
void Cg_shader_data::update_texture_parameter(const std::string& name, Parameter p)
{
    if (name.empty())
        return;
    const int texture = m_host->get_texture(name.c_str(), get_hwtex_type(p));
    if (texture >= 0)
        m_layer.set_texture_parameter(p, unsigned(texture));
}

void Cg_shader_data::update_tm_parameters(const Parameter_map& map)
{
    const Matrix& O = m_host->get_node_transform(0);
    const Matrix& V = m_host->get_node_transform(1);
    const Matrix& P = m_host->get_node_transform(2);
    // The flags are inverted: true means the matrix has changed since the last upload.
    // transform_rows uses them to mark which derived matrices are due, so an unchanged node sends
    // nothing.
    const bool o = !m_host->is_node_transform_uploaded(0), v = !m_host->is_node_transform_uploaded(1),
               p = !m_host->is_node_transform_uploaded(2);
    const void* wx = m_host->get_state_value("image_x_resolution", -1);
    const void* hx = m_host->get_state_value("image_y_resolution", -1);
    // A resolution the host does not have counts as 0.
    const Matrix S = raster_matrix(wx ? *static_cast<const int*>(wx) : 0, hx ? *static_cast<const int*>(hx) : 0);
    for (const Transform_row& row : transform_rows(o, v, p)) {
        if (!row.due || std::string(row.name) == "ndc_to_raster")
            continue;
        if (Parameter parameter = get_parameter(map, row.name)) {
            const Matrix value = transform_value(row.name, O, V, P, S);
            // The product's elements are passed column by column, unlike the graph's matrix values
            // in update_parameter, which go row by row.
            m_layer.set_matrix_parameter(parameter, Cg_layer::COLUMN_MAJOR, 4, 4, value.elements);
        }
    }
}

// The flags are set once, after the last map. Setting them earlier would make the remaining maps
// see unchanged transforms and keep stale matrices.
void Cg_shader_data::update_tm_parameters()
{
    update_tm_parameters(surface_map);
    update_tm_parameters(environment_map);
    update_tm_parameters(volume_map);
    for (const Parameter_map& map : light_maps)
        update_tm_parameters(map);
    m_host->set_node_transforms_uploaded();
}

} // namespace VSDK
} // namespace QV
