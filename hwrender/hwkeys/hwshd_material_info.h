// The names and shader-graph descriptions of a compiled GPU material: per part (surface,
// volume, environment) the declaration, instance and material names, and the generated name of
// the material as a whole, which names its code ("surf---plastic" for a surface shared by its
// declaration "plastic").
#ifndef HWRENDER_HWKEYS_HWSHD_MATERIAL_INFO_H
#define HWRENDER_HWKEYS_HWSHD_MATERIAL_INFO_H

#include "hwrender/hwkeys/hwshd_material_keys.h"
#include "hwrender/hwlib/hw_render_output.h"
#include "shaderdb/shaderdb_vsdk_utils.h"

#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SHADERDB {
class IShader_db;
}
namespace HWSHADER {

class Material_code_info {
public:
    struct Shader_info {
        std::shared_ptr<SHADERDB::Shadergraph_info> shadergraph;
        DB::Tag tag;
        std::string declaration_name;
        std::string instance_name;
        DB::Tag material_tag;
        std::string material_instance_name;
        void clear() { *this = Shader_info(); }
    };

    Material_code_info() = default;

    void set_info(const Material_code_key& code, const Material_key& key, const HWLIB::Output_names& names,
                  DB::Transaction* transaction);
    void set_lights_info(std::shared_ptr<const Global_lights_code_key> lights) { m_lights = std::move(lights); }
    const Global_lights_code_key* get_lights_info() const { return m_lights.get(); }
    const SHADERDB::Shadergraph_info* get_kvd_material_shadergraph_info() const { return m_material_graph.get(); }
    void initialize_shader_parameter_mapping(SHADERDB::IShader_db* shader_db);
    const SHADERDB::Shader_parameter_mapping& get_shader_parameter_mapping() const { return m_mapping; }
    // Part 3 (and any other value) gives an empty description.
    const Shader_info& get_shader_info(Material_subtype part) const;
    const std::string& get_material_instance_name(Material_subtype part) const
    {
        return get_shader_info(part).material_instance_name;
    }
    const std::string& get_subname(Material_subtype part, bool declaration) const;
    // The declaration name of a part shared by its declaration, else its instance name.
    const std::string& get_subname(Material_subtype part) const;
    const std::string& get_material_name() const { return m_material_name; }
    Material_subtype get_main_subtype() const { return m_main_subtype; }
    const Material_code_key& get_code_key() const { return m_code_key; }
    const HWLIB::Output_names& get_output_names() const { return m_output_names; }

private:
    Material_subtype m_main_subtype = SHADERGRAPH;
    Material_code_key m_code_key;
    Shader_info m_infos[MATERIAL_PART_COUNT];
    std::string m_material_name;
    SHADERDB::Shader_parameter_mapping m_mapping;
    std::shared_ptr<const Global_lights_code_key> m_lights;
    HWLIB::Output_names m_output_names;
    std::shared_ptr<SHADERDB::Shadergraph_info> m_material_graph;
};

class Material_info {
public:
    Material_info() = default;

    void set_info(const Material_code_key& code, const Material_key& key, const TRAVERSE::Access_scene& scene);
    // The index of refraction and the texture flag of the surface's simplified shader; both
    // stay as they are without one.
    void set_meta_info(const Material_key& key, const TRAVERSE::Access_scene& scene);
    void make_shadergraph_info(Material_subtype part, DB::Transaction* transaction);
    const std::string& get_subname(Material_subtype part) const;
    const std::string& get_material_name() const { return m_material_name; }
    void set_output_names(const HWLIB::Output_names& names) { m_output_names = names; }
    const HWLIB::Output_names& get_output_names() const { return m_output_names; }
    const SHADERDB::Shadergraph_info* get_shadergraph_info(Material_subtype part) const
    {
        return part < MATERIAL_PART_COUNT ? m_graphs[part].get() : nullptr;
    }
    DB::Tag get_instance_tag(Material_subtype part) const
    {
        return part < MATERIAL_PART_COUNT ? m_instance_tags[part] : DB::Tag();
    }
    Material_subtype get_main_subtype() const { return m_main_subtype; }
    const Material_code_key& get_code_key() const { return m_code_key; }
    const Material_key& get_material_key() const { return m_key; }
    float get_ior() const { return m_ior; }
    bool has_texture() const { return m_has_texture; }

private:
    Material_subtype m_main_subtype = SHADERGRAPH;
    Material_code_key m_code_key;
    Material_key m_key;
    std::string m_subnames[MATERIAL_PART_COUNT];
    std::shared_ptr<SHADERDB::Shadergraph_info> m_graphs[MATERIAL_PART_COUNT];
    DB::Tag m_instance_tags[MATERIAL_PART_COUNT];
    std::string m_material_name;
    HWLIB::Output_names m_output_names;
    float m_ior = 1.0f;
    bool m_has_texture = false;
};

// "surf", "vol" and "env" with "i" for a part kept as its instance and "_sg" for a shader graph,
// joined by "__", then "---", then each part's subname (with "_sg_" and the graph's name).
std::string make_material_name(const Material_code_key& code, const std::string subnames[MATERIAL_PART_COUNT]);

} // namespace HWSHADER
} // namespace QV

#endif
