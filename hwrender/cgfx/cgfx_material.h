// One compiled material of the CgFX path: the effect made from the generated effect text,
// the Cg instances connected to its volume and environment interfaces, the shader parameters
// the path registers, and the tables of state, object and internal parameters it sets before
// every draw. Every handle may be null (the effect does not declare the name); every setter
// passes over a null handle without a word.
#ifndef HWRENDER_CGFX_CGFX_MATERIAL_H
#define HWRENDER_CGFX_CGFX_MATERIAL_H

#include "hwrender/cg/cg_runtime.h"
#include "hwrender/cgfx/cgfx_builtin_environment.h"
#include "hwrender/hwlib/hw_render_output.h"
#include "hwrender/hwpath/hwshd_material_key.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "shaderdb/shaderdb_leaf_value.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace HWLIB {
class Hw_texture;
}
namespace SSHAD {
class Simplify_shader_light;
}
namespace HWSHADER {

class Cg_context;
class Cgfx_shader;
struct Cgfx_state;
struct Cgfx_object_state;
struct Cgfx_light_state;
struct Light_range;

namespace HWSHD_CGFX {

const int STATE_COUNT = 31;
const int INTERNAL_COUNT = 17;
const int OBJECT_COUNT = 8;
// The scene state names, in the order of Cgfx_state's fields; each is the effect parameter
// "__" + name.
extern const char* const state_name[STATE_COUNT];
// Looked up by these very names.
extern const char* const internal_name[INTERNAL_COUNT];
extern const char* const object_name[OBJECT_COUNT];

// What survives a recompilation of the material.
struct Stable_material_info {
    bool is_compiled[MATERIAL_PART_COUNT] = {false, false, false};
    HWLIB::Output_names output_names;
    // Bit 1 tangent space, 2 to 5 texture coordinates 0 to 3, 6 occlusion, 7 and 8 the two
    // irradiance sides: what the effect reads of the vertex stream.
    std::uint64_t vertex_attributes = 0;
};

struct Cgfx_material_imp;

// The ten light-state handles of a slot (entries 0 to 7, 16 and 17) from a light's record.
void set_cg_light_parameters(const CGparameter* slot, const Cgfx_light_state& state);
// The 11 shadow handles of a light from its shadow map; with `on` false only the mode (0).
// An empty clip range gives an inverse range of 0.
void set_cg_shadowmap_parameters(const CGparameter* entries, const Hwshader_manager::Shadowmap& map, bool adaptive, bool on);

} // namespace HWSHD_CGFX

class Cgfx_material {
public:
    explicit Cgfx_material(Cg_context* context);
    ~Cgfx_material();
    Cgfx_material(const Cgfx_material&) = delete;
    Cgfx_material& operator=(const Cgfx_material&) = delete;

    // Builds the effect and looks the internal parameters up; false, nothing touched, when the
    // text does not make an effect.
    bool create(const char* source);
    // A fresh effect, handles and lists; the stable information stays.
    void prepare_for_recompile();
    void init_internal_state();
    void init_state_parameters();
    bool is_fx_valid() const;
    Cgfx_shader* get_fx();
    Cg_context* get_context() const;
    bool activate(int pass, bool* more);

    // "__" + name: an effect parameter, or a member of `structure`.
    CGparameter get_shader_parameter(CGparameter structure, const char* name) const;
    // A name of one dotted level ("head.tail") found below `structure` too.
    CGparameter get_parameter(CGparameter structure, const char* name) const;
    CGparameter connect_shader(const char* type_name, CGparameter interface_parameter);
    bool connect_subshader(Material_subtype part, const char* type_name);
    // The part's generated type (the given name), the built-in environment, or "Black" for a
    // part without code.
    bool connect_compiled_subshader(Material_subtype part, const char* generated_type_name);
    CGparameter get_subshader(Material_subtype part) const;

    void add_parameter(CGparameter parameter);
    void add_constant(CGparameter parameter, const SHADERDB::Leaf_parameter_value& value, Material_subtype part,
                      unsigned index);
    const std::vector<CGparameter>& get_cg_params() const;
    const std::vector<CGparameter>& get_cg_constants() const;
    // Whether the constants compiled in match these values, part by part.
    bool match_constants(const std::vector<SHADERDB::Leaf_parameter_value>& environment,
                         const std::vector<SHADERDB::Leaf_parameter_value>& volume,
                         const std::vector<SHADERDB::Leaf_parameter_value>& surface) const;

    void update_state_parameters(const Cgfx_state& state);
    void update_object_state_parameters(const Cgfx_object_state& state);
    void set_shadow_receive(bool receive);
    void update_ior(float ior);
    void set_order_independent_transparency(const HWLIB::Hw_texture* depth_layer);
    void set_fg_texture(const HWLIB::Hw_texture* texture);
    void set_ao_texture(const HWLIB::Hw_texture* texture);
    void set_ibl(const HWLIB::Hw_texture* texture);
    // The sample iterator's four textures and their resolution, and the jitter texture of soft
    // shadows, from the texture manager of the context's rendering context.
    void init_qmc_sample_iterator_textures();
    void init_shadowmapping();

    // Lights and shadows. A light slot holds 18 handles of a light instance, a shadow index
    // 11 of its shadow shader (or of an element of the built-in shadow-map arrays).
    CGparameter get_light_shaders_parameter() const;
    bool is_using_lights() const;
    std::size_t get_light_slot_count() const;
    CGparameter get_light_shadow_parameter(CGparameter light) const;
    CGparameter get_cuda_shadows_parameter() const;
    CGparameter get_cuda_shadow_textures_parameter() const;
    void init_light_state_parameters(std::size_t slot, CGparameter light);
    void init_shadowmap_parameters(std::size_t index, CGparameter shadow);
    void cache_shadowmap_params(std::size_t index, CGparameter structure, bool prefixed);
    // The light array filled with `max_lights` "default_light" instances (one disabled one
    // for none).
    void create_default_lights(int max_lights);
    // Connects the shadow shader of a light instance and sets its shadow parameters; the
    // instance, or null when the light has no shadow interface.
    CGparameter connect_light_shadow(CGparameter light, int light_type, bool uses_shadow_map,
                                     const Hwshader_manager& manager, std::size_t map, bool adaptive, bool on);
    void update_light_state_parameters(const Hwshader_manager& manager, const std::vector<Cgfx_light_state>& states,
                                       bool adaptive);
    // The shadow entries of a light whose shadow comes from the manager's CUDA shadow
    // textures, by its CUDA shadow id (texture index x 16 + channel).
    void set_cuda_shadows_cg_params(const Hwshader_manager& manager, const Cgfx_light_state& state,
                                    const CGparameter* entries, bool on);
    // The manager's CUDA shadow textures, one to an element of "__cuda_shadow_textures".
    void set_cuda_shadows_cg_textures(const Hwshader_manager& manager);
    // Whether the effect can read the CUDA shadow textures: it declares them and the shadow
    // type that reads them.
    bool can_read_cuda_shadows() const;
    // Slots in the order of the object's light list; false (error 41) when it holds more
    // lights than the material has slots.
    bool update_default_light_state_parameters(const Hwshader_manager& manager,
                                               const std::vector<SSHAD::Simplify_shader_light>& lights,
                                               const std::vector<Cgfx_light_state>& states, const Light_range& list,
                                               bool adaptive);

    bool get_is_compiled(Material_subtype part) const;
    void set_is_compiled(Material_subtype part, bool compiled);
    const HWLIB::Output_names& get_output_names() const;
    void set_output_names(const HWLIB::Output_names& names);
    std::uint64_t get_vertex_attribute() const;
    void set_is_using_cuda_shadows(bool using_them);
    bool is_using_cuda_shadows() const;
    void set_is_dummy_light(bool dummy);
    Cgfx_builtin_environment& get_builtin_environment();

    // Written by the path with its transaction count at every activation.
    std::uint32_t use_stamp = 0;

private:
    void setup_impl(Cg_context* context);
    void bind(CGparameter parameter, const HWLIB::Hw_texture* texture, const char* callsite);
    // Warning 42, once per material, with what the lights do instead.
    void tell_cuda_fallback(const char* what);

    std::unique_ptr<HWSHD_CGFX::Cgfx_material_imp> m_imp;
};

} // namespace HWSHADER
} // namespace QV

#endif
