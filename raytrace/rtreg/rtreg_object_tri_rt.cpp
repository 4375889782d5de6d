#include "raytrace/rtreg/rtreg_object_tri_rt.h"

#include "raytrace/rtreg/rtreg.h"

#include <cmath>
#include <utility>
#include <vector>

namespace QV {
namespace RTREG {

namespace {

typedef BVH::Bvh_t<3> Tri_bvh;

Tri_bvh::Options triangle_options()
{
    Tri_bvh::Options o;
    o.layout = 1;
    o.leaf_size = 8;
    o.leaf_best_axis_limit = 65536;
    o.leaf_sah_limit = 512;
    o.node_best_axis_limit = 65536;
    o.node_sah_limit = 512;
    o.box_cache_size = 262144;
    o.node_group_limit = 4;
    o.axis_weights[0] = o.axis_weights[1] = o.axis_weights[2] = 1.0f;
    return o;
}

} // namespace

BVH::Box<3> Triangle_bbox_functor::operator()(std::uint32_t i) const
{
    BVH::Box<3> b = RTTRI::Triangle::of(*object, i).get_bbox(*object);
    float e = 0.0f;
    for (std::size_t a = 0; a < 3; ++a) {
        const float ea = std::fabs(b.min[a]) + std::fabs(b.max[a]) + std::fabs(b.max[a] - b.min[a]);
        if (ea > e)
            e = ea;
    }
    const float margin = e * 1e-6f;
    for (std::size_t a = 0; a < 3; ++a) {
        b.min[a] -= margin;
        b.max[a] += margin;
    }
    return b;
}

Object_tri_rt::Object_tri_rt() = default;

Object_tri_rt::~Object_tri_rt()
{
    release();
}

void Object_tri_rt::release()
{
    m_object.reset();
    m_bvh.reset();
    m_view = RTTRI::Mesh_view{};
}

bool Object_tri_rt::set(std::unique_ptr<SCENE::Object_tri> object, std::string* error)
{
    release();
    if (!object) {
        if (error)
            *error = "Object_tri_rt::set: no mesh";
        return false;
    }
    const RTTRI::Mesh_view view = RTTRI::Mesh_view::of(*object);
    if (object->get_corner_count() % 3 != 0 || !view.corners_valid()) {
        if (error)
            *error = "Object_tri_rt::set: a triangle names a vertex the mesh does not have";
        return false;
    }
    m_object = std::move(object);
    m_view = view;
    m_bvh.reset(new Tri_bvh);
    m_bvh->layout = 1;
    Tri_bvh::Split_always split;
    const Triangle_bbox_functor boxes{&m_view};
    m_bvh->init(triangle_options(), m_view.triangle_count, boxes, split);

    // The mesh's triangles follow the leaves, so the items become the identity.
    std::vector<std::uint32_t>& corners = m_object->edit_corners();
    const std::vector<std::uint32_t> old(corners);
    for (std::uint32_t k = 0; k < m_bvh->item_count; ++k) {
        const std::uint32_t from = m_bvh->items[k];
        for (int c = 0; c < 3; ++c)
            corners[3u * k + c] = old[3u * from + c];
        m_bvh->items[k] = k;
    }
    m_view = RTTRI::Mesh_view::of(*m_object);
    return true;
}

int Object_tri_rt::intersect(Object_tri_rt_ctxt* ctxt, const RDIFF::Ray& ray,
                             const RDIFF::Ray_info& ray_info, float time, double t_min,
                             double t_max, double* t_out, RTTRI::Vector2d* barycentric) const
{
    if (!m_bvh)
        return -1;
    RTTRI::Triangle_intersector intersector{&m_view, time, 0xFFFFFFFFu, t_out, barycentric};
    Tri_traversal::intersect(m_bvh.get(), &intersector, ray, ray_info, t_min, t_max, ctxt->stack);
    return static_cast<int>(intersector.hit);
}

Object_tri_rt_ctxt* Object_tri_rt::begin()
{
    Object_tri_rt_ctxt* ctxt = new Object_tri_rt_ctxt;
    ctxt->stack.assign(100, Tri_traversal::Node{RTBVH::FAR_DISTANCE, nullptr});
    return ctxt;
}

void Object_tri_rt::end(Object_tri_rt_ctxt* ctxt)
{
    delete ctxt;
}

std::uint64_t Object_tri_rt::flush()
{
    const std::uint64_t size = get_flushable_size();
    if (mod_rtreg)
        mod_rtreg->add_tess_flush();
    release();
    return size;
}

std::uint64_t Object_tri_rt::get_flushable_size() const
{
    std::uint64_t size = m_object ? m_object->get_size() : 0;
    if (m_bvh)
        size += 4u * (9u * std::uint64_t(m_bvh->node_count) + m_bvh->item_count + 8u);
    return size;
}

std::uint32_t Object_tri_rt::get_tri_count() const
{
    return m_object ? m_object->get_tri_count() : 0;
}

void Object_tri_rt::get_vertices(std::uint32_t i, RTTRI::Vector3f vertices[3]) const
{
    const RTTRI::Triangle& tri = RTTRI::Triangle::of(m_view, i);
    for (int k = 0; k < 3; ++k) {
        const SCENE::Vector3& v = m_view.positions[tri.vertex[k]];
        vertices[k] = RTTRI::Vector3f(v.x, v.y, v.z);
    }
}

void Object_tri_rt::get_plane(std::uint32_t i, RTTRI::Vector3f* normal, float* offset) const
{
    RTTRI::Vector3f v[3];
    get_vertices(i, v);
    const RTTRI::Vector3f e1(v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z);
    const RTTRI::Vector3f e2(v[2].x - v[0].x, v[2].y - v[0].y, v[2].z - v[0].z);
    *normal = RTTRI::Vector3f(e1.y * e2.z - e2.y * e1.z, e1.z * e2.x - e1.x * e2.z,
                              e1.x * e2.y - e2.x * e1.y);
    *offset = normal->x * v[0].x + normal->y * v[0].y + normal->z * v[0].z;
}

} // namespace RTREG
} // namespace QV
