/*
 * Turns an environment texture into a tree of light regions, derives lookup partitions from it,
 * and moves the result through a stream. IBL_map_job::build() clusters the texture's particles,
 * fills one split record and one index range per cluster, then has the element compute its
 * partitions from them. The stream holds the map, ranges and splits but no partitions, so
 * deserialize() ends with compute_partitions(), as the copy constructor does. Per-cluster arrays
 * run parallel to the node list and share its count. The table functions sum the global
 * partition's regions into arrays over direction bins.
 */
#include "raytrace/ibl/ibl_map_element.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "raytrace/particlemap/particlemap_build.h"
#include "sched/time/time.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace IBL {

namespace {

// What the job asks of the buffered functor's caches; maps with fewer particles get caches
// of their own size, which hold every particle just the same.
const std::size_t JOB_CACHE_ENTRIES = 4194304;

// The least bytes of one cluster in the stream: its node, cluster record, value, level,
// index range and split record.
const std::uint64_t CLUSTER_BYTES = 28 + 48 + 12 + 1 + 8 + 8;

// The products are formed in double, where two float factors multiply without rounding, so the
// table sums start from less error than a float dot product would give.
double dot(const Vector3f& a, const Vector3f& b)
{
    return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z;
}

void write_box(SERIAL::Serializer* s, const Cell& b)
{
    s->write(b.min[0]);
    s->write(b.min[1]);
    s->write(b.max[0]);
    s->write(b.max[1]);
}

void read_box(SERIAL::Deserializer* d, Cell* b)
{
    d->read(&b->min[0]);
    d->read(&b->min[1]);
    d->read(&b->max[0]);
    d->read(&b->max[1]);
}

void write_vec(SERIAL::Serializer* s, const PMAP::Vec<2>& v)
{
    s->write(v[0]);
    s->write(v[1]);
}

void read_vec(SERIAL::Deserializer* d, PMAP::Vec<2>* v)
{
    d->read(&(*v)[0]);
    d->read(&(*v)[1]);
}

// read_map() takes the fields back in exactly this order, so a change here needs the same change
// there and in CLUSTER_BYTES. The node count is written once and also stands for the clusters,
// representative values and levels, which therefore need an entry for each node.
void write_map(SERIAL::Serializer* s, const IBL_map_data& m)
{
    s->write(static_cast<SERIAL::u32>(m.options.child_limit));
    s->write(static_cast<SERIAL::u32>(m.options.leaf_size));
    s->write(static_cast<SERIAL::u32>(m.options.vector_rep_mode));
    s->write(static_cast<SERIAL::u32>(m.options.value_rep_mode));
    s->write(m.options.weights[0]);
    s->write(m.options.weights[1]);
    s->write(static_cast<SERIAL::i32>(m.options.use_bih));
    const std::uint32_t n = m.bvh.node_count;
    s->write(static_cast<SERIAL::u32>(n));
    for (std::uint32_t j = 0; j < n; ++j) {
        const auto& node = m.bvh.nodes[j];
        write_box(s, node.bbox);
        s->write(static_cast<SERIAL::u32>(node.count));
        s->write(static_cast<SERIAL::u32>(node.first_item));
        s->write(static_cast<SERIAL::u32>(node.skip));
    }
    // The flag is kept apart from the count because a map without an item array differs from one
    // with an empty array: tree_holds() checks leaves against item_count only when the array
    // exists.
    s->write(m.bvh.items != nullptr);
    s->write(static_cast<SERIAL::u32>(m.bvh.items ? m.bvh.item_count : 0));
    if (m.bvh.items)
        for (std::uint32_t i = 0; i < m.bvh.item_count; ++i)
            s->write(static_cast<SERIAL::u32>(m.bvh.items[i]));
    for (std::uint32_t j = 0; j < n; ++j) {
        const auto& c = m.clusters[j];
        write_box(s, c.bbox);
        write_vec(s, c.radii);
        write_vec(s, c.rep_vector);
        s->write(static_cast<SERIAL::u32>(c.count));
        s->write(static_cast<SERIAL::u32>(c.parent));
        s->write(static_cast<SERIAL::u32>(c.vector_rep));
        s->write(static_cast<SERIAL::u32>(c.value_rep));
        // Three channels per cluster lie side by side, so cluster 5 owns floats 15 to 17. The
        // index is widened first so that the product cannot wrap at 32 bits.
        for (int k = 0; k < 3; ++k)
            s->write(m.rep_values[3 * std::size_t(j) + k]);
        s->write(static_cast<SERIAL::u8>(m.levels[j]));
    }
    s->write(static_cast<SERIAL::u8>(m.max_level));
}

// The node list must be a binary tree whose children follow their parent, every node but
// the root reached once, and leaves within the item array; the walks rely on it.
bool tree_holds(SERIAL::Deserializer* d, const IBL_map_data& m)
{
    const std::uint32_t n = m.bvh.node_count;
    std::vector<std::uint8_t> parents(n, 0);
    for (std::uint32_t j = 0; j < n; ++j) {
        const auto& node = m.bvh.nodes[j];
        if (node.is_leaf()) {
            // The sum is taken in 64 bits: a first_item of 0xFFFFFFFF with a count of 2 would wrap
            // to 1 in 32 bits and pass the test. Without an item array the slots are bounded only
            // by the 32-bit index range.
            const std::uint64_t end = std::uint64_t(node.first_item) + node.count;
            if (end > (m.bvh.items ? m.bvh.item_count : 0xFFFFFFFFull)) {
                d->fail("leaf cluster %u reaches past the particle slots", j);
                return false;
            }
            continue;
        }
        // The children sit side by side at j + skip and j + skip + 1. Node 3 with a skip of 4
        // names 7 and 8, which needs at least 9 nodes. This test must precede the loop below,
        // which uses both as indices into parents.
        const std::uint64_t first = std::uint64_t(j) + node.skip;
        if (node.count != 2 || node.skip == 0 || first + 1 >= n) {
            d->fail("cluster %u names children that are not two clusters after it", j);
            return false;
        }
        for (std::uint64_t c = first; c < first + 2; ++c)
            if (parents[c]++ != 0) {
                d->fail("cluster %u has two parents", unsigned(c));
                return false;
            }
    }
    // Second parents were turned away above, so a count other than 1 here means that no node names
    // this one.
    for (std::uint32_t j = 1; j < n; ++j)
        if (parents[j] != 1) {
            d->fail("cluster %u is not below the root", j);
            return false;
        }
    return true;
}

// Fills the map in the order write_map() wrote it and returns true only if the stream is still
// valid and the nodes form a proper tree. On false the map may be partly filled, so the caller has
// to discard it; deserialize() reads into a separate Impl for that reason.
bool read_map(SERIAL::Deserializer* d, IBL_map_data* m)
{
    SERIAL::u32 u = 0;
    SERIAL::i32 i = 0;
    d->read(&u);
    m->options.child_limit = u;
    d->read(&u);
    m->options.leaf_size = u;
    d->read(&u);
    m->options.vector_rep_mode = u;
    d->read(&u);
    m->options.value_rep_mode = u;
    d->read(&m->options.weights[0]);
    d->read(&m->options.weights[1]);
    d->read(&i);
    m->options.use_bih = i;
    SERIAL::u32 n = 0;
    d->read(&n);
    // The count is checked against the bytes each cluster needs before it sizes any array, so that
    // a damaged count is not turned straight into a huge allocation. The 105 bytes per cluster
    // include the range and split record that deserialize() reads after this function returns.
    if (!d->is_valid() || !d->check_count(n, CLUSTER_BYTES, "clusters"))
        return false;
    m->bvh.resize_nodes(n);
    m->bvh.layout = 0;
    // Stopping at the first failed read spares a long pass over a stream that has already ended.
    for (std::uint32_t j = 0; j < n && d->is_valid(); ++j) {
        auto& node = m->bvh.nodes[j];
        read_box(d, &node.bbox);
        d->read(&u);
        node.count = u;
        d->read(&u);
        node.first_item = u;
        d->read(&u);
        node.skip = u;
    }
    bool has_items = false;
    SERIAL::u32 items = 0;
    d->read(&has_items);
    d->read(&items);
    if (!d->is_valid() || !d->check_count(items, 4, "particle slots"))
        return false;
    m->bvh.items.reset();
    m->bvh.item_count = 0;
    if (has_items) {
        // At least one slot is allocated, so the pointer is non-null even for zero items and
        // writing the map again yields the same flag.
        m->bvh.items.reset(new std::uint32_t[items ? items : 1]);
        m->bvh.item_count = items;
        for (std::uint32_t k = 0; k < items && d->is_valid(); ++k) {
            d->read(&u);
            m->bvh.items[k] = u;
        }
    }
    m->clusters.assign(n, IBL_map_data::Cluster());
    m->rep_values.assign(3 * std::size_t(n), 0.0f);
    m->levels.assign(n, 0);
    for (std::uint32_t j = 0; j < n && d->is_valid(); ++j) {
        auto& c = m->clusters[j];
        read_box(d, &c.bbox);
        read_vec(d, &c.radii);
        read_vec(d, &c.rep_vector);
        d->read(&u);
        c.count = u;
        d->read(&u);
        c.parent = u;
        d->read(&u);
        c.vector_rep = u;
        d->read(&u);
        c.value_rep = u;
        for (int k = 0; k < 3; ++k)
            d->read(&m->rep_values[3 * std::size_t(j) + k]);
        SERIAL::u8 level = 0;
        d->read(&level);
        m->levels[j] = level;
    }
    SERIAL::u8 max_level = 0;
    d->read(&max_level);
    m->max_level = max_level;
    // The value dimension is not in the stream; it follows from whether there are clusters, with
    // three channels each.
    m->value_dimension = n ? 3 : 0;
    // The tree check comes last and only on a valid stream, because it walks the nodes and needs
    // the item count that was read after them.
    return d->is_valid() && tree_holds(d, *m);
}

// Starting options for a map that has not been built. build() does not use them: it passes its own
// set to the map edit.
void fresh_map_options(IBL_map_data* map)
{
    map->options.child_limit = 8;
    map->options.leaf_size = 16;
    map->options.vector_rep_mode = 0;
    map->options.value_rep_mode = 0;
    map->options.weights[0] = map->options.weights[1] = 1.0f;
    map->options.use_bih = 0;
}

// Does nothing while no log module is running, so callers need no test of their own.
void log_stat(const char* format, double value)
{
    if (LOG::mod_log)
        LOG::mod_log->stat(SYSTEM::M_IBL, LOG::ILogger::REND, format, value);
}

} // namespace

IBL_map_element::Impl::Impl()
{
    fresh_map_options(&map);
}

IBL_map_element::IBL_map_element() : m_impl(new Impl) {}

// The five copied members are the inputs of compute_partitions(), so the call has to stay after
// all of them.
IBL_map_element::IBL_map_element(const IBL_map_element& other) : Element(other), m_impl(new Impl)
{
    m_impl->texture = other.m_impl->texture;
    m_impl->options = other.m_impl->options;
    m_impl->map = other.m_impl->map;
    m_impl->ranges = other.m_impl->ranges;
    m_impl->kd = other.m_impl->kd;
    compute_partitions();
}

IBL_map_element::~IBL_map_element() = default;

// Needs the finished map, splits, ranges and options, and replaces whatever partitions were there.
// Each partition is cut from the region tree for one direction and then gets its own local
// kd-tree. Calling it again after a change to the map or options is the way to bring the
// partitions up to date.
void IBL_map_element::compute_partitions()
{
    // Clearing comes before the early return, so an element without a usable map ends with empty
    // partitions and not with those of an earlier map.
    for (int p = 0; p < PARTITION_COUNT; ++p) {
        m_impl->partitions[p].clear();
        m_impl->trees[p].clear();
    }
    const IBL_map_data& map = m_impl->map;
    // The walks index splits and values by cluster, so both must cover the node list: a map of 9
    // nodes needs at least 9 kd nodes and 27 floats.
    if (map.bvh.node_count == 0 || m_impl->kd.size() < map.bvh.node_count ||
        map.rep_values.size() < 3 * std::size_t(map.bvh.node_count))
        return;
    IBL_context_base context;
    // The regions need only the map: the texture is not opened again.
    context.init(nullptr, DB::Tag(), map, m_impl->kd, m_impl->ranges, m_impl->options);
    for (int p = 0; p < PARTITION_COUNT; ++p) {
        // Each partition starts from a new root context, so no sampling state kept in that context
        // carries over from the partition before.
        SAMP::Sample_context root;
        root.sampler = ibl_sampler();
        // The bins come first and use their own direction. The one partition after them has no bin
        // and is computed with the zero vector.
        const Vector3f direction = p < BIN_COUNT ? bin_direction(p) : Vector3f(0.0f, 0.0f, 0.0f);
        m_impl->partitions[p] = context.compute_partition(root, direction);
        build_local_kd_tree(map, m_impl->kd, index_of(m_impl->partitions[p]), m_impl->partitions[p],
                            m_impl->trees[p]);
    }
}

// Counts the partitions and local trees too, although they are not in the stream, since they take
// up memory while the element is loaded. Vectors are counted by size, not by capacity.
size_t IBL_map_element::get_size() const
{
    const IBL_map_data& m = m_impl->map;
    size_t size = sizeof(*this) + sizeof(Impl) + sizeof(IBL_map_data::Cluster) * m.clusters.size() +
                  sizeof(BVH::Bvh_t<2>::Node) * m.bvh.node_count + (m.bvh.items ? 4 * size_t(m.bvh.item_count) : 0) +
                  sizeof(float) * m.rep_values.size() + m.levels.size() +
                  sizeof(Index_ranges::value_type) * m_impl->ranges.size() + sizeof(IBL_kd_node) * m_impl->kd.size();
    for (int p = 0; p < PARTITION_COUNT; ++p)
        size += sizeof(IBL_partition_node) * m_impl->partitions[p].size() +
                sizeof(IBL_local_kd_node) * m_impl->trees[p].size();
    return size;
}

void IBL_map_element::get_scene_element_references(std::set<DB::Tag>* result) const
{
    // An unset texture is not reported, so the result holds valid tags only.
    if (m_impl->texture.is_valid())
        result->insert(m_impl->texture);
}

const SERIAL::Serializable* IBL_map_element::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write(m_impl->texture);
    m_impl->options.serialize(serializer);
    write_map(serializer, m_impl->map);
    // Neither list carries a count of its own. The reader expects one entry per node for each,
    // which build() ensures by sizing both to the cluster count.
    for (const auto& r : m_impl->ranges) {
        serializer->write(static_cast<SERIAL::u32>(r.first));
        serializer->write(static_cast<SERIAL::u32>(r.second));
    }
    for (const auto& k : m_impl->kd) {
        serializer->write(k.split);
        serializer->write(static_cast<SERIAL::u16>(k.axis));
        serializer->write(static_cast<SERIAL::u16>(k.first_is_lower));
    }
    return this + 1;
}

SERIAL::Serializable* IBL_map_element::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    // Reading goes into a separate Impl that replaces m_impl only after the last field has been
    // read and found valid, so the element never holds a map from a stream that broke off.
    std::unique_ptr<Impl> impl(new Impl);
    if (deserializer->is_valid()) {
        deserializer->read(&impl->texture);
        impl->options.deserialize(deserializer);
    }
    if (deserializer->is_valid() && read_map(deserializer, &impl->map)) {
        const std::uint32_t n = impl->map.bvh.node_count;
        // The size comes from the node count that read_map() has already checked against the bytes
        // left for these records.
        impl->ranges.assign(n, {0u, 0u});
        for (auto& r : impl->ranges) {
            SERIAL::u32 a = 0, b = 0;
            deserializer->read(&a);
            deserializer->read(&b);
            r = {a, b};
        }
        impl->kd.assign(n, IBL_kd_node());
        for (auto& k : impl->kd) {
            SERIAL::u16 axis = 0, first = 0;
            deserializer->read(&k.split);
            deserializer->read(&axis);
            deserializer->read(&first);
            // The map lies in two dimensions, so the axis is 0 or 1, and the side is a yes or no.
            // Both are tested at the full width read, before they are stored. The loop runs on
            // after a failure, but the validity test below then discards the result.
            if (axis > 1 || first > 1)
                deserializer->fail("a split record with axis %u and side %u", unsigned(axis), unsigned(first));
            k.axis = axis;
            k.first_is_lower = first;
        }
    }
    if (deserializer->is_valid()) {
        m_impl = std::move(impl);
    } else {
        // Only the tag and options of a broken stream are kept; a map half read is not.
        std::unique_ptr<Impl> fresh(new Impl);
        fresh->texture = impl->texture;
        m_impl = std::move(fresh);
    }
    compute_partitions();
    return this + 1;
}

// Binds the context to an element's map, keeping the transaction the context already has. The
// options come from the caller, not from the element. A null element leaves the context as it was.
void IBL_context_base::init(const IBL_map_element* element, const IBL_options& options)
{
    if (!element)
        return;
    init(m_transaction, element->get_texture(), element->get_map(), element->get_kd_tree(),
         element->get_index_ranges(), options);
}

// Each normal bin sums the regions' values weighted by the cosine to the normal and by diffuse. A
// region of value 2 at 60 degrees with diffuse 0.5 adds 0.5 * 0.5 * 2 = 0.5; one behind the
// surface adds nothing. Without regions the table is all zeros. Bin 10 takes floats 30 to 32.
void lambertian_table(const std::vector<IBL_partition_node>& regions, float diffuse, std::vector<float>& out)
{
    out.assign(BIN_COUNT * 3, 0.0f);
    for (int n = 0; n < BIN_COUNT; ++n) {
        const Vector3f& normal = bin_direction(n);
        double sum[3] = {0.0, 0.0, 0.0};
        for (const IBL_partition_node& r : regions) {
            const double w = std::max(0.0, dot(normal, r.direction)) * diffuse;
            for (int c = 0; c < 3; ++c)
                sum[c] += w * r.value[c];
        }
        for (int c = 0; c < 3; ++c)
            out[3 * n + c] = float(sum[c]);
    }
}

// Sums a Phong lobe around the mirrored view direction for each pair of normal and view bins. The
// cost is 65,536 pairs times the number of regions, so it is meant for the short list of a
// partition, not for single particles.
void glossy_table(const std::vector<IBL_partition_node>& regions, float exponent, float glossy,
                  std::vector<float>& out)
{
    out.assign(std::size_t(BIN_COUNT) * BIN_COUNT * 3, 0.0f);
    // A negative or missing exponent has no lobe; the flattest one stands for it.
    const double x = exponent >= 0.0f ? double(exponent) : 0.0;
    for (int n = 0; n < BIN_COUNT; ++n) {
        const Vector3f& normal = bin_direction(n);
        for (int v = 0; v < BIN_COUNT; ++v) {
            const Vector3f& view = bin_direction(v);
            const double vn = dot(view, normal);
            // Mirrors the view about the normal as 2(v.n)n - v. With normal (0, 1, 0) and view
            // (0.6, 0.8, 0) the cosine is 0.8 and the result is (-0.6, 0.8, 0).
            const Vector3f reflected(float(2.0 * vn * normal.x - view.x), float(2.0 * vn * normal.y - view.y),
                                     float(2.0 * vn * normal.z - view.z));
            double sum[3] = {0.0, 0.0, 0.0};
            for (const IBL_partition_node& r : regions) {
                const double nw = dot(normal, r.direction);
                // A region counts only if it lies on the same side of the surface as the view;
                // grazing directions, with a product of 0, drop out too.
                if (vn * nw <= 0.0)
                    continue;
                // With an exponent of 0 the lobe is 1 for every region that gets here, even one
                // more than 90 degrees from the mirrored view, because pow(0, 0) is 1.
                const double lobe = std::pow(std::max(0.0, dot(reflected, r.direction)), x);
                // If view and region are both behind the surface, the test above lets them through
                // and the clamp makes the weight 0. Entries for views below the surface are
                // therefore zero.
                const double w = std::max(0.0, nw) * lobe * glossy;
                for (int c = 0; c < 3; ++c)
                    sum[c] += w * r.value[c];
            }
            // The view is the major index although the normal is the outer loop: view 2 with
            // normal 5 starts at (2 * 256 + 5) * 3 = 1551.
            float* entry = &out[(std::size_t(v) * BIN_COUNT + n) * 3];
            for (int c = 0; c < 3; ++c)
                entry[c] = float(sum[c]);
        }
    }
}

// Works from the partitions already computed and takes only the diffuse factor from the options
// passed in, so a new factor needs no new partitions.
void IBL_map_element::get_lambertian_table(std::vector<float>& out, const IBL_options& options) const
{
    lambertian_table(get_ibl_partition(), options.diffuse, out);
}

void IBL_map_element::get_glossy_table(std::vector<float>& out, float exponent, const IBL_options& options) const
{
    glossy_table(get_ibl_partition(), exponent, options.glossy, out);
}

IBL_map_job::IBL_map_job()
{
    set_isflushable(false);
    set_isshared(true);
    set_islocal(true);
    set_isparent(false);
}

void IBL_map_job::set(DB::Tag texture, const IBL_options& options)
{
    m_texture = texture;
    m_options = options;
}

// Reports the texture as the job's single input. With no room in the array or no texture set,
// nothing is written and the count is 0.
unsigned int IBL_map_job::pre_exec(DB::Tag* tags, unsigned int max)
{
    if (max == 0 || !m_texture.is_valid())
        return 0;
    tags[0] = m_texture;
    return 1;
}

DB::Element_base* IBL_map_job::execute(DB::Transaction* transaction) const
{
    return build(transaction);
}

// Clusters the particles, derives splits and ranges from the clusters, then computes the
// partitions, each step reading what the earlier ones left in the element. The unique_ptr owns the
// element until the end, so an exception on the way frees it.
IBL_map_element* IBL_map_job::build(DB::Transaction* transaction) const
{
    std::unique_ptr<IBL_map_element> element(new IBL_map_element);
    element->set_texture(m_texture);
    element->set_options(m_options);
    Env_functor environment(m_texture, transaction);
    // Both settings change the values the functor returns, so they are set before the first value
    // is read and cached.
    environment.set_desaturation(m_options.desaturation);
    environment.set_gamma(m_options.gamma);
    const std::size_t count = environment.get_particle_count();
    const std::size_t entries = std::min(JOB_CACHE_ENTRIES, count);
    Buffered_functor buffered(environment, entries, entries);
    if (LOG::mod_log)
        LOG::mod_log->stat(SYSTEM::M_IBL, LOG::ILogger::REND, "ibl map construction started (%u pixels)",
                           unsigned(count));
    // The clock starts once the environment and caches are set up, so the logged time covers
    // clustering, splits, ranges and the consistency check, but not opening the texture.
    const double start = TIME::get_time().get_seconds();

    IBL_map_data& map = element->get_map();
    IBL_map_data::Options options;
    // Two children per cluster are required: a split record holds one axis and one position, and
    // tree_holds() rejects an inner node with any other count when the map is read back.
    options.child_limit = 2;
    options.leaf_size = 16;
    options.vector_rep_mode = 2;
    options.value_rep_mode = 3;
    options.weights[0] = options.weights[1] = 1.0f;
    options.use_bih = 1;
    PMAP::Particle_map_edit<Buffered_functor> edit{&map, &buffered};
    edit.init(options);
    const std::uint32_t clusters = map.bvh.node_count;

    element->get_kd_tree().assign(clusters, IBL_kd_node());
    // The split walk starts at the root with the root's box. The guard is needed because an
    // environment without particles may leave no cluster 0.
    if (clusters > 0)
        make_kd_tree(map, 0, map.clusters[0].bbox, element->get_kd_tree());
    // The counts are requests and misses: 6 requests with 4 misses log as 0.33. They are taken
    // before the ranges and the consistency check, whose lookups would otherwise be mixed in.
    // Without requests the figure is 1, which avoids dividing by zero.
    const auto requests = buffered.position_counts();
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_IBL, LOG::ILogger::REND, "ibl particle cache efficiency: %g",
                            requests.first ? 1.0 - double(requests.second) / double(requests.first) : 1.0);
    element->get_index_ranges().assign(clusters, {0u, 0u});
    if (clusters > 0) {
        PMAP::compute_index_ranges(PMAP::Cluster_iterator<Buffered_functor>{0, &map, &buffered},
                                   element->get_index_ranges());
        check_consistency(map, buffered);
    }
    log_stat("ibl map construction done : %g secs", TIME::get_time().get_seconds() - start);
    if (LOG::mod_log)
        LOG::mod_log->stat(SYSTEM::M_IBL, LOG::ILogger::REND, "ibl map baking started");
    const double baking = TIME::get_time().get_seconds();
    // This has to follow the splits and ranges, since the partitions are computed from both.
    element->compute_partitions();
    log_stat("ibl map baking done : %g secs", TIME::get_time().get_seconds() - baking);
    return element.release();
}

const SERIAL::Serializable* IBL_map_job::serialize(SERIAL::Serializer* serializer) const
{
    Job::serialize(serializer);
    serializer->write(m_texture);
    m_options.serialize(serializer);
    return this + 1;
}

SERIAL::Serializable* IBL_map_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Job::deserialize(deserializer);
    deserializer->read(&m_texture);
    m_options.deserialize(deserializer);
    // A broken stream resets the tag and the options together, so the job never pairs a tag with
    // options that were only half read.
    if (!deserializer->is_valid()) {
        m_texture = DB::Tag();
        m_options = IBL_options();
    }
    return this + 1;
}

// Lets the manager create both classes from the ids found in a stream. A null manager is accepted
// and ignored.
void register_classes(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    manager->register_class(IBL_map_element::CLASS_ID, &IBL_map_element::factory);
    manager->register_class(IBL_map_job::CLASS_ID, &IBL_map_job::factory);
}

} // namespace IBL
} // namespace QV
