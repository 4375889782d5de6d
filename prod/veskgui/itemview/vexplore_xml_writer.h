// A small builder of the explorer's XML texts: the prolog and the root element
// "zelvanvesk" (version "1.1"), elements indented two blanks a level, attribute values
// escaped so that any name or icon id reads back as written.
//
//   Vexplore_xml_writer writer;
//   writer.start();
//   writer.start_element("node_directory");
//   writer.write_attribute("name", "root");
//   writer.end_element();
//   writer.finish();
//   writer.get_string();
#ifndef PROD_VESKGUI_ITEMVIEW_VEXPLORE_XML_WRITER_H
#define PROD_VESKGUI_ITEMVIEW_VEXPLORE_XML_WRITER_H

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {

class Vexplore_xml_writer
{
public:
    void start();
    // A null name does nothing; an empty one opens an element that writes nothing.
    void start_element(const char* name);
    // Into the start tag being written: right after start_element.
    void write_attribute(const char* name, const char* value);
    void write_attribute(const char* name, int value);
    void end_element();
    void finish() { end_element(); }
    std::string get_string() const { return m_text; }

private:
    struct Explorer_element_record
    {
        std::string name;
        bool has_children;
    };

    std::string m_text;
    std::vector<Explorer_element_record> m_open;
};

} // namespace VEXPLORE
} // namespace QV

#endif
