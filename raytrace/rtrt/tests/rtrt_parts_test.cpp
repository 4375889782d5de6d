// The ray tracer's pieces that stand without a running database: the module's settings and
// page, the lattice generator, the Fresnel term, packet colours and lanes, the tile job's
// pieces and wire form, and the render data's stored form.
#include "raytrace/rtrt/rtrt_frame.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "raytrace/rtrt/rtrt_render_data.h"
#include "raytrace/rtrt/rtrt_shader.h"
#include "raytrace/rtrt/rtrt_tree.h"

#include "base/config/config.h"
#include "base/serial/serial.h"
#include "scene/element/dbframe.h"
#include "sched/http/testing/memory_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using namespace QV;
using namespace QV::RTRT;
using HTTP::TESTING::Memory_connection;

// Ties the module's life to a scope: exit runs even when an ASSERT returns from the test early, so
// the next test does not find the module still set up.
struct Module_guard {
    Module_guard() { Mod_rtrt::init(); }
    ~Module_guard() { Mod_rtrt::exit(); }
};

TEST(Rtrt_module, cache_sizes_round_up_to_powers_of_two)
{
    // Zero stands for no result: 0x80000000 is the largest power of two in 32 bits, so one more
    // has nothing to round up to, and an input of 0 gives 0 as well.
    const struct {
        std::uint32_t in, out;
    } cases[] = {{1, 1}, {2, 2}, {3, 4}, {1000, 1024}, {65536, 65536}, {65537, 131072}, {0x80000000u, 0x80000000u},
                 {0x80000001u, 0}, {0, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(round_up_to_power_of_two(c.in), c.out) << c.in;
}

TEST(Rtrt_module, settings_read_as_every_module_reads_them)
{
    // Settings may arrive as strings, floats or integers: 64.9 is cut to 64, and 1000 becomes 1024
    // because the cache size is rounded up to a power of two. 1 << 30 already is one, so only the
    // upper limit can change it.
    const struct {
        detail::any pixels, size;
        int want_pixels;
        std::uint32_t want_size;
    } cases[] = {
        {detail::any(std::string("64")), detail::any(1000), 64, 1024},
        {detail::any(64.9f), detail::any(1), 64, 1},
        {detail::any(64), detail::any(65537), 64, 131072},
        // A fragment of no pixel and a cache of no slot keep the defaults.
        {detail::any(0), detail::any(0), 128, 65536},
        {detail::any(-5), detail::any(-1), 128, 65536},
        {detail::any(std::string("many")), detail::any(std::string("x")), 128, 65536},
        // A cache per running fragment: a huge one is cut.
        {detail::any(128), detail::any(1 << 30), 128, MAX_VISIBILITY_CACHE_SIZE},
    };
    for (const auto& c : cases) {
        CONFIG::Config_registry_impl registry;
        registry.add_value("pixels_per_fragment", c.pixels);
        registry.add_value("visibility_cache_size", c.size);
        Mod_rtrt module;
        module.configure(registry);
        EXPECT_EQ(module.pixels_per_fragment.load(), c.want_pixels);
        EXPECT_EQ(module.visibility_cache_size, c.want_size);
        EXPECT_EQ(module.preload_environment_texture, 1);
    }
}

TEST(Rtrt_module, plugin_names_itself_and_its_two_capabilities)
{
    Module_guard guard;
    ASSERT_NE(mod_rtrt, nullptr);
    EXPECT_EQ(mod_rtrt->get_status(), 1);
    // The unique_ptr owns what the factory made and deletes it before the guard, declared earlier,
    // ends the module.
    std::unique_ptr<RENDER::IRenderer> renderer(Mod_rtrt::plugin_factory());
    EXPECT_STREQ(renderer->get_short_name(), "rt_rt");
    EXPECT_STREQ(static_cast<Render_plugin_rtrt*>(renderer.get())->get_name(), "rt ray tracer");
    const std::map<std::string, std::string> want = {{"raytracing", "true"}, {"shadow", "true"}};
    EXPECT_EQ(renderer->get_capabilities(), want);
}

// The requests share one module, so each expectation depends on the ones before: the 256 set by
// the first post has to outlast the refused get and the empty form.
TEST(Rtrt_module, page_changes_the_value_only_on_a_post_with_the_token)
{
    Module_guard guard;
    ASSERT_NE(mod_rtrt, nullptr);
    {
        Memory_connection post = Memory_connection::action(CONFIGURATION_URL, "pixels_per_fragment=256");
        EXPECT_TRUE(handle_configuration_page(&post));
        EXPECT_EQ(mod_rtrt->pixels_per_fragment.load(), 256);
        EXPECT_NE(post.text().find("Pixels per fragment: (256)"), std::string::npos) << post.text();
        EXPECT_EQ(post.header("Content-Type"), "text/html");
        // The form posts back with the token, so it keeps working.
        EXPECT_NE(post.text().find(Memory_connection::TOKEN), std::string::npos);
        EXPECT_NE(post.text().find("method=\"post\""), std::string::npos);
    }
    {
        // A link or an image of another site: a GET, without the token.
        Memory_connection get(std::string(CONFIGURATION_URL) + "?pixels_per_fragment=8");
        EXPECT_TRUE(handle_configuration_page(&get));
        EXPECT_EQ(mod_rtrt->pixels_per_fragment.load(), 256);
        // The refusal still carries the page with the unchanged value, so both code and text are
        // checked.
        EXPECT_EQ(get.code(), 403);
        EXPECT_NE(get.text().find("(256)"), std::string::npos);
    }
    // Order matters: the empty form leaves 256, 32abc sets 32 from its leading digits, and 0, -7
    // and abc must each leave that 32. The last number does not fit an int and ends at the
    // maximum, 2147483647.
    const struct {
        const char* form;
        int want;
    } posts[] = {{"pixels_per_fragment=", 256}, {"pixels_per_fragment=32abc", 32}, {"pixels_per_fragment=0", 32},
                 {"pixels_per_fragment=-7", 32}, {"pixels_per_fragment=abc", 32},
                 {"pixels_per_fragment=99999999999999", 2147483647}};
    for (const auto& p : posts) {
        Memory_connection post = Memory_connection::action(CONFIGURATION_URL, p.form);
        EXPECT_TRUE(handle_configuration_page(&post));
        EXPECT_EQ(mod_rtrt->pixels_per_fragment.load(), p.want) << p.form;
    }
}

TEST(Rtrt_module, page_answers_only_its_exact_url_and_not_after_exit)
{
    {
        Module_guard guard;
        // Appending a letter keeps the page's URL as a prefix, so a handler that compared only
        // prefixes would wrongly accept it.
        for (const std::string& url : {std::string(CONFIGURATION_URL) + "l", std::string("/rtrt/configuration.htm")}) {
            // The server's handler compares the URL first; the gate after it needs the module.
            HTTP::Callback_request_handler<Mod_rtrt> handler(CONFIGURATION_URL, mod_rtrt,
                                                             &Mod_rtrt::configuration_page_handler);
            Memory_connection other(url);
            EXPECT_FALSE(handler.handle(&other)) << url;
        }
        Memory_connection page(CONFIGURATION_URL);
        EXPECT_TRUE(handle_configuration_page(&page));
    }
    // The guard's scope has ended and exit has run; the page function has to turn the request down
    // instead of using the null module.
    EXPECT_EQ(mod_rtrt, nullptr);
    Memory_connection late(CONFIGURATION_URL);
    EXPECT_FALSE(handle_configuration_page(&late));
}

TEST(Rtrt_shading, lattice_generators)
{
    // Where the shortest-vector search picks a generator prime to n, that one; below four
    // points there is no candidate.
    const struct {
        int n, g;
    } cases[] = {{-3, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {6, 1}, {5, 2}, {8, 3}, {13, 5}, {32, 7}, {55, 16}, {89, 34}};
    for (const auto& c : cases)
        EXPECT_EQ(lattice_generator(c.n), c.g) << c.n;
    // Every lattice is stratified in both directions: n points on n distinct heights. A
    // generator sharing a factor with n (4 for 16, 30 for 256) would stack points.
    for (int n = 4; n <= 300; ++n) {
        // Walks the lattice and marks the heights it hits: n = 8 with g = 3 visits 0, 3, 6, 1, 4,
        // 7, 2, 5, which is all eight, while n = 16 with g = 4 would visit only 0, 4, 8 and 12.
        const int g = lattice_generator(n);
        // Stops the test before a negative generator could index in front of the vector.
        ASSERT_GE(g, 1) << n;
        std::vector<bool> height(n, false);
        for (int k = 0; k < n; ++k)
            height[(std::int64_t(k) * g) % n] = true;
        EXPECT_EQ(std::count(height.begin(), height.end(), true), n) << n << " " << g;
    }
}

TEST(Rtrt_shading, fresnel_term)
{
    // A ratio of 1 means no change of medium, so nothing reflects. Head-on at 1.5 the term is
    // ((1.5 - 1) / (1.5 + 1)) squared = 0.04, and the sign of the cosine makes no difference.
    EXPECT_EQ(fresnel(1.0f, 0.3f), 0.0f);
    EXPECT_NEAR(fresnel(1.5f, 1.0f), 0.04f, 1e-6f);
    EXPECT_EQ(fresnel(1.5f, 0.5f), fresnel(1.5f, -0.5f));
    EXPECT_EQ(fresnel(2.0f, 0.0f), 1.0f);
    // Past the critical angle of glass to air everything reflects.
    EXPECT_EQ(fresnel(1.5f, std::cos(0.8f)), 1.0f);
    // 0.8 radians is about 45.8 degrees, past the critical angle of about 41.8 degrees for 1.5.
    // The inverse ratio enters the denser side, where no such angle exists, so little reflects.
    EXPECT_LT(fresnel(1.0f / 1.5f, std::cos(0.8f)), 0.1f);
}

TEST(Rtrt_shading, packet_colours_and_lanes)
{
    // The lanes differ in red and green, and blue is negative, so a product that mixed lanes or
    // clamped would not equal a.
    Color4 a, ones;
    for (int k = 0; k < 4; ++k) {
        a.r[k] = 0.1f * float(k);
        a.g[k] = 2.0f + float(k);
        a.b[k] = -1.0f;
        a.a[k] = 0.5f;
        ones.r[k] = ones.g[k] = ones.b[k] = ones.a[k] = 1.0f;
    }
    const Color4 p = a * ones;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(p.r[k], a.r[k]);
        EXPECT_EQ(p.g[k], a.g[k]);
        EXPECT_EQ(p.b[k], a.b[k]);
        EXPECT_EQ(p.a[k], a.a[k]);
    }
    alignas(16) RTI::SSE_Rays rays;
    // The order of this list gives the values: field f, lane k holds 10 * f + k, so org_x, field
    // 6, has 63 in lane 3.
    float* fields[] = {rays.dir_x, rays.dir_y, rays.dir_z, rays.inv_dir_x, rays.inv_dir_y,
                       rays.inv_dir_z, rays.org_x, rays.org_y, rays.org_z, rays.t_max};
    for (int f = 0; f < 10; ++f)
        for (int k = 0; k < 4; ++k)
            fields[f][k] = float(10 * f + k);
    RTI::Ray ray;
    extract_single_ray(ray, rays, 3);
    EXPECT_EQ(ray.dir[0], 3.0f);
    EXPECT_EQ(ray.dir[1], 13.0f);
    EXPECT_EQ(ray.dir[2], 23.0f);
    EXPECT_EQ(ray.org[0], 63.0f);
    EXPECT_EQ(ray.org[1], 73.0f);
    EXPECT_EQ(ray.org[2], 83.0f);
    // The packet has 33 for this and 93 for t_max; neither is taken over, and the single ray
    // starts with a zero here and the full reach.
    EXPECT_EQ(ray.inv_dir[0], 0.0f);
    EXPECT_EQ(ray.t_max, RTI::FLOAT33E38);
}

TEST(Rtrt_frame, pieces_of_rows)
{
    // 1000 pixels in 7 pieces are 142 each, and the last piece takes the rest: 1000 - 6 * 142 =
    // 148. Index 9 is row 1, column 2, hence x0 = 2 * 142 = 284.
    const struct {
        std::uint32_t width, per_row, index, x0, w, row;
    } cases[] = {{1000, 7, 0, 0, 142, 0},   {1000, 7, 5, 710, 142, 0}, {1000, 7, 6, 852, 148, 0},
                 {1000, 7, 9, 284, 142, 1}, {100, 1, 3, 0, 100, 3},    {5, 5, 4, 4, 1, 0}};
    for (const auto& c : cases) {
        Rtrt_fragmented_tile_job job(nullptr, DB::Tag(), DB::Tag(), c.width, 10, ATTR::TYPE_RGBA, c.per_row);
        std::uint32_t x0, w, row;
        job.piece_of(c.index, &x0, &w, &row);
        EXPECT_EQ(x0, c.x0) << c.width << " " << c.index;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(row, c.row);
    }
}

// Writes a tile job field by field without the class, so that a test can send values no sound
// frame has. The order has to match the job's own serialize, or a refusal would come from misread
// fields.
std::vector<std::uint8_t> wire(std::uint32_t scene, std::uint32_t job, std::uint32_t w, std::uint32_t h,
                               std::uint32_t type, std::uint32_t per_row)
{
    SERIAL::Buffer_serializer s;
    s.write(DB::Tag(scene));
    s.write(DB::Tag(job));
    for (std::uint32_t v : {w, h, 0u, 0u, type, per_row})
        s.write(SERIAL::u32(v));
    return std::vector<std::uint8_t>(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
}

TEST(Rtrt_frame, tile_job_travels_as_32_bytes_and_refuses_what_no_frame_has)
{
    Rtrt_fragmented_tile_job job(nullptr, DB::Tag(7), DB::Tag(9), 640, 480, ATTR::TYPE_RGBA_16, 5);
    SERIAL::Buffer_serializer s;
    job.serialize(&s);
    EXPECT_EQ(s.get_buffer_size(), 32u);
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(s.get_buffer(), s.get_buffer_size());
    Rtrt_fragmented_tile_job back;
    back.deserialize(&d);
    ASSERT_TRUE(d.is_valid());
    EXPECT_TRUE(back.is_valid());
    EXPECT_EQ(back.get_scene(), DB::Tag(7));
    EXPECT_EQ(back.get_bsp_job(), DB::Tag(9));
    EXPECT_EQ(back.get_width(), 640u);
    EXPECT_EQ(back.get_height(), 480u);
    EXPECT_EQ(back.get_pixel_type(), ATTR::TYPE_RGBA_16);
    EXPECT_EQ(back.get_fragments_per_row(), 5u);

    // Each row spoils a 640 by 480 job in one respect: no pieces or more pieces than pixels in a
    // row, an empty or oversized side, or a type that is no pixel type.
    const struct {
        std::uint32_t w, h, type, per_row;
    } refused[] = {{640, 480, ATTR::TYPE_RGBA, 0},        {640, 480, ATTR::TYPE_RGBA, 641},
                   {0, 480, ATTR::TYPE_RGBA, 1},          {640, 0, ATTR::TYPE_RGBA, 1},
                   {1u << 20, 480, ATTR::TYPE_RGBA, 1},   {640, 0xFFFFFFFFu, ATTR::TYPE_RGBA, 1},
                   {640, 480, ATTR::TYPE_STRING, 1},      {640, 480, 0xFFFFu, 1}};
    for (const auto& r : refused) {
        const std::vector<std::uint8_t> bytes = wire(1, 2, r.w, r.h, r.type, r.per_row);
        SERIAL::Buffer_deserializer in(nullptr);
        in.reset(bytes.data(), bytes.size());
        Rtrt_fragmented_tile_job bad;
        bad.deserialize(&in);
        EXPECT_FALSE(in.is_valid() && bad.is_valid()) << r.w << " " << r.h << " " << r.type << " " << r.per_row;
        // Stricter than the line before: the job itself has to say it is invalid, even to a caller
        // who does not look at the stream.
        EXPECT_FALSE(bad.is_valid());
    }
}

TEST(Rtrt_frame, remote_tiles_land_in_their_row_and_others_are_refused)
{
    DBFRAME::Fb_tile frame(10, 3, ATTR::TYPE_COLOR);
    const float zero[4] = {0, 0, 0, 0};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x)
            frame.set_pixel(x, y, zero);
    Rtrt_fragmented_tile_job job(&frame, DB::Tag(), DB::Tag(), 10, 3, ATTR::TYPE_COLOR, 3);
    // Fragment 4: row 1, column 1, pixels 3 to 5.
    auto answer = [](int w, int h, ATTR::Type_code type, float value) {
        DBFRAME::Fb_tile tile(w, h, type);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Red rises by one per column, so a shifted or mirrored tile would show.
                const float c[4] = {value + float(x), 0.5f, 0.25f, 1.0f};
                tile.set_pixel(x, y, c);
            }
        SERIAL::Buffer_serializer s;
        tile.serialize(&s);
        return std::vector<std::uint8_t>(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
    };
    // One column too wide, one row too high, and another pixel type. They carry 9 and go in before
    // the right tile: a column spilled into x = 6 or a row into y = 2 would still be there at the
    // final comparison.
    const std::vector<std::uint8_t> wrong[] = {answer(4, 1, ATTR::TYPE_COLOR, 9), answer(3, 2, ATTR::TYPE_COLOR, 9),
                                               answer(3, 1, ATTR::TYPE_RGBA, 9)};
    for (const auto& bytes : wrong) {
        SERIAL::Buffer_deserializer d(nullptr);
        d.reset(bytes.data(), bytes.size());
        // Three pieces in each of three rows make nine fragments; number 4 is the middle one.
        job.receive_remote_result(&d, nullptr, 4, 9);
    }
    const std::vector<std::uint8_t> right = answer(3, 1, ATTR::TYPE_COLOR, 7);
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(right.data(), right.size());
    job.receive_remote_result(&d, nullptr, 4, 9);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 10; ++x) {
            float c[4];
            frame.get_pixel(x, y, c);
            const bool inside = y == 1 && x >= 3 && x < 6;
            EXPECT_EQ(c[0], inside ? 7.0f + float(x - 3) : 0.0f) << x << " " << y;
        }
}

TEST(Rtrt_render_data, stored_form_round_trips_and_names_the_tree_job)
{
    Render_data_rtrt fresh;
    EXPECT_EQ(fresh.bsp_job, DB::Tag());
    EXPECT_EQ(fresh.topology_version[0], 0xFFFFFFFFu);
    Render_data_rtrt data;
    data.bsp_job = DB::Tag(42);
    const std::uint32_t words[6] = {1, 2, 3, 4, 5, 6};
    data.topology_version[0] = words[0];
    data.topology_version[1] = words[1];
    data.assembly_version[0] = words[2];
    data.assembly_version[1] = words[3];
    data.object_version[0] = words[4];
    data.object_version[1] = words[5];
    SERIAL::Buffer_serializer s;
    data.serialize(&s);
    EXPECT_EQ(s.get_buffer_size(), 32u);
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(s.get_buffer(), s.get_buffer_size());
    Render_data_rtrt back;
    back.deserialize(&d);
    ASSERT_TRUE(d.is_valid());
    EXPECT_EQ(back.bsp_job, DB::Tag(42));
    EXPECT_EQ(back.object_version[1], 6u);
    std::set<DB::Tag> references;
    back.get_references(&references);
    EXPECT_EQ(references, std::set<DB::Tag>{DB::Tag(42)});
    // Cut short: nothing of it is taken.
    SERIAL::Buffer_deserializer cut(nullptr);
    // Some fields fit whole into 20 of the 32 bytes, yet the element has to keep its defaults
    // rather than a mix of read and initial values.
    cut.reset(s.get_buffer(), 20);
    Render_data_rtrt partial;
    partial.deserialize(&cut);
    EXPECT_FALSE(cut.is_valid());
    EXPECT_EQ(partial.bsp_job, DB::Tag());
    EXPECT_EQ(partial.topology_version[0], 0xFFFFFFFFu);
}

TEST(Rtrt_tree, element_reports_its_size_and_a_copy_or_a_received_one_has_no_tree)
{
    Bsp_tree_rtrt tree;
    const size_t empty = tree.get_size();
    std::vector<RTI::Triangle> triangles(100);
    for (unsigned i = 0; i < 100; ++i) {
        const float x = float(i);
        triangles[i] = RTI::Triangle{{x, 0, 0, x + 1, 0, 0, x, 1, 0}};
    }
    // The leaf word packs two ids: the low half, 0xFFFFFFFF, goes to assembly_ids and the high
    // half, 3, to leaf_ids. All 100 triangles share it, so the run-length array needs a single
    // run.
    ASSERT_TRUE(tree.append(triangles.data(), 100, 0x00000003FFFFFFFFull));
    ASSERT_TRUE(tree.build());
    EXPECT_GT(tree.get_size(), empty + 100 * sizeof(RTI::Triangle));
    EXPECT_TRUE(tree.is_built());
    EXPECT_EQ(tree.assembly_ids.get_run_count(), 1u);
    EXPECT_EQ(tree.assembly_ids[99], 0xFFFFFFFFu);
    EXPECT_EQ(tree.leaf_ids[0], 3u);
    std::unique_ptr<DB::Element_base> copy(tree.copy());
    const Bsp_tree_rtrt& copied = static_cast<const Bsp_tree_rtrt&>(*copy);
    EXPECT_FALSE(copied.is_built());
    // The copy has a boundary of its own that is empty, so its triangle count can be read without
    // a null check.
    EXPECT_NE(copied.get_boundary(), tree.get_boundary());
    EXPECT_EQ(copied.get_boundary()->triangle_count, 0u);
    SERIAL::Buffer_serializer s;
    copy->serialize(&s);
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(s.get_buffer(), s.get_buffer_size());
    // A newly made element counts as built by default, so the false below has to come from
    // deserialize, which gets an empty stream here because serialize writes nothing.
    std::unique_ptr<Bsp_tree_rtrt> received(new Bsp_tree_rtrt);
    received->deserialize(&d);
    EXPECT_FALSE(received->is_built());
}

} // namespace
