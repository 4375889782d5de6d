// Tolerance welding of mesh sets: one combined material list for the meshes welded into one
// and each mesh's renumbering of its material indexes into it.
#ifndef GEOMETRY_WELD_WELD_H
#define GEOMETRY_WELD_WELD_H

#include "geometry/geolib/geolib_attributes.h"
#include "geometry/geolib/geolib_weld.h"
#include "geometry/weld/weld_eps_weld.h"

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

// Tolerance welding of one mesh into a new mesh the caller owns.
SCENE::Object_tri* weld_mesh(const SCENE::Access_object<SCENE::Object_tri>& mesh, bool align, float tolerance,
                             const Attribute_weld_options& options, Representative_type type);
// Tolerance welding of several meshes into one; with merge_materials their material lists
// become one "material" list and the triangles are renumbered into it.
SCENE::Object_tri* weld_mesh(const std::vector<GEOLIB::Welder_mesh_input>& meshes, bool align, float tolerance,
                             const Attribute_weld_options& options, bool merge_materials, Representative_type type);
// Groups the meshes by the discriminant (each joins the first group whose first mesh it is
// compatible with), welds each group with merged materials sorted by material, and appends
// one output and the tags of its sources per group.
void sort_and_weld_meshes(const std::vector<GEOLIB::Welder_mesh_input>& meshes, bool align, float tolerance,
                          const Attribute_weld_options& options, std::vector<SCENE::Object_tri*>& outputs,
                          std::vector<std::vector<DB::Tag>>& sources, const GEOLIB::Welder_discriminant& discriminant,
                          Representative_type type);

} // namespace WELD
} // namespace QV

#endif
