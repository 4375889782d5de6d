// Subdivision-surface objects for the tests: a control mesh as a scene element.
#pragma once

#include "geometry/sdstess/sdstess_surface.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_sds.h"

#include <cmath>
#include <cstring>
#include <memory>

namespace QV {
namespace SDSTESS {
namespace TESTING {

inline void attach_runs(SCENE::Object& object, SCENE::Attr_resv_id id, std::vector<uint32_t> const& values)
{
    auto* runs = new ATTR::Rle_uint_array;
    for (uint32_t v : values)
        runs->push_back(v, 1);
    ATTR::Attribute_ptr attribute(
        new SCENE::Attribute_object(id, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
    std::memcpy(attribute->set_values(0), &runs, sizeof runs);
    object.get_attributes().attach(attribute);
}

// The object of a control mesh: creases as one crease record per face that has a non-zero
// edge value, corner flags, and the material lists as attributes 39 and 40.
inline std::unique_ptr<SCENE::Object_sds> make_object(Control_mesh const& mesh)
{
    std::unique_ptr<SCENE::Object_sds> object(new SCENE::Object_sds);
    for (size_t v = 0; v + 2 < mesh.vertices.size(); v += 3)
        object->add_vector(SCENE::make_vector3(mesh.vertices[v], mesh.vertices[v + 1], mesh.vertices[v + 2]));
    object->edit_corners() = mesh.triangles;
    object->edit_quad_corners() = mesh.quads;
    auto records = [&](std::vector<float> const& values, unsigned n, size_t faces,
                       std::vector<SCENE::Object_sds::Baseface>& out) {
        out.assign(faces, SCENE::Object_sds::Baseface());
        for (size_t f = 0; f < faces && values.size() == faces * n; ++f) {
            bool any = false;
            for (unsigned e = 0; e < n; ++e)
                any = any || values[f * n + e] != 0.0f;
            if (any)
                out[f].crease = object->add_crease(&values[f * n], n);
        }
    };
    records(mesh.edge_sharpness, 3, mesh.triangles.size() / 3, object->edit_base_tris());
    records(mesh.quad_edge_sharpness, 4, mesh.quads.size() / 4, object->edit_base_quads());
    if (!mesh.corners.empty()) {
        object->edit_corner_flags().assign(object->get_vector_count(), 0);
        for (uint32_t c : mesh.corners)
            object->edit_corner_flags()[c] = 1;
    }
    if (!mesh.triangle_materials.empty())
        attach_runs(*object, SCENE::ATTR_OBJ_MATERIAL_INDEX, mesh.triangle_materials);
    if (!mesh.quad_materials.empty())
        attach_runs(*object, SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX, mesh.quad_materials);
    object->bbox_recalculate(nullptr);
    return object;
}

// A cube of six quads around the origin, half-width 1, faces facing outwards.
inline Control_mesh cube()
{
    Control_mesh m;
    for (int i = 0; i < 8; ++i)
        m.vertices.insert(m.vertices.end(), {(i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f});
    m.quads = {0, 2, 3, 1, 4, 5, 7, 6, 0, 1, 5, 4, 2, 6, 7, 3, 0, 4, 6, 2, 1, 3, 7, 5};
    return m;
}

// The columns of `triangle_torus`; its vertex v lies in column v % torus_columns.
constexpr unsigned torus_columns = 8;

// How a torus cell is cut into two triangles: always along one diagonal (valence 6 everywhere),
// or along the two in turn (valences 3 and 8 too).
enum class Torus_diagonals { same, alternating };

// An 8 x 6 torus of triangles (two per grid cell), major radius 3, minor radius 1.
inline Control_mesh triangle_torus(Torus_diagonals diagonals = Torus_diagonals::same)
{
    Control_mesh torus;
    const unsigned nu = torus_columns, nv = 6;
    for (unsigned j = 0; j < nv; ++j)
        for (unsigned i = 0; i < nu; ++i) {
            const double u = 2 * M_PI * i / nu, v = 2 * M_PI * j / nv;
            torus.vertices.insert(torus.vertices.end(), {float((3 + std::cos(v)) * std::cos(u)),
                                                         float((3 + std::cos(v)) * std::sin(u)), float(std::sin(v))});
        }
    for (unsigned j = 0; j < nv; ++j)
        for (unsigned i = 0; i < nu; ++i) {
            const uint32_t a = j * nu + i, b = j * nu + (i + 1) % nu, c = ((j + 1) % nv) * nu + (i + 1) % nu,
                           d = ((j + 1) % nv) * nu + i;
            if (diagonals == Torus_diagonals::same || (i + j) % 2)
                torus.triangles.insert(torus.triangles.end(), {a, b, c, a, c, d});
            else
                torus.triangles.insert(torus.triangles.end(), {a, b, d, b, c, d});
        }
    return torus;
}

// A regular n x n quad grid with a height field; quad (i, j) is number j * n + i.
inline Control_mesh quad_grid(unsigned n)
{
    Control_mesh m;
    for (unsigned j = 0; j <= n; ++j)
        for (unsigned i = 0; i <= n; ++i)
            m.vertices.insert(m.vertices.end(), {float(i), float(j), 0.25f * float((i * 7 + j * 3) % 5)});
    for (unsigned j = 0; j < n; ++j)
        for (unsigned i = 0; i < n; ++i) {
            const uint32_t a = j * (n + 1) + i;
            m.quads.insert(m.quads.end(), {a, a + 1, a + n + 2, a + n + 1});
        }
    return m;
}

// The 5 x 5 grid with a sharp and two smooth creases through the corner of quad 12.
inline Control_mesh creased_grid()
{
    Control_mesh grid = quad_grid(5);
    grid.quad_edge_sharpness.assign(grid.quads.size(), 0.0f);
    grid.quad_edge_sharpness[4 * 12 + 1] = 1.0f;
    grid.quad_edge_sharpness[4 * 7 + 2] = 0.4f;
    grid.quad_edge_sharpness[4 * 11 + 0] = 0.7f;
    return grid;
}

} // namespace TESTING
} // namespace SDSTESS
} // namespace QV
