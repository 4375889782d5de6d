/*
 * These tests pin down the records that describe scene leaves: their exact bytes, the values they
 * derive and their storage in database pages. For the byte checks, a record goes through bytes_of
 * into a string, through read_into into a second record and through bytes_of again, and the two
 * strings are compared. Because equality is judged on bytes, a field that a record does not write
 * goes unnoticed. The matrix tests compare against hand-derived numbers, and against GLU for the
 * camera. The page tests need the database fixture, since they push records through a transaction
 * and read them back by tag, by class id or from a swap file.
 */
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/tests/traversal_db_fixture.h"

#include "base/log/testing/log_capture.h"
#include "db/core/scope.h"
#include "db/swap/diskflush_manager.h"
#include "db/tx/database_impl.h"
#include "scene/element/camera.h"
#include "scene/element/light.h"
#include "scene/element/testing/sample_elements.h"
#include "scene/traverse/traverse_module.h"

#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using namespace QV::TRAVERSE;
namespace SERIAL = QV::SERIAL;

// Calls the record's own serialize, so the string holds just what that method writes. The length
// is passed to the string explicitly because the data is binary and contains zero bytes.
std::string bytes_of(const QV::SERIAL::Serializable& record)
{
    SERIAL::Buffer_serializer out;
    record.serialize(&out);
    return std::string(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
}

// Reads bytes into record; false when the reader failed.
bool read_into(QV::SERIAL::Serializable* record, const std::string& bytes)
{
    // The reader is built with a null manager and is told the type by the record it fills, unlike
    // the page test further down, which passes a manager and lets the reader create the object.
    SERIAL::Buffer_deserializer in(nullptr);
    return in.deserialize(record, reinterpret_cast<const SERIAL::u8*>(bytes.data()), bytes.size());
}

// Reads four bytes with the most significant first: 01 02 03 04 becomes 0x01020304. There is no
// range check, so offset + 4 must not exceed the string's size.
uint32_t word_at(const std::string& bytes, size_t offset)
{
    uint32_t w = 0;
    // The cast matters where char is signed: a byte 0xFF would otherwise widen to 0xFFFFFFFF and
    // overwrite the bytes already gathered in w.
    for (size_t i = 0; i < 4; ++i)
        w = (w << 8) | static_cast<unsigned char>(bytes[offset + i]);
    return w;
}

// The determinant of the result is x * y * z, so the signs passed in decide whether a leaf given
// this matrix counts as mirrored.
Matrix4d scale(double x, double y, double z)
{
    Matrix4d m = Matrix4d::identity();
    m(0, 0) = x;
    m(1, 1) = y;
    m(2, 2) = z;
    return m;
}

// Sets the fields shared by the leaf records to values that depend on seed, so each kind in
// sample() carries different bytes. Seeds are expected to be zero or more; see the determinant
// below.
void fill_leaf(Leaf* leaf, int seed)
{
    leaf->set_flag(1, true);
    leaf->set_flag(8, false);
    leaf->m_tag = QV::DB::Tag(100 + seed);
    leaf->m_label = -7 - seed;
    leaf->m_bbox = QV::SCENE::Bbox::zero();
    leaf->m_bbox.add(QV::SCENE::make_vector3(1.5f, -2.0f, float(seed)));
    // The determinant is -1 * 2 * (3 + seed), which is negative for the seeds 0 to 5 used here, so
    // this call also turns m_mirrored on and the flag differs from its default in the round trip.
    leaf->set_world2obj(scale(-1.0, 2.0, 3.0 + seed));
    leaf->m_obj2world(3, 1) = 0.25 * seed;
    // 1e-300 is far below the range of a float, so it survives only if the matrix is written and
    // read in double precision.
    leaf->m_transform_motion(0, 3) = 1e-300;
}

// The count has to be set before a kind is switched on, because switching on sizes that kind's
// list to the count. Kind 1 ends as {5, 0, 0xFFFFFFFE} and kind 7 as three zeros, while the other
// kinds stay without a list.
Leaf_material sample_material()
{
    Leaf_material material;
    material.m_material_count = 3;
    material.set_shader_kind_present(1, true);
    material.m_functions[1][0] = 5;
    // Index 2 exists only because the count is 3. The value has its top bit set, so it would show
    // a slot that loses its high bits on the way.
    material.m_functions[1][2] = 0xFFFFFFFEu;
    material.set_shader_kind_present(7, true);
    return material;
}

// Builds a filled record for kinds 0 to 5, with 5 handled by the default branch. The numbering
// must match fresh(), which supplies the reading side, and every sample must differ from a default
// record because the round-trip test checks that too.
std::unique_ptr<QV::SERIAL::Serializable> sample(int kind)
{
    switch (kind) {
    case 0: {
        auto leaf = std::make_unique<Leaf>();
        fill_leaf(leaf.get(), 0);
        return leaf;
    }
    case 1: {
        auto object = std::make_unique<Leaf_object>();
        fill_leaf(object.get(), 1);
        object->m_geometry_tag = QV::DB::Tag(7);
        object->m_dual_graph = QV::DB::Tag(8);
        object->m_has_approx_curve = true;
        object->m_ray_offset = 0.125f;
        object->m_approx.method = QV::SCENE::Approx::LENGTH_PIXEL;
        object->m_approx.const_u = 3.0f;
        object->m_inheritance_node = 42;
        object->m_movable_group = 0xFFFFFFFFu;
        object->m_materials = sample_material();
        return object;
    }
    case 2: {
        auto light = std::make_unique<Leaf_light>();
        fill_leaf(light.get(), 2);
        light->m_materials = sample_material();
        light->m_color[2] = 0.5f;
        light->m_gi_photons_emit = 1000000;
        light->m_shmap_type = -3;
        // Negative values here and in m_shmap_type show that the sign survives the trip.
        light->m_shmap_window[3] = -64;
        light->m_shmap_motion = true;
        light->m_shmap_frustum_width = 3.5f;
        light->m_world2light(3, 2) = -9.0;
        return light;
    }
    case 3: {
        auto assembly = std::make_unique<Leaf_assembly>();
        fill_leaf(assembly.get(), 3);
        assembly->m_assembly = QV::DB::Tag(11);
        assembly->m_scene = QV::DB::Tag(12);
        assembly->m_override_flags = 0x3;
        // Mode 2 lies within the range that is stored unchanged; larger values are folded to 3 and
        // have their own test.
        assembly->m_material_propagation = 2;
        assembly->m_materials = sample_material();
        return assembly;
    }
    case 4: {
        auto group = std::make_unique<Movable_group>();
        fill_leaf(group.get(), 4);
        group->m_transform_version = Group_object_transform_version(3, 9);
        group->m_first_object = 17;
        return group;
    }
    default: {
        auto camera = std::make_unique<Scene_leaf_camera>();
        // The leaf fields sit in the m_camera member of this record, so that member is filled and
        // not the record itself.
        fill_leaf(&camera->m_camera, 5);
        camera->m_camera.m_volume_function = 4;
        camera->m_camera.m_output_function = 9;
        camera->m_camera.m_instance_transform(3, 0) = 2.0;
        return camera;
    }
    }
}

// Returns an untouched record of the same type that sample() gives for this kind. A new kind must
// be added to both switches and to the loop bound in the round-trip test.
std::unique_ptr<QV::SERIAL::Serializable> fresh(int kind)
{
    switch (kind) {
    case 0: return std::make_unique<Leaf>();
    case 1: return std::make_unique<Leaf_object>();
    case 2: return std::make_unique<Leaf_light>();
    case 3: return std::make_unique<Leaf_assembly>();
    case 4: return std::make_unique<Movable_group>();
    default: return std::make_unique<Scene_leaf_camera>();
    }
}

} // namespace

TEST(Leaf_records, a_default_leaf_writes_449_bytes_with_empty_boxes)
{
    const Leaf leaf;
    const std::string bytes = bytes_of(leaf);
    // The total is 16 bytes up to and including the label, two boxes of 24, three matrices of 16
    // doubles (384) and one byte for the mirrored flag: 16 + 48 + 384 + 1 = 449.
    ASSERT_EQ(bytes.size(), 449u);
    EXPECT_EQ(word_at(bytes, 0), 0u);  // flags
    EXPECT_EQ(word_at(bytes, 12), 0u); // label
    for (int box = 0; box < 2; ++box)
        for (int i = 0; i < 3; ++i) {
            // An empty box has its minimum at FLT_MAX (0x7F7FFFFF) and its maximum at -FLT_MAX
            // (0xFF7FFFFF), so the first point added replaces both. Box 0 keeps its minimum at 16,
            // 20 and 24 and its maximum at 28, 32 and 36; box 1 starts at 40.
            EXPECT_EQ(word_at(bytes, 16 + 24 * box + 4 * i), 0x7F7FFFFFu);
            EXPECT_EQ(word_at(bytes, 28 + 24 * box + 4 * i), 0xFF7FFFFFu);
        }
    EXPECT_EQ(word_at(bytes, 64), 0x3FF00000u); // world2obj(0, 0) is 1.0
    EXPECT_EQ(bytes[448], 0);                   // mirrored

    Leaf back;
    // Any value other than the default works here; it proves that reading overwrites the field.
    back.m_label = 5;
    ASSERT_TRUE(read_into(&back, bytes));
    EXPECT_EQ(bytes_of(back), bytes);
    EXPECT_TRUE(back.m_bbox.is_empty());
    EXPECT_FALSE(back.m_mirrored);
}

TEST(Leaf_records, a_material_list_is_written_per_shader_type)
{
    Leaf_material material;
    material.m_material_count = 3;
    material.set_shader_kind_present(1, true);
    material.m_functions[1] = {4, 0, 6};
    SERIAL::Buffer_serializer out;
    write(&out, material);
    const std::string bytes(reinterpret_cast<const char*>(out.get_buffer()), out.get_buffer_size());
    // One word for the count, then 13 lists at 8 bytes each even when empty, then the three
    // entries of the one filled list: 4 + 104 + 12 = 120.
    ASSERT_EQ(bytes.size(), 4u + 13 * 8 + 3 * 4);
    EXPECT_EQ(word_at(bytes, 0), 3u);
    // In each list the length is the second of its two leading words. The first list therefore has
    // its length at 8, the second at 16 with entries at 20, 24 and 28, and the third, pushed back
    // by those 12 bytes, at 36.
    EXPECT_EQ(word_at(bytes, 8), 0u);   // displacement: length 0
    EXPECT_EQ(word_at(bytes, 16), 3u);  // surface: length 3
    EXPECT_EQ(word_at(bytes, 20), 4u);
    EXPECT_EQ(word_at(bytes, 28), 6u);
    EXPECT_EQ(word_at(bytes, 36), 0u);  // transparency: length 0

    // A length the bytes cannot hold fails the reader without allocating for it.
    std::string huge = bytes;
    // This is the top byte of the first length, which turns 0 into 0x7F000000, over two billion
    // entries of four bytes, against a string of 120 bytes.
    huge[8] = char(0x7F);
    SERIAL::Buffer_deserializer in(nullptr);
    // Leaf_material is handled by free read and write functions, so the reader is pointed at the
    // bytes by hand and asked afterwards whether it is still valid.
    in.reset(reinterpret_cast<const SERIAL::u8*>(huge.data()), huge.size());
    Leaf_material back;
    read(&in, &back);
    EXPECT_FALSE(in.is_valid());
    EXPECT_TRUE(back.m_functions[0].empty());
}

TEST(Leaf_records, every_record_reads_back_what_it_wrote_and_refuses_short_input)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    for (int kind = 0; kind < 6; ++kind) {
        const std::unique_ptr<QV::SERIAL::Serializable> record = sample(kind);
        const std::string bytes = bytes_of(*record);
        std::unique_ptr<QV::SERIAL::Serializable> back = fresh(kind);
        ASSERT_TRUE(read_into(back.get(), bytes)) << kind;
        EXPECT_EQ(bytes_of(*back), bytes) << kind;
        // Guards the check above: if a sample equalled a default record, a reader that changed
        // nothing would pass as well.
        EXPECT_NE(bytes_of(*fresh(kind)), bytes) << kind;
        // The cuts cover no input, a break inside the second word, half the record and a single
        // missing byte. For the plain leaf of 449 bytes they are 0, 5, 224 and 448, the last one
        // losing just the mirrored flag.
        for (size_t cut : {size_t(0), size_t(5), bytes.size() / 2, bytes.size() - 1}) {
            std::unique_ptr<QV::SERIAL::Serializable> partial = fresh(kind);
            EXPECT_FALSE(read_into(partial.get(), bytes.substr(0, cut))) << kind << " " << cut;
        }
    }
}

TEST(Leaf_records, a_propagation_mode_past_two_is_kept_as_three)
{
    // Each pair is the value set and the value expected on the wire and after reading.
    const uint32_t cases[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {7, 3}, {0xFFFFFFFFu, 3}};
    for (const auto& c : cases) {
        Leaf_assembly assembly;
        assembly.m_material_propagation = c[0];
        const std::string bytes = bytes_of(assembly);
        // The mode is the last word of the record, so it is found from the end and does not depend
        // on the length of the material lists before it.
        EXPECT_EQ(word_at(bytes, bytes.size() - 4), c[1]);
        Leaf_assembly back;
        ASSERT_TRUE(read_into(&back, bytes));
        EXPECT_EQ(back.m_material_propagation, c[1]);
    }
    // A value 7 on the wire is read as 3 as well.
    Leaf_assembly assembly;
    std::string bytes = bytes_of(assembly);
    // The last byte is the low byte of the mode. The writer never emits more than 3, so the other
    // three bytes are zero and the word becomes exactly 7.
    bytes[bytes.size() - 1] = 7;
    Leaf_assembly back;
    ASSERT_TRUE(read_into(&back, bytes));
    EXPECT_EQ(back.m_material_propagation, 3u);
}

TEST(Leaf_records, reserved_attributes_reach_their_fields)
{
    Leaf_light light;
    Leaf_object object;
    // Field holds the address expected from get_field, pointing into the light or object above. A
    // null field with type ILLEGAL and count 0 marks an id the record does not offer, such as 33
    // on a light or 44 on an object.
    struct Case {
        unsigned int id;
        bool on_light;
        QV::ATTR::Type_code type;
        uint64_t count;
        const void* field;
    } cases[] = {
        {32, true, QV::ATTR::TYPE_INT32, 1, &light.m_label},
        {32, false, QV::ATTR::TYPE_INT32, 1, &object.m_label},
        {33, false, QV::ATTR::TYPE_SCALAR, 1, &object.m_ray_offset},
        {33, true, QV::ATTR::TYPE_ILLEGAL, 0, nullptr},
        {44, true, QV::ATTR::TYPE_COLOR, 1, &light.m_color},
        {49, true, QV::ATTR::TYPE_INT32, 1, &light.m_gi_photons_emit},
        {50, true, QV::ATTR::TYPE_SCALAR, 1, &light.m_area_samples},
        {54, true, QV::ATTR::TYPE_ILLEGAL, 0, nullptr}, // shmap_filename has no field
        {56, true, QV::ATTR::TYPE_INT32, 1, &light.m_shmap_resolution_y},
        {57, true, QV::ATTR::TYPE_INT32, 4, light.m_shmap_window},
        {62, true, QV::ATTR::TYPE_BOOLEAN, 1, &light.m_shmap_motion},
        {44, false, QV::ATTR::TYPE_ILLEGAL, 0, nullptr},
        {0, true, QV::ATTR::TYPE_ILLEGAL, 0, nullptr},
    };
    for (const Case& c : cases) {
        Field_descriptor field;
        // The descriptor starts with values that no case expects, so a lookup that finds nothing
        // must still reset both type and count to pass.
        field.type = QV::ATTR::TYPE_TAG;
        field.count = 9;
        const void* at = c.on_light ? light.get_field(c.id, &field) : object.get_field(c.id, &field);
        EXPECT_EQ(at, c.field) << c.id;
        EXPECT_EQ(field.type, c.type) << c.id;
        EXPECT_EQ(field.count, c.count) << c.id;
    }
}

TEST(Leaf_records, an_object_reports_the_jobs_it_uses)
{
    // A geometry tag equal to the leaf's own tag is left out unless the mesh is animated, and null
    // tags are never reported. With tag 5, geometry 6 and dual graph 7 the result is {6, 7}.
    struct Case {
        uint32_t tag, geometry;
        bool animated;
        uint32_t dual;
        std::set<QV::DB::Tag> expected;
    } cases[] = {
        {5, 5, false, 0, {}},
        {5, 5, true, 0, {QV::DB::Tag(5)}},
        {5, 6, false, 7, {QV::DB::Tag(6), QV::DB::Tag(7)}},
        {5, 0, false, 0, {}},
    };
    for (const Case& c : cases) {
        Leaf_object object;
        object.m_tag = QV::DB::Tag(c.tag);
        object.m_geometry_tag = QV::DB::Tag(c.geometry);
        object.m_animated_mesh = c.animated;
        object.m_dual_graph = QV::DB::Tag(c.dual);
        std::set<QV::DB::Tag> found;
        object.get_references(&found);
        EXPECT_EQ(found, c.expected);
    }
    Leaf_assembly assembly;
    std::set<QV::DB::Tag> found;
    // A default assembly has a null m_assembly and adds nothing, which also leaves the set empty
    // for the exact comparison after the next call.
    assembly.get_references(&found);
    EXPECT_TRUE(found.empty());
    assembly.m_assembly = QV::DB::Tag(3);
    assembly.get_references(&found);
    EXPECT_EQ(found, std::set<QV::DB::Tag>{QV::DB::Tag(3)});
}

TEST(Leaf_records, a_negative_determinant_marks_a_leaf_mirrored)
{
    Matrix4d singular = scale(1.0, 0.0, 1.0);
    // The determinant is NaN here, and NaN compares false with everything, so the leaf must come
    // out as not mirrored.
    Matrix4d not_a_number = scale(std::nan(""), 1.0, 1.0);
    // Swaps x and y. The determinant is 0 * 0 - 1 * 1 = -1 although the product of the diagonal is
    // 0, so looking at the diagonal alone would miss this mirror.
    Matrix4d rotated_mirror = Matrix4d::identity();
    rotated_mirror(0, 0) = 0.0;
    rotated_mirror(0, 1) = 1.0;
    rotated_mirror(1, 0) = 1.0;
    rotated_mirror(1, 1) = 0.0;
    struct Case {
        Matrix4d m;
        bool mirrored;
    } cases[] = {{Matrix4d::identity(), false}, {scale(-1, 1, 1), true}, {scale(-1, -1, 1), false},
                 {singular, false},             {not_a_number, false},  {rotated_mirror, true}};
    for (const Case& c : cases) {
        Leaf leaf;
        // Starting from the opposite value shows that the setter writes the flag in both
        // directions and does not merely turn it on.
        leaf.m_mirrored = !c.mirrored;
        leaf.set_world2obj(c.m);
        EXPECT_EQ(leaf.m_mirrored, c.mirrored);
        EXPECT_EQ(leaf.m_obj2world(0, 0), 1.0); // left to the caller
    }
}

TEST(Leaf_records, material_lists_follow_the_material_count)
{
    Leaf_material material;
    material.m_material_count = 3;
    material.set_shader_kind_present(2, true);
    EXPECT_EQ(material.m_functions[2], (std::vector<uint32_t>{0, 0, 0}));
    // Assigning the list directly bypasses the sizing. Switching the kind on again then cuts the
    // five entries to the count of 3 and keeps the leading ones.
    material.m_functions[2] = {1, 2, 3, 4, 5};
    material.set_shader_kind_present(2, true);
    EXPECT_EQ(material.m_functions[2], (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(material.lookup(2, 1), 2u);
    EXPECT_EQ(material.lookup(2, 7), 1u); // past the count: slot 0
    EXPECT_EQ(material.lookup(3, 0), 0u); // no list
    material.set_shader_kind_present(2, false);
    EXPECT_TRUE(material.m_functions[2].empty());
}

namespace {

// The expected values are listed row by row, so element i is row i / 4, column i % 4, and a
// translation appears as elements 12 to 14.
void expect_near(const Matrix4d& m, const double (&expected)[16], double tolerance)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m(i / 4, i % 4), expected[i], tolerance) << "element " << i;
}

} // namespace

TEST(Leaf_records, shadow_map_views_by_light_kind)
{
    QV::LOG::TESTING::Log_capture log(0xFFF);
    QV::SCENE::Bbox box = QV::SCENE::Bbox::empty();
    box.add(QV::SCENE::make_vector3(0, 0, 0));
    box.add(QV::SCENE::make_vector3(2, 2, 2));

    Leaf_light point;
    point.m_obj2world(3, 0) = 1.0;
    point.m_obj2world(3, 1) = 2.0;
    point.m_obj2world(3, 2) = 3.0;
    point.set_shadowmap_parameters(LIGHT_POINT, 0.0f, box);
    // The width is twice the tangent of the half angle at unit distance, so 2 corresponds to 45
    // degrees to each side.
    EXPECT_FLOAT_EQ(point.m_shmap_frustum_width, 2.0f);
    const double point_view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -2, -3, 1};
    expect_near(point.m_world2light, point_view, 1e-12);

    Leaf_light spot;
    spot.set_shadowmap_parameters(LIGHT_SPOT, 0.5f, box);
    // The spread acts as the cosine of the half angle: acos(0.5) is pi / 3, and 2 * tan(pi / 3) is
    // about 3.4641.
    EXPECT_NEAR(spot.m_shmap_frustum_width, 2.0 * std::tan(M_PI / 3.0), 1e-5);

    Leaf_light infinite;
    infinite.set_shadowmap_parameters(LIGHT_INFINITE, 0.0f, box);
    // For an infinite light the width comes from the box: its diagonal from (0, 0, 0) to (2, 2, 2)
    // is 2 * sqrt(3). The number happens to equal the spot width above, but it is derived
    // differently.
    const double width = 2.0 * std::sqrt(3.0);
    EXPECT_NEAR(infinite.m_shmap_frustum_width, width, 1e-5);
    // The view point is the box centre (1, 1, 1) moved back along z by the width, to about (1, 1,
    // 4.4641), and the last row holds its negative.
    const double infinite_view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -1, -1, -1 - width, 1};
    expect_near(infinite.m_world2light, infinite_view, 1e-5);
}

// When the view axis is parallel to y, crossing it with y gives a zero vector, so a frame cannot
// be built that way. Both directions along y are tried.
TEST(Leaf_records, a_light_along_the_y_axis_still_gets_a_frame)
{
    QV::SCENE::Bbox box = QV::SCENE::Bbox::zero();
    for (double sign : {1.0, -1.0}) {
        Leaf_light light;
        // The light's -z axis points along -y times sign.
        light.m_obj2world = Matrix4d::identity();
        light.m_obj2world(1, 1) = 0.0;
        light.m_obj2world(1, 2) = -sign;
        light.m_obj2world(2, 1) = sign;
        light.m_obj2world(2, 2) = 0.0;
        light.set_shadowmap_parameters(LIGHT_POINT, 0.0f, box);
        const Matrix4d& w = light.m_world2light;
        // The columns are an orthonormal frame whose z is the direction away from the target.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                double d = 0;
                // d is the dot product of columns a and b over the upper three rows: 1 for a
                // column with itself and 0 for two different ones.
                for (int i = 0; i < 3; ++i)
                    d += w(i, a) * w(i, b);
                EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 1e-12) << a << b;
            }
        EXPECT_NEAR(w(1, 2), sign, 1e-12);
    }
}

TEST(Leaf_records, a_spot_spread_outside_its_range_is_clamped_with_a_warning)
{
    QV::SCENE::Bbox box = QV::SCENE::Bbox::zero();
    // Zero would mean a half angle of 90 degrees, whose tangent has no finite value. NaN fails
    // every comparison, so it is caught only by a test that asks whether the spread lies inside
    // the range.
    const float spreads[] = {0.0f, -0.5f, 1.5f, std::nanf("")};
    for (float spread : spreads) {
        // A new capture for each spread keeps a warning from an earlier pass from satisfying the
        // search below.
        QV::LOG::TESTING::Log_capture log(0xFFF);
        Leaf_light light;
        light.set_shadowmap_parameters(LIGHT_SPOT, spread, box);
        EXPECT_TRUE(std::isfinite(light.m_shmap_frustum_width)) << spread;
        // Zero is allowed because a spread clamped to 1 gives a half angle of 0 and therefore a
        // width of 0.
        EXPECT_GE(light.m_shmap_frustum_width, 0.0f);
        EXPECT_NE(log.all_text().find("outside (0, 1]"), std::string::npos) << spread;
    }
}

TEST(Leaf_records, the_camera_matrix_projects_like_glu)
{
    Camera_view view;
    view.clip_min = 1.0f;
    view.clip_max = 101.0f;
    view.focal = 1.0f;
    view.aperture = 2.0f;
    view.resolution_x = 640;
    view.resolution_y = 480;
    const Matrix4d m = camera_to_raster(view);
    // Points are row vectors and w becomes -z. The x scale is 640 * 1 / 2 = 320, and the -320 in
    // the third row moves the centre to pixel 320 after the division. Depth uses 101 / (1 - 101) =
    // -1.01 in both entries. The point (0.3, -0.2, -2) lands at x = (96 + 640) / 2 = 368 and y =
    // (-48 + 480) / 2 = 216.
    const double expected[16] = {320, 0, 0, 0, 0, 240, 0, 0, -320, -240, -1.01, -1, 0, 0, -1.01, 0};
    expect_near(m, expected, 1e-6);

    // The same view through GLU: half the raster over m00 and m11 is the tangent of the half
    // field of view across and up.
    const double tan_x = 320.0 / m(0, 0), tan_y = 240.0 / m(1, 1);
    const double fovy = 2.0 * std::atan(tan_y) * 180.0 / M_PI;
    const double f = 1.0 / std::tan(fovy * M_PI / 360.0);
    // The aspect is the ratio of the two tangents, here 1 / 1, and not 640 / 480: the view is as
    // wide as it is high and the viewport stretches it.
    const double aspect = tan_x / tan_y;
    // gluPerspective's matrix, column-major as GL keeps it.
    const double projection[16] = {f / aspect, 0, 0, 0, 0, f, 0, 0, 0, 0, -102.0 / 100.0, -1,
                                   0, 0, -2.0 * 101.0 / 100.0, 0};
    const double modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const GLint viewport[4] = {0, 0, 640, 480};
    const double points[][3] = {{0, 0, -1}, {0.3, -0.2, -2}, {-1.5, 1.0, -10}, {4, 3, -60}};
    for (const auto& p : points) {
        double q[4] = {0, 0, 0, 0};
        const double in[4] = {p[0], p[1], p[2], 1.0};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i)
                q[j] += in[i] * m(i, j);
        const double x = q[0] / q[3], y = q[1] / q[3];
        double gx = 0, gy = 0, gz = 0;
        // The outputs mean something only when the call succeeds, so a failure ends the test
        // before they are compared.
        ASSERT_EQ(gluProject(p[0], p[1], p[2], modelview, projection, viewport, &gx, &gy, &gz),
                  GL_TRUE);
        EXPECT_NEAR(x, gx, 1e-6);
        EXPECT_NEAR(y, gy, 1e-6);
        EXPECT_NEAR(q[2] / q[3], gz, 1e-6);
    }
    // Depth: -near to 0 and -far to 1.
    for (double z : {-1.0, -101.0}) {
        // At z = -1 this gives 1.01 - 1.01 = 0. At z = -101 it gives 102.01 - 1.01 = 101, and with
        // w = 101 the depth is 1.
        const double zz = z * m(2, 2) + m(3, 2);
        const double w = z * m(2, 3) + m(3, 3);
        EXPECT_NEAR(zz / w, z == -1.0 ? 0.0 : 1.0, 1e-6);
    }
}

TEST(Scene_versions, counters_start_at_one_per_kind_and_write_host_first)
{
    Traverse_module module;
    Scene_topology_version a, b;
    Leaf_func_version f;
    // A version that was never advanced has all bits set in both words, which keeps it apart from
    // the first one handed out, host 1 and counter 1.
    EXPECT_EQ(a.m_host, 0xFFFFFFFFu);
    EXPECT_EQ(a.m_counter, 0xFFFFFFFFu);
    a.set_next();
    b.set_next();
    f.set_next();
    EXPECT_EQ(a.m_host, 1u); // no cluster
    EXPECT_EQ(a.m_counter, 1u);
    // Both topology versions draw from one counter, so b follows a with 2, while the function
    // version has its own and starts again at 1.
    EXPECT_EQ(b.m_counter, 2u);
    EXPECT_EQ(f.m_counter, 1u);
    EXPECT_NE(a, b);
    // fold() puts the host in the upper 32 bits and the counter in the lower: (1 << 32) + 1.
    EXPECT_EQ(a.fold(), 0x100000001ull);

    // All eight bytes differ, so checking the first and last shows both that the host comes first
    // and that each word starts with its high byte.
    const Scene_version v(0x01020304u, 0x0A0B0C0Du);
    SERIAL::Buffer_serializer out;
    v.serialize(&out);
    ASSERT_EQ(out.get_buffer_size(), 8u);
    EXPECT_EQ(out.get_buffer()[0], 0x01);
    EXPECT_EQ(out.get_buffer()[7], 0x0D);
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(out.get_buffer(), out.get_buffer_size());
    Scene_version back;
    back.deserialize(&in);
    EXPECT_EQ(back, v);
}

namespace {

// Gives these tests their own suite name; the transaction and manager they use are inherited from
// the fixture.
class Leaf_pages : public Traversal_db_test {};

} // namespace

TEST_F(Leaf_pages, lights_fill_pages_of_256)
{
    Light_vector lights;
    // The same run and cache are passed to every push, so they have to live as long as the loop
    // that fills the vector.
    QV::PAGER::Created_pages run;
    Light_vector::Page::Access_cache cache(transaction);
    // One record more than a page holds: indexes 0 to 255 fill the first page and 256 opens the
    // second.
    for (int i = 0; i < 257; ++i) {
        Leaf_light light;
        light.m_label = i;
        QV::PAGER::push_back(lights, run, transaction, cache, light);
    }
    EXPECT_EQ(lights.m_pages.size(), 2u);
    // The vector writes just 24 bytes for 257 lights, so the records themselves live in the pages
    // and not in the vector.
    EXPECT_EQ(bytes_of(lights).size(), 24u);
    EXPECT_EQ(Light_vector::Page().get_class_name(), "PAGER::Vector<Leaf_light>::Page");
    EXPECT_EQ(lights.get_class_name(), "PAGER::Vector<Leaf_light>");
    EXPECT_EQ(Assembly_set().get_class_name(), "PAGER::Set<Leaf_assembly>");
    Light_vector::Page::Access_cache reader(transaction);
    // 255 is the last slot of the first page and 256 the first slot of the second, so an error at
    // the boundary shows up in one of them.
    EXPECT_EQ(QV::PAGER::get(lights, reader, 255).m_label, 255);
    EXPECT_EQ(QV::PAGER::get(lights, reader, 256).m_label, 256);

    // A page written and read back by class id holds the same records.
    QV::DB::Access<Light_vector::Page> page(lights.m_pages[0], transaction);
    SERIAL::Buffer_serializer out;
    out.serialize(page.get_ptr(), false);
    SERIAL::Buffer_deserializer in(manager);
    // The reader creates the object from the class id in the bytes, and the caller owns it.
    std::unique_ptr<QV::SERIAL::Serializable> back(
        in.deserialize(out.get_buffer(), out.get_buffer_size()));
    ASSERT_NE(back, nullptr);
    const auto* copy = dynamic_cast<const Light_vector::Page*>(back.get());
    ASSERT_NE(copy, nullptr);
    for (int i : {0, 17, 255})
        EXPECT_EQ(bytes_of(copy->m_entries[i]), bytes_of(page->m_entries[i]));
}

TEST_F(Leaf_pages, an_object_page_reports_the_jobs_of_its_records)
{
    Object_vector objects;
    QV::PAGER::Created_pages run;
    Object_vector::Page::Access_cache cache(transaction);
    for (uint32_t i = 0; i < 3; ++i) {
        Leaf_object object;
        // The own tag 1000 must not appear in the result, which holds exactly the region list tags
        // gathered from the three records.
        object.m_tag = QV::DB::Tag(1000);
        object.m_static_region_list = QV::DB::Tag(2000 + i);
        QV::PAGER::push_back(objects, run, transaction, cache, object);
    }
    std::set<QV::DB::Tag> found;
    QV::DB::Access<Object_vector::Page> page(objects.m_pages[0], transaction);
    page->get_references(&found);
    EXPECT_EQ(found, (std::set<QV::DB::Tag>{QV::DB::Tag(2000), QV::DB::Tag(2001),
                                            QV::DB::Tag(2002)}));
}

TEST_F(Leaf_pages, records_read_their_elements_through_the_transaction)
{
    auto* camera = new QV::CAMERA::Camera;
    camera->set_clip_min(1.0f);
    camera->set_clip_max(101.0f);
    camera->set_focal(1.0f);
    camera->set_aperture(2.0f);
    camera->set_aspect(1.0f);
    camera->set_resolution_x(640);
    camera->set_resolution_y(480);
    Scene_leaf_camera leaf;
    leaf.m_camera.m_tag = transaction->store(camera);
    Matrix4d m;
    leaf.get_camera_to_raster(transaction, &m);
    EXPECT_DOUBLE_EQ(m(0, 0), 320.0);
    EXPECT_DOUBLE_EQ(m(1, 1), 240.0);
    EXPECT_NEAR(m(2, 2), -1.01, 1e-6);

    // After store() the light is reached through its tag. The spread of 0.5 gives the same 60
    // degree half angle as in the shadow map test, so the width is 2 * sqrt(3).
    auto* spot = new QV::LIGHT::Light(QV::LIGHT::SPOT);
    spot->set_spread(0.5f);
    Leaf_light light;
    light.m_tag = transaction->store(spot);
    light.prepare_shadowmap(transaction, QV::SCENE::Bbox::zero());
    EXPECT_NEAR(light.m_shmap_frustum_width, 2.0 * std::sqrt(3.0), 1e-5);

    // A light that does not open keeps its view.
    Leaf_light gone;
    gone.m_tag = QV::DB::Tag(0x7FFFFFF0u);
    // A value that differs from the default shows that the early exit leaves the width alone
    // instead of resetting it.
    gone.m_shmap_frustum_width = 9.0f;
    gone.prepare_shadowmap(transaction, QV::SCENE::Bbox::zero());
    EXPECT_EQ(gone.m_shmap_frustum_width, 9.0f);
}

TEST_F(Leaf_pages, pages_read_back_the_same_after_a_swap_out)
{
    // mkdtemp replaces the six X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char directory[] = "/tmp/leaf_swap_XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    {
        // The inner scope ends the swap manager's life before rmdir runs, which succeeds only on
        // an empty directory.
        QV::DISKFLUSH::Diskflush_manager swap(1, manager);
        ASSERT_TRUE(swap.set_swap_dir(directory));
        Object_vector objects;
        Light_vector lights;
        QV::PAGER::Created_pages run;
        Object_vector::Page::Access_cache object_cache(transaction);
        Light_vector::Page::Access_cache light_cache(transaction);
        for (int i = 0; i < 3; ++i) {
            auto object = sample(1);
            // The cast is valid because kind 1 is a Leaf_object. The label makes the three
            // otherwise equal objects differ.
            static_cast<Leaf_object&>(*object).m_label = i;
            QV::PAGER::push_back(objects, run, transaction, object_cache,
                                 static_cast<const Leaf_object&>(*object));
            QV::PAGER::push_back(lights, run, transaction, light_cache,
                                 static_cast<const Leaf_light&>(*sample(2)));
        }
        const QV::DB::Tag assembly(77);
        QV::DB::Access<Object_vector::Page> object_page(objects.m_pages[0], transaction);
        QV::DB::Access<Light_vector::Page> light_page(lights.m_pages[0], transaction);
        // The plain pointers stay usable because the two Access objects above outlive the loop.
        const QV::DB::Element_base* pages[] = {object_page.get_ptr(), light_page.get_ptr()};
        for (const QV::DB::Element_base* page : pages) {
            // flush gets a copy, since the page itself is const and still held by its Access
            // object. A negative offset signals failure. Both pages go out under the same tag and
            // assembly, so the returned offset is what tells them apart on load.
            const int64_t offset =
                swap.flush(QV::DB::Tag(1), assembly, static_cast<QV::DB::Element_base*>(page->copy()));
            ASSERT_GE(offset, 0);
            std::unique_ptr<QV::DB::Element_base> back(swap.load(QV::DB::Tag(1), assembly, offset));
            ASSERT_NE(back, nullptr);
            // The class id is compared as well as the bytes because bytes_of leaves the type out.
            EXPECT_EQ(back->get_class_id(), page->get_class_id());
            EXPECT_EQ(bytes_of(*back), bytes_of(*page));
        }
    }
    rmdir(directory);
}
