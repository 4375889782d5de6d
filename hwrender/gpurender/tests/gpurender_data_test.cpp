// The GPU renderer's stream forms and its tiling: "=RDH" and the tile job read back what they
// wrote, a read refuses canvases no canvas can be, remote tiles that do not fit their canvas
// become black, and the tile split, tile grid, drawing order and run ranges of the frame.
#include "hwrender/gpurender/hw_mesh_arrays.h"
#include "hwrender/gpurender/hw_object_sort.h"
#include "hwrender/gpurender/hw_render_data.h"
#include "hwrender/gpurender/hw_tile_job.h"
#include "hwrender/gpurender/hw_tiling.h"
#include "hwrender/gpurender/hw_vertex_bake.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "hwrender/hwlib/hw_rc.h"
#include "image/core/access_canvas.h"
#include "scene/element/dbframe.h"
#include "scene/element/scene_object_attr.h"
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

// Serializes the object into a memory buffer and hands back a copy of its bytes. The buffer
// belongs to the local serializer, so the bytes have to be copied out before it goes. The tests
// use the result both as input for a read and to compare two streams byte by byte.
template <class T>
std::vector<SERIAL::u8> bytes_of(const T& object)
{
    SERIAL::Buffer_serializer out;
    object.serialize(&out);
    return std::vector<SERIAL::u8>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

// Writes both per-vertex elements, reads them into empty ones and compares the values, then reads
// shortened streams. The gather element has two value arrays, picked by the bool, and they must
// keep one common length even when the stream ends in the middle of the second.
TEST(Vertex_bake_elements, read_back_what_they_wrote_and_stop_where_the_stream_does)
{
    HWLIB::Aov_element occlusion(4);
    occlusion.occlusion_values() = {0.0f, 0.25f, 1.0f, 0.5f};
    HWLIB::Finalgather_vertex_attribute_element gather(3);
    gather.finalgather_values(true) = {1, 2, 3};
    gather.finalgather_values(false) = {4, 5, 6};
    EXPECT_EQ(occlusion.get_size(), 16u);
    EXPECT_EQ(gather.get_size(), 12u);
    // An element without values gives a null pointer, so a caller has to check it before reading.
    EXPECT_EQ(HWLIB::Aov_element().occlusion_values_ptr(), nullptr);

    const std::vector<SERIAL::u8> a = bytes_of(occlusion), f = bytes_of(gather);
    HWLIB::Aov_element occlusion_back;
    HWLIB::Finalgather_vertex_attribute_element gather_back;
    SERIAL::Buffer_deserializer in(nullptr);
    ASSERT_TRUE(in.deserialize(&occlusion_back, a.data(), a.size()));
    ASSERT_TRUE(in.deserialize(&gather_back, f.data(), f.size()));
    EXPECT_EQ(occlusion_back.occlusion_values(), occlusion.occlusion_values());
    EXPECT_EQ(gather_back.finalgather_values(true), gather.finalgather_values(true));
    EXPECT_EQ(gather_back.finalgather_values(false), gather.finalgather_values(false));
    // Writing the element that was read gives the same bytes again, which also covers stream
    // content that the value comparisons above do not look at.
    EXPECT_EQ(bytes_of(gather_back), f);

    // Cut streams: the values that were there, never more, and both sides of one length.
    struct Case {
        size_t keep;
        size_t front, back;
    };
    // Without its last four bytes the stream lacks the third value of the false side, so the true
    // side is cut from 3 to 2 as well. Half the stream holds no complete value of the false side,
    // so both sides end up empty although some values of the true side were there.
    const Case cases[] = {{f.size() - 4, 2, 2}, {f.size() / 2, 0, 0}, {0, 0, 0}};
    for (const Case& c : cases) {
        // Starts with 7 values a side, so that a read which left the old length in place would
        // show. Even the empty stream has to bring it down to 0.
        HWLIB::Finalgather_vertex_attribute_element cut(7);
        SERIAL::Buffer_deserializer partial(nullptr);
        // The return value is left unchecked, since only the lengths after a cut read matter here.
        partial.deserialize(&cut, f.data(), c.keep);
        EXPECT_EQ(cut.finalgather_values(true).size(), c.front) << c.keep;
        EXPECT_EQ(cut.finalgather_values(false).size(), c.back) << c.keep;
    }
    HWLIB::Aov_element cut;
    SERIAL::Buffer_deserializer partial(nullptr);
    // Six bytes are one and a half floats: 0.5 is lost whole and 1.0 keeps only two of its four
    // bytes. A value that is there in part does not count, so 0 and 0.25 remain.
    partial.deserialize(&cut, a.data(), a.size() - 6);
    EXPECT_EQ(cut.occlusion_values(), (std::vector<float>{0.0f, 0.25f}));
}

// Gives every tag its own number, so that two fields swapped between writing and reading would
// show. The particle map is the one field that does not travel: it is set to 23 here and comes
// back as the empty tag.
TEST(Render_data_hwrc, reads_back_what_it_wrote_but_the_particle_map)
{
    HWLIB::Render_data_hwrc data;
    data.m_topology = {3, 4};
    data.m_assembly_transform = {5, 6};
    data.m_object_transform = {7, 0xFFFFFFFFu};
    data.m_ao_jobs.set(Region_id(Leaf_id(Leaf_id::TOP_LEVEL, 2), 1), DB::Tag(11));
    // Has the same leaf index as the entry before but lies in assembly 0 instead of the top level,
    // so the two entries stay apart only if the assembly is written too.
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
    // The streams are equal although the copy has lost tag 23, so the particle map leaves no trace
    // in the bytes.
    EXPECT_EQ(bytes_of(back), stream);

    std::set<DB::Tag> references;
    // The references are the baking jobs 11 to 13 and the particle map 23. The maps 21, 22 and 24
    // are stored and read back but not reported, so the set of references is not the set of
    // streamed tags.
    data.get_references(&references);
    EXPECT_EQ(references, (std::set<DB::Tag>{DB::Tag(11), DB::Tag(12), DB::Tag(13), DB::Tag(23)}));
    // A new element is behind every scene, so the first update runs.
    EXPECT_EQ(HWLIB::Render_data_hwrc().m_topology.host, 0xFFFFFFFFu);
}

// Entries are put in out of order to show how the keys compare: assembly first, then leaf, then
// region. Leaf 5 of assembly 0 therefore comes before leaf 0 of assembly 1.
TEST(Aov_tags, regions_are_ordered_by_assembly_leaf_and_region)
{
    HWLIB::Aov_tags tags;
    tags.set(Region_id(Leaf_id(1, 0), 0), DB::Tag(1));
    tags.set(Region_id(Leaf_id(0, 5), 2), DB::Tag(2));
    tags.set(Region_id(Leaf_id(0, 5), 1), DB::Tag(3));
    // Setting a region a second time replaces its tag: 4 takes the place of 3 and the map keeps
    // three entries.
    tags.set(Region_id(Leaf_id(0, 5), 1), DB::Tag(4));
    std::vector<DB::Tag> order;
    for (const auto& entry : tags.get_all())
        order.push_back(entry.second);
    EXPECT_EQ(order, (std::vector<DB::Tag>{DB::Tag(4), DB::Tag(2), DB::Tag(1)}));
    EXPECT_EQ(tags.get(Region_id(Leaf_id(0, 5), 2)), DB::Tag(2));
    // Asking for a region that was never set gives the empty tag rather than an error.
    EXPECT_EQ(tags.get(Region_id(Leaf_id(0, 5), 3)), DB::Tag());
}

// Builds a canvas description whose grid agrees with its sizes. The pixel canvas itself is not set
// here; tests that write pixels attach one afterwards.
Canvas_wrapper_hwrc canvas(const char* name, int w, int h, int tw, int th, ATTR::Type_code type)
{
    Canvas_wrapper_hwrc c;
    c.name = name;
    c.width = w;
    c.height = h;
    c.tile_width = tw;
    c.tile_height = th;
    // Rounds up, so that a remainder gets a column of its own: 1000 pixels in tiles of 334 give
    // 999 / 334 + 1 = 3. The width has to be at least 1 for this to hold.
    c.tile_columns = (w - 1) / tw + 1;
    c.tile_rows = (h - 1) / th + 1;
    c.type = type;
    return c;
}

// Sends a job with two canvases through a stream and checks the fields, the bytes of a second
// write, and the tiling that the copy computes from what it read.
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
    // 3 columns of 334 by 1 row. Both canvases share this grid, and the tiles are not counted once
    // per canvas.
    EXPECT_EQ(back.get_num_tiles(), 3u);
    // The last column is what is left of the canvas.
    const Tile_params p = back.compute_tile_params(2);
    // Tile 2 starts at 2 * 334 = 668, which leaves 1000 - 668 = 332 of the 334 pixels.
    EXPECT_EQ(p.x, 668);
    EXPECT_EQ(p.width, 332);
    // The label canvas stores integers, yet its tile is rendered as RGBA, so the tile type and the
    // canvas type must not be taken for one another.
    EXPECT_EQ(back.get_canvases()[1].tile_type(), ATTR::TYPE_RGBA);
}

// Each case breaks one rule of an otherwise sound canvas. A refused read must leave the job
// without canvases and with 0 tiles, so that nothing can be rendered from half-read sizes.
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
    // The fields are spoilt after the helper has run, so its computed grid does not adapt to them.
    // The string case needs no change, as its type is wrong from the start.
    cases[0].c.width = 0;
    cases[1].c.tile_width = 11;
    // One column of 5 pixels would leave the right half of the 10 pixel canvas without a tile.
    cases[2].c.tile_columns = 1;
    // Tile width and column count are changed along with the canvas width, so the grid stays
    // consistent and the size alone is the reason for the refusal.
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
    // The canvas access is made from canvas 0 of the target, so the target has to be constructed
    // first; the member order below sees to that.
    Remote() : target(8, 2, ATTR::TYPE_RGBA), access(target.get_canvas(0))
    {
        Canvas_wrapper_hwrc c = canvas("result", 8, 2, 4, 2, ATTR::TYPE_RGBA);
        // The job keeps a plain pointer to the access member, so a Remote must stay where it was
        // built; a copy's job would point into the first object.
        c.canvas = &access;
        job.reset(new Render_tile_job_hwrc({c}, false, DB::Tag(1)));
        // The canvas starts grey, so that zeros show where they were written.
        const float grey[4] = {0.5f, 0.5f, 0.5f, 0.5f};
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 8; ++x)
                target.get_tile(0, 0, 0)->set_pixel(x, y, grey);
    }
    // Returns the first channel only. That is enough here because the tests write grey, white or
    // black, where the channels checked agree.
    float pixel(int x, int y) const
    {
        float c[4];
        target.get_tile(0, 0, 0)->get_pixel(x, y, c);
        return c[0];
    }
    // These three members depend on each other in this order: the access uses the target and the
    // job points at the access. Destruction runs backwards, so the job goes first and never
    // outlives what it points to.
    RENDER::Memory_render_target target;
    IMAGE::Access_canvas access;
    std::unique_ptr<Render_tile_job_hwrc> job;
};

// Builds the stream of a remote fragment by hand, a tile count followed by the tiles, and lets the
// job receive it. The job has one canvas of 4x2 RGBA tiles, so only one tile of just that size and
// type fits. Anything else must turn the fragment's area black and log a message, not leave the
// old grey.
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
        // A new target for each case brings back the grey start; otherwise black left by one case
        // could pass for the result of the next.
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
        // Half the bytes keep the count, which says one tile, but end inside that tile's data.
        const size_t size = c.truncated ? out.get_buffer_size() / 2 : out.get_buffer_size();
        LOG::TESTING::Log_capture log;
        SERIAL::Buffer_deserializer in(nullptr);
        in.reset(out.get_buffer(), size);
        // Fragment 1 of 2 is the right tile, covering x 4 to 7 and y 0 to 1. The pixels read below
        // are two opposite corners of it.
        remote.job->receive_remote_result(&in, nullptr, 1, 2);
        EXPECT_NEAR(remote.pixel(4, 0), c.expected, 1e-2) << c.what;
        EXPECT_NEAR(remote.pixel(7, 1), c.expected, 1e-2) << c.what;
        // Fragment 0's half is never touched.
        EXPECT_NEAR(remote.pixel(3, 0), 0.5f, 1e-2) << c.what;
        // Checks both directions: the message must appear for each tile turned black and must be
        // absent for the one that fits.
        EXPECT_EQ(log.contains("does not fit its canvases"), c.expected == 0.0f) << c.what << log.all_text();
    }
}

// Joins the sending and the receiving side of a fragment, so the two stream forms are checked
// against each other and not against bytes made by hand.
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
    // The receiver has to use up exactly what the sender wrote; bytes left over would be read as
    // the start of whatever follows in the stream.
    EXPECT_EQ(in.get_remaining(), 0u);
    EXPECT_FALSE(log.contains("does not fit")) << log.all_text();
    // Black shows that the tile was written, as the canvas began grey, while the pixel of fragment
    // 0 below keeps its 0.5.
    EXPECT_NEAR(remote.pixel(5, 1), 0.0f, 1e-6);
    EXPECT_NEAR(remote.pixel(2, 1), 0.5f, 1e-2);
}

// Labels are rendered into eight-bit RGBA tiles whatever the canvas holds, so writing such a tile
// has to convert it. A plain copy of the bytes into a canvas of another pixel type would give
// wrong values.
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
    // 4 by 2 pixels of 4 bytes each, all at 255, which has to arrive in the canvas as 1.0.
    for (int i = 0; i < 4 * 2 * 4; ++i)
        bytes[i] = 255;
    job.write_tiles(tiles, job.compute_tile_params(0));
    float pixel[4];
    // Reads the last pixel of the only tile, so a conversion that stopped early would be noticed.
    target.get_tile(0, 0, 0)->get_pixel(3, 1, pixel);
    EXPECT_NEAR(pixel[0], 1.0f, 1e-6);
    EXPECT_NEAR(pixel[3], 1.0f, 1e-6);
}

// Text without a number in front of an x, such as "x3", "23" or the empty string, is no split at
// all: it gives 1 by 1 without a warning. Once there is something on the left of the x, each side
// is judged alone, so "ax4" still gives 4 rows and "-1x-1" warns twice.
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
        // Starts at 1 by 1, the values expected for text that is no split, so the test does not
        // tell an untouched result from one set to 1.
        int split[2] = {1, 1};
        parse_tile_split(c.text, split);
        EXPECT_EQ(split[0], c.columns) << c.text;
        EXPECT_EQ(split[1], c.rows) << c.text;
        EXPECT_EQ(log.count(LOG::SEV_WARNING, "tile_split"), c.warnings) << c.text;
    }
}

TEST(Tiling, tile_limits_grids_and_fragments)
{
    // The smallest limit wins over the size asked for. The result does not go below 64, neither
    // for a small request nor for an empty list, and a limit of 0 is passed over instead of
    // counting as the smallest.
    EXPECT_EQ(tile_size_limit(100000, {8192, 4096}), 4096);
    EXPECT_EQ(tile_size_limit(16, {8192}), 64);
    EXPECT_EQ(tile_size_limit(4096, {}), 64);
    EXPECT_EQ(tile_size_limit(4096, {0, 2048}), 2048);

    struct Case {
        int width, height, ss_width, ss_height, sx, sy, max;
        int tile_width, tile_height, columns, rows;
    };
    // Tile sizes are in canvas pixels, while the maximum applies to the supersampled size. 3000
    // pixels sampled at 6000 exceed 4096, so two tiles of 1500 are needed, each 3000 samples wide.
    // A split of 1000 by 3 rounds up to 334. With 1001 pixels and a limit of 600, two tiles of 500
    // cover 1000 and the last pixel takes a third column, so there can be more columns than the
    // split asks for.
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
    // An empty canvas has no tiling, and the false return is how the caller learns of it.
    EXPECT_FALSE(compute_canvas_tiling(0, 10, 0, 10, zero, 64, &t));
    // A split of 0 is taken as 1, never divided by.
    ASSERT_TRUE(compute_canvas_tiling(10, 10, 10, 10, zero, 64, &t));
    EXPECT_EQ(t.columns, 1);

    Canvas_tiling grid;
    grid.tile_width = 5;
    grid.tile_height = 5;
    grid.columns = 2;
    grid.rows = 2;
    // Tiles are numbered row by row: index 3 in 2 columns is column 3 % 2 = 1 and row 3 / 2 = 1.
    // It starts at 5, 5, so the 8 by 9 canvas leaves it 3 by 4 pixels.
    const Tile_params p = tile_params(3, 8, 9, grid);
    EXPECT_EQ(p.column, 1);
    EXPECT_EQ(p.row, 1);
    EXPECT_EQ(p.width, 3);
    EXPECT_EQ(p.height, 4);
}

// Opaque objects come before transparent ones. Near opaque ones go first so that they hide what is
// behind them, and far transparent ones go first so that nearer ones blend over them.
TEST(Object_sort, opaque_near_first_transparent_far_first_and_nan_last)
{
    // A NaN compares false with everything, so a plain depth comparison would not give a valid
    // order for sorting. Such entries go to the end of their own group, not to the end of the
    // list.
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
    // Returns the number of opaque entries, here leaves 0, 2, 4, 6 and 7, which is also the index
    // where the transparent ones start.
    EXPECT_EQ(HWLIB::sort_scene_objects(&entries), 5u);
    std::vector<std::uint32_t> order;
    for (const HWLIB::Sort_entry& e : entries)
        order.push_back(e.leaf.m_index);
    // Depths 1, 2 and 3 give 4, 7, 2; the opaque NaN leaves 0 and 6 follow in the order they came
    // in. Then the transparent depths 9 and 5 give 5 and 1, and the NaN leaf 3 ends the list.
    EXPECT_EQ(order, (std::vector<std::uint32_t>{4, 7, 2, 0, 6, 5, 1, 3}));
}

// A run is a range of indices with its end excluded. The end is cut to the mesh and then both ends
// are rounded down to multiples of 3: 7 to 100 in 9 indices becomes 6 to 9, and a mesh of 10
// indices draws only up to 9. A run that is empty or starts at the end of the mesh draws nothing.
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
        // The two outputs are only looked at when something is drawn; a caller should not use them
        // after a false return.
        if (c.draws) {
            EXPECT_EQ(f, c.out_first);
            EXPECT_EQ(e, c.out_end);
        }
    }
}

// A unit square of two triangles in the z = 0 plane, with vector 3 off the plane, so that
// averaged normals differ from the mesh's own.
struct Square {
    SCENE::Object_tri mesh;
    Square()
    {
        mesh.add_vector(SCENE::make_vector3(0, 0, 0));
        mesh.add_vector(SCENE::make_vector3(1, 0, 0));
        mesh.add_vector(SCENE::make_vector3(1, 1, 0));
        mesh.add_vector(SCENE::make_vector3(0, 1, 0));
        // The two triangles give the corner list 0, 1, 2, 0, 2, 3. The tests rely on it: corner 4
        // names vector 2 and corner 5 names vector 3.
        mesh.add_tri(SCENE::Tri{{0, 1, 2}});
        mesh.add_tri(SCENE::Tri{{0, 2, 3}});
    }
    // Values per vector (count 4) or per corner (count 6): element i holds (i, 10 + i, 20 + i).
    void attach(unsigned id, SCENE::Object_per per, unsigned count, unsigned floats = 3)
    {
        // A count of 6 floats is stored as an array of two 3-vectors per element, the form used
        // for the derivatives; 3, 2 and 1 map to a single value of the matching type.
        const ATTR::Type_code code = floats == 3 ? ATTR::TYPE_VECTOR3 : floats == 2 ? ATTR::TYPE_VECTOR2 : ATTR::TYPE_SCALAR;
        auto* a = floats == 6 ? new SCENE::Attribute_object(id, ATTR::TYPE_VECTOR3, 2, count, per)
                              : new SCENE::Attribute_object(id, code, 1, count, per);
        auto* v = reinterpret_cast<float*>(a->set_values(0));
        for (unsigned i = 0; i < count; ++i)
            for (unsigned k = 0; k < floats; ++k)
                v[floats * i + k] = float(10 * k + i);
        mesh.get_attributes().attach(ATTR::Attribute_ptr(a));
    }
};

// Builds the set of requested vertex attributes from bit numbers, so that texture spaces can be
// written as the first space's bit plus an offset.
HWLIB::Vertex_attribute_set bits(std::initializer_list<int> on)
{
    HWLIB::Vertex_attribute_set set;
    for (int b : on)
        set.set(std::size_t(b));
    return set;
}

// Normals per vector keep the 4 shared vertices, whereas normals per corner need a vertex for each
// of the 6 corners, as one vector may then have several normals. Without usable normals they are
// computed from the triangles, which gives 0, 0, 1 on this flat square, and mesh_normals is false.
TEST(Mesh_arrays, the_mesh_normals_per_vector_or_per_corner_reach_the_vertices)
{
    enum Normals { NONE, PER_VECTOR, PER_CORNER, PER_VECTOR_SHORT };
    struct Case {
        Normals normals;
        std::uint32_t vertices;
        bool own;
        // Normal of the vertex that corner 4 (triangle 1, vector 2) draws.
        float corner4[3];
    };
    const Case cases[] = {
        {NONE, 4, false, {0, 0, 1}},
        {PER_VECTOR, 4, true, {2, 12, 22}},
        {PER_CORNER, 6, true, {4, 14, 24}},
        // Normals for fewer vectors than the mesh has are not read past their end.
        {PER_VECTOR_SHORT, 4, false, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        Square square;
        if (c.normals == PER_VECTOR)
            square.attach(SCENE::ATTR_OBJ_NORMAL, SCENE::OBJ_PER_VECTOR, 4);
        if (c.normals == PER_CORNER)
            square.attach(SCENE::ATTR_OBJ_NORMAL, SCENE::OBJ_PER_VERTEX, 6);
        if (c.normals == PER_VECTOR_SHORT)
            square.attach(SCENE::ATTR_OBJ_NORMAL, SCENE::OBJ_PER_VECTOR, 2);
        HWLIB::Mesh_arrays arrays;
        ASSERT_TRUE(HWLIB::setup_mesh_arrays(SCENE::Access_object<SCENE::Object_tri>(&square.mesh, nullptr),
                                             bits({HWLIB::VERTEX_NORMALS}), &arrays));
        SCOPED_TRACE(int(c.normals));
        EXPECT_EQ(arrays.mesh_normals, c.own);
        const HWLIB::Prim_arrays& a = arrays.arrays;
        ASSERT_EQ(a.vertex_count, c.vertices);
        ASSERT_EQ(a.index_count, 6u);
        // Goes through the index array because the vertex numbering depends on the case: corner 4
        // draws vector 2 with the normal 2, 12, 22 when normals are per vector, but its own 4, 14,
        // 24 when they are per corner.
        const std::uint32_t v = a.indices[4];
        ASSERT_LT(v, a.vertex_count);
        for (int k = 0; k < 3; ++k) {
            // Vector 2 lies at 1, 1, 0 in all cases, so the position shows that the index still
            // names the right point after vertices were split.
            EXPECT_FLOAT_EQ(a.positions[3 * v + k], k == 2 ? 0.0f : 1.0f);
            EXPECT_FLOAT_EQ(a.normals[3 * v + k], c.corner4[k]);
        }
    }
}

// Fills the same arrays twice with different requests. An attribute appears only when it is both
// asked for and present in the mesh; otherwise its pointer is null.
TEST(Mesh_arrays, texture_spaces_and_derivatives_come_when_asked_for_and_present)
{
    Square square;
    square.attach(SCENE::ATTR_TEXTURE_0, SCENE::OBJ_PER_VECTOR, 4, 2);
    square.attach(SCENE::ATTR_TEXTURE_0 + 1, SCENE::OBJ_PER_VERTEX, 6, 1);
    square.attach(SCENE::ATTR_OBJ_DERIVS, SCENE::OBJ_PER_VECTOR, 4, 6);
    const SCENE::Access_object<SCENE::Object_tri> access(&square.mesh, nullptr);
    HWLIB::Mesh_arrays arrays;
    // Space 0 only: the vectors stay the vertices.
    ASSERT_TRUE(HWLIB::setup_mesh_arrays(access, bits({HWLIB::VERTEX_TEXTURE_SPACE_0}), &arrays));
    EXPECT_EQ(arrays.arrays.vertex_count, 4u);
    EXPECT_EQ(arrays.arrays.texcoord_dims[0], 2u);
    ASSERT_NE(arrays.arrays.texcoords[0], nullptr);
    // Second coordinate of vector 3, with two floats a vertex: 10 + 3 = 13.
    EXPECT_FLOAT_EQ(arrays.arrays.texcoords[0][2 * 3 + 1], 13.0f);
    EXPECT_EQ(arrays.arrays.texcoords[1], nullptr);
    EXPECT_EQ(arrays.arrays.derivatives, nullptr);
    // The normals are held although only texture space 0 was asked for, so the held set can be
    // larger than the request.
    EXPECT_EQ(arrays.held, bits({HWLIB::VERTEX_NORMALS, HWLIB::VERTEX_TEXTURE_SPACE_0}));
    // Space 1 is per corner: every corner becomes a vertex and space 0 follows its vector.
    ASSERT_TRUE(HWLIB::setup_mesh_arrays(
        access, bits({HWLIB::VERTEX_TEXTURE_SPACE_0, HWLIB::VERTEX_TEXTURE_SPACE_0 + 1, HWLIB::VERTEX_UV_DERIVATIVES,
                      HWLIB::VERTEX_TEXTURE_SPACE_0 + 3}),
        &arrays));
    EXPECT_EQ(arrays.arrays.vertex_count, 6u);
    const std::uint32_t v = arrays.arrays.indices[5]; // corner 5 names vector 3
    // The same vertex takes each attribute by that attribute's own rule: space 1 gives the value
    // of corner 5, while space 0 and the derivatives give those of vector 3.
    EXPECT_FLOAT_EQ(arrays.arrays.texcoords[1][v], 5.0f);
    EXPECT_FLOAT_EQ(arrays.arrays.texcoords[0][2 * v], 3.0f);
    ASSERT_NE(arrays.arrays.derivatives, nullptr);
    EXPECT_FLOAT_EQ(arrays.arrays.derivatives[6 * v + 5], 53.0f);
    // Space 3 was requested, but the mesh has no such attribute, so the pointer stays null and the
    // call still succeeds.
    EXPECT_EQ(arrays.arrays.texcoords[3], nullptr);
}

// Corner lists can name vectors that do not exist, and every index that reaches the arrays must
// still be below the vertex count. A triangle with a bad corner keeps its three indices but has
// them all made equal, so it covers no area and the index count stays at 6.
TEST(Mesh_arrays, corners_past_the_vectors_make_their_triangle_degenerate)
{
    struct Case {
        std::vector<std::uint32_t> corners;
        unsigned vectors;
        bool draws;
        std::uint32_t index_count;
    };
    const Case cases[] = {
        {{0, 1, 2, 0, 1, 7}, 3, true, 6},
        {{0, 1, 2, 2}, 3, true, 3},       // a corner left over is no triangle
        {{0, 1}, 3, false, 0},            // no whole triangle
        {{0, 0, 0}, 1, false, 0},         // one vector
    };
    for (const Case& c : cases) {
        SCENE::Object_tri mesh;
        for (unsigned i = 0; i < c.vectors; ++i)
            mesh.add_vector(SCENE::make_vector3(float(i & 1), float(i >> 1), 0));
        // Writes the corner list directly, since lists of a length that is no multiple of 3 cannot
        // be made from whole triangles.
        mesh.edit_corners() = c.corners;
        HWLIB::Mesh_arrays arrays;
        EXPECT_EQ(HWLIB::setup_mesh_arrays(SCENE::Access_object<SCENE::Object_tri>(&mesh, nullptr),
                                           bits({HWLIB::VERTEX_NORMALS}), &arrays),
                  c.draws);
        if (!c.draws)
            continue;
        ASSERT_EQ(arrays.arrays.index_count, c.index_count);
        for (std::uint32_t i = 0; i < c.index_count; ++i)
            EXPECT_LT(arrays.arrays.indices[i], arrays.arrays.vertex_count);
        if (c.index_count == 6) {
            EXPECT_TRUE(arrays.arrays.indices[3] == arrays.arrays.indices[4] &&
                        arrays.arrays.indices[4] == arrays.arrays.indices[5]);
        }
    }
}

// Runs of equal materials are stored per face and turned into index ranges by a factor of 3: 5
// faces of material 4 cover indices 0 to 15, and 3 faces of material 9 cover 15 to 24.
TEST(Mesh_runs, per_face_materials_draw_one_range_per_run)
{
    ATTR::Rle_uint_array per_face;
    per_face.push_back(4, 5);
    per_face.push_back(9, 3);
    // The index 0xFFFFFFFF says that the region has no single material, so the per-face array
    // decides. A real index such as 2 wins over the array, and with neither the material is 0.
    std::vector<HWLIB::Material_run> runs = HWLIB::material_runs(0xFFFFFFFFu, &per_face, 24);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].first, 0u);
    EXPECT_EQ(runs[0].end, 15u);
    EXPECT_EQ(runs[0].material, 4u);
    EXPECT_EQ(runs[1].first, 15u);
    EXPECT_EQ(runs[1].end, 24u);
    EXPECT_EQ(runs[1].material, 9u);
    // A region of one material, or no per-face array, is one range.
    runs = HWLIB::material_runs(2, &per_face, 24);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].end, 24u);
    EXPECT_EQ(runs[0].material, 2u);
    runs = HWLIB::material_runs(0xFFFFFFFFu, nullptr, 24);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].material, 0u);
}

// Follows one record through a series of setter calls, each building on the state the last one
// left, so their order matters.
TEST(Mesh_meta_data, a_new_record_and_its_material_setter)
{
    HWLIB::Mesh_meta_data meta;
    EXPECT_EQ(meta.get_num_indices(), 0u);
    EXPECT_EQ(meta.get_material_index(), 0xFFFFFFFFu);
    EXPECT_EQ(meta.get_material_index_array(), nullptr);
    EXPECT_TRUE(meta.get_vertex_attributes().none());
    EXPECT_EQ(meta.get_prim_type(), 0);
    // With no single material and no array the record falls back to material 0, so the unset value
    // of a new record does not remain.
    meta.set_material(0xFFFFFFFFu, nullptr);
    EXPECT_EQ(meta.get_material_index(), 0u);
    ATTR::Rle_uint_array per_face;
    per_face.push_back(3, 2);
    meta.set_material(0xFFFFFFFFu, &per_face);
    ASSERT_NE(meta.get_material_index_array(), nullptr);
    const ATTR::Rle_uint_array* held = meta.get_material_index_array();
    // One run of length 2 was pushed, so size counts the faces and not the runs.
    EXPECT_EQ(held->size(), 2u);
    // Passes the record the array it already holds. The array must survive this and stay at the
    // same address.
    meta.set_material(0xFFFFFFFFu, held);
    EXPECT_EQ(meta.get_material_index_array(), held);
    // Without an array argument only the index changes, and the array set before stays in the
    // record.
    meta.set_material(5);
    EXPECT_EQ(meta.get_material_index(), 5u);
    EXPECT_EQ(meta.get_material_index_array(), held);
}

// Byte counts of 5000000000 do not fit in 32 bits, so the sum of 10000000000 shows that neither
// adding nor printing narrows them.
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
    // Finding the text at position 0 means the report starts with it: a null heading adds no line,
    // not even an empty one.
    EXPECT_EQ(report.rfind("Number of objects: 5\n", 0), 0u) << report;
    EXPECT_NE(report.find("Number of vertex bytes: 10000000000\n"), std::string::npos) << report;
    EXPECT_NE(report.find("Render time: 1.75\n"), std::string::npos) << report;
    EXPECT_EQ(a.report("head").rfind("head\nNumber of objects", 0), 0u);
    a.reset_all();
    EXPECT_EQ(a.objects, 0u);
    EXPECT_EQ(a.render_time.total, 0.0);
    // The start time is still 7 after both add and reset_all, while the total went to 1.75 and
    // then to 0. Only the accumulated time is merged and cleared.
    EXPECT_EQ(a.render_time.start, 7.0);
}

} // namespace
} // namespace HWRC
} // namespace QV
