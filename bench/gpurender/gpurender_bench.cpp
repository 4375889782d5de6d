// Frames of the GPU renderer's OpenGL driver against a bare VBO loop over the same meshes in the
// same run, on the test display, the driver through its frame set-up, cached vertex buffers and
// render state, the peer with glDrawElements alone, in two shapes: a 1080p frame of 64 meshes
// of 8,192 triangles each, and cached triangles per second, 256 such meshes small on a 256x256
// target so that the triangles, not the pixels, cost the time. And a city of 10,000 blocks
// mostly hidden behind a wall, drawn through the region hierarchy with occlusion queries against
// the same hierarchy drawn nearest first with no queries.
#include "bench/ratio_reporter.h"
#include "hwrender/gpurender/hw_bvh_oc.h"
#include "hwrender/gpurender/hw_mesh_arrays.h"
#include "opengl/driver/ogl_renderer.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/testing/ogl_test_context.h"
#include "scene/element/scene_object_tri.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace QV;
// Matrices are written for row vectors: a point multiplies from the left, so translation sits in
// row 3, as in m(3, 0), and products read left to right in the order they apply.
typedef qv::math::Matrix<double, 4, 4> Matrix4d;

const int WIDTH = 1920, HEIGHT = 1080;

// The frame of the driver-against-peer pair: its target's size and how many meshes stand on
// a grid of how many columns, each scaled by `scale` and `step` apart from `first`.
struct Frame_shape {
    int width, height, meshes, columns;
    double scale, first, step;
};
// Eight columns 0.23 apart put the centres from -0.85 to 0.76 on both axes. The radius is 0.1, so
// neighbouring spheres stay 0.03 apart and all lie inside the -1 to 1 view.
const Frame_shape FULL_HD = {WIDTH, HEIGHT, 64, 8, 0.1, -0.85, 0.23};
// Sixteen columns run from -0.93 to 0.87, each sphere 0.1 across. On 256 pixels for a width of 2
// that is about 13 pixels a sphere.
const Frame_shape TRIANGLES = {256, 256, 256, 16, 0.05, -0.93, 0.12};

// Both sides of the comparison draw these arrays, so they must come from this one place. The first
// call builds them, and that call falls in the set-up before a timed loop.
HWLIB::Mesh_arrays& mesh()
{
    // Filled in place: the Prim_arrays point into the vectors, which a copy would not keep.
    static HWLIB::Mesh_arrays arrays;
    // The initialiser of a function-local static runs once, so later calls skip the build.
    // `arrays` has to be declared above it because the lambda writes into it.
    static const bool made = [] {
        SCENE::Object_tri sphere;
        const unsigned rows = 64, columns = 66;
        const double pi = 3.14159265358979;
        // Both loops run one past the cell count, giving 65 * 67 = 4,355 vertices. The last column
        // repeats the first one's positions, so a cell in column 65 can use c + 1 without wrapping
        // round.
        for (unsigned r = 0; r <= rows; ++r)
            for (unsigned c = 0; c <= columns; ++c) {
                const double th = pi * r / rows, ph = 2 * pi * c / columns;
                sphere.add_vector(SCENE::make_vector3(float(std::sin(th) * std::cos(ph)), float(std::cos(th)),
                                                      float(std::sin(th) * std::sin(ph))));
            }
        for (unsigned r = 0; r < rows; ++r)
            for (unsigned c = 0; c < columns; ++c) {
                // a is a cell's corner and b the vertex one row further on, 67 places later: for r
                // = 1, c = 2, a = 69 and b = 136. The two triangles share the edge from a + 1 to b
                // and both wind outwards. In all, 64 * 66 * 2 gives 8,448 triangles.
                const std::uint32_t a = r * (columns + 1) + c, b = a + columns + 1;
                sphere.add_tri(SCENE::Tri{{a, a + 1, b}});
                sphere.add_tri(SCENE::Tri{{a + 1, b + 1, b}});
            }
        HWLIB::Vertex_attribute_set normals;
        normals.set(HWLIB::VERTEX_NORMALS);
        return HWLIB::setup_mesh_arrays(SCENE::Access_object<SCENE::Object_tri>(&sphere, nullptr), normals, &arrays);
    }();
    (void)made;
    return arrays;
}

// The remainder picks the column and the quotient the row. For FULL_HD, mesh 10 is in column 2 of
// row 1, at x = -0.85 + 0.46 = -0.39 and y = -0.85 + 0.23 = -0.62.
Matrix4d placement(const Frame_shape& shape, int i)
{
    Matrix4d m = Matrix4d::identity();
    m(0, 0) = m(1, 1) = m(2, 2) = shape.scale;
    m(3, 0) = shape.first + shape.step * (i % shape.columns);
    m(3, 1) = shape.first + shape.step * (i / shape.columns);
    return m;
}

// Both renderers call this every frame, so they get the same view. It leaves the modelview matrix
// current and at identity, which the glPushMatrix and glMultMatrixd calls in bare_frames rely on.
void frame_state(const Frame_shape& shape)
{
    glViewport(0, 0, shape.width, shape.height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void driver_frames(benchmark::State& state, const Frame_shape& shape)
{
    // Declared before the cached meshes so that it is destroyed after them.
    OPENGL::Ogl_renderer driver;
    if (!driver.init(OPENGL::TESTING::test_display().c_str())) {
        state.SkipWithError("the driver did not set up");
        return;
    }
    HWLIB::Hw_render_output_param colour;
    colour.width = shape.width;
    colour.height = shape.height;
    colour.output_type = HWLIB::Hw_render_output_param::COLOR;
    colour.target_kind = 0;
    colour.format = HWLIB::PIXFMT_R8G8B8A8;
    colour.type_code = ATTR::TYPE_RGBA;
    colour.name = "result";
    // Copying the colour parameters keeps the two attachments the same size; only the type and
    // format fields change.
    HWLIB::Hw_render_output_param depth = colour;
    depth.output_type = HWLIB::Hw_render_output_param::DEPTH_STENCIL;
    depth.format = HWLIB::PIXFMT_D24S8;
    depth.type_code = ATTR::TYPE_INT32;
    HWLIB::Hw_render_output_set* set = driver.get_context()->set_current_output_set({colour, depth});
    if (!set || !set->activate(0)) {
        state.SkipWithError("no output set of the frame's size");
        return;
    }
    HWLIB::Vertex_attribute_set attributes;
    attributes.set(HWLIB::VERTEX_NORMALS);
    std::vector<HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info>> cached;
    for (int i = 0; i < shape.meshes; ++i) {
        HWLIB::Vbo_cache_key key;
        // Tags run from 1 to shape.meshes, so the keys differ although the arrays are the same.
        // The peer, by contrast, draws all its meshes from one pair of buffers.
        key.tag = std::uint32_t(i + 1);
        cached.push_back(driver.cache_primitive(key, HWLIB::Intrusive_ptr<HWLIB::I_mesh_meta_data>(),
                                                HWLIB::PRIM_TRIANGLES, mesh().arrays, attributes));
        // The draw loop dereferences each entry without a test, so a null one has to stop the run
        // here.
        if (!cached.back()) {
            state.SkipWithError("the vertex-buffer cache refused a mesh");
            return;
        }
    }
    auto draw = [&] {
        driver.begin_render();
        frame_state(shape);
        driver.clear_buffers();
        for (int i = 0; i < shape.meshes; ++i) {
            // Each push is matched by a pop before the next mesh; otherwise the placements would
            // multiply together from mesh to mesh.
            driver.push_transform(placement(shape, i));
            driver.render_cached_primitive(*cached[size_t(i)], HWLIB::PRIM_TRIANGLES, attributes, 0,
                                           mesh().arrays.index_count);
            driver.pop_transform();
        }
        driver.end_render();
        // OpenGL may return before it has drawn anything. Waiting here puts the drawing itself
        // into the measured time, not just the issuing of commands.
        glFinish();
    };
    // One frame outside the timed loop takes any first-use cost.
    draw();
    for (auto _ : state)
        draw();
    set->deactivate();
    // Items are triangles, three indices each, so the reported rate is triangles per second. At
    // 8,448 triangles a mesh, a FULL_HD frame counts 64 * 8,448 = 540,672.
    state.SetItemsProcessed(int64_t(state.iterations()) * shape.meshes * int64_t(mesh().arrays.index_count / 3));
}

void bare_frames(benchmark::State& state, const Frame_shape& shape)
{
    // Everything below is made in this context, so it is declared first and outlives the target
    // and the buffers.
    OPENGL::TESTING::Ogl_test_context gl;
    if (!gl.ready()) {
        state.SkipWithError(gl.problem().c_str());
        return;
    }
    const OPENGL::Ogl_extensions* ext = gl.ext();
    std::unique_ptr<OPENGL::Ogl_framebuffer> target = gl.bind_rgba_target(shape.width, shape.height, "bare frame");
    if (!target) {
        state.SkipWithError("no target of the frame's size");
        return;
    }
    GLuint depth = 0;
    ext->glGenRenderbuffers(1, &depth);
    ext->glBindRenderbuffer(GL_RENDERBUFFER, depth);
    ext->glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, shape.width, shape.height);
    // This attaches to whichever framebuffer is bound, so it has to follow bind_rgba_target. The
    // packed 24-bit depth and 8-bit stencil match the driver's D24S8 output.
    ext->glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
    GLuint buffers[2] = {};
    ext->glGenBuffers(2, buffers);
    // Six floats a vertex, position then normal: vertex v starts at float 6v and its normal at 6v
    // + 3. That is the 24-byte stride and 12-byte offset given to the pointer calls below.
    std::vector<float> interleaved;
    for (std::uint32_t v = 0; v < mesh().arrays.vertex_count; ++v)
        for (const float* source : {mesh().arrays.positions, mesh().arrays.normals})
            for (int k = 0; k < 3; ++k)
                interleaved.push_back(source[3 * v + k]);
    ext->glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    ext->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(interleaved.size() * 4), interleaved.data(), GL_STATIC_DRAW);
    ext->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    ext->glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(mesh().indices.size() * 4), mesh().indices.data(),
                      GL_STATIC_DRAW);
    // Set once, as the draw lambda never turns these off. Light 0 keeps OpenGL's default values,
    // and lighting is what makes the normals matter.
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    auto draw = [&] {
        frame_state(shape);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        ext->glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        ext->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        // With a buffer bound to GL_ARRAY_BUFFER, the last argument is a byte offset into it and
        // not an address. The bind above must therefore come first.
        glVertexPointer(3, GL_FLOAT, 24, nullptr);
        glNormalPointer(GL_FLOAT, 24, reinterpret_cast<const void*>(12));
        for (int i = 0; i < shape.meshes; ++i) {
            glPushMatrix();
            // Computed inside the timed frame, as driver_frames does, so that both sides pay for
            // it.
            const Matrix4d m = placement(shape, i);
            double gl_m[16];
            // OpenGL reads the 16 values column by column for column vectors. Writing a row-vector
            // matrix out row by row gives that same array, with the x translation m(3, 0) landing
            // at gl_m[12].
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c)
                    gl_m[r * 4 + c] = m(r, c);
            glMultMatrixd(gl_m);
            glDrawElements(GL_TRIANGLES, GLsizei(mesh().indices.size()), GL_UNSIGNED_INT, nullptr);
            glPopMatrix();
        }
        glDisableClientState(GL_NORMAL_ARRAY);
        glDisableClientState(GL_VERTEX_ARRAY);
        ext->glBindBuffer(GL_ARRAY_BUFFER, 0);
        ext->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
        glFinish();
    };
    draw();
    for (auto _ : state)
        draw();
    // The names belong to the context, so they are deleted while `gl` is still alive.
    ext->glDeleteBuffers(2, buffers);
    ext->glDeleteRenderbuffers(1, &depth);
    target->unbind();
    state.SetItemsProcessed(int64_t(state.iterations()) * shape.meshes * int64_t(mesh().indices.size() / 3));
}

// A city of 100 x 100 blocks, one box region each, seen from street level with a wall across
// the street in front of the camera: most blocks in view are behind it.
struct City {
    HWLIB::Mesh_arrays box;
    // Kept as a master set: city_frames hands copies to its hierarchy, which takes them over.
    HWLIB::Bvh_oc::Regions regions;
    std::vector<Matrix4d> placements; // object to world of each block
    City()
    {
        SCENE::Object_tri cube;
        // The bits of i are the coordinates: vertex 5, binary 101, is (1, 0, 1). The cube spans 0
        // to 1, so a block's scale is its size and its translation is its lowest corner.
        for (int i = 0; i < 8; ++i)
            cube.add_vector(SCENE::make_vector3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
        // Each row goes round one face counter-clockwise as seen from outside. Splitting it along
        // the diagonal from f[0] to f[2] keeps that winding in both triangles.
        const std::uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
        for (const auto& f : faces) {
            cube.add_tri(SCENE::Tri{{f[0], f[1], f[2]}});
            cube.add_tri(SCENE::Tri{{f[0], f[2], f[3]}});
        }
        HWLIB::Vertex_attribute_set normals;
        normals.set(HWLIB::VERTEX_NORMALS);
        HWLIB::setup_mesh_arrays(SCENE::Access_object<SCENE::Object_tri>(&cube, nullptr), normals, &box);
        for (int i = 0; i < 10000; ++i) {
            // Blocks are 2 wide on a pitch of 3, leaving gaps of 1. x runs from -150 to 147 and z
            // from -4 back to -301, all ahead of a camera at z = 0.
            const float x = float(i % 100) * 3.0f - 150.0f, z = -float(i / 100) * 3.0f - 4.0f;
            // The remainder spreads heights from 2 to 14 without a random source, so each run
            // builds the same city. Block 1 gives 7919 % 13 = 2 and is 4 high.
            const float height = 2.0f + float((i * 7919) % 13);
            Matrix4d m = Matrix4d::identity();
            m(0, 0) = 2.0;
            m(1, 1) = height;
            m(2, 2) = 2.0;
            m(3, 0) = x;
            m(3, 2) = z;
            // The wall: the first row's block in front of the camera, wide and tall.
            if (i == 50) {
                // The wall spans x from -40 to 40 and keeps its depth, so its near face is 2 units
                // from the camera. The view is only about 4.1 wide there, so the wall fills it.
                m(0, 0) = 80.0;
                m(1, 1) = 60.0;
                m(3, 0) = -40.0;
            }
            placements.push_back(m);
            regions.emplace_back(new HWLIB::Bvh::Region);
            HWLIB::Bvh::Region* r = regions.back().get();
            // The index ties a region to placements[i]; the draw callback looks the matrix up by
            // it, so the two lists must stay in the same order.
            r->m_leaf_id = TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i));
            r->m_region_index = 0;
            // Taken from the matrix after the wall's changes, so the box encloses what is drawn:
            // block 50 gets (-40, 0, -4) to (40, 60, -2). A box smaller than its block could have
            // it culled while in sight.
            r->m_bbox.min = qv::math::Vector<float, 3>(float(m(3, 0)), 0.0f, float(m(3, 2)));
            r->m_bbox.max = qv::math::Vector<float, 3>(float(m(3, 0) + m(0, 0)), float(m(1, 1)), float(m(3, 2) + m(2, 2)));
        }
    }
};

// The camera at (0, 1.7, 0) looking down -z, 60 degrees wide, for row vectors.
Matrix4d city_projection()
{
    Matrix4d p = Matrix4d::identity();
    // The 30-degree half angle sets the top edge, so the 60 degrees are the vertical angle. The
    // width follows from the aspect ratio and comes to about 91 degrees.
    const double n = 0.5, f = 500, t = n * std::tan(3.14159265358979 / 6), r = t * WIDTH / HEIGHT;
    p(0, 0) = n / r;
    p(1, 1) = n / t;
    p(2, 2) = -(f + n) / (f - n);
    p(3, 2) = -2 * f * n / (f - n);
    // This makes w equal to -z, the distance ahead of the camera. With the two depth terms above,
    // z = -0.5 maps to -1 after the division and z = -500 to 1.
    p(2, 3) = -1;
    p(3, 3) = 0;
    return p;
}

// The two city benchmarks differ only in `culling`, which picks the traversal at the end of set-up
// in `draw`; scene, camera and block callback are shared.
void city_frames(benchmark::State& state, bool culling)
{
    OPENGL::Ogl_renderer driver;
    if (!driver.init(OPENGL::TESTING::test_display().c_str())) {
        state.SkipWithError("the driver did not set up");
        return;
    }
    HWLIB::Hw_render_output_param colour;
    colour.width = WIDTH;
    colour.height = HEIGHT;
    colour.output_type = HWLIB::Hw_render_output_param::COLOR;
    colour.target_kind = 0;
    colour.format = HWLIB::PIXFMT_R8G8B8A8;
    colour.type_code = ATTR::TYPE_RGBA;
    colour.name = "result";
    HWLIB::Hw_render_output_param depth = colour;
    depth.output_type = HWLIB::Hw_render_output_param::DEPTH_STENCIL;
    depth.format = HWLIB::PIXFMT_D24S8;
    depth.type_code = ATTR::TYPE_INT32;
    HWLIB::Hw_render_output_set* set = driver.get_context()->set_current_output_set({colour, depth});
    if (!set || !set->activate(0)) {
        state.SkipWithError("no 1080p output set");
        return;
    }
    // Static, because the library may call this function several times while it settles the
    // iteration count, and the 10,000 blocks need building only once.
    static City city;
    HWLIB::Vertex_attribute_set attributes;
    attributes.set(HWLIB::VERTEX_NORMALS);
    HWLIB::Vbo_cache_key key;
    key.tag = 1;
    // All blocks, the wall included, are this one cube under different matrices.
    const HWLIB::Intrusive_ptr<HWLIB::Render_mesh_info> cube = driver.cache_primitive(
        key, HWLIB::Intrusive_ptr<HWLIB::I_mesh_meta_data>(), HWLIB::PRIM_TRIANGLES, city.box.arrays, attributes);
    if (!cube) {
        state.SkipWithError("the vertex-buffer cache refused the block");
        return;
    }
    HWLIB::Bvh_oc hierarchy(&driver);
    HWLIB::Bvh_oc::Regions regions;
    // set_regions is given the vector by move, so it gets fresh copies and the static city stays
    // whole for the next call.
    for (const auto& r : city.regions)
        regions.emplace_back(new HWLIB::Bvh::Region(*r));
    hierarchy.set_regions(std::move(regions), {});
    Matrix4d view = Matrix4d::identity();
    // Moving the world down by 1.7 is the same as raising the eye by 1.7. It must agree with `eye`
    // below, which the hierarchy uses in place of this matrix's inverse.
    view(3, 1) = -1.7;
    const Matrix4d projection = city_projection();
    const float eye[3] = {0.0f, 1.7f, 0.0f}, direction[3] = {0.0f, 0.0f, -1.0f};
    std::uint64_t drawn = 0;
    const HWLIB::Bvh_oc::Draw_region block = [&](const TRAVERSE::Leaf_id& id, std::uint32_t, int) {
        driver.push_transform(city.placements[id.m_index]);
        driver.render_cached_primitive(*cube, HWLIB::PRIM_TRIANGLES, attributes, 0, city.box.arrays.index_count);
        driver.pop_transform();
        ++drawn;
    };
    auto draw = [&] {
        driver.begin_render();
        glViewport(0, 0, WIDTH, HEIGHT);
        glMatrixMode(GL_PROJECTION);
        double m[16];
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[r * 4 + c] = projection(r, c);
        glLoadMatrixd(m);
        glMatrixMode(GL_MODELVIEW);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                m[r * 4 + c] = view(r, c);
        glLoadMatrixd(m);
        driver.clear_buffers();
        // Runs every frame before either traversal. With row vectors the view comes first in the
        // product.
        hierarchy.prepare(eye, direction, 0.5f, view * projection);
        if (culling)
            hierarchy.traverse_and_render_opaque(block, 0, 1, nullptr);
        else
            hierarchy.render_opaque_simple(block, 0);
        driver.end_render();
        glFinish();
    };
    draw();
    // The warm-up frame went through the same callback, so its blocks are taken out of the count.
    drawn = 0;
    for (auto _ : state)
        draw();
    set->deactivate();
    // Average blocks drawn per timed frame, which shows how much the culling left out. The lower
    // bound of 1 avoids a division by zero.
    state.counters["blocks"] = double(drawn) / double(std::max<std::uint64_t>(1, state.iterations()));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void city_culled(benchmark::State& state) { city_frames(state, true); }
void city_unculled(benchmark::State& state) { city_frames(state, false); }

// Wall time is used because the thread spends part of a frame waiting in glFinish. UseRealTime
// also adds "/real_time" to the benchmark's name, which the pairs in main depend on.
BENCHMARK_CAPTURE(driver_frames, full_hd, FULL_HD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(bare_frames, full_hd, FULL_HD)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(driver_frames, triangles, TRIANGLES)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(bare_frames, triangles, TRIANGLES)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(city_culled)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(city_unculled)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // Each string must match a registered name exactly: function, then the capture's label if
    // there is one, then the real-time suffix. The measured side comes first and its peer second.
    return vesk_bench::run_with_ratios(argc, argv,
                                       {{"driver_frames/full_hd/real_time", "bare_frames/full_hd/real_time"},
                                        {"driver_frames/triangles/real_time", "bare_frames/triangles/real_time"},
                                        {"city_culled/real_time", "city_unculled/real_time"}});
}
