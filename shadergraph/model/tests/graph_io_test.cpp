/*
 * Checks that a graph library written as .xkvd text and read back is the same library, and that
 * damaged or odd input ends in defined messages and error records. Most tests make a
 * Fake_source_compiler, build a library through the model or from a literal text, pass it through
 * graph_library_to_string or graph_library_to_file and the matching reader, and compare nodes,
 * values, messages and bytes. The compiler is declared before the libraries, so it is destroyed
 * after them, since services() hands out pointers to it. The later tests leave libraries aside and
 * compare number and type texts with what the C library prints and parses.
 */
#include "shadergraph/model/compiler_graph_io.h"
#include "shadergraph/model/testing/graph_fixture.h"

#include "base/disk/testing/disk_test_util.h"
#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <vector>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <unistd.h>

namespace QV {
namespace COMPILER {
namespace {

using TESTING::Fake_source_compiler;

// Reads in binary mode so that comparisons see the exact bytes. A file that cannot be opened gives
// an empty string rather than a failure.
std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces whatever the file held. The stream is closed on return, so the text is completely on
// file before a reader opens it.
void write_text(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Works character by character in one pass, so the ampersand of an inserted entity is not escaped
// again: "<" becomes "&lt;" and not "&amp;lt;". A ">" stays as it is, which XML allows inside an
// attribute value.
std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '&' ? "&amp;" : c == '<' ? "&lt;" : c == '"' ? "&quot;" : std::string(1, c);
    return out;
}

// The folders a test made, removed with their files when the test program ends.
struct Made_folders {
    std::vector<std::string> paths;
    ~Made_folders()
    {
        // With an error code remove_all reports a failure there instead of throwing, which a
        // destructor must not do.
        std::error_code ignored;
        for (const std::string& path : paths)
            std::filesystem::remove_all(path, ignored);
    }
};

// Each call makes a new folder, so tests do not see each other's files. The list is a
// function-local static, so its destructor runs at program exit and the folders stay usable until
// then. The fallback "/tmp" is not put on the list, because the destructor removes everything
// listed there.
std::string temp_dir()
{
    static Made_folders made;
    char pattern[] = "/tmp/xkvd_test_XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir)
        return "/tmp";
    made.paths.push_back(dir);
    return dir;
}

// Joins warnings and errors, each followed by a bar, so two messages read "a|b|" and an empty
// result means that there were none. Info messages are left out. A newline that belongs to a
// message text is kept in front of its bar.
std::string all_messages(const std::vector<Reader_message>& messages)
{
    std::string out;
    for (const Reader_message& message : messages)
        if (message.severity != Reader_message::Info)
            out += message.text + "|";
    return out;
}

// Equal bytes alone would not notice something that is missing from both texts, so the test goes
// on to look up single values, attachments and a packaged graph in the library that was read.
TEST(Graph_io_test, WriteReadWriteGivesIdenticalBytes)
{
    Fake_source_compiler compiler;
    std::unique_ptr<Graph_library> library = TESTING::make_sample_library(compiler);
    std::string first = graph_library_to_string(*library);
    std::vector<Korvid_error> errors;
    std::vector<Reader_message> messages;
    std::unique_ptr<Graph_library> again = graph_library_from_string(first.c_str(), compiler.services(), &errors, &messages);
    ASSERT_TRUE(again);
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front().first().text;
    EXPECT_EQ(all_messages(messages), "");
    EXPECT_EQ(graph_library_to_string(*again), first);

    // Values survive exactly.
    const Graph_node* all = again->lookup_node("all");
    ASSERT_TRUE(all);
    EXPECT_EQ(all->inputs().find("v_double")->get_value().numbers[0], 3.141592653589793);
    // The value belongs to a float, so the expected number is the float product widened to double.
    // The double 0.3 would not compare equal.
    EXPECT_EQ(all->inputs().find("v_float3")->get_value().numbers[2], static_cast<double>(0.1f * 3.0f));
    EXPECT_EQ(all->inputs().find("v_int")->get_value().numbers[0], -2147483648.0);
    EXPECT_EQ(all->inputs().find("v_String")->get_value().text, "say \"hi\" & <bye>");
    EXPECT_EQ(all->inputs().find("v_texture1D")->get_value().text, "ramp \"1d\".dds");
    EXPECT_EQ(all->inputs().find("v_texture3D")->get_value().text, "volume <3d>.dds");
    EXPECT_EQ(all->inputs().find("v_textureCUBE")->get_value().text, "sky & sea.dds");
    EXPECT_EQ(all->inputs().find("v_float")->get_display_name(), "Float <value>");
    EXPECT_EQ(all->inputs().find("v_dynamic")->get_value().elements.size(), 3u);
    // The sample gives this input no value, and the round trip must not turn that into an empty or
    // zero one.
    EXPECT_FALSE(all->inputs().find("v_Shader")->has_value());
    const Graph_node* tex = again->lookup_node("tex1");
    EXPECT_EQ(tex->inputs().find("tex")->get_value().text, "textures/a \"quoted\" <&> name.png");
    EXPECT_EQ(tex->inputs().find("uv")->get_value().numbers[1], double(1e-7f));
    // Both ends of a member reference attachment.
    const Graph_node* mixer = again->lookup_node("mixer");
    // An attachment is recorded at both ends, each seen from its own side. The input b holds its
    // own member "g" and the target path "light_out.intensity", while the output light_out holds
    // its own member "intensity" and the path "b.g". The reader has to rebuild both records from
    // the file.
    const Graph_attachment& attachment = mixer->inputs().find("b")->attachments().at(0);
    EXPECT_EQ(attachment.member, "g");
    EXPECT_EQ(attachment.node, all);
    EXPECT_EQ(attachment.target, "light_out.intensity");
    EXPECT_TRUE(attachment.is_reference);
    const Graph_attachment& mirror = all->outputs().find("light_out")->attachments().at(0);
    EXPECT_EQ(mirror.node, mixer);
    EXPECT_EQ(mirror.target, "b.g");
    EXPECT_EQ(mirror.member, "intensity");
    // The cast comes before the null check, which works because a static_cast of a null pointer
    // stays null.
    const auto* blend = static_cast<const Ambrel_node_class*>(again->lookup_class("Blend"));
    ASSERT_TRUE(blend);
    EXPECT_EQ(blend->inputs().find("first")->get_external_name(), "First <colour> & \"more\"");
    EXPECT_EQ(blend->nodes().size(), 1u);
}

// Fixes the text byte for byte: indentation, attribute order, and parameters without a value or
// attachment written as bare elements. A change of the writer that still reads back correctly
// fails here, since it would alter saved files.
TEST(Graph_io_test, WriterLayoutIsExact)
{
    Fake_source_compiler compiler;
    Graph_library library(compiler.services());
    std::vector<Korvid_error> errors;
    library.read_korvid("dir/shaders.kvd", errors);
    // The library takes the node over and returns a plain pointer to it, which stays usable while
    // the library holds the node.
    Graph_node* a = library.add_node(std::make_unique<Graph_node>(library.lookup_class("Mix"), "a"));
    Graph_node* b = library.add_node(std::make_unique<Graph_node>(library.lookup_class("Mix"), "b"));
    // The path "a.r" names the member r of the input a. The writer splits it again: the input
    // element carries "a" and the attachment element carries member_name "r".
    b->set_input_attachment("a.r", a, "result", false);
    a->inputs().find("t")->value_for_edit().numbers = {2.5};
    EXPECT_EQ(graph_library_to_string(library),
              "<root>\n"
              "  <version major=\"2\" minor=\"0\"/>\n"
              // No file lies at dir/shaders.kvd, and the shader search finds shaders.kvd.
              "  <korvid_code file_name=\"shaders.kvd\"/>\n"
              "  <node name=\"a\" class=\"Mix\">\n"
              "    <input name=\"a\"/>\n"
              "    <input name=\"b\"/>\n"
              "    <input name=\"t\" value=\"2.5\"/>\n"
              "    <output name=\"result\"/>\n"
              "  </node>\n"
              "  <node name=\"b\" class=\"Mix\">\n"
              "    <input name=\"a\">\n"
              "      <attachment member_name=\"r\" target_name=\"result\" target_node=\"a\"/>\n"
              "    </input>\n"
              "    <input name=\"b\"/>\n"
              "    <input name=\"t\"/>\n"
              "    <output name=\"result\"/>\n"
              "  </node>\n"
              "</root>\n");
}

TEST(Graph_io_test, NodesOfACycleWithNothingDownstreamAreWritten)
{
    // A file may hold wiring the editor refuses; saving it again must not lose nodes.
    Fake_source_compiler compiler;
    Graph_library library(compiler.services());
    std::vector<Korvid_error> errors;
    library.read_korvid("shaders.kvd", errors);
    Graph_node* a = library.add_node(std::make_unique<Graph_node>(library.lookup_class("Mix"), "a"));
    Graph_node* b = library.add_node(std::make_unique<Graph_node>(library.lookup_class("Mix"), "b"));
    Graph_node* self = library.add_node(std::make_unique<Graph_node>(library.lookup_class("Mix"), "self"));
    // The model itself accepts wires that close a cycle, and the assertions make sure that the
    // cycles really exist before the library is written.
    ASSERT_TRUE(a->set_input_attachment("a", b, "result", false));
    ASSERT_TRUE(b->set_input_attachment("a", a, "result", false));
    ASSERT_TRUE(self->set_input_attachment("b", self, "result", false));
    std::unique_ptr<Graph_library> again = graph_library_from_string(graph_library_to_string(library).c_str(), compiler.services(), &errors);
    ASSERT_TRUE(again);
    // Every node comes back; the reader binds a wire only to a node read before, so the one
    // wire of each cycle that names a later node (or the node itself) is not restored.
    for (const char* name : {"a", "b", "self"})
        EXPECT_TRUE(again->lookup_node(name)) << name;
    // The wire of a is the one that survives, which means that b came before a in the text: when a
    // was read, b was there to bind to.
    EXPECT_EQ(again->lookup_node("a")->inputs().find("a")->attachments().size(), 1u);
}

// A major number above 2 is refused, while a higher minor number, a major of 0 or -1, a missing
// major and a missing version element are accepted. The case "10abc" shows that trailing letters
// do not make a high major number pass.
TEST(Graph_io_test, VersionCheck)
{
    struct Case {
        const char* version;
        bool accepted;
    };
    const Case cases[] = {
        {"<version major=\"3\" minor=\"0\"/>", false}, {"<version major=\"10abc\"/>", false},
        {"<version major=\"2\" minor=\"9\"/>", true},  {"<version major=\"1\"/>", true},
        {"<version major=\"0\"/>", true},             {"<version major=\"-1\"/>", true},
        {"<version minor=\"7\"/>", true},             {"", true},
    };
    for (const Case& c : cases) {
        // The root element is deliberately not called "root", and the node's class does not exist.
        // Neither keeps the reader from returning a library, so the outcome depends on the version
        // alone.
        std::string text = std::string("<other>") + c.version + "<node name=\"n\" class=\"Missing\"/></other>";
        std::vector<Korvid_error> errors;
        std::vector<Reader_message> messages;
        std::unique_ptr<Graph_library> library = graph_library_from_string(text.c_str(), &errors, &messages);
        EXPECT_EQ(library != nullptr, c.accepted) << c.version;
        if (!c.accepted) {
            // A refusal leaves one error record but two messages, the first about the file format
            // and the second carrying the text of the error.
            ASSERT_EQ(errors.size(), 1u) << c.version;
            EXPECT_EQ(errors[0].first().code, 84);
            EXPECT_EQ(all_messages(messages), "Incompatible .xkvd version|Incompatible Korvid version (unknown file). "
                                              "Current compiler version is 1.2.|");
        }
    }
}

TEST(Graph_io_test, ReaderMessages)
{
    // One piece of a file and everything the reader must say about it. Message numbers and error
    // codes are separate: a bad node name is logged under number 16 and recorded as code 90. An
    // empty codes text means that a message was given but no error record was appended.
    struct Case {
        const char* body;
        const char* messages;
        const char* numbers; // of the logged messages, each logged in category comp
        const char* codes;   // of the error records appended
    };
    // Left open on purpose, as the body of each case and the closing tag are appended below. The
    // leading korvid_code makes Mix, Everything and the user types available to the bodies.
    const char* head = "<root><korvid_code file_name=\"shaders.kvd\"/>";
    const Case cases[] = {
        {"<ambrel name=\"bad name\"/>", "Ambrel class name 'bad name' is invalid.|", "16", "88"},
        {"<node name=\"n\" class=\"a-b\"/>", "Node class name 'a-b' is invalid.|", "16", "89"},
        {"<node name=\"\" class=\"Mix\"/>", "Node name '' is invalid.|", "16", "90"},
        {"<node name=\"n\" class=\"Nope\"/>", "Can not find node class 'Nope', shader 'n' will be skipped|", "1", "79"},
        {"<node name=\"n\" class=\"Mix\"><input name=\"x.y\"/></node>", "Parameter name 'x.y' is invalid.|", "16", "91"},
        {"<node name=\"n\" class=\"Mix\"><input name=\"zz\"/></node>", "Can not find input parameter 'zz'|", "11", ""},
        // A node's own input must be a state variable.
        {"<node name=\"n\" class=\"Mix\"><statevar name=\"nnrmal\" type=\"float3\"/></node>",
         "Can not find input parameter 'nnrmal'|", "11", ""},
        {"<node name=\"n\" class=\"Mix\"><statevar name=\"normal\" type=\"float3\"/></node>", "", "", ""},
        {"<node name=\"n\" class=\"Mix\"><output name=\"result\" value=\"1\"/></node>",
         "Output parameter 'result' has an assigned value, which is prohibited|", "11", ""},
        {"<ambrel name=\"A\"><input name=\"p\"/></ambrel>", "Can not find type for parameter 'p' to add to ambrel|", "13", ""},
        {"<ambrel name=\"A\"><input name=\"p\" type=\"float[x]\"/></ambrel>", "Can not find parameter type 'float[x]'|", "12", ""},
        {"<ambrel name=\"A\"><input name=\"p\" type=\"Nothing\"/></ambrel>", "Can not find parameter type 'Nothing'|", "12", ""},
        {"<attachment target_name=\"q\"/>", "Unknown parameter for attachment to 'q'|", "10", ""},
        {"<attachment/>", "Unknown parameter for attachment to '<unknown>'|", "10", ""},
        {"<node name=\"n\" class=\"Mix\"><input name=\"a\"><attachment target_name=\"result\" target_node=\"later\"/>"
         "</input></node><node name=\"later\" class=\"Mix\"/>",
         "Could not find target 'later' for attachment |", "2", ""},
        // b exists, but fed by a: the attachment would close a cycle, and says so.
        {"<node name=\"a\" class=\"Mix\"><input name=\"a\"><attachment target_name=\"result\" target_node=\"b\"/>"
         "</input></node><node name=\"b\" class=\"Mix\"><input name=\"a\"><attachment target_name=\"result\" "
         "target_node=\"a\"/></input></node>",
         "Attachment of 'a' to 'b' skipped: it would close a cycle of attachments|", "2", ""},
        {"<node name=\"a\" class=\"Mix\"><input name=\"a\"><attachment target_name=\"result\" target_node=\"b\"/>"
         "</input></node><node name=\"c\" class=\"Mix\"><input name=\"a\"><attachment target_name=\"result\" "
         "target_node=\"a\"/></input></node><node name=\"b\" class=\"Mix\"><input name=\"a\"><attachment "
         "target_name=\"result\" target_node=\"c\"/></input></node>",
         "Attachment of 'a' to 'b' skipped: it would close a cycle of attachments|", "2", ""},
        {"<node name=\"n\" class=\"Everything\"><input name=\"v_light\"><struct_value>"
         "<member_value name=\"nothing\"><simple_value value=\"1\"/></member_value>"
         "<member_value name=\"intensity\"><simple_value value=\"2\"/></member_value></struct_value></input></node>",
         "'nothing' is not a member of 'Light_desc'. The value will be ignored.|", "16", ""},
        {"<node name=\"n\" class=\"Mix\"><input name=\"t\"><annotation name=\"hint\">"
         "<annotation_member name=\"m\" type=\"Weird\" value=\"1\"/></annotation></input></node>",
         "Unknown annotation type: Weird|", "12", ""},
        // A display name must be a text; another shape is refused, not read as one.
        {"<node name=\"n\" class=\"Mix\"><input name=\"t\"><annotation name=\"display_name\">"
         "<annotation_member name=\"name\" type=\"float\" value=\"2\"/></annotation></input></node>",
         "Annotation 'display_name' of parameter 't' ignored: its first member is not a String|", "12", ""},
        {"<korvid_code file_name=\"missing.kvd\"/>", "shader path: missing.kvd  not found\n|Unable to open file 'missing.kvd'.|", "16,28", "28"},
        {"<node name=\"n\" class=\"Math_vector2_add\"/>",
         "Can not find node class 'Math_vector2_add', shader 'n' will be skipped|", "1", "79"},
    };
    for (const Case& c : cases) {
        // A compiler, message list and log capture of its own for each case, so that nothing left
        // by one body shows up in the next. The capture is created before the read because the
        // messages are logged during it.
        Fake_source_compiler compiler;
        std::string text = std::string(head) + c.body + "</root>";
        std::vector<Korvid_error> errors;
        std::vector<Reader_message> messages;
        QV::LOG::TESTING::Log_capture log;
        std::unique_ptr<Graph_library> library = graph_library_from_string(text.c_str(), compiler.services(), &errors, &messages);
        // A library comes back in every case, even for a source file that cannot be read: the
        // reader skips the faulty part and goes on.
        EXPECT_TRUE(library) << c.body;
        EXPECT_EQ(all_messages(messages), c.messages) << c.body;
        // The caller's list and the process's log hold the same messages.
        std::string logged, numbers;
        for (const QV::LOG::TESTING::Log_line& line : log.snapshot()) {
            // Lines of other modules are dropped, and so are those above SEV_WARNING, such as
            // statistics. What remains corresponds to all_messages, which leaves out Info.
            if (line.module != QV::SYSTEM::M_COMP || line.severity > QV::LOG::SEV_WARNING)
                continue;
            logged += line.text + "|";
            // Only the last three digits of the logged code are compared, so a code that ends in
            // 016 counts as "16".
            numbers += (numbers.empty() ? "" : ",") + std::to_string(line.code % 1000);
            // The file search logs in category IO and everything else in COMP. Its messages are
            // recognised by their wording, as in "shader path: missing.kvd  not found".
            const bool search = line.text.find("path: ") != std::string::npos;
            EXPECT_EQ(line.category, search ? QV::LOG::ILogger::IO : QV::LOG::ILogger::COMP) << line.text;
        }
        std::string expected = c.messages; // a logged line ends without its newline
        // Drops each newline that stands before a bar, so "not found\n|Unable" becomes "not
        // found|Unable". Every erase removes one match, so the repeated search from the start
        // comes to an end.
        for (size_t at = expected.find("\n|"); at != std::string::npos; at = expected.find("\n|"))
            expected.erase(at, 1);
        EXPECT_EQ(logged, expected) << c.body;
        EXPECT_EQ(numbers, c.numbers) << c.body;
        std::string codes;
        for (const Korvid_error& record : errors) {
            // Only the first entry of a record is looked at below, so a record with several would
            // hide the others.
            ASSERT_EQ(record.errors.size(), 1u) << c.body;
            codes += (codes.empty() ? "" : ",") + std::to_string(record.first().code);
        }
        EXPECT_EQ(codes, c.codes) << c.body;
    }
}

// A text that is cut off, has tags that do not match or is no XML at all must give no library, not
// one with the nodes read so far. The syntax error is expected as the last record.
TEST(Graph_io_test, BrokenTextsAreErrorsNotLibraries)
{
    Fake_source_compiler compiler;
    const char* texts[] = {
        "<root><node name=\"n\" class=\"Mix\">",      // cut off
        "<root><node name=\"n\" class=\"Mix\"></root>",
        "not xml at all",
    };
    for (const char* text : texts) {
        std::vector<Korvid_error> errors;
        EXPECT_FALSE(graph_library_from_string(text, compiler.services(), &errors)) << text;
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back().first().code, 93);
    }
    std::vector<Korvid_error> errors;
    // An empty text is no syntax error. It is reported with code 28, the code of a source file
    // that cannot be opened, and since a text has no path the argument is "unknown file".
    EXPECT_FALSE(graph_library_from_string("", compiler.services(), &errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first().code, 28);
    EXPECT_EQ(errors[0].first().argument, "unknown file");
}

// Covers both directions of damage: a half-written file must not load as a smaller library, and a
// failing save must not leave a file in that state.
TEST(Graph_io_test, TruncatedFileIsRefusedAndSavingKeepsTheOriginal)
{
    Fake_source_compiler compiler;
    std::string dir = temp_dir();
    std::string path = dir + "/lib.xkvd";
    std::unique_ptr<Graph_library> library = TESTING::make_sample_library(compiler);
    ASSERT_TRUE(graph_library_to_file(*library, path));
    std::string whole = read_text(path);
    write_text(path, whole.substr(0, whole.size() / 2));
    std::vector<Korvid_error> errors;
    EXPECT_FALSE(graph_library_from_file(path, compiler.services(), &errors));
    ASSERT_FALSE(errors.empty());
    // Broken XML from a file is recorded as code 92, while the same fault in a text handed over
    // directly is 93.
    EXPECT_EQ(errors.back().first().code, 92);

    // A save that cannot complete leaves the file as it was.
    write_text(path, whole);
    EXPECT_FALSE(graph_library_to_file(*library, dir + "/missing_dir/lib.xkvd"));
    {
        // The limit lives only inside this block, so the steps after it run without it. Where it
        // cannot be set, active() is false and the two checks are skipped.
        disk_test::File_size_limit full(64);   // the disk fills during the write
        if (full.active()) {
            EXPECT_FALSE(graph_library_to_file(*library, path));
            // The caller learns the cause of a failed save from errno, so the clean-up after the
            // failed write must not overwrite it.
            EXPECT_EQ(errno, EFBIG);
        }
    }
    // The old content is still complete after both failed saves, so a save may not cut the target
    // short before the new text is fully written.
    EXPECT_EQ(read_text(path), whole);
    std::unique_ptr<Graph_library> again = graph_library_from_file(path, compiler.services(), &errors);
    ASSERT_TRUE(again);
    EXPECT_EQ(graph_library_to_string(*again), whole);

    // The truncated load above left its records here, and the count below must see only those of
    // the missing file.
    errors.clear();
    EXPECT_FALSE(graph_library_from_file(dir + "/none.xkvd", compiler.services(), &errors));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].first().text, "Unable to open file '" + dir + "/none.xkvd'.");
}

// What is no regular file is refused at once: a FIFO without a writer would block the open
// for good. Each load runs on a thread of its own so that a hang fails the test; the FIFO is
// then opened for writing to let the load end.
TEST(Graph_io_test, WhatIsNoRegularFileIsRefusedWithoutWaiting)
{
    Fake_source_compiler compiler;
    const std::string dir = temp_dir();
    const std::string fifo = dir + "/pipe.xkvd";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir + "/folder.xkvd";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Three ways to go wrong: opening the FIFO for reading would wait for a writer, /dev/zero
    // never reaches an end, and a folder has no content to read. All three must give the same
    // record as a file that cannot be opened.
    for (const std::string& path : {fifo, std::string("/dev/zero"), folder}) {
        SCOPED_TRACE(path);
        // The path is copied into the task but the compiler is shared by reference. That holds
        // because the future of std::async waits for its task when destroyed, so the thread cannot
        // outlive the compiler.
        std::future<std::vector<Korvid_error>> load = std::async(std::launch::async, [&compiler, path] {
            std::vector<Korvid_error> errors;
            EXPECT_FALSE(graph_library_from_file(path, compiler.services(), &errors));
            return errors;
        });
        const bool done = load.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
        if (!done && path == fifo) {
            // Opening the writing end releases a reader that is blocked in its open, and closing
            // it again gives that reader an end of file. Without this, load.get() below would wait
            // for good after the time limit has already run out.
            const int writer = ::open(fifo.c_str(), O_WRONLY);
            if (writer >= 0)
                ::close(writer);
        }
        EXPECT_TRUE(done);
        const std::vector<Korvid_error> errors = load.get();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_EQ(errors[0].first().text, "Unable to open file '" + path + "'.");
    }
    ::unlink(fifo.c_str());
    ::rmdir(folder.c_str());
}

TEST(Graph_io_test, ImportsAndImportCycles)
{
    Fake_source_compiler compiler;
    std::string dir = temp_dir();
    write_text(dir + "/self.xkvd", "<root><import file_name=\"self.xkvd\"/></root>");
    write_text(dir + "/a.xkvd", "<root><import file_name=\"b.xkvd\"/><korvid_code file_name=\"shaders.kvd\"/>"
                                "<ambrel name=\"A\"><input name=\"x\" type=\"Scalar\"/></ambrel></root>");
    write_text(dir + "/b.xkvd", "<root><import file_name=\"a.xkvd\"/></root>");
    write_text(dir + "/user.xkvd", "<root><import file_name=\"a.xkvd\"/><node name=\"n\" class=\"A\"/></root>");

    std::vector<Korvid_error> errors;
    std::vector<Reader_message> messages;
    std::unique_ptr<Graph_library> self = graph_library_from_file(dir + "/self.xkvd", compiler.services(), &errors, &messages);
    ASSERT_TRUE(self);
    // The import that closes the cycle leaves no entry behind, and the library itself still loads.
    EXPECT_TRUE(self->imports().empty());
    EXPECT_EQ(all_messages(messages), "Library '" + dir + "/self.xkvd' imports itself; the import is ignored|");

    messages.clear();
    std::unique_ptr<Graph_library> user = graph_library_from_file(dir + "/user.xkvd", compiler.services(), &errors, &messages);
    ASSERT_TRUE(user);
    // Only the direct import is listed. Reading user.xkvd leads to a, then b, then back to a,
    // where the import is ignored with the same "imports itself" message as a direct self-import.
    ASSERT_EQ(user->imports().size(), 1u);
    EXPECT_TRUE(user->imports()[0]->is_read_only());
    EXPECT_TRUE(user->lookup_node("n"));
    // "Scalar" in the file is another spelling of a built-in type, and the parameter ends up with
    // the type called "float".
    EXPECT_EQ(user->lookup_class("A")->inputs()[0].get_type()->name, "float");
    EXPECT_NE(all_messages(messages).find("imports itself"), std::string::npos);
    // The import is written with the relative name it was read under, not with the full path it
    // was resolved to, so the folder can be moved as a whole.
    EXPECT_NE(graph_library_to_string(*user).find("<import file_name=\"a.xkvd\"/>"), std::string::npos);
}

// An imported library belongs to its own file: saving it is refused and writes nothing. A
// library that is saved knows the file it was saved to.
TEST(Graph_io_test, ImportedLibrariesAreNotSavedAndSavesRecordTheirPath)
{
    Fake_source_compiler compiler;
    std::string dir = temp_dir();
    write_text(dir + "/a.xkvd", "<root><korvid_code file_name=\"shaders.kvd\"/><node name=\"inner\" class=\"Mix\"/></root>");
    write_text(dir + "/user.xkvd", "<root><import file_name=\"a.xkvd\"/></root>");
    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> user = graph_library_from_file(dir + "/user.xkvd", compiler.services(), &errors);
    ASSERT_TRUE(user);
    ASSERT_EQ(user->imports().size(), 1u);
    // The imported library stays owned by the importing one, so this reference is good as long as
    // user lives.
    Graph_library& imported = *user->imports()[0];
    const std::string imported_path = imported.get_file_path();
    const std::string before = read_text(dir + "/a.xkvd");
    // Both a new file and the library's own file are refused, and neither attempt may change the
    // recorded path.
    for (const std::string& target : {dir + "/copy.xkvd", imported_path}) {
        EXPECT_FALSE(graph_library_to_file(imported, target)) << target;
        EXPECT_EQ(imported.get_file_path(), imported_path);
    }
    EXPECT_NE(access((dir + "/copy.xkvd").c_str(), F_OK), 0) << "nothing written";
    EXPECT_EQ(read_text(dir + "/a.xkvd"), before);

    // Having a read-only import does not stop the importing library from being saved, and a
    // successful save replaces the path it was loaded from.
    ASSERT_TRUE(graph_library_to_file(*user, dir + "/saved.xkvd"));
    EXPECT_EQ(user->get_file_path(), dir + "/saved.xkvd");
    std::unique_ptr<Graph_library> fresh = TESTING::make_sample_library(compiler);
    // Gives the library a path first, so that a failed save which recorded its target anyway would
    // be noticed.
    fresh->set_file_path(dir + "/old.xkvd");
    EXPECT_FALSE(graph_library_to_file(*fresh, dir + "/missing_dir/lib.xkvd"));
    EXPECT_EQ(fresh->get_file_path(), dir + "/old.xkvd") << "a failed save keeps the path";
}

// Every file read is logged as a statistics line of category io; an import chain cut off at
// its depth bound tells the reader's caller, however deep the cut is.
TEST(Graph_io_test, FilesReadAreLoggedAndDeepImportChainsReportTheirCut)
{
    Fake_source_compiler compiler;
    std::string dir = temp_dir();
    const int files = 40;
    // Builds a plain chain: chain0 imports chain1 and so on up to chain39, which imports nothing.
    // No file occurs twice, so the cut can come from the depth bound but not from a cycle.
    for (int i = 0; i < files; ++i) {
        std::string body = i + 1 < files ? "<import file_name=\"chain" + std::to_string(i + 1) + ".xkvd\"/>" : "";
        write_text(dir + "/chain" + std::to_string(i) + ".xkvd", "<root>" + body + "</root>");
    }
    std::vector<Korvid_error> errors;
    std::vector<Reader_message> messages;
    QV::LOG::TESTING::Log_capture log;
    std::unique_ptr<Graph_library> library = graph_library_from_file(dir + "/chain0.xkvd", compiler.services(), &errors, &messages);
    ASSERT_TRUE(library);
    EXPECT_NE(all_messages(messages).find("Imports nested too deeply at '"), std::string::npos) << all_messages(messages);
    int reads = 0;
    bool first_logged = false;
    for (const QV::LOG::TESTING::Log_line& line : log.snapshot()) {
        if (line.module != QV::SYSTEM::M_COMP || line.text.find("reading xkvd file '") == std::string::npos)
            continue;
        ++reads;
        EXPECT_EQ(line.severity, QV::LOG::SEV_STAT);
        EXPECT_EQ(line.category, QV::LOG::ILogger::IO);
        first_logged = first_logged || line.text == "reading xkvd file '" + dir + "/chain0.xkvd'";
    }
    EXPECT_TRUE(first_logged);
    // The exact bound is not fixed here. More than 30 files must have been read, and fewer than
    // all 40, so at least one import was cut off.
    EXPECT_GT(reads, 30);
    EXPECT_LT(reads, files);
}

// The path goes through escaping in both directions. The folder and file names contain the markup
// characters &, < and the double quote, which would break the attribute or change the path if they
// were written raw.
TEST(Graph_io_test, ImportPathsWithMarkupCharactersSurviveASave)
{
    Fake_source_compiler compiler;
    std::string dir = temp_dir() + "/a&b \"c\" <d>";
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const std::string imported = dir + "/in&<\"side\".xkvd";
    write_text(imported, "<root><korvid_code file_name=\"shaders.kvd\"/><node name=\"inner\" class=\"Mix\"/></root>");
    // The library comes from a string and has no file of its own, so the import is given by its
    // full path.
    std::string text = "<root><import file_name=\"" + escape(imported) + "\"/></root>";
    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> first = graph_library_from_string(text.c_str(), compiler.services(), &errors);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->imports().size(), 1u);
    EXPECT_EQ(first->imports()[0]->get_file_path(), imported);
    const std::string saved = graph_library_to_string(*first);
    EXPECT_NE(saved.find("in&amp;&lt;&quot;side&quot;.xkvd"), std::string::npos) << saved;
    std::unique_ptr<Graph_library> again = graph_library_from_string(saved.c_str(), compiler.services(), &errors);
    ASSERT_TRUE(again);
    ASSERT_EQ(again->imports().size(), 1u);
    EXPECT_TRUE(again->imports()[0]->lookup_node("inner"));
    // Comparing the second save with the first shows that nothing is escaped twice: an "&amp;"
    // that grew to "&amp;amp;" would differ here.
    EXPECT_EQ(graph_library_to_string(*again), saved);
}

TEST(Graph_io_test, ImportsThatFanOutAreReadWithinABound)
{
    // Each file imports the next one twice: without a bound the 40 files would be read 2^40
    // times.
    Fake_source_compiler compiler;
    std::string dir = temp_dir();
    const int files = 40;
    // f0 would be read once, f1 twice and f2 four times, which makes 2^39 times for f39 and 2^40 -
    // 1 reads altogether.
    for (int i = 0; i < files; ++i) {
        std::string next = "f" + std::to_string(i + 1) + ".xkvd";
        std::string body = i + 1 < files ? "<import file_name=\"" + next + "\"/><import file_name=\"" + next + "\"/>" : "";
        write_text(dir + "/f" + std::to_string(i) + ".xkvd", "<root>" + body + "</root>");
    }
    std::vector<Korvid_error> errors;
    std::vector<Reader_message> messages;
    std::unique_ptr<Graph_library> library = graph_library_from_file(dir + "/f0.xkvd", compiler.services(), &errors, &messages);
    ASSERT_TRUE(library);
    // The first import's chain uses up the bound, so the second is refused.
    EXPECT_EQ(library->imports().size(), 1u);
    EXPECT_NE(all_messages(messages).find("Too many imports"), std::string::npos);
}

// Nests 200000 elements once inside a node's gui_data and once directly under the root. A reader
// that called itself for every level would run out of stack. The node is looked up afterwards to
// show that it was kept although its content is that deep.
TEST(Graph_io_test, DeepAndWideInputIsWalkedWithoutRecursion)
{
    Fake_source_compiler compiler;
    const int depth = 200000;
    std::string text = "<root><korvid_code file_name=\"shaders.kvd\"/><node name=\"n\" class=\"Mix\"><gui_data>";
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    text += "</gui_data></node>";
    for (int i = 0; i < depth; ++i)
        text += "<x>";
    for (int i = 0; i < depth; ++i)
        text += "</x>";
    text += "</root>";
    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> library = graph_library_from_string(text.c_str(), compiler.services(), &errors);
    ASSERT_TRUE(library);
    EXPECT_TRUE(library->lookup_node("n"));
}

// The model takes any name, while the reader accepts only valid ones. The writer must therefore
// escape a bad name so that the damage stays with that node, and the name quoted in the message
// shows that it came back unchanged.
TEST(Graph_io_test, BadNamesGivenThroughTheModelKeepTheFileReadable)
{
    Fake_source_compiler compiler;
    Graph_library library(compiler.services());
    std::vector<Korvid_error> errors;
    library.read_korvid("shaders.kvd", errors);
    library.add_node(std::make_unique<Graph_node>(library.lookup_class("Mix"), "bad \"name\" <&>"));
    library.add_node(std::make_unique<Graph_node>(library.lookup_class("Mix"), "good"));
    std::vector<Reader_message> messages;
    std::unique_ptr<Graph_library> again =
        graph_library_from_string(graph_library_to_string(library).c_str(), compiler.services(), &errors, &messages);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->lookup_node("good"));
    EXPECT_EQ(all_messages(messages), "Node name 'bad \"name\" <&>' is invalid.|");
}

// Texts are saved as UTF-8 the parser takes back: well-formed UTF-8 unchanged, any other byte
// above 127 as the Latin-1 character it names, and control characters no XML text can hold
// left out. A name the reader refuses leaves the rest of the file readable.
TEST(Graph_io_test, BytesAbove127SaveALibraryThatLoadsAgain)
{
    struct Case {
        const char* text;   // a String value and a texture name
        const char* loaded; // what both read back as
    };
    // Well-formed sequences of two, three and four bytes pass unchanged. The lone byte E9 becomes
    // U+00E9, stored as C3 A9. A sequence that is cut, overlong or a surrogate is taken byte by
    // byte: C0 AF turns into C3 80 and C2 AF. The bell is dropped and the tab kept.
    const Case cases[] = {
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA8"},
        {"caf\xE9", "caf\xC3\xA9"},
        {"\xFF\xFE", "\xC3\xBF\xC3\xBE"},
        {"cut \xC3", "cut \xC3\x83"},
        {"overlong \xC0\xAF", "overlong \xC3\x80\xC2\xAF"},
        {"surrogate \xED\xA0\x80", "surrogate \xC3\xAD\xC2\xA0\xC2\x80"},
        {"bell\x07 tab\t", "bell tab\t"},
    };
    for (const Case& c : cases) {
        Fake_source_compiler compiler;
        Graph_library library(compiler.services());
        std::vector<Korvid_error> errors;
        library.read_korvid("shaders.kvd", errors);
        Graph_node* all = library.add_node(std::make_unique<Graph_node>(library.lookup_class("Everything"), "all"));
        ASSERT_TRUE(all);
        all->inputs().find("v_String")->value_for_edit().text = c.text;
        all->inputs().find("v_texture2D")->value_for_edit().text = c.text;
        // The same bytes are used in a node name. The E9 in front makes the name unacceptable to
        // the reader in every case, whatever the text after it.
        library.add_node(std::make_unique<Graph_node>(library.lookup_class("Mix"), std::string("n\xE9") + c.text));
        std::vector<Reader_message> messages;
        errors.clear();
        std::unique_ptr<Graph_library> again =
            graph_library_from_string(graph_library_to_string(library).c_str(), compiler.services(), &errors, &messages);
        ASSERT_TRUE(again) << c.text << "\n" << all_messages(messages);
        Graph_node* read = again->lookup_node("all");
        ASSERT_TRUE(read);
        EXPECT_EQ(read->inputs().find("v_String")->get_value().text, c.loaded);
        EXPECT_EQ(read->inputs().find("v_texture2D")->get_value().text, c.loaded);
        EXPECT_NE(all_messages(messages).find("is invalid."), std::string::npos) << "the bad node name is refused";
        // Once read, the text saves and reads back unchanged.
        const std::string saved = graph_library_to_string(*again);
        std::unique_ptr<Graph_library> third = graph_library_from_string(saved.c_str(), compiler.services(), &errors);
        ASSERT_TRUE(third);
        EXPECT_EQ(graph_library_to_string(*third), saved);
    }
}

// A walk from sink to what feeds it goes to a, b and then a again, so the writer has to remember
// the nodes it has visited or it would not end. All three nodes must be written, each once, for
// the count of 3 to hold.
TEST(Graph_io_test, WriterSurvivesCyclesBuiltInMemory)
{
    Fake_source_compiler compiler;
    Graph_library library(compiler.services());
    std::vector<Korvid_error> errors;
    library.read_korvid("shaders.kvd", errors);
    Graph_node_class* mix = library.lookup_class("Mix");
    Graph_node* a = library.add_node(std::make_unique<Graph_node>(mix, "a"));
    Graph_node* b = library.add_node(std::make_unique<Graph_node>(mix, "b"));
    Graph_node* sink = library.add_node(std::make_unique<Graph_node>(mix, "sink"));
    a->set_input_attachment("a", b, "result", false);
    b->set_input_attachment("a", a, "result", false);
    sink->set_input_attachment("a", a, "result", false);
    std::string text = graph_library_to_string(library);
    EXPECT_NE(text.find("name=\"sink\""), std::string::npos);
    std::unique_ptr<Graph_library> again = graph_library_from_string(text.c_str(), compiler.services(), &errors);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->nodes().size(), 3u);
}

// v_sized has four elements and is given the values 0 to 9 followed by a struct. Only the first
// four are kept, so the last element holds 3. The weights inside v_light have three elements and
// are given 1 to 4, so their last one is 3 too.
TEST(Graph_io_test, ValueElementsBeyondTheArrayAreDropped)
{
    Fake_source_compiler compiler;
    std::string text = "<root><korvid_code file_name=\"shaders.kvd\"/><node name=\"n\" class=\"Everything\">"
                       "<input name=\"v_sized\">";
    for (int i = 0; i < 10; ++i)
        text += "<simple_value value=\"" + std::to_string(i) + "\"/>";
    text += "<struct_value/></input><input name=\"v_light\"><struct_value><member_value name=\"weights\">"
            "<simple_value value=\"1\"/><simple_value value=\"2\"/><simple_value value=\"3\"/>"
            "<simple_value value=\"4\"/></member_value></struct_value></input></node></root>";
    std::vector<Korvid_error> errors;
    std::unique_ptr<Graph_library> library = graph_library_from_string(text.c_str(), compiler.services(), &errors);
    ASSERT_TRUE(library);
    const Graph_node* node = library->lookup_node("n");
    const Graph_value& sized = node->inputs().find("v_sized")->get_value();
    ASSERT_EQ(sized.elements.size(), 4u);
    EXPECT_EQ(sized.elements[3].numbers[0], 3);
    // Struct values are stored by member position, not by name: color is element 0, intensity 1
    // and weights 2.
    const Graph_value& weights = node->inputs().find("v_light")->get_value().elements[2];
    ASSERT_EQ(weights.elements.size(), 3u);
    EXPECT_EQ(weights.elements[2].numbers[0], 3);
}

TEST(Graph_io_test, ReaderEdgeCases)
{
    Fake_source_compiler compiler;
    struct Intrinsic_case {
        const char* text;
        bool present;
    };
    // Only the exact text "true" brings in the intrinsic classes. Capitals, a trailing blank or an
    // empty text count as false without making the load fail.
    const Intrinsic_case intrinsic[] = {{"true", true}, {"TRUE", false}, {"true ", false}, {"", false}};
    for (const Intrinsic_case& c : intrinsic) {
        std::string text = std::string("<root><korvid_code intrinsic_nodes=\"") + c.text + "\"/></root>";
        std::vector<Korvid_error> errors;
        std::unique_ptr<Graph_library> library = graph_library_from_string(text.c_str(), compiler.services(), &errors);
        ASSERT_TRUE(library);
        EXPECT_EQ(library->lookup_class("Math_float_add") != nullptr, c.present) << c.text;
    }

    const char* text =
        "<root><korvid_code file_name=\"shaders.kvd\"/>"
        "<ambrel name=\"A\"><input name=\"d\" type=\"float\" array_size=\"0\"/>"
        "<input name=\"one\" type=\"float\" array_size=\"1\"/><input name=\"s\" type=\"float\" array_size=\"3\"/>"
        "<input name=\"n\" type=\"float[2][3]\"/><output name=\"o\" type=\"Color\" value=\"1\"/></ambrel>"
        "<node name=\"e\" class=\"Everything\"><input name=\"v_light\"><struct_value>"
        "<member_value name=\"intensity\"><simple_value value=\"5\"/></member_value>"
        "<member_value name=\"color\"><simple_value value=\"1 2 3 4\"/></member_value></struct_value>"
        "<annotation name=\"display_name\"><annotation_member name=\"name\" type=\"String\" value=\"Pretty\"/>"
        "</annotation></input>"
        "<input name=\"v_Color\" extern=\"outside\"/></node></root>";
    std::vector<Korvid_error> errors;
    std::vector<Reader_message> messages;
    std::unique_ptr<Graph_library> library = graph_library_from_string(text, compiler.services(), &errors, &messages);
    ASSERT_TRUE(library);
    // None of the oddities in this text may cause a warning. That includes the value on the
    // ambrel's output, which is dropped silently, while a value on a node's output is reported in
    // ReaderMessages.
    EXPECT_EQ(all_messages(messages), "");
    const Graph_node_class* a = library->lookup_class("A");
    ASSERT_TRUE(a);
    // A size of 0 gives an array of open size, stored as -1 just like "float[]". A size of 1 gives
    // the plain type rather than an array, and 3 gives "float[3]".
    EXPECT_EQ(a->inputs().find("d")->get_type()->array_size, -1);
    EXPECT_EQ(a->inputs().find("one")->get_type()->name, "float");
    EXPECT_EQ(a->inputs().find("s")->get_type()->name, "float[3]");
    EXPECT_EQ(a->inputs().find("n")->get_type()->array_size, 3);
    EXPECT_FALSE(a->outputs().find("o")->has_value());
    const Graph_node* e = library->lookup_node("e");
    const Graph_parameter* light = e->inputs().find("v_light");
    // Members in any order; a missing member keeps zeros.
    EXPECT_EQ(light->get_value().elements[0].numbers, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(light->get_value().elements[1].numbers[0], 5);
    EXPECT_EQ(light->get_value().elements[2].elements[2].numbers[0], 0);
    EXPECT_EQ(light->get_display_name(), "Pretty");
    // extern on a node input counts only together with a value.
    EXPECT_EQ(e->inputs().find("v_Color")->get_external_name(), "v_Color");
}

TEST(Graph_io_test, SimpleTexts)
{
    struct Case {
        const char* type;
        const char* text;
        const char* written;
    };
    // Blanks and tabs separate words, but a newline ends the text: "1\n2 3" sets the first number
    // and leaves two zeros. Surplus words are ignored. A bool is true when its word starts with
    // "true", so "truely" counts and "TRUE" does not. Integers out of range stop at the largest
    // int.
    const Case cases[] = {
        {"float3", "1\t2  3", "1 2 3"},
        {"float3", "1\n2 3", "1 0 0"},
        {"float2", "1 2 3 4", "1 2"},
        {"bool", "true", "true"},
        {"bool", "TRUE", "false"},
        {"bool3", "true truely no", "true true false"},
        {"double", "2.5", "2.500000"},
        {"double", "0.1", "0.100000"},
        {"double", "1e-300", "1e-300"},
        {"float", "0.1", "0.1"},
        {"float", "3.14159274", "3.1415927"},
        {"int", "99999999999", "2147483647"},
        {"Spectrum", "1 2 3 4", "1 2 3"},
        {"float2x2", "1 2 3 4", "1 2 3 4"},
        {"String", "a b", "a b"},
        // Each word is read on its own, also one of white space that the number parsers skip.
        {"float3", "\v 7 8", "0 7 8"},
        {"int2", "\f\v 4", "0 4"},
        {"float2", "1e5x 2", "100000 2"},
        {"bool2", "true\vtrue", "true false"},
    };
    for (const Case& c : cases) {
        Graph_type_ptr type = Graph_type_table::builtins().find(c.type);
        ASSERT_TRUE(type) << c.type;
        // Starting from zeros matters for the short texts, because parsing leaves numbers without
        // a word as they are.
        Graph_value value = make_zero_value(*type);
        ASSERT_TRUE(parse_simple_value(*type, c.text, value)) << c.type << " " << c.text;
        EXPECT_EQ(format_simple_value(*type, value), c.written) << c.type << " " << c.text;
    }
    Graph_value value;
    // A text of blanks alone is reported as no value, which is different from a value of zero.
    EXPECT_FALSE(parse_simple_value(*Graph_type_table::builtins().find("int"), "  ", value));
}

// The text a float is saved with: "%g" at the least precision from 6 to 9 that reads back as
// the same float.
std::string float_text_as_printf_gives(float value)
{
    char text[64];
    // Nine significant digits are enough to identify any float, so the last round always gives a
    // usable text. For 3.14159274f the precisions 6 and 7 read back as other floats and 8 gives
    // "3.1415927"; for 0.1f the first try "0.1" is enough.
    for (int precision = 6; precision <= 9; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value)
            break;
    }
    return text;
}

TEST(Graph_io_test, FloatTextsAreThoseOfPrintfForEveryKindOfFloat)
{
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 0.1f, 1e-4f, 1e-5f, 9.99999e-5f, 99999.9f, 100000.0f,
                                 999999.0f, 1e6f, 123456.7f, 3.14159274f, 1.0e30f, -2.5e-38f,
                                 std::numeric_limits<float>::min(), std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::lowest(),
                                 std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    // Every power of two from the smallest denormal, 2^-149, to 2^127, each with its neighbour
    // towards zero. The spacing of floats changes at these points, which makes them the likeliest
    // places for a digit too few.
    for (int exponent = -149; exponent <= 127; ++exponent) {
        values.push_back(std::ldexp(1.0f, exponent));
        values.push_back(std::nextafter(std::ldexp(1.0f, exponent), 0.0f));
    }
    // A fixed seed and wrapping unsigned arithmetic give the same values in every run, so a
    // mismatch can be repeated.
    uint32_t state = 12345;
    for (int i = 0; i < 200000; ++i) {
        state = state * 1664525u + 1013904223u;
        float value;
        std::memcpy(&value, &state, sizeof value);
        // A NaN is not equal to itself, so the read-back comparison in the reference function
        // could not succeed for it.
        if (!std::isnan(value))
            values.push_back(value);
        // Short decimals, the common case in files.
        values.push_back(static_cast<float>(static_cast<int>(state % 2000000) - 1000000) / 1000.0f);
    }
    int mismatches = 0;
    // The count goes up only for a mismatch, and goes on after the tenth, so the log stays short
    // while the total is still checked.
    for (float value : values)
        if (format_float(value) != float_text_as_printf_gives(value) && ++mismatches <= 10)
            ADD_FAILURE() << format_float(value) << " != " << float_text_as_printf_gives(value);
    EXPECT_EQ(mismatches, 0);
}

TEST(Graph_io_test, NumbersReadAsTheCParsersReadThem)
{
    // Words that parsers written by hand tend to get wrong: signs alone, numbers broken off after
    // the exponent letter, hexadecimal, infinities and NaNs, values too large or too small for a
    // float or a double, and long decimals close to a rounding boundary.
    std::vector<std::string> words = {"0", "-0", "0.0", "-0.000", "1", "-1", ".5", "-.5", "5.", "1e5", "1E+5",
                                      "1e-5", "00012", "1.5e", "1e5x", "1-2", "--5", "+5", "-", ".", "e5",
                                      "0x1p3", "-0X10", "inf", "-inf", "infinity", "nan", "-nan", "1e39",
                                      "-1e39", "1e-40", "-1e-46", "1e-50", "-1e-50", "1e309", "1e-320", "-1e-400",
                                      "3.14159265358979323846264338327950288", "0.1000000000000000055511151231257827",
                                      "340282356779733661637539395458142568448", "1.17549435e-38", "4.9e-324"};
    uint64_t state = 99;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        char text[64];
        float f;
        // The upper half is taken because the low bits of such a generator repeat after short
        // periods.
        const uint32_t bits = static_cast<uint32_t>(state >> 32);
        std::memcpy(&f, &bits, sizeof f);
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(f));
        words.push_back(text);
        double d;
        std::memcpy(&d, &state, sizeof d);
        std::snprintf(text, sizeof text, "%.17g", d);
        words.push_back(text);
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(static_cast<int>(state % 200000) - 100000) / 7.0);
        words.push_back(text);
    }
    const Graph_type_ptr float_type = Graph_type_table::builtins().find("float");
    const Graph_type_ptr double_type = Graph_type_table::builtins().find("double");
    int mismatches = 0;
    for (const std::string& word : words) {
        // The second word makes sure that reading stops at the end of the first one. Both types
        // are scalars, so the 7 has no place in the value.
        const std::string text = word + " 7";
        Graph_value as_float = make_zero_value(*float_type);
        Graph_value as_double = make_zero_value(*double_type);
        ASSERT_TRUE(parse_simple_value(*float_type, text.c_str(), as_float));
        ASSERT_TRUE(parse_simple_value(*double_type, text.c_str(), as_double));
        // The float is expected as strtof gives it. Reading a double first and narrowing it would
        // round twice and can end one step away.
        const double want_float = static_cast<double>(std::strtof(word.c_str(), nullptr));
        const double want_double = std::strtod(word.c_str(), nullptr);
        // Bit for bit: the sign of a zero and the payload-free nan count too.
        if ((std::memcmp(&as_float.numbers[0], &want_float, sizeof want_float) != 0 ||
             std::memcmp(&as_double.numbers[0], &want_double, sizeof want_double) != 0) &&
            ++mismatches <= 10)
            ADD_FAILURE() << word << ": " << as_float.numbers[0] << " " << as_double.numbers[0];
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(Graph_io_test, TypeTexts)
{
    const Graph_type_table& table = Graph_type_table::builtins();
    // Each bracket wraps the type read so far, so "float[2][3]" is an array of 3 whose elements
    // are arrays of 2. The outermost size is thus the last one in the text, unlike in a C
    // declaration.
    Graph_type_ptr nested = table.parse_type_text("float[2][3]");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->array_size, 3);
    EXPECT_EQ(nested->element->array_size, 2);
    EXPECT_EQ(nested->name, "float[2][3]");
    EXPECT_EQ(table.parse_type_text("float[]")->array_size, -1);
    EXPECT_EQ(table.parse_type_text("Texture_cube")->name, "textureCUBE");
    // Brackets that are not closed or not opened, sizes below 1 and unknown names give no type. So
    // does "float[1000][1000]", which is spelled correctly but would hold a million elements.
    for (const char* bad : {"float[", "float[0]", "float[-1]", "float]", "float[1000][1000]", "nothing"})
        EXPECT_FALSE(table.parse_type_text(bad)) << bad;
}

} // namespace
} // namespace COMPILER
} // namespace QV

namespace QV {
namespace COMPILER {
namespace {

// The texts stored before float formatting moved to to_chars: printf's shortest "%g" that
// reads back, and "%f" for doubles that six decimals say fully.
std::string printf_float(float value)
{
    char buffer[64];
    for (int precision = 6; precision <= 9; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, static_cast<double>(value));
        if (std::strtof(buffer, nullptr) == value)
            break;
    }
    return buffer;
}

// Tries "%f" first and keeps it whenever it reads back as the same double, so 0.1 gives
// "0.100000". For 1e-7 that text would be "0.000000", so the loop takes over and gives "1e-07".
// One third needs 16 digits, and 17 are enough for every finite double.
std::string printf_double(double value)
{
    // Large enough for "%f" of the largest double, which takes a sign, 309 digits, the point and
    // six decimals.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%f", value);
    if (std::strtod(buffer, nullptr) == value)
        return buffer;
    for (int precision = 15; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value)
            break;
    }
    return buffer;
}

TEST(Graph_io_test, FloatTextsAreThoseOfEarlierFilesAndReadBackExactly)
{
    std::vector<float> floats = {0.0f, -0.0f, 1.0f, 0.1f, 1e-5f, 123456.0f, 1234567.0f, 3.4028235e38f,
                                 1.17549435e-38f, 1e-45f, 2.5f, -7.125f};
    std::vector<double> doubles = {0.0, -0.0, 1.0, 0.1, 1e-7, 123456.789, 1e300, -1.7976931348623157e308,
                                   4.9e-324, 2.5, 1.0 / 3.0};
    // A spread of bit patterns of both widths.
    std::uint64_t state = 88172645463325252ull;
    for (int i = 0; i < 4000; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        std::uint32_t bits32 = static_cast<std::uint32_t>(state);
        float f;
        std::memcpy(&f, &bits32, sizeof f);
        double d;
        std::memcpy(&d, &state, sizeof d);
        // The first test drops NaN, which differs from itself, and the second drops the
        // infinities, whose difference with themselves is NaN. What stays is finite.
        if (f == f && f - f == 0)
            floats.push_back(f);
        if (d == d && d - d == 0)
            doubles.push_back(d);
    }
    for (float f : floats) {
        // The text is compared before the number because == treats 0 and -0 as equal, so only the
        // text shows a lost sign.
        ASSERT_EQ(format_float(f), printf_float(f)) << printf_float(f);
        ASSERT_EQ(std::strtof(format_float(f).c_str(), nullptr), f);
    }
    for (double d : doubles) {
        ASSERT_EQ(format_double(d), printf_double(d)) << printf_double(d);
        ASSERT_EQ(std::strtod(format_double(d).c_str(), nullptr), d);
    }
}

} // namespace
} // namespace COMPILER
} // namespace QV
