// The jobs that make an object leaf's geometry: preprocessing of the object, its face
// adjacency (dual graph) and its static and dynamic region lists. They belong to the geometry
// approximation, which stands above this floor and lends them to the traversal by installing
// them at its start (and removing them at its exit). A traversal without them leaves a leaf's
// job tags at 0 and its source at the object's own tag.
#ifndef SCENE_TRAVERSE_TRAVERSE_GEOMETRY_JOBS_H
#define SCENE_TRAVERSE_TRAVERSE_GEOMETRY_JOBS_H

#include "db/core/transaction.h"
#include "db/core/types.h"
#include "scene/element/scene_object.h"
#include "scene/traverse/traverse_leaves.h"

#include <cstdint>

namespace QV {
namespace TRAVERSE {

class Geometry_jobs {
public:
    virtual ~Geometry_jobs() = default;
    // Points the leaf's source at the object's preprocessing job, when its kind has one, and
    // sets its dual-graph job; both are stored for reference counting.
    virtual void create_preprocess_jobs(DB::Transaction* transaction, DB::Tag object,
                                        std::uint32_t leaf_index, Leaf_object* leaf) = 0;
    // The same for an animated mesh: jobs of its own, shared with nobody.
    virtual void create_preprocess_jobs_for_animated_mesh(DB::Transaction* transaction,
                                                          DB::Tag scene, std::uint32_t leaf_index,
                                                          Leaf_object* leaf) = 0;
    virtual DB::Tag create_static_region_list_job(DB::Transaction* transaction, DB::Tag scene,
                                                  std::uint32_t leaf_index, bool shared) = 0;
    virtual DB::Tag create_dynamic_region_list_job(DB::Transaction* transaction, DB::Tag scene,
                                                   std::uint32_t leaf_index) = 0;
};

// Null removes them. The installer keeps the object alive while it is installed.
void install_geometry_jobs(Geometry_jobs* jobs);
Geometry_jobs* get_geometry_jobs();

// Whether two approximation records are equal: the floats by exact comparison (a NaN differs
// from itself), then the method and sharpness bytes.
bool same_approximation_record(const SCENE::Approx& a, const SCENE::Approx& b);

// Whether two occurrences of one object may share one tessellation: the same approximation
// (a NaN never equals), not a view-dependent one, and for free-form objects the same for
// their trimming curves.
bool can_share_tessellation(const Leaf_object& a, const Leaf_object& b, unsigned int class_id);

} // namespace TRAVERSE
} // namespace QV

#endif
