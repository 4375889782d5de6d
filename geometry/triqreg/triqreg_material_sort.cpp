#include "geometry/triqreg/triqreg_material_sort.h"

#include <algorithm>

namespace QV {
namespace TRIQREG {

namespace {

// Faces first .. first + count - 1 of one material, in the order they were met.
struct Segment {
    uint32_t material;
    uint32_t first;
    uint32_t count;
};

struct Analysis {
    uint32_t material_count;
    // One entry per material index met so far (groups are made up to the largest).
    std::vector<bool> seen;
    std::vector<Segment> segments;
    uint32_t last = 0xFFFFFFFFu;
    bool grouped = true;

    void add(uint32_t material, uint32_t first, uint32_t count)
    {
        if (count)
            segments.push_back(Segment{material, first, count});
    }
    void ensure_group(uint32_t material)
    {
        if (seen.size() <= material)
            seen.resize(size_t(material) + 1, false);
    }

    // The runs of one kind of face, which start at face `first` and number `faces`.
    void analyse_mat_ids(uint32_t first, const ATTR::Rle_uint_array& runs, uint32_t faces)
    {
        const auto& values = runs.get_values();
        const auto& ends = runs.get_ends();
        const uint32_t end = first + faces;
        uint64_t previous = 0;
        uint32_t f = first;
        const uint32_t run_count = uint32_t(values.size());
        for (uint32_t r = 0; r < run_count && f < end; ++r) {
            uint64_t n = ends[r] >= previous ? ends[r] - previous : 0;
            previous = ends[r];
            // The last run also covers the faces its array falls short of.
            n = r + 1 == run_count ? uint64_t(end - f) : std::min<uint64_t>(n, end - f);
            uint32_t m = values[r];
            if (m >= material_count) {
                grouped = false;
                m = 0;
            }
            if (m != last) {
                ensure_group(m);
                grouped = grouped && !seen[m];
                seen[m] = true;
                last = m;
            }
            add(m, f, uint32_t(n));
            f += uint32_t(n);
        }
    }
};

} // namespace

bool get_new_face_order_from_material_sort(const GEOLIB::Prim_attr_creator& materials, uint32_t material_count,
                                           uint32_t triangles, uint32_t quads, std::vector<uint32_t>* order,
                                           ATTR::Rle_uint_array* runs)
{
    Analysis a;
    a.material_count = material_count;
    const ATTR::Rle_uint_array* tri_runs = materials.get_base_materials(false);
    const ATTR::Rle_uint_array* quad_runs = materials.get_base_materials(true);
    if (tri_runs && !tri_runs->empty()) {
        a.analyse_mat_ids(0, *tri_runs, triangles);
    } else if (triangles) {
        a.ensure_group(0);
        a.seen[0] = true;
        a.add(0, 0, triangles);
    }
    if (quad_runs && !quad_runs->empty()) {
        a.analyse_mat_ids(triangles, *quad_runs, quads);
    } else if (quads) {
        a.grouped = a.grouped && a.seen.size() <= 1;
        if (a.seen.empty()) {
            a.ensure_group(0);
            a.seen[0] = true;
        }
        if (a.grouped)
            return false;
        a.add(0, triangles, quads);
    }
    if (a.grouped)
        return false;
    // Count first, so that only the faces themselves take room: a group per material sized
    // for every face would take materials x faces.
    std::vector<uint64_t> counts(a.seen.size(), 0);
    for (const Segment& s : a.segments)
        counts[s.material] += s.count;
    std::vector<uint64_t> starts(counts.size(), 0);
    uint64_t total = 0;
    for (size_t m = 0; m < counts.size(); ++m) {
        starts[m] = total;
        total += counts[m];
    }
    order->assign(size_t(total), 0);
    for (const Segment& s : a.segments) {
        uint64_t& at = starts[s.material];
        for (uint32_t k = 0; k < s.count; ++k)
            (*order)[size_t(at++)] = s.first + k;
    }
    for (size_t m = 0; m < counts.size(); ++m)
        runs->push_back(uint32_t(m), counts[m]);
    return true;
}

} // namespace TRIQREG
} // namespace QV
