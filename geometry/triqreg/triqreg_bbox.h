// Boxes of single faces of a triangle/quad mesh, optionally mapped into another space, the
// boxes of their motion vectors, and a copy of a mesh that no longer shares its parent's
// vectors, for builders that read positions from the mesh itself.
//
// Faces are references: bit 31 clear names a triangle, bit 31 set a quad by the low 31 bits.
// A face or corner the mesh does not hold adds nothing to a box.
#ifndef GEOMETRY_TRIQREG_TRIQREG_BBOX_H
#define GEOMETRY_TRIQREG_TRIQREG_BBOX_H

#include "db/core/access.h"
#include "geometry/gap/gap_static_region.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_tri.h"

namespace QV {
namespace TRIQREG {

// The mesh's motion vectors (reserved attribute 38), or null.
const SCENE::Attribute_object* get_motion_attribute(const ATTR::Attribute_set* attributes);

// The corners' vector indexes of a face; 0 corners for a face the mesh does not hold.
uint32_t face_corners(const SCENE::Object_tri& mesh, uint32_t face, uint32_t corners[4]);

// Extends box by the face's corner positions (of the mesh's own vectors), mapped by transform
// when given.
void add_bbox(GAP::Bbox3f* box, const SCENE::Object_tri& mesh, uint32_t face, const GAP::Matrix4x4d* transform);
// Extends box by the first `steps` motion vectors of every corner of the face (not by the
// positions), mapped by transform when given.
void add_motion_bbox(GAP::Bbox3f* box, const SCENE::Object_tri& mesh, uint32_t face, unsigned steps,
                     const SCENE::Attribute_object* motion, const GAP::Matrix4x4d* transform);

// A copy of the mesh with its vectors, per-vector attributes, faces and material runs of its
// own and no parent; the caller's. Null when the access holds no triangle mesh.
SCENE::Object_tri* copy_and_unparent(const DB::Access<SCENE::Object>& mesh);

} // namespace TRIQREG
} // namespace QV

#endif
