/*
 * Runs one material's Cg effect from source to draw. create compiles the text and finds the
 * internal parameters, init_state_parameters finds the scene and object ones, and the connect
 * methods make instances of shader types and tie them to the effect's interface parameters; the
 * update methods then send values through the stored handles. All of this sits in one
 * Cgfx_material_imp. prepare_for_recompile replaces it and carries over just the context and the
 * shared stable record, so lookups and connections must be made again. A parameter the effect does
 * not declare has a null handle, and its value is not sent.
 */
#include "hwrender/cgfx/cgfx_material.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "hwrender/cgfx/cg_context.h"
#include "hwrender/cgfx/cg_error.h"
#include "hwrender/cgfx/cgfx_shader.h"
#include "hwrender/cgfx/cgfx_state.h"
#include "hwrender/cgfx/hwshd_cgfx_transaction_state.h"
#include "hwrender/hwlib/hw_rc.h"
#include "hwrender/hwlib/hw_texture.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "hwrender/lightlist/hwshd_light_list.h"
#include "softshader/simplight/simplify_shader_light.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace QV {
namespace HWSHADER {
namespace HWSHD_CGFX {

// update_state_parameters addresses these by position: 0 to 6 are matrices, 7 to 20 single floats,
// 21 a pair, 22 to 29 single floats and 30 a vector of four. A name added in the middle shifts all
// later ones. The lookup puts "__" in front.
const char* const state_name[STATE_COUNT] = {
    "world_to_camera", "camera_to_world",    "camera_to_raster", "raster_to_camera",   "world_to_raster",
    "raster_to_world", "ndc_to_raster",      "incident_ior",     "animation_time",     "animation_frame",
    "shutter_time",    "shutter_duration",   "shutter_position", "shutter_open",       "shutter_close",
    "orthographic",    "focal_length",       "aperture",         "aspect_ratio",       "near_clip",
    "far_clip",        "camera_offset",      "dof_radius",       "image_x_resolution", "image_y_resolution",
    "window_left",     "window_right",       "window_top",       "window_bottom",      "differential_scale",
    "clip_plane"};

// These are looked up exactly as written, with no prefix added. The enum Internal below and the
// bare indices 4 and 10 to 14 in the texture methods depend on the positions.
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

// Each matrix is followed by its inverse. Pairs 0/1 and 4/5 come from the object's state record,
// pairs 2/3 and 6/7 from the current OpenGL matrices.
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

// Holds what belongs to one effect, so that a recompile can drop it in one step. The handles in it
// are valid only as long as fx keeps that effect.
struct Cgfx_material_imp {
    explicit Cgfx_material_imp(Cg_context* c) : fx(c), context(c) {}

    // A value compiled into the effect as a constant, with its place in the value list of its
    // part, so that another instance's list can be compared with it.
    struct Constant_param {
        SHADERDB::Leaf_parameter_value value;
        unsigned index;
    };

    Cgfx_shader fx;
    Cg_context* context;
    CGparameter subshaders[MATERIAL_PART_COUNT] = {nullptr, nullptr, nullptr};
    CGparameter state_params[STATE_COUNT] = {};
    CGparameter internal_params[INTERNAL_COUNT] = {};
    // False until init_internal_state has run; until then the light and CUDA getters look their
    // parameters up by name at each call.
    bool internal_ready = false;
    // Looked up at every draw: found once per effect.
    CGparameter light_shaders = nullptr;
    CGparameter flat_shadow_maps = nullptr;
    CGparameter cube_shadow_maps = nullptr;
    CGparameter cuda_shadow_textures = nullptr;
    CGparameter cuda_shadows = nullptr;
    bool cuda_readable = false;
    CGparameter object_params[OBJECT_COUNT] = {};
    // Flat tables: a light slot takes 18 entries and a shadow record 11, so entry k of slot s is
    // at 18 * s + k. For example, the enable flag of slot 2 is at 18 * 2 + 8 = 44.
    std::vector<CGparameter> light_params;
    std::vector<CGparameter> shadow_params;
    std::vector<CGparameter> cg_params;
    std::vector<CGparameter> cg_constants;
    std::vector<Constant_param> constants[MATERIAL_PART_COUNT];
    // Shared so that it outlives this object: prepare_for_recompile hands the same record to the
    // next one.
    std::shared_ptr<Stable_material_info> stable_info = std::make_shared<Stable_material_info>();
    bool using_cuda_shadows = false;
    // Whether the fallback from the CUDA shadows has been logged for this material.
    bool told_cuda_fallback = false;
    bool dummy_light = false;
    Cgfx_builtin_environment builtin_environment;
    // The instances this material made in the context: they go with it.
    std::vector<CGparameter> made;
    // What the state parameters were last set from: the next object drawn under the same
    // scene state, or with the same OpenGL matrices, sets none of them again.
    bool state_sent = false;
    Cgfx_state sent_state;
    bool gl_matrices_sent = false;
    float sent_modelview[16] = {};
    float sent_projection[16] = {};

    // The body runs before the members are destroyed, so the instances go while the effect in fx
    // is still there.
    ~Cgfx_material_imp()
    {
        for (CGparameter p : made)
            cgDestroyParameter(p);
    }

    // Puts "__" before the name, so "enable" finds "__enable", in the structure if one is given. A
    // null structure means a parameter of the effect itself, not a failed lookup.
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

    // The instance is created in the Cg context, not in the effect, so it would stay after the
    // effect is gone; the list of made instances is what ends it. A type name the effect does not
    // know gives null.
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

    // Object to camera, object to NDC and their inverses, from the OpenGL model-view and
    // projection matrices current now. Both are read once per call; the products and inverses
    // are made again only when either changed.
    void set_gl_matrices()
    {
        // Without a current context the queries leave the identities.
        float modelview[16], projection[16];
        HWSHD_CGFX::set_identity(modelview);
        HWSHD_CGFX::set_identity(projection);
        glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
        glGetFloatv(GL_PROJECTION_MATRIX, projection);
        if (gl_matrices_sent && std::memcmp(modelview, sent_modelview, sizeof modelview) == 0 &&
            std::memcmp(projection, sent_projection, sizeof projection) == 0)
            return;
        std::memcpy(sent_modelview, modelview, sizeof modelview);
        std::memcpy(sent_projection, projection, sizeof projection);
        gl_matrices_sent = true;
        // GL's column order read as rows is the transpose, so the row-vector product
        // model-view · projection is GL's projection × model-view, and the inverse of the
        // transpose is the transpose of the inverse.
        float to_ndc[16];
        std::memcpy(to_ndc, modelview, sizeof to_ndc);
        HWSHD_CGFX::multiply(to_ndc, projection);
        const float* const matrices[2] = {modelview, to_ndc};
        // The first row holds the camera pair of object_name, the second the NDC pair; k picks the
        // matrix, its slots and the runtime's name for it together.
        const int slots[2][2] = {{2, 3}, {6, 7}};
        const CGGLmatrix names[2] = {CG_GL_MODELVIEW_MATRIX, CG_GL_MODELVIEW_PROJECTION_MATRIX};
        for (int k = 0; k < 2; ++k) {
            CGparameter forward = object_params[slots[k][0]];
            CGparameter back = object_params[slots[k][1]];
            float inverse[16];
            // The inverse is worked out only if the effect asks for it. A matrix without an
            // inverse leaves a 4x4 parameter at its last value.
            const bool invertible = back && HWSHD_CGFX::invert(matrices[k], inverse);
            // The runtime's own call keeps its report for a parameter of another type.
            if (forward && cgGetParameterType(forward) != CG_FLOAT4x4)
                cgGLSetStateMatrixParameter(forward, names[k], CG_GL_MATRIX_IDENTITY);
            else if (forward)
                cgSetParameterValuefc(forward, 16, matrices[k]);
            if (back && cgGetParameterType(back) != CG_FLOAT4x4)
                cgGLSetStateMatrixParameter(back, names[k], CG_GL_MATRIX_INVERSE);
            else if (invertible)
                cgSetParameterValuefc(back, 16, inverse);
        }
    }

    // Compares just the values that were compiled in: with a constant at index 2 alone, lists that
    // differ at index 1 still match, and a different value at 2 does not. A part that was not
    // compiled, an empty list or an index past the list's end counts as a match.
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

// The stable record and the context are taken out first, because setup_impl deletes the object
// that holds them. Everything else starts from its defaults, among it the CUDA shadow flag, the
// dummy light flag and the built-in environment's name, so callers must set these again and drop
// the handles they took earlier.
void Cgfx_material::prepare_for_recompile()
{
    std::shared_ptr<HWSHD_CGFX::Stable_material_info> kept = m_imp->stable_info;
    Cg_context* context = m_imp->context;
    setup_impl(context);
    m_imp->stable_info = kept;
}

// A null source or a failed compile returns before the vertex attribute bits are touched, so these
// still describe the last text that compiled.
bool Cgfx_material::create(const char* source)
{
    if (!source || !m_imp->fx.create_shader(source))
        return false;
    // The vertex data the effect needs is judged by the words in its text: bit 1 for the tangent
    // frame, then one bit for each entry of words from bit 2 on. A text with just "texcoord0" and
    // "occlusion" gives 4 + 64 = 68. The search is for substrings, so a longer name that contains
    // a word counts too.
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

// Finds once what the draw calls need often. "g_shadowmap" and "g_shadowmapCube" are looked up as
// written, the light and CUDA names with "__" in front.
void Cgfx_material::init_internal_state()
{
    CGeffect effect = m_imp->fx.get_effect();
    for (int i = 0; i < HWSHD_CGFX::INTERNAL_COUNT; ++i)
        m_imp->internal_params[i] = effect ? cgGetNamedEffectParameter(effect, HWSHD_CGFX::internal_name[i]) : nullptr;
    m_imp->light_shaders = m_imp->get_shader_parameter(nullptr, "light_shaders");
    m_imp->flat_shadow_maps = effect ? cgGetNamedEffectParameter(effect, "g_shadowmap") : nullptr;
    m_imp->cube_shadow_maps = effect ? cgGetNamedEffectParameter(effect, "g_shadowmapCube") : nullptr;
    m_imp->cuda_shadow_textures = m_imp->get_shader_parameter(nullptr, "cuda_shadow_textures");
    m_imp->cuda_shadows = m_imp->get_shader_parameter(nullptr, "cuda_shadows");
    // Reading CUDA shadows takes both the texture array and the type that reads it; with either
    // absent the lights fall back to the shadow-map filter.
    m_imp->cuda_readable = effect && m_imp->cuda_shadow_textures &&
                           cgGetNamedUserType(effect, "Shadowmap_cuda") != CG_UNKNOWN_TYPE;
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
    // The handles are new, so what was sent through the old ones no longer counts; the next update
    // sends everything.
    m_imp->state_sent = false;
    m_imp->gl_matrices_sent = false;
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

// Takes the name as it stands, without the "__" that get_shader_parameter adds.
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
    // A path that the structure lookup did not resolve is split at its first dot: for
    // "light.color", "light" is found in the structure, then "color" below it. A name that starts
    // with a dot gives null.
    const char* dot = std::strchr(name, '.');
    if (!dot || dot == name)
        return nullptr;
    CGparameter head = cgGetNamedStructParameter(structure, std::string(name, dot).c_str());
    return head ? cgGetNamedSubParameter(head, dot + 1) : nullptr;
}

// The material owns the instance and destroys it with its effect, so the caller must not.
CGparameter Cgfx_material::connect_shader(const char* type_name, CGparameter interface_parameter)
{
    if (!interface_parameter)
        return nullptr;
    Cg_error_scope scope(&m_imp->fx, "Connect_shader", "");
    CGparameter instance = m_imp->create_cg_shader(type_name);
    cgConnectParameter(instance, interface_parameter);
    return instance;
}

// Only the volume and the environment have an interface to connect; for the surface this returns
// false without a message. An effect that lacks the interface also returns false quietly, before
// an instance is made; a type that cannot be made is logged.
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

// A compiled part is connected to its generated type, except that a built-in environment, if one
// is selected, takes the place of the generated one. A part that was not compiled gets "Black",
// and the result is then true even if the effect has no interface for it.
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

// A non-null handle goes into the list of constants whatever the part; the value and its index are
// kept only for a valid part, where match_constants compares them later. The index must be the
// value's position in the list that will be compared.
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

// The records are compared as bytes, so padding that differs can cause a needless update but not a
// missed one.
void Cgfx_material::update_state_parameters(const Cgfx_state& state)
{
    if (m_imp->state_sent && std::memcmp(&m_imp->sent_state, &state, sizeof state) == 0)
        return;
    m_imp->sent_state = state;
    m_imp->state_sent = true;
    Cg_error_scope scope(&m_imp->fx, "Update_state", "");
    const float* const matrices[7] = {state.world_to_camera, state.camera_to_world, state.camera_to_raster,
                                      state.raster_to_camera, state.world_to_raster, state.raster_to_world,
                                      state.ndc_to_raster};
    for (int i = 0; i < 7; ++i)
        if (CGparameter p = m_imp->state_params[i])
            cgSetParameterValuefc(p, 16, matrices[i]);
    // The order follows state_name from entry 7 on, so entry i reads scalars[i - 7]: entry 20,
    // "far_clip", reads the last of the 14.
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

// The object's model-view matrix must be current in OpenGL before this call: the camera and NDC
// matrices are worked out from there, the world and raster ones come from the record.
void Cgfx_material::update_object_state_parameters(const Cgfx_object_state& state)
{
    Cg_error_scope scope(&m_imp->fx, "Update object state", "");
    CGparameter* p = m_imp->object_params;
    if (p[0])
        cgSetParameterValuefc(p[0], 16, state.object_to_world);
    if (p[1])
        cgSetParameterValuefc(p[1], 16, state.world_to_object);
    if (p[4])
        cgSetParameterValuefc(p[4], 16, state.object_to_raster);
    if (p[5])
        cgSetParameterValuefc(p[5], 16, state.raster_to_object);
    if (p[2] || p[3] || p[6] || p[7])
        m_imp->set_gl_matrices();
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

// With a null texture nothing is bound, and the parameter keeps the texture it had.
void Cgfx_material::bind(CGparameter parameter, const HWLIB::Hw_texture* texture, const char* callsite)
{
    Cg_error_scope scope(&m_imp->fx, callsite, "");
    if (parameter && texture)
        m_imp->context->set_texture(parameter, texture->get_api_texture());
}

// A null layer turns the flag off and leaves the old depth texture bound, so the flag alone tells
// the effect whether there is a layer.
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

// ---- Lights and shadows

namespace HWSHD_CGFX {

namespace {

// A light slot is the 16 names of slot_name plus the two eye matrices at 16 and 17; a shadow
// record is the 11 names of shadow_name.
const std::size_t SLOT_SIZE = 18, SHADOW_SIZE = 11;

// The position is the entry within a slot. set_cg_light_parameters sets 0 to 7 and the eye
// matrices; 8 to 15 are set by the default light update.
const char* const slot_name[16] = {"light_type",        "light_position",    "light_direction", "internal_to_light",
                                   "light_to_internal", "light_spread",      "light_spread_cos", "light_area",
                                   "enable",            "color",             "attenuation_type", "attenuation",
                                   "light_cone",        "shadow",            "factor",           "shadow_id"};

// Entry 8, the mode, switches the shadow on or off; 1 and 2 are sent apart from the rest, with the
// light's eye matrices, and 9 and 10 are for CUDA shadows alone.
const char* const shadow_name[SHADOW_SIZE] = {"shadowmap_texture",     "eye_to_light",
                                              "eye_to_shadow_map",     "shadowmap_clip",
                                              "shadowmap_clip_dir",    "shadowmap_samples_sqrt",
                                              "shadowmap_softness",    "shadowmap_adaptive_sampling",
                                              "shadowmap_mode",        "cuda_shadow_tex_id",
                                              "cuda_shadow_id"};

// The size of the maps the shadow filter's softness is measured in.
const float DEFAULT_MAP_SIZE = 1024.0f;

// 1 / (far - near), 0 for an empty or reversed range rather than an infinity in the effect.
float inverse_range(float near_distance, float far_distance)
{
    // Near 1 and far 5 give 0.25. A NaN fails the first test and an infinite range the second, so
    // both give 0.
    const float range = far_distance - near_distance;
    return range > 0.0f && std::isfinite(range) ? 1.0f / range : 0.0f;
}

} // namespace

void set_cg_light_parameters(const CGparameter* slot, const Cgfx_light_state& state)
{
    if (slot[0])
        cgSetParameter1f(slot[0], float(state.type));
    if (slot[1])
        cgSetParameter3fv(slot[1], state.position);
    if (slot[2])
        cgSetParameter3fv(slot[2], state.direction);
    if (slot[3])
        cgSetParameterValuefc(slot[3], 16, state.internal_to_light);
    if (slot[4])
        cgSetParameterValuefc(slot[4], 16, state.light_to_internal);
    if (slot[5])
        cgSetParameter1f(slot[5], state.spread_angle);
    if (slot[6])
        cgSetParameter1f(slot[6], state.spread_cos);
    if (slot[7])
        cgSetParameter1f(slot[7], state.area);
    if (slot[16])
        cgSetParameterValuefc(slot[16], 16, state.eye_to_light);
    if (slot[17])
        cgSetParameterValuefc(slot[17], 16, state.eye_to_shadow_map);
}

// The mode is set first, and a shadow that is off stops there: the other entries keep their last
// values.
void set_cg_shadowmap_parameters(const CGparameter* entries, const Hwshader_manager::Shadowmap& map, bool adaptive,
                                 bool on)
{
    if (entries[8])
        cgSetParameter1f(entries[8], on ? 1.0f : 0.0f);
    if (!on)
        return;
    if (entries[3]) {
        const float clip[2] = {map.near_far[0][0], inverse_range(map.near_far[0][0], map.near_far[0][1])};
        cgSetParameter2fv(entries[3], clip);
    }
    if (entries[4]) {
        // Six pairs of near distance and inverse range, one for each cube face, with face k at 2 *
        // k and 2 * k + 1.
        float faces[12];
        for (int k = 0; k < 6; ++k) {
            faces[2 * k] = map.near_far[k][0];
            faces[2 * k + 1] = inverse_range(map.near_far[k][0], map.near_far[k][1]);
        }
        cgSetParameterValuefr(entries[4], 12, faces);
    }
    // The effect takes the samples along one side: 20 samples have a root of about 4.47 and give
    // 4. fabs keeps the root real for a negative count.
    if (entries[5])
        cgSetParameter1f(entries[5], std::floor(std::sqrt(std::fabs(map.samples))));
    // The filter spreads over texels of the map it reads, whatever its size: the softness goes
    // in texels of the default map, from the size the map was made at (never asked of a
    // texture that may not be bound).
    if (entries[6]) {
        // A softness of 2 on a map of 2048 becomes 2 * 1024 / 2048 = 1. A map of unknown size
        // counts as 1024, which leaves the softness as it is, and a single sample has nothing to
        // spread over, so it gets 0.
        const float size = map.resolution > 0 ? float(map.resolution) : DEFAULT_MAP_SIZE;
        cgSetParameter1f(entries[6], map.samples > 1.0f ? map.softness * DEFAULT_MAP_SIZE / size : 0.0f);
    }
    if (entries[7])
        cgSetParameter1f(entries[7], adaptive && map.samples > 4.0f ? 1.0f : 0.0f);
    if (map.texture && entries[0])
        cgGLSetTextureParameter(entries[0], map.texture->get_api_texture());
}

} // namespace HWSHD_CGFX

CGparameter Cgfx_material::get_light_shaders_parameter() const
{
    return m_imp->internal_ready ? m_imp->light_shaders : m_imp->get_shader_parameter(nullptr, "light_shaders");
}

bool Cgfx_material::is_using_lights() const { return get_light_shaders_parameter() != nullptr; }

std::size_t Cgfx_material::get_light_slot_count() const { return m_imp->light_params.size() / HWSHD_CGFX::SLOT_SIZE; }

CGparameter Cgfx_material::get_light_shadow_parameter(CGparameter light) const
{
    return light ? m_imp->get_shader_parameter(light, "shadow_shader") : nullptr;
}

CGparameter Cgfx_material::get_cuda_shadows_parameter() const
{
    return m_imp->internal_ready ? m_imp->cuda_shadows : m_imp->get_shader_parameter(nullptr, "cuda_shadows");
}

CGparameter Cgfx_material::get_cuda_shadow_textures_parameter() const
{
    return m_imp->internal_ready ? m_imp->cuda_shadow_textures
                                 : m_imp->get_shader_parameter(nullptr, "cuda_shadow_textures");
}

// The table only grows, and entries 16 and 17 are left alone because init_shadowmap_parameters
// fills them. Pointers into the table do not survive a growth.
void Cgfx_material::init_light_state_parameters(std::size_t slot, CGparameter light)
{
    std::vector<CGparameter>& table = m_imp->light_params;
    if (table.size() < HWSHD_CGFX::SLOT_SIZE * (slot + 1))
        table.resize(HWSHD_CGFX::SLOT_SIZE * (slot + 1), nullptr);
    for (std::size_t k = 0; k < 16; ++k)
        table[HWSHD_CGFX::SLOT_SIZE * slot + k] = m_imp->get_shader_parameter(light, HWSHD_CGFX::slot_name[k]);
}

// prefixed is true for shadow types connected to an interface, whose members start with "__", and
// false for elements of the effect's own shadow-map arrays, whose members are named as in the
// table.
void Cgfx_material::cache_shadowmap_params(std::size_t index, CGparameter structure, bool prefixed)
{
    std::vector<CGparameter>& table = m_imp->shadow_params;
    if (table.size() < HWSHD_CGFX::SHADOW_SIZE * (index + 1))
        table.resize(HWSHD_CGFX::SHADOW_SIZE * (index + 1), nullptr);
    for (std::size_t k = 0; k < HWSHD_CGFX::SHADOW_SIZE; ++k)
        table[HWSHD_CGFX::SHADOW_SIZE * index + k] =
            prefixed ? m_imp->get_shader_parameter(structure, HWSHD_CGFX::shadow_name[k])
                     : (structure ? cgGetNamedStructParameter(structure, HWSHD_CGFX::shadow_name[k]) : nullptr);
}

// The eye matrices are members of the shadow structure but are kept in the light's slot, because
// set_cg_light_parameters sends them from the light's state. The index must therefore be the
// light's slot number.
void Cgfx_material::init_shadowmap_parameters(std::size_t index, CGparameter shadow)
{
    cache_shadowmap_params(index, shadow, true);
    std::vector<CGparameter>& table = m_imp->light_params;
    if (table.size() < HWSHD_CGFX::SLOT_SIZE * (index + 1))
        table.resize(HWSHD_CGFX::SLOT_SIZE * (index + 1), nullptr);
    table[HWSHD_CGFX::SLOT_SIZE * index + 16] = m_imp->get_shader_parameter(shadow, "eye_to_light");
    table[HWSHD_CGFX::SLOT_SIZE * index + 17] = m_imp->get_shader_parameter(shadow, "eye_to_shadow_map");
}

// Makes one instance for each of max_lights; the number of slots this leaves is what
// update_default_light_state_parameters checks an object's lights against.
void Cgfx_material::create_default_lights(int max_lights)
{
    CGparameter array = get_light_shaders_parameter();
    if (!array)
        return;
    const int n = std::max(max_lights, 0);
    // For no lights one element stays and is connected to a disabled light; it gets no slot, so
    // the slot count is then 0.
    cgSetArraySize(array, std::max(n, 1));
    m_imp->light_params.clear();
    if (n == 0) {
        CGparameter instance = connect_shader("default_light", cgGetArrayParameter(array, 0));
        if (CGparameter enable = instance ? m_imp->get_shader_parameter(instance, "enable") : nullptr)
            cgSetParameter1i(enable, 0);
        return;
    }
    for (int i = 0; i < n; ++i)
        init_light_state_parameters(std::size_t(i), connect_shader("default_light", cgGetArrayParameter(array, i)));
}

// Picks one of three shadow types: the CUDA reader if the light has no map of its own and the
// effect can read CUDA shadows, otherwise the point filter for type 0 or the general filter for
// the rest. A light without a shadow interface gives null. set_is_using_cuda_shadows must come
// before this call.
CGparameter Cgfx_material::connect_light_shadow(CGparameter light, int light_type, bool uses_shadow_map,
                                                const Hwshader_manager& manager, std::size_t map, bool adaptive, bool on)
{
    CGparameter target = get_light_shadow_parameter(light);
    if (!target)
        return nullptr;
    Cg_error_scope scope(&m_imp->fx, "connect_light_shadow", "");
    const bool cuda = !uses_shadow_map && m_imp->using_cuda_shadows;
    const bool readable = cuda && can_read_cuda_shadows();
    // An effect made without the CUDA shadow textures cannot read them: a light that would
    // take its shadow from them takes the shadow-map filter, and says so once per material,
    // rather than drawing unshadowed without a word.
    if (cuda && !readable)
        tell_cuda_fallback("the lights of this material are shadowed by their shadow maps, and a light without a "
                           "shadow map is drawn unshadowed.");
    const char* type = readable          ? "Shadowmap_cuda"
                       : light_type == 0 ? "Shadowmap_point_soft_jittered"
                                         : "Shadowmap_soft_jittered";
    CGparameter shadow = m_imp->create_cg_shader(type);
    cgConnectParameter(shadow, target);
    // A literal is compiled into the programs as a constant, so the light's type must have its
    // value before they are compiled; a later change would take a recompile.
    if (CGparameter kind = shadow ? m_imp->get_shader_parameter(shadow, "light_type") : nullptr) {
        cgSetParameter1f(kind, float(light_type));
        cgSetParameterVariability(kind, CG_LITERAL);
    }
    CGparameter entries[HWSHD_CGFX::SHADOW_SIZE];
    for (std::size_t k = 0; k < HWSHD_CGFX::SHADOW_SIZE; ++k)
        entries[k] = shadow ? m_imp->get_shader_parameter(shadow, HWSHD_CGFX::shadow_name[k]) : nullptr;
    if (readable) {
        // The light's id and the textures arrive with the per-draw update.
        if (entries[8])
            cgSetParameter1f(entries[8], on ? 1.0f : 0.0f);
        // No texture is chosen yet: -1 stands until set_cuda_shadows_cg_params finds one.
        if (entries[9])
            cgSetParameter1i(entries[9], -1);
        set_cuda_shadows_cg_textures(manager);
        return shadow;
    }
    const std::vector<Hwshader_manager::Shadowmap>& maps = manager.get_shadowmaps();
    // A light beyond the list of maps gets this default record instead of a read past the end.
    static const Hwshader_manager::Shadowmap none;
    const Hwshader_manager::Shadowmap& record = map < maps.size() ? maps[map] : none;
    HWSHD_CGFX::set_cg_shadowmap_parameters(entries, record, adaptive, on && record.texture != nullptr);
    return shadow;
}

bool Cgfx_material::can_read_cuda_shadows() const
{
    if (m_imp->internal_ready)
        return m_imp->cuda_readable;
    CGeffect effect = m_imp->fx.get_effect();
    return effect && get_cuda_shadow_textures_parameter() && cgGetNamedUserType(effect, "Shadowmap_cuda") != CG_UNKNOWN_TYPE;
}

// The flag is shared by both callers, so the first of them to fall back decides the text and the
// other stays quiet. It lives in the object a recompile replaces, so a recompiled material may log
// once more.
void Cgfx_material::tell_cuda_fallback(const char* what)
{
    if (m_imp->told_cuda_fallback)
        return;
    m_imp->told_cuda_fallback = true;
    if (LOG::ILogger* log = LOG::mod_log)
        log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 42, "CUDA shadows cannot be read by the CgFX path here: %s",
                     what);
}

// A shadow index packs two numbers: the texture is id / 16 and the place within it id % 16. Index
// 37 reads texture 2, place 5.
void Cgfx_material::set_cuda_shadows_cg_params(const Hwshader_manager& manager, const Cgfx_light_state& state,
                                               const CGparameter* entries, bool on)
{
    if (entries[8])
        cgSetParameter1f(entries[8], on ? 1.0f : 0.0f);
    // Without its texture a light would read another light's shadow from the index it last
    // had: it reads none, and shines unshadowed.
    const std::int32_t id = state.cuda_shadow_index;
    const bool found = id >= 0 && manager.get_cuda_shadow_texture(std::size_t(id / 16)) != nullptr;
    if (entries[9])
        cgSetParameter1i(entries[9], found ? id / 16 : -1);
    if (found && entries[10])
        cgSetParameter1i(entries[10], id % 16);
}

void Cgfx_material::set_cuda_shadows_cg_textures(const Hwshader_manager& manager)
{
    CGparameter textures = get_cuda_shadow_textures_parameter();
    if (!textures)
        return;
    const std::size_t m = manager.get_num_cuda_shadow_textures();
    // An array of none cannot be made: one element stays, bound to nothing.
    const int size = int(std::max<std::size_t>(m, 1));
    // The two arrays must keep one size, so the shadows are resized whenever the textures are. An
    // unchanged count costs no resize.
    if (cgGetArraySize(textures, 0) != size) {
        cgSetArraySize(textures, size);
        if (CGparameter shadows = get_cuda_shadows_parameter())
            cgSetArraySize(shadows, size);
    }
    for (std::size_t i = 0; i < std::size_t(size); ++i) {
        const HWLIB::Hw_texture* texture = manager.get_cuda_shadow_texture(i);
        // With no texture, 0 clears the element, so it does not keep one that was bound to it
        // before.
        if (CGparameter element = cgGetArrayParameter(textures, int(i)))
            cgGLSetTextureParameter(element, texture ? texture->get_api_texture() : 0);
    }
}

// Slots are packed, while states and maps keep the scene's numbering. With types 0, -1 and 2,
// lights 0 and 2 go to slots 0 and 1, and light 2 still reads maps[2]. The slots must have been
// made in the same order, with the same lights left out.
void Cgfx_material::update_light_state_parameters(const Hwshader_manager& manager,
                                                  const std::vector<Cgfx_light_state>& states, bool adaptive)
{
    Cg_error_scope scope(&m_imp->fx, "Update_light_state", "");
    if (!is_using_lights() || states.empty())
        return;
    const std::vector<Hwshader_manager::Shadowmap>& maps = manager.get_shadowmaps();
    const bool cuda = m_imp->using_cuda_shadows && can_read_cuda_shadows();
    if (cuda)
        set_cuda_shadows_cg_textures(manager);
    std::size_t slot = 0;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const Cgfx_light_state& state = states[i];
        if (state.type < 0)
            continue;
        // A material compiled for fewer lights than the scene has now sets what it has.
        if (slot >= get_light_slot_count())
            break;
        HWSHD_CGFX::set_cg_light_parameters(&m_imp->light_params[HWSHD_CGFX::SLOT_SIZE * slot], state);
        if (m_imp->shadow_params.size() >= HWSHD_CGFX::SHADOW_SIZE * (slot + 1)) {
            // A light without a map of its own reads the CUDA shadow textures, where the effect
            // was made for them; a map the renderer has not drawn would be read as darkness, so
            // its light shines unshadowed.
            const CGparameter* entries = &m_imp->shadow_params[HWSHD_CGFX::SHADOW_SIZE * slot];
            if (cuda && !state.uses_shadow_map)
                set_cuda_shadows_cg_params(manager, state, entries, state.shadow != 0);
            else if (i < maps.size())
                HWSHD_CGFX::set_cg_shadowmap_parameters(entries, maps[i], adaptive,
                                                        state.shadow != 0 && maps[i].texture != nullptr);
            else if (entries[8])
                cgSetParameter1f(entries[8], 0.0f);
        }
        ++slot;
    }
}

// Fills the slots from the object's own light list: slot p takes light list.first[p], and that
// number indexes states, lights and maps alike. An effect without lights returns true; more lights
// than slots is an error, and then nothing is set.
bool Cgfx_material::update_default_light_state_parameters(const Hwshader_manager& manager,
                                                          const std::vector<SSHAD::Simplify_shader_light>& lights,
                                                          const std::vector<Cgfx_light_state>& states,
                                                          const Light_range& list, bool adaptive)
{
    CGparameter array = get_light_shaders_parameter();
    if (!array)
        return true;
    Cg_error_scope scope(&m_imp->fx, "Update_default_light_state", "");
    const std::size_t slots = get_light_slot_count();
    if (slots < list.size()) {
        if (LOG::ILogger* log = LOG::mod_log)
            log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 41, "Number of shader/object lights error: shader=%d object=%d",
                       int(slots), int(list.size()));
        return false;
    }
    const std::vector<Hwshader_manager::Shadowmap>& maps = manager.get_shadowmaps();
    if (!m_imp->internal_ready)
        init_internal_state();
    CGparameter flat_maps = m_imp->flat_shadow_maps;
    CGparameter cube_maps = m_imp->cube_shadow_maps;
    int flat_count = 0, cube_count = 0;
    const std::size_t used = std::min(slots, list.size());
    for (std::size_t p = 0; p < used; ++p) {
        const CGparameter* slot = &m_imp->light_params[HWSHD_CGFX::SLOT_SIZE * p];
        const std::int32_t index = list.first[p];
        // A light number beyond the scene's records leaves the slot off.
        if (index < 0 || std::size_t(index) >= states.size() || std::size_t(index) >= lights.size()) {
            if (slot[8])
                cgSetParameter1i(slot[8], 0);
            continue;
        }
        const std::size_t i = std::size_t(index);
        const Cgfx_light_state& state = states[i];
        const SSHAD::Simplify_shader_light& light = lights[i];
        HWSHD_CGFX::set_cg_light_parameters(slot, state);
        if (slot[8])
            cgSetParameter1i(slot[8], 1);
        float colour[4] = {light.color.r, light.color.g, light.color.b, light.color.a};
        if (light.light_type == 1) {
            // The spot's brightness over its cone; a cone of no width would divide by 0.
            const float width = 1.0f - light.spread;
            // A spread of 0.75 gives 0.5 / 0.25 = 2: the closer the spread is to 1, the brighter
            // the light. All four components are scaled, alpha too.
            const float scale = width > 0.0f ? 0.5f / width : 1.0f;
            for (float& c : colour)
                c *= scale;
        }
        if (slot[9])
            cgSetParameter4fv(slot[9], colour);
        const bool infinite = light.light_type == 2;
        // Just the infinite light brings its own attenuation; the others get type 2 with a start
        // and stop of 0 and a decay of 2.
        if (slot[10])
            cgSetParameter1i(slot[10], infinite ? light.attenuation_type : 2);
        if (slot[11]) {
            const float attenuation[3] = {infinite ? light.attenuation_start : 0.0f,
                                          infinite ? light.attenuation_stop : 0.0f,
                                          infinite ? light.attenuation_decay : 2.0f};
            cgSetParameter3fv(slot[11], attenuation);
        }
        if (slot[12])
            cgSetParameter1f(slot[12], light.cone);
        // A shadow map the renderer has not drawn would be read as darkness: such a light
        // shines unshadowed, as it does without a map, though its map's values are set.
        const bool unmapped = state.uses_shadow_map && (i >= maps.size() || !maps[i].texture);
        if (slot[13])
            cgSetParameter1i(slot[13], state.shadow && !unmapped ? 1 : 0);
        if (!state.shadow)
            continue;
        // The default light reads shadow maps only.
        if (!state.uses_shadow_map && m_imp->using_cuda_shadows)
            tell_cuda_fallback("the default lights are shadowed by their shadow maps only, and a light without a "
                               "shadow map is drawn unshadowed.");
        if (slot[14])
            cgSetParameter1f(slot[14], light.factor);
        if (!state.uses_shadow_map || i >= maps.size())
            continue;
        const Hwshader_manager::Shadowmap& map = maps[i];
        // Flat and cube maps have their own arrays and their own counts. Lights with a flat, a
        // cube and a flat map get the elements 0, 0 and 1; the number goes into "shadow_id", so
        // that the light finds its map.
        CGparameter element = map.cube ? (cube_maps ? cgGetArrayParameter(cube_maps, cube_count) : nullptr)
                                       : (flat_maps ? cgGetArrayParameter(flat_maps, flat_count) : nullptr);
        const int element_index = map.cube ? cube_count++ : flat_count++;
        if (slot[15])
            cgSetParameter1i(slot[15], element_index);
        cache_shadowmap_params(i, element, false);
        // Taken after the call above, which may have grown and moved the table. slot stays valid,
        // since it points into the light table, which does not change here. The record is indexed
        // by the light's number, not by its slot.
        const CGparameter* entries = &m_imp->shadow_params[HWSHD_CGFX::SHADOW_SIZE * i];
        HWSHD_CGFX::set_cg_shadowmap_parameters(entries, map, adaptive, true);
        if (entries[1])
            cgSetParameterValuefc(entries[1], 16, state.eye_to_light);
        if (entries[2])
            cgSetParameterValuefc(entries[2], 16, state.eye_to_shadow_map);
    }
    // Slots past the object's lights would still hold those of the object drawn before, so they
    // are switched off.
    for (std::size_t p = used; p < slots; ++p)
        if (CGparameter enable = m_imp->light_params[HWSHD_CGFX::SLOT_SIZE * p + 8])
            cgSetParameter1i(enable, 0);
    return true;
}

namespace {

HWLIB::Hw_texture_manager* texture_manager_of(const Cg_context* context)
{
    HWLIB::Hw_rc* rc = context ? context->get_rc() : nullptr;
    return rc ? rc->get_texture_manager() : nullptr;
}

} // namespace

// The handles come from init_internal_state, so before create this sets nothing. Texture k goes to
// entry 10 + k of internal_name, so k = 1 to 4 fill 11 to 14; the resolution at entry 10 is set
// even when there is no texture manager.
void Cgfx_material::init_qmc_sample_iterator_textures()
{
    Cg_error_scope scope(&m_imp->fx, "Cgfx_m_init_qmc_sample_iterator_textures", "");
    HWLIB::Hw_texture_manager* textures = texture_manager_of(m_imp->context);
    for (int k = 1; k <= 4 && textures; ++k)
        if (CGparameter p = m_imp->internal_params[10 + k])
            if (HWLIB::Hw_texture* texture = textures->get_qmc_texture(32, k, 32, 32))
                m_imp->context->set_texture(p, texture->get_api_texture());
    if (CGparameter resolution = m_imp->internal_params[10]) {
        const float size[3] = {32.0f, 32.0f, 32.0f};
        cgSetParameter3fv(resolution, size);
    }
}

// Needs the handle of "g_jitter_matrix", entry 4, which create finds, and a texture manager in the
// context; without either, nothing is bound.
void Cgfx_material::init_shadowmapping()
{
    Cg_error_scope scope(&m_imp->fx, "Cgfx_m_init_shadowmapping", "");
    CGparameter jitter = m_imp->internal_params[4];
    HWLIB::Hw_texture_manager* textures = texture_manager_of(m_imp->context);
    if (jitter && textures)
        if (HWLIB::Hw_texture* texture = textures->get_jitter_matrix(32, 8, 8))
            m_imp->context->set_texture(jitter, texture->get_api_texture());
}

bool Cgfx_material::get_is_compiled(Material_subtype part) const
{
    return part < MATERIAL_PART_COUNT && m_imp->stable_info->is_compiled[part];
}

// These flags steer connect_compiled_subshader and match_constants, and being in the stable record
// they outlast a recompile.
void Cgfx_material::set_is_compiled(Material_subtype part, bool compiled)
{
    if (part < MATERIAL_PART_COUNT)
        m_imp->stable_info->is_compiled[part] = compiled;
}

const HWLIB::Output_names& Cgfx_material::get_output_names() const { return m_imp->stable_info->output_names; }

void Cgfx_material::set_output_names(const HWLIB::Output_names& names) { m_imp->stable_info->output_names = names; }

std::uint64_t Cgfx_material::get_vertex_attribute() const { return m_imp->stable_info->vertex_attributes; }

// connect_light_shadow reads the flag when it chooses a shadow type, so it must be set before the
// lights are connected, and again after prepare_for_recompile.
void Cgfx_material::set_is_using_cuda_shadows(bool using_them) { m_imp->using_cuda_shadows = using_them; }

bool Cgfx_material::is_using_cuda_shadows() const { return m_imp->using_cuda_shadows; }

void Cgfx_material::set_is_dummy_light(bool dummy) { m_imp->dummy_light = dummy; }

Cgfx_builtin_environment& Cgfx_material::get_builtin_environment() { return m_imp->builtin_environment; }

} // namespace HWSHADER
} // namespace QV
