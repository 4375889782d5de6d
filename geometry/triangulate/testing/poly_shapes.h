// Test polygons and the checks a triangulation of them must pass.
//
//   TRIANGULATE_TEST::Polygon2 p = TRIANGULATE_TEST::star(1000, 1.0, 0.3);
//   auto tris = TRIANGULATE_TEST::triangulate<float>(p);
//   TRIANGULATE_TEST::Coverage c = TRIANGULATE_TEST::check_coverage(p, tris, 2000, 7);
//
// Triangles name points by their number over all loops, the outer loop first.
#ifndef GEOMETRY_TRIANGULATE_TESTING_POLY_SHAPES_H
#define GEOMETRY_TRIANGULATE_TESTING_POLY_SHAPES_H

#include "geometry/triangulate/triangulate_triangulator.h"
#include "scene/element/scene_object_poly.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace TRIANGULATE_TEST {

typedef qv::math::Vector<double, 2> P2;
typedef std::vector<P2> Loop2;
struct Polygon2 {
    std::string name;
    std::vector<Loop2> loops; // outer first, then holes
    size_t point_count() const;
};
typedef std::array<uint32_t, 3> Tri3;

double signed_area(const Loop2& loop);
// The point with number i over all loops.
const P2& point_of(const Polygon2& polygon, uint32_t i);
double triangle_area(const Polygon2& polygon, const Tri3& t);

// Runs the ear clipper with points of type Vector<T, 2>.
template <typename T>
std::vector<Tri3> triangulate(const Polygon2& polygon)
{
    typedef qv::math::Vector<T, 2> Point;
    struct Sink {
        std::vector<Tri3>* out;
        void operator()(uint32_t a, uint32_t b, uint32_t c) const { out->push_back(Tri3{{a, b, c}}); }
    };
    std::vector<Tri3> result;
    Sink sink{&result};
    const uint32_t holes = polygon.loops.empty() ? 0 : uint32_t(polygon.loops.size() - 1);
    const uint32_t n = uint32_t(polygon.point_count());
    TRIANGULATE::Poly_triangulator<Point, Sink> t(&sink, holes, n, true);
    std::vector<uint32_t> starts;
    uint32_t running = 0;
    for (const Loop2& loop : polygon.loops) {
        for (const P2& p : loop)
            t.add_point(Point(T(p.x), T(p.y)));
        running += uint32_t(loop.size());
        starts.push_back(running);
    }
    starts.push_back(n);
    t.set_loop_starts(starts);
    t.triangulate();
    return result;
}

struct Coverage {
    double triangle_area = 0;  // sum of the triangles' unsigned areas
    double expected_area = 0;  // |outer| - sum |holes|
    uint32_t wrong_winding = 0; // triangles with area turning against the outer loop
    uint32_t samples_inside = 0;
    uint32_t uncovered = 0;     // samples inside the polygon in no triangle
    uint32_t covered_twice = 0; // samples in more than one triangle
    uint32_t stray = 0;         // samples outside the polygon in a triangle
    std::string describe() const;
};
// samples random points of the polygon's box, each tested against the polygon (even-odd over
// all loops) and against every triangle.
Coverage check_coverage(const Polygon2& polygon, const std::vector<Tri3>& triangles, uint32_t samples,
                        uint32_t seed);

// Shapes.
Polygon2 regular(uint32_t n, double radius, bool clockwise = false);
Polygon2 star(uint32_t spikes, double outer, double inner);
Polygon2 comb(uint32_t teeth);
Polygon2 spiral(uint32_t turns, uint32_t points_per_turn);
// A square with k x k square holes.
Polygon2 holes_grid(uint32_t k);
// A square with two holes that touch at a corner.
Polygon2 touching_holes();
Polygon2 l_hexagon();
// A square whose sides carry collinear points and repeated points.
Polygon2 collinear_and_duplicates();
// A square with a spike out and back along a line.
Polygon2 spiked();
// A star of many points with holes: the benchmark's polygon.
Polygon2 star_with_holes(uint32_t spikes, uint32_t holes);

// A polygon object with one polygon (and its holes) at z = 0 on its own vectors; not convex.
std::unique_ptr<SCENE::Object_poly> make_object(const Polygon2& polygon);

// A polygon object from untrusted bytes: vectors, primitive kinds and corner numbers as the
// bytes say, unchecked; for the fuzz targets.
std::unique_ptr<SCENE::Object_poly> object_from_bytes(const uint8_t* data, size_t size);

} // namespace TRIANGULATE_TEST
} // namespace QV

#endif
