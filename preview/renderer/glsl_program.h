// One GLSL program of a preview: the generated vertex and fragment shaders compiled and
// linked, with the driver's messages logged, and the binding of everything the program's
// uniforms ask for: the node's parameters and their textures, the scene's state values, the
// transforms between object, world, camera, clip and raster space, the state of every light
// and the visual debugger's values. Uniforms are found once after the link; each pass uploads
// the current values, so an edited parameter shows on the next draw.
#ifndef PREVIEW_RENDERER_GLSL_PROGRAM_H
#define PREVIEW_RENDERER_GLSL_PROGRAM_H

#include "preview/renderer/activation.h"
#include "compiler/vsdk/shader_kinds.h"

#include "opengl/ext/ogl_ext.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace VSDK {

// What a program binds from the activation that made it.
class Glsl_binding_host {
public:
    // The stored state value, or null.
    virtual void* get_state_value(const char* name, int index) const = 0;
    // The GL texture of the file in its own kind; negative when it cannot be loaded.
    virtual int get_texture(const char* file_name) = 0;
    virtual bool get_texture_properties(const char* file_name, unsigned* width, unsigned* height,
                                        unsigned* depth) = 0;
    // The number of lights the scene hands the program.
    virtual unsigned get_light_count() const = 0;

protected:
    ~Glsl_binding_host() {}
};

// Shader kinds of the preview programs.
enum Shader_type {
    SHADER_SURFACE = SHADER_KIND_SURFACE,
    SHADER_LIGHT = SHADER_KIND_LIGHT,
    SHADER_ENVIRONMENT = SHADER_KIND_ENVIRONMENT,
    SHADER_VOLUME = SHADER_KIND_VOLUME
};
// "environment", "volume" and "light" exactly; anything else is a surface.
int shader_type_of(const char* kind);
// The "shader_type" option of a preview program's kind; empty for any other number.
const char* shader_type_option(int type);

// The uniform name of a graph parameter, and the light the parameter belongs to ("light2_x"
// gives 2, "lightness" 0; `light` is left alone for other names).
std::string remap_shader_parameter_name(const std::string& name, int& light);
// Whether the name is one of light i's six state names ("light" i "_position", ...).
bool is_light_state(int light, const std::string& name);

// The texture unit the next texture of a pass takes when `bound` are bound already: units
// count from 1, and the last is max - 1; -1 when none is left.
int next_texture_unit(int bound, int max_units);

// The names the program looks up as state uniforms, in order.
const std::vector<std::string>& state_uniform_names();

// The transform states in upload order, each due when one of its inputs (object to world o,
// world to camera v, projection p) changed since the last upload.
struct Transform_row {
    const char* name;
    bool due;
};
std::vector<Transform_row> transform_rows(bool o, bool v, bool p);
// Object space to raster space for an image of that size, after the projection.
VRENDER::Matrix4<double> raster_matrix(int width, int height);
// The value of a transform state from the three transforms and the raster matrix S.
VRENDER::Matrix4<double> transform_value(const std::string& name, const VRENDER::Matrix4<double>& O,
                                         const VRENDER::Matrix4<double>& V, const VRENDER::Matrix4<double>& P,
                                         const VRENDER::Matrix4<double>& S);

class Glsl_shader_data {
public:
    struct Texture_unit_info {
        int texture;
        unsigned target;
    };
    typedef std::unordered_map<std::string, int> Uniform_map;

    Glsl_shader_data(Vesk_activated_node_impl* node, Glsl_binding_host* host, const char* kind, int light_count,
                     const std::string& key, const OPENGL::Ogl_extensions* extensions);
    ~Glsl_shader_data();
    Glsl_shader_data(const Glsl_shader_data&) = delete;
    Glsl_shader_data& operator=(const Glsl_shader_data&) = delete;

    // True when both shaders compiled and the program linked (also when it runs in software).
    bool compile_and_link(const std::string& vertex, const std::string& fragment);
    void activate();
    void deactivate();

    void init_uniforms(const COMPILER::Graph_parameter_list& list);
    void set_debug_variables(bool map_to_color, float range_min, float range_max, bool wrap, int loop_break,
                             bool use_discard, float gamma);
    void update_tm_parameters();
    void update_parameters();

    bool failed() const { return m_failed; }
    bool runs_in_software() const { return m_runs_in_software; }
    int get_kind() const { return m_kind; }
    unsigned get_program() const { return m_program; }
    const std::string& get_cache_key() const { return m_cache_key; }
    const Uniform_map& get_state_uniforms() const { return m_state_uniforms; }
    const Uniform_map& get_parameter_uniforms() const { return m_parameter_uniforms; }
    const std::vector<Uniform_map>& get_light_state_uniforms() const { return m_light_state_uniforms; }
    const std::vector<Uniform_map>& get_light_parameter_uniforms() const { return m_light_parameter_uniforms; }
    const std::vector<Texture_unit_info>& get_texture_units() const { return m_texture_units; }
    int get_max_texture_units() const { return m_max_texture_units; }
    // The location of every debug uniform the program has, -1 for the others.
    int get_debug_location(int i) const { return m_debug[i].location; }

private:
    struct Debug_value {
        int location = -1;
        float value = 0;
    };

    bool usable() const { return !m_failed && !m_runs_in_software; }
    void print_compile_status(unsigned shader);
    void print_status(unsigned program, const char* name, bool statistics, bool validate);
    bool run_in_software(unsigned program);
    int get_location(const char* name) const;
    void update_debug_uniforms();
    void update_state_parameters(const Uniform_map& map);
    void update_parameters(const COMPILER::Graph_parameter_list& list, const Uniform_map& map);
    void update_light_state_parameters(const Uniform_map& map, int light);
    void update_parameter(const COMPILER::Graph_type& type, const COMPILER::Graph_value& value, int location,
                          const std::vector<COMPILER::Graph_annotation>& annotations);
    void update_texture_parameter(const std::string& texture, int location,
                                  const std::vector<COMPILER::Graph_annotation>& annotations, unsigned target);
    void update_tm_parameters(const Uniform_map& map);
    void set_uniform_matrix(int location, const VRENDER::Matrix4<double>& m);

    Vesk_activated_node_impl* m_node;
    Glsl_binding_host* m_host;
    int m_kind;
    Uniform_map m_state_uniforms;
    Uniform_map m_parameter_uniforms;
    std::vector<Uniform_map> m_light_state_uniforms;
    std::vector<Uniform_map> m_light_parameter_uniforms;
    Debug_value m_debug[7];
    std::vector<Texture_unit_info> m_texture_units;
    unsigned m_program = 0;
    bool m_runs_in_software = false;
    bool m_failed = false;
    unsigned m_vertex_shader = 0;
    unsigned m_fragment_shader = 0;
    std::string m_cache_key;
    const OPENGL::Ogl_extensions* m_ext;
    int m_max_texture_units = 0;
};

} // namespace VSDK
} // namespace QV

#endif
