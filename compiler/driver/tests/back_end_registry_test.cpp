// The back-end registry: built-in back ends, plug-in back ends from a library built beside the
// tests, their adapters, and where plug-in libraries may come from.
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/dump_korvid.h"
#include "compiler/driver/mod_back12.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/generated_shader/generated_shader.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include "base/log/log.h"
#include "base/log/testing/log_capture.h"
#include "base/plug/plug.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using QV::BACK12::Mod_back12;
using QV::COMPILER::Generated_shader;
using QV::COMPILER::Mod_compiler;
using QV::SYNTAX_TREE::Compilation_unit;

struct Unit_releaser {
    void operator()(Compilation_unit* unit) const
    {
        if (unit)
            unit->release();
    }
};
typedef std::unique_ptr<Compilation_unit, Unit_releaser> Unit;

std::vector<std::string> back_end_names(Mod_back12* registry)
{
    std::vector<std::string> names;
    for (int k = 0; k < registry->get_back_end_count(); ++k)
        names.push_back(registry->get_back_end_type(k));
    return names;
}

class Back_end_registry_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QV::LOG::Vsdk_log::init());
        ASSERT_TRUE(m_plug.get());
        ASSERT_TRUE(Mod_compiler::init());
        m_registry = QV::BACK12::mod_back12;
        ASSERT_NE(m_registry, nullptr);
    }
    void TearDown() override
    {
        Mod_compiler::exit();
        m_plug->unload_library((std::string(TEST_BACKEND_DIR) + "/test_backend.so").c_str());
        QV::LOG::Vsdk_log::exit();
    }

    Unit compile(const char* text)
    {
        std::vector<QV::SYNTAX_TREE::Compiler_error> messages;
        return Unit(QV::COMPILER::mod_compiler->pre_compile("test.kvd", text, &messages));
    }

    // The program holds the plug-in module for its whole run.
    QV::SYSTEM::Access_module<QV::PLUG::Plug_module> m_plug;
    Mod_back12* m_registry = nullptr;
};

TEST_F(Back_end_registry_test, BuiltInBackEndsComeFirst)
{
    EXPECT_EQ(back_end_names(m_registry), (std::vector<std::string>{"Swrc", "FX", "GL"}));
    EXPECT_EQ(m_registry->get_back_end_type(-1), nullptr);
    EXPECT_EQ(m_registry->get_back_end_type(3), nullptr);
    Unit unit = compile("shader S { void main() { } };");
    ASSERT_TRUE(unit);
    // Names are compared byte for byte.
    EXPECT_EQ(m_registry->generate_code(unit.get(), "gl", nullptr), nullptr);
    EXPECT_EQ(m_registry->generate_code(unit.get(), nullptr, nullptr), nullptr);
    std::unique_ptr<Generated_shader> gl(m_registry->generate_code(unit.get(), "GL", nullptr));
    ASSERT_TRUE(gl);
    EXPECT_EQ(gl->get_type(), Generated_shader::HARDWARE);
    EXPECT_STREQ(gl->get_part_extension(0), "gl");
    EXPECT_STREQ(gl->get_part_extension(1), "gl");
    EXPECT_NE(gl->get_part_code(1)->find("gl_FragColor"), std::string::npos);
}

TEST_F(Back_end_registry_test, PluginLibraryFromThePluginPath)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // The second directory holds the library.
    m_registry->set_plugin_path((std::string("/nonexistent/one:") + TEST_BACKEND_DIR).c_str());
    ASSERT_TRUE(m_registry->load_library_from_file("test_backend"));
    EXPECT_TRUE(log.contains("loaded plugin test_hw Test_hw"));
    // A library is loaded once; a further registration pass meets the same plug-ins and lists
    // none of them twice.
    EXPECT_FALSE(m_registry->load_library_from_file("test_backend"));
    m_registry->load_backend_plugins();
    // Loaded before the first use, the plug-ins come before the built-in back ends; the
    // plug-in whose type only starts like a code generator's is no back end.
    EXPECT_EQ(back_end_names(m_registry),
              (std::vector<std::string>{"Test_hw", "Test_sw", "Test_bad", "Swrc", "FX", "GL"}));

    Unit unit = compile("shader S { void main() { } };");
    ASSERT_TRUE(unit);
    QV::COMPILER::Compiler_options* options = new QV::COMPILER::Compiler_options;
    options->set("shader_name", "S");

    std::unique_ptr<Generated_shader> hardware(m_registry->generate_code(unit.get(), "Test_hw", options));
    ASSERT_TRUE(hardware);
    EXPECT_EQ(hardware->get_type(), Generated_shader::HARDWARE);
    EXPECT_STREQ(hardware->get_language_id(), "Test_hw");
    EXPECT_EQ(hardware->get_compilation_options(), options);
    EXPECT_STREQ(hardware->get_part_extension(0), ".a");
    EXPECT_EQ(*hardware->get_part_code(0), "Test_hw part 0");
    EXPECT_EQ(*hardware->get_part_code(1), "Test_hw part 1");
    EXPECT_EQ(hardware->get_part_code(2), nullptr);

    std::unique_ptr<Generated_shader> software(m_registry->generate_code(unit.get(), "Test_sw", options));
    ASSERT_TRUE(software);
    EXPECT_EQ(software->get_type(), Generated_shader::SOFTWARE);
    ASSERT_EQ(software->get_part_count(), 3);
    EXPECT_STREQ(software->get_part_extension(2), ".c");
    EXPECT_EQ(*software->get_part_code(2), "Test_sw part 2");

    // Code type 2 is refused with its message; the adapter calls it software.
    EXPECT_EQ(m_registry->generate_code(unit.get(), "Test_bad", options), nullptr);
    EXPECT_TRUE(log.contains("unknown code type 2"));
    // A generator that makes nothing gives nothing.
    EXPECT_EQ(m_registry->generate_code(nullptr, "Test_hw", options), nullptr);

    hardware.reset();
    software.reset();
    options->release();
}

TEST_F(Back_end_registry_test, LibraryNamesAndDirectoriesThatAreRefused)
{
    const std::string dir = TEST_BACKEND_DIR;
    const std::string parent = dir.substr(0, dir.rfind('/'));
    const std::string leaf = dir.substr(dir.rfind('/') + 1);
    m_registry->set_plugin_path(parent.c_str());
    // Each of these would reach the library from the plug-in path if it were let through.
    const std::string refused[] = {leaf + "/test_backend", "../" + leaf + "/test_backend",
                                   dir + "/test_backend", "..", ""};
    for (const std::string& name : refused)
        EXPECT_FALSE(m_registry->load_library_from_file(name.c_str())) << name;
    EXPECT_FALSE(m_registry->load_library_from_file(nullptr));

    // The working directory holds the library, but neither a relative directory of the path
    // nor the search without a path looks there.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    m_registry->set_plugin_path(".");
    EXPECT_FALSE(m_registry->load_library_from_file("test_backend"));
    m_registry->set_plugin_path(nullptr);
    EXPECT_EQ(m_registry->get_plugin_path(), "");
    EXPECT_FALSE(m_registry->load_library_from_file("test_backend"));
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(back_end_names(m_registry), (std::vector<std::string>{"Swrc", "FX", "GL"}));
}

} // namespace

namespace {

// A back end of the language "kvd" that writes the options it was asked with.
class Korvid_text_back_end : public QV::BACK12::Code_generator12_plugin {
public:
    const char* get_name() const override { return "Korvid_text"; }
    int get_version() const override { return 1; }
    void release() override {}
    QV::COMPILER::Generated_shader* generate_code(const QV::VSDK::ICompilation_unit* unit,
                                                  const QV::VSDK::ICompiler_options* options) override
    {
        if (!unit || !options)
            return nullptr;
        auto* shader = new QV::COMPILER::Software_shader;
        shader->add_part("kvd", std::string("// ") + options->get("shader_type") + " " + options->get("generate_main") +
                                    "\nshader Dumped { void main() { } };\n");
        return shader;
    }
    const char* get_language_name() const override { return "kvd"; }
    int get_code_type() const override { return 1; }
};

std::string read_all(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

TEST_F(Back_end_registry_test, DumpWritesWhatTheKorvidBackEndMakes)
{
    Unit unit = compile("shader S { void main() { } };");
    ASSERT_TRUE(unit);
    char folder[] = "/tmp/vesk_dump_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/dump.kvd";
    // Without a back end of that language nothing is written.
    EXPECT_FALSE(QV::COMPILER::dump_korvid(unit.get(), path.c_str()));
    EXPECT_NE(access(path.c_str(), F_OK), 0);

    m_registry->add_back_end(new Korvid_text_back_end);
    EXPECT_FALSE(QV::COMPILER::dump_korvid(nullptr, path.c_str()));
    ASSERT_TRUE(QV::COMPILER::dump_korvid(unit.get(), path.c_str()));
    EXPECT_EQ(read_all(path), "// surface true\nshader Dumped { void main() { } };\n");
    // A folder that is not there is refused, not created.
    EXPECT_FALSE(QV::COMPILER::dump_korvid(unit.get(), (std::string(folder) + "/none/dump.kvd").c_str()));
    std::remove(path.c_str());
    rmdir(folder);
}

} // namespace
