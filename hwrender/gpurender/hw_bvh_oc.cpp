/*
 * Keeps one tree for opaque and one for transparent regions and walks them nearest box first,
 * leaving out what lies outside the view or is hidden according to the driver's occlusion queries.
 * update_from_scene() or set_regions() fills the trees, and prepare() must then set the view and
 * start a frame before any traversal. The opaque traversal draws leaves as it goes and remembers
 * the visible ones, which later passes of the same frame replay. The transparent traversal only
 * collects leaves, sorted by distance, for render_transparent(). Visibility words in the nodes
 * carry the results of one frame into the next, where they save queries.
 */
#include "hwrender/gpurender/hw_bvh_oc.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "geometry/gap/gap_static_region.h"
#include "hwrender/hwlib/hw_rc.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_scene.h"
#include "scene/traverse/traverse_scene_element.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <queue>

namespace QV {
namespace HWLIB {

namespace {

// The top bit of a visibility word is the flag and the lower 31 bits are the frame number, so
// frame numbers are masked before they are compared or stored.
const std::uint32_t VISIBLE_BIT = 0x80000000u;
const std::uint32_t FLAG_SHADOW_CAST = 1u << 8;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The box of the eight corners of a box placed by obj2world; an empty box stays empty.
Bvh_box world_box(const qv::math::Bbox<float, 3>& box, const qv::math::Matrix<double, 4, 4>& m)
{
    // The negated test also rejects a box with a bound that is not a number.
    Bvh_box out = empty_bvh_box();
    for (int k = 0; k < 3; ++k)
        if (!(box.min[k] <= box.max[k]))
            return out;
    // Bits 0, 1 and 2 of the corner number choose the maximum in x, y and z: corner 5 is (max x,
    // min y, max z).
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {(corner & 1) ? box.max[0] : box.min[0], (corner & 2) ? box.max[1] : box.min[1],
                             (corner & 4) ? box.max[2] : box.min[2]};
        // Points are row vectors, so the translation sits in row 3 of the matrix. The division by
        // w is left out when w is 0 or 1.
        double r[4];
        for (int c = 0; c < 4; ++c)
            r[c] = p[0] * m(0, c) + p[1] * m(1, c) + p[2] * m(2, c) + m(3, c);
        const double w = r[3];
        for (int k = 0; k < 3; ++k) {
            const float v = float(w != 0.0 && w != 1.0 ? r[k] / w : r[k]);
            out.min[k] = std::min(out.min[k], v);
            out.max[k] = std::max(out.max[k], v);
        }
    }
    return out;
}

} // namespace

Bvh_oc::Bvh_oc(I_hw_driver* driver) : m_driver(driver) {}

void Bvh_oc::set_regions(Regions opaque, Regions transparent)
{
    m_opaque_regions = std::move(opaque);
    m_transparent_regions = std::move(transparent);
    // An object listed in both sets ends up as transparent, because that list is entered last.
    m_objects.clear();
    for (const Regions* regions : {&m_opaque_regions, &m_transparent_regions})
        for (const std::unique_ptr<Bvh::Region>& r : *regions)
            m_objects[std::make_pair(r->m_leaf_id.m_assembly, r->m_leaf_id.m_index)] = regions == &m_transparent_regions;
    rebuild_trees();
}

// An object that is not recorded gives false for either kind, so false for one kind does not mean
// that the object is in the other tree.
bool Bvh_oc::holds(const TRAVERSE::Leaf_id& id, bool transparent) const
{
    const auto found = m_objects.find(std::make_pair(id.m_assembly, id.m_index));
    return found != m_objects.end() && found->second == transparent;
}

// The trees hold plain pointers to regions that m_opaque_regions and m_transparent_regions own, so
// this has to run whenever either set is replaced. The new nodes start with zeroed visibility
// words: nothing counts as visible from an earlier frame, and the next traversal with queries
// tests from the root down.
void Bvh_oc::rebuild_trees()
{
    m_opaque_list.clear();
    for (const std::unique_ptr<Bvh::Region>& r : m_opaque_regions)
        m_opaque_list.push_back(r.get());
    m_transparent_list.clear();
    for (const std::unique_ptr<Bvh::Region>& r : m_transparent_regions)
        m_transparent_list.push_back(r.get());
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_HLIB, LOG::ILogger::GPU, "Building opaque BVH...");
    m_bvh_opaque.build(1, m_opaque_list);
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_HLIB, LOG::ILogger::GPU, "Building transparent BVH...");
    m_bvh_transparent.build(1, m_transparent_list);
    // Pointers into the old trees are gone.
    m_opaque_leaves.clear();
    // Without this reset, another opaque pass in the same frame would take the emptied list as its
    // result and draw nothing.
    m_opaque_leaves_frame = 0;
    m_transparent_leaves.clear();
}

bool Bvh_oc::update_from_scene(const TRAVERSE::Access_scene& scene, const std::vector<TRAVERSE::Leaf_id>& objects,
                               const Transparency& is_transparent)
{
    const TRAVERSE::Scene& s = scene.get_scene();
    DB::Transaction* transaction = scene.get_transaction();
    // An object made visible must join the trees as much as one enabled, and one whose
    // material became transparent (or opaque) must change trees: the frame draws the opaque
    // tree and the transparent objects apart, and would otherwise draw such an object twice
    // or not at all.
    const bool collect = s.m_topology != m_topology || s.m_object_disable != m_object_disable ||
                         s.m_object_visible != m_object_visible || s.m_shader != m_shader;
    // A pure move keeps the set of regions and only recomputes their boxes; a change of the other
    // counters collects everything anew, which covers moves as well.
    const bool moved = s.m_object_transform != m_object_transform || s.m_assembly_transform != m_assembly_transform;
    if (!collect && !moved)
        return false;
    // A region's entry in its object's list and the object's transform give its world box.
    auto region_box = [&](const TRAVERSE::Access_leaf_object& object, std::uint32_t index, bool* ok) {
        *ok = false;
        const TRAVERSE::Leaf_object* leaf = object.get_record();
        if (!leaf || !leaf->m_static_region_list.is_valid())
            return empty_bvh_box();
        // The index comes from an earlier collection and the list may have become shorter since,
        // so it is checked against the current size.
        DB::Access<GAP::Static_region_list> list(
            DB::Typed_tag<GAP::Static_region_list>(leaf->m_static_region_list), transaction);
        if (!list.get_ptr() || index >= list->size())
            return empty_bvh_box();
        *ok = true;
        return world_box((*list)[index].bbox, object.get_obj2world());
    };
    if (collect) {
        if (LOG::mod_log)
            LOG::mod_log->vstat(SYSTEM::M_HLIB, LOG::ILogger::GPU, "Collecting opaque regions...");
        Regions opaque, transparent;
        m_objects.clear();
        for (const TRAVERSE::Leaf_id& id : objects) {
            const TRAVERSE::Access_leaf_object& object = scene.get_leaf_object(id);
            const TRAVERSE::Leaf_object* leaf = object.get_record();
            if (!leaf || !leaf->m_static_region_list.is_valid() || leaf->m_bbox.min.x > leaf->m_bbox.max.x ||
                leaf->m_bbox.min.y > leaf->m_bbox.max.y || leaf->m_bbox.min.z > leaf->m_bbox.max.z)
                continue;
            // An object that casts shadows is kept even when it is not visible itself.
            const std::uint32_t flags = scene.get_object_flag(id);
            if ((flags & TRAVERSE::FLAG_DISABLE) || (flags & TRAVERSE::FLAG_HULL) ||
                !(flags & (TRAVERSE::FLAG_VISIBLE | FLAG_SHADOW_CAST)))
                continue;
            DB::Access<GAP::Static_region_list> list(
                DB::Typed_tag<GAP::Static_region_list>(leaf->m_static_region_list), transaction);
            if (!list.get_ptr())
                continue;
            // The object's accessor is shared; its matrix is read before anything moves it.
            const qv::math::Matrix<double, 4, 4> obj2world = object.get_obj2world();
            // The whole object goes to one tree, as the frame sorts whole objects.
            const bool clear = is_transparent && is_transparent(scene.get_leaf_object(id), 0);
            // Recorded before the boxes are looked at, so holds() knows an object even when each
            // of its boxes is empty.
            m_objects[std::make_pair(id.m_assembly, id.m_index)] = clear;
            for (std::uint32_t j = 0; j < list->size(); ++j) {
                const Bvh_box box = world_box((*list)[j].bbox, obj2world);
                if (is_empty_bvh_box(box))
                    continue;
                std::unique_ptr<Bvh::Region> region(new Bvh::Region);
                region->m_leaf_id = id;
                // The index counts skipped entries too, since it must find the same entry in the
                // object's list when the box is recomputed after a move.
                region->m_region_index = j;
                region->m_bbox = box;
                (clear ? transparent : opaque).push_back(std::move(region));
            }
        }
        if (LOG::mod_log)
            LOG::mod_log->vstat(SYSTEM::M_HLIB, LOG::ILogger::GPU, "Collecting transparent regions...");
        m_opaque_regions = std::move(opaque);
        m_transparent_regions = std::move(transparent);
    } else {
        for (Regions* regions : {&m_opaque_regions, &m_transparent_regions})
            for (std::unique_ptr<Bvh::Region>& r : *regions) {
                bool ok = false;
                const Bvh_box box = region_box(scene.get_leaf_object(r->m_leaf_id), r->m_region_index, &ok);
                // If the box cannot be computed, the region keeps its old one and stays in the
                // tree.
                if (ok)
                    r->m_bbox = box;
            }
    }
    // Moved boxes change the sort order and the split costs, so the trees are built again in this
    // case too.
    rebuild_trees();
    // The counters are stored only after the trees match the scene, and the next call compares
    // against them.
    m_topology = s.m_topology;
    m_object_transform = s.m_object_transform;
    m_assembly_transform = s.m_assembly_transform;
    m_object_disable = s.m_object_disable;
    m_object_visible = s.m_object_visible;
    m_shader = s.m_shader;
    return true;
}

// Each call starts a new frame: the remembered opaque leaves no longer apply, and leaves may be
// drawn or collected again. Calling it between two passes of one frame would therefore force
// another traversal.
void Bvh_oc::prepare(const float eye[3], const float view_dir[3], float near_distance,
                     const qv::math::Matrix<double, 4, 4>& m)
{
    const float length = std::sqrt(view_dir[0] * view_dir[0] + view_dir[1] * view_dir[1] + view_dir[2] * view_dir[2]);
    const float reciprocal = 1.0f / length;
    for (int k = 0; k < 3; ++k) {
        m_eye[k] = eye[k];
        // A zero direction has no finite reciprocal length and is kept as it is, rather than
        // turned into values that are not numbers.
        m_view_dir[k] = std::isfinite(reciprocal) ? view_dir[k] * reciprocal : view_dir[k];
    }
    m_near = near_distance;
    // Clip coordinates c = (p, 1) M; inside: -w <= x, y, z <= w.
    for (int axis = 0; axis < 3; ++axis)
        for (int side = 0; side < 2; ++side) {
            // With the identity matrix the two x planes are (1, 0, 0, 1) and (-1, 0, 0, 1), that
            // is x + 1 >= 0 and 1 - x >= 0. The planes are not normalised, as only the sign of the
            // result is used.
            double* plane = m_planes[2 * axis + side];
            for (int i = 0; i < 4; ++i)
                plane[i] = m(i, 3) + (side == 0 ? m(i, axis) : -m(i, axis));
        }
    ++m_frame;
}

// The test errs towards keeping: a box near a corner of the view can be outside without lying
// wholly behind a single plane, and is then still traversed.
bool Bvh_oc::outside_view(const Bvh_box& box) const
{
    for (const double* plane : m_planes) {
        // The corner farthest along the plane's normal: when it is outside, all are.
        double d = plane[3];
        for (int k = 0; k < 3; ++k)
            d += plane[k] * (plane[k] >= 0 ? box.max[k] : box.min[k]);
        if (d < 0)
            return true;
    }
    return false;
}

// True when some corner is not beyond the near distance. Part of such a box can be clipped away
// when it is drawn for a query, so a low sample count does not prove it hidden. With the eye at 0,
// direction (0, 0, -1), near 1 and z from -3 to -0.5, the nearest corners have depth 0.5 and the
// result is true.
bool Bvh_oc::aabb_nearplane_test(const Bvh_box& box) const
{
    for (int corner = 0; corner < 8; ++corner) {
        float d = 0;
        for (int k = 0; k < 3; ++k)
            d += m_view_dir[k] * (((corner >> k) & 1 ? box.max[k] : box.min[k]) - m_eye[k]);
        // Written as a negation so that a depth that is not a number also counts as touching.
        if (!(d > m_near))
            return true;
    }
    return false;
}

// An axis on which the eye lies between the bounds adds nothing, so the result is 0 inside the
// box. For the eye at x = 5 and a box from 1 to 3, the x axis adds 2 * 2 = 4.
float Bvh_oc::distance2(const Bvh_box& box) const
{
    float sum = 0;
    for (int k = 0; k < 3; ++k) {
        const float d = std::max(std::max(box.min[k] - m_eye[k], m_eye[k] - box.max[k]), 0.0f);
        sum += d * d;
    }
    return sum;
}

void Bvh_oc::render_leaf(const Bvh& bvh, const Bvh::Node* leaf, const Draw_region& draw, int pass) const
{
    for (std::uint32_t i = leaf->m_first; i < leaf->m_first + leaf->m_count && i < bvh.regions().size(); ++i)
        draw(bvh.regions()[i]->m_leaf_id, bvh.regions()[i]->m_region_index, pass);
}

template <class Queue>
void Bvh_oc::traverse_node(const Traverse_context& tc, Bvh::Node* node, Queue& queue)
{
    std::vector<Bvh::Node>& nodes = tc.bvh->edit_nodes();
    // The children only enter the queue here; they are tested against the view when they are taken
    // out.
    if (!node->is_leaf()) {
        for (std::uint32_t c = node->m_first; c <= node->m_first + 1 && c < nodes.size(); ++c)
            queue.push(Node_dist(&nodes[c], distance2(nodes[c].m_bbox)));
        return;
    }
    // The frame stamp keeps a leaf from being drawn or collected twice in one frame.
    if (node->m_last_rendered[0] == m_frame)
        return;
    node->m_last_rendered[0] = m_frame;
    if (tc.mode == MODE_OPAQUE)
        render_leaf(*tc.bvh, node, *tc.draw, tc.pass);
    else
        m_transparent_leaves.push_back(Node_dist(node, distance2(node->m_bbox)));
}

// Alternates between reading finished queries and opening the nearest waiting node, so that the
// processor has work while the graphics card answers. A subtree found hidden is dropped simply by
// not queuing its children.
void Bvh_oc::traverse(const Traverse_context& tc)
{
    std::vector<Bvh::Node>& nodes = tc.bvh->edit_nodes();
    if (nodes.empty())
        return;
    // Without a driver or its support for queries, pending stays empty, so the driver is not
    // called below.
    const bool queries = m_driver && m_driver->supports_occlusion_queries();
    std::priority_queue<Node_dist, std::vector<Node_dist>, Node_dist_cmp> queue;
    std::deque<std::pair<Bvh::Node*, unsigned>> pending;
    queue.push(Node_dist(&nodes[0], distance2(nodes[0].m_bbox)));
    // Passes visibility up to the root and stops at the first node already marked, whose ancestors
    // were marked along with it. An interior node opened without a query gets its mark only this
    // way, so if nothing below it proves visible, it is queried again in the next frame.
    auto mark_visible = [&](Bvh::Node* node) {
        for (Bvh::Node* n = node;;) {
            if (n->m_visibility[0] & VISIBLE_BIT)
                break;
            n->m_visibility[0] |= VISIBLE_BIT;
            if (n->m_parent == Bvh::NONE || n->m_parent >= nodes.size())
                break;
            n = &nodes[n->m_parent];
        }
    };
    while (!queue.empty() || !pending.empty()) {
        while (!pending.empty()) {
            const std::pair<Bvh::Node*, unsigned> front = pending.front();
            // Results are read in the order the queries were issued. A missing result is waited
            // for only when no other node is left to open.
            if (!queue.empty() && !m_driver->is_query_occlusion_available(front.second))
                break;
            pending.pop_front();
            const double start = now();
            const unsigned samples = m_driver->query_occlusion(front.second);
            if (tc.stats)
                tc.stats->query_wait_time.total += now() - start;
            m_driver->discard_occlusion_query_id(front.second);
            Bvh::Node* node = front.first;
            // With a threshold of 1 only a count of 0 hides a node; with 0 nothing is hidden,
            // since an unsigned count cannot be smaller.
            if (samples < tc.threshold && !aabb_nearplane_test(node->m_bbox)) {
                if (tc.stats)
                    ++tc.stats->occluded_nodes;
                continue;
            }
            mark_visible(node);
            // A leaf was drawn inside its own query; it only joins the visible list.
            if (node->is_leaf() && tc.mode == MODE_OPAQUE)
                m_opaque_leaves.push_back(Node_dist(node, distance2(node->m_bbox)));
            else
                traverse_node(tc, node, queue);
        }
        if (queue.empty())
            continue;
        Bvh::Node* node = const_cast<Bvh::Node*>(queue.top().first);
        const float distance = queue.top().second;
        queue.pop();
        // A node culled here keeps its old frame number, so it does not count as recently visible
        // when it comes back into view.
        if (outside_view(node->m_bbox)) {
            if (tc.stats)
                ++tc.stats->frustum_culled_nodes;
            continue;
        }
        std::uint32_t& word = node->m_visibility[0];
        // Both the flag and the previous frame's number must match: in frame 8 the word 0x80000007
        // passes, while 0x80000006 is too old. This has to be read before the word is overwritten
        // below.
        const bool was_visible = (word & VISIBLE_BIT) && (word & ~VISIBLE_BIT) == ((m_frame - 1) & ~VISIBLE_BIT);
        word = m_frame & ~VISIBLE_BIT;
        // An interior node seen in the last frame is probably still visible, so its query is saved
        // and its children are tested instead. Leaves are queried each time, which renews the
        // marks above them.
        if (!queries || (was_visible && !node->is_leaf())) {
            if (!queries)
                mark_visible(node);
            // The stamp is tested before traverse_node() sets it; afterwards the test would always
            // fail.
            if (node->is_leaf() && tc.mode == MODE_OPAQUE && node->m_last_rendered[0] != m_frame)
                m_opaque_leaves.push_back(Node_dist(node, distance));
            traverse_node(tc, node, queue);
            continue;
        }
        unsigned id = 0;
        if (node->is_leaf() && tc.mode == MODE_OPAQUE) {
            if (!m_driver->begin_manual_occlusion_query()) {
                // Without a query the leaf is drawn and counts as seen.
                mark_visible(node);
                if (node->m_last_rendered[0] != m_frame)
                    m_opaque_leaves.push_back(Node_dist(node, distance));
                traverse_node(tc, node, queue);
                continue;
            }
            // The leaf's own geometry is what the query counts, so it is drawn now whatever the
            // result. The result decides whether later passes draw it.
            traverse_node(tc, node, queue);
            id = m_driver->end_manual_occlusion_query();
        } else {
            // Interior nodes and transparent leaves are tested by their box alone, and nothing of
            // them is drawn or collected until the result is in.
            id = m_driver->generate_occlusion_query(node->m_bbox);
        }
        if (tc.stats)
            ++tc.stats->occlusion_queries;
        pending.push_back(std::make_pair(node, id));
    }
}

// The first call in a frame traverses and draws; further calls draw the remembered visible leaves
// with their own pass number and issue no queries.
void Bvh_oc::traverse_and_render_opaque(const Draw_region& draw, int pass, unsigned threshold, HWRC::Hw_stats* stats)
{
    if (m_opaque_leaves_frame == m_frame) {
        for (const Node_dist& leaf : m_opaque_leaves)
            render_leaf(m_bvh_opaque, leaf.first, draw, pass);
        return;
    }
    m_opaque_leaves.clear();
    const Traverse_context tc{&m_bvh_opaque, MODE_OPAQUE, pass, &draw, threshold, stats};
    traverse(tc);
    m_opaque_leaves_frame = m_frame;
}

// Call this once per prepare(): the list is emptied each time, but a leaf already stamped in this
// frame is not collected again.
void Bvh_oc::traverse_transparent(unsigned threshold, HWRC::Hw_stats* stats)
{
    m_transparent_leaves.clear();
    const Traverse_context tc{&m_bvh_transparent, MODE_TRANSPARENT, 0, nullptr, threshold, stats};
    traverse(tc);
    // A priority queue hands out first what its comparison sorts last, so this order is the
    // reverse of the one in which the queue yields nodes.
    std::stable_sort(m_transparent_leaves.begin(), m_transparent_leaves.end(), Node_dist_cmp());
}

// The order holds between leaves; regions within one leaf are drawn in tree order either way.
void Bvh_oc::render_transparent(const Draw_region& draw, Rendering_order order, int pass) const
{
    if (order == FARTHEST_FIRST)
        for (const Node_dist& leaf : m_transparent_leaves)
            render_leaf(m_bvh_transparent, leaf.first, draw, pass);
    else
        for (auto it = m_transparent_leaves.rbegin(); it != m_transparent_leaves.rend(); ++it)
            render_leaf(m_bvh_transparent, it->first, draw, pass);
}

// Culls by the view only. It neither reads nor changes visibility words, frame stamps or the list
// of visible leaves, so it can run beside the queried traversal without disturbing it.
void Bvh_oc::render_opaque_simple(const Draw_region& draw, int pass) const
{
    const std::vector<Bvh::Node>& nodes = m_bvh_opaque.nodes();
    if (nodes.empty())
        return;
    std::priority_queue<Node_dist, std::vector<Node_dist>, Node_dist_cmp> queue;
    queue.push(Node_dist(&nodes[0], distance2(nodes[0].m_bbox)));
    while (!queue.empty()) {
        const Bvh::Node* node = queue.top().first;
        queue.pop();
        if (outside_view(node->m_bbox))
            continue;
        if (node->is_leaf()) {
            render_leaf(m_bvh_opaque, node, draw, pass);
            continue;
        }
        for (std::uint32_t c = node->m_first; c <= node->m_first + 1 && c < nodes.size(); ++c)
            queue.push(Node_dist(&nodes[c], distance2(nodes[c].m_bbox)));
    }
}

// Reports the leaves found visible by the last opaque traversal. An object's regions may be spread
// over several leaves, and the set keeps one entry for each object.
void Bvh_oc::get_opaque_object_ids(std::set<std::pair<std::uint32_t, std::uint32_t>>* ids) const
{
    for (const Node_dist& leaf : m_opaque_leaves)
        for (std::uint32_t i = leaf.first->m_first; i < leaf.first->m_first + leaf.first->m_count; ++i)
            ids->insert(std::make_pair(m_bvh_opaque.regions()[i]->m_leaf_id.m_assembly,
                                       m_bvh_opaque.regions()[i]->m_leaf_id.m_index));
}

} // namespace HWLIB
} // namespace QV
