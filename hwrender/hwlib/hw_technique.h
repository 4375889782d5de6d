// Steps the scene renderer's frame may run before its main pass, each drawing the scene once
// more into targets of its own: the GPU techniques, whose screen-sized results (occlusion,
// gathered light, shadow bits) the shader manager hands to the materials, and dynamic
// image-based lighting, whose occlusion texture the default surface multiplies in.
//
//   if (t->can_be_used(frame) && t->start(frame)) {
//       if (t->prepare_pass(frame)) { ...draw the scene...; t->finish_pass(frame); }
//       t->finish(frame);
//   }
#ifndef HWRENDER_HWLIB_HW_TECHNIQUE_H
#define HWRENDER_HWLIB_HW_TECHNIQUE_H

#include "qv/math.h"

#include <cstdint>

namespace QV {
namespace HWLIB {

class Hw_texture;
class Scene_context;
struct Hw_view_state;

// What a technique is told of the frame: its scene and the camera of its tile as the driver
// set it up. Both outlive the technique's calls of one frame.
struct Hw_technique_frame {
    const Scene_context* context = nullptr;
    const Hw_view_state* view = nullptr;
};

class Hw_technique {
public:
    // The numbers the frame asks the driver for.
    enum Id { AMBIENT_OCCLUSION_TEXTURE = 0, SCREEN_SPACE_AMBIENT_OCCLUSION = 1, PARTICLE_MAP_ACCESS = 3,
              CUDA_SHADOWS = 4 };

    virtual ~Hw_technique() = default;
    // Whether it can run for this frame; a refusal publishes the result that adds nothing.
    virtual bool can_be_used(const Hw_technique_frame& frame) = 0;
    virtual bool start(const Hw_technique_frame& frame) = 0;
    // Binds its targets and state; the frame then draws the scene under the camera's
    // transform without materials. False: nothing to draw, and finish follows.
    virtual bool prepare_pass(const Hw_technique_frame& frame) = 0;
    // Restores the frame's state and computes the result of what was drawn.
    virtual void finish_pass(const Hw_technique_frame& frame) = 0;
    // Publishes the result, or what adds nothing when it did not run.
    virtual void finish(const Hw_technique_frame& frame) = 0;
};

class Hw_dynamic_ibl {
public:
    struct Options {
        std::uint64_t result_width = 0;
        std::uint64_t result_height = 0;
        // 1 to 4; others are brought into that range.
        std::uint64_t maps = 1;
        std::uint64_t map_width = 1024;
        std::uint64_t map_height = 1024;
        // The scene's world box: minimum, then maximum.
        float box[6] = {-1, -1, -1, 1, 1, 1};
    };

    virtual ~Hw_dynamic_ibl() = default;
    // False when its targets cannot be made; the frame goes without.
    virtual bool set_options(const Options& options) = 0;
    // True while a map wants the scene drawn (from its direction, already loaded).
    virtual bool next_shadowmap_pass() = 0;
    // Between these the scene is drawn from the camera, each object's transform told first.
    virtual void begin_texgen_pass() = 0;
    virtual void set_object_to_world(const qv::math::Matrix<double, 4, 4>& object_to_world) = 0;
    virtual void end_texgen_pass() = 0;
    virtual Hw_texture* get_result_tex() const = 0;
};

} // namespace HWLIB
} // namespace QV

#endif
