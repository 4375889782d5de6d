// What the graph model needs of the Korvid compiler: a source file compiled into the shaders
// it declares, each described by what a node class shows of it. The compiler driver sits
// above the model, so it implements Korvid_source_compiler and installs it
// and hands it to every graph library it creates (Graph_library_services); the model never
// includes the compiler's headers.
#pragma once

#include "shadergraph/model/compiler_graph_node.h"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace COMPILER {

class Source_node_class;

// One compiler message: where it applies, its catalogue code and argument, and the text as
// it was logged.
struct Korvid_message {
    enum Severity { ERROR = 0, WARNING = 1, NOTE = 2 };
    int code = 0;
    std::string file;
    int line = 0;
    int start_offset = 0;
    int end_offset = 0;
    std::string argument;
    int number = 0;
    int severity = ERROR;
    std::string text;

    // Code 28, "Unable to open file '%s'.", for a path, without a place in it.
    static Korvid_message unreadable_file(const std::string& path);
};

// The messages of one compile or one problem of loading a library: the errors, and every
// message in its order. The compiler driver hands these out through the programming
// interface; the library reader makes one of each failure, holding one error.
class Korvid_error {
public:
    Korvid_error() = default;
    // A record of that one error.
    explicit Korvid_error(const Korvid_message& error) { append_error(error); }

    // Into the message list, and into the error list as well when it is an error.
    void append_message(const Korvid_message& message);
    // Into both lists, whatever its severity.
    void append_error(const Korvid_message& error);
    void append_errors(const std::vector<Korvid_message>& errors);

    // The first error, else the first message; a blank message in an empty record.
    const Korvid_message& first() const;

    std::string file;
    std::vector<Korvid_message> errors;
    std::vector<Korvid_message> messages;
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
    // The names of the techniques declared for this class, in name order; each is a
    // technique class of the same source.
    std::vector<std::string> techniques;
    // State the shader's code reads: state-variable and state-function names, and whether it
    // loops over the lights.
    std::set<std::string> state_variables_used;
    std::set<std::string> state_functions_used;
    bool uses_lights = false;
};

struct Korvid_source_info {
    std::vector<Korvid_shader_info> shaders;     // in declaration order
    std::vector<Itype_ref> user_types;           // structures and enumerations, declaration order
    std::vector<Korvid_message> errors;          // non-empty: the file did not compile
};

// Technique names that belong together: an exporter makes one group of a graph's techniques
// of each set.
using Technique_set = std::set<std::string>;

// Keeps an array of technique sets pairwise disjoint while sets are added: a new set joins
// every set it shares a name with, in the place of the first of them, so adding a set that is
// already covered changes nothing. The sets already in the array are joined first; the
// array holds the result after finish() (or destruction).
class Technique_set_merger {
public:
    explicit Technique_set_merger(std::vector<Technique_set>& sets);
    ~Technique_set_merger() { finish(); }
    Technique_set_merger(const Technique_set_merger&) = delete;
    Technique_set_merger& operator=(const Technique_set_merger&) = delete;

    void add(const Technique_set& set);
    void finish();

private:
    std::vector<Technique_set>& m_out;
    std::vector<Technique_set> m_sets;    // emptied when joined into an earlier one
    std::vector<bool> m_alive;
    std::map<std::string, size_t> m_owner;   // name -> the set holding it
    bool m_finished = false;
};

// Merges every two sets of the array that share a name, until the sets are pairwise disjoint.
void merge_technique_sets(std::vector<Technique_set>& sets);

// When the shader declares techniques, adds the set of their names; then the same for each of
// its technique classes (found in the same source), in name order, at every depth.
void collect_techniques(const Korvid_source_info& source, const Korvid_shader_info& shader,
                        Technique_set_merger& merger);

class Korvid_source_compiler {
public:
    virtual ~Korvid_source_compiler() = default;
    // Compiles the file; a file that cannot be read is one error of code 28.
    virtual void compile_file(const std::string& path, Korvid_source_info& info) = 0;
    // The shaders of the built-in classes, compiled from the Korvid code the compiler
    // generates for them; they have no source file. Asked once while the class generator's
    // lists exist (Graph_node_class_generator).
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
    // `compiler` (may be null) is what compiled it, and compiles it again on reload.
    Compiled_korvid_source(const std::string& path, Korvid_source_info info, Korvid_source_compiler* compiler = nullptr)
        : m_path(path), m_info(std::move(info)), m_compiler(compiler) {}
    Compiled_korvid_source(const Compiled_korvid_source&) = delete;
    Compiled_korvid_source& operator=(const Compiled_korvid_source&) = delete;

    const std::string& get_path() const { return m_path; }
    const Korvid_source_info& get_info() const { return m_info; }
    bool has_errors() const { return !m_info.errors.empty(); }
    Korvid_source_compiler* get_compiler() const { return m_compiler; }
    const Korvid_shader_info* find_shader(const std::string& name) const;

    void add_reference(Source_node_class* user);
    void remove_reference(Source_node_class* user);
    bool has_references() const { return !m_users.empty(); }

    // Compiles the file again through its compiler (without one: an error) and tells the
    // registered classes in registration order.
    void reload();

private:
    std::string m_path;
    Korvid_source_info m_info;
    Korvid_source_compiler* m_compiler;
    std::vector<Source_node_class*> m_users;
};

} // namespace COMPILER
} // namespace QV
