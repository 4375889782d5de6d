// The scene's image-based-lighting map element as the tables' source: the GPU path's options
// become the map's (the scales weigh the diffuse and glossy parts), and the tables are the
// element's, computed from its global partition.
//
//   set_ibl_map_finder(...) returning std::make_shared<Ibl_map_tables>(element, version);
#ifndef HWRENDER_IBLTAB_HWSHD_IBL_MAP_H
#define HWRENDER_IBLTAB_HWSHD_IBL_MAP_H

#include "hwrender/ibltab/hwshd_ibl.h"
#include "raytrace/ibl/ibl_map_element.h"

#include <memory>

namespace QV {
namespace HWSHADER {

IBL::IBL_options to_map_options(const Ibl_options& options);

class Ibl_map_tables : public Ibl_table_source {
public:
    // version must change whenever another element or another state of it is handed in.
    Ibl_map_tables(std::shared_ptr<const IBL::IBL_map_element> element, std::uint64_t version)
        : m_element(std::move(element)), m_version(version)
    {
    }
    // False without an element.
    bool get_lambertian_table(std::vector<float>& table, const Ibl_options& options) const override;
    bool get_glossy_table(std::vector<float>& table, float shininess, const Ibl_options& options) const override;
    std::uint64_t get_version() const override { return m_version; }

private:
    std::shared_ptr<const IBL::IBL_map_element> m_element;
    std::uint64_t m_version;
};

} // namespace HWSHADER
} // namespace QV

#endif
