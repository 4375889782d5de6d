// Meshes of assimp's OBJ test models, read by the OBJ reader, in a triangle hierarchy for rays:
// every hit, miss, distance and triangle agrees with Embree on the same triangles, except where
// a ray grazes an edge or vertex of a triangle either of them reports, checked in double.
#include "impexp/obj/obj_parser.h"
#include "raytrace/bvh/bvh_rt.h"
#include "raytrace/rtreg/rtreg_object_tri_rt.h"
#include "raytrace/rtreg/testing/rt_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <sstream>

namespace {

using namespace QV;
using RTREG::testing::Plain_mesh;

// Appends the model to mesh, which should be empty on entry, since the face indices count from its
// first vertex. False for a missing or empty file, a text the parser refuses, a face that is no
// triangle, an index out of range and a model without faces; mesh may then be partly filled.
bool read_model(const std::string& path, Plain_mesh* mesh)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    IMPOBJ::Impobj_obj_parser parser(path.c_str());
    if (bytes.empty() || !parser.read_text(bytes.data(), bytes.size()))
        return false;
    const auto& data = parser.peek_obj_data();
    for (const auto& v : data.peek_vertices())
        for (int a = 0; a < 3; ++a)
            mesh->positions.push_back(static_cast<float>(v[a]));
    for (const auto& face : data.peek_face_idxvec()) {
        if (face.size() != 3)
            return false;
        for (int32_t i : face) {
            // The sign is tested first, as a negative index cast to size_t would turn into a huge
            // number.
            if (i < 0 || static_cast<size_t>(i) >= data.peek_vertices().size())
                return false;
            mesh->corners.push_back(static_cast<uint32_t>(i));
        }
    }
    return mesh->triangle_count() > 0;
}

// Both arrays are flat: corner 1 of triangle 2 is corners[7], and its coordinates start at
// positions[3 * corners[7]].
std::array<float, 9> corners_of(const Plain_mesh& m, uint32_t tri)
{
    std::array<float, 9> v;
    for (int k = 0; k < 3; ++k)
        for (int a = 0; a < 3; ++a)
            v[3 * k + a] = m.positions[3 * m.corners[3 * tri + k] + a];
    return v;
}

// The hierarchy's triangle numbers need not follow the mesh's, so a hit's corners are fetched from
// the hierarchy and made a mesh of their own, in which the triangle is number 0.
Plain_mesh one_triangle(const RTREG::Object_tri_rt& rt, uint32_t tri)
{
    RTTRI::Vector3f v[3];
    rt.get_vertices(tri, v);
    Plain_mesh m;
    m.positions = {v[0].x, v[0].y, v[0].z, v[1].x, v[1].y, v[1].z, v[2].x, v[2].y, v[2].z};
    m.corners = {0, 1, 2};
    return m;
}

TEST(Obj_models_in_a_triangle_hierarchy, hits_agree_with_embree)
{
    const char* models[] = {"WusonOBJ.obj", "spider.obj", "regr01.obj", "box.obj"};
    for (const char* name : models) {
        SCOPED_TRACE(name);
        Plain_mesh mesh;
        ASSERT_TRUE(read_model(std::string("/usr/share/assimp/models/OBJ/") + name, &mesh))
            << "assimp-testmodels is not installed, or the model no longer reads";
        RTREG::Object_tri_rt rt;
        ASSERT_TRUE(rt.set(RTREG::testing::to_object(mesh)));
        const RTREG::testing::Embree_mesh embree(mesh);
        const auto rays = RTREG::testing::random_rays(mesh, 20000, 5);
        // Taken after the last ASSERT in the loop body, whose early return would skip the matching
        // end.
        RTREG::Object_tri_rt_ctxt* ctxt = RTREG::Object_tri_rt::begin();
        uint32_t hits = 0, grazes = 0, faults = 0;
        for (size_t i = 0; i < rays.size(); ++i) {
            const RDIFF::Ray& r = rays[i];
            RDIFF::Ray_info info;
            info.set(r);
            double t = RTBVH::FAR_DISTANCE;
            RTTRI::Vector2d b;
            const int ours = rt.intersect(ctxt, r, info, 0.0f, 0.0, RTBVH::FAR_DISTANCE, &t, &b);
            const RTREG::testing::Embree_hit ref = embree.intersect(r, 0.0f, INFINITY);
            // A negative result is a miss; 0 is already a valid triangle.
            bool agree = (ours >= 0) == ref.hit;
            if (agree && ref.hit) {
                ++hits;
                // The tolerance is absolute up to a distance of 1 and relative beyond: 0.0001 at
                // 0.5, 0.005 at 50.
                agree = std::fabs(t - ref.t) <= 1e-4 * std::max(1.0, ref.t);
                const std::array<float, 9> theirs = corners_of(mesh, ref.triangle);
                // Compares corner coordinates, as the two triangle numbers are not comparable.
                if (agree && one_triangle(rt, uint32_t(ours)).positions !=
                                 std::vector<float>(theirs.begin(), theirs.end())) {
                    // Another triangle at the same distance: ours must hold the point.
                    double w, tt;
                    agree = RTREG::testing::barycentric_in_double(one_triangle(rt, uint32_t(ours)), 0, r, &w, &tt) &&
                            w > -1e-5 && std::fabs(tt - ref.t) <= 1e-4 * std::max(1.0, ref.t);
                }
            }
            if (agree)
                continue;
            // A disagreement is excused only if the ray passes within 1e-5 of an edge, in
            // barycentric terms, of a triangle that either side reports.
            bool graze = false;
            double w, tt;
            if (ref.hit && RTREG::testing::barycentric_in_double(mesh, ref.triangle, r, &w, &tt))
                graze |= std::fabs(w) < 1e-5;
            if (ours >= 0 && RTREG::testing::barycentric_in_double(one_triangle(rt, uint32_t(ours)), 0, r, &w, &tt))
                graze |= std::fabs(w) < 1e-5;
            // Faults are counted in full, but only the first five are printed.
            if (graze)
                ++grazes;
            else if (++faults <= 5)
                ADD_FAILURE() << "ray " << i << ": ours " << ours << " t " << t << ", Embree "
                              << ref.hit << " t " << ref.t;
        }
        RTREG::Object_tri_rt::end(ctxt);
        EXPECT_EQ(faults, 0u);
        // For 20000 rays this asks for more than 400 hits, and the next line for fewer than 40
        // grazes.
        EXPECT_GT(hits, rays.size() / 50) << "the rays must meet the mesh often enough to compare";
        EXPECT_LT(grazes, rays.size() / 500);
    }
}

} // namespace
