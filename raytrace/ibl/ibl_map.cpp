/*
 * Refines a tree of environment light clusters into a set of light regions and builds small
 * kd-trees that find the region under a point of the unit square. A cluster number indexes the
 * tree nodes, the cluster records, the split records and, times three, the representative values,
 * so these arrays must stay in step. make_kd_tree fills the split records for the tree;
 * compute_partition, which needs init first, replaces the region of highest priority by its
 * children until enough regions exist. index_of and build_local_kd_tree then turn such a partition
 * into a tree that locate descends. The partition must keep its order between these last steps,
 * since leaves name regions by position.
 */
#include "raytrace/ibl/ibl_map.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "scene/render/samp/samp_module.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace IBL {

namespace {

const double PI = 3.14159265358979323846;

bool is_leaf(const IBL_map_data& map, std::uint32_t node)
{
    return map.bvh.nodes[node].is_leaf();
}

// Children lie side by side, and skip counts from the node itself: node 5 with skip 3 has children
// 8 and 9.
std::uint32_t child_of(const IBL_map_data& map, std::uint32_t node, std::uint32_t k)
{
    return node + map.bvh.nodes[node].skip + k;
}

float dot(const Vector3f& a, const Vector3f& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

struct Bin_table {
    Vector3f d[BIN_COUNT];
    Bin_table()
    {
        for (int b = 0; b < BIN_COUNT; ++b) {
            const double theta = double(b / 16) * PI / 15.0;
            const double phi = (double(b % 16) + 0.5) * 2.0 * PI / 16.0;
            d[b] = Vector3f(float(std::cos(phi) * std::sin(theta)), float(std::sin(phi) * std::sin(theta)),
                            float(std::cos(theta)));
            // Azimuth means nothing on the pole, so the sixteen bins of row 0 share one exact
            // vector.
            if (b < 16)
                d[b] = Vector3f(0.0f, 0.0f, 1.0f);
        }
    }
};

// The text goes through "%s", so a percent sign in it is printed and not read as a format. Without
// a log module the warning is dropped.
void warn(int number, const char* format)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_IBL, LOG::ILogger::REND, number, "%s", format);
}

// Puts the largest priority at the front of the standard heap functions. A NaN would break the
// ordering they rely on, so process_node replaces it before pushing.
bool priority_less(const IBL_partition_node& a, const IBL_partition_node& b)
{
    return a.priority < b.priority;
}

} // namespace

// The stream carries no field names: order and types here must match deserialize exactly, and a
// change to one needs the same change in the other.
void IBL_options::serialize(SERIAL::Serializer* s) const
{
    s->write(diffuse);
    s->write(glossy);
    s->write(specular);
    s->write(max_error);
    s->write(static_cast<SERIAL::i32>(samples));
    s->write(jitter);
    s->write(desaturation);
    s->write(gamma);
    s->write(irradiance_legacy);
}

void IBL_options::deserialize(SERIAL::Deserializer* d)
{
    d->read(&diffuse);
    d->read(&glossy);
    d->read(&specular);
    d->read(&max_error);
    SERIAL::i32 n = 0;
    d->read(&n);
    samples = n;
    d->read(&jitter);
    d->read(&desaturation);
    d->read(&gamma);
    d->read(&irradiance_legacy);
}

int bin_of(const Vector3f& d)
{
    int column = 0;
    // Within about 0.08 degrees of a pole the azimuth is mostly rounding noise, so such directions
    // share column 0.
    if (!(std::fabs(double(d.z)) > 0.999999)) {
        double phi = std::atan2(double(d.y), double(d.x));
        if (phi < 0.0)
            phi += 2.0 * PI;
        // Direction (0, 1, 0) has phi = pi/2, which gives 4 and so column 4. A tiny negative angle
        // can round up to a full turn and give 16, hence the limit of 15 below.
        const double c = std::floor(phi * 16.0 / (2.0 * PI));
        column = c >= 15.0 ? 15 : (c > 0.0 ? int(c) : 0);
    }
    // Rounding can push a unit vector's z slightly past 1, where acos is undefined.
    const double z = std::min(1.0, std::max(-1.0, double(d.z)));
    // NaN lands in row 0 through the comparisons below.
    // Directions on the equator lie exactly halfway between rows 7 and 8 and belong to row 8;
    // the rounding of acos and pi must not move them down.
    const double r = std::floor(std::acos(z) * 15.0 / PI + 0.5 + 1e-9);
    // The added half rounds to the nearest row: 20 degrees from the pole gives 1.67 + 0.5, so row
    // 2. The two pole rows therefore span 6 degrees each and the others 12.
    const int row = r >= 15.0 ? 15 : (r > 0.0 ? int(r) : 0);
    return row * 16 + column;
}

// Out-of-range bins are held to the first or last one. The table is built on the first call and
// shared afterwards.
const Vector3f& bin_direction(int bin)
{
    static const Bin_table table;
    return table.d[bin < 0 ? 0 : (bin >= BIN_COUNT ? BIN_COUNT - 1 : bin)];
}

Region_index index_of(const std::vector<IBL_partition_node>& partition)
{
    Region_index index;
    for (std::size_t j = 0; j < partition.size(); ++j)
        index[partition[j].id] = static_cast<std::uint32_t>(j);
    return index;
}

void split_cell(const Cell& cell, float split, int axis, bool first_is_lower, Cell* first, Cell* second)
{
    *first = *second = cell;
    // With split 0.25 on axis 0 of the unit square and first_is_lower false, first gets u from
    // 0.25 to 1 and second 0 to 0.25. They share the edge, and the other axis keeps its full
    // range.
    Cell* lower = first_is_lower ? first : second;
    Cell* upper = first_is_lower ? second : first;
    lower->max[axis] = split;
    upper->min[axis] = split;
}

// Walks down from root with its own stack, so a deep tree cannot exhaust the call stack. Entries
// of leaves and of nodes with fewer than two children are left as they were, and a kd array that
// is too short is not touched at all.
void make_kd_tree(const IBL_map_data& map, std::uint32_t root, const Cell& root_cell, std::vector<IBL_kd_node>& kd)
{
    if (root >= map.bvh.node_count || kd.size() < map.bvh.node_count)
        return;
    std::vector<std::pair<std::uint32_t, Cell>> stack{{root, root_cell}};
    while (!stack.empty()) {
        const std::uint32_t node = stack.back().first;
        const Cell cell = stack.back().second;
        stack.pop_back();
        if (is_leaf(map, node) || map.bvh.nodes[node].count < 2)
            continue;
        const std::uint32_t a = child_of(map, node, 0), b = child_of(map, node, 1);
        const Cell& ba = map.bvh.nodes[a].bbox;
        const Cell& bb = map.bvh.nodes[b].bbox;
        IBL_kd_node record;
        const float eu = cell.max[0] - cell.min[0], ev = cell.max[1] - cell.min[1];
        // A cell without extent on both axes leaves nothing to choose, so the split sits on the
        // cell itself.
        if (!(cell.max[0] > cell.min[0]) && !(cell.max[1] > cell.min[1])) {
            record.axis = 0;
            record.split = cell.min[0];
        } else {
            // An axis qualifies if the children's boxes do not overlap on it, and the split goes
            // midway into the gap: boxes ending at 0.4 and starting at 0.6 give 0.5. Here e is the
            // length v must beat: the cell's u extent if u qualifies, otherwise -1 so that v gets
            // its turn. On equal extents u wins.
            float e = eu;
            if (bb.min[0] >= ba.max[0])
                record.split = (ba.max[0] + bb.min[0]) / 2.0f;
            else if (ba.min[0] >= bb.max[0])
                record.split = (ba.min[0] + bb.max[0]) / 2.0f;
            else
                e = -1.0f;
            if (ev > e) {
                if (bb.min[1] >= ba.max[1]) {
                    record.split = (ba.max[1] + bb.min[1]) / 2.0f;
                    record.axis = 1;
                } else if (ba.min[1] >= bb.max[1]) {
                    record.split = (ba.min[1] + bb.max[1]) / 2.0f;
                    record.axis = 1;
                }
            }
        }
        // The first child is the lower one if its box centre is at or below the split: for split
        // 0.5 and a box from 0 to 0.4, 1.0 >= 0.4 holds. Doubling the split saves halving the sum.
        record.first_is_lower = 2.0f * record.split >= ba.min[record.axis] + ba.max[record.axis] ? 1 : 0;
        kd[node] = record;
        Cell ca, cb;
        split_cell(cell, record.split, record.axis, record.first_is_lower != 0, &ca, &cb);
        stack.push_back({b, cb});
        stack.push_back({a, ca});
    }
}

// Descends the cluster tree from its root and stops at the first cluster that is a region, so each
// path ends in a region or a hole. The index must have been made from this same partition in its
// present order.
bool build_local_kd_tree(const IBL_map_data& map, const std::vector<IBL_kd_node>& kd, const Region_index& index,
                         std::vector<IBL_partition_node>& partition, std::vector<IBL_local_kd_node>& out)
{
    out.assign(1, IBL_local_kd_node());
    if (map.bvh.node_count == 0)
        return true;
    // A cluster still to be visited, with the slot in out that was already reserved for it.
    struct Step {
        std::uint32_t cluster;
        Cell cell;
        std::uint32_t parent;
        std::uint32_t node;
    };
    Cell unit;
    unit.min[0] = unit.min[1] = 0.0f;
    unit.max[0] = unit.max[1] = 1.0f;
    bool complete = true;
    std::vector<Step> stack{{0, unit, IBL_local_kd_node::NO_PARENT, 0}};
    while (!stack.empty()) {
        const Step s = stack.back();
        stack.pop_back();
        const auto found = index.find(PMAP::Particle_map_iterator_id{-1, s.cluster});
        // This reference dies when out is resized below, so everything written through it must be
        // written before that.
        IBL_local_kd_node& n = out[s.node];
        n.parent = s.parent;
        if (found != index.end() && found->second < partition.size()) {
            // The top bit marks a leaf and the low 31 bits hold the region: region 5 is stored as
            // 0x80000005.
            n.child = IBL_local_kd_node::LEAF + found->second;
            partition[found->second].cell = s.cell;
            continue;
        }
        // The size test also ends the walk if damaged records lead back to a cluster already
        // visited; a sound tree needs at most one slot per cluster.
        if (is_leaf(map, s.cluster) || map.bvh.nodes[s.cluster].count < 2 || s.cluster >= kd.size() ||
            out.size() > 2 * std::size_t(map.bvh.node_count)) {
            // A hole in the cut: a leaf that names no region.
            n.child = IBL_local_kd_node::LEAF + IBL_local_kd_node::NO_REGION;
            complete = false;
            continue;
        }
        const IBL_kd_node& k = kd[s.cluster];
        const int axis = k.axis & 1;
        // A split outside the cell (only a damaged stream gives one) would make the children's
        // cells overlap what point location sends elsewhere; it is held to the cell.
        float split = k.split;
        // Written as a negation so that a NaN split is caught here too and becomes the cell's
        // lower edge.
        if (!(split >= s.cell.min[axis]))
            split = s.cell.min[axis];
        if (split > s.cell.max[axis])
            split = s.cell.max[axis];
        Cell c0, c1;
        split_cell(s.cell, split, axis, k.first_is_lower != 0, &c0, &c1);
        // Both children are reserved next to each other, so one index serves for the pair; locate
        // counts on this.
        const std::uint32_t first = static_cast<std::uint32_t>(out.size());
        n.split = split;
        n.axis = std::uint16_t(axis);
        n.first_is_lower = k.first_is_lower ? 1 : 0;
        n.child = first;
        out.resize(out.size() + 2);
        stack.push_back({child_of(map, s.cluster, 1), c1, s.node, first + 1});
        stack.push_back({child_of(map, s.cluster, 0), c0, s.node, first});
    }
    return complete;
}

// Coordinates are not checked against the unit square: a point outside it ends in a region at the
// border, and a NaN coordinate takes the upper side at each split on its axis.
std::int64_t locate(const std::vector<IBL_local_kd_node>& tree, float u, float v)
{
    std::size_t node = 0;
    // The tree made for an empty map is one default node whose child index is 0, its own position.
    // The step limit ends that loop, and the result is -1.
    for (std::size_t steps = 0; node < tree.size() && steps <= tree.size(); ++steps) {
        const IBL_local_kd_node& n = tree[node];
        if (n.child & IBL_local_kd_node::LEAF) {
            const std::uint32_t region = n.child - IBL_local_kd_node::LEAF;
            return region == IBL_local_kd_node::NO_REGION ? -1 : std::int64_t(region);
        }
        const float x = n.axis ? v : u;
        // With child 3, first_is_lower 1 gives lower 3 and upper 4, while 0 gives lower 4 and
        // upper 3.
        const std::size_t lower = std::size_t(n.child) + 1 - n.first_is_lower;
        const std::size_t upper = std::size_t(n.child) + n.first_is_lower;
        node = x < n.split ? lower : upper;
    }
    return -1;
}

// Visits the tree from the root and compares each child or particle with its parent cluster, both
// directly and through the cluster iterator. It returns silently if the map is empty or its values
// are too few.
void check_consistency(const IBL_map_data& map, const Buffered_functor& functor)
{
    if (map.bvh.node_count == 0 || map.rep_values.size() < 3 * std::size_t(map.bvh.node_count))
        return;
    const std::size_t particles = functor.get_particle_count();
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const std::uint32_t node = stack.back();
        stack.pop_back();
        const auto& n = map.bvh.nodes[node];
        const float* p = &map.rep_values[3 * std::size_t(node)];
        const float pm = (p[0] + p[1] + p[2]) / 3.0f;
        const PMAP::Cluster_iterator<Buffered_functor> it{node, &map, &functor};
        for (std::uint32_t k = 0; k < n.count; ++k) {
            float c[3] = {}, r[3] = {};
            if (n.is_leaf()) {
                // In a leaf, k counts items, which map.particle turns into particle numbers; in an
                // inner node it counts child clusters.
                const std::uint32_t q = map.particle(n.first_item + k);
                if (q >= particles)
                    continue;
                functor.get_value(q, c);
                const PMAP::Vec<2> pos = functor.get_position(q);
                const Cell& b = n.bbox;
                if (pos[0] < b.min[0] || pos[0] > b.max[0] || pos[1] < b.min[1] || pos[1] > b.max[1]) {
                    warn(1, "ibl bbox out of range!");
                    if (LOG::mod_log)
                        LOG::mod_log->warning(SYSTEM::M_IBL, LOG::ILogger::REND, 2,
                                              "(%g %g) not inside [%f %f]x[%f %f]!", double(pos[0]), double(pos[1]),
                                              double(b.min[0]), double(b.min[1]), double(b.max[0]),
                                              double(b.max[1]));
                }
            } else {
                const float* v = &map.rep_values[3 * std::size_t(child_of(map, node, k))];
                std::copy(v, v + 3, c);
                stack.push_back(child_of(map, node, k));
            }
            it.get_child_rep_value(k, r);
            // The negated equality reports NaN as a mismatch as well, once per child whatever the
            // number of differing channels.
            for (int ch = 0; ch < 3; ++ch)
                if (!(c[ch] == r[ch])) {
                    warn(3, "ibl representative value mismatch!");
                    break;
                }
            const float cm = (c[0] + c[1] + c[2]) / 3.0f;
            // A parent's mean must be at least that of each child, since refinement ranks a
            // cluster by this mean before looking inside it.
            if (cm > pm && LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_IBL, LOG::ILogger::REND, 4,
                                      "ibl representative value out of range! (%g, %g)", double(cm), double(pm));
        }
    }
}

const SAMP::Sampler* ibl_sampler()
{
    if (SAMP::Samp_module::s_module_ptr && SAMP::Samp_module::s_module_ptr->get_sampler())
        return SAMP::Samp_module::s_module_ptr->get_sampler();
    return SAMP::default_sampler();
}

// The header declares m_functor before m_buffered, so it exists when the buffer is built over it
// and is destroyed after it.
IBL_context_base::IBL_context_base()
    // Sized before any texture is bound: min(count, 256) entries of an empty functor, which
    // the caches round up to their least size.
    : m_functor(new Env_functor), m_buffered(new Buffered_functor(*m_functor, 0, 0))
{
}

IBL_context_base::~IBL_context_base() = default;

// Map, split records and ranges are kept as pointers, so they must outlive the use of this
// context. An earlier partition stays readable until the next compute_partition.
void IBL_context_base::init(DB::Transaction* transaction, DB::Tag texture, const IBL_map_data& map,
                            const std::vector<IBL_kd_node>& kd, const Index_ranges& ranges,
                            const IBL_options& options)
{
    m_transaction = transaction;
    m_functor->set(texture, transaction);
    m_functor->set_desaturation(options.desaturation);
    m_functor->set_gamma(options.gamma);
    m_map = &map;
    m_kd = &kd;
    m_ranges = &ranges;
    m_max_error = options.max_error;
    m_samples = options.samples;
    m_jitter = options.jitter;
    m_diffuse = options.diffuse;
    m_glossy = options.glossy;
    m_specular = options.specular;
}

const std::vector<IBL_partition_node>& IBL_context_base::compute_partition(const SAMP::Sample_context& context,
                                                                           const Vector3f& direction)
{
    // Without a usable map the partition comes back as it stood, which is empty in a fresh
    // context.
    if (!m_map || m_map->bvh.node_count == 0 || m_map->rep_values.size() < 3 * std::size_t(m_map->bvh.node_count))
        return m_partition;
    m_directional = dot(direction, direction) > 0.0f;
    if (m_directional)
        m_direction = direction;
    m_context = &context;
    m_quality = 1.0f;
    // The limit is applied in double before the cast: 300 samples give a target of 300, 100000
    // give 16384. With zero or fewer the root is still processed once.
    m_target = static_cast<std::int64_t>(
        std::min(double(MAX_REGIONS), std::ceil(double(m_quality) * double(m_samples))));
    m_error = m_max_error;
    build_partition();
    // The sample context belongs to the caller and is needed only while refining, so no pointer to
    // it is kept.
    m_context = nullptr;
    return m_partition;
}

// The cell stays empty here; build_local_kd_tree sets it. The id must have the form {-1, cluster},
// because that is the key looked up there.
IBL_partition_node IBL_context_base::region_of(std::uint32_t cluster, float priority) const
{
    IBL_partition_node r;
    r.id = PMAP::Particle_map_iterator_id{-1, cluster};
    r.priority = priority;
    const float* v = &m_map->rep_values[3 * std::size_t(cluster)];
    std::copy(v, v + 3, r.value);
    const PMAP::Vec<2>& p = m_map->clusters[cluster].rep_vector;
    r.direction = ENVPMAP::direction_of(p[0], p[1]);
    return r;
}

void IBL_context_base::build_partition()
{
    m_partition.clear();
    m_heap.clear();
    // The root carries its cluster's value: a map whose root is a leaf is one region, and it
    // must still light.
    m_heap.push_back(region_of(0, 1e36f));
    while (!m_heap.empty()) {
        // The count is tested after each step, so the last split may overshoot the target by its
        // number of children less one. With two children per node each split adds one region.
        process_node();
        if (std::int64_t(m_partition.size() + m_heap.size()) >= m_target)
            break;
    }
    // What remains on the heap is appended by falling priority, behind the leaves and black
    // clusters finished earlier, so the partition as a whole is not sorted.
    while (!m_heap.empty()) {
        std::pop_heap(m_heap.begin(), m_heap.end(), priority_less);
        m_partition.push_back(m_heap.back());
        m_heap.pop_back();
    }
}

void IBL_context_base::process_node()
{
    std::pop_heap(m_heap.begin(), m_heap.end(), priority_less);
    const IBL_partition_node top = m_heap.back();
    m_heap.pop_back();
    const std::uint32_t node = top.id.cluster;
    // A cluster that cannot be split moves to the result with the value and priority it already
    // has.
    if (node >= m_map->bvh.node_count || is_leaf(*m_map, node) || m_map->bvh.nodes[node].count == 0) {
        m_partition.push_back(top);
        return;
    }
    for (std::uint32_t k = 0; k < m_map->bvh.nodes[node].count; ++k) {
        const std::uint32_t c = child_of(*m_map, node, k);
        const float* v = &m_map->rep_values[3 * std::size_t(c)];
        const float m = (v[0] + v[1] + v[2]) / 3.0f;
        // Splitting a black cluster would gain no light, so it is finished at once. It must still
        // be kept, or the cut would have a hole.
        if (m == 0.0f) {
            m_partition.push_back(region_of(c, 0.0f));
            continue;
        }
        const float g = m_directional ? upper_g(c) : 1.0f;
        // Mean 3, cosine bound 0.5 and both weights 1 give priority 3. An infinite mean times a
        // zero cosine gives NaN, which is turned into 0 below.
        float priority = m * g * m_diffuse + m * g * m_glossy;
        if (std::isnan(priority))
            priority = 0.0f;
        m_heap.push_back(region_of(c, priority));
        std::push_heap(m_heap.begin(), m_heap.end(), priority_less);
    }
}

float IBL_context_base::upper_g(std::uint32_t cluster) const
{
    const Cell& b = m_map->bvh.nodes[cluster].bbox;
    const std::uint32_t count = m_map->clusters[cluster].count;
    // Small clusters get one sample per particle and at least one; from 16 particles on the number
    // stays at 16.
    const std::uint32_t n = count <= 15 ? (count ? count : 1) : 16;
    SAMP::Sample_context instance;
    instance.sampler = m_context->sampler ? m_context->sampler : ibl_sampler();
    instance.parent = m_context;
    instance.index = cluster;
    instance.offset = m_context->dimension;
    float g = 0.0f;
    for (std::uint32_t k = 0; k < n; ++k) {
        SAMP::Sample_context sample = SAMP::Sample_context::sub(instance, k, n);
        const float s = float(sample.sample()), t = float(sample.sample());
        const float u = b.min[0] + s * (b.max[0] - b.min[0]);
        const float v = b.min[1] + t * (b.max[1] - b.min[1]);
        // The maximum over samples can fall short of the true one in the box. A result of 0 thus
        // lowers the priority but does not remove the cluster from the partition.
        g = std::max(g, std::max(0.0f, dot(ENVPMAP::direction_of(u, v), m_direction)));
    }
    return g;
}

} // namespace IBL
} // namespace QV
