#include "geometry/sdstess/sdstess_refmem.h"

#include <algorithm>
#include <array>
#include <stdexcept>

namespace QV {
namespace SDSTESS {

namespace {

struct Start_counts {
    uint64_t triangles = 0;
    uint64_t quads = 0;
    uint64_t sharp_edges = 0;
};

Start_counts count_faces(Level const& level)
{
    Start_counts c;
    for (size_t f = 0; f < level.faces.size(); ++f) {
        const Face& face = level.faces[f];
        ++(face.quad() ? c.quads : c.triangles);
        for (unsigned e = 0; e < face.corners(); ++e)
            if (face.sharp(e) && (face.boundary(e) || face.neighbor[e] > f))
                ++c.sharp_edges;
    }
    return c;
}

// Faces of each kind on the level `levels` below the start: four per face of the region,
// fewer in a ring face's band, whose count follows its refinement byte.
Start_counts faces_after(Level const& start, unsigned levels)
{
    uint64_t full[2] = {0, 0}; // triangles, quads
    std::array<uint64_t, 512> banded{}; // by quad bit and byte
    for (const Face& face : start.faces) {
        if (face.refine_byte())
            ++banded[(face.quad() ? 256 : 0) + face.refine_byte()];
        else
            ++full[face.quad() ? 1 : 0];
    }
    for (unsigned l = 0; l < levels; ++l) {
        full[0] *= 4;
        full[1] *= 4;
        std::array<uint64_t, 512> next{};
        for (unsigned i = 0; i < banded.size(); ++i) {
            if (!banded[i])
                continue;
            Face f;
            f.face_flags = i >= 256 ? uint32_t(FACE_QUAD) : 0u;
            f.crease_flags = i & 255u;
            const unsigned mask = f.child_mask();
            for (unsigned k = 0; k < 4; ++k)
                if (mask >> k & 1u)
                    next[(i & 256u) + f.child_refine_byte(k)] += banded[i];
        }
        banded = next;
    }
    Start_counts c;
    c.triangles = full[0];
    c.quads = full[1];
    for (unsigned i = 0; i < banded.size(); ++i)
        (i >= 256 ? c.quads : c.triangles) += banded[i];
    return c;
}

uint32_t start_blocks(Level const& level) { return uint32_t(level.corner.size()); }

uint32_t initial_capacity(Level const& start, unsigned levels)
{
    Start_counts c = count_faces(start);
    if (levels) {
        // A ring's band takes far fewer blocks than its faces refined whole would: the start
        // counts are the final faces' share of each start face, rounded up.
        const Start_counts last = faces_after(start, levels);
        const uint64_t grow = uint64_t(1) << (2 * std::min(levels, Subdiv_surface::MAX_LEVEL));
        c.triangles = (last.triangles + grow - 1) / grow;
        c.quads = (last.quads + grow - 1) / grow;
    }
    return Refmem::block_capacity(c.triangles, c.quads, c.sharp_edges, levels, start_blocks(start));
}

} // namespace

uint32_t Refmem::block_capacity(uint64_t triangles, uint64_t quads, uint64_t sharp_edges, unsigned levels,
                                uint32_t start_vertices)
{
    levels = std::min(levels, Subdiv_surface::MAX_LEVEL);
    // Below 2^33 faces and 15 levels every term stays far below 2^64.
    const uint64_t grow = uint64_t(1) << (2 * levels);
    const uint64_t estimate =
        quads * grow + ((uint64_t(1) << levels) + 1) * sharp_edges + triangles * grow / 2 + 4;
    return uint32_t(std::min<uint64_t>(std::max<uint64_t>(estimate, start_vertices), Pblock::NONE - 1));
}

Refmem::Refmem(Level const& start, unsigned levels, Own_faces own)
    : m_start(&start),
      m_levels(std::min(levels, Subdiv_surface::MAX_LEVEL)),
      m_parity(m_levels % 2),
      m_final_triangles(own.triangles),
      m_final_quads(own.quads),
      m_blocks(initial_capacity(start, m_levels), start.dimension)
{
    for (unsigned l = 0; l < m_levels; ++l) {
        m_final_triangles *= 4;
        m_final_quads *= 4;
    }
    // Level k goes to slot (L - k + 1) mod 2: the final level to slot 1, the one before it to
    // slot 0, so each slot is reserved for the deepest level it takes. The final level's
    // faces are its parents' kits, so slot 1 holds faces only from level L - 2.
    auto faces = [&](unsigned levels) {
        const Start_counts c = faces_after(start, levels);
        return c.triangles + c.quads;
    };
    const uint64_t before_final = m_levels > 1 ? faces(m_levels - 1) : 0;
    const uint64_t two_before = m_levels > 2 ? faces(m_levels - 2) : 0;
    const bool creased = !start.crease_ids.empty();
    for (unsigned slot = 0; slot < 2; ++slot) {
        const uint64_t reserve = slot == 1 ? two_before : before_final;
        Level& level = m_slots[slot];
        level.dimension = start.dimension;
        level.faces.reserve(size_t(reserve));
        if (creased)
            level.crease_ids.reserve(size_t(4 * reserve));
    }
    const uint32_t d = start.dimension;
    const uint32_t nv = start_blocks(start);
    for (uint32_t v = 0; v < nv; ++v)
        std::copy(start.point(v), start.point(v) + d, m_blocks.current(m_blocks.allocate_posblock()));
}

Face* Refmem::add_faces(size_t n)
{
    std::vector<Face>& faces = m_slots[m_parity].faces;
    // Faces name each other by index, yet the levels are sized ahead so that a slot never
    // moves; a run that outgrew its reservation would be a sizing fault, not bad input.
    if (n > faces.capacity() - faces.size())
        throw std::length_error("subdivision level outgrew its face reservation");
    const size_t at = faces.size();
    faces.resize(at + n);
    return faces.data() + at;
}

void Refmem::next_level()
{
    m_blocks.next_level();
    if (m_counter++ != 0) {
        Level& done = m_slots[1 - m_parity];
        done.faces.clear();
        done.crease_ids.clear();
        done.corner.clear();
        done.points.clear();
        done.origin.clear();
    }
    m_parity = 1 - m_parity;
}

Level Refmem::take_current()
{
    if (m_counter == 0)
        return *m_start;
    Level& done = m_slots[1 - m_parity];
    if (m_counter < m_levels)
        return std::move(done);
    // The final level's faces are kits: it hands over its corner flags alone, not the face
    // reservation an earlier level left in its slot.
    Level out;
    out.dimension = done.dimension;
    out.corner = std::move(done.corner);
    return out;
}

} // namespace SDSTESS
} // namespace QV
