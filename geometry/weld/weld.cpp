#include "geometry/weld/weld.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "scene/element/scene_object_attr.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace QV {
namespace WELD {

namespace {

unsigned position_of(std::vector<DB::Tag>& combined, DB::Tag tag)
{
    const auto found = std::find(combined.begin(), combined.end(), tag);
    if (found != combined.end())
        return unsigned(found - combined.begin());
    combined.push_back(tag);
    return unsigned(combined.size() - 1);
}

const ATTR::Rle_uint_array* runs_of(const ATTR::Attribute_set& attributes)
{
    const ATTR::Attribute* attribute = attributes.lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    if (!attribute || attribute->get_type_code() != ATTR::TYPE_RLE_UINT_PTR || attribute->get_listsize() < 1 ||
        !attribute->get_values(0))
        return nullptr;
    const ATTR::Rle_uint_array* runs = nullptr;
    std::memcpy(&runs, attribute->get_values(0), sizeof runs);
    return runs;
}

std::string name_of(const GEOLIB::Welder_mesh_input& mesh)
{
    const DB::Tag tag = mesh.m_mesh.get_tag();
    DB::Transaction* transaction = mesh.m_mesh.get_transaction();
    const char* name = tag.is_valid() && transaction ? transaction->tag_to_name(tag) : nullptr;
    return name ? name : "<unknown>";
}

} // namespace

void reassign_materials(std::vector<GEOLIB::Welder_mesh_input> meshes, std::vector<std::map<unsigned, unsigned>>& maps,
                        std::vector<DB::Tag>& combined)
{
    maps.assign(meshes.size(), std::map<unsigned, unsigned>());
    std::vector<unsigned> fallback(meshes.size(), UNSET_MATERIAL);
    for (size_t i = 0; i < meshes.size(); ++i)
        if (meshes[i].m_material_tags.size() != 0) {
            const unsigned position = position_of(combined, meshes[i].m_material_tags[0]);
            maps[i][0] = position;
            fallback[i] = position;
        }
    for (size_t i = 0; i < meshes.size(); ++i) {
        if (!meshes[i].m_attributes)
            continue;
        const ATTR::Rle_uint_array* runs = runs_of(*meshes[i].m_attributes);
        if (!runs)
            continue;
        const uint64_t tags = meshes[i].m_material_tags.size();
        std::set<unsigned> invalid;
        // Run by run: every triangle of a run names the same index.
        for (uint64_t r = 0; r < runs->get_run_count(); ++r) {
            const unsigned index = runs->get_values()[r];
            if (index < tags) {
                maps[i][index] = position_of(combined, meshes[i].m_material_tags[index]);
            } else {
                invalid.insert(index);
                maps[i][index] = fallback[i];
            }
        }
        if (LOG::mod_log && !invalid.empty()) {
            const std::string name = name_of(meshes[i]);
            for (unsigned index : invalid)
                LOG::mod_log->warning(SYSTEM::M_WELD, LOG::ILogger::GEO, 1,
                                      "material index %u of object %s points to non-existing material. please check "
                                      "if all materials are properly loaded.",
                                      index, name.c_str());
        }
    }
    unsigned next = unsigned(combined.size());
    for (auto& map : maps)
        for (auto& entry : map)
            if (entry.second == UNSET_MATERIAL)
                entry.second = next++;
}

} // namespace WELD
} // namespace QV
