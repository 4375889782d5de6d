/*
 * Turns a triangle mesh into a hierarchy that rays can search, and answers questions about the
 * triangle a ray hit. Building sorts the mesh and its attributes into leaf order, so that a leaf
 * is a plain range of triangle numbers and a hit number indexes everything directly. Where the
 * tree allows it, nodes are also packed into groups of up to four children, which are tested
 * together; otherwise the general traversal is used. The queries about a triangle need a built
 * mesh. Nothing here takes a lock, so callers must keep building and flushing apart from tracing,
 * and give each thread its own context.
 */
#include "raytrace/rtreg/rtreg_object_tri_rt.h"

#include "raytrace/rtreg/rtreg.h"

#include "raytrace/bvh/bvh_rt.h"

#include "base/attr/type.h"
#include "scene/element/scene_object_attr.h"

#include <cmath>
#include <cstring>
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <utility>
#include <vector>

namespace QV {
namespace RTREG {

namespace {

typedef BVH::Bvh_t<3> Tri_bvh;

// The box cache size is also read by Object_tri_rt::set, which makes a table of boxes for a mesh
// with more than 262144 triangles.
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

// Borrows the table, which must outlive the build that reads it.
struct Box_table_functor {
    const BVH::Box<3>* table;
    BVH::Box<3> operator()(std::uint32_t i) const { return table[i]; }
};

} // namespace

// Widens the triangle's box a little, so that rounding in the slab test does not lose a hit at its
// border and a flat triangle away from the origin gets some thickness.
BVH::Box<3> Triangle_bbox_functor::operator()(std::uint32_t i) const
{
    BVH::Box<3> b = RTTRI::Triangle::of(*object, i).get_bbox(*object);
    float e = 0.0f;
    for (std::size_t a = 0; a < 3; ++a) {
        // The margin follows the size of the coordinates, as float rounding does. An axis from 100
        // to 102 gives 100 + 102 + 2 = 204 and so a margin of about 0.0002; the largest axis
        // decides for all three.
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

// Returns the object to its empty state. The vectors are shrunk as well as cleared, since clearing
// alone keeps their memory.
void Object_tri_rt::release()
{
    m_object.reset();
    m_bvh.reset();
    m_groups.clear();
    m_groups.shrink_to_fit();
    m_corner_copies.clear();
    m_corner_copies.shrink_to_fit();
    // The view points into the mesh that was just freed, so it must not outlive it.
    m_view = RTTRI::Mesh_view{};
}

namespace {

// The mesh as the tests read it, with its motion vectors when it keeps three floats for every
// position.
RTTRI::Mesh_view view_of(const SCENE::Object_tri& object)
{
    RTTRI::Mesh_view view = RTTRI::Mesh_view::of(object);
    // The values are read below as packed floats indexed by position. An element of another size,
    // or a list of another length, would make those reads go astray, so such an attribute is
    // passed over.
    const ATTR::Attribute* motion = object.get_attributes().lookup(SCENE::ATTR_OBJ_MOTION);
    if (motion && motion->is_type_of(SCENE::Attribute_object::CLASS_ID) &&
        static_cast<const SCENE::Attribute_object*>(motion)->get_per() == SCENE::OBJ_PER_VECTOR &&
        motion->get_type().sizeof_elem() == 12 && motion->get_arraysize() <= 1 &&
        motion->get_listsize() == view.position_count && view.position_count > 0)
        view.motion = reinterpret_cast<const float*>(motion->get_values(0));
    return view;
}

} // namespace

// Takes ownership of the mesh in every case. The old content is released first, so a refused mesh
// leaves the object empty and is itself destroyed on return. The error text is optional.
bool Object_tri_rt::set(std::unique_ptr<SCENE::Object_tri> object, std::string* error)
{
    release();
    if (!object) {
        if (error)
            *error = "Object_tri_rt::set: no mesh";
        return false;
    }
    // Taken before the mesh is moved into the member; moving the pointer does not move the mesh,
    // so the view stays valid.
    const RTTRI::Mesh_view view = view_of(*object);
    // Corners are read in threes and used as indices without further checks later on, so both
    // conditions have to hold before anything is built.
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
    const Tri_bvh::Options options = triangle_options();
    if (m_view.triangle_count > static_cast<std::uint32_t>(options.box_cache_size)) {
        // Past the cache's size the builder asks for boxes again as its cache lines collide;
        // reading them from a table made once is cheaper than remaking them from the corners.
        std::vector<BVH::Box<3>> table(m_view.triangle_count);
        for (std::uint32_t i = 0; i < m_view.triangle_count; ++i)
            table[i] = boxes(i);
        const Box_table_functor from_table{table.data()};
        m_bvh->init(options, m_view.triangle_count, from_table, split);
    } else {
        m_bvh->init(options, m_view.triangle_count, boxes, split);
    }

    // The mesh's triangles follow the leaves, so the items become the identity.
    reorder_attributes(m_bvh->items.get());
    // The attributes were permuted first, because that step needs the builder's order, which the
    // loop below overwrites with the identity.
    std::vector<std::uint32_t>& corners = m_object->edit_corners();
    const std::vector<std::uint32_t> old(corners);
    for (std::uint32_t k = 0; k < m_bvh->item_count; ++k) {
        // With items 2, 0, 1 the new triangle 0 takes the old corners 6, 7 and 8. The copy is
        // needed because later triangles may still read places already rewritten.
        const std::uint32_t from = m_bvh->items[k];
        for (int c = 0; c < 3; ++c)
            corners[3u * k + c] = old[3u * from + c];
        m_bvh->items[k] = k;
    }
    // Taken afresh after the edits, so that the groups and all later reads see the mesh in its
    // final order.
    m_view = view_of(*m_object);
    make_groups();
    return true;
}

// Flattens the tree into groups of up to four children with their boxes stored by side and axis.
// If it leaves no groups, intersect falls back on the general traversal; this happens for an empty
// tree, for a root that is a leaf and for a node with more than four children.
void Object_tri_rt::make_groups()
{
    m_groups.clear();
    const Tri_bvh& bvh = *m_bvh;
    if (bvh.node_count == 0 || bvh.nodes[0].is_leaf())
        return;
    // (hierarchy node, its group); depth-first, children reached by skips.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pending{{0u, 0u}};
    // Group 0 is the root, where walk_groups starts. Every inner child reserves its group before
    // it is filled, so its number is known to the parent.
    m_groups.emplace_back();
    while (!pending.empty()) {
        const std::uint32_t i = pending.back().first, g = pending.back().second;
        pending.pop_back();
        const Tri_bvh::Node& node = bvh.nodes[i];
        if (node.count > 4) {
            m_groups.clear();
            return;
        }
        // Filled as a local value and stored by index at the end, because adding groups below can
        // move the array.
        Tri_group group{};
        group.children = node.count;
        // The first child follows its parent directly, and each skip leads over a whole subtree to
        // the next child. If the child at 1 has a skip of 5, its sibling is at 6.
        std::uint32_t c = i + 1;
        for (std::uint32_t k = 0; k < node.count; ++k) {
            const Tri_bvh::Node& child = bvh.nodes[c];
            for (int a = 0; a < 3; ++a) {
                group.box[0][a][k] = child.bbox.min[a];
                group.box[1][a][k] = child.bbox.max[a];
            }
            if (child.is_leaf()) {
                // A leaf's first item can serve as a triangle number only because set has made the
                // items the identity. A nonzero count marks a leaf; for an inner child the count
                // is 0 and the reference names a group.
                group.ref[k] = child.first_item;
                group.count[k] = child.count;
            } else {
                group.ref[k] = static_cast<std::uint32_t>(m_groups.size());
                group.count[k] = 0;
                m_groups.emplace_back();
                pending.emplace_back(c, group.ref[k]);
            }
            c += child.skip;
        }
        m_groups[g] = group;
    }
    // A still mesh gets its corners copied side by side, which saves the walk the lookup through
    // the indices. With motion the positions depend on the ray's time, so no copies are made and
    // the walk uses the intersector instead.
    if (!m_view.motion) {
        m_corner_copies.resize(3u * std::size_t(m_view.triangle_count));
        for (std::uint32_t i = 0; i < 3u * m_view.triangle_count; ++i)
            m_corner_copies[i] = m_view.positions[m_view.corners[i]];
    }
}

namespace {

// The plain walk's order and tests over grouped children: nearest first by bounded insertion,
// the same slab comparisons, leaves handed over when their entry is taken.
void walk_groups(const std::vector<Tri_group>& groups, const SCENE::Vector3* copies,
                 RTTRI::Triangle_intersector* intersector, const RDIFF::Ray& ray,
                 const RDIFF::Ray_info& info, double t_min, double t_max,
                 std::vector<Tri_group_entry>& stack)
{
    if (stack.size() < 16)
        stack.resize(16);
    Tri_group_entry* entries = stack.data();
    // Entry 0 is a sentinel at the far distance and is never taken, as the loop ends at top 0.
    // Entry 1 is the root group at distance 0.
    entries[0] = Tri_group_entry{RTBVH::FAR_DISTANCE, 0, 0};
    entries[1] = Tri_group_entry{0.0, 0, 0};
    std::size_t top = 1;
    double limit = t_max;
    const float ox = ray.origin.x, oy = ray.origin.y, oz = ray.origin.z;
    const float ix = info.inv_direction.x, iy = info.inv_direction.y, iz = info.inv_direction.z;
    // Side 0 holds the minima and side 1 the maxima, so a nonzero sign makes the minimum the near
    // plane; the far plane is the other side.
    const int nx_side = info.dir_sign[0] ? 0 : 1, ny_side = info.dir_sign[1] ? 0 : 1,
              nz_side = info.dir_sign[2] ? 0 : 1;
    std::uint32_t items[8];
    while (top >= 1) {
        const Tri_group_entry entry = entries[top--];
        // A hit found since this entry was pushed may lie in front of it.
        if (entry.dist > limit)
            continue;
        // Each hit lowers the limit at once, so the next triangle has to beat it, and the last one
        // written is the nearest. Distance and barycentrics go straight to the caller's variables.
        if (entry.count != 0 && copies) {
            for (std::uint32_t k = 0; k < entry.count; ++k) {
                const std::uint32_t tri = entry.ref + k;
                double t;
                RTTRI::Vector2d b;
                if (!RTTRI::intersect_corners(copies + 3u * std::size_t(tri), ray, t_min, limit, &t, &b))
                    continue;
                limit = t;
                *intersector->hit_distance = t;
                *intersector->hit_barycentric = b;
                intersector->hit = tri;
            }
            continue;
        }
        if (entry.count != 0) {
            std::uint32_t done = 0;
            while (done < entry.count) {
                // Triangles are handed over in batches of at most eight, the size of the array; a
                // leaf of eleven makes one batch of 8 and one of 3.
                const std::uint32_t n = std::min<std::uint32_t>(8, entry.count - done);
                for (std::uint32_t k = 0; k < n; ++k)
                    items[k] = entry.ref + done + k;
                intersector->intersect(ray, info, t_min, limit, items, n);
                done += n;
            }
            continue;
        }
        const Tri_group& g = groups[entry.ref];
        // Room for all children is made before any is pushed. With 16 slots, top 13 and four
        // children, 19 are needed and 38 allocated. The pointer must be renewed, since resizing
        // can move the stack.
        if (stack.size() < top + g.children + 2) {
            stack.resize((top + g.children + 2) * 2);
            entries = stack.data();
        }
#if defined(__SSE2__)
        // The four children's plane distances at once; minps and maxps pick as a < b ? a : b
        // and a > b ? a : b do, NaN included, so every decision is the scalar one.
        alignas(16) float near4[4], far4[4];
        int rejected;
        {
            const __m128 vox = _mm_set1_ps(ox), voy = _mm_set1_ps(oy), voz = _mm_set1_ps(oz);
            const __m128 vix = _mm_set1_ps(ix), viy = _mm_set1_ps(iy), viz = _mm_set1_ps(iz);
            const __m128 nx = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(g.box[nx_side][0]), vox), vix);
            const __m128 fy = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(g.box[1 - ny_side][1]), voy), viy);
            const __m128 ny = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(g.box[ny_side][1]), voy), viy);
            const __m128 fx = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(g.box[1 - nx_side][0]), vox), vix);
            const __m128 nz = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(g.box[nz_side][2]), voz), viz);
            const __m128 fz = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(g.box[1 - nz_side][2]), voz), viz);
            // The entry of x is checked against the exit of y and the other way round, then z
            // against both. A comparison with NaN is false and leaves the lane in.
            __m128 reject = _mm_or_ps(_mm_cmpgt_ps(nx, fy), _mm_cmpgt_ps(ny, fx));
            __m128 far = _mm_min_ps(fy, fx);
            reject = _mm_or_ps(reject, _mm_cmpgt_ps(nz, far));
            __m128 near = _mm_max_ps(ny, nx);
            reject = _mm_or_ps(reject, _mm_cmpgt_ps(near, fz));
            far = _mm_min_ps(fz, far);
            near = _mm_max_ps(nz, near);
            _mm_store_ps(near4, near);
            _mm_store_ps(far4, far);
            // Bit c is set when child c is missed. Lanes past the number of children hold zeros
            // from the group's initialisation, and the loop does not look at them.
            rejected = _mm_movemask_ps(reject);
        }
        for (std::uint32_t c = 0; c < g.children; ++c) {
            if (rejected & (1 << c))
                continue;
            const float near = near4[c], far = far4[c];
            if (t_min > static_cast<double>(far))
                continue;
            if (static_cast<double>(near) > limit)
                continue;
            // A distance that is negative, for an origin inside the box, or NaN fails the
            // comparison and becomes 0.
            RTBVH::push_by_distance(
                entries, top, Tri_group_entry{0.0f < near ? static_cast<double>(near) : 0.0, g.ref[c], g.count[c]});
        }
#else
        // The same decisions one child at a time, with early exits. A change to either branch
        // belongs in the other too, or hits would depend on the platform.
        for (std::uint32_t c = 0; c < g.children; ++c) {
            const float nx = (g.box[nx_side][0][c] - ox) * ix;
            const float fy = (g.box[1 - ny_side][1][c] - oy) * iy;
            if (nx > fy)
                continue;
            const float ny = (g.box[ny_side][1][c] - oy) * iy;
            const float fx = (g.box[1 - nx_side][0][c] - ox) * ix;
            if (ny > fx)
                continue;
            float far = fy < fx ? fy : fx;
            const float nz = (g.box[nz_side][2][c] - oz) * iz;
            if (nz > far)
                continue;
            float near = ny > nx ? ny : nx;
            const float fz = (g.box[1 - nz_side][2][c] - oz) * iz;
            if (near > fz)
                continue;
            far = fz < far ? fz : far;
            if (t_min > static_cast<double>(far))
                continue;
            near = nz > near ? nz : near;
            if (static_cast<double>(near) > limit)
                continue;
            RTBVH::push_by_distance(
                entries, top, Tri_group_entry{0.0f < near ? static_cast<double>(near) : 0.0, g.ref[c], g.count[c]});
        }
#endif
    }
}

} // namespace

// Returns the triangle's number in leaf order, or -1 when there is no hit or nothing is built. The
// walk keeps its growing stack in the context, so two threads must not share one.
int Object_tri_rt::intersect(Object_tri_rt_ctxt* ctxt, const RDIFF::Ray& ray,
                             const RDIFF::Ray_info& ray_info, float time, double t_min,
                             double t_max, double* t_out, RTTRI::Vector2d* barycentric) const
{
    if (!m_bvh)
        return -1;
    RTTRI::Triangle_intersector intersector{&m_view, time, 0xFFFFFFFFu, t_out, barycentric};
    if (!m_groups.empty())
        walk_groups(m_groups, m_corner_copies.empty() ? nullptr : m_corner_copies.data(), &intersector,
                    ray, ray_info, t_min, t_max, ctxt->group_stack);
    else
        Tri_traversal::intersect(m_bvh.get(), &intersector, ray, ray_info, t_min, t_max, ctxt->stack);
    // The intersector starts with all bits set, which becomes -1 here when no triangle has
    // replaced it.
    return static_cast<int>(intersector.hit);
}

Object_tri_rt_ctxt* Object_tri_rt::begin()
{
    Object_tri_rt_ctxt* ctxt = new Object_tri_rt_ctxt;
    // Only the general traversal's stack is prepared here; walk_groups sizes its own.
    ctxt->stack.assign(100, Tri_traversal::Node{RTBVH::FAR_DISTANCE, nullptr});
    return ctxt;
}

void Object_tri_rt::end(Object_tri_rt_ctxt* ctxt)
{
    delete ctxt;
}

// The size is measured before the release, after which it would be 0.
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
    // Counts nine four-byte words for a node, one for an item and eight more. Ten nodes and 50
    // items give 4 * (90 + 50 + 8) = 592 bytes.
    if (m_bvh)
        size += 4u * (9u * std::uint64_t(m_bvh->node_count) + m_bvh->item_count + 8u);
    // What rays read besides: the grouped children and the corner copies.
    size += m_groups.size() * sizeof(Tri_group) + m_corner_copies.size() * sizeof(SCENE::Vector3);
    return size;
}

std::uint32_t Object_tri_rt::get_tri_count() const
{
    return m_object ? m_object->get_tri_count() : 0;
}

// The number is the one intersect returns. Positions are read as stored, without motion.
void Object_tri_rt::get_vertices(std::uint32_t i, RTTRI::Vector3f vertices[3]) const
{
    const RTTRI::Triangle& tri = RTTRI::Triangle::of(m_view, i);
    for (int k = 0; k < 3; ++k) {
        const SCENE::Vector3& v = m_view.positions[tri.vertex[k]];
        vertices[k] = RTTRI::Vector3f(v.x, v.y, v.z);
    }
}

// The normal is the cross product of two edges and is not normalised: its length is twice the
// triangle's area, and 0 for a degenerate one. Points p of the plane satisfy normal * p = offset.
// The corners (0,0,2), (1,0,2) and (0,1,2) give the normal (0,0,1) and the offset 2.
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

// Moves per-triangle and per-corner data along with the triangles; order[k] is the old number of
// the triangle now at k. Data per position stays, since the corners still name the same positions.
// An attribute whose length does not fit the mesh is left alone.
void Object_tri_rt::reorder_attributes(const std::uint32_t* order)
{
    const std::uint32_t n = m_view.triangle_count;
    for (auto& entry : m_object->get_attributes().get_attributes()) {
        ATTR::Attribute* attribute = entry.second.get();
        if (!attribute)
            continue;
        if (attribute->get_id() == SCENE::ATTR_OBJ_MATERIAL_INDEX) {
            if (attribute->get_type_code() != ATTR::TYPE_RLE_UINT_PTR || attribute->get_listsize() < 1 ||
                !attribute->get_values(0))
                continue;
            ATTR::Rle_uint_array* runs = nullptr;
            // The attribute's bytes hold a pointer to the runs; copying it out avoids reading them
            // through a pointer of another type.
            std::memcpy(&runs, attribute->get_values(0), sizeof runs);
            if (!runs || runs->empty())
                continue;
            // Built aside because the old runs are still being read, then assigned in place so
            // that the attribute's pointer stays valid.
            ATTR::Rle_uint_array reordered;
            for (std::uint32_t k = 0; k < n; ++k)
                reordered.push_back((*runs)[order[k]], 1);
            *runs = reordered;
            continue;
        }
        if (!attribute->is_type_of(SCENE::Attribute_object::CLASS_ID))
            continue;
        auto* object_attribute = static_cast<SCENE::Attribute_object*>(attribute);
        if (attribute->is_type_of(SCENE::Attribute_object_shared::CLASS_ID)) {
            // Only the indices move here; the values they refer to stay where they are.
            std::vector<std::uint32_t>& indices =
                static_cast<SCENE::Attribute_object_shared*>(attribute)->get_indices();
            if (indices.size() != std::size_t(n) * 3)
                continue;
            const std::vector<std::uint32_t> old(indices);
            for (std::uint32_t k = 0; k < n; ++k)
                for (int c = 0; c < 3; ++c)
                    indices[3u * k + c] = old[3u * order[k] + c];
            continue;
        }
        const SCENE::Object_per per = object_attribute->get_per();
        const std::uint32_t rows_per_triangle =
            per == SCENE::OBJ_PER_VERTEX ? 3u : per == SCENE::OBJ_PER_PRIMITIVE ? 1u : 0u;
        if (rows_per_triangle == 0 || attribute->get_listsize() != n * rows_per_triangle)
            continue;
        const std::size_t row = attribute->get_type().sizeof_all();
        if (row == 0 || !attribute->get_values(0))
            continue;
        // A triangle's rows move as one block: with 12 bytes a row, per-corner data moves 36 bytes
        // at a time.
        const std::size_t bytes = row * rows_per_triangle;
        std::vector<char> old(attribute->get_values(0), attribute->get_values(0) + bytes * n);
        char* base = attribute->set_values(0);
        for (std::uint32_t k = 0; k < n; ++k)
            std::memcpy(base + bytes * k, old.data() + bytes * order[k], bytes);
    }
}

// Finds the bytes of corner k, either through the corner's position index or at row 3 * i + k. The
// second works because the rows were put in leaf order by reorder_attributes. Other kinds of
// attribute give null.
const char* Object_tri_rt::corner_value(const ATTR::Attribute* attribute, std::uint32_t i,
                                        int k) const
{
    if (!attribute || !attribute->is_type_of(SCENE::Attribute_object::CLASS_ID))
        return nullptr;
    const auto* object_attribute = static_cast<const SCENE::Attribute_object*>(attribute);
    const RTTRI::Triangle& tri = RTTRI::Triangle::of(m_view, i);
    switch (object_attribute->get_per()) {
    case SCENE::OBJ_PER_VECTOR:
        return object_attribute->get_vertex_data(tri.vertex[k]);
    case SCENE::OBJ_PER_VERTEX:
        return object_attribute->get_vertex_data(3u * i + static_cast<std::uint32_t>(k));
    default:
        return nullptr;
    }
}

namespace {

// The number of floats per corner of an attribute of float components; 0 for other types.
unsigned int floats_per_corner(const ATTR::Attribute& attribute)
{
    const ATTR::Type_code code = attribute.get_type_code();
    if (ATTR::Type::component_type(code) != ATTR::TYPE_SCALAR)
        return 0;
    return ATTR::Type::component_count(code) * attribute.get_arraysize();
}

} // namespace

// Stored normals are used only if all three corners have one with at least three floats; otherwise
// the triangle supplies them, so the two sources are never mixed.
void Object_tri_rt::get_normals(std::uint32_t i, RTTRI::Vector3f normals[3]) const
{
    const ATTR::Attribute* attribute = m_object->get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    if (attribute && floats_per_corner(*attribute) >= 3) {
        const char* values[3];
        for (int k = 0; k < 3; ++k)
            values[k] = corner_value(attribute, i, k);
        if (values[0] && values[1] && values[2]) {
            for (int k = 0; k < 3; ++k)
                std::memcpy(&normals[k].x, values[k], 3 * sizeof(float));
            return;
        }
    }
    RTTRI::Triangle::of(m_view, i).get_normals(m_view, normals);
}

void Object_tri_rt::get_info(std::uint32_t i, RTTRI::Vector3f* normal, float* offset,
                             RTTRI::Vector3f vertices[3], RTTRI::Vector3f normals[3]) const
{
    get_plane(i, normal, offset);
    get_vertices(i, vertices);
    get_normals(i, normals);
}

// Material 0 stands in when there is no usable index array. The number needs no translation, as
// the runs were rewritten in leaf order.
std::uint32_t Object_tri_rt::get_material(std::uint32_t i) const
{
    const ATTR::Attribute* attribute =
        m_object->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    if (!attribute || attribute->get_type_code() != ATTR::TYPE_RLE_UINT_PTR ||
        attribute->get_listsize() < 1 || !attribute->get_values(0))
        return 0;
    const ATTR::Rle_uint_array* runs = nullptr;
    std::memcpy(&runs, attribute->get_values(0), sizeof runs);
    if (!runs || runs->empty())
        return 0;
    return (*runs)[i];
}

// Each corner has four slots, and only those the attribute fills are written: two floats go to 0
// and 1, 4 and 5, 8 and 9. The caller has to preset the rest, and the whole array in case the
// space is absent.
void Object_tri_rt::get_tex_coords(std::uint32_t i, unsigned int space, float coords[12]) const
{
    if (space >= 256)
        return;
    const ATTR::Attribute* attribute =
        m_object->get_attributes().lookup(SCENE::ATTR_TEXTURE_0 + space);
    if (!attribute)
        return;
    const unsigned int m = floats_per_corner(*attribute);
    // More than four floats would run into the next corner's slots.
    if (m == 0 || m > 4)
        return;
    for (int k = 0; k < 3; ++k)
        if (const char* value = corner_value(attribute, i, k))
            std::memcpy(coords + 4 * k, value, m * sizeof(float));
}

} // namespace RTREG
} // namespace QV
