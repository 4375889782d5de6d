/*
 * Feeds small toolbox XML documents to a reader and checks the path records it produces or the
 * error text it leaves. A successful parse gives one record per palette and per palette item, in
 * document order, with each palette ahead of its items. Collapsed states from an overrides section
 * can change palettes in the same document, or be carried to another reader through a map. A
 * refused document is judged by its complete error text, so both wording and line breaks matter.
 */
#include "prod/veskgui/itemview/vexplore_toolbox1_reader.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

using VWXHELPER::TESTING::Facade_capture;

// Shared start of the messages from parse_from_string. In a parse error it comes before the detail
// from the XML parser; in a conversion error it comes after the detail from the inner step.
const std::string PARSE = "Error! Vexplore_toolbox1_reader::parse_from_string: ";

TEST(Vexplore_toolbox1_reader, conversions_and_refusals)
{
    struct Case
    {
        // Labels a failure and also selects the case whose XML is patched in the loop. Renaming
        // the shader override case skips that patch, and its expected "shader.xpm" no longer
        // matches.
        const char* what;
        std::string text;
        bool accepted;
        std::string records;  // accepted: the records; refused: the whole error text
    };
    // Record fields are separated by percent signs; the sixth is the collapsed state and the
    // seventh the path below /root. Because slash and percent are separators, a name such as
    // "a/b%" is stored as "a&#47;b&#37;". Overrides and images that match no name are ignored. An
    // image entry applies to a folder and a shader of the same name alike, whereas a collapsed
    // override changes the palette "P" to 1 but leaves the shader "s" at 0. A bare root is
    // accepted with no records; empty input is refused.
    const Case cases[] = {
        {"empty", "", false, PARSE + "empty input."},
        {"only root", "<root/>", true, ""},
        {"system palette with an item, an override of nothing",
         "<root><palette name=\"lights\" collapsed=\"1\"><palette_item type=\"node_class\" node_class=\"my_light\" "
         "image=\"my_light.xpm\"/></palette><overrides><palette_override name=\"Mine\" collapsed=\"1\"/></overrides></root>",
         true,
         "VSVP%1%directory%3%0 0 0 255%1%/root/lights%vexplore_icon_system_folder_closed.xpm%<dummykvdpath>\n"
         "VSVP%1%node_class%1%0 0 0 255%0%/root/lights/my_light%my_light.xpm%<dummykvdpath>\n"},
        {"user palette, item without image, images of folder and shader",
         "<root><palette name=\"Mine\"><palette_item type=\"node_class\" node_class=\"x\"/>"
         "<palette_item type=\"node_class\" node_class=\"Mine\"/></palette>"
         "<images><item name=\"Mine\" image=\"m.png\"/><item name=\"nobody\" image=\"n.png\"/></images></root>",
         true,
         "VSVP%1%directory%0%0 0 0 255%0%/root/Mine%m.png%<dummykvdpath>\n"
         "VSVP%1%node_class%0%0 0 0 255%0%/root/Mine/x%<toolbox1_reader_unspecified>%<dummykvdpath>\n"
         "VSVP%1%node_class%0%0 0 0 255%0%/root/Mine/Mine%m.png%<dummykvdpath>\n"},
        {"override of a palette and of a shader",
         "<root><palette name=\"P\"><palette_item type=\"node_class\" node_class=\"s\"/></palette>"
         "<overrides><palette_override name=\"P\" collapsed=\"1\"/><palette_override name=\"s\" collapsed=\"1\"/></overrides></root>",
         true,
         "VSVP%1%directory%0%0 0 0 255%1%/root/P%vexplore_icon_folder_closed.xpm%<dummykvdpath>\n"
         "VSVP%1%node_class%0%0 0 0 255%0%/root/P/s%shader.xpm%<dummykvdpath>\n"},
        {"a name holding a slash and a percent stays one component",
         "<root><palette name=\"a/b%\"/></root>", true,
         "VSVP%1%directory%0%0 0 0 255%0%/root/a&#47;b&#37;%vexplore_icon_folder_closed.xpm%<dummykvdpath>\n"},
        {"other root", "<toolbox/>", false,
         PARSE + " toolbox parse error.\nError! Vexplore_xml_parser::check_root_document_element: root document "
                 "element does not match. Expected [root], Input [toolbox]\nError! Vexplore_xml_parser::import_xml_string: "
                 "Parser error at line 1 with message \"parsing aborted\"\n"},
        {"item of another type",
         "<root><palette name=\"P\"><palette_item type=\"image\" node_class=\"s\"/></palette></root>", false,
         "Error! Vexplore_toolbox1_reader::get_palette_data: unknown palette_item type [image]\n" + PARSE +
             " toolbox conversion error.\n"},
        {"toolbox element with a second attribute",
         "<root><palette name=\"P\"/><toolbox file_name=\"a.tbx\" extra=\"1\"/></root>", false,
         "Error! Vexplore_toolbox1_reader::scan_filename_element: element [3]: <root::toolbox> does not have "
         "required attribute \"file_name\"" + PARSE + " toolbox conversion error.\n"},
        {"palette without name", "<root><palette/></root>", false,
         "Error! Vexplore_toolbox1_reader::attribute_to_dictionary: missing required attribute [name]\n"
         "Error! Vexplore_toolbox1_reader::process_palette_name [2]: fail to get <palette> info.\n" + PARSE +
             " toolbox conversion error.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Facade_capture log;
        // A new reader per case keeps records and error text from one document out of the next
        // comparison.
        Vexplore_toolbox1_reader reader;
        // The table is const, so the patch below works on a copy. The 14 it replaces is the length
        // of the text searched for; both must change together.
        std::string text = c.text;
        // The shader icon of the override case is the item's own.
        if (std::string(c.what) == "override of a palette and of a shader")
            text.replace(text.find("node_class=\"s\""), 14, "node_class=\"s\" image=\"shader.xpm\"");
        EXPECT_EQ(reader.parse_from_string(text, ""), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(reader.get_serialized_pathinfo(), c.records);
        } else {
            // Compares the whole accumulated text, including the messages of inner steps, not just
            // the last line.
            EXPECT_EQ(reader.get_last_error(), c.records);
        }
    }
}

TEST(Vexplore_toolbox1_reader, leaf_index_collapsed_map_and_overrides_of_another_reader)
{
    Facade_capture log;
    Vexplore_toolbox1_reader system;
    ASSERT_TRUE(system.parse_from_string("<root><palette name=\"lights\"><palette_item type=\"node_class\" "
                                         "node_class=\"l1\"/></palette><palette name=\"P\"/></root>",
                                         "file:sys.tbx"));
    // The index is a position in the record vector: "lights" is 0, its item "l1" is 1 and "P" is
    // 2. The result is a vector, and an unknown name gives an empty one.
    EXPECT_EQ(system.get_leafname_pathinfo_index("l1"), std::vector<int>{1});
    EXPECT_TRUE(system.get_leafname_pathinfo_index("never").empty());

    Vexplore_toolbox1_reader user;
    ASSERT_TRUE(user.parse_from_string("<root><overrides><palette_override name=\"lights\" collapsed=\"1\"/>"
                                       "<palette_override name=\"elsewhere\" collapsed=\"0\"/>"
                                       "<palette_override name=\"bad\" collapsed=\"yes\"/></overrides></root>",
                                       ""));
    // This document has no palettes of its own, yet its three overrides are kept, so they can be
    // applied to another reader.
    EXPECT_EQ(user.peek_collapsed_map().size(), 3u);
    // A collapsed value of "yes" is stored as false and does not make the parse fail.
    EXPECT_FALSE(user.peek_collapsed_map().at("bad"));
    std::set<std::string> failed;
    // Names without a palette in the receiving reader are returned in the set and make the result
    // false. Names that do match are still applied, as the state of "lights" at position 0 shows,
    // so false does not mean that nothing changed.
    EXPECT_FALSE(system.override_collapsed_map_state(user.peek_collapsed_map(), failed));
    EXPECT_EQ(failed, (std::set<std::string>{"bad", "elsewhere"}));
    EXPECT_TRUE(system.peek_pathinfo_vec()[0].get_collapsed_state());
    log.take();

    Vexplore_toolbox1_reader missing;
    // A file that cannot be opened gives false, and the reason, with the path, is left in the last
    // error.
    EXPECT_FALSE(missing.parse_from_file("/nonexistent/vesk_toolbox.tbx"));
    EXPECT_EQ(missing.get_last_error(),
              "Error! Vexplore_toolbox1_reader::parse_from_file: can not open file [/nonexistent/vesk_toolbox.tbx]");
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
