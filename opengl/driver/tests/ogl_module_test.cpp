/*
 * Checks the decisions made around creating a renderer, mostly by feeding plain values to static
 * functions and comparing the answers. Configuration values become options, and those options,
 * together with the GPU's memory, become the texture and vertex buffer limits. The extension lists
 * and the messages for an unmet requirement are checked as data. The last test replaces the
 * module's set-up step with a scripted one, so that it can count which displays are really tried.
 */
#include "opengl/driver/ogl_module.h"
#include "opengl/driver/ogl_renderer.h"

#include "base/config/config.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace QV {
namespace OPENGL {
namespace {

TEST(Opengl_options, read_from_the_configuration)
{
    // Without a registry the defaults hold; -1 in a memory option means that no value was given.
    const Opengl_options none = Opengl_options::read(nullptr);
    EXPECT_TRUE(none.use_occlusion_culling);
    EXPECT_EQ(-1, none.vbo_cache_memory);
    EXPECT_EQ(-1, none.texture_memory);

    // Each row sets one key and expects the other options to keep their defaults. Floats are cut
    // towards zero, so 1.9 gives 1 and -2.7 gives -2. A text with trailing characters, a bool for
    // a memory size and a float beyond the int range leave -1. For culling, zero and "false"
    // switch it off, while an unknown word keeps it on.
    const struct {
        const char* key;
        detail::any value;
        bool occlusion;
        int vbo, texture;
    } cases[] = {
        {"vbo_cache_memory", detail::any(std::string("0")), true, 0, -1},
        {"vbo_cache_memory", detail::any(1.9f), true, 1, -1},
        {"vbo_cache_memory", detail::any(-2.7f), true, -2, -1},
        {"texture_memory", detail::any(500000000), true, -1, 500000000},
        {"texture_memory", detail::any(std::string("12x")), true, -1, -1},
        {"texture_memory", detail::any(true), true, -1, -1},
        {"texture_memory", detail::any(1e12f), true, -1, -1},
        {"use_occlusion_culling", detail::any(0.0f), false, -1, -1},
        {"use_occlusion_culling", detail::any(std::string("false")), false, -1, -1},
        {"use_occlusion_culling", detail::any(std::string("maybe")), true, -1, -1},
        {"use_occlusion_culling", detail::any(false), false, -1, -1},
        {"use_occlusion_culling", detail::any(3), true, -1, -1},
    };
    for (const auto& c : cases) {
        // A fresh registry for each row keeps an earlier row's value from reaching this one.
        CONFIG::Config_registry_impl registry;
        registry.add_value(c.key, c.value);
        const Opengl_options o = Opengl_options::read(&registry);
        EXPECT_EQ(c.occlusion, o.use_occlusion_culling) << c.key;
        EXPECT_EQ(c.vbo, o.vbo_cache_memory) << c.key;
        EXPECT_EQ(c.texture, o.texture_memory) << c.key;
    }
}

TEST(Ogl_renderer, vendor_only_extensions_are_not_required)
{
    // Both lists end with a null pointer. The map's size counts distinct names, and its keys let
    // the second loop show that no optional extension is also required.
    std::map<std::string, int> required;
    for (const char* const* name = Ogl_renderer::s_required_opengl_extensions; *name; ++name)
        ++required[*name];
    EXPECT_EQ(11u, required.size());
    for (const char* const* name = Ogl_renderer::s_optional_opengl_extensions; *name; ++name)
        EXPECT_EQ(0u, required.count(*name)) << *name;
    EXPECT_EQ(1u, required.count("GL_NV_depth_clamp"));
}

TEST(Ogl_renderer, requirement_messages)
{
    // An empty list means that the requirements are met.
    EXPECT_TRUE(Ogl_renderer::requirement_messages("4.5", true, {}).empty());
    const std::vector<std::string> old = Ogl_renderer::requirement_messages("1.5 Mesa", false, {});
    ASSERT_EQ(3u, old.size());
    EXPECT_EQ("Your GPU does not meet the OpenGL renderer's minimum requirements", old[0]);
    EXPECT_EQ("OpenGL 2.0 support is required, your version is 1.5 Mesa\n", old[1]);
    EXPECT_EQ("Please consider updating your graphics drivers", old[2]);
    // The version is good enough here, so its line is left out and each missing extension gets a
    // line of its own, in the order given.
    const std::vector<std::string> lacking =
        Ogl_renderer::requirement_messages("2.1", true, {"GL_EXT_timer_query", "GL_NV_depth_clamp"});
    const std::vector<std::string> expect = {"Your GPU does not meet the OpenGL renderer's minimum requirements",
                                             "The following OpenGL extensions are missing:\n",
                                             "GL_EXT_timer_query\n", "GL_NV_depth_clamp\n",
                                             "Please consider updating your graphics drivers"};
    EXPECT_EQ(expect, lacking);
    // Both failing: one requirement line, the version, the list, the advice.
    EXPECT_EQ(5u, Ogl_renderer::requirement_messages("1.4", false, {"GL_EXT_abgr"}).size());
}

TEST(Ogl_renderer, resource_limits_from_options_and_gpu_memory)
{
    // An option other than -1 wins; otherwise the limit is the GPU memory in bytes, or 268435456
    // when that memory is reported as 0. So 1048576 KB gives 1048576 * 1024 = 1073741824. 4194304
    // KB gives 2^32, which 32-bit arithmetic would turn into 0. Without the cache the vertex
    // buffer limit is 0.
    const struct {
        int texture, vbo;
        unsigned memory_kb;
        bool cache;
        long long texture_limit, vbo_limit;
    } cases[] = {
        {-1, -1, 0, true, 268435456, 268435456},
        {500000000, -1, 1048576, true, 500000000, 1073741824},
        // 4 GiB of GPU memory does not wrap.
        {-1, 7, 4194304, true, 4294967296ll, 7},
        {-1, -1, 0, false, 268435456, 0},
    };
    for (const auto& c : cases) {
        Opengl_options o;
        o.texture_memory = c.texture;
        o.vbo_cache_memory = c.vbo;
        long long t = 0, v = 0;
        Ogl_renderer::resource_limits(o, c.memory_kb, c.cache, &t, &v);
        EXPECT_EQ(c.texture_limit, t) << c.memory_kb;
        EXPECT_EQ(c.vbo_limit, v) << c.memory_kb;
    }
}

// A module whose set-up answers from a table instead of opening contexts.
class Scripted_module : public Opengl_module_impl {
public:
    std::map<std::string, bool> works;
    // Counts the calls of set_up() for each display, which shows whether create_renderer() tried
    // it or answered from memory.
    std::map<std::string, int> tries;
    bool set_up(Ogl_renderer&, const char* display) override
    {
        ++tries[display];
        // A display missing from the table is inserted as false, so it fails.
        return works[display];
    }
};

TEST(Opengl_module, remembers_the_last_failed_display)
{
    Scripted_module module;
    module.works = {{":1", false}, {":2", false}, {":0", true}, {"", false}};
    EXPECT_EQ(nullptr, module.create_renderer(":1"));
    // The second request fails without another set_up(), so the count stays at 1.
    EXPECT_EQ(nullptr, module.create_renderer(":1"));
    EXPECT_EQ(1, module.tries[":1"]);
    // Only the last failure is remembered.
    EXPECT_EQ(nullptr, module.create_renderer(":2"));
    // The failure of ":2" has replaced that of ":1", so ":1" is tried again.
    EXPECT_EQ(nullptr, module.create_renderer(":1"));
    EXPECT_EQ(2, module.tries[":1"]);
    // A success clears it.
    std::unique_ptr<Ogl_renderer> ok(module.create_renderer(":0"));
    EXPECT_NE(nullptr, ok);
    EXPECT_EQ(nullptr, module.create_renderer(":1"));
    EXPECT_EQ(3, module.tries[":1"]);
    // The default display, named by an empty text, is tried the first time.
    EXPECT_EQ(nullptr, module.create_renderer(""));
    EXPECT_EQ(1, module.tries[""]);
    // A null display counts as the empty one, whose failure was the last, so set_up() is not
    // called again.
    EXPECT_EQ(nullptr, module.create_renderer(nullptr));
    EXPECT_EQ(1, module.tries[""]);
}

} // namespace
} // namespace OPENGL
} // namespace QV
