/*
 * Checks the light records a renderer works from: how they are stored and read back, how they move
 * and copy, how they are ordered, and how a job gathers them from a scene. The first tests turn a
 * list into bytes, alter or rebuild those bytes, and read them into a fresh element. The next ones
 * call the single rules for sample counts, distance limits, area types, environment lights and
 * frames on hand-made records. The last runs the whole job on a small scene, where those rules act
 * together, so a failure there alone points at the way they are joined.
 */
#include "raytrace/swrc/swrc_light.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "raytrace/ral/testing/ral_fixtures.h"
#include "raytrace/swrclight/swrclight_infinite_light.h"
#include "scene/element/light.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace QV {
namespace SWRC {
namespace {

// Builds a filled record whose shader index, z position, first matrix, environment flag and leaf
// index follow the seed. Seeds 0 and 1 therefore give two records that cannot be mistaken for each
// other: shader index 7 or 8, z 3 or 4, leaf index 3 or 4.
Swrc_light sample_record(std::uint32_t seed)
{
    Swrc_light l;
    l.shader_function = TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, 7 + seed);
    l.type = SWRC_SPOT;
    l.distance_limit = 12.5f;
    l.spread = 0.5f;
    l.area_shape = AREA_DISC;
    l.position = Vector3f(1, 2, 3 + float(seed));
    l.direction = Vector3f(0, -1, 0);
    l.shadow = true;
    l.area_radius = 0.25f;
    l.area_size_x = 2;
    l.area_size_y = 3;
    l.area_samples = 16;
    for (int i = 0; i < 16; ++i) {
        // Multiples of one half are exact in binary, so the entries can be compared with plain
        // equality after a round trip. With seed 1, entry 3 is 0.5 * 3 + 1 = 2.5.
        l.world_to_light[std::size_t(i)] = 0.5 * i + seed;
        l.light_to_world[std::size_t(i)] = -1.0 * i;
    }
    l.visible_area_light = true;
    l.environment = seed % 2 == 1;
    // Four neighbouring but different numbers, so two counters exchanged between writing and
    // reading would show.
    l.gi_photons_store = 48;
    l.gi_photons_emit = 49;
    l.c_photons_store = 46;
    l.c_photons_emit = 47;
    l.leaf_index = 3 + seed;
    // The source is set so that the tests can tell a record that kept it from one that lost it.
    l.source.reset(new SWRCLIGHT::Infinite_light(SHADER::Vector(0, 0, -1)));
    return l;
}

// Compares field by field and exactly, with EXPECT so that one run reports each field that
// differs. The source is left out because reads and copies do not carry it; callers check it
// themselves.
void expect_same_fields(const Swrc_light& a, const Swrc_light& b)
{
    EXPECT_EQ(a.shader_function.m_assembly, b.shader_function.m_assembly);
    EXPECT_EQ(a.shader_function.m_index, b.shader_function.m_index);
    EXPECT_EQ(a.type, b.type);
    EXPECT_EQ(a.distance_limit, b.distance_limit);
    EXPECT_EQ(a.spread, b.spread);
    EXPECT_EQ(a.area_shape, b.area_shape);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(a.position[i], b.position[i]);
        EXPECT_EQ(a.direction[i], b.direction[i]);
    }
    EXPECT_EQ(a.shadow, b.shadow);
    EXPECT_EQ(a.area_radius, b.area_radius);
    EXPECT_EQ(a.area_size_x, b.area_size_x);
    EXPECT_EQ(a.area_size_y, b.area_size_y);
    EXPECT_EQ(a.area_samples, b.area_samples);
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(a.world_to_light[i], b.world_to_light[i]);
        EXPECT_EQ(a.light_to_world[i], b.light_to_world[i]);
    }
    EXPECT_EQ(a.visible_area_light, b.visible_area_light);
    EXPECT_EQ(a.environment, b.environment);
    EXPECT_EQ(a.gi_photons_store, b.gi_photons_store);
    EXPECT_EQ(a.gi_photons_emit, b.gi_photons_emit);
    EXPECT_EQ(a.c_photons_store, b.c_photons_store);
    EXPECT_EQ(a.c_photons_emit, b.c_photons_emit);
    EXPECT_EQ(a.leaf_index, b.leaf_index);
}

// Copies the bytes out, since the serializer that holds the buffer ends with this function.
std::vector<std::uint8_t> bytes_of(const SERIAL::Serializable& object)
{
    SERIAL::Buffer_serializer out;
    object.serialize(&out);
    return std::vector<std::uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

TEST(Swrc_lights_element, round_trip_keeps_every_field_but_the_source)
{
    Swrc_lights_element element;
    element.get_lights().push_back(sample_record(0));
    element.get_lights().push_back(sample_record(1));
    const std::vector<std::uint8_t> bytes = bytes_of(element);

    Swrc_lights_element back;
    back.get_lights().push_back(Swrc_light());  // a read replaces what was there
    SERIAL::Buffer_deserializer in(nullptr);
    // ASSERT stops the test here on failure, as the lines below index into a list that must hold
    // two records.
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size())) << in.get_error();
    ASSERT_EQ(back.get_lights().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        expect_same_fields(element.get_lights()[i], back.get_lights()[i]);
        EXPECT_EQ(back.get_lights()[i].source, nullptr);
    }
    // Writing the result again must give the same bytes, which also covers anything that is stored
    // but not compared field by field.
    EXPECT_EQ(bytes_of(back), bytes);
}

TEST(Swrc_lights_element, a_cut_or_inflated_stream_leaves_the_list_empty)
{
    Swrc_lights_element element;
    element.get_lights().push_back(sample_record(0));
    std::vector<std::uint8_t> bytes = bytes_of(element);
    LOG::TESTING::Log_capture capture(0xFFF);
    {
        Swrc_lights_element back;
        SERIAL::Buffer_deserializer in(nullptr);
        // One byte short: the stream ends inside the last field of the only record, and even so no
        // partly read record may remain.
        EXPECT_FALSE(in.deserialize(&back, bytes.data(), bytes.size() - 1));
        EXPECT_TRUE(back.get_lights().empty());
    }
    {
        // The count word follows the attribute set: claim four billion records.
        Swrc_lights_element empty;
        // An empty list ends with its four-byte count, so its size less 4 is where the count
        // starts in a filled list too.
        const std::size_t head = bytes_of(empty).size() - 4;
        for (std::size_t i = 0; i < 4; ++i)
            bytes[head + i] = 0xFF;
        Swrc_lights_element back;
        SERIAL::Buffer_deserializer in(nullptr);
        // The stream still holds the bytes of one record, so the claimed 0xFFFFFFFF can never be
        // met and the read has to fail.
        EXPECT_FALSE(in.deserialize(&back, bytes.data(), bytes.size()));
        EXPECT_TRUE(back.get_lights().empty());
    }
}

// Lists stored before the records kept their light leaves still read, every record without a
// leaf; a form newer than the reader is refused whole rather than misread.
TEST(Swrc_lights_element, lists_of_the_form_before_read_without_leaves)
{
    Swrc_lights_element element;
    element.get_lights().push_back(sample_record(0));
    element.get_lights().push_back(sample_record(1));
    const std::vector<std::uint8_t> bytes = bytes_of(element);
    // The attribute set, then the form mark and the form's number, the count and the records,
    // each with its leaf behind it.
    const std::size_t head = bytes_of(Swrc_lights_element()).size() - 12;
    // The 12 bytes are mark, number and count at 4 bytes each; what follows is two equally long
    // records, each with a 4-byte leaf index. Halving the rest and taking off 4 leaves the length
    // of a record without its leaf. A new field of varying length would break this sum.
    const std::size_t record = (bytes.size() - head - 12) / 2 - 4;
    std::vector<std::uint8_t> before(bytes.begin(), bytes.begin() + std::ptrdiff_t(head));
    // Skips the 8 bytes of mark and number and keeps the 4 of the count, which in the older form
    // comes right after the attribute set.
    before.insert(before.end(), bytes.begin() + std::ptrdiff_t(head + 8), bytes.begin() + std::ptrdiff_t(head + 12));
    for (std::size_t i = 0; i < 2; ++i) {
        // Record i starts i * (record + 4) bytes after the count. Only its first `record` bytes
        // are copied, which drops the leaf index behind it.
        const auto first = bytes.begin() + std::ptrdiff_t(head + 12 + i * (record + 4));
        before.insert(before.end(), first, first + std::ptrdiff_t(record));
    }
    Swrc_lights_element back;
    SERIAL::Buffer_deserializer in(nullptr);
    ASSERT_TRUE(in.deserialize(&back, before.data(), before.size())) << in.get_error();
    ASSERT_EQ(back.get_lights().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        Swrc_light expected = element.get_lights()[i].copy_fields();
        // The samples were written with leaves 3 and 4, but the older form has no place for them,
        // so both must read as having none.
        expected.leaf_index = TRAVERSE::Leaf_id::NO_LEAF;
        expect_same_fields(expected, back.get_lights()[i]);
    }

    std::vector<std::uint8_t> newer = bytes;
    // The form's number fills bytes head + 4 to head + 7 with the lowest byte last, so this one
    // write turns it into 3, the number the error text must name.
    newer[head + 7] = 3;
    LOG::TESTING::Log_capture capture(0xFFF);
    Swrc_lights_element refused;
    SERIAL::Buffer_deserializer again(nullptr);
    EXPECT_FALSE(again.deserialize(&refused, newer.data(), newer.size()));
    EXPECT_TRUE(refused.get_lights().empty());
    EXPECT_NE(again.get_error().find("form 3"), std::string::npos) << again.get_error();
}

TEST(Swrc_lights_job, round_trip_keeps_the_scene_and_the_local_flags)
{
    Swrc_lights_job job(DB::Tag(1234));
    EXPECT_TRUE(job.get_islocal());
    EXPECT_FALSE(job.get_isshared());
    EXPECT_TRUE(job.get_isflushable());
    const std::vector<std::uint8_t> bytes = bytes_of(job);
    // Starts without a scene, so the tag checked below can only have come from the stream.
    Swrc_lights_job back;
    SERIAL::Buffer_deserializer in(nullptr);
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size())) << in.get_error();
    EXPECT_EQ(back.get_scene(), DB::Tag(1234));
    EXPECT_TRUE(back.get_islocal());
}

TEST(Swrc_light, the_source_moves_with_its_record_and_copies_have_none)
{
    Swrc_light a = sample_record(0);
    // The bare address is kept before the move, to show later that the same object was handed on
    // and not a new one made.
    const SWRCLIGHT::Light* source = a.source.get();
    Swrc_light b = std::move(a);
    EXPECT_EQ(b.source.get(), source);
    EXPECT_EQ(a.source, nullptr);
    Swrc_lights_element element;
    // Moving the record into the list carries the source along; the element copied from it next
    // gets the same fields but a null source, so a source has one owner at a time.
    element.get_lights().push_back(std::move(b));
    Swrc_lights_element copy(element);
    EXPECT_EQ(copy.get_lights()[0].source, nullptr);
    EXPECT_EQ(element.get_lights()[0].source.get(), source);
    expect_same_fields(copy.get_lights()[0], element.get_lights()[0]);
}

TEST(Swrc_light, visible_area_lights_move_to_the_front_with_their_sources)
{
    Swrc_light_vector lights(5);
    // B C(visible) D A(visible) E -> the visible ones first.
    const bool visible[5] = {false, true, false, true, false};
    std::vector<const SWRCLIGHT::Light*> sources;
    for (std::size_t i = 0; i < 5; ++i) {
        lights[i].visible_area_light = visible[i];
        // The sample count serves as a name tag here: it tells which original place a record came
        // from after the reordering.
        lights[i].area_samples = std::uint32_t(i);
        lights[i].source.reset(new SWRCLIGHT::Infinite_light(SHADER::Vector(0, 0, -1)));
        sources.push_back(lights[i].source.get());
    }
    EXPECT_EQ(visible_area_lights_first(&lights), 2u);
    // The result is as if each visible light were exchanged with the first one not yet placed: 0 1
    // 2 3 4 becomes 1 0 2 3 4, then 1 3 2 0 4. The visible ones keep their order, the others need
    // not: 2 now stands before 0.
    const std::uint32_t order[5] = {1, 3, 2, 0, 4};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lights[i].area_samples, order[i]) << i;
        EXPECT_EQ(lights[i].source.get(), sources[order[i]]) << i;
    }
    Swrc_light_vector abc(3);
    // A visible light already in front stays there; the one at place 2 is exchanged with place 1,
    // giving 0 2 1.
    abc[0].visible_area_light = abc[2].visible_area_light = true;
    abc[0].area_samples = 0, abc[1].area_samples = 1, abc[2].area_samples = 2;
    visible_area_lights_first(&abc);
    EXPECT_EQ(abc[0].area_samples, 0u);
    EXPECT_EQ(abc[1].area_samples, 2u);
    EXPECT_EQ(abc[2].area_samples, 1u);
}

TEST(Swrc_light, collection_rules_without_a_scene)
{
    // A light without a shape takes one sample whatever is asked. Otherwise the number is cut to a
    // whole one, 16.9 to 16, and is at least 1, also for negative numbers and NaN. Huge requests
    // stop at 0xFFFFFF00, which is 2^32 - 256, the largest float that still fits 32 bits.
    struct Case {
        std::uint32_t shape;
        float samples;
        std::uint32_t expected;
    } cases[] = {{AREA_NONE, 16.0f, 1}, {AREA_RECTANGLE, 16.9f, 16}, {AREA_DISC, 0.5f, 1},
                 {AREA_SPHERE, -3.0f, 1}, {AREA_CYLINDER, NAN, 1}, {AREA_RECTANGLE, 1e30f, 0xFFFFFF00u}};
    for (const Case& c : cases)
        EXPECT_EQ(area_sample_count(c.shape, c.samples), c.expected) << c.shape << " " << c.samples;

    // Zero and negative distances mean no limit at all, not a light that reaches nowhere.
    EXPECT_EQ(distance_limit_from(0.0f), NO_DISTANCE_LIMIT);
    EXPECT_EQ(distance_limit_from(-2.0f), NO_DISTANCE_LIMIT);
    EXPECT_EQ(distance_limit_from(3.0f), 3.0f);

    LOG::TESTING::Log_capture capture(0xFFF);
    Swrc_light spot;
    spot.type = SWRC_SPOT, spot.area_shape = AREA_DISC;
    fix_area_type(&spot);
    EXPECT_EQ(spot.type, std::uint32_t(SWRC_SPOT));
    Swrc_light infinite;
    // A spot light may have a shape, as above, but an infinite one may not: it is turned into a
    // point light, and the change is logged.
    infinite.type = SWRC_INFINITE, infinite.area_shape = AREA_RECTANGLE;
    fix_area_type(&infinite);
    EXPECT_EQ(infinite.type, std::uint32_t(SWRC_POINT));
    EXPECT_TRUE(capture.contains("unsupported area light type 2"));

    Swrc_light env;
    // Each refusal has one cause: 0.9 samples cut to none, mode 0, and light booked under the
    // legacy irradiance option. The call that succeeds cuts 8.7 samples to 8.
    EXPECT_FALSE(make_environment_light(1, 0.9f, false, &env));
    EXPECT_FALSE(make_environment_light(0, 8.0f, false, &env));
    EXPECT_FALSE(make_environment_light(1, 8.0f, true, &env));
    ASSERT_TRUE(make_environment_light(2, 8.7f, false, &env));
    EXPECT_TRUE(env.environment);
    EXPECT_EQ(env.type, std::uint32_t(SWRC_INFINITE));
    EXPECT_EQ(env.area_samples, 8u);
    EXPECT_EQ(env.distance_limit, NO_DISTANCE_LIMIT);
}

TEST(Swrc_light, the_frame_comes_from_the_light_to_world_rows)
{
    Swrc_light l;
    l.light_to_world = Matrix4d::identity();
    // Rotate z onto x, scale by 2 and move to (4, 5, 6).
    l.light_to_world(2, 2) = 0, l.light_to_world(2, 0) = 2;
    l.light_to_world(0, 0) = 0, l.light_to_world(0, 2) = -1;
    // The translation sits in row 3, so that row is the light's position.
    l.light_to_world(3, 0) = 4, l.light_to_world(3, 1) = 5, l.light_to_world(3, 2) = 6;
    set_frame(&l);
    EXPECT_EQ(l.position.x, 4.0f);
    EXPECT_EQ(l.position.z, 6.0f);
    // The direction is row 2 negated and brought to length 1: (2, 0, 0) gives (-1, 0, 0), and the
    // scale of 2 is gone.
    EXPECT_FLOAT_EQ(l.direction.x, -1.0f);
    EXPECT_FLOAT_EQ(l.direction.y, 0.0f);
    // The direction still holds -1 in x from the call before, so the zero expected below shows
    // that it is written anew even when the row has no length to divide by.
    l.light_to_world = Matrix4d();
    set_frame(&l);  // a degenerate frame keeps its zero direction, never NaN
    EXPECT_EQ(l.direction.x, 0.0f);
    EXPECT_FALSE(std::isnan(l.direction.z));
    // For this type the direction stays zero, although the identity frame would give z = -1 by the
    // rule used above.
    l.type = 4;
    l.light_to_world = Matrix4d::identity();
    set_frame(&l);
    EXPECT_EQ(l.direction.z, 0.0f);
}

// Stores a light element for a leaf to refer to. The spread of 0.25 is the same for all, and a
// distance of 0 later reads as no limit.
DB::Tag store_light(GAP::TESTING::Job_transaction* t, LIGHT::Light_type type, LIGHT::Light_area_shape shape,
                    float distance)
{
    LIGHT::Light* light = new LIGHT::Light(type);
    light->set_area_shape(shape);
    light->set_distance(distance);
    light->set_spread(0.25f);
    return t->store(light);
}

// Follows four leaves through the job. Leaf 1 is hidden and drops out, leaving 0, 2, 3; the
// visible area light 2 is then exchanged to the front, giving 2, 0, 3. An environment record, if
// the scene's options ask for one, comes last.
TEST(Swrc_lights_job, collects_the_scenes_lights)
{
    GAP::TESTING::Job_transaction transaction;
    RAL::TESTING::Scene_fixture fixture;
    LOG::TESTING::Log_capture capture(0xFFF);
    // 0: a point light with a light shader that casts shadows; 1: hidden by its own flags;
    // 2: a visible rectangle spot light with 3.7 samples; 3: a planar light with a disc shape.
    TRAVERSE::Leaf_light& point = fixture.add_light(store_light(&transaction, LIGHT::POINT, LIGHT::AREA_NONE, 0));
    // Index 5 in this slot is what the record's shader function must show; the area light leaves
    // the slot alone and must report no shader.
    point.m_materials.m_functions[7] = {5};
    point.m_gi_photons_store = 11, point.m_c_photons_emit = 22;
    // Nine samples on a light without a shape must come out as 1.
    point.m_area_samples = 9;
    RAL::TESTING::set_flag(point, 1u << 8, true);
    point.m_obj2world = RAL::TESTING::translation(1, 2, 3);
    TRAVERSE::Leaf_light& hidden = fixture.add_light(store_light(&transaction, LIGHT::POINT, LIGHT::AREA_NONE, 0));
    RAL::TESTING::set_flag(hidden, 1u << 0, true);
    TRAVERSE::Leaf_light& area = fixture.add_light(store_light(&transaction, LIGHT::SPOT, LIGHT::AREA_RECTANGLE, 4));
    area.m_area_samples = 3.7f;
    RAL::TESTING::set_flag(area, 1u << 1, true);
    TRAVERSE::Leaf_light& planar = fixture.add_light(store_light(&transaction, LIGHT::PLANAR, LIGHT::AREA_DISC, 0));
    planar.m_area_samples = 5;
    const DB::Tag scene = fixture.store(&transaction);

    // A stand-in source for area lights, so the visible one stays an area light.
    set_light_source_maker([](DB::Transaction*, DB::Tag, std::uint32_t index, const Swrc_light& record) {
        // The index is the leaf's, not the record's: with leaf 1 hidden, the area light is leaf 2
        // but the second record. The planar light is leaf 3, so it gets no source.
        return record.area_shape != AREA_NONE && index == 2
                   ? std::unique_ptr<SWRCLIGHT::Light>(new SWRCLIGHT::Infinite_light(SHADER::Vector(0, 0, -1)))
                   : std::unique_ptr<SWRCLIGHT::Light>();
    });
    Swrc_lights_job job(scene);
    std::unique_ptr<DB::Element_base> result(job.execute(&transaction));
    // The maker is set outside the job and would outlast this test, so it is cleared before the
    // first ASSERT that could leave early.
    set_light_source_maker(nullptr);
    // The list belongs to `result`, which must live as long as these references into it.
    const Swrc_light_vector& lights = static_cast<Swrc_lights_element*>(result.get())->get_lights();
    // The stored scene's options decide whether image-based lighting adds its record.
    const TRAVERSE::Access_scene access(scene, &transaction);
    const TRAVERSE::Leaf_options& options = access.get_scene().m_options;
    Swrc_light environment;
    // Uses the job's own rule on the same options, so the test holds whether or not the fixture's
    // scene turns image-based lighting on.
    const bool ibl = make_environment_light(options.ibl.mode, options.ibl.samples, options.ibl_irradiance_legacy,
                                            &environment);
    ASSERT_EQ(lights.size(), ibl ? 4u : 3u);
    if (ibl) {
        EXPECT_TRUE(lights[3].environment);
        EXPECT_EQ(lights[3].area_samples, environment.area_samples);
    }

    const Swrc_light& a = lights[0];  // the visible area light first
    EXPECT_TRUE(a.visible_area_light);
    EXPECT_EQ(a.type, std::uint32_t(SWRC_SPOT));
    EXPECT_EQ(a.area_shape, std::uint32_t(AREA_RECTANGLE));
    EXPECT_EQ(a.area_samples, 3u);
    EXPECT_EQ(a.distance_limit, 4.0f);
    EXPECT_NE(a.source, nullptr);
    EXPECT_FALSE(a.has_shader());
    // Each record names the leaf it was made from, past the hidden one and the reordering.
    EXPECT_EQ(a.leaf_index, 2u);
    EXPECT_EQ(lights[1].leaf_index, 0u);
    EXPECT_EQ(lights[2].leaf_index, 3u);
    if (ibl) {
        EXPECT_EQ(lights[3].leaf_index, std::uint32_t(TRAVERSE::Leaf_id::NO_LEAF));
    }

    const Swrc_light& p = lights[1];  // exchanged with the visible one
    EXPECT_EQ(p.shader_function.m_index, 5u);
    EXPECT_TRUE(p.shadow);
    EXPECT_EQ(p.area_samples, 1u);
    EXPECT_EQ(p.distance_limit, NO_DISTANCE_LIMIT);
    EXPECT_EQ(p.spread, 0.25f);
    EXPECT_EQ(p.gi_photons_store, 11u);
    EXPECT_EQ(p.c_photons_emit, 22u);
    EXPECT_EQ(p.position.x, 1.0f);
    EXPECT_EQ(p.position.z, 3.0f);
    // A pure translation leaves row 2 at (0, 0, 1), so the light looks down the negative z axis.
    EXPECT_FLOAT_EQ(p.direction.z, -1.0f);

    // The planar disc light became a point light and, without a source, lost its shape.
    const Swrc_light& d = lights[2];
    EXPECT_EQ(d.type, std::uint32_t(SWRC_POINT));
    EXPECT_EQ(d.area_shape, std::uint32_t(AREA_NONE));
    // The five samples asked for go with the shape: without one, a single sample is left.
    EXPECT_EQ(d.area_samples, 1u);
    // Only the point light's leaf had the shadow flag set, so this record must not cast shadows.
    EXPECT_FALSE(d.shadow);
    EXPECT_TRUE(capture.contains("unsupported area light type 3"));
    EXPECT_TRUE(capture.contains("could not create sampler for unsupported light type 0"));
}

} // namespace
} // namespace SWRC
} // namespace QV
