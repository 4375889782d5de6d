// One C++ request: the generator object rewrites the chosen shader into a tree that maps onto
// C++ one node at a time, then writes the software-shader source and the scene-file
// declaration of the shader. It lives for one request on one thread.
#pragma once

#include "compiler/back12/request_options.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
#include "compiler/vsdk/icompiler.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace SHADER {
// The runtime's data-source id text of a scene-data source name, or null.
const char* scene_data_to_source_id_str(const char* name);
} // namespace SHADER

namespace GEN_SWRC {

class Swrc_code_generator_plugin;

// The version the generated file checks against QV_KORVID_RUNTIME_VERSION.
const int runtime_version = 101011;
// The version of the ray tracer's interface, in the declaration and the version entry.
const unsigned ray_interface_version = 101011010u;

// The text with "/*" and "*/" broken, so that it can stand inside a block comment.
std::string comment_safe(const char* text);
// The bytes as the body of a C++ string literal: quotes, backslashes, question marks and
// every byte outside printable ASCII escaped, so nothing of it can leave the literal.
std::string escape_string_literal(const char* text);
// A character that may stand in a C++ identifier, else "_", for every byte.
std::string identifier_safe(const std::string& text);
// The type name a type node spells; empty for no node.
std::string built_type_name(const SYNTAX_TREE::St_node* node);
// The type node of a declaration (the type child under its specifiers); null for none.
const SYNTAX_TREE::St_node* type_node_of(const SYNTAX_TREE::St_node* declaration);

class Swrc_code_generator {
public:
    typedef SYNTAX_TREE::St_node St_node;
    typedef SYNTAX_TREE::St_node_list St_node_list;
    typedef SYNTAX_TREE::Compilation_unit Compilation_unit;
    typedef Compilation_unit::Shader_decl Shader_decl;
    typedef std::map<const St_node*, std::string> Temp_map;

    Swrc_code_generator(Swrc_code_generator_plugin* plugin, const VSDK::ICompilation_unit* unit,
                        const VSDK::ICompiler_options* options);
    virtual ~Swrc_code_generator();
    Swrc_code_generator(const Swrc_code_generator&) = delete;
    Swrc_code_generator& operator=(const Swrc_code_generator&) = delete;

    // ---- source layout
    virtual void generate_code();
    const char* code_string() const { return m_code.c_str(); }
    const char* get_declaration_string() const { return m_declaration.c_str(); }
    void clear_code_string() { m_code.clear(); }
    void generate_header();
    std::string gen_helper_func_signature_str(const St_node* node, int number);
    void determine_primary_output(const Shader_decl* decl);
    void update_state_usage();
    void generate_array_init(int depth, const char* type, const char* name, const char* prefix, int count);
    // The wrapper-name suffix: "_" + shader index, or empty.
    std::string index_suffix() const;
    bool is_first_request() const;
    bool is_last_request() const;

    // ---- output
    void print_code(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void print_code(const std::string& text) { m_code += text; }
    void print_tabs(int n);

    // ---- names and types
    virtual const char* get_base(const char* name) const;
    virtual void generate_name(const char* name);
    std::string generate_name_str(const char* name) const;
    std::string generate_name_str(const std::string& name) const { return generate_name_str(name.c_str()); }
    static std::string strip_type_modifiers(const std::string& name);
    // The runtime name of a Korvid type name; the unit's own structures and enumerations get
    // a prefix of their own, so they can never meet a name of the runtime or of C++.
    std::string remap_type(const std::string& name) const;
    std::string remap_function(const std::string& name, bool type_first) const;
    static const char* remap_light_member(const char* name);
    virtual void generate_type_name(const St_node* node);
    std::string type_name_str(const St_node* node) const;
    // The C++ name of a field of one of the unit's own structures.
    static std::string field_name(const char* field) { return std::string("kvd_") + (field ? field : ""); }
    bool is_user_struct(const VSDK::IType* type) const;
    bool is_user_type_name(const std::string& name) const;

    // ---- classes
    virtual void generate_shader(const Shader_decl* decl);
    void gen_inputs_struct();
    void gen_result_class();
    void generate_input_reading(const St_node* declaration);
    void generate_constant_ctor() { generate_ctor_body("initialize_constant", true, m_current_shader ? m_current_shader->const_constructor : nullptr); }
    void generate_uniform_ctor() { generate_ctor_body("initialize_uniform", false, m_current_shader ? m_current_shader->constructor : nullptr); }
    void generate_constant_dtor() { generate_dtor_body("finalize_constant", m_current_shader ? m_current_shader->const_destructor : nullptr); }
    void generate_uniform_dtor() { generate_dtor_body("finalize_uniform", m_current_shader ? m_current_shader->destructor : nullptr); }
    void generate_ctor_body(const char* name, bool constant, const St_node* definition);
    void generate_dtor_body(const char* name, const St_node* definition);
    void generate_body_statements(const St_node* definition);
    virtual void generate_main_method(const St_node* node);
    virtual void generate_main_method_shader_pass(const St_node* node, const char* type_name);
    void generate_main_method_pass_body();
    void generate_main_method_start(const St_node* node, const char* type_name);
    virtual void generate_main_method_start(const St_node* node) { generate_main_method_start(node, "Data_block"); }
    virtual void generate_main_method_end(const St_node* node);
    virtual void generate_plugin();
    virtual void generate_initializer();
    std::string plugin_class_name(const char* shader) const;
    const char* get_brdf_type() const;

    // ---- functions and declarations
    virtual void generate_method(const St_node* definition);
    void generate_function(const St_node* definition, bool prototype);
    void generate_params_and_body(const St_node* declaration, const St_node* body, int indent, bool prototype);
    void generate_global_decls(const St_node_list& list);
    void generate_import_decls(const VSDK::ICompilation_unit* unit);
    // Gives every function of the unit and of the units it imports its C++ name.
    void assign_function_names(const Compilation_unit* unit, int unit_number,
                               std::set<const Compilation_unit*>& seen);
    std::string function_name(const St_node* call, const char* name) const;
    virtual void generate_var_decl(int indent, const St_node* declaration, bool in_class);
    virtual void generate_stmnt_list(const St_node* node, int indent);
    std::string sampler_construction(const St_node* declarator, const std::string& type_text);

    // ---- user types
    virtual void generate_user_types(const std::vector<const VSDK::IType*>& types);
    virtual void generate_user_type(const VSDK::IType* type);
    void add_type_to_ordered_list(const VSDK::IType* type, std::set<std::string>& placed,
                                  std::vector<const VSDK::IType*>& ordered,
                                  const std::vector<const VSDK::IType*>& types);
    std::vector<const VSDK::IType*> unit_types() const;

    // ---- expressions
    std::string generate_expr_str(const St_node* node, bool parenthesise, int mode, const std::string& state);
    virtual void generate_expr(const St_node* node, bool parenthesise, int mode, const std::string& state);
    std::string generate_expr_list_str(const St_node* node, const std::string& state);
    virtual void generate_expr_list(const St_node* node, const std::string& state);
    static bool is_constructor(const St_node* node);
    static bool is_constructor(const St_node* node, const char* type_name);
    bool is_local_method(const char* name) const;
    static const char* remap_color_member(const char* name);
    static const char* remap_ray_member(const char* name);
    std::string get_state_var(int variable, int mode, const std::string& state) const;
    std::string set_state_var(int variable, const std::string& state) const;
    static bool get_num_rows_and_cols(const VSDK::IType* type, int* rows, int* columns);
    const VSDK::IType* node_type(const St_node* node) const;
    std::string call_arguments_str(const St_node* arguments, const SYNTAX_TREE::Declaration* declaration,
                                   const std::string& state);
    std::string selection_str(const St_node* node, int mode, const std::string& state);
    std::string swizzle_read_str(const St_node* node, int mode, const std::string& state);
    std::string swizzle_assign_str(const St_node* node, int mode, const std::string& state);
    std::string constructor_str(const St_node* node, int mode, const std::string& state);
    std::string function_call_str(const St_node* node, int mode, const std::string& state);
    std::string assignment_str(const St_node* node, int mode, const std::string& state);
    std::string index_str(const St_node* node, int mode, const std::string& state);
    std::string shader_call_str(const St_node* node, const St_node* object, const St_node* arguments,
                                int mode, const std::string& state);
    std::string variable_name_text(const St_node* name_node, const std::string& state);
    // The runtime type of a vector of `count` elements of the given element type.
    std::string vector_type_str(const VSDK::IType* element, int count) const;
    static bool is_swizzle_member(const char* member);

    // ---- statements
    virtual void generate_stmnt(const St_node* node, int indent);
    void generate_cond(const St_node* node, int mode);
    static int block_indent(const St_node* node);
    static bool needs_state(const St_node* node);
    bool has_inputs() const;

    // ---- runtime codes and state calls
    std::string generate_type_code_str(const VSDK::IType* type) const;
    void generate_type_code(const VSDK::IType* type) { print_code(generate_type_code_str(type)); }
    bool state_var_name_to_sym_id(const std::string& name, int* id) const;
    std::string sym_id_to_name(int id);
    std::string gen_coordsys_id_str(const St_node* node, const std::string& state);
    std::string gen_transform_call(const St_node* call, const char* kind, const std::string& state);
    std::string generate_texture_sampler_arguments_str(const VSDK::IType* sampler, const St_node* arguments);
    std::string generate_state_func_call_str(int id, const St_node* call, int derivative, const std::string& state);
    std::string generate_in_direct_light_params_str(const St_node* arguments);
    std::string pair_name_text(const St_node* name, const std::string& state);
    static int list_position(const std::vector<St_node*>& list, const St_node* node);

    // ---- rewriting
    virtual St_node_list transform_list(const St_node_list& list, int mode);
    virtual St_node* transform_node(const St_node* node, int mode);
    virtual Shader_decl* transform_decl(const Shader_decl* decl);
    virtual void transform_source();
    void introduce_temporaries(St_node* declarations, const St_node* anchor, const St_node* node);
    std::string new_tmp(St_node* declarations, const St_node* anchor, const St_node* value, bool initialise);
    St_node* new_ref(const St_node* node, const char* name, int mode);
    St_node* copy_root(const St_node* node) const;
    St_node* copy_node(const St_node* node) const;
    static bool is_array_valued_state_var(const St_node* node);
    bool is_swizzle(const St_node* node) const;
    static bool needs_temporary(const St_node* node);
    St_node* transform_block_body(const St_node* statement, int mode);
    // The derivative of an expression in screen x (mode 1) or y (mode 2).
    St_node* derivative(const St_node* node, int mode);
    St_node* zero_like(const St_node* node);
    int type_index(const char* name) const;
    static void delete_trees(St_node_list& list);
    void delete_rewritten_shader();
    void dump_temp_map(const Temp_map& map) const;

    // ---- ray tracer
    void setup_zr_maps();
    std::string remap_type_zr(const std::string& name) const;
    std::string remap_eval_zr(const std::string& name) const;
    std::string remap_type_qv(const std::string& name) const;
    static std::string elide_punctuation(const char* text);
    void gen_zr_includes();
    void gen_zr_userdata_struct();
    void gen_zr_main_method_pass_body();
    void gen_zr_interface();
    void gen_zr_interface_shader(const std::string& s);
    void gen_zr_interface_shader(const std::string& s, bool displace);
    void gen_zr_state_input_eval(int n);
    void gen_zr_input_eval_zr(int n, const char* target, const char* type, const char* source);
    const St_node* get_output(const char* name) const;
    bool has_output(const char* name) const { return get_output(name) != nullptr; }
    void gen_zr_arg_struct();
    void gen_zr_result();
    void gen_zr_struct(int n, const VSDK::IType* type, const std::string& outer, const char* prefix);
    void gen_zr_inputs_eval();
    void gen_zr_assign_input(const St_node* node, int n, const VSDK::IType* type, const char* p,
                             const char* name, const char* ap, const char* an, const char* o);
    void gen_zr_assign_input_array(int n, const VSDK::IType* type, const char* p, const char* name,
                                   const char* ap, const char* an, const char* o);
    static bool zr_layout_matches(const VSDK::IType* type);
    void gen_qv_declaration();
    void gen_qv_struct(int n, const VSDK::IType* type, const char* name, bool flat);
    std::string get_int_value(const St_node* node) const;
    std::string get_float_value(const St_node* node) const;
    std::string get_bool_value(const St_node* node) const;

    // ---- logging (module GSWR, category comp)
    static void log_error(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void log_warning(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void log_debug(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // Trees nest no deeper than this in any walk: each level costs a few frames of the stack.
    static constexpr int MAX_DEPTH = 400;
    // Rewritten nodes one request may make. Derivatives copy their operands, so hostile
    // input could ask for far more than any shader needs; past this the rest is dropped
    // (a derivative becomes 0) and logged once.
    static constexpr long REWRITE_BUDGET = 500000;
    bool over_budget();

    // ---- fields
    const char* m_shader_count = nullptr;
    const char* m_shader_index = nullptr;
    std::string m_primary_output;
    const St_node* m_primary_output_type = nullptr;
    const Compilation_unit* m_main_unit = nullptr;
    St_node_list m_global_decls;
    Shader_decl* m_shader_decl = nullptr;
    Swrc_code_generator_plugin* m_plugin;
    const Compilation_unit* m_unit;
    const Shader_decl* m_current_shader = nullptr;
    const char* m_shader_name = nullptr;
    std::string m_shader_type;
    bool m_has_shader_type = false;
    const VSDK::ICompiler_options* m_options;
    // Declared after m_options, which it is read from.
    BACK12::Request_options m_request;
    bool m_state_used[Compilation_unit::STATE_VARIABLE_FLAGS] = {};
    int m_unit_state_id = -1;
    std::string m_code;
    std::string m_declaration;
    std::map<std::string, int> m_state_var_ids;
    std::map<int, std::string> m_state_var_names;
    int m_tmp_count = 0;
    Temp_map m_value_temps;
    Temp_map m_call_temps;
    Temp_map m_method_call_temps;
    Temp_map m_swizzle_arg_temps;
    Temp_map m_lhs_swizzle_temps;
    Temp_map m_rhs_swizzle_names;
    std::vector<std::pair<std::string, std::string>> m_out_params;
    std::map<std::string, std::string> m_qv_types;
    std::map<std::string, std::string> m_zr_types;
    std::map<std::string, std::string> m_zr_evals;
    const char* m_brdf_type = nullptr;
    bool m_compile_as_brdf = false;
    std::set<const VSDK::ICompilation_unit*> m_processed_units;
    std::vector<St_node*> m_log_calls;
    std::vector<St_node*> m_trace_calls;
    std::vector<St_node*> m_shader_calls;
    std::vector<St_node*> m_scene_data_calls;
    std::vector<St_node*> m_light_category_calls;
    St_node* m_input_temps = nullptr;
    // Function declarations to their C++ names, over the unit and everything it imports.
    std::map<const void*, std::string> m_function_names;
    int m_depth = 0;
    bool m_depth_reported = false;
    mutable long m_nodes_made = 0;
    bool m_budget_reported = false;
};

} // namespace GEN_SWRC
} // namespace QV
