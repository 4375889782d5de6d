/*
 * Draws materials through CgFX effects. Hwshd_cgfx_path forwards to Hwshd_cgfx_imp, which exists
 * only where CgFX is supported. Per frame set_scene_states builds the default materials and fills
 * the camera state, per object set_object_states stores the transform, and activate_material then
 * finds or compiles the key's effect, falls back to a default one, hands over the values and sets
 * the pass. Effects are shared between keys with equal code and constants, while each key's values
 * are cached per scene state. The scene key comes from the transaction state, so cache lookups sit
 * between its enter_scene and leave_scene.
 */
#include "hwrender/cgfx/hwshd_cgfx_path.h"

#include "hwrender/cgfx/cg_context.h"
#include "hwrender/cgfx/cg_error.h"
#include "hwrender/cgfx/cg_parameter.h"
#include "hwrender/cgfx/cgfx_default.h"
#include "hwrender/cgfx/cgfx_effect_text.h"
#include "hwrender/cgfx/cgfx_material.h"
#include "hwrender/cgfx/cgfx_material_combi.h"
#include "hwrender/cgfx/cgfx_shader.h"
#include "hwrender/cgfx/cgfx_state.h"
#include "hwrender/cgfx/cgfx_trace.h"
#include "hwrender/cgfx/hwshd_cgfx_support.h"
#include "hwrender/cgfx/hwshd_cgfx_transaction_state.h"
#include "hwrender/hwkeys/hwshd_lights.h"
#include "hwrender/hwkeys/hwshd_material_info.h"
#include "hwrender/hwlib/hw_rc.h"
#include "hwrender/hwlib/hw_texture.h"
#include "hwrender/hwshader/hwshader_manager.h"
#include "hwrender/hwshader/hwshader_module.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "scene/element/camera.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_leaf_params.h"
#include "shaderdb/shaderdb_mgr.h"
#include "shaderdb/shaderdb_utils.h"
#include "shaderdb/shaderdb_working_set.h"
#include "softshader/simplify/simplify_shader.h"

#include <GL/gl.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace QV {
namespace HWSHADER {

namespace {

// The log module can be absent, so callers test the pointer before using it.
LOG::ILogger* logger() { return LOG::mod_log; }

// The steady clock does not follow changes of the wall clock, so the difference of two readings is
// a true duration. A single reading has no meaning of its own.
double seconds_now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A material the path compiled, with the names and keys of its code, which the binding of
// its parameters needs.
class Compiled_material : public Cgfx_material {
public:
    using Cgfx_material::Cgfx_material;
    // Filled once in create_material, before the first compilation. A recompile reads the same
    // record, so the code key, names and light information stay those the material was first made
    // with.
    Material_code_info code_info;
};

bool names_shader(const Material_key& key, Material_subtype part)
{
    return key.get_submat(part).get_shader_tag().is_valid();
}

// What the default surface is built for: the shadowed lights of the scene's objects and the
// lighting features its options switch on.
HWSHD_CGFX::Default_surface_setup default_setup(const TRAVERSE::Access_scene& scene, const Hwshader_manager* m)
{
    HWSHD_CGFX::Default_surface_setup setup;
    // Without a manager the shadowed light counts stay at the defaults of the setup struct. The
    // first argument picks the kind of light: 0 point, 1 spot, 2 infinite and 3 planar, as the
    // fields filled show.
    if (m) {
        setup.shadowed_point = m->get_max_nb_light(0, true);
        setup.shadowed_spot = m->get_max_nb_light(1, true);
        setup.shadowed_infinite = m->get_max_nb_light(2, true);
        setup.shadowed_planar = m->get_max_nb_light(3, true);
    }
    const TRAVERSE::Leaf_options& options = scene.get_scene().m_options;
    // An option switches its feature on only if the scene has it and its value is above zero; a
    // scene that carries ext_hwao_enable with value 0 counts the same as one without it.
    int hwao = 0;
    setup.ao_enable = TRAVERSE::get_scene_option(options, "ext_hwao_enable", hwao) && hwao > 0;
    setup.ao = options.ao.mode != 0;
    setup.ibl = options.ibl.mode != 0;
    setup.finalgather = options.fg.mode != 0;
    // As the GLSL default surface reads them.
    setup.screen_occlusion = (setup.ao || setup.ibl) && options.ao.gpu_technique != 0;
    int dibl = 0;
    setup.dibl = TRAVERSE::get_scene_option(options, "ext_hwdibl_enable", dibl) && dibl > 0;
    return setup;
}

// Decides whether ensure_default_materials keeps the default surface it has. A field added to the
// setup must be compared here as well, or a change in it would leave the surface built for the old
// value in use.
bool same_setup(const HWSHD_CGFX::Default_surface_setup& a, const HWSHD_CGFX::Default_surface_setup& b)
{
    return a.shadowed_spot == b.shadowed_spot && a.shadowed_infinite == b.shadowed_infinite &&
           a.shadowed_planar == b.shadowed_planar && a.shadowed_point == b.shadowed_point &&
           a.cuda_shadows == b.cuda_shadows && a.ao_enable == b.ao_enable && a.ao == b.ao && a.ibl == b.ibl &&
           a.finalgather == b.finalgather && a.screen_occlusion == b.screen_occlusion && a.dibl == b.dibl;
}

// The user type a generated volume or environment implementation declares ("struct NAME :
// IColor"), empty when the code declares none.
std::string implemented_type(const std::string& code)
{
    const std::string marker = " : IColor";
    // The name runs from behind "struct " over letters, digits and underscores, and counts only if
    // the marker follows directly. In "struct Env_1 : IColor" the name starts at 7 and ends at 12,
    // giving "Env_1". A struct without the marker sends the search on from behind its keyword.
    for (std::size_t at = code.find("struct "); at != std::string::npos; at = code.find("struct ", at + 7)) {
        const std::size_t name = at + 7;
        std::size_t end = name;
        while (end < code.size() && (std::isalnum(static_cast<unsigned char>(code[end])) || code[end] == '_'))
            ++end;
        if (end > name && code.compare(end, marker.size(), marker) == 0)
            return code.substr(name, end - name);
    }
    return std::string();
}

// The first texture-typed parameter of a shader instance, 0 when it has none.
DB::Tag first_texture(const SHADERDB::Shader_key& key, const TRAVERSE::Access_scene& scene,
                      SHADERDB::Leaf_parameter_value* value)
{
    // Walks the shader's parameters in their collected order and stops at the first tag-typed
    // value with at least one element. When there is none, `value` is left as the caller passed
    // it.
    std::vector<SHADERDB::Parameter_info> infos;
    DETAIL::Parameter_info_receiver receiver(&infos);
    SHADERDB::collect_leaf_parameters(receiver, key, scene);
    for (const SHADERDB::Parameter_info& info : infos)
        if (info.m_value.type() == SHADERDB::Leaf_parameter_value::TAG && info.m_value.get_count() > 0) {
            if (value)
                *value = info.m_value;
            // An array of textures is represented by its first tag, while the whole value has
            // already gone to the caller for binding.
            const unsigned* tags = nullptr;
            info.m_value.get_value_p(tags);
            return tags ? DB::Tag(tags[0]) : DB::Tag();
        }
    return DB::Tag();
}

} // namespace

// Holds the Cg runtime context, the two material caches, the default materials and the current
// scene and object state. It is also the owner that the transaction state is given, which supplies
// the manager and the cache eviction. The path owns it and creates it only after the support test
// has passed.
class Hwshd_cgfx_imp final : public Hwshd_cgfx_transaction_state::Owner {
public:
    explicit Hwshd_cgfx_imp(Hwshd_cgfx_path* path);
    ~Hwshd_cgfx_imp();

    const Hwshader_manager* get_manager() const override { return m_path->get_shader_manager(); }
    void evict_caches() override;

    bool activate_material(const HWLIB::Scene_context& context, const Material_key& key, int pass,
                           const HWLIB::Output_names& names, bool* more);
    void deactivate_material();
    void set_scene_states(const HWLIB::Scene_context& context, const HWLIB::View_state& view);
    void set_object_states(const TRAVERSE::Access_leaf_object& object);
    bool get_vertex_attributes(const HWLIB::Scene_context& context, const Material_key& key,
                               HWLIB::Vertex_attribute_set* attributes);
    void flush_shader_caches() { m_transaction_state.flush_caches(); }

    Cg_context* get_cg_context() const { return m_cg_context.get(); }
    const Cgfx_material* get_current_material() const { return m_current.material.get(); }
    const std::string& get_last_effect_text() const { return m_last_effect_text; }
    std::size_t get_compiled_material_count() const { return m_compiled_materials.size(); }

private:
    // Can be null, as the path may have been made without a manager; users test it and go on
    // without shadows, textures or code generation as the case requires.
    Hwshader_manager* manager() const { return m_path->get_shader_manager(); }

    Cgfx_material_combi find_material(const Material_key& key) const;
    void cache_material(const Material_key& key, const Cgfx_material_combi& combi);
    Material_reuse_key get_material_reuse_key(const Material_code_key& code, const TRAVERSE::Access_scene& scene) const
    {
        return Material_reuse_key(code, scene, false);
    }
    std::shared_ptr<Cgfx_material> find_compiled_material(Cgfx_material_instance& instance,
                                                          const TRAVERSE::Access_scene& scene);
    Cgfx_material_combi create_material(const TRAVERSE::Access_scene& scene, const Material_key& key,
                                        const HWLIB::Output_names& names);
    bool needs_recompilation(const TRAVERSE::Access_scene& scene, const Cgfx_material* material);
    void compile_material(const TRAVERSE::Access_scene& scene, Cgfx_material_instance& instance,
                          Compiled_material& material);
    std::string generate_shader_code(DB::Transaction* transaction, DB::Tag tag, bool use_cache,
                                     SHADERDB::Shaderdb_options& options);
    std::string generate_part_code(const TRAVERSE::Access_scene& scene, const Material_code_info& info,
                                   Material_subtype part, SHADERDB::Shaderdb_options& options);
    void ensure_default_materials(const TRAVERSE::Access_scene& scene);
    // The lights of the object drawn: its light list where the scene limits the lights per
    // object, else every light of the scene.
    Light_range object_lights(const TRAVERSE::Access_scene& scene);
    // Per activation of a default material: the object's lights, the key's environment
    // texture and the image-based lighting.
    void prepare_default_surface(const HWLIB::Scene_context& context, const Material_key& key);
    void prepare_default_environment(const TRAVERSE::Access_scene& scene, const Material_key& key);
    // The screen-space ambient occlusion, final gather and image-based lighting textures.
    void set_intermediate_textures(const HWLIB::Scene_context& context, Cgfx_material& material, bool same,
                                   const Material_key& key);
    void setup_builtin_environment(Cgfx_material& material, const SHADERDB::Shader_key& environment,
                                   const TRAVERSE::Access_scene& scene);
    // The default surface reflects the camera's environment, whatever the object's key names.
    void setup_camera_environment(Cgfx_material& material, const TRAVERSE::Access_scene& scene);
    void select_builtin_environment(Cgfx_material& material, DB::Tag texture,
                                    const SHADERDB::Leaf_parameter_value& value, const TRAVERSE::Access_scene& scene);

    void collect_parameters(const SHADERDB::Shader_key& key, const TRAVERSE::Access_scene& scene, bool constness,
                            std::vector<SHADERDB::Parameter_info>* infos) const;
    // With `cuda_shadows` the shadow text is made to read the manager's CUDA shadow textures.
    std::string generate_all_lights(const TRAVERSE::Access_scene& scene, SHADERDB::Shaderdb_options& options,
                                    bool cuda_shadows);
    void connect_light_shaders(const TRAVERSE::Access_scene& scene, Compiled_material& material);
    // One binding pass over a shader's parameters into the effect (or into `subshader`):
    // with `update`, literal candidates (constant ones, or all with `force_literal`) are
    // compiled in and the rest registered with the material; with an instance, the values
    // that stay parameters are kept for the fast pass.
    void bind_parameters(const std::vector<SHADERDB::Parameter_info>& infos, const std::string& prefix,
                         const SHADERDB::Shadergraph_info* graph, CGparameter subshader, Compiled_material& material,
                         Cgfx_material_instance* instance, bool update, bool force_literal, Material_subtype part,
                         DB::Transaction* transaction);
    void set_material_parameters(const TRAVERSE::Access_scene& scene, Cgfx_material_instance& instance,
                                 Compiled_material& material, bool full);
    void set_shader_parameters(const TRAVERSE::Access_scene& scene, Cgfx_material_instance& instance,
                               Compiled_material& material, Material_subtype part, bool full);

    // Not owned: the path owns this object and passes itself to the constructor.
    Hwshd_cgfx_path* m_path;
    // One reuse key can lead to several materials that have the same code but different values
    // compiled in; find_compiled_material chooses among them by those constants.
    HWSHD_CGFX::Compiled_materials m_compiled_materials;
    // For each scene state, the combis found by material key. Several combis may share one
    // compiled material, each with an instance that holds its own values.
    std::map<Scene_key, HWSHD_CGFX::Material_combis> m_scene_states;
    Cgfx_state m_scene_state;
    Cgfx_object_state m_object_state;
    // Declared after the two caches, so it would be destroyed before them. The destructor
    // therefore empties them by hand while the context still exists.
    std::unique_ptr<Cg_context> m_cg_context;
    // The combi whose pass is set, empty when none is. Its shared ownership keeps the effect alive
    // even if the caches drop it while it is being drawn.
    Cgfx_material_combi m_current;
    std::string m_vertex_profile_name;
    std::string m_fragment_profile_name;
    Cgfx_material_combi m_default_surface;
    Cgfx_material_combi m_default_environment;
    // The setup the default surface was last attempted with, whether or not that succeeded.
    // Together with the flag below it keeps a failing surface from being built again every frame.
    HWSHD_CGFX::Default_surface_setup m_default_setup;
    bool m_defaults_tried = false;
    Cg_parameter_setter m_parameter_setter;
    // Set by set_object_states and read during activation to pick the object's light list and
    // flags, so the object has to be set before its material is activated.
    TRAVERSE::Leaf_id m_current_object{TRAVERSE::Leaf_id::NO_LEAF, TRAVERSE::Leaf_id::NO_LEAF};
    Hwshd_cgfx_transaction_state m_transaction_state;
    // For parameters set by bind_parameters whose setter call returned true, the subshader they
    // belong to, null for the effect itself. The fast pass needs the owner again but has only the
    // parameter at hand.
    std::map<CGparameter, CGparameter> m_texture_owners;
    // Storage behind the range that object_lights returns when lights are not limited per object.
    // The next such call refills it, so a range must not be kept across calls.
    std::vector<std::int32_t> m_object_lights;
    // The transaction count and scene the two option flags below were read for; when either
    // differs, the flags are read again.
    std::uint32_t m_cuda_option_stamp = 0;
    DB::Tag m_cuda_option_scene;
    bool m_cuda_option_present = false;
    bool m_cuda_option = false;
    // Text of the most recent compilation, kept also when the effect failed. It is empty when no
    // main code could be generated.
    std::string m_last_effect_text;
};

Hwshd_cgfx_imp::Hwshd_cgfx_imp(Hwshd_cgfx_path* path) : m_path(path), m_transaction_state(this)
{
    HWLIB::Hw_rc* rc = manager() ? manager()->get_rc() : nullptr;
    m_cg_context.reset(new Cg_context(rc));
    // The names are copied because each compilation passes them on as generator options. A profile
    // without a name becomes an empty string.
    const char* vertex = cgGetProfileString(m_cg_context->get_vertex_profile());
    const char* fragment = cgGetProfileString(m_cg_context->get_fragment_profile());
    m_vertex_profile_name = vertex ? vertex : "";
    m_fragment_profile_name = fragment ? fragment : "";
    m_parameter_setter.set_context(m_cg_context.get());
}

Hwshd_cgfx_imp::~Hwshd_cgfx_imp()
{
    // Effects go before the runtime context that made them.
    m_current.reset();
    m_default_surface.reset();
    m_default_environment.reset();
    m_scene_states.clear();
    m_compiled_materials.clear();
    flush_shader_caches();
}

// ---- caches

Cgfx_material_combi Hwshd_cgfx_imp::find_material(const Material_key& key) const
{
    // A scene state that has no map yet and a key missing from its map both give an empty combi,
    // so callers test only is_complete(). The lookup uses find and not the index operator, which
    // would add an empty map for the scene.
    auto state = m_scene_states.find(m_transaction_state.get_scene_key());
    if (state == m_scene_states.end())
        return Cgfx_material_combi();
    auto found = state->second.find(key);
    return found == state->second.end() ? Cgfx_material_combi() : found->second;
}

void Hwshd_cgfx_imp::cache_material(const Material_key& key, const Cgfx_material_combi& combi)
{
    if (!combi.is_complete())
        return;
    // emplace leaves an entry already filed under the key as it is. A material whose effect failed
    // is filed too, so later activations find it and turn to the default material without
    // compiling again.
    m_scene_states[m_transaction_state.get_scene_key()].emplace(key, combi);
}

void Hwshd_cgfx_imp::evict_caches()
{
    // Runs of one scene keep their last two states in key order.
    std::vector<Scene_key> keys;
    // The keys are copied first because the loop below erases from the map. Neighbouring keys with
    // the same scene tag form one run.
    for (const auto& entry : m_scene_states)
        keys.push_back(entry.first);
    std::size_t begin = 0;
    while (begin < keys.size()) {
        std::size_t end = begin + 1;
        while (end < keys.size() && keys[end].get_scene_tag() == keys[begin].get_scene_tag())
            ++end;
        const std::size_t run = end - begin;
        // A scene with five cached states loses the first three and keeps the last two, and the
        // log reports 5 - 2 = 3. A run of four is left whole, so entries are dropped in groups
        // instead of one at each new state.
        if (run >= 5) {
            if (LOG::ILogger* log = logger())
                log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Evicting %d cgfx scene versions from cache.",
                           int(run - 2));
            for (std::size_t i = begin; i < end - 2; ++i)
                m_scene_states.erase(keys[i]);
        }
        begin = end;
    }
    // Combis share ownership of compiled materials: an effect dropped from the compiled map lives
    // on for as long as a combi or the current material still holds it.
    for (auto& entry : m_scene_states)
        HWSHD_CGFX::evict_material_combis(entry.second);
    HWSHD_CGFX::evict_compiled_materials(m_compiled_materials);
}

// ---- generation and compilation

void Hwshd_cgfx_imp::collect_parameters(const SHADERDB::Shader_key& key, const TRAVERSE::Access_scene& scene,
                                        bool constness, std::vector<SHADERDB::Parameter_info>* infos) const
{
    infos->clear();
    DETAIL::Parameter_info_receiver receiver(infos);
    SHADERDB::collect_leaf_parameters(receiver, key, scene);
    // Constness is worked out only on request. It tells bind_parameters which values may be
    // compiled in; looking for a reusable material needs the values alone. An empty list is
    // skipped as there is nothing to classify.
    if (constness && !infos->empty())
        SHADERDB::generate_parameter_constness_info(infos->data(), infos->data() + infos->size(), key, scene);
}

std::shared_ptr<Cgfx_material> Hwshd_cgfx_imp::find_compiled_material(Cgfx_material_instance& instance,
                                                                      const TRAVERSE::Access_scene& scene)
{
    // Equal code is not enough for sharing. A candidate also has constants compiled in, and it can
    // serve this key only if the key's values agree with them.
    const Material_reuse_key reuse = get_material_reuse_key(instance.info.get_code_key(), scene);
    auto range = m_compiled_materials.equal_range(reuse);
    if (range.first == range.second)
        return nullptr;
    std::vector<SHADERDB::Leaf_parameter_value> values[MATERIAL_PART_COUNT];
    const Material_key& key = instance.info.get_material_key();
    // Each parameter's value is pushed, without gaps, so its position equals the index that
    // bind_parameters gave to add_constant for the same part. Leaving one out would compare
    // constants with the wrong values.
    for (Material_subtype part : {ENVIRONMENT, VOLUME, SURFACE}) {
        std::vector<SHADERDB::Parameter_info> infos;
        collect_parameters(key.get_submat(part), scene, false, &infos);
        for (const SHADERDB::Parameter_info& info : infos)
            values[part].push_back(info.m_value);
    }
    for (auto it = range.first; it != range.second; ++it)
        if (it->second && it->second->match_constants(values[ENVIRONMENT], values[VOLUME], values[SURFACE]))
            return it->second;
    return nullptr;
}

Cgfx_material_combi Hwshd_cgfx_imp::create_material(const TRAVERSE::Access_scene& scene, const Material_key& key,
                                                    const HWLIB::Output_names& names)
{
    // The instance is always new because it holds the values of this one key. Two materials that
    // differ only in a colour that stays a parameter thus get one effect and two instances.
    const Material_code_key code(key, scene, Material_code_key::SHARE_ALL);
    Cgfx_material_combi combi;
    combi.instance = std::make_shared<Cgfx_material_instance>();
    combi.instance->info.set_info(code, key, scene);
    combi.instance->info.set_output_names(names);
    combi.material = find_compiled_material(*combi.instance, scene);
    // A reused effect meets an instance that holds no values yet. set_material_parameters notices
    // the difference in count and gathers them on the first activation.
    if (combi.material)
        return combi;
    auto material = std::make_shared<Compiled_material>(m_cg_context.get());
    material->code_info.set_info(code, key, names, scene.get_transaction());
    material->code_info.set_lights_info(m_transaction_state.get_global_light_code_key());
    material->set_output_names(names);
    // Filed before it is compiled, so a material that fails is not compiled again.
    m_compiled_materials.emplace(get_material_reuse_key(code, scene), material);
    // The combi is returned whether or not the compilation worked; activate_material tests the
    // effect and falls back to a default material.
    compile_material(scene, *combi.instance, *material);
    combi.material = material;
    return combi;
}

bool Hwshd_cgfx_imp::needs_recompilation(const TRAVERSE::Access_scene& scene, const Cgfx_material* material)
{
    if (!material)
        return false;
    // The light slots are sized when the effect is compiled. With two slots, an object lit by
    // three lights forces a recompile, while one lit by a single light does not.
    if (material->is_using_lights() &&
        material->get_light_slot_count() < object_lights(scene).size())
        return true;
    // The option is read once per transaction and scene: this runs at every activation.
    const std::uint32_t stamp = m_transaction_state.get_transaction_count();
    if (stamp != m_cuda_option_stamp || scene.get_scene_tag() != m_cuda_option_scene) {
        m_cuda_option_stamp = stamp;
        m_cuda_option_scene = scene.get_scene_tag();
        bool cuda = false;
        m_cuda_option_present = TRAVERSE::get_scene_option(scene.get_scene().m_options, "shadows_default_cuda", cuda);
        m_cuda_option = cuda;
    }
    // A scene that does not carry the option never causes a recompile on account of CUDA shadows.
    if (!m_cuda_option_present)
        return false;
    // Without CUDA shadow textures nothing can use them, whatever the option says.
    const bool usable = m_cuda_option && manager() && manager()->get_num_cuda_shadow_textures() != 0;
    // A mismatch in either direction counts. `usable` is the same condition under which
    // compile_material switches CUDA shadows on.
    return usable != material->is_using_cuda_shadows();
}

std::string Hwshd_cgfx_imp::generate_shader_code(DB::Transaction* transaction, DB::Tag tag, bool use_cache,
                                                 SHADERDB::Shaderdb_options& options)
{
    // Generates the Cg code of one shader with the options as they stand, or returns an empty
    // string when there is no shader, no shader database, or the generation fails. Callers treat
    // empty code as a missing part, so the failure itself is reported only in the log.
    if (!tag.is_valid())
        return std::string();
    if (use_cache)
        if (const std::string* cached = m_transaction_state.get_cached_shader(tag))
            return *cached;
    const std::string name = options.get_opt_shader_name();
    if (LOG::ILogger* log = logger())
        log->progress(SYSTEM::M_HWSH, LOG::ILogger::REND, 1, "Generating CgFX code for: %s from shader %s",
                      name.c_str(), SHADERDB::get_shader_decl_name(transaction, tag).c_str());
    const double start = seconds_now();
    std::string result;
    SHADERDB::IShader_db* db = manager() ? manager()->get_shaderdb() : nullptr;
    std::string reason;
    if (db && db->is_shader_compilable(tag, transaction, &reason)) {
        SHADERDB::Interface_ptr<VSDK::IGenerated_shader> generated(db->generate_shader(transaction, "FX", options));
        if (generated) {
            // The code can come in several pieces, which are joined in order. The buffer has one
            // zeroed byte more than the piece, so it ends as a C string even if the copied text
            // has no terminator of its own.
            for (int i = 0; i < generated->get_source_code_count(); ++i) {
                const int size = generated->get_source_code_size(i);
                if (size <= 0)
                    continue;
                std::vector<char> buffer(std::size_t(size) + 1, '\0');
                generated->get_source_code(i, buffer.data(), size);
                result += buffer.data();
            }
        } else if (LOG::ILogger* log = logger()) {
            log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 23,
                       "An error happened when generating the Korvid shader %s to CgFX, a default shader will be used.",
                       SHADERDB::get_shader_info(name, tag, transaction).c_str());
        }
    } else if (LOG::ILogger* log = logger()) {
        log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 24, "Compilation of hw shader (cgfx) not possible. %s",
                   reason.c_str());
    }
    // The cache key is the tag alone, so sharing suits only code that the options do not alter
    // between calls. An empty result is stored as well, which spares another attempt at a shader
    // that has just failed.
    if (use_cache)
        m_transaction_state.cache_shader(tag, result);
    if (LOG::ILogger* log = logger())
        log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Compiling Korvid to Cg: %f seconds\n", seconds_now() - start);
    return result;
}

std::string Hwshd_cgfx_imp::generate_part_code(const TRAVERSE::Access_scene& scene, const Material_code_info& info,
                                               Material_subtype part, SHADERDB::Shaderdb_options& options)
{
    // The SURFACE slot stands for the material's main part, whatever that is. For a material whose
    // main part is a volume, asking for SURFACE generates the volume shader, and asking for VOLUME
    // returns nothing, so the code does not end up in the effect twice.
    const Material_subtype main = info.get_main_subtype();
    if (main >= MATERIAL_PART_COUNT)
        return std::string();
    if (part != SURFACE && part == main)
        return std::string();
    const Material_subtype generated = part == SURFACE ? main : part;
    const Material_code_info::Shader_info& shader = info.get_shader_info(generated);
    if (!shader.tag.is_valid())
        return std::string();
    DB::Transaction* transaction = scene.get_transaction();
    const std::string name = SHADERDB::get_shader_inst_name(transaction, shader.tag);
    // The shader type names the slot the code will fill, and real_shader_type the kind of the main
    // shader. They differ for a volume or environment that is generated in the surface slot.
    options.set_opt_shader_type(material_subtype_name(part));
    options.set_opt_shader_tag(shader.tag);
    options.set_opt_shader_name(name);
    options.set_opt_extra("real_shader_type", material_subtype_name(main));
    // The main part is generated anew each time; the others are shared within a transaction.
    return generate_shader_code(transaction, shader.tag, part != SURFACE, options);
}

// Generates the parts, joins them to one effect text and creates the effect from it. Light shaders
// and subshaders are then connected, since their parameters can be looked up only through a
// connected struct, and constants are made literal before validate() runs. The samplers and state
// parameters are set up last, and only on an effect that is valid. The instance receives the
// values that stay parameters along the way.
void Hwshd_cgfx_imp::compile_material(const TRAVERSE::Access_scene& scene, Cgfx_material_instance& instance,
                                      Compiled_material& material)
{
    const TRAVERSE::Leaf_options& render = scene.get_scene().m_options;
    const Material_subtype main = material.code_info.get_main_subtype();
    // One options object serves the parts and the light shaders. Settings stay in it from one
    // generation to the next, so a later step has to overwrite whatever should not carry over.
    SHADERDB::Shaderdb_options options;
    options.set_opt_extra("vertex_shader_profile", m_vertex_profile_name.c_str());
    options.set_opt_extra("fragment_shader_profile", m_fragment_profile_name.c_str());
    options.set_opt_extra("interfaces", "true");
    options.set_opt_extra("two_sided", "true");
    options.set_opt_extra("use_oit", m_path->is_feature_supported(HWLIB::Shading_feature::ORDER_INDEPENDENT_TRANSPARENCY)
                                         ? "true"
                                         : "false");
    options.set_opt_extra("use_jitter", "true");
    options.set_opt_extra("use_clip_dist", "true");
    options.set_opt_extra("generate_texture_parameters", "true");
    options.set_opt_extra("generate_sampler_states", "true");
    options.set_opt_extra("alpha_transparency",
                          manager() && manager()->get_alpha_transparency() && (main == SURFACE || main == VOLUME)
                              ? "true"
                              : "false");
    options.set_opt_extra("supersampling_based_raster_position", "true");
    options.set_opt_extra("max_number_of_varying_texture_coords", "8");
    options.set_opt_extra("max_number_of_sample_iterations", "32");
    options.set_opt_extra("use_sampling_iterator", "true");
    options.set_opt_extra("output_names", instance.info.get_output_names().get_single_string().c_str());
    // Occlusion and final gather come from the screen-aligned textures of the GPU's own
    // renderings, or from the values the renderer hands per vertex.
    auto occlusion = [&] {
        if (render.ao.gpu_technique != 0) {
            options.set_opt_extra("use_screen_aligned_occlusion_texture", "true");
        } else {
            options.set_opt_extra("use_vertex_based_ambient_occlusion", "true");
            options.set_opt_extra("vs_binding_occlusion", "ATTR1");
        }
    };
    if (render.ao.mode != 0)
        occlusion();
    if (render.ibl.mode != 0) {
        options.set_opt_extra("use_ibl", "true");
        // With ambient occlusion on, the call above has already set the occlusion options;
        // image-based lighting alone still needs them.
        if (render.ao.mode == 0)
            occlusion();
    }
    if (render.fg.mode != 0) {
        if (render.fg.gpu_technique != 0) {
            // Values per vertex travel in attributes 6 and 7, which this path uses only where
            // profile vp30 or vp40 is available. Otherwise the effect is built without final
            // gather and a warning says so.
            options.set_opt_extra("use_screen_aligned_final_gather_texture", "true");
        } else if (cgGLIsProfileSupported(CG_PROFILE_VP30) || cgGLIsProfileSupported(CG_PROFILE_VP40)) {
            options.set_opt_extra("use_vertex_based_irradiance", "true");
            options.set_opt_extra("vs_binding_irradiance_front", "ATTR6");
            options.set_opt_extra("vs_binding_irradiance_back", "ATTR7");
        } else if (LOG::ILogger* log = LOG::mod_log) {
            log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 54,
                         "Cannot pass vertex-based finalgather values with the shader because the Cg profile vp30 "
                         "seems not been supported. ");
        }
    }
    const bool legacy_area = render.light_shader_area_scaling_legacy;
    options.set_opt_extra("use_light_area_scaling", legacy_area ? "false" : "true");
    bool cuda = false;
    // The option alone does not suffice: the manager must also have CUDA shadow textures. The flag
    // is kept on the material so that needs_recompilation can compare it with the scene's later
    // state.
    if (manager() && manager()->get_num_cuda_shadow_textures() != 0 &&
        TRAVERSE::get_scene_option(render, "shadows_default_cuda", cuda) && cuda) {
        options.set_opt_extra("use_cuda_shadows", "true");
        material.set_is_using_cuda_shadows(true);
    }

    // The volume comes first because the surface code has to be told whether there is one to
    // evaluate. eval_volume is true only if the shader is named and its code was really generated.
    std::string volume = generate_part_code(scene, material.code_info, VOLUME, options);
    options.set_opt_extra("eval_volume", material.code_info.get_shader_info(VOLUME).tag.is_valid() && !volume.empty()
                                             ? "true"
                                             : "false");
    std::string environment = generate_part_code(scene, material.code_info, ENVIRONMENT, options);
    // Without code of its own, an environment the surface needs reads its texture through a
    // built-in environment type.
    const bool builtin = environment.empty() && material.code_info.get_shader_info(ENVIRONMENT).tag.is_valid() &&
                         main != ENVIRONMENT;
    Cgfx_builtin_environment& builtin_environment = material.get_builtin_environment();
    // A recompile starts without the earlier selection, because set_material_parameters takes a
    // non-empty name to mean that a built-in environment is in use.
    builtin_environment.invalidate();
    if (builtin) {
        const DB::Tag texture =
            first_texture(instance.info.get_material_key().get_submat(ENVIRONMENT), scene, nullptr);
        builtin_environment.select_shader(texture, scene, manager() ? manager()->get_rc() : nullptr);
        // The selected name becomes the name of a built-in text by putting "cgfx_" in front. If
        // nothing was selected, the environment part stays empty.
        if (!builtin_environment.get_name().empty())
            environment = Hwshader_module::get_builtin_shader(("cgfx_" + builtin_environment.get_name()).c_str());
    }
    const std::string volume_type = implemented_type(volume);
    // Generated code declares its own type, whose name is found in the text and used to connect
    // the subshader. A built-in environment passes an empty name instead.
    const std::string environment_type = builtin ? std::string() : implemented_type(environment);
    const std::string main_code = generate_part_code(scene, material.code_info, SURFACE, options);
    m_last_effect_text.clear();
    // Without main code no effect is created here, and the cleared text shows that nothing was
    // assembled.
    if (main_code.empty())
        return;

    HWSHD_CGFX::Effect_parts parts;
    parts.main = main_code;
    parts.volume = volume;
    parts.environment = environment;
    parts.main_is_surface = main == SURFACE;
    const Hwshader_manager* m = manager();
    // Generated light shaders go in only for a surface, with the manager's switch on and at least
    // one active light. connect_light_shaders provides for a scene without active lights
    // separately.
    if (main == SURFACE && m && m->get_use_light_korvid() && count_active_lights(scene) != 0) {
        parts.light_shaders = true;
        parts.lights = generate_all_lights(scene, options, material.is_using_cuda_shadows());
    }
    // Spot, infinite and planar lights share the flat shadow maps, while point lights need cube
    // maps. Two shadowed spots, one infinite light and two point lights give three maps and two
    // cube maps.
    parts.shadowed_maps = m ? m->get_max_nb_light(1, true) + m->get_max_nb_light(2, true) + m->get_max_nb_light(3, true)
                            : 0;
    parts.shadowed_cube_maps = m ? m->get_max_nb_light(0, true) : 0;
    bool compiled[MATERIAL_PART_COUNT] = {false, false, false};
    const std::string text = HWSHD_CGFX::assemble_effect(parts, compiled);
    m_last_effect_text = text;
    if (text.empty())
        return;
    // Records which parts the assembled text really contains. set_material_parameters binds the
    // values of an environment or volume only if its part is marked here.
    for (Material_subtype part : {SURFACE, VOLUME, ENVIRONMENT})
        material.set_is_compiled(part, compiled[part]);

    SHADERDB::IShader_db* db = manager() ? manager()->get_shaderdb() : nullptr;
    // Must come before any binding: bind_parameters turns shader parameter names into Cg names
    // through this mapping.
    material.code_info.initialize_shader_parameter_mapping(db);
    const double start = seconds_now();
    const bool made = material.create(text.c_str());
    if (made && material.get_fx()->is_valid(true)) {
        connect_light_shaders(scene, material);
        material.connect_compiled_subshader(ENVIRONMENT, environment_type.c_str());
        material.connect_compiled_subshader(VOLUME, volume_type.c_str());
        set_material_parameters(scene, instance, material, true);
        material.get_fx()->validate();
        if (LOG::ILogger* log = logger())
            log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Compiling Cg to GPU: %f seconds\n", seconds_now() - start);
    }
    // Tested again because validation can fail an effect that was created without error. The
    // compiler's listing is cut at newlines so that each message becomes a log entry of its own;
    // blank lines are left out.
    if (!made || !material.get_fx()->is_valid(false)) {
        const char* listing = cgGetLastListing(m_cg_context->get_cgcontext());
        if (listing && *listing && logger()) {
            const char* line = listing;
            while (*line) {
                const char* end = std::strchr(line, '\n');
                const std::string one = end ? std::string(line, end) : std::string(line);
                if (!one.empty())
                    logger()->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 14, "Cg compiler error:  %s", one.c_str());
                if (!end)
                    break;
                line = end + 1;
            }
        }
    }
    SYSTEM::Access_module<Hwshader_module> module;
    SHADERDB::Shaderdb_module* db_module = m ? m->get_shaderdb_module() : nullptr;
    // This stands behind both outcomes, so with tracing on a failed effect leaves its text behind
    // for study as well.
    if (module.get() && module->get_korvid_trace_mode() && db_module)
        HWSHD_CGFX::write_traces(db_module->get_temp_path_prefix(), material.code_info.get_material_name(), text,
                                 material);
    if (made && material.get_fx()->is_valid(false)) {
        material.init_qmc_sample_iterator_textures();
        material.init_state_parameters();
    }
}

// ---- parameters

void Hwshd_cgfx_imp::set_material_parameters(const TRAVERSE::Access_scene& scene, Cgfx_material_instance& instance,
                                             Compiled_material& material, bool full)
{
    // Works in one of two ways. If the instance holds exactly as many values as the material has
    // registered parameters, they are paired by position and set directly. Otherwise the values
    // are collected anew from the scene, part by part.
    if (instance.info.get_main_subtype() >= MATERIAL_PART_COUNT)
        return;
    material.update_ior(instance.info.get_ior());
    const auto values = instance.values.get_values();
    const std::size_t held = std::size_t(values.second - values.first);
    const std::vector<CGparameter>& parameters = material.get_cg_params();
    // The built-in environment's texture is not among the instance's values, so it is set on each
    // call. Another instance sharing this effect may have left its own texture there.
    const bool builtin = !material.get_builtin_environment().get_name().empty();
    if (builtin) {
        SHADERDB::Leaf_parameter_value value;
        first_texture(instance.info.get_material_key().get_submat(ENVIRONMENT), scene, &value);
        CGparameter subshader = material.get_subshader(ENVIRONMENT);
        if (CGparameter member = subshader ? cgGetNamedStructParameter(subshader, "Env_texture") : nullptr)
            m_parameter_setter.set_cg_parameter(member, subshader, value, scene.get_transaction());
    }
    // A new instance on a shared effect holds nothing: with five registered parameters 0 differs
    // from 5, and the values are gathered. On the next activation five meet five and the fast pass
    // below is taken.
    if (full || held != parameters.size()) {
        instance.values.clear();
        const Material_subtype main = instance.info.get_main_subtype();
        // Environment, volume, main part: parameters are registered and values kept in this order.
        // Both lists rely on it, because the fast pass pairs value i with parameter i. An
        // environment or volume that is itself the main part is bound once, by the last call.
        if (main != ENVIRONMENT && material.get_is_compiled(ENVIRONMENT) && !builtin)
            set_shader_parameters(scene, instance, material, ENVIRONMENT, full);
        if (main != VOLUME && material.get_is_compiled(VOLUME))
            set_shader_parameters(scene, instance, material, VOLUME, full);
        set_shader_parameters(scene, instance, material, main, full);
        return;
    }
    DB::Transaction* transaction = scene.get_transaction();
    for (std::size_t i = 0; i < held; ++i) {
        const SHADERDB::Leaf_parameter_value& value = values.first[i];
        CGparameter owner = nullptr;
        // Only texture values need their owner, so the map is not searched for numbers and
        // colours. A parameter without an entry is set with a null owner.
        if (value.type() == SHADERDB::Leaf_parameter_value::TAG) {
            auto found = m_texture_owners.find(parameters[i]);
            owner = found == m_texture_owners.end() ? nullptr : found->second;
        }
        m_parameter_setter.set_cg_parameter(parameters[i], owner, value, transaction);
    }
}

void Hwshd_cgfx_imp::set_shader_parameters(const TRAVERSE::Access_scene& scene, Cgfx_material_instance& instance,
                                           Compiled_material& material, Material_subtype part, bool full)
{
    const SHADERDB::Shader_key key = instance.info.get_material_key().get_submat(part);
    if (!key.get_shader_tag().is_valid())
        return;
    std::vector<SHADERDB::Parameter_info> infos;
    // `full` asks for constness too, since only a compilation decides which values become
    // literals. A later pass reads that decision back from the effect.
    collect_parameters(key, scene, full, &infos);
    const Material_code_info& code = material.code_info;
    const std::string& name = code.get_material_instance_name(part);
    // A material with an instance name takes its node names from the material's own graph and uses
    // that name as prefix. Without one, the part's shader graph and its subname are used.
    const SHADERDB::Shadergraph_info* graph =
        name.empty() ? code.get_shader_info(part).shadergraph.get() : code.get_kvd_material_shadergraph_info();
    const std::string prefix = name.empty() ? code.get_subname(part, false) : name;
    // The main part's parameters belong to the effect itself, shown by a null subshader; those of
    // an environment or volume are members of the connected struct. If that struct was not
    // connected there is nothing to bind to, and the part is skipped.
    CGparameter subshader = part == instance.info.get_main_subtype() ? nullptr : material.get_subshader(part);
    if (part != instance.info.get_main_subtype() && !subshader)
        return;
    bind_parameters(infos, prefix, graph, subshader, material, &instance, full, false, part, scene.get_transaction());
}

void Hwshd_cgfx_imp::bind_parameters(const std::vector<SHADERDB::Parameter_info>& infos, const std::string& prefix,
                                     const SHADERDB::Shadergraph_info* graph, CGparameter subshader,
                                     Compiled_material& material, Cgfx_material_instance* instance, bool update,
                                     bool force_literal, Material_subtype part, DB::Transaction* transaction)
{
    const Material_code_info& code = material.code_info;
    static const std::vector<std::string> no_nodes;
    const std::vector<std::string>& nodes = graph ? graph->get_names() : no_nodes;
    const std::size_t node_count = nodes.size();
    for (std::size_t i = 0; i < infos.size(); ++i) {
        const SHADERDB::Parameter_info& info = infos[i];
        const int k = info.m_node_number;
        std::string node;
        bool has_node = false;
        // Node numbers start at 1, so node 3 takes nodes[2]. Node 1 without a graph uses the
        // prefix. A number beyond the graph's names leaves the node unnamed, and a number below 1
        // marks a parameter that belongs to no node.
        if (k == 1) {
            if (!graph) {
                node = prefix;
                has_node = true;
            } else if (node_count > 0) {
                node = nodes[0];
                has_node = true;
            }
        } else if (k > 1 && graph && std::size_t(k - 1) < node_count) {
            node = nodes[std::size_t(k - 1)];
            has_node = true;
        }
        bool flagged = false;
        const std::string cg_name = get_cg_parameter_name(info.m_name, has_node ? node.c_str() : nullptr, k >= 1,
                                                          code.get_shader_parameter_mapping(), &flagged);
        CGparameter parameter = material.get_parameter(subshader, cg_name.c_str());
        // Skipping a missing parameter keeps neither its value nor its handle, so the lists used
        // by the fast pass stay in step.
        if (!parameter) {
            if (!flagged)
                if (LOG::ILogger* log = logger())
                    log->info(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Cg parameter not found '%s' (may be literal).",
                              cg_name.c_str());
            continue;
        }
        bool literal = false;
        // While compiling, a constant becomes a literal unless it is a struct, a sampler or an
        // object, which stay parameters. In later passes the variability set back then is read
        // from the effect, so both passes sort the parameters alike.
        if (update) {
            const CGparameterclass kind = cgGetParameterClass(parameter);
            literal = (info.m_is_constant || force_literal) && kind != CG_PARAMETERCLASS_STRUCT &&
                      kind != CG_PARAMETERCLASS_SAMPLER && kind != CG_PARAMETERCLASS_OBJECT;
        } else {
            literal = cgGetParameterVariability(parameter) == CG_LITERAL;
        }
        // A literal's value is remembered with its part and its index in the full parameter list,
        // by which match_constants later judges whether another key can share the effect.
        if (update && instance) {
            if (literal)
                material.add_constant(parameter, info.m_value, part, unsigned(i));
            else
                material.add_parameter(parameter);
        }
        // Kept in every pass, while parameters are registered only during compilation. As both
        // leave out the same literals, value i belongs to registered parameter i.
        if (instance && !literal)
            instance->values.add(info.m_value);
        // The value is already compiled into the program, so there is nothing left to set.
        if (literal && !update)
            continue;
        if (literal)
            cgSetParameterVariability(parameter, CG_LITERAL);
        // A true result makes the setter's parameter one whose owner the fast pass will ask for.
        if (m_parameter_setter.set_cg_parameter(parameter, subshader, info.m_value, transaction))
            m_texture_owners[parameter] = subshader;
    }
}

// ---- light shaders

std::string Hwshd_cgfx_imp::generate_all_lights(const TRAVERSE::Access_scene& scene,
                                                SHADERDB::Shaderdb_options& options, bool cuda_shadows)
{
    // These settings overwrite what the main part left in the shared options, so this has to run
    // after the surface code was generated.
    options.set_opt_shader_type("light");
    options.set_opt_extra("real_shader_type", "light");
    options.set_opt_extra("primary_output", "");
    std::string text = std::string(cuda_shadows ? "#define CGFX_USE_CUDA_SHADOWS\n" : "") +
                       Hwshader_module::get_builtin_shader("cgfx_shadowmap_functions") +
                       Hwshader_module::get_builtin_shader("cgfx_shadowmap");
    DB::Transaction* transaction = scene.get_transaction();
    std::set<std::string> emitted;
    const std::uint64_t count = scene.nr_of_lights();
    for (std::uint64_t i = 0; i < count; ++i) {
        const TRAVERSE::Access_leaf_light& light = scene.get_leaf_light(std::uint32_t(i));
        // The same test decides in connect_light_shaders which lights get a slot. If the two
        // differed, a slot could ask for a type whose code is not in the text.
        if (!light.get_record() || !is_light_active(light, scene))
            continue;
        const DB::Tag tag = light_shader_key(light, scene).get_shader_tag();
        if (!tag.is_valid()) {
            const char* name = transaction ? transaction->tag_to_name(light.get_record()->m_tag) : nullptr;
            if (LOG::ILogger* log = logger())
                log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 52, "No light shader for %s", name ? name : "");
            continue;
        }
        const std::string index = std::to_string(i);
        text += "//-------- [begin light " + index + " ]\n";
        const std::string name = get_light_shader_name(light);
        // Lights that share a shader name share its code. If lights 0 and 2 have the same name,
        // the struct is written for light 0 and light 2 gets only a remark, because a second
        // definition of the type would not compile.
        if (!emitted.insert(name).second) {
            text += "// Uses code of " + name + "\n";
        } else {
            options.set_opt_shader_name(name);
            options.set_opt_shader_tag(tag);
            options.set_opt_extra("material_component", SHADERDB::get_material_component(tag, transaction).c_str());
            const std::string code = generate_shader_code(transaction, tag, true, options);
            // A light whose code fails leaves a remark in the text and the others go on, so one
            // bad light shader does not remove the rest.
            if (code.empty()) {
                if (LOG::ILogger* log = logger())
                    log->warning(SYSTEM::M_HWSH, LOG::ILogger::REND, 50, "Could not generate light shader %d", int(i));
                text += "// Code could not be generated.\n";
            } else {
                text += code;
            }
        }
        text += "//-------- [end light " + index + " ]\n";
    }
    return text;
}

void Hwshd_cgfx_imp::connect_light_shaders(const TRAVERSE::Access_scene& scene, Compiled_material& material)
{
    CGparameter array = material.get_light_shaders_parameter();
    Hwshader_manager* m = manager();
    // An effect without a light array uses no lights and needs no connections.
    if (!array || !m)
        return;
    material.init_shadowmapping();
    // Without generated light shaders the array is filled with default lights, one for each light
    // of the current object and at least one even when it has none.
    if (!m->get_use_light_korvid()) {
        material.create_default_lights(std::max<int>(1, int(object_lights(scene).size())));
        return;
    }
    const int n = int(count_active_lights(scene));
    // The array has no size in the effect text's interface until it is set here, and elements can
    // be connected only afterwards. At least one element is kept, so zero active lights still give
    // a usable array.
    cgSetArraySize(array, std::max(n, 1));
    if (CGparameter cuda = material.get_cuda_shadows_parameter())
        cgSetArraySize(cuda, 1);
    // With no active light the single slot still needs an implementation. It gets the default
    // light with a black colour and an unshadowing "White" shadow, and the material is marked so
    // that the slot is known as a dummy.
    if (n == 0) {
        CGparameter element = material.connect_shader("default_light", cgGetArrayParameter(array, 0));
        if (CGparameter colour = element ? cgGetNamedStructParameter(element, "__color") : nullptr) {
            const float black[4] = {0, 0, 0, 0};
            cgSetParameter4fv(colour, black);
        }
        material.init_light_state_parameters(0, element);
        if (CGparameter shadow = element ? material.get_light_shadow_parameter(element) : nullptr)
            material.connect_shader("White", shadow);
        material.set_is_dummy_light(true);
        return;
    }
    material.set_is_dummy_light(false);
    DB::Transaction* transaction = scene.get_transaction();
    const std::vector<Cgfx_light_state>& states = m_transaction_state.get_light_states();
    // Slots count active lights while i counts the scene's lights. With lights 0, 1 and 2 and
    // light 1 inactive, slots 0 and 1 hold lights 0 and 2. Light states are indexed by i, the
    // effect's array by slot.
    std::size_t slot = 0;
    const std::uint64_t count = scene.nr_of_lights();
    for (std::uint64_t i = 0; i < count && slot < std::size_t(n); ++i) {
        const TRAVERSE::Access_leaf_light& light = scene.get_leaf_light(std::uint32_t(i));
        if (!light.get_record() || !is_light_active(light, scene))
            continue;
        const SHADERDB::Shader_key key = light_shader_key(light, scene);
        const std::string name = get_light_shader_name(light);
        CGparameter element = material.connect_shader(name.c_str(), cgGetArrayParameter(array, int(slot)));
        // Light parameters are bound with force_literal and without an instance: numeric values
        // are compiled in and nothing is kept for the fast pass.
        if (element && key.get_shader_tag().is_valid()) {
            Cg_error_scope scope(material.get_fx(), "set_shader_parameter", "light");
            std::vector<SHADERDB::Parameter_info> infos;
            collect_parameters(key, scene, true, &infos);
            bind_parameters(infos, get_light_shader_parameter_prefix(key.get_shader_tag(), transaction), nullptr,
                            element, material, nullptr, true, true, SHADERGRAPH, transaction);
        }
        material.init_light_state_parameters(slot, element);
        // The state list may be shorter than the scene's light list. A light beyond its end is
        // connected as type 0, with a shadow map assumed but no shadow.
        const Cgfx_light_state* state = i < states.size() ? &states[std::size_t(i)] : nullptr;
        CGparameter shadow = material.connect_light_shadow(element, state ? state->type : 0,
                                                           state ? state->uses_shadow_map != 0 : true, *m,
                                                           std::size_t(i), false, state && state->shadow);
        material.init_shadowmap_parameters(slot, shadow);
        // Advances even if the light's shader could not be connected, so the slots of the lights
        // behind it do not shift.
        ++slot;
    }
}

// ---- per frame and per object

void Hwshd_cgfx_imp::ensure_default_materials(const TRAVERSE::Access_scene& scene)
{
    const HWSHD_CGFX::Default_surface_setup setup = default_setup(scene, manager());
    // A scene with other shadowed lights or lighting features needs a surface built for them.
    if (m_defaults_tried && same_setup(setup, m_default_setup))
        return;
    // Set before building, so a setup that fails is tried once and not again until the setup
    // changes.
    m_defaults_tried = true;
    m_default_setup = setup;
    // A default material that is being drawn has its pass taken down before the members change,
    // because m_current would otherwise keep the replaced surface active.
    if (m_current.material && (m_current.material == m_default_surface.material ||
                               m_current.material == m_default_environment.material))
        deactivate_material();
    m_default_surface.reset();
    const std::string surface_text = HWSHD_CGFX::default_surface_text(setup, *m_cg_context);
    auto surface = std::make_shared<Cgfx_default>(m_cg_context.get());
    if (surface->create(surface_text.c_str())) {
        surface->init_default_shader_parameters();
        // Starts with the manager's largest light count, or one slot if that is zero or there is
        // no manager. prepare_default_surface adds slots later for an object that needs more.
        surface->create_default_lights(std::max(1, manager() ? manager()->get_max_nb_light(4, false) : 1));
        surface->connect_compiled_subshader(ENVIRONMENT, nullptr);
        surface->get_fx()->validate();
    }
    if (surface->is_fx_valid()) {
        surface->init_qmc_sample_iterator_textures();
        surface->init_state_parameters();
        // The soft shadows of the default lights read the jitter texture.
        surface->init_shadowmapping();
        // Default materials have no values of their own, but the empty instance makes the combi
        // complete, which the activation tests for.
        m_default_surface.instance = std::make_shared<Cgfx_material_instance>();
        m_default_surface.material = surface;
    } else if (LOG::ILogger* log = logger()) {
        const char* listing = cgGetLastListing(m_cg_context->get_cgcontext());
        log->error(SYSTEM::M_HWSH, LOG::ILogger::REND, 14, "The default CgFX surface could not be made: %s",
                   listing ? listing : "");
    }
    // The default environment does not depend on the setup, so once made it is kept when the
    // surface is rebuilt. If it failed, the next change of setup tries it again.
    if (m_default_environment.is_complete())
        return;
    const std::string environment_text = HWSHD_CGFX::default_environment_text(*m_cg_context);
    auto environment = std::make_shared<Cgfx_material>(m_cg_context.get());
    if (environment->create(environment_text.c_str())) {
        environment->connect_compiled_subshader(ENVIRONMENT, nullptr);
        environment->get_fx()->validate();
    }
    if (environment->is_fx_valid()) {
        environment->init_state_parameters();
        m_default_environment.instance = std::make_shared<Cgfx_material_instance>();
        m_default_environment.material = environment;
    }
}

Light_range Hwshd_cgfx_imp::object_lights(const TRAVERSE::Access_scene& scene)
{
    const Hwshader_manager* m = manager();
    // With a limit in force, the manager holds a list for each object, and the one of the object
    // last set is returned.
    if (m && scene.get_scene().m_options.light_max_count != 0)
        return m->get_light_list(m_current_object);
    m_object_lights.clear();
    const std::uint64_t count = scene.nr_of_lights();
    // Light indices are stored as 32-bit signed numbers, and the bound keeps them from turning
    // negative.
    for (std::uint64_t i = 0; i < count && i < 0x7FFFFFFF; ++i)
        m_object_lights.push_back(std::int32_t(i));
    Light_range range;
    // A scene without lights returns the range as constructed and does not take pointers into an
    // empty vector.
    if (!m_object_lights.empty()) {
        range.first = m_object_lights.data();
        range.last = m_object_lights.data() + m_object_lights.size();
    }
    return range;
}

void Hwshd_cgfx_imp::setup_builtin_environment(Cgfx_material& material, const SHADERDB::Shader_key& environment,
                                               const TRAVERSE::Access_scene& scene)
{
    SHADERDB::Leaf_parameter_value value;
    // A texture among the shader's own parameters comes first; the simplified form is asked only
    // when there is none.
    DB::Tag texture = environment.get_shader_tag().is_valid() ? first_texture(environment, scene, &value) : DB::Tag();
    // An environment whose shader takes no texture may name one in its simplified form, as the
    // GLSL default environment reads it.
    if (!texture.is_valid() && environment.get_shader_tag().is_valid()) {
        const TRAVERSE::Leaf_func* function = scene.function_ptr(environment.get_leaf_id());
        if (function && function->m_simplified && function->m_simplified->texture.is_valid()) {
            texture = function->m_simplified->texture;
            // The tag is wrapped as a parameter value of one element, so that both sources reach
            // the setter in the same form.
            const unsigned tag = texture.get_uint();
            value = SHADERDB::Leaf_parameter_value(&tag, 1, 0);
        }
    }
    select_builtin_environment(material, texture, value, scene);
}

void Hwshd_cgfx_imp::setup_camera_environment(Cgfx_material& material, const TRAVERSE::Access_scene& scene)
{
    DB::Tag texture;
    SHADERDB::Leaf_parameter_value value;
    // Here the texture comes only from the simplified form of the camera's environment function;
    // its shader parameters are not searched. Without a camera, function or texture the selection
    // still runs with an invalid tag, so that an environment chosen for an earlier frame does not
    // simply stay.
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(scene.get_scene().m_camera, scene.get_transaction());
    if (leaf.get_ptr()) {
        const TRAVERSE::Leaf_func* function = scene.function_ptr(
            TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, leaf->m_camera.m_environment_function));
        if (function && function->m_simplified && function->m_simplified->texture.is_valid()) {
            texture = function->m_simplified->texture;
            const unsigned tag = texture.get_uint();
            value = SHADERDB::Leaf_parameter_value(&tag, 1, 0);
        }
    }
    select_builtin_environment(material, texture, value, scene);
}

void Hwshd_cgfx_imp::select_builtin_environment(Cgfx_material& material, DB::Tag texture,
                                                const SHADERDB::Leaf_parameter_value& value,
                                                const TRAVERSE::Access_scene& scene)
{
    Cgfx_builtin_environment& builtin = material.get_builtin_environment();
    // Held as a copy, since the selection below may change the name it is compared with.
    const std::string before = builtin.get_name();

    builtin.select_shader(texture, scene, manager() ? manager()->get_rc() : nullptr);
    // The subshader is connected again only when the type changes. An empty name marks the
    // environment as absent from the effect.
    if (builtin.get_name() != before) {
        material.set_is_compiled(ENVIRONMENT, !builtin.get_name().empty());
        material.connect_compiled_subshader(ENVIRONMENT, nullptr);
    }
    CGparameter subshader = material.get_subshader(ENVIRONMENT);
    CGparameter member = subshader && !builtin.get_name().empty() ? cgGetNamedStructParameter(subshader, "Env_texture")
                                                                  : nullptr;

    // Set even if the type stayed the same, because two environments of one type can still differ
    // in their texture.
    if (member)
        m_parameter_setter.set_cg_parameter(member, subshader, value, scene.get_transaction());
}

void Hwshd_cgfx_imp::prepare_default_surface(const HWLIB::Scene_context& context, const Material_key& key)
{
    Hwshader_manager* m = manager();
    auto* material = static_cast<Cgfx_default*>(m_default_surface.material.get());
    if (!m || !material)
        return;
    // An object with more lights than the surface has slots gets more.
    const std::size_t lights = object_lights(context.get_access_scene()).size();
    // Slots are only ever added here: after an object with eight lights the surface keeps eight,
    // and the next object with two uses it without another change.
    if (material->get_light_slot_count() < lights)
        material->create_default_lights(int(lights));
    const std::shared_ptr<SSHAD::Simplify_shader> shading = m->get_surface_shading_info(context, key);
    unsigned texture_name = 0;
    HWLIB::Hw_rc* rc = m->get_rc();
    HWLIB::Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
    // Texture name 0 means that the surface has no texture. A texture that is named but cannot be
    // obtained is replaced by the white default, so the surface is still drawn as a textured one.
    if (shading && shading->texture.is_valid() && textures) {
        HWLIB::Hw_texture* texture =
            textures->get_hwtexture_from_texture(shading->texture, context.get_transaction(), HWLIB::TEX_2D);
        if (!texture)
            texture = textures->get_default_texture(HWLIB::TEX_2D, HWLIB::Hw_texture_manager::PATTERN_WHITE);
        texture_name = texture ? texture->get_api_texture() : 0;
    }
    Cg_error_scope scope(material->get_fx(), "update_default_shader_parameters", "");
    material->update_default_shader_parameters(shading.get(), texture_name);
    if (m_default_setup.dibl) {
        // The frame's sky visibility, when the frame drew it; without it the surface is open.
        CGeffect effect = material->get_fx()->get_effect();
        HWLIB::Hw_texture* dibl = m->get_dibl_tex();
        // The effect is built for sky visibility as soon as the option is on, but a given frame
        // may not have drawn it. This switch tells the program whether the texture set below can
        // be read.
        if (CGparameter using_dibl = effect ? cgGetNamedEffectParameter(effect, "__using_dibl") : nullptr)
            cgSetParameter1i(using_dibl, dibl ? 1 : 0);
        CGparameter parameter = effect ? cgGetNamedEffectParameter(effect, "__dibl_texture") : nullptr;
        if (parameter && dibl)
            m_cg_context->set_texture(parameter, dibl->get_api_texture());
    }
    if (m_default_setup.ibl) {
        HWLIB::Hw_texture* first = nullptr;
        HWLIB::Hw_texture* second = nullptr;
        m->get_ibl(context, key, &first, &second);
        CGeffect effect = material->get_fx()->get_effect();
        const struct {
            const char* name;
            HWLIB::Hw_texture* texture;
        } maps[2] = {{"_ibl_diff_texture", first}, {"_ibl_glossy_texture", second}};
        // A map is set only if the effect declares its parameter and the manager has a texture for
        // it; otherwise the parameter keeps what it had.
        for (const auto& map : maps) {
            CGparameter parameter = effect ? cgGetNamedEffectParameter(effect, map.name) : nullptr;
            if (parameter && map.texture)
                m_cg_context->set_texture(parameter, map.texture->get_api_texture());
        }
    }
}

void Hwshd_cgfx_imp::set_intermediate_textures(const HWLIB::Scene_context& context, Cgfx_material& material,
                                               bool same, const Material_key& key)
{
    const Hwshader_manager* m = manager();
    if (!m)
        return;
    const TRAVERSE::Leaf_options& options = context.get_access_scene().get_scene().m_options;
    Hwshader_manager::Intermediate_rendering_result occlusion, gather;
    // The kind selects which intermediate rendering the manager returns: 0 the occlusion, 2 the
    // final gather.
    occlusion.kind = 0;
    gather.kind = 2;
    const bool gpu_occlusion = options.ao.gpu_technique != 0;
    HWLIB::Hw_rc* rc = m->get_rc();
    HWLIB::Hw_texture_manager* textures = rc ? rc->get_texture_manager() : nullptr;
    // Where no technique wrote the occlusion (one that names none, or could not run) every
    // pixel is open, as the GLSL path reads it.
    auto screen_occlusion = [&]() -> const HWLIB::Hw_texture* {
        const HWLIB::Hw_texture* made = m->get_intermediate_rendering(occlusion);
        if (!made && textures)
            made = textures->get_default_texture(HWLIB::TEX_2DRECT, HWLIB::Hw_texture_manager::PATTERN_WHITE);
        return made;
    };
    // While the same material stays current its texture parameters keep what the last switch gave
    // them, so the three settings here are made only on a switch.
    if (gpu_occlusion && options.ao.mode != 0 && !same)
        material.set_ao_texture(screen_occlusion());
    if (options.fg.gpu_technique != 0 && options.fg.mode != 0 && !same)
        material.set_fg_texture(m->get_intermediate_rendering(gather));
    if (options.ibl.mode == 0 || same)
        return;
    HWLIB::Hw_texture* first = nullptr;
    HWLIB::Hw_texture* second = nullptr;
    m->get_ibl(context, key, &first, &second);
    material.set_ibl(first);
    // Occlusion passed per vertex needs no texture. With image-based lighting on, the choice below
    // is made last and replaces the occlusion texture set further up.
    if (!gpu_occlusion)
        return;
    // While transparency is peeled the occlusion of the opaque picture does not apply.
    material.set_ao_texture(m->get_oit_level() != 0 ? (textures ? textures->get_default_texture(3, 0) : nullptr)
                                                    : screen_occlusion());
}

void Hwshd_cgfx_imp::prepare_default_environment(const TRAVERSE::Access_scene& scene, const Material_key& key)
{
    if (Cgfx_material* material = m_default_environment.material.get())
        setup_builtin_environment(*material, key.get_submat(ENVIRONMENT), scene);
}

void Hwshd_cgfx_imp::set_scene_states(const HWLIB::Scene_context& context, const HWLIB::View_state& view)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    // Comes first because the activations that follow rely on the default materials, and the
    // surface must exist before the camera's environment can be connected to it.
    ensure_default_materials(scene);
    if (Cgfx_material* surface = m_default_surface.material.get())
        setup_camera_environment(*surface, scene);
    DB::Transaction* transaction = scene.get_transaction();
    float world_to_camera[16];
    float camera_to_world[16];
    // A scene without a camera record is drawn with the identity as its view.
    HWSHD_CGFX::set_identity(world_to_camera);
    HWSHD_CGFX::set_identity(camera_to_world);
    DB::Tag camera_tag;
    DB::Access<TRAVERSE::Scene_leaf_camera> leaf(scene.get_scene().m_camera, transaction);
    if (leaf.get_ptr()) {
        for (int i = 0; i < 16; ++i) {
            world_to_camera[i] = float(leaf->m_camera.m_world2obj.elements[i]);
            camera_to_world[i] = float(leaf->m_camera.m_obj2world.elements[i]);
        }
        camera_tag = leaf->m_camera.m_tag;
    }
    float projection[16];
    // Reads the projection from the current GL context, so the renderer must have set it before
    // this call. GL stores the matrix by columns for column vectors, which is the same memory
    // layout as rows for row vectors, so no transposition is needed.
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    // Scales and shifts the range -1 to 1 to the viewport and leaves depth as it is. For a view at
    // 0, 0 of 640 by 480, x = -1 gives -320 + 320 = 0 and x = 1 gives 640; y runs from 0 to 480
    // likewise.
    float ndc_to_raster[16] = {view.w / 2, 0, 0, 0, 0, view.h / 2, 0, 0, 0, 0, 1, 0,
                               view.x + view.w / 2, view.y + view.h / 2, 0, 1};
    // The camera-to-raster pair goes through the viewport, so that the raster pair and the
    // world pair are each other's inverses.
    float camera_to_raster[16];
    std::memcpy(camera_to_raster, projection, sizeof camera_to_raster);
    HWSHD_CGFX::multiply(camera_to_raster, ndc_to_raster);
    // If either matrix is singular the camera matrices of the previous call remain, while the
    // values set below are still updated.
    m_scene_state.set_camera(world_to_camera, camera_to_raster);
    std::memcpy(m_scene_state.ndc_to_raster, ndc_to_raster, sizeof ndc_to_raster);
    m_scene_state.incident_ior = 1.0f;
    m_scene_state.differential_scale = view.differential_scale;
    DB::Access<CAMERA::Camera> camera(camera_tag, transaction);
    // Without a camera element the camera-dependent fields keep the values of the last frame that
    // had one.
    if (camera.get_ptr()) {
        m_scene_state.animation_time = camera->get_frame_time();
        m_scene_state.animation_frame = float(camera->get_frame());
        m_scene_state.orthographic = camera->get_orthographic() ? 1.0f : 0.0f;
        m_scene_state.focal_length = camera->get_focal();
        m_scene_state.aperture = camera->get_aperture();
        m_scene_state.aspect_ratio = camera->get_aspect();
        m_scene_state.near_clip = camera->get_clip_min();
        m_scene_state.far_clip = camera->get_clip_max();
        m_scene_state.camera_offset[0] = camera->get_offset_x();
        m_scene_state.camera_offset[1] = camera->get_offset_y();
        m_scene_state.dof_radius = camera->get_dof_radius();
        m_scene_state.image_x_resolution = float(camera->get_resolution_x());
        m_scene_state.image_y_resolution = float(camera->get_resolution_y());
        m_scene_state.window_left = float(camera->get_window_xl());
        m_scene_state.window_right = float(camera->get_window_xh());
        m_scene_state.window_top = float(camera->get_window_yh());
        m_scene_state.window_bottom = float(camera->get_window_yl());
    }
    // The object's raster matrices contain the scene's camera, so they are made again for the new
    // one. The copy keeps the input apart from the member array that set_transform rewrites.
    const Cgfx_object_state previous = m_object_state;
    m_object_state.set_transform(previous.object_to_world, m_scene_state);
    // The renderer draws the shadow maps again every frame, and a light may start or stop
    // casting within one transaction: the per-frame light values are taken afresh.
    m_transaction_state.enter_scene(scene);
    m_transaction_state.update_view_dependent_light_data(scene);
    m_transaction_state.leave_scene();
}

void Hwshd_cgfx_imp::set_object_states(const TRAVERSE::Access_leaf_object& object)
{
    // An object without a record leaves the previous object's state in place.
    if (!object.get_record())
        return;
    m_current_object = object.get_id();
    float object_to_world[16];
    for (int i = 0; i < 16; ++i)
        object_to_world[i] = float(object.get_obj2world().elements[i]);
    // Multiplies with the scene's raster matrices, so set_scene_states has to run before the
    // frame's objects are set.
    m_object_state.set_transform(object_to_world, m_scene_state);
    m_object_state.object_label = object.get_record()->m_label;
}

bool Hwshd_cgfx_imp::get_vertex_attributes(const HWLIB::Scene_context& context, const Material_key& key,
                                           HWLIB::Vertex_attribute_set* attributes)
{
    if (!attributes)
        return false;
    attributes->reset();
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    m_transaction_state.enter_scene(scene);
    // Only looks up and never compiles: a key that was not yet activated in this scene state gives
    // false and an empty attribute set. The combi is a copy, so it stays usable after the scene is
    // left.
    const Cgfx_material_combi combi = find_material(key);
    m_transaction_state.leave_scene();
    if (!combi.is_complete())
        return false;
    // A working effect knows which attributes its vertex program reads. A failed one is drawn with
    // a default material instead, which gets a fixed choice that depends only on whether the key
    // has a texture.
    if (combi.material->is_fx_valid()) {
        *attributes = HWLIB::Vertex_attribute_set(combi.material->get_vertex_attribute());
    } else {
        attributes->set(0);
        if (combi.instance->info.has_texture())
            attributes->set(2);
    }
    return true;
}

void Hwshd_cgfx_imp::deactivate_material()
{
    // With nothing active this does nothing, so it may be called repeatedly.
    if (!m_current.is_complete())
        return;
    m_current.material->get_fx()->deactivate();
    m_current.reset();
}

bool Hwshd_cgfx_imp::activate_material(const HWLIB::Scene_context& context, const Material_key& key, int pass,
                                       const HWLIB::Output_names& names, bool* more)
{
    const TRAVERSE::Access_scene& scene = context.get_access_scene();
    // Leaves the scene on each way out, including the early return when no default material
    // exists.
    struct Scene_guard {
        Hwshd_cgfx_transaction_state& state;
        ~Scene_guard() { state.leave_scene(); }
    } guard{m_transaction_state};
    m_transaction_state.enter_scene(scene);
    Hwshader_manager* m = manager();

    const bool any_part = names_shader(key, SURFACE) || names_shader(key, VOLUME) || names_shader(key, ENVIRONMENT);
    Cgfx_material_combi combi;
    bool fresh = false;
    // A compiled material is tried only if the key names a shader and an output, and the manager
    // has shader code switched on. Otherwise the default material is chosen below without touching
    // the caches.
    if (any_part && key.get_output_key() != 0 && m && m->get_use_korvid()) {
        combi = find_material(key);
        if (combi.is_complete()) {
            if (!combi.material->is_fx_valid()) {
                combi.reset();
            } else if (names_shader(key, SURFACE) && needs_recompilation(scene, combi.material.get())) {
                // The cast holds because only materials from create_material enter the key cache;
                // default materials are kept in members of their own.
                auto* material = static_cast<Compiled_material*>(combi.material.get());
                material->prepare_for_recompile();
                compile_material(scene, *combi.instance, *material);
                // A recompile keeps the same material object, so comparing pointers would take it
                // for unchanged. This flag makes sure that the scene, light and pass state is set
                // again for the new effect.
                fresh = true;
            }
        } else {
            combi = create_material(scene, key, names);
            cache_material(key, combi);
            fresh = true;
        }
        // A material that has just failed to compile takes the same way out to the default as one
        // found broken in the cache.
        if (combi.is_complete() && !combi.material->is_fx_valid())
            combi.reset();
    }
    const bool shader_material = combi.is_complete();
    // Chooses between the two light updates below. The default surface uses default lights
    // whatever the manager's switch says, and the default environment is not given them.
    bool default_lights = !(m && m->get_use_light_korvid());
    if (!shader_material) {
        default_lights = true;
        // Keys without a surface shader that name a volume or an environment draw the
        // environment; everything else the default surface.
        const bool environment = !names_shader(key, SURFACE) &&
                                 (names_shader(key, VOLUME) || names_shader(key, ENVIRONMENT));
        combi = environment ? m_default_environment : m_default_surface;
        // With no default to draw, the earlier material is taken down too, so the object is not
        // drawn with the effect of another.
        if (!combi.is_complete()) {
            deactivate_material();
            return false;
        }
        if (environment) {
            prepare_default_environment(scene, key);
            default_lights = false;
        } else {
            prepare_default_surface(context, key);
        }
    }
    Cgfx_material& material = *combi.material;
    // Marks the material as used in this transaction, which is what cache eviction goes by.
    material.use_stamp = m_transaction_state.get_transaction_count();
    const bool same = !fresh && m_current.is_complete() && m_current.material == combi.material;
    if (shader_material) {
        Cg_error_scope scope(material.get_fx(), "set_material_parameters", "");
        // Needed even if the effect is already current, because keys with different values can
        // share it.
        set_material_parameters(scene, *combi.instance, static_cast<Compiled_material&>(material), false);
    }
    // Scene values are handed over when the material becomes current; object values differ from
    // draw to draw and are set each time.
    if (!same)
        material.update_state_parameters(m_scene_state);
    material.update_object_state_parameters(m_object_state);
    if (m && !default_lights && !same)
        material.update_light_state_parameters(*m, m_transaction_state.get_light_states(), false);
    // Default lights follow the light list of the object, so they are updated at each activation,
    // unlike the generated lights above, which are updated on a switch.
    if (m && default_lights) {
        material.update_default_light_state_parameters(*m, m_transaction_state.get_simple_lights(),
                                                       m_transaction_state.get_light_states(),
                                                       object_lights(scene), false);
    }
    if (m && !same)
        material.set_order_independent_transparency(m->get_depth_layer());
    const std::uint32_t flags = scene.get_object_flag(m_current_object);
    // Bit 0x200 of the object's flags decides whether it receives shadows. It is read for each
    // activation because neighbouring objects may differ while the material stays.
    material.set_shadow_receive((flags & 0x200) != 0);
    set_intermediate_textures(context, material, same, key);
    bool result = false;
    if (!same) {
        // The old pass is taken down before the new one is set, so the state it restores cannot
        // overwrite that of the new pass.
        if (m_current.is_complete())
            m_current.material->get_fx()->deactivate();
        result = material.activate(pass, more);
    } else if (CGpass current = material.get_fx()->get_current_pass()) {
        // The pass stays set: the object's values reach its programs without setting it again.
        cgUpdatePassParameters(current);
    }
    // Assigned at the end because the code above still compares with the previous material and
    // deactivates it. From here on the shared ownership protects the new one from eviction.
    m_current = combi;
    return result;
}

// ---- the shell

Hwshd_cgfx_path::Hwshd_cgfx_path(Hwshader_manager* manager) : Hwshd_cgfx(manager)
{
    // Where CgFX is not supported no implementation is made, and the methods below answer with
    // false, null, zero or an empty text.
    if (!is_supported())
        return;
    m_imp.reset(new Hwshd_cgfx_imp(this));
    if (LOG::ILogger* log = logger()) {
        Cg_context* context = m_imp->get_cg_context();
        log->info(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Cg version: %s\n", context->get_compiler_version());
        log->info(SYSTEM::M_HWSH, LOG::ILogger::GPU, "Cg vertex profile: %s\nCg fragment profile: %s",
                  cgGetProfileString(context->get_vertex_profile()),
                  cgGetProfileString(context->get_fragment_profile()));
    }
}

Hwshd_cgfx_path::~Hwshd_cgfx_path() = default;

bool Hwshd_cgfx_path::is_supported()
{
    // The test runs once and its answer is kept, so the forwarding methods can ask at each call at
    // no real cost.
    if (m_support_tested)
        return m_supported;
    m_support_tested = true;
    const Hwshader_manager* manager = get_shader_manager();
    m_supported = cgfx_supported(manager ? manager->get_rc() : nullptr);
    return m_supported;
}

bool Hwshd_cgfx_path::is_feature_supported(HWLIB::Shading_feature feature) const
{
    // compile_material asks this too, and so has the generator produce code for order-independent
    // transparency.
    return feature == HWLIB::Shading_feature::ORDER_INDEPENDENT_TRANSPARENCY;
}

bool Hwshd_cgfx_path::activate_material(const HWLIB::Scene_context& context, const Material_key& key, int pass,
                                        const HWLIB::Output_names& output_names, bool* more_passes)
{
    // On this early return more_passes is left as the caller set it.
    if (!is_supported() || !m_imp)
        return false;
    return m_imp->activate_material(context, key, pass, output_names, more_passes);
}

void Hwshd_cgfx_path::deactivate_material()
{
    if (is_supported() && m_imp)
        m_imp->deactivate_material();
}

void Hwshd_cgfx_path::set_scene_states(const HWLIB::Scene_context& context, const HWLIB::View_state& view)
{
    if (is_supported() && m_imp)
        m_imp->set_scene_states(context, view);
}

void Hwshd_cgfx_path::set_object_states(const HWLIB::Scene_context&, const TRAVERSE::Access_leaf_object& object)
{
    if (is_supported() && m_imp)
        m_imp->set_object_states(object);
}

bool Hwshd_cgfx_path::get_vertex_attributes(const HWLIB::Scene_context& context, const Material_key& key,
                                            HWLIB::Vertex_attribute_set* attributes)
{
    if (!m_imp) {
        // The caller's set is emptied here as well, so it does not keep the attributes of an
        // earlier material when the answer is false.
        if (attributes)
            attributes->reset();
        return false;
    }
    return m_imp->get_vertex_attributes(context, key, attributes);
}

void Hwshd_cgfx_path::flush_shader_caches()
{
    // Clears the transaction state's caches, among them the generated shader code; the compiled
    // materials are held elsewhere and stay.
    if (is_supported() && m_imp)
        m_imp->flush_shader_caches();
}

const Cgfx_material* Hwshd_cgfx_path::get_current_material() const
{
    return m_imp ? m_imp->get_current_material() : nullptr;
}

const std::string& Hwshd_cgfx_path::get_last_effect_text() const
{
    // Static, so that the returned reference stays valid when there is no implementation to own a
    // text.
    static const std::string none;
    return m_imp ? m_imp->get_last_effect_text() : none;
}

std::size_t Hwshd_cgfx_path::get_compiled_material_count() const
{
    return m_imp ? m_imp->get_compiled_material_count() : 0;
}

namespace {

std::unique_ptr<Hwshd_base> make_cgfx_path(Hwshader_manager* manager)
{
    return std::unique_ptr<Hwshd_base>(new Hwshd_cgfx_path(manager));
}

} // namespace

// Only registers the maker under CGFX; a path is built when that maker is called with a manager.
void install_cgfx_path() { set_path_maker(CGFX, make_cgfx_path); }

} // namespace HWSHADER
} // namespace QV
