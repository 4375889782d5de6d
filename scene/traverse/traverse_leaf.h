// Identities of the leaves of a traversed scene: which leaf of which sub-assembly.
#ifndef SCENE_TRAVERSE_TRAVERSE_LEAF_H
#define SCENE_TRAVERSE_TRAVERSE_LEAF_H

#include "scene/traverse/traverse_version.h"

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

} // namespace TRAVERSE
} // namespace QV

#endif
