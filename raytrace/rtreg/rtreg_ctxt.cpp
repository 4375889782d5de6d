/*
 * Finds the nearest hit of a ray in one dynamic region, making triangles only when a ray needs
 * them. A ray that enters the region's moving box gets a weight, the squared diagonal over the
 * squared footprint, which picks either one hierarchy for the whole region or a walk over
 * envelopes with a sorted stack. Both paths end in the test of a single hierarchy, which records
 * the hit and swaps the cache reference held by the result. The context carries the current region
 * between these steps, so it has to be set before anything is tessellated.
 */
#include "raytrace/rtreg/rtreg_ctxt.h"

#include "raytrace/rtreg/rtreg.h"

#include "raytrace/bvh/bvh_rt.h"

#include "geometry/gap/gap.h"

#include <cmath>

namespace QV {
namespace RTREG {

namespace {

const int MIN_STACK_SIZE = 128;
// The float nearest to one third, multiplied in float as the split limit's estimate does.
const float THIRD = 0.33333334f;
// Children reach depth 8 at most, which intersect_envelopes reports as level 4 + 8 = 12, the last
// of the 13 levels Mod_rtreg sums. A deeper limit needs a larger USED_LEVELS there.
const std::uint32_t MAX_SPLIT_DEPTH = 8;

} // namespace

// Rejects the box as soon as one axis is entered after another is left. Each rejection is a
// greater-than test, which is false for NaN, so an undefined distance does not by itself drop the
// box. The outputs are written only on success.
bool slab_test(const Bbox3f& b, const RDIFF::Ray& ray, const RDIFF::Ray_info& info, double t_min,
               double t_max, float* near_out, float* far_out)
{
    float n[3], f[3];
    for (int a = 0; a < 3; ++a) {
        // A nonzero sign makes the minimum the entry plane. With origin 0, inverse direction 0.5
        // and a box from 2 to 4, the axis is entered at 1 and left at 2.
        const float lo = info.dir_sign[a] ? b.min[a] : b.max[a];
        const float hi = info.dir_sign[a] ? b.max[a] : b.min[a];
        n[a] = (lo - ray.origin[a]) * info.inv_direction[a];
        f[a] = (hi - ray.origin[a]) * info.inv_direction[a];
    }
    // Widening a float is exact and keeps order, so the planes compare as floats and only the
    // interval in double.
    if (n[0] > f[1] || n[1] > f[0])
        return false;
    float far = f[1] < f[0] ? f[1] : f[0];
    if (n[2] > far)
        return false;
    float near = n[1] > n[0] ? n[1] : n[0];
    if (near > f[2])
        return false;
    far = f[2] < far ? f[2] : far;
    if (t_min > static_cast<double>(far))
        return false;
    near = n[2] > near ? n[2] : near;
    if (static_cast<double>(near) > t_max)
        return false;
    *near_out = near;
    *far_out = far;
    return true;
}

float squared_diagonal(const Bbox3f& b)
{
    const float x = b.max[0] - b.min[0], y = b.max[1] - b.min[1], z = b.max[2] - b.min[2];
    return x * x + y * y + z * z;
}

// The threshold is three times the squared rate, so a rate of 2 gives 12. It is squared because it
// is compared with ratios of squared lengths.
Base_region_rt_ctxt::Base_region_rt_ctxt(DB::Transaction* transaction_in, float rate,
                                         DB::Tag scene_tag)
    : transaction(transaction_in), scene(scene_tag, transaction_in),
      size_threshold(static_cast<float>(static_cast<double>(rate) * (static_cast<double>(rate) * 3.0))),
      level_scale(256.0f), tri_ctxt(Object_tri_rt::begin()), region_lists(transaction_in, 64),
      objects(transaction_in, 64), pin_cache(new CACHE::Pin_cache(32))
{
    const int size = mod_rtreg ? mod_rtreg->get_stack_size() : MIN_STACK_SIZE;
    stack.resize(static_cast<std::size_t>(size < MIN_STACK_SIZE ? MIN_STACK_SIZE : size));
    // Entry 0 is a sentinel at the far distance: a walk starts at entry 1 and stops when top
    // reaches 0, so this entry is never taken and serves one ray after another.
    stack[0] = Envelope_entry{RTBVH::FAR_DISTANCE, 0.0f, nullptr, nullptr, 0, 0};
}

Base_region_rt_ctxt::~Base_region_rt_ctxt()
{
    Object_tri_rt::end(tri_ctxt);
    // The pins go before the accesses, and the accesses before the scene.
    pin_cache.reset();
}

Base_region_rt::Base_region_rt() : bbox(empty_box3()), motion_box(empty_box3()) {}

Base_region_rt::~Base_region_rt() = default;

Base_region_rt_ctxt* Base_region_rt::begin(DB::Transaction* transaction, float rate, DB::Tag scene)
{
    return new Base_region_rt_ctxt(transaction, rate, scene);
}

void Base_region_rt::end(Base_region_rt_ctxt* ctxt)
{
    delete ctxt;
}

// A result without a hit holds no reference, and the pointer is cleared below, so a second call
// gives nothing back twice.
void Base_region_rt::release(Rt_result* result)
{
    if (result->tri_rt) {
        if (CACHE::Cache_module* cache = Mod_rtreg::get_cache_module())
            cache->remove_ref(result->tri_rt);
    }
    result->tri_rt = nullptr;
    result->triangle = 0xFFFFFFFFu;
    result->dist = RTBVH::FAR_DISTANCE;
}

// The identity is stored first, so a null region still sets leaf, list and index but leaves the
// boxes as they were. No lock is taken, so binding has to be finished before render threads trace
// the region.
void Base_region_rt::set_region(const TRAVERSE::Leaf_id& leaf, DB::Tag list, std::uint32_t index,
                                const GAP::Dynamic_region* region, DB::Transaction* transaction,
                                DB::Tag scene_tag)
{
    leaf_id = leaf;
    region_list = list;
    region_index = index;
    if (!region)
        return;
    const DB::Access<SCENE::Object> object(region->object_tag, transaction);
    region_data = region->get_tmp_data(object);
    motion_box = zero_box3();
    const TRAVERSE::Access_scene scene(scene_tag, transaction);
    const TRAVERSE::Access_leaf_object& accessor = scene.get_leaf_object(leaf);
    // A leaf the scene does not hold places nothing: the boxes stay empty and rays miss.
    if (!accessor.get_record())
        return;
    const TRAVERSE::Matrix4d obj2world = accessor.get_obj2world();
    region->get_bbox(object, region_data, &obj2world, &bbox, &motion_box);
}

const TRAVERSE::Access_leaf_object& Base_region_rt::get_instance(Base_region_rt_ctxt* ctxt) const
{
    return ctxt->scene.get_leaf_object(leaf_id);
}

// Holds the mutex from the lookup to the finished hierarchy, so threads that want the same level
// wait and then find it built. On failure the unbuilt hierarchy is returned, not null; intersect
// takes it for a miss and a later ray tries again.
Object_tri_rt* Base_region_rt::tessellate(Base_region_rt_ctxt* ctxt,
                                          const DB::Access<SCENE::Object>& object, int level)
{
    std::lock_guard<std::mutex> guard(lock);
    Object_tri_rt* h = &levels[level];
    // Pinned before asking whether it is built; pinned afterwards, the hierarchy could be flushed
    // between the answer and its use.
    ctxt->pin_cache->pin(h);
    if (h->is_built()) {
        if (mod_rtreg)
            mod_rtreg->add_tess_hit(level);
        return h;
    }
    const TRAVERSE::Access_leaf_object& leaf = get_instance(ctxt);
    if (!leaf.get_record() || !ctxt->current_region)
        return h;
    const TRAVERSE::Matrix4d obj2world = leaf.get_obj2world();
    const TRAVERSE::Matrix4d world2obj = leaf.get_world2obj();
    // The mesh belongs to this function until set takes it. It is transformed to world space
    // first, because set computes the boxes from its positions and rays are tested in world space.
    std::unique_ptr<SCENE::Object_tri> mesh(
        ctxt->current_region->tessellate(object, region_data, static_cast<std::uint32_t>(level)));
    if (!mesh)
        return h;
    GAP::Gap_module::transform(obj2world, world2obj, mesh.get(), true);
    h->set(std::move(mesh));
    if (mod_rtreg) {
        mod_rtreg->add_tessellation(static_cast<unsigned int>(level));
        mod_rtreg->add_triangles(h->get_tri_count());
        mod_rtreg->add_tess_miss(level);
    }
    return h;
}

bool Base_region_rt::intersect(Base_region_rt_ctxt* ctxt, Object_tri_rt* tri_rt,
                               const RDIFF::Ray_diff& ray, const RDIFF::Ray_info& info, float time,
                               double t_min, double t_max, Rt_result* result)
{
    if (!tri_rt || !tri_rt->is_built())
        return false;
    const RDIFF::Ray plain{ray.origin, ray.direction};
    // The hit is kept aside and recorded only when there is one, whatever the record held.
    double t = t_max;
    RTTRI::Vector2d bary;
    const int n = tri_rt->intersect(ctxt->tri_ctxt, plain, info, time, t_min, t_max, &t, &bary);
    if (n < 0)
        return false;
    CACHE::Cache_module* cache = Mod_rtreg::get_cache_module();
    if (cache) {
        // The new reference is taken before the old one is given back: when both name the same
        // hierarchy, its count must not run out in between.
        cache->add_ref(tri_rt);
        if (result->tri_rt)
            cache->remove_ref(result->tri_rt);
    }
    result->tri_rt = tri_rt;
    result->triangle = static_cast<std::uint32_t>(n);
    result->dist = t;
    result->bary = bary;
    return true;
}

bool Base_region_rt::intersect(Base_region_rt_ctxt* ctxt, const RDIFF::Ray_diff& ray,
                               const RDIFF::Ray_info& info, float time, double t_min,
                               double t_max, Rt_result* result)
{
    const Bbox3f box = bbox.add_motionbox(motion_box, time);
    float near_f = 0.0f, far_f = 0.0f;
    if (!slab_test(box, ray, info, t_min, t_max, &near_f, &far_f))
        return false;
    // The footprint is measured over the stretch of the ray that lies both in the box and in the
    // interval.
    const double near = t_min > near_f ? t_min : static_cast<double>(near_f);
    const double far = t_max < far_f ? t_max : static_cast<double>(far_f);

    const DB::Access<GAP::Dynamic_region_list>& list = ctxt->region_lists.lookup(region_list);
    if (!list.get_ptr() || region_index >= list->size() || !(*list)[region_index])
        return false;
    // Both tessellate and the envelope walk read the region from the context, so this comes before
    // either.
    ctxt->current_region = (*list)[region_index];
    const DB::Access<SCENE::Object>& object = ctxt->objects.lookup(ctxt->current_region->object_tag);

    const float q = 1.0f / ray.sq_size(static_cast<float>(near), static_cast<float>(far));
    // The unmoved box is measured, so the diagonal does not depend on the ray's time.
    const float v = squared_diagonal(bbox);
    float w = q * v;
    // A ray without a usable footprint (zero or not a number) would split to the limit; it
    // takes the coarsest level instead.
    if (!std::isfinite(q))
        w = 0.0f;
    const float u = ctxt->size_threshold;
    const float r = ctxt->level_scale;
    // Negated so that a weight that is not a number also comes here, where no comparison holds and
    // level 0 remains.
    if (!(w > r * u)) {
        int level = 0;
        float bound = r * 0.25f;
        // The bounds are 64, 16, 4 and 1 times the threshold. With a threshold of 3 and a weight
        // of 60, level 4 would need more than 192, level 3 needs more than 48 and is taken.
        for (int l = 4; l >= 1; --l, bound *= 0.25f)
            if (w > u * bound) {
                level = l;
                break;
            }
        Object_tri_rt* h = tessellate(ctxt, object, level);
        ctxt->level = level;
        return intersect(ctxt, h, ray, info, time, t_min, t_max, result);
    }
    return intersect_envelopes(ctxt, object, ray, info, time, t_min, t_max, near > 0.0 ? near : 0.0,
                               q, v, result);
}

bool Base_region_rt::intersect_envelopes(Base_region_rt_ctxt* ctxt,
                                         const DB::Access<SCENE::Object>& object,
                                         const RDIFF::Ray_diff& ray, const RDIFF::Ray_info& info,
                                         float time, double t_min, double t_max, double near,
                                         float q, float v, Rt_result* result)
{
    const float u = ctxt->size_threshold;
    const float limit = 256.0f * u;
    std::uint32_t g = 0;
    // Estimates the depth by letting the squared diagonal shrink to a third per split. With a
    // limit of 768 and a weight of 5000, one split leaves about 1667 and two leave 556, so g is 2.
    // If seven splits are not enough, g stays 8.
    if (q * v > limit) {
        g = MAX_SPLIT_DEPTH;
        float shrunk = v;
        for (std::uint32_t k = 1; k < MAX_SPLIT_DEPTH; ++k) {
            shrunk *= THIRD;
            if (q * shrunk <= limit) {
                g = k;
                break;
            }
        }
    }
    Envelope_entry* stack = ctxt->stack.data();
    std::size_t top = 1;
    stack[1] = Envelope_entry{near, v, &envelope, nullptr, 0, 0};
    const TRAVERSE::Access_leaf_object& leaf = get_instance(ctxt);
    if (!leaf.get_record())
        return false;
    double t_cur = t_max;
    bool found = false;
    while (top >= 1) {
        // Copied, because the pushes below may overwrite the slot it is read from.
        const Envelope_entry e = stack[top];
        if (e.dist > t_cur) {
            --top;
            continue;
        }
        ctxt->level = static_cast<int>(e.depth) + 4;
        const Envelope_source source{&object, &leaf, ctxt->current_region, region_data, e.kit, e.child};
        // The depth bound holds even where children shrink less than estimated, while the diagonal
        // test ends the splitting early for a piece that is already small enough.
        if (e.depth < g && e.envelope->is_splittable() && q * e.sq_diag > limit) {
            {
                std::lock_guard<std::mutex> guard(lock);
                e.envelope->split(ctxt, source);
            }
            if (!e.envelope->is_splittable())
                continue; // the same entry again: now it is tessellated whole
            Region_children* c = e.envelope->get_children();
            --top;
            if (!c)
                continue;
            const std::uint32_t count = c->count();
            for (std::uint32_t i = 0; i < count; ++i) {
                const Bbox3f b = c->bbox[i].add_motionbox(c->motion_box[i], time);
                float near_i = 0.0f, far_i = 0.0f;
                // Tested against the nearest hit so far, not t_max, so children behind it are
                // never pushed.
                if (!slab_test(b, ray, info, t_min, t_cur, &near_i, &far_i))
                    continue;
                // Room is checked although the split limit bounds the depth: a stack of the
                // smallest size holds every entry a limit-8 walk of four children can push.
                if (top + 2 >= ctxt->stack.size())
                    continue;
                // A ray that starts inside a child's box has a negative entry distance, which is
                // stored as 0. The kit stays owned by the children; the entry only borrows it.
                RTBVH::push_by_distance(stack, top,
                                        Envelope_entry{near_i > 0.0f ? static_cast<double>(near_i) : 0.0,
                                                       squared_diagonal(b), &c->child[i],
                                                       c->kit.get(), i, e.depth + 1});
            }
            continue;
        }
        Object_tri_rt* h;
        {
            std::lock_guard<std::mutex> guard(lock);
            h = e.envelope->tessellate(ctxt, source, 4);
        }
        --top;
        // Each hit shortens the interval, so entries that begin beyond it are dropped when their
        // turn comes.
        if (intersect(ctxt, h, ray, info, time, t_min, t_cur, result)) {
            t_cur = result->dist;
            found = true;
        }
    }
    return found;
}

} // namespace RTREG
} // namespace QV
