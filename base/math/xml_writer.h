// A small XML document writer: elements with attributes, text and comments, indented two
// blanks per level, written into a file or collected in memory.
//
// Attribute values, text and comments are escaped on the way out: a "<", "&" or quote written
// raw would give a document that no XML reader accepts. Names are written as given.
#ifndef BASE_MATH_XML_WRITER_H
#define BASE_MATH_XML_WRITER_H

#include "base/disk/file.h"

#include <string>
#include <vector>

namespace QV {
namespace EXPXML {

class Expxml {
public:
    // Writes to the named file; a null name or a file that cannot be opened collects the
    // document in memory instead.
    explicit Expxml(const char* file_name);
    ~Expxml();

    Expxml(const Expxml&) = delete;
    Expxml& operator=(const Expxml&) = delete;

    // The name must stay valid until the element is closed.
    void start_element(const char* name);
    // Only before the element's first content; ignored with a null name or value.
    void add_attribute(const char* name, const char* value);
    void add_text(const char* text);
    void add_comment(const char* text);
    void end_element();

    // Closes every open element (and the file in file mode) and returns the collected text,
    // which stays owned by the writer; empty in file mode.
    const std::string& get_xml();

    // Escaped forms: attribute values and text get character references for the characters
    // that XML gives a meaning; comment text gets its dash runs broken up so that it cannot
    // end the comment.
    static std::string escape_attribute(const char* value);
    static std::string escape_text(const char* text);
    static std::string escape_comment(const char* text);

private:
    struct Xml_elem {
        const char* name;
        bool content_started;
        bool has_text;
    };

    void write(const char* text);
    void write(const std::string& text) { write(text.c_str()); }
    void indent();
    void addind_content(bool line_feed);

    std::vector<Xml_elem> m_elements;
    std::string m_buffer;
    DISK::File m_file;
};

} // namespace EXPXML
} // namespace QV

#endif
