// Converts an XML menu description (root "veskmenu"; "widget", "modify" and "property"
// elements) into GUI resource text, as a traversal strategy walked once from depth 0:
//
//   Vsettings_xml_menu converter;
//   veskmenu_element->traverse_strategy(&converter, 0);
//   if (converter.is_valid_spec()) repository.import(converter.get_spec());
//
// Problems never stop the walk: each gives one error line and makes the result invalid. The
// text begins with the resource header, values are quoted with their quotes, backslashes and
// line breaks escaped, and names that are no identifiers of the resource language are
// refused, so that what the converter writes the repository reads.
#ifndef PREVIEW_SHARED_VSETTINGS_VSETTINGS_XML_MENU_H
#define PREVIEW_SHARED_VSETTINGS_VSETTINGS_XML_MENU_H

#include "base/attr/dict/dictionary.h"
#include "preview/shared/vsettings/vsettings_xml_traverse_strategy.h"

#include <sstream>
#include <string>

namespace QV {
namespace VSETTINGS {

class Vsettings_xml_menu : public Vsettings_xml_traverse_strategy_if
{
public:
    Vsettings_xml_menu() : m_valid(true) {}
    ~Vsettings_xml_menu() override {}

    void run_before_recursion(Xml_document_element* element, int depth) override;
    void run_after_recursion(Xml_document_element* element, int depth) override;

    bool is_valid_spec() const { return m_valid && !m_resource.str().empty(); }
    std::string get_spec() const { return m_resource.str(); }
    std::string get_error() const { return m_error.str(); }

    void on_enter_veskmenu(Xml_document_element* element);
    void on_leave_veskmenu(Xml_document_element* element);
    void on_enter_widget(Xml_document_element* element, int depth);
    void on_leave_widget(Xml_document_element* element, int depth);
    void on_enter_modify(Xml_document_element* element, int depth);
    void on_leave_modify(Xml_document_element* element, int depth);
    void on_enter_property(Xml_document_element* element, int depth);
    bool check_keys(const std::string& element_name, const char* const* keys,
                    const CONT::Dictionary& attributes);
    std::string get_prefix(int depth) const;
    bool is_with_block(Xml_document_element* element) const;

    // A value as a quoted string of the resource language.
    static std::string quote(const std::string& value);

private:
    bool check_identifiers(const std::string& element_name, const CONT::Dictionary& attributes,
                           const char* const* keys);

    bool m_valid;
    std::ostringstream m_resource;
    std::ostringstream m_error;
};

} // namespace VSETTINGS
} // namespace QV

#endif
