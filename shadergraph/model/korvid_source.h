// What the graph model needs of the Korvid compiler: a source file compiled into the shaders
// it declares, each described by what a node class shows of it. The compiler driver sits
// above the model, so it implements Korvid_source_compiler and installs it
// (Graph_library::set_source_compiler); the model never includes the compiler's headers.
#pragma once

#include "shadergraph/model/compiler_graph_node.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace COMPILER {

class Source_node_class;

// One problem of loading a library or compiling a source file: a compiler message record.
struct Korvid_error {
    int code = 0;
    std::string file;
    int line = 0;
    std::string argument;
    std::string text;      // the message as logged
};

struct Korvid_parameter_info {
    Itype_ref type;                     // the declared type
    std::string name;
    bool has_default = false;           // a literal default, in default_value
    Graph_value default_value;
    // The default is an expression of the shading state or of other inputs, so nodes ignore
    // any literal and leave the input to that expression.
    bool dependent_default = false;
    std::vector<Graph_annotation> annotations;
};

struct Korvid_shader_info {
    enum Kind { Shader = 0, Technique = 1, Bsdf = 2 };
    std::string name;
    int kind = Shader;
    std::vector<Korvid_parameter_info> inputs;
    std::vector<Korvid_parameter_info> outputs;
    std::vector<Graph_annotation> annotations;   // of the declaration
    bool has_main = false;
    int technique_count = 0;
    // State the shader's code reads: state-variable and state-function names, and whether it
    // loops over the lights.
    std::set<std::string> state_variables_used;
    std::set<std::string> state_functions_used;
    bool uses_lights = false;
};

struct Korvid_source_info {
    std::vector<Korvid_shader_info> shaders;     // in declaration order
    std::vector<Itype_ref> user_types;           // structures and enumerations, declaration order
    std::vector<Korvid_error> errors;            // non-empty: the file did not compile
};

class Korvid_source_compiler {
public:
    virtual ~Korvid_source_compiler() = default;
    // Compiles the file; a file that cannot be read is one error of code 28.
    virtual void compile_file(const std::string& path, Korvid_source_info& info) = 0;
    // The built-in shaders, which have no source file.
    virtual void intrinsic_shaders(Korvid_source_info& info) { (void)info; }
    // Whether a name is a state variable of the shading state (node inputs of such names feed
    // that variable and survive class changes).
    virtual bool is_state_variable(const std::string& name) const { (void)name; return false; }
};

// One compiled source file, shared by the classes made from its shaders. Reloading compiles
// the file again and tells every class, which re-derives its parameters unless the new
// compile failed.
class Compiled_korvid_source {
public:
    Compiled_korvid_source(const std::string& path, Korvid_source_info info)
        : m_path(path), m_info(std::move(info)) {}
    Compiled_korvid_source(const Compiled_korvid_source&) = delete;
    Compiled_korvid_source& operator=(const Compiled_korvid_source&) = delete;

    const std::string& get_path() const { return m_path; }
    const Korvid_source_info& get_info() const { return m_info; }
    bool has_errors() const { return !m_info.errors.empty(); }
    const Korvid_shader_info* find_shader(const std::string& name) const;

    void add_reference(Source_node_class* user);
    void remove_reference(Source_node_class* user);
    bool has_references() const { return !m_users.empty(); }

    // Compiles the file again through the installed compiler (without one: an error) and
    // tells the registered classes in registration order.
    void reload();

private:
    std::string m_path;
    Korvid_source_info m_info;
    std::vector<Source_node_class*> m_users;
};

} // namespace COMPILER
} // namespace QV
