/*
 * Checks when Hwshd_ibl makes, reuses or refuses its lambertian and glossy textures. The fixture
 * installs a map finder and a texture maker as global hooks: tables come from a fake map that logs
 * its calls, and the maker answers with a dummy pointer instead of a texture. Tests compare those
 * pointers to see what was shared, and read the log to see what was computed. Surfaces are added
 * to the scene first, then the access, the context and the keys are made from it.
 */
#include "hwrender/ibltab/hwshd_ibl.h"

#include "hwrender/testing/fake_rc.h"
#include "hwrender/testing/hw_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

using TESTING::Fake_rc;
using TESTING::Hw_scene;
using TRAVERSE::Leaf_id;

// The map the tests give the tables: it records what it was asked for.
struct Fake_map : Ibl_table_source {
    bool get_lambertian_table(std::vector<float>& table, const Ibl_options& options) const override
    {
        ++lambertian_calls;
        last_options = options;
        // make_texture expects three floats per texel, so 768 floats pass only for a size of 256
        // texels; the 196608 of the glossy table need 65536.
        table.assign(768, 0.5f);
        return true;
    }
    bool get_glossy_table(std::vector<float>& table, float shininess, const Ibl_options&) const override
    {
        // The values are kept in call order, so a test sees both which tables were computed and
        // that a repeated shininess was not asked for again.
        glossy_shininess.push_back(shininess);
        table.assign(196608, 0.25f);
        return true;
    }
    std::uint64_t get_version() const override { return version; }

    // Mutable because the interface's table methods are const, yet the fake has to log them.
    mutable int lambertian_calls = 0;
    mutable std::vector<float> glossy_shininess;
    mutable Ibl_options last_options;
    std::uint64_t version = 1;
};

std::shared_ptr<Fake_map> g_map;
// Counts the textures of one test, since the fixture's constructor sets it back to 0. The first
// 1024 get different addresses in g_tokens; after that the addresses repeat.
int g_textures_made = 0;
char g_tokens[1024];

std::shared_ptr<const Ibl_table_source> find_map(const HWLIB::Scene_context&)
{
    // Read anew at each call, so a test can take the map away or put it back while the hook stays
    // installed.
    return g_map;
}

HWLIB::Hw_texture* make_texture(HWLIB::Hw_rc*, const std::vector<float>& table, int width, int height)
{
    EXPECT_EQ(table.size(), std::size_t(width) * std::size_t(height) * 3);
    // Tokens only: the tables never look into a texture.
    return reinterpret_cast<HWLIB::Hw_texture*>(&g_tokens[g_textures_made++ % 1024]);
}

class Ibl_test : public ::testing::Test {
protected:
    Ibl_test()
    {
        g_map = std::make_shared<Fake_map>();
        g_textures_made = 0;
        set_ibl_map_finder(find_map);
        set_ibl_texture_maker(make_texture);
        // Mode 1 switches IBL on; the tests that need it off write 0 here before they take a scene
        // access.
        s.header().m_options.ibl.mode = 1;
        auto environment = std::make_shared<SSHAD::Simplify_shader>();
        // Values other than 1, so that a scale or gamma which failed to reach the options would
        // show.
        environment->env_brightness = 2.0f;
        environment->env_gamma = 1.5f;
        env_leaf = s.add_function(s.instance(s.declare("env", {}), {}), environment);
        declaration = s.declare("glossy", {});
    }
    ~Ibl_test() override
    {
        // The hooks are global and outlive the fixture, so they are taken out before the map they
        // serve is dropped.
        set_ibl_map_finder(nullptr);
        set_ibl_texture_maker(nullptr);
        g_map.reset();
    }
    // Each call adds a new function leaf, even for a shininess used before. That lets a test tell
    // sharing by value from sharing by leaf.
    std::uint32_t surface(float shininess)
    {
        auto simplified = std::make_shared<SSHAD::Simplify_shader>();
        simplified->shininess = shininess;
        return s.add_function(s.instance(declaration, {}), simplified);
    }
    // The second submaterial stays empty. Without an environment the third key is empty too, which
    // is how a scene without one looks to get_ibl.
    Material_key key(const TRAVERSE::Access_scene& scene, std::uint32_t surface_leaf, bool environment = true)
    {
        return Material_key(SHADERDB::make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, surface_leaf), scene),
                            SHADERDB::Shader_key(),
                            environment ? SHADERDB::make_shader_key(Leaf_id(Leaf_id::TOP_LEVEL, env_leaf), scene)
                                        : SHADERDB::Shader_key(),
                            0);
    }

    Hw_scene s;
    Fake_rc rc;
    std::uint32_t env_leaf = 0;
    DB::Tag declaration;
};

TEST_F(Ibl_test, one_lambertian_texture_and_one_glossy_texture_per_shininess)
{
    // a and c are different leaves with the same shininess, while b differs by only 0.5. Three
    // requests must therefore give one lambertian texture and two glossy ones, and a cache that
    // rounded to whole numbers could fail on b.
    const std::uint32_t a = surface(20.0f), b = surface(20.5f), c = surface(20.0f);
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    Hwshd_ibl ibl(&rc);
    HWLIB::Hw_texture* lambertian[3] = {};
    HWLIB::Hw_texture* glossy[3] = {};
    const std::uint32_t leaves[3] = {a, b, c};
    for (int i = 0; i < 3; ++i)
        ibl.get_ibl(context, key(scene, leaves[i]), &lambertian[i], &glossy[i]);
    EXPECT_NE(lambertian[0], nullptr);
    EXPECT_EQ(lambertian[0], lambertian[1]);
    EXPECT_EQ(lambertian[0], lambertian[2]);
    EXPECT_NE(glossy[0], glossy[1]);
    EXPECT_EQ(glossy[0], glossy[2]);
    EXPECT_EQ(g_map->lambertian_calls, 1);
    EXPECT_EQ(g_map->glossy_shininess, (std::vector<float>{20.0f, 20.5f}));
    EXPECT_EQ(ibl.get_glossy_texture_count(), 2u);
    // The options: the defaults scaled by the environment's brightness and gamma.
    EXPECT_FLOAT_EQ(g_map->last_options.diffuse_scale, 2.0f);
    EXPECT_FLOAT_EQ(g_map->last_options.glossy_scale, 2.0f);
    EXPECT_FLOAT_EQ(g_map->last_options.gamma, 1.5f);
    EXPECT_FLOAT_EQ(g_map->last_options.specular, 0.125f);

    // Cached textures serve a scene that lost its environment.
    HWLIB::Hw_texture* l = nullptr;
    HWLIB::Hw_texture* g = nullptr;
    ibl.get_ibl(context, key(scene, a, false), &l, &g);
    EXPECT_EQ(l, lambertian[0]);
    EXPECT_EQ(g, glossy[0]);
}

TEST_F(Ibl_test, nothing_is_handed_out_without_everything_it_needs)
{
    struct Case {
        const char* what;
        int mode;
        bool surface, environment, map;
        float shininess;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row takes one thing away from a setup that otherwise works, so a failure points to the
    // condition named in its text.
    const Case cases[] = {
        {"IBL off", 0, true, true, true, 10.0f},
        {"no surface shader", 1, false, true, true, 10.0f},
        {"no environment and nothing cached", 1, true, false, true, 10.0f},
        {"no map", 1, true, true, false, 10.0f},
        {"a shininess that is not a number", 1, true, true, true, nan},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s.header().m_options.ibl.mode = c.mode;
        const std::uint32_t leaf = surface(c.shininess);
        const TRAVERSE::Access_scene scene = s.access();
        // Holds the map while g_map is empty, so that the same one can be put back for the next
        // row.
        std::shared_ptr<Fake_map> map = g_map;
        if (!c.map)
            g_map.reset();
        // A new object per row starts with an empty cache; textures left from an earlier row could
        // otherwise be served to the row without an environment.
        Hwshd_ibl ibl(&rc);
        // Both results start out as a non-null token, so the checks below show that get_ibl writes
        // null when it refuses and does not just leave them alone.
        HWLIB::Hw_texture* token = reinterpret_cast<HWLIB::Hw_texture*>(&g_tokens[0]);
        HWLIB::Hw_texture* l = token;
        HWLIB::Hw_texture* g = token;
        const Material_key k = c.surface ? key(scene, leaf, c.environment) : Material_key();
        ibl.get_ibl(HWLIB::Scene_context(scene, &s.transaction()), k, &l, &g);
        EXPECT_EQ(l, nullptr);
        EXPECT_EQ(g, nullptr);
        EXPECT_EQ(ibl.get_glossy_texture_count(), 0u);
        g_map = map;
    }
}

TEST_F(Ibl_test, textures_follow_the_map_and_the_mode)
{
    const std::uint32_t a = surface(5.0f);
    const std::uint32_t missing_surface = 99; // no such function leaf: shininess 1
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    Hwshd_ibl ibl(&rc);
    HWLIB::Hw_texture* first = nullptr;
    HWLIB::Hw_texture* glossy = nullptr;
    ibl.get_ibl(context, key(scene, a), &first, &glossy);
    ASSERT_NE(first, nullptr);
    // A new map must not be served with the textures of the old one.
    g_map->version = 2;
    HWLIB::Hw_texture* second = nullptr;
    ibl.get_ibl(context, key(scene, a), &second, &glossy);
    EXPECT_NE(second, first);
    // The second computation proves that the version alone, with the same map object and surface,
    // makes the cached tables stale.
    EXPECT_EQ(g_map->lambertian_calls, 2);

    Material_key unknown = key(scene, a);
    // Only the surface part is replaced; the environment stays valid, so the request still gets as
    // far as asking for a glossy table.
    unknown.set_submat(SURFACE, SHADERDB::Shader_key(Leaf_id(Leaf_id::TOP_LEVEL, missing_surface),
                                                     TRAVERSE::Leaf_func_version(1, 1),
                                                     DB::Tag_version(DB::Tag(123), 1, 1)));
    ibl.get_ibl(context, unknown, &second, &glossy);
    EXPECT_EQ(g_map->glossy_shininess.back(), 1.0f);

    // IBL switched off: nothing, even though textures exist.
    s.header().m_options.ibl.mode = 0;
    const TRAVERSE::Access_scene off = s.access();
    // second and glossy still hold textures from the calls above, so the null checks need get_ibl
    // to overwrite them.
    ibl.get_ibl(HWLIB::Scene_context(off, &s.transaction()), key(off, a), &second, &glossy);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(glossy, nullptr);
}

TEST_F(Ibl_test, the_glossy_cache_is_bounded)
{
    std::vector<std::uint32_t> leaves;
    // Ten more values than the cache holds: 0.5, 1.5, 2.5 and so on, which floats hold exactly
    // here, so no two requests can share a texture.
    for (std::size_t i = 0; i < Hwshd_ibl::MAX_GLOSSY_TEXTURES + 10; ++i)
        leaves.push_back(surface(float(i) + 0.5f));
    const TRAVERSE::Access_scene scene = s.access();
    const HWLIB::Scene_context context(scene, &s.transaction());
    Hwshd_ibl ibl(&rc);
    for (std::uint32_t leaf : leaves) {
        HWLIB::Hw_texture* l = nullptr;
        HWLIB::Hw_texture* g = nullptr;
        ibl.get_ibl(context, key(scene, leaf), &l, &g);
        // A full cache must still serve new values, not turn them away.
        EXPECT_NE(g, nullptr);
    }
    EXPECT_EQ(ibl.get_glossy_texture_count(), Hwshd_ibl::MAX_GLOSSY_TEXTURES);
}

} // namespace
} // namespace HWSHADER
} // namespace QV
