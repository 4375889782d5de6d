// The key of one material to render: the shader keys of its surface, volume and environment
// parts and the key of the render-output set it draws into.
#ifndef HWRENDER_HWPATH_HWSHD_MATERIAL_KEY_H
#define HWRENDER_HWPATH_HWSHD_MATERIAL_KEY_H

#include "shaderdb/shaderdb_shader_key.h"

#include <cstdint>

namespace QV {
namespace HWSHADER {

// The parts of a material. Tables kept per part have entries for 0 to 2 only; 3 names the
// shader graph as a whole, which is no part of its own.
enum Material_subtype : std::uint32_t { SURFACE = 0, VOLUME = 1, ENVIRONMENT = 2, SHADERGRAPH = 3 };
const unsigned MATERIAL_PART_COUNT = 3;

// "surface", "volume", "environment"; "" for any other value.
const char* material_subtype_name(Material_subtype part);

class Material_key {
public:
    Material_key() = default;
    Material_key(const SHADERDB::Shader_key& surface, const SHADERDB::Shader_key& volume,
                 const SHADERDB::Shader_key& environment, std::int32_t output_key)
        : m_parts{surface, volume, environment}, m_output_key(output_key)
    {
    }

    // A copy of the part's key; the default (invalid) key for any value but 0 to 2.
    SHADERDB::Shader_key get_submat(Material_subtype part) const
    {
        return part < MATERIAL_PART_COUNT ? m_parts[part] : SHADERDB::Shader_key();
    }
    void set_submat(Material_subtype part, const SHADERDB::Shader_key& key)
    {
        if (part < MATERIAL_PART_COUNT)
            m_parts[part] = key;
    }
    // A part is present when its key names a shader.
    bool has_part(Material_subtype part) const;
    std::int32_t get_output_key() const { return m_output_key; }
    void set_output_key(std::int32_t key) { m_output_key = key; }

    // -1, 0 or 1: surface, volume, environment key in turn, then the output key.
    int compare(const Material_key& other) const;
    bool operator<(const Material_key& other) const { return compare(other) < 0; }
    bool operator==(const Material_key& other) const { return compare(other) == 0; }
    bool operator!=(const Material_key& other) const { return compare(other) != 0; }

private:
    SHADERDB::Shader_key m_parts[MATERIAL_PART_COUNT];
    std::int32_t m_output_key = 0;
};

} // namespace HWSHADER
} // namespace QV

#endif
