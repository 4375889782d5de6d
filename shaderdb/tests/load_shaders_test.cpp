/*
 * Loads shaders through the library manager, from strings and from files, and compares the return
 * value, the logged messages and the classes and tags left behind. The fixture starts the shader
 * module under a log capture and gives each test a new directory below /tmp and its own
 * transaction. Loaded classes are looked up by the name inside the shader text, not by file name.
 * Tests clear the log before a load whose messages they compare, because the capture keeps what
 * earlier steps logged.
 */
#include "shaderdb/shaderdb_mgr.h"

#include "base/log/testing/log_capture.h"
#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/function.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_access_vesk.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

using namespace QV;
using QV::DB::Tag;
using namespace QV::SHADERDB;

namespace {

// The class name in this text is the key the tests look up later; the files that hold it are
// called tinted.kvd and plain.kvd.
const char* const SURFACE = R"(
shader Tinted_surface {
    input:
        Color tint = Color(1.0, 0.5, 0.25, 1.0);
        float gain = 2.0;
    output:
        Color result;
    void main()
    {
        result = tint * gain;
    }
};
)";

const char* const GRAPH = R"(<root><version major="2" minor="0"/>
  <korvid_code intrinsic_nodes="true"/>
  <ambrel name="Doubler">
    <input name="x" type="float"/>
    <output name="out" type="float"/>
  </ambrel>
</root>)";

class Load_shaders_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps messages of other modules out of the capture, so whole error lists can be
        // compared.
        log.only_modules({SYSTEM::M_SHDB});
        ASSERT_EQ(module.get_status(), SYSTEM::INITIALIZED);
        manager = dynamic_cast<Graph_library_manager*>(module->get_shaderdb());
        ASSERT_NE(manager, nullptr);
        // mkdtemp writes the final name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/shdb-load-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::string command = "rm -rf '" + dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    // Gives each error as "number text", such as "24 Cannot load. ...", and drops other
    // severities, so a progress or warning line cannot upset a comparison.
    std::vector<std::string> errors() const
    {
        std::vector<std::string> out;
        for (const auto& line : log.snapshot())
            if (line.severity == LOG::SEV_ERROR)
                out.push_back(std::to_string(line.number) + " " + line.text);
        return out;
    }

    // Member order matters: the capture is built before the module and destroyed after it, and the
    // transaction goes away while the module still exists.
    LOG::TESTING::Log_capture log{0xFFF};
    SYSTEM::Access_module<Shaderdb_module> module;
    Graph_library_manager* manager = nullptr;
    DB::TESTING::Map_transaction t;
    std::string dir;
};

TEST_F(Load_shaders_test, strings_and_their_messages)
{
    struct Case {
        const char* title;
        const char* text;
        const char* format;
        bool loaded;
        std::vector<std::string> last_errors; // the end of the error list
    };
    // With a null format the text itself decides. "<root><node" is read as a library and ends in
    // 24, while the bare five characters "<root" go to the compiler and end in 23. A given format
    // is checked too: ".txt" is refused although the same text loads without it.
    const std::vector<Case> cases = {
        {"null text", nullptr, nullptr, false, {"18 Invalid Korvid shader source string."}},
        {"empty text", "", ".kvd", false, {"18 Invalid Korvid shader source string."}},
        {"broken source", "shader { ", nullptr, false, {"23 Cannot compile. Shaders from string will be ignored."}},
        {"exactly <root is source", "<root", nullptr, false,
         {"23 Cannot compile. Shaders from string will be ignored."}},
        {"broken library", "<root><node", nullptr, false, {"24 Cannot load. Shaders from string will be ignored."}},
        {"unknown format", SURFACE, ".txt", false, {"25 Unknown format. Shaders from string will be ignored."}},
        {"source", SURFACE, nullptr, true, {}},
        {"library", GRAPH, nullptr, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        log.clear();
        EXPECT_EQ(manager->load_shader_from_string(c.text, &t, c.format), c.loaded);
        std::vector<std::string> got = errors();
        // Compiler messages come before the final error and their number is not fixed, so the list
        // is cut to its tail. If three errors were logged and one is expected, the first two are
        // erased.
        if (got.size() > c.last_errors.size())
            got.erase(got.begin(), got.end() - static_cast<long>(c.last_errors.size()));
        EXPECT_EQ(got, c.last_errors) << log.all_text();
    }
    // Compiler messages before the final one carry code 21.
    log.clear();
    manager->load_shader_from_string("shader { ", &t, nullptr);
    // Stops here if too little was logged, since front() on an empty list is undefined.
    ASSERT_GE(log.snapshot().size(), 2u);
    EXPECT_EQ(log.snapshot().front().number, 21);

    const Tag tinted = manager->get_tag_from_shader("Tinted_surface");
    ASSERT_TRUE(tinted.is_valid());
    EXPECT_EQ(t.get_class_id(tinted), unsigned(FUNCDECL::Function_decl::CLASS_ID));
    EXPECT_EQ(manager->get_name_from_shader(tinted), "Tinted_surface");
    EXPECT_TRUE(manager->has_shader(tinted));
    Interface_ptr<VSDK::IGraph_node_class> tinted_class(manager->get_library()->get_class("Tinted_surface"));
    Interface_ptr<VSDK::IGraph_node_class> doubler(manager->get_library()->get_class("Doubler"));
    EXPECT_TRUE(tinted_class) << "earlier classes stay after a merge";
    EXPECT_TRUE(doubler);
    // A failed lookup gives an empty value in either direction: "" for an invalid tag, a default
    // Tag for an unknown name.
    EXPECT_EQ(manager->get_name_from_shader(Tag()), "");
    EXPECT_EQ(manager->get_tag_from_shader("unknown"), Tag());

    // Loading the class again points its declaration at the new source only.
    Tag old_source;
    {
        DB::Access<FUNCDECL::Function_decl> decl(tinted, &t);
        old_source = decl->get_source_code();
    }
    ASSERT_TRUE(manager->load_shader_from_string(SURFACE, &t, nullptr));
    // The reload reuses the declaration's tag, so tags held from the first load still name the
    // class.
    EXPECT_EQ(manager->get_tag_from_shader("Tinted_surface"), tinted);
}

TEST_F(Load_shaders_test, files)
{
    // Each stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the loader opens the file.
    std::ofstream(dir + "/tinted.kvd") << SURFACE;
    std::ofstream(dir + "/graph.xkvd") << GRAPH;
    std::ofstream(dir + "/broken.kvd") << "shader { ";
    ASSERT_EQ(::mkdir((dir + "/folder.kvd").c_str(), 0700), 0);
    // Opened for reading, a FIFO would wait for a writer that never comes.
    ASSERT_EQ(::mkfifo((dir + "/pipe.kvd").c_str(), 0600), 0);
    module->set_shader_path(dir.c_str());
    struct Case {
        const char* file;
        bool loaded;
        std::vector<std::string> errors;
    };
    // The order of the rows counts: the second "tinted.kvd" row relies on the row before it having
    // loaded that shader. Missing files return false without an error line.
    const std::vector<Case> cases = {
        {nullptr, false, {"4 Invalid filename for shader source file."}},
        {"Tinted.kvd", true, {}},  // found through the lower-case retry
        {"tinted.kvd", true, {}},  // already loaded: no message at all
        {"graph.XKVD", false, {}}, // the extension's case does not matter, but the file's name does
        {"graph.xkvd", true, {}},
        {"missing.kvd", false, {}},
        {"tinted.bkvd", false, {}},
        {"folder.kvd", false, {"26 Shader file " + dir + "/folder.kvd is not a regular file."}},
        {"pipe.kvd", false, {"26 Shader file " + dir + "/pipe.kvd is not a regular file."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "null");
        log.clear();
        EXPECT_EQ(manager->load_file_contents(c.file, &t, Tag()), c.loaded);
        EXPECT_EQ(errors(), c.errors);
    }
    EXPECT_TRUE(manager->get_tag_from_shader("Tinted_surface").is_valid());
    EXPECT_TRUE(manager->get_tag_from_shader("Doubler").is_valid());

    log.clear();
    EXPECT_FALSE(manager->load_file_contents("broken.kvd", &t, Tag()));
    const std::vector<std::string> got = errors();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "6 Cannot compile. Shaders in " + dir + "/broken.kvd will be ignored.");
    // rfind with position 0 tests for a prefix: the compiler's own messages come first, under code
    // 5 and with the short file name, and the summary with the full path comes last.
    EXPECT_EQ(got.front().rfind("5 broken.kvd: ", 0), 0u) << got.front();
    EXPECT_EQ(log.count(LOG::SEV_PROGRESS, "Loading shader file " + dir + "/broken.kvd"), 1);
}

// A precompiled unit that cannot be read does not stand in for its source.
TEST_F(Load_shaders_test, unreadable_precompiled_units_fall_back_to_the_source)
{
    std::ofstream(dir + "/plain.kvd") << SURFACE;
    std::ofstream(dir + "/plain.bkvd") << "not a unit";
    struct utimbuf times;
    // One million seconds after the epoch falls in January 1970, so the source is far older than
    // the .bkvd file just written. The unit's age therefore gives no reason to pass it over; its
    // unreadable content has to.
    times.actime = times.modtime = 1000000;
    ASSERT_EQ(utime((dir + "/plain.kvd").c_str(), &times), 0);
    module->set_shader_path(dir.c_str());
    EXPECT_TRUE(manager->load_file_contents("plain.kvd", &t, Tag()));
    Interface_ptr<VSDK::IGraph_node_class> loaded(manager->get_library()->get_class("Tinted_surface"));
    EXPECT_TRUE(loaded);
}

TEST_F(Load_shaders_test, removing_a_class_removes_its_instances)
{
    ASSERT_TRUE(manager->load_shader_from_string(GRAPH, &t, nullptr));
    VSDK::IGraph_library* library = manager->get_library();
    Interface_ptr<VSDK::IGraph_node_class> doubler(library->get_class("Doubler"));
    std::vector<Tag> tags;
    for (const char* name : {"d1", "d2", "d3"}) {
        // Each instance exists three times under one name: as a library node, as a database
        // element and as a name entry in the manager. Removing the class has to find them all from
        // the class name.
        Interface_ptr<VSDK::IGraph_node> node(library->create_node(doubler.get(), name));
        ASSERT_TRUE(node);
        tags.push_back(t.store(new FUNCTION::Function, name));
        manager->insert_tag_name(tags.back(), name);
    }
    // Gives up the test's own reference, so that it does not hold the class while the class is
    // being removed.
    doubler.reset();
    const Tag decl = manager->get_tag_from_shader("Doubler");
    manager->remove_shader_class("Doubler", &t);
    EXPECT_EQ(library->get_node_count(), 0);
    for (Tag tag : tags)
        EXPECT_TRUE(t.get_tag_is_removed(tag));
    EXPECT_TRUE(t.get_tag_is_removed(decl));
    EXPECT_FALSE(manager->has_shader(decl));
    // Null and empty names have to be accepted quietly; these calls pass by returning.
    manager->remove_shader_class(nullptr, &t);
    manager->remove_shader_instance("", &t);
}

} // namespace
