// The built-in tables of the syntax-tree module: type names, reserved words, state variables,
// state functions and texture samplers.
#include "compiler/syntax_tree/syntax_tree_builtin_names.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"
#include "base/cont/set.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace QV::SYNTAX_TREE;
using namespace QV::VSDK;

// Gives each test its own init and exit pair, so the global mod_syntax_tree is set throughout the
// test body. A reference that a test takes itself has to be released before the test ends: an
// object still held at exit survives it, and the next init picks that object up again instead of
// building a new one.
class Builtins : public ::testing::Test {
protected:
    // The fatal assertion matters: when it fails, gtest skips the test body, which uses
    // mod_syntax_tree without checking it, and still runs TearDown.
    void SetUp() override { ASSERT_TRUE(Mod_syntax_tree::init()); }
    void TearDown() override { Mod_syntax_tree::exit(); }

    // The result is borrowed. The lookup adds no reference, which the sampler test confirms by
    // finding a count of 1 after looking a sampler up, so callers must not release what they get.
    static IType* builtin(const char* name) { return mod_syntax_tree->lookup_builtin_type(name); }
};

// Every name the type table lists outside the samplers, with the kind of its type.
const struct Type_case {
    // Serves both as the key for the lookup and as the name the type must report, except in the
    // Tag row.
    const char* name;
    // One of the IType::KIND_ values, taken from the type itself and not from what it stands for:
    // Color is KIND_ALIAS although the float4 behind it is KIND_VECTOR.
    int kind;
} type_cases[] = {
        {"<Any>", IType::KIND_ANY},
        {"void", IType::KIND_ATOMIC},
        {"half", IType::KIND_ATOMIC},
        {"float", IType::KIND_ATOMIC},
        {"double", IType::KIND_ATOMIC},
        {"String", IType::KIND_ATOMIC},
        {"bool", IType::KIND_ATOMIC},
        {"int", IType::KIND_ATOMIC},
        {"Color", IType::KIND_ALIAS},
        {"half2", IType::KIND_VECTOR},
        {"half3", IType::KIND_VECTOR},
        {"half4", IType::KIND_VECTOR},
        {"float2", IType::KIND_VECTOR},
        {"float3", IType::KIND_VECTOR},
        {"float4", IType::KIND_VECTOR},
        {"double2", IType::KIND_VECTOR},
        {"double3", IType::KIND_VECTOR},
        {"double4", IType::KIND_VECTOR},
        {"int2", IType::KIND_VECTOR},
        {"int3", IType::KIND_VECTOR},
        {"int4", IType::KIND_VECTOR},
        {"bool2", IType::KIND_VECTOR},
        {"bool3", IType::KIND_VECTOR},
        {"bool4", IType::KIND_VECTOR},
        {"half2x2", IType::KIND_MATRIX},
        {"half2x3", IType::KIND_MATRIX},
        {"half3x2", IType::KIND_MATRIX},
        {"half3x3", IType::KIND_MATRIX},
        {"half4x3", IType::KIND_MATRIX},
        {"half3x4", IType::KIND_MATRIX},
        {"half4x4", IType::KIND_MATRIX},
        {"half4x2", IType::KIND_MATRIX},
        {"half2x4", IType::KIND_MATRIX},
        {"float2x2", IType::KIND_MATRIX},
        {"float2x3", IType::KIND_MATRIX},
        {"float3x2", IType::KIND_MATRIX},
        {"float3x3", IType::KIND_MATRIX},
        {"float4x3", IType::KIND_MATRIX},
        {"float3x4", IType::KIND_MATRIX},
        {"float4x4", IType::KIND_MATRIX},
        {"float4x2", IType::KIND_MATRIX},
        {"float2x4", IType::KIND_MATRIX},
        {"double2x2", IType::KIND_MATRIX},
        {"double2x3", IType::KIND_MATRIX},
        {"double3x2", IType::KIND_MATRIX},
        {"double3x3", IType::KIND_MATRIX},
        {"double4x3", IType::KIND_MATRIX},
        {"double3x4", IType::KIND_MATRIX},
        {"double4x4", IType::KIND_MATRIX},
        {"double4x2", IType::KIND_MATRIX},
        {"double2x4", IType::KIND_MATRIX},
        {"texture1D", IType::KIND_ATOMIC},
        {"texture2D", IType::KIND_ATOMIC},
        {"texture3D", IType::KIND_ATOMIC},
        {"textureCUBE", IType::KIND_ATOMIC},
        {"Tag", IType::KIND_ATOMIC},
        {"Light_iterator", IType::KIND_STRUCT},
        {"Sample_iterator", IType::KIND_STRUCT},
        {"Occlusion_options", IType::KIND_STRUCT},
        {"Irradiance_options", IType::KIND_STRUCT},
        {"Light_profile", IType::KIND_STRUCT},
        {"State", IType::KIND_STRUCT},
        {"Trace_options", IType::KIND_STRUCT},
        {"Light_iterator_options", IType::KIND_STRUCT},
        {"Ray", IType::KIND_STRUCT},
        {"Event_type", IType::KIND_ENUM},
        {"Shader", IType::KIND_ATOMIC},
        {"Bsdf", IType::KIND_ATOMIC},
        {"Particle_map", IType::KIND_STRUCT},
        {"Particle_map_options", IType::KIND_STRUCT},
        {"Spectrum", IType::KIND_ATOMIC},
};

// Looks up each row, compares kind and name, and collects the object addresses in a set. The set
// is what reveals sharing: two names that resolve to the same object add only one element, so the
// sizes checked below prove that the other types are all distinct.
TEST_F(Builtins, every_listed_type_name_resolves_to_its_kind_and_name)
{
    std::set<const IType*> objects;
    for (const Type_case& c : type_cases) {
        SCOPED_TRACE(c.name);
        const IType* type = builtin(c.name);
        // Fatal, because the next lines dereference the type.
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->get_kind(), c.kind);
        // "Tag" is the int type under a second name.
        EXPECT_STREQ(type->get_name(), std::strcmp(c.name, "Tag") == 0 ? "int" : c.name);
        objects.insert(type);
    }
    // Tag and int add the same address, so 71 rows leave 71 - 1 = 70 objects. Any further sharing
    // between two rows would make the set smaller.
    EXPECT_EQ(objects.size(), sizeof type_cases / sizeof type_cases[0] - 1);
    // Samplers are reached by index and then by name, and both ways must end at the same object.
    // Adding 56 of them to the 70 objects above gives 126 only if no sampler coincides with
    // another sampler or with a listed type.
    for (unsigned i = 0; i < mod_syntax_tree->get_texture_sampler_type_count(); ++i) {
        const char* name = mod_syntax_tree->get_texture_sampler_name(i);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(builtin(name), mod_syntax_tree->get_texture_sampler(i)) << name;
        objects.insert(builtin(name));
    }
    // 71 rows and 56 samplers: 127 names for 126 objects.
    EXPECT_EQ(objects.size(), 126u);
}

// Most of these are near misses that a loose comparison would let through: wrong case, a trailing
// space, a plural, a bare prefix, or a vector or matrix with a dimension of 0 or 1. <Error> is
// absent too, although get_builtin_type_name reports that name for the error type.
TEST_F(Builtins, names_the_table_does_not_list_give_null)
{
    const char* absent[] = {"",        "Color3",  "<unknown>", "float ",   "Float",
                            "bool1",   "int1",    "float1",    "half1x1",  "float1x1",
                            "float4x1", "float1x4", "double0x0", "<Error>", "texture",
                            "Texture2D", "state",  "Light_iterators", "string", "spectrum"};
    // The quotes in the message make a trailing space visible when a name such as the one after
    // <unknown> fails.
    for (const char* name : absent)
        EXPECT_EQ(builtin(name), nullptr) << '"' << name << '"';
    // A null name is valid input and simply finds nothing.
    EXPECT_EQ(builtin(nullptr), nullptr);
}

// Compares addresses, not names: the table has to hand out the same objects as the static instance
// pointers of the type classes, since code may compare types by pointer. The later checks look at
// the shape of types whose contents the name and kind do not reveal.
TEST_F(Builtins, shared_instances_and_module_made_types)
{
    EXPECT_EQ(builtin("Tag"), builtin("int"));
    EXPECT_EQ(builtin("int"), Type_atomic::m_instances[IType_atomic::CODE_INT]);
    IType* color = builtin("Color");
    ASSERT_TRUE(color->is_alias());
    // The alias must lead to the table's own float4 object. An equal but separate vector type
    // would pass a check by name and fail here.
    EXPECT_EQ(color->as_alias()->get_aliased_type(), builtin("float4"));
    EXPECT_EQ(color, Type_alias::m_instance_color);
    EXPECT_EQ(builtin("Ray"), Type_struct::m_instance_ray);
    EXPECT_EQ(builtin("Light_profile"), Type_struct::m_instance_light_profile);
    EXPECT_EQ(builtin("<Any>"), Type_any::m_instance);
    // The first number in a matrix name is the row count and the second the column count, so
    // float2x3 has 2 rows and 3 columns. A non-square matrix is used because a swap would not show
    // in a square one.
    EXPECT_EQ(builtin("float2x3")->as_matrix()->get_rows(), 2);
    EXPECT_EQ(builtin("float2x3")->as_matrix()->get_columns(), 3);
    // Sizes are in bytes. 32 for half4x2 comes to 4 bytes for each of its 4 * 2 = 8 elements, 128
    // for double4x4 to 8 bytes for each of 16, and 12 for Spectrum matches three floats.
    EXPECT_EQ(builtin("half4x2")->size_of(), 32);
    EXPECT_EQ(builtin("double4x4")->size_of(), 128);
    EXPECT_EQ(builtin("Spectrum")->size_of(), 12);

    // State is a named but empty struct: it resolves like other types, yet has no fields, no
    // methods and a built-in kind of 0. Event_type below is likewise an enumeration without
    // values.
    const IType_struct* state = builtin("State")->as_struct();
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->get_builtin_kind(), 0);
    EXPECT_EQ(state->get_field_count(), 0);
    EXPECT_EQ(state->get_method_count(), 0);
    const IType_enum* event = builtin("Event_type")->as_enum();
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(event->get_value_count(), 0);

    const IType_struct* ray = builtin("Ray")->as_struct();
    EXPECT_EQ(ray->get_field_count(), 2);
    EXPECT_EQ(ray->get_method_count(), 3);
    const IType_struct* profile = builtin("Light_profile")->as_struct();
    EXPECT_EQ(profile->get_field_count(), 0);
    EXPECT_EQ(profile->get_method_count(), 4);
}

// Counts references on the int type, which many table entries share, to prove that exit gives back
// exactly what init took. A reference lost on either side would leave a count other than 1 after
// exit.
TEST_F(Builtins, the_table_holds_one_reference_per_name)
{
    // This reference keeps the object alive through the exit below, so its count can still be
    // read. With the 2 names and the 7 state variables it makes 10, so a count above 10 needs at
    // least one holder among the built-in structures.
    Type_atomic* shared_int = Type_atomic::get_instance(IType_atomic::CODE_INT);
    // "int", "Tag", seven int state variables and the built-in structures hold it.
    EXPECT_GT(shared_int->get_reference_count(), 10);
    // Only the reference taken above may remain; the static instance pointer does not count as a
    // holder.
    Mod_syntax_tree::exit();
    EXPECT_EQ(shared_int->get_reference_count(), 1);
    // Starting again while int is still held shows that the new table takes up the living object.
    // It also gives TearDown a running module to stop.
    ASSERT_TRUE(Mod_syntax_tree::init());
    EXPECT_EQ(builtin("int"), shared_int);
    // Released only after the table holds its own references again, so the type does not die here.
    shared_int->release();
}

// Covers how a type is turned into a built-in name: an alias is followed down its chain, while an
// unnamed-by-the-table type gives an empty string and not null. State and Event_type also give an
// empty string, although the type table lists both.
TEST_F(Builtins, builtin_type_names)
{
    IType* float3 = builtin("float3");
    // An alias made by a user loses its own name and reports float3, whereas the built-in alias
    // Color keeps its name and is not resolved to float4.
    IType* user_alias = Type_alias::get_instance(float3, "vec", 0);
    // Two steps, vec2 to vec to float3, so that following only one alias would be caught.
    IType* alias_of_alias = Type_alias::get_instance(user_alias, "vec2", 0);
    IType* array = Type_array::get_instance(float3, 4);
    Type_struct* user = Type_struct::get_instance("Point");
    Type_function* function = Type_function::get_instance(float3, "f");
    IType* alias_of_user = Type_alias::get_instance(user, "P", 0);
    const struct {
        const IType* type;
        const char* name;
    } cases[] = {
        {builtin("Color"), "Color"},     {user_alias, "float3"},    {alias_of_alias, "float3"},
        {array, ""},                     {user, ""},                {function, ""},
        {builtin("Event_type"), ""},     {builtin("State"), ""},    {builtin("Ray"), "Ray"},
        {builtin("float"), "float"},     {builtin("<Any>"), "<Any>"}, {builtin("Tag"), "int"},
        {builtin("half2x4"), "half2x4"},
        {builtin("Texture2D_sampler_color"), "Texture2D_sampler_color"},
        {builtin("Particle_map"), "Particle_map"},
        // An alias names the first type of its chain that is no alias, built-in or not.
        {alias_of_user, "Point"},
    };
    // The checks in this loop are not fatal, so a mismatch still lets the test reach the releases
    // at its end.
    for (const auto& c : cases)
        EXPECT_STREQ(mod_syntax_tree->get_builtin_type_name(c.type), c.name) << c.type->get_name();
    // get_instance hands over a reference, so this one is released here as well, right after its
    // only use.
    Type_error* error = Type_error::get_instance();
    EXPECT_STREQ(mod_syntax_tree->get_builtin_type_name(error), "<Error>");
    error->release();
    // Each object obtained with get_instance is given back once, in reverse order of creation, so
    // an alias, function or array goes before the type it was made from. float3 itself is not
    // released, as it came from a lookup and is only borrowed.
    alias_of_user->release();
    function->release();
    user->release();
    array->release();
    alias_of_alias->release();
    user_alias->release();
}

// The textures and the light profile are all presented to the parser under the one name Tag; other
// names pass through unchanged, including a name that is no type at all.
TEST_F(Builtins, parser_names)
{
    const char* tags[] = {"texture1D", "texture2D", "texture3D", "textureCUBE", "Light_profile"};
    for (const char* name : tags)
        EXPECT_STREQ(mod_syntax_tree->convert_name_to_qv_parser_name(name), "Tag") << name;
    const char* kept[] = {"float3", "Color", "Ray", "NotAType", ""};
    // Both sides are character pointers, so this compares addresses: an unmapped name must come
    // back as the caller's own pointer, not as a copy. The result then lives only as long as the
    // argument does.
    for (const char* name : kept)
        EXPECT_EQ(mod_syntax_tree->convert_name_to_qv_parser_name(name), name);
}

// Being a built-in type does not make a word reserved. int and double2x4 are both, while String,
// Color, Shader, Ray and Tag resolve in the type table and are still free as identifiers. Reserved
// words such as foreach and virtual, in turn, are no types. Case counts, so Int is free.
TEST_F(Builtins, reserved_words)
{
    const char* reserved[] = {"int", "technique", "native", "textureCUBE", "annotation",
                              "double2x4", "half3x4", "foreach", "while", "virtual"};
    for (const char* word : reserved)
        EXPECT_TRUE(mod_syntax_tree->is_reserved_word(word)) << word;
    const char* free_names[] = {"String", "Color", "Int", "", "Shader", "Ray", "Tag", "float1"};
    for (const char* word : free_names)
        EXPECT_FALSE(mod_syntax_tree->is_reserved_word(word)) << word;
    EXPECT_FALSE(mod_syntax_tree->is_reserved_word(nullptr));
}

// Checks the three lookups against one another for every id from 0 to 80: name to id, id to name,
// and id to type. The types are compared by name, where an array reads as its element type
// followed by empty brackets, as in float4[] for id 7.
TEST_F(Builtins, state_variables_by_id_name_and_type)
{
    const struct {
        int id;
        const char* name;
        const char* type;
    } cases[] = {
        {0, "position", "float3"},
        {1, "direction", "float3"},
        {2, "normal", "float3"},
        {3, "geometry_normal", "float3"},
        {4, "motion", "float3"},
        {5, "parametric_uv", "float2"},
        {6, "raster", "float2"},
        {7, "texture_coordinate", "float4[]"},
        {8, "texture_tangent_u", "float3[]"},
        {9, "texture_tangent_v", "float3[]"},
        {10, "ray_length", "float"},
        {11, "dot_nd", "float"},
        {12, "tangent_space", "float3x3[]"},
        {13, "backside", "bool"},
        {14, "ray_type", "String"},
        {15, "ray_shader", "String"},
        {16, "importance", "float"},
        {17, "inside", "bool"},
        {18, "texture_du", "float3[]"},
        {19, "texture_dv", "float3[]"},
        {20, "refracted_ior", "float"},
        {21, "incident_ior", "float"},
        {22, "origin", "float3"},
        {23, "animation_time", "float"},
        {24, "animation_frame", "int"},
        {25, "shutter_time", "float"},
        {26, "shutter_duration", "float"},
        {27, "shutter_position", "float"},
        {28, "shutter_open", "float"},
        {29, "shutter_close", "float"},
        {30, "orthographic", "bool"},
        {31, "focal_length", "float"},
        {32, "aperture", "float"},
        {33, "aspect_ratio", "float"},
        {34, "near_clip", "float"},
        {35, "far_clip", "float"},
        {36, "camera_offset", "float2"},
        {37, "dof_radius", "float"},
        {38, "dof_focus", "float"},
        {39, "image_x_resolution", "int"},
        {40, "image_y_resolution", "int"},
        {41, "window_left", "int"},
        {42, "window_right", "int"},
        {43, "window_top", "int"},
        {44, "window_bottom", "int"},
        {45, "internal_to_object", "float4x4"},
        {46, "internal_to_world", "float4x4"},
        {47, "internal_to_camera", "float4x4"},
        {48, "internal_to_raster", "float4x4"},
        {49, "world_to_internal", "float4x4"},
        {50, "world_to_object", "float4x4"},
        {51, "world_to_camera", "float4x4"},
        {52, "world_to_raster", "float4x4"},
        {53, "object_to_internal", "float4x4"},
        {54, "object_to_world", "float4x4"},
        {55, "object_to_camera", "float4x4"},
        {56, "object_to_raster", "float4x4"},
        {57, "camera_to_internal", "float4x4"},
        {58, "camera_to_world", "float4x4"},
        {59, "camera_to_object", "float4x4"},
        {60, "camera_to_raster", "float4x4"},
        {61, "raster_to_internal", "float4x4"},
        {62, "raster_to_object", "float4x4"},
        {63, "raster_to_world", "float4x4"},
        {64, "raster_to_camera", "float4x4"},
        {65, "light_position", "float3"},
        {66, "light_direction", "float3"},
        {67, "light_to_surface", "float3"},
        {68, "light_distance", "float"},
        {69, "light_dot_nl", "float"},
        {70, "light_normal", "float3"},
        {71, "light_uv", "float2"},
        {72, "light_texture_coordinate", "float4[]"},
        {73, "light_texture_tangent_u", "float3[]"},
        {74, "light_texture_tangent_v", "float3[]"},
        {75, "light_type", "String"},
        {76, "light_spread", "float"},
        {77, "light_spread_cos", "float"},
        {78, "light_distance_limit", "float"},
        {79, "light_area", "float"},
        {80, "volume_input", "Color"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mod_syntax_tree->variable_name_to_state_id(c.name), c.id);
        EXPECT_STREQ(mod_syntax_tree->state_id_to_state_name(c.id), c.name);
        const IType* type = mod_syntax_tree->state_id_to_type(c.id);
        // Fatal, because the type's name is read next.
        ASSERT_NE(type, nullptr);
        EXPECT_STREQ(type->get_name(), c.type);
    }
    // Guards the table above: the ids run without a gap from 0 to 80, so 81 rows cover them all,
    // and a row removed by accident is noticed.
    EXPECT_EQ(sizeof cases / sizeof cases[0], 81u);
    // Synonyms work in one direction only. texture_tangent is accepted and gives id 8, but id 8
    // gives back texture_tangent_u, so a name does not survive a round trip through its id.
    const struct {
        const char* name;
        int id;
        const char* canonical;
    } synonyms[] = {
        {"texture_tangent", 8, "texture_tangent_u"},
        {"texture_binormal", 9, "texture_tangent_v"},
        {"light_texture_tangent", 73, "light_texture_tangent_u"},
        {"light_texture_binormal", 74, "light_texture_tangent_v"},
    };
    for (const auto& s : synonyms) {
        EXPECT_EQ(mod_syntax_tree->variable_name_to_state_id(s.name), s.id) << s.name;
        EXPECT_STREQ(mod_syntax_tree->state_id_to_state_name(s.id), s.canonical);
    }
    // Matching is exact, so a capital letter, a trailing space or a plural is enough to miss. The
    // miss is reported as -1, since 0 is the valid id of position.
    const char* unknown[] = {"state", "Position", "", "position ", "texture_coordinates"};
    for (const char* name : unknown)
        EXPECT_EQ(mod_syntax_tree->variable_name_to_state_id(name), -1) << name;
    EXPECT_EQ(mod_syntax_tree->variable_name_to_state_id(nullptr), -1);
    // 81 is the first id past the last variable and -1 is what a failed name lookup returns. Both
    // must give null, so the result of a failed lookup can be passed on without reading outside
    // the table.
    for (int id : {81, 82, -1, 83, 1000}) {
        EXPECT_EQ(mod_syntax_tree->state_id_to_state_name(id), nullptr) << id;
        EXPECT_EQ(mod_syntax_tree->state_id_to_type(id), nullptr) << id;
    }
}

// Variables of the same array type must share one array object, so comparing their types by
// address works. Ids 7 and 72 share float4[], and ids 8, 9, 18, 19, 73 and 74 share float3[].
TEST_F(Builtins, state_variable_arrays_are_shared_between_their_slots)
{
    IType* float4s = mod_syntax_tree->state_id_to_type(7);
    EXPECT_EQ(mod_syntax_tree->state_id_to_type(72), float4s);
    ASSERT_TRUE(float4s->is_array());
    // These arrays have no fixed length, unlike the sized float3 array made in the type name test.
    EXPECT_FALSE(float4s->as_array()->is_sized());
    EXPECT_EQ(float4s->as_array()->get_element_type(), builtin("float4"));
    IType* float3s = mod_syntax_tree->state_id_to_type(8);
    for (int id : {9, 18, 19, 73, 74})
        EXPECT_EQ(mod_syntax_tree->state_id_to_type(id), float3s) << id;
    // Only the element is compared here, because id 12 is the only variable with this array type
    // and there is no second slot to share it with.
    EXPECT_EQ(mod_syntax_tree->state_id_to_type(12)->as_array()->get_element_type(),
              builtin("float3x3"));
    EXPECT_EQ(mod_syntax_tree->state_id_to_type(80), builtin("Color"));
    EXPECT_EQ(mod_syntax_tree->state_id_to_type(45), builtin("float4x4"));
    // Only the six slots hold the float3[] array.
    EXPECT_EQ(static_cast<Type_array*>(float3s)->get_reference_count(), 6);
}

// Walks ids 0 to 28 in both directions between id and name, and checks the result type, which this
// table gives as a name and not as a type object.
TEST_F(Builtins, state_functions_by_id_name_and_result)
{
    const struct {
        int id;
        const char* name;
        const char* result;
    } cases[] = {
        {0, "get_texture_component", "float"},
        {1, "get_texture_dimension", "int"},
        {2, "is_ray_dispersal_group", "bool"},
        {3, "is_ray_history_group", "bool"},
        {4, "trace", "bool"},
        {5, "trace_immediate", "bool"},
        {6, "shadowing", "Spectrum"},
        {7, "get_trace_depth", "int"},
        {8, "occlusion", "float"},
        {9, "get_shader_parameter", "bool"},
        {10, "error", "void"},
        {11, "warning", "void"},
        {12, "info", "void"},
        {13, "progress", "void"},
        {14, "get_transform", "float4x4"},
        {15, "transform_point", "float3"},
        {16, "transform_vector", "float3"},
        {17, "transform_normal", "float3"},
        {18, "reflect_environment", "Color"},
        {19, "refract_environment", "Color"},
        {20, "trace_environment", "Color"},
        {21, "direct_light", "void"},
        {22, "indirect_light", "void"},
        {23, "irradiance", "Spectrum"},
        {24, "get_ray_data", "bool"},
        {25, "clear_ray_data", "void"},
        {26, "exists_scene_data", "bool"},
        {27, "scene_data", "<Any>"},
        {28, "get_scene_data", "bool"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mod_syntax_tree->function_name_to_state_func_id(c.name), c.id);
        EXPECT_STREQ(mod_syntax_tree->get_state_function_name(c.id), c.name);
        // A name may be <Any>, as for scene_data, and that too is listed in the type table. This
        // is why the lookup below can demand a type for every function, void ones included.
        const char* result = mod_syntax_tree->get_state_function_return_type_name(c.id);
        EXPECT_STREQ(result, c.result);
        // Every result name resolves in the type table.
        EXPECT_NE(builtin(result), nullptr);
    }
    EXPECT_EQ(sizeof cases / sizeof cases[0], 29u);
    // Trace differs from the listed trace only in its first letter.
    EXPECT_EQ(mod_syntax_tree->function_name_to_state_func_id("Trace"), -1);
    EXPECT_EQ(mod_syntax_tree->function_name_to_state_func_id(""), -1);
    // 29 is one past the last id and -1 one before the first, so these two probe both ends of the
    // range.
    EXPECT_EQ(mod_syntax_tree->get_state_function_name(29), nullptr);
    EXPECT_EQ(mod_syntax_tree->get_state_function_return_type_name(-1), nullptr);
    // The tables hand out the name constants themselves.
    EXPECT_EQ(mod_syntax_tree->get_state_function_name(4), state_func_trace);
    EXPECT_EQ(mod_syntax_tree->state_id_to_state_name(51), state_matrix_world_to_camera);
}

// Rebuilds all 56 samplers from 4 textures and 14 results and compares every property the module
// reports for each index. The order of the rows in textures, words, coordinates and results is
// therefore part of the check: moving one shifts the expected indexes.
TEST_F(Builtins, texture_samplers)
{
    ASSERT_EQ(mod_syntax_tree->get_texture_sampler_type_count(), 56u);
    const char* textures[] = {"texture1D", "texture2D", "texture3D", "textureCUBE"};
    const char* words[] = {"1D", "2D", "3D", "CUBE"};
    // A cube texture is addressed with a float3, the same as a 3D one.
    const char* coordinates[] = {"float", "float2", "float3", "float3"};
    // The suffix is the last part of the sampler's name and the result the name of a type. They
    // differ only in case, and only for spectrum and color.
    const struct {
        const char* suffix;
        const char* result;
        // A Spectrum counts as one component although its size is 12 bytes, while Color counts as
        // four like the float4 it stands for.
        int components;
    } results[] = {
        {"half", "half", 1},       {"half2", "half2", 2},       {"half3", "half3", 3},
        {"half4", "half4", 4},     {"float", "float", 1},       {"float2", "float2", 2},
        {"float3", "float3", 3},   {"float4", "float4", 4},     {"double", "double", 1},
        {"double2", "double2", 2}, {"double3", "double3", 3},   {"double4", "double4", 4},
        {"spectrum", "Spectrum", 1}, {"color", "Color", 4},
    };
    for (unsigned t = 0; t < 4; ++t) {
        for (unsigned r = 0; r < 14; ++r) {
            // The result varies fastest: Texture2D_sampler_float3 has t = 1 and r = 6, so its
            // index is 1 * 14 + 6 = 20. Dividing an index by 14 gives back the texture, which is
            // the group checked below.
            const unsigned index = t * 14 + r;
            const std::string name =
                std::string("Texture") + words[t] + "_sampler_" + results[r].suffix;
            SCOPED_TRACE(name);
            // One side is a std::string, so this compares characters and not addresses.
            EXPECT_EQ(mod_syntax_tree->get_texture_sampler_name(index), name);
            EXPECT_EQ(mod_syntax_tree->get_texture_sampler_index(name.c_str()),
                      static_cast<int>(index));
            EXPECT_STREQ(mod_syntax_tree->get_texture_sampler_coord_type(index), coordinates[t]);
            EXPECT_STREQ(mod_syntax_tree->get_texture_sampler_result_type(index),
                         results[r].result);
            EXPECT_STREQ(mod_syntax_tree->get_texture_sampler_texture_type(index), textures[t]);
            EXPECT_EQ(mod_syntax_tree->get_texture_sampler_result_components(index),
                      results[r].components);
            EXPECT_EQ(mod_syntax_tree->get_texture_sampler_group(index), static_cast<int>(t));
            const IType* sampler = builtin(name.c_str());
            ASSERT_NE(sampler, nullptr);
            EXPECT_TRUE(sampler->is_texture_sampler());
            // The table entry holds the only reference.
            EXPECT_EQ(static_cast<const Type_texture_sampler*>(sampler)->get_reference_count(),
                      1);
        }
    }
    // The last index, 3 * 14 + 13 = 55, is the cube texture with a color result.
    EXPECT_STREQ(mod_syntax_tree->get_texture_sampler_name(55),
                 type_name_texture_sampler_cube_color);
    // The sampler names begin with a capital T, while the texture types begin with a small one, so
    // this name matches neither table.
    EXPECT_EQ(mod_syntax_tree->get_texture_sampler_index("texture2D_sampler_float2"), -1);
    EXPECT_EQ(mod_syntax_tree->get_texture_sampler_index("Texture2D"), -1);
    EXPECT_EQ(mod_syntax_tree->get_texture_sampler_index(nullptr), -1);
    // Index 46 is 3 * 14 + 4, the cube texture with result row 4, float.
    EXPECT_EQ(builtin("TextureCUBE_sampler_float"), mod_syntax_tree->get_texture_sampler(46));
    EXPECT_EQ(mod_syntax_tree->get_texture_sampler(56), nullptr);
    EXPECT_EQ(mod_syntax_tree->get_texture_sampler_name(56), nullptr);
    // Past the end the component count is 0, where the lookups that return pointers give null.
    EXPECT_EQ(mod_syntax_tree->get_texture_sampler_result_components(100), 0);
}

// The comparison must give a consistent order even for null, so null equals itself and comes
// before every string, the empty one included. Where null is involved the exact values -1 and 1
// are expected; between two real strings only the sign is tested.
TEST(Compare_strings, nulls_order_first)
{
    const char* null = nullptr;
    const char* empty = "";
    const char* a = "a";
    const char* b = "b";
    EXPECT_EQ(compare_strings(null, null), 0);
    EXPECT_EQ(compare_strings(null, empty), -1);
    EXPECT_EQ(compare_strings(empty, null), 1);
    EXPECT_EQ(compare_strings(null, a), -1);
    EXPECT_LT(compare_strings(a, b), 0);
    EXPECT_GT(compare_strings(b, a), 0);
    EXPECT_EQ(compare_strings(a, a), 0);
}

// Covers the comparison functions for ids. Only the sign of the result carries meaning, so the
// checks ask for less, greater or equal and not for a particular value.
TEST(Compare_ids, order_ascending_without_overflow)
{
    EXPECT_LT(compare_state_vars(St_node::State_variable(8), St_node::State_variable(74)), 0);
    EXPECT_GT(compare_state_vars(St_node::State_variable(74), St_node::State_variable(8)), 0);
    EXPECT_EQ(compare_state_vars(St_node::State_variable(9), St_node::State_variable(9)), 0);
    EXPECT_LT(compare_state_funcs(St_node::State_function(0), St_node::State_function(28)), 0);
    EXPECT_EQ(compare_state_funcs(St_node::State_function(3), St_node::State_function(3)), 0);
    // A plain difference would wrap here and order the two the wrong way round.
    EXPECT_LT(compare_ints(INT_MIN, 1), 0);
    // The opposite end: INT_MAX - (-1) does not fit in an int either, so subtraction is no way to
    // compare these two.
    EXPECT_GT(compare_ints(INT_MAX, -1), 0);
    EXPECT_EQ(compare_ints(-5, -5), 0);
    // Uses the comparison as the set's ordering: the ids go in as 74, 8, 9, 73 and must come out
    // ascending when walked from first through next.
    QV::CONT::Set<int, &compare_ints> ids;
    for (int id : {74, 8, 9, 73})
        ids.insert(id);
    std::vector<int> order;
    for (auto* node = ids.first(); node; node = ids.next(node))
        order.push_back(node->get_value());
    EXPECT_EQ(order, (std::vector<int>{8, 9, 73, 74}));
}

// A plain TEST without the fixture, because it has to read the path module's count before init and
// after exit. Init must add one reference and exit must drop that same one.
TEST(Module_life, keeps_the_path_module_started)
{
    // Obtained before init, so the module already exists and both counts refer to the same entry.
    QV::SYSTEM::Module_registration_entry* path = QV::PATH::Path_module::get_instance();
    ASSERT_NE(path, nullptr);
    const unsigned before = path->get_reference_count();
    ASSERT_TRUE(Mod_syntax_tree::init());
    EXPECT_EQ(path->get_reference_count(), before + 1);
    Mod_syntax_tree::exit();
    EXPECT_EQ(path->get_reference_count(), before);
    path->call_exit();
}

// Also without the fixture, as it runs init and exit in orders the fixture does not allow: exit
// with nothing started, exit twice in a row, and a second init while a type of the first is still
// held.
TEST(Module_life, exit_twice_and_a_second_instance)
{
    // Stopping a module that is not running has to do nothing and leave the global null. The
    // fixture depends on this too if init fails, as TearDown still calls exit.
    Mod_syntax_tree::exit();
    EXPECT_EQ(mod_syntax_tree, nullptr);
    ASSERT_TRUE(Mod_syntax_tree::init());
    // This reference carries the Ray type past the exit below, when the table gives up its own.
    Type_struct* ray = Type_struct::get_instance_ray();
    Mod_syntax_tree::exit();
    EXPECT_EQ(mod_syntax_tree, nullptr);
    Mod_syntax_tree::exit();
    // A held Ray is referenced again, not rebuilt.
    ASSERT_TRUE(Mod_syntax_tree::init());
    // The same address proves that the second table took over the held object.
    EXPECT_EQ(mod_syntax_tree->lookup_builtin_type("Ray"), ray);
    EXPECT_EQ(mod_syntax_tree->get_status(), 1);
    Mod_syntax_tree::exit();
    // The table has already let go, so this drops the last reference. The static instance pointer
    // must be cleared with it, or the next init would find a pointer to a destroyed type.
    ray->release();
    // Nobody holds a Ray any more.
    EXPECT_EQ(Type_struct::m_instance_ray, nullptr);
}

} // namespace
