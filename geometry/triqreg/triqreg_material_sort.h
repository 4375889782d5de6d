// The face order in which every material of a triangle or triangle/quad mesh is one
// contiguous run, for region builders that put one material into each region. Faces are
// numbered triangles first, then quads; their materials come from the run-length arrays
// "obj_material_index" and "obj_quad_material_index".
#ifndef GEOMETRY_TRIQREG_TRIQREG_MATERIAL_SORT_H
#define GEOMETRY_TRIQREG_TRIQREG_MATERIAL_SORT_H

#include "base/attr/attribute.h"
#include "geometry/geolib/geolib_attr_creator.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace TRIQREG {

// False (outputs untouched) when the faces are grouped by material already: each material
// met in one contiguous run and none at or above `materials`. Otherwise true, with `order`
// listing the faces by ascending material (stored order within one) and `runs` one run per
// material that has faces. Out-of-range materials count as material 0, and so do the faces of
// a kind without material runs; faces past the end of their runs take the last run's
// material, runs past the faces are cut.
bool get_new_face_order_from_material_sort(const GEOLIB::Prim_attr_creator& materials, uint32_t material_count,
                                           uint32_t triangles, uint32_t quads, std::vector<uint32_t>* order,
                                           ATTR::Rle_uint_array* runs);

} // namespace TRIQREG
} // namespace QV

#endif
