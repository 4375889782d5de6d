// The system's callback wrapper around one expat parser.
//
// A reader derives from Xml<Reader> and defines on_start_element(name, attributes),
// on_end_element(name) and on_character_data(text, length); the static handlers below take
// expat's user data as the reader object and forward to those members:
//
//   class Reader : public QV::XML::Xml<Reader> { ... };
//   Reader reader;
//   reader.create_parser();              // handle, user data and the three handlers
//   XML_Parse(reader.get_parser(), text.data(), int(text.size()), 1);
//
// The wrapper owns the handle and frees it when a new one is made and on destruction.
#ifndef BASE_XML_XML_H
#define BASE_XML_XML_H

#include "base/string/string_util.h"

#include <expat.h>

#include <string>
#include <type_traits>

namespace QV {
namespace XML {

template <class P>
class Xml
{
public:
    Xml() : m_parser(nullptr) {}
    ~Xml() { free_parser(); }
    Xml(const Xml&) = delete;
    Xml& operator=(const Xml&) = delete;

    // Replaces the handle by a new one (no encoding, default memory functions, no namespace
    // separator) with this object as user data and the three handlers; false when expat
    // could not make one.
    bool create_parser()
    {
        static_assert(std::is_base_of<Xml<P>, P>::value, "the reader derives from Xml<reader>");
        free_parser();
        m_parser = XML_ParserCreate_MM(nullptr, nullptr, nullptr);
        if (!m_parser)
            return false;
        XML_SetUserData(m_parser, static_cast<P*>(this));
        XML_SetStartElementHandler(m_parser, &Xml::start_element_handler);
        XML_SetEndElementHandler(m_parser, &Xml::end_element_handler);
        XML_SetCharacterDataHandler(m_parser, &Xml::character_data_handler);
        return true;
    }
    void free_parser()
    {
        if (m_parser)
            XML_ParserFree(m_parser);
        m_parser = nullptr;
    }
    XML_Parser get_parser() const { return m_parser; }

    static void start_element_handler(void* user_data, const char* name, const char** attributes)
    {
        static_cast<P*>(user_data)->on_start_element(name, attributes);
    }
    static void end_element_handler(void* user_data, const char* name)
    {
        static_cast<P*>(user_data)->on_end_element(name);
    }
    static void character_data_handler(void* user_data, const char* text, int length)
    {
        static_cast<P*>(user_data)->on_character_data(text, length);
    }

    // "Parser error at line <n> with message \"<expat's text>\"".
    std::string get_complete_error_string() const
    {
        if (!m_parser)
            return "Parser error at line 0 with message \"no parser\"";
        const XML_LChar* message = XML_ErrorString(XML_GetErrorCode(m_parser));
        return "Parser error at line " +
               STRING::itos(static_cast<unsigned long>(XML_GetCurrentLineNumber(m_parser))) +
               " with message \"" + (message ? message : "") + "\"";
    }

private:
    XML_Parser m_parser;
};

} // namespace XML
} // namespace QV

#endif
