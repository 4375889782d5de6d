/*
 * Checks the converter that turns a veskmenu element tree into the text specification read by the
 * menu repository. The converter is a traverse strategy: it writes text and gathers errors as the
 * walk enters and leaves elements, and its results are read once the walk is over. Expected texts
 * are compared in full where possible, so indentation and closing braces count as well. One test
 * hands the result to the repository's own header check and tokenizer, to show that both sides
 * agree on escaping.
 */
#include "preview/shared/vsettings/vsettings_xml_menu.h"

#include "preview/shared/vsettings/vsettings_xml_importer.h"
#include "preview/shared/vwxhelper/core/vwxhelper_lex.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/vwxhelper_repository.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QV::VSETTINGS;
using QV::VWXHELPER::TESTING::Facade_capture;

// These two blocks enclose every specification, even that of an empty or faulty description, so
// the exact comparisons add them around the expected body.
const std::string HEAD = "# zever 1\n#\n# zelvan vesk menu settings.\n#\n";
const std::string TAIL = "#\n# end veskmenu\n#\n";

// Holds copies, so the results stay usable after convert has destroyed its importer and converter.
struct Converted {
    bool valid;
    std::string resource;
    std::string error;
};

// Converts the document's top element, walked from depth 0.
Converted convert(const std::string& xml, bool from_root = false)
{
    Vsettings_xml_importer importer(false);
    EXPECT_TRUE(importer.import_xml_string(xml)) << importer.get_last_error();
    Vsettings_xml_menu converter;
    Xml_document_element* start = importer.peek_root_node();
    // Child 0 of the synthetic root is the document's top element. With from_root the walk starts
    // one level higher, which makes every depth greater by one.
    if (!from_root)
        start = start->peek_child(0);
    start->traverse_strategy(&converter, 0);
    return Converted{converter.is_valid_spec(), converter.get_spec(), converter.get_error()};
}

TEST(Vsettings_xml_menu, the_example_converts_exactly)
{
    // Covers the main forms: "new" writes no value, even when the attribute is there; a property
    // inside a widget opens a "with" block that is closed on leaving; "add" writes its value as a
    // quoted string, with &amp; already decoded to &.
    const Converted out = convert(
        "<veskmenu version=\"1\">"
        "<widget class=\"GVMenuBar\" id=\"menu-bar\" action=\"new\" value=\"\"/>"
        "<widget class=\"GVAccelerator\" id=\"accelerator\" action=\"new\">"
        "<property name=\"KEY_SEQUENCE_DEFAULT_FORMAT\" value=\"X11\"/></widget>"
        "<modify parentid=\"menu-bar\">"
        "<widget class=\"GVMenu\" id=\"file-popup\" action=\"add\" value=\"&amp;File\"/></modify>"
        "</veskmenu>");
    EXPECT_TRUE(out.valid);
    EXPECT_EQ(out.error, "");
    EXPECT_EQ(out.resource, HEAD + "new GVMenuBar menu-bar;\n"
                               "new GVAccelerator accelerator with {\n"
                               "  KEY_SEQUENCE_DEFAULT_FORMAT = \"X11\";\n"
                               "};\n"
                               "modify menu-bar {\n"
                               "  add GVMenu file-popup = \"&File\";\n"
                               "};\n" + TAIL);
}

TEST(Vsettings_xml_menu, edge_cases)
{
    // An error does not stop the conversion. It clears the valid flag and adds a line to the error
    // text, while the rest is still written. So a <modify> without parentid writes no opening line
    // but does write its closing "};", and an unknown element is reported twice, on entering and
    // on leaving. The text is usable only if valid is true.
    struct Case {
        const char* xml;
        bool valid;
        std::string resource;
        std::string error;
    } cases[] = {
        {"<veskmenu/>", true, HEAD + TAIL, ""},
        {"<veskmenu><widget class=\"GVMenuItem\" id=\"i\" action=\"add\"/></veskmenu>", true,
         HEAD + "add GVMenuItem i = \"\";\n" + TAIL, ""},
        {"<veskmenu><widget class=\"GVMenu\" id=\"m\" action=\"remove\"/></veskmenu>", false,
         HEAD + TAIL, "Error! Vsettings_xml_menu::on_enter_widget: Unknown action [remove]\n"},
        {"<veskmenu><widget id=\"m\" action=\"new\"><property name=\"A\" value=\"1\"/></widget></veskmenu>",
         false, HEAD + "  A = \"1\";\n};\n" + TAIL,
         "Error! Vsettings_xml_menu::check_keys: <widget> has undefined attributes: class \n"},
        {"<veskmenu><modify/></veskmenu>", false, HEAD + "};\n" + TAIL,
         "Error! Vsettings_xml_menu::check_keys: <modify> has undefined attributes: parentid \n"},
        {"<veskmenu><Widget><property name=\"A\" value=\"1\"/></Widget></veskmenu>", false,
         HEAD + "  A = \"1\";\n" + TAIL,
         "Error! Vsettings_xml_menu::run_before_recursion: unknow element name <Widget>\n"
         "Error! Vsettings_xml_menu::run_after_recursion: unknow element name <Widget>\n"},
        {"<veskmenu><modify parentid=\"m\"><widget class=\"GVMenuItem\" id=\"i\" action=\"add\" "
         "value=\"I\"><property name=\"HELP\" value=\"h\"/></widget></modify></veskmenu>",
         true,
         HEAD + "modify m {\n  add GVMenuItem i = \"I\" with {\n    HELP = \"h\";\n  };\n};\n" + TAIL, ""},
    };
    for (const Case& c : cases) {
        const Converted out = convert(c.xml);
        EXPECT_EQ(out.valid, c.valid) << c.xml;
        EXPECT_EQ(out.resource, c.resource) << c.xml;
        EXPECT_EQ(out.error, c.error) << c.xml;
    }
}

TEST(Vsettings_xml_menu, walking_from_the_synthetic_root_shifts_everything)
{
    const Converted out =
        convert("<veskmenu><widget class=\"GVMenu\" id=\"m\" action=\"new\"/></veskmenu>", true);
    EXPECT_FALSE(out.valid);
    // Indentation is two blanks for each level below depth 1. Walked from the top element this
    // widget has depth 1 and no indent; from the synthetic root it has depth 2 and gets two
    // blanks.
    EXPECT_EQ(out.resource, HEAD + "  new GVMenu m;\n" + TAIL);
    EXPECT_NE(out.error.find("unknow element name <xml_document_root>"), std::string::npos);
    const Converted deeper = convert(
        "<veskmenu><modify parentid=\"m\"><widget class=\"GVMenuItem\" id=\"i\" action=\"add\" value=\"I\"/>"
        "</modify></veskmenu>", true);
    // The same shift one level further down: the widget inside <modify> is at depth 3 and gets
    // four blanks instead of two.
    EXPECT_NE(deeper.resource.find("\n    add GVMenuItem i = \"I\";\n"), std::string::npos);
}

TEST(Vsettings_xml_menu, values_are_escaped_and_names_checked_so_the_importer_reads_them)
{
    Facade_capture log;
    // The line break is written as &#10; because an XML parser turns a literal one inside an
    // attribute into a blank. The id with a blank and the name starting with a digit are not
    // identifiers.
    const Converted out = convert(
        "<veskmenu><modify parentid=\"m\">"
        "<widget class=\"GVMenuItem\" id=\"i\" action=\"add\" value=\"say &quot;hi&quot; \\ to&#10;all\"/>"
        "<widget class=\"GVMenuItem\" id=\"bad id\" action=\"add\" value=\"x\"/>"
        "<property name=\"9x\" value=\"y\"/>"
        "</modify></veskmenu>");
    EXPECT_FALSE(out.valid);
    // Quotes and backslashes each get a backslash, and the line break becomes \n, so the value
    // stays on one line.
    EXPECT_NE(out.resource.find("add GVMenuItem i = \"say \\\"hi\\\" \\\\ to\\nall\";\n"), std::string::npos);
    // The widget with the bad id must leave no trace in the text, not just an error.
    EXPECT_EQ(out.resource.find("bad id"), std::string::npos);
    EXPECT_NE(out.error.find("<widget> id [bad id] is not an identifier"), std::string::npos);
    EXPECT_NE(out.error.find("<property> name [9x] is not an identifier"), std::string::npos);

    // The importer's tokenizer reads the value back exactly.
    std::string header_message;
    EXPECT_TRUE(QV::VWXHELPER::Vwxhelper_repository::check_header(out.resource, header_message));
    QV::VWXHELPER::Vwxhelper_repository_lex lex;
    lex.set_input_string(out.resource);
    std::string token;
    std::string value;
    // Reads until a token code of 1 or less. Each string token overwrites value, so the last one
    // wins; the comparison below would fail if the rejected "x" or "y" had been written after the
    // good value.
    for (int code; (code = lex.get_next_token_with_skip_comment(token)) > 1;)
        if (code == QV::VWXHELPER::Vwxhelper_lex::TOKEN_STRING)
            QV::VWXHELPER::Vwxhelper_lex::strip_doublequotes(token, value);
    // An empty status means that the tokenizer stopped without an error.
    EXPECT_EQ(lex.get_status(), "");
    EXPECT_EQ(value, "say \"hi\" \\ to\nall");
}

} // namespace
