#include "geometry/ffstess/ffstess_chain.h"

#include <cmath>
#include <limits>

namespace QV {
namespace FFSTESS {

using FFSCURVE::Curve_point;

namespace {

// v takes x's place in the net: its four links, and the neighbours' links back.
void take_place(Grid_vert* v, Grid_vert* x)
{
    for (int d = 0; d < 4; ++d) {
        v->link[d] = x->link[d];
        if (Grid_vert* n = x->link[d])
            if (n->link[(d + 2) % 4] == x)
                n->link[(d + 2) % 4] = v;
    }
}

// v between a and its neighbour b in direction d.
void insert_between(Grid_vert* v, Grid_vert* a, Grid_vert* b, int d)
{
    v->link[d] = b;
    v->link[(d + 2) % 4] = a;
    a->link[d] = v;
    if (b)
        b->link[(d + 2) % 4] = v;
}

double along(const Grid_vert* g, int d) { return d == 1 ? g->point->m_v : g->point->m_u; }

// v on the line walked from corner c in direction d (1 up a line of constant u, 0 right
// along one of constant v): it replaces a net vertex at its place, else goes in between.
void attach_on_line(Grid_vert* v, Grid_vert* c, int d)
{
    const double s = along(v, d);
    Grid_vert* a = c;
    while (a->link[d] && along(a->link[d], d) < s)
        a = a->link[d];
    Grid_vert* b = a->link[d];
    if (b && along(b, d) == s && (b->point->m_flags & PT_NET)) {
        take_place(v, b);
        v->point->m_flags |= PT_TURN;
    } else {
        insert_between(v, a, b, d);
        v->point->m_flags |= PT_ON_SIDE;
    }
}

} // namespace

bool attach_vert_tree(const Ffstess_surf_subdiv& sub, Grid_vert* v, uint32_t i, uint32_t j,
                      std::vector<std::vector<Grid_vert*>>* grid)
{
    const std::vector<double>& us = sub.iso[0];
    const std::vector<double>& vs = sub.iso[1];
    if (i + 1 >= us.size() || j + 1 >= vs.size())
        return false;
    Curve_point* p = v->point;
    Iso_tree* leaf = find_iso_node(sub.root(i, j), p->m_u, p->m_v);
    if (!leaf || !leaf->corner)
        return false;
    const bool on_u = p->m_u == leaf->u_min, on_v = p->m_v == leaf->v_min;
    if (p->m_u == us[i] && sub.discon[0][i])
        p->m_flags |= PT_DISCON_U;
    if (p->m_v == vs[j] && sub.discon[1][j])
        p->m_flags |= PT_DISCON_V;
    if (on_u && on_v) {
        take_place(v, leaf->corner);
        if ((*grid)[i][j] == leaf->corner)
            (*grid)[i][j] = v;
        leaf->corner = v;
        p->m_flags |= PT_TURN;
    } else if (on_u) {
        attach_on_line(v, leaf->corner, 1);
    } else if (on_v) {
        attach_on_line(v, leaf->corner, 0);
    }
    return true;
}

namespace {

// The leaf holding (u, v) on the side the walk goes: a point on a line belongs to the leaf
// beyond it in the direction of travel (the higher one when the walk runs along the line).
Iso_tree* locate(const Ffstess_surf_subdiv& sub, double u, double v, int su, int sv)
{
    const std::vector<double>& us = sub.iso[0];
    const std::vector<double>& vs = sub.iso[1];
    uint32_t i = find_iso_grid(u, us), j = find_iso_grid(v, vs);
    if (su < 0 && i > 0 && u == us[i])
        --i;
    if (sv < 0 && j > 0 && v == vs[j])
        --j;
    if (i + 2 > us.size())
        i = uint32_t(us.size() - 2);
    if (j + 2 > vs.size())
        j = uint32_t(vs.size() - 2);
    Iso_tree* n = sub.root(i, j);
    while (n && !n->leaf()) {
        const double x = n->dir == 0 ? u : v;
        const int s = n->dir == 0 ? su : sv;
        n = x > n->split || (x == n->split && s >= 0) ? n->high : n->low;
    }
    return n;
}

const double NONE = std::numeric_limits<double>::infinity();

// Parameter along S-E where the edge leaves the leaf across its sides of constant u and of
// constant v ahead, with those sides; NONE where E does not get beyond the side.
struct Exits {
    double tu, tv, su, sv;
};
Exits exits(const Iso_tree* l, const Curve_point* s, const Curve_point* e)
{
    const double du = e->m_u - s->m_u, dv = e->m_v - s->m_v;
    Exits x{NONE, NONE, 0, 0};
    if (du > 0 && e->m_u > l->u_max)
        x = Exits{(l->u_max - s->m_u) / du, NONE, l->u_max, 0};
    else if (du < 0 && e->m_u < l->u_min)
        x = Exits{(l->u_min - s->m_u) / du, NONE, l->u_min, 0};
    if (dv > 0 && e->m_v > l->v_max) {
        x.tv = (l->v_max - s->m_v) / dv;
        x.sv = l->v_max;
    } else if (dv < 0 && e->m_v < l->v_min) {
        x.tv = (l->v_min - s->m_v) / dv;
        x.sv = l->v_min;
    }
    return x;
}

} // namespace

bool intersect_one_chain_tree(Ffstess_surf_subdiv* sub, Chain* chain, Paged_mem<Curve_point>* store,
                              std::vector<std::vector<Grid_vert*>>* grid)
{
    const std::vector<double>& us = sub->iso[0];
    const std::vector<double>& vs = sub->iso[1];
    if (us.size() < 2 || vs.size() < 2 || chain->vertices.empty())
        return false;
    const uint32_t bit = chain->type == 0 ? PT_TRIM : PT_HOLE;
    auto attach = [&](Grid_vert* g) {
        return attach_vert_tree(*sub, g, find_iso_grid(g->point->m_u, us), find_iso_grid(g->point->m_v, vs), grid);
    };
    bool ok = true;
    std::list<Grid_vert>& l = chain->vertices;
    for (auto it = l.begin(); it != l.end(); ++it) {
        Grid_vert* sv = &*it;
        const Curve_point* s = sv->point;
        auto next_it = std::next(it);
        const Curve_point* e = (next_it == l.end() ? l.front() : *next_it).point;
        ok = attach(sv) && ok;
        const double du = e->m_u - s->m_u, dv = e->m_v - s->m_v;
        const int su = du > 0 ? 1 : du < 0 ? -1 : 0, svv = dv > 0 ? 1 : dv < 0 ? -1 : 0;
        double pu = s->m_u, pv = s->m_v, t = 0;
        auto at = next_it;
        // Every step crosses one side exactly, further along the edge than the one before.
        for (uint32_t guard = 0;; ++guard) {
            const Iso_tree* leaf = locate(*sub, pu, pv, su, svv);
            if (!leaf || guard > (1u << 22)) {
                ok = false;
                break;
            }
            Exits x = exits(leaf, s, e);
            // Along a side the leaves on both sides end where they end.
            if (su == 0 && pu == leaf->u_min)
                if (const Iso_tree* other = locate(*sub, pu, pv, -1, svv)) {
                    const Exits o = exits(other, s, e);
                    if (o.tv < x.tv) {
                        x.tv = o.tv;
                        x.sv = o.sv;
                    }
                }
            if (svv == 0 && pv == leaf->v_min)
                if (const Iso_tree* other = locate(*sub, pu, pv, su, -1)) {
                    const Exits o = exits(other, s, e);
                    if (o.tu < x.tu) {
                        x.tu = o.tu;
                        x.su = o.su;
                    }
                }
            if (x.tu == NONE && x.tv == NONE)
                break;
            // An edge through a leaf's corner meets both sides there; the two quotients may
            // differ in their last bits, which would make two crossings a rounding apart.
            if (x.tu != NONE && x.tv != NONE && std::fabs(x.tu - x.tv) <= 1e-12)
                x.tu = x.tv = std::min(x.tu, x.tv);
            const double tn = std::min(x.tu, x.tv);
            if (!(tn > t) && guard > 0) {
                ok = false;
                break;
            }
            // The crossing lies on the side passed, the other coordinate on the edge, kept in
            // the leaf; pushed onto a side, or where both sides are passed, it is a corner.
            double nu = x.tu <= x.tv ? x.su : s->m_u + tn * du;
            double nv = x.tv <= x.tu ? x.sv : s->m_v + tn * dv;
            if (su == 0)
                nu = s->m_u;
            if (svv == 0)
                nv = s->m_v;
            nu = std::min(std::max(nu, leaf->u_min), leaf->u_max);
            nv = std::min(std::max(nv, leaf->v_min), leaf->v_max);
            if (!(nu == pu && nv == pv)) {
                Curve_point* q = store->alloc();
                *q = Curve_point(0, nu, nv, 0, FFSCURVE::NO_LABEL, FFSCURVE::NO_LABEL);
                q->m_flags = bit;
                Grid_vert* g = &*l.emplace(at);
                g->point = q;
                ++chain->count;
                ok = attach(g) && ok;
            }
            pu = nu;
            pv = nv;
            t = tn;
        }
        it = std::prev(next_it);
    }
    chain->set_neighbors();
    return ok;
}

} // namespace FFSTESS
} // namespace QV
