/*
 * Precomputes how the sharpness of one crease edge fades as the edge is halved again and again.
 * The halves form a binary tree stored in one array, and each level is derived from the level
 * above it plus two end values, so levels must be filled from the top down.
 */
#include "geometry/sdstess/sdstess_crease.h"

#include <algorithm>

namespace QV {
namespace SDSTESS {

Crease::Crease(double end0, double end1, double sharpness, uint32_t depth)
    : m_depth(std::min(std::max(depth, MIN_DEPTH), MAX_DEPTH)),
      m_node_count((uint32_t(2) << m_depth) - 1), m_node(m_node_count, 0.0),
      m_end(size_t(2) * m_depth + 2, 0.0)
{
    m_node[0] = sharpness;
    m_end[0] = end0;
    m_end[1] = end1;
    for (uint32_t l = 1; l <= m_depth; ++l)
        init_level(l);
}

void Crease::set_depth(uint32_t depth)
{
    depth = std::min(depth, MAX_DEPTH);
    if (depth <= m_depth)
        return;
    const uint32_t old = m_depth;
    m_depth = depth;
    m_node_count = (uint32_t(2) << depth) - 1;
    m_node.resize(m_node_count, 0.0);
    m_end.resize(size_t(2) * depth + 2, 0.0);
    // Level l reads nothing but level l-1, so recomputing the old deepest level gives the same
    // values again.
    for (uint32_t l = old; l <= depth; ++l)
        init_level(l);
}

void Crease::init_level(uint32_t l)
{
    // Level l fills nodes 2^l-1 to 2^(l+1)-2, so level 2 is nodes 3 to 6.
    const uint32_t first = (uint32_t(1) << l) - 1;
    const uint32_t last = (uint32_t(2) << l) - 2;
    for (uint32_t i = first; i <= last; ++i) {
        const uint32_t parent = (i - 1) / 2;
        const double d = m_node[parent];
        double g;
        const bool odd = (i & 1) != 0;
        if (odd)
            g = i == first ? m_end[2 * l - 2] : m_node[parent - 1];
        else
            g = i == last ? m_end[2 * l - 1] : m_node[parent + 1];
        double h;
        // With d = 1 and g = 0.5, s is 0.875 and the node gets 0.765625.
        if (d == 1.0 && g == 0.0) {
            // A fully sharp edge whose crease stops here stays sharp up to its end.
            g = 1.0;
            h = 0.25;
        } else {
            h = 0.25 * g;
        }
        const double s = 0.75 * d + h;
        m_node[i] = s * s;
        const double e = 0.75 * g + 0.25 * d;
        if (odd && i == first)
            m_end[2 * l] = e * e;
        if (!odd && i == last)
            m_end[2 * l + 1] = e * e;
    }
}

} // namespace SDSTESS
} // namespace QV
