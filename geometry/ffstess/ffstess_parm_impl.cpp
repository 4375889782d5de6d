/*
 * Lays a regular grid of lines over a range and runs the parametric tessellation on the lines held
 * in m_iso. subdiv_iso_grid fills the lines and their break flags; tessellate evaluates the
 * surface where the lines cross, copies vertices on flagged lines, makes the triangles and then
 * adds normals, textures and materials. The lines must exist before tessellate starts, and with
 * fewer than two in a direction it returns without adding anything.
 */
#include "geometry/ffstess/ffstess_impl.h"

#include "geometry/ffstess/ffstess_log.h"

#include <cmath>

namespace QV {
namespace FFSTESS {

void Ffstess_parm_impl::subdiv_iso_grid()
{
    const double lo[2] = {m_range.min.x, m_range.min.y};
    const double hi[2] = {m_range.max.x, m_range.max.y};
    for (int dir = 0; dir < 2; ++dir) {
        std::vector<double>& iso = m_iso.iso[dir];
        iso.clear();
        m_iso.discon[dir].clear();
        float n = m_const[dir];
        // A negative or NaN constant, or a range that is not one, makes no lines.
        if (!(n >= 0) || !std::isfinite(lo[dir]) || !std::isfinite(hi[dir]) || !(lo[dir] <= hi[dir]))
            continue;
        if (n > float(MAX_ISO_LINES)) {
            log_warning(21, "Grid of surface %d of object %s thinned to %d iso lines",
                        int(m_surface_index), object_name(), int(MAX_ISO_LINES));
            n = float(MAX_ISO_LINES);
        }
        // 0 gives the single cell of the range.
        const double cells = n == 0 ? 1.0 : double(n);
        // Over the range 0 to 1 a constant of 2.5 gives whole = 2 and step = 0.4: lines at 0, 0.4
        // and 0.8 plus an added 1, so the last cell is narrower. A constant of 4 gives five lines,
        // the last set to 1 itself instead of a rounded sum.
        const uint32_t whole = uint32_t(std::floor(cells));
        const double step = (hi[dir] - lo[dir]) / cells;
        iso.reserve(whole + 2);
        for (uint32_t i = 0; i <= whole; ++i)
            iso.push_back(lo[dir] + i * step);
        // The last line is the range's border, so no strip is left uncovered.
        if (double(whole) == cells)
            iso.back() = hi[dir];
        else if (iso.back() < hi[dir])
            iso.push_back(hi[dir]);
        // No line of a regular grid is flagged as a break, so tessellate makes no vertex copies
        // for it.
        m_iso.discon[dir].assign(iso.size(), false);
    }
}

void Ffstess_parm_impl::tessellate()
{
    const std::vector<double>& us = m_iso.iso[0];
    const std::vector<double>& vs = m_iso.iso[1];
    m_nu = uint32_t(us.size());
    m_nv = uint32_t(vs.size());
    const uint32_t nu = m_nu, nv = m_nv;
    if (nu < 2 || nv < 2)
        return;
    // Widened to 64 bits because the product of two 32-bit counts could wrap round and slip under
    // the limit.
    if (uint64_t(nu) * nv > MAX_GRID_VERTICES) {
        log_warning(22, "Grid of %u by %u vertices of surface %d of object %s is too large", nu, nv,
                    int(m_surface_index), object_name());
        return;
    }
    m_output->edit_corners().reserve(m_output->get_corner_count() + size_t(6) * (nu - 1) * (nv - 1));

    std::vector<std::vector<uint32_t>> classes(nv, std::vector<uint32_t>(nu, 0));
    uint32_t h = 0;
    for (uint32_t i = 0; i < nv; ++i)
        for (uint32_t j = 0; j < nu; ++j) {
            // Bit 1 is a break in u at column j, bit 2 a break in v at row i. Where both meet,
            // four cells need separate vertices, hence three copies; a single break needs one.
            const uint32_t c = (m_iso.discon[0][j] ? 1 : 0) + (m_iso.discon[1][i] ? 2 : 0);
            classes[i][j] = c;
            h += c == 3 ? 3 : c > 0 ? 1 : 0;
        }
    m_output->edit_vectors().reserve(size_t(nu) * nv + h);
    if (h > 0)
        log_vdebug("%d C1-discontinuities at vertices", int(h));

    Ffs_surf_evaluator evaluator(m_object, m_surface);
    Grid normals(nv, nu), dpdu(nv, nu), dpdv(nv, nu);
    std::vector<SCENE::Vector3>& vectors = m_output->edit_vectors();
    const size_t base = vectors.size();
    // The evaluator writes straight into the output, so the vector must have its full size before
    // the data pointer is taken.
    vectors.resize(base + size_t(nu) * nv);
    evaluator.eval_grid(us.data(), nu, vs.data(), nv, vectors.data() + base, normals.data.data(),
                        dpdu.data.data(), dpdv.data.data());
    std::vector<uint32_t> copies;
    if (h > 0) {
        copies.assign(size_t(nu) * nv, 0xFFFFFFFFu);
        for (uint32_t i = 0; i < nv; ++i)
            for (uint32_t j = 0; j < nu; ++j) {
                const uint32_t c = classes[i][j];
                if (c == 0)
                    continue;
                const uint32_t index = i * nu + j;
                // Starting from an empty output, a grid of 5 by 4 puts the first copy at index 20,
                // so a class 3 vertex met first owns 20, 21 and 22.
                copies[index] = m_output->get_vector_count();
                // Taken by value, since add_vector could move the storage that a reference would
                // point into.
                const SCENE::Vector3 p = m_output->get_vectors()[index];
                for (uint32_t k = 0; k < (c == 3 ? 3u : 1u); ++k)
                    m_output->add_vector(p);
            }
    }
    std::vector<uint32_t> half_cells(size_t(2) * (nu - 1) * (nv - 1), 0);
    Border_maps maps;
    const std::vector<std::vector<uint32_t>>* class_ptr = h > 0 ? &classes : nullptr;
    const std::vector<uint32_t>* copy_ptr = h > 0 ? &copies : nullptr;
    // Grid mode trims by the exact curves at the cell centres. The tessellators cut cells by
    // the loops themselves (tessellate_trim); here loops decide by the centres only.
    const bool trimmed = m_surface->curve_count > 0 && (m_grid || !m_loops.empty());
    // Only add_triangle_grid fills the border maps; on the trimmed path they stay as constructed.
    if (trimmed)
        add_triangle_trimmed(&half_cells, class_ptr, copy_ptr);
    else
        add_triangle_grid(&half_cells, &maps, class_ptr, copy_ptr);
    // Fewer than three corners mean no triangle, for example when every cell is trimmed away, and
    // the unused vertices are then removed.
    if (m_output->get_corner_count() > 2) {
        add_normals_and_derivatives_grid(&normals, &dpdu, &dpdv, half_cells, maps, classes, copies);
        add_textures_grid(classes, copies);
        add_materials(m_output->get_tri_count());
    } else {
        m_output->edit_vectors().clear();
    }
}

} // namespace FFSTESS
} // namespace QV
