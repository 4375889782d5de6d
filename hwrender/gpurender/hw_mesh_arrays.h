// Scene meshes as the driver draws them: the arrays of one triangle mesh with the vertex
// attributes its materials ask for, and the index ranges of its material runs, clamped to the
// mesh.
#ifndef HWRENDER_GPURENDER_HW_MESH_ARRAYS_H
#define HWRENDER_GPURENDER_HW_MESH_ARRAYS_H

#include "hwrender/hwlib/hw_mesh.h"
#include "hwrender/hwlib/hw_scene_context.h"
#include "scene/element/access_object.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace SCENE {
class Object_tri;
}
namespace HWLIB {

// Owns what its Prim_arrays point at, so it is never copied.
struct Mesh_arrays {
    Mesh_arrays() = default;
    Mesh_arrays(const Mesh_arrays&) = delete;
    Mesh_arrays& operator=(const Mesh_arrays&) = delete;
    Mesh_arrays& operator=(Mesh_arrays&&) = default;

    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<float> texcoords[4];
    std::vector<float> derivatives;
    std::vector<std::uint32_t> indices;
    Prim_arrays arrays;
    // The attributes the arrays hold; normals are always there, from the mesh or averaged.
    Vertex_attribute_set held;
    // Whether the normals are the mesh's own rather than averaged from its faces.
    bool mesh_normals = false;
};

// The arrays of a mesh (its vectors read through the access, so from the root of a vector
// chain) with the wanted attributes the mesh has: normals, derivatives (only with a texture
// space 0 of more than one dimension), texture spaces 0 to 3. Values per vector index the
// vectors; as soon as one wanted attribute is per corner, every corner becomes a vertex of
// its own. Without usable normals the vertices get normals averaged from the faces around
// them (weighted by area). A triangle with a corner that names no vector becomes degenerate,
// so no draw reads past the vertices and the triangles keep their numbers for material runs.
// False (nothing to draw) for at most one vector or no whole triangle.
bool setup_mesh_arrays(const SCENE::Access_object<SCENE::Object_tri>& mesh, const Vertex_attribute_set& wanted,
                       Mesh_arrays* out);

// A material run [first, end) of a mesh with `index_count` indices, cut to the mesh and to
// whole triangles. False (nothing to draw) when the run starts past the mesh or is empty.
bool clamp_run(std::uint64_t first, std::uint64_t end, std::uint32_t index_count, std::uint32_t* out_first,
               std::uint32_t* out_end);

struct Material_run {
    std::uint64_t first = 0, end = 0; // indices, before clamping
    std::uint32_t material = 0;
};

// The index ranges of a region: with a material index other than all ones, or without
// per-face materials, one range over the whole mesh; otherwise one range per run of the
// per-face materials (their ends count triangles), in order.
std::vector<Material_run> material_runs(std::uint32_t material_index, const ATTR::Rle_uint_array* per_face,
                                        std::uint32_t index_count);

} // namespace HWLIB
} // namespace QV

#endif
