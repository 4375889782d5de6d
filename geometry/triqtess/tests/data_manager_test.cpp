// The tessellation data manager: refinement vectors interpolated in their base faces, the two
// numberings, faces with their base materials, what finishing hands over, and the border pass;
// then vertex unsharing on top of it.
#include "geometry/triqtess/triqtess.h"
#include "geometry/triqtess/triqtess_data_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

using namespace QV;
using QV::SCENE::Object_tri;
using QV::SCENE::Object_triquad;
using QV::TRIQTESS::Data_manager;
using QV::TRIQTESS::Vector2d;

namespace {

SCENE::Vector3 v3(float x, float y, float z = 0) { return SCENE::make_vector3(x, y, z); }

// Values are pushed one by one with a run length of 1, so entry i of the array belongs to triangle
// i, or to quad i when the id is the quad one. The attribute has a single slot for the whole
// object, and what goes into that slot is the pointer to the array, not its contents.
void attach_runs(Object_tri& mesh, uint32_t id, const std::vector<uint32_t>& values)
{
    auto* runs = new ATTR::Rle_uint_array;
    for (uint32_t v : values)
        runs->push_back(v, 1);
    ATTR::Attribute_ptr a(new SCENE::Attribute_object(id, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
    std::memcpy(a->set_values(0), &runs, sizeof runs);
    mesh.get_attributes().attach(a);
}

// Expands the runs back into one entry per face, reading the array pointer that attach_runs
// stored. A missing attribute and an empty array both give an empty result, so a test that must
// tell them apart has to call lookup itself.
std::vector<uint32_t> materials(const Object_tri& mesh, uint32_t id)
{
    std::vector<uint32_t> out;
    const ATTR::Attribute* a = mesh.get_attributes().lookup(id);
    if (!a)
        return out;
    const ATTR::Rle_uint_array* runs = nullptr;
    std::memcpy(&runs, a->get_values(0), sizeof runs);
    for (uint64_t i = 0; i < runs->size(); ++i)
        out.push_back((*runs)[i]);
    return out;
}

// Per-vector scalar "value" (id 300) and normals on the vectors.
void attach_per_vector(Object_tri& mesh, uint32_t id, ATTR::Type_code code, const std::vector<float>& values,
                       uint32_t per)
{
    // The values lie flat, `per` floats to a vector: nine floats with `per` 3 make three normals.
    const uint32_t n = uint32_t(values.size() / per);
    auto* a = new SCENE::Attribute_object(id, code, 1, n, SCENE::OBJ_PER_VECTOR);
    for (uint32_t i = 0; i < n; ++i)
        std::memcpy(a->set_values(i), &values[per * i], 4 * per);
    mesh.get_attributes().attach(ATTR::Attribute_ptr(a));
}

// Component k of the value at vector i, so k = 2 reads the z of a normal. The lookup result is
// used unchecked: the mesh must carry the attribute.
float scalar(const Object_tri& mesh, uint32_t id, uint32_t i, uint32_t k = 0)
{
    float v;
    std::memcpy(&v, mesh.get_attributes().lookup(id)->get_values(i) + 4 * k, 4);
    return v;
}

// A unit quad on vectors 0..3 and a triangle on 1, 4, 2, with values 0, 10, 20, 30, 40.
Object_triquad* sample()
{
    // The caller owns the result. Triangles and quads are numbered separately, so the triangle and
    // the quad are both face 0, and calls on the data manager need the extra bool to say which one
    // is meant. The two faces share the edge between vectors 1 and 2.
    auto* q = new Object_triquad;
    q->edit_vectors() = {v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1), v3(2, 0)};
    q->add_tri({{1, 4, 2}});
    q->add_quad({{0, 1, 2, 3}});
    attach_per_vector(*q, 300, ATTR::TYPE_SCALAR, {0, 10, 20, 30, 40}, 1);
    return q;
}

// With no face added the flag of dump_tessellation decides the result: false gives a null pointer,
// true an empty mesh that the caller owns.
TEST(Data_manager, empty_results)
{
    std::unique_ptr<Object_triquad> q(sample());
    SCENE::Access_object<Object_tri> base(q.get(), nullptr);
    Data_manager data(base, false, false);
    EXPECT_EQ(data.dump_tessellation(false), nullptr);
    EXPECT_EQ(data.get_output(), nullptr);
    Data_manager kept(base, false, false);
    std::unique_ptr<Object_tri> empty(kept.dump_tessellation(true));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->get_vector_count(), 0u);
}

TEST(Data_manager, interpolation_in_quads_and_triangles)
{
    std::unique_ptr<Object_triquad> q(sample());
    SCENE::Access_object<Object_tri> base(q.get(), nullptr);
    Data_manager data(base, false, false);
    struct Case {
        uint32_t face;
        bool quad;
        Vector2d coord;
        SCENE::Vector3 position;
        float value;
    };
    // In the quad, (0.25, 1) lies on the side from corner 3 to corner 2: 0.75 * 30 + 0.25 * 20 =
    // 27.5. In the triangle the corners weigh 1 - x, x - y and y, so (0.5, 0.25) gives 0.5, 0.25
    // and 0.25 on vectors 1, 4 and 2, which makes the value 20.
    const Case cases[] = {
        {0, true, Vector2d(0.5, 0.5), v3(0.5f, 0.5f), 15},
        {0, true, Vector2d(1.5, -0.2), v3(1, 0), 10},   // clamped to corner 1
        {0, true, Vector2d(0.25, 1), v3(0.25f, 1), 27.5f},
        {0, false, Vector2d(0.5, 0.25), v3(1.25f, 0.25f), 10 * 0.5f + 40 * 0.25f + 20 * 0.25f},
        // y above x: corner 1 gets no weight, and the weights no longer add up to 1.
        {0, false, Vector2d(0.25, 0.5), v3(0.75f + 0.5f, 0.5f), 10 * 0.75f + 20 * 0.5f},
    };
    std::vector<uint32_t> numbers;
    for (const Case& c : cases)
        numbers.push_back(data.add_refinement_vector(c.face, c.quad, c.coord));
    // A base corner draws its number from the same counter as the interpolated vectors, hence 5
    // after the five cases.
    const uint32_t corner = data.add_base_refinement_vector(0, true, 3);
    EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(corner, 5u);
    // Without a face the dump would return null, as in empty_results. This one uses only vectors 0
    // to 2, yet all six reach the output.
    data.add_face(SCENE::Tri{{0, 1, 2}}, 0, false);
    std::unique_ptr<Object_tri> mesh(data.dump_tessellation(false));
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->get_vector_count(), 6u);
    for (size_t i = 0; i < 5; ++i) {
        const SCENE::Vector3& p = mesh->get_vectors()[i];
        EXPECT_NEAR(p.x, cases[i].position.x, 1e-6) << i;
        EXPECT_NEAR(p.y, cases[i].position.y, 1e-6) << i;
        EXPECT_NEAR(scalar(*mesh, 300, uint32_t(i)), cases[i].value, 1e-5) << i;
    }
    EXPECT_EQ(mesh->get_vectors()[5].y, 1.0f);
    EXPECT_EQ(scalar(*mesh, 300, 5), 30.0f);
}

// With the second constructor argument true, numbers 0 to 4 stand for the base vectors and
// refinement vectors start at 5. Faces can then mix both kinds of number, and vector 4 is handed
// over although neither face uses it.
TEST(Data_manager, shared_numbering_keeps_the_base_vectors_first)
{
    std::unique_ptr<Object_triquad> q(sample());
    SCENE::Access_object<Object_tri> base(q.get(), nullptr);
    Data_manager data(base, true, false);
    const uint32_t mid = data.add_refinement_vector(0, true, Vector2d(0.5, 0));
    EXPECT_EQ(mid, 5u);
    data.add_face(SCENE::Tri{{0, mid, 3}}, 0, true);
    data.add_face(SCENE::Tri{{mid, 1, 2}}, 0, true);
    std::unique_ptr<Object_tri> mesh(data.dump_tessellation(false));
    ASSERT_TRUE(mesh);
    ASSERT_EQ(mesh->get_vector_count(), 6u);
    EXPECT_EQ(mesh->get_vectors()[4].x, 2.0f);
    EXPECT_EQ(mesh->get_vectors()[5].x, 0.5f);
    EXPECT_EQ(scalar(*mesh, 300, 4), 40.0f);
    // Half way between the values 0 and 10 of the quad's first side.
    EXPECT_EQ(scalar(*mesh, 300, 5), 5.0f);
}

TEST(Data_manager, faces_take_their_base_materials)
{
    std::unique_ptr<Object_triquad> q(sample());
    q->add_tri({{0, 1, 2}});
    q->add_tri({{0, 2, 3}});
    attach_runs(*q, SCENE::ATTR_OBJ_MATERIAL_INDEX, {5, 5, 7});
    attach_runs(*q, SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX, {9});
    SCENE::Access_object<Object_tri> base(q.get(), nullptr);
    {
        Data_manager data(base, true, false);
        // All three faces have the same corners, so only the base face number passed with them can
        // account for the different materials.
        for (uint32_t t = 0; t < 3; ++t)
            data.add_face(SCENE::Tri{{0, 1, 2}}, t, false);
        // A quad on a triangle output: two triangles, both with the quad's material.
        data.add_face(SCENE::Quad{{0, 1, 2, 3}}, 0, true);
        std::unique_ptr<Object_tri> mesh(data.dump_tessellation(false));
        ASSERT_TRUE(mesh);
        // Quad materials come from their own attribute but end up in the triangle list, one entry
        // for each of the two triangles.
        EXPECT_EQ(materials(*mesh, SCENE::ATTR_OBJ_MATERIAL_INDEX), (std::vector<uint32_t>{5, 5, 7, 9, 9}));
        EXPECT_EQ(std::vector<uint32_t>(mesh->get_corners().end() - 6, mesh->get_corners().end()),
                  (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    }
    {
        Data_manager data(base, true, false);
        // Base triangle 2 has material 7, which is beyond the limit of 6 and comes out as 0.
        data.get_prim_attrs().set_material_limit(6);
        data.add_face(SCENE::Tri{{0, 1, 2}}, 2, false);
        std::unique_ptr<Object_tri> mesh(data.dump_tessellation(false));
        EXPECT_EQ(materials(*mesh, SCENE::ATTR_OBJ_MATERIAL_INDEX), (std::vector<uint32_t>{0}));
    }
    std::unique_ptr<Object_tri> plain(new Object_tri);
    plain->edit_vectors() = {v3(0, 0), v3(1, 0), v3(0, 1)};
    plain->add_tri({{0, 1, 2}});
    Data_manager data(SCENE::Access_object<Object_tri>(plain.get(), nullptr), true, false);
    data.add_face(SCENE::Tri{{0, 1, 2}}, 0, false);
    std::unique_ptr<Object_tri> mesh(data.dump_tessellation(false));
    // Asks lookup directly, because materials() would return an empty list for an empty array as
    // well.
    EXPECT_FALSE(mesh->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX));
}

TEST(Data_manager, triquad_outputs_become_plain_without_quads_and_stay_with_them)
{
    std::unique_ptr<Object_triquad> q(sample());
    SCENE::Access_object<Object_tri> base(q.get(), nullptr);
    {
        // The third argument asks for an output that can hold quads. Only a triangle is added, so
        // the dump hands over the plain class instead.
        Data_manager data(base, true, true);
        ASSERT_TRUE(data.is_triquad_output());
        data.add_face(SCENE::Tri{{1, 4, 2}}, 0, false);
        std::unique_ptr<Object_tri> mesh(data.dump_tessellation(false));
        ASSERT_TRUE(mesh);
        EXPECT_EQ(mesh->get_class_id(), uint32_t(Object_tri::CLASS_ID));
        EXPECT_EQ(mesh->get_tri_count(), 1u);
    }
    Data_manager data(base, true, true);
    // The returned number is dropped; it is 5, the first after the five base vectors, and the quad
    // below refers to it.
    data.add_refinement_vector(0, true, Vector2d(0.5, 0.5));
    data.add_face(SCENE::Quad{{0, 1, 2, 5}}, 0, true);
    std::unique_ptr<Object_tri> mesh(data.dump_tessellation(false));
    ASSERT_TRUE(mesh);
    // Must stay a fatal assertion: the static_cast below is valid only for this class.
    ASSERT_EQ(mesh->get_class_id(), uint32_t(Object_triquad::CLASS_ID));
    EXPECT_EQ(static_cast<Object_triquad*>(mesh.get())->get_quad_count(), 1u);
    EXPECT_EQ(mesh->get_vector_count(), 6u);
}

// The base normals have lengths 2, 0 and 3. Those of lengths 2 and 3 come out as unit vectors even
// though they were not interpolated, while the zero one stays zero, since dividing by its length
// would give NaN.
TEST(Data_manager, normals_are_renormalised_except_zero_ones)
{
    std::unique_ptr<Object_tri> mesh(new Object_tri);
    mesh->edit_vectors() = {v3(0, 0), v3(1, 0), v3(0, 1)};
    mesh->add_tri({{0, 1, 2}});
    attach_per_vector(*mesh, SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, {0, 0, 2, 0, 0, 0, 0, 3, 0}, 3);
    Data_manager data(SCENE::Access_object<Object_tri>(mesh.get(), nullptr), true, false);
    // Half way along the edge 0-1: (0, 0, 1) for a unit normal at 0 and none at 1.
    const uint32_t mid = data.add_refinement_vector(0, false, Vector2d(0.5, 0));
    data.add_face(SCENE::Tri{{0, mid, 2}}, 0, false);
    std::unique_ptr<Object_tri> out(data.dump_tessellation(false));
    ASSERT_EQ(out->get_vector_count(), 4u);
    EXPECT_EQ(scalar(*out, SCENE::ATTR_OBJ_NORMAL, 0, 2), 1.0f);
    EXPECT_EQ(scalar(*out, SCENE::ATTR_OBJ_NORMAL, 1, 0), 0.0f);
    EXPECT_EQ(scalar(*out, SCENE::ATTR_OBJ_NORMAL, 1, 2), 0.0f);
    EXPECT_EQ(scalar(*out, SCENE::ATTR_OBJ_NORMAL, 2, 1), 1.0f);
    EXPECT_FLOAT_EQ(scalar(*out, SCENE::ATTR_OBJ_NORMAL, 3, 2), 1.0f);
}

// The region must be dumped before the switch, because the border continues from its vector count.
// Face indices keep counting across both meshes, but the border stores only its own vectors: index
// 3 is the border's vector 3 - 3 = 0, while 0 and 2 still refer to the region.
TEST(Data_manager, border_pass_numbers_on_from_the_region)
{
    std::unique_ptr<Object_triquad> q(sample());
    SCENE::Access_object<Object_tri> base(q.get(), nullptr);
    Data_manager data(base, false, false);
    const uint32_t a = data.add_base_refinement_vector(0, false, 0);
    const uint32_t b = data.add_base_refinement_vector(0, false, 1);
    const uint32_t c = data.add_base_refinement_vector(0, false, 2);
    data.add_face(SCENE::Tri{{a, b, c}}, 0, false);
    std::unique_ptr<Object_tri> region(data.dump_tessellation(false));
    ASSERT_EQ(region->get_vector_count(), 3u);
    Object_tri border;
    data.switch_to_border_tessellation(&border);
    EXPECT_EQ(data.get_border_start(), 3u);
    const uint32_t d = data.add_base_refinement_vector(0, true, 0);
    EXPECT_EQ(d, 3u);
    data.add_face(SCENE::Tri{{a, c, d}}, 0, false);
    // The dump returns the mesh given to the switch. It lives on the stack here, so the result
    // must not go into a unique_ptr as in the other tests.
    EXPECT_EQ(data.dump_tessellation(false), &border);
    ASSERT_EQ(border.get_vector_count(), 1u);
    EXPECT_EQ(border.get_vectors()[0].x, 0.0f);
    EXPECT_EQ(border.get_corners(), (std::vector<uint32_t>{0, 2, 3}));
    EXPECT_EQ(scalar(border, 300, 0), 0.0f);
}

// Unsharing gives every triangle corner a vector of its own. A null result means there was nothing
// to do: in the lone triangle no vector is used twice.
TEST(Triqtess_module, unshared_vertices)
{
    std::unique_ptr<Object_tri> alone(new Object_tri);
    alone->edit_vectors() = {v3(0, 0), v3(1, 0), v3(0, 1)};
    alone->add_tri({{0, 1, 2}});
    EXPECT_EQ(TRIQTESS::Triqtess_module::unshare_vertices(SCENE::Access_object<Object_tri>(alone.get(), nullptr)),
              nullptr);

    std::unique_ptr<Object_tri> mesh(new Object_tri);
    mesh->edit_vectors() = {v3(0, 0), v3(1, 0), v3(1, 1), v3(0, 1)};
    mesh->add_tri({{0, 1, 2}});
    mesh->add_tri({{0, 2, 3}});
    // A stray seventh index is ignored.
    mesh->edit_corners().push_back(1);
    attach_per_vector(*mesh, 300, ATTR::TYPE_SCALAR, {0, 10, 20, 30}, 1);
    attach_runs(*mesh, SCENE::ATTR_OBJ_MATERIAL_INDEX, {4, 6});
    SCENE::Bbox box;
    box.min = v3(0, 0);
    box.max = v3(1, 1);
    mesh->set_bbox(box);
    mesh->set_vector_source(DB::Tag());
    std::unique_ptr<Object_tri> out(
        TRIQTESS::Triqtess_module::unshare_vertices(SCENE::Access_object<Object_tri>(mesh.get(), nullptr)));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->get_corners(), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
    ASSERT_EQ(out->get_vector_count(), 6u);
    // The base vector behind each new one, which is the old corner list without the stray index.
    // Vectors 0 and 2 lie on the diagonal and are copied twice; new vector 4, for example, comes
    // from vector 2 and has the value 20.
    const uint32_t from[6] = {0, 1, 2, 0, 2, 3};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(out->get_vectors()[i].x, mesh->get_vectors()[from[i]].x) << i;
        EXPECT_EQ(scalar(*out, 300, i), 10.0f * from[i]) << i;
    }
    // Triangles keep their number and order, so the material list carries over unchanged.
    EXPECT_EQ(materials(*out, SCENE::ATTR_OBJ_MATERIAL_INDEX), (std::vector<uint32_t>{4, 6}));
    EXPECT_EQ(out->get_bbox().max.x, 1.0f);
    EXPECT_FALSE(out->get_vector_source().is_valid());
}

} // namespace
