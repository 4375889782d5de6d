// A displaced subdivision surface cut into regions: each region refines with its ring, moves
// its refined points (ring points too) before its mesh is assembled and takes its normals from
// the moved faces, so that the regions' meshes meet the whole displaced surface's without
// seams or normal jumps.
#include "geometry/sdstess/sdstess_job.h"
#include "geometry/sdstess/sdstess_object.h"
#include "geometry/sdstess/sdstess_surface.h"
#include "geometry/sdstess/sdstess_vertex.h"
#include "geometry/sdstess/tests/sds_fixture.h"

#include "geometry/displace/testing/displace_fixtures.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace QV {
namespace SDSTESS {
namespace {

// Moves each point along its normal by a height that changes over the surface, and records
// what it was given.
class Wavy : public Point_displacer {
public:
    void displace(const Refined_point& point, float moved[3]) override
    {
        const float* p = point.position;
        const float h = 0.3f + 0.2f * std::sin(2.0f * p[0]) * std::cos(1.5f * p[1]) + 0.1f * p[2];
        for (int k = 0; k < 3; ++k)
            moved[k] = p[k] + h * point.normal[k];
        ++calls;
    }
    size_t calls = 0;
};

// A quad grid's quads as triangles, two per quad.
Control_mesh triangle_grid(unsigned n)
{
    Control_mesh m = TESTING::quad_grid(n);
    for (size_t q = 0; q + 3 < m.quads.size(); q += 4)
        m.triangles.insert(m.triangles.end(),
                           {m.quads[q], m.quads[q + 1], m.quads[q + 2], m.quads[q], m.quads[q + 2], m.quads[q + 3]});
    m.quads.clear();
    return m;
}

// The quad grid with a sharp crease along x = 3, across every row.
Control_mesh creased_grid(unsigned n)
{
    Control_mesh m = TESTING::quad_grid(n);
    m.quad_edge_sharpness.assign(m.quads.size(), 0.0f);
    for (unsigned j = 0; j < n; ++j)
        m.quad_edge_sharpness[4 * (j * n + 3) + 3] = 1.0f;
    return m;
}

struct Case {
    const char* name;
    Control_mesh mesh;
    unsigned levels;
    // Faces of a kind per region, in face order.
    unsigned per_region;
};

TEST(Displaced_regions, meet_the_whole_displaced_surface_without_seams_or_normal_jumps)
{
    LOG::TESTING::Log_capture quiet;
    const Case cases[] = {
        {"quads, level 1", TESTING::quad_grid(6), 1, 12},
        {"quads, level 2", TESTING::quad_grid(6), 2, 12},
        {"quads, level 3", TESTING::quad_grid(6), 3, 9},
        {"quads with a sharp crease, level 2", creased_grid(6), 2, 12},
        {"triangles, level 2", triangle_grid(5), 2, 14},
        {"cube, level 2", TESTING::cube(), 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<SCENE::Object_sds> object = TESTING::make_object(c.mesh);
        {
            // A texture space (x + z, y), for the derivatives.
            const uint32_t n = object->get_vector_count();
            auto* uv = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, n, SCENE::OBJ_PER_VECTOR);
            ATTR::Attribute_ptr owner(uv);
            float* values = reinterpret_cast<float*>(uv->set_values(0));
            for (uint32_t v = 0; v < n; ++v) {
                values[2 * v] = object->get_vectors()[v].x + object->get_vectors()[v].z;
                values[2 * v + 1] = object->get_vectors()[v].y;
            }
            object->get_attributes().attach(owner);
        }
        Subdiv_surface whole(control_mesh_of(*object, object->get_vectors(), nullptr, nullptr));
        whole.refine(c.levels);
        Wavy moving;
        const Triangle_mesh reference = whole.triangle_mesh(&moving);
        const Triangle_mesh still = whole.triangle_mesh();
        // Each point moves once, a point on a sharp crease once for each side.
        EXPECT_EQ(moving.calls, still.positions.size() / 3);
        ASSERT_EQ(reference.positions.size(), still.positions.size());
        // The displacement moved the surface and turned its normals.
        float turned = 0.0f;
        for (size_t i = 0; i < still.normals.size(); ++i)
            turned = std::max(turned, std::fabs(still.normals[i] - reference.normals[i]));
        EXPECT_GT(turned, 0.05f);
        // How far the whole mesh's vertex nearest to a point is, and of the whole mesh's
        // vertices there (a vertex on a sharp crease is there once per side) how far the
        // normal nearest to the given one is.
        // The derivatives of that vertex too.
        auto nearest = [&](const float* p, const float* n, const float* derivatives, float* normal_off,
                           float* derivatives_off) {
            float off = 1e30f;
            for (int pass = 0; pass < 2; ++pass)
                for (size_t w = 0; 3 * w + 2 < reference.positions.size(); ++w) {
                    float e = 0.0f, d = 0.0f, t = 0.0f;
                    for (int k = 0; k < 3; ++k) {
                        e = std::max(e, std::fabs(p[k] - reference.positions[3 * w + k]));
                        d = std::max(d, std::fabs(n[k] - reference.normals[3 * w + k]));
                    }
                    for (int k = 0; k < 6; ++k)
                        t = std::max(t, std::fabs(derivatives[k] - reference.derivatives[6 * w + k]));
                    if (pass == 0)
                        off = std::min(off, e);
                    else if (e <= off + 1e-6f && d < *normal_off) {
                        *normal_off = d;
                        *derivatives_off = t;
                    }
                }
            return off;
        };
        const uint32_t tris = uint32_t(c.mesh.triangles.size() / 3), quads = uint32_t(c.mesh.quads.size() / 4);
        const uint32_t faces = tris + quads;
        size_t triangles = 0, regions = 0;
        float worst = 0.0f, worst_derivatives = 0.0f;
        for (uint32_t first = 0; first < faces; first += c.per_region, ++regions) {
            std::vector<uint32_t> own_tris, own_quads;
            for (uint32_t f = first; f < std::min(faces, first + c.per_region); ++f)
                (f < tris ? own_tris : own_quads).push_back(f < tris ? f : f - tris);
            const Base_region region = build_region(*object, own_tris, own_quads);
            Control_mesh part_mesh = control_mesh_of(*object, object->get_vectors(), &region, nullptr);
            part_mesh.whole_rings = true; // as the job does for displaced regions
            Subdiv_surface part(part_mesh);
            part.refine(c.levels);
            Wavy part_moving;
            const Triangle_mesh got = part.triangle_mesh(&part_moving);
            triangles += got.triangles.size() / 3;
            for (size_t v = 0; 3 * v + 2 < got.positions.size(); ++v) {
                // Normals summed in the region's face order may differ from the whole's in the
                // last bit, and the displacement carries that into the positions.
                float normal_off = 1e30f, derivatives_off = 1e30f;
                ASSERT_EQ(got.derivatives.size(), 2 * got.positions.size());
                ASSERT_LT(nearest(&got.positions[3 * v], &got.normals[3 * v], &got.derivatives[6 * v], &normal_off,
                                  &derivatives_off),
                          1e-5f)
                    << "region " << regions << " vertex " << v << " is not where the whole surface has one";
                worst = std::max(worst, normal_off);
                worst_derivatives = std::max(worst_derivatives, derivatives_off);
            }
        }
        EXPECT_GT(regions, 1u);
        EXPECT_EQ(triangles, reference.triangles.size() / 3);
        // The ring's outer points refine without their own neighbours, and through the moved
        // neighbours of a border vertex that reaches its normal a little; normals taken from
        // the region's own faces alone are off by 0.1 to 0.7 on these surfaces.
        EXPECT_LT(worst, 0.01f);
        // The derivatives, 1 to 2 long here, likewise.
        EXPECT_LT(worst_derivatives, 0.05f);
    }
}

// "result" = u + dP/du.x / 100 of texture space 0, as the state answers them from the point.
class Texture_height : public SOFTSHAD::Shader {
public:
    void main(SOFTSHAD::State* state, SOFTSHAD::Data_block* outputs) override
    {
        const float u = state->get_vector4(SOFTSHAD::State_sym::TEXTURE).x;
        const float du = state->get_vector3(SOFTSHAD::State_sym::TEXTURE_DU).x;
        const float height = u + 0.01f * du;
        if (void* result = outputs->get_field("result"))
            std::memcpy(result, &height, sizeof height);
    }
    void release() const override {}
};

TEST(Sds_vertex, a_displacement_shader_reads_the_refined_points_texture_coordinates_and_derivatives)
{
    LOG::TESTING::Log_capture quiet;
    // A flat grid facing +z with (u, v) = (x / 3, y / 3): every point rises by x / 3 + 0.03.
    Control_mesh in = TESTING::quad_grid(3);
    for (size_t v = 2; v < in.vertices.size(); v += 3)
        in.vertices[v] = 0.0f;
    std::unique_ptr<SCENE::Object_sds> object = TESTING::make_object(in);
    const uint32_t n = object->get_vector_count();
    auto* uv = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, n, SCENE::OBJ_PER_VECTOR);
    ATTR::Attribute_ptr owner(uv);
    float* values = reinterpret_cast<float*>(uv->set_values(0));
    for (uint32_t v = 0; v < n; ++v) {
        values[2 * v] = object->get_vectors()[v].x / 3.0f;
        values[2 * v + 1] = object->get_vectors()[v].y / 3.0f;
    }
    object->get_attributes().attach(owner);

    Texture_height shader;
    DISPLACE_TEST::Table_source source;
    DISPLACE::Displace_source::Function function;
    function.leaf = &shader;
    function.compiled = &shader;
    source.m_functions[0] = function;
    source.m_outputs["result"].offset = 0;
    source.m_outputs["result"].type = ATTR::TYPE_SCALAR;
    source.m_max_displace = 2.0f;
    DISPLACE::Displacer displacer(source);
    Sds_point_displacer points(displacer);

    for (unsigned level : {0u, 2u}) {
        Subdiv_surface surface(control_mesh_of(*object, object->get_vectors(), nullptr, nullptr));
        surface.refine(level);
        const Triangle_mesh out = surface.triangle_mesh(&points);
        ASSERT_FALSE(out.positions.empty());
        for (size_t v = 0; 3 * v + 2 < out.positions.size(); ++v) {
            EXPECT_NEAR(out.positions[3 * v + 2], out.positions[3 * v] / 3.0f + 0.03f, 1e-5f)
                << "level " << level << " vertex " << v;
            // The moved grid's own derivatives: dP/du = (3, 0, 1), dP/dv = (0, 3, 0).
            EXPECT_NEAR(out.derivatives[6 * v], 3.0f, 1e-3f);
            EXPECT_NEAR(out.derivatives[6 * v + 2], 1.0f, 1e-3f);
            EXPECT_NEAR(out.derivatives[6 * v + 4], 3.0f, 1e-3f);
        }
    }
}

} // namespace
} // namespace SDSTESS
} // namespace QV
