// The annotation map: an XML file that gives effect parameters their semantics and user-interface
// annotations, and the vertex streams their semantics and types. The reader fills four maps that
// the generator consults while it writes declarations.
#pragma once

#include "base/xml/xml.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace GEN_FX {

struct Fx_annotation {
    std::string type;
    std::string name;
    // Printed as it stands: a "string" value is kept as a quoted, escaped effect literal, any
    // other value is a checked number or boolean text.
    std::string value;
    // -1 for a fixed value; otherwise the argument of the source annotation that gives it.
    int member_index = -1;
};
typedef std::vector<Fx_annotation> Fx_annotation_list;

struct Semantic_map_entry {
    std::string semantic;
    Fx_annotation_list annotations;
};

struct Vertex_stream_map_entry {
    std::string semantic;
    std::string type;
};

typedef std::unordered_map<std::string, Fx_annotation_list> Annotation_map;
typedef std::unordered_map<std::string, Semantic_map_entry> Semantic_map;
typedef std::unordered_map<std::string, Vertex_stream_map_entry> Vertex_stream_map;

class Annotation_map_reader : public XML::Xml<Annotation_map_reader> {
public:
    // `streams` may be null: vertex stream entries are then passed over.
    Annotation_map_reader(Annotation_map& annotations, Semantic_map& semantics, Annotation_map& types,
                          Vertex_stream_map* streams);

    // Reads the document. False, with the maps untouched and `problem` set, when the text is not
    // well-formed XML or an entry is unusable; partial data never reaches the maps.
    bool read_text(const std::string& text, std::string* problem);
    // Reads the file at `path` (a path already resolved by the caller). False when it cannot be
    // opened or read, with `problem` set; the maps are then untouched.
    bool read_axml_file(const std::string& path, std::string* problem);

    // Handlers of the XML parser.
    void on_start_element(const char* name, const char** attributes);
    void on_end_element(const char* name);
    void on_character_data(const char*, int) {}

    // The value of the first attribute pair named `name`, or null.
    static const char* find_attribute(const char** attributes, const char* name);

    // The largest annotation map file read: far beyond any real map, and small enough that a
    // hostile file cannot exhaust memory.
    static constexpr long MAX_FILE_SIZE = 8L * 1024 * 1024;

private:
    Annotation_map& m_annotations;
    Semantic_map& m_semantics;
    Annotation_map& m_types;
    Vertex_stream_map* m_streams;
    // What the document gives, applied to the maps only when it was read whole.
    Annotation_map m_new_annotations;
    Semantic_map m_new_semantics;
    Annotation_map m_new_types;
    Vertex_stream_map m_new_streams;
    std::vector<std::string> m_element_stack;
    std::string m_current_name;
    std::string m_problem;
};

// An annotation value as effect text: a string becomes a quoted literal with quotes, backslashes
// and control characters escaped; any other type must be a number, a boolean or a brace list of
// numbers, else false.
bool make_annotation_value(const std::string& type, const std::string& value, std::string* out);

// Names, types, semantics and profiles are written into the effect as they stand: only
// identifiers are taken, so that no file or option can put other code into it.
bool is_identifier(const char* text);

} // namespace GEN_FX
} // namespace QV
