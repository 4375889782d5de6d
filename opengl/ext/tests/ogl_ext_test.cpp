/*
 * Checks the extension table and the tracing helpers without making a GL context current. The name
 * sets are filled by hand through split_words, so lookup and prefix rules can be tested without a
 * driver. The table tests then cover the empty state and a fill that fails. The tracing tests rely
 * on switches and streams belonging to a thread, and read the results back through captured log
 * lines or after a join.
 */
#include "opengl/ext/ogl_debug.h"
#include "opengl/ext/ogl_ext.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace QV {
namespace OPENGL {
namespace {

// A search that stops at its first partial hit would fail here: looking for GL_A in "GL_AB GL_A",
// the first hit ends inside GL_AB and the search has to go on to the second word. A name
// containing a space is refused even where the string holds it verbatim.
TEST(Ogl_extensions, direct_search_takes_whole_words_only)
{
    struct Case {
        const char* name;
        const char* extensions;
        bool found;
    } cases[] = {
        {"GL_EXT_texture", "GL_EXT_texture3D GL_EXT_texture", true},
        {"GL_EXT_tex", "GL_EXT_texture3D GL_EXT_texture", false},
        {"GL_EXT_texture3D", "GL_EXT_texture3D GL_EXT_texture", true},
        {"GL_A", "GL_AB GL_A", true},
        {"GL_A", "GL_AB", false},
        {"GL_A", "XGL_A", false},
        {"GL_A GL_B", "GL_A GL_B", false},
        {"", "GL_A", false},
        {nullptr, "GL_A", false},
        {"GL_A", nullptr, false},
        {"GL_A", "", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.found, extension_in_string(c.name, c.extensions))
            << (c.name ? c.name : "(null)") << " in " << (c.extensions ? c.extensions : "(null)");
}

// The words are separated by two spaces and by a tab, to show that runs of separators yield no
// empty word. The bare "GL_" does enter the GL set, yet is_supported must still refuse it, since a
// prefix alone is not a name. GLX_EXT_texture fails because its prefix sends it to the
// window-system set, which lacks it.
TEST(Ogl_extensions, prefix_dispatch_picks_the_name_set)
{
    Ogl_extensions ext;
    Ogl_extensions::split_words("GL_EXT_texture3D  GL_EXT_texture\tGL_", &ext.gl_extension_names);
    Ogl_extensions::split_words("GLX_SGI_swap_control WGL_ARB_pbuffer", &ext.window_system_extension_names);
    struct Case {
        const char* name;
        bool supported;
    } cases[] = {
        {"GL_EXT_texture", true},    {"GL_EXT_tex", false},        {"GL_", false},
        {"GL", false},               {"gl_EXT_texture", false},    {"GLX_SGI_swap_control", true},
        {"WGL_ARB_pbuffer", true},   {"WGL_ARB_other", false},     {"XYZ_EXT_texture", false},
        {"GL_EXT_texture3D", true},  {"GLX_EXT_texture", false},   {nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.supported, ext.is_supported(c.name)) << (c.name ? c.name : "(null)");
    // Three entries: the two texture names and the bare "GL_"; an empty word from the double space
    // would make it four.
    EXPECT_EQ(3u, ext.gl_extension_names.size());
}

// "ATI and NVIDIA" gives VENDOR_ATI, so ATI must be tested before NVIDIA. With that order case
// matters: "Corporation" contains "ati", and a search that ignored case would take "NVIDIA
// Corporation" for ATI.
TEST(Ogl_extensions, vendor_tests_are_ordered_and_case_sensitive)
{
    struct Case {
        const char* vendor;
        int code;
    } cases[] = {
        {"NVIDIA Corporation", VENDOR_NVIDIA}, {"ATI Technologies Inc.", VENDOR_ATI},
        {"Intel Open Source Technology Center", VENDOR_OTHER}, {"INTEL", VENDOR_INTEL},
        {"ATI and NVIDIA", VENDOR_ATI},        {"SGI", VENDOR_SGI},
        {"Mesa/X.org", VENDOR_OTHER},          {nullptr, VENDOR_OTHER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.code, Ogl_extensions::vendor_of(c.vendor)) << (c.vendor ? c.vendor : "(null)");
}

TEST(Ogl_extensions, new_table_is_empty)
{
    Ogl_extensions ext;
    EXPECT_EQ(nullptr, ext.glBindFramebuffer);
    EXPECT_EQ(nullptr, ext.glXChooseFBConfig);
    EXPECT_FALSE(ext.has_GL_ARB_texture_rg);
    EXPECT_FALSE(ext.has_GLX_SGI_swap_control);
    EXPECT_EQ(VENDOR_OTHER, ext.vendor);
    EXPECT_TRUE(ext.get_glsl_version().get_text().empty());
    // An empty version compares below any real one used here, so a version threshold is not met
    // before the table has been filled.
    EXPECT_TRUE(ext.get_glsl_version() < GPU::Version_string("1.50"));
}

TEST(Ogl_extensions, fill_without_a_current_context_loads_nothing)
{
    LOG::TESTING::Log_capture log(0xFFF);
    Ogl_extensions ext;
    // Seeds a name beforehand: it must be gone after the failed fill, which shows that stale names
    // do not survive init_gl_extensions.
    Ogl_extensions::split_words("GL_ARB_texture_rg", &ext.gl_extension_names);
    ext.init_gl_extensions();
    EXPECT_EQ(nullptr, ext.glBindFramebuffer);
    EXPECT_FALSE(ext.is_supported("GL_ARB_texture_rg"));
    EXPECT_TRUE(ext.gl_version.get_text().empty());
    const auto errors = log.with_severity(LOG::SEV_ERROR);
    ASSERT_EQ(2u, errors.size());
    EXPECT_EQ("GL_VERSION could not be read", errors[0].text);
    EXPECT_EQ(377, errors[0].number);
    // The module is M_HWRC, not the M_OGL that the OGL_ERROR macro passes.
    EXPECT_EQ(SYSTEM::M_HWRC, errors[0].module);
    EXPECT_EQ("GL_SHADING_LANGUAGE_VERSION could not be read", errors[1].text);
    EXPECT_EQ(378, errors[1].number);
}

// Many tokens share a value, and this table pins the one name that is returned: 0x0001 is also
// GL_TRUE and GL_LINES, but must read GL_ONE. GLX tokens answer through the same function, as
// 0x000E and 100000 show, and a value without an entry gives the "[unknown enum]" text instead of
// null.
TEST(Ogl_enum_names, names_of_values)
{
    struct Case {
        unsigned value;
        const char* name;
    } cases[] = {
        {0x1406, "GL_FLOAT"},
        {0x8D70, "GL_RGBA32UI"},
        {0x0507, "[unknown enum]"},
        {0x8C2F, "[unknown enum]"},
        {0x88F9, "[unknown enum]"},
        {0x9127, "[unknown enum]"},
        {0x0000, "GL_ZERO"},
        {0x0001, "GL_ONE"},
        {0x0002, "GL_LINE_LOOP"},
        {0x0100, "GL_ACCUM"},
        {0x0B12, "GL_SMOOTH_POINT_SIZE_RANGE"},
        {0x2000, "GL_S"},
        {0x4000, "GL_LIGHT0"},
        {0x8000, "GL_ABGR_EXT"},
        {0x80A0, "GL_SAMPLE_COVERAGE"},
        {0x84F9, "GL_DEPTH_STENCIL"},
        {0x84F5, "GL_TEXTURE_RECTANGLE"},
        {0x8642, "GL_PROGRAM_POINT_SIZE"},
        {0x88BF, "GL_TIME_ELAPSED_EXT"},
        {0x8CAC, "GL_DEPTH_COMPONENT32F"},
        {0x8D40, "GL_FRAMEBUFFER"},
        {0x8DA9, "GL_FRAMEBUFFER_INCOMPLETE_LAYER_COUNT_ARB"},
        {0x8E22, "GL_TRANSFORM_FEEDBACK_NV"},
        {0xFFFFFFFF, "GL_ALL_ATTRIB_BITS"},
        {0x0500, "GL_INVALID_ENUM"},
        {0x0501, "GL_INVALID_VALUE"},
        {0x0502, "GL_INVALID_OPERATION"},
        {0x0503, "GL_STACK_OVERFLOW"},
        {0x0504, "GL_STACK_UNDERFLOW"},
        {0x0505, "GL_OUT_OF_MEMORY"},
        {0x0506, "GL_INVALID_FRAMEBUFFER_OPERATION"},
        {0x000E, "GLX_ACCUM_RED_SIZE"},
        {100000, "GLX_SAMPLE_BUFFERS"},
        {0x8CD5, "GL_FRAMEBUFFER_COMPLETE"},
        {0x8058, "GL_RGBA8"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.name, gl_enum_to_string(c.value)) << std::hex << c.value;
}

TEST(Ogl_tracing, new_thread_starts_with_both_switches_off)
{
    // All three start as true, so the false values checked below can only come from the new
    // thread.
    bool call = true, error = true, inside = true;
    std::thread([&] {
        call = ogl_is_call_tracing_enabled();
        error = ogl_is_error_tracing_enabled();
        inside = is_inside_begin_end();
    }).join();
    EXPECT_FALSE(call);
    EXPECT_FALSE(error);
    EXPECT_FALSE(inside);
}

// Seven push and pop calls leave three log lines, because a call with a null file name changes the
// switch silently. A pop reports the state it restores: the one at fbo.cpp(12) takes off the true
// entry and logs "disabled".
TEST(Ogl_tracing, push_and_pop_log_with_file_and_line)
{
    LOG::TESTING::Log_capture log(0xFFF);
    ogl_push_error_tracing(true, "fbo.cpp", 10);
    EXPECT_TRUE(ogl_is_error_tracing_enabled());
    ogl_push_error_tracing(false, nullptr, 0);
    EXPECT_FALSE(ogl_is_error_tracing_enabled());
    ogl_pop_error_tracing(nullptr, 0);
    EXPECT_TRUE(ogl_is_error_tracing_enabled());
    ogl_pop_error_tracing("fbo.cpp", 12);
    EXPECT_FALSE(ogl_is_error_tracing_enabled());
    ogl_push_call_tracing(true, "draw.cpp", 3);
    EXPECT_TRUE(ogl_is_call_tracing_enabled());
    ogl_pop_call_tracing(nullptr, 0);
    // An unmatched pop keeps the initial entry.
    ogl_pop_call_tracing(nullptr, 0);
    EXPECT_FALSE(ogl_is_call_tracing_enabled());

    const auto lines = log.texts(LOG::SEV_DEBUG);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("Error tracing enabled for context 0 from fbo.cpp(10)", lines[0]);
    EXPECT_EQ("Error tracing disabled for context 0 from fbo.cpp(12)", lines[1]);
    EXPECT_EQ("Call tracing enabled for context 0 from draw.cpp(3)", lines[2]);
}

TEST(Ogl_tracing, threads_keep_their_own_streams)
{
    // Threads the thread layer never numbered all read id 0; each still has its own stream.
    std::string texts[2];
    // Each thread writes only its own element of texts, so the strings need no lock. The stream is
    // fetched anew in every round and must come back empty; otherwise the last text would hold all
    // 500 entries rather than just "first 499".
    auto work = [&texts](int k) {
        for (int i = 0; i < 500; ++i) {
            std::ostringstream& stream = get_empty_ostringstream();
            stream << (k ? "second " : "first ") << i;
            texts[k] = stream.str();
        }
    };
    std::thread t1(work, 0), t2(work, 1);
    t1.join();
    t2.join();
    EXPECT_EQ("first 499", texts[0]);
    EXPECT_EQ("second 499", texts[1]);
}

} // namespace
} // namespace OPENGL
} // namespace QV
