// Bring-up of rendering contexts on the real display: the log lines with the driver's own
// version strings, the filled entry-point table, failures, driver limits.
#include "opengl/ext/auto_ogl_trace.h"
#include "opengl/ext/ogl_debug.h"
#include "opengl/ogl_rc_glx.h"
#include "opengl/ogl_texture.h"
#include "opengl/testing/ogl_test_context.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace QV {
namespace OPENGL {
namespace {

using LOG::TESTING::Log_capture;

// glGetString returns null when no context is current or the name is unknown. Building a
// std::string from null is undefined, so null becomes an empty string here.
std::string gl_string(GLenum name)
{
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

TEST(Ogl_rc, bring_up_logs_the_drivers_own_strings)
{
    // The capture has to start before the context is built: the lines checked below are written
    // during bring-up, inside the next constructor.
    Log_capture log(0xFFF);
    TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    const std::string version = gl_string(GL_VERSION);
    EXPECT_NE(std::string::npos, version.find("Mesa")) << version;
    // The GPU is named by the display's last digit; the tests run on a display of their own.
    const int gpu = Ogl_rc::gpu_id_of(TESTING::test_display().c_str());
    // The same number is expected in the log here and from get_gpu_id() further down, so the log,
    // the context and gpu_id_of() must agree on how a display name is read.
    EXPECT_TRUE(log.has("Initializing OpenGL Context - GPU(" + std::to_string(gpu) + ")"));
    EXPECT_TRUE(log.has("OpenGL Version: " + version));
    EXPECT_TRUE(log.has("OpenGL Vendor: " + gl_string(GL_VENDOR)));
    EXPECT_TRUE(log.has("OpenGL Renderer: " + gl_string(GL_RENDERER)));
    EXPECT_TRUE(log.has("GLX Display : " + TESTING::test_display()));
    EXPECT_TRUE(log.has("GLX context: Direct"));
    const std::string client = glXGetClientString(gl.glx()->get_xdisplay(), GLX_VERSION);
    EXPECT_TRUE(log.has("GLX version (client): " + client + " "));
    EXPECT_FALSE(gl.rc()->is_limited());
    EXPECT_TRUE(gl.rc()->is_valid());
    EXPECT_EQ(gpu, gl.rc()->get_gpu_id());

    const Ogl_extensions* ext = gl.ext();
    // The version object keeps the driver's full text, here with "Mesa" in it, and still orders by
    // number against a bare "4.5" on the next line.
    EXPECT_EQ(version, ext->gl_version.get_text());
    EXPECT_TRUE(ext->gl_version >= GPU::Version_string("4.5"));
    EXPECT_TRUE(ext->get_glsl_version() >= GPU::Version_string("1.50"));
    EXPECT_EQ(VENDOR_OTHER, ext->vendor); // "Mesa/X.org" or "Mesa"
    EXPECT_TRUE(ext->has_GL_ARB_framebuffer_object);
    EXPECT_TRUE(ext->has_GL_EXT_direct_state_access);
    EXPECT_TRUE(ext->has_GL_ARB_texture_rg);
    EXPECT_TRUE(ext->has_GLX_ARB_create_context);
    // Absent here; the flags say so although glvnd hands out addresses for every name.
    EXPECT_FALSE(ext->has_GL_NV_framebuffer_multisample_coverage);
    EXPECT_FALSE(ext->has_GL_GREMEDY_string_marker);
    EXPECT_NE(nullptr, ext->glBindFramebuffer);
    EXPECT_NE(nullptr, ext->glXChooseFBConfig);
    EXPECT_EQ(ext->gl_extension_names.count("GL_ARB_framebuffer_object"), 1u);
    EXPECT_TRUE(ogl_extension_supported("GL_ARB_framebuffer_object"));
    // "GL_ARB_framebuffer" is the beginning of a name that is listed. A plain substring search
    // through the extension string would accept it, so this pins down matching by whole names.
    EXPECT_FALSE(ogl_extension_supported("GL_ARB_framebuffer"));
    Display* display = gl.glx()->get_xdisplay();
    EXPECT_TRUE(win_sys_extension_supported("GLX_ARB_create_context", Ogl_display{display, 0}));
    EXPECT_TRUE(ext->is_supported("GLX_ARB_create_context"));
    EXPECT_TRUE(gl.rc()->get_stats() != nullptr);
    ASSERT_TRUE(gl.rc()->get_config() != nullptr);
    EXPECT_FALSE(gl.rc()->get_config()->occlusion_queries_allowed_on_multiple_gpus());
}

// A made-up name is planted in one set of names and that group is filled again. The name must be
// gone, which shows that a fill rebuilds its set instead of adding to it, while the other group
// stays as it was.
TEST(Ogl_rc, second_fill_replaces_only_its_own_group)
{
    TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    Ogl_extensions* ext = gl.rc()->edit_ogl_ext();
    // Taken before anything is changed, so that the GL fill below can be shown to leave the window
    // system's set at the same size.
    const size_t glx_words = ext->window_system_extension_names.size();
    ext->gl_extension_names.insert("GL_made_up");
    ext->init_gl_extensions();
    EXPECT_EQ(0u, ext->gl_extension_names.count("GL_made_up"));
    EXPECT_EQ(glx_words, ext->window_system_extension_names.size());
    ext->window_system_extension_names.insert("GLX_made_up");
    ext->init_window_system_extensions(Ogl_display{gl.glx()->get_xdisplay(), 0});
    EXPECT_EQ(0u, ext->window_system_extension_names.count("GLX_made_up"));
    // The flag belongs to the GL group, so the window system's fill that has just run must not
    // have reset it.
    EXPECT_TRUE(ext->has_GL_ARB_framebuffer_object);
}

// The entry points are those GLX names, the same in every context's table.
TEST(Ogl_rc, every_context_gets_the_entry_points_glx_names)
{
    TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    // This table stands apart from any context object. It is filled while the first context is
    // current, and the second table once another context has been brought up, so entry points that
    // depended on the context would show up as a difference.
    Ogl_extensions first;
    first.init_gl_extensions();
    TESTING::Ogl_test_context other;
    ASSERT_TRUE(other.ready()) << other.problem();
    Ogl_extensions second;
    second.init_gl_extensions();
    // Each entry point in the table has its own function type and GLX returns a generic one. Both
    // sides are cast to void* so that the addresses can be compared.
    const auto named = [](const char* name) {
        return reinterpret_cast<void*>(glXGetProcAddressARB(reinterpret_cast<const GLubyte*>(name)));
    };
    // Without this check two null pointers would compare equal below and the test would pass on a
    // table that was not filled.
    ASSERT_NE(first.glUseProgram, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(first.glUseProgram), named("glUseProgram"));
    EXPECT_EQ(reinterpret_cast<void*>(second.glUseProgram), named("glUseProgram"));
    EXPECT_EQ(reinterpret_cast<void*>(second.glBindFramebuffer), named("glBindFramebuffer"));
    EXPECT_EQ(second.has_GL_ARB_framebuffer_object, first.has_GL_ARB_framebuffer_object);
}

TEST(Ogl_rc, failures_leave_an_invalid_context)
{
    Log_capture log(0xFFF);
    {
        // No display name is given, yet the logged line must still name one, "<:0.0>". After the
        // failure the object can still be queried: it reports itself invalid and has no texture
        // manager.
        std::unique_ptr<Ogl_rc> rc = create_ogl_rc(true);
        EXPECT_FALSE(rc->init(nullptr));
        EXPECT_FALSE(rc->is_valid());
        EXPECT_EQ(nullptr, rc->get_texture_manager());
        EXPECT_TRUE(log.has("GLX Context: Cannot open display on <:0.0>"));
    }
    {
        std::unique_ptr<Ogl_rc> rc = create_ogl_rc(true);
        EXPECT_FALSE(rc->init(":97.1"));
        // The GPU number comes from the name and not from a connection: ":97.1" gives 1 although
        // the display could not be opened.
        EXPECT_EQ(1, rc->get_gpu_id());
        EXPECT_TRUE(log.has("GLX Context: Cannot open display on :97.1"));
    }
    {
        // A screen the display does not have: no connection and no context, also for a
        // partial context that makes no version check.
        std::unique_ptr<Ogl_rc> rc = create_ogl_rc(false);
        // The screen is appended to the name, as in ":99" becoming ":99.5", so the test display's
        // name must not carry a screen of its own.
        const std::string name = TESTING::test_display() + ".5";
        EXPECT_FALSE(rc->init(name.c_str()));
        EXPECT_FALSE(rc->make_current());
        // get_xcontext() belongs to the GLX class, hence the downcast. It holds as long as
        // create_ogl_rc() builds an Ogl_rc_glx on this platform.
        EXPECT_TRUE(static_cast<Ogl_rc_glx*>(rc.get())->get_xcontext() == nullptr);
    }
}

// The X error handler is one per process, while contexts come and go. The test follows it through
// two contexts: put in place with the first, kept when one of the two dies, put back when the last
// is gone.
TEST(Ogl_rc, x_error_handler_lives_while_any_context_does)
{
    // The count is process-wide, so it is compared with its value at the start and not with zero.
    const int before = Ogl_rc_glx::living_contexts();
    // Xlib has no call that reads the current handler. XSetErrorHandler returns the previous one,
    // so the handler is read by setting null, which selects Xlib's default, and is put back at
    // once. The same pair of calls is used for every reading below.
    XErrorHandler original = XSetErrorHandler(nullptr);
    XSetErrorHandler(original);
    {
        // Constructing the object is enough to change the handler; init() is not called in this
        // test, so no display is opened.
        std::unique_ptr<Ogl_rc> a = create_ogl_rc(false);
        XErrorHandler installed = XSetErrorHandler(nullptr);
        XSetErrorHandler(installed);
        EXPECT_NE(original, installed);
        std::unique_ptr<Ogl_rc> b = create_ogl_rc(false);
        EXPECT_EQ(before + 2, Ogl_rc_glx::living_contexts());
        // The context that brought the handler in goes first. If its destructor restored the old
        // handler without counting, b would be left without one.
        a.reset();
        XErrorHandler still = XSetErrorHandler(nullptr);
        XSetErrorHandler(still);
        EXPECT_EQ(installed, still);
    }
    EXPECT_EQ(before, Ogl_rc_glx::living_contexts());
    XErrorHandler after = XSetErrorHandler(nullptr);
    XSetErrorHandler(after);
    EXPECT_EQ(original, after);
}

TEST(Ogl_rc, capabilities_of_a_display_restore_the_callers_context)
{
    TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    // The limit read through the caller's own context serves as the reference for what the query
    // on the display returns.
    GLint own = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &own);
    const GLXContext before = glXGetCurrentContext();
    Log_capture log(0xFFF);
    // GL_COMPRESSED_TEXTURE_FORMATS answers with one integer per format, more than 16 here.
    const unsigned names[] = {GL_MAX_TEXTURE_SIZE, GL_MAX_DRAW_BUFFERS, GL_COMPRESSED_TEXTURE_FORMATS,
                              GL_NUM_COMPRESSED_TEXTURE_FORMATS, 0x1234};
    // Filled with -1 so that a slot the call did not write can be told from one it set to 0, as it
    // must for the unknown name 0x1234.
    int values[5] = {-1, -1, -1, -1, -1};
    EXPECT_TRUE(retrieve_opengl_capability(TESTING::test_display().c_str(), names, 5, values));
    EXPECT_EQ(own, values[0]);
    EXPECT_EQ(8, values[1]);
    EXPECT_GT(values[3], 0);
    // The slot has room for one integer although this name answers with a whole list. Its
    // neighbour values[3] is checked as well, and it would show a list that ran over the end of
    // its slot.
    EXPECT_NE(0, values[2]);
    EXPECT_EQ(0, values[4]);
    EXPECT_EQ(2, log.count(LOG::SEV_DEBUG, "does not seem like a capability"));
    // The query needs a context of its own to be current for a while. If the caller's were not put
    // back, the caller's next GL calls would go to the wrong context or to none.
    EXPECT_EQ(before, glXGetCurrentContext());
}

// A display number no X server listens on here: neither its socket file nor its socket in
// the abstract namespace exists, and no server holds its lock.
static std::string absent_display()
{
    // A server's socket in the abstract namespace has no file that access() could find. The kernel
    // lists such sockets in this table, so its text is searched too.
    std::string sockets;
    {
        std::ifstream in("/proc/net/unix");
        std::ostringstream text;
        text << in.rdbuf();
        sockets = text.str();
    }
    // Tries 7391, 7408, 7425 and so on, far above the low numbers that displays usually have.
    for (int n = 7391; n < 65000; n += 17) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
        // A non-zero result from access() counts as "no such file". The socket path is searched
        // with a newline or a blank after it, since the bare path for 7391 would also be found
        // inside the one for 73910.
        if (::access(socket.c_str(), F_OK) != 0 && ::access(lock.c_str(), F_OK) != 0 &&
            sockets.find(socket + "\n") == std::string::npos && sockets.find(socket + " ") == std::string::npos)
            return ":" + std::to_string(n);
    }
    // Reached when every number tried is taken. The caller checks for the empty string before
    // using the name.
    return std::string();
}

TEST(Ogl_rc, capabilities_of_a_missing_display_are_zero)
{
    const unsigned names[] = {GL_MAX_TEXTURE_SIZE};
    // Starts at -1, so the 0 expected below must have been written by the failing call; output
    // slots are cleared even when there is no display.
    int values[1] = {-1};
    const std::string display = absent_display();
    ASSERT_FALSE(display.empty());
    EXPECT_FALSE(retrieve_opengl_capability(display.c_str(), names, 1, values));
    EXPECT_EQ(0, values[0]);
    // This test makes no context of its own, so null is what must be current once the call has
    // failed.
    EXPECT_EQ(nullptr, glXGetCurrentContext());
}

TEST(Ogl_rc, debug_marker_needs_its_extension)
{
    TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    Log_capture log(0xFFF);
    gl.rc()->insert_debug_string("frame 1");
    EXPECT_FALSE(log.contains("frame 1"));
    // The flag is forced on while the entry point is set to null and the text is null as well. The
    // marker must therefore reach the log without a call through the null pointer, and with a text
    // that does not come from the argument.
    gl.rc()->edit_ogl_ext()->has_GL_GREMEDY_string_marker = true;
    gl.rc()->edit_ogl_ext()->glStringMarkerGREMEDY = nullptr;
    gl.rc()->insert_debug_string(nullptr);
    EXPECT_TRUE(log.has("----OpenGl debug marker----"));
}

TEST(Ogl_rc, version_check_and_pending_errors)
{
    TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    Log_capture log(0xFFF);
    // Mesa keeps one error until it is read, so the two are made and reported in turn.
    glEnable(0x1234); // GL_INVALID_ENUM
    // File and line are plain arguments that go into the message as given, so the test can pass
    // invented ones and compare whole lines.
    print_ogl_error("draw.cpp", 7);
    glLineWidth(-1.0f); // GL_INVALID_VALUE
    print_ogl_error("draw.cpp", 7);
    const auto warnings = log.texts(LOG::SEV_WARNING);
    ASSERT_EQ(2u, warnings.size());
    EXPECT_EQ("OpenGL error in file draw.cpp @ line 7: (0x500) GL_INVALID_ENUM", warnings[0]);
    EXPECT_EQ("OpenGL error in file draw.cpp @ line 7: (0x501) GL_INVALID_VALUE", warnings[1]);
    // Reporting an error also consumes it, so nothing is left pending for the steps that follow.
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());

    // Reports are off until pushed, and suspended again inside glBegin/glEnd.
    glEnable(0x1234);
    // The error made just above stays pending, because a suppressed report does not read it. It
    // waits through this call and the next and is reported at the third, which is why the count
    // goes from 2 to 3 with no new faulty GL call.
    print_ogl_error_if_required("draw.cpp", 8);
    EXPECT_EQ(2u, log.texts(LOG::SEV_WARNING).size());
    ogl_push_error_tracing(true, nullptr, 0);
    // Only the flag is set, without a real glBegin. GL does not allow glGetError between glBegin
    // and glEnd, so reporting has to stop there.
    set_inside_begin_end(true);
    print_ogl_error_if_required("draw.cpp", 9);
    EXPECT_EQ(2u, log.texts(LOG::SEV_WARNING).size());
    set_inside_begin_end(false);
    print_ogl_error_if_required("draw.cpp", 10);
    ogl_pop_error_tracing(nullptr, 0);
    EXPECT_EQ(3u, log.texts(LOG::SEV_WARNING).size());

    // The version in the table is overwritten, which shows that the check reads the table and does
    // not ask the driver again. "1.5 Old" is below the minimum, and "2.0" further down is exactly
    // the minimum and passes.
    gl.rc()->edit_ogl_ext()->gl_version = GPU::Version_string("1.5 Old");
    EXPECT_FALSE(gl.rc()->check_version());
    EXPECT_TRUE(log.contains("The minimum version for OpenGL is 2.0 and the current version is: "));
    gl.rc()->edit_ogl_ext()->gl_version = GPU::Version_string("2.0");
    EXPECT_TRUE(gl.rc()->check_version());
    EXPECT_TRUE(gl.rc()->check_required_extensions());
    // Clearing one flag is enough to turn the result, and the log must name the extension that is
    // missing.
    gl.rc()->edit_ogl_ext()->has_GL_EXT_direct_state_access = false;
    EXPECT_FALSE(gl.rc()->check_required_extensions());
    EXPECT_TRUE(log.contains("does not offer GL_EXT_direct_state_access"));
}

TEST(Ogl_rc, screen_names_keep_host_and_display)
{
    // Each row holds a display name, the screen read from it, and the name after switching to
    // screen 1. A screen already there is replaced, so ":1.2" becomes ":1.1". Dots before the
    // colon belong to the host: "a.b.c:0" has screen 0 and becomes "a.b.c:0.1".
    struct Case {
        const char* name;
        int screen;
        const char* screen1;
    } cases[] = {
        {":0", 0, ":0.1"},           {":0.1", 1, ":0.1"},       {":1.2", 2, ":1.1"},
        {"host:3.1", 1, "host:3.1"}, {"host:3", 0, "host:3.1"}, {"a.b.c:0", 0, "a.b.c:0.1"},
        {"", 0, ":0.1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.screen, DETAIL::screen_of(c.name)) << c.name;
        EXPECT_EQ(c.screen1, DETAIL::screen_name(c.name, 1)) << c.name;
    }
    EXPECT_EQ(2, Ogl_rc::gpu_id_of(":0.2"));
    // Anything that is not a number after the dot, a missing screen and a null name all fall back
    // to GPU 0.
    EXPECT_EQ(0, Ogl_rc::gpu_id_of(":0.x"));
    EXPECT_EQ(0, Ogl_rc::gpu_id_of(""));
    EXPECT_EQ(0, Ogl_rc::gpu_id_of(nullptr));
}

} // namespace
} // namespace OPENGL
} // namespace QV

namespace QV {
namespace OPENGL {
namespace {

TEST(Ogl_tracing_wrappers, calls_results_and_errors_are_logged)
{
    TESTING::Ogl_test_context gl;
    ASSERT_TRUE(gl.ready()) << gl.problem();
    Log_capture log(0xFFF);
    glBindTexture_debug(GL_TEXTURE_2D, 0, "draw.cpp", 1);
    EXPECT_TRUE(log.empty()); // both switches start off
    ogl_push_call_tracing(true, nullptr, 0);
    glBindTexture_debug(GL_TEXTURE_2D, 0, "draw.cpp", 2);
    glActiveTexture_debug(GL_TEXTURE1, "draw.cpp", 3, gl.ext());
    // Puts texture unit 0 back, which later GL calls expect to be active; this call accounts for
    // lines[2], which is not compared.
    glActiveTexture_debug(GL_TEXTURE0, "draw.cpp", 3, gl.ext());
    const GLenum error = glGetError_debug("draw.cpp", 4);
    EXPECT_EQ(GLenum(GL_NO_ERROR), error);
    // Program 0 is not a program object, so this call leaves a GL error behind. It is drained
    // before the error reports are tested, as it would otherwise be counted among them.
    const GLint location = glGetUniformLocation_debug(0, "kvd_colour", "draw.cpp", 5, gl.ext());
    (void)location;
    ogl_pop_call_tracing(nullptr, 0);
    const auto lines = log.texts(LOG::SEV_DEBUG);
    // A fatal check, because the lines are indexed below. The count is a lower bound since the
    // result of the last call may add lines of its own.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ("glBindTexture(GL_TEXTURE_2D, 0)", lines[0]);
    EXPECT_EQ("glActiveTexture(GL_TEXTURE1)", lines[1]);
    EXPECT_EQ("glGetError()", lines[3]);
    // Results are printed by enum name, and GL_NO_ERROR shares the value 0 with GL_ZERO, so a
    // clean result reads "GL_ZERO".
    EXPECT_EQ("returned: GL_ZERO", lines[4]);
    EXPECT_EQ("glGetUniformLocation(0, \"kvd_colour\")", lines[5]);

    // Error reports name the caller's file and line; none inside glBegin/glEnd.
    gl.drain_errors();
    log.clear();
    ogl_push_error_tracing(true, nullptr, 0);
    glEnable_debug(0x1234, "draw.cpp", 6);
    // From here until glEnd_debug the wrappers must not call glGetError, which would itself be an
    // error. The flag that is set here is what holds the reports back.
    glBegin_debug(GL_POINTS, "draw.cpp", 7);
    EXPECT_TRUE(is_inside_begin_end());
    glEnd_debug("draw.cpp", 8);
    EXPECT_FALSE(is_inside_begin_end());
    ogl_pop_error_tracing(nullptr, 0);
    EXPECT_TRUE(log.has("OpenGL error in file draw.cpp @ line 6: (0x500) GL_INVALID_ENUM"));
    // One warning in total: neither glBegin_debug nor glEnd_debug may add a report of its own.
    EXPECT_EQ(1, log.count_severity(LOG::SEV_WARNING));
}

} // namespace
} // namespace OPENGL
} // namespace QV

namespace QV {
namespace OPENGL {
namespace {

// Texture names are per context; destroying a context while another is current must delete
// its own objects, not the current context's of the same names.
TEST(Ogl_rc, destroying_a_context_leaves_the_current_ones_objects)
{
    // Held by pointer so that it can be destroyed in the middle of the test, while the second
    // context is alive and current.
    std::unique_ptr<TESTING::Ogl_test_context> first(new TESTING::Ogl_test_context());
    ASSERT_TRUE(first->ready()) << first->problem();
    // The test does not delete this texture. It is left to the teardown of the first context,
    // which is the deletion under test.
    HWLIB::Hw_texture* own = first->rc()->get_texture_manager()->create_texture_buffer();
    ASSERT_NE(nullptr, own);
    const unsigned char texel[4] = {1, 2, 3, 4};
    auto* texture = static_cast<Ogl_texture*>(own);
    ASSERT_TRUE(texture->create(texel, GL_TEXTURE_2D, HWLIB::PIXFMT_R8G8B8A8, 1, 1, 1));
    const GLuint name = texture->get_handle();

    TESTING::Ogl_test_context second;
    ASSERT_TRUE(second.ready()) << second.problem();
    GLuint theirs = 0;
    glGenTextures(1, &theirs);
    // glGenTextures merely reserves a name. It becomes a texture object when first bound, and
    // without that glIsTexture would return false at the end whatever happened.
    glBindTexture(GL_TEXTURE_2D, theirs);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // The test depends on this clash of names. With different names a deletion in the wrong
    // context would hit nothing and go unnoticed.
    ASSERT_EQ(name, theirs) << "both contexts hand out the same first name";
    first.reset();
    // Destroying the first context may have changed which context is current, so the second is
    // selected again before its texture is looked up.
    ASSERT_TRUE(second.rc()->make_current());
    EXPECT_TRUE(glIsTexture(theirs));
    glDeleteTextures(1, &theirs);
}

} // namespace
} // namespace OPENGL
} // namespace QV
