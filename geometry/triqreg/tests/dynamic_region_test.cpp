// Dynamic regions of triangle/quad meshes: face boxes through transforms and motion, the
// unparented copy, the stream forms and their refusal of hostile streams, the encodings that
// kits split by, the sub-face kits' children and boxes, the builder over the hierarchy, and
// closed meshes that stay closed when tessellated through kits of mixed depths (every edge
// used twice, Embree rays from inside all hit).
#include "geometry/triqreg/triqreg.h"
#include "geometry/triqreg/triqreg_bbox.h"
#include "geometry/triqreg/triqreg_builder.h"
#include "geometry/triqreg/triqreg_dynamic.h"
#include "geometry/triqtess/triqtess_adaptive.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_attr.h"

#include <embree3/rtcore.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <set>

namespace QV {
namespace TRIQREG {
namespace {

// Bit 31 of a face number marks a quad, and the lower bits count within the quads alone. So 2 is
// triangle 2, while Q | 2 is quad 2 of the same mesh.
const uint32_t Q = 0x80000000u;

SCENE::Vector3 v3(float x, float y, float z) { return SCENE::make_vector3(x, y, z); }

GAP::Bbox3f box(float x0, float y0, float z0, float x1, float y1, float z1)
{
    GAP::Bbox3f b;
    b.min = GAPLIB::Vector3f(x0, y0, z0);
    b.max = GAPLIB::Vector3f(x1, y1, z1);
    return b;
}

// With the default tolerance of 0 the boxes have to match exactly, so a caller whose box carries a
// margin or rounding has to pass a tolerance of its own.
void expect_box(const GAP::Bbox3f& b, const GAP::Bbox3f& e, float tolerance = 0)
{
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(b.min[a], e.min[a], tolerance) << "axis " << a;
        EXPECT_NEAR(b.max[a], e.max[a], tolerance) << "axis " << a;
    }
}

// Each run is a value and how often it repeats: {3, 1}, {5, 1} gives material 3 to the first face
// and 5 to the second. The attribute gets the heap array, which is not freed here.
void attach_runs(SCENE::Object_tri* mesh, uint32_t id, std::initializer_list<std::pair<uint32_t, uint64_t>> runs)
{
    auto* array = new ATTR::Rle_uint_array;
    for (const auto& r : runs)
        array->push_back(r.first, r.second);
    ATTR::Attribute_ptr a(new SCENE::Attribute_object(id, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
    // The attribute's value is the pointer to the array, not the array's contents, so exactly one
    // pointer's worth of bytes is copied. runs_of() reads it back the same way.
    std::memcpy(a->set_values(0), &array, sizeof array);
    mesh->get_attributes().attach(a);
}

// Motion vectors: vector n's step k is (n, k, 10 + n + k) scaled by 1 + k.
void attach_motion(SCENE::Object_tri* mesh, uint32_t steps)
{
    // The attribute is sized from the vectors present now, so the mesh needs its vectors before
    // this call.
    const uint32_t n = mesh->get_vector_count();
    ATTR::Attribute_ptr a(new SCENE::Attribute_object(SCENE::ATTR_OBJ_MOTION, ATTR::TYPE_VECTOR3, steps, n,
                                                      SCENE::OBJ_PER_VECTOR));
    for (uint32_t v = 0; v < n; ++v)
        for (uint32_t k = 0; k < steps; ++k) {
            // For vector 2 at step 1 this gives (2 * 2, 1 * 2, 13 * 2) = (4, 2, 26). The values
            // differ from the positions on purpose, so a box built from positions instead would be
            // noticed.
            const float m[3] = {float(v) * (1 + k), float(k) * (1 + k), float(10 + v + k) * (1 + k)};
            // The steps of one vector lie back to back, three floats or 12 bytes each, so step k
            // starts 12 * k bytes into the vector's values.
            std::memcpy(a->set_values(v) + 12 * k, m, 12);
        }
    mesh->get_attributes().attach(a);
}

// Null means that the attribute is missing or holds no values; an attached but empty array comes
// back as a non-null pointer. The array still belongs to the mesh.
const ATTR::Rle_uint_array* runs_of(const SCENE::Object& mesh, uint32_t id)
{
    const ATTR::Attribute* a = mesh.get_attributes().lookup(id);
    if (!a || !a->get_values(0))
        return nullptr;
    const ATTR::Rle_uint_array* runs = nullptr;
    std::memcpy(&runs, a->get_values(0), sizeof runs);
    return runs;
}

// A triangle/quad mesh of 3 triangles and 3 quads, spread out so that every face has a box
// of its own.
SCENE::Object_triquad* few_faces()
{
    // Face i owns vectors 4i to 4i + 3 and spans x from 4i to 4i + 2. The first three faces are
    // triangles 0 to 2, the others quads 0 to 2, so quad 2 comes from i = 5 and starts at x = 20.
    // The caller owns the mesh.
    auto* m = new SCENE::Object_triquad;
    for (int i = 0; i < 6; ++i) {
        const float x = float(4 * i);
        m->add_vector(v3(x, 0, 0));
        m->add_vector(v3(x + 2, 0, 0));
        m->add_vector(v3(x + 2, 2, 0));
        // Only this fourth vector leaves the plane z = 0, and only quads use it. Triangle boxes
        // are therefore flat, while quad boxes reach z = 1.
        m->add_vector(v3(x, 2, 1));
        const uint32_t b = uint32_t(4 * i);
        if (i < 3)
            m->add_tri(SCENE::Tri{{b, b + 1, b + 2}});
        else
            m->add_quad(SCENE::Quad{{b, b + 1, b + 2, b + 3}});
    }
    m->bbox_recalculate(nullptr);
    return m;
}

// Keeps a mesh in a transaction of its own, for tests that need a database access but no scene.
// Accesses made here refer to that transaction, so they must not outlive this object.
struct Stored {
    GAP::TESTING::Job_transaction transaction;
    DB::Tag tag;
    explicit Stored(SCENE::Object_tri* mesh) { tag = transaction.store(mesh, "mesh"); }
    DB::Access<SCENE::Object> access() { return DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), &transaction); }
};

TEST(Region_boxes, faces_extend_boxes_through_transforms_and_motion)
{
    std::unique_ptr<SCENE::Object_triquad> mesh(few_faces());
    GAP::Matrix4x4d translate = GAP::Matrix4x4d::identity();
    // Points are row vectors here, so row 3 holds the translation: triangle 0, from x = 0 to 2,
    // lands at 10 to 12.
    translate(3, 0) = 10;
    GAP::Matrix4x4d w0 = GAP::Matrix4x4d::identity();
    // Every transformed point gets w = 0. The expected box of quad 0 is the untransformed one, 12
    // to 14 in x, which shows that the division by w is skipped rather than giving infinities.
    w0(3, 3) = 0;
    GAP::Matrix4x4d w2 = GAP::Matrix4x4d::identity();
    // Every point gets w = 2, so the division halves quad 0's box: x from 12..14 to 6..7, and the
    // top from z = 1 to 0.5.
    w2(3, 3) = 2;
    struct Case {
        const char* name;
        uint32_t face;
        const GAP::Matrix4x4d* transform;
        GAP::Bbox3f expected;
    };
    const Case cases[] = {
        {"triangle 2", 2, nullptr, box(8, 0, 0, 10, 2, 0)},
        {"quad 2 by bit 31", Q | 2, nullptr, box(20, 0, 0, 22, 2, 1)},
        {"affine: no division", 0, &translate, box(10, 0, 0, 12, 2, 0)},
        {"w = 0: no division", Q | 0, &w0, box(12, 0, 0, 14, 2, 1)},
        {"w = 2 halves", Q | 0, &w2, box(6, 0, 0, 7, 1, 0.5f)},
        {"a face the mesh lacks adds nothing", Q | 3, nullptr, GAP::empty_bbox()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GAP::Bbox3f b = GAP::empty_bbox();
        add_bbox(&b, *mesh, c.face, c.transform);
        expect_box(b, c.expected);
    }
    // Starting from a box that already holds something shows that add_bbox() extends it: the old
    // minimum stays at -1 while triangle 0 moves the maximum to (2, 2, 0).
    GAP::Bbox3f b = box(-1, -1, -1, 0, 0, 0);
    add_bbox(&b, *mesh, 0, nullptr);
    expect_box(b, box(-1, -1, -1, 2, 2, 0));

    // Three steps: the triangle's 3 corners give 9 motion vectors, and no position.
    attach_motion(mesh.get(), 3);
    const SCENE::Attribute_object* motion = get_motion_attribute(&mesh->get_attributes());
    ASSERT_NE(motion, nullptr);
    GAP::Bbox3f m = GAP::empty_bbox();
    // The triangle's positions all have z = 0, so the expected minimum of 14 in z proves that only
    // motion vectors went into the box.
    add_motion_bbox(&m, *mesh, 1, 3, motion, nullptr);
    // Corners 4, 5, 6: x from 4 to 6 x 3, y from 0 to 2 x 3, z from 14 to 18 x 3.
    expect_box(m, box(4, 0, 14, 18, 6, 54));
}

TEST(Unparent, the_copy_stands_alone_with_its_faces_and_material_runs)
{
    GAP::TESTING::Job_transaction transaction;
    SCENE::Object_triquad* parent = few_faces();
    attach_motion(parent, 1);
    const DB::Tag parent_tag = transaction.store(parent, "parent");
    // Built on the parent's tag, the child has no vectors of its own; its corner numbers index the
    // parent's 24 vectors.
    auto* child = new SCENE::Object_triquad(parent_tag);
    child->add_tri(SCENE::Tri{{0, 1, 2}});
    child->add_quad(SCENE::Quad{{12, 13, 14, 15}});
    child->add_quad(SCENE::Quad{{16, 17, 18, 19}});
    // Materials are set for the quads only. The copy is expected to have run arrays for both kinds
    // of face, with the triangles' array present but empty.
    attach_runs(child, SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX, {{3, 1}, {5, 1}});
    const DB::Tag child_tag = transaction.store(child, "child");
    std::unique_ptr<SCENE::Object_tri> copy(
        copy_and_unparent(DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(child_tag), &transaction)));
    ASSERT_TRUE(copy);
    ASSERT_EQ(copy->get_class_id(), uint32_t(SCENE::Object_triquad::CLASS_ID));
    EXPECT_FALSE(copy->get_vector_source().is_valid());
    // All of the parent's vectors come along, including those no face of the child uses. This is
    // why the corner numbers can stay as they were, as the two corner comparisons below require.
    ASSERT_EQ(copy->get_vector_count(), 24u);
    // Vector 13 is the second one of face 3, at x = 4 * 3 + 2 = 14.
    EXPECT_EQ(copy->get_vectors()[13].x, 14.0f);
    EXPECT_EQ(copy->get_corners(), child->get_corners());
    EXPECT_EQ(static_cast<SCENE::Object_triquad&>(*copy).get_quad_corners(), child->get_quad_corners());
    // Motion was attached to the parent only. It belongs to the vectors, so it has to move into
    // the copy together with them.
    EXPECT_NE(get_motion_attribute(&copy->get_attributes()), nullptr);
    const ATTR::Rle_uint_array* tri_runs = runs_of(*copy, SCENE::ATTR_OBJ_MATERIAL_INDEX);
    ASSERT_NE(tri_runs, nullptr);
    EXPECT_TRUE(tri_runs->empty());
    const ATTR::Rle_uint_array* quad_runs = runs_of(*copy, SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX);
    ASSERT_NE(quad_runs, nullptr);
    ASSERT_EQ(quad_runs->get_run_count(), 2u);
    EXPECT_EQ((*quad_runs)[0], 3u);
    EXPECT_EQ((*quad_runs)[1], 5u);

    // A triangle mesh without materials gets none.
    auto* plain = new SCENE::Object_tri;
    for (int i = 0; i < 3; ++i)
        plain->add_vector(v3(float(i), float(i * i), 0));
    plain->add_tri(SCENE::Tri{{0, 1, 2}});
    const DB::Tag plain_tag = transaction.store(plain, "plain");
    // Resetting also frees the first copy, which this test owns.
    copy.reset(copy_and_unparent(DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(plain_tag), &transaction)));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->get_class_id(), uint32_t(SCENE::Object_tri::CLASS_ID));
    EXPECT_EQ(copy->get_attributes().lookup(SCENE::ATTR_OBJ_MATERIAL_INDEX), nullptr);
    EXPECT_EQ(copy->get_vectors(), plain->get_vectors());
}

// The writer owns its buffer and is gone on return, so the bytes are copied out into a vector.
std::vector<uint8_t> bytes_of(const SERIAL::Serializable& object)
{
    SERIAL::Buffer_serializer writer;
    object.serialize(&writer);
    return std::vector<uint8_t>(writer.get_buffer(), writer.get_buffer() + writer.get_buffer_size());
}

TEST(Dynamic_region_stream, each_form_round_trips)
{
    Triq_dynamic_region single(DB::Tag(7), Q | 7, true, false, true);
    Triq_dynamic_region single_back;
    const std::vector<uint8_t> s = bytes_of(single);
    // After the base part a single-face region stores just its face number, one u32.
    EXPECT_EQ(s.size(), GAP::Dynamic_region::STORED_SIZE + 4);
    SERIAL::Buffer_deserializer reader(nullptr);
    ASSERT_TRUE(reader.deserialize(&single_back, s.data(), s.size()));
    // The quad bit has to survive the stream, or the region would come back as triangle 7.
    EXPECT_EQ(single_back.get_face(), Q | 7);
    EXPECT_EQ(single_back.object_tag.get_uint(), 7u);
    EXPECT_TRUE(single_back.has_motion && !single_back.linear_motion && single_back.undisplaced_only);

    Triqlist_dynamic_region list(DB::Tag(9), false, false, true);
    for (uint32_t f : {1u, Q | 2, 3u})
        list.add_face(f);
    const std::vector<uint8_t> l = bytes_of(list);
    // The base part, then four u32: the count and three faces.
    EXPECT_EQ(l.size(), GAP::Dynamic_region::STORED_SIZE + 16);
    Triqlist_dynamic_region list_back;
    ASSERT_TRUE(reader.deserialize(&list_back, l.data(), l.size()));
    // Writing the region again and comparing bytes covers every stored field at once, including
    // those that have no check of their own here.
    EXPECT_EQ(bytes_of(list_back), l);

    // The encoding is a tree in depth-first order: a byte above 0 is a node with that many
    // children, and 0 is one face. Here the root has two children. The first is a node of three,
    // made of two pairs and a single face (3, 2 0 0, 2 0 0, 0), and the second is a face, giving 2
    // + 2 + 1 + 1 = 6 faces.
    const uint8_t encoding[] = {2, 3, 2, 0, 0, 2, 0, 0, 0, 0};
    Sorted_triqlist_dynamic_region sorted(DB::Tag(11), true, true, true, encoding, sizeof encoding);
    for (uint32_t f = 0; f < 6; ++f)
        sorted.add_face(f);
    const std::vector<uint8_t> t = bytes_of(sorted);
    Sorted_triqlist_dynamic_region sorted_back;
    ASSERT_TRUE(reader.deserialize(&sorted_back, t.data(), t.size()));
    EXPECT_EQ(bytes_of(sorted_back), t);
    EXPECT_EQ(sorted_back.get_encoding().size(), sizeof encoding);
}

// The base part of a region as a writer gives it.
void write_base(SERIAL::Buffer_serializer* w)
{
    // A tag and three flags come before the data of each list form. Tests append their own counts
    // after them, so order and types have to match what the region reads.
    w->write(DB::Tag(5));
    w->write(false);
    w->write(false);
    w->write(true);
}

TEST(Dynamic_region_stream, hostile_streams_are_refused_without_making_room)
{
    // The stated counts are kept apart from the data really written, so that a case can announce
    // more than its stream contains.
    struct Case {
        const char* name;
        bool sorted;
        uint32_t faces;            // stated face count
        uint32_t faces_written;    // faces actually written
        std::vector<uint8_t> encoding;
        uint32_t encoding_stated;  // stated encoding length
    };
    // An unsorted list may hold at most four faces, so five whole ones are still refused. In {1,
    // 4, 0, 0, 0, 0, 0} the number of zeros matches the five faces, but the tree is complete after
    // six bytes; counting zeros would not be enough to reject it.
    const Case cases[] = {
        {"list of five faces", false, 5, 5, {}, 0},
        {"face count near 2^32", false, 0xFFFFFFF0u, 2, {}, 0},
        {"faces running short", false, 3, 2, {}, 0},
        {"encoding over fewer faces than the list", true, 6, 6, {2, 3, 2, 0, 0, 2, 0, 0, 0}, 9},
        {"encoding with a node of five children", true, 5, 5, {5, 0, 0, 0, 0, 0}, 6},
        {"encoding with bytes past its tree", true, 5, 5, {1, 4, 0, 0, 0, 0, 0}, 7},
        {"encoding running short", true, 5, 5, {1, 4, 0, 0, 0, 0}, 7},
        {"encoding length near 2^32", true, 5, 5, {1, 4, 0, 0, 0, 0}, 0xFFFFFFFFu},
        {"empty encoding", true, 0, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SERIAL::Buffer_serializer w;
        write_base(&w);
        w.write(SERIAL::u32(c.faces));
        for (uint32_t i = 0; i < c.faces_written; ++i)
            w.write(SERIAL::u32(i));
        if (c.sorted) {
            w.write(SERIAL::u32(c.encoding_stated));
            for (uint8_t b : c.encoding)
                w.write(SERIAL::u8(b));
        }
        LOG::TESTING::Log_capture log;
        SERIAL::Buffer_deserializer reader(nullptr);
        // Both forms are read through the base type, so one loop can check the face list that they
        // share.
        std::unique_ptr<Triqlist_dynamic_region> region(c.sorted ? new Sorted_triqlist_dynamic_region
                                                                 : new Triqlist_dynamic_region);
        EXPECT_FALSE(reader.deserialize(region.get(), w.get_buffer(), w.get_buffer_size()));
        EXPECT_FALSE(reader.is_valid());
        // A refused region keeps no faces, not even those read before the stream turned out bad.
        EXPECT_EQ(region->get_faces().size(), 0u);
        // Capacity is checked as well as size, since room must not be made on the word of the
        // stream: 0xFFFFFFF0 faces of 4 bytes would ask for nearly 16 GiB.
        EXPECT_LE(region->get_faces().capacity(), 8u);
    }
}

// One encoding and the kits it should fall into. The face counts of the expected parts add up to
// `faces`, because the parts take consecutive pieces of the face list.
struct Split_case {
    const char* name;
    std::vector<uint8_t> encoding;
    uint32_t faces;
    uint32_t parts;
    // Per part: its faces, and the encoding of the face-list kit it splits into (empty: a
    // single-face kit).
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> expected;
};

TEST(Region_kits, encodings_split_into_their_parts)
{
    // The face count of a part decides its kit: up to four faces give a single-face kit with one
    // part per face, more give another face-list kit with that part's slice of the encoding. The
    // fourth case sits on the limit: its first part, 2, 2 0 0, 2 0 0, is a nested tree, yet with
    // four faces it becomes a flat kit.
    const Split_case cases[] = {
        {"two parts of five and one", {2, 3, 2, 0, 0, 2, 0, 0, 0, 0}, 6, 2,
         {{5, {3, 2, 0, 0, 2, 0, 0, 0}}, {1, {}}}},
        {"four single faces", {4, 0, 0, 0, 0}, 4, 4, {{1, {}}, {1, {}}, {1, {}}, {1, {}}}},
        {"two levels joined", {4, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0}, 8, 4, {{2, {}}, {2, {}}, {2, {}}, {2, {}}}},
        {"a part of exactly four faces", {2, 2, 2, 0, 0, 2, 0, 0, 0}, 5, 2, {{4, {}}, {1, {}}}},
        {"a part of five faces", {2, 2, 3, 0, 0, 0, 2, 0, 0, 0}, 6, 2, {{5, {2, 3, 0, 0, 0, 2, 0, 0}}, {1, {}}}},
    };
    Stored stored(few_faces());
    for (const Split_case& c : cases) {
        SCOPED_TRACE(c.name);
        // Kits are built from raw pointers, so the tree is first checked to be well formed and to
        // cover exactly the given number of faces.
        ASSERT_TRUE(is_valid_encoding(c.encoding.data(), c.encoding.size(), c.faces));
        std::vector<uint32_t> faces(c.faces);
        // Numbers from 100 on name no face of the stored mesh and differ from their place in the
        // list, so splitting has to work from the list and the encoding alone.
        for (uint32_t i = 0; i < c.faces; ++i)
            faces[i] = 100 + i;
        Triqlist_region_kit kit(faces.data(), c.encoding.data(), uint32_t(c.encoding.size()), false, false);
        // The part count is the number of children of the root, that is, the first byte of the
        // encoding.
        ASSERT_EQ(kit.get_part_count(), c.parts);
        uint32_t first = 0;
        for (uint32_t p = 0; p < c.parts; ++p) {
            // Every part comes back as a new kit that the caller owns.
            std::unique_ptr<GAP::Region_kit> part(kit.split(stored.access(), nullptr, p));
            ASSERT_TRUE(part);
            const auto& e = c.expected[p];
            if (e.second.empty()) {
                auto* single = dynamic_cast<Triq_region_kit*>(part.get());
                ASSERT_NE(single, nullptr) << "part " << p;
                EXPECT_EQ(single->get_part_count(), e.first);
                // The sub-kit points into the caller's array instead of copying it, so the array
                // must outlive every kit split from it. In the first case part 1 starts at faces +
                // 5, after the five faces of part 0.
                EXPECT_EQ(single->get_faces(), faces.data() + first);
            } else {
                auto* list = dynamic_cast<Triqlist_region_kit*>(part.get());
                ASSERT_NE(list, nullptr) << "part " << p;
                EXPECT_EQ(std::vector<uint8_t>(list->get_encoding().data(),
                                               list->get_encoding().data() + list->get_encoding().size()),
                          e.second);
                // The slice starts with the part's own node, so its first byte is again the child
                // count: 3 for the first part of the first case.
                EXPECT_EQ(list->get_part_count(), e.second[0]);
                EXPECT_EQ(list->get_faces(), faces.data() + first);
            }
            first += e.first;
        }
        // Together the parts use up the whole list, with no face left over.
        EXPECT_EQ(first, c.faces);
    }
    LOG::TESTING::Log_capture log;
    const uint8_t encoding[] = {2, 3, 2, 0, 0, 2, 0, 0, 0, 0};
    const uint32_t faces[6] = {0, 1, 2, 3, 4, 5};
    // The kit is not told how many faces it has; the 6 in the message can only follow from the six
    // zeros of the encoding, and the 2 from its root.
    Triqlist_region_kit(faces, encoding, sizeof encoding, false, false).dump();
    EXPECT_TRUE(log.contains("Triqlist_region_kit with 2 regions and 6 triangles.")) << log.all_text();
}

TEST(Region_kits, face_kits_split_into_whole_face_kits_and_keep_their_boxes_apart)
{
    Stored stored(few_faces());
    // Both kinds of face carry the number 1, so only bit 31 tells them apart when the kit chooses
    // between a triangle and a quad sub-kit.
    const uint32_t faces[2] = {1, Q | 1};
    Triq_region_kit kit(faces, 2, false, false);
    std::unique_ptr<GAP::Region_kit> tri(kit.split(stored.access(), nullptr, 0));
    std::unique_ptr<GAP::Region_kit> quad(kit.split(stored.access(), nullptr, 1));
    auto* sub_tri = dynamic_cast<Subtri_region_kit*>(tri.get());
    auto* sub_quad = dynamic_cast<Subquad_region_kit*>(quad.get());
    ASSERT_NE(sub_tri, nullptr);
    ASSERT_NE(sub_quad, nullptr);
    EXPECT_EQ(sub_tri->get_face(), 1u);
    EXPECT_EQ(sub_quad->get_face(), Q | 1);
    // A whole quad covers the unit square, with corners (0, 0), (1, 0), (1, 1) and (0, 1), so
    // corner 2 has x = 1 and corner 3 has y = 1.
    EXPECT_EQ(sub_quad->get_bary(2).x, 1.0);
    EXPECT_EQ(sub_quad->get_bary(3).y, 1.0);

    // Boxes 0 and 1 only, extended; box 2 untouched.
    GAP::Bbox3f boxes[4] = {box(-1, -1, -1, -1, -1, -1), GAP::empty_bbox(), box(7, 7, 7, 7, 7, 7), GAP::empty_bbox()};
    // One box is written for each part. Box 0 started as the point (-1, -1, -1) and keeps it as
    // its minimum, so this kit extends the boxes it is given. The last null means that no motion
    // boxes are wanted.
    kit.get_bbox(stored.access(), nullptr, nullptr, boxes, nullptr);
    expect_box(boxes[0], box(-1, -1, -1, 6, 2, 0));
    expect_box(boxes[1], box(16, 0, 0, 18, 2, 1));
    expect_box(boxes[2], box(7, 7, 7, 7, 7, 7));

    // The dynamic region of one face splits the same way.
    Triq_dynamic_region region(stored.tag, Q | 7, false, false, true);
    std::unique_ptr<GAP::Region_kit> whole(region.split(stored.access(), nullptr));
    auto* whole_quad = dynamic_cast<Subquad_region_kit*>(whole.get());
    ASSERT_NE(whole_quad, nullptr);
    EXPECT_EQ(whole_quad->get_face(), Q | 7);
    LOG::TESTING::Log_capture log(0xFFF);
    region.dump();
    EXPECT_TRUE(log.contains("Triq_dynamic_region for Object")) << log.all_text();
    // The message gives the number without bit 31 and names the kind of face in words.
    EXPECT_TRUE(log.contains("quad 7.")) << log.all_text();
}

TEST(Sub_face_kits, children_have_the_corners_and_boxes_of_their_quarters)
{
    // A square of side 2, used whole as the quad and by its lower right half as the triangle.
    // Positions are then twice the surface coordinates, which makes the expected boxes easy to
    // work out.
    auto* mesh = new SCENE::Object_triquad;
    mesh->add_vector(v3(0, 0, 0));
    mesh->add_vector(v3(2, 0, 0));
    mesh->add_vector(v3(2, 2, 0));
    mesh->add_vector(v3(0, 2, 0));
    mesh->add_tri(SCENE::Tri{{0, 1, 2}});
    mesh->add_quad(SCENE::Quad{{0, 1, 2, 3}});
    attach_motion(mesh, 2);
    Stored stored(mesh);
    // Triangles use the first three corners of the same unit square, (0, 0), (1, 0) and (1, 1),
    // rather than a separate set of coordinates.
    const Vector2d* c = TRIQTESS::base_coord;
    Subtri_region_kit tri(0, c[0], c[1], c[2], true, false);
    // Child 3: the midpoints opposite c0, c1, c2.
    std::unique_ptr<GAP::Region_kit> middle(tri.split(stored.access(), nullptr, 3));
    auto* m = static_cast<Subtri_region_kit*>(middle.get());
    // This is the midpoint of c1 = (1, 0) and c2 = (1, 1), the edge opposite c0.
    EXPECT_EQ(m->get_bary(0).x, 1.0);
    EXPECT_EQ(m->get_bary(0).y, 0.5);
    EXPECT_EQ(m->get_bary(1).x, 0.5);
    EXPECT_EQ(m->get_bary(1).y, 0.5);
    EXPECT_EQ(m->get_bary(2).x, 0.5);
    EXPECT_EQ(m->get_bary(2).y, 0.0);
    // Child 0 of child 0: (0,0), (0.25,0), (0.25,0.25).
    std::unique_ptr<GAP::Region_kit> c0(tri.split(stored.access(), nullptr, 0));
    // The second split halves the coordinates again, from 0.5 to 0.25. Sub-kits carry their
    // corners with them, so no path from the whole face has to be kept.
    std::unique_ptr<GAP::Region_kit> c00(c0->split(stored.access(), nullptr, 0));
    auto* k = static_cast<Subtri_region_kit*>(c00.get());
    EXPECT_EQ(k->get_bary(1).x, 0.25);
    EXPECT_EQ(k->get_bary(1).y, 0.0);
    EXPECT_EQ(k->get_bary(2).x, 0.25);
    EXPECT_EQ(k->get_bary(2).y, 0.25);

    GAP::Bbox3f boxes[4], motion[4];
    // Filled with a value beyond the expected results: the maxima of 2 and 24 below show that
    // sub-face kits set the motion boxes afresh instead of extending them. A 9 left in the box
    // would keep its y maximum at 9.
    for (auto& b : motion)
        b = box(9, 9, 9, 9, 9, 9);
    tri.get_bbox(stored.access(), nullptr, nullptr, boxes, motion);
    // Boxes of sub-face parts are widened by this margin on all sides, even in z, where the face
    // is flat. The tolerance of 1e-7 in the next check is smaller than the margin, so leaving the
    // margin out would fail.
    const float eps = 2e-6f;
    expect_box(boxes[0], box(-eps, -eps, -eps, 1 + eps, 1 + eps, eps), 1e-7f);
    // Child 3's box: the triangle's three edge midpoints (1,0), (2,1), (1,1), with the margin.
    expect_box(boxes[3], box(1, 0, 0, 2, 1, 0), 1e-5f);
    // Two steps: the motion box of child 0 spans its corners' interpolated motion vectors.
    // Step 0 at corners 0, 1 and 2 is (0,0,10), (1,0,11), (2,0,12); step 1 is (0,2,22),
    // (2,2,24), (4,2,26), so child 0's corner (0.5, 0.5) reaches z = 24.
    EXPECT_NEAR(motion[0].min[0], 0, 1e-6);
    EXPECT_NEAR(motion[0].min[2], 10, 1e-6);
    // The corner (0.5, 0.5) lies halfway between corners 0 and 2, so its z at step 1 is (22 + 26)
    // / 2 = 24.
    EXPECT_NEAR(motion[0].max[2], 24, 1e-5);
    EXPECT_NEAR(motion[0].max[1], 2, 1e-6);

    Subquad_region_kit quad(Q | 0, c[0], c[1], c[2], c[3], false, false);
    // Point 8 is the centre of the quad, the one point that all four children share.
    EXPECT_EQ(quad.get_bary(8).x, 0.5);
    EXPECT_EQ(quad.get_bary(8).y, 0.5);
    std::unique_ptr<GAP::Region_kit> q2(quad.split(stored.access(), nullptr, 2));
    auto* k2 = static_cast<Subquad_region_kit*>(q2.get());
    // Child 2 keeps the quad's corner 2 in its own slot 2 and has the centre in slot 0, so the
    // winding stays that of the whole quad.
    const double expected[4][2] = {{0.5, 0.5}, {1, 0.5}, {1, 1}, {0.5, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(k2->get_bary(i).x, expected[i][0]);
        EXPECT_EQ(k2->get_bary(i).y, expected[i][1]);
    }
    // No motion wanted: the motion boxes keep what they held.
    for (auto& b : motion)
        b = box(9, 9, 9, 9, 9, 9);
    // The mesh does have motion vectors, but this kit was made with its motion flag off, and the
    // flag decides.
    quad.get_bbox(stored.access(), nullptr, nullptr, boxes, motion);
    expect_box(motion[1], box(9, 9, 9, 9, 9, 9));
    expect_box(boxes[2], box(1, 1, 0, 2, 2, 0), 1e-5f);
    GAP::Bbox3f kept = box(1, 2, 3, 4, 5, 6);
    // A null box array is accepted too, and the motion box still stays as it was.
    quad.get_bbox(stored.access(), nullptr, 1.0f, nullptr, &kept);
    expect_box(kept, box(1, 2, 3, 4, 5, 6));
}

// A cube around the origin, its sides as quads or triangle pairs by `pattern`.
SCENE::Object_tri* cube(unsigned pattern, bool triquad)
{
    SCENE::Object_tri* m = triquad ? new SCENE::Object_triquad : new SCENE::Object_tri;
    // The bits of i choose the signs of x, y and z, lowest bit first: vector 5, binary 101, is (1,
    // -1, 1).
    for (int i = 0; i < 8; ++i)
        m->add_vector(v3(float(i & 1) * 2 - 1, float((i >> 1) & 1) * 2 - 1, float(i >> 2) * 2 - 1));
    // Each cube edge is run through in opposite directions by its two sides, for example 0 to 2 in
    // the first side and 2 to 0 in the fifth. open_edges() depends on this, so a new order here
    // has to keep it.
    const uint32_t sides[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    for (int s = 0; s < 6; ++s) {
        const auto& q = sides[s];
        // Bit s of the pattern makes side s a quad: 0x15 has bits 0, 2 and 4 set, giving three
        // quads and six triangles. In a plain triangle mesh the pattern is ignored.
        if (triquad && (pattern >> s & 1)) {
            static_cast<SCENE::Object_triquad*>(m)->add_quad(SCENE::Quad{{q[0], q[1], q[2], q[3]}});
        } else if (s % 2) {
            m->add_tri(SCENE::Tri{{q[0], q[1], q[2]}});
            m->add_tri(SCENE::Tri{{q[0], q[2], q[3]}});
        } else {
            m->add_tri(SCENE::Tri{{q[1], q[2], q[3]}});
            m->add_tri(SCENE::Tri{{q[1], q[3], q[0]}});
        }
    }
    m->bbox_recalculate(nullptr);
    return m;
}

// Positions are compared exactly when used as map keys. Two pieces share a point only if both
// computed the very same floats.
typedef std::array<float, 3> Point;

// Triangles by their corner positions, gathered from many tessellations.
struct Soup {
    std::vector<std::array<Point, 3>> triangles;
    // Takes over the mesh and deletes it, so callers can pass the result of a tessellation
    // directly. A null mesh records a failure and leaves the soup unchanged.
    void add(const SCENE::Object_tri* mesh)
    {
        ASSERT_NE(mesh, nullptr);
        const auto& v = mesh->get_vectors();
        const auto& c = mesh->get_corners();
        // Written as t + 2 < size because size - 2 would wrap around for an empty mesh.
        for (size_t t = 0; t + 2 < c.size(); t += 3) {
            std::array<Point, 3> tri;
            for (int k = 0; k < 3; ++k)
                tri[k] = {v.at(c[t + k]).x, v.at(c[t + k]).y, v.at(c[t + k]).z};
            triangles.push_back(tri);
        }
        delete mesh;
    }
};

// Walks a kit whose single-face parts stand at `level` below what their face needs to reach
// the common resolution: each part is tessellated there or split further, by the random
// choice, so that pieces of neighbouring faces come from kits of different depths.
void walk(const GAP::Region_kit& kit, const DB::Access<SCENE::Object>& object, uint32_t level, std::mt19937* random,
          Soup* soup)
{
    for (uint32_t p = 0; p < kit.get_part_count(); ++p) {
        // Splitting a face list only narrows down the set of faces and leaves each face whole, so
        // the level passes on unchanged.
        if (dynamic_cast<const Triqlist_region_kit*>(&kit)) {
            std::unique_ptr<GAP::Region_kit> part(kit.split(object, nullptr, p));
            walk(*part, object, level, random, soup);
            continue;
        }
        // Splitting a face or a piece of one cuts it into four parts with edges half as long, so
        // one level less remains for each. At level 0 no split is allowed, since the parts would
        // become finer than their neighbours.
        if (level > 0 && (*random)() % 2) {
            std::unique_ptr<GAP::Region_kit> part(kit.split(object, nullptr, p));
            walk(*part, object, level - 1, random, soup);
        } else {
            soup->add(kit.tessellate(object, nullptr, p, level));
        }
    }
}

size_t rays_from_centre_that_hit(const Soup& soup, unsigned rays)
{
    RTCDevice device = rtcNewDevice("threads=1");
    RTCScene scene = rtcNewScene(device);
    // Robust mode keeps rays from slipping through between triangles that share an edge, so a miss
    // points to a real gap in the soup.
    rtcSetSceneFlags(scene, RTC_SCENE_FLAG_ROBUST);
    RTCGeometry geometry = rtcNewGeometry(device, RTC_GEOMETRY_TYPE_TRIANGLE);
    const size_t n = soup.triangles.size();
    // There is one vertex more than the triangles use: Embree may read a 12-byte vertex with a
    // 16-byte load, which reaches past the last one.
    float* vertices = static_cast<float*>(
        rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 12, 3 * n + 1));
    unsigned* indices =
        static_cast<unsigned*>(rtcSetNewGeometryBuffer(geometry, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 12, n));
    for (size_t t = 0; t < n; ++t)
        for (int k = 0; k < 3; ++k) {
            // Onto the unit sphere: a split point that two pieces did not share opens a gap.
            const Point& p = soup.triangles[t][k];
            // The cube surrounds the origin and none of its surface passes through it, so the
            // length is not zero.
            const float r = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
            for (int a = 0; a < 3; ++a)
                vertices[9 * t + 3 * k + a] = p[a] / r;
            // Triangles share no vertices, so vertex 3t + k is simply corner k of triangle t.
            // Nothing welds neighbours together, and only equal positions close the surface.
            indices[3 * t + k] = unsigned(3 * t + k);
        }
    rtcCommitGeometry(geometry);
    rtcAttachGeometry(scene, geometry);
    // The scene holds its own reference after attaching, so the local one can be dropped before
    // the scene is committed.
    rtcReleaseGeometry(geometry);
    rtcCommitScene(scene);
    // A fixed seed gives the same directions in every run, so a failure can be repeated.
    std::mt19937 random(5);
    std::normal_distribution<float> g;
    size_t hits = 0;
    for (unsigned k = 0; k < rays; ++k) {
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        RTCRayHit rh;
        // Zeroing also places the ray's origin at (0, 0, 0), the centre of the cube.
        std::memset(&rh, 0, sizeof rh);
        // Three normally distributed components give directions spread evenly over the sphere.
        // They are not unit vectors, which Embree does not require.
        rh.ray.dir_x = g(random);
        rh.ray.dir_y = g(random);
        rh.ray.dir_z = g(random);
        rh.ray.tnear = 0;
        rh.ray.tfar = 1e30f;
        rh.ray.mask = 0xFFFFFFFFu;
        // Has to be set after the memset, since 0 is a valid geometry number and every miss would
        // otherwise count as a hit.
        rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene, &context, &rh);
        hits += rh.hit.geomID != RTC_INVALID_GEOMETRY_ID ? 1 : 0;
    }
    rtcReleaseScene(scene);
    rtcReleaseDevice(device);
    return hits;
}

// Every edge, by its end positions, is used once in each direction.
std::string open_edges(const Soup& soup)
{
    // Edges keep their direction: in a closed mesh with one winding, neighbours run along their
    // common edge in opposite ways, so each directed edge occurs once and its reverse once.
    std::map<std::pair<Point, Point>, int> edges;
    for (const auto& t : soup.triangles)
        for (int k = 0; k < 3; ++k)
            ++edges[{t[k], t[(k + 1) % 3]}];
    std::string out;
    for (const auto& e : edges) {
        const auto back = edges.find({e.first.second, e.first.first});
        // A count of 2 means a doubled or flipped triangle; a missing reverse means a hole, or a
        // long edge lying against two short ones.
        if (e.second != 1 || back == edges.end() || back->second != 1)
            out += "(" + std::to_string(e.first.first[0]) + "," + std::to_string(e.first.first[1]) + "," +
                   std::to_string(e.first.first[2]) + ")-(" + std::to_string(e.first.second[0]) + "," +
                   std::to_string(e.first.second[1]) + "," + std::to_string(e.first.second[2]) + ") ";
    }
    // An empty string means closed. Otherwise the offending edges show up in the failure message
    // with their positions.
    return out;
}

struct Dynamic_world {
    // Declared first and so destroyed last, because the context below holds a pointer to it.
    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder scene;
    DB::Tag object;
    std::unique_ptr<GAPLIB::Dynamic_region_context> context;
    LOG::TESTING::Log_capture log;

    explicit Dynamic_world(SCENE::Object_tri* mesh, float max_sq_length)
    {
        object = transaction.store(mesh, "mesh");
        scene.add_leaf(object);
        const DB::Tag tag = scene.store(&transaction);
        // The context is built from the stored scene, so the mesh has to be stored and added as a
        // leaf beforehand.
        context.reset(new GAPLIB::Dynamic_region_context(&transaction, tag, 0));
        // Huge: every box is fine enough; 0: every box is refined.
        context->m_approx.m_max_sq_length = max_sq_length;
    }
    DB::Access<SCENE::Object> access(DB::Tag tag)
    {
        return DB::Access<SCENE::Object>(DB::Typed_tag<SCENE::Object>(tag), &transaction);
    }
};

TEST(Dynamic_regions, closed_cubes_stay_closed_through_kits_of_mixed_depths)
{
    struct Case {
        const char* name;
        unsigned pattern;
        bool triquad;
        float max_sq_length;
    };
    // The length limit chooses the kind of region: 0 refines down to single faces, 1e30 accepts
    // the root of the hierarchy and gives one region for the whole mesh.
    const Case cases[] = {
        {"triangles, a region per face", 0, false, 0},
        {"triangles, one subtree region", 0, false, 1e30f},
        {"quads and triangles, a region per face", 0x15, true, 0},
        {"quads and triangles, one subtree region", 0x2B, true, 1e30f},
        {"quads only, one subtree region", 0x3F, true, 1e30f},
    };
    for (const Case& c : cases) {
        // The seed decides which parts are split and which are tessellated, so each seed joins
        // pieces of different depths along the edges.
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seed));
            Dynamic_world world(cube(c.pattern, c.triquad), c.max_sq_length);
            std::unique_ptr<GAP::Dynamic_region_list> list(
                Triqreg_module::create_dynamic_region_list(*world.context));
            ASSERT_TRUE(list);
            ASSERT_GT(list->size(), 0u);
            std::mt19937 random(seed);
            Soup soup;
            // The resolution, in levels, that every face has to reach by whatever mix of splits
            // and tessellation. Were it to differ between two faces, their common edge would not
            // match.
            const uint32_t level = 3;
            for (uint32_t r = 0; r < list->size(); ++r) {
                const GAP::Dynamic_region* region = (*list)[r];
                const DB::Access<SCENE::Object> object = world.access(region->object_tag);
                // Only a single-face region is tessellated directly here, and then it takes the
                // full level in one step.
                if (dynamic_cast<const Triq_dynamic_region*>(region) && random() % 3 == 0) {
                    soup.add(region->tessellate(object, nullptr, level));
                    continue;
                }
                std::unique_ptr<GAP::Region_kit> kit(region->split(object, nullptr));
                ASSERT_TRUE(kit);
                // Splitting a single-face region already yields the quarters of its face, which
                // uses up one level. A list region splits into parts that are still whole faces,
                // so the full level remains.
                walk(*kit, object, dynamic_cast<const Triq_dynamic_region*>(region) ? level - 1 : level, &random,
                     &soup);
            }
            EXPECT_EQ(open_edges(soup), "");
            EXPECT_EQ(rays_from_centre_that_hit(soup, 2000), 2000u);
        }
    }
}

TEST(Region_builder, regions_hold_every_face_once_in_the_shape_of_their_subtree)
{
    struct Case {
        const char* name;
        bool triquad;
        float max_sq_length;
        uint32_t regions;  // 0: more than one
    };
    // The expected counts follow from the 13 x 13 = 169 cells: 338 triangles, or 84 cells with an
    // odd x + y as quads and 85 as pairs, 254 faces in all.
    const Case cases[] = {
        {"grid accepted at the root", false, 1e30f, 1},
        {"grid refined everywhere", false, 0, 13 * 13 * 2},
        {"grid cut in between", false, 0.05f, 0},
        {"triangle/quad grid accepted at the root", true, 1e30f, 1},
        // 84 quads and 85 triangle pairs.
        {"triangle/quad grid refined everywhere", true, 0, 84 + 85 * 2},
        {"triangle/quad grid cut in between", true, 0.05f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 13 x 13 cells in front of the origin: triangles, or alternating quads and triangle pairs.
        SCENE::Object_tri* mesh = c.triquad ? new SCENE::Object_triquad : new SCENE::Object_tri;
        const uint32_t n = 13;
        for (uint32_t y = 0; y <= n; ++y)
            for (uint32_t x = 0; x <= n; ++x)
                mesh->add_vector(v3(float(x) - 6.5f, float(y) - 6.5f, -10));
        uint32_t faces = 0;
        for (uint32_t y = 0; y < n; ++y)
            for (uint32_t x = 0; x < n; ++x) {
                // Corner a is the cell's lowest vector, and the row above starts n + 1 further on.
                // Cell x = 2, y = 1 has a = 16 and uses vectors 16, 17, 31 and 30.
                const uint32_t a = y * (n + 1) + x;
                if (c.triquad && (x + y) % 2) {
                    static_cast<SCENE::Object_triquad*>(mesh)->add_quad(
                        SCENE::Quad{{a, a + 1, a + n + 2, a + n + 1}});
                    ++faces;
                } else {
                    mesh->add_tri(SCENE::Tri{{a, a + 1, a + n + 2}});
                    mesh->add_tri(SCENE::Tri{{a, a + n + 2, a + n + 1}});
                    faces += 2;
                }
            }
        Dynamic_world world(mesh, c.max_sq_length);
        // The mesh is read through the old pointer after storing, which relies on the transaction
        // keeping this very object alive.
        const uint32_t ntri = mesh->get_tri_count();
        std::unique_ptr<GAP::Dynamic_region_list> list(Triqreg_module::create_dynamic_region_list(*world.context));
        ASSERT_TRUE(list);
        if (c.regions)
            EXPECT_EQ(list->size(), c.regions);
        else
            EXPECT_GT(list->size(), 1u);
        // A multiset, so that a face listed by two regions makes the comparison fail; a set would
        // hide the repeat.
        std::multiset<uint32_t> seen;
        for (uint32_t r = 0; r < list->size(); ++r) {
            const GAP::Dynamic_region* region = (*list)[r];
            // This mesh has its own vectors, so the regions refer to it directly and no copy is
            // made.
            EXPECT_EQ(region->object_tag.get_uint(), world.object.get_uint());
            EXPECT_TRUE(region->undisplaced_only);
            EXPECT_FALSE(region->has_motion);
            if (auto* single = dynamic_cast<const Triq_dynamic_region*>(region)) {
                seen.insert(single->get_face());
                continue;
            }
            auto* listed = dynamic_cast<const Triqlist_dynamic_region*>(region);
            ASSERT_NE(listed, nullptr);
            const auto& f = listed->get_faces();
            for (uint64_t i = 0; i < f.size(); ++i)
                seen.insert(f[i]);
            if (auto* sorted = dynamic_cast<const Sorted_triqlist_dynamic_region*>(region)) {
                // The region's form follows from its size: one face has its own type, two to four
                // go into a plain list, and only larger lists carry an encoding.
                EXPECT_GT(f.size(), 4u);
                EXPECT_TRUE(is_valid_encoding(sorted->get_encoding().data(), sorted->get_encoding().size(), f.size()));
            } else {
                EXPECT_LE(f.size(), 4u);
                EXPECT_GE(f.size(), 2u);
            }
            // The region's box holds its faces and no more than their corners.
            GAP::Bbox3f b = box(100, 100, 100, 100, 100, 100);
            // The box starts as a point far outside the grid. As the result must equal the faces'
            // box exactly, a region sets its box, unlike the single-face kit, which extends it.
            region->get_bbox(world.access(region->object_tag), nullptr, nullptr, &b, nullptr);
            GAP::Bbox3f expected = GAP::empty_bbox();
            DB::Access<SCENE::Object> object = world.access(region->object_tag);
            for (uint64_t i = 0; i < f.size(); ++i)
                add_bbox(&expected, static_cast<const SCENE::Object_tri&>(*object.get_ptr()), f[i], nullptr);
            expect_box(b, expected);
        }
        std::multiset<uint32_t> all;
        for (uint32_t t = 0; t < ntri; ++t)
            all.insert(t);
        // Quads are numbered from 0 on their own, so there are as many as there are faces beyond
        // the triangles.
        for (uint32_t q = 0; q < faces - ntri; ++q)
            all.insert(Q | q);
        EXPECT_EQ(seen, all);
    }
}

TEST(Region_builder, a_mesh_sharing_its_parents_vectors_gets_a_stored_copy_reordered_by_the_hierarchy)
{
    GAP::TESTING::Job_transaction transaction;
    auto* parent = new SCENE::Object_tri;
    const uint32_t n = 6;
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            parent->add_vector(v3(float(x), float(y), -5));
    attach_motion(parent, 1);
    const DB::Tag parent_tag = transaction.store(parent, "parent");
    auto* child = new SCENE::Object_tri(parent_tag);
    // Triangles are identified by the positions of their corners, because their numbers change
    // when the mesh is reordered. The corners are taken in order, so a rotated triangle would
    // count as a different one.
    std::set<std::array<float, 9>> expected;
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            const uint32_t a = y * (n + 1) + x;
            const SCENE::Tri tris[2] = {SCENE::Tri{{a, a + 1, a + n + 2}}, SCENE::Tri{{a, a + n + 2, a + n + 1}}};
            for (const SCENE::Tri& t : tris) {
                child->add_tri(t);
                std::array<float, 9> k;
                for (int c = 0; c < 3; ++c) {
                    const SCENE::Vector3& p = parent->get_vectors()[t.v[c]];
                    k[3 * c] = p.x;
                    k[3 * c + 1] = p.y;
                    k[3 * c + 2] = p.z;
                }
                expected.insert(k);
            }
        }
    GAP::TESTING::Scene_builder scene;
    scene.add_leaf(transaction.store(child, "child"));
    LOG::TESTING::Log_capture log;
    GAPLIB::Dynamic_region_context context(&transaction, scene.store(&transaction), 0);
    context.m_approx.m_max_sq_length = 0;
    std::unique_ptr<GAP::Dynamic_region_list> list(Triqreg_module::create_dynamic_region_list(context));
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2 * n * n);
    const DB::Tag stored = (*list)[0]->object_tag;
    // The regions must name the stored copy, since face numbers after reordering mean nothing in
    // the mesh of the scene.
    EXPECT_NE(stored.get_uint(), context.m_object.get_tag().get_uint());
    DB::Access<SCENE::Object_tri> mesh(DB::Typed_tag<SCENE::Object_tri>(stored), &transaction);
    ASSERT_NE(mesh.get_ptr(), nullptr);
    EXPECT_FALSE(mesh->get_vector_source().is_valid());
    // Every region is one face; the stored mesh holds the same triangles; motion of array
    // size 1 is linear.
    std::set<std::array<float, 9>> got;
    std::set<uint32_t> faces;
    for (uint32_t r = 0; r < list->size(); ++r) {
        auto* single = dynamic_cast<const Triq_dynamic_region*>((*list)[r]);
        ASSERT_NE(single, nullptr);
        faces.insert(single->get_face());
        EXPECT_TRUE(single->has_motion && single->linear_motion);
        std::array<float, 9> k;
        for (int c = 0; c < 3; ++c) {
            // Takes triangle r of the stored mesh, not the face of region r. Both loops cover all
            // 72 triangles and the sets are compared as a whole, so the order does not matter.
            const SCENE::Vector3& p = mesh->get_vectors()[mesh->get_corners()[3 * r + c]];
            k[3 * c] = p.x;
            k[3 * c + 1] = p.y;
            k[3 * c + 2] = p.z;
        }
        got.insert(k);
    }
    EXPECT_EQ(got, expected);
    EXPECT_EQ(faces.size(), 2 * n * n);
    // 72 different numbers with a maximum of 71 can only be 0 to 71, so every triangle has exactly
    // one region.
    EXPECT_EQ(*faces.rbegin(), 2 * n * n - 1);

    // Cut in between: the faces of every region lie next to each other in the stored mesh.
    GAPLIB::Dynamic_region_context coarser(&transaction, scene.store(&transaction), 0);
    coarser.m_approx.m_max_sq_length = 0.01f;
    list.reset(Triqreg_module::create_dynamic_region_list(coarser));
    ASSERT_GT(list->size(), 1u);
    bool some_list = false;
    for (uint32_t r = 0; r < list->size(); ++r) {
        auto* listed = dynamic_cast<const Triqlist_dynamic_region*>((*list)[r]);
        if (!listed)
            continue;
        some_list = true;
        const auto& f = listed->get_faces();
        const uint32_t lo = *std::min_element(f.data(), f.data() + f.size());
        const uint32_t hi = *std::max_element(f.data(), f.data() + f.size());
        // The faces may come in any order, so the check uses their range: with distinct faces such
        // as 14, 12, 13 and 15, 15 - 12 + 1 = 4 equals the size only if there is no gap.
        EXPECT_EQ(hi - lo + 1, f.size());
    }
    // Without this the loop could skip every region and the test would pass having checked
    // nothing.
    EXPECT_TRUE(some_list);
}

TEST(Region_builder, subtrees_encode_two_levels_as_one_and_list_faces_in_leaf_order)
{
    // Eight triangles in four far-apart pairs: the hierarchy joins each pair in a leaf and
    // the pairs two by two.
    auto* mesh = new SCENE::Object_tri;
    const float at[4][2] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}};
    for (int p = 0; p < 4; ++p)
        for (int t = 0; t < 2; ++t) {
            const uint32_t b = mesh->get_vector_count();
            const float x = at[p][0] + 2.0f * t, y = at[p][1];
            mesh->add_vector(v3(x, y, -10));
            mesh->add_vector(v3(x + 1, y, -10));
            mesh->add_vector(v3(x, y + 1, -10));
            mesh->add_tri(SCENE::Tri{{b, b + 1, b + 2}});
        }
    Dynamic_world world(mesh, 1e30f);
    Region_builder builder(*world.context);
    builder.init(DB::Access<SCENE::Object_tri>(DB::Typed_tag<SCENE::Object_tri>(world.object), &world.transaction));
    ASSERT_TRUE(builder.is_initialized());
    const BVH::Bvh_t<3>& h = builder.get_hierarchy();
    // Four leaves in a binary tree need three inner nodes, which makes seven.
    ASSERT_EQ(h.node_count, 7u);
    std::vector<uint8_t> bytes;
    uint32_t faces = 0;
    builder.encode_subtree(0, h.node_count, &bytes, &faces);
    // The root and the two inner nodes below it become one node of four, followed by 2, 0, 0 for
    // each leaf with its two triangles: 1 + 4 * 3 = 13 bytes.
    EXPECT_EQ(bytes, (std::vector<uint8_t>{4, 2, 0, 0, 2, 0, 0, 2, 0, 0, 2, 0, 0}));
    EXPECT_EQ(faces, 8u);
    std::vector<uint32_t> leaf_order;
    // Collected before run(), which leaves the builder uninitialized, so h should not be used
    // after it. Going through the nodes by index meets the leaves in the order in which the
    // encoding lists them.
    for (uint32_t i = 0; i < h.node_count; ++i)
        if (h.nodes[i].is_leaf())
            for (uint32_t k = 0; k < h.nodes[i].count; ++k)
                leaf_order.push_back(h.items[h.nodes[i].first_item + k]);
    std::unique_ptr<GAP::Dynamic_region_list> list(builder.run());
    EXPECT_FALSE(builder.is_initialized());
    ASSERT_EQ(list->size(), 1u);
    auto* sorted = dynamic_cast<const Sorted_triqlist_dynamic_region*>((*list)[0]);
    ASSERT_NE(sorted, nullptr);
    ASSERT_EQ(sorted->get_faces().size(), 8u);
    // The k-th zero of the encoding stands for the k-th face of the list, so both must follow the
    // same leaf order or parts would be split with the wrong faces.
    for (uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(sorted->get_faces()[i], leaf_order[i]);
}

// A scene of one mesh at the origin seen by a camera `distance` away along z.
struct Camera_world {
    GAP::TESTING::Job_transaction transaction;
    GAP::TESTING::Scene_builder scene;
    DB::Tag object;
    std::unique_ptr<GAPLIB::Dynamic_region_context> context;

    Camera_world(SCENE::Object_tri* mesh, double distance)
    {
        object = transaction.store(mesh, "mesh");
        scene.add_leaf(object);
        auto* camera = new CAMERA::Camera;
        // With equal focal length and aperture and 200 pixels across, the cube's side of 2 covers
        // about 200 * 2 / 4 = 100 pixels at distance 4, but only 0.004 at 1e5.
        camera->set_aperture(1);
        camera->set_focal(1);
        camera->set_aspect(1);
        camera->set_clip_min(0.1f);
        camera->set_resolution_x(200);
        camera->set_resolution_y(200);
        TRAVERSE::Matrix4d world_to_camera = TRAVERSE::Matrix4d::identity();
        // The camera looks along negative z, so the mesh is moved to z = -distance.
        world_to_camera(3, 2) = -distance;
        // Has to be set before the scene is stored below, or the context would be built from a
        // scene without this camera.
        scene.camera_leaf =
            transaction.store(GAP::TESTING::make_camera_leaf(transaction.store(camera), world_to_camera));
        context.reset(new GAPLIB::Dynamic_region_context(&transaction, scene.store(&transaction), 0));
    }
};

TEST(Camera_dist_tessellator, a_far_mesh_is_left_alone_and_a_near_one_refined_without_cracks)
{
    {
        Camera_world far(cube(0x15, true), 1e5);
        SCENE::Access_object<SCENE::Object_tri> object(far.context->m_object, &far.transaction);
        TRIQTESS::Camera_dist_tessellator tessellator(object, *far.context);
        // A result of false means that nothing needed refining. There is then no new mesh to dump,
        // and the regions go on naming the original one.
        EXPECT_FALSE(tessellator.run(nullptr, 0));
        EXPECT_EQ(tessellator.dump_tessellation(false), nullptr);
        std::unique_ptr<GAP::Dynamic_region_list> list(Triqreg_module::create_dynamic_region_list(*far.context));
        ASSERT_EQ(list->size(), 1u);
        EXPECT_EQ((*list)[0]->object_tag.get_uint(), far.object.get_uint());
    }
    for (unsigned pattern : {0x00u, 0x15u, 0x3Fu}) {
        SCOPED_TRACE(pattern);
        Camera_world near(cube(pattern, true), 4);
        std::unique_ptr<GAP::Dynamic_region_list> list(Triqreg_module::create_dynamic_region_list(*near.context));
        ASSERT_GT(list->size(), 0u);
        // The regions name the refined mesh, stored on its own.
        const DB::Tag refined = (*list)[0]->object_tag;
        EXPECT_NE(refined.get_uint(), near.object.get_uint());
        DB::Access<SCENE::Object> object(DB::Typed_tag<SCENE::Object>(refined), &near.transaction);
        ASSERT_NE(object.get_ptr(), nullptr);
        const auto& mesh = static_cast<const SCENE::Object_tri&>(*object.get_ptr());
        uint64_t faces = mesh.get_tri_count();
        if (mesh.get_class_id() == SCENE::Object_triquad::CLASS_ID)
            faces += static_cast<const SCENE::Object_triquad&>(mesh).get_quad_count();
        // The cube has at most 12 faces, reached when all its sides are triangle pairs, so more
        // than 12 proves refinement for every pattern.
        EXPECT_GT(faces, 12u);
        Soup soup;
        uint64_t listed = 0;
        for (uint32_t r = 0; r < list->size(); ++r) {
            EXPECT_EQ((*list)[r]->object_tag.get_uint(), refined.get_uint());
            if (auto* single = dynamic_cast<const Triq_dynamic_region*>((*list)[r])) {
                (void)single;
                ++listed;
            } else {
                listed += static_cast<const Triqlist_dynamic_region*>((*list)[r])->get_faces().size();
            }
            std::unique_ptr<GAP::Region_kit> kit((*list)[r]->split(object, nullptr));
            std::mt19937 random(r);
            // All faces end up one level finer: a single-face region has used that level in its
            // split, so 0 remains, while the faces of a list still have it to go.
            if (dynamic_cast<const Triq_dynamic_region*>((*list)[r]))
                walk(*kit, object, 0, &random, &soup);
            else
                walk(*kit, object, 1, &random, &soup);
        }
        // The total must equal the face count of the refined mesh, so no face of it is dropped or
        // listed twice without another going missing.
        EXPECT_EQ(listed, faces);
        EXPECT_EQ(open_edges(soup), "");
        EXPECT_EQ(rays_from_centre_that_hit(soup, 2000), 2000u);
    }
}

TEST(Dynamic_regions, the_rasterizer_refines_regions_on_screen_and_cuts_them_at_the_near_plane)
{
    // The cube 2.5 in front of the camera, the near plane at 2: its sides are cut.
    for (unsigned pattern : {0x00u, 0x15u}) {
        SCOPED_TRACE(pattern);
        GAP::TESTING::Job_transaction transaction;
        SCENE::Object_tri* mesh = cube(pattern, true);
        const DB::Tag object = transaction.store(mesh, "mesh");
        auto* camera = new CAMERA::Camera;
        camera->set_aperture(2);
        camera->set_focal(1);
        camera->set_aspect(1);
        camera->set_clip_min(2);
        camera->set_resolution_x(100);
        camera->set_resolution_y(100);
        DB::Access<CAMERA::Camera> camera_access(DB::Typed_tag<CAMERA::Camera>(transaction.store(camera)),
                                                 &transaction);
        GAP::Matrix4x4d obj2cam = GAP::Matrix4x4d::identity();
        // The cube then spans camera z from -3.5 to -1.5. The near plane at -2 crosses it at
        // object z = 0.5, through the four sides that run along z.
        obj2cam(3, 2) = -2.5;
        DB::Access<SCENE::Object> access(DB::Typed_tag<SCENE::Object>(object), &transaction);

        // Holds the whole cube in one plain list, so the edges between all its sides are refined
        // in a single call.
        Triqlist_dynamic_region all(object, false, false, false);
        for (uint32_t t = 0; t < mesh->get_tri_count(); ++t)
            all.add_face(t);
        for (uint32_t q = 0; q < static_cast<SCENE::Object_triquad*>(mesh)->get_quad_count(); ++q)
            all.add_face(q | TRIQTESS::QUAD_FACE);
        Soup soup;
        soup.add(all.tessellate(access, nullptr, obj2cam, camera_access, 6.0f));
        EXPECT_GT(soup.triangles.size(), 12u);
        // Cutting at the near plane only adds points along it. The parts in front of the plane
        // have to stay in the mesh, or the cut would show up here as open edges.
        EXPECT_EQ(open_edges(soup), "");

        LOG::TESTING::Log_capture log(0xFFFFFFF);
        // The side at object z = -1 faces the camera: triangle 0, or quad 0 when it is a quad.
        const bool quad = pattern & 1;
        // Side 0 is added to the cube first, so its quad, or the first triangle of its pair, has
        // the number 0.
        Triq_dynamic_region one(object, quad ? TRIQTESS::QUAD_FACE : 0u, false, false, false);
        std::unique_ptr<SCENE::Object_tri> refined(one.tessellate(access, nullptr, obj2cam, camera_access, 6.0f));
        ASSERT_TRUE(refined);
        // An unrefined quad would come out as two triangles, so more than two means that the
        // region was really refined.
        EXPECT_GT(refined->get_tri_count(), 2u);
        EXPECT_TRUE(log.contains(quad ? "Refined mesh (from single quad)" : "Refined mesh (from single tri)"));
        // Without a camera there is nothing to measure on.
        DB::Access<CAMERA::Camera> no_camera;
        EXPECT_EQ(one.tessellate(access, nullptr, obj2cam, no_camera, 6.0f), nullptr);
    }
}

} // namespace
} // namespace TRIQREG
} // namespace QV
