/*
 * Writes an XML document step by step, keeping a stack of the elements still open. A start tag is
 * left without its closing bracket so that attributes can follow; the first child, text or comment
 * then closes it, and an element without content ends as "/>". Output goes to the file or to the
 * memory buffer through one routine. Fetching the text closes the elements still open, so a
 * document needs that call or matching end calls before the writer is destroyed.
 */
#include "base/math/xml_writer.h"

#include <cstring>

namespace QV {
namespace EXPXML {

namespace {

// Appends `text` with the characters that would change the document's structure replaced by
// references. Line breaks and tabs are kept as references inside attribute values, where a
// parser would otherwise fold them into blanks.
void append_escaped(std::string& out, const char* text, bool attribute)
{
    for (const char* p = text; *p; ++p) {
        switch (*p) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        case '\n': out += attribute ? "&#10;" : "\n"; break;
        // A parser turns a raw carriage return into a line feed, so it is written as a reference
        // in text as well.
        case '\r': out += "&#13;"; break;
        case '\t': out += attribute ? "&#9;" : "\t"; break;
        default: out += *p; break;
        }
    }
}

} // namespace

Expxml::Expxml(const char* file_name) : m_file(true)
{
    if (file_name)
        m_file.open(file_name, DISK::File::MODE_WRITE);
    write("<?xml version=\"1.0\"?>\n");
}

Expxml::~Expxml()
{
    m_file.close();
}

std::string Expxml::escape_attribute(const char* value)
{
    std::string out;
    append_escaped(out, value, true);
    return out;
}

std::string Expxml::escape_text(const char* text)
{
    std::string out;
    append_escaped(out, text, false);
    return out;
}

std::string Expxml::escape_comment(const char* text)
{
    // "--" may not appear inside a comment and a final "-" would run into "-->".
    std::string out;
    // A blank follows each dash that precedes another dash or the end: "a--b" becomes "a- -b" and
    // "x-" becomes "x- ".
    for (const char* p = text; *p; ++p) {
        out += *p;
        if (*p == '-' && (p[1] == '-' || p[1] == '\0'))
            out += ' ';
    }
    return out;
}

void Expxml::write(const char* text)
{
    if (m_file.is_file())
        m_file.writeline(text);
    else
        m_buffer += text;
}

void Expxml::indent()
{
    for (size_t i = 0; i < m_elements.size(); ++i)
        write("  ");
}

void Expxml::addind_content(bool line_feed)
{
    if (m_elements.empty() || m_elements.back().content_started)
        return;
    m_elements.back().content_started = true;
    write(line_feed ? ">\n" : ">");
}

void Expxml::start_element(const char* name)
{
    if (!name)
        name = "";
    // The parent's tag is closed before the child is pushed, so the indentation counts just the
    // ancestors.
    addind_content(true);
    indent();
    write("<");
    write(name);
    m_elements.push_back(Xml_elem{name, false, false});
}

void Expxml::add_attribute(const char* name, const char* value)
{
    if (!name || !value)
        return;
    if (!m_elements.empty() && m_elements.back().content_started)
        return;
    write(" ");
    write(name);
    write("=\"");
    write(escape_attribute(value));
    write("\"");
}

void Expxml::add_text(const char* text)
{
    if (!text)
        return;
    // No line feed here, since it would become part of the element's text.
    addind_content(false);
    write(escape_text(text));
    if (!m_elements.empty())
        m_elements.back().has_text = true;
}

void Expxml::add_comment(const char* text)
{
    if (!text)
        text = "";
    addind_content(true);
    indent();
    write("<!--");
    write(escape_comment(text));
    write("-->\n");
}

void Expxml::end_element()
{
    if (m_elements.empty())
        return;
    // Popping first makes the end tag line up with its start tag; the copy keeps the entry
    // readable afterwards.
    const Xml_elem element = m_elements.back();
    m_elements.pop_back();
    if (!element.content_started) {
        write("/>\n");
        return;
    }
    if (!element.has_text)
        indent();
    write("</");
    write(element.name);
    write(">\n");
}

const std::string& Expxml::get_xml()
{
    while (!m_elements.empty())
        end_element();
    if (m_file.is_file())
        m_file.close();
    return m_buffer;
}

} // namespace EXPXML
} // namespace QV
