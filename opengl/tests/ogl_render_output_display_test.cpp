// Render outputs and output sets on the real driver: nine colour outputs and a depth output
// over two framebuffers, cleared and read back; fallbacks, identity and failures; the buffer
// resize against a reference computed here.
#include "opengl/ogl_buffer_resize.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_render_output.h"
#include "opengl/ogl_render_output_set.h"
#include "opengl/testing/ogl_test_context.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace QV {
namespace OPENGL {
namespace {

using LOG::TESTING::Log_capture;
typedef HWLIB::Hw_render_output_param Param;

// Builds one request with the values most tests share. target_kind 1 asks for texture storage;
// tests that need a renderbuffer set it to 0 afterwards. Filter and sample count keep the defaults
// of Param.
Param output(int type, HWLIB::Hw_pixmap_format_enum format, int w = 16, int h = 8,
             const char* name = "")
{
    Param p;
    p.width = w;
    p.height = h;
    p.output_type = type;
    p.target_kind = 1;
    p.format = format;
    p.name = name;
    return p;
}

// GoogleTest builds a new fixture object for every test, so each one gets its own context and
// cannot see the output sets or changed extension flags of another. A fatal failure in SetUp keeps
// the test body from running.
class Output_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.ready()) << gl.problem(); }
    TESTING::Ogl_test_context gl;
};

TEST_F(Output_test, nine_colour_outputs_and_a_depth_output_over_two_parts)
{
    std::vector<Param> params;
    for (int i = 0; i < 9; ++i)
        params.push_back(output(Param::COLOR, HWLIB::PIXFMT_R8G8B8A8, 16, 8, ("c" + std::to_string(i)).c_str()));
    // The depth output sits in the middle of the list, between c2 and c3. Colour outputs must be
    // numbered without it, otherwise index 8 below would mean c7 and not c8.
    params.insert(params.begin() + 3, output(Param::DEPTH, HWLIB::PIXFMT_D24));
    HWLIB::Hw_render_output_set* set = gl.rc()->set_current_output_set(params);
    ASSERT_NE(nullptr, set);
    auto* ogl = static_cast<Ogl_render_output_set*>(set);
    EXPECT_EQ(2u, set->get_num_parts());
    EXPECT_EQ(8, set->get_max_part_outputs(0));
    unsigned part = 0, point = 0;
    // With eight colour outputs to a part, index 8 is the first of the second part: 8 / 8 = 1 and
    // 8 % 8 = 0, hence part 1 and GL_COLOR_ATTACHMENT0.
    ASSERT_TRUE(ogl->locate(8, &part, &point));
    EXPECT_EQ(1u, part);
    EXPECT_EQ(unsigned(GL_COLOR_ATTACHMENT0), point);
    // There is one depth request but two framebuffers. Both need a depth attachment, or depth
    // testing would work in the first part and not in the second.
    for (unsigned p = 0; p < 2; ++p)
        EXPECT_TRUE(ogl->get_part_framebuffer(p)->get_attachment(GL_DEPTH_ATTACHMENT) != nullptr) << p;
    EXPECT_EQ(9u, set->get_output_names(Param::COLOR).size());
    EXPECT_EQ("c8", set->get_output_names(Param::COLOR)[8]);
    // The depth request was made with the default empty name, and the list is expected to have no
    // entry for it.
    EXPECT_TRUE(set->get_output_names(Param::DEPTH).empty());

    // Each output cleared to a colour of its own, through the part's draw buffers.
    for (unsigned p = 0; p < 2; ++p) {
        ASSERT_TRUE(set->activate(p));
        const auto& buffers = ogl->get_part_framebuffer(p)->get_draw_buffers();
        int slot = 0;
        for (GLenum b : buffers) {
            // Rebuilds the overall output index from part and position: part 0 covers 0 to 7, and
            // part 1 starts at 8.
            const int index = int(p) * 8 + slot++;
            const GLfloat colour[4] = {index / 10.0f, 1.0f - index / 10.0f, 0.5f, 1.0f};
            // glClearBufferfv takes the index of a draw buffer and not an attachment. The
            // subtraction gives that index as long as draw buffer i is mapped to attachment i,
            // which is the order the framebuffer's list is read in here.
            gl.ext()->glClearBufferfv(GL_COLOR, GLint(b - GL_COLOR_ATTACHMENT0), colour);
        }
        glClearDepth(0.25);
        glClear(GL_DEPTH_BUFFER_BIT);
        EXPECT_TRUE(set->deactivate());
    }
    // The loop has already deactivated the last part, so there is nothing left to deactivate and
    // the call reports failure.
    EXPECT_FALSE(set->deactivate());
    for (unsigned i = 0; i < 9; ++i) {
        std::vector<unsigned char> pixels(16 * 8 * 4, 0);
        ASSERT_TRUE(set->get_image_data(i, pixels.data())) << i;
        // One step in the index is 0.1 of full red, or 25.5 in 8 bits. Output 8 should read 204 in
        // red and 255 - 204 = 51 in green. The tolerance of 1 covers rounding.
        EXPECT_NEAR(i * 25.5, pixels[0], 1.0) << i;
        EXPECT_NEAR(255 - i * 25.5, pixels[1], 1.0) << i;
        // Looks at blue in the last pixel, byte 4 * 127 + 2 = 510, so an image that was only
        // partly read back would still show its zero fill.
        EXPECT_NEAR(128, pixels[4 * (16 * 8 - 1) + 2], 1.0) << i;
    }
    // Reading the images back must leave no part active and no framebuffer bound, or later drawing
    // would land in an output by accident.
    EXPECT_EQ(-1, ogl->get_active_part());
    EXPECT_EQ(nullptr, gl.rc()->get_bound_framebuffer());
    // The index is out of range and must be refused before the null destination is written to.
    EXPECT_FALSE(set->get_image_data(42, nullptr));
    EXPECT_FALSE(set->remove_output(0));
}

TEST_F(Output_test, the_two_slots_alternate_and_identity_is_ordered)
{
    const std::vector<Param> a = {output(Param::COLOR, HWLIB::PIXFMT_R8G8B8A8, 8, 8, "a"),
                                  output(Param::COLOR, HWLIB::PIXFMT_R32G32B32A32F, 8, 8, "b")};
    const std::vector<Param> b = {output(Param::COLOR, HWLIB::PIXFMT_R8G8B8A8, 4, 4, "x")};
    const std::vector<Param> permuted = {a[1], a[0]};
    EXPECT_EQ(nullptr, gl.rc()->get_current_output_set());
    HWLIB::Hw_render_output_set* sa = gl.rc()->set_current_output_set(a);
    HWLIB::Hw_render_output_set* sb = gl.rc()->set_current_output_set(b);
    ASSERT_NE(nullptr, sa);
    ASSERT_NE(nullptr, sb);
    EXPECT_NE(sa, sb);
    // Asking again for a request that one of the two slots already holds returns the same object,
    // so callers can alternate between two sets without rebuilding either.
    EXPECT_EQ(sa, gl.rc()->set_current_output_set(a));
    EXPECT_EQ(sb, gl.rc()->set_current_output_set(b));
    EXPECT_TRUE(sa->is_same_as(a));
    // The same records in another order name other images.
    EXPECT_FALSE(sa->is_same_as(permuted));
    // The request for b came last, so sb is current and the slot behind sa is the one reused. sa
    // remains a valid pointer but now describes the permuted list; a caller that kept it would see
    // other images behind it.
    HWLIB::Hw_render_output_set* sc = gl.rc()->set_current_output_set(permuted);
    EXPECT_EQ(sa, sc); // the slot that was not current is rebuilt
    EXPECT_EQ("b", sc->get_output_names(0)[0]);
    EXPECT_TRUE(sb->is_same_as(b));
    // A set that was not created holds no request, so it must not pass for one.
    Ogl_render_output_set never;
    EXPECT_FALSE(never.is_same_as(a));
}

TEST_F(Output_test, restrictions_and_refusals)
{
    Log_capture log(0xFFF);
    Ogl_render_output_set set(gl.rc(), "");
    EXPECT_EQ("[Unnamed output set]", set.get_name());
    // A depth output alone makes no framebuffer. It waits until the first colour output opens a
    // part and is then attached to it, as the check two steps further on shows.
    ASSERT_TRUE(set.add_output(output(Param::DEPTH, HWLIB::PIXFMT_D24)));
    EXPECT_EQ(0u, set.get_num_parts());
    ASSERT_TRUE(set.add_output(output(Param::COLOR, HWLIB::PIXFMT_R8G8B8A8)));
    EXPECT_EQ(1u, set.get_num_parts());
    EXPECT_TRUE(set.get_part_framebuffer(0)->get_attachment(GL_DEPTH_ATTACHMENT) != nullptr);
    // The four refusals that follow are a second depth output, a depth-stencil output beside the
    // depth one, a width of 17 in a set of width 16, and renderbuffer storage in a set of
    // textures. Each must leave one line in the log, which the count of 4 confirms.
    EXPECT_FALSE(set.add_output(output(Param::DEPTH, HWLIB::PIXFMT_D24)));
    EXPECT_FALSE(set.add_output(output(Param::DEPTH_STENCIL, HWLIB::PIXFMT_D24S8)));
    EXPECT_FALSE(set.add_output(output(Param::COLOR, HWLIB::PIXFMT_R8G8B8A8, 17, 8)));
    Param renderbuffer = output(Param::COLOR, HWLIB::PIXFMT_R8G8B8A8);
    renderbuffer.target_kind = 0;
    EXPECT_FALSE(set.add_output(renderbuffer));
    EXPECT_EQ(4, log.count(LOG::SEV_DEBUG, "does not meet the set's restrictionswhich are due"));
    EXPECT_EQ(1, set.add_output(output(Param::COLOR, HWLIB::PIXFMT_R8G8B8A8), 2));
    // One colour output was there before and the call above added two, so three are counted; the
    // refused ones left no trace.
    EXPECT_EQ(3u, set.colour_output_count());

    // Without create() the set has no context to build outputs with, so both forms of add_output
    // must refuse and log it instead of using a null context.
    Ogl_render_output_set not_created;
    EXPECT_FALSE(not_created.add_output(output(Param::COLOR, HWLIB::PIXFMT_R8G8B8A8)));
    EXPECT_EQ(0, not_created.add_output(output(Param::COLOR, HWLIB::PIXFMT_R8G8B8A8), 1));
    EXPECT_TRUE(log.has("attempted to add outputs to a set before calling 'create'."));
    // A request of no outputs is no set.
    Ogl_render_output_set empty;
    EXPECT_FALSE(empty.create({}, gl.rc(), "empty"));
    EXPECT_EQ(nullptr, gl.rc()->set_current_output_set({}));
}

TEST_F(Output_test, multisampled_float_outputs_need_integer_textures)
{
    Log_capture log(0xFFF);
    // The fast filter with four samples asks for hardware multisampling, here on a floating point
    // format. That combination is what depends on the integer texture extension.
    Param fast = output(Param::COLOR, HWLIB::PIXFMT_R16G16B16A16F);
    fast.filter = HWLIB::FILTER_FAST;
    fast.samples = 4.0f;
    EXPECT_TRUE(gl.rc()->is_output_set_supported({fast}));
    // Two requests that differ only in size share one answer.
    Param bigger = fast;
    bigger.width = 640;
    EXPECT_TRUE(gl.rc()->is_output_set_supported({bigger}));
    // The same request has just been answered with yes. Once the flag is cleared the answer must
    // change, so an answer kept from before may not hide the state of the extension table.
    gl.rc()->edit_ogl_ext()->has_GL_EXT_texture_integer = false;
    // Asked twice to show that the warning comes with each refusal and not just with the first.
    for (int i = 0; i < 2; ++i)
        EXPECT_FALSE(gl.rc()->is_output_set_supported({fast}));
    EXPECT_EQ(2, log.count(LOG::SEV_WARNING, "does not support multisampling on floating point color buffers"));
    // The set falls back to a request without hardware multisampling.
    HWLIB::Hw_render_output_set* set = gl.rc()->set_current_output_set({fast});
    ASSERT_NE(nullptr, set);
    // Only the sample count is looked at: it has dropped from 4 to 1, so the set was built from an
    // adapted request.
    EXPECT_EQ(1.0f, (*set)[0]->get_param().samples);
    // The comparison is with the request as it was made, not with the adapted one. Otherwise the
    // same request would look new every time and the set would be rebuilt on each call.
    EXPECT_TRUE(set->is_same_as({fast}));
}

// get_compatible_params() is static and works on the request alone, so this test needs no context
// and does not use the fixture.
TEST(Ogl_render_output_set, fallback_levels)
{
    Param gauss = output(Param::COLOR, HWLIB::PIXFMT_L16F);
    gauss.filter = HWLIB::FILTER_GAUSS;
    gauss.samples = 4.0f;
    Param fast = output(Param::COLOR, HWLIB::PIXFMT_R16G16B16A16F);
    fast.filter = HWLIB::FILTER_FAST;
    fast.samples = 9.0f;
    Param depth = output(Param::DEPTH, HWLIB::PIXFMT_D32F);
    const std::vector<Param> list = {gauss, fast, depth};
    // At these levels the outputs are brought to one common filter and sample count. The gauss
    // request with 4 samples prevails over the fast one with 9, and the depth output is changed
    // along with the colour outputs.
    for (int level : {0, 1}) {
        const auto adapted = Ogl_render_output_set::get_compatible_params(list, level);
        ASSERT_EQ(3u, adapted.size());
        for (const Param& p : adapted) {
            EXPECT_EQ(HWLIB::FILTER_GAUSS, p.filter);
            EXPECT_EQ(4.0f, p.samples);
        }
    }
    // Level 2 widens the single-channel float format to three channels but keeps it floating
    // point.
    const auto widened = Ogl_render_output_set::get_compatible_params(list, 2);
    EXPECT_EQ(HWLIB::PIXFMT_R16G16B16F, widened[0].format);
    // Level 4 gives up precision: float colour goes to 8 bits per channel and the 32-bit float
    // depth to 24 bits, while the number of channels of the original request is kept.
    const auto eight = Ogl_render_output_set::get_compatible_params(list, 4);
    EXPECT_EQ(HWLIB::PIXFMT_L8, eight[0].format);
    EXPECT_EQ(HWLIB::PIXFMT_R8G8B8A8, eight[1].format);
    EXPECT_EQ(HWLIB::PIXFMT_D24, eight[2].format);
    const auto a8 = Ogl_render_output_set::get_compatible_params({output(Param::COLOR, HWLIB::PIXFMT_A8)}, 2);
    EXPECT_EQ(HWLIB::PIXFMT_R8G8B8A8, a8[0].format);
    // A format that already has 8 bits in three channels passes through level 3 unchanged.
    const auto bgr = Ogl_render_output_set::get_compatible_params({output(Param::COLOR, HWLIB::PIXFMT_B8G8R8)}, 3);
    EXPECT_EQ(HWLIB::PIXFMT_B8G8R8, bgr[0].format);
    // An empty list says that the level offers no further variant, so a caller that steps through
    // the levels can stop there.
    EXPECT_TRUE(Ogl_render_output_set::get_compatible_params(list, 10).empty());
    // Both fast: the larger count wins and no multisampling is left at level 1.
    Param fast4 = fast;
    fast4.samples = 4.0f;
    const auto fasts = Ogl_render_output_set::get_compatible_params({fast4, fast}, 1);
    EXPECT_EQ(1.0f, fasts[0].samples);
    EXPECT_EQ(HWLIB::FILTER_FAST, fasts[1].filter);
}

TEST_F(Output_test, render_outputs_of_each_storage)
{
    Log_capture log(0xFFF);
    Param p = output(Param::COLOR, HWLIB::PIXFMT_R8G8B8A8, 10, 6);
    p.filter = HWLIB::FILTER_MITCHELL;
    p.samples = 4.0f;
    Ogl_render_output texture_output(p, gl.rc());
    ASSERT_TRUE(texture_output.get_render_target() != nullptr);
    // Four samples form a 2 x 2 grid, so a 10 x 6 output is drawn into a 20 x 12 target and
    // filtered down afterwards.
    EXPECT_EQ(20, texture_output.get_render_target()->width());
    EXPECT_EQ(12, texture_output.get_render_target()->height());
    ASSERT_NE(nullptr, texture_output.get_buffer_resize());
    // The resize step reads from the render target that the output itself holds. If it owned that
    // target too, the target would be released twice.
    EXPECT_FALSE(texture_output.get_buffer_resize()->owns_source());
    // The constructor has already logged a creation. Clearing the log makes sure that a "Created"
    // line found below could come only from the second create().
    log.clear();
    // Creating again with the same parameters succeeds but builds nothing new, which the missing
    // log line shows.
    EXPECT_TRUE(texture_output.create(p, gl.rc()));
    EXPECT_FALSE(log.contains("Created a Render Output"));

    Param fast = p;
    fast.target_kind = 0;
    fast.filter = HWLIB::FILTER_FAST;
    Ogl_render_output buffer_output(fast, gl.rc());
    ASSERT_TRUE(buffer_output.get_renderbuffer() != nullptr);
    // With the fast filter the samples are held by the hardware, so the storage keeps the output's
    // own width of 10 and no doubled grid is needed.
    EXPECT_EQ(10, buffer_output.get_render_target()->width());
    EXPECT_EQ(4, buffer_output.get_ss_descriptor().hardware_samples);

    Param depth = output(Param::DEPTH, HWLIB::PIXFMT_D24);
    Ogl_render_output depth_output(depth, gl.rc());
    // Depth values are not filtered down, so a depth output gets no resize step.
    EXPECT_EQ(nullptr, depth_output.get_buffer_resize());

    Param invalid = p;
    invalid.target_kind = 2;
    EXPECT_FALSE(texture_output.create(invalid, gl.rc()));
    EXPECT_TRUE(log.has("Ogl_render_output::create(): Supplied parameter is not valid."));
    // A refused create() leaves the earlier storage in place, so the output stays usable after a
    // bad request.
    EXPECT_TRUE(texture_output.get_render_target() != nullptr);
}

// The box filter of width 1 at a 2 x 2 grid weighs two texels per axis equally; bilinear
// taps half a texel to each side of an output pixel's centre give the 2 x 2 average.
TEST_F(Output_test, supersampled_outputs_are_filtered_to_their_size)
{
    Param p = output(Param::COLOR, HWLIB::PIXFMT_R8G8B8A8, 8, 4);
    p.filter = HWLIB::FILTER_BOX;
    p.filter_width = 1.0f;
    p.samples = 4.0f;
    const std::vector<Param> list = {p};
    HWLIB::Hw_render_output_set* set = gl.rc()->set_current_output_set(list);
    ASSERT_NE(nullptr, set);
    ASSERT_TRUE(set->activate(0));
    // A 16 x 8 image with a value per texel drawn as points.
    std::vector<unsigned char> image(16 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            // The products wrap at 256, so neighbouring texels differ strongly and a filter tap
            // that is off by one texel shows up. Blue stays a plain ramp that ends at 15 * 16 =
            // 240.
            unsigned char* t = &image[size_t(y * 16 + x) * 4];
            t[0] = static_cast<unsigned char>((x * 37 + y * 11) % 256);
            t[1] = static_cast<unsigned char>((x * 5 + y * 29) % 256);
            t[2] = static_cast<unsigned char>(x * 16);
            t[3] = 255;
        }
    glViewport(0, 0, 16, 8);
    // Sets the raster position directly in window coordinates, so the current matrices have no say
    // in where the image lands.
    gl.ext()->glWindowPos2i(0, 0);
    // A depth test left on could reject the pixels, since glDrawPixels produces ordinary
    // fragments.
    glDisable(GL_DEPTH_TEST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Rows are drawn from the bottom up, so row 0 of the image is the lowest row of the target.
    // The comparison below relies on get_image_data() returning rows in the same order.
    glDrawPixels(16, 8, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    ASSERT_TRUE(set->deactivate());
    std::vector<unsigned char> out(8 * 4 * 4, 0);
    ASSERT_TRUE(set->get_image_data(0, out.data()));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 3; ++c) {
                double sum = 0;
                // Averages the 2 x 2 block of source texels that belongs to one output pixel. For
                // pixel (1, 0) in red these are 74, 111, 85 and 122, which sum to 392 and give 98.
                for (int dy = 0; dy < 2; ++dy)
                    for (int dx = 0; dx < 2; ++dx)
                        sum += image[size_t((2 * y + dy) * 16 + 2 * x + dx) * 4 + size_t(c)];
                EXPECT_NEAR(sum / 4.0, out[size_t(y * 8 + x) * 4 + size_t(c)], 2.0)
                    << x << "," << y << " channel " << c;
            }
}

TEST(Ogl_buffer_resize, kernels)
{
    Log_capture log(0xFFF);
    // Expected weights are normalised to a sum of 1. Taps start at minus half the width and
    // advance by width / taps: a triangle of width 2 with 4 taps is sampled at -1, -0.5, 0 and
    // 0.5, giving 0, 0.5, 1 and 0.5, and after division by 2 the weights in the first row.
    struct Case {
        int filter;
        float width;
        unsigned taps;
        std::vector<float> weights;
    } cases[] = {
        {HWLIB::FILTER_TRIANGLE, 2.0f, 4, {0.0f, 0.25f, 0.5f, 0.25f}},
        {HWLIB::FILTER_BOX, 1.0f, 6, std::vector<float>(6, 1.0f / 6.0f)},
        {7, 1.0f, 2, {0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        const std::vector<float> k = filter_kernel(c.filter, c.width, c.taps);
        ASSERT_EQ(c.weights.size(), k.size());
        for (size_t i = 0; i < k.size(); ++i)
            EXPECT_NEAR(c.weights[i], k[i], 1e-6) << c.filter << " tap " << i;
    }
    // Both lines come from the row with filter id 7: an unknown filter is logged and then treated
    // as the fast one, which weighs its taps equally.
    EXPECT_TRUE(log.has("Using undefined Filter"));
    EXPECT_TRUE(log.has("Using Fast filter: 1.000000"));
    // Gauss of width 4 at -2, -1, 0, 1: the first tap is not cut off.
    const std::vector<float> g = filter_kernel(HWLIB::FILTER_GAUSS, 4.0f, 4);
    // The curve is exp(-3 * x * x / 2.25), where 2.25 is 1.5 squared. The four values are about
    // 0.005, 0.264, 1 and 0.264, so the centre tap ends near 1 / 1.532 = 0.653.
    const double raw[4] = {std::exp(-3.0 * 4 / 2.25), std::exp(-3.0 / 2.25), 1.0, std::exp(-3.0 / 2.25)};
    const double sum = raw[0] + raw[1] + raw[2] + raw[3];
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(raw[i] / sum, g[size_t(i)], 1e-6);
    // The sine quotient is 0 / 0 at the centre, so the value 1 there has to be a case of its own.
    EXPECT_EQ(1.0f, filter_clanczos(0.0f));
    EXPECT_EQ(0.0f, filter_clanczos(3.0f));
    // The Mitchell curve with both parameters at 1/3 has the centre value (6 - 2/3) / 6, about
    // 0.889, and not 1. Kernels therefore have to be normalised by their sum and not by their
    // peak.
    EXPECT_NEAR(5.3333335f / 6.0f, filter_cmitchell(0.0f), 1e-6);
    EXPECT_EQ(0.0f, filter_cmitchell(2.0f));
    // The two sides are cut differently: -2 still returns the small value of the curve, while 1.5
    // on the positive side already returns 0. The first tap of the kernel above depends on this.
    EXPECT_NEAR(std::exp(-3.0 * 4 / 2.25), filter_gauss(-2.0f), 1e-7);
    EXPECT_EQ(0.0f, filter_gauss(1.5f));
}

} // namespace
} // namespace OPENGL
} // namespace QV
