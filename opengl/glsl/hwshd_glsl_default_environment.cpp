/*
 * Draws the scene background with a program whose environment() function is chosen when the shader
 * is built. The constructor follows the camera's environment function to its simplified texture
 * and that texture's GPU copy, and the kind of texture selects the lookup source. Uniform
 * locations are then stored, with -1 standing for a uniform the program does not have. Each
 * activation makes the program current, refreshes the camera matrix if the per-frame flag is set,
 * and binds the texture of the key's environment function.
 */
#include "opengl/glsl/hwshd_glsl_default_environment.h"

#include "opengl/glsl/hwshd_glsl_default_header.h"
#include "opengl/glsl/hwshd_native_ogl.h"
#include "hwrender/hwlib/hw_rc.h"
#include "hwrender/hwlib/hw_texture.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "hwrender/hwshader/hwshader_module.h"
#include "opengl/ext/ogl_ext.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/simplify/simplify_shader.h"

namespace QV {
namespace HWSHADER {

namespace {

const char* const BLACK_ENVIRONMENT = "vec4 environment(vec3 dir) { \n    return vec4(0.0);\n}\n";

// Gives an invalid tag for a null function or one without simplified data; gpu_texture turns that
// into null, so callers can chain the two without checks.
DB::Tag simplified_texture(const TRAVERSE::Leaf_func* function)
{
    return function && function->m_simplified ? function->m_simplified->texture : DB::Tag();
}

HWLIB::Hw_texture* gpu_texture(const Hwshd_native_ogl& owner, DB::Tag tag, DB::Transaction* transaction)
{
    if (!tag.is_valid())
        return nullptr;
    const HWLIB::Hw_rc* rc = owner.get_ogl_rc();
    HWLIB::Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
    return textures ? textures->get_hwtexture_from_texture(tag, transaction, HWLIB::TEX_UNDEFINED) : nullptr;
}

} // namespace

// The tag is cleared first, so a missing camera leaf leaves it invalid. A null result with a valid
// tag means that the environment has a texture but no GPU copy was obtained.
HWLIB::Hw_texture* camera_environment_texture(const Hwshd_native_ogl& owner, const TRAVERSE::Access_scene& scene,
                                              DB::Tag* tag)
{
    *tag = DB::Tag();
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(scene.get_scene().m_camera, scene.get_transaction());
    if (!leaf.get_ptr())
        return nullptr;
    const TRAVERSE::Leaf_func* function =
        scene.function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, leaf->m_camera.m_environment_function));
    *tag = simplified_texture(function);
    return gpu_texture(owner, *tag, scene.get_transaction());
}

std::string generate_environment(const Hwshd_native_ogl& owner, const TRAVERSE::Access_scene& scene,
                                 bool* uses_texture)
{
    *uses_texture = false;
    DB::Tag tag;
    const HWLIB::Hw_texture* texture = camera_environment_texture(owner, scene, &tag);
    if (!texture)
        return BLACK_ENVIRONMENT;
    *uses_texture = true;
    switch (texture->get_type()) {
    case HWLIB::TEX_CUBEMAP:
        return Hwshader_module::get_builtin_shader("glsl_default_env_cube") + "\n\n";
    case HWLIB::TEX_2D:
    case HWLIB::TEX_2DRECT:
        // The define has to precede the built-in text, since the preprocessor works from top to
        // bottom and would not apply it to lines already read.
        return "#define _LOD_TEXTURE_ACCESS_SUPPORTED_IN_FRAGMENT_SHADER_ 1\n\n" +
               Hwshader_module::get_builtin_shader("glsl_default_env_sphere") + "\n\n";
    // Other texture kinds have no lookup here, but environment() still needs a definition for the
    // program to link.
    default:
        return BLACK_ENVIRONMENT;
    }
}

Hwshd_glsl_default_environment::Hwshd_glsl_default_environment(const TRAVERSE::Access_scene& scene,
                                                               Hwshd_native_ogl* owner, const char* name)
    : Hwshd_glsl_shader(owner->get_ogl_ext()), m_owner(owner)
{
    // The name is set before the program is created, because the program takes it from get_name().
    set_name(std::string("default environment(") + (name && *name ? name : "unknown env material") + ")");
    const std::string vertex = Hwshader_module::get_builtin_shader("glsl_default_vertex");
    bool uses_texture = false;
    // The extension directives must come right after the version line: the lat-long lookup
    // reads level 0, which the fragment stage needs the texture-level extension for.
    const std::string fragment = glsl_version_line(get_ogl_ext()->get_glsl_version()) + glsl_extension_lines() +
                                 Hwshader_module::get_builtin_shader("glsl_default_env") + "\n\n" +
                                 generate_environment(*owner, scene, &uses_texture);
    Hwshd_glsl_prog* program = new Hwshd_glsl_prog(get_ogl_ext(), get_name().c_str());
    set_program(program);
    // A failed build is reported by the program; the locations then stay -1.
    program->create_program_from_string(vertex.c_str(), fragment.c_str(), nullptr, true);
    m_camera_to_world_location = program->get_uniform_location("camera_to_world");
    m_environment_location = program->get_uniform_location("env_texture");
    // Without the uniform the sampler type stays 0, the same value as when the name is absent from
    // the active uniforms.
    if (m_environment_location != -1) {
        const Hwshd_glsl_prog::Uniform_map& uniforms = program->get_active_uniform_variables();
        const auto found = uniforms.find("env_texture");
        m_environment_sampler_type = found == uniforms.end() ? 0 : found->second.type;
    }
}

// Skips the scene access when the program does not use the matrix. If the camera leaf is missing,
// the previous matrix is kept, which is the identity before the first successful update.
void Hwshd_glsl_default_environment::update_per_frame_values(const TRAVERSE::Access_scene& scene)
{
    if (m_camera_to_world_location == -1)
        return;
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(scene.get_scene().m_camera, scene.get_transaction());
    if (leaf.get_ptr())
        m_camera_to_world = leaf->m_camera.m_obj2world;
}

// Both early returns come before the per-frame flag is cleared, so a failed activation does not
// lose the pending matrix update; the next one that succeeds performs it.
bool Hwshd_glsl_default_environment::activate(const HWLIB::Scene_context& context, const Material_key& key)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    const TRAVERSE::Leaf_func* function = scene.function_ptr(key.get_submat(ENVIRONMENT).get_leaf_id());
    if (!function)
        return false;
    // A program that failed to build is never made current.
    if (!make_program_current())
        return false;
    if (m_per_frame_dirty) {
        m_per_frame_dirty = false;
        update_per_frame_values(scene);
    }
    const Hwshd_glsl_prog& program = *get_program();
    if (m_environment_location != -1) {
        // The texture comes from the function named by the key, not from the camera leaf that the
        // constructor read.
        const HWLIB::Hw_texture* texture = gpu_texture(*m_owner, simplified_texture(function), scene.get_transaction());
        if (texture)
            bind_texture(texture, 0, -1, nullptr);
        // A sampler uniform holds a texture unit index, so this selects unit 0. It is set even
        // when no texture was found to bind.
        program.set_uniform(m_environment_location, 0);
    }
    // The matrix is sent on every activation, not only after a refresh, so the cached value
    // reaches the program each time.
    if (m_camera_to_world_location != -1)
        program.set_uniform(m_camera_to_world_location, m_camera_to_world, false);
    m_activated = true;
    return true;
}

} // namespace HWSHADER
} // namespace QV
