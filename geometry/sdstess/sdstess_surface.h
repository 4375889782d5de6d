// A triangle/quad control mesh set up for subdivision, refined level by level: Loop rules on
// regular triangles, the four-direction quartic box spline on regular quads, joining rules
// where they meet.
//
// The set-up finds boundaries and non-manifold edges itself, reads each edge's sharpness
// (1 and above: sharp; strictly between 0 and 1: a smooth crease with a per-level sharpness;
// 0, negative or NaN: none) and builds one `Crease` per smooth crease edge. Every level is a
// plain indexed triangle/quad mesh: each face keeps its neighbours by index (so growing a level
// moves nothing anyone points at), its boundary and crease bits and, on creased surfaces, a
// crease id per edge. The points being refined live in one position-block store whose blocks
// keep their indices from level to level; a refinement computes every new point exactly once.
// The levels in between take the two face slots of the refinement memory in turn, so the
// surface keeps only its base and its finest level. A region's ring faces refine only the
// band along the region that its rules read, so each level holds the region's faces and a
// band one child wide around them. The last level is made as kits (sdstess_kit.h), not faces:
// the faces refined last, each with the points refinement gave its children, which the output
// reads; the few readers that walk the finest level's faces get them rebuilt from the kits.
#pragma once

#include "geometry/sdstess/sdstess_crease.h"
#include "geometry/sdstess/sdstess_pblock.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SDSTESS {

// One texture space: `dimension` floats per texture vertex and, parallel to the control mesh's
// face lists, the texture vertex of every triangle and quad corner. Corners of two faces that
// share a position but name different texture vertices make a seam: the texture is refined
// over its own faces, so the faces on either side of a seam never mix their charts, on a
// boundary or a crease as anywhere else.
struct Texture_space {
    uint32_t dimension = 2;
    std::vector<float> values;
    std::vector<uint32_t> triangles;
    std::vector<uint32_t> quads;
};

// The control mesh as the caller hands it over: `dimension` floats per vertex (position, then
// attribute values, which follow the same rules), three corners per triangle and four per
// quad, optionally one sharpness per face edge (edge e from corner e to corner e+1; of the two
// faces at an edge the larger value counts) and corner vertices, which keep their positions.
struct Control_mesh {
    uint32_t dimension = 3;
    std::vector<float> vertices;
    std::vector<uint32_t> triangles;
    std::vector<float> edge_sharpness; // empty, or 3 per triangle
    std::vector<uint32_t> quads;       // four corners per quad, after the triangles
    std::vector<float> quad_edge_sharpness; // empty, or 4 per quad
    std::vector<uint32_t> corners;     // vertex indices
    // Optional material per triangle and per quad; faces of a kind without a list get 0.
    std::vector<uint32_t> triangle_materials;
    std::vector<uint32_t> quad_materials;
    // A region with its ring: the faces of a kind after the first own_* only lend the rules
    // their neighbourhood and give no output triangles. All faces are own by default.
    uint32_t own_triangles = 0xffffffffu;
    uint32_t own_quads = 0xffffffffu;
    // One refinement byte per ring face of the kind, in order (bits 0-3: the face's edges
    // shared with the region; 4-7: its corners that touch the region only there): a ring face
    // is refined only in the band along those edges and corners, where the region's rules
    // read it. Bits the region's faces call for and the byte lacks are added with a warning.
    // Without a list, ring faces are refined whole.
    std::vector<uint8_t> triangle_ring_flags;
    std::vector<uint8_t> quad_ring_flags;
    // Ring faces refined whole all the same: a displaced region moves its ring's points too,
    // along normals that take the faces beyond the band, so that its border normals stay
    // close to the whole displaced surface's.
    bool whole_rings = false;
    std::vector<Texture_space> textures;
};

// The finest level as a triangle mesh: the control points' positions, unit normals, every
// face as triangles (a quad as two, split by `split_quad_along_02`) and, when the control mesh
// has materials, the material of the base face each triangle descends from. A vertex on sharp
// creases is output once per side, each with the normal of its side. When the control
// mesh has ring faces, only the own faces' descendants are output and their vertices are
// numbered anew in the order the output triangles first use them.
struct Triangle_mesh {
    std::vector<float> positions; // 3 per vertex
    std::vector<float> normals;   // 3 per vertex
    std::vector<uint32_t> triangles;
    std::vector<uint32_t> materials; // one per triangle, or empty
    // dP/du then dP/dv per output vertex (6 floats) when the first texture space has two or
    // more floats: the mean over the faces at the vertex (ring faces included) whose
    // (u, v) mapping is not degenerate; else empty.
    std::vector<float> derivatives;
    // Per texture space: its dimension and that many floats per output vertex. A vertex on a
    // seam is output once per texture vertex it takes, with the same position and normal.
    std::vector<uint32_t> texture_dims;
    std::vector<std::vector<float>> textures;
};

// One point of the finest level as a displacement sees it: its position, the unit normal of
// its side (a point on sharp creases is displaced once per side), the material of the first
// own face at it and, per texture space, the coordinates that face gives it (null for a space
// the surface lacks).
struct Refined_point {
    const float* position = nullptr;
    const float* normal = nullptr;
    // dP/du then dP/dv of the first texture space, or null.
    const float* derivatives = nullptr;
    uint32_t material = 0;
    std::vector<const float*> textures;
    const std::vector<uint32_t>* texture_dims = nullptr;
};

// Moves refined points before the mesh is assembled.
class Point_displacer {
public:
    virtual ~Point_displacer() {}
    virtual void displace(const Refined_point& point, float moved[3]) = 0;
};

// Whether a quad P0..P3 splits along its diagonal 0-2: when the normals at corners 1 and 3
// agree (or their product is not a number); otherwise along 1-3.
bool split_quad_along_02(const float* p0, const float* p1, const float* p2, const float* p3);

// face_flags: bits 2e..2e+1 neighbour's edge index, 8+e boundary edge, 16 quad.
// crease_flags: 0..7 refinement byte (0 on the region's faces; on ring faces and their
// descendants 0..3 edges along the region, 4..7 corners touching it), 8+e sharp edge,
// 16+e smooth crease edge.
enum : uint32_t {
    FACE_BOUNDARY_EDGE = 8,
    FACE_QUAD = 1u << 16,
    CREASE_REFINE = 0xffu,
    CREASE_SHARP_EDGE = 8,
    CREASE_SMOOTH_EDGE = 16,
};

// A triangle (corners 0..2) or a quad (0..3); edge e runs from corner e to corner e+1.
struct Face {
    static constexpr uint32_t NONE = 0xffffffffu;
    uint32_t v[4] = {NONE, NONE, NONE, NONE};
    uint32_t neighbor[4] = {NONE, NONE, NONE, NONE};
    uint32_t face_flags = 0;
    uint32_t crease_flags = 0;

    bool quad() const { return (face_flags & FACE_QUAD) != 0; }
    unsigned corners() const { return quad() ? 4 : 3; }
    unsigned next(unsigned i) const { return i + 1 == corners() ? 0 : i + 1; }
    unsigned prev(unsigned i) const { return i == 0 ? corners() - 1 : i - 1; }

    unsigned neighbor_edge(unsigned e) const { return (face_flags >> (2 * e)) & 3u; }
    bool boundary(unsigned e) const { return (face_flags >> (FACE_BOUNDARY_EDGE + e)) & 1u; }
    bool sharp(unsigned e) const { return (crease_flags >> (CREASE_SHARP_EDGE + e)) & 1u; }
    bool smooth(unsigned e) const { return (crease_flags >> (CREASE_SMOOTH_EDGE + e)) & 1u; }
    bool crease_edge(unsigned e) const { return sharp(e) || smooth(e); }

    uint32_t refine_byte() const { return crease_flags & CREASE_REFINE; }
    // The children the face refines into, bit k for child k (a triangle's child 3 is its
    // centre): all four, or for a ring face those along its edges and corners at the region.
    // Every child made has all its corners computed, from neighbourhoods made whole by the
    // same rule on the faces around.
    unsigned child_mask() const
    {
        const uint32_t r = refine_byte();
        if (!r)
            return 0xfu;
        unsigned mask = 0;
        for (unsigned k = 0; k < corners(); ++k)
            if (((r >> k) | (r >> prev(k)) | (r >> (4 + k))) & 1u)
                mask |= 1u << k;
        if (!quad() && (r & 7u))
            mask |= 1u << 3;
        return mask;
    }
    // Child k's refinement byte: the bits of the parent edges it lies on and of the corner it
    // keeps; a triangle's centre child takes an edge's bit at its corner on that edge.
    uint32_t child_refine_byte(unsigned k) const
    {
        const uint32_t r = refine_byte();
        if (!quad() && k == 3)
            return ((r >> 1 & 1u) << 4) | ((r >> 2 & 1u) << 5) | ((r & 1u) << 6);
        return r & ((1u << k) | (1u << prev(k)) | (1u << (4 + k)));
    }
};

// One level of the refinement.
struct Level {
    uint32_t dimension = 3;
    std::vector<float> points; // dimension floats per vertex
    std::vector<Face> faces;
    std::vector<uint8_t> corner; // per vertex: keeps its position
    // Four per face when the surface has smooth creases, else empty.
    std::vector<Crease_id> crease_ids;
    // Per face the base face it descends from, on surfaces with ring faces (whose band makes
    // the count per base face vary); else empty, and a face of level l descends from base face
    // f >> 2l.
    std::vector<uint32_t> origin;

    Crease_id crease_id(uint32_t face, unsigned e) const
    {
        const size_t i = 4 * size_t(face) + e;
        return i < crease_ids.size() ? crease_ids[i] : Crease_id();
    }

    uint32_t vertex_count() const { return dimension ? uint32_t(points.size() / dimension) : 0; }
    const float* point(uint32_t i) const { return points.data() + size_t(i) * dimension; }
};

// The base face that face f of a level l levels below the base descends from.
inline size_t base_face(Level const& level, unsigned l, size_t f)
{
    return level.origin.empty() ? f >> (2 * l) : level.origin[f];
}

enum class Vertex_kind : uint32_t { boundary, corner, crease, smooth, regular_tri, regular_quad, regular_junction };

// The neighbourhood of one vertex, gathered from one of its faces: the ring of faces in walk
// order with the vertex's corner in each, the ring positions (other than 0) whose outgoing
// edge at the vertex is a crease edge, and the vertex's class.
struct Vertex_ring {
    std::vector<uint32_t> faces;
    std::vector<uint8_t> corners;
    std::vector<uint32_t> creases;
    Vertex_kind kind = Vertex_kind::smooth;
    bool smooth_crease = false;
    uint32_t junction_start = 0; // regular_junction: the first of the three triangles
    bool walk_cut = false; // the walk did not close within one turn
};

class Refmem;
class Kit_store;
class Output_faces;

class Subdiv_surface {
public:
    static constexpr unsigned MAX_LEVEL = 15;
    // Refinement stops short of a level whose faces would pass this bound.
    static constexpr uint64_t DEFAULT_MAX_FACES = uint64_t(1) << 24;

    // Bad input (indices out of range, degenerate or non-manifold faces, odd sharpness values)
    // is dropped or mended with a warning; `warnings` lists them in order.
    explicit Subdiv_surface(Control_mesh const& mesh);
    ~Subdiv_surface();
    Subdiv_surface(Subdiv_surface&&) noexcept;
    Subdiv_surface& operator=(Subdiv_surface&&) noexcept;

    // Refines `levels` times (clamped to 0..15, and lowered so that the face count stays
    // within `max_faces`; either with a warning). Returns the number of levels done.
    unsigned refine(unsigned levels, uint64_t max_faces = DEFAULT_MAX_FACES);
    // As refine, for a level given as a real number: truncated, negative and NaN give 0.
    unsigned refine_real(double level, uint64_t max_faces = DEFAULT_MAX_FACES);

    Level const& base() const { return m_base; }
    // The finest level with its faces, which a refined surface rebuilds from its kits on the
    // first call and then keeps: walking a refined level is for tests and the limit, the
    // output reads the kits.
    Level const& finest() const;
    // The finest level's face count, without rebuilding its faces.
    size_t finest_face_count() const;
    // The base level and the finest one: a refinement keeps no level in between.
    unsigned level_count() const { return m_refined + 1; }
    std::vector<Crease> const& creases() const { return m_creases; }
    // The refinement of texture space s over its own faces, level for level with this one;
    // spaces that do not match the faces are left out with a warning.
    unsigned texture_count() const { return unsigned(m_textures.size()); }
    Subdiv_surface const& texture(unsigned s) const { return *m_textures[s]; }
    uint32_t texture_dimension(unsigned s) const { return m_texture_dims[s]; }
    std::vector<std::string> const& warnings() const { return m_warnings; }

    // Level l is the base (0) or the finest level (level_count() - 1), the levels kept.
    // Sharpness of edge e of a face of level l: 1 for a sharp edge, the crease node's value for
    // a smooth one, 0 otherwise.
    float edge_sharpness(unsigned l, uint32_t face, unsigned e) const;
    // The ring of the vertex at corner c of a face of level l.
    void gather_ring(unsigned l, uint32_t face, unsigned c, Vertex_ring& ring) const;

    // The finest level as kits: the faces of the level refined last, each with the points
    // it gave its children. Empty before any refinement.
    Kit_store const& kits() const;

    // Limit positions (and attributes) of every vertex of the finest level (its faces are
    // rebuilt for it).
    std::vector<float> compute_limit() const;
    // With a displacer every point of the finest level, ring points included, is moved once
    // along its undisplaced normal, and the normals are then taken afresh from the moved
    // faces, ring faces included, so that a region's border vertices get the normals and
    // positions the whole displaced surface gives them.
    Triangle_mesh triangle_mesh(Point_displacer* displacer = nullptr) const;

    // Unit vertex normals of the finest level from its faces' areas (a quad's from its
    // diagonals), 3 floats per vertex.
    std::vector<float> compute_normals() const;
    // Without sharp edges on the finest level: false. Otherwise the sector of every corner
    // slot 4f + k (the smallest slot of the faces around its vertex that no sharp edge or
    // boundary parts from it; all its faces at a vertex no sharp edge meets) and 3 floats of
    // unit normal per sector slot.
    bool crease_sectors(std::vector<uint32_t>* sector, std::vector<float>* normals) const;

private:
    void set_up(Control_mesh const& mesh);
    void set_up_textures(Control_mesh const& mesh);
    void mend_refine_bytes(std::vector<uint8_t> const& own);
    void init_smooth_crease(uint32_t face, unsigned e);
    bool find_next_crease_sharpness(uint32_t face, unsigned e, double* sharpness) const;
    // Where the points of the level being refined are read: `stride` floats apart.
    struct Point_rows {
        const float* base;
        size_t stride;
        const float* at(uint32_t v) const { return base + size_t(v) * stride; }
    };
    // The level refined now: the base until a refinement runs, during one its current level.
    Level const& level_at(unsigned l) const;
    // The finest level's points and corner flags, its faces left unbuilt.
    Level const& finest_points() const { return m_refined ? m_finest : m_base; }
    // The faces the output reads: the kits' children, or the base faces before a refinement.
    Output_faces output_faces() const;
    // Levels before the last keep no points of their own: they are read from the store.
    void refine_level(Refmem& mem);
    void vertex_point(unsigned l, Point_rows const& rows, uint32_t face, unsigned c, Vertex_ring& ring, float* out);
    void edge_point(unsigned l, Point_rows const& rows, uint32_t face, unsigned e, float* out) const;
    void face_point(unsigned l, Point_rows const& rows, uint32_t face, float* out) const;
    void limit_point(uint32_t face, unsigned c, Vertex_ring& ring, float* out) const;
    void warn(int number, std::string text);
    // The moved position of every point (3 floats each) by the corner-to-point map `unit`.
    // Derivative records (6 floats: dP/du, dP/dv) by corner, for the first texture space;
    // the corner's record is slot[4f + k].
    struct Derivatives {
        std::vector<uint32_t> slot;
        std::vector<float> values;
    };
    // The output reads the finest faces from the kits (the base faces when nothing was
    // refined); `texture_faces` are the texture spaces' faces, level for level.
    template <class Unit, class Position>
    Derivatives compute_derivatives(Output_faces const& faces, Output_faces const& texture, Unit const& unit,
                                    Position const& position) const;
    template <class Unit>
    std::vector<float> displaced_points(Output_faces const& faces, std::vector<Output_faces> const& texture_faces,
                                        Point_displacer& displacer, size_t units, Unit const& unit,
                                        std::vector<float> const& normals, Derivatives const* derivatives) const;
    std::vector<float> compute_normals(Output_faces const& faces) const;
    bool crease_sectors(Output_faces const& faces, std::vector<uint32_t>* sector, std::vector<float>* normals) const;

    Level m_base;
    // Its faces (and crease ids and origins) are filled from the kits when finest() first asks.
    mutable Level m_finest;
    // The kits the last refinement made, and whether the finest faces were rebuilt from them.
    struct Finest_kits;
    std::unique_ptr<Finest_kits> m_kits;
    unsigned m_refined = 0; // levels done
    Level const* m_refining = nullptr;
    std::vector<Crease> m_creases;
    std::vector<float> m_base_sharpness; // 4 per base face, after the set-up's clamp
    std::vector<uint32_t> m_base_material; // per base face, empty without materials
    std::vector<uint8_t> m_base_own;       // per base face; empty when every face is own
    std::vector<uint32_t> m_base_source;   // per base face: its number in the control mesh
    std::vector<std::unique_ptr<Subdiv_surface>> m_textures;
    std::vector<uint32_t> m_texture_dims;
    std::vector<std::string> m_warnings;
    bool m_cut_warned = false;
};

} // namespace SDSTESS
} // namespace QV
