#include "geometry/triangulate/triangulate_poly_tessellator.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "geometry/triangulate/triangulate.h"
#include "geometry/triangulate/triangulate_triangulator.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace TRIANGULATE {

namespace {

typedef qv::math::Vector<float, 2> Vector2f;

// Warning numbers of the tessellator's skip reports.
enum { WARN_NO_AREA = 6, WARN_BAD_VERTEX = 7, WARN_NOT_FINITE = 8, WARN_ORPHAN_HOLE = 9 };

struct Add_triangle_functor {
    Poly_tessellator* m_tessellator;
    uint32_t m_primitive;
    // Sequence numbers are corner numbers relative to the primitive's first corner.
    void operator()(uint32_t a, uint32_t b, uint32_t c) const
    {
        m_tessellator->add_prim_triangle(m_primitive, a, b, c);
    }
};

float dot(const SCENE::Vector3& a, const SCENE::Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

SCENE::Vector3 sub(const SCENE::Vector3& a, const SCENE::Vector3& b)
{
    return SCENE::make_vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}

SCENE::Vector3 cross(const SCENE::Vector3& a, const SCENE::Vector3& b)
{
    return SCENE::make_vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

bool finite(const SCENE::Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

} // namespace

Quad_split quad_split_rule(const SCENE::Vector3 p[4], bool keep)
{
    SCENE::Vector3 e[4], n[4];
    for (int k = 0; k < 4; ++k)
        e[k] = sub(p[(k + 1) % 4], p[k]);
    for (int k = 0; k < 4; ++k)
        n[k] = cross(e[(k + 3) % 4], e[k]);
    if (dot(n[1], n[3]) >= 0) {
        if (keep && dot(n[0], n[2]) > 0)
            return QUAD_KEEP;
        return QUAD_DIAGONAL_02;
    }
    if (dot(n[0], n[2]) > 0)
        return QUAD_DIAGONAL_13;
    const float off_plane = std::fabs(dot(n[1], sub(p[3], p[1])));
    const float length = std::sqrt(dot(n[1], n[1]));
    if (off_plane <= 0.001f * length)
        return dot(n[1], n[0]) > 0 ? QUAD_FOLDED_1 : QUAD_FOLDED_0;
    return QUAD_DIAGONAL_02;
}

void quad_split_triangles(Quad_split split, uint16_t out[2][3])
{
    static const uint16_t table[5][2][3] = {{{0, 1, 2}, {0, 2, 3}},
                                            {{0, 1, 2}, {0, 2, 3}},
                                            {{0, 1, 3}, {1, 2, 3}},
                                            {{0, 1, 2}, {1, 3, 2}},
                                            {{0, 1, 2}, {0, 3, 1}}};
    for (int t = 0; t < 2; ++t)
        for (int k = 0; k < 3; ++k)
            out[t][k] = table[split][t][k];
}

Poly_tessellator::Poly_tessellator(const SCENE::Access_object<SCENE::Object_poly>& object,
                                   SCENE::Object_tri* output, bool keep_quads)
    : m_object(object), m_output(output), m_keep_quads(keep_quads)
{
    if (m_object.get_ptr()) {
        m_connectivity = &m_object->get_connectivity();
        m_corner_total = uint32_t(m_connectivity->get_vertices().size());
    }
    init_attributes();
}

void Poly_tessellator::range(uint32_t prim, uint32_t* first, uint32_t* count) const
{
    m_connectivity->get_prim_range(prim, first, count);
}

bool Poly_tessellator::corners_valid(uint32_t first, uint32_t count) const
{
    if (uint64_t(first) + count > m_corner_total)
        return false;
    const uint32_t vectors = uint32_t(m_object.get_vectors().size());
    for (uint32_t c = first; c < first + count; ++c)
        if (vertex(c) >= vectors)
            return false;
    return true;
}

uint32_t Poly_tessellator::vertex(uint32_t corner) const
{
    return m_connectivity->is_shared() ? m_connectivity->get_vertices()[corner] : corner;
}

const SCENE::Vector3& Poly_tessellator::position(uint32_t corner) const
{
    return m_object.get_vectors()[vertex(corner)];
}

void Poly_tessellator::init_attributes()
{
    if (!m_output || !m_connectivity)
        return;
    const SCENE::Poly_connectivity& c = *m_connectivity;
    const bool empty = c.is_pure() && c.get_uniform_count() == 0;
    const uint16_t kinds = c.get_kinds_present().bits;
    uint64_t expected = 0;
    if (!empty) {
        if (kinds == (1u << SCENE::PRIM_TRI))
            expected = c.get_prim_count();
        else if (kinds == (1u << SCENE::PRIM_QUAD))
            expected = 2ull * c.get_prim_count();
        else
            expected = 2ull * m_object.get_vectors().size();
    }
    // A hint only: hostile counts must not reserve more than the corners can fill.
    expected = std::min<uint64_t>(expected, 3ull * m_corner_total + 3);
    if (!m_keep_quads || kinds != (1u << SCENE::PRIM_QUAD))
        m_output->edit_corners().reserve(m_output->edit_corners().size() + size_t(3 * expected));
    for (const auto& entry : m_object->get_attributes().get_attributes()) {
        const ATTR::Attribute* attribute = entry.second.get();
        if (!attribute || attribute->get_class_id() != SCENE::Attribute_object_shared::CLASS_ID)
            continue;
        const auto* source = static_cast<const SCENE::Attribute_object_shared*>(attribute);
        if (source->get_indices().size() < m_corner_total) {
            if (LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_TRIANGULATE, LOG::ILogger::GEO, 10,
                                      "attribute %u has %u indexes for %u corners; not carried over",
                                      unsigned(source->get_id()), unsigned(source->get_indices().size()),
                                      unsigned(m_corner_total));
            continue;
        }
        SCENE::Attribute_object_shared* out = nullptr;
        if (m_keep_quads) {
            auto* triquad = new SCENE::Attribute_object_triquad(static_cast<const SCENE::Attribute_object&>(*source));
            if (!empty)
                triquad->get_quad_indices().reserve(size_t(std::min<uint64_t>(4ull * c.get_prim_count(), m_corner_total)));
            out = triquad;
        } else {
            out = new SCENE::Attribute_object_shared(static_cast<const SCENE::Attribute_object&>(*source));
            out->get_indices().reserve(size_t(3 * expected));
        }
        m_sources.push_back(source);
        m_attribute_outputs.push_back(out);
        m_output->get_attributes().detach(source->get_id());
        m_output->get_attributes().attach(ATTR::Attribute_ptr(out));
    }
    m_materials.init_base(&m_object->get_attributes(), false);
    m_materials.init_output(&m_output->get_attributes(), m_keep_quads);
}

void Poly_tessellator::add_prim_triangle(uint32_t prim, uint32_t i0, uint32_t i1, uint32_t i2)
{
    uint32_t first = 0, count = 0;
    range(prim, &first, &count);
    const uint32_t c[3] = {first + i0, first + i1, first + i2};
    SCENE::Tri tri;
    for (int k = 0; k < 3; ++k)
        tri.v[k] = vertex(c[k]);
    m_output->add_tri(tri);
    if (m_materials.has_prim_attr())
        m_materials.append(prim, false, false);
    for (size_t j = 0; j < m_sources.size(); ++j) {
        SCENE::Tri indexes;
        for (int k = 0; k < 3; ++k)
            indexes.v[k] = m_sources[j]->get_indices()[c[k]];
        m_attribute_outputs[j]->add_tri(indexes);
    }
}

void Poly_tessellator::add_quad(uint32_t prim)
{
    uint32_t first = 0, count = 0;
    range(prim, &first, &count);
    auto* output = static_cast<SCENE::Object_triquad*>(m_output);
    SCENE::Quad quad;
    for (int k = 0; k < 4; ++k)
        quad.v[k] = vertex(first + k);
    output->add_quad(quad);
    if (m_materials.has_prim_attr())
        m_materials.append(prim, false, true);
    for (size_t j = 0; j < m_sources.size(); ++j) {
        SCENE::Quad indexes;
        for (int k = 0; k < 4; ++k)
            indexes.v[k] = m_sources[j]->get_indices()[first + k];
        static_cast<SCENE::Attribute_object_triquad*>(m_attribute_outputs[j])->add_quad(indexes);
    }
}

void Poly_tessellator::copy_triangles()
{
    const uint32_t prims = m_connectivity->get_prim_count();
    for (uint32_t i = 0; i < prims; ++i) {
        uint32_t first = 0, count = 0;
        range(i, &first, &count);
        if (count < 3 || !corners_valid(first, count)) {
            ++m_skips.bad_vertex;
            continue;
        }
        add_prim_triangle(i, 0, 1, 2);
    }
}

void Poly_tessellator::triangulate_quad(uint32_t prim)
{
    uint32_t first = 0, count = 0;
    range(prim, &first, &count);
    SCENE::Vector3 p[4];
    for (uint32_t k = 0; k < 4; ++k)
        p[k] = position(first + k);
    const Quad_split split = quad_split_rule(p, m_keep_quads);
    if (split == QUAD_KEEP) {
        add_quad(prim);
        return;
    }
    uint16_t tris[2][3];
    quad_split_triangles(split, tris);
    for (const auto& t : tris)
        add_prim_triangle(prim, t[0], t[1], t[2]);
}

void Poly_tessellator::triangulate_convex_polygon(uint32_t prim)
{
    uint32_t first = 0, count = 0;
    range(prim, &first, &count);
    for (uint32_t j = 2; j < count; ++j)
        add_prim_triangle(prim, 0, j - 1, j);
}

void Poly_tessellator::triangulate_strip(uint32_t prim)
{
    uint32_t first = 0, count = 0;
    range(prim, &first, &count);
    // Every other triangle of a strip turns the other way; swapping its first two corners
    // keeps the strip's winding.
    for (uint32_t j = 0; j + 2 < count; ++j) {
        if (j % 2 == 0)
            add_prim_triangle(prim, j, j + 1, j + 2);
        else
            add_prim_triangle(prim, j + 1, j, j + 2);
    }
}

bool Poly_tessellator::find_projection_plane(uint32_t prim, SCENE::Vector3* axis_u, SCENE::Vector3* axis_v) const
{
    uint32_t first = 0, count = 0;
    range(prim, &first, &count);
    *axis_u = SCENE::make_vector3(1, 0, 0);
    *axis_v = SCENE::make_vector3(0, 0, 1);
    if (count < 3)
        return false;
    const SCENE::Vector3& p0 = position(first);
    SCENE::Vector3 n = SCENE::make_vector3(0, 0, 0);
    SCENE::Vector3 lo = p0, hi = p0;
    for (uint32_t i = 1; i < count; ++i) {
        const SCENE::Vector3& p = position(first + i);
        lo = SCENE::make_vector3(std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z));
        hi = SCENE::make_vector3(std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z));
        if (i >= 2) {
            const SCENE::Vector3 c = cross(sub(position(first + i - 1), p0), sub(p, p0));
            n = SCENE::make_vector3(n.x + c.x, n.y + c.y, n.z + c.z);
        }
    }
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    float dominant;
    if (ax > ay && ax > az) {
        *axis_u = SCENE::make_vector3(0, n.x < 0 ? -1.0f : 1.0f, 0);
        *axis_v = SCENE::make_vector3(0, 0, 1);
        dominant = ax;
    } else if (ay >= az) {
        *axis_u = SCENE::make_vector3(n.y > 0 ? -1.0f : 1.0f, 0, 0);
        *axis_v = SCENE::make_vector3(0, 0, 1);
        dominant = ay;
    } else {
        *axis_u = SCENE::make_vector3(n.z < 0 ? -1.0f : 1.0f, 0, 0);
        *axis_v = SCENE::make_vector3(0, 1, 0);
        dominant = az;
    }
    // Area relative to the polygon's own size: an absolute bound would refuse every polygon
    // of a small object and accept slivers of a large one.
    const double extent = std::max(double(hi.x - lo.x), std::max(double(hi.y - lo.y), double(hi.z - lo.z)));
    return extent > 0 && double(dominant) > 1e-6 * extent * extent;
}

bool Poly_tessellator::triangulate_polygon(uint32_t prim, uint32_t holes, uint32_t points)
{
    uint32_t first = 0, count = 0;
    range(prim, &first, &count);
    if (holes == 0 && count == 3) {
        add_prim_triangle(prim, 0, 1, 2);
        return true;
    }
    if (holes == 0 && count == 4) {
        triangulate_quad(prim);
        return true;
    }
    // Sorting points whose coordinates do not compare has no defined outcome.
    for (uint32_t k = 0; k < points; ++k)
        if (!finite(position(first + k))) {
            ++m_skips.not_finite;
            return false;
        }
    SCENE::Vector3 u, v;
    if (!find_projection_plane(prim, &u, &v)) {
        ++m_skips.no_area;
        return false;
    }
    Add_triangle_functor sink{this, prim};
    Poly_triangulator<Vector2f, Add_triangle_functor> triangulator(&sink, holes, points, true);
    for (uint32_t k = 0; k < points; ++k) {
        const SCENE::Vector3& p = position(first + k);
        triangulator.add_point(Vector2f(dot(p, u), dot(p, v)));
    }
    std::vector<uint32_t>& starts = triangulator.loop_starts();
    starts.reserve(holes + 2);
    uint32_t running = 0;
    for (uint32_t h = 0; h <= holes; ++h) {
        uint32_t f = 0, c = 0;
        range(prim + h, &f, &c);
        running += c;
        starts.push_back(running);
    }
    starts.push_back(points);
    if (holes == 0) {
        // Convexity on the projected outline: a fan needs no sorting.
        std::vector<Vector2f> q(points);
        for (uint32_t k = 0; k < points; ++k) {
            const SCENE::Vector3& p = position(first + k);
            q[k] = Vector2f(dot(p, u), dot(p, v));
        }
        auto is_zero = [](const Vector2f& d) { return std::fabs(d.x) <= 1e-16f && std::fabs(d.y) <= 1e-16f; };
        auto klass = [](const Vector2f& d) { return d.y < 0 || (d.y == 0 && d.x < 0) ? -1 : 1; };
        Vector2f previous;
        uint32_t i = 1;
        for (; i < points; ++i) {
            previous = Vector2f(q[i].x - q[i - 1].x, q[i].y - q[i - 1].y);
            if (!is_zero(previous))
                break;
        }
        if (i == points) {
            if (LOG::mod_log)
                LOG::mod_log->debug(SYSTEM::M_TRIANGULATE, LOG::ILogger::GEO,
                                    "Triangulation failed: polygon degenerate to point.");
            ++m_skips.no_area;
            return false;
        }
        bool left = false, right = false, convex = true;
        int changes = 0;
        float last_cross = 0;
        for (uint32_t j = i + 1; j <= points && convex; ++j) {
            const Vector2f& a = q[j - 1];
            const Vector2f& b = j == points ? q[0] : q[j];
            const Vector2f d(b.x - a.x, b.y - a.y);
            if (is_zero(d))
                continue;
            if (klass(d) != klass(previous))
                ++changes;
            const float x = previous.x * d.y - previous.y * d.x;
            if (j == points)
                last_cross = x;
            if (x < 0) {
                if (left)
                    convex = false;
                right = true;
            } else if (x > 0) {
                if (right)
                    convex = false;
                left = true;
            } else if ((previous.x * d.x < 0) || (previous.y * d.y < 0)) {
                convex = false;
            }
            previous = d;
        }
        if (convex && !left && !right) {
            (void)last_cross;
            if (LOG::mod_log)
                LOG::mod_log->debug(SYSTEM::M_TRIANGULATE, LOG::ILogger::GEO,
                                    "Triangulation failed: poly. proj. degenerate to line.");
            ++m_skips.no_area;
            return false;
        }
        if (convex && changes <= 2) {
            triangulate_convex_polygon(prim);
            return true;
        }
    }
    triangulator.triangulate();
    return true;
}

void Poly_tessellator::finish_attributes()
{
    if (!m_output)
        return;
    ATTR::Attribute_set& set = m_output->get_attributes();
    if (m_output->get_corner_count() < 3 && m_materials.has_prim_attr())
        set.detach(SCENE::ATTR_OBJ_MATERIAL_INDEX);
    if (m_keep_quads && m_materials.has_prim_attr() &&
        static_cast<SCENE::Object_triquad*>(m_output)->get_quad_corners().size() < 4)
        set.detach(SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX);
}

void Poly_tessellator::log_skips() const
{
    if (!LOG::mod_log)
        return;
    if (m_skips.bad_vertex)
        LOG::mod_log->warning(SYSTEM::M_TRIANGULATE, LOG::ILogger::GEO, WARN_BAD_VERTEX,
                              "%u primitives skipped: corners or vertex numbers past the object's lists",
                              unsigned(m_skips.bad_vertex));
    if (m_skips.not_finite)
        LOG::mod_log->warning(SYSTEM::M_TRIANGULATE, LOG::ILogger::GEO, WARN_NOT_FINITE,
                              "%u polygons skipped: coordinates not finite", unsigned(m_skips.not_finite));
    if (m_skips.orphan_hole)
        LOG::mod_log->warning(SYSTEM::M_TRIANGULATE, LOG::ILogger::GEO, WARN_ORPHAN_HOLE,
                              "%u holes skipped: no polygon before them", unsigned(m_skips.orphan_hole));
    if (m_skips.no_area)
        LOG::mod_log->warning(SYSTEM::M_TRIANGULATE, LOG::ILogger::GEO, WARN_NO_AREA,
                              "%u polygons skipped: no area in any axis plane", unsigned(m_skips.no_area));
}

void Poly_tessellator::run()
{
    if (!m_output || !m_connectivity) {
        return;
    }
    if (m_keep_quads && !m_output->is_type_of(SCENE::Object_triquad::CLASS_ID))
        m_keep_quads = false;
    const SCENE::Poly_connectivity& c = *m_connectivity;
    const uint32_t prims = (c.is_pure() && c.get_uniform_count() == 0) ? 0 : c.get_prim_count();
    const uint16_t kinds = c.get_kinds_present().bits;
    const bool convex = m_object->is_convex();
    auto valid = [this](uint32_t prim, uint32_t minimum) {
        uint32_t first = 0, count = 0;
        range(prim, &first, &count);
        if (count < minimum || !corners_valid(first, count)) {
            ++m_skips.bad_vertex;
            return false;
        }
        return true;
    };
    if (kinds == (1u << SCENE::PRIM_TRI)) {
        copy_triangles();
    } else if (kinds == (1u << SCENE::PRIM_QUAD)) {
        for (uint32_t i = 0; i < prims; ++i) {
            if (!valid(i, 4))
                continue;
            if (!convex)
                triangulate_quad(i);
            else if (m_keep_quads)
                add_quad(i);
            else {
                add_prim_triangle(i, 0, 1, 2);
                add_prim_triangle(i, 0, 2, 3);
            }
        }
    } else {
        for (uint32_t i = 0; i < prims; ++i) {
            const SCENE::Object_prim_type kind = c.get_prim_kind(i);
            if (kind == SCENE::PRIM_POLY_HOLE) {
                // Holes are taken with the polygon before them.
                if (!convex)
                    ++m_skips.orphan_hole;
                continue;
            }
            if (kind == SCENE::PRIM_POLY && !convex) {
                uint32_t holes = 0;
                while (i + 1 + holes < prims && c.get_prim_kind(i + 1 + holes) == SCENE::PRIM_POLY_HOLE)
                    ++holes;
                uint32_t first = 0, count = 0, last_first = 0, last_count = 0;
                range(i, &first, &count);
                range(i + holes, &last_first, &last_count);
                bool ok = count >= 3 && last_first >= first;
                // The holes' corners must follow the polygon's without a gap.
                uint32_t end = first;
                for (uint32_t h = 0; ok && h <= holes; ++h) {
                    uint32_t f = 0, n = 0;
                    range(i + h, &f, &n);
                    ok = f == end;
                    end = f + n;
                }
                const uint32_t points = end - first;
                if (!ok || !corners_valid(first, points))
                    ++m_skips.bad_vertex;
                else
                    triangulate_polygon(i, holes, points);
                i += holes;
                continue;
            }
            switch (kind) {
            case SCENE::PRIM_TRI:
                if (valid(i, 3))
                    add_prim_triangle(i, 0, 1, 2);
                break;
            case SCENE::PRIM_TRI_STRIP:
                if (valid(i, 3))
                    triangulate_strip(i);
                break;
            case SCENE::PRIM_TRI_FAN:
            case SCENE::PRIM_POLY_CONVEX:
                if (valid(i, 3))
                    triangulate_convex_polygon(i);
                break;
            case SCENE::PRIM_QUAD:
                if (valid(i, 4)) {
                    if (convex) {
                        add_prim_triangle(i, 0, 1, 2);
                        add_prim_triangle(i, 0, 2, 3);
                    } else {
                        triangulate_quad(i);
                    }
                }
                break;
            case SCENE::PRIM_POLY:
                // Convex object: the outline's fan; its holes are not cut out.
                if (valid(i, 3))
                    triangulate_convex_polygon(i);
                break;
            default:
                break;
            }
        }
    }
    finish_attributes();
    log_skips();
}

} // namespace TRIANGULATE
} // namespace QV
