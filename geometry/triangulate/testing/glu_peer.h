// GLU's tessellator as the peer of the ear clipper: odd winding, and an edge-flag callback so
// that it hands out plain triangles, never strips or fans.
#ifndef GEOMETRY_TRIANGULATE_TESTING_GLU_PEER_H
#define GEOMETRY_TRIANGULATE_TESTING_GLU_PEER_H

#include "geometry/triangulate/testing/poly_shapes.h"

#include <array>
#include <deque>
#include <vector>

namespace QV {
namespace TRIANGULATE_TEST {

class Glu_peer {
public:
    Glu_peer();
    ~Glu_peer();
    Glu_peer(const Glu_peer&) = delete;
    Glu_peer& operator=(const Glu_peer&) = delete;

    // False when GLU reports an error. The triangles replace those of the last call.
    bool triangulate(const Polygon2& polygon);
    // Corner coordinates (x0, y0, x1, y1, x2, y2) of each triangle.
    const std::vector<std::array<double, 6>>& triangles() const { return m_triangles; }
    double area() const;

    // Callback state.
    std::vector<double> m_corner;
    std::vector<std::array<double, 6>> m_triangles;
    std::deque<std::array<double, 3>> m_combined;
    bool m_failed = false;

private:
    void* m_tess;
    std::vector<double> m_coords;
};

} // namespace TRIANGULATE_TEST
} // namespace QV

#endif
