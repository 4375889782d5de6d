// The identity of one shader instance of a traversed scene, and a request to generate code
// for one shader.
#ifndef SHADERDB_SHADERDB_SHADER_KEY_H
#define SHADERDB_SHADERDB_SHADER_KEY_H

#include "compiler/vsdk/icompiler.h"
#include "db/core/types.h"
#include "scene/traverse/traverse_leaf.h"
#include "scene/traverse/traverse_scene.h"
#include "shaderdb/shaderdb_mgr.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace SHADERDB {

// Equal keys name the same leaf, the same function version of it and the same stored version
// of the same shader element; the default key means "no shader".
class Shader_key {
public:
    Shader_key() = default;
    Shader_key(TRAVERSE::Leaf_id leaf, const TRAVERSE::Leaf_func_version& function,
               const DB::Tag_version& tag_version);

    // -1, 0 or 1: by sub-assembly, leaf, shader tag, function version, tag version.
    int compare(const Shader_key& other) const;
    bool operator<(const Shader_key& other) const { return compare(other) < 0; }
    bool operator==(const Shader_key& other) const { return compare(other) == 0; }
    bool operator!=(const Shader_key& other) const { return compare(other) != 0; }

    bool is_valid() const;
    TRAVERSE::Leaf_id get_leaf_id() const { return TRAVERSE::Leaf_id(m_assembly, m_leaf); }
    std::uint64_t get_function_version() const { return m_function_version; }
    std::uint64_t get_tag_version() const { return m_tag_version; }
    Tag get_shader_tag() const { return Tag(m_shader_tag); }

private:
    std::uint32_t m_assembly = 0xFFFFFFFFu;
    std::uint32_t m_leaf = 0xFFFFFFFFu;
    std::uint64_t m_function_version = 0; // host id high, counter low
    std::uint64_t m_tag_version = 0;      // transaction id high, version low
    std::uint32_t m_shader_tag = 0;
};

// The key of a function leaf of the traversed scene; the invalid key when the leaf does not
// exist or holds no function.
Shader_key make_shader_key(TRAVERSE::Leaf_id leaf, const TRAVERSE::Access_scene& scene);

// A request to generate code for one shader.
class Shaderdb_options {
public:
    struct Extra_options {
        std::string key;
        std::string value;
    };
    // Keys byte by byte as unsigned characters, a prefix first.
    struct Less_extra_options {
        bool operator()(const Extra_options& a, const Extra_options& b) const { return a.key < b.key; }
    };
    typedef std::pair<const Tag*, const Tag*> Tag_range;
    typedef std::pair<const Extra_options*, const Extra_options*> Extra_range;

    const std::string& get_opt_shader_type() const { return m_shader_type; }
    void set_opt_shader_type(const std::string& type) { m_shader_type = type; }
    Tag get_opt_shader_tag() const { return m_shader_tag; }
    void set_opt_shader_tag(Tag tag) { m_shader_tag = tag; }
    const std::string& get_opt_shader_name() const { return m_shader_name; }
    void set_opt_shader_name(const std::string& name) { m_shader_name = name; }
    const std::string& get_opt_output_names() const { return m_output_names; }
    void set_opt_output_names(const std::string& names) { m_output_names = names; }
    Tag get_opt_environment_tag() const { return m_environment_tag; }
    void set_opt_environment_tag(Tag tag) { m_environment_tag = tag; }
    Tag get_opt_volume_tag() const { return m_volume_tag; }
    void set_opt_volume_tag(Tag tag) { m_volume_tag = tag; }
    Tag get_opt_material_tag() const { return m_material_tag; }
    void set_opt_material_tag(Tag tag) { m_material_tag = tag; }

    // Valid until the next change of that list; both null when it is empty.
    Tag_range get_opt_light_tags() const;
    // Tag 0 is ignored.
    void add_opt_light_tag(Tag tag);
    Extra_range get_extra() const;
    // Inserts, replaces, or with an empty (or null) value on an existing key removes it; a
    // new key is inserted even with an empty value. Always true.
    bool set_opt_extra(const char* key, const char* value);

private:
    std::string m_shader_type;
    Tag m_shader_tag;
    std::string m_shader_name;
    std::string m_output_names;
    Tag m_environment_tag;
    Tag m_volume_tag;
    Tag m_material_tag;
    std::vector<Tag> m_light_tags;
    std::vector<Extra_options> m_extra;
};

// The accepted shader types, in the order they are searched.
extern const char* const valid_shader_types[4];

// Whether the request names a known shader and an accepted type; one warning otherwise.
bool are_valid_options(const ITag_name_directory& directory, const Shaderdb_options& options);
// Fills the compiler options from a valid request; false, the options untouched, otherwise.
bool create_compiler_options(const ITag_name_directory& directory, const Shaderdb_options& options,
                             VSDK::ICompiler_options* compiler_options);

} // namespace SHADERDB
} // namespace QV

#endif
