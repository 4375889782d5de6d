// The ray tracer's view of one dynamic region of an object leaf, and the per-thread context
// that intersects rays with such regions. Nothing is tessellated ahead: a ray that reaches a
// region compares the region's diagonal with its footprint there and either tessellates the
// whole region at one of five base levels or walks the region's envelope hierarchy, splitting
// and tessellating only the pieces it enters, nearest first.
//
//   Base_region_rt_ctxt* ctxt = Base_region_rt::begin(transaction, rate, scene_tag);
//   Base_region_rt::Rt_result result;          // no hit yet
//   if (region.intersect(ctxt, ray, info, time, t_min, t_max, &result))
//       shade(result.tri_rt, result.triangle, result.bary);
//   Base_region_rt::release(&result);
//   Base_region_rt::end(ctxt);
//
// Regions are shared by all render threads; a context belongs to one. A region's mutex
// serialises filling its hierarchies and splitting its envelopes; triangles are tested
// outside it, on hierarchies pinned in the thread's context.
#ifndef RAYTRACE_RTREG_RTREG_CTXT_H
#define RAYTRACE_RTREG_RTREG_CTXT_H

#include "raytrace/bvh/bvh_rt.h"
#include "raytrace/rtreg/rtreg_region_envelope_rt.h"

#include "db/core/access.h"
#include "geometry/gap/gap_dynamic_region.h"
#include "sched/cache/cache.h"
#include "scene/render/rdiff.h"
#include "scene/traverse/traverse_access.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace QV {
namespace RTREG {

struct Envelope_entry {
    double dist;
    float sq_diag;
    Region_envelope_rt* envelope;
    const GAP::Region_kit* kit;
    std::uint32_t child;
    std::uint32_t depth;
};

class Base_region_rt_ctxt {
public:
    // The accesses read the traversed scene `scene`, the one whose leaves the regions name.
    Base_region_rt_ctxt(DB::Transaction* transaction, float rate, DB::Tag scene);
    ~Base_region_rt_ctxt();
    Base_region_rt_ctxt(const Base_region_rt_ctxt&) = delete;
    Base_region_rt_ctxt& operator=(const Base_region_rt_ctxt&) = delete;

    DB::Transaction* transaction;
    TRAVERSE::Access_scene scene;
    std::vector<Envelope_entry> stack;
    float size_threshold;
    float level_scale;
    Object_tri_rt_ctxt* tri_ctxt;
    const GAP::Dynamic_region* current_region = nullptr;
    DB::Access_cache<DB::Access<GAP::Dynamic_region_list>> region_lists;
    DB::Access_cache<DB::Access<SCENE::Object>> objects;
    std::unique_ptr<CACHE::Pin_cache> pin_cache;
    int level = 0;
};

class Base_region_rt {
public:
    // A recorded hit; it holds a cache reference on the hierarchy that holds the triangle.
    struct Rt_result {
        Object_tri_rt* tri_rt = nullptr;
        std::uint32_t triangle = 0xFFFFFFFFu;
        RTTRI::Vector2d bary;
        double dist = RTBVH::FAR_DISTANCE;
    };

    Base_region_rt();
    ~Base_region_rt();
    Base_region_rt(const Base_region_rt&) = delete;
    Base_region_rt& operator=(const Base_region_rt&) = delete;

    static Base_region_rt_ctxt* begin(DB::Transaction* transaction, float rate, DB::Tag scene);
    static void end(Base_region_rt_ctxt* ctxt);
    // Gives back the result's reference and resets it to no hit.
    static void release(Rt_result* result);

    // Binds the region to region `index` of the list `list` of the object at `leaf` in the
    // traversed scene `scene`, and computes its world box and motion box.
    void set_region(const TRAVERSE::Leaf_id& leaf, DB::Tag list, std::uint32_t index,
                    const GAP::Dynamic_region* region, DB::Transaction* transaction,
                    DB::Tag scene);
    // The context's leaf accessor, pointed at the region's leaf.
    const TRAVERSE::Access_leaf_object& get_instance(Base_region_rt_ctxt* ctxt) const;
    // Base level `level` (0 to 4), tessellated on first use and pinned.
    Object_tri_rt* tessellate(Base_region_rt_ctxt* ctxt, const DB::Access<SCENE::Object>& object,
                              int level);
    // The nearest hit strictly between t_min and t_max at `time`; true when one was recorded.
    bool intersect(Base_region_rt_ctxt* ctxt, const RDIFF::Ray_diff& ray,
                   const RDIFF::Ray_info& info, float time, double t_min, double t_max,
                   Rt_result* result);
    // The nearest hit of one hierarchy, recorded when there is one.
    static bool intersect(Base_region_rt_ctxt* ctxt, Object_tri_rt* tri_rt,
                          const RDIFF::Ray_diff& ray, const RDIFF::Ray_info& info, float time,
                          double t_min, double t_max, Rt_result* result);

    const Bbox3f& get_bbox() const { return bbox; }
    const Bbox3f& get_motion_box() const { return motion_box; }
    const TRAVERSE::Leaf_id& get_leaf() const { return leaf_id; }
    DB::Tag get_region_list() const { return region_list; }
    std::uint32_t get_region_index() const { return region_index; }
    const Region_envelope_rt& get_envelope() const { return envelope; }
    const Object_tri_rt& get_level(int level) const { return levels[level]; }

    static const int BASE_LEVELS = 5;

private:
    bool intersect_envelopes(Base_region_rt_ctxt* ctxt, const DB::Access<SCENE::Object>& object,
                             const RDIFF::Ray_diff& ray, const RDIFF::Ray_info& info, float time,
                             double t_min, double t_max, double near, float q, float v,
                             Rt_result* result);

    std::mutex lock;
    TRAVERSE::Leaf_id leaf_id;
    DB::Tag region_list;
    std::uint32_t region_index = 0;
    const GAP::Region_data* region_data = nullptr;
    Region_envelope_rt envelope;
    Object_tri_rt levels[BASE_LEVELS];
    Bbox3f bbox;
    Bbox3f motion_box;
};

// Slab test of a box along a ray in the order the hierarchy traversal uses; on success the
// entry and exit distances before clipping to the interval.
bool slab_test(const Bbox3f& box, const RDIFF::Ray& ray, const RDIFF::Ray_info& info,
               double t_min, double t_max, float* near, float* far);
float squared_diagonal(const Bbox3f& box);

} // namespace RTREG
} // namespace QV

#endif
