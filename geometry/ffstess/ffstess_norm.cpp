#include "geometry/ffstess/ffstess_impl.h"

#include "scene/element/scene_object_attr.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace FFSTESS {

namespace {

const uint32_t NONE = 0xFFFFFFFFu;

bool is_zero(const Vector3f& n)
{
    return !(std::fabs(double(n.x)) > 1e-16 || std::fabs(double(n.y)) > 1e-16 ||
             std::fabs(double(n.z)) > 1e-16);
}

// Adds the area-weighted normal of a triangle of the mesh.
void add_triangle_normal(Vector3f* sum, const SCENE::Object_tri& mesh, uint32_t triangle)
{
    if (triangle == NONE)
        return;
    const uint32_t* c = mesh.get_corners().data() + 3 * size_t(triangle);
    const SCENE::Vector3& p0 = mesh.get_vectors()[c[0]];
    const SCENE::Vector3& p1 = mesh.get_vectors()[c[1]];
    const SCENE::Vector3& p2 = mesh.get_vectors()[c[2]];
    const Vector3f a(p1.x - p0.x, p1.y - p0.y, p1.z - p0.z), b(p2.x - p0.x, p2.y - p0.y, p2.z - p0.z);
    sum->x += a.y * b.z - a.z * b.y;
    sum->y += a.z * b.x - a.x * b.z;
    sum->z += a.x * b.y - a.y * b.x;
}

} // namespace

void Ffstess_parm_impl::calc_substitute_vertex_normal_grid(
    Grid* normals, std::vector<Vector3f>* copy_normals, const std::vector<uint32_t>& half_cells,
    const Border_maps& maps, const std::vector<std::vector<uint32_t>>& classes,
    const std::vector<uint32_t>& copies)
{
    const uint32_t nu = m_nu, nv = m_nv;
    if (half_cells.size() < size_t(2) * (nu - 1) * (nv - 1))
        return;
    const bool textures = m_texture_spaces > 0;
    auto tri = [&](uint32_t i, uint32_t j, int half) { return half_cells[2 * (size_t(i) * (nu - 1) + j) + half]; };
    enum { A = 0, B = 1 };
    auto rebuild = [&](Vector3f* n, uint32_t i, uint32_t j, uint32_t mask) {
        *n = Vector3f(0, 0, 0);
        if ((mask & 1) && i > 0 && j > 0) {
            add_triangle_normal(n, *m_output, tri(i - 1, j - 1, A));
            add_triangle_normal(n, *m_output, tri(i - 1, j - 1, B));
        }
        if ((mask & 6) && j > 0 && i < nv - 1)
            add_triangle_normal(n, *m_output, tri(i, j - 1, B));
        if ((mask & 2) && j < nu - 1 && i > 0)
            add_triangle_normal(n, *m_output, tri(i - 1, j, A));
        if ((mask & 4) && j < nu - 1 && i < nv - 1) {
            add_triangle_normal(n, *m_output, tri(i, j, A));
            add_triangle_normal(n, *m_output, tri(i, j, B));
        }
        if (textures) {
            if (i == 0 && j == nu - 1 && (mask & 6) && qv::math::length(*n) < 1e-6f)
                add_triangle_normal(n, *m_output, tri(0, nu - 2, A));
            else if (i == nv - 1 && j == 0 && (mask & 2) && qv::math::length(*n) < 1e-6f)
                add_triangle_normal(n, *m_output, tri(nv - 2, 0, B));
        } else if (maps[LEFT].size() == nv && maps[BOTTOM].size() == nu) {
            // The first vertex of a collapsed border run gathers the run's triangles (cells
            // kept by the trim test have no border runs).
            if (j == 0)
                for (uint32_t k = i + 1; k < nv - 1 && maps[LEFT][k] == i; ++k)
                    if (mask & 4)
                        add_triangle_normal(n, *m_output, tri(k, 0, B));
            if (j == nu - 1)
                for (uint32_t k = i + 1; k < nv && maps[RIGHT][k] == i; ++k)
                    if (mask & 6)
                        add_triangle_normal(n, *m_output, tri(k - 1, nu - 2, A));
            if (i == 0)
                for (uint32_t k = j + 1; k < nu - 1 && maps[BOTTOM][k] == j; ++k)
                    if (mask & 4)
                        add_triangle_normal(n, *m_output, tri(0, k, A));
            if (i == nv - 1)
                for (uint32_t k = j + 1; k < nu && maps[TOP][k] == j; ++k)
                    if (mask & 2)
                        add_triangle_normal(n, *m_output, tri(nv - 2, k - 1, B));
        }
        const float factor = 1.0f / qv::math::length(*n);
        if (std::isfinite(factor))
            *n = Vector3f(n->x * factor, n->y * factor, n->z * factor);
        else
            *n = Vector3f(0, 0, 0);
    };
    // Quadrant masks of the vertex and its copies, by class.
    static const uint32_t masks[4][4] = {{15, 0, 0, 0}, {7, 6, 0, 0}, {3, 6, 0, 0}, {1, 2, 4, 6}};
    for (uint32_t i = 0; i < nv; ++i)
        for (uint32_t j = 0; j < nu; ++j) {
            const uint32_t c = classes.empty() ? 0 : classes[i][j];
            if (is_zero((*normals)[i][j]))
                rebuild(&(*normals)[i][j], i, j, masks[c][0]);
            if (c == 0)
                continue;
            const uint32_t first = copies[size_t(i) * nu + j] - nu * nv;
            for (uint32_t k = 0; k < (c == 3 ? 3u : 1u); ++k)
                if (is_zero((*copy_normals)[first + k]))
                    rebuild(&(*copy_normals)[first + k], i, j, masks[c][k + 1]);
        }
}

void Ffstess_parm_impl::add_normals_and_derivatives_grid(
    Grid* normals, Grid* dpdu, Grid* dpdv, const std::vector<uint32_t>& half_cells,
    const Border_maps& maps, const std::vector<std::vector<uint32_t>>& classes,
    const std::vector<uint32_t>& copies)
{
    const uint32_t nu = m_nu, nv = m_nv;
    const uint32_t total = m_output->get_vector_count();
    const uint32_t h = total - nu * nv;
    std::vector<Vector3f> copy_normals(h), copy_dpdu(h), copy_dpdv(h);
    if (h > 0) {
        // Each side of a C1 discontinuity gets the normal of its own cells.
        const double d = double(1e-4f);
        Ffs_surf_evaluator evaluator(m_object, m_surface);
        const std::vector<double>& us = m_iso.iso[0];
        const std::vector<double>& vs = m_iso.iso[1];
        for (uint32_t i = 0; i < nv; ++i)
            for (uint32_t j = 0; j < nu; ++j) {
                const uint32_t c = classes[i][j];
                if (c == 0)
                    continue;
                const double u = us[j], v = vs[i];
                const uint32_t first = copies[size_t(i) * nu + j] - nu * nv;
                auto at = [&](double x, double y, uint32_t copy) {
                    if (copy == NONE)
                        evaluator.eval(x, y, nullptr, &(*normals)[i][j], &(*dpdu)[i][j], &(*dpdv)[i][j]);
                    else
                        evaluator.eval(x, y, nullptr, &copy_normals[first + copy],
                                       &copy_dpdu[first + copy], &copy_dpdv[first + copy]);
                };
                if (c == 1) {
                    at(u - d, v, NONE);
                    at(u + d, v, 0);
                } else if (c == 2) {
                    at(u, v - d, NONE);
                    at(u, v + d, 0);
                } else {
                    at(u - d, v - d, NONE);
                    at(u + d, v - d, 0);
                    at(u + d, v + d, 1);
                    at(u - d, v + d, 2);
                }
            }
    }
    calc_substitute_vertex_normal_grid(normals, &copy_normals, half_cells, maps, classes, copies);

    auto* normal_attr = new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1,
                                                    total, SCENE::OBJ_PER_VECTOR);
    auto* deriv_attr = new SCENE::Attribute_object(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2,
                                                   total, SCENE::OBJ_PER_VECTOR);
    ATTR::Attribute_ptr normal_ptr(normal_attr), deriv_ptr(deriv_attr);
    float* n = reinterpret_cast<float*>(normal_attr->set_values(0));
    float* t = reinterpret_cast<float*>(deriv_attr->set_values(0));
    auto put = [&](const Vector3f& normal, const Vector3f& du, const Vector3f& dv) {
        const float values[9] = {normal.x, normal.y, normal.z, du.x, du.y, du.z, dv.x, dv.y, dv.z};
        std::memcpy(n, values, 3 * sizeof(float));
        std::memcpy(t, values + 3, 6 * sizeof(float));
        n += 3;
        t += 6;
    };
    for (uint32_t i = 0; i < nv; ++i)
        for (uint32_t j = 0; j < nu; ++j)
            put((*normals)[i][j], (*dpdu)[i][j], (*dpdv)[i][j]);
    for (uint32_t k = 0; k < h; ++k)
        put(copy_normals[k], copy_dpdu[k], copy_dpdv[k]);
    m_output->get_attributes().attach(normal_ptr);
    m_output->get_attributes().attach(deriv_ptr);
}

} // namespace FFSTESS
} // namespace QV
