// What assimp reads from its OBJ and COLLADA test models, as a text scene file: a material
// per assimp material, every mesh in four forms (old, new text and new binary triangle list,
// polygon group) and an instance per placement with the node's world transform.
//
//   Assimp::Importer reader;
//   const aiScene* scene = reader.ReadFile(file, aiProcess_Triangulate);
//   std::vector<QV::IMPEXP::TESTING::Placed> placed;
//   const std::string text = QV::IMPEXP::TESTING::scene_text(*scene, &placed);
#ifndef IMPEXP_TESTING_ASSIMP_ASSIMP_SCENE_H
#define IMPEXP_TESTING_ASSIMP_ASSIMP_SCENE_H

#include <cstdint>
#include <string>
#include <vector>

struct aiMesh;
struct aiScene;

namespace QV {
namespace IMPEXP {
namespace TESTING {

// The OBJ and COLLADA files of assimp's test models.
std::vector<std::string> assimp_models();

// The shortest text that reads back; a float always with a point, since "-0" would scan as
// the integer 0.
std::string shortest_text(float value);
std::string shortest_text(double value);
uint32_t bits(float f);

// The corners of a mesh's triangles: faces of other sizes (points, lines) are not written.
std::vector<unsigned> triangles(const aiMesh& mesh);

struct Placed {
    unsigned mesh;
    double transform[16]; // row vectors: the translation in the last row
    std::string instance; // empty where the mesh has no triangle
};
// The meshes below the root with their world transforms, walked with a stack.
std::vector<Placed> placements(const aiScene& scene);

// Mesh `index` as object "mesh_<index>_<form>": 0 the old triangle list, 1 the new one in
// text, 2 the new one in binary (tagged), 3 a polygon group.
std::string object_text(const aiMesh& mesh, unsigned index, int form);

// The whole scene; `placed` (optional) receives the placements, each instance named where
// it was written.
std::string scene_text(const aiScene& scene, std::vector<Placed>* placed);

} // namespace TESTING
} // namespace IMPEXP
} // namespace QV

#endif
