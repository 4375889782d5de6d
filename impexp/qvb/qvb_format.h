// What the binary scene writer and reader share: the file's header record and text, the
// table-of-contents record, the header text reader and the rule for names under a namespace.
//
// Layout: the header text from offset 0, zero bytes up to the scene offset S (a multiple of
// 1024), the element records from S to T, then one table-of-contents record per element up to
// the end of the file. Element data are in the writing machine's byte order; the header
// records it, and its pointer size, so that another machine refuses the file.
#ifndef IMPEXP_QVB_QVB_FORMAT_H
#define IMPEXP_QVB_QVB_FORMAT_H

#include "base/attr/dict/dictionary.h"
#include "base/serial/serial.h"
#include "base/xml/xml.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace EXPQVB {

// The format version this program writes and reads.
const int QVB_FILE_VERSION = 1;
// A reader looks at no more of the file than this for the header text.
const size_t QVB_HEADER_LIMIT = 2048;
// The fewest bytes a file with a header has.
const size_t QVB_SHORTEST_HEADER = 128;
// Bytes of a table-of-contents record before its name's characters.
const size_t CONTENT_RECORD_FIXED_SIZE = 29;

// The header's 15 keys, in the order the header text shows them.
const std::vector<std::string>& qvb_header_keys();

// Whether this machine stores the most significant byte first.
bool is_big_endian_machine();

class Qvb_header_data : public CONT::Dictionary {
public:
    // Enters every key with an empty value.
    void initialize();
    std::string to_string() const;
    // False with the reason in `error` when this program cannot read such a file; a
    // different platform only warns.
    bool can_read_qvb_file(std::string& error) const;

    // A key's value as a number; `fallback` when absent.
    long long get_int64(const std::string& key, long long fallback = 0) const;
    std::string get_text(const std::string& key) const;
};

// One table-of-contents entry: where an element's record is, its tag in the writing
// database, its class and its name.
class Content_record : public SERIAL::Serializable {
public:
    static const SERIAL::u32 CLASS_ID = 0x71766274; // 'qvbt'

    int64_t file_offset = 0;
    uint32_t raw_tag = 0;
    uint32_t class_id = 0;
    uint8_t privacy_level = 0;
    uint32_t reference_count = 0;
    std::string tag_name;

    SERIAL::u32 get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    std::string to_string() const;
    // Bytes the record takes in the file.
    size_t stored_size() const { return CONTENT_RECORD_FIXED_SIZE + tag_name.size(); }
};

} // namespace EXPQVB

namespace IMPQVB {

// False only for shader function declarations, which keep their plain names in a namespace.
bool is_namespace_wrap_needed(uint32_t class_id);

// Reads a header text into a header record.
class Qvb_header_parser : public XML::Xml<Qvb_header_parser> {
public:
    Qvb_header_parser();

    // False when the text is not well-formed or holds text where no header key is.
    bool import_header(const std::string& text, const std::string& source_name);
    const EXPQVB::Qvb_header_data& get_header_data() const { return m_header; }
    const std::string& get_last_error() const { return m_last_error; }
    void append_last_error(const std::string& text) { m_last_error += text; }
    std::string get_xml_tree_stack_string() const;

    void on_start_element(const char* name, const char** attributes);
    void on_end_element(const char* name);
    void on_character_data(const char* data, int length);

private:
    void process_qvb_file_version(const std::vector<std::string>& attributes);
    std::string get_current_element_path_for_qvb_header() const;

    std::vector<std::pair<std::string, std::vector<std::string>>> m_stack;
    EXPQVB::Qvb_header_data m_header;
    std::string m_source_name;
    std::string m_last_error;
};

} // namespace IMPQVB
} // namespace QV

#endif
