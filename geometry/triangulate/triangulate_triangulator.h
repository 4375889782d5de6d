// Ear clipping of one planar polygon given as 2-D points in loop order, holes included: the
// holes are bridged into the outer loop, then ears are clipped best first (the ear whose
// smallest inner angle is largest), degenerate ears before all others. Real input is not
// clean, so duplicate and coincident points, collinear runs, spikes, crossed edge pairs,
// clockwise loops and self-intersections are all taken: the last ones with a warning and
// triangles that may overlap, never with a failure.
//
//   Poly_triangulator<Vector2f, Sink> tri(&sink, holes, points, true);
//   for (...) tri.add_point(p);            // outer loop first, then each hole
//   tri.set_loop_starts(starts);           // h + 2 values: running ends, then n twice
//   tri.triangulate();                     // sink(a, b, c) per triangle, a, b, c input numbers
//
// Points are numbered by their position in lexicographic order (x, then y), so that a range
// of numbers is a range in x: the ear test looks only at the reflex vertices whose numbers lie
// between the ear's smallest and largest.
#ifndef GEOMETRY_TRIANGULATE_TRIANGULATE_TRIANGULATOR_H
#define GEOMETRY_TRIANGULATE_TRIANGULATE_TRIANGULATOR_H

#include "base/cont/pqueue_intr.h"
#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "geometry/gaplib/gaplib_view.h"

#include "qv/math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <queue>
#include <utility>
#include <vector>

namespace QV {
namespace TRIANGULATE {

struct Ear_node;

// One corner of the loop being cut. Several nodes can carry the same m_index, because a bridge end
// stands in the loop twice and coincident points share an index, so a node is identified by its
// address and not by its number. The list ends in null on both sides. A node with m_reflex set has
// no ear.
struct Vertex_node {
    uint32_t m_index = 0;
    bool m_reflex = false;
    Ear_node* m_ear = nullptr;
    Vertex_node* m_next = nullptr;
    Vertex_node* m_prev = nullptr;
    // Where the vertex stands in the reflex list while m_reflex is set.
    uint64_t m_reflex_order = 0;
};

// A corner that may be clipped, waiting in the heap. m_record is its place in m_ear_records and
// stays with the record for life, while m_vertex and m_priority are set anew each time the record
// is taken.
struct Ear_node {
    Vertex_node* m_vertex = nullptr;
    float m_priority = 0.0f;
    uint32_t m_record = 0;
    CONT::Pqueue_link<Ear_node> m_link;

    // Smaller priority first; a priority that does not compare (NaN) loses to the other.
    static int compare(const Ear_node* a, const Ear_node* b)
    {
        return a->m_priority < b->m_priority ? -1 : 1;
    }
};

// Warning numbers of the triangulation module.
enum { WARN_HOLE_INSERTION = 3, WARN_SELF_INTERSECTION = 4 };

template <typename Triangulator>
class Poly_triangulator_setup;

// One object cuts one polygon: triangulate sorts m_points in place, and neither m_vertices nor
// m_flipped is reset afterwards. The sink is not owned and must live until triangulate returns.
template <typename Point, typename Sink>
class Poly_triangulator {
public:
    // The point and its input number. The number travels with the point through the sort, so that
    // emit can report the caller's numbering.
    typedef std::pair<Point, uint32_t> Entry;

    // n points over 1 + h loops. check_hole_orientation: find each hole's winding from its
    // area before linking it (else holes are taken as clockwise).
    Poly_triangulator(Sink* sink, uint32_t holes, uint32_t points, bool check_hole_orientation)
        : m_sink(sink), m_hole_count(holes), m_point_count(points),
          m_check_hole_orientation(check_hole_orientation)
    {
        m_points.reserve(points);
        // A point makes at most one node, and a hole adds two: the copy of the loop vertex its
        // bridge leaves from, and the second visit to its leftmost point. An outline of 4 with one
        // hole of 3 needs at most 7 + 2 = 9. This is a hard limit, since new_vertex and
        // get_new_ear_node refuse to grow past it.
        const size_t records = size_t(points) + 2 * size_t(holes);
        m_vertices.reserve(records);
        m_ear_records.reserve(records);
    }
    Poly_triangulator(const Poly_triangulator&) = delete;
    Poly_triangulator& operator=(const Poly_triangulator&) = delete;

    void add_point(const Point& p)
    {
        m_points.push_back(Entry(p, uint32_t(m_points.size())));
    }
    // With an outline of 4 points and one hole of 3 the values are 4, 7, 7: hole i runs from value
    // i up to, but not including, value i + 1.
    void set_loop_starts(const std::vector<uint32_t>& starts) { m_loop_starts = starts; }
    std::vector<uint32_t>& loop_starts() { return m_loop_starts; }

    // Emits the triangles. Loop starts that do not describe the points (wrong count, not
    // ascending, past the points) leave the polygon untriangulated.
    void triangulate();

    // Number of vertices left in the loop (0 once done).
    uint64_t get_count() const { return m_count; }
    bool is_flipped() const { return m_flipped; }

private:
    friend class Poly_triangulator_setup<Poly_triangulator>;
    // Point index, then the order of marking. The second part keeps nodes with the same index
    // apart, and the first lets is_valid_ear find all of them with one lower_bound.
    typedef std::pair<uint32_t, uint64_t> Reflex_key;
    typedef std::map<Reflex_key, Vertex_node*> Reflex_list;
    typedef CONT::Pqueue_intr<Ear_node, &Ear_node::compare, &Ear_node::m_link> Ear_heap;

    const Point& P(uint32_t index) const { return m_points[index].first; }
    Vertex_node* next_of(Vertex_node* v) const { return v->m_next ? v->m_next : m_head; }
    Vertex_node* prev_of(Vertex_node* v) const { return v->m_prev ? v->m_prev : m_tail; }

    int get_orientation(uint32_t a, uint32_t b, uint32_t c) const;
    float get_priority(uint32_t a, uint32_t b, uint32_t c) const;
    void adjust_priority(Ear_node* ear, Vertex_node* p, Vertex_node* t, Vertex_node* n) const;
    bool is_valid_ear(uint32_t a, uint32_t b, uint32_t c) const;
    void collect_reflex_vertices();
    Ear_node* get_new_ear_node(Vertex_node* v, float priority);
    void free_ear_node(Ear_node* ear);
    void update_vertex(Vertex_node* v);
    void remove_ear(Vertex_node* t);
    bool remove_bowties();
    void remove_last_triangle();

    bool check_loop_starts() const;
    Vertex_node* new_vertex(uint32_t index);
    void append_vertex(Vertex_node* v);
    void insert_after(Vertex_node* at, Vertex_node* v);
    void insert_before(Vertex_node* at, Vertex_node* v);
    void unlink(Vertex_node* v);
    void mark_reflex(Vertex_node* v);
    void clear_reflex();
    // The first point index from `from` on, below end, that a reflex vertex has; end if none.
    uint32_t next_reflex_index(uint32_t from, uint32_t end) const;
    void unmark_reflex(Vertex_node* v);
    void make_ear(Vertex_node* p, Vertex_node* t, Vertex_node* n);
    void drop_ear(Vertex_node* v);
    void scan_ears();
    void emit(Vertex_node* a, Vertex_node* b, Vertex_node* c);
    void reverse_loop();
    void clip();
    static bool between(const Point& v, const Point& w, const Point& x)
    {
        return GAPLIB::Edge2::intersect_with_point(v, w, x);
    }

    Sink* m_sink;
    uint32_t m_hole_count;
    uint32_t m_point_count;
    bool m_check_hole_orientation;
    std::vector<uint32_t> m_loop_starts;
    // In input order until triangulate sorts it. From then on the position is the point index that
    // P and the nodes use.
    std::vector<Entry> m_points;
    // Sequence number to point index.
    std::vector<uint32_t> m_map;
    Vertex_node* m_head = nullptr;
    Vertex_node* m_tail = nullptr;
    // Kept in step by append_vertex, the two inserts and unlink. The clipping loops decide by it
    // when to stop.
    uint64_t m_count = 0;
    std::vector<Vertex_node> m_vertices;
    Reflex_list m_reflex_list;
    // Reflex vertices per point index, and one bit per index that has any: the ear test
    // skips 64 indexes without one at a time.
    std::vector<uint32_t> m_reflex_at;
    std::vector<uint64_t> m_reflex_bits;
    // Not reset by clear_reflex, so a key is not handed out twice.
    uint64_t m_reflex_counter = 0;
    Ear_heap m_ears;
    std::vector<Ear_node> m_ear_records;
    // Lowest free record first.
    std::priority_queue<uint32_t, std::vector<uint32_t>, std::greater<uint32_t>> m_free_ears;
    // Set while the list runs against the direction it was given in. The callers of emit then swap
    // the first and last corner, which gives the triangles the outline's own winding back.
    bool m_flipped = false;
};

// Links the holes into the outer loop, left to right, each by a bridge from a loop vertex to
// the hole's leftmost point and back.
template <typename Triangulator>
class Poly_triangulator_setup {
public:
    explicit Poly_triangulator_setup(Triangulator* triangulator) : m_tri(triangulator) {}
    void init_holes();

private:
    Triangulator* m_tri;
};

// Without a logger the message is dropped and the work goes on.
inline void log_warning(int number, const char* message)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_TRIANGULATE, LOG::ILogger::GEO, number, "%s", message);
}

// Gives 1 for a left turn a, b, c, -1 for a right turn and 0 for points taken as collinear. The
// loop is kept counterclockwise, so -1 at a corner means reflex. For 9, 2, 5 two swaps reach 2, 5,
// 9 and the sign stays; for 5, 2, 9 one swap is enough and the sign is negated.
template <typename Point, typename Sink>
int Poly_triangulator<Point, Sink>::get_orientation(uint32_t a, uint32_t b, uint32_t c) const
{
    // The predicate sees the points in index order, so that every enumeration of a triple
    // agrees; odd permutations negate.
    uint32_t s[3] = {a, b, c};
    bool odd = false;
    if (s[0] > s[1]) {
        std::swap(s[0], s[1]);
        odd = !odd;
    }
    if (s[1] > s[2]) {
        std::swap(s[1], s[2]);
        odd = !odd;
    }
    if (s[0] > s[1]) {
        std::swap(s[0], s[1]);
        odd = !odd;
    }
    const int o = GAPLIB::Triangle2::get_epsilon_safe_orientation(P(s[0]), P(s[1]), P(s[2]));
    return odd ? -o : o;
}

// Returns the largest squared cosine among the acute angles, which belongs to the smallest angle.
// An equilateral triangle gives 0.25 and a right isosceles one 0.5, so the equilateral one is
// clipped first. A triangle that repeats an index gets -0.1, below any squared cosine, and goes
// ahead of both.
template <typename Point, typename Sink>
float Poly_triangulator<Point, Sink>::get_priority(uint32_t a, uint32_t b, uint32_t c) const
{
    if (a == b || b == c || a == c)
        return -0.1f;
    const uint32_t idx[3] = {a, b, c};
    double best = 0.0;
    for (int k = 0; k < 3; ++k) {
        const Point& o = P(idx[k]);
        const Point& p = P(idx[(k + 1) % 3]);
        const Point& q = P(idx[(k + 2) % 3]);
        const float ux = float(p.x - o.x), uy = float(p.y - o.y);
        const float vx = float(q.x - o.x), vy = float(q.y - o.y);
        const float d = ux * vx + uy * vy;
        // A right or obtuse angle is not the smallest one of a triangle with area, so it is passed
        // over. Written as a negation, the test passes over NaN as well.
        if (!(d > 0.0f))
            continue;
        const float uu = ux * ux + uy * uy;
        const float vv = vx * vx + vy * vy;
        // Squaring the cosine saves the square roots and keeps the order, since only positive dot
        // products get here.
        const double value = double(d) * double(d) / double(uu * vv);
        if (value > best)
            best = value;
    }
    return float(best);
}

// Looks one vertex past each end of the ear. A flat ear is left alone: three distinct points on a
// line have a zero angle and so a priority of about 1, which makes it wait behind better ears.
template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::adjust_priority(Ear_node* ear, Vertex_node* p, Vertex_node* t,
                                                     Vertex_node* n) const
{
    if (get_orientation(p->m_index, t->m_index, n->m_index) == 0 || ear->m_priority <= -0.1f)
        return;
    // An ear beside a collinear vertex goes at once: clipping it removes the collinear one's
    // trouble.
    if (get_orientation(t->m_index, n->m_index, next_of(n)->m_index) == 0 ||
        get_orientation(prev_of(p)->m_index, p->m_index, t->m_index) == 0)
        ear->m_priority = -0.1f;
}

// Says whether clipping tip b between a and c keeps clear of the rest of the loop. Only reflex
// vertices are tested, because in a simple loop a triangle that holds any vertex holds a reflex
// one too. The answer is therefore only as good as the reflex list, which has to be complete
// before the first call.
template <typename Point, typename Sink>
bool Poly_triangulator<Point, Sink>::is_valid_ear(uint32_t a, uint32_t b, uint32_t c) const
{
    // A triangle that repeats an index has no inside, and a loop without reflex vertices has
    // nothing that could block an ear.
    if (a == b || b == c || a == c || m_reflex_list.empty())
        return true;
    const uint32_t lo = std::min(a, std::min(b, c));
    const uint32_t hi = std::max(a, std::max(b, c));
    const Point& A = P(a);
    const Point& B = P(b);
    const Point& C = P(c);
    const auto min_y = std::min(A.y, std::min(B.y, C.y));
    const auto max_y = std::max(A.y, std::max(B.y, C.y));
    typedef decltype(A.x) Scalar;
    auto cross = [](Scalar ux, Scalar uy, Scalar vx, Scalar vy) { return ux * vy - uy * vx; };
    // Twice the signed area. Its sign tells which side of the edges is inside, so the test below
    // works for either winding; zero means the triangle is a segment.
    const Scalar D = cross(B.x - A.x, B.y - A.y, C.x - A.x, C.y - A.y);
    // Both bounds are exclusive: lo and hi are corners themselves. A point inside the triangle
    // lies between them in lexicographic order, so the indexes outside the range need no test.
    for (uint32_t index = next_reflex_index(lo + 1, hi); index < hi; index = next_reflex_index(index + 1, hi)) {
        if (index == b) {
            // A vertex at the tip's position (a bridge): the ear may not cut its edges.
            for (auto it = m_reflex_list.lower_bound(Reflex_key(b, 0));
                 it != m_reflex_list.end() && it->first.first == b; ++it) {
                const Vertex_node* v = it->second;
                const Vertex_node* prev = v->m_prev ? v->m_prev : m_tail;
                const Vertex_node* next = v->m_next ? v->m_next : m_head;
                if (GAPLIB::Edge2::intersect_with_edge(P(prev->m_index), B, A, C) ||
                    GAPLIB::Edge2::intersect_with_edge(B, P(next->m_index), A, C))
                    return false;
            }
            continue;
        }
        const Point& q = P(index);
        // Nodes standing on a or c do not block. The index range already limits x, so comparing y
        // completes a bounding box test before the costlier products.
        if (index == a || index == c || q.y < min_y || q.y > max_y)
            continue;
        // With no area there is no inside, and only a vertex on one of the three segments blocks
        // the ear.
        if (D == 0) {
            if (between(A, B, q) || between(B, C, q) || between(C, A, q))
                return false;
            continue;
        }
        const Point* corners[3] = {&A, &B, &C};
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            const Point& s = *corners[k];
            const Point& e = *corners[(k + 1) % 3];
            // The point is out when it lies on the other side of an edge than D says. On the
            // edge's line it counts as inside only between the two ends, so a vertex touching the
            // ear's border blocks it.
            const Scalar E = cross(e.x - s.x, e.y - s.y, q.x - s.x, q.y - s.y);
            if (D > 0 ? E < 0 : E > 0)
                inside = false;
            else if (E == 0 && !between(s, e, q))
                inside = false;
        }
        if (inside)
            return false;
    }
    return true;
}

// Searches m_reflex_bits a word at a time. From 70, the search starts in word 1 with its lowest 6
// bits masked off, and bit 9 of that word would give 64 + 9 = 73.
template <typename Point, typename Sink>
uint32_t Poly_triangulator<Point, Sink>::next_reflex_index(uint32_t from, uint32_t end) const
{
    if (from >= end)
        return end;
    size_t word = from >> 6;
    uint64_t bits = m_reflex_bits[word] & (~uint64_t(0) << (from & 63));
    while (!bits) {
        ++word;
        if ((word << 6) >= end || word >= m_reflex_bits.size())
            return end;
        bits = m_reflex_bits[word];
    }
    // The word is not zero here, which the count of trailing zeros needs. The hit may still lie
    // past end within the last word, hence the clamp.
    const uint32_t index = uint32_t((word << 6) + uint32_t(__builtin_ctzll(bits)));
    return index < end ? index : end;
}

// Returns null once the reserved records are used up, because growing the vector would move the
// nodes and break m_next, m_prev and the pointers in the reflex list. Callers must check the
// result.
template <typename Point, typename Sink>
Vertex_node* Poly_triangulator<Point, Sink>::new_vertex(uint32_t index)
{
    // The records are reserved for every vertex the setup can make; links point into them.
    if (m_vertices.size() == m_vertices.capacity())
        return nullptr;
    m_vertices.push_back(Vertex_node());
    m_vertices.back().m_index = index;
    return &m_vertices.back();
}

template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::append_vertex(Vertex_node* v)
{
    v->m_prev = m_tail;
    v->m_next = nullptr;
    if (m_tail)
        m_tail->m_next = v;
    else
        m_head = v;
    m_tail = v;
    ++m_count;
}

template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::insert_after(Vertex_node* at, Vertex_node* v)
{
    v->m_prev = at;
    v->m_next = at->m_next;
    if (at->m_next)
        at->m_next->m_prev = v;
    else
        m_tail = v;
    at->m_next = v;
    ++m_count;
}

template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::insert_before(Vertex_node* at, Vertex_node* v)
{
    v->m_next = at;
    v->m_prev = at->m_prev;
    if (at->m_prev)
        at->m_prev->m_next = v;
    else
        m_head = v;
    at->m_prev = v;
    ++m_count;
}

// Leaves m_reflex and m_ear as they are. remove_bowties relies on this when it puts the vertex
// back at once; a caller that drops the vertex for good must unmark it first, or the reflex list
// would still name it.
template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::unlink(Vertex_node* v)
{
    if (v->m_prev)
        v->m_prev->m_next = v->m_next;
    else
        m_head = v->m_next;
    if (v->m_next)
        v->m_next->m_prev = v->m_prev;
    else
        m_tail = v->m_prev;
    v->m_next = v->m_prev = nullptr;
    --m_count;
}

// Keeps the list, the count per index and the bit per index in agreement; next_reflex_index reads
// only the bits. Marking a vertex twice changes nothing.
template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::mark_reflex(Vertex_node* v)
{
    if (v->m_reflex)
        return;
    v->m_reflex = true;
    v->m_reflex_order = m_reflex_counter++;
    m_reflex_list.emplace(Reflex_key(v->m_index, v->m_reflex_order), v);
    if (m_reflex_at[v->m_index]++ == 0)
        m_reflex_bits[v->m_index >> 6] |= uint64_t(1) << (v->m_index & 63);
}

template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::unmark_reflex(Vertex_node* v)
{
    if (!v->m_reflex)
        return;
    v->m_reflex = false;
    m_reflex_list.erase(Reflex_key(v->m_index, v->m_reflex_order));
    // Other nodes may share the index, so the bit goes only with the last of them.
    if (--m_reflex_at[v->m_index] == 0)
        m_reflex_bits[v->m_index >> 6] &= ~(uint64_t(1) << (v->m_index & 63));
}

template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::clear_reflex()
{
    for (auto& entry : m_reflex_list)
        entry.second->m_reflex = false;
    m_reflex_list.clear();
    std::fill(m_reflex_at.begin(), m_reflex_at.end(), 0u);
    std::fill(m_reflex_bits.begin(), m_reflex_bits.end(), uint64_t(0));
}

// Takes a freed record before a new one. Returns null when the reserve is exhausted, since growing
// the vector would move records that vertices and the heap point to. The caller links the ear to
// the vertex and queues it.
template <typename Point, typename Sink>
Ear_node* Poly_triangulator<Point, Sink>::get_new_ear_node(Vertex_node* v, float priority)
{
    Ear_node* ear = nullptr;
    if (!m_free_ears.empty()) {
        ear = &m_ear_records[m_free_ears.top()];
        m_free_ears.pop();
    } else {
        if (m_ear_records.size() == m_ear_records.capacity())
            return nullptr;
        m_ear_records.push_back(Ear_node());
        ear = &m_ear_records.back();
        ear->m_record = uint32_t(m_ear_records.size() - 1);
    }
    ear->m_vertex = v;
    ear->m_priority = priority;
    return ear;
}

// The ear must be out of the heap already, because the record can be handed out again at once.
template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::free_ear_node(Ear_node* ear)
{
    if (ear->m_vertex && ear->m_vertex->m_ear == ear)
        ear->m_vertex->m_ear = nullptr;
    ear->m_vertex = nullptr;
    m_free_ears.push(ear->m_record);
}

// The priority has to be final before the insert, as the heap orders the ear by it. If no record
// is left, the vertex simply stays without an ear.
template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::make_ear(Vertex_node* p, Vertex_node* t, Vertex_node* n)
{
    Ear_node* ear = get_new_ear_node(t, get_priority(p->m_index, t->m_index, n->m_index));
    if (!ear)
        return;
    adjust_priority(ear, p, t, n);
    m_ears.insert(ear);
    t->m_ear = ear;
}

template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::drop_ear(Vertex_node* v)
{
    if (!v->m_ear)
        return;
    m_ears.remove(v->m_ear);
    free_ear_node(v->m_ear);
    v->m_ear = nullptr;
}

// Gives an ear to each vertex that is neither reflex nor queued and whose triangle is free.
// Vertices that already have one are passed over, so clip can call this again whenever the heap
// runs dry.
template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::scan_ears()
{
    if (!m_head)
        return;
    // The tail first, then from the head on: the order of the setup's first scan.
    Vertex_node* t = m_tail;
    for (uint64_t k = 0; k < m_count && t; ++k) {
        if (!t->m_reflex && !t->m_ear) {
            Vertex_node* p = prev_of(t);
            Vertex_node* n = next_of(t);
            if (is_valid_ear(p->m_index, t->m_index, n->m_index))
                make_ear(p, t, n);
        }
        t = k == 0 ? m_head : t->m_next;
        if (t == m_tail)
            break;
    }
}

template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::emit(Vertex_node* a, Vertex_node* b, Vertex_node* c)
{
    (*m_sink)(m_points[a->m_index].second, m_points[b->m_index].second,
              m_points[c->m_index].second);
}

// Brings a vertex up to date after a neighbour changed. A reflex vertex stays so while its corner
// still turns right; otherwise it is unmarked and may become an ear. A vertex that is not reflex
// is not tested for turning reflex: it gains, keeps or loses its ear by is_valid_ear alone.
template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::update_vertex(Vertex_node* v)
{
    Vertex_node* p = prev_of(v);
    Vertex_node* n = next_of(v);
    if (v->m_reflex) {
        if (get_orientation(p->m_index, v->m_index, n->m_index) == -1)
            return;
        unmark_reflex(v);
        if (is_valid_ear(p->m_index, v->m_index, n->m_index))
            make_ear(p, v, n);
        return;
    }
    if (is_valid_ear(p->m_index, v->m_index, n->m_index)) {
        if (v->m_ear) {
            Ear_node* ear = v->m_ear;
            // The priority is the heap's sorting key, so the ear is taken out before the change
            // and put back after it.
            m_ears.remove(ear);
            ear->m_priority = get_priority(p->m_index, v->m_index, n->m_index);
            adjust_priority(ear, p, v, n);
            m_ears.insert(ear);
        } else {
            make_ear(p, v, n);
        }
    } else {
        drop_ear(v);
    }
}

// Finishes the loop: emits its triangle if three vertices are left, then empties the list, the
// heap and the reflex list. With fewer than three nothing is emitted. The count of 0 it leaves
// tells clip to stop.
template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::remove_last_triangle()
{
    if (m_count >= 3) {
        Vertex_node* a = m_head;
        Vertex_node* b = m_head->m_next;
        Vertex_node* c = m_tail;
        if (m_flipped)
            emit(c, b, a);
        else
            emit(a, b, c);
    }
    while (m_head)
        unlink(m_head);
    m_count = 0;
    while (Ear_node* ear = m_ears.pop())
        free_ear_node(ear);
    clear_reflex();
}

// Emits t with its two neighbours, takes t out and refreshes the neighbours, whose corners have
// changed. The caller must have taken t's ear from the heap, or know that t has none.
template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::remove_ear(Vertex_node* t)
{
    Vertex_node* p = prev_of(t);
    Vertex_node* n = next_of(t);
    // The ear was tested when it was queued, but clip also passes vertices that never passed the
    // test. The triangle is emitted even so, because each call has to shorten the loop.
    if (!is_valid_ear(p->m_index, t->m_index, n->m_index))
        log_warning(WARN_SELF_INTERSECTION, "Triangulation may have errors: polygon has self-intersections.");
    if (m_flipped)
        emit(n, t, p);
    else
        emit(p, t, n);
    unmark_reflex(t);
    t->m_ear = nullptr;
    unlink(t);
    if (m_count <= 3) {
        remove_last_triangle();
        return;
    }
    if (p->m_index == n->m_index) {
        // The triangle had no area and n repeats p.
        unmark_reflex(n);
        drop_ear(n);
        unlink(n);
        if (m_count <= 3) {
            remove_last_triangle();
            return;
        }
        // The old n has left the loop, so the vertex now following p is the one to refresh.
        n = next_of(p);
    }
    update_vertex(p);
    update_vertex(n);
}

// Looks at four vertices in a row for two reflex corners whose outer edges cross, and swaps the
// middle pair. For (0,0), (2,2), (2,0), (0,2) the first and last edges cross at (1,1); swapped,
// the order is (0,0), (2,0), (2,2), (0,2), a square with left turns. Returns whether anything was
// swapped.
template <typename Point, typename Sink>
bool Poly_triangulator<Point, Sink>::remove_bowties()
{
    if (!m_head || m_count < 4)
        return false;
    bool changed = false;
    // The first window has the tail as its third vertex and the head as its fourth, so that the
    // edge closing the ring is covered. The walk ends when the fourth vertex is the tail.
    Vertex_node* a = prev_of(prev_of(m_tail));
    // Each step moves one vertex on; a swap moves two. The bound only guards against a loop
    // that the swaps keep re-rotating.
    for (uint64_t step = 0, limit = 2 * m_count + 8; step < limit; ++step) {
        Vertex_node* b = next_of(a);
        Vertex_node* c = next_of(b);
        Vertex_node* d = next_of(c);
        if (b->m_reflex && c->m_reflex &&
            GAPLIB::Edge2::intersect_with_edge(P(a->m_index), P(b->m_index), P(c->m_index),
                                               P(d->m_index))) {
            // a, b, c, d becomes a, c, b, d.
            unlink(c);
            insert_before(b, c);
            update_vertex(a);
            update_vertex(c);
            update_vertex(b);
            update_vertex(d);
            changed = true;
            if (d == m_tail)
                return true;
            a = b;
            continue;
        }
        if (d == m_tail)
            break;
        a = b;
    }
    return changed;
}

// Marks each corner that turns right, and then decides about collinear runs, where the orientation
// is 0 and cannot tell a straight pass from a turn back. Must run before scan_ears, whose ear test
// reads the list built here.
template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::collect_reflex_vertices()
{
    if (m_count < 3)
        return;
    // Rotates the list until the corner at its tail is not collinear, so that no collinear run is
    // split between tail and head. The bound ends the rotation when all corners are collinear.
    for (uint64_t k = 0; k <= m_count + 1; ++k) {
        if (get_orientation(prev_of(m_tail)->m_index, m_tail->m_index, m_head->m_index) != 0)
            break;
        Vertex_node* h = m_head;
        unlink(h);
        append_vertex(h);
    }
    auto corner = [this](Vertex_node* v) {
        return get_orientation(prev_of(v)->m_index, v->m_index, next_of(v)->m_index);
    };
    // The corners at the tail, then at the head and onwards up to the vertex before the tail.
    Vertex_node* c = m_tail;
    for (uint64_t guard = 0; c && guard <= m_count + 1; ++guard) {
        Vertex_node* p = prev_of(c);
        const int o = corner(c);
        Vertex_node* done = c;
        if (o == -1) {
            mark_reflex(c);
        } else if (o == 0) {
            // A collinear run: c and the vertices after it up to e, exclusive.
            Vertex_node* e = c;
            Vertex_node* examined = c;
            while (e && corner(e) == 0) {
                examined = e;
                e = e->m_next;
            }
            // The list ran out before the run did, so its last vertex stands in as the run's end
            // and the walk stops after this run.
            const bool ends = e == nullptr;
            if (ends)
                e = examined;
            else if (corner(e) == -1)
                mark_reflex(e);
            if (p->m_index == e->m_index) {
                // A spike: out along a line and back. Its tip is the run vertex farthest
                // from e.
                Vertex_node* T = c;
                for (Vertex_node* v = c->m_next; v && v != e; v = v->m_next)
                    if (between(P(v->m_index), P(e->m_index), P(T->m_index)))
                        T = v;
                // The corner at the spike's foot is judged as if the spike were not there, from
                // the vertex before it to the vertex after it. While those two coincide they
                // belong to a further spike, and the search moves outwards. The tip takes over the
                // reflex mark of that corner.
                Vertex_node* B = prev_of(p);
                Vertex_node* M = e;
                Vertex_node* A = next_of(e);
                for (uint64_t k = 0; k <= m_count + 1 && B->m_index == A->m_index; ++k) {
                    B = prev_of(B);
                    M = next_of(M);
                    A = next_of(A);
                }
                if (get_orientation(B->m_index, M->m_index, A->m_index) == -1)
                    mark_reflex(T);
            } else {
                // A run vertex that overshoots an end of the run turns back there.
                if (!p->m_reflex) {
                    Vertex_node* chosen = nullptr;
                    for (Vertex_node* v = c; v && v != e; v = v->m_next)
                        if (between(P(v->m_index), P(e->m_index), P(p->m_index)) &&
                            (!chosen || between(P(v->m_index), P(e->m_index), P(chosen->m_index))))
                            chosen = v;
                    if (chosen)
                        mark_reflex(chosen);
                }
                // With p at (0,0), a run vertex at (5,0) and e at (3,0), the end e lies between
                // the run vertex and p, so the run goes past e and turns back at (5,0), which is
                // marked. Of several such vertices the farthest is taken.
                if (!e->m_reflex) {
                    Vertex_node* chosen = nullptr;
                    for (Vertex_node* v = c; v && v != e; v = v->m_next)
                        if (between(P(v->m_index), P(p->m_index), P(e->m_index)) &&
                            (!chosen || between(P(v->m_index), P(p->m_index), P(chosen->m_index))))
                            chosen = v;
                    if (chosen)
                        mark_reflex(chosen);
                }
            }
            if (ends)
                break;
            done = e;
        }
        if (done == m_tail) {
            // Only the walk's first corner (or a run that reached it) is at the tail.
            if (guard != 0 || done != c)
                break;
            c = m_head;
        } else {
            c = done->m_next;
            if (c == m_tail)
                break;
        }
    }
}

// Swaps the links of each node and then the two ends. Reflex marks and ears are not adapted, so
// they must be absent or rebuilt afterwards.
template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::reverse_loop()
{
    for (Vertex_node* v = m_head; v;) {
        Vertex_node* next = v->m_next;
        std::swap(v->m_next, v->m_prev);
        v = next;
    }
    std::swap(m_head, m_tail);
}

// Requires exactly the announced number of points, and running ends that do not descend and finish
// at that number. Equal neighbouring values are accepted and mean an empty loop.
template <typename Point, typename Sink>
bool Poly_triangulator<Point, Sink>::check_loop_starts() const
{
    if (m_points.size() != m_point_count || m_loop_starts.size() != size_t(m_hole_count) + 2)
        return false;
    uint32_t previous = 0;
    for (uint32_t i = 0; i < m_hole_count + 1; ++i) {
        if (m_loop_starts[i] < previous || m_loop_starts[i] > m_point_count)
            return false;
        previous = m_loop_starts[i];
    }
    return m_loop_starts[m_hole_count] == m_point_count;
}

// Numbers the points, builds the outline, turns it counterclockwise, bridges the holes in, marks
// reflex vertices, queues the ears and clips. The order matters: each step reads what the one
// before it has set up.
template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::triangulate()
{
    if (!m_sink || !check_loop_starts() || m_point_count < 3)
        return;
    // Neighbours in this order differ least in x, so coincident points end up side by side and one
    // pass finds them.
    std::sort(m_points.begin(), m_points.end(), [](const Entry& a, const Entry& b) {
        return a.first.x < b.first.x || (a.first.x == b.first.x && a.first.y < b.first.y);
    });
    // First the sorted position of each input point. For the square (0,0), (1,0), (1,1), (0,1) the
    // sorted order is inputs 0, 3, 1, 2, and the map becomes 0, 2, 3, 1.
    m_map.assign(m_point_count, 0);
    for (uint32_t k = 0; k < m_point_count; ++k)
        m_map[m_points[k].second] = k;
    // Runs of coincident points share the index of the run's first point.
    std::vector<uint32_t> index_of_sorted(m_point_count);
    for (uint32_t k = 0; k < m_point_count; ++k) {
        index_of_sorted[k] = k;
        if (k > 0) {
            const Point& a = m_points[k - 1].first;
            const Point& b = m_points[k].first;
            if (std::fabs(double(b.x) - double(a.x)) < 1e-16 && std::fabs(double(b.y) - double(a.y)) < 1e-16)
                index_of_sorted[k] = index_of_sorted[k - 1];
        }
    }
    // From here coincident points have one index, so comparing indexes is enough to tell whether
    // two vertices share a place. Their triangles also report one common input number.
    for (uint32_t s = 0; s < m_point_count; ++s)
        m_map[s] = index_of_sorted[m_map[s]];
    m_reflex_at.assign(m_point_count, 0u);
    m_reflex_bits.assign((size_t(m_point_count) + 63) / 64, uint64_t(0));
    for (uint32_t s = 0; s < m_loop_starts[0]; ++s) {
        // Consecutive outline points at one place give a single vertex. The last point is not
        // compared with the first.
        if (s > 0 && m_map[s] == m_map[s - 1])
            continue;
        if (Vertex_node* v = new_vertex(m_map[s]))
            append_vertex(v);
    }
    // A clockwise outline would make its reflex corners look like ears and its convex ones
    // like reflex vertices, and clipping would cut triangles outside it: the loop is turned
    // round, and the triangles turned back as they are emitted.
    double twice_area = 0;
    // Sums the cross products of all edges, the closing one included through next_of. The square
    // above gives 2; walked the other way round it gives -2 and is reversed.
    for (Vertex_node* v = m_head; v; v = v->m_next) {
        const Point& a = P(v->m_index);
        const Point& b = P(next_of(v)->m_index);
        twice_area += double(a.x) * double(b.y) - double(a.y) * double(b.x);
    }
    if (twice_area < 0) {
        reverse_loop();
        m_flipped = true;
    }
    if (m_hole_count > 0) {
        Poly_triangulator_setup<Poly_triangulator> setup(this);
        setup.init_holes();
    }
    if (m_count < 3)
        return;
    collect_reflex_vertices();
    scan_ears();
    // Holes cannot be pending here, so three vertices are the whole polygon and go out as one
    // triangle without a contest of ears.
    if (m_count == 3) {
        remove_last_triangle();
        return;
    }
    remove_bowties();
    clip();
}

// Pops the best ear until the heap is dry. If more than three vertices remain, it tries in turn a
// new scan, swapping crossed pairs, and reversing the loop, and finally cuts without a valid ear.
// Every cut takes at least one vertex away, so the loop ends.
template <typename Point, typename Sink>
void Poly_triangulator<Point, Sink>::clip()
{
    while (m_count > 0) {
        while (Ear_node* ear = m_ears.pop()) {
            Vertex_node* t = ear->m_vertex;
            t->m_ear = nullptr;
            free_ear_node(ear);
            remove_ear(t);
            if (m_count == 0)
                break;
        }
        if (m_count == 0)
            break;
        if (m_count > 3) {
            scan_ears();
            if (m_ears.empty()) {
                remove_bowties();
                if (m_ears.empty()) {
                    // Taken to be wound the wrong way.
                    m_flipped = !m_flipped;
                    // The marks belong to the old direction, in which left and right turns were
                    // exchanged, so they are dropped and collected anew before the scan.
                    clear_reflex();
                    reverse_loop();
                    collect_reflex_vertices();
                    scan_ears();
                    remove_bowties();
                }
            }
            // Cuts the first vertex that is not reflex, or the tail if all are. remove_ear
            // refreshes the neighbours and may queue an ear that way, in which case the forced
            // cutting stops and normal clipping resumes.
            while (m_count > 3 && m_ears.empty()) {
                Vertex_node* picked = nullptr;
                for (Vertex_node* v = m_head; v; v = v->m_next)
                    if (!v->m_reflex) {
                        picked = v;
                        break;
                    }
                if (!picked) {
                    picked = m_tail;
                    unmark_reflex(picked);
                }
                remove_ear(picked);
            }
        }
        if (m_count == 3)
            remove_last_triangle();
        else if (m_count < 3 && m_count > 0)
            remove_last_triangle();
    }
}

// Each hole is opened at its leftmost point and spliced in as V, the hole's points, its leftmost
// point again and a copy of V, so the bridge is walked once in each direction. Afterwards outline
// and holes are one loop.
template <typename Triangulator>
void Poly_triangulator_setup<Triangulator>::init_holes()
{
    Triangulator& t = *m_tri;
    const std::vector<uint32_t>& map = t.m_map;
    const std::vector<uint32_t>& starts = t.m_loop_starts;
    struct Hole {
        uint32_t number;
        uint32_t leftmost;
        uint32_t position;
    };
    std::vector<Hole> holes;
    holes.reserve(t.m_hole_count);
    for (uint32_t i = 0; i < t.m_hole_count; ++i) {
        const uint32_t start = starts[i], end = starts[i + 1];
        if (start >= end)
            continue;
        // Indexes follow the lexicographic order, so the smallest one is the leftmost point, and
        // the lowest of those with equal x.
        uint32_t s_best = start;
        for (uint32_t s = start + 1; s < end; ++s)
            if (map[s] < map[s_best])
                s_best = s;
        holes.push_back(Hole{i, map[s_best], s_best});
    }
    // From left to right, holes already linked are part of the loop, and their vertices can serve
    // as bridge ends for the holes to the right of them.
    std::stable_sort(holes.begin(), holes.end(),
                     [](const Hole& a, const Hole& b) { return a.leftmost < b.leftmost; });
    typedef decltype(t.P(0).x) Scalar;
    std::vector<std::pair<Vertex_node*, float>> candidates;
    for (const Hole& hole : holes) {
        const uint32_t lm = hole.leftmost;
        const uint32_t k = hole.position;
        const uint32_t start = starts[hole.number], end = starts[hole.number + 1];
        if (!t.m_head) {
            log_warning(WARN_HOLE_INSERTION, "Triangulation error: hole insertion failed.");
            return;
        }
        candidates.clear();
        const auto& L = t.P(lm);
        for (Vertex_node* v = t.m_head; v; v = v->m_next)
            if (v->m_index < lm) {
                const auto& q = t.P(v->m_index);
                // Ranks by the sum of the distances in x and y: from (2,1) to (5,5) it is 3 + 4 =
                // 7. Near vertices are tried first, which keeps bridges short.
                candidates.emplace_back(v, float(std::fabs(float(q.x - L.x)) + std::fabs(float(q.y - L.y))));
            }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const std::pair<Vertex_node*, float>& a,
                            const std::pair<Vertex_node*, float>& b) { return a.second < b.second; });
        Vertex_node* V = nullptr;
        if (!candidates.empty()) {
            for (const auto& candidate : candidates) {
                Vertex_node* C = candidate.first;
                bool hit = false;
                for (const auto& other : candidates) {
                    Vertex_node* u = other.first;
                    if (u->m_index == C->m_index)
                        continue;
                    // An edge is tested from its lower end only. Edges with both ends after L in
                    // the order cannot cross a bridge that ends at L, so the candidates supply all
                    // the edges needed.
                    Vertex_node* ws[2] = {t.prev_of(u), t.next_of(u)};
                    for (Vertex_node* w : ws)
                        if (u->m_index < w->m_index &&
                            GAPLIB::Edge2::intersect_with_edge(L, t.P(C->m_index), t.P(u->m_index),
                                                               t.P(w->m_index))) {
                            hit = true;
                            break;
                        }
                    if (hit)
                        break;
                }
                if (!hit) {
                    V = C;
                    break;
                }
            }
            // Every candidate's bridge hits an edge, so the nearest is taken and the crossing is
            // left to the clipping.
            if (!V)
                V = candidates.front().first;
        } else {
            // No loop vertex comes before the hole, so there is nothing to its left to bridge to,
            // and the leftmost loop vertex is used.
            for (Vertex_node* v = t.m_head; v; v = v->m_next)
                if (!V || v->m_index < V->m_index)
                    V = v;
        }
        // A point can stand in the loop several times (a bridge end, a pinch). The bridge
        // must leave from the copy whose corner opens towards the hole, or the two loops
        // would cross there.
        if (V) {
            // L is in the corner when it lies left of the edge going out and the previous vertex
            // lies left of the direction to L. A convex corner needs both, a reflex one either.
            // With p (0,1), o (0,0), n (1,0) and L (1,1) both products are 1, so the corner opens
            // towards L.
            auto opens_towards = [&](Vertex_node* v) {
                const auto& o = t.P(v->m_index);
                const auto& p = t.P(t.prev_of(v)->m_index);
                const auto& n = t.P(t.next_of(v)->m_index);
                auto cross = [](const decltype(o)& a, const decltype(o)& b, const decltype(o)& c) {
                    return double(b.x - a.x) * double(c.y - a.y) - double(b.y - a.y) * double(c.x - a.x);
                };
                const bool after_next = cross(o, n, L) >= 0;
                const bool before_prev = cross(o, L, p) >= 0;
                return cross(p, o, n) >= 0 ? after_next && before_prev : after_next || before_prev;
            };
            if (!opens_towards(V))
                for (Vertex_node* v = t.m_head; v; v = v->m_next)
                    if (v != V && v->m_index == V->m_index && opens_towards(v)) {
                        V = v;
                        break;
                    }
        }
        // The winding of the hole.
        int winding = -1;
        if (t.m_check_hole_orientation) {
            // Zero stands for undecided and remains for holes with fewer than three points or
            // practically no area.
            winding = 0;
            if (end - start >= 3) {
                const auto& p0 = t.P(map[start]);
                double sum = 0.0;
                for (uint32_t j = start + 2; j < end; ++j) {
                    const auto& a = t.P(map[j - 1]);
                    const auto& b = t.P(map[j]);
                    // Fans out from the hole's first point; the sum is twice the signed area,
                    // positive for a counterclockwise hole.
                    sum += double(Scalar((a.x - p0.x) * (b.y - p0.y) - (a.y - p0.y) * (b.x - p0.x)));
                }
                if (std::fabs(sum) >= 1e-16)
                    winding = sum > 0 ? 1 : -1;
            }
        }
        // The copy goes in behind V before the hole does. The hole's vertices are then inserted
        // between the two, which makes the copy the end of the way back.
        Vertex_node* copy = t.new_vertex(V->m_index);
        if (!copy)
            return;
        t.insert_after(V, copy);
        // Holes must run clockwise inside the counterclockwise outline, so a clockwise hole is
        // taken in its own order and a counterclockwise one backwards.
        bool forward = winding == -1;
        // Without an area the choice falls to the turns from the bridge to the two neighbours of
        // the leftmost point, and if these are equal, to the turn at that point itself.
        if (winding == 0) {
            const uint32_t nx = k + 1 == end ? start : k + 1;
            const uint32_t pv = k == start ? end - 1 : k - 1;
            const int o1 = t.get_orientation(V->m_index, map[k], map[nx]);
            const int o2 = t.get_orientation(V->m_index, map[k], map[pv]);
            if (o1 != o2)
                forward = o1 > o2;
            else
                forward = t.get_orientation(map[nx], map[k], map[pv]) == 1;
        }
        Vertex_node* at = V;
        const uint32_t size = end - start;
        // One step more than the hole has points, to come back to the leftmost one. With start 4,
        // k 5 and size 3, forward visits 5, 6, 4, 5 and backward 5, 4, 6, 5. The added size * 2
        // keeps the unsigned difference from going below zero.
        for (uint32_t step = 0; step <= size; ++step) {
            uint32_t s;
            if (forward)
                s = start + (k - start + step) % size;
            else
                s = start + (k - start + size * 2 - step) % size;
            // A point at the place of the vertex before it gives no new one. This also covers a
            // hole that touches the loop at V.
            if (map[s] == at->m_index)
                continue;
            Vertex_node* v = t.new_vertex(map[s]);
            if (!v)
                return;
            t.insert_after(at, v);
            at = v;
        }
    }
}

} // namespace TRIANGULATE
} // namespace QV

#endif
