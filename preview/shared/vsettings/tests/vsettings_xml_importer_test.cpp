/*
 * Checks how XML text becomes a tree of elements, how strategies walk that tree, and how errors
 * are reported. An importer takes one document from a string or a file, hangs it under a synthetic
 * root and keeps its last error as text. Walks start from that root, or from an element below it,
 * with a depth given by the caller, and call the strategy before and after the children. Messages
 * sent to the log are read through a capture object that must exist before the code that writes
 * them.
 */
#include "preview/shared/vsettings/vsettings_xml_importer.h"

#include "base/disk/disk.h"
#include "base/disk/file.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace QV::VSETTINGS;
using QV::VWXHELPER::TESTING::Facade_capture;

// Puts the file in the test binary directory and returns its full path, which the importer's error
// messages repeat. The file is closed before the return so that a reader finds all the bytes.
std::string write_temp(const char* name, const std::string& text)
{
    const std::string path = std::string(VESK_TEST_BINARY_DIR) + "/" + name;
    QV::DISK::File file(true);
    file.open_static(path.c_str(), QV::DISK::File::MODE_WRITE);
    file.write(text.data(), text.size());
    file.close();
    return path;
}

// Records every event as text, to check the walk's order and depths.
class Recording_strategy : public Vsettings_xml_traverse_strategy_if
{
public:
    // Entering an element adds "+", its name and its depth, so <b> at depth 2 gives "+b2 ".
    void run_before_recursion(Xml_document_element* element, int depth) override
    {
        events += "+" + element->get_element_name() + std::to_string(depth) + " ";
    }
    // Leaving uses "-" in the same form. A leaf therefore gives two neighbouring entries, while a
    // parent's pair encloses those of its children.
    void run_after_recursion(Xml_document_element* element, int depth) override
    {
        events += "-" + element->get_element_name() + std::to_string(depth) + " ";
    }
    std::string events;
};

TEST(Vsettings_xml_importer, a_document_becomes_a_tree_under_the_synthetic_root)
{
    Vsettings_xml_importer importer(false);
    // The blanks test two rules for bodies: <b> loses those around its text, while an element
    // named string keeps them. The comment before <a> must not become a node, so the root has just
    // one child.
    ASSERT_TRUE(importer.import_xml_string(
        "<?xml version=\"1.0\"?><!-- note --><a k=\"v\">\n <b>  text  </b><string> kept </string>"
        "<c/></a>"));
    Xml_document_element* root = importer.peek_root_node();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->get_element_name(), "xml_document_root");
    ASSERT_EQ(root->children_size(), 1u);
    Xml_document_element* a = root->peek_child(0);
    EXPECT_EQ(a->peek_attribute().get<std::string>("k", ""), "v");
    ASSERT_EQ(a->children_size(), 3u);
    EXPECT_EQ(a->peek_child(0)->get_body(), "text");
    EXPECT_EQ(a->peek_child(1)->get_body(), " kept ");
    Recording_strategy walk;
    root->traverse_strategy(&walk, 0);
    EXPECT_EQ(walk.events, "+xml_document_root0 +a1 +b2 -b2 +string2 -string2 +c2 -c2 -a1 "
                           "-xml_document_root0 ");
}

TEST(Vsettings_xml_importer, verbose_reports_name_every_attribute_and_child_at_its_depth)
{
    // The capture outlives the importer's inner scope, so messages written while the importer is
    // destroyed are caught too.
    Facade_capture log;
    {
        Vsettings_xml_importer importer(true);
        ASSERT_TRUE(importer.import_xml_string("<a><b k=\"v\"/></a>"));
    }
    const std::string text = log.take();
    // The expected order is that of the closing tags: <b> is appended to <a> before <a> is
    // appended to the root. The leading underscores show the depth: two for the child <b>, one for
    // <a>, and three for the attribute of <b>.
    const char* const lines[] = {"___[k]=[v]\n", "__append child [b] under [a].\n",
                                 "_append child [a] under [xml_document_root].\n"};
    std::size_t at = 0;
    for (const char* line : lines) {
        // Each search starts where the previous line was found, so the lines must appear in this
        // order; other text may stand between them.
        const std::size_t found = text.find(line, at);
        EXPECT_NE(found, std::string::npos) << line << " in " << text;
        if (found != std::string::npos)
            at = found;
    }
    // A balanced document must not bring up the parser's complaint about elements left open.
    EXPECT_EQ(text.find("moren than root"), std::string::npos) << text;
}

TEST(Vsettings_xml_importer, a_second_attribute_of_a_name_is_reported_and_replaces_the_first)
{
    Facade_capture log;
    Xml_document_element element;
    element.set_element_name("item");
    element.add_attribute("k", "one");
    // The first value of a name is stored without a message; only the second one below causes a
    // report.
    EXPECT_TRUE(log.take().empty());
    element.add_attribute("k", "two");
    EXPECT_EQ(element.peek_attribute().get<std::string>("k", ""), "two");
    EXPECT_NE(log.take().find("in element <item>, attribute <k> is already defined. Overrided.\n"), std::string::npos);
}

TEST(Vsettings_xml_importer, a_parser_that_goes_with_open_elements_says_so)
{
    const struct {
        const char* text;
        bool open;
    } table[] = {{"<a><b>", true}, {"<a><b/></a>", false}};
    for (const auto& row : table) {
        // Declared outside the parser's scope because the message looked for is written by the
        // parser's destructor.
        Facade_capture log;
        {
            // Fed as a first chunk only, as a parse that stops half way leaves it.
            Vsettings_xml_parser parser(false);
            ASSERT_TRUE(parser.create_parser());
            // XML_FALSE tells expat that more input may follow, so it does not treat the unclosed
            // elements as an error itself. What finalize and the destructor report then comes from
            // the parser's own stack.
            XML_Parse(parser.get_parser(), row.text, int(std::strlen(row.text)), XML_FALSE);
            EXPECT_EQ(parser.finalize(), !row.open) << row.text;
        }
        const std::string text = log.take();
        // Both sides are bools: the message must be there for "<a><b>" and must be absent for the
        // closed text.
        EXPECT_EQ(text.find("Error! Vsettings_xml_parser::~Vsettings_xml_parser: stack has moren than root.\n") !=
                      std::string::npos,
                  row.open)
            << text;
    }
}

TEST(Vsettings_xml_importer, errors_and_states)
{
    Vsettings_xml_importer importer(false);
    // Before an import there is no tree. Asking for the root gives null and also sets the last
    // error.
    EXPECT_EQ(importer.peek_root_node(), nullptr);
    EXPECT_EQ(importer.get_last_error(), "Error! Vsettings_xml_importer::peek_root_node: no perser "
                                         "resident. Have you import a xml file?\n");
    EXPECT_FALSE(importer.print_document_tree());
    EXPECT_EQ(importer.get_last_error(),
              "Error! Vsettings_xml_importer::dump_document_tree: no parser resident.\n");
    const std::string missing = std::string(VESK_TEST_BINARY_DIR) + "/missing.xml";
    EXPECT_FALSE(importer.import_file(missing));
    EXPECT_EQ(importer.get_last_error(),
              "Error! Vsettings_xml_importer::import_file: can not read file [" + missing + "]\n");
    // This text is 7 bytes long and is refused for its size, although it is well-formed XML. The
    // same text with one trailing blank makes 8 bytes and is accepted below, which fixes the limit
    // between the two.
    const std::string small = write_temp("seven.xml", "<a></a>");
    EXPECT_FALSE(importer.import_file(small));
    EXPECT_EQ(importer.get_last_error(), "Error! Vsettings_xml_importer::import_file: file size "
                                         "is too small, check the file [" +
                                             small + "]\n");
    // Still without parser: a text may follow, and the earlier error stays.
    ASSERT_TRUE(importer.import_file(write_temp("eight.xml", "<a></a> ")));
    // A successful import does not clear the last error, so callers must judge by the return value
    // and not by whether the error text is empty.
    EXPECT_NE(importer.get_last_error().find("too small"), std::string::npos);
    // An importer holds one document. The second import fails, and the tree of the first stays in
    // place, as the last check shows.
    EXPECT_FALSE(importer.import_xml_string("<b/>"));
    EXPECT_EQ(importer.get_last_error(),
              "Error! Vsettings_xml_importer::import_xml_string double import. Can not create "
              "document tree from two xml files.\n");
    EXPECT_EQ(importer.peek_root_node()->peek_child(0)->get_element_name(), "a");
}

TEST(Vsettings_xml_importer, a_broken_text_keeps_what_was_read)
{
    Vsettings_xml_importer importer(false);
    EXPECT_FALSE(importer.import_xml_string("<a>\n<b>\n<c>"));
    EXPECT_EQ(importer.get_last_error(), "Error! Vsettings_xml_importer::import_xml_string Parser "
                                         "error at line 3 with message \"no element found\"\n");
    Xml_document_element* root = importer.peek_root_node();
    ASSERT_NE(root, nullptr);
    // The elements read before the failure are in the tree although their closing tags never came:
    // <a> under the root and <b> under <a>.
    ASSERT_EQ(root->children_size(), 1u);
    EXPECT_EQ(root->peek_child(0)->peek_child(0)->get_element_name(), "b");
    // A failed import also uses up the importer, so a valid text is refused afterwards.
    EXPECT_FALSE(importer.import_xml_string("<a/>"));
}

TEST(Vsettings_xml_importer, print_strategy_writes_each_element_with_its_depth)
{
    Vsettings_xml_importer importer(false);
    ASSERT_TRUE(importer.import_xml_string("<x/>"));
    Facade_capture log;
    ASSERT_TRUE(importer.print_document_tree());
    // Each element is one log message of two lines, and both lines start with one underscore per
    // level: none for the root at depth 0, one for <x> at depth 1.
    EXPECT_EQ(log.take(), "Info: <xml_document_root />\n<!-- # of children = 1 -->\n"
                          "Info: _<x />\n_<!-- # of children = 0 -->\n");
    Xml_document_element element;
    element.set_element_name("e");
    element.set_body("t");
    // The given prefix stands before every line. A third line, indented by two more blanks,
    // appears because this element has a body; <x/> above has none and gets two lines.
    EXPECT_EQ(element.to_string("___"),
              "___<e />\n___<!-- # of children = 0 -->\n___  <string>t</string>\n");
}

TEST(Vsettings_xml_importer, find_strategy_collects_by_exact_name_and_never_clears)
{
    Vsettings_xml_importer importer(false);
    // The inner <w> tests that the search goes on below a match, and <W> that case counts. Parents
    // come before their children, so the ids are collected as 1, 2, 3.
    ASSERT_TRUE(importer.import_xml_string("<m><w id=\"1\"><w id=\"2\"/></w><W/><w id=\"3\"/></m>"));
    Vsettings_xml_find_node_strategy find;
    find.set_searching_node_name("w");
    importer.peek_root_node()->traverse_strategy(&find, 0);
    ASSERT_EQ(find.peek_node_vector().size(), 3u);
    EXPECT_EQ(find.peek_node_vector()[1]->peek_attribute().get<std::string>("id", ""), "2");
    EXPECT_EQ(find.peek_node_vector()[2]->peek_attribute().get<std::string>("id", ""), "3");
    Vsettings_xml_find_node_strategy root;
    root.set_searching_node_name("xml_document_root");
    importer.peek_root_node()->traverse_strategy(&root, 0);
    // The second walk with the same strategy adds its match to the first, giving 2 for a single
    // root. Use a new strategy object for a separate search.
    importer.peek_root_node()->traverse_strategy(&root, 0);
    EXPECT_EQ(root.peek_node_vector().size(), 2u);
}

TEST(Vsettings_xml_importer, deep_documents_are_walked_without_recursion)
{
    // At this depth a walk that used a stack frame or more for each level could exhaust the stack,
    // so the importer and the walk must keep their state elsewhere.
    const int depth = 200000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<d>";
    for (int i = 0; i < depth; ++i)
        text += "</d>";
    Vsettings_xml_importer importer(false);
    ASSERT_TRUE(importer.import_xml_string(text)) << importer.get_last_error();
    Recording_strategy walk;
    Vsettings_xml_find_node_strategy find;
    find.set_searching_node_name("d");
    importer.peek_root_node()->traverse_strategy(&find, 0);
    // Each level holds one <d>, and the synthetic root has another name, so the count equals the
    // depth.
    EXPECT_EQ(find.peek_node_vector().size(), size_t(depth));
}

} // namespace
