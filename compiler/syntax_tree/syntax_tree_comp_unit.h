// The compilation unit: the result of compiling one Korvid source. It owns the syntax tree and
// what the later stages learn about it (imports, types, enumerations, environment, shader
// records, global declarations, state usage, messages and file dependencies), and is handed to
// the outside as ICompilation_unit.
#pragma once

#include "base/cont/array.h"
#include "base/serial/serial.h"
#include "compiler/syntax_tree/syntax_tree_compiler_services.h"
#include "compiler/syntax_tree/syntax_tree_error.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/syntax_tree/syntax_tree_parameter_bindings.h"
#include "compiler/syntax_tree/syntax_tree_ref_pointer.h"
#include "compiler/vsdk/icompilation_unit.h"
#include "compiler/vsdk/interface_impl.h"

#include <deque>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace COMPILER {
class Precompiled_src_code;
class Generated_shader;
} // namespace COMPILER

namespace SYNTAX_TREE {

enum Check_mode : int;

// A source position: file name (empty when unknown) and line.
struct Position {
    std::string m_file;
    int m_line = -1;
};

// The copy of a node made while copying a tree through `helper`; a node the helper has not
// met is copied on its own.
St_node* copy_through(Copy_helper* helper, St_node* node);

class Compilation_unit;

// The standard unit handed from the thread building it to a compile between its two halves:
// once its declarations are walked a compile may read them, while the environment, which
// costs as much again, is still being built.
struct Standard_handover {
    // Set on the standard unit's own translation: called with the unit once it is walked.
    std::function<void(Compilation_unit*)> walked;
    // Set on a compile handed a standard unit before its environment is built: waits until it
    // is, and returns at once afterwards.
    std::function<void()> wait_for_environment;
};

class Compilation_unit : public VSDK::Interface_impl<VSDK::ICompilation_unit>,
                         public SERIAL::Serializable {
public:
    static const SERIAL::u32 CLASS_ID = 0x5F436F55; // "_CoU"
    enum {
        STATE_VARIABLE_FLAGS = 83,
        STATE_FUNCTION_FLAGS = 29,
        STATE_DOT_ND = 11,
        STATE_DIRECTION = 1,
        STATE_NORMAL = 2,
        STATE_LIGHTS = 82,
        STATE_FUNCTION_SCENE_DATA = 27,
        STATE_FUNCTION_GET_SCENE_DATA = 28
    };
    // Longest stored import name, without its NUL.
    static constexpr size_t MAX_IMPORT_NAME = 1023;

    class Shader_decl;

    // Per scene data name, the function types with which a shader reads it.
    class Scene_data_usage {
    public:
        // Every shader and global function keeps one, those of the standard and built-in units
        // for the process's life, and most read no scene data: the buckets come with the
        // first name.
        Scene_data_usage() { m_map.max_load_factor(1.0f); }
        // Each map holds its own reference on every function type it lists, copies too.
        Scene_data_usage(const Scene_data_usage& other) : m_map(other.m_map)
        {
            m_map.max_load_factor(1.0f);
        }
        Scene_data_usage& operator=(const Scene_data_usage& other) = default;
        int get_function_count(const char* name) const;
        // Null for an unknown name or a position outside 0 .. count - 1.
        VSDK::IType_function* get_function(const char* name, int index) const;
        void add_usage(Compilation_unit* unit, const St_node* call);
        void release_types();
        void clear() { release_types(); }
        bool empty() const { return m_map.empty(); }

    private:
        std::unordered_map<std::string, std::vector<RefPointer<VSDK::IType_function>>> m_map;
    };

    struct Global_function_state_usage {
        Global_function_state_usage();
        bool state_variables[STATE_VARIABLE_FLAGS];
        bool state_functions[STATE_FUNCTION_FLAGS];
        bool calls_shader;
        Scene_data_usage scene_data;
    };

    struct Parameter_decl {
        VSDK::IType* type = nullptr;
        St_node* default_value = nullptr;
        St_node* annotations = nullptr;
        std::string name;
        std::string external_name;
        bool is_const = false;
        bool is_uniform = false;
    };

    struct Module_import_decl {
        std::string name;
        Compilation_unit* unit;
    };

    // One switch statement whose labels are being checked: the first label of each value, and
    // the default label once met.
    struct Switch_info {
        Switch_info() = default;
        Switch_info(const Switch_info& other);
        Switch_info& operator=(const Switch_info& other);
        std::map<int, Position> m_cases;
        std::unique_ptr<Position> m_default;
    };

    // What a declarator declares where the environment walk meets it.
    enum Mode { NONE = 0, GLOBAL = 1, INPUT = 2, OUTPUT = 3, MEMBER = 4, LOCAL = 5 };

    typedef bool (*Check_function)(Check_mode, Compilation_unit*, St_node*);

    // Environment: the declarations of the standard library's tree (`mode` GLOBAL), of the
    // unit's own structs, globals and shaders, resolved calls attached to their nodes.
    void build_env(St_node* node, Mode mode);
    void build_env();
    bool has_environment() const { return m_has_environment; }
    void set_has_environment(bool value) { m_has_environment = value; }
    void print_env() const;
    Declaration* find_state_function_declaration(int id,
                                                 const std::vector<const VSDK::IType*>& types,
                                                 bool& overloaded,
                                                 std::vector<Declaration*>* ambiguous) const;
    static std::string dump_ambiguous_declarations(const std::vector<Declaration*>& declarations,
                                                   const char* name);

    // Checking rules: check_unit registers the rule table and checks the tree from its root.
    void check_unit();
    void add_rule(VSDK::ISyntax_tree::Node_type type, Check_function rule);
    void check(Check_mode mode, St_node* node);

    // Null services: the stand-ins of every operation.
    explicit Compilation_unit(St_node* root, const Compiler_services* services = nullptr);
    Compilation_unit();
    Compilation_unit(const Compilation_unit& other);
    Compilation_unit& operator=(const Compilation_unit& other);
    ~Compilation_unit() override;

    static SERIAL::Serializable* factory();
    // For a unit made empty to be read from a stored form: what its creator hands over.
    // Assignment leaves a unit's services alone.
    void set_compiler_services(const Compiler_services* services);
    const Compiler_services& get_compiler_services() const { return m_services; }
    // The compiler that made the unit, for one call or pass.
    Compiler_call compiler() const { return Compiler_call(m_services); }

    // Interface
    VSDK::Interface* get_interface(int id) override;
    VSDK::Interface* get_interface_target() override { return this; }

    // ICompilation_unit
    VSDK::Interface* generate_shader(const char* language,
                                     VSDK::ICompiler_options* options) override;
    int get_import_count() const override { return static_cast<int>(m_imports.size()); }
    const char* get_import_file_name(int index) const override;
    VSDK::ICompilation_unit* get_import_compilation_unit(int index) const override;
    int get_type_definition_count() const override { return m_type_definitions.get_count(); }
    const char* get_type_definition_name(int index) const override;
    VSDK::IType* get_type_definition_type(int index) const override;
    int get_global_declaration_count() const override { return m_global_declarations.get_count(); }
    VSDK::ISyntax_tree* get_global_declaration_syntax_tree(int index) override;
    int get_shader_count() const override { return static_cast<int>(m_shader_decls.size()); }
    const char* get_shader_name(int index) const override;
    bool is_state_variable_referenced(const char* shader, const char* variable) override;
    bool is_state_function_referenced(const char* shader, const char* function) override;
    VSDK::ISyntax_tree* get_shader_syntax_tree(int index) override;
    VSDK::Interface* create_class(const char* shader) override;
    VSDK::ISyntax_tree* create_node(VSDK::ISyntax_tree::Node_type type) override;
    void read_binary(const char* path) override;
    void write_binary(const char* path) override;
    void obfuscate() override;
    int get_dependency_count() const override { return static_cast<int>(m_dependencies.size()); }
    const char* get_dependency(int index) const override;
    int get_scene_data_function_count(const char* shader, const char* scene_data) override;
    VSDK::IType_function* get_scene_data_function(const char* shader, const char* scene_data,
                                                  int index) override;

    // Serializable
    SERIAL::u32 get_class_id() const override { return CLASS_ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

    // Declarations and scopes
    Declaration* declare_function(VSDK::IType* type, const char* name);
    Declaration* declare_function(St_node* node, const char* name);
    Declaration* declare_method(VSDK::IType* type, const char* name);
    Declaration* declare_method(St_node* node, const char* name);
    Declaration* declare_parameter(VSDK::IType* type, const char* name);
    Declaration* declare_parameter(St_node* node, const char* name);
    Declaration* declare_local(St_node* node, const char* name);
    Declaration* declare_state_var(St_node* node, const char* name);
    Declaration* declare_member(St_node* node, const char* name, bool is_const);
    Declaration* declare_output(St_node* node, const char* name);
    Declaration* declare_input(St_node* node, const char* name, bool is_const);
    bool define_function(VSDK::IType* type, const char* name);
    bool define_function(St_node* node, const char* name);
    bool define_method(St_node* node, const char* name);
    // Enters the state functions ("$" and the name), the methods of the built-in classes
    // ("class::method", the value first as "self") and the sampler lookups into the current
    // scope, 205 declarations; types are taken from the instance types.
    void build_env_state_funcs();
    // Version flag bit 0 or 1 marks the declaration deprecated.
    static void handle_version_flags(Declaration* declaration, int version_flags);
    Environment::Scope* push_scope(const St_node* node) { return m_environment.push_scope(node); }
    Environment::Scope* pop_scope() { return m_environment.pop_scope(); }
    void enter_scope(Environment::Scope* scope) { m_environment.enter_scope(scope); }
    Declaration* find_declaration(const char* name) const;
    Declaration* find_declaration(const char* name,
                                  const std::vector<const VSDK::IType*>& argument_types) const;
    Declaration* find_declaration(const char* name,
                                  const std::vector<const VSDK::IType*>& argument_types,
                                  bool& ambiguous, std::vector<Declaration*>* candidates) const;
    VSDK::IType* lookup_base_type(const char* name, bool convert) const;
    int add_inst_type(const char* name);
    // The instance type at a node's user value; null for none.
    VSDK::IType* get_node_type(const St_node* node) const;
    // The types the nodes' user values index, and the enumeration member names with their
    // enumerations.
    const Type_list& get_instance_type_list() const { return m_instance_types; }
    Type_list& get_instance_type_list() { return m_instance_types; }
    // Records made outside the unit's environment (the newer analysis) live as long as the
    // unit; returns the record.
    Declaration* adopt_declaration(std::unique_ptr<Declaration> declaration);
    // The standard-library declarations the environment was built from: its declarations
    // point into this tree, so it lives as long as the unit and its copies.
    void keep_stdlib_declarations(St_node* declarations);

    // The unit's function declarations as another unit's semantic pass enters them into its
    // outermost scope: the nodes the pass reads, in the order it reads them. A unit every
    // compile imports (the standard unit, thousands of declarations) is read this way once.
    // Types are keyed by the name they are written with: thousands of parameters name a few
    // hundred types, and a compile looks each name up once. NO_TYPE_KEY for an array or a type
    // without a name, which are looked up each time.
    enum { NO_TYPE_KEY = -1 };
    struct Entered_parameter {
        St_node* node;
        const St_node* type;
        const St_node* dimension;
        int qualifier;
        int type_key;
    };
    // Its parameters are `parameter_count` of the description's, from `first_parameter`.
    struct Entered_function {
        St_node* node;
        const St_node* type;
        const char* name;
        unsigned first_parameter;
        unsigned parameter_count;
        int type_key;
        bool annotation;
    };
    struct Entered_functions : std::vector<Entered_function> {
        // Every function's parameters in one list, as a list each would take a block of its
        // own for a parameter or two: the description lives as long as the standard unit.
        std::vector<Entered_parameter> parameters;
        // The name of each key; a deque, as lookups view the names while keys are added.
        std::deque<std::string> type_names;

        const Entered_parameter* parameters_of(const Entered_function& function) const
        {
            return parameters.data() + function.first_parameter;
        }
    };
    // Made by `make` on the second call and kept while the global declarations stay as they
    // are; null on the first call and when `make` found a declaration it cannot describe (the
    // pass then walks).
    // `at_first_ask` makes it on the first call too, for a compile that must not walk them.
    std::shared_ptr<const Entered_functions>
    entered_functions(const std::function<bool(const St_node_list&, Entered_functions&)>& make,
                      bool at_first_ask = false) const;
    const Enum_value_list& get_enum_value_list() const { return m_enum_values; }

    // Messages
    void log_error(const Compiler_error& error);
    void log_warning(const Compiler_error& error);
    void log_note(const Compiler_error& error);
    const std::vector<Compiler_error>& get_messages() const { return m_messages; }
    const std::vector<Compiler_error>& get_errors() const { return m_errors; }
    bool has_errors() const { return !m_errors.empty(); }

    // Imports and dependencies
    // The entry holds a reference on `unit` (when not null) until the unit here goes.
    void add_import_decl(const char* name, const Compilation_unit* unit);
    void add_dependency(const char* file);

    // Shaders and parameters
    Shader_decl* get_shader_decl(const char* name) const;
    Shader_decl* get_shader_decl(int index) const;
    // Takes ownership.
    void add_shader_decl(Shader_decl* declaration);
    Shader_decl* get_parent_shader_decl(const St_node* specifier) const;
    void node_decl_list_to_parameter_decl_list(const St_node_list& declarations,
                                               CONT::Array<Parameter_decl>* result, bool convert);

    // Settings of the visual shader debugger: the preview writes them before it asks for code
    // and the code generators read them. A line of 0 or more turns debug mode on; the variable
    // is named as written in the source (member selections and subscripts included); an empty
    // file means any file. The type is not owned: it must outlive the unit's code generation.
    int get_debug_line() const { return m_debug_line; }
    void set_debug_line(int line) { m_debug_line = line; }
    // The uniforms of the graph's inputs, when the unit was made from a graph. Kept in memory
    // only: a stored unit reads back without them.
    const Parameter_bindings& get_parameter_bindings() const { return m_parameter_bindings; }
    void set_parameter_bindings(const Parameter_bindings& bindings) { m_parameter_bindings = bindings; }
    const std::string& get_debug_variable_name() const { return m_debug_variable; }
    void set_debug_variable_name(const char* name) { m_debug_variable = name ? name : ""; }
    const std::string& get_debug_file() const { return m_debug_file; }
    void set_debug_file(const char* file) { m_debug_file = file ? file : ""; }
    VSDK::IType* get_debug_variable_type() const { return m_debug_type; }
    void set_debug_variable_type(VSDK::IType* type) { m_debug_type = type; }
    int get_debug_matrix_index() const { return m_debug_flags; }
    void set_debug_matrix_index(int index) { m_debug_flags = index; }

    St_node* get_root() const { return m_root; }
    void print_tree() const;
    size_t get_size() const { return 0; }
    int get_ref_count() const { return m_usage_counter; }

    // State usage
    void compute_shader_state_usage();
    void compute_global_function_state_usage();
    void compute_state_usage(St_node* subtree, bool* state_variables, bool* state_functions,
                             bool* calls_shader, Scene_data_usage* scene_data);
    std::string get_function_signature(const St_node* node) const;
    const bool* get_global_function_state_usage(const std::string& signature) const;
    St_node* get_global_function_definition(const std::string& signature) const;
    // Every shader reading "dot_nd" reads "direction" and "normal" too.
    void apply_dot_nd_rule();

    // Renaming
    void obfuscate(St_node* node);
    void obfuscate_declaration(St_node* node);
    const char* obfuscate_name(const char* name);
    const char* get_obfuscated_name(const char* name) const;
    const char* get_obfuscated_name_at_this_scope(const char* name) const;
    void obfuscate_push_scope();
    void obfuscate_pop_scope();

    bool m_declaring_const;
    // The rules of each node type, by the type's number: every node checked looks its up.
    std::vector<std::vector<Check_function>> m_rules;
    std::vector<Switch_info> m_switch_stack;
    std::string m_current_class;
    std::string m_current_function;
    RefPointer<VSDK::IType> m_current_return_type;
    int m_loop_depth;
    // Nesting of the checking walk, bounded like the passes' walks.
    int m_check_depth;
    bool m_check_depth_reported;
    std::map<std::string, std::string> m_type_name_map;
    std::unordered_map<std::string, Global_function_state_usage> m_global_function_state_usage;
    std::unordered_map<std::string, St_node*> m_global_functions;
    St_node* m_root;
    St_node_list m_global_declarations;
    std::vector<Shader_decl*> m_shader_decls;
    std::vector<Module_import_decl> m_imports;
    Type_list m_type_definitions;
    Enum_type_list m_enum_types;
    Enum_value_list m_enum_values;
    Type_list m_instance_types;
    std::vector<std::unique_ptr<Declaration>> m_adopted_declarations;
    std::shared_ptr<St_node> m_stdlib_declarations;
    // What entered_functions() made, with the list it was made from; compiles on other
    // threads import the same standard unit.
    struct Entered_cache {
        std::mutex lock;
        bool asked_once = false;
        bool made = false;
        const St_node_list::Cell* first = nullptr;
        const St_node_list::Cell* last = nullptr;
        int count = 0;
        std::shared_ptr<const Entered_functions> functions;
    };
    std::unique_ptr<Entered_cache> m_entered = std::make_unique<Entered_cache>();
    Environment m_environment;
    bool m_has_environment;
    std::vector<Compiler_error> m_messages;
    std::vector<Compiler_error> m_errors;
    // Settings of the shader debugger.
    int m_debug_probe;
    int m_debug_line;
    Parameter_bindings m_parameter_bindings;
    std::string m_debug_variable;
    int m_debug_value;
    std::string m_debug_file;
    VSDK::IType* m_debug_type;
    int m_debug_flags; // the matrix row the debugger shows
    int m_obfuscation_counter;
    std::vector<std::map<std::string, std::string>> m_obfuscation_scopes;
    std::string m_text_a;
    std::string m_text_b;
    VSDK::IType* m_extra_type;
    int m_extra_value;
    std::set<std::string> m_dependencies;
    COMPILER::Precompiled_src_code* m_precompiled_source;
    int m_usage_counter;
    Compiler_services m_services;

private:
    void init_members();
    void delete_shader_decls();
    void release_imports();
    // The first declaration `search` (called with each unit) finds in this unit, then in its
    // imports depth first in import order, each unit once.
    template <typename Search> Declaration* search_with_imports(const Search& search) const;
    Declaration* declare_checked(St_node* node, const char* name, unsigned kind);
    std::unordered_map<std::string, Global_function_state_usage>::iterator
    compute_function_usage(const std::string& signature, St_node* definition, int depth);
    void compute_state_usage_at(St_node* subtree, bool* state_variables, bool* state_functions,
                                bool* calls_shader, Scene_data_usage* scene_data, int depth);
};

} // namespace SYNTAX_TREE
} // namespace QV

#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
