#include "geometry/weld/weld_attributes.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace WELD {

unsigned int floats_per_value(const ATTR::Type& type)
{
    const ATTR::Type* element = &type;
    if (type.get_code() == ATTR::TYPE_ARRAY) {
        element = type.get_child();
        if (!element || element->get_code() == ATTR::TYPE_ARRAY)
            return 0;
    }
    if (element->get_code() == ATTR::TYPE_STRUCT)
        return 0;
    return type.get_arraysize() * ATTR::Type::component_count(element->get_code());
}

void get_common_attribute_ids(const std::vector<GEOLIB::Welder_mesh_input>& meshes, std::vector<unsigned>& ids)
{
    if (meshes.empty() || !meshes[0].m_attributes)
        return;
    for (const auto& entry : meshes[0].m_attributes->get_attributes()) {
        if (!entry.second || !entry.second->is_type_of(SCENE::Attribute_object::CLASS_ID))
            continue;
        bool everywhere = true;
        for (size_t k = 1; k < meshes.size() && everywhere; ++k)
            everywhere = meshes[k].m_attributes && meshes[k].m_attributes->lookup(entry.first);
        if (everywhere) {
            ids.push_back(entry.first);
        } else if (LOG::mod_log) {
            LOG::mod_log->warning(SYSTEM::M_WELD, LOG::ILogger::GEO, 5,
                                  "skipping attribute %u, it is not available on all objects.", entry.first);
        }
    }
}

void export_attribute(unsigned int, unsigned int floats, std::vector<float>, Value_partitioner& partition,
                      SCENE::Attribute_object_shared* output)
{
    if (!output)
        return;
    std::vector<Attribute_value_ptr>& slots = partition.get_points();
    uint32_t cells = 0;
    for (auto cell = partition.begin(); cell != partition.closing(); ++cell)
        if (partition.count(cell))
            ++cells;
    if (output->get_listsize() < cells)
        output->set_listsize(cells);
    const size_t value_size = output->get_type().sizeof_all();
    const size_t bytes = std::min<size_t>(value_size, size_t(floats) * sizeof(float));
    std::vector<float> mean(floats);
    std::vector<uint32_t>& indices = output->get_indices();
    uint32_t number = 0;
    for (auto cell = partition.begin(); cell != partition.closing(); ++cell) {
        auto next = cell;
        ++next;
        if (cell->first == next->first)
            continue;
        std::fill(mean.begin(), mean.end(), 0.0f);
        for (size_t k = cell->first; k < next->first; ++k)
            for (unsigned int f = 0; f < floats; ++f)
                mean[f] += slots[k].value[f];
        const float share = 1.0f / float(next->first - cell->first);
        for (float& f : mean)
            f *= share;
        if (bytes)
            std::memcpy(output->set_values(number), mean.data(), bytes);
        for (size_t k = cell->first; k < next->first; ++k) {
            const size_t position = size_t(slots[k].triangle) * 3 + slots[k].corner;
            if (position < indices.size())
                indices[position] = number;
        }
        ++number;
    }
}

} // namespace WELD
} // namespace QV
