/*
 * Registers the free-form surface module and builds the static region list of an object; the
 * parameter-range helpers it defines are also used for dynamic regions. init installs both list
 * builders, and exit takes them out again. For each usable surface, a view of its control grid
 * first fixes the cells per segment and then estimates vertices and triangles; that order matters,
 * as the estimate depends on the density. A surface within the size limit, or one with
 * displacement, becomes one region, and a larger one is cut along segment borders.
 */
#include "geometry/ffsreg/ffsreg.h"

#include "geometry/ffsreg/ffsreg_dynamic.h"
#include "sched/data/data_module.h"

#include "base/log/log.h"
#include "geometry/ffscurve/ffscurve.h"
#include "geometry/gap/gap_builders.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "scene/element/scene_object_attr.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace QV {
namespace FFSREG {

namespace {
SYSTEM::Module_registration<Ffsreg_module> s_registration(SYSTEM::M_FFSR, "FFSREG", "FFSR");
}

// The bounds are reversed so that the first point taken in by min and max sets both corners. The
// same constants serve as a marker, for instance when intersect finds no overlap.
Bbox2d empty_range()
{
    Bbox2d box;
    box.min = qv::math::Vector<double, 2>(DBL_MAX, DBL_MAX);
    box.max = qv::math::Vector<double, 2>(-DBL_MAX, -DBL_MAX);
    return box;
}

// A range of zero width in either direction is empty, and through the negated comparisons so is
// one with a NaN bound.
bool is_empty_range(const Bbox2d& box) { return !(box.min.x < box.max.x) || !(box.min.y < box.max.y); }

// Ranges that miss each other in one direction give the marker for both. Ranges that only touch,
// such as 0 to 1 and 1 to 2, give 1 to 1, which is_empty_range still reports as empty.
Bbox2d intersect(const Bbox2d& a, const Bbox2d& b)
{
    Bbox2d out;
    out.min = qv::math::Vector<double, 2>(std::max(a.min.x, b.min.x), std::max(a.min.y, b.min.y));
    out.max = qv::math::Vector<double, 2>(std::min(a.max.x, b.max.x), std::min(a.max.y, b.max.y));
    if (out.min.x > out.max.x || out.min.y > out.max.y)
        return empty_range();
    return out;
}

// Grows *box by the surface's own range, whichever of its bounds is larger, and returns that box
// cut down to the control points of its curves. *box itself stays untrimmed, and it has to be
// empty_range() beforehand for a result about this surface alone.
Bbox2d get_trimmed_surface_range(Bbox2d* box, const SCENE::Object_ffs& object,
                                 const SCENE::Surface& surface)
{
    box->min.x = std::min(box->min.x, std::min(surface.u_min, surface.u_max));
    box->min.y = std::min(box->min.y, std::min(surface.v_min, surface.v_max));
    box->max.x = std::max(box->max.x, std::max(surface.u_min, surface.u_max));
    box->max.y = std::max(box->max.y, std::max(surface.v_min, surface.v_max));
    const auto& curves = object.get_curves();
    const auto& points = object.get_curve_points();
    const auto& weights = object.get_curve_weights();
    Bbox2d loops = empty_range();
    bool any = false;
    // The sum is made in 64 bits so that it cannot wrap, and the loop also ends with the array, so
    // a record pointing past it reads nothing there.
    for (uint64_t c = surface.first_curve;
         c < uint64_t(surface.first_curve) + surface.curve_count && c < curves.size(); ++c) {
        const SCENE::Curve& curve = curves[c];
        if (curve.type != 0 && curve.type != 2)
            continue;
        for (uint64_t k = curve.ctl_index;
             k < uint64_t(curve.ctl_index) + curve.ctl_count && k < points.size(); ++k) {
            double x = points[k].x, y = points[k].y;
            // Rational points are stored multiplied by their weight: (2, 1) with weight 2 stands
            // for (1, 0.5).
            if (curve.basis.rational && k < weights.size() && weights[k] != 0) {
                x /= weights[k];
                y /= weights[k];
            }
            loops.min.x = std::min(loops.min.x, x);
            loops.min.y = std::min(loops.min.y, y);
            loops.max.x = std::max(loops.max.x, x);
            loops.max.y = std::max(loops.max.y, y);
            any = true;
        }
    }
    return any ? intersect(*box, loops) : *box;
}


Tessellation_job_maker& tessellation_job_maker()
{
    static Tessellation_job_maker maker;
    return maker;
}

namespace {

const char* name_of(DB::Transaction* transaction, DB::Tag tag)
{
    const char* name = transaction ? transaction->tag_to_name(tag) : nullptr;
    return name ? name : "<unnamed>";
}

// The segment of the direction's values that holds t, and t's place in it; clamped to the
// first and last value.
void find_seg(double t, const double* values, uint32_t count, uint32_t* segment, double* fraction)
{
    const uint32_t last = count - 2;
    if (!(t > values[0])) {
        *segment = 0;
        *fraction = 0;
        return;
    }
    if (!(t < values[count - 1])) {
        *segment = last;
        *fraction = 1;
        return;
    }
    // *segment is read as a starting guess, which saves steps when ranges are looked up in rising
    // order. An inner value belongs to the segment it starts: with values 0, 1, 3, t = 1 gives
    // segment 1 at 0, and t = 2 gives segment 1 at (2 - 1) / (3 - 1) = 0.5.
    uint32_t s = std::min(*segment, last);
    while (s > 0 && values[s] > t)
        --s;
    while (s < last && values[s + 1] <= t)
        ++s;
    *segment = s;
    *fraction = (t - values[s]) / (values[s + 1] - values[s]);
}

// Measures one surface of the object and holds references to the object and the context, so both
// must outlive it. The constructor reads no control points or parameter values of the surface, so
// problem() can be asked before the methods that index the grid are used.
class Surface_view {
public:
    Surface_view(const SCENE::Object_ffs& object, uint32_t index,
                 const GAPLIB::Default_gap_context& context)
        : m_object(object), m_record(object.get_surfaces()[index]), m_context(context)
    {
        m_deg_u = m_record.basis_u.degree;
        m_deg_v = m_record.basis_v.degree;
        m_range = empty_range();
        m_trimmed = get_trimmed_surface_range(&m_range, object, m_record);
        m_displace = context.has_displacement() ? object.get_max_displace() : 0.0f;
    }

    const char* problem() const { return surface_problem(m_object, m_record); }

    void set_density()
    {
        const GAPLIB::Approx_evaluator& approx = m_context.get_approx();
        if (approx.method == SCENE::Approx::DIST_RATIO) {
            m_subdiv_u = m_subdiv_v = 1;
        } else if (approx.method == SCENE::Approx::PARAMETRIC) {
            // Rounds degree times constant to the nearest whole number: degree 3 at 0.5 gives 1.5
            // and so 2 cells. Negative constants count as 0 and end up at 1 cell through the lower
            // bound below.
            m_subdiv_u = uint32_t(std::floor(double(float(m_deg_u) * std::max(0.0f, approx.const_u)) + 0.5));
            m_subdiv_v = uint32_t(std::floor(double(float(m_deg_v) * std::max(0.0f, approx.const_v)) + 0.5));
        } else {
            // A length of 0 or less gives no finite density: one cell per segment.
            const float c = approx.const_u;
            m_subdiv_u = c > 0 ? density(get_length(true) / c, m_record.param_u) : 1;
            m_subdiv_v = c > 0 ? density(get_length(false) / c, m_record.param_v) : 1;
        }
        // estimate divides by these, so they must not be 0.
        m_subdiv_u = std::max<uint32_t>(m_subdiv_u, 1);
        m_subdiv_v = std::max<uint32_t>(m_subdiv_v, 1);
    }

    // Spreads the cells wanted along the whole surface over its segments: 33.3 cells over 5 values
    // are rounded up to 34 and divided by 4 segments, giving 8.
    static uint32_t density(float cells, uint32_t values)
    {
        // Bounded so that estimates stay within 32 bits.
        const double c = std::min(std::ceil(double(cells)), 65536.0);
        uint32_t n = c > 0 ? uint32_t(c) : 0;
        if (values > 2)
            n /= values - 1;
        return n;
    }

    uint32_t row_length() const { return (m_record.param_u - 1) * m_deg_u + 1; }
    uint32_t rows() const { return (m_record.param_v - 1) * m_deg_v + 1; }
    bool rational() const { return m_record.basis_u.rational || m_record.basis_v.rational; }

    GAPLIB::Vector3f point(uint32_t column, uint32_t row) const
    {
        const uint32_t k = m_record.ctl_index + row * row_length() + column;
        const SCENE::Vector3& v = m_object.get_vectors()[k];
        if (rational()) {
            const float w = m_object.get_weights()[k];
            if (w != 0)
                return GAPLIB::Vector3f(v.x / w, v.y / w, v.z / w);
        }
        return GAPLIB::Vector3f(v.x, v.y, v.z);
    }

    // Outside LENGTH_PIXEL this is the plain distance in object space. Otherwise both points go to
    // camera space, are cut at the near plane, projected and clamped to the view window, so parts
    // out of view add no length. The points are passed by value because they are moved on the way.
    float pair_length(GAPLIB::Vector3f p, GAPLIB::Vector3f q) const
    {
        if (m_context.get_approx().method != SCENE::Approx::LENGTH_PIXEL) {
            const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
            return std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        p = GAPLIB::transform_point(m_context.m_obj2cam, p);
        q = GAPLIB::transform_point(m_context.m_obj2cam, q);
        const CAMERA::Camera* camera = m_context.m_view.m_camera.get_ptr();
        const float near_distance = camera ? camera->get_clip_min() : 0.0f;
        const bool p_front = p.z + near_distance < 0, q_front = q.z + near_distance < 0;
        if (!p_front && !q_front)
            return 0.0f;
        // Moves b along the line to f until it lies on the near plane. With the plane at distance
        // 1, f.z = -3 and b.z = 1, t is (-1 + 3) / (1 + 3) = 0.5 and the new z is -1.
        auto onto_plane = [near_distance](const GAPLIB::Vector3f& f, GAPLIB::Vector3f* b) {
            const float t = f.z != b->z ? (-near_distance - f.z) / (b->z - f.z) : 0.5f;
            *b = GAPLIB::Vector3f(t * b->x + (1 - t) * f.x, t * b->y + (1 - t) * f.y, -near_distance);
        };
        if (!p_front)
            onto_plane(q, &p);
        if (!q_front)
            onto_plane(p, &q);
        const float(&w)[2][2] = m_context.m_view.m_frustum;
        for (GAPLIB::Vector3f* v : {&p, &q}) {
            if (!(camera && camera->get_orthographic()) && v->z != 0 && v->z != 1) {
                v->x *= -1 / v->z;
                v->y *= -1 / v->z;
            }
            v->x = std::min(std::max(v->x, w[0][0]), w[0][1]);
            v->y = std::min(std::max(v->y, w[1][0]), w[1][1]);
        }
        return std::sqrt((p.x - q.x) * (p.x - q.x) + (p.y - q.y) * (p.y - q.y));
    }

    // The longest row (u) or column (v) of the control grid.
    float get_length(bool along_u) const
    {
        const uint32_t lines = along_u ? rows() : row_length();
        const uint32_t length = along_u ? row_length() : rows();
        if (lines == 0 || length < 2)
            return 0.0f;
        float longest = 0;
        for (uint32_t l = 0; l < lines; ++l) {
            float sum = 0;
            for (uint32_t k = 0; k + 1 < length; ++k)
                sum += along_u ? pair_length(point(k, l), point(k + 1, l))
                               : pair_length(point(l, k), point(l, k + 1));
            longest = std::max(longest, sum);
        }
        return longest;
    }

    // Counts the cells of the part of range that survives trimming, and sets lo and hi to its
    // segments, with hi one past the last. On false no output is written, so callers must set them
    // beforehand.
    bool estimate(uint32_t* triangles, uint32_t* vertices, uint32_t lo[2], uint32_t hi[2],
                  const Bbox2d& range) const
    {
        const Bbox2d r = is_empty_range(m_trimmed) ? range : intersect(range, m_trimmed);
        if (!(r.min.x < r.max.x) || !(r.min.y < r.max.y))
            return false;
        const double* u = m_object.get_parameters().data() + m_record.param_index;
        const double* v = u + m_record.param_u;
        double f0, f1, g0, g1;
        lo[0] = lo[1] = 0;
        find_seg(r.min.x, u, m_record.param_u, &lo[0], &f0);
        hi[0] = lo[0];
        find_seg(r.max.x, u, m_record.param_u, &hi[0], &f1);
        // A range ending exactly on a border does not take in the next segment: for values 0, 1,
        // 2, an end at 1 leaves hi at 1, and an end at 1.5 makes it 2.
        if (f1 > 1e-16)
            ++hi[0];
        find_seg(r.min.y, v, m_record.param_v, &lo[1], &g0);
        hi[1] = lo[1];
        find_seg(r.max.y, v, m_record.param_v, &hi[1], &g1);
        if (g1 > 1e-16)
            ++hi[1];
        const double su = m_subdiv_u, sv = m_subdiv_v;
        // nu and nv are the whole cells, as fractions of a segment, lying outside the range at
        // either end. With 4 cells per segment and a range from 0.3 to 0.6 of one segment, one
        // cell is dropped on each side, so 1 - 0.25 - 0.25 = 0.5 segment or 2 cells remain.
        double nu = std::floor(su * f0) / su, nv = std::floor(sv * g0) / sv;
        if (f1 > 1e-16)
            nu += std::floor((1 - f1) * su) / su;
        if (g1 > 1e-16)
            nv += std::floor((1 - g1) * sv) / sv;
        const double cu = double(hi[0] - lo[0]) - nu, cv = double(hi[1] - lo[1]) - nv;
        const double verts = su * (cu * cv) * sv + su * cu + sv * cv;
        const double tris = 2 * std::trunc(cu * cv * su * sv);
        *vertices = uint32_t(std::min(verts, 4294967295.0));
        *triangles = uint32_t(std::min(tris, 4294967295.0));
        return true;
    }

    // hi is one past the last segment, so its first control column still belongs to the range: at
    // degree 3, segments 1 up to 2 use columns 3 to 6.
    void extend_by_controls(const uint32_t lo[2], const uint32_t hi[2], GAP::Bbox3f* box) const
    {
        for (uint32_t r = m_deg_v * lo[1]; r <= m_deg_v * hi[1] && r < rows(); ++r)
            for (uint32_t c = m_deg_u * lo[0]; c <= m_deg_u * hi[0] && c < row_length(); ++c) {
                const GAPLIB::Vector3f p = point(c, r);
                for (int i = 0; i < 3; ++i) {
                    box->min[i] = std::min(box->min[i], p[i]);
                    box->max[i] = std::max(box->max[i], p[i]);
                }
            }
    }

    Bbox2d segment_box(uint32_t u_lo, uint32_t v_lo, uint32_t u_hi, uint32_t v_hi) const
    {
        const double* u = m_object.get_parameters().data() + m_record.param_index;
        const double* v = u + m_record.param_u;
        Bbox2d b;
        b.min = qv::math::Vector<double, 2>(u[u_lo], v[v_lo]);
        b.max = qv::math::Vector<double, 2>(u[u_hi], v[v_hi]);
        return b;
    }

    const SCENE::Object_ffs& m_object;
    const SCENE::Surface& m_record;
    const GAPLIB::Default_gap_context& m_context;
    uint32_t m_deg_u = 1, m_deg_v = 1;
    uint32_t m_subdiv_u = 1, m_subdiv_v = 1;
    Bbox2d m_range, m_trimmed;
    float m_displace = 0;
};

GAP::Bbox3f grown(GAP::Bbox3f box, float by)
{
    for (int i = 0; i < 3; ++i) {
        box.min[i] -= by;
        box.max[i] += by;
    }
    return box;
}

class Static_region_creation {
public:
    Static_region_creation(const DB::Access<SCENE::Object_ffs>& object,
                           const GAPLIB::Default_gap_context& context)
        : m_access(object), m_object(*object.get_ptr()), m_context(context),
          m_max_region_size(GAPLIB::get_approx_settings().static_region_size)
    {
        // The map is used only if the attribute has the expected type and a value. That value is
        // itself a pointer, copied out bytewise from the attribute's storage, and the map behind
        // it is not owned here.
        const ATTR::Attribute* map = m_object.get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
        if (map && map->get_listsize() > 0 && map->get_type_code() == ATTR::TYPE_RLE_UINT_PTR &&
            map->get_values(0))
            std::memcpy(&m_material_map, map->get_values(0), sizeof m_material_map);
    }

    GAP::Static_region_list* run();

private:
    uint32_t material_of(uint32_t surface) const
    {
        if (!m_material_map || m_material_map->size() == 0)
            return 0;
        return (*m_material_map)[surface];
    }
    DB::Tag make_job(uint32_t surface, DB::Tag curve_job, const Bbox2d& range,
                     const Surface_view& view)
    {
        const uint32_t region = m_region_count++;
        const Tessellation_job_maker& maker = tessellation_job_maker();
        if (!maker)
            return DB::Tag();
        return maker(m_access.get_transaction(), m_access.get_tag(), m_context, surface, curve_job,
                     region, range, view.m_subdiv_u / view.m_deg_u, view.m_subdiv_v / view.m_deg_v);
    }
    void split(GAP::Static_region_list* list, const Surface_view& view, uint32_t surface,
               DB::Tag curve_job, uint32_t max_patches, uint32_t u_lo, uint32_t v_lo,
               uint32_t u_hi, uint32_t v_hi);

    const DB::Access<SCENE::Object_ffs>& m_access;
    const SCENE::Object_ffs& m_object;
    const GAPLIB::Default_gap_context& m_context;
    uint32_t m_max_region_size;
    const ATTR::Rle_uint_array* m_material_map = nullptr;
    uint32_t m_region_count = 0;
};

void Static_region_creation::split(GAP::Static_region_list* list, const Surface_view& view,
                                   uint32_t surface, DB::Tag curve_job, uint32_t max_patches,
                                   uint32_t u_lo0, uint32_t v_lo0, uint32_t u_hi0, uint32_t v_hi0)
{
    // Ranges still to be cut, the upper half on top so that it comes first; no recursion.
    struct Range {
        uint32_t u_lo, v_lo, u_hi, v_hi;
    };
    std::vector<Range> stack = {{u_lo0, v_lo0, u_hi0, v_hi0}};
    while (!stack.empty()) {
        const Range r = stack.back();
        stack.pop_back();
        const uint32_t du = r.u_hi - r.u_lo, dv = r.v_hi - r.v_lo;
        // Halves the longer side, u on a tie, until a piece has at most max_patches patches. A 5
        // by 3 range with a limit of 4 first becomes 2 by 3 and 3 by 3. The product is taken in 64
        // bits to avoid wrapping, and a single patch is not cut further.
        if (uint64_t(du) * dv > max_patches && (du > 1 || dv > 1)) {
            if (du < dv) {
                const uint32_t mid = r.v_lo + dv / 2;
                stack.push_back({r.u_lo, r.v_lo, r.u_hi, mid});
                stack.push_back({r.u_lo, mid, r.u_hi, r.v_hi});
            } else {
                const uint32_t mid = r.u_lo + du / 2;
                stack.push_back({r.u_lo, r.v_lo, mid, r.v_hi});
                stack.push_back({mid, r.v_lo, r.u_hi, r.v_hi});
            }
            continue;
        }
        const Bbox2d b = view.segment_box(r.u_lo, r.v_lo, r.u_hi, r.v_hi);
        // estimate narrows these to the trimmed segments, which then bound the box; starting them
        // at the cut range keeps them usable if it finds no overlap.
        uint32_t lo[2] = {r.u_lo, r.v_lo}, hi[2] = {r.u_hi, r.v_hi};
        uint32_t triangles = 0, vertices = 0;
        view.estimate(&triangles, &vertices, lo, hi, b);
        if (vertices > m_max_region_size && LOG::mod_log)
            LOG::mod_log->vdebug(SYSTEM::M_FFSR, LOG::ILogger::GEO,
                                 "Number of vertices %d exceeds max region size %d.", int(vertices),
                                 int(m_max_region_size));
        const Bbox2d range = is_empty_range(view.m_trimmed) ? empty_range() : intersect(b, view.m_trimmed);
        const DB::Tag job = make_job(surface, curve_job, range, view);
        GAP::Bbox3f box = GAP::empty_bbox();
        view.extend_by_controls(lo, hi, &box);
        const SCENE::Bbox& motion = m_object.get_bbox_m();
        list->append(GAP::Static_region(grown(box, view.m_displace), GAP::Bbox3f(motion.min, motion.max),
                                        job, triangles, material_of(surface)));
    }
}

GAP::Static_region_list* Static_region_creation::run()
{
    GAP::Static_region_list* list = new GAP::Static_region_list;
    if (m_object.get_vectors().empty() || m_object.get_surfaces().empty())
        return list;
    DB::Transaction* transaction = m_access.get_transaction();
    const char* name = name_of(transaction, m_access.get_tag());
    for (uint32_t i = 0; i < m_object.get_surfaces().size(); ++i) {
        Surface_view view(m_object, i, m_context);
        if (const char* problem = view.problem()) {
            if (LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_FFSR, LOG::ILogger::GEO, 2,
                                      "%s: skipped surface %d of object %s.", problem, int(i), name);
            continue;
        }
        if (is_empty_range(view.m_trimmed))
            continue;
        view.set_density();
        // Made once per surface and shared by its pieces.
        const DB::Tag curve_job =
            transaction ? FFSCURVE::Ffscurve_module::create_curve_approximation_job(
                              transaction, m_access.get_tag(), m_context, i)
                        : DB::Tag();
        uint32_t lo[2] = {0, 0}, hi[2] = {0, 0};
        uint32_t triangles = 0, vertices = 0;
        view.estimate(&triangles, &vertices, lo, hi, view.m_range);
        if (LOG::mod_log)
            LOG::mod_log->vdebug(SYSTEM::M_FFSR, LOG::ILogger::GEO,
                                 "Expected %d triangles and %d vertices of surface %d of object %s, tag %d.",
                                 int(triangles), int(vertices), int(i), name,
                                 int(m_access.get_tag().get_uint()));
        if (vertices > m_max_region_size && !m_context.has_displacement()) {
            if (LOG::mod_log)
                LOG::mod_log->vdebug(SYSTEM::M_FFSR, LOG::ILogger::GEO,
                                     "Splitting surface into static regions: ");
            // A patch has at most (m_subdiv_u + 1) * (m_subdiv_v + 1) vertices: with a limit of
            // 1000 and 9 by 9 cells that allows 1000 / 100 = 10 patches a piece. If one patch
            // alone is above the limit, the result is 0 and is raised to 1, the smallest piece
            // there is.
            uint32_t max_patches = m_max_region_size / ((view.m_subdiv_u + 1) * (view.m_subdiv_v + 1));
            if (max_patches == 0)
                max_patches = 1;
            split(list, view, i, curve_job, max_patches, lo[0], lo[1], hi[0], hi[1]);
            continue;
        }
        const DB::Tag job = make_job(i, curve_job, view.m_trimmed, view);
        const SCENE::Bbox& b = m_object.get_bbox();
        const SCENE::Bbox& motion = m_object.get_bbox_m();
        list->append(GAP::Static_region(grown(GAP::Bbox3f(b.min, b.max), view.m_displace),
                                        GAP::Bbox3f(motion.min, motion.max), job, triangles,
                                        material_of(i)));
    }
    return list;
}

} // namespace

SYSTEM::Module_registration_entry* Ffsreg_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

// The factory is registered so that dynamic regions can be created again by class id when they are
// read back; without the data module that step is skipped. The two builders are installed either
// way.
bool Ffsreg_module::init()
{
    GAP::Dynamic_region_list::register_region_class(Ffs_dynamic_region::CLASS_ID);
    if (DATA::mod_data)
        if (SERIAL::Deserialization_manager* manager = DATA::mod_data->get_deserialization_manager())
            manager->register_class(Ffs_dynamic_region::CLASS_ID, &Ffs_dynamic_region::factory);
    GAP::get_builders().ffs_static = &Ffsreg_module::create_static_region_list;
    GAP::get_builders().ffs_dynamic = &create_dynamic_region_list;
    return true;
}

// Clears the builders so that they are not called through after the module has shut down; the
// class registrations are not undone here.
void Ffsreg_module::exit()
{
    GAP::get_builders().ffs_static = nullptr;
    GAP::get_builders().ffs_dynamic = nullptr;
}

// Returns a new list, empty when the object cannot be accessed. The access must stay alive until
// run returns, as the builder refers to it.
GAP::Static_region_list* Ffsreg_module::create_static_region_list(const GAPLIB::Default_gap_context& context)
{
    DB::Access<SCENE::Object_ffs> object(DB::Typed_tag<SCENE::Object_ffs>(context.m_object.get_tag()),
                                         context.get_transaction());
    if (!object.get_ptr())
        return new GAP::Static_region_list;
    return Static_region_creation(object, context).run();
}

} // namespace FFSREG
} // namespace QV
