/*
 * Exercises the toolbox model in memory, the XML text it is written as, the reader that follows
 * references between toolbox files, and the writer that lists a folder's .kvd files. The in-memory
 * tests hang child toolboxes under a root and look classes, images and palettes up through that
 * root. Tests that need real files put them into a folder emptied beforehand, then inspect the
 * toolbox returned together with the errors the reader collected. A reader is used in one of two
 * ways: read_toolbox with a path, or set_toolbox followed by read_text.
 */
#include "prod/veskgui/vtool/vtool_io.h"
#include "prod/veskgui/vtool/vtool_toolbox.h"

#include "base/disk/disk.h"
#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace QV::COMPILER;
using QV::VTOOL::Palette;
using QV::VTOOL::Toolbox;
using QV::VTOOL::Toolbox_read_options;
using QV::VTOOL::Xml_toolbox_reader;

// Deletes whatever an earlier run left under this name before creating the folder, so a test can't
// pass on old files. Each test needs a name of its own, since a second call with the same name
// wipes the first one's files.
std::string fresh_folder(const std::string& name)
{
    const fs::path folder = fs::path(VESK_TEST_BINARY_DIR) / "vtool" / name;
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder.string();
}

// The reader fills a toolbox that the caller owns, so set_toolbox has to come before read_text.
// The result of read_text is dropped here; callers judge by what arrived in the toolbox. The path
// is the one the toolbox reports afterwards as its own, and no file needs to exist there.
std::unique_ptr<Toolbox> read_text(const std::string& text, const std::string& path = "/t/box.tbx")
{
    std::unique_ptr<Toolbox> toolbox(new Toolbox());
    Xml_toolbox_reader reader{Toolbox_read_options()};
    reader.set_toolbox(toolbox.get());
    reader.read_text(text, path);
    return toolbox;
}

TEST(Toolbox, lookups_search_the_toolbox_first_then_its_children_in_order)
{
    std::unique_ptr<Toolbox> root(Toolbox::create_empty_toolbox("c:\\user\\box.tbx"));
    EXPECT_EQ(root->get_file_path(), "c:/user/box.tbx");
    // Asked before any graph library is set: the lookup answers null instead of needing a library.
    EXPECT_EQ(root->find_node_class("A"), nullptr);
    root->set_graph_library_ref(new Graph_library());
    Toolbox* first = new Toolbox();
    Toolbox* second = new Toolbox();
    ASSERT_TRUE(root->add_child(first));
    ASSERT_TRUE(root->add_child(second));
    EXPECT_FALSE(root->add_child(nullptr));
    first->set_graph_library_ref(new Graph_library());
    second->set_graph_library_ref(new Graph_library());
    ASSERT_TRUE(first->add_node_class(std::unique_ptr<Graph_node_class>(new Source_node_class("A", "/s/a.kvd"))));
    // Both children hold a class named A with different source files, which makes the search order
    // visible: the lookup through the root has to give /s/a.kvd from the first child.
    ASSERT_TRUE(second->add_node_class(std::unique_ptr<Graph_node_class>(new Source_node_class("A", "/s/b.kvd"))));
    ASSERT_TRUE(second->add_node_class(std::unique_ptr<Graph_node_class>(new Ambrel_node_class("G", false))));
    EXPECT_EQ(static_cast<Source_node_class*>(root->find_node_class("A"))->get_source_file(), "/s/a.kvd");
    std::vector<Source_node_class*> sources;
    root->get_kvd_node_classes(sources);
    EXPECT_EQ(sources.size(), 2u);
    // The vector still holds the two classes of the first call, and passing it again must not make
    // four. Both classes named A count, as they are distinct objects; G is no source class and is
    // left out.
    root->get_kvd_node_classes(sources);
    EXPECT_EQ(sources.size(), 2u) << "each source class is listed once";

    // An empty image name is a found value and differs from null. The root's "" therefore hides
    // the child's a.png, while B, which the root lacks, comes from the child and C from nowhere.
    root->set_image("A", "");
    first->set_image("A", "a.png");
    first->set_image("B", "b.png");
    EXPECT_STREQ(root->find_image("A"), "");
    EXPECT_STREQ(root->find_image("B"), "b.png");
    EXPECT_EQ(root->find_image("C"), nullptr);

    Palette* palette = root->add_palette("p");
    // A second palette of the same name is accepted and stored beside the first, which the counts
    // and the delete further down rely on.
    root->add_palette("p");
    first->add_palette("child");
    palette->add_item("A");
    // An item with an empty name stays without a class and causes no warning. Only "Nowhere" is
    // reported, so the warning count below is one and not two.
    palette->add_item("");
    palette->add_item("Nowhere");
    QV::LOG::TESTING::Log_capture log(0xFFF);
    root->resolve_node_classes();
    EXPECT_EQ(palette->get_item("A")->get_node_class(), root->find_node_class("A"));
    EXPECT_EQ(palette->get_item("")->get_node_class(), nullptr);
    EXPECT_EQ(log.count(QV::LOG::SEV_WARNING, "Could not find node class"), 1);
    EXPECT_TRUE(log.contains("Could not find node class 'Nowhere'"));
    // The root's own palettes are the two named "p"; asking with true adds the child's one and
    // gives three.
    EXPECT_EQ(root->get_palette_list(false).size(), 2u);
    EXPECT_EQ(root->get_palette_list(true).size(), 3u);
    EXPECT_EQ(root->find_palette("p"), palette);
    // Deleting by name takes away one palette, the one find_palette returned. The second "p"
    // remains and is what the next lookup finds, hence a different pointer.
    EXPECT_TRUE(root->delete_palette("p"));
    EXPECT_NE(root->find_palette("p"), palette);
    QV::VTOOL::Palette_item stray;
    EXPECT_FALSE(palette == root->find_palette("p") && palette->delete_item(&stray));
}

// Source classes come first and the others after them, each group in the order of adding: G, A, H,
// B becomes A, B, G, H. The items are already tied to their classes, without a call of
// resolve_node_classes.
TEST(Toolbox, a_palette_made_from_the_library_lists_its_korvid_classes_first)
{
    std::unique_ptr<Toolbox> root(Toolbox::create_empty_toolbox("/u/box.tbx"));
    // Without a library the palette is still made and stays in the toolbox, only empty. It is one
    // of the two own palettes counted at the end.
    EXPECT_EQ(root->create_palette_from_library("empty")->get_item_list().size(), 0u) << "no library";
    root->set_graph_library_ref(new Graph_library());
    ASSERT_TRUE(root->add_node_class(std::unique_ptr<Graph_node_class>(new Ambrel_node_class("G", false))));
    ASSERT_TRUE(root->add_node_class(std::unique_ptr<Graph_node_class>(new Source_node_class("A", "/s/a.kvd"))));
    ASSERT_TRUE(root->add_node_class(std::unique_ptr<Graph_node_class>(new Ambrel_node_class("H", false))));
    ASSERT_TRUE(root->add_node_class(std::unique_ptr<Graph_node_class>(new Source_node_class("B", "/s/b.kvd"))));
    Palette* all = root->create_palette_from_library("All of it");
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->get_name(), "All of it");
    std::vector<std::string> names;
    for (const QV::VTOOL::Palette_item* item : all->get_item_list()) {
        names.push_back(item->get_node_class_name());
        EXPECT_EQ(item->get_node_class(), root->find_node_class(item->get_node_class_name().c_str()));
    }
    EXPECT_EQ(names, (std::vector<std::string>{"A", "B", "G", "H"}));
    // The palette counts: own ones, or with the children's after them.
    Toolbox* child = new Toolbox();
    ASSERT_TRUE(root->add_child(child));
    child->add_palette("c1");
    child->add_palette("c2");
    // The own ones are "empty" and "All of it"; the child's c1 and c2 raise the total to four.
    // Asked itself, the child counts just its two.
    EXPECT_EQ(root->get_num_palettes(false), 2u);
    EXPECT_EQ(root->get_num_palettes(true), 4u);
    EXPECT_EQ(child->get_num_palettes(true), 2u);
}

TEST(Toolbox, default_nodes_compare_their_folder_with_forward_slashes)
{
    Toolbox toolbox;
    EXPECT_FALSE(toolbox.is_default_node("A", "/s"));
    toolbox.set_graph_library_ref(new Graph_library());
    toolbox.add_node_class(std::unique_ptr<Graph_node_class>(new Source_node_class("A", "/s/lib/a.kvd")));
    toolbox.add_node_class(std::unique_ptr<Graph_node_class>(new Source_node_class("Builtin", "")));
    struct Case {
        const char* name;
        const char* directory;
        bool expected;
    } cases[] = {
        {"A", "/s/lib", true},   {"A", "\\s\\lib", true}, {"A", "/S/lib", false},
        {"A", "/s", false},      {"Builtin", "/x", true}, {"Missing", "/s/lib", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolbox.is_default_node(c.name, c.directory), c.expected) << c.name << " " << c.directory;
}

// Pins the exact text, including indentation, attribute order and line ends, then reads that same
// text back. A change of the layout has to be made in the writer and here together.
TEST(Toolbox_file, writes_the_documented_layout_and_reads_it_back)
{
    Toolbox empty;
    EXPECT_EQ(QV::VTOOL::write_toolbox_string(empty), "<root/>\n");

    std::unique_ptr<Toolbox> toolbox(Toolbox::create_empty_toolbox("/u/box.tbx"));
    Graph_library* library = new Graph_library();
    // The library lies in the toolbox's own folder, /u, so the file name is written relative to
    // it, as box.xkvd and without the folder.
    library->set_file_path("/u/box.xkvd");
    toolbox->set_graph_library_ref(library);
    // The name holds a quote, a less-than sign, an ampersand and a greater-than sign, so both the
    // escaping on writing and the decoding on reading are covered.
    Palette* palette = toolbox->add_palette("say \"<&>\"");
    palette->set_collapsed(true);
    palette->add_item("Mix");
    palette->add_item("Lookup");
    toolbox->add_palette("empty");
    toolbox->set_image("Mix", "mix.png");
    // An override is written even when its value is false, as collapsed="0", because an entry of
    // false differs from having no entry. A palette's own flag is written only when set, so
    // "empty" carries no such attribute.
    toolbox->referenced_palette_collapsed("other", false);
    const std::string text = QV::VTOOL::write_toolbox_string(*toolbox);
    EXPECT_EQ(text, "<root>\n"
                    "  <graph_library file_name=\"box.xkvd\"/>\n"
                    "  <palette name=\"say &quot;&lt;&amp;&gt;&quot;\" collapsed=\"1\">\n"
                    "    <palette_item type=\"node_class\" node_class=\"Mix\"/>\n"
                    "    <palette_item type=\"node_class\" node_class=\"Lookup\"/>\n"
                    "  </palette>\n"
                    "  <palette name=\"empty\"/>\n"
                    "  <images>\n"
                    "    <item name=\"Mix\" image=\"mix.png\"/>\n"
                    "  </images>\n"
                    "  <overrides>\n"
                    "    <palette_override name=\"other\" collapsed=\"0\"/>\n"
                    "  </overrides>\n"
                    "</root>\n");
    std::unique_ptr<Toolbox> back = read_text(text);
    ASSERT_EQ(back->get_palette_list(false).size(), 2u);
    const Palette* read = back->get_palette_list(false)[0];
    EXPECT_EQ(read->get_name(), "say \"<&>\"");
    EXPECT_TRUE(read->get_collapsed());
    EXPECT_EQ(read->get_item_list().size(), 2u);
    EXPECT_EQ(back->get_image_map(), toolbox->get_image_map());
    EXPECT_EQ(back->get_collapse_map(), toolbox->get_collapse_map());
    // The path comes from the argument given to the reader; the text doesn't carry it, so
    // /u/box.tbx doesn't come back.
    EXPECT_EQ(back->get_file_path(), "/t/box.tbx");
}

TEST(Toolbox_file, collapsed_values_duplicates_and_stray_elements)
{
    // The same word goes into a palette and into an override, since both must read it alike. Five
    // spellings count as true; the others tried here, the empty value among them, mean false.
    struct Case {
        const char* value;
        bool collapsed;
    } cases[] = {{"1", true}, {"True", true}, {"true", true}, {"yes", true}, {"Yes", true},
                 {"0", false}, {"no", false}, {"", false}, {"false", false}};
    for (const Case& c : cases) {
        std::unique_ptr<Toolbox> toolbox =
            read_text(std::string("<root><palette name=\"p\" collapsed=\"") + c.value +
                      "\"/><overrides><palette_override name=\"o\" collapsed=\"" + c.value +
                      "\"/></overrides></root>");
        EXPECT_EQ(toolbox->find_palette("p")->get_collapsed(), c.collapsed) << c.value;
        EXPECT_EQ(toolbox->get_collapse_map().at("o"), c.collapsed) << c.value;
    }
    QV::LOG::TESTING::Log_capture log(0xFFF);
    // Duplicates are judged per palette: the second X in "a" is dropped with a warning, while the
    // X in "b" is kept. The item of type "other" is not added and its image is not recorded. The
    // palette_item and the item placed directly under the root lie outside their proper parents
    // and leave no image behind.
    std::unique_ptr<Toolbox> toolbox = read_text(
        "<root><palette name=\"a\"><palette_item type=\"node_class\" node_class=\"X\"/>"
        "<palette_item type=\"node_class\" node_class=\"X\"/></palette>"
        "<palette name=\"b\"><palette_item type=\"node_class\" node_class=\"X\"/>"
        "<palette_item type=\"other\" node_class=\"Y\" image=\"y.png\"/></palette>"
        "<palette_item type=\"node_class\" node_class=\"Z\"/><item name=\"I\"/><palette/></root>");
    EXPECT_EQ(toolbox->find_palette("a")->get_item_list().size(), 1u);
    EXPECT_EQ(toolbox->find_palette("b")->get_item_list().size(), 1u);
    EXPECT_EQ(log.count(QV::LOG::SEV_WARNING, "Node class 'X' already present in palette 'a', "
                                              "ignoring duplicate"),
              1);
    EXPECT_TRUE(toolbox->get_image_map().empty());
}

// The reference still creates a child toolbox, but the file is not read into it a second time: the
// child has no children of its own, and the reader notes one error. Without that stop the reading
// would descend until the nesting limit.
TEST(Toolbox_file, a_toolbox_referring_to_itself_is_read_once)
{
    const std::string folder = fresh_folder("self");
    const std::string path = folder + "/self.tbx";
    std::ofstream(path) << "<root><toolbox file_name=\"" << path << "\"/><palette name=\"p\"/></root>";
    Xml_toolbox_reader reader{Toolbox_read_options()};
    std::unique_ptr<Toolbox> toolbox = reader.read_toolbox(path);
    ASSERT_NE(toolbox, nullptr);
    EXPECT_EQ(toolbox->get_num_children(), 1u);
    EXPECT_EQ(toolbox->get_children()[0]->get_num_children(), 0u);
    EXPECT_EQ(reader.get_errors().size(), 1u);

    Xml_toolbox_reader missing{Toolbox_read_options()};
    // A file that can't be opened gives null, not an empty toolbox, and leaves exactly one error
    // behind.
    EXPECT_EQ(missing.read_toolbox(folder + "/none.tbx"), nullptr);
    ASSERT_EQ(missing.get_errors().size(), 1u);
    EXPECT_EQ(missing.get_errors()[0].first().code, 28);
}

TEST(Toolbox_file, a_chain_of_toolboxes_too_long_to_follow_says_so)
{
    // Each file refers to the next; the chain is far longer than the reader follows.
    const std::string folder = fresh_folder("chain");
    const int length = 2000;
    for (int i = 0; i < length; ++i) {
        std::ofstream file(folder + "/box" + std::to_string(i) + ".tbx");
        file << "<root>";
        // The last file refers to nothing, so the chain has an end and a reader without a limit
        // would get through all 2000 files.
        if (i + 1 < length)
            file << "<toolbox file_name=\"" << folder << "/box" << i + 1 << ".tbx\"/>";
        file << "<palette name=\"p" << i << "\"/></root>";
    }
    Xml_toolbox_reader reader{Toolbox_read_options()};
    std::unique_ptr<Toolbox> toolbox = reader.read_toolbox(folder + "/box0.tbx");
    ASSERT_NE(toolbox, nullptr);
    std::string all;
    for (const Korvid_error& error : reader.get_errors())
        all += error.first().text + "\n";
    // Hitting the limit is reported once, where the reader stops, and not again at each level on
    // the way back. The error has to speak of the depth; a failed open would mean that something
    // other than the limit ended the chain.
    ASSERT_EQ(reader.get_errors().size(), 1u) << all;
    EXPECT_NE(all.find("too deep"), std::string::npos) << all;
    EXPECT_EQ(all.find("Unable to open file"), std::string::npos) << all;
    // What lies within reach is read: one file per level the reader follows.
    const Toolbox* level = toolbox.get();
    // Starts at one because box0 is the root itself. Each step down expects palette p1, p2 and so
    // on; the reference at the limit still makes a child, but one without palettes, and that ends
    // the walk before it is counted.
    int read = 1;
    while (level->get_num_children() == 1) {
        level = level->get_children()[0];
        if (level->get_num_palettes(false) == 0)
            break;
        EXPECT_NE(level->find_palette(("p" + std::to_string(read)).c_str()), nullptr) << read;
        ++read;
    }
    // EXPECT_EQ binds its arguments by reference; the local copy gives it a plain int, so the
    // constant itself needs no address.
    const int followed = Xml_toolbox_reader::MAX_NESTING;
    EXPECT_EQ(read, followed);
}

// Saves a small toolbox, enlarges it, and saves again where the file can't grow enough. The second
// save has to report failure and leave the first file's bytes untouched.
TEST(Toolbox_file, a_save_onto_a_full_disk_keeps_the_previous_file)
{
    const std::string folder = fresh_folder("full_disk");
    const std::string path = folder + "/box.tbx";
    std::unique_ptr<Toolbox> toolbox(Toolbox::create_empty_toolbox(path.c_str()));
    toolbox->add_palette("first");
    ASSERT_TRUE(QV::VTOOL::save_toolbox(*toolbox));
    std::string previous;
    ASSERT_TRUE(QV::DISK::read_file_to_string(path, previous));
    Palette* palette = toolbox->add_palette("second");
    for (int i = 0; i < 100; ++i)
        palette->add_item(("Class_" + std::to_string(i)).c_str());
    // The size limit goes into a child process, as a lowered hard limit can't be raised again by
    // an ordinary process and would hamper the tests that follow.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Passing the file size limit raises SIGXFSZ, which by default kills the process. Ignored,
        // it lets the write fail with an error that save_toolbox can notice and report.
        std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limit;
        // There is room for the previous file and 16 bytes more. The hundred added items need far
        // more than that, so the write begins and then fails part way.
        limit.rlim_cur = limit.rlim_max = rlim_t(previous.size() + 16);
        setrlimit(RLIMIT_FSIZE, &limit);
        // _exit skips the exit handlers and stream buffers inherited from the parent. The code is
        // 1 when the save claimed success, so 0 is the wanted outcome.
        _exit(QV::VTOOL::save_toolbox(*toolbox) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the save was reported as done";
    std::string after;
    ASSERT_TRUE(QV::DISK::read_file_to_string(path, after));
    EXPECT_EQ(after, previous);
}

} // namespace

// The file breaks off inside an attribute value. Reading it gives null, although a complete
// palette came first, and the content is copied to a .bak file while the original stays as it was.
TEST(Toolbox_file, a_file_that_fails_to_read_is_refused_and_copied_aside)
{
    const std::string folder = fresh_folder("malformed");
    const std::string path = folder + "/box.tbx";
    const std::string text = "<root><palette name=\"kept\"/><palette name=\"cut";
    std::ofstream(path) << text;
    QV::LOG::TESTING::Log_capture log(0xFFF);
    Xml_toolbox_reader reader{Toolbox_read_options()};
    EXPECT_EQ(reader.read_toolbox(path), nullptr);
    std::string copy;
    ASSERT_TRUE(QV::DISK::read_file_to_string(path + ".bak", copy));
    EXPECT_EQ(copy, text);
    std::string original;
    ASSERT_TRUE(QV::DISK::read_file_to_string(path, original));
    EXPECT_EQ(original, text);
    // The last of the two errors is the notice that names the file and its copy.
    ASSERT_EQ(reader.get_errors().size(), 2u);
    EXPECT_EQ(reader.get_errors()[1].first().text,
              "toolbox file '" + path + "' is not read; a copy is kept as '" + path + ".bak'");

    // Text in memory is refused the same way, with what came before the fault.
    std::unique_ptr<Toolbox> partial(new Toolbox());
    Xml_toolbox_reader text_reader{Toolbox_read_options()};
    text_reader.set_toolbox(partial.get());
    // The toolbox belongs to the caller and is filled as the text is read, so "kept" is in it
    // although the call returns false. A caller must check the result before using the toolbox as
    // complete.
    EXPECT_FALSE(text_reader.read_text(text, "/t/box.tbx"));
    EXPECT_NE(partial->find_palette("kept"), nullptr);
}

TEST(Source_list, lists_the_korvid_files_directly_in_the_folder)
{
    const std::string folder = fresh_folder("source_list");
    struct Case {
        const char* name;
        bool directory;
        bool listed;
    };
    // Listed are plain files whose names end in lower-case .kvd, unless they start with a dot. A
    // folder with a fitting name is not a source file. The entry with the ampersand and the quote
    // serves the escaping check further down.
    const Case cases[] = {
        {"phong.kvd", false, true},
        {"a&\"b.kvd", false, true},
        {"LOUD.KVD", false, false},
        {"old.kvd.bak", false, false},
        {"kvd", false, false},
        {".hidden.kvd", false, false},
        {"folder.kvd", true, false},
        {"notes.txt", false, false},
    };
    std::set<std::string> expected;
    for (const Case& entry : cases) {
        const fs::path path = fs::path(folder) / entry.name;
        if (entry.directory)
            fs::create_directories(path);
        else
            std::ofstream(path.string()) << "shader";
        if (entry.listed)
            expected.insert(entry.name);
    }
    // A fitting file one level deeper must stay out of the list: the scan doesn't descend into
    // subfolders.
    fs::create_directories(fs::path(folder) / "deeper");
    std::ofstream((fs::path(folder) / "deeper" / "inner.kvd").string()) << "shader";

    QV::VTOOL::Xml_node_writer writer;
    ASSERT_TRUE(writer.scan_directory(folder));
    const std::vector<std::string>& files = writer.get_files();
    // The order in which a folder yields its entries isn't fixed, so the names are compared as
    // sets. A set would hide a name listed twice, which is why the size is checked as well.
    EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), expected);
    ASSERT_EQ(files.size(), 2u);
    // In the order the folder gave them, the names escaped as attribute values.
    std::string text = "<root>\n";
    for (const std::string& name : files)
        text += "  <korvid_code file_name=\"" + std::string(name == "phong.kvd" ? "phong.kvd" : "a&amp;&quot;b.kvd") +
                "\"/>\n";
    text += "</root>\n";
    EXPECT_EQ(writer.write_string(), text);

    // The target exists already and is replaced as a whole. It lies in another folder than the one
    // scanned, yet the names are written just as write_string gives them.
    const std::string list = folder + "/deeper/list.tbx";
    std::ofstream(list) << "previous";
    ASSERT_TRUE(writer.write_file(list));
    std::string written;
    ASSERT_TRUE(QV::DISK::read_file_to_string(list, written));
    EXPECT_EQ(written, text);
}

// An absent folder, an empty name and a plain file are all refused. The writer then holds no names
// and still produces a valid empty document.
TEST(Source_list, a_folder_that_cannot_be_opened_lists_nothing)
{
    const std::string folder = fresh_folder("source_list_missing");
    QV::VTOOL::Xml_node_writer writer;
    EXPECT_FALSE(writer.scan_directory(folder + "/absent"));
    EXPECT_FALSE(writer.scan_directory(""));
    std::ofstream(folder + "/plain.kvd") << "shader";
    EXPECT_FALSE(writer.scan_directory(folder + "/plain.kvd"));
    EXPECT_TRUE(writer.get_files().empty());
    EXPECT_EQ(writer.write_string(), "<root/>\n");
    EXPECT_FALSE(writer.write_file(""));
}
