// Materials: a declaration names, per shader type, the function implementing that part; a
// material holds, per shader type, a group of function tags made from its declaration.
#ifndef SCENE_ELEMENT_MATERIAL_H
#define SCENE_ELEMENT_MATERIAL_H

#include "scene/element/function.h"
#include "scene/element/group.h"

#include <map>
#include <string>
#include <vector>

namespace QV {
namespace DB {
class Transaction;
}
namespace MATERIAL {

enum Shader_type : int {
    SHADER_DISPLACEMENT = 0,
    SHADER_SURFACE = 1,
    SHADER_TRANSPARENCY = 2,
    SHADER_IOR = 3,
    SHADER_VOLUME = 4,
    SHADER_VOLUME_ABSORPTION = 5,
    SHADER_VOLUME_SCATTERING = 6,
    SHADER_LIGHT = 7,
    SHADER_RADIANT_EXITANCE = 8,
    SHADER_ENVIRONMENT = 9,
    SHADER_SURFACE_BSDF = 10,
    SHADER_VOLUME_BSDF = 11,
    SHADER_LIGHT_BSDF = 12,
    SHADER_TYPE_COUNT = 13
};

// The shader-type names in value order and the map from name to value.
class Shader_type_helper {
public:
    Shader_type_helper();
    const std::vector<std::string>& names() const { return m_names; }
    const std::map<std::string, int>& values() const { return m_values; }

private:
    std::vector<std::string> m_names;
    std::map<std::string, int> m_values;
};

// Built on the first call, under a process-wide lock; read-only afterwards.
const Shader_type_helper& get_st_helper();
// "invalid_shader_type" outside 0 to 12.
const char* shader_type_to_name(Shader_type type);
// Exact, case-sensitive match; -1 otherwise (null is looked up as "?").
int name_to_shader_type(const char* name);

class Material_decl
    : public SCENE::Scene_element<Material_decl, SCENE::make_class_id('_', 'M', 't', 'd')> {
public:
    Material_decl() {}

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Journal_type get_journal_flags() const override
    {
        return SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE;
    }
    unsigned int bundle(DB::Tag* results, unsigned int size) const override;
    void get_scene_element_references(std::set<DB::Tag>* result) const override;

    const std::string& get_name() const { return m_name; }
    void set_name(const std::string& name) { m_name = name; }
    const ATTR::Attribute_set& get_input() const { return m_input; }
    ATTR::Attribute_set& get_input() { return m_input; }
    void add_input(ATTR::Attribute* attribute);
    // Outside 0 to 12 set is ignored and get gives 0.
    void set_shader_node(Shader_type type, DB::Typed_tag<FUNCTION::Function> function);
    DB::Typed_tag<FUNCTION::Function> get_shader_node(Shader_type type) const;
    void set_source_code(DB::Typed_tag<FUNCSOURCE::Function_source_code> tag) { m_source_code = tag; }
    DB::Typed_tag<FUNCSOURCE::Function_source_code> get_source_code() const { return m_source_code; }

private:
    std::string m_name;
    ATTR::Attribute_set m_input;
    DB::Typed_tag<FUNCTION::Function> m_nodes[SHADER_TYPE_COUNT];
    DB::Typed_tag<FUNCSOURCE::Function_source_code> m_source_code;
};

class Material : public SCENE::Scene_element<Material, SCENE::make_class_id('_', 'M', 't', 'l')> {
public:
    explicit Material(DB::Typed_tag<Material_decl> decl = DB::Typed_tag<Material_decl>())
        : m_decl(decl)
    {
    }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Journal_type get_journal_flags() const override
    {
        return SCENE::JOURNAL_CHANGE_SHADER | SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE;
    }
    unsigned int bundle(DB::Tag* results, unsigned int size) const override;
    void get_scene_element_references(std::set<DB::Tag>* result) const override;
    // The text of the dump line.
    std::string describe() const;

    DB::Typed_tag<Material_decl> get_decl() const { return m_decl; }
    void set_decl(DB::Typed_tag<Material_decl> tag) { m_decl = tag; }
    // Null outside 0 to 12.
    const GROUP::Group* get_group(Shader_type type) const;
    GROUP::Group* edit_group(Shader_type type);
    const ATTR::Attribute_set& get_input() const { return m_attributes; }
    ATTR::Attribute_set& get_input() { return m_attributes; }

private:
    DB::Typed_tag<Material_decl> m_decl;
    GROUP::Group m_groups[SHADER_TYPE_COUNT];
};

// Fills the groups of material from the declaration: each group is replaced by one new copy
// of the declared function of its shader type (stored as name + "_" + type name, its
// material set to material), or left empty.
void instantiate_material(const std::string& name, DB::Typed_tag<Material> material,
                          DB::Typed_tag<Material_decl> decl, DB::Transaction* transaction);

} // namespace MATERIAL
} // namespace QV

#endif
