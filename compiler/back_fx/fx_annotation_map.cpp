/*
 * Reads an XML annotation map with expat and merges its entries into maps that belong to the
 * caller. read_axml_file() loads the file up to a size limit and passes the text to read_text(),
 * which runs the parser over it. The element handlers keep a stack of open elements and collect
 * entries in a second set of maps. These are moved to the caller's maps only when the whole text
 * was read without a problem, so a refused document changes nothing there.
 */
#include "compiler/back_fx/fx_annotation_map.h"

#include <expat.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>

namespace QV {
namespace GEN_FX {

namespace {

// Takes an optional sign, digits with an optional point, an exponent and one f or h at the end.
// "-.5e3f" and "1." pass, while ".", "1e" and "1.0ff" do not.
bool is_number(const std::string& text)
{
    if (text.empty())
        return false;
    size_t i = 0;
    if (text[i] == '-' || text[i] == '+')
        ++i;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        ++i;
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            digits = true;
        }
    }
    // At least one digit is needed, on either side of the point.
    if (!digits)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        bool exponent = false;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            ++i;
            exponent = true;
        }
        if (!exponent)
            return false;
    }
    if (i < text.size() && (text[i] == 'f' || text[i] == 'h'))
        ++i;
    return i == text.size();
}

// Names, types and semantics are written into the effect as they stand: only identifiers are
// taken, so that no file can put other code into it.
bool is_identifier(const char* text)
{
    if (!text || !*text)
        return false;
    // The ranges are written out, so the answer does not depend on the locale and bytes beyond
    // ASCII are refused.
    for (const char* p = text; *p; ++p) {
        const bool letter = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '_';
        if (!letter && !(p != text && *p >= '0' && *p <= '9'))
            return false;
    }
    return true;
}

std::string trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t\r\n");
    // Text made only of white space has no first character to cut from and becomes empty.
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

} // namespace

// Turns an attribute's text into a literal for the effect. The type only separates strings, which
// are quoted and escaped, from everything else, which must be true, false, a number or a list of
// numbers.
bool make_annotation_value(const std::string& type, const std::string& value, std::string* out)
{
    if (type == "string") {
        std::string text = "\"";
        // Read as unsigned, so that the bytes of UTF-8 text are not negative and do not fall under
        // the control character test below.
        for (unsigned char c : value) {
            switch (c) {
            case '"': text += "\\\""; break;
            case '\\': text += "\\\\"; break;
            case '\n': text += "\\n"; break;
            case '\t': text += "\\t"; break;
            case '\r': text += "\\r"; break;
            default:
                if (c < 0x20) {
                    char buffer[8];
                    std::snprintf(buffer, sizeof buffer, "\\x%02x", c);
                    text += buffer;
                } else {
                    text += static_cast<char>(c);
                }
            }
        }
        *out = text + "\"";
        return true;
    }
    const std::string plain = trimmed(value);
    if (plain == "true" || plain == "false" || is_number(plain)) {
        *out = plain;
        return true;
    }
    // A brace list of numbers, the form vector and matrix annotations take.
    if (plain.size() >= 2 && plain.front() == '{' && plain.back() == '}') {
        std::string list = "{";
        size_t start = 1;
        // For "{1, 2}" the first comma is at 2 and gives "1"; from 3 on there is none, so the
        // closing brace at 5 ends the item and " 2" is trimmed to "2". The result is "{1,2}".
        while (start < plain.size() - 1) {
            size_t comma = plain.find(',', start);
            if (comma == std::string::npos || comma > plain.size() - 1)
                comma = plain.size() - 1;
            const std::string item = trimmed(plain.substr(start, comma - start));
            // An empty item is no number, so "{1,,2}" is refused.
            if (!is_number(item))
                return false;
            if (list.size() > 1)
                list += ",";
            list += item;
            start = comma + 1;
        }
        *out = list + "}";
        // Only the opening brace means that there was no number, so "{}" is refused.
        return list.size() > 1;
    }
    return false;
}

// Keeps references, so the maps must outlive the reader. Without streams, stream entries are still
// checked but go nowhere.
Annotation_map_reader::Annotation_map_reader(Annotation_map& annotations, Semantic_map& semantics,
                                             Annotation_map& types, Vertex_stream_map* streams)
    : m_annotations(annotations), m_semantics(semantics), m_types(types), m_streams(streams)
{
}

const char* Annotation_map_reader::find_attribute(const char** attributes, const char* name)
{
    // Expat passes names and values in turn, with a null at the end.
    for (const char** a = attributes; a && a[0] && a[1]; a += 2)
        if (std::strcmp(a[0], name) == 0)
            return a[1];
    return nullptr;
}

void Annotation_map_reader::on_start_element(const char* name, const char** attributes)
{
    // Pushed before any check, so that each end element has its own entry to pop.
    m_element_stack.push_back(name ? name : "");
    if (!m_problem.empty() || !name)
        return;
    const std::string element = name;
    const char* entry_name = find_attribute(attributes, "name");
    // Notes the line and stops the parser for good, which makes XML_Parse report an error. It does
    // not leave the handler, so each use is followed by a return.
    auto fail = [&](const char* what) {
        m_problem = "line " + std::to_string(XML_GetCurrentLineNumber(get_parser())) + ": " + what;
        XML_StopParser(get_parser(), XML_FALSE);
    };
    if (element == "annotation_map_entry" || element == "type_map_entry" || element == "semantic_map_entry") {
        if (!entry_name) {
            fail(("<" + element + "> without a name").c_str());
            return;
        }
        // Kept for the annotations nested inside, which arrive in later calls.
        m_current_name = entry_name;
        if (element == "annotation_map_entry") {
            // This creates the entry even if no annotation follows, and a name that occurs twice
            // keeps only the annotations of its last entry.
            m_new_annotations[m_current_name].clear();
        } else if (element == "type_map_entry") {
            m_new_types[m_current_name].clear();
        } else {
            const char* semantic = find_attribute(attributes, "semantic");
            if (semantic && *semantic && !is_identifier(semantic)) {
                fail(("semantic \"" + std::string(semantic) + "\" is no identifier").c_str());
                return;
            }
            Semantic_map_entry& entry = m_new_semantics[m_current_name];
            entry.semantic = semantic ? semantic : "";
            entry.annotations.clear();
        }
        return;
    }
    if (element == "annotation") {
        if (!entry_name) {
            fail("<annotation> without a name");
            return;
        }
        // The parent is looked up two places from the end of the stack, so there must be two
        // elements.
        if (m_element_stack.size() < 2) {
            fail("<annotation> as the document's root");
            return;
        }
        if (!is_identifier(entry_name)) {
            fail(("annotation name \"" + std::string(entry_name) + "\" is no identifier").c_str());
            return;
        }
        Fx_annotation annotation;
        annotation.name = entry_name;
        // This form refers to a member by index and leaves type and value empty. Text that is no
        // number gives 0, and a negative index is raised to 0.
        if (const char* member = find_attribute(attributes, "member")) {
            annotation.member_index = static_cast<int>(std::strtol(member, nullptr, 10));
            if (annotation.member_index < 0)
                annotation.member_index = 0;
        } else {
            const char* type = find_attribute(attributes, "type");
            const char* value = find_attribute(attributes, "value");
            annotation.type = type ? type : "";
            // Without a type there is no annotation to write: that one is left out, the rest
            // of the map stays.
            if (annotation.type.empty())
                return;
            if (!is_identifier(annotation.type.c_str())) {
                fail(("annotation \"" + annotation.name + "\" has no type that is an identifier").c_str());
                return;
            }
            if (!make_annotation_value(annotation.type, value ? value : "", &annotation.value)) {
                fail(("annotation \"" + annotation.name + "\" has a value that is no " +
                      (annotation.type.empty() ? std::string("number") : annotation.type))
                         .c_str());
                return;
            }
        }
        const std::string& parent = m_element_stack[m_element_stack.size() - 2];
        if (parent == "annotation_map_entry")
            m_new_annotations[m_current_name].push_back(annotation);
        else if (parent == "type_map_entry")
            m_new_types[m_current_name].push_back(annotation);
        else
            m_new_semantics[m_current_name].annotations.push_back(annotation);
        return;
    }
    if (element == "vertex_stream_map_entry") {
        // Unlike the other entries, a stream without a name is passed over and reading goes on.
        if (!entry_name)
            return;
        const char* type = find_attribute(attributes, "type");
        const char* semantic = find_attribute(attributes, "semantic");
        if ((type && *type && !is_identifier(type)) || (semantic && *semantic && !is_identifier(semantic))) {
            fail(("vertex stream \"" + std::string(entry_name) + "\" has a type or semantic that is no identifier")
                     .c_str());
            return;
        }
        Vertex_stream_map_entry& entry = m_new_streams[entry_name];
        entry.semantic = semantic ? semantic : "";
        entry.type = type ? type : "";
    }
}

void Annotation_map_reader::on_end_element(const char* name)
{
    (void)name;
    if (!m_element_stack.empty())
        m_element_stack.pop_back();
}

bool Annotation_map_reader::read_text(const std::string& text, std::string* problem)
{
    // Everything left from an earlier read is dropped, so one reader can take several documents.
    m_new_annotations.clear();
    m_new_semantics.clear();
    m_new_types.clear();
    m_new_streams.clear();
    m_element_stack.clear();
    m_current_name.clear();
    m_problem.clear();
    if (!create_parser()) {
        if (problem)
            *problem = "no XML parser";
        return false;
    }
    bool ok = true;
    if (XML_Parse(get_parser(), text.data(), static_cast<int>(text.size()), 1) == XML_STATUS_ERROR) {
        // A problem noted by a handler is more exact than the parser's own message for having been
        // stopped, so it is kept. The parser's text must be fetched before free_parser().
        if (m_problem.empty())
            m_problem = get_complete_error_string();
        ok = false;
    }
    free_parser();
    if (!ok || !m_problem.empty()) {
        if (problem)
            *problem = m_problem;
        return false;
    }
    // An entry replaces the caller's entry of the same name as a whole, and names that are not in
    // this document stay as they were.
    for (auto& entry : m_new_annotations)
        m_annotations[entry.first] = std::move(entry.second);
    for (auto& entry : m_new_semantics)
        m_semantics[entry.first] = std::move(entry.second);
    for (auto& entry : m_new_types)
        m_types[entry.first] = std::move(entry.second);
    if (m_streams)
        for (auto& entry : m_new_streams)
            (*m_streams)[entry.first] = std::move(entry.second);
    return true;
}

bool Annotation_map_reader::read_axml_file(const std::string& path, std::string* problem)
{
    // The pointer closes the file on every return below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        if (problem)
            *problem = "cannot be opened";
        return false;
    }
    std::string text;
    char buffer[8192];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        // Checked before the block is appended, so the text in memory never grows beyond the
        // limit.
        if (static_cast<long>(text.size() + got) > MAX_FILE_SIZE) {
            if (problem)
                *problem = "larger than " + std::to_string(MAX_FILE_SIZE) + " bytes";
            return false;
        }
        text.append(buffer, got);
    }
    // fread returns 0 both at the end and on an error; without this test a file read in part would
    // be parsed as if complete.
    if (std::ferror(file.get())) {
        if (problem)
            *problem = "cannot be read";
        return false;
    }
    return read_text(text, problem);
}

} // namespace GEN_FX
} // namespace QV
