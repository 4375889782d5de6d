// The built-in tables of the syntax-tree module: type names, reserved words, state variables,
// state functions and texture samplers.
#include "compiler/syntax_tree/syntax_tree_builtin_names.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

using namespace QV::SYNTAX_TREE;
using namespace QV::VSDK;

class Builtins : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(Mod_syntax_tree::init()); }
    void TearDown() override { Mod_syntax_tree::exit(); }

    static IType* builtin(const char* name) { return mod_syntax_tree->lookup_builtin_type(name); }
};

// Every name the type table lists outside the samplers, with the kind of its type.
const struct Type_case {
    const char* name;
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

TEST_F(Builtins, every_listed_type_name_resolves_to_its_kind_and_name)
{
    std::set<const IType*> objects;
    for (const Type_case& c : type_cases) {
        SCOPED_TRACE(c.name);
        const IType* type = builtin(c.name);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->get_kind(), c.kind);
        // "Tag" is the int type under a second name.
        EXPECT_STREQ(type->get_name(), std::strcmp(c.name, "Tag") == 0 ? "int" : c.name);
        objects.insert(type);
    }
    EXPECT_EQ(objects.size(), sizeof type_cases / sizeof type_cases[0] - 1);
    for (unsigned i = 0; i < mod_syntax_tree->get_texture_sampler_type_count(); ++i) {
        const char* name = mod_syntax_tree->get_texture_sampler_name(i);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(builtin(name), mod_syntax_tree->get_texture_sampler(i)) << name;
        objects.insert(builtin(name));
    }
    // 71 rows and 56 samplers: 127 names for 126 objects.
    EXPECT_EQ(objects.size(), 126u);
}

TEST_F(Builtins, names_the_table_does_not_list_give_null)
{
    const char* absent[] = {"",        "Color3",  "<unknown>", "float ",   "Float",
                            "bool1",   "int1",    "float1",    "half1x1",  "float1x1",
                            "float4x1", "float1x4", "double0x0", "<Error>", "texture",
                            "Texture2D", "state",  "Light_iterators", "string", "spectrum"};
    for (const char* name : absent)
        EXPECT_EQ(builtin(name), nullptr) << '"' << name << '"';
    EXPECT_EQ(builtin(nullptr), nullptr);
}

TEST_F(Builtins, shared_instances_and_module_made_types)
{
    EXPECT_EQ(builtin("Tag"), builtin("int"));
    EXPECT_EQ(builtin("int"), Type_atomic::m_instances[IType_atomic::CODE_INT]);
    IType* color = builtin("Color");
    ASSERT_TRUE(color->is_alias());
    EXPECT_EQ(color->as_alias()->get_aliased_type(), builtin("float4"));
    EXPECT_EQ(color, Type_alias::m_instance_color);
    EXPECT_EQ(builtin("Ray"), Type_struct::m_instance_ray);
    EXPECT_EQ(builtin("Light_profile"), Type_struct::m_instance_light_profile);
    EXPECT_EQ(builtin("<Any>"), Type_any::m_instance);
    EXPECT_EQ(builtin("float2x3")->as_matrix()->get_rows(), 2);
    EXPECT_EQ(builtin("float2x3")->as_matrix()->get_columns(), 3);
    EXPECT_EQ(builtin("half4x2")->size_of(), 32);
    EXPECT_EQ(builtin("double4x4")->size_of(), 128);
    EXPECT_EQ(builtin("Spectrum")->size_of(), 12);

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

TEST_F(Builtins, the_table_holds_one_reference_per_name)
{
    Type_atomic* shared_int = Type_atomic::get_instance(IType_atomic::CODE_INT);
    // "int", "Tag", seven int state variables and the built-in structures hold it.
    EXPECT_GT(shared_int->get_reference_count(), 10);
    Mod_syntax_tree::exit();
    EXPECT_EQ(shared_int->get_reference_count(), 1);
    ASSERT_TRUE(Mod_syntax_tree::init());
    EXPECT_EQ(builtin("int"), shared_int);
    shared_int->release();
}

TEST_F(Builtins, builtin_type_names)
{
    IType* float3 = builtin("float3");
    IType* user_alias = Type_alias::get_instance(float3, "vec", 0);
    IType* alias_of_alias = Type_alias::get_instance(user_alias, "vec2", 0);
    IType* array = Type_array::get_instance(float3, 4);
    Type_struct* user = Type_struct::get_instance("Point");
    Type_function* function = Type_function::get_instance(float3, "f");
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
    };
    for (const auto& c : cases)
        EXPECT_STREQ(mod_syntax_tree->get_builtin_type_name(c.type), c.name) << c.type->get_name();
    Type_error* error = Type_error::get_instance();
    EXPECT_STREQ(mod_syntax_tree->get_builtin_type_name(error), "<Error>");
    error->release();
    function->release();
    user->release();
    array->release();
    alias_of_alias->release();
    user_alias->release();
}

TEST_F(Builtins, parser_names)
{
    const char* tags[] = {"texture1D", "texture2D", "texture3D", "textureCUBE", "Light_profile"};
    for (const char* name : tags)
        EXPECT_STREQ(mod_syntax_tree->convert_name_to_qv_parser_name(name), "Tag") << name;
    const char* kept[] = {"float3", "Color", "Ray", "NotAType", ""};
    for (const char* name : kept)
        EXPECT_EQ(mod_syntax_tree->convert_name_to_qv_parser_name(name), name);
}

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

TEST(Module_life, exit_twice_and_a_second_instance)
{
    Mod_syntax_tree::exit();
    EXPECT_EQ(mod_syntax_tree, nullptr);
    ASSERT_TRUE(Mod_syntax_tree::init());
    Type_struct* ray = Type_struct::get_instance_ray();
    Mod_syntax_tree::exit();
    EXPECT_EQ(mod_syntax_tree, nullptr);
    Mod_syntax_tree::exit();
    // A held Ray is referenced again, not rebuilt.
    ASSERT_TRUE(Mod_syntax_tree::init());
    EXPECT_EQ(mod_syntax_tree->lookup_builtin_type("Ray"), ray);
    EXPECT_EQ(mod_syntax_tree->get_status(), 1);
    Mod_syntax_tree::exit();
    ray->release();
    // Nobody holds a Ray any more.
    EXPECT_EQ(Type_struct::m_instance_ray, nullptr);
}

} // namespace
