// The region hierarchy of a traversed scene: the module "RTBV" with the tessellation rate, the
// job ('*BVH') that collects the dynamic regions of every object leaf of one traversed scene,
// binds a ray-traced region to each and builds one hierarchy over their boxes, and the
// intersector that walks that hierarchy along a ray into the regions.
//
//   DB::Access<Bvh_element> bvh(job_tag, transaction);
//   Base_region_intersector rays(transaction, bvh->get_bvh(), bvh->get_regions(), bvh->get_scene());
//   Base_region_rt::Rt_result hit;
//   rays.result = &hit;
//   rays.clear();
//   if (rays.intersect(ray, info, time, t_min, t_max)) ...
//   rays.clear();                               // gives the hit's reference back
#ifndef RAYTRACE_RTBVH_RTBVH_H
#define RAYTRACE_RTBVH_RTBVH_H

#include "raytrace/bvh/bvh_rt.h"
#include "raytrace/rtbvh/rtbvh_db.h"

#include "base/system/module.h"
#include "sched/jobs/job.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace RTBVH {

class Mod_rtbvh : public SYSTEM::Module {
public:
    static constexpr float DEFAULT_RATE = 4.0f;
    // Larger rates would square past what the footprint tests can compare.
    static constexpr float MAX_RATE = 1e6f;

    Mod_rtbvh();
    ~Mod_rtbvh() override;

    // Creates the instance and reads "tessellation_rate": a number (or text that reads wholly
    // as one) above 0 and at most MAX_RATE; anything else keeps 4.0, with a warning for a value
    // that is set but unusable.
    static bool init();
    static void exit();

    float tessellation_rate = DEFAULT_RATE;
};

// The one instance; null before init and after exit.
extern Mod_rtbvh* mod_rtbvh;

// Runs only where it was stored: its element cannot travel, so a job delegated to another
// host would hand back an empty hierarchy.
class Bvh_job : public SCHED::Job_template<Bvh_job, SCENE::make_class_id('*', 'B', 'V', 'H')> {
public:
    Bvh_job() { set_islocal(true); }
    explicit Bvh_job(DB::Tag scene_tag) : scene(scene_tag) { set_islocal(true); }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    void dump() const override;
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    DB::Tag scene;
};

// Rays through one region hierarchy on one thread.
class Base_region_intersector {
public:
    // The module must run. The regions name leaves of the traversed scene `scene`.
    Base_region_intersector(DB::Transaction* transaction, const BVH::Bvh_t<3>* bvh,
                            RTREG::Base_region_rt* regions, DB::Tag scene);
    ~Base_region_intersector();
    Base_region_intersector(const Base_region_intersector&) = delete;
    Base_region_intersector& operator=(const Base_region_intersector&) = delete;

    // Gives back the result's reference and resets it to no hit; `result` must be set.
    void clear();
    // Folds the ray in progress into the totals.
    void update_statistics();
    // The nearest hit of any region strictly between t_min and t_max at `time`, recorded in
    // `result` (which must be set and hold no nearer hit); raises current_count by the regions
    // tested.
    bool intersect(const RDIFF::Ray_diff& ray, const RDIFF::Ray_info& info, float time,
                   double t_min, double t_max);

    const BVH::Bvh_t<3>* bvh;
    RTREG::Base_region_rt* regions;
    RTREG::Base_region_rt_ctxt* context;
    std::uint32_t ray_count = 0;
    std::uint32_t current_count = 0;
    std::uint32_t max_count = 0;
    std::uint64_t total_count = 0;
    RTREG::Base_region_rt::Rt_result* result = nullptr;

    // What the hierarchy walk hands the items of a leaf to.
    struct Leaf_intersector {
        Base_region_intersector* owner;
        const RDIFF::Ray_diff* ray;
        float time;
        bool found;
        void intersect(const RDIFF::Ray&, const RDIFF::Ray_info& info, double t_min, double& t_max,
                       const std::uint32_t* items, std::uint32_t count);
    };

private:
    RTBVH::Bvh_rt<Leaf_intersector>::Stack m_stack;
};

struct Export_material {
    std::uint32_t key = 0;
    float values[9] = {};
};

// By values 1, 4, 2, 5, 3, 6, 7, 8, 9; a pair that is equal or holds a NaN passes on.
bool operator<(const Export_material& a, const Export_material& b);

// The box of a region over the ray times -1 to 1, widened by a margin that grows with its
// coordinates' magnitude.
BVH::Box<3> region_search_box(const RTREG::Base_region_rt& region);

} // namespace RTBVH
} // namespace QV

#endif
