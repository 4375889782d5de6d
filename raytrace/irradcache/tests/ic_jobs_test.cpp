/*
 * Checks the job that joins a base map with the particles of later passes, and the filter that
 * blends each value with its neighbours. The inputs are stored in a transaction and named by tags,
 * and the job reads them back through that transaction when it builds. Each input value and data
 * byte is derived from its point's x, so a row that strays from its point shows after the build
 * has reordered the points. The filter is compared with blends worked out from the same map
 * beforehand, since filtering overwrites the values it reads.
 */
#include "raytrace/irradcache/ic_jobs.h"
#include "raytrace/irradcache/ic_map.h"
#include "raytrace/irradcache/tests/ic_test_support.h"

#include "base/log/testing/log_capture.h"
#include "base/math/math_module.h"
#include "base/serial/serial.h"
#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <memory>

namespace {

using namespace QV;
using ICMAP::IC_map_build_job;
using ICMAP::IC_map_element;
using ICMAP::IC_particles_element;
using ICMAP::Vector3f;
using ic_test::point;

const Vector3f UP(0, 0, 1);

// For x = 10 and dim = 2 the value row is 10, 11 and the data byte is 10, so both can be checked
// against the position wherever the build puts the point. The element goes to the transaction as a
// raw pointer and is not deleted here.
DB::Typed_tag<IC_particles_element> store_pass(DB::TESTING::Map_transaction& tx, std::vector<float> xs, unsigned dim)
{
    auto* pass = new IC_particles_element;
    pass->set_value_dimension(dim);
    pass->set_data_dimension(1);
    for (float x : xs) {
        pass->get_particles().push_back(point(x, 0, 0, UP));
        for (unsigned d = 0; d < dim; ++d)
            pass->get_values().push_back(x + d);
        pass->get_data().push_back(static_cast<unsigned char>(x));
    }
    return DB::Typed_tag<IC_particles_element>(tx.store(pass));
}

// Uses the same row layout as a two-value pass, which is what allows the two to be joined. Unlike
// a pass, the base is built with init() before it is stored.
DB::Typed_tag<IC_map_element> store_base(DB::TESTING::Map_transaction& tx, std::vector<float> xs)
{
    auto* base = new IC_map_element;
    base->set_value_dimension(2);
    base->set_data_dimension(1);
    for (float x : xs) {
        base->get_particles().push_back(point(x, 0, 0, UP));
        base->get_values().push_back(x);
        base->get_values().push_back(x + 1);
        base->get_data().push_back(static_cast<unsigned char>(x));
    }
    base->init();
    return DB::Typed_tag<IC_map_element>(tx.store(base));
}

TEST(IC_map_build_job, joins_the_base_then_each_pass_in_order_and_builds)
{
    DB::TESTING::Map_transaction tx;
    const auto base = store_base(tx, {1, 2});
    IC_map_build_job job;
    job.set(base, {store_pass(tx, {10, 11}, 2), store_pass(tx, {20}, 2)});
    std::unique_ptr<IC_map_element> map(job.build_map(&tx));
    ASSERT_TRUE(map);
    // The build reorders the points; their value and data rows go with them.
    ASSERT_EQ(map->get_particles().size(), 5u);
    ASSERT_EQ(map->get_data().size(), 5u);
    // Sorted because the build decides the order of the points; only the set of bytes is fixed
    // here, and the loop below ties each byte to its point.
    std::vector<unsigned char> data = map->get_data();
    std::sort(data.begin(), data.end());
    EXPECT_EQ(data, (std::vector<unsigned char>{1, 2, 10, 11, 20}));
    // With two values a point, row i starts at 2 * i, and its first value must equal the point's
    // x.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(map->get_values()[2 * i], map->get_particles()[i].position.x) << "row " << i;
        EXPECT_EQ(float(map->get_data()[i]), map->get_particles()[i].position.x) << "row " << i;
    }
    EXPECT_EQ(map->value_dimension(), 2u);
    EXPECT_EQ(map->data_dimension(), 1u);
    EXPECT_GT(map->get_map().bvh.node_count, 0u);

    // An empty list gives the base map again, built.
    IC_map_build_job alone;
    alone.set(base, {});
    std::unique_ptr<IC_map_element> copy(alone.build_map(&tx));
    ASSERT_EQ(copy->get_data().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(float(copy->get_data()[i]), copy->get_particles()[i].position.x);
    EXPECT_GT(copy->get_map().bvh.node_count, 0u);

    // A pass of another layout is left out with a warning, not joined out of step.
    LOG::TESTING::Log_capture log(0xFFF);
    IC_map_build_job mixed;
    mixed.set(base, {store_pass(tx, {30}, 3)});
    std::unique_ptr<IC_map_element> kept(mixed.build_map(&tx));
    EXPECT_EQ(kept->get_particles().size(), 2u);
    EXPECT_TRUE(log.contains("are left out of a map"));

    // After a cancellation the result is an empty element that is not built.
    tx.cancelled = true;
    // The same job gave five points earlier in this test, so the empty result comes from the
    // cancelled flag alone. It is still an element and not null, which callers can read without a
    // check.
    std::unique_ptr<IC_map_element> cancelled(job.build_map(&tx));
    EXPECT_TRUE(cancelled->get_particles().empty());
    EXPECT_EQ(cancelled->get_map().bvh.node_count, 0u);
}

TEST(IC_map_build_job, names_its_inputs_and_streams_them)
{
    IC_map_build_job job;
    job.set(DB::Typed_tag<IC_map_element>(DB::Tag(7)),
            {DB::Typed_tag<IC_particles_element>(DB::Tag(8)), DB::Typed_tag<IC_particles_element>(DB::Tag(9))});
    // The second argument is the room in the array: 0 and 1 cut the list short, while 4 leaves
    // room for the three inputs there are. The base comes first, so tag 9, the second pass, lands
    // at index 2.
    DB::Tag tags[4];
    EXPECT_EQ(job.pre_exec(tags, 0), 0u);
    EXPECT_EQ(job.pre_exec(tags, 1), 1u);
    EXPECT_EQ(tags[0].get_uint(), 7u);
    ASSERT_EQ(job.pre_exec(tags, 4), 3u);
    EXPECT_EQ(tags[2].get_uint(), 9u);

    SERIAL::Buffer_serializer out;
    job.serialize(&out);
    SERIAL::Buffer_deserializer in(nullptr);
    IC_map_build_job back;
    ASSERT_TRUE(in.deserialize(&back, out.get_buffer(), out.get_buffer_size())) << in.get_error();
    ASSERT_EQ(back.get_particles().size(), 2u);
    EXPECT_EQ(back.get_particles()[1].get_uint(), 9u);
    EXPECT_EQ(back.get_base().get_uint(), 7u);
    // A count past the stream is refused before the list is sized.
    std::vector<std::uint8_t> bytes(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
    SERIAL::Buffer_serializer head;
    // The qualified call writes only the base class's part, whose length is the offset where this
    // job's own fields begin. The eight bytes there are overwritten with equal bytes, so the huge
    // count does not depend on byte order.
    static_cast<const SCHED::Job&>(job).SCHED::Job::serialize(&head);
    std::fill(bytes.begin() + static_cast<long>(head.get_buffer_size()),
              bytes.begin() + static_cast<long>(head.get_buffer_size() + 8), 0x7F);
    LOG::TESTING::Log_capture log(0xFFF);
    IC_map_build_job bad;
    SERIAL::Buffer_deserializer bad_in(nullptr);
    EXPECT_FALSE(bad_in.deserialize(&bad, bytes.data(), bytes.size()));
    EXPECT_TRUE(bad.get_particles().empty());
}

TEST(IC_filtering, each_value_becomes_the_blend_of_its_neighbours)
{
    IC_map_element e;
    ic_test::fill_plane(e, 700, 3);
    e.init();
    // What the filter must write: the blend of up to 32 neighbours at each point.
    std::vector<float> expected(e.get_values().size());
    {
        ICMAP::IC_particle_functor functor = e.build_part_func();
        const ICMAP::IC_map_access access{&e.get_map(), &functor};
        PMAP::Interpolator<ICMAP::IC_particle_functor> interp(access);
        // This must run before filter_map, which replaces the values being read. The results are
        // later compared index by index, so filtering must also keep the order of the points.
        for (std::size_t j = 0; j < e.get_particles().size(); ++j) {
            const auto& p = e.get_particles()[j];
            const Vector3f& n = MATH::from_packed_vector(p.normal);
            const float q[3] = {p.position.x, p.position.y, p.position.z}, nn[3] = {n.x, n.y, n.z};
            // The kernel takes the same 0.05 that filter_map gets below; different numbers would
            // blend different neighbourhoods.
            const ICMAP::IC_kernel kernel(&functor, q, nn, 0.05f);
            float s, w;
            std::uint32_t c;
            interp.eval(kernel, 32, {0, 2}, &expected[3 * j], &s, &w, 1e-6f, 1e36f, &c, 0);
        }
    }
    const std::vector<float> before = e.get_values();
    DB::TESTING::Map_transaction tx;
    // 700 points in fragments of 256: the last fragment holds 188.
    ICMAP::filter_map(&tx, &e, 0.05f, 256);
    EXPECT_EQ(e.get_unfiltered_values(), before);
    ASSERT_EQ(e.get_values().size(), expected.size());
    // The tolerance grows with the value: for an expected 3 it is 4e-6.
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_NEAR(e.get_values()[i], expected[i], 1e-6f * (1 + std::fabs(expected[i]))) << i;
    // The cluster values follow the filtered values: the root's mean is theirs.
    double mean = 0;
    // Sums only the first of the three values of each point, to match rep_values[0].
    for (std::size_t j = 0; j < e.get_particles().size(); ++j)
        mean += e.get_values()[3 * j];
    mean /= static_cast<double>(e.get_particles().size());
    EXPECT_NEAR(e.get_map().rep_values[0], mean, 0.05);
}

TEST(IC_filtering, one_point_keeps_its_value_and_an_empty_map_is_left_alone)
{
    IC_map_element one;
    one.set_value_dimension(1);
    one.get_particles() = {point(0, 0, 0, UP)};
    one.get_values() = {4.5f};
    one.init();
    DB::TESTING::Map_transaction tx;
    ICMAP::filter_map(&tx, &one, 0.0f, 256); // accuracy 0 filters with 1e-6
    // A lone point has no neighbour but itself, so the blend has to give back exactly 4.5.
    EXPECT_EQ(one.get_values(), std::vector<float>{4.5f});
    EXPECT_EQ(one.get_unfiltered_values(), std::vector<float>{4.5f});

    IC_map_element empty;
    empty.set_value_dimension(3);
    LOG::TESTING::Log_capture log(0xFFF);
    ICMAP::filter_map(&tx, &empty, 0.1f, 256);
    EXPECT_TRUE(empty.get_values().empty());
    // The message is absent because an empty map returns before any filtering is reported.
    EXPECT_FALSE(log.contains("filtering done"));
}

} // namespace
