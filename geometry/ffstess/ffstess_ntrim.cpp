/*
 * Decides which points of a surface's parameter plane lie inside its trimming, and turns a grid of
 * vertices into triangles. Both inside tests send a ray from (u, v) towards larger u and go by the
 * parity of its crossings: inside_trim works on the curves' control points, inside_loops on the
 * polygons in m_loops. add_triangle_trimmed asks one of them about each cell's centre and keeps or
 * drops the whole cell, while add_triangle_grid leaves out only the triangles that collapse on a
 * border. Both record the two triangle numbers of a cell in half_cells and need m_nu and m_nv to
 * be set.
 */
#include "geometry/ffstess/ffstess_impl.h"

#include "scene/element/scene_object_attr.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace FFSTESS {

namespace {

void extend(Bbox2d* box, const Vector2d& p)
{
    box->min.x = std::min(box->min.x, p.x);
    box->min.y = std::min(box->min.y, p.y);
    box->max.x = std::max(box->max.x, p.x);
    box->max.y = std::max(box->max.y, p.y);
}

// The half-open rule: a point level with the lower end counts, one level with the upper not.
bool crosses(double v, double y0, double y1) { return (y0 > v && v >= y1) || (y0 <= v && v < y1); }

} // namespace

// Control point i of curve c in Euclidean form.
static Vector2d curve_point(const SCENE::Object_ffs& object, const SCENE::Curve& c, uint32_t i)
{
    Vector2d p = object.get_curve_points()[c.ctl_index + i];
    if (c.basis.rational) {
        // With a rational basis the stored point is already multiplied by its weight, so the
        // division gives the Euclidean position: (2, 4) with weight 2 is (1, 2).
        const double w = object.get_curve_weights()[c.ctl_index + i];
        p = Vector2d(p.x / w, p.y / w);
    }
    return p;
}

// A Bezier curve with positive weights stays within the hull of its control points, so a box
// around the points also encloses the curve. Entry k belongs to curve first_curve + k, the
// numbering inside_trim relies on; a curve without control points keeps the empty range.
void Ffstess_impl::bounding_boxes_of_curves(std::vector<Bbox2d>* boxes) const
{
    boxes->assign(m_surface->curve_count, empty_range());
    for (uint32_t k = 0; k < m_surface->curve_count; ++k) {
        const SCENE::Curve& c = m_object.get_curves()[m_surface->first_curve + k];
        for (uint32_t i = 0; i < c.ctl_count; ++i)
            extend(&(*boxes)[k], curve_point(m_object, c, i));
    }
}

// Counts crossings of the ray with one Bezier segment by halving it until a box settles each
// piece. Only the parity of the total matters, since a piece wholly to the right reports 0 or 1
// however often it winds over the ray. The points come by value because the subdivision overwrites
// them.
int Ffstess_impl::test_segment(double u, double v, std::vector<Vector2d> points, uint32_t depth) const
{
    Bbox2d box = empty_range();
    for (const Vector2d& p : points)
        extend(&box, p);
    // The ray runs towards larger u, so it cannot meet a box to the left of the point, above it or
    // below it.
    if (u > box.max.x || v > box.max.y || v < box.min.y)
        return 0;
    // Wholly to the right, the two ends fix the parity: ends on opposite sides of v mean an odd
    // number of crossings, ends on the same side an even number, counted as 0.
    if (box.min.x >= u)
        return crosses(v, points.front().y, points.back().y) ? 1 : 0;
    // Limits the recursion to ten halvings, so one segment yields at most 1024 pieces at this
    // depth.
    if (depth > 9)
        return 1;
    // de Casteljau at the middle: left keeps the first point of every level, right the last.
    const size_t n = points.size();
    // For (0, 0), (1, 2), (2, 0) the levels leave left = (0, 0), (0.5, 1), (1, 1) and right = (1,
    // 1), (1.5, 1), (2, 0). The halves share the middle point, so no gap opens between them.
    std::vector<Vector2d> left(n), right(n);
    for (size_t level = 0; level < n; ++level) {
        left[level] = points[0];
        right[n - 1 - level] = points[n - 1 - level];
        for (size_t i = 0; i + 1 < n - level; ++i)
            points[i] = Vector2d((points[i].x + points[i + 1].x) * 0.5,
                                 (points[i].y + points[i + 1].y) * 0.5);
    }
    return test_segment(u, v, left, depth + 1) + test_segment(u, v, right, depth + 1);
}

int Ffstess_impl::split_and_test_curve(double u, double v, uint32_t curve) const
{
    const SCENE::Curve& c = m_object.get_curves()[m_surface->first_curve + curve];
    if (c.param_count < 2)
        return 0;
    const uint32_t d = c.basis.degree;
    int crossings = 0;
    std::vector<Vector2d> points(d + 1);
    // Neighbouring segments share an end control point, so segment s starts at s * d: with degree
    // 3 and three parameters the two segments use points 0 to 3 and 3 to 6.
    for (uint32_t s = 0; s + 1 < c.param_count; ++s) {
        for (uint32_t i = 0; i <= d; ++i)
            points[i] = curve_point(m_object, c, s * d + i);
        crossings += test_segment(u, v, points, 0);
    }
    return crossings;
}

// Even-odd test against the surface's trim curves, cheapest checks first: boxes the ray misses,
// boxes wholly to the right, then subdivision. The boxes must come from bounding_boxes_of_curves
// for the same surface. Outside grid mode, or without curves, every point counts as inside.
bool Ffstess_impl::inside_trim(double u, double v, const std::vector<Bbox2d>& boxes) const
{
    const uint32_t n = m_surface->curve_count;
    if (!m_grid || n == 0)
        return true;
    // One mark per curve, however many the surface has.
    std::vector<bool> marked(n, false);
    uint32_t left = n;
    for (uint32_t k = 0; k < n; ++k)
        if (u > boxes[k].max.x || v > boxes[k].max.y || v < boxes[k].min.y) {
            // Marked means settled, so a curve is counted in at most one of the later passes.
            marked[k] = true;
            --left;
        }
    // The ray meets none of the boxes, so the count would be 0, which is even and means outside.
    if (left == 0)
        return false;
    uint32_t count = 0;
    for (uint32_t k = 0; k < n; ++k) {
        // The comparison is strict, so a box that begins exactly at u is left to the subdivision.
        if (marked[k] || !(u < boxes[k].min.x))
            continue;
        marked[k] = true;
        const SCENE::Curve& c = m_object.get_curves()[m_surface->first_curve + k];
        const Vector2d p0 = curve_point(m_object, c, 0);
        // This is the curve's last control point: degree 2 with four parameters gives index 3 * 2
        // = 6, the seventh point.
        const Vector2d p1 = curve_point(m_object, c, (c.param_count - 1) * c.basis.degree);
        if ((v < p0.y && v >= p1.y) || (v >= p0.y && v < p1.y))
            ++count;
    }
    for (uint32_t k = 0; k < n; ++k)
        if (!marked[k])
            count += uint32_t(split_and_test_curve(u, v, k));
    return count % 2 == 1;
}

bool Ffstess_impl::inside_loops(double u, double v) const
{
    // Without a trim loop the surface's range is the outer boundary and the loops are holes.
    bool inside = true;
    // One loop of type 0 or 2 with at least two points makes outside the starting state, so a
    // point then has to be enclosed to count as inside.
    for (const FFSCURVE::Curve_loop& loop : m_loops)
        if (loop.m_points.size() >= 2 && (loop.m_type == 0 || loop.m_type == 2))
            inside = false;
    for (const FFSCURVE::Curve_loop& loop : m_loops) {
        const size_t n = loop.m_points.size();
        if (n < 2)
            continue;
        for (size_t i = 0; i < n; ++i) {
            const FFSCURVE::Curve_point& a = loop.m_points[i];
            // The modulo closes the polygon. If the last point repeats the first, the closing edge
            // has equal ends and crosses() rejects it.
            const FFSCURVE::Curve_point& b = loop.m_points[(i + 1) % n];
            if (crosses(v, a.m_v, b.m_v)) {
                // crosses() has ruled out equal m_v values, so the divisor is not zero. For a =
                // (1, 0), b = (3, 2) and v = 1 the edge is met at x = 2, which flips the state for
                // u = 1.5 but not for u = 2.5.
                const double x = a.m_u + (v - a.m_v) / (b.m_v - a.m_v) * (b.m_u - a.m_u);
                if (x > u)
                    inside = !inside;
            }
        }
    }
    return inside;
}

// Gives all triangles the same material as a single run, so it has to be called once the triangle
// count is final.
void Ffstess_impl::add_materials(uint32_t triangles)
{
    if (!m_has_material)
        return;
    auto* runs = new ATTR::Rle_uint_array;
    if (triangles > 0)
        runs->push_back(m_material, triangles);
    ATTR::Attribute_ptr attribute(new SCENE::Attribute_object(
        SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
    // The attribute's value is the pointer itself, not the array's contents, so the array has to
    // outlive this call and is not deleted here.
    std::memcpy(attribute->set_values(0), &runs, sizeof runs);
    m_output->get_attributes().attach(attribute);
}

namespace {

// A class is 1 for a break in u, 2 for a break in v and 3 for both. Four cells meet at a class 3
// vertex and each gets its own: the one seeing it as UR takes the vertex itself, UL copy 0, LL
// copy 1 and LR copy 2. For class 1 only the cells on the larger u side, which see it as LL or UL,
// take copy 0.
enum { LL = 0, UL = 1, LR = 2, UR = 3 };
// Which copy of a flagged vertex each corner of a cell uses, by class; -1 the vertex itself.
const int copy_of_corner[4][4] = {{-1, 0, 0, 1}, {-1, 0, -1, 0}, {-1, -1, 0, 2}, {-1, -1, -1, -1}};

// Stands in half_cells for a half that produced no triangle.
const uint32_t NONE = 0xFFFFFFFFu;

} // namespace

uint32_t Ffstess_parm_impl::corner(uint32_t i, uint32_t j, int which,
                                   const std::vector<std::vector<uint32_t>>* classes,
                                   const std::vector<uint32_t>* copies) const
{
    const uint32_t index = i * m_nu + j;
    if (!classes)
        return index;
    // An entry of copies is the index of the vertex's first copy. It is not read for class 0,
    // whose column in the table is -1 throughout.
    const int copy = copy_of_corner[which][(*classes)[i][j]];
    return copy < 0 ? index : (*copies)[index] + uint32_t(copy);
}

// Splits each cell along the diagonal from LL to UR: a is the upper left half, b the lower right.
// Where neighbouring border vertices coincide, as at a pole, one half has two equal corners and is
// left out. The vertices must already be evaluated, since their positions decide this.
void Ffstess_parm_impl::add_triangle_grid(std::vector<uint32_t>* half_cells, Border_maps* maps,
                                          const std::vector<std::vector<uint32_t>>* classes,
                                          const std::vector<uint32_t>* copies)
{
    const uint32_t nu = m_nu, nv = m_nv;
    const std::vector<SCENE::Vector3>& p = m_output->get_vectors();
    auto coincide = [&](uint32_t a, uint32_t b) {
        return std::fabs(p[a].x - p[b].x) <= 1e-6f && std::fabs(p[a].y - p[b].y) <= 1e-6f &&
               std::fabs(p[a].z - p[b].z) <= 1e-6f;
    };
    // Vertex k along a border: (row, column).
    auto fill = [&](std::vector<uint32_t>* map, uint32_t count, auto at) {
        // An entry that differs from its own index means the vertex coincides with the one before
        // it. If vertices 1, 2 and 3 of five coincide and none is flagged, the map becomes 0, 1,
        // 1, 1, 4.
        map->assign(count, 0);
        uint32_t start = 0;
        for (uint32_t k = 1; k < count; ++k) {
            (*map)[k] = k;
            uint32_t pi, pj, ci, cj;
            at(k - 1, &pi, &pj);
            at(k, &ci, &cj);
            if (classes && (*classes)[pi][pj] > 0)
                continue;
            if (coincide(pi * nu + pj, ci * nu + cj))
                (*map)[k] = start;
            else
                start = k;
        }
    };
    fill(&(*maps)[LEFT], nv, [](uint32_t k, uint32_t* i, uint32_t* j) { *i = k, *j = 0; });
    fill(&(*maps)[RIGHT], nv, [nu](uint32_t k, uint32_t* i, uint32_t* j) { *i = k, *j = nu - 1; });
    fill(&(*maps)[BOTTOM], nu, [](uint32_t k, uint32_t* i, uint32_t* j) { *i = 0, *j = k; });
    fill(&(*maps)[TOP], nu, [nv](uint32_t k, uint32_t* i, uint32_t* j) { *i = nv - 1, *j = k; });
    const std::vector<uint32_t>& left = (*maps)[LEFT];
    const std::vector<uint32_t>& right = (*maps)[RIGHT];
    const std::vector<uint32_t>& bottom = (*maps)[BOTTOM];
    const std::vector<uint32_t>& top = (*maps)[TOP];
    // Corners are moved to the first vertex of a coinciding run only without texture spaces;
    // otherwise the vertices stay separate, so each can carry its own texture coordinates.
    const bool no_textures = m_texture_spaces == 0;

    uint32_t triangles = m_output->get_tri_count();
    uint32_t cell = 0;
    for (uint32_t i = 0; i + 1 < nv; ++i)
        for (uint32_t j = 0; j + 1 < nu; ++j, ++cell) {
            SCENE::Tri a{{corner(i, j, LL, classes, copies), corner(i + 1, j + 1, UR, classes, copies),
                          corner(i + 1, j, UL, classes, copies)}};
            SCENE::Tri b{{a.v[0], corner(i, j + 1, LR, classes, copies), a.v[1]}};
            bool keep_a = true, keep_b = true;
            // Only cells on a border can collapse. With nu equal to 2 a cell is in the first and
            // the last column at once, and both blocks below apply to it.
            const bool inner = j >= 1 && j + 2 < nu && i >= 1 && i + 2 < nv;
            if (!inner) {
                if (j == 0) {
                    if (left[i] != i && no_textures)
                        a.v[0] = b.v[0] = left[i] * nu;
                    // UL falls on LL here, which leaves a without area.
                    if (left[i + 1] != i + 1)
                        keep_a = false;
                    if (i == 0 && bottom[1] != 1)
                        keep_b = false;
                    if (i + 2 == nv && top[1] != 1) {
                        keep_a = false;
                        if (no_textures)
                            b.v[2] = (nv - 1) * nu + top[1];
                    }
                }
                if (j + 2 == nu) {
                    // UR falls on LR, so b is flat; a survives and takes the first vertex of the
                    // run as its UR.
                    if (right[i + 1] != i + 1) {
                        keep_b = false;
                        if (no_textures)
                            a.v[1] = right[i + 1] * nu + nu - 1;
                    }
                    if (i == 0 && bottom[j + 1] != j + 1)
                        keep_b = false;
                    if (i + 2 == nv && top[j + 1] != j + 1) {
                        keep_a = false;
                        if (no_textures)
                            b.v[2] = (nv - 1) * nu + top[j + 1];
                    }
                }
                // With nu = 4 and the whole bottom row in one point, bottom is 0, 0, 0, 0: the
                // cell at j = 1 loses b, and without textures its a starts at vertex 0.
                if (i == 0 && j >= 1 && j + 2 < nu) {
                    if (bottom[j + 1] != j + 1)
                        keep_b = false;
                    if (no_textures && bottom[j] != j)
                        a.v[0] = b.v[0] = bottom[j];
                }
                if (i + 2 == nv && j >= 1 && j + 2 < nu && top[j + 1] != j + 1) {
                    keep_a = false;
                    if (no_textures)
                        b.v[2] = (nv - 1) * nu + top[j + 1];
                }
            }
            (*half_cells)[2 * cell] = keep_a ? triangles++ : NONE;
            if (keep_a)
                m_output->add_tri(a);
            (*half_cells)[2 * cell + 1] = keep_b ? triangles++ : NONE;
            if (keep_b)
                m_output->add_tri(b);
        }
}

// Cells are kept or dropped whole, so the trimmed edge follows the grid lines in steps. Coinciding
// border vertices are not merged here.
void Ffstess_parm_impl::add_triangle_trimmed(std::vector<uint32_t>* half_cells,
                                             const std::vector<std::vector<uint32_t>>* classes,
                                             const std::vector<uint32_t>* copies)
{
    std::vector<Bbox2d> boxes;
    // Computed once for all cells; inside_loops does not use them.
    if (m_grid)
        bounding_boxes_of_curves(&boxes);
    const std::vector<double>& us = m_iso.iso[0];
    const std::vector<double>& vs = m_iso.iso[1];
    uint32_t triangles = m_output->get_tri_count();
    uint32_t cell = 0;
    for (uint32_t i = 0; i + 1 < m_nv; ++i)
        for (uint32_t j = 0; j + 1 < m_nu; ++j, ++cell) {
            const double u = float((us[j] + us[j + 1]) / 2), v = float((vs[i] + vs[i + 1]) / 2);
            const bool inside = m_grid ? inside_trim(u, v, boxes) : inside_loops(u, v);
            (*half_cells)[2 * cell] = (*half_cells)[2 * cell + 1] = NONE;
            if (!inside)
                continue;
            const SCENE::Tri a{{corner(i, j, LL, classes, copies), corner(i + 1, j + 1, UR, classes, copies),
                                corner(i + 1, j, UL, classes, copies)}};
            const SCENE::Tri b{{a.v[0], corner(i, j + 1, LR, classes, copies), a.v[1]}};
            m_output->add_tri(a);
            m_output->add_tri(b);
            (*half_cells)[2 * cell] = triangles++;
            (*half_cells)[2 * cell + 1] = triangles++;
        }
}

} // namespace FFSTESS
} // namespace QV
