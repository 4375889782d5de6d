// The attributes every welded input carries, floats per value, and the writing of partitioned
// corner values into an indexed attribute.
#include "geometry/weld/weld_attributes.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace QV;
using QV::SCENE::Object_tri;

namespace {

TEST(Weld_attributes, common_ids_leave_out_and_report_what_some_input_lacks)
{
    const std::vector<std::vector<uint32_t>> ids_of = {{1000, 1001, 1002}, {1000, 1002, 1003}, {1000, 1001, 1002}};
    std::vector<Object_tri> meshes(ids_of.size());
    std::vector<GEOLIB::Welder_mesh_input> inputs;
    for (size_t k = 0; k < meshes.size(); ++k) {
        for (uint32_t id : ids_of[k])
            meshes[k].get_attributes().attach(ATTR::Attribute_ptr(
                new SCENE::Attribute_object(id, ATTR::TYPE_SCALAR, 1, 1, SCENE::OBJ_PER_OBJECT)));
        // A flag on the first only: no attribute object, so neither welded nor reported.
        if (k == 0)
            meshes[k].get_attributes().set_bool_attrib(1, true, true);
        inputs.emplace_back(SCENE::Access_object<Object_tri>(&meshes[k], nullptr));
    }
    LOG::TESTING::Log_capture log;
    std::vector<unsigned> ids;
    WELD::get_common_attribute_ids(inputs, ids);
    EXPECT_EQ(ids, (std::vector<unsigned>{1000, 1002}));
    std::vector<std::string> warnings;
    for (const auto& line : log.snapshot())
        if (line.text.find("skipping attribute") != std::string::npos)
            warnings.push_back(line.text);
    EXPECT_EQ(warnings, (std::vector<std::string>{"skipping attribute 1001, it is not available on all objects."}));

    std::vector<unsigned> none;
    WELD::get_common_attribute_ids({}, none);
    EXPECT_TRUE(none.empty());
}

TEST(Weld_attributes, floats_per_value_follow_the_type)
{
    struct Case {
        ATTR::Type type;
        unsigned int floats;
    };
    ATTR::Type structure(ATTR::TYPE_STRUCT, "s");
    structure.set_child(ATTR::Type(ATTR::TYPE_SCALAR, "x"));
    const Case cases[] = {
        {ATTR::Type(ATTR::TYPE_SCALAR, "t", 2), 2},
        {ATTR::Type(ATTR::TYPE_VECTOR3, "n", 1), 3},
        {ATTR::Type(ATTR::TYPE_VECTOR3, "d", 2), 6},
        {structure, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WELD::floats_per_value(c.type), c.floats) << ATTR::Type::type_name(c.type.get_code());
}

TEST(Weld_attributes, each_cell_writes_the_mean_of_its_corners)
{
    // Output triangle 0: corners 0 and 1 hold (0, 0, 0) and (2, 4, 6); corner 2 holds
    // (9, 9, 9), far from both.
    std::vector<float> values = {0, 0, 0, 2, 4, 6, 9, 9, 9};
    std::vector<WELD::Attribute_value_ptr> slots;
    for (uint8_t c = 0; c < 3; ++c)
        slots.push_back(WELD::Attribute_value_ptr{c, 0, 1, &values[3 * c]});
    WELD::Value_partitioner partition(&slots, 3, 7.0f, 50);
    partition.build_partition();
    SCENE::Attribute_object_shared output(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, 2, 3);
    output.get_indices().assign(3, 0xFFFFFFFFu);
    WELD::export_attribute(SCENE::ATTR_OBJ_NORMAL, 3, values, partition, &output);
    ASSERT_EQ(output.get_listsize(), 2u);
    const std::vector<uint32_t>& indices = output.get_indices();
    EXPECT_EQ(indices[0], indices[1]);
    EXPECT_NE(indices[0], indices[2]);
    float mean[3], far[3];
    std::memcpy(mean, output.get_values(indices[0]), sizeof mean);
    std::memcpy(far, output.get_values(indices[2]), sizeof far);
    EXPECT_EQ(mean[0], 1.0f);
    EXPECT_EQ(mean[1], 2.0f);
    EXPECT_EQ(mean[2], 3.0f);
    EXPECT_EQ(far[0], 9.0f);
}

} // namespace
