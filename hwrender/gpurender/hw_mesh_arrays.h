// Scene meshes as the driver draws them: the arrays of one triangle mesh with smooth normals,
// and the index ranges of material runs, clamped to the mesh.
#ifndef HWRENDER_GPURENDER_HW_MESH_ARRAYS_H
#define HWRENDER_GPURENDER_HW_MESH_ARRAYS_H

#include "hwrender/hwlib/hw_mesh.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace SCENE {
class Object_tri;
}
namespace HWLIB {

// Owns what its Prim_arrays point at.
struct Mesh_arrays {
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<std::uint32_t> indices;
    Prim_arrays arrays;
};

// Positions and corners of the mesh, with per-vertex normals averaged from the faces around
// each vertex (weighted by area). A corner naming no vertex drops its triangle, so no draw
// reads past the vertices.
void make_mesh_arrays(const SCENE::Object_tri& mesh, Mesh_arrays* out);

// A material run [first, end) of a mesh with `index_count` indices, cut to the mesh and to
// whole triangles. False (nothing to draw) when the run starts past the mesh or is empty.
bool clamp_run(std::uint64_t first, std::uint64_t end, std::uint32_t index_count, std::uint32_t* out_first,
               std::uint32_t* out_end);

} // namespace HWLIB
} // namespace QV

#endif
