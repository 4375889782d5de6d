// Module "TRIANGULATE": polygon meshes into triangle (or triangle/quad) meshes. It offers the
// approximation module the polygon triangulation job of every polygon object, and two direct
// conversions: a polygon object into a standalone triangle mesh, and a triangle/quad mesh
// into a triangle mesh whose quads are split by the quad rule below.
#ifndef GEOMETRY_TRIANGULATE_TRIANGULATE_H
#define GEOMETRY_TRIANGULATE_TRIANGULATE_H

#include "base/system/module.h"
#include "db/core/types.h"
#include "geometry/geolib/geolib_attr_creator.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"

#include <cstdint>

namespace QV {
namespace DB {
class Transaction;
}
namespace SERIAL {
class Deserialization_manager;
}
namespace TRIANGULATE {

class Poly_triangulation_job;

// How the quad rule cuts a quad (corners 0..3).
enum Quad_split {
    QUAD_KEEP,       // stays a quad
    QUAD_DIAGONAL_02, // (0, 1, 2), (0, 2, 3)
    QUAD_DIAGONAL_13, // (0, 1, 3), (1, 2, 3)
    QUAD_FOLDED_1,   // (0, 1, 2), (1, 3, 2)
    QUAD_FOLDED_0    // (0, 1, 2), (0, 3, 1)
};

// The quad rule: corner normals Nk = e(k-1) x ek of the edges ek = P(k+1) - Pk. A quad whose
// corners 1 and 3 bend the same way is cut along 0-2, or stays a quad when keep is set and
// corners 0 and 2 agree too; otherwise along 1-3 when corners 0 and 2 agree; otherwise (a
// bowtie or a fold) by the plane of corner 1.
Quad_split quad_split_rule(const SCENE::Vector3 p[4], bool keep);
// The two triangles of a split, as corner numbers.
void quad_split_triangles(Quad_split split, uint16_t out[2][3]);

// The context of one quad split: the quad's corners in a triangle/quad mesh, and the mesh
// that receives its triangles.
struct Quadtess_data {
    const SCENE::Access_object<SCENE::Object_triquad>* object = nullptr;
    SCENE::Object_tri* output = nullptr;
    GEOLIB::Prim_attr_creator* materials = nullptr;
    uint32_t quad_index = 0;
    const uint32_t* corners = nullptr;

    // Corner k's position (the origin for a vertex number past the vectors).
    SCENE::Vector3 position(unsigned k) const;
    void add_tri(uint16_t i0, uint16_t i1, uint16_t i2);
};

// Splits the context's quad; false when it stays a quad (nothing emitted), true when two
// triangles went to the context's add_tri.
template <typename Data>
bool triangulate_quad(Data* data, bool keep)
{
    SCENE::Vector3 p[4];
    for (unsigned k = 0; k < 4; ++k)
        p[k] = data->position(k);
    const Quad_split split = quad_split_rule(p, keep);
    if (split == QUAD_KEEP)
        return false;
    uint16_t tris[2][3];
    quad_split_triangles(split, tris);
    for (const auto& t : tris)
        data->add_tri(t[0], t[1], t[2]);
    return true;
}

class Triangulate_module : public SYSTEM::IModule {
public:
    static SYSTEM::Module_registration_entry* get_instance();
    // Registers the job class and offers the job to the approximation module.
    bool init();
    void exit();
    static void register_classes(SERIAL::Deserialization_manager* manager);

    // The triangulation job of a polygon object: quads stay quads unless triangles_only; flag
    // travels with the job. The job is shared; the caller stores it.
    static Poly_triangulation_job* create_poly_triangulation_job(DB::Transaction* transaction,
                                                                 DB::Tag tag, bool triangles_only,
                                                                 bool flag);
    // A standalone triangle mesh of the polygon object, owned by the caller; null for an object
    // that takes its vectors from another, has fewer than 2 vectors or no primitives.
    static SCENE::Object_tri* triangulate_poly_mesh(DB::Transaction* transaction,
                                                    const SCENE::Object_poly* polygon);
    // A triangle mesh sharing the triangle/quad mesh's vectors, its quads split; owned by the
    // caller. Vertex attributes are not carried over.
    static SCENE::Object_tri* triangulate_triquad(const SCENE::Access_object<SCENE::Object_triquad>& object);
    static bool triangulate_quad(Quadtess_data* data);
};

} // namespace TRIANGULATE
} // namespace QV

#endif
