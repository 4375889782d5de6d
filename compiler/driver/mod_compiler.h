// The compiler module ("COMP"): starts and stops the compiler's sub-modules and keeps the
// shader search path, the directories in which Korvid files named by a bare name are found.
#ifndef COMPILER_DRIVER_MOD_COMPILER_H
#define COMPILER_DRIVER_MOD_COMPILER_H

#include "base/path/path.h"
#include "base/system/module.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
class Compilation_unit;
class St_node;
} // namespace SYNTAX_TREE
namespace COMPILER {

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

    // One compiled imported module: the cache holds one reference on its unit.
    struct Precompiled_file_cache_rec {
        SYNTAX_TREE::Compilation_unit* unit = nullptr;
        std::string path;
    };
    typedef std::unordered_map<std::string, Precompiled_file_cache_rec> Module_cache;

    // Creates the module (mod_compiler), takes the path module, starts the sub-modules and
    // reads the named search path "shader" into the shader search path. True. A module that
    // runs already is kept as it is.
    static bool init();
    // Stops the sub-modules and destroys the module; nothing when it does not run.
    static void exit();

    // The unit every compile imports as "standard", borrowed; null while the compiler does not
    // run or before one has been built.
    static SYNTAX_TREE::Compilation_unit* get_std_cunit() { return m_std_cunit; }
    // Takes over one reference on `unit` (null clears) and releases the unit held before.
    static void set_std_cunit(SYNTAX_TREE::Compilation_unit* unit);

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

    static SYNTAX_TREE::Compilation_unit* m_std_cunit;

    SYSTEM::Access_module<PATH::Path_module> m_path_module;
    Module_cache m_module_cache;
    // Whether this module started the syntax-tree module, and so stops it.
    bool m_started_syntax_tree = false;
    std::string m_shader_path;
    char** m_directories;
    int m_directory_count;
    Korvid_version m_compatibility = KORVID_DEFAULT;
    bool m_new_semantic = false;
};

// The running instance, or null.
extern Mod_compiler* mod_compiler;

// The directories of a ":"-separated list, in order; empty parts are dropped.
std::vector<std::string> split_path_list(const std::string& list);

// The directories of a ":"-separated list as a new array of new strings (array delete for
// each and for the array); empty parts are dropped. Null with count 0 for none.
char** create_path(const std::string& list, int& count);

} // namespace COMPILER
} // namespace QV

#endif
