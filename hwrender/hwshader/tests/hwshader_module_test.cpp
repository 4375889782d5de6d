/*
 * Tests how a shader module takes its settings from the configuration, and how its built-in shader
 * texts are looked up. The first fixture clears three configuration keys; its tests write a value,
 * restart the module through start() and query it. Each query runs with two different fallbacks,
 * so a result that follows the fallback shows that no setting was taken. The second fixture points
 * the shader path at a temporary directory, where files written by a test can stand in for the
 * compiled-in texts. Both fixtures capture the log, which the lookup tests read to tell where a
 * text came from.
 */
#include "hwrender/hwshader/hwshader_module.h"

#include "hwrender/hwshader/builtin_shaders.h"

#include "base/config/config.h"
#include "base/log/testing/log_capture.h"
#include "base/path/path.h"
#include "raytrace/ibl/mod_ibl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace QV;
using HWSHADER::Hwshader_module;

class Hwshader_module_test : public ::testing::Test {
protected:
    Hwshader_module_test() : log(0xFFF)
    {
        // An empty value unsets a key, so a test starts with no language or switch, whatever was
        // set before it.
        for (const char* key : {"hw_shader_language", "use_korvid", "use_light_korvid"})
            config->get_configuration()->overwrite_value(key, detail::any());
    }

    // A module that read the configuration as it is now.
    Hwshader_module* start()
    {
        // The old access is released before the new one is made. If the two overlapped, the module
        // would stay up and keep the settings it had already read.
        module.reset();
        module.reset(new SYSTEM::Access_module<Hwshader_module>);
        return module->get();
    }

    LOG::TESTING::Log_capture log;
    SYSTEM::Access_module<CONFIG::Config_module> config;
    // Declared after config, so it is destroyed first and the module goes while the configuration
    // is still held.
    std::unique_ptr<SYSTEM::Access_module<Hwshader_module>> module;
};

TEST_F(Hwshader_module_test, shading_language_names_match_exactly)
{
    // The value is a detail::any so that a wrong type, such as the float 1.0f, can be tried as
    // well as a wrong string.
    struct Case {
        detail::any value;
        int expect; // -1: unset, the fallback applies
    };
    const Case cases[] = {
        {detail::any(std::string("native")), HWSHADER::NATIVE},
        {detail::any(std::string("ffp")), HWSHADER::FFP},
        {detail::any(std::string("cgfx")), HWSHADER::CGFX},
        {detail::any(std::string("Native")), -1},
        {detail::any(std::string("glsl")), -1},
        {detail::any(std::string("")), -1},
        {detail::any(1.0f), -1},
    };
    for (const Case& c : cases) {
        config->get_configuration()->overwrite_value("hw_shader_language", c.value);
        Hwshader_module* hwsh = start();
        ASSERT_NE(hwsh, nullptr);
        // FFP as the fallback, CGFX as the other: an unset language shows both fallbacks.
        const int got = hwsh->get_shader_language(HWSHADER::FFP);
        // With "ffp" stored both calls give FFP and the case yields FFP. With "glsl" the calls
        // give FFP and CGFX, which differ, so the case yields -1.
        const int other = hwsh->get_shader_language(HWSHADER::CGFX);
        EXPECT_EQ(got == other ? got : -1, c.expect);
    }
    // The last case left a float under the language key, so this module starts with no language of
    // its own and the setter below has to supply it.
    Hwshader_module* hwsh = start();
    // The module keeps the image-based-lighting module running.
    SYSTEM::Module_registration_entry* ibl = SYSTEM::Module_registration_entry::find("IBL");
    ASSERT_NE(ibl, nullptr);
    EXPECT_EQ(ibl->get_status(), SYSTEM::INITIALIZED);
    hwsh->set_shader_language(HWSHADER::NATIVE);
    EXPECT_EQ(hwsh->get_shader_language(HWSHADER::FFP), HWSHADER::NATIVE);
    // The trailing blank matters: the parser must neither trim the name nor accept it by its first
    // letters.
    EXPECT_EQ(HWSHADER::parse_shader_language("native "), -1);
}

TEST_F(Hwshader_module_test, korvid_switches_follow_the_type_of_the_value)
{
    struct Case {
        detail::any value;
        int expect; // -1: not taken, the fallback applies
    };
    // Strings count only as exactly "0" or "1", and floats by being non-zero, so 0.25f is on. The
    // integer 1 is not taken, although the bool and the float are.
    const Case cases[] = {
        {detail::any(true), 1},
        {detail::any(false), 0},
        {detail::any(std::string("1")), 1},
        {detail::any(std::string("0")), 0},
        {detail::any(std::string("true")), -1},
        {detail::any(std::string("off")), -1},
        {detail::any(std::string("1x")), -1},
        {detail::any(0.0f), 0},
        {detail::any(0.25f), 1},
        {detail::any(1), -1},
    };
    for (const Case& c : cases) {
        config->get_configuration()->overwrite_value("use_korvid", c.value);
        config->get_configuration()->overwrite_value("use_light_korvid", c.value);
        Hwshader_module* hwsh = start();
        ASSERT_NE(hwsh, nullptr);
        for (bool light : {false, true}) {
            // The same query with fallback false, then true. Equal answers can only come from the
            // stored value; unequal ones mean the fallback came through, which is recorded as -1.
            const bool a = light ? hwsh->use_light_korvid(false) : hwsh->use_korvid(false);
            const bool b = light ? hwsh->use_light_korvid(true) : hwsh->use_korvid(true);
            EXPECT_EQ(a == b ? int(a) : -1, c.expect) << light;
        }
    }
    // With a null name the fallback, here true, must come back.
    EXPECT_TRUE(start()->get_option_flag(nullptr, true));
}

class Builtin_shader_test : public ::testing::Test {
protected:
    Builtin_shader_test() : log(0xFFF)
    {
        // The process id keeps test processes running at the same time out of each other's
        // directory.
        dir = ::testing::TempDir() + "hwsh_" + std::to_string(::getpid());
        ::mkdir(dir.c_str(), 0700);
        path->set_path("shader", dir.c_str());
    }
    ~Builtin_shader_test() override
    {
        // The files go first because rmdir removes only an empty directory.
        for (const std::string& f : files)
            std::remove(f.c_str());
        ::rmdir(dir.c_str());
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string file = dir + "/" + name;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before a lookup opens the file.
        std::ofstream(file) << text;
        files.push_back(file);
        return file;
    }

    LOG::TESTING::Log_capture log;
    SYSTEM::Access_module<PATH::Path_module> path;
    std::string dir;
    std::vector<std::string> files;
};

TEST_F(Builtin_shader_test, an_override_file_replaces_the_compiled_in_text)
{
    // The file name is "builtin_shader_", the shader name and an extension that goes with the
    // start of the name: .glsl here, .kvd and .cg below.
    const std::string file = write("builtin_shader_glsl_default.glsl", "void main() {}\n");
    EXPECT_EQ(Hwshader_module::get_builtin_shader("glsl_default"), "void main() {}\n");
    EXPECT_TRUE(log.contains("Loading builtin shader glsl_default from file")) << log.all_text();
    EXPECT_TRUE(log.contains(file)) << log.all_text();
    write("builtin_shader_korvid_default_light.kvd", "light");
    EXPECT_EQ(Hwshader_module::get_builtin_shader("korvid_default_light"), "light");
    write("builtin_shader_cgfx_shadowmap.cg", "technique");
    EXPECT_EQ(Hwshader_module::get_builtin_shader("cgfx_shadowmap"), "technique");
    // Four characters get no extension.
    write("builtin_shader_glsl", "short");
    EXPECT_EQ(Hwshader_module::get_builtin_shader("glsl"), "short");
}

TEST_F(Builtin_shader_test, unknown_empty_and_shortened_names_are_not_found)
{
    // Names must match whole: "glsl_def" is only the beginning of "glsl_default", and
    // "korvid_default" that of "korvid_default_light".
    for (const char* name : {"zzz", "", "glsl_def", "glsl_default_env_c", "korvid_default"}) {
        // The captured log grows over the loop, so each name is checked by the increase: exactly
        // one more error per failed lookup.
        const int before = log.count(LOG::SEV_ERROR, "Builtin shader not found");
        EXPECT_EQ(Hwshader_module::get_builtin_shader(name), "") << name;
        EXPECT_EQ(log.count(LOG::SEV_ERROR, "Builtin shader not found"), before + 1) << name;
        EXPECT_TRUE(log.contains(std::string("check the name '") + name + "'")) << name;
    }
    // Null is tried outside the loop because the message check there builds a string from the
    // name.
    EXPECT_EQ(Hwshader_module::get_builtin_shader(nullptr), "");
}

TEST_F(Builtin_shader_test, an_empty_override_file_leaves_the_compiled_in_text)
{
    write("builtin_shader_glsl_shadowmap.glsl", "");
    const char* compiled_in = nullptr;
    // The table ends at an entry whose name is null. The expected text is taken from it, so the
    // test holds when the shader itself is edited.
    for (const HWSHADER::Builtin_shader* entry = HWSHADER::cgfx_builtins; entry->name; ++entry)
        if (std::string(entry->name) == "glsl_shadowmap")
            compiled_in = entry->source;
    // Stops here if the entry is absent, since the string comparison below needs a real pointer.
    ASSERT_NE(compiled_in, nullptr);
    EXPECT_EQ(Hwshader_module::get_builtin_shader("glsl_shadowmap"), compiled_in);
    EXPECT_FALSE(log.contains("Loading builtin shader")) << log.all_text();
}

} // namespace
