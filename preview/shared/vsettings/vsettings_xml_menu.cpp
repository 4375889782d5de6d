#include "preview/shared/vsettings/vsettings_xml_menu.h"

#include "preview/shared/vsettings/vsettings_xml_importer.h"

#include <vector>

namespace QV {
namespace VSETTINGS {

namespace {

std::string attribute(Xml_document_element* element, const char* key)
{
    return element->peek_attribute().get<std::string>(key, std::string());
}

// The identifier rule of the resource tokenizer: a letter, then letters, digits, "-", ".",
// ":" and "_".
bool is_identifier(const std::string& text)
{
    if (text.empty())
        return false;
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(text[0]))
        return false;
    for (char c : text)
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '-' && c != '.' && c != ':' && c != '_')
            return false;
    return true;
}

const char* const WIDGET_KEYS[] = {"class", "id", "action", nullptr};
const char* const MODIFY_KEYS[] = {"parentid", nullptr};
const char* const PROPERTY_KEYS[] = {"name", "value", nullptr};
const char* const WIDGET_NAMES[] = {"class", "id", nullptr};
const char* const PROPERTY_NAMES[] = {"name", nullptr};

} // namespace

std::string Vsettings_xml_menu::quote(const std::string& value)
{
    std::string text = "\"";
    for (char c : value) {
        switch (c) {
        case '"':
            text += "\\\"";
            break;
        case '\\':
            text += "\\\\";
            break;
        case '\n':
            text += "\\n";
            break;
        case '\r':
            text += "\\r";
            break;
        case '\t':
            text += "\\t";
            break;
        default:
            text += c;
        }
    }
    return text + "\"";
}

void Vsettings_xml_menu::run_before_recursion(Xml_document_element* element, int depth)
{
    const std::string name = element->get_element_name();
    if (name == "veskmenu")
        on_enter_veskmenu(element);
    else if (name == "widget")
        on_enter_widget(element, depth);
    else if (name == "modify")
        on_enter_modify(element, depth);
    else if (name == "property")
        on_enter_property(element, depth);
    else {
        m_error << "Error! Vsettings_xml_menu::run_before_recursion: unknow element name <" << name
                << ">\n";
        m_valid = false;
    }
}

void Vsettings_xml_menu::run_after_recursion(Xml_document_element* element, int depth)
{
    const std::string name = element->get_element_name();
    if (name == "veskmenu")
        on_leave_veskmenu(element);
    else if (name == "widget")
        on_leave_widget(element, depth);
    else if (name == "modify")
        on_leave_modify(element, depth);
    else if (name != "property") {
        m_error << "Error! Vsettings_xml_menu::run_after_recursion: unknow element name <" << name
                << ">\n";
        m_valid = false;
    }
}

std::string Vsettings_xml_menu::get_prefix(int depth) const
{
    return depth <= 1 ? std::string() : std::string(std::size_t(2 * (depth - 1)), ' ');
}

bool Vsettings_xml_menu::is_with_block(Xml_document_element* element) const
{
    return element->children_size() > 0;
}

bool Vsettings_xml_menu::check_keys(const std::string& element_name, const char* const* keys,
                                    const CONT::Dictionary& attributes)
{
    std::vector<std::string> missing;
    if (CONT::is_all_keys_defined(attributes, keys, &missing))
        return true;
    m_error << "Error! Vsettings_xml_menu::check_keys: <" << element_name
            << "> has undefined attributes: ";
    for (const std::string& key : missing)
        m_error << key << " ";
    m_error << "\n";
    m_valid = false;
    return false;
}

bool Vsettings_xml_menu::check_identifiers(const std::string& element_name,
                                           const CONT::Dictionary& attributes,
                                           const char* const* keys)
{
    bool ok = true;
    for (const char* const* key = keys; *key; ++key) {
        const std::string value = attributes.get<std::string>(*key, std::string());
        if (is_identifier(value))
            continue;
        m_error << "Error! Vsettings_xml_menu::check_identifiers: <" << element_name << "> "
                << *key << " [" << value << "] is not an identifier of the resource language\n";
        m_valid = false;
        ok = false;
    }
    return ok;
}

void Vsettings_xml_menu::on_enter_veskmenu(Xml_document_element*)
{
    // The header makes the text one that the repository imports.
    if (m_resource.str().empty())
        m_resource << "# zever 1\n";
    m_resource << "#\n# zelvan vesk menu settings.\n#\n";
}

void Vsettings_xml_menu::on_leave_veskmenu(Xml_document_element*)
{
    m_resource << "#\n# end veskmenu\n#\n";
}

void Vsettings_xml_menu::on_enter_widget(Xml_document_element* element, int depth)
{
    if (!check_keys("widget", WIDGET_KEYS, element->peek_attribute()))
        return;
    const std::string action = attribute(element, "action");
    if (action != "new" && action != "add") {
        m_error << "Error! Vsettings_xml_menu::on_enter_widget: Unknown action [" << action << "]\n";
        m_valid = false;
        return;
    }
    if (!check_identifiers("widget", element->peek_attribute(), WIDGET_NAMES))
        return;
    m_resource << get_prefix(depth) << action << " " << attribute(element, "class") << " "
           << attribute(element, "id");
    if (action == "add")
        m_resource << " = " << quote(attribute(element, "value"));
    m_resource << (is_with_block(element) ? " with {\n" : ";\n");
}

void Vsettings_xml_menu::on_leave_widget(Xml_document_element* element, int depth)
{
    const std::string action = attribute(element, "action");
    if ((action == "new" || action == "add") && is_with_block(element))
        m_resource << get_prefix(depth) << "};\n";
}

void Vsettings_xml_menu::on_enter_modify(Xml_document_element* element, int)
{
    if (!check_keys("modify", MODIFY_KEYS, element->peek_attribute()))
        return;
    const char* const names[] = {"parentid", nullptr};
    if (!check_identifiers("modify", element->peek_attribute(), names))
        return;
    m_resource << "modify " << attribute(element, "parentid") << " {\n";
}

void Vsettings_xml_menu::on_leave_modify(Xml_document_element*, int)
{
    m_resource << "};\n";
}

void Vsettings_xml_menu::on_enter_property(Xml_document_element* element, int depth)
{
    if (!check_keys("property", PROPERTY_KEYS, element->peek_attribute()))
        return;
    if (!check_identifiers("property", element->peek_attribute(), PROPERTY_NAMES))
        return;
    m_resource << get_prefix(depth) << attribute(element, "name") << " = "
           << quote(attribute(element, "value")) << ";\n";
}

} // namespace VSETTINGS
} // namespace QV
