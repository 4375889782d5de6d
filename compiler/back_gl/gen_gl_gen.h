// One GLSL request: the generator object reads the request's options once, keeps the fixed
// name tables and the output text, and prints the vertex and then the fragment program.
// It lives for one request on one thread.
#pragma once

#include "compiler/back12/request_options.h"
#include "compiler/back_gl/c_family_statements.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"

#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace QV {
namespace GEN_GL {

// A fixed text of the program, printed where its condition holds.
struct Gl_text_block {
    bool wanted;
    const char* text;
};

class Gl_code_generator_plugin;

// Option keys the back end reads.
extern const char* const option_glsl_version;
extern const char* const option_pp_directives;
extern const char* const option_use_oit;
extern const char* const option_use_light_normal;
extern const char* const option_two_sided;
extern const char* const option_use_shadow_mapping;
extern const char* const option_alpha_transparency;
extern const char* const option_screen_aligned_occlusion_texture;
extern const char* const option_vertex_based_occlusion;
extern const char* const option_vertex_based_finalgather;
extern const char* const option_map_based_ibl;
extern const char* const option_max_numner_of_sampler_iterations;
extern const char* const option_supersampling_based_raster_position;
// A positive count bounds the iterations of all loops of one fragment together; when the
// budget runs out the loops are left and the fragment shows loop_bound_colour. Only the
// preview sets it: exported code keeps the author's loops as written.
extern const char* const option_loop_iteration_cap;
extern const char* const loop_budget_name;
extern const char* const loop_bound_reached_name;
extern const char* const loop_bound_colour;

// Shader inputs or outputs by name, each with a size value (-1 until one is stored).
class Gl_named_values {
public:
    typedef int Value;
    void set_value(const char* name, Value value) { m_values[name ? name : ""] = value; }
    // The stored value, or null when the name has none.
    const Value* get_value(const char* name) const
    {
        auto found = m_values.find(name ? name : "");
        return found == m_values.end() ? nullptr : &found->second;
    }
    Value* get_value(const char* name)
    {
        auto found = m_values.find(name ? name : "");
        return found == m_values.end() ? nullptr : &found->second;
    }
    size_t size() const { return m_values.size(); }

private:
    std::map<std::string, Value> m_values;
};
typedef Gl_named_values Gl_inputs;
typedef Gl_named_values Gl_outputs;

// State-variable ids the generator looks at by name.
enum State_variable_id {
    SV_POSITION = 0, SV_DIRECTION = 1, SV_NORMAL = 2, SV_GEOMETRY_NORMAL = 3, SV_MOTION = 4,
    SV_PARAMETRIC_UV = 5, SV_RASTER = 6, SV_TEXTURE_COORDINATE = 7, SV_TEXTURE_TANGENT_U = 8,
    SV_TEXTURE_TANGENT_V = 9, SV_RAY_LENGTH = 10, SV_DOT_ND = 11, SV_TANGENT_SPACE = 12,
    SV_BACKSIDE = 13, SV_INSIDE = 17, SV_TEXTURE_DU = 18, SV_TEXTURE_DV = 19,
    SV_REFRACTED_IOR = 20, SV_INCIDENT_IOR = 21, SV_ORIGIN = 22, SV_INTERNAL_TO_CAMERA = 47,
    SV_INTERNAL_TO_RASTER = 48, SV_WORLD_TO_CAMERA = 51, SV_OBJECT_TO_CAMERA = 55,
    SV_CAMERA_TO_INTERNAL = 57, SV_CAMERA_TO_WORLD = 58, SV_CAMERA_TO_OBJECT = 59,
    SV_LIGHT_POSITION = 65, SV_LIGHT_DIRECTION = 66, SV_LIGHT_TO_SURFACE = 67,
    SV_LIGHT_DISTANCE = 68, SV_LIGHT_DOT_NL = 69, SV_LIGHT_NORMAL = 70, SV_LIGHT_UV = 71,
    SV_VOLUME_INPUT = 80, SV_STATE = 81, SV_LIGHTS = 82
};
// State-function ids the generator looks at by name.
enum State_function_id { SF_OCCLUSION = 8, SF_REFRACT_ENVIRONMENT = 19, SF_IRRADIANCE = 23 };

// The part of a variable name before the first "." or "[".
std::string base_name_from_variable_name(const std::string& name);

enum Coordinate_space { SPACE_INTERNAL = 0, SPACE_OBJECT, SPACE_WORLD, SPACE_CAMERA, SPACE_RASTER };

class Gl_code_generator : public C_family_statement_printer {
public:
    // `unit` must declare at least one shader; the plug-in checks that first.
    Gl_code_generator(Gl_code_generator_plugin* plugin, const VSDK::ICompilation_unit* unit,
                      const VSDK::ICompiler_options* options);
    virtual ~Gl_code_generator();
    Gl_code_generator(const Gl_code_generator&) = delete;
    Gl_code_generator& operator=(const Gl_code_generator&) = delete;

    // The parameterless entry of other back ends; this one needs its two passes.
    virtual void generate_code();
    const char* code_string() const { return m_code.c_str(); }
    void clear_code_string() { m_code.clear(); }

    virtual void generate_vertex_code();
    virtual void generate_fragment_code();

    // Name of the GLSL variable that holds the light list.
    virtual const char* get_light_list_variable_name() const { return "__lights"; }

    void print_tabs(int n) override { print_tab_run(n); }

    // The banner, the version line and the caller's preprocessor lines.
    void generate_header();
    // The request's options inside a comment and the shader-type line.
    void generate_option_listing();

    // Korvid names as GLSL names (enumerations, nested types and samplers resolved first).
    std::string remap_type(const char* name) const;
    std::string remap_function(const char* name) const;
    std::string remap_variable_id(const char* name) const;
    std::string remap_variable_id(const std::string& name) const { return remap_variable_id(name.c_str()); }
    // The GLSL text of a light type, ray type or shader type name; "0" for other names.
    std::string map_string_literal(const std::string& name) const { return get_constant_name(name.c_str()); }
    // The name of the unit's type with that index, or "_invalid_type_".
    std::string get_type_name_by_index(int index) const;
    // Prints the GLSL type of a type node and one blank.
    virtual void generate_type_name(const SYNTAX_TREE::St_node* node);
    // Declares the structures of the list, each after the structures its fields use.
    virtual void generate_user_types(const std::vector<const VSDK::IType*>& list);
    void generate_user_type(const VSDK::IType* type);
    // The unit's own type definitions, in the unit's order.
    std::vector<const VSDK::IType*> get_unit_type_definitions() const;
    // The names of the current unit's type definitions, and of those that are enumerations,
    // gathered once per unit: the printers ask for every type and call they print.
    struct Unit_type_names {
        const VSDK::ICompilation_unit* unit = nullptr;
        std::unordered_set<std::string> all;
        std::unordered_set<std::string> enums;
    };
    const Unit_type_names& unit_type_names() const;
    // The nested-type name ("Outer__Inner") of a name with ":", or null.
    const char* lookup_nested_type(const std::string& name) const;

    // State usage of a declaration; the uniforms, varyings and the vertex program follow it.
    void setup_state_usage(const SYNTAX_TREE::Compilation_unit::Shader_decl* declaration);
    bool is_state_used(int id) const
    {
        return id >= 0 && id < SYNTAX_TREE::Compilation_unit::STATE_VARIABLE_FLAGS && m_state_used[id];
    }
    // Whether the state variable is declared as a uniform.
    bool is_state_var_used(int id) const;
    // The GLSL form of a state variable; logged and empty when it has none.
    std::string remap_state_variable(int id) const;
    bool calls_state_function(int id) const;
    void generate_attributes();
    // stage: "vertex" or "fragment".
    void generate_varyings(const char* stage);
    void generate_vertex_shader(const SYNTAX_TREE::Compilation_unit::Shader_decl* declaration);
    void generate_vertex_shader();

    // The fragment program's frame.
    void generate_state_decl();
    void generate_trace_options_decl();
    void generate_platform_declarations();
    void print_blocks(std::initializer_list<Gl_text_block> blocks);
    // The helper functions for Korvid built-ins that GLSL lacks.
    void generate_standard_decls();
    // The light-profile structure and its lookups, for shaders with a light-profile input.
    void generate_light_profile_block();
    void generate_state_uniforms();
    // The array sizes of the selected shader's inputs and outputs (-1: no array).
    void record_array_sizes();
    // The shader's inputs as uniforms, and a light's own uniforms.
    void generate_inputs();
    void generate_fragment_shader_parameters();
    void generate_state_computed_values();
    // The light state of a light shader from the light's uniforms.
    void generate_light_state_computed_values();
    // The name of the shader's root function.
    std::string get_shader_main_name() const;
    void generate_fragment_main();

    // Problems of the back end go to the process logger (module "GL", category comp).
    static void log_error(int number, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void log_warning(int number, const char* format, ...)
        __attribute__((format(printf, 2, 3)));

    // Settings read from the options.
    int get_glsl_version() const { return m_glsl_version; }
    const std::string& get_pp_directives() const { return m_pp_directives; }
    int get_max_sample_iterations() const { return m_max_sample_iterations; }
    bool get_use_oit() const { return m_use_oit; }
    bool get_use_light_normal() const { return m_use_light_normal; }
    bool get_two_sided() const { return m_two_sided; }
    bool get_use_shadow_mapping() const { return m_use_shadow_mapping; }
    bool get_alpha_transparency() const { return m_alpha_transparency; }
    bool get_screen_aligned_occlusion_texture() const { return m_screen_aligned_occlusion_texture; }
    bool get_vertex_based_occlusion() const { return m_vertex_based_occlusion; }
    bool get_vertex_based_finalgather() const { return m_vertex_based_finalgather; }
    bool get_map_based_ibl() const { return m_map_based_ibl; }
    bool get_supersampling_based_raster_position() const { return m_supersampling_based_raster_position; }
    bool get_typed_shader() const { return m_typed_shader; }
    bool get_debug() const { return m_debug; }
    bool get_has_light_profile() const { return m_has_light_profile; }
    const std::string& get_user_copyright() const { return m_request.user_copyright; }
    // The selected shader: the one "shader_name" names, else the unit's first; null when the
    // option names none of the unit's shaders.
    const SYNTAX_TREE::Compilation_unit::Shader_decl* get_selected_shader() const { return m_selected; }

    const std::map<int, std::string>& get_state_uniform_names() const { return m_state_uniform_names; }
    // The GLSL text of a light type, ray type or shader type name; "0" for other names.
    const char* get_constant_name(const char* name) const;
    const std::unordered_set<std::string>& get_glsl_builtins() const { return m_glsl_builtins; }
    // -1 for a name that is no space.
    int get_coordinate_space(const char* name) const;

    Gl_inputs& get_inputs() { return m_inputs; }
    Gl_outputs& get_outputs() { return m_outputs; }

    // ---- Debug mode: the debug uniforms and functions, the capture block at the selected
    // statement and the colour display of a value.
    void generate_debug_variables();
    void generate_loop_budget();
    // The body of a loop, led by the budget check when loops are bounded.
    void generate_loop_body(const SYNTAX_TREE::St_node* loop, const SYNTAX_TREE::St_node* condition,
                            const SYNTAX_TREE::St_node* body, int depth);
    // Prints the capture block when the statement is the first one printed on the unit's
    // debug line (and in its debug file).
    void check_debug_statement(const SYNTAX_TREE::St_node* statement, int depth) override;
    void generate_debug(const char* variable, int unused, const VSDK::IType* type, int matrix_index);
    // The display of `expression`, a Korvid variable name ("kvd_" is put in front) or, with
    // `is_state_expression`, GLSL text already.
    void map_to_color_and_debug(const VSDK::IType* type, const char* expression, int matrix_index,
                                bool is_state_expression);
    // The end of the root function in debug mode when no capture block was printed: the
    // discard test (with a selected line) and the display of `result`, the GLSL text of the
    // result value.
    void generate_debug_result(const VSDK::IType* type, const std::string& result);
    // A light's output shown at the end of its root function; a value captured at the
    // selected statement is kept.
    void generate_debug_light_output(const VSDK::IType* type, const std::string& name);
    bool get_debug_emitted() const { return m_debug_emitted; }
    int get_debug_state_variable() const { return m_debug_state_variable; }
    // The unit's debugger settings (off when the unit is none of this compiler's).
    int get_debug_line() const;
    // The traced name without its shadow mark: "x#1.y" names x.y.
    std::string get_debug_variable_name() const;
    // How many declarations of the traced name, counted from the innermost one visible after
    // the selected statement, lie inside the traced one: "x#1" is the x an inner x hides, 0
    // for a name without the mark.
    int get_debug_shadow_depth() const;
    // Finds, in the printed shader and functions, the declaration that hides a traced outer
    // variable, and the type the copy of the outer value is made in.
    void find_debug_shadow(const SYNTAX_TREE::Compilation_unit::Shader_decl* shader);
    // The same in the functions of an imported unit, printed from their own rewritten copies;
    // true when the hiding declaration is one of them (it goes with those copies).
    bool find_imported_debug_shadow(const SYNTAX_TREE::St_node_list& printed);
    // Before the hiding declaration: keeps the outer value in a variable of its own, which
    // stays visible at the selected statement while the name there means the inner one.
    void print_debug_shadow_copy(const SYNTAX_TREE::St_node* statement, int depth);
    std::string get_debug_file() const;
    const VSDK::IType* get_debug_variable_type() const;
    int get_debug_matrix_index() const;

    // printing: the shader's own code, from the rewritten tree
    // Prints an expression; false only for a state-function call that printed nothing.
    bool generate_expression(const SYNTAX_TREE::St_node* node, bool parenthesize);
    virtual void generate_expression_list(const SYNTAX_TREE::St_node* list);
    // The node's type (get_expression_type), or null.
    const VSDK::IType* expression_type(const SYNTAX_TREE::St_node* node) const { return get_expression_type(node); }
    bool generate_differential(const SYNTAX_TREE::St_node* node);
    bool generate_state_func_call(int function, const SYNTAX_TREE::St_node* arguments);
    bool map_state_transform_functions(const SYNTAX_TREE::St_node* arguments, int function);
    // 0: no matrix, 1: the same space, 2: `matrix` holds the state variable.
    int get_space_matrix(const SYNTAX_TREE::St_node* from, const SYNTAX_TREE::St_node* to, bool point,
                         int* matrix) const;
    int get_transform_state_usage(const SYNTAX_TREE::St_node* reference, int function) const;
    void find_transform_function_references(const SYNTAX_TREE::St_node* subtree);

    class Function_generation_sequencer;
    void generate_function(const SYNTAX_TREE::St_node* definition);
    void generate_function_declaration(const SYNTAX_TREE::St_node* declaration, const char* prefix, bool with_names);
    void generate_method(const SYNTAX_TREE::St_node* definition);
    void generate_methods(const SYNTAX_TREE::Compilation_unit::Shader_decl* shader);
    void generate_state_function_prototypes();
    void generate_methods_ordered(const SYNTAX_TREE::St_node* subtree, Function_generation_sequencer& sequencer);
    // The statement walk's hooks.
    bool enter_statement(const SYNTAX_TREE::St_node* statement) override;
    void leave_statement() override { --m_statement_depth; }
    void before_statement(const SYNTAX_TREE::St_node* statement, int depth) override
    {
        print_debug_shadow_copy(statement, depth);
    }
    bool print_expression(const SYNTAX_TREE::St_node* expression, bool parenthesize) override
    {
        return generate_expression(expression, parenthesize);
    }
    void print_condition(const SYNTAX_TREE::St_node* condition) override { generate_condition(condition); }
    void print_variable_declaration(const SYNTAX_TREE::St_node* declaration) override
    {
        generate_variable_decl(false, declaration, false);
    }
    void print_loop_body(const SYNTAX_TREE::St_node* loop, const SYNTAX_TREE::St_node* condition,
                         const SYNTAX_TREE::St_node* body, int depth) override
    {
        generate_loop_body(loop, condition, body, depth);
    }
    void print_foreach(const SYNTAX_TREE::St_node* loop, int depth) override;
    void print_switch(const SYNTAX_TREE::St_node* statement, int depth) override { generate_switch(statement, depth); }
    void report_unsupported(int number, const char* text) override { log_error(number, "%s", text); }
    void print_expression_list(const SYNTAX_TREE::St_node* list) override { generate_expression_list(list); }
    std::string variable_name(const std::string& name) const override { return remap_variable_id(name); }
    std::string function_name(const std::string& name) const override { return remap_function(name.c_str()); }
    virtual void generate_parameter_qualifier(const SYNTAX_TREE::St_node* mode);
    // The shader's member variables, declared once at file scope.
    void generate_member_variables(const SYNTAX_TREE::Compilation_unit::Shader_decl* shader);
    void generate_main_method(const SYNTAX_TREE::St_node* main_method);
    void generate_light_shader_output(const VSDK::IType* type, const std::string& name);

    const SYNTAX_TREE::St_node* find_global_decl(const char* name, const SYNTAX_TREE::St_node_list& list) const;
    // The first function of each name in a list of global declarations.
    typedef std::unordered_map<std::string, const SYNTAX_TREE::St_node*> Global_index;
    static Global_index index_global_decls(const SYNTAX_TREE::St_node_list& list);
    bool is_method(const char* name) const;
    void find_function_references(const SYNTAX_TREE::St_node* node, const Global_index& globals);
    void find_function_references(const SYNTAX_TREE::St_node_list& list);
    void find_imported_function_references(const VSDK::ICompilation_unit* unit);
    void init_function_references(const SYNTAX_TREE::Compilation_unit::Shader_decl* shader);
    void generate_global_decls(const SYNTAX_TREE::St_node_list& list);
    // A native prototype, or the definition of a referenced function.
    bool will_print(const SYNTAX_TREE::St_node* node) const;
    // The declarations of the list that generate_global_decls prints.
    SYNTAX_TREE::St_node_list printed_globals(const SYNTAX_TREE::St_node_list& list) const;
    // Logs every call that closes a cycle among the printed functions and methods.
    void report_recursion(const SYNTAX_TREE::Compilation_unit::Shader_decl* shader);
    void generate_import_decls(const VSDK::ICompilation_unit* unit);
    const std::unordered_set<std::string>& get_referenced_functions() const { return m_referenced_functions; }

    void generate_switch(const SYNTAX_TREE::St_node* statement, int depth);
    void generate_case_statements(const SYNTAX_TREE::St_node* case_node, int depth);
    std::string get_switch_temp_var_name();

    void generate_variable_decl(bool as_uniform, const SYNTAX_TREE::St_node* declaration, bool without_initial_value);
    bool is_string_texture_init(const VSDK::IType* target, const VSDK::IType* value_type,
                                const SYNTAX_TREE::St_node* value) const;
    bool inline_texture_sampler_reference(const SYNTAX_TREE::St_node* reference, const SYNTAX_TREE::St_node** a0,
                                          const SYNTAX_TREE::St_node** a1, const SYNTAX_TREE::St_node** a2) const;
    void generate_texture_sampler_lookup(const VSDK::IType_texture_sampler* sampler,
                                         const SYNTAX_TREE::St_node* object, const SYNTAX_TREE::St_node* call);
    virtual void generate_condition(const SYNTAX_TREE::St_node* condition);

protected:
    // printing: the pieces of one expression
    void generate_variable(const SYNTAX_TREE::St_node* node);
    void generate_binary(const SYNTAX_TREE::St_node* left, const SYNTAX_TREE::St_node* right, const std::string& op,
                         bool fixed_times);
    void generate_assignment(const SYNTAX_TREE::St_node* target, const SYNTAX_TREE::St_node* value,
                             const std::string& op);
    void generate_selection(const SYNTAX_TREE::St_node* object, const SYNTAX_TREE::St_node* member);
    void generate_method_selection(const SYNTAX_TREE::St_node* object, const VSDK::IType* type,
                                   const SYNTAX_TREE::St_node* member, const std::string& name);
    void generate_light_profile_lookup(const SYNTAX_TREE::St_node* object, const SYNTAX_TREE::St_node* member);
    void generate_function_call(const SYNTAX_TREE::St_node* node);
    void generate_general_call(const SYNTAX_TREE::St_node* node, const std::string& name);
    // What a call's name prints as, and whether the name alone rules out the state argument:
    // found once per name, shader and unit, as a long body calls the same few functions.
    struct Call_name {
        const SYNTAX_TREE::Compilation_unit::Shader_decl* shader = nullptr;
        const VSDK::ICompilation_unit* unit = nullptr;
        const char* shader_name = nullptr;
        std::string printed;
        bool may_take_state = false;
    };
    const Call_name& call_name(const std::string& name);
    void generate_constructor_call(const SYNTAX_TREE::St_node* node);
    // The type a constructor call builds, named by its type node; the call's own type as a fallback.
    const VSDK::IType* constructed_type(const SYNTAX_TREE::St_node* node) const;
    // "%" and "%=" on integers and integer vectors, through the remainder helpers.
    void generate_integer_remainder(const SYNTAX_TREE::St_node* left, const SYNTAX_TREE::St_node* right,
                                    bool assign);
    void generate_sample_loop(const SYNTAX_TREE::St_node* statement, int depth);
    void generate_light_loop(const SYNTAX_TREE::St_node* statement, int depth);
    // The uniforms of every light of the group compile, when the shader loops over lights.
    void generate_light_loop_uniforms();
    struct Output_scan {
        std::string primary;
        const VSDK::IType* result_type = nullptr;
        int element_count = 1;
        bool colour_transparency = false;
        bool scalar_transparency = false;
    };
    // The outputs' primary and result type, each output declared when `print` is set.
    Output_scan scan_outputs(bool print);
    void generate_member_initialisation(const SYNTAX_TREE::Compilation_unit::Shader_decl* shader);
    // The size lists of a function's instances; one null entry for a function without any.
    std::vector<const std::vector<int>*> function_instances(const SYNTAX_TREE::St_node* declaration) const;
    void generate_function_instances(const SYNTAX_TREE::St_node* definition, const std::string& name, bool method);

public:

    // ---- Rewriting: a copy of the unit's declarations and of the selected shader in forms
    // GLSL accepts. The printers read only this copy; the source tree is never changed.
    typedef VSDK::IType_atomic::Code Code;
    typedef std::vector<SYNTAX_TREE::St_node*> Node_vector;
    typedef std::vector<int> Size_list;

    virtual SYNTAX_TREE::St_node_list transform_list(const SYNTAX_TREE::St_node_list& list);
    // The rewritten copy of one subtree, owned by the caller; null drops the node.
    virtual SYNTAX_TREE::St_node* transform_node(const SYNTAX_TREE::St_node* node);
    // A new record owned by the caller; its lists hold new trees that the caller deletes
    // (delete_shader_trees).
    virtual SYNTAX_TREE::Compilation_unit::Shader_decl*
    transform_decl(const SYNTAX_TREE::Compilation_unit::Shader_decl* declaration);
    // Rewrites the current unit's global declarations and its selected shader.
    virtual void transform_source();
    // The rewritten global declarations, and the rewritten shader (null before the rewriting
    // or when the unit has no selected shader).
    const SYNTAX_TREE::St_node_list& get_global_declarations() const { return m_global_declarations; }
    const SYNTAX_TREE::Compilation_unit::Shader_decl* get_rewritten_shader() const { return m_rewritten_shader.get(); }
    // Deletes the trees of the rewritten shader's lists and main method, and the record.
    void delete_rewritten_shader();
    // Deletes every tree of a rewritten list and empties it.
    static void delete_trees(SYNTAX_TREE::St_node_list& list);
    static void delete_shader_trees(SYNTAX_TREE::Compilation_unit::Shader_decl* declaration);

    // Node builders: each returns a new node owned by the caller; `node` gives the location.
    SYNTAX_TREE::St_node* copy_root(const SYNTAX_TREE::St_node* node) const;
    // copy_root and every child rewritten.
    SYNTAX_TREE::St_node* plain_copy(const SYNTAX_TREE::St_node* node);
    SYNTAX_TREE::St_node* new_scalar(SYNTAX_TREE::St_node* node);
    SYNTAX_TREE::St_node* new_vector(const SYNTAX_TREE::St_node* node, Code code, int count,
                                     const Node_vector& arguments);
    SYNTAX_TREE::St_node* new_uniform_vector(const SYNTAX_TREE::St_node* node, Code code, int count,
                                             SYNTAX_TREE::St_node* argument);
    SYNTAX_TREE::St_node* new_matrix(const SYNTAX_TREE::St_node* node, int rows, int columns,
                                     const Node_vector& arguments);
    SYNTAX_TREE::St_node* new_member(SYNTAX_TREE::St_node* object, const char* member, int type_index);
    SYNTAX_TREE::St_node* new_index(SYNTAX_TREE::St_node* node, SYNTAX_TREE::St_node* index);
    SYNTAX_TREE::St_node* new_index(SYNTAX_TREE::St_node* node, int index);
    SYNTAX_TREE::St_node* new_int_constant(const SYNTAX_TREE::St_node* node, int value);
    SYNTAX_TREE::St_node* new_scalar_constant(const SYNTAX_TREE::St_node* node, double value);
    SYNTAX_TREE::St_node* new_constant(const SYNTAX_TREE::St_node* node, const char* type_name,
                                       const char* text);
    SYNTAX_TREE::St_node* new_relation(const SYNTAX_TREE::St_node* node, const char* type_name,
                                       SYNTAX_TREE::St_node* left, const char* op, SYNTAX_TREE::St_node* right);
    SYNTAX_TREE::St_node* new_equality(const SYNTAX_TREE::St_node* node, const char* type_name,
                                       SYNTAX_TREE::St_node* left, const char* op, SYNTAX_TREE::St_node* right);
    SYNTAX_TREE::St_node* new_widened_expression(const SYNTAX_TREE::St_node* expression, int source_length,
                                                 Code source_code, int target_length, Code target_code);
    // Appends a temporary's declaration, initialised with the rewritten expression, to the
    // block and returns its name; empty, and nothing appended, when the expression has no type.
    std::string new_tmp(SYNTAX_TREE::St_node* block, const SYNTAX_TREE::St_node* statement,
                        const SYNTAX_TREE::St_node* expression);
    // The same with an initialiser already rewritten, which the declaration takes (deleted
    // when it cannot be declared).
    std::string new_tmp_from(SYNTAX_TREE::St_node* block, const SYNTAX_TREE::St_node* statement,
                             SYNTAX_TREE::St_node* value);
    // The width the widened library calls spread scalars to, over `count` arguments from the
    // first one (all of them for a negative count).
    int call_width(const SYNTAX_TREE::St_node* first_argument, int count) const;

    // Type queries; a resolved type has every alias replaced by the aliased type.
    static void get_length_and_base(const VSDK::IType* type, int* length, Code* code);
    static bool get_num_rows_and_cols(const VSDK::IType* type, int* rows, int* cols);
    static bool is_int_or_vectori(const VSDK::IType* type);
    static bool is_vectori(const VSDK::IType* type);
    static bool is_simple(const SYNTAX_TREE::St_node* node);
    // The "bool%d", "int%d", "half%d", "double%d" or "float%d" name of a vector.
    static std::string vector_type_name(Code code, int count);

    // Expression types: a node's user value indexes the current unit's type list, extended by
    // the types the rewriting invents that the unit does not list.
    const VSDK::IType* get_expression_type(const SYNTAX_TREE::St_node* node) const;
    const VSDK::IType* get_type_by_index(int index) const;
    // The index of the type of that name (adding it to the generator's own list when the unit
    // lacks it); -1 for a name that is no type.
    int type_index(const char* name);
    // State matrices whose value is the identity here (internal space is camera space).
    static bool is_identity(const SYNTAX_TREE::St_node* node);
    // The operand to keep when the other is an identity state matrix; else null.
    static SYNTAX_TREE::St_node* optimize_identity_multiply(const VSDK::IType* a_type, SYNTAX_TREE::St_node* a,
                                                            const VSDK::IType* b_type, SYNTAX_TREE::St_node* b);

    // Operators, calls and temporaries.
    SYNTAX_TREE::St_node* transform_multiplicative_expression(const SYNTAX_TREE::St_node* node);
    SYNTAX_TREE::St_node* transform_additive_expression(const SYNTAX_TREE::St_node* node);
    SYNTAX_TREE::St_node* transform_relational_expression(const SYNTAX_TREE::St_node* node);
    SYNTAX_TREE::St_node* transform_xor_expression(const SYNTAX_TREE::St_node* node);
    static Code compute_lub(Code a, Code b);
    SYNTAX_TREE::St_node* transform_function_call_expression(const SYNTAX_TREE::St_node* call);
    void insert_size_vector(const SYNTAX_TREE::St_node* function, const Size_list& sizes);
    void introduce_temporaries(SYNTAX_TREE::St_node* block, const SYNTAX_TREE::St_node* statement,
                               const SYNTAX_TREE::St_node* node);
    // Appends to a block: in O(1) to the block being built (whose last child is kept), else
    // from its first child on.
    void append_to_block(SYNTAX_TREE::St_node* block, SYNTAX_TREE::St_node* child);
    // The instances of functions with unsized array parameters: function node to sizes.
    const std::multimap<const SYNTAX_TREE::St_node*, Size_list>& get_array_sizes() const { return m_array_sizes; }
    const std::map<const SYNTAX_TREE::St_node*, std::string>& get_temporaries() const { return m_temporaries; }

    // A rewrite nests no deeper than this: every level is a few frames of the call stack,
    // and checked trees are far shallower. A deeper subtree is copied unchanged and logged.
    static constexpr int MAX_REWRITE_DEPTH = 600;
    // Rewrites copy operands several times; where no temporary holds an operand (a loop
    // condition, a global initialiser) nested calls would multiply the copies without end.
    // Past a budget of rewritten nodes per request the rest is copied unchanged and logged:
    // sixteen per source node, and never fewer than this, is far more than any shader needs
    // and far less than exhausts memory or time.
    static constexpr long MIN_REWRITE_BUDGET = 250000;
    static constexpr long REWRITE_NODES_PER_SOURCE_NODE = 16;
    // A budget of its own instead of the one made from the unit's size; 0 restores that.
    void set_rewrite_budget(long nodes) { m_fixed_budget = nodes; }
    static long rewrite_budget_for(const SYNTAX_TREE::Compilation_unit* unit,
                                   const SYNTAX_TREE::Compilation_unit::Shader_decl* shader);

protected:
    // One line at the current indentation.
    void line(const char* text);
    // Debug mode: the GLSL text and type of a debug variable name; false for a name that is
    // no variable with selections and subscripts.
    void search_debug_shadow(const std::vector<SYNTAX_TREE::St_node*>& roots,
                             const SYNTAX_TREE::Compilation_unit::Shader_decl* shader);
    bool debug_expression(const std::string& variable, std::string* glsl, bool* state,
                          const VSDK::IType** type) const;
    // The type of a variable of the selected shader or the globals, as the source uses it.
    const VSDK::IType* find_variable_type(const std::string& name) const;
    void print_debug_colour(const VSDK::IType* type, const std::string& value, int matrix_index);
    void print_debug_matrix(const VSDK::IType_matrix* matrix, const std::string& value, int row);
    // The request's own unit, whose debugger settings hold while imported units are printed.
    const SYNTAX_TREE::Compilation_unit* m_debug_unit = nullptr;
    bool has_occlusion_varying() const;
    bool has_finalgather_varyings() const;
    bool uses_tangents() const;

    Gl_inputs m_inputs;
    const SYNTAX_TREE::Compilation_unit::Shader_decl* m_current_shader = nullptr;
    Gl_outputs m_outputs;
    Gl_code_generator_plugin* m_plugin;
    const VSDK::ICompilation_unit* m_unit;
    const SYNTAX_TREE::Compilation_unit* m_cu;
    const SYNTAX_TREE::Compilation_unit::Shader_decl* m_selected = nullptr;
    const char* m_shader_name = nullptr;
    const VSDK::ICompiler_options* m_options;
    BACK12::Request_options m_request;
    bool m_state_used[SYNTAX_TREE::Compilation_unit::STATE_VARIABLE_FLAGS] = {};
    int m_debug_state_variable = -1;
    bool m_debug_emitted = false;
    // The statement before which the shadowed outer value is copied, and the GLSL type of
    // the copy; null when no outer variable is traced or it could not be found.
    const SYNTAX_TREE::St_node* m_debug_shadow_statement = nullptr;
    std::string m_debug_shadow_type;
    const VSDK::IType* m_debug_shadow_itype = nullptr;
    std::map<int, std::string> m_state_uniform_names;
    std::map<std::string, std::string> m_constant_names;
    std::map<std::string, std::string> m_nested_types;
    mutable Unit_type_names m_unit_type_names;
    int m_switch_temp_count = 0;
    int m_glsl_version = 110;
    std::string m_pp_directives;
    int m_max_sample_iterations = 2147483647;
    // The option's cap, 0 for none; loops are bounded only while the fragment program is
    // printed, the one place the budget is declared.
    int m_loop_cap = 0;
    bool m_bounding_loops = false;
    int m_sample_iterator_depth = 0;
    // The lights of a group compile (the entries of the option "lights"), whose light loops
    // run over each of them; -1 when no list was given and a loop sees the preview's one light.
    int m_light_count = -1;
    int m_light_loop_depth = 0;
    bool m_use_oit = false;
    bool m_use_light_normal = false;
    bool m_two_sided = false;
    bool m_use_shadow_mapping = false;
    bool m_has_light_profile = false;
    bool m_screen_aligned_occlusion_texture = false;
    bool m_vertex_based_occlusion = false;
    bool m_vertex_based_finalgather = false;
    bool m_map_based_ibl = false;
    bool m_supersampling_based_raster_position = false;
    int m_indent = 0;
    bool m_alpha_transparency = false;
    bool m_typed_shader = true;
    bool m_debug = false;
    int m_temporary_count = 0;
    bool m_needs_perspective_divide = false;
    std::unordered_map<std::string, int> m_coordinate_spaces;
    std::unordered_set<std::string> m_glsl_builtins;
    std::unordered_map<std::string, Call_name> m_call_names;
    std::unordered_set<std::string> m_referenced_functions;
    // printing
    std::set<const VSDK::ICompilation_unit*> m_imported_units;
    // Nesting of the expression being printed; trees deeper than the analysis allows are refused.
    int m_expression_depth = 0;
    int m_statement_depth = 0;
    // Methods read and write the outputs too: then they live at file scope, not in the root function.
    bool m_outputs_at_file_scope = false;
    // A transform names light space: a shader that is no light reads that transform from uniforms.
    bool m_uses_light_space = false;

    // ---- Rewriting
    SYNTAX_TREE::St_node* transform_assignment(const SYNTAX_TREE::St_node* node);
    SYNTAX_TREE::St_node* transform_conditional_expression(const SYNTAX_TREE::St_node* node);
    SYNTAX_TREE::St_node* transform_selection(const SYNTAX_TREE::St_node* node);
    SYNTAX_TREE::St_node* transform_constructor_call(const SYNTAX_TREE::St_node* node);
    SYNTAX_TREE::St_node* transform_statement_children(const SYNTAX_TREE::St_node* node);
    SYNTAX_TREE::St_node* transform_index(const SYNTAX_TREE::St_node* node);
    // The product of two matrices that are not square of one order, element by element.
    SYNTAX_TREE::St_node* matrix_product(const SYNTAX_TREE::St_node* node, const SYNTAX_TREE::St_node* a,
                                         const SYNTAX_TREE::St_node* b);
    SYNTAX_TREE::St_node* transform_case(const SYNTAX_TREE::St_node* node);
    // An assignment's target: a row of a matrix stays an indexed row, which the printer
    // writes element by element.
    SYNTAX_TREE::St_node* transform_target(const SYNTAX_TREE::St_node* node);
    SYNTAX_TREE::St_node* assignment_copy(const SYNTAX_TREE::St_node* node);
    // Appends `statement` rewritten inside a block: a block as it is, anything else wrapped.
    void append_as_block(SYNTAX_TREE::St_node* parent, const SYNTAX_TREE::St_node* statement);
    void record_call_array_sizes(const SYNTAX_TREE::St_node* call);
    void give_temporary(SYNTAX_TREE::St_node* block, const SYNTAX_TREE::St_node* statement,
                        const SYNTAX_TREE::St_node* expression);
    void examine_children(SYNTAX_TREE::St_node* block, const SYNTAX_TREE::St_node* statement,
                          const SYNTAX_TREE::St_node* node);
    void temporaries_for_call(SYNTAX_TREE::St_node* block, const SYNTAX_TREE::St_node* statement,
                              const SYNTAX_TREE::St_node* call);
    void temporaries_for_matrix_row(SYNTAX_TREE::St_node* block, const SYNTAX_TREE::St_node* statement,
                                    const SYNTAX_TREE::St_node* node);

    const SYNTAX_TREE::Type_list* m_type_definitions = nullptr;
    SYNTAX_TREE::St_node_list m_global_declarations;
    std::unique_ptr<SYNTAX_TREE::Compilation_unit::Shader_decl> m_rewritten_shader;
    const SYNTAX_TREE::Declaration* m_current_function = nullptr;
    std::map<const SYNTAX_TREE::St_node*, std::string> m_temporaries;
    std::multimap<const SYNTAX_TREE::St_node*, Size_list> m_array_sizes;
    std::multimap<const SYNTAX_TREE::St_node*, std::pair<const SYNTAX_TREE::St_node*, Size_list>> m_call_array_sizes;
    // Types the rewriting named that a unit's list lacks, per unit; index = unit count + position.
    std::map<const SYNTAX_TREE::Compilation_unit*, std::vector<const VSDK::IType*>> m_extra_types;
    // The block the rewriting of a block statement appends to, and its last child (null while
    // it has none); nested blocks save and restore the pair.
    SYNTAX_TREE::St_node* m_tail_block = nullptr;
    SYNTAX_TREE::St_node* m_tail = nullptr;
    int m_rewrite_depth = 0;
    long m_rewrite_budget = MIN_REWRITE_BUDGET;
    long m_fixed_budget = 0;
    long m_rewrite_count = 0;
    // The budget starts at the least one; the source is counted only once a rewrite passes it.
    bool m_budget_counted = false;
    bool m_budget_reported = false;
    int m_examine_depth = 0;
    bool m_depth_reported = false;
};

// Names of the debug uniforms and globals, each the GLSL identifier itself.
extern const char* const debug_map_to_color;
extern const char* const debug_range_min;
extern const char* const debug_range_max;
extern const char* const debug_wrap;
extern const char* const debug_loop_count;
extern const char* const debug_loop_break;
extern const char* const debug_generated_flag;
extern const char* const debug_use_discard;
extern const char* const debug_gamma;
extern const char* const debug_fragcolor;

// Appends the type to `ordered` after the types of `list` that its fields use, each once.
// `done` holds the names already ordered. Only types of `list` are ordered; a structure that
// contains itself is ordered once and logged.
void add_type_to_ordered_list(const VSDK::IType* type, std::unordered_set<std::string>& done,
                              std::vector<const VSDK::IType*>& ordered,
                              const std::vector<const VSDK::IType*>& list);
// The same with the names of the list's types, for callers that order many types of one list.
void add_type_to_ordered_list(const VSDK::IType* type, std::unordered_set<std::string>& done,
                              std::vector<const VSDK::IType*>& ordered,
                              const std::unordered_set<std::string>& names);
std::unordered_set<std::string> names_of(const std::vector<const VSDK::IType*>& list);

// The option's text, or null.
const char* option(const VSDK::ICompiler_options* options, const char* key);
// The most lights a group compile's light loops run over.
extern const int max_group_lights;

// The text with every "*/" broken, for printing inside a block comment.
std::string comment_safe(const char* text);

// The GLSL version an option text asks for: the highest of 110, 120, 130, 140 and 150 that
// is not above its number; 110 for a text that is no number.
int glsl_version_from_option(const char* text);

} // namespace GEN_GL
} // namespace QV
