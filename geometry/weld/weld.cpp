/*
 * Welds triangle meshes through a Tolerance_welder and, when several become one, brings their
 * material lists together. The grouping entry point partitions its inputs, then sends each group
 * through the multi-mesh weld with merging on and sorts the result by material. A merging weld
 * first derives the index maps and the combined tag list in one call, gives the maps to the welder
 * and then attaches the list to the output. Maps and list must stay paired, because the mapped
 * numbers are positions in that list.
 */
#include "geometry/weld/weld.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "geometry/geolib/geolib.h"
#include "scene/element/scene_object_attr.h"

#include <algorithm>
#include <cstring>
#include <set>
#include <string>

namespace QV {
namespace WELD {

namespace {

// Appends the tag only if it is absent, so a position once given out never changes and a material
// shared by several meshes gets one entry. With {80, 90}, tag 85 gets position 2, and asking again
// returns 2 without growing the list.
unsigned position_of(std::vector<DB::Tag>& combined, DB::Tag tag)
{
    const auto found = std::find(combined.begin(), combined.end(), tag);
    if (found != combined.end())
        return unsigned(found - combined.begin());
    combined.push_back(tag);
    return unsigned(combined.size() - 1);
}

// Gives null for a missing attribute, another value type, an empty list or no stored value, so
// callers need only one check. The result points to the array the attribute refers to and is not a
// copy.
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

// Looking up a name takes both a valid tag and a transaction. Without them, or when the lookup
// finds nothing, a placeholder is returned, so the log message always has a string to print.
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
    // A mesh without a material list keeps UNSET_MATERIAL as its fallback, which marks its entries
    // for numbering at the very end.
    std::vector<unsigned> fallback(meshes.size(), UNSET_MATERIAL);
    for (size_t i = 0; i < meshes.size(); ++i)
        if (meshes[i].m_material_tags.size() != 0) {
            const unsigned position = position_of(combined, meshes[i].m_material_tags[0]);
            // Index 0 is mapped even if no run names it, because triangles without a material
            // index are treated as index 0 and need an entry too.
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
        // Being a set, this gives one warning per distinct index of a mesh, however many runs
        // repeat it.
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
    // Fresh positions can start only now that the combined list has its final length. With 4
    // combined materials, a mesh that has no list and names 5 and 7 gets 5 -> 4 and 7 -> 5. Each
    // entry gets its own number, so unresolved indexes of different meshes stay distinct.
    unsigned next = unsigned(combined.size());
    for (auto& map : maps)
        for (auto& entry : map)
            if (entry.second == UNSET_MATERIAL)
                entry.second = next++;
}

SCENE::Object_tri* weld_mesh(const SCENE::Access_object<SCENE::Object_tri>& mesh, bool align, float tolerance,
                             const Attribute_weld_options& options, Representative_type type)
{
    Tolerance_welder welder(mesh, tolerance, options);
    return welder.to_obj_tri(nullptr, align, type);
}

SCENE::Object_tri* weld_mesh(const std::vector<GEOLIB::Welder_mesh_input>& meshes, bool align, float tolerance,
                             const Attribute_weld_options& options, bool merge_materials, Representative_type type)
{
    Tolerance_welder welder(meshes, tolerance, options);
    if (!merge_materials)
        return welder.to_obj_tri(nullptr, align, type);
    std::vector<std::map<unsigned, unsigned>> maps;
    std::vector<DB::Tag> combined;
    // The meshes go in the same order as they went to the welder, since maps[i] belongs to input
    // i.
    reassign_materials(meshes, maps, combined);
    SCENE::Object_tri* output = welder.to_obj_tri(&maps, align, type);
    if (!combined.empty()) {
        ATTR::Attribute_ptr material(new ATTR::Attribute(SCENE::ATTR_MATERIAL, ATTR::TYPE_TAG,
                                                         static_cast<ATTR::u32>(combined.size()), 1,
                                                         ATTR::PROPAGATION_STANDARD, true));
        char* values = material->set_values(0);
        for (size_t i = 0; i < combined.size(); ++i) {
            const uint32_t tag = combined[i].m_tag;
            std::memcpy(values + i * sizeof tag, &tag, sizeof tag);
        }
        // A list already on the output would not match the renumbered indexes, so it is removed
        // before the combined one is attached.
        output->get_attributes().detach(SCENE::ATTR_MATERIAL);
        output->get_attributes().attach(material);
    }
    return output;
}

void sort_and_weld_meshes(const std::vector<GEOLIB::Welder_mesh_input>& meshes, bool align, float tolerance,
                          const Attribute_weld_options& options, std::vector<SCENE::Object_tri*>& outputs,
                          std::vector<std::vector<DB::Tag>>& sources, const GEOLIB::Welder_discriminant& discriminant,
                          Representative_type type)
{
    std::vector<std::vector<GEOLIB::Welder_mesh_input>> groups;
    for (const GEOLIB::Welder_mesh_input& mesh : meshes) {
        bool placed = false;
        // The first fit wins and only a group's first mesh is compared, so the grouping can depend
        // on input order. Both attribute sets are dereferenced, so with two or more meshes each
        // one needs a set.
        for (auto& group : groups)
            if (discriminant.compatible(*group[0].m_attributes, *mesh.m_attributes)) {
                group.push_back(mesh);
                placed = true;
                break;
            }
        if (!placed)
            groups.push_back({mesh});
    }
    if (LOG::mod_log) {
        LOG::mod_log->debug(SYSTEM::M_SCENEPROC, LOG::ILogger::GEO, "merging %lu to %lu objects",
                            static_cast<unsigned long>(meshes.size()), static_cast<unsigned long>(groups.size()));
        for (size_t g = 0; g < groups.size(); ++g)
            LOG::mod_log->debug(SYSTEM::M_SCENEPROC, LOG::ILogger::GEO, "weld output %d: merging from %lu objects", int(g),
                                static_cast<unsigned long>(groups[g].size()));
    }
    sources.reserve(sources.size() + groups.size());
    for (const auto& group : groups) {
        std::vector<DB::Tag> tags;
        for (const GEOLIB::Welder_mesh_input& mesh : group)
            tags.push_back(mesh.m_mesh.get_tag());
        sources.push_back(tags);
        // Merging is on even for a group of one, so its list shrinks to its first material and
        // those its triangles name.
        SCENE::Object_tri* output = weld_mesh(group, align, tolerance, options, true, type);
        GEOLIB::Geolib_module::sort_triangles_by_material(output, 0xFFFFFFFFu);
        outputs.push_back(output);
    }
}

} // namespace WELD
} // namespace QV
