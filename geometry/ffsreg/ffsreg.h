// Module "FFSREG": cuts a free-form object in Bezier form into static regions along its
// segment boundaries, so that each region's estimated vertex count stays below the
// approximation module's "static_region_size", and creates one tessellation job per region
// and one trim-curve job per surface.
//
// Surfaces whose records do not fit the object's lists, are not Bezier, or have a degree of
// 0 are skipped with a warning; the rest still get regions.
#ifndef GEOMETRY_FFSREG_FFSREG_H
#define GEOMETRY_FFSREG_FFSREG_H

#include "base/system/module.h"
#include "geometry/gap/gap_static_region.h"
#include "geometry/ffstess/eval/ffstess_eval.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "scene/element/scene_object_ffs.h"

#include <functional>

namespace QV {
namespace FFSREG {

typedef qv::math::Bbox<double, 2> Bbox2d;

// Minimum (M, M), maximum (-M, -M), M the largest double.
Bbox2d empty_range();
bool is_empty_range(const Bbox2d& box);
Bbox2d intersect(const Bbox2d& a, const Bbox2d& b);

// Extends *box by the surface's parameter range and returns it cut to the box of the control
// points of the surface's trimming (not hole) curves; *box itself without such curves.
Bbox2d get_trimmed_surface_range(Bbox2d* box, const SCENE::Object_ffs& object,
                                 const SCENE::Surface& surface);

// Why a surface record cannot be cut into regions is why the evaluator could not read it: one
// check, so that no region is made that its tessellation job then refuses.
using FFSTESS::surface_problem;

// The tessellation job of one free-form region: (transaction, object, context, surface, curve
// job, region number, parameter range, count u, count v) -> its stored tag. The free-form
// tessellator sets it when it starts; unset, regions carry no job.
typedef std::function<DB::Tag(DB::Transaction*, DB::Tag, const GAPLIB::Default_gap_context&,
                              uint32_t, DB::Tag, uint32_t, const Bbox2d&, uint32_t, uint32_t)>
    Tessellation_job_maker;
Tessellation_job_maker& tessellation_job_maker();

class Ffsreg_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    // Offers the static region builder to the approximation module.
    bool init();
    void exit();
    static GAP::Static_region_list* create_static_region_list(const GAPLIB::Default_gap_context& context);
};

} // namespace FFSREG
} // namespace QV

#endif
