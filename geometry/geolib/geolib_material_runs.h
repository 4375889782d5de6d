// The run-length material indexes of a mesh's triangles as the reordering and sorting code
// reads and rewrites them, and the in-place permutation of fixed-size records they share.
#ifndef GEOMETRY_GEOLIB_GEOLIB_MATERIAL_RUNS_H
#define GEOMETRY_GEOLIB_GEOLIB_MATERIAL_RUNS_H

#include "base/attr/attribute.h"
#include "scene/element/scene_object_tri.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV {
namespace GEOLIB {

// The mesh's own material runs; null when it has none.
ATTR::Rle_uint_array* material_runs(SCENE::Object_tri& mesh);
const ATTR::Rle_uint_array* material_runs(const SCENE::Object_tri& mesh);

// The material of every one of n triangles. Runs that end beyond the triangles are cut and
// triangles past the last run take its value, as a lookup in the runs would give them.
std::vector<uint32_t> expand_runs(const ATTR::Rle_uint_array& runs, uint32_t n);

// New record i is old record order[i]; order names each of the n records once.
void permute_records(char* data, size_t record_size, const uint32_t* order, size_t n);

// Whether order names each of 0 .. n - 1 exactly once.
bool is_permutation(const uint32_t* order, size_t n);

// Frees the values of every attribute computed on first use, which a new order makes stale.
void flush_on_demand_attributes(SCENE::Object_tri& mesh);

} // namespace GEOLIB
} // namespace QV

#endif
