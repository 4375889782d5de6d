/*
 * Fills two descriptions of a GPU material from its code key and material key, one with full
 * per-part shader details and one with names, tags and surface properties. Both walk the parts in
 * subtype order, collect a subname for each part present and hand these to make_material_name for
 * the name of the whole. In both classes set_info has to run first, because the parameter mapping
 * and the shader graphs made on request read the names, tags and keys it stores.
 */
#include "hwrender/hwkeys/hwshd_material_info.h"

#include "scene/element/function.h"
#include "scene/traverse/traverse_func.h"
#include "shaderdb/shaderdb.h"
#include "shaderdb/shaderdb_mgr.h"
#include "softshader/simplify/simplify_shader.h"

namespace QV {
namespace HWSHADER {

namespace {

// Indexed by Material_subtype, so the order must follow the enumeration's.
const char* const SHORT_NAMES[MATERIAL_PART_COUNT] = {"surf", "vol", "env"};

bool has_graph_key(const Material_code_key& code, unsigned part)
{
    return code.get_code_key(Material_subtype(part)).get_graph_key().is_present();
}

} // namespace

// Builds both halves in step, skipping parts without a valid tag. A surface shared by declaration
// "plastic" with a volume kept as instance "fog" gives "surf__voli---plastic__fog"; with no part
// at all the result is just "---".
std::string make_material_name(const Material_code_key& code, const std::string subnames[MATERIAL_PART_COUNT])
{
    std::string kinds, names;
    for (unsigned i = 0; i < MATERIAL_PART_COUNT; ++i) {
        if (!code.get_tag(Material_subtype(i)).is_valid())
            continue;
        // Tests kinds rather than names, because a subname may be empty while a short name never
        // is.
        if (!kinds.empty()) {
            kinds += "__";
            names += "__";
        }
        kinds += SHORT_NAMES[i];
        if (code.is_instance(Material_subtype(i)))
            kinds += "i";
        names += subnames[i];
        if (has_graph_key(code, i)) {
            kinds += "_sg";
            names += "_sg_";
            names += SHADERDB::make_shader_name(code.get_code_key(Material_subtype(i)).get_graph_key().c_str());
        }
    }
    return kinds + "---" + names;
}

void Material_code_info::set_info(const Material_code_key& code, const Material_key& key,
                                  const HWLIB::Output_names& names, DB::Transaction* transaction)
{
    // SHADERGRAPH marks that no part has been found yet; the first part present replaces it. A
    // material with only volume and environment ends up with the volume as its main part.
    m_main_subtype = SHADERGRAPH;
    m_code_key = code;
    m_material_graph.reset();
    std::string subnames[MATERIAL_PART_COUNT];
    for (unsigned i = 0; i < MATERIAL_PART_COUNT; ++i) {
        Shader_info& info = m_infos[i];
        // Cleared before the presence test, so a part missing from the new material keeps nothing
        // from the previous one.
        info.clear();
        if (!code.get_tag(Material_subtype(i)).is_valid())
            continue;
        if (m_main_subtype == SHADERGRAPH)
            m_main_subtype = Material_subtype(i);
        // The code key decides whether the part exists, but the instance comes from the material
        // key, since the code key's tag may be a declaration.
        const DB::Tag instance = key.get_submat(Material_subtype(i)).get_shader_tag();
        DB::Tag declaration;
        if (transaction && instance.is_valid()) {
            DB::Access<FUNCTION::Function> function(instance, transaction);
            if (function.get_ptr() && !function.is_empty_stand_in()) {
                info.material_tag = function->get_material();
                declaration = function->get_decl();
            }
        }
        if (info.material_tag.is_valid()) {
            info.material_instance_name = SHADERDB::get_shader_inst_name(transaction, info.material_tag);
            // Only the first part that has a material makes this graph; later parts leave it
            // alone.
            if (!m_material_graph)
                m_material_graph = std::make_shared<SHADERDB::Shadergraph_info>(info.material_tag, transaction);
        }
        info.declaration_name = SHADERDB::get_shader_decl_name(transaction, declaration);
        info.instance_name = SHADERDB::get_shader_inst_name(transaction, instance);
        info.tag = instance;
        if (has_graph_key(code, i))
            info.shadergraph = std::make_shared<SHADERDB::Shadergraph_info>(instance, transaction);
        // get_subname reads m_code_key and this part's names, so both must already be set here.
        subnames[i] = get_subname(Material_subtype(i));
    }
    m_material_name = make_material_name(code, subnames);
    m_output_names = names;
}

// Reads the instance names left by set_info, so it has to be called again after each set_info. The
// old mapping is dropped first, which means a null database leaves it empty.
void Material_code_info::initialize_shader_parameter_mapping(SHADERDB::IShader_db* shader_db)
{
    m_mapping.clear();
    if (!shader_db)
        return;
    for (const Shader_info& info : m_infos)
        if (!info.instance_name.empty())
            shader_db->add_parameter_mapping(m_mapping, info.instance_name);
}

const Material_code_info::Shader_info& Material_code_info::get_shader_info(Material_subtype part) const
{
    // Static, so the reference returned for an out-of-range part stays valid.
    static const Shader_info empty;
    return part < MATERIAL_PART_COUNT ? m_infos[part] : empty;
}

const std::string& Material_code_info::get_subname(Material_subtype part, bool declaration) const
{
    const Shader_info& info = get_shader_info(part);
    return declaration ? info.declaration_name : info.instance_name;
}

const std::string& Material_code_info::get_subname(Material_subtype part) const
{
    return get_subname(part, !m_code_key.is_instance(part));
}

// Unlike Material_code_info::set_info, this opens no function element: names come straight from
// the code key's tags and instance tags from the material key.
void Material_info::set_info(const Material_code_key& code, const Material_key& key,
                             const TRAVERSE::Access_scene& scene)
{
    m_key = key;
    m_code_key = code;
    m_main_subtype = SHADERGRAPH;
    DB::Transaction* transaction = scene.get_transaction();
    for (unsigned i = 0; i < MATERIAL_PART_COUNT; ++i) {
        const Material_subtype part = Material_subtype(i);
        m_subnames[i].clear();
        m_instance_tags[i] = DB::Tag();
        if (!key.has_part(part))
            continue;
        // The code key's tag is an instance or a declaration depending on is_instance, so the name
        // lookup has to be chosen by the same test.
        m_subnames[i] = code.is_instance(part) ? SHADERDB::get_shader_inst_name(transaction, code.get_tag(part))
                                               : SHADERDB::get_shader_decl_name(transaction, code.get_tag(part));
        m_instance_tags[i] = key.get_submat(part).get_shader_tag();
        if (m_main_subtype == SHADERGRAPH)
            m_main_subtype = part;
    }
    m_material_name = make_material_name(code, m_subnames);
    set_meta_info(key, scene);
}

void Material_info::set_meta_info(const Material_key& key, const TRAVERSE::Access_scene& scene)
{
    // Only the surface leaf is looked at; volume and environment do not affect these values.
    const TRAVERSE::Leaf_func* function = scene.function_ptr(key.get_submat(SURFACE).get_leaf_id());
    if (!function || !function->m_simplified)
        return;
    m_has_texture = function->m_simplified->texture.is_valid();
    m_ior = function->m_simplified->ior;
}

// Uses the key and instance tags stored by set_info. The old graph is released first, so a part
// the material lacks ends with a null graph.
void Material_info::make_shadergraph_info(Material_subtype part, DB::Transaction* transaction)
{
    if (part >= MATERIAL_PART_COUNT)
        return;
    m_graphs[part].reset();
    if (m_key.has_part(part))
        m_graphs[part] = std::make_shared<SHADERDB::Shadergraph_info>(m_instance_tags[part], transaction);
}

const std::string& Material_info::get_subname(Material_subtype part) const
{
    static const std::string empty;
    return part < MATERIAL_PART_COUNT ? m_subnames[part] : empty;
}

} // namespace HWSHADER
} // namespace QV
