/*
 * Turns the surfaces of a free-form object into parameter boxes, and answers bounds, splits and
 * tessellations of those boxes later. Creation tests each usable surface against the camera
 * criterion as a whole and, if it is too coarse, cuts it into Bezier patches that are halved until
 * accepted or a limit is reached. A region adds only a surface index and a parameter box to its
 * base, so later calls read the control points again from the object they are handed. Splitting a
 * region yields a kit of two halves, and splitting a kit part yields another kit.
 */
#include "geometry/ffsreg/ffsreg_dynamic.h"

#include "base/log/log.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace QV {
namespace FFSREG {

namespace {

// Blending is done in this form, because a rational point comes out right only when coordinates
// and weight are interpolated together and divided at the end.
typedef std::array<double, 4> H; // weighted x, y, z and the weight

// A view of one surface's control points and parameter values that copies neither, so the object
// must outlive it. Neighbouring segments share their border column or row: 3 u values at degree 3
// make 2 segments and (3 - 1) * 3 + 1 = 7 columns.
struct Grid {
    const SCENE::Object_ffs& object;
    const SCENE::Surface& s;
    uint32_t du, dv, cols, rows;
    bool rational;
    const double* u;
    const double* v;

    Grid(const SCENE::Object_ffs& o, const SCENE::Surface& surface)
        : object(o), s(surface), du(surface.basis_u.degree), dv(surface.basis_v.degree),
          cols((surface.param_u - 1) * du + 1), rows((surface.param_v - 1) * dv + 1),
          rational(surface.basis_u.rational || surface.basis_v.rational),
          u(o.get_parameters().data() + surface.param_index), v(u + surface.param_u)
    {
    }
    H stored(uint32_t c, uint32_t r) const
    {
        const uint32_t k = s.ctl_index + r * cols + c;
        const SCENE::Vector3& p = object.get_vectors()[k];
        return {p.x, p.y, p.z, rational ? double(object.get_weights()[k]) : 1.0};
    }
    GAPLIB::Vector3f euclidean(uint32_t c, uint32_t r) const
    {
        const H h = stored(c, r);
        const double w = h[3] != 0 ? h[3] : 1.0;
        return GAPLIB::Vector3f(float(h[0] / w), float(h[1] / w), float(h[2] / w));
    }
    // The segment holding t in a direction's values, and t's place in it.
    static uint32_t segment(const double* values, uint32_t count, double t, double* f)
    {
        // A value on an inner border belongs to the segment that starts there, while the last
        // value stays in the last segment. With values 0, 1, 2, t = 1 gives segment 1 at place 0,
        // and t = 2 gives segment 1 at place 1. At least two values are needed.
        uint32_t s = 0;
        while (s + 2 < count && values[s + 1] <= t)
            ++s;
        // Repeated values give a span of 0, which cannot be divided by, so the place is then 0; a
        // t outside the values is clamped.
        const double span = values[s + 1] - values[s];
        *f = span > 0 ? std::min(1.0, std::max(0.0, (t - values[s]) / span)) : 0.0;
        return s;
    }
};

// Takes the points by value because each round overwrites them with blends of neighbours, until
// p[0] holds the point at t. The x values 0, 2, 4 at t = 0.5 become 1, 3 and then 2.
H casteljau(std::vector<H> p, double t)
{
    for (size_t n = p.size(); n > 1; --n)
        for (size_t i = 0; i + 1 < n; ++i)
            for (int c = 0; c < 4; ++c)
                p[i][c] = (1 - t) * p[i][c] + t * p[i + 1][c];
    return p[0];
}

void extend(GAP::Bbox3f* box, const GAPLIB::Vector3f& p)
{
    for (int i = 0; i < 3; ++i) {
        box->min[i] = std::min(box->min[i], p[i]);
        box->max[i] = std::max(box->max[i], p[i]);
    }
}

const SCENE::Object_ffs* ffs_of(const DB::Access<SCENE::Object>& object)
{
    return dynamic_cast<const SCENE::Object_ffs*>(object.get_ptr());
}

} // namespace

Parametric_tessellator& parametric_tessellator()
{
    static Parametric_tessellator tessellator;
    return tessellator;
}

// Blends du + 1 points in each of dv + 1 rows at fu, then blends the resulting column at fv. The
// weights are carried through both passes and divided out once.
GAPLIB::Vector3f evaluate_surface(const SCENE::Object_ffs& object, uint32_t surface, double u,
                                  double v)
{
    if (surface >= object.get_surfaces().size() ||
        surface_problem(object, object.get_surfaces()[surface]))
        return GAPLIB::Vector3f();
    const Grid g(object, object.get_surfaces()[surface]);
    double fu = 0, fv = 0;
    const uint32_t su = Grid::segment(g.u, g.s.param_u, u, &fu);
    const uint32_t sv = Grid::segment(g.v, g.s.param_v, v, &fv);
    std::vector<H> column;
    for (uint32_t r = 0; r <= g.dv; ++r) {
        std::vector<H> row;
        for (uint32_t c = 0; c <= g.du; ++c)
            row.push_back(g.stored(su * g.du + c, sv * g.dv + r));
        column.push_back(casteljau(row, fu));
    }
    const H h = casteljau(column, fv);
    const double w = h[3] != 0 ? h[3] : 1.0;
    return GAPLIB::Vector3f(float(h[0] / w), float(h[1] / w), float(h[2] / w));
}

// Relies on a Bezier patch lying in the hull of its control points, which holds for positive
// weights, so the box may be larger than the surface but does not cut it. When the result is
// false, the box is left as it was.
bool bound_range(const SCENE::Object_ffs& object, uint32_t surface, const Bbox2d& range,
                 const GAP::Matrix4x4d* transform, GAP::Bbox3f* box)
{
    if (surface >= object.get_surfaces().size() ||
        surface_problem(object, object.get_surfaces()[surface]))
        return false;
    const Grid g(object, object.get_surfaces()[surface]);
    double f = 0;
    const uint32_t u0 = Grid::segment(g.u, g.s.param_u, range.min.x, &f);
    const uint32_t u1 = Grid::segment(g.u, g.s.param_u, range.max.x, &f);
    const uint32_t v0 = Grid::segment(g.v, g.s.param_v, range.min.y, &f);
    const uint32_t v1 = Grid::segment(g.v, g.s.param_v, range.max.y, &f);
    // A range that ends exactly where a segment starts does not reach into it.
    const uint32_t u_end = (u1 > u0 && range.max.x <= g.u[u1]) ? u1 - 1 : u1;
    // For values 0, 1, 2, a range ending at 1 finds segment 1 but is pulled back to segment 0. The
    // test v1 > v0 keeps a range of zero width from ending before it starts.
    const uint32_t v_end = (v1 > v0 && range.max.y <= g.v[v1]) ? v1 - 1 : v1;
    for (uint32_t r = v0 * g.dv; r <= (v_end + 1) * g.dv; ++r)
        for (uint32_t c = u0 * g.du; c <= (u_end + 1) * g.du; ++c) {
            GAPLIB::Vector3f p = g.euclidean(c, r);
            if (transform)
                p = GAPLIB::transform_point(*transform, p);
            extend(box, p);
        }
    return true;
}

namespace {

SCENE::Object_tri* grid_tessellation(const SCENE::Object_ffs& object, uint32_t surface,
                                     const Bbox2d& range, uint32_t level)
{
    // The level counts doublings: level 3 gives a constant of 8. The remainder keeps the shift
    // below 32, so level 32 starts again at 1.
    const float constant = float(uint64_t(1) << (level % 32));
    if (const Parametric_tessellator& tessellator = parametric_tessellator())
        return tessellator(object, surface, range, constant);
    SCENE::Object_tri* mesh = new SCENE::Object_tri;
    if (surface >= object.get_surfaces().size() ||
        surface_problem(object, object.get_surfaces()[surface]) || !(range.min.x < range.max.x) ||
        !(range.min.y < range.max.y))
        return mesh;
    const uint32_t n = uint32_t(std::min(constant, 64.0f));
    for (uint32_t j = 0; j <= n; ++j)
        for (uint32_t i = 0; i <= n; ++i) {
            const double u = range.min.x + (range.max.x - range.min.x) * i / n;
            const double v = range.min.y + (range.max.y - range.min.y) * j / n;
            const GAPLIB::Vector3f p = evaluate_surface(object, surface, u, v);
            mesh->add_vector(SCENE::make_vector3(p.x, p.y, p.z));
        }
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            // Corner numbers follow the order in which the points were added, u fastest. For n =
            // 2, i = 1, j = 0 they are a = 1, b = 2, c = 4, d = 5, and both triangles share the
            // diagonal from a to d and turn the same way.
            const uint32_t a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
            mesh->add_tri(SCENE::Tri{{a, b, d}});
            mesh->add_tri(SCENE::Tri{{a, d, c}});
        }
    return mesh;
}

} // namespace

Ffs_region_kit::Ffs_region_kit(const SCENE::Object_ffs& object, uint32_t surface,
                               const Bbox2d& range, bool has_motion, bool linear_motion)
    : Region_kit(2, has_motion, linear_motion), m_surface(surface), m_range(range)
{
    const GAPLIB::Vector3f p00 = evaluate_surface(object, surface, range.min.x, range.min.y);
    const GAPLIB::Vector3f p10 = evaluate_surface(object, surface, range.max.x, range.min.y);
    const GAPLIB::Vector3f p01 = evaluate_surface(object, surface, range.min.x, range.max.y);
    auto sq = [](const GAPLIB::Vector3f& a, const GAPLIB::Vector3f& b) {
        const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
        return x * x + y * y + z * z;
    };
    // Squared lengths order like lengths, so no root is taken. With edges of 2 along u and 3 along
    // v, 9 > 4 selects v. A tie selects u, as does a misfit surface, whose corners all come out as
    // zero.
    m_split_dir = sq(p01, p00) > sq(p10, p00) ? 1 : 0;
}

// The middle is computed alike for both parts, so they meet without a gap. With 0 to 1 in the
// split direction, part 0 is 0 to 0.5 and any other part number is 0.5 to 1.
Bbox2d Ffs_region_kit::part_range(uint32_t part) const
{
    Bbox2d r = m_range;
    const double mid = (m_range.min[m_split_dir] + m_range.max[m_split_dir]) / 2;
    if (part == 0)
        r.max[m_split_dir] = mid;
    else
        r.min[m_split_dir] = mid;
    return r;
}

GAP::Region_kit* Ffs_region_kit::split(const DB::Access<SCENE::Object>& object,
                                       const GAP::Region_data*, uint32_t part) const
{
    const SCENE::Object_ffs* ffs = ffs_of(object);
    if (!ffs)
        return nullptr;
    return new Ffs_region_kit(*ffs, m_surface, part_range(part), m_has_motion, m_linear_motion);
}

// The part boxes are emptied first because bound_range only extends them; for another kind of
// object or a misfit surface they stay empty. The motion boxes are not written.
void Ffs_region_kit::get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                              const GAP::Matrix4x4d* transform, GAP::Bbox3f* part_bboxes,
                              GAP::Bbox3f*) const
{
    const SCENE::Object_ffs* ffs = ffs_of(object);
    for (uint32_t i = 0; i < m_parts; ++i) {
        part_bboxes[i] = GAP::empty_bbox();
        if (ffs)
            bound_range(*ffs, m_surface, part_range(i), transform, &part_bboxes[i]);
    }
}

void Ffs_region_kit::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_FFSR, LOG::ILogger::GEO, "Ffs_region_kit with %d regions",
                            int(m_parts));
}

SCENE::Object_tri* Ffs_region_kit::tessellate(const DB::Access<SCENE::Object>& object,
                                              const GAP::Region_data*, uint32_t part,
                                              uint32_t level) const
{
    const SCENE::Object_ffs* ffs = ffs_of(object);
    if (!ffs)
        return new SCENE::Object_tri;
    return grid_tessellation(*ffs, m_surface, part_range(part), level);
}

// The base part comes first, then the surface and the four bounds; deserialize must read the same
// fields in the same order and widths. The result is the address just past this object.
const SERIAL::Serializable* Ffs_dynamic_region::serialize(SERIAL::Serializer* serializer) const
{
    Dynamic_region::serialize(serializer);
    serializer->write(static_cast<SERIAL::u32>(m_surface));
    serializer->write(m_range.min.x);
    serializer->write(m_range.min.y);
    serializer->write(m_range.max.x);
    serializer->write(m_range.max.y);
    return this + 1;
}

SERIAL::Serializable* Ffs_dynamic_region::deserialize(SERIAL::Deserializer* deserializer)
{
    Dynamic_region::deserialize(deserializer);
    SERIAL::u32 surface = 0;
    deserializer->read(&surface);
    m_surface = surface;
    deserializer->read(&m_range.min.x);
    deserializer->read(&m_range.min.y);
    deserializer->read(&m_range.max.x);
    deserializer->read(&m_range.max.y);
    return this + 1;
}

GAP::Region_kit* Ffs_dynamic_region::split(const DB::Access<SCENE::Object>& object,
                                           const GAP::Region_data*) const
{
    const SCENE::Object_ffs* ffs = ffs_of(object);
    if (!ffs)
        return nullptr;
    return new Ffs_region_kit(*ffs, m_surface, m_range, has_motion, linear_motion);
}

void Ffs_dynamic_region::get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* bbox,
                                  GAP::Bbox3f*) const
{
    if (const SCENE::Object_ffs* ffs = ffs_of(object))
        bound_range(*ffs, m_surface, m_range, transform, bbox);
}

SCENE::Object_tri* Ffs_dynamic_region::tessellate(const DB::Access<SCENE::Object>& object,
                                                  const GAP::Region_data*, uint32_t level) const
{
    const SCENE::Object_ffs* ffs = ffs_of(object);
    if (!ffs)
        return new SCENE::Object_tri;
    return grid_tessellation(*ffs, m_surface, m_range, level);
}

namespace {

// One patch: (du + 1) x (dv + 1) weighted points, u fastest.
struct Patch {
    Bbox2d box;
    std::vector<H> points;
    uint32_t depth;
};

// Builds the region list of one object. It keeps references to the access and the context, so both
// must live until run returns.
class Dynamic_region_creation {
public:
    Dynamic_region_creation(const DB::Access<SCENE::Object_ffs>& object,
                            const GAPLIB::Dynamic_region_context& context)
        : m_access(object), m_object(*object.get_ptr()), m_context(context),
          m_criterion(context.m_approx)
    {
    }

    GAP::Dynamic_region_list* run()
    {
        GAP::Dynamic_region_list* list = new GAP::Dynamic_region_list;
        if (m_object.get_vectors().empty() || m_object.get_surfaces().empty())
            return list;
        const char* name = m_access.get_transaction()
                               ? m_access.get_transaction()->tag_to_name(m_access.get_tag())
                               : nullptr;
        for (uint32_t i = 0; i < m_object.get_surfaces().size(); ++i) {
            const SCENE::Surface& s = m_object.get_surfaces()[i];
            if (const char* problem = surface_problem(m_object, s)) {
                if (LOG::mod_log)
                    LOG::mod_log->warning(SYSTEM::M_FFSR, LOG::ILogger::GEO, 1,
                                          "%s: skipped surface %d of object %s.", problem, int(i),
                                          name ? name : "<unnamed>");
                continue;
            }
            const Grid g(m_object, s);
            GAP::Bbox3f test;
            // With a single surface the object's own box serves, which saves a walk over the grid.
            // With several, that box would make a small surface look as large as the whole, so
            // each is measured by its own points.
            if (m_object.get_surfaces().size() == 1) {
                const SCENE::Bbox& b = m_object.get_bbox();
                test.min = to_camera(GAPLIB::Vector3f(b.min.x, b.min.y, b.min.z));
                test.max = to_camera(GAPLIB::Vector3f(b.max.x, b.max.y, b.max.z));
            } else {
                GAP::Bbox3f local = GAP::empty_bbox();
                for (uint32_t r = 0; r < g.rows; ++r)
                    for (uint32_t c = 0; c < g.cols; ++c)
                        extend(&local, g.euclidean(c, r));
                test.min = to_camera(local.min);
                test.max = to_camera(local.max);
            }
            Bbox2d range = empty_range();
            const Bbox2d trimmed = get_trimmed_surface_range(&range, m_object, s);
            // A surface accepted whole becomes one region. Its box is already trimmed, so the
            // empty range is passed as the marker for no further clipping.
            if (!m_criterion.needs_refinement(test))
                add_region(list, i, trimmed, empty_range());
            else
                create_surf_regions(list, i, g, trimmed);
        }
        return list;
    }

private:
    GAPLIB::Vector3f to_camera(const GAPLIB::Vector3f& p) const
    {
        return GAPLIB::transform_point(m_context.m_obj2cam, p);
    }
    GAPLIB::Vector3f camera_point(const H& h) const
    {
        const double w = h[3] != 0 ? h[3] : 1.0;
        return to_camera(GAPLIB::Vector3f(float(h[0] / w), float(h[1] / w), float(h[2] / w)));
    }
    bool accepted(const std::vector<H>& points) const
    {
        GAP::Bbox3f box = GAP::empty_bbox();
        for (const H& h : points)
            extend(&box, camera_point(h));
        return !m_criterion.needs_refinement(box);
    }
    void add_region(GAP::Dynamic_region_list* list, uint32_t i, Bbox2d box, const Bbox2d& clip)
    {
        // The marker is recognized by exact comparison, which works because empty_range() returns
        // the same constants each time. A trimmed range that came out empty looks the same, but
        // then create_surf_regions has already skipped its patches.
        const Bbox2d marker = empty_range();
        const bool no_clip = clip.min.x == marker.min.x && clip.min.y == marker.min.y &&
                             clip.max.x == marker.max.x && clip.max.y == marker.max.y;
        if (!no_clip)
            box = intersect(box, clip);
        if (box.min.x < box.max.x && box.min.y < box.max.y)
            list->append(new Ffs_dynamic_region(m_access.get_tag(), i, box));
    }
    // Halves in v when the v boundaries are longer in the criterion's measure.
    bool get_dir(const std::vector<H>& p, uint32_t du, uint32_t dv) const
    {
        // b is the longest single control edge along u on the first and last row, h the longest
        // along v on the first and last column; inner rows and columns are not looked at. Equal
        // lengths halve in u.
        float b = 0, h = 0;
        for (uint32_t row : {0u, dv})
            for (uint32_t c = 0; c < du; ++c)
                b = std::max(b, m_criterion.get_square_length(camera_point(p[row * (du + 1) + c]),
                                                              camera_point(p[row * (du + 1) + c + 1]),
                                                              nullptr));
        for (uint32_t col : {0u, du})
            for (uint32_t r = 0; r < dv; ++r)
                h = std::max(h, m_criterion.get_square_length(camera_point(p[r * (du + 1) + col]),
                                                              camera_point(p[(r + 1) * (du + 1) + col]),
                                                              nullptr));
        return h > b;
    }
    // De Casteljau halves of a patch in u (v_dir false) or v, in weighted form.
    static void halve(const std::vector<H>& p, uint32_t du, uint32_t dv, bool v_dir,
                      std::vector<H>* lower, std::vector<H>* upper)
    {
        *lower = p;
        *upper = p;
        const uint32_t lines = v_dir ? du + 1 : dv + 1;
        const uint32_t n = v_dir ? dv : du;
        for (uint32_t l = 0; l < lines; ++l) {
            std::vector<H> line(n + 1);
            auto at = [&](uint32_t k) { return v_dir ? k * (du + 1) + l : l * (du + 1) + k; };
            for (uint32_t k = 0; k <= n; ++k)
                line[k] = p[at(k)];
            std::vector<H> lo(n + 1), hi(n + 1);
            // After each round of averaging, the first point left belongs to the lower half and
            // the last to the upper. For 0, 4, 0 the rounds give 2, 2 and then 2, so the lower
            // half is 0, 2, 2 and the upper 2, 2, 0, joined at the middle point.
            for (uint32_t step = 0; step <= n; ++step) {
                lo[step] = line[0];
                hi[n - step] = line[n - step];
                for (uint32_t k = 0; k + step < n; ++k)
                    for (int c = 0; c < 4; ++c)
                        line[k][c] = 0.5 * (line[k][c] + line[k + 1][c]);
            }
            for (uint32_t k = 0; k <= n; ++k) {
                (*lower)[at(k)] = lo[k];
                (*upper)[at(k)] = hi[k];
            }
        }
    }
    void create_surf_regions(GAP::Dynamic_region_list* list, uint32_t i, const Grid& g,
                             const Bbox2d& clip)
    {
        for (uint32_t s = 0; s + 1 < g.s.param_u; ++s)
            for (uint32_t t = 0; t + 1 < g.s.param_v; ++t) {
                Bbox2d box;
                box.min = qv::math::Vector<double, 2>(g.u[s], g.v[t]);
                box.max = qv::math::Vector<double, 2>(g.u[s + 1], g.v[t + 1]);
                // Strict comparisons also skip patches that only touch the clip range, and an
                // empty clip range, whose bounds are reversed, skips them all.
                if (!(box.min.x < clip.max.x && clip.min.x < box.max.x && box.min.y < clip.max.y &&
                      clip.min.y < box.max.y))
                    continue;
                Patch patch{box, {}, 0};
                for (uint32_t r = 0; r <= g.dv; ++r)
                    for (uint32_t c = 0; c <= g.du; ++c)
                        patch.points.push_back(g.stored(g.du * s + c, g.dv * t + r));
                refine(list, i, g, std::move(patch), clip);
            }
    }
    // Halving depth first, lower half first, without recursion. A criterion that never
    // accepts (no camera, a camera inside the patch) stops at a fixed depth, and an object
    // stops halving once it holds a million regions.
    void refine(GAP::Dynamic_region_list* list, uint32_t i, const Grid& g, Patch first,
                const Bbox2d& clip)
    {
        static const uint32_t MAX_DEPTH = 12;
        std::vector<Patch> stack;
        // At most one upper half waits per depth while the lower one is followed, so the stack
        // holds no more than 13 patches.
        stack.push_back(std::move(first));
        while (!stack.empty()) {
            Patch p = std::move(stack.back());
            stack.pop_back();
            static const uint32_t REGION_BUDGET = 1u << 20;
            // Past either limit patches are still added as they are, so the surface stays covered,
            // only more coarsely. The list is shared by the object's surfaces, so one that uses up
            // the budget leaves later ones unhalved.
            if (p.depth >= MAX_DEPTH || list->size() >= REGION_BUDGET || accepted(p.points)) {
                add_region(list, i, p.box, clip);
                continue;
            }
            const bool v_dir = get_dir(p.points, g.du, g.dv);
            Patch lower{p.box, {}, p.depth + 1}, upper{p.box, {}, p.depth + 1};
            halve(p.points, g.du, g.dv, v_dir, &lower.points, &upper.points);
            const int d = v_dir ? 1 : 0;
            // The middle is rounded to single precision, and both halves take the same rounded
            // number, so their boxes still meet exactly.
            const double mid = double(float((p.box.min[d] + p.box.max[d]) / 2));
            lower.box.max[d] = mid;
            upper.box.min[d] = mid;
            stack.push_back(std::move(upper));
            stack.push_back(std::move(lower));
        }
    }

    const DB::Access<SCENE::Object_ffs>& m_access;
    const SCENE::Object_ffs& m_object;
    const GAPLIB::Dynamic_region_context& m_context;
    GAPLIB::Camera_dist_approx_evaluator m_criterion;
};

} // namespace

// Returns a new list, empty if the object cannot be accessed. The access is a local here because
// the builder only refers to it.
GAP::Dynamic_region_list* create_dynamic_region_list(const GAPLIB::Dynamic_region_context& context)
{
    DB::Access<SCENE::Object_ffs> object(DB::Typed_tag<SCENE::Object_ffs>(context.m_object.get_tag()),
                                         context.get_transaction());
    if (!object.get_ptr())
        return new GAP::Dynamic_region_list;
    return Dynamic_region_creation(object, context).run();
}

} // namespace FFSREG
} // namespace QV
