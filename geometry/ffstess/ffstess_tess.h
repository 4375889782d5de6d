// The tessellators of one surface range of a free-form object in Bezier form: the choice by
// the leaf's approximation method, and the parametric tessellator on the iso lines of the
// Bezier segments or, in grid mode, on a regular grid over the range.
#ifndef GEOMETRY_FFSTESS_FFSTESS_TESS_H
#define GEOMETRY_FFSTESS_FFSTESS_TESS_H

#include "geometry/ffstess/ffstess_impl.h"

#include <memory>

namespace QV {
namespace FFSTESS {

class Ffs_parm_tessellator {
public:
    // context may be null in grid mode; the approximation's two constants are the lines per
    // degree and span in u and v, or in grid mode the grid's cells over the range.
    Ffs_parm_tessellator(SCENE::Object_tri* output, const SCENE::Object_ffs& object,
                         const GAPLIB::Gap_context* context, uint32_t surface, DB::Tag curve_tag,
                         const GAPLIB::Approx_evaluator& approx, const Bbox2d& range, bool grid);
    void run();
    Ffstess_parm_impl& state() { return *m_impl; }

private:
    std::unique_ptr<Ffstess_parm_impl> m_impl;
};

// "dist_ratio": surfaces on iso trees refined patch by patch; trimmed ones walk their loops
// through the trees' leaves.
class Ffs_adaptive_tessellator {
public:
    Ffs_adaptive_tessellator(SCENE::Object_tri* output, const SCENE::Object_ffs& object,
                             const GAPLIB::Gap_context* context, uint32_t surface,
                             DB::Tag curve_tag, const GAPLIB::Approx_evaluator& approx,
                             const Bbox2d& range);
    void run();
    Ffstess_adapt_impl& state() { return *m_impl; }

private:
    std::unique_ptr<Ffstess_adapt_impl> m_impl;
};

// dist_ratio as strips of the parametric grid: fills state->m_span_lines with 2^k lines per
// span, k (at most 7) the halvings that make every patch of the span's row or column pass the
// distance-ratio test with the tolerance state->m_const[0].
void choose_span_lines(Ffstess_impl* state);

class Ffs_tessellator {
public:
    Ffs_tessellator(SCENE::Object_tri* output, const SCENE::Object_ffs& object,
                    const GAPLIB::Gap_context* context, uint32_t surface, DB::Tag curve_tag,
                    const Bbox2d& range, uint32_t count_u, uint32_t count_v)
        : m_output(output), m_object(object), m_context(context), m_surface(surface),
          m_curve_tag(curve_tag), m_range(range), m_count_u(count_u), m_count_v(count_v)
    {
    }
    // Fills the output; out of memory it logs warning 12 and leaves the output empty.
    void run();

private:
    SCENE::Object_tri* m_output;
    const SCENE::Object_ffs& m_object;
    const GAPLIB::Gap_context* m_context;
    uint32_t m_surface;
    DB::Tag m_curve_tag;
    Bbox2d m_range;
    uint32_t m_count_u, m_count_v;
};

// The grid-mode tessellation of one range of a surface at a grid constant: what the dynamic
// regions of the approximation framework ask for. A new mesh owned by the caller.
SCENE::Object_tri* tessellate_grid(const SCENE::Object_ffs& object, uint32_t surface,
                                   const Bbox2d& range, float constant_u, float constant_v);

} // namespace FFSTESS
} // namespace QV

#endif
