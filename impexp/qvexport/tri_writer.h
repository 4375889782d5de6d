// What the triangle object writer's unit offers beside the exportable itself: the older
// trilist form and the small mesh checks of the format.
#ifndef IMPEXP_QVEXPORT_TRI_WRITER_H
#define IMPEXP_QVEXPORT_TRI_WRITER_H

#include "db/core/types.h"
#include "scene/element/scene_object_tri.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace SCENE {
template <typename T> class Access_object;
}
namespace EXPQV {

class File_context;

// The older trilist form of a triangle object: positions, normals and texture vectors in one
// shared vector block and each vertex a tuple of indexes into it. The object writer writes
// the newer form; this one is for readers that take only the older.
void write_old_trilist(File_context* context, DB::Tag tag);

// Whether `count` vectors from `first` on have no third component to speak of (at most
// 0.0001 in magnitude); true for `first` 0, as the format's first list is positions.
bool is_tex_2dim(const std::vector<SCENE::Vector3>& vectors, size_t count, size_t first);
// Whether some attribute of the object is shared between corners and bound per vertex.
bool has_shared_attribs(const SCENE::Access_object<SCENE::Object_tri>& access);
// The writer never assumes that positions and attributes share their vectors.
inline bool has_perfect_vector_sharing(const SCENE::Access_object<SCENE::Object_tri>&) { return false; }
// Values within 1e-5 of zero written as zero (a NaN stays a NaN).
float improve(float x);
// One warning per triangle with the position and normal of each corner, for a mesh the
// writer cannot make sense of.
void dump_tris(const SCENE::Access_object<SCENE::Object_tri>& access);

} // namespace EXPQV
} // namespace QV

#endif
