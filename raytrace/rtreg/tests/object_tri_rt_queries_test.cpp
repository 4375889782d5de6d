/*
 * Tests what Object_tri_rt reports about single triangles: normals, texture coordinates, material
 * and plane. Because set() may renumber the triangles, the attributes hold values that encode the
 * source triangle and corner, and original() recovers the source number from which the expected
 * values are worked out. The remaining tests cover attributes that are absent, of an unfit shape
 * or too short, where the output must stay untouched or fall back to a default.
 */
#include "raytrace/rtreg/rtreg_object_tri_rt.h"
#include "raytrace/rtreg/testing/rt_fixtures.h"

#include "scene/element/scene_object_attr.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace QV;
using RTREG::Object_tri_rt;

// Has to stay above 20, since the material runs take 10 and 10 triangles and leave N - 20 for the
// third.
const std::uint32_t N = 40;

// A soup whose triangle t has, at each corner c: a per-corner normal (t, c, 1); per vector v a
// second normal (v, 0, 0) is not attached; a two-float texture space (t, c) shared by index;
// a five-float space; and materials 7 for triangles below 10, 9 up to 20, 4 beyond.
std::unique_ptr<SCENE::Object_tri> dressed_soup(SCENE::Object_per normal_per)
{
    auto mesh = RTREG::testing::to_object(RTREG::testing::make_soup(N, 0.05f, 21));
    // The soup shares no vertices, so corners and vectors are equally many: 3 * 40 = 120 rows in
    // both cases.
    const std::uint32_t normal_rows = normal_per == SCENE::OBJ_PER_VERTEX ? 3 * N : 3 * N;
    auto* normals = new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1,
                                                normal_rows, normal_per);
    for (std::uint32_t r = 0; r < normal_rows; ++r) {
        // Per corner the row is 3t + c; per vector the soup's vector 3t + c is corner c of t.
        const float n[3] = {static_cast<float>(r / 3), static_cast<float>(r % 3), 1.0f};
        normals->set_data(r, reinterpret_cast<const char*>(n));
    }
    mesh->get_attributes().attach(ATTR::Attribute_ptr(normals));

    auto* uv = new SCENE::Attribute_object_shared(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2,
                                                  3 * N, 3 * N);
    for (std::uint32_t r = 0; r < 3 * N; ++r) {
        const float v[2] = {static_cast<float>(r / 3), static_cast<float>(r % 3)};
        uv->set_data(r, reinterpret_cast<const char*>(v));
        uv->get_indices()[r] = r;
    }
    mesh->get_attributes().attach(ATTR::Attribute_ptr(uv));
    // Its values are never filled in, because the test only expects this space to be refused.
    mesh->get_attributes().attach(ATTR::Attribute_ptr(new SCENE::Attribute_object(
        SCENE::ATTR_TEXTURE_0 + 1, ATTR::TYPE_SCALAR, 5, 3 * N, SCENE::OBJ_PER_VERTEX)));

    auto* material = new SCENE::Attribute_object(SCENE::ATTR_OBJ_MATERIAL_INDEX,
                                                 ATTR::TYPE_RLE_UINT_PTR, 1, 1,
                                                 SCENE::OBJ_PER_OBJECT);
    auto* runs = new ATTR::Rle_uint_array;
    runs->push_back(7, 10);
    runs->push_back(9, 10);
    runs->push_back(4, N - 20);
    // The element's value is the pointer itself, so the pointer's bytes are copied, not the runs.
    // The array must therefore outlive this function and is not deleted here.
    std::memcpy(material->set_values(0), &runs, sizeof runs);
    mesh->get_attributes().attach(ATTR::Attribute_ptr(material));
    return mesh;
}

// The original number of reordered triangle k: the soup's vectors are 3t, 3t + 1, 3t + 2.
std::uint32_t original(const Object_tri_rt& rt, std::uint32_t k)
{
    // Corner values 51, 52 and 53 all divide to 17, so the first one is enough. This relies on
    // set() moving triples of corners while the vectors keep their numbers.
    return rt.get_object()->get_corners()[3 * k] / 3;
}

TEST(Object_tri_rt_queries, corner_data_and_materials_follow_the_reordered_triangles)
{
    for (SCENE::Object_per per : {SCENE::OBJ_PER_VERTEX, SCENE::OBJ_PER_VECTOR}) {
        SCOPED_TRACE(per == SCENE::OBJ_PER_VERTEX ? "normals per corner" : "normals per vector");
        Object_tri_rt rt;
        ASSERT_TRUE(rt.set(dressed_soup(per)));
        bool moved = false;
        for (std::uint32_t k = 0; k < N; ++k) {
            const std::uint32_t t = original(rt, k);
            moved |= t != k;
            RTTRI::Vector3f n[3];
            rt.get_normals(k, n);
            for (int c = 0; c < 3; ++c) {
                // Exact comparison works because small integers are exact in float. It also
                // demands that the normal comes back as stored, not scaled to unit length.
                EXPECT_EQ(n[c].x, static_cast<float>(t));
                EXPECT_EQ(n[c].y, static_cast<float>(c));
            }
            // Each corner has four floats in the output, of which a two-float space fills the
            // first two. The -1 shows that the rest stays unwritten: triangle 17 gives 17, 0, -1,
            // -1, then 17, 1, -1, -1, then 17, 2, -1, -1.
            float uv[12];
            for (float& f : uv)
                f = -1;
            rt.get_tex_coords(k, 0, uv);
            const float expect[12] = {float(t), 0, -1, -1, float(t), 1, -1, -1, float(t), 2, -1, -1};
            for (int f = 0; f < 12; ++f)
                EXPECT_EQ(uv[f], expect[f]) << "float " << f;
            // Chosen by the source number t, not by k: a triangle that was number 12 must keep
            // material 9 wherever it ends up.
            EXPECT_EQ(rt.get_material(k), t < 10 ? 7u : t < 20 ? 9u : 4u) << "triangle " << t;
        }
        EXPECT_TRUE(moved) << "the fixture must be reordered to show anything";
    }
}

TEST(Object_tri_rt_queries, absent_or_unfit_data)
{
    Object_tri_rt rt;
    ASSERT_TRUE(rt.set(dressed_soup(SCENE::OBJ_PER_VERTEX)));
    struct Case {
        const char* name;
        unsigned int space;
    };
    // Five floats do not fit the four per corner. The largest number would wrap in an unsigned sum
    // with ATTR_TEXTURE_0 and name the attribute just before it, so it needs to be rejected by
    // range.
    for (const Case& c : {Case{"five floats per corner", 1}, Case{"absent", 2},
                          Case{"beyond the spaces", 256}, Case{"far beyond", 0xFFFFFFFFu}}) {
        SCOPED_TRACE(c.name);
        float uv[12];
        for (float& f : uv)
            f = -1;
        rt.get_tex_coords(3, c.space, uv);
        for (float f : uv)
            EXPECT_EQ(f, -1);
    }
    // A mesh without normals or materials: the geometric normal, material 0.
    Object_tri_rt bare;
    ASSERT_TRUE(bare.set(RTREG::testing::to_object(RTREG::testing::make_nested(1))));
    RTTRI::Vector3f n[3];
    bare.get_normals(0, n);
    EXPECT_GT(n[0].z, 0.0f);
    EXPECT_EQ(n[0].z, n[2].z);
    EXPECT_EQ(bare.get_material(0), 0u);
    RTTRI::Vector3f normal, vertices[3], normals[3];
    float offset;
    // The combined query has to agree with the fallback: the corner normals equal the plane's
    // normal, and the offset is 0 because the plane passes through the origin.
    bare.get_info(0, &normal, &offset, vertices, normals);
    EXPECT_EQ(normal.z, normals[1].z);
    EXPECT_EQ(offset, 0.0f);
}

TEST(Object_tri_rt_queries, short_corner_data_falls_back_to_the_geometric_normal)
{
    auto mesh = RTREG::testing::to_object(RTREG::testing::make_soup(4, 0.05f, 2));
    // Normals for two of the four triangles' corners only.
    mesh->get_attributes().attach(ATTR::Attribute_ptr(new SCENE::Attribute_object(
        SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, 6, SCENE::OBJ_PER_VERTEX)));
    Object_tri_rt rt;
    ASSERT_TRUE(rt.set(std::move(mesh)));
    for (std::uint32_t k = 0; k < 4; ++k) {
        RTTRI::Vector3f n[3], plane;
        float offset;
        rt.get_normals(k, n);
        rt.get_plane(k, &plane, &offset);
        // Triangle k needs rows 3k to 3k + 2. The six rows serve k = 0 and 1, while k = 2 would
        // need rows 6 to 8, so from there on the plane's normal is expected. Nothing is asserted
        // about the first two.
        if (k >= 2) {
            EXPECT_EQ(n[0].x, plane.x);
            EXPECT_EQ(n[0].z, plane.z);
        }
    }
}

} // namespace
