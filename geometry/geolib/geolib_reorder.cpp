/*
 * Changes the order of a mesh's triangles or vectors in place and moves the attributes along with
 * them. reorder_triangles applies a given permutation, where entry i names the old triangle that
 * comes to position i. reorder_vectors_from_triangles works out its own numbering from the order
 * in which triangles first use the vectors, and applies it when that brings corner indexes close
 * enough together. Both finish by flushing the on-demand attributes, whose values belong to the
 * old order.
 */
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_material_runs.h"

#include <cstring>

namespace QV {
namespace GEOLIB {

namespace {

// |a - b|, the difference taken as a signed 32-bit integer.
uint32_t distance(uint32_t a, uint32_t b)
{
    // For 2 and 5 the difference wraps to 0xFFFFFFFD; the top bit is set, so negating it gives 3.
    const uint32_t d = a - b;
    return (d & 0x80000000u) ? 0u - d : d;
}

// Measures how far apart the indexes within the triangles are; smaller is better. Triangle 0 5 9
// adds 5 + 4 + 9 = 18. With a map the sum is taken as if the corners were already renumbered, so a
// numbering can be judged before it is applied. The sum is 32 bits wide and wraps on overflow.
uint32_t index_spread(const std::vector<uint32_t>& corners, const std::vector<uint32_t>* map)
{
    uint32_t sum = 0;
    for (size_t t = 0; t + 3 <= corners.size(); t += 3) {
        uint32_t a = corners[t], b = corners[t + 1], c = corners[t + 2];
        if (map) {
            a = (*map)[a];
            b = (*map)[b];
            c = (*map)[c];
        }
        sum += distance(a, b) + distance(b, c) + distance(a, c);
    }
    return sum;
}

void reorder_material_runs(ATTR::Rle_uint_array& runs, const uint32_t* permutation, uint32_t n)
{
    // An expanded copy, so the old materials can still be looked up while the new runs are built.
    const std::vector<uint32_t> before = expand_runs(runs, n);
    uint32_t first_change = n;
    for (uint32_t i = 0; i < n; ++i)
        if (before[permutation[i]] != before[i]) {
            first_change = i;
            break;
        }
    // Runs that cover more or fewer triangles than the mesh has are rewritten too, so that
    // the new runs cover exactly its triangles.
    if (first_change == n && runs.size() == n)
        return;
    ATTR::Rle_uint_array rebuilt;
    for (uint32_t i = 0; i < n; ++i)
        rebuilt.push_back(before[permutation[i]], 1);
    runs = rebuilt;
}

} // namespace

void Geolib_module::reorder_triangles(SCENE::Object_tri* mesh, const uint32_t* permutation, bool reorder_materials)
{
    if (!mesh)
        return;
    const uint32_t n = mesh->get_tri_count();
    // Checked before the first change, so an invalid permutation leaves the mesh as it was.
    // permute_records depends on this check.
    if (!is_permutation(permutation, n))
        return;
    // Must be false when the caller has already written runs for the new order, as
    // sort_triangles_by_material does.
    if (reorder_materials)
        if (ATTR::Rle_uint_array* runs = material_runs(*mesh))
            if (!runs->empty() && runs->size() >= 2)
                reorder_material_runs(*runs, permutation, n);
    std::vector<uint32_t>& corners = mesh->edit_corners();
    permute_records(reinterpret_cast<char*>(corners.data()), 3 * sizeof(uint32_t), permutation, n);

    for (auto& entry : mesh->get_attributes().get_attributes()) {
        ATTR::Attribute* attribute = entry.second.get();
        if (!attribute || !attribute->is_type_of(SCENE::Attribute_object::CLASS_ID))
            continue;
        auto* object = static_cast<SCENE::Attribute_object*>(attribute);
        const SCENE::Object_per per = object->get_per();
        if (per != SCENE::OBJ_PER_PRIMITIVE && per != SCENE::OBJ_PER_VERTEX)
            continue;
        if (attribute->is_type_of(SCENE::Attribute_object_shared::CLASS_ID)) {
            if (per == SCENE::OBJ_PER_PRIMITIVE) {
                if (LOG::mod_log)
                    LOG::mod_log->warning(SYSTEM::M_GEOL, LOG::ILogger::GEO, 1,
                                          "Shared per-primitive attributes are currently not supported.");
                continue;
            }
            // The triangles refer to shared values through indices, so moving three indices per
            // triangle is enough and the values stay in place.
            std::vector<uint32_t>& indices = static_cast<SCENE::Attribute_object_shared*>(attribute)->get_indices();
            if (indices.size() >= size_t(n) * 3)
                permute_records(reinterpret_cast<char*>(indices.data()), 3 * sizeof(uint32_t), permutation, n);
            continue;
        }
        if (attribute->get_class_id() != SCENE::Attribute_object::CLASS_ID)
            continue;
        // A per-vertex attribute has three values per triangle, which move together: 12-byte
        // values make records of 36 bytes.
        const size_t per_record = per == SCENE::OBJ_PER_VERTEX ? 3 : 1;
        const size_t value_size = attribute->get_type().sizeof_all();
        // A list too short for n triangles is left alone, since the permutation would read past
        // its end.
        if (value_size == 0 || attribute->get_listsize() < per_record * n || n == 0)
            continue;
        permute_records(attribute->set_values(0), per_record * value_size, permutation, n);
    }
    // Values computed from the old order (adjacency, for one) would no longer match.
    flush_on_demand_attributes(*mesh);
}

bool Geolib_module::reorder_vectors_from_triangles(SCENE::Object_tri* mesh, float gain)
{
    // A mesh whose vectors belong to a parent cannot renumber them.
    if (!mesh || mesh->get_vector_source().is_valid())
        return false;
    std::vector<SCENE::Vector3>& vectors = mesh->edit_vectors();
    const uint32_t count = static_cast<uint32_t>(vectors.size());
    std::vector<uint32_t>& corners = mesh->edit_corners();
    const size_t used = corners.size() / 3 * 3;
    if (count == 0)
        return false;
    // Also rejects corners that name no vector, as 0xFFFFFFFF is not below count. The lookups in
    // map further down rely on this.
    for (size_t i = 0; i < used; ++i)
        if (corners[i] >= count)
            return false;

    const uint32_t unset = 0xFFFFFFFFu;
    // map goes from old to new number and list from new to old. With 5 vectors and triangles 4 2 0
    // and 2 0 1, list becomes 4 2 0 1 3, and map sends 4 to 0 and 2 to 1.
    std::vector<uint32_t> map(count, unset);
    std::vector<uint32_t> list;
    list.reserve(count);
    for (size_t i = 0; i < used; ++i)
        if (map[corners[i]] == unset) {
            map[corners[i]] = static_cast<uint32_t>(list.size());
            list.push_back(corners[i]);
        }
    // Vectors that no triangle uses follow at the end in their old order, which makes list a full
    // permutation.
    for (uint32_t v = 0; v < count; ++v)
        if (map[v] == unset) {
            map[v] = static_cast<uint32_t>(list.size());
            list.push_back(v);
        }
    bool identity = true;
    for (uint32_t k = 0; k < count && identity; ++k)
        identity = list[k] == k;
    if (identity)
        return false;
    const uint32_t old_spread = index_spread(corners, nullptr);
    const uint32_t new_spread = index_spread(corners, &map);
    // gain is the share of the spread that must be saved. With 0.1 and an old spread of 1000, a
    // new one of 950 is refused and 850 accepted. Corners, vectors and attributes are still
    // unchanged at this point.
    if (float(new_spread) >= (1.0f - gain) * float(old_spread))
        return false;

    // Corners take map because they hold old numbers to translate, while the records below take
    // list, which names the old record for each new place.
    for (size_t i = 0; i < used; ++i)
        corners[i] = map[corners[i]];
    permute_records(reinterpret_cast<char*>(vectors.data()), sizeof(SCENE::Vector3), list.data(), count);
    for (auto& entry : mesh->get_attributes().get_attributes()) {
        ATTR::Attribute* attribute = entry.second.get();
        // Only plain per-vector attributes are permuted; those computed on demand are flushed
        // below instead.
        if (!attribute || attribute->get_class_id() != SCENE::Attribute_object::CLASS_ID ||
            static_cast<SCENE::Attribute_object*>(attribute)->get_per() != SCENE::OBJ_PER_VECTOR)
            continue;
        const size_t value_size = attribute->get_type().sizeof_all();
        if (value_size == 0 || attribute->get_listsize() < count)
            continue;
        permute_records(attribute->set_values(0), value_size, list.data(), count);
    }
    flush_on_demand_attributes(*mesh);
    // True tells the caller that vector numbers have changed, so indexes kept elsewhere no longer
    // fit.
    return true;
}

} // namespace GEOLIB
} // namespace QV
