#include "geometry/sdstess/sdstess_surface.h"

#include "geometry/sdstess/sdstess_kit.h"
#include "geometry/sdstess/sdstess_refmem.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace QV {
namespace SDSTESS {

namespace {

enum {
    WARN_DIMENSION = 1,
    WARN_BAD_FACE = 2,
    WARN_NON_MANIFOLD = 3,
    WARN_SHARPNESS = 4,
    WARN_LEVEL = 5,
    WARN_BUDGET = 6,
    WARN_RING = 7,
    WARN_CORNER = 8,
    WARN_TEXTURE = 9,
    WARN_REFINE_BYTE = 10,
};

constexpr uint32_t NONE = Face::NONE;
constexpr uint32_t MAX_DIMENSION = 3 + 256 * 4;


// Weighted sum of points into out, all components, written when the accumulator goes. The
// terms are summed in the order of their points' positions (then weights), not in the order of
// the walk that found them, and in double: a point comes out the same whichever face of its
// ring the walk started from, so a region and the whole surface give their shared border
// points bit for bit alike, even where the terms cancel to almost nothing.
struct Accumulator {
    struct Term {
        const float* p;
        float w;
        float x; // p[0], the usual decider of the order
    };
    static constexpr unsigned INLINE_TERMS = 40;
    const float* base;
    size_t stride;
    float* out;
    uint32_t d;
    // Off where the caller adds the terms in an order both sides of a region border share;
    // set before the first term. Three floats unsorted are summed as the terms come.
    bool sorted = true;
    double sum[3] = {0.0, 0.0, 0.0};
    unsigned n = 0;
    Term inline_terms[INLINE_TERMS];
    std::vector<Term> more;

    Accumulator(const Level& l, float* o) : base(l.points.data()), stride(l.dimension), out(o), d(l.dimension) {}
    Accumulator(const float* b, size_t s, uint32_t dim, float* o) : base(b), stride(s), out(o), d(dim) {}
    Accumulator(const Accumulator&) = delete;
    Accumulator& operator=(const Accumulator&) = delete;
    static bool before(const Term& a, const Term& b)
    {
        if (a.x != b.x)
            return a.x < b.x;
        for (int i = 1; i < 3; ++i)
            if (a.p[i] != b.p[i])
                return a.p[i] < b.p[i];
        return a.w < b.w;
    }
    ~Accumulator()
    {
        if (!sorted && d == 3 && n == 0) {
            out[0] = float(sum[0]);
            out[1] = float(sum[1]);
            out[2] = float(sum[2]);
            return;
        }
        sum_terms();
    }
    // Kept small, so that the sums of the common case stay in registers.
    void add(uint32_t vertex, float w)
    {
        const float* p = base + size_t(vertex) * stride;
        if (!sorted && d == 3 && n == 0) {
            const double dw = w;
            sum[0] += dw * double(p[0]);
            sum[1] += dw * double(p[1]);
            sum[2] += dw * double(p[2]);
            return;
        }
        hold(p, w);
    }
    // Out of line: inlined, they would make add too large to inline itself.
    [[gnu::noinline]] void hold(const float* p, float w);
    [[gnu::noinline]] void sum_terms();
};

void Accumulator::sum_terms()
{
    Term* terms = inline_terms;
    if (!more.empty()) {
        more.insert(more.begin(), inline_terms, inline_terms + n);
        terms = more.data();
        n = unsigned(more.size());
    }
    // Insertion sort: a few dozen terms at most, and NaN positions must not upset it.
    for (unsigned i = 1; sorted && i < n; ++i) {
        const Term t = terms[i];
        unsigned j = i;
        for (; j > 0 && before(t, terms[j - 1]); --j)
            terms[j] = terms[j - 1];
        terms[j] = t;
    }
    if (d == 3) {
        double x = 0.0, y = 0.0, z = 0.0;
        for (unsigned k = 0; k < n; ++k) {
            const double w = terms[k].w;
            x += w * double(terms[k].p[0]);
            y += w * double(terms[k].p[1]);
            z += w * double(terms[k].p[2]);
        }
        out[0] = float(x);
        out[1] = float(y);
        out[2] = float(z);
        return;
    }
    for (uint32_t i = 0; i < d; ++i) {
        double total = 0.0;
        for (unsigned k = 0; k < n; ++k)
            total += double(terms[k].w) * double(terms[k].p[i]);
        out[i] = float(total);
    }
}

void Accumulator::hold(const float* p, float w)
{
    const Term t{p, w, p[0]};
    if (n < INLINE_TERMS && more.empty())
        inline_terms[n++] = t;
    else
        more.push_back(t);
}

// Which of 0 (none), 1 (smooth) or 2 (sharp) an edge value means. Values from 1 up are sharp
// (above 1 the smooth rules would take negative weights), non-positive and NaN values none.
int classify_sharpness(float s)
{
    if (!(s > 0.0f))
        return 0;
    return s >= 1.0f ? 2 : 1;
}

// -1, 0 or 1 as point p comes before, with or after q in x, then y, then z; 0 as well where
// a coordinate is not a number.
int compare_points(const float* p, const float* q)
{
    for (int i = 0; i < 3; ++i) {
        if (p[i] < q[i])
            return -1;
        if (q[i] < p[i])
            return 1;
        if (p[i] != q[i])
            return 0;
    }
    return 0;
}

} // namespace

struct Subdiv_surface::Finest_kits {
    Kit_store kits;
    std::once_flag faces_rebuilt;
};

Subdiv_surface::Subdiv_surface(Control_mesh const& mesh)
{
    set_up(mesh);
    set_up_textures(mesh);
}

Subdiv_surface::~Subdiv_surface() = default;
Subdiv_surface::Subdiv_surface(Subdiv_surface&&) noexcept = default;
Subdiv_surface& Subdiv_surface::operator=(Subdiv_surface&&) noexcept = default;

void Subdiv_surface::set_up_textures(Control_mesh const& mesh)
{
    std::vector<uint8_t> is_corner(mesh.vertices.size() / std::max<uint32_t>(mesh.dimension, 1), 0);
    for (uint32_t c : mesh.corners)
        if (c < is_corner.size())
            is_corner[c] = 1;
    for (size_t s = 0; s < mesh.textures.size() && s < 256; ++s) {
        Texture_space const& space = mesh.textures[s];
        const uint32_t dim = space.dimension;
        const std::string what = "texture space " + std::to_string(s);
        if (dim < 1 || dim > 4 || space.triangles.size() != mesh.triangles.size() ||
            space.quads.size() != mesh.quads.size()) {
            warn(WARN_TEXTURE, what + " does not match the faces; it is left out");
            continue;
        }
        // The texture's own control mesh: the same faces with texture vertices, the same edge
        // values and ring, and a corner wherever a corner vector lies.
        Control_mesh tm;
        tm.dimension = std::max<uint32_t>(dim, 3);
        const size_t count = space.values.size() / dim;
        tm.vertices.assign(count * tm.dimension, 0.0f);
        for (size_t v = 0; v < count; ++v)
            std::copy(space.values.begin() + v * dim, space.values.begin() + (v + 1) * dim,
                      tm.vertices.begin() + v * tm.dimension);
        tm.triangles = space.triangles;
        tm.quads = space.quads;
        tm.edge_sharpness = mesh.edge_sharpness;
        tm.quad_edge_sharpness = mesh.quad_edge_sharpness;
        tm.own_triangles = mesh.own_triangles;
        tm.own_quads = mesh.own_quads;
        std::vector<uint8_t> corner_taken(count, 0);
        auto corners_of = [&](std::vector<uint32_t> const& positions, std::vector<uint32_t> const& texels) {
            for (size_t i = 0; i < positions.size(); ++i)
                if (positions[i] < is_corner.size() && is_corner[positions[i]] && texels[i] < count &&
                    !corner_taken[texels[i]]) {
                    corner_taken[texels[i]] = 1;
                    tm.corners.push_back(texels[i]);
                }
        };
        corners_of(mesh.triangles, space.triangles);
        corners_of(mesh.quads, space.quads);
        std::unique_ptr<Subdiv_surface> texture(new Subdiv_surface(tm));
        if (texture->m_base_source != m_base_source) {
            warn(WARN_TEXTURE, what + " names a texture vertex twice, or one it lacks, in a face; it is left out");
            continue;
        }
        // The texture refines the same band as the positions, face for face, whatever its own
        // seams would make of the ring.
        for (size_t f = 0; f < m_base.faces.size(); ++f) {
            uint32_t& flags = texture->m_base.faces[f].crease_flags;
            flags = (flags & ~CREASE_REFINE) | m_base.faces[f].refine_byte();
        }
        m_textures.push_back(std::move(texture));
        m_texture_dims.push_back(dim);
    }
}

void Subdiv_surface::warn(int number, std::string text)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_SDSTESS, LOG::ILogger::GEO, number, "%s", text.c_str());
    m_warnings.push_back(std::move(text));
}

void Subdiv_surface::set_up(Control_mesh const& mesh)
{
    Level& base = m_base;
    if (mesh.dimension < 3 || mesh.dimension > MAX_DIMENSION) {
        warn(WARN_DIMENSION, "vertex dimension " + std::to_string(mesh.dimension) +
                                 " is not between 3 and " + std::to_string(MAX_DIMENSION) +
                                 "; the surface is empty");
        return;
    }
    base.dimension = mesh.dimension;
    const size_t nv = mesh.vertices.size() / mesh.dimension;
    if (nv > NONE - 1) {
        warn(WARN_DIMENSION, "too many vertices; the surface is empty");
        return;
    }
    if (mesh.vertices.size() % mesh.dimension)
        warn(WARN_DIMENSION, "vertex data ends inside a vertex; the partial vertex is ignored");
    base.points.assign(mesh.vertices.begin(), mesh.vertices.begin() + nv * mesh.dimension);
    base.corner.assign(nv, 0);

    // Faces, with the input's edge values beside them (4 per face).
    // Kept only when an edge list is used: without one every edge value is 0.
    auto given = [](std::vector<float> const& list, std::vector<uint32_t> const& faces) {
        return !list.empty() && list.size() == faces.size();
    };
    const bool with_values =
        given(mesh.edge_sharpness, mesh.triangles) || given(mesh.quad_edge_sharpness, mesh.quads);
    std::vector<float> values;
    size_t dropped = 0;
    const bool materials = !mesh.triangle_materials.empty() || !mesh.quad_materials.empty();
    std::vector<uint8_t> own;
    bool any_ring = false;
    bool banded = false; // ring faces come with their refinement bytes
    auto add_faces = [&](std::vector<uint32_t> const& list, std::vector<float> const& sharpness,
                         std::vector<uint32_t> const& face_materials, uint32_t own_count,
                         std::vector<uint8_t> const& ring_flags, unsigned n, const char* what) {
        banded = banded || (!ring_flags.empty() && !mesh.whole_rings);
        if (!face_materials.empty() && face_materials.size() != list.size() / n)
            warn(WARN_BAD_FACE, std::string(what) + " material list does not match the faces; missing entries are 0");
        const bool has_sharpness = !sharpness.empty();
        if (has_sharpness && sharpness.size() != list.size())
            warn(WARN_SHARPNESS, std::string("edge sharpness list does not match the ") + what + "; it is ignored");
        const bool use_sharpness = has_sharpness && sharpness.size() == list.size();
        if (list.size() % n)
            warn(WARN_BAD_FACE, std::string(what) + " list ends inside a face; the partial face is ignored");
        for (size_t t = 0; t + n <= list.size(); t += n) {
            const uint32_t* c = &list[t];
            bool bad = false;
            for (unsigned i = 0; i < n; ++i) {
                bad = bad || c[i] >= nv;
                for (unsigned j = 0; j < i; ++j)
                    bad = bad || c[i] == c[j];
            }
            if (bad || base.faces.size() >= NONE / 4) {
                ++dropped;
                continue;
            }
            Face f;
            if (n == 4)
                f.face_flags |= FACE_QUAD;
            for (unsigned e = 0; e < 4; ++e) {
                if (e < n) {
                    f.v[e] = c[e];
                    f.face_flags |= 1u << (FACE_BOUNDARY_EDGE + e);
                }
                if (with_values)
                    values.push_back(use_sharpness && e < n ? sharpness[t + e] : 0.0f);
            }
            const bool is_own = t / n < own_count;
            if (!is_own && !mesh.whole_rings && t / n - own_count < ring_flags.size())
                f.crease_flags |= ring_flags[t / n - own_count] & (n == 4 ? 0xffu : 0x77u);
            base.faces.push_back(f);
            m_base_source.push_back(uint32_t((n == 4 ? mesh.triangles.size() / 3 : 0) + t / n));
            any_ring = any_ring || !is_own;
            own.push_back(is_own ? 1 : 0);
            if (materials)
                m_base_material.push_back(t / n < face_materials.size() ? face_materials[t / n] : 0);
        }
    };
    const size_t face_count = mesh.triangles.size() / 3 + mesh.quads.size() / 4;
    base.faces.reserve(face_count);
    if (with_values)
        values.reserve(4 * face_count);
    m_base_source.reserve(face_count);
    own.reserve(face_count);
    add_faces(mesh.triangles, mesh.edge_sharpness, mesh.triangle_materials, mesh.own_triangles,
              mesh.triangle_ring_flags, 3, "triangle");
    add_faces(mesh.quads, mesh.quad_edge_sharpness, mesh.quad_materials, mesh.own_quads, mesh.quad_ring_flags, 4,
              "quad");
    if (any_ring)
        m_base_own = std::move(own);
    if (dropped)
        warn(WARN_BAD_FACE, std::to_string(dropped) +
                                " faces name a vertex twice or a vertex that does not exist; they are left out");

    // Edges: pair the two uses of every manifold edge; an edge used once, by more than two
    // faces, or twice in one direction stays a boundary on every face that uses it.
    // Uses bucketed by their lower vertex (a counting sort), each bucket then sorted by the
    // higher vertex: linear for ordinary meshes, n log n for a hostile vertex of huge valence.
    // A use within its bucket: the higher vertex above the face edge, so one compare orders it.
    using Use = uint64_t;
    std::vector<uint32_t> start(nv + 1, 0);
    for (const Face& f : base.faces)
        for (unsigned e = 0; e < f.corners(); ++e)
            ++start[std::min(f.v[e], f.v[f.next(e)]) + 1];
    for (size_t v = 0; v < nv; ++v)
        start[v + 1] += start[v];
    size_t use_count = 0;
    for (const Face& f : base.faces)
        use_count += f.corners();
    std::vector<Use> uses(use_count);
    {
        std::vector<uint32_t> fill(start.begin(), start.end() - 1);
        for (uint32_t f = 0; f < base.faces.size(); ++f)
            for (unsigned e = 0; e < base.faces[f].corners(); ++e) {
                const uint32_t a = base.faces[f].v[e], b = base.faces[f].v[base.faces[f].next(e)];
                const uint32_t lo = std::min(a, b);
                uses[fill[lo]++] = (uint64_t(std::max(a, b)) << 32) | (4 * f + e);
            }
    }
    auto use_before = [](Use x, Use y) { return x < y; };
    for (size_t v = 0; v < nv; ++v) {
        const size_t n = start[v + 1] - start[v];
        Use* bucket = uses.data() + start[v];
        if (n > 16) {
            std::sort(bucket, bucket + n, use_before);
            continue;
        }
        // An ordinary vertex has a handful of uses: sorted in place.
        for (size_t i = 1; i < n; ++i) {
            const Use u = bucket[i];
            size_t j = i;
            for (; j > 0 && use_before(u, bucket[j - 1]); --j)
                bucket[j] = bucket[j - 1];
            bucket[j] = u;
        }
    }
    size_t non_manifold = 0;
    for (size_t i = 0, v = 0; i < uses.size();) {
        while (start[v + 1] <= i)
            ++v;
        // An edge's uses share the bucket and the higher vertex.
        const size_t end = start[v + 1];
        size_t j = i + 1;
        while (j < end && uses[j] >> 32 == uses[i] >> 32)
            ++j;
        if (j - i == 2) {
            const uint32_t u0 = uint32_t(uses[i]), u1 = uint32_t(uses[i + 1]);
            const uint32_t f0 = u0 / 4, e0 = u0 % 4;
            const uint32_t f1 = u1 / 4, e1 = u1 % 4;
            Face& a = base.faces[f0];
            Face& b = base.faces[f1];
            if (a.v[e0] == b.v[b.next(e1)]) {
                a.neighbor[e0] = f1;
                b.neighbor[e1] = f0;
                a.face_flags = (a.face_flags & ~(1u << (FACE_BOUNDARY_EDGE + e0)) & ~(3u << (2 * e0))) | (e1 << (2 * e0));
                b.face_flags = (b.face_flags & ~(1u << (FACE_BOUNDARY_EDGE + e1)) & ~(3u << (2 * e1))) | (e0 << (2 * e1));
                // One value per edge: the larger of the two faces' values.
                int kind = 0;
                if (with_values) {
                    const float s = std::max(std::isnan(values[4 * f0 + e0]) ? 0.0f : values[4 * f0 + e0],
                                             std::isnan(values[4 * f1 + e1]) ? 0.0f : values[4 * f1 + e1]);
                    values[4 * f0 + e0] = values[4 * f1 + e1] = s;
                    kind = classify_sharpness(s);
                }
                if (kind == 2) {
                    a.crease_flags |= 1u << (CREASE_SHARP_EDGE + e0);
                    b.crease_flags |= 1u << (CREASE_SHARP_EDGE + e1);
                } else if (kind == 1) {
                    a.crease_flags |= 1u << (CREASE_SMOOTH_EDGE + e0);
                    b.crease_flags |= 1u << (CREASE_SMOOTH_EDGE + e1);
                }
            } else {
                ++non_manifold;
            }
        } else if (j - i > 2) {
            ++non_manifold;
        }
        i = j;
    }
    if (non_manifold)
        warn(WARN_NON_MANIFOLD, std::to_string(non_manifold) +
                                    " edges are shared by more than two faces or by two faces of opposite orientation; "
                                    "they are refined as boundaries");

    if (any_ring && banded)
        mend_refine_bytes(m_base_own);

    // Read only at smooth edges, which only an edge list makes.
    m_base_sharpness.assign(values.size(), 0.0f);
    for (uint32_t f = 0; f < base.faces.size() && with_values; ++f)
        for (unsigned e = 0; e < base.faces[f].corners(); ++e) {
            const Face& face = base.faces[f];
            if (face.sharp(e))
                m_base_sharpness[4 * size_t(f) + e] = 1.0f;
            else if (face.smooth(e))
                m_base_sharpness[4 * size_t(f) + e] = values[4 * size_t(f) + e];
        }

    size_t bad_corners = 0;
    for (uint32_t c : mesh.corners) {
        if (c < nv)
            base.corner[c] = 1;
        else
            ++bad_corners;
    }
    if (bad_corners)
        warn(WARN_CORNER, std::to_string(bad_corners) + " corner vertices do not exist; they are ignored");

    // One crease per smooth edge, registered from the face of lower number.
    for (uint32_t f = 0; f < base.faces.size(); ++f)
        for (unsigned e = 0; e < base.faces[f].corners(); ++e) {
            const Face& face = base.faces[f];
            if (face.smooth(e) && face.neighbor[e] > f)
                init_smooth_crease(f, e);
        }
}

void Subdiv_surface::mend_refine_bytes(std::vector<uint8_t> const& own)
{
    // A ring face refines only where its byte says, so a byte that misses an edge or a corner
    // the region's faces meet would leave their rules without neighbours there.
    Level& base = m_base;
    std::vector<uint8_t> region_vertex(base.corner.size(), 0);
    for (size_t f = 0; f < base.faces.size(); ++f)
        if (own[f])
            for (unsigned c = 0; c < base.faces[f].corners(); ++c)
                region_vertex[base.faces[f].v[c]] = 1;
    size_t mended = 0;
    for (size_t f = 0; f < base.faces.size(); ++f) {
        Face& face = base.faces[f];
        if (own[f])
            continue;
        const unsigned n = face.corners();
        uint32_t edges = 0, need = 0;
        for (unsigned e = 0; e < n; ++e)
            if (!face.boundary(e) && own[face.neighbor[e]])
                edges |= 1u << e;
        need = edges;
        for (unsigned c = 0; c < n; ++c)
            if (region_vertex[face.v[c]] && !((edges >> c | edges >> face.prev(c)) & 1u))
                need |= 1u << (4 + c);
        // A corner reached through an edge bit is in the band already.
        uint32_t have = face.refine_byte();
        for (unsigned c = 0; c < n; ++c)
            if ((have >> c | have >> face.prev(c)) & 1u)
                have |= 1u << (4 + c);
        if (need & ~have) {
            ++mended;
            face.crease_flags |= need & ~have;
        }
    }
    if (mended)
        warn(WARN_REFINE_BYTE, std::to_string(mended) +
                                   " ring faces lack refinement bits for the region faces they meet; the bits are added");
}

bool Subdiv_surface::find_next_crease_sharpness(uint32_t face, unsigned e, double* sharpness) const
{
    // Every edge at the start vertex other than the crease edge itself, once: first turning one
    // way until the walk closes or meets the boundary; at the boundary the other way as well.
    const Level& base = m_base;
    const size_t bound = base.faces.size() + 1;
    bool found = false;
    auto examine = [&](uint32_t g_face, unsigned g) {
        const Face& n = base.faces[g_face];
        if (!n.crease_edge(g))
            return true;
        if (found)
            return false;
        *sharpness = edge_sharpness(0, g_face, g);
        found = true;
        return true;
    };
    uint32_t cur = face;
    unsigned edge = e;
    bool closed = false;
    for (size_t step = 0; step < bound; ++step) {
        const Face& c = base.faces[cur];
        const unsigned p = c.prev(edge);
        if (c.boundary(p))
            break;
        const uint32_t n = c.neighbor[p];
        const unsigned g = c.neighbor_edge(p);
        if (n == face && g == e) {
            closed = true;
            break;
        }
        if (!examine(n, g))
            return false;
        cur = n;
        edge = g;
    }
    if (closed)
        return true;
    const Face& f = base.faces[face];
    if (f.boundary(e))
        return true;
    cur = f.neighbor[e];
    edge = f.neighbor_edge(e); // ends at the start vertex in the neighbour
    for (size_t step = 0; step < bound; ++step) {
        const Face& c = base.faces[cur];
        const unsigned nx = c.next(edge);
        if (!examine(cur, nx))
            return false;
        if (c.boundary(nx))
            break;
        const uint32_t n = c.neighbor[nx];
        edge = c.neighbor_edge(nx);
        cur = n;
        if (n == face)
            break;
    }
    return true;
}

void Subdiv_surface::init_smooth_crease(uint32_t face, unsigned e)
{
    Level& base = m_base;
    const uint32_t n = uint32_t(m_creases.size());
    Face& f = base.faces[face];
    const uint32_t nb = f.neighbor[e];
    const unsigned g = f.neighbor_edge(e);
    if (base.crease_ids.empty())
        base.crease_ids.resize(base.faces.size() * 4);
    base.crease_ids[4 * size_t(face) + e] = Crease_id{n, 0, false};
    base.crease_ids[4 * size_t(nb) + g] = Crease_id{n, 0, true};
    const double s = edge_sharpness(0, face, e);
    double start = 0.0;
    if (!find_next_crease_sharpness(face, e, &start))
        start = s;
    double end = 0.0;
    if (!find_next_crease_sharpness(nb, g, &end))
        end = s;
    m_creases.emplace_back(start, end, s, 2);
}

Level const& Subdiv_surface::level_at(unsigned l) const
{
    if (m_refining)
        return *m_refining;
    return l == 0 ? m_base : finest();
}

float Subdiv_surface::edge_sharpness(unsigned l, uint32_t face, unsigned e) const
{
    const Face& f = level_at(l).faces[face];
    if (f.sharp(e))
        return 1.0f;
    if (!f.smooth(e))
        return 0.0f;
    if (l == 0)
        return m_base_sharpness[4 * size_t(face) + e];
    const Crease_id id = level_at(l).crease_id(face, e);
    if (!id.valid() || id.crease >= m_creases.size())
        return 0.0f;
    return float(m_creases[id.crease].sharpness(id.node));
}

void Subdiv_surface::gather_ring(unsigned l, uint32_t face, unsigned c, Vertex_ring& ring) const
{
    const Level& level = level_at(l);
    ring.faces.clear();
    ring.corners.clear();
    ring.creases.clear();
    ring.smooth_crease = false;
    ring.walk_cut = false;
    ring.junction_start = 0;
    ring.kind = Vertex_kind::smooth;
    const uint32_t vertex = level.faces[face].v[c];
    // Neighbour links are paired both ways, so every walk below closes within one turn; the
    // bound only guards against a broken level.
    const size_t bound = level.faces.size() + 1;

    // Rotate across outgoing edges to the first face of a boundary fan, or once around.
    uint32_t g = face;
    unsigned h = c;
    bool boundary = false;
    uint32_t crease_start = NONE;
    unsigned crease_corner = 0;
    size_t step = 0;
    for (; step < bound; ++step) {
        const Face& f = level.faces[g];
        if (crease_start == NONE && f.crease_edge(h)) {
            crease_start = g;
            crease_corner = h;
        }
        if (f.boundary(h)) {
            boundary = true;
            break;
        }
        const uint32_t n = f.neighbor[h];
        h = level.faces[n].next(f.neighbor_edge(h));
        g = n;
        if (g == face && h == c)
            break;
    }
    if (step == bound)
        ring.walk_cut = true;

    if (boundary) {
        for (step = 0; step < bound; ++step) {
            ring.faces.push_back(g);
            ring.corners.push_back(uint8_t(h));
            const Face& f = level.faces[g];
            const unsigned in = f.prev(h);
            if (f.boundary(in))
                break;
            h = f.neighbor_edge(in);
            g = f.neighbor[in];
        }
        if (step == bound)
            ring.walk_cut = true;
        ring.kind = level.corner[vertex] ? Vertex_kind::corner : Vertex_kind::boundary;
        return;
    }

    Vertex_kind kind = Vertex_kind::smooth;
    uint32_t start = face;
    unsigned start_corner = c;
    if (crease_start != NONE) {
        start = crease_start;
        start_corner = crease_corner;
        if (level.faces[start].smooth(start_corner))
            ring.smooth_crease = true;
        else
            kind = Vertex_kind::crease;
    }
    g = start;
    h = start_corner;
    unsigned tris = 0, quads = 0, transitions = 0;
    bool previous_quad = level.faces[start].quad();
    for (step = 0; step < bound; ++step) {
        const Face& f = level.faces[g];
        if (!ring.faces.empty() && f.crease_edge(h)) {
            ring.creases.push_back(uint32_t(ring.faces.size()));
            if (f.smooth(h)) {
                ring.smooth_crease = true;
                if (kind == Vertex_kind::crease)
                    kind = Vertex_kind::smooth;
            }
        }
        if (f.quad() != previous_quad) {
            ++transitions;
            if (!f.quad())
                ring.junction_start = uint32_t(ring.faces.size());
        }
        previous_quad = f.quad();
        ring.faces.push_back(g);
        ring.corners.push_back(uint8_t(h));
        (f.quad() ? quads : tris) += 1;
        const unsigned in = f.prev(h);
        if (f.boundary(in)) {
            ring.walk_cut = true; // a broken level: an interior vertex meets no boundary
            break;
        }
        const uint32_t n = f.neighbor[in];
        h = f.neighbor_edge(in);
        g = n;
        if (g == start && h == start_corner)
            break;
    }
    if (step == bound)
        ring.walk_cut = true;
    if (ring.walk_cut) {
        ring.kind = Vertex_kind::smooth;
        ring.smooth_crease = false;
        ring.creases.clear();
        return;
    }
    if (level.faces[ring.faces.back()].quad() != level.faces[ring.faces.front()].quad()) {
        ++transitions;
        if (!level.faces[ring.faces.front()].quad())
            ring.junction_start = 0;
    }
    if (level.corner[vertex]) {
        ring.kind = Vertex_kind::corner;
        return;
    }
    if ((ring.smooth_crease || kind == Vertex_kind::crease) && ring.creases.empty()) {
        // A single crease edge ends here: the vertex is smooth.
        kind = Vertex_kind::smooth;
        ring.smooth_crease = false;
    }
    if (kind == Vertex_kind::smooth) {
        if (tris == 0 && quads == 4)
            kind = Vertex_kind::regular_quad;
        else if (quads == 0 && tris == 6)
            kind = Vertex_kind::regular_tri;
        else if (transitions == 2 && tris == 3 && quads == 2)
            kind = Vertex_kind::regular_junction;
    }
    ring.kind = kind;
}

namespace {

// Ring terms: the centre, the far ends of ring face j's outgoing and incoming edges, and the
// corner of ring face j that is k corners on from the centre.
struct Ring_view {
    const Level& level;
    const Vertex_ring& ring;
    const Face& face(size_t j) const { return level.faces[ring.faces[j % ring.faces.size()]]; }
    unsigned corner(size_t j) const { return ring.corners[j % ring.faces.size()]; }
    uint32_t at(size_t j, unsigned k) const
    {
        const Face& f = face(j);
        return f.v[(corner(j) + k) % f.corners()];
    }
    uint32_t center() const { return at(0, 0); }
    uint32_t out_nb(size_t j) const { return at(j, 1); }
    uint32_t in_nb(size_t j) const { return at(j, face(j).corners() - 1); }
};

// A point summed in double, term by term in the order given, as the ring rules sum it.
struct Point_sum {
    double x = 0.0, y = 0.0, z = 0.0;
    void add(const float* p, float w)
    {
        const double dw = w;
        x += dw * double(p[0]);
        y += dw * double(p[1]);
        z += dw * double(p[2]);
    }
    void store(float* out) const
    {
        out[0] = float(x);
        out[1] = float(y);
        out[2] = float(z);
    }
};

// A smooth vertex's own weight and each ring neighbour's, by valence; false for rings of one
// or two faces. A valence of four is also the box spline's rule of a regular quad vertex: the
// diagonals take none.
bool smooth_vertex_weights(bool regular_triangle, size_t n, float* alpha, float* beta)
{
    if (regular_triangle) {
        *alpha = 0.625f;
        *beta = 0.0625f;
    } else if (n == 3) {
        *alpha = 0.375f;
        *beta = 0.20833333f;
    } else if (n == 4) {
        *alpha = 0.5f;
        *beta = 0.125f;
    } else if (n >= 5) {
        *alpha = 0.6f;
        *beta = 0.39999998f / float(n);
    } else {
        return false;
    }
    return true;
}

// The smooth rule of the common vertex, all of whose faces are of one kind with no boundary
// or crease edge among them and which is no corner, read straight from its faces: the same
// weights and the same order of terms as vertex_point gives it. False where any of that does
// not hold or its neighbours tie by position; vertex_point then takes the vertex.
bool plain_vertex_point(const Face* faces, const uint8_t* corner, uint32_t face, unsigned c, const float* base,
                        size_t stride, float* out)
{
    constexpr unsigned MAX_RING = 16;
    constexpr uint32_t EDGE_BITS = (0xFu << CREASE_SHARP_EDGE) | (0xFu << CREASE_SMOOTH_EDGE);
    const uint32_t center = faces[face].v[c];
    if (corner[center])
        return false;
    const bool quad = faces[face].quad();
    uint32_t ring[MAX_RING];
    unsigned n = 0;
    uint32_t g = face;
    unsigned h = c;
    do {
        const Face& f = faces[g];
        if (f.quad() != quad || (f.face_flags & (0xFu << FACE_BOUNDARY_EDGE)) || (f.crease_flags & EDGE_BITS) ||
            n == MAX_RING)
            return false;
        ring[n++] = f.v[f.next(h)];
        const unsigned in = f.prev(h);
        h = f.neighbor_edge(in);
        g = f.neighbor[in];
    } while (g != face || h != c);
    float alpha, beta;
    if (!smooth_vertex_weights(!quad && n == 6, n, &alpha, &beta))
        return false;
    auto at = [&](uint32_t v) { return base + size_t(v) * stride; };
    unsigned first = 0;
    for (unsigned j = 1; j < n; ++j)
        if (compare_points(at(ring[j]), at(ring[first])) < 0)
            first = j;
    for (unsigned j = 0; j < n; ++j)
        if (j != first && compare_points(at(ring[j]), at(ring[first])) == 0)
            return false;
    Point_sum sum;
    auto add = [&](uint32_t v, float w) { sum.add(at(v), w); };
    // The ring rule's weights with no crease blend: exactly alpha and beta.
    add(center, alpha);
    for (unsigned j = first; j < n; ++j)
        add(ring[j], beta);
    for (unsigned j = 0; j < first; ++j)
        add(ring[j], beta);
    sum.store(out);
    return true;
}

// Edge e's point when the edge is no smooth crease and its ends differ by position, as
// edge_point gives it; false otherwise, and edge_point takes the edge.
bool plain_edge_point(const Face* faces, const Face& f, unsigned e, const float* base, size_t stride, float* out)
{
    if (f.smooth(e))
        return false;
    auto at = [&](uint32_t v) { return base + size_t(v) * stride; };
    Point_sum sum;
    auto add = [&](uint32_t v, float w) { sum.add(at(v), w); };
    const uint32_t a = f.v[e], b = f.v[f.next(e)];
    if (f.boundary(e) || f.sharp(e)) {
        add(a, 0.5f);
        add(b, 0.5f);
    } else {
        const int order = compare_points(at(a), at(b));
        if (order == 0)
            return false;
        const bool from_f = order < 0;
        // The edge rule's weights at sharpness 0.
        const float end = 0.375f;
        const float side = 0.0625f;
        const float apex = 0.125f;
        add(from_f ? a : b, end);
        add(from_f ? b : a, end);
        const Face& n = faces[f.neighbor[e]];
        const unsigned g = f.neighbor_edge(e);
        for (int k = 0; k < 2; ++k) {
            const bool first = (k == 0) == from_f;
            const Face& x_face = first ? f : n;
            const unsigned xe = first ? e : g;
            if (x_face.quad()) {
                add(x_face.v[(xe + 2) & 3u], side);
                add(x_face.v[(xe + 3) & 3u], side);
            } else {
                add(x_face.v[xe == 0 ? 2 : xe - 1], apex);
            }
        }
    }
    sum.store(out);
    return true;
}

} // namespace

void Subdiv_surface::vertex_point(unsigned l, Point_rows const& rows, uint32_t face, unsigned c, Vertex_ring& ring,
                                  float* out)
{
    gather_ring(l, face, c, ring);
    const Level& level = level_at(l);
    if (ring.walk_cut && !m_cut_warned) {
        // Warned once per surface; the vertex is then refined by the smooth rule of the faces
        // the walk did reach.
        m_cut_warned = true;
        warn(WARN_RING, "a vertex ring does not close; it is refined as a smooth vertex");
    }
    Accumulator acc(rows.base, rows.stride, level.dimension, out);
    const Ring_view r{level, ring};
    const size_t n = ring.faces.size();
    const float b = 1.0f / float(ring.creases.size() + 1);
    const float lw = 0.25f * b;

    switch (ring.kind) {
    case Vertex_kind::corner:
        acc.add(r.center(), 1.0f);
        return;
    case Vertex_kind::boundary:
        acc.add(r.center(), 0.75f);
        acc.add(r.out_nb(0), 0.125f);
        acc.add(r.in_nb(n - 1), 0.125f);
        return;
    case Vertex_kind::crease:
        acc.add(r.center(), 0.75f);
        acc.add(r.out_nb(0), lw);
        for (uint32_t j : ring.creases)
            acc.add(r.out_nb(j), lw);
        return;
    default:
        break;
    }
    float g = 0.0f;
    if (ring.smooth_crease) {
        g = edge_sharpness(l, ring.faces[0], ring.corners[0]);
        for (uint32_t j : ring.creases)
            g += edge_sharpness(l, ring.faces[j], ring.corners[j]);
        g *= b;
    }
    auto crease_blend = [&]() {
        if (!ring.smooth_crease)
            return;
        acc.add(r.out_nb(0), lw * g);
        for (uint32_t j : ring.creases)
            acc.add(r.out_nb(j), lw * g);
    };
    if (ring.kind == Vertex_kind::regular_junction) {
        // T1, T2, T3 triangles, Q1, Q2 quads from the junction start, in walk order.
        const size_t t1 = ring.junction_start, t3 = t1 + 2, q1 = t1 + 3;
        const float keep = 1.0f - g;
        acc.add(r.at(t1, 0), 0.5625f * keep);
        acc.add(r.at(t1, 1), 0.09375f * keep);
        acc.add(r.at(q1, 1), 0.09375f * keep);
        acc.add(r.at(t1, 2), 0.0625f * keep);
        acc.add(r.at(t3, 1), 0.0625f * keep);
        acc.add(r.at(q1, 3), 0.125f * keep);
        acc.add(r.center(), 0.75f * g);
        crease_blend();
        return;
    }
    float alpha, beta;
    if (!smooth_vertex_weights(ring.kind == Vertex_kind::regular_tri, n, &alpha, &beta)) {
        // Rings of one or two faces are not closed surfaces; keep the point.
        acc.add(r.center(), 1.0f);
        return;
    }
    const float other = beta * (1.0f - g);
    // A smooth vertex's ring is walked the same way round from whichever face claims it: from
    // the neighbour that comes first by position it is summed in one order. Ties and numbers
    // that are not take the sorted order.
    size_t first = 0;
    bool unique = !ring.smooth_crease && !ring.walk_cut;
    for (size_t j = 1; unique && j < n; ++j)
        if (compare_points(rows.at(r.out_nb(j)), rows.at(r.out_nb(first))) < 0)
            first = j;
    for (size_t j = 0; unique && j < n; ++j)
        unique = j == first || compare_points(rows.at(r.out_nb(j)), rows.at(r.out_nb(first))) != 0;
    acc.sorted = !unique;
    acc.add(r.center(), alpha + (0.75f - alpha) * g);
    for (size_t j = 0; j < n; ++j)
        acc.add(r.out_nb((first + j) % n), other);
    crease_blend();
}

void Subdiv_surface::edge_point(unsigned l, Point_rows const& rows, uint32_t face, unsigned e, float* out) const
{
    const Level& level = level_at(l);
    const Face& f = level.faces[face];
    Accumulator acc(rows.base, rows.stride, level.dimension, out);
    const uint32_t a = f.v[e], b = f.v[f.next(e)];
    if (f.boundary(e) || f.sharp(e)) {
        // Two terms sum alike in either order.
        acc.sorted = false;
        acc.add(a, 0.5f);
        acc.add(b, 0.5f);
        return;
    }
    const float s = f.smooth(e) ? edge_sharpness(l, face, e) : 0.0f;
    const float end = s * 0.125f + 0.375f;
    const Face& n = level.faces[f.neighbor[e]];
    const unsigned g = f.neighbor_edge(e);
    // Either face at the edge may compute its point: the terms go from the end that comes
    // first by position, then the face whose edge runs from it, so both faces sum them in one
    // order. Ends at one place (or not numbers) take the sorted order.
    const int order = compare_points(rows.at(a), rows.at(b));
    acc.sorted = order == 0;
    const bool from_f = order <= 0;
    acc.add(from_f ? a : b, end);
    acc.add(from_f ? b : a, end);
    const float side = (1.0f - s) * 0.0625f; // far corners of a quad
    const float apex = (1.0f - s) * 0.125f;  // far corner of a triangle
    for (int k = 0; k < 2; ++k) {
        const bool first = (k == 0) == from_f;
        const Face& x = first ? f : n;
        const unsigned xe = first ? e : g;
        if (x.quad()) {
            acc.add(x.v[(xe + 2) % 4], side);
            acc.add(x.v[(xe + 3) % 4], side);
        } else {
            acc.add(x.v[(xe + 2) % 3], apex);
        }
    }
}

void Subdiv_surface::face_point(unsigned l, Point_rows const& rows, uint32_t face, float* out) const
{
    const Level& level = level_at(l);
    const Face& f = level.faces[face];
    Accumulator acc(rows.base, rows.stride, level.dimension, out);
    // Only this face computes its point, in its own corner order, on every surface that holds
    // it.
    acc.sorted = false;
    for (unsigned c = 0; c < 4; ++c)
        acc.add(f.v[c], 0.25f);
}

void Subdiv_surface::refine_level(Refmem& mem)
{
    const unsigned l = m_refined;
    Pblock& blocks = mem.blocks();
    Level& next = mem.next();
    {
        const Level& cur = mem.current();
        // The rules read the level being refined; the pointer must not outlive the run, even
        // when an allocation fails inside it.
        struct Refining {
            Level const*& at;
            ~Refining() { at = nullptr; }
        } refining{m_refining};
        m_refining = &cur;
        const uint32_t d = cur.dimension;
        // The current level's vertices are the blocks in use now.
        const uint32_t nv = blocks.get_no_posblocks();
        const size_t nf = cur.faces.size();
        next.dimension = d;

        // Ring faces refine only their band: the children a face makes and the points of
        // those children. Without ring bytes every face makes four and child k of face f is
        // face 4f + k of the next level.
        bool banded = false;
        for (size_t f = 0; f < nf && !banded; ++f)
            banded = cur.faces[f].refine_byte() != 0;
        std::vector<uint32_t> child_at; // 4 per face when banded: next-level face or NONE
        size_t child_count = 4 * nf;
        if (banded) {
            child_at.assign(4 * nf, NONE);
            child_count = 0;
            for (size_t f = 0; f < nf; ++f) {
                const unsigned mask = cur.faces[f].child_mask();
                for (unsigned k = 0; k < 4; ++k)
                    if (mask >> k & 1u)
                        child_at[4 * f + k] = uint32_t(child_count++);
            }
        }
        auto child_of = [&](size_t f, unsigned k) -> uint32_t {
            return banded ? child_at[4 * f + k] : uint32_t(4 * f + k);
        };
        // Whether a face's children take the point of edge e: those at its ends and a
        // triangle's centre.
        auto edge_taken = [](const Face& face, unsigned mask, unsigned e) {
            return ((mask >> e | mask >> face.next(e)) & 1u) || (!face.quad() && (mask & 8u));
        };

        // Edge points: one block per edge that a child takes, after the current level's in
        // face order, computed by the face that takes it first; then one face point per quad
        // with children. Every block keeps its index on the next level.
        std::vector<uint32_t> epoint(nf * 4, NONE);
        std::vector<uint8_t> eowner(banded ? nf * 4 : 0, 0);
        std::vector<uint32_t> fpoint;
        for (size_t f = 0; f < nf; ++f) {
            const Face& face = cur.faces[f];
            const unsigned mask = banded ? face.child_mask() : 0xfu;
            for (unsigned e = 0; e < face.corners(); ++e) {
                if (banded && !edge_taken(face, mask, e))
                    continue;
                uint32_t shared = NONE;
                if (!face.boundary(e) && face.neighbor[e] < f)
                    shared = epoint[4 * size_t(face.neighbor[e]) + face.neighbor_edge(e)];
                if (shared != NONE) {
                    epoint[4 * f + e] = shared;
                } else {
                    epoint[4 * f + e] = blocks.allocate_posblock();
                    if (banded)
                        eowner[4 * f + e] = 1;
                }
            }
        }
        for (size_t f = 0; f < nf; ++f)
            if (cur.faces[f].quad() && (!banded || cur.faces[f].child_mask())) {
                fpoint.resize(nf, NONE);
                fpoint[f] = blocks.allocate_posblock();
            }
        const uint32_t count = blocks.get_no_posblocks();
        next.corner.assign(count, 0);
        std::copy(cur.corner.begin(), cur.corner.end(), next.corner.begin());

        const Point_rows rows{blocks.current_base(), blocks.stride()};
        Vertex_ring ring;
        // Positions alone take the common vertices' and edges' rules straight from the faces.
        const bool plain = d == 3;
        const Face* const faces = cur.faces.data();
        const uint8_t* const corner = cur.corner.data();
        for (size_t f = 0; f < nf; ++f) {
            const Face& face = cur.faces[f];
            const unsigned mask = banded ? face.child_mask() : 0xfu;
            for (unsigned c = 0; c < face.corners(); ++c) {
                const uint32_t v = face.v[c];
                if ((mask >> c & 1u) && blocks.claim(v) &&
                    !(plain && plain_vertex_point(faces, corner, uint32_t(f), c, rows.base, rows.stride, blocks.other(v))))
                    vertex_point(l, rows, uint32_t(f), c, ring, blocks.other(v));
            }
            for (unsigned e = 0; e < face.corners(); ++e)
                if ((banded ? eowner[4 * f + e] != 0 : face.boundary(e) || face.neighbor[e] > f) &&
                    !(plain && plain_edge_point(faces, face, e, rows.base, rows.stride, blocks.other(epoint[4 * f + e]))))
                    edge_point(l, rows, uint32_t(f), e, blocks.other(epoint[4 * f + e]));
            if (face.quad() && mask)
                face_point(l, rows, uint32_t(f), blocks.other(fpoint[f]));
        }
        // A vertex no child keeps takes its place along, unread.
        for (uint32_t v = 0; v < nv; ++v)
            if (!blocks.done(v))
                std::copy(blocks.current(v), blocks.current(v) + d, blocks.other(v));

        // The last level's faces are its parents' kits: the faces are the kits' children, read
        // through the kits' tables, and are not written out.
        if (mem.level_counter() + 1 == mem.levels()) {
            auto kits = std::make_unique<Finest_kits>();
            kits->kits = Kit_store::build(cur, l, Kit_points{std::move(epoint), std::move(fpoint), std::move(child_at)});
            m_kits = std::move(kits);
        } else {
            // Four children per face, child k holding the parent's corner k at its own corner k.
            // Triangles: C0 {V0, E0, E2}, C1 {E0, V1, E1}, C2 {E2, E1, V2}, centre C3 {E1, E2, E0}.
            // Quads: Q0 {V0, E0, M, E3}, Q1 {E0, V1, E1, M}, Q2 {M, E1, V2, E2}, Q3 {E3, M, E2, V3}.
            // In both, the half of parent edge k at corner k lies in child k as its edge k, the
            // half at corner k+1 in child k+1 as its edge k. A band child whose neighbour was not
            // made meets the boundary there; no point it is used for reads across that edge.
            Face* const children = mem.add_faces(child_count);
            if (!cur.crease_ids.empty())
                next.crease_ids.resize(child_count * 4);
            const bool track = !m_base_own.empty();
            if (track)
                next.origin.resize(child_count);
            // Links child a's edge ea and child b's edge eb, or where either is missing makes the
            // other's edge open.
            auto link = [&](uint32_t a, unsigned ea, uint32_t b, unsigned eb) {
                if (a != NONE && b != NONE) {
                    children[a].neighbor[ea] = b;
                    children[a].face_flags |= eb << (2 * ea);
                    children[b].neighbor[eb] = a;
                    children[b].face_flags |= ea << (2 * eb);
                } else if (a != NONE) {
                    children[a].face_flags |= 1u << (FACE_BOUNDARY_EDGE + ea);
                } else if (b != NONE) {
                    children[b].face_flags |= 1u << (FACE_BOUNDARY_EDGE + eb);
                }
            };
            for (size_t f = 0; f < nf; ++f) {
                const Face& p = cur.faces[f];
                const unsigned n = p.corners();
                const uint32_t* E = &epoint[4 * f];
                uint32_t at[4];
                for (unsigned k = 0; k < 4; ++k)
                    at[k] = child_of(f, k);
                if (banded && at[0] == NONE && at[1] == NONE && at[2] == NONE && at[3] == NONE)
                    continue;
                const uint32_t from = track ? (cur.origin.empty() ? uint32_t(f) : cur.origin[f]) : 0;
                for (unsigned k = 0; k < 4; ++k)
                    if (at[k] != NONE) {
                        children[at[k]].crease_flags = p.child_refine_byte(k);
                        if (track)
                            next.origin[at[k]] = from;
                    }
                if (n == 3) {
                    const uint32_t verts[4][3] = {{p.v[0], E[0], E[2]}, {E[0], p.v[1], E[1]}, {E[2], E[1], p.v[2]}, {E[1], E[2], E[0]}};
                    for (unsigned k = 0; k < 4; ++k)
                        if (at[k] != NONE)
                            for (unsigned i = 0; i < 3; ++i)
                                children[at[k]].v[i] = verts[k][i];
                    // Inner edges: C0 edge 1, C1 edge 2, C2 edge 0 against C3 edges 1, 2, 0.
                    const unsigned corner_inner[3] = {1, 2, 0};
                    for (unsigned k = 0; k < 3; ++k)
                        link(at[k], corner_inner[k], at[3], corner_inner[k]);
                } else {
                    const uint32_t m = fpoint[f];
                    const uint32_t verts[4][4] = {{p.v[0], E[0], m, E[3]}, {E[0], p.v[1], E[1], m}, {m, E[1], p.v[2], E[2]}, {E[3], m, E[2], p.v[3]}};
                    for (unsigned k = 0; k < 4; ++k)
                        if (at[k] != NONE) {
                            children[at[k]].face_flags |= FACE_QUAD;
                            for (unsigned i = 0; i < 4; ++i)
                                children[at[k]].v[i] = verts[k][i];
                        }
                    // Child k's edge k+1 (E_k to the centre) meets child k+1's edge k+3.
                    for (unsigned k = 0; k < 4; ++k)
                        link(at[k], (k + 1) % 4, at[(k + 1) % 4], (k + 3) % 4);
                }
                for (unsigned k = 0; k < n; ++k) {
                    const uint32_t first = at[k], second = at[p.next(k)];
                    const uint32_t crease_bits = p.crease_flags & ((1u << (CREASE_SHARP_EDGE + k)) | (1u << (CREASE_SMOOTH_EDGE + k)));
                    if (p.boundary(k)) {
                        for (uint32_t c : {first, second})
                            if (c != NONE)
                                children[c].face_flags |= 1u << (FACE_BOUNDARY_EDGE + k);
                    } else {
                        // Each pair is linked from both sides; the face of lower number does it.
                        const uint32_t nb = p.neighbor[k];
                        const unsigned g = p.neighbor_edge(k);
                        if (!banded) {
                            children[first].neighbor[k] = 4 * nb + cur.faces[nb].next(g);
                            children[second].neighbor[k] = 4 * nb + g;
                            children[first].face_flags |= g << (2 * k);
                            children[second].face_flags |= g << (2 * k);
                        } else if (nb > f || (nb == f && g > k)) {
                            link(first, k, child_of(nb, cur.faces[nb].next(g)), g);
                            link(second, k, child_of(nb, g), g);
                        } else if (nb == f && g == k) {
                            link(first, k, NONE, g);
                            link(second, k, NONE, g);
                        }
                    }
                    const Crease_id id = cur.crease_id(uint32_t(f), k);
                    if (first != NONE) {
                        children[first].crease_flags |= crease_bits;
                        if (id.valid())
                            next.crease_ids[4 * size_t(first) + k] = id.half_at_start();
                    }
                    if (second != NONE) {
                        children[second].crease_flags |= crease_bits;
                        if (id.valid())
                            next.crease_ids[4 * size_t(second) + k] = id.half_at_end();
                    }
                }
            }
        }
    }
    mem.next_level();
    ++m_refined;
}

Level const& Subdiv_surface::finest() const
{
    if (!m_refined)
        return m_base;
    if (m_kits)
        std::call_once(m_kits->faces_rebuilt, [this] { m_kits->kits.rebuild_faces(m_finest, !m_base_own.empty()); });
    return m_finest;
}

size_t Subdiv_surface::finest_face_count() const
{
    if (!m_refined)
        return m_base.faces.size();
    return m_kits ? m_kits->kits.face_count() : m_finest.faces.size();
}

Kit_store const& Subdiv_surface::kits() const
{
    static const Kit_store none;
    return m_refined && m_kits ? m_kits->kits : none;
}

Output_faces Subdiv_surface::output_faces() const
{
    return Output_faces(m_base, m_refined && m_kits ? &m_kits->kits : nullptr);
}

unsigned Subdiv_surface::refine_real(double level, uint64_t max_faces)
{
    if (!(level >= 0.0)) {
        warn(WARN_LEVEL, "subdivision level is negative or not a number; no level is refined");
        return refine(0, max_faces);
    }
    if (level > double(MAX_LEVEL)) {
        char text[96];
        std::snprintf(text, sizeof text, "subdivision level %g is above %u; %u levels are refined", level,
                      MAX_LEVEL, MAX_LEVEL);
        warn(WARN_LEVEL, text);
        return refine(MAX_LEVEL, max_faces);
    }
    return refine(unsigned(level), max_faces);
}

unsigned Subdiv_surface::refine(unsigned levels, uint64_t max_faces)
{
    if (levels > MAX_LEVEL) {
        warn(WARN_LEVEL, "subdivision level " + std::to_string(levels) + " is above " +
                             std::to_string(MAX_LEVEL) + "; " + std::to_string(MAX_LEVEL) + " levels are refined");
        levels = MAX_LEVEL;
    }
    // Faces grow fourfold per level; the estimate is 64-bit and stops before the bound.
    const uint64_t faces = finest_face_count();
    unsigned allowed = 0;
    uint64_t estimate = faces;
    while (allowed < levels && estimate * 4 <= max_faces && estimate <= (uint64_t(1) << 60)) {
        estimate *= 4;
        ++allowed;
    }
    if (allowed < levels && faces) {
        warn(WARN_BUDGET, std::to_string(levels) + " levels would make more than " + std::to_string(max_faces) +
                              " faces; " + std::to_string(allowed) + " levels are refined");
        levels = allowed;
    }
    if (faces == 0)
        levels = 0;
    const unsigned total = m_refined + levels;
    for (Crease& c : m_creases)
        c.set_depth(total);
    if (levels) {
        // A second refinement starts from the finest level, its faces rebuilt from the kits,
        // which the run then replaces.
        Level previous;
        if (m_refined) {
            finest();
            previous = std::move(m_finest);
        }
        const Level& start = m_refined ? previous : m_base;
        Own_faces own;
        for (size_t f = 0; f < start.faces.size(); ++f)
            if (m_base_own.empty() || m_base_own[base_face(start, m_refined, f)])
                ++(start.faces[f].quad() ? own.quads : own.triangles);
        m_kits.reset();
        Refmem mem(start, levels, own);
        for (unsigned i = 0; i < levels; ++i)
            refine_level(mem);
        // Only the finest level keeps points of its own: the store's memory, not a copy.
        m_finest = mem.take_current();
        mem.blocks().release_current(m_finest.points);
    }
    // The same levels, whatever the texture's own bound would say: its faces are this one's.
    for (auto& texture : m_textures)
        texture->refine(levels, UINT64_MAX);
    return levels;
}

void Subdiv_surface::limit_point(uint32_t face, unsigned c, Vertex_ring& ring, float* out) const
{
    const unsigned l = m_refined;
    gather_ring(l, face, c, ring);
    const Level& level = level_at(l);
    Accumulator acc(level, out);
    const Ring_view r{level, ring};
    const size_t n = ring.faces.size();
    const float sixth = 0.16666667f;

    if (ring.kind == Vertex_kind::corner) {
        acc.add(r.center(), 1.0f);
        return;
    }
    if (ring.kind == Vertex_kind::boundary) {
        acc.add(r.center(), 4.0f * sixth);
        acc.add(r.out_nb(0), sixth);
        acc.add(r.in_nb(n - 1), sixth);
        return;
    }
    float v = 0.0f;
    if (ring.smooth_crease) {
        const float b = 1.0f / float(ring.creases.size() + 1);
        v = edge_sharpness(l, ring.faces[0], ring.corners[0]);
        for (uint32_t j : ring.creases)
            v += edge_sharpness(l, ring.faces[j], ring.corners[j]);
        v *= b;
    } else if (ring.kind == Vertex_kind::crease) {
        v = 1.0f;
    }
    if (v != 0.0f || ring.kind == Vertex_kind::crease) {
        const float o = 1.0f / float(ring.creases.size() + 1);
        acc.add(r.center(), v * 2.0f / 3.0f);
        acc.add(r.out_nb(0), v * o / 3.0f);
        for (uint32_t j : ring.creases)
            acc.add(r.out_nb(j), o / 3.0f * v);
        if (ring.kind == Vertex_kind::crease)
            return;
    }
    const float u = 1.0f - v;
    switch (ring.kind) {
    case Vertex_kind::regular_tri:
        acc.add(r.center(), u * 6.0f * 0.083333336f);
        for (size_t j = 0; j < n; ++j)
            acc.add(r.out_nb(j), u * 0.083333336f);
        return;
    case Vertex_kind::regular_quad:
        // The four-direction box spline at the grid points: 20 / 6 / 1 over 48.
        acc.add(r.center(), u * 20.0f * 0.020833334f);
        for (size_t j = 0; j < 4; ++j) {
            acc.add(r.at(j, 1), u * 6.0f * 0.020833334f);
            acc.add(r.at(j, 2), u * 0.020833334f);
        }
        return;
    case Vertex_kind::regular_junction: {
        const size_t t1 = ring.junction_start, t3 = t1 + 2, q1 = t1 + 3, q2 = t1 + 4;
        const float w = u * 0.0027777778f;
        acc.add(r.at(t1, 0), 164.0f * w);
        acc.add(r.at(t1, 1), 38.0f * w);
        acc.add(r.at(t3, 2), 38.0f * w);
        acc.add(r.at(t1, 2), 30.0f * w);
        acc.add(r.at(t3, 1), 30.0f * w);
        acc.add(r.at(q1, 2), 7.0f * w);
        acc.add(r.at(q2, 2), 7.0f * w);
        acc.add(r.at(q1, 3), 46.0f * w);
        return;
    }
    default:
        break;
    }
    if (n < 3) {
        acc.add(r.center(), u);
        return;
    }
    const float p = n == 3 ? 0.75f : n == 4 ? 1.0f : 1.2f;
    const float inv = 1.0f / (float(n) * p + float(n));
    acc.add(r.center(), u * float(n) * inv);
    for (size_t j = 0; j < n; ++j)
        acc.add(r.out_nb(j), u * p * inv);
}

std::vector<float> Subdiv_surface::compute_limit() const
{
    const Level& level = finest();
    const uint32_t d = level.dimension;
    std::vector<float> limit(level.points);
    std::vector<uint8_t> done(level.vertex_count(), 0);
    Vertex_ring ring;
    for (size_t f = 0; f < level.faces.size(); ++f)
        for (unsigned c = 0; c < level.faces[f].corners(); ++c) {
            const uint32_t v = level.faces[f].v[c];
            if (!done[v]) {
                done[v] = 1;
                limit_point(uint32_t(f), c, ring, limit.data() + size_t(v) * d);
            }
        }
    return limit;
}

bool split_quad_along_02(const float* p0, const float* p1, const float* p2, const float* p3)
{
    float a[3], b[3], c[3], e[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = p1[i] - p0[i];
        b[i] = p2[i] - p1[i];
        c[i] = p3[i] - p2[i];
        e[i] = p0[i] - p3[i];
    }
    const float n1[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const float n3[3] = {c[1] * e[2] - c[2] * e[1], c[2] * e[0] - c[0] * e[2], c[0] * e[1] - c[1] * e[0]};
    const float s = n1[0] * n3[0] + n1[1] * n3[1] + n1[2] * n3[2];
    return s > 0.0f || std::isnan(s);
}

namespace {

// A triangle's unnormalised normal from two edges, a quad's (with a fourth corner d) from its
// diagonals.
void face_normal(const float* a, const float* b, const float* c, const float* d, float* n)
{
    const float u[3] = {d ? c[0] - a[0] : b[0] - a[0], d ? c[1] - a[1] : b[1] - a[1], d ? c[2] - a[2] : b[2] - a[2]};
    const float w[3] = {d ? d[0] - b[0] : c[0] - a[0], d ? d[1] - b[1] : c[1] - a[1], d ? d[2] - b[2] : c[2] - a[2]};
    n[0] = u[1] * w[2] - u[2] * w[1];
    n[1] = u[2] * w[0] - u[0] * w[2];
    n[2] = u[0] * w[1] - u[1] * w[0];
}

void face_normal(const Level& level, const Output_faces& faces, size_t f, float* n)
{
    face_normal(level.point(faces.vertex(f, 0)), level.point(faces.vertex(f, 1)), level.point(faces.vertex(f, 2)),
                faces.quad(f) ? level.point(faces.vertex(f, 3)) : nullptr, n);
}

void normalize_all(std::vector<float>& normals)
{
    for (size_t v = 0; v + 2 < normals.size(); v += 3) {
        const float len = std::sqrt(normals[v] * normals[v] + normals[v + 1] * normals[v + 1] + normals[v + 2] * normals[v + 2]);
        if (len > 0.0f && std::isfinite(len))
            for (unsigned i = 0; i < 3; ++i)
                normals[v + i] /= len;
    }
}

} // namespace

Triangle_mesh Subdiv_surface::triangle_mesh(Point_displacer* displacer) const
{
    const Level& level = finest_points();
    Triangle_mesh out;
    const uint32_t nv = level.vertex_count();
    // The faces come from the kits; the points stay where the refinement left them.
    const Output_faces faces = output_faces();
    std::vector<Output_faces> texture_faces;
    for (auto const& texture : m_textures)
        texture_faces.push_back(texture->output_faces());
    // Normals come from every face, ring faces included, so that a region's border vertices
    // get the normals the whole surface would give them; a seam does not split them.
    // Along sharp creases the faces on either side take vertices of their own, with the
    // normals of their side.
    std::vector<uint32_t> sector;
    std::vector<float> sector_normals;
    const bool split = crease_sectors(faces, &sector, &sector_normals);
    std::vector<float> normals = split ? std::move(sector_normals) : compute_normals(faces);
    const bool all_own = m_base_own.empty();
    const size_t spaces = m_textures.size();
    // A corner's point: its vertex, or on sharp creases the sector of its side.
    auto unit = [&](size_t f, unsigned k) { return split ? sector[4 * f + k] : faces.vertex(f, k); };
    const bool with_derivatives = spaces > 0 && m_texture_dims[0] >= 2;
    auto undisplaced = [&](size_t f, unsigned k) -> const float* { return level.point(faces.vertex(f, k)); };
    Derivatives derivatives;
    if (with_derivatives)
        derivatives = compute_derivatives(faces, texture_faces[0], unit, undisplaced);
    std::vector<float> moved;
    if (displacer)
        moved = displaced_points(faces, texture_faces, *displacer, split ? sector.size() : nv, unit, normals,
                                 with_derivatives ? &derivatives : nullptr);
    auto position = [&](size_t f, unsigned k) -> const float* {
        return displacer ? &moved[3 * size_t(unit(f, k))] : level.point(faces.vertex(f, k));
    };
    // The same for corner k of face f whose vertex v is known.
    auto unit_of = [&](size_t f, unsigned k, uint32_t v) { return split ? sector[4 * f + k] : v; };
    auto position_of = [&](size_t f, unsigned k, uint32_t v) -> const float* {
        return displacer ? &moved[3 * size_t(unit_of(f, k, v))] : level.point(v);
    };
    if (displacer && with_derivatives)
        derivatives = compute_derivatives(faces, texture_faces[0], unit, position);
    if (displacer) {
        normals.assign(moved.size(), 0.0f);
        faces.each([&](size_t f, const uint32_t* v, unsigned corners) {
            float n[3];
            face_normal(position_of(f, 0, v[0]), position_of(f, 1, v[1]), position_of(f, 2, v[2]),
                        corners == 4 ? position_of(f, 3, v[3]) : nullptr, n);
            for (unsigned k = 0; k < corners; ++k)
                for (unsigned i = 0; i < 3; ++i)
                    normals[3 * size_t(unit_of(f, k, v[k])) + i] += n[i];
        });
        normalize_all(normals);
    }
    const bool plain = all_own && m_textures.empty() && !split;
    out.texture_dims = m_texture_dims;
    out.textures.resize(spaces);
    if (plain) {
        out.positions.resize(size_t(nv) * 3);
        for (uint32_t v = 0; v < nv; ++v) {
            const float* p = displacer ? &moved[3 * size_t(v)] : level.point(v);
            std::copy(p, p + 3, out.positions.data() + 3 * size_t(v));
        }
        out.normals = normals;
    }
    // Output vertices by (vector, texture vertex of each space); without textures a vector is
    // its own key.
    std::vector<uint32_t> remap(plain ? 0 : split ? sector.size() : nv, NONE);
    std::map<std::vector<uint32_t>, uint32_t> seam_vertices;
    std::vector<uint32_t> key(1 + spaces);
    auto emit = [&](uint32_t face, unsigned corner, uint32_t v) {
        if (plain) {
            out.triangles.push_back(v);
            return;
        }
        const uint32_t id = unit_of(face, corner, v);
        uint32_t* slot = &remap[id];
        if (spaces) {
            key[0] = id;
            for (size_t s = 0; s < spaces; ++s)
                key[1 + s] = texture_faces[s].vertex(face, corner);
            slot = &seam_vertices.emplace(key, NONE).first->second;
        }
        if (*slot == NONE) {
            *slot = uint32_t(out.positions.size() / 3);
            const float* p = position_of(face, corner, v);
            out.positions.insert(out.positions.end(), p, p + 3);
            const float* n = &normals[3 * size_t(id)];
            out.normals.insert(out.normals.end(), n, n + 3);
            for (size_t s = 0; s < spaces; ++s) {
                const float* t = m_textures[s]->finest_points().point(key[1 + s]);
                out.textures[s].insert(out.textures[s].end(), t, t + m_texture_dims[s]);
            }
            if (with_derivatives) {
                const float* d = &derivatives.values[6 * size_t(derivatives.slot[4 * size_t(face) + corner])];
                out.derivatives.insert(out.derivatives.end(), d, d + 6);
            }
        }
        out.triangles.push_back(*slot);
    };
    out.triangles.reserve(faces.size() * 6);
    const bool by_origin = !all_own || !m_base_material.empty();
    faces.each([&](size_t f, const uint32_t* v, unsigned corners) {
        const uint32_t from = by_origin ? faces.origin(f) : 0;
        if (!all_own && !m_base_own[from])
            return;
        unsigned made = 1;
        if (corners == 3) {
            for (unsigned k = 0; k < 3; ++k)
                emit(uint32_t(f), k, v[k]);
        } else {
            made = 2;
            const bool along_02 = split_quad_along_02(position_of(f, 0, v[0]), position_of(f, 1, v[1]),
                                                      position_of(f, 2, v[2]), position_of(f, 3, v[3]));
            const unsigned order_02[6] = {0, 1, 2, 2, 3, 0}, order_13[6] = {1, 2, 3, 3, 0, 1};
            for (unsigned k = 0; k < 6; ++k) {
                const unsigned c = along_02 ? order_02[k] : order_13[k];
                emit(uint32_t(f), c, v[c]);
            }
        }
        if (!m_base_material.empty())
            out.materials.insert(out.materials.end(), made, m_base_material[from]);
    });
    return out;
}

template <class Unit, class Position>
Subdiv_surface::Derivatives Subdiv_surface::compute_derivatives(Output_faces const& faces, Output_faces const& texture_faces,
                                                                 Unit const& unit, Position const& position) const
{
    const Level& texture = m_textures[0]->finest_points();
    Derivatives out;
    out.slot.assign(4 * faces.size(), NONE);
    std::vector<uint32_t> count;
    // A record per point and texture vertex of the first space, so that the charts on either
    // side of a seam keep their own.
    std::unordered_map<uint64_t, uint32_t> record;
    for (size_t f = 0; f < faces.size() && f < texture_faces.size(); ++f) {
        const unsigned n = faces.corners(f);
        uint32_t tv[4];
        for (unsigned k = 0; k < n; ++k)
            tv[k] = texture_faces.vertex(f, k);
        for (unsigned k = 0; k < n; ++k) {
            const uint64_t key = (uint64_t(unit(f, k)) << 32) | tv[k];
            const auto found = record.emplace(key, uint32_t(count.size()));
            if (found.second) {
                count.push_back(0);
                out.values.insert(out.values.end(), 6, 0.0f);
            }
            out.slot[4 * f + k] = found.first->second;
        }
        // A triangle from its two edges at corner 0, a quad from its diagonals.
        const float* p0 = position(f, 0);
        const float* p1 = position(f, n == 4 ? 2 : 1);
        const float* q0 = n == 4 ? position(f, 1) : p0;
        const float* q1 = position(f, n == 4 ? 3 : 2);
        const float* t0 = texture.point(tv[0]);
        const float* t1 = texture.point(tv[n == 4 ? 2 : 1]);
        const float* s0 = n == 4 ? texture.point(tv[1]) : t0;
        const float* s1 = texture.point(tv[n == 4 ? 3 : 2]);
        const float du1 = t1[0] - t0[0], dv1 = t1[1] - t0[1], du2 = s1[0] - s0[0], dv2 = s1[1] - s0[1];
        const float det = du1 * dv2 - du2 * dv1;
        if (!(std::fabs(det) > 1e-6f))
            continue;
        float d[6];
        for (int i = 0; i < 3; ++i) {
            const float dp1 = p1[i] - p0[i], dp2 = q1[i] - q0[i];
            d[i] = (dp1 * dv2 - dp2 * dv1) / det;
            d[3 + i] = (dp2 * du1 - dp1 * du2) / det;
        }
        for (unsigned k = 0; k < n; ++k) {
            const uint32_t r = out.slot[4 * f + k];
            for (int i = 0; i < 6; ++i)
                out.values[6 * size_t(r) + i] += d[i];
            ++count[r];
        }
    }
    for (size_t r = 0; r < count.size(); ++r)
        if (count[r])
            for (int i = 0; i < 6; ++i)
                out.values[6 * r + i] /= float(count[r]);
    return out;
}

template <class Unit>
std::vector<float> Subdiv_surface::displaced_points(Output_faces const& faces,
                                                    std::vector<Output_faces> const& texture_faces,
                                                    Point_displacer& displacer, size_t units, Unit const& unit,
                                                    std::vector<float> const& normals,
                                                    Derivatives const* derivatives) const
{
    const Level& level = finest_points();
    const bool all_own = m_base_own.empty();
    std::vector<float> moved(3 * units, 0.0f);
    std::vector<uint8_t> done(units, 0);
    Refined_point point;
    point.texture_dims = &m_texture_dims;
    point.textures.assign(m_textures.size(), nullptr);
    // Own faces first, so that a point takes its material and texture coordinates from one of
    // the faces it is output with; ring points that no own face names take their first face's.
    for (int pass = 0; pass < (all_own ? 1 : 2); ++pass)
        for (size_t f = 0; f < faces.size(); ++f) {
            const size_t from = faces.origin(f);
            if (!all_own && (m_base_own[from] != 0) != (pass == 0))
                continue;
            point.material = m_base_material.empty() ? 0 : m_base_material[from];
            for (unsigned k = 0; k < faces.corners(f); ++k) {
                const size_t u = unit(f, k);
                if (done[u])
                    continue;
                done[u] = 1;
                point.position = level.point(faces.vertex(f, k));
                point.normal = &normals[3 * u];
                point.derivatives =
                    derivatives ? &derivatives->values[6 * size_t(derivatives->slot[4 * f + k])] : nullptr;
                for (size_t s = 0; s < m_textures.size(); ++s) {
                    const Level& texture = m_textures[s]->finest_points();
                    point.textures[s] =
                        f < texture_faces[s].size() ? texture.point(texture_faces[s].vertex(f, k)) : nullptr;
                }
                displacer.displace(point, &moved[3 * u]);
            }
        }
    return moved;
}


std::vector<float> Subdiv_surface::compute_normals() const
{
    return compute_normals(output_faces());
}

std::vector<float> Subdiv_surface::compute_normals(Output_faces const& faces) const
{
    const Level& level = finest_points();
    std::vector<float> normals(size_t(level.vertex_count()) * 3, 0.0f);
    faces.each([&](size_t, const uint32_t* v, unsigned corners) {
        float n[3];
        face_normal(level.point(v[0]), level.point(v[1]), level.point(v[2]), corners == 4 ? level.point(v[3]) : nullptr, n);
        for (unsigned k = 0; k < corners; ++k)
            for (unsigned i = 0; i < 3; ++i)
                normals[3 * size_t(v[k]) + i] += n[i];
    });
    normalize_all(normals);
    return normals;
}

bool Subdiv_surface::crease_sectors(std::vector<uint32_t>* sector, std::vector<float>* normals) const
{
    return crease_sectors(output_faces(), sector, normals);
}

bool Subdiv_surface::crease_sectors(Output_faces const& faces, std::vector<uint32_t>* sector,
                                    std::vector<float>* normals) const
{
    const Level& level = finest_points();
    if (!faces.any_sharp())
        return false;
    // Corner slot 4f + k; slots join across every edge that is neither sharp nor open, so
    // that the faces between two sharp edges at a vertex (or a sharp edge and the boundary)
    // share a slot and its normal. A vertex with one sharp edge stays one piece.
    const size_t slots = 4 * faces.size();
    sector->resize(slots);
    for (size_t i = 0; i < slots; ++i)
        (*sector)[i] = uint32_t(i);
    auto root = [sector](uint32_t i) {
        while ((*sector)[i] != i) {
            (*sector)[i] = (*sector)[(*sector)[i]];
            i = (*sector)[i];
        }
        return i;
    };
    auto join = [&](uint32_t a, uint32_t b) {
        a = root(a);
        b = root(b);
        if (a != b)
            (*sector)[std::max(a, b)] = std::min(a, b);
    };
    // A vertex that no sharp edge meets stays one, as on a surface without sharp edges, even
    // where its faces make more than one fan: whether a sharp edge lies elsewhere (in a
    // region's ring, say) must not change how it is output.
    std::vector<uint8_t> on_sharp(level.vertex_count(), 0);
    for (uint32_t f = 0; f < faces.size(); ++f) {
        const Face face = faces[f];
        for (unsigned e = 0; e < face.corners(); ++e) {
            if (face.sharp(e))
                on_sharp[face.v[e]] = on_sharp[face.v[face.next(e)]] = 1;
            const uint32_t g = face.neighbor[e];
            if (face.sharp(e) || face.boundary(e) || g == NONE || g >= faces.size())
                continue;
            const unsigned ge = face.neighbor_edge(e);
            const unsigned gn = faces.corners(g);
            if (ge >= gn)
                continue;
            const unsigned e1 = face.next(e), g1 = ge + 1 == gn ? 0 : ge + 1;
            if (faces.vertex(g, g1) == face.v[e])
                join(4 * f + e, 4 * g + g1);
            if (faces.vertex(g, ge) == face.v[e1])
                join(4 * f + e1, 4 * g + ge);
        }
    }
    std::vector<uint32_t> first_slot(level.vertex_count(), NONE);
    for (uint32_t f = 0; f < faces.size(); ++f) {
        for (unsigned k = 0; k < faces.corners(f); ++k) {
            const uint32_t v = faces.vertex(f, k);
            if (on_sharp[v])
                continue;
            if (first_slot[v] == NONE)
                first_slot[v] = 4 * f + k;
            else
                join(first_slot[v], 4 * f + k);
        }
    }
    normals->assign(3 * slots, 0.0f);
    for (uint32_t f = 0; f < faces.size(); ++f) {
        float n[3];
        face_normal(level, faces, f, n);
        for (unsigned k = 0; k < faces.corners(f); ++k) {
            const uint32_t r = root(4 * f + k);
            for (unsigned i = 0; i < 3; ++i)
                (*normals)[3 * size_t(r) + i] += n[i];
        }
    }
    for (size_t i = 0; i < slots; ++i)
        (*sector)[i] = root(uint32_t(i));
    normalize_all(*normals);
    return true;
}

} // namespace SDSTESS
} // namespace QV
