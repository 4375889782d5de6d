// What the BSP builders did, kept in constant space and printed once at the end of a build:
// a running distribution of counts, the shape of a finished tree, why subdivision stopped,
// and per-ray walk counts for anyone who instruments a traversal.
#ifndef RAYTRACE_BSP_BSP_STATISTICS_H
#define RAYTRACE_BSP_BSP_STATISTICS_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace QV {
namespace BSP {

// Minimum, maximum, mean and deviation of a stream of counts, without storing them.
class Distrib {
public:
    Distrib() { reset(); }
    void reset();
    void insert(unsigned long x);
    std::uint64_t get_count() const { return m_count; }
    std::uint64_t get_min() const { return m_min; }
    std::uint64_t get_max() const { return m_max; }
    float get_avg() const { return m_mean; }
    // The sample deviation; 0 for fewer than two values.
    float get_dev() const;
    // One statistics line: the label padded to the common column, then the four figures.
    std::string format(const char* label) const;

private:
    std::uint64_t m_count = 0;
    std::uint64_t m_min = ~0ull;
    std::uint64_t m_max = 0;
    float m_mean = 0.0f;
    float m_sum_sq = 0.0f;
};

class Tree_statistics {
public:
    Tree_statistics() { reset(); }
    // Everything but the build time.
    void reset();
    void set_build_time(double seconds) { m_build_time = seconds; }
    void set_initial_count(unsigned long n) { m_initial_count = n; }
    void set_memory_size(unsigned long bytes) { m_memory_size = bytes; }
    void insert_leaf_node(unsigned long depth, unsigned long size);
    void insert_split_node();

    double get_build_time() const { return m_build_time; }
    std::uint64_t get_node_count() const { return m_nodes; }
    std::uint64_t get_leaf_count() const { return m_leaves; }
    std::uint64_t get_empty_leaf_count() const { return m_empty_leaves; }
    std::uint64_t get_split_node_count() const { return m_split_nodes; }
    std::uint64_t get_total_leaf_entries() const { return m_leaf_entries; }
    const Distrib& get_leaf_depths() const { return m_depths; }
    const Distrib& get_leaf_sizes() const { return m_sizes; }

    // The lines print() logs, in order.
    std::vector<std::string> format() const;
    void print() const;

private:
    double m_build_time = 0.0;
    std::uint64_t m_initial_count = 0;
    std::uint64_t m_memory_size = 0;
    std::uint64_t m_nodes = 0;
    std::uint64_t m_leaves = 0;
    std::uint64_t m_empty_leaves = 0;
    std::uint64_t m_split_nodes = 0;
    Distrib m_depths;
    Distrib m_sizes;
    std::uint64_t m_leaf_entries = 0;
};

// Counts the split nodes and the leaves of a tree whose inner nodes keep their two children at
// child() and child() + 1, first child first, walked with a stack; `leaf_size(i)` is the
// size of leaf i. A child outside the nodes is not followed.
template <class Nodes, class Leaf_size>
void gather_tree_statistics(const Nodes& nodes, Leaf_size leaf_size, Tree_statistics& stats)
{
    stats.reset();
    if (nodes.empty())
        return;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack;
    stack.emplace_back(0u, 0u);
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        if (node >= nodes.size())
            continue;
        const auto& n = nodes[node];
        if (n.is_inner()) {
            stats.insert_split_node();
            stack.emplace_back(n.child() + 1, depth + 1);
            stack.emplace_back(n.child(), depth + 1);
        } else {
            stats.insert_leaf_node(depth, leaf_size(node));
        }
    }
}

class Split_statistics {
public:
    enum Split_limit { UNKNOWN_REASON = 0, MEMORY_BUDGET = 1, NODE_QUEUE_EMPTY = 2, OTHER_REASON = 3 };

    Split_statistics() { reset(); }
    void reset();
    void set_split_limit(Split_limit limit) { m_limit = limit; }
    void reached_max_depth() { ++m_max_depth; }
    void reached_min_size() { ++m_min_size; }
    void reached_min_ext() { ++m_min_ext; }

    Split_limit get_split_limit() const { return m_limit; }
    std::uint64_t get_max_depth_events() const { return m_max_depth; }
    std::uint64_t get_min_size_events() const { return m_min_size; }
    std::uint64_t get_min_ext_events() const { return m_min_ext; }

    std::vector<std::string> format() const;
    void print() const;

private:
    Split_limit m_limit = UNKNOWN_REASON;
    std::uint64_t m_max_depth = 0;
    std::uint64_t m_min_size = 0;
    std::uint64_t m_min_ext = 0;
};

class Trav_statistics {
public:
    Trav_statistics() { reset(); }
    void reset();
    void start_traversal() { m_cur_leaves = m_cur_triangles = 0; }
    void visit_tri_leaf(unsigned long n)
    {
        if (n != 0)
            ++m_cur_leaves;
    }
    void intersect_triangle() { ++m_cur_triangles; }
    void validate_traversal();

    const Distrib& get_visited_leaves() const { return m_leaves; }
    const Distrib& get_intersected_triangles() const { return m_triangles; }

    std::vector<std::string> format() const;
    void print() const;

private:
    Distrib m_leaves;
    Distrib m_triangles;
    std::uint64_t m_cur_leaves = 0;
    std::uint64_t m_cur_triangles = 0;
};

} // namespace BSP
} // namespace QV

#endif
