// One effect request: the generator reads the request's options and the annotation map once,
// works out which state the shader needs and writes the whole effect (prelude, uniforms,
// vertex and fragment programs, functions, technique) into one text. It lives for one request
// on one thread and writes from the analysed tree; nothing of it is kept between requests.
#pragma once

#include "compiler/back12/request_options.h"
#include "compiler/back_fx/fx_annotation_map.h"
#include "compiler/back_gl/c_family_statements.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace QV {
namespace GEN_FX {

class Fx_code_generator_plugin;

// State-variable ids the generator names.
enum State_variable_id {
    SV_POSITION = 0, SV_DIRECTION = 1, SV_NORMAL = 2, SV_GEOMETRY_NORMAL = 3, SV_MOTION = 4,
    SV_PARAMETRIC_UV = 5, SV_RASTER = 6, SV_TEXTURE_COORDINATE = 7, SV_TEXTURE_TANGENT_U = 8,
    SV_TEXTURE_TANGENT_V = 9, SV_RAY_LENGTH = 10, SV_DOT_ND = 11, SV_TANGENT_SPACE = 12,
    SV_BACKSIDE = 13, SV_RAY_TYPE = 14, SV_RAY_SHADER = 15, SV_IMPORTANCE = 16, SV_INSIDE = 17,
    SV_TEXTURE_DU = 18, SV_TEXTURE_DV = 19, SV_REFRACTED_IOR = 20, SV_INCIDENT_IOR = 21,
    SV_ORIGIN = 22, SV_ANIMATION_TIME = 23, SV_ORTHOGRAPHIC = 30, SV_WINDOW_BOTTOM = 44,
    SV_INTERNAL_TO_OBJECT = 45, SV_INTERNAL_TO_WORLD = 46, SV_INTERNAL_TO_CAMERA = 47,
    SV_INTERNAL_TO_RASTER = 48, SV_WORLD_TO_INTERNAL = 49, SV_WORLD_TO_OBJECT = 50,
    SV_WORLD_TO_CAMERA = 51, SV_WORLD_TO_RASTER = 52, SV_OBJECT_TO_INTERNAL = 53,
    SV_OBJECT_TO_WORLD = 54, SV_OBJECT_TO_CAMERA = 55, SV_OBJECT_TO_RASTER = 56,
    SV_CAMERA_TO_INTERNAL = 57, SV_CAMERA_TO_WORLD = 58, SV_CAMERA_TO_OBJECT = 59,
    SV_CAMERA_TO_RASTER = 60, SV_RASTER_TO_INTERNAL = 61, SV_RASTER_TO_OBJECT = 62,
    SV_RASTER_TO_WORLD = 63, SV_RASTER_TO_CAMERA = 64, SV_LIGHT_POSITION = 65,
    SV_LIGHT_DIRECTION = 66, SV_LIGHT_TO_SURFACE = 67, SV_LIGHT_DISTANCE = 68, SV_LIGHT_DOT_NL = 69,
    SV_LIGHT_NORMAL = 70, SV_LIGHT_UV = 71, SV_LIGHT_TEXTURE_COORDINATE = 72,
    SV_LIGHT_TEXTURE_TANGENT_U = 73, SV_LIGHT_TEXTURE_TANGENT_V = 74, SV_LIGHT_TYPE = 75,
    SV_LIGHT_SPREAD = 76, SV_LIGHT_SPREAD_COS = 77, SV_LIGHT_DISTANCE_LIMIT = 78, SV_LIGHT_AREA = 79,
    SV_VOLUME_INPUT = 80, SV_STATE = 81, SV_LIGHTS = 82
};
// State-function ids the generator names.
enum State_function_id {
    SF_GET_TEXTURE_COMPONENT = 0, SF_GET_TEXTURE_DIMENSION = 1, SF_TRACE = 4, SF_TRACE_IMMEDIATE = 5,
    SF_SHADOWING = 6, SF_GET_TRACE_DEPTH = 7, SF_OCCLUSION = 8, SF_GET_TRANSFORM = 14,
    SF_TRANSFORM_POINT = 15, SF_TRANSFORM_VECTOR = 16, SF_TRANSFORM_NORMAL = 17,
    SF_REFLECT_ENVIRONMENT = 18, SF_REFRACT_ENVIRONMENT = 19, SF_TRACE_ENVIRONMENT = 20,
    SF_DIRECT_LIGHT = 21, SF_INDIRECT_LIGHT = 22, SF_IRRADIANCE = 23, SF_GET_RAY_DATA = 24,
    SF_CLEAR_RAY_DATA = 25, SF_EXISTS_SCENE_DATA = 26, SF_SCENE_DATA = 27, SF_GET_SCENE_DATA = 28
};

enum Coordinate_space { SPACE_INTERNAL = 0, SPACE_OBJECT, SPACE_WORLD, SPACE_CAMERA, SPACE_RASTER };

// Text helpers shared by the writers and their tests.
std::string map_string_literal_number(const std::string& text);
std::string bytes_to_nibbles(const std::string& text);
std::string base_name_from_variable_name(const std::string& name);
void find_and_replace(const std::string& find, const std::string& replace, std::string& text);
std::string reorder_args(const std::string& first, const std::string& second, bool swap);
// The one string argument of an annotation; false, `out` unchanged, for any other shape.
bool parse_single_param_anno(const SYNTAX_TREE::St_node* annotation, std::string* out);
// Decimal integer option text; the leading digits of a text, 0 for none; clamped to int.
int read_int_option(const char* text);

// A fixed run of lines, printed where its condition holds.
struct Fx_line_block {
    bool wanted;
    const char* const* begin;
    const char* const* end;
};

class Fx_code_generator : public GEN_GL::C_family_statement_printer {
    typedef BACK12::Shader_type_option Shader_type;

public:
    Fx_code_generator(Fx_code_generator_plugin* plugin, const VSDK::ICompilation_unit* unit,
                      const VSDK::ICompiler_options* options);
    ~Fx_code_generator() override;
    Fx_code_generator(const Fx_code_generator&) = delete;
    Fx_code_generator& operator=(const Fx_code_generator&) = delete;

    // Writes the effect; false (nothing written) when the unit has no shader to write, with
    // the reason in `problem()`.
    bool generate_code();
    const std::string& code_string() const { return m_code; }
    void clear_code_string() { m_code.clear(); }
    const std::string& problem() const { return m_problem; }

    // Output primitives.
    void print_code(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void print_tabs(int n) override;

    // Settings read at set-up, for the writers and the tests.
    bool is_hlsl() const { return m_hlsl; }
    bool use_interfaces() const { return m_interfaces; }
    bool interface_implementation() const { return m_interface_impl; }
    bool evaluate_volume() const { return m_eval_volume; }
    bool debug_mode() const { return m_debug; }
    bool swap_matrix_multiply() const { return m_swap_matrix_multiply; }
    bool internal_space_is_world() const { return m_internal_world; }
    const std::string& vertex_profile() const { return m_vertex_profile; }
    const std::string& fragment_profile() const { return m_fragment_profile; }
    const std::string& vertex_stream_space() const { return m_vertex_stream_space; }
    const std::string& stream_to_ndc() const { return m_stream_to_ndc; }
    const std::string& stream_to_internal() const { return m_stream_to_internal; }
    const std::string& internal_to_stream() const { return m_internal_to_stream; }
    int max_varying_texcoords() const { return m_max_varying_texcoords; }
    bool depth_test() const { return m_depth_test; }
    bool depth_write() const { return m_depth_write; }
    const std::vector<std::string>& output_names() const { return m_output_names; }
    int render_targets() const { return m_mrtargets; }
    bool temp_global_state() const { return m_temp_global_state; }
    bool generate_unmapped_annotations() const { return m_unmapped_annotations; }
    const std::map<int, std::string>& state_variable_table() const { return m_state_table; }

    // Name remapping.
    std::string remap_function(const std::string& name) const;
    std::string remap_type(const std::string& name) const;
    std::string remap_variable_id(const std::string& name) const;
    std::string remap_variable_selector(const std::string& path) const;
    std::string remap_state_variable(int id) const;
    std::string map_string_literal(const std::string& text) const;

    // Annotation map lookups; null when the map has no entry.
    const Semantic_map_entry* lookup_semantic(const std::string& name) const;
    const Fx_annotation_list* lookup_annotation(const std::string& name) const;
    const Fx_annotation_list* lookup_type_annotation(const std::string& name) const;
    const Vertex_stream_map_entry* lookup_vertex_stream(const std::string& name, int index) const;

    bool is_state_used(int id) const { return id >= 0 && id < STATE_FLAGS && m_state_used[id]; }
    bool is_state_var_used(int id) const;

    // Sections, in the order the effect holds them.
    void generate_header();
    void generate_platform_declarations();
    // The parts of the prelude a shader's options or its calls ask for.
    void generate_light_profile_support();
    void generate_sample_iterator_support();
    void generate_interface_support();
    void generate_texture_lookups();
    void generate_state_decl();
    void generate_trace_options_decl();
    void generate_scene_data_macros();
    void generate_user_types();
    void generate_shader_parameters();
    void generate_state_global_uniforms();
    void generate_non_state_light_uniforms();
    void generate_global_decls(const SYNTAX_TREE::Compilation_unit* unit);
    void generate_import_decls(const SYNTAX_TREE::Compilation_unit* unit);
    void generate_app2vert_decl();
    // kind 0: HLSL vertex output, 1: HLSL fragment input, 2: the one CgFX structure.
    void generate_vert2frag_decl(int kind);
    void generate_vertex_shader();
    void generate_output_decl();
    void generate_methods();
    void generate_main_method(const SYNTAX_TREE::St_node* definition);
    void generate_fragment_main();
    void generate_technique_decl(const char* technique, const char* vertex_entry, const char* vertex_profile,
                                 const char* fragment_entry, const char* fragment_profile);
    void generate_uniform(const char* name, const char* type);
    // Interface form: the structure that implements the light or colour interface, the light
    // state it reads and what a light's evaluation returns.
    void generate_shader_decl_start();
    void generate_shader_decl_end();
    void generate_state_struct_uniforms();
    void generate_light_state_computed_values();
    // With complete set, the light's result ends the root function of a complete effect as the
    // pixel colour of its contribution instead of returning the light iterator.
    void generate_light_shader_output(const VSDK::IType* type, const std::string& contribution, bool complete = false);
    void generate_light_eval(const std::string& variable, const std::string& index, int level);

    // The fragment entry the technique compiles.
    static const char* fragment_main_name() { return "fragment_main"; }
    // The root function of the shader: its name and "_eval".
    std::string get_shader_main_name() const;

    // The vertex stream read of one element (see the vertex program).
    enum Vertex_stream_element {
        ELEMENT_POSITION = 0, ELEMENT_NORMAL, ELEMENT_TANGENT, ELEMENT_BINORMAL, ELEMENT_TEXCOORD,
        ELEMENT_MOTION, ELEMENT_SCENE_UV
    };
    std::string build_vertex_stream_access(Vertex_stream_element element, int index,
                                           const Vertex_stream_map_entry* entry) const;

    // Expressions and statements.
    int generate_expression(const SYNTAX_TREE::St_node* node, bool parenthesize);
    void generate_expression_list(const SYNTAX_TREE::St_node* list, bool cast_integers, bool leading_separator);
    void generate_condition(const SYNTAX_TREE::St_node* condition);
    void generate_variable_decl(const SYNTAX_TREE::St_node* declaration, bool no_initialiser, bool with_annotations);
    bool generate_state_func_call(int id, const SYNTAX_TREE::St_node* arguments);

    // Trees nested deeper than this are refused with a message: each level is a few frames of
    // the writers' recursion, and the analysis accepts nothing near it.
    static constexpr int MAX_DEPTH = 400;

    static const int STATE_FLAGS = SYNTAX_TREE::Compilation_unit::STATE_VARIABLE_FLAGS;

private:
    struct Unit_scope;
    void log_error(int number, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    void log_warning(int number, const char* format, ...) const __attribute__((format(printf, 3, 4)));
    const char* option(const char* key) const;
    bool flag(const char* key) const;
    void line(int level, const char* text);
    void print_blocks(std::initializer_list<Fx_line_block> blocks);

    // The statement walk's hooks.
    bool enter_statement(const SYNTAX_TREE::St_node* statement) override;
    void leave_statement() override { --m_depth; }
    bool print_expression(const SYNTAX_TREE::St_node* expression, bool parenthesize) override
    {
        return generate_expression(expression, parenthesize) != 0;
    }
    void print_condition(const SYNTAX_TREE::St_node* condition) override { generate_condition(condition); }
    void print_variable_declaration(const SYNTAX_TREE::St_node* declaration) override
    {
        generate_variable_decl(declaration, false, false);
    }
    bool print_own_expression_statement(const SYNTAX_TREE::St_node* statement, int level) override;
    void print_foreach(const SYNTAX_TREE::St_node* loop, int level) override { generate_foreach(loop, level); }
    void print_switch(const SYNTAX_TREE::St_node* statement, int level) override { generate_switch(statement, level); }
    void report_unsupported(int number, const char* text) override { log_error(number, "%s", text); }
    void print_expression_list(const SYNTAX_TREE::St_node* list) override
    {
        generate_expression_list(list, false, false);
    }
    std::string variable_name(const std::string& name) const override { return remap_variable_id(name); }
    std::string function_name(const std::string& name) const override { return remap_function(name); }

    // Set-up steps.
    void read_options();
    void read_annotation_map();
    void fill_state_table();
    void setup_state_usage();
    void find_transform_function_references(const SYNTAX_TREE::St_node* node);
    int get_transform_state_usage(const SYNTAX_TREE::St_node* call, int id) const;
    int get_space_matrix(const SYNTAX_TREE::St_node* from, const SYNTAX_TREE::St_node* to, bool raster_allowed,
                         int* matrix) const;
    void init_function_references();
    void find_function_references(const SYNTAX_TREE::St_node* node, const SYNTAX_TREE::St_node_list& globals);
    void find_imported_function_references(const SYNTAX_TREE::Compilation_unit* unit);
    bool calls_state_function(int id) const;

    // Writers' helpers.
    const VSDK::IType* get_expression_type(const SYNTAX_TREE::St_node* node) const;
    const VSDK::IType* type_of_name(const std::string& name) const;
    std::string type_text(const SYNTAX_TREE::St_node* holder) const;
    std::string generate_float4_result(const VSDK::IType* type, const std::string& expression) const;
    void generate_binary(const SYNTAX_TREE::St_node* node, const std::string& op);
    void generate_multiplicative(const SYNTAX_TREE::St_node* node);
    void generate_selection(const SYNTAX_TREE::St_node* node);
    void generate_call(const SYNTAX_TREE::St_node* node);
    bool generate_texture_lookup(const SYNTAX_TREE::St_node* call);
    void generate_texture_sampler_lookup(const VSDK::IType* sampler, const SYNTAX_TREE::St_node* object,
                                         const SYNTAX_TREE::St_node* call);
    bool inline_texture_sampler_reference(const SYNTAX_TREE::St_node* reference,
                                          const SYNTAX_TREE::St_node** texture) const;
    void generate_variable(const SYNTAX_TREE::St_node* node);
    bool generate_differential(const SYNTAX_TREE::St_node* call);
    bool map_state_transform_functions(const SYNTAX_TREE::St_node* arguments, int id);
    void generate_switch(const SYNTAX_TREE::St_node* node, int level);
    void generate_case_statements(const SYNTAX_TREE::St_node* case_node, int level);
    void generate_foreach(const SYNTAX_TREE::St_node* node, int level);
    const VSDK::IType* shader_has_output(const std::string& name) const;
    // Whether the initialiser stores a string into a texture, directly or in an array or
    // structure.
    bool is_string_texture_init(const VSDK::IType* variable, const VSDK::IType* value_type,
                                const SYNTAX_TREE::St_node* value) const;
    void guarded_uniform(const char* name, const char* type);
    void generate_function_head(const SYNTAX_TREE::St_node* declaration, const std::string& name, bool prototype);
    void generate_function_definition(const SYNTAX_TREE::St_node* definition, const std::string& name);
    void generate_user_type(const VSDK::IType* type);
    void generate_texture_sampler_decl(const std::string& type, const SYNTAX_TREE::St_node* declaration);
    void generate_annotation_block(const SYNTAX_TREE::St_node* annotations, const std::string& variable,
                                   const std::string& type, std::set<std::string>& written);
    std::string annotation_semantic(const SYNTAX_TREE::St_node* annotations, const std::string& variable) const;
    void generate_unmapped_annotation(const std::string& name, const SYNTAX_TREE::St_node* value, int index);
    void generate_state_computed_values();
    std::string generate_fs_out(const std::string& name, int index) const;
    bool guard_depth(const SYNTAX_TREE::St_node* node);
    // Debug output mode: the hook the statement writer calls, the watch block and the colour
    // shown for a value.
    void check_debug_statement(const SYNTAX_TREE::St_node* node, int level) override;
    void generate_debug(const std::string& name, const VSDK::IType* type, int index, int level);
    void map_to_color_and_debug(const VSDK::IType* type, const std::string& value, int index, int level);
    void generate_debug_uniforms();

    Fx_code_generator_plugin* m_plugin;
    const VSDK::ICompilation_unit* m_unit;
    const SYNTAX_TREE::Compilation_unit* m_cu;
    const SYNTAX_TREE::Compilation_unit* m_current_unit;
    const VSDK::ICompiler_options* m_options;
    // The shader type's text goes into the code's comment and the ray-shader literal as given.
    BACK12::Request_options m_request;
    const SYNTAX_TREE::Compilation_unit::Shader_decl* m_shader = nullptr;
    std::string m_shader_name;
    std::string m_problem;
    bool m_state_used[STATE_FLAGS] = {};
    int m_debug_state_variable = -1;

    // Options.
    bool m_hlsl = false;
    bool m_two_sided = false;
    bool m_use_light_normal = false;
    bool m_use_oit = false;
    bool m_use_jitter = false;
    bool m_use_clip_dist = false;
    bool m_use_ibl = false;
    bool m_vertex_occlusion = false;
    bool m_screen_occlusion = false;
    bool m_vertex_irradiance = false;
    bool m_screen_final_gather = false;
    bool m_supersampling_raster = false;
    bool m_flip_tex2d_v = false;
    bool m_flip_vs_texture_v = false;
    bool m_rotate_cube_map = false;
    bool m_no_param_init = false;
    bool m_unmapped_annotations = true;
    bool m_swap_matrix_multiply = false;
    bool m_internal_world = false;
    bool m_temp_global_state = true;
    bool m_alpha_transparency = false;
    bool m_add_default_states = false;
    bool m_enable_pass_blending = false;
    bool m_depth_test = true;
    bool m_depth_write = true;
    bool m_normals_face_forward = false;
    bool m_generate_texture_parameters = false;
    bool m_generate_sampler_states = false;
    bool m_sampler_default_address_mode = false;
    bool m_sas_conformance = false;
    bool m_light_profile_used = false;
    bool m_inputs_being_written = false;
    bool m_debug = false;
    bool m_use_sampling_iterator = false;
    int m_max_sample_iterations = 2147483647;
    int m_sample_iterator_depth = 0;
    bool m_interfaces = false;
    bool m_light_interfaces_only = false;
    bool m_interface_impl = false;
    bool m_eval_volume = false;
    bool m_no_shadow_interface = false;
    bool m_use_light_area_scaling = false;
    std::string m_light_interface_name = "ILight";
    // Extra indentation of everything written inside the interface implementation structure.
    int m_indent = 0;
    bool m_debug_statement_seen = false;
    bool m_is_lens = false;
    bool m_environment_main = false;
    int m_max_varying_texcoords = 8;
    int m_mrtargets = 0;
    int m_texture_transform[4] = {0, 0, 0, 0};
    std::string m_vertex_profile = "vs_3_0";
    std::string m_fragment_profile = "ps_3_0";
    std::string m_fx_header;
    std::string m_fx_footer;
    std::string m_technique_annotations;
    std::string m_pass_annotations;
    std::string m_light_list_name = "__light_shaders";
    std::string m_texture_resource_annotation = "ResourceName";
    std::string m_native_occlusion;
    std::string m_native_irradiance;
    std::string m_vertex_stream_space = "object";
    std::string m_stream_to_ndc;
    std::string m_stream_to_internal;
    std::string m_internal_to_stream;
    std::vector<std::string> m_output_names;
    std::string m_vs_binding[10];

    // Tables.
    std::map<int, std::string> m_state_table;
    std::map<std::string, std::string> m_nested_types;
    std::unordered_map<std::string, std::string> m_constructors;
    std::unordered_map<std::string, std::string> m_string_literals;
    std::unordered_map<std::string, std::string> m_scene_data_defaults;
    std::unordered_map<std::string, int> m_spaces;
    std::unordered_set<std::string> m_float_cast_intrinsics;
    std::unordered_set<std::string> m_intrinsics;
    std::map<std::string, std::string> m_call_renames;
    std::unordered_set<std::string> m_referenced_functions;
    std::set<const SYNTAX_TREE::Compilation_unit*> m_imported_units;
    Annotation_map m_annotation_map;
    Semantic_map m_semantic_map;
    Annotation_map m_type_annotation_map;
    Vertex_stream_map m_vertex_stream_map;
    // The type table of this request: the plug-in's rows and, for HLSL, the double rows.
    std::map<std::string, std::string> m_type_map;

    int m_switch_temp_count = 0;
    int m_depth = 0;
    bool m_depth_reported = false;
};

} // namespace GEN_FX
} // namespace QV
