/*
 * Builds a ball as an indexed mesh from a grid of angles: first the positions, then two triangles
 * per grid cell, and last the box, which needs the positions in place.
 */
#include "raytrace/rtrt/testing/frame_scenes.h"

#include <cmath>
#include <cstdint>

namespace QV {
namespace RTI {
namespace testing {

SCENE::Object_tri* ball_mesh(unsigned rows)
{
    const unsigned columns = 2 * rows;
    auto* mesh = new SCENE::Object_tri;
    const double pi = 3.14159265358979;
    for (unsigned r = 0; r <= rows; ++r)
        for (unsigned c = 0; c <= columns; ++c) {
            const double th = pi * r / rows, ph = 2 * pi * c / columns;
            mesh->add_vector(SCENE::make_vector3(float(3 * std::sin(th) * std::cos(ph)), float(3 * std::cos(th)),
                                                 float(3 * std::sin(th) * std::sin(ph))));
        }
    for (unsigned r = 0; r < rows; ++r)
        for (unsigned c = 0; c < columns; ++c) {
            // A row holds columns + 1 positions, the last one repeating the first angle: with rows
            // = 2, cell r = 1, c = 2 gives a = 7, b = 12.
            const std::uint32_t a = r * (columns + 1) + c, b = a + columns + 1;
            mesh->add_tri(SCENE::Tri{{a, a + 1, b}});
            mesh->add_tri(SCENE::Tri{{a + 1, b + 1, b}});
        }
    mesh->bbox_recalculate(nullptr);
    return mesh;
}

} // namespace testing
} // namespace RTI
} // namespace QV
