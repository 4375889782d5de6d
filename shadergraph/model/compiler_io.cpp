#include "shadergraph/model/compiler_io.h"
#include "shadergraph/model/graph_type.h"
#include "shadergraph/model/model_log.h"

#include "base/disk/replacement.h"
#include "base/hal/ospath.h"

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QV {
namespace COMPILER {

std::string format_message(const char* format, const std::string& a, const std::string& b)
{
    // Only "%s" and "%d" occur in the model's messages; each takes the next argument.
    std::string out;
    const std::string* args[] = {&a, &b};
    int next = 0;
    for (const char* p = format; *p; ++p) {
        if (p[0] == '%' && (p[1] == 's' || p[1] == 'd') && next < 2) {
            out += *args[next++];
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// The string's size is the room made so far; its capacity is what the text may take without
// a move. Room is made a little at a time within the capacity, so that the zeros a resize
// writes go in just before the text overwrites them, while those lines are in the cache,
// rather than all at once over a large text's whole estimate.
void Xml_writer::grow(size_t more)
{
    const size_t wanted = m_used + more;
    const size_t step = 16384;
    if (wanted > m_text.capacity()) {
        size_t capacity = m_text.capacity() < 256 ? 256 : m_text.capacity();
        while (capacity < wanted)
            capacity *= 2;
        m_text.reserve(capacity);
    }
    m_text.resize(std::min(m_text.capacity(), std::max(wanted, m_text.size() + step)));
}

void Xml_writer::close_start_tag()
{
    if (!m_open.empty() && !m_open.back().has_children) {
        put(">\n", 2);
        m_open.back().has_children = true;
    }
}

void Xml_writer::indent()
{
    const size_t blanks = 2 * m_open.size();
    std::memset(room(blanks), ' ', blanks);
}

void Xml_writer::start_element(const char* name)
{
    close_start_tag();
    indent();
    put('<');
    const size_t at = m_used;
    put(name, std::strlen(name));
    m_open.push_back({at, m_used - at, false});
}

void Xml_writer::end_element()
{
    if (m_open.empty())
        return;
    const Open_element element = m_open.back();
    m_open.pop_back();
    if (!element.has_children) {
        put("/>\n", 3);
        return;
    }
    indent();
    put("</", 2);
    // The name as its start tag wrote it, copied from the text itself once the room is made.
    char* at = room(element.name_length);
    std::memcpy(at, m_text.data() + element.name_at, element.name_length);
    put(">\n", 2);
}

void Xml_writer::write_attribute(const char* name, const char* value)
{
    put(' ');
    put(name, std::strlen(name));
    put("=\"", 2);
    if (value)
        put(value, std::strlen(value));
    put('"');
}

void Xml_writer::write_escaped_attribute(const char* name, const std::string& value)
{
    put(' ');
    put(name, std::strlen(name));
    put("=\"", 2);
    // Names and most values are plain printable ASCII, which escaping leaves as it is: they
    // go in without the copy that escaping makes.
    bool plain = true;
    for (char c : value) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7F || c == '<' || c == '>' || c == '&' || c == '"') {
            plain = false;
            break;
        }
    }
    if (plain) {
        put(value.data(), value.size());
    } else {
        const std::string escaped = escape_attribute(value);
        put(escaped.data(), escaped.size());
    }
    put('"');
}

void Xml_data_writer::write_attribute(const char* name, float value)
{
    // As "%g" prints in the C locale, whatever the user's locale.
    char buffer[32];
    const std::to_chars_result end =
        std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::general, 6);
    *end.ptr = '\0';
    m_writer->write_attribute(name, buffer);
}

void Xml_writer::write_attribute(const char* name, int value)
{
    char buffer[16];
    const std::to_chars_result end = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
    *end.ptr = '\0';
    write_attribute(name, buffer);
}

void Xml_writer::write_raw_block(const std::string& block)
{
    if (block.empty())
        return;
    close_start_tag();
    size_t start = 0;
    while (start < block.size()) {
        size_t end = block.find('\n', start);
        if (end == std::string::npos)
            end = block.size();
        indent();
        put(block.data() + start, end - start);
        put('\n');
        start = end + 1;
    }
}

void Xml_writer::reserve(size_t size)
{
    m_text.reserve(size);
}

void Xml_writer::write_private()
{
    // Each write makes the whole text afresh.
    m_text.clear();
    m_used = 0;
    m_open.clear();
    start_element("root");
    write_data();
    end_element();
    m_text.resize(m_used);
}

std::string Xml_writer::write_string()
{
    write_private();
    std::string text;
    text.swap(m_text);
    m_used = 0;
    return text;
}

bool Xml_writer::write_file(const char* path)
{
    if (!path || !*path) {
        errno = ENOENT;
        return false;
    }
    write_private();
    // Through a scratch file synced and renamed over the library, so that neither a full disk
    // nor a crash in between leaves less than the old file.
    const int error = DISK::replace_file(path, m_text);
    errno = error;
    return error == 0;
}

const char* Xml_reader::find_attribute(const char** attributes, const char* name)
{
    if (!attributes)
        return nullptr;
    // Handlers ask for several names of every element; most differ in their first letter.
    for (size_t i = 0; attributes[i]; i += 2)
        if (attributes[i][0] == name[0] && std::strcmp(attributes[i], name) == 0)
            return attributes[i + 1];
    return nullptr;
}

std::string Xml_reader::find_file(const char* name)
{
    if (name && *name && access(name, R_OK) == 0)
        return name;
    return std::string();
}

namespace {

struct Parser {
    XML_Parser handle;
    explicit Parser(Xml_reader* reader, void (*start)(void*, const char*, const char**), void (*end)(void*, const char*))
        : handle(XML_ParserCreate(nullptr))
    {
        XML_SetUserData(handle, reader);
        XML_SetElementHandler(handle, start, end);
    }
    ~Parser() { XML_ParserFree(handle); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;
};

} // namespace

void Xml_reader::log(Reader_message::Severity severity, const std::string& text, int number)
{
    m_messages.push_back({severity, text, number});
    const char* line = text.c_str();
    switch (severity) {
    case Reader_message::Error:
        QV_GRAPH_LOG(error(::QV::SYSTEM::M_COMP, LOG::ILogger::COMP, number, "%s", line));
        break;
    case Reader_message::Warning:
        QV_GRAPH_LOG(warning(::QV::SYSTEM::M_COMP, LOG::ILogger::COMP, number, "%s", line));
        break;
    case Reader_message::Info:
        QV_GRAPH_LOG(stat(::QV::SYSTEM::M_COMP, LOG::ILogger::IO, "%s", line));
        break;
    }
}

struct Xml_reader_access {
    static void start(void* data, const char* name, const char** attributes)
    {
        static_cast<Xml_reader*>(data)->start_element(name, attributes);
    }
    static void end(void* data, const char* name) { static_cast<Xml_reader*>(data)->end_element(name); }
};

bool Xml_reader::parse_string(const char* text)
{
    Parser parser(this, &Xml_reader_access::start, &Xml_reader_access::end);
    size_t length = text ? std::strlen(text) : 0;
    if (length > static_cast<size_t>(INT32_MAX))
        length = static_cast<size_t>(INT32_MAX);
    if (XML_Parse(parser.handle, text ? text : "", static_cast<int>(length), 1) == XML_STATUS_ERROR) {
        std::string reason = XML_ErrorString(XML_GetErrorCode(parser.handle));
        std::string line = std::to_string(XML_GetCurrentLineNumber(parser.handle));
        log(Reader_message::Error, reason + " at line " + line + "\n", 6);
        Korvid_message error;
        error.code = 93;
        error.file = "XML string";
        error.argument = reason;
        error.number = static_cast<int>(XML_GetCurrentLineNumber(parser.handle));
        error.text = "XML string error: " + reason + " at line " + line;
        append_error(Korvid_error(error));
        m_parse_failed = true;
    }
    return true;
}

bool Xml_reader::parse_file(const char* path)
{
    std::string given = path ? path : "";
    m_file_path = find_file(given.c_str());
    // Only a regular file of a bounded size is read: a FIFO would block the open until a
    // writer comes (hence the open that does not wait), a device such as /dev/zero never
    // ends and a folder holds no text.
    const std::int64_t MAX_FILE_BYTES = std::int64_t(1) << 30;
    const int fd = m_file_path.empty() ? -1 : ::open(m_file_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat status;
    FILE* file = nullptr;
    if (fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= MAX_FILE_BYTES)
        file = ::fdopen(fd, "r");
    if (!file && fd >= 0)
        ::close(fd);
    if (!file) {
        append_error(Korvid_error(Korvid_message::unreadable_file(given)));
        return false;
    }
    Parser parser(this, &Xml_reader_access::start, &Xml_reader_access::end);
    char buffer[8192];
    for (;;) {
        size_t got = std::fread(buffer, 1, sizeof buffer, file);
        bool final = got < sizeof buffer;
        if (XML_Parse(parser.handle, buffer, static_cast<int>(got), final) == XML_STATUS_ERROR) {
            std::string reason = XML_ErrorString(XML_GetErrorCode(parser.handle));
            std::string line = std::to_string(XML_GetCurrentLineNumber(parser.handle));
            log(Reader_message::Error, reason + " at line " + line + "\n", 6);
            Korvid_message error;
            error.code = 92;
            error.file = given;
            error.line = static_cast<int>(XML_GetCurrentLineNumber(parser.handle));
            error.argument = reason;
            error.number = error.line;
            error.text = "XML file error: " + reason + " at line " + line;
            append_error(Korvid_error(error));
            m_parse_failed = true;
            break;
        }
        if (final)
            break;
    }
    std::fclose(file);
    return true;
}

namespace {
bool can_read(const std::string& path) { return !path.empty() && access(path.c_str(), R_OK) == 0; }
} // namespace

std::string File_finder::search_file(const std::string& kind, const std::string& name) const
{
    std::string found = m_search ? m_search->search(kind, name) : std::string();
    if (found.empty() && kind == "shader" && can_read(name))
        found = name;
    return found;
}

std::string File_finder::crop_path(const std::string& kind, const std::string& path) const
{
    if (kind.empty() || path.empty())
        return std::string();
    const std::string full = HAL::Ospath::normpath(path);
    std::string answer = full;
    std::string tail;
    std::string rest = full;
    for (;;) {
        if (rest.empty())
            break;
        std::string directory, component;
        HAL::Ospath::split(rest, directory, component);
        // A root directory splits into itself; nothing further up can form a tail.
        if (directory.empty() || component.empty() || directory == rest)
            break;
        rest = directory;
        tail = HAL::Ospath::join(component, tail);
        std::string found = search_file(kind, tail);
        if (found.empty())
            continue;
        found = HAL::Ospath::normpath(found);
        if (found == full)
            return tail;
        answer = can_read(full) ? full : found;
    }
    return answer;
}

std::string File_finder::fix_file(const std::string& kind, const std::string& path,
                                  std::vector<Reader_message>* messages) const
{
    if (kind.empty() || path.empty())
        return std::string();
    if (path[0] == '/' && can_read(path))
        return path;
    if (kind == "shader") {
        std::string found = search_file(kind, path);
        if (!found.empty())
            return found;
    }
    const std::string normal = HAL::Ospath::normpath(path);
    std::string found = m_search ? m_search->search(kind, normal) : std::string();
    if (found.empty() && m_search)
        found = m_search->search(kind, HAL::Ospath::basename(normal));
    if (!found.empty())
        return HAL::Ospath::normpath(found);
    if (kind == "shader" || kind == "texture") {
        const std::string text = kind + " path: " + path + "  not found\n";
        QV_GRAPH_LOG(warning(::QV::SYSTEM::M_COMP, kind == "shader" ? LOG::ILogger::IO : LOG::ILogger::IMG, 16,
                             "%s", text.c_str()));
        if (messages)
            messages->push_back({Reader_message::Warning, text, 16});
    }
    return path;
}

} // namespace COMPILER
} // namespace QV
