/*
 * Reads the run-length material indexes of a mesh and supplies the permutation helpers used for
 * sorting and reordering. The runs live outside the attribute's value list: its first value is a
 * pointer to them, so writing through the result of material_runs changes the mesh. Code that
 * permutes records should check the order with is_permutation first.
 */
#include "geometry/geolib/geolib_material_runs.h"

#include "scene/element/scene_object_attr.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace GEOLIB {

namespace {

const ATTR::Attribute* runs_attribute(const SCENE::Object_tri& mesh)
{
    const ATTR::Attribute* attribute = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    if (!attribute || attribute->get_type_code() != ATTR::TYPE_RLE_UINT_PTR || attribute->get_listsize() < 1 ||
        !attribute->get_values(0))
        return nullptr;
    return attribute;
}

} // namespace

const ATTR::Rle_uint_array* material_runs(const SCENE::Object_tri& mesh)
{
    const ATTR::Attribute* attribute = runs_attribute(mesh);
    if (!attribute)
        return nullptr;
    const ATTR::Rle_uint_array* runs = nullptr;
    // Copies the pointer out of the raw value bytes; the result can be null, as when there is no
    // attribute.
    std::memcpy(&runs, attribute->get_values(0), sizeof runs);
    return runs;
}

ATTR::Rle_uint_array* material_runs(SCENE::Object_tri& mesh)
{
    return const_cast<ATTR::Rle_uint_array*>(material_runs(static_cast<const SCENE::Object_tri&>(mesh)));
}

std::vector<uint32_t> expand_runs(const ATTR::Rle_uint_array& runs, uint32_t n)
{
    std::vector<uint32_t> materials;
    materials.reserve(n);
    const uint64_t count = runs.get_run_count();
    for (uint64_t r = 0; r < count && materials.size() < n; ++r) {
        // Ends are cumulative. Ends 3 and 8 with values 5 and 2 give 5 5 5 2 2 2 for n = 6, and
        // four more 2s for n = 10. A run that ends no later than the one before adds nothing.
        const uint64_t end = std::min<uint64_t>(runs.get_ends()[r], n);
        if (end > materials.size())
            materials.resize(size_t(end), runs.get_values()[r]);
    }
    if (count != 0)
        materials.resize(n, runs.get_values()[count - 1]);
    else
        materials.resize(n, 0);
    return materials;
}

// Follows each cycle of the order and holds a single record aside, so no second array is needed.
// With order 2 0 1, records A B C become C A B: A is held, C moves to 0, B to 2, and A lands in 1.
// An order that repeats an index may never lead back to start, and the inner loop would not end.
void permute_records(char* data, size_t record_size, const uint32_t* order, size_t n)
{
    if (n == 0 || record_size == 0)
        return;
    std::vector<bool> done(n);
    std::vector<char> held(record_size);
    for (size_t start = 0; start < n; ++start) {
        if (done[start] || order[start] == start) {
            done[start] = true;
            continue;
        }
        std::memcpy(held.data(), data + start * record_size, record_size);
        size_t at = start;
        while (true) {
            done[at] = true;
            const size_t from = order[at];
            if (from == start) {
                std::memcpy(data + at * record_size, held.data(), record_size);
                break;
            }
            std::memcpy(data + at * record_size, data + from * record_size, record_size);
            at = from;
        }
    }
}

bool is_permutation(const uint32_t* order, size_t n)
{
    if (n != 0 && !order)
        return false;
    std::vector<bool> seen(n);
    for (size_t i = 0; i < n; ++i) {
        // The range test has to come first, as it keeps the index into seen valid. Then n distinct
        // values below n must cover them all.
        if (order[i] >= n || seen[order[i]])
            return false;
        seen[order[i]] = true;
    }
    return true;
}

void flush_on_demand_attributes(SCENE::Object_tri& mesh)
{
    for (auto& entry : mesh.get_attributes().get_attributes())
        if (entry.second && entry.second->is_type_of(SCENE::Attribute_object_on_demand::CLASS_ID))
            entry.second->flush();
}

} // namespace GEOLIB
} // namespace QV
