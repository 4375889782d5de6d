// The compiler module ("COMP"): starts and stops the compiler's sub-modules and keeps the
// shader search path, the directories in which Korvid files named by a bare name are found.
#ifndef COMPILER_DRIVER_MOD_COMPILER_H
#define COMPILER_DRIVER_MOD_COMPILER_H

#include "base/path/path.h"
#include "base/system/module.h"
#include "compiler/driver/graph_compiler_host.h"
#include "compiler/graph_compiler/graph_compiler.h"
#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/korvid_source.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
class Compilation_unit;
class Compiler_link;
struct Compiler_services;
class Scope;
class St_node;
} // namespace SYNTAX_TREE
namespace VSDK {
class ICompilation_unit;
class ICompiler_options;
} // namespace VSDK
namespace COMPILER {
class Ambrel_node_class;
class Generated_shader;
class Graph_library;
class Graph_source_compiler;
class Graph_node;

// The entries of the first list followed by those of the second.
template <class T>
std::vector<T> operator+(const std::vector<T>& first, const std::vector<T>& second)
{
    std::vector<T> joined(first);
    joined.insert(joined.end(), second.begin(), second.end());
    return joined;
}

} // namespace COMPILER
} // namespace QV

namespace QV {
namespace COMPILER {

class Mod_compiler : public SYSTEM::Module {
public:
    // Language levels a compile may ask for.
    enum Korvid_version : int {
        KORVID_0_9 = 0,
        KORVID_1_0 = 1,
        KORVID_1_1 = 2,
        KORVID_1_2 = 3,
        KORVID_DEFAULT = KORVID_1_1
    };

    // One compiled imported module: the cache holds one reference on its unit (null when the
    // file could not be read or its parse reported messages), the messages of reading and
    // parsing it, and the path it was found under (empty when it was not found). Copies share
    // the unit without a reference of their own.
    struct Precompiled_file_cache_rec {
        SYNTAX_TREE::Compilation_unit* unit = nullptr;
        std::vector<SYNTAX_TREE::Compiler_error> messages;
        std::string path;
        // While the module is being compiled: an import of it from inside is a cycle.
        bool compiling = false;
    };
    typedef std::unordered_map<std::string, Precompiled_file_cache_rec> Module_cache;

    // Creates the module (mod_compiler), takes the path module, starts the sub-modules and
    // reads the named search path "shader" into the shader search path. True. A module that
    // runs already is kept as it is.
    static bool init();
    // Stops the sub-modules and destroys the module; nothing when it does not run.
    static void exit();

    // The unit every compile imports as "standard", borrowed; null while the compiler does not
    // run. It is built on first use (its translation is most of what starting would cost);
    // while it is being built, its own passes asking for it get null, as before one existed.
    static SYNTAX_TREE::Compilation_unit* get_std_cunit();
    // Takes over one reference on `unit` (null clears) and releases the unit held before.
    static void set_std_cunit(SYNTAX_TREE::Compilation_unit* unit);
    // Whether a standard unit is held that get_std_cunit built (not one handed in).
    static bool has_own_std_cunit();
    // Forgets the standard unit without releasing it: it stays to the process's end.
    static void abandon_std_cunit();
    // Starts building the standard unit on a thread of its own when none is held or being
    // built, so that a compile's parse and the unit's translation run side by side; the next
    // get_std_cunit waits for it.
    static void start_std_cunit_ahead();
    // The standard unit for a compile about to translate. While one built ahead is still
    // building its environment, it comes as soon as its declarations are walked, with
    // `handover` told how to wait for the rest; otherwise as get_std_cunit gives it.
    static SYNTAX_TREE::Compilation_unit* get_std_cunit_walked(SYNTAX_TREE::Standard_handover& handover);
    // What the compiler hands every unit it makes: its operations, bound to this compiler
    // until it stops.
    SYNTAX_TREE::Compiler_services get_compiler_services() const;

    // Process-wide language level of the running compiler.
    void set_korvid_language_compatibility(Korvid_version version) { m_compatibility = version; }
    // "0.9", "1", "1.0", "1.1" or "1.2" exactly; false, and the level unchanged, for any other.
    bool set_korvid_language_compatibility(const std::string& text);
    Korvid_version get_korvid_language_compatibility() const { return m_compatibility; }
    // The compiler's own language version, "1.1".
    static std::string get_korvid_language_version();

    // Whether compiles use the newer semantic analysis.
    void set_new_semantic(bool on) { m_new_semantic = on; }
    bool use_new_semantic() const { return m_new_semantic; }

    // The standard library's declarations as a new tree (the caller owns it), the same at
    // every call: operators, constructors and conversions, textures and samplers, handle
    // types, intrinsic functions and state variables, in that order.
    typedef std::vector<std::string> Type_names;
    static SYNTAX_TREE::St_node* create_stdlib_declarations();
    // `count` parameter subtrees follow; no parameter list without parameters.
    static SYNTAX_TREE::St_node* make_function_declaration(const char* result_type,
                                                           const char* name, int count, ...);
    // A mode other than exactly "in" becomes a mode node.
    static SYNTAX_TREE::St_node* make_parameter(const char* type, const char* name,
                                                const char* mode);
    static SYNTAX_TREE::St_node* make_variable(const char* type, const char* name,
                                               bool is_array);
    // T op(T x) for every T.
    static void make_unary_operator_declarations(Type_names types, const char* op,
                                                 SYNTAX_TREE::St_node* list);
    // T op(T x, T y), and the mixes with the scalar when T is not the scalar.
    static void make_binary_operator_declarations(Type_names types, const char* op,
                                                  const char* scalar, SYNTAX_TREE::St_node* list);
    // T op(inout T x, T y), and T op(inout T x, S y) when T is not the scalar.
    static void make_assignment_operator_declarations(Type_names types, const char* op,
                                                      const char* scalar,
                                                      SYNTAX_TREE::St_node* list);
    static void add_vector_constructors(SYNTAX_TREE::St_node* list, int size);
    static void add_matrix_constructors(SYNTAX_TREE::St_node* list, int rows, int columns);
    static void add_texture_samplers(SYNTAX_TREE::St_node* list);
    static void add_state_variable_declarations(SYNTAX_TREE::St_node* list);

    // Compiled imported modules by name.
    Module_cache& get_module_cache() { return m_module_cache; }

    // Compiles source text; `file_name` names it in messages and node positions only. Null
    // when the parser built no tree; else the unit with one reference for the caller, with
    // the messages of translation and analysis inside. Parse messages go to `messages`.
    SYNTAX_TREE::Compilation_unit* pre_compile(const char* file_name, const char* text,
                                               std::vector<SYNTAX_TREE::Compiler_error>* messages);
    // Reads the file from the search path and compiles it. Null, with "Unable to open file
    // '%s'." in `messages`, when it cannot be read; null when a message list is given and the
    // parse put any message in it. `messages` and `found_path` may be null.
    SYNTAX_TREE::Compilation_unit* pre_compile(const char* file_name,
                                               std::vector<SYNTAX_TREE::Compiler_error>* messages,
                                               std::string* found_path);
    // The imported module of that name, compiled on its first request and kept until it is
    // invalidated; borrowed. The record's messages and path are copied out. A module that is
    // asked for while it is being compiled (an import cycle) answers null with a message.
    SYNTAX_TREE::Compilation_unit* get_compiled_module(const char* name,
                                                       std::vector<SYNTAX_TREE::Compiler_error>* messages,
                                                       std::string* found_path);
    // Drops the module; the next request compiles it again. Importers keep their references.
    void invalidate_compiled_module(const char* name);

    // A scene's shader compiled through the graph compiler with its settings as the caller
    // built them, once: a new unit with one reference, or null. A material instance on its own (no
    // instance path) is drawn through its surface, with its other components merged around
    // it; any other node is compiled as it is.
    SYNTAX_TREE::Compilation_unit* compile_graph(const Graph_node* node,
                                                 GRAPH_COMPILER::Graph_compiler::Options options);
    // The units graph compiles read the node classes from.
    Graph_compiler_units& get_graph_compiler_units() { return *m_graph_units; }
    // The source compiler and file search every graph library made through the compiler is
    // given; both null while the module is not started.
    Graph_library_services get_graph_library_services() const;

    // Code of the named back end, owned by the caller; null when there is no such back end
    // or it made nothing. With "dfa" set to "true", dead code is removed first.
    Generated_shader* generate_shader(const VSDK::ICompilation_unit* unit, const char* language,
                                      const VSDK::ICompiler_options* options);

    // The front end's expression parse, and its file reading through the search path.
    SYNTAX_TREE::St_node* parse_expression(const char* text,
                                           std::vector<SYNTAX_TREE::Compiler_error>* messages) const;
    char* read_source_file(const char* name, std::string* found_path);
    // The chain of scopes in effect at that source line (the caller frees it with
    // Scope::destroy), or null.
    SYNTAX_TREE::Scope* get_scope_at_line(SYNTAX_TREE::Compilation_unit* unit,
                                                       const char* file, int line);

    // Replaces the search path by a ":"-separated list; null or empty leaves it empty.
    void set_shader_path(const char* list);
    // Appends a list to the search path; null or empty changes nothing.
    void add_shader_paths(const char* list);
    // The directories of the search path (owned by the module, valid until the path next
    // changes); their number goes to `count`.
    const char* const* get_shader_path(int* count) const;
    // The joined search path.
    const std::string& get_shader_path() const { return m_shader_path; }
    void reset_shader_search_paths();

    // The file a Korvid name stands for: the name itself when such a file exists, else the
    // first directory of the search path that holds it, else the first that holds it with
    // its first letter in lower case (that spelling is looked for along the search path
    // only). Empty for an empty name and when nothing matches.
    std::string find_shaderfile(const std::string& name) const;

private:
    Mod_compiler();
    ~Mod_compiler() override;

    void delete_shader_search_path_cache();
    void rebuild_shader_search_path_cache();

    // Takes over a unit built ahead once its builder is done; under the compiler's lock.
    static void collect_std_cunit_ahead();

    static std::atomic<SYNTAX_TREE::Compilation_unit*> m_std_cunit;

    SYSTEM::Access_module<PATH::Path_module> m_path_module;
    Module_cache m_module_cache;
    std::unique_ptr<Graph_compiler_units> m_graph_units;
    std::unique_ptr<Graph_source_compiler> m_graph_sources;
    // Held by every unit the compiler made; cut when it stops.
    std::shared_ptr<SYNTAX_TREE::Compiler_link> m_link;
    // Whether this module started the syntax-tree module, and so stops it.
    bool m_started_syntax_tree = false;
    std::string m_shader_path;
    char** m_directories;
    int m_directory_count;
    // Every compile sets both as it starts, on whichever thread it runs.
    std::atomic<Korvid_version> m_compatibility{KORVID_DEFAULT};
    std::atomic<bool> m_new_semantic{false};
};

// The running instance, or null.
extern Mod_compiler* mod_compiler;

// Guards the compiled-module cache across lookup, compile and store of one module. A module's
// imports are compiled by the same thread while it holds the lock, hence a recursive one.
extern std::recursive_mutex g_lock;

// The directories of a ":"-separated list, in order; empty parts are dropped.
std::vector<std::string> split_path_list(const std::string& list);

// The directories of a ":"-separated list as a new array of new strings (array delete for
// each and for the array); empty parts are dropped. Null with count 0 for none.
char** create_path(const std::string& list, int& count);

} // namespace COMPILER
} // namespace QV

#endif
