// Matrix and box arithmetic of the traversal in the row-vector convention: a point is a row
// vector times the matrix and the translation is the last row.
#ifndef SCENE_TRAVERSE_TRAVERSE_MATH_H
#define SCENE_TRAVERSE_TRAVERSE_MATH_H

#include "scene/element/bbox.h"
#include "scene/traverse/traverse_leaves.h"

namespace QV {
namespace TRAVERSE {

// Inverts in place by LU decomposition with partial pivoting; false, the matrix unchanged,
// when it is singular or not finite.
bool invert(Matrix4d* matrix);

// The smallest box holding the eight corners transformed as points (divided by w when w is
// not 1); an empty box stays empty.
SCENE::Bbox transform_point(const Matrix4d& matrix, const SCENE::Bbox& box);
// The same with the corners transformed as vectors (no translation).
SCENE::Bbox transform_vector(const Matrix4d& matrix, const SCENE::Bbox& box);
// Union of two boxes; empty boxes add nothing.
void insert(SCENE::Bbox* box, const SCENE::Bbox& other);

} // namespace TRAVERSE
} // namespace QV

#endif
