// Framebuffer objects, their render targets, the binding stack and the status report, on the
// real driver; every drawing is read back.
#include "opengl/ext/ogl_debug.h"
#include "opengl/ogl_framebuffer.h"
#include "opengl/ogl_framebuffer_manager.h"
#include "opengl/ogl_texture.h"
#include "opengl/ogl_texture_manager.h"
#include "opengl/testing/ogl_test_context.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace QV {
namespace OPENGL {
namespace {

using LOG::TESTING::Log_capture;

// Supplies a context and small attachments. The framebuffers are locals of the tests, so they are
// destroyed before the context of the fixture, which their release needs.
class Framebuffer_test : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(gl.ready()) << gl.problem(); }

    // Format 25 is RGBA8. The tests hand the result straight to attach_render_target and keep no
    // pointer of their own, so the framebuffer's shared pointer is what keeps the buffer alive.
    std::shared_ptr<Ogl_renderbuffer> colour_buffer(int w, int h, int samples = 1)
    {
        return std::make_shared<Ogl_renderbuffer>(gl.rc(), Ogl_pixmap_format(25, gl.ext(), ATTR::TYPE_ILLEGAL),
                                                  w, h, samples);
    }
    std::shared_ptr<Ogl_rendertexture> colour_texture(int w, int h)
    {
        Ogl_texture* t = gl.rc()->get_ogl_texture_manager()->create_ogl_texture_buffer();
        // The null data pointer asks for storage without an upload. The storage has to exist
        // before the texture is wrapped as a render target.
        t->create(nullptr, GL_TEXTURE_2D, 25, unsigned(w), unsigned(h), 1);
        return std::make_shared<Ogl_rendertexture>(gl.rc(), t, 1);
    }
    // Asks the driver and not the manager, so the tests can compare the two. Starting from -1
    // keeps a query that failed from looking like the default framebuffer, 0.
    GLint bound_draw() const
    {
        GLint name = -1;
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &name);
        return name;
    }
    void clear_to(float r, float g, float b)
    {
        glClearColor(r, g, b, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    TESTING::Ogl_test_context gl;
};

// A is cleared to red and B to green, so the pixel read after an unbind tells which of them is
// really bound, apart from what the manager reports.
TEST_F(Framebuffer_test, nested_binds_rebind_what_lies_below)
{
    Log_capture log(0xFFF);
    Ogl_framebuffer a(gl.rc(), "A"), b(gl.rc(), "B");
    a.attach_render_target(GL_COLOR_ATTACHMENT0, colour_buffer(4, 4));
    b.attach_render_target(GL_COLOR_ATTACHMENT0, colour_buffer(4, 4));
    Ogl_framebuffer_manager* m = gl.rc()->get_framebuffer_manager();
    EXPECT_EQ(nullptr, m->get_bound_framebuffer());
    ASSERT_TRUE(a.bind());
    clear_to(1, 0, 0);
    ASSERT_TRUE(b.bind());
    EXPECT_EQ(GLint(b.get_gl_name()), bound_draw());
    clear_to(0, 1, 0);
    // Cleared so that the messages matched below can only come from the unbinds.
    log.clear();
    EXPECT_TRUE(b.unbind());
    EXPECT_TRUE(log.has("Rebinding: \"A\" (" + std::to_string(a.get_gl_name()) + ")"));
    EXPECT_EQ(GLint(a.get_gl_name()), bound_draw());
    EXPECT_EQ(255, gl.pixel(1, 1)[0]);
    EXPECT_EQ(0, gl.pixel(1, 1)[1]);
    EXPECT_TRUE(a.unbind());
    EXPECT_TRUE(log.has("Rebinding: DEFAULT (0)"));
    EXPECT_EQ(0, bound_draw());
    // An unbind with nothing bound changes nothing.
    EXPECT_FALSE(a.unbind());
    // The refused unbind has not pushed the depth below zero.
    EXPECT_EQ(0u, m->depth());
}

// Past the limit a bind only logs: all 23 succeed, and two of them add the message. The same
// framebuffer takes one stack entry per bind, so it needs 23 unbinds to get back to the default.
TEST_F(Framebuffer_test, deep_stacks_warn_past_twenty)
{
    Log_capture log(0xFFF);
    Ogl_framebuffer a(gl.rc(), "deep");
    a.attach_render_target(GL_COLOR_ATTACHMENT0, colour_buffer(2, 2));
    for (int i = 0; i < 23; ++i)
        ASSERT_TRUE(a.bind());
    EXPECT_EQ(2, log.count(LOG::SEV_DEBUG, "The hard limit of the FBO stack has been exceeded"));
    for (int i = 0; i < 23; ++i)
        EXPECT_TRUE(a.unbind());
    EXPECT_EQ(0, bound_draw());
}

TEST_F(Framebuffer_test, removing_a_bound_framebuffer_rebinds_the_one_below)
{
    Ogl_framebuffer a(gl.rc(), "below");
    a.attach_render_target(GL_COLOR_ATTACHMENT0, colour_buffer(2, 2));
    ASSERT_TRUE(a.bind());
    {
        Ogl_framebuffer top(gl.rc(), "top");
        top.attach_render_target(GL_COLOR_ATTACHMENT0, colour_buffer(2, 2));
        ASSERT_TRUE(top.bind());
        ASSERT_TRUE(top.bind());
        // The framebuffer was bound twice, and remove has to take out both entries. If one stayed,
        // the stack would point to an object that is destroyed at the end of this block.
        gl.rc()->get_framebuffer_manager()->remove(&top);
        EXPECT_EQ(&a, gl.rc()->get_bound_framebuffer());
        EXPECT_EQ(GLint(a.get_gl_name()), bound_draw());
    }
    // The destructor of top runs after its entries are gone, and it must not take the entry of the
    // framebuffer below instead.
    EXPECT_EQ(&a, gl.rc()->get_bound_framebuffer());
    EXPECT_TRUE(a.unbind());
}

TEST_F(Framebuffer_test, sizes_and_buffers_follow_the_attachments)
{
    Log_capture log(0xFFF);
    Ogl_framebuffer f(gl.rc(), "sizes");
    f.attach_render_target(GL_COLOR_ATTACHMENT2, colour_texture(256, 128));
    EXPECT_EQ(256, f.get_width());
    EXPECT_EQ(128, f.get_height());
    f.attach_render_target(GL_COLOR_ATTACHMENT0, colour_buffer(64, 64));
    // The smaller attachment does not shrink the size: 64 by 64 beside 256 by 128 leaves the width
    // at 256.
    EXPECT_EQ(256, f.get_width());
    const std::set<GLenum> both{GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT2};
    EXPECT_EQ(both, f.get_draw_buffers());
    // The read buffer is state of each framebuffer, so this one has to be bound to be asked. It is
    // bound directly through GL for reading only, which leaves the manager's stack alone, and the
    // default is put back afterwards.
    auto read_buffer = [this, &f] {
        GLint read = -1;
        gl.ext()->glBindFramebuffer(GL_READ_FRAMEBUFFER, f.get_gl_name());
        glGetIntegerv(GL_READ_BUFFER, &read);
        gl.ext()->glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        return read;
    };
    // The lowest attachment is the one read from, although GL_COLOR_ATTACHMENT2 was attached
    // first.
    EXPECT_EQ(GLint(GL_COLOR_ATTACHMENT0), read_buffer());
    log.clear();
    // Attaching to an occupied point is allowed: the old target is detached first, and both steps
    // are logged.
    f.attach_render_target(GL_COLOR_ATTACHMENT0, colour_buffer(64, 64));
    EXPECT_TRUE(log.contains("Another rendertarget is currently attached"));
    EXPECT_TRUE(log.contains("Detached GL_COLOR_ATTACHMENT0 from FBO \"sizes\""));
    f.detach_all();
    EXPECT_EQ(0, f.get_width());
    EXPECT_EQ(0, f.get_height());
    // With no colour attachment left there is nothing to read from, and the size is back to 0 by
    // 0.
    EXPECT_EQ(GLint(GL_NONE), read_buffer());
    EXPECT_TRUE(log.contains("Ogl_framebuffer::print_status(): The FBO \"sizes\" is empty."));
}

// The driver picks the object names and their digits set the column widths, so the expected text
// is built from the names at run time.
TEST_F(Framebuffer_test, status_report_is_a_table_of_what_the_driver_holds)
{
    Ogl_framebuffer f(gl.rc(), "report");
    auto colour = colour_texture(512, 512);
    f.attach_render_target(GL_COLOR_ATTACHMENT0, colour);
    f.attach_render_target(GL_DEPTH_ATTACHMENT,
                           std::make_shared<Ogl_renderbuffer>(gl.rc(), Ogl_pixmap_format(33, gl.ext(), ATTR::TYPE_ILLEGAL),
                                                              512, 512, 1));
    ASSERT_TRUE(f.is_complete());
    const auto depth = std::static_pointer_cast<Ogl_renderbuffer>(f.get_attachment(GL_DEPTH_ATTACHMENT));
    const std::string t = std::to_string(colour->get_texture_handle());
    const std::string r = std::to_string(depth->get_renderbuffer());
    // Columns as wide as their widest cell, one blank between them; the empty sample
    // column still takes its blank.
    std::string c2a = "TEXTURE (" + t + "),", c2b = "RENDERBUFFER (" + r + "),";
    // With one-digit names the cells are 12 and 17 characters long, so the texture cell gets five
    // blanks of padding.
    const size_t w2 = std::max(c2a.size(), c2b.size());
    c2a.resize(w2, ' ');
    c2b.resize(w2, ' ');
    const std::string expected = "- COLOR0: " + c2a + " RGBA8,             512x512 \n" +
                                 "- DEPTH:  " + c2b + " DEPTH_COMPONENT24, 512x512 \n\n";
    EXPECT_EQ(expected, f.attachment_report());

    Log_capture log(0xFFF);
    f.print_status();
    // The logger hands the report on line by line.
    EXPECT_TRUE(log.has("Framebuffer object \"report\" (" + std::to_string(f.get_gl_name()) + ")"));
    EXPECT_TRUE(log.has("- DEPTH:  " + c2b + " DEPTH_COMPONENT24, 512x512 "));
}

// Format 33 is a depth format, which cannot serve as a colour attachment.
TEST_F(Framebuffer_test, incomplete_framebuffers_are_reported_and_refused)
{
    Log_capture log(0xFFF);
    Ogl_framebuffer f(gl.rc(), "incomplete");
    // A depth-only attachment with an undefined colour format makes an attachment
    // without storage.
    f.attach_render_target(GL_COLOR_ATTACHMENT0,
                           std::make_shared<Ogl_renderbuffer>(gl.rc(), Ogl_pixmap_format(33, gl.ext(), ATTR::TYPE_ILLEGAL),
                                                              8, 8, 1));
    EXPECT_FALSE(f.is_complete());
    EXPECT_TRUE(log.contains("Draw framebuffer incomplete (GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT)"));
    EXPECT_FALSE(f.bind());
    EXPECT_TRUE(log.contains("Binding FBO \"incomplete\""));
    EXPECT_EQ(0, bound_draw());
    // The refused bind left the default framebuffer bound but still took its place on the stack:
    // unbind succeeds here, where it returns false on an empty stack. A caller therefore pairs
    // unbind even with a bind that failed.
    EXPECT_TRUE(f.unbind());
}

// Asks for 4 samples and expects a plain buffer of 1, on a context that offers no matching mode.
// The fallback is logged and leaves no GL error behind.
TEST_F(Framebuffer_test, multisampling_without_coverage_modes_falls_back_to_one_sample)
{
    Log_capture log(0xFFF);
    auto buffer = colour_buffer(16, 16, 4);
    EXPECT_FALSE(buffer->is_multisampled());
    EXPECT_EQ(1, buffer->get_color_samples());
    EXPECT_EQ(1, buffer->get_coverage_samples());
    EXPECT_EQ(1.0f, buffer->get_sample_weight());
    EXPECT_TRUE(log.contains("No combination of coverage/color samples was found."));
    EXPECT_TRUE(gl.drain_errors().empty());
    Ogl_framebuffer f(gl.rc(), "single");
    f.attach_render_target(GL_COLOR_ATTACHMENT0, buffer);
    // Name 0 means that there is no separate multisampled framebuffer, so the clear below can be
    // read back without a resolve.
    EXPECT_EQ(0u, f.get_multisample_gl_name());
    ASSERT_TRUE(f.bind());
    clear_to(0, 0, 1);
    EXPECT_EQ(255, gl.pixel(15, 15)[2]);
    EXPECT_TRUE(f.unbind());
}

// The modes are tried in list order. A request for (8, 8) passes over {8, 4} and {16, 4}, whose
// second number is too small, and takes {16, 8}. (16, 16) finds none and gives (0, 0), as an empty
// list does. (2, 16) still gives {8, 4}, so a second number above the first does not rule out a
// mode.
TEST(Ogl_multisampled_target, coverage_modes_pick_the_first_that_reaches)
{
    const std::vector<std::pair<int, int>> modes = {{8, 4}, {16, 4}, {16, 8}};
    EXPECT_EQ(std::make_pair(8, 4), Ogl_multisampled_target::choose_coverage_mode(modes, 8, 4));
    EXPECT_EQ(std::make_pair(16, 8), Ogl_multisampled_target::choose_coverage_mode(modes, 8, 8));
    EXPECT_EQ(std::make_pair(0, 0), Ogl_multisampled_target::choose_coverage_mode(modes, 16, 16));
    EXPECT_EQ(std::make_pair(8, 4), Ogl_multisampled_target::choose_coverage_mode(modes, 2, 16));
    EXPECT_EQ(std::make_pair(0, 0), Ogl_multisampled_target::choose_coverage_mode({}, 8, 4));
}

TEST_F(Framebuffer_test, oversized_renderbuffers_and_odd_targets_are_logged)
{
    Log_capture log(0xFFF);
    GLint max = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &max);
    // The limit differs between drivers, so it is queried and exceeded by one.
    Ogl_renderbuffer big(gl.rc(), Ogl_pixmap_format(25, gl.ext(), ATTR::TYPE_ILLEGAL), max + 1, 10, 1);
    EXPECT_TRUE(log.contains("The maximum render buffer size of " + std::to_string(max) + " has been exceeded."));
    // The oversized request can leave a GL error pending, which must not be taken for one of the
    // texture calls that follow.
    gl.drain_errors();
    // Declared before the target that is given its address, so it outlives that target.
    Ogl_texture array(gl.rc());
    array.create(nullptr, GL_TEXTURE_2D_ARRAY, 25, 4, 4, 1);
    Ogl_rendertexture target(gl.rc(), &array, 1);
    EXPECT_TRUE(log.has("Texture target GL_TEXTURE_2D_ARRAY is not supported by the FBO implementation."));
}

// Clears to green, offloads the unbound framebuffer and binds it again. The pixel read at the end
// shows that the contents came back along with the storage.
TEST_F(Framebuffer_test, offloaded_framebuffers_come_back_with_their_pixels)
{
    Ogl_framebuffer f(gl.rc(), "offload");
    f.attach_render_target(GL_COLOR_ATTACHMENT0, colour_buffer(8, 8));
    ASSERT_TRUE(f.bind());
    clear_to(0, 1, 0);
    ASSERT_TRUE(f.unbind());
    ASSERT_TRUE(f.offload());
    EXPECT_TRUE(f.is_offloaded());
    // The internal bind refuses an offloaded framebuffer; bind is the call that restores it first
    // and clears the offloaded state.
    EXPECT_FALSE(f.bind_internal());
    ASSERT_TRUE(f.bind());
    EXPECT_FALSE(f.is_offloaded());
    const auto p = gl.pixel(4, 4);
    EXPECT_EQ(0, p[0]);
    EXPECT_EQ(255, p[1]);
    EXPECT_TRUE(f.unbind());
}

TEST_F(Framebuffer_test, destroying_a_bound_framebuffer_unbinds_it_first)
{
    Ogl_framebuffer a(gl.rc(), "outer");
    a.attach_render_target(GL_COLOR_ATTACHMENT0, colour_buffer(2, 2));
    ASSERT_TRUE(a.bind());
    {
        Ogl_framebuffer inner(gl.rc(), "inner");
        inner.attach_render_target(GL_COLOR_ATTACHMENT0, colour_buffer(2, 2));
        // Left bound on purpose: the destructor at the end of this block has to take the entry off
        // the stack and rebind the outer framebuffer, or the unbind of a below would not find it
        // on top.
        ASSERT_TRUE(inner.bind());
    }
    EXPECT_EQ(GLint(a.get_gl_name()), bound_draw());
    EXPECT_TRUE(a.unbind());
}

} // namespace
} // namespace OPENGL
} // namespace QV
