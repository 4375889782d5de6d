/*
 * Builds the upper-level tree that cuts a scene, an object or an assembly into cells, and creates
 * one triangle-BSP job for each cell. The constructor runs the stages in a fixed order:
 * create_root_node gathers all regions into cell 0, subdivide splits cells while the budget lasts,
 * create_triangle_bsp_jobs hands out the work, and the statistics are taken last. Nodes and cells
 * live in two parallel stores, m_nodes and m_leaves, where a leaf node's value is the index of its
 * cell. Triangle counts are estimates throughout and steer both the choice of leaf and the
 * position of a split.
 */
#include "raytrace/bsp/master_bsp.h"

#include "raytrace/bsp/bsp_log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <utility>

namespace QV {
namespace BSP {

namespace {

const char* category_word(Master_bsp_category c)
{
    switch (c) {
    case 0: return "top-level";
    case 1: return "object";
    case 2: return "assembly";
    default: return "unknown";
    }
}

const char* plural(std::uint64_t n)
{
    return n >= 2 ? "s" : "";
}

// Strict comparisons let the lower axis win a tie, so a cube is split along x.
int longest_axis(const Bbox3f& b)
{
    const float dx = b.max.x - b.min.x, dy = b.max.y - b.min.y, dz = b.max.z - b.min.z;
    int axis = dy > dx ? 1 : 0;
    const float larger = axis ? dy : dx;
    if (dz > larger)
        axis = 2;
    return axis;
}

// Half the surface is enough because sort_regions only uses ratios of two areas.
float half_area(const Bbox3f& b)
{
    const float x = b.max.x - b.min.x, y = b.max.y - b.min.y, z = b.max.z - b.min.z;
    return x * y + y * z + z * x;
}

// Boxes that merely touch count as overlapping, so a region on a cell's border is not lost.
bool overlaps(const Bbox3f& a, const Bbox3f& b)
{
    for (int j = 0; j < 3; ++j)
        if (a.min[j] > b.max[j] || b.min[j] > a.max[j])
            return false;
    return true;
}

Bbox3f transformed_box(const Bbox3f& box, const Matrix4d& m)
{
    Bbox3f out = empty_box();
    // The three low bits of c choose the corner: c = 5 takes max x, min y and max z. All eight are
    // needed because a rotation can make any of them the extreme one.
    for (int c = 0; c < 8; ++c) {
        const Vector3f p{(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y,
                         (c & 4) ? box.max.z : box.min.z};
        out.insert(transform_point(m, p));
    }
    return out;
}

} // namespace

// The order and widths of the writes are the stored format; deserialize must read the same
// sequence.
void Master_bsp_arguments::serialize(SERIAL::Serializer* s) const
{
    s->write(name);
    s->write(static_cast<std::uint32_t>(category));
    s->write(bounds.min);
    s->write(bounds.max);
    s->write(static_cast<std::uint32_t>(reserved_level));
    s->write(static_cast<std::uint32_t>(assembly_index));
    scene_params.serialize(s);
    s->write(folding);
    s->write(motion);
    s->write(disabled);
    s->write(lazy_build);
    s->write(filename_prefix);
    s->write(file_mode);
}

void Master_bsp_arguments::deserialize(SERIAL::Deserializer* d)
{
    d->read(&name);
    std::uint32_t v = 0;
    d->read(&v);
    category = static_cast<Master_bsp_category>(v);
    d->read(&bounds.min);
    d->read(&bounds.max);
    d->read(&v);
    reserved_level = v;
    d->read(&v);
    assembly_index = v;
    scene_params.deserialize(d);
    d->read(&folding);
    d->read(&motion);
    d->read(&disabled);
    d->read(&lazy_build);
    d->read(&filename_prefix);
    d->read(&file_mode);
}

// Finds the weighted median of the triangles along the longest axis, treating each region's
// triangles as spread evenly over its extent. Regions become density steps that a sweep integrates
// until half the mass is passed. With 8 triangles over 0..4 and 24 over 6..10, the densities are 2
// and 6 and half the mass is 16; at 10 the mass is 32, so the split goes back to 10 + (16 - 32) /
// 6, about 7.33.
bool Region_leaf_splitter::find_best_split(const Bbox3f& box, const Master_leaf_content& cell,
                                           Split* split)
{
    m_events.clear();
    if (m_events.capacity() < 2 * cell.regions.size())
        m_events.reserve(2 * cell.regions.size());
    const int axis = longest_axis(box);
    const float lo = box.min[axis], hi = box.max[axis];
    double total = 0.0;
    for (const Region& r : cell.regions) {
        if (r.triangle_count == 0)
            continue;
        const float a = r.bbox.min[axis], b = r.bbox.max[axis];
        // Skips regions that are almost flat along the axis, whose density would explode, and
        // those outside the cell. The negated tests also reject NaN bounds.
        if (!(b - a >= 1e-4f * (hi - lo)) || !(a < hi) || !(lo < b))
            continue;
        const float c0 = std::max(a, lo), c1 = std::min(b, hi);
        if (!(c0 < c1))
            continue;
        // The density uses the full extent but the mass only the clipped part: 8 triangles over
        // 0..4 add just 4 to a cell that starts at 2.
        const float d = float(r.triangle_count) / (b - a);
        m_events.push_back({c0, d});
        m_events.push_back({c1, -d});
        total += double(c1 - c0) * double(d);
    }
    // A cell holding less than two triangles' worth of mass is not worth a plane; the negation
    // turns a NaN total away too.
    if (m_events.size() < 2 || !(total >= 2.0))
        return false;
    // Stability keeps events at equal positions in region order, so the same input gives the same
    // split.
    std::stable_sort(m_events.begin(), m_events.end(),
                     [](const Event& x, const Event& y) { return x.position < y.position; });
    const double half = total * 0.5;
    double density = m_events[0].density;
    double mass = 0.0;
    float previous = m_events[0].position;
    for (std::size_t i = 1; i < m_events.size(); ++i) {
        const float p = m_events[i].position;
        // The density before this event covers the interval that ends here, so the mass must grow
        // before the density changes.
        mass += double(p - previous) * density;
        if (mass > half && density > 0.0) {
            split->axis = static_cast<std::uint8_t>(axis);
            split->position = float(double(p) + (half - mass) / density);
            return true;
        }
        density += m_events[i].density;
        previous = p;
    }
    return false;
}

Master_bsp::Master_bsp()
{
    m_args.category = 0;
    m_args.assembly_index = 0;
    m_bbox = Bbox3f(Vector3f{-1e-5f, -1e-5f, -1e-5f}, Vector3f{1e-5f, 1e-5f, 1e-5f});
    m_nodes.assign(1, Node());
    m_leaves.assign(1, Master_leaf_content());
}

Master_bsp::Master_bsp(Bsp_geometry& scene, const Arguments& arguments,
                       const std::vector<std::uint64_t>& objects, Triangle_bsp_job_store* jobs,
                       const std::set<std::uint64_t>* excluded)
    : m_args(arguments)
{
    create_root_node(scene, objects, excluded);
    // Saved before subdivide, which reuses cell 0 for a lower child and shrinks its box.
    m_bbox = m_leaves[0].bbox;
    bsp_log(Bsp_log_level::DEBUG, "building %s master bsp %s...", category_word(m_args.category),
            m_args.name.c_str());
    const auto start = std::chrono::steady_clock::now();
    // Taken while the root still holds everything, since later leaf sizes include duplicates from
    // splitting.
    const std::uint64_t initial = get_leaf_size(0);
    subdivide();
    create_triangle_bsp_jobs(jobs);
    // Resets m_tree_stats first, so the three setters below must follow it.
    gather_statistics();
    m_tree_stats.set_build_time(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    m_tree_stats.set_initial_count(initial);
    m_tree_stats.set_memory_size(get_mem_size());
    bsp_log(Bsp_log_level::VSTAT, "%s master bsp %s statistics:", category_word(m_args.category),
            m_args.name.c_str());
    m_tree_stats.print();
    m_split_stats.print();
}

void Master_bsp::gather_statistics()
{
    gather_tree_statistics(m_nodes, [this](std::uint32_t node) { return get_leaf_size(node); }, m_tree_stats);
}

// Fills cell 0 with every region that belongs to this tree, each with its box and transformation
// in the tree's space, and sums their triangle estimates. The space depends on the category: 0 and
// 2 use the placed space, 1 the object's own space or, for a grouped object, its group's.
void Master_bsp::create_root_node(Bsp_geometry& scene, const std::vector<std::uint64_t>& objects,
                                  const std::set<std::uint64_t>* excluded)
{
    bsp_log(Bsp_log_level::DEBUG, "collecting geometry...");
    m_nodes.assign(1, Node());
    m_leaves.assign(1, Master_leaf_content());
    Master_leaf_content& root = m_leaves[0];
    root.time_interval[0] = m_args.scene_params.shutter_open;
    root.time_interval[1] = m_args.scene_params.shutter_close;
    // The top level is NO_INDEX, so that sub-assembly slot 0 stays a sub-assembly.
    const std::uint64_t assembly = m_args.category == 2 ? m_args.assembly_index : NO_INDEX;
    std::vector<std::uint64_t> list = objects;
    // An empty object list means all objects of the assembly. An unknown category gets none, even
    // when a list was passed.
    if (list.empty() && m_args.category >= 0 && m_args.category <= 2) {
        const std::uint64_t n = scene.object_count(assembly);
        for (std::uint64_t i = 0; i < n && i < NO_INDEX; ++i)
            list.push_back(i);
    }
    if (m_args.category < 0 || m_args.category > 2)
        list.clear();
    bsp_log(Bsp_log_level::DEBUG, "collecting regions of %lu object%s...",
            (unsigned long)list.size(), plural(list.size()));
    Distrib region_sizes;
    for (std::uint64_t object : list) {
        if (excluded && m_args.category == 0 && excluded->count(object))
            continue;
        Matrix4d m = Matrix4d::identity();
        const bool placed = scene.get_object_to_world(assembly, object, &m);
        // Objects that are not placed have a zero in the corner of their transformation.
        if (placed && m(3, 3) == 0.0)
            continue;
        // An object that moves with a group is built in the group's space, by the group's
        // own master BSP; the top level leaves it to that one.
        Matrix4d to_group = Matrix4d::identity();
        const bool grouped = m_args.category != 2 && scene.get_world_to_group(assembly, object, &to_group);
        if (grouped && m_args.category == 0)
            continue;
        const bool object_space = m_args.category == 1;
        const std::uint64_t regions = scene.region_count(assembly, object);
        const bool moving = scene.is_object_moving(assembly, object);
        for (std::uint64_t r = 0; r < regions && r < NO_INDEX; ++r) {
            const std::uint64_t n = scene.get_region_triangle_estimate(assembly, object, r);
            region_sizes.insert(n);
            Bbox3f box = scene.get_region_bbox(assembly, object, r);
            // Cells must hold the region wherever it moves during the shutter; its keys
            // bound its sweep.
            if (moving && m_args.motion) {
                const Bbox3f swept = scene.get_region_motion_bbox(assembly, object, r);
                // An inverted box means there is no sweep to add; inserting its corners would blow
                // the region's box up.
                if (!(swept.min.x > swept.max.x)) {
                    box.insert(swept.min);
                    box.insert(swept.max);
                }
            }
            Matrix4d transform = Matrix4d::identity();
            if (!object_space && placed) {
                transform = m;
                box = transformed_box(box, m);
            } else if (grouped) {
                // Only category 1 gets here, as grouped objects were skipped for category 0 and
                // are not looked up for 2. The box and the stored transformation must use the same
                // matrix, and the flag set below travels through every cell to the triangle jobs.
                transform = placed ? m * to_group : to_group;
                box = transformed_box(box, transform);
                root.transformed_regions = true;
            }
            root.regions.push_back(Region(object, r, box, transform, n, moving));
            // A wrapped sum is smaller than the old count, in which case the count sticks at the
            // maximum.
            root.triangle_count = root.triangle_count + n < root.triangle_count
                                      ? ~0ull
                                      : root.triangle_count + n;
            root.bbox.insert(box.min);
            root.bbox.insert(box.max);
        }
    }
    Bbox3f& b = root.bbox;
    // Bounds still at their start values mean that no region widened them. A tiny box around the
    // origin replaces them so that later extents are finite and positive.
    if (b.min.x == FLOAT_BIG && b.min.y == FLOAT_BIG && b.min.z == FLOAT_BIG &&
        b.max.x == -FLOAT_BIG && b.max.y == -FLOAT_BIG && b.max.z == -FLOAT_BIG) {
        b = Bbox3f(Vector3f{-1e-5f, -1e-5f, -1e-5f}, Vector3f{1e-5f, 1e-5f, 1e-5f});
    } else {
        enlarge_box(&b, 1e-4f);
    }
    bsp_log(Bsp_log_level::VSTAT, "input geometry statistics:");
    bsp_log(Bsp_log_level::VSTAT, "  regions           : %lu", (unsigned long)root.regions.size());
    bsp_log(Bsp_log_level::VSTAT, "  triangles         : %lu (approx.)",
            (unsigned long)root.triangle_count);
    // Without any region the minimum is still its huge start value. A maximum of 0 covers that
    // case, and when all regions are empty 0 is the right minimum anyway.
    bsp_log(Bsp_log_level::VDEBUG, "  region size       : avg %.1f, min %lu, max %lu, dev %.1f",
            double(region_sizes.get_avg()),
            (unsigned long)(region_sizes.get_max() == 0 ? 0 : region_sizes.get_min()),
            (unsigned long)region_sizes.get_max(), double(region_sizes.get_dev()));
}

// Each limit that stops a leaf is counted as its own event; a refusal by the splitter itself is
// not counted. The extent test also guarantees the splitter a cell of positive length.
bool Master_bsp::find_split(const Leaf_entry& entry, Region_leaf_splitter& splitter, Split* split)
{
    if (entry.depth >= MAX_DEPTH) {
        m_split_stats.reached_max_depth();
        return false;
    }
    if (get_leaf_size(entry.node) <= MIN_SPLIT_SIZE) {
        m_split_stats.reached_min_size();
        return false;
    }
    const int axis = longest_axis(entry.bbox);
    if (entry.bbox.max[axis] - entry.bbox.min[axis] <= 1e-4f) {
        m_split_stats.reached_min_ext();
        return false;
    }
    return splitter.find_best_split(entry.bbox, m_leaves[m_nodes[entry.node].value], split);
}

// Distributes the parent's regions over two children whose boxes must already be cut at the plane.
// A region that crosses the plane is copied to both.
void Master_bsp::sort_regions(const Split& split, const Master_leaf_content& parent,
                              Master_leaf_content* below, Master_leaf_content* above) const
{
    const int a = split.axis;
    for (const Region& r : parent.regions) {
        // The uneven comparisons send a region lying flat in the plane below only, instead of to
        // both sides.
        const bool to_below = r.bbox.min[a] <= split.position && overlaps(r.bbox, below->bbox);
        const bool to_above = r.bbox.max[a] > split.position && overlaps(r.bbox, above->bbox);
        for (int side = 0; side < 2; ++side) {
            if (!(side == 0 ? to_below : to_above))
                continue;
            Master_leaf_content* cell = side == 0 ? below : above;
            // The copy keeps the whole box and count, so at any depth the share is measured
            // against the full region and rounding does not pile up.
            cell->regions.push_back(r);
            Bbox3f clipped = r.bbox;
            for (int j = 0; j < 3; ++j) {
                clipped.min[j] = std::max(clipped.min[j], cell->bbox.min[j]);
                clipped.max[j] = std::min(clipped.max[j], cell->bbox.max[j]);
            }
            const float whole = half_area(r.bbox);
            // A flat region (no area) counts whole on every side it reaches.
            const double share = whole > 0.0f ? double(half_area(clipped)) / double(whole) : 1.0;
            // The share follows surface area. A 4 x 2 x 2 region with 100 triangles, cut 1 from
            // its end, has half areas 8 and 16 out of 20, so the sides get 40 and 80: together
            // more than the parent, which is what uses up the budget.
            const double n = std::max(0.0, std::min(1.0, share)) * double(r.triangle_count);
            const double sum = double(cell->triangle_count) + n;
            // The bound is the largest double below 2^64; at or above it the count saturates
            // instead of overflowing.
            cell->triangle_count = sum >= 18446744073709549568.0
                                       ? ~0ull
                                       : cell->triangle_count + static_cast<std::uint64_t>(n);
        }
    }
}

// Splits greedily, taking the heap entry with the greatest count each time, until the heap is
// empty, the summed estimates reach the limit or the cells run out. Entries still in the heap then
// simply stay leaves.
void Master_bsp::subdivide()
{
    bsp_log(Bsp_log_level::DEBUG, "partitioning space...");
    auto cmp = [](const Leaf_entry& x, const Leaf_entry& y) { return x.count < y.count; };
    std::vector<Leaf_entry> heap;
    Leaf_entry root;
    root.node = 0;
    root.bbox = m_leaves[0].bbox;
    root.count = static_cast<std::uint32_t>(get_leaf_size(0));
    heap.push_back(root);
    std::uint64_t total = get_leaf_size(0);
    // Eight times the root's estimate, saturating: estimates are the scene's guesses.
    const double budget = double(float(total)) * 8.0;
    // A root estimate of 1000 allows a total of 8000. An estimate of 0 gives a limit of 0, so the
    // loop ends before any split.
    const std::uint64_t limit =
        budget >= 18446744073709549568.0 ? ~0ull : static_cast<std::uint64_t>(budget);
    Region_leaf_splitter splitter;
    for (;;) {
        if (heap.empty()) {
            m_split_stats.set_split_limit(Split_statistics::NODE_QUEUE_EMPTY);
            break;
        }
        if (limit <= total || m_leaves.size() >= MAX_CELLS) {
            m_split_stats.set_split_limit(Split_statistics::MEMORY_BUDGET);
            break;
        }
        std::pop_heap(heap.begin(), heap.end(), cmp);
        const Leaf_entry e = heap.back();
        heap.pop_back();
        Split split;
        // The entry is already off the heap, so a leaf that cannot be split stays as it is and is
        // not tried again.
        if (!find_split(e, splitter, &split))
            continue;
        if (m_nodes.size() + 2 > (1u << 28))
            continue;
        // The children are stored side by side because an inner node keeps only the first index
        // and gather_tree_statistics reaches the second as child() + 1.
        const std::uint32_t l = static_cast<std::uint32_t>(m_nodes.size());
        const std::uint32_t r = l + 1;
        // Indices are used rather than references, since the push_backs to m_nodes and m_leaves
        // can move their storage.
        const std::uint32_t parent_cell = m_nodes[e.node].value;
        m_nodes.push_back(Node());
        m_nodes.push_back(Node());
        Master_leaf_content below, above;
        below.bbox = above.bbox = m_leaves[parent_cell].bbox;
        below.time_interval[0] = above.time_interval[0] = m_leaves[parent_cell].time_interval[0];
        below.time_interval[1] = above.time_interval[1] = m_leaves[parent_cell].time_interval[1];
        below.transformed_regions = above.transformed_regions = m_leaves[parent_cell].transformed_regions;
        above.bbox.min[split.axis] = split.position;
        below.bbox.max[split.axis] = split.position;
        sort_regions(split, m_leaves[parent_cell], &below, &above);
        // Must be read before the parent's cell is overwritten below.
        const std::uint64_t p = m_leaves[parent_cell].triangle_count;
        const std::uint64_t left = below.triangle_count, right = above.triangle_count;
        // The lower child takes over the parent's cell and only the upper one is appended, so
        // m_leaves holds exactly one cell per leaf.
        m_leaves[parent_cell] = std::move(below);
        m_nodes[l].value = parent_cell;
        m_nodes[r].value = static_cast<std::uint32_t>(m_leaves.size());
        m_leaves.push_back(std::move(above));
        // Only growth is added: a parent of 100 split into 40 and 80 raises the total by 20. Sums
        // that shrink through rounding leave it unchanged.
        if (left + right > p && left + right >= left)
            total = total - p + left + right > total ? total - p + left + right : ~0ull;
        m_nodes[e.node].bits = 0;
        m_nodes[e.node].set_inner(split.axis, l, split.position);
        const Bbox3f lower_box = m_leaves[parent_cell].bbox;
        const Bbox3f upper_box = m_leaves[m_nodes[r].value].bbox;
        for (int side = 0; side < 2; ++side) {
            Leaf_entry c;
            c.node = side == 0 ? l : r;
            c.bbox = side == 0 ? lower_box : upper_box;
            c.depth = e.depth + 1;
            c.count = static_cast<std::uint32_t>(side == 0 ? left : right);
            c.flag = e.flag;
            heap.push_back(c);
            std::push_heap(heap.begin(), heap.end(), cmp);
        }
    }
}

// Makes a job for each cell, empty ones included, and keeps its tag in the cell. Only cells with
// regions are advised, and none under lazy_build. Without a job store the cells keep the tags they
// had.
void Master_bsp::create_triangle_bsp_jobs(Triangle_bsp_job_store* jobs)
{
    bsp_log(Bsp_log_level::DEBUG, "creating triangle bsp jobs...");
    Bsp_id_manager ids;
    for (Master_leaf_content& cell : m_leaves) {
        Triangle_bsp::Arguments a;
        a.name = m_args.name;
        a.id = ids.get_id();
        a.space = m_args.category == 1 ? 1 : 0;
        a.assembly = m_args.category == 2 ? m_args.assembly_index : NO_INDEX;
        a.scene_params = m_args.scene_params;
        a.bbox = cell.bbox;
        a.time_begin = cell.time_interval[0];
        a.time_end = cell.time_interval[1];
        a.fold = m_args.folding;
        a.motion = m_args.motion;
        a.reserved = 0;
        a.reserved_flag = m_args.reserved_level > 2;
        a.layout_id = 0;
        a.cache_prefix = m_args.filename_prefix;
        a.disk_cache_mode = m_args.file_mode;
        a.region_transforms = cell.transformed_regions;
        if (!jobs)
            continue;
        cell.triangle_bsp = jobs->store(std::make_unique<Triangle_bsp_job>(a, cell.regions));
        if (!m_args.lazy_build && !cell.regions.empty())
            jobs->advise(cell.triangle_bsp);
    }
}

std::uint64_t Master_bsp::get_mem_size() const
{
    // Spare cell slots are added here and used ones in the loop with their region storage, so no
    // slot counts twice. The triangle trees behind the tags are not included.
    std::uint64_t size = sizeof(*this) + m_nodes.capacity() * sizeof(Node) +
                         (m_leaves.capacity() - m_leaves.size()) * sizeof(Master_leaf_content);
    for (const Master_leaf_content& c : m_leaves)
        size += sizeof(c) + c.regions.capacity() * sizeof(Region);
    return size;
}

void Master_bsp::get_references(std::set<DB::Tag>* result) const
{
    // Cells without a stored job hold no valid tag and contribute nothing.
    for (const Master_leaf_content& c : m_leaves)
        if (c.triangle_bsp.is_valid())
            result->insert(c.triangle_bsp);
}

} // namespace BSP
} // namespace QV
