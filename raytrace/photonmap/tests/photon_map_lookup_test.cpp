/*
 * Checks the irradiance estimate against values worked out by hand and against a brute-force
 * search. Each test stores a built map in a test transaction and queries it through a lookup. The
 * expected value is the summed power of the k nearest photons that face the normal, divided by pi
 * times the squared distance of the farthest one used. Powers are compared in their decoded form,
 * because encoding shifts them slightly.
 */
#include "raytrace/photonmap/photon_map_lookup.h"
#include "base/math/math_module.h"

#include "db/core/access.h"
#include "db/core/testing/map_transaction.h"
#include "raytrace/particlemap/particlemap_knn.h"
#include "raytrace/photonmap/photon_map_element.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

using namespace QV;
using PHOTONMAP::Photon_map_element;
using PHOTONMAP::Photon_map_lookup;
using PHOTONMAP::Photon_particle;
using PHOTONMAP::Vector3f;

const float PI = 3.14159265358979f;
// A power of 1 encodes as mantissas 128 and exponent 129, which decode to 257/256.
const float UNIT_POWER = 1.00390625f;

// All channels get the same power, so checking x is enough in most tests.
Photon_particle photon(float x, float y, float z, const Vector3f& normal, float power = 1.0f)
{
    Photon_particle p;
    p.position = Vector3f(x, y, z);
    p.normal = QV::MATH::to_packed_vector(normal);
    PHOTONMAP::encode_power(Vector3f(power, power, power), p.power);
    return p;
}

DB::Typed_tag<Photon_map_element> store_map(DB::TESTING::Map_transaction& tx,
                                            const std::vector<Photon_particle>& photons)
{
    auto* element = new Photon_map_element;
    element->set_particles(photons);
    // The map has to be built before the element is stored, as the lookup searches the hierarchy
    // and not the bare photons.
    element->init();
    return DB::Typed_tag<Photon_map_element>(tx.store(element));
}

const Vector3f UP(0, 0, 1);

TEST(Photon_lookup, divides_the_power_of_k_photons_by_the_disc_through_the_farthest)
{
    DB::TESTING::Map_transaction tx;
    const auto tag = store_map(tx, {photon(0.1f, 0, 0, UP), photon(0, 0.2f, 0, UP), photon(-0.3f, 0, 0, UP),
                                    photon(0, -0.4f, 0, UP), photon(0.9f, 0.9f, 0, UP)});
    {
        Photon_map_lookup four(tag, &tx, 4, 0);
        // The last argument is a squared radius, and 1e36 puts no practical limit on the search.
        // The fifth photon is about 1.27 away and must not enter: the result is 4 x 1.0039 / (pi x
        // 0.16), about 7.99.
        const Vector3f e = four.eval(Vector3f(0, 0, 0), UP, 1e36f);
        const float r2 = 0.4f * 0.4f;
        EXPECT_NEAR(e.x, 4 * UNIT_POWER / (PI * r2), 1e-4f * e.x);
        EXPECT_FLOAT_EQ(e.y, e.x);

        // Only three within the radius: the disc through the farthest of those.
        const Vector3f three = four.eval(Vector3f(0, 0, 0), UP, 0.35f * 0.35f);
        EXPECT_NEAR(three.x, 3 * UNIT_POWER / (PI * 0.3f * 0.3f), 1e-4f * three.x);

        // Nothing within the radius, or a map that the lookup cannot see photons in: black.
        const Vector3f none = four.eval(Vector3f(0, 0, 5), UP, 1.0f);
        EXPECT_EQ(none.x, 0.0f);
    }
    EXPECT_EQ(tx.held_pins(), 0u);
}

TEST(Photon_lookup, photons_not_facing_the_normal_never_count)
{
    DB::TESTING::Map_transaction tx;
    const Vector3f side(1, 0, 0);
    const Vector3f down(0, 0, -1);
    // The side and down photons are the two nearest. If they were counted, k = 2 would be filled
    // at radius 0.02 and the result would be about 1598 instead of 15.98.
    const auto tag = store_map(tx, {photon(0.1f, 0, 0, UP), photon(0.01f, 0, 0, side), photon(0.02f, 0, 0, down),
                                    photon(0.2f, 0, 0, UP)});
    Photon_map_lookup lookup(tag, &tx, 2, 0);
    const Vector3f e = lookup.eval(Vector3f(0, 0, 0), UP, 1e36f);
    EXPECT_NEAR(e.x, 2 * UNIT_POWER / (PI * 0.2f * 0.2f), 1e-4f * e.x);
}

TEST(Photon_lookup, black_for_an_empty_map_and_photons_at_the_point)
{
    DB::TESTING::Map_transaction tx;
    Photon_map_lookup empty(store_map(tx, {}), &tx, 8, 0);
    EXPECT_EQ(empty.eval(Vector3f(0, 0, 0), UP, 1e36f).x, 0.0f);
    EXPECT_EQ(empty.stats().visited_points, 0u);
    // Every photon found lies at the point: the disc has no area.
    Photon_map_lookup at_point(store_map(tx, {photon(1, 1, 1, UP), photon(1, 1, 1, UP)}), &tx, 2, 0);
    const Vector3f e = at_point.eval(Vector3f(1, 1, 1), UP, 1e36f);
    // Dividing by the zero squared radius would give infinity; the lookup is expected to answer
    // black instead.
    EXPECT_EQ(e.x, 0.0f);
    EXPECT_TRUE(std::isfinite(e.x));
    // A zero exponent byte is no power at all.
    std::vector<Photon_particle> dark = {photon(0.1f, 0, 0, UP), photon(0.2f, 0, 0, UP)};
    dark[0].power[3] = 0;
    Photon_map_lookup lookup(store_map(tx, dark), &tx, 2, 0);
    // The nearer photon adds nothing, while the one at 0.2 supplies all the power and sets the
    // disc: 1.0039 / (pi x 0.04), about 7.99.
    EXPECT_NEAR(lookup.eval(Vector3f(0, 0, 0), UP, 1e36f).x, UNIT_POWER / (PI * 0.04f), 1e-3f);
}

TEST(Photon_lookup, agrees_with_brute_force_on_random_photons)
{
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<Photon_particle> photons;
    for (int i = 0; i < 3000; ++i) {
        Vector3f n(u(rng), u(rng), u(rng));
        const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A very short vector is replaced by UP, since normalising it would divide by almost zero.
        n = l > 1e-3f ? Vector3f(n.x / l, n.y / l, n.z / l) : UP;
        photons.push_back(photon(u(rng), u(rng), u(rng), n, 0.1f + std::fabs(u(rng))));
    }
    DB::TESTING::Map_transaction tx;
    const auto tag = store_map(tx, photons);
    DB::Access<Photon_map_element> element(tag, &tx);
    // The reference search reads the stored photons, so it works with the same quantised normals
    // and powers as the lookup.
    const auto& stored = element->get_particles();
    for (std::uint32_t k : {1u, 8u, 50u}) {
        Photon_map_lookup lookup(tag, &tx, k, 0);
        for (int q = 0; q < 40; ++q) {
            const Vector3f p(u(rng), u(rng), u(rng));
            Vector3f n(u(rng), u(rng), u(rng));
            const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            n = Vector3f(n.x / l, n.y / l, n.z / l);
            // Odd queries are limited to a radius of about 0.22, where fewer than k photons may be
            // found; even ones are unlimited.
            const float rmax2 = q % 2 ? 0.05f : 1e36f;
            std::vector<std::pair<float, float>> found; // distance, red
            for (const Photon_particle& s : stored) {
                const Vector3f& sn = QV::MATH::from_packed_vector(s.normal);
                // A normal at right angles to the query's is left out too, not only one facing
                // away.
                if (sn.x * n.x + sn.y * n.y + sn.z * n.z <= 0.0f)
                    continue;
                const float dx = s.position.x - p.x, dy = s.position.y - p.y, dz = s.position.z - p.z;
                const float d2 = dx * dx + dy * dy + dz * dz;
                if (d2 <= rmax2)
                    found.push_back({d2, PHOTONMAP::decode_power(s.power).x});
            }
            // Pairs sort by distance first, so the k nearest come to the front and the last one
            // kept gives the radius.
            std::sort(found.begin(), found.end());
            found.resize(std::min<std::size_t>(found.size(), k));
            float expected = 0.0f;
            if (!found.empty()) {
                double sum = 0.0;
                for (const auto& f : found)
                    sum += f.second;
                expected = static_cast<float>(sum / (found.back().first * 3.141592653589793));
            }
            const Vector3f got = lookup.eval(p, n, rmax2);
            // The tolerance is relative for values above 1 and absolute below, so that small or
            // black results do not demand an impossible precision.
            EXPECT_NEAR(got.x, expected, 1e-4f * std::max(1.0f, expected)) << "k " << k << " query " << q;
        }
    }
}

TEST(Photon_lookup, set_retargets_and_restarts_the_statistics)
{
    DB::TESTING::Map_transaction tx;
    const auto near_map = store_map(tx, {photon(0.1f, 0, 0, UP), photon(0.2f, 0, 0, UP)});
    const auto far_map = store_map(tx, {photon(0.5f, 0, 0, UP), photon(1.0f, 0, 0, UP)});
    Photon_map_lookup lookup(near_map, &tx, 2, 0);
    const float near_value = lookup.eval(Vector3f(0, 0, 0), UP, 1e36f).x;
    EXPECT_GT(lookup.stats().visited_points, 0u);
    lookup.set(far_map, &tx, 2, 0);
    // The counters restart with the new target, so they never mix the work on two maps.
    EXPECT_EQ(lookup.stats().visited_points, 0u);
    const float far_value = lookup.eval(Vector3f(0, 0, 0), UP, 1e36f).x;
    // The farther photon is at distance 1, so the disc's area is pi and the result about 0.64.
    EXPECT_NEAR(far_value, 2 * UNIT_POWER / PI, 1e-4f);
    EXPECT_GT(near_value, far_value);
    // Re-targeting at the same map keeps it pinned throughout.
    lookup.set(far_map, &tx, 1, 0);
    // With k lowered to 1 only the photon at 0.5 counts: 1.0039 / (pi x 0.25), about 1.28, which
    // shows that the new k took effect.
    EXPECT_NEAR(lookup.eval(Vector3f(0, 0, 0), UP, 1e36f).x, UNIT_POWER / (PI * 0.25f), 1e-3f);
}

// The exact value depends on how the photons were clustered, so the test asks only for a positive,
// finite result.
TEST(Photon_lookup, a_level_above_zero_sums_cluster_representatives)
{
    DB::TESTING::Map_transaction tx;
    std::vector<Photon_particle> photons;
    // An 8 by 8 grid with a spacing of 0.01 in the plane z = 0.
    for (int i = 0; i < 64; ++i)
        photons.push_back(photon(0.01f * (i % 8), 0.01f * (i / 8), 0, UP));
    const auto tag = store_map(tx, photons);
    DB::Access<Photon_map_element> element(tag, &tx);
    // Without a level above zero there would be no clusters to sum, and the query below would test
    // nothing.
    ASSERT_GT(element->get_map().max_level, 0u);
    Photon_map_lookup lookup(tag, &tx, 4, 1);
    const Vector3f e = lookup.eval(Vector3f(0, 0, 0), UP, 1e36f);
    EXPECT_GT(e.x, 0.0f);
    EXPECT_TRUE(std::isfinite(e.x));
}

} // namespace
