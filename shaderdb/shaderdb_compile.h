// Repairs of graphs loaded into the shader database before code is made from them.
#ifndef SHADERDB_SHADERDB_COMPILE_H
#define SHADERDB_SHADERDB_COMPILE_H

#include "qv/vesk_graph.h"

#include <cstddef>
#include <string>
#include <vector>

namespace QV {
namespace SHADERDB {

// Renames the interface inputs of a packaged graph whose names (up to the first "." or "[")
// are longer than 100 characters, keeping the old name in an "external_name" annotation.
// True when the class had such names.
bool fix_long_parameter_names(VSDK::IVesk_graph* graph, VSDK::IGraph_library* library, const char* class_name);

// The messages of the list, one line each: "(line): E<code>  text".
std::string format_errors(VSDK::ICompiler_errors* errors);
// Writes the library for inspection to directory + name + suffix (made legal) + ".xkvd";
// without name and suffix the base name tells the library object apart.
void dump_graphlib(VSDK::IGraph_library* library, const std::string& directory, const char* name,
                   const char* suffix);

namespace DETAIL {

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
