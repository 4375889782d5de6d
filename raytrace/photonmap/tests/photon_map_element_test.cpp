/*
 * Exercises the photon functor, the build options derived from it and the two database elements
 * that hold photons. Seeded random photons are the usual input, and elements are turned into bytes
 * and back to see what a stream keeps, what is rebuilt on arrival and what is lost. Since building
 * the map may reorder photons, a comparison across a build must either copy the photons after init
 * or ignore their order.
 */
#include "raytrace/photonmap/photon_map_element.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <numeric>
#include <random>
#include <tuple>
#include <vector>

namespace {

using namespace QV;
using PHOTONMAP::Photon_map_element;
using PHOTONMAP::Photon_particle;
using PHOTONMAP::Photon_particles_element;
using PHOTONMAP::Vector3f;

// The same seed gives the same photons within one standard library. Positions fill a box of
// half-widths 4, 2 and 1, so the axes differ in extent, and all coordinates are finite. Normals,
// directions and power bytes are arbitrary bits, so a zero exponent can occur.
std::vector<Photon_particle> random_photons(std::size_t n, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Photon_particle> photons(n);
    for (Photon_particle& p : photons) {
        p.origin = Vector3f(u(rng), u(rng), u(rng));
        p.position = Vector3f(4 * u(rng), 2 * u(rng), u(rng));
        p.normal = static_cast<std::uint16_t>(rng());
        p.direction = static_cast<std::uint16_t>(rng());
        for (auto& b : p.power)
            b = static_cast<std::uint8_t>(rng());
    }
    return photons;
}

// Floats are compared exactly, since copying and streaming must not change a value. A NaN would
// make a photon differ even from itself.
bool same(const Photon_particle& a, const Photon_particle& b)
{
    return a.origin.x == b.origin.x && a.origin.y == b.origin.y && a.origin.z == b.origin.z &&
           a.position.x == b.position.x && a.position.y == b.position.y &&
           a.position.z == b.position.z && a.normal == b.normal && a.direction == b.direction &&
           std::memcmp(a.power, b.power, 4) == 0;
}

bool same(const std::vector<Photon_particle>& a, const std::vector<Photon_particle>& b)
{
    // The sizes are compared first because this form of std::equal reads as many elements from b
    // as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](const Photon_particle& x, const Photon_particle& y) {
                                                  return same(x, y);
                                              });
}

std::vector<std::uint8_t> stream_of(const SERIAL::Serializable& element)
{
    SERIAL::Buffer_serializer out;
    element.serialize(&out);
    // The bytes are copied out because the serializer, and its buffer with it, ends with this
    // function.
    return std::vector<std::uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

TEST(Photon_functor, reorder_puts_the_photon_of_each_source_slot_in_place)
{
    const std::vector<Photon_particle> original = random_photons(1000, 1);
    std::vector<unsigned> order(original.size());
    std::iota(order.begin(), order.end(), 0u);
    // A fixed seed keeps the permutation the same from run to run.
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    std::vector<Photon_particle> photons = original;
    // The functor is given a pointer to the vector, so reorder changes photons itself while
    // original stays as the reference.
    PHOTONMAP::Photon_particle_functor functor(&photons);
    EXPECT_TRUE(functor.reorder(order.data()));
    for (std::size_t i = 0; i < order.size(); ++i)
        ASSERT_TRUE(same(photons[i], original[order[i]])) << "slot " << i;
    // A null order leaves the photons as they are.
    const std::vector<Photon_particle> before = photons;
    EXPECT_TRUE(functor.reorder(nullptr));
    EXPECT_TRUE(same(photons, before));
}

// The orders repeat indexes or name slots beyond the six photons, such as 9 and 0xFFFFFFFF. The
// test fixes the return value and the photon count; which photon ends up in which slot is left
// open.
TEST(Photon_functor, an_order_that_is_no_permutation_stays_within_the_photons)
{
    std::vector<Photon_particle> photons = random_photons(6, 2);
    const std::vector<unsigned> orders[] = {
        {1, 1, 1, 1, 1, 1}, {5, 4, 3, 2, 1, 0xFFFFFFFFu}, {2, 0, 2, 0, 9, 1}};
    for (const auto& order : orders) {
        // Each order works on the photons as the previous one left them, which is enough because
        // only the count is compared.
        PHOTONMAP::Photon_particle_functor functor(&photons);
        EXPECT_TRUE(functor.reorder(order.data()));
        EXPECT_EQ(photons.size(), 6u);
    }
}

TEST(Photon_functor, answers_position_normal_power_and_point_radii)
{
    std::vector<Photon_particle> photons(1);
    photons[0].position = Vector3f(1, 2, 3);
    photons[0].normal = 0; // +z
    PHOTONMAP::encode_power(Vector3f(2.0f, 1.0f, 0.5f), photons[0].power);
    PHOTONMAP::Photon_particle_functor functor(&photons);
    // The six dimensions are the position followed by the unpacked normal, so index 5 is the
    // normal's z.
    const PMAP::Vec<6> p = functor.get_position(0);
    EXPECT_EQ(p[0], 1.0f);
    EXPECT_EQ(p[2], 3.0f);
    EXPECT_NEAR(p[5], 1.0f, 1e-6f);
    float value[3];
    functor.get_value(0, value);
    // The largest channel, 2, sets the exponent for all three, and one mantissa step is then 1/64,
    // which is the tolerance 2/128. Channel 2 decodes to 128.5/64 = 2.0078 and channel 0.5 to
    // 32.5/64 = 0.5078.
    EXPECT_NEAR(value[0], 2.0f, 2.0f / 128);
    EXPECT_NEAR(value[2], 0.5f, 2.0f / 128);
    const PMAP::Vec<6> r = functor.get_radii(0);
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(r[i], 0.0f);
    EXPECT_EQ(functor.get_value_dimension(), 3u);
}

TEST(Photon_options, weigh_directions_by_a_fiftieth_of_the_diagonal)
{
    std::vector<Photon_particle> photons(2);
    photons[0].position = Vector3f(0, 0, 0);
    photons[1].position = Vector3f(3, 4, 12); // diagonal 13
    PHOTONMAP::Photon_particle_functor functor(&photons);
    const auto options = PHOTONMAP::get_options(functor);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(options.weights[i], 1.0f);
    // The normal's three dimensions scale with the scene: sqrt(9 + 16 + 144) = 13, and 13/50 =
    // 0.26.
    for (int i = 3; i < 6; ++i)
        EXPECT_FLOAT_EQ(options.weights[i], 13.0f / 50.0f);
    EXPECT_EQ(options.child_limit, 2u);
    EXPECT_EQ(options.leaf_size, 4u);
    EXPECT_EQ(options.vector_rep_mode, 1u);
    EXPECT_EQ(options.value_rep_mode, 3u);
    EXPECT_EQ(options.use_bih, 0);

    // Without photons there is no diagonal to scale by, and all six weights are expected to be 1.
    std::vector<Photon_particle> none;
    const auto empty = PHOTONMAP::get_options(PHOTONMAP::Photon_particle_functor(&none));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(empty.weights[i], 1.0f);
}

TEST(Photon_map_element, round_trip_keeps_photons_in_order_rebuilds_the_map_and_drops_the_shot_count)
{
    Photon_map_element element;
    element.set_particles(random_photons(300, 3));
    // The count needs more than 32 bits, so the zero expected after the round trip cannot be
    // confused with a truncated value.
    element.set_shot_particles(123456789012ull);
    element.init();
    // The build may have reordered the photons into the hierarchy's order.
    const std::vector<Photon_particle> stored = element.get_particles();
    const std::vector<std::uint8_t> bytes = stream_of(element);

    SERIAL::Buffer_deserializer in(nullptr);
    Photon_map_element back;
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size())) << in.get_error();
    // The stream carries the photons in their order; the rebuild on arrival may put them in
    // its own hierarchy order again, so they compare as sets.
    const auto key = [](const Photon_particle& p) {
        return std::make_tuple(p.position.x, p.position.y, p.position.z, p.origin.x, p.origin.y,
                               p.origin.z, p.normal, p.direction, p.power[0], p.power[1],
                               p.power[2], p.power[3]);
    };
    // The vector is taken by value, so sorting does not disturb the element's own order, on which
    // its map depends.
    const auto sorted = [&key](std::vector<Photon_particle> v) {
        std::sort(v.begin(), v.end(),
                  [&key](const Photon_particle& a, const Photon_particle& b) { return key(a) < key(b); });
        return v;
    };
    EXPECT_TRUE(same(sorted(back.get_particles()), sorted(stored)));
    EXPECT_GT(back.get_map().bvh.node_count, 0u);
    // The rebuilt map answers for the photons the element now holds.
    const auto& map = back.get_map();
    // Each leaf lists a run of items, and particle() turns an item into a photon index. Counting
    // the hits shows that the leaves hold every photon exactly once: a photon left out stays at 0
    // and a repeated one reaches 2, and either lowers the number of ones.
    std::vector<int> seen(stored.size(), 0);
    for (std::uint32_t i = 0; i < map.bvh.node_count; ++i)
        if (map.bvh.nodes[i].is_leaf())
            for (std::uint32_t j = 0; j < map.bvh.nodes[i].count; ++j)
                ++seen[map.particle(map.bvh.nodes[i].first_item + j)];
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), static_cast<long>(stored.size()));
    EXPECT_EQ(back.get_shot_particles(), 0u);
    EXPECT_EQ(back.get_part_func().get_particle_count(), stored.size());
    // The stream is the attribute set, a count and 32 bytes per photon.
    Photon_map_element empty;
    // The empty element's stream has the attribute set and the count as well, so the difference is
    // the photons alone: 300 x 32 = 9600 bytes.
    EXPECT_EQ(bytes.size() - stream_of(empty).size(), 32u * stored.size());
}

TEST(Photon_map_element, copy_carries_photons_map_and_shot_count_with_its_own_functor)
{
    Photon_map_element element;
    element.set_particles(random_photons(100, 4));
    element.set_shot_particles(77);
    element.init();
    // The caller owns what copy() returns, hence the unique_ptr.
    std::unique_ptr<DB::Element_base> copied(element.copy());
    auto& copy = static_cast<Photon_map_element&>(*copied);
    EXPECT_TRUE(same(copy.get_particles(), element.get_particles()));
    EXPECT_EQ(copy.get_shot_particles(), 77u);
    EXPECT_EQ(copy.get_map().bvh.node_count, element.get_map().bvh.node_count);
    EXPECT_EQ(copy.get_map().clusters.size(), element.get_map().clusters.size());
    // The copy's functor reads the copy's photons, not the source's.
    copy.get_particles()[0].position = Vector3f(99, 99, 99);
    // Source positions stay within -4 to 4 in x, so 99 can only come from the copy. A functor
    // still bound to the source would return the old value here.
    EXPECT_EQ(copy.get_part_func().get_position(0)[0], 99.0f);
    EXPECT_NE(element.get_part_func().get_position(0)[0], 99.0f);
    // set_map copies map data; assigning its own data leaves it whole.
    copy.set_map(copy.get_map());
    EXPECT_EQ(copy.get_map().bvh.node_count, element.get_map().bvh.node_count);
}

// Each case spoils one thing in an otherwise good stream. The reader has to report failure and
// also leave neither photons nor hierarchy behind, so that a caller that ignores the result finds
// an empty element.
TEST(Photon_map_element, hostile_streams_leave_an_empty_element)
{
    LOG::TESTING::Log_capture log(0xFFF);
    Photon_map_element element;
    element.set_particles(random_photons(4, 5));
    std::vector<std::uint8_t> bytes = stream_of(element);
    // The stream ends with the count and four photons of 32 bytes, so the count begins 132 bytes
    // before the end.
    const std::size_t count_at = bytes.size() - 4 * 32 - 4;

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Five bytes less leaves the last photon with 27 of its 32.
    cases.push_back({"truncated inside a photon", std::vector<std::uint8_t>(bytes.begin(), bytes.end() - 5)});
    std::vector<std::uint8_t> huge = bytes;
    // With all four bytes 0xFF the count is 4294967295 in either byte order, about 137 GB of
    // photons, far more than the stream holds.
    huge[count_at] = huge[count_at + 1] = huge[count_at + 2] = huge[count_at + 3] = 0xFF;
    cases.push_back({"count past the stream", huge});
    std::vector<std::uint8_t> nan = bytes;
    // All bits set is a NaN in either byte order.
    std::fill(nan.begin() + static_cast<std::ptrdiff_t>(count_at + 4 + 12),
              nan.begin() + static_cast<std::ptrdiff_t>(count_at + 4 + 16), 0xFF); // position x
    cases.push_back({"position not finite", nan});
    for (const Case& c : cases) {
        // A fresh deserializer and element per case keep one failure from affecting the next.
        SERIAL::Buffer_deserializer in(nullptr);
        Photon_map_element back;
        EXPECT_FALSE(in.deserialize(&back, c.bytes.data(), c.bytes.size())) << c.name;
        EXPECT_TRUE(back.get_particles().empty()) << c.name;
        EXPECT_EQ(back.get_map().bvh.node_count, 0u) << c.name;
    }
}

TEST(Photon_particles_element, round_trip_and_copy_keep_the_photons)
{
    Photon_particles_element element;
    element.get_particles() = random_photons(50, 6);
    const std::vector<std::uint8_t> bytes = stream_of(element);
    SERIAL::Buffer_deserializer in(nullptr);
    Photon_particles_element back;
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size())) << in.get_error();
    // This element is compared in order, without sorting: its photons must come back exactly as
    // they were put in.
    EXPECT_TRUE(same(back.get_particles(), element.get_particles()));
    EXPECT_EQ(back.get_class_id(), SCENE::make_class_id('=', 'G', 'I', 'P'));
    EXPECT_EQ(back.get_class_name(), "Photon_particles_element");
    std::unique_ptr<DB::Element_base> copy(element.copy());
    EXPECT_TRUE(same(static_cast<Photon_particles_element&>(*copy).get_particles(), element.get_particles()));
}

TEST(Photon_map_element, an_empty_map_streams_as_its_base_and_a_zero_count)
{
    Photon_map_element element;
    // Building a map from no photons must work and must add nothing to the stream.
    element.init();
    const std::vector<std::uint8_t> bytes = stream_of(element);
    SERIAL::Buffer_serializer base;
    // The qualified call bypasses the override and writes the base part alone, which leaves the
    // four bytes of the photon count as the only difference.
    element.Scene_element_base::serialize(&base);
    ASSERT_EQ(bytes.size(), base.get_buffer_size() + 4);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.end() - 4, bytes.end()), std::vector<std::uint8_t>(4, 0));
    EXPECT_EQ(element.get_class_id(), SCENE::make_class_id('=', 'G', 'I', 'M'));
    EXPECT_EQ(element.get_class_name(), "Photon_map_element");
}

TEST(Photon_map_element, dump_writes_one_line_per_photon_in_the_c_locale)
{
    Photon_map_element element;
    // The photons are placed directly and init is not called, so the dump has to work without a
    // built map.
    element.get_particles().resize(2);
    element.get_particles()[1].position = Vector3f(0.5f, -2, 3);
    PHOTONMAP::encode_power(Vector3f(3, 4, 0), element.get_particles()[1].power);
    const std::string path = ::testing::TempDir() + "photon_dump.txt";
    element.get_impl().dbg_dump_photons(path.c_str());
    std::ifstream in(path);
    std::string first, second, extra;
    std::getline(in, first);
    std::getline(in, second);
    // A third line must not exist: two photons give two lines, with no header or trailer.
    EXPECT_FALSE(std::getline(in, extra));
    // A line begins with the position, separated by spaces and with a point as the decimal sign.
    EXPECT_EQ(second.substr(0, 9), "0.5 -2 3 ");
    std::remove(path.c_str());
}

} // namespace
