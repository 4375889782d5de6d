// Tolerance welding of mesh sets: one combined material list for the meshes welded into one
// and each mesh's renumbering of its material indexes into it.
#ifndef GEOMETRY_WELD_WELD_H
#define GEOMETRY_WELD_WELD_H

#include "geometry/geolib/geolib_weld.h"

#include <map>
#include <vector>

namespace QV {
namespace WELD {

// An entry of a material map that has no material yet.
const unsigned int UNSET_MATERIAL = 0xFFFFFFFFu;

// maps gets one map per mesh, from the mesh's material index to a position in combined, to
// which the meshes' first materials are appended in mesh order and then every other material a
// triangle names, in order of first reference. An index beyond a mesh's material list is
// reported and maps to the mesh's first material, or to a fresh position beyond the list.
void reassign_materials(std::vector<GEOLIB::Welder_mesh_input> meshes, std::vector<std::map<unsigned, unsigned>>& maps,
                        std::vector<DB::Tag>& combined);

} // namespace WELD
} // namespace QV

#endif
