// Walks over XML element trees: the strategy interface and the print and find strategies.
//
// A walk calls run_before_recursion on an element, walks its children in document order one
// level deeper, then calls run_after_recursion on it. The walk keeps its own stack, so a
// document nested a million levels deep is walked like a flat one.
#ifndef PREVIEW_SHARED_VSETTINGS_VSETTINGS_XML_TRAVERSE_STRATEGY_H
#define PREVIEW_SHARED_VSETTINGS_VSETTINGS_XML_TRAVERSE_STRATEGY_H

#include <string>
#include <vector>

namespace QV {
namespace VSETTINGS {

class Xml_document_element;

class Vsettings_xml_traverse_strategy_if
{
public:
    virtual ~Vsettings_xml_traverse_strategy_if() {}
    virtual void run_before_recursion(Xml_document_element* element, int depth) = 0;
    virtual void run_after_recursion(Xml_document_element* element, int depth) = 0;
};

// Logs every element's text form at info level, its lines prefixed by depth underscores.
class Vsettings_xml_print_node_strategy : public Vsettings_xml_traverse_strategy_if
{
public:
    void run_before_recursion(Xml_document_element* element, int depth) override;
    void run_after_recursion(Xml_document_element* element, int depth) override;
};

// Collects the elements of one name (exact, case-sensitive) in walk order; never cleared.
class Vsettings_xml_find_node_strategy : public Vsettings_xml_traverse_strategy_if
{
public:
    void set_searching_node_name(const std::string& name) { m_name = name; }
    std::string get_searching_node_name() const { return m_name; }
    std::vector<Xml_document_element*>& peek_node_vector() { return m_found; }

    void run_before_recursion(Xml_document_element* element, int depth) override;
    void run_after_recursion(Xml_document_element* element, int depth) override;

private:
    std::string m_name;
    std::vector<Xml_document_element*> m_found;
};

} // namespace VSETTINGS
} // namespace QV

#endif
