// Sharpness of one smooth crease edge through the refinement levels: a tree of halves whose
// values decay from level to level, fed at both ends by the crease that continues the edge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV {
namespace SDSTESS {

// Names one sub-edge of one smooth crease. Kept apart in memory (not packed into 32 bits) so
// that no crease count or tree depth can spill into the neighbouring field.
struct Crease_id {
    static constexpr uint32_t NONE = 0xffffffffu;
    uint32_t crease = NONE; // index in the surface's crease list
    uint32_t node = 0;      // tree node of the sub-edge
    bool reversed = false;  // the face edge runs against the node order

    bool valid() const { return crease != NONE; }
    // The two halves of this edge after one refinement, at the edge's start corner and at its
    // end corner in the face that holds this id.
    Crease_id half_at_start() const { return Crease_id{crease, reversed ? 2 * node + 2 : 2 * node + 1, reversed}; }
    Crease_id half_at_end() const { return Crease_id{crease, reversed ? 2 * node + 1 : 2 * node + 2, reversed}; }
};

class Crease {
public:
    // Tree depth is raised to at least 6 levels; deeper trees come from set_depth.
    static constexpr uint32_t MIN_DEPTH = 6;
    static constexpr uint32_t MAX_DEPTH = 15;

    Crease(double end0, double end1, double sharpness, uint32_t depth);

    void set_depth(uint32_t depth);
    uint32_t depth() const { return m_depth; }
    uint32_t node_count() const { return m_node_count; }
    // Value of a node; 0 for a node beyond the tree.
    double sharpness(uint32_t node) const { return node < m_node_count ? m_node[node] : 0.0; }
    // End value of level l beyond the start (side 0) or far end (side 1).
    double end_sharpness(uint32_t level, unsigned side) const
    {
        const size_t i = size_t(2) * level + side;
        return i < m_end.size() ? m_end[i] : 0.0;
    }

private:
    void init_level(uint32_t level);

    uint32_t m_depth;
    uint32_t m_node_count;
    std::vector<double> m_node;
    std::vector<double> m_end;
};

} // namespace SDSTESS
} // namespace QV
