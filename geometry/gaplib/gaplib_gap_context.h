// Approximation contexts: one object leaf of one traversed scene in one transaction, with the
// criteria that decide how finely it is tessellated and, for camera-dependent criteria, the
// object-to-camera transform and the view. A context lives on the stack of one job.
//
// Leaves are those of the top-level scene. The context reads them through its scene access's own
// object-leaf accessor, whose record stays valid while no other object read goes through it.
#ifndef GEOMETRY_GAPLIB_GAPLIB_GAP_CONTEXT_H
#define GEOMETRY_GAPLIB_GAPLIB_GAP_CONTEXT_H

#include "geometry/gaplib/gaplib_approx_evaluator.h"
#include "geometry/gaplib/gaplib_view.h"
#include "scene/traverse/traverse_access.h"

namespace QV {
namespace GAPLIB {

typedef qv::math::Matrix<double, 4, 4> Matrix4x4d;

// p x m for a point, divided by w unless w is exactly 0 or 1.
Vector3f transform_point(const Matrix4x4d& m, const Vector3f& p);

class Gap_context {
public:
    Gap_context(DB::Transaction* transaction, DB::Tag scene);
    virtual ~Gap_context() {}
    Gap_context(const Gap_context&) = delete;
    Gap_context& operator=(const Gap_context&) = delete;

    // Binds the context to a top-level object leaf; false (and no record bound) for an index
    // the scene does not hold.
    bool set_leaf(const unsigned& leaf);
    // The scene access's object-leaf accessor; its record is null while no leaf is bound.
    const TRAVERSE::Access_leaf_object& get_leaf_object() const { return *m_leaf; }
    // The bound leaf's record, or null.
    const TRAVERSE::Leaf_object* get_leaf_record() const { return m_leaf->get_record(); }
    // Null when the placed element has no name.
    const char* get_object_name() const;
    DB::Tag get_dual_tag() const;
    unsigned get_nmaterial() const;
    bool has_displacement() const;
    bool has_displacement(unsigned material) const;
    void set_obj2cam_transform(const Matrix4x4d& world_to_camera);
    Vector3f transform_to_world_space(const Vector3f& p) const;
    DB::Transaction* get_transaction() const { return m_transaction; }
    // The criterion for surfaces.
    virtual const Approx_evaluator& get_approx() const = 0;
    // Whether m_obj2cam was set.
    bool has_obj2cam() const { return m_has_obj2cam; }
    // The camera leaf of the scene, null when it records none or it cannot be read.
    const TRAVERSE::Scene_leaf_camera* open_camera_leaf(DB::Access<TRAVERSE::Scene_leaf_camera>* access) const;

    DB::Transaction* m_transaction;
    TRAVERSE::Access_scene m_scene;
    DB::Access<SCENE::Object> m_object;
    unsigned m_leaf_index = 0xFFFFFFFFu;
    const TRAVERSE::Access_leaf_object* m_leaf;
    Matrix4x4d m_obj2cam;
    bool m_has_obj2cam = false;
};

class Default_gap_context : public Gap_context {
public:
    Default_gap_context(DB::Transaction* transaction, DB::Tag scene, unsigned leaf);
    // For an object and criterion given directly, without a traversed scene; camera must be
    // given for a view-length record.
    Default_gap_context(const DB::Access<SCENE::Object>& object, const SCENE::Approx& approx,
                        const Matrix4x4d& obj2cam, DB::Tag tag,
                        const DB::Access<CAMERA::Camera>* camera);
    const Approx_evaluator& get_approx() const override { return m_approx; }

    View m_view;
    Approx_evaluator m_approx;
    Approx_evaluator m_approx_curve;
};

class Dynamic_region_context : public Gap_context {
public:
    Dynamic_region_context(DB::Transaction* transaction, DB::Tag scene, unsigned leaf);
    const Approx_evaluator& get_approx() const override { return m_approx; }

    Camera_dist_approx_evaluator m_approx;
};

} // namespace GAPLIB
} // namespace QV

#endif
