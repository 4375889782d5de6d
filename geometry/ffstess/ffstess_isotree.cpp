/*
 * Finds the grid cell and tree leaf for a parameter point and turns the subdivision into a linked
 * net of vertices. The steps depend on each other: adjust_iso_tree, where a frame is wanted,
 * changes the iso lists and roots; make_tree_parm fills in rectangles and splits from those lists;
 * make_grid_verts makes the iso crossings; make_tree_verts hangs the split vertices between them
 * and reads the bounds set before. Once triangles have marked their corners with PT_USED,
 * set_vertex_indices gives those points their output numbers.
 */
#include "geometry/ffstess/ffstess_isotree.h"

namespace QV {
namespace FFSTESS {

using FFSCURVE::Curve_point;

uint32_t find_iso_grid(double x, const std::vector<double>& iso)
{
    const uint32_t n = uint32_t(iso.size());
    if (n == 0 || x <= iso[0])
        return 0;
    if (x >= iso[n - 1])
        return n - 1;
    // With ascending iso values and a numeric x, iso[0] < x < iso[n - 1] holds here. If mid is n -
    // 1 the first test succeeds, so iso[mid + 1] is not read past the end; if mid is 0 it fails,
    // so hi cannot wrap below 0. For iso = {0, 1, 2, 4} and x = 2.5, mid = 1 moves lo to 2, then
    // mid = 2 fits. Of repeated values the last one wins.
    uint32_t lo = 0, hi = n - 1;
    while (lo <= hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (iso[mid] > x)
            hi = mid - 1;
        else if (x >= iso[mid + 1])
            lo = mid + 1;
        else
            return mid;
    }
    return lo;
}

Iso_tree* find_iso_node(Iso_tree* node, double u, double v)
{
    if (!node || node->leaf())
        return node;
    for (;;) {
        Iso_tree* next = (node->dir == 0 ? u : v) >= node->split ? node->high : node->low;
        if (!next || next->leaf())
            return next;
        node = next;
    }
}

Iso_tree* Ffstess_surf_subdiv::find_iso_and_node(double u, double v, uint32_t* i, uint32_t* j) const
{
    *i = find_iso_grid(u, iso[0]);
    *j = find_iso_grid(v, iso[1]);
    // At or above the last iso line the index is n - 1, which names a line but no cell, so there
    // is no tree to search. The indices are already written by then, even though the result is
    // null. Below the first line the index is 0 and the border cell's tree is searched.
    if (*i + 1 >= iso[0].size() || *j + 1 >= iso[1].size() || roots.empty())
        return nullptr;
    return find_iso_node(root(*i, *j), u, v);
}

void Ffstess_surf_subdiv::adjust_iso_tree()
{
    const uint32_t nu = uint32_t(iso[0].size()), nv = uint32_t(iso[1].size());
    // nu and nv are the counts before framing. Two more lines per direction make nu + 1 by nv + 1
    // cells, and roots must already have that size.
    if (nu < 2 || nv < 2 || roots.size() < size_t(nu + 1) * (nv + 1))
        return;
    iso[0].push_back(iso[0].back() + 1.0);
    discon[0].push_back(false);
    iso[0].insert(iso[0].begin(), iso[0].front() - 1.0);
    discon[0].insert(discon[0].begin(), false);
    iso[1].push_back(iso[1].back() + 1.0);
    discon[1].push_back(false);
    iso[1].insert(iso[1].begin(), iso[1].front() - 1.0);
    discon[1].insert(discon[1].begin(), false);
    const size_t row = nu + 1;
    // The trees shift in place, so rows go from the top down: a row is read before the row below
    // it is written over it. With nu = nv = 3 a row is 4 wide, and slots 4 and 5 move to 9 and 10
    // before 0 and 1 move to 5 and 6.
    for (uint32_t j = nv - 1; j-- > 0;)
        for (uint32_t i = 0; i + 1 < nu; ++i)
            roots[(j + 1) * row + i + 1] = roots[j * row + i];
    // The vacated slots in the bottom row and left column still point at trees that have moved, so
    // they get new leaves; otherwise two cells would share one tree. In the example above these
    // are slots 0, 1 and 4. The other frame slots keep the nodes they came with.
    for (uint32_t i = 0; i + 1 < nu; ++i)
        roots[i] = take_node();
    for (uint32_t j = 1; j + 1 < nv; ++j)
        roots[j * row] = take_node();
}

void Ffstess_surf_subdiv::make_tree_parm()
{
    const uint32_t nu = uint32_t(iso[0].size()), nv = uint32_t(iso[1].size());
    if (nu < 2 || nv < 2 || roots.size() < size_t(nu - 1) * (nv - 1))
        return;
    std::vector<Iso_tree*> stack;
    for (uint32_t i = 0; i + 1 < nu; ++i)
        for (uint32_t j = 0; j + 1 < nv; ++j) {
            Iso_tree* r = root(i, j);
            r->u_min = iso[0][i];
            r->u_max = iso[0][i + 1];
            r->v_min = iso[1][j];
            r->v_max = iso[1][j + 1];
            stack.push_back(r);
            while (!stack.empty()) {
                Iso_tree* n = stack.back();
                stack.pop_back();
                if (n->leaf())
                    continue;
                // Both children start with the parent's rectangle and the split then moves one
                // side of each, so a node must be finished before its children are visited.
                for (Iso_tree* c : {n->low, n->high}) {
                    c->u_min = n->u_min;
                    c->u_max = n->u_max;
                    c->v_min = n->v_min;
                    c->v_max = n->v_max;
                }
                // Cells on both sides of an iso line halve the same bounds with the same
                // arithmetic, so their splits are equal doubles. Tree_verts::place relies on this
                // to recognise a shared vertex.
                if (n->dir == 1) {
                    n->split = (n->v_min + n->v_max) * 0.5;
                    n->low->v_max = n->high->v_min = n->split;
                } else {
                    n->split = (n->u_min + n->u_max) * 0.5;
                    n->low->u_max = n->high->u_min = n->split;
                }
                stack.push_back(n->low);
                stack.push_back(n->high);
            }
        }
}

namespace {

Grid_vert* alloc_vert(Paged_mem<Grid_vert>* verts, Paged_mem<Curve_point>* points)
{
    // A rewound store hands out used elements, so vertex and point are reset by assignment; old
    // links would otherwise tie the new vertex to a former net.
    Grid_vert* g = verts->alloc();
    *g = Grid_vert();
    g->point = points->alloc();
    *g->point = Curve_point();
    // Marks the point as not numbered; set_vertex_indices replaces this for used points.
    output_index(g->point) = 0xFFFFFFFFu;
    return g;
}

} // namespace

void make_grid_verts(const Ffstess_surf_subdiv& sub, std::vector<std::vector<Grid_vert*>>* grid,
                     Paged_mem<Grid_vert>* verts, Paged_mem<Curve_point>* points)
{
    const uint32_t nu = uint32_t(sub.iso[0].size()), nv = uint32_t(sub.iso[1].size());
    grid->assign(nu, std::vector<Grid_vert*>(nv, nullptr));
    for (uint32_t i = 0; i < nu; ++i)
        for (uint32_t j = 0; j < nv; ++j) {
            Grid_vert* g = alloc_vert(verts, points);
            g->point->m_u = sub.iso[0][i];
            g->point->m_v = sub.iso[1][j];
            g->point->m_flags = PT_NET | PT_TURN | (sub.discon[0][i] ? PT_DISCON_U : 0u) |
                                (sub.discon[1][j] ? PT_DISCON_V : 0u);
            (*grid)[i][j] = g;
        }
    // The links need their neighbours to exist, hence a second pass. A null link marks the border
    // of the grid.
    for (uint32_t i = 0; i < nu; ++i)
        for (uint32_t j = 0; j < nv; ++j) {
            Grid_vert* g = (*grid)[i][j];
            g->link[1] = j + 1 < nv ? (*grid)[i][j + 1] : nullptr;
            g->link[0] = i + 1 < nu ? (*grid)[i + 1][j] : nullptr;
            g->link[3] = j > 0 ? (*grid)[i][j - 1] : nullptr;
            g->link[2] = i > 0 ? (*grid)[i - 1][j] : nullptr;
        }
}

namespace {

// Builds the net inside one iso cell (i, j). Its sides are linked chains shared with the
// neighbouring cells, so a split vertex made by one cell is found there by the next.
struct Tree_verts {
    const Ffstess_surf_subdiv& sub;
    Paged_mem<Grid_vert>* verts;
    Paged_mem<Curve_point>* points;
    uint32_t i, j;

    // The vertex at coordinate s along a side walked from start in direction d (1: up, 0:
    // right), reused when one is there, else linked in before the first one beyond s.
    Grid_vert* place(Grid_vert* start, int d, double s, bool* made)
    {
        Grid_vert* x = start;
        auto along = [d](const Grid_vert* g) { return d == 1 ? g->point->m_v : g->point->m_u; };
        while (x->link[d] && along(x) < s)
            x = x->link[d];
        *made = false;
        if (along(x) == s)
            return x;
        // x is now the first vertex beyond s; there is one because s lies inside the side. Between
        // v = 0 and 1, s = 0.5 is linked in first, and a later 0.25 goes between 0 and 0.5. The
        // caller must fill in the coordinates before this side is walked again, since along()
        // reads them.
        Grid_vert* before = x->link[(d + 2) % 4];
        Grid_vert* g = alloc_vert(verts, points);
        g->link[(d + 2) % 4] = before;
        g->link[d] = x;
        if (before)
            before->link[d] = g;
        x->link[(d + 2) % 4] = g;
        *made = true;
        return g;
    }

    // Tree depth is bounded by the subdivision's seven halvings per direction.
    void build(Iso_tree* node, Grid_vert* ll, Grid_vert* ul, Grid_vert* ur, Grid_vert* lr)
    {
        if (node->leaf())
            return;
        // The low child keeps the lower left corner whichever way the node is split. A child that
        // is split itself gets no corner; the recursion reaches its leaves.
        if (node->low->leaf())
            node->low->corner = ll;
        if (node->dir == 1) {
            const double s = node->low->v_max;
            bool made_a, made_b;
            Grid_vert* a = place(ll, 1, s, &made_a);
            Grid_vert* b = place(lr, 1, s, &made_b);
            if (made_a) {
                a->point->m_u = node->u_min;
                a->point->m_v = s;
                // A vertex made on an iso line takes over that line's discontinuity, while one on
                // an inner split line gets none. A reused vertex keeps the flags from the cell
                // that made it.
                a->point->m_flags = PT_NET | PT_TURN |
                                    (a->point->m_u == sub.iso[0][i] && sub.discon[0][i] ? PT_DISCON_U : 0u);
                a->link[2] = nullptr;
            }
            if (made_b) {
                b->point->m_u = node->u_max;
                b->point->m_v = s;
                b->point->m_flags = PT_NET | PT_TURN |
                                    (b->point->m_u == sub.iso[0][i + 1] && sub.discon[0][i + 1] ? PT_DISCON_U : 0u);
                b->link[0] = nullptr;
            }
            // The new line must be linked before the recursion, because the children walk along it
            // as one of their own sides.
            a->link[0] = b;
            b->link[2] = a;
            if (node->high->leaf())
                node->high->corner = a;
            build(node->low, ll, a, b, lr);
            build(node->high, a, ul, ur, b);
        } else {
            // The same with the axes swapped: the split line runs from d on the lower side to t on
            // the upper one, and the high child has d as its lower left corner.
            const double s = node->low->u_max;
            bool made_t, made_d;
            Grid_vert* t = place(ul, 0, s, &made_t);
            Grid_vert* d = place(ll, 0, s, &made_d);
            if (made_t) {
                t->point->m_u = s;
                t->point->m_v = node->v_max;
                t->point->m_flags = PT_NET | PT_TURN |
                                    (t->point->m_v == sub.iso[1][j + 1] && sub.discon[1][j + 1] ? PT_DISCON_V : 0u);
                t->link[1] = nullptr;
            }
            if (made_d) {
                d->point->m_u = s;
                d->point->m_v = node->v_min;
                d->point->m_flags = PT_NET | PT_TURN |
                                    (d->point->m_v == sub.iso[1][j] && sub.discon[1][j] ? PT_DISCON_V : 0u);
                d->link[3] = nullptr;
            }
            t->link[3] = d;
            d->link[1] = t;
            if (node->high->leaf())
                node->high->corner = d;
            build(node->low, ll, ul, t, d);
            build(node->high, d, t, ur, lr);
        }
    }
};

} // namespace

void make_tree_verts(const Ffstess_surf_subdiv& sub, const std::vector<std::vector<Grid_vert*>>& grid,
                     Paged_mem<Grid_vert>* verts, Paged_mem<Curve_point>* points)
{
    const uint32_t nu = uint32_t(sub.iso[0].size()), nv = uint32_t(sub.iso[1].size());
    if (nu < 2 || nv < 2 || sub.roots.size() < size_t(nu - 1) * (nv - 1))
        return;
    for (uint32_t i = 0; i + 1 < nu; ++i)
        for (uint32_t j = 0; j + 1 < nv; ++j) {
            Iso_tree* r = sub.root(i, j);
            // build returns at once for a leaf, so an undivided cell gets its corner here.
            if (r->leaf()) {
                r->corner = grid[i][j];
                continue;
            }
            Tree_verts t{sub, verts, points, i, j};
            t.build(r, grid[i][j], grid[i][j + 1], grid[i + 1][j + 1], grid[i + 1][j]);
        }
}

void set_vertex_indices(Paged_mem<Curve_point>* points, std::vector<Curve_point*>* vertices,
                        uint32_t* c1_count, std::vector<uint32_t>* weld_map)
{
    if (points->empty())
        return;
    points->walk([&](Curve_point* p) {
        if (!(p->m_flags & PT_USED))
            return;
        // The map must come in filled with NO_LABEL. The first point of a group stores its number;
        // later ones take it and return before the append and the C1 count. A point whose weld
        // index lies outside the map gets a number of its own.
        const uint32_t w = weld_index(p);
        if (weld_map && w < weld_map->size()) {
            if ((*weld_map)[w] != FFSCURVE::NO_LABEL) {
                output_index(p) = (*weld_map)[w];
                return;
            }
            (*weld_map)[w] = uint32_t(vertices->size());
        }
        output_index(p) = uint32_t(vertices->size());
        vertices->push_back(p);
        // Where two discontinuities cross, four sides meet, so the point needs three copies
        // besides itself; on a single line it needs one. Ffstess_impl::add_normals_and_derivatives
        // reserves the same numbers.
        const bool u = (p->m_flags & PT_DISCON_U) != 0, v = (p->m_flags & PT_DISCON_V) != 0;
        *c1_count += u && v ? 3 : u || v ? 1 : 0;
    });
}

} // namespace FFSTESS
} // namespace QV
