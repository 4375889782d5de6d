// The drawing order of a frame's objects: opaque ones first, nearest first, so that hidden
// pixels fail the depth test early; then transparent ones, farthest first, for blending. An
// object whose depth is not a number sorts last within its group.
#ifndef HWRENDER_GPURENDER_HW_OBJECT_SORT_H
#define HWRENDER_GPURENDER_HW_OBJECT_SORT_H

#include "scene/traverse/traverse_leaf.h"

#include <cstddef>
#include <vector>

namespace QV {
namespace HWLIB {

struct Sort_entry {
    TRAVERSE::Leaf_id leaf;
    // Distance from the camera along its view.
    double depth = 0.0;
    bool transparent = false;
};

// Sorts in place and returns the count of leading opaque entries.
std::size_t sort_scene_objects(std::vector<Sort_entry>* entries);

} // namespace HWLIB
} // namespace QV

#endif
