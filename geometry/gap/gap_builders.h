// What the approximation module calls in the tessellators: region builders per object kind
// and the preprocessing jobs of polygon and triangle/quad meshes. Each tessellator module fills
// its entries when it starts; an entry left empty makes the module report the kind as not
// supported and give an empty list, or no job.
#ifndef GEOMETRY_GAP_GAP_BUILDERS_H
#define GEOMETRY_GAP_GAP_BUILDERS_H

#include "geometry/gap/gap_dynamic_region.h"
#include "geometry/gap/gap_static_region.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "sched/jobs/job.h"

#include <functional>

namespace QV {
namespace GAP {

struct Builders {
    typedef std::function<Static_region_list*(const GAPLIB::Default_gap_context&)> Static_builder;
    typedef std::function<Dynamic_region_list*(const GAPLIB::Dynamic_region_context&)>
        Dynamic_builder;

    Static_builder ffs_static, triq_static, sds_static;
    Dynamic_builder ffs_dynamic, triq_dynamic, sds_dynamic;
    // (transaction, polygon object, weld, flag): the triangulation job, never null.
    std::function<SCHED::Job*(DB::Transaction*, DB::Tag, bool, bool)> poly_triangulation;
    // (transaction, mesh, check): the preparation job; null when the checked mesh needs none.
    std::function<SCHED::Job*(DB::Transaction*, DB::Tag, bool)> triq_preprocessing;
};

// Filled while modules start, before any job runs; read without locking.
Builders& get_builders();

} // namespace GAP
} // namespace QV

#endif
