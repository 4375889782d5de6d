// The name walk: enters the built-in, state and standard declarations, then binds every
// name of the unit to its definition.
#include "compiler/syntax_tree/analysis/syntax_tree_walks.h"

#include "compiler/syntax_tree/analysis/syntax_tree_backstore.h"
#include "compiler/syntax_tree/analysis/syntax_tree_semantics.h"
#include "compiler/syntax_tree/analysis/syntax_tree_type_analysis.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace QV {
namespace SYNTAX_TREE {
namespace WALKS {

using VSDK::ISyntax_tree;
using VSDK::IType;

namespace {

// The state variables in id order, which is also the field order of the "state" structure.
enum State_shape { PLAIN, READ_ONLY, READ_ONLY_ARRAY };
// The row index is the variable's id. It is stored in reference nodes and repeated in
// `state_synonyms`, so a row inserted in the middle shifts the ids behind it and makes stored
// trees name other variables. New rows belong at the end.
const struct {
    const char* name;
    // An index for `builtin`. Matrix types are written as an offset from T_FLOAT2X2, so these rows
    // depend on the order of the matrix entries in that enumeration.
    int type;
    // Only `position` and `normal` are PLAIN; the other rows get a read-only type, and
    // READ_ONLY_ARRAY rows become unsized arrays of such a type.
    State_shape shape;
} state_variables[] = {
    {"position", Analysis::T_FLOAT3, PLAIN},
    {"direction", Analysis::T_FLOAT3, READ_ONLY},
    {"normal", Analysis::T_FLOAT3, PLAIN},
    {"geometry_normal", Analysis::T_FLOAT3, READ_ONLY},
    {"motion", Analysis::T_FLOAT3, READ_ONLY},
    {"parametric_uv", Analysis::T_FLOAT2, READ_ONLY},
    {"raster", Analysis::T_FLOAT2, READ_ONLY},
    {"texture_coordinate", Analysis::T_FLOAT4, READ_ONLY_ARRAY},
    {"texture_tangent_u", Analysis::T_FLOAT3, READ_ONLY_ARRAY},
    {"texture_tangent_v", Analysis::T_FLOAT3, READ_ONLY_ARRAY},
    {"ray_length", Analysis::T_FLOAT, READ_ONLY},
    {"dot_nd", Analysis::T_FLOAT, READ_ONLY},
    {"tangent_space", Analysis::T_FLOAT2X2 + 4, READ_ONLY_ARRAY},
    {"backside", Analysis::T_BOOL, READ_ONLY},
    {"ray_type", Analysis::T_STRING, READ_ONLY},
    {"ray_shader", Analysis::T_STRING, READ_ONLY},
    {"importance", Analysis::T_FLOAT, READ_ONLY},
    {"inside", Analysis::T_BOOL, READ_ONLY},
    {"texture_du", Analysis::T_FLOAT3, READ_ONLY_ARRAY},
    {"texture_dv", Analysis::T_FLOAT3, READ_ONLY_ARRAY},
    {"refracted_ior", Analysis::T_FLOAT, READ_ONLY},
    {"incident_ior", Analysis::T_FLOAT, READ_ONLY},
    {"origin", Analysis::T_FLOAT3, READ_ONLY},
    {"animation_time", Analysis::T_FLOAT, READ_ONLY},
    {"animation_frame", Analysis::T_INT, READ_ONLY},
    {"shutter_time", Analysis::T_FLOAT, READ_ONLY},
    {"shutter_duration", Analysis::T_FLOAT, READ_ONLY},
    {"shutter_position", Analysis::T_FLOAT, READ_ONLY},
    {"shutter_open", Analysis::T_FLOAT, READ_ONLY},
    {"shutter_close", Analysis::T_FLOAT, READ_ONLY},
    {"orthographic", Analysis::T_BOOL, READ_ONLY},
    {"focal_length", Analysis::T_FLOAT, READ_ONLY},
    {"aperture", Analysis::T_FLOAT, READ_ONLY},
    {"aspect_ratio", Analysis::T_FLOAT, READ_ONLY},
    {"near_clip", Analysis::T_FLOAT, READ_ONLY},
    {"far_clip", Analysis::T_FLOAT, READ_ONLY},
    {"camera_offset", Analysis::T_FLOAT2, READ_ONLY},
    {"dof_radius", Analysis::T_FLOAT, READ_ONLY},
    {"dof_focus", Analysis::T_FLOAT, READ_ONLY},
    {"image_x_resolution", Analysis::T_INT, READ_ONLY},
    {"image_y_resolution", Analysis::T_INT, READ_ONLY},
    {"window_left", Analysis::T_INT, READ_ONLY},
    {"window_right", Analysis::T_INT, READ_ONLY},
    {"window_top", Analysis::T_INT, READ_ONLY},
    {"window_bottom", Analysis::T_INT, READ_ONLY},
    {"internal_to_object", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"internal_to_world", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"internal_to_camera", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"internal_to_raster", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"world_to_internal", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"world_to_object", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"world_to_camera", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"world_to_raster", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"object_to_internal", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"object_to_world", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"object_to_camera", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"object_to_raster", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"camera_to_internal", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"camera_to_world", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"camera_to_object", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"camera_to_raster", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"raster_to_internal", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"raster_to_object", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"raster_to_world", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"raster_to_camera", Analysis::T_FLOAT2X2 + 8, READ_ONLY},
    {"light_position", Analysis::T_FLOAT3, READ_ONLY},
    {"light_direction", Analysis::T_FLOAT3, READ_ONLY},
    {"light_to_surface", Analysis::T_FLOAT3, READ_ONLY},
    {"light_distance", Analysis::T_FLOAT, READ_ONLY},
    {"light_dot_nl", Analysis::T_FLOAT, READ_ONLY},
    {"light_normal", Analysis::T_FLOAT3, READ_ONLY},
    {"light_uv", Analysis::T_FLOAT2, READ_ONLY},
    {"light_texture_coordinate", Analysis::T_FLOAT4, READ_ONLY_ARRAY},
    {"light_texture_tangent_u", Analysis::T_FLOAT3, READ_ONLY_ARRAY},
    {"light_texture_tangent_v", Analysis::T_FLOAT3, READ_ONLY_ARRAY},
    {"light_type", Analysis::T_STRING, READ_ONLY},
    {"light_spread", Analysis::T_FLOAT, READ_ONLY},
    {"light_spread_cos", Analysis::T_FLOAT, READ_ONLY},
    {"light_distance_limit", Analysis::T_FLOAT, READ_ONLY},
    {"light_area", Analysis::T_FLOAT, READ_ONLY},
    {"volume_input", Analysis::T_COLOR, READ_ONLY},
};

// Old names that stand for a state variable, deprecated from language level 2 on.
const struct {
    const char* name;
    // A row index of `state_variables`: 8 is `texture_tangent_u`, 9 is `texture_tangent_v`, and 73
    // and 74 are their counterparts for lights. These numbers have to move along if rows are
    // inserted before them.
    int stands_for;
} state_synonyms[] = {{"texture_tangent", 8},
                      {"texture_binormal", 9},
                      {"light_texture_tangent", 73},
                      {"light_texture_binormal", 74}};

// The state functions in entry order; parameters are "type name" or "mode type name".
const struct {
    // Not the row index: ids 26 to 28 follow 8, and the eight rows of `direct_light` share id 21.
    // Code that needs the function must use this value and not the position in the table.
    int id;
    const char* name;
    const char* result;
    const char* parameters;
    // Passed on to the function type unless it is 0, which marks a fixed parameter list.
    int varargs;
} state_functions[] = {
    {0, "get_texture_component", "float", "int x, int y", 0},
    {1, "get_texture_dimension", "int", "int dimension", 0},
    {2, "is_ray_dispersal_group", "bool", "String group", 0},
    {3, "is_ray_history_group", "bool", "String history", 0},
    {4, "trace", "bool", "Ray ray, Ray ray_dx, Ray ray_dy, Trace_options options, String gather_output, out <Any> result", 2},
    {5, "trace_immediate", "bool", "Ray ray, Ray ray_dx, Ray ray_dy, Trace_options options, String gather_output, out <Any> result", 2},
    {6, "shadowing", "Spectrum", "", 0},
    {7, "get_trace_depth", "int", "String ray_type", 0},
    {8, "occlusion", "float", "Occlusion_options options", 0},
    {26, "exists_scene_data", "bool", "String name", 0},
    {27, "scene_data", "<Any>", "String name", -1},
    {28, "get_scene_data", "bool", "String name", -1},
    {21, "direct_light", "void", "out Spectrum result", 0},
    {21, "direct_light", "void", "String type, out Spectrum result", 0},
    {21, "direct_light", "void", "String type, out Spectrum result1, out Spectrum result2", 0},
    {21, "direct_light", "void", "out Spectrum diffuse_result, out Spectrum specular_result, out Spectrum glossy_result", 0},
    {21, "direct_light", "void", "Light_iterator light, out Spectrum result", 0},
    {21, "direct_light", "void", "Light_iterator light, String type, out Spectrum result", 0},
    {21, "direct_light", "void", "Light_iterator light, String type, out Spectrum result1, out Spectrum result2", 0},
    {21, "direct_light", "void", "Light_iterator light, out Spectrum diffuse_result, out Spectrum specular_result, out Spectrum glossy_result", 0},
    {22, "indirect_light", "void", "out Spectrum result", 0},
    {22, "indirect_light", "void", "String type, out Spectrum result", 0},
    {22, "indirect_light", "void", "String type, out Spectrum result1, out Spectrum result2", 0},
    {22, "indirect_light", "void", "out Spectrum diffuse_result, out Spectrum specular_result, out Spectrum glossy_result", 0},
    {23, "irradiance", "Spectrum", "Irradiance_options options", 0},
    {9, "get_shader_parameter", "bool", "String parameter_name, out <Any> value", 0},
    {10, "error", "void", "String format", -1},
    {11, "warning", "void", "String format", -1},
    {12, "info", "void", "String format", -1},
    {13, "progress", "void", "String format", -1},
    {14, "get_transform", "float4x4", "String from, String to", 0},
    {15, "transform_point", "float3", "String from, String to, float3 pt", 0},
    {16, "transform_vector", "float3", "String from, String to, float3 v", 0},
    {17, "transform_normal", "float3", "String from, String to, float3 v", 0},
    {18, "reflect_environment", "Color", "", 0},
    {19, "refract_environment", "Color", "", 0},
    {20, "trace_environment", "Color", "Ray ray", 0},
    {20, "trace_environment", "Color", "Ray ray, Ray ray_dx, Ray ray_dy", 0},
    {20, "trace_environment", "Color", "Ray ray, Ray ray_dx, Ray ray_dy, String gather_output, out <Any> result", 2},
    {24, "get_ray_data", "bool", "String name, out <Any> value", 0},
    {25, "clear_ray_data", "void", "String name", 0},
    {25, "clear_ray_data", "void", "", 0},
};

// Members of the built-in types, grouped by type in the order their scopes are entered.
// A constructor returns its own type; `mask` deprecates an entry by language level.
enum Member_entry { FIELD, CONSTRUCTOR, METHOD };
// A new scope is opened whenever the type name differs from the row before, so the rows of one
// type have to stay together. A row placed apart from its group would open a second scope for the
// same type.
const struct {
    const char* type;
    Member_entry entry;
    const char* name;
    const char* parameters;
    // For a FIELD row this is the type of the field itself, and the row's parameters, varargs and
    // mask are not read.
    const char* result;
    int varargs;
    unsigned mask;
} builtin_members[] = {
    {"Ray", FIELD, "origin", "", "float3", 0, 0},
    {"Ray", FIELD, "direction", "", "float3", 0, 0},
    {"Ray", CONSTRUCTOR, "Ray", "", "Ray", 0, 0},
    {"Ray", CONSTRUCTOR, "Ray", "Ray other", "Ray", 0, 0},
    {"Ray", CONSTRUCTOR, "Ray", "float3 origin, float3 direction", "Ray", 0, 0},
    {"Particle_map_options", CONSTRUCTOR, "Particle_map_options", "", "Particle_map_options", 0, 0},
    {"Particle_map_options", CONSTRUCTOR, "Particle_map_options", "Particle_map_options other", "Particle_map_options", 0, 0},
    {"Particle_map_options", METHOD, "set_maximum_distance", "float max_distance", "void", 0, 0},
    {"Particle_map_options", METHOD, "set_maximum_angle", "float maximum_angle", "void", 0, 0},
    {"Particle_map_options", METHOD, "set_maximum_points", "int max_points", "void", 0, 0},
    {"Particle_map_options", METHOD, "set_search_volume", "float3 min, float3 max", "void", 0, 0},
    {"Particle_map_options", METHOD, "set_search_volume", "float4 min, float4 max", "void", 0, 0},
    {"Particle_map", CONSTRUCTOR, "Particle_map", "", "Particle_map", 0, 0},
    {"Particle_map", CONSTRUCTOR, "Particle_map", "Particle_map other", "Particle_map", 0, 0},
    {"Particle_map", METHOD, "lookup", "Particle_map_options options, float3 position, String name, out <Any> value", "bool", 2, 0},
    {"Particle_map", METHOD, "lookup", "Particle_map_options options, float4 position, String name, out <Any> value", "bool", 2, 0},
    {"Particle_map", METHOD, "lookup", "Particle_map_options options, float3 position, float3 direction, String name, out <Any> value", "bool", 2, 0},
    {"Particle_map", METHOD, "lookup", "Particle_map_options options, float4 position, float3 direction, String name, out <Any> value", "bool", 2, 0},
    {"Particle_map", METHOD, "search", "Particle_map_options options, float3 position", "void", -1, 0},
    {"Particle_map", METHOD, "search", "Particle_map_options options, float4 position", "void", -1, 0},
    {"Particle_map", METHOD, "search", "Particle_map_options options, float3 position, float3 direction", "void", -1, 0},
    {"Particle_map", METHOD, "search", "Particle_map_options options, float4 position, float3 direction", "void", -1, 0},
    {"Light_profile", CONSTRUCTOR, "Light_profile", "", "Light_profile", 0, 0},
    {"Light_profile", CONSTRUCTOR, "Light_profile", "Light_profile other", "Light_profile", 0, 0},
    {"Light_profile", METHOD, "lookup", "", "Spectrum", 0, 0},
    {"Light_profile", METHOD, "lookup", "float phi, float theta", "Spectrum", 0, 0},
    {"Light_profile", METHOD, "lookup", "String name", "Spectrum", 0, 1},
    {"Light_profile", METHOD, "lookup", "float phi, float theta, String name", "Spectrum", 0, 1},
    {"Trace_options", CONSTRUCTOR, "Trace_options", "", "Trace_options", 0, 0},
    {"Trace_options", CONSTRUCTOR, "Trace_options", "Trace_options other", "Trace_options", 0, 0},
    {"Trace_options", METHOD, "set_near", "float near", "void", 0, 0},
    {"Trace_options", METHOD, "set_far", "float far", "void", 0, 0},
    {"Trace_options", METHOD, "set_ray_type", "String ray_type", "void", 0, 0},
    {"Trace_options", METHOD, "set_ray_dispersal_group", "String ray_group", "void", 0, 0},
    {"Trace_options", METHOD, "set_importance", "Color importance", "void", 0, 0},
    {"Trace_options", METHOD, "set_importance", "Spectrum importance", "void", 0, 0},
    {"Trace_options", METHOD, "set_importance", "float importance", "void", 0, 1},
    {"Trace_options", METHOD, "enable_environment", "bool enabled", "void", 0, 0},
    {"Trace_options", METHOD, "set_data", "String name, <Any> value", "void", 0, 0},
    {"Trace_options", METHOD, "set_ray_data", "String name, <Any> value", "void", 0, 1},
    {"Occlusion_options", CONSTRUCTOR, "Occlusion_options", "", "Occlusion_options", 0, 0},
    {"Occlusion_options", CONSTRUCTOR, "Occlusion_options", "Occlusion_options other", "Occlusion_options", 0, 0},
    {"Occlusion_options", METHOD, "set_near", "float near", "void", 0, 0},
    {"Occlusion_options", METHOD, "set_far", "float far", "void", 0, 0},
    {"Occlusion_options", METHOD, "set_cone", "float3 axis, float angle", "void", 0, 0},
    {"Occlusion_options", METHOD, "set_cone", "float3 axis, float angle, float angle_exp", "void", 0, 0},
    {"Occlusion_options", METHOD, "set_importance", "Color importance", "void", 0, 0},
    {"Occlusion_options", METHOD, "set_importance", "Spectrum importance", "void", 0, 0},
    {"Occlusion_options", METHOD, "set_importance", "float importance", "void", 0, 1},
    {"Light_iterator_options", CONSTRUCTOR, "Light_iterator_options", "", "Light_iterator_options", 0, 0},
    {"Light_iterator_options", CONSTRUCTOR, "Light_iterator_options", "Light_iterator_options other", "Light_iterator_options", 0, 0},
    {"Light_iterator_options", METHOD, "set_shadows", "bool on_off", "void", 0, 0},
    {"Light_iterator_options", METHOD, "set_cone", "float3 axis, float angle", "void", 0, 0},
    {"Light_iterator_options", METHOD, "set_categories", "String category", "void", -1, 0},
    {"Irradiance_options", METHOD, "set_near", "float near", "void", 0, 0},
    {"Irradiance_options", METHOD, "set_far", "float near", "void", 0, 0},
    {"Irradiance_options", METHOD, "set_cone", "float3 dir, float angle", "void", 0, 0},
    {"Irradiance_options", METHOD, "set_cone", "float3 dir, float angle, float angle_exp", "void", 0, 0},
    {"Irradiance_options", METHOD, "set_importance", "Color importance", "void", 0, 0},
    {"Irradiance_options", METHOD, "set_importance", "Spectrum importance", "void", 0, 0},
    {"Irradiance_options", METHOD, "set_importance", "float importance", "void", 0, 1},
    {"Light_iterator", CONSTRUCTOR, "Light_iterator", "", "Light_iterator", 0, 0},
    {"Light_iterator", CONSTRUCTOR, "Light_iterator", "Light_iterator other", "Light_iterator", 0, 0},
    {"Light_iterator", FIELD, "point", "", "float3", 0, 0},
    {"Light_iterator", FIELD, "direction", "", "float3", 0, 0},
    {"Light_iterator", FIELD, "distance", "", "float", 0, 0},
    {"Light_iterator", FIELD, "dot_nl", "", "float", 0, 0},
    {"Light_iterator", FIELD, "contribution", "", "Spectrum", 0, 0},
    {"Light_iterator", FIELD, "raw_contribution", "", "Spectrum", 0, 0},
    {"Light_iterator", FIELD, "shadow", "", "Spectrum", 0, 0},
    {"Light_iterator", FIELD, "count", "", "int", 0, 0},
    {"Light_iterator", METHOD, "get_light_parameter", "String parameter_name, inout <Any> value", "bool", 0, 0},
    {"Light_iterator", METHOD, "get_shader_parameter", "String name, out <Any> value", "bool", 0, 1},
    {"Sample_iterator", CONSTRUCTOR, "Sample_iterator", "", "Sample_iterator", 0, 0},
    {"Sample_iterator", CONSTRUCTOR, "Sample_iterator", "Sample_iterator other", "Sample_iterator", 0, 0},
    {"Sample_iterator", METHOD, "sample", "", "double", 0, 0},
    {"Sample_iterator", METHOD, "sample2", "", "double2", 0, 0},
    {"Sample_iterator", METHOD, "sample3", "", "double3", 0, 0},
    {"Sample_iterator", METHOD, "sample4", "", "double4", 0, 0},
    {"Shader", METHOD, "call", "String parameter_inout, String parameter_name, out <Any> value", "bool", 3, 0},
};

// A visitor for syntax trees. On the way down `enter` opens scopes and binds uses of names; on the
// way up `leave` declares variables and closes scopes. Both work on the table's current scope, so
// each scope opened for a node has to be closed when the same node is left. One object walks the
// library trees and then the unit, so definitions, signatures and open prototypes carry over from
// tree to tree.
class Name_walk : public Analysis {
public:
    Name_walk(Compilation_unit* unit, Definition_table* table, Symbol_table* symbols,
              const Semantic_inputs& inputs, const Analysis* same_run)
        : Analysis(unit, inputs.language_compatibility, inputs.standard_unit, same_run), m_table(table),
          m_symbols(symbols)
    {
    }

    // Has to run before the other built-in entries, because these look up their types by name in
    // the table that is filled here.
    void enter_builtins()
    {
        for (int index = 0; index < BUILTIN_COUNT; ++index) {
            IType* type = builtin(index);
            // These two types get no name in the table, so a program cannot declare anything with
            // them. The built-in tables reach T_ANY through builtin_type_named, which treats its
            // spelling as a special case.
            if (index == T_ANY || index == T_ERROR)
                continue;
            // Up to language level 2 the name of this type stays free, so a use of it is an
            // unknown type unless the program declares one.
            if (get_language_compatibility() <= 2 && type->is_color3())
                continue;
            Definition* definition =
                m_table->enter_type_definition(m_symbols->get_symbol(type->get_name()), nullptr);
            definition->set_type(type);
        }
        // Only name and type are entered here; the definitions carry no value.
        const struct {
            const char* name;
            int type;
        } constants[] = {{"INT_MIN", T_INT},     {"INT_MAX", T_INT},     {"HALF_MIN", T_HALF},
                         {"HALF_MAX", T_HALF},   {"FLOAT_MIN", T_FLOAT}, {"FLOAT_MAX", T_FLOAT},
                         {"DOUBLE_MIN", T_DOUBLE}, {"DOUBLE_MAX", T_DOUBLE}};
        for (const auto& constant : constants)
        {
            Definition* definition =
                m_table->enter_definition(m_symbols->get_symbol(constant.name), nullptr);
            definition->set_type(builtin(constant.type));
            definition->flags |= Definition::BUILTIN;
        }
    }

    // The state variables as predefined definitions of the current scope; with `state_type`
    // also as its fields.
    void enter_state_variables(VSDK::IType_struct* state_type)
    {
        // Local to the call, so the synonyms below lead to the variables entered by this same
        // call. The global scope and the state structure each get their own set.
        std::vector<Definition*> by_id;
        int id = 0;
        for (const auto& row : state_variables) {
            IType* type = builtin(row.type);
            // The modifier goes on before the array is built, so the elements are read-only.
            // `texture_coordinate` goes from float4 to read-only float4 to an unsized array of
            // read-only float4.
            if (row.shape != PLAIN)
                type = decorate_type(type, VSDK::IType_alias::MODIFIER_READ_ONLY);
            if (row.shape == READ_ONLY_ARRAY)
                type = get_array_type(type);
            Definition* definition =
                m_table->enter_definition(m_symbols->get_symbol(row.name), nullptr);
            definition->flags |= Definition::BUILTIN | Definition::STATE_VARIABLE;
            definition->state_variable = id++;
            definition->set_type(type);
            by_id.push_back(definition);
            // Only the call for the global scope fills this list. Its index therefore equals the
            // id, and bind_state_variable_reference can use its size as the upper limit for ids.
            if (!state_type)
                m_state_var_defs.push_back(definition);
            if (state_type)
                state_type->add_field(type, row.name);
        }
        // Synonyms become definitions of the scope but not fields of the structure: an extra field
        // would break the match between field position and id. They are still found as
        // `state.name`, since that lookup goes through the scope's definitions.
        for (const auto& synonym : state_synonyms) {
            Definition* target = by_id[size_t(synonym.stands_for)];
            Definition* definition =
                m_table->enter_definition(m_symbols->get_symbol(synonym.name), nullptr);
            definition->flags |=
                Definition::BUILTIN | Definition::STATE_VARIABLE | Definition::STATE_SYNONYM;
            if (get_language_compatibility() > 1)
                definition->flags |= Definition::DEPRECATED;
            definition->state_variable = target->state_variable;
            definition->set_type(target->type);
            // Here `definite` names the replacement and not a body. The DEFINITE flag stays unset,
            // so has_body() remains false, and bind_definition uses both facts to suggest the new
            // name: a use of `texture_tangent` is reported with `texture_tangent_u`.
            definition->definite = target;
        }
    }

    // Gives a type in every case, so the callers can store the result without a test: a name the
    // table does not know becomes the error type and not null.
    IType* builtin_type_named(const std::string& name)
    {
        if (name == "<Any>")
            return builtin(T_ANY);
        Definition* definition = m_table->get_type_definition(m_symbols->get_symbol(name));
        return definition && definition->type ? definition->type : builtin(T_ERROR);
    }

    // One built-in function: a new function type with its parameters, each also entered
    // in a parameter scope of its own, and a definition in the current scope. `parameters`
    // is "type name" or "mode type name" items separated by ", ". Bit 0 of `mask`
    // deprecates the entry from language level 1 on, bit 1 from level 2 on.
    struct Parameter_text {
        VSDK::IType_function::Mode mode;
        std::string type;
        std::string name;
    };

    // The built-in tables are constant: each parameter list is split once per thread.
    static const std::vector<Parameter_text>& split_parameters(const char* parameters)
    {
        // The key is the address of the text, not its content. That works because the callers pass
        // string literals, which keep their address for the whole run; a reused buffer would find
        // the list of an earlier text. The returned reference survives later insertions, since an
        // unordered_map does not move its elements when it grows.
        static thread_local std::unordered_map<const char*, std::vector<Parameter_text>> split;
        auto found = split.find(parameters);
        if (found != split.end())
            return found->second;
        std::vector<Parameter_text>& items = split[parameters];
        std::string list = parameters;
        size_t start = 0;
        // For "String type, out Spectrum result" the first item ends at 11 and gives the words
        // String and type, so the mode is in. The next one starts at 13 and gives out, Spectrum
        // and result, so the mode is out and the type is Spectrum.
        while (start < list.size()) {
            size_t end = list.find(", ", start);
            if (end == std::string::npos)
                end = list.size();
            std::vector<std::string> words;
            for (size_t at = start; at < end;) {
                // The next blank may be the one behind the comma and so belong to the following
                // item. Without the limit to `end`, the last word would take the comma with it.
                size_t blank = list.find(' ', at);
                if (blank == std::string::npos || blank > end)
                    blank = end;
                words.push_back(list.substr(at, blank - at));
                at = blank + 1;
            }
            // Steps over the comma and the blank. After the last item this lies beyond the end of
            // the text, which ends the loop.
            start = end + 2;
            // An item needs at least a type and a name; a shorter one adds no parameter.
            if (words.size() < 2)
                continue;
            VSDK::IType_function::Mode mode = VSDK::IType_function::MODE_IN;
            // With three words the first is the mode, and any word other than "out" counts as
            // inout, so a table must not spell out "in".
            if (words.size() == 3)
                mode = words[0] == "out" ? VSDK::IType_function::MODE_OUT
                                         : VSDK::IType_function::MODE_INOUT;
            items.push_back(Parameter_text{mode, words[words.size() - 2], words.back()});
        }
        return items;
    }

    // One built-in function: a new function type with its parameters, each also entered
    // in a parameter scope of its own, and a definition in the current scope. `parameters`
    // is "type name" or "mode type name" items separated by ", ". Bit 0 of `mask`
    // deprecates the entry from language level 1 on, bit 1 from level 2 on.
    Definition* enter_builtin_function(const char* name, const char* result,
                                       const char* parameters, int varargs, unsigned mask,
                                       VSDK::IType_struct* method_of = nullptr)
    {
        VSDK::Type_function* type =
            VSDK::Type_function::get_instance(builtin_type_named(result), name);
        // Opened for the parameters only. It has to be left before the function's own name is
        // entered, or the function would be declared inside its own parameter scope and vanish
        // with it.
        m_table->enter_scope(nullptr);
        for (const Parameter_text& parameter : split_parameters(parameters)) {
            IType* parameter_type = builtin_type_named(parameter.type);
            m_table->enter_definition(m_symbols->get_symbol(parameter.name), nullptr)
                ->set_type(parameter_type);
            type->add_parameter(parameter_type, parameter.name.c_str(), parameter.mode, true);
        }
        if (varargs)
            type->set_varargs(varargs);
        m_table->leave_scope();
        Definition* definition = m_table->enter_definition(m_symbols->get_symbol(name), nullptr);
        handle_deprecated(definition, mask);
        definition->set_type(type);
        if (method_of)
            method_of->add_method(type);
        // Gives back the reference obtained from get_instance. The definition took its own in
        // set_type, so the type lives on; releasing before that call could free it.
        type->release();
        return definition;
    }

    // The two bits are tested independently of each other. An entry with mask 1, such as `lookup`
    // of Light_profile by name, is plain at level 0 and deprecated from level 1 on. It remains
    // callable, as the flag only leads to a warning where a use is bound.
    void handle_deprecated(Definition* definition, unsigned mask)
    {
        if (((mask & 1) && get_language_compatibility() > 0) ||
            ((mask & 2) && get_language_compatibility() > 1))
            definition->flags |= Definition::DEPRECATED;
    }

    // The state functions as predefined overloads of the current scope; with `state_type`
    // also as its methods.
    void enter_state_funcs(VSDK::IType_struct* state_type)
    {
        for (const auto& row : state_functions) {
            // The mask is 0, so state functions are not deprecated at any language level.
            Definition* definition = enter_builtin_function(row.name, row.result, row.parameters,
                                                            row.varargs, 0, state_type);
            definition->flags |= Definition::STATE_FUNCTION;
            definition->state_function = row.id;
        }
    }

    // Fields, constructors and methods of the built-in structures and of Shader, each in the
    // scope registered for its type object.
    void enter_builtin_type_scopes()
    {
        const char* current = nullptr;
        for (const auto& row : builtin_members) {
            // A change of the type name closes the scope of the previous type and opens the next
            // one. The last scope has no following row to close it, which is why there is another
            // leave_scope after the loop.
            if (!current || std::strcmp(current, row.type) != 0) {
                if (current)
                    m_table->leave_scope();
                current = row.type;
                IType* type = builtin_type_named(row.type);
                // Tied to the type object, so that members can later be found from the type of an
                // expression instead of by their bare name.
                m_table->enter_scope(type, nullptr, m_symbols->get_symbol(row.type));
            }
            if (row.entry == FIELD) {
                Definition* field =
                    m_table->enter_definition(m_symbols->get_symbol(row.name), nullptr);
                field->set_type(builtin_type_named(row.result));
                continue;
            }
            Definition* definition = enter_builtin_function(row.name, row.result, row.parameters,
                                                            row.varargs, row.mask);
            // Set after the entry is made, because enter_builtin_function treats constructors and
            // methods alike. A constructor differs by this flag and by having the name of its
            // type.
            if (row.entry == CONSTRUCTOR)
                definition->flags |= Definition::CONSTRUCTOR;
        }
        if (current)
            m_table->leave_scope();
    }

    // "lookup" of every texture kind and result but Color3: a one-argument and a
    // three-argument form each.
    void enter_texture_lookups()
    {
        // Four kinds with fourteen results and two forms make 112 entries. They are entered
        // without the signature check that declare_function makes, so rows with equal parameter
        // texts yield separate definitions.
        static const char* const kinds[][2] = {{"float s", "float s, float ds_dx, float ds_dy"},
                                               {"float2 st", "float2 st, float2 dst_dx, float2 dst_dy"},
                                               {"float3 st", "float3 st, float3 dst_dx, float3 dst_dy"},
                                               {"float3 st", "float3 st, float3 dst_dx, float3 dst_dy"}};
        static const char* const results[] = {"float", "float2", "float3", "float4", "double",
                                              "double2", "double3", "double4", "half", "half2",
                                              "half3", "half4", "Color", "Spectrum"};
        for (const auto& kind : kinds)
            for (const char* result : results) {
                enter_builtin_function("lookup", result, kind[0], 0, 0);
                enter_builtin_function("lookup", result, kind[1], 0, 0);
            }
    }

    void enter_state_structure()
    {
        // Below level 3 `m_state_type` stays null, and that alone turns off the handling of
        // `state.name` in select_from_state.
        if (get_language_compatibility() < 3)
            return;
        VSDK::Type_struct* type = VSDK::Type_struct::get_instance("state");
        Definition* definition =
            m_table->enter_type_definition(m_symbols->get_symbol("state"), nullptr);
        // The type is entered in the surrounding scope before its own scope is opened, so the name
        // `state` is visible globally and not only among its members.
        definition->set_type(type);
        definition->flags |= Definition::BUILTIN;
        m_table->enter_scope(type, nullptr, m_symbols->get_symbol("state"));
        enter_state_funcs(type);
        enter_state_variables(type);
        // `state.name` finds the newest entry of a name, which leads to its older overloads.
        for (Definition* member = m_table->get_curr_scope()->definitions; member;
             member = member->next_in_scope)
            if (!member->next_declaration)
                m_state_members[member->symbol] = member;
        // Once this scope is closed, its members are no longer found by their bare names. Those
        // lead to the separate set in the global scope again, and `m_state_members` is what keeps
        // the inner set reachable.
        m_table->leave_scope();
        m_state_type = definition;
        type->release();
    }

    // Handles a node on the way down. The result is false for nodes that are finished as a whole
    // here: annotation blocks, whose contents are not bound, and enumerations, whose members
    // declare_enum handles itself.
    bool enter(St_node* node, St_node* parent)
    {
        switch (node->St_node::get_node_type()) {
        case N::ANNOTATION_BLOCK:
            return false;
        case N::FUNCTION_DEFINITION:
        case N::CONSTRUCTOR_DEFINITION:
        case N::DESTRUCTOR_DEFINITION:
            // Remembered before declare_function runs, since that may move into the scope of a
            // shader for `S::f`. It is pushed for unqualified functions too, so that each push has
            // its pop in return_from_target_scope.
            m_return_scopes.push_back(m_table->get_curr_scope());
            // The methods of a shader were declared when the walk entered the class. Declaring
            // them again would report every method with a body as defined twice.
            if (!m_entered_methods.count(node->get_first_child()))
                declare_function(node->get_first_child(), true);
            // Parameters and the outermost block of the body share this one scope, because a block
            // directly below a definition opens none of its own. A local that repeats a parameter
            // at that level is therefore a redefinition, while in a nested block it only shadows
            // it.
            m_table->enter_scope(node);
            ++m_function_depth;
            break;
        case N::FUNCTION_DECLARATION:
        case N::CONSTRUCTOR_DECLARATION:
        case N::DESTRUCTOR_DECLARATION:
            // Below a definition the declaration is already covered by the definition's case. Only
            // a prototype that stands alone is declared here and gets a scope for its parameter
            // names.
            if (!is_definition(parent)) {
                m_return_scopes.push_back(m_table->get_curr_scope());
                if (!m_entered_methods.count(node))
                    declare_function(node, false);
                m_table->enter_scope(node);
            }
            break;
        case N::BLOCK:
            if (!is_definition(parent))
                m_table->enter_scope(node);
            break;
        case N::FOR_LOOP:
        case N::FOREACH_LOOP:
            m_table->enter_scope(node);
            break;
        case N::CLASS_DECLARATION: {
            // The node's text is the keyword the class was declared with; its name is in the
            // identifier child and may be absent.
            node->set_symbol(m_symbols->get_symbol(node_text(node)));
            const char* name = node_text(node->get_child(N::IDENTIFIER));
            if (node_text(node) && std::strcmp(node_text(node), "union") == 0)
                error(Compiler_error(node, Compiler_error::UNION_UNSUPPORTED, nullptr, nullptr));
            if (name) {
                Symbol* symbol = m_symbols->get_symbol(name);
                // Only a type of the same scope clashes, so a class may hide an outer type. After
                // the message the new type is entered all the same, and later uses then get the
                // newer one.
                Definition* earlier = m_table->get_type_definition(symbol);
                if (earlier && earlier->scope == m_table->get_curr_scope()) {
                    error(Compiler_error(node, Compiler_error::REDEFINED_TYPE, name, nullptr));
                    if (earlier->node)
                        previous_definition(earlier);
                }
                VSDK::Type_struct* type = VSDK::Type_struct::get_instance(name);
                Definition* definition = m_table->enter_type_definition(symbol, node);
                definition->set_type(type);
                type->release();
            }
            // Fields go to the innermost class; a nameless one takes none.
            Definition* definition =
                name ? m_table->get_type_definition(m_symbols->get_symbol(name)) : nullptr;
            // A null entry is pushed for a nameless class as well, which keeps this stack in step
            // with the pop in `leave`.
            m_classes.push_back(definition);
            if (definition)
                m_table->enter_scope(definition->type, node, m_symbols->get_symbol(name));
            else
                m_table->enter_scope(node);
            // Pushed after the class scope was entered, because whether the class is a shader is
            // asked of the current scope.
            m_member_uses.push_back(Member_uses{is_shader_scope(m_table->get_curr_scope()), {}});
            if (is_shader_scope(m_table->get_curr_scope())) {
                set_section(1);
                // Needs the class scope to be current, so that the methods land in it. It runs
                // before the children are walked, which lets a method call another one that is
                // declared further down.
                enter_methods(node);
            }
            break;
        }
        case N::ENUM_DECLARATION:
            declare_enum(node);
            return false;
        case N::CLASS_BLOCK:
            node->set_symbol(m_symbols->get_symbol(node_text(node)));
            // A section of 0 means that no shader is open, and the label is then not checked.
            // Inside a shader a label must be one that set_section_from_symbol accepts.
            if (get_section() != 0 && !set_section_from_symbol(node->get_symbol()))
                error(Compiler_error(message_node(node), Compiler_error::UNKNOWN_BLOCK,
                                     node_text(node), nullptr));
            break;
        case N::PARAMETER_MODE:
            node->set_symbol(m_symbols->get_symbol(node_text(node)));
            break;
        case N::SIMPLE_TYPE:
            // A class counts as unknown while its declaration is still open, which rejects a field
            // of the class's own type. Inside a function body the name is allowed, since a local
            // variable does not become part of the structure.
            if (node_text(node) && (!lookup_type(node) || (m_function_depth == 0 && is_open_class(lookup_type(node)))))
                error(Compiler_error(node, Compiler_error::UNKNOWN_TYPE, node_text(node), nullptr));
            break;
        case N::VARIABLE_ID:
        case N::ENUM_MEMBER_REFERENCE:
            if (!node->get_definition()) // `state` before a member is bound already
                bind(node, Compiler_error::UNKNOWN_VARIABLE);
            break;
        case N::STATE_VARIABLE_REFERENCE:
            bind_state_variable_reference(node);
            break;
        case N::FUNCTION_CALL:
            bind(node, Compiler_error::UNKNOWN_FUNCTION);
            break;
        case N::SELECTION_EXPRESSION:
            // Done on the way down, before the object `state` would be looked up as an ordinary
            // variable and reported as unknown.
            select_from_state(node);
            break;
        case N::MEMBER_VARIABLE_ID:
        case N::METHOD_CALL:
            // Members are named through their object's type; the name walk leaves them.
            break;
        default:
            break;
        }
        return true;
    }

    // Handles a node on the way up. A variable is declared only here, so whatever stands below its
    // declarator, such as array sizes, is bound before the new name becomes visible.
    void leave(St_node* node, St_node* parent)
    {
        switch (node->St_node::get_node_type()) {
        case N::INIT_IDENTIFIER: {
            // The standard unit's globals repeat names the analysis already knows (the
            // built-in state and the library's declarations): they are bound, not declared.
            if (get_section() == 0 && on_standard_cu() && m_classes.empty() &&
                m_function_depth == 0) {
                bind_only(node);
                break;
            }
            // The type was left by the specifiers, which come before the declarators. All names of
            // one declaration share it, and each adds its own array dimensions.
            declare_variable(node, m_pending_type, node);
            // Takes the type from the new definition and not the pending one, because only the
            // former includes the array dimensions: `float a[3]` has to become a field of three
            // floats.
            add_field(node, node->get_definition() ? node->get_definition()->type : nullptr);
            check_external_name(node);
            break;
        }
        case N::VARIABLE_SPECIFIERS: {
            unsigned modifiers = 0;
            for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
                if (child == N::TYPE_MODIFIER && node_text(child)) {
                    std::string word = node_text(child);
                    if (word == "const")
                        modifiers |= VSDK::IType_alias::MODIFIER_CONST;
                    else if (word == "uniform")
                        modifiers |= VSDK::IType_alias::MODIFIER_UNIFORM;
                }
            // Members of a shader are uniform unless declared otherwise.
            if (get_section() == 4 && m_function_depth == 0 && modifiers == 0)
                modifiers = VSDK::IType_alias::MODIFIER_UNIFORM;
            // Null when the type name is unknown. The name itself was reported on the way down, so
            // the declarators that follow get the error type without another message about it.
            m_pending_type = decorate_type(lookup_type(St_node::get_type_child(node)), modifiers);
            break;
        }
        case N::CONDITION:
            // Only a condition that declares a variable is of interest. The name comes from a
            // child, but the definition is attached to the condition node itself.
            if (node_text(node) && std::string(node_text(node)) == "declaration")
                declare_variable(node->get_child(N::IDENTIFIER),
                                 lookup_type(St_node::get_type_child(node)), node);
            break;
        case N::PARAMETER_DECLARATION:
            declare_variable(node, lookup_type(St_node::get_type_child(node)), node);
            break;
        case N::TYPEDEF:
            declare_typedef(node);
            break;
        case N::FUNCTION_DEFINITION:
        case N::CONSTRUCTOR_DEFINITION:
        case N::DESTRUCTOR_DEFINITION:
            --m_function_depth;
            // The function's scope is closed first, and only then does the walk return to the
            // scope remembered in `enter`, which for `S::f` is a different one from the shader's.
            m_table->leave_scope();
            return_from_target_scope();
            break;
        case N::CLASS_DECLARATION:
            // Has to come before leave_scope: the postponed names are looked up among the
            // declarations of this class, which are visible only while its scope is current.
            bind_member_uses();
            m_classes.pop_back();
            m_table->leave_scope();
            set_section(0);
            // External names have to be unique within one shader only, so the next one starts with
            // an empty map.
            m_external_names.clear();
            break;
        case N::FOR_LOOP:
        case N::FOREACH_LOOP:
            m_table->leave_scope();
            break;
        case N::FUNCTION_DECLARATION:
        case N::CONSTRUCTOR_DECLARATION:
        case N::DESTRUCTOR_DECLARATION:
            if (!is_definition(parent)) {
                m_table->leave_scope();
                return_from_target_scope();
            }
            break;
        case N::BLOCK:
            if (!is_definition(parent))
                m_table->leave_scope();
            break;
        default:
            break;
        }
    }

private:
    // The values are entered in the scope around the enumeration and not in one of their own. They
    // count up from 0 and go on from a given literal: `A, B = 5, C` yields 0, 5 and 6.
    void declare_enum(St_node* node)
    {
        const char* name = node_text(node);
        if (!name)
            return;
        VSDK::Type_enum* type = VSDK::Type_enum::get_instance(name);
        Definition* definition = m_table->enter_type_definition(m_symbols->get_symbol(name), node);
        definition->set_type(type);
        long long value = 0;
        for (St_node* member = node->get_first_child(); member; member = member->get_sibling()) {
            const char* member_name = node_text(member);
            if (!member_name)
                continue;
            const St_node* given = member->get_first_child();
            // Base 0 makes strtoll read the prefix, so 0x10 is 16 and 010 is 8. Decimal literals
            // are read with base 10.
            if (given && node_text(given) &&
                (given == N::INT_LITERAL_DEC || given == N::INT_LITERAL_HEX ||
                 given == N::INT_LITERAL_OCT))
                value = std::strtoll(node_text(given), nullptr, given == N::INT_LITERAL_DEC ? 10 : 0);
            Symbol* symbol = m_symbols->get_symbol(member_name);
            Definition* earlier = m_table->get_definition(symbol);
            // Looks through all visible scopes and not only the current one, so a value also
            // clashes with one from an outer enumeration. Predefined names have no node and can be
            // reused. The clashing member is bound to the earlier value and does not advance the
            // count.
            if (earlier && earlier->node && earlier->node == N::ENUM_MEMBER) {
                error(Compiler_error(member, Compiler_error::REDEFINED_ENUM_VALUE, member_name,
                                     nullptr));
                previous_definition(earlier);
                member->set_definition(earlier);
                member->set_symbol(symbol);
                continue;
            }
            type->add_value(member_name, int(value));
            Definition* constant = m_table->enter_definition(symbol, member);
            constant->set_type(type);
            member->set_definition(constant);
            member->set_symbol(symbol);
            ++value;
        }
        type->release();
    }

    // The annotation `external_name("text")` is another way to write `extern "text"`: the
    // first one becomes the identifier's external name and leaves its block.
    void take_external_name_annotation(St_node* identifier)
    {
        // Rewrites the annotation into the node that `extern` gives, so that check_external_name
        // has a single form to examine.
        St_node* block = identifier->get_child(N::ANNOTATION_BLOCK);
        St_node* annotation = block ? block->get_first_child() : nullptr;
        while (annotation && !(node_text(annotation) && std::strcmp(node_text(annotation), "external_name") == 0))
            annotation = annotation->get_sibling();
        if (!annotation)
            return;
        // An explicit `extern` wins over the annotation. The annotation is removed below in either
        // case, which is why the warning has to be made before its node is deleted.
        if (identifier->get_child(N::EXTERNAL_NAME)) {
            warning(Compiler_error(message_node(annotation),
                                   Compiler_error::EXTERNAL_ANNOTATION_IGNORED, nullptr, nullptr));
        } else {
            // Takes over the position of the identifier, so a message about the new node has a
            // place in the source.
            St_node* external = new St_node(N::EXTERNAL_NAME, identifier->get_file(), nullptr);
            external->set_line(identifier->get_line());
            external->set_start_offset(identifier->get_start_offset());
            external->set_end_offset(identifier->get_end_offset());
            const St_node* arguments = annotation->get_child(N::CALL_ARGUMENTS);
            const St_node* text = arguments ? arguments->get_child(N::STRING_LITERAL) : nullptr;
            if (text && node_text(text))
                external->set_string_data(node_text(text));
            identifier->add_child(external);
        }
        // Unlinked before it is deleted, so the block never points at a freed node. A block left
        // without annotations goes the same way.
        block->remove_child(annotation);
        annotation->delete_tree();
        if (!block->get_first_child()) {
            identifier->remove_child(block);
            block->delete_tree();
        }
    }

    // An input may carry the name the host knows it by, once per shader.
    void check_external_name(St_node* identifier)
    {
        // Only declarations directly in a shader are rewritten. The annotations of a local
        // variable in a method keep their form.
        if (is_shader_scope(m_table->get_curr_scope()) && m_function_depth == 0)
            take_external_name_annotation(identifier);
        St_node* external = identifier->get_child(N::EXTERNAL_NAME);
        if (!external)
            return;
        const char* text = node_text(external);
        // An external name is accepted only on a declaration directly in the shader, outside its
        // methods, and while section 2 is current.
        if (!is_shader_scope(m_table->get_curr_scope()) || get_section() != 2 || m_function_depth > 0) {
            error(Compiler_error(message_node(external), Compiler_error::EXTERNAL_NOT_INPUT,
                                 nullptr, nullptr));
            return;
        }
        Symbol* symbol = m_symbols->get_symbol(text ? text : "");
        external->set_symbol(symbol);
        // emplace leaves an existing entry alone and returns it, so on a clash `entered.first`
        // still leads to the first identifier with this name, where the note points.
        auto entered = m_external_names.emplace(symbol->id, identifier);
        if (entered.second)
            return;
        error(Compiler_error(identifier, Compiler_error::EXTERNAL_NAME_USED, symbol->name.c_str(),
                             nullptr));
        Compiler_error previous(entered.first->second, Compiler_error::PREVIOUS_DEFINITION,
                                symbol->name.c_str(), nullptr);
        // The same error class carries the note; the severity is lowered by hand so that it is
        // reported as an addition to the error before it.
        previous.severity = Compiler_error::NOTE;
        note(previous);
    }

    // `typedef T name;`: the name stands for T itself.
    void declare_typedef(St_node* node)
    {
        St_node* name_node = node->get_child(N::IDENTIFIER);
        const char* name = node_text(name_node);
        IType* type = lookup_type(St_node::get_type_child(node));
        // An unknown type ends here without a message, because its name was already reported when
        // the walk entered it.
        if (!name || !type)
            return;
        Symbol* symbol = m_symbols->get_symbol(name);
        // Stricter than for classes: any visible type of that name blocks the typedef, including
        // built-in types and those of outer scopes. The name node is then bound to the earlier
        // type.
        if (Definition* earlier = m_table->get_type_definition(symbol)) {
            error(Compiler_error(name_node, Compiler_error::REDEFINED_IDENTIFIER, name, nullptr));
            if (earlier->node)
                previous_definition(earlier);
            name_node->set_definition(earlier);
            name_node->set_symbol(symbol);
            return;
        }
        Definition* definition = m_table->enter_type_definition(symbol, node);
        definition->set_type(type);
        name_node->set_definition(definition);
        name_node->set_symbol(symbol);
    }

    // A class whose declaration is still open is not a complete type: a field of it would
    // make the structure hold itself.
    bool is_open_class(const IType* type) const
    {
        // Peels off aliases and arrays in any order until the bare type is left, so a const array
        // of S inside S is recognised as S.
        while (type) {
            if (const VSDK::IType_alias* alias = type->as_alias())
                type = alias->get_aliased_type();
            else if (const VSDK::IType_array* array = type->as_array())
                type = array->get_element_type();
            else
                break;
        }
        if (!type || !type->as_struct())
            return false;
        // The whole stack is searched, not just its top, because an inner class must not hold an
        // enclosing one either. Nameless classes have null entries.
        for (const Definition* open : m_classes)
            if (open && open->type == type)
                return true;
        return false;
    }

    void add_field(St_node* name_node, IType* field_type)
    {
        // A declaration counts as a field only directly in a named class. Locals of a method also
        // pass through here and are turned away by the function depth.
        if (m_classes.empty() || m_function_depth > 0 || !m_classes.back() || !node_text(name_node))
            return;
        VSDK::IType_struct* type =
            m_classes.back()->type ? m_classes.back()->type->as_struct() : nullptr;
        // A negative result of find_field means that the name is free. A repeated field is
        // skipped, so the structure keeps the first one; declare_variable has already reported the
        // second.
        if (type && m_pending_type && field_type && !field_type->is_error() &&
            !is_open_class(field_type) && type->find_field(node_text(name_node)) < 0)
            type->add_field(field_type, node_text(name_node));
    }

    // Returns the type held by the definition without taking a reference, so the pointer lasts
    // only as long as the definition keeps it. Null stands for an unknown name, which the
    // declaring methods turn into the error type.
    IType* lookup_type(const St_node* type_node)
    {
        const char* name = node_text(type_node);
        if (!name)
            return nullptr;
        Definition* definition = m_table->get_type_definition(m_symbols->get_symbol(name));
        return definition ? definition->type : nullptr;
    }

    // `state.name` names a state variable or state function as its member: the selection
    // becomes what the bare name would have made of it, bound to the member. A name the
    // state does not hold is left to the typing of members, with `state` standing for the
    // state structure. A variable called `state` hides all of this.
    void select_from_state(St_node* node)
    {
        St_node* object = node->get_first_child();
        St_node* member = node->get_child(1);
        if (!m_state_type || !object || !(object == N::VARIABLE_ID) || !member ||
            !node_text(object) || std::strcmp(node_text(object), "state") != 0 ||
            !node_text(member))
            return;
        Symbol* state = m_symbols->get_symbol("state");
        // The second test covers a program that declares its own type called `state`: the
        // innermost visible type is then no longer the built-in structure.
        if (m_table->get_definition(state) || m_table->get_type_definition(state) != m_state_type)
            return;
        Symbol* symbol = m_symbols->get_symbol(node_text(member));
        auto found = m_state_members.find(symbol);
        Definition* definition = found == m_state_members.end() ? nullptr : found->second;
        // The form of the member has to match its kind. `state.position` is a variable and
        // `state.trace(...)` a call, while `state.trace` without arguments in parentheses matches
        // neither and goes to the typing of members.
        bool variable = definition && member == N::MEMBER_VARIABLE_ID &&
                        (definition->flags & Definition::STATE_VARIABLE);
        bool function = definition && member == N::METHOD_CALL &&
                        (definition->flags & Definition::STATE_FUNCTION);
        if (!variable && !function) {
            object->set_symbol(state);
            // Bound to the definition of the type. `enter` skips a variable node that already has
            // a definition, so `state` is not reported as an unknown variable afterwards.
            object->set_definition(m_state_type);
            return;
        }
        // The member's own children (a call's arguments) move up to the selection.
        node->remove_child(object);
        object->delete_tree();
        node->remove_child(member);
        // The children are collected first, because appending one to another parent changes the
        // sibling link that this loop follows.
        std::vector<St_node*> moved;
        for (St_node* child = member->get_first_child(); child; child = child->get_sibling())
            moved.push_back(child);
        // Detaches the children without deleting them, so that delete_tree on the member below
        // does not take the moved arguments along.
        member->clear_children(false);
        St_node* last = nullptr;
        for (St_node* child : moved)
            last = node->append_child(child, last);
        // The new type and text must be in place before bind_definition, which decides by the node
        // type whether to make a state variable reference. `state.position` thus becomes a
        // VARIABLE_ID first and ends as a reference with id 0.
        node->set_node_type(variable ? N::VARIABLE_ID : N::FUNCTION_CALL);
        node->set_string_data(symbol->name.c_str());
        // The position is copied from the member while it still exists; it is deleted a few steps
        // further down.
        node->set_line(member->get_line());
        node->set_start_offset(member->get_start_offset());
        node->set_end_offset(member->get_end_offset());
        member->delete_tree();
        node->set_symbol(symbol);
        bind_definition(node, definition);
    }

    // Tries the visible definitions first, then a type of that name for a call, then postpones the
    // use, and reports an unknown name last. The symbol is set in each of these cases.
    void bind(St_node* node, Compiler_error::Error_code code)
    {
        const char* name = node_text(node);
        if (!name)
            return;
        Symbol* symbol = m_symbols->get_symbol(name);
        node->set_symbol(symbol);
        if (Definition* definition = m_table->get_definition(symbol)) {
            bind_definition(node, definition);
            return;
        }
        // The node is left without a definition here, so later code has to recognise a constructor
        // call by its symbol.
        if (node == N::FUNCTION_CALL && m_table->get_type_definition(symbol))
            return; // a constructor call of a type
        // A shader's inputs, outputs and members are visible in its methods wherever the
        // class declares them: a name not known yet is looked up again at the class's end.
        if (node == N::VARIABLE_ID && m_function_depth > 0 && !m_member_uses.empty() &&
            m_member_uses.back().shader) {
            m_member_uses.back().uses.emplace_back(node, code);
            return;
        }
        error(Compiler_error(node, code, name, nullptr));
        // The node gets the table's error entry, so code that reads its definition later finds one
        // even after a failed lookup.
        node->set_definition(m_table->enter_error(symbol));
    }

    // At the end of a class, with its scope current: binds the uses `bind` put off.
    void bind_member_uses()
    {
        if (m_member_uses.empty())
            return;
        // The list is moved out and the class taken off the stack first, so the uses are settled
        // exactly once. By now the scopes of the methods are closed, so a local declared after the
        // use cannot be found by mistake.
        std::vector<std::pair<St_node*, Compiler_error::Error_code>> uses;
        uses.swap(m_member_uses.back().uses);
        m_member_uses.pop_back();
        for (const auto& use : uses) {
            St_node* node = use.first;
            // `bind` set the symbol before it postponed the node, so no second lookup by text is
            // needed.
            Symbol* symbol = node->get_symbol();
            if (Definition* definition = m_table->get_definition(symbol)) {
                bind_definition(node, definition);
                continue;
            }
            error(Compiler_error(node, use.second, node_text(node), nullptr));
            node->set_definition(m_table->enter_error(symbol));
        }
    }

    void bind_definition(St_node* node, Definition* definition)
    {
        const char* name = node_text(node);
        {
            node->set_definition(definition);
            if (definition->flags & Definition::DEPRECATED) {
                const Definition* replacement = definition->definite;
                // A replacement is named only for synonyms, where `definite` leads to the current
                // variable. For a deprecated function with a body elsewhere the same pointer has
                // another meaning and must not be offered as a new name.
                bool named = (definition->flags & Definition::STATE_SYNONYM) &&
                             !definition->has_body() && replacement && replacement->symbol &&
                             !(replacement->flags & Definition::DEPRECATED);
                // Reported while the node is still a named variable; below it may be turned into a
                // reference that holds an id in place of the text.
                warning(Compiler_error(node, Compiler_error::DEPRECATED_USE, name,
                                       named ? replacement->symbol->name.c_str() : nullptr));
            }
            // A state variable is read from the rendering state by id, not by name; a
            // synonym carries the id of the variable it stands for.
            if (node == N::VARIABLE_ID && (definition->flags & Definition::STATE_VARIABLE) &&
                definition->state_variable >= 0)
                make_state_variable_reference(node, definition->state_variable);
            // A value of an enumeration keeps its name: the evaluator and the generators
            // read the value by it.
            else if (node == N::VARIABLE_ID && definition->node && definition->node == N::ENUM_MEMBER)
                node->set_node_type(N::ENUM_MEMBER_REFERENCE);
        }
    }

    // Makes no message. A name without a visible definition leaves the node with a null
    // definition, so code that follows has to allow for that.
    void bind_only(St_node* node)
    {
        const char* name = node_text(node);
        if (!name)
            return;
        Symbol* symbol = m_symbols->get_symbol(name);
        node->set_symbol(symbol);
        node->set_definition(m_table->get_definition(symbol));
    }

    static void make_state_variable_reference(St_node* node, int id)
    {
        // Stored as the four bytes of a 32-bit integer in the byte order of the machine.
        // bind_state_variable_reference reads them back the same way, so size and order must agree
        // in both places.
        int32_t data = id;
        node->set_node_type(N::STATE_VARIABLE_REFERENCE);
        node->set_data(reinterpret_cast<const char*>(&data), int(sizeof data));
    }

    // A reference by id, as a stored or generated tree carries it.
    void bind_state_variable_reference(St_node* node)
    {
        int32_t id = -1;
        // Data of any other size leaves the id at -1, which is treated as unknown below. memcpy is
        // used because the stored bytes need not be aligned for an integer.
        if (node->get_data_size() == int(sizeof id) && node->get_data())
            std::memcpy(&id, node->get_data(), sizeof id);
        const char* name = id >= 0 && size_t(id) < sizeof state_variables / sizeof state_variables[0]
                               ? state_variables[id].name
                               : nullptr;
        Symbol* symbol = m_symbols->get_symbol(name ? name : "<state variable>");
        node->set_symbol(symbol);
        // Checked against the list of entered definitions and not just the table, because the id
        // comes from the tree and would otherwise be an unchecked index.
        Definition* definition = id >= 0 && size_t(id) < m_state_var_defs.size()
                                     ? m_state_var_defs[size_t(id)]
                                     : nullptr;
        if (!definition) {
            std::string text = "unknown state variable \"" + symbol->name + "\"";
            // A bad id cannot come from a name in the source, so it is reported as an internal
            // error and not as an unknown variable.
            fatal(Compiler_error(node, Compiler_error::INTERNAL_ERROR, text.c_str(), nullptr));
            node->set_definition(m_table->enter_error(symbol));
            return;
        }
        if (definition->flags & Definition::DEPRECATED)
            warning(Compiler_error(node, Compiler_error::DEPRECATED_USE, symbol->name.c_str(),
                                   nullptr));
        node->set_definition(definition);
    }

    // `name_node` supplies the name and the array dimensions, while `declaring` receives the
    // definition and decides which message fits. They are the same node except for a condition,
    // where the name is a child.
    void declare_variable(St_node* name_node, IType* type, St_node* declaring)
    {
        const char* name = node_text(name_node);
        if (!name)
            return;
        Symbol* symbol = m_symbols->get_symbol(name);
        Definition* visible = m_table->get_definition(symbol);
        // A predefined name has no node and can be declared again without a message, even in the
        // same scope.
        if (visible && visible->scope == m_table->get_curr_scope() && visible->node) {
            error(Compiler_error(name_node,
                                 declaring == N::PARAMETER_DECLARATION
                                     ? Compiler_error::REDEFINED_PARAMETER
                                     : Compiler_error::REDEFINED_VARIABLE,
                                 name, nullptr));
            previous_definition(visible);
        }
        else if (visible && visible->node && visible->node == N::PARAMETER_DECLARATION &&
                 !(declaring == N::PARAMETER_DECLARATION) && m_function_depth > 0)
            warning(Compiler_error(name_node, Compiler_error::SHADOWED_PARAMETER, name, nullptr));
        // Entered even after a redefinition was reported, so later uses bind to the newer
        // declaration. An unknown type becomes the error type, so the definition always has one.
        Definition* definition = m_table->enter_definition(symbol, declaring);
        if (type)
            type = array_of(type, name_node);
        definition->set_type(type ? type : m_table->get_error_type());
        declaring->set_definition(definition);
        declaring->set_symbol(symbol);
    }

    // A constant integer expression of literals, signs and the four basic operations.
    static bool fold_int(const St_node* node, long long* value)
    {
        // Folded with an explicit stack: a size may be as deeply nested as any expression.
        struct Item {
            const St_node* node;
            // False on the first visit, which puts the node back with its operands above it; true
            // on the second, when the operands' values are ready to be combined.
            bool expanded;
        };
        std::vector<Item> work{{node, false}};
        std::vector<long long> values;
        while (!work.empty()) {
            Item item = work.back();
            work.pop_back();
            const St_node* current = item.node;
            if (!current)
                return false;
            const char* text = node_text(current);
            switch (current->St_node::get_node_type()) {
            case N::INT_LITERAL_DEC: case N::INT_LITERAL_HEX: case N::INT_LITERAL_OCT:
                values.push_back(current->parse_to_int());
                continue;
            case N::UNARY_EXPRESSION:
            case N::ADDITIVE_EXPRESSION:
            case N::MULTIPLICATIVE_EXPRESSION: {
                // The number of children must fit the operator, or the expression is not folded at
                // all.
                int operands = current == N::UNARY_EXPRESSION ? 1 : 2;
                if (!text || current->get_child_count() != operands)
                    return false;
                if (!item.expanded) {
                    work.push_back({current, true});
                    for (const St_node* child = current->get_first_child(); child;
                         child = child->get_sibling())
                        work.push_back({child, false});
                    continue;
                }
                if (values.size() < size_t(operands))
                    return false;
                long long right = values.back();
                values.pop_back();
                if (operands == 1) {
                    if (text[0] == '-')
                        right = -right;
                    else if (text[0] != '+')
                        return false;
                    values.push_back(right);
                    continue;
                }
                // Children were pushed first to last, so the first one is folded last.
                long long left = right;
                // For `8 - 3` the 3 is folded first and the 8 last, so the values are 3, 8. The 8
                // is taken off first and becomes the left side, then the 3 becomes the right, and
                // the result is 5.
                right = values.back();
                values.pop_back();
                long long result = 0;
                switch (text[0]) {
                case '+': result = left + right; break;
                case '-': result = left - right; break;
                case '*': result = left * right; break;
                case '/': if (right == 0) return false; result = left / right; break;
                default: return false;
                }
                // Keeps the result of each binary step within 32 bits. The product of two such
                // results fits in a long long, so the arithmetic of the next step cannot overflow
                // before it is checked here.
                if (result > 0x7fffffff || result < -0x7fffffffLL - 1)
                    return false;
                values.push_back(result);
                continue;
            }
            default:
                // Anything else, a variable for example, makes the whole expression not constant.
                return false;
            }
        }
        if (values.size() != 1)
            return false;
        *value = values.back();
        return true;
    }

    // `type` with the array dimensions written after the declared name, the last one
    // innermost. A size that cannot be had is reported; a dimension the analysis cannot
    // size declares an unsized array.
    IType* array_of(IType* type, const St_node* name_node)
    {
        std::vector<const St_node*> dimensions;
        for (const St_node* child = name_node->get_first_child(); child; child = child->get_sibling())
            if (child == N::ARRAY_DIMENSION)
                dimensions.push_back(child);
        // Built from the last dimension outwards. For `float a[2][3]` the first round makes an
        // array of 3 floats and the second an array of 2 of those.
        for (auto dimension = dimensions.rbegin(); dimension != dimensions.rend(); ++dimension) {
            const St_node* size = (*dimension)->get_first_child();
            // A negative count stands for an array without a size. Empty brackets keep it and are
            // not reported.
            long long count = -1;
            if (!size) {
                count = -1;
            } else if (size == N::BOOL_LITERAL) {
                error(Compiler_error(*dimension, Compiler_error::BOOLEAN_ARRAY_SIZE, nullptr,
                                     nullptr));
                // Gives up on the whole type, unlike a size that is not constant, where the
                // declaration goes on with an unsized array.
                return m_table->get_error_type();
            } else if (size->St_node::get_node_type() >= N::INT_LITERAL_DEC &&
                       size->St_node::get_node_type() <= N::STRING_LITERAL) {
                count = size->parse_to_int();
                if (count < 0) {
                    error(Compiler_error(*dimension, Compiler_error::ILLEGAL_ARRAY_SIZE, nullptr,
                                         int(count)));
                    return m_table->get_error_type();
                }
            } else if (!fold_int(size, &count)) {
                error(Compiler_error(*dimension, Compiler_error::ARRAY_SIZE_NOT_CONST, nullptr,
                                     nullptr));
                count = -1;
            }
            type = count >= 0 ? get_array_type(type, int(count)) : get_array_type(type);
        }
        return type;
    }

    // Same parameter modes, extra arguments and result: a declaration may repeat another.
    static bool same_form(const Definition* earlier, const VSDK::IType_function* later)
    {
        // The parameter types are not compared here. Both functions were found under the same
        // signature key, which already contains the names of their parameter types.
        const VSDK::IType_function* first =
            earlier->type ? VSDK::skip_type_alias(earlier->type)->as_function() : nullptr;
        if (!first || first->get_parameter_count() != later->get_parameter_count() ||
            first->get_varargs() != later->get_varargs())
            return false;
        const IType* a = first->get_return_type();
        const IType* b = later->get_return_type();
        // A result type may be null on either side; two nulls count as equal, and one null alone
        // is a difference.
        if ((a == nullptr) != (b == nullptr) || (a && !a->equals(b)))
            return false;
        for (int position = 0; position < first->get_parameter_count(); ++position) {
            IType* type = nullptr;
            const char* name = nullptr;
            VSDK::IType_function::Mode mode_a = VSDK::IType_function::MODE_IN;
            VSDK::IType_function::Mode mode_b = VSDK::IType_function::MODE_IN;
            first->get_parameter(position, &type, &name, &mode_a);
            later->get_parameter(position, &type, &name, &mode_b);
            if (mode_a != mode_b)
                return false;
        }
        return true;
    }

    void previous_definition(const Definition* earlier)
    {
        const St_node* at = message_node(earlier->node);
        // Built-in definitions have no node, so there is no place to point at and the note is left
        // out.
        if (!at || !earlier->symbol)
            return;
        Compiler_error previous(at, Compiler_error::PREVIOUS_DEFINITION,
                                earlier->symbol->name.c_str(), nullptr);
        previous.severity = Compiler_error::NOTE;
        note(previous);
    }

    // A shader's methods are known in the whole shader, before and after their place.
    void enter_methods(St_node* shader)
    {
        // Descends into the blocks of the class only. A class nested in the shader is not
        // searched, so its functions are not declared in the shader's scope.
        std::vector<St_node*> pending{shader};
        while (!pending.empty()) {
            St_node* node = pending.back();
            pending.pop_back();
            for (St_node* child = node->get_first_child(); child; child = child->get_sibling()) {
                if (child == N::CLASS_BLOCK_LIST || child == N::CLASS_BLOCK)
                    pending.push_back(child);
                else if (is_definition(child) && child->get_first_child()) {
                    declare_function(child->get_first_child(), true);
                    // Remembers the declaration node, which is the first child of a definition.
                    // `enter` asks for that same node before it declares a function.
                    m_entered_methods.insert(child->get_first_child());
                } else if (child == N::FUNCTION_DECLARATION ||
                           child == N::CONSTRUCTOR_DECLARATION ||
                           child == N::DESTRUCTOR_DECLARATION) {
                    declare_function(child, false);
                    m_entered_methods.insert(child);
                }
            }
        }
    }

    // Operators keep the forms the language gives them: a declaration of another form is
    // warned about, and stays in force.
    void check_operator_type(const St_node* declaration, const Symbol* symbol,
                             const VSDK::IType_function* function)
    {
        // Indexed by the numeric value of the parameter mode, so the order has to follow that
        // enumeration: 0 is in, 1 is out, 2 is inout. The literal modes in the checks below use
        // the same numbers.
        static const char* const mode_words[] = {"in", "out", "inout"};
        const IType* result = function->get_return_type();
        // Unknown types were reported where they were named. A form that contains one cannot be
        // judged, so there is no second message.
        if (!result || result->is_error())
            return;
        const int count = function->get_parameter_count();
        std::vector<IType*> types(size_t(count), nullptr);
        std::vector<const char*> names(size_t(count), nullptr);
        std::vector<int> modes(size_t(count), 0);
        for (int index = 0; index < count; ++index) {
            VSDK::IType_function::Mode mode = VSDK::IType_function::MODE_IN;
            function->get_parameter(index, &types[size_t(index)], &names[size_t(index)], &mode);
            modes[size_t(index)] = int(mode);
            if (!types[size_t(index)] || types[size_t(index)]->is_error())
                return;
        }
        const std::string r = result->get_name();
        auto type_name = [&](int index) { return std::string(types[size_t(index)]->get_name()); };
        // These helpers return the form the operator should have, or an empty string if the
        // declaration already has it. With the wrong number of parameters the answer is a general
        // pattern; with only the modes wrong it repeats the declared types.
        auto unary = [&]() -> std::string {
            if (count != 1)
                return "T1 (*)(in T2)";
            return modes[0] != 0 ? r + " (*)(in " + type_name(0) + ")" : "";
        };
        auto binary = [&]() -> std::string {
            if (count != 2)
                return "T1 (*)(in T2, in T3)";
            return modes[0] != 0 || modes[1] != 0
                       ? r + " (*)(in " + type_name(0) + ", in " + type_name(1) + ")"
                       : "";
        };
        auto assignment = [&](int mode) -> std::string {
            // The count is tested first, so the first parameter is not read when there is none.
            bool same_result = count == 2 && result->equals(types[0]);
            if (same_result && modes[0] == mode && modes[1] == 0)
                return "";
            if (same_result)
                return r + " (*)(" + mode_words[mode] + " " + type_name(0) + ", in " + type_name(1) + ")";
            return std::string("T1 (*)(") + mode_words[mode] + " T1, in T2)";
        };
        std::string expected;
        bool rejected = false;
        switch (symbol->id) {
        case Symbol::OPERATOR_PLUS:
        case Symbol::OPERATOR_MINUS:
            expected = count == 1   ? unary()
                       : count == 2 ? binary()
                                    : "T1 (*)(in T2) or T1 (*)(in T2, in T3)";
            break;
        case Symbol::OPERATOR_NOT:
            expected = unary();
            break;
        case Symbol::OPERATOR_ASSIGN:
            // Plain assignment only writes its target, so the first parameter is out. The compound
            // forms below also read the old value and therefore need inout.
            expected = assignment(1);
            break;
        case Symbol::OPERATOR_PLUS_ASSIGN: case Symbol::OPERATOR_MINUS_ASSIGN:
        case Symbol::OPERATOR_STAR_ASSIGN: case Symbol::OPERATOR_SLASH_ASSIGN:
        case Symbol::OPERATOR_PERCENT_ASSIGN:
            expected = assignment(2);
            break;
        case Symbol::OPERATOR_INCREMENT:
        case Symbol::OPERATOR_DECREMENT:
            // No form is suggested for other counts; `rejected` makes sure the warning is given
            // although `expected` stays empty.
            if (count != 1 && count != 2)
                rejected = true;
            else if (!result->equals(types[0]))
                expected = "T (*)(inout T) or T (*)(inout T, in int)";
            else if (count == 2 && !(modes[1] == 0 && VSDK::skip_type_alias(types[1])->is_integer()))
                expected = r + " (*)(inout " + type_name(0) + ", in int)";
            else if (modes[0] != 2)
                expected = r + " (*)(inout " + type_name(0) + (count == 2 ? ", in int" : "") + ")";
            break;
        default:
            expected = binary();
            break;
        }
        if (!rejected && expected.empty())
            return;
        std::string text = r + " " + symbol->name + "(";
        for (int index = 0; index < count; ++index) {
            if (index)
                text += ", ";
            text += std::string(mode_words[modes[size_t(index)]]) + " " + type_name(index) + " " +
                    (names[size_t(index)] ? names[size_t(index)] : "");
        }
        text += ")";
        if (!expected.empty())
            text += ", should be " + expected;
        warning(Compiler_error(message_node(declaration), Compiler_error::OPERATOR_FORM,
                               text.c_str(), nullptr));
    }

    static bool is_definition(const St_node* node)
    {
        return node && (node == N::FUNCTION_DEFINITION || node == N::CONSTRUCTOR_DEFINITION ||
                        node == N::DESTRUCTOR_DEFINITION);
    }

    void return_from_target_scope()
    {
        if (m_return_scopes.empty())
            return;
        // When the function did not move to another scope, the remembered one is already current
        // again after leave_scope, and the transition leads to the scope the walk is in.
        m_table->transition_to_scope(m_return_scopes.back());
        m_return_scopes.pop_back();
    }

    // The scope a qualified name `S::f` declares into: the scope of shader S. Null after a
    // message, or when the name is not qualified.
    Environment_scope* qualified_target(const St_node* declarator,
                                        const std::vector<const St_node*>& names, bool has_body)
    {
        if (names.size() < 2)
            return nullptr;
        const char* member = node_text(names.back());
        // Inside a class a function belongs to that class anyway. The message quotes the
        // qualifiers joined again, such as `A::B::` for `A::B::f`.
        if (!m_classes.empty()) {
            std::string qualifiers;
            for (size_t index = 0; index + 1 < names.size(); ++index)
                qualifiers += text_of(names[index]) + "::";
            error(Compiler_error(message_node(declarator), Compiler_error::EXTRA_QUALIFICATION,
                                 qualifiers.c_str(),
                                 member));
            return nullptr;
        }
        Environment_scope* target = nullptr;
        bool all_shader = true;
        // Resolves the qualifiers from left to right. In `A::B::f` the A is looked up among all
        // visible types, but B only among the types declared in A's scope, so an unrelated global
        // B is not taken.
        for (size_t index = 0; index + 1 < names.size(); ++index) {
            const char* qualifier = node_text(names[index]);
            Symbol* symbol = m_symbols->get_symbol(qualifier ? qualifier : "");
            Definition* type = nullptr;
            if (!target)
                type = m_table->get_type_definition(symbol);
            else
                for (Definition* inner = target->type_definitions; inner && !type;
                     inner = inner->next_in_scope)
                    if (inner->symbol == symbol)
                        type = inner;
            if (!type) {
                error(Compiler_error(names[index], Compiler_error::UNKNOWN_TYPE,
                                     qualifier ? qualifier : "", nullptr));
                return nullptr;
            }
            if (!type->type || type->type->is_error())
                continue;
            // A type from a tree has its scope attached to the declaring node. A built-in type has
            // no node, and its scope is found through the type object.
            Environment_scope* scope = type->node ? type->node->get_associated_scope()
                                                  : m_table->get_type_scope(type->type);
            if (scope) {
                target = scope;
                all_shader = is_shader_scope(scope);
            } else {
                all_shader = false;
            }
        }
        if (!all_shader) {
            error(Compiler_error(names.back(), Compiler_error::STRUCT_METHODS, nullptr, nullptr));
            return nullptr;
        }
        // Outside its shader a method can only be defined; a qualified prototype is refused.
        if (!has_body) {
            error(Compiler_error(names.back(), Compiler_error::NOT_A_DEFINITION, nullptr, nullptr));
            return nullptr;
        }
        return target;
    }

    // Declares one function in the current scope, or for `S::f` in the shader's, and ties
    // prototypes to their body. When called for a qualified name it leaves the table in the
    // shader's scope, and return_from_target_scope takes it back after the body was walked.
    void declare_function(St_node* declaration, bool has_body)
    {
        const St_node* declarator = declaration ? declaration->get_child(N::FUNCTION_DECLARATOR) : nullptr;
        std::vector<const St_node*> names;
        for (const St_node* child = declarator ? declarator->get_first_child() : nullptr; child;
             child = child->get_sibling())
            if (child == N::IDENTIFIER)
                names.push_back(child);
        const St_node* name_node = names.empty() ? nullptr : names.back();
        const char* plain_name = node_text(name_node);
        if (!declaration || !plain_name)
            return;
        bool constructor = declaration == N::CONSTRUCTOR_DECLARATION;
        bool destructor = declaration == N::DESTRUCTOR_DECLARATION;
        // The tilde makes the destructor a symbol of its own, so it does not become an overload of
        // the constructors.
        std::string full_name = destructor ? std::string("~") + plain_name : plain_name;
        const char* name = full_name.c_str();
        Environment_scope* target = qualified_target(declarator, names, has_body);
        bool outside = target && target != m_table->get_curr_scope();
        // Moves before any type is looked up, so the result and parameter types of `S::f` are
        // searched from inside S, just as they were for the declaration in the shader.
        if (outside)
            m_table->transition_to_scope(target);
        IType* return_type = constructor || destructor
                                 ? builtin(T_VOID)
                                 : lookup_type(St_node::get_type_child(declaration));
        VSDK::Type_function* type = VSDK::Type_function::get_instance(
            return_type ? return_type : builtin(T_ERROR), name);
        if (const St_node* parameters = declaration->get_child(N::PARAMETER_LIST)) {
            for (const St_node* parameter = parameters->get_first_child(); parameter;
                 parameter = parameter->get_sibling()) {
                IType* parameter_type = lookup_type(St_node::get_type_child(parameter));
                if (parameter_type)
                    parameter_type = array_of(parameter_type, parameter);
                std::string mode = node_text(parameter->get_child(N::PARAMETER_MODE))
                                       ? node_text(parameter->get_child(N::PARAMETER_MODE))
                                       : "in";
                type->add_parameter(parameter_type ? parameter_type : builtin(T_ERROR),
                                    node_text(parameter),
                                    mode == "out"     ? VSDK::IType_function::MODE_OUT
                                    : mode == "inout" ? VSDK::IType_function::MODE_INOUT
                                                      : VSDK::IType_function::MODE_IN,
                                    true);
            }
        }
        Symbol* symbol = m_symbols->get_symbol(name);
        // The test relies on the operator symbols having consecutive ids, with OPERATOR_PLUS first
        // and OPERATOR_DECREMENT last.
        if (symbol->id >= Symbol::OPERATOR_PLUS && symbol->id <= Symbol::OPERATOR_DECREMENT)
            check_operator_type(declaration, symbol, type);
        // Earlier declarations of the same signature in this scope are found by key, so
        // thousands of overloads of one name cost no pairwise comparison.
        std::string key = std::to_string(m_table->get_curr_scope() ? m_table->get_curr_scope()->number : 0) +
                          " " + name + "(";
        // For f(float, int) in scope 12 the key is "12 f(float,int,". Modes and result are left
        // out on purpose of the match: f(float) and f(out float) meet under one key, and same_form
        // then reports them as different declarations.
        for (int position = 0; position < type->get_parameter_count(); ++position) {
            IType* parameter = nullptr;
            const char* parameter_name = nullptr;
            VSDK::IType_function::Mode mode = VSDK::IType_function::MODE_IN;
            type->get_parameter(position, &parameter, &parameter_name, &mode);
            key += std::string(parameter->get_name()) + ",";
        }
        auto earlier = m_signatures.find(key);
        Definition* same = earlier == m_signatures.end() ? nullptr : earlier->second;
        Definition* definition = m_table->enter_definition(symbol, declaration);
        definition->set_type(type);
        // The type is still used further down; it stays valid because the definition took a
        // reference of its own in the step before.
        type->release();
        declaration->set_definition(definition);
        declaration->set_symbol(symbol);
        // Asks for the current scope, which for `S::f` is already the shader's, so methods defined
        // outside get the same flags as those inside.
        if (is_shader_scope(m_table->get_curr_scope())) {
            definition->flags |= Definition::SHADER_METHOD;
            if (symbol == Symbol::SYM_MAIN)
                definition->flags |= Definition::MAIN;
        }
        if (constructor || destructor) {
            definition->flags |= constructor ? Definition::CONSTRUCTOR : Definition::DESTRUCTOR;
            if (node_text(declaration) && std::string(node_text(declaration)) == "const")
                definition->flags |= Definition::CONST_MEMBER;
        }
        if (has_body)
            definition->flags |= Definition::DEFINITE;
        // Provisional: the flag is taken back below if the shader declared a matching method, so
        // it remains only on definitions that were reported.
        if (outside)
            definition->flags |= Definition::OUTSIDE_SCOPE;
        bool differs = same && !same_form(same, type);
        if (same) {
            // The earlier declaration may be a prototype whose body is known by now. Following
            // `definite` finds that body, so a second one is caught in this case as well.
            Definition* body = same->has_body() ? same : same->definite;
            if (has_body && body) {
                error(Compiler_error(name_node, Compiler_error::REDEFINED_FUNCTION, name, nullptr));
                previous_definition(body);
            } else if (differs) {
                error(Compiler_error(name_node, Compiler_error::DIFFERENT_REDECLARATION, name,
                                     nullptr));
                previous_definition(same);
            } else if (has_body) {
                // The body settles the prototypes that were waiting under this key. After `f(int);
                // f(int); f(int) {}` both prototypes lead to the third definition, and the waiting
                // list is removed.
                for (Definition* prototype : m_prototypes[key])
                    prototype->definite = definition;
                m_prototypes.erase(key);
            }
            // The opposite order: a prototype that comes after the body is linked at once and
            // never waits.
            if (!has_body && body && !differs)
                definition->definite = body;
        }
        // A method defined outside its shader must repeat a declaration the shader made.
        if (outside && (!same || differs))
            error(Compiler_error(name_node, Compiler_error::UNDECLARED_OUTSIDE, name, nullptr));
        else if (outside)
            definition->flags &= ~unsigned(Definition::OUTSIDE_SCOPE);
        if (!has_body && !definition->definite && !differs)
            m_prototypes[key].push_back(definition);
        // The first declaration stays the entry for its key even when a body follows, since that
        // body is reached through `definite`. It is replaced only by a body that could not be
        // linked to it, because the two differ in form.
        if (!same || (has_body && !same->has_body() && !same->definite))
            m_signatures[key] = definition;
    }

    Definition_table* m_table;
    Symbol_table* m_symbols;
    // Indexed by state variable id; holds the definitions of the global scope, without the
    // synonyms.
    std::vector<Definition*> m_state_var_defs;
    Definition* m_state_type = nullptr;
    std::unordered_map<const Symbol*, Definition*> m_state_members;
    std::vector<Environment_scope*> m_return_scopes;
    std::unordered_set<const St_node*> m_entered_methods;
    // From symbol id to the first identifier with that external name in the open shader.
    std::map<unsigned, const St_node*> m_external_names;
    // Borrowed from the type lookup, and overwritten by the next specifiers. It is meaningful only
    // between the specifiers and the declarators behind them.
    IType* m_pending_type = nullptr;
    // The classes now open, innermost last, with null for a nameless one.
    std::vector<Definition*> m_classes;
    // Per open class: whether it is a shader, and the name uses in its methods that wait for
    // the class's own declarations.
    struct Member_uses {
        bool shader;
        std::vector<std::pair<St_node*, Compiler_error::Error_code>> uses;
    };
    std::vector<Member_uses> m_member_uses;
    // Counts open function definitions. Prototypes do not raise it, so it separates declarations
    // inside a body from those of a class or the unit.
    int m_function_depth = 0;
    std::unordered_map<std::string, Definition*> m_signatures;
    // Prototypes still waiting for a body, under the same key as in `m_signatures`. An entry goes
    // away when the body arrives.
    std::unordered_map<std::string, std::vector<Definition*>> m_prototypes;
};

} // namespace

// Fills the outermost scope in a fixed order: built-in names first, then the library trees, the
// imported ones and finally the unit, so each tree can use the names of those before it. The same
// Name_walk object runs through them all, which lets a body in one tree settle a prototype from an
// earlier one.
void run_name_walk(Compilation_unit* unit, Definition_table& table, Symbol_table& symbols,
                   const Semantic_inputs& inputs, const Analysis& builtins,
                   St_node* standard_tree, const Tree_copies& imported)
{
    Name_walk names(unit, &table, &symbols, inputs, &builtins);
    table.enter_scope(nullptr);
    names.enter_builtins();
    names.enter_state_funcs(nullptr);
    names.enter_builtin_type_scopes();
    names.enter_texture_lookups();
    names.enter_state_variables(nullptr);
    // Comes after the global state variables were entered, and leaves them in place as the meaning
    // of the bare names.
    names.enter_state_structure();
    if (inputs.stdlib)
        walk_tree(inputs.stdlib, names);
    if (standard_tree) {
        // Set only around the standard tree, so the trees walked before and after it are not
        // treated as imports.
        names.set_importing(true);
        walk_tree(standard_tree, names);
        names.set_importing(false);
    }
    for (const auto& tree : imported)
        walk_tree(tree.get(), names);
    walk_tree(unit->get_root(), names);
    // Closes the outermost scope. The nodes keep pointing at their definitions, which belong to
    // the table, so the table has to outlive the use of the bound trees.
    table.leave_scope();
}

} // namespace WALKS
} // namespace SYNTAX_TREE
} // namespace QV
