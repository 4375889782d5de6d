// The syntax-tree module's built-in tables: type names, texture samplers, state variables,
// state functions and reserved words.
#include "compiler/syntax_tree/syntax_tree_builtin_names.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <cstdlib>
#include <cstring>

namespace QV {
namespace SYNTAX_TREE {

using VSDK::IType;
using VSDK::IType_atomic;

// Null until init has a finished module to publish, and null again after exit. The constructor
// runs while this is still null, so the table building goes through the object's own methods and
// not through this pointer.
Mod_syntax_tree* mod_syntax_tree = nullptr;

namespace {

// Selects the factory make_type calls for a row. MAKE_SAMPLERS is the exception: it marks the
// place in the table where build_samplers adds a whole group of types instead of one.
enum Maker {
    MAKE_ANY,
    MAKE_ATOMIC,
    MAKE_COLOR,
    MAKE_VECTOR,
    MAKE_MATRIX,
    MAKE_STRUCT_LIGHT_ITERATOR,
    MAKE_STRUCT_SAMPLE_ITERATOR,
    MAKE_STRUCT_OCCLUSION_OPTIONS,
    MAKE_STRUCT_IRRADIANCE_OPTIONS,
    MAKE_STRUCT_LIGHT_PROFILE,
    MAKE_STATE,
    MAKE_STRUCT_TRACE_OPTIONS,
    MAKE_STRUCT_LIGHT_ITERATOR_OPTIONS,
    MAKE_SAMPLERS,
    MAKE_STRUCT_RAY,
    MAKE_EVENT_TYPE,
    MAKE_STRUCT_PARTICLE_MAP,
    MAKE_STRUCT_PARTICLE_MAP_OPTIONS
};

// One built-in type name with the arguments for its factory. The row for half2x3, for example,
// holds CODE_HALF, 2 and 3, which make_type passes to Type_matrix::get_instance in that order.
struct Type_row {
    // Address of the name variable, not the name itself, so the string pointer is read when the
    // table is built. It is null in the samplers row, so the maker has to be tested before this is
    // dereferenced.
    const char* const* name;
    Maker maker;
    // Read for atomic, vector and matrix rows only. The other makers ignore it, and CODE_VOID
    // stands there as a filler; in the row for the void type it is the real code.
    IType_atomic::Code code;
    // Element count of a vector or first dimension of a matrix, and 0 where the maker takes no
    // size.
    int a;
    // Second dimension of a matrix, 0 for every other maker.
    int b;
};

// In the order the table is filled; the samplers stand at their row.
const Type_row type_rows[] = {
    {&type_name_any, MAKE_ANY, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_void, MAKE_ATOMIC, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_half, MAKE_ATOMIC, IType_atomic::CODE_HALF, 0, 0},
    {&type_name_scalar, MAKE_ATOMIC, IType_atomic::CODE_FLOAT, 0, 0},
    {&type_name_double, MAKE_ATOMIC, IType_atomic::CODE_DOUBLE, 0, 0},
    {&type_name_string, MAKE_ATOMIC, IType_atomic::CODE_STRING, 0, 0},
    {&type_name_bool, MAKE_ATOMIC, IType_atomic::CODE_BOOL, 0, 0},
    {&type_name_int, MAKE_ATOMIC, IType_atomic::CODE_INT, 0, 0},
    {&type_name_color, MAKE_COLOR, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_half2, MAKE_VECTOR, IType_atomic::CODE_HALF, 2, 0},
    {&type_name_half3, MAKE_VECTOR, IType_atomic::CODE_HALF, 3, 0},
    {&type_name_half4, MAKE_VECTOR, IType_atomic::CODE_HALF, 4, 0},
    {&type_name_vector2, MAKE_VECTOR, IType_atomic::CODE_FLOAT, 2, 0},
    {&type_name_vector3, MAKE_VECTOR, IType_atomic::CODE_FLOAT, 3, 0},
    {&type_name_vector4, MAKE_VECTOR, IType_atomic::CODE_FLOAT, 4, 0},
    {&type_name_dvector2, MAKE_VECTOR, IType_atomic::CODE_DOUBLE, 2, 0},
    {&type_name_dvector3, MAKE_VECTOR, IType_atomic::CODE_DOUBLE, 3, 0},
    {&type_name_dvector4, MAKE_VECTOR, IType_atomic::CODE_DOUBLE, 4, 0},
    {&type_name_vector2i, MAKE_VECTOR, IType_atomic::CODE_INT, 2, 0},
    {&type_name_vector3i, MAKE_VECTOR, IType_atomic::CODE_INT, 3, 0},
    {&type_name_vector4i, MAKE_VECTOR, IType_atomic::CODE_INT, 4, 0},
    {&type_name_vector2b, MAKE_VECTOR, IType_atomic::CODE_BOOL, 2, 0},
    {&type_name_vector3b, MAKE_VECTOR, IType_atomic::CODE_BOOL, 3, 0},
    {&type_name_vector4b, MAKE_VECTOR, IType_atomic::CODE_BOOL, 4, 0},
    {&type_name_half2x2, MAKE_MATRIX, IType_atomic::CODE_HALF, 2, 2},
    {&type_name_half2x3, MAKE_MATRIX, IType_atomic::CODE_HALF, 2, 3},
    {&type_name_half3x2, MAKE_MATRIX, IType_atomic::CODE_HALF, 3, 2},
    {&type_name_half3x3, MAKE_MATRIX, IType_atomic::CODE_HALF, 3, 3},
    {&type_name_half4x3, MAKE_MATRIX, IType_atomic::CODE_HALF, 4, 3},
    {&type_name_half3x4, MAKE_MATRIX, IType_atomic::CODE_HALF, 3, 4},
    {&type_name_half4x4, MAKE_MATRIX, IType_atomic::CODE_HALF, 4, 4},
    {&type_name_half4x2, MAKE_MATRIX, IType_atomic::CODE_HALF, 4, 2},
    {&type_name_half2x4, MAKE_MATRIX, IType_atomic::CODE_HALF, 2, 4},
    {&type_name_matrix2x2, MAKE_MATRIX, IType_atomic::CODE_FLOAT, 2, 2},
    {&type_name_matrix2x3, MAKE_MATRIX, IType_atomic::CODE_FLOAT, 2, 3},
    {&type_name_matrix3x2, MAKE_MATRIX, IType_atomic::CODE_FLOAT, 3, 2},
    {&type_name_matrix3x3, MAKE_MATRIX, IType_atomic::CODE_FLOAT, 3, 3},
    {&type_name_matrix4x3, MAKE_MATRIX, IType_atomic::CODE_FLOAT, 4, 3},
    {&type_name_matrix3x4, MAKE_MATRIX, IType_atomic::CODE_FLOAT, 3, 4},
    {&type_name_matrix4x4, MAKE_MATRIX, IType_atomic::CODE_FLOAT, 4, 4},
    {&type_name_matrix4x2, MAKE_MATRIX, IType_atomic::CODE_FLOAT, 4, 2},
    {&type_name_matrix2x4, MAKE_MATRIX, IType_atomic::CODE_FLOAT, 2, 4},
    {&type_name_double2x2, MAKE_MATRIX, IType_atomic::CODE_DOUBLE, 2, 2},
    {&type_name_double2x3, MAKE_MATRIX, IType_atomic::CODE_DOUBLE, 2, 3},
    {&type_name_double3x2, MAKE_MATRIX, IType_atomic::CODE_DOUBLE, 3, 2},
    {&type_name_double3x3, MAKE_MATRIX, IType_atomic::CODE_DOUBLE, 3, 3},
    {&type_name_double4x3, MAKE_MATRIX, IType_atomic::CODE_DOUBLE, 4, 3},
    {&type_name_double3x4, MAKE_MATRIX, IType_atomic::CODE_DOUBLE, 3, 4},
    {&type_name_double4x4, MAKE_MATRIX, IType_atomic::CODE_DOUBLE, 4, 4},
    {&type_name_double4x2, MAKE_MATRIX, IType_atomic::CODE_DOUBLE, 4, 2},
    {&type_name_double2x4, MAKE_MATRIX, IType_atomic::CODE_DOUBLE, 2, 4},
    {&type_name_texture1d, MAKE_ATOMIC, IType_atomic::CODE_TEXTURE1D, 0, 0},
    {&type_name_texture2d, MAKE_ATOMIC, IType_atomic::CODE_TEXTURE2D, 0, 0},
    {&type_name_texture3d, MAKE_ATOMIC, IType_atomic::CODE_TEXTURE3D, 0, 0},
    {&type_name_texture_cube, MAKE_ATOMIC, IType_atomic::CODE_TEXTURECUBE, 0, 0},
    {&type_name_tag, MAKE_ATOMIC, IType_atomic::CODE_INT, 0, 0},
    {&type_name_light_iterator, MAKE_STRUCT_LIGHT_ITERATOR, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_sample_iterator, MAKE_STRUCT_SAMPLE_ITERATOR, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_occlusion_options, MAKE_STRUCT_OCCLUSION_OPTIONS, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_irradiance_options, MAKE_STRUCT_IRRADIANCE_OPTIONS, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_lightprofile, MAKE_STRUCT_LIGHT_PROFILE, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_state, MAKE_STATE, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_trace_options, MAKE_STRUCT_TRACE_OPTIONS, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_light_iterator_options,
      MAKE_STRUCT_LIGHT_ITERATOR_OPTIONS, IType_atomic::CODE_VOID, 0, 0},
    {nullptr, MAKE_SAMPLERS, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_ray, MAKE_STRUCT_RAY, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_event_type, MAKE_EVENT_TYPE, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_shader, MAKE_ATOMIC, IType_atomic::CODE_SHADER, 0, 0},
    {&type_name_bsdf, MAKE_ATOMIC, IType_atomic::CODE_BSDF, 0, 0},
    {&type_name_particle_map, MAKE_STRUCT_PARTICLE_MAP, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_particle_map_options,
      MAKE_STRUCT_PARTICLE_MAP_OPTIONS, IType_atomic::CODE_VOID, 0, 0},
    {&type_name_spectrum, MAKE_ATOMIC, IType_atomic::CODE_SPECTRUM, 0, 0},
};

enum State_type {
    TYPE_FLOAT,
    TYPE_INT,
    TYPE_BOOL,
    TYPE_STRING,
    TYPE_FLOAT2,
    TYPE_FLOAT3,
    TYPE_FLOAT4X4,
    TYPE_COLOR,
    TYPE_FLOAT4_ARRAY,
    TYPE_FLOAT3_ARRAY,
    TYPE_FLOAT3X3_ARRAY
};

// The position of a row is its id, so inserting or moving a row renumbers the variables after it
// and also breaks the ids written out in state_synonyms. build_state_tables reads
// STATE_VARIABLE_NAMED rows without a further bound, so the table must have at least that many.
struct State_row {
    const char* const* name;
    State_type type;
};

// Indexed by state-variable id.
const State_row state_rows[] = {
    {&state_position, TYPE_FLOAT3}, // 0
    {&state_direction, TYPE_FLOAT3}, // 1
    {&state_normal, TYPE_FLOAT3}, // 2
    {&state_geometry_normal, TYPE_FLOAT3}, // 3
    {&state_motion, TYPE_FLOAT3}, // 4
    {&state_parametric_uv, TYPE_FLOAT2}, // 5
    {&state_raster, TYPE_FLOAT2}, // 6
    {&state_texture_coordinate, TYPE_FLOAT4_ARRAY}, // 7
    {&state_texture_tangent_u, TYPE_FLOAT3_ARRAY}, // 8
    {&state_texture_tangent_v, TYPE_FLOAT3_ARRAY}, // 9
    {&state_ray_length, TYPE_FLOAT}, // 10
    {&state_dot_nd, TYPE_FLOAT}, // 11
    {&state_tangent_space, TYPE_FLOAT3X3_ARRAY}, // 12
    {&state_backside, TYPE_BOOL}, // 13
    {&state_ray_type, TYPE_STRING}, // 14
    {&state_ray_shader, TYPE_STRING}, // 15
    {&state_importance, TYPE_FLOAT}, // 16
    {&state_inside, TYPE_BOOL}, // 17
    {&state_texture_du, TYPE_FLOAT3_ARRAY}, // 18
    {&state_texture_dv, TYPE_FLOAT3_ARRAY}, // 19
    {&state_refracted_ior, TYPE_FLOAT}, // 20
    {&state_incident_ior, TYPE_FLOAT}, // 21
    {&state_origin, TYPE_FLOAT3}, // 22
    {&state_animation_time, TYPE_FLOAT}, // 23
    {&state_animation_frame, TYPE_INT}, // 24
    {&state_shutter_time, TYPE_FLOAT}, // 25
    {&state_shutter_duration, TYPE_FLOAT}, // 26
    {&state_shutter_position, TYPE_FLOAT}, // 27
    {&state_shutter_open, TYPE_FLOAT}, // 28
    {&state_shutter_close, TYPE_FLOAT}, // 29
    {&state_orthographic, TYPE_BOOL}, // 30
    {&state_focal_length, TYPE_FLOAT}, // 31
    {&state_aperture, TYPE_FLOAT}, // 32
    {&state_aspect_ratio, TYPE_FLOAT}, // 33
    {&state_near_clip, TYPE_FLOAT}, // 34
    {&state_far_clip, TYPE_FLOAT}, // 35
    {&state_camera_offset, TYPE_FLOAT2}, // 36
    {&state_dof_radius, TYPE_FLOAT}, // 37
    {&state_dof_focus, TYPE_FLOAT}, // 38
    {&state_image_x_resolution, TYPE_INT}, // 39
    {&state_image_y_resolution, TYPE_INT}, // 40
    {&state_window_left, TYPE_INT}, // 41
    {&state_window_right, TYPE_INT}, // 42
    {&state_window_top, TYPE_INT}, // 43
    {&state_window_bottom, TYPE_INT}, // 44
    {&state_matrix_internal_to_object, TYPE_FLOAT4X4}, // 45
    {&state_matrix_internal_to_world, TYPE_FLOAT4X4}, // 46
    {&state_matrix_internal_to_camera, TYPE_FLOAT4X4}, // 47
    {&state_matrix_internal_to_raster, TYPE_FLOAT4X4}, // 48
    {&state_matrix_world_to_internal, TYPE_FLOAT4X4}, // 49
    {&state_matrix_world_to_object, TYPE_FLOAT4X4}, // 50
    {&state_matrix_world_to_camera, TYPE_FLOAT4X4}, // 51
    {&state_matrix_world_to_raster, TYPE_FLOAT4X4}, // 52
    {&state_matrix_object_to_internal, TYPE_FLOAT4X4}, // 53
    {&state_matrix_object_to_world, TYPE_FLOAT4X4}, // 54
    {&state_matrix_object_to_camera, TYPE_FLOAT4X4}, // 55
    {&state_matrix_object_to_raster, TYPE_FLOAT4X4}, // 56
    {&state_matrix_camera_to_internal, TYPE_FLOAT4X4}, // 57
    {&state_matrix_camera_to_world, TYPE_FLOAT4X4}, // 58
    {&state_matrix_camera_to_object, TYPE_FLOAT4X4}, // 59
    {&state_matrix_camera_to_raster, TYPE_FLOAT4X4}, // 60
    {&state_matrix_raster_to_internal, TYPE_FLOAT4X4}, // 61
    {&state_matrix_raster_to_object, TYPE_FLOAT4X4}, // 62
    {&state_matrix_raster_to_world, TYPE_FLOAT4X4}, // 63
    {&state_matrix_raster_to_camera, TYPE_FLOAT4X4}, // 64
    {&state_light_position, TYPE_FLOAT3}, // 65
    {&state_light_direction, TYPE_FLOAT3}, // 66
    {&state_light_to_surface, TYPE_FLOAT3}, // 67
    {&state_light_distance, TYPE_FLOAT}, // 68
    {&state_light_dot_nl, TYPE_FLOAT}, // 69
    {&state_light_normal, TYPE_FLOAT3}, // 70
    {&state_light_uv, TYPE_FLOAT2}, // 71
    {&state_light_texture_coordinate, TYPE_FLOAT4_ARRAY}, // 72
    {&state_light_texture_tangent_u, TYPE_FLOAT3_ARRAY}, // 73
    {&state_light_texture_tangent_v, TYPE_FLOAT3_ARRAY}, // 74
    {&state_light_type, TYPE_STRING}, // 75
    {&state_light_spread, TYPE_FLOAT}, // 76
    {&state_light_spread_cos, TYPE_FLOAT}, // 77
    {&state_light_distance_limit, TYPE_FLOAT}, // 78
    {&state_light_area, TYPE_FLOAT}, // 79
    {&state_volume_input, TYPE_COLOR}, // 80
};

// A second name for a state variable that already has a row. It works in one direction: the name
// leads to the id, while the id still leads back to the name in state_rows.
struct Synonym_row {
    const char* const* name;
    int id;
};

// The ids are positions in state_rows. state_texture_tangent gives 8, for example, and
// state_id_to_state_name(8) then answers with the name held by state_texture_tangent_u.
const Synonym_row state_synonyms[] = {
    {&state_texture_tangent, 8},
    {&state_texture_binormal, 9},
    {&state_light_texture_tangent, 73},
    {&state_light_texture_binormal, 74},
};

// The result is stored as a type name rather than a type object, so these rows hold no reference.
// A caller that needs the type can pass the name to lookup_builtin_type. As with the state
// variables, the row's position is the id.
struct Function_row {
    const char* const* name;
    const char* const* result;
};

// Indexed by state-function id.
const Function_row function_rows[] = {
    {&state_func_get_texture_component, &type_name_scalar}, // 0
    {&state_func_get_texture_dimension, &type_name_int}, // 1
    {&state_func_is_ray_dispersal_group, &type_name_bool}, // 2
    {&state_func_is_ray_history_group, &type_name_bool}, // 3
    {&state_func_trace, &type_name_bool}, // 4
    {&state_func_trace_immediate, &type_name_bool}, // 5
    {&state_func_shadowing, &type_name_spectrum}, // 6
    {&state_func_get_trace_depth, &type_name_int}, // 7
    {&state_func_occlusion, &type_name_scalar}, // 8
    {&state_func_get_shader_parameter, &type_name_bool}, // 9
    {&state_func_error, &type_name_void}, // 10
    {&state_func_warning, &type_name_void}, // 11
    {&state_func_info, &type_name_void}, // 12
    {&state_func_progress, &type_name_void}, // 13
    {&state_func_get_transform, &type_name_matrix4x4}, // 14
    {&state_func_transform_point, &type_name_vector3}, // 15
    {&state_func_transform_vector, &type_name_vector3}, // 16
    {&state_func_transform_normal, &type_name_vector3}, // 17
    {&state_func_reflect_environment, &type_name_color}, // 18
    {&state_func_refract_environment, &type_name_color}, // 19
    {&state_func_trace_environment, &type_name_color}, // 20
    {&state_func_direct_light, &type_name_void}, // 21
    {&state_func_indirect_light, &type_name_void}, // 22
    {&state_func_irradiance, &type_name_spectrum}, // 23
    {&state_func_get_ray_data, &type_name_bool}, // 24
    {&state_func_clear_ray_data, &type_name_void}, // 25
    {&state_func_exists_scene_data, &type_name_bool}, // 26
    {&state_func_scene_data, &type_name_any}, // 27
    {&state_func_get_scene_data, &type_name_bool}, // 28
};

// This list is kept by hand and is not derived from type_rows, so adding a built-in type does not
// reserve its name. The order has no effect, since the words are only tested for membership.
const char* const reserved_words[] = {
    "annotation", "bool", "bool2", "bool3", "bool4", "break", "case", "class", "const",
    "continue", "default", "do", "else", "enum", "false", "for", "foreach", "global", "if",
    "in", "inout", "int", "int2", "int3", "int4", "native", "operator", "out", "private",
    "protected", "public", "return", "shader", "static", "struct", "switch", "technique",
    "template", "texture1D", "texture2D", "texture3D", "textureCUBE", "this", "true",
    "typedef", "union", "virtual", "void", "while", "half", "half2", "half3", "half4",
    "half2x2", "half2x3", "half3x2", "half3x3", "half3x4", "half4x3", "half4x4", "half4x2",
    "half2x4", "float", "float2", "float3", "float4", "float2x2", "float2x3", "float3x2",
    "float3x3", "float3x4", "float4x3", "float4x4", "float4x2", "float2x4", "double",
    "double2", "double3", "double4", "double2x2", "double2x3", "double3x2", "double3x3",
    "double3x4", "double4x3", "double4x4", "double4x2", "double2x4",
};

// Makes the type object for one row. The result carries a reference that the caller must hand on
// or release; build_type_table hands it to enter.
IType* make_type(const Type_row& row)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a Maker added without a case here.
    switch (row.maker) {
    case MAKE_ANY: return VSDK::Type_any::get_instance();
    case MAKE_ATOMIC: return VSDK::Type_atomic::get_instance(row.code);
    case MAKE_COLOR: return VSDK::Type_alias::get_instance_color();
    case MAKE_VECTOR: return VSDK::Type_vector::get_instance(row.code, row.a);
    case MAKE_MATRIX: return VSDK::Type_matrix::get_instance(row.code, row.a, row.b);
    case MAKE_STRUCT_LIGHT_ITERATOR: return VSDK::Type_struct::get_instance_light_iterator();
    case MAKE_STRUCT_SAMPLE_ITERATOR: return VSDK::Type_struct::get_instance_sample_iterator();
    case MAKE_STRUCT_OCCLUSION_OPTIONS:
        return VSDK::Type_struct::get_instance_occlusion_options();
    case MAKE_STRUCT_IRRADIANCE_OPTIONS:
        return VSDK::Type_struct::get_instance_irradiance_options();
    case MAKE_STRUCT_LIGHT_PROFILE: return VSDK::Type_struct::get_instance_light_profile();
    // The state struct is obtained by name alone and gets no fields here, unlike the structs that
    // have a factory function of their own. The event type enum below is obtained the same way.
    case MAKE_STATE: return VSDK::Type_struct::get_instance(type_name_state);
    case MAKE_STRUCT_TRACE_OPTIONS: return VSDK::Type_struct::get_instance_trace_options();
    case MAKE_STRUCT_LIGHT_ITERATOR_OPTIONS:
        return VSDK::Type_struct::get_instance_light_iterator_options();
    case MAKE_STRUCT_RAY: return VSDK::Type_struct::get_instance_ray();
    case MAKE_EVENT_TYPE: return VSDK::Type_enum::get_instance(type_name_event_type);
    case MAKE_STRUCT_PARTICLE_MAP: return VSDK::Type_struct::get_instance_particle_map();
    case MAKE_STRUCT_PARTICLE_MAP_OPTIONS:
        return VSDK::Type_struct::get_instance_particle_map_options();
    case MAKE_SAMPLERS: break;
    }
    // Reached for MAKE_SAMPLERS, which has no single type. enter would ignore this null, but
    // build_type_table does not send that row here in the first place.
    return nullptr;
}

// Releases the references of a list of type objects when it goes.
class Held_types {
public:
    // Runs on an exception as well, so types collected before a failed step are still released.
    // Null entries are passed over.
    ~Held_types()
    {
        for (IType* type : m_types)
            if (type)
                type->release();
    }
    // Takes over the caller's reference and returns the same pointer, so a type can be made, held
    // and used in one expression. The returned pointer is good only while this object lives,
    // unless the user takes a reference of its own.
    IType* add(IType* type)
    {
        m_types.push_back(type);
        return type;
    }
    const std::vector<IType*>& get() const { return m_types; }

private:
    std::vector<IType*> m_types;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Life

bool Mod_syntax_tree::init()
{
    // A module still running when the process ends stops before the static module
    // registrations go: it holds the path module, whose own stop needs them.
    static const bool stops_at_exit = std::atexit(&Mod_syntax_tree::exit) == 0;
    (void)stops_at_exit;
    // A second call while a module exists changes nothing and still returns true. After exit, a
    // new call builds a fresh module; the exit handler is not registered again and acts on
    // whichever module is current when the process ends.
    if (!mod_syntax_tree) {
        // The new module stays in a local until it is bound and its classes are registered, so the
        // global pointer does not show a half-prepared one.
        Mod_syntax_tree* module = new Mod_syntax_tree;
        module->m_path_access.bind();
        SERIAL::Deserialization_manager* manager = module->m_manager;
        // Without a manager the module still starts, but no classes are registered for reading
        // back.
        if (manager) {
            manager->register_class(Compilation_unit::CLASS_ID, &Compilation_unit::factory);
            manager->register_class(Enum_type::CLASS_ID, &Enum_type::factory);
        }
        module->m_state = 1;
        mod_syntax_tree = module;
    }
    return true;
}

// May be called repeatedly or without a module: the pointer is cleared after the delete, so the
// next call, including the one made at process end, finds nothing to do.
void Mod_syntax_tree::exit()
{
    if (mod_syntax_tree)
        delete mod_syntax_tree;
    mod_syntax_tree = nullptr;
}

Mod_syntax_tree::Mod_syntax_tree()
    : SYSTEM::Module(SYSTEM::M_SYNT, "SYNT"), m_manager(nullptr)
{
    // The destructor does not run for an object whose constructor throws, so whatever was built up
    // to that point has to be released here before the exception goes on.
    try {
        m_manager = SERIAL::Deserialization_manager::create();
        // Must come before the state tables, which look up their element types in the table filled
        // here.
        build_type_table();
        build_state_tables();
        build_reserved_words();
    } catch (...) {
        release_all();
        throw;
    }
}

Mod_syntax_tree::~Mod_syntax_tree()
{
    release_all();
}

// Serves both the destructor and a constructor that failed halfway, so it must cope with tables
// that are empty or partly filled. It leaves the manager null and the containers empty, so running
// it again would release nothing twice.
void Mod_syntax_tree::release_all()
{
    if (m_manager)
        SERIAL::Deserialization_manager::release(m_manager);
    m_manager = nullptr;
    // One reference per name: a type standing under two names ("int" and "Tag") is released
    // twice, the samplers through their only entry.
    for (auto& entry : m_builtin_types)
        entry.second->release();
    // Each filled slot holds a reference of its own, so these types outlive the release of the
    // table entries above. Slots without a type are null, whereas enter keeps null out of the type
    // table, which is why only this loop tests for it.
    for (IType* type : m_state_variable_types)
        if (type)
            type->release();
    m_reserved_words.clear();
    // The sampler pointers are borrowed from the type table, so they are dropped without a
    // release.
    m_samplers.clear();
    m_sampler_indexes.clear();
    m_state_variable_names.clear();
    m_state_variable_types.clear();
    m_state_function_names.clear();
    m_state_function_result_names.clear();
    m_builtin_types.clear();
    m_state_function_ids.clear();
    m_state_variable_ids.clear();
}

// ---------------------------------------------------------------------------------------------
// Building

void Mod_syntax_tree::enter(const char* name, IType* type)
{
    // enter takes over the caller's reference in every case. A null type makes no entry, so a name
    // found in the table always has a type behind it.
    if (!type)
        return;
    // The first entry under a name wins. A later one is refused and its reference given back at
    // once, since release_all releases only what the table holds.
    if (!m_builtin_types.emplace(name, type).second)
        type->release();
}

// Fills the name table row by row and makes the samplers when their row comes up. Because the
// first entry under a name stays, the row order would decide between two rows with the same name.
void Mod_syntax_tree::build_type_table()
{
    // The sampler result types, in the order of the sampler index.
    Held_types results;
    // With the loop below this gives the scalar and the vectors of 2, 3 and 4 for each code: half
    // types at 0 to 3, float types at 4 to 7, double types at 8 to 11. Spectrum follows at 12 and
    // color at 13. Changing this order changes the sampler indexes.
    const IType_atomic::Code codes[] = {IType_atomic::CODE_HALF, IType_atomic::CODE_FLOAT,
                                        IType_atomic::CODE_DOUBLE};
    for (IType_atomic::Code code : codes) {
        results.add(VSDK::Type_atomic::get_instance(code));
        for (int size = 2; size <= 4; ++size)
            results.add(VSDK::Type_vector::get_instance(code, size));
    }
    results.add(VSDK::Type_atomic::get_instance(IType_atomic::CODE_SPECTRUM));
    results.add(VSDK::Type_alias::get_instance_color());

    for (const Type_row& row : type_rows) {
        // The test comes before the name is read, because the samplers row has a null name
        // pointer.
        if (row.maker == MAKE_SAMPLERS)
            build_samplers(results.get());
        else
            enter(*row.name, make_type(row));
    }
}

// Makes one sampler for each pair of texture and result type, with the result type changing
// fastest. With the 14 results of build_type_table that is 4 * 14 = 56 samplers, and the index is
// 14 * texture + result: a 2D texture with a float3 result gets 14 * 1 + 6 = 20.
void Mod_syntax_tree::build_samplers(const std::vector<IType*>& results)
{
    // The place in this array is the texture factor of the sampler index, and
    // get_texture_sampler_group numbers the texture types in the same order, from 0 to 3.
    const IType_atomic::Code textures[] = {IType_atomic::CODE_TEXTURE1D,
                                           IType_atomic::CODE_TEXTURE2D,
                                           IType_atomic::CODE_TEXTURE3D,
                                           IType_atomic::CODE_TEXTURECUBE};
    for (IType_atomic::Code texture : textures) {
        for (IType* result : results) {
            VSDK::Type_texture_sampler* sampler =
                VSDK::Type_texture_sampler::get_instance(texture, result);
            // Taken before the sampler is appended, so it equals the position the sampler is about
            // to get in m_samplers.
            const unsigned index = static_cast<unsigned>(m_samplers.size());
            // The table entry holds the sampler's one reference; list and index borrow it.
            enter(sampler->get_name(), sampler);
            m_samplers.push_back(sampler);
            m_sampler_indexes.emplace(sampler->get_name(), index);
        }
    }
}

// Fills the lookups from id to name and type, and from name back to id, for state variables and
// state functions. The type table must be complete by now, since the variable types and the array
// elements come from it.
void Mod_syntax_tree::build_state_tables()
{
    // Slots from STATE_VARIABLE_NAMED up to STATE_VARIABLE_SLOTS are not filled below and keep
    // these nulls, so such an id is within range but has neither name nor type.
    m_state_variable_names.assign(STATE_VARIABLE_SLOTS, nullptr);
    m_state_variable_types.assign(STATE_VARIABLE_SLOTS, nullptr);
    // Holds the creation references of the three arrays until the method ends. By then each slot
    // that uses an array has its own reference; the float3 array, for instance, serves the six ids
    // 8, 9, 18, 19, 73 and 74.
    Held_types arrays;
    IType* float4_array =
        arrays.add(VSDK::Type_array::get_instance(lookup_builtin_type(type_name_vector4)));
    IType* float3_array =
        arrays.add(VSDK::Type_array::get_instance(lookup_builtin_type(type_name_vector3)));
    IType* float3x3_array =
        arrays.add(VSDK::Type_array::get_instance(lookup_builtin_type(type_name_matrix3x3)));
    for (int id = 0; id < STATE_VARIABLE_NAMED; ++id) {
        const State_row& row = state_rows[id];
        IType* type = nullptr;
        switch (row.type) {
        case TYPE_FLOAT: type = lookup_builtin_type(type_name_scalar); break;
        case TYPE_INT: type = lookup_builtin_type(type_name_int); break;
        case TYPE_BOOL: type = lookup_builtin_type(type_name_bool); break;
        case TYPE_STRING: type = lookup_builtin_type(type_name_string); break;
        case TYPE_FLOAT2: type = lookup_builtin_type(type_name_vector2); break;
        case TYPE_FLOAT3: type = lookup_builtin_type(type_name_vector3); break;
        case TYPE_FLOAT4X4: type = lookup_builtin_type(type_name_matrix4x4); break;
        case TYPE_COLOR: type = lookup_builtin_type(type_name_color); break;
        case TYPE_FLOAT4_ARRAY: type = float4_array; break;
        case TYPE_FLOAT3_ARRAY: type = float3_array; break;
        case TYPE_FLOAT3X3_ARRAY: type = float3x3_array; break;
        }
        m_state_variable_names[static_cast<size_t>(id)] = *row.name;
        if (type) {
            // Types from the table and the shared arrays are only borrowed here, so the slot takes
            // its own reference, which release_all gives back once per slot.
            type->reference();
            m_state_variable_types[static_cast<size_t>(id)] = type;
        }
        m_state_variable_ids.emplace(*row.name, id);
    }
    // Synonyms go in after the main names, so a synonym that matched a main name would not replace
    // it. The id-to-name table is left alone.
    for (const Synonym_row& synonym : state_synonyms)
        m_state_variable_ids.emplace(*synonym.name, synonym.id);

    m_state_function_names.assign(STATE_FUNCTION_SLOTS, nullptr);
    m_state_function_result_names.assign(STATE_FUNCTION_SLOTS, nullptr);
    // Runs over every slot, so function_rows needs a row for each id below STATE_FUNCTION_SLOTS.
    // Unlike the variables, the functions have no empty slots.
    for (int id = 0; id < STATE_FUNCTION_SLOTS; ++id) {
        const Function_row& row = function_rows[id];
        m_state_function_ids.emplace(*row.name, id);
        m_state_function_names[static_cast<size_t>(id)] = *row.name;
        m_state_function_result_names[static_cast<size_t>(id)] = *row.result;
    }
}

void Mod_syntax_tree::build_reserved_words()
{
    for (const char* word : reserved_words)
        m_reserved_words.insert(word);
}

// ---------------------------------------------------------------------------------------------
// Type names

IType* Mod_syntax_tree::lookup_builtin_type(const char* name) const
{
    // Null and unknown names both give null. A found type is returned without a new reference, so
    // a caller that keeps it beyond the module's life must take one, as build_state_tables does
    // for its slots.
    if (!name)
        return nullptr;
    auto found = m_builtin_types.find(name);
    return found == m_builtin_types.end() ? nullptr : found->second;
}

// Gives the name of a built-in type, or an empty string, not null, when the type is null or does
// not count as built in. Callers therefore test for an empty string.
const char* Mod_syntax_tree::get_builtin_type_name(const IType* type) const
{
    if (!type)
        return "";
    switch (type->get_kind()) {
    case IType::KIND_ANY:
    case IType::KIND_ATOMIC:
    case IType::KIND_VECTOR:
    case IType::KIND_MATRIX:
    case IType::KIND_TEXTURE_SAMPLER:
    case IType::KIND_ERROR:
        return type->get_name();
    case IType::KIND_ALIAS: {
        // The color aliases are built-in types in their own right, so they answer with their own
        // name before the alias chain is followed.
        if (type->is_color() || type->is_color3())
            return type->get_name();
        // Any other alias answers for the first type of its chain that is no alias.
        const IType* target = VSDK::skip_type_alias(type);
        return target ? target->get_name() : "";
    }
    case IType::KIND_STRUCT:
        // A struct counts as built in by its kind, not by its name, so a user's struct with kind 0
        // gives an empty string.
        return type->as_struct()->get_builtin_kind() != 0 ? type->get_name() : "";
    default:
        return "";
    }
}

// Texture and light profile names are replaced by type_name_tag, which the type table maps to the
// int type. Aliases are resolved first, so an alias of a texture type is replaced too. For a type
// of another sort the caller's own pointer comes back, not a copy.
const char* Mod_syntax_tree::convert_name_to_qv_parser_name(const char* name) const
{
    const IType* type = VSDK::skip_type_alias(lookup_builtin_type(name));
    if (type && (type->is_texture() || type->is_light_profile()))
        return type_name_tag;
    return name;
}

bool Mod_syntax_tree::is_reserved_word(const char* name) const
{
    // A null name is answered with false before the set is searched.
    return name && m_reserved_words.count(name) != 0;
}

// ---------------------------------------------------------------------------------------------
// State variables and functions

int Mod_syntax_tree::variable_name_to_state_id(const char* name) const
{
    // The result is -1 for a null or unknown name, a value the id lookups below refuse. Main names
    // and synonyms are found in the same map, so the caller cannot tell which of the two was
    // given.
    if (!name)
        return -1;
    auto found = m_state_variable_ids.find(name);
    return found == m_state_variable_ids.end() ? -1 : found->second;
}

// Null means either that the id is out of range or that it is one of the slots without a name. For
// a variable with synonyms, the result is the main name from state_rows.
const char* Mod_syntax_tree::state_id_to_state_name(int id) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_state_variable_names.size())
        return nullptr;
    return m_state_variable_names[static_cast<size_t>(id)];
}

// The returned type is borrowed from the slot. As with the name, null covers both an id out of
// range and a slot without a type.
IType* Mod_syntax_tree::state_id_to_type(int id) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_state_variable_types.size())
        return nullptr;
    return m_state_variable_types[static_cast<size_t>(id)];
}

int Mod_syntax_tree::function_name_to_state_func_id(const char* name) const
{
    if (!name)
        return -1;
    auto found = m_state_function_ids.find(name);
    return found == m_state_function_ids.end() ? -1 : found->second;
}

const char* Mod_syntax_tree::get_state_function_name(int id) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_state_function_names.size())
        return nullptr;
    return m_state_function_names[static_cast<size_t>(id)];
}

// Gives a type name, not a type: id 1 answers with type_name_int, and id 27 with type_name_any, so
// its result type is not fixed by this table.
const char* Mod_syntax_tree::get_state_function_return_type_name(int id) const
{
    if (id < 0 || static_cast<size_t>(id) >= m_state_function_result_names.size())
        return nullptr;
    return m_state_function_result_names[static_cast<size_t>(id)];
}

// ---------------------------------------------------------------------------------------------
// Texture samplers

unsigned Mod_syntax_tree::get_texture_sampler_type_count() const
{
    return static_cast<unsigned>(m_samplers.size());
}

// Finds the position that build_samplers gave the sampler, or -1 for a null or unknown name. The
// other sampler queries take an unsigned index, so check for -1 before passing the result on.
int Mod_syntax_tree::get_texture_sampler_index(const char* name) const
{
    if (!name)
        return -1;
    auto found = m_sampler_indexes.find(name);
    return found == m_sampler_indexes.end() ? -1 : static_cast<int>(found->second);
}

// The bounds check for all the sampler queries below, which come through here and test for null.
// The sampler is borrowed from the type table.
VSDK::IType_texture_sampler* Mod_syntax_tree::get_texture_sampler(unsigned index) const
{
    return index < m_samplers.size() ? m_samplers[index] : nullptr;
}

const char* Mod_syntax_tree::get_texture_sampler_name(unsigned index) const
{
    const VSDK::IType_texture_sampler* sampler = get_texture_sampler(index);
    return sampler ? sampler->get_name() : nullptr;
}

const char* Mod_syntax_tree::get_texture_sampler_coord_type(unsigned index) const
{
    const VSDK::IType_texture_sampler* sampler = get_texture_sampler(index);
    // The coordinate type may be missing even for a valid sampler, so it is tested separately; the
    // result and texture types are used below without such a test.
    const IType* coordinates = sampler ? sampler->get_coord_type() : nullptr;
    return coordinates ? coordinates->get_name() : nullptr;
}

const char* Mod_syntax_tree::get_texture_sampler_result_type(unsigned index) const
{
    const VSDK::IType_texture_sampler* sampler = get_texture_sampler(index);
    return sampler ? sampler->get_return_type()->get_name() : nullptr;
}

const char* Mod_syntax_tree::get_texture_sampler_texture_type(unsigned index) const
{
    const VSDK::IType_texture_sampler* sampler = get_texture_sampler(index);
    return sampler ? sampler->get_texture_type()->get_name() : nullptr;
}

// Gives 0 for an index out of range, the size for a vector result, and 1 for a result that is not
// a vector. Index 20, a float3 result, gives 3, and index 4, a plain float, gives 1.
int Mod_syntax_tree::get_texture_sampler_result_components(unsigned index) const
{
    const VSDK::IType_texture_sampler* sampler = get_texture_sampler(index);
    if (!sampler)
        return 0;
    const VSDK::IType_vector* vector = sampler->get_return_type()->as_vector();
    return vector ? vector->get_size() : 1;
}

// Numbers the texture type of a sampler: index 20 belongs to a 2D texture and gives 1. An index
// out of range gives 0 as well, the same as a 1D texture, so a caller that must tell them apart
// has to compare the index with get_texture_sampler_type_count first.
int Mod_syntax_tree::get_texture_sampler_group(unsigned index) const
{
    const VSDK::IType_texture_sampler* sampler = get_texture_sampler(index);
    if (!sampler)
        return 0;
    switch (sampler->get_texture_type()->get_code()) {
    case IType_atomic::CODE_TEXTURE2D: return 1;
    case IType_atomic::CODE_TEXTURE3D: return 2;
    case IType_atomic::CODE_TEXTURECUBE: return 3;
    default: return 0;
    }
}

} // namespace SYNTAX_TREE
} // namespace QV
