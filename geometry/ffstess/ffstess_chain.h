// The working form of trimming loops while the adaptive tessellator cuts them into its iso
// tree: a chain per loop, its cleanup and orientation, the snapping of its vertices onto the
// lines of the tree, the walk that cuts its edges where they cross leaf sides and links the
// crossings into the vertex net, the inside flags of the leaves no chain enters, and the
// tracing of the pieces of the trimmed area inside one leaf into polygons.
#ifndef GEOMETRY_FFSTESS_FFSTESS_CHAIN_H
#define GEOMETRY_FFSTESS_FFSTESS_CHAIN_H

#include "geometry/ffstess/ffstess_impl.h"
#include "geometry/ffstess/ffstess_isotree.h"

#include <list>
#include <vector>

namespace QV {
namespace FFSTESS {

// Flag bits of chain points besides those of the net.
const uint32_t PT_ON_SIDE = 0x40;    // linked into a net line between two of its vertices
const uint32_t PT_TRIM = 0x200;      // a vertex of a trim chain
const uint32_t PT_HOLE = 0x400;      // a vertex of any other chain
const uint32_t PT_TRACED = 0x800;    // a chain entry already traced into a polygon
const uint32_t PT_WELDED = 0x10000;  // lands on the same place of the surface as a neighbour

// One trimming loop in loop order; the last vertex is followed by the first. List elements
// keep their addresses while vertices come and go around them, so net links may point at them.
struct Chain {
    std::list<Grid_vert> vertices;
    uint32_t count = 0;
    SCENE::Curve_type type = 4;
    Bbox2d box = empty_range();

    Chain() = default;
    // One vertex per finite point of the loop; the points are copied into store, so that
    // snapping and numbering never touch the loop.
    Chain(const FFSCURVE::Curve_loop& loop, Paged_mem<FFSCURVE::Curve_point>* store);
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    Chain(Chain&&) = default;
    Chain& operator=(Chain&&) = default;

    // Links 4 (successor) and 5 (predecessor), cyclically.
    void set_neighbors();
    void reverse();
    void clear()
    {
        vertices.clear();
        count = 0;
    }
    void set_box();
    // The chain on the debug log: "new chain", then one line per vertex.
    void dump() const;
};

// Whether the path A, B, C folds back at B: C lies on the line through A and B, not beyond B.
bool overlap(double ax, double ay, double bx, double by, double cx, double cy, double eps);

// Drops vertices within a small box of their successor (scaled to the chain's box), repeated
// points, points where the chain folds straight back (spikes), and points whose edges cross
// the edges next but one. A vertex on a side of range is not moved off it: its close
// successor goes instead, and two such vertices merge only when much closer.
void delete_dup_chain_verts(Chain* chain, const Bbox2d& range = empty_range());

// Cleans one clipped loop: repeated points (the first of a run stays, a closing repeat of the
// first point goes) and spikes, in at most three passes. False, with the loop left as it
// was at that pass, when no more than two points would remain.
bool delete_dup_loop_verts(FFSCURVE::Curve_loop* loop);

// Cleans the clipped loops of a surface in order, their boxes set. A degenerate trim loop
// fails the surface (warning 9) and stops there; a hole or continuation loop of two points or
// fewer, degenerate, or whose box is not inside the box of the trim loop before it, is
// emptied.
bool delete_dup_trim_verts(std::vector<FFSCURVE::Curve_loop>* loops, const char* object_name);

// Trim chains counter-clockwise, all others clockwise. False when a trim chain has fewer than
// three vertices or no orientation (warning 10 in the latter case); other such chains are
// emptied.
bool orient_loops(std::vector<Chain>* chains, const char* object_name);

// Splits the leaf that holds the whole chain through the middle of the chain's box, so that
// every chain crosses a line of the tree.
void bisect_one_loop(Ffstess_surf_subdiv* sub, const Chain& chain);

// Inside flags of every leaf of the cells from the even-odd rule on all chains of a region:
// the leaf's centre inside the trim chain (or on it) and outside its holes (not on one).
// Warning 6 without vertices.
void set_centers(Ffstess_surf_subdiv* sub, std::vector<Chain>* chains, const char* object_name);

// Moves chain vertices closer than 1e-7 to a grid line or a leaf side onto it, unless the
// chain would fold there; needs the chain links.
void shift_verts(const Ffstess_surf_subdiv& sub, std::vector<Chain>* chains);

// Links a chain vertex lying on a net line into the net; one strictly inside a leaf is left
// alone. False when the leaf found has no corner vertex.
bool attach_vert_tree(const Ffstess_surf_subdiv& sub, Grid_vert* v, uint32_t i, uint32_t j,
                      std::vector<std::vector<Grid_vert*>>* grid);

// Cuts every edge of the chain where it crosses a grid line or a leaf side, inserting and
// linking a vertex there; then sets the chain links. False when the walk got lost.
bool intersect_one_chain_tree(Ffstess_surf_subdiv* sub, Chain* chain,
                              Paged_mem<FFSCURVE::Curve_point>* store,
                              std::vector<std::vector<Grid_vert*>>* grid);

// Neighbours on chains of three or more vertices that the surface maps to one place (each
// coordinate within 1e-6) share a weld index; a run of them shares one. Returns the counter
// after the indices handed out, which start at counter + 1.
uint32_t mark_welded_verts(std::vector<Chain>* chains, uint32_t counter, const SCENE::Object_ffs& object,
                           const SCENE::Surface* surface);

// The triangles of one simple counter-clockwise polygon of points; corners are marked used.
void triangulate_loop(const std::vector<FFSCURVE::Curve_point*>& polygon, std::vector<Ffs_tri>* triangles);

// One leaf of a trimmed surface: its two triangles when untouched, its boundary ring when no
// chain enters and it is inside, else every piece of the trimmed area inside it, traced along
// the chains and the leaf's sides counter-clockwise.
class Ffs_trirect {
public:
    Ffs_trirect(std::vector<Ffs_tri>* triangles, Grid_vert* corner, bool inside, double umin,
                double vmin, double umax, double vmax, const char* object_name);
    void tri();

private:
    bool is_entry(const Grid_vert* p, int side) const;
    // Follows chains and sides from the entry s until the polygon closes.
    void trace(Grid_vert* s);
    void tri_simple_poly(Grid_vert* s);

    std::vector<Ffs_tri>* m_triangles;
    Grid_vert* m_corner;
    bool m_inside;
    double m_sides[4]; // bottom, right, top, left
    const char* m_name;
};

} // namespace FFSTESS
} // namespace QV

#endif
