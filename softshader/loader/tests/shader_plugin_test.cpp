/*
 * Compiles small plug-in sources with the real g++ command and checks which of the resulting
 * libraries Shader_plugin_library accepts. plugin_source writes the C++ text, build turns it into
 * an open library plus the path of its file, and take then receives ownership of the library and
 * looks for the plug-in by name, type and runtime version. The first test also inspects the
 * symbols of the file with nm, so the file has to outlive the build. The second expects each
 * mismatch to end in a single numbered error.
 */
#include "softshader/loader/cpp_build.h"
#include "softshader/loader/shader_plugin.h"
#include "softshader/loader/tests/build_test_support.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace QV {
namespace SOFTSHAD {
namespace {

using namespace TEST_SUPPORT;
using LOG::TESTING::Log_capture;

// A plug-in source as the C++ back end writes one, with the name, type and runtime version
// given; a second plug-in of another name comes first from the factory.
std::string plugin_source(const std::string& name, const std::string& version,
                          const char* type = "softshader", const char* factory = "qv_plugin_factory")
{
    // The word "null" becomes the literal 0, so get_runtime_version returns a null pointer; other
    // values become a quoted string, 101011 turning into "101011".
    std::string version_expression = version == "null" ? "0" : "\"" + version + "\"";
    return "#include <qv/korvid_runtime.h>\n"
           "namespace QV { namespace SHADER {\n"
           "class Kvd_main : public Shader { public:\n"
           "  void main(State*, Data_block*) override {}\n"
           "  void release() const override { delete this; }\n"
           "};\n"
           "class Plug : public Software_shader_plugin { public:\n"
           "  explicit Plug(const char* n) : m_name(n) {}\n"
           "  void register_strings(Shader_system*) override {}\n"
           "  void deregister_strings(Shader_system*) override {}\n"
           "  const char* get_name() const override { return m_name; }\n"
           "  const char* get_type() const override { return \"" + std::string(type) + "\"; }\n"
           "  const char* get_runtime_version() const override { return " + version_expression + "; }\n"
           "  Shader* new_instance(Shader_system*, Data_block*) const override { return new Kvd_main; }\n"
           "  Brdf* new_brdf_instance(Shader_system*, Data_block*) const override { return 0; }\n"
           "  void delete_brdf_instance(Shader_system*, Brdf*) const override {}\n"
           "  const char* m_name;\n"
           "};\n"
           "}}\n"
           "extern \"C\" QV_DLL_EXPORT qv::base::Plugin* " + std::string(factory) +
           "(unsigned int index, void*) {\n"
           "  if (index == 0) return new QV::SHADER::Plug(\"softshader_other\");\n"
           "  if (index == 1) return new QV::SHADER::Plug(\"" + name + "\");\n"
           "  return 0;\n"
           "}\n";
}

// The library moves into take, while the path stays behind for the messages and for nm.
struct Built {
    std::unique_ptr<Checked_library> library;
    std::string library_path;
};

// Builds with tracing on so that the library stays for nm.
Built build(const Scratch& scratch, Build_directory& directory, const std::string& source)
{
    Cpp_build_request request;
    request.settings.language = LANGUAGE_CPP;
    request.settings.language_set = true;
    request.settings.support_directory = VESK_RUNTIME_INCLUDE_DIR;
    request.settings.temp_directory = scratch.path();
    request.settings.korvid_trace = true;
    // The command template has placeholders for the include folder, the output library, the source
    // and the compiler's output, which includes stderr because of 2>&1.
    request.settings.compiler_command = "g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1";
    request.shader_name = "_SHDB_tag_42";
    // The counter is shared by all builds of the process, giving the identities 1-42-0, 1-42-1 and
    // so on. Distinct file names matter because the dynamic loader may hand back a library that is
    // already open under the same path.
    static int run = 0;
    request.identity = "1-42-" + std::to_string(run++);
    request.source = source;
    request.shader_info = "info";
    Built built;
    built.library = build_cpp_library(directory, request);
    // This repeats the builder's naming scheme and must change along with it: directory, user
    // name, identity and shader name, as in user-1-42-0-_SHDB_tag_42.so.
    built.library_path = directory.path() + "/" + build_user_name() + "-" + request.identity +
                         "-_SHDB_tag_42.so";
    return built;
}

void clear(const Build_directory& directory)
{
    for (const std::string& name : list_folder(directory.path()))
        unlink((directory.path() + "/" + name).c_str());
}

TEST(Shader_plugin, the_plugin_of_the_expected_name_and_version_is_taken)
{
    Scratch scratch;
    Log_capture log(0xFFF);
    Build_directory directory;
    Built built = build(scratch, directory, plugin_source("softshader__SHDB_tag_42", "101011"));
    ASSERT_TRUE(built.library) << log.all_text();
    // take empties built.library but leaves built.library_path usable for the nm commands below.
    auto taken = Shader_plugin_library::take(std::move(built.library), "softshader__SHDB_tag_42",
                                             built.library_path, "info");
    ASSERT_TRUE(taken) << log.all_text();
    // Index 0 of the factory yields softshader_other, so this name shows that the search went on
    // to index 1 and did not settle for the first plug-in.
    EXPECT_STREQ(taken->plugin()->get_name(), "softshader__SHDB_tag_42");
    SHADER::Shader* shader = taken->plugin()->new_instance(nullptr, nullptr);
    ASSERT_TRUE(shader);
    // The instance deletes itself with code that lives in the library, so it must be released
    // before taken is reset.
    shader->release();

    // The plug-in needs nothing of the system: nm -u names only the C and C++ libraries.
    std::string nm = scratch.file("nm.txt");
    // Option -u lists the undefined symbols and -C demangles them; without -C the searches for
    // "QV::" and "qv::" would miss mangled names.
    std::string command = "nm -u -C '" + built.library_path + "' > '" + nm + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string undefined = read_text(nm);
    // An empty listing would let the two searches below pass without having examined a thing.
    EXPECT_FALSE(undefined.empty());
    EXPECT_EQ(undefined.find("QV::"), std::string::npos) << undefined;
    EXPECT_EQ(undefined.find("qv::"), std::string::npos) << undefined;
    // Nor does the runtime header give it unique symbols, which would keep it from ever
    // being unloaded.
    std::string all = scratch.file("nm-all.txt");
    command = "nm -C '" + built.library_path + "' > '" + all + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string symbols = read_text(all);
    // nm marks a unique global symbol with the letter u between spaces.
    EXPECT_EQ(symbols.find(" u "), std::string::npos) << symbols;
    // The library is given up before its file is unlinked.
    taken.reset();
    clear(directory);
}

TEST(Shader_plugin, other_versions_names_and_types_are_refused)
{
    struct Case {
        const char* what;
        std::string source;
        int number;
        // Null means that just the message number is compared: 8 for a wrong runtime version, 7
        // when no plug-in matches by name and type or the factory is not found.
        const char* text;
    } cases[] = {
        {"older runtime", plugin_source("softshader__SHDB_tag_42", "101010"), 8,
         "Shader plugin softshader__SHDB_tag_42 compiled with runtime version 101010, while the "
         "internal version is 101011  info."},
        {"no runtime version", plugin_source("softshader__SHDB_tag_42", "null"), 8,
         "Shader plugin softshader__SHDB_tag_42 compiled with runtime version (none), while the "
         "internal version is 101011  info."},
        {"longer version", plugin_source("softshader__SHDB_tag_42", "1010110"), 8, nullptr},
        {"other name", plugin_source("softshader__SHDB_tag_43", "101011"), 7, nullptr},
        {"other type", plugin_source("softshader__SHDB_tag_42", "101011", "image"), 7, nullptr},
        {"no factory", plugin_source("softshader__SHDB_tag_42", "101011", "softshader", "other"), 7,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scratch scratch;
        Log_capture log(0xFFF);
        Build_directory directory;
        Built built = build(scratch, directory, c.source);
        // Each source compiles and opens; the refusal must come from take and not from the build.
        ASSERT_TRUE(built.library) << log.all_text();
        EXPECT_FALSE(Shader_plugin_library::take(std::move(built.library), "softshader__SHDB_tag_42",
                                                 built.library_path, "info"));
        std::vector<LOG::TESTING::Log_line> errors = log.with_severity(LOG::SEV_ERROR);
        // Exactly one error is allowed, so a refused plug-in may not be reported a second time
        // under another number.
        ASSERT_EQ(errors.size(), 1u) << log.all_text();
        EXPECT_EQ(errors[0].number, c.number);
        if (c.text) {
            EXPECT_EQ(errors[0].text, c.text);
        }
        clear(directory);
    }
    // These cover null and a version that is a mere beginning of the right one. Together with the
    // 1010110 case above they rule out a comparison by prefix in either direction.
    EXPECT_FALSE(is_runtime_version(nullptr));
    EXPECT_FALSE(is_runtime_version("10101"));
    EXPECT_TRUE(is_runtime_version("101011"));
}

} // namespace
} // namespace SOFTSHAD
} // namespace QV
