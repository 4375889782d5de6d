// Turning a finished <mesh> or <convex_mesh> into one scene object: a triangle object when it
// holds only triangles, strips and fans, else a polygon object. Every list is checked before
// it contributes anything: a VERTEX input, offsets that are not negative, a "p" of exactly
// the length its count (or its "vcount") asks for, and every index inside its source. A list
// that fails is left out with an error naming it; the others still build.
#ifndef IMPEXP_COLLADA_IMPDAE_MESH_H
#define IMPEXP_COLLADA_IMPDAE_MESH_H

#include "impexp/collada/impdae_elements.h"

#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace SCENE {
class Object;
}
namespace COLLADA {

struct Mesh_result {
    // Owned by the caller; null when the mesh has no usable positions or no primitive.
    SCENE::Object* object = nullptr;
    // The distinct material symbols in first-use order, and one entry per primitive.
    std::vector<std::string> material_symbols;
    std::vector<uint32_t> material_indexes;
};

Mesh_result create_object_from_mesh(const Base_mesh& mesh);

// The floats of a mesh-local source, with its accessor's stride and count checked against
// them; null (with an error) when the source cannot be used.
const std::vector<float>* source_floats(const Base_mesh& mesh, const std::string& url,
                                        unsigned* stride, unsigned* count,
                                        unsigned* offset = nullptr);

} // namespace COLLADA
} // namespace QV

#endif
