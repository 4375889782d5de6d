/*
 * Checks the elements and the functor that hold cached points, above all that each point keeps its
 * values and data bytes when a build, a stream or a copy moves it. The parallel lists are tied
 * together only by index and by the two dimensions, so the tests either key the rows by position
 * or give each row numbers that reveal its point. Streams are written to memory and read into
 * fresh objects. Streams with mismatched lengths, oversized counts or a missing end must be
 * refused and leave the target empty.
 */
#include "raytrace/irradcache/ic_map_element.h"
#include "raytrace/irradcache/tests/ic_test_support.h"

#include "base/log/testing/log_capture.h"
#include "base/serial/serial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <numeric>
#include <tuple>

namespace {

using namespace QV;
using ICMAP::IC_map_element;
using ICMAP::IC_particle;
using ic_test::point;
using ICMAP::Vector3f;

// Copies the bytes out because the serializer and its buffer end with this call; the tests can
// then alter or shorten the copy.
std::vector<std::uint8_t> stream_of(const SERIAL::Serializable& element)
{
    SERIAL::Buffer_serializer out;
    element.serialize(&out);
    return std::vector<std::uint8_t>(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
}

// Each point with its value, unfiltered-value and data rows, keyed by position.
std::map<std::tuple<float, float, float>, std::vector<float>> all_rows_of(const IC_map_element& e)
{
    std::map<std::tuple<float, float, float>, std::vector<float>> rows;
    const unsigned n = e.value_dimension(), d = e.data_dimension();
    for (std::size_t i = 0; i < e.get_particles().size(); ++i) {
        const auto& p = e.get_particles()[i].position;
        // Positions have to be distinct for this to identify a point: two points at one place
        // would append to the same row. With three values and two data bytes a row holds 3 + 3 + 2
        // = 8 numbers.
        std::vector<float>& row = rows[{p.x, p.y, p.z}];
        for (unsigned k = 0; k < n; ++k)
            row.push_back(e.get_values()[i * n + k]);
        for (unsigned k = 0; k < n; ++k)
            row.push_back(e.get_unfiltered_values()[i * n + k]);
        for (unsigned k = 0; k < d; ++k)
            row.push_back(float(e.get_data()[i * d + k]));
    }
    return rows;
}

TEST(IC_functor, reorder_moves_each_value_row_with_its_point)
{
    std::vector<IC_particle> points;
    std::vector<float> values;
    for (int i = 0; i < 200; ++i) {
        points.push_back(point(float(i), 0, 0, Vector3f(0, 0, 1)));
        values.push_back(float(i));
        values.push_back(-float(i));
    }
    std::vector<unsigned> order(points.size());
    std::iota(order.begin(), order.end(), 0u);
    // The fixed seed gives the same permutation on each run. order[i] is the old index of the
    // point that ends in slot i: if order[0] is 5, slot 0 must then hold x = 5 and the values 5
    // and -5.
    std::shuffle(order.begin(), order.end(), std::mt19937(3));
    ICMAP::IC_particle_functor functor(&points, &values, 2);
    EXPECT_TRUE(functor.reorder(order.data()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        ASSERT_EQ(points[i].position.x, float(order[i]));
        ASSERT_EQ(values[2 * i], float(order[i]));
        ASSERT_EQ(values[2 * i + 1], -float(order[i]));
    }
    const PMAP::Vec<6> r = ICMAP::IC_particle_functor(&points, &values, 2).get_radii(0);
    EXPECT_EQ(r[0], 1.0f);
    EXPECT_EQ(r[5], 0.5f);
}

TEST(IC_functor, stream_replaces_lists_and_refuses_long_value_vectors)
{
    std::vector<IC_particle> points = {point(1, 2, 3, Vector3f(0, 1, 0))};
    std::vector<float> values = {4, 5};
    SERIAL::Buffer_serializer out;
    ICMAP::IC_particle_functor(&points, &values, 2).serialize(&out);
    // The target starts with wrong lengths and dimension 0, so reading has to replace the lists;
    // appending would leave 8 points and 5 values.
    std::vector<IC_particle> other(7);
    std::vector<float> other_values(3);
    ICMAP::IC_particle_functor back(&other, &other_values, 0);
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(out.get_buffer(), out.get_buffer_size());
    back.deserialize(&in);
    ASSERT_TRUE(in.is_valid()) << in.get_error();
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0].position.z, 3.0f);
    EXPECT_EQ(other_values, values);
    EXPECT_EQ(back.get_value_dimension(), 2u);

    // A dimension of 300 would overrun the interpolation's buffer of 256 values.
    SERIAL::Buffer_serializer bad;
    std::vector<float> long_values(300);
    // One point with 300 values is consistent in length, so only the limit on the dimension can
    // refuse it.
    ICMAP::IC_particle_functor(&points, &long_values, 300).serialize(&bad);
    SERIAL::Buffer_deserializer bad_in(nullptr);
    bad_in.reset(bad.get_buffer(), bad.get_buffer_size());
    back.deserialize(&bad_in);
    EXPECT_FALSE(bad_in.is_valid());
    // Still the 2 of the earlier good stream: a refused dimension must not reach the functor.
    EXPECT_EQ(back.get_value_dimension(), 2u);
}

TEST(IC_options, stream_round_trip)
{
    ICMAP::IC_options o;
    o.type = 2;
    o.build_int = -7;
    o.build_float_a = 0.25f;
    o.smoothing = 0.1f;
    o.build_float_b = 3.5f;
    o.build_float_c = -1.0f;
    o.neighbours = 16;
    SERIAL::Buffer_serializer out;
    o.serialize(&out);
    // Seven fields of four bytes make 28, with no padding or length in between.
    EXPECT_EQ(out.get_buffer_size(), 28u);
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(out.get_buffer(), out.get_buffer_size());
    ICMAP::IC_options back;
    back.deserialize(&in);
    EXPECT_EQ(back.type, 2);
    EXPECT_EQ(back.build_int, -7);
    EXPECT_EQ(back.smoothing, 0.1f);
    EXPECT_EQ(back.build_float_c, -1.0f);
    EXPECT_EQ(back.neighbours, 16);
}

TEST(IC_map_element, init_weighs_normals_by_a_five_hundredth_of_the_diagonal)
{
    IC_map_element e;
    e.set_value_dimension(1);
    // The box of the two points is 600 by 800, so its diagonal is 1000 and the weight of the
    // normals is 1000 / 500 = 2, while positions keep weight 1.
    e.get_particles() = {point(0, 0, 0, Vector3f(0, 0, 1)), point(600, 800, 0, Vector3f(0, 0, 1))};
    e.get_values() = {1, 2};
    e.init();
    const auto& w = e.get_map().options.weights;
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_FLOAT_EQ(w[3], 2.0f); // diagonal 1000
    EXPECT_EQ(e.get_map().options.child_limit, 8u);
    EXPECT_EQ(e.get_map().options.use_bih, 1);
    EXPECT_FALSE(e.get_map().has_items());

    // Without points there is no diagonal to derive a weight from, so all six weights must be 1
    // and no tree is made.
    IC_map_element empty;
    empty.init();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(empty.get_map().options.weights[i], 1.0f);
    EXPECT_EQ(empty.get_map().bvh.node_count, 0u);
}

TEST(IC_map_element, round_trip_rebuilds_the_map_and_keeps_rows_with_their_points)
{
    IC_map_element e;
    ic_test::fill_plane(e, 500, 1);
    e.set_data_dimension(2);
    for (std::size_t i = 0; i < e.get_particles().size(); ++i) {
        // One byte cannot number 500 points, so the index is split in two: point 300 gets 44 and
        // 1. Each data row therefore names its point.
        e.get_data().push_back(static_cast<unsigned char>(i));
        e.get_data().push_back(static_cast<unsigned char>(i >> 8));
    }
    // The unfiltered values differ from the values, so that a row left behind shows.
    for (float& v : e.get_unfiltered_values())
        v = -v;
    // Taken before streaming as the reference for both the element read back and its copy; the
    // comparison is by position because the order may change.
    const auto rows = all_rows_of(e);
    const std::vector<std::uint8_t> bytes = stream_of(e);

    SERIAL::Buffer_deserializer in(nullptr);
    IC_map_element back;
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size())) << in.get_error();
    // The rebuild reorders the points; every row of a point goes with it.
    EXPECT_EQ(all_rows_of(back), rows);
    EXPECT_EQ(back.value_dimension(), 3u);
    EXPECT_EQ(back.data_dimension(), 2u);
    EXPECT_GT(back.get_map().bvh.node_count, 0u);
    EXPECT_EQ(back.get_map().value_dimension, 3u);

    // The copy must carry its built tree along with the rows, so the node and cluster counts are
    // compared too.
    std::unique_ptr<DB::Element_base> copy(back.copy());
    auto& c = static_cast<IC_map_element&>(*copy);
    EXPECT_EQ(all_rows_of(c), rows);
    EXPECT_EQ(c.get_map().bvh.node_count, back.get_map().bvh.node_count);
    EXPECT_EQ(c.get_map().clusters.size(), back.get_map().clusters.size());
}

TEST(IC_map_element, hostile_streams_leave_an_empty_map)
{
    LOG::TESTING::Log_capture log(0xFFF);
    // Each case has two points and breaks a single rule. Three values a point need 6 and get 5;
    // one value needs 2 and gets 3; the unfiltered list holds 3 against 6; four data bytes a point
    // need 8 and get 7. In the last case 300 * 2 = 600 fits both lists, so only the limit of 256
    // is broken.
    struct Case {
        const char* name;
        unsigned value_dimension;
        std::size_t values;
        std::size_t unfiltered;
        unsigned data_dimension;
        std::size_t data;
    };
    const Case cases[] = {
        {"fewer values than rows", 3, 5, 6, 0, 0},
        {"more values than rows", 1, 3, 2, 0, 0},
        {"unfiltered of another length", 3, 6, 3, 0, 0},
        {"data bytes not one block a point", 1, 2, 2, 4, 7},
        {"value dimension past 256", 300, 600, 600, 0, 0},
    };
    for (const Case& c : cases) {
        IC_map_element e;
        // The element is never built: it is only a way to write a stream with these lengths.
        e.get_particles() = {point(0, 0, 0, Vector3f(0, 0, 1)), point(1, 0, 0, Vector3f(0, 0, 1))};
        e.set_value_dimension(c.value_dimension);
        e.get_values().assign(c.values, 1.0f);
        e.get_unfiltered_values().assign(c.unfiltered, 1.0f);
        e.set_data_dimension(c.data_dimension);
        e.get_data().assign(c.data, 7);
        const std::vector<std::uint8_t> bytes = stream_of(e);
        SERIAL::Buffer_deserializer in(nullptr);
        IC_map_element back;
        EXPECT_FALSE(in.deserialize(&back, bytes.data(), bytes.size())) << c.name;
        // A refusal must clear the whole target, dimensions included, so that no list is left that
        // disagrees with another.
        EXPECT_TRUE(back.get_particles().empty()) << c.name;
        EXPECT_EQ(back.value_dimension(), 0u) << c.name;
        EXPECT_EQ(back.get_map().bvh.node_count, 0u) << c.name;
    }
    // A count far past the stream is refused before anything is sized.
    IC_map_element e;
    std::vector<std::uint8_t> bytes = stream_of(e);
    SERIAL::Buffer_serializer base;
    // Writes only the base class's part to find where this element's own fields start; the eight
    // bytes there are then turned into a huge count.
    e.Scene_element_base::serialize(&base);
    std::fill(bytes.begin() + static_cast<long>(base.get_buffer_size()),
              bytes.begin() + static_cast<long>(base.get_buffer_size() + 8), 0x7F);
    SERIAL::Buffer_deserializer in(nullptr);
    IC_map_element back;
    EXPECT_FALSE(in.deserialize(&back, bytes.data(), bytes.size()));
    EXPECT_TRUE(back.get_particles().empty());
}

TEST(IC_particles_element, round_trip_sizes_and_append)
{
    ICMAP::IC_particles_element e;
    EXPECT_EQ(e.get_size(), 0u);
    e.set_value_dimension(1);
    e.get_particles() = {point(1, 1, 1, Vector3f(1, 0, 0))};
    e.get_values() = {9};
    const std::vector<std::uint8_t> bytes = stream_of(e);
    SERIAL::Buffer_deserializer in(nullptr);
    ICMAP::IC_particles_element back;
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size())) << in.get_error();
    EXPECT_EQ(back.get_values(), std::vector<float>{9});
    EXPECT_EQ(back.get_particles()[0].position.y, 1.0f);
    EXPECT_EQ(back.get_class_name(), "IC_particles_element");

    // Covers an empty source, an empty destination and the case where both hold values, which must
    // keep the old ones in front.
    std::vector<float> destination = {1, 2};
    ICMAP::append_vector(destination, std::vector<float>());
    EXPECT_EQ(destination, (std::vector<float>{1, 2}));
    std::vector<float> empty;
    ICMAP::append_vector(empty, destination);
    EXPECT_EQ(empty, destination);
    ICMAP::append_vector(destination, std::vector<float>{3});
    EXPECT_EQ(destination, (std::vector<float>{1, 2, 3}));
}

TEST(IC_samples_element, round_trip)
{
    ICMAP::IC_samples_element e;
    e.order = {5, 3, 9};
    e.first_sample = 40;
    e.valid = true;
    EXPECT_EQ(e.get_size(), 124u);
    const std::vector<std::uint8_t> bytes = stream_of(e);
    SERIAL::Buffer_deserializer in(nullptr);
    ICMAP::IC_samples_element back;
    ASSERT_TRUE(in.deserialize(&back, bytes.data(), bytes.size())) << in.get_error();
    EXPECT_EQ(back.order, e.order);
    EXPECT_EQ(back.first_sample, 40u);
    EXPECT_TRUE(back.valid);
    // Cut before the flag: nothing of it is kept.
    SERIAL::Buffer_deserializer cut(nullptr);
    ICMAP::IC_samples_element partial;
    // Dropping one byte loses only the valid flag, which is last in the stream. The order list has
    // been read by then, yet it must be emptied: a particles fragment relies on the flag to tell
    // whether the order can be used.
    EXPECT_FALSE(cut.deserialize(&partial, bytes.data(), bytes.size() - 1));
    EXPECT_TRUE(partial.order.empty());
    EXPECT_FALSE(partial.valid);
}

} // namespace
