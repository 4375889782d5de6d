/*
 * Pins down the total order of shader keys, the container that collects request options, and the
 * translation of such a request into compiler options. Keys and options are tested as plain
 * values. The translation tests run on a fixture whose directory gives tags their names and whose
 * log captures the warnings. One helper feeds each request to a fresh compiler option object and
 * copies the result into a map, so a table row can compare the whole option set at once, whatever
 * order it was written in.
 */
#include "shaderdb/shaderdb_shader_key.h"

#include "base/log/testing/log_capture.h"
#include "compiler/driver/compiler_options.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using QV::DB::Tag;
using QV::DB::Tag_version;
using QV::SHADERDB::Shader_key;
using QV::SHADERDB::Shaderdb_options;
using QV::SHADERDB::Tag_name_directory;
using QV::TRAVERSE::Leaf_func_version;
using QV::TRAVERSE::Leaf_id;

namespace {

// The arguments are not in order of precedence: the tag comes after host and counter here, yet it
// is compared before them. After the tag come transaction and then version, as Tag_version takes
// them.
Shader_key key(unsigned assembly, unsigned leaf, unsigned host, unsigned counter, unsigned tag,
               unsigned transaction, unsigned version)
{
    return Shader_key(Leaf_id(assembly, leaf), Leaf_func_version(host, counter),
                      Tag_version(Tag(tag), transaction, version));
}

TEST(Shader_key, order)
{
    struct Case {
        const char* title;
        Shader_key left, right;
        int expected;
    };
    // In the rows about precedence the later fields point the other way, so only the right order
    // of fields gives the expected sign. For example leaf 3 against leaf 2 yields 1 although every
    // field after it is 0 against 9.
    const std::vector<Case> cases = {
        {"equal", key(1, 2, 1, 5, 9, 3, 4), key(1, 2, 1, 5, 9, 3, 4), 0},
        {"sub-assembly first", key(1, 9, 1, 9, 9, 9, 9), key(2, 0, 0, 0, 0, 0, 0), -1},
        {"then the leaf", key(1, 3, 0, 0, 0, 0, 0), key(1, 2, 9, 9, 9, 9, 9), 1},
        {"the shader tag before the function version", key(1, 2, 1, 9, 3, 0, 0), key(1, 2, 1, 1, 4, 0, 0), -1},
        {"host id before counter", key(1, 2, 2, 0, 5, 0, 0), key(1, 2, 1, 99, 5, 0, 0), 1},
        {"transaction before version", key(1, 2, 1, 1, 5, 1, 99), key(1, 2, 1, 1, 5, 2, 0), -1},
        {"a new element version", key(1, 2, 1, 1, 5, 2, 3), key(1, 2, 1, 1, 5, 2, 4), -1},
        {"the invalid key", Shader_key(), Shader_key(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(c.left.compare(c.right), c.expected);
        // Swapping the sides must give the exact negative, so the results are -1, 0 and 1 and not
        // just any signed number.
        EXPECT_EQ(c.right.compare(c.left), -c.expected);
    }
    EXPECT_FALSE(Shader_key().is_valid());
    // An assembly number with all bits set is a legal value and does not make a key invalid, even
    // when tag and versions are all zero.
    EXPECT_TRUE(key(0xFFFFFFFFu, 1, 0, 0, 0, 0, 0).is_valid());
}

TEST(Shaderdb_options, extra_options_stay_sorted)
{
    Shaderdb_options options;
    EXPECT_EQ(options.get_extra().first, nullptr);
    options.set_opt_extra("b", "2");
    options.set_opt_extra("a", "1");
    options.set_opt_extra("ab", "3");
    // Fetches the range anew on each call, so no pointer into the options is kept across a later
    // change.
    auto keys = [&options] {
        std::vector<std::string> out;
        for (auto* e = options.get_extra().first; e != options.get_extra().second; ++e)
            out.push_back(e->key + "=" + e->value);
        return out;
    };
    EXPECT_EQ(keys(), (std::vector<std::string>{"a=1", "ab=3", "b=2"}));
    // An empty value erases an entry that is present, so a=1 goes. Below, a null value for the
    // absent key c is stored as empty text, and setting b again replaces its value.
    options.set_opt_extra("a", "");
    EXPECT_EQ(keys(), (std::vector<std::string>{"ab=3", "b=2"}));
    options.set_opt_extra("c", nullptr);
    options.set_opt_extra("b", "4");
    EXPECT_EQ(keys(), (std::vector<std::string>{"ab=3", "b=4", "c="}));
    // Keys compare as unsigned bytes: 0xE9 is 233 and sorts after c, while as a signed char it
    // would be -23 and come first.
    options.set_opt_extra("\xe9", "hi");
    EXPECT_EQ(keys().back(), "\xe9=hi");

    // A zero tag is dropped on entry, so the list stays empty and its first pointer null.
    options.add_opt_light_tag(Tag(0));
    EXPECT_EQ(options.get_opt_light_tags().first, nullptr);
    options.add_opt_light_tag(Tag(3));
    EXPECT_EQ(options.get_opt_light_tags().second - options.get_opt_light_tags().first, 1);
}

class Compile_request_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        log.only_modules({QV::SYSTEM::M_SHDB});
        directory.insert(Tag(10), "shader");
        directory.insert(Tag(11), "material");
        directory.insert(Tag(12), "env");
        directory.insert(Tag(13), "fog");
        // Tag 21 is left without a name on purpose; the light lists below use it to show what an
        // unnamed light leaves behind.
        directory.insert(Tag(20), "L1");
        directory.insert(Tag(22), "L2");
    }
    // The preset key puts a value into the options before the request is applied, which shows
    // whether the call removes or keeps it. Names and values are copied into the map before the
    // options are released.
    std::map<std::string, std::string> options_of(const Shaderdb_options& request, bool* ok,
                                                  const char* preset_key = nullptr)
    {
        auto* options = new QV::COMPILER::Compiler_options();
        if (preset_key)
            options->set(preset_key, "old");
        *ok = QV::SHADERDB::create_compiler_options(directory, request, options);
        std::map<std::string, std::string> out;
        for (int i = 0; i < options->get_option_count(); ++i) {
            const char* key = nullptr;
            const char* value = nullptr;
            options->get_option(i, &key, &value);
            out[key] = value;
        }
        options->release();
        return out;
    }
    QV::LOG::TESTING::Log_capture log{0xFFF};
    Tag_name_directory directory;
};

TEST_F(Compile_request_test, requests_become_compiler_options)
{
    typedef std::map<std::string, std::string> Options;
    struct Case {
        const char* title;
        const char* type;
        unsigned material;
        std::vector<unsigned> lights;
        std::vector<std::pair<const char*, const char*>> extra;
        Options expected;
    };
    // Lights join with a comma and a space once the text is no longer empty. So 20, 21, 22 give
    // "L1, , L2" with a gap for the unnamed one, while 21, 20 give just "L1".
    const std::vector<Case> cases = {
        {"a surface with environment, volume and lights", "surface", 0, {20, 21, 22}, {},
         {{"shader_name", "shader"}, {"shader_type", "surface"}, {"environment", "env"}, {"volume", "fog"},
          {"lights", "L1, , L2"}, {"output_names", "result"}}},
        {"a material names the shader and drops the volume", "surface", 11, {21, 20}, {},
         {{"shader_name", "material"}, {"shader_type", "surface"}, {"environment", "env"}, {"lights", "L1"},
          {"output_names", "result"}}},
        {"a light takes no surface options", "light", 0, {20}, {{"compile_as_brdf", "true"}},
         {{"shader_name", "shader"}, {"shader_type", "light"}, {"compile_as_brdf", "true"},
          {"output_names", "result"}}},
        {"an extra shader type is overwritten", "volume", 0, {}, {{"shader_type", "surface"}},
         {{"shader_name", "shader"}, {"shader_type", "volume"}, {"output_names", "result"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        Shaderdb_options request;
        request.set_opt_shader_tag(Tag(10));
        request.set_opt_shader_type(c.type);
        request.set_opt_material_tag(Tag(c.material));
        // Each row sets environment and volume, so where they are absent from the expected
        // options, the shader type or the material has kept them out.
        request.set_opt_environment_tag(Tag(12));
        request.set_opt_volume_tag(Tag(13));
        request.set_opt_output_names("result");
        for (unsigned light : c.lights)
            request.add_opt_light_tag(Tag(light));
        for (const auto& e : c.extra)
            request.set_opt_extra(e.first, e.second);
        bool ok = false;
        EXPECT_EQ(options_of(request, &ok), c.expected);
        EXPECT_TRUE(ok);
    }
    // The log is not cleared between rows, so this covers them all: an unnamed light causes no
    // warning either.
    EXPECT_TRUE(log.empty()) << log.all_text();

    // An extra option with an empty value removes a key the options held.
    Shaderdb_options request;
    // The request does not hold dfa yet, so the empty value is recorded there and carried over,
    // where it deletes the preset entry.
    request.set_opt_shader_tag(Tag(10));
    request.set_opt_shader_type("surface");
    request.set_opt_extra("dfa", "");
    bool ok = false;
    Options got = options_of(request, &ok, "dfa");
    EXPECT_TRUE(ok);
    EXPECT_EQ(got.count("dfa"), 0u);
}

TEST_F(Compile_request_test, invalid_requests_warn_and_leave_the_options)
{
    struct Case {
        unsigned tag;
        const char* type;
        const char* warning;
    };
    // Tag 99 is not zero but has no name in the directory, and it gets the same message as tag 0.
    // Types must match exactly, including case and trailing blanks.
    const std::vector<Case> cases = {
        {99, "surface", "Shaderdb_options:  options must have a shader tag"},
        {0, "surface", "Shaderdb_options:  options must have a shader tag"},
        {10, "", "Shaderdb_options:  options must have a shader type"},
        {10, "Surface", "Shaderdb_options:  unrecognized shader type for options: Surface"},
        {10, "surface ", "Shaderdb_options:  unrecognized shader type for options: surface "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        log.clear();
        Shaderdb_options request;
        request.set_opt_shader_tag(Tag(c.tag));
        request.set_opt_shader_type(c.type);
        // Starts as true so that the failure has to be reported by the call itself.
        bool ok = true;
        auto got = options_of(request, &ok, "kept");
        EXPECT_FALSE(ok);
        // Only the preset entry remains: a refused request must not leave half of its options
        // behind.
        EXPECT_EQ(got, (std::map<std::string, std::string>{{"kept", "old"}}));
        EXPECT_EQ(log.texts(QV::LOG::SEV_WARNING), std::vector<std::string>{c.warning});
    }
}

} // namespace
