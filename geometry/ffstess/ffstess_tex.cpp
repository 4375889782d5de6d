/*
 * Gives a tessellated surface its texture vectors by sampling the object's texture grids at the
 * parameters of the mesh vertices. An evaluator ties one texture space to one surface when it is
 * built, and must be asked whether it is missing before eval reads its grid. Both mesh builders
 * create an evaluator per space, fill one element per output vector and attach the result. One
 * takes a list of vertices, the other a regular grid, and both repeat the values for the C1 copies
 * of a vertex.
 */
#include "geometry/ffstess/ffstess_impl.h"

#include "geometry/ffstess/ffstess_log.h"
#include "scene/element/scene_object_attr.h"

#include <cmath>

namespace QV {
namespace FFSTESS {

Ffs_tex_evaluator::Ffs_tex_evaluator(const SCENE::Object_ffs& object, const SCENE::Surface* surface,
                                     uint32_t space)
{
    const ATTR::Attribute* a = object.get_attributes().lookup(SCENE::ATTR_TEXTURE_0 + space);
    if (!a || !a->is_type_of(SCENE::Attribute_object::CLASS_ID))
        return;
    const auto* texture = static_cast<const SCENE::Attribute_object*>(a);
    m_dimension = texture->get_arraysize();
    m_columns = texture->get_word();
    const uint32_t count = texture->get_listsize();
    // The division drops an incomplete last row: 14 elements in 4 columns give 3 rows, and the
    // last two elements are not read.
    m_rows = m_columns ? count / m_columns : 0;
    const bool floats = texture->get_type_code() == ATTR::TYPE_SCALAR &&
                        (m_dimension == 2 || m_dimension == 3);
    // The bilinear grid needs two columns and two rows of elements.
    if (!floats || m_columns < 2 || m_rows < 2 || !texture->get_values(0)) {
        log_warning(24, "Texture space %d has a grid of %u columns for %u elements: left out",
                    int(space), m_columns, count);
        return;
    }
    m_data = reinterpret_cast<const float*>(texture->get_values(0));
    // The surface's parameters hold param_u values for u, then param_v values for v, and the first
    // and last of each give the range. With counts 4 and 3, u runs from k[0] to k[3] and v from
    // k[4] to k[6].
    const double* k = object.get_parameters().data() + surface->param_index;
    m_umin = k[0];
    m_umax = k[surface->param_u - 1];
    m_vmin = k[surface->param_u];
    m_vmax = k[surface->param_u + surface->param_v - 1];
    // Cleared last, once the data pointer, sizes and ranges are all set; the early returns above
    // skip it.
    m_missing = false;
}

void Ffs_tex_evaluator::eval(float* out, double u, double v) const
{
    // Finds the cell c of x among the n - 1 cells between lo and hi, and the fraction f within it.
    // For 0 to 1 with n = 5, x = 0.6 gives t = 2.4, so c = 2 and f = 0.4. c stays at most n - 2,
    // because the caller also reads element c + 1.
    auto cell = [](double x, double lo, double hi, uint32_t n, uint32_t* c, float* f) {
        // Values outside the range take its end. An empty range ends in one of the first two
        // branches, so the division below never sees hi equal to lo.
        if (x >= hi - 1e-16) {
            *c = n - 2;
            *f = 1;
        } else if (!(x > lo + 1e-16)) {
            *c = 0;
            *f = 0;
        } else {
            const double t = (x - lo) / ((hi - lo) / (n - 1));
            const double whole = std::floor(t);
            *c = std::min(uint32_t(whole), n - 2);
            *f = float(t) - float(*c);
        }
    };
    uint32_t cu, cv;
    float fu, fv;
    cell(u, m_umin, m_umax, m_columns, &cu, &fu);
    cell(v, m_vmin, m_vmax, m_rows, &cv, &fv);
    // Elements run along u first. With 4 columns, dimension 2, cu = 1 and cv = 2, c00 starts at
    // float 18, c10 at 20, c01 at 26 and c11 at 28.
    const float* c00 = m_data + (size_t(cv) * m_columns + cu) * m_dimension;
    const float* c10 = c00 + m_dimension;
    const float* c01 = c00 + size_t(m_columns) * m_dimension;
    const float* c11 = c01 + m_dimension;
    for (uint32_t k = 0; k < m_dimension; ++k) {
        const float a = c00[k] + (c10[k] - c00[k]) * fu;
        const float b = c01[k] + (c11[k] - c01[k]) * fu;
        out[k] = a + (b - a) * fv;
    }
}

void Ffstess_impl::add_textures(const std::vector<FFSCURVE::Curve_point*>& vertices, uint32_t c1_count)
{
    const uint32_t total = m_output->get_vector_count();
    const uint32_t plain = total >= c1_count ? total - c1_count : 0;
    for (uint32_t space = 0; space < m_texture_spaces; ++space) {
        const Ffs_tex_evaluator texture(m_object, m_surface, space);
        if (texture.missing())
            break;
        const uint32_t dim = texture.dimension();
        auto* attribute = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0 + space, ATTR::TYPE_SCALAR,
                                                      dim, total, SCENE::OBJ_PER_VECTOR);
        ATTR::Attribute_ptr owner(attribute);
        float* out = reinterpret_cast<float*>(attribute->set_values(0));
        // Copies follow the plain vertices, in the order of the vertices they belong to, so one
        // running index finds them. With 10 vectors and 4 copies, a first vertex with both flags
        // fills 6 to 8 and the next with one flag fills 9.
        uint32_t copy = plain;
        for (uint32_t k = 0; k < plain && k < vertices.size(); ++k) {
            const FFSCURVE::Curve_point& p = *vertices[k];
            float* at = out + size_t(k) * dim;
            texture.eval(at, p.m_u, p.m_v);
            if (c1_count == 0)
                continue;
            const uint32_t n = ((p.m_flags & 0x80) && (p.m_flags & 0x100)) ? 3
                               : (p.m_flags & 0x180) ? 1
                                                     : 0;
            for (uint32_t c = 0; c < n && copy < total; ++c, ++copy)
                for (uint32_t d = 0; d < dim; ++d)
                    out[size_t(copy) * dim + d] = at[d];
        }
        m_output->get_attributes().attach(owner);
    }
}

void Ffstess_parm_impl::add_textures_grid(const std::vector<std::vector<uint32_t>>& classes,
                                          const std::vector<uint32_t>& copies)
{
    const uint32_t total = m_output->get_vector_count();
    for (uint32_t space = 0; space < m_texture_spaces; ++space) {
        const Ffs_tex_evaluator texture(m_object, m_surface, space);
        // The spaces of the mesh stay consecutive: a space that cannot be read ends them.
        if (texture.missing())
            break;
        const uint32_t dim = texture.dimension();
        auto* attribute = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0 + space, ATTR::TYPE_SCALAR,
                                                      dim, total, SCENE::OBJ_PER_VECTOR);
        ATTR::Attribute_ptr owner(attribute);
        float* out = reinterpret_cast<float*>(attribute->set_values(0));
        for (uint32_t i = 0; i < m_nv; ++i)
            for (uint32_t j = 0; j < m_nu; ++j) {
                // Grid vertices are numbered row by row with u running fastest, and their copies
                // lie elsewhere at the indices in copies.
                float* at = out + (size_t(i) * m_nu + j) * dim;
                texture.eval(at, m_iso.iso[0][j], m_iso.iso[1][i]);
                const uint32_t c = classes[i][j];
                if (c == 0)
                    continue;
                // C1 copies carry their vertex's texture vector.
                float* copy = out + size_t(copies[size_t(i) * m_nu + j]) * dim;
                // Class 3 has three copies in a row from that index, any other nonzero class has
                // one.
                for (uint32_t k = 0; k < (c == 3 ? 3u : 1u); ++k)
                    for (uint32_t d = 0; d < dim; ++d)
                        copy[k * dim + d] = at[d];
            }
        m_output->get_attributes().attach(owner);
    }
}

} // namespace FFSTESS
} // namespace QV
