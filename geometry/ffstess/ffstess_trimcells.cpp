#include "geometry/ffstess/ffstess_impl.h"

#include "geometry/ffstess/ffstess_log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <unordered_map>

namespace QV {
namespace FFSTESS {

namespace {

struct Segment2 {
    double u0, v0, u1, v1; // u0 <= u1
};

void snap_to_border(double* x, double lo, double hi)
{
    const double eps = 1e-12 * std::max(1.0, std::max(std::fabs(lo), std::fabs(hi)));
    if (std::fabs(*x - lo) <= eps)
        *x = lo;
    else if (std::fabs(*x - hi) <= eps)
        *x = hi;
}

// The part of segment a-b inside the closed rectangle, or false.
bool clip_segment(double au, double av, double bu, double bv, double umin, double umax, double vmin,
                  double vmax, Segment2* out)
{
    double t0 = 0, t1 = 1;
    const double du = bu - au, dv = bv - av;
    const double p[4] = {-du, du, -dv, dv};
    const double q[4] = {au - umin, umax - au, av - vmin, vmax - av};
    for (int k = 0; k < 4; ++k) {
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        const double r = q[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, r);
        else
            t1 = std::min(t1, r);
        if (t0 > t1)
            return false;
    }
    double u0 = au + t0 * du, v0 = av + t0 * dv, u1 = au + t1 * du, v1 = av + t1 * dv;
    // Ends made by the cut lie on the rectangle exactly, so that the cell beside and the
    // vertex seams below meet them on the same iso value.
    if (t0 > 0) {
        snap_to_border(&u0, umin, umax);
        snap_to_border(&v0, vmin, vmax);
    }
    if (t1 < 1) {
        snap_to_border(&u1, umin, umax);
        snap_to_border(&v1, vmin, vmax);
    }
    u0 = std::min(std::max(u0, umin), umax);
    u1 = std::min(std::max(u1, umin), umax);
    v0 = std::min(std::max(v0, vmin), vmax);
    v1 = std::min(std::max(v1, vmin), vmax);
    if (u0 > u1) {
        std::swap(u0, u1);
        std::swap(v0, v1);
    }
    *out = Segment2{u0, v0, u1, v1};
    return true;
}

// Loop points this close to a slab border are moved onto it.
const double SNAP = 1e-9;

struct Line {
    double a, b, mid; // v at the slab's left end, right end and middle
    bool trim;        // a loop edge, not the cell's border
};

uint64_t bits_of(double x)
{
    x += 0.0; // -0 and +0 are one key
    uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

size_t mix(uint64_t h)
{
    h *= 0xBF58476D1CE4E5B9ull;
    return size_t(h ^ (h >> 31));
}

struct Pair_hash {
    size_t operator()(const std::pair<double, double>& p) const
    {
        return mix(bits_of(p.first) ^ (bits_of(p.second) * 0x9E3779B97F4A7C15ull));
    }
};

// Slabs and cells are cut independently, so a vertex one of them makes on a cell border or a
// slab border can sit in the middle of its neighbour's edge along that line. Every edge that
// lies along a line of constant u or v is split at the vertices on it, fanning the triangle
// from its opposite corner, so that each inner edge is shared by exactly two triangles and
// curved surfaces show no cracks.
// side_used[0] marks the sides along v (index i * vs.size() + j), side_used[1] those along
// u (j * us.size() + i), that carry vertices other than their two nodes; the edges between
// two nodes, most of the mesh, are passed without a look-up.
void split_at_seam_vertices(const std::vector<FFSCURVE::Curve_point>& points, const std::vector<uint32_t>& node,
                            const std::vector<double>& us, const std::vector<double>& vs,
                            const std::vector<bool> (&side_used)[2], std::vector<SCENE::Tri>* triangles)
{
    const size_t nu = us.size(), nv = vs.size();
    // Grid places of the nodes, worked out once rather than per edge.
    std::vector<std::pair<uint32_t, uint32_t>> place(points.size());
    for (size_t k = 0; k < points.size(); ++k)
        if (node[k] != UINT32_MAX)
            place[k] = std::make_pair(uint32_t(node[k] % nu), uint32_t(node[k] / nu));
    auto plain_side = [&](uint32_t p, uint32_t q) {
        if (node[p] == UINT32_MAX || node[q] == UINT32_MAX)
            return false;
        const size_t pi = place[p].first, pj = place[p].second, qi = place[q].first, qj = place[q].second;
        if (pi == qi)
            return !side_used[0][pi * nv + std::min(pj, qj)];
        if (pj == qj)
            return !side_used[1][pj * nu + std::min(pi, qi)];
        return true;
    };
    // A grid node is a corner of every cell beside it, so it never lies inside an edge: only
    // the other vertices can split one.
    // Per axis, the other vertices by the line they are on and their place along it, in one
    // sorted block.
    struct Seam_entry {
        double line, along;
        uint32_t k;
        bool operator<(const Seam_entry& o) const { return line < o.line || (line == o.line && along < o.along); }
    };
    std::vector<Seam_entry> seams[2];
    for (size_t k = 0; k < points.size(); ++k) {
        if (node[k] != UINT32_MAX)
            continue;
        seams[0].push_back(Seam_entry{points[k].m_u, points[k].m_v, uint32_t(k)});
        seams[1].push_back(Seam_entry{points[k].m_v, points[k].m_u, uint32_t(k)});
    }
    // Each other vertex's run on its line in the block, so that its edges need no search.
    std::vector<std::pair<uint32_t, uint32_t>> run_of[2] = {
        std::vector<std::pair<uint32_t, uint32_t>>(points.size()), std::vector<std::pair<uint32_t, uint32_t>>(points.size())};
    for (int a = 0; a < 2; ++a) {
        std::sort(seams[a].begin(), seams[a].end());
        for (uint32_t k = 0; k < seams[a].size();) {
            uint32_t end = k + 1;
            while (end < seams[a].size() && seams[a][end].line == seams[a][k].line)
                ++end;
            for (uint32_t m = k; m < end; ++m)
                run_of[a][seams[a][m].k] = std::make_pair(k, end);
            k = end;
        }
    }
    // A side between two nodes that carries other vertices: its line's run, searched.
    auto run_on = [&](int a, double line) {
        const auto first = std::lower_bound(seams[a].begin(), seams[a].end(), Seam_entry{line, -HUGE_VAL, 0});
        auto last = first;
        while (last != seams[a].end() && last->line == line)
            ++last;
        return std::make_pair(uint32_t(first - seams[a].begin()), uint32_t(last - seams[a].begin()));
    };
    auto coord = [&](uint32_t k, int a) { return a == 0 ? points[k].m_u : points[k].m_v; };
    std::vector<SCENE::Tri> out;
    out.reserve(triangles->size());
    std::vector<SCENE::Tri> work;
    std::vector<uint32_t> between;
    for (const SCENE::Tri& first : *triangles) {
        work.assign(1, first);
        while (!work.empty()) {
            const SCENE::Tri t = work.back();
            work.pop_back();
            bool split = false;
            for (int e = 0; e < 3 && !split; ++e) {
                const uint32_t p = t.v[e], q = t.v[(e + 1) % 3], r = t.v[(e + 2) % 3];
                if (plain_side(p, q))
                    continue;
                for (int a = 0; a < 2 && !split; ++a) {
                    if (coord(p, a) != coord(q, a))
                        continue;
                    const double line = coord(p, a), x = coord(p, 1 - a), y = coord(q, 1 - a);
                    const double lo = std::min(x, y), hi = std::max(x, y);
                    const std::pair<uint32_t, uint32_t> run = node[p] == UINT32_MAX   ? run_of[a][p]
                                                              : node[q] == UINT32_MAX ? run_of[a][q]
                                                                                      : run_on(a, line);
                    // An edge's own ends fill a run of two.
                    const uint32_t own = (node[p] == UINT32_MAX ? 1 : 0) + (node[q] == UINT32_MAX ? 1 : 0);
                    if (run.second - run.first <= own)
                        continue;
                    const auto first = seams[a].begin() + run.first, last = seams[a].begin() + run.second;
                    auto it = std::upper_bound(first, last, Seam_entry{line, lo, 0});
                    between.clear();
                    for (; it != last && it->along < hi; ++it)
                        between.push_back(it->k);
                    if (between.empty())
                        continue;
                    if (x > y)
                        std::reverse(between.begin(), between.end());
                    // p, between..., q in order along the edge; the fan keeps the winding.
                    uint32_t from = p;
                    for (uint32_t m : between) {
                        work.push_back(SCENE::Tri{{from, m, r}});
                        from = m;
                    }
                    work.push_back(SCENE::Tri{{from, q, r}});
                    split = true;
                }
            }
            if (!split)
                out.push_back(t);
        }
    }
    triangles->swap(out);
}

} // namespace

void Ffstess_parm_impl::tessellate_trimmed_cells()
{
    const std::vector<double>& us = m_iso.iso[0];
    const std::vector<double>& vs = m_iso.iso[1];
    if (us.size() < 2 || vs.size() < 2)
        return;
    // Loop edges with finite ends, with the box of each loop.
    std::vector<std::vector<Segment2>> edges(m_loops.size());
    std::vector<Bbox2d> boxes(m_loops.size(), empty_range());
    for (size_t l = 0; l < m_loops.size(); ++l) {
        const std::vector<FFSCURVE::Curve_point>& p = m_loops[l].m_points;
        for (size_t k = 0; k < p.size(); ++k) {
            const FFSCURVE::Curve_point& a = p[k];
            const FFSCURVE::Curve_point& b = p[(k + 1) % p.size()];
            if (!std::isfinite(a.m_u) || !std::isfinite(a.m_v) || !std::isfinite(b.m_u) || !std::isfinite(b.m_v))
                continue;
            edges[l].push_back(Segment2{a.m_u, a.m_v, b.m_u, b.m_v});
            boxes[l].min.x = std::min(boxes[l].min.x, std::min(a.m_u, b.m_u));
            boxes[l].min.y = std::min(boxes[l].min.y, std::min(a.m_v, b.m_v));
            boxes[l].max.x = std::max(boxes[l].max.x, std::max(a.m_u, b.m_u));
            boxes[l].max.y = std::max(boxes[l].max.y, std::max(a.m_v, b.m_v));
        }
    }
    // Loops whose box the ray from (u, v) towards growing u can meet; the same rule as
    // inside_loops, on fewer loops.
    bool start_inside = true;
    for (const FFSCURVE::Curve_loop& loop : m_loops)
        if (loop.m_points.size() >= 2 && (loop.m_type == 0 || loop.m_type == 2))
            start_inside = false;
    auto inside = [&](double u, double v) {
        bool in = start_inside;
        for (size_t l = 0; l < edges.size(); ++l) {
            if (!(boxes[l].max.x > u) || v < boxes[l].min.y || v > boxes[l].max.y)
                continue;
            for (const Segment2& e : edges[l])
                if ((e.v0 > v) != (e.v1 > v) && u < e.u0 + (v - e.v0) / (e.v1 - e.v0) * (e.u1 - e.u0))
                    in = !in;
        }
        return in;
    };
    const size_t columns = us.size() - 1, rows = vs.size() - 1;
    auto cells_of = [](const std::vector<double>& iso, double lo, double hi, size_t* first, size_t* last) {
        if (hi < iso.front() || lo > iso.back())
            return false;
        // Cells are closed: an end on an iso line reaches the cells on both sides.
        *first = size_t(std::max<ptrdiff_t>(std::lower_bound(iso.begin(), iso.end(), lo) - iso.begin() - 1, 0));
        *last = std::min(size_t(std::upper_bound(iso.begin(), iso.end(), hi) - iso.begin()), iso.size() - 1);
        return *first < *last;
    };
    // The edges that reach each cell, and where each row's middle line crosses the loops; a
    // two-pass count keeps the cell lists in one block.
    std::vector<uint32_t> cell_start(columns * rows + 1, 0), cell_edges;
    std::vector<std::vector<double>> row_cross(rows);
    std::vector<const Segment2*> flat;
    for (const std::vector<Segment2>& loop_edges : edges)
        for (const Segment2& e : loop_edges)
            flat.push_back(&e);
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            for (size_t c = 0; c < columns * rows; ++c)
                cell_start[c + 1] += cell_start[c];
            cell_edges.resize(cell_start.back());
        }
        std::vector<uint32_t> fill(pass == 1 ? cell_start : std::vector<uint32_t>());
        for (size_t k = 0; k < flat.size(); ++k) {
            const Segment2& e = *flat[k];
            size_t i0, i1, j0, j1;
            if (!cells_of(vs, std::min(e.v0, e.v1), std::max(e.v0, e.v1), &j0, &j1))
                continue;
            // Edges beside the range still count for the rows' crossings.
            if (!cells_of(us, std::min(e.u0, e.u1), std::max(e.u0, e.u1), &i0, &i1))
                i0 = i1 = 0;
            for (size_t j = j0; j < j1; ++j) {
                if (pass == 0) {
                    const double vm = (vs[j] + vs[j + 1]) / 2;
                    if ((e.v0 > vm) != (e.v1 > vm))
                        row_cross[j].push_back(e.u0 + (vm - e.v0) / (e.v1 - e.v0) * (e.u1 - e.u0));
                }
                for (size_t i = i0; i < i1; ++i) {
                    if (pass == 0)
                        ++cell_start[j * columns + i + 1];
                    else
                        cell_edges[fill[j * columns + i]++] = uint32_t(k);
                }
            }
        }
    }
    for (std::vector<double>& cross : row_cross)
        std::sort(cross.begin(), cross.end());
    // The inside rule of inside() at the middle line of row j.
    auto inside_on_row = [&](size_t j, double u) {
        const std::vector<double>& cross = row_cross[j];
        const size_t beyond = size_t(cross.end() - std::upper_bound(cross.begin(), cross.end(), u));
        return start_inside != (beyond % 2 == 1);
    };
    std::unordered_map<std::pair<double, double>, uint32_t, Pair_hash> index;
    index.reserve(4 * flat.size() + 64);
    std::vector<FFSCURVE::Curve_point> points;
    points.reserve(us.size() * vs.size() + 4 * flat.size());
    std::vector<SCENE::Tri> triangles;
    // Grid nodes are numbered through a table and evaluated with the grid; the rest, on the
    // loops and slab borders, through the map.
    const size_t nu = us.size();
    std::vector<uint32_t> node_vertex(nu * vs.size(), UINT32_MAX), point_node;
    size_t cell_i = 0, cell_j = 0;
    std::vector<bool> side_used[2] = {std::vector<bool>(nu * vs.size()), std::vector<bool>(nu * vs.size())};
    auto vertex = [&](double u, double v) {
        const double u0 = us[cell_i], u1 = us[cell_i + 1], v0 = vs[cell_j], v1 = vs[cell_j + 1];
        if ((u == u0 || u == u1) && (v == v0 || v == v1)) {
            const size_t node = (cell_j + (v == v1 ? 1 : 0)) * nu + cell_i + (u == u1 ? 1 : 0);
            if (node_vertex[node] == UINT32_MAX) {
                node_vertex[node] = uint32_t(points.size());
                points.push_back(FFSCURVE::Curve_point(0, u, v));
                point_node.push_back(uint32_t(node));
            }
            return node_vertex[node];
        }
        const std::pair<double, double> key(u, v);
        const auto found = index.find(key);
        if (found != index.end())
            return found->second;
        const uint32_t k = uint32_t(points.size());
        index.emplace(key, k);
        if (u == u0 || u == u1)
            side_used[0][(cell_i + (u == u1 ? 1 : 0)) * vs.size() + cell_j] = true;
        if (v == v0 || v == v1)
            side_used[1][(cell_j + (v == v1 ? 1 : 0)) * nu + cell_i] = true;
        points.push_back(FFSCURVE::Curve_point(0, u, v));
        point_node.push_back(UINT32_MAX);
        return k;
    };
    auto emit = [&](double au, double av, double bu, double bv, double cu, double cv) {
        // Zero-area pieces where two lines meet at a slab end are left out.
        if ((bu - au) * (cv - av) - (bv - av) * (cu - au) <= 0)
            return;
        triangles.push_back(SCENE::Tri{{vertex(au, av), vertex(bu, bv), vertex(cu, cv)}});
    };
    std::vector<Segment2> cut;
    std::vector<double> xs;
    std::vector<Line> lines;
    std::vector<uint32_t> trims_below;
    for (size_t j = 0; j + 1 < vs.size(); ++j)
        for (size_t i = 0; i + 1 < us.size(); ++i) {
            const double u0 = us[i], u1 = us[i + 1], v0 = vs[j], v1 = vs[j + 1];
            cell_i = i;
            cell_j = j;
            cut.clear();
            const size_t cell = j * columns + i;
            for (uint32_t k = cell_start[cell]; k < cell_start[cell + 1]; ++k) {
                const Segment2& e = *flat[cell_edges[k]];
                Segment2 s;
                // Edges along v only border slabs; the others border and bound the bands.
                if (clip_segment(e.u0, e.v0, e.u1, e.v1, u0, u1, v0, v1, &s) && (s.u1 > s.u0 || s.v1 != s.v0))
                    cut.push_back(s);
            }
            if (cut.empty()) {
                if (inside_on_row(j, (u0 + u1) / 2)) {
                    emit(u0, v0, u1, v0, u1, v1);
                    emit(u0, v0, u1, v1, u0, v1);
                }
                continue;
            }
            const double vm = (v0 + v1) / 2;
            xs.assign({u0, u1});
            for (const Segment2& s : cut) {
                xs.push_back(s.u0);
                xs.push_back(s.u1);
            }
            std::sort(xs.begin(), xs.end());
            // Ends closer than SNAP share one slab border (the cell's own borders first), so
            // that no sliver slab is cut; the segments' ends move onto it.
            size_t kept = 0;
            for (size_t k = 0; k < xs.size(); ++k)
                if (kept == 0 || xs[k] - xs[kept - 1] > SNAP)
                    xs[kept++] = xs[k];
            xs.resize(kept);
            if (xs.back() != u1) {
                if (xs.size() > 1 && u1 - xs.back() <= SNAP)
                    xs.back() = u1;
                else
                    xs.push_back(u1);
            }
            auto snap = [&](double x) {
                const auto it = std::lower_bound(xs.begin(), xs.end(), x - SNAP);
                return it != xs.end() && std::fabs(*it - x) <= SNAP ? *it : x;
            };
            for (Segment2& s : cut) {
                s.u0 = snap(s.u0);
                s.u1 = snap(s.u1);
            }
            for (size_t k = 0; k + 1 < xs.size(); ++k) {
                const double a = xs[k], b = xs[k + 1], m = (a + b) / 2;
                lines.assign({Line{v0, v0, v0, false}, Line{v1, v1, v1, false}});
                for (const Segment2& s : cut) {
                    if (s.u0 > a || s.u1 < b || !(s.u1 > s.u0))
                        continue;
                    const double slope = (s.v1 - s.v0) / (s.u1 - s.u0);
                    auto at = [&](double x) {
                        return std::min(std::max(s.v0 + (x - s.u0) * slope, v0), v1);
                    };
                    lines.push_back(Line{a == s.u0 ? s.v0 : at(a), b == s.u1 ? s.v1 : at(b), at(m), true});
                }
                std::sort(lines.begin(), lines.end(), [](const Line& x, const Line& y) { return x.mid < y.mid; });
                // Crossing a loop edge upwards flips inside and outside, so one band's state,
                // the one on the row's middle line where the crossings are known, gives all.
                // A loop edge through (or within rounding of) the row's middle line at m
                // leaves that band's side uncertain: then a band's own centre decides.
                trims_below.assign(1, 0);
                size_t known = SIZE_MAX;
                const double margin = (v1 - v0) * 1e-6;
                for (size_t t = 0; t < lines.size(); ++t) {
                    trims_below.push_back(trims_below.back() + (lines[t].trim ? 1 : 0));
                    if (t + 1 < lines.size() && lines[t].mid < vm - margin && vm + margin < lines[t + 1].mid)
                        known = t;
                }
                bool known_in;
                if (known != SIZE_MAX) {
                    known_in = inside_on_row(j, m);
                } else {
                    known = 0;
                    while (known + 2 < lines.size() && !(lines[known + 1].mid > lines[known].mid))
                        ++known;
                    known_in = inside(m, (lines[known].mid + lines[known + 1].mid) / 2);
                }
                for (size_t t = 0; t + 1 < lines.size(); ++t) {
                    const Line& lo = lines[t];
                    const Line& hi = lines[t + 1];
                    if (!(hi.mid > lo.mid))
                        continue;
                    const uint32_t flips = t > known ? trims_below[t + 1] - trims_below[known + 1]
                                                     : trims_below[known + 1] - trims_below[t + 1];
                    if (known_in == (flips % 2 == 1))
                        continue;
                    emit(a, lo.a, b, lo.b, b, hi.b);
                    emit(a, lo.a, b, hi.b, a, hi.a);
                }
            }
        }
    if (triangles.empty())
        return;
    split_at_seam_vertices(points, point_node, us, vs, side_used, &triangles);
    if (uint64_t(points.size()) > MAX_GRID_VERTICES) {
        log_warning(22, "Trimmed surface %d of object %s needs too many vertices", int(m_surface_index),
                    object_name());
        return;
    }
    Ffs_surf_evaluator evaluator(m_object, m_surface);
    std::vector<Vector3f> normals(points.size()), dpdu(points.size()), dpdv(points.size());
    std::vector<FFSCURVE::Curve_point*> list(points.size());
    m_output->edit_vectors().reserve(points.size());
    const size_t nodes = nu * vs.size();
    std::vector<Vector3f> grid_p(nodes), grid_n(nodes), grid_du(nodes), grid_dv(nodes);
    evaluator.eval_grid(us.data(), uint32_t(nu), vs.data(), uint32_t(vs.size()), grid_p.data(), grid_n.data(),
                        grid_du.data(), grid_dv.data());
    for (size_t k = 0; k < points.size(); ++k) {
        Vector3f p;
        if (point_node[k] != UINT32_MAX) {
            const size_t g = point_node[k];
            p = grid_p[g];
            normals[k] = grid_n[g];
            dpdu[k] = grid_du[g];
            dpdv[k] = grid_dv[g];
        } else {
            evaluator.eval(points[k].m_u, points[k].m_v, &p, &normals[k], &dpdu[k], &dpdv[k]);
        }
        m_output->add_vector(p);
        list[k] = &points[k];
    }
    m_output->edit_corners().reserve(3 * triangles.size());
    for (const SCENE::Tri& t : triangles)
        m_output->add_tri(t);
    add_normals_and_derivatives(&normals, &dpdu, &dpdv, list, 0);
    add_textures(list, 0);
    add_materials(m_output->get_tri_count());
}

} // namespace FFSTESS
} // namespace QV
