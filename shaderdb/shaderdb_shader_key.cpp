/*
 * Identifies a traversed leaf's shader at a given version, and turns a request for generated code
 * into compiler options. make_shader_key looks up the leaf's function in the scene and packs its
 * versions into the key. On the request side, tags are collected in Shaderdb_options and become
 * names only in create_compiler_options, through the tag directory, so the shaders must have been
 * entered there first.
 */
#include "shaderdb/shaderdb_shader_key.h"

#include "compiler/vsdk/shader_kinds.h"
#include "shaderdb/shaderdb_log.h"

#include <algorithm>

namespace QV {
namespace SHADERDB {

// Each version pair is packed into one word with its first part in the upper 32 bits: host 1 and
// counter 5 give 4294967301. The shader tag is taken from the tag version itself.
Shader_key::Shader_key(TRAVERSE::Leaf_id leaf, const TRAVERSE::Leaf_func_version& function,
                       const DB::Tag_version& tag_version)
    : m_assembly(leaf.m_assembly),
      m_leaf(leaf.m_index),
      m_function_version((std::uint64_t(function.m_host) << 32) | function.m_counter),
      m_tag_version((std::uint64_t(tag_version.m_transaction_id) << 32) | tag_version.m_version),
      m_shader_tag(tag_version.m_tag)
{
}

namespace {
template <class T>
int order(T a, T b)
{
    // Uses only the less-than operator, so it serves tags as well as integers, and it avoids a
    // subtraction that would wrap around for unsigned values.
    return a < b ? -1 : (b < a ? 1 : 0);
}
} // namespace

int Shader_key::compare(const Shader_key& other) const
{
    if (int c = order(m_assembly, other.m_assembly))
        return c;
    if (int c = order(m_leaf, other.m_leaf))
        return c;
    if (int c = order(m_shader_tag, other.m_shader_tag))
        return c;
    if (int c = order(m_function_version, other.m_function_version))
        return c;
    return order(m_tag_version, other.m_tag_version);
}

bool Shader_key::is_valid() const
{
    // A key is valid as soon as one compared field differs from a default-constructed key.
    return compare(Shader_key()) != 0;
}

// The range points into the vector, so adding a light tag afterwards can leave it dangling. An
// empty list gives two null pointers, over which a loop runs zero times.
Shaderdb_options::Tag_range Shaderdb_options::get_opt_light_tags() const
{
    if (m_light_tags.empty())
        return Tag_range(nullptr, nullptr);
    return Tag_range(m_light_tags.data(), m_light_tags.data() + m_light_tags.size());
}

void Shaderdb_options::add_opt_light_tag(Tag tag)
{
    // Zero tags are dropped; the others keep their order, and duplicates stay.
    if (tag.is_valid())
        m_light_tags.push_back(tag);
}

Shaderdb_options::Extra_range Shaderdb_options::get_extra() const
{
    if (m_extra.empty())
        return Extra_range(nullptr, nullptr);
    return Extra_range(m_extra.data(), m_extra.data() + m_extra.size());
}

bool Shaderdb_options::set_opt_extra(const char* key, const char* value)
{
    Extra_options entry{key ? key : "", value ? value : ""};
    // The search relies on the list being sorted, and inserting at the found position keeps it so.
    // Setting "a" to "1" and then to "2" leaves one entry with "2"; a null or empty value then
    // erases it.
    auto it = std::lower_bound(m_extra.begin(), m_extra.end(), entry, Less_extra_options());
    if (it == m_extra.end() || it->key != entry.key)
        m_extra.insert(it, entry);
    else if (entry.value.empty())
        m_extra.erase(it);
    else
        it->value = entry.value;
    return true;
}

bool are_valid_options(const ITag_name_directory& directory, const Shaderdb_options& options)
{
    // The directory never holds tag 0, so this one test refuses both an unset shader tag and one
    // that was not entered.
    if (directory.find(options.get_opt_shader_tag()).empty()) {
        QV_SHDB_WARNING(25, "Shaderdb_options:  options must have a shader tag");
        return false;
    }
    const std::string& type = options.get_opt_shader_type();
    if (type.empty()) {
        QV_SHDB_WARNING(24, "Shaderdb_options:  options must have a shader type");
        return false;
    }
    if (VSDK::is_material_shader_kind(type.c_str()))
        return true;
    QV_SHDB_WARNING(26, "Shaderdb_options:  unrecognized shader type for options: %s", type.c_str());
    return false;
}

bool create_compiler_options(const ITag_name_directory& directory, const Shaderdb_options& options,
                             VSDK::ICompiler_options* compiler_options)
{
    // The check comes before the first set, so a refused request leaves the compiler options as
    // they were.
    if (!compiler_options || !are_valid_options(directory, options))
        return false;
    Shaderdb_options::Extra_range extra = options.get_extra();
    // Extra options go in first; where one uses the key of an option below, the value from the
    // request's own fields is the one set last.
    for (const Shaderdb_options::Extra_options* e = extra.first; e != extra.second; ++e)
        compiler_options->set(e->key.c_str(), e->value.c_str());
    const std::string shader = directory.find(options.get_opt_shader_tag());
    const std::string material =
        options.get_opt_material_tag().is_valid() ? directory.find(options.get_opt_material_tag()) : std::string();
    // The material's name takes the place of the shader's. A material tag the directory does not
    // know gives an empty name, and the shader's name is used.
    compiler_options->set("shader_name", material.empty() ? shader.c_str() : material.c_str());
    compiler_options->set("shader_type", options.get_opt_shader_type().c_str());
    if (!options.get_opt_output_names().empty())
        compiler_options->set("output_names", options.get_opt_output_names().c_str());
    // Environment, volume and lights are passed on for surface shaders only, and the volume only
    // when no material name was found.
    if (VSDK::find_shader_kind(options.get_opt_shader_type().c_str()) == VSDK::SHADER_KIND_SURFACE) {
        const std::string environment = directory.find(options.get_opt_environment_tag());
        if (!environment.empty())
            compiler_options->set("environment", environment.c_str());
        if (material.empty()) {
            const std::string volume = directory.find(options.get_opt_volume_tag());
            if (!volume.empty())
                compiler_options->set("volume", volume.c_str());
        }
        std::string lights;
        Shaderdb_options::Tag_range tags = options.get_opt_light_tags();
        for (const Tag* t = tags.first; t != tags.second; ++t) {
            // The separator goes in only once there is text before it, so lights "a" and "b" give
            // "a, b".
            if (!lights.empty())
                lights += ", ";
            lights += directory.find(*t);
        }
        if (!lights.empty())
            compiler_options->set("lights", lights.c_str());
    }
    return true;
}

// Returns the default key, for which is_valid is false, when there is no leaf, function or
// transaction. Otherwise a new version of either the leaf function or its database element gives a
// different key.
Shader_key make_shader_key(TRAVERSE::Leaf_id leaf, const TRAVERSE::Access_scene& scene)
{
    if (leaf.m_index == TRAVERSE::Leaf_id::NO_LEAF)
        return Shader_key();
    const TRAVERSE::Leaf_func* function = scene.function_ptr(leaf);
    if (!function || !function->m_function.is_valid() || !scene.get_transaction())
        return Shader_key();
    return Shader_key(leaf, function->m_version, scene.get_transaction()->get_tag_version(function->m_function));
}

} // namespace SHADERDB
} // namespace QV
