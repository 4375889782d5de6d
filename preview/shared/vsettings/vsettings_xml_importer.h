// The settings component's XML reader: a document becomes a tree of Xml_document_element
// records, built by the expat-driven Vsettings_xml_parser and owned by it; the importer
// reads one file or text into one such tree:
//
//   Vsettings_xml_importer importer(false);
//   if (!importer.import_file(path)) report(importer.get_last_error());
//   Vsettings_xml_find_node_strategy find;
//   find.set_searching_node_name("veskmenu");
//   importer.peek_root_node()->traverse_strategy(&find, 0);
//
// The root is a synthetic element "xml_document_root" whose one child is the document's top
// element. Element pointers stay valid until the importer is destroyed.
#ifndef PREVIEW_SHARED_VSETTINGS_VSETTINGS_XML_IMPORTER_H
#define PREVIEW_SHARED_VSETTINGS_VSETTINGS_XML_IMPORTER_H

#include "base/attr/dict/dictionary.h"
#include "base/xml/xml.h"
#include "preview/shared/vsettings/vsettings_xml_traverse_strategy.h"

#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace QV {
namespace VSETTINGS {

class Xml_document_element
{
public:
    Xml_document_element() : m_name("<none>") {}

    const std::string& get_element_name() const { return m_name; }
    void set_element_name(const std::string& name) { m_name = name; }
    void set_element_name(const char* name) { m_name.assign(name); }
    // Stores value under key; a key already there is reported, then its value replaced.
    void add_attribute(const std::string& key, const std::string& value);
    CONT::Dictionary& peek_attribute() { return m_attributes; }
    const CONT::Dictionary& peek_attribute() const { return m_attributes; }
    const std::string& get_body() const { return m_body; }
    void set_body(const std::string& body) { m_body = body; }
    void set_body(std::string&& body) { m_body = std::move(body); }
    std::size_t children_size() const { return m_children.size(); }
    Xml_document_element* peek_child(std::size_t index) const { return m_children[index]; }
    // The element does not own its children; the parser that made them does.
    void append_child(Xml_document_element* child) { m_children.push_back(child); }

    // Depth first, without recursion (see Vsettings_xml_traverse_strategy_if).
    void traverse_strategy(Vsettings_xml_traverse_strategy_if* strategy, int depth);

    // This element alone: the start line with its attributes, the child count and the body.
    std::string to_string(const std::string& prefix) const;

private:
    std::string m_name;
    CONT::Dictionary m_attributes;
    std::string m_body;
    std::vector<Xml_document_element*> m_children;
};

class Vsettings_xml_parser : public XML::Xml<Vsettings_xml_parser>
{
public:
    explicit Vsettings_xml_parser(bool trace);
    ~Vsettings_xml_parser();

    void on_start_element(const char* name, const char** attributes);
    void on_end_element(const char* name);
    void on_character_data(const char* text, int length);

    // True when only the synthetic root is still open.
    bool finalize();
    Xml_document_element* peek_root_node() { return m_root; }
    // One "_" per open element: the start of every verbose report.
    std::string get_prefix() const { return std::string(m_stack.size(), '_'); }

    // Documents with more elements stop the parse: each element costs a few hundred bytes,
    // so a hostile file of tiny elements would otherwise take gigabytes.
    static const std::size_t MAX_ELEMENTS = 1u << 20;
    bool is_element_limit_hit() const { return m_limit_hit; }
    void print_document_tree();

private:
    // A new element, kept until the parser goes; null past MAX_ELEMENTS.
    Xml_document_element* new_element();

    bool m_trace;
    bool m_limit_hit = false;
    // Elements are made in blocks, not one by one: a menu file has thousands of them. A block
    // never moves, so element pointers stay valid.
    std::vector<std::unique_ptr<Xml_document_element[]>> m_blocks;
    std::size_t m_block_size = 0;
    std::size_t m_block_used = 0;
    std::size_t m_element_count = 0;
    std::vector<Xml_document_element*> m_stack;
    Xml_document_element* m_root;
    std::string m_characters;
};

class Vsettings_xml_importer
{
public:
    explicit Vsettings_xml_importer(bool trace);
    ~Vsettings_xml_importer();
    Vsettings_xml_importer(const Vsettings_xml_importer&) = delete;
    Vsettings_xml_importer& operator=(const Vsettings_xml_importer&) = delete;

    // Files of this size or more are refused before they are read.
    static const std::uint64_t MAX_FILE_SIZE = 64u << 20;

    bool import_file(const std::string& path);
    // One document per importer: a second import is refused.
    bool import_xml_string(const std::string& text);
    Xml_document_element* peek_root_node();
    bool print_document_tree();

    std::string get_last_error() const { return m_last_error; }
    void set_last_error(const std::string& text) { m_last_error = text; }

private:
    bool m_trace;
    std::unique_ptr<Vsettings_xml_parser> m_parser;
    std::string m_last_error;
};

} // namespace VSETTINGS
} // namespace QV

#endif
