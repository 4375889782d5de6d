/*
 * Builds a bounding volume hierarchy over the dynamic regions found in a scene's leaves and traces
 * rays through it. The job gathers the regions, binds a ray-traced region to each and builds over
 * their padded boxes, leaving array and hierarchy in one element. An intersector then borrows that
 * element's pointers, and its leaf callback shortens the ray as hits are written to a result the
 * caller owns. Both sides share the numbering of the region array, so it must not be reordered
 * after the build. The configured tessellation rate reaches only intersectors constructed after
 * init.
 */
#include "raytrace/rtbvh/rtbvh.h"

#include "raytrace/rtreg/rtreg.h"

#include "base/config/config.h"
#include "base/log/log.h"
#include "base/mem/mem.h"
#include "base/system/module_ids.h"
#include "sched/time/time.h"
#include "geometry/gap/gap_dynamic_region.h"
#include "scene/traverse/traverse_access.h"

#include <cmath>
#include <vector>

namespace QV {
namespace RTBVH {

Mod_rtbvh* mod_rtbvh = nullptr;

namespace {

// Works out the box of item i when the builder asks for it, so the regions must be bound
// beforehand. The array is borrowed and must outlive the build.
struct Base_region_bbox_functor {
    const RTREG::Base_region_rt* regions;
    BVH::Box<3> operator()(std::uint32_t i) const { return region_search_box(regions[i]); }
};

} // namespace

BVH::Box<3> region_search_box(const RTREG::Base_region_rt& region)
{
    // The test below is written as a negation so that a NaN bound fails it too and the box goes
    // back without padding.
    const RTREG::Bbox3f& b = region.get_bbox();
    const RTREG::Bbox3f& m = region.get_motion_box();
    // An unbound region keeps its empty box, so that it covers nothing.
    if (!(b.min[0] <= b.max[0] && b.min[1] <= b.max[1] && b.min[2] <= b.max[2]))
        return b;
    // The motion box is applied forwards and backwards and both results are joined, which covers
    // the two ends of the time range.
    BVH::Box<3> s = b.add_motionbox(m, 1.0f);
    s.insert(b.add_motionbox(m, -1.0f));
    float e = 0.0f;
    for (int a = 0; a < 3; ++a) {
        // The largest axis sets one margin for all three. An axis from 100 to 101 gives 100 + 101
        // + 1 = 202, hence a pad of about 0.0002; an axis from 0 to 1 gives 2 and a pad of
        // 0.000002.
        const float ea = std::fabs(s.min[a]) + std::fabs(s.max[a]) + std::fabs(s.max[a] - s.min[a]);
        if (ea > e)
            e = ea;
    }
    const float pad = e * 1e-6f;
    for (int a = 0; a < 3; ++a) {
        s.min[a] -= pad;
        s.max[a] += pad;
    }
    return s;
}

Mod_rtbvh::Mod_rtbvh() : SYSTEM::Module(SYSTEM::M_RTBVH, "RTBV") {}
Mod_rtbvh::~Mod_rtbvh() = default;

bool Mod_rtbvh::init()
{
    // A repeated init keeps the existing instance, so pointers to it stay valid, but the rate is
    // worked out afresh from the default.
    if (!mod_rtbvh)
        mod_rtbvh = new Mod_rtbvh;
    float rate = DEFAULT_RATE;
    {
        SYSTEM::Access_module<CONFIG::Config_module> config;
        if (config.get_status() == SYSTEM::INITIALIZED && config->get_configuration()) {
            const CONFIG::Config_registry& registry = *config->get_configuration();
            float value = DEFAULT_RATE;
            const bool read = CONFIG::update_value(registry, "tessellation_rate", value);
            // A NaN fails both comparisons and so falls back to the default like any other
            // unusable value.
            const bool usable = read && value > 0.0f && value <= MAX_RATE;
            if (usable)
                rate = value;
            else if (!registry.get_value("tessellation_rate").empty() && LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_RTBVH, LOG::ILogger::RENDER, 1,
                                      "The configured \"tessellation_rate\" is no number above 0 "
                                      "and at most 1e6; using %f.",
                                      static_cast<double>(DEFAULT_RATE));
        }
    }
    mod_rtbvh->tessellation_rate = rate;
    mod_rtbvh->set_status(1);
    return true;
}

// Calling this without an instance does nothing. Intersectors constructed afterwards take
// DEFAULT_RATE.
void Mod_rtbvh::exit()
{
    delete mod_rtbvh;
    mod_rtbvh = nullptr;
}

const SERIAL::Serializable* Bvh_job::serialize(SERIAL::Serializer* serializer) const
{
    // The base job's fields come first and the scene tag after them; deserialize must read in this
    // same order.
    SCHED::Job::serialize(serializer);
    serializer->write(scene);
    return static_cast<const SERIAL::Serializable*>(this) + 1;
}

SERIAL::Serializable* Bvh_job::deserialize(SERIAL::Deserializer* deserializer)
{
    SCHED::Job::deserialize(deserializer);
    deserializer->read(&scene);
    // Whatever the stream says, the job runs where it is read.
    set_islocal(true);
    return static_cast<SERIAL::Serializable*>(this) + 1;
}

void Bvh_job::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_SWRC, LOG::ILogger::RENDER, "bvh job swrc");
}

// Works in two passes: the first notes where each region lives, the second allocates exactly that
// many slots and binds them. The result is never null, and the caller owns it.
DB::Element_base* Bvh_job::execute(DB::Transaction* transaction) const
{
    Bvh_element* element = new Bvh_element;
    if (!transaction || !transaction->is_open()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_SWRC, LOG::ILogger::RENDER, 2,
                                  "The region hierarchy of scene tag %u was asked for in a "
                                  "closed transaction; it is empty.",
                                  scene.get_uint());
        return element;
    }
    const TRAVERSE::Access_scene access(scene, transaction);
    BVH::Bvh_t<3>* bvh = element->get_bvh();
    const double t0 = TIME::get_time();
    if (LOG::mod_log)
        LOG::mod_log->stat(SYSTEM::M_SWRC, LOG::ILogger::RENDER, "bvh: building base regions...");

    // The regions of one list stand together, the lists in leaf-iteration order; the leaf is
    // kept whole, so that objects of sub-assemblies are found again.
    std::vector<std::uint32_t> list_tags, indexes, leaf_groups, leaf_indexes;
    {
        TRAVERSE::Access_leaf_object leaf(access);
        for (TRAVERSE::Leaf_iterator<TRAVERSE::Access_leaf_object, 0> it(&leaf); !it.at_end(); ++it) {
            const DB::Tag list_tag = leaf.get_record()->m_dynamic_region_list;
            if (!list_tag.is_valid())
                continue;
            const DB::Access<GAP::Dynamic_region_list> list(list_tag, transaction);
            if (!list.get_ptr())
                continue;
            // Two leaves with lists A of 2 and B of 3 regions give tags A A B B B and indexes 0 1
            // 0 1 2, so n is 5. A list shared by two leaves is entered once per leaf, each time
            // with that leaf's own id.
            for (std::uint32_t r = 0; r < list->size(); ++r) {
                list_tags.push_back(list_tag.get_uint());
                indexes.push_back(r);
                leaf_groups.push_back(leaf.get_id().m_assembly);
                leaf_indexes.push_back(leaf.get_id().m_index);
            }
        }
    }
    const std::uint32_t n = static_cast<std::uint32_t>(list_tags.size());
    if (LOG::mod_log) {
        LOG::mod_log->stat(SYSTEM::M_SWRC, LOG::ILogger::RENDER, "bvh: base regions %d (%f seconds)",
                           int(n), double(TIME::get_time()) - t0);
        LOG::mod_log->stat(SYSTEM::M_SWRC, LOG::ILogger::RENDER, "bvh: building bvh...");
    }

    // Entries of one list are adjacent, so successive lookups mostly repeat the same tag.
    DB::Access_cache<DB::Access<GAP::Dynamic_region_list>> lists(transaction, 1);
    std::unique_ptr<RTREG::Base_region_rt[]> regions(new RTREG::Base_region_rt[n]);
    // Moving the unique_ptr hands over ownership but leaves the array where it is, so this raw
    // pointer stays valid while the element lives.
    RTREG::Base_region_rt* array = regions.get();
    element->set_regions(std::move(regions), n, scene);
    for (std::uint32_t i = 0; i < n; ++i) {
        const DB::Access<GAP::Dynamic_region_list>& list = lists.lookup(DB::Tag(list_tags[i]));
        // A list or index that no longer resolves yields a null region, yet its slot is still
        // passed to set_region, which keeps the numbering and the count intact.
        const GAP::Dynamic_region* region =
            list.get_ptr() && indexes[i] < list->size() ? (*list)[indexes[i]] : nullptr;
        array[i].set_region(TRAVERSE::Leaf_id(leaf_groups[i], leaf_indexes[i]), DB::Tag(list_tags[i]),
                            indexes[i], region, transaction, scene);
    }

    // Taken after the binding loop, so the time logged with the node count covers the hierarchy
    // build alone.
    const double t1 = TIME::get_time();
    BVH::Bvh_t<3>::Options options{1, 1, 65536, 1024, 65536, 1024, 262144, 6, {1.0f, 1.0f, 1.0f}};
    BVH::Bvh_t<3>::Split_always split;
    // Item i of the hierarchy is array[i]; the leaf callback depends on this when it indexes the
    // regions by item number.
    bvh->init(options, n, Base_region_bbox_functor{array}, split);
    if (LOG::mod_log)
        LOG::mod_log->stat(SYSTEM::M_SWRC, LOG::ILogger::RENDER, "bvh: bvh nodes %d (%f seconds)",
                           int(bvh->node_count), double(TIME::get_time()) - t1);
    {
        SYSTEM::Access_module<MEM::Mem_module> mem;
        if (mem.get_status() == SYSTEM::INITIALIZED)
            MEM::Mem_module::dump(0);
    }
    return element;
}

Base_region_intersector::Base_region_intersector(DB::Transaction* transaction,
                                                 const BVH::Bvh_t<3>* bvh_in,
                                                 RTREG::Base_region_rt* regions_in, DB::Tag scene)
    : bvh(bvh_in), regions(regions_in),
      context(RTREG::Base_region_rt::begin(
          transaction, mod_rtbvh ? mod_rtbvh->tessellation_rate : Mod_rtbvh::DEFAULT_RATE, scene))
{
}

// Ends the context begun in the constructor, which is why copying is disabled: two copies would
// end it twice. The result is left alone, so a held hit must be given back through clear().
Base_region_intersector::~Base_region_intersector()
{
    RTREG::Base_region_rt::end(context);
}

void Base_region_intersector::clear()
{
    RTREG::Base_region_rt::release(result);
}

// Call once per finished ray; several intersect calls before it count as one ray. Rays testing 5
// and then 3 regions leave a total of 8, a maximum of 5 and a ray count of 2.
void Base_region_intersector::update_statistics()
{
    total_count += current_count;
    if (max_count < current_count)
        max_count = current_count;
    current_count = 0;
    ray_count += 1;
}

void Base_region_intersector::Leaf_intersector::intersect(const RDIFF::Ray&,
                                                          const RDIFF::Ray_info& info, double t_min,
                                                          double& t_max, const std::uint32_t* items,
                                                          std::uint32_t count)
{
    for (std::uint32_t k = 0; k < count; ++k) {
        // Counted before the test, so misses are included.
        ++owner->current_count;
        if (owner->regions[items[k]].intersect(owner->context, *ray, info, time, t_min, t_max,
                                               owner->result)) {
            // t_max is a reference, so the shorter distance also reaches the calling walk. With
            // t_max at 10 and a hit at 4, the next region is tested only up to 4, and a later hit
            // can replace the result only by being nearer.
            t_max = owner->result->dist;
            found = true;
        }
    }
}

bool Base_region_intersector::intersect(const RDIFF::Ray_diff& ray, const RDIFF::Ray_info& info,
                                        float time, double t_min, double t_max)
{
    if (!bvh || !result)
        return false;
    // The found flag starts afresh for each call, so the return value speaks of this call alone.
    // The caller's t_max is a copy and stays unchanged; the hit distance is read from
    // result->dist.
    Leaf_intersector leaf{this, &ray, time, false};
    RTBVH::Bvh_rt<Leaf_intersector>::intersect(bvh, &leaf, ray, info, t_min, t_max, m_stack);
    return leaf.found;
}

bool operator<(const Export_material& a, const Export_material& b)
{
    // These indexes count from zero, so values[3] decides before values[1]: with values[0] equal,
    // a pair 2 and 1 in values[3] settles the order whatever values[1] holds. The key takes no
    // part, so materials differing only in key compare as equivalent.
    static const int order[9] = {0, 3, 1, 4, 2, 5, 6, 7, 8};
    for (int k : order) {
        if (a.values[k] < b.values[k])
            return true;
        if (b.values[k] < a.values[k])
            return false;
    }
    return false;
}

} // namespace RTBVH
} // namespace QV
