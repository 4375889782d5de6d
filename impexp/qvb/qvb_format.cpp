/*
 * Turns the binary scene header into text and back, judges whether this machine can read a file
 * with it, and streams table-of-contents records. The row table HEADER_ROWS drives the text, the
 * key list and the value limits, so a key added there reaches all three. On the way in, expat
 * callbacks keep a stack of open elements, and the path on that stack names the key a text fills.
 * Offsets, counts and tags are meant to be used only after can_read_qvb_file has accepted them.
 */
#include "impexp/qvb/qvb_format.h"

#include <cstdio>

#include "base/log/log.h"
#include "base/string/string_util.h"
#include "base/system/module.h"

#include <cstring>
#include <limits>
#include <sstream>

namespace QV {
namespace EXPQVB {

using LOG::ILogger;
using LOG::mod_log;

namespace {

// The type picks how to_string prints a value and, through largest_value, how large it may be.
enum Key_type { INT32, TEXT, BOOLEAN, INT64, COUNT, UINT32 };

// A row's text is before, then the value, then after: a pointer size of 8 gives "  <sizeofpointer>
// 8 </sizeofpointer>".
struct Key_row {
    const char* key;
    Key_type type;
    const char* before; // the literal before the value
    const char* after;  // the literal after it
};

// The header text row by row; rows without a key are literals alone.
const Key_row HEADER_ROWS[] = {
    {"qvb_file_version", INT32, "<qvbinaryscene qvb_file_version=\"", "\">\n"},
    {nullptr, TEXT, "<header_section>\n", ""},
    {"header_section::platform_version", TEXT, "  <platform_version> ", " </platform_version>\n"},
    {"header_section::platform_os", TEXT, "  <platform_os> ", " </platform_os>\n"},
    {"header_section::sizeofpointer", INT32, "  <sizeofpointer> ", " </sizeofpointer>\n"},
    {"header_section::bigendian", BOOLEAN, "  <bigendian> ", " </bigendian>\n"},
    {"header_section::creation_date", TEXT, "  <creation_date> ", " </creation_date>\n"},
    {nullptr, TEXT, "  </header_section>\n", ""},
    {nullptr, TEXT, "<db_section>\n", ""},
    {"db_section::file_offset", INT64, "  <file_offset> ", " </file_offset>\n"},
    {"db_section::element_count", COUNT, "  <element_count> ", " </element_count>\n"},
    {"db_section::binary_size", INT64, "  <binary_size> ", " </binary_size>\n"},
    {nullptr, TEXT, "</db_section>\n", ""},
    {nullptr, TEXT, "<scenetoc_section>\n", ""},
    {"scenetoc_section::file_offset", INT64, "  <file_offset> ", " </file_offset>\n"},
    {"scenetoc_section::element_count", COUNT, "  <element_count> ", " </element_count>\n"},
    {"scenetoc_section::binary_size", INT64, "  <binary_size> ", " </binary_size>\n"},
    {"scenetoc_section::group_tag", UINT32, "  <group_tag> ", " </group_tag>\n"},
    {"scenetoc_section::camera_instance_tag", UINT32, "  <camera_instance_tag> ",
     " </camera_instance_tag>\n"},
    {"scenetoc_section::options_tag", UINT32, "  <options_tag> ", " </options_tag>\n"},
    {nullptr, TEXT, "</scenetoc_section>\n", ""},
    {nullptr, TEXT, "</qvbinaryscene>\n", ""},
};

// Finds the row by the key's text. A UINT32 key may go up to 4294967295, a COUNT or INT32 key up
// to 2147483647; other types and unknown keys get the limit of long long.
long long largest_value(const char* key)
{
    for (const Key_row& row : HEADER_ROWS) {
        if (!row.key || std::strcmp(row.key, key) != 0)
            continue;
        if (row.type == UINT32)
            return std::numeric_limits<uint32_t>::max();
        if (row.type == COUNT || row.type == INT32)
            return std::numeric_limits<int32_t>::max();
    }
    return std::numeric_limits<long long>::max();
}

} // namespace

const std::vector<std::string>& qvb_header_keys()
{
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const Key_row& row : HEADER_ROWS)
            if (row.key)
                k.push_back(row.key);
        return k;
    }();
    return keys;
}

bool is_big_endian_machine()
{
    // In memory the 32-bit number 1 is 01 00 00 00 with the least significant byte first and 00 00
    // 00 01 the other way round, so the first byte tells the order.
    const uint32_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 0;
}

void Qvb_header_data::initialize()
{
    // The keys exist from here on with empty text, so an empty value, not a missing key, marks a
    // header field that was never given.
    for (const std::string& key : qvb_header_keys())
        insert(key, CONT::Dictionary_value(std::string()));
}

long long Qvb_header_data::get_int64(const std::string& key, long long fallback) const
{
    const_iterator found = find(key);
    if (found == end())
        return fallback;
    return get<long long>(key, fallback);
}

std::string Qvb_header_data::get_text(const std::string& key) const
{
    const_iterator found = find(key);
    return found == end() ? std::string() : found->second.get_text();
}

// Puts each row's value between its literals, in table order. A number or boolean that is absent
// or empty is written as 0, so the text has all its elements even for an empty header.
std::string Qvb_header_data::to_string() const
{
    std::string text;
    for (const Key_row& row : HEADER_ROWS) {
        text += row.before;
        if (row.key) {
            const std::string key = row.key;
            const bool present = is_defined(key) && !get_text(key).empty();
            switch (row.type) {
            case TEXT:
                text += get_text(key);
                break;
            case BOOLEAN:
                text += present && get<bool>(key, false) ? "1" : "0";
                break;
            case INT32:
                text += std::to_string(present ? get<int>(key, 0) : 0);
                break;
            // Counts are printed as signed 32-bit numbers, which is why largest_value stops them
            // at 2147483647.
            case COUNT:
                text += std::to_string(
                    present ? static_cast<int32_t>(get<unsigned long long>(key, 0)) : 0);
                break;
            case INT64:
                text += std::to_string(
                    present ? get<long long>(key, 0) : 0LL);
                break;
            case UINT32:
                text += std::to_string(
                    present ? get<unsigned int>(key, 0) : 0u);
                break;
            }
        }
        text += row.after;
    }
    return text;
}

// Tests version, pointer size, byte order, the nine numbers and the equality of the two counts in
// that order and stops at the first that fails, so error holds a single reason. On success error
// is left as it was.
bool Qvb_header_data::can_read_qvb_file(std::string& error) const
{
    const std::string prefix = "Qvb_header_data::can_read_qvb_file: ";
    const char* const version_key = "qvb_file_version";
    const int version = is_defined(version_key) ? get<int>(version_key, 0) : 0;
    if (version < 1) {
        error = prefix + "invalid qvb file version number.";
        return false;
    }
    if (version != QVB_FILE_VERSION) {
        std::ostringstream out;
        out << "incompatible qvb file version [" << version
            << "], this importer's qvb file version is [" << QVB_FILE_VERSION << "]";
        error = prefix + out.str();
        return false;
    }
    const char* const pointer_key = "header_section::sizeofpointer";
    const int pointer_size = is_defined(pointer_key) ? get<int>(pointer_key, 0) : 0;
    if (pointer_size != static_cast<int>(sizeof(void*))) {
        const char* theirs = pointer_size == 4 ? "32" : "64";
        error = prefix + "Incompatible pointer size.\nInput file is created on a " + theirs +
                " bit machine. " + "But this is " +
                std::to_string(sizeof(void*) * 8) + " bit machine.";
        return false;
    }
    const char* const endian_key = "header_section::bigendian";
    const bool big_endian = is_defined(endian_key) && get<bool>(endian_key, false);
    if (big_endian != is_big_endian_machine()) {
        error = prefix + "This qvb file does not support incompatible endian.";
        return false;
    }
    // All nine must be at least 1: a section cannot start at offset 0, where the header text is,
    // and tag 0 stands for no element. A group_tag of 4294967296 is refused, because cut to 32
    // bits it would become 0.
    for (const char* key :
         {"db_section::file_offset", "db_section::binary_size", "db_section::element_count",
          "scenetoc_section::file_offset", "scenetoc_section::binary_size",
          "scenetoc_section::element_count", "scenetoc_section::group_tag",
          "scenetoc_section::camera_instance_tag", "scenetoc_section::options_tag"}) {
        const long long value = get_int64(key, 0);
        // Tags are 32 bits and counts are written as 32-bit signed numbers: a larger value
        // would name another tag, or another count, once read.
        if (value < 1 || value > largest_value(key)) {
            error = prefix + "invalid value [" + key + "] = " +
                    std::to_string(value);
            return false;
        }
    }
    // Each element has one table-of-contents record, and the reader pairs them by index, so the
    // two counts must match.
    if (get_int64("db_section::element_count", 0) !=
        get_int64("scenetoc_section::element_count", 0)) {
        error = prefix + "number of scene elements and " +
                "number of scene table of content should be the same.";
        return false;
    }
    const std::string version_text = get_text("header_section::platform_version");
    if (version_text != SYSTEM::Module::get_platform_version())
        mod_log->warning(SYSTEM::M_EQVB, ILogger::IO, 1,
                         "The input file's platform version (%s) does not agree with this "
                         "binary (%s). Loading this qvb file might fail.",
                         version_text.c_str(), SYSTEM::Module::get_platform_version());
    const std::string os_text = get_text("header_section::platform_os");
    if (os_text != SYSTEM::Module::get_platform_os())
        mod_log->warning(SYSTEM::M_EQVB, ILogger::IO, 1,
                         "The input file's platform OS (%s) does not agree with this binary "
                         "(%s). Loading this qvb file might fail.",
                         os_text.c_str(), SYSTEM::Module::get_platform_os());
    return true;
}

// The order and widths here are the file format: 8 + 4 + 4 + 1 + 4 = 21 bytes of numbers, then the
// name. CONTENT_RECORD_FIXED_SIZE is 29, which leaves 8 bytes for what the name takes besides its
// characters. A changed field must change deserialize and that constant too.
const SERIAL::Serializable* Content_record::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(static_cast<SERIAL::i64>(file_offset));
    serializer->write(static_cast<SERIAL::u32>(raw_tag));
    serializer->write(static_cast<SERIAL::u32>(class_id));
    serializer->write(static_cast<SERIAL::u8>(privacy_level));
    serializer->write(static_cast<SERIAL::u32>(reference_count));
    serializer->write(tag_name);
    return this + 1;
}

// Reads the fields in the order serialize writes them. A short read is not reported here, so the
// caller must ask the deserializer whether it is still valid.
SERIAL::Serializable* Content_record::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::i64 offset = 0;
    deserializer->read(&offset);
    file_offset = offset;
    deserializer->read(&raw_tag);
    deserializer->read(&class_id);
    deserializer->read(&privacy_level);
    deserializer->read(&reference_count);
    deserializer->read(&tag_name);
    return this + 1;
}

std::string Content_record::to_string() const
{
    // One formatting pass: the writer logs this for every record of a scene.
    char numbers[128];
    // The longest output is 121 characters, with a 20-character offset, three 10-digit numbers and
    // a 3-digit privacy level, so the 128 bytes hold it and its closing zero.
    const int length = std::snprintf(numbers, sizeof numbers,
                                     "file_offset: %lld, raw_tag: %u, class_id: %u, privacy: %u, "
                                     "#refs: %u, tag_name: ",
                                     static_cast<long long>(file_offset), unsigned(raw_tag),
                                     unsigned(class_id), unsigned(privacy_level),
                                     unsigned(reference_count));
    std::string text(numbers, size_t(length > 0 ? length : 0));
    text += tag_name.empty() ? "<null>" : tag_name;
    return text;
}

} // namespace EXPQVB

namespace IMPQVB {

bool is_namespace_wrap_needed(uint32_t class_id) { return class_id != 0x5F44636Cu; }

// The keys must be in m_header before parsing: process_qvb_file_version stores the version only
// when its key is already there.
Qvb_header_parser::Qvb_header_parser() : m_source_name("<no_source>") { m_header.initialize(); }

// The callbacks fill m_header and append complaints to m_last_error during XML_Parse. Success
// needs both a well-formed text and an empty m_last_error, so even a message that begins with
// "Warning!" makes the import fail.
bool Qvb_header_parser::import_header(const std::string& text, const std::string& source_name)
{
    m_source_name = source_name;
    // An earlier import that broke off may have left open elements, which would lengthen the paths
    // of this one.
    m_stack.clear();
    m_last_error.clear();
    if (!create_parser()) {
        m_last_error = "Error! Qvb_header_parser::import_header: no XML parser\n";
        return false;
    }
    // The header is bounded (2048 bytes), so expat sees it in one call.
    const XML_Status status =
        XML_Parse(get_parser(), text.data(), static_cast<int>(text.size()), 1);
    // The last argument of XML_Parse marks the end of the document, so an element left open is an
    // error too.
    if (status == XML_STATUS_OK)
        return m_last_error.empty();
    m_last_error += "Error! Qvb_header_parser::import_header: " + get_complete_error_string() + "\n";
    return false;
}

void Qvb_header_parser::on_start_element(const char* name, const char** attributes)
{
    std::vector<std::string> list;
    for (const char** a = attributes; a && *a; ++a)
        list.push_back(*a);
    m_stack.emplace_back(name, list);
    if (std::strcmp(name, "qvbinaryscene") == 0)
        process_qvb_file_version(list);
}

void Qvb_header_parser::on_end_element(const char*)
{
    if (!m_stack.empty())
        m_stack.pop_back();
}

void Qvb_header_parser::process_qvb_file_version(const std::vector<std::string>& attributes)
{
    // The list alternates names and values, so a size of 2 means exactly one attribute. With
    // others the key keeps the value it had, which is empty for a fresh parser.
    if (attributes.size() == 2 && attributes[0] == "qvb_file_version" &&
        m_header.is_defined("qvb_file_version"))
        m_header.insert("qvb_file_version", CONT::Dictionary_value(attributes[1]));
}

std::string Qvb_header_parser::get_current_element_path_for_qvb_header() const
{
    std::string path;
    // Starts at 1 to leave out the root: with qvbinaryscene, db_section and file_offset open, the
    // path is "db_section::file_offset", the form the keys have. With the root alone it is empty.
    for (size_t i = 1; i < m_stack.size(); ++i) {
        if (!path.empty())
            path += "::";
        path += m_stack[i].first;
    }
    return path;
}

void Qvb_header_parser::on_character_data(const char* data, int length)
{
    std::string chunk(data, static_cast<size_t>(length));
    if (chunk == "\n")
        return;
    // Line breaks and indentation between elements arrive as text as well; they must be dropped
    // before the path is judged, or they would count as text outside a key.
    const std::string text = STRING::strip(chunk, std::string());
    if (text.empty())
        return;
    const std::string path = get_current_element_path_for_qvb_header();
    if (path.empty()) {
        m_last_error += "Error! Qvb_header_parser::on_character_data: empty xmlpath for [" + text +
                        "], ignored.\n";
        return;
    }
    // qvb_file_version is kept out because it comes from the root's attribute, and an element of
    // that name under the root would have the same path.
    bool is_key = false;
    for (const std::string& key : EXPQVB::qvb_header_keys())
        if (key == path && key != "qvb_file_version")
            is_key = true;
    if (is_key) {
        m_header.insert(path, CONT::Dictionary_value(text));
        return;
    }
    m_last_error +=
        "Warning! Qvb_header_parser::on_character_data: tag duplication [" + path + "]\n";
}

std::string Qvb_header_parser::get_xml_tree_stack_string() const
{
    std::string text;
    for (size_t i = 0; i < m_stack.size(); ++i) {
        text += "[" + std::to_string(i) + "]: elemname [" +
                m_stack[i].first + "] ";
        for (const std::string& a : m_stack[i].second)
            text += a + ", ";
        text += "\n";
    }
    return text;
}

} // namespace IMPQVB
} // namespace QV
