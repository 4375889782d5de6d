// Splits a list of points of D dimensions into cells whose points span at most a tolerance in
// every dimension: the clusters that tolerance welding merges. The list is reordered in place
// so that each cell's points lie together.
//
//   Nd_Partitioner<float, Point, Point_swo> partitioner(&points, 3, tolerance, 50);
//   partitioner.build_partition();
//   for (auto cell = partitioner.begin(); cell != partitioner.closing(); ++cell) ...
//
// SWO names the coordinates: `static T coordinate(const P&, unsigned int i)`. Points are
// ordered by one coordinate at a time under a total order in which a coordinate that is not a
// number comes after every number; such a coordinate is apart from everything, itself
// included, so a point with one stays in a cell of its own.
#ifndef GEOMETRY_WELD_WELD_PARTITIONER_H
#define GEOMETRY_WELD_WELD_PARTITIONER_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <forward_list>
#include <limits>
#include <vector>

namespace QV {
namespace WELD {

// The vstat progress lines of partitioning.
void log_partition_progress(const char* line);
void log_partition_cuts(unsigned int cuts);

template <class T, class P, class SWO>
class Nd_Partitioner {
public:
    struct Cell {
        size_t first;
        bool is_final;
    };
    // Cells in point-list order; the last one, the closing cell, starts at the list's end.
    class Partition {
    public:
        typedef typename std::forward_list<Cell>::iterator iterator;
        iterator begin() { return m_cells.begin(); }
        iterator insert_after(iterator position, const Cell& cell) { return m_cells.insert_after(position, cell); }
        void clear() { m_cells.clear(); }
        iterator push_front(const Cell& cell)
        {
            m_cells.push_front(cell);
            return m_cells.begin();
        }

    private:
        std::forward_list<Cell> m_cells;
    };
    typedef typename Partition::iterator iterator;

    Nd_Partitioner(std::vector<P>* points, unsigned int dimensions, T tolerance, unsigned int threshold)
        : m_points(points), m_dimensions(dimensions ? dimensions : 1), m_tolerance(tolerance), m_threshold(threshold)
    {
        build_partition_empty();
    }

    void build_partition()
    {
        m_partition.clear();
        m_closing = m_partition.push_front(Cell{m_points->size(), false});
        m_partition.push_front(Cell{0, false});
        log_partition_progress("starting pre-partitioning\n");
        std::vector<bool> settled(m_dimensions, false);
        for (unsigned int i = 0;; i = (i + 1) % m_dimensions) {
            settled[i] = divide_partition(i);
            if (std::find(settled.begin(), settled.end(), false) == settled.end())
                break;
        }
        log_partition_progress("starting final partitioning\n");
        bool cut = true;
        while (cut) {
            cut = false;
            for (iterator cell = m_partition.begin(); cell != m_closing;) {
                iterator next = cell;
                ++next;
                if (!cell->is_final && count(cell) > 1 && find_optimal_cut(cell))
                    cut = true;
                cell = next;
            }
        }
        m_cell_count = 0;
        for (iterator cell = m_partition.begin(); cell != m_closing; ++cell)
            ++m_cell_count;
        log_partition_progress("finished final partitioning\n");
    }

    // One pre-partitioning pass along dimension i; true when it made no cut.
    bool divide_partition(unsigned int i)
    {
        unsigned int cuts = 0;
        for (iterator cell = m_partition.begin(); cell != m_closing;) {
            iterator next = cell;
            ++next;
            const size_t n = count(cell);
            if (n > 1 && !(span(cell, n, i) <= m_tolerance)) {
                sort(cell, n, i);
                iterator last = cell;
                for (size_t k = cell->first + 1; k < cell->first + n; ++k)
                    if (gap((*m_points)[k - 1], (*m_points)[k], i) > m_tolerance) {
                        last = m_partition.insert_after(last, Cell{k, false});
                        ++cuts;
                    }
            }
            cell = next;
        }
        log_partition_cuts(cuts);
        return cuts == 0;
    }

    // Splits the cell at its largest gap; false (and the cell marked final) when it spans at
    // most the tolerance in every dimension.
    bool find_optimal_cut(iterator cell)
    {
        const size_t n = count(cell);
        const size_t begin = cell->first;
        size_t from = 0, to = n;
        // Large cells are cut in their middle third, so that outlying points are not peeled
        // off one at a time; a third too small to hold a pair leaves the whole cell.
        if (n > m_threshold && n - 2 * (n / 3) >= 2) {
            from = n / 3;
            to = n - n / 3;
        }
        T best_span = 0, best_gap = 0;
        unsigned int best_dimension = 0;
        size_t best_cut = 0;
        bool have = false;
        unsigned int last_sorted = 0;
        for (unsigned int i = 0; i < m_dimensions; ++i) {
            sort(cell, n, i);
            last_sorted = i;
            T largest = 0;
            size_t cut = begin + from + 1;
            for (size_t k = begin + from + 1; k < begin + to; ++k) {
                const T g = gap((*m_points)[k - 1], (*m_points)[k], i);
                if (g >= largest) {
                    largest = g;
                    cut = k;
                }
            }
            best_span = std::max(best_span, span_sorted(begin, n, i));
            if (!have || largest > best_gap) {
                have = true;
                best_gap = largest;
                best_dimension = i;
                best_cut = cut;
            }
        }
        if (best_span <= m_tolerance) {
            cell->is_final = true;
            return false;
        }
        if (best_dimension != last_sorted)
            sort(cell, n, best_dimension);
        m_partition.insert_after(cell, Cell{best_cut, false});
        return true;
    }

    // Frees the cells: the partition then holds the closing cell alone.
    void build_partition_empty()
    {
        m_partition.clear();
        m_closing = m_partition.push_front(Cell{m_points->size(), false});
        m_cell_count = 0;
    }

    iterator begin() { return m_partition.begin(); }
    std::vector<P>& get_points() { return *m_points; }
    iterator closing() { return m_closing; }
    unsigned int get_cell_count() const { return m_cell_count; }
    // The points of a cell run from its first up to the next cell's first.
    size_t count(iterator cell) const
    {
        iterator next = cell;
        ++next;
        return next->first - cell->first;
    }

    // The distance of two coordinates: 0 when equal, unbounded when either is not a number.
    static T gap(const P& a, const P& b, unsigned int i)
    {
        const T x = SWO::coordinate(a, i), y = SWO::coordinate(b, i);
        if (x == y)
            return 0;
        if (std::isnan(x) || std::isnan(y))
            return std::numeric_limits<T>::infinity();
        return y > x ? y - x : x - y;
    }

private:
    static bool before(const P& a, const P& b, unsigned int i)
    {
        const T x = SWO::coordinate(a, i), y = SWO::coordinate(b, i);
        if (std::isnan(y))
            return !std::isnan(x);
        return x < y;
    }
    void sort(iterator cell, size_t n, unsigned int i)
    {
        auto first = m_points->begin() + std::ptrdiff_t(cell->first);
        std::sort(first, first + std::ptrdiff_t(n), [i](const P& a, const P& b) { return before(a, b, i); });
    }
    // The span of an unsorted cell along i; unbounded when some coordinate is not a number.
    T span(iterator cell, size_t n, unsigned int i) const
    {
        T low = std::numeric_limits<T>::infinity(), high = -std::numeric_limits<T>::infinity();
        for (size_t k = cell->first; k < cell->first + n; ++k) {
            const T x = SWO::coordinate((*m_points)[k], i);
            if (std::isnan(x))
                return std::numeric_limits<T>::infinity();
            low = std::min(low, x);
            high = std::max(high, x);
        }
        return low == high ? T(0) : high - low;
    }
    T span_sorted(size_t begin, size_t n, unsigned int i) const
    {
        return n < 2 ? T(0) : gap((*m_points)[begin], (*m_points)[begin + n - 1], i);
    }

    std::vector<P>* m_points;
    unsigned int m_dimensions;
    T m_tolerance;
    unsigned int m_threshold;
    unsigned int m_cell_count = 0;
    Partition m_partition;
    iterator m_closing;
};

} // namespace WELD
} // namespace QV

#endif
