// Identities of the leaves of a traversed scene: which leaf of which sub-assembly, and which
// version of a function leaf.
#ifndef SCENE_TRAVERSE_TRAVERSE_LEAF_H
#define SCENE_TRAVERSE_TRAVERSE_LEAF_H

#include <cstdint>

namespace QV {
namespace TRAVERSE {

struct Leaf_id {
    // All ones for the top-level scene.
    static const std::uint32_t TOP_LEVEL = 0xFFFFFFFFu;
    static const std::uint32_t NO_LEAF = 0xFFFFFFFFu;

    std::uint32_t m_assembly = TOP_LEVEL;
    std::uint32_t m_index = NO_LEAF;

    Leaf_id() = default;
    Leaf_id(std::uint32_t assembly, std::uint32_t index) : m_assembly(assembly), m_index(index) {}
};

// A function leaf's version: the cluster host that made it (1 without a cluster) and the
// traversal's function-version counter.
struct Leaf_func_version {
    std::uint32_t m_host = 0;
    std::uint32_t m_counter = 0;

    Leaf_func_version() = default;
    Leaf_func_version(std::uint32_t host, std::uint32_t counter) : m_host(host), m_counter(counter) {}
};

} // namespace TRAVERSE
} // namespace QV

#endif
