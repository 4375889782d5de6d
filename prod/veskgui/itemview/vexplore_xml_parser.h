// The explorer's XML reader: every element of a document recorded, in document order, as its
// path (the names of the open elements joined by the path separator, "::" by default) and its
// attributes as flat strings (name, value, name, value, ...); the root element's name and
// required attributes checked. Text inside an element becomes two more strings,
// "<textdatacontents>" and the stripped text.
//
// One parser object reads one document.
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_XML_PARSER_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_XML_PARSER_H

#include "base/xml/xml.h"

#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace VEXPLORE {

struct Vexplore_xml_element
{
    std::string path;
    std::vector<std::string> attributes;
};

class Vexplore_xml_parser : public XML::Xml<Vexplore_xml_parser>
{
public:
    // Every element keeps the path of all above it, so a small text of deep or long-named
    // nesting could cost memory far beyond its size: deeper nesting, and more recorded text
    // than this in all, are refused.
    static const std::size_t MAX_DEPTH = 128;
    static const std::size_t MAX_RECORDED_BYTES = 128u << 20;

    Vexplore_xml_parser();

    void set_trace_mode(bool on) { m_trace = on; }
    bool is_trace_mode() const { return m_trace; }
    void set_path_separator(const std::string& separator);
    std::string get_path_separator() const { return m_separator; }
    // An empty name checks nothing.
    void set_root_document_element_info(const std::string& name,
                                        const std::vector<std::string>& required);
    // True when the text is well formed, its root passes the check and nothing was refused.
    bool import_xml_string(const std::string& text, const std::string& source_name);
    const std::vector<Vexplore_xml_element>& peek_xml_tree_content() const { return m_content; }
    std::string get_last_error() const { return m_last_error; }
    void append_last_error(const std::string& text) { m_last_error += text; }
    std::string get_current_element_path() const;
    static std::string get_xml_tree_element_string(const Vexplore_xml_element& element);
    std::string get_xml_tree_stack_string() const;

    void on_start_element(const char* name, const char** attributes);
    void on_end_element(const char* name);
    void on_character_data(const char* text, int length);

private:
    bool check_root_document_element(const std::string& name,
                                     const std::vector<std::string>& attributes);
    void stop();

    std::vector<std::pair<std::string, std::vector<std::string>>> m_open;
    std::vector<Vexplore_xml_element> m_content;
    std::size_t m_recorded_bytes = 0;
    std::string m_source_name;
    std::string m_last_error;
    bool m_trace;
    std::string m_separator;
    std::string m_root_name;
    std::vector<std::string> m_root_required;
};

} // namespace VEXPLORE
} // namespace QV

#endif
