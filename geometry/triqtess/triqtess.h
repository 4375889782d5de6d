// Module "TRIQTESS": the triangle/quad tessellators, whose log lines carry its id, and vertex
// unsharing for meshes whose triangles each need normals of their own.
#ifndef GEOMETRY_TRIQTESS_TRIQTESS_H
#define GEOMETRY_TRIQTESS_TRIQTESS_H

#include "base/system/module.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

namespace QV {
namespace TRIQTESS {

class Triqtess_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init() { return true; }
    void exit() {}

    // A copy of the mesh's triangles in which every triangle has three vectors of its own
    // (positions and per-vector attributes copied, materials kept), owned by the caller; null
    // when no vector is named twice. Quads are not copied.
    static SCENE::Object_tri* unshare_vertices(const SCENE::Access_object<SCENE::Object_tri>& base);
};

} // namespace TRIQTESS
} // namespace QV

#endif
