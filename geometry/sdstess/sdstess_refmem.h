// The scratch memory of one refinement run: the position-block store and two face slots that
// the levels take in turn. The level being built goes to slot `parity`, the level being refined
// is in the other slot (or, on the first level, is the level the run starts from, which lives
// in the surface). Both slots are reserved once, for the deepest level they will hold, so no
// face ever moves while the run lasts; a finished level's slot is emptied, not freed, and
// taken again two levels later. The final level adds no faces: the surface makes it as the
// kits of the level before.
#pragma once

#include "geometry/sdstess/sdstess_pblock.h"
#include "geometry/sdstess/sdstess_surface.h"

#include <cstdint>

namespace QV {
namespace SDSTESS {

// How many faces of the level a run starts from descend from the region's own faces.
struct Own_faces {
    uint64_t triangles = 0;
    uint64_t quads = 0;
};

class Refmem {
public:
    // `start` must outlive the run; `levels` is at most Subdiv_surface::MAX_LEVEL and the
    // caller has bounded faces x 4^levels.
    Refmem(Level const& start, unsigned levels, Own_faces own);
    Refmem(const Refmem&) = delete;
    Refmem& operator=(const Refmem&) = delete;

    // Store capacity for `levels` refinements: a quad mesh has about as many vertices as
    // faces, a triangle mesh half as many, and a sharp edge's points come twice. Never below
    // the blocks the start level fills; 64-bit, clamped to what a block index can name.
    static uint32_t block_capacity(uint64_t triangles, uint64_t quads, uint64_t sharp_edges, unsigned levels,
                                   uint32_t start_vertices);

    Pblock& blocks() { return m_blocks; }
    Level const& current() const { return m_counter == 0 ? *m_start : m_slots[1 - m_parity]; }
    // The level being built; its faces come from add_faces only.
    Level& next() { return m_slots[m_parity]; }
    // Appends n default faces to the level being built, within the slot's reservation; the
    // final level is not built as faces.
    Face* add_faces(size_t n);

    // Closes one level: the halves swap, the slot of the level just refined is emptied (its
    // capacity kept) and the new level becomes the current one.
    void next_level();
    // Moves the current level out: once the run is done, the final level's corner flags alone.
    Level take_current();

    unsigned levels() const { return m_levels; }
    unsigned level_counter() const { return m_counter; }
    unsigned parity() const { return m_parity; }
    size_t reserved_faces(unsigned slot) const { return m_slots[slot].faces.capacity(); }
    // Faces of the final level that descend from the own faces of the start level (triangles
    // first, then quads, as the start level orders them).
    uint64_t final_region_triangles() const { return m_final_triangles; }
    uint64_t final_region_quads() const { return m_final_quads; }

private:
    Level const* m_start;
    unsigned m_levels;
    unsigned m_counter = 0;
    unsigned m_parity;
    Level m_slots[2];
    uint64_t m_final_triangles;
    uint64_t m_final_quads;
    Pblock m_blocks;
};

} // namespace SDSTESS
} // namespace QV
