/*
 * Follows a shader tree through its file format and back. Path entries go into a tree model, a
 * depth-first walk hands the model's items to a writer that makes XML, and the reader turns that
 * XML into one text record per element, from which the entries and the model can be built again.
 * The remaining cases feed the reader bad or unusual XML and call the XML writer out of order, to
 * pin down what is refused, what is ignored and where odd elements end up.
 */
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_shader_tree_model.h"
#include "prod/veskgui/itemview/vexplore_traverse_modelsave.h"
#include "prod/veskgui/itemview/vexplore_treeview_reader.h"
#include "prod/veskgui/itemview/vexplore_xml_writer.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

using VWXHELPER::TESTING::Facade_capture;
// Entries are added in list order, and in the lists here a folder stands before what it holds.
typedef std::vector<Vexplore_shader_view_pathinfo> Infos;

// Defined above TEN_LINES, which is built from it: within one source file such objects are
// initialised in the order they are written.
const std::string PROLOG = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE zelvanvesk>\n";

// Makes one entry from a path split at "/". For a folder the icon argument is ignored and the
// plain folder icon used, so a test that wants another sets it afterwards. flags is the attribute
// bitmap: 3 is written as both readonly and system.
Vexplore_shader_view_pathinfo entry(const std::string& path, bool folder, int flags = 0,
                                    bool collapsed = false, const std::string& icon = "s.xpm")
{
    Vexplore_shader_view_pathinfo pinfo(path, "/", folder ? "vexplore_icon_folder.xpm" : icon,
                                        folder ? "directory" : "node_class", "",
                                        Vexplore_color(0, 0, 0, 255), collapsed);
    Vexplore_shader_item_attribute attribute;
    attribute.set_attribute_bitmap(flags);
    pinfo.set_attribute(attribute);
    return pinfo;
}

// The order matters: the model and the map are set before start() opens the document, the walk
// adds the nodes, and finish() closes what is open before the text is taken. broken may stay null;
// otherwise it maps shader names to the icons to write for them.
std::string save(Vexplore_shader_tree_model& model, std::map<std::string, std::string>* broken = nullptr)
{
    Vexplore_traverse_modelsave writer;
    writer.set_model_ref(&model);
    writer.set_broken_shaders_ref(broken);
    writer.start();
    Vexplore_default_tree_model::traverse_strategy_depth_first(&writer, model.peek_tree_item(model.get_root()), 0);
    writer.finish();
    return writer.get_string();
}

// Knows each class but "gone", which lets one shader in a file count as missing. The other answers
// are empty.
class Library : public Vexplore_shader_library_if
{
public:
    bool has_node_class(const std::string& name) const override { return name != "gone"; }
    bool find_korvid_source(const std::string&, std::string&) const override { return false; }
    std::vector<std::pair<std::string, std::string>> get_korvid_classes() const override { return {}; }
    void register_project_class(const std::string&) override {}
};

const std::string TEN_LINES = PROLOG +
    "<zelvanvesk version=\"1.1\">\n"
    "  <node_directory name=\"root\" collapsed=\"0\" readonly=\"0\" system=\"0\" icon=\"vexplore_icon_folder.xpm\">\n"
    "    <node_directory name=\"A\" collapsed=\"0\" readonly=\"0\" system=\"0\" icon=\"vexplore_icon_folder.xpm\">\n"
    "      <node_shader name=\"s\" icon=\"s.xpm\"/>\n"
    "    </node_directory>\n"
    "    <node_shader name=\"t\" icon=\"s.xpm\"/>\n"
    "  </node_directory>\n"
    "</zelvanvesk>\n";

TEST(Vexplore_treeview_file, ten_line_file_written_and_read_back_as_records)
{
    Vexplore_shader_tree_model model;
    std::string error;
    // "/root" is not added, yet it is written: the model has its root from the start.
    for (const Vexplore_shader_view_pathinfo& pinfo : Infos{entry("/root/A", true), entry("/root/A/s", false), entry("/root/t", false)})
        ASSERT_TRUE(model.add_shader_view_pathinfo(pinfo, -1, error, false)) << error;
    const std::string text = save(model);
    EXPECT_EQ(text, TEN_LINES);

    // No library is set, so no shader counts as missing and the icons come through unchanged.
    Vexplore_treeview_reader reader;
    ASSERT_TRUE(reader.parse_treeview_string(text)) << reader.get_last_error();
    // The records follow the order of the opening tags. The file holds no colour, so the "0 0 0
    // 255" comes from the reader.
    EXPECT_EQ(reader.get_str(),
              "VSVP%1%directory%0%0 0 0 255%0%/root%vexplore_icon_folder.xpm%<dummykvdpath>\n"
              "VSVP%1%directory%0%0 0 0 255%0%/root/A%vexplore_icon_folder.xpm%<dummykvdpath>\n"
              "VSVP%1%node_class%0%0 0 0 255%0%/root/A/s%s.xpm%<dummykvdpath>\n"
              "VSVP%1%node_class%0%0 0 0 255%0%/root/t%s.xpm%<dummykvdpath>\n");

    // The records rebuild the same tree, which writes the same file.
    Infos records;
    ASSERT_TRUE(deserialize_pathinfo_vector(reader.get_str(), records));
    // The four records include "/root" itself, so adding an entry for the root that is already
    // there has to succeed.
    Vexplore_shader_tree_model again;
    for (const Vexplore_shader_view_pathinfo& pinfo : records)
        ASSERT_TRUE(again.add_shader_view_pathinfo(pinfo, -1, error, false)) << error;
    EXPECT_EQ(save(again), TEN_LINES);
}

TEST(Vexplore_treeview_file, empty_tree_flags_collapse_order_and_escaping)
{
    Vexplore_shader_tree_model empty;
    // With nothing below it the root is written as a single closed tag.
    EXPECT_EQ(save(empty), PROLOG + "<zelvanvesk version=\"1.1\">\n"
                                    "  <node_directory name=\"root\" collapsed=\"0\" readonly=\"0\" system=\"0\" icon=\"vexplore_icon_folder.xpm\"/>\n"
                                    "</zelvanvesk>\n");

    Vexplore_shader_tree_model model;
    std::string error;
    Vexplore_shader_view_pathinfo locked = entry("/root/A&\"B", true, 3, true);
    // entry() gives folders the plain icon, so the one that suits a locked, collapsed folder is
    // set here.
    locked.set_icon_id("vexplore_icon_system_folder_closed.xpm");
    // "after" follows "deep", which lies one folder lower, so the writer must close C before
    // writing it. The names and icons also hold characters that XML has to escape.
    for (const Vexplore_shader_view_pathinfo& pinfo :
         Infos{locked, entry("/root/A&\"B/C", true), entry("/root/A&\"B/C/deep", false),
               entry("/root/A&\"B/after", false, 0, false, "a<b>.xpm"), entry("/root/gone", false, 0, false, "mine.xpm")})
        ASSERT_TRUE(model.add_shader_view_pathinfo(pinfo, -1, error, false)) << error;
    // The shader's own icon is "mine.xpm", but the map's "before.xpm" is what gets written.
    std::map<std::string, std::string> broken{{"gone", "before.xpm"}};
    const std::string text = save(model, &broken);
    EXPECT_EQ(text, PROLOG + "<zelvanvesk version=\"1.1\">\n"
        "  <node_directory name=\"root\" collapsed=\"0\" readonly=\"0\" system=\"0\" icon=\"vexplore_icon_folder.xpm\">\n"
        "    <node_directory name=\"A&amp;&quot;B\" collapsed=\"1\" readonly=\"1\" system=\"1\" icon=\"vexplore_icon_system_folder_closed.xpm\">\n"
        "      <node_directory name=\"C\" collapsed=\"0\" readonly=\"0\" system=\"0\" icon=\"vexplore_icon_folder.xpm\">\n"
        "        <node_shader name=\"deep\" icon=\"s.xpm\"/>\n"
        "      </node_directory>\n"
        "      <node_shader name=\"after\" icon=\"a&lt;b&gt;.xpm\"/>\n"
        "    </node_directory>\n"
        "    <node_shader name=\"gone\" icon=\"before.xpm\"/>\n"
        "  </node_directory>\n"
        "</zelvanvesk>\n");

    Library library;
    std::map<std::string, std::string> found;
    Vexplore_treeview_reader reader;
    reader.set_shader_library(&library);
    reader.set_broken_shaders_ref(&found);
    ASSERT_TRUE(reader.parse_treeview_string(text)) << reader.get_last_error();
    Infos records;
    ASSERT_TRUE(deserialize_pathinfo_vector(reader.get_str(), records));
    // The root and the five entries, in file order: 0 root, 1 the locked folder, 2 C, 3 deep, 4
    // after, 5 gone.
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[1].get_leaf_name(), "A&\"B");
    EXPECT_EQ(records[1].get_icon_id(), "vexplore_icon_system_folder_closed.xpm");
    EXPECT_EQ(records[1].get_attribute().get_attribute_bitmap(), 3);
    EXPECT_TRUE(records[1].get_collapsed_state());
    EXPECT_EQ(records[3].get_path(), (std::vector<std::string>{"root", "A&\"B", "C", "deep"}));
    EXPECT_EQ(records[4].get_path(), (std::vector<std::string>{"root", "A&\"B", "after"}));
    EXPECT_EQ(records[4].get_icon_id(), "a<b>.xpm");
    EXPECT_EQ(records[5].get_icon_id(), "vtool_icon_no_shader.xpm");
    EXPECT_EQ(found, (std::map<std::string, std::string>{{"gone", "before.xpm"}}));
}

TEST(Vexplore_treeview_file, refusals_and_placement)
{
    // error_part need only occur somewhere in the message. An empty one matches any message, so
    // such a case checks just the result and the records.
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
        std::string error_part;
        std::string records;
    };
    const std::string ROOT = "Error! Vexplore_xml_parser::check_root_document_element: ";
    // In the accepted case "lost" is dropped because it stands outside a folder, the loose text is
    // ignored, and the unknown element "other" becomes a shader. The first folder is system and
    // collapsed, so its icon "x" gives way to the closed system folder. "second" gets no record,
    // and its shader lands directly in the root as "/root/in".
    const Case cases[] = {
        {"empty", "", false, "", ""},
        {"no version", "<zelvanvesk><node_directory name=\"root\"/></zelvanvesk>", false,
         ROOT + "missing following required attributes: version \n", ""},
        {"other root", "<treeview version=\"1.1\"/>", false,
         ROOT + "root document element does not match. Expected [zelvanvesk], Input [treeview]\n", ""},
        {"malformed", "<zelvanvesk version=\"1\"><node_directory></zelvanvesk>", false,
         "Error! Vexplore_xml_parser::import_xml_string: Parser error at line 1 with message \"mismatched tag\"\n", ""},
        {"text outside", "<zelvanvesk version=\"1\"/>junk", false, "Parser error at line 1", ""},
        {"any version, text inside, unknown elements",
         "<zelvanvesk version=\"9.9\"><node_shader name=\"lost\"/><node_directory name=\"root\" system=\"yes\" collapsed=\"1\" icon=\"x\">"
         "hello<other name=\"o\" icon=\"i\"/></node_directory><node_directory name=\"second\"><node_shader name=\"in\"/></node_directory></zelvanvesk>",
         true, "",
         "VSVP%1%directory%1%0 0 0 255%1%/root%vexplore_icon_system_folder_closed.xpm%<dummykvdpath>\n"
         "VSVP%1%node_class%0%0 0 0 255%0%/root/o%i%<dummykvdpath>\n"
         "VSVP%1%node_class%0%0 0 0 255%0%/root/in%%<dummykvdpath>\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vexplore_treeview_reader reader;
        EXPECT_EQ(reader.parse_treeview_string(c.text), c.accepted);
        EXPECT_NE(reader.get_last_error().find(c.error_part), std::string::npos) << reader.get_last_error();
        EXPECT_EQ(reader.get_str(), c.records);
    }
    Vexplore_treeview_reader reader;
    EXPECT_FALSE(reader.parse_treeview_file("/nonexistent/vesk_treeview.tvx"));
}

TEST(Vexplore_treeview_file, deep_nesting_is_refused_not_followed)
{
    // The elements are never closed, so the text is malformed as well. That the depth is what gets
    // reported shows that reading stopped at the limit and not at the end of the text.
    std::string text = "<zelvanvesk version=\"1.1\">";
    for (int i = 0; i < 5000; ++i)
        text += "<node_directory name=\"d\">";
    Vexplore_treeview_reader reader;
    EXPECT_FALSE(reader.parse_treeview_string(text));
    EXPECT_NE(reader.get_last_error().find("elements nested deeper than 128"), std::string::npos);
    // The folders read before the limit leave no records behind.
    EXPECT_EQ(reader.get_str(), "");
}

TEST(Vexplore_xml_writer, elements_attributes_and_nothing_open)
{
    Vexplore_xml_writer writer;
    // Nothing is open yet, so this end writes nothing and does not upset what follows.
    writer.end_element();
    writer.start_element("a");
    writer.write_attribute("n", -1);
    // A null name opens nothing: the two ends below close b and then a. The writer adds no prolog
    // of its own; that comes from the model save.
    writer.start_element(nullptr);
    writer.start_element("b");
    writer.end_element();
    writer.end_element();
    writer.finish();
    EXPECT_EQ(writer.get_string(), "<a n=\"-1\">\n  <b/>\n</a>\n");

    Facade_capture log;
    // Without a model the save still yields a complete document, holding just the empty outer
    // element.
    Vexplore_traverse_modelsave no_model;
    no_model.start();
    no_model.finish();
    EXPECT_EQ(no_model.get_string(), PROLOG + "<zelvanvesk version=\"1.1\"/>\n");
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
