// The sketch (blueprint) renderer of a rendering context as the scene renderer's sketch frame
// drives it: per-frame set-up, then passes as long as one is asked for (the caller draws the
// scene between prepare_pass and finish_pass), then the illustration composed into the bound
// frame buffer. In depth-masking mode the objects in focus are drawn once between the two
// depth-mask calls before the passes.
#ifndef HWRENDER_HWLIB_HW_BLUEPRINT_RENDERER_H
#define HWRENDER_HWLIB_HW_BLUEPRINT_RENDERER_H

#include "hwrender/hwlib/hw_driver.h"
#include "qv/color.h"
#include "qv/math.h"

namespace QV {
namespace TRAVERSE {
class Access_scene;
}
namespace HWLIB {

class Hw_blueprint_renderer {
public:
    virtual ~Hw_blueprint_renderer() = default;

    // The traversed scene (its box bounds the depths), the camera's world-to-camera matrix
    // (row vectors) and the tile being drawn.
    virtual void initialize(const TRAVERSE::Access_scene& scene, const qv::math::Matrix<double, 4, 4>& world_to_camera,
                            const Hw_render_tile& tile) = 0;
    virtual bool requires_pass() const = 0;
    // False when the pass cannot be drawn.
    virtual bool prepare_pass() = 0;
    virtual int finish_pass() = 0;
    virtual void render_illustration() = 0;

    virtual void set_fraction(double fraction) = 0;
    virtual void set_max_number_of_passes(int passes) = 0;
    virtual void set_depth_complexity_cue(const qv::math::Color& cue) = 0;
    virtual void enable_depth_masking() = 0;
    virtual void disable_depth_masking() = 0;
    virtual void prepare_depth_mask_generation() = 0;
    virtual void finish_depth_mask_generation() = 0;
};

} // namespace HWLIB
} // namespace QV

#endif
