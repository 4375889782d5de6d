// The tree walks of the name, type and semantic passes. Each walk keeps its own stack of
// (node, next child) frames, so a tree as deep as the parser can build costs heap only.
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

using VSDK::ISyntax_tree;
using VSDK::IType;
typedef ISyntax_tree N;

namespace {

const Compiler_error::Error_code REDEFINED_VARIABLE = Compiler_error::Error_code(24);
const Compiler_error::Error_code REDEFINED_FUNCTION = Compiler_error::Error_code(25);
const Compiler_error::Error_code MISSING_RETURN = Compiler_error::Error_code(49);
const Compiler_error::Error_code BREAK_OUTSIDE = Compiler_error::Error_code(68);
const Compiler_error::Error_code CONTINUE_OUTSIDE = Compiler_error::Error_code(69);
const Compiler_error::Error_code UNREACHABLE = Compiler_error::Error_code(115);
const Compiler_error::Error_code NOT_A_STRUCT = Compiler_error::Error_code(6);
const Compiler_error::Error_code UNKNOWN_MEMBER = Compiler_error::Error_code(8);
const Compiler_error::Error_code DUPLICATE_CASE = Compiler_error::Error_code(66);
const Compiler_error::Error_code LVALUE_REQUIRED = Compiler_error::Error_code(85);
const Compiler_error::Error_code PREVIOUS_DEFINITION = Compiler_error::Error_code(101);
const Compiler_error::Error_code MIXED_SWIZZLE = Compiler_error::Error_code(104);
const Compiler_error::Error_code NOT_A_SWIZZLE = Compiler_error::Error_code(105);
const Compiler_error::Error_code SWIZZLE_RANGE = Compiler_error::Error_code(106);
const Compiler_error::Error_code ILLEGAL_ASSIGNMENT = Compiler_error::Error_code(107);
const Compiler_error::Error_code ILLEGAL_MAIN_ASSIGNMENT = Compiler_error::Error_code(108);
const Compiler_error::Error_code UNHANDLED_CASE = Compiler_error::Error_code(113);
const Compiler_error::Error_code DEPRECATED_USE = Compiler_error::Error_code(116);
const Compiler_error::Error_code DIFFERENT_REDECLARATION = Compiler_error::Error_code(110);
const Compiler_error::Error_code NOT_A_FUNCTION = Compiler_error::Error_code(109);
const Compiler_error::Error_code STRUCT_METHODS = Compiler_error::Error_code(17);
const Compiler_error::Error_code REDEFINED_PARAMETER = Compiler_error::Error_code(27);
const Compiler_error::Error_code REDEFINED_TYPE = Compiler_error::Error_code(35);
const Compiler_error::Error_code REDEFINED_ENUM_VALUE = Compiler_error::Error_code(36);
const Compiler_error::Error_code UNION_UNSUPPORTED = Compiler_error::Error_code(121);
const Compiler_error::Error_code OPERATOR_FORM = Compiler_error::Error_code(103);
const Compiler_error::Error_code BOOLEAN_ARRAY_SIZE = Compiler_error::Error_code(2);
const Compiler_error::Error_code NEGATIVE_ARRAY_SIZE = Compiler_error::Error_code(3);
const Compiler_error::Error_code ARRAY_SIZE_NOT_CONSTANT = Compiler_error::Error_code(4);
const Compiler_error::Error_code UNKNOWN_BLOCK = Compiler_error::Error_code(52);
const Compiler_error::Error_code REDEFINED_IDENTIFIER = Compiler_error::Error_code(83);
const Compiler_error::Error_code SHADOWED_PARAMETER = Compiler_error::Error_code(102);
const Compiler_error::Error_code EXTERNAL_NOT_INPUT = Compiler_error::Error_code(123);
const Compiler_error::Error_code UNKNOWN_OPERATOR = Compiler_error::Error_code(14);
const Compiler_error::Error_code EXTERNAL_NAME_USED = Compiler_error::Error_code(125);
const Compiler_error::Error_code EXTERNAL_ANNOTATION_IGNORED = Compiler_error::Error_code(124);
const Compiler_error::Error_code UNDECLARED_OUTSIDE = Compiler_error::Error_code(98);
const Compiler_error::Error_code EXTRA_QUALIFICATION = Compiler_error::Error_code(119);
const Compiler_error::Error_code NOT_A_DEFINITION = Compiler_error::Error_code(120);
const Compiler_error::Error_code INDEX_NON_ARRAY = Compiler_error::Error_code(20);
const Compiler_error::Error_code INDEX_RANGE = Compiler_error::Error_code(22);
const Compiler_error::Error_code RETURN_IN_VOID = Compiler_error::Error_code(46);
const Compiler_error::Error_code RETURN_VALUE_EXPECTED = Compiler_error::Error_code(47);
const Compiler_error::Error_code RETURN_INCOMPATIBLE = Compiler_error::Error_code(48);
const Compiler_error::Error_code TEST_NOT_BOOL = Compiler_error::Error_code(62);
const Compiler_error::Error_code FOREACH_TYPE = Compiler_error::Error_code(63);
const Compiler_error::Error_code SWITCH_TYPE = Compiler_error::Error_code(64);
const Compiler_error::Error_code CASE_TYPE = Compiler_error::Error_code(65);
const Compiler_error::Error_code CONDITIONAL_TYPES = Compiler_error::Error_code(67);
const Compiler_error::Error_code ILLEGAL_INDEX = Compiler_error::Error_code(71);
const Compiler_error::Error_code NO_SUCH_MEMBER = Compiler_error::Error_code(77);
const Compiler_error::Error_code BAD_INPUT = Compiler_error::Error_code(86);
const Compiler_error::Error_code BAD_OUTPUT = Compiler_error::Error_code(87);

// The state variables in id order, which is also the field order of the "state" structure.
enum State_shape { PLAIN, READ_ONLY, READ_ONLY_ARRAY };
const struct {
    const char* name;
    int type;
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
    int stands_for;
} state_synonyms[] = {{"texture_tangent", 8},
                      {"texture_binormal", 9},
                      {"light_texture_tangent", 73},
                      {"light_texture_binormal", 74}};

// The state functions in entry order; parameters are "type name" or "mode type name".
const struct {
    int id;
    const char* name;
    const char* result;
    const char* parameters;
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
const struct {
    const char* type;
    Member_entry entry;
    const char* name;
    const char* parameters;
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

// Pre-order enter, post-order leave; `enter` returns false to skip a subtree.
template <class Visitor>
void walk_tree(St_node* root, Visitor& visitor)
{
    struct Frame {
        St_node* node;
        St_node* parent;
        St_node* next;
    };
    std::vector<Frame> frames;
    for (St_node* top = root; top; top = nullptr) {
        if (!visitor.enter(top, nullptr))
            return;
        frames.push_back(Frame{top, nullptr, top->get_first_child()});
    }
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next) {
            St_node* child = frame.next;
            St_node* parent = frame.node;
            frame.next = child->get_sibling();
            if (visitor.enter(child, parent))
                frames.push_back(Frame{child, parent, child->get_first_child()});
            continue;
        }
        St_node* node = frame.node;
        St_node* parent = frame.parent;
        frames.pop_back();
        visitor.leave(node, parent);
    }
}

const St_node* declarator_name(const St_node* declaration)
{
    // The last identifier: `S::f` names f.
    const St_node* declarator = declaration ? declaration->get_child(N::FUNCTION_DECLARATOR) : nullptr;
    const St_node* name = nullptr;
    for (const St_node* child = declarator ? declarator->get_first_child() : nullptr; child;
         child = child->get_sibling())
        if (child == N::IDENTIFIER)
            name = child;
    return name;
}

bool is_function_definition(const St_node* node)
{
    return node == N::FUNCTION_DEFINITION || node == N::CONSTRUCTOR_DEFINITION ||
           node == N::DESTRUCTOR_DEFINITION;
}

bool is_statement(const St_node* node)
{
    switch (node->St_node::get_node_type()) {
    case N::EXPRESSION_STATEMENT: case N::VARIABLE_DECLARATION: case N::RETURN_STATEMENT:
    case N::BREAK_STATEMENT: case N::CONTINUE_STATEMENT: case N::CONDITIONAL_STATEMENT:
    case N::DO_WHILE_LOOP: case N::WHILE_LOOP: case N::FOR_LOOP: case N::FOREACH_LOOP:
    case N::SWITCH_STATEMENT: case N::BLOCK: case N::SKIP_STATEMENT:
        return true;
    default:
        return false;
    }
}

bool is_loop(const St_node* node)
{
    return node == N::DO_WHILE_LOOP || node == N::WHILE_LOOP || node == N::FOR_LOOP ||
           node == N::FOREACH_LOOP;
}

// ---------------------------------------------------------------------------------------------
// Name walk

class Name_walk : public Analysis {
public:
    Name_walk(Compilation_unit* unit, Definition_table* table, Symbol_table* symbols,
              const Semantic_inputs& inputs, const Analysis* same_run)
        : Analysis(unit, inputs.language_compatibility, inputs.standard_unit, same_run), m_table(table),
          m_symbols(symbols)
    {
    }

    void enter_builtins()
    {
        for (int index = 0; index < BUILTIN_COUNT; ++index) {
            IType* type = builtin(index);
            if (index == T_ANY || index == T_ERROR)
                continue;
            if (get_language_compatibility() <= 2 && type->is_color3())
                continue;
            Definition* definition =
                m_table->enter_type_definition(m_symbols->get_symbol(type->get_name()), nullptr);
            definition->set_type(type);
        }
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
        std::vector<Definition*> by_id;
        int id = 0;
        for (const auto& row : state_variables) {
            IType* type = builtin(row.type);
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
            if (!state_type)
                m_state_var_defs.push_back(definition);
            if (state_type)
                state_type->add_field(type, row.name);
        }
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
            definition->definite = target;
        }
    }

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
        static thread_local std::unordered_map<const char*, std::vector<Parameter_text>> split;
        auto found = split.find(parameters);
        if (found != split.end())
            return found->second;
        std::vector<Parameter_text>& items = split[parameters];
        std::string list = parameters;
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find(", ", start);
            if (end == std::string::npos)
                end = list.size();
            std::vector<std::string> words;
            for (size_t at = start; at < end;) {
                size_t blank = list.find(' ', at);
                if (blank == std::string::npos || blank > end)
                    blank = end;
                words.push_back(list.substr(at, blank - at));
                at = blank + 1;
            }
            start = end + 2;
            if (words.size() < 2)
                continue;
            VSDK::IType_function::Mode mode = VSDK::IType_function::MODE_IN;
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
        type->release();
        return definition;
    }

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
            if (!current || std::strcmp(current, row.type) != 0) {
                if (current)
                    m_table->leave_scope();
                current = row.type;
                IType* type = builtin_type_named(row.type);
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
        if (get_language_compatibility() < 3)
            return;
        VSDK::Type_struct* type = VSDK::Type_struct::get_instance("state");
        Definition* definition =
            m_table->enter_type_definition(m_symbols->get_symbol("state"), nullptr);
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
        m_table->leave_scope();
        m_state_type = definition;
        type->release();
    }

    bool enter(St_node* node, St_node* parent)
    {
        switch (node->St_node::get_node_type()) {
        case N::ANNOTATION_BLOCK:
            return false;
        case N::FUNCTION_DEFINITION:
        case N::CONSTRUCTOR_DEFINITION:
        case N::DESTRUCTOR_DEFINITION:
            m_return_scopes.push_back(m_table->get_curr_scope());
            if (!m_entered_methods.count(node->get_first_child()))
                declare_function(node->get_first_child(), true);
            m_table->enter_scope(node);
            ++m_function_depth;
            break;
        case N::FUNCTION_DECLARATION:
        case N::CONSTRUCTOR_DECLARATION:
        case N::DESTRUCTOR_DECLARATION:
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
            node->set_symbol(m_symbols->get_symbol(node_text(node)));
            const char* name = node_text(node->get_child(N::IDENTIFIER));
            if (node_text(node) && std::strcmp(node_text(node), "union") == 0)
                error(Compiler_error(node, UNION_UNSUPPORTED, nullptr, nullptr));
            if (name) {
                Symbol* symbol = m_symbols->get_symbol(name);
                Definition* earlier = m_table->get_type_definition(symbol);
                if (earlier && earlier->scope == m_table->get_curr_scope()) {
                    error(Compiler_error(node, REDEFINED_TYPE, name, nullptr));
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
            m_classes.push_back(definition);
            if (definition)
                m_table->enter_scope(definition->type, node, m_symbols->get_symbol(name));
            else
                m_table->enter_scope(node);
            m_member_uses.push_back(Member_uses{is_shader_scope(m_table->get_curr_scope()), {}});
            if (is_shader_scope(m_table->get_curr_scope())) {
                set_section(1);
                enter_methods(node);
            }
            break;
        }
        case N::ENUM_DECLARATION:
            declare_enum(node);
            return false;
        case N::CLASS_BLOCK:
            node->set_symbol(m_symbols->get_symbol(node_text(node)));
            if (get_section() != 0 && !set_section_from_symbol(node->get_symbol()))
                error(Compiler_error(message_node(node), UNKNOWN_BLOCK, node_text(node), nullptr));
            break;
        case N::PARAMETER_MODE:
            node->set_symbol(m_symbols->get_symbol(node_text(node)));
            break;
        case N::SIMPLE_TYPE:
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
            declare_variable(node, m_pending_type, node);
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
            m_pending_type = decorate_type(lookup_type(St_node::get_type_child(node)), modifiers);
            break;
        }
        case N::CONDITION:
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
            m_table->leave_scope();
            return_from_target_scope();
            break;
        case N::CLASS_DECLARATION:
            bind_member_uses();
            m_classes.pop_back();
            m_table->leave_scope();
            set_section(0);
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
            if (given && node_text(given) &&
                (given == N::INT_LITERAL_DEC || given == N::INT_LITERAL_HEX ||
                 given == N::INT_LITERAL_OCT))
                value = std::strtoll(node_text(given), nullptr, given == N::INT_LITERAL_DEC ? 10 : 0);
            Symbol* symbol = m_symbols->get_symbol(member_name);
            Definition* earlier = m_table->get_definition(symbol);
            if (earlier && earlier->node && earlier->node == N::ENUM_MEMBER) {
                error(Compiler_error(member, REDEFINED_ENUM_VALUE, member_name, nullptr));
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
        St_node* block = identifier->get_child(N::ANNOTATION_BLOCK);
        St_node* annotation = block ? block->get_first_child() : nullptr;
        while (annotation && !(node_text(annotation) && std::strcmp(node_text(annotation), "external_name") == 0))
            annotation = annotation->get_sibling();
        if (!annotation)
            return;
        if (identifier->get_child(N::EXTERNAL_NAME)) {
            warning(Compiler_error(message_node(annotation), EXTERNAL_ANNOTATION_IGNORED, nullptr, nullptr));
        } else {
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
        if (is_shader_scope(m_table->get_curr_scope()) && m_function_depth == 0)
            take_external_name_annotation(identifier);
        St_node* external = identifier->get_child(N::EXTERNAL_NAME);
        if (!external)
            return;
        const char* text = node_text(external);
        if (!is_shader_scope(m_table->get_curr_scope()) || get_section() != 2 || m_function_depth > 0) {
            error(Compiler_error(message_node(external), EXTERNAL_NOT_INPUT, nullptr, nullptr));
            return;
        }
        Symbol* symbol = m_symbols->get_symbol(text ? text : "");
        external->set_symbol(symbol);
        auto entered = m_external_names.emplace(symbol->id, identifier);
        if (entered.second)
            return;
        error(Compiler_error(identifier, EXTERNAL_NAME_USED, symbol->name.c_str(), nullptr));
        Compiler_error previous(entered.first->second, PREVIOUS_DEFINITION, symbol->name.c_str(), nullptr);
        previous.severity = Compiler_error::NOTE;
        note(previous);
    }

    // `typedef T name;`: the name stands for T itself.
    void declare_typedef(St_node* node)
    {
        St_node* name_node = node->get_child(N::IDENTIFIER);
        const char* name = node_text(name_node);
        IType* type = lookup_type(St_node::get_type_child(node));
        if (!name || !type)
            return;
        Symbol* symbol = m_symbols->get_symbol(name);
        if (Definition* earlier = m_table->get_type_definition(symbol)) {
            error(Compiler_error(name_node, REDEFINED_IDENTIFIER, name, nullptr));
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
        for (const Definition* open : m_classes)
            if (open && open->type == type)
                return true;
        return false;
    }

    void add_field(St_node* name_node, IType* field_type)
    {
        if (m_classes.empty() || m_function_depth > 0 || !m_classes.back() || !node_text(name_node))
            return;
        VSDK::IType_struct* type =
            m_classes.back()->type ? m_classes.back()->type->as_struct() : nullptr;
        if (type && m_pending_type && field_type && !field_type->is_error() &&
            !is_open_class(field_type) && type->find_field(node_text(name_node)) < 0)
            type->add_field(field_type, node_text(name_node));
    }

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
        if (m_table->get_definition(state) || m_table->get_type_definition(state) != m_state_type)
            return;
        Symbol* symbol = m_symbols->get_symbol(node_text(member));
        auto found = m_state_members.find(symbol);
        Definition* definition = found == m_state_members.end() ? nullptr : found->second;
        bool variable = definition && member == N::MEMBER_VARIABLE_ID &&
                        (definition->flags & Definition::STATE_VARIABLE);
        bool function = definition && member == N::METHOD_CALL &&
                        (definition->flags & Definition::STATE_FUNCTION);
        if (!variable && !function) {
            object->set_symbol(state);
            object->set_definition(m_state_type);
            return;
        }
        // The member's own children (a call's arguments) move up to the selection.
        node->remove_child(object);
        object->delete_tree();
        node->remove_child(member);
        std::vector<St_node*> moved;
        for (St_node* child = member->get_first_child(); child; child = child->get_sibling())
            moved.push_back(child);
        member->clear_children(false);
        St_node* last = nullptr;
        for (St_node* child : moved)
            last = node->append_child(child, last);
        node->set_node_type(variable ? N::VARIABLE_ID : N::FUNCTION_CALL);
        node->set_string_data(symbol->name.c_str());
        node->set_line(member->get_line());
        node->set_start_offset(member->get_start_offset());
        node->set_end_offset(member->get_end_offset());
        member->delete_tree();
        node->set_symbol(symbol);
        bind_definition(node, definition);
    }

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
        node->set_definition(m_table->enter_error(symbol));
    }

    // At the end of a class, with its scope current: binds the uses `bind` put off.
    void bind_member_uses()
    {
        if (m_member_uses.empty())
            return;
        std::vector<std::pair<St_node*, Compiler_error::Error_code>> uses;
        uses.swap(m_member_uses.back().uses);
        m_member_uses.pop_back();
        for (const auto& use : uses) {
            St_node* node = use.first;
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
                bool named = (definition->flags & Definition::STATE_SYNONYM) &&
                             !definition->has_body() && replacement && replacement->symbol &&
                             !(replacement->flags & Definition::DEPRECATED);
                warning(Compiler_error(node, DEPRECATED_USE, name,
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
        int32_t data = id;
        node->set_node_type(N::STATE_VARIABLE_REFERENCE);
        node->set_data(reinterpret_cast<const char*>(&data), int(sizeof data));
    }

    // A reference by id, as a stored or generated tree carries it.
    void bind_state_variable_reference(St_node* node)
    {
        int32_t id = -1;
        if (node->get_data_size() == int(sizeof id) && node->get_data())
            std::memcpy(&id, node->get_data(), sizeof id);
        const char* name = id >= 0 && size_t(id) < sizeof state_variables / sizeof state_variables[0]
                               ? state_variables[id].name
                               : nullptr;
        Symbol* symbol = m_symbols->get_symbol(name ? name : "<state variable>");
        node->set_symbol(symbol);
        Definition* definition = id >= 0 && size_t(id) < m_state_var_defs.size()
                                     ? m_state_var_defs[size_t(id)]
                                     : nullptr;
        if (!definition) {
            std::string text = "unknown state variable \"" + symbol->name + "\"";
            fatal(Compiler_error(node, Compiler_error::Error_code(117), text.c_str(), nullptr));
            node->set_definition(m_table->enter_error(symbol));
            return;
        }
        if (definition->flags & Definition::DEPRECATED)
            warning(Compiler_error(node, DEPRECATED_USE, symbol->name.c_str(), nullptr));
        node->set_definition(definition);
    }

    void declare_variable(St_node* name_node, IType* type, St_node* declaring)
    {
        const char* name = node_text(name_node);
        if (!name)
            return;
        Symbol* symbol = m_symbols->get_symbol(name);
        Definition* visible = m_table->get_definition(symbol);
        if (visible && visible->scope == m_table->get_curr_scope() && visible->node) {
            error(Compiler_error(name_node,
                                 declaring == N::PARAMETER_DECLARATION ? REDEFINED_PARAMETER
                                                                       : REDEFINED_VARIABLE,
                                 name, nullptr));
            previous_definition(visible);
        }
        else if (visible && visible->node && visible->node == N::PARAMETER_DECLARATION &&
                 !(declaring == N::PARAMETER_DECLARATION) && m_function_depth > 0)
            warning(Compiler_error(name_node, SHADOWED_PARAMETER, name, nullptr));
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
                if (result > 0x7fffffff || result < -0x7fffffffLL - 1)
                    return false;
                values.push_back(result);
                continue;
            }
            default:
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
        for (auto dimension = dimensions.rbegin(); dimension != dimensions.rend(); ++dimension) {
            const St_node* size = (*dimension)->get_first_child();
            long long count = -1;
            if (!size) {
                count = -1;
            } else if (size == N::BOOL_LITERAL) {
                error(Compiler_error(*dimension, BOOLEAN_ARRAY_SIZE, nullptr, nullptr));
                return m_table->get_error_type();
            } else if (size->St_node::get_node_type() >= N::INT_LITERAL_DEC &&
                       size->St_node::get_node_type() <= N::STRING_LITERAL) {
                count = size->parse_to_int();
                if (count < 0) {
                    error(Compiler_error(*dimension, NEGATIVE_ARRAY_SIZE, nullptr, int(count)));
                    return m_table->get_error_type();
                }
            } else if (!fold_int(size, &count)) {
                error(Compiler_error(*dimension, ARRAY_SIZE_NOT_CONSTANT, nullptr, nullptr));
                count = -1;
            }
            type = count >= 0 ? get_array_type(type, int(count)) : get_array_type(type);
        }
        return type;
    }

    // Same parameter modes, extra arguments and result: a declaration may repeat another.
    static bool same_form(const Definition* earlier, const VSDK::IType_function* later)
    {
        const VSDK::IType_function* first =
            earlier->type ? VSDK::skip_type_alias(earlier->type)->as_function() : nullptr;
        if (!first || first->get_parameter_count() != later->get_parameter_count() ||
            first->get_varargs() != later->get_varargs())
            return false;
        const IType* a = first->get_return_type();
        const IType* b = later->get_return_type();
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
        if (!at || !earlier->symbol)
            return;
        Compiler_error previous(at, PREVIOUS_DEFINITION, earlier->symbol->name.c_str(), nullptr);
        previous.severity = Compiler_error::NOTE;
        note(previous);
    }

    // A shader's methods are known in the whole shader, before and after their place.
    void enter_methods(St_node* shader)
    {
        std::vector<St_node*> pending{shader};
        while (!pending.empty()) {
            St_node* node = pending.back();
            pending.pop_back();
            for (St_node* child = node->get_first_child(); child; child = child->get_sibling()) {
                if (child == N::CLASS_BLOCK_LIST || child == N::CLASS_BLOCK)
                    pending.push_back(child);
                else if (is_definition(child) && child->get_first_child()) {
                    declare_function(child->get_first_child(), true);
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
        static const char* const mode_words[] = {"in", "out", "inout"};
        const IType* result = function->get_return_type();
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
            expected = assignment(1);
            break;
        case Symbol::OPERATOR_PLUS_ASSIGN: case Symbol::OPERATOR_MINUS_ASSIGN:
        case Symbol::OPERATOR_STAR_ASSIGN: case Symbol::OPERATOR_SLASH_ASSIGN:
        case Symbol::OPERATOR_PERCENT_ASSIGN:
            expected = assignment(2);
            break;
        case Symbol::OPERATOR_INCREMENT:
        case Symbol::OPERATOR_DECREMENT:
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
        warning(Compiler_error(message_node(declaration), OPERATOR_FORM, text.c_str(), nullptr));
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
        if (!m_classes.empty()) {
            std::string qualifiers;
            for (size_t index = 0; index + 1 < names.size(); ++index)
                qualifiers += std::string(node_text(names[index]) ? node_text(names[index]) : "") + "::";
            error(Compiler_error(message_node(declarator), EXTRA_QUALIFICATION, qualifiers.c_str(),
                                 member));
            return nullptr;
        }
        Environment_scope* target = nullptr;
        bool all_shader = true;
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
            error(Compiler_error(names.back(), STRUCT_METHODS, nullptr, nullptr));
            return nullptr;
        }
        if (!has_body) {
            error(Compiler_error(names.back(), NOT_A_DEFINITION, nullptr, nullptr));
            return nullptr;
        }
        return target;
    }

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
        std::string full_name = destructor ? std::string("~") + plain_name : plain_name;
        const char* name = full_name.c_str();
        Environment_scope* target = qualified_target(declarator, names, has_body);
        bool outside = target && target != m_table->get_curr_scope();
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
        if (symbol->id >= Symbol::OPERATOR_PLUS && symbol->id <= Symbol::OPERATOR_DECREMENT)
            check_operator_type(declaration, symbol, type);
        // Earlier declarations of the same signature in this scope are found by key, so
        // thousands of overloads of one name cost no pairwise comparison.
        std::string key = std::to_string(m_table->get_curr_scope() ? m_table->get_curr_scope()->number : 0) +
                          " " + name + "(";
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
        type->release();
        declaration->set_definition(definition);
        declaration->set_symbol(symbol);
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
        if (outside)
            definition->flags |= Definition::OUTSIDE_SCOPE;
        bool differs = same && !same_form(same, type);
        if (same) {
            Definition* body = same->has_body() ? same : same->definite;
            if (has_body && body) {
                error(Compiler_error(name_node, REDEFINED_FUNCTION, name, nullptr));
                previous_definition(body);
            } else if (differs) {
                error(Compiler_error(name_node, DIFFERENT_REDECLARATION, name, nullptr));
                previous_definition(same);
            } else if (has_body) {
                for (Definition* prototype : m_prototypes[key])
                    prototype->definite = definition;
                m_prototypes.erase(key);
            }
            if (!has_body && body && !differs)
                definition->definite = body;
        }
        // A method defined outside its shader must repeat a declaration the shader made.
        if (outside && (!same || differs))
            error(Compiler_error(name_node, UNDECLARED_OUTSIDE, name, nullptr));
        else if (outside)
            definition->flags &= ~unsigned(Definition::OUTSIDE_SCOPE);
        if (!has_body && !definition->definite && !differs)
            m_prototypes[key].push_back(definition);
        if (!same || (has_body && !same->has_body() && !same->definite))
            m_signatures[key] = definition;
    }

    Definition_table* m_table;
    Symbol_table* m_symbols;
    std::vector<Definition*> m_state_var_defs;
    Definition* m_state_type = nullptr;
    std::unordered_map<const Symbol*, Definition*> m_state_members;
    std::vector<Environment_scope*> m_return_scopes;
    std::unordered_set<const St_node*> m_entered_methods;
    std::map<unsigned, const St_node*> m_external_names;
    IType* m_pending_type = nullptr;
    std::vector<Definition*> m_classes;
    // Per open class: whether it is a shader, and the name uses in its methods that wait for
    // the class's own declarations.
    struct Member_uses {
        bool shader;
        std::vector<std::pair<St_node*, Compiler_error::Error_code>> uses;
    };
    std::vector<Member_uses> m_member_uses;
    int m_function_depth = 0;
    std::unordered_map<std::string, Definition*> m_signatures;
    std::unordered_map<std::string, std::vector<Definition*>> m_prototypes;
};

// ---------------------------------------------------------------------------------------------
// Type walk

class Type_walk : public Type_analysis {
public:
    using Type_analysis::Type_analysis;

    bool enter(St_node* node, St_node*)
    {
        if (node == N::ANNOTATION_BLOCK)
            return false;
        if (Environment_scope* scope = node->get_associated_scope())
            m_table->transition_to_scope(scope);
        if (node == N::CLASS_DECLARATION && is_shader_scope(node->get_associated_scope()))
            set_section(1);
        if (node == N::CLASS_BLOCK && get_section() != 0)
            set_section_from_symbol(node->get_symbol());
        if (is_function_definition(node)) {
            St_node* declaration = node->get_first_child();
            Definition* definition = declaration ? declaration->get_definition() : nullptr;
            if (definition) {
                m_graph->add_node(definition);
                set_current_function(definition);
            }
        }
        return true;
    }

    void leave(St_node* node, St_node*)
    {
        type_node(node);
        if (is_function_definition(node))
            set_current_function(nullptr);
        if (node == N::CLASS_DECLARATION)
            set_section(0);
        if (Environment_scope* scope = node->get_associated_scope())
            m_table->transition_to_scope(scope->parent);
    }

private:
    static bool is_operator(const St_node* node)
    {
        switch (node->St_node::get_node_type()) {
        case N::ASSIGNMENT_EXPRESSION: case N::OR_EXPRESSION: case N::XOR_EXPRESSION:
        case N::AND_EXPRESSION: case N::EQUALITY_EXPRESSION: case N::RELATIONAL_EXPRESSION:
        case N::ADDITIVE_EXPRESSION: case N::MULTIPLICATIVE_EXPRESSION: case N::UNARY_EXPRESSION:
        case N::PRE_INCREMENT_EXPRESSION: case N::PRE_DECREMENT_EXPRESSION:
        case N::POST_INCREMENT_EXPRESSION: case N::POST_DECREMENT_EXPRESSION:
            return true;
        default:
            return false;
        }
    }

    bool operators_declared()
    {
        if (m_operators_declared < 0) {
            m_operators_declared = 0;
            for (unsigned id = Symbol::OPERATOR_PLUS; id <= Symbol::OPERATOR_DECREMENT; ++id) {
                const Symbol* symbol = m_symbols->get_symbol_for_id(id);
                if (symbol && m_table->get_definition(symbol))
                    m_operators_declared = 1;
            }
        }
        return m_operators_declared == 1;
    }
    int m_operators_declared = -1;
    std::unordered_map<const Definition*, Definition*> m_newest;

    // A scope reopened by the walk shows its first declaration of a name; candidates run
    // from the newest one back, found once per overload set.
    Definition* newest_of(Definition* declared)
    {
        Definition*& newest = m_newest[declared];
        if (!newest) {
            newest = declared;
            while (newest->next_declaration)
                newest = newest->next_declaration;
        }
        return newest;
    }

    // Choices already made, by overload set and argument types: many calls of a name with
    // thousands of overloads rank its candidates once per distinct argument list.
    typedef std::vector<const void*> Choice_key;
    std::vector<Definition*>* choice_for(const Definition* head,
                                         const std::vector<const IType*>& arguments)
    {
        Choice_key key(1, head);
        key.insert(key.end(), arguments.begin(), arguments.end());
        auto found = m_choices.find(key);
        return found == m_choices.end() ? nullptr : &found->second;
    }
    std::vector<Definition*>& remember_choice(const Definition* head,
                                              const std::vector<const IType*>& arguments,
                                              std::vector<Definition*> chosen)
    {
        Choice_key key(1, head);
        key.insert(key.end(), arguments.begin(), arguments.end());
        return m_choices[key] = std::move(chosen);
    }
    std::map<Choice_key, std::vector<Definition*>> m_choices;

    // Arrays are assigned element by element: an assignment of arrays of one shape resolves
    // as the assignment of their innermost elements. A sized left side needs a right side of
    // the same size at every level, or the operands stay as they came.
    static void unwrap_array_assignment(const Symbol* symbol, std::vector<const IType*>& operands)
    {
        if (symbol != Symbol::OPERATOR_ASSIGN || operands.size() != 2)
            return;
        const IType* left = operands[0];
        const IType* right = operands[1];
        bool unwrapped = false;
        while (left && right) {
            const VSDK::IType_array* left_array = VSDK::skip_type_alias(left)->as_array();
            const VSDK::IType_array* right_array = VSDK::skip_type_alias(right)->as_array();
            if (!left_array || !right_array)
                break;
            if (left_array->is_sized() &&
                (!right_array->is_sized() || right_array->get_size() != left_array->get_size()))
                return;
            left = left_array->get_element_type();
            right = right_array->get_element_type();
            unwrapped = true;
        }
        if (unwrapped && left && right && left->equals(right)) {
            operands[0] = left;
            operands[1] = right;
        }
    }

    // An operator with declarations in sight is resolved among them like a call; false
    // leaves the node to the built-in typing rules.
    bool find_operator(St_node* node)
    {
        const char* text = node_text(node);
        if (!text)
            return false;
        Symbol* symbol = m_symbols->get_symbol(std::string("operator") + text);
        Definition* declared = m_table->get_definition(symbol);
        if (!declared) {
            // Where the library declares operators, one it does not declare does not exist;
            // without any declarations the built-in rules type the operator.
            if (!operators_declared())
                return false;
            node->set_symbol(symbol);
            error(Compiler_error(message_node(node), UNKNOWN_OPERATOR, symbol->name.c_str(), nullptr));
            node->set_type(builtin(T_ERROR));
            return true;
        }
        declared = newest_of(declared);
        std::vector<const IType*> operands;
        collect_child_types(operands, node);
        // The post forms carry a dummy int operand that tells them from the pre forms.
        if ((node == N::POST_INCREMENT_EXPRESSION || node == N::POST_DECREMENT_EXPRESSION) &&
            operands.size() == 2 && !operands[1])
            operands[1] = builtin(T_INT);
        for (const IType* operand : operands) {
            if (!operand)
                return false;
            if (operand->is_error()) {
                node->set_type(builtin(T_ERROR));
                return true;
            }
        }
        node->set_symbol(symbol);
        unwrap_array_assignment(symbol, operands);
        std::vector<Definition*>* known = choice_for(declared, operands);
        if (!known) {
            std::vector<Definition*> candidates;
            for (Definition* candidate = declared; candidate; candidate = candidate->previous_declaration)
                if (candidate->type && !candidate->type->is_error() &&
                    VSDK::skip_type_alias(candidate->type)->as_function())
                    candidates.push_back(candidate);
            known = &remember_choice(declared, operands, resolve_overload(candidates, operands));
        }
        const std::vector<Definition*>& best = *known;
        // The library declares no assignment of structures: a structure is assigned to one
        // of its own type as a whole, as the built-in rules assign it.
        if (best.empty() && symbol == Symbol::OPERATOR_ASSIGN && operands.size() == 2 &&
            VSDK::skip_type_alias(operands[0])->as_struct() &&
            VSDK::skip_type_alias(operands[0])->equals(VSDK::skip_type_alias(operands[1]))) {
            node->set_type(const_cast<IType*>(operands[0]));
            return true;
        }
        if (best.empty()) {
            error(Compiler_error(message_node(node), Compiler_error::NO_MATCHING_OVERLOAD,
                                 get_signature(symbol, operands).c_str(), nullptr));
            node->set_type(builtin(T_ERROR));
            return true;
        }
        if (best.size() > 1) {
            std::string message = "\"" + get_signature(symbol, operands) + "\"" +
                                  dump_ambiguous_declarations(best, symbol);
            error(Compiler_error(message_node(node), Compiler_error::AMBIGUOUS_CALL,
                                 message.c_str(), nullptr));
            node->set_type(builtin(T_ERROR));
            return true;
        }
        node->set_definition(best[0]);
        const VSDK::IType_function* function = VSDK::skip_type_alias(best[0]->type)->as_function();
        IType* result = function->get_return_type();
        node->set_type(result ? result : builtin(T_ERROR));
        return true;
    }

    void type_node(St_node* node)
    {
        if ((node == N::POST_INCREMENT_EXPRESSION || node == N::POST_DECREMENT_EXPRESSION) &&
            node->get_child_count() == 1) {
            St_node* dummy = new St_node(N::INT_LITERAL_DEC, node->get_file(), "0");
            dummy->set_line(node->get_line());
            dummy->set_start_offset(node->get_start_offset());
            dummy->set_end_offset(node->get_end_offset());
            node->add_child(dummy);
        }
        if (type_statement(node))
            return;
        if (is_operator(node) && find_operator(node))
            return;
        const IType* first = node->get_first_child() ? node->get_first_child()->get_type() : nullptr;
        const IType* second = node->get_child(1) ? node->get_child(1)->get_type() : nullptr;
        switch (node->St_node::get_node_type()) {
        case N::INT_LITERAL_DEC: case N::INT_LITERAL_OCT: case N::INT_LITERAL_HEX:
            node->set_type(builtin(T_INT)); break;
        case N::SCALAR_LITERAL: node->set_type(builtin(T_FLOAT)); break;
        case N::HALF_LITERAL: node->set_type(builtin(T_HALF)); break;
        case N::DOUBLE_LITERAL: node->set_type(builtin(T_DOUBLE)); break;
        case N::BOOL_LITERAL: node->set_type(builtin(T_BOOL)); break;
        case N::STRING_LITERAL: node->set_type(builtin(T_STRING)); break;
        case N::VARIABLE_ID: case N::STATE_VARIABLE_REFERENCE: case N::ENUM_MEMBER_REFERENCE:
            if (Definition* definition = node->get_definition())
                node->set_type(definition->type);
            break;
        case N::EQUALITY_EXPRESSION: case N::RELATIONAL_EXPRESSION:
            node->set_type(builtin(T_BOOL)); break;
        case N::OR_EXPRESSION: case N::XOR_EXPRESSION: case N::AND_EXPRESSION:
            node->set_type(builtin(T_BOOL)); break;
        case N::ASSIGNMENT_EXPRESSION: case N::PRE_INCREMENT_EXPRESSION:
        case N::PRE_DECREMENT_EXPRESSION: case N::POST_INCREMENT_EXPRESSION:
        case N::POST_DECREMENT_EXPRESSION: case N::UNARY_EXPRESSION:
            if (first)
                node->set_type(first);
            break;
        case N::ADDITIVE_EXPRESSION: case N::MULTIPLICATIVE_EXPRESSION:
            if (first && second) {
                if (first->is_error() || second->is_error())
                    node->set_type(builtin(T_ERROR));
                else if (test_conversion(first, second))
                    node->set_type(second);
                else if (test_conversion(second, first))
                    node->set_type(first);
            }
            break;
        case N::FUNCTION_CALL:
            type_call(node);
            break;
        case N::SELECTION_EXPRESSION:
            type_selection(node);
            break;
        case N::INDEX_EXPRESSION:
            if (first)
                type_index(node, first, second);
            break;
        case N::CONSTRUCTOR_CALL:
            if (!node->get_type())
                type_constructor_call(node);
            break;
        case N::PARAMETER_DECLARATION:
            if (Definition* definition = node->get_definition())
                node->set_type(definition->type);
            break;
        case N::UNIFORM_OPERATOR_EXPRESSION:
            node->set_type(builtin(T_BOOL));
            break;
        default:
            break;
        }
    }

    // A constant integer the tree holds: a literal, a signed literal, an int constructor of
    // one, or a value of an enumeration.
    static bool constant_value(const St_node* node, long long* value)
    {
        bool negative = false;
        while (node && (node == N::UNARY_EXPRESSION || node == N::CONSTRUCTOR_CALL)) {
            if (node == N::CONSTRUCTOR_CALL) {
                const St_node* arguments = node->get_child(N::CALL_ARGUMENTS);
                const char* type = node_text(node->get_first_child());
                if (!type || std::strcmp(type, "int") != 0 || !arguments ||
                    arguments->get_child_count() != 1)
                    return false;
                node = arguments->get_first_child();
                continue;
            }
            const char* sign = node_text(node);
            if (!sign || (std::strcmp(sign, "-") != 0 && std::strcmp(sign, "+") != 0))
                return false;
            negative = negative != (sign[0] == '-');
            node = node->get_first_child();
        }
        if (!node)
            return false;
        if (node == N::INT_LITERAL_DEC || node == N::INT_LITERAL_HEX || node == N::INT_LITERAL_OCT) {
            if (!node_text(node))
                return false;
            *value = std::strtoll(node_text(node), nullptr, node == N::INT_LITERAL_DEC ? 10 : 0);
        } else if (node == N::VARIABLE_ID || node == N::ENUM_MEMBER_REFERENCE) {
            const Definition* definition = node->get_definition();
            const St_node* member = definition ? definition->node : nullptr;
            const IType* type = definition && definition->type ? VSDK::skip_type_alias(definition->type) : nullptr;
            const VSDK::IType_enum* enumeration = type ? type->as_enum() : nullptr;
            if (!enumeration || !member || !(member == N::ENUM_MEMBER) || !node_text(member))
                return false;
            bool found = false;
            for (int index = 0; index < enumeration->get_value_count() && !found; ++index) {
                const char* name = nullptr;
                int number = 0;
                enumeration->get_value(index, &name, &number);
                if (name && std::strcmp(name, node_text(member)) == 0) {
                    *value = number;
                    found = true;
                }
            }
            if (!found)
                return false;
        } else {
            return false;
        }
        if (negative)
            *value = -*value;
        return true;
    }

    static bool is_bool(const IType* type)
    {
        return type && type->as_atomic() && type->as_atomic()->get_code() == VSDK::IType_atomic::CODE_BOOL;
    }

    // The condition at `index` of `statement` must be a bool; a value with an operator bool
    // is converted first.
    void check_condition(St_node* statement, int index, const char* what, const St_node* at)
    {
        St_node* condition = statement->get_child(index);
        if (!condition || !condition->get_type())
            return;
        const IType* type = VSDK::skip_type_alias(condition->get_type());
        if (type->is_error())
            return;
        if (have_operator_bool(type)) {
            insert_constructor(statement, index, builtin(T_BOOL));
            return;
        }
        if (!is_bool(type))
            error(Compiler_error(message_node(at ? at : condition), TEST_NOT_BOOL, what, nullptr));
    }

    // Statement rules, and the typing of declarations; true when the node is done.
    bool type_statement(St_node* node)
    {
        switch (node->St_node::get_node_type()) {
        case N::VARIABLE_DECLARATION:
            check_declared_types(node);
            return true;
        case N::CONDITIONAL_STATEMENT:
            check_condition(node, 0, "if statement", nullptr);
            return true;
        case N::WHILE_LOOP:
            check_condition(node, 0, "while statement", nullptr);
            return true;
        case N::DO_WHILE_LOOP:
            check_condition(node, 0, "do-while statement", nullptr);
            return true;
        case N::FOR_LOOP: {
            St_node* init = node->get_child(N::FOR_INIT);
            St_node* declared = init ? init->get_child(N::CONDITION) : nullptr;
            if (declared && node_text(declared) && std::strcmp(node_text(declared), "declaration") == 0 &&
                declared->get_definition()) {
                const IType* variable = declared->get_definition()->type;
                St_node* value = declared->get_child(2);
                const IType* given = value ? value->get_type() : nullptr;
                if (variable && given && !variable->is_error() && !given->is_error() &&
                    !given->equals(variable) && test_conversion(given, variable))
                    insert_constructor(declared, 2, variable);
            }
            if (St_node* condition = node->get_child(N::FOR_CONDITION))
                check_condition(condition, 0, "for statement", nullptr);
            return true;
        }
        case N::FOREACH_LOOP: {
            const IType* type = node->get_first_child() ? node->get_first_child()->get_type() : nullptr;
            if (!type)
                return true;
            if (type->is_light_iterator())
                node->set_string_data("light");
            else if (type->is_sample_iterator())
                node->set_string_data("sample");
            else if (!type->is_error())
                error(Compiler_error(message_node(node), FOREACH_TYPE, nullptr, nullptr));
            return true;
        }
        case N::SWITCH_STATEMENT:
        case N::SWITCH_CASE: {
            const St_node* value = node->get_first_child();
            const IType* type = value && value->get_type() ? VSDK::skip_type_alias(value->get_type()) : nullptr;
            if (value && !(type && (is_bool(type) || type->is_integer() || type->is_enum())))
                error(Compiler_error(message_node(node),
                                     node == N::SWITCH_STATEMENT ? SWITCH_TYPE : CASE_TYPE, nullptr,
                                     nullptr));
            return true;
        }
        case N::RETURN_STATEMENT:
            check_return(node);
            return true;
        case N::CONDITIONAL_EXPRESSION:
            type_conditional(node);
            return true;
        default:
            return false;
        }
    }

    // Inputs and outputs of a shader may not hold what only exists while it runs.
    void check_declared_types(St_node* declaration)
    {
        const St_node* list = declaration->get_child(N::INIT_IDENTIFIER_LIST);
        for (St_node* name = list ? list->get_first_child() : nullptr; name; name = name->get_sibling()) {
            const Definition* definition = name->get_definition();
            if (!definition || !definition->type)
                continue;
            name->set_type(definition->type);
            if ((get_section() != 2 && get_section() != 3) || get_current_function())
                continue;
            const IType* type = definition->type;
            const IType* forbidden = get_section() == 2 ? has_forbidden_input_type(type)
                                                        : has_forbidden_output_type(type);
            if (!forbidden)
                continue;
            Compiler_error::Error_code code = get_section() == 2 ? BAD_INPUT : BAD_OUTPUT;
            if (forbidden == type)
                error(Compiler_error(message_node(name), code, type->get_name(), nullptr));
            else
                error(Compiler_error(message_node(name), code, forbidden->get_name(), type->get_name()));
        }
    }

    void check_return(St_node* statement)
    {
        const Definition* function = get_current_function();
        const VSDK::IType_function* signature =
            function && function->type ? VSDK::skip_type_alias(function->type)->as_function() : nullptr;
        if (!signature || !function->symbol)
            return;
        const IType* result = signature->get_return_type();
        if (!result)
            return;
        const char* name = function->symbol->name.c_str();
        bool returns_void = VSDK::skip_type_alias(result)->is_void();
        St_node* operand = statement->get_first_child();
        if (!operand) {
            if (!returns_void && !result->is_error())
                error(Compiler_error(message_node(statement), RETURN_VALUE_EXPECTED, name, nullptr));
            return;
        }
        if (returns_void) {
            error(Compiler_error(message_node(statement), RETURN_IN_VOID, name, nullptr));
            return;
        }
        const IType* given = operand->get_type();
        if (!given || given->is_error() || result->is_error() || given->equals(result) ||
            VSDK::skip_type_alias(given)->equals(VSDK::skip_type_alias(result)))
            return;
        if (test_conversion(given, result))
            insert_constructor(statement, 0, result);
        else
            error(Compiler_error(message_node(statement), RETURN_INCOMPATIBLE, name, nullptr));
    }

    void type_conditional(St_node* node)
    {
        St_node* test = node->get_first_child();
        St_node* first = node->get_child(1);
        St_node* second = node->get_child(2);
        if (!test || !first || !second || !test->get_type() || !first->get_type() ||
            !second->get_type())
            return;
        const IType* condition = VSDK::skip_type_alias(test->get_type());
        bool vector_of_bool = condition->as_vector() && is_bool(condition->as_vector()->get_element_type());
        if (!condition->is_error() && !is_bool(condition) && !vector_of_bool)
            error(Compiler_error(message_node(node), TEST_NOT_BOOL, "conditional expression", nullptr));
        const IType* a = VSDK::skip_type_alias(first->get_type());
        const IType* b = VSDK::skip_type_alias(second->get_type());
        if (a->is_error() || b->is_error()) {
            node->set_type(builtin(T_ERROR));
            return;
        }
        if (a == b) {
            node->set_type(first->get_type());
            return;
        }
        IType* converted_to = nullptr;
        const IType* other = nullptr;
        if (!a->as_array() && !b->as_array()) {
            if (test_conversion(a, b)) {
                converted_to = second->get_type();
                insert_constructor(node, 1, converted_to);
                other = b;
            } else if (test_conversion(b, a)) {
                converted_to = first->get_type();
                insert_constructor(node, 2, converted_to);
                other = a;
            }
        }
        // A conversion to an alias such as Color leaves the two sides different types.
        if (!converted_to || converted_to != other) {
            error(Compiler_error(message_node(node), CONDITIONAL_TYPES, nullptr, nullptr));
            node->set_type(builtin(T_ERROR));
            return;
        }
        node->set_type(converted_to);
    }

    void type_index(St_node* node, const IType* object, const IType* index_type)
    {
        const IType* indexed = VSDK::skip_type_alias(object);
        int size = -1;
        if (indexed->is_error()) {
            node->set_type(builtin(T_ERROR));
        } else if (const VSDK::IType_matrix* matrix = indexed->as_matrix()) {
            node->set_type(get_vector_type(matrix->get_element_type(), matrix->get_columns()));
            size = matrix->get_columns();
        } else if (const VSDK::IType_array* array = indexed->as_array()) {
            node->set_type(array->get_element_type());
            size = array->is_sized() ? array->get_size() : -1;
        } else if (const VSDK::IType_vector* vector = indexed->as_vector()) {
            node->set_type(vector->get_element_type());
            size = vector->get_size();
        } else {
            error(Compiler_error(message_node(node), INDEX_NON_ARRAY, nullptr, nullptr));
            node->set_type(builtin(T_ERROR));
        }
        if (!index_type)
            return;
        const IType* index = VSDK::skip_type_alias(index_type);
        if (index->is_error())
            return;
        if (!index->is_integer() && !index->is_enum()) {
            error(Compiler_error(message_node(node), ILLEGAL_INDEX, nullptr, nullptr));
            return;
        }
        long long value = 0;
        if (!constant_value(node->get_child(1), &value))
            return;
        if (value < 0) {
            std::string text = std::to_string(value) + " < 0";
            warning(Compiler_error(message_node(node), INDEX_RANGE, text.c_str(), nullptr));
        } else if (size >= 0 && value >= size) {
            std::string text = std::to_string(value) + " >= " + std::to_string(size);
            warning(Compiler_error(message_node(node), INDEX_RANGE, text.c_str(), nullptr));
        }
    }

public:
    // The type of a swizzle `name` of a scalar or vector `type`: the error type after a
    // message at `at`, null when the type has no components.
    IType* get_swizzle_result_type(const St_node* at, const IType* type, const char* name)
    {
        const IType* stripped = VSDK::skip_type_alias(type);
        const VSDK::IType_atomic* element = nullptr;
        int size = 1;
        if (const VSDK::IType_vector* vector = stripped->as_vector()) {
            element = vector->get_element_type();
            size = vector->get_size();
        } else if (const VSDK::IType_atomic* atomic = stripped->as_atomic()) {
            switch (atomic->get_code()) {
            case VSDK::IType_atomic::CODE_BOOL: case VSDK::IType_atomic::CODE_INT:
            case VSDK::IType_atomic::CODE_HALF: case VSDK::IType_atomic::CODE_FLOAT:
            case VSDK::IType_atomic::CODE_DOUBLE:
                element = atomic;
                break;
            default:
                break;
            }
        }
        if (!element)
            return nullptr;
        static const char vector_letters[] = "xyzw";
        static const char color_letters[] = "rgba";
        bool vector_seen = false;
        bool color_seen = false;
        int count = 0;
        for (const char* letter = name; *letter; ++letter, ++count) {
            const char text[2] = {*letter, 0};
            const char* in_vector = std::strchr(vector_letters, *letter);
            const char* in_color = in_vector ? nullptr : std::strchr(color_letters, *letter);
            Compiler_error::Error_code refusal = Compiler_error::Error_code(0);
            if (in_vector) {
                if (color_seen)
                    refusal = MIXED_SWIZZLE;
                else if (in_vector - vector_letters >= size)
                    refusal = SWIZZLE_RANGE;
                vector_seen = true;
            } else if (in_color) {
                if (vector_seen)
                    refusal = MIXED_SWIZZLE;
                else if (in_color - color_letters >= size)
                    refusal = SWIZZLE_RANGE;
                color_seen = true;
            } else {
                refusal = NOT_A_SWIZZLE;
            }
            // No vector has more than four components, so a fifth letter has nowhere to go.
            if (!refusal && count >= 4)
                refusal = SWIZZLE_RANGE;
            if (refusal) {
                error(Compiler_error(at, refusal, refusal == MIXED_SWIZZLE ? nullptr : text,
                                     nullptr));
                return builtin(T_ERROR);
            }
        }
        if (count == 0)
            return nullptr;
        if (count == 1)
            return const_cast<VSDK::IType_atomic*>(element);
        return get_vector_type(element, count);
    }

private:
    void type_selection(St_node* node)
    {
        St_node* object = node->get_first_child();
        St_node* member = node->get_child(1);
        const IType* type = object ? object->get_type() : nullptr;
        if (!type || !member)
            return;
        if (type->is_error()) {
            node->set_type(builtin(T_ERROR));
            return;
        }
        if (member == N::METHOD_CALL) {
            type_method_call(node, type, member);
            return;
        }
        if (!(member == N::MEMBER_VARIABLE_ID) || !node_text(member))
            return;
        const char* name = node_text(member);
        const IType* stripped = VSDK::skip_type_alias(type);
        if (stripped->as_array() && std::strcmp(name, "count") == 0) {
            // The length of an array can be read, never written.
            IType* count = decorate_type(builtin(T_INT), VSDK::IType_alias::MODIFIER_READ_ONLY);
            member->set_type(count);
            node->set_type(count);
            return;
        }
        if (stripped->is_texture() && (std::strcmp(name, "width") == 0 ||
                                       std::strcmp(name, "height") == 0 ||
                                       std::strcmp(name, "depth") == 0)) {
            node->set_type(builtin(T_INT));
            return;
        }
        if (type_can_be_swizzled(stripped)) {
            if (IType* result = get_swizzle_result_type(member, stripped, name)) {
                member->set_type(result);
                node->set_type(result);
            }
            return;
        }
        const VSDK::IType_struct* structure = stripped->as_struct();
        if (!structure) {
            error(Compiler_error(member, NO_SUCH_MEMBER, name, type->get_name()));
            node->set_type(builtin(T_ERROR));
            return;
        }
        int index = structure->find_field(name);
        if (index < 0) {
            // Fields the structure object does not list may still be entered in its scope.
            if (Definition* field = scope_member(m_table->get_type_scope(stripped),
                                                 m_symbols->get_symbol(name))) {
                if (field->type && !VSDK::skip_type_alias(field->type)->as_function()) {
                    member->set_definition(field);
                    member->set_type(field->type);
                    node->set_type(field->type);
                    return;
                }
            }
            error(Compiler_error(member, UNKNOWN_MEMBER, name, nullptr));
            node->set_type(builtin(T_ERROR));
            return;
        }
        IType* field = nullptr;
        const char* field_name = nullptr;
        int offset = 0;
        structure->get_field(index, &field, &field_name, &offset);
        if (field) {
            member->set_type(field);
            node->set_type(field);
        }
    }

    // The first definition of `symbol` entered in `scope` itself, from a table built once per
    // scope, so that many member uses cost no scan of the scope each.
    Definition* scope_member(const Environment_scope* scope, const Symbol* symbol)
    {
        if (!scope || !symbol)
            return nullptr;
        auto found = m_scope_members.find(scope);
        if (found == m_scope_members.end()) {
            found = m_scope_members.emplace(scope, std::unordered_map<const Symbol*, Definition*>())
                        .first;
            for (Definition* definition = scope->definitions; definition;
                 definition = definition->next_in_scope)
                found->second.emplace(definition->symbol, definition);
        }
        auto member = found->second.find(symbol);
        return member == found->second.end() ? nullptr : member->second;
    }

    // Reports a failed or ambiguous choice at `at`; true when `best` holds one definition.
    bool report_choice(const St_node* at, const Symbol* name,
                       const std::vector<const IType*>& arguments,
                       const std::vector<Definition*>& best)
    {
        if (best.empty()) {
            error(Compiler_error(message_node(at), Compiler_error::NO_MATCHING_OVERLOAD,
                                 get_signature(name, arguments).c_str(), nullptr));
            return false;
        }
        if (best.size() > 1) {
            std::string text = "\"" + get_signature(name, arguments) + "\"" +
                               dump_ambiguous_declarations(best, name);
            error(Compiler_error(message_node(at), Compiler_error::AMBIGUOUS_CALL, text.c_str(), nullptr));
            return false;
        }
        return true;
    }

    // A texture sampler looks up through the global "lookup" entries of its coordinate and
    // result types. Several texture kinds share one coordinate type and their entries repeat
    // each other, so one entry per parameter count is kept.
    const std::vector<Definition*>& sampler_lookups(const VSDK::IType_texture_sampler* sampler,
                                                    const Symbol* name)
    {
        // Once per sampler type and name: a unit adding many "lookup" overloads of its own
        // does not make every lookup call walk them all again.
        auto cached = m_sampler_lookups.find(std::make_pair(static_cast<const IType*>(sampler), name));
        if (cached != m_sampler_lookups.end())
            return cached->second;
        std::vector<Definition*>& candidates =
            m_sampler_lookups[std::make_pair(static_cast<const IType*>(sampler), name)];
        const IType* coordinate = sampler->get_coord_type();
        const IType* result = sampler->get_return_type();
        Definition* newest = m_table->get_global_scope()
                                 ? scope_member(m_table->get_global_scope(), name)
                                 : nullptr;
        bool taken[4] = {};
        for (Definition* candidate = newest; candidate && coordinate && result;
             candidate = candidate->next_declaration) {
            const VSDK::IType_function* function =
                candidate->type ? VSDK::skip_type_alias(candidate->type)->as_function() : nullptr;
            if (!function || !function->get_return_type() ||
                !function->get_return_type()->equals(result) ||
                function->get_parameter_count() < 1 || function->get_parameter_count() > 3)
                continue;
            IType* first = nullptr;
            const char* parameter_name = nullptr;
            VSDK::IType_function::Mode mode = VSDK::IType_function::MODE_IN;
            function->get_parameter(0, &first, &parameter_name, &mode);
            if (!first || !first->equals(coordinate) || taken[function->get_parameter_count()])
                continue;
            taken[function->get_parameter_count()] = true;
            candidates.push_back(candidate);
        }
        return candidates;
    }

    // `object.method(arguments)`: resolved among the overloads entered in the scope of the
    // object's type; there is no fall-back to enclosing scopes.
    void type_method_call(St_node* node, const IType* object_type, St_node* method)
    {
        const char* name = node_text(method);
        if (!name)
            return;
        Symbol* symbol = m_symbols->get_symbol(name);
        method->set_symbol(symbol);
        std::vector<const IType*> arguments;
        collect_child_types(arguments, method->get_child(N::CALL_ARGUMENTS));
        for (const IType* argument : arguments) {
            if (!argument)
                return;
            if (argument->is_error()) {
                node->set_type(builtin(T_ERROR));
                return;
            }
        }
        const IType* stripped = VSDK::skip_type_alias(object_type);
        std::vector<Definition*> candidates;
        if (const VSDK::IType_texture_sampler* sampler = stripped->as_texture_sampler()) {
            candidates = sampler_lookups(sampler, symbol);
            if (candidates.empty()) {
                error(Compiler_error(message_node(node), Compiler_error::Error_code(12),
                                     get_signature(symbol, arguments).c_str(), nullptr));
                node->set_type(builtin(T_ERROR));
                return;
            }
        } else {
            Environment_scope* scope = m_table->get_type_scope(stripped);
            if (!scope) {
                error(Compiler_error(message_node(node), NOT_A_STRUCT, nullptr, nullptr));
                node->set_type(builtin(T_ERROR));
                return;
            }
            Definition* first = scope_member(scope, symbol);
            if (!first) {
                error(Compiler_error(message_node(node), Compiler_error::Error_code(12),
                                     get_signature(symbol, arguments).c_str(), nullptr));
                method->set_definition(m_table->enter_error(symbol));
                node->set_type(builtin(T_ERROR));
                return;
            }
            if (first->type && first->type->is_error()) {
                node->set_type(first->type);
                return;
            }
            if (!first->type || !VSDK::skip_type_alias(first->type)->as_function()) {
                error(Compiler_error(message_node(node), NOT_A_FUNCTION, name, nullptr));
                node->set_type(builtin(T_ERROR));
                return;
            }
            if (std::vector<Definition*>* known = choice_for(first, arguments)) {
                finish_method_call(node, method, symbol, arguments, *known);
                return;
            }
            for (Definition* candidate = first; candidate; candidate = candidate->next_declaration)
                if (candidate->type && !candidate->type->is_error())
                    candidates.push_back(candidate);
            finish_method_call(node, method, symbol, arguments,
                               remember_choice(first, arguments, resolve_overload(candidates, arguments)));
            return;
        }
        finish_method_call(node, method, symbol, arguments, resolve_overload(candidates, arguments));
    }

    void finish_method_call(St_node* node, St_node* method, Symbol* symbol,
                            const std::vector<const IType*>& arguments,
                            const std::vector<Definition*>& best)
    {
        const char* name = symbol->name.c_str();
        if (!report_choice(node, symbol, arguments, best)) {
            node->set_type(builtin(T_ERROR));
            return;
        }
        method->set_definition(best[0]);
        if (best[0]->flags & Definition::DEPRECATED)
            warning(Compiler_error(method, DEPRECATED_USE, name, nullptr));
        const VSDK::IType_function* function = VSDK::skip_type_alias(best[0]->type)->as_function();
        IType* result = function->get_return_type();
        node->set_type(result ? result : builtin(T_ERROR));
    }

    // A constructor of a type: among the constructors its scope holds, or, for a type
    // without any, typed by the type alone.
    void type_type_constructor(St_node* call, Symbol* name, Definition* type,
                               const std::vector<const IType*>& arguments)
    {
        const IType* stripped = type->type ? VSDK::skip_type_alias(type->type) : nullptr;
        Definition* first = stripped ? scope_member(m_table->get_type_scope(stripped), name) : nullptr;
        std::vector<Definition*> candidates;
        for (Definition* candidate = first; candidate; candidate = candidate->next_declaration)
            if ((candidate->flags & Definition::CONSTRUCTOR) && candidate->type &&
                !candidate->type->is_error())
                candidates.push_back(candidate);
        if (candidates.empty()) {
            call->set_type(type->type);
            return;
        }
        for (const IType* argument : arguments) {
            if (!argument)
                return;
            if (argument->is_error()) {
                call->set_type(builtin(T_ERROR));
                return;
            }
        }
        std::vector<Definition*> best = resolve_overload(candidates, arguments);
        if (!report_choice(call, name, arguments, best)) {
            call->set_type(builtin(T_ERROR));
            return;
        }
        call->set_definition(best[0]);
        call->set_type(type->type);
    }

    void type_constructor_call(St_node* call)
    {
        const char* type_name = node_text(call->get_first_child());
        if (!type_name)
            return;
        Symbol* name = m_symbols->get_symbol(type_name);
        call->set_symbol(name);
        Definition* declared = m_table->get_definition(name);
        if (declared && declared->type && VSDK::skip_type_alias(declared->type)->as_function()) {
            call->set_definition(newest_of(declared));
            type_call(call);
            return;
        }
        std::vector<const IType*> arguments;
        collect_child_types(arguments, call->get_child(N::CALL_ARGUMENTS));
        if (Definition* type = m_table->get_type_definition(name))
            type_type_constructor(call, name, type, arguments);
    }

    void type_call(St_node* call)
    {
        Symbol* name = call->get_symbol();
        if (!name)
            return;
        std::vector<const IType*> arguments;
        collect_child_types(arguments, call->get_child(N::CALL_ARGUMENTS));
        Definition* stored = call->get_definition();
        if (!stored) {
            if (Definition* type = m_table->get_type_definition(name))
                type_type_constructor(call, name, type, arguments);
            return;
        }
        for (const IType* argument : arguments) {
            if (!argument)
                return; // an argument the walk cannot type yet: leave the call unresolved
            if (argument->is_error()) {
                call->set_type(builtin(T_ERROR));
                return;
            }
        }
        if (stored->type && !stored->type->is_error() &&
            !VSDK::skip_type_alias(stored->type)->as_function()) {
            error(Compiler_error(message_node(call), NOT_A_FUNCTION, name->name.c_str(), nullptr));
            call->set_type(builtin(T_ERROR));
            return;
        }
        std::vector<Definition*>* known = choice_for(stored, arguments);
        if (!known) {
            std::vector<Definition*> candidates;
            for (Definition* candidate = stored; candidate; candidate = candidate->previous_declaration)
                if (candidate->type && !candidate->type->is_error())
                    candidates.push_back(candidate);
            if (candidates.empty()) {
                call->set_type(builtin(T_ERROR));
                return;
            }
            std::vector<Definition*> chosen = resolve_overload(candidates, arguments);
            if (chosen.empty() && stored->shadowed) {
                std::vector<Definition*> outer;
                for (Definition* candidate = stored->shadowed; candidate;
                     candidate = candidate->previous_declaration)
                    if (candidate->type && !candidate->type->is_error())
                        outer.push_back(candidate);
                chosen = resolve_overload(outer, arguments);
            }
            known = &remember_choice(stored, arguments, std::move(chosen));
        }
        const std::vector<Definition*>& best = *known;
        if (best.empty()) {
            error(Compiler_error(message_node(call), Compiler_error::NO_MATCHING_OVERLOAD,
                                 get_signature(name, arguments).c_str(), nullptr));
            call->set_type(builtin(T_ERROR));
            return;
        }
        if (best.size() > 1) {
            std::string text = "\"" + get_signature(name, arguments) + "\"" +
                               dump_ambiguous_declarations(best, name);
            error(Compiler_error(message_node(call), Compiler_error::AMBIGUOUS_CALL, text.c_str(), nullptr));
            call->set_type(builtin(T_ERROR));
            return;
        }
        call->set_definition(best[0]);
        const VSDK::IType_function* function = VSDK::skip_type_alias(best[0]->type)->as_function();
        if (function && function->get_return_type())
            call->set_type(function->get_return_type());
        if (best[0]->flags & Definition::STATE_FUNCTION) {
            make_state_function_reference(call, best[0]->state_function);
            return;
        }
        if (get_current_function())
            m_graph->add_call(get_current_function(), best[0]);
    }

    // A call of a state function becomes a reference by id with the call's arguments.
    // scene_data has the type of the default value it is given.
    void make_state_function_reference(St_node* call, int id)
    {
        int32_t data = id;
        call->set_node_type(N::STATE_FUNCTION_REFERENCE);
        call->set_data(reinterpret_cast<const char*>(&data), int(sizeof data));
        handle_deprecated_state_functions(call);
        if (id == 27) {
            const St_node* arguments = call->get_child(N::CALL_ARGUMENTS);
            const St_node* value = arguments ? arguments->get_child(1) : nullptr;
            call->set_type(value && value->get_type() ? value->get_type() : builtin(T_ERROR));
            return;
        }
        enforce_state_fcn_implicits(call);
    }

    std::unordered_map<const Environment_scope*, std::unordered_map<const Symbol*, Definition*>>
        m_scope_members;
    std::map<std::pair<const IType*, const Symbol*>, std::vector<Definition*>> m_sampler_lookups;
};

// ---------------------------------------------------------------------------------------------
// Semantic walk

class Sema_walk : public Sema_analysis {
public:
    using Sema_analysis::Sema_analysis;

    bool enter(St_node* node, St_node* parent)
    {
        if (node == N::ANNOTATION_BLOCK)
            return false;
        if (m_current_function && parent && is_statement(node) &&
            (parent == N::BLOCK || parent == N::SWITCH_CASE || parent == N::SWITCH_DEFAULT)) {
            if (!m_reachable && m_previous_reachable)
                warning(Compiler_error(message_node(node), UNREACHABLE, nullptr, nullptr));
            m_previous_reachable = m_reachable;
        }
        switch (node->St_node::get_node_type()) {
        case N::FUNCTION_DEFINITION: case N::CONSTRUCTOR_DEFINITION: case N::DESTRUCTOR_DEFINITION: {
            St_node* declaration = node->get_first_child();
            m_current_function = declaration ? declaration->get_definition() : nullptr;
            m_assignment_restrictions = 0;
            m_restricted = false;
            if (m_current_function) {
                unsigned flags = m_current_function->flags;
                if (flags & Definition::FROM_CONSTRUCTOR)
                    m_assignment_restrictions |= VSDK::IType_alias::MODIFIER_CONST;
                if (flags & Definition::FROM_MUTATING_CONSTRUCTOR)
                    m_assignment_restrictions |= VSDK::IType_alias::MODIFIER_UNIFORM;
                m_restricted = m_assignment_restrictions != 0 && (flags & Definition::FROM_MAIN);
            }
            m_reachable = m_previous_reachable = true;
            get_node_info(node).bits |= REACHED;
            break;
        }
        case N::INIT_IDENTIFIER:
            if (m_current_function && node->get_definition() && node->get_definition()->type &&
                !node->get_definition()->type->is_error()) {
                add_local_variable(node->get_definition());
                node->get_definition()->flags &= ~unsigned(Definition::READ);
            }
            break;
        case N::ASSIGNMENT_EXPRESSION:
            if (node_text(node) && std::string(node_text(node)) == "=" &&
                node->get_first_child() == N::VARIABLE_ID)
                m_written = node->get_first_child();
            break;
        case N::VARIABLE_ID:
            if (m_reachable && node != m_written && node->get_definition())
                node->get_definition()->flags |= Definition::READ;
            break;
        case N::CONDITIONAL_STATEMENT:
            m_branch_entry.push_back(m_reachable);
            m_branch_end.push_back(false);
            break;
        case N::SWITCH_STATEMENT:
            enter_switch(node);
            break;
        case N::SWITCH_CASE:
        case N::SWITCH_DEFAULT:
            enter_case(node);
            break;
        default:
            if (is_loop(node)) {
                enter_loop(node);
                m_branch_entry.push_back(m_reachable);
            }
            break;
        }
        // Entry actions come first: a case starts where its switch started. Only switches,
        // their cases and the statements of a case are asked whether control reached them.
        if (m_reachable && (node == N::SWITCH_STATEMENT || node == N::SWITCH_CASE ||
                            node == N::SWITCH_DEFAULT ||
                            (parent && (parent == N::SWITCH_CASE || parent == N::SWITCH_DEFAULT))))
            get_node_info(node).bits |= REACHED;
        m_dead.push_back(!m_reachable || (!m_dead.empty() && m_dead.back()));
        return true;
    }

    void leave(St_node* node, St_node* parent)
    {
        // Code control never reaches leaves the tree; the outermost such node goes with
        // everything below it once the walk is over.
        bool dead = m_dead.back();
        m_dead.pop_back();
        if (parent && dead && !m_dead.empty() && !m_dead.back())
            m_unreachable[parent].insert(node);
        switch (node->St_node::get_node_type()) {
        case N::BREAK_STATEMENT:
            if (get_loop_depth() == 0 && get_switch_depth() == 0)
                error(Compiler_error(node, BREAK_OUTSIDE, nullptr, nullptr));
            else if (m_reachable)
                for (auto it = m_control_stack.rbegin(); it != m_control_stack.rend(); ++it) {
                    if (is_loop(*it)) {
                        get_node_info(*it).bits |= LOOP_BREAKS;
                        break;
                    }
                    if (*it == N::SWITCH_CASE || *it == N::SWITCH_DEFAULT) {
                        get_node_info(*it).bits |= CASE_BREAKS;
                        break;
                    }
                }
            m_reachable = false;
            break;
        case N::CONTINUE_STATEMENT:
            if (get_loop_depth() == 0)
                error(Compiler_error(node, CONTINUE_OUTSIDE, nullptr, nullptr));
            m_reachable = false;
            break;
        case N::RETURN_STATEMENT:
            m_reachable = false;
            break;
        case N::ASSIGNMENT_EXPRESSION:
            m_written = nullptr;
            check_operator_parameter_assignments(node);
            break;
        case N::OR_EXPRESSION: case N::XOR_EXPRESSION: case N::AND_EXPRESSION:
        case N::EQUALITY_EXPRESSION: case N::RELATIONAL_EXPRESSION: case N::ADDITIVE_EXPRESSION:
        case N::MULTIPLICATIVE_EXPRESSION: case N::UNARY_EXPRESSION:
        case N::PRE_INCREMENT_EXPRESSION: case N::PRE_DECREMENT_EXPRESSION:
        case N::POST_INCREMENT_EXPRESSION: case N::POST_DECREMENT_EXPRESSION:
            check_operator_parameter_assignments(node);
            break;
        case N::CONDITIONAL_STATEMENT: {
            bool has_else = node->get_child_count() >= 3;
            m_reachable = m_branch_end.back() || !has_else;
            m_branch_entry.pop_back();
            m_branch_end.pop_back();
            m_previous_reachable = m_reachable;
            break;
        }
        case N::SWITCH_CASE:
        case N::SWITCH_DEFAULT:
            leave_case(node);
            break;
        case N::SWITCH_STATEMENT: {
            leave_switch(node);
            if (!(get_node_info(node).bits & REACHED))
                break;
            bool unhandled = check_switch_cases(node);
            // Values no case names go past the switch unless a default takes them; only
            // enumerations and bool have a value set the cases can exhaust.
            const IType* control = node->get_first_child() && node->get_first_child()->get_type()
                                       ? VSDK::skip_type_alias(node->get_first_child()->get_type())
                                       : nullptr;
            bool closed = control && (control->as_enum() || (control->as_atomic() && control->as_atomic()->get_code() == VSDK::IType_atomic::CODE_BOOL));
            bool open_values = !node->get_child(N::SWITCH_DEFAULT) && !closed;
            m_reachable = unhandled || open_values || one_case_reachable(node);
            m_previous_reachable = m_reachable;
            break;
        }
        case N::FUNCTION_DEFINITION: case N::CONSTRUCTOR_DEFINITION: case N::DESTRUCTOR_DEFINITION: {
            const VSDK::IType_function* function =
                m_current_function && m_current_function->type
                    ? VSDK::skip_type_alias(m_current_function->type)->as_function()
                    : nullptr;
            IType* result = function ? function->get_return_type() : nullptr;
            if (m_reachable && result && !result->is_void() && !result->is_error()) {
                const St_node* name = declarator_name(node->get_first_child());
                error(Compiler_error(name, MISSING_RETURN,
                                     m_current_function->symbol->name.c_str(), nullptr));
            }
            report_unused_variables();
            m_current_function = nullptr;
            m_reachable = true;
            break;
        }
        default:
            if (is_loop(node)) {
                leave_loop(node);
                // The condition may fail at once, so control goes on where the loop started.
                m_reachable = m_branch_entry.back();
                m_branch_entry.pop_back();
                m_previous_reachable = m_reachable;
            }
            break;
        }
        if (parent == N::CONDITIONAL_STATEMENT && node != parent->get_first_child()) {
            // End of the then or else branch: the next branch starts where the if started.
            m_branch_end.back() = m_branch_end.back() || m_reachable;
            m_reachable = m_branch_entry.back();
        }
    }

private:
    static unsigned modifier_bits(const IType* type)
    {
        unsigned bits = 0;
        while (type) {
            if (const VSDK::IType_alias* alias = type->as_alias()) {
                bits |= alias->get_type_modifiers();
                type = alias->get_aliased_type();
            } else if (const VSDK::IType_array* array = type->as_array()) {
                type = array->get_element_type();
            } else {
                break;
            }
        }
        return bits;
    }

    bool is_lvalue(const St_node* argument) const
    {
        switch (argument->St_node::get_node_type()) {
        case N::SELECTION_EXPRESSION: {
            const St_node* selector = argument->get_child(1);
            if (!selector || selector == N::METHOD_CALL)
                return false;
            const St_node* object = argument->get_first_child();
            if (object && object->get_type() && type_can_be_swizzled(object->get_type()) &&
                node_text(selector)) {
                bool seen[256] = {};
                for (const char* letter = node_text(selector); *letter; ++letter) {
                    unsigned char code = static_cast<unsigned char>(*letter);
                    if (seen[code])
                        return false;
                    seen[code] = true;
                }
            }
            return true;
        }
        case N::INDEX_EXPRESSION: case N::MEMBER_VARIABLE_ID: case N::STATE_VARIABLE_REFERENCE:
            return true;
        case N::VARIABLE_ID: {
            const Symbol* symbol = argument->get_symbol();
            const Definition* definition = argument->get_definition();
            bool constant = symbol && symbol->id >= Symbol::SYM_INT_MIN &&
                            symbol->id <= Symbol::SYM_DOUBLE_MAX;
            // A value of an enumeration is a constant like a literal.
            if (definition && definition->node && definition->node == N::ENUM_MEMBER)
                return false;
            return !(constant && definition && (definition->flags & Definition::BUILTIN));
        }
        default:
            return false;
        }
    }

    // An operator resolved to a declaration writes the operands in its out and inout
    // positions; one typed by the built-in rules writes the first operand of an assignment,
    // increment or decrement.
    void check_operator_parameter_assignments(const St_node* operation)
    {
        const Definition* definition = operation->get_definition();
        const VSDK::IType_function* function =
            definition && definition->type && !definition->type->is_error()
                ? VSDK::skip_type_alias(definition->type)->as_function()
                : nullptr;
        if (function) {
            check_parameter_assignment(definition->symbol, function, operation->get_first_child());
            return;
        }
        if (definition)
            return;
        switch (operation->St_node::get_node_type()) {
        case N::PRE_INCREMENT_EXPRESSION: check_written_operand(operation->get_first_child(), "operand of pre-increment"); break;
        case N::PRE_DECREMENT_EXPRESSION: check_written_operand(operation->get_first_child(), "operand of pre-decrement"); break;
        case N::POST_INCREMENT_EXPRESSION: check_written_operand(operation->get_first_child(), "operand of post-increment"); break;
        case N::POST_DECREMENT_EXPRESSION: check_written_operand(operation->get_first_child(), "operand of post-decrement"); break;
        case N::ASSIGNMENT_EXPRESSION: check_written_operand(operation->get_first_child(), "left operand of assignment"); break;
        default: break;
        }
    }

    // What an operand in position `position` is called in message 85.
    static std::string operand_description(const Symbol* symbol, int position, int count)
    {
        const unsigned id = symbol ? symbol->id : 0;
        if (id < Symbol::OPERATOR_PLUS || id > Symbol::OPERATOR_DECREMENT)
            return "parameter " + std::to_string(position + 1);
        std::string name = symbol->name;
        switch (id) {
        case Symbol::OPERATOR_ASSIGN: case Symbol::OPERATOR_PLUS_ASSIGN:
        case Symbol::OPERATOR_MINUS_ASSIGN: case Symbol::OPERATOR_STAR_ASSIGN:
        case Symbol::OPERATOR_SLASH_ASSIGN: case Symbol::OPERATOR_PERCENT_ASSIGN:
            name = "assignment";
            break;
        case Symbol::OPERATOR_INCREMENT:
            name = count == 2 ? "post-increment" : "pre-increment";
            break;
        case Symbol::OPERATOR_DECREMENT:
            name = count == 2 ? "post-decrement" : "pre-decrement";
            break;
        default:
            break;
        }
        if (position == 0)
            return (count == 1 || id == Symbol::OPERATOR_INCREMENT || id == Symbol::OPERATOR_DECREMENT
                        ? "operand of "
                        : "left operand of ") +
                   name;
        if (position == 1)
            return "right operand of " + symbol->name;
        return std::to_string(position + 1) + ". operand of " + symbol->name;
    }

    // The operands in the out and inout positions of `function`, from `argument` on.
    void check_parameter_assignment(const Symbol* symbol, const VSDK::IType_function* function,
                                    const St_node* argument)
    {
        const int count = function->get_parameter_count();
        for (int position = 0; position < count && argument;
             ++position, argument = argument->get_sibling()) {
            IType* type = nullptr;
            const char* name = nullptr;
            VSDK::IType_function::Mode mode = VSDK::IType_function::MODE_IN;
            function->get_parameter(position, &type, &name, &mode);
            if (mode == VSDK::IType_function::MODE_IN)
                continue;
            check_written_operand(argument, operand_description(symbol, position, count).c_str());
        }
    }

    // A written operand must be writable and may change only where the function's callers
    // allow.
    void check_written_operand(const St_node* argument, const char* description)
    {
        if (!argument)
            return;
        const IType* type = argument->get_type();
        unsigned bits = modifier_bits(type);
        // A component or element belongs to its object: writing it changes the object.
        for (const St_node* object = argument;
             object && (object == N::SELECTION_EXPRESSION || object == N::INDEX_EXPRESSION);) {
            if (object == N::SELECTION_EXPRESSION && object->get_child(1) == N::METHOD_CALL)
                break;
            object = object->get_first_child();
            if (object)
                bits |= modifier_bits(object->get_type());
        }
        if (type && !type->is_error() &&
            ((bits & VSDK::IType_alias::MODIFIER_READ_ONLY) || !is_lvalue(argument))) {
            error(Compiler_error(message_node(argument), LVALUE_REQUIRED, description, nullptr));
        }
        unsigned change = bits & ~unsigned(VSDK::IType_alias::MODIFIER_READ_ONLY);
        if (!type || !change)
            return;
        if (change & ~unsigned(m_assignment_restrictions))
            error(Compiler_error(message_node(argument), ILLEGAL_ASSIGNMENT, type->get_name(),
                                 nullptr));
        else if (m_restricted && m_current_function && m_current_function->symbol)
            error(Compiler_error(message_node(argument), ILLEGAL_MAIN_ASSIGNMENT, type->get_name(),
                                 m_current_function->symbol->name.c_str()));
    }

    // The value of a case label, when the label is a constant the switch can compare.
    bool label_value(const St_node* label, long long* value)
    {
        bool negative = false;
        while (label && label == N::UNARY_EXPRESSION && node_text(label) &&
               std::string(node_text(label)) == "-") {
            negative = !negative;
            label = label->get_first_child();
        }
        if (!label)
            return false;
        const char* text = node_text(label);
        switch (label->St_node::get_node_type()) {
        case N::INT_LITERAL_DEC: case N::INT_LITERAL_HEX: case N::INT_LITERAL_OCT:
            if (!text)
                return false;
            *value = std::strtoll(text, nullptr, label == N::INT_LITERAL_DEC ? 10 : 0);
            break;
        case N::BOOL_LITERAL:
            *value = text && std::string(text) == "true";
            break;
        case N::VARIABLE_ID: case N::ENUM_MEMBER_REFERENCE: {
            const Definition* definition = label->get_definition();
            const IType* type = definition && definition->type
                                    ? VSDK::skip_type_alias(definition->type)
                                    : nullptr;
            const VSDK::IType_enum* enumeration = type ? type->as_enum() : nullptr;
            if (!enumeration || !text)
                return false;
            // One table per enumeration, so a switch naming each of many values stays linear.
            auto& values = m_enum_values[enumeration];
            if (values.empty())
                for (int index = 0; index < enumeration->get_value_count(); ++index) {
                    const char* name = nullptr;
                    int number = 0;
                    enumeration->get_value(index, &name, &number);
                    if (name)
                        values.emplace(name, number);
                }
            auto found = values.find(text);
            if (found == values.end())
                return false;
            *value = found->second;
            break;
        }
        default:
            return false;
        }
        if (negative)
            *value = -*value;
        return true;
    }

    // Reports repeated labels and the values of an enumeration or bool no case names; true
    // when such a value was reported.
    bool check_switch_cases(const St_node* statement)
    {
        std::unordered_map<long long, const St_node*> seen;
        const St_node* control = statement->get_first_child();
        for (const St_node* item = control ? control->get_sibling() : nullptr; item;
             item = item->get_sibling()) {
            if (!(item == N::SWITCH_CASE))
                continue;
            const St_node* label = item->get_first_child();
            long long value = 0;
            if (!label_value(label, &value))
                continue;
            auto first = seen.find(value);
            if (first == seen.end()) {
                seen.emplace(value, item);
                continue;
            }
            const St_node* earlier = message_node(first->second);
            std::string where = std::string(earlier && earlier->get_file() ? earlier->get_file() : "") +
                                ":" + std::to_string(earlier ? earlier->get_line() : 0);
            error(Compiler_error(message_node(item), DUPLICATE_CASE, where.c_str(), nullptr));
            const St_node* earlier_label = first->second->get_first_child();
            Compiler_error previous(earlier, PREVIOUS_DEFINITION,
                                    earlier_label && node_text(earlier_label)
                                        ? node_text(earlier_label)
                                        : "case",
                                    nullptr);
            previous.severity = Compiler_error::NOTE;
            note(previous);
        }
        const IType* type = control && control->get_type() ? VSDK::skip_type_alias(control->get_type())
                                                           : nullptr;
        bool unhandled = false;
        if (const VSDK::IType_enum* enumeration = type ? type->as_enum() : nullptr) {
            // By value, not position: an enumeration may number its values freely.
            for (int index = 0; index < enumeration->get_value_count(); ++index) {
                const char* name = nullptr;
                int number = 0;
                enumeration->get_value(index, &name, &number);
                if (seen.count(number))
                    continue;
                warning(Compiler_error(message_node(statement), UNHANDLED_CASE, name, nullptr));
                unhandled = true;
            }
        } else if (type && type->as_atomic() && type->as_atomic()->get_code() == VSDK::IType_atomic::CODE_BOOL) {
            for (int value = 0; value < 2; ++value)
                if (!seen.count(value)) {
                    warning(Compiler_error(message_node(statement), UNHANDLED_CASE,
                                           value ? "true" : "false", nullptr));
                    unhandled = true;
                }
        }
        return unhandled;
    }

public:
    // Each parent's child list is rebuilt once, so a long run of dead statements costs one
    // pass over its block.
    void remove_unreachable()
    {
        for (auto& entry : m_unreachable) {
            St_node* parent = entry.first;
            std::vector<St_node*> children;
            for (St_node* child = parent->get_first_child(); child; child = child->get_sibling())
                children.push_back(child);
            parent->clear_children(false);
            St_node* last = nullptr;
            for (St_node* child : children) {
                if (entry.second.count(child))
                    child->delete_tree();
                else
                    last = parent->append_child(child, last);
            }
        }
        m_unreachable.clear();
    }

private:
    std::unordered_map<St_node*, std::unordered_set<St_node*>> m_unreachable;
    // Per node on the walk's path: whether it or an enclosing node is unreachable.
    std::vector<bool> m_dead;
    St_node* m_written = nullptr;
    std::unordered_map<const VSDK::IType_enum*, std::unordered_map<std::string, int>> m_enum_values;
    std::vector<bool> m_branch_entry;
    std::vector<bool> m_branch_end;
};

} // namespace

void run_semantic_analyses(Compilation_unit* unit, const Semantic_inputs& inputs)
{
    if (!unit)
        return;
    Definition_table table;
    Symbol_table symbols;
    Call_graph graph;
    // Imported units are shared with other compiles: the passes walk copies of their trees,
    // so that nothing of this run is left on their nodes. Imports of imports come too, each
    // unit once.
    struct Tree_deleter {
        void operator()(St_node* node) const { node->delete_tree(); }
    };
    std::vector<std::unique_ptr<St_node, Tree_deleter>> imported;
    {
        // Each import after the imports it uses itself: a depth-first walk that takes a unit
        // once all of its imports are taken.
        std::unordered_set<const Compilation_unit*> seen{unit, inputs.standard_unit};
        std::vector<std::pair<const Compilation_unit*, size_t>> path{{unit, 0}};
        while (!path.empty()) {
            const Compilation_unit* current = path.back().first;
            size_t& next = path.back().second;
            if (next < current->m_imports.size()) {
                const Compilation_unit* import = current->m_imports[next++].unit;
                if (import && !import->has_errors() && import->get_root() &&
                    seen.insert(import).second)
                    path.emplace_back(import, 0);
                continue;
            }
            if (current != unit)
                imported.emplace_back(current->get_root()->copy(true));
            path.pop_back();
        }
    }
    std::unique_ptr<St_node, Tree_deleter> standard_copy(
        inputs.standard_unit && inputs.standard_unit->get_root()
            ? inputs.standard_unit->get_root()->copy(true)
            : nullptr);
    St_node* standard_tree = standard_copy.get();
    // One set of built-in handles serves the three passes.
    Analysis builtins(unit, inputs.language_compatibility, inputs.standard_unit);
    {
        Name_walk names(unit, &table, &symbols, inputs, &builtins);
        table.enter_scope(nullptr);
        names.enter_builtins();
        names.enter_state_funcs(nullptr);
        names.enter_builtin_type_scopes();
        names.enter_texture_lookups();
        names.enter_state_variables(nullptr);
        names.enter_state_structure();
        if (inputs.stdlib)
            walk_tree(inputs.stdlib, names);
        if (standard_tree) {
            names.set_importing(true);
            walk_tree(standard_tree, names);
            names.set_importing(false);
        }
        for (const auto& tree : imported)
            walk_tree(tree.get(), names);
        walk_tree(unit->get_root(), names);
        table.leave_scope();
    }
    {
        Type_walk types(unit, &table, &symbols, &graph, inputs.language_compatibility,
                        inputs.standard_unit, &builtins);
        if (inputs.stdlib)
            walk_tree(inputs.stdlib, types);
        if (standard_tree)
            walk_tree(standard_tree, types);
        for (const auto& tree : imported)
            walk_tree(tree.get(), types);
        table.transition_to_scope(table.get_global_scope());
        walk_tree(unit->get_root(), types);
        table.leave_scope();
    }
    {
        Sema_walk sema(unit, &table, &symbols, &graph, inputs.language_compatibility,
                       inputs.standard_unit, &builtins);
        graph.finalize(sema, &Sema_analysis::process_scc);
        walk_tree(unit->get_root(), sema);
        sema.remove_unreachable();
    }
    Backstore::run(unit);
}

void run_semantic_analyses(Compilation_unit* unit)
{
    run_semantic_analyses(unit, Semantic_inputs());
}

} // namespace SYNTAX_TREE
} // namespace QV
