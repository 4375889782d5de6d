/*
 * Fixes the exact text of a streaming XML writer, in memory when the path is null and otherwise in
 * a file. Calls have to come in document order: attributes belong directly after start_element(),
 * before text or a child, and end_element() closes the innermost open element. get_xml() closes
 * whatever is still open and returns the document, or an empty string when it went to a file. The
 * escape functions are static, so they are tested alone first and then through a whole document.
 */
#include "base/math/xml_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using QV::EXPXML::Expxml;

// Written even when the document has no other content, so the expected documents start with it.
const std::string decl = "<?xml version=\"1.0\"?>\n";

TEST(XmlWriter, NoElementsGivesDeclarationOnly)
{
    Expxml x(nullptr);
    EXPECT_EQ(x.get_xml(), decl);
}

TEST(XmlWriter, NestedDocument)
{
    Expxml x(nullptr);
    x.start_element("a");
    x.add_attribute("x", "1");
    x.start_element("b");
    x.add_text("t");
    x.end_element();
    x.start_element("c");
    x.end_element();
    x.end_element();
    // Children are indented by two spaces per level. An element with only text keeps its end tag
    // on the same line, and one without content becomes a self-closing tag.
    EXPECT_EQ(x.get_xml(), decl + "<a x=\"1\">\n"
                                  "  <b>t</b>\n"
                                  "  <c/>\n"
                                  "</a>\n");
}

TEST(XmlWriter, AttributesInOrder)
{
    Expxml x(nullptr);
    x.start_element("e");
    x.add_attribute("p", "1");
    x.add_attribute("q", "two");
    x.end_element();
    EXPECT_EQ(x.get_xml(), decl + "<e p=\"1\" q=\"two\"/>\n");
}

TEST(XmlWriter, AttributeIgnoredAfterContent)
{
    Expxml after_text(nullptr);
    after_text.start_element("a");
    after_text.add_text("t");
    // Text has already ended the start tag with '>', so there is no place left for an attribute
    // and it is dropped. A child has the same effect, even after it has been closed.
    after_text.add_attribute("late", "1");
    EXPECT_EQ(after_text.get_xml(), decl + "<a>t</a>\n");

    Expxml after_child(nullptr);
    after_child.start_element("a");
    after_child.start_element("b");
    after_child.end_element();
    after_child.add_attribute("late", "1");
    EXPECT_EQ(after_child.get_xml(), decl + "<a>\n  <b/>\n</a>\n");
}

TEST(XmlWriter, AttributeWithNullNameOrValueIgnored)
{
    Expxml x(nullptr);
    x.start_element("a");
    x.add_attribute(nullptr, "v");
    x.add_attribute("n", nullptr);
    EXPECT_EQ(x.get_xml(), decl + "<a/>\n");
}

TEST(XmlWriter, AttributeWithoutElementIsWritten)
{
    Expxml x(nullptr);
    x.add_attribute("n", "v");
    EXPECT_EQ(x.get_xml(), decl + " n=\"v\"");
}

TEST(XmlWriter, TextWithoutElement)
{
    Expxml x(nullptr);
    x.add_text("loose");
    EXPECT_EQ(x.get_xml(), decl + "loose");
}

TEST(XmlWriter, Comments)
{
    Expxml x(nullptr);
    x.add_comment("top");
    x.start_element("a");
    x.add_comment("inside");
    x.end_element();
    EXPECT_EQ(x.get_xml(), decl + "<!--top-->\n"
                                  "<a>\n"
                                  "  <!--inside-->\n"
                                  "</a>\n");
}

TEST(XmlWriter, GetXmlClosesOpenElementsInnermostFirst)
{
    Expxml x(nullptr);
    x.start_element("a");
    x.start_element("b");
    x.start_element("c");
    EXPECT_EQ(x.get_xml(), decl + "<a>\n"
                                  "  <b>\n"
                                  "    <c/>\n"
                                  "  </b>\n"
                                  "</a>\n");
}

TEST(XmlWriter, TextFollowedByChild)
{
    Expxml x(nullptr);
    x.start_element("p");
    x.add_text("t");
    x.start_element("c");
    x.end_element();
    x.end_element();
    // Text does not end its line, so the child's indentation follows it directly. The end tag gets
    // a line of its own because the last content was a child.
    EXPECT_EQ(x.get_xml(), decl + "<p>t  <c/>\n</p>\n");
}

TEST(XmlWriter, EndElementWithNothingOpenDoesNothing)
{
    Expxml x(nullptr);
    x.end_element();
    EXPECT_EQ(x.get_xml(), decl);
}

TEST(XmlWriter, ElementNameMayGoAwayAfterClosing)
{
    Expxml x(nullptr);
    {
        // The name lives until end_element() has returned but is gone before get_xml(). Nothing
        // here covers a name that goes away while its element is still open.
        std::string name = "temporary";
        x.start_element(name.c_str());
        x.add_text("v");
        x.end_element();
    }
    EXPECT_EQ(x.get_xml(), decl + "<temporary>v</temporary>\n");
}

struct Escape_case {
    const char* input;
    const char* attribute;
    const char* text;
};

TEST(XmlWriter, EscapesEverySpecialCharacter)
{
    // Parsers turn a raw newline or tab in an attribute value into a space, so attributes need
    // character references where text can keep the character. A carriage return is escaped in
    // both, since parsers convert it to a newline. An input that is already escaped is escaped
    // again, and UTF-8 bytes pass through.
    const Escape_case cases[] = {
        {"", "", ""},
        {"plain", "plain", "plain"},
        {"&", "&amp;", "&amp;"},
        {"<", "&lt;", "&lt;"},
        {">", "&gt;", "&gt;"},
        {"\"", "&quot;", "&quot;"},
        {"'", "&apos;", "&apos;"},
        {"\n", "&#10;", "\n"},
        {"\r", "&#13;", "&#13;"},
        {"\t", "&#9;", "\t"},
        {"a<b && c>\"d\"", "a&lt;b &amp;&amp; c&gt;&quot;d&quot;",
         "a&lt;b &amp;&amp; c&gt;&quot;d&quot;"},
        {"&amp;", "&amp;amp;", "&amp;amp;"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
    };
    for (const Escape_case& c : cases) {
        EXPECT_EQ(Expxml::escape_attribute(c.input), c.attribute) << c.input;
        EXPECT_EQ(Expxml::escape_text(c.input), c.text) << c.input;
    }
}

TEST(XmlWriter, CommentCannotEndEarly)
{
    // XML forbids "--" inside a comment and a hyphen right before its end. A space therefore
    // follows each hyphen that precedes another hyphen or ends the text: in "---" that applies to
    // all three.
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"a-b", "a-b"},
        {"a--b", "a- -b"},
        {"---", "- - - "},
        {"end-", "end- "},
        {"<&>", "<&>"},
        {"x-->y", "x- ->y"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Expxml::escape_comment(c.first), c.second) << c.first;
}

TEST(XmlWriter, EscapingAppliedInDocument)
{
    Expxml x(nullptr);
    x.start_element("rule");
    x.add_attribute("cond", "a<b & \"c\"");
    x.add_text("x > 1 && y < 2");
    x.end_element();
    x.add_comment("no -- here");
    EXPECT_EQ(x.get_xml(), decl + "<rule cond=\"a&lt;b &amp; &quot;c&quot;\">"
                                  "x &gt; 1 &amp;&amp; y &lt; 2</rule>\n"
                                  "<!--no - - here-->\n");
}

TEST(XmlWriter, NullTextAndCommentDoNotCrash)
{
    Expxml x(nullptr);
    x.start_element("a");
    x.add_text(nullptr);
    x.add_comment(nullptr);
    // The null comment is written as an empty one, while the null text adds no characters.
    EXPECT_EQ(x.get_xml(), decl + "<a>\n  <!---->\n</a>\n");
}

std::string temp_path(const char* stem)
{
    std::ostringstream name;
    // The stem separates the tests and the process id separates parallel runs in the same
    // directory.
    name << VESK_TEST_BINARY_DIR << "/" << stem << "_" << getpid() << ".xml";
    return name.str();
}

std::string read_whole(const std::string& path)
{
    // Binary mode keeps line ends as written. A file that cannot be opened reads as an empty
    // string, so the comparison fails in the calling test.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(XmlWriter, FileModeWritesFileAndReturnsEmptyText)
{
    const std::string path = temp_path("xml_writer_file");
    {
        Expxml x(path.c_str());
        x.start_element("simshader");
        x.add_attribute("v", "1");
        x.start_element("rule");
        x.add_text("r&d");
        // Both elements are still open here; this call writes their end tags to the file. The file
        // is read only after the block, once the writer is destroyed.
        EXPECT_EQ(x.get_xml(), "");
    }
    EXPECT_EQ(read_whole(path), decl + "<simshader v=\"1\">\n"
                                       "  <rule>r&amp;d</rule>\n"
                                       "</simshader>\n");
    std::remove(path.c_str());
}

TEST(XmlWriter, FileClosedByDestructorWithoutGetXml)
{
    const std::string path = temp_path("xml_writer_dtor");
    {
        // With no get_xml() call, the end of this block is what completes the file.
        Expxml x(path.c_str());
        x.start_element("a");
        x.end_element();
    }
    EXPECT_EQ(read_whole(path), decl + "<a/>\n");
    std::remove(path.c_str());
}

TEST(XmlWriter, UnopenableFileFallsBackToMemory)
{
    Expxml x("/nonexistent-directory-of-xml-writer/out.xml");
    x.start_element("a");
    // The parent directory does not exist, so opening fails. Getting the text back shows the
    // fallback, because file mode would return an empty string.
    EXPECT_EQ(x.get_xml(), decl + "<a/>\n");
}

} // namespace
