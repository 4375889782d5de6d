#include "hwrender/cgfx/cgfx_material.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "hwrender/cgfx/cg_context.h"
#include "hwrender/cgfx/cg_error.h"
#include "hwrender/cgfx/cgfx_shader.h"
#include "hwrender/cgfx/cgfx_state.h"
#include "hwrender/hwlib/hw_texture.h"

#include <cstring>
#include <string>

namespace QV {
namespace HWSHADER {
namespace HWSHD_CGFX {

const char* const state_name[STATE_COUNT] = {
    "world_to_camera", "camera_to_world",    "camera_to_raster", "raster_to_camera",   "world_to_raster",
    "raster_to_world", "ndc_to_raster",      "incident_ior",     "animation_time",     "animation_frame",
    "shutter_time",    "shutter_duration",   "shutter_position", "shutter_open",       "shutter_close",
    "orthographic",    "focal_length",       "aperture",         "aspect_ratio",       "near_clip",
    "far_clip",        "camera_offset",      "dof_radius",       "image_x_resolution", "image_y_resolution",
    "window_left",     "window_right",       "window_top",       "window_bottom",      "differential_scale",
    "clip_plane"};

const char* const internal_name[INTERNAL_COUNT] = {"__using_depth",
                                                   "__depth_texture",
                                                   "__shadow_receive",
                                                   "__differential_scale",
                                                   "g_jitter_matrix",
                                                   "__world_to_raster",
                                                   "__raster_to_world",
                                                   "__ibl_texture_diffuse",
                                                   "__ambient_occlusion_texture",
                                                   "__final_gather_texture",
                                                   "__qmc_sample_iterator_texture_resolution",
                                                   "__qmc_sample_iterator_texture_1",
                                                   "__qmc_sample_iterator_texture_2",
                                                   "__qmc_sample_iterator_texture_3",
                                                   "__qmc_sample_iterator_texture_4",
                                                   "__refracted_ior",
                                                   "__object_label"};

const char* const object_name[OBJECT_COUNT] = {"object_to_world",  "world_to_object",  "object_to_camera",
                                               "camera_to_object", "object_to_raster", "raster_to_object",
                                               "object_to_ndc",    "ndc_to_object"};

namespace {

const int STATE_SCALARS_END = 21; // the single floats run from entry 7 to 20

enum Internal {
    USING_DEPTH = 0,
    DEPTH_TEXTURE = 1,
    SHADOW_RECEIVE = 2,
    IBL_TEXTURE = 7,
    AO_TEXTURE = 8,
    FG_TEXTURE = 9,
    REFRACTED_IOR = 15,
    OBJECT_LABEL = 16
};

} // namespace

struct Cgfx_material_imp {
    explicit Cgfx_material_imp(Cg_context* c) : fx(c), context(c) {}

    struct Constant_param {
        SHADERDB::Leaf_parameter_value value;
        unsigned index;
    };

    Cgfx_shader fx;
    Cg_context* context;
    CGparameter subshaders[MATERIAL_PART_COUNT] = {nullptr, nullptr, nullptr};
    CGparameter state_params[STATE_COUNT] = {};
    CGparameter internal_params[INTERNAL_COUNT] = {};
    bool internal_ready = false;
    CGparameter object_params[OBJECT_COUNT] = {};
    std::vector<CGparameter> cg_params;
    std::vector<CGparameter> cg_constants;
    std::vector<Constant_param> constants[MATERIAL_PART_COUNT];
    std::shared_ptr<Stable_material_info> stable_info = std::make_shared<Stable_material_info>();
    bool using_cuda_shadows = false;
    bool dummy_light = false;
    Cgfx_builtin_environment builtin_environment;
    // The instances this material made in the context: they go with it.
    std::vector<CGparameter> made;

    ~Cgfx_material_imp()
    {
        for (CGparameter p : made)
            cgDestroyParameter(p);
    }

    CGparameter get_shader_parameter(CGparameter structure, const char* name)
    {
        if (!name)
            return nullptr;
        const std::string full = std::string("__") + name;
        if (structure)
            return cgGetNamedStructParameter(structure, full.c_str());
        CGeffect effect = fx.get_effect();
        return effect ? cgGetNamedEffectParameter(effect, full.c_str()) : nullptr;
    }

    CGparameter create_cg_shader(const char* type_name)
    {
        CGeffect effect = fx.get_effect();
        if (!effect || !type_name)
            return nullptr;
        const CGtype type = cgGetNamedUserType(effect, type_name);
        if (type == CGtype(0))
            return nullptr;
        CGparameter instance = cgCreateParameter(context->get_cgcontext(), type);
        if (instance)
            made.push_back(instance);
        return instance;
    }

    bool match_subconstants(const std::vector<SHADERDB::Leaf_parameter_value>& values, Material_subtype part) const
    {
        if (part >= MATERIAL_PART_COUNT || !stable_info->is_compiled[part] || values.empty())
            return true;
        for (const Constant_param& constant : constants[part])
            if (constant.index < values.size() && !(constant.value == values[constant.index]))
                return false;
        return true;
    }
};

} // namespace HWSHD_CGFX

using HWSHD_CGFX::Cgfx_material_imp;

Cgfx_material::Cgfx_material(Cg_context* context) { setup_impl(context); }

Cgfx_material::~Cgfx_material() = default;

void Cgfx_material::setup_impl(Cg_context* context) { m_imp.reset(new Cgfx_material_imp(context)); }

void Cgfx_material::prepare_for_recompile()
{
    std::shared_ptr<HWSHD_CGFX::Stable_material_info> kept = m_imp->stable_info;
    Cg_context* context = m_imp->context;
    setup_impl(context);
    m_imp->stable_info = kept;
}

bool Cgfx_material::create(const char* source)
{
    if (!source || !m_imp->fx.create_shader(source))
        return false;
    const std::string text = source;
    auto has = [&text](const char* word) { return text.find(word) != std::string::npos; };
    std::uint64_t bits = 0;
    if (has("tex_tangent") || has("tex_binormal") || has("tex_du") || has("tex_dv"))
        bits |= 1u << 1;
    const char* const words[] = {"texcoord0", "texcoord1", "texcoord2", "texcoord3",
                                 "occlusion", "irradiance_front", "irradiance_back"};
    for (int i = 0; i < 7; ++i)
        if (has(words[i]))
            bits |= std::uint64_t(1) << (2 + i);
    m_imp->stable_info->vertex_attributes = bits;
    init_internal_state();
    return true;
}

void Cgfx_material::init_internal_state()
{
    CGeffect effect = m_imp->fx.get_effect();
    for (int i = 0; i < HWSHD_CGFX::INTERNAL_COUNT; ++i)
        m_imp->internal_params[i] = effect ? cgGetNamedEffectParameter(effect, HWSHD_CGFX::internal_name[i]) : nullptr;
    m_imp->internal_ready = true;
}

void Cgfx_material::init_state_parameters()
{
    if (!m_imp->internal_ready)
        init_internal_state();
    for (int i = 0; i < HWSHD_CGFX::STATE_COUNT; ++i)
        m_imp->state_params[i] = m_imp->get_shader_parameter(nullptr, HWSHD_CGFX::state_name[i]);
    for (int i = 0; i < HWSHD_CGFX::OBJECT_COUNT; ++i)
        m_imp->object_params[i] = m_imp->get_shader_parameter(nullptr, HWSHD_CGFX::object_name[i]);
}

bool Cgfx_material::is_fx_valid() const { return m_imp->fx.is_valid(false); }

Cgfx_shader* Cgfx_material::get_fx() { return &m_imp->fx; }

Cg_context* Cgfx_material::get_context() const { return m_imp->context; }

bool Cgfx_material::activate(int pass, bool* more)
{
    Cg_error_scope scope(&m_imp->fx, "Activate", "");
    return m_imp->fx.activate(pass, more);
}

CGparameter Cgfx_material::get_shader_parameter(CGparameter structure, const char* name) const
{
    return m_imp->get_shader_parameter(structure, name);
}

CGparameter Cgfx_material::get_parameter(CGparameter structure, const char* name) const
{
    if (!name)
        return nullptr;
    if (!structure) {
        CGeffect effect = m_imp->fx.get_effect();
        return effect ? cgGetNamedEffectParameter(effect, name) : nullptr;
    }
    if (CGparameter found = cgGetNamedStructParameter(structure, name))
        return found;
    const char* dot = std::strchr(name, '.');
    if (!dot || dot == name)
        return nullptr;
    CGparameter head = cgGetNamedStructParameter(structure, std::string(name, dot).c_str());
    return head ? cgGetNamedSubParameter(head, dot + 1) : nullptr;
}

CGparameter Cgfx_material::connect_shader(const char* type_name, CGparameter interface_parameter)
{
    if (!interface_parameter)
        return nullptr;
    Cg_error_scope scope(&m_imp->fx, "Connect_shader", "");
    CGparameter instance = m_imp->create_cg_shader(type_name);
    cgConnectParameter(instance, interface_parameter);
    return instance;
}

bool Cgfx_material::connect_subshader(Material_subtype part, const char* type_name)
{
    const char* interface_name = part == VOLUME ? "volume_shader" : part == ENVIRONMENT ? "environment_shader" : nullptr;
    if (!interface_name)
        return false;
    CGparameter target = m_imp->get_shader_parameter(nullptr, interface_name);
    if (!target)
        return false;
    Cg_error_scope scope(&m_imp->fx, "Connect_subshader", "");
    CGparameter instance = m_imp->create_cg_shader(type_name);
    if (!instance) {
        if (LOG::ILogger* log = LOG::mod_log)
            log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 40, "Could not connect Cgfx subshader (%s, %s).",
                       interface_name, type_name ? type_name : "<invalid shadername>");
        return false;
    }
    cgConnectParameter(instance, target);
    m_imp->subshaders[part] = instance;
    return true;
}

bool Cgfx_material::connect_compiled_subshader(Material_subtype part, const char* generated_type_name)
{
    if (part >= MATERIAL_PART_COUNT)
        return false;
    if (m_imp->stable_info->is_compiled[part]) {
        const std::string& builtin = m_imp->builtin_environment.get_name();
        if (part == ENVIRONMENT && !builtin.empty())
            return connect_subshader(ENVIRONMENT, builtin.c_str());
        return connect_subshader(part, generated_type_name);
    }
    connect_subshader(part, "Black");
    return true;
}

CGparameter Cgfx_material::get_subshader(Material_subtype part) const
{
    return part < MATERIAL_PART_COUNT ? m_imp->subshaders[part] : nullptr;
}

void Cgfx_material::add_parameter(CGparameter parameter)
{
    if (parameter)
        m_imp->cg_params.push_back(parameter);
}

void Cgfx_material::add_constant(CGparameter parameter, const SHADERDB::Leaf_parameter_value& value,
                                 Material_subtype part, unsigned index)
{
    if (!parameter)
        return;
    m_imp->cg_constants.push_back(parameter);
    if (part < MATERIAL_PART_COUNT)
        m_imp->constants[part].push_back({value, index});
}

const std::vector<CGparameter>& Cgfx_material::get_cg_params() const { return m_imp->cg_params; }

const std::vector<CGparameter>& Cgfx_material::get_cg_constants() const { return m_imp->cg_constants; }

bool Cgfx_material::match_constants(const std::vector<SHADERDB::Leaf_parameter_value>& environment,
                                    const std::vector<SHADERDB::Leaf_parameter_value>& volume,
                                    const std::vector<SHADERDB::Leaf_parameter_value>& surface) const
{
    return m_imp->match_subconstants(environment, ENVIRONMENT) && m_imp->match_subconstants(volume, VOLUME) &&
           m_imp->match_subconstants(surface, SURFACE);
}

void Cgfx_material::update_state_parameters(const Cgfx_state& state)
{
    Cg_error_scope scope(&m_imp->fx, "Update_state", "");
    const float* const matrices[7] = {state.world_to_camera, state.camera_to_world, state.camera_to_raster,
                                      state.raster_to_camera, state.world_to_raster, state.raster_to_world,
                                      state.ndc_to_raster};
    for (int i = 0; i < 7; ++i)
        if (CGparameter p = m_imp->state_params[i])
            cgSetParameterValuefc(p, 16, matrices[i]);
    const float* const scalars[HWSHD_CGFX::STATE_SCALARS_END - 7] = {
        &state.incident_ior,   &state.animation_time,  &state.animation_frame, &state.shutter_time,
        &state.shutter_duration, &state.shutter_position, &state.shutter_open, &state.shutter_close,
        &state.orthographic,   &state.focal_length,    &state.aperture,        &state.aspect_ratio,
        &state.near_clip,      &state.far_clip};
    for (int i = 7; i < HWSHD_CGFX::STATE_SCALARS_END; ++i)
        if (CGparameter p = m_imp->state_params[i])
            cgSetParameter1f(p, *scalars[i - 7]);
    if (CGparameter p = m_imp->state_params[21])
        cgSetParameter2fv(p, state.camera_offset);
    const float* const rest[7] = {&state.dof_radius,  &state.image_x_resolution, &state.image_y_resolution,
                                  &state.window_left, &state.window_right,       &state.window_top,
                                  &state.window_bottom};
    for (int i = 22; i < 29; ++i)
        if (CGparameter p = m_imp->state_params[i])
            cgSetParameter1f(p, *rest[i - 22]);
    if (CGparameter p = m_imp->state_params[29])
        cgSetParameter1f(p, state.differential_scale);
    if (CGparameter p = m_imp->state_params[30])
        cgSetParameter4fv(p, state.clip_plane);
    // "__world_to_raster" and "__raster_to_world" are the record's world-raster pair, which
    // holds the camera transform; the projection alone (and its inverse, the wrong way round)
    // would put every world position at the wrong pixel.
}

void Cgfx_material::update_object_state_parameters(const Cgfx_object_state& state)
{
    Cg_error_scope scope(&m_imp->fx, "Update object state", "");
    CGparameter* p = m_imp->object_params;
    if (p[0])
        cgSetParameterValuefc(p[0], 16, state.object_to_world);
    if (p[1])
        cgSetParameterValuefc(p[1], 16, state.world_to_object);
    if (p[2])
        cgGLSetStateMatrixParameter(p[2], CG_GL_MODELVIEW_MATRIX, CG_GL_MATRIX_IDENTITY);
    if (p[3])
        cgGLSetStateMatrixParameter(p[3], CG_GL_MODELVIEW_MATRIX, CG_GL_MATRIX_INVERSE);
    if (p[4])
        cgSetParameterValuefc(p[4], 16, state.object_to_raster);
    if (p[5])
        cgSetParameterValuefc(p[5], 16, state.raster_to_object);
    if (p[6])
        cgGLSetStateMatrixParameter(p[6], CG_GL_MODELVIEW_PROJECTION_MATRIX, CG_GL_MATRIX_IDENTITY);
    if (p[7])
        cgGLSetStateMatrixParameter(p[7], CG_GL_MODELVIEW_PROJECTION_MATRIX, CG_GL_MATRIX_INVERSE);
    if (CGparameter label = m_imp->internal_params[HWSHD_CGFX::OBJECT_LABEL])
        cgSetParameter1i(label, state.object_label);
}

void Cgfx_material::set_shadow_receive(bool receive)
{
    Cg_error_scope scope(&m_imp->fx, "Cgfx_m_set_shadow_receive", "");
    if (CGparameter p = m_imp->internal_params[HWSHD_CGFX::SHADOW_RECEIVE])
        cgSetParameter1f(p, receive ? 1.0f : 0.0f);
}

void Cgfx_material::update_ior(float ior)
{
    if (CGparameter p = m_imp->internal_params[HWSHD_CGFX::REFRACTED_IOR])
        cgSetParameter1f(p, ior);
}

void Cgfx_material::bind(CGparameter parameter, const HWLIB::Hw_texture* texture, const char* callsite)
{
    Cg_error_scope scope(&m_imp->fx, callsite, "");
    if (parameter && texture)
        m_imp->context->set_texture(parameter, texture->get_api_texture());
}

void Cgfx_material::set_order_independent_transparency(const HWLIB::Hw_texture* depth_layer)
{
    Cg_error_scope scope(&m_imp->fx, "Cgfx_m_set_oit", "");
    if (CGparameter p = m_imp->internal_params[HWSHD_CGFX::USING_DEPTH])
        cgSetParameter1i(p, depth_layer ? 1 : 0);
    CGparameter texture = m_imp->internal_params[HWSHD_CGFX::DEPTH_TEXTURE];
    if (texture && depth_layer)
        m_imp->context->set_texture(texture, depth_layer->get_api_texture());
}

void Cgfx_material::set_fg_texture(const HWLIB::Hw_texture* texture)
{
    bind(m_imp->internal_params[HWSHD_CGFX::FG_TEXTURE], texture, "Cgfx_m_set_fg_texture");
}

void Cgfx_material::set_ao_texture(const HWLIB::Hw_texture* texture)
{
    bind(m_imp->internal_params[HWSHD_CGFX::AO_TEXTURE], texture, "Cgfx_m_set_ao_texture");
}

void Cgfx_material::set_ibl(const HWLIB::Hw_texture* texture)
{
    bind(m_imp->internal_params[HWSHD_CGFX::IBL_TEXTURE], texture, "Cgfx_m_set_ibl");
}

bool Cgfx_material::get_is_compiled(Material_subtype part) const
{
    return part < MATERIAL_PART_COUNT && m_imp->stable_info->is_compiled[part];
}

void Cgfx_material::set_is_compiled(Material_subtype part, bool compiled)
{
    if (part < MATERIAL_PART_COUNT)
        m_imp->stable_info->is_compiled[part] = compiled;
}

const HWLIB::Output_names& Cgfx_material::get_output_names() const { return m_imp->stable_info->output_names; }

void Cgfx_material::set_output_names(const HWLIB::Output_names& names) { m_imp->stable_info->output_names = names; }

std::uint64_t Cgfx_material::get_vertex_attribute() const { return m_imp->stable_info->vertex_attributes; }

void Cgfx_material::set_is_using_cuda_shadows(bool using_them) { m_imp->using_cuda_shadows = using_them; }

bool Cgfx_material::is_using_cuda_shadows() const { return m_imp->using_cuda_shadows; }

void Cgfx_material::set_is_dummy_light(bool dummy) { m_imp->dummy_light = dummy; }

Cgfx_builtin_environment& Cgfx_material::get_builtin_environment() { return m_imp->builtin_environment; }

} // namespace HWSHADER
} // namespace QV
