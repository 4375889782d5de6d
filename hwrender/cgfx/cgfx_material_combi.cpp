/*
 * Trims the path's two material caches by age and stores the parameters that a shader database
 * reports. Both evictions sort pointers to the entries by the use stamp of the material held, copy
 * the newest into a second container and swap it in. The receivers then serve a separate task,
 * each passing what it hears to a list owned by its caller.
 */
#include "hwrender/cgfx/cgfx_material_combi.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "hwrender/cgfx/cgfx_state.h"

#include <algorithm>

namespace QV {
namespace HWSHADER {
namespace HWSHD_CGFX {

namespace {

bool older(const Cgfx_material* a, const Cgfx_material* b)
{
    // Two null materials compare as equal, which std::sort needs: an order where both were older
    // than each other would be invalid.
    if (!a || !b)
        return !a && b;
    return is_older_stamp(a->use_stamp, b->use_stamp);
}

void log_eviction(const char* text, std::size_t count)
{
    if (LOG::ILogger* log = LOG::mod_log)
        log->vstat(SYSTEM::M_HWSH, LOG::ILogger::GPU, text, int(count));
}

} // namespace

bool less_material_combi_ptr::operator()(const Cgfx_material_combi* a, const Cgfx_material_combi* b) const
{
    return older(a->material.get(), b->material.get());
}

bool less_code_map_lru::operator()(const Compiled_materials::value_type* a,
                                   const Compiled_materials::value_type* b) const
{
    return older(a->second.get(), b->second.get());
}

std::size_t evict_compiled_materials(Compiled_materials& materials, std::size_t limit, std::size_t kept)
{
    // With limit 100 and kept 50, 100 entries stay as they are, while 101 lose 51. The second test
    // also keeps the subtraction below from wrapping when kept exceeds the size.
    if (materials.size() <= limit || kept >= materials.size())
        return 0;
    const std::size_t dropped = materials.size() - kept;
    log_eviction("Evicting %d cgfx materials from cache.", dropped);
    std::vector<const Compiled_materials::value_type*> order;
    order.reserve(materials.size());
    for (const auto& entry : materials)
        order.push_back(&entry);
    std::sort(order.begin(), order.end(), less_code_map_lru());
    // Copying an entry shares its material, so the swapped-out container releases only the cache's
    // hold on the dropped ones when it is destroyed at return.
    Compiled_materials newest;
    for (std::size_t i = dropped; i < order.size(); ++i)
        newest.insert(*order[i]);
    materials.swap(newest);
    return dropped;
}

std::size_t evict_material_combis(Material_combis& combis, std::size_t limit, std::size_t kept)
{
    if (combis.size() <= limit || kept >= combis.size())
        return 0;
    const std::size_t dropped = combis.size() - kept;
    log_eviction("Evicting %d cgfx material instances from cache.", dropped);
    std::vector<const Material_combis::value_type*> order;
    order.reserve(combis.size());
    for (const auto& entry : combis)
        order.push_back(&entry);
    std::sort(order.begin(), order.end(), [](const Material_combis::value_type* a, const Material_combis::value_type* b) {
        return less_material_combi_ptr()(&a->second, &b->second);
    });
    Material_combis newest;
    for (std::size_t i = dropped; i < order.size(); ++i)
        newest.insert(*order[i]);
    combis.swap(newest);
    return dropped;
}

} // namespace HWSHD_CGFX

namespace DETAIL {

void Parameter_info_receiver::add_parameter(int index, const char* name, const SHADERDB::Leaf_parameter_value& value)
{
    if (!m_infos)
        return;
    SHADERDB::Parameter_info info;
    info.m_value = value;
    info.m_node_number = index;
    // A std::string must not be built from a null pointer, so a missing name is stored as empty.
    info.m_name = name ? name : "";
    m_infos->push_back(std::move(info));
}

void Parameter_value_receiver::add_parameter(int, const char*, const SHADERDB::Leaf_parameter_value& value)
{
    if (m_values)
        m_values->add(value);
}

} // namespace DETAIL
} // namespace HWSHADER
} // namespace QV
