// The reader front: chunked reading, the skipping of unknown elements, element text, the
// root rules and the limits on hostile XML.
#include "impexp/collada/tests/collada_test_support.h"

#include "base/path/path.h"
#include "compiler/shader_paths/shader_paths.h"
#include "impexp/collada/impdae_parser.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/options.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <string>
#include <vector>

namespace QV {
namespace COLLADA {
namespace {

using TESTING::document;
using TESTING::Import;

// A reader that hands out its bytes in chunks of a fixed size and says when it is done.
class Chunk_reader : public RW::Reader {
public:
    Chunk_reader(std::string text, size_t chunk) : m_text(std::move(text)), m_chunk(chunk) {}
    size_t read(unsigned char* buffer, size_t size) override
    {
        // The smallest of three bounds wins: the caller's buffer, the chunk size and what is left.
        // With a chunk of 7 a large buffer still gets 7 bytes, and once the text is used up the
        // result is 0, which is the empty read that marks the end.
        const size_t n = std::min({size, m_chunk, m_text.size() - m_pos});
        std::copy(m_text.begin() + long(m_pos), m_text.begin() + long(m_pos + n), buffer);
        m_pos += n;
        // Empty reads count too, so this is the number of calls, not of chunks delivered.
        ++reads;
        return n;
    }
    bool readline(char*, int) override { return false; }
    bool eof() override { return m_pos >= m_text.size(); }
    int reads = 0;

private:
    std::string m_text;
    size_t m_chunk;
    size_t m_pos = 0;
};

// The smallest body that gives a root group: a visual scene with one node, and a scene element
// whose url names it.
const char* const SCENE_BODY =
    "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\"/></visual_scene>"
    "</library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/></scene>";

// Pads a document with a comment so that it is exactly `size` bytes long.
std::string padded(const std::string& body, size_t size)
{
    // The comment goes inside the root, so that a cut anywhere leaves the root open.
    const std::string bare = document(body);
    const std::string open = "<!--", close = "-->";
    // The subtraction is unsigned, so size must be at least the bare document plus the 7 bytes of
    // the comment marks; a smaller one would wrap to a huge fill.
    const size_t fill = size - bare.size() - open.size() - close.size();
    return document(open + std::string(fill, 'x') + close + body);
}

// A read that returns fewer bytes than asked for must not be taken for the last one, since a pipe
// hands out whatever it has.
TEST(Collada_reader, short_reads_of_a_pipe_are_not_the_end)
{
    LOG::TESTING::Log_capture log(0xFFFF);
    const std::string text = document(SCENE_BODY);
    DB::TESTING::Map_transaction transaction;
    Collada_importer importer;
    // The pointer is kept beside the importer because the number of calls is looked at after the
    // read.
    auto* reader = new Chunk_reader(text, 7);
    ASSERT_TRUE(importer.open(reader, &transaction, nullptr, "t", "pipe.dae"));
    EXPECT_TRUE(importer.read(&transaction));
    // Two reads deliver 14 bytes at most, far less than the document, so a higher count shows that
    // reading went on after a short chunk.
    EXPECT_GT(reader->reads, 2);
    // This call is needed before the root group is asked for: until it is made the tag stays
    // invalid, even after a successful read.
    importer.is_parsing_complete();
    EXPECT_TRUE(importer.get_rootgroup().is_valid());
}

TEST(Collada_reader, end_of_file_message_only_after_an_empty_read)
{
    struct Case {
        size_t size;
        bool end_message;
    };
    // Size 0 stands for the document at its natural length. 16384 is exactly two chunks of 8192,
    // so no short chunk hints at the end and only a third, empty read shows it.
    for (const Case& c : {Case{0, false}, Case{16384, true}}) {
        const std::string text = c.size ? padded(SCENE_BODY, c.size) : document(SCENE_BODY);
        if (c.size) {
            ASSERT_EQ(text.size(), c.size);
        }
        LOG::TESTING::Log_capture log(0xFFFF);
        DB::TESTING::Map_transaction transaction;
        Collada_importer importer;
        // A reader that cannot tell the end before it reads nothing.
        class Blind : public Chunk_reader {
        public:
            using Chunk_reader::Chunk_reader;
            // With this answer fixed, a read of 0 bytes is the only sign of the end.
            bool eof() override { return false; }
        };
        ASSERT_TRUE(importer.open(new Blind(text, 8192), &transaction, nullptr, "t", "d.dae"));
        EXPECT_TRUE(importer.read(&transaction)) << c.size;
        // The message is expected for both sizes, because with this reader both documents end in
        // an empty read.
        EXPECT_EQ(log.contains("End of file reached"), true) << c.size;
        importer.is_parsing_complete();
        EXPECT_TRUE(importer.get_rootgroup().is_valid());
    }
    // With a reader that knows its end, a short document is one final call.
    Import import(document(SCENE_BODY));
    EXPECT_TRUE(import.ok);
    // The counterpart to the loop above: the end is known together with the last bytes, so no
    // empty read takes place.
    EXPECT_FALSE(import.log.contains("End of file reached"));
}

TEST(Collada_reader, truncated_documents_fail_with_parse_error)
{
    // The full text has 20000 bytes, so each cut really shortens it. The two larger cuts fall on
    // multiples of 8192, where a truncated document ends with a full chunk instead of a short one.
    for (size_t cut : {size_t(10), size_t(8192), size_t(16384)}) {
        std::string text = padded(SCENE_BODY, 20000);
        text.resize(cut);
        Import import(text);
        EXPECT_FALSE(import.ok) << cut;
        EXPECT_TRUE(import.logged(1, "Parse error")) << cut;
        EXPECT_FALSE(import.importer.get_rootgroup().is_valid());
    }
}

// Follows one import through its stages: read does the parsing, is_parsing_complete makes the tags
// available, and close leaves them in place.
TEST(Collada_reader, results_appear_only_after_completion)
{
    LOG::TESTING::Log_capture log(0xFFFF);
    const std::string text = document(SCENE_BODY);
    DB::TESTING::Map_transaction transaction;
    Collada_importer importer;
    ASSERT_TRUE(importer.open(new Memory_reader(text.data(), text.size()), &transaction, nullptr,
                              "t", "d.dae"));
    ASSERT_TRUE(importer.read(&transaction));
    // A successful read alone hands out neither tag; a caller that skips the completion call would
    // see an empty import.
    EXPECT_FALSE(importer.get_rootgroup().is_valid());
    EXPECT_FALSE(importer.get_options().is_valid());
    // More than a query: the tags that were invalid just before are valid after it.
    EXPECT_TRUE(importer.is_parsing_complete());
    const DB::Tag root = importer.get_rootgroup();
    // The stored name is the scope name given to open, "t", then "::" and the id of the visual
    // scene, "vs".
    EXPECT_EQ(root, transaction.name_to_tag("t::vs"));
    // The unary plus passes a plain value, so that the macro's reference parameter does not
    // require a definition of the class constant.
    EXPECT_EQ(transaction.get_class_id(importer.get_options()), +OPTIONS::Options::CLASS_ID);
    importer.close();
    // Asking again after close must neither fail nor produce another root group.
    EXPECT_TRUE(importer.is_parsing_complete());
    EXPECT_EQ(importer.get_rootgroup(), root);
}

TEST(Collada_reader, null_transaction_or_missing_file_does_not_open)
{
    LOG::TESTING::Log_capture log(0xFFFF);
    Collada_importer importer;
    // The null transaction alone must be enough for a refusal, although a reader is supplied.
    EXPECT_FALSE(importer.open(new Memory_reader("", 0), nullptr, nullptr, "t", "d.dae"));
    DB::TESTING::Map_transaction transaction;
    // A second importer keeps this case apart from the refused open above.
    Collada_importer other;
    EXPECT_FALSE(other.open(&transaction, "/nonexistent/x.dae", DB::Tag(), nullptr, "t",
                            nullptr));
}

TEST(Collada_dispatch, unknown_element_is_skipped_with_its_content)
{
    // The asset and unit inside foo are names the reader knows, but here they stand in the wrong
    // place. If skipping stopped at foo itself, they would reach their handlers and be reported as
    // misplaced.
    Import import(document("<foo><asset><unit meter=\"2\"/></asset></foo>" +
                           std::string(SCENE_BODY)));
    EXPECT_TRUE(import.ok);
    EXPECT_TRUE(import.log.contains("There is no handler for \"foo\""));
    EXPECT_TRUE(import.log.contains("All data will be ignored until the closing \"foo\""));
    // The inner asset reached no handler: nothing complains about its place either.
    EXPECT_FALSE(import.logged(16, "Expected"));
    EXPECT_TRUE(import.importer.get_rootgroup().is_valid());
}

TEST(Collada_dispatch, element_names_are_case_sensitive)
{
    // The name differs from the known "asset" by its capital alone, so a lookup that ignored case
    // would find a handler and log nothing.
    Import import(document("<Asset/>" + std::string(SCENE_BODY)));
    EXPECT_TRUE(import.log.contains("There is no handler for \"Asset\""));
}

TEST(Collada_dispatch, finalizer_gets_the_text_after_the_last_child)
{
    // The float array's text is split by a child element; only "3 4 5" after it counts.
    Import import(document(
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"s\">"
        "<float_array id=\"a\" count=\"3\">1 2<foo/>3 4 5</float_array></source>"
        "</mesh></geometry></library_geometries>"));
    // The count of 3 matches "3 4 5". If the "1 2" in front of foo were kept as well, the number
    // of values would no longer agree and message 9 would be logged.
    EXPECT_FALSE(import.logged(9, "is not correct"));
}

TEST(Collada_dispatch, text_in_many_chunks_reaches_the_finalizer_whole)
{
    std::string numbers;
    // Each number takes 4 bytes, so the array text is 20000 bytes long. Read 5 bytes at a time, it
    // arrives in about 4000 pieces whose borders fall at every position within a number.
    for (int i = 0; i < 5000; ++i)
        numbers += "1.5 ";
    const std::string text = document(
        "<library_geometries><geometry id=\"g\"><mesh><source id=\"s\">"
        "<float_array id=\"a\" count=\"5000\">" +
        numbers + "</float_array></source></mesh></geometry></library_geometries>");
    LOG::TESTING::Log_capture log(0xFFFF);
    DB::TESTING::Map_transaction transaction;
    Collada_importer importer;
    ASSERT_TRUE(importer.open(new Chunk_reader(text, 5), &transaction, nullptr, "t", "d.dae"));
    EXPECT_TRUE(importer.read(&transaction));
    // A lost piece, or a number split in two at a border, would change the number of values from
    // 5000 and bring up the count message.
    EXPECT_FALSE(log.contains("is not correct"));
}

TEST(Collada_dispatch, unknown_attribute_is_reported_and_the_element_kept)
{
    Import import(document("<library_visual_scenes><visual_scene id=\"vs\" colour=\"red\">"
                           "<node id=\"n\"/></visual_scene></library_visual_scenes>"
                           "<scene><instance_visual_scene url=\"#vs\"/></scene>"));
    // The message names both the element and the attribute.
    EXPECT_TRUE(import.logged(26, "Don't know how to handle unknown attribute of visual_scene: "
                                  "\"colour\""));
    EXPECT_TRUE(import.importer.get_rootgroup().is_valid());
}

// Refusal shows in the missing root group, not in the result of the read, so both are checked for
// each document.
TEST(Collada_root, documents_that_are_refused)
{
    struct Case {
        const char* name;
        std::string text;
        bool parse_ok;
        int number;
        const char* message;
    };
    // Five of the six are well-formed XML that the handlers turn down, and their read still
    // succeeds. Only the unsupported version makes the read itself fail, with the number of a
    // parse error.
    const Case cases[] = {
        {"unknown root", "<?xml version=\"1.0\"?><foo><asset/></foo>", true, -1,
         "There is no handler for \"foo\""},
        {"scene as the root", "<?xml version=\"1.0\"?><scene><asset/></scene>", true, 16,
         "Expected an element of type \"COLLADA\" but found an element of type \"(none)\""},
        {"text element at the top", "<?xml version=\"1.0\"?><up_axis>Z_UP</up_axis>", true, 16,
         "Expected an element of type \"asset\""},
        {"unit at the top", "<?xml version=\"1.0\"?><unit meter=\"1\"/>", true, 16,
         "Expected an element of type \"asset\""},
        {"unsupported version",
         "<?xml version=\"1.0\"?><COLLADA version=\"1.5.0\">" + std::string(SCENE_BODY) +
             "</COLLADA>",
         false, 1, "version \"1.5.0\" is not supported"},
        {"nested COLLADA",
         document("<COLLADA version=\"1.4.1\">" + std::string(SCENE_BODY) + "</COLLADA>"), true,
         16, "found an element of type \"COLLADA\""},
    };
    for (const Case& c : cases) {
        Import import(c.text);
        EXPECT_EQ(import.ok, c.parse_ok) << c.name;
        EXPECT_TRUE(import.logged(c.number, c.message)) << c.name;
        EXPECT_FALSE(import.importer.get_rootgroup().is_valid()) << c.name;
    }
}

TEST(Collada_root, root_without_a_scene_stores_nothing)
{
    Import import(document("<asset><up_axis>Z_UP</up_axis></asset>"));
    // An empty scene is no failure: the read succeeds, and the log message and the invalid tags
    // are what tell the caller.
    EXPECT_TRUE(import.ok);
    EXPECT_TRUE(import.log.contains("The parsed COLLADA scene is empty."));
    EXPECT_FALSE(import.importer.get_options().is_valid());
}

TEST(Collada_xml, external_entities_are_never_read)
{
    // A file that exists on every system; its text must not reach any element.
    const std::string text =
        "<?xml version=\"1.0\"?><!DOCTYPE COLLADA [<!ENTITY ext SYSTEM \"/etc/passwd\">]>"
        "<COLLADA version=\"1.4.1\"><library_geometries><geometry id=\"g\"><mesh>"
        "<source id=\"s\"><float_array id=\"a\" count=\"1\">&ext;</float_array></source>"
        "</mesh></geometry></library_geometries></COLLADA>";
    Import import(text);
    // The named file normally starts with an entry for "root:", so that text in the log would mean
    // its content had reached the array. Whether the import succeeds is left open.
    EXPECT_FALSE(import.log.contains("root:"));
}

TEST(Collada_xml, entity_expansion_is_bounded)
{
    std::string entities = "<!ENTITY a0 \"xxxxxxxxxx\">";
    // Each entity refers ten times to the one before it. a0 has 10 characters, a1 has 100, and so
    // on up to a9 with 10 to the power of 10, while the document itself stays under a kilobyte.
    for (int i = 1; i < 10; ++i) {
        const std::string prev = "&a" + std::to_string(i - 1) + ";";
        std::string value;
        for (int k = 0; k < 10; ++k)
            value += prev;
        entities += "<!ENTITY a" + std::to_string(i) + " \"" + value + "\">";
    }
    const std::string text = "<?xml version=\"1.0\"?><!DOCTYPE COLLADA [" + entities +
                             "]><COLLADA version=\"1.4.1\"><asset><keywords>&a9;</keywords>"
                             "</asset></COLLADA>";
    Import import(text);
    // The import has to end in an ordinary parse error; expanding a9 in full would exhaust memory
    // long before any expectation was reached.
    EXPECT_FALSE(import.ok);
    EXPECT_TRUE(import.logged(1, "Parse error"));
}

// Checks both directions, since a name missing from the table is skipped with all its content.
// "Node" is in the second list because names must match in case.
TEST(Collada_handlers, table_holds_the_elements_read)
{
    const Element_handlers* table = Element_handlers::get_instance();
    for (const char* name : {"COLLADA", "node", "p", "vcount", "technique", "float_array"})
        EXPECT_TRUE(table->has(name)) << name;
    // Holes, skins and the other arrays are not read.
    for (const char* name : {"ph", "skin", "morph", "controller", "int_array", "Node"})
        EXPECT_FALSE(table->has(name)) << name;
}

// A tree of documents: doc/ holds the document and files it names, inc/ is the "include"
// search path; "@" in a name stands for the tree's root.
class File_stack_search : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the unique name over the six X characters, so this has to be a writable
        // array and not a pointer to a literal.
        char pattern[] = "/tmp/collada_stack_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_root = pattern;
        // beside.dae exists in both doc and inc, so the directory it is found in reveals the order
        // of the search. The last name has a directory called w\x, where the backslash is an
        // ordinary character.
        for (const char* file : {"doc/scene.dae", "doc/beside.dae", "doc/below/deeper.dae",
                                 "inc/part.dae", "inc/beside.dae", "above.dae", "w\\x/y.dae"}) {
            const std::filesystem::path path = m_root + "/" + file;
            std::filesystem::create_directories(path.parent_path());
            // The temporary stream is closed at the end of the statement, so the 10 bytes are on
            // disk before a test opens the file.
            std::ofstream(path) << "<COLLADA/>";
        }
        m_paths->set_path("include", (m_root + "/inc").c_str());
    }
    void TearDown() override
    {
        // The path module is shared beyond this fixture, so the entry must not go on naming a
        // directory that is about to be deleted.
        m_paths->set_path("include", "");
        // With an error code remove_all reports a failure instead of throwing out of the teardown.
        std::error_code ignored;
        std::filesystem::remove_all(m_root, ignored);
    }
    std::string rooted(const std::string& name) const
    {
        std::string text = name;
        // Each search starts again from the front. It comes to an end because the root put in
        // place of "@" contains no "@" itself.
        for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@'))
            text.replace(at, 1, m_root);
        return text;
    }
    SYSTEM::Access_module<PATH::Path_module> m_paths;
    std::string m_root;
};

TEST_F(File_stack_search, a_name_is_found_beside_its_document_then_on_the_include_path)
{
    struct Case {
        const char* document; // pushed first, "" for none
        const char* name;
        const char* directory; // the top directory once name is pushed; null when refused
    };
    // above.dae exists in the tree's root, so the last three cases are refused for climbing and
    // not for a missing file. "below/../beside.dae" only returns to the starting directory, while
    // "below/../../above.dae" goes one level further up.
    const Case cases[] = {
        {"", "@/doc/scene.dae", "@/doc/"},
        {"", "part.dae", "@/inc/"},
        {"", "missing.dae", nullptr},
        {"", "@/doc/below", nullptr}, // a directory is no document
        {"", "@/w\\x/y.dae", "@/w\\"}, // the last backslash splits, though a slash follows
        {"@/doc/scene.dae", "beside.dae", "@/doc/"}, // beside the document before the path
        {"@/doc/scene.dae", "below/deeper.dae", "@/doc/below/"},
        {"@/doc/scene.dae", "below/../beside.dae", "@/doc/below/../"},
        {"@/doc/scene.dae", "part.dae", "@/inc/"},
        {"@/doc/scene.dae", "@/above.dae", "@/"},
        // Names never climb above the document or the search path's directories.
        {"@/doc/scene.dae", "../above.dae", nullptr},
        {"@/doc/scene.dae", "below/../../above.dae", nullptr},
        {"", "../above.dae", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.document) + " then " + c.name);
        // A fresh capture for each case, so that the message of an earlier refusal cannot satisfy
        // the check for this one.
        LOG::TESTING::Log_capture log(0xFFFF);
        File_stack stack;
        const bool has_document = *c.document != 0;
        if (has_document) {
            ASSERT_TRUE(stack.push_file(rooted(c.document).c_str()));
        }
        const char* before = stack.get_top_dir();
        // The text is copied before the push, as the comparison at the end needs the old directory
        // whatever happens to the pointer. A null pointer becomes an empty string here and there
        // alike.
        const std::string before_text = before ? before : "";
        const std::string name = rooted(c.name);
        EXPECT_EQ(stack.push_file(name.c_str()), c.directory != nullptr);
        if (c.directory) {
            ASSERT_TRUE(stack.get_top_dir());
            EXPECT_EQ(std::string(stack.get_top_dir()), rooted(c.directory));
            EXPECT_EQ(stack.size(), has_document ? 2u : 1u);
            // The array starts out zeroed and the read is limited to 15 bytes, so the text stays
            // terminated. 10 is the length of "<COLLADA/>".
            char text[16] = {};
            EXPECT_EQ(stack.top().read(text, sizeof text - 1), 10);
            EXPECT_STREQ(text, "<COLLADA/>");
            // Taking the file off again brings the stack to where a refusal leaves it, so both
            // branches share the checks below.
            stack.pop_file();
        } else {
            EXPECT_TRUE(log.contains("Cannot find or open file " + name + " on given paths"));
        }
        // A refused name leaves the stack as it was.
        EXPECT_EQ(stack.size(), has_document ? 1u : 0u);
        EXPECT_EQ(std::string(stack.get_top_dir() ? stack.get_top_dir() : ""), before_text);
    }
    // A bare name of a document in the current directory: that directory is its own, and the
    // shader search path looks there.
    const std::string bare = "collada_stack_" + std::to_string(getpid()) + ".dae";
    std::ofstream(bare) << "<COLLADA/>";
    // Starting from an empty path makes sure that a "." found later was put there by the push.
    m_paths->set_path("shader", "");
    {
        File_stack stack;
        EXPECT_TRUE(stack.push_file(bare.c_str()));
        ASSERT_TRUE(stack.get_top_dir());
        // The stack reports the directory with its slash, while the search path below holds it as
        // "." without one.
        EXPECT_EQ(std::string(stack.get_top_dir()), "./");
    }
    std::remove(bare.c_str());
    int count = 0;
    // The array and each string in it belong to the caller, so the loop deletes every entry, also
    // after the match.
    char** directories = m_paths->path_get("shader", &count);
    bool here = false;
    for (int i = 0; i < count; ++i) {
        here = here || std::string(directories[i]) == ".";
        delete[] directories[i];
    }
    delete[] directories;
    EXPECT_TRUE(here);
    m_paths->set_path("shader", "");
}

} // namespace
} // namespace COLLADA
} // namespace QV

namespace QV {
namespace COLLADA {
namespace {

// What a running compiler was handed for its shader path.
std::vector<std::string> g_compiler_paths;
// The hook is a plain function pointer and cannot carry state, which is why the paths go into a
// global. Each one is copied into a string.
void record_compiler_paths(const char* directories) { g_compiler_paths.push_back(directories); }

class Collada_files : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/collada_files_XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_dir = pattern;
    }
    void TearDown() override
    {
        // The contents go first, because rmdir removes only empty directories. Tests that never
        // made one of these entries just get an ignored error.
        std::remove((m_dir + "/scene.dae").c_str());
        ::rmdir((m_dir + "/sub.dae").c_str());
        ::rmdir(m_dir.c_str());
    }
    std::string m_dir;
};

TEST_F(Collada_files, document_directory_is_where_the_file_was_opened)
{
    const std::string path = m_dir + "/scene.dae";
    {
        // The block closes the file before anything reads it, so the buffered text is on disk by
        // then.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(file);
        const std::string text = TESTING::document(
            "<library_visual_scenes><visual_scene id=\"vs\"/></library_visual_scenes>"
            "<scene><instance_visual_scene url=\"#vs\"/></scene>");
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    LOG::TESTING::Log_capture log(0xFFFF);
    DB::TESTING::Map_transaction transaction;
    Scene_tracker tracker(&transaction, nullptr, "t", nullptr);
    tracker.set_resource_name(path, true);
    ASSERT_TRUE(tracker.get_current_directory());
    // The directory keeps its trailing slash here, whereas the compiler hook and the search path
    // get it without one.
    EXPECT_EQ(std::string(tracker.get_current_directory()), m_dir + "/");
    // Standard input has no directory, and neither has a name that is no file.
    Scene_tracker from_stdin(&transaction, nullptr, "t", nullptr);
    from_stdin.set_resource_name("<stdin>", false);
    EXPECT_FALSE(from_stdin.get_current_directory());
    // The directory is named like a document, so only a look at the file system can tell the two
    // apart.
    ASSERT_EQ(::mkdir((m_dir + "/sub.dae").c_str(), 0700), 0);
    Scene_tracker directory(&transaction, nullptr, "t", nullptr);
    directory.set_resource_name(m_dir + "/sub.dae", true);
    EXPECT_FALSE(directory.get_current_directory());

    // The document's directory joins the shader search path, once however often it is read,
    // and the running compiler's shader path with each read (the compiler keeps it once).
    SYSTEM::Access_module<PATH::Path_module> paths;
    // The list is global, so entries from an earlier run in this process would spoil the exact
    // comparison below.
    g_compiler_paths.clear();
    COMPILER::set_running_compiler_shader_paths_hook(&record_compiler_paths);
    for (int round = 0; round < 2; ++round) {
        Collada_importer importer;
        ASSERT_TRUE(importer.open(&transaction, path.c_str(), DB::Tag(), nullptr, "t", nullptr));
        EXPECT_TRUE(importer.read(&transaction));
        importer.is_parsing_complete();
        EXPECT_TRUE(importer.get_rootgroup().is_valid());
    }
    // The hook is taken out before the results are checked, so later imports in this process no
    // longer reach the recorder.
    COMPILER::set_running_compiler_shader_paths_hook(nullptr);
    // Two rounds give exactly two equal entries, one for each read.
    EXPECT_EQ(g_compiler_paths, std::vector<std::string>(2, m_dir));
    int count = 0;
    char** directories = paths->path_get("shader", &count);
    int found = 0;
    for (int i = 0; i < count; ++i) {
        // The comparison adds 1 for each match, so a directory entered twice would give 2.
        found += std::string(directories[i]) == m_dir;
        delete[] directories[i];
    }
    delete[] directories;
    EXPECT_EQ(found, 1);
    // A directory is refused with a message, not read as an empty document.
    Collada_importer on_directory;
    EXPECT_FALSE(on_directory.open(&transaction, (m_dir + "/sub.dae").c_str(), DB::Tag(),
                                   nullptr, "t", nullptr));
    EXPECT_TRUE(log.contains("not a file that can be read"));
}

} // namespace
} // namespace COLLADA
} // namespace QV

namespace QV {
namespace COLLADA {
namespace {

TEST(Collada_dispatch, a_refused_technique_keeps_the_stack_balanced)
{
    // A technique directly in a node is no technique the importer reads: it pushes an empty
    // entry, its children are refused against it, and its finalizer pops exactly that entry.
    TESTING::Import import(TESTING::document(
        "<library_visual_scenes><visual_scene id=\"vs\"><node id=\"n\">"
        "<technique profile=\"x\"><translate>1 2 3</translate></technique>"
        "<translate>0 0 7</translate></node></visual_scene></library_visual_scenes>"
        "<scene><instance_visual_scene url=\"#vs\"/></scene>"));
    EXPECT_TRUE(import.ok);
    EXPECT_TRUE(import.logged(16, "Expected an element of type \"node\""));
    // The stored matrix holds the translation negated: 0 0 7 gives -7 in row 3, column 2. Had the
    // refused 1 2 3 been added, that entry would be -10 and the one in column 0 would be -1.
    DB::Access<INSTANCE::Instance> node(import.tag("t::n"), &import.transaction);
    // Only the second translation counts.
    EXPECT_EQ(node->get_transform()(3, 2), -7.0);
    EXPECT_EQ(node->get_transform()(3, 0), 0.0);
    EXPECT_TRUE(import.importer.get_rootgroup().is_valid());
}

} // namespace
} // namespace COLLADA
} // namespace QV

namespace QV {
namespace COLLADA {
namespace {

TEST(Collada_dispatch, deep_nesting_is_walked_without_recursion)
{
    // Nodes store elements, which the test transaction finds by a linear search; skipped
    // elements store nothing and can go far deeper.
    const int depth = 2000, skipped = 200000;
    std::string nodes;
    // All opening tags come before the first closing one, so the nodes lie inside each other and
    // not side by side.
    for (int i = 0; i < depth; ++i)
        nodes += "<node>";
    for (int i = 0; i < depth; ++i)
        nodes += "</node>";
    std::string unknown;
    // At 7 bytes for each pair this adds 1.4 million bytes. A call for each level could exhaust
    // the thread's stack at such a depth.
    for (int i = 0; i < skipped; ++i)
        unknown += "<x>";
    for (int i = 0; i < skipped; ++i)
        unknown += "</x>";
    TESTING::Import import(TESTING::document(
        "<library_visual_scenes><visual_scene id=\"vs\">" + nodes + unknown +
        "</visual_scene></library_visual_scenes><scene><instance_visual_scene url=\"#vs\"/>"
        "</scene>"));
    EXPECT_TRUE(import.ok);
    EXPECT_TRUE(import.importer.get_rootgroup().is_valid());
    // Nodes without an id get a running number from 0, so the last of the 2000 is node_inst_1999;
    // finding it shows that the walk did not stop early.
    EXPECT_TRUE(import.tag("t::node_inst_" + std::to_string(depth - 1)).is_valid());
}

} // namespace
} // namespace COLLADA
} // namespace QV
