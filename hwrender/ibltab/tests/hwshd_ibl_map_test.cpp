// The map element behind the tables: the GPU options reach the element's tables.
#include "hwrender/ibltab/hwshd_ibl_map.h"

#include <gtest/gtest.h>

namespace {

using namespace QV;
using namespace QV::HWSHADER;

TEST(Ibl_map_tables, scales_reach_the_element_tables)
{
    // A map of one overhead region of value 1, through the element's copy, which computes
    // the partitions from the map.
    auto element = std::make_shared<IBL::IBL_map_element>();
    IBL::IBL_map_data& map = element->get_map();
    map.bvh.resize_nodes(1);
    map.bvh.nodes[0].count = 1;
    map.bvh.nodes[0].first_item = 0;
    map.bvh.nodes[0].skip = 1;
    map.clusters.resize(1);
    map.clusters[0].rep_vector[0] = 0.0f; // u 0: the pole, (0, 1, 0)
    map.rep_values.assign(3, 1.0f);
    map.levels.assign(1, 0);
    map.value_dimension = 3;
    element->get_kd_tree().resize(1);
    element->get_index_ranges().assign(1, {0u, 1u});
    element->compute_partitions();
    ASSERT_EQ(element->get_ibl_partition().size(), 1u);

    Ibl_map_tables tables(element, 7);
    EXPECT_EQ(tables.get_version(), 7u);
    Ibl_options options;
    options.diffuse_scale = 2.0f;
    options.glossy_scale = 0.5f;
    std::vector<float> lambert, glossy, want;
    ASSERT_TRUE(tables.get_lambertian_table(lambert, options));
    IBL::lambertian_table(element->get_ibl_partition(), 2.0f, want);
    EXPECT_EQ(lambert, want);
    ASSERT_TRUE(tables.get_glossy_table(glossy, 3.0f, options));
    IBL::glossy_table(element->get_ibl_partition(), 3.0f, 0.5f, want);
    EXPECT_EQ(glossy, want);
    EXPECT_FALSE(Ibl_map_tables(nullptr, 1).get_lambertian_table(lambert, options));
}

} // namespace
