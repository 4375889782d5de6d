// Module "TRIQREG": turns a triangle or triangle/quad mesh into static regions for the
// approximation module, each naming the stored job that tessellates it, and registers the
// tessellation job's class so that a job can be recreated from its stream form.
#ifndef GEOMETRY_TRIQREG_TRIQREG_H
#define GEOMETRY_TRIQREG_TRIQREG_H

#include "base/system/module.h"
#include "geometry/gap/gap_static_region.h"
#include "geometry/gaplib/gaplib_gap_context.h"

namespace QV {
namespace TRIQREG {

class Triqreg_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    // Registers the job class and offers the static region builder to the approximation module.
    bool init();
    void exit();
    // A new list, the caller's; empty for an object that is not a mesh or has no face.
    static GAP::Static_region_list* create_static_region_list(const GAPLIB::Default_gap_context& context);
};

} // namespace TRIQREG
} // namespace QV

#endif
