// Module "GAPLIB": the approximation library that contexts, criteria and views belong to, and
// two small services of the tessellators.
#ifndef GEOMETRY_GAPLIB_GAPLIB_H
#define GEOMETRY_GAPLIB_GAPLIB_H

#include "base/system/module.h"
#include "scene/traverse/traverse_access.h"

namespace QV {
namespace GAPLIB {

class Gaplib_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    bool init() { return true; }
    void exit() {}

    // Further 4-to-1 splits left for each of count faces when the whole is to reach split
    // level `level` (at most 15).
    static unsigned get_face_split_level(unsigned count, unsigned level);
    // Object to camera of top-level object leaf `leaf`: its object-to-world matrix times
    // world_to_camera, or when that is null times the scene's camera leaf's world-to-camera
    // matrix (the identity when the scene has none). Points the scene's own object-leaf
    // accessor at the leaf.
    static TRAVERSE::Matrix4d get_obj2cam_transform(const TRAVERSE::Access_scene& scene,
                                                    unsigned leaf,
                                                    const TRAVERSE::Matrix4d* world_to_camera);
};

} // namespace GAPLIB
} // namespace QV

#endif
