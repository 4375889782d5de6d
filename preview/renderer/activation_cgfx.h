// The activation of the back end "CgFX": a node's "FX" code joined with the scene's
// environment, volume and light sub-shaders (compiled once each through the "FX" back end,
// or the built-in ones), or with a debug surface when a sub-shader is previewed alone, and
// made into an effect by the Cg layer. Effects are kept per request key; a key whose effect
// could not be made is remembered, reported once with the layer's reason, and not tried again
// until the node's effects are dropped. Without a Cg runtime no effect is ever made, so every
// node shows as failed; the renderer draws through "GLSL" instead whenever it can.
#ifndef PREVIEW_RENDERER_ACTIVATION_CGFX_H
#define PREVIEW_RENDERER_ACTIVATION_CGFX_H

#include "preview/renderer/activation.h"
#include "preview/renderer/cg_binding.h"

#include "opengl/ext/ogl_ext.h"
#include "preview/shared/cg/cg_layer.h"
#include "preview/shared/texture_cache/texture_cache.h"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace QV {
namespace VSDK {

class IVesk_compiler;
struct Debug_variable_specifier;
class Vesk_cg_gl_activation;

class Vesk_cg_gl_activated_node : public Vesk_activated_node_impl, public Cg_binding_host {
public:
    typedef VSDK::Cg_shader_data Cg_shader_data;

    Vesk_cg_gl_activated_node(Vesk_cg_gl_activation* activation, ICompilation_unit* unit, const char* shader_name);
    ~Vesk_cg_gl_activated_node() override;

    void activate(const char* kind, const Debug_variable_specifier& debug);
    // Uploads the transforms and sets the first pass of the current effect up.
    bool first_pass() override;
    // Resets the pass; true when a next one was set up.
    bool next_pass() override;
    int get_status() const override { return m_current ? READY : FAILED; }
    void invalidate_caches(Subshader_type which) override;

    // kind "." variable "," line "[" first "]" "." second.
    static std::string build_hash_key(const std::string& kind, const std::string& variable, int first_debug_int,
                                      int line, int second_debug_int);
    bool get_cached_shader_error(const std::string& key) const { return m_failed.count(key) != 0; }
    Cg_shader_data* get_cached_shader(const std::string& key) const;
    size_t get_effect_count() const { return m_effects.size(); }
    Cg_shader_data* get_current_effect() const { return m_current; }
    // The effect text of the last effect this node tried to make.
    const std::string& get_last_effect_text() const { return m_last_text; }

    // What the effects bind.
    const COMPILER::Graph_parameter_list& get_node_parameters() const override { return get_parameters(); }
    const VRENDER::Matrix4<double>& get_node_transform(int t) const override { return get_transform(t); }
    bool is_node_transform_uploaded(int t) const override { return is_uploaded(t); }
    void set_node_transforms_uploaded() override { set_all_uploaded(); }
    void* get_state_value(const char* name, int index) const override;
    const COMPILER::Graph_parameter_list& get_surface_parameters() override;
    const COMPILER::Graph_parameter_list& get_volume_parameters() override;
    const COMPILER::Graph_parameter_list& get_environment_parameters() override;
    const std::vector<unsigned>& get_light_list() override;
    const COMPILER::Graph_parameter_list& get_light_parameters(unsigned shader) override;
    int get_texture(const char* file_name, HWLIB::Hw_texture_type kind) override;
    bool get_texture_properties(const char* file_name, HWLIB::Hw_texture_type kind, unsigned* width,
                                unsigned* height, unsigned* depth) override;

private:
    // The effect of the request, made and bound; null when it cannot be made.
    std::unique_ptr<Cg_shader_data> build_effect(const std::string& kind_name, const std::string& name,
                                                 const Debug_variable_specifier& debug, std::string* reason);
    void set_debug_parameters(const Debug_variable_specifier& debug);

    Vesk_cg_gl_activation* m_activation;
    std::map<std::string, std::unique_ptr<Cg_shader_data>> m_effects;
    std::set<std::string> m_failed;
    Cg_shader_data* m_current = nullptr;
    VESKGUI::Cg_layer::Pass m_pass = nullptr;
    std::string m_last_text;
};

// The instruction count the compiler noted in the listing of the effect's first pass's vertex
// program, or its fragment program: the rest of the "# <count> instructions, ..." remark line
// from the count on. Empty without an effect, a program or a listing.
std::string get_instructions_count(VESKGUI::Cg_layer& layer, VESKGUI::Cg_layer::Effect effect, bool fragment);

class Vesk_cg_gl_activation : public Vesk_activation_impl {
public:
    // The layer makes the effects; the activation owns it.
    explicit Vesk_cg_gl_activation(std::unique_ptr<VESKGUI::Cg_layer> layer);

    IActivated_node* activate_debug(IVesk_render_options* options, unsigned index, const char* kind) override;
    void set_default_transform(IActivated_node::Transform_type t, const double* m) override;
    void set_environment_graph(IGraph_node* node) override;
    void set_volume_graph(IGraph_node* node) override;
    void set_light_list(IGraph_node** nodes, unsigned count) override;
    void flush_caches() override;
    bool interactive_parameter_change(const char* node, const char* owner, const char* parameter,
                                      const COMPILER::Graph_value& value) override;
    int get_texture_type(const char* file_name, HWLIB::Hw_texture_type kind) override;
    void dependent_changed(const COMPILER::Graph_node* node) override;

    const VRENDER::Matrix4<double>& get_default_tm(int t) const { return m_default[t]; }
    const std::string& get_vp_profile() const { return m_vp_profile; }
    const std::string& get_fp_profile() const { return m_fp_profile; }
    VESKGUI::Cg_layer& get_layer() { return *m_layer; }
    IVesk_compiler* get_compiler() const { return m_compiler; }

    std::string get_compiled_environment();
    std::string get_compiled_volume();
    std::string get_compiled_lights();
    std::string get_environment_name();
    std::string get_volume_name();
    const COMPILER::Graph_parameter_list& get_environment_parameters();
    const COMPILER::Graph_parameter_list& get_volume_parameters();
    const std::vector<unsigned>& get_light_list() const { return m_light_index_list; }
    const std::vector<std::string>& get_light_names() const { return m_light_names; }
    // No bounds test: the entries of the light list index it.
    const COMPILER::Graph_parameter_list& get_light_parameters(unsigned i) const { return m_light_parameters[i]; }
    // Handed to the debug surfaces; nothing fills it.
    const COMPILER::Graph_parameter_list& get_surface_parameters() const { return m_surface_parameters; }
    VESKGUI::Cg_layer::Context get_cg_context() const { return m_cg_context; }
    int get_texture(const char* file_name, HWLIB::Hw_texture_type kind);
    bool get_texture_properties(const char* file_name, HWLIB::Hw_texture_type kind, unsigned* width,
                                unsigned* height, unsigned* depth);
    // The debug surface and its technique for a light (2), environment (3) or volume (4).
    std::string get_compiled_surface(int type) const;

    // The "FX" code, type name, parameters and the uniforms of its inputs of a sub-shader
    // node; false when it does not compile.
    bool compile_sub_shader(IGraph_node* node, int type, std::string& code, std::string& name,
                            COMPILER::Graph_parameter_list& parameters,
                            SYNTAX_TREE::Parameter_bindings& bindings);
    void invalidate_cg_shaders(Vesk_activated_node_impl::Subshader_type which);
    // The unit a debug record's node is previewed from: a node inside a material with the
    // material's transparency, IOR and surface BSDF merged in, a material instance through its
    // surface, any other node alone. Null when the graph does not compile.
    ICompilation_unit* compile_debugged_node(const Debug_variable_specifier& debug) const;

protected:
    ~Vesk_cg_gl_activation() override;

private:
    std::unique_ptr<VESKGUI::Cg_layer> m_layer;
    VESKGUI::Cg_layer::Context m_cg_context = nullptr;
    IVesk_compiler* m_compiler = nullptr;
    VESKGUI::Texture_cache m_textures;
    COMPILER::Graph_parameter_list m_surface_parameters;
    VRENDER::Matrix4<double> m_default[3];
    IGraph_node* m_environment = nullptr;
    IGraph_node* m_volume = nullptr;
    const void* m_environment_identity = nullptr;
    const void* m_volume_identity = nullptr;
    std::vector<IGraph_node*> m_light_nodes;
    std::vector<const void*> m_light_identities;
    std::vector<unsigned> m_light_index_list;
    std::string m_vp_profile;
    std::string m_fp_profile;
    std::string m_environment_code, m_environment_name;
    COMPILER::Graph_parameter_list m_environment_parameters;
    SYNTAX_TREE::Parameter_bindings m_environment_bindings;
    std::string m_volume_code, m_volume_name;
    COMPILER::Graph_parameter_list m_volume_parameters;
    SYNTAX_TREE::Parameter_bindings m_volume_bindings;
    std::vector<std::string> m_light_codes;
    std::vector<std::string> m_light_names;
    std::string m_lights_code;
    std::vector<COMPILER::Graph_parameter_list> m_light_parameters;
    std::vector<SYNTAX_TREE::Parameter_bindings> m_light_bindings;
};

} // namespace VSDK
} // namespace QV

#endif
