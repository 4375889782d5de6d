// The render core's configuration, its tile edge, the renderer's name and capabilities, and
// the ray-type masks and depth limits of a thread's render context.
#include "raytrace/swrc/swrc_context.h"
#include "raytrace/swrc/swrc_frame.h"
#include "raytrace/swrc/swrc_module.h"

#include "base/config/config.h"
#include "sched/http/http.h"
#include "sched/http/testing/memory_connection.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QV;
using namespace QV::SWRC;

TEST(Swrc_module, configuration_keys_as_the_registry_gives_them)
{
    const struct {
        // The registry holds values of differing types, so each case mixes strings, floats and
        // integers. The string "512" is parsed, and 100.7 is cut to 100. An integer rate of 7 ends
        // as 4, the same rate the unreadable "fast" leaves.
        detail::any tile, rate;
        int want_tile;
        float want_rate;
    } cases[] = {
        {detail::any(std::string("512")), detail::any(2.5f), 512, 2.5f},
        {detail::any(100.7f), detail::any(std::string("3")), 100, 3.0f},
        {detail::any(64), detail::any(7), 64, 4.0f},
        // A tile of no pixel would leave the frame without tiles: the default stays.
        {detail::any(0), detail::any(4.0f), 256, 4.0f},
        {detail::any(-16), detail::any(4.0f), 256, 4.0f},
        {detail::any(std::string("big")), detail::any(std::string("fast")), 256, 4.0f},
    };
    for (const auto& c : cases) {
        // A new registry and module for each case, so a rejected value shows the default of 256 or
        // 4 and not the result of the case before.
        CONFIG::Config_registry_impl registry;
        registry.add_value("tilesize", c.tile);
        registry.add_value("tessellation_rate", c.rate);
        // One switch is given as a bool and the other as a string; both forms must be read.
        registry.add_value("use_korvid_fg", detail::any(false));
        registry.add_value("use_debug_shaders", detail::any(std::string("true")));
        Mod_swrc module;
        module.configure(registry);
        EXPECT_EQ(module.tile_size.load(), c.want_tile) << c.want_tile;
        EXPECT_EQ(module.tessellation_rate, c.want_rate) << c.want_tile;
        EXPECT_FALSE(module.use_korvid_fg);
        EXPECT_TRUE(module.use_debug_shaders);
        // This key is not in the registry, so the default of true is what is seen.
        EXPECT_TRUE(module.use_opt_light_sampling);
    }
}

// The module exists only between init and exit. The destructor runs exit even when a failed
// assertion leaves the test early, so the next test does not start with this one's module.
struct Module_guard {
    Module_guard() { Mod_swrc::init(); }
    ~Module_guard() { Mod_swrc::exit(); }
};

using HTTP::TESTING::Memory_connection;

// The status page: a tile size from a POST with the session's token, of 1 to 65536 pixels and
// rounded up to a multiple of 64; anything else keeps the size it had.
TEST(Swrc_module, page_takes_a_posted_tile_size_within_range_rounded_to_64)
{
    Module_guard guard;
    ASSERT_NE(mod_swrc, nullptr);
    // The posts run in order on one module, and a refused value wants the size left by the post
    // before it, so the order matters. 100 rounds up to 128 and 300 to 320; "32abc" counts as 32
    // and gives 64. 65536 is the largest size taken, so 65537 leaves it standing.
    const struct {
        const char* form;
        int want;
    } posts[] = {{"tilesize=100", 128},     {"tilesize=128", 128},    {"tilesize=", 128},
                 {"tilesize=1", 64},        {"tilesize=32abc", 64},   {"tilesize=0", 64},
                 {"tilesize=-7", 64},       {"tilesize=abc", 64},     {"tilesize=65536", 65536},
                 {"tilesize=65537", 65536}, {"tilesize=99999999999999999999", 65536},
                 {"tilesize=300", 320}};
    for (const auto& p : posts) {
        Memory_connection post = Memory_connection::action(CONFIGURATION_URL, p.form);
        // The page is served even when the value is refused, and then shows the size still in
        // force.
        EXPECT_TRUE(handle_configuration_page(&post));
        EXPECT_EQ(mod_swrc->tile_size.load(), p.want) << p.form;
        EXPECT_NE(post.text().find("Tilesize: (" + std::to_string(p.want) + ")"), std::string::npos) << post.text();
    }
    // Also leaves the size at 64, which the GET below must not change.
    Memory_connection post = Memory_connection::action(CONFIGURATION_URL, "tilesize=64");
    EXPECT_TRUE(handle_configuration_page(&post));
    EXPECT_EQ(post.header("Content-Type"), "text/html");
    // The form posts back with the token, so it keeps working.
    EXPECT_NE(post.text().find(Memory_connection::TOKEN), std::string::npos);
    EXPECT_NE(post.text().find("method=\"post\""), std::string::npos);

    // A link or an image of another site: a GET, without the token.
    Memory_connection get(std::string(CONFIGURATION_URL) + "?tilesize=1024");
    // The request is still answered: the handler returns true with code 403 and a page showing the
    // unchanged size.
    EXPECT_TRUE(handle_configuration_page(&get));
    EXPECT_EQ(mod_swrc->tile_size.load(), 64);
    EXPECT_EQ(get.code(), 403);
    EXPECT_NE(get.text().find("(64)"), std::string::npos);
}

TEST(Swrc_module, page_answers_only_its_exact_url_and_not_after_exit)
{
    {
        // The inner scope ends the module before the last request of the test.
        Module_guard guard;
        // The first address is the right one with a letter added, which a comparison of the
        // beginning alone would accept.
        for (const std::string& url : {std::string(CONFIGURATION_URL) + "l", std::string("/swrc/configuration.htm")}) {
            // The handler is bound to the module's pointer, so it is built while the guard holds
            // the module.
            HTTP::Callback_request_handler<Mod_swrc> handler(CONFIGURATION_URL, mod_swrc,
                                                             &Mod_swrc::configuration_page_handler);
            Memory_connection other(url);
            EXPECT_FALSE(handler.handle(&other)) << url;
        }
        Memory_connection page(CONFIGURATION_URL);
        EXPECT_TRUE(handle_configuration_page(&page));
    }
    // With the module gone the request is declined, not answered.
    Memory_connection late(CONFIGURATION_URL);
    EXPECT_FALSE(handle_configuration_page(&late));
}

TEST(Swrc_module, tile_edge_is_the_root_rounded_up_to_eight)
{
    // 300 pixels have a root of about 17.3, which rounds up to 24, and 100 have a root of 10,
    // which gives 16. Counts of zero or less give 16, the edge of a 256-pixel tile.
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {256, 16}, {100, 16}, {300, 24}, {64, 8}, {1, 8}, {65536, 256}, {0, 16}, {-4, 16}};
    for (const auto& c : cases)
        EXPECT_EQ(tile_edge_for(c.first), c.second) << c.first;
}

TEST(Swrc_module, plugin_is_rt_bsp_with_its_ten_capabilities)
{
    Render_plugin_swrc plugin;
    EXPECT_STREQ(plugin.get_short_name(), "rt_bsp");
    EXPECT_STREQ(plugin.get_name(), "swrc ray tracer");
    // The whole map is compared, so an added capability fails the test just as a missing one does.
    const std::map<std::string, std::string> want = {
        {"raytracing", "true"},      {"korvid", "2"},
        {"arealight", "true"},       {"shadow", "true"},
        {"occlusion_use", "true"},   {"occlusion_create", "true"},
        {"irradiance_use", "true"},  {"irradiance_create", "true"},
        {"movable_transform", "fast"}, {"nonmovable_transform", "slow"}};
    EXPECT_EQ(plugin.get_capabilities(), want);
}

TEST(Swrc_context, every_ray_type_has_a_mask)
{
    // No type at all gets the mask of an eye ray. Combined types get the bits of each: 0x200002
    // for eye and 0x600100 for shadow make 0x600102.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0x200002u},   {RAY_EYE, 0x200002u},     {RAY_TRANSPARENT, 0x600008u},
        {RAY_REFRACTION, 0x600088u}, {RAY_REFLECTION, 0x600020u}, {RAY_SHADOW, 0x600100u},
        {RAY_OCCLUSION, 0x600800u},  {RAY_EYE | RAY_SHADOW, 0x600102u},
        {RAY_REFLECTION | RAY_TRANSPARENT, 0x600028u},
        // The flags above the type byte do not pick the mask.
        {0x80000u | RAY_SHADOW, 0x600100u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ray_type_mask_for(c.first), c.second) << c.first;
    Swrc_context context(nullptr, DB::Tag(), nullptr);
    for (std::uint32_t t = 1; t < 256; ++t) {
        // 64, 128 and 192 have none of the low six bits set, so no mask is asked of them.
        if (t & 63u) {
            EXPECT_NE(context.ray_type_mask[t], 0u) << t;
        }
    }
}

TEST(Swrc_context, shadow_depth_limit_survives_a_rebind)
{
    Swrc_context context(nullptr, DB::Tag(), nullptr);
    EXPECT_EQ(context.max_shadow_depth, 5u);
    EXPECT_EQ(context.max_trace_depth, 3u);
    // Both values are moved away from their start so that the reset by set can be seen: the trace
    // depth returns to 3 and the count to 0.
    context.max_trace_depth = 9;
    context.ray_count[RAY_EYE] = 12;
    context.set(nullptr, DB::Tag(), nullptr);
    EXPECT_EQ(context.max_shadow_depth, 5u);
    EXPECT_EQ(context.max_trace_depth, 3u);
    EXPECT_EQ(context.ray_count[RAY_EYE], 0u);
}

TEST(Swrc_frame, boxes_meet_as_integer_boxes)
{
    // The arguments are the minimum x and y, then the maximum x and y. The intersection takes the
    // larger minimum and the smaller maximum on each axis: x runs from 10 to 16 and y from 12 to
    // 14.
    const Pixel_box a = make_box(0, 0, 16, 16);
    const Pixel_box b = make_box(10, 12, 30, 14);
    const Pixel_box both = a.intersect(b);
    EXPECT_EQ(both.min_x, 10);
    EXPECT_EQ(both.min_y, 12);
    EXPECT_EQ(both.max_x, 16);
    EXPECT_EQ(both.max_y, 14);
    // Here the minimum x of 20 lies beyond the maximum of 16, which makes the box empty.
    EXPECT_TRUE(a.intersect(make_box(20, 0, 30, 10)).empty());
    // A box whose minimum equals its maximum is not empty.
    EXPECT_FALSE(make_box(5, 5, 5, 5).empty());
    // A default box starts out empty, unlike the box of a single point above.
    EXPECT_TRUE(Pixel_box().empty());
}

} // namespace
