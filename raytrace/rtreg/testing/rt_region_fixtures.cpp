/*
 * Makes dynamic regions from lists of a mesh's triangle numbers and answers the split, box and
 * tessellation calls on them. Regions and kits hold numbers, not geometry, so each such call looks
 * the mesh up again in the object passed in, and the numbers stay meaningful only while that
 * object keeps its triangle order. Splitting a region gives a Mesh_kit whose parts split again
 * through the same divide(), until a part has fewer than two triangles. Both levels share box_of()
 * and copy_triangles() and add to one process-wide set of counters, which reset() clears.
 */
#include "raytrace/rtreg/testing/rt_region_fixtures.h"

#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_tri.h"

#include <algorithm>
#include <cfloat>
#include <map>
#include <memory>

namespace QV {
namespace RTREG {
namespace testing {

namespace {

// Gives null for an object of another type; callers turn that into a null kit or tessellation,
// untouched boxes or an empty region list.
const SCENE::Object_tri* mesh_of(const DB::Access<SCENE::Object>& object)
{
    return dynamic_cast<const SCENE::Object_tri*>(object.get_ptr());
}

// Corner k of triangle t is entry 3t + k of the corner array, and its value is the row of the
// vertex. Nothing is checked here: `triangle` must be below the mesh's triangle count and k from 0
// to 2.
GAPLIB::Vector3f position(const SCENE::Object_tri& mesh, uint32_t triangle, int k)
{
    const SCENE::Vector3& p = mesh.get_vectors()[mesh.get_corners()[3 * triangle + k]];
    return GAPLIB::Vector3f(p.x, p.y, p.z);
}

// Spatially consecutive groups: the triangles sorted along the widest axis of their centres,
// then cut into `parts` runs of nearly equal length.
std::vector<std::vector<uint32_t>> divide(const SCENE::Object_tri& mesh,
                                          std::vector<uint32_t> triangles, uint32_t parts)
{
    // Holds the sum of the three corners, which is three times the centre. The factor is the same
    // for all triangles, so it changes neither the choice of axis nor the order.
    std::vector<GAPLIB::Vector3f> centre(triangles.size());
    float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (size_t i = 0; i < triangles.size(); ++i) {
        for (int a = 0; a < 3; ++a) {
            centre[i][a] = position(mesh, triangles[i], 0)[a] + position(mesh, triangles[i], 1)[a] +
                           position(mesh, triangles[i], 2)[a];
            lo[a] = std::min(lo[a], centre[i][a]);
            hi[a] = std::max(hi[a], centre[i][a]);
        }
    }
    // The strict comparison keeps the lower axis on a tie: extents of (2, 2, 1) sort along x.
    int axis = 0;
    for (int a = 1; a < 3; ++a)
        if (hi[a] - lo[a] > hi[axis] - lo[axis])
            axis = a;
    std::vector<size_t> order(triangles.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Stable, so triangles with equal centres, such as duplicates, keep their incoming order and
    // the division is repeatable.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return centre[a][axis] < centre[b][axis]; });
    std::vector<std::vector<uint32_t>> groups(parts);
    // With 10 triangles and 4 parts, i * 4 / 10 gives runs of 3, 2, 3 and 2. No group is empty
    // while `parts` is at most the number of triangles. An empty input never reaches the division
    // and returns `parts` empty groups.
    for (size_t i = 0; i < order.size(); ++i)
        groups[i * parts / order.size()].push_back(triangles[order[i]]);
    return groups;
}

// Extends the boxes it is given and does not clear them first. The whole set shares one motion
// vector, so the motion box receives a single point, and only when there is motion and the caller
// asked for that box.
void box_of(const SCENE::Object_tri& mesh, const std::vector<uint32_t>& triangles,
            const GAP::Matrix4x4d* transform, const GAPLIB::Vector3f& motion, bool has_motion,
            GAP::Bbox3f* bbox, GAP::Bbox3f* motion_bbox)
{
    for (uint32_t t : triangles)
        for (int k = 0; k < 3; ++k) {
            GAPLIB::Vector3f p = position(mesh, t, k);
            if (transform)
                p = GAPLIB::transform_point(*transform, p);
            bbox->insert(p);
        }
    if (has_motion && motion_bbox) {
        // A motion is a displacement, so it takes the upper 3x3 part of the matrix, as a row
        // vector on the left, and row 3 is left out. The sums read `motion`, not m, because m[0]
        // is already overwritten when m[1] is computed.
        GAPLIB::Vector3f m = motion;
        if (transform)
            for (int j = 0; j < 3; ++j)
                m[j] = float(double(motion.x) * (*transform)(0, j) +
                             double(motion.y) * (*transform)(1, j) +
                             double(motion.z) * (*transform)(2, j));
        motion_bbox->insert(m);
    }
}

// Builds a new mesh, handed over to the caller, with the listed triangles in the given order.
// Vertices are renumbered at first use and stay shared: triangles (0, 5, 7) and (5, 7, 9) become
// (0, 1, 2) and (1, 2, 3) over four vertices. Of the attributes only motion is produced, from the
// argument and not from the source mesh.
SCENE::Object_tri* copy_triangles(const SCENE::Object_tri& mesh,
                                  const std::vector<uint32_t>& triangles,
                                  const GAPLIB::Vector3f& motion, bool has_motion)
{
    auto* out = new SCENE::Object_tri;
    std::map<uint32_t, uint32_t> renumbered;
    for (uint32_t t : triangles) {
        SCENE::Tri tri;
        for (int k = 0; k < 3; ++k) {
            const uint32_t v = mesh.get_corners()[3 * t + k];
            auto it = renumbered.find(v);
            if (it == renumbered.end())
                it = renumbered.emplace(v, out->add_vector(mesh.get_vectors()[v])).first;
            tri.v[k] = it->second;
        }
        out->add_tri(tri);
    }
    if (has_motion) {
        // Counted after the loop, when the shared vertices are known, so that every vertex gets a
        // row.
        const uint32_t rows = static_cast<uint32_t>(out->get_vectors().size());
        auto* vectors = new SCENE::Attribute_object(SCENE::ATTR_OBJ_MOTION, ATTR::TYPE_VECTOR3, 1,
                                                    rows, SCENE::OBJ_PER_VECTOR);
        const float m[3] = {motion.x, motion.y, motion.z};
        for (uint32_t r = 0; r < rows; ++r)
            vectors->set_data(r, reinterpret_cast<const char*>(m));
        out->get_attributes().attach(ATTR::Attribute_ptr(vectors));
    }
    return out;
}

class Mesh_kit : public GAP::Region_kit {
public:
    // The base is initialised before m_parts, so parts.size() is read before the move empties the
    // vector. The count is narrowed to eight bits; both callers pass at most four parts.
    Mesh_kit(std::vector<std::vector<uint32_t>> parts, const GAPLIB::Vector3f& motion, bool has_motion)
        : GAP::Region_kit(static_cast<uint8_t>(parts.size()), has_motion, true),
          m_parts(std::move(parts)), m_motion(motion)
    {
    }
    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                           uint32_t part) const override
    {
        const SCENE::Object_tri* mesh = mesh_of(object);
        // Counted before the checks, so refused splits are included.
        ++mesh_region_calls().splits;
        if (!mesh || part >= m_parts.size() || m_parts[part].size() < 2)
            return nullptr;
        // Limiting n to the number of triangles keeps every new part non-empty: three triangles
        // give three parts of one.
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(4, m_parts[part].size()));
        return new Mesh_kit(divide(*mesh, m_parts[part], n), m_motion, m_has_motion);
    }
    // `boxes`, and `motion_boxes` unless null, must have room for one entry per part.
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* boxes,
                  GAP::Bbox3f* motion_boxes) const override
    {
        const SCENE::Object_tri* mesh = mesh_of(object);
        if (!mesh)
            return;
        for (size_t i = 0; i < m_parts.size(); ++i)
            box_of(*mesh, m_parts[i], transform, m_motion, m_has_motion, &boxes[i],
                   motion_boxes ? &motion_boxes[i] : nullptr);
    }
    size_t get_size() const override { return sizeof(*this); }
    void dump() const override {}
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                  uint32_t part, uint32_t level) const override
    {
        const SCENE::Object_tri* mesh = mesh_of(object);
        // The level is only counted, never used for the geometry. Slot 15 collects level 15 and
        // everything above it.
        ++mesh_region_calls().tessellations[level < 16 ? level : 15];
        if (!mesh || part >= m_parts.size())
            return nullptr;
        return copy_triangles(*mesh, m_parts[part], m_motion, m_has_motion);
    }

private:
    std::vector<std::vector<uint32_t>> m_parts;
    GAPLIB::Vector3f m_motion;
};

} // namespace

// Clears the counters one after another, so calls running at the same time may be counted in part.
void Mesh_region_calls::reset()
{
    for (auto& t : tessellations)
        t = 0;
    splits = 0;
}

Mesh_region_calls& mesh_region_calls()
{
    // Static storage is zeroed before construction, so the tessellation counters start at zero
    // although they have no initialiser of their own.
    static Mesh_region_calls calls;
    return calls;
}

Mesh_region::Mesh_region(DB::Tag object, std::vector<uint32_t> triangles,
                         const GAPLIB::Vector3f& motion)
    : GAP::Dynamic_region(object, motion.x != 0 || motion.y != 0 || motion.z != 0, true, true),
      m_triangles(std::move(triangles)), m_motion(motion)
{
}

// The order of the writes is the format: deserialize() must read the base, the count, the numbers,
// the motion and the split flag in the same sequence.
const SERIAL::Serializable* Mesh_region::serialize(SERIAL::Serializer* serializer) const
{
    GAP::Dynamic_region::serialize(serializer);
    serializer->write(static_cast<uint32_t>(m_triangles.size()));
    for (uint32_t t : m_triangles)
        serializer->write(t);
    serializer->write(m_motion);
    serializer->write(m_splits);
    return static_cast<const SERIAL::Serializable*>(this) + 1;
}

SERIAL::Serializable* Mesh_region::deserialize(SERIAL::Deserializer* deserializer)
{
    GAP::Dynamic_region::deserialize(deserializer);
    uint32_t n = 0;
    deserializer->read(&n);
    m_triangles.clear();
    // The list grows one value at a time and stops once the stream turns invalid, so a damaged
    // count cannot by itself cause a huge allocation or a long loop.
    for (uint32_t i = 0; i < n && deserializer->is_valid(); ++i) {
        uint32_t t = 0;
        deserializer->read(&t);
        m_triangles.push_back(t);
    }
    deserializer->read(&m_motion);
    deserializer->read(&m_splits);
    return static_cast<SERIAL::Serializable*>(this) + 1;
}

GAP::Region_kit* Mesh_region::split(const DB::Access<SCENE::Object>& object,
                                    const GAP::Region_data*) const
{
    const SCENE::Object_tri* mesh = mesh_of(object);
    ++mesh_region_calls().splits;
    if (!m_splits || !mesh || m_triangles.size() < 2)
        return nullptr;
    const uint32_t n = static_cast<uint32_t>(std::min<size_t>(4, m_triangles.size()));
    return new Mesh_kit(divide(*mesh, m_triangles, n), m_motion, has_motion);
}

void Mesh_region::get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                           const GAP::Matrix4x4d* transform, GAP::Bbox3f* bbox,
                           GAP::Bbox3f* motion_bbox) const
{
    if (const SCENE::Object_tri* mesh = mesh_of(object))
        box_of(*mesh, m_triangles, transform, m_motion, has_motion, bbox, motion_bbox);
}

SCENE::Object_tri* Mesh_region::tessellate(const DB::Access<SCENE::Object>& object,
                                           const GAP::Region_data*, uint32_t level) const
{
    ++mesh_region_calls().tessellations[level < 16 ? level : 15];
    const SCENE::Object_tri* mesh = mesh_of(object);
    return mesh ? copy_triangles(*mesh, m_triangles, m_motion, has_motion) : nullptr;
}

void register_mesh_region(SERIAL::Deserialization_manager* manager)
{
    manager->register_class(Mesh_region::CLASS_ID, &Mesh_region::factory);
    GAP::Dynamic_region_list::register_region_class(Mesh_region::CLASS_ID);
}

// The caller owns the list. `per_region` must be at least 1: with 0, a group of one triangle would
// never count as small enough and the loop would not end.
GAP::Dynamic_region_list* make_mesh_regions(const SCENE::Object_tri& mesh, DB::Tag object,
                                            uint32_t per_region)
{
    auto* list = new GAP::Dynamic_region_list;
    const uint32_t n = mesh.get_tri_count();
    if (n == 0)
        return list;
    std::vector<uint32_t> all(n);
    for (uint32_t i = 0; i < n; ++i)
        all[i] = i;
    // Halving by position until the groups are small enough keeps each region compact.
    std::vector<std::vector<uint32_t>> pending{all};
    // Ten triangles with a limit of 3 split into 5 and 5, then each 5 into 3 and 2, giving four
    // regions. The vector works as a stack, so the half further along the axis is finished first.
    while (!pending.empty()) {
        std::vector<uint32_t> group = std::move(pending.back());
        pending.pop_back();
        if (group.size() <= per_region) {
            list->append(new Mesh_region(object, std::move(group)));
            continue;
        }
        for (auto& half : divide(mesh, std::move(group), 2))
            pending.push_back(std::move(half));
    }
    return list;
}

GAP::Dynamic_region_list* make_mesh_regions(const GAPLIB::Dynamic_region_context& context,
                                            uint32_t per_region)
{
    const SCENE::Object_tri* mesh = mesh_of(context.m_object);
    if (!mesh)
        return new GAP::Dynamic_region_list;
    return make_mesh_regions(*mesh, context.m_object.get_tag(), per_region);
}

} // namespace testing
} // namespace RTREG
} // namespace QV
