/*
 * Finds where a ray hits the triangles of a two-level BSP: a walk through the master tree leads to
 * cells, and each cell names a triangle BSP that is walked over the cell's stretch of the ray.
 * Both walks go front to back, taking the near child first and keeping the far one on a stack,
 * with time as a fourth axis beside the three of space. The hit is shared state that is read as
 * well as written: its distance bounds the search from the start and shrinks as nearer triangles
 * are found. Leaves whose triangles are not stored ready for testing get them from a cache set
 * that is made on first use and kept until the intersector is destroyed.
 */
#include "raytrace/bsp/bsp_intersector.h"

namespace QV {
namespace BSP {

namespace {

// A far side put off for later: its node and where its stretch of the ray ends. The start is not
// stored, since it equals the end of the near side finished just before.
struct Stack_entry {
    double end;
    std::uint32_t node;
};

// The time axis reads like a spatial one: its plane distance is (split - time) times this.
const double TIME_INVERSE = double(-1e36f);

} // namespace

Bsp_intersector::Bsp_intersector(Bsp_geometry* scene) : m_scene(scene)
{
    m_checker.scene = scene;
}

// Only a set taken from the pool goes back to it; one made for this intersector alone is released
// with the member.
Bsp_intersector::~Bsp_intersector()
{
    if (m_caches_pooled)
        Local_cache_set_pool::instance().give_back(std::move(m_caches));
}

// Returns the triangle run of a leaf from the cache. Static leaves of trees without folding never
// come here, so a walk over such leaves alone makes no cache set.
const std::uint32_t* Bsp_intersector::unfolded_run(const Triangle_bsp& tree,
                                                   std::uint64_t node_index, const Node& leaf)
{
    if (!m_caches) {
        Cache_set_state state;
        // The result decides where the set comes from; the state describes it in both cases.
        m_caches_pooled = m_scene->get_cache_set_state(&state);
        m_caches = m_caches_pooled ? Local_cache_set_pool::instance().take(state)
                                   : std::make_unique<Local_cache_set>(state);
    }
    Triangle_run_key key;
    key.tree = tree.get_serial();
    key.word0 = leaf.bits;
    key.word1 = leaf.value;
    key.node = node_index;
    return m_caches->run_cache.get(*m_scene, &tree, key);
}

// The caller must set the hit's distance beforehand, as it is the upper bound of the search. It is
// cut to the ray's maximum even when the master is null or disabled.
void Bsp_intersector::intersect(const Master_bsp* master, const SWRCLIB::Ray_data& ray,
                                bool any_hit, Bsp_hit* hit)
{
    if (ray.max_distance < hit->distance)
        hit->distance = ray.max_distance;
    if (!master || master->get_arguments().disabled)
        return;
    double tmin = ray.min_distance;
    // Written as a negation so that a NaN on either side also ends the search.
    if (!(tmin < hit->distance))
        return;
    double tmax = hit->distance;
    // Narrows tmin and tmax to the part of the ray inside the box; an empty part ends the search.
    if (!RDIFF::intersects(ray.ray, master->get_bbox(), &tmin, &tmax, ray.info) || tmin >= tmax)
        return;
    const Vector4d o(double(ray.ray.origin.x), double(ray.ray.origin.y),
                     double(ray.ray.origin.z), double(ray.time));
    const Vector4d d(double(ray.ray.direction.x), double(ray.ray.direction.y),
                     double(ray.ray.direction.z), 0.0);
    // For time the huge negative inverse and the sign 0 make each split a plain choice. With a
    // split at 0.5, time 0.25 gives about -2.5e35, which lies before tmin and leads to child c;
    // time 0.75 gives about 2.5e35, which lies beyond tmax and leads to child c + 1.
    const Vector4d inv(double(ray.info.inv_direction.x), double(ray.info.inv_direction.y),
                       double(ray.info.inv_direction.z), TIME_INVERSE);
    const int sign[4] = {int(ray.info.dir_sign[0]), int(ray.info.dir_sign[1]),
                         int(ray.info.dir_sign[2]), 0};
    const std::vector<Node>& nodes = master->get_nodes();
    const std::vector<Master_leaf_content>& leaves = master->get_leaves();
    Stack_entry stack[Master_bsp::MAX_DEPTH];
    unsigned sp = 0;
    std::uint64_t index = 0;
    for (;;) {
        const Node& node = nodes[index];
        if (node.is_inner()) {
            const std::uint32_t a = node.axis();
            const std::uint64_t c = node.child();
            const double t = (double(node.position()) - o[a]) * inv[a];
            // Set even if nothing is hit, because at another time the ray could have taken the
            // other child.
            if (a == 3)
                hit->time_dependent = true;
            const int f = sign[a];
            // The plane lies before the segment, so only the far child is crossed.
            if (tmin > t) {
                index = c + std::uint64_t(f);
                continue;
            }
            // The plane cuts the segment: with tmin 1, tmax 8 and t 4, the near child gets 1 to 4
            // now and the far child 4 to 8 later.
            if (tmax > t && sp < Master_bsp::MAX_DEPTH) {
                stack[sp++] = Stack_entry{tmax, static_cast<std::uint32_t>(c + std::uint64_t(f))};
                tmax = t;
            }
            index = c + 1 - std::uint64_t(f);
            continue;
        }
        const Master_leaf_content& cell = leaves[node.value];
        if (!cell.regions.empty() || !cell.items.empty()) {
            // A cell whose tree cannot be had is passed over and the walk goes on behind it.
            const Triangle_bsp* tree = m_trees ? m_trees->get_triangle_bsp(cell.triangle_bsp) : nullptr;
            if (tree) {
                intersect_triangle_bsp(*tree, o, d, inv, sign, ray.min_distance, ray.time,
                                       ray.ray_mask, any_hit, tmin, tmax, hit);
                if (hit->kind != 0 && any_hit)
                    return;
            }
        }
        // A triangle can reach beyond its cell, so a hit ends the walk only if it lies within the
        // stretch already covered. A hit at 6 found in a cell ending at 4 may still be beaten by
        // one at 5 in the next cell.
        if (tmax >= hit->distance || sp == 0)
            return;
        --sp;
        tmin = tmax;
        tmax = stack[sp].end;
        index = stack[sp].node;
    }
}

// The ray is used as given: the instance's world_to_instance is not applied here. The checker
// holds the instance's indices only during the walk, and they are reset afterwards so that later
// walks without an instance do not inherit them.
void Bsp_intersector::intersect(const Bsp_instance& instance, const Master_bsp* master,
                                const SWRCLIB::Ray_data& ray, bool any_hit, Bsp_hit* hit)
{
    m_checker.subassembly_index = static_cast<std::uint32_t>(instance.subassembly_index);
    m_checker.leaf_index = static_cast<std::uint32_t>(instance.leaf_index);
    intersect(master, ray, any_hit, hit);
    m_checker.subassembly_index = 0xFFFFFFFFu;
    m_checker.leaf_index = 0xFFFFFFFFu;
    if (hit->kind != 0) {
        hit->subassembly_index = instance.subassembly_index;
        if (instance.leaf_index != NO_INDEX)
            hit->leaf_index = instance.leaf_index;
    }
}

// Walks a single triangle BSP without a master, taking the box from the tree's own arguments. The
// hit's distance is the upper bound here too.
void Bsp_intersector::intersect(const Triangle_bsp& tree, const SWRCLIB::Ray_data& ray,
                                bool any_hit, Bsp_hit* hit)
{
    if (ray.max_distance < hit->distance)
        hit->distance = ray.max_distance;
    double tmin = ray.min_distance;
    if (!(tmin < hit->distance))
        return;
    double tmax = hit->distance;
    if (!RDIFF::intersects(ray.ray, tree.get_arguments().bbox, &tmin, &tmax, ray.info) ||
        tmin >= tmax)
        return;
    const Vector4d o(double(ray.ray.origin.x), double(ray.ray.origin.y),
                      double(ray.ray.origin.z), double(ray.time));
    const Vector4d d(double(ray.ray.direction.x), double(ray.ray.direction.y),
                      double(ray.ray.direction.z), 0.0);
    const Vector4d inv(double(ray.info.inv_direction.x), double(ray.info.inv_direction.y),
                        double(ray.info.inv_direction.z), TIME_INVERSE);
    const int sign[4] = {int(ray.info.dir_sign[0]), int(ray.info.dir_sign[1]),
                         int(ray.info.dir_sign[2]), 0};
    intersect_triangle_bsp(tree, o, d, inv, sign, ray.min_distance, ray.time, ray.ray_mask,
                           any_hit, tmin, tmax, hit);
}

// The walk shared by both entries. The segment only steers which nodes are visited; triangles are
// tested against min_distance and the hit's distance, so a hit may lie outside the segment. The
// inverse and the signs must belong to the given direction.
void Bsp_intersector::intersect_triangle_bsp(const Triangle_bsp& tree, const Vector4d& origin,
                                             const Vector4d& direction, const Vector4d& inverse,
                                             const int* sign, double min_distance, float time,
                                             unsigned ray_mask, bool any_hit,
                                             double segment_start, double segment_end,
                                             Bsp_hit* hit)
{
    const std::vector<Node>& walk = tree.get_walk_nodes();
    if (walk.empty())
        return;
    const Node* nodes = walk.data();
    const bool fold = tree.get_arguments().fold;
    const bool single_block = tree.get_arguments().layout_id == Triangle_bsp::SINGLE_BLOCK_LAYOUT;
    const std::uint32_t* data = tree.get_static_run_data();
    const Vector3d o3{origin[0], origin[1], origin[2]};
    const Vector3d d3{direction[0], direction[1], direction[2]};
    // Local copies: the hit is written through a pointer, which would otherwise make every
    // step read the ray again.
    const double o[4] = {origin[0], origin[1], origin[2], origin[3]};
    const double inv[4] = {inverse[0], inverse[1], inverse[2], inverse[3]};
    const std::uint64_t side[4] = {std::uint64_t(sign[0]), std::uint64_t(sign[1]),
                                   std::uint64_t(sign[2]), std::uint64_t(sign[3])};
    // Gathered locally and handed to the hit after the loop. For this reason the loop is left by
    // break and never by return.
    bool time_dependent = false;
    // One spare entry for the write of a far side that is not kept.
    Stack_entry stack[Triangle_bsp::MAX_DEPTH + 1];
    unsigned sp = 0;
    double tmin = segment_start;
    double tmax = segment_end;
    std::uint64_t index = 0;
    for (;;) {
        const Node node = nodes[index];
        if (node.is_inner()) {
            const std::uint32_t a = node.axis();
            const std::uint64_t c = node.child();
            const double t = (double(node.position()) - o[a]) * inv[a];
            time_dependent |= a == 3;
            const std::uint64_t f = side[a];
            const std::uint64_t far_child = c + f;
            // Which side comes next is close to random for a spread of rays: choose it
            // without branches. The far side is written always and kept only when the ray
            // crosses the plane inside its segment.
            const bool far_only = tmin > t;
            // Validated and built trees are at most 64 deep, so the stack never fills.
            const bool push = !far_only && tmax > t && sp < Triangle_bsp::MAX_DEPTH;
            stack[sp] = Stack_entry{tmax, static_cast<std::uint32_t>(far_child)};
            // Keeps the entry just written by moving past it; otherwise the next inner node
            // overwrites it.
            sp += unsigned(push);
            tmax = push ? t : tmax;
            index = far_only ? far_child : c + 1 - f;
            continue;
        }
        const std::uint64_t n = node.count();
        if (node.is_moving()) {
            time_dependent = true;
            if (n != 0) {
                // The run test has to stand before any_hit in the condition: it updates the hit,
                // and in the other order a nearest-hit search would skip it.
                if (intersect_moving_triangle_run(unfolded_run(tree, index, node), n, o3, d3,
                                                  min_distance, time, ray_mask, any_hit,
                                                  m_checker, hit) &&
                    any_hit)
                    break;
                if (tmax >= hit->distance)
                    break;
            }
        } else if (n != 0) {
            if (single_block) {
                // Word 3 of the data is the offset the leaf values count from: with 100 there and
                // a leaf value of 20, the run starts at word 120.
                if (intersect_single_block_run(data, data + data[3] + node.value, n, o3, d3,
                                               min_distance, ray_mask, any_hit, m_checker,
                                               hit) &&
                    any_hit)
                    break;
            } else {
                // A folded tree's run has to be unfolded through the cache; otherwise the leaf
                // value is the run's word offset in the data.
                const std::uint32_t* run =
                    fold ? unfolded_run(tree, index, node) : data + node.value;
                if (intersect_static_triangle_run(run, n, o3, d3, min_distance, ray_mask,
                                                  any_hit, m_checker, hit) &&
                    any_hit)
                    break;
            }
            if (tmax >= hit->distance)
                break;
        }
        if (sp == 0)
            break;
        --sp;
        tmin = tmax;
        tmax = stack[sp].end;
        index = stack[sp].node;
    }
    if (time_dependent)
        hit->time_dependent = true;
}

// Distance along the ray to the plane of the hit's triangle, without testing whether the point
// lies inside it. The triangle is a corner and two edges. For a corner at the origin, edges
// (1,0,0) and (0,1,0), and a ray from (0,0,5) along (0,0,-1), det is 1 and the result 5.
double Bsp_intersector::intersect_triangle_plane(const RDIFF::Ray& ray, const Bsp_hit& hit)
{
    double p[3], e1[3], e2[3];
    for (int j = 0; j < 3; ++j) {
        if (hit.kind == 1) {
            p[j] = hit.triangle[j];
            e1[j] = hit.triangle[3 + j];
            e2[j] = hit.triangle[6 + j];
        } else {
            p[j] = hit.triangle_d[j];
            e1[j] = hit.triangle_d[3 + j];
            e2[j] = hit.triangle_d[6 + j];
        }
    }
    const double D[3] = {ray.direction.x, ray.direction.y, ray.direction.z};
    const double T[3] = {ray.origin.x - p[0], ray.origin.y - p[1], ray.origin.z - p[2]};
    const double q[3] = {D[1] * e2[2] - D[2] * e2[1], D[2] * e2[0] - D[0] * e2[2],
                         D[0] * e2[1] - D[1] * e2[0]};
    const double det = e1[0] * q[0] + e1[1] * q[1] + e1[2] * q[2];
    // For kind 1 a zero determinant, as for a ray parallel to the plane, answers -1 in place of a
    // division by zero.
    if (hit.kind == 1 && det == 0.0)
        return -1.0;
    const double r[3] = {T[1] * e1[2] - T[2] * e1[1], T[2] * e1[0] - T[0] * e1[2],
                         T[0] * e1[1] - T[1] * e1[0]};
    return (e2[0] * r[0] + e2[1] * r[1] + e2[2] * r[2]) / det;
}

} // namespace BSP
} // namespace QV
