// The adaptive tessellator's parameter-space subdivision: one binary tree per iso-grid cell
// whose leaves are the final cells, the net of vertices at the leaf corners that the cells
// walk around, and the paged stores both come from.
#ifndef GEOMETRY_FFSTESS_FFSTESS_ISOTREE_H
#define GEOMETRY_FFSTESS_FFSTESS_ISOTREE_H

#include "geometry/ffscurve/ffscurve.h"

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace QV {
namespace FFSTESS {

// One node of a cell's tree. A point on a split line belongs to the high child, so a leaf
// owns its lower and left edges.
struct Grid_vert;
struct Iso_tree {
    double u_min = 0, u_max = 0, v_min = 0, v_max = 0;
    Grid_vert* corner = nullptr; // of a leaf: the net vertex at (u_min, v_min)
    uint8_t inside = 0;
    double split = 0;
    uint16_t dir = 0; // 0: split at u = split, 1: at v = split
    Iso_tree* low = nullptr;
    Iso_tree* high = nullptr;
    Iso_tree* parent = nullptr;

    bool leaf() const { return low == nullptr; }
};

// Hands out default elements page by page; they never move and all go with the store (or
// until it is rewound). An element is built when it is first handed out, so that a store
// costs what it hands out and not whole pages of elements.
template <class T>
class Paged_mem {
public:
    static const uint32_t PAGE = 2048;
    Paged_mem() = default;
    Paged_mem(const Paged_mem&) = delete;
    Paged_mem& operator=(const Paged_mem&) = delete;
    ~Paged_mem()
    {
        for (size_t slot = 0; slot < m_built; ++slot)
            at(slot)->~T();
    }
    T* alloc()
    {
        if (m_pages.empty()) {
            m_pages.emplace_back(new Raw[PAGE]);
        } else if (m_used + 1 > PAGE) {
            ++m_page;
            if (m_page >= m_pages.size())
                m_pages.emplace_back(new Raw[PAGE]);
            m_used = 0;
        }
        const size_t slot = size_t(m_page) * PAGE + m_used++;
        T* element = at(slot);
        if (slot >= m_built) {
            new (element) T();
            ++m_built;
        }
        return element;
    }
    bool empty() const { return m_page == 0 && m_used == 0; }
    size_t handed_out() const { return size_t(m_page) * PAGE + m_used; }
    // The element handed out as number slot (slot < handed_out()).
    T* at(size_t slot) { return reinterpret_cast<T*>(m_pages[slot / PAGE][slot % PAGE].bytes); }
    // Hands the pages out again from the first; callers assign what they take, as they do
    // from fresh pages.
    void rewind() { m_page = m_used = 0; }
    // Every element handed out, in order.
    template <class F>
    void walk(F f)
    {
        for (uint32_t p = 0; p <= m_page && p < m_pages.size(); ++p)
            for (uint32_t k = 0, n = p == m_page ? m_used : PAGE; k < n; ++k)
                f(at(size_t(p) * PAGE + k));
    }

private:
    struct Raw {
        alignas(T) unsigned char bytes[sizeof(T)];
    };
    std::vector<std::unique_ptr<Raw[]>> m_pages;
    uint32_t m_page = 0, m_used = 0;
    size_t m_built = 0; // elements built, slots 0 to m_built - 1
};

// A point of the vertex net with its neighbours: links 0 to 3 are +u, +v, -u, -v along the
// iso lines ((d + 1) mod 4 turns counter-clockwise); 4 and 5 run along a trim chain.
struct Grid_vert {
    FFSCURVE::Curve_point* point = nullptr;
    Grid_vert* link[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    Grid_vert* trace = nullptr;
};

// Flag bits of the net's points.
const uint32_t PT_NET = 0x10;      // made by the tessellator: a grid vertex or a leaf corner
const uint32_t PT_TURN = 0x20;     // a cell's boundary may turn here
const uint32_t PT_DISCON_U = 0x80; // on a u iso across which the surface is only C0
const uint32_t PT_DISCON_V = 0x100;
const uint32_t PT_USED = 0x8000; // corner of an output triangle

// Output index of a numbered point.
inline uint32_t& output_index(FFSCURVE::Curve_point* p) { return p->m_label_a; }
// Weld index of a point that lands on the same place of the surface as its chain neighbour.
inline uint32_t& weld_index(FFSCURVE::Curve_point* p) { return p->m_label_b; }

struct Ffs_tri {
    FFSCURVE::Curve_point* p[3];
    bool degenerate = false;
};

// i with iso[i] <= x < iso[i + 1]; 0 at or below the first value, n - 1 at or above the last.
uint32_t find_iso_grid(double x, const std::vector<double>& iso);
// The leaf holding (u, v); null for a null node.
Iso_tree* find_iso_node(Iso_tree* node, double u, double v);

// Iso lines of both directions with their C1-discontinuity flags and, for the adaptive
// tessellator, the cells' trees: the root of cell (i, j) at j * (Nu - 1) + i.
struct Ffstess_surf_subdiv {
    std::vector<double> iso[2];
    std::vector<bool> discon[2];
    std::vector<Iso_tree*> roots;

    Iso_tree* take_node() { return m_nodes.alloc(); }
    size_t nodes_taken() const { return m_nodes.handed_out(); }
    uint32_t cells_u() const { return iso[0].size() > 1 ? uint32_t(iso[0].size() - 1) : 0; }
    Iso_tree* root(uint32_t i, uint32_t j) const { return roots[size_t(j) * cells_u() + i]; }
    Iso_tree* find_iso_and_node(double u, double v, uint32_t* i, uint32_t* j) const;
    // Adds a frame of cells one parameter unit wide on every side; the roots were made for
    // the framed grid and the unframed cells' trees move one cell up and right.
    void adjust_iso_tree();
    // Gives every node its rectangle; every split lies at the middle of its node.
    void make_tree_parm();

private:
    Paged_mem<Iso_tree> m_nodes;
};

class Ffstess_impl;

// Creates and links one net vertex per iso crossing into grid[i][j].
void make_grid_verts(const Ffstess_surf_subdiv& sub, std::vector<std::vector<Grid_vert*>>* grid,
                     Paged_mem<Grid_vert>* verts, Paged_mem<FFSCURVE::Curve_point>* points);
// Creates and links the leaf corners of every tree, cells sharing the vertices of their common
// sides, and sets each leaf's corner.
void make_tree_verts(const Ffstess_surf_subdiv& sub, const std::vector<std::vector<Grid_vert*>>& grid,
                     Paged_mem<Grid_vert>* verts, Paged_mem<FFSCURVE::Curve_point>* points);

// Numbers the points that triangles use, in store order, into the vertex list; the C1 count
// grows by the copies their discontinuity flags ask for. With a weld map (indexed by weld
// index), the points of one weld group share the number of the group's first point.
void set_vertex_indices(Paged_mem<FFSCURVE::Curve_point>* points,
                        std::vector<FFSCURVE::Curve_point*>* vertices, uint32_t* c1_count,
                        std::vector<uint32_t>* weld_map = nullptr);

// The triangles of one leaf of an untrimmed surface (or an inside cell no chain enters): its
// two diagonal triangles when no other net vertex lies on its sides, else a fan or polygon
// of its boundary ring. Corners are marked used.
void triangulate_leaf(std::vector<Ffs_tri>* triangles, Grid_vert* corner, const char* object_name);

} // namespace FFSTESS
} // namespace QV

#endif
