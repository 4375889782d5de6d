/*
 * Cuts a subdivision surface into regions and turns them into triangles on demand. The builder at
 * the end puts the faces into a bounding-volume hierarchy in camera space and makes one region
 * from each leaf that holds faces. A region can be split into a kit of two halves, and a kit can
 * split either half further, each time by sorting own faces around a plane and gathering fresh
 * rings. Regions and kits share the same helpers for bounding and tessellating. Faces are held as
 * indices into the object, so these operations need access to that object.
 */
#include "geometry/sdstess/sdstess_dynamic.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "geometry/gaplib/gaplib.h"
#include "geometry/sdstess/sdstess_job.h"
#include "raytrace/bvh/bvh.h"
#include "scene/element/access_object.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>

namespace QV {
namespace SDSTESS {

namespace {

// Null for an empty access or an object of another class. The class id is compared before the
// cast, so callers need just a null test.
const SCENE::Object_sds* sds_of(const DB::Access<SCENE::Object>& object)
{
    const SCENE::Object* p = object.get_ptr();
    return p && p->get_class_id() == SCENE::Object_sds::CLASS_ID ? static_cast<const SCENE::Object_sds*>(p) : nullptr;
}

void insert(GAP::Bbox3f* box, const GAPLIB::Vector3f& p)
{
    for (int a = 0; a < 3; ++a) {
        box->min[a] = std::min(box->min[a], p[a]);
        box->max[a] = std::max(box->max[a], p[a]);
    }
}

// Where a part is halved: across the axis of its control points' box that is the longest (ties
// keep the lower axis), through the box's centre.
struct Split_plane {
    int axis;
    float m;
};

Split_plane split_plane(const GAP::Bbox3f& box)
{
    float extent[3];
    for (int a = 0; a < 3; ++a)
        extent[a] = box.max[a] - box.min[a];
    // The comparisons are strict, which is what keeps the lower axis on a tie: extents 4, 6, 6
    // choose axis 1, and extents 5, 5, 5 choose axis 0.
    int axis = extent[1] > extent[0] ? 1 : 0;
    if (extent[2] > std::max(extent[0], extent[1]))
        axis = 2;
    return Split_plane{axis, (box.max[axis] + box.min[axis]) * 0.5f};
}

// The own faces of a region on either side of a plane: a face whose centre lies below it goes
// to the lower half, every other one (on the plane, or not a number) to the upper half. Ring
// faces stay out: each half gathers a ring of its own, so no face is own in both.
struct Halves {
    std::vector<uint32_t> tris[2];
    std::vector<uint32_t> quads[2];
    uint64_t below = 0; // own faces with every corner below the plane
    uint64_t above = 0; // and above it
};

Halves halve(const SCENE::Object_sds& object, const std::vector<SCENE::Vector3>& vectors, const Base_region& region,
             const Split_plane& plane)
{
    Halves h;
    auto classify = [&](const std::vector<uint32_t>& corners, const std::vector<uint32_t>& faces, uint32_t own,
                        unsigned n, std::vector<uint32_t>* out) {
        // Own faces come first in the face list and ring faces follow, so stopping at the own
        // count leaves the ring out.
        for (uint32_t i = 0; i < own; ++i) {
            const uint32_t f = faces[i];
            float sum = 0.0f;
            bool all_below = true, all_above = true;
            for (unsigned c = 0; c < n; ++c) {
                const size_t k = size_t(f) * n + c;
                // An index outside the corner list becomes UINT32_MAX, which then fails the vector
                // test, so a bad corner counts as coordinate 0 and the face still lands in one of
                // the halves.
                const uint32_t v = k < corners.size() ? corners[k] : UINT32_MAX;
                // Indexing from x relies on x, y and z lying next to each other in the vector.
                const float x = v < vectors.size() ? (&vectors[v].x)[plane.axis] : 0.0f;
                sum += x;
                // Both tests are strict, so a face that touches or crosses the plane adds to
                // neither count. With the plane at 3, a triangle with corners at 0, 1 and 5 has
                // its centre at 2: it goes to the lower half but counts neither as below nor as
                // above.
                all_below = all_below && plane.m > x;
                all_above = all_above && plane.m < x;
            }
            const float centre = n == 4 ? sum * 0.25f : sum / 3.0f;
            out[plane.m > centre ? 0 : 1].push_back(f);
            h.below += all_below;
            h.above += all_above;
        }
    };
    classify(object.get_corners(), region.tri_faces, region.own_tris(), 3, h.tris);
    classify(object.get_quad_corners(), region.quad_faces, region.own_quads(), 4, h.quads);
    return h;
}

GAP::Bbox3f control_box(const DB::Access<SCENE::Object>& object, const Base_region& region)
{
    // bound_region only extends the box it is given, so the box has to start out empty.
    GAP::Bbox3f box = GAP::empty_bbox();
    bound_region(object, region, nullptr, &box);
    return box;
}

} // namespace

SCENE::Object_tri* tessellate_region(const DB::Access<SCENE::Object>& object, const Base_region& region,
                                     uint32_t level)
{
    const SCENE::Object_sds* sds = sds_of(object);
    if (!sds || region.empty())
        return new SCENE::Object_tri;
    // The vectors are borrowed from this view, so it has to outlive the building of the control
    // mesh.
    SCENE::Access_object<SCENE::Object_sds> view(object, object.get_transaction());
    Subdiv_surface surface(control_mesh_of(*sds, view.get_vectors(), &region, nullptr));
    // The split level applies to the region as a whole, so it is first converted into levels per
    // face; a region with many own faces needs fewer of them.
    surface.refine(region_refinement_levels(region, level));
    return make_object_tri(surface.triangle_mesh());
}

uint32_t region_refinement_levels(const Base_region& region, uint32_t level)
{
    // A quad gives two triangles, so it counts twice toward the faces the level asks for.
    const uint64_t faces = uint64_t(region.own_tris()) + 2 * uint64_t(region.own_quads());
    // The sum is made in 64 bits and capped before it is narrowed, so a huge count cannot wrap to
    // a small one. A region of 5 own triangles and 3 own quads counts as 11 faces.
    return GAPLIB::Gaplib_module::get_face_split_level(unsigned(std::min<uint64_t>(faces, UINT_MAX)),
                                                       std::min<uint32_t>(level, Subdiv_surface::MAX_LEVEL));
}

void bound_region(const DB::Access<SCENE::Object>& object, const Base_region& region,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* box)
{
    const SCENE::Object_sds* sds = sds_of(object);
    if (!sds)
        return;
    SCENE::Access_object<SCENE::Object_sds> view(object, object.get_transaction());
    const std::vector<SCENE::Vector3>& vectors = view.get_vectors();
    auto add = [&](const std::vector<uint32_t>& corners, const std::vector<uint32_t>& faces, unsigned n) {
        // This runs over the full lists, ring faces included, because the control points of the
        // ring also shape the surface along the region's border.
        for (uint32_t f : faces)
            for (unsigned c = 0; c < n; ++c) {
                const size_t i = size_t(f) * n + c;
                // A corner that points outside either list is skipped here, whereas halve counts
                // it as 0.
                if (i >= corners.size() || corners[i] >= vectors.size())
                    continue;
                const SCENE::Vector3& v = vectors[corners[i]];
                const GAPLIB::Vector3f p(v.x, v.y, v.z);
                // Points are mapped one by one before they enter the box, which gives a tighter
                // fit under rotation than mapping a finished box would.
                insert(box, transform ? GAPLIB::transform_point(*transform, p) : p);
            }
    };
    add(sds->get_corners(), region.tri_faces, 3);
    add(sds->get_quad_corners(), region.quad_faces, 4);
}

const SERIAL::Serializable* Subdiv_dynamic_region::serialize(SERIAL::Serializer* serializer) const
{
    // The order of the fields is the stream format: base part, faces, dual tag, leaf index.
    // deserialize must read them in the same order.
    Dynamic_region::serialize(serializer);
    m_region.serialize(serializer);
    serializer->write(m_origin.dual_tag);
    serializer->write(m_origin.leaf_index);
    return this + 1;
}

SERIAL::Serializable* Subdiv_dynamic_region::deserialize(SERIAL::Deserializer* deserializer)
{
    Dynamic_region::deserialize(deserializer);
    m_region.deserialize(deserializer);
    deserializer->read(&m_origin.dual_tag);
    deserializer->read(&m_origin.leaf_index);
    // A failed read may have filled some of the fields, so both members go back to their defaults
    // rather than keep a mix. The base part is not reset.
    if (!deserializer->is_valid()) {
        m_region = Base_region();
        m_origin = Region_origin();
    }
    return this + 1;
}

GAP::Region_kit* Subdiv_dynamic_region::split(const DB::Access<SCENE::Object>& object, const GAP::Region_data*) const
{
    const SCENE::Object_sds* sds = sds_of(object);
    if (!sds)
        return nullptr;
    SCENE::Access_object<SCENE::Object_sds> view(object, object.get_transaction());
    // The plane comes from a box that includes the ring, while just the own faces are sorted.
    // Unlike the split of a kit, this one has no test for a lopsided cut, so one half may come out
    // empty.
    const Halves h = halve(*sds, view.get_vectors(), m_region, split_plane(control_box(object, m_region)));
    return new Subdiv_region(*sds, h.tris, h.quads, has_motion, m_origin);
}

Subdiv_region::Subdiv_region(const SCENE::Object_sds& object, const std::vector<uint32_t> (&tris)[2],
                             const std::vector<uint32_t> (&quads)[2], bool has_motion, const Region_origin& origin)
    : Region_kit(2, has_motion, false), m_origin(origin)
{
    // One builder serves both halves. A face next to the cut can be own in one half and ring in
    // the other, which lets each half be refined without its sibling.
    Ring_builder rings(object);
    for (int i = 0; i < 2; ++i)
        m_halves[i] = rings.build(tris[i], quads[i]);
}

GAP::Region_kit* Subdiv_region::split(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                      uint32_t part) const
{
    const SCENE::Object_sds* sds = sds_of(object);
    if (!sds || part >= 2)
        return nullptr;
    GAP::Bbox3f boxes[2];
    // This fills the boxes of both halves though one is used, so the array needs two entries.
    // Without a transform they are in object space, the same space in which halve compares the
    // corners.
    get_bbox(object, nullptr, nullptr, boxes, nullptr);
    SCENE::Access_object<SCENE::Object_sds> view(object, object.get_transaction());
    const Base_region& half = m_halves[part];
    // Nothing to halve: a kit of two empty halves would only invite the next split.
    if (half.own_tris() + half.own_quads() == 0)
        return nullptr;
    const Halves h = halve(*sds, view.get_vectors(), half, split_plane(boxes[part]));
    // A cut that leaves nearly every face on one side gains nothing; the caller keeps the part.
    const uint64_t lopsided = h.below > h.above ? h.below - h.above : h.above - h.below;
    // Ring faces count toward the size but not toward the imbalance. With 20 own and 12 ring faces
    // the limit is 32 / 4 = 8: 15 below against 5 above differ by 10 and the cut is refused, while
    // 12 against 6 differ by 6 and it goes ahead.
    if ((half.tri_faces.size() + half.quad_faces.size()) / 4 < lopsided)
        return nullptr;
    return new Subdiv_region(*sds, h.tris, h.quads, m_has_motion, m_origin);
}

void Subdiv_region::get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                             const GAP::Matrix4x4d* transform, GAP::Bbox3f* part_bboxes,
                             GAP::Bbox3f* part_motion_bboxes) const
{
    const SCENE::Object_sds* sds = sds_of(object);
    for (uint32_t i = 0; i < 2; ++i) {
        // Each box is started afresh here, so earlier contents are lost; the region's own get_bbox
        // extends the box it is handed instead.
        part_bboxes[i] = GAP::empty_bbox();
        if (m_halves[i].tri_faces.empty() && m_halves[i].quad_faces.empty()) {
            for (int a = 0; a < 3; ++a)
                part_bboxes[i].min[a] = part_bboxes[i].max[a] = 0.0f;
        } else {
            bound_region(object, m_halves[i], transform, &part_bboxes[i]);
        }
        // Both halves get the motion box of the whole object. Without motion, an output array or a
        // subdivision-surface object, the motion boxes stay as the caller left them.
        if (m_has_motion && part_motion_bboxes && sds)
            part_motion_bboxes[i] = GAP::Bbox3f(sds->get_bbox_m().min, sds->get_bbox_m().max);
    }
}

size_t Subdiv_region::get_size() const
{
    size_t n = sizeof(*this);
    for (const Base_region& r : m_halves)
        n += 4 * (r.tri_faces.size() + r.quad_faces.size()) + r.tri_ring_flags.size() + r.quad_ring_flags.size();
    return n;
}

void Subdiv_region::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_SDSTESS, LOG::ILogger::GEO, "Subdiv_region of %d and %d own faces",
                            int(m_halves[0].own_tris() + m_halves[0].own_quads()),
                            int(m_halves[1].own_tris() + m_halves[1].own_quads()));
}

SCENE::Object_tri* Subdiv_region::tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                             uint32_t part, uint32_t level) const
{
    // An unknown part gives an empty object rather than null, so the caller has a mesh to own in
    // this case too.
    if (part >= 2)
        return new SCENE::Object_tri;
    return tessellate_region(object, m_halves[part], level);
}

void Subdiv_dynamic_region::get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                     const GAP::Matrix4x4d* transform, GAP::Bbox3f* bbox,
                                     GAP::Bbox3f* motion_bbox) const
{
    // Either output may be null. The box is extended, but the motion box is overwritten.
    if (bbox)
        bound_region(object, m_region, transform, bbox);
    const SCENE::Object_sds* sds = sds_of(object);
    if (motion_bbox && has_motion && sds)
        *motion_bbox = GAP::Bbox3f(sds->get_bbox_m().min, sds->get_bbox_m().max);
}

SCENE::Object_tri* Subdiv_dynamic_region::tessellate(const DB::Access<SCENE::Object>& object,
                                                     const GAP::Region_data*, uint32_t level) const
{
    const auto start = std::chrono::steady_clock::now();
    SCENE::Object_tri* mesh = tessellate_region(object, m_region, level);
    // The level logged is the number of refinements per face, which can differ from the split
    // level that was asked for.
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_SDSTESS, LOG::ILogger::GEO, "dynamic region %d tri, level %d, %.1f seconds",
                            int(mesh->get_tri_count()), int(region_refinement_levels(m_region, level)),
                            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    return mesh;
}

namespace {

// Camera-space boxes of the faces; a node is cut while the approximation asks for a finer one.
struct Camera_face_functor {
    static constexpr bool can_set_aside = false;
    const SCENE::Object_sds* object;
    const std::vector<GAPLIB::Vector3f>* points;
    uint32_t ntri;
    const GAPLIB::Approx_evaluator* approx;

    BVH::Box<3> operator()(uint32_t p) const
    {
        BVH::Box<3> box = BVH::empty_box<3>();
        // Items number the triangles first and the quads after them. With 10 triangles, item 12 is
        // quad 2, whose corners start at index 8 of the quad list.
        const bool tri = p < ntri;
        const std::vector<uint32_t>& corners = tri ? object->get_corners() : object->get_quad_corners();
        const unsigned n = tri ? 3 : 4;
        const size_t first = size_t(tri ? p : p - ntri) * n;
        for (unsigned c = 0; c < n; ++c) {
            const uint32_t v = first + c < corners.size() ? corners[first + c] : UINT32_MAX;
            // A bad corner adds nothing, so a face with no usable corner keeps the empty box.
            if (v >= points->size())
                continue;
            for (int a = 0; a < 3; ++a) {
                box.min[a] = std::min(box.min[a], (*points)[v][a]);
                box.max[a] = std::max(box.max[a], (*points)[v][a]);
            }
        }
        return box;
    }
    bool needs_splitting(const BVH::Box<3>& box, int, const uint32_t*) const
    {
        GAP::Bbox3f b;
        for (int a = 0; a < 3; ++a) {
            b.min[a] = box.min[a];
            b.max[a] = box.max[a];
        }
        // The decision rests on the camera-space box alone; the item count and item list passed by
        // the tree are ignored.
        return approx->needs_refinement(b);
    }
    bool sets_aside(const BVH::Box<3>&) const { return false; }
};

} // namespace

GAP::Dynamic_region_list* create_dynamic_region_list(const GAPLIB::Dynamic_region_context& context)
{
    // The list is held by a smart pointer while it is filled, so an exception on the way frees it.
    // Each return releases it to the caller, and an object of another class or one without faces
    // gives an empty list, not null.
    std::unique_ptr<GAP::Dynamic_region_list> list(new GAP::Dynamic_region_list);
    const DB::Access<SCENE::Object>& leaf = context.m_object;
    const SCENE::Object_sds* sds = sds_of(leaf);
    if (!sds)
        return list.release();
    SCENE::Access_object<SCENE::Object_sds> view(leaf, context.get_transaction());
    const std::vector<SCENE::Vector3>& vectors = view.get_vectors();
    std::vector<GAPLIB::Vector3f> points;
    points.reserve(vectors.size());
    // All points are mapped once up front, since faces share corners and the tree would otherwise
    // transform the same point repeatedly. Without a camera matrix the points stay in object
    // space.
    for (const SCENE::Vector3& v : vectors)
        points.push_back(context.has_obj2cam() ? GAPLIB::transform_point(context.m_obj2cam, GAPLIB::Vector3f(v.x, v.y, v.z))
                                               : GAPLIB::Vector3f(v.x, v.y, v.z));
    const uint32_t ntri = sds->get_tri_count(), nquad = sds->get_quad_count();
    const uint32_t items = ntri + nquad;
    if (items == 0)
        return list.release();
    Camera_face_functor functor{sds, &points, ntri, &context.get_approx()};
    // The item count is unsigned, so it is capped at INT_MAX before it becomes an int.
    BVH::Bvh_t<3>::Options options{1, 2, 65536, 64, 65536, 64, 262144, int(std::min<uint32_t>(items, INT_MAX)),
                                   {1.0f, 1.0f, 1.0f}};
    BVH::Bvh_t<3> tree;
    // The same functor is passed twice, once to supply the face boxes and once to decide which
    // nodes are cut further.
    tree.init(options, items, functor, functor);
    // A motion box that is not empty marks the object as moving, and each region made below
    // carries that flag.
    const bool moving = !GAP::is_empty_bbox(GAP::Bbox3f(sds->get_bbox_m().min, sds->get_bbox_m().max));
    std::vector<uint32_t> tris, quads;
    Ring_builder rings(*sds);
    const Region_origin origin{context.get_dual_tag(), context.m_leaf_index};
    for (uint32_t i = 0; i < tree.node_count; ++i) {
        const BVH::Bvh_t<3>::Node& node = tree.nodes[i];
        // Inner nodes hold no faces of their own, and a leaf without items would give a region
        // with nothing to tessellate.
        if (!node.is_leaf() || node.count == 0)
            continue;
        tris.clear();
        quads.clear();
        for (uint32_t k = 0; k < node.count; ++k) {
            // Undoes the item numbering of the functor, so that quads are again counted from 0 as
            // the ring builder gets them.
            const uint32_t p = tree.items[node.first_item + k];
            (p < ntri ? tris : quads).push_back(p < ntri ? p : p - ntri);
        }
        auto* region = new Subdiv_dynamic_region(leaf.get_tag(), moving, origin);
        // The faces of the leaf become the own faces, and the builder adds the ring around them.
        // Rings of neighbouring regions may overlap, but own faces do not.
        region->m_region = rings.build(tris, quads);
        list->append(region);
    }
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_SDSTESS, LOG::ILogger::GEO, "created %d dynamic regions (tri %d, quad %d)",
                           int(list->size()), int(ntri), int(nquad));
    return list.release();
}

} // namespace SDSTESS
} // namespace QV
