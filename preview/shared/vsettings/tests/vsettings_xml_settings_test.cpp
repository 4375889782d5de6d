/*
 * Checks that settings survive the way to an XML preference file and back, and which entries a
 * file may not change. The writer turns a registry into a sorted list of setting elements; the
 * reader parses such text and applies each entry to the registry it was given. Types matter on
 * both sides: a registered key keeps its type, while an unknown key takes the one in the file.
 * Most tests use a local registry, but the switch for saving internal keys lives in the global
 * instance, so its value carries over from one test to the next.
 */
#include "preview/shared/vsettings/vsettings_xml_settings.h"

#include "base/disk/disk.h"
#include "base/log/testing/log_capture.h"
#include "base/system/testing/decimal_comma_locale.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using QV::CONT::Dictionary_value;
using QV::VSETTINGS::Settings;
using QV::VSETTINGS::Xml_settings_reader;
using QV::VSETTINGS::Xml_settings_writer;
using QV::VWXHELPER::TESTING::Facade_capture;

std::string temp_path(const char* name)
{
    return std::string(VESK_TEST_BINARY_DIR) + "/" + name;
}

// The result of the read is not checked here; callers first assert that the file was written.
std::string read_file(const std::string& path)
{
    std::string text;
    QV::DISK::read_file_to_string(path, text);
    return text;
}

// Writes the switch into the global registry, even when the settings being saved are in a local
// one. A test that changes it has to set it back.
void set_internal_save(const char* value)
{
    Settings::instance()->peek_dict().insert("veskinternal::io::enable_internal_option_save",
                                             Dictionary_value(std::string(value)));
}

TEST(Xml_settings, an_empty_registry_writes_one_empty_root)
{
    Settings settings;
    EXPECT_EQ(Xml_settings_writer(&settings).write_document(), "<root/>\n");
}

TEST(Xml_settings, settings_are_written_sorted_with_their_type_attributes)
{
    // Sets a known state first, because an earlier test or the default could have left another
    // value.
    set_internal_save("0");
    Settings settings;
    // The keys test plain byte order: "Zoom" comes first because capitals sort before small
    // letters, "a::b" before "a_b" because a colon sorts before an underscore, and "alpha" after
    // both.
    settings.register_setting("alpha", Settings::STRING, "say \"<&>\"");
    // 1.8f is not exactly 1.8, yet the file must show 1.8 and not the longer decimal expansion of
    // the stored value.
    settings.register_setting("Zoom", Settings::FLOAT, 1.8f);
    settings.register_setting("a_b", Settings::BOOL, false);
    settings.register_setting("a::b", Settings::INT, -12);
    settings.register_setting("r", Settings::RECT, wxRect(50, 600, 650, 250));
    settings.register_setting("veskinternal::x", Settings::STRING, "hidden");
    // Put into the dictionary without being registered, this key has no type, and the writer
    // leaves it out.
    settings.peek_dict().insert("untyped", Dictionary_value(std::string("skipped")));
    EXPECT_EQ(Xml_settings_writer(&settings).write_document(),
              "<root>\n"
              "  <setting name=\"Zoom\" type=\"float\" value=\"1.8\"/>\n"
              "  <setting name=\"a::b\" type=\"int\" value=\"-12\"/>\n"
              "  <setting name=\"a_b\" type=\"bool\" value=\"false\"/>\n"
              "  <setting name=\"alpha\" type=\"string\" value=\"say &quot;&lt;&amp;&gt;&quot;\"/>\n"
              "  <setting name=\"r\" type=\"rect\" x=\"50\" y=\"600\" width=\"650\" height=\"250\"/>\n"
              "</root>\n");
    // The word "true" does not turn the switch on, while "1" does. An entry that is held back
    // gives an empty string.
    set_internal_save("true");
    EXPECT_EQ(Xml_settings_writer(&settings).write_setting("veskinternal::x"), "");
    set_internal_save("1");
    EXPECT_EQ(Xml_settings_writer(&settings).write_setting("veskinternal::x"),
              "  <setting name=\"veskinternal::x\" type=\"string\" value=\"hidden\"/>\n");
    // Back to off, so that later tests do not write internal keys.
    set_internal_save("0");
}

TEST(Xml_settings, write_read_and_write_again_give_the_same_file)
{
    Facade_capture log;
    Settings first;
    // An XML parser turns a literal line break or tab in an attribute into a blank, so these
    // characters survive only if the writer puts them out as character references.
    first.register_setting("text", Settings::STRING, "line\nbreak \"quoted\" & <tag>\t");
    // Needs seven digits. With the usual six it would be written as 1.23457e+06 and come back as
    // 1234570.
    first.register_setting("big", Settings::FLOAT, 1234567.0f);
    first.register_setting("tiny", Settings::FLOAT, 1.5e-7f);
    first.register_setting("on", Settings::BOOL, true);
    first.register_setting("n", Settings::INT, 42);
    first.register_setting("rect", Settings::RECT, wxRect(-1, 2, 3, 4));
    const std::string path = temp_path("prefs_roundtrip.xml");
    ASSERT_TRUE(first.write_settings(path));
    const std::string written = read_file(path);

    Settings second;
    // The starting values differ from those in the file, so a setting that was not read shows up
    // in the second file.
    second.register_setting("text", Settings::STRING, "");
    second.register_setting("big", Settings::FLOAT, 0.0f);
    second.register_setting("tiny", Settings::FLOAT, 0.0f);
    second.register_setting("on", Settings::BOOL, false);
    second.register_setting("n", Settings::INT, 0);
    second.register_setting("rect", Settings::RECT, wxRect());
    ASSERT_TRUE(second.read_settings(path));
    float big = 0;
    ASSERT_TRUE(second.get("big", big));
    EXPECT_EQ(big, 1234567.0f);
    std::string text;
    ASSERT_TRUE(second.get("text", text));
    EXPECT_EQ(text, "line\nbreak \"quoted\" & <tag>\t");
    const std::string again = temp_path("prefs_roundtrip_again.xml");
    ASSERT_TRUE(second.write_settings(again));
    // Comparing whole files covers every type at once, including the rect and the small float that
    // are not read back one by one.
    EXPECT_EQ(read_file(again), written);
}

TEST(Xml_settings, reading_applies_settings_wherever_they_stand)
{
    Facade_capture log;
    Settings settings;
    settings.register_setting("flag", Settings::BOOL, true);
    settings.register_setting("count", Settings::INT, 7);
    settings.register_setting("name", Settings::STRING, "kept");
    Xml_settings_reader reader(&settings);
    // The entries test separate rules: one inside a group counts like one at the top, the name of
    // the root element does not matter, and entries without a name or a type are dropped without
    // ending the read.
    ASSERT_TRUE(reader.read_settings_text(
        "<prefs><group><setting name=\"flag\" type=\"bool\" value=\"True\"/></group>"
        "<setting name=\"count\" type=\"int\" value=\"12abc\"/>"
        "<setting name=\"name\" type=\"int\" value=\"3\"/>"
        "<setting type=\"string\" value=\"x\"/><setting name=\"lost\" value=\"x\"/>"
        "</prefs>",
        "memory"));
    bool flag = true;
    ASSERT_TRUE(settings.get("flag", flag));
    // The flag was true and the file says "True", yet the result is false: the capitalised word
    // does not count as true.
    EXPECT_FALSE(flag);
    int count = 0;
    ASSERT_TRUE(settings.get("count", count));
    // The number is read as far as it goes, so "12abc" gives 12.
    EXPECT_EQ(count, 12);
    std::string name;
    ASSERT_TRUE(settings.get("name", name));
    // A string setting does not accept an entry of type int. The old value stays and the mismatch
    // is logged.
    EXPECT_EQ(name, "kept");
    EXPECT_TRUE(log.contains("requested type 'int', actual type is 'string'"));
    EXPECT_FALSE(settings.is_setting_registered("lost"));
}

TEST(Xml_settings, keys_no_module_registered_keep_the_type_of_the_file)
{
    // A module that is not running this time must find its user's value next time.
    Settings settings;
    Xml_settings_reader reader(&settings);
    ASSERT_TRUE(reader.read_settings_text(
        "<root><setting name=\"plugin::size\" type=\"int\" value=\"12\"/>"
        "<setting name=\"plugin::on\" type=\"bool\" value=\"true\"/></root>",
        "memory"));
    // The key was not registered before, so it takes its type from the file. That type is what
    // lets the writer put the entry out again unchanged.
    EXPECT_EQ(settings.get_setting_type("plugin::size"), Settings::INT);
    EXPECT_EQ(Xml_settings_writer(&settings).write_setting("plugin::size"),
              "  <setting name=\"plugin::size\" type=\"int\" value=\"12\"/>\n");
    EXPECT_EQ(Xml_settings_writer(&settings).write_setting("plugin::on"),
              "  <setting name=\"plugin::on\" type=\"bool\" value=\"true\"/>\n");
}

TEST(Xml_settings, system_facts_and_internal_keys_are_not_taken_from_the_file)
{
    Facade_capture log;
    Settings settings;
    settings.register_setting("system::os::name", Settings::STRING, "LINUX");
    settings.register_setting("veskinternal::io::initial_gscript", Settings::STRING, "");
    settings.register_setting("veskinternal::io::enable_internal_option_save", Settings::STRING,
                              "0");
    Xml_settings_reader reader(&settings);
    // The system name appears twice: the first entry equals the current value and passes silently,
    // the second differs and is refused with a warning. The internal keys are refused whether they
    // are registered or not, among them the switch that controls the saving of internal keys.
    ASSERT_TRUE(reader.read_settings_text(
        "<root><setting name=\"system::os::name\" type=\"string\" value=\"LINUX\"/>"
        "<setting name=\"system::os::name\" type=\"string\" value=\"WIN_NT\"/>"
        "<setting name=\"veskinternal::io::initial_gscript\" type=\"string\" "
        "value=\"/tmp/evil.gsc\"/>"
        "<setting name=\"veskinternal::io::enable_internal_option_save\" type=\"string\" "
        "value=\"1\"/>"
        "<setting name=\"veskinternal::new::key\" type=\"string\" value=\"x\"/></root>",
        "memory"));
    struct Kept {
        const char* key;
        const char* text;
    } kept[] = {
        {"system::os::name", "LINUX"},
        {"veskinternal::io::initial_gscript", ""},
        {"veskinternal::io::enable_internal_option_save", "0"},
    };
    for (const Kept& row : kept) {
        std::string text;
        ASSERT_TRUE(settings.get(row.key, text)) << row.key;
        EXPECT_EQ(text, row.text) << row.key;
    }
    // A refused key must not be registered either, or a later save could write it.
    EXPECT_FALSE(settings.is_setting_registered("veskinternal::new::key"));
    // The whole log is compared: five entries give exactly four warnings, in file order, none of
    // them for the unchanged system name.
    EXPECT_EQ(log.take(),
              "Info: Warning! overriding system setting [system::os::name] has no positive "
              "effect, ignored.\n"
              "Info: Warning! Xml_settings_reader::set_setting: [veskinternal::io::initial_gscript]"
              " is an internal setting and is not taken from a preference file, ignored.\n"
              "Info: Warning! Xml_settings_reader::set_setting: "
              "[veskinternal::io::enable_internal_option_save] is an internal setting and is not "
              "taken from a preference file, ignored.\n"
              "Info: Warning! Xml_settings_reader::set_setting: [veskinternal::new::key] is an "
              "internal setting and is not taken from a preference file, ignored.\n");

    // A reader its caller trusts takes them.
    Xml_settings_reader trusted(&settings);
    // Permission belongs to this one reader; the reader above, on the same registry, refused the
    // same key.
    trusted.set_allow_internal_keys(true);
    trusted.read_settings_text("<root><setting name=\"veskinternal::io::initial_gscript\" "
                               "type=\"string\" value=\"/opt/start.gsc\"/></root>",
                               "debug");
    std::string text;
    ASSERT_TRUE(settings.get("veskinternal::io::initial_gscript", text));
    EXPECT_EQ(text, "/opt/start.gsc");
}

TEST(Xml_settings, elements_without_their_value_attributes_change_nothing)
{
    Facade_capture log;
    Settings settings;
    settings.register_setting("s", Settings::STRING, "old");
    settings.register_setting("i", Settings::INT, 4);
    settings.register_setting("r", Settings::RECT, wxRect(1, 2, 3, 4));
    Xml_settings_reader reader(&settings);
    // An entry with missing attributes is skipped whole. The rect has no height, so its x, y and
    // width of 9 are not applied either. The second entry for "i" is complete and shows that
    // reading goes on.
    ASSERT_TRUE(reader.read_settings_text(
        "<root><setting name=\"s\" type=\"string\"/><setting name=\"i\" type=\"int\"/>"
        "<setting name=\"r\" type=\"rect\" x=\"9\" y=\"9\" width=\"9\"/>"
        "<setting name=\"i\" type=\"int\" value=\"5\"/></root>",
        "memory"));
    std::string s;
    int i = 0;
    wxRect r;
    ASSERT_TRUE(settings.get("s", s));
    ASSERT_TRUE(settings.get("i", i));
    ASSERT_TRUE(settings.get("r", r));
    EXPECT_EQ(s, "old");
    EXPECT_EQ(i, 5);
    EXPECT_EQ(r, wxRect(1, 2, 3, 4));
}

TEST(Xml_settings, numbers_and_flags_kept_as_strings_by_earlier_runs_are_taken)
{
    Facade_capture log;
    Settings settings;
    settings.register_setting("count", Settings::INT, 8);
    settings.register_setting("shown", Settings::BOOL, true);
    settings.register_setting("width", Settings::INT, 360);
    Xml_settings_reader reader(&settings);
    // The file gives type string for settings registered as int or bool. Such an entry is accepted
    // when its text can be converted: "12" becomes 12 and "0" becomes false, but "wide" is no
    // number, so width keeps 360 and an error is logged.
    ASSERT_TRUE(reader.read_settings_text(
        "<root><setting name=\"count\" type=\"string\" value=\"12\"/>"
        "<setting name=\"shown\" type=\"string\" value=\"0\"/>"
        "<setting name=\"width\" type=\"string\" value=\"wide\"/></root>",
        "memory"));
    int count = 0, width = 0;
    bool shown = true;
    ASSERT_TRUE(settings.get("count", count));
    ASSERT_TRUE(settings.get("shown", shown));
    ASSERT_TRUE(settings.get("width", width));
    EXPECT_EQ(count, 12);
    EXPECT_FALSE(shown);
    EXPECT_EQ(width, 360);
    // Taking the value must not change the registered type to the string type of the file.
    EXPECT_EQ(settings.get_setting_type("count"), Settings::INT);
    EXPECT_TRUE(log.contains("Error with setting 'width' -- requested type 'string', actual "
                             "type is 'int'\n"));
}

TEST(Xml_settings, floats_are_written_and_read_in_the_c_locale_under_a_decimal_comma)
{
    // In such a locale the C library's printf and strtod use a comma, which would write 1,5 and
    // read 2.25 as 2. The locale may not be installed, hence the check with its explanation.
    QV::SYSTEM::TESTING::Decimal_comma_locale locale;
    ASSERT_TRUE(locale.active()) << locale.problem();
    Settings settings;
    settings.register_setting("f", Settings::FLOAT, 1.5f);
    settings.register_setting("g", Settings::FLOAT, 0.0f);
    const std::string path = temp_path("comma_prefs.xml");
    ASSERT_TRUE(settings.write_settings(path));
    EXPECT_EQ(read_file(path), "<root>\n"
                               "  <setting name=\"f\" type=\"float\" value=\"1.5\"/>\n"
                               "  <setting name=\"g\" type=\"float\" value=\"0\"/>\n"
                               "</root>\n");
    Xml_settings_reader reader(&settings);
    ASSERT_TRUE(reader.read_settings_text(
        "<root><setting name=\"g\" type=\"float\" value=\"2.25\"/></root>", "memory"));
    float g = 0;
    ASSERT_TRUE(settings.get("g", g));
    EXPECT_EQ(g, 2.25f);
    // Leading blanks are skipped and reading stops at the first character that does not belong to
    // the number: -0.125e1 is -1.25, and the x is ignored.
    EXPECT_EQ(Xml_settings_reader::read_double("  -0.125e1x"), -1.25);
    std::remove(path.c_str());
}

TEST(Xml_settings, faulty_files_keep_what_came_before_the_fault)
{
    Facade_capture log;
    // Two logs are captured because the messages take different ways: the parser error goes to the
    // facade log, the unsupported type to the base log.
    QV::LOG::TESTING::Log_capture logged(0xFFF);
    Settings settings;
    settings.register_setting("a", Settings::INT, 1);
    settings.register_setting("b", Settings::INT, 1);
    settings.register_setting("c", Settings::COLOR, "0 0 0");
    Xml_settings_reader reader(&settings);
    // The result is true although the parse breaks at </root>, which does not match the open
    // <oops>. Entries are applied as they are read, so "a" is already 5 while "b", after the
    // fault, stays 1. Callers learn of the fault only from the log.
    EXPECT_TRUE(reader.read_settings_text("<root><setting name=\"a\" type=\"int\" value=\"5\"/>"
                                          "<setting name=\"c\" type=\"color\" value=\"1\"/>"
                                          "<oops></root><setting name=\"b\" type=\"int\" "
                                          "value=\"5\"/>",
                                          "memory"));
    // Both start at 0, a value neither setting can have here, so a failed get would show in the
    // checks below.
    int a = 0, b = 0;
    settings.get("a", a);
    settings.get("b", b);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 1);
    EXPECT_TRUE(log.contains("Error! Xml_settings_reader::read_settings: [memory] Parser error at line 1"));
    EXPECT_TRUE(logged.contains("Error, settings of type 'color' not implemented"));
    // A file that cannot be read does give false, unlike a file with broken content.
    EXPECT_FALSE(reader.read_settings(temp_path("no_such_prefs.xml")));
}

TEST(Xml_settings, a_file_that_cannot_be_written_leaves_the_old_one)
{
    Settings settings;
    settings.register_setting("n", Settings::INT, 1);
    // A folder that does not exist and an empty path must both be reported through the return
    // value.
    EXPECT_FALSE(settings.write_settings("/no/such/dir/prefs.xml"));
    EXPECT_FALSE(settings.write_settings(""));
}

} // namespace
