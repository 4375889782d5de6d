// The CgFX path's caches: trimmed to their most recently used materials by use stamp, also
// across the wrap of the stamp counter, and the receivers that collect shader parameters.
#include "hwrender/cgfx/cgfx_material_combi.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

namespace QV {
namespace HWSHADER {
namespace {

// Checks the trimming of the two material caches and the small types around them. Age is carried
// by a material's use stamp alone, so the tests build bare materials with chosen stamps, fill a
// cache in an order that hides the age, evict, and look at which stamps are left. The stamp
// counter may wrap, hence ages are compared as unsigned differences. The last test hands
// parameters to the receivers and checks what each one keeps.
std::shared_ptr<Cgfx_material> material_with(std::uint32_t stamp)
{
    // No effect is made: a material without a context is only a stamp here.
    std::shared_ptr<Cgfx_material> material = std::make_shared<Cgfx_material>(nullptr);
    material->use_stamp = stamp;
    return material;
}

TEST(Cgfx_material_cache, Compiled_materials_beyond_the_limit_keep_the_newest)
{
    struct Case {
        const char* name;
        std::size_t count;
        std::uint32_t first_stamp;
        std::size_t left;
    };
    // Trimming starts only above COMPILED_LIMIT and then goes down to COMPILED_KEPT, not just back
    // to the limit. In the last row stamps start sixteen below the wrap, so an entry with i = 16
    // has stamp 0 and is still newer than the one stamped 0xFFFFFFFF.
    const Case cases[] = {
        {"at the limit", HWSHD_CGFX::COMPILED_LIMIT, 10, HWSHD_CGFX::COMPILED_LIMIT},
        {"one beyond", HWSHD_CGFX::COMPILED_LIMIT + 1, 10, HWSHD_CGFX::COMPILED_KEPT},
        {"stamps across the wrap", HWSHD_CGFX::COMPILED_LIMIT + 1, 0xFFFFFFF0u, HWSHD_CGFX::COMPILED_KEPT},
    };
    for (const Case& c : cases) {
        LOG::TESTING::Log_capture log(0xFFF); // with the statistics lines
        // The entries all get the same default key, so the counts below hold only because the
        // container keeps entries with equal keys.
        HWSHD_CGFX::Compiled_materials materials;
        // Inserted newest first, so that the order of the map says nothing of age.
        for (std::size_t i = c.count; i-- > 0;)
            materials.emplace(Material_reuse_key(), material_with(c.first_stamp + std::uint32_t(i)));
        const std::size_t dropped = HWSHD_CGFX::evict_compiled_materials(materials);
        EXPECT_EQ(materials.size(), c.left) << c.name;
        EXPECT_EQ(dropped, c.count - c.left) << c.name;
        std::set<std::uint32_t> stamps;
        for (const auto& entry : materials)
            stamps.insert(entry.second->use_stamp - c.first_stamp);
        // The unsigned subtraction above turns a stamp back into its index i, also past the wrap.
        // If 3 of the entries were dropped, the smallest index left has to be 3.
        EXPECT_EQ(*stamps.begin(), std::uint32_t(c.count - c.left)) << c.name << ": the oldest went";
        EXPECT_EQ(log.contains("Evicting"), dropped > 0) << c.name;
    }
}

TEST(Cgfx_material_cache, Material_combinations_keep_the_newest_under_their_own_keys)
{
    HWSHD_CGFX::Material_combis combis;
    // Even keys get the stamps 0, 2, 4 and 6, odd keys 101, 103, 105 and 107, so neither the first
    // nor the last half of the keys is the newest.
    for (int i = 0; i < 8; ++i) {
        Material_key key;
        key.set_output_key(i);
        Cgfx_material_combi combi;
        combi.instance = std::make_shared<Cgfx_material_instance>();
        // Odd keys were used last.
        combi.material = material_with(std::uint32_t(i % 2 ? 100 + i : i));
        combis[key] = combi;
    }
    // Eight entries are above the limit of 6, so they are cut down to 4 and the call returns the 4
    // it dropped.
    EXPECT_EQ(HWSHD_CGFX::evict_material_combis(combis, 6, 4), 4u);
    ASSERT_EQ(combis.size(), 4u);
    for (const auto& entry : combis) {
        EXPECT_EQ(entry.first.get_output_key() % 2, 1);
        EXPECT_EQ(entry.second.material->use_stamp, std::uint32_t(100 + entry.first.get_output_key()));
    }
    EXPECT_EQ(HWSHD_CGFX::evict_material_combis(combis, 6, 4), 0u) << "within the limit nothing goes";
}

TEST(Cgfx_material_cache, A_combination_is_complete_with_both_parts)
{
    Cgfx_material_combi combi;
    EXPECT_FALSE(combi.is_complete());
    combi.instance = std::make_shared<Cgfx_material_instance>();
    EXPECT_FALSE(combi.is_complete());
    combi.material = material_with(1);
    EXPECT_TRUE(combi.is_complete());
    Cgfx_material_combi copy = combi;
    combi.reset();
    EXPECT_FALSE(combi.is_complete());
    EXPECT_TRUE(copy.is_complete()) << "a copy holds its own references";
    // The reset left combi without a material, and the comparison must order it first without
    // reading a stamp from it.
    EXPECT_TRUE(HWSHD_CGFX::less_material_combi_ptr()(&combi, &copy)) << "no material counts as the oldest";
}

TEST(Cgfx_material_cache, Receivers_collect_what_the_shader_database_hands_them)
{
    const float values[2] = {0.5f, 2.0f};
    const SHADERDB::Leaf_parameter_value a(&values[0], 1, 0), b(&values[1], 1, 0);
    std::vector<SHADERDB::Parameter_info> infos;
    DETAIL::Parameter_info_receiver info_receiver(&infos);
    SHADERDB::Leaf_parameter_receiver& as_base = info_receiver;
    as_base.add_parameter(3, "roughness", a);
    // A null name is kept as an empty string.
    as_base.add_parameter(4, nullptr, b);
    ASSERT_EQ(infos.size(), 2u);
    EXPECT_EQ(infos[0].m_node_number, 3);
    EXPECT_EQ(infos[0].m_name, "roughness");
    EXPECT_TRUE(infos[0].m_value == a);
    EXPECT_EQ(infos[1].m_name, "");
    Leaf_parameter_list list;
    DETAIL::Parameter_value_receiver value_receiver(&list);
    // This receiver drops the node number and the name; only the values stay, in the order of the
    // calls.
    value_receiver.add_parameter(9, "ignored", b);
    value_receiver.add_parameter(1, "also", a);
    const auto range = list.get_values();
    ASSERT_EQ(range.second - range.first, 2);
    EXPECT_TRUE(range.first[0] == b);
    EXPECT_TRUE(range.first[1] == a);
}

} // namespace
} // namespace HWSHADER
} // namespace QV
