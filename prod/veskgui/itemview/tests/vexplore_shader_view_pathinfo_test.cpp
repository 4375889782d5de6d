/*
 * These tests pin down the text forms of shader item attributes and view path records, down to the
 * exact wording of the log messages. They start with the attribute bitmap alone, then cover the
 * item colour derived from it, the one-line path record that embeds it, copying between record and
 * item, and finally a text holding many records. Later tests build on the earlier formats, so a
 * change to the record layout shows up in several of them. Log text is checked through a capture
 * object that is emptied by each take(), so the order of calls and takes matters.
 */
#include "prod/veskgui/itemview/vexplore_pathinfo_serializer.h"
#include "prod/veskgui/itemview/vexplore_shader_item.h"
#include "prod/veskgui/itemview/vexplore_shader_view_pathinfo.h"
#include "prod/veskgui/itemview/vexplore_util.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

using VWXHELPER::TESTING::Facade_capture;
typedef std::vector<std::string> Names;

// Log lines are compared character for character, so these prefixes and the message texts below
// must match the spelling used by the classes under test.
const std::string ATTRIBUTE = "Info: Error! Vexplore_shader_item_attribute::";
const std::string PATHINFO = "Info: Error! Vexplore_shader_view_pathinfo::";
// Nine fields separated by "%": header, version, node type, attribute bitmap, RGBA colour,
// collapsed flag, view path, icon and korvid path.
const std::string SHADER_RECORD =
    "VSVP%1%node_class%0%0 0 0 255%0%/root/Surfaces/my_phong%my_phong.xpm%<dummykvdpath>";

// The korvid path is left unset here, which is why the serialized form ends in the <dummykvdpath>
// placeholder.
Vexplore_shader_view_pathinfo shader_info()
{
    return Vexplore_shader_view_pathinfo(Names{"root", "Surfaces", "my_phong"}, "my_phong.xpm",
                                         "node_class", Vexplore_shader_item_attribute(),
                                         Vexplore_color(0, 0, 0, 255), false);
}

TEST(Vexplore_shader_item_attribute, text_forms_and_refusals)
{
    struct Case
    {
        const char* text;
        bool accepted;
        int bitmap;
        // Message without the class prefix; an empty string means that nothing may be logged.
        const char* log;
    };
    // Two flag bits exist, so 0 to 3 are valid. Leading blanks are accepted, but trailing
    // characters and empty text are refused.
    const Case cases[] = {
        {"0", true, 0, ""},
        {"3", true, 3, ""},
        {" 2", true, 2, ""},
        {"4", false, 1, "is_valid: illigal bits are on.\n"},
        {"-1", false, 1, "is_valid: illigal bits are on.\n"},
        {"2x", false, 1, "deserialize_from_string: fail to concvert to int from [2x]\n"},
        {"", false, 1, "deserialize_from_string: fail to concvert to int from []\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Facade_capture log;
        Vexplore_shader_item_attribute attribute;
        // Starting from 1 instead of the default 0 shows that a refused text leaves the old bitmap
        // in place rather than resetting it.
        attribute.set_attribute_bitmap(1);
        EXPECT_EQ(attribute.deserialize(c.text), c.accepted);
        EXPECT_EQ(attribute.get_attribute_bitmap(), c.bitmap);
        // The prefix is added only when a message is expected, otherwise accepted cases would be
        // compared with a bare prefix.
        EXPECT_EQ(log.take(), *c.log ? ATTRIBUTE + c.log : std::string());
    }
    Vexplore_shader_item_attribute fresh;
    EXPECT_EQ(fresh.serialize(), "0");
    EXPECT_EQ(fresh.to_string(), "system: 0, readonly: 0. ");
    EXPECT_EQ(fresh.get_attribute_by_string(), "");
    // Readonly is set first on purpose: the names still come out as "system,readonly", so the
    // output order is fixed and does not follow the order of setting.
    fresh.set_bit(VEXPLORE_ATTRIBUTE_READONLY, true);
    fresh.set_bit(VEXPLORE_ATTRIBUTE_SYSTEM, true);
    EXPECT_EQ(fresh.get_attribute_by_string(), "system,readonly");
    EXPECT_EQ(fresh.to_string(), "system: 1, readonly: 1. ");
}

// Names are ORed into the existing bitmap, with system as 1 and readonly as 2. Bitmap 1 plus
// "readonly" gives 3, and an empty list changes nothing.
TEST(Vexplore_shader_item_attribute, names_set_flags_and_never_clear)
{
    struct Case
    {
        int before;
        const char* names;
        bool accepted;
        int after;
    };
    // One trailing comma is tolerated, but an empty name in the middle is refused. Refusal is all
    // or nothing: "system,Readonly" leaves 0 although its first name is valid. Names are case
    // sensitive.
    const Case cases[] = {
        {0, "", true, 0},
        {1, "readonly", true, 3},
        {0, "readonly,system", true, 3},
        {0, "system,system", true, 1},
        {2, "system,", true, 3},
        {0, "system,Readonly", false, 0},
        {0, "system,,readonly", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        Facade_capture log;
        Vexplore_shader_item_attribute attribute;
        attribute.set_attribute_bitmap(c.before);
        EXPECT_EQ(attribute.set_attribute_by_string(c.names), c.accepted);
        EXPECT_EQ(attribute.get_attribute_bitmap(), c.after);
    }
    Facade_capture log;
    Vexplore_shader_item_attribute attribute;
    EXPECT_FALSE(attribute.set_attribute_by_string("system,other"));
    // Two messages are expected in this order: the name check reports first, then the method that
    // called it.
    EXPECT_EQ(log.take(), ATTRIBUTE + "is_know_attribute_string: unknown attrib_name [other]\n" +
                              ATTRIBUTE + "set_attribute_by_srring: unknown attribute name.\n");
    // An unknown name yields -1, which can't be confused with a flag value of 0 or 1.
    EXPECT_EQ(attribute.get_attribute("Readonly"), -1);
    EXPECT_EQ(log.take(), ATTRIBUTE + "is_know_attribute_string: unknown attrib_name [Readonly]\n" +
                              ATTRIBUTE + "get_attribute: unknown attribute name [Readonly].\n");
    EXPECT_FALSE(attribute.set_attribute("sys-tem", true));
    EXPECT_EQ(log.take(), ATTRIBUTE + "is_know_attribute_string: unknown attrib_name [sys-tem]\n" +
                              ATTRIBUTE + "set_attribute: unknown attribute name [sys-tem].\n");
}

// The debug colour is derived from node type and flags only while the item's own colour is black.
// Alpha plays no part in that test: (0, 0, 0, 9) still counts as uncoloured and gives alpha 255,
// whereas (0, 0, 1, 255) is returned unchanged.
TEST(Vexplore_shader_item, debug_colour_by_kind_and_flags_unless_coloured)
{
    struct Case
    {
        const char* kind;
        int bitmap;
        Vexplore_color own;
        Vexplore_color expected;
    };
    const Case cases[] = {
        {"node_class", 3, Vexplore_color(0, 0, 0, 255), Vexplore_color(128, 128, 0, 255)},
        {"node_class", 2, Vexplore_color(0, 0, 0, 255), Vexplore_color(255, 128, 0, 255)},
        {"node_class", 0, Vexplore_color(0, 0, 0, 9), Vexplore_color(0, 0, 0, 255)},
        {"directory", 2, Vexplore_color(0, 0, 0, 255), Vexplore_color(128, 0, 255, 255)},
        {"directory", 1, Vexplore_color(0, 0, 0, 255), Vexplore_color(255, 0, 0, 255)},
        {"directory", 3, Vexplore_color(0, 0, 1, 255), Vexplore_color(0, 0, 1, 255)},
    };
    for (const Case& c : cases) {
        Vexplore_shader_item item;
        item.set_nodetype_id(c.kind);
        item.attribute.set_attribute_bitmap(c.bitmap);
        item.set_text_color(c.own);
        const Vexplore_color got = item.get_text_color_debug();
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(got[i], c.expected[i]) << c.kind << " " << c.bitmap << " " << i;
    }
    Vexplore_shader_item item;
    // The qualified call bypasses virtual dispatch, so the expected text is the base class part
    // followed by the suffix added by the shader item.
    EXPECT_EQ(item.to_string(), static_cast<const Vexplore_default_tree_item&>(item).Vexplore_default_tree_item::to_string() +
                                    " Vexplore_shader_item: system: 0, readonly: 0. ");
}

TEST(Vexplore_shader_view_pathinfo, records_written)
{
    // A default object has an empty path, written as "/", and is collapsed. Placeholders fill the
    // unset fields, so the record still has nine non-empty fields.
    EXPECT_EQ(Vexplore_shader_view_pathinfo().serialize(),
              "VSVP%1%<invalid>%0%0 0 0 255%1%/%<pathindo_noicon>%<dummykvdpath>");
    EXPECT_EQ(shader_info().serialize(), SHADER_RECORD);
    // This constructor takes text: the path is split at the given separator, and "system,readonly"
    // becomes bitmap 3 in the record.
    const Vexplore_shader_view_pathinfo folder("/root/material presets", "/",
                                               "vexplore_icon_system_folder_closed.xpm",
                                               "directory", "system,readonly",
                                               Vexplore_color(0, 0, 0, 255), true);
    EXPECT_EQ(folder.serialize(), "VSVP%1%directory%3%0 0 0 255%1%/root/material presets%"
                                  "vexplore_icon_system_folder_closed.xpm%<dummykvdpath>");
    // Unlike serialize(), to_string() shows an unset korvid path as empty, not as the placeholder.
    EXPECT_EQ(shader_info().to_string("/"),
              "Viewpath: /root/Surfaces/my_phong\niconid [my_phong.xpm], nodetypeid "
              "[node_class]\nKVDpath: , Attribute: , text_color: 0 0 0 255 , collapsed: 0");
}

TEST(Vexplore_shader_view_pathinfo, records_read_and_refused)
{
    struct Case
    {
        const char* record;
        const char* log;  // empty: accepted
        Names path;
        int red;
        bool collapsed;
    };
    // Header, version, attribute, token count and leading slash are checked strictly, and the
    // version is compared as text, so "01" fails. Colour and collapsed flag are lenient: 300 wraps
    // to 300 - 256 = 44, -1 becomes 255, "red" reads as 0, and "true" means not collapsed. In a
    // path, an inner empty name is kept and a trailing slash is dropped. An empty last field does
    // not count as a token.
    const Case cases[] = {
        {"VSVP%1%node_class%0%0 0 0 255%0%/root/Surfaces/my_phong%my_phong.xpm%<dummykvdpath>",
         "", Names{"root", "Surfaces", "my_phong"}, 0, false},
        {"VSVP%1%node_class%0%300 0 0 255%true%/root/a%i%k", "", Names{"root", "a"}, 44, false},
        {"VSVP%1%node_class%0%-1 0 0 255%1%/root//x/%i%k", "", Names{"root", "", "x"}, 255, true},
        {"VSVP%1%node_class%0%red%1%/%i%k", "", Names{}, 0, true},
        {"VSVP%1%node_class%0%0 0 0 255%0%/root/a%b%c%d", "incompatible token list size [", {}, 0, false},
        {"VSVP%1%node_class%0%0 0 0 255%0%/root/a%b%", "incompatible token list size [", {}, 0, false},
        {"vsvp%1%node_class%0%0 0 0 255%0%/root/a%b%c", "unknown header. [", {}, 0, false},
        {"VSVP%2%node_class%0%0 0 0 255%0%/root/a%b%c", "version incompatible. [", {}, 0, false},
        {"VSVP%01%node_class%0%0 0 0 255%0%/root/a%b%c", "version incompatible. [", {}, 0, false},
        {"VSVP%1%node_class%7%0 0 0 255%0%/root/a%b%c", "invalid attribute. [", {}, 0, false},
        {"VSVP%1%node_class%0%0 0 0 255%0%root/a%b%c", "invalid view path. [", {}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        Facade_capture log;
        Vexplore_shader_view_pathinfo pinfo;
        const bool accepted = pinfo.deserialize(c.record);
        const std::string text = log.take();
        if (!*c.log) {
            EXPECT_TRUE(accepted);
            EXPECT_EQ(text, "");
            EXPECT_EQ(pinfo.get_path(), c.path);
            EXPECT_EQ(pinfo.get_text_color()[0], c.red);
            EXPECT_EQ(pinfo.get_collapsed_state(), c.collapsed);
        } else {
            EXPECT_FALSE(accepted);
            // Searching instead of comparing the whole log leaves room for messages from nested
            // checks, such as the one set_path writes for a relative path.
            EXPECT_NE(text.find(PATHINFO + "deserialize: " + c.log + c.record + "].\n"),
                      std::string::npos)
                << text;
        }
    }
    Vexplore_shader_view_pathinfo dummy;
    ASSERT_TRUE(dummy.deserialize(Vexplore_shader_view_pathinfo().serialize()));
    EXPECT_TRUE(dummy.get_path().empty());
    // The placeholder is read back literally, so an unset korvid path does not return to empty
    // after a round trip.
    EXPECT_EQ(dummy.get_korvid_path(), "<dummykvdpath>");
}

// "%" would split the record, a line break would split a list, and "/" inside a name would split
// the path, so they are written as references. "&" is encoded too; otherwise a literal "&amp;" in
// a value would come back as "&". Slashes in the korvid path stay as they are, because that field
// is not split into names.
TEST(Vexplore_shader_view_pathinfo, separators_in_values_are_encoded_and_read_back)
{
    Vexplore_shader_view_pathinfo pinfo = shader_info();
    pinfo.set_nodetype_id("a%b");
    pinfo.set_icon_id("100%.xpm");
    pinfo.set_path(Names{"root", "A&\"B", "50% / half", "line\nbreak\r"});
    pinfo.set_korvid_path("/x%y&amp;.kvd");
    const std::string record = pinfo.serialize();
    EXPECT_EQ(record, "VSVP%1%a&#37;b%0%0 0 0 255%0%/root/A&amp;\"B/50&#37; &#47; half/"
                      "line&#10;break&#13;%100&#37;.xpm%/x&#37;y&amp;amp;.kvd");
    Vexplore_shader_view_pathinfo back;
    ASSERT_TRUE(back.deserialize(record));
    EXPECT_EQ(back.get_path(), pinfo.get_path());
    EXPECT_EQ(back.get_nodetype_id(), "a%b");
    EXPECT_EQ(back.get_icon_id(), "100%.xpm");
    EXPECT_EQ(back.get_korvid_path(), "/x%y&amp;.kvd");
    // Records of other writers keep an "&" that starts no reference of this form.
    ASSERT_TRUE(back.deserialize("VSVP%1%node_class%0%0 0 0 255%0%/root/A&B&#38;%i&lt;%k"));
    EXPECT_EQ(back.get_path(), (Names{"root", "A&B&#38;"}));
    EXPECT_EQ(back.get_icon_id(), "i&lt;");
}

TEST(Vexplore_shader_view_pathinfo, path_operations)
{
    Facade_capture log;
    Vexplore_shader_view_pathinfo pinfo;
    // An empty path is the root and prints as the separator alone.
    EXPECT_EQ(pinfo.get_path_by_string("/"), "/");
    EXPECT_EQ(pinfo.get_leaf_name(), "");
    EXPECT_TRUE(pinfo.get_base_path().empty());
    EXPECT_EQ(log.take(), PATHINFO + "get_base_path: no path.\n");
    pinfo.replace_leaf_name("x");
    EXPECT_EQ(log.take(), PATHINFO + "replace_leaf_name: empty path.\n");

    pinfo.set_path(Names{"root"});
    EXPECT_TRUE(pinfo.get_base_path().empty());
    EXPECT_EQ(pinfo.get_base_name("/"), "/");
    // The first name can't be replaced: a path needs at least two names, and a refused call leaves
    // it untouched.
    pinfo.replace_leaf_name("x");
    EXPECT_EQ(log.take(), PATHINFO + "replace_leaf_name: depth is not >= 2. Can not replace.\n");
    EXPECT_EQ(pinfo.get_path(), Names{"root"});

    pinfo.set_path(Names{"root", "a", "b"});
    // The first argument is how many leading names to join. Zero gives "/" even with "." as
    // separator, and 9 is cut to the three names present.
    EXPECT_EQ(pinfo.get_nth_path(0, "."), "/");
    EXPECT_EQ(pinfo.get_nth_path(2, "."), ".root.a");
    EXPECT_EQ(pinfo.get_nth_path(9, "::"), "::root::a::b");
    EXPECT_EQ(pinfo.get_base_name("/"), "/root/a");
    EXPECT_EQ(pinfo.get_base_path(), (Names{"root", "a"}));
    EXPECT_TRUE(pinfo.equal_path(Names{"root", "a", "b"}));
    EXPECT_FALSE(pinfo.equal_path(Names{"root", "a", "B"}));
    pinfo.replace_leaf_name("c");
    EXPECT_EQ(pinfo.get_path(), (Names{"root", "a", "c"}));

    // A refused path is logged and the previous one stays in force.
    EXPECT_FALSE(pinfo.set_path_by_string("root/a", "/"));
    EXPECT_EQ(log.take(), PATHINFO + "set_path: shader view path does not start with [/]. Path "
                                     "should be absolute path.\n");
    EXPECT_EQ(pinfo.get_path(), (Names{"root", "a", "c"}));
    EXPECT_TRUE(pinfo.set_path_by_string("/root/", "/"));
    EXPECT_EQ(pinfo.get_path(), Names{"root"});
    // Empty text is accepted as the root, although it lacks the leading separator.
    EXPECT_TRUE(pinfo.set_path_by_string("", "/"));
    EXPECT_TRUE(pinfo.get_path().empty());
    EXPECT_EQ(log.take(), "");
}

// The item takes the korvid path as key and the leaf name as display name; its tooltip is not
// touched.
TEST(Vexplore_shader_view_pathinfo, copies_to_an_item_and_back)
{
    Vexplore_shader_view_pathinfo pinfo = shader_info();
    pinfo.set_korvid_path("/lib/my_phong.kvd");
    Vexplore_shader_item_attribute flags;
    flags.set_attribute_bitmap(2);
    pinfo.set_attribute(flags);
    pinfo.set_text_color(Vexplore_color(1, 2, 3, 4));
    Vexplore_shader_item item;
    item.set_tooltip_text("tip");
    vexplore_set_shader_view_pathinfo_to_item(&item, pinfo);
    EXPECT_EQ(item.get_key_id(), "/lib/my_phong.kvd");
    EXPECT_EQ(item.get_display_name(), "my_phong");
    EXPECT_EQ(item.get_tooltip_text(), "tip");
    EXPECT_EQ(item.attribute.get_attribute_bitmap(), 2);

    // Every field starts out different from the source, so a field missed by the copy back would
    // show up in the final comparison.
    Vexplore_shader_view_pathinfo back(Names{"root", "Other", "old"}, "", "", Vexplore_shader_item_attribute(),
                                       Vexplore_color(0, 0, 0, 0), true);
    vexplore_set_item_to_shader_view_pathinfo(&back, item);
    // The item holds only the leaf name, so just the last path element is replaced and the parents
    // "root" and "Other" remain.
    EXPECT_EQ(back.get_path(), (Names{"root", "Other", "my_phong"}));
    // Levelling the paths lets the serialized comparison check all the other fields at once.
    pinfo.set_path(back.get_path());
    EXPECT_EQ(back.serialize(), pinfo.serialize());
}

TEST(Vexplore_pathinfo_serializer, list_text_round_trip_comments_and_refusal)
{
    std::vector<Vexplore_shader_view_pathinfo> records;
    std::string text;
    EXPECT_TRUE(serialize_pathinfo_vector(records, text));
    EXPECT_EQ(text, "");
    EXPECT_TRUE(deserialize_pathinfo_vector(text, records));
    EXPECT_TRUE(records.empty());

    records.push_back(shader_info());
    records.push_back(Vexplore_shader_view_pathinfo());
    // Serializing appends to the text, so this heading must survive in front of the records.
    text = "# head\n";
    ASSERT_TRUE(serialize_pathinfo_vector(records, text));
    EXPECT_EQ(text, "# head\n" + SHADER_RECORD + "\n" + records[1].serialize() + "\n");

    // Three stale entries prove that reading replaces the vector's content instead of adding to
    // it.
    std::vector<Vexplore_shader_view_pathinfo> read(3);
    // Blank lines and lines starting with "#" are skipped wherever they stand.
    ASSERT_TRUE(deserialize_pathinfo_vector("\n" + text + "#tail\n\n", read));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].serialize(), SHADER_RECORD);

    // The last record needs no closing newline.
    ASSERT_TRUE(deserialize_pathinfo_vector(SHADER_RECORD, read));
    EXPECT_EQ(read.size(), 1u);
    ASSERT_TRUE(deserialize_pathinfo_vector("# only\n#comments\n", read));
    EXPECT_TRUE(read.empty());

    Facade_capture log;
    EXPECT_FALSE(deserialize_pathinfo_vector(SHADER_RECORD + "\nVSVP%1\n" + SHADER_RECORD + "\n", read));
    // Reading stops at the first bad line: the record before it is kept, and the valid one after
    // it is not read.
    ASSERT_EQ(read.size(), 1u);
    // A carriage return stays in the line, so it ends the last field.
    ASSERT_TRUE(deserialize_pathinfo_vector(SHADER_RECORD + "\r\n", read));
    EXPECT_EQ(read.at(0).get_korvid_path(), "<dummykvdpath>\r");
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
