// Where to split a leaf of a triangle BSP under construction: a surface-area heuristic, exact
// for small leaves, binned and sampled for larger ones, a plain median for giant ones. A split
// is taken when the children's summed (half area x count) is below the leaf's.
#ifndef RAYTRACE_BSP_TRI_SPLIT_H
#define RAYTRACE_BSP_TRI_SPLIT_H

#include "raytrace/bsp/tri_runs.h"

#include <vector>

namespace QV {
namespace BSP {

// log2 approximated from the float's bit pattern, with a quadratic correction.
float fast_log2(float x);
// e^x approximated through the bit pattern; fast_exp(0) is exactly 1.
float fast_exp(float x);

class Triangle_leaf_splitter {
public:
    // True: split the leaf at *split.
    bool find_best_split(const Bbox3f& cell, const Static_triangle_run& run, Split* split);
    bool quick_sah_optimization(const Bbox3f& cell, const Static_triangle_run& run, Split* split);
    // The exact sweep over all triangle bounds, whatever the count.
    bool full_sah(const Bbox3f& cell, const Static_triangle_run& run, Split* split);
    // Orders by magnitude; at equal magnitude end events (positive) come first.
    static void sort_full_sah_events(std::vector<float>* events, std::vector<float>* scratch);

private:
    std::vector<float> m_events;
    std::vector<float> m_scratch;
};

} // namespace BSP
} // namespace QV

#endif
