// Module "GAP": the entry of the approximation framework. The traversal calls it per object
// leaf to store the leaf's preprocessing and dual graph jobs and its two region-list jobs;
// nothing is computed until a job's tag is read.
#ifndef GEOMETRY_GAP_GAP_H
#define GEOMETRY_GAP_GAP_H

#include "base/system/module.h"
#include "db/core/access.h"
#include "geometry/gap/gap_jobs.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "scene/element/scene_object_tri.h"
#include "scene/traverse/traverse_leaves.h"

#include <memory>

namespace QV {
namespace CONFIG {
class Config_registry;
}
namespace GAP {

class Gap_module : public SYSTEM::IModule {
public:
    Gap_module();
    ~Gap_module() override;
    static SYSTEM::Module_registration_entry* get_instance();
    bool init();
    void exit();

    // Stores the leaf's preprocessing and dual graph jobs in the object's transaction and
    // points the leaf at them.
    static void create_preprocess_jobs(const DB::Access<SCENE::Object>& object, uint32_t leaf_index,
                                       TRAVERSE::Leaf_object* leaf);
    static void create_preprocess_jobs_for_animated_mesh(DB::Transaction* transaction, DB::Tag,
                                                         uint32_t, TRAVERSE::Leaf_object* leaf);
    // A new job for a free-form object that needs conversion, else null; the caller stores it.
    static To_bezier_job* convert_to_bezier_job(DB::Transaction* transaction, DB::Tag object);
    static DB::Tag create_static_region_list_job(DB::Transaction* transaction, DB::Tag scene,
                                                 uint32_t leaf_index, bool shared);
    static DB::Tag create_dynamic_region_list_job(DB::Transaction* transaction, DB::Tag scene,
                                                  uint32_t leaf_index);

    // Moves a mesh in place: points by `points` (divided by w unless it is 0 or 1), normals by
    // the rows of `normals`, motion by the upper 3 x 3 of `points`.
    static void transform(const Matrix4x4d& points, const Matrix4x4d& normals,
                          SCENE::Object_tri* mesh, bool recompute_bboxes);
    // New triangle i is old triangle permutation[i], per-triangle data and material runs
    // moving along; then, when asked, the vectors are renumbered in first-use order if that
    // lowers the index spread by more than threshold. True when the vectors were renumbered.
    static bool reorder(SCENE::Object_tri* mesh, const uint32_t* permutation, bool reorder_vectors,
                        float threshold);
    // Gives the mesh derivatives computed on first use (its parents are read through the
    // transaction, which may be null for a mesh without them).
    static void attach_derivatives(SCENE::Object_tri* mesh, DB::Transaction* transaction);

    // The tuning values from a configuration; a value that is missing, of no usable type, or
    // not a positive size keeps its default (with a warning for a bad one).
    static GAPLIB::Approx_settings read_settings(const CONFIG::Config_registry* config);
    static void register_classes(SERIAL::Deserialization_manager* manager);

private:
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};

} // namespace GAP
} // namespace QV

#endif
