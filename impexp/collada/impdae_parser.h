// The COLLADA reader over expat: every element with an entry in the handler table gets its
// handler at the start tag and its finalizer, with the text after its last child, at the end
// tag; an element without an entry is skipped together with everything inside it.
//
//   Collada_parser parser;
//   parser.set_scene_tracker(&tracker);
//   XML_Parse(parser.get_parser(), text, length, 1);
#ifndef IMPEXP_COLLADA_IMPDAE_PARSER_H
#define IMPEXP_COLLADA_IMPDAE_PARSER_H

#include "base/xml/xml.h"
#include "impexp/collada/impdae_element_stack.h"

#include <map>
#include <memory>
#include <string>

namespace QV {
namespace COLLADA {

class Scene_tracker;

typedef void (*Element_handler)(Element_stack&, Scene_tracker&, const char** attributes);
typedef void (*Element_finalizer)(Element_stack&, Scene_tracker&, const std::string& text);

// Element name -> (handler, finalizer); built once when the module starts, then only read.
class Element_handlers {
public:
    Element_handlers();
    static const Element_handlers* get_instance();
    // The table the module made; tests and fuzz targets without the module get one of their
    // own on first use.
    static std::unique_ptr<Element_handlers> m_instance;

    bool handle_element(Element_stack& stack, Scene_tracker& tracker, const std::string& name,
                        const char** attributes) const;
    bool finalize_element(Element_stack& stack, Scene_tracker& tracker, const std::string& name,
                          const std::string& text) const;
    size_t size() const { return m_table.size(); }
    bool has(const std::string& name) const { return m_table.count(name) != 0; }

private:
    std::map<std::string, std::pair<Element_handler, Element_finalizer>> m_table;
};

class Collada_parser : public XML::Xml<Collada_parser> {
public:
    // The longest text one element may carry; a longer one stops the parse, so that a
    // hostile document cannot take all memory (its numbers take up to four times as much).
    // A million-triangle mesh needs about a sixth of it.
    static const size_t MAX_TEXT = size_t(256) << 20;

    Collada_parser();
    ~Collada_parser();

    void on_start_element(const char* name, const char** attributes);
    void on_end_element(const char* name);
    void on_character_data(const char* data, int length);

    bool handle(const char* name, const char** attributes);
    void finalize(const char* name, const std::string& text);
    // Ends the parse; the running XML_Parse then reports an error.
    void stop_parsing();

    void set_scene_tracker(Scene_tracker* tracker) { m_tracker = tracker; }
    void set_resource_name(const std::string& name, bool is_file = false);
    const std::string& get_resource_name() const { return m_resource_name; }
    int get_line() const;
    Element_stack& get_stack() { return m_stack; }

private:
    int m_depth = 1;
    int m_ignore_level = 0;
    std::string m_text;
    std::string m_resource_name;
    const Element_handlers* m_handlers;
    Element_stack m_stack;
    Scene_tracker* m_tracker = nullptr;
};

} // namespace COLLADA
} // namespace QV

#endif
