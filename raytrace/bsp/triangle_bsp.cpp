/*
 * Builds, packs, stores and reads back a BSP over the triangles of a set of regions. The
 * constructor gathers them into one root leaf, splits leaves in order of weighted size, runs the
 * optional passes, then packs the leaves' runs into flat words and drops the building data. Until
 * packing a leaf's value is the index of its run, afterwards an offset into packed words, so
 * passes that need runs must come before it. Reading back validates the data before the walk
 * nodes, a reordered copy of the tree, are made from it.
 */
#include "raytrace/bsp/triangle_bsp.h"

#include "base/disk/disk.h"
#include "base/disk/file.h"
#include "base/math/bbox.h"
#include "raytrace/bsp/bsp_log.h"
#include "raytrace/bsp/tri_motion.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <locale>
#include <sstream>
#include <utility>

namespace QV {
namespace BSP {

namespace {

// Priority weight of a queued leaf by depth: about e^-depth, so big shallow leaves go first.
const float* rcp_exp()
{
    // Filled once, on first use. The 65 entries cover depths 0 to 64, so a queued leaf must not be
    // deeper; find_split refuses leaves at MAX_DEPTH, which bounds the depth of their children.
    static const struct Table {
        float v[65];
        Table()
        {
            for (int d = 0; d <= 64; ++d)
                v[d] = 1.0f / fast_exp(float(d));
        }
    } table;
    return table.v;
}

struct Tri_leaf_node_cmp {
    const float* w;
    // Heap order: a below b when a's weighted count is smaller.
    bool operator()(const Leaf_entry& a, const Leaf_entry& b) const
    {
        // The heap functions keep the largest element on top. A leaf of 200 triangles at depth 1
        // weighs about 73.6 and one of 1000 at depth 3 about 49.8, so the smaller but shallower
        // leaf is split first.
        return float(a.count) * w[a.depth] < float(b.count) * w[b.depth];
    }
};

const char* plural(std::uint64_t n)
{
    return n > 1 ? "s" : "";
}

const char* space_name(std::uint32_t space)
{
    return space == 0 ? "parent space" : (space == 1 ? "object space" : "unknown");
}

// Gives trees distinct numbers within the process, also when they are built on several threads;
// dump_to_disk uses the number to keep temporary files apart.
std::uint64_t next_serial()
{
    static std::atomic<std::uint64_t> serial{0};
    return ++serial;
}

bool region_less(const Region& a, const Region& b)
{
    if (a.object_index != b.object_index)
        return a.object_index < b.object_index;
    return a.region_index < b.region_index;
}

} // namespace

Triangle_bsp::Triangle_bsp()
{
    reset_to_default();
}

// Leaves a tree of one default node with a matching walk copy, so there is a root even when
// nothing was built. deserialize relies on this twice: before reading, and to drop whatever was
// read when the data is refused. The walk nodes are made after the nodes and root offset they copy
// from.
void Triangle_bsp::reset_to_default()
{
    m_serial = next_serial();
    m_args = Arguments();
    m_args.id = 0;
    m_args.space = 0;
    m_args.assembly = 0;
    m_args.time_begin = m_args.time_end = 0.0f;
    m_args.fold = false;
    m_args.motion = true;
    m_args.bbox = Bbox3f(Vector3f{-1e-5f, -1e-5f, -1e-5f}, Vector3f{1e-5f, 1e-5f, 1e-5f});
    m_layout0_bytes = 0;
    m_built = false;
    m_time_splits = false;
    m_split_stats.reset();
    m_tree_stats.reset();
    m_degenerate = 0;
    m_nodes.assign(1, Node());
    m_root_offset = 0;
    make_walk_nodes();
    m_keys = Rle_triangle_key_vector();
    m_static_runs.clear();
    m_moving_runs.clear();
    m_motion_steps.clear();
    m_cache.reset();
    m_static_triangles.clear();
    m_triangle_bboxes.clear();
    m_static_run_data.clear();
    m_static_first = nullptr;
    m_static_size = 0;
    m_moving_run_data.clear();
    m_moving_first = nullptr;
    m_moving_size = 0;
}

Triangle_bsp::Triangle_bsp(Bsp_geometry& scene, const Arguments& arguments,
                           const std::vector<Region>& regions)
    : Triangle_bsp(scene, arguments, regions, Optional_passes())
{
}

Triangle_bsp::Triangle_bsp(Bsp_geometry& scene, const Arguments& arguments,
                           const std::vector<Region>& regions, const Optional_passes& passes)
    : m_args(arguments), m_serial(next_serial())
{
    if (m_args.motion) {
        m_time_splits = true;
        // An interval of zero length cannot be halved, so time splits go off. At time 0 the first
        // motion key is already exact and the static path will do; at a single time such as 0.5
        // motion stays on, as vertices must be interpolated there.
        if (m_args.time_begin == m_args.time_end) {
            m_time_splits = false;
            if (m_args.time_begin == 0.0f)
                m_args.motion = false;
        }
    }
    m_args.layout_id = 0;
    // Folded runs are unfolded from the scene's untransformed vertices, which would lose the
    // regions' own transformations: such trees keep their runs unfolded.
    if (m_args.space != 0 && m_args.region_transforms)
        m_args.fold = false;
    m_built = true;

    // Every region once, in key order: the key index of a triangle is then the position of
    // its key after sorting, and no key repeats.
    std::vector<Region> expanded;
    for (const Region& r : regions) {
        // An entry without an object is dropped, and one that names a region is taken as it is. An
        // entry naming just the object becomes one entry per region, copying its other fields but
        // asking the scene whether the object moves.
        if (r.object_index >= NO_INDEX)
            continue;
        if (r.is_valid_region()) {
            expanded.push_back(r);
            continue;
        }
        const std::uint64_t count = scene.region_count(m_args.assembly, r.object_index);
        for (std::uint64_t i = 0; i < count && i < NO_INDEX; ++i) {
            Region e = r;
            e.region_index = i;
            e.moving = scene.is_object_moving(m_args.assembly, r.object_index);
            expanded.push_back(e);
        }
    }
    // The stable sort keeps equal regions in the caller's order and unique keeps the first of
    // them, so when a region is listed twice the first entry's transform and moving flag count.
    std::stable_sort(expanded.begin(), expanded.end(), region_less);
    expanded.erase(std::unique(expanded.begin(), expanded.end(),
                               [](const Region& a, const Region& b) {
                                   return a.object_index == b.object_index &&
                                          a.region_index == b.region_index;
                               }),
                   expanded.end());

    std::vector<Triangle_key> keys;
    create_root_node(scene, expanded, &keys);
    std::sort(keys.begin(), keys.end());
    m_keys.insert(keys);

    const std::uint64_t n = get_leaf_size(0);
    m_initial_count = n;
    bsp_log(Bsp_log_level::VSTAT, "%s %s triangle bsp %s.%llu (%lu region%s, %lu triangle%s)...",
            n > 0 ? "building" : "skipping", space_name(m_args.space), m_args.name.c_str(),
            (unsigned long long)m_args.id, (unsigned long)expanded.size(),
            plural(expanded.size()), (unsigned long)n, plural(n));
    // Nothing to split or pack: the lone root leaf is the tree. The walk nodes are still needed,
    // since they are otherwise made at the end of the build.
    if (n == 0) {
        m_cache.reset();
        make_walk_nodes();
        return;
    }
    const auto start = std::chrono::steady_clock::now();
    if (m_cache) {
        // Every key a moving triangle may need in one line.
        std::uint64_t records = 1;
        if (!m_moving_runs.empty() && !m_moving_runs[0]->triangles.empty()) {
            std::uint32_t most = 0;
            for (const Moving_triangle& t : m_moving_runs[0]->triangles)
                most = std::max(most, motion_steps_of(t.key.object));
            // Motion of m linear steps has m + 1 keys, numbered 0 to m: an object with 3 steps
            // needs 4 records. The line is sized for the triangle with the most steps, and shorter
            // motions share that size.
            records = most + 1;
        }
        m_cache->configure(static_cast<unsigned long>(records));
        m_cache->set_time_interval(m_args.time_begin, m_args.time_end);
    }
    // Sorting into children first compares these boxes with the cells, and splits of larger leaves
    // are chosen from them, so they must cover the whole interval before subdivide starts. They
    // are computed after the cache is configured, as configuring empties its lines.
    if (m_nodes[0].is_moving()) {
        const bool world = m_args.space == 0;
        for (Moving_triangle& t : m_moving_runs[0]->triangles)
            t.bbox = compute_triangle_bbox(scene, m_args.assembly, *m_cache, t,
                                           motion_steps_of(t.key.object), m_args.time_begin,
                                           m_args.time_end, world);
    }
    subdivide(scene);
    if (passes.refine_leaves)
        refine_leafs(0, m_args.bbox);
    gather_statistics();
    if (passes.optimize_layout)
        optimize_tree_layout();
    // The single block has no form for motion keys, so one moving leaf is enough to send the tree
    // to separate runs. A tree that began moving may still qualify, because children without
    // moving triangles were turned into static leaves.
    bool any_moving = false;
    for (const Node& node : m_nodes)
        any_moving = any_moving || (!node.is_inner() && node.is_moving());
    if (passes.single_block && !any_moving)
        pack_triangle_runs_into_layout_id0();
    else
        pack_triangle_runs();
    m_cache.reset();
    std::vector<std::uint32_t>().swap(m_motion_steps);
    Bbox_vector().swap(m_split_boxes);
    std::vector<std::uint32_t>().swap(m_split_view.indexes);
    // Packing has just rewritten the leaves' values and counts, and the walk copy must carry
    // those, not the run indexes used while building. It also comes before the memory size is
    // taken, which includes it.
    make_walk_nodes();
    m_tree_stats.set_build_time(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    m_tree_stats.set_initial_count(n);
    m_tree_stats.set_memory_size(get_mem_size());
    bsp_log(Bsp_log_level::VSTAT, "triangle bsp %s.%llu statistics:", m_args.name.c_str(),
            (unsigned long long)m_args.id);
    m_tree_stats.print();
    m_split_stats.print();
}

// Before packing, while every leaf still names its run.
void Triangle_bsp::gather_statistics()
{
    gather_tree_statistics(m_nodes, [this](std::uint32_t node) { return get_leaf_size(node); }, m_tree_stats);
}

// Reads the node's value as a run index, so it holds only until the runs are packed. An index past
// the end counts as no triangles.
std::uint64_t Triangle_bsp::get_leaf_size(std::uint64_t node) const
{
    const std::uint32_t r = m_nodes[node].value;
    if (m_nodes[node].is_moving())
        return r < m_moving_runs.size() ? m_moving_runs[r]->triangles.size() : 0;
    if (r >= m_static_runs.size())
        return 0;
    return m_static_runs[r]->indexes.size();
}

// Walks down with a cell narrowed at each split plane and drops from static leaves the triangles
// that do not meet their cell. Splitting may keep such a triangle, as one rejected by the left
// child goes right untested. A time split leaves the cell unchanged for both children, and moving
// leaves are not pruned. Triangles change order inside a leaf.
void Triangle_bsp::refine_leafs(std::uint64_t node, const Bbox3f& cell)
{
    std::vector<std::pair<std::uint64_t, Bbox3f>> open{{node, cell}};
    while (!open.empty()) {
        const std::uint64_t at = open.back().first;
        const Bbox3f c = open.back().second;
        open.pop_back();
        const Node& n = m_nodes[at];
        if (n.is_inner()) {
            const std::uint64_t first = m_root_offset + n.child();
            Bbox3f below = c, above = c;
            if (n.axis() < 3) {
                below.max[n.axis()] = n.position();
                above.min[n.axis()] = n.position();
            }
            open.push_back({first + 1, above});
            open.push_back({first, below});
            continue;
        }
        if (n.is_moving() || n.value >= m_static_runs.size())
            continue;
        std::vector<std::uint32_t>& indexes = m_static_runs[n.value]->indexes;
        // The last index takes a removed one's place and is tested in turn.
        for (std::size_t k = 0; k < indexes.size();) {
            const Static_triangle& t = m_static_triangles[indexes[k]];
            if (BBOX::intersects(c, t.v[0], t.v[1], t.v[2])) {
                ++k;
                continue;
            }
            indexes[k] = indexes.back();
            indexes.pop_back();
        }
    }
}

// Copies the tree into a new order: groups of up to four levels below a node, child pairs side by
// side, depth first inside the group. placed maps an old node index to its place in the list, and
// real tells tree nodes from fillers. The list is then copied to an aligned start and the runs are
// reordered to match. It must run before packing, while leaf values are still run indexes.
void Triangle_bsp::optimize_tree_layout()
{
    const std::uint64_t old_root = m_root_offset;
    std::vector<Node> list{m_nodes[old_root]};
    std::vector<std::uint8_t> real{1};
    std::vector<std::uint32_t> placed(m_nodes.size(), 0xFFFFFFFFu);
    placed[old_root] = 0;
    std::vector<std::uint64_t> subtrees{old_root};
    std::vector<std::pair<std::uint64_t, unsigned>> open;
    while (!subtrees.empty()) {
        // Every group of levels starts on a block of eight nodes.
        const std::size_t fill = 8 - list.size() % 8;
        list.insert(list.end(), fill, Node());
        real.insert(real.end(), fill, 0);
        open.assign(1, {subtrees.back(), 0u});
        subtrees.pop_back();
        while (!open.empty()) {
            const std::uint64_t a = open.back().first;
            const unsigned depth = open.back().second;
            open.pop_back();
            // The node itself was already placed with its sibling in this group; only what lies
            // below it is put off to a group of its own.
            if (depth == 4) {
                subtrees.push_back(a);
                continue;
            }
            if (!m_nodes[a].is_inner())
                continue;
            const std::uint64_t c = old_root + m_nodes[a].child();
            placed[c] = static_cast<std::uint32_t>(list.size());
            placed[c + 1] = placed[c] + 1;
            list.push_back(m_nodes[c]);
            list.push_back(m_nodes[c + 1]);
            real.push_back(1);
            real.push_back(1);
            open.push_back({c + 1, depth + 1});
            open.push_back({c, depth + 1});
        }
    }
    // Inner nodes name their first child's new place; the old index is still in their bits.
    for (Node& n : list)
        if (n.is_inner()) {
            // The child place sits in bits 2 to 29, above the two axis bits and below the two top
            // flag bits, which the mask 0xC0000003 keeps. Child 8 on axis 1 thus adds 32 + 1 to
            // the flags.
            const std::uint32_t c = placed[old_root + n.child()];
            n.bits = (n.bits & 0xC0000003u) | ((c & 0x0FFFFFFFu) << 2);
        }
    std::vector<Node> nodes(list.size() + 8);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(nodes.data());
    // A node has 8 bytes, so this skips to the next 64-byte boundary: an address 16 past one gives
    // 8 - 2 = 6, and node 6 starts 48 bytes further on it. The result is 1 to 8, covered by the 8
    // spare nodes. The swap below hands over the same buffer, so the alignment holds.
    m_root_offset = 8 - (address % 64) / 8;
    std::copy(list.begin(), list.end(), nodes.begin() + std::ptrdiff_t(m_root_offset));
    m_nodes.swap(nodes);
    // Runs follow their leaves; fillers stay empty leaves, for whom the first run's slot is
    // never read.
    Static_run_vector statics;
    Moving_run_vector movings;
    // Runs are copied in the order of the leaves in the list, so that leaves close in memory get
    // runs with close indexes. Two leaves that shared an empty run get a copy each.
    for (std::size_t i = 0; i < list.size(); ++i) {
        Node& n = m_nodes[m_root_offset + i];
        if (n.is_inner() || !real[i])
            continue;
        if (n.is_moving()) {
            auto run = std::make_unique<Moving_triangle_run>(*m_moving_runs[n.value]);
            n.value = static_cast<std::uint32_t>(movings.size());
            movings.push_back(std::move(run));
        } else {
            auto run = std::make_unique<Static_triangle_run>(*m_static_runs[n.value]);
            n.value = static_cast<std::uint32_t>(statics.size());
            statics.push_back(std::move(run));
        }
    }
    m_static_runs.swap(statics);
    m_moving_runs.swap(movings);
}

// Fills the root leaf and appends one key per triangle kept, so a triangle's key index is its
// position in keys. With a moving region all triangles go into one moving run, including those of
// still objects, which have 0 steps; vertices are not stored but come through the cache. Otherwise
// the vertices are stored in the tree's space, next to their boxes. Triangles that miss the tree's
// box are left out either way.
void Triangle_bsp::create_root_node(Bsp_geometry& scene, const std::vector<Region>& regions,
                                    std::vector<Triangle_key>* keys)
{
    bsp_log(Bsp_log_level::DEBUG, "collecting geometry...");
    m_nodes.assign(1, Node());
    const bool parent_space = m_args.space == 0;
    // Moving runs are unfolded from the scene's own vertices, which would lose the regions'
    // transformations: trees that place their regions themselves see their first keys.
    bool moving_mode = m_args.motion && !(!parent_space && m_args.region_transforms);
    if (moving_mode) {
        moving_mode = false;
        std::uint64_t last = 0;
        for (const Region& r : regions) {
            moving_mode = moving_mode || r.moving;
            last = std::max<std::uint64_t>(last, r.object_index);
        }
        if (moving_mode && last >= 0xFFFFFFFFu)
            moving_mode = false;
        // Indexed by object, so it is sized by the highest object index, not by the number of
        // regions. Objects that do not move keep 0 steps.
        if (moving_mode)
            m_motion_steps.assign(last + 1, 0u);
    }
    if (moving_mode) {
        m_cache = std::make_unique<Bsp_triangle_vertex_cache>(31457280ul);
        m_nodes[0].bits = 0x40000000u;
        auto root = std::make_unique<Moving_triangle_run>();
        root->t0 = m_args.time_begin;
        root->t1 = m_args.time_end;
        m_moving_runs.push_back(std::move(root));
        Moving_triangle_run& run = *m_moving_runs[0];
        for (const Region& r : regions) {
            std::uint32_t& steps = m_motion_steps[r.object_index];
            if (r.moving)
                steps = std::min(scene.get_motion_steps(m_args.assembly, r.object_index),
                                 MAX_MOTION_STEPS);
            const std::uint64_t count =
                scene.triangle_count(m_args.assembly, r.object_index, r.region_index);
            for (std::uint64_t i = 0; i < count && i < NO_INDEX; ++i) {
                // A leaf keeps its triangle count in the lower 30 bits of its node, and the root
                // must be able to hold them all.
                if (run.triangles.size() >= 0x3FFFFFFFu)
                    break;
                Moving_triangle t;
                t.key = Triangle_key{static_cast<std::uint32_t>(r.object_index),
                                     static_cast<std::uint32_t>(r.region_index),
                                     static_cast<std::uint32_t>(i)};
                t.key_index = static_cast<std::uint32_t>(keys->size());
                if (!intersects_direct(scene, m_args.assembly, m_args.bbox, t, steps,
                                       m_args.time_begin, m_args.time_end, parent_space))
                    continue;
                run.triangles.push_back(t);
                keys->push_back(t.key);
            }
        }
        return;
    }
    auto root = std::make_unique<Static_triangle_run>();
    root->triangles = &m_static_triangles;
    root->bboxes = &m_triangle_bboxes;
    m_static_runs.push_back(std::move(root));
    Static_triangle_run& run = *m_static_runs[0];

    std::uint64_t degenerate = 0;
    std::uint64_t last_object = ~0ull;
    Matrix4d to_world = Matrix4d::identity();
    bool has_world = false;
    for (const Region& r : regions) {
        // Regions arrive sorted by object, so the matrix is fetched once per object and reused for
        // its regions. The starting value ~0 cannot match, because entries at NO_INDEX or above
        // were removed.
        if (parent_space && r.object_index != last_object) {
            has_world = scene.get_object_to_world(m_args.assembly, r.object_index, &to_world);
            last_object = r.object_index;
        }
        const std::uint64_t count =
            scene.triangle_count(m_args.assembly, r.object_index, r.region_index);
        for (std::uint64_t i = 0; i < count && i < NO_INDEX; ++i) {
            if (m_static_triangles.size() >= 0x3FFFFFFFu)
                break;
            Vector3f v[3] = {};
            // A triangle the scene cannot deliver becomes three equal points. Transformed alike
            // they stay equal, so the area test below drops it and counts it as degenerate.
            if (!scene.get_triangle(m_args.assembly, r.object_index, r.region_index, i, v))
                v[0] = v[1] = v[2] = Vector3f();
            if (parent_space) {
                if (has_world)
                    for (auto& p : v)
                        p = transform_point(to_world, p);
            } else if (m_args.region_transforms) {
                for (auto& p : v)
                    p = transform_point(r.transform, p);
            }
            const Vector3f e1{v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z};
            const Vector3f e2{v[2].x - v[0].x, v[2].y - v[0].y, v[2].z - v[0].z};
            const float cx = e1.y * e2.z - e1.z * e2.y;
            const float cy = e1.z * e2.x - e1.x * e2.z;
            const float cz = e1.x * e2.y - e1.y * e2.x;
            // The squared length of the cross product is zero for collapsed triangles, and also
            // for ones so tiny that it underflows: edges of 1e-12 give about 1e-48, below the
            // smallest float. A NaN does not compare equal to zero, so broken vertices pass here
            // and are caught by the finite test.
            if (cx * cx + cy * cy + cz * cz == 0.0f) {
                ++degenerate;
                continue;
            }
            bool finite = true;
            for (const auto& p : v)
                finite = finite && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            if (!finite)
                continue;
            Bbox3f box(v[0], v[0]);
            box.insert(v[1]);
            box.insert(v[2]);
            // A triangle inside the cell meets it; only the others need the exact test.
            const bool inside = m_args.bbox.contains(box.min) && m_args.bbox.contains(box.max);
            if (!inside && !BBOX::intersects(m_args.bbox, v[0], v[1], v[2]))
                continue;
            Static_triangle t;
            t.key = Triangle_key{static_cast<std::uint32_t>(r.object_index),
                                 static_cast<std::uint32_t>(r.region_index),
                                 static_cast<std::uint32_t>(i)};
            t.key_index = static_cast<std::uint32_t>(keys->size());
            // own_index is the position in both m_static_triangles and m_triangle_bboxes, which
            // must grow in step; the runs hold these positions and not the triangles. Here it
            // equals key_index, as a key is added with each stored triangle.
            t.own_index = static_cast<std::uint32_t>(m_static_triangles.size());
            t.v[0] = v[0];
            t.v[1] = v[1];
            t.v[2] = v[2];
            m_triangle_bboxes.push_back(box);
            run.indexes.push_back(t.own_index);
            m_static_triangles.push_back(t);
            keys->push_back(t.key);
        }
    }
    m_degenerate = degenerate;
    if (degenerate)
        bsp_log(Bsp_log_level::DEBUG, "skipped %lu degenerate triangle%s", (unsigned long)degenerate,
                plural(degenerate));
}

// Returns false when the leaf should stay as it is, noting the reason for the limits tested here:
// depth, then two triangles or fewer, then a cell whose longest side is at most 1e-4. What passes
// goes to the heuristics, which may still decline.
bool Triangle_bsp::find_split(Bsp_geometry& scene, const Leaf_entry& entry,
                              Triangle_leaf_splitter& splitter, Split* split)
{
    if (entry.depth >= MAX_DEPTH) {
        m_split_stats.reached_max_depth();
        return false;
    }
    if (entry.count <= 2) {
        m_split_stats.reached_min_size();
        return false;
    }
    const Bbox3f& c = entry.bbox;
    const float dx = c.max.x - c.min.x, dy = c.max.y - c.min.y, dz = c.max.z - c.min.z;
    const float longest = dz > std::max(dx, dy) ? dz : (dy > dx ? dy : dx);
    if (longest <= 1e-4f) {
        m_split_stats.reached_min_ext();
        return false;
    }
    const Node& node = m_nodes[entry.node];
    if (!node.is_moving())
        return splitter.find_best_split(c, *m_static_runs[node.value], split);
    const Moving_triangle_run& run = *m_moving_runs[node.value];
    // Leaves at depth 5, 11, 17 and so on are cut in time instead of space, at the middle of their
    // own interval: 0 to 1 is cut at 0.5, and a half of that later at 0.25 or 0.75. No cost is
    // weighed for this cut.
    if (m_time_splits && entry.depth % 6 == 5) {
        split->axis = 3;
        split->position = (run.t0 + run.t1) * 0.5f;
        return true;
    }
    return find_moving_split(scene, c, run, splitter, split);
}

bool Triangle_bsp::find_moving_split(Bsp_geometry& scene, const Bbox3f& cell,
                                     const Moving_triangle_run& run,
                                     Triangle_leaf_splitter& splitter, Split* split)
{
    // The static heuristic over the moving triangles' boxes: as left by the last overlap
    // test for large runs, swept over the run's interval for the exact sweep of small ones.
    const std::size_t n = run.triangles.size();
    Bbox_vector& boxes = m_split_boxes;
    Static_triangle_run& view = m_split_view;
    boxes.resize(n);
    // The view points at the vector object, not its elements, so the resizing of a later call does
    // not leave it dangling. Both buffers live in the tree to reuse their memory between leaves,
    // which makes this method unfit for concurrent calls on one tree.
    view.bboxes = &boxes;
    view.indexes.resize(n);
    const bool exact = n <= 16;
    for (std::size_t i = 0; i < n; ++i) {
        const Moving_triangle& t = run.triangles[i];
        boxes[i] = exact ? compute_triangle_bbox(scene, m_args.assembly, *m_cache, t,
                                                 motion_steps_of(t.key.object), run.t0, run.t1,
                                                 m_args.space == 0)
                         : t.bbox;
        view.indexes[i] = static_cast<std::uint32_t>(i);
    }
    // Up to 16 triangles get the exact sweep over boxes freshly computed for the run's interval; a
    // leaf of 17 uses the stored boxes and the general choice of method.
    if (exact)
        return splitter.full_sah(cell, view, split);
    return splitter.find_best_split(cell, view, split);
}

// Tests every triangle of the parent against both children, so it may land in both, in one, or in
// neither. The caller must already have set each child's time interval. The two flags report
// whether a child received a triangle with motion steps; without one, the caller turns that child
// into a static leaf.
void Triangle_bsp::sort_triangles(Bsp_geometry& scene, const Split& split,
                                  const Bbox3f& left_cell, const Bbox3f& right_cell,
                                  const Moving_triangle_run& parent, Moving_triangle_run* left,
                                  Moving_triangle_run* right, bool* left_moving,
                                  bool* right_moving)
{
    const bool world = m_args.space == 0;
    const bool in_time = split.axis == 3;
    *left_moving = *right_moving = false;
    for (const Moving_triangle& t : parent.triangles) {
        const std::uint32_t m = motion_steps_of(t.key.object);
        for (int side = 0; side < 2; ++side) {
            Moving_triangle_run& child = side == 0 ? *left : *right;
            const Bbox3f& cell = side == 0 ? left_cell : right_cell;
            Moving_triangle copy = t;
            // A space split leaves the interval as it was, so the parent's box still holds. Half
            // the interval may sweep a smaller box, which is stored with the child's copy and
            // serves the splits below it.
            if (in_time)
                copy.bbox = compute_triangle_bbox(scene, m_args.assembly, *m_cache, copy, m,
                                                  child.t0, child.t1, world);
            bool overlaps = true;
            bool inside = true;
            for (int o = 0; o < 3; ++o) {
                overlaps = overlaps && !(copy.bbox.min[o] > cell.max[o]) &&
                           !(copy.bbox.max[o] < cell.min[o]);
                inside = inside && copy.bbox.min[o] >= cell.min[o] &&
                         copy.bbox.max[o] <= cell.max[o];
            }
            if (!overlaps)
                continue;
            // A box inside the cell proves that the triangle meets it. A box that merely overlaps
            // does not, so the motion itself is tested against the cell.
            if (!inside &&
                !is_moving_triangle_intersects_bb_ext(scene, m_args.assembly, *m_cache, copy, m,
                                                      child.t0, child.t1, world, cell,
                                                      split.axis, split.position, true, 3))
                continue;
            child.triangles.push_back(copy);
            if (m > 0)
                (side == 0 ? *left_moving : *right_moving) = true;
        }
    }
}

// Turns a child without motion into a static run and returns its index. Sharing an empty run does
// no harm because subdivide does not queue empty leaves: no later split will write into it. Just
// the last run is looked at, so several empty runs can still exist.
std::uint32_t Triangle_bsp::add_static_run(Bsp_geometry& scene, const Moving_triangle_run& run)
{
    // Empty children share one empty run.
    if (run.triangles.empty() && !m_static_runs.empty() &&
        m_static_runs.back()->indexes.empty())
        return static_cast<std::uint32_t>(m_static_runs.size() - 1);
    m_static_runs.push_back(from_moving_run(scene, m_args.assembly, *m_cache, run,
                                            m_args.space == 0, &m_static_triangles,
                                            &m_triangle_bboxes));
    return static_cast<std::uint32_t>(m_static_runs.size() - 1);
}

// Sends each triangle by its box to the left, the right or both children, and uses the exact test
// only for a straddling box that also leaves the parent cell. The lowest start and highest end
// along the axis are gathered on the way for refine_split; the caller must seed them with values
// beyond the geometry.
void Triangle_bsp::sort_triangles(const Split& split, const Bbox3f& left_cell,
                                  const Bbox3f& right_cell, const Static_triangle_run& parent,
                                  Static_triangle_run* left, Static_triangle_run* right,
                                  float* lowest_start, float* highest_end) const
{
    const int a = split.axis;
    const float p = split.position;
    for (std::uint32_t index : parent.indexes) {
        const Bbox3f& box = m_triangle_bboxes[index];
        if (box.min[a] < *lowest_start)
            *lowest_start = box.min[a];
        if (box.max[a] > *highest_end)
            *highest_end = box.max[a];
        // A box that merely touches the plane stays on its own side. A flat triangle lying in the
        // plane meets both conditions and, since this one is tested first, goes left only.
        if (box.max[a] <= p) {
            left->indexes.push_back(index);
        } else if (box.min[a] >= p) {
            right->indexes.push_back(index);
        } else if (box.min.x >= left_cell.min.x && box.min.y >= left_cell.min.y &&
                   box.min.z >= left_cell.min.z && box.max.x <= right_cell.max.x &&
                   box.max.y <= right_cell.max.y && box.max.z <= right_cell.max.z) {
            // Inside the parent cell, a straddling triangle has a vertex in each child's cell:
            // the exact tests could only agree.
            left->indexes.push_back(index);
            right->indexes.push_back(index);
        } else {
            const Static_triangle& t = m_static_triangles[index];
            const bool in_left = BBOX::intersects(left_cell, t.v[0], t.v[1], t.v[2]);
            if (in_left)
                left->indexes.push_back(index);
            // A triangle that misses the left cell goes right without a test, so none is lost to
            // rounding in the exact tests, and the two counts never sum to less than the parent's.
            if (!in_left || BBOX::intersects(right_cell, t.v[0], t.v[1], t.v[2]))
                right->indexes.push_back(index);
        }
    }
}

// When one child is empty, moves the plane towards the triangles so that the empty cell grows.
// With nothing on the left, the plane at 3 and the lowest start at 5, it moves to about 4.999;
// with nothing on the right, the plane at 4 and the highest end at 2, it moves to 2.001. The
// triangle lists stay as they are, while the split and both cells change together.
void Triangle_bsp::refine_split(std::uint64_t left_count, std::uint64_t right_count,
                                const Bbox3f& parent, Split* split, Bbox3f* left,
                                float lowest_start, float highest_end, Bbox3f* right) const
{
    const int a = split->axis;
    float candidate = 0.0f;
    bool chosen = false;
    if (left_count == 0) {
        // nextafter guarantees a step below the lowest start even where 0.001 is lost to rounding:
        // near 100000 neighbouring floats lie about 0.008 apart.
        const float c = std::nextafter(lowest_start, -INFINITY) - 0.001f;
        if (split->position < c) {
            candidate = c;
            chosen = true;
        }
    }
    if (!chosen && right_count == 0) {
        const float c = highest_end + 0.001f;
        if (split->position > c) {
            candidate = c;
            chosen = true;
        }
    }
    // The plane must stay strictly within the parent cell, or one child would have no extent along
    // the axis.
    if (chosen && candidate > parent.min[a] && candidate < parent.max[a]) {
        split->position = candidate;
        left->max[a] = candidate;
        right->min[a] = candidate;
    }
}

// Repeatedly takes the heaviest leaf off the heap and splits it, until the heap is empty, the
// triangle references reach the limit or the node indexes run out. A leaf that find_split declines
// is not queued again and stays a leaf. While this runs the root is node 0 and m_root_offset is 0,
// and a leaf's value names its run.
void Triangle_bsp::subdivide(Bsp_geometry& scene)
{
    bsp_log(Bsp_log_level::DEBUG, "partitioning space...");
    const Tri_leaf_node_cmp cmp{rcp_exp()};
    Triangle_leaf_splitter splitter;
    std::vector<Leaf_entry> queue;
    Leaf_entry root;
    root.node = 0;
    root.bbox = m_args.bbox;
    root.depth = 0;
    root.count = static_cast<std::uint32_t>(get_leaf_size(0));
    queue.push_back(root);
    const double n = double(root.count);
    // Static trees may double their references and moving ones reach 32 times the start: 1000
    // triangles allow 2000 or 32000. The check follows a split, so the last one may pass the
    // limit. The product goes through float, which rounds large counts.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(float((m_nodes[0].is_moving() ? 32.0 : 2.0) * n));
    std::uint64_t total = root.count;
    int split_limit = 2;
    while (total < limit) {
        Leaf_entry entry;
        Split split;
        bool found = false;
        while (!queue.empty()) {
            std::pop_heap(queue.begin(), queue.end(), cmp);
            entry = queue.back();
            queue.pop_back();
            if (find_split(scene, entry, splitter, &split)) {
                found = true;
                break;
            }
        }
        if (!found) {
            split_limit = 2;
            break;
        }
        // Child indexes have 28 bits.
        if (m_nodes.size() + 2 > (1u << 28)) {
            split_limit = 1;
            break;
        }
        // Nodes are addressed by index here because the push_back calls may move them. The pair is
        // adjacent, which is why an inner node stores its first child alone.
        const std::uint32_t l = static_cast<std::uint32_t>(m_nodes.size());
        const std::uint32_t r = l + 1;
        m_nodes.push_back(Node());
        m_nodes.push_back(Node());
        Bbox3f left_cell = entry.bbox;
        Bbox3f right_cell = entry.bbox;
        if (split.axis < 3) {
            left_cell.max[split.axis] = split.position;
            right_cell.min[split.axis] = split.position;
        }

        const std::uint32_t parent_run = m_nodes[entry.node].value;
        std::uint64_t lc = 0, rc = 0;
        if (m_nodes[entry.node].is_moving()) {
            const Moving_triangle_run& parent = *m_moving_runs[parent_run];
            auto left = std::make_unique<Moving_triangle_run>();
            auto right = std::make_unique<Moving_triangle_run>();
            left->t0 = right->t0 = parent.t0;
            left->t1 = right->t1 = parent.t1;
            if (split.axis == 3)
                left->t1 = right->t0 = split.position;
            bool left_moving = false, right_moving = false;
            sort_triangles(scene, split, left_cell, right_cell, parent, left.get(), right.get(),
                           &left_moving, &right_moving);
            lc = left->triangles.size();
            rc = right->triangles.size();
            std::uint32_t left_run, right_run;
            bool slot_taken = false;
            // The first moving child takes over the parent's slot, and the assignment destroys the
            // parent run, so nothing may read parent from here on. If both children move, the
            // right one gets a new slot; if only the right one does, it takes the parent's.
            if (left_moving) {
                m_moving_runs[parent_run] = std::move(left);
                left_run = parent_run;
                slot_taken = true;
            } else {
                left_run = add_static_run(scene, *left);
            }
            if (!right_moving) {
                right_run = add_static_run(scene, *right);
            } else if (slot_taken) {
                right_run = static_cast<std::uint32_t>(m_moving_runs.size());
                m_moving_runs.push_back(std::move(right));
            } else {
                m_moving_runs[parent_run] = std::move(right);
                right_run = parent_run;
            }
            // Only duplicates raise the total: 10 triangles split into 7 and 5 add 2. The
            // comparison keeps the unsigned difference from wrapping, as a moving split can also
            // leave a triangle in neither child.
            if (lc + rc > entry.count)
                total += lc + rc - entry.count;
            m_nodes[l].bits = left_moving ? 0x40000000u : 0u;
            m_nodes[l].value = left_run;
            m_nodes[r].bits = right_moving ? 0x40000000u : 0u;
            m_nodes[r].value = right_run;
        } else {
            auto left = std::make_unique<Static_triangle_run>();
            auto right = std::make_unique<Static_triangle_run>();
            left->triangles = right->triangles = &m_static_triangles;
            left->bboxes = right->bboxes = &m_triangle_bboxes;
            float lowest = 1e36f;
            float highest = -1e36f;
            sort_triangles(split, left_cell, right_cell, *m_static_runs[parent_run], left.get(),
                           right.get(), &lowest, &highest);
            refine_split(left->indexes.size(), right->indexes.size(), entry.bbox, &split, &left_cell,
                         lowest, highest, &right_cell);
            lc = left->indexes.size();
            rc = right->indexes.size();
            // Replaces and destroys the parent's run, which sort_triangles has finished reading.
            // The left child inherits the slot, so a static split adds one run, not two.
            m_static_runs[parent_run] = std::move(left);
            const std::uint32_t right_run = static_cast<std::uint32_t>(m_static_runs.size());
            m_static_runs.push_back(std::move(right));
            if (lc + rc > entry.count)
                total += lc + rc - entry.count;

            m_nodes[l].value = parent_run;
            m_nodes[r].value = right_run;
        }
        // Turns the leaf into an inner node last, after its run index was read and its children
        // were filled. It uses split.position as refine_split left it, the same plane the child
        // cells were given.
        m_nodes[entry.node].set_inner(split.axis, l - static_cast<std::uint32_t>(m_root_offset),
                                      split.position);
        for (int side = 0; side < 2; ++side) {
            const std::uint64_t count = side == 0 ? lc : rc;
            // Empty leaves stay out of the heap: they have nothing to split, and their run may be
            // shared.
            if (count == 0)
                continue;
            Leaf_entry child;
            child.node = side == 0 ? l : r;
            child.bbox = side == 0 ? left_cell : right_cell;
            child.depth = entry.depth + 1;
            child.count = static_cast<std::uint32_t>(count);
            child.flag = entry.flag;
            queue.push_back(child);
            std::push_heap(queue.begin(), queue.end(), cmp);
        }
        if (total >= limit) {
            // Reaching the limit with nothing left to split is reported as an emptied queue, since
            // the budget held no leaf back.
            split_limit = queue.empty() ? 2 : 1;
            break;
        }
    }
    m_split_stats.set_split_limit(split_limit == 1 ? Split_statistics::MEMORY_BUDGET
                                                   : Split_statistics::NODE_QUEUE_EMPTY);
}

// Packs the static and the moving runs into one word vector each. The nodes are passed along
// because leaves must afterwards refer to packed words instead of runs, and this is why the runs
// can be released right after. Folded static runs keep a key index per triangle and are unfolded
// from the scene later; unfolded ones carry their vertices.
void Triangle_bsp::pack_triangle_runs()
{
    bsp_log(Bsp_log_level::DEBUG, "%s triangle runs...", m_args.fold ? "folding" : "packing");
    m_args.layout_id = 0;
    if (m_args.fold)
        pack_triangle_run_vector(m_static_runs, Static_triangle_run_packer_fold(),
                                 &m_static_run_data, &m_static_size, &m_static_first, &m_nodes);
    else
        pack_triangle_run_vector(m_static_runs, Static_triangle_run_packer(), &m_static_run_data,
                                 &m_static_size, &m_static_first, &m_nodes);
    pack_moving_triangle_run_vector(m_moving_runs, m_args.time_begin, m_args.time_end,
                                    m_motion_steps, &m_moving_run_data, &m_moving_size,
                                    &m_moving_first, &m_nodes);
    release_runs();
    if (!m_keys.empty()) {
        const std::uint64_t k = m_keys.size();
        const std::uint64_t c = m_keys.get_mem_size();
        bsp_log(Bsp_log_level::DEBUG, "triangle key statistics:");
        bsp_log(Bsp_log_level::DEBUG, "  triangle keys     : %lu", (unsigned long)k);
        bsp_log(Bsp_log_level::DEBUG, "  uncompressed size : %lu byte%s", (unsigned long)(12 * k),
                k != 0 ? "s" : "");
        // A key counts as 12 bytes uncompressed, three 32-bit indexes. The enclosing test for keys
        // also keeps this percentage from dividing by zero.
        bsp_log(Bsp_log_level::DEBUG, "  compressed size   : %lu byte%s (%.1f%%)", (unsigned long)c,
                c < 2 ? "" : "s", double(c) * 100.0 / double(12 * k));
    }
}

// Swapping with a temporary gives the memory back, where clear would keep the capacity. After this
// a leaf's value must no longer be used as a run index.
void Triangle_bsp::release_runs()
{
    Static_run_vector().swap(m_static_runs);
    Moving_run_vector().swap(m_moving_runs);
    Static_triangle_vector().swap(m_static_triangles);
    Bbox_vector().swap(m_triangle_bboxes);
}

// Stores each triangle once as a record of 23 words, with the leaves keeping indexes to these
// records, so a triangle in several leaves costs one more word per leaf and not another copy. It
// handles static leaves only; the caller checks that no leaf moves.
void Triangle_bsp::pack_triangle_runs_into_layout_id0()
{
    bsp_log(Bsp_log_level::DEBUG, "packing triangle runs into one block...");
    // Folding has nothing to unfold here.
    m_args.fold = false;
    m_args.layout_id = SINGLE_BLOCK_LAYOUT;
    const std::uint64_t t = m_static_triangles.size();
    std::uint64_t references = 0;
    for (const Node& node : m_nodes)
        if (!node.is_inner() && node.value < m_static_runs.size())
            references += m_static_runs[node.value]->indexes.size();
    // Four header words, the records, then the leaves' index lists: 2 triangles and 3 references
    // take 4 + 46 + 3 = 53 words, with the lists starting at word 50. validate recomputes that
    // start from the triangle count.
    const std::uint64_t words = references + 23 * t + 4;
    m_static_run_data.assign(words, 0u);
    m_static_run_data.shrink_to_fit();
    m_static_first = m_static_run_data.data();
    m_static_size = words;
    m_layout0_bytes = 4 * words;
    std::uint32_t* block = m_static_first;
    block[0] = static_cast<std::uint32_t>(t);
    block[1] = 4;
    block[2] = static_cast<std::uint32_t>(20 * t + 4);
    block[3] = static_cast<std::uint32_t>(23 * t + 4);
    auto put = [](std::uint32_t* w, float f) { std::memcpy(w, &f, sizeof f); };
    for (std::uint64_t j = 0; j < t; ++j) {
        const Static_triangle& tri = m_static_triangles[j];
        std::uint32_t* r = block + 4 + 23 * j;
        const Vector3f& a = tri.v[0];
        const Vector3f e1{tri.v[1].x - a.x, tri.v[1].y - a.y, tri.v[1].z - a.z};
        const Vector3f e2{tri.v[2].x - a.x, tri.v[2].y - a.y, tri.v[2].z - a.z};
        const Vector3f n{e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z,
                         e1.x * e2.y - e1.y * e2.x};
        for (int k = 0; k < 3; ++k) {
            put(r + k, a[k]);
            put(r + 3 + k, e1[k]);
            put(r + 6 + k, e2[k]);
            put(r + 9 + k, n[k]);
        }
        // The plane constant, the normal's dot product with the first vertex: a point p lies in
        // the plane when the normal dotted with p gives the same value. The normal is not scaled
        // to unit length.
        put(r + 12, n.x * a.x + n.y * a.y + n.z * a.z);
        const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
        std::uint32_t code;
        float ratios[4], coords[2];
        // Picks the largest component of the normal as divisor, which keeps the ratios from
        // growing needlessly, and stores the first vertex's other two coordinates. The code
        // records the choice: a normal of (0, 0, 2) fails both tests and gets 1. On ties y wins
        // over x, and z over both.
        if (ax > ay && ax > az) {
            code = 6;
            const float ratios_x[4] = {e2.z / n.x, e2.y / n.x, e1.y / n.x, e1.z / n.x};
            std::memcpy(ratios, ratios_x, sizeof ratios);
            coords[0] = a.y;
            coords[1] = a.z;
        } else if (ay >= ax && ay > az) {
            code = 8;
            const float ratios_y[4] = {e2.x / n.y, e2.z / n.y, e1.z / n.y, e1.x / n.y};
            std::memcpy(ratios, ratios_y, sizeof ratios);
            coords[0] = a.z;
            coords[1] = a.x;
        } else {
            code = 1;
            const float ratios_z[4] = {e2.y / n.z, e2.x / n.z, e1.x / n.z, e1.y / n.z};
            std::memcpy(ratios, ratios_z, sizeof ratios);
            coords[0] = a.x;
            coords[1] = a.y;
        }
        r[13] = code;
        for (int k = 0; k < 4; ++k)
            put(r + 14 + k, ratios[k]);
        put(r + 18, coords[0]);
        put(r + 19, coords[1]);
        r[20] = tri.key.object;
        r[21] = tri.key.region;
        r[22] = tri.key.triangle;
    }
    std::uint64_t offset = 0;
    std::uint32_t* index_area = block + 23 * t + 4;
    for (Node& node : m_nodes) {
        if (node.is_inner())
            continue;
        // The run is looked up before the value is overwritten with the leaf's offset, which
        // counts from the start of the index area and not of the block. The count goes into the
        // lower 30 bits, and the mask keeps the two flag bits above them.
        const std::vector<std::uint32_t>* indexes =
            node.value < m_static_runs.size() ? &m_static_runs[node.value]->indexes : nullptr;
        const std::uint64_t count = indexes ? indexes->size() : 0;
        node.value = static_cast<std::uint32_t>(offset);
        node.bits = (node.bits & 0xC0000000u) | static_cast<std::uint32_t>(count & 0x3FFFFFFFu);
        if (count)
            std::copy(indexes->begin(), indexes->end(), index_area + offset);
        offset += count;
    }
    release_runs();
}

// The order of the fields is the format: deserialize reads them in the same sequence, so a change
// here needs the same change there. Inner nodes and leaves are written alike as two words. The
// walk nodes are left out, since they can be made again from the nodes.
void Triangle_bsp::serialize(SERIAL::Serializer* s) const
{
    m_args.serialize(s);
    s->write(m_built);
    s->write(m_time_splits);
    s->write(static_cast<std::uint64_t>(m_nodes.size()));
    for (const Node& node : m_nodes) {
        s->write(node.position());
        s->write(node.bits);
    }
    s->write(static_cast<std::uint64_t>(m_root_offset));
    m_keys.serialize(s);
    serialize_binary_vector(s, m_static_first, m_static_size);
    serialize_binary_vector(s, m_moving_first, m_moving_size);
    bsp_log(Bsp_log_level::DEBUG, "serialized triangle BSP %s.%llu (%lu bytes)",
            m_args.name.c_str(), (unsigned long long)m_args.id, (unsigned long)get_mem_size());
}

// Replaces the tree by the stored one, or leaves the empty default tree when reading or validation
// fails; no half-read state survives. Later sections are read only while the reader is still
// valid. The walk nodes come after validate because making them follows child indexes without
// checking them.
void Triangle_bsp::deserialize(SERIAL::Deserializer* d)
{
    reset_to_default();
    m_args.deserialize(d);
    d->read(&m_built);
    d->read(&m_time_splits);
    std::uint64_t count = 0;
    d->read(&count);
    if (count == 0 && d->is_valid())
        d->fail("a triangle BSP without nodes");
    // The count comes from the data, so it is checked against the size of a stored node, 8 bytes,
    // before memory for the nodes is reserved.
    if (d->is_valid() && d->check_count(count, 8, "triangle BSP nodes")) {
        m_nodes.assign(count, Node());
        for (Node& node : m_nodes) {
            float p = 0.0f;
            d->read(&p);
            node.set_position(p);
            d->read(&node.bits);
        }
    }
    std::uint64_t root = 0;
    d->read(&root);
    m_root_offset = root;
    if (d->is_valid())
        m_keys.deserialize(d);
    if (d->is_valid())
        deserialize_binary_vector(d, &m_static_run_data, &m_static_first, &m_static_size);
    if (d->is_valid())
        deserialize_binary_vector(d, &m_moving_run_data, &m_moving_first, &m_moving_size);
    if (d->is_valid()) {
        const std::string why = validate();
        if (!why.empty())
            d->fail("triangle BSP %s.%llu: %s", m_args.name.c_str(),
                    (unsigned long long)m_args.id, why.c_str());
    }
    if (!d->is_valid()) {
        reset_to_default();
        return;
    }
    make_walk_nodes();
    bsp_log(Bsp_log_level::DEBUG, "deserialized triangle BSP %s.%llu (%lu bytes)",
            m_args.name.c_str(), (unsigned long long)m_args.id, (unsigned long)get_mem_size());
}

// Writes the tree as indented text, one line per node, with the cell worked out from the split
// planes on the way down. The classic locale keeps the number format independent of the process
// settings, and 9 digits are enough to tell any two floats apart.
std::string Triangle_bsp::dump() const
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out.precision(9);
    auto vec = [&out](const float* v) { out << '(' << v[0] << ' ' << v[1] << ' ' << v[2] << ')'; };
    const char* const axes = "xyzt";
    // Walked with a stack: stored trees may be deep.
    struct Open {
        std::uint64_t node;
        std::uint32_t depth;
        Bbox3f cell;
    };
    std::vector<Open> open{{m_root_offset, 0u, m_args.bbox}};
    const std::uint64_t count = m_nodes.size();
    while (!open.empty()) {
        const Open o = open.back();
        open.pop_back();
        if (o.node >= count)
            continue;
        const Node& n = m_nodes[o.node];
        out << std::string(2 * o.depth, ' ');
        const float lo[3] = {o.cell.min.x, o.cell.min.y, o.cell.min.z};
        const float hi[3] = {o.cell.max.x, o.cell.max.y, o.cell.max.z};
        if (n.is_inner()) {
            out << "split " << axes[n.axis()] << " at " << n.position() << " of ";
            vec(lo);
            out << " - ";
            vec(hi);
            out << '\n';
            const std::uint64_t c = m_root_offset + n.child();
            // Children always follow their parents in a valid tree; others end the walk.
            if (c <= o.node || o.depth >= MAX_DEPTH)
                continue;
            Bbox3f below = o.cell, above = o.cell;
            if (n.axis() < 3) {
                below.max[n.axis()] = n.position();
                above.min[n.axis()] = n.position();
            }
            // The upper child is pushed first, so the lower one is popped and printed right below
            // its parent.
            open.push_back({c + 1, o.depth + 1, above});
            open.push_back({c, o.depth + 1, below});
            continue;
        }
        const std::uint64_t t = n.count();
        out << (n.is_moving() ? "moving leaf, " : "leaf, ") << t << " triangle" << (t == 1 ? "" : "s")
            << " in ";
        vec(lo);
        out << " - ";
        vec(hi);
        out << '\n';
        // Vertices are listed only for static leaves that store them in separate runs. Folded
        // leaves hold key indexes, and the single block holds indexes to its records.
        if (n.is_moving() || m_args.fold || m_args.layout_id != 0 || !m_static_first ||
            n.value + 12 * t > m_static_size)
            continue;
        for (std::uint64_t k = 0; k < t; ++k) {
            const std::uint32_t* block = m_static_first + n.value + 10 * k;
            float f[9];
            std::memcpy(f, block + 1, sizeof f);
            out << std::string(2 * o.depth + 2, ' ') << "object " << block[0] << ": ";
            vec(f);
            out << ' ';
            vec(f + 3);
            out << ' ';
            vec(f + 6);
            out << '\n';
        }
    }
    return out.str();
}

// Writes the text to a temporary file beside the target and renames it once writing and closing
// have succeeded, so a failed write does not touch an existing dump. The serial in the name keeps
// two trees of one process that dump to the same path from sharing a temporary file.
bool Triangle_bsp::dump_to_disk(const std::string& path) const
{
    const std::string text = dump();
    const std::string temporary = path + ".tmp" + std::to_string(m_serial);
    bool ok = false;
    {
        DISK::File file(true);
        if (file.open(temporary.c_str(), DISK::File::MODE_WRITE))
            ok = file.write(text.data(), text.size()) == std::int64_t(text.size());
        // close is called first in the expression so that the file is closed after a failed write
        // too; its own failure also counts, as buffered data may be written only then.
        ok = file.close() && ok;
    }
    if (!ok || !DISK::rename(temporary.c_str(), path.c_str(), true)) {
        DISK::file_remove(temporary.c_str(), true);
        return false;
    }
    return true;
}

// Checks that the offsets and indexes of reachable nodes stay within the stored data, and returns
// the first violation as text, or an empty string when there is none. Nodes that no parent
// reaches, such as layout fillers, keep depth 0xFF and are passed over. An empty leaf is accepted
// whatever its offset, since it has no run to read.
std::string Triangle_bsp::validate() const
{
    const std::uint64_t count = m_nodes.size();
    if (count == 0)
        return "no nodes";
    if (m_args.layout_id != 0 && m_args.layout_id != SINGLE_BLOCK_LAYOUT)
        return "a leaf layout this reader does not know";
    if (m_root_offset >= count)
        return "root offset beyond the nodes";
    // Children always follow their parent, so one pass in index order gives every node its
    // depth and no walk can loop.
    std::vector<std::uint8_t> depth(count, 0xFF);
    depth[m_root_offset] = 0;
    for (std::uint64_t i = m_root_offset; i < count; ++i) {
        if (depth[i] == 0xFF)
            continue;
        const Node& node = m_nodes[i];
        if (node.is_inner()) {
            const std::uint64_t c = m_root_offset + node.child();
            if (c <= i || c + 1 >= count)
                return "a child index outside the nodes";
            if (depth[i] + 1u > MAX_DEPTH)
                return "deeper than 64 levels";
            // A pair reached from two parents keeps the greater depth. Parents have lower indexes,
            // so a node's depth is final by the time the pass gets to it. Depths stay far below
            // 0xFF, the mark for unreached.
            for (std::uint64_t k = c; k <= c + 1; ++k)
                if (depth[k] == 0xFF || depth[k] < depth[i] + 1)
                    depth[k] = static_cast<std::uint8_t>(depth[i] + 1);
            continue;
        }
        const std::uint64_t n = node.count();
        if (n == 0)
            continue;
        const std::uint64_t offset = node.value;
        if (m_args.layout_id == SINGLE_BLOCK_LAYOUT) {
            if (node.is_moving() || !m_static_first || m_static_size < 4)
                return "a single block without its header";
            // The header must agree with the layout before anything is read through it. The test
            // of index_at against the size comes first, so the subtraction cannot wrap. With 2
            // triangles and 53 words, 3 index words remain: a leaf at offset 1 may hold 2 indexes
            // but not 3.
            const std::uint64_t t = m_static_first[0];
            const std::uint64_t index_at = m_static_first[3];
            if (m_static_first[1] != 4 || index_at != 23 * t + 4 || index_at > m_static_size ||
                offset + n > m_static_size - index_at)
                return "a leaf outside the single block";
            for (std::uint64_t k = 0; k < n; ++k)
                if (m_static_first[index_at + offset + k] >= t)
                    return "a triangle index beyond the single block";
            continue;
        }
        if (node.is_moving()) {
            // A moving run starts with its unfolded size and its interval, followed by one key
            // index per triangle, hence n + 2 words. The sum is made in 64 bits, so a huge offset
            // cannot wrap round to a small one.
            if (!m_moving_first || offset + n + 2 > m_moving_size)
                return "a moving leaf run outside the run data";
            const std::uint64_t size = m_moving_first[offset];
            // Each triangle unfolds to at least 16 words and at most its keys' worth more.
            if (size < 1 + 2 * n || size > 1 + n * (16 + 9 * std::uint64_t(MAX_MOTION_STEPS)))
                return "a moving leaf run of impossible size";
            const std::uint32_t interval = m_moving_first[offset + 1];
            // The interval is packed into one word, the start in the lower 16 bits and the end in
            // the upper: 0x80000000 runs from 0 to 32768. Equal halves are accepted.
            if ((interval & 0xFFFFu) > (interval >> 16))
                return "a moving leaf run whose interval ends before it starts";
            for (std::uint64_t k = 0; k < n; ++k)
                if (m_moving_first[offset + 2 + k] >= m_keys.size())
                    return "a key index beyond the keys";
            continue;
        }
        // A folded triangle takes one word, an unfolded one 12: five unfolded triangles at offset
        // 100 need the data to reach word 160.
        const std::uint64_t words = m_args.fold ? n : 12 * n;
        if (!m_static_first || offset + words > m_static_size)
            return "a leaf run outside the run data";
        if (m_args.fold) {
            for (std::uint64_t k = 0; k < n; ++k)
                if (m_static_first[offset + k] >= m_keys.size())
                    return "a key index beyond the keys";
        }
    }
    return std::string();
}

// Must be called again whenever m_nodes or the root offset changes, and expects child indexes
// within the nodes. The copy starts with the root at 0, so its child indexes count from its own
// start. The open stack holds places of copied inner nodes whose bits still name the old children;
// they are rewritten when a treelet takes the node.
void Triangle_bsp::make_walk_nodes()
{
    // Nodes go out in small treelets of four child pairs, breadth first inside a treelet and
    // depth first between them, so that a ray going down meets a few lines of memory instead
    // of one per level. Validated trees have children after their parents; a pair reached a
    // second time keeps its first place, so no input makes the copy larger than the tree.
    const std::uint64_t count = m_nodes.size();
    m_walk_nodes.clear();
    if (m_root_offset >= count)
        return;
    m_walk_nodes.reserve(count - m_root_offset);
    std::vector<std::uint32_t> placed(count, 0xFFFFFFFFu);
    m_walk_nodes.push_back(m_nodes[m_root_offset]);
    std::vector<std::uint32_t> open;
    if (m_walk_nodes[0].is_inner())
        open.push_back(0);
    std::vector<std::uint32_t> treelet;
    const std::size_t TREELET_PAIRS = 4;
    while (!open.empty()) {
        treelet.assign(1, open.back());
        open.pop_back();
        std::size_t pairs = 0;
        std::size_t next = 0;
        // In a full tree the first treelet places the root's pair at 1 and 2, then the children of
        // 1 at 3 and 4, those of 2 at 5 and 6, and those of 3 at 7 and 8. Four pairs are then used
        // up, and nodes 4 to 8 go on the stack with 4 on top. A pair placed earlier does not count
        // against the four.
        while (next < treelet.size() && pairs < TREELET_PAIRS) {
            const std::uint32_t at = treelet[next++];
            Node& parent = m_walk_nodes[at];
            const std::uint64_t c = m_root_offset + parent.child();
            std::uint32_t first = placed[c];
            if (first == 0xFFFFFFFFu) {
                first = static_cast<std::uint32_t>(m_walk_nodes.size());
                placed[c] = first;
                m_walk_nodes.push_back(m_nodes[c]);
                m_walk_nodes.push_back(m_nodes[c + 1]);
                ++pairs;
                for (std::uint32_t k = first; k <= first + 1; ++k)
                    if (m_walk_nodes[k].is_inner())
                        treelet.push_back(k);
            }
            // The node is looked up again after the push_back calls instead of through the earlier
            // reference. The old child index was read above, before this line overwrites it.
            Node& p = m_walk_nodes[at];
            p.bits = (p.bits & 0xC0000003u) | ((first & 0x0FFFFFFFu) << 2);
        }
        // What the treelet could not take starts treelets of its own, the first one next.
        for (std::size_t k = treelet.size(); k > next; --k)
            open.push_back(treelet[k - 1]);
    }
}

// Counts capacities rather than sizes, since the memory is held whether used or not. The loops
// over runs matter only during the build, as packing releases them; the constructor therefore asks
// for the size after packing and after the walk nodes exist.
std::uint64_t Triangle_bsp::get_mem_size() const
{
    std::uint64_t size = sizeof(*this) + m_keys.get_mem_size();
    size += (m_nodes.capacity() + m_walk_nodes.capacity()) * sizeof(Node);
    size += m_static_run_data.capacity() * 4 + m_moving_run_data.capacity() * 4;
    size += m_layout0_bytes;
    if (!m_static_runs.empty()) {
        size += sizeof(m_static_runs);
        for (const auto& run : m_static_runs)
            size += sizeof(Static_triangle_run) + 8 * run->indexes.capacity();
        size += (m_static_runs.capacity() - m_static_runs.size()) * sizeof(Static_triangle_run);
    }
    if (!m_moving_runs.empty()) {
        size += sizeof(m_moving_runs);
        for (const auto& run : m_moving_runs)
            size += sizeof(Moving_triangle_run) + sizeof(Moving_triangle) * run->triangles.capacity();
        size += (m_moving_runs.capacity() - m_moving_runs.size()) * sizeof(Moving_triangle_run);
    }
    return size;
}

} // namespace BSP
} // namespace QV
