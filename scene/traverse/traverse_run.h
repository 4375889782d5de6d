// The full traversal: flattens the scene graph below a root group into a fresh traversed scene
// (leaf tables of objects, lights, sub-assemblies and moving groups, the camera leaf and the
// inheritance tree). Problems skip the offending element with a numbered warning; the walk
// never fails as a whole, and it keeps its own stack so that deep graphs cost no call depth.
//
//   Scene* scene = new Scene;
//   do_traverse(scene, "host", transaction, assembly, scene_tag, true, root, camera, options);
//   transaction->store(scene_tag, scene, nullptr, DB::Tag(), 255, DB::JOURNAL_ALL, 255);
#ifndef SCENE_TRAVERSE_TRAVERSE_RUN_H
#define SCENE_TRAVERSE_TRAVERSE_RUN_H

#include "base/attr/attribute_set.h"
#include "db/core/transaction.h"
#include "scene/element/options.h"
#include "scene/traverse/traverse_inherit.h"
#include "scene/traverse/traverse_scene_element.h"
#include "scene/traverse/traverse_select.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace QV {
namespace TRAVERSE {

// The most scene-graph nodes one traversal visits. Nodes are counted once per path, so a graph
// that shares subtrees can name far more than its file holds; a leaf record takes about 1 KB.
constexpr std::size_t default_traversal_visit_bound = std::size_t(1) << 22;

// Fills the empty scene: advances its versions, traverses the graph below root, then finds the
// camera through camera_instance when the graph did not reach it (top level only). `assembly`
// names the scene's owner in messages; `name` is the caller string handed on to jobs. Nodes
// past `visit_bound` are skipped with error 40.
void do_traverse(Scene* scene, const std::string& name, DB::Transaction* transaction,
                 DB::Tag assembly, DB::Tag scene_tag, bool top_level, DB::Tag root,
                 DB::Tag camera_instance, DB::Tag options,
                 std::size_t visit_bound = default_traversal_visit_bound);

// A new, never traversed scene for the caller to store.
Scene* create_empty_scene();

// Bit i set when reserved flag attribute i (0 to 25) is present and true.
std::uint32_t collect_flags(const ATTR::Attribute_set& attributes);

// Bit i set when reserved flag attribute i is present.
std::uint32_t collect_flags_present(const ATTR::Attribute_set& attributes);

// The materials the inherited "material" attribute names, in order, leaving out tags that do
// not open as materials (warnings 6, 8 and 22; 8 not when quiet); sizes the function lists of
// the types some material has a shader of. `propagation`, when given, gets the attribute's.
void read_materials(DB::Transaction* transaction, const Leaf_inh& inh, bool quiet,
                    Leaf_material* material, std::vector<DB::Tag>* materials,
                    std::uint32_t* propagation);

// The raster area of a world box; a box reaching behind the camera covers the whole screen.
float raster_area(const Matrix4d& raster, const SCENE::Bbox& box);

// The camera's world-to-raster matrix, looked up once per run of selects.
struct Select_raster {
    bool tried = false;
    bool have = false;
    Matrix4d matrix;
};

// The child the select of info shows now, all ones for none. A selector whose data is out of
// date is brought up to date first.
std::uint32_t choose_select_child(DB::Transaction* transaction, const Scene& scene,
                                  const Inheritance_tree& tree, const OPTIONS::Options* options,
                                  const Select_info& info, Select_raster* raster);

} // namespace TRAVERSE
} // namespace QV

#endif
