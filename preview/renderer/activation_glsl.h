// The activation of the back end "GLSL": a node is flattened into one unit through the
// compiler interface, the "GL" back end writes its vertex and fragment shaders, and the
// activated node keeps one program per debug selection, the current one bound for each pass.
#ifndef PREVIEW_RENDERER_ACTIVATION_GLSL_H
#define PREVIEW_RENDERER_ACTIVATION_GLSL_H

#include "preview/renderer/activation.h"
#include "preview/renderer/glsl_program.h"

#include "opengl/ext/ogl_ext.h"
#include "shadergraph/model/compiler_library.h"
#include "preview/shared/texture_cache/texture_cache.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace VSDK {

class IVesk_compiler;
struct Debug_variable_specifier;
class Vesk_activation_glsl;

// The iterations all loops of one preview fragment may take together; a fragment that runs
// out is left magenta.
extern const char* const preview_loop_iteration_cap;

// What selects one program of a node: everything that changes the generated code.
struct Glsl_selection {
    std::string kind;
    std::string variable;
    std::string variable_type;
    int line = 0;
    int first_debug_int = 0;
    int second_debug_int = 0;
    std::string source_file;
    unsigned light_count = 1;
};
std::string build_program_key(const Glsl_selection& selection);

class Vesk_activated_node_glsl : public Vesk_activated_node_impl {
public:
    Vesk_activated_node_glsl(Vesk_activation_glsl* activation, ICompilation_unit* unit, const char* shader_name);
    ~Vesk_activated_node_glsl() override;

    bool first_pass() override;
    bool next_pass() override;
    int get_status() const override;
    void invalidate_caches(Subshader_type which) override;

    void activate(const char* kind, const Debug_variable_specifier& debug);
    bool is_stale() const { return m_stale; }
    size_t get_program_count() const { return m_programs.size(); }
    Glsl_shader_data* get_current_program() const { return m_current; }

private:
    Vesk_activation_glsl* m_activation;
    bool m_stale = false;
    std::unordered_map<std::string, std::unique_ptr<Glsl_shader_data>> m_programs;
    Glsl_shader_data* m_current = nullptr;
};

class Vesk_activation_glsl : public Vesk_activation_impl, public Glsl_binding_host {
public:
    // Needs the preview's GL context current.
    Vesk_activation_glsl();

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

    void* get_state_value(const char* name, int index) const override
    {
        return Vesk_activation_impl::get_state_value(name, index);
    }
    int get_texture(const char* file_name) override;
    bool get_texture_properties(const char* file_name, unsigned* width, unsigned* height, unsigned* depth) override;
    unsigned get_light_count() const override { return unsigned(m_light_list.size()); }

    const VRENDER::Matrix4<double>& get_default_tm(int t) const { return m_default[t]; }
    const std::vector<unsigned>& get_light_list() const { return m_light_list; }
    const std::vector<std::string>& get_light_names() const { return m_light_names; }
    bool uses_default_light() const { return m_use_default_light; }
    const OPENGL::Ogl_extensions& get_extensions() const { return m_ext; }
    IVesk_compiler* get_compiler() const { return m_compiler; }
    // Programs compiled and linked so far, by every node of this activation: a value edit that
    // reaches its programs as uniforms leaves it as it was.
    unsigned get_programs_built() const { return m_programs_built; }
    void count_program_built() { ++m_programs_built; }
    void invalidate_nodes(Vesk_activated_node_impl::Subshader_type which);
    // Sets the owner's input, under the name each cached node's unit gave it, in every cached
    // node that has it; true when one had it.
    bool propagate_parameter_change(const char* owner, const char* parameter,
                                    const COMPILER::Graph_value& value);

protected:
    ~Vesk_activation_glsl() override;
    // The unit of the record's node as `kind` asks for it; a surface with the scene's lights
    // and environment merged in. New, with one reference, or null.
    ICompilation_unit* flatten(const Debug_variable_specifier& debug, const char* kind) const;

private:
    VRENDER::Matrix4<double> m_default[3];
    IGraph_node* m_environment = nullptr;
    IGraph_node* m_volume = nullptr;
    const void* m_environment_identity = nullptr;
    const void* m_volume_identity = nullptr;
    std::vector<IGraph_node*> m_light_nodes;
    std::vector<const void*> m_light_identities;
    std::vector<unsigned> m_light_list;
    std::vector<std::string> m_light_names;
    bool m_use_default_light = true;
    OPENGL::Ogl_extensions m_ext;
    IVesk_compiler* m_compiler = nullptr;
    unsigned m_programs_built = 0;
    VESKGUI::Texture_cache m_textures;
    // The internal library: the default shaders of "default_shaders.kvd" as nodes (the light
    // that lights a surface when the scene sets none, the environment it reflects when the
    // scene sets none), and during a surface compile the copies it compiles. Read on first
    // need, so a start that shows no surface reads and compiles no file for it.
    COMPILER::Graph_library& defaults() const;
    mutable std::unique_ptr<COMPILER::Graph_library> m_defaults;
    mutable COMPILER::Graph_node* m_default_light = nullptr;
    mutable COMPILER::Graph_node* m_default_environment = nullptr;

public:
    COMPILER::Graph_node* get_default_light() const
    {
        defaults();
        return m_default_light;
    }
    COMPILER::Graph_node* get_default_environment() const
    {
        defaults();
        return m_default_environment;
    }
    const COMPILER::Graph_library& get_internal_graph_library() const { return defaults(); }
    // Whether the default shaders have been read.
    bool defaults_read() const { return m_defaults != nullptr; }
};

} // namespace VSDK
} // namespace QV

#endif
