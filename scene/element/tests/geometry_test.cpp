// Geometric objects: boxes and vector sources, the polygon connectivity, triangle and
// triangle/quad meshes with their checks, attribute objects and the object accessor.
#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_tri.h"
#include "scene/element/testing/sample_elements.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cstring>
#include <thread>
#include <vector>

using namespace QV;
using namespace QV::SCENE;
using DB::Tag;

namespace {

// Vector i is (i, 2i, -i), so n vectors span 0 to n - 1 in x and -(n - 1) to 0 in z. The expected
// boxes in the tests below follow from this.
void add_vectors(Object& object, unsigned int n)
{
    for (unsigned int i = 0; i < n; ++i)
        object.add_vector(make_vector3(float(i), float(2 * i), -float(i)));
}

std::vector<uint8_t> body_of(const SERIAL::Serializable& object)
{
    SERIAL::Buffer_serializer writer;
    object.serialize(&writer);
    return std::vector<uint8_t>(writer.get_buffer(), writer.get_buffer() + writer.get_buffer_size());
}

// Transactions whose missing elements stand in as empty objects.
class Object_transaction : public DB::TESTING::Map_transaction {
public:
    Object_transaction()
    {
        // The factory ignores its argument and makes an Object_tri, which serves accesses to
        // Object as well as to Object_tri.
        empty_factory = [](unsigned int) -> DB::Element_base* { return new Object_tri; };
    }
};

// Uses the object's own vectors as its normals and counts how often they are computed. The counter
// belongs to the test and must outlive the attribute; it is atomic because the accesses that
// trigger the computation come from several threads.
class Counting_normals : public Attribute_object_on_demand {
public:
    explicit Counting_normals(std::atomic<int>* calls)
        : Attribute_object_on_demand(ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, OBJ_PER_VECTOR),
          m_calls(calls)
    {
    }

protected:
    void compute_values(const Access_object<Object>& access) override
    {
        ++*m_calls;
        // The list needs its size before set_data can fill the entries, one for each vector of the
        // object.
        set_listsize(static_cast<uint32_t>(access.get_vectors().size()), true);
        for (uint32_t i = 0; i < access.get_vectors().size(); ++i)
            set_data(i, reinterpret_cast<const char*>(&access.get_vectors()[i]));
    }

private:
    std::atomic<int>* m_calls;
};

} // namespace

TEST(Object, default_object_writes_the_empty_box_and_no_vectors)
{
    Object object;
    // The expected body has 64 bytes: 4 for the attributes, 24 for the box and 36 zero bytes. The
    // box holds three times FLT_MAX (7F 7F FF FF) as minimum and three times -FLT_MAX as maximum,
    // high byte first. With the limits inverted like this, the first vector added replaces both.
    std::vector<uint8_t> expected = {0, 0, 0, 0}; // no attributes
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), {0x7F, 0x7F, 0xFF, 0xFF});
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(), {0xFF, 0x7F, 0xFF, 0xFF});
    expected.insert(expected.end(), 6 * 4 + 4 + 4 + 4, 0);
    EXPECT_EQ(body_of(object), expected);
    LOG::TESTING::Log_capture log;
    object.dump();
    EXPECT_TRUE(log.has("   object base class with 0 vectors"));
    EXPECT_TRUE(object.is_type_of(0));
    EXPECT_EQ(object.get_journal_flags(), DB::Journal_type(0xA6));
}

TEST(Object, boxes_follow_the_vector_source_chain_to_its_root)
{
    Object_transaction transaction;
    // Three objects in a chain: top takes its vectors from middle, and middle from root. Middle
    // also has ten vectors of its own, which must be ignored because it names a source; using them
    // would give a maximum x of 9 instead of 3.
    auto* root = new Object_tri;
    add_vectors(*root, 4); // x 0..3
    const Tag root_tag = transaction.store(root);
    auto* middle = new Object_tri(root_tag);
    add_vectors(*middle, 10);
    const Tag middle_tag = transaction.store(middle);
    Object_tri top(middle_tag);
    top.bbox_recalculate(&transaction);
    EXPECT_EQ(top.get_bbox().max[0], 3.0f);
    EXPECT_EQ(top.get_bbox().min[2], -3.0f);
    std::set<Tag> references;
    top.get_references(&references);
    // Only the direct source is a reference of top; the root is reached through middle.
    EXPECT_EQ(references, (std::set<Tag>{middle_tag}));
    // The walk along the chain pins each object it visits and has to give all of those pins back.
    EXPECT_EQ(transaction.held_pins(), 0u);
}

TEST(Object, vector_sources_in_a_circle_give_no_vectors)
{
    LOG::TESTING::Log_capture log;
    Object_transaction transaction;
    // Both tags are reserved before either object exists, since each constructor needs the tag of
    // the other object.
    const Tag a = transaction.reserve_tag();
    const Tag b = transaction.reserve_tag();
    auto* first = new Object_tri(b);
    add_vectors(*first, 3);
    first->add_tri(Tri{{0, 1, 2}});
    transaction.store(a, first);
    auto* second = new Object_tri(a);
    add_vectors(*second, 3);
    transaction.store(b, second);
    Object_tri mesh(a);
    mesh.add_tri(Tri{{0, 1, 2}});
    mesh.bbox_recalculate(&transaction);
    // The walk from mesh goes a, b, a and so on, and has to stop without a root. The vectors that
    // both objects own do not count, so the box stays empty and the triangle's corners have
    // nothing to refer to.
    EXPECT_TRUE(mesh.get_bbox().is_empty());
    EXPECT_FALSE(mesh.check_consistency(&transaction));
    Access_object<Object_tri> access(a, &transaction);
    EXPECT_EQ(access.get_root(), nullptr);
    EXPECT_TRUE(access.get_vectors().empty());
}

TEST(Object, transformed_box_divides_only_by_w_other_than_0_and_1)
{
    struct Case {
        double w_translation; // m33
        double w_from_x;      // m03
        float expected_max_x;
    };
    // Vectors x = 0, 1, 2 (y = 2x, z = -x).
    const Case cases[] = {{1.0, 0.0, 2.0f}, {2.0, 0.0, 1.0f}, {0.0, 0.0, 2.0f}};
    for (const Case& c : cases) {
        Object object;
        add_vectors(object, 3);
        Matrix4x4d m = Matrix4x4d::identity();
        m(3, 3) = c.w_translation;
        m(0, 3) = c.w_from_x;
        EXPECT_EQ(object.get_transformed_bbox(m, nullptr).max[0], c.expected_max_x) << c.w_translation;
    }
}

TEST(Object, motion_box_covers_count_times_array_size_vectors)
{
    Object object;
    // Four list entries of two vectors each make eight vectors to cover.
    auto* motion = new Attribute_object(ATTR_OBJ_MOTION, ATTR::TYPE_VECTOR3, 2, 4, OBJ_PER_VECTOR);
    for (unsigned int i = 0; i < 4; ++i) {
        // The second vector of each pair holds the smallest x, -4 at i = 3, and the only z of 5. A
        // box built from just the first vector of each entry would miss both.
        const float pair[6] = {float(i), 0, 0, -float(i) - 1, 0, 5};
        motion->set_data(i, reinterpret_cast<const char*>(pair));
    }
    object.get_attributes().attach(ATTR::Attribute_ptr(motion));
    object.bbox_m_recalculate(nullptr);
    EXPECT_EQ(object.get_bbox_m().max[0], 3.0f);
    EXPECT_EQ(object.get_bbox_m().min[0], -4.0f);
    EXPECT_EQ(object.get_bbox_m().max[2], 5.0f);
    // Without a motion attribute the box collapses to zero rather than to the inverted empty box,
    // so it reads as no motion.
    Object without;
    without.bbox_m_recalculate(nullptr);
    EXPECT_EQ(without.get_bbox_m().min[0], 0.0f);
    EXPECT_EQ(without.get_bbox_m().max[0], 0.0f);
}

TEST(Object, per_vector_attributes_must_match_own_vectors)
{
    Object_tri object;
    add_vectors(object, 3);
    // Four normals for three vectors do not match. The call names Object:: to run the base check
    // alone, without what Object_tri adds to it.
    object.get_attributes().attach(ATTR::Attribute_ptr(
        new Attribute_object(ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, 4, OBJ_PER_VECTOR)));
    EXPECT_FALSE(object.Object::check_attributes());
    // With a vector source, the object's own vector count no longer decides how many entries are
    // right. The check takes no transaction, so tag 9 need not exist.
    object.set_vector_source(Tag(9));
    EXPECT_TRUE(object.Object::check_attributes());
}

TEST(Approx, attribute_holds_the_records)
{
    Approx record;
    record.const_u = 0.5f;
    record.const_v = 2.0f;
    record.method = Approx::LENGTH_3D;
    record.sharp = 255;
    // The caller owns the returned attribute. The name "approx_curve" selects the curve id; the
    // null name further down gives the general ATTR_APPROX.
    std::unique_ptr<ATTR::Attribute> curve(Approx::create_attribute(&record, 1, "approx_curve", false));
    EXPECT_EQ(curve->get_id(), ATTR_APPROX_CURVE);
    EXPECT_EQ(curve->get_type().get_name(), "approx_curve");
    EXPECT_EQ(curve->get_listsize(), 1u);
    // A record takes 12 bytes: the floats come first, const_u at byte 0, then the method at byte 8
    // and sharp at byte 9. Readers rely on these positions, so the test looks at the raw bytes.
    EXPECT_EQ(curve->get_type().sizeof_all(), 12u);
    float u = 0;
    std::memcpy(&u, curve->get_values(0), 4);
    EXPECT_EQ(u, 0.5f);
    EXPECT_EQ(static_cast<uint8_t>(curve->get_values(0)[8]), 1);
    EXPECT_EQ(static_cast<uint8_t>(curve->get_values(0)[9]), 255);
    // No records and a null pointer still give a valid attribute with an empty list; the last
    // argument turns on override propagation.
    std::unique_ptr<ATTR::Attribute> plain(Approx::create_attribute(nullptr, 0, nullptr, true));
    EXPECT_EQ(plain->get_id(), ATTR_APPROX);
    EXPECT_EQ(plain->get_propagation(), ATTR::PROPAGATION_OVERRIDE);
    EXPECT_EQ(plain->get_listsize(), 0u);
}

TEST(Poly_connectivity, leaves_the_pure_form_at_the_first_different_primitive)
{
    Poly_connectivity c(true);
    const uint32_t quad[] = {0, 1, 2, 3};
    // While all primitives are of one kind and size, no offsets are kept: primitive i starts at
    // entry i * 4.
    for (int i = 0; i < 3; ++i)
        c.add_prim_shared(PRIM_QUAD, 4, quad);
    EXPECT_TRUE(c.is_pure());
    EXPECT_EQ(c.get_uniform_kind(), PRIM_QUAD);
    EXPECT_EQ(c.get_vertices().size(), 12u);
    EXPECT_TRUE(c.get_offsets().empty());
    const uint32_t tri[] = {0, 1, 2};
    // The first triangle breaks the pure form, so the offsets and kinds of the three quads have to
    // be filled in afterwards. Each offset is the start of a primitive, with no closing entry: the
    // triangle starts at 12 and the 15 vertices end its range.
    c.add_prim_shared(PRIM_TRI, 3, tri);
    EXPECT_FALSE(c.is_pure());
    EXPECT_EQ(c.get_uniform_kind(), PRIM_NONE);
    EXPECT_EQ(c.get_offsets(), (std::vector<uint32_t>{0, 4, 8, 12}));
    EXPECT_EQ(c.get_kinds(), (std::vector<uint8_t>{3, 3, 3, 0}));
    EXPECT_EQ(c.describe(), "   poly object withtri, quad: shared, 4 primitives, 15 vertices");
    EXPECT_TRUE(c.check_consistency());
    Object_prim_typemap map;
    // Each kind has one bit: 0x801 sets bit 0 for triangles and bit 11 for points.
    map.bits = 0x801;
    EXPECT_EQ(map.to_string(", "), "tri,  point");
}

TEST(Poly_connectivity, checks_table)
{
    struct Case {
        const char* what;
        bool shared;
        std::vector<std::vector<uint32_t>> prims; // each primitive's entries, kind poly
        bool expected;
    };
    // The connectivity knows nothing of the vector count, so it checks just its own entries.
    // UNASSIGNED is accepted in the unshared form and refused in the shared one.
    const Case cases[] = {
        {"empty", true, {}, true},
        {"shared without unassigned entries", true, {{0, 1, 2}, {2, 3, 4, 5}}, true},
        {"shared with an unassigned entry", true, {{0, UNASSIGNED, 2}}, false},
        {"unshared with an unassigned entry", false, {{0, UNASSIGNED, 2}}, true},
    };
    for (const Case& c : cases) {
        Poly_connectivity connectivity(c.shared);
        for (const auto& prim : c.prims)
            connectivity.add_prim_shared(PRIM_POLY, int(prim.size()), prim.data());
        EXPECT_EQ(connectivity.check_consistency(), c.expected) << c.what;
    }
}

TEST(Poly_connectivity, refuses_layouts_readers_cannot_walk)
{
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    };
    // A layout of a quad and a triangle: not pure, offsets 0 4, kinds 3 0, 7 entries.
    Poly_connectivity source(true);
    const uint32_t quad[] = {0, 1, 2, 3};
    const uint32_t tri[] = {0, 1, 2};
    source.add_prim_shared(PRIM_QUAD, 4, quad);
    source.add_prim_shared(PRIM_TRI, 3, tri);
    const std::vector<uint8_t> good = body_of(source);
    // Field positions in the body.
    const size_t offsets = 1 + 2 + 1 + 1 + 4 + 8;      // the two offsets
    const size_t kinds = offsets + 8 + 8;               // the two kinds
    const size_t prim_count = kinds + 2 + 8 + 7 * 4;    // primitive count
    // Writes the high byte first, as the serializer does, with shifts of 24, 16, 8 and 0.
    auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k)
            b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
    };
    // The first five changes break one value each: a first offset of 5 lies past the second at 4,
    // an offset of 8 is beyond 7 entries, kind 12 follows the highest known kind, and the counts 3
    // and 8 exceed 2 primitives and 7 entries.
    const Case cases[] = {
        {"offsets out of order", [&](std::vector<uint8_t>& b) { put32(b, offsets, 5); }},
        {"offset beyond the entries", [&](std::vector<uint8_t>& b) { put32(b, offsets + 4, 8); }},
        {"kind 12", [&](std::vector<uint8_t>& b) { b[kinds + 1] = 12; }},
        {"primitive count above the arrays", [&](std::vector<uint8_t>& b) { put32(b, prim_count, 3); }},
        {"vertex count above the entries",
         [&](std::vector<uint8_t>& b) { put32(b, prim_count + 4, 8); }},
        {"pure with a uniform count that overflows",
         [&](std::vector<uint8_t>& b) {
             b[4] = 1;                      // pure
             put32(b, 5, 0x80000000u);      // uniform count
             put32(b, prim_count, 2);       // 2 x 2^31 wraps to 0 in 32 bits
         }},
        {"pure with billions of primitives of no vertices",
         [&](std::vector<uint8_t>& b) {
             b[3] = PRIM_QUAD;
             b[4] = 1;
             put32(b, 5, 0);
             // Replaces the three arrays and their lengths, bytes 9 to 70, with three zero lengths
             // of 8 bytes. The primitive count moves to 9 + 24 = 33 and the vertex count to 37.
             b.erase(b.begin() + offsets - 8, b.begin() + prim_count);
             const uint8_t empty_arrays[24] = {};
             b.insert(b.begin() + offsets - 8, empty_arrays, empty_arrays + 24);
             // About 4.2 billion primitives of 0 vertices multiply to the stored vertex count of
             // 0, so comparing that product alone would accept them, and a reader would then loop
             // over all of them.
             put32(b, offsets - 8 + 24, 0xFC0D0000u);
             put32(b, offsets - 8 + 28, 0);
         }},
    };
    {
        SERIAL::Buffer_deserializer reader(nullptr);
        Poly_connectivity read;
        // The unchanged bytes must be read and written back identically; only then does a refusal
        // below come from the one change made.
        ASSERT_TRUE(reader.deserialize(&read, good.data(), good.size()));
        EXPECT_EQ(body_of(read), good);
    }
    LOG::TESTING::Log_capture log;
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, reader and object, so a failure cannot carry over
        // into the next case.
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        SERIAL::Buffer_deserializer reader(nullptr);
        Poly_connectivity read;
        EXPECT_FALSE(reader.deserialize(&read, bytes.data(), bytes.size())) << c.what;
        EXPECT_EQ(read.get_prim_count(), 0u) << c.what;
    }
}

TEST(Object_poly, consistency_needs_vectors_and_entries_in_range)
{
    Object_poly empty;
    // An object without vectors is inconsistent even when it has no primitives; three vectors and
    // still no primitives are enough to pass.
    EXPECT_FALSE(empty.check_consistency(nullptr));
    add_vectors(empty, 3);
    EXPECT_TRUE(empty.check_consistency(nullptr));
    Object_poly unshared(Tag(), false);
    add_vectors(unshared, 3);
    const uint32_t entries[] = {0, UNASSIGNED, 2};
    unshared.edit_connectivity().add_prim_shared(PRIM_POLY, 3, entries);
    // The connectivity accepts UNASSIGNED in the unshared form, but the object also requires each
    // entry to be below its vector count of 3, which UNASSIGNED is not.
    EXPECT_TRUE(unshared.get_connectivity().check_consistency());
    EXPECT_FALSE(unshared.check_consistency(nullptr));
    Object_poly copy(unshared);
    // The copy has a connectivity of its own with equal contents, so editing one object leaves the
    // other alone.
    EXPECT_NE(&copy.get_connectivity(), &unshared.get_connectivity());
    EXPECT_EQ(copy.get_connectivity().get_vertices(), unshared.get_connectivity().get_vertices());
}

TEST(Object_tri, attribute_checks_table)
{
    struct Case {
        const char* what;
        bool triquad;
        Object_per per;
        unsigned int count;
        bool expected;
    };
    // Meshes of 2 triangles (6 corners) and, for the triangle/quad mesh, 3 quads.
    const Case cases[] = {
        {"per primitive, one per triangle", false, OBJ_PER_PRIMITIVE, 2, true},
        {"per primitive, too many", false, OBJ_PER_PRIMITIVE, 6, false},
        {"per vertex, one per corner", false, OBJ_PER_VERTEX, 6, true},
        {"per vertex, too few", false, OBJ_PER_VERTEX, 5, false},
        {"per primitive, one per quad", true, OBJ_PER_PRIMITIVE, 3, true},
        {"per primitive, neither count", true, OBJ_PER_PRIMITIVE, 4, false},
    };
    for (const Case& c : cases) {
        // The flag that picks the class here also guards the cast to Object_triquad below, which
        // would be invalid for a plain Object_tri.
        std::unique_ptr<Object_tri> mesh(c.triquad ? new Object_triquad : new Object_tri);
        add_vectors(*mesh, 4);
        mesh->add_tri(Tri{{0, 1, 2}});
        mesh->add_tri(Tri{{0, 2, 3}});
        if (c.triquad)
            for (int q = 0; q < 3; ++q)
                static_cast<Object_triquad&>(*mesh).add_quad(Quad{{0, 1, 2, 3}});
        mesh->get_attributes().attach(ATTR::Attribute_ptr(
            new Attribute_object(ATTR_OBJ_PRIM_LABEL, ATTR::TYPE_INT32, 1, c.count, c.per)));
        EXPECT_EQ(mesh->check_attributes(), c.expected) << c.what;
    }
    Object_tri shared_mesh;
    for (int t = 0; t < 2; ++t)
        shared_mesh.add_tri(Tri{{0, 0, 0}});
    // For a shared attribute the number of indices has to match the corners, not the number of
    // values: two triangles need 6 indices, and this one has 5.
    shared_mesh.get_attributes().attach(
        ATTR::Attribute_ptr(new Attribute_object_shared(ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 1, 5)));
    EXPECT_FALSE(shared_mesh.check_attributes());
}

TEST(Object_tri, consistency_checks_corners_and_derivatives)
{
    Object_transaction transaction;
    auto* root = new Object_tri;
    add_vectors(*root, 10);
    const Tag root_tag = transaction.store(root);
    // The mesh has no vectors of its own, so its corners are checked against the ten of the root:
    // 9 is the last valid index and 10 is one too many.
    Object_tri mesh(root_tag);
    mesh.add_tri(Tri{{0, 5, 9}});
    EXPECT_TRUE(mesh.check_consistency(&transaction));
    mesh.add_tri(Tri{{0, 5, 10}});
    EXPECT_FALSE(mesh.check_consistency(&transaction));
    Object_tri unassigned;
    add_vectors(unassigned, 3);
    unassigned.add_tri(Tri{{0, 1, UNASSIGNED}});
    EXPECT_FALSE(unassigned.check_consistency(nullptr));

    // The same triangle with texture coordinates and no derivatives fails as a triangle mesh and
    // passes as a triangle/quad mesh.
    for (bool triquad : {false, true}) {
        std::unique_ptr<Object_tri> textured(triquad ? new Object_triquad : new Object_tri);
        add_vectors(*textured, 3);
        textured->add_tri(Tri{{0, 1, 2}});
        textured->get_attributes().attach(ATTR::Attribute_ptr(
            new Attribute_object(ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 3, 3, OBJ_PER_VERTEX)));
        EXPECT_EQ(textured->check_consistency(nullptr), triquad);
    }
}

TEST(Object_tri, corner_counts_that_are_no_whole_triangle_are_refused)
{
    Object_tri mesh;
    // Writing the corner array directly goes round add_tri and leaves two corners, which is no
    // multiple of three. Such a mesh can still be written; the refusal happens on reading.
    mesh.edit_corners() = {0, 1};
    const std::vector<uint8_t> bytes = body_of(mesh);
    LOG::TESTING::Log_capture log;
    SERIAL::Buffer_deserializer reader(nullptr);
    Object_tri read;
    EXPECT_FALSE(reader.deserialize(&read, bytes.data(), bytes.size()));
}

TEST(Object_triquad, quads_and_swap_to_a_triangle_mesh)
{
    Object_triquad mesh;
    EXPECT_EQ(mesh.add_quad(Quad{{0, 1, 2, 3}}), 0u);
    EXPECT_FALSE(mesh.is_triangles_only());
    EXPECT_TRUE(mesh.get_prim_types().has(PRIM_QUAD));
    LOG::TESTING::Log_capture log;
    mesh.dump();
    EXPECT_TRUE(log.has("triangle/quad object: 0 triangles + 1 quads, 0+4 vertices, 0 vectors"));

    add_vectors(mesh, 4);
    mesh.add_tri(Tri{{0, 1, 2}});
    // Three texture values of two floats, with three indices for the one triangle; the quad adds
    // four indices of its own, kept apart from these.
    auto* texture = new Attribute_object_triquad(ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 3, 3);
    texture->get_indices() = {0, 1, 2};
    const float uv[2] = {0.25f, 0.75f};
    texture->set_data(2, reinterpret_cast<const char*>(uv));
    texture->add_quad(Quad{{0, 1, 2, 0}});
    mesh.get_attributes().attach(ATTR::Attribute_ptr(texture));
    mesh.get_attributes().attach(ATTR::Attribute_ptr(
        new Attribute_object(ATTR_OBJ_QUAD_MATERIAL_INDEX, ATTR::TYPE_INT32, 1, 1, OBJ_PER_PRIMITIVE)));
    Object_tri target;
    // The swap moves the vectors and triangles into the target. The quad stays behind, and an
    // attribute that describes quads, such as the quad material index, is not handed over.
    mesh.swap_to_object_tri(target);
    EXPECT_EQ(target.get_vector_count(), 4u);
    EXPECT_EQ(target.get_tri_count(), 1u);
    const ATTR::Attribute* moved = target.get_attributes().lookup(ATTR_TEXTURE_0);
    ASSERT_NE(moved, nullptr);
    // Adding 0 makes a temporary value. EXPECT_EQ takes its arguments by reference, and a
    // reference to a static class constant can require a separate definition of it.
    EXPECT_EQ(moved->get_class_id(), Attribute_object_shared::CLASS_ID + 0);
    const auto* shared = static_cast<const Attribute_object_shared*>(moved);
    EXPECT_EQ(shared->get_per(), OBJ_PER_VERTEX);
    EXPECT_EQ(shared->get_indices(), (std::vector<uint32_t>{0, 1, 2}));
    // The triangle/quad attribute became a shared one with the triangle's indices alone. Vertex 2
    // still leads through index 2 to the pair written above, so the values survived the change of
    // class.
    EXPECT_EQ(std::memcmp(shared->get_vertex_data(2), uv, sizeof uv), 0);
    EXPECT_EQ(target.get_attributes().lookup(ATTR_OBJ_QUAD_MATERIAL_INDEX), nullptr);
    EXPECT_EQ(mesh.get_quad_count(), 1u);
    EXPECT_EQ(mesh.get_vector_count(), 0u);
}

TEST(Attribute_object, indexed_kinds_and_type_tests)
{
    // Two values and six indices, which start out unassigned, so looking up a vertex gives null
    // until its index is set. With index 1 in place, vertex 0 yields the second value.
    Attribute_object_shared shared(ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 2, 6);
    EXPECT_EQ(shared.get_vertex_data(0), nullptr);
    shared.get_indices()[0] = 1;
    EXPECT_EQ(shared.get_vertex_data(0), shared.get_values(1));
    Attribute_object_shared nine(ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 2, 9);
    // Nine indices already make three triangles, so the new one is number 3 and brings the total
    // to 12 indices.
    EXPECT_EQ(nine.add_tri(Tri{{0, 1, 0}}), 3u);
    EXPECT_EQ(nine.get_indices().size(), 12u);
    Attribute_object_triquad triquad;
    EXPECT_EQ(triquad.add_quad(Quad{{0, 0, 0, 0}}), 0u);

    struct Case {
        const ATTR::Attribute* attribute;
        std::vector<uint32_t> accepted;
        std::vector<uint32_t> refused;
    };
    Attribute_object plain;
    Attribute_object_poly poly;
    // A type test succeeds for the class itself and for each class it derives from. Triquad
    // derives from shared, while poly derives straight from Attribute_object and must not pass as
    // shared, since callers cast on the strength of this test.
    const Case cases[] = {
        {&plain, {Attribute_object::CLASS_ID, ATTR::Attribute::CLASS_ID}, {0, Attribute_object_shared::CLASS_ID}},
        {&triquad,
         {Attribute_object_triquad::CLASS_ID, Attribute_object_shared::CLASS_ID, Attribute_object::CLASS_ID,
          ATTR::Attribute::CLASS_ID},
         {0, Attribute_object_poly::CLASS_ID}},
        {&poly, {Attribute_object_poly::CLASS_ID, Attribute_object::CLASS_ID, ATTR::Attribute::CLASS_ID},
         {0, Attribute_object_shared::CLASS_ID}},
    };
    for (const Case& c : cases) {
        for (uint32_t id : c.accepted)
            EXPECT_TRUE(c.attribute->is_type_of(id)) << std::hex << id;
        for (uint32_t id : c.refused)
            EXPECT_FALSE(c.attribute->is_type_of(id)) << std::hex << id;
    }
}

TEST(Attribute_object, dumps_name_binding_and_kind)
{
    LOG::TESTING::Log_capture log;
    Attribute_object(200, ATTR::TYPE_SCALAR, 1, 2, OBJ_PER_VERTEX).dump();
    EXPECT_TRUE(log.contains("is Attribute_object `texture' per vertex, 2 elems."));
    Attribute_object custom(500, ATTR::TYPE_SCALAR, 1, 1, OBJ_PER_OBJECT);
    custom.set_wrapped(true);
    custom.dump();
    EXPECT_TRUE(log.contains("is Attribute_object `custom' per object, wrapped, 1 elems."));
    // Six indices are reported as 6 / 3 = 2 triangles.
    Attribute_object_triquad triquad(ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 2, 1, 6);
    triquad.add_quad(Quad{{0, 0, 0, 0}});
    // Drops the earlier dumps, so that both searches below look at the output of the triquad
    // alone.
    log.clear();
    triquad.dump();
    EXPECT_TRUE(log.contains("is Attribute_object_triquad with 2 tris  1 quad."));
    EXPECT_FALSE(log.contains("Attribute_object_shared"));
    // A binding outside the known values is printed as an error marker instead of being used to
    // pick a name.
    Attribute_object(ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, 1, Object_per(7)).dump();
    EXPECT_TRUE(log.contains("is Attribute_object `obj_normal' per <error>, 1 elems."));
}

TEST(Attribute_object, on_demand_values_are_computed_once_and_again_after_flush)
{
    Object_tri mesh;
    add_vectors(mesh, 5);
    std::atomic<int> calls{0};
    // The mesh takes ownership when the attribute is attached; the raw pointer stays usable for
    // copy and flush as long as it remains attached.
    auto* normals = new Counting_normals(&calls);
    mesh.get_attributes().attach(ATTR::Attribute_ptr(normals));
    // Copies before evaluation are empty plain attribute objects.
    std::unique_ptr<ATTR::Attribute> before(normals->copy());
    EXPECT_EQ(before->get_class_id(), Attribute_object::CLASS_ID + 0);
    EXPECT_EQ(before->get_listsize(), 0u);

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&mesh] {
            // Each thread makes an accessor of its own on the one mesh. The eight threads compete
            // for the first evaluation; one computes the values and the others must see them
            // complete.
            Access_object<Object_tri> access(&mesh, nullptr);
            for (unsigned int i = 0; i < 5; ++i)
                EXPECT_NE(access.get_normal(i), nullptr);
        });
    // Joining first makes the count final before it is read, and keeps the mesh alive while
    // threads still use it.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(calls.load(), 1);

    std::unique_ptr<ATTR::Attribute> after(normals->copy());
    EXPECT_EQ(after->get_class_id(), Attribute_object::CLASS_ID + 0);
    EXPECT_EQ(after->get_listsize(), 5u);
    // Flushing discards the computed values but leaves the attribute attached, so the next lookup
    // has to compute them again and the count goes to 2.
    EXPECT_GT(normals->flush(), 0u);
    Access_object<Object_tri> access(&mesh, nullptr);
    EXPECT_NE(access.get_normal(4), nullptr);
    EXPECT_EQ(calls.load(), 2);
}

TEST(Access_object, lookups_fall_back_to_the_root_and_are_cached)
{
    Object_transaction transaction;
    // The root holds the vectors, normals and material indices, the middle object nothing, and the
    // top a texture alone. What the accessor of the top finds therefore shows which lookups go on
    // to the root.
    auto* root = new Object_tri;
    add_vectors(*root, 3);
    root->get_attributes().attach(ATTR::Attribute_ptr(
        new Attribute_object(ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, 3, OBJ_PER_VECTOR)));
    auto* material = new Attribute_object(ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR, 1, 1,
                                          OBJ_PER_OBJECT);
    ATTR::Rle_uint_array* runs = new ATTR::Rle_uint_array;
    // The value of this attribute is itself a pointer, so the bytes of the pointer are copied into
    // the entry, not the array it points to.
    std::memcpy(material->set_values(0), &runs, sizeof runs);
    root->get_attributes().attach(ATTR::Attribute_ptr(material));
    const Tag root_tag = transaction.store(root);
    const Tag middle_tag = transaction.store(new Object_tri(root_tag));
    auto* top = new Object_tri(middle_tag);
    top->get_attributes().attach(ATTR::Attribute_ptr(
        new Attribute_object(ATTR_TEXTURE_0, ATTR::TYPE_SCALAR, 1, 2, OBJ_PER_VERTEX)));
    const Tag top_tag = transaction.store(top);
    {
        Access_object<Object_tri> access(top_tag, &transaction);
        EXPECT_EQ(access.get_vectors().size(), 3u);
        EXPECT_NE(access.get_normal(2), nullptr);
        // The root has three normals, so index 3 is out of range and gives null.
        EXPECT_EQ(access.get_normal(3), nullptr);
        // Material indices are not looked up in the root: the top has none and gets null, while an
        // accessor on the root itself finds them.
        EXPECT_EQ(access.get_material_index_array(), nullptr);
        // The count starts at 7 to show that a failed lookup resets it to 0. Only ATTR_TEXTURE_0
        // is attached, so texture 2 is missing, while texture 0 has one coordinate per vertex.
        unsigned int coordinates = 7;
        EXPECT_EQ(access.get_texture(2, &coordinates, 0), nullptr);
        EXPECT_EQ(coordinates, 0u);
        EXPECT_NE(access.get_texture(0, &coordinates, 1), nullptr);
        EXPECT_EQ(coordinates, 1u);
        EXPECT_EQ(access.get_derivatives(0), nullptr);
        // An accessor can be copied, also to one for the base class, and the copy works with the
        // same root.
        Access_object<Object_tri> copy(access);
        EXPECT_NE(copy.get_normal(0), nullptr);
        Access_object<Object> view(access);
        EXPECT_EQ(view.get_root(), access.get_root());
        Access_object<Object_tri> root_access(root_tag, &transaction);
        EXPECT_NE(root_access.get_material_index_array(), nullptr);
    }
    // The accessors ended with the block above; their pins, including those of the copies, must
    // all be gone.
    EXPECT_EQ(transaction.held_pins(), 0u);
}
