#pragma once

#include <array>
#include <cstddef>

namespace QV {
namespace SYNTAX_TREE {

// The pooled cells a build is about to take: nodes with the records of a node's size, and cells
// of the other classes take_tree_cell() hands out, smallest first (32, 64, 96, 128, a scope's
// size and 256 bytes).
struct Tree_cell_counts {
    std::size_t nodes = 0;
    std::size_t cells[6] = {};
};

// Has the system make ready, a step at a time on the calling thread, the pages of the pools'
// cells that a build running beside it will take, ahead of it, so that the build meets them
// there: for a thread that would otherwise wait for the build.
class Tree_cells_readier {
public:
    explicit Tree_cells_readier(const Tree_cell_counts& counts);
    // Makes one step ready; false once the counts are covered.
    bool step();

private:
    struct Lane {
        char* (*ready)(char*, std::size_t, std::size_t*) = nullptr;
        // Bytes of fresh cells the build takes.
        std::size_t need = 0;
        char* at = nullptr;
    };
    std::array<Lane, 7> m_lanes{};
};

} // namespace SYNTAX_TREE
} // namespace QV
