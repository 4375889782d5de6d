// Bases of the model's XML files: a writer that builds an indented document in memory, and a
// reader that drives expat over a string or a file and keeps what went wrong.
#pragma once

#include "shadergraph/model/compiler_library.h"

#include <cstring>
#include <string>
#include <vector>

namespace QV {
namespace COMPILER {

// Documents have no XML declaration, one element "root", two blanks of indent per level and
// "/>" for childless elements.
class Xml_writer {
public:
    Xml_writer() = default;
    virtual ~Xml_writer() = default;

    void start_element(const char* name);
    void end_element();
    // Writes the value as it stands; callers escape.
    void write_attribute(const char* name, const char* value);
    void write_attribute(const char* name, int value);
    // Escapes the value as escape_attribute does, straight into the text.
    void write_escaped_attribute(const char* name, const std::string& value);
    // Copies an XML text block (re-serialised by the reader) in at the current depth.
    void write_raw_block(const std::string& block);

    std::string write_string();
    // Writes beside the target and renames over it, so a failed save keeps the old file.
    bool write_file(const char* path);

protected:
    virtual void write_data() = 0;
    // Room for a text of about this size, so that a large one is not copied as it grows.
    void reserve(size_t size);

private:
    // The name stays where its start tag wrote it in the text.
    struct Open_element {
        size_t name_at;
        size_t name_length;
        bool has_children;
    };
    void write_private();
    void close_start_tag();
    void indent();
    // The text is written into room made ahead, `m_used` bytes of it so far: a write is a
    // bounds check and a copy, where appending to the string asks its size and capacity on
    // every piece.
    char* room(size_t count)
    {
        if (m_text.size() - m_used < count)
            grow(count);
        char* at = &m_text[0] + m_used;
        m_used += count;
        return at;
    }
    void put(const char* text, size_t count)
    {
        if (count)
            std::memcpy(room(count), text, count);
    }
    void put(char c) { *room(1) = c; }
    void grow(size_t more);

    std::string m_text;
    size_t m_used = 0;
    std::vector<Open_element> m_open;
};

// The narrow face of a writer handed to the editor's and the renderer's callbacks, so that
// they add their own elements inside a document being written. Values are escaped.
class Xml_data_writer {
public:
    explicit Xml_data_writer(Xml_writer* writer) : m_writer(writer) {}
    virtual ~Xml_data_writer() = default;

    virtual void start_element(const char* name) { m_writer->start_element(name); }
    virtual void end_element() { m_writer->end_element(); }
    virtual void write_attribute(const char* name, const char* value)
    {
        m_writer->write_escaped_attribute(name, value ? value : "");
    }
    // Six significant digits, as "%g" prints them.
    virtual void write_attribute(const char* name, float value);

private:
    Xml_writer* m_writer;
};

// The kinds tell the callbacks apart: a node's editor data and the renderer's data.
class Gui_data_writer : public Xml_data_writer {
public:
    using Xml_data_writer::Xml_data_writer;
};
class Render_data_writer : public Xml_data_writer {
public:
    using Xml_data_writer::Xml_data_writer;
};

// A reader's message as its caller receives it; the same message went to the process's
// logger (compiler module) with its number when it was made.
struct Reader_message {
    enum Severity { Error, Warning, Info };
    Severity severity;
    std::string text;
    int number = 0;
};

class Xml_reader {
public:
    Xml_reader() = default;
    virtual ~Xml_reader() = default;

    static const char* find_attribute(const char** attributes, const char* name);

    bool parse_string(const char* text);
    bool parse_file(const char* path);

    const std::vector<Korvid_error>& errors() const { return m_errors; }
    const std::vector<Reader_message>& messages() const { return m_messages; }
    const std::string& get_file_path() const { return m_file_path; }
    void append_error(const Korvid_error& error) { m_errors.push_back(error); }
    // Keeps the message for the caller and logs it: errors and warnings in category comp with
    // their number, information as statistics of category io.
    void log(Reader_message::Severity severity, const std::string& text, int number = 0);
    // Keeps a message that was logged where it was made (a nested reader's, a search's).
    void relay(const Reader_message& message) { m_messages.push_back(message); }
    // Whether the parse stopped on an XML error.
    bool parse_failed() const { return m_parse_failed; }

protected:
    friend struct Xml_reader_access;
    virtual void start_element(const char* name, const char** attributes) = 0;
    virtual void end_element(const char* name) = 0;
    virtual std::string find_file(const char* name);

    std::string m_file_path;

private:
    std::vector<Korvid_error> m_errors;
    std::vector<Reader_message> m_messages;
    bool m_parse_failed = false;
};

// Where stored file names are looked up: the compiler's shader search for kind "shader", the
// named search paths for "texture" and other kinds. The model cannot reach the compiler
// driver or the path module itself (they sit above it), so whoever creates a library or a
// finder hands one over; without one only names that can be read as they stand are found.
class File_search {
public:
    virtual ~File_search() = default;
    // The path under which the file is found for that kind, or empty.
    virtual std::string search(const std::string& kind, const std::string& name) = 0;
};

// Turns file paths into the shortest form the search path finds again (when paths are
// stored) and back into usable paths (when stored paths are read). No state but the search
// it is given (borrowed; may be null).
class File_finder {
public:
    explicit File_finder(File_search* search) : m_search(search) {}

    // The shortest trailing part of path under which the kind's search finds that very file;
    // the normalised path when no tail does and the file there can be read; otherwise the
    // last other file a tail found. Empty for an empty kind or path.
    std::string crop_path(const std::string& kind, const std::string& path) const;
    // An absolute readable path unchanged; else what the search finds for the normalised path
    // or, failing that, its base name; else the path unchanged, with a warning for the kinds
    // "shader" and "texture" appended to messages when given.
    std::string fix_file(const std::string& kind, const std::string& path,
                         std::vector<Reader_message>* messages = nullptr) const;

private:
    std::string search_file(const std::string& kind, const std::string& name) const;

    File_search* m_search;
};

// printf-style formatting of the messages.
std::string format_message(const char* format, const std::string& a = std::string(), const std::string& b = std::string());

} // namespace COMPILER
} // namespace QV
