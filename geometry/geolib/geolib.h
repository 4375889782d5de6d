// The mesh library's entry: stateless operations on triangle meshes read through their access
// objects. Each returns a new mesh that the caller owns or attaches attributes to a target the
// caller owns; none changes its input.
#ifndef GEOMETRY_GEOLIB_GEOLIB_H
#define GEOMETRY_GEOLIB_GEOLIB_H

#include "base/cont/array.h"
#include "base/system/module.h"
#include "geometry/geolib/geolib_weld.h"
#include "qv/math.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace GEOLIB {

class Geolib_module : public SYSTEM::IModule {
public:
    // Starts the module under its name; the first start registers the derivative attribute
    // for recreation by class id.
    static SYSTEM::Module_registration_entry* get_instance();
    bool init();
    void exit() {}
    static void register_classes(SERIAL::Deserialization_manager* manager);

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
    // Attaches derivatives computed on first use to target, unless the mesh has no texture
    // space 0 of two coordinates or more, or already carries computed derivative values.
    static void attach_derivatives(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                                   SCENE::Object_tri* target);

    // New triangle i is old triangle permutation[i], which must name every triangle once
    // (otherwise nothing changes); per-primitive and per-vertex values move along, and so do
    // the material runs when reorder_materials is set.
    static void reorder_triangles(SCENE::Object_tri* mesh, const uint32_t* permutation,
                                  bool reorder_materials);
    // Renumbers the vectors in the order the triangles first use them, when that lowers the
    // index spread by more than the fraction gain; true when it did.
    static bool reorder_vectors_from_triangles(SCENE::Object_tri* mesh, float gain);
    // Whether each material index below materials occupies one stretch of runs and no run
    // names one at or above it.
    static bool is_material_sorted(const SCENE::Object_tri& mesh, uint32_t materials);
    // Groups the triangles by material in increasing order, keeping their order within a
    // material; indexes at or above materials count as 0.
    static void sort_triangles_by_material(SCENE::Object_tri* mesh, uint32_t materials);

    // Attaches a copy of every per-vertex attribute object of source, index lists included.
    static void copy_vertex_attributes(const SCENE::Object& source, SCENE::Object* target);
    // Appends the vectors of source's vectors object and copies its plain per-vector
    // attributes, sized for at least count vectors (a derivative attribute the target has
    // stays).
    static void copy_vectors(const SCENE::Access_object<SCENE::Object>& source, SCENE::Object* target,
                             unsigned int count);
    // copy_vectors, after which the target stands alone.
    static void unparent(const SCENE::Access_object<SCENE::Object>& source, SCENE::Object* target,
                         unsigned int count);
    // Appends source's own triangles with their materials (the target's triangles keep
    // theirs) and takes its boxes and maximum displacement.
    static void copy_triangles(const SCENE::Access_object<SCENE::Object_tri>& source, SCENE::Object_tri* target);
    // No indexed and no plain per-vertex attribute.
    static bool is_attribute_aligned(const SCENE::Object_tri& object);
    // Attribute-aligned and material-sorted.
    static bool is_hw_conform(const SCENE::Object_tri& mesh, uint32_t materials);
    // Makes target the aligned, material-sorted form of source, with derivatives, and points
    // source at it; a source that is both already leaves the target as it is.
    static void make_hw_conform(SCENE::Access_object<SCENE::Object_tri>& source, SCENE::Object_tri* target,
                                uint32_t materials);
};

} // namespace GEOLIB
} // namespace QV

#endif
