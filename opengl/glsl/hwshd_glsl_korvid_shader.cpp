/*
 * Turns one material into a linked GLSL program and feeds that program its uniforms and textures
 * whenever an object is drawn with it. create_shader fills a compile request, has the source
 * generated, appends the shadow-map block and compiles the result. The resolve functions then
 * match shader parameters to active uniforms and hand out texture units, leaving behind objects
 * that pair a location with a value. activate refreshes those values from the scene, uploads them
 * and binds the textures, so build_shader_infrastructure has to succeed first. Light states,
 * shadow slots and parameter instances are read from the owning Hwshd_native_ogl rather than kept
 * here.
 */
#include "opengl/glsl/hwshd_glsl_korvid_shader.h"

#include "compiler/back_gl/gl_uniform_names.h"

#include "opengl/glsl/hwshd_glsl_shader_instance.h"
#include "opengl/glsl/hwshd_glsl_uniform_keys.h"
#include "opengl/glsl/hwshd_native_ogl.h"
#include "hwrender/hwkeys/hwshd_lights.h"
#include "hwrender/hwlib/hw_texture.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "hwrender/hwshader/hwshader_module.h"
#include "opengl/ext/ogl_ext.h"
#include "opengl/ext/ogl_gl.h"
#include "scene/element/function.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_options.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_mgr.h"
#include "shaderdb/shaderdb_shader_code.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

#include "base/disk/file.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

namespace QV {
namespace HWSHADER {

namespace {

// Texture units are handed out in this order, so when they run short the surface keeps its
// textures longest and the volume loses them first.
const Material_subtype RESOLUTION_ORDER[3] = {SURFACE, ENVIRONMENT, VOLUME};
// Caps the light slots of a program: a scene with 300 lights still gives 256. Request building,
// resolution and current_settings all apply the same cap, which keeps their light indexes in step.
const int MOST_LIGHT_SLOTS = 256;
// Bound on the entries in m_instance_targets. Reaching it costs a rebuild from uniform names, not
// any values.
const std::size_t MAX_INSTANCE_TARGETS = 20000;

// A steady clock does not jump when the system time is changed. Its zero point is arbitrary, so
// use only the difference between two calls.
double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The result can be null, which is why callers test it before logging.
LOG::ILogger* logger()
{
    return LOG::mod_log;
}

void warn_units(int limit)
{
    if (LOG::ILogger* log = logger())
        log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 22,
                     "Maximum number of %i texture units on the fragmentprocessor exceeded. Subsequent texture "
                     "units will beignored.",
                     limit);
}

// Missing extension data counts as not ATI, so the features switched off for that vendor stay
// available.
bool is_ati(const OPENGL::Ogl_extensions* ext)
{
    return ext && ext->vendor == OPENGL::VENDOR_ATI;
}

const TRAVERSE::Leaf_func* function_of(const TRAVERSE::Access_scene& scene, const SHADERDB::Shader_key& key)
{
    const TRAVERSE::Leaf_id id = key.get_leaf_id();
    if (id.m_index == TRAVERSE::Leaf_id::NO_LEAF)
        return nullptr;
    return scene.function_ptr(id);
}

// Zero stands for a part without a shader function. create_shader and build_compiler_group_options
// choose the main shader by that test.
std::uint32_t function_tag(const TRAVERSE::Access_scene& scene, const SHADERDB::Shader_key& key)
{
    const TRAVERSE::Leaf_func* f = function_of(scene, key);
    return f ? f->m_function.get_uint() : 0u;
}

// Ids start at 1 and are not reused while the process runs. The atomic counter keeps them distinct
// even when shaders are built on several threads. Parameter instances are shared between programs
// and use the id to tell one program's uniform names from another's.
std::uint64_t next_program_id()
{
    static std::atomic<std::uint64_t> counter(1);
    return counter++;
}

// The pointer is borrowed from the code info, which keeps the graph alive; do not store it beyond
// that.
const SHADERDB::Shadergraph_info* graph_of(const Material_code_info& info, Material_subtype part)
{
    return info.get_shader_info(part).shadergraph.get();
}

// The light leaf's light-shader key: the first entry of its function list.
SHADERDB::Shader_key light_key(const TRAVERSE::Access_scene& scene, std::uint32_t index,
                               TRAVERSE::Access_leaf_light* light)
{
    // Moves the caller's accessor to the given light, so a loop can reuse one accessor. A leaf
    // that cannot be set, or an inactive light, gives an empty key, and callers recognise it by
    // its invalid shader tag.
    if (!light->set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, index)) || !is_light_active(*light, scene))
        return SHADERDB::Shader_key();
    return light_shader_key(*light, scene);
}


// The dump is a debugging aid: if the file cannot be opened the text is dropped and shader
// creation goes on.
void write_program_temp_file(const std::string& prefix, const std::string& name, const char* suffix,
                             const std::string& text)
{
    const std::string file = prefix + name + suffix;
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Writing generated source code to file %s", file.c_str());
    DISK::File out(true);
    if (!out.open(file.c_str(), DISK::File::MODE_WRITE))
        return;
    out.write(text.data(), text.size());
    out.close();
}

} // namespace

// These settings steer the generated source and its slot counts, which an existing program cannot
// change. Comparing the stored settings with a fresh current_settings result tells whether a
// program was generated under the same conditions.
bool Korvid_baked_settings::operator==(const Korvid_baked_settings& o) const
{
    return number_of_lights == o.number_of_lights && max_object_lights == o.max_object_lights &&
           shadowed_non_point_lights == o.shadowed_non_point_lights &&
           shadowed_point_lights == o.shadowed_point_lights && default_lights == o.default_lights &&
           alpha_transparency == o.alpha_transparency && ambient_occlusion == o.ambient_occlusion &&
           screen_aligned_occlusion == o.screen_aligned_occlusion &&
           image_based_lighting == o.image_based_lighting && final_gathering == o.final_gathering;
}

Glsl_version_choice choose_glsl_version(const std::string& reported)
{
    if (reported.empty())
        return {"130", 39, "The supported version of GLSL could not be queried, version 1.3 will be used."};
    const GPU::Version_string v(reported);
    if (v >= GPU::Version_string("1.40"))
        return {"140", 0, nullptr};
    if (v >= GPU::Version_string("1.30"))
        return {"130", 0, nullptr};
    if (v >= GPU::Version_string("1.20"))
        return {"120", 40, "Your GPU merely supports GLSL version 1.2, while 1.3 is required."};
    if (v >= GPU::Version_string("1.10"))
        return {"110", 41, "Your GPU merely supports GLSL version 1.1, while 1.3 is required."};
    return {"130", 38, "The supported version of GLSL cannot be identified, version 1.3 will be used."};
}

Hwshd_glsl_korvid_shader::Hwshd_glsl_korvid_shader(Hwshd_native_ogl* owner, const Material_info& info,
                                                   const TRAVERSE::Access_scene& scene)
    : Hwshd_glsl_shader(owner->get_ogl_ext()), m_owner(owner), m_material_key(info.get_material_key()),
      m_program_id(next_program_id())
{
    m_material_code_info.set_info(info.get_code_key(), info.get_material_key(), HWLIB::Output_names(),
                                  scene.get_transaction());
    const Hwshader_manager* manager = owner->get_shader_manager();
    // Without a manager the default lights are used. current_settings applies the same rule, and
    // the two must agree because this flag picks the light shaders while the settings pick the
    // number of slots.
    m_use_default_lights = !(manager && manager->get_use_light_korvid());
    set_name(info.get_material_name());
}

Hwshd_glsl_korvid_shader::~Hwshd_glsl_korvid_shader() = default;

std::string Hwshd_glsl_korvid_shader::remap_name(const std::string& name)
{
    return remap_shader_name(name);
}

// Gathers what generation depends on from the manager and the scene options without changing
// either. With no manager the light limits are 0, default lights are assumed and alpha
// transparency is off.
Korvid_baked_settings Hwshd_glsl_korvid_shader::current_settings(const Hwshd_native_ogl& owner,
                                                                 const TRAVERSE::Access_scene& scene)
{
    Korvid_baked_settings s;
    const Hwshader_manager* m = owner.get_shader_manager();
    s.default_lights = !(m && m->get_use_light_korvid());
    s.max_object_lights = m ? m->get_max_nb_light(4, false) : 0;
    // The generator's light loops take at most MOST_LIGHT_SLOTS lights; more slots would only
    // store light instances that no code reads.
    s.number_of_lights = s.default_lights
                             ? std::min(std::max(s.max_object_lights, 0), MOST_LIGHT_SLOTS)
                             : static_cast<int>(std::min<std::uint64_t>(scene.nr_of_lights(), MOST_LIGHT_SLOTS));
    // Light types 1 to 3 share the 2-D shadow slots, while point lights, type 0, need a cube map
    // and are counted apart. Limits of 2, 0 and 1 for types 1 to 3 give 3 slots here.
    s.shadowed_non_point_lights =
        m ? m->get_max_nb_light(1, true) + m->get_max_nb_light(2, true) + m->get_max_nb_light(3, true) : 0;
    s.shadowed_point_lights = m ? m->get_max_nb_light(0, true) : 0;
    s.alpha_transparency = m && m->get_alpha_transparency();
    const TRAVERSE::Leaf_options& options = scene.get_scene().m_options;
    s.ambient_occlusion = options.ao.mode != 0;
    s.screen_aligned_occlusion = options.ao.gpu_technique != 0;
    s.image_based_lighting = options.ibl.mode != 0;
    s.final_gathering = options.fg.mode != 0;
    return s;
}

// ---- creation

namespace {

// The parts and the light shaders of the compile request.
void build_compiler_group_options(SHADERDB::IShader_db* shader_db, const TRAVERSE::Access_scene& scene,
                                  const std::string& shader_name, const Material_key& key, int light_count,
                                  SHADERDB::Shaderdb_options& options)
{
    DB::Transaction* transaction = scene.get_transaction();
    // A light_count of -1 asks for the light shaders found in the scene. Zero or more asks for
    // that many instances of the default light.
    const int n = light_count >= 0 ? light_count
                                   : static_cast<int>(std::min<std::uint64_t>(scene.nr_of_lights(), MOST_LIGHT_SLOTS));
    const std::uint32_t surface = function_tag(scene, key.get_submat(SURFACE));
    const std::uint32_t volume = function_tag(scene, key.get_submat(VOLUME));
    const std::uint32_t environment = function_tag(scene, key.get_submat(ENVIRONMENT));
    // Without a surface function another part has to be the main shader: the volume if there is
    // one, with the environment beside it, otherwise the environment alone. Light shaders are not
    // added in these cases, because the function returns before the light loop.
    if (surface == 0) {
        if (volume != 0) {
            options.set_opt_shader_tag(DB::Tag(volume));
            if (environment != 0)
                options.set_opt_environment_tag(DB::Tag(environment));
        } else if (environment != 0) {
            options.set_opt_shader_tag(DB::Tag(environment));
        }
        return;
    }
    DB::Tag declaration;
    // The default light's declaration is looked up first and its built-in source loaded only when
    // that fails, so later shaders reuse the one already in the database. The second lookup
    // fetches the tag that loading created.
    if (light_count != -1 && shader_db) {
        declaration = shader_db->get_tag_from_shader("korvid_default_light");
        if (!declaration.is_valid()) {
            const std::string source = Hwshader_module::get_builtin_shader("korvid_default_light");
            shader_db->load_shader_from_string(source.c_str(), transaction, nullptr);
            declaration = shader_db->get_tag_from_shader("korvid_default_light");
        }
    }
    options.set_opt_shader_tag(DB::Tag(surface));
    if (environment != 0)
        options.set_opt_environment_tag(DB::Tag(environment));
    if (volume != 0)
        options.set_opt_volume_tag(DB::Tag(volume));
    TRAVERSE::Access_leaf_light light(scene);
    for (int i = 0; i < n; ++i) {
        if (light_count != -1) {
            // If the declaration could not be loaded, the request simply carries no default
            // lights; generation still goes ahead.
            if (!declaration.is_valid() || !transaction || !shader_db)
                continue;
            // Each slot needs an instance of its own, because the generator names uniforms after
            // the instance and slots sharing one would read the same values. If the remapped name
            // is "wood", slot 2 becomes "wood_glsl_kvd_light_inst_2".
            const std::string name =
                remap_shader_name(shader_name) + "_glsl_kvd_light_inst_" + std::to_string(i);
            auto* function = new FUNCTION::Function(DB::Typed_tag<FUNCDECL::Function_decl>(declaration));
            const DB::Tag tag = transaction->store(function, name.c_str(), DB::Tag(), 0, 255);
            if (LOG::ILogger* log = logger())
                log->vstat(SYSTEM::M_HWSH, LOG::ILogger::REND, "Light shader: %s", name.c_str());
            if (tag.is_valid() && shader_db->load_shader_instance(tag, transaction))
                options.add_opt_light_tag(tag);
        } else {
            // Inactive lights and lights without a shader give an invalid tag and add nothing to
            // the request.
            const SHADERDB::Shader_key k = light_key(scene, static_cast<std::uint32_t>(i), &light);
            if (k.get_shader_tag().is_valid())
                options.add_opt_light_tag(k.get_shader_tag());
        }
    }
}

} // namespace

// Runs from request to compiled program in a fixed order: the light counts are settled before the
// request is filled, and the request is complete before generation starts. Returns false, after
// logging an error, when the generator gives no usable source or when the GLSL does not compile.
bool Hwshd_glsl_korvid_shader::create_shader(const TRAVERSE::Access_scene& scene)
{
    Hwshader_manager* manager = m_owner->get_shader_manager();
    SHADERDB::IShader_db* shader_db = manager ? manager->get_shaderdb() : nullptr;
    const OPENGL::Ogl_extensions* ext = get_ogl_ext();
    DB::Transaction* transaction = scene.get_transaction();

    // 1-2: the part whose shader is compiled and its instance name.
    int index = 3;
    std::uint32_t tag = 0;
    const Material_subtype order[3] = {SURFACE, VOLUME, ENVIRONMENT};
    // Takes the first part with a function in the order surface, volume, environment, the same
    // preference build_compiler_group_options uses for its main shader. If just the volume has
    // one, say tag 57, the loop ends with tag 57 and the volume's index. With no function
    // anywhere, tag stays 0 and index stays 3.
    for (int i = 0; i < 3 && index == 3; ++i) {
        const std::uint32_t t = function_tag(scene, m_material_key.get_submat(order[i]));
        if (t != 0 || order[i] == ENVIRONMENT) {
            tag = t;
            index = t != 0 ? int(order[i]) : 3;
        }
    }
    m_shader_name = shader_instance_name(tag);
    // Uniform keys contain the instance names of the material the program was generated for. They
    // are recorded now because activate can be given the key of a different material that draws
    // with this same program.
    for (const Material_subtype part : RESOLUTION_ORDER)
        m_part_names[part] = shader_instance_name(function_tag(scene, m_material_key.get_submat(part)));

    // 3: light slots.
    m_baked = current_settings(*m_owner, scene);
    m_max_object_lights = m_baked.max_object_lights;
    m_number_of_lights = m_baked.number_of_lights;

    // 4: the request.
    m_request = SHADERDB::Shaderdb_options();
    m_request.set_opt_shader_type("surface");
    m_request.set_opt_shader_name(m_shader_name);
    m_request.set_opt_shader_tag(DB::Tag(tag));
    build_compiler_group_options(shader_db, scene, m_shader_name, m_material_key,
                                 m_use_default_lights ? m_number_of_lights : -1, m_request);
    // The tags are copied in request order. Entry i later gives default light slot i its uniform
    // names, so this order must not change.
    const SHADERDB::Shaderdb_options::Tag_range tags = m_request.get_opt_light_tags();
    m_light_tags.clear();
    for (const DB::Tag* t = tags.first; t != tags.second; ++t)
        m_light_tags.push_back(t->get_uint());

    // 5: the extra options.
    m_request.set_opt_extra("pp_directives", "#extension GL_ARB_texture_rectangle: enable");
    const Glsl_version_choice version = choose_glsl_version(ext ? ext->get_glsl_version().get_text() : std::string());
    if (version.warning)
        if (LOG::ILogger* log = logger())
            log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, version.warning, "%s", version.text);
    m_request.set_opt_extra("glsl_version", version.version);
    m_request.set_opt_extra("two_sided", "true");
    m_request.set_opt_extra("use_oit", m_owner->is_feature_supported(HWLIB::Shading_feature::ORDER_INDEPENDENT_TRANSPARENCY) &&
                                               !is_ati(ext)
                                           ? "true"
                                           : "false");
    m_request.set_opt_extra("resolve_unsized_arrays", "true");
    m_request.set_opt_extra("alpha_transparency", m_baked.alpha_transparency && (index == 0 || index == 1) ? "true" : "false");
    m_request.set_opt_extra("supersampling_based_raster_position", "true");
    m_request.set_opt_extra("temp_global_state", "true");
    m_request.set_opt_extra("max_number_of_sample_iterations", "32");
    // Ambient occlusion and image-based lighting both need an occlusion source, and the option key
    // is the same for both. Ambient occlusion sets it first; image-based lighting sets it only
    // when that has not happened.
    const char* occlusion_key =
        m_baked.screen_aligned_occlusion ? "screen_aligned_occlusion_texture" : "vertex_based_occlusion";
    if (m_baked.ambient_occlusion)
        m_request.set_opt_extra(occlusion_key, "true");
    if (m_baked.image_based_lighting) {
        m_request.set_opt_extra("map_based_ibl", "true");
        if (!m_baked.ambient_occlusion)
            m_request.set_opt_extra(occlusion_key, "true");
    }
    if (m_baked.final_gathering)
        m_request.set_opt_extra("vertex_based_finalgather", "true");

    // 6: shadow mapping.
    m_shadowed_non_point_lights = m_baked.shadowed_non_point_lights;
    m_shadowed_point_lights = m_baked.shadowed_point_lights;
    // Shadow mapping needs a per-object light limit of at least 1 and at least one shadowed slot
    // of either kind. A limit of 4 with 0 two-dimensional slots and 1 cube slot keeps it. This
    // test can switch shadow mapping off but not on, so a false set earlier stays false.
    if (m_max_object_lights < 1 || (m_shadowed_non_point_lights < 1 && m_shadowed_point_lights < 1) || is_ati(ext))
        m_use_shadow_mapping = false;
    m_request.set_opt_extra("use_shadow_mapping", m_use_shadow_mapping ? "true" : "false");
    // Light shaders share one body, so the unrolled loop tells the shadow-map library which
    // light's slots the next shadowing() call reads.
    if (m_use_shadow_mapping)
        m_request.set_opt_extra("light_index_function", "_set_shadow_light_index");

    // 7-9: generation.
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_HWSH, LOG::ILogger::MISC, "Compiling Korvid shader %s to GLSL shader code",
                  m_shader_name.c_str());
    const double start = seconds_now();
    // With no shader database the pointer stays null and the check below reports the failure like
    // any other generation error.
    SHADERDB::Interface_ptr<VSDK::IGenerated_shader> generated(
        shader_db ? shader_db->generate_shader(transaction, "GL", m_request) : nullptr);
    const double generated_at = seconds_now();
    // Exactly two sources are expected: index 0 becomes the vertex shader and index 1 the fragment
    // shader.
    if (!generated || generated->get_source_code_count() != 2) {
        if (LOG::ILogger* log = logger())
            log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 30, "Cannot compile Korvid shader \"%s\" to GLSL source code.",
                       m_shader_name.c_str());
        return false;
    }
    if (LOG::ILogger* log = logger())
        log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Compiling Korvid to GLSL: %f seconds\n", generated_at - start);
    std::string sources[2];
    for (int i = 0; i < 2; ++i) {
        const int size = generated->get_source_code_size(i);
        if (size <= 0)
            continue;
        // The extra zero byte ends the text even if the generator writes exactly size characters,
        // since the assignment to the string reads up to the first zero.
        std::vector<char> buffer(static_cast<std::size_t>(size) + 1, '\0');
        generated->get_source_code(i, buffer.data(), size);
        sources[i] = buffer.data();
    }
    // Both sources are copied by now, so the generator's result is released before the driver
    // starts compiling.
    generated.reset();

    // 10: the shadow-mapping block.
    std::string block = "\n";
    if (m_use_shadow_mapping) {
        if (LOG::ILogger* log = logger())
            log->info(SYSTEM::M_HWSH, LOG::ILogger::GPU,
                      "%i light(s) in the scene (%i pointlight(s) considered for shadow mapping, %i non-pointlight(s) "
                      "considered for shadow mapping)",
                      m_max_object_lights, m_shadowed_point_lights, m_shadowed_non_point_lights);
        // The constants written into the source come from the same members that later size the
        // link arrays and shadow slots. Change one side alone and uploads no longer match the
        // arrays declared in the shader.
        block += "const int number_of_lights = " + std::to_string(m_number_of_lights) + ";\n\n";
        if (m_shadowed_non_point_lights > 0) {
            block += "#define _USE_2D_SHADOW_MAPPING_TECHNIQUES_ 1;\n\n";
            block += "const int number_of_2D_techniques = " + std::to_string(m_shadowed_non_point_lights) + ";\n\n";
            if (!is_ati(ext))
                block += "#define _USE_3D_JITTER_TEXTURE_ 1;\n\n";
        }
        if (m_shadowed_point_lights > 0) {
            block += "#define _USE_CUBE_SHADOW_MAPPING_TECHNIQUES_ 1;\n\n";
            block += "const int number_of_cube_techniques = " + std::to_string(m_shadowed_point_lights) + ";\n\n";
        }
        // The shadow-map library picks a slot's sampler with these: GLSL 1.30 and later
        // index sampler arrays with constants only.
        const struct {
            int slots;
            const char* macro;
            const char* function;
            const char* samplers;
        } dispatch[2] = {{m_shadowed_non_point_lights, "_SHADOW_2D_DISPATCH", "_shadow_2d", "shadowmap_texture"},
                         {m_shadowed_point_lights, "_SHADOW_CUBE_DISPATCH", "_shadow_cube", "shadowcube_texture"}};
        for (const auto& d : dispatch) {
            if (d.slots <= 0)
                continue;
            // Builds an if chain on a single line, as a macro body needs. For two 2-D slots it
            // reads: if ((slot) == 0) lit = _shadow_2d(0, shadowmap_texture[0], p); else if
            // ((slot) == 1) lit = _shadow_2d(1, shadowmap_texture[1], p); A slot of -1 matches no
            // branch and leaves lit as the caller set it.
            block += std::string("#define ") + d.macro + "(slot, lit, p)";
            for (int s = 0; s < d.slots; ++s) {
                const std::string n = std::to_string(s);
                block += std::string(s ? " else" : "") + " if ((slot) == " + n + ") lit = " + d.function + "(" + n +
                         ", " + d.samplers + "[" + n + "], p);";
            }
            block += "\n\n";
        }
        block += "#define _DATA_DEPENDENT_LOOPS_ENABLED_ 1;\n\n";
        block += Hwshader_module::get_builtin_shader("glsl_shadowmap") + "\n\n";
    }
    m_vertex_source = sources[0];
    // The shadow code goes after the generated fragment code. Without shadow mapping the block is
    // a single line break.
    m_fragment_source = sources[1] + block;

    // 11: trace dumps.
    SYSTEM::Access_module<Hwshader_module> module;
    SHADERDB::Shaderdb_module* db_module = manager ? manager->get_shaderdb_module() : nullptr;
    // The dump is written before the driver sees the source, so the text can be inspected even
    // when compiling fails.
    if (module.get() && module->get_korvid_trace_mode() && db_module) {
        const std::string prefix = db_module->get_temp_path_prefix();
        write_program_temp_file(prefix, m_shader_name, "_vertex.glsl", m_vertex_source);
        write_program_temp_file(prefix, m_shader_name, "_fragment.glsl", m_fragment_source);
    }

    // 12-13: the program.
    Hwshd_glsl_prog* program = new Hwshd_glsl_prog(ext, m_shader_name.c_str());
    set_program(program);
    // A new program is not the current one yet. Clearing the flag makes the next activate switch
    // to it before uploading anything.
    m_program_in_use = false;
    const double compile_start = seconds_now();
    if (!program->create_program_from_string(m_vertex_source.c_str(), m_fragment_source.c_str(), nullptr, true)) {
        if (LOG::ILogger* log = logger())
            log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 31,
                       "Cannot compile GLSL vertex and/or fragment shader for %s. \n", m_shader_name.c_str());
        return false;
    }
    if (LOG::ILogger* log = logger())
        log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Compiling GL to GPU: %f seconds\n",
                   seconds_now() - compile_start);
    return true;
}

// ---- resolution

bool Hwshd_glsl_korvid_shader::build_shader_infrastructure(const TRAVERSE::Access_scene& scene)
{
    if (!create_shader(scene))
        return false;
    get_program()->get_vertex_attribute_flags();
    Hwshader_manager* manager = m_owner->get_shader_manager();
    // The parameter mapping has to be ready before the uniforms are resolved, because key_of asks
    // it for the internal parameter names.
    m_material_code_info.initialize_shader_parameter_mapping(manager ? manager->get_shaderdb() : nullptr);
    resolve_uniform_variable_mappings(scene);
    return true;
}

// Hands out units in rising order from the 0 set by resolve_uniform_variable_mappings. With a
// limit of 16 the first sixteen requests get 0 to 15; the next one logs a warning, returns false
// and leaves the output untouched. Units are not given back until the next full resolve.
bool Hwshd_glsl_korvid_shader::take_unit(int* unit)
{
    if (m_next_texture_unit >= get_max_texture_units()) {
        warn_units(get_max_texture_units());
        return false;
    }
    *unit = m_next_texture_unit++;
    return true;
}

// Returns -1 for a name that is not among the active uniforms, for example because the linker
// removed it. The rest of the class reads -1 as "not in this program".
int Hwshd_glsl_korvid_shader::find_location(const Uniform_map& uniforms, const char* name) const
{
    const auto found = uniforms.find(name);
    return found == uniforms.end() ? -1 : found->second.location;
}

// Node numbers count from 1, so number 3 picks names[2]. Light shaders pass a null graph and keep
// the owner name. Resolution and activation both build their keys here; if they differed, values
// would no longer reach their uniforms.
std::string Hwshd_glsl_korvid_shader::key_of(const std::string& owner, const SHADERDB::Shadergraph_info* graph,
                                             const std::string& parameter, int node_number) const
{
    std::string node = owner;
    if (graph) {
        const std::vector<std::string>& names = graph->get_names();
        // A node number outside the graph names no node: the part's own instance stands in.
        if (node_number >= 1 && static_cast<std::size_t>(node_number) <= names.size())
            node = names[static_cast<std::size_t>(node_number - 1)];
    }
    const SHADERDB::Shader_parameter_mapping& mapping = m_material_code_info.get_shader_parameter_mapping();
    return shader_parameter_uniform_key(node, parameter, [&mapping](const std::string& n, const std::string& base) {
        return mapping.get_internal_name(n, base);
    });
}

// The order of the steps decides who gets a texture unit when they run short: material textures
// first, then depth, jitter, light shader textures, shadow maps, the image-based lighting and
// occlusion maps, and the sample iterator textures last. Moving a step changes which texture is
// dropped on hardware with few units.
void Hwshd_glsl_korvid_shader::resolve_uniform_variable_mappings(const TRAVERSE::Access_scene& scene)
{
    Hwshd_glsl_prog* program = get_program();
    m_next_texture_unit = 0;
    const Uniform_map uniforms = program->get_active_uniform_variables();
    // The cached targets hold raw pointers to the objects in the two maps cleared next, so they
    // have to go with them.
    m_instance_targets.clear();
    m_uniform_variables.clear();
    m_uniform_textures.clear();
    m_scene_state_map.reset(new Hwshd_glsl_scene_state_uniform_map(m_owner->get_state_values(), uniforms));

    // The generator names a light shader's inputs after its instance, as it names the
    // material's: "kvd_" + instance + "_" + input.
    m_default_light_variables.clear();
    // Slot i is tied to the i-th light tag of the request. update_light_shader_uniforms later
    // fills the slots by position in the object's light list.
    if (m_use_default_lights)
        for (std::size_t i = 0; i < m_light_tags.size(); ++i)
            m_default_light_variables.push_back(std::make_shared<Hwshd_glsl_default_light_variables>(
                default_light_name(static_cast<int>(i)),
                GEN_GL::parameter_uniform_name(shader_instance_name(m_light_tags[i])), program));
    resolve_light_states(uniforms);

    for (const Material_subtype part : RESOLUTION_ORDER)
        if (m_material_key.get_submat(part).get_shader_tag().is_valid())
            resolve_shader_uniforms(uniforms, scene, part);

    // Every optional location and unit goes back to -1 first, since a step skipped below leaves
    // its values alone and activate takes -1 as absent.
    m_depth_location = m_depth_unit = m_using_depth_location = -1;
    m_jitter_location = m_jitter_unit = m_jitter_size_location = m_jitter_recipr_location = -1;
    m_ibl_location = m_ibl_unit = m_ao_location = m_ao_unit = -1;
    for (int j = 0; j < 4; ++j) {
        m_qmc_locations[j] = m_qmc_units[j] = -1;
        m_qmc_textures[j] = nullptr;
    }
    m_qmc_resolution_location = -1;
    m_jitter_texture = nullptr;

    // A unit is used up only if the program has the depth sampler. While m_depth_location is -1,
    // activate skips all depth work, including the _using_depth switch.
    if (m_next_texture_unit < get_max_texture_units()) {
        m_depth_location = find_location(uniforms, "_depth_texture");
        if (m_depth_location != -1) {
            m_depth_unit = m_next_texture_unit++;
            m_using_depth_location = find_location(uniforms, "_using_depth");
        }
    } else {
        warn_units(get_max_texture_units());
    }
    m_receive_shadow_location = find_location(uniforms, "_receive_shadow");

    HWLIB::Hw_rc* rc = m_owner->get_ogl_rc();
    HWLIB::Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
    if (m_next_texture_unit < get_max_texture_units()) {
        m_jitter_location = find_location(uniforms, "jitter_matrix");
        if (m_jitter_location != -1) {
            m_jitter_texture = textures ? textures->get_jitter_matrix(32, 8, 8) : nullptr;
            m_jitter_unit = m_next_texture_unit++;
            m_jitter_size_location = find_location(uniforms, "jitter_matrix_size");
            m_jitter_recipr_location = find_location(uniforms, "recipr_nb_jitter_samples");
        }
    } else {
        warn_units(get_max_texture_units());
    }

    resolve_light_shader_uniforms(uniforms, scene);

    m_shadow_2d_map.reset();
    m_shadow_cube_map.reset();
    m_shadow_units[0].clear();
    m_shadow_units[1].clear();
    if (m_use_shadow_mapping) {
        // Both shadow kinds go through the same steps and differ in the map they fill, the owner's
        // values they read and their number of slots.
        const struct {
            std::shared_ptr<Hwshd_glsl_shadow_uniform_map>* map;
            const STLEXT::Shared_ptr<Hwshd_glsl_light_data::Shadow_handle>* values;
            int slots;
        } kinds[2] = {{&m_shadow_2d_map, &m_owner->get_shadow_2d_mapping_values(), m_shadowed_non_point_lights},
                      {&m_shadow_cube_map, &m_owner->get_shadow_cube_mapping_values(), m_shadowed_point_lights}};
        for (const auto& kind : kinds) {
            kind.map->reset(new Hwshd_glsl_shadow_uniform_map(*kind.values, kind.slots));
            (*kind.map)->locate_active_uniforms(program);
            std::vector<int>& units = m_shadow_units[kind.map == &m_shadow_cube_map ? 1 : 0];
            // Entry s is the texture unit of shadow slot s, and -1 means none was left. With three
            // slots and only units 14 and 15 free, the list becomes 14, 15, -1, and activate binds
            // nothing for the last slot.
            units.assign(static_cast<std::size_t>(std::max(kind.slots, 0)), -1);
            for (int s = 0; s < kind.slots; ++s) {
                int unit = -1;
                if (take_unit(&unit)) {
                    (*kind.map)->set_texture_unit(s, unit);
                    units[static_cast<std::size_t>(s)] = unit;
                }
            }
        }
    }

    const TRAVERSE::Leaf_options& options = scene.get_scene().m_options;
    const struct {
        bool on;
        const char* name;
        int* location;
        int* unit;
    } specials[2] = {{options.ibl.mode != 0, "_ibl_diff_texture", &m_ibl_location, &m_ibl_unit},
                     {options.ao.mode != 0, "_ao_texture", &m_ao_location, &m_ao_unit}};
    // A lighting feature that is off in the scene options keeps its location at -1, so activate
    // neither asks the manager for its texture nor spends a unit on it.
    for (const auto& special : specials) {
        if (!special.on)
            continue;
        if (m_next_texture_unit >= get_max_texture_units()) {
            warn_units(get_max_texture_units());
            continue;
        }
        *special.location = find_location(uniforms, special.name);
        if (*special.location != -1)
            *special.unit = m_next_texture_unit++;
    }

    // The resolution uniform shows whether the program uses the sample iterator at all; without it
    // the four textures are not even looked up.
    m_qmc_resolution_location = find_location(uniforms, "_qmc_sample_iterator_texture_resolution");
    if (m_qmc_resolution_location == -1)
        return;
    for (int j = 0; j < 4; ++j) {
        if (m_next_texture_unit >= get_max_texture_units()) {
            warn_units(get_max_texture_units());
            return;
        }
        // The uniform names count from 1 and the arrays from 0, so j = 0 belongs to
        // "_qmc_sample_iterator_texture_1".
        const std::string name = "_qmc_sample_iterator_texture_" + std::to_string(j + 1);
        m_qmc_locations[j] = find_location(uniforms, name.c_str());
        if (m_qmc_locations[j] != -1) {
            m_qmc_textures[j] = textures ? textures->get_qmc_texture(32, j + 1, 32, 32) : nullptr;
            m_qmc_units[j] = m_next_texture_unit++;
        }
    }
}

// Answers from the names create_shader recorded and does not look at the scene. A part outside the
// first three gives an empty name.
std::string Hwshd_glsl_korvid_shader::part_instance_name(const TRAVERSE::Access_scene& scene,
                                                         Material_subtype part) const
{
    (void)scene;
    return part < 3 ? m_part_names[part] : std::string();
}

void Hwshd_glsl_korvid_shader::resolve_shader_uniforms(const Uniform_map& uniforms, const TRAVERSE::Access_scene& scene,
                                                       Material_subtype part)
{
    const SHADERDB::Shader_key key = m_material_key.get_submat(part);
    resolve_shader_uniforms(uniforms, part_instance_name(scene, part), graph_of(m_material_code_info, part), key);
}

// Makes one object for each parameter that has an active uniform: a texture object with a unit of
// its own for samplers, a value object for the rest. A parameter without an active uniform is
// skipped. Objects are stored under the key without "[0]", even when the array form matched, so
// that activation finds them by the plain key.
void Hwshd_glsl_korvid_shader::resolve_shader_uniforms(const Uniform_map& uniforms, const std::string& owner,
                                                       const SHADERDB::Shadergraph_info* graph,
                                                       const SHADERDB::Shader_key& key)
{
    const std::shared_ptr<Glsl_shader_instance> instance = m_owner->get_shader_instance(key);
    if (!instance)
        return;
    for (const SHADERDB::Parameter_info& parameter : instance->get_parameters()) {
        const std::string uniform_key = key_of(owner, graph, parameter.m_name, parameter.m_node_number);
        auto found = uniforms.find(uniform_key);
        // Drivers list an array of basic type once, under its first element.
        if (found == uniforms.end())
            found = uniforms.find(uniform_key + "[0]");
        if (found == uniforms.end())
            continue;
        const Hwshd_glsl_prog::Uniform_information& u = found->second;
        // The GL sampler enums between these two are consecutive and cover the 1-D, 2-D, 3-D,
        // cube, rectangle and shadow samplers.
        if (u.type >= GL_SAMPLER_1D && u.type <= GL_SAMPLER_2D_RECT_SHADOW) {
            int unit = -1;
            if (!take_unit(&unit))
                continue;
            if (parameter.m_value.type() != SHADERDB::Leaf_parameter_value::TAG)
                continue;
            // Only the first item of the value is used as the texture tag, and an empty value
            // counts as tag 0. The object is created even for tag 0: bind_tag can then supply the
            // default texture, and another material drawn with this program can still set a real
            // one.
            const unsigned* tags = nullptr;
            parameter.m_value.get_value_p(tags);
            const std::uint32_t tag = tags && parameter.m_value.item_count() > 0 ? tags[0] : 0u;
            if (tag == 0)
                if (LOG::ILogger* log = logger())
                    log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 53,
                                 "Invalid texture tag for uniform variable \"%s\". A default texture will be used "
                                 "instead.",
                                 uniform_key.c_str());
            m_uniform_textures[uniform_key] = std::make_shared<Uniform_kvd_texture>(u.location, tag, unit, u.type);
            continue;
        }
        // A null result means there is no value object for this uniform type, so the uniform is
        // left out of the map and is not uploaded.
        std::shared_ptr<Uniform_kvd_variable_base> variable = make_uniform_kvd_variable(u, parameter.m_value);
        if (variable)
            m_uniform_variables[uniform_key] = std::move(variable);
    }
}

void Hwshd_glsl_korvid_shader::resolve_light_states(const Uniform_map& uniforms)
{
    m_light_uniform_maps.clear();
    m_link_2d_array_location = m_link_cube_array_location = -1;
    m_link_arrays_whole = false;
    const auto& states = m_owner->get_light_states();
    // Drivers list a basic array once, as "name[0]" with its size: that entry stands for the
    // whole array, and every light's element is then written by one upload.
    const int whole_2d = find_location(uniforms, "link_light_to_shadow_map_2D[0]");
    const int plain_2d = find_location(uniforms, "link_light_to_shadow_map_2D");
    // The "[0]" spelling is preferred and the plain name serves as the fallback, because drivers
    // differ in how they list arrays.
    if (whole_2d != -1 || plain_2d != -1) {
        m_link_2d_array_location = whole_2d != -1 ? whole_2d : plain_2d;
        const int whole_cube = find_location(uniforms, "link_light_to_shadow_map_cube[0]");
        m_link_cube_array_location =
            whole_cube != -1 ? whole_cube : find_location(uniforms, "link_light_to_shadow_map_cube");
        m_link_arrays_whole = true;
    }
    // A light state gets a uniform map only if the program uses at least one of its own uniforms.
    // The link locations do not count here, so a light known only through the link arrays adds no
    // map.
    for (std::size_t i = 0; i < states.size(); ++i) {
        int locations[Hwshd_glsl_light_uniform_map::LOCATION_COUNT];
        Hwshd_glsl_light_uniform_map::locate(uniforms, light_state_prefix(static_cast<int>(i)), locations);
        bool any = false;
        for (int k = 0; k < Hwshd_glsl_light_uniform_map::LINK_2D; ++k)
            any = any || locations[k] != -1;
        if (!any)
            continue;
        // upload_link_arrays writes the link elements of all lights in one call, so the per-light
        // map must not write them as well.
        locations[Hwshd_glsl_light_uniform_map::LINK_2D] = -1;
        locations[Hwshd_glsl_light_uniform_map::LINK_CUBE] = -1;
        m_light_uniform_maps.push_back(std::make_shared<Hwshd_glsl_light_uniform_map>(states[i], locations));
    }
}

void Hwshd_glsl_korvid_shader::resolve_light_shader_uniforms(const Uniform_map& uniforms,
                                                             const TRAVERSE::Access_scene& scene)
{
    TRAVERSE::Access_leaf_light light(scene);
    const std::uint64_t count = std::min<std::uint64_t>(scene.nr_of_lights(), MOST_LIGHT_SLOTS);
    for (std::uint32_t i = 0; i < count; ++i) {
        const SHADERDB::Shader_key key = light_key(scene, i, &light);
        if (!key.get_shader_tag().is_valid())
            continue;
        // The null graph makes key_of use the light instance's own name. update_shader_uniforms
        // builds the same name when it is called without a scene.
        resolve_shader_uniforms(uniforms, shader_instance_name(key.get_shader_tag().get_uint()), nullptr, key);
    }
}

// Gathers the uniform locations this shader holds an object or a stored location for. Names and
// locations that are absent come in as -1, and one erase at the end removes them, so the loops
// need no test. The set also merges locations reached by two routes.
std::set<int> Hwshd_glsl_korvid_shader::get_connected_locations() const
{
    std::set<int> out;
    const Hwshd_glsl_prog* program = get_program();
    if (!program)
        return out;
    // Value and sampler objects keep their locations to themselves; their keys name them.
    for (const auto& entry : m_uniform_variables) {
        // Both spellings are asked for, because resolution also accepts an array listed under its
        // first element while storing it by its plain key.
        out.insert(program->get_uniform_location(entry.first.c_str()));
        out.insert(program->get_uniform_location((entry.first + "[0]").c_str()));
    }
    for (const auto& entry : m_uniform_textures)
        out.insert(program->get_uniform_location(entry.first.c_str()));
    if (m_scene_state_map)
        for (int e = 0; e < Hwshd_glsl_state_values::STATE_COUNT; ++e)
            out.insert(m_scene_state_map->get_location(Hwshd_glsl_state_values::Entry(e)));
    for (const auto& map : m_light_uniform_maps)
        for (int k = 0; k < Hwshd_glsl_light_uniform_map::LOCATION_COUNT; ++k)
            out.insert(map->get_location(Hwshd_glsl_light_uniform_map::Location(k)));
    for (const auto& v : m_default_light_variables)
        for (int k = 0; k < Hwshd_glsl_default_light_variables::LOCATION_COUNT; ++k)
            out.insert(v->get_location(Hwshd_glsl_default_light_variables::Location(k)));
    for (const auto* map : {m_shadow_2d_map.get(), m_shadow_cube_map.get()})
        if (map) {
            out.insert(map->get_sampler_location());
            for (int a = 0; a < 16; ++a)
                out.insert(map->get_location(a));
        }
    const int specials[] = {m_link_2d_array_location, m_link_cube_array_location, m_depth_location,
                            m_using_depth_location,   m_receive_shadow_location,  m_jitter_location,
                            m_jitter_size_location,   m_jitter_recipr_location,   m_ibl_location,
                            m_ao_location,            m_qmc_resolution_location,  m_qmc_locations[0],
                            m_qmc_locations[1],       m_qmc_locations[2],         m_qmc_locations[3]};
    out.insert(std::begin(specials), std::end(specials));
    out.erase(-1);
    return out;
}

// ---- activation

void Hwshd_glsl_korvid_shader::update_shader_uniforms(const TRAVERSE::Access_scene& scene, const Material_key& key,
                                                      Material_subtype part)
{
    // The graph comes from the program's own material and the values from the drawn material's
    // key. That is how materials sharing one program reach the same uniforms with different
    // values.
    update_shader_uniforms(&scene, part, graph_of(m_material_code_info, part), key.get_submat(part));
}

// Tries three paths, cheapest first: pointers already tied to this instance, then uniform names
// the instance has stored for this program, then keys built from scratch. Each of them only sets
// values on the objects; the upload to GL happens later in activate.
void Hwshd_glsl_korvid_shader::update_shader_uniforms(const TRAVERSE::Access_scene* scene, Material_subtype part,
                                                      const SHADERDB::Shadergraph_info* graph,
                                                      const SHADERDB::Shader_key& shader_key)
{
    const std::shared_ptr<Glsl_shader_instance> instance = m_owner->get_shader_instance(shader_key);
    if (!instance)
        return;
    // Once the instance's keys for this program are known no string is built, and once they
    // are tied to this shader's uniform objects no name is looked up.
    const std::vector<SHADERDB::Parameter_info>& parameters = instance->get_parameters();
    const auto bound = m_instance_targets.find(instance.get());
    // The cache is keyed by address, and a new instance may reuse the address of one that was
    // freed; the expired weak reference exposes that. The version check covers a changed parameter
    // list, whose stored indexes would otherwise point at the wrong parameters.
    if (bound != m_instance_targets.end() && !bound->second.instance.expired() &&
        bound->second.parameters_version == instance->get_parameters_version()) {
        for (const auto& target : bound->second.targets)
            if (target.first < parameters.size())
                target.second->set_uniform_variable_values(parameters[target.first].m_value);
        return;
    }
    if (const std::vector<Glsl_shader_instance::Variable_info>* infos = instance->get_variable_infos(m_program_id)) {
        // Instances evicted since leave entries behind; past a bound they all go.
        if (m_instance_targets.size() >= MAX_INSTANCE_TARGETS)
            m_instance_targets.clear();
        Instance_targets& targets = m_instance_targets[instance.get()];
        targets.instance = instance;
        targets.parameters_version = instance->get_parameters_version();
        targets.targets.clear();
        // Names are looked up among the value uniforms first and the textures second. A name with
        // no object in this shader is left out of the list, so later calls do not search for it
        // again.
        for (const Glsl_shader_instance::Variable_info& info : *infos) {
            Uniform_kvd_variable_base* target = nullptr;
            const auto v = m_uniform_variables.find(info.uniform_name);
            if (v != m_uniform_variables.end()) {
                target = v->second.get();
            } else {
                const auto t = m_uniform_textures.find(info.uniform_name);
                if (t != m_uniform_textures.end())
                    target = t->second.get();
            }
            if (!target)
                continue;
            // The value is set in the same pass that stores the pointer, so the draw that builds
            // the binding already shows current values.
            targets.targets.emplace_back(info.parameter_index, target);
            if (info.parameter_index < parameters.size())
                target->set_uniform_variable_values(parameters[info.parameter_index].m_value);
        }
        return;
    }
    // One key rule, the one the resolution used: the drawn material's parameters find the
    // objects made for the program's own material.
    const std::string owner =
        scene ? part_instance_name(*scene, part) : shader_instance_name(shader_key.get_shader_tag().get_uint());
    // The first callback turns a parameter into its key, the second turns the key into an object
    // or null. The objects stay owned by the two maps. Without a scene the owner name comes from
    // the shader's own tag, which is the case for light shaders.
    instance->update_uniforms(
        m_program_id,
        [&](const SHADERDB::Parameter_info& p) { return key_of(owner, graph, p.m_name, p.m_node_number); },
        [this](const std::string& key) -> Uniform_kvd_variable_base* {
            const auto v = m_uniform_variables.find(key);
            if (v != m_uniform_variables.end())
                return v->second.get();
            const auto t = m_uniform_textures.find(key);
            return t != m_uniform_textures.end() ? t->second.get() : nullptr;
        });
}

void Hwshd_glsl_korvid_shader::update_light_shader_uniforms(const TRAVERSE::Access_scene& scene)
{
    const Hwshader_manager* manager = m_owner->get_shader_manager();
    const auto& states = m_owner->get_light_states();
    // Default lights follow the object's light list; scene light shaders sit in the slots of
    // their light indexes.
    Light_range list;
    if (m_use_default_lights && manager)
        list = manager->get_light_list(m_owner->get_current_leaf());
    // In default-light mode the loop covers the drawn object's light list, which is empty without
    // a manager. Otherwise it covers the light slots, and a negative count becomes 0.
    const std::size_t positions =
        m_use_default_lights ? static_cast<std::size_t>(list.end() - list.begin())
                             : static_cast<std::size_t>(std::max(m_number_of_lights, 0));
    // An object without lights still goes on when default slots exist, because they may hold
    // lights of the object drawn before and have to be switched off at the end.
    if (positions == 0 && m_default_light_variables.empty())
        return;
    TRAVERSE::Access_leaf_light light(scene);
    const std::uint64_t count = scene.nr_of_lights();
    for (std::size_t i = 0; i < positions; ++i) {
        const std::int32_t l = m_use_default_lights ? list.begin()[i] : static_cast<std::int32_t>(i);
        if (l < 0 || static_cast<std::uint64_t>(l) >= count)
            continue;
        const bool active = light.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, static_cast<std::uint32_t>(l))) &&
                            is_light_active(light, scene);
        // In default-light mode a light takes the slot of its place in the list: the list 7, 2
        // puts light 7 in slot 0 and light 2 in slot 1. The light state, by contrast, is looked up
        // by the scene index l.
        const std::size_t position = m_use_default_lights ? i : static_cast<std::size_t>(l);
        if (position < m_default_light_variables.size()) {
            Hwshd_glsl_default_light_variables& v = *m_default_light_variables[position];
            const auto* state =
                static_cast<std::size_t>(l) < states.size() && states[l] ? states[l]->current.get() : nullptr;
            v.light_state = static_cast<std::size_t>(l) < states.size()
                                ? states[static_cast<std::size_t>(l)]
                                : STLEXT::Shared_ptr<Hwshd_glsl_light_data::Light_handle>();
            // A light counts as shadowed once it has been given a slot of either kind; -1 in both
            // indexes means it has none.
            const bool shadow = state && (state->get_shadow_2d_index() != -1 || state->get_shadow_cube_index() != -1);
            v.update_values(simplify_light(light, scene), active, shadow);
        }
        if (!m_use_default_lights && active) {
            // A scene light shader takes its parameters through the call without a scene, where
            // the key is built from the light's own instance name. The SURFACE argument has no
            // effect there, since the part matters only when a scene is passed.
            const SHADERDB::Shader_key key = light_shader_key(light, scene);
            if (key.get_shader_tag().is_valid())
                update_shader_uniforms(nullptr, SURFACE, nullptr, key);
        }
    }
    // Slots past the object's lights give nothing.
    if (m_use_default_lights)
        for (std::size_t j = positions; j < m_default_light_variables.size(); ++j)
            m_default_light_variables[j]->set_enable(false);
}

void Hwshd_glsl_korvid_shader::upload_link_arrays()
{
    // Each light's slots by its light index, which is how the generated code and the
    // shadow-map library index them.
    const auto& states = m_owner->get_light_states();
    const int n = std::max<int>(m_number_of_lights, static_cast<int>(m_light_uniform_maps.size()));
    if (n <= 0)
        return;
    // Holds one entry per light index, with -1 for a light without a shadow slot.
    std::vector<int> slots(static_cast<std::size_t>(n), -1);
    const Hwshd_glsl_prog* program = get_program();
    for (int cube = 0; cube < 2; ++cube) {
        const int location = cube ? m_link_cube_array_location : m_link_2d_array_location;
        if (location == -1)
            continue;
        // The buffer serves both kinds in turn, so the 2-D slots must be wiped before the cube
        // slots go in. If light 2 of four uses 2-D slot 0, the 2-D array is -1, -1, 0, -1 and its
        // cube entry stays -1.
        std::fill(slots.begin(), slots.end(), -1);
        for (int i = 0; i < n && static_cast<std::size_t>(i) < states.size(); ++i) {
            const auto* s = states[static_cast<std::size_t>(i)] ? states[static_cast<std::size_t>(i)]->current.get()
                                                                : nullptr;
            if (s)
                slots[static_cast<std::size_t>(i)] = cube ? s->get_shadow_cube_index() : s->get_shadow_2d_index();
        }
        program->set_uniform(location, GL_INT, n, slots.data());
    }
}

// The answer depends on the flags inherited through the scene options and the assembly, not on the
// object's flags alone. A missing leaf, assembly or object gives false, and so does a disabled
// object. A top-level object has no assembly and passes null.
bool object_receives_shadows(const TRAVERSE::Access_scene& scene, const TRAVERSE::Leaf_id& id)
{
    if (id.m_index == TRAVERSE::Leaf_id::NO_LEAF)
        return false;
    const TRAVERSE::Leaf_assembly* assembly = nullptr;
    if (id.m_assembly != TRAVERSE::Leaf_id::TOP_LEVEL) {
        assembly = scene.lookup_assembly(id.m_assembly);
        if (!assembly)
            return false;
    }
    const TRAVERSE::Leaf_object* object = scene.get_object(id);
    if (!object)
        return false;
    const TRAVERSE::Leaf_options& options = scene.get_scene().m_options;
    const std::uint32_t flags = TRAVERSE::inherited_flags(options.flag_values, options.flag_override, assembly, *object);
    if (flags & TRAVERSE::FLAG_DISABLE)
        return false;
    return (flags & 0x200u) != 0;
}

void Hwshd_glsl_korvid_shader::bind_tag(DB::Transaction* transaction, std::uint32_t tag, int unit,
                                        unsigned sampler_type)
{
    HWLIB::Hw_rc* rc = m_owner->get_ogl_rc();
    HWLIB::Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
    if (!textures)
        return;
    const int kind = sampler_texture_kind(sampler_type);
    HWLIB::Hw_texture* texture = tag ? textures->get_hwtexture_from_texture(DB::Tag(tag), transaction, kind) : nullptr;
    if (!texture && kind != 0)
        texture = textures->get_default_texture(kind, HWLIB::Hw_texture_manager::PATTERN_WHITE);
    if (texture)
        bind_texture(texture, unit, -1, nullptr);
}

// Works in two halves: first the scene's values are copied into the uniform objects, then the
// program is made current and everything is uploaded and bound. The switch has to come before the
// uploads because GL writes uniforms to the current program. Returns false if the program cannot
// be made current.
bool Hwshd_glsl_korvid_shader::activate(const HWLIB::Scene_context& context, const Material_key& key)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    Hwshd_glsl_prog* program = get_program();
    if (!program || !program->is_linked())
        return make_program_current();
    // Default lights depend on the drawn object's light list, so they are refreshed at every
    // activation. Scene light shaders are the same for all objects and are refreshed only while
    // the dirty flag is set.
    const bool per_frame = m_per_frame_dirty || m_use_default_lights;
    if (per_frame)
        update_light_shader_uniforms(scene);
    for (const Material_subtype part : RESOLUTION_ORDER)
        if (key.get_submat(part).get_shader_tag().is_valid())
            update_shader_uniforms(scene, key, part);
    // The switch is skipped while the flag says this program is still current. The flag has to be
    // cleared whenever another program takes over, or the uploads below would go to that one.
    if (!m_program_in_use && !make_program_current())
        return false;

    // The texture binds of an activation all happen between this call and end_texture_binds. Keep
    // new binds inside the pair and do not return between the two.
    begin_texture_binds();
    for (const auto& entry : m_uniform_variables)
        entry.second->set_uniform(program);
    for (const auto& entry : m_uniform_textures) {
        entry.second->set_uniform(program);
        bind_tag(scene.get_transaction(), entry.second->get_texture_tag(), entry.second->get_texture_unit(),
                 entry.second->get_sampler_type());
    }
    if (m_scene_state_map)
        m_scene_state_map->set_uniform(program);

    if (per_frame) {
        for (const auto& map : m_light_uniform_maps)
            map->set_uniform(program);
        if (m_link_arrays_whole)
            upload_link_arrays();
        if (m_shadow_2d_map)
            m_shadow_2d_map->set_uniform(program);
        if (m_shadow_cube_map)
            m_shadow_cube_map->set_uniform(program);
        for (const auto& v : m_default_light_variables)
            v->set_uniform(program);
    }

    // Uniforms stay in the program object, but texture bindings belong to the GL context and other
    // shaders change them. The shadow maps are therefore bound again even when the per-frame
    // uploads above were skipped.
    for (int kind = 0; kind < 2; ++kind) {
        const Hwshd_glsl_shadow_uniform_map* map = kind ? m_shadow_cube_map.get() : m_shadow_2d_map.get();
        if (!map)
            continue;
        // Slots past the unit limit have no unit and stay unshadowed.
        const std::vector<int>& units = m_shadow_units[kind];
        for (std::size_t s = 0; s < units.size(); ++s)
            if (units[s] != -1)
                if (const HWLIB::Hw_texture* texture = map->get_shadow_map(static_cast<int>(s)))
                    bind_texture(texture, units[s], -1, nullptr);
    }

    if (m_jitter_unit != -1 && m_jitter_texture) {
        bind_texture(m_jitter_texture, m_jitter_unit, -1, nullptr);
        // The sampler's unit and the jitter sizes are kept by the program object once uploaded, so
        // the first activation is enough. The texture itself is bound every time.
        if (!m_activated) {
            program->set_uniform(m_jitter_location, m_jitter_unit);
            program->set_uniform(m_jitter_size_location, m_jitter_size);
            program->set_uniform(m_jitter_recipr_location, m_jitter_recipr);
        }
    }
    for (int j = 0; j < 4; ++j)
        if (m_qmc_locations[j] != -1 && m_qmc_textures[j]) {
            bind_texture(m_qmc_textures[j], m_qmc_units[j], -1, nullptr);
            if (!m_activated) {
                program->set_uniform(m_qmc_locations[j], m_qmc_units[j]);
                program->set_uniform(m_qmc_resolution_location, m_qmc_resolution[0], m_qmc_resolution[1],
                                     m_qmc_resolution[2]);
            }
        }

    Hwshader_manager* manager = m_owner->get_shader_manager();
    HWLIB::Hw_rc* rc = m_owner->get_ogl_rc();
    HWLIB::Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
    if (m_ibl_location != -1) {
        // get_ibl fills two textures, and only the diffuse one is used here.
        HWLIB::Hw_texture* diffuse = nullptr;
        HWLIB::Hw_texture* other = nullptr;
        if (manager)
            manager->get_ibl(context, key, &diffuse, &other);
        if (diffuse)
            bind_texture(diffuse, m_ibl_unit, -1, nullptr);
        if (LOG::ILogger* log = logger())
            log->debug(SYSTEM::M_HWSH, LOG::ILogger::REND, "ibl map at location: %i populating texture unit: %i",
                       m_ibl_location, m_ibl_unit);
        // The sampler gets its unit even if no map was available. Left at its default it would
        // read unit 0, and GL refuses to draw when samplers of different types point to the same
        // unit.
        if (!m_activated)
            program->set_uniform(m_ibl_location, m_ibl_unit);
    }
    if (m_ao_location != -1) {
        // While the manager reports an order-independent transparency level, a default rectangle
        // texture takes the place of the occlusion image. Otherwise the intermediate rendering is
        // used, and if there is none the unit stays as it is.
        HWLIB::Hw_texture* texture = nullptr;
        if (manager && manager->get_oit_level() != 0)
            texture = textures ? textures->get_default_texture(HWLIB::TEX_2DRECT, 0) : nullptr;
        else if (manager)
            texture = manager->get_intermediate_rendering(Hwshader_manager::Intermediate_rendering_result());
        if (texture) {
            bind_texture(texture, m_ao_unit, -1, nullptr);
            if (LOG::ILogger* log = logger())
                log->debug(SYSTEM::M_HWSH, LOG::ILogger::REND,
                           "ambient occlusion texture at location: %i populating texture unit: %i", m_ao_location,
                           m_ao_unit);
        }
        if (!m_activated)
            program->set_uniform(m_ao_location, m_ao_unit);
    }
    if (m_depth_location != -1) {
        if (!m_activated)
            program->set_uniform(m_depth_location, m_depth_unit);
        // Whether a depth layer exists can change from one activation to the next, so _using_depth
        // is uploaded every time, unlike the sampler's unit, which is sent once.
        HWLIB::Hw_texture* layer = manager ? manager->get_depth_layer() : nullptr;
        if (layer)
            bind_texture(layer, m_depth_unit, -1, nullptr);
        // Without a layer the program reads no depth (the generated code samples it only
        // while _using_depth holds), so the unit is left as it is: a stand-in bound and
        // unbound again per object would be GL work that no pixel sees.
        program->set_uniform(m_using_depth_location, layer != nullptr);
    }
    // Depends on the leaf being drawn, so it is evaluated and uploaded at each activation,
    // whatever the first-time and per-frame flags say.
    if (m_receive_shadow_location != -1)
        program->set_uniform(m_receive_shadow_location, object_receives_shadows(scene, m_owner->get_current_leaf()));
    end_texture_binds();

    // The flags change only after all uploads are done. Setting m_activated earlier would skip the
    // one-time uploads above, and an activation that fails before this point leaves the per-frame
    // flag set, so the light values are sent at the next try.
    m_program_in_use = true;
    m_activated = true;
    m_per_frame_dirty = false;
    return true;
}

} // namespace HWSHADER
} // namespace QV
