#include "geometry/ffstess/ffstess_chain.h"

#include "geometry/ffstess/ffstess_log.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace QV {
namespace FFSTESS {

using FFSCURVE::Curve_loop;
using FFSCURVE::Curve_point;

namespace {

// Points one trimmed surface may hold at once: those its triangles use so far and those of the
// region being tessellated; past it the surface is given up as out of memory.
const size_t MAX_TRIM_POINTS = size_t(1) << 23;

// The points the region's triangles use (from first on) move into the surface store, so that
// the region store, which holds a whole net per region, can be handed out again.
void keep_used_points(std::vector<Ffs_tri>* triangles, size_t first, Paged_mem<Curve_point>* region,
                      Paged_mem<Curve_point>* kept)
{
    region->walk([&](Curve_point* p) {
        if (!(p->m_flags & PT_USED)) {
            output_index(p) = FFSCURVE::NO_LABEL;
            return;
        }
        output_index(p) = uint32_t(kept->handed_out());
        *kept->alloc() = *p;
    });
    for (size_t t = first; t < triangles->size(); ++t)
        for (Curve_point*& p : (*triangles)[t].p) {
            if (output_index(p) == FFSCURVE::NO_LABEL) {
                output_index(p) = uint32_t(kept->handed_out());
                *kept->alloc() = *p;
            }
            p = kept->at(output_index(p));
        }
    kept->walk([](Curve_point* p) { output_index(p) = FFSCURVE::NO_LABEL; });
    region->rewind();
}

struct Region {
    size_t first, last; // loops [first, last)
};

// Chains that touch (a hole on its trim loop, two holes at a point) each put their own vertex
// at the place they share; net points are one per place already. The triangles take one point
// per place, and those left with two corners at one place, which have no area, are dropped.
void merge_coincident_corners(std::vector<Ffs_tri>* triangles)
{
    // Working marks: a point taken once, and a point that gives way to another.
    const uint32_t seen = 0x20000, gone = 0x40000;
    std::vector<Curve_point*> points;
    for (const Ffs_tri& t : *triangles)
        for (Curve_point* p : t.p)
            if ((p->m_flags & (PT_TRIM | PT_HOLE)) && !(p->m_flags & seen)) {
                p->m_flags |= seen;
                points.push_back(p);
            }
    for (Curve_point* p : points)
        p->m_flags &= ~seen;
    std::sort(points.begin(), points.end(), [](const Curve_point* a, const Curve_point* b) {
        if (a->m_u != b->m_u)
            return a->m_u < b->m_u;
        if (a->m_v != b->m_v)
            return a->m_v < b->m_v;
        return std::less<const Curve_point*>()(a, b);
    });
    std::vector<std::pair<Curve_point*, Curve_point*>> moved; // from, to
    for (size_t k = 1, first = 0; k < points.size(); ++k) {
        if (points[k]->m_u != points[first]->m_u || points[k]->m_v != points[first]->m_v) {
            first = k;
            continue;
        }
        moved.emplace_back(points[k], points[first]);
        points[k]->m_flags = (points[k]->m_flags & ~PT_USED) | gone;
    }
    if (moved.empty())
        return;
    std::sort(moved.begin(), moved.end());
    for (Ffs_tri& t : *triangles) {
        for (Curve_point*& p : t.p) {
            if (!(p->m_flags & gone))
                continue;
            auto m = std::lower_bound(moved.begin(), moved.end(), std::make_pair(p, static_cast<Curve_point*>(nullptr)));
            if (m != moved.end() && m->first == p)
                p = m->second;
        }
        if (t.p[0] == t.p[1] || t.p[1] == t.p[2] || t.p[0] == t.p[2])
            t.degenerate = true;
    }
    for (auto& m : moved)
        m.first->m_flags &= ~gone;
}

} // namespace

void Ffstess_parm_impl::make_cell_leaves()
{
    const uint32_t nu = uint32_t(m_iso.iso[0].size()), nv = uint32_t(m_iso.iso[1].size());
    m_iso.roots.assign(size_t(nu + 1) * (nv + 1), nullptr);
    for (Iso_tree*& r : m_iso.roots)
        r = m_iso.take_node();
    m_iso.adjust_iso_tree();
    m_iso.make_tree_parm();
}

void Ffstess_parm_impl::tessellate_trim()
{
    const std::vector<double>& us = m_iso.iso[0];
    const std::vector<double>& vs = m_iso.iso[1];
    const uint32_t nu = uint32_t(us.size()), nv = uint32_t(vs.size());
    if (nu <= 3 || nv <= 3 || m_iso.roots.size() < size_t(nu - 1) * (nv - 1))
        return;
    const char* name = object_name();
    // The range without the frame of cells around it.
    const double umin = us[1], umax = us[nu - 2], vmin = vs[1], vmax = vs[nv - 2];

    std::vector<Curve_loop> loops;
    for (const Curve_loop& loop : m_loops) {
        Curve_loop l(loop.m_type);
        for (const Curve_point& p : loop.m_points)
            if (std::isfinite(p.m_u) && std::isfinite(p.m_v))
                l.m_points.push_back(p);
        if (l.m_points.empty())
            continue;
        bool gone = false;
        FFSCURVE::Ffscurve_module::clip_loop_to_range(&l.m_points, umin, umax, vmin, vmax, &gone);
        if (gone || l.m_points.empty())
            continue;
        l.set_bbox();
        loops.push_back(std::move(l));
    }
    if (!delete_dup_trim_verts(&loops, name)) {
        log_warning(5, "Trimming failed, skipped surface of object %s.", name);
        return;
    }
    // Regions: a trim loop and the loops after it up to the next trim loop; holes before the
    // first trim loop lie in the range.
    std::vector<Region> regions;
    for (size_t k = 0; k < loops.size();) {
        if (loops[k].m_type != 0) {
            Curve_loop range(0);
            range.m_points = {Curve_point(0, umin, vmin), Curve_point(0, umax, vmin), Curve_point(0, umax, vmax),
                              Curve_point(0, umin, vmax)};
            loops.insert(loops.begin() + long(k), std::move(range));
        }
        Region r{k, k + 1};
        while (r.last < loops.size() && loops[r.last].m_type != 0)
            ++r.last;
        regions.push_back(r);
        k = r.last;
    }

    // With several regions only the points their triangles use outlive each region.
    Paged_mem<Curve_point> points, kept;
    const bool several = regions.size() >= 2;
    std::vector<Ffs_tri> triangles;
    // Welds only where no texture tells the welded points apart.
    const bool weld = m_texture_spaces == 0;
    uint32_t welds = 0;
    std::vector<Iso_tree*> stack;
    std::vector<size_t> grid_blocks;
    size_t region_start = 0;
    for (const Region& r : regions) {
        if (several && !points.empty()) {
            keep_used_points(&triangles, region_start, &points, &kept);
            region_start = triangles.size();
        }
        if (loops[r.first].m_points.size() <= 2)
            continue;
        std::vector<Chain> chains;
        chains.reserve(r.last - r.first);
        for (size_t k = r.first; k < r.last; ++k) {
            chains.emplace_back(loops[k], &points);
            delete_dup_chain_verts(&chains.back(), Bbox2d(Vector2d(umin, vmin), Vector2d(umax, vmax)));
        }
        if (!orient_loops(&chains, name)) {
            log_warning(6, "Trimming failed, skipped trimming region of surface of object %s.", name);
            continue;
        }
        for (const Chain& c : chains)
            bisect_one_loop(&m_iso, c);
        Paged_mem<Grid_vert> verts;
        std::vector<std::vector<Grid_vert*>> grid;
        grid_blocks.push_back(points.handed_out());
        make_grid_verts(m_iso, &grid, &verts, &points);
        make_tree_verts(m_iso, grid, &verts, &points);
        for (Chain& c : chains)
            c.set_neighbors();
        set_centers(&m_iso, &chains, name);
        shift_verts(m_iso, &chains);
        bool ok = true;
        for (Chain& c : chains)
            if (c.count > 2)
                ok = intersect_one_chain_tree(&m_iso, &c, &points, &grid) && ok;
        if (!ok) {
            log_warning(6, "Trimming failed, skipped trimming region of surface of object %s.", name);
            continue;
        }
        const uint32_t welds_before = welds;
        if (weld)
            welds = mark_welded_verts(&chains, welds, m_object, m_surface);
        if (chains.front().count < 3)
            continue;
        const Bbox2d t = chains.front().box;
        for (uint32_t i = 1; i + 2 < nu; ++i)
            for (uint32_t j = 1; j + 2 < nv; ++j) {
                if (!(t.min.x < us[i + 1] && t.min.y < vs[j + 1] && us[i] < t.max.x && vs[j] < t.max.y))
                    continue;
                stack.push_back(m_iso.root(i, j));
                while (!stack.empty()) {
                    Iso_tree* n = stack.back();
                    stack.pop_back();
                    if (!(t.min.x < n->u_max && t.min.y < n->v_max && n->u_min < t.max.x && n->v_min < t.max.y))
                        continue;
                    if (n->leaf()) {
                        Ffs_trirect(&triangles, n->corner, n->inside != 0, n->u_min, n->v_min, n->u_max,
                                    n->v_max, name)
                            .tri();
                    } else {
                        stack.push_back(n->high);
                        stack.push_back(n->low);
                    }
                }
            }
        // Triangles with two corners of one weld group have no area on the surface.
        if (welds != welds_before)
            for (Ffs_tri& tri : triangles) {
                const uint32_t a = weld_index(tri.p[0]), b = weld_index(tri.p[1]), c = weld_index(tri.p[2]);
                if ((a != FFSCURVE::NO_LABEL && (a == b || a == c)) || (b != FFSCURVE::NO_LABEL && b == c))
                    tri.degenerate = true;
            }
        if (points.handed_out() + kept.handed_out() > MAX_TRIM_POINTS) {
            log_warning(12, "error in memory allocation for tree vertices in object %s", name);
            return;
        }
    }
    if (several && !points.empty())
        keep_used_points(&triangles, region_start, &points, &kept);
    merge_coincident_corners(&triangles);
    std::vector<uint32_t> weld_map;
    if (welds != 0)
        weld_map.assign(size_t(welds) + 1, FFSCURVE::NO_LABEL);
    // The net of a single region lies in its store grid by grid, as write_mesh evaluates it.
    if (several)
        write_mesh(triangles, &kept, welds != 0 ? &weld_map : nullptr, nullptr);
    else
        write_mesh(triangles, &points, welds != 0 ? &weld_map : nullptr, &grid_blocks);
}

} // namespace FFSTESS
} // namespace QV
