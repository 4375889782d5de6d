// Queries that count the samples of a drawn quad, vertex buffers drawn from the cache and
// read back, and the primitive renderer's boxes.
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_primitive_renderer.h"
#include "opengl/ogl_query.h"
#include "opengl/ogl_vbo.h"
#include "opengl/ogl_vbo_cache.h"
#include "opengl/testing/ogl_test_context.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace QV {
namespace OPENGL {
namespace {

using LOG::TESTING::Log_capture;

// Each test draws into its own 32 by 32 target on its own context. One unit of the projection is
// one pixel, so the area of an axis-aligned quad at whole coordinates is also its pixel count and
// its sample count.
class Draw_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ready()) << gl.problem();
        framebuffer = gl.bind_rgba_target(32, 32, "draw test");
        ASSERT_TRUE(framebuffer);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        // Pixel units: a quad from (0, 0) to (10, 5) covers 50 pixels. The range -10 to 10 in z
        // leaves room for the box test, whose box spans -1 to 1.
        glOrtho(0, 32, 0, 32, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Several quads are drawn at the same depth, and each of their samples has to pass to be
        // counted.
        glDisable(GL_DEPTH_TEST);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
    }
    // This also runs after a SetUp that failed, so the target may be null. Its bind from
    // bind_rgba_target is undone before it is destroyed.
    void TearDown() override
    {
        if (framebuffer)
            framebuffer->unbind();
        framebuffer.reset();
    }
    // Counts pixels whose red byte is above 128, reading 32 * 32 * 4 bytes and stepping over four
    // at a time. It reads the current read buffer, so the fixture's target must still be bound.
    int lit_pixels() const
    {
        const auto p = gl.read_rgba(0, 0, 32, 32);
        int n = 0;
        for (size_t i = 0; i < p.size(); i += 4)
            n += p[i] > 128;
        return n;
    }
    void quad(float x0, float y0, float x1, float y1)
    {
        glBegin(GL_QUADS);
        glVertex2f(x0, y0);
        glVertex2f(x1, y0);
        glVertex2f(x1, y1);
        glVertex2f(x0, y1);
        glEnd();
    }

    // The context is declared before the target, so it is destroyed after it; the framebuffer
    // still has a context to release its GL objects in.
    TESTING::Ogl_test_context gl;
    std::unique_ptr<Ogl_framebuffer> framebuffer;
};

TEST_F(Draw_test, occlusion_queries_count_the_samples_of_a_quad)
{
    Ogl_query_manager* q = gl.rc()->get_query_manager();
    ASSERT_NE(nullptr, q);
    EXPECT_TRUE(q->is_supported());
    const std::uint32_t first = q->begin_occlusion_query();
    quad(0, 0, 10, 5);
    // Ending a query returns the serial that its begin gave, and serials rise by one per query.
    EXPECT_EQ(first, q->end_occlusion_query());
    const std::uint32_t second = q->begin_occlusion_query();
    quad(0, 0, 32, 32);
    EXPECT_EQ(second, q->end_occlusion_query());
    EXPECT_EQ(first + 1, second);
    // Both queries are complete after this, so the availability check below does not race with the
    // driver.
    glFinish();
    EXPECT_TRUE(q->is_query_available(second));
    // Expects the retired serial to be still below second: asking whether a result is available
    // does not retire it, only reading it does.
    EXPECT_EQ(0u, q->get_retired_serial() >= second ? 1u : 0u);
    EXPECT_EQ(1024u, q->occlusion_query_result(second));
    EXPECT_EQ(second, q->get_retired_serial());
    // The older query stays readable after the newer one has retired. Its quad is 10 * 5 = 50
    // samples, against 32 * 32 = 1024 for the second.
    EXPECT_EQ(50u, q->occlusion_query_result(first));
    // The small quad lies inside the large one, so the target shows 1024 lit pixels and not 1074.
    EXPECT_EQ(lit_pixels(), 1024);
    EXPECT_TRUE(q->discard_query(second));
    // Discarding the newer query leaves the first serial where it was, since the older one is
    // still held. Once that goes too, the first serial moves past both, to second + 1.
    EXPECT_EQ(first, q->get_first_serial());
    EXPECT_TRUE(q->discard_query(first));
    EXPECT_EQ(second + 1, q->get_first_serial());
    const std::uint32_t timer = q->begin_timer_query();
    quad(0, 0, 32, 32);
    EXPECT_EQ(timer, q->end_timer_query());
    // The time taken depends on the machine, so only its sign can be checked.
    EXPECT_GE(q->timer_query_result(timer), 0.0);
    EXPECT_TRUE(gl.drain_errors().empty());
}

// Serial 0 marks a refused call. Ending without an open query and beginning a second one on the
// same target both return 0 and log a message; the refused begin leaves the open query as it was.
TEST_F(Draw_test, query_misuse_and_name_bookkeeping)
{
    Log_capture log(0xFFF);
    Ogl_query_manager* q = gl.rc()->get_query_manager();
    EXPECT_EQ(0u, q->end_occlusion_query());
    EXPECT_TRUE(log.has("end_query(): No query was open on target GL_SAMPLES_PASSED."));
    const std::uint32_t open = q->begin_occlusion_query();
    EXPECT_EQ(0u, q->begin_occlusion_query());
    EXPECT_TRUE(log.has("begin_query(): Another query on target GL_SAMPLES_PASSED is open."));
    q->end_occlusion_query();
    // Past the first batch of 100 a second one is made.
    std::vector<std::uint32_t> serials{open};
    for (int i = 0; i < 120; ++i) {
        serials.push_back(q->begin_occlusion_query());
        q->end_occlusion_query();
    }
    // The refused begin used up no serial: 120 further queries after open end at exactly open +
    // 120.
    EXPECT_EQ(open + 120, serials.back());
    // Taken after all 121 queries were made, so the drop that follows comes from the discards
    // alone: one name for each serial, 121 in total.
    const size_t names = q->live_names();
    // Discarded queries that were never read give their names back.
    for (std::uint32_t s : serials)
        q->discard_query(s);
    EXPECT_LT(q->live_names(), names);
    EXPECT_EQ(names - serials.size(), q->live_names());
}

// Fills a 16 by 8 rectangle from (4, 4) to (20, 12) as two triangles that share the diagonal from
// vertex 0 to vertex 2. The returned arrays only point into the four vectors, so the caller must
// keep these alive and unresized while the arrays are in use.
HWLIB::Prim_arrays square(std::vector<float>& positions, std::vector<float>& normals,
                          std::vector<float>& uv, std::vector<std::uint32_t>& indices)
{
    positions = {4, 4, 0, 20, 4, 0, 20, 12, 0, 4, 12, 0};
    normals = {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1};
    uv = {0, 0, 1, 0, 1, 1, 0, 1};
    indices = {0, 1, 2, 0, 2, 3};
    HWLIB::Prim_arrays a;
    a.vertex_count = 4;
    a.index_count = 6;
    a.positions = positions.data();
    a.normals = normals.data();
    a.texcoords[0] = uv.data();
    a.texcoord_dims[0] = 2;
    a.indices = indices.data();
    return a;
}

// Takes a buffer through its whole life in both layouts: sized, registered in the cache, filled,
// looked up by key, drawn and freed. Both layouts must light the same pixels.
TEST_F(Draw_test, vertex_buffers_from_the_cache_are_drawn)
{
    std::vector<float> positions, normals, uv;
    std::vector<std::uint32_t> indices;
    const HWLIB::Prim_arrays arrays = square(positions, normals, uv, indices);
    const unsigned attributes = VBO_NORMALS | VBO_TEX0;
    for (bool interleaved : {true, false}) {
        Vbo_builder builder(gl.rc());
        builder.configure_extensions();
        builder.enable_stream_interleaving(interleaved);
        Vbo_cache cache(gl.rc());
        const HWLIB::Vbo_cache_key key{1, 2, 3, 0, 0, 0};
        const long long bytes = (long long)(builder.calculate_vertex_memory(arrays, attributes) +
                                            builder.calculate_index_memory(4, 6));
        // A vertex takes 12 bytes of position, 12 of normal and 8 of texture coordinates, 32 in
        // all, and an index takes 2. That makes 128 + 12 = 140 bytes, the same for both layouts.
        EXPECT_EQ(4 * 32 + 6 * 2, bytes);
        auto entry = cache.create_vbo(key, bytes, nullptr);
        ASSERT_TRUE(bool(entry));
        auto* info = static_cast<Ogl_render_mesh_info*>(entry.get());
        Vertex_buffer_object& vbo = *info->vbo;
        // The order matters: the streams give the object its layout and sizes, which allocate is
        // not passed, and the buffers must be bound before storage is made and mapped.
        builder.configure_streams(vbo, arrays, attributes);
        ASSERT_TRUE(vbo.bind());
        ASSERT_TRUE(vbo.allocate(GL_STATIC_DRAW));
        ASSERT_TRUE(builder.map_and_fill_buffers(vbo, arrays));
        vbo.unbind();
        EXPECT_TRUE(vbo.has_attributes(attributes));
        EXPECT_FALSE(vbo.has_attributes(VBO_TEX1));

        // Without this the second pass would still see the rectangle of the first and pass without
        // drawing.
        glClear(GL_COLOR_BUFFER_BIT);
        auto found = cache.lookup_vbo(key);
        ASSERT_TRUE(bool(found));
        // Drawing goes through the entry that the lookup returned, not the one just created, so
        // this also shows that the key leads to the filled buffer.
        Vertex_buffer_object& drawn = *static_cast<Ogl_render_mesh_info*>(found.get())->vbo;
        ASSERT_TRUE(drawn.bind());
        drawn.setup_GL_pointers();
        // With an index buffer bound, the last argument is a byte offset into it, so null means
        // the first index. The index type comes from the object because its width varies with the
        // vertex count.
        glDrawElements(GL_TRIANGLES, GLsizei(drawn.get_index_count()), drawn.index_type(), nullptr);
        drawn.disable_GL_client_states();
        drawn.unbind();
        EXPECT_EQ(16 * 8, lit_pixels()) << (interleaved ? "interleaved" : "planar");
        EXPECT_EQ(255, gl.pixel(10, 10)[0]);
        EXPECT_EQ(0, gl.pixel(2, 2)[0]);
        EXPECT_TRUE(gl.drain_errors().empty());
        cache.free_all();
        // The count falls to 0 even though entry and found still hold their handles at this point.
        EXPECT_EQ(0, cache.get_memory_used());
    }
}

// Layout arithmetic needs no GL, so the builder and the buffer get a null context. Ten vertices of
// 32 bytes make 320 in either layout.
TEST(Vbo_builder, stream_layouts)
{
    std::vector<float> positions(30), normals(30), uv(20), derivatives(60);
    HWLIB::Prim_arrays a;
    a.vertex_count = 10;
    a.positions = positions.data();
    a.normals = normals.data();
    a.texcoords[0] = uv.data();
    a.texcoord_dims[0] = 2;
    a.derivatives = derivatives.data();
    Vbo_builder builder(nullptr);
    for (bool interleaved : {true, false}) {
        builder.enable_stream_interleaving(interleaved);
        Vertex_buffer_object vbo(nullptr);
        builder.configure_streams(vbo, a, VBO_NORMALS | VBO_TEX0 | VBO_DERIVATIVES);
        EXPECT_EQ(32u, vbo.get_vertex_size());
        EXPECT_EQ(320u, vbo.vertex_buffer_size());
        EXPECT_EQ(0u, vbo.vertex_offsets().v[0]);
        EXPECT_EQ(12u, vbo.vertex_offsets().v[1]);
        EXPECT_EQ(24u, vbo.vertex_offsets().v[2]);
        // Interleaved streams start inside the first vertex, at 12 and 24. Planar ones start after
        // the whole stream before them: ten positions of 12 bytes put the normals at 120, and ten
        // normals put the texture coordinates at 240.
        EXPECT_EQ(interleaved ? 12u : 120u, vbo.buffer_offsets().v[1]);
        EXPECT_EQ(interleaved ? 24u : 240u, vbo.buffer_offsets().v[2]);
        // Derivatives need the builder's permission, which configure_extensions gives.
        EXPECT_FALSE(vbo.has_attributes(VBO_DERIVATIVES));
    }
    struct Case {
        std::uint32_t vertices;
        bool allowed;
        std::uint64_t bytes;
    } cases[] = {{65535, true, 20}, {65536, true, 40}, {10, false, 40}};
    for (const Case& c : cases) {
        builder.enable_16bit_indices(c.allowed);
        EXPECT_EQ(c.bytes, builder.calculate_index_memory(c.vertices, 10)) << c.vertices;
    }
}

// With 10 vertices the valid indices are 0 to 9; larger ones are logged and replaced by 9. The
// check has to come before the narrowing to 16 bits, where 70000 would wrap to 4464.
TEST(Vbo_builder, out_of_range_indices_never_reach_the_buffer)
{
    Log_capture log(0xFFF);
    std::vector<float> positions(30);
    const std::vector<std::uint32_t> indices = {0, 9, 10, 70000};
    HWLIB::Prim_arrays a;
    a.vertex_count = 10;
    a.positions = positions.data();
    a.index_count = 4;
    a.indices = indices.data();
    Vbo_builder builder(nullptr);
    Vertex_buffer_object vbo(nullptr);
    builder.configure_streams(vbo, a, 0);
    // The output below holds four 16-bit values, so 32-bit indices would write past its end.
    ASSERT_TRUE(vbo.uses_16bit_indices());
    // The filler 0xFFFF is no expected result, so an entry that was skipped would show.
    std::vector<std::uint16_t> out(4, 0xFFFF);
    builder.fill_index_buffer(vbo, indices.data(), reinterpret_cast<unsigned char*>(out.data()));
    EXPECT_EQ((std::vector<std::uint16_t>{0, 9, 9, 9}), out);
    EXPECT_TRUE(log.has("Invalid index in VBO 10 [10]"));
    EXPECT_TRUE(log.has("Invalid index in VBO 70000 [10]"));
}

TEST(Vbo_cache, limits_and_memory_that_comes_back)
{
    Vbo_cache cache(nullptr);
    const HWLIB::Vbo_cache_key a{1, 1, 1, 0, 0, 0}, b{2, 1, 1, 0, 0, 0};
    cache.set_memory_limit(1000);
    ASSERT_TRUE(bool(cache.create_vbo(a, 900, nullptr)));
    // 900 + 200 exceeds the limit of 1000, so the entry is refused and the one already there keeps
    // its bytes.
    EXPECT_FALSE(bool(cache.create_vbo(b, 200, nullptr)));
    EXPECT_EQ(900, cache.get_memory_used());
    // Replacing an entry counts its own bytes as free.
    ASSERT_TRUE(bool(cache.create_vbo(a, 950, nullptr)));
    EXPECT_EQ(1u, cache.size());
    EXPECT_EQ(950, cache.get_memory_used());
    cache.clear();
    EXPECT_EQ(0, cache.get_memory_used());
    ASSERT_TRUE(bool(cache.create_vbo(b, 200, nullptr)));
    EXPECT_FALSE(bool(cache.lookup_vbo(a)));
    // A limit of -1 means none. The size of 2^40 bytes is only booked, and it also needs a 64-bit
    // count.
    cache.set_memory_limit(-1);
    EXPECT_TRUE(bool(cache.create_vbo(a, 1LL << 40, nullptr)));
    Vbo_cache empty(nullptr);
    EXPECT_EQ("VBO Cache Information: \n  vbo objects: 0\n"
              "  < 100 indices: 0\n  < 500 indices: 0\n  < 1000 indices: 0\n  < 2000 indices: 0\n"
              "  < 5000 indices: 0\n  >= 5000 indices: 0\n"
              "  < 100 vertices: 0\n  < 500 vertices: 0\n  < 1000 vertices: 0\n  < 2000 vertices: 0\n"
              "  < 5000 vertices: 0\n  >= 5000 vertices: 0\n",
              empty.information());
}

// The second field is compared by wrapped difference: 5 - 0xFFFFFFF0 is 21 in 32 bits, so 5 comes
// after the larger number. A plain comparison would order the two the other way round.
TEST(Vbo_cache, keys_compare_transactions_as_wrapping_serials)
{
    const HWLIB::Vbo_cache_key old_key{1, 0xFFFFFFF0u, 0, 0, 0, 0}, new_key{1, 5, 0, 0, 0, 0};
    EXPECT_TRUE(old_key < new_key);
    EXPECT_FALSE(new_key < old_key);
}

TEST_F(Draw_test, boxes_fill_what_they_cover)
{
    Ogl_primitive_renderer renderer(gl.rc());
    const float mn[3] = {8, 8, -1}, mx[3] = {24, 16, 1};
    renderer.render_box(mn, mx);
    // The faces of the box cover the same 16 by 8 pixels when seen along z, so each pixel counts
    // once.
    EXPECT_EQ(16 * 8, lit_pixels());
    const std::vector<float> v = box_vertices(mn, mx);
    // Six faces of four corners with three coordinates each; the face at the lowest z comes first.
    ASSERT_EQ(72u, v.size());
    const float first_quad[12] = {8, 8, -1, 24, 8, -1, 24, 16, -1, 8, 16, -1};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(first_quad[i], v[size_t(i)]);
    glClear(GL_COLOR_BUFFER_BIT);
    renderer.render_light_glyph(1.0f, false, -1.0f);
    EXPECT_GT(lit_pixels(), 0);
    EXPECT_TRUE(gl.drain_errors().empty());
}

// A ray is six floats, its start and then its end. The last argument acts as the cosine of the
// cone's half angle: at 1 the rays run straight to z = -50, at 0 they lie flat and reach x = 50.
TEST(Ogl_primitive_renderer, light_glyph_rays)
{
    auto rays = light_glyph_rays(1.0f, false, 1.0f);
    ASSERT_EQ(12u * 6, rays.size());
    for (size_t i = 0; i < rays.size(); i += 6) {
        EXPECT_NEAR(0.0f, rays[i + 3], 1e-4);
        EXPECT_NEAR(-50.0f, rays[i + 5], 1e-4);
    }
    rays = light_glyph_rays(1.0f, false, 0.0f);
    EXPECT_NEAR(50.0f, rays[3], 1e-3);
    EXPECT_EQ(0.0f, rays[5]);
    // A spread beyond 1 gives the narrowest cone, not NaN.
    rays = light_glyph_rays(1.0f, false, 2.0f);
    for (float f : rays)
        EXPECT_FALSE(std::isnan(f));
    rays = light_glyph_rays(1.0f, false, -1.0f);
    ASSERT_EQ(24u * 6, rays.size());
    // At -1 there are 24 rays instead of 12, and the middle eight, 8 to 15, end in the plane z =
    // 0.
    for (size_t k = 8; k < 16; ++k)
        EXPECT_NEAR(0.0f, rays[k * 6 + 5], 1e-6);
    EXPECT_TRUE(light_glyph_rays(1.0f, true, -1.0f).empty());
}

} // namespace
} // namespace OPENGL
} // namespace QV
