/*
 * Builds a mesh whose density follows the surface's curvature. Each cell of the iso grid becomes
 * the root of a binary tree, and its Bezier patch is halved in u or v until the control points are
 * close enough to their chords. build_iso_tree must run before tessellate_adaptive, which turns
 * the leaves into triangles; the two share the lines and trees in m_iso. The mesh writing at the
 * end belongs to the base class: it evaluates the vertices, adds copies where the surface has a
 * crease, and points the triangle corners at the right copy.
 */
#include "geometry/ffstess/ffstess_impl.h"

#include "geometry/ffstess/eval/ffs_surface.h"
#include "geometry/ffstess/ffstess_log.h"

#include <algorithm>

namespace QV {
namespace FFSTESS {

using FFSCURVE::Curve_point;

namespace {

// Tree nodes one surface may hold; past it leaves are accepted as they are (a hostile net of
// many degenerate patches would otherwise ask for 2^14 leaves each).
const uint32_t MAX_TREE_NODES = 1u << 19;

} // namespace

Ffstess_adapt_impl::Ffstess_adapt_impl(SCENE::Object_tri* output, const SCENE::Object_ffs& object,
                                       const GAPLIB::Gap_context* context, uint32_t surface,
                                       DB::Tag curve_tag, const GAPLIB::Approx_evaluator& approx,
                                       const Bbox2d& range)
    : Ffstess_parm_impl(output, object, context, surface, curve_tag, approx, range, false)
{
    // Set once the base constructor has run. The subdivision reads m_const[0] alone, as the
    // allowed distance in proportion to the chord.
    m_dist_ratio = true;
    m_const[1] = 0;
}

void Ffstess_adapt_impl::build_iso_tree()
{
    // This call creates the roots and grows the trees; the two calls on m_iso then work on the
    // finished trees, so the order must stay.
    adapt_subdiv_surf();
    m_iso.adjust_iso_tree();
    m_iso.make_tree_parm();
}

// Cuts a patch at t along dir into two patches of the same degree, each covering its part with
// local parameters from 0 to 1. Points are homogeneous, so the weights are blended exactly as the
// coordinates are, and rational patches split correctly without any division.
void Ffstess_adapt_impl::split(const Patch& in, uint16_t dir, double t, Patch* low, Patch* high) const
{
    const uint32_t du = m_surface->basis_u.degree, dv = m_surface->basis_v.degree;
    const uint32_t step = dir == 0 ? 1 : du + 1, count = dir == 0 ? du + 1 : dv + 1;
    const uint32_t rows = dir == 0 ? dv + 1 : du + 1;
    low->points.resize(in.points.size());
    low->weights.resize(in.weights.size());
    high->points.resize(in.points.size());
    high->weights.resize(in.weights.size());
    // de Casteljau on the homogeneous points, in place on a copy of each row: the first of
    // each level ends the low half, the last of each level begins the high one.
    float x[4 * 32];
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t start = dir == 0 ? r * (du + 1) : r;
        // The fixed buffer holds 32 points of four floats, so longer rows take this path with a
        // heap row in doubles, as does a cut anywhere but the middle.
        if (count > 32 || t != 0.5) {
            std::vector<double> row(size_t(count) * 4);
            for (uint32_t k = 0; k < count; ++k) {
                const Vector3f& p = in.points[start + k * step];
                row[4 * k] = p.x;
                row[4 * k + 1] = p.y;
                row[4 * k + 2] = p.z;
                row[4 * k + 3] = in.weights[start + k * step];
            }
            for (uint32_t level = 0; level < count; ++level) {
                const uint32_t lo = start + level * step, hi = start + (count - 1 - level) * step;
                low->points[lo] = Vector3f(float(row[0]), float(row[1]), float(row[2]));
                low->weights[lo] = float(row[3]);
                const uint32_t last = 4 * (count - 1 - level);
                high->points[hi] = Vector3f(float(row[last]), float(row[last + 1]), float(row[last + 2]));
                high->weights[hi] = float(row[last + 3]);
                for (uint32_t k = 0; k + 1 + level < count; ++k)
                    for (int c = 0; c < 4; ++c)
                        row[4 * k + c] = row[4 * k + c] * (1 - t) + row[4 * (k + 1) + c] * t;
            }
            continue;
        }
        // Halving: the float points and weights as the patch holds them.
        for (uint32_t k = 0; k < count; ++k) {
            const Vector3f& p = in.points[start + k * step];
            x[4 * k] = p.x;
            x[4 * k + 1] = p.y;
            x[4 * k + 2] = p.z;
            x[4 * k + 3] = in.weights[start + k * step];
        }
        // Each level leaves one point fewer. A row 0, 4, 0 becomes 2, 2 and then 2; the low half
        // collects 0, 2, 2 from the front, and the high half is filled from its end as 2, 2, 0.
        for (uint32_t level = 0; level < count; ++level) {
            const uint32_t lo = start + level * step, hi = start + (count - 1 - level) * step;
            low->points[lo] = Vector3f(x[0], x[1], x[2]);
            low->weights[lo] = x[3];
            const uint32_t last = 4 * (count - 1 - level);
            high->points[hi] = Vector3f(x[last], x[last + 1], x[last + 2]);
            high->weights[hi] = x[last + 3];
            for (uint32_t k = 0; k + 1 + level < count; ++k)
                for (int c = 0; c < 4; ++c)
                    x[4 * k + c] = (x[4 * k + c] + x[4 * (k + 1) + c]) * 0.5f;
        }
    }
}

// Tests the rows of control points along dir. As the curve of a row with positive weights lies in
// the hull of its control points, points near the chord keep the curve near it too.
bool Ffstess_adapt_impl::accept_dist_ratio(const Patch& patch, uint16_t dir) const
{
    const float tol = m_const[0];
    if (!(tol > 0))
        return true;
    const uint32_t du = m_surface->basis_u.degree, dv = m_surface->basis_v.degree;
    const uint32_t step = dir == 0 ? 1 : du + 1, count = dir == 0 ? du + 1 : dv + 1;
    const uint32_t rows = dir == 0 ? dv + 1 : du + 1;
    const bool rational = m_surface->basis_u.rational || m_surface->basis_v.rational;
    auto at = [&](uint32_t i) {
        const Vector3f& p = patch.points[i];
        if (!rational)
            return p;
        // The weights are divided out because distances have to be measured between Euclidean
        // points, not homogeneous ones.
        const float w = patch.weights[i];
        return Vector3f(p.x / w, p.y / w, p.z / w);
    };
    float longest = 0;
    for (uint32_t r = 0; r < rows; ++r) {
        const uint32_t start = dir == 0 ? r * (du + 1) : r;
        const Vector3f p0 = at(start), pn = at(start + (count - 1) * step);
        const Vector3f d(pn.x - p0.x, pn.y - p0.y, pn.z - p0.z);
        const float dd = d.x * d.x + d.y * d.y + d.z * d.z;
        longest = std::max(longest, dd);
        for (uint32_t k = 1; k + 1 < count; ++k) {
            const Vector3f q = at(start + k * step);
            const Vector3f e(q.x - p0.x, q.y - p0.y, q.z - p0.z);
            const Vector3f c(d.y * e.z - d.z * e.y, d.z * e.x - d.x * e.z, d.x * e.y - d.y * e.x);
            // Not "<=": a NaN point never passes.
            if (!(c.x * c.x + c.y * c.y + c.z * c.z <= tol * tol * dd * dd))
                return false;
        }
    }
    // When every row begins and ends in the same point there is no chord to measure against, so
    // the patch is refused and halving goes on until a limit in adapt_subdiv_patch stops it.
    return longest > 0;
}

// Grows the tree below node, whose piece of surface is patch. It tries dir first and the other
// direction if dir is accepted; when both are accepted the node stays a leaf. After a split the
// halves start with the direction that was not just cut, so cuts alternate while both are needed.
// counts holds one more than the halvings made so far in each direction on the way from the root.
void Ffstess_adapt_impl::adapt_subdiv_patch(const Patch& patch, uint16_t dir, Iso_tree* node,
                                            uint16_t counts[2])
{
    uint16_t d = dir;
    if (m_halves.size() < 32)
        return;
    const Iso_tree* parent = node->parent;
    const Iso_tree* grand = parent ? parent->parent : nullptr;
    // The last two cuts both went the other way, so this branch stays with that direction and does
    // not test dir again.
    if (grand && parent->dir == 1 - dir && grand->dir == 1 - dir)
        d = uint16_t(1 - dir);
    else if (parent && !grand && parent->dir == 1 && dir == 0)
        d = 1;
    // The control points are examined last, after the two cheap limits. A split takes two nodes,
    // hence the + 2, and counts starting at 1 allow 7 halvings per direction.
    const bool accepted = counts[d] >= 8 || m_iso.nodes_taken() + 2 > MAX_TREE_NODES ||
                          accept_dist_ratio(patch, d);
    if (accepted) {
        // Only the first of the two tries may hand over to the other direction: the one that
        // differs from the parent's cut or, at a root, u. Without this condition two accepted
        // directions would call each other forever.
        if (parent ? d != parent->dir : d == 0)
            adapt_subdiv_patch(patch, uint16_t(1 - d), node, counts);
        return;
    }
    node->dir = d;
    node->low = m_iso.take_node();
    node->high = m_iso.take_node();
    // The parent links must be set before the recursion, which reads them to choose its direction.
    node->low->parent = node->high->parent = node;
    const uint16_t before = counts[d];
    ++counts[d];
    // Halves come from buffers kept per depth, so the recursion allocates nothing once warm.
    // Splits happen below 8 per direction, so depth stays under 14; the buffers are sized
    // once up front, as the patch being split may be one of them.
    const size_t depth = size_t(counts[0]) + counts[1] - 2;
    // The first split of a cell has counts 2 and 1, giving depth 1 and buffers 2 and 3; the
    // deepest has 8 and 8 and uses 28 and 29 of the 32. Deeper calls use higher buffers, so the
    // high half is still intact when the low one has been finished.
    Patch& low = m_halves[2 * depth];
    Patch& high = m_halves[2 * depth + 1];
    split(patch, d, 0.5, &low, &high);
    adapt_subdiv_patch(low, uint16_t(1 - d), node->low, counts);
    adapt_subdiv_patch(high, uint16_t(1 - d), node->high, counts);
    // Restored so that the sibling branch starts from the same number of halvings.
    counts[d] = before;
}

void Ffstess_adapt_impl::adapt_subdiv_surf()
{
    const FFS::Ffs_surface surface(&m_object, m_surface);
    const std::vector<double>& us = m_iso.iso[0];
    const std::vector<double>& vs = m_iso.iso[1];
    const uint32_t nu = uint32_t(us.size()), nv = uint32_t(vs.size());
    m_halves.resize(32);
    // There is one root more than there are lines in each direction. Cell (s, t) is found at t *
    // (nu + 1) + s, which the loop below has to match.
    m_iso.roots.assign(size_t(nu + 1) * (nv + 1), nullptr);
    for (uint32_t c = 0; c <= nu; ++c)
        for (uint32_t r = 0; r <= nv; ++r)
            m_iso.roots[size_t(r) * (nu + 1) + c] = m_iso.take_node();
    // Fewer than two lines in a direction enclose no cell, so there is nothing to subdivide,
    // though the roots exist.
    if (nu <= 1 || nv <= 1)
        return;
    const double* k = m_object.get_parameters().data() + m_surface->param_index;
    // The object stores the u values directly followed by the v values.
    const std::vector<double> knots[2] = {std::vector<double>(k, k + m_surface->param_u),
                                          std::vector<double>(k + m_surface->param_u,
                                                              k + m_surface->param_u + m_surface->param_v)};
    const size_t size = size_t(m_surface->basis_u.degree + 1) * (m_surface->basis_v.degree + 1);
    Patch whole{std::vector<Vector3f>(size), std::vector<float>(size, 1.0f)};
    for (uint32_t s = 0; s + 1 < nu; ++s)
        for (uint32_t t = 0; t + 1 < nv; ++t) {
            // The cell is one Bezier patch, or the part of one that the range keeps.
            const double lo[2] = {us[s], vs[t]}, hi[2] = {us[s + 1], vs[t + 1]};
            uint32_t span[2];
            // The cell's middle is looked up because its ends may lie on a knot shared by two
            // spans. The index is held to the last span: 5 values make spans 0 to 3.
            for (int dir = 0; dir < 2; ++dir)
                span[dir] = std::min(find_iso_grid((lo[dir] + hi[dir]) * 0.5, knots[dir]),
                                     uint32_t(knots[dir].size() - 2));
            std::fill(whole.points.begin(), whole.points.end(), Vector3f(0, 0, 0));
            std::fill(whole.weights.begin(), whole.weights.end(), 1.0f);
            surface.make_patch(whole.points.data(), whole.weights.data(), span[0], span[1]);
            for (uint16_t dir = 0; dir < 2; ++dir) {
                const double k0 = knots[dir][span[dir]], k1 = knots[dir][span[dir] + 1];
                // An empty span would divide by zero below.
                if (!(k1 > k0))
                    continue;
                // The cell's ends as fractions of the knot span. For a span 0 to 4 and a cell 1 to
                // 2, a = 0.25 and b = 0.5.
                const double a = (lo[dir] - k0) / (k1 - k0), b = (hi[dir] - k0) / (k1 - k0);
                Patch low, high;
                if (b < 1 && b > 0) {
                    split(whole, dir, b, &low, &high);
                    whole = low;
                }
                if (a > 0 && a < b) {
                    // After the first cut the patch covers only 0 to b, so a must be rescaled:
                    // 0.25 / 0.5 = 0.5 cuts the remaining 0 to 2 at 1, and the high half is the
                    // cell.
                    split(whole, dir, b < 1 ? a / b : a, &low, &high);
                    whole = high;
                }
            }
            uint16_t counts[2] = {1, 1};
            adapt_subdiv_patch(whole, 0, m_iso.roots[size_t(t) * (nu + 1) + s], counts);
        }
}

// Moves triangle corners from a vertex on a crease to the copy that carries the normal of the
// triangle's own side. The corners must already hold the plain output indices, three for each
// triangle that is not degenerate and in the same order, since m counts only those.
void Ffstess_parm_impl::change_triangle_vector_indices(const std::vector<Ffs_tri>& triangles,
                                                         const std::vector<uint32_t>& c1,
                                                         const std::vector<Curve_point*>& vertices)
{
    std::vector<uint32_t>& corners = m_output->edit_corners();
    size_t m = 0;
    for (const Ffs_tri& t : triangles) {
        if (t.degenerate)
            continue;
        for (int c = 0; c < 3; ++c) {
            // The corner's output vertex decides which lines it lies on, so that a welded
            // corner follows the vertex whose flags counted its copies. The side is that of
            // the triangle's own other corners: a welded one's output vertex may stand for
            // points all along a collapsed side, on either side of the line.
            const uint32_t k = output_index(t.p[c]);
            const Curve_point* p = vertices[k];
            const Curve_point* o1 = t.p[(c + 1) % 3];
            const Curve_point* o2 = t.p[(c + 2) % 3];
            const bool across_u = (p->m_flags & PT_DISCON_U) != 0, across_v = (p->m_flags & PT_DISCON_V) != 0;
            // The triangle lies on the greater side when no other corner has a smaller u. For a
            // corner at 0.5, others at 0.5 and 0.7 put it there, while 0.5 and 0.3 do not.
            const bool greater_u = p->m_u <= o1->m_u && p->m_u <= o2->m_u;
            const bool greater_v = p->m_v <= o1->m_v && p->m_v <= o2->m_v;
            uint32_t& slot = corners[3 * m + c];
            // The vertex serves the side below each discontinuity; its copies the others, in
            // the order their normals are evaluated: (+u, -v), (+u, +v), (-u, +v).
            if (across_u && across_v) {
                // With the first copy at 100, the sides (+u, -v), (+u, +v) and (-u, +v) get 100,
                // 101 and 102; a triangle below both lines keeps the vertex itself.
                if (greater_u)
                    slot = c1[k] + (greater_v ? 1 : 0);
                else if (greater_v)
                    slot = c1[k] + 2;
            } else if ((across_u && greater_u) || (across_v && greater_v)) {
                // A vertex on a single line has just one copy, for the greater side.
                slot = c1[k];
            }
        }
        ++m;
    }
}

// Turns the finished trees into triangles and writes the mesh. The first and last row and column
// of cells are left out, so four lines per direction are the least that leave a cell; the early
// return also keeps nu - 3 and nv - 3 from wrapping round.
void Ffstess_adapt_impl::tessellate_adaptive()
{
    const uint32_t nu = uint32_t(m_iso.iso[0].size()), nv = uint32_t(m_iso.iso[1].size());
    if (nu <= 3 || nv <= 3 || m_iso.roots.size() < size_t(nu - 1) * (nv - 1))
        return;
    Paged_mem<Curve_point> points;
    Paged_mem<Grid_vert> verts;
    std::vector<std::vector<Grid_vert*>> grid;
    // Read before make_grid_verts takes its points, so it marks where their run begins; write_mesh
    // uses it to turn a point's position in the store into its line numbers.
    const std::vector<size_t> grid_blocks{points.handed_out()};
    make_grid_verts(m_iso, &grid, &verts, &points);
    make_tree_verts(m_iso, grid, &verts, &points);

    // A leaf gives two triangles, more when neighbours put vertices on its sides; about half
    // the nodes are leaves.
    std::vector<Ffs_tri> triangles;
    triangles.reserve(m_iso.nodes_taken() + 16);
    std::vector<Iso_tree*> stack;
    for (uint32_t i = 1; i <= nu - 3; ++i)
        for (uint32_t j = 1; j <= nv - 3; ++j) {
            stack.push_back(m_iso.root(i, j));
            while (!stack.empty()) {
                Iso_tree* n = stack.back();
                stack.pop_back();
                if (n->leaf()) {
                    triangulate_leaf(&triangles, n->corner, object_name());
                } else {
                    // The high child is pushed first, so the low one is taken off and triangulated
                    // first.
                    stack.push_back(n->high);
                    stack.push_back(n->low);
                }
            }
        }
    // No weld map is given, so the evaluated normals are not cleared in write_mesh.
    write_mesh(triangles, &points, nullptr, &grid_blocks);
}

// Numbers the used points, evaluates each one, and fills the output with the vertices first and
// the crease copies after them. Normals and derivatives are sized for the same layout. An empty
// triangle list returns before the output is touched.
void Ffstess_parm_impl::write_mesh(const std::vector<Ffs_tri>& triangles, Paged_mem<Curve_point>* points,
                                   std::vector<uint32_t>* weld_map, const std::vector<size_t>* grid_blocks)
{
    if (triangles.empty())
        return;
    std::vector<Curve_point*> vertices;
    uint32_t c1_count = 0;
    set_vertex_indices(points, &vertices, &c1_count, weld_map);
    if (c1_count != 0)
        log_vdebug("%d C1-discontinuities at vertices", int(c1_count));
    const uint32_t count = uint32_t(vertices.size());
    std::vector<SCENE::Vector3>& vectors = m_output->edit_vectors();
    vectors.clear();
    vectors.reserve(size_t(count) + c1_count);
    m_output->edit_corners().clear();
    m_output->edit_corners().reserve(3 * triangles.size());
    std::vector<Vector3f> normals(size_t(count) + c1_count), dpdu(normals.size()), dpdv(normals.size());
    Ffs_surf_evaluator evaluator(m_object, m_surface);
    // Net points on iso crossings, most vertices of a grid, are evaluated by rows and columns
    // with one basis per iso line.
    const std::vector<double>& us = m_iso.iso[0];
    const std::vector<double>& vs = m_iso.iso[1];
    // Holds for each vertex its crossing as j * us.size() + i, or NO_LABEL when it must be
    // evaluated on its own.
    std::vector<uint32_t> node(count, FFSCURVE::NO_LABEL);
    uint32_t i0 = UINT32_MAX, i1 = 0, j0 = UINT32_MAX, j1 = 0, nodes = 0;
    const size_t nv = vs.size(), block = us.size() * nv;
    if (grid_blocks && !grid_blocks->empty() && block > 0) {
        // make_grid_verts takes the points of a grid in one run of the store, u index major.
        size_t slot = 0;
        points->walk([&](Curve_point* q) {
            const size_t at = slot++;
            if (!(q->m_flags & PT_USED) || !(q->m_flags & PT_NET))
                return;
            // Several points may share one output index; only the point that became the vertex may
            // set its crossing, because the others can have different parameters.
            const uint32_t k = output_index(q);
            if (k >= count || vertices[k] != q)
                return;
            auto b = std::upper_bound(grid_blocks->begin(), grid_blocks->end(), at);
            if (b == grid_blocks->begin() || at - *(b - 1) >= block)
                return;
            const size_t n = at - *(b - 1);
            const uint32_t i = uint32_t(n / nv), j = uint32_t(n % nv);
            node[k] = j * uint32_t(us.size()) + i;
            i0 = std::min(i0, i);
            i1 = std::max(i1, i);
            j0 = std::min(j0, j);
            j1 = std::max(j1, j);
            ++nodes;
        });
    }
    const uint64_t box = nodes ? uint64_t(i1 - i0 + 1) * (j1 - j0 + 1) : 0;
    std::vector<Vector3f> grid_p, grid_n, grid_u, grid_v;
    // The whole box of lines is evaluated, so at least half of it must be needed: 40 crossings in
    // a box of 10 by 8 qualify, 39 do not.
    const bool by_grid = nodes >= 16 && box <= 2 * uint64_t(nodes);
    if (by_grid) {
        grid_p.resize(box);
        grid_n.resize(box);
        grid_u.resize(box);
        grid_v.resize(box);
        evaluator.eval_grid(us.data() + i0, i1 - i0 + 1, vs.data() + j0, j1 - j0 + 1, grid_p.data(),
                            grid_n.data(), grid_u.data(), grid_v.data());
    }
    for (uint32_t k = 0; k < count; ++k) {
        Vector3f p;
        if (by_grid && node[k] != FFSCURVE::NO_LABEL) {
            const uint32_t i = node[k] % uint32_t(us.size()), j = node[k] / uint32_t(us.size());
            // Row by row in v, counted from the corner of the box, as eval_grid writes it.
            const size_t g = size_t(j - j0) * (i1 - i0 + 1) + (i - i0);
            p = grid_p[g];
            normals[k] = grid_n[g];
            dpdu[k] = grid_u[g];
            dpdv[k] = grid_v[g];
        } else {
            evaluator.eval(vertices[k]->m_u, vertices[k]->m_v, &p, &normals[k], &dpdu[k], &dpdv[k]);
        }
        vectors.push_back(SCENE::make_vector3(p.x, p.y, p.z));
    }
    std::vector<uint32_t> c1;
    if (c1_count != 0) {
        c1.assign(count, 0xFFFFFFFFu);
        // Copies are numbered from count onwards. With 100 vertices, one on a single line gets
        // 100, and a later one on both gets 101 to 103. The positions are pushed in the same
        // order, so index and position agree.
        uint32_t r = count;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t f = vertices[k]->m_flags & (PT_DISCON_U | PT_DISCON_V);
            if (!f)
                continue;
            c1[k] = r;
            const uint32_t copies = f == (PT_DISCON_U | PT_DISCON_V) ? 3 : 1;
            for (uint32_t n = 0; n < copies; ++n)
                vectors.push_back(vectors[k]);
            r += copies;
        }
    }
    // The plain indices have to be in place first, because change_triangle_vector_indices
    // overwrites only the corners that move to a copy.
    for (const Ffs_tri& t : triangles)
        if (!t.degenerate)
            for (const Curve_point* p : t.p)
                m_output->edit_corners().push_back(output_index(const_cast<Curve_point*>(p)));
    // The normal at a welded vertex, where the surface collapses, comes from the triangles
    // around it.
    if (weld_map)
        for (uint32_t k : *weld_map)
            if (k < count)
                normals[k] = Vector3f(0, 0, 0);
    if (c1_count != 0)
        change_triangle_vector_indices(triangles, c1, vertices);
    add_normals_and_derivatives(&normals, &dpdu, &dpdv, vertices, c1_count);
    add_textures(vertices, c1_count);
    add_materials(m_output->get_tri_count());
}

} // namespace FFSTESS
} // namespace QV
