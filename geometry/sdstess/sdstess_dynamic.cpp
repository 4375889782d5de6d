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

// The centre of a face's corners, for halving a kit.
GAPLIB::Vector3f centre(const SCENE::Object_sds& object, const std::vector<SCENE::Vector3>& vectors, bool quad,
                        uint32_t face)
{
    const std::vector<uint32_t>& corners = quad ? object.get_quad_corners() : object.get_corners();
    const unsigned n = quad ? 4 : 3;
    float sum[3] = {0.0f, 0.0f, 0.0f};
    for (unsigned c = 0; c < n; ++c) {
        const size_t i = size_t(face) * n + c;
        const uint32_t v = i < corners.size() ? corners[i] : UINT32_MAX;
        if (v < vectors.size()) {
            sum[0] += vectors[v].x;
            sum[1] += vectors[v].y;
            sum[2] += vectors[v].z;
        }
    }
    return GAPLIB::Vector3f(sum[0] / float(n), sum[1] / float(n), sum[2] / float(n));
}

// A kit of two parts, each half of its parent's own faces (ring faces are never own faces of
// a part) with a ring gathered anew.
class Subdiv_region_kit : public GAP::Region_kit {
public:
    Subdiv_region_kit(const SCENE::Object_sds& object, const std::vector<SCENE::Vector3>& vectors,
                      const Base_region& parent, bool has_motion)
        : Region_kit(2, has_motion, false)
    {
        std::vector<uint32_t> tris(parent.tri_faces.begin(), parent.tri_faces.begin() + parent.own_tris());
        std::vector<uint32_t> quads(parent.quad_faces.begin(), parent.quad_faces.begin() + parent.own_quads());
        // Halve along the longest axis of the faces' centres, by the median.
        struct Item {
            bool quad;
            uint32_t face;
            GAPLIB::Vector3f c;
        };
        std::vector<Item> items;
        for (uint32_t t : tris)
            items.push_back({false, t, centre(object, vectors, false, t)});
        for (uint32_t q : quads)
            items.push_back({true, q, centre(object, vectors, true, q)});
        GAP::Bbox3f box = GAP::empty_bbox();
        for (const Item& i : items)
            insert(&box, i.c);
        int axis = 0;
        for (int a = 1; a < 3; ++a)
            if (box.max[a] - box.min[a] > box.max[axis] - box.min[axis])
                axis = a;
        std::stable_sort(items.begin(), items.end(), [axis](const Item& a, const Item& b) { return a.c[axis] < b.c[axis]; });
        const size_t half = items.size() / 2;
        for (int part = 0; part < 2; ++part) {
            std::vector<uint32_t> t, q;
            for (size_t i = part ? half : 0; i < (part ? items.size() : half); ++i)
                (items[i].quad ? q : t).push_back(items[i].face);
            m_parts_faces[part] = build_region(object, t, q);
        }
    }

    GAP::Region_kit* split(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                           uint32_t part) const override
    {
        const SCENE::Object_sds* sds = sds_of(object);
        if (!sds || part >= 2)
            return nullptr;
        SCENE::Access_object<SCENE::Object_sds> view(object, object.get_transaction());
        return new Subdiv_region_kit(*sds, view.get_vectors(), m_parts_faces[part], m_has_motion);
    }
    void get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*, const GAP::Matrix4x4d* transform,
                  GAP::Bbox3f* part_bboxes, GAP::Bbox3f* part_motion_bboxes) const override
    {
        const SCENE::Object_sds* sds = sds_of(object);
        for (uint32_t i = 0; i < 2; ++i) {
            part_bboxes[i] = GAP::empty_bbox();
            bound_region(object, m_parts_faces[i], transform, &part_bboxes[i]);
            if (m_has_motion && part_motion_bboxes && sds)
                part_motion_bboxes[i] = GAP::Bbox3f(sds->get_bbox_m().min, sds->get_bbox_m().max);
        }
    }
    size_t get_size() const override
    {
        size_t n = sizeof(*this);
        for (const Base_region& r : m_parts_faces)
            n += 4 * (r.tri_faces.size() + r.quad_faces.size()) + r.tri_ring_flags.size() + r.quad_ring_flags.size();
        return n;
    }
    void dump() const override
    {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_SDSTESS, LOG::ILogger::GEO, "Subdiv_region_kit of %d and %d own faces",
                                int(m_parts_faces[0].own_tris() + m_parts_faces[0].own_quads()),
                                int(m_parts_faces[1].own_tris() + m_parts_faces[1].own_quads()));
    }
    SCENE::Object_tri* tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data*, uint32_t part,
                                  uint32_t level) const override
    {
        if (part >= 2)
            return new SCENE::Object_tri;
        return tessellate_region(object, m_parts_faces[part], level);
    }

    const Base_region& part_faces(uint32_t part) const { return m_parts_faces[part]; }

private:
    Base_region m_parts_faces[2];
};

} // namespace

SCENE::Object_tri* tessellate_region(const DB::Access<SCENE::Object>& object, const Base_region& region,
                                     uint32_t level)
{
    const SCENE::Object_sds* sds = sds_of(object);
    if (!sds || region.empty())
        return new SCENE::Object_tri;
    SCENE::Access_object<SCENE::Object_sds> view(object, object.get_transaction());
    Subdiv_surface surface(control_mesh_of(*sds, view.get_vectors(), &region, nullptr));
    surface.refine(region_refinement_levels(region, level));
    return make_object_tri(surface.triangle_mesh());
}

uint32_t region_refinement_levels(const Base_region& region, uint32_t level)
{
    // A quad gives two triangles, so it counts twice toward the faces the level asks for.
    const uint64_t faces = uint64_t(region.own_tris()) + 2 * uint64_t(region.own_quads());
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
        for (uint32_t f : faces)
            for (unsigned c = 0; c < n; ++c) {
                const size_t i = size_t(f) * n + c;
                if (i >= corners.size() || corners[i] >= vectors.size())
                    continue;
                const SCENE::Vector3& v = vectors[corners[i]];
                const GAPLIB::Vector3f p(v.x, v.y, v.z);
                insert(box, transform ? GAPLIB::transform_point(*transform, p) : p);
            }
    };
    add(sds->get_corners(), region.tri_faces, 3);
    add(sds->get_quad_corners(), region.quad_faces, 4);
}

const SERIAL::Serializable* Subdiv_dynamic_region::serialize(SERIAL::Serializer* serializer) const
{
    Dynamic_region::serialize(serializer);
    m_region.serialize(serializer);
    return this + 1;
}

SERIAL::Serializable* Subdiv_dynamic_region::deserialize(SERIAL::Deserializer* deserializer)
{
    Dynamic_region::deserialize(deserializer);
    m_region.deserialize(deserializer);
    return this + 1;
}

GAP::Region_kit* Subdiv_dynamic_region::split(const DB::Access<SCENE::Object>& object, const GAP::Region_data*) const
{
    const SCENE::Object_sds* sds = sds_of(object);
    if (!sds)
        return nullptr;
    SCENE::Access_object<SCENE::Object_sds> view(object, object.get_transaction());
    return new Subdiv_region_kit(*sds, view.get_vectors(), m_region, has_motion);
}

void Subdiv_dynamic_region::get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                     const GAP::Matrix4x4d* transform, GAP::Bbox3f* bbox,
                                     GAP::Bbox3f* motion_bbox) const
{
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
        const bool tri = p < ntri;
        const std::vector<uint32_t>& corners = tri ? object->get_corners() : object->get_quad_corners();
        const unsigned n = tri ? 3 : 4;
        const size_t first = size_t(tri ? p : p - ntri) * n;
        for (unsigned c = 0; c < n; ++c) {
            const uint32_t v = first + c < corners.size() ? corners[first + c] : UINT32_MAX;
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
        return approx->needs_refinement(b);
    }
    bool sets_aside(const BVH::Box<3>&) const { return false; }
};

} // namespace

GAP::Dynamic_region_list* create_dynamic_region_list(const GAPLIB::Dynamic_region_context& context)
{
    std::unique_ptr<GAP::Dynamic_region_list> list(new GAP::Dynamic_region_list);
    const DB::Access<SCENE::Object>& leaf = context.m_object;
    const SCENE::Object_sds* sds = sds_of(leaf);
    if (!sds)
        return list.release();
    SCENE::Access_object<SCENE::Object_sds> view(leaf, context.get_transaction());
    const std::vector<SCENE::Vector3>& vectors = view.get_vectors();
    std::vector<GAPLIB::Vector3f> points;
    points.reserve(vectors.size());
    for (const SCENE::Vector3& v : vectors)
        points.push_back(context.has_obj2cam() ? GAPLIB::transform_point(context.m_obj2cam, GAPLIB::Vector3f(v.x, v.y, v.z))
                                               : GAPLIB::Vector3f(v.x, v.y, v.z));
    const uint32_t ntri = sds->get_tri_count(), nquad = sds->get_quad_count();
    const uint32_t items = ntri + nquad;
    if (items == 0)
        return list.release();
    Camera_face_functor functor{sds, &points, ntri, &context.get_approx()};
    BVH::Bvh_t<3>::Options options{1, 2, 65536, 64, 65536, 64, 262144, int(std::min<uint32_t>(items, INT_MAX)),
                                   {1.0f, 1.0f, 1.0f}};
    BVH::Bvh_t<3> tree;
    tree.init(options, items, functor, functor);
    const bool moving = !GAP::is_empty_bbox(GAP::Bbox3f(sds->get_bbox_m().min, sds->get_bbox_m().max));
    std::vector<uint32_t> tris, quads;
    Ring_builder rings(*sds);
    for (uint32_t i = 0; i < tree.node_count; ++i) {
        const BVH::Bvh_t<3>::Node& node = tree.nodes[i];
        if (!node.is_leaf() || node.count == 0)
            continue;
        tris.clear();
        quads.clear();
        for (uint32_t k = 0; k < node.count; ++k) {
            const uint32_t p = tree.items[node.first_item + k];
            (p < ntri ? tris : quads).push_back(p < ntri ? p : p - ntri);
        }
        auto* region = new Subdiv_dynamic_region(leaf.get_tag(), moving);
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
