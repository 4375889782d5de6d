// Picking through the OpenGL selection mode: the scene is drawn once into a pick projection with
// one selection name per object, and the hit records become pick results sorted by depth, each
// with its world position, object name and instance path.
//
//   Ogl_picking picking(rc);
//   do {
//       picking.init(count, position, size, matrix);
//       for (i ...) { picking.set_id(i); draw(i); }
//   } while (!picking.end(scene, leaves, &results));
#ifndef OPENGL_DRIVER_OGL_PICKING_H
#define OPENGL_DRIVER_OGL_PICKING_H

#include "hwrender/hwlib/hw_picking.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace OPENGL {

class Ogl_extensions;
class Ogl_rc;

class Ogl_picking : public HWLIB::Hw_picking {
public:
    // A hit as the selection buffer gives it, with its world position.
    struct Hit {
        unsigned name = 0;
        float depth = 0.0f; // the minimum depth, 0 near to 1 far
        double position[3] = {0, 0, 0};
    };

    explicit Ogl_picking(const Ogl_rc* rc);
    ~Ogl_picking() override = default;

    void init(unsigned objects, const qv::math::Vector<float, 2>& position, const qv::math::Vector<float, 2>& size,
              qv::math::Matrix<double, 4, 4>& pick_matrix) override;
    void set_id(unsigned id) override;
    bool end(const TRAVERSE::Access_scene& scene, const std::vector<TRAVERSE::Leaf_id>& leaves,
             std::vector<RENDER::Pick_result>* results) override;
    // Leaves selection mode and gives the hits nearest first; false on an overflow, after which
    // the next init has twice the room.
    bool end_hits(std::vector<Hit>* hits);

    // The selection buffer's size in integers for a pick of `objects` objects: 16 per object,
    // at most 256, unless an overflow asked for more.
    std::size_t buffer_size(unsigned objects) const;
    const Ogl_extensions* get_ogl_ext() const;

private:
    const Ogl_rc* m_rc;
    std::vector<std::uint32_t> m_buffer;
    // Raised after an overflow and kept, so that later picks of as many objects fit at once.
    std::size_t m_min_size = 0;
    float m_x = 0.0f;
    float m_y = 0.0f;
};

} // namespace OPENGL
} // namespace QV

#endif
