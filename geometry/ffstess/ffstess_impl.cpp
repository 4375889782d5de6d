/*
 * Prepares a surface tessellation before any mesh is built: gathers range, constants, material and
 * trim loops, rejects unusable surfaces and lays out iso lines in u and v. The constructor fills
 * the shared state, check_surface tests it, create_iso turns knot values into iso lines and marks
 * creases, and adjust_face_range fits the lines to the range. That order matters: create_iso uses
 * m_surface without a null test, and creases are marked through m_span_start, whose indices
 * adjust_face_range does not update.
 */
#include "geometry/ffstess/ffstess_impl.h"

#include "base/log/log.h"
#include "geometry/ffstess/ffstess_log.h"
#include "scene/element/scene_object_attr.h"

#include <cfloat>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace QV {
namespace FFSTESS {

// Text beyond 511 characters is cut off. The result is passed through "%s", so a percent sign in
// an object name is not read as a format again.
void log_warning(int number, const char* format, ...)
{
    if (!LOG::mod_log)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LOG::mod_log->warning(SYSTEM::M_FFST, LOG::ILogger::GEO, number, "%s", text);
}

void log_vdebug(const char* format, ...)
{
    if (!LOG::mod_log)
        return;
    char text[512];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LOG::mod_log->vdebug(SYSTEM::M_FFST, LOG::ILogger::GEO, "%s", text);
}

// Minimum above maximum, so the first point merged in by min and max sets both corners.
Bbox2d empty_range()
{
    return Bbox2d(Vector2d(DBL_MAX, DBL_MAX), Vector2d(-DBL_MAX, -DBL_MAX));
}

bool is_exactly_empty(const Bbox2d& box)
{
    return box.min.x == DBL_MAX && box.min.y == DBL_MAX && box.max.x == -DBL_MAX &&
           box.max.y == -DBL_MAX;
}

// m_surface points into the object's own surface list, so the object must outlive this one. An
// index past the end leaves it null, which check_surface reports.
Ffstess_impl::Ffstess_impl(SCENE::Object_tri* output, const SCENE::Object_ffs& object,
                           const GAPLIB::Gap_context* context, uint32_t surface, DB::Tag curve_tag,
                           const GAPLIB::Approx_evaluator& approx, const Bbox2d& range, bool grid)
    : m_output(output), m_object(object), m_context(context), m_surface_index(surface),
      m_surface(surface < object.get_surfaces().size() ? &object.get_surfaces()[surface] : nullptr),
      m_grid(grid)
{
    m_dist_ratio = context && context->get_approx().method == SCENE::Approx::DIST_RATIO;
    m_const[0] = approx.const_u;
    m_const[1] = m_dist_ratio ? 0.0f : approx.const_v;
    m_range = range;
    // Infinite bounds are cut to the surface's domain. A NaN bound survives, as std::max and
    // std::min return their first argument when the comparison fails, and check_surface then
    // refuses it.
    if (!is_exactly_empty(range) && m_surface) {
        m_range.min.x = std::max(range.min.x, m_surface->u_min);
        m_range.min.y = std::max(range.min.y, m_surface->v_min);
        m_range.max.x = std::min(range.max.x, m_surface->u_max);
        m_range.max.y = std::min(range.max.y, m_surface->v_max);
    }
    const ATTR::Attribute* map = object.get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    if (map && map->get_listsize() > 0 && map->get_type_code() == ATTR::TYPE_RLE_UINT_PTR &&
        map->get_values(0)) {
        // The attribute's value is itself a pointer to the run array. An empty array still sets
        // m_has_material, with m_material left at 0.
        const ATTR::Rle_uint_array* runs = nullptr;
        std::memcpy(&runs, map->get_values(0), sizeof runs);
        m_has_material = true;
        if (runs && runs->size() > 0)
            m_material = (*runs)[surface];
    }
    if (context && curve_tag.is_valid() && context->get_transaction()) {
        DB::Access<FFSCURVE::Curve_approx> loops(DB::Typed_tag<FFSCURVE::Curve_approx>(curve_tag),
                                                 context->get_transaction());
        if (const FFSCURVE::Curve_approx* approx_loops = loops.get_ptr())
            m_loops = approx_loops->m_loops;
    }
    // Counting stops at the first gap: spaces 0, 1 and 3 give 2.
    while (m_texture_spaces < 256 &&
           object.get_attributes().lookup(SCENE::ATTR_TEXTURE_0 + m_texture_spaces))
        ++m_texture_spaces;
}

const char* Ffstess_impl::object_name() const
{
    const char* name = m_context ? m_context->get_object_name() : nullptr;
    return name ? name : "<unnamed>";
}

const char* Ffstess_impl::check_surface()
{
    const char* problem = m_surface ? surface_problem(m_object, *m_surface) : "No such surface";
    if (!problem) {
        if (!(std::isfinite(m_range.min.x) && std::isfinite(m_range.min.y) &&
              std::isfinite(m_range.max.x) && std::isfinite(m_range.max.y)) &&
            !is_exactly_empty(m_range))
            problem = "Range not finite";
        const auto& curves = m_object.get_curves();
        // Added in 64 bits so that a large sum cannot wrap round and pass. The loop below indexes
        // the list and relies on this test.
        if (!problem && uint64_t(m_surface->first_curve) + m_surface->curve_count > curves.size())
            problem = "Curves beyond the object's list";
        for (uint32_t c = 0; !problem && c < m_surface->curve_count; ++c)
            problem = curve_problem(m_object, curves[m_surface->first_curve + c]);
    }
    if (problem)
        log_warning(20, "Surface %d of object %s cannot be tessellated: %s", int(m_surface_index),
                    object_name(), problem);
    return problem;
}

// Rounds degree times constant half up: degree 3 and constant 0.5 give 1.5, hence 2 lines. The
// result is at least 1, which lets create_iso use 0 to mean counts per span.
uint32_t Ffstess_impl::lines_per_segment(int dir) const
{
    if (m_dist_ratio)
        return 1;
    const uint32_t degree = dir == 0 ? m_surface->basis_u.degree : m_surface->basis_v.degree;
    const float product = float(degree) * std::max(0.0f, m_const[dir]);
    const double a = std::floor(double(product) + 0.5);
    const uint32_t segments = (dir == 0 ? m_surface->param_u : m_surface->param_v) - 1;
    // Thinned so that one direction never holds more than MAX_ISO_LINES lines.
    const double most = std::max(1.0, std::floor(double(MAX_ISO_LINES) / std::max(1u, segments)));
    // Negated so that a NaN product is caught too, before a conversion to uint32_t that would be
    // undefined. With 300 segments, most is 3.
    if (!(a <= most)) {
        log_warning(21, "Iso lines of surface %d of object %s thinned to %d per segment",
                    int(m_surface_index), object_name(), int(most));
        return uint32_t(most);
    }
    return a < 1 ? 1 : uint32_t(a);
}

void Ffstess_impl::create_iso()
{
    const double* k = m_object.get_parameters().data() + m_surface->param_index;
    for (int dir = 0; dir < 2; ++dir) {
        const uint32_t n = dir == 0 ? m_surface->param_u : m_surface->param_v;
        const double* values = k + (dir == 0 ? 0 : m_surface->param_u);
        const uint32_t uniform = m_span_lines[dir].empty() ? lines_per_segment(dir) : 0;
        std::vector<double>& iso = m_iso.iso[dir];
        iso.clear();
        // The three extra places are for the closing value and the two lines adjust_face_range may
        // add.
        iso.reserve(size_t(uniform) * (n - 1) + 3);
        m_span_start[dir].assign(n, 0);
        // Each span adds its start but not its end, so inner knots appear once: values 0, 1, 3
        // with two lines each give 0, 0.5, 1, 2, 3 and span starts 0, 2, 4.
        for (uint32_t s = 0; s + 1 < n; ++s) {
            const uint32_t a = uniform ? uniform : m_span_lines[dir][s];
            m_span_start[dir][s] = uint32_t(iso.size());
            for (uint32_t j = 0; j < a; ++j)
                iso.push_back(values[s] + j * ((values[s + 1] - values[s]) / a));
        }
        m_span_start[dir][n - 1] = uint32_t(iso.size());
        iso.push_back(values[n - 1]);
        m_iso.discon[dir].assign(iso.size(), false);
    }
    flag_discon_iso();
}

namespace {

// Too small when zero or below 1e-10 of the larger squared length; else normalised.
bool difference(const Vector3f& a, const Vector3f& b, Vector3f* d)
{
    *d = Vector3f(b.x - a.x, b.y - a.y, b.z - a.z);
    const float l = d->x * d->x + d->y * d->y + d->z * d->z;
    const float la = a.x * a.x + a.y * a.y + a.z * a.z, lb = b.x * b.x + b.y * b.y + b.z * b.z;
    // The limit grows with the distance from the origin: for points 1000 away, differences shorter
    // than 0.01 count as none.
    if (l == 0 || l < 1e-10f * std::max(la, lb))
        return false;
    d->normalize();
    return true;
}

bool kink(const Vector3f& p0, const Vector3f& p1, const Vector3f& p2)
{
    Vector3f d1, d2;
    if (!difference(p0, p1, &d1) || !difference(p1, p2, &d2))
        return false;
    // Both vectors have unit length, so this is the cosine of the turn, and the limit lies near
    // one degree. Coincident points have no direction and never count as a kink.
    return d1.x * d2.x + d1.y * d2.y + d1.z * d2.z < 0.9998477f;
}

} // namespace

// Neighbouring patches share their border control points: with three u knots and degree 3 a row
// has 7 points, and points 2, 3 and 4 are compared around shared column 3. One bent row marks the
// whole line.
void Ffstess_impl::flag_discon_iso()
{
    const uint32_t du = m_surface->basis_u.degree, dv = m_surface->basis_v.degree;
    const uint32_t row_length = (m_surface->param_u - 1) * du + 1;
    const uint32_t rows = (m_surface->param_v - 1) * dv + 1;
    const bool rational = m_surface->basis_u.rational;
    auto point = [&](uint32_t index) {
        Vector3f p = m_object.get_vectors()[m_surface->ctl_index + index];
        if (rational) {
            // Rational control points are stored multiplied by their weight, so they are divided
            // before directions are compared.
            const float w = m_object.get_weights()[m_surface->ctl_index + index];
            p = Vector3f(p.x / w, p.y / w, p.z / w);
        }
        return p;
    };
    if (m_surface->param_u >= 3) {
        for (uint32_t k = 1; k + 1 < m_surface->param_u; ++k) {
            const uint32_t c = k * du;
            for (uint32_t r = 0; r < rows; ++r) {
                const uint32_t at = r * row_length + c;
                if (kink(point(at - 1), point(at), point(at + 1))) {
                    m_iso.discon[0][m_span_start[0][k]] = true;
                    break;
                }
            }
        }
    }
    if (m_surface->param_v >= 3) {
        for (uint32_t k = 1; k + 1 < m_surface->param_v; ++k) {
            const uint32_t r = k * dv;
            for (uint32_t c = 0; c < row_length; ++c) {
                const uint32_t at = r * row_length + c;
                if (kink(point(at - row_length), point(at), point(at + row_length))) {
                    m_iso.discon[1][m_span_start[1][k]] = true;
                    break;
                }
            }
        }
    }
}

namespace {

void adjust_lower_border(std::vector<double>* iso, std::vector<bool>* flags, double b, bool trimmed)
{
    if (trimmed) {
        // Keeps exactly one iso below b: for 0, 1, 2, 3 and b = 2.5, i is 3 and 2, 3 remain. If
        // none lies below, b - 1 is added.
        size_t i = 0;
        while (i < iso->size() && (*iso)[i] < b)
            ++i;
        if (i >= 2) {
            iso->erase(iso->begin(), iso->begin() + long(i - 1));
            flags->erase(flags->begin(), flags->begin() + long(i - 1));
        } else if (i == 0) {
            iso->insert(iso->begin(), b - 1);
            flags->insert(flags->begin(), false);
        }
        return;
    }
    if (iso->empty() || !((*iso)[0] < b))
        return;
    size_t i = 0;
    while (i + 1 < iso->size() && (*iso)[i + 1] < b)
        ++i;
    // With isos 0, 1, 2, 3, b = 1.5 gives 1.5, 2, 3. The moved line has left its old place, so its
    // crease mark is cleared.
    if (i + 1 < iso->size() && (*iso)[i + 1] > b + 1e-9) {
        (*iso)[i] = b;
        (*flags)[i] = false;
        iso->erase(iso->begin(), iso->begin() + long(i));
        flags->erase(flags->begin(), flags->begin() + long(i));
    } else {
        // The next iso is within 1e-9 of b and serves as the border, keeping its mark; a separate
        // line would make a sliver cell. If all isos lie below b, the list ends up empty.
        iso->erase(iso->begin(), iso->begin() + long(i + 1));
        flags->erase(flags->begin(), flags->begin() + long(i + 1));
        if (!iso->empty() && (*iso)[0] > b)
            (*iso)[0] = b;
    }
}

void adjust_upper_border(std::vector<double>* iso, std::vector<bool>* flags, double t, bool trimmed)
{
    if (trimmed) {
        // k + 1: the number of isos not above t.
        size_t keep = 0;
        // Stops at the first iso above t, which is kept: t = 1.5 on 0, 1, 2, 3 leaves 0, 1, 2.
        while (keep < iso->size() && !((*iso)[keep] > t))
            ++keep;
        if (keep == iso->size()) {
            iso->push_back(t + 1);
            flags->push_back(false);
        } else {
            iso->resize(keep + 1);
            flags->resize(keep + 1);
        }
        return;
    }
    if (iso->empty() || !(iso->back() > t))
        return;
    while (!iso->empty() && iso->back() > t) {
        iso->pop_back();
        flags->pop_back();
    }
    if (iso->empty())
        return;
    const double x = iso->back();
    // The border gets its own line only when more than 1e-9 beyond the last iso, which is
    // otherwise moved onto t: 0, 1, 2, 3 with t = 2.5 becomes 0, 1, 2, 2.5.
    if (t - 1e-9 > x) {
        iso->push_back(t);
        flags->push_back(false);
    } else if (t > x) {
        iso->back() = t;
    }
}

} // namespace

void Ffstess_impl::adjust_face_range(bool trimmed)
{
    adjust_lower_border(&m_iso.iso[0], &m_iso.discon[0], m_range.min.x, trimmed);
    adjust_upper_border(&m_iso.iso[0], &m_iso.discon[0], m_range.max.x, trimmed);
    adjust_lower_border(&m_iso.iso[1], &m_iso.discon[1], m_range.min.y, trimmed);
    adjust_upper_border(&m_iso.iso[1], &m_iso.discon[1], m_range.max.y, trimmed);
}

} // namespace FFSTESS
} // namespace QV
