/*
 * Draws materials with GLSL programs and caches what that takes. A material key is looked up in
 * its scene's materials, then by reuse key in a code map shared by the scenes, and only then is a
 * shader built, with a default shader standing in when no code is generated. Each activation first
 * notes the scene and transaction; a new transaction advances the use number, which stamps shaders
 * and instances, and lets the caches shrink by it. Camera and object values go into one shared
 * state object, set per frame and per object before drawing.
 */
#include "opengl/glsl/hwshd_native_ogl.h"

#include "opengl/glsl/hwshd_glsl_default_environment.h"
#include "opengl/glsl/hwshd_glsl_default_surface_shader.h"
#include "opengl/glsl/hwshd_glsl_korvid_shader.h"
#include "opengl/glsl/hwshd_glsl_scene_matrices.h"
#include "hwrender/hwkeys/hwshd_lights.h"
#include "hwrender/hwkeys/hwshd_material_info.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/ext/ogl_gl.h"
#include "scene/element/camera.h"
#include "scene/element/light.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "shaderdb/shaderdb_leaf_params.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>

namespace QV {
namespace HWSHADER {

namespace {

typedef qv::math::Matrix<double, 4, 4> Matrix4d;
typedef qv::math::Matrix<float, 4, 4> Matrix4f;

Matrix4f narrow(const Matrix4d& m)
{
    Matrix4f f;
    for (int i = 0; i < 16; ++i)
        f.elements[i] = float(m.elements[i]);
    return f;
}

// The camera leaf names the camera element; both may be missing in a scene that is not drawn.
struct Scene_camera {
    Matrix4d camera_to_world = Matrix4d::identity();
    Matrix4d world_to_camera = Matrix4d::identity();
    DB::Tag camera;
};

// Without a camera leaf the result keeps identity matrices and a default tag, so a caller needs no
// check before using the matrices.
Scene_camera scene_camera(const TRAVERSE::Access_scene& scene)
{
    Scene_camera c;
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(scene.get_scene().m_camera, scene.get_transaction());
    if (leaf.get_ptr()) {
        c.camera_to_world = leaf->m_camera.m_obj2world;
        c.world_to_camera = leaf->m_camera.m_world2obj;
        c.camera = leaf->m_camera.m_tag;
    }
    return c;
}

// The caller's transaction wins over the scene's own; 0 stands for having neither.
std::uint32_t transaction_id_of(const TRAVERSE::Access_scene& scene, DB::Transaction* transaction)
{
    if (!transaction)
        transaction = scene.get_transaction();
    return transaction ? transaction->get_id().get_uint() : 0;
}

} // namespace

// Orders use numbers across the wrap of the 32-bit counter by their unsigned distance. With a =
// 0xFFFFFFFF and b = 1 the distance is 2, so a is the older one. At exactly half the range both
// directions give 0x80000000, and a > b makes just one of them true. Sorting with it relies on the
// numbers lying within half the range of each other.
bool use_number_precedes(std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t d = b - a;
    return d != 0 && (d < 0x80000000u || (d == 0x80000000u && a > b));
}

// ---- transaction state

void Hwshd_ogl_transaction_state::enter_scene(const TRAVERSE::Access_scene& scene, DB::Transaction* transaction)
{
    // A plain pointer to the caller's scene: it is good only until leave_scene, which
    // activate_material runs on every way out.
    m_scene = &scene;
    note_transaction(scene, transaction);
}

void Hwshd_ogl_transaction_state::note_transaction(const TRAVERSE::Access_scene& scene, DB::Transaction* transaction)
{
    const std::uint32_t id = transaction_id_of(scene, transaction);
    // The use number counts changes of transaction, not draws, so everything used within one
    // transaction carries the same number. Caches are trimmed only at such a change, after the
    // step, which keeps the cost out of the other activations.
    if (id != m_transaction_id) {
        m_transaction_id = id;
        ++m_use_number;
        if (m_owner)
            m_owner->evict_caches();
    }
    // The data follow the scene as well as the transaction, and come back after a flush
    // within the same transaction: every material of it reads them.
    if (m_light_data.note(static_cast<std::uintptr_t>(scene.get_scene_tag().get_uint()), id))
        update_light_data(scene);
}

void Hwshd_ogl_transaction_state::update_light_data(const TRAVERSE::Access_scene& scene)
{
    const Scene_camera camera = scene_camera(scene);
    // Without a manager there are no shadow slots and no maps, but the lights are still passed on.
    const Hwshader_manager* manager = m_owner ? m_owner->get_shader_manager() : nullptr;
    const int n2d = manager ? manager->get_max_nb_light(1, true) + manager->get_max_nb_light(2, true) +
                                  manager->get_max_nb_light(3, true)
                            : 0;
    const int ncube = manager ? manager->get_max_nb_light(0, true) : 0;
    const std::uint64_t count = scene.nr_of_lights();
    std::vector<Light_data_input> lights;
    // The reservation stops at 1048576 entries; with more lights the vector simply grows.
    lights.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(count, 1u << 20)));
    TRAVERSE::Access_leaf_light light(scene);
    for (std::uint64_t i = 0; i < count; ++i) {
        Light_data_input in;
        if (light.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, static_cast<std::uint32_t>(i))) &&
            is_light_active(light, scene)) {
            // A leaf whose light element cannot be accessed is marked inactive, though its
            // matrices are still copied.
            DB::Access<LIGHT::Light> element(light.get_record()->m_tag, scene.get_transaction());
            in.active = element.get_ptr() != nullptr;
            if (in.active) {
                in.type = static_cast<int>(element->get_type());
                in.spread = element->get_spread();
                in.area_shape = static_cast<int>(element->get_area_shape());
            }
            in.light_to_world = light.get_record()->m_obj2world;
            in.world_to_light = light.get_record()->m_world2obj;
        }
        // A light that is off or cannot be read is pushed as well, so that position i in the list
        // stays leaf index i.
        lights.push_back(in);
    }
    std::vector<Shadow_map_input> maps;
    if (manager)
        for (const Hwshader_manager::Shadowmap& record : manager->get_shadowmaps()) {
            Shadow_map_input m;
            m.texture = record.texture;
            m.resolution = record.resolution;
            std::copy(record.world_to_shadowmap, record.world_to_shadowmap + 16, m.world_to_shadow_map);
            // Six near and far pairs are laid out flat: pair 2 lands in items 4 and 5.
            for (int k = 0; k < 6; ++k) {
                m.near_far[2 * k] = record.near_far[k][0];
                m.near_far[2 * k + 1] = record.near_far[k][1];
            }
            maps.push_back(m);
        }
    m_light_data.update(camera.camera_to_world, camera.world_to_camera, lights, maps, n2d, ncube);
}

// ---- path

Hwshd_native_ogl::Hwshd_native_ogl(Hwshader_manager* manager, const OPENGL::Ogl_extensions* ext)
    : Hwshd_native(manager), m_state_values(new Hwshd_glsl_state_values), m_transaction_state(this), m_ext(ext)
{
    // Only the log of limits below depends on this extension; without it the object is complete
    // already.
    if (!m_ext || !m_ext->glGetProgramivARB)
        return;
    // The order here has to match the order of the lines in the log text, which prints the values
    // by position.
    const GLenum limits[6] = {GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB,
                              GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB,    GL_MAX_PROGRAM_INSTRUCTIONS_ARB,
                              GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB,    GL_MAX_PROGRAM_TEMPORARIES_ARB};
    // A query the driver rejects leaves its value at 0, and that is what the log then shows.
    GLint values[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 6; ++i)
        m_ext->glGetProgramivARB(GL_FRAGMENT_PROGRAM_ARB, limits[i], &values[i]);
    // A driver without ARB fragment programs answers with errors, which are no fault here;
    // the bound keeps a context that reports errors forever from holding the loop.
    for (int i = 0; i < 8 && glGetError() != GL_NO_ERROR; ++i) {
    }
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_HWSH, LOG::ILogger::GPU,
                           "GLSL Fragment shader limits: \n   Limit on native instructions:  %i \n"
                           "   Limit on ALU instructions:     %i \n   Limit on texture instructions: %i \n"
                           "   Limit on program instructions: %i \n   Limit on texture indirections: %i \n"
                           "   Limit on program temporaries:  %i \n",
                           int(values[0]), int(values[1]), int(values[2]), int(values[3]), int(values[4]),
                           int(values[5]));
}

Hwshd_native_ogl::~Hwshd_native_ogl()
{
    // The shaders are made with a pointer to this object, so the caches are dropped here, while
    // its members still exist.
    flush_shader_caches();
}

HWLIB::Hw_rc* Hwshd_native_ogl::get_ogl_rc() const
{
    const Hwshader_manager* manager = get_shader_manager();
    return manager ? manager->get_rc() : nullptr;
}

// Gives the caches of a scene, making them on first use. Each state lives behind its own
// unique_ptr, so the returned reference and the remembered pointer stay good while the map gains
// other scenes.
Glsl_scene_state& Hwshd_native_ogl::scene_state(const TRAVERSE::Access_scene& scene)
{
    // Objects of one scene follow each other: the scene drawn last is checked first.
    Scene_key key(scene, nullptr);
    if (m_last_scene_state && key.compare(m_last_scene_key) == 0)
        return *m_last_scene_state;
    std::unique_ptr<Glsl_scene_state>& state = m_scene_states[key];
    if (!state)
        state.reset(new Glsl_scene_state);
    // The key is moved from only after the map has used it. Key and pointer change together, as
    // the shortcut above trusts one to describe the other.
    m_last_scene_key = std::move(key);
    m_last_scene_state = state.get();
    return *state;
}

std::shared_ptr<Hwshd_glsl_shader> Hwshd_native_ogl::make_default_surface(const TRAVERSE::Access_scene& scene,
                                                                         const std::string& name)
{
    std::shared_ptr<Hwshd_glsl_default_surface_shader> shader(new Hwshd_glsl_default_surface_shader(this, name));
    // A program that does not build is kept all the same: its shader says so once and draws
    // nothing, and the build is not tried again until the caches go.
    shader->build(scene);
    // Counts the shader even if its build failed, unlike the generated shaders, which are counted
    // only on success.
    ++m_materials_made;
    return shader;
}

// Finds or makes the shader for the key, switches to it and activates it. False means that GLSL is
// not supported or that no shader could be had.
bool Hwshd_native_ogl::activate_material(const HWLIB::Scene_context& context, const Material_key& key, int,
                                         const HWLIB::Output_names&, bool*)
{
    if (!is_supported())
        return false;
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    // Clears the per-activation pointers on each return. They point at the caller's scene and into
    // cache entries that a later eviction may free, and get_shader_instance takes a set scene as
    // the sign that an activation is running.
    struct Leave {
        Hwshd_native_ogl& path;
        ~Leave()
        {
            path.m_transaction_state.leave_scene();
            path.m_active_scene_state = nullptr;
            path.m_active_entry = nullptr;
            path.m_active_key = nullptr;
        }
    } leave{*this};
    // Has to come before the lookups: a new transaction may clear the scene's materials, which
    // would invalidate an iterator or entry pointer taken earlier.
    m_transaction_state.enter_scene(scene, context.get_transaction());
    // The scene's caches are looked up once; the material's parts ask for their instances
    // while it activates.
    m_active_scene_state = &scene_state(scene);

    Hwshd_glsl_shader* shader = nullptr;
    if (key.has_part(SURFACE) || key.has_part(VOLUME) || key.has_part(ENVIRONMENT)) {
        auto found = m_active_scene_state->materials.find(key);
        // An entry without a shader counts as a miss, the same as no entry at all.
        if (found == m_active_scene_state->materials.end() || !found->second.shader) {
            std::shared_ptr<Hwshd_glsl_shader> made = create_material(context, key);
            if (made) {
                // Making it may have evicted the scene's caches: the entry is looked up anew.
                m_active_scene_state = &scene_state(scene);
                Glsl_scene_state::Material_entry& entry = m_active_scene_state->materials[key];
                entry.shader = std::move(made);
                found = m_active_scene_state->materials.find(key);
            }
        }
        if (found != m_active_scene_state->materials.end() && found->second.shader) {
            // Entry and key are published before activation, so that get_shader_instance can keep
            // the instances of the parts with this material.
            m_active_entry = &found->second;
            m_active_key = &found->first;
            shader = found->second.shader.get();
        }
    } else {
        // A key with none of the three parts draws with one fallback shader, made on first need
        // and shared by the scenes until the caches are flushed.
        if (!m_fallback_shader)
            m_fallback_shader = make_default_surface(scene, "fallback material");
        shader = m_fallback_shader.get();
    }
    if (!shader) {
        if (m_current_shader)
            m_current_shader->deactivate();
        return false;
    }
    // The old shader is deactivated only on a real switch; drawing again with the same one goes
    // straight to activate.
    if (m_current_shader.get() != shader) {
        if (m_current_shader)
            m_current_shader->deactivate();
        // Shared ownership keeps the shader in use alive even when eviction drops it from the
        // caches.
        m_current_shader = m_active_entry ? m_active_entry->shader : m_fallback_shader;
    }
    // The stamp decides which shaders evict_caches keeps in the code map, so it is renewed on each
    // activation.
    shader->set_use_number(static_cast<unsigned>(m_transaction_state.get_use_number()));
    shader->activate(context, key);
    return true;
}

void Hwshd_native_ogl::deactivate_material()
{
    // The current shader stays remembered, so a later switch to another one deactivates it a
    // second time.
    if (is_supported() && m_current_shader)
        m_current_shader->deactivate();
}

// A pure lookup: it makes neither a scene state nor a shader, and gives null for a material that
// was not activated or cached before.
std::shared_ptr<Hwshd_glsl_shader> Hwshd_native_ogl::find_material(const TRAVERSE::Access_scene& scene,
                                                                  const Material_key& key) const
{
    const auto state = m_scene_states.find(Scene_key(scene, nullptr));
    if (state == m_scene_states.end() || !state->second)
        return nullptr;
    const auto found = state->second->materials.find(key);
    return found == state->second->materials.end() ? nullptr : found->second.shader;
}

// Gives the shader for a key the scene has no entry for. Keys with equal reuse keys share one
// shader, whichever scene asked first. The caller puts the result into the scene's materials; this
// method fills only the code map.
std::shared_ptr<Hwshd_glsl_shader> Hwshd_native_ogl::create_material(const HWLIB::Scene_context& context,
                                                                    const Material_key& key)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    const Material_code_key code(key, scene, Material_code_key::SHARE_ALL);
    const Hwshader_manager* manager = get_shader_manager();
    const Material_reuse_key reuse =
        manager ? manager->get_material_reuse_key(code, context) : Material_reuse_key(code, scene, false);
    const bool korvid = manager && manager->get_use_korvid();
    const auto found = m_code_map.find(reuse);
    if (found != m_code_map.end()) {
        // Light slots, shadow counts and scene effects are written into generated code: a
        // program made under other settings would drop lights or read what is not there.
        const auto* generated = dynamic_cast<const Hwshd_glsl_korvid_shader*>(found->second.get());
        // The baked settings matter only for generated code while generation is on. A default
        // shader found here is returned as it is, so a failed generation is not repeated for each
        // material that shares the code. On a mismatch a new shader is made and replaces the
        // entry.
        if (!korvid || !generated || generated->get_baked_settings() == Hwshd_glsl_korvid_shader::current_settings(*this, scene))
            return found->second;
    }

    Material_info info;
    info.set_info(code, key, scene);
    const Material_subtype parts[3] = {SURFACE, VOLUME, ENVIRONMENT};
    // A graph is made only for a part that the material has and whose code key carries one.
    for (Material_subtype part : parts)
        if (key.has_part(part) && code.get_code_key(part).get_graph_key().is_present())
            info.make_shadergraph_info(part, scene.get_transaction());

    std::shared_ptr<Hwshd_glsl_shader> result;
    if (korvid) {
        std::shared_ptr<Hwshd_glsl_korvid_shader> generated(new Hwshd_glsl_korvid_shader(this, info, scene));
        // On failure the half-made shader is dropped at the end of this block and a default one is
        // chosen below.
        if (generated->build_shader_infrastructure(scene)) {
            ++m_materials_made;
            m_code_map[reuse] = generated;
            return generated;
        }
    }
    // Without generated code a material is drawn by the default surface or environment under
    // its part's name.
    if (key.has_part(SURFACE))
        result = make_default_surface(scene, info.get_subname(SURFACE));
    else if (key.has_part(ENVIRONMENT)) {
        result = std::make_shared<Hwshd_glsl_default_environment>(scene, this, info.get_subname(ENVIRONMENT).c_str());
        ++m_materials_made;
    } else
        result = make_default_surface(scene, info.get_material_name());
    m_code_map[reuse] = result;
    return result;
}

void Hwshd_native_ogl::cache_material(const TRAVERSE::Access_scene& scene, const Material_key& key,
                                      std::shared_ptr<Hwshd_glsl_shader> shader)
{
    if (!shader)
        return;
    Glsl_scene_state::Material_entry& entry = scene_state(scene).materials[key];
    // A shader already in the entry wins, so a cached one is not replaced under a material that
    // uses it.
    if (!entry.shader)
        entry.shader = std::move(shader);
}

// Gives the instance for a shader key, trying the active material's parts, then the scene's
// instances, and last making one. Outside an activation no scene is set and the result is null.
// Both ways of finding it renew the use number, without which an instance in steady use would look
// old to evict_caches.
std::shared_ptr<Glsl_shader_instance> Hwshd_native_ogl::get_shader_instance(const SHADERDB::Shader_key& key)
{
    const TRAVERSE::Access_scene* scene = m_transaction_state.get_scene();
    if (!scene)
        return nullptr;
    // The parts of the material being activated keep their instances with it.
    std::shared_ptr<Glsl_shader_instance>* kept = nullptr;
    if (m_active_entry && m_active_key)
        for (unsigned part = 0; part < MATERIAL_PART_COUNT; ++part)
            if (m_active_key->get_submat(Material_subtype(part)).compare(key) == 0) {
                // The first part with this key holds the instance; an empty slot is remembered and
                // filled further down.
                kept = &m_active_entry->instances[part];
                if (*kept) {
                    (*kept)->set_use_number(static_cast<unsigned>(m_transaction_state.get_use_number()));
                    return *kept;
                }
                break;
            }
    Glsl_scene_state& state = m_active_scene_state ? *m_active_scene_state : scene_state(*scene);
    std::shared_ptr<Glsl_shader_instance>& instance = state.shader_instances[key];
    // Parameters are collected once, when the instance is made; later requests reuse them.
    if (!instance) {
        instance = std::make_shared<Glsl_shader_instance>();
        std::vector<SHADERDB::Parameter_info> parameters;
        SHADERDB::DETAIL::Parameter_array_receiver receiver(&parameters);
        SHADERDB::collect_leaf_parameters(receiver, key, *scene);
        instance->set_parameters(std::move(parameters));
    }
    if (kept)
        *kept = instance;
    instance->set_use_number(static_cast<unsigned>(m_transaction_state.get_use_number()));
    return instance;
}

// Trims each scene's instances and the shared code map once they exceed their limits, keeping the
// entries with the latest use numbers. The sorts read the use number through each pointer, so
// neither map may hold a null entry here.
void Hwshd_native_ogl::evict_caches()
{
    for (auto& entry : m_scene_states) {
        Glsl_scene_state& state = *entry.second;
        const std::size_t n = state.shader_instances.size();
        // The subtraction below is unsigned, so KEPT_SHADER_INSTANCES must not be larger than
        // MAX_SHADER_INSTANCES.
        if (n <= MAX_SHADER_INSTANCES)
            continue;
        // Material entries hold instances too and would keep evicted ones alive. Their shaders are
        // found again through the code map.
        state.materials.clear();
        if (LOG::mod_log)
            LOG::mod_log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Evicting %d glsl shader instances from cache.",
                                int(n - KEPT_SHADER_INSTANCES));
        typedef decltype(state.shader_instances)::value_type Entry;
        std::vector<Entry*> order;
        order.reserve(n);
        for (auto& instance : state.shader_instances)
            order.push_back(&instance);
        std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
            return use_number_precedes(a->second->get_use_number(), b->second->get_use_number());
        });
        decltype(state.shader_instances) kept;
        // Sorted oldest first, the tail is kept: of 10 entries with 4 to keep, indexes 6 to 9
        // stay. Moving empties the pointers in the old map, which is swapped out next and
        // destroyed with the block.
        for (std::size_t i = n - KEPT_SHADER_INSTANCES; i < n; ++i)
            kept.insert(std::move(*order[i]));
        state.shader_instances.swap(kept);
    }
    const std::size_t m = m_code_map.size();
    if (m > MAX_CODE_MAP) {
        if (LOG::mod_log)
            LOG::mod_log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Evicting %d glsl materials from cache.",
                                int(m - KEPT_CODE_MAP));
        typedef decltype(m_code_map)::value_type Entry;
        std::vector<Entry*> order;
        order.reserve(m);
        for (auto& shader : m_code_map)
            order.push_back(&shader);
        std::sort(order.begin(), order.end(), [](const Entry* a, const Entry* b) {
            return use_number_precedes(a->second->get_use_number(), b->second->get_use_number());
        });
        decltype(m_code_map) kept;
        // Same scheme as above. Scenes whose materials were not cleared still own their shaders,
        // so leaving this map does not end a program they use.
        for (std::size_t i = m - KEPT_CODE_MAP; i < m; ++i)
            kept.insert(std::move(*order[i]));
        m_code_map.swap(kept);
    }
}

void Hwshd_native_ogl::set_scene_states(const HWLIB::Scene_context& context, const HWLIB::View_state& view)
{
    // The frame's values are new, so the shaders in the code map are told to send them again. A
    // shader shared by several materials is marked once.
    for (auto& entry : m_code_map)
        if (entry.second)
            entry.second->set_per_frame_dirty();
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    const Scene_camera sc = scene_camera(scene);
    // Within one transaction a light may begin casting shadows and its map be drawn again:
    // the light data of a frame are made from that frame's lights and maps.
    m_transaction_state.clear_light_data();
    Scene_camera_values values;
    values.camera_to_world = sc.camera_to_world;
    values.world_to_camera = sc.world_to_camera;
    // Taken from the current GL state, so the caller has to load the projection matrix before this
    // call.
    glGetFloatv(GL_PROJECTION_MATRIX, values.projection);
    values.viewport_x = view.x;
    values.viewport_y = view.y;
    values.viewport_width = view.w;
    values.viewport_height = view.h;
    values.differential_scale = view.differential_scale;
    DB::Access<CAMERA::Camera> camera(sc.camera, scene.get_transaction());
    // Without a camera element the lens, frame and window values keep the defaults of the struct.
    if (camera.get_ptr()) {
        values.frame_time = camera->get_frame_time();
        values.frame_number = float(camera->get_frame());
        values.resolution_x = camera->get_resolution_x();
        values.resolution_y = camera->get_resolution_y();
        values.orthographic = camera->get_orthographic();
        values.focal_length = camera->get_focal();
        values.aperture = camera->get_aperture();
        values.aspect_ratio = camera->get_aspect();
        values.clip_min = camera->get_clip_min();
        values.clip_max = camera->get_clip_max();
        values.offset_x = camera->get_offset_x();
        values.offset_y = camera->get_offset_y();
        values.dof_radius = camera->get_dof_radius();
        values.window_xl = camera->get_window_xl();
        values.window_yl = camera->get_window_yl();
        values.window_xh = camera->get_window_xh();
        values.window_yh = camera->get_window_yh();
    }
    set_scene_state_values(*m_state_values, values);
}

void Hwshd_native_ogl::set_object_states(const HWLIB::Scene_context&, const TRAVERSE::Access_leaf_object& object)
{
    // An object without a record leaves the matrices and leaf id of the one before in place.
    if (!object.get_record())
        return;
    // Composed with the sub-assembly's transform by the accessor.
    m_state_values->set_object_to_world(narrow(object.get_obj2world()));
    m_state_values->set_world_to_object(narrow(object.get_world2obj()));
    m_current_leaf = object.get_id();
}

bool Hwshd_native_ogl::get_vertex_attributes(const HWLIB::Scene_context& context, const Material_key& key,
                                             HWLIB::Vertex_attribute_set* attributes)
{
    if (!attributes)
        return false;
    attributes->reset();
    // Normals and the first texture space are set even when the result is false, so a caller can
    // go on with them before the material has been made.
    attributes->set(HWLIB::VERTEX_NORMALS);
    attributes->set(HWLIB::VERTEX_TEXTURE_SPACE_0);
    const std::shared_ptr<Hwshd_glsl_shader> shader = find_material(context.get_access_scene(), key);
    if (!shader)
        return false;
    *attributes |= shader->get_vertex_attribute_flags();
    return true;
}

void Hwshd_native_ogl::flush_shader_caches()
{
    // The raw pointers go first, as they point into the maps emptied below.
    m_active_scene_state = nullptr;
    m_active_entry = nullptr;
    m_active_key = nullptr;
    m_code_map.clear();
    m_current_shader.reset();
    m_fallback_shader.reset();
    m_transaction_state.flush_caches();
    m_scene_states.clear();
    // Without this reset scene_state could return a freed state for the same scene. The remembered
    // key may stay, since the pointer is tested before it.
    m_last_scene_state = nullptr;
}

} // namespace HWSHADER
} // namespace QV
