// The compiler's side of the graph model: Korvid source files compiled into the shader
// descriptions that source-code node classes are made from, and the file search through which
// stored paths are found again. The compiler module owns one while it runs and hands it to the
// graph libraries made through it (Mod_compiler::get_graph_library_services).
#pragma once

#include "base/path/path.h"
#include "base/system/module.h"
#include "shadergraph/model/compiler_io.h"
#include "shadergraph/model/korvid_source.h"

#include <string>

namespace QV {
namespace SYNTAX_TREE {
class Compilation_unit;
}
namespace COMPILER {

// A value block laid out as `type` in the model's value form; false for what the model cannot
// carry (shaders, samplers, functions) and for nesting deeper than any parameter shows.
bool graph_value_from_block(const VSDK::IType* type, const char* block, Graph_value& value);

class Graph_source_compiler : public Korvid_source_compiler, public File_search {
public:
    // Reaches the path module for the named search paths while it exists.
    Graph_source_compiler();
    ~Graph_source_compiler() override;
    Graph_source_compiler(const Graph_source_compiler&) = delete;
    Graph_source_compiler& operator=(const Graph_source_compiler&) = delete;

    // Compiles through the running compiler module; without one every file is unreadable.
    void compile_file(const std::string& path, Korvid_source_info& info) override;
    // The built-in classes' shaders, generated as syntax trees and translated as one unit.
    void intrinsic_shaders(Korvid_source_info& info) override;
    bool is_state_variable(const std::string& name) const override;
    // "shader": the compiler's own shader search, then the path module's "shader" path; any
    // other kind: the path module's search path of that name.
    std::string search(const std::string& kind, const std::string& name) override;

    // The user types and shaders of a unit that compiled; the preview builds the parameter
    // lists of flattened shaders from it.
    static void describe_unit(SYNTAX_TREE::Compilation_unit* unit, Korvid_source_info& info);

private:
    SYSTEM::Access_module<PATH::Path_module> m_path;
};

} // namespace COMPILER
} // namespace QV
