/*
 * Records an XML document as a flat list of elements while expat reads it. import_xml_string feeds
 * the whole text in one call, and the callbacks keep a stack of open elements from which each new
 * element's path is built. A callback that refuses something appends to the shared error text and
 * stops the parser, so the import fails with the reason already noted. The root's expected name
 * and the path separator have to be set before the import.
 */
#include "prod/veskgui/itemview/vexplore_xml_parser.h"

#include "base/string/string_util.h"
#include "prod/veskgui/itemview/vexplore_util.h"

#include <limits>

namespace QV {
namespace VEXPLORE {

Vexplore_xml_parser::Vexplore_xml_parser()
    : m_source_name("<no_source>"), m_trace(false), m_separator("::")
{
}

void Vexplore_xml_parser::set_path_separator(const std::string& separator)
{
    // An empty separator would run the element names together, and a reader could no longer split
    // a path, so the old one stays in force.
    if (separator.empty()) {
        vexplore_out("Error! Vexplore_xml_parser::set_path_separator: empty path separator.\n");
        return;
    }
    m_separator = separator;
}

void Vexplore_xml_parser::set_root_document_element_info(const std::string& name,
                                                         const std::vector<std::string>& required)
{
    m_root_name = name;
    m_root_required = required;
}

bool Vexplore_xml_parser::import_xml_string(const std::string& text, const std::string& source_name)
{
    m_source_name = source_name;
    m_last_error.clear();
    if (!create_parser()) {
        m_last_error = "Error! Vexplore_xml_parser::import_xml_string: can not create a parser.\n";
        return false;
    }
    // expat takes an int length; longer texts are refused rather than cut.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        m_last_error = "Error! Vexplore_xml_parser::import_xml_string: text too large.\n";
        return false;
    }
    // The final 1 marks the text as complete, so an element left open at its end is an error and
    // not a wait for more input.
    if (XML_Parse(get_parser(), text.data(), static_cast<int>(text.size()), 1) != XML_STATUS_OK) {
        // Appends, since a callback that stopped the parser has already put its own reason in
        // front.
        m_last_error += "Error! Vexplore_xml_parser::import_xml_string: " +
                        get_complete_error_string() + "\n";
        return false;
    }
    // A parse that succeeds can still have noted an error, as on_character_data does without
    // stopping.
    return m_last_error.empty();
}

std::string Vexplore_xml_parser::get_current_element_path() const
{
    std::string path;
    // With "zelvanvesk" and "node_directory" open and the default separator, this gives
    // "zelvanvesk::node_directory".
    for (std::size_t i = 0; i < m_open.size(); ++i)
        path += (i ? m_separator : std::string()) + m_open[i].first;
    return path;
}

std::string Vexplore_xml_parser::get_xml_tree_element_string(const Vexplore_xml_element& element)
{
    std::string text = "[\"" + element.path + "\"] [";
    for (std::size_t i = 0; i < element.attributes.size(); ++i)
        text += (i ? " \"" : "\"") + element.attributes[i] + "\"";
    return text + "]";
}

std::string Vexplore_xml_parser::get_xml_tree_stack_string() const
{
    std::string text;
    for (std::size_t i = 0; i < m_open.size(); ++i) {
        text += "[" + std::to_string(i) + "]: elemname [" + m_open[i].first + "] ";
        for (const std::string& piece : m_open[i].second)
            text += piece + ", ";
        text += "\n";
    }
    return text;
}

void Vexplore_xml_parser::stop()
{
    // XML_FALSE makes the stop final: XML_Parse returns an error and the parser can not be
    // resumed.
    XML_StopParser(get_parser(), XML_FALSE);
}

bool Vexplore_xml_parser::check_root_document_element(const std::string& name,
                                                      const std::vector<std::string>& attributes)
{
    const std::string prefix = "Error! Vexplore_xml_parser::check_root_document_element: ";
    // Without an expected name the required attributes are not looked at either.
    if (m_root_name.empty())
        return true;
    if (name != m_root_name) {
        m_last_error += prefix + "root document element does not match. Expected [" + m_root_name +
                        "], Input [" + name + "]\n";
        return false;
    }
    // The missing names are collected first, so one message lists them together.
    std::string missing;
    for (const std::string& required : m_root_required) {
        bool present = false;
        for (const std::string& piece : attributes)
            present = present || piece == required;
        if (!present)
            missing += required + " ";
    }
    if (missing.empty())
        return true;
    m_last_error += prefix + "missing following required attributes: " + missing + "\n";
    return false;
}

void Vexplore_xml_parser::on_start_element(const char* name, const char** attributes)
{
    std::vector<std::string> pieces;
    // expat passes names and values in turn and ends the array with a null pointer.
    for (const char** at = attributes; at && *at; ++at)
        pieces.push_back(*at);
    // An empty stack means this is the root. The check comes before the push, so a refused root is
    // neither opened nor recorded.
    if (m_open.empty() && !check_root_document_element(name, pieces)) {
        if (m_trace)
            vexplore_out(std::string("Trace: unexpected root element [") + name + "], abort.\n");
        stop();
        return;
    }
    // The test runs before the push: with 127 elements open the 128th still gets in, and the next
    // one below it is refused.
    if (m_open.size() >= MAX_DEPTH) {
        m_last_error += "Error! Vexplore_xml_parser::on_start_element: elements nested deeper than " +
                        std::to_string(MAX_DEPTH) + " in [" + m_source_name + "].\n";
        stop();
        return;
    }
    m_open.emplace_back(name, pieces);
    Vexplore_xml_element element{get_current_element_path(), pieces};
    // Counts the full path again for each element, since each one stores its own copy. An element
    // "a::b" with the attribute name="x" adds 4 + 4 + 1 = 9 bytes.
    m_recorded_bytes += element.path.size();
    for (const std::string& piece : pieces)
        m_recorded_bytes += piece.size();
    if (m_recorded_bytes > MAX_RECORDED_BYTES) {
        m_last_error += "Error! Vexplore_xml_parser::on_start_element: more than " +
                        std::to_string(MAX_RECORDED_BYTES) + " bytes of elements in [" +
                        m_source_name + "].\n";
        stop();
        return;
    }
    m_content.push_back(element);
    if (m_trace)
        vexplore_out("Trace:" + get_xml_tree_element_string(m_content.back()) + "\n");
}

void Vexplore_xml_parser::on_end_element(const char*)
{
    // expat may still report the end of an empty element after a stop, so a refused root can
    // arrive here with nothing open.
    if (!m_open.empty())
        m_open.pop_back();
    if (m_trace)
        vexplore_out("Trace:end_element\n");
}

void Vexplore_xml_parser::on_character_data(const char* text, int length)
{
    // The text expat passes is not null-terminated, so the length has to be used. One run of text
    // may come in several calls, and each piece that is not blank adds its own pair of strings.
    const std::string piece(text, static_cast<std::size_t>(length));
    if (piece == "\n")
        return;
    const std::string stripped = STRING::strip(piece);
    if (stripped.empty())
        return;
    if (m_open.empty() || m_content.empty()) {
        m_last_error += "Error! Vexplore_xml_parser::on_character_data: empty xmlpath for [" +
                        stripped + "], ignored.\n";
        return;
    }
    if (m_trace)
        vexplore_out("Trace:xmlpath:[" + get_current_element_path() + "]:text[" + stripped + "]\n");
    m_content.back().attributes.push_back("<textdatacontents>");
    m_content.back().attributes.push_back(stripped);
}

} // namespace VEXPLORE
} // namespace QV
