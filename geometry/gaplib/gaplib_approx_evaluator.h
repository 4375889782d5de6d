// Approximation criteria: whether an edge or a box is still too large. Approx_evaluator
// compares with a fixed length (for "view length" converted from pixels to the image plane at
// unit distance); Camera_dist_approx_evaluator measures camera-space geometry relative to its
// distance from the camera and relaxes the limit outside the view.
#ifndef GEOMETRY_GAPLIB_GAPLIB_APPROX_EVALUATOR_H
#define GEOMETRY_GAPLIB_GAPLIB_APPROX_EVALUATOR_H

#include "db/core/access.h"
#include "scene/element/camera.h"
#include "scene/element/scene_object.h"

#include "qv/math.h"

namespace QV {
namespace GAPLIB {

typedef qv::math::Vector<float, 3> Vector3f;
typedef qv::math::Bbox<float, 3> Bbox3f;

// The record every context starts from: parametric, no constants, sharp 255.
const SCENE::Approx& default_approx();

// The diagonal of one pixel on the image plane at unit distance.
float pixel_size(const CAMERA::Camera& camera);

class Approx_evaluator : public SCENE::Approx {
public:
    Approx_evaluator();
    // Without a camera; a view-length record keeps its constant as given.
    explicit Approx_evaluator(const SCENE::Approx& approx);
    // A view-length record's constant is scaled by the camera's pixel size.
    Approx_evaluator(const DB::Access<CAMERA::Camera>& camera, const SCENE::Approx& approx);
    virtual ~Approx_evaluator() {}

    virtual bool needs_refinement(const Vector3f& p0, const Vector3f& p1) const;
    virtual bool needs_refinement(const Bbox3f& box) const;

    float m_max_sq_length = 0.0f;

protected:
    void set_limit();
};

class Camera_dist_approx_evaluator : public Approx_evaluator {
public:
    Camera_dist_approx_evaluator();
    // length: in pixels.
    Camera_dist_approx_evaluator(const DB::Access<CAMERA::Camera>& camera, float length);

    bool needs_refinement(const Vector3f& p0, const Vector3f& p1) const override;
    bool needs_refinement(const Bbox3f& box) const override;
    // The squared apparent size of a camera-space edge, relaxed outside the view.
    float get_square_length(const Vector3f& p0, const Vector3f& p1, bool* in_view) const;

    float m_near_sq = 1.0f;
    float m_view_cone = 0.5f;

private:
    // The measure as a fraction num / den, so that comparing needs no division.
    void measure(const Vector3f& p0, const Vector3f& p1, float* num, float* den,
                 bool* in_view) const;
    void measure_plain(const Vector3f& p0, const Vector3f& p1, bool relax, float* num,
                       float* den) const;
};

} // namespace GAPLIB
} // namespace QV

#endif
