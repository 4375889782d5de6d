#include "preview/shared/vsettings/vsettings_xml_importer.h"

#include "base/disk/disk.h"
#include "base/string/string_util.h"
#include "preview/shared/vwxhelper/log/vwxhelper_log.h"

#include <algorithm>
#include <climits>

namespace QV {
namespace VSETTINGS {

using VWXHELPER::Vwxhelper_log;

void Xml_document_element::traverse_strategy(Vsettings_xml_traverse_strategy_if* strategy,
                                             int depth)
{
    struct Frame {
        Xml_document_element* element;
        int depth;
        std::size_t next_child;
    };
    std::vector<Frame> stack;
    strategy->run_before_recursion(this, depth);
    stack.push_back(Frame{this, depth, 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next_child < top.element->m_children.size()) {
            Xml_document_element* child = top.element->m_children[top.next_child++];
            const int child_depth = top.depth + 1;
            strategy->run_before_recursion(child, child_depth);
            stack.push_back(Frame{child, child_depth, 0});
        } else {
            Xml_document_element* element = top.element;
            const int element_depth = top.depth;
            stack.pop_back();
            strategy->run_after_recursion(element, element_depth);
        }
    }
}

std::string Xml_document_element::to_string(const std::string& prefix) const
{
    std::string text = prefix + "<" + m_name + " ";
    for (const auto& attribute : m_attributes)
        text += attribute.first + "=\"" + attribute.second.get_text() + "\" ";
    text += "/>\n";
    text += prefix + "<!-- # of children = " + STRING::itos(static_cast<unsigned long>(m_children.size())) +
            " -->\n";
    if (!m_body.empty())
        text += prefix + "  <string>" + m_body + "</string>\n";
    return text;
}

void Xml_document_element::add_attribute(const std::string& key, const std::string& value)
{
    if (m_attributes.is_defined(key))
        Vwxhelper_log::instance()->info("in element <" + m_name + ">, attribute <" + key +
                                        "> is already defined. Overrided.\n");
    m_attributes.insert(key, CONT::Dictionary_value(value));
}

Vsettings_xml_parser::Vsettings_xml_parser(bool trace) : m_trace(trace), m_root(nullptr)
{
    m_root = new_element();
    m_root->set_element_name("xml_document_root");
    m_stack.push_back(m_root);
}

Vsettings_xml_parser::~Vsettings_xml_parser()
{
    if (m_stack.size() != 1)
        Vwxhelper_log::instance()->info(
            "Error! Vsettings_xml_parser::~Vsettings_xml_parser: stack has moren than root.\n");
}

Xml_document_element* Vsettings_xml_parser::new_element()
{
    if (m_block_used == m_block_size) {
        // Small documents take small blocks. The largest stays below the size malloc hands
        // to mmap, which would fault its pages in afresh on every import.
        const std::size_t first = 16, largest = 256;
        m_block_size = m_blocks.empty() ? first : std::min(largest, 2 * m_block_size);
        m_blocks.emplace_back(new Xml_document_element[m_block_size]);
        m_block_used = 0;
    }
    ++m_element_count;
    return &m_blocks.back()[m_block_used++];
}

void Vsettings_xml_parser::on_start_element(const char* name, const char** attributes)
{
    m_characters.clear();
    if (m_limit_hit)
        return;
    if (m_element_count > MAX_ELEMENTS) {
        m_limit_hit = true;
        XML_StopParser(get_parser(), XML_FALSE);
        return;
    }
    Xml_document_element* element = new_element();
    element->set_element_name(name ? name : "");
    m_stack.back()->append_child(element);
    m_stack.push_back(element);
    for (int i = 0; attributes && attributes[i] && attributes[i + 1]; i += 2)
        element->add_attribute(attributes[i], attributes[i + 1]);
    if (m_trace)
        for (const auto& attribute : element->peek_attribute())
            Vwxhelper_log::instance()->info(get_prefix() + "[" + attribute.first + "]=[" +
                                            attribute.second.get_text() + "]\n");
}

void Vsettings_xml_parser::on_end_element(const char* name)
{
    // expat never reports more end tags than start tags; the root stays in any case.
    if (m_limit_hit || m_stack.size() <= 1)
        return;
    Xml_document_element* element = m_stack.back();
    // Most elements end with no text, or blanks only, after them.
    if (element->get_element_name() == "string")
        element->set_body(std::move(m_characters));
    else if (!m_characters.empty())
        element->set_body(STRING::strip(m_characters));
    m_characters.clear();
    m_stack.pop_back();
    if (m_trace)
        Vwxhelper_log::instance()->info(get_prefix() + "append child [" + std::string(name ? name : "") +
                                        "] under [" + m_stack.back()->get_element_name() + "].\n");
}

void Vsettings_xml_parser::on_character_data(const char* text, int length)
{
    if (!text || length <= 0 || (length == 1 && text[0] == '\n'))
        return;
    m_characters.append(text, std::size_t(length));
}

bool Vsettings_xml_parser::finalize()
{
    if (m_stack.size() == 1)
        return true;
    Vwxhelper_log::instance()->info(
        "Error! Vsettings_xml_parser::finalize: stack has moren than root.\n");
    return false;
}

void Vsettings_xml_parser::print_document_tree()
{
    Vsettings_xml_print_node_strategy print;
    m_root->traverse_strategy(&print, 0);
}

Vsettings_xml_importer::Vsettings_xml_importer(bool trace) : m_trace(trace) {}

Vsettings_xml_importer::~Vsettings_xml_importer() {}

bool Vsettings_xml_importer::import_file(const std::string& path)
{
    std::string text;
    if (!DISK::read_file_to_string(path, text, MAX_FILE_SIZE)) {
        m_last_error = "Error! Vsettings_xml_importer::import_file: can not read file [" + path +
                       "]\n";
        return false;
    }
    Vwxhelper_log::instance()->vstat("xml file loaded [" + path + "]\n");
    if (text.size() < 8) {
        m_last_error = "Error! Vsettings_xml_importer::import_file: "
                       "file size is too small, check the file [" +
                       path + "]\n";
        return false;
    }
    return import_xml_string(text);
}

bool Vsettings_xml_importer::import_xml_string(const std::string& text)
{
    if (m_parser) {
        m_last_error = "Error! Vsettings_xml_importer::import_xml_string "
                       "double import. Can not create document tree from two xml files.\n";
        return false;
    }
    Vwxhelper_log::instance()->vstat("import xml string.\n");
    m_parser.reset(new Vsettings_xml_parser(m_trace));
    if (!m_parser->create_parser()) {
        m_last_error = "Error! Vsettings_xml_importer::import_xml_string "
                       "can not create an XML parser.\n";
        return false;
    }
    if (text.size() > std::size_t(INT_MAX)) {
        m_last_error = "Error! Vsettings_xml_importer::import_xml_string text too long.\n";
        return false;
    }
    if (XML_Parse(m_parser->get_parser(), text.data(), int(text.size()), 1) == XML_STATUS_OK)
        return m_parser->finalize();
    if (m_parser->is_element_limit_hit())
        m_last_error = "Error! Vsettings_xml_importer::import_xml_string more than " +
                       STRING::itos(static_cast<unsigned long>(Vsettings_xml_parser::MAX_ELEMENTS)) +
                       " elements, the document is refused.\n";
    else
        m_last_error = "Error! Vsettings_xml_importer::import_xml_string " +
                       m_parser->get_complete_error_string() + "\n";
    return false;
}

Xml_document_element* Vsettings_xml_importer::peek_root_node()
{
    if (!m_parser) {
        m_last_error = "Error! Vsettings_xml_importer::peek_root_node: "
                       "no perser resident. Have you import a xml file?\n";
        return nullptr;
    }
    return m_parser->peek_root_node();
}

bool Vsettings_xml_importer::print_document_tree()
{
    if (!m_parser) {
        m_last_error = "Error! Vsettings_xml_importer::dump_document_tree: no parser resident.\n";
        return false;
    }
    m_parser->print_document_tree();
    return true;
}

void Vsettings_xml_print_node_strategy::run_before_recursion(Xml_document_element* element,
                                                             int depth)
{
    Vwxhelper_log::instance()->info(element->to_string(std::string(std::size_t(depth < 0 ? 0 : depth), '_')));
}

void Vsettings_xml_print_node_strategy::run_after_recursion(Xml_document_element*, int) {}

void Vsettings_xml_find_node_strategy::run_before_recursion(Xml_document_element* element, int)
{
    if (element->get_element_name() == m_name)
        m_found.push_back(element);
}

void Vsettings_xml_find_node_strategy::run_after_recursion(Xml_document_element*, int) {}

} // namespace VSETTINGS
} // namespace QV
