/*
 * Checks how values are copied between attribute data, described by ATTR::Type, and VSDK values
 * reached through an iterator, in both directions, and how tags travel as text. The fixture starts
 * the compiler and then the access layer, and gives its tests the graph from which types and nodes
 * are made. A copy test builds matching or deliberately differing types on both sides, copies
 * known values across and reads the result. Errors and warnings count as results too, so the
 * fixture's captured log is compared along with the values.
 */
#include "shaderdb/shaderdb_detail.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/value_iterator.h"
#include "shaderdb/shaderdb_access_vesk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace QV;
using namespace QV::SHADERDB;
using namespace QV::SHADERDB::DETAIL;
using QV::VSDK::IType_atomic;
using QV::VSDK::IValue_iterator;
using QV::VSDK::Value_iterator_imp;

namespace {

TEST(Tag_string_translator, round_trip)
{
    EXPECT_EQ(Tag_string_translator::tag_as_string(DB::Tag(7)), "__qv_tag__7");
    struct Case {
        const char* text;
        unsigned tag;
    };
    // 4294967295 is the largest tag a 32-bit number holds. One more, a sign, trailing text or a
    // missing number gives 0, as does unrelated text. The last row is needed to show that nothing
    // wraps: 99999999999999 modulo 2^32 is 276447231, while 4294967296 would wrap to 0 by itself.
    const std::vector<Case> cases = {
        {"__qv_tag__7", 7},           {"__qv_tag__4294967295", 4294967295u}, {"__qv_tag__4294967296", 0},
        {"__qv_tag__", 0},            {"__qv_tag__7x", 0},                   {"wood.png", 0},
        {"", 0},                      {"__qv_tag__-1", 0},                   {"__qv_tag__99999999999999", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tag_string_translator::string_as_tag(c.text).get_uint(), c.tag) << c.text;
}

class Value_copy_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.only_modules({SYSTEM::M_SHDB});
        // The compiler comes up before the access layer and goes down after it. GoogleTest skips
        // the test body when an assertion here fails, but still calls TearDown.
        ASSERT_TRUE(COMPILER::Mod_compiler::init());
        ASSERT_TRUE(get_vesk_access().initialize_vesk_access());
        graph = get_vesk_access().get_graph();
    }
    void TearDown() override
    {
        get_vesk_access().exit_vesk_access();
        COMPILER::Mod_compiler::exit();
    }
    Interface_ptr<IValue_iterator> over(IType* type)
    {
        Interface_ptr<IValue_iterator> it(new Value_iterator_imp(type, nullptr));
        it->to_first();
        return it;
    }
    // Types made by the graph are released when the test body ends, before TearDown shuts down the
    // access layer they came from.
    Interface_ptr<IType> held(IType* type) { return Interface_ptr<IType>(type); }
    LOG::TESTING::Log_capture log{0xFFF};
    VSDK::IVesk_graph* graph = nullptr;
};

TEST_F(Value_copy_test, arrays_into_parameters)
{
    auto scalar = held(graph->create_type_atomic(IType_atomic::CODE_FLOAT));
    auto three = held(graph->create_type_array(scalar.get(), 3));
    auto open = held(graph->create_type_array(scalar.get()));

    ATTR::Attribute fixed(ATTR::TYPE_SCALAR, "f", 3);
    float values[3] = {1.5f, 2.5f, 3.5f};
    std::memcpy(fixed.set_values(), values, sizeof values);
    auto it = over(three.get());
    ASSERT_TRUE(copy_data_from_atype_to_vsdk_type({&fixed.get_type(), fixed.set_values()}, it.get(), false));
    float got = 0;
    ASSERT_TRUE(it->set_index(2));
    ASSERT_TRUE(it->get_scalar(&got));
    EXPECT_EQ(got, 3.5f);

    // A dynamic header of two elements sizes the open array first.
    char header[16] = {};
    float elements[2] = {4.0f, 5.0f};
    const std::uint32_t count = 2;
    std::memcpy(header, &count, 4);
    float* pointer = elements;
    // The header is 16 bytes: the count in bytes 0 to 3, a gap, and from byte 8 the address of the
    // elements. The elements stay in the test's own array, which must outlive the copy.
    std::memcpy(header + 8, &pointer, sizeof pointer);
    // A size of 0 on a scalar type marks the data as such a header instead of values stored in
    // place.
    ATTR::Type dynamic(ATTR::TYPE_SCALAR, "d", 0);
    auto open_it = over(open.get());
    ASSERT_TRUE(copy_data_from_atype_to_vsdk_type({&dynamic, header}, open_it.get(), false));
    EXPECT_EQ(open_it->get_array_size(), 2);
    ASSERT_TRUE(open_it->set_index(1));
    ASSERT_TRUE(open_it->get_scalar(&got));
    EXPECT_EQ(got, 5.0f);

    // A plain scalar is no array parameter.
    auto single = over(scalar.get());
    EXPECT_FALSE(copy_data_from_atype_to_vsdk_type({&fixed.get_type(), fixed.set_values()}, single.get(), false));
    ASSERT_EQ(log.count_severity(LOG::SEV_ERROR), 1);
    EXPECT_EQ(log.texts(LOG::SEV_ERROR)[0].rfind("VSDK::IValue_iterator error Expected array parameter.", 0), 0u);
}

TEST_F(Value_copy_test, structs_and_tags)
{
    auto scalar = held(graph->create_type_atomic(IType_atomic::CODE_FLOAT));
    auto point = held(graph->create_type_struct("point"));
    point->as_struct()->add_field(scalar.get(), "y");
    // The two structs have one scalar each at the same position but under different names, x and
    // y. The copy fails, so fields are paired by name and not by place.
    ATTR::Type s(ATTR::TYPE_STRUCT, "s");
    s.set_child(ATTR::Type(ATTR::TYPE_SCALAR, "x"));
    char bytes[4] = {};
    auto it = over(point.get());
    EXPECT_FALSE(copy_data_from_atype_to_vsdk_type({&s, bytes}, it.get(), false));
    ASSERT_GE(log.count_severity(LOG::SEV_ERROR), 1);
    EXPECT_EQ(log.texts(LOG::SEV_ERROR)[0].rfind("VSDK::IValue_iterator error Could not find output struct field.", 0),
              0u);

    log.clear();
    auto texture = held(graph->create_type_atomic(IType_atomic::CODE_TEXTURE2D));
    ATTR::Type tag(ATTR::TYPE_TAG, "t");
    std::uint32_t nine = 9;
    auto tex = over(texture.get());
    // The result is true here although two errors are logged, so the log and not the return value
    // tells that the tag was not written.
    EXPECT_TRUE(copy_data_from_atype_to_vsdk_type({&tag, reinterpret_cast<char*>(&nine)}, tex.get(), false));
    auto errors = log.texts(LOG::SEV_ERROR);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].rfind("VSDK::IValue_iterator error Unclassified tag type.", 0), 0u);
    EXPECT_EQ(errors[1].rfind("VSDK::IValue_iterator error Could not write simple type.", 0), 0u);

    // A texture reference goes out as the tag's text and comes back as the same tag.
    log.clear();
    ATTR::Type texture_attr(ATTR::TYPE_TEXTURE2D, "tex");
    // The same four bytes are accepted once the type says texture: the type alone decides how they
    // are taken.
    EXPECT_TRUE(copy_data_from_atype_to_vsdk_type({&texture_attr, reinterpret_cast<char*>(&nine)}, tex.get(), false));
    EXPECT_STREQ(tex->get_texture2d(), "__qv_tag__9");
    std::uint32_t back = 0;
    copy_simple_vsdk_type_to_atype_data(tex.get(), reinterpret_cast<char*>(&back));
    EXPECT_EQ(back, 9u);
    EXPECT_TRUE(log.empty()) << log.all_text();
}

// An array node of size 0 holds no bytes: neither direction reads or writes a dynamic
// array's count and pointer there, whatever the value's type says. Each block is a heap block
// of one byte, so that a read or write past it is caught.
TEST_F(Value_copy_test, an_array_node_of_no_elements_is_never_read_or_written)
{
    auto scalar = held(graph->create_type_atomic(IType_atomic::CODE_FLOAT));
    auto open = held(graph->create_type_array(scalar.get()));
    ATTR::Type empty(ATTR::TYPE_ARRAY, "z", 0);
    empty.set_child(ATTR::Type(ATTR::TYPE_SCALAR, "e", 0)); // takes the child's size
    std::unique_ptr<char[]> block(new char[1]());

    auto into = over(open.get());
    EXPECT_TRUE(copy_data_from_atype_to_vsdk_type({&empty, block.get()}, into.get(), false));
    EXPECT_EQ(into->get_array_size(), 0);

    auto from = over(open.get());
    // The opposite direction: the value has three elements but the node has room for none, so the
    // copy has to go by the node. On a little-endian machine a count of 3 written to the block
    // would change its zeroed byte.
    ASSERT_TRUE(from->set_array_size(3));
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(from->set_index(i));
        ASSERT_TRUE(from->set_scalar(float(i)));
    }
    // set_index() moved the iterator to an element; the copy has to start from the array itself.
    from->to_first();
    copy_data_from_vsdk_type_to_atype(from.get(), {&empty, block.get()});
    EXPECT_EQ(block[0], 0);

    // As a struct's field, after a field of its own (the layout the fuzzed attribute had).
    auto point = held(graph->create_type_struct("holder"));
    point->as_struct()->add_field(scalar.get(), "a");
    ATTR::Type holder(ATTR::TYPE_STRUCT, "holder");
    {
        ATTR::Type a(ATTR::TYPE_SCALAR, "a");
        // The chain is complete before it is handed to holder, because a ends with this block and
        // holder is what the copy uses after it.
        a.set_next(empty);
        holder.set_child(a);
    }
    std::unique_ptr<char[]> fields_block(new char[holder.sizeof_all()]());
    const float value = 2.5f;
    std::memcpy(fields_block.get(), &value, 4);
    auto fields = over(point.get());
    // The VSDK struct has no field z, yet no error is logged, unlike for the missing field in
    // structs_and_tags: an empty node has nothing to copy.
    EXPECT_TRUE(copy_data_from_atype_to_vsdk_type({&holder, fields_block.get()}, fields.get(), false));
    EXPECT_EQ(log.count_severity(LOG::SEV_ERROR), 0) << log.all_text();
}

TEST_F(Value_copy_test, open_arrays_into_attributes)
{
    auto scalar = held(graph->create_type_atomic(IType_atomic::CODE_FLOAT));
    auto open = held(graph->create_type_array(scalar.get()));
    // Four elements give a header whose pointer leads to the values 0.5 to 3.5; none give a count
    // of 0 and a null pointer, so a reader must look at the count first.
    for (int n : {4, 0}) {
        SCOPED_TRACE(n);
        auto it = over(open.get());
        ASSERT_TRUE(it->set_array_size(n));
        for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(it->set_index(i));
            ASSERT_TRUE(it->set_scalar(float(i) + 0.5f));
        }
        ATTR::Type type = itype_to_type(open.get(), "values");
        // An open array becomes a scalar type of size 0, the dynamic form, and not a TYPE_ARRAY
        // node.
        ASSERT_EQ(type.get_code(), ATTR::TYPE_SCALAR);
        ASSERT_EQ(type.get_arraysize(), 0u);
        ATTR::Attribute attribute(ATTR::Attribute::id_create("values"), type);
        copy_data_from_vsdk_type_to_atype(it.get(), {&attribute.get_type(), attribute.set_values()});
        const char* data = attribute.get_values();
        std::uint32_t count = 99;
        std::memcpy(&count, data, 4);
        EXPECT_EQ(count, static_cast<std::uint32_t>(n));
        const float* elements = nullptr;
        std::memcpy(&elements, data + 8, sizeof elements);
        if (n == 0) {
            EXPECT_EQ(elements, nullptr);
        } else {
            ASSERT_NE(elements, nullptr);
            EXPECT_EQ(elements[3], 3.5f);
        }
    }
}

TEST_F(Value_copy_test, node_parameters_from_attributes)
{
    Interface_ptr<VSDK::IGraph_library> library(graph->create_graph_library());
    Interface_ptr<VSDK::IGraph_node_class> add(library->get_class("Math_float_add"));
    Interface_ptr<VSDK::IGraph_node> node(library->create_node(add.get(), "n"));
    ATTR::Attribute_set attributes;
    auto* left = new ATTR::Attribute(ATTR::TYPE_SCALAR, "left");
    const float value = 2.5f;
    std::memcpy(left->set_values(), &value, sizeof value);
    attributes.attach(ATTR::Attribute_ptr(left));
    // The node has no parameter of this name. That costs one warning and the attribute is passed
    // over, while left is still set.
    attributes.attach(ATTR::Attribute_ptr(new ATTR::Attribute(ATTR::TYPE_SCALAR, "missing")));
    set_parameter_values_of_graph_node(node.get(), attributes);
    EXPECT_EQ(log.texts(LOG::SEV_WARNING), std::vector<std::string>{"Parameter 'missing' not present in shader 'n'"});
    Interface_ptr<VSDK::IParameter_iterator> it = find_parameter(node.get(), 0, "left");
    ASSERT_TRUE(it);
    Interface_ptr<IValue_iterator> stored(it->get_value_iterator());
    ASSERT_TRUE(stored);
    stored->to_first();
    float got = 0;
    ASSERT_TRUE(stored->get_scalar(&got));
    EXPECT_EQ(got, 2.5f);

    // The attribute made from the parameter belongs to the caller, who has to delete it.
    std::unique_ptr<ATTR::Attribute> back(iparameter_iter_to_attribute(it.get()));
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->get_name(), "left");
    EXPECT_EQ(back->get_type_code(), ATTR::TYPE_SCALAR);
    float copied = 0;
    std::memcpy(&copied, back->get_values(), sizeof copied);
    EXPECT_EQ(copied, 2.5f);
    library->destroy();
}

} // namespace
