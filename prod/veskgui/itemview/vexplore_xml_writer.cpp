/*
 * Builds indented XML by appending to one string, with a stack of the open elements. A start tag
 * is left unfinished so that attributes can follow; the first child ends it with ">", or
 * end_element ends it with "/>".
 */
#include "prod/veskgui/itemview/vexplore_xml_writer.h"

#include "base/math/xml_writer.h"

namespace QV {
namespace VEXPLORE {

void Vexplore_xml_writer::start()
{
    m_text += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE zelvanvesk>\n";
    start_element("zelvanvesk");
    write_attribute("version", "1.1");
}

void Vexplore_xml_writer::start_element(const char* name)
{
    if (!name)
        return;
    // Only the first child finishes the parent's tag. An unnamed parent wrote no tag, so it gets
    // no ">".
    if (!m_open.empty() && !m_open.back().has_children) {
        m_open.back().has_children = true;
        if (!m_open.back().name.empty())
            m_text += ">\n";
    }
    if (*name) {
        m_text += std::string(2 * m_open.size(), ' ');
        m_text += "<";
        m_text += name;
    }
    m_open.push_back(Explorer_element_record{name, false});
}

void Vexplore_xml_writer::write_attribute(const char* name, const char* value)
{
    m_text += " ";
    m_text += name ? name : "";
    m_text += "=\"" + EXPXML::Expxml::escape_attribute(value ? value : "") + "\"";
}

void Vexplore_xml_writer::write_attribute(const char* name, int value)
{
    write_attribute(name, std::to_string(value).c_str());
}

void Vexplore_xml_writer::end_element()
{
    if (m_open.empty())
        return;
    const Explorer_element_record record = m_open.back();
    // Popped before the indent is computed, so the end tag lines up with its start tag.
    m_open.pop_back();
    if (record.name.empty())
        return;
    if (record.has_children)
        m_text += std::string(2 * m_open.size(), ' ') + "</" + record.name + ">\n";
    else
        m_text += "/>\n";
}

} // namespace VEXPLORE
} // namespace QV
