/*
 * Tests and establishes the grouping of triangles by material, so that each material fills one
 * contiguous block. The test accepts blocks in whatever order, while the sort puts them in
 * ascending order. The sort writes the new runs itself and leaves moving the triangles and their
 * attributes to reorder_triangles.
 */
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_material_runs.h"

#include <algorithm>
#include <unordered_set>

namespace QV {
namespace GEOLIB {

bool Geolib_module::is_material_sorted(const SCENE::Object_tri& mesh, uint32_t materials)
{
    const ATTR::Rle_uint_array* runs = material_runs(mesh);
    if (!runs)
        return true;
    std::unordered_set<uint32_t> seen;
    const uint64_t count = runs->get_run_count();
    for (uint64_t r = 0; r < count; ++r) {
        const uint32_t value = runs->get_values()[r];
        // Neighbouring runs of equal value count as one block: 4 4 1 is sorted, 4 1 4 is not.
        if (r != 0 && value == runs->get_values()[r - 1])
            continue;
        if (value >= materials || !seen.insert(value).second)
            return false;
    }
    return true;
}

void Geolib_module::sort_triangles_by_material(SCENE::Object_tri* mesh, uint32_t materials)
{
    if (!mesh)
        return;
    ATTR::Rle_uint_array* runs = material_runs(*mesh);
    if (!runs)
        return;
    const uint32_t n = mesh->get_tri_count();
    std::vector<uint32_t> of_triangle = expand_runs(*runs, n);
    // Runs that do not cover exactly n triangles are rebuilt even if the grouping is right.
    bool sorted = runs->size() == n;
    std::unordered_set<uint32_t> seen;
    for (uint32_t t = 0; t < n; ++t) {
        uint32_t& m = of_triangle[t];
        if (m >= materials) {
            m = 0;
            sorted = false;
        }
        // The insert happens at each change of material, even once sorted is false, so seen ends
        // up with every material in use.
        if ((t == 0 || m != of_triangle[t - 1]) && !seen.insert(m).second)
            sorted = false;
    }
    if (sorted)
        return;
    // One bucket per material met, however large the indexes.
    std::vector<uint32_t> met(seen.begin(), seen.end());
    std::sort(met.begin(), met.end());
    // A stable counting sort. Materials 2 0 2 0 give met 0 2 and start 0 2 2, which the next loop
    // turns into 0 2 4; the permutation becomes 1 3 0 2.
    std::vector<uint32_t> start(met.size() + 1, 0);
    for (uint32_t m : of_triangle)
        ++start[size_t(std::lower_bound(met.begin(), met.end(), m) - met.begin()) + 1];
    ATTR::Rle_uint_array rebuilt;
    for (size_t b = 0; b < met.size(); ++b) {
        // start[b + 1] is still the plain count of bucket b here; the next line makes it an end
        // position.
        rebuilt.push_back(met[b], start[b + 1]);
        start[b + 1] += start[b];
    }
    std::vector<uint32_t> permutation(n);
    for (uint32_t t = 0; t < n; ++t) {
        const size_t b = size_t(std::lower_bound(met.begin(), met.end(), of_triangle[t]) - met.begin());
        permutation[start[b]++] = t;
    }
    *runs = rebuilt;
    // Passes false because the runs already describe the new order and must not be permuted again.
    reorder_triangles(mesh, permutation.data(), false);
}

} // namespace GEOLIB
} // namespace QV
