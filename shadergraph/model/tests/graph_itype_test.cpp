/*
 * Checks the conversion between the graph model's types and the compiler's IType objects in both
 * directions, through to_itype and from_itype. Types are converted and usually brought back, and
 * the result is judged at two strengths: pointer equality where the original table entry must
 * return, and itype_equal or names where an equal shape is enough. User-defined structs and enums
 * return as the original object when from_itype is given a type table that holds them. The last
 * test applies the round trip to each class parameter of a sample library and compares the written
 * text before and after.
 */
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/graph_itype.h"
#include "shadergraph/model/testing/graph_fixture.h"

#include "compiler/vsdk/types.h"

#include <gtest/gtest.h>

namespace QV {
namespace COMPILER {
namespace {

using VSDK::IType;

// Returns the shared table's own entry, so an EXPECT_EQ against it tests identity, not just an
// equal shape.
Graph_type_ptr builtin(const char* name) { return Graph_type_table::builtins().find(name); }

TEST(Graph_itype_test, BuiltinTypesMapToTheCompilerTypeOfTheSameName)
{
    const struct {
        const char* name;
        int kind;
    } cases[] = {
        {"bool", IType::KIND_ATOMIC},      {"int", IType::KIND_ATOMIC},        {"half", IType::KIND_ATOMIC},
        {"float", IType::KIND_ATOMIC},     {"double", IType::KIND_ATOMIC},     {"String", IType::KIND_ATOMIC},
        {"Spectrum", IType::KIND_ATOMIC},  {"Shader", IType::KIND_ATOMIC},     {"Bsdf", IType::KIND_ATOMIC},
        {"texture1D", IType::KIND_ATOMIC}, {"texture2D", IType::KIND_ATOMIC},  {"texture3D", IType::KIND_ATOMIC},
        {"textureCUBE", IType::KIND_ATOMIC}, {"bool3", IType::KIND_VECTOR},    {"int2", IType::KIND_VECTOR},
        {"half4", IType::KIND_VECTOR},     {"double2", IType::KIND_VECTOR},    {"float3", IType::KIND_VECTOR},
        {"float3x3", IType::KIND_MATRIX},  {"double2x4", IType::KIND_MATRIX},  {"half4x2", IType::KIND_MATRIX},
        {"Color", IType::KIND_ALIAS},      {"Color3", IType::KIND_ALIAS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Graph_type_ptr type = builtin(c.name);
        // ASSERT leaves the whole test body, so a failed lookup also skips the remaining rows; it
        // has to come before type is dereferenced.
        ASSERT_TRUE(type);
        Itype_ref compiled = to_itype(*type);
        ASSERT_TRUE(compiled);
        EXPECT_EQ(compiled->get_kind(), c.kind);
        EXPECT_STREQ(compiled->get_name(), c.name);
        // Back again, the very table entry: files keep their type texts.
        EXPECT_EQ(from_itype(compiled.get()), type);
    }
    // Color has kind KIND_ALIAS in the table above and keeps its own name, yet equals() must see
    // through it to float4.
    Itype_ref color = to_itype(*builtin("Color"));
    EXPECT_TRUE(color->is_color());
    EXPECT_TRUE(color->equals(to_itype(*builtin("float4")).get()));
    EXPECT_TRUE(to_itype(*builtin("Shader"))->is_shader());
    EXPECT_TRUE(to_itype(*builtin("Bsdf"))->is_bsdf());
}

TEST(Graph_itype_test, ArraysStructsAndEnumsKeepTheirShape)
{
    TESTING::Fake_source_compiler compiler;
    Graph_type_table user_types;
    // Registering both types is what lets from_itype answer with these same objects further down.
    user_types.add(compiler.light_type);
    user_types.add(compiler.mode_type);

    Graph_type_ptr lights = Graph_type_table::make_array(compiler.light_type, 2);
    Itype_ref compiled = to_itype(*lights);
    ASSERT_TRUE(compiled);
    ASSERT_TRUE(compiled->is_array());
    EXPECT_EQ(compiled->as_array()->get_size(), 2);
    const VSDK::IType_struct* light = compiled->as_array()->get_element_type()->as_struct();
    ASSERT_NE(light, nullptr);
    EXPECT_STREQ(light->get_name(), "Light_desc");
    ASSERT_EQ(light->get_field_count(), 3);
    // get_field fills these through out parameters. Index 2 is the last of the three fields, so
    // the count is asserted first.
    IType* weights = nullptr;
    const char* name = nullptr;
    light->get_field(2, &weights, &name, nullptr);
    EXPECT_STREQ(name, "weights");
    EXPECT_STREQ(weights->get_name(), "float[3]");

    // With the library's user types the struct comes back as the library's own type.
    Graph_type_ptr back = from_itype(compiled.get(), &user_types);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "Light_desc[2]");
    EXPECT_EQ(back->element, compiler.light_type);
    // Without them it is rebuilt field by field.
    Graph_type_ptr rebuilt = from_itype(compiled.get());
    ASSERT_TRUE(rebuilt && rebuilt->element);
    EXPECT_NE(rebuilt->element, compiler.light_type);
    ASSERT_EQ(rebuilt->element->fields.size(), 3u);
    // Built-in field types still resolve to the shared table entry; only the user struct around
    // them is a new object.
    EXPECT_EQ(rebuilt->element->fields[0].type, builtin("Color"));
    EXPECT_EQ(rebuilt->element->fields[2].type->name, "float[3]");
    // The element pointers differ here, so this passes only if itype_equal compares structure
    // rather than identity.
    EXPECT_TRUE(itype_equal(*rebuilt, *lights));

    // A size of -1 makes an array without a fixed length, whose name has empty brackets: float3[]
    // rather than something like float3[2].
    Itype_ref dynamic = to_itype(*Graph_type_table::make_array(builtin("float3"), -1));
    EXPECT_FALSE(dynamic->as_array()->is_sized());
    EXPECT_EQ(from_itype(dynamic.get())->name, "float3[]");

    Itype_ref mode = to_itype(*compiler.mode_type);
    ASSERT_TRUE(mode && mode->is_enum());
    EXPECT_EQ(from_itype(mode.get(), &user_types), compiler.mode_type);
    EXPECT_EQ(from_itype(mode.get())->kind, Graph_type_kind::Enum);
}

TEST(Graph_itype_test, TypesWithoutAParameterFormAnswerNull)
{
    Itype_ref void_type(VSDK::Type_atomic::get_instance(VSDK::IType_atomic::CODE_VOID));
    Itype_ref error(VSDK::Type_error::get_instance());
    Itype_ref function(VSDK::Type_function::get_instance(void_type.get(), "f"));
    EXPECT_EQ(from_itype(void_type.get()), nullptr);
    EXPECT_EQ(from_itype(error.get()), nullptr);
    EXPECT_EQ(from_itype(function.get()), nullptr);
    EXPECT_EQ(from_itype(nullptr), nullptr);
    // Constructing a parameter from an unsupported type is allowed; it ends up with no type, and
    // both getters answer empty.
    Graph_parameter none(error.get(), "p");
    EXPECT_EQ(none.get_type(), nullptr);
    EXPECT_FALSE(none.get_itype());
    // A user alias is seen through; its target keeps the name.
    Itype_ref aliased(VSDK::Type_alias::get_instance(to_itype(*builtin("float2")).get(), "Uv", 0));
    // Unlike Color, which returns as its own entry, the alias name Uv is lost and the built-in
    // float2 comes back.
    EXPECT_EQ(from_itype(aliased.get()), builtin("float2"));
}

TEST(Graph_itype_test, ParametersOfCompilerTypesWriteTheSameBytes)
{
    // A library whose classes take their parameters from compiler type objects writes the
    // same file as one built from the model's own types.
    TESTING::Fake_source_compiler compiler;
    std::unique_ptr<Graph_library> sample = TESTING::make_sample_library(compiler);
    // Taken before the loop, because the loop changes the sample library in place.
    const std::string before = graph_library_to_string(*sample);
    for (const auto& node_class : sample->classes())
        for (Graph_parameter_list* list : {&node_class->inputs(), &node_class->outputs()})
            for (Graph_parameter& parameter : *list) {
                Itype_ref compiled = parameter.get_itype();
                ASSERT_TRUE(compiled) << parameter.get_name();
                // The library's own type table is passed so that user types can be matched to its
                // entries instead of being rebuilt.
                Graph_parameter copy(compiled.get(), parameter.get_name(), &sample->types());
                ASSERT_TRUE(copy.get_type()) << parameter.get_name();
                EXPECT_EQ(copy.get_type()->name, parameter.get_type()->name);
                EXPECT_TRUE(itype_equal(*copy.get_type(), *parameter.get_type()));
                // parameter is a reference into the library, so the second write below uses the
                // round-tripped types.
                parameter.set_type(copy.get_type());
            }
    EXPECT_EQ(graph_library_to_string(*sample), before);
}

} // namespace
} // namespace COMPILER
} // namespace QV
