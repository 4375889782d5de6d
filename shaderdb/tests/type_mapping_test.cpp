/*
 * Checks the conversions between language types and attribute types in both directions, and the
 * classification of attribute type codes. Language types are made through the graph interface,
 * while attribute types are built by hand as trees of child and next links. Unsupported input is
 * expected to give code 0, null or an illegal type, depending on the function, and unsupported
 * struct fields are dropped while the rest of the struct is kept. Log output is compared as well,
 * since some of these cases must be silent and others must not.
 */
#include "shaderdb/shaderdb_detail.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"
#include "shaderdb/shaderdb_access_vesk.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace QV;
using namespace QV::SHADERDB;
using namespace QV::SHADERDB::DETAIL;
using QV::VSDK::IType_atomic;

namespace {

// Starts the compiler and the access anew for the tests that need language types; the
// classification test at the end does without it.
class Type_mapping_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.only_modules({SYSTEM::M_SHDB});
        ASSERT_TRUE(COMPILER::Mod_compiler::init());
        ASSERT_TRUE(get_vesk_access().initialize_vesk_access());
        // Fetched after the access is initialised, and used by the tests as a plain pointer until
        // TearDown shuts the access down.
        graph = get_vesk_access().get_graph();
    }
    void TearDown() override
    {
        get_vesk_access().exit_vesk_access();
        COMPILER::Mod_compiler::exit();
    }
    // Wraps a raw type from a create or convert call in a handle, so that it is released when the
    // test leaves its scope, including after a failed assertion. Null is passed through for
    // conversions that fail.
    Interface_ptr<IType> held(IType* type) { return Interface_ptr<IType>(type); }
    LOG::TESTING::Log_capture log{0xFFF};
    VSDK::IVesk_graph* graph = nullptr;
};

TEST_F(Type_mapping_test, language_types_to_codes)
{
    auto half3 = held(graph->create_type_vector(IType_atomic::CODE_HALF, 3));
    auto dmat = held(graph->create_type_matrix(IType_atomic::CODE_DOUBLE, 4, 4));
    auto fmat = held(graph->create_type_matrix(IType_atomic::CODE_FLOAT, 4, 4));
    auto m23 = held(graph->create_type_matrix(IType_atomic::CODE_FLOAT, 2, 3));
    auto mode = held(graph->create_type_enum("mode"));
    auto colour = held(graph->create_type_color());
    auto function = held(graph->create_type_texture_sampler(IType_atomic::CODE_TEXTURE2D, colour.get()));
    auto colour3 = held(graph->create_type_color3());
    auto profile = held(graph->create_type_light_profile());
    auto ray = held(graph->create_type_ray());
    auto user = held(graph->create_type_struct("user"));
    auto bools = held(graph->create_type_vector(IType_atomic::CODE_BOOL, 4));
    auto shader = held(graph->create_type_atomic(IType_atomic::CODE_SHADER));
    struct Case {
        const char* title;
        // Borrowed from the handles above, which stay alive until the loop is done.
        IType* type;
        int code;
    };
    // Expected codes are written as plain numbers, so renumbering the attribute codes fails here.
    // Element type and shape both count: the 4x4 matrix gives 14 for float and 15 for double, and
    // the 2x3 one gives 37. The sampler, the ray and null have no counterpart and give 0.
    const std::vector<Case> cases = {
        {"half3", half3.get(), 8},        {"double 4x4", dmat.get(), 15}, {"float 4x4", fmat.get(), 14},
        {"2x3", m23.get(), 37},           {"enum", mode.get(), 4},        {"sampler", function.get(), 0},
        {"Color", colour.get(), 19},      {"Color3", colour3.get(), 26},  {"light profile", profile.get(), 50},
        {"ray", ray.get(), 0},            {"user struct", user.get(), 27}, {"bool4", bools.get(), 35},
        {"shader", shader.get(), 51},     {"null", nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert_vsdk_to_attr_type(c.type), c.code) << c.title;
}

TEST_F(Type_mapping_test, attribute_types_to_language_types)
{
    // Turns a failed conversion into the word null, so the table can state success and failure in
    // one column.
    auto name_of = [](IType* type) { return std::string(type ? type->get_name() : "null"); };
    struct Case {
        const char* title;
        ATTR::Type type;
        const char* expected; // the name of the made type, or "null"
        std::vector<std::string> errors;
        std::vector<std::string> warnings;
    };
    ATTR::Type nested(ATTR::TYPE_ARRAY, "n", 2);
    nested.set_child(ATTR::Type(ATTR::TYPE_SCALAR, "e", 2));
    // An array whose element is an array again, which the conversion refuses without logging.
    ATTR::Type outer_array(ATTR::TYPE_ARRAY, "o", 3);
    {
        ATTR::Type inner(ATTR::TYPE_ARRAY, "i", 2);
        outer_array.set_child(inner);
    }
    // Holds a scalar a and a struct b whose single field is an unsupported INT8. Nothing of b
    // remains, so b itself is dropped and lp keeps one field.
    ATTR::Type lp(ATTR::TYPE_STRUCT, "lp", 1);
    {
        ATTR::Type a(ATTR::TYPE_SCALAR, "a");
        ATTR::Type b(ATTR::TYPE_STRUCT, "b");
        b.set_child(ATTR::Type(ATTR::TYPE_INT8, "c"));
        a.set_next(b);
        lp.set_child(a);
    }
    ATTR::Type empty_array(ATTR::TYPE_ARRAY, "z", 0);
    empty_array.set_child(ATTR::Type(ATTR::TYPE_SCALAR, "e", 0)); // takes the child's size
    // The same empty array as a field beside a scalar: the error is still logged, but the struct
    // survives with a alone.
    ATTR::Type with_empty_array(ATTR::TYPE_STRUCT, "w", 1);
    {
        ATTR::Type a(ATTR::TYPE_SCALAR, "a");
        a.set_next(empty_array);
        with_empty_array.set_child(a);
    }
    ATTR::Type unsupported_struct(ATTR::TYPE_STRUCT, "u", 1);
    // With its one field unsupported, the struct has nothing left and the conversion gives null.
    unsupported_struct.set_child(ATTR::Type(ATTR::TYPE_QUATERNION, "q"));
    // A scalar's array size selects the form of the result: 0 gives the dynamic float[], 5 gives
    // float[5]. A tag is converted too, but with a warning.
    const std::vector<Case> cases = {
        {"quaternion", ATTR::Type(ATTR::TYPE_QUATERNION, "q"), "null", {}, {}},
        {"rle", ATTR::Type(ATTR::TYPE_RLE_UINT_PTR, "r"), "null", {}, {}},
        {"tag", ATTR::Type(ATTR::TYPE_TAG, "t"), "texture2D", {},
         {"Interpreting TAG as texture_2D for VSDK, this is perhaps wrong!"}},
        {"dynamic scalars", ATTR::Type(ATTR::TYPE_SCALAR, "s", 0), "float[]", {}, {}},
        {"five scalars", ATTR::Type(ATTR::TYPE_SCALAR, "s", 5), "float[5]", {}, {}},
        {"array of arrays", outer_array, "null", {}, {}},
        {"struct drops an unsupported field", lp, "lp_t", {}, {}},
        {"struct of nothing supported", unsupported_struct, "null", {}, {}},
        {"array node of no elements", empty_array, "null",
         {"ATTR::TYPE_ARRAY of no elements unsupported."}, {}},
        {"struct drops an array node of no elements", with_empty_array, "w_t",
         {"ATTR::TYPE_ARRAY of no elements unsupported."}, {}},
        {"colour", ATTR::Type(ATTR::TYPE_COLOR, "c"), "Color", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Drops the messages of the previous case, which would otherwise be counted against this
        // one.
        log.clear();
        std::vector<IType*> created;
        // The name passed in becomes the struct name with _t appended, so lp gives lp_t.
        auto made = held(type_to_vsdk_type(&c.type, c.type.get_name(), &created));
        EXPECT_EQ(name_of(made.get()), c.expected);
        EXPECT_EQ(log.texts(LOG::SEV_ERROR), c.errors);
        EXPECT_EQ(log.texts(LOG::SEV_WARNING), c.warnings);
        // The list is for nested structs, not the returned type. It stays empty even for lp,
        // because its inner struct is dropped.
        EXPECT_TRUE(created.empty());
        if (std::string(c.title) == "struct drops an unsupported field") {
            ASSERT_TRUE(made && made->as_struct());
            // The name alone would not show that b is gone, so the fields are counted.
            EXPECT_EQ(made->as_struct()->get_field_count(), 1);
        }
    }
    EXPECT_EQ(type_to_vsdk_type(nullptr, "x", nullptr), nullptr);
}

TEST_F(Type_mapping_test, nested_structs_are_listed)
{
    ATTR::Type outer(ATTR::TYPE_STRUCT, "outer");
    ATTR::Type inner(ATTR::TYPE_STRUCT, "inner");
    inner.set_child(ATTR::Type(ATTR::TYPE_SCALAR, "x"));
    // inner gets its field before outer takes it as a child, so the tree is complete when
    // attached.
    outer.set_child(inner);
    std::vector<IType*> created;
    auto made = held(type_to_vsdk_type(&outer, "p", &created));
    ASSERT_TRUE(made);
    EXPECT_STREQ(made->get_name(), "p_t");
    // The outer struct is handed back as the result and the inner one is listed here, which lets a
    // caller find the extra type.
    ASSERT_EQ(created.size(), 1u);
    // Nested names are built from the outer name and the field: p and inner give p_inner_t. The
    // name of the attribute type outer does not appear.
    EXPECT_STREQ(created[0]->get_name(), "p_inner_t");

    log.clear();
    // The struct name comes from the argument, not from the type, so outer having a name of its
    // own does not help.
    auto anonymous = held(type_to_vsdk_type(&outer, "", nullptr));
    EXPECT_FALSE(anonymous);
    EXPECT_EQ(log.texts(LOG::SEV_ERROR), std::vector<std::string>{"No valid struct name given for type conversion"});
}

TEST_F(Type_mapping_test, language_types_to_attribute_types)
{
    auto scalar = held(graph->create_type_atomic(IType_atomic::CODE_FLOAT));
    auto four = held(graph->create_type_array(scalar.get(), 4));
    auto arrays = held(graph->create_type_array(four.get(), 2));
    auto profile = held(graph->create_type_light_profile());
    // Created without a size, which makes it a dynamic array.
    auto profiles = held(graph->create_type_array(profile.get()));
    auto s = held(graph->create_type_struct("s"));
    auto colour = held(graph->create_type_color());
    auto function = held(graph->create_type_texture_sampler(IType_atomic::CODE_TEXTURE2D, colour.get()));
    ASSERT_TRUE(function);
    s->as_struct()->add_field(scalar.get(), "a");
    // Placed between two supported fields to show that a skipped field does not break the chain
    // around it.
    s->as_struct()->add_field(function.get(), "skipped");
    s->as_struct()->add_field(four.get(), "b");

    // An array of arrays, a null type and a sampler each come back as an illegal type instead of a
    // partial one.
    EXPECT_EQ(itype_to_type(arrays.get(), "x").get_code(), ATTR::TYPE_ILLEGAL);
    EXPECT_EQ(itype_to_type(nullptr, "x").get_code(), ATTR::TYPE_ILLEGAL);
    EXPECT_EQ(itype_to_type(function.get(), "x").get_code(), ATTR::TYPE_ILLEGAL);

    ATTR::Type dynamic = itype_to_type(profiles.get(), "lights");
    // A dynamic array gets no array node: the result carries the element's code with size 0.
    EXPECT_EQ(dynamic.get_code(), ATTR::TYPE_LIGHT_PROFILE);
    EXPECT_EQ(dynamic.get_arraysize(), 0u);

    ATTR::Type sized = itype_to_type(four.get(), "v");
    // A sized array becomes an array node with the element as its child, and both carry the size
    // 4.
    EXPECT_EQ(sized.get_code(), ATTR::TYPE_ARRAY);
    EXPECT_EQ(sized.get_arraysize(), 4u);
    ASSERT_NE(sized.get_child(), nullptr);
    EXPECT_EQ(sized.get_child()->get_code(), ATTR::TYPE_SCALAR);
    EXPECT_EQ(sized.get_child()->get_arraysize(), 4u);

    ATTR::Type st = itype_to_type(s.get(), "st");
    EXPECT_EQ(st.get_code(), ATTR::TYPE_STRUCT);
    ASSERT_NE(st.get_child(), nullptr);
    EXPECT_EQ(st.get_child()->get_name(), "a");
    ASSERT_NE(st.get_child()->get_next(), nullptr);
    // b follows a directly and ends the chain, so the sampler field is gone without a gap.
    EXPECT_EQ(st.get_child()->get_next()->get_name(), "b");
    EXPECT_EQ(st.get_child()->get_next()->get_next(), nullptr);
    // Neither the skipped field nor the illegal results may log anything.
    EXPECT_TRUE(log.empty()) << log.all_text();
}

TEST(Type_class, support_of_codes)
{
    struct Case {
        ATTR::Type_code code;
        bool simple;
    };
    // Struct is not a simple type, and neither are INT8, RGBA and LIGHT; the other listed codes
    // are accepted.
    for (const Case& c : std::vector<Case>{{ATTR::TYPE_BOOLEAN, true}, {ATTR::TYPE_INT8, false},
                                           {ATTR::TYPE_MATRIX3X4, true}, {ATTR::TYPE_RGBA, false},
                                           {ATTR::TYPE_LIGHT, false}, {ATTR::TYPE_PARTICLE_MAP, true},
                                           {ATTR::TYPE_STRUCT, false}, {ATTR::TYPE_SPECTRUM, true}})
        EXPECT_EQ(check_simple_type_support(ATTR::Type(c.code)), c.simple) << int(c.code);
    // The kind and both dimensions come from the code alone. The dimensions differ here, 4 and 2,
    // so swapping them would be noticed.
    Type_class m(ATTR::TYPE_MATRIX4X2);
    EXPECT_EQ(m.kind, Type_class::MATRIX);
    EXPECT_EQ(m.first, 4);
    EXPECT_EQ(m.second, 2);
}

} // namespace
