/*
 * Draws surfaces with the built-in default program, assembling its text for the scene's options
 * and light counts and filling its uniforms before a draw. build writes the header, joins it with
 * the built-in sources, links the program and locates its uniforms, and records the counts and
 * features it was built for. activate compares that record with the scene, builds again on a
 * difference, then binds textures, uploads the material and packs the active lights into slots.
 * The header's unit numbers are shared by both: a unit of -1 means that the program was built
 * without that feature. Uniforms can be set only after the program has been made current.
 */
#include "opengl/glsl/hwshd_glsl_default_surface_shader.h"

#include "opengl/glsl/hwshd_glsl_default_environment.h"
#include "opengl/glsl/hwshd_glsl_korvid_shader.h"
#include "opengl/glsl/hwshd_native_ogl.h"
#include "hwrender/hwkeys/hwshd_lights.h"
#include "hwrender/hwlib/hw_texture.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "hwrender/hwshader/hwshader_module.h"
#include "opengl/ext/ogl_ext.h"
#include "scene/element/camera.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_options.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/simplify/simplify_shader.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>

namespace QV {
namespace HWSHADER {

namespace {

typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// More slots than this cost every fragment a loop turn for lights that mostly do not exist.
const int MOST_LIGHT_SLOTS = 8;

// The camera's two matrices and its tag. Both matrices stay identity when the scene has no camera
// leaf, so the matrix uniforms still receive usable values.
struct Camera_transforms {
    Matrix4d camera_to_world = Matrix4d::identity();
    Matrix4d world_to_camera = Matrix4d::identity();
    DB::Tag camera;
};

Camera_transforms camera_transforms(const TRAVERSE::Access_scene& scene)
{
    Camera_transforms t;
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(scene.get_scene().m_camera, scene.get_transaction());
    if (leaf.get_ptr()) {
        t.camera_to_world = leaf->m_camera.m_obj2world;
        t.world_to_camera = leaf->m_camera.m_world2obj;
        t.camera = leaf->m_camera.m_tag;
    }
    return t;
}

// The light indexes the drawn object is lit by: its light list when the scene limits lights
// per object, else every top-level light.
std::vector<std::int32_t> lights_of(const Hwshd_native_ogl& path, const TRAVERSE::Access_scene& scene)
{
    std::vector<std::int32_t> lights;
    const Hwshader_manager* manager = path.get_shader_manager();
    // The same test as in wanted_lights, so the slots are sized from the same source of lights as
    // the one drawn from here.
    if (manager && scene.get_scene().m_options.light_max_count != 0) {
        const Light_range list = manager->get_light_list(path.get_current_leaf());
        lights.assign(list.begin(), list.end());
        return lights;
    }
    const std::uint64_t count = scene.nr_of_lights();
    // The upper bound keeps the cast to a signed 32-bit index from overflowing.
    for (std::uint64_t i = 0; i < count && i < 0x7FFFFFFF; ++i)
        lights.push_back(static_cast<std::int32_t>(i));
    return lights;
}

} // namespace

// No program is made here; that waits for build, called directly or by the first activate.
Hwshd_glsl_default_surface_shader::Hwshd_glsl_default_surface_shader(Hwshd_native_ogl* path, const std::string& name)
    : Hwshd_glsl_shader(path->get_ogl_ext()), m_path(path)
{
    set_name(name);
}

// Gives a count from 0 to MOST_LIGHT_SLOTS. A scene of 20 lights without per-object lists asks for
// 8 slots. activate calls this again to see whether the built program still fits, so it has to
// give the same answer for an unchanged scene.
int Hwshd_glsl_default_surface_shader::wanted_lights(const TRAVERSE::Access_scene& scene) const
{
    const Hwshader_manager* manager = m_path->get_shader_manager();
    int lights = 0;
    if (scene.get_scene().m_options.light_max_count != 0 && manager)
        lights = manager->get_max_nb_light(4, false);
    else
        lights = static_cast<int>(std::min<std::uint64_t>(scene.nr_of_lights(), MOST_LIGHT_SLOTS));
    // The manager's count is limited here as well. A result of 0 is allowed, because the header
    // still declares one slot.
    return std::max(0, std::min(lights, MOST_LIGHT_SLOTS));
}

// Type 0 lights use cube maps and types 1 to 3 use 2D maps, the same split that upload_lights
// makes. The three 2D maxima may come from different objects, so their sum can exceed what one
// object needs but does not fall short of it. Without a manager both counts are 0 and the header
// leaves the shadow code out.
void Hwshd_glsl_default_surface_shader::wanted_shadow_slots(int* slots_2d, int* slots_cube) const
{
    const Hwshader_manager* manager = m_path->get_shader_manager();
    *slots_2d = manager ? manager->get_max_nb_light(1, true) + manager->get_max_nb_light(2, true) +
                              manager->get_max_nb_light(3, true)
                        : 0;
    *slots_cube = manager ? manager->get_max_nb_light(0, true) : 0;
}

Hwshd_glsl_default_surface_shader::Scene_features
Hwshd_glsl_default_surface_shader::scene_features(const TRAVERSE::Access_scene& scene)
{
    const TRAVERSE::Leaf_options& options = scene.get_scene().m_options;
    Scene_features f;
    f.ibl = options.ibl.mode != 0;
    // Map-based lighting switches occlusion on even when the ambient occlusion mode is 0.
    f.occlusion = options.ao.mode != 0 || f.ibl;
    f.screen_occlusion = f.occlusion && options.ao.gpu_technique != 0;
    f.finalgather = options.fg.mode != 0;
    int value = 0;
    // The value counts only when the option was found; a missing option leaves the feature off.
    f.dibl = TRAVERSE::get_scene_option(options, "ext_hwdibl_enable", value) && value > 0;
    value = 0;
    f.adaptive = TRAVERSE::get_scene_option(options, "ext_use_adaptive_shadow_map_sampling", value) && value > 0;
    return f;
}

HWLIB::Vertex_attribute_set Hwshd_glsl_default_surface_shader::get_vertex_attribute_flags()
{
    HWLIB::Vertex_attribute_set flags = Hwshd_glsl_shader::get_vertex_attribute_flags();
    // The flag is known only after a successful link, so before that, or after a failed build, the
    // occlusion values are not asked for.
    if (m_reads_occlusion)
        flags.set(HWLIB::VERTEX_AMBIENT_OCCLUSION);
    return flags;
}

// Runs in a fixed order: gather the features, write the header, compile, bind the attributes, link
// again, and only then locate the uniforms. A false return leaves m_uniforms empty, which is how
// activate notices the failure.
bool Hwshd_glsl_default_surface_shader::build(const TRAVERSE::Access_scene& scene)
{
    const OPENGL::Ogl_extensions* ext = get_ogl_ext();
    const Scene_features features = scene_features(scene);
    Default_surface_features f;
    f.glsl_version = ext->get_glsl_version();
    // Peeling is switched per draw by _using_depth, so one program serves every layer.
    f.order_independent_transparency = true;
    f.max_lights = wanted_lights(scene);
    // Reflections read the camera's environment with the default environment's lookup.
    bool uses_environment = false;
    // The environment source is generated before the header because it also reports whether a
    // texture is read, and the header reserves a unit only in that case.
    const std::string environment = generate_environment(*m_path, scene, &uses_environment);
    f.uses_environment_texture = uses_environment;
    wanted_shadow_slots(&f.shadowed_2d, &f.shadowed_cube);
    f.vendor_is_ati = ext->vendor == OPENGL::VENDOR_ATI;
    f.vertex_occlusion = features.occlusion;
    f.screen_occlusion = features.screen_occlusion;
    f.map_based_ibl = features.ibl;
    f.dibl_option = features.dibl;
    f.has_texture_array = ext->is_supported("GL_EXT_texture_array");
    f.vertex_finalgather = features.finalgather;
    // The features, and the counts below, are recorded before compiling. A build that fails is
    // therefore not repeated at each activate, but only once the scene's counts or features
    // change.
    m_built_features = features;
    m_reads_occlusion = false;
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_HWSH, LOG::ILogger::GPU,
                           "%i light(s) in the scene (%i point light(s) considered for shadow mapping, %i non-point "
                           "light(s) considered for shadow mapping)",
                           f.max_lights, f.shadowed_cube, f.shadowed_2d);
    m_built_lights = f.max_lights;
    m_built_2d = f.shadowed_2d;
    m_built_cube = f.shadowed_cube;
    // The old locations belong to the program being replaced. Dropping them first means a failed
    // build cannot leave uniforms that point into another program.
    m_uniforms.reset();
    m_program_in_use = false;
    m_header = default_surface_header(f);
    // The header goes first, since its defines and constants affect only the source that follows.
    const std::string fragment = m_header.fragment + Hwshader_module::get_builtin_shader("glsl_default") + environment;
    const std::string vertex = m_header.vertex + Hwshader_module::get_builtin_shader("glsl_default_vertex");
    Hwshd_glsl_prog* program = new Hwshd_glsl_prog(ext, get_name().c_str());
    set_program(program);
    if (!program->create_program_from_string(vertex.c_str(), fragment.c_str(), nullptr, true))
        return false;
    // The renderer streams each per-vertex value at a fixed location; the program is linked
    // again with them there before any uniform is located, since a link may move uniforms.
    // The attribute flags bind the final-gather values and link again when it reads them.
    program->bind_attribute(ATTRIB_LOCATION_OCCLUSION, "attr_occlusion");
    // An attribute binding takes effect only at the next link. If the program reads final-gather
    // values, asking for the flags has already linked it again; otherwise the relink below makes
    // the occlusion binding count.
    const HWLIB::Vertex_attribute_set flags(program->get_vertex_attribute_flags().to_ulong());
    if (!flags.test(HWLIB::VERTEX_FINAL_GATHER_FRONT) && !flags.test(HWLIB::VERTEX_FINAL_GATHER_BACK))
        program->relink();
    // Checked again because the second link can fail although the first one succeeded.
    if (!program->is_linked())
        return false;
    // The location is negative when the linked program does not use the attribute, for example
    // when the occlusion code was left out by the header.
    m_reads_occlusion = ext->glGetAttribLocation(program->get_program_handle(), "attr_occlusion") >= 0;
    m_uniforms.reset(new Hwshd_glsl_default_surface_uniforms(m_header, f.shadowed_2d, f.shadowed_cube,
                                                             features.adaptive, get_max_texture_units()));
    m_uniforms->locate(*program);
    m_camera_to_world = program->get_uniform_location("camera_to_world");
    m_using_depth = program->get_uniform_location("_using_depth");
    m_depth_texture = program->get_uniform_location("_depth_texture");
    m_ao_texture = program->get_uniform_location("_ao_texture");
    return true;
}

// Prepares one draw: rebuild if needed, make the program current, then upload the material,
// camera, optional textures and lights. Returns false without touching a uniform when there is no
// usable program.
bool Hwshd_glsl_default_surface_shader::activate(const HWLIB::Scene_context& context, const Material_key& key)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    // The light slots are part of the program text: lights added since it was built would
    // be dropped, so it is built again for them.
    int slots_2d = 0, slots_cube = 0;
    wanted_shadow_slots(&slots_2d, &slots_cube);
    // m_built_lights starts at -1 and wanted_lights is never negative, so the first activate
    // builds even if build was not called before. The result of build is not read here; a failure
    // shows up in the next test.
    if (wanted_lights(scene) != m_built_lights || slots_2d != m_built_2d || slots_cube != m_built_cube ||
        scene_features(scene) != m_built_features)
        build(scene);
    // OpenGL's plain uniform calls write to the current program, so this has to come before the
    // uploads below.
    if (!make_program_current() || !m_uniforms)
        return false;
    const Hwshd_glsl_prog& program = *get_program();
    Hwshader_manager* manager = m_path->get_shader_manager();

    const std::shared_ptr<SSHAD::Simplify_shader> shading =
        manager ? manager->get_surface_shading_info(context, key) : nullptr;
    // Without shading information a default-constructed description is uploaded, so values from an
    // earlier material do not remain.
    m_uniforms->upload_material(program, shading ? *shading : SSHAD::Simplify_shader());
    // The material's texture goes to its unit, pinned for the frame; a texture that cannot be
    // had leaves white there, so the material draws as if it had none.
    if (shading && shading->texture.is_valid()) {
        HWLIB::Hw_rc* rc = m_path->get_ogl_rc();
        HWLIB::Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
        const HWLIB::Hw_texture* texture =
            textures ? textures->get_hwtexture_from_texture(shading->texture, context.get_transaction(), HWLIB::TEX_2D)
                     : nullptr;
        // upload_material has already set use_tex from the validity of the texture tag, so the
        // program samples this unit even when the texture itself could not be had. Something
        // neutral must therefore be bound.
        if (!texture && textures)
            texture = textures->get_default_texture(HWLIB::TEX_2D, HWLIB::Hw_texture_manager::PATTERN_WHITE);
        if (texture)
            bind_texture(texture, m_header.material_texture_unit, -1, nullptr);
    }

    const Camera_transforms camera = camera_transforms(scene);
    program.set_uniform(m_camera_to_world, camera.camera_to_world, false);
    typedef Hwshd_glsl_default_surface_uniforms U;
    program.set_uniform(m_uniforms->get_material_location(U::WORLD_TO_CAMERA), camera.world_to_camera, false);
    // No built-in text reads the raster size; a source that overrides one may.
    if (m_uniforms->get_material_location(U::ONE_OVER_RESOLUTION) != -1) {
        DB::Access<CAMERA::Camera> element(camera.camera, scene.get_transaction());
        if (element.get_ptr() && element->get_resolution_x() > 0 && element->get_resolution_y() > 0)
            program.set_uniform(m_uniforms->get_material_location(U::ONE_OVER_RESOLUTION),
                                1.0f / float(element->get_resolution_x()), 1.0f / float(element->get_resolution_y()),
                                1.0f);
    }
    // A peeled layer keeps only what lies behind the previous layer's depth.
    HWLIB::Hw_texture* layer = manager ? manager->get_depth_layer() : nullptr;
    // A null layer means that this draw is not peeling, and _using_depth below is then set to
    // false.
    if (layer) {
        bind_texture(layer, m_header.depth_unit, -1, nullptr);
    } else if (m_depth_texture != -1) {
        // The depth sampler still needs a rectangle texture of its own on its unit.
        HWLIB::Hw_rc* rc = m_path->get_ogl_rc();
        HWLIB::Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
        const HWLIB::Hw_texture* rect = textures ? textures->get_default_texture(HWLIB::TEX_2DRECT, 0) : nullptr;
        if (rect)
            bind_texture(rect, m_header.depth_unit, -1, nullptr);
        else if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 23,
                                  "Neither the order-independent-transparency depth texture nor a default "
                                  "rectangular texture was found. The GLSL program might not run correctly.");
    }
    program.set_uniform(m_using_depth, layer != nullptr);
    // Set even when nothing is peeled. A sampler left at its initial value of 0 would share the
    // material's unit with a sampler of another type, which OpenGL refuses at the draw.
    program.set_uniform(m_depth_texture, m_header.depth_unit);
    if (m_header.environment_unit >= 0) {
        DB::Tag tag;
        if (const HWLIB::Hw_texture* texture = camera_environment_texture(*m_path, scene, &tag))
            bind_texture(texture, m_header.environment_unit, -1, nullptr);
        // The sampler gets its unit whether or not a texture was found, for the same reason as the
        // depth sampler.
        program.set_uniform(m_uniforms->get_material_location(Hwshd_glsl_default_surface_uniforms::ENV_TEXTURE),
                            m_header.environment_unit);
    }

    // The frame's occlusion result; white, leaving everything open, when no technique wrote it.
    if (m_header.occlusion_unit >= 0) {
        HWLIB::Hw_texture* occlusion =
            manager ? manager->get_intermediate_rendering(Hwshader_manager::Intermediate_rendering_result()) : nullptr;
        HWLIB::Hw_rc* rc = m_path->get_ogl_rc();
        HWLIB::Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
        // The fallback is a rectangle texture, the same kind as the default used for the depth
        // layer, and not the 2D white used for materials.
        if (!occlusion && textures)
            occlusion = textures->get_default_texture(HWLIB::TEX_2DRECT, HWLIB::Hw_texture_manager::PATTERN_WHITE);
        if (occlusion)
            bind_texture(occlusion, m_header.occlusion_unit, -1, nullptr);
        program.set_uniform(m_ao_texture, m_header.occlusion_unit);
    }
    if (m_header.dibl_unit >= 0) {
        // The unit was fixed when the program was built, but the texture may be absent in any
        // given frame. _using_dibl tells the program which case holds, so no rebuild is needed
        // when the texture comes or goes.
        HWLIB::Hw_texture* dibl = manager ? manager->get_dibl_tex() : nullptr;
        if (dibl)
            bind_texture(dibl, m_header.dibl_unit, -1, nullptr);
        program.set_uniform(m_uniforms->get_material_location(U::DIBL_TEXTURE), m_header.dibl_unit);
        program.set_uniform(m_uniforms->get_material_location(U::USING_DIBL), dibl != nullptr);
    }
    if (m_header.ibl_diffuse_unit >= 0 && m_header.ibl_glossy_unit >= 0 &&
        m_uniforms->get_material_location(U::IBL_GLOSSY_TEXTURE) != -1) {
        HWLIB::Hw_texture* diffuse = nullptr;
        HWLIB::Hw_texture* glossy = nullptr;
        if (manager)
            manager->get_ibl(context, key, &diffuse, &glossy);
        if (m_uniforms->get_material_location(U::IBL_DIFF_TEXTURE) != -1) {
            program.set_uniform(m_uniforms->get_material_location(U::IBL_DIFF_TEXTURE), m_header.ibl_diffuse_unit);
            if (diffuse)
                bind_texture(diffuse, m_header.ibl_diffuse_unit, -1, nullptr);
        }
        program.set_uniform(m_uniforms->get_material_location(U::IBL_GLOSSY_TEXTURE), m_header.ibl_glossy_unit);
        if (glossy)
            bind_texture(glossy, m_header.ibl_glossy_unit, -1, nullptr);
    }

    // Every sampler of the program names a unit of its own, or drawing fails: the jitter
    // matrix of soft shadows goes to its unit, with its texture where the manager has one.
    if (m_header.jitter_unit >= 0) {
        HWLIB::Hw_rc* rc = m_path->get_ogl_rc();
        HWLIB::Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
        if (const HWLIB::Hw_texture* jitter = textures ? textures->get_jitter_matrix(32, 8, 8) : nullptr)
            bind_texture(jitter, m_header.jitter_unit, -1, nullptr);
        program.set_uniform(m_uniforms->get_material_location(U::JITTER_MATRIX), m_header.jitter_unit);
        // The same 32 that get_jitter_matrix is asked for above; the two have to change together.
        program.set_uniform(m_uniforms->get_material_location(U::JITTER_MATRIX_SIZE), 32.0f);
        program.set_uniform(m_uniforms->get_material_location(U::RECIPR_NB_JITTER_SAMPLES), 0.03125f);
    }
    // Slots are filled without gaps: a skipped light takes no slot, so a slot number is not a
    // light index. maps holds only the shadow maps of lights that got a slot.
    std::vector<Default_light_slot_input> slots;
    std::vector<Default_shadow_map_input> maps;
    TRAVERSE::Access_leaf_light light(scene);
    const std::uint64_t count = scene.nr_of_lights();
    for (std::int32_t index : lights_of(*m_path, scene)) {
        // Lights beyond the declared slots are dropped in list order. With 8 slots and 10 active
        // lights, the first 8 are kept.
        if (slots.size() >= static_cast<std::size_t>(m_header.number_of_lights))
            break;
        // An index from a light list is checked against the scene's present count before it is
        // used. The sign is tested first, since a negative value would turn into a huge unsigned
        // one.
        if (index < 0 || static_cast<std::uint64_t>(index) >= count)
            continue;
        if (!light.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, static_cast<std::uint32_t>(index))) ||
            !is_light_active(light, scene))
            continue;
        const SSHAD::Simplify_shader_light simple = simplify_light(light, scene);
        Default_light_slot_input in;
        in.active = true;
        in.type = simple.light_type;
        in.color = simple.color;
        in.spread_cos = simple.spread;
        in.cone = simple.cone;
        in.factor = simple.factor;
        in.attenuation_type = simple.attenuation_type;
        in.attenuation_start = simple.attenuation_start;
        in.attenuation_stop = simple.attenuation_stop;
        in.attenuation_exponent = simple.attenuation_decay;
        // The renderer keeps one shadow-map record per light index.
        in.shadow = light_uses_shadows(light);
        // The record is looked up by light index, not by slot, and only within the array's bounds.
        // A light without a record or without a texture is still lit, but gets no map.
        if (in.shadow && manager && static_cast<std::size_t>(index) < manager->get_shadowmaps().size() &&
            manager->get_shadowmaps()[static_cast<std::size_t>(index)].texture) {
            const Hwshader_manager::Shadowmap& record = manager->get_shadowmaps()[static_cast<std::size_t>(index)];
            // The position the map will have in maps once it is pushed below, so it must be read
            // before the push. It does not index the manager's records.
            in.shadow_map = static_cast<int>(maps.size());
            in.shadow_samples = record.samples;
            in.shadow_softness = record.softness;
            Default_shadow_map_input map;
            map.texture = record.texture;
            std::copy(record.world_to_shadowmap, record.world_to_shadowmap + 16, map.world_to_shadow_map);
            map.resolution = record.resolution;
            for (int k = 0; k < 6; ++k) {
                // Six near and far pairs are laid out flat: pair 3 goes to elements 6 and 7.
                // upload_lights reads the first pair for a 2D map and all six for a cube map.
                map.near_far[2 * k] = record.near_far[k][0];
                map.near_far[2 * k + 1] = record.near_far[k][1];
            }
            maps.push_back(map);
        }
        // The left factor applies first: light space to world, then world to camera. upload_lights
        // takes the light's position from row 3 of this product.
        in.light_to_camera = light.get_record()->m_obj2world * camera.world_to_camera;
        in.world_to_light = light.get_record()->m_world2obj;
        slots.push_back(in);
    }
    // The binding is passed in as a callback, since the uniforms object decides the unit for each
    // map while binding is this shader's job.
    m_uniforms->upload_lights(program, slots, maps, object_receives_shadows(scene, m_path->get_current_leaf()),
                              camera.camera_to_world,
                              [this](int unit, const HWLIB::Hw_texture* texture) { bind_texture(texture, unit, -1, nullptr); });
    m_per_frame_dirty = false;
    m_activated = true;
    return true;
}

} // namespace HWSHADER
} // namespace QV
