/*
 * Builds a box hierarchy over placed instances and finds the nearest hit, or any hit, among them.
 * The constructor drops instances without a usable box and stores the rest in leaf order, so that
 * a leaf's item range indexes the instance list directly. A query walks the nodes best first from
 * a heap, and each leaf hands the ray, carried into instance space, to the instance's master BSP.
 * The heap and the inner intersector are members reused between queries, so one intersector object
 * can serve only one query at a time.
 */
#include "raytrace/bsp/master_bvh.h"

#include "raytrace/bsp/bsp_log.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace BSP {

namespace {

// Widened from the float 1e36f, so that it has the same magnitude as the key of a missed box.
const double FAR = double(1e36f);

struct Instance_boxes {
    const std::vector<Bsp_instance>* instances;
    BVH::Box<3> operator()(std::uint32_t i) const { return (*instances)[i].bbox; }
};

// Empty, or not finite: either would make the hierarchy's boxes cover everything or nothing.
bool is_empty(const Bbox3f& b)
{
    // The comparison is negated so that a NaN bound counts as empty too; a flat box with min equal
    // to max is kept.
    for (int j = 0; j < 3; ++j)
        if (!(b.min[j] <= b.max[j]) || !std::isfinite(b.min[j]) || !std::isfinite(b.max[j]))
            return true;
    return false;
}

// Entry distance into a box over [0, far], negated as a heap key; missed boxes get -1e36.
float box_key(const SWRCLIB::Ray_data& ray, const Bbox3f& box)
{
    // Boxes entered at distances 2 and 5 get the keys -2 and -5, so a heap with the largest key on
    // top yields the nearer one first. A ray that starts inside a box gets zero.
    double t0 = 0.0, t1 = FAR;
    if (!RDIFF::intersects(ray.ray, box, &t0, &t1, ray.info))
        return -1e36f;
    return -float(t0);
}

} // namespace

Master_bvh::Master_bvh()
    : m_bbox(Vector3f{-1e-5f, -1e-5f, -1e-5f}, Vector3f{1e-5f, 1e-5f, 1e-5f})
{
}

Master_bvh::Master_bvh(const std::string& name, const std::vector<Bsp_instance>& instances)
    : m_name(name), m_bbox(empty_box())
{
    // Filtering comes before the build because the hierarchy's item numbers refer to m_instances,
    // not to the caller's list.
    for (const Bsp_instance& i : instances)
        if (!is_empty(i.bbox))
            m_instances.push_back(i);
    bsp_log(Bsp_log_level::DEBUG, "building master bvh %s...", m_name.c_str());
    if (!m_instances.empty()) {
        // Breadth-first layout, one instance per leaf, centre splits, two children a node.
        BVH::Bvh_t<3>::Options options{0, 1, 0, 0, 0, 0, 0, 2, {1.0f, 1.0f, 1.0f}};
        BVH::Bvh_t<3>::Split_always split;
        m_bvh.init(options, static_cast<std::uint32_t>(m_instances.size()),
                   Instance_boxes{&m_instances}, split);
        std::vector<Bsp_instance> ordered;
        ordered.reserve(m_instances.size());
        // With items {2, 0, 1} the new list holds the old entries 2, 0 and 1, so a leaf with
        // first_item 1 finds old entry 0 at position 1. After the swap, m_bvh.items must not be
        // used to index m_instances again.
        for (std::uint32_t k = 0; k < m_bvh.item_count; ++k)
            ordered.push_back(m_instances[m_bvh.items[k]]);
        m_instances.swap(ordered);
    }
    if (m_bvh.node_count > 0) {
        // Only this copy of the root box is enlarged; the boxes inside the hierarchy stay as
        // built.
        m_bbox = m_bvh.nodes[0].bbox;
        enlarge_box(&m_bbox, 1e-4f);
    } else {
        m_bbox = Bbox3f(Vector3f{-1e-5f, -1e-5f, -1e-5f}, Vector3f{1e-5f, 1e-5f, 1e-5f});
    }
    bsp_log(Bsp_log_level::VSTAT, "master bvh %s statistics:", m_name.c_str());
    bsp_log(Bsp_log_level::VSTAT, "  memory size       : %llu bytes",
            (unsigned long long)get_mem_size());
}

std::uint64_t Master_bvh::get_mem_size() const
{
    return sizeof(*this) + sizeof(BVH::Bvh_t<3>) +
           std::uint64_t(m_bvh.node_count) * sizeof(BVH::Bvh_t<3>::Node) + 4ull * m_bvh.item_count;
}

SWRCLIB::Ray_data to_instance_space(const SWRCLIB::Ray_data& ray, const Matrix4d& m)
{
    const double o[3] = {ray.ray.origin.x, ray.ray.origin.y, ray.ray.origin.z};
    const double d[3] = {ray.ray.direction.x, ray.ray.direction.y, ray.ray.direction.z};
    double p[3], dir[3];
    for (int j = 0; j < 3; ++j) {
        // Points are row vectors, so the translation sits in row 3 and is added to the origin
        // alone. Under a scale of 2 the direction (1, 0, 0) becomes (2, 0, 0), and distance 3
        // still reaches the matching point, at 6 in instance space.
        dir[j] = d[0] * m(0, j) + d[1] * m(1, j) + d[2] * m(2, j);
        p[j] = o[0] * m(0, j) + o[1] * m(1, j) + o[2] * m(2, j) + m(3, j);
    }
    const double w = o[0] * m(0, 3) + o[1] * m(1, 3) + o[2] * m(2, 3) + m(3, 3);
    // A w of 1 needs no division, and a w of 0 would divide by zero.
    if (!(w == 0.0 || w == 1.0)) {
        const double r = 1.0 / w;
        for (double& c : p)
            c *= r;
    }
    SWRCLIB::Ray_data out;
    out.set(Vector3f{float(p[0]), float(p[1]), float(p[2])},
            Vector3f{float(dir[0]), float(dir[1]), float(dir[2])});
    // The distance limits are not carried over here; visit_leaf sets them from the interval inside
    // the instance's box.
    out.ray_mask = ray.ray_mask;
    out.time = ray.time;
    return out;
}

Master_bvh_intersector::Master_bvh_intersector(Bsp_geometry* scene, Master_bsp_source* masters,
                                               Triangle_bsp_source* trees)
    : m_scene(scene), m_masters(masters), m_bsp(scene)
{
    m_bsp.set_triangle_bsp_source(trees);
    m_heap.reserve(17);
}

bool Master_bvh_intersector::visit_leaf(const Master_bvh& bvh, const BVH::Bvh_t<3>::Node& leaf,
                                        const SWRCLIB::Ray_data& ray, double start, double end,
                                        bool any_hit, Bsp_hit* kept)
{
    const std::vector<Bsp_instance>& instances = bvh.get_instances();
    for (std::uint32_t k = 0; k < leaf.count; ++k) {
        const std::uint64_t at = std::uint64_t(leaf.first_item) + k;
        if (at >= instances.size())
            break;
        const Bsp_instance& instance = instances[at];
        // Disabled and hidden placements, with what they inherit, are never hit.
        const std::uint32_t flags = m_scene ? m_scene->get_instance_flags(instance) : 0xFFFFFFFEu;
        // Bit 0 excludes the instance whatever the mask; otherwise one shared bit is enough, so
        // flags 6 pass a mask of 4.
        if ((flags & 1u) || (flags & ray.ray_mask) == 0)
            continue;
        // The interval starts from the one found for the whole hierarchy and does not shrink as
        // hits are kept. A later instance can therefore report a farther hit, which is why
        // distances are compared below.
        double t0 = start, t1 = end;
        if (!RDIFF::intersects(ray.ray, instance.bbox, &t0, &t1, ray.info) || !(t0 < t1))
            continue;
        SWRCLIB::Ray_data local = to_instance_space(ray, instance.world_to_instance);
        local.min_distance = t0;
        local.max_distance = t1;
        const Master_bsp* master = m_masters ? m_masters->get_master_bsp(instance.master_bsp) : nullptr;
        if (!master)
            continue;
        Bsp_hit fresh;
        m_bsp.intersect(instance, master, local, any_hit, &fresh);
        kept->time_dependent = kept->time_dependent || fresh.time_dependent;
        if (fresh.kind != 0) {
            if (fresh.distance < kept->distance || any_hit)
                *kept = fresh;
            if (any_hit)
                return true;
        }
    }
    return false;
}

void Master_bvh_intersector::intersect(const Master_bvh* bvh, const SWRCLIB::Ray_data& ray,
                                       bool any_hit, Bsp_hit* hit)
{
    // The caller's hit distance is an upper bound for the search: with 10 there and a ray limit of
    // 7, only hits nearer than 7 are sought. The lowered bound stays in the hit even when nothing
    // is found.
    if (ray.max_distance < hit->distance)
        hit->distance = ray.max_distance;
    if (!bvh || !(ray.min_distance < hit->distance))
        return;
    double start = ray.min_distance, end = hit->distance;
    if (!RDIFF::intersects(ray.ray, bvh->get_bbox(), &start, &end, ray.info) || !(start < end))
        return;
    const BVH::Bvh_t<3>& tree = bvh->get_bvh();
    if (tree.node_count == 0)
        return;
    // The kept hit starts at the caller's bound, so that a miss never raises it.
    Bsp_hit kept;
    kept.distance = hit->distance;
    auto less = [](const Entry& a, const Entry& b) { return a.key < b.key; };
    m_heap.clear();
    // A single entry is already a valid heap, so no push_heap is needed.
    m_heap.push_back(Entry{box_key(ray, tree.nodes[0].bbox), 0});
    bool found = false;
    while (!m_heap.empty()) {
        std::pop_heap(m_heap.begin(), m_heap.end(), less);
        const Entry e = m_heap.back();
        m_heap.pop_back();
        // The largest key is on top, so once it is too far, so is the rest of the heap: with a hit
        // kept at 4, a top key of -5 ends the walk.
        if (e.key <= -float(kept.distance))
            break;
        const BVH::Bvh_t<3>::Node& node = tree.nodes[e.node];
        if (node.is_leaf()) {
            const bool stop = visit_leaf(*bvh, node, ray, start, end, any_hit, &kept);
            found = found || kept.kind != 0;
            if (stop)
                break;
            continue;
        }
        for (std::uint32_t c = 0; c < node.count; ++c) {
            // Children lie next to each other, skip places after their parent: node 4 with skip 3
            // and two children leads to nodes 7 and 8.
            const std::uint32_t child = e.node + node.skip + c;
            if (child >= tree.node_count)
                break;
            const float key = box_key(ray, tree.nodes[child].bbox);
            if (key > -float(kept.distance)) {
                m_heap.push_back(Entry{key, child});
                std::push_heap(m_heap.begin(), m_heap.end(), less);
            }
        }
    }
    hit->time_dependent = hit->time_dependent || kept.time_dependent;
    if (found) {
        // The flag is saved around the copy so that one the caller had already set survives.
        const bool time_dependent = hit->time_dependent;
        *hit = kept;
        hit->time_dependent = time_dependent;
    }
}

} // namespace BSP
} // namespace QV
