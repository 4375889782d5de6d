// Repairs of graphs loaded into the shader database before code is made from them.
#ifndef SHADERDB_SHADERDB_COMPILE_H
#define SHADERDB_SHADERDB_COMPILE_H

#include "qv/generated_shader.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

#include <cstdint>
#include <sstream>

#include <cstddef>
#include <string>
#include <vector>

namespace QV {
namespace SHADERDB {

// Renames the interface inputs of a packaged graph whose names (up to the first "." or "[")
// are longer than 100 characters, keeping the old name in an "external_name" annotation.
// True when the class had such names.
bool fix_long_parameter_names(VSDK::IVesk_graph* graph, VSDK::IGraph_library* library, const char* class_name);

// Generated code of the library's node or class "shader_name" for the back end ("GL", "FX",
// "Swrc"), one reference for the caller, or null. The options are checked and completed
// ("primary_output", "shader_name", "compile_as_brdf_class"); mismatched colour and vector
// attachments around the shader are repaired first. `errors` may be null. The caller holds
// the SDK lock.
VSDK::IGenerated_shader* generate_korvid_shader(const char* language, VSDK::IVesk_compiler* compiler,
                                                VSDK::ICompiler_options* options, VSDK::IGraph_library* library,
                                                VSDK::ICompiler_errors* errors);

// The messages of the list, one line each: "(line): E<code>  text".
std::string format_errors(VSDK::ICompiler_errors* errors);
// Writes the library for inspection to directory + name + suffix (made legal) + ".xkvd";
// without name and suffix the base name tells the library object apart.
void dump_graphlib(VSDK::IGraph_library* library, const std::string& directory, const char* name,
                   const char* suffix);

namespace DETAIL {

// "shader_name" and "shader_type" set, the type one of the accepted ones.
bool are_valid_options(VSDK::ICompiler_options* options);
// The path of the first part of the type (an array's first element, a struct's fields in
// order) that is a colour (want_color) or a floating value.
bool recursive_find_typed_param(bool want_color, VSDK::IType* type, const std::string& path, std::string& found);

// Cuts every attachment between a colour and a three-component float vector in the graph
// around a shader and puts a converter node in between, so that every hop joins equal types.
class Fix_shader_graph_attachments {
public:
    struct Attachment {
        std::string from_node;
        std::string from_parameter;
        std::string to_node;
        std::string to_parameter;
        bool types_differ = false;
        bool operator<(const Attachment& other) const;
        bool same_as(const Attachment& other) const;
    };
    using Trace_stream = std::ostringstream;

    Fix_shader_graph_attachments(VSDK::IVesk_compiler* compiler, VSDK::IGraph_library* library)
        : m_compiler(compiler), m_library(library)
    {
    }

    bool analyze_shader_graph(const char* name);
    void find_shader_attachments(const std::string& name, std::vector<std::string>& names);
    void find_attachments(VSDK::IGraph_node* node, int kind, std::vector<std::string>& names);
    void fix_attachments();
    std::string get_new_node_name();
    const std::vector<Attachment>& get_attachments() const { return m_attachments; }
    std::uint32_t get_mismatch_count() const { return m_mismatches; }

    static const char* const CONVERTER_SOURCE;

private:
    void trace(const char* text);
    void trace(const Trace_stream& stream) { trace(stream.str().c_str()); }

    std::vector<Attachment> m_attachments;
    VSDK::IVesk_compiler* m_compiler;
    VSDK::IGraph_library* m_library;
    std::string m_shader_name;
    std::uint32_t m_counter = 0;
    std::uint32_t m_mismatches = 0;
};

void fix_shadergraph_attachments(VSDK::IVesk_compiler* compiler, VSDK::IGraph_library* library,
                                 const char* shader_name);


class Fix_long_parameter_names {
public:
    struct Ambr_field {
        std::string name;
        bool is_input;
    };
    static const std::size_t NAME_LIMIT = 100;

    explicit Fix_long_parameter_names(VSDK::IGraph_library* library) : m_library(library) {}

    bool analyze_shader(const char* class_name);
    void fix_long_parameter_names(VSDK::IVesk_graph* graph);
    const std::vector<Ambr_field>& get_fields() const { return m_fields; }

    // The short name of a long one: "crc", its CRC-32 in hex, "_" and its last 16
    // characters, made legal so that it never reads as a member path.
    static std::string short_name(const std::string& name);

private:
    VSDK::IGraph_library* m_library;
    std::string m_class_name;
    std::vector<Ambr_field> m_fields;
};

} // namespace DETAIL
} // namespace SHADERDB
} // namespace QV

#endif
