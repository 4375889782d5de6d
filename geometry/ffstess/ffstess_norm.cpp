/*
 * Completes a finished mesh with normals and surface derivatives, stored as two attributes. One
 * path serves meshes with a free list of vertices, the other regular grids. Both evaluate the
 * surface slightly to each side of a C1 discontinuity, replace zero normals by sums over the
 * surrounding triangles, let coinciding vectors share one normal and finally copy the values into
 * the attributes. The copies made for discontinuities sit behind the plain vectors of the mesh, so
 * the order in which they are filled must match the order in which they were numbered.
 */
#include "geometry/ffstess/ffstess_impl.h"

#include "geometry/ffstess/ffstess_log.h"
#include "scene/element/scene_object_attr.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>

namespace QV {
namespace FFSTESS {

namespace {

// Stands for no triangle, no group or no copy, depending on where it is used.
const uint32_t NONE = 0xFFFFFFFFu;

bool is_zero(const Vector3f& n)
{
    return !(std::fabs(double(n.x)) > 1e-16 || std::fabs(double(n.y)) > 1e-16 ||
             std::fabs(double(n.z)) > 1e-16);
}

// Adds the area-weighted normal of a triangle of the mesh.
void add_triangle_normal(Vector3f* sum, const SCENE::Object_tri& mesh, uint32_t triangle)
{
    // A half cell without a triangle holds NONE, so callers can pass entries of half_cells without
    // a check.
    if (triangle == NONE)
        return;
    // The cross product is twice as long as the triangle's area, so large triangles weigh more:
    // legs of 1 along x and y add (0, 0, 1), legs of 2 add (0, 0, 4). The corner order decides
    // which way it points.
    const uint32_t* c = mesh.get_corners().data() + 3 * size_t(triangle);
    const SCENE::Vector3& p0 = mesh.get_vectors()[c[0]];
    const SCENE::Vector3& p1 = mesh.get_vectors()[c[1]];
    const SCENE::Vector3& p2 = mesh.get_vectors()[c[2]];
    const Vector3f a(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z), b(p2.x - p0.x, p2.y - p0.y, p2.z - p0.z);
    sum->x += a.y * b.z - a.z * b.y;
    sum->y += a.z * b.x - a.x * b.z;
    sum->z += a.x * b.y - a.y * b.x;
}

// A point where the surface collapses (a pole, a degenerate side) is met by several mesh
// vectors, one per iso line or texture seam, each with a zero normal from the evaluator. Built
// from its own triangles alone, each copy's normal leans towards its own column, and a mesh
// displaced along them tears open there. The copies that coincide take the normal of their
// whole fan instead: the triangles touching any of them, each counted once.
template <class Normal_of>
void share_collapsed_normals(const SCENE::Object_tri& mesh, const std::vector<uint32_t>& zeros,
                             Normal_of normal_of)
{
    if (zeros.size() < 2)
        return;
    const std::vector<SCENE::Vector3>& p = mesh.get_vectors();
    std::vector<uint32_t> order;
    order.reserve(zeros.size());
    for (uint32_t k : zeros)
        if (k < p.size())
            order.push_back(k);
    // A union-find forest over positions in order, not over mesh vector numbers. Each point starts
    // as its own root.
    std::vector<uint32_t> parent(order.size());
    std::iota(parent.begin(), parent.end(), 0u);
    // Climbs to the root of the group and halves the path on the way, which keeps later lookups
    // short.
    auto root = [&](uint32_t a) {
        while (parent[a] != a)
            a = parent[a] = parent[parent[a]];
        return a;
    };
    // Points within 1e-6 of each other in every coordinate share a cell of 2e-6 in at least
    // one of the eight grids shifted by half a cell per axis; sorting by cell keeps the
    // grouping n log n however the points lie (a surface collapsed to a line has only zero
    // normals, all on one plane).
    const double cell = 2e-6;
    typedef std::array<int64_t, 3> Key;
    std::vector<std::pair<Key, uint32_t>> keyed;
    keyed.reserve(order.size());
    bool any = false;
    for (int grid = 0; grid < 8; ++grid) {
        keyed.clear();
        for (uint32_t a = 0; a < order.size(); ++a) {
            const SCENE::Vector3& q = p[order[a]];
            const double c[3] = {q.x, q.y, q.z};
            Key k;
            bool ok = true;
            for (int axis = 0; axis < 3; ++axis) {
                // Each bit of grid shifts one axis by half a cell. Coordinates 1.9e-6 and 2.1e-6
                // give 0.95 and 1.05, which fall into cells 0 and 1, but shifted they give 1.45
                // and 1.55, both in cell 1.
                const double x = c[axis] / cell + ((grid >> axis) & 1 ? 0.5 : 0.0);
                // The limit keeps the conversion to int64_t in range and the half cell shift
                // representable in a double. A point that fails it on some axis, NaN included, is
                // left out of this grid.
                ok = ok && std::fabs(x) < 1e15;
                k[axis] = ok ? int64_t(std::floor(x)) : 0;
            }
            if (ok)
                keyed.emplace_back(k, a);
        }
        std::sort(keyed.begin(), keyed.end());
        // Sorting puts equal cells side by side, so joining neighbours joins the whole cell.
        // Groups carry over from grid to grid, so a chain of close points can become one group
        // even if its ends are farther apart than a cell.
        for (size_t b = 1; b < keyed.size(); ++b)
            if (keyed[b].first == keyed[b - 1].first && root(keyed[b].second) != root(keyed[b - 1].second)) {
                parent[root(keyed[b].second)] = root(keyed[b - 1].second);
                any = true;
            }
    }
    if (!any)
        return;
    // Maps a mesh vector to the root of its group. Vectors without a partner stay NONE and keep
    // the normal they came with.
    std::vector<uint32_t> group(p.size(), NONE);
    std::vector<uint32_t> size(order.size(), 0);
    for (size_t a = 0; a < order.size(); ++a)
        ++size[root(uint32_t(a))];
    for (size_t a = 0; a < order.size(); ++a) {
        const uint32_t g = root(uint32_t(a));
        if (size[g] > 1)
            group[order[a]] = g;
    }
    std::vector<Vector3f> sums(order.size(), Vector3f(0, 0, 0));
    const std::vector<uint32_t>& corners = mesh.get_corners();
    for (uint32_t t = 0; t < mesh.get_tri_count(); ++t) {
        const uint32_t* c = corners.data() + 3 * size_t(t);
        if (c[0] >= p.size() || c[1] >= p.size() || c[2] >= p.size())
            continue;
        const uint32_t g[3] = {group[c[0]], group[c[1]], group[c[2]]};
        if (g[0] == NONE && g[1] == NONE && g[2] == NONE)
            continue;
        Vector3f n(0, 0, 0);
        add_triangle_normal(&n, mesh, t);
        // Adds the triangle once per distinct group. With groups {5, 5, NONE} the second corner is
        // skipped because it equals the first, so group 5 gets the normal once and not twice.
        for (int k = 0; k < 3; ++k)
            if (g[k] != NONE && (k == 0 || g[k] != g[0]) && (k < 2 || g[k] != g[1]))
                sums[g[k]] = Vector3f(sums[g[k]].x + n.x, sums[g[k]].y + n.y, sums[g[k]].z + n.z);
    }
    for (size_t a = 0; a < order.size(); ++a) {
        const uint32_t g = group[order[a]];
        if (g == NONE)
            continue;
        const Vector3f& sum = sums[g];
        const float length = qv::math::length(sum);
        // A fan whose triangles cancel out or have no area gives no direction, so its vectors keep
        // the normals they had.
        if (length < 1e-16f)
            continue;
        normal_of(order[a]) = Vector3f(sum.x / length, sum.y / length, sum.z / length);
    }
}

// Attributes 37 and 41 of the mesh from one normal and two derivatives per mesh vector.
void attach_normals(SCENE::Object_tri* mesh, const Vector3f* normals, const Vector3f* dpdu,
                    const Vector3f* dpdv, uint32_t first_count, const Vector3f* copy_normals,
                    const Vector3f* copy_dpdu, const Vector3f* copy_dpdv)
{
    const uint32_t total = mesh->get_vector_count();
    auto* normal_attr = new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1,
                                                    total, SCENE::OBJ_PER_VECTOR);
    auto* deriv_attr = new SCENE::Attribute_object(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2,
                                                   total, SCENE::OBJ_PER_VECTOR);
    ATTR::Attribute_ptr normal_ptr(normal_attr), deriv_ptr(deriv_attr);
    float* n = reinterpret_cast<float*>(normal_attr->set_values(0));
    float* t = reinterpret_cast<float*>(deriv_attr->set_values(0));
    for (uint32_t k = 0; k < total; ++k) {
        // Vectors from first_count on are read from the copy arrays, counted from 0 there: with
        // first_count = 12, vector 14 takes entry 2. If first_count equals the total, the copy
        // pointers are not read and may be null.
        const bool copy = k >= first_count;
        const Vector3f& normal = copy ? copy_normals[k - first_count] : normals[k];
        const Vector3f& du = copy ? copy_dpdu[k - first_count] : dpdu[k];
        const Vector3f& dv = copy ? copy_dpdv[k - first_count] : dpdv[k];
        // Three floats go to the normal attribute and six, du before dv, to the derivative
        // attribute, hence the strides of 3 and 6.
        const float values[9] = {normal.x, normal.y, normal.z, du.x, du.y, du.z, dv.x, dv.y, dv.z};
        std::memcpy(n + 3 * size_t(k), values, 3 * sizeof(float));
        std::memcpy(t + 6 * size_t(k), values + 3, 6 * sizeof(float));
    }
    mesh->get_attributes().attach(normal_ptr);
    mesh->get_attributes().attach(deriv_ptr);
}

} // namespace

void Ffstess_impl::calc_substitute_vertex_normal(std::vector<Vector3f>* normals)
{
    const uint32_t total = uint32_t(normals->size());
    // zero is recorded before any triangle is added, because the sums build up in normals itself
    // and would no longer look like zero normals.
    std::vector<bool> zero(total, false), used(total, false);
    bool any = false;
    for (uint32_t k = 0; k < total; ++k)
        if (is_zero((*normals)[k]))
            zero[k] = any = true;
    if (!any)
        return;
    const std::vector<uint32_t>& corners = m_output->get_corners();
    for (uint32_t t = 0; t < m_output->get_tri_count(); ++t) {
        const uint32_t* c = corners.data() + 3 * size_t(t);
        if (c[0] >= total || c[1] >= total || c[2] >= total)
            continue;
        used[c[0]] = used[c[1]] = used[c[2]] = true;
        if (!zero[c[0]] && !zero[c[1]] && !zero[c[2]])
            continue;
        Vector3f n(0, 0, 0);
        add_triangle_normal(&n, *m_output, t);
        for (int k = 0; k < 3; ++k)
            if (zero[c[k]]) {
                Vector3f& sum = (*normals)[c[k]];
                sum = Vector3f(sum.x + n.x, sum.y + n.y, sum.z + n.z);
            }
    }
    std::vector<uint32_t> zeros;
    for (uint32_t k = 0; k < total; ++k) {
        // A vector that no triangle touches has no sum to normalize and stays out of the sharing
        // step.
        if (!zero[k] || !used[k])
            continue;
        // Listed before its sum is tested, so a vector whose own triangles cancel out can still
        // take the normal of the vectors it coincides with.
        zeros.push_back(k);
        Vector3f& n = (*normals)[k];
        if (qv::math::length(n) < 1e-16f) {
            n = Vector3f(0, 0, 0);
            log_vdebug("Zero substitute normal.");
        } else {
            n.normalize();
        }
    }
    share_collapsed_normals(*m_output, zeros, [&](uint32_t k) -> Vector3f& { return (*normals)[k]; });
}

void Ffstess_impl::add_normals_and_derivatives(std::vector<Vector3f>* normals,
                                               std::vector<Vector3f>* dpdu,
                                               std::vector<Vector3f>* dpdv,
                                               const std::vector<FFSCURVE::Curve_point*>& vertices,
                                               uint32_t c1_count)
{
    const uint32_t total = m_output->get_vector_count();
    // The copies fill the last c1_count slots. With 105 vectors and 5 copies plain is 100; a first
    // vertex on two discontinuities takes 100 to 102 and a following one on a single line takes
    // 103. A count above the total gives plain = 0, and the loop below does nothing.
    const uint32_t plain = total >= c1_count ? total - c1_count : 0;
    // Resizing keeps the entries that are already there. Only points on a discontinuity are
    // evaluated again below.
    normals->resize(total);
    dpdu->resize(total);
    dpdv->resize(total);
    if (c1_count != 0) {
        const double d = double(1e-4f);
        Ffs_surf_evaluator evaluator(m_object, m_surface);
        uint32_t copy = plain;
        auto at = [&](double u, double v, uint32_t k) {
            if (k < total)
                evaluator.eval(u, v, nullptr, &(*normals)[k], &(*dpdu)[k], &(*dpdv)[k]);
        };
        // vertices must be in output order, so that k is both the point's place in the list and
        // its mesh vector.
        for (uint32_t k = 0; k < plain && k < vertices.size(); ++k) {
            const FFSCURVE::Curve_point& p = *vertices[k];
            const bool across_u = (p.m_flags & 0x80) != 0, across_v = (p.m_flags & 0x100) != 0;
            if (across_u && across_v) {
                // The vertex itself takes the lower left side, and its copies follow
                // counter-clockwise: lower right, upper right, upper left. Triangles on those
                // sides have to refer to the copies in this order.
                at(p.m_u - d, p.m_v - d, k);
                at(p.m_u + d, p.m_v - d, copy);
                at(p.m_u + d, p.m_v + d, copy + 1);
                at(p.m_u - d, p.m_v + d, copy + 2);
                copy += 3;
            } else if (across_u) {
                at(p.m_u - d, p.m_v, k);
                at(p.m_u + d, p.m_v, copy++);
            } else if (across_v) {
                at(p.m_u, p.m_v - d, k);
                at(p.m_u, p.m_v + d, copy++);
            }
        }
    }
    // Comes after the evaluation, since a normal taken beside a discontinuity can be zero as well.
    calc_substitute_vertex_normal(normals);
    attach_normals(m_output, normals->data(), dpdu->data(), dpdv->data(), total, nullptr, nullptr,
                   nullptr);
}

void Ffstess_parm_impl::calc_substitute_vertex_normal_grid(
    Grid* normals, std::vector<Vector3f>* copy_normals, const std::vector<uint32_t>& half_cells,
    const Border_maps& maps, const std::vector<std::vector<uint32_t>>& classes,
    const std::vector<uint32_t>& copies)
{
    const uint32_t nu = m_nu, nv = m_nv;
    // Each cell needs two entries. With a shorter list no triangle can be looked up reliably, so
    // zero normals stay as they are.
    if (half_cells.size() < size_t(2) * (nu - 1) * (nv - 1))
        return;
    const bool textures = m_texture_spaces > 0;
    // Here i counts rows in v and j columns in u. The tests below imply a cell diagonal from lower
    // left to upper right: half A has the upper left corner, half B the lower right one.
    auto tri = [&](uint32_t i, uint32_t j, int half) { return half_cells[2 * (size_t(i) * (nu - 1) + j) + half]; };
    enum { A = 0, B = 1 };
    auto rebuild = [&](Vector3f* n, uint32_t i, uint32_t j, uint32_t mask) {
        *n = Vector3f(0, 0, 0);
        // In the cell to the lower left the vertex lies on the diagonal, so both halves touch it;
        // the same holds for the upper right cell. In the other two it lies off the diagonal and
        // touches one half. The mask 15 of class 0 passes each of these tests.
        if ((mask & 1) && i > 0 && j > 0) {
            add_triangle_normal(n, *m_output, tri(i - 1, j - 1, A));
            add_triangle_normal(n, *m_output, tri(i - 1, j - 1, B));
        }
        if ((mask & 6) && j > 0 && i < nv - 1)
            add_triangle_normal(n, *m_output, tri(i, j - 1, B));
        if ((mask & 2) && j < nu - 1 && i > 0)
            add_triangle_normal(n, *m_output, tri(i - 1, j, A));
        if ((mask & 4) && j < nu - 1 && i < nv - 1) {
            add_triangle_normal(n, *m_output, tri(i, j, A));
            add_triangle_normal(n, *m_output, tri(i, j, B));
        }
        if (textures) {
            // The bottom right and top left corners of the grid touch just one half of their only
            // cell. If that half is too small to give a direction, the other half of the cell is
            // added. Border runs are not consulted in this case.
            if (i == 0 && j == nu - 1 && (mask & 6) && qv::math::length(*n) < 1e-6f)
                add_triangle_normal(n, *m_output, tri(0, nu - 2, A));
            else if (i == nv - 1 && j == 0 && (mask & 2) && qv::math::length(*n) < 1e-6f)
                add_triangle_normal(n, *m_output, tri(nv - 2, 0, B));
        } else if (maps[LEFT].size() == nv && maps[BOTTOM].size() == nu) {
            // The first vertex of a collapsed border run gathers the run's triangles (cells
            // kept by the trim test have no border runs).
            if (j == 0)
                for (uint32_t k = i + 1; k < nv - 1 && maps[LEFT][k] == i; ++k)
                    if (mask & 4)
                        add_triangle_normal(n, *m_output, tri(k, 0, B));
            // In a collapsed cell the half with two corners on the border has no area, so the
            // opposite one is added: B on the left, A on the right. Here k - 1 is the cell below
            // vertex k, so a run over rows 0 to 3 adds cells 0, 1 and 2.
            if (j == nu - 1)
                for (uint32_t k = i + 1; k < nv && maps[RIGHT][k] == i; ++k)
                    if (mask & 6)
                        add_triangle_normal(n, *m_output, tri(k - 1, nu - 2, A));
            // Along the bottom half A keeps its area, along the top half B. On the left and bottom
            // k names the cell itself, so those loops stop one vertex earlier than the ones on the
            // right and top.
            if (i == 0)
                for (uint32_t k = j + 1; k < nu - 1 && maps[BOTTOM][k] == j; ++k)
                    if (mask & 4)
                        add_triangle_normal(n, *m_output, tri(0, k, A));
            if (i == nv - 1)
                for (uint32_t k = j + 1; k < nu && maps[TOP][k] == j; ++k)
                    if (mask & 2)
                        add_triangle_normal(n, *m_output, tri(nv - 2, k - 1, B));
        }
        // A zero length gives an infinite factor and a NaN length a NaN one. Both fail the test
        // below and leave a clean zero vector for share_collapsed_normals.
        const float factor = 1.0f / qv::math::length(*n);
        if (std::isfinite(factor))
            *n = Vector3f(n->x * factor, n->y * factor, n->z * factor);
        else
            *n = Vector3f(0, 0, 0);
    };
    // Quadrant masks of the vertex and its copies, by class.
    static const uint32_t masks[4][4] = {{15, 0, 0, 0}, {7, 6, 0, 0}, {3, 6, 0, 0}, {1, 2, 4, 6}};
    std::vector<uint32_t> zeros;
    for (uint32_t i = 0; i < nv; ++i)
        for (uint32_t j = 0; j < nu; ++j) {
            // An empty table puts each vertex in class 0, without copies. Column 0 of masks
            // belongs to the vertex, column k + 1 to its copy k.
            const uint32_t c = classes.empty() ? 0 : classes[i][j];
            if (is_zero((*normals)[i][j])) {
                rebuild(&(*normals)[i][j], i, j, masks[c][0]);
                zeros.push_back(i * nu + j);
            }
            if (c == 0)
                continue;
            // copies holds the mesh vector number of a vertex's first copy, while copy_normals
            // starts at 0. On a grid of 4 by 3 vertices, number 14 becomes entry 2.
            const uint32_t first = copies[size_t(i) * nu + j] - nu * nv;
            for (uint32_t k = 0; k < (c == 3 ? 3u : 1u); ++k)
                if (is_zero((*copy_normals)[first + k])) {
                    rebuild(&(*copy_normals)[first + k], i, j, masks[c][k + 1]);
                    zeros.push_back(nu * nv + first + k);
                }
        }
    // The list mixes grid vertices and copies under their mesh vector numbers. Numbers below nu *
    // nv lead into the grid's storage, the others into the copies.
    share_collapsed_normals(*m_output, zeros, [&](uint32_t k) -> Vector3f& {
        return k < nu * nv ? normals->data[k] : (*copy_normals)[k - nu * nv];
    });
}

void Ffstess_parm_impl::add_normals_and_derivatives_grid(
    Grid* normals, Grid* dpdu, Grid* dpdv, const std::vector<uint32_t>& half_cells,
    const Border_maps& maps, const std::vector<std::vector<uint32_t>>& classes,
    const std::vector<uint32_t>& copies)
{
    const uint32_t nu = m_nu, nv = m_nv;
    const uint32_t total = m_output->get_vector_count();
    // h is the number of copies behind the grid's vectors. The mesh must hold at least nu * nv
    // vectors, or the unsigned difference wraps around.
    const uint32_t h = total - nu * nv;
    std::vector<Vector3f> copy_normals(h), copy_dpdu(h), copy_dpdv(h);
    if (h > 0) {
        // Each side of a C1 discontinuity gets the normal of its own cells.
        const double d = double(1e-4f);
        Ffs_surf_evaluator evaluator(m_object, m_surface);
        const std::vector<double>& us = m_iso.iso[0];
        const std::vector<double>& vs = m_iso.iso[1];
        for (uint32_t i = 0; i < nv; ++i)
            for (uint32_t j = 0; j < nu; ++j) {
                // classes and copies are read only if there are copies, so both may be empty when
                // h is 0.
                const uint32_t c = classes[i][j];
                if (c == 0)
                    continue;
                const double u = us[j], v = vs[i];
                const uint32_t first = copies[size_t(i) * nu + j] - nu * nv;
                // NONE directs the result to the grid vertex itself; other values of copy count
                // from the vertex's first copy.
                auto at = [&](double x, double y, uint32_t copy) {
                    if (copy == NONE)
                        evaluator.eval(x, y, nullptr, &(*normals)[i][j], &(*dpdu)[i][j], &(*dpdv)[i][j]);
                    else
                        evaluator.eval(x, y, nullptr, &copy_normals[first + copy],
                                       &copy_dpdu[first + copy], &copy_dpdv[first + copy]);
                };
                // Class 1 lies on a u discontinuity, class 2 on a v discontinuity and class 3 on
                // both. The three copies of class 3 follow the same order as in
                // add_normals_and_derivatives.
                if (c == 1) {
                    at(u - d, v, NONE);
                    at(u + d, v, 0);
                } else if (c == 2) {
                    at(u, v - d, NONE);
                    at(u, v + d, 0);
                } else {
                    at(u - d, v - d, NONE);
                    at(u + d, v - d, 0);
                    at(u + d, v + d, 1);
                    at(u - d, v + d, 2);
                }
            }
    }
    // Has to run before attach_normals, which copies the values, so later changes to these arrays
    // would not reach the mesh.
    calc_substitute_vertex_normal_grid(normals, &copy_normals, half_cells, maps, classes, copies);

    attach_normals(m_output, normals->data.data(), dpdu->data.data(), dpdv->data.data(), nu * nv,
                   copy_normals.data(), copy_dpdu.data(), copy_dpdv.data());
}

} // namespace FFSTESS
} // namespace QV
