// Picking: which objects lie under a small window region, nearest first. The frame driver sets
// up the camera, calls init, draws every visible object after set_id with its index in the list
// of leaf ids, and calls end with that list.
#ifndef HWRENDER_HWLIB_HW_PICKING_H
#define HWRENDER_HWLIB_HW_PICKING_H

#include "qv/math.h"

#include <vector>

namespace QV {
namespace RENDER {
struct Pick_result;
}
namespace TRAVERSE {
class Access_scene;
struct Leaf_id;
}
namespace HWLIB {

class Hw_picking {
public:
    virtual ~Hw_picking() = default;
    // Starts a pick of `objects` objects around a window position; pick_matrix receives the
    // combined model-view and pick projection (row vectors).
    virtual void init(unsigned objects, const qv::math::Vector<float, 2>& position,
                      const qv::math::Vector<float, 2>& size, qv::math::Matrix<double, 4, 4>& pick_matrix) = 0;
    virtual void set_id(unsigned id) = 0;
    // Fills results nearest first (null: the hits are dropped). False when the hits did not
    // fit: the results are incomplete and the pick should be drawn again, which gets more room.
    virtual bool end(const TRAVERSE::Access_scene& scene, const std::vector<TRAVERSE::Leaf_id>& leaves,
                     std::vector<RENDER::Pick_result>* results) = 0;
};

} // namespace HWLIB
} // namespace QV

#endif
