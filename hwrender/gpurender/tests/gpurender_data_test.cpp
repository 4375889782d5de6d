// The GPU renderer's stream forms and its tiling: "=RDH" and the tile job read back what they
// wrote, a read refuses canvases no canvas can be, remote tiles that do not fit their canvas
// become black, and the tile split, tile grid, drawing order and run ranges of the frame.
#include "hwrender/gpurender/hw_mesh_arrays.h"
#include "hwrender/gpurender/hw_object_sort.h"
#include "hwrender/gpurender/hw_render_data.h"
#include "hwrender/gpurender/hw_tile_job.h"
#include "hwrender/gpurender/hw_tiling.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "hwrender/hwlib/hw_rc.h"
#include "image/core/access_canvas.h"
#include "scene/element/dbframe.h"
#include "scene/element/scene_object_tri.h"
#include "scene/render/render_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace HWRC {
namespace {

using HWLIB::Region_id;
using TRAVERSE::Leaf_id;

template <class T>
std::vector<SERIAL::u8> bytes_of(const T& object)
{
    SERIAL::Buffer_serializer out;
    object.serialize(&out);
    return std::vector<SERIAL::u8>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

TEST(Render_data_hwrc, reads_back_what_it_wrote_but_the_particle_map)
{
    HWLIB::Render_data_hwrc data;
    data.m_topology = {3, 4};
    data.m_assembly_transform = {5, 6};
    data.m_object_transform = {7, 0xFFFFFFFFu};
    data.m_ao_jobs.set(Region_id(Leaf_id(Leaf_id::TOP_LEVEL, 2), 1), DB::Tag(11));
    data.m_ao_jobs.set(Region_id(Leaf_id(0, 2), 0), DB::Tag(12));
    data.m_fg_jobs.set(Region_id(Leaf_id(1, 9), 3), DB::Tag(13));
    data.m_occlusion_map = DB::Tag(21);
    data.m_fg_map = DB::Tag(22);
    data.m_fg_particle_map = DB::Tag(23);
    data.m_ibl_part_map = DB::Tag(24);
    const std::vector<SERIAL::u8> stream = bytes_of(data);

    HWLIB::Render_data_hwrc back;
    SERIAL::Buffer_deserializer in(nullptr);
    ASSERT_TRUE(in.deserialize(&back, stream.data(), stream.size()));
    EXPECT_EQ(back.m_topology, data.m_topology);
    EXPECT_EQ(back.m_assembly_transform, data.m_assembly_transform);
    EXPECT_EQ(back.m_object_transform, data.m_object_transform);
    EXPECT_EQ(back.m_ao_jobs, data.m_ao_jobs);
    EXPECT_EQ(back.m_fg_jobs, data.m_fg_jobs);
    EXPECT_EQ(back.m_occlusion_map, DB::Tag(21));
    EXPECT_EQ(back.m_fg_map, DB::Tag(22));
    EXPECT_EQ(back.m_ibl_part_map, DB::Tag(24));
    EXPECT_EQ(back.m_fg_particle_map, DB::Tag());
    EXPECT_EQ(bytes_of(back), stream);

    std::set<DB::Tag> references;
    data.get_references(&references);
    EXPECT_EQ(references, (std::set<DB::Tag>{DB::Tag(11), DB::Tag(12), DB::Tag(13), DB::Tag(23)}));
    // A new element is behind every scene, so the first update runs.
    EXPECT_EQ(HWLIB::Render_data_hwrc().m_topology.host, 0xFFFFFFFFu);
}

TEST(Aov_tags, regions_are_ordered_by_assembly_leaf_and_region)
{
    HWLIB::Aov_tags tags;
    tags.set(Region_id(Leaf_id(1, 0), 0), DB::Tag(1));
    tags.set(Region_id(Leaf_id(0, 5), 2), DB::Tag(2));
    tags.set(Region_id(Leaf_id(0, 5), 1), DB::Tag(3));
    tags.set(Region_id(Leaf_id(0, 5), 1), DB::Tag(4));
    std::vector<DB::Tag> order;
    for (const auto& entry : tags.get_all())
        order.push_back(entry.second);
    EXPECT_EQ(order, (std::vector<DB::Tag>{DB::Tag(4), DB::Tag(2), DB::Tag(1)}));
    EXPECT_EQ(tags.get(Region_id(Leaf_id(0, 5), 2)), DB::Tag(2));
    EXPECT_EQ(tags.get(Region_id(Leaf_id(0, 5), 3)), DB::Tag());
}

Canvas_wrapper_hwrc canvas(const char* name, int w, int h, int tw, int th, ATTR::Type_code type)
{
    Canvas_wrapper_hwrc c;
    c.name = name;
    c.width = w;
    c.height = h;
    c.tile_width = tw;
    c.tile_height = th;
    c.tile_columns = (w - 1) / tw + 1;
    c.tile_rows = (h - 1) / th + 1;
    c.type = type;
    return c;
}

TEST(Render_tile_job, reads_back_what_it_wrote)
{
    const Render_tile_job_hwrc job({canvas("result", 1000, 500, 334, 500, ATTR::TYPE_RGBA),
                                    canvas("Renderer::label", 1000, 500, 334, 500, ATTR::TYPE_INT32)},
                                   true, DB::Tag(77));
    const std::vector<SERIAL::u8> stream = bytes_of(job);
    Render_tile_job_hwrc back;
    SERIAL::Buffer_deserializer in(nullptr);
    ASSERT_TRUE(in.deserialize(&back, stream.data(), stream.size()));
    ASSERT_EQ(back.get_canvases().size(), 2u);
    EXPECT_EQ(back.get_canvases()[1].name, "Renderer::label");
    EXPECT_EQ(back.get_canvases()[1].type, ATTR::TYPE_INT32);
    EXPECT_EQ(back.get_canvases()[0].canvas, nullptr);
    EXPECT_TRUE(back.get_blueprint());
    EXPECT_EQ(back.get_scene_data(), DB::Tag(77));
    EXPECT_EQ(bytes_of(back), stream);
    EXPECT_EQ(back.get_num_tiles(), 3u);
    // The last column is what is left of the canvas.
    const Tile_params p = back.compute_tile_params(2);
    EXPECT_EQ(p.x, 668);
    EXPECT_EQ(p.width, 332);
    EXPECT_EQ(back.get_canvases()[1].tile_type(), ATTR::TYPE_RGBA);
}

TEST(Render_tile_job, a_read_refuses_canvases_that_no_canvas_can_be)
{
    struct Case {
        const char* what;
        Canvas_wrapper_hwrc c;
    };
    Case cases[] = {
        {"zero width", canvas("a", 10, 10, 5, 5, ATTR::TYPE_RGBA)},
        {"tile wider than the canvas", canvas("a", 10, 10, 5, 5, ATTR::TYPE_RGBA)},
        {"grid that misses tiles", canvas("a", 10, 10, 5, 5, ATTR::TYPE_RGBA)},
        {"type without pixels", canvas("a", 10, 10, 5, 5, ATTR::TYPE_STRING)},
        {"huge canvas", canvas("a", 10, 10, 5, 5, ATTR::TYPE_RGBA)},
    };
    cases[0].c.width = 0;
    cases[1].c.tile_width = 11;
    cases[2].c.tile_columns = 1;
    cases[4].c.width = 1 << 20;
    cases[4].c.tile_width = 1 << 20;
    cases[4].c.tile_columns = 1;
    LOG::TESTING::Log_capture log;
    for (const Case& c : cases) {
        const std::vector<SERIAL::u8> stream = bytes_of(Render_tile_job_hwrc({c.c}, false, DB::Tag(1)));
        Render_tile_job_hwrc back;
        SERIAL::Buffer_deserializer in(nullptr);
        EXPECT_FALSE(in.deserialize(&back, stream.data(), stream.size())) << c.what;
        EXPECT_TRUE(back.get_canvases().empty()) << c.what;
        EXPECT_EQ(back.get_num_tiles(), 0u) << c.what;
    }
}

// A remote result for fragment 1 of a 2x1 grid of 4x2 tiles over an 8x2 RGBA canvas.
struct Remote {
    Remote() : target(8, 2, ATTR::TYPE_RGBA), access(target.get_canvas(0))
    {
        Canvas_wrapper_hwrc c = canvas("result", 8, 2, 4, 2, ATTR::TYPE_RGBA);
        c.canvas = &access;
        job.reset(new Render_tile_job_hwrc({c}, false, DB::Tag(1)));
        // The canvas starts grey, so that zeros show where they were written.
        const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x)
                target.get_tile(0, 0, 0)->set_pixel(x, y, grey);
    }
    float pixel(int x, int y) const
    {
        float c[4];
        target.get_tile(0, 0, 0)->get_pixel(x, y, c);
        return c[0];
    }
    RENDER::Memory_render_target target;
    IMAGE::Access_canvas access;
    std::unique_ptr<Render_tile_job_hwrc> job;
};

TEST(Render_tile_job, remote_tiles_that_do_not_fit_their_canvas_are_logged_and_black)
{
    struct Case {
        const char* what;
        SERIAL::u32 count;
        int w, h;
        ATTR::Type_code type;
        bool truncated;
        float expected;
    };
    const Case cases[] = {
        {"a fitting tile is written", 1, 4, 2, ATTR::TYPE_RGBA, false, 1.0f},
        {"one tile too many", 2, 4, 2, ATTR::TYPE_RGBA, false, 0.0f},
        {"no tile", 0, 4, 2, ATTR::TYPE_RGBA, false, 0.0f},
        {"a larger tile", 1, 8, 2, ATTR::TYPE_RGBA, false, 0.0f},
        {"a smaller tile", 1, 2, 2, ATTR::TYPE_RGBA, false, 0.0f},
        {"another pixel type", 1, 4, 2, ATTR::TYPE_COLOR, false, 0.0f},
        {"a stream that ends early", 1, 4, 2, ATTR::TYPE_RGBA, true, 0.0f},
    };
    for (const Case& c : cases) {
        Remote remote;
        SERIAL::Buffer_serializer out;
        out.write(c.count);
        DBFRAME::Fb_tile tile(c.w, c.h, c.type);
        const float white[4] = {1, 1, 1, 1};
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                tile.set_pixel(x, y, white);
        for (SERIAL::u32 i = 0; i < c.count; ++i)
            tile.serialize(&out);
        const size_t size = c.truncated ? out.get_buffer_size() / 2 : out.get_buffer_size();
        LOG::TESTING::Log_capture log;
        SERIAL::Buffer_deserializer in(nullptr);
        in.reset(out.get_buffer(), size);
        remote.job->receive_remote_result(&in, nullptr, 1, 2);
        EXPECT_NEAR(remote.pixel(4, 0), c.expected, 1e-2) << c.what;
        EXPECT_NEAR(remote.pixel(7, 1), c.expected, 1e-2) << c.what;
        // Fragment 0's half is never touched.
        EXPECT_NEAR(remote.pixel(3, 0), 0.5f, 1e-2) << c.what;
        EXPECT_EQ(log.contains("does not fit its canvases"), c.expected == 0.0f) << c.what << log.all_text();
    }
}

TEST(Render_tile_job, what_a_remote_fragment_sends_its_receiver_takes_whole)
{
    // Without a GPU the remote host renders black tiles and says why; the host that started
    // the job writes them as they are, without a complaint about their form.
    Remote remote;
    LOG::TESTING::Log_capture log;
    SERIAL::Buffer_serializer out;
    remote.job->execute_fragment_remote(&out, nullptr, 1, 2, nullptr);
    EXPECT_TRUE(log.contains("Render tile without renderer, failed.")) << log.all_text();
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(out.get_buffer(), out.get_buffer_size());
    remote.job->receive_remote_result(&in, nullptr, 1, 2);
    EXPECT_EQ(in.get_remaining(), 0u);
    EXPECT_FALSE(log.contains("does not fit")) << log.all_text();
    EXPECT_NEAR(remote.pixel(5, 1), 0.0f, 1e-6);
    EXPECT_NEAR(remote.pixel(2, 1), 0.5f, 1e-2);
}

TEST(Render_tile_job, a_label_tile_of_eight_bit_rgba_is_converted_into_the_canvas_type)
{
    RENDER::Memory_render_target target(4, 2, ATTR::TYPE_COLOR);
    IMAGE::Access_canvas access(target.get_canvas(0));
    Canvas_wrapper_hwrc c = canvas("Renderer::label", 4, 2, 4, 2, ATTR::TYPE_COLOR);
    c.canvas = &access;
    const Render_tile_job_hwrc job({c}, false, DB::Tag(1));
    Tile_list tiles;
    tiles.emplace_back(new DBFRAME::Fb_tile(4, 2, ATTR::TYPE_RGBA));
    unsigned char* bytes = static_cast<unsigned char*>(tiles[0]->get_data());
    for (int i = 0; i < 4 * 2 * 4; ++i)
        bytes[i] = 255;
    job.write_tiles(tiles, job.compute_tile_params(0));
    float pixel[4];
    target.get_tile(0, 0, 0)->get_pixel(3, 1, pixel);
    EXPECT_NEAR(pixel[0], 1.0f, 1e-6);
    EXPECT_NEAR(pixel[3], 1.0f, 1e-6);
}

TEST(Tile_split, counts_below_one_become_one_with_a_warning)
{
    struct Case {
        const char* text;
        int columns, rows;
        int warnings;
    };
    const Case cases[] = {
        {"2x3", 2, 3, 0}, {"x3", 1, 1, 0}, {"23", 1, 1, 0},  {"", 1, 1, 0},
        {"2x", 2, 1, 1},  {"2x0", 2, 1, 1}, {"-1x-1", 1, 1, 2}, {"ax4", 1, 4, 1},
    };
    for (const Case& c : cases) {
        LOG::TESTING::Log_capture log;
        int split[2] = {1, 1};
        parse_tile_split(c.text, split);
        EXPECT_EQ(split[0], c.columns) << c.text;
        EXPECT_EQ(split[1], c.rows) << c.text;
        EXPECT_EQ(log.count(LOG::SEV_WARNING, "tile_split"), c.warnings) << c.text;
    }
}

TEST(Tiling, tile_limits_grids_and_fragments)
{
    EXPECT_EQ(tile_size_limit(100000, {8192, 4096}), 4096);
    EXPECT_EQ(tile_size_limit(16, {8192}), 64);
    EXPECT_EQ(tile_size_limit(4096, {}), 64);
    EXPECT_EQ(tile_size_limit(4096, {0, 2048}), 2048);

    struct Case {
        int width, height, ss_width, ss_height, sx, sy, max;
        int tile_width, tile_height, columns, rows;
    };
    const Case cases[] = {
        {1920, 1080, 1920, 1080, 1, 1, 4096, 1920, 1080, 1, 1},
        {1920, 1080, 1920, 1080, 2, 2, 4096, 960, 540, 2, 2},
        {1000, 100, 1000, 100, 3, 1, 4096, 334, 100, 3, 1},
        {3000, 100, 6000, 200, 1, 1, 4096, 1500, 100, 2, 1},
        {1001, 100, 1001, 100, 1, 1, 600, 500, 100, 3, 1},
    };
    for (const Case& c : cases) {
        const int split[2] = {c.sx, c.sy};
        Canvas_tiling t;
        ASSERT_TRUE(compute_canvas_tiling(c.width, c.height, c.ss_width, c.ss_height, split, c.max, &t));
        EXPECT_EQ(t.tile_width, c.tile_width) << c.width;
        EXPECT_EQ(t.tile_height, c.tile_height) << c.width;
        EXPECT_EQ(t.columns, c.columns) << c.width;
        EXPECT_EQ(t.rows, c.rows) << c.width;
    }
    Canvas_tiling t;
    const int zero[2] = {0, 0};
    EXPECT_FALSE(compute_canvas_tiling(0, 10, 0, 10, zero, 64, &t));
    // A split of 0 is taken as 1, never divided by.
    ASSERT_TRUE(compute_canvas_tiling(10, 10, 10, 10, zero, 64, &t));
    EXPECT_EQ(t.columns, 1);

    Canvas_tiling grid;
    grid.tile_width = 5;
    grid.tile_height = 5;
    grid.columns = 2;
    grid.rows = 2;
    const Tile_params p = tile_params(3, 8, 9, grid);
    EXPECT_EQ(p.column, 1);
    EXPECT_EQ(p.row, 1);
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 4);
}

TEST(Object_sort, opaque_near_first_transparent_far_first_and_nan_last)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<HWLIB::Sort_entry> entries;
    const struct {
        std::uint32_t leaf;
        double depth;
        bool transparent;
    } input[] = {{0, nan, false}, {1, 5, true}, {2, 3, false}, {3, nan, true}, {4, 1, false},
                 {5, 9, true},    {6, nan, false}, {7, 2, false}};
    for (const auto& e : input) {
        HWLIB::Sort_entry s;
        s.leaf = Leaf_id(Leaf_id::TOP_LEVEL, e.leaf);
        s.depth = e.depth;
        s.transparent = e.transparent;
        entries.push_back(s);
    }
    EXPECT_EQ(HWLIB::sort_scene_objects(&entries), 5u);
    std::vector<std::uint32_t> order;
    for (const HWLIB::Sort_entry& e : entries)
        order.push_back(e.leaf.m_index);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 7, 2, 0, 6, 5, 1, 3}));
}

TEST(Mesh_runs, runs_are_cut_to_the_mesh_and_to_whole_triangles)
{
    struct Case {
        std::uint64_t first, end;
        std::uint32_t count;
        bool draws;
        std::uint32_t out_first, out_end;
    };
    const Case cases[] = {
        {0, 9, 9, true, 0, 9},        {3, 6, 9, true, 3, 6},     {0, 1000, 9, true, 0, 9},
        {9, 12, 9, false, 0, 0},      {6, 6, 9, false, 0, 0},     {0, 0xFFFFFFFFull, 10, true, 0, 9},
        {7, 100, 9, true, 6, 9},     {4, 9, 9, true, 3, 9},
    };
    for (const Case& c : cases) {
        std::uint32_t f = 0, e = 0;
        EXPECT_EQ(HWLIB::clamp_run(c.first, c.end, c.count, &f, &e), c.draws) << c.first << " " << c.end;
        if (c.draws) {
            EXPECT_EQ(f, c.out_first);
            EXPECT_EQ(e, c.out_end);
        }
    }
}

TEST(Mesh_arrays, smooth_normals_and_no_corner_past_the_vertices)
{
    SCENE::Object_tri mesh;
    mesh.add_vector(SCENE::make_vector3(0, 0, 0));
    mesh.add_vector(SCENE::make_vector3(1, 0, 0));
    mesh.add_vector(SCENE::make_vector3(0, 1, 0));
    mesh.add_tri(SCENE::Tri{{0, 1, 2}});
    mesh.add_tri(SCENE::Tri{{0, 1, 7}});
    HWLIB::Mesh_arrays arrays;
    HWLIB::make_mesh_arrays(mesh, &arrays);
    EXPECT_EQ(arrays.arrays.index_count, 3u);
    EXPECT_EQ(arrays.arrays.vertex_count, 3u);
    EXPECT_FLOAT_EQ(arrays.arrays.normals[2], 1.0f);
    EXPECT_FLOAT_EQ(arrays.arrays.normals[8], 1.0f);
}

TEST(Hw_stats, records_add_up_and_the_report_names_each_value)
{
    Hw_stats a, b;
    a.objects = 2;
    a.triangles = 10;
    a.vertex_bytes = 5000000000ull;
    a.render_time.total = 1.5;
    a.render_time.start = 7.0;
    b.objects = 3;
    b.vertex_bytes = 5000000000ull;
    b.render_time.total = 0.25;
    a.add(b);
    EXPECT_EQ(a.objects, 5u);
    EXPECT_EQ(a.vertex_bytes, 10000000000ull);
    EXPECT_DOUBLE_EQ(a.render_time.total, 1.75);
    const std::string report = a.report(nullptr);
    EXPECT_EQ(report.rfind("Number of objects: 5\n", 0), 0u) << report;
    EXPECT_NE(report.find("Number of vertex bytes: 10000000000\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Render time: 1.75\n"), std::string::npos) << report;
    EXPECT_EQ(a.report("head").rfind("head\nNumber of objects", 0), 0u);
    a.reset_all();
    EXPECT_EQ(a.objects, 0u);
    EXPECT_EQ(a.render_time.total, 0.0);
    EXPECT_EQ(a.render_time.start, 7.0);
}

} // namespace
} // namespace HWRC
} // namespace QV
