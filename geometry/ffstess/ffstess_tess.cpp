/*
 * Chooses and drives the tessellation of one surface range into a triangle mesh. Ffs_tessellator
 * picks the parametric or the adaptive tessellator by the context's method; each of these owns an
 * implementation object and calls its steps in a fixed order, from the surface check through the
 * iso lines to trimmed or untrimmed triangles. tessellate_grid goes straight to the parametric one
 * in grid mode, without a context. Both of these entry points catch a failed allocation during
 * tessellation and leave an empty mesh, not a partial one.
 */
#include "geometry/ffstess/ffstess_tess.h"

#include "geometry/displace/displace_displacer.h"
#include "geometry/ffstess/ffstess_log.h"
#include "scene/element/access_object.h"

#include <new>

namespace QV {
namespace FFSTESS {

Ffs_parm_tessellator::Ffs_parm_tessellator(SCENE::Object_tri* output, const SCENE::Object_ffs& object,
                                           const GAPLIB::Gap_context* context, uint32_t surface,
                                           DB::Tag curve_tag, const GAPLIB::Approx_evaluator& approx,
                                           const Bbox2d& range, bool grid)
    : m_impl(new Ffstess_parm_impl(output, object, context, surface, curve_tag, approx, range, grid))
{
}

// In grid mode the lines come from the range and the two constants, and tessellate deals with
// trimming by cell centres. Otherwise the iso lines are created first and then adjusted to the
// range, and a surface with trim loops ends in tessellate_trim without reaching tessellate.
void Ffs_parm_tessellator::run()
{
    // A true result ends the run before any line is made.
    if (m_impl->check_surface())
        return;
    if (m_impl->m_grid) {
        m_impl->subdiv_iso_grid();
    } else {
        m_impl->create_iso();
        // Trimmed surfaces are cut at the range too; their cells are then cut by the loops.
        m_impl->adjust_face_range(false);
        if (m_impl->m_surface->curve_count > 0 && !m_impl->m_loops.empty()) {
            m_impl->make_cell_leaves();
            m_impl->tessellate_trim();
            return;
        }
    }
    m_impl->tessellate();
}

Ffs_adaptive_tessellator::Ffs_adaptive_tessellator(SCENE::Object_tri* output,
                                                   const SCENE::Object_ffs& object,
                                                   const GAPLIB::Gap_context* context,
                                                   uint32_t surface, DB::Tag curve_tag,
                                                   const GAPLIB::Approx_evaluator& approx,
                                                   const Bbox2d& range)
    : m_impl(new Ffstess_adapt_impl(output, object, context, surface, curve_tag, approx, range))
{
}

void Ffs_adaptive_tessellator::run()
{
    if (m_impl->check_surface())
        return;
    m_impl->create_iso();
    m_impl->adjust_face_range(false);
    // The tree comes after the range adjustment, so it is built on lines that already respect the
    // range.
    m_impl->build_iso_tree();
    // The range holds as in the parametric case, so split surfaces give no duplicates.
    if (m_impl->m_surface->curve_count > 0 && !m_impl->m_loops.empty())
        m_impl->tessellate_trim();
    else
        m_impl->tessellate_adaptive();
}

void Ffs_tessellator::run()
{
    try {
        // Without a context the method is PARAMETRIC, so the DIST_RATIO branch can use m_context
        // without testing it.
        const uint8_t method =
            m_context ? m_context->get_approx().method : uint8_t(SCENE::Approx::PARAMETRIC);
        if (method == SCENE::Approx::PARAMETRIC) {
            const GAPLIB::Approx_evaluator fallback(GAPLIB::default_approx());
            Ffs_parm_tessellator(m_output, m_object, m_context, m_surface, m_curve_tag,
                                 m_context ? m_context->get_approx() : fallback, m_range, false)
                .run();
        } else if (method == SCENE::Approx::DIST_RATIO) {
            Ffs_adaptive_tessellator(m_output, m_object, m_context, m_surface, m_curve_tag,
                                     m_context->get_approx(), m_range)
                .run();
        } else {
            // The remaining methods run as parametric too, with the fixed counts m_count_u and
            // m_count_v handed over in place of the context's approximation.
            SCENE::Approx counts;
            counts.method = SCENE::Approx::PARAMETRIC;
            counts.sharp = 255;
            counts.const_u = float(m_count_u);
            counts.const_v = float(m_count_v);
            // The temporary evaluator and tessellator both live until the end of the full
            // expression, so the evaluator still exists while run() works.
            Ffs_parm_tessellator(m_output, m_object, m_context, m_surface, m_curve_tag,
                                 GAPLIB::Approx_evaluator(counts), m_range, false)
                .run();
        }
    } catch (const std::bad_alloc&) {
        const char* name = m_context ? m_context->get_object_name() : nullptr;
        log_warning(12, "error in memory allocation for tree vertices in object %s",
                    name ? name : "<unnamed>");
        // The mesh may be half built here. clear() alone keeps the capacity, so shrink_to_fit()
        // asks for the memory to be given back; the attributes go as well, since they would
        // describe triangles that are gone.
        m_output->edit_vectors().clear();
        m_output->edit_vectors().shrink_to_fit();
        m_output->edit_corners().clear();
        m_output->edit_corners().shrink_to_fit();
        m_output->get_attributes().clear();
        return;
    }
    // Displacement works on the finished mesh and takes its transaction from the context, so it is
    // skipped without a context, without triangles, or after the return above.
    if (m_context && m_context->has_displacement() && m_output->get_tri_count()) {
        DB::Transaction* transaction = m_context->get_transaction();
        DISPLACE::Mesh_displacer displacer(*m_context, transaction);
        // The same mesh is passed as the source to read and as the target to change.
        displacer.displace(SCENE::Access_object<SCENE::Object_tri>(m_output, transaction), m_output, nullptr);
        displacer.dump_max_displace_message();
    }
}

// With no context there is no displacement and no object name for messages. Constants of 4 and 2
// give 4 by 2 cells, so 16 triangles before trimming and collapsed borders take some away.
SCENE::Object_tri* tessellate_grid(const SCENE::Object_ffs& object, uint32_t surface,
                                   const Bbox2d& range, float constant_u, float constant_v)
{
    SCENE::Object_tri* mesh = new SCENE::Object_tri;
    SCENE::Approx approx;
    approx.method = SCENE::Approx::PARAMETRIC;
    approx.sharp = 255;
    approx.const_u = constant_u;
    approx.const_v = constant_v;
    try {
        Ffs_parm_tessellator(mesh, object, nullptr, surface, DB::Tag(), GAPLIB::Approx_evaluator(approx),
                             range, true)
            .run();
    } catch (const std::bad_alloc&) {
        log_warning(12, "error in memory allocation for tree vertices in object %s", "<unnamed>");
        // The partial mesh is replaced by a new, empty one, so what the caller receives is never
        // null or half built.
        delete mesh;
        mesh = new SCENE::Object_tri;
    }
    return mesh;
}

} // namespace FFSTESS
} // namespace QV
