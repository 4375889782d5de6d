// Module "SDSTESS": subdivision surfaces refined into triangle meshes. Starting it registers
// the job '*SSt' for reading back and offers the approximation framework the static region
// list of subdivision-surface leaves.
#ifndef GEOMETRY_SDSTESS_SDSTESS_H
#define GEOMETRY_SDSTESS_SDSTESS_H

#include "base/system/module.h"
#include "db/core/access.h"
#include "scene/element/scene_object_sds.h"

namespace QV {
namespace SDSTESS {

class Sdstess_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init();
    void exit();
    // The whole object refined `level` times (clamped to 0..15) into a new triangle object,
    // owned by the caller; the dual graph is not needed, the set-up finds neighbours itself.
    static SCENE::Object_tri* tessellate(SCENE::Object_sds const& object, DB::Transaction* transaction,
                                         unsigned level);
};

} // namespace SDSTESS
} // namespace QV

#endif
