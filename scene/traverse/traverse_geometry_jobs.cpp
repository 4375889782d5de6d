/*
 * Keeps the one installed job maker in an atomic pointer, and compares the approximation records
 * of two leaves to tell whether one tessellation can serve both.
 */
#include "scene/traverse/traverse_geometry_jobs.h"

#include "scene/element/scene.h"
#include "scene/element/scene_object.h"

#include <atomic>

namespace QV {
namespace TRAVERSE {

namespace {

std::atomic<Geometry_jobs*> s_geometry_jobs{nullptr};

bool same_approximation(bool has_a, const SCENE::Approx& a, bool has_b, const SCENE::Approx& b)
{
    if (has_a != has_b)
        return false;
    // With neither flag set the records are not read, so leftover values in them cannot prevent
    // sharing.
    if (!has_a)
        return true;
    // Testing only a's method is enough, because the records have just compared equal.
    return same_approximation_record(a, b) && a.method != SCENE::Approx::LENGTH_PIXEL;
}

} // namespace

bool same_approximation_record(const SCENE::Approx& a, const SCENE::Approx& b)
{
    return a.const_u == b.const_u && a.const_v == b.const_v && a.method == b.method &&
           a.sharp == b.sharp;
}

void install_geometry_jobs(Geometry_jobs* jobs)
{
    s_geometry_jobs.store(jobs);
}

Geometry_jobs* get_geometry_jobs()
{
    return s_geometry_jobs.load();
}

bool can_share_tessellation(const Leaf_object& a, const Leaf_object& b, unsigned int class_id)
{
    if (!same_approximation(a.m_has_approx, a.m_approx, b.m_has_approx, b.m_approx))
        return false;
    // Only this class compares the curve records; for other classes differing ones do not matter.
    if (class_id == SCENE::make_class_id('_', 'O', 'b', 'F') &&
        !same_approximation(a.m_has_approx_curve, a.m_approx_curve, b.m_has_approx_curve,
                            b.m_approx_curve))
        return false;
    return true;
}

} // namespace TRAVERSE
} // namespace QV
