/*
 * Checks the header text and the table-of-contents record of a qvb file in memory, with no
 * database and no file on disk. The header tests start from good_header(), which
 * can_read_qvb_file() accepts, and change a value or two, so that a refusal can be traced to that
 * change. A header travels from dictionary to text through to_string(), back through
 * Qvb_header_parser::import_header(), and the parsed copy is then judged by can_read_qvb_file().
 * The record test serializes one Content_record to a buffer and pins the size and position of its
 * fields.
 */
#include "impexp/qvb/qvb_format.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "base/system/module.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using QV::EXPQVB::Content_record;
using QV::EXPQVB::Qvb_header_data;
using QV::IMPQVB::Qvb_header_parser;
using QV::LOG::TESTING::Log_capture;

namespace {

// Leads the refusal messages compared below, so that the rows of the tables need to hold only the
// reason.
const std::string PREFIX = "Qvb_header_data::can_read_qvb_file: ";

// A header as this machine writes it, with every offset, count and tag at 1 or more.
Qvb_header_data good_header()
{
    Qvb_header_data header;
    header.initialize();
    auto put = [&](const char* key, const std::string& value) {
        header.insert(key, QV::CONT::Dictionary_value(value));
    };
    // Numbers go in as text too, the same form in which the tests read them back with get_text().
    put("qvb_file_version", "1");
    // Taken from the running module, because fixed text would set off the platform warning on
    // other machines. The pointer size and byte order below are fixed, so these tests expect a
    // 64-bit little-endian host.
    put("header_section::platform_version", QV::SYSTEM::Module::get_platform_version());
    put("header_section::platform_os", QV::SYSTEM::Module::get_platform_os());
    put("header_section::sizeofpointer", "8");
    put("header_section::bigendian", "0");
    put("header_section::creation_date", "Tue Dec 29 12:00:00 2026");
    put("db_section::file_offset", "1024");
    put("db_section::element_count", "5");
    put("db_section::binary_size", "100");
    // 1124 is 1024 + 100: the table of contents starts where the element data ends.
    put("scenetoc_section::file_offset", "1124");
    // Has to equal the count in db_section, or can_read_qvb_file() refuses the header.
    put("scenetoc_section::element_count", "5");
    put("scenetoc_section::binary_size", "200");
    put("scenetoc_section::group_tag", "2");
    put("scenetoc_section::camera_instance_tag", "3");
    put("scenetoc_section::options_tag", "4");
    return header;
}

} // namespace

TEST(Qvb_header, text_of_a_header)
{
    Qvb_header_data header = good_header();
    const std::string text = header.to_string();
    // 37 is the length of the whole first line, its line feed included.
    EXPECT_EQ(text.substr(0, 37), "<qvbinaryscene qvb_file_version=\"1\">\n");
    EXPECT_NE(text.find("<header_section>\n  <platform_version> "), std::string::npos);
    EXPECT_NE(text.find("  <bigendian> 0 </bigendian>\n  <creation_date> Tue Dec 29 12:00:00 2026 "
                        "</creation_date>\n  </header_section>\n<db_section>\n"),
              std::string::npos);
    EXPECT_NE(text.find("  <options_tag> 4 </options_tag>\n</scenetoc_section>\n</qvbinaryscene>\n"),
              std::string::npos);
    Qvb_header_data empty;
    // Initialized but not filled: numbers print as 0 and a missing text leaves just the two spaces
    // around it.
    empty.initialize();
    const std::string zeros = empty.to_string();
    EXPECT_NE(zeros.find("<qvbinaryscene qvb_file_version=\"0\">"), std::string::npos);
    EXPECT_NE(zeros.find("  <bigendian> 0 </bigendian>"), std::string::npos);
    EXPECT_NE(zeros.find("  <platform_os>  </platform_os>"), std::string::npos);

    // The text reads back into the same record, with nothing left over.
    Qvb_header_parser parser;
    ASSERT_TRUE(parser.import_header(text, "a.qvb")) << parser.get_last_error();
    EXPECT_EQ(parser.get_last_error(), "");
    // Walks qvb_header_keys() instead of a list of its own, so a key added there is compared here
    // as well.
    for (const std::string& key : QV::EXPQVB::qvb_header_keys())
        EXPECT_EQ(parser.get_header_data().get_text(key), header.get_text(key)) << key;
    std::string error;
    EXPECT_TRUE(parser.get_header_data().can_read_qvb_file(error)) << error;
}

TEST(Qvb_header, compatibility_refusals)
{
    struct Case {
        const char* name;
        std::function<void(Qvb_header_data&)> change;
        const char* reason; // null: accepted
    };
    auto set = [](const char* key, const char* value) {
        // Captures by value because the returned function runs long after the parameters key and
        // value are gone. The copied pointers stay good, as the callers pass string literals.
        return [=](Qvb_header_data& h) { h.insert(key, QV::CONT::Dictionary_value(std::string(value))); };
    };
    const Case cases[] = {
        {"as written", [](Qvb_header_data&) {}, nullptr},
        {"version 2", set("qvb_file_version", "2"),
         "incompatible qvb file version [2], this importer's qvb file version is [1]"},
        {"version 0", set("qvb_file_version", "0"), "invalid qvb file version number."},
        {"no version", [](Qvb_header_data& h) { h.erase("qvb_file_version"); },
         "invalid qvb file version number."},
        {"32-bit pointers", set("header_section::sizeofpointer", "4"),
         "Incompatible pointer size.\nInput file is created on a 32 bit machine. But this is 64 bit machine."},
        {"16-byte pointers", set("header_section::sizeofpointer", "16"),
         "Incompatible pointer size.\nInput file is created on a 64 bit machine. But this is 64 bit machine."},
        {"no pointer size", [](Qvb_header_data& h) { h.erase("header_section::sizeofpointer"); },
         "Incompatible pointer size.\nInput file is created on a 64 bit machine."},
        {"big endian", set("header_section::bigendian", "1"),
         "This qvb file does not support incompatible endian."},
        {"options tag 0", set("scenetoc_section::options_tag", "0"),
         "invalid value [scenetoc_section::options_tag] = 0"},
        {"largest tag", set("scenetoc_section::group_tag", "4294967295"), nullptr},
        {"tag above 32 bits", set("scenetoc_section::group_tag", "4294967297"),
         "invalid value [scenetoc_section::group_tag] = 4294967297"},
        {"largest count",
         [](Qvb_header_data& h) {
             // Both counts have to rise together, or the check for equal counts would refuse the
             // header first. 2147483647 is 2^31 - 1, and the next row shows one more being
             // refused.
             h.insert("db_section::element_count", QV::CONT::Dictionary_value(std::string("2147483647")));
             h.insert("scenetoc_section::element_count",
                      QV::CONT::Dictionary_value(std::string("2147483647")));
         },
         nullptr},
        {"count above 31 bits", set("db_section::element_count", "2147483648"),
         "invalid value [db_section::element_count] = 2147483648"},
        {"offset above 32 bits", set("db_section::file_offset", "4294967297"), nullptr},
        {"first key named first",
         [](Qvb_header_data& h) {
             // The later key is spoiled first, yet the message has to name
             // db_section::file_offset: the order of the report comes from the check and not from
             // the order of insertion.
             h.insert("scenetoc_section::options_tag", QV::CONT::Dictionary_value(std::string("0")));
             h.insert("db_section::file_offset", QV::CONT::Dictionary_value(std::string("0")));
         },
         "invalid value [db_section::file_offset] = 0"},
        {"counts differ", set("scenetoc_section::element_count", "6"),
         "number of scene elements and number of scene table of content should be the same."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Log_capture log(0xFFF);
        // A fresh header for each row, so that no change carries over into the next one.
        Qvb_header_data header = good_header();
        c.change(header);
        std::string error;
        EXPECT_EQ(header.can_read_qvb_file(error), c.reason == nullptr);
        if (c.reason) {
            // Compares the start only, since a message may go on after its reason. When the
            // message is shorter, substr() returns what there is and the comparison fails.
            EXPECT_EQ(error.substr(0, PREFIX.size() + std::strlen(c.reason)), PREFIX + c.reason);
        }
    }
    // Another platform only warns.
    Log_capture log(0xFFF);
    Qvb_header_data header = good_header();
    header.insert("header_section::platform_version", QV::CONT::Dictionary_value(std::string("other")));
    std::string error;
    EXPECT_TRUE(header.can_read_qvb_file(error));
    EXPECT_TRUE(log.contains("The input file's platform version (other) does not agree with this binary"));
}

TEST(Qvb_header, parser_refusals)
{
    const std::string good = good_header().to_string();
    // The pattern has to occur in the good text: with find() returning npos, replace() throws, so
    // an outdated pattern cannot pass unnoticed as an undamaged header.
    auto replace = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // In the last row the two closing lines take 20 + 17 = 37 of the 40 bytes cut off, so the text
    // stops inside "</options_tag>" and the parser meets an end of input within a tag.
    const Case cases[] = {
        {"text inside a section", replace("<header_section>\n", "<header_section>x\n"),
         "Warning! Qvb_header_parser::on_character_data: tag duplication [header_section]\n"},
        {"text inside the root", replace("<header_section>\n", "x<header_section>\n"),
         "Error! Qvb_header_parser::on_character_data: empty xmlpath for [x], ignored.\n"},
        {"unknown element", replace("<db_section>\n", "<db_section>\n<extra> 1 </extra>\n"),
         "tag duplication [db_section::extra]"},
        {"cut short", good.substr(0, good.size() - 40),
         "Error! Qvb_header_parser::import_header: Parser error at line "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Qvb_header_parser parser;
        EXPECT_FALSE(parser.import_header(c.text, "a.qvb"));
        EXPECT_NE(parser.get_last_error().find(c.error), std::string::npos) << parser.get_last_error();
    }
    // A second attribute on the root leaves the version empty.
    Qvb_header_parser parser;
    // The import itself still succeeds. The lost version shows only when can_read_qvb_file() is
    // asked, so a caller has to do both steps.
    EXPECT_TRUE(parser.import_header(replace("qvb_file_version=\"1\"", "qvb_file_version=\"1\" x=\"2\""), "a"));
    EXPECT_EQ(parser.get_header_data().get_text("qvb_file_version"), "");
    std::string error;
    EXPECT_FALSE(parser.get_header_data().can_read_qvb_file(error));
    EXPECT_EQ(error, PREFIX + "invalid qvb file version number.");
}

TEST(Qvb_content_record, bytes_of_a_record)
{
    Content_record record;
    record.file_offset = 1024;
    record.raw_tag = 0x01020304;
    record.class_id = 0x5F477270; // '_Grp'
    record.tag_name = "a::b";
    QV::SERIAL::Buffer_serializer out;
    record.serialize(&out);
    // The buffer form is big-endian: only the layout is compared here.
    ASSERT_EQ(out.get_buffer_size(), 33u);
    // 29 fixed bytes (8 offset, 4 raw tag, 4 class id, 1 privacy, 4 references, 8 name length) and
    // the 4 characters of "a::b". No terminator is stored, although the length counts one.
    EXPECT_EQ(record.stored_size(), 33u);
    const unsigned char* b = out.get_buffer();
    // 1024 is 0x0400, so in the eight big-endian bytes of the offset only the one before the last
    // is set.
    EXPECT_EQ(b[6], 0x04);   // 1024
    EXPECT_EQ(b[8], 0x01);   // raw tag
    EXPECT_EQ(b[12], 0x5F);  // class id
    EXPECT_EQ(b[16], 0);     // privacy
    // The last byte of the four-byte count that starts at 17, right after the single privacy byte.
    EXPECT_EQ(b[20], 0);     // references
    // The lowest byte of the eight-byte length at 21 to 28.
    EXPECT_EQ(b[28], 5);     // name length + 1
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b + 29), 4), "a::b");
    EXPECT_EQ(record.to_string(), "file_offset: 1024, raw_tag: 16909060, class_id: 1598517872, "
                                  "privacy: 0, #refs: 0, tag_name: a::b");
    Content_record unnamed;
    // A name that was never set prints as a marker, which keeps it apart from the text of a real
    // name.
    EXPECT_NE(unnamed.to_string().find("tag_name: <null>"), std::string::npos);
    EXPECT_TRUE(QV::IMPQVB::is_namespace_wrap_needed(0x5F477270));
    // The class id that the round trip test calls DCL: its elements keep their plain names when a
    // scene is read into a namespace.
    EXPECT_FALSE(QV::IMPQVB::is_namespace_wrap_needed(0x5F44636C));
}
