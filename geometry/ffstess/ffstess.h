// Module "FFSTESS": tessellation of free-form surfaces into triangle meshes. Starting it
// registers the job '*FTe' for reading back and offers the approximation framework its
// tessellation job and its grid tessellation of dynamic regions.
#ifndef GEOMETRY_FFSTESS_FFSTESS_H
#define GEOMETRY_FFSTESS_FFSTESS_H

#include "base/system/module.h"
#include "geometry/ffstess/ffstess_impl.h"

namespace QV {
namespace FFSTESS {

class Ffstess_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init();
    void exit();
    // Stores a shared, local tessellation job for one range of one surface of the context's
    // leaf and returns its tag; the second argument plays no part.
    static DB::Tag create_ffs_tessellation_job(DB::Transaction* transaction, DB::Tag,
                                               const GAPLIB::Default_gap_context& context,
                                               uint32_t surface, DB::Tag curve_tag,
                                               uint32_t region, const Bbox2d& range,
                                               uint32_t count_u, uint32_t count_v);
};

} // namespace FFSTESS
} // namespace QV

#endif
