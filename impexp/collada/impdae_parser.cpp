/*
 * Drives the handler table from expat's callbacks. A start tag looks up its handler, character
 * data gathers in one buffer, and the end tag passes that buffer to the finalizer; handlers and
 * finalizers share the element stack and the tracker. A depth counter and an ignore level decide
 * whether an element is dispatched or passed over. The tracker has to be set before parsing
 * starts, since without one the root element itself is passed over with all it contains.
 */
#include "impexp/collada/impdae_parser.h"

#include "impexp/collada/impdae_handle_functions.h"
#include "impexp/collada/impdae_scene_tracker.h"

#include <mutex>

namespace QV {
namespace COLLADA {

std::unique_ptr<Element_handlers> Element_handlers::m_instance;

// Prefers the table in m_instance and otherwise builds a private one exactly once, even with
// several threads. A parser keeps the raw pointer, so the table must outlive it.
const Element_handlers* Element_handlers::get_instance()
{
    if (m_instance)
        return m_instance.get();
    static std::once_flag once;
    static std::unique_ptr<Element_handlers> own;
    std::call_once(once, [] { own.reset(new Element_handlers); });
    return own.get();
}

Element_handlers::Element_handlers()
{
    // A name listed twice keeps its last entry. Both pointers are called without a null check, so
    // an entry needs both.
    for (const Handler_entry& entry : handler_entries())
        m_table[entry.name] = std::make_pair(entry.handler, entry.finalizer);
}

bool Element_handlers::handle_element(Element_stack& stack, Scene_tracker& tracker,
                                      const std::string& name, const char** attributes) const
{
    auto found = m_table.find(name);
    if (found == m_table.end())
        return false;
    static const char* const none[] = {nullptr};
    found->second.first(stack, tracker, attributes ? attributes : const_cast<const char**>(none));
    return true;
}

bool Element_handlers::finalize_element(Element_stack& stack, Scene_tracker& tracker,
                                        const std::string& name, const std::string& text) const
{
    auto found = m_table.find(name);
    if (found == m_table.end())
        return false;
    found->second.second(stack, tracker, text);
    return true;
}

Collada_parser::Collada_parser() : m_handlers(Element_handlers::get_instance())
{
    if (create_parser()) {
        // Entities are expanded only from the document itself: no external or parameter
        // entities are ever loaded, and expat's amplification limits stay as they are.
        XML_SetParamEntityParsing(get_parser(), XML_PARAM_ENTITY_PARSING_NEVER);
    }
}

Collada_parser::~Collada_parser() = default;

int Collada_parser::get_line() const
{
    return get_parser() ? int(XML_GetCurrentLineNumber(get_parser())) : 0;
}

void Collada_parser::set_resource_name(const std::string& name, bool is_file)
{
    m_resource_name = name;
    if (m_tracker)
        m_tracker->set_resource_name(name, is_file);
}

void Collada_parser::stop_parsing()
{
    if (get_parser())
        XML_StopParser(get_parser(), XML_FALSE);
}

void Collada_parser::on_start_element(const char* name, const char** attributes)
{
    m_text.clear();
    if (m_ignore_level != 0) {
        ++m_depth;
        return;
    }
    if (handle(name, attributes)) {
        ++m_depth;
        return;
    }
    if (m_tracker)
        dae_log(*m_tracker, DAE_DEBUG, 53, "All data will be ignored until the closing \"%s\"",
                name);
    // The depth starts at 1, so level 0 is free to mean that nothing is skipped. An unknown child
    // of the root sets the level to 2 and the depth to 3; its end tag brings the depth back to 2,
    // which ends the skipping.
    m_ignore_level = m_depth;
    ++m_depth;
}

bool Collada_parser::handle(const char* name, const char** attributes)
{
    if (!m_tracker)
        return false;
    if (m_handlers->handle_element(m_stack, *m_tracker, name, attributes))
        return true;
    dae_log(*m_tracker, DAE_DEBUG, 54, "There is no handler for \"%s\"", name);
    return false;
}

void Collada_parser::on_character_data(const char* data, int length)
{
    if (m_ignore_level != 0 || length <= 0)
        return;
    if (m_text.size() + size_t(length) > MAX_TEXT) {
        if (m_tracker)
            dae_log(*m_tracker, DAE_ERROR, 56, "The text of an element is longer than %zu bytes",
                    MAX_TEXT);
        stop_parsing();
        return;
    }
    // Expat may deliver one text in several pieces.
    m_text.append(data, size_t(length));
}

void Collada_parser::on_end_element(const char* name)
{
    --m_depth;
    if (m_ignore_level == 0) {
        std::string text;
        text.swap(m_text);
        finalize(name, text);
        // Keep the buffer's capacity for the next element.
        text.clear();
        m_text.swap(text);
    }
    // Tested after the finalizer step, so the skipped element's own end tag does not reach a
    // finalizer.
    if (m_depth == m_ignore_level)
        m_ignore_level = 0;
}

void Collada_parser::finalize(const char* name, const std::string& text)
{
    if (!m_tracker)
        return;
    if (!m_handlers->finalize_element(m_stack, *m_tracker, name, text))
        dae_log(*m_tracker, DAE_WARNING, 55, "There is no finalizer for \"%s\"", name);
}

} // namespace COLLADA
} // namespace QV
