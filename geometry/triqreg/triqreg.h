// Module "TRIQREG": turns a triangle or triangle/quad mesh into tessellation work for the
// approximation module: the preprocessing job of a mesh, static regions (each naming the
// stored job that tessellates it and, for meshes without normals, the job that gives it flat
// normals) and dynamic regions for the ray tracer. It registers the classes of its jobs and
// regions so that they can be recreated from their stream forms.
#ifndef GEOMETRY_TRIQREG_TRIQREG_H
#define GEOMETRY_TRIQREG_TRIQREG_H

#include "base/system/module.h"
#include "geometry/gap/gap_dynamic_region.h"
#include "geometry/gap/gap_static_region.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "sched/jobs/job.h"

namespace QV {
namespace TRIQREG {

class Triqreg_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    // Registers the job and region classes and offers the builders to the approximation module.
    bool init();
    void exit();
    // Shared as asked and local; not stored.
    static SCHED::Job* create_face_normal_job(DB::Transaction* transaction, DB::Tag tag, bool shared);
    // Shared and local, not stored; null when check is set and the mesh is already in the
    // renderers' layout with welding off (or is no mesh).
    static SCHED::Job* create_preprocessing_job(DB::Transaction* transaction, DB::Tag tag, bool check);
    // A new list, the caller's; empty for an object that is not a mesh or has no face.
    static GAP::Static_region_list* create_static_region_list(const GAPLIB::Default_gap_context& context);
    // A new list, the caller's; empty for an object that is not a mesh or has no face.
    static GAP::Dynamic_region_list* create_dynamic_region_list(const GAPLIB::Dynamic_region_context& context);
};

} // namespace TRIQREG
} // namespace QV

#endif
