// The mesh library's entry: stateless operations on triangle meshes read through their access
// objects. Each returns a new mesh that the caller owns or attaches attributes to a target the
// caller owns; none changes its input.
#ifndef GEOMETRY_GEOLIB_GEOLIB_H
#define GEOMETRY_GEOLIB_GEOLIB_H

#include "base/cont/array.h"
#include "geometry/geolib/geolib_weld.h"
#include "qv/math.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

namespace QV {
namespace GEOLIB {

class Geolib_module {
public:
    // Exact welding of one mesh: the welded mesh keeps the mesh's material indexes, material
    // list, flags and parameters. An empty mesh gives an empty mesh.
    static SCENE::Object_tri* weld_mesh(const SCENE::Access_object<SCENE::Object_tri>& mesh);
    // Exact welding of several meshes: materials are numbered by first use over the inputs
    // and the welded mesh's material list holds them in that order; flags and parameters come
    // from the first mesh welded. Null for an empty array.
    static SCENE::Object_tri* weld_mesh(const CONT::Array<Welder_mesh_input>& inputs);

    // Whether a vector is named at more than one triangle corner.
    static bool has_shared_vertices(const SCENE::Access_object<SCENE::Object_tri>& mesh);
    // Attaches per-vector normals to target: each vector takes the unit normal of the last
    // triangle naming it (zero for degenerate triangles and unused vectors).
    static void attach_face_normals(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                                    SCENE::Object_tri* target);
    // Adds the area-weighted normal of every triangle (and, for triangle/quad meshes, quad) to
    // its corners' entries of normals (one per vector, zeroed by the caller), then normalises
    // them. A refined mesh's triangles add to the corners that name the mesh's own vectors.
    static void get_geometric_mean_normals(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                                           qv::math::Vector<float, 3>* normals,
                                           const SCENE::Object_tri* refined);
};

} // namespace GEOLIB
} // namespace QV

#endif
