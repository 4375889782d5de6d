// One Cg effect of a CgFX preview and the binding of its parameters: the surface's parameters
// at effect level, those of the volume, environment and every light inside the instance
// parameters made for those sub-shaders, each with the scene's state values ("__" + state
// name) and the transforms. Parameters are looked up once when the effect is made and kept
// by name; every activation sets the current values again, and transforms only when one of
// their inputs changed. Textures go to samplers the Cg context manages, so no texture units
// are counted here.
//
//   Cg_shader_data data(host, layer, "surface");
//   data.effect = layer.create_effect(context, text);
//   data.init_parameters(nullptr, own_parameters, data.surface_map);
//   data.update_parameters();            // each activation
//   data.update_tm_parameters();         // before each pass
#ifndef PREVIEW_RENDERER_CG_BINDING_H
#define PREVIEW_RENDERER_CG_BINDING_H

#include "preview/renderer/matrix_ops.h"

#include "hwrender/hwlib/hw_texture.h"
#include "preview/shared/cg/cg_layer.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace VSDK {

// What an effect binds from the node it belongs to and the activation behind it.
class Cg_binding_host {
public:
    // The previewed node's own parameters and transforms with their upload flags.
    virtual const COMPILER::Graph_parameter_list& get_node_parameters() const = 0;
    virtual const VRENDER::Matrix4<double>& get_node_transform(int t) const = 0;
    virtual bool is_node_transform_uploaded(int t) const = 0;
    virtual void set_node_transforms_uploaded() = 0;
    // The stored state value, or null.
    virtual void* get_state_value(const char* name, int index) const = 0;
    virtual const COMPILER::Graph_parameter_list& get_surface_parameters() = 0;
    virtual const COMPILER::Graph_parameter_list& get_volume_parameters() = 0;
    virtual const COMPILER::Graph_parameter_list& get_environment_parameters() = 0;
    // One entry per preview light: the index of its sub-shader.
    virtual const std::vector<unsigned>& get_light_list() = 0;
    virtual const COMPILER::Graph_parameter_list& get_light_parameters(unsigned shader) = 0;
    // The GL texture of the file as that kind; negative when it cannot be loaded.
    virtual int get_texture(const char* file_name, HWLIB::Hw_texture_type kind) = 0;
    virtual bool get_texture_properties(const char* file_name, HWLIB::Hw_texture_type kind, unsigned* width,
                                        unsigned* height, unsigned* depth) = 0;

protected:
    ~Cg_binding_host() {}
};

// The state names an effect is asked for ("__" + name), in order.
const std::vector<std::string>& cg_state_names();

class Cg_shader_data {
public:
    typedef VESKGUI::Cg_layer::Parameter Parameter;
    typedef std::unordered_map<std::string, Parameter> Parameter_map;

    // `kind` as the preview names it: "environment", "volume" and "light" exactly, anything
    // else a surface.
    Cg_shader_data(Cg_binding_host* host, VESKGUI::Cg_layer& layer, const char* kind);
    // Destroys the unconnected parameters of the maps, the effect, and the parameters made
    // for the sub-shader instances.
    ~Cg_shader_data();
    Cg_shader_data(const Cg_shader_data&) = delete;
    Cg_shader_data& operator=(const Cg_shader_data&) = delete;

    // Maps one sub-shader: the effect's own parameters without an instance, the instance's
    // members with one.
    void init_parameters(Parameter instance, const COMPILER::Graph_parameter_list& list, Parameter_map& map);
    void init_state_parameters(Parameter instance, Parameter_map& map);
    void init_state_parameter(Parameter instance, Parameter_map& map, const char* state);
    static Parameter get_parameter(const Parameter_map& map, const std::string& name);

    void update_parameters();
    void update_parameters(const COMPILER::Graph_parameter_list& list, Parameter_map& map, int light);
    void update_parameter(const COMPILER::Graph_type& type, const COMPILER::Graph_value& value, Parameter p);
    void update_tm_parameters();
    void update_tm_parameters(const Parameter_map& map);
    void update_texture_parameter(const std::string& texture, Parameter p);
    HWLIB::Hw_texture_type get_hwtex_type(Parameter p);
    void set_dynamic_array_sizes(Parameter p, const COMPILER::Graph_type& type, const COMPILER::Graph_value& value);
    void clear_parameter_map(Parameter_map& map);

    int kind;
    VESKGUI::Cg_layer::Effect effect = nullptr;
    VESKGUI::Cg_layer::Technique technique = nullptr;
    Parameter_map surface_map;
    Parameter_map environment_map;
    Parameter_map volume_map;
    std::vector<Parameter_map> light_maps;
    std::vector<Parameter> light_instances;
    Parameter volume_instance = nullptr;
    Parameter environment_instance = nullptr;
    Parameter light_array = nullptr;

private:
    void update_state_parameters(Parameter_map& map, int light);

    Cg_binding_host* m_host;
    VESKGUI::Cg_layer& m_layer;
};

} // namespace VSDK
} // namespace QV

#endif
