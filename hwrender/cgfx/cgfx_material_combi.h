// One cached use of a compiled CgFX material (the material instance with the material it is
// drawn with), the least-recently-used order of the path's two caches and their trimming, and
// the receivers that collect a shader's parameters from the shader database.
#ifndef HWRENDER_CGFX_CGFX_MATERIAL_COMBI_H
#define HWRENDER_CGFX_CGFX_MATERIAL_COMBI_H

#include "hwrender/cgfx/cg_parameter.h"
#include "hwrender/cgfx/cgfx_material.h"
#include "hwrender/hwkeys/hwshd_material_info.h"
#include "hwrender/hwkeys/hwshd_material_keys.h"
#include "hwrender/hwpath/hwshd_material_key.h"
#include "shaderdb/shaderdb_leaf_params.h"

#include <cstddef>
#include <map>
#include <memory>
#include <vector>

namespace QV {
namespace HWSHADER {

// One per material key and scene state: its keys and names, and the values last sent.
struct Cgfx_material_instance {
    Material_info info;
    Leaf_parameter_list values;
};

// Declared instance first: assignment takes the instance first, destruction lets the
// material go first.
struct Cgfx_material_combi {
    std::shared_ptr<Cgfx_material_instance> instance;
    std::shared_ptr<Cgfx_material> material;

    bool is_complete() const { return instance && material; }
    void reset()
    {
        instance.reset();
        material.reset();
    }
};

namespace HWSHD_CGFX {

typedef std::multimap<Material_reuse_key, std::shared_ptr<Cgfx_material>> Compiled_materials;
typedef std::map<Material_key, Cgfx_material_combi> Material_combis;

// Older use stamps first (serial order); an element without a material is the oldest.
struct less_material_combi_ptr {
    bool operator()(const Cgfx_material_combi* a, const Cgfx_material_combi* b) const;
};
struct less_code_map_lru {
    bool operator()(const Compiled_materials::value_type* a, const Compiled_materials::value_type* b) const;
};

const std::size_t COMPILED_LIMIT = 100, COMPILED_KEPT = 50;
const std::size_t COMBI_LIMIT = 100000, COMBI_KEPT = 75000;

// Beyond `limit` entries only the `kept` most recently used stay, with their keys; the count
// dropped, 0 when nothing was. A dropped material lives on while a combination or the current
// activation holds it.
std::size_t evict_compiled_materials(Compiled_materials& materials, std::size_t limit = COMPILED_LIMIT,
                                     std::size_t kept = COMPILED_KEPT);
std::size_t evict_material_combis(Material_combis& combis, std::size_t limit = COMBI_LIMIT,
                                  std::size_t kept = COMBI_KEPT);

} // namespace HWSHD_CGFX

namespace DETAIL {

// Appends a parameter info record with copies of what it hears.
class Parameter_info_receiver : public SHADERDB::Leaf_parameter_receiver {
public:
    explicit Parameter_info_receiver(std::vector<SHADERDB::Parameter_info>* infos) : m_infos(infos) {}
    void add_parameter(int index, const char* name, const SHADERDB::Leaf_parameter_value& value) override;

private:
    std::vector<SHADERDB::Parameter_info>* m_infos;
};

// Appends the values to a material instance's list.
class Parameter_value_receiver : public SHADERDB::Leaf_parameter_receiver {
public:
    explicit Parameter_value_receiver(Leaf_parameter_list* values) : m_values(values) {}
    void add_parameter(int index, const char* name, const SHADERDB::Leaf_parameter_value& value) override;

private:
    Leaf_parameter_list* m_values;
};

} // namespace DETAIL
} // namespace HWSHADER
} // namespace QV

#endif
