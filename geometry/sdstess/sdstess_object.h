// The road between scene elements and the refinement: the control mesh of a subdivision-surface
// object, whole or one region of it with the ring of faces around it, and the triangle object
// a refined surface becomes.
#pragma once

#include "geometry/sdstess/sdstess_surface.h"
#include "scene/element/scene_object_sds.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace SERIAL {
class Serializer;
class Deserializer;
} // namespace SERIAL
namespace SDSTESS {

// Faces of one region: its own triangles and quads first, then the ring faces that only lend
// the rules their neighbourhood, one ring flag byte per ring face (bits 0-3: edges shared
// with the region, 4-7: corners touching it). Empty: the whole object.
struct Base_region {
    std::vector<uint32_t> tri_faces;
    std::vector<uint32_t> quad_faces;
    std::vector<uint8_t> tri_ring_flags;
    std::vector<uint8_t> quad_ring_flags;

    bool empty() const
    {
        return tri_faces.empty() && quad_faces.empty() && tri_ring_flags.empty() && quad_ring_flags.empty();
    }
    uint32_t own_tris() const { return uint32_t(tri_faces.size() - tri_ring_flags.size()); }
    uint32_t own_quads() const { return uint32_t(quad_faces.size() - quad_ring_flags.size()); }

    // Four counted arrays: triangles, quads, triangle ring flags, quad ring flags.
    void serialize(SERIAL::Serializer* serializer) const;
    // Counts the rest of the input cannot hold, or more ring flags than faces of their kind,
    // fail the reader and leave the region empty.
    void deserialize(SERIAL::Deserializer* deserializer);
    bool operator==(Base_region const& other) const
    {
        return tri_faces == other.tri_faces && quad_faces == other.quad_faces &&
               tri_ring_flags == other.tri_ring_flags && quad_ring_flags == other.quad_ring_flags;
    }
};

// The control mesh of `object` with the given vectors (those of its vector-source root):
// positions, each base face's edge creases, the corner vectors and the material index of
// every face (attributes 39 and 40; a kind without them gets 0, and neither gives none).
// With a non-empty region, only the region's faces in its order, the ring faces counted as
// such. Region face numbers the object does not have, and creases past the object's crease
// values, are dropped with a line in `warnings`.
Control_mesh control_mesh_of(SCENE::Object_sds const& object, std::vector<SCENE::Vector3> const& vectors,
                             Base_region const* region, std::vector<std::string>* warnings);

// A new triangle object from a refined surface: its vectors, the normals (attribute 37) and,
// when the mesh has materials, the material of every triangle (attribute 39).
SCENE::Object_tri* make_object_tri(Triangle_mesh const& mesh);

} // namespace SDSTESS
} // namespace QV
