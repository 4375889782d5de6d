/*
 * Accumulates build and traversal counts and turns them into aligned log lines. Distrib is the
 * shared building block: it folds each value into running figures, and the tree and traversal
 * statistics feed it once per leaf or per validated ray. The three statistics classes share one
 * path: reset, count events, then format builds the lines and print sends them through log_lines
 * at a level of its own. Resetting the tree statistics also clears the initial count and memory
 * size, so a caller sets those after the counting.
 */
#include "raytrace/bsp/bsp_statistics.h"

#include "raytrace/bsp/bsp_log.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace QV {
namespace BSP {

namespace {

std::string print_to_string(const char* format, ...) QV_LOG_PRINTF(1, 2);

std::string print_to_string(const char* format, ...)
{
    // vsnprintf cuts longer text at 255 characters and still terminates it, so the buffer converts
    // to a string whatever the label length.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

void log_lines(Bsp_log_level level, const std::vector<std::string>& lines)
{
    // Lines go through "%s" because they may hold a percent sign themselves, such as the share of
    // empty leaves.
    for (const std::string& line : lines)
        bsp_log(level, "%s", line.c_str());
}

} // namespace

void Distrib::reset()
{
    m_count = 0;
    // The largest value makes the first insert set the minimum; until then get_min returns this
    // start value, not 0.
    m_min = ~0ull;
    m_max = 0;
    m_mean = 0.0f;
    m_sum_sq = 0.0f;
}

void Distrib::insert(unsigned long x)
{
    ++m_count;
    if (x < m_min)
        m_min = x;
    if (x > m_max)
        m_max = x;
    // Welford's running update: no stored values, and no cancellation of large sums.
    const float delta = float(x) - m_mean;
    m_mean += delta / float(m_count);
    // The delta is still the one from the old mean. Inserting 2, 4, 9 gives means 2, 3, 5 and sums
    // 0, 2, 26, so get_dev returns sqrt(26 / 2), about 3.6.
    m_sum_sq += float(m_count - 1) * delta * delta / float(m_count);
}

float Distrib::get_dev() const
{
    // Also keeps the unsigned m_count - 1 from wrapping at zero and from being a zero divisor at
    // one.
    if (m_count <= 1)
        return 0.0f;
    return std::sqrt(m_sum_sq / float(m_count - 1));
}

std::string Distrib::format(const char* label) const
{
    return print_to_string("  %-18s: avg %.1f, min %lu, max %lu, dev %.1f", label,
                           double(get_avg()), (unsigned long)get_min(), (unsigned long)get_max(),
                           double(get_dev()));
}

void Tree_statistics::reset()
{
    m_initial_count = 0;
    m_memory_size = 0;
    m_nodes = 0;
    m_leaves = 0;
    m_empty_leaves = 0;
    m_split_nodes = 0;
    m_depths.reset();
    m_sizes.reset();
    m_leaf_entries = 0;
}

void Tree_statistics::insert_leaf_node(unsigned long depth, unsigned long size)
{
    ++m_nodes;
    ++m_leaves;
    if (size == 0)
        ++m_empty_leaves;
    m_depths.insert(depth);
    m_sizes.insert(size);
    // An entry that lies in several leaves is counted in each, which is what the duplication rate
    // in format measures.
    m_leaf_entries += size;
}

void Tree_statistics::insert_split_node()
{
    ++m_nodes;
    ++m_split_nodes;
}

std::vector<std::string> Tree_statistics::format() const
{
    std::vector<std::string> lines;
    lines.push_back(print_to_string("  construction time : %.4f second%s", m_build_time,
                                    m_build_time > 1.0 ? "s" : ""));
    lines.push_back(print_to_string("  memory size       : %lu byte%s", (unsigned long)m_memory_size,
                                    m_memory_size > 1 ? "s" : ""));
    if (m_leaf_entries != 0) {
        const float e = float(m_memory_size) / float(m_leaf_entries);
        // Smaller ratios would round to a misleading 0.0 or 0.1.
        if (e < 0.1f)
            lines.push_back("  memory efficiency : < 0.1 byte / entity");
        else
            lines.push_back(print_to_string("  memory efficiency : %.1f byte%s / entity", double(e),
                                            e > 1.0f ? "s" : ""));
    }
    // With 100 initial entries and 150 leaf entries the rate is 1.5. Without an initial count the
    // line is left out rather than divided by zero.
    if (m_initial_count != 0)
        lines.push_back(print_to_string("  duplication rate  : %.1f",
                                        double(float(m_leaf_entries) / float(m_initial_count))));
    lines.push_back(print_to_string("  nodes             : %lu", (unsigned long)m_nodes));
    lines.push_back(print_to_string("  split nodes       : %lu", (unsigned long)m_split_nodes));
    if (m_leaves != 0)
        lines.push_back(print_to_string("  leaf nodes        : %lu (%.1f%% empty)",
                                        (unsigned long)m_leaves,
                                        double(float(m_empty_leaves) * 100.0f / float(m_leaves))));
    else
        lines.push_back("  leaf nodes        : 0");
    lines.push_back(m_depths.format("leaf depth"));
    lines.push_back(m_sizes.format("leaf size"));
    return lines;
}

void Tree_statistics::print() const
{
    log_lines(Bsp_log_level::VSTAT, format());
}

void Split_statistics::reset()
{
    m_limit = UNKNOWN_REASON;
    m_max_depth = 0;
    m_min_size = 0;
    m_min_ext = 0;
}

std::vector<std::string> Split_statistics::format() const
{
    const char* reason = "unknown reason";
    switch (m_limit) {
    case MEMORY_BUDGET: reason = "memory budget"; break;
    case NODE_QUEUE_EMPTY: reason = "node queue empty"; break;
    case OTHER_REASON: reason = "other reason"; break;
    case UNKNOWN_REASON: break;
    }
    return {print_to_string("  split limit       : %s", reason),
            print_to_string("  max depth events  : %lu", (unsigned long)m_max_depth),
            print_to_string("  min size events   : %lu", (unsigned long)m_min_size),
            print_to_string("  min extent events : %lu", (unsigned long)m_min_ext)};
}

void Split_statistics::print() const
{
    log_lines(Bsp_log_level::VDEBUG, format());
}

void Trav_statistics::reset()
{
    m_leaves.reset();
    m_triangles.reset();
    m_cur_leaves = 0;
    m_cur_triangles = 0;
}

// Commits the current ray's counters as one sample each. They are not cleared here, so
// start_traversal must run before the next ray or its counts add to this one's.
void Trav_statistics::validate_traversal()
{
    m_leaves.insert(m_cur_leaves);
    m_triangles.insert(m_cur_triangles);
}

std::vector<std::string> Trav_statistics::format() const
{
    return {m_leaves.format("visited leaves"), m_triangles.format("intersected tris")};
}

void Trav_statistics::print() const
{
    log_lines(Bsp_log_level::DEBUG, format());
}

} // namespace BSP
} // namespace QV
