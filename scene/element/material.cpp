/*
 * Keeps the per-shader-type functions of materials and turns a declaration into a usable material.
 * A declaration holds one function tag per shader type, and a material holds one group per shader
 * type, both indexed directly by the enum value. instantiate_material links the two: it reads the
 * declared functions through a transaction, stores a copy of each usable one and attaches the
 * copy's tag to the matching group. The name table at the top serves lookups both ways, the dump
 * text and the names of those copies.
 */
#include "scene/element/material.h"

#include "base/serial/serial.h"
#include "db/core/access.h"
#include "db/core/transaction.h"

#include <memory>
#include <mutex>

namespace QV {
namespace MATERIAL {

namespace {

// Position is the enum value, so the order must follow Shader_type. An entry left out at the end
// would be a null pointer, from which the helper cannot build a string.
const char* const s_shader_type_names[SHADER_TYPE_COUNT] = {
    "displacement",    "surface",     "transparency",     "ior",
    "volume",          "volume_absorption", "volume_scattering", "light",
    "radiant_exitance", "environment", "surface_bsdf",     "volume_bsdf",
    "light_bsdf"};

// The enum has int as its underlying type, so a cast can carry values such as -1.
// SHADER_TYPE_COUNT itself, 13, is refused too, since it would index one past the arrays.
bool in_range(Shader_type type)
{
    return static_cast<int>(type) >= 0 && static_cast<int>(type) < SHADER_TYPE_COUNT;
}

} // namespace

Shader_type_helper::Shader_type_helper()
{
    for (int i = 0; i < SHADER_TYPE_COUNT; ++i) {
        m_names.push_back(s_shader_type_names[i]);
        m_values.emplace(s_shader_type_names[i], i);
    }
}

const Shader_type_helper& get_st_helper()
{
    // The lock is taken on every call, as the test of the pointer must not race with its first
    // assignment. The helper is not replaced later, so the returned reference outlives the guard.
    static std::mutex lock;
    static std::unique_ptr<Shader_type_helper> helper;
    std::lock_guard<std::mutex> guard(lock);
    if (!helper)
        helper.reset(new Shader_type_helper);
    return *helper;
}

const char* shader_type_to_name(Shader_type type)
{
    if (!in_range(type))
        return "invalid_shader_type";
    // The pointer refers to a string inside the shared helper, so callers must not free it.
    return get_st_helper().names()[type].c_str();
}

int name_to_shader_type(const char* name)
{
    const auto& values = get_st_helper().values();
    // A std::string key cannot be built from null. "?" is no shader type name, so null ends as -1.
    auto found = values.find(name ? name : "?");
    return found == values.end() ? -1 : found->second;
}

// ---------------------------------------------------------------------------------------------

const SERIAL::Serializable* Material_decl::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write(m_name);
    m_input.serialize(serializer);
    // No count is written before the node tags, so the reader relies on the same SHADER_TYPE_COUNT
    // and on this field order.
    for (const auto& node : m_nodes)
        serializer->write(node);
    serializer->write(m_source_code);
    return this + 1;
}

SERIAL::Serializable* Material_decl::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    m_name.clear();
    deserializer->read(&m_name);
    m_input.clear();
    m_input.deserialize(deserializer);
    // If the stream is invalid after the attributes were read, the set is emptied rather than kept
    // half filled.
    if (!deserializer->is_valid())
        m_input.clear();
    for (auto& node : m_nodes)
        deserializer->read(&node);
    deserializer->read(&m_source_code);
    return this + 1;
}

void Material_decl::dump() const
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "   Material_decl");
}

// Unset tags are skipped and whatever exceeds size is dropped silently. With three valid nodes, a
// source code tag and size 2, the first two nodes are written and 2 is returned.
unsigned int Material_decl::bundle(DB::Tag* results, unsigned int size) const
{
    unsigned int n = 0;
    for (const auto& node : m_nodes)
        if (node.is_valid() && n < size)
            results[n++] = node;
    if (m_source_code.is_valid() && n < size)
        results[n++] = m_source_code;
    return n;
}

void Material_decl::get_scene_element_references(std::set<DB::Tag>* result) const
{
    // The set merges repeats: a function used for two shader types appears once here but twice in
    // bundle.
    for (const auto& node : m_nodes)
        if (node.is_valid())
            result->insert(node);
    if (m_source_code.is_valid())
        result->insert(m_source_code);
}

void Material_decl::add_input(ATTR::Attribute* attribute)
{
    if (attribute)
        m_input.attach(ATTR::Attribute_ptr(attribute));
}

void Material_decl::set_shader_node(Shader_type type, DB::Typed_tag<FUNCTION::Function> function)
{
    if (in_range(type))
        m_nodes[type] = function;
}

DB::Typed_tag<FUNCTION::Function> Material_decl::get_shader_node(Shader_type type) const
{
    return in_range(type) ? m_nodes[type] : DB::Typed_tag<FUNCTION::Function>();
}

// ---------------------------------------------------------------------------------------------

const SERIAL::Serializable* Material::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write(m_decl);
    for (const auto& group : m_groups)
        group.serialize(serializer);
    return this + 1;
}

SERIAL::Serializable* Material::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    deserializer->read(&m_decl);
    for (auto& group : m_groups)
        group.deserialize(deserializer);
    return this + 1;
}

// Types with empty groups are left out. One function under surface and two under light give "
// Material: surface: 1, light: 2".
std::string Material::describe() const
{
    std::string text = "   Material: ";
    bool any = false;
    for (int i = 0; i < SHADER_TYPE_COUNT; ++i) {
        if (m_groups[i].count() == 0)
            continue;
        if (any)
            text += ", ";
        text += shader_type_to_name(static_cast<Shader_type>(i));
        text += ": ";
        text += std::to_string(m_groups[i].count());
        any = true;
    }
    if (!any)
        text += "(empty)";
    return text;
}

void Material::dump() const
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "%s", describe().c_str());
}

unsigned int Material::bundle(DB::Tag* results, unsigned int size) const
{
    unsigned int n = 0;
    if (m_decl.is_valid() && n < size)
        results[n++] = m_decl;
    for (const auto& group : m_groups)
        for (size_t i = 0; i < group.count() && n < size; ++i)
            results[n++] = group.get(static_cast<unsigned int>(i));
    return n;
}

void Material::get_scene_element_references(std::set<DB::Tag>* result) const
{
    if (m_decl.is_valid())
        result->insert(m_decl);
    for (const auto& group : m_groups)
        group.get_scene_element_references(result);
}

const GROUP::Group* Material::get_group(Shader_type type) const
{
    return in_range(type) ? &m_groups[type] : nullptr;
}

GROUP::Group* Material::edit_group(Shader_type type)
{
    return in_range(type) ? &m_groups[type] : nullptr;
}

void instantiate_material(const std::string& name, DB::Typed_tag<Material> material,
                          DB::Typed_tag<Material_decl> decl, DB::Transaction* transaction)
{
    DB::Edit<Material> edit(material, transaction, DB::JOURNAL_ALL);
    DB::Access<Material_decl> declaration(decl, transaction);
    // Both elements must be present before anything changes; otherwise the material keeps its
    // groups.
    if (!edit.get_ptr() || edit.is_empty_stand_in() || !declaration.get_ptr() ||
        declaration.is_empty_stand_in())
        return;
    // A declaration already set on the material is kept.
    if (!edit->get_decl().is_valid())
        edit->set_decl(decl);
    const std::string prefix = name + "_";
    for (int i = 0; i < SHADER_TYPE_COUNT; ++i) {
        const Shader_type type = static_cast<Shader_type>(i);
        GROUP::Group* group = edit->edit_group(type);
        // Cleared before the checks below, so a type without a usable function ends empty and a
        // repeated call does not pile up copies.
        group->clear();
        const DB::Typed_tag<FUNCTION::Function> node = declaration->get_shader_node(type);
        if (!node.is_valid())
            continue;
        DB::Access<FUNCTION::Function> function(node, transaction);
        if (!function.get_ptr() || function.is_empty_stand_in())
            continue;
        // The material is set on a copy, which leaves the declaration's own function unchanged for
        // other materials.
        FUNCTION::Function* copy = new FUNCTION::Function(*function);
        copy->set_material(material);
        // For name "oak" and the surface type this gives "oak_surface".
        const std::string copy_name = prefix + shader_type_to_name(type);
        const DB::Tag tag = transaction->store(copy, copy_name.c_str(), DB::Tag(), 0, 255);
        group->attach(tag);
    }
}

} // namespace MATERIAL
} // namespace QV
