// The shader-graph compiler: flattens a shader graph (a node with everything attached to it, a
// packaged graph class or a BSDF) into one generated shader, built as a syntax tree, and hands
// it to the common translation, which returns a compilation unit like one compiled from source.
//
// One Graph_compiler serves one compile. What it needs of the compiler around it (the units of
// source-code classes, the standard library) comes through a Graph_compiler_host handed to it by
// its owner; nothing is installed process-wide.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "shadergraph/model/graph_itype.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
class St_node;
class Declaration;
} // namespace SYNTAX_TREE
namespace COMPILER {
class Graph_node;
class Graph_node_class;
class Ambrel_node_class;
class Source_node_class;
class Kvd_node_class;
class Graph_parameter;
struct Graph_attachment;
} // namespace COMPILER
namespace GRAPH_COMPILER {

// One light's state for a compile with merged light shaders.
struct Light_state_values {
    float light_position[3] = {0.0f, 0.0f, 0.0f};
    float light_direction[3] = {0.0f, 0.0f, -1.0f};
    // Position and direction are in world space.
    bool world_space = false;
    float light_spread = 0.5235988f; // pi / 6
    float light_distance_limit = 1000.0f;
    float light_area = 1.0f;
    // 0 point, 1 spot, 2 infinite, 3 planar.
    int light_type = 0;
};

class Mod_graph_compiler {
public:
    // Creates the instance (mod_graph_compiler); true. A running instance is kept.
    static bool init();
    // Destroys the instance; nothing when there is none.
    static void exit();

private:
    Mod_graph_compiler() = default;
    ~Mod_graph_compiler() = default;
};

// The running instance, or null.
extern Mod_graph_compiler* mod_graph_compiler;

// What a compile needs of the compiler that owns it.
class Graph_compiler_host {
public:
    virtual ~Graph_compiler_host() = default;
    // The unit that declares the shader of a source-code class, borrowed for the compile; null
    // when the class has none (its source does not compile, or it has no source).
    virtual const SYNTAX_TREE::Compilation_unit* get_class_unit(const COMPILER::Source_node_class& node_class) = 0;
    // The standard library every translation imports; borrowed, null while there is none.
    virtual SYNTAX_TREE::Compilation_unit* get_standard_unit() = 0;
    // The instance "surface" of the built-in default surface class, which a material without
    // a surface of its own is drawn with; borrowed, null when there is none.
    virtual const COMPILER::Graph_node* get_default_surface() { return nullptr; }
};

class Graph_compiler {
public:
    // The file name of every node the graph compiler makes.
    static const char* const s_generated_file;

    struct Options {
        // Packaged-graph instances around the compiled node, innermost first; borrowed, null
        // for none.
        const std::vector<COMPILER::Graph_node*>* instance_path = nullptr;
        bool debug = false;
        bool ior_enabled = false;
        bool transparency_enabled = false;
        bool brdf_enabled = false;
        bool compile_as_brdf = false;
        std::vector<COMPILER::Graph_node*> light_nodes;
        COMPILER::Graph_node* environment_node = nullptr;
        COMPILER::Graph_node* volume_node = nullptr;
        COMPILER::Graph_node* ior_node = nullptr;
        COMPILER::Graph_node* transparency_node = nullptr;
        COMPILER::Graph_node* brdf_node = nullptr;
        bool lights_enabled = false;
        bool preserve_light_loop = false;
        std::string external_shadow_function;
        std::string external_light_function;
        int external_light_count = 0;
        // A native `void f(int light)` the host supplies, called with each light's index
        // just before that light is evaluated, for host code that keeps per-light data
        // (shadow-map slots) by index; empty for none.
        std::string light_index_function;
        std::vector<Light_state_values> light_states;
        bool resolve_unsized_arrays = false;
        bool ignore_literal = false;
        bool environment_swizzle_yz = false;
    };

    // A problem that made a compile fail, for the caller's error list: the node and
    // parameter it concerns (either may be empty) and the text.
    struct Problem {
        std::string node;
        std::string parameter;
        std::string text;
    };

    explicit Graph_compiler(Graph_compiler_host& host);
    ~Graph_compiler();
    Graph_compiler(const Graph_compiler&) = delete;
    Graph_compiler& operator=(const Graph_compiler&) = delete;

    // Each returns a new unit with one reference for the caller (messages inside), or null
    // when the graph cannot be compiled, with the reasons in problems(). `name` may be null.
    SYNTAX_TREE::Compilation_unit* compile(const COMPILER::Graph_node* node, const Options& options,
                                           const char* name);
    // The unit of one material component of a packaged graph class.
    SYNTAX_TREE::Compilation_unit* compile(const COMPILER::Ambrel_node_class* graph_class,
                                           const char* component, const Options& options);
    SYNTAX_TREE::Compilation_unit* compile(const COMPILER::Ambrel_node_class* graph_class,
                                           const std::vector<COMPILER::Graph_node*>* group);
    // The BSDF pass-through unit of a class, or null.
    SYNTAX_TREE::Compilation_unit* generate_bsdf_passthrough(const COMPILER::Graph_node_class* node_class);
    // The unit of a source-code class with its constructor, destructor and main parts
    // factored, or null.
    SYNTAX_TREE::Compilation_unit* factor_ctor_dtor_main(const COMPILER::Kvd_node_class* node_class);

    const std::vector<Problem>& problems() const { return m_problems; }

    // ---- Names the generated shader uses. Every name comes out as a legal Korvid
    // identifier, and two different things never share one within a compile.
    std::string get_context_prefix(int level) const;
    std::string get_output_variable_name(const COMPILER::Graph_node* node, const std::string& output);
    // The variable a merged sub-shader's result is read from: a packaged instance's outputs
    // are its interface variables, any other node's its output variables.
    std::string merged_output_variable(const COMPILER::Graph_node* node, const std::string& output);
    std::string get_member_parameter_name(const COMPILER::Graph_node* node, const std::string& member);
    std::string get_input_variable_name(const COMPILER::Graph_node* node, const std::string& input);
    std::string get_input_parameter_name(const COMPILER::Graph_node* node, const std::string& input);
    std::string get_interface_variable_name(const COMPILER::Graph_node* node, const std::string& name);
    static std::string get_state_parameter_name(const std::string& state);
    // The line of the body's first statement, -1 without one; a statement without a line is
    // given line 0.
    static int get_first_debuggable_line(SYNTAX_TREE::St_node* body);
    std::string get_state_temp_var_name(const std::string& name);
    // The class's name for a method, constructor or destructor node; empty for other nodes.
    static std::string get_generated_method_name(const COMPILER::Graph_node_class* node_class,
                                                 const SYNTAX_TREE::St_node* method);
    // A method name followed by its parameter types ("eval.float3.int").
    static std::string get_function_definition_signature(const SYNTAX_TREE::Compilation_unit* unit,
                                                         const SYNTAX_TREE::St_node* definition);

    // The method data of one class: the class's methods by signature and what each uses of the
    // class's inputs, outputs, members and of the state.
    class Shader_method_data {
    public:
        enum Method_type { CONSTRUCTOR = 0, DESTRUCTOR = 1, CONST_CONSTRUCTOR = 2, CONST_DESTRUCTOR = 3, METHOD = 4 };
        struct Entry {
            std::string signature;
            std::unordered_set<std::string> parameter_usage;
            std::unordered_set<std::string> state_usage;
        };
        Shader_method_data(Graph_compiler* compiler, const SYNTAX_TREE::Compilation_unit* unit,
                           const SYNTAX_TREE::Compilation_unit::Shader_decl* declaration);
        Entry* build_method_data(const SYNTAX_TREE::St_node* method);
        std::string get_signature(const SYNTAX_TREE::St_node* node) const;
        SYNTAX_TREE::St_node* get_method_definition(const std::string& signature, bool ignore_array_sizes,
                                                    std::string* matched) const;
        Entry* find_entry(const std::string& signature, bool ignore_array_sizes, std::string* matched);
        const std::unordered_set<std::string>& get_parameter_usage(const std::string& signature) const;
        const std::unordered_set<std::string>& get_state_usage(const std::string& signature) const;
        template <class Map> void remove_parameter_usage(const std::string& signature, const Map& constants)
        {
            auto found = m_entries.find(signature);
            if (found == m_entries.end())
                return;
            for (const auto& constant : constants)
                found->second.parameter_usage.erase(constant.first);
        }
        void add_parameters_to_method(const COMPILER::Graph_node* node, const COMPILER::Graph_node_class* node_class,
                                      const std::string& signature, SYNTAX_TREE::St_node* method);
        // Whether the method cannot be shared between nodes: its body, or the body of a class
        // method it calls at any depth, depends on the node.
        bool depends_on_instance(const SYNTAX_TREE::St_node* definition);

    private:
        Graph_compiler* m_compiler;
        const SYNTAX_TREE::Compilation_unit* m_unit;
        std::unordered_map<std::string, Entry> m_entries;
        std::unordered_map<std::string, SYNTAX_TREE::St_node*> m_class_methods;
        std::unordered_set<std::string> m_input_names;
        std::unordered_set<std::string> m_output_names;
        std::unordered_set<std::string> m_member_names;
        // Signatures whose analysis is running: a call back into one of them adds nothing,
        // so methods that call each other in a cycle end.
        std::unordered_set<std::string> m_in_analysis;
        std::unordered_map<std::string, bool> m_instance_dependent;
        // The methods analysed, in the order their analysis ended.
        std::vector<std::pair<std::string, const SYNTAX_TREE::St_node*>> m_analysed;
    };

    // One state a node's call changes: saved in a temporary, set, and put back after the call.
    struct State_assignment {
        SYNTAX_TREE::St_node* target = nullptr;
        SYNTAX_TREE::St_node* value = nullptr;
        const VSDK::IType* type = nullptr;
        std::string name;
    };

    // The evaluated constant parameters of one node: name to type and value block.
    struct Constant_value {
        COMPILER::Itype_ref held;
        const VSDK::IType* type = nullptr;
        char* block = nullptr;
    };
    using Constant_map = std::map<std::string, Constant_value>;
    // Frees the value blocks of a map, which then holds no values.
    static void release_constants(Constant_map& constants);

    // Traversal levels: each generated body that receives evaluation statements is one.
    struct Parameter_overrides {
        const COMPILER::Graph_node* node = nullptr;
        std::set<std::string> inputs;
        std::set<std::string> outputs;
    };
    class Traverse_context {
    public:
        struct Parameterized_state {
            std::string name;
            SYNTAX_TREE::St_node* expression = nullptr;
        };
        struct Entry {
            std::unordered_set<std::string> visited_nodes;
            std::unordered_set<std::string> visited_interfaces;
            SYNTAX_TREE::St_node* statements = nullptr;
            // The last statement appended, where the next append starts looking for the end.
            SYNTAX_TREE::St_node* last_statement = nullptr;
            std::unordered_set<std::string> parameterized_names;
            std::vector<Parameterized_state> parameterized;
            Parameter_overrides* overrides = nullptr;
        };
        ~Traverse_context();
        void push(SYNTAX_TREE::St_node* statements, Parameter_overrides* overrides);
        void pop();
        bool empty() const { return m_levels.empty(); }
        Entry& top() { return m_levels.back(); }
        const Entry& top() const { return m_levels.back(); }
        void set_parameterize_state(const char* state, SYNTAX_TREE::St_node* expression);
        void clear_parameterize_state();

    private:
        std::vector<Entry> m_levels;
    };

private:
    friend class Shader_method_data;
    struct Unique_names;

    // Entry steps.
    void set_root_node(const COMPILER::Graph_node* node);
    bool is_root_node(const COMPILER::Graph_node* node) const;
    const COMPILER::Graph_node* get_owning_ambrel_node() const;
    SYNTAX_TREE::Compilation_unit* generate_compilation_unit();
    // Walks a node merged beside the main one; false, with nothing of its walk kept as a
    // problem, when it cannot be merged.
    bool traverse_merged_node(const COMPILER::Graph_node* node);
    void merge_ior(const COMPILER::Graph_node* ior_node, const std::string& value_name, SYNTAX_TREE::St_node* body);
    void merge_transparency(const COMPILER::Graph_node* node, const std::string& value_name);
    void fail(const COMPILER::Graph_node* node, const std::string& parameter, const std::string& text);

    // Packaged classes, components and BSDFs.
    void merge_ambrel_enum_types(const COMPILER::Ambrel_node_class* graph_class);
    // The structures and enumerations a packaged class declares, for the translation.
    void register_class_user_types(const COMPILER::Ambrel_node_class* graph_class);
    COMPILER::Graph_node* find_brdf_node(const COMPILER::Graph_node* node, std::vector<COMPILER::Graph_node*>& path);
    SYNTAX_TREE::Compilation_unit* compile_brdf(const COMPILER::Graph_node* node, const char* name);
    // Records the state a state parameter sets, with its value (taken over); a parameter named
    // after no state variable records nothing and the value is deleted.
    void add_state_assignment(const COMPILER::Graph_parameter& parameter, SYNTAX_TREE::St_node* value,
                              std::vector<State_assignment>& states);

    // Unsized arrays: each array of the finished unit gets a size, and each member function
    // that receives arrays one sized copy per combination of argument sizes.
    using Size_map = std::unordered_map<std::string, int>;
    class Sized_array_function_map {
    public:
        // Names the copies may not take: every method of the shader, and each copy made.
        explicit Sized_array_function_map(std::unordered_set<std::string> taken) : m_taken(std::move(taken)) {}
        struct Copy {
            Size_map sizes;
            SYNTAX_TREE::St_node* definition = nullptr;
        };
        struct Entry {
            SYNTAX_TREE::St_node* definition = nullptr;
            std::vector<Copy> copies;
        };
        // The sized copy of `definition` for `sizes`: one made before whose sizes `sizes`
        // holds, else a new one (`made` tells which). Each copy has a name of its own (the
        // first the function's, the others with their array sizes appended), since a back end
        // may print one function per name; copies are kept per definition, so overloads of
        // one name stay apart.
        SYNTAX_TREE::St_node* find_or_add(SYNTAX_TREE::St_node* definition, const Size_map& sizes, bool* made);
        // Whether copies were made of this very definition.
        bool is_instantiated(const SYNTAX_TREE::St_node* definition) const;
        const std::vector<SYNTAX_TREE::St_node*>& generated() const { return m_generated; }

    private:
        std::string free_name(const std::string& wanted);
        std::unordered_set<std::string> m_taken;
        std::unordered_map<const SYNTAX_TREE::St_node*, Entry> m_entries;
        std::vector<SYNTAX_TREE::St_node*> m_generated;
    };

public:
    // Gives every array of the unit's first shader a size (its inputs, locals and the
    // parameters of the functions that receive them) and makes "count" of a sized array a
    // constant.
    void resolve_unsized_arrays(SYNTAX_TREE::Compilation_unit* unit);

private:
    // One function; the sized copies it asks for are resolved through `pending`, not by
    // recursion, so a long chain of calls cannot exhaust the stack.
    struct Pending_function {
        SYNTAX_TREE::St_node* function;
        Size_map sizes;
    };
    void resolve_unsized_arrays(SYNTAX_TREE::Compilation_unit* unit, SYNTAX_TREE::Compilation_unit::Shader_decl* decl,
                                SYNTAX_TREE::St_node* function, Size_map local_sizes, const Size_map& shader_sizes,
                                Sized_array_function_map& functions, std::vector<Pending_function>& pending);
    SYNTAX_TREE::St_node* size_literal(SYNTAX_TREE::Compilation_unit* unit, int size) const;

    // Constant values: the value an expression over a node's inputs stands for when it is
    // known while compiling, searched through member paths and the owning instances. Each
    // answers the value held in the graph (borrowed from it), or null when the value is
    // computed by a node, the path leads nowhere or nothing holds a value.
    const COMPILER::Graph_value* find_parameter_value(const COMPILER::Graph_node* node,
                                                      const SYNTAX_TREE::St_node* expression, std::string suffix);
    const COMPILER::Graph_value* resolve_parameter_value(const COMPILER::Graph_parameter* parameter,
                                                         const std::string& path);
    const COMPILER::Graph_value* find_parameter_value(const COMPILER::Graph_node* node,
                                                      const std::string& name_and_path);

    // Called shaders.
    struct Shader_callsite_desc {
        std::vector<std::pair<std::string, SYNTAX_TREE::St_node*>> inputs;
        std::vector<std::pair<std::string, SYNTAX_TREE::St_node*>> outputs;
        std::string name;
        // The generated function's name: `name` made legal and unique.
        std::string function;
    };
    const COMPILER::Graph_node* find_called_shader_member(const COMPILER::Graph_node* node,
                                                          const SYNTAX_TREE::St_node* expression, std::string suffix,
                                                          bool& failed, int& call_depth);
    const COMPILER::Graph_node* resolve_shader_attachment(const COMPILER::Graph_parameter* parameter,
                                                          const std::string& path, bool& failed, int& call_depth);
    const COMPILER::Graph_node* find_called_shader_member(const COMPILER::Graph_node* node,
                                                          const std::string& name_and_path, int& call_depth,
                                                          int nesting);
    bool build_shader_callsite_desc(const COMPILER::Graph_node* node, const SYNTAX_TREE::St_node* arguments,
                                    Shader_callsite_desc& desc);
    SYNTAX_TREE::St_node* build_shader_call(const Shader_callsite_desc& desc);
    void inline_shader_calls(const COMPILER::Graph_node* node, const SYNTAX_TREE::Compilation_unit* unit,
                             SYNTAX_TREE::St_node* body);
    bool merge_called_shader(const COMPILER::Graph_node* called, const Shader_callsite_desc& desc, int call_depth);

    // BRDF merging: the BRDF node's graph as one function of its three spectra, which every
    // direct_light call of the generated methods calls, directly or through a variant.
    enum Brdf_function_flags : unsigned {
        BRDF_D = 1, BRDF_S = 2, BRDF_G = 4, BRDF_DS = 8, BRDF_DG = 16, BRDF_SG = 32,
        BRDF_DS2 = 64, BRDF_DG2 = 128, BRDF_SG2 = 256, BRDF_DSG = 512
    };
    std::string get_brdf_main_name(const COMPILER::Graph_node* brdf_node);
    bool merge_brdf(const COMPILER::Graph_node* brdf_node);
    void inline_brdf(const SYNTAX_TREE::Compilation_unit* unit, SYNTAX_TREE::St_node* body,
                     const COMPILER::Graph_node* brdf_node);
    void generate_direct_light_variant(const COMPILER::Graph_node* brdf_node, unsigned bit);
    void generate_direct_light_variants();

    // What a generated function of a light or sub-shader takes, for the calls made of it later.
    struct Callable_shader {
        // 0 state value, 1 input (or transform), 2 output, 3 light iterator, 4 result.
        struct Parameter_desc {
            int type = 0;
            const VSDK::IType* itype = nullptr;
            std::string name;
        };
        const COMPILER::Graph_node* node = nullptr;
        std::string function;
        std::vector<Parameter_desc> parameters;
    };

    // Lights.
    void check_state_usage(const COMPILER::Graph_node* node, const std::unordered_set<std::string>& candidates,
                           std::unordered_set<std::string>& used);
    static const char* get_light_type(const COMPILER::Graph_node* node);
    bool merge_light_shader(const COMPILER::Graph_node* light);
    void build_light_to_surface_ast(bool declare, SYNTAX_TREE::St_node* block);
    void build_light_dot_nl_ast(bool declare, bool from_surface, SYNTAX_TREE::St_node* block);
    void build_light_state_decls(SYNTAX_TREE::St_node* block);
    void build_world_position_ast(SYNTAX_TREE::St_node* block);
    void build_world_normal_ast(SYNTAX_TREE::St_node* block);
    bool unroll_light_loops(SYNTAX_TREE::St_node* body);
    void unroll_light_loop_instance(const SYNTAX_TREE::St_node* loop_variable, SYNTAX_TREE::St_node* block,
                                    const SYNTAX_TREE::St_node* loop_body);
    static SYNTAX_TREE::St_node* build_light_state_init(const char* state_name, const Light_state_values& values);
    static SYNTAX_TREE::St_node* build_light_state_annotations(const char* state_name, unsigned index,
                                                               const char* light_type,
                                                               const Light_state_values& values);

    // Environment and volume sub-shaders.
    enum Subshader_type { SUBSHADER_VOLUME = 0, SUBSHADER_ENVIRONMENT = 1 };
    enum Environment_func_type { ENVIRONMENT_REFLECT = 0, ENVIRONMENT_REFRACT = 1, ENVIRONMENT_RAY = 2 };
    bool merge_sub_shader(const COMPILER::Graph_node* node, Subshader_type type);
    void generate_volume_evaluation(SYNTAX_TREE::St_node* main_body, const std::string& result_name);
    void generate_environment_functions(Environment_func_type type);
    // Each true when it changed something.
    bool generate_environment_evaluation(SYNTAX_TREE::St_node* body);
    bool map_trace_options_to_string(SYNTAX_TREE::St_node* method, const SYNTAX_TREE::Compilation_unit* unit);
    // The passes over every generated method after the traversal: lights unrolled, volume and
    // environment merged. `output_name` is the root's first output, empty for none.
    bool merge_shader_groups(const std::string& output_name, SYNTAX_TREE::St_node* body);
    // What the method merging does to each new method besides inlining shader calls.
    void rewrite_merged_method(const SYNTAX_TREE::Compilation_unit* unit, SYNTAX_TREE::St_node* method);
    // The generated methods in the order they were made.
    std::vector<SYNTAX_TREE::St_node*> generated_methods() const;
    // Which merge a generated method was made for: the passes after the traversal leave a
    // merge's own methods alone where rewriting them would make the merge call itself.
    enum Merging { MERGING_NONE, MERGING_BRDF, MERGING_LIGHT, MERGING_VOLUME, MERGING_ENVIRONMENT };
    Merging method_origin(const SYNTAX_TREE::St_node* method) const;

    // Traversal.
    struct Traversal_step;
    enum Advance { ADVANCE_DONE, ADVANCE_FAILED, ADVANCE_PUSHED };
    bool traverse(Traversal_step first);
    Advance advance(Traversal_step& step, Traversal_step& next);
    Advance advance_node(Traversal_step& step, Traversal_step& next);
    Advance advance_parameter(Traversal_step& step, Traversal_step& next);
    void end_step(Traversal_step& step);
    bool declare_interface(const COMPILER::Graph_node* node, const COMPILER::Graph_parameter& parameter,
                           bool as_output, bool going_in);
    bool traverse_node(const COMPILER::Graph_node* node);
    bool traverse_parameter(const COMPILER::Graph_node* node, const COMPILER::Graph_parameter& parameter);
    bool traverse_interface(const COMPILER::Graph_node* node, const COMPILER::Graph_parameter& parameter,
                            bool as_output, bool going_in);
    bool check_attachment(const COMPILER::Graph_node* node, const COMPILER::Graph_parameter& parameter,
                          const COMPILER::Graph_attachment& attachment);
    static bool is_texture_parameter(const COMPILER::Graph_parameter& parameter);
    // The node and parameter outside the instances that supply a texture parameter fed
    // through the interfaces of its instances; false when a node inside computes it.
    bool resolve_texture_interface_parameter(const COMPILER::Graph_node* node, const COMPILER::Graph_parameter& parameter,
                                             const COMPILER::Graph_node*& out_node,
                                             const COMPILER::Graph_parameter*& out_parameter);
    // The shader input a texture parameter is read from: that of the parameter that supplies
    // it, else its own; `supplier` receives that parameter when given.
    std::string texture_input_name(const COMPILER::Graph_node* node, const COMPILER::Graph_parameter& parameter,
                                   const COMPILER::Graph_parameter** supplier = nullptr);
    const SYNTAX_TREE::Compilation_unit* get_compilation_unit(const COMPILER::Graph_node_class* node_class);

    // Node visit.
    bool visit(const COMPILER::Graph_node* node, const SYNTAX_TREE::Compilation_unit* unit);
    void generate_node_methods(const COMPILER::Graph_node* node, const SYNTAX_TREE::Compilation_unit* unit,
                               const SYNTAX_TREE::Compilation_unit::Shader_decl& declaration,
                               Shader_method_data& data, std::string& method_name, const Constant_map& constants);
    void merge_method(const SYNTAX_TREE::St_node* method, const COMPILER::Graph_node* node,
                      const SYNTAX_TREE::Compilation_unit* unit, Shader_method_data& data,
                      const Constant_map& constants, bool keep_positions);
    void generate_node_evaluation(const COMPILER::Graph_node* node, const SYNTAX_TREE::Compilation_unit* unit,
                                  const SYNTAX_TREE::Compilation_unit::Shader_decl& declaration,
                                  Shader_method_data& data, const std::string& method_name,
                                  const Constant_map& constants);
    // The expressions made for a node's earlier inputs, by name (borrowed: they live in the
    // statements or arguments they were put into).
    using Result_map = std::unordered_map<std::string, const SYNTAX_TREE::St_node*>;
    SYNTAX_TREE::St_node* generate_parameter_result(const COMPILER::Graph_node* node,
                                                    const COMPILER::Graph_parameter& parameter,
                                                    const Result_map* results = nullptr,
                                                    const Constant_map* constants = nullptr);
    bool is_state_parameter(const COMPILER::Graph_node* node, const COMPILER::Graph_parameter& parameter) const;
    bool is_instance_dependent(const SYNTAX_TREE::Compilation_unit* unit, const SYNTAX_TREE::St_node* body) const;
    std::string method_name(const COMPILER::Graph_node_class* node_class, const SYNTAX_TREE::St_node* method,
                            Shader_method_data& data, const SYNTAX_TREE::St_node* definition,
                            const COMPILER::Graph_node* node);
    std::string method_name_for_definition(const COMPILER::Graph_node* node, Shader_method_data& data,
                                           const SYNTAX_TREE::St_node* definition);
    void prepare_method(SYNTAX_TREE::St_node* copy, const COMPILER::Graph_node* node,
                        const SYNTAX_TREE::Compilation_unit* unit, Shader_method_data& data,
                        const std::string& signature, const std::string& name, const Constant_map& constants);
    // The legal name, unique within the compile, of the thing `identity` stands for; `wanted`
    // when that is free.
    std::string unique_name(const std::string& identity, const std::string& wanted);
    // A name the shader declares itself: no generated name takes it.
    void reserve_name(const std::string& name);
    // The name of the root node's output as an output of the shader: its own name unless that
    // is no legal identifier.
    std::string shader_output_name(const std::string& output);
    // The variable of an interface crossing, named once per compile.
    std::string interface_variable(const std::string& raw);

    // Values.
    SYNTAX_TREE::St_node* create_parameter_value_expression(const COMPILER::Graph_node* node,
                                                            const COMPILER::Graph_parameter& parameter,
                                                            const Result_map* results = nullptr,
                                                            const Constant_map* constants = nullptr);
    // The class default of an input that the node leaves to its class and that the class
    // source computes from other inputs or states ("float b = a * 2.0;"), written over the
    // node's own values of those inputs; null for any other input.
    SYNTAX_TREE::St_node* generate_init_from_state(const COMPILER::Graph_node* node,
                                                   const COMPILER::Graph_parameter& parameter,
                                                   const Result_map* results, const Constant_map* constants);
    SYNTAX_TREE::St_node* generate_default_to_state(const COMPILER::Graph_node* node,
                                                    const COMPILER::Graph_parameter& parameter);
    SYNTAX_TREE::St_node* create_attachment_value_expression(const COMPILER::Graph_attachment& attachment);
    void create_attachment_assignments(const COMPILER::Graph_parameter& parameter, const std::string& variable);
    void evaluate_constant_parameters(const COMPILER::Graph_node* node, const SYNTAX_TREE::Compilation_unit* unit,
                                      const SYNTAX_TREE::Compilation_unit::Shader_decl& declaration,
                                      Constant_map& constants);
    char* resolve_constant_parameter(const COMPILER::Graph_node* node, const COMPILER::Graph_parameter& parameter,
                                     const VSDK::IType* type);
    void replace_constant_parameters(SYNTAX_TREE::St_node* tree, const Constant_map& constants) const;
    void fold_constant_expressions(SYNTAX_TREE::St_node* tree, const SYNTAX_TREE::Compilation_unit* unit,
                                   const Constant_map& constants) const;

    // Global material and the generated shader's blocks.
    void merge_global_functions(const SYNTAX_TREE::Compilation_unit* unit);
    void merge_imports(const SYNTAX_TREE::Compilation_unit* unit);
    void register_user_type(VSDK::IType* type);
    void append_to_parameters(const char* block, SYNTAX_TREE::St_node* declaration);
    bool is_variable_declared(const char* block, const std::string& variable) const;
    // The names each block of the generated shader declares, read on from the last child
    // seen, so that a compile asks about every name in constant time rather than walking the
    // block; the last child is also where an append starts. Blocks only grow while a shader
    // is built; the index is dropped with the shader.
    struct Indexed_block {
        const SYNTAX_TREE::St_node* block = nullptr;
        SYNTAX_TREE::St_node* last = nullptr;
        std::unordered_set<std::string> names;
    };
    Indexed_block& indexed_block(const char* block) const;
    void drop_block_index() const { m_block_index.clear(); }
    mutable std::map<std::string, Indexed_block> m_block_index;
    void append_to_statements(SYNTAX_TREE::St_node* statement);
    SYNTAX_TREE::St_node* get_generated_method(const std::string& signature) const;
    void append_to_methods(const std::string& signature, SYNTAX_TREE::St_node* definition);

    // State changes around calls.
    void find_state_modifications(const SYNTAX_TREE::St_node* tree, std::vector<State_assignment>& list) const;
    void generate_save_state(SYNTAX_TREE::St_node* block, const std::vector<State_assignment>& list);
    void generate_modify_state(SYNTAX_TREE::St_node* block, const std::vector<State_assignment>& list) const;
    void generate_restore_state(SYNTAX_TREE::St_node* block, const std::vector<State_assignment>& list);

    Graph_compiler_host& m_host;
    Options m_options;
    const COMPILER::Graph_node* m_root_node = nullptr;
    std::string m_root_key;
    int m_depth = 0;
    bool m_compiling_component = false;
    // The first line of the root node's main method in a debug compile; -1 otherwise.
    int m_first_debuggable_line = -1;
    std::unique_ptr<SYNTAX_TREE::Enum_type_list> m_enum_types;
    std::unordered_map<std::string, VSDK::IType*> m_user_types;
    std::map<std::string, const SYNTAX_TREE::St_node*> m_imports;
    SYNTAX_TREE::St_node* m_shader_decl = nullptr;
    std::string m_shader_name;
    Traverse_context m_traverse;
    std::unordered_map<std::string, SYNTAX_TREE::St_node*> m_methods;
    std::unordered_map<std::string, std::vector<const SYNTAX_TREE::St_node*>> m_global_function_parameters;
    std::vector<SYNTAX_TREE::St_node*> m_global_functions;
    bool m_merging_sub_shader = false;
    // The inputs whose class defaults are being written out, so that defaults that read each
    // other end.
    std::unordered_set<const COMPILER::Graph_parameter*> m_initializers_in_progress;
    std::unique_ptr<Unique_names> m_names;
    // The names given to the nodes' inputs, handed on with each unit.
    SYNTAX_TREE::Parameter_bindings m_bindings;
    // Keys of the nodes whose traversal is running: meeting one again is a cycle.
    std::unordered_set<std::string> m_in_progress;
    // The functions of called shaders made so far, and those being made (a shader that calls
    // itself would never end).
    std::set<std::string> m_callable_shaders;
    std::set<std::string> m_called_stack;
    // The packaged instances between a BSDF compile's node and its BSDF, innermost first.
    std::vector<COMPILER::Graph_node*> m_brdf_path;
    std::vector<Problem> m_problems;
    unsigned m_brdf_flags = 0;
    // Light main and sub-shader functions by node name.
    std::map<std::string, Callable_shader> m_callable_records;
    std::vector<SYNTAX_TREE::St_node*> m_extra_declarations;
    bool m_light_loops_unrolled = false;
    Merging m_merging = MERGING_NONE;
    std::unordered_map<const SYNTAX_TREE::St_node*, Merging> m_method_origin;
};

// `text` without its first character when that is ".".
std::string remove_period_prefix(const std::string& text);
// A signature with the sizes inside brackets removed ("f.float[3]" gives "f.float[]").
std::string remove_array_sizes(const std::string& signature);
// Whether a text is a legal Korvid identifier: a letter or "_" first, then letters, digits and
// "_", and no reserved word.
bool is_legal_identifier(const std::string& text);

} // namespace GRAPH_COMPILER
} // namespace QV
