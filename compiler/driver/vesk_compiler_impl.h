// The compiler object of the programming interface. It holds no compile state beyond its
// language level: compiles go to the compiler module, back-end queries to the registry. What
// it adds is the reading of options, the transfer of messages into the error object and the
// rule for when a unit is handed out.
#pragma once

#include "compiler/driver/compiler_options.h"
#include "compiler/graph_compiler/graph_compiler.h"
#include "compiler/vsdk/interface_impl.h"
#include "qv/vesk_compiler.h"

#include <string>
#include <vector>

namespace QV {
namespace COMPILER {

class Graph_library;

// The light names of the option "lights": pieces between commas, blanks after a comma
// dropped, empty pieces left out, every other character kept.
std::vector<std::string> split_light_names(const char* text);

// One light-state record per light, from the defaults and the options "internal_space" and
// "light_state%d_type", "light_state%d_spread", "light_state%d_distance_limit".
std::vector<GRAPH_COMPILER::Light_state_values>
read_light_states(const VSDK::ICompiler_options& options, size_t light_count);

// A group compile's settings, decoded once from its options: "environment", "volume" and the
// "lights" looked up in the library by name (a name not found is left out, though naming any
// light still enables the light loops), the light states, the external functions and count,
// and the flags "preserve_light_loop", "resolve_unsized_arrays", "ignore_literal" and
// "environment_swizzle_yz".
GRAPH_COMPILER::Graph_compiler::Options group_compile_options(const VSDK::ICompiler_options& options,
                                                              const Graph_library& library);

// One group compile, typed: the library's node it compiles, the graph compiler's settings and
// the front end's semantic switch ("use_new_semantics"). Callers inside the system build it;
// the programming interface's string options are read into it once.
struct Group_compile_request {
    std::string shader_name;
    GRAPH_COMPILER::Graph_compiler::Options settings;
    bool new_semantics = false;
};

Group_compile_request read_group_compile_request(const VSDK::ICompiler_options& options,
                                                 const Graph_library& library);

// The group compile of `compiler` (this system's compiler object; null answers null) as its
// `compile_group` makes it, from a typed request.
VSDK::ICompilation_unit* compile_group(VSDK::IVesk_compiler* compiler, VSDK::IGraph_library* library,
                                       VSDK::ICompiler_errors* errors, const Group_compile_request& request);

class Vesk_compiler_impl : public VSDK::Interface_impl<VSDK::IVesk_compiler> {
public:
    Vesk_compiler_impl() {}

    VSDK::Interface* get_interface(int id) override;

    VSDK::ICompiler_options* create_options() override;
    VSDK::ICompiler_errors* create_errors() override;
    VSDK::ICompilation_unit* compile_file(const char* file, VSDK::ICompiler_errors* errors,
                                          VSDK::ICompiler_options* options) override;
    VSDK::ICompilation_unit* compile_string(const char* text, VSDK::ICompiler_errors* errors,
                                            VSDK::ICompiler_options* options) override;
    VSDK::ICompilation_unit* compile(VSDK::IGraph_node* node, VSDK::ICompiler_errors* errors,
                                     VSDK::ICompiler_options* options) override;
    VSDK::ICompilation_unit* compile(VSDK::IAmbrel_node_class* graph_class,
                                     VSDK::ICompiler_errors* errors,
                                     VSDK::ICompiler_options* options) override;
    VSDK::ICompilation_unit* compile_group(VSDK::IGraph_library* library,
                                           VSDK::ICompiler_errors* errors,
                                           VSDK::ICompiler_options* options) override;
    // The unit of the request's node, with the unit's messages as one record in `errors`
    // when that is ours; null when the library or the node is missing.
    VSDK::ICompilation_unit* compile_group(const Graph_library* library, VSDK::ICompiler_errors* errors,
                                           const Group_compile_request& request);
    VSDK::ICompilation_unit* create_compilation_unit() override;
    int get_back_end_count() override;
    const char* get_back_end_type(int index) override;
    VSDK::ICompilation_unit* factor_ctor_dtor_main(const VSDK::IKvd_node_class* node_class) override;
    VSDK::IExecutable_shader* create_executable_shader(const VSDK::ICompilation_unit* unit,
                                                       const char* shader_name) override;
    VSDK::IExecution_environment* create_execution_environment() override;
    void set_korvid_version(Korvid_version version) override { m_version = version; }

    // Appends one record holding the messages, in their order, to the error object.
    static void copy_compiler_messages(const std::vector<SYNTAX_TREE::Compiler_error>& messages,
                                       Compiler_errors_wrapper* errors);

    // One record holding the problems of a graph compile that failed.
    static void copy_graph_problems(const std::vector<GRAPH_COMPILER::Graph_compiler::Problem>& problems,
                                    const Graph_node* node, Compiler_errors_wrapper* errors);

private:
    ~Vesk_compiler_impl() override {}

    // The settings every compile starts with: the language level and the analysis switch.
    void start_compile(const VSDK::ICompiler_options* options) const;
    void start_compile(bool new_semantics) const;
    // A compile from source text starts with those settings and empties the caller's error
    // object when it is one of ours; that one is returned (null otherwise).
    Compiler_errors_wrapper* start_source_compile(VSDK::ICompiler_errors* errors,
                                                  const VSDK::ICompiler_options* options) const;
    // The messages of the way to the unit, then the unit's own, go to the error object; a unit
    // with errors is released and null returned.
    static VSDK::ICompilation_unit* finish_source_compile(
        SYNTAX_TREE::Compilation_unit* unit,
        const std::vector<SYNTAX_TREE::Compiler_error>& messages, Compiler_errors_wrapper* own);

    Korvid_version m_version = KORVID_VERSION_1_1;
};

} // namespace COMPILER
} // namespace QV
