// The faces around a region of a triangle/quad mesh, found through the mesh's dual graph: the
// faces across the region's border edges and those that touch it only at a corner, with one
// byte of flags each (bits 0-3 the edges it shares with the region, bits 4-7 its corners on
// the region's border, 255 a face of the region), and the derivative sums a border face adds
// to the region's vectors.
#ifndef GEOMETRY_TRIQREG_TRIQREG_BORDER_H
#define GEOMETRY_TRIQREG_TRIQREG_BORDER_H

#include "geometry/topology/topology_dual.h"
#include "scene/element/scene_object_tri.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace TRIQREG {

const uint8_t REGION_FACE = 255;

struct Region_border {
    // One byte per triangle, then one per quad.
    std::vector<uint8_t> flags;
    // Face references (bit 31 for a quad) of the outside faces that touch the region, each
    // once, in the order they were first touched.
    std::vector<uint32_t> faces;
    uint32_t triangles = 0;

    uint8_t& flag(uint32_t face_reference);
};

// Flags and the border list of the region's faces (references, bit 31 for quads) in mesh.
// The dual graph's quad records are read only from a '_TDq' element. Face references and
// neighbour words past the mesh are passed over; walks around a vertex stop after as many
// steps as the mesh has faces, so a broken graph cannot hold them.
void collect_base_border_faces(const SCENE::Object_tri& mesh, const TOPOLOGY::Dual_tri& dual,
                               const uint32_t* faces, uint32_t count, Region_border* border);

// Adds the texture-space derivatives of one triangle (vector numbers v) to the derivative
// pairs of its corners' targets (remap[v] when remap is given; 0xFFFFFFFF skips the corner),
// counting each addition. A triangle whose texture coordinates are degenerate adds nothing.
void add_face_derivatives(const uint32_t v[3], const SCENE::Vector3* positions, size_t position_count,
                          const float* texture, size_t texture_count, uint32_t stride,
                          qv::math::Vector<float, 3>* values, std::vector<unsigned int>* counts,
                          const std::vector<uint32_t>* remap);

} // namespace TRIQREG
} // namespace QV

#endif
