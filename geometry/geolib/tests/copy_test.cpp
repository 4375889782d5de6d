// Copying vectors, triangles and material runs, the alignment of indexed attributes and the
// hardware layout built from both.
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_attr_creator.h"
#include "geometry/geolib/geolib_attribute_aligner.h"
#include "geometry/geolib/geolib_derivatives.h"
#include "geometry/geolib/testing/geolib_fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <vector>

using namespace QV;
using namespace QV::GEOLIB_TEST;
using QV::GEOLIB::Attribute_aligner;
using QV::GEOLIB::Geolib_module;
using QV::SCENE::Access_object;
using QV::SCENE::Attribute_object;
using QV::SCENE::Attribute_object_shared;
using QV::SCENE::Object_tri;
using QV::SCENE::Tri;
using QV::SCENE::Vector3;

namespace {

// Two contiguous floats without padding, so a whole value can be copied with memcpy and compared
// with ==.
typedef std::array<float, 2> Uv;

// An indexed two-float attribute: its values and one index per triangle corner.
Attribute_object_shared* add_shared_uv(Object_tri& mesh, const std::vector<Uv>& values,
                                       const std::vector<uint32_t>& indices)
{
    // The index list starts out empty (the last argument) and is replaced as a whole below; the
    // value count must be right from the start because set_values() writes into that storage.
    auto* a = new Attribute_object_shared(SCENE::ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2,
                                          static_cast<uint32_t>(values.size()), 0);
    for (uint32_t i = 0; i < values.size(); ++i)
        std::memcpy(a->set_values(i), values[i].data(), sizeof(Uv));
    a->get_indices() = indices;
    // The attribute set takes over ownership here. The returned raw pointer is good only as long
    // as the attribute stays in the mesh.
    mesh.get_attributes().attach(ATTR::Attribute_ptr(a));
    return a;
}

Uv uv_at_vector(const Object_tri& mesh, uint32_t v)
{
    // Reads the value with the vector's own number, which is right only once the texture attribute
    // holds one value per vector. Before alignment the values must be found through the index list
    // instead.
    Uv uv;
    std::memcpy(uv.data(), mesh.get_attributes().lookup(SCENE::ATTR_TEXTURE_0)->get_values(v), sizeof uv);
    return uv;
}

// A unit cube, eight shared vectors, two triangles per face; face f's corner k gets its own
// texture value (f, k), so every cube corner meets three different values.
Object_tri cube_with_face_uvs()
{
    // The bits of i are the coordinates: bit 0 is x, bit 1 is y and bit 2 is z, so vector 6 lies
    // at (0, 1, 1). The aligner test inverts this as x + 2y + 4z.
    std::vector<Vector3> vectors;
    for (int i = 0; i < 8; ++i)
        vectors.push_back(v3(float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)));
    // Each row lists a face's corners in order around its border, so the diagonal from corner 0 to
    // corner 2 splits it into two triangles.
    const uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    std::vector<Tri> tris;
    std::vector<Uv> values;
    std::vector<uint32_t> indices;
    for (uint32_t f = 0; f < 6; ++f) {
        // Corner k of the face becomes u = 1 for k = 1 and 2, and v = 2f, plus 1 for k = 2 and 3.
        // Face 3, corner 2 gets (1, 7). The step of 2 per face keeps the faces' v values apart, so
        // all 24 values differ.
        for (uint32_t k = 0; k < 4; ++k)
            values.push_back(Uv{{float(k == 1 || k == 2), float(k >= 2) + 2.0f * f}});
        // Both triangles use corners 0 and 2 with the same value indexes, so the diagonal needs no
        // split inside a face.
        for (const std::array<uint32_t, 3>& t : {std::array<uint32_t, 3>{{0, 1, 2}}, std::array<uint32_t, 3>{{0, 2, 3}}}) {
            tris.push_back(Tri{{faces[f][t[0]], faces[f][t[1]], faces[f][t[2]]}});
            for (uint32_t k : t)
                indices.push_back(4 * f + k);
        }
    }
    Object_tri mesh = make_mesh(vectors, tris);
    add_shared_uv(mesh, values, indices);
    return mesh;
}

// What each corner of a mesh shows: its position and its texture value.
struct Corner_look {
    Vector3 p;
    Uv uv;
};

// Records what each corner shows before alignment, following the position index and the texture
// index separately. It works only while texture 0 is still an indexed attribute, because the cast
// below is unchecked.
std::vector<Corner_look> looks_through_indexes(const Object_tri& mesh)
{
    const auto* uv = static_cast<const Attribute_object_shared*>(mesh.get_attributes().lookup(SCENE::ATTR_TEXTURE_0));
    std::vector<Corner_look> out;
    // The two index lists run in parallel: entry k of each belongs to the same triangle corner.
    for (size_t k = 0; k < mesh.get_corners().size(); ++k) {
        Corner_look look{mesh.get_vectors()[mesh.get_corners()[k]], Uv()};
        std::memcpy(look.uv.data(), uv->get_values(uv->get_indices()[k]), sizeof(Uv));
        out.push_back(look);
    }
    return out;
}

// Compares corner by corner, so it accepts any numbering of the new vectors but requires the
// corners in the expected order. Callers that reorder triangles must reorder the wanted looks
// first.
void expect_same_looks(const std::vector<Corner_look>& want, const Object_tri& aligned, const char* what)
{
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(aligned.get_corners().size(), want.size()) << what;
    for (size_t k = 0; k < want.size(); ++k) {
        const uint32_t v = aligned.get_corners()[k];
        // The bound is checked before v is used as an index into the vectors and the texture
        // values.
        ASSERT_LT(v, aligned.get_vector_count()) << what;
        EXPECT_EQ(aligned.get_vectors()[v].x, want[k].p.x) << what << " corner " << k;
        EXPECT_EQ(aligned.get_vectors()[v].y, want[k].p.y) << what << " corner " << k;
        EXPECT_EQ(aligned.get_vectors()[v].z, want[k].p.z) << what << " corner " << k;
        EXPECT_EQ(uv_at_vector(aligned, v), want[k].uv) << what << " corner " << k;
    }
}

TEST(Attribute_aligner, a_cube_with_face_texture_values_splits_every_corner_three_ways)
{
    for (bool in_place : {true, false}) {
        const char* what = in_place ? "in place" : "into an empty target";
        Object_tri cube = cube_with_face_uvs();
        // Each vector carries its own number as a value, so that a split copy can be traced back
        // to the vector it came from.
        add_per_vector(cube, 1000, {0, 1, 2, 3, 4, 5, 6, 7});
        // Must be taken before the run, since the in-place case overwrites the cube.
        const std::vector<Corner_look> want = looks_through_indexes(cube);
        Object_tri empty;
        Object_tri* target = in_place ? &cube : &empty;
        {
            // The aligner lives in its own block, so it is destroyed before the target is
            // inspected.
            Attribute_aligner aligner(Access_object<Object_tri>(&cube, nullptr), target);
            ASSERT_TRUE(aligner.run()) << what;
        }
        // Eight cube corners, each touched by three faces with differing texture values, give 8 *
        // 3 = 24 vectors.
        EXPECT_EQ(target->get_vector_count(), 24u) << what;
        expect_same_looks(want, *target, what);
        EXPECT_TRUE(Geolib_module::is_attribute_aligned(*target)) << what;
        // Split copies keep the per-vector values of the vector they came from.
        const ATTR::Attribute* ids = target->get_attributes().lookup(1000);
        ASSERT_NE(ids, nullptr) << what;
        ASSERT_EQ(ids->get_listsize(), 24u) << what;
        for (uint32_t v = 0; v < 24; ++v) {
            float id;
            std::memcpy(&id, ids->get_values(v), sizeof id);
            const Vector3 p = target->get_vectors()[v];
            // Recomputes the original vector number from the position: a copy at (1, 0, 1) must
            // carry 1 + 4 = 5.
            EXPECT_EQ(id, p.x + 2 * p.y + 4 * p.z) << what << " vector " << v;
        }
        // The two triangles of a face share their diagonal's vectors.
        for (uint32_t f = 0; f < 6; ++f) {
            // Face f made triangles 2f and 2f + 1, hence corners 6f to 6f + 5. In that order
            // entries 0 and 3 are the face's corner 0, and entries 2 and 4 are its corner 2.
            const uint32_t* t = &target->get_corners()[6 * f];
            EXPECT_EQ(t[0], t[3]) << what;
            EXPECT_EQ(t[2], t[4]) << what;
        }
    }
}

// Splitting must go by the value a corner shows and not by the index that names it, and it must
// cope with an index that has no value.
TEST(Attribute_aligner, corners_naming_equal_values_share_a_vector)
{
    struct Case {
        const char* what;
        std::vector<Uv> values;
        std::vector<uint32_t> indices;
        uint32_t vectors_after;
    };
    // The mesh has four vectors and two triangles, {0, 1, 2} and {2, 1, 3}, which share vectors 1
    // and 2. Indexes 4 and 5 repeat the bytes of values 1 and 2 in the second case, so nothing
    // splits. In the third they differ, so both shared vectors split: 4 + 2 = 6. In the last, only
    // vector 2 meets index 9 as well as a valid index, which gives 5.
    const Case cases[] = {
        {"one value per vector", {{{0, 0}}, {{1, 0}}, {{0, 1}}, {{1, 1}}}, {0, 1, 2, 2, 1, 3}, 4},
        {"equal bytes under other indexes", {{{0, 0}}, {{1, 0}}, {{0, 1}}, {{1, 1}}, {{1, 0}}, {{0, 1}}},
         {0, 1, 2, 5, 4, 3}, 4},
        {"differing values at the shared edge", {{{0, 0}}, {{1, 0}}, {{0, 1}}, {{1, 1}}, {{5, 0}}, {{0, 5}}},
         {0, 1, 2, 5, 4, 3}, 6},
        {"an index beyond the values", {{{0, 0}}, {{1, 0}}, {{0, 1}}, {{1, 1}}}, {0, 1, 2, 9, 1, 3}, 5},
    };
    for (const Case& c : cases) {
        Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(1, 1, 0)}, {Tri{{0, 1, 2}}, Tri{{2, 1, 3}}});
        add_shared_uv(mesh, c.values, c.indices);
        Attribute_aligner aligner(Access_object<Object_tri>(&mesh, nullptr), &mesh);
        ASSERT_TRUE(aligner.run()) << c.what;
        EXPECT_EQ(mesh.get_vector_count(), c.vectors_after) << c.what;
    }
}

// The texture attribute here already holds one value per vector. run() must report false and leave
// even an empty target empty, so a caller can't assume that the target was filled.
TEST(Attribute_aligner, a_mesh_without_indexed_attributes_is_left_alone)
{
    Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {Tri{{0, 1, 2}}});
    add_per_vector(mesh, SCENE::ATTR_TEXTURE_0, {0, 0, 1, 0, 0, 1}, 2);
    Object_tri target;
    Attribute_aligner aligner(Access_object<Object_tri>(&mesh, nullptr), &target);
    EXPECT_FALSE(aligner.run());
    EXPECT_EQ(target.get_corner_count(), 0u);
    EXPECT_EQ(target.get_vector_count(), 0u);
    EXPECT_TRUE(target.get_attributes().get_attributes().empty());
}

TEST(Copy, copy_vectors_sizes_per_vector_values_for_the_count_asked)
{
    struct Case {
        unsigned int count;
        uint32_t values_after;
    };
    // The per-vector values end up with as many entries as the larger of the source's vectors and
    // the count asked for: 0 and 2 both give 3, while 5 gives 5. The vector count itself stays 3
    // in all three cases.
    for (const Case& c : {Case{0, 3}, Case{2, 3}, Case{5, 5}}) {
        Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {Tri{{0, 1, 2}}});
        add_per_vector(mesh, 1000, {7, 8, 9});
        // Six floats for each of three vectors, which makes the 18 values.
        add_per_vector(mesh, SCENE::ATTR_OBJ_DERIVS, std::vector<float>(18, 1.0f), 6);
        Object_tri target;
        // An empty derivative attribute in the target serves as a marker: if the source's were
        // copied over it, its list size would become 3 and not stay 0.
        add_per_vector(target, SCENE::ATTR_OBJ_DERIVS, {}, 6);
        Geolib_module::copy_vectors(Access_object<SCENE::Object>(&mesh, nullptr), &target, c.count);
        EXPECT_EQ(target.get_vector_count(), 3u) << c.count;
        const ATTR::Attribute* copied = target.get_attributes().lookup(1000);
        ASSERT_NE(copied, nullptr);
        ASSERT_EQ(copied->get_listsize(), c.values_after) << c.count;
        std::vector<float> values(c.values_after);
        std::memcpy(values.data(), copied->get_values(0), values.size() * sizeof(float));
        std::vector<float> want = {7, 8, 9};
        // Entries beyond the source's vectors are expected to be zero, so a count of 5 gives 7, 8,
        // 9, 0, 0.
        want.resize(c.values_after, 0.0f);
        EXPECT_EQ(values, want) << c.count;
        EXPECT_EQ(target.get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS)->get_listsize(), 0u)
            << "the target's own derivatives stay";
    }
}

TEST(Copy, appended_triangles_keep_their_materials_and_so_do_the_targets)
{
    // The material runs must stay lined up with the triangles when triangles are appended to a
    // mesh that already has some.
    struct Case {
        const char* what;
        std::vector<uint32_t> target_materials; // empty: the target has triangles but no runs
        std::vector<uint32_t> source_materials; // empty: the source has no runs
        std::vector<uint32_t> after;
    };
    const Case cases[] = {
        {"both have runs", {5, 5}, {1, 2}, {5, 5, 1, 2}},
        {"only the source has runs", {}, {1, 2}, {0, 0, 1, 2}},
        {"only the target has runs", {5, 6}, {}, {5, 6}},
    };
    for (const Case& c : cases) {
        // The positions don't matter here because only triangles are copied; both meshes just need
        // the same four vectors for the indexes to be valid.
        std::vector<Vector3> vectors(4, v3(0, 0, 0));
        Object_tri source = make_mesh(vectors, {Tri{{0, 1, 2}}, Tri{{1, 2, 3}}});
        if (!c.source_materials.empty())
            add_materials(source, c.source_materials);
        source.set_max_displace(0.25f);
        Object_tri target = make_mesh(vectors, {Tri{{3, 2, 1}}, Tri{{2, 1, 0}}});
        if (!c.target_materials.empty())
            add_materials(target, c.target_materials);
        Geolib_module::copy_triangles(Access_object<Object_tri>(&source, nullptr), &target);
        // The source's triangles follow the target's with their indexes unchanged. No vector
        // offset is added, so the caller must see to it that the indexes fit the target's vectors.
        EXPECT_EQ(target.get_corners(), (std::vector<uint32_t>{3, 2, 1, 2, 1, 0, 0, 1, 2, 1, 2, 3})) << c.what;
        // Where the target had no runs, its two triangles are filled in with material 0, so that 1
        // and 2 land on the appended ones. Where the source has none, nothing is added and the
        // list stays shorter than the triangle count.
        EXPECT_EQ(material_list(target), c.after) << c.what;
        EXPECT_EQ(target.get_max_displace(), 0.25f) << c.what;
    }
}

TEST(Copy, alignment_counts_indexed_and_plain_per_vertex_attributes_only)
{
    struct Case {
        const char* what;
        int kind; // 0 per vector, 1 plain per vertex, 2 indexed, 3 on demand per vertex
        bool aligned;
    };
    // What breaks alignment is data stored per triangle corner, whether indexed or plain. A
    // per-vertex attribute that computes its values on demand doesn't count against it.
    for (const Case& c : {Case{"per vector", 0, true}, Case{"plain per vertex", 1, false},
                          Case{"indexed", 2, false}, Case{"on demand per vertex", 3, true}}) {
        Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {Tri{{0, 1, 2}}});
        ATTR::Attribute* a = nullptr;
        switch (c.kind) {
        case 0: a = new Attribute_object(1000, ATTR::TYPE_SCALAR, 1, 3, SCENE::OBJ_PER_VECTOR); break;
        case 1: a = new Attribute_object(1000, ATTR::TYPE_SCALAR, 1, 3, SCENE::OBJ_PER_VERTEX); break;
        // One value and three indexes, one for each corner of the single triangle.
        case 2: a = new Attribute_object_shared(1000, ATTR::TYPE_SCALAR, 1, 1, 3); break;
        default: {
            auto* d = new GEOLIB::Triquad_deriv_attr;
            d->set_per(SCENE::OBJ_PER_VERTEX);
            a = d;
        }
        }
        mesh.get_attributes().attach(ATTR::Attribute_ptr(a));
        EXPECT_EQ(Geolib_module::is_attribute_aligned(mesh), c.aligned) << c.what;
    }
}

TEST(Prim_attr_creator, materials_follow_the_primitives_they_come_from)
{
    // Builds a material attribute whose single value is a pointer to a run-length array, filled
    // with one entry per primitive. The id 0 is a placeholder: callers set the real one before
    // attaching it.
    auto runs = [](std::vector<uint32_t> values) {
        ATTR::Rle_uint_array* array = new ATTR::Rle_uint_array;
        for (uint32_t v : values)
            array->push_back(v, 1);
        ATTR::Attribute_ptr a(new Attribute_object(0, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
        // Attribute values are raw bytes, so the pointer itself is copied into the value, and read
        // back the same way in output_list.
        std::memcpy(a->set_values(0), &array, sizeof array);
        return a;
    };
    // Expands the runs into one material per primitive. A missing attribute gives an empty list,
    // so a comparison fails cleanly where a dereference would crash.
    auto output_list = [](const ATTR::Attribute_set& set, uint32_t id) {
        std::vector<uint32_t> out;
        const ATTR::Attribute* a = set.lookup(id);
        if (!a)
            return out;
        const ATTR::Rle_uint_array* array = nullptr;
        std::memcpy(&array, a->get_values(0), sizeof array);
        for (uint64_t i = 0; i < array->size(); ++i)
            out.push_back((*array)[i]);
        return out;
    };

    {
        // Without materials in the base there is nothing to carry over, and append() must not
        // create an output attribute.
        ATTR::Attribute_set base, output;
        GEOLIB::Prim_attr_creator creator;
        creator.init_base(&base, true);
        creator.init_output(&output, true);
        creator.append(0, false, false);
        EXPECT_FALSE(creator.has_prim_attr());
        EXPECT_TRUE(output.get_attributes().empty());
    }
    {
        ATTR::Attribute_set base;
        ATTR::Attribute_ptr quads = runs({4, 6});
        quads->set_id(SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX);
        base.attach(quads);
        ATTR::Attribute_set ignored;
        // The base holds only quad materials, and a creator that was told to ignore them must
        // behave as if there were none.
        GEOLIB::Prim_attr_creator without_quads;
        without_quads.init_base(&base, false);
        without_quads.init_output(&ignored, false);
        EXPECT_TRUE(ignored.get_attributes().empty()) << "quad runs not asked for";

        ATTR::Attribute_set output;
        GEOLIB::Prim_attr_creator creator;
        // Quads are read from the base but the output holds triangles only, as when quads are
        // split. Their materials must therefore go to the triangle list.
        creator.init_base(&base, true);
        creator.init_output(&output, false);
        // The second argument says that the primitive comes from a quad. Quad 1 has material 6 and
        // is appended twice, once per triangle. Triangle 0 has no material in the base and gets 0;
        // quad 0 then gives 4.
        creator.append(1, true, false);
        creator.append(1, true, false);
        creator.append(0, false, false);
        creator.append(0, true, false);
        EXPECT_EQ(output_list(output, SCENE::ATTR_OBJ_MATERIAL_INDEX), (std::vector<uint32_t>{6, 6, 0, 4}));
        EXPECT_EQ(output.lookup(SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX), nullptr);
    }
    {
        ATTR::Attribute_set base, output;
        ATTR::Attribute_ptr triangles = runs({1, 9, 3});
        triangles->set_id(SCENE::ATTR_OBJ_MATERIAL_INDEX);
        base.attach(triangles);
        GEOLIB::Prim_attr_creator creator;
        // Materials beyond the limit are replaced by 0: with a limit of 5 the list 1, 9, 3 becomes
        // 1, 0, 3. The limit is set before any primitive is appended.
        creator.set_material_limit(5);
        creator.init_base(&base, false);
        creator.init_output(&output, false);
        for (uint64_t i = 0; i < 3; ++i)
            creator.append(i, false, false);
        EXPECT_EQ(output_list(output, SCENE::ATTR_OBJ_MATERIAL_INDEX), (std::vector<uint32_t>{1, 0, 3}));
    }
}

TEST(Hw_conform, a_mesh_with_shared_texture_values_and_unsorted_materials_ends_aligned_sorted_and_derived)
{
    Object_tri cube = cube_with_face_uvs();
    // One entry per triangle, so faces 0 to 5 have materials 2, 0, 1, 2, 0, 1. Equal materials are
    // not next to each other, and the texture is indexed too, so the mesh fails the layout check
    // for two reasons.
    add_materials(cube, {2, 2, 0, 0, 1, 1, 2, 2, 0, 0, 1, 1});
    const std::vector<Corner_look> looks = looks_through_indexes(cube);
    EXPECT_FALSE(Geolib_module::is_hw_conform(cube, 3));
    Object_tri target;
    // make_hw_conform() may redirect this access object to the target, so later reads must go
    // through it and not assume the original mesh.
    Access_object<Object_tri> access(&cube, nullptr);
    Geolib_module::make_hw_conform(access, &target, 3);
    EXPECT_EQ(access.get_ptr(), &target);
    EXPECT_EQ(target.get_vector_count(), 24u);
    EXPECT_TRUE(Geolib_module::is_hw_conform(target, 3));
    EXPECT_EQ(material_list(target), (std::vector<uint32_t>{0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2}));
    // Every triangle still shows what it showed, now in material order.
    const std::vector<uint32_t> order = {2, 3, 8, 9, 4, 5, 10, 11, 0, 1, 6, 7};
    // The expected order is that of a stable sort: material 0 was on triangles 2, 3, 8 and 9,
    // material 1 on 4, 5, 10 and 11, and material 2 on 0, 1, 6 and 7. Triangles of equal material
    // keep their relative order.
    std::vector<Corner_look> want;
    for (uint32_t t : order)
        for (int k = 0; k < 3; ++k)
            want.push_back(looks[3 * t + k]);
    expect_same_looks(want, target, "hardware layout");
    const ATTR::Attribute* derivs = target.get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS);
    ASSERT_NE(derivs, nullptr);
    // The derivatives are attached as the on-demand kind, so the layout step need not compute
    // them.
    EXPECT_EQ(derivs->get_class_id(), GEOLIB::Triquad_deriv_attr::CLASS_ID);
    // Reading through the redirected access gives the target's derivatives, which are indexed by
    // its 24 vectors and not by the cube's 8.
    EXPECT_NE(access.get_derivatives(0), nullptr);
}

TEST(Hw_conform, an_empty_target_gets_vectors_with_the_triangles_it_is_given)
{
    // No indexed attributes, materials unsorted: the target must get a whole mesh.
    Object_tri mesh = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0), v3(1, 1, 0)},
                                {Tri{{0, 1, 2}}, Tri{{2, 1, 3}}, Tri{{1, 3, 0}}});
    // Sorting moves triangle 1, the one with material 0, to the front; triangles 0 and 2 follow in
    // their old order.
    add_materials(mesh, {1, 0, 1});
    // One texture value per vector, so no vector needs splitting and the reordering alone has to
    // trigger the copy of vectors and attributes.
    add_per_vector(mesh, SCENE::ATTR_TEXTURE_0, {0, 0, 1, 0, 0, 1, 1, 1}, 2);
    Object_tri target;
    Access_object<Object_tri> access(&mesh, nullptr);
    Geolib_module::make_hw_conform(access, &target, 2);
    EXPECT_EQ(target.get_corners(), (std::vector<uint32_t>{2, 1, 3, 0, 1, 2, 1, 3, 0}));
    // The triangles keep their old vector numbers, so the target needs all four vectors along with
    // them; triangles alone would index into nothing.
    EXPECT_EQ(target.get_vector_count(), 4u);
    EXPECT_NE(target.get_attributes().lookup(SCENE::ATTR_TEXTURE_0), nullptr);
    EXPECT_TRUE(Geolib_module::is_hw_conform(target, 2));

    // Already aligned and sorted: the target stays as it came.
    Object_tri sorted = make_mesh({v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)}, {Tri{{0, 1, 2}}});
    add_materials(sorted, {0});
    Object_tri untouched;
    Access_object<Object_tri> sorted_access(&sorted, nullptr);
    Geolib_module::make_hw_conform(sorted_access, &untouched, 1);
    // When the input already conforms, the target is left empty and the access object still refers
    // to the input. Callers must therefore take the result from the access object and not from the
    // target.
    EXPECT_EQ(untouched.get_corner_count(), 0u);
    EXPECT_EQ(sorted_access.get_ptr(), &sorted);
}

} // namespace
