/*
 * Builds the test polygons and measures how well a list of triangles covers one. Points are
 * numbered through the loops in order, and that numbering ties the parts together: triangles are
 * looked up by it, and make_object stores its vectors in the same order. The check compares areas
 * first, then draws random points and tests them against the loops and the triangles. A separate
 * decoder turns raw bytes into objects that need not be valid.
 */
#include "geometry/triangulate/testing/poly_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <sstream>

namespace QV {
namespace TRIANGULATE_TEST {

namespace {

const double PI = 3.14159265358979323846;

// Twice the signed area of the triangle: positive when a, b, c turn counter-clockwise, zero when
// they lie on a line. (0,0), (1,0), (0,1) gives 1.
double cross(const P2& a, const P2& b, const P2& c)
{
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

} // namespace

size_t Polygon2::point_count() const
{
    size_t n = 0;
    for (const Loop2& loop : loops)
        n += loop.size();
    return n;
}

double signed_area(const Loop2& loop)
{
    // Shoelace sum, positive for a counter-clockwise loop. The unit square from (0,0) gives the
    // terms 0, 1, 1, 0, so 2 / 2 = 1. An empty loop gives 0.
    double sum = 0;
    for (size_t i = 0; i < loop.size(); ++i) {
        const P2& a = loop[i];
        const P2& b = loop[(i + 1) % loop.size()];
        sum += a.x * b.y - a.y * b.x;
    }
    return sum / 2;
}

const P2& point_of(const Polygon2& polygon, uint32_t i)
{
    // Takes off the sizes of the loops passed: with two loops of 4 points, number 5 becomes index
    // 1 of the second. A number past the last point gives the shared default point below instead
    // of reading outside a loop.
    for (const Loop2& loop : polygon.loops) {
        if (i < loop.size())
            return loop[i];
        i -= uint32_t(loop.size());
    }
    static const P2 none;
    return none;
}

double triangle_area(const Polygon2& polygon, const Tri3& t)
{
    return cross(point_of(polygon, t[0]), point_of(polygon, t[1]), point_of(polygon, t[2])) / 2;
}

std::string Coverage::describe() const
{
    std::ostringstream text;
    text << "area " << triangle_area << " of " << expected_area << ", wrong winding " << wrong_winding
         << ", samples inside " << samples_inside << ", uncovered " << uncovered << ", covered twice "
         << covered_twice << ", stray " << stray;
    return text.str();
}

Coverage check_coverage(const Polygon2& polygon, const std::vector<Tri3>& triangles, uint32_t samples,
                        uint32_t seed)
{
    Coverage result;
    if (polygon.loops.empty())
        return result;
    const double outer = signed_area(polygon.loops[0]);
    result.expected_area = std::fabs(outer);
    for (size_t h = 1; h < polygon.loops.size(); ++h)
        result.expected_area -= std::fabs(signed_area(polygon.loops[h]));
    struct Box {
        double x0, y0, x1, y1;
    };
    std::vector<Box> boxes;
    // The box starts inside out so that the first point sets all four sides. Without points it
    // stays inverted and the size test below returns early.
    Box all{1e300, 1e300, -1e300, -1e300};
    for (const Loop2& loop : polygon.loops)
        for (const P2& p : loop) {
            all.x0 = std::min(all.x0, p.x);
            all.y0 = std::min(all.y0, p.y);
            all.x1 = std::max(all.x1, p.x);
            all.y1 = std::max(all.y1, p.y);
        }
    for (const Tri3& t : triangles) {
        const double a = triangle_area(polygon, t);
        result.triangle_area += std::fabs(a);
        if (a != 0 && (a > 0) != (outer > 0))
            ++result.wrong_winding;
    }
    // Triangles by grid cell, edges by horizontal strip, so that sampling stays near linear.
    const uint32_t g = uint32_t(std::sqrt(double(triangles.size()))) / 2 + 1;
    // With 100 triangles g is 10 / 2 + 1 = 6, a grid of 36 cells; the + 1 keeps g from being zero
    // when there are no triangles.
    const double w = (all.x1 - all.x0) / g, h = (all.y1 - all.y0) / g;
    // A flat box has nothing to sample and would lead to divisions by zero below. The negated form
    // catches NaN sizes too.
    if (!(w > 0) || !(h > 0))
        return result;
    // The far border x1 works out to column g, one past the end, so the result is held to g - 1.
    auto cell_x = [&](double x) { return std::min<uint32_t>(g - 1, uint32_t(std::max(0.0, (x - all.x0) / w))); };
    auto cell_y = [&](double y) { return std::min<uint32_t>(g - 1, uint32_t(std::max(0.0, (y - all.y0) / h))); };
    std::vector<std::vector<uint32_t>> cells(size_t(g) * g);
    for (uint32_t i = 0; i < triangles.size(); ++i) {
        const P2& a = point_of(polygon, triangles[i][0]);
        const P2& b = point_of(polygon, triangles[i][1]);
        const P2& c = point_of(polygon, triangles[i][2]);
        // A triangle is listed in each cell its bounding box meets. Samples use the same cell
        // functions, so the list of a sample's cell holds the triangles that could contain it.
        const uint32_t x0 = cell_x(std::min(a.x, std::min(b.x, c.x))), x1 = cell_x(std::max(a.x, std::max(b.x, c.x)));
        const uint32_t y0 = cell_y(std::min(a.y, std::min(b.y, c.y))), y1 = cell_y(std::max(a.y, std::max(b.y, c.y)));
        for (uint32_t y = y0; y <= y1; ++y)
            for (uint32_t x = x0; x <= x1; ++x)
                cells[size_t(y) * g + x].push_back(i);
    }
    const uint32_t strips = 4 * g;
    const double sh = (all.y1 - all.y0) / strips;
    std::vector<std::vector<std::pair<P2, P2>>> edges(strips);
    for (const Loop2& loop : polygon.loops)
        for (size_t i = 0; i < loop.size(); ++i) {
            const P2& a = loop[i];
            const P2& b = loop[(i + 1) % loop.size()];
            // An edge goes into each strip its height range touches, so one strip is enough to
            // find the edges a horizontal ray can cross.
            const uint32_t s0 = std::min<uint32_t>(strips - 1, uint32_t((std::min(a.y, b.y) - all.y0) / sh));
            const uint32_t s1 = std::min<uint32_t>(strips - 1, uint32_t((std::max(a.y, b.y) - all.y0) / sh));
            for (uint32_t s = s0; s <= s1; ++s)
                edges[s].emplace_back(a, b);
        }
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> ux(all.x0, all.x1), uy(all.y0, all.y1);
    for (uint32_t k = 0; k < samples; ++k) {
        const P2 q(ux(random), uy(random));
        bool inside = false;
        const uint32_t s = std::min<uint32_t>(strips - 1, uint32_t((q.y - all.y0) / sh));
        for (const auto& e : edges[s]) {
            const P2& a = e.first;
            const P2& b = e.second;
            // Even-odd test with a ray towards +x. One end must be above q and the other at or
            // below it, which keeps a corner shared by two edges from upsetting the count, skips
            // horizontal edges and makes b.y - a.y nonzero for the division.
            if ((a.y > q.y) != (b.y > q.y)) {
                const double x = a.x + (q.y - a.y) * (b.x - a.x) / (b.y - a.y);
                if (x > q.x)
                    inside = !inside;
            }
        }
        uint32_t hits = 0;
        for (uint32_t i : cells[size_t(cell_y(q.y)) * g + cell_x(q.x)]) {
            const P2& a = point_of(polygon, triangles[i][0]);
            const P2& b = point_of(polygon, triangles[i][1]);
            const P2& c = point_of(polygon, triangles[i][2]);
            const double d = cross(a, b, c);
            if (d == 0)
                continue;
            const double e0 = cross(a, b, q), e1 = cross(b, c, q), e2 = cross(c, a, q);
            // The point must be strictly on the inner side of all three edges, whichever way the
            // triangle turns, so a point on a shared edge is not counted as covered twice.
            if (d > 0 ? (e0 > 0 && e1 > 0 && e2 > 0) : (e0 < 0 && e1 < 0 && e2 < 0))
                ++hits;
        }
        if (inside) {
            ++result.samples_inside;
            if (hits == 0)
                ++result.uncovered;
        } else if (hits > 0) {
            ++result.stray;
        }
        if (hits > 1)
            ++result.covered_twice;
    }
    return result;
}

Polygon2 regular(uint32_t n, double radius, bool clockwise)
{
    Polygon2 p;
    p.name = clockwise ? "clockwise regular" : "regular";
    p.loops.resize(1);
    for (uint32_t i = 0; i < n; ++i) {
        const double a = 2 * PI * i / n * (clockwise ? -1 : 1);
        p.loops[0].push_back(P2(radius * std::cos(a), radius * std::sin(a)));
    }
    return p;
}

Polygon2 star(uint32_t spikes, double outer, double inner)
{
    Polygon2 p;
    p.name = "star";
    p.loops.resize(1);
    for (uint32_t i = 0; i < 2 * spikes; ++i) {
        const double a = PI * i / spikes;
        const double r = i % 2 ? inner : outer;
        p.loops[0].push_back(P2(r * std::cos(a), r * std::sin(a)));
    }
    return p;
}

Polygon2 comb(uint32_t teeth)
{
    Polygon2 p;
    p.name = "comb";
    p.loops.resize(1);
    Loop2& l = p.loops[0];
    l.push_back(P2(0, 0));
    l.push_back(P2(2.0 * teeth, 0));
    // Runs from the right tooth to the left so that the loop stays counter-clockwise; testing
    // before the decrement lets an unsigned counter reach 0. For t = 1 it adds (4,10), (3,10),
    // (3,1), (2.5,1).
    for (uint32_t t = teeth; t-- > 0;) {
        l.push_back(P2(2.0 * t + 2, 10));
        l.push_back(P2(2.0 * t + 1, 10));
        l.push_back(P2(2.0 * t + 1, 1));
        l.push_back(P2(2.0 * t + 0.5, 1));
    }
    // The leftmost tooth has no gap to its left, so its final point (0.5,1) is replaced by the
    // comb's upper left corner.
    l.back() = P2(0, 10);
    return p;
}

Polygon2 spiral(uint32_t turns, uint32_t per_turn)
{
    // A band of width 0.4 winding outwards: the outer side going out, the inner side back.
    Polygon2 p;
    p.name = "spiral";
    p.loops.resize(1);
    const uint32_t n = turns * per_turn;
    Loop2 back;
    for (uint32_t i = 0; i <= n; ++i) {
        const double a = 2 * PI * i / per_turn;
        // The radius grows by 1 a turn, so the band leaves a gap of 0.6 to the next turn.
        const double r = 1 + a / (2 * PI);
        p.loops[0].push_back(P2((r + 0.4) * std::cos(a), (r + 0.4) * std::sin(a)));
        back.push_back(P2(r * std::cos(a), r * std::sin(a)));
    }
    // Reversing the inner side makes the loop return from the outer end to the start; in forward
    // order the joining edges would cut across the spiral.
    p.loops[0].insert(p.loops[0].end(), back.rbegin(), back.rend());
    return p;
}

Polygon2 holes_grid(uint32_t k)
{
    Polygon2 p;
    p.name = "holes grid";
    // k = 2 gives a 5 x 5 square with unit holes starting at 1 and 3, an area of 25 - 4 = 21.
    const double size = 2.0 * k + 1;
    p.loops.push_back({P2(0, 0), P2(size, 0), P2(size, size), P2(0, size)});
    for (uint32_t y = 0; y < k; ++y)
        for (uint32_t x = 0; x < k; ++x) {
            const double x0 = 2.0 * x + 1, y0 = 2.0 * y + 1;
            // Alternate the holes' winding: both must come out the same.
            if ((x + y) % 2)
                p.loops.push_back({P2(x0, y0), P2(x0, y0 + 1), P2(x0 + 1, y0 + 1), P2(x0 + 1, y0)});
            else
                p.loops.push_back({P2(x0, y0), P2(x0 + 1, y0), P2(x0 + 1, y0 + 1), P2(x0, y0 + 1)});
        }
    return p;
}

Polygon2 touching_holes()
{
    Polygon2 p;
    p.name = "touching holes";
    p.loops.push_back({P2(0, 0), P2(10, 0), P2(10, 10), P2(0, 10)});
    p.loops.push_back({P2(2, 2), P2(5, 2), P2(5, 5), P2(2, 5)});
    p.loops.push_back({P2(5, 5), P2(8, 5), P2(8, 8), P2(5, 8)});
    return p;
}

Polygon2 l_hexagon()
{
    Polygon2 p;
    p.name = "L hexagon";
    p.loops.push_back({P2(0, 0), P2(2, 0), P2(2, 1), P2(1, 1), P2(1, 2), P2(0, 2)});
    return p;
}

Polygon2 collinear_and_duplicates()
{
    Polygon2 p;
    p.name = "collinear and duplicates";
    p.loops.push_back({P2(0, 0), P2(1, 0), P2(1, 0), P2(2, 0), P2(3, 0), P2(4, 0), P2(4, 2), P2(4, 2),
                       P2(4, 4), P2(2, 4), P2(0, 4), P2(0, 3), P2(0, 2), P2(0, 1)});
    return p;
}

Polygon2 spiked()
{
    Polygon2 p;
    p.name = "spike";
    // The way from (4,2) to (8,2) and back encloses nothing, so the area stays 16.
    p.loops.push_back({P2(0, 0), P2(4, 0), P2(4, 2), P2(6, 2), P2(8, 2), P2(6, 2), P2(4, 2), P2(4, 4), P2(0, 4)});
    return p;
}

Polygon2 star_with_holes(uint32_t spikes, uint32_t holes)
{
    Polygon2 p = star(spikes, 100.0, 60.0);
    p.name = "star with holes";
    // Small squares on a ring inside the star's core.
    for (uint32_t i = 0; i < holes; ++i) {
        const double a = 2 * PI * i / holes;
        const double cx = 40 * std::cos(a), cy = 40 * std::sin(a);
        const double s = std::min(1.0, 100.0 / holes);
        p.loops.push_back({P2(cx - s, cy - s), P2(cx - s, cy + s), P2(cx + s, cy + s), P2(cx + s, cy - s)});
    }
    return p;
}

std::unique_ptr<SCENE::Object_poly> make_object(const Polygon2& polygon)
{
    std::unique_ptr<SCENE::Object_poly> object(new SCENE::Object_poly);
    object->set_convex(false);
    // Corner numbers continue across loops, so a square with one square hole uses 0 to 3 and then
    // 4 to 7, as point_of counts them.
    uint32_t first = 0;
    for (size_t l = 0; l < polygon.loops.size(); ++l) {
        std::vector<uint32_t> corners;
        for (const P2& p : polygon.loops[l]) {
            corners.push_back(first + uint32_t(corners.size()));
            object->edit_vectors().push_back(SCENE::make_vector3(float(p.x), float(p.y), 0.0f));
        }
        first += uint32_t(corners.size());
        object->edit_connectivity().add_prim_shared(l == 0 ? SCENE::PRIM_POLY : SCENE::PRIM_POLY_HOLE,
                                                    int(corners.size()), corners.data());
    }
    return object;
}

std::unique_ptr<SCENE::Object_poly> object_from_bytes(const uint8_t* data, size_t size)
{
    size_t at = 0;
    // Gives 0 once the data runs out, so even empty input decodes to an object with one vector.
    auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    std::unique_ptr<SCENE::Object_poly> object(new SCENE::Object_poly);
    const uint8_t flags = byte();
    object->set_convex(flags & 1);
    const uint32_t vectors = byte() % 64 + 1;
    for (uint32_t v = 0; v < vectors; ++v) {
        float c[3];
        for (float& x : c) {
            // Bytes below 253 map to whole numbers from -8 to 7: 20 gives 20 % 16 - 8 = -4.
            const uint8_t b = byte();
            // Mostly small integers, so that points coincide and line up; now and then an
            // extreme value.
            if (b == 255)
                x = NAN;
            else if (b == 254)
                x = 1e30f;
            else if (b == 253)
                x = 1e-30f;
            else
                x = float(int(b % 16) - 8);
        }
        if (flags & 2)
            c[2] = 0;
        object->edit_vectors().push_back(SCENE::make_vector3(c[0], c[1], c[2]));
    }
    while (at < size) {
        const uint8_t head = byte();
        const SCENE::Object_prim_type kind = SCENE::Object_prim_type(head % 8);
        const uint32_t count = byte() % 24;
        std::vector<uint32_t> corners(count);
        // Two numbers past the last vector can come up: with 3 vectors the range is 0 to 4.
        for (uint32_t& c : corners)
            c = byte() % (vectors + 2);
        object->edit_connectivity().add_prim_shared(kind, int(count), corners.data());
    }
    return object;
}

} // namespace TRIANGULATE_TEST
} // namespace QV
