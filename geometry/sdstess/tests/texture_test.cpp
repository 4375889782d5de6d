// Texture spaces of a subdivision-surface object: refined over their own faces, so that a seam
// keeps its charts apart, on a boundary or a crease too; continuous spaces follow the
// positions' rules; a seam splits output vertices but not their positions or normals.
#include "geometry/sdstess/sdstess_object.h"
#include "geometry/sdstess/tests/sds_fixture.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/scene_object_attr.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

namespace QV {
namespace SDSTESS {
namespace {

using TESTING::make_object;

// Attribute 191 + space with per-corner indices.
void attach_texture(SCENE::Object_sds& object, unsigned space, uint32_t dim, std::vector<float> const& values,
                    std::vector<uint32_t> const& tris, std::vector<uint32_t> const& quads)
{
    // The list size is the number of texture vertices, counted apart from the mesh's own vectors:
    // 48 floats at two per vertex give 24 entries, though a cube has only 8 vectors. The float
    // count has to be a multiple of dim, as the copy below takes all of them.
    auto* t = new SCENE::Attribute_object_triquad(SCENE::ATTR_TEXTURE_0 + space, ATTR::TYPE_SCALAR, dim,
                                                  unsigned(values.size() / dim), 0);
    ATTR::Attribute_ptr owner(t);
    std::memcpy(t->set_values(0), values.data(), values.size() * sizeof(float));
    // One texture index per face corner, in the order of the mesh's own corner lists. Nothing is
    // checked here, so a test can attach a list that does not fit the faces.
    t->get_indices() = tris;
    t->get_quad_indices() = quads;
    object.get_attributes().attach(owner);
}

// Refined mesh plus the warnings raised on the way. The pointers handed out by texture() point
// into the mesh's attribute and are good only while this Output lives.
struct Output {
    std::unique_ptr<SCENE::Object_tri> mesh;
    std::vector<std::string> warnings;
    const float* texture(unsigned space) const
    {
        const ATTR::Attribute* a = mesh->get_attributes().lookup(SCENE::ATTR_TEXTURE_0 + space);
        // Null stands for a space that did not make it to the output, which the warning tests rely
        // on; the others assert on it before they index the floats.
        return a ? reinterpret_cast<const float*>(a->get_values(0)) : nullptr;
    }
    // Gives the material of an output triangle. The tests give each chart its own material, so
    // this number leads from a refined triangle back to the chart it has to stay in.
    uint32_t material(uint32_t t) const
    {
        const ATTR::Attribute* a = mesh->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX);
        const ATTR::Rle_uint_array* runs = nullptr;
        // The attribute's value is a pointer to a run-length array, not the indices themselves, so
        // the pointer is copied out of the value bytes first. The lookup is not tested for null,
        // so call this only for meshes with materials.
        std::memcpy(&runs, a->get_values(0), sizeof runs);
        return (*runs)[t];
    }
};

// Takes the object through the whole path: control mesh, refinement, then triangles. Warnings from
// building the control mesh come first and those of the surface are appended, so a test can count
// both in one list.
Output refine(SCENE::Object_sds const& object, unsigned level)
{
    Output out;
    Subdiv_surface surface(control_mesh_of(object, object.get_vectors(), nullptr, &out.warnings));
    surface.refine(level);
    out.warnings.insert(out.warnings.end(), surface.warnings().begin(), surface.warnings().end());
    out.mesh.reset(make_object_tri(surface.triangle_mesh()));
    return out;
}

TEST(Texture_seam, cube_with_a_chart_per_face_keeps_every_chart_apart)
{
    Control_mesh in = TESTING::cube();
    // Six different materials make the face of origin readable from each refined triangle.
    in.quad_materials = {0, 1, 2, 3, 4, 5};
    std::unique_ptr<SCENE::Object_sds> object = make_object(in);
    std::vector<float> uv;
    std::vector<uint32_t> quads;
    for (uint32_t f = 0; f < 6; ++f) {
        // Charts are one unit wide with a gap of one between them: face 3 covers u from 6 to 7 and
        // uses texture vertices 12 to 15. A value blended from two charts would leave its own
        // range.
        const float u0 = 2.0f * float(f);
        uv.insert(uv.end(), {u0, 0, u0 + 1, 0, u0 + 1, 1, u0, 1});
        quads.insert(quads.end(), {4 * f, 4 * f + 1, 4 * f + 2, 4 * f + 3});
    }
    attach_texture(*object, 0, 2, uv, {}, quads);
    const Output textured = refine(*object, 2);
    EXPECT_TRUE(textured.warnings.empty());
    const float* t = textured.texture(0);
    ASSERT_NE(t, nullptr);
    // Each face's 5 x 5 refined points are vertices of their own.
    EXPECT_EQ(textured.mesh->get_vector_count(), 6u * 25);
    const auto& corners = textured.mesh->get_corners();
    for (uint32_t tri = 0; tri < textured.mesh->get_tri_count(); ++tri) {
        // Material f stands for face f, so the chart's lower bound follows from the same 2 * f
        // that laid the charts out.
        const float u0 = 2.0f * float(textured.material(tri));
        for (unsigned k = 0; k < 3; ++k) {
            const float* p = t + 2 * corners[3 * tri + k];
            EXPECT_GE(p[0], u0) << tri;
            EXPECT_LE(p[0], u0 + 1) << tri;
            EXPECT_GE(p[1], 0.0f) << tri;
            EXPECT_LE(p[1], 1.0f) << tri;
        }
    }
    // The seams split vertices but not positions or normals: the same points and normals as
    // the untextured surface.
    std::unique_ptr<SCENE::Object_sds> bare = make_object(in);
    const Output plain = refine(*bare, 2);
    // Without seams the faces share their rims: 8 corners, 3 inner points on each of 12 edges and
    // 9 inside each of 6 faces make 8 + 36 + 54 = 98.
    EXPECT_EQ(plain.mesh->get_vector_count(), 98u);
    auto points = [](const SCENE::Object_tri& mesh) {
        const ATTR::Attribute* a = mesh.get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
        const float* n = reinterpret_cast<const float*>(a->get_values(0));
        // A set of position and normal together drops repeated entries, so the 150 split vertices
        // shrink to the plain mesh's points only if the copies agree in all six floats. The
        // comparison is exact, with no tolerance.
        std::set<std::array<float, 6>> out;
        for (uint32_t v = 0; v < mesh.get_vector_count(); ++v) {
            const SCENE::Vector3& p = mesh.get_vectors()[v];
            out.insert({p.x, p.y, p.z, n[3 * v], n[3 * v + 1], n[3 * v + 2]});
        }
        return out;
    };
    EXPECT_EQ(points(*textured.mesh), points(*plain.mesh));
}

// A 4 x 4 quad grid whose left and right halves take two charts 10 apart in u, the seam on the
// column x = 2 meeting the boundary at both ends; with and without a sharp crease on the seam.
TEST(Texture_seam, seam_that_meets_the_boundary_or_lies_on_a_crease_mixes_no_charts)
{
    // Both rounds use the same charts and the same limits; only the sharpness on the seam differs.
    for (const bool creased : {false, true}) {
        Control_mesh in = TESTING::quad_grid(4);
        in.quad_materials.resize(16);
        std::vector<float> uv;
        // Gives 50 texture vertices: 0 to 24 hold u from 0 to 4 and 25 to 49 hold u from 10 to 14,
        // each block in the grid's own vertex order.
        for (unsigned chart = 0; chart < 2; ++chart)
            for (unsigned j = 0; j <= 4; ++j)
                for (unsigned i = 0; i <= 4; ++i)
                    uv.insert(uv.end(), {float(i) + 10.0f * float(chart), float(j)});
        // A copy, so that adding 25 moves only the texture indices of the right half. The
        // positions keep their shared indices, which makes x = 2 a seam in the texture alone.
        std::vector<uint32_t> quads = in.quads;
        if (creased)
            in.quad_edge_sharpness.assign(64, 0.0f);
        for (unsigned q = 0; q < 16; ++q) {
            // Quads run row by row, four to a row, so q % 4 is the column: 0 and 1 are left, 2 and
            // 3 right.
            const bool right = q % 4 >= 2;
            in.quad_materials[q] = right ? 1 : 0;
            for (unsigned c = 0; c < 4; ++c)
                quads[4 * q + c] += right ? 25 : 0;
            // Edge 1 of column 1 and edge 3 of column 2 lie on x = 2.
            if (creased && q % 4 == 1)
                in.quad_edge_sharpness[4 * q + 1] = 1.0f;
            // The seam edge belongs to two quads, and each stores its own sharpness, so it is set
            // from both sides.
            if (creased && q % 4 == 2)
                in.quad_edge_sharpness[4 * q + 3] = 1.0f;
        }
        std::unique_ptr<SCENE::Object_sds> object = make_object(in);
        attach_texture(*object, 0, 2, uv, {}, quads);
        const Output out = refine(*object, 3);
        EXPECT_TRUE(out.warnings.empty()) << creased;
        const float* t = out.texture(0);
        ASSERT_NE(t, nullptr);
        const auto& corners = out.mesh->get_corners();
        for (uint32_t tri = 0; tri < out.mesh->get_tri_count(); ++tri)
            for (unsigned k = 0; k < 3; ++k) {
                // On the seam the left chart has u = 2 and the right one 12. A mean of the two, 7,
                // would break the limit on either side, so any mixing shows up.
                const float u = t[2 * corners[3 * tri + k]];
                if (out.material(tri) == 0)
                    EXPECT_LE(u, 2.0f + 1e-5f) << "creased " << creased << " triangle " << tri;
                else
                    EXPECT_GE(u, 12.0f - 1e-5f) << "creased " << creased << " triangle " << tri;
            }
    }
}

TEST(Texture_space_rules, continuous_space_follows_the_positions_rules)
{
    // u, v = x, y per vector on a bumpy grid: the refined texture is the refined x, y.
    Control_mesh in = TESTING::quad_grid(4);
    std::unique_ptr<SCENE::Object_sds> object = make_object(in);
    const uint32_t n = object->get_vector_count();
    // Values per vector with no index list of their own: the texture has the mesh's connectivity
    // and therefore no seam.
    auto* t = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, n, SCENE::OBJ_PER_VECTOR);
    ATTR::Attribute_ptr owner(t);
    float* values = reinterpret_cast<float*>(t->set_values(0));
    for (uint32_t v = 0; v < n; ++v) {
        values[2 * v] = object->get_vectors()[v].x;
        values[2 * v + 1] = object->get_vectors()[v].y;
    }
    object->get_attributes().attach(owner);
    const Output out = refine(*object, 3);
    const float* uv = out.texture(0);
    ASSERT_NE(uv, nullptr);
    // Four quads a side, halved three times, give 4 * 8 + 1 = 33 points a side. A larger count
    // would mean that vertices had been split.
    EXPECT_EQ(out.mesh->get_vector_count(), 33u * 33);
    for (uint32_t v = 0; v < out.mesh->get_vector_count(); ++v) {
        EXPECT_NEAR(uv[2 * v], out.mesh->get_vectors()[v].x, 1e-5f);
        EXPECT_NEAR(uv[2 * v + 1], out.mesh->get_vectors()[v].y, 1e-5f);
    }
}

// The grid flattened, as triangles when asked, with a first texture space of `dim` floats per
// vector: (scale_u x, scale_v y, then 0s).
std::unique_ptr<SCENE::Object_sds> flat_grid(bool triangles, uint32_t dim, float scale_u, float scale_v)
{
    Control_mesh in = TESTING::quad_grid(3);
    // Every third float is a z. With all of them 0 the surface stays in the plane, so the
    // derivatives have no z part.
    for (size_t v = 2; v < in.vertices.size(); v += 3)
        in.vertices[v] = 0.0f;
    if (triangles) {
        // Each quad a b c d becomes the triangles a b c and a c d, which keep its winding. The
        // quads are cleared afterwards, or the same area would be covered twice.
        for (size_t q = 0; q + 3 < in.quads.size(); q += 4)
            in.triangles.insert(in.triangles.end(), {in.quads[q], in.quads[q + 1], in.quads[q + 2], in.quads[q],
                                                     in.quads[q + 2], in.quads[q + 3]});
        in.quads.clear();
    }
    std::unique_ptr<SCENE::Object_sds> object = make_object(in);
    // Zero floats stands for no texture space at all, so no attribute is attached.
    if (dim == 0)
        return object;
    const uint32_t n = object->get_vector_count();
    auto* t = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, dim, n, SCENE::OBJ_PER_VECTOR);
    ATTR::Attribute_ptr owner(t);
    float* values = reinterpret_cast<float*>(t->set_values(0));
    for (uint32_t v = 0; v < n; ++v)
        for (uint32_t k = 0; k < dim; ++k)
            values[dim * v + k] = k == 0 ? scale_u * object->get_vectors()[v].x
                                  : k == 1 ? scale_v * object->get_vectors()[v].y
                                           : 0.0f;
    object->get_attributes().attach(owner);
    return object;
}

TEST(Surface_derivatives, come_from_the_first_texture_space_of_two_or_more_floats)
{
    struct Case {
        const char* name;
        bool triangles;
        unsigned level;
        uint32_t dim;
        float scale_u, scale_v;
        bool has;
        // The expected dP/du and dP/dv at every vertex.
        float du[3], dv[3];
    };
    // The expected values are the inverse scales: u = 2x and v = 3y give dP/du = (1/2, 0, 0) and
    // dP/dv = (0, 1/3, 0), while scales of -1 and 0.5 give -1 and 2.
    const Case cases[] = {
        {"quads, unrefined", false, 0, 2, 2.0f, 3.0f, true, {0.5f, 0, 0}, {0, 1.0f / 3, 0}},
        {"quads, level 2", false, 2, 2, 2.0f, 3.0f, true, {0.5f, 0, 0}, {0, 1.0f / 3, 0}},
        {"triangles, level 2", true, 2, 2, 2.0f, 3.0f, true, {0.5f, 0, 0}, {0, 1.0f / 3, 0}},
        {"three floats, level 1", false, 1, 3, -1.0f, 0.5f, true, {-1.0f, 0, 0}, {0, 2.0f, 0}},
        // Every face's mapping is degenerate: no face adds to the means.
        {"a constant space", false, 1, 2, 0.0f, 0.0f, true, {0, 0, 0}, {0, 0, 0}},
        {"one float", false, 1, 1, 2.0f, 3.0f, false, {}, {}},
        {"no space", true, 1, 0, 2.0f, 3.0f, false, {}, {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<SCENE::Object_sds> object = flat_grid(c.triangles, c.dim, c.scale_u, c.scale_v);
        const Output out = refine(*object, c.level);
        const ATTR::Attribute* derivatives = out.mesh->get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS);
        // Whether the attribute is there has to match first. Cases that expect none end at the
        // continue, before anything is read through the pointer.
        ASSERT_EQ(derivatives != nullptr, c.has) << c.name;
        if (!derivatives)
            continue;
        ASSERT_EQ(derivatives->get_listsize(), out.mesh->get_vector_count()) << c.name;
        // Six floats a vertex: dP/du in the first three, dP/dv in the last three.
        const float* d = reinterpret_cast<const float*>(derivatives->get_values(0));
        for (uint32_t v = 0; v < out.mesh->get_vector_count(); ++v)
            for (int k = 0; k < 3; ++k) {
                ASSERT_NEAR(d[6 * v + k], c.du[k], 1e-4f) << c.name << " vertex " << v;
                ASSERT_NEAR(d[6 * v + 3 + k], c.dv[k], 1e-4f) << c.name << " vertex " << v;
            }
    }
}

TEST(Texture_space_rules, spaces_that_do_not_fit_the_faces_are_left_out_with_a_warning)
{
    struct Case {
        const char* what;
        std::vector<uint32_t> quads;
        uint32_t dim;
    };
    // Each row breaks one thing. A cube has 24 corners but the first list holds 3 indices; the
    // second has the right length but names vertex 77 of 4; the third has valid indices and only
    // its dimension is wrong.
    const Case cases[] = {
        {"too few corners", {0, 1, 2}, 2},
        {"a texture vertex it lacks", {0, 1, 2, 77, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3}, 2},
        {"five floats a vertex", std::vector<uint32_t>(24, 0), 5},
    };
    for (const Case& c : cases) {
        LOG::TESTING::Log_capture log;
        std::unique_ptr<SCENE::Object_sds> object = make_object(TESTING::cube());
        attach_texture(*object, 0, c.dim, std::vector<float>(4 * c.dim, 0.5f), {}, c.quads);
        const Output out = refine(*object, 1);
        // One warning for the space as a whole, not one per bad corner. The mesh is still refined:
        // 6 faces of 4 quads, each cut into 2 triangles, make 48.
        EXPECT_EQ(out.warnings.size(), 1u) << c.what;
        EXPECT_EQ(out.texture(0), nullptr) << c.what;
        EXPECT_EQ(out.mesh->get_tri_count(), 6u * 4 * 2) << c.what;
    }
}

} // namespace
} // namespace SDSTESS
} // namespace QV
