// Lookups in measured grids stored in the database, read through the handle.

#include "softshader/bsdf/stored/access_brdf.h"

#include "base/serial/serial.h"
#include "db/core/testing/map_transaction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

using namespace QV::BRDF;
using QV::BRDFDATA::Brdf_data_grid;
using Vector3 = qv::math::Vector<float, 3>;

Grid_color grey(float v)
{
    Grid_color c;
    c[0] = c[1] = c[2] = v;
    c[3] = 1.0f;
    return c;
}

// A grid as its stream carries it: the tables and the four counts.
Brdf_data_grid* make_grid(const std::vector<Grid_color>& diffuse, const std::vector<Grid_color>& specular,
                          std::uint32_t n_phi, std::uint32_t n_out, std::uint32_t n_in)
{
    QV::SERIAL::Buffer_serializer writer;
    writer.write(std::int32_t(diffuse.size()));
    for (const Grid_color& c : diffuse)
        writer.write(c);
    writer.write(std::int32_t(specular.size()));
    for (const Grid_color& c : specular)
        writer.write(c);
    writer.write(n_phi);
    writer.write(n_out);
    writer.write(n_in);
    writer.write(std::uint32_t(specular.size()));
    auto* grid = new Brdf_data_grid;
    QV::SERIAL::Buffer_deserializer reader(nullptr);
    reader.reset(writer.get_buffer(), writer.get_buffer_size());
    grid->deserialize(&reader);
    return grid;
}

Vector3 at_polar(double theta, double phi = 0.0)
{
    return Vector3(float(std::sin(theta) * std::cos(phi)), float(std::sin(theta) * std::sin(phi)),
                   float(std::cos(theta)));
}

TEST(Access_brdf, specular_blends_between_polar_steps)
{
    QV::DB::TESTING::Map_transaction transaction;
    const QV::DB::Tag tag =
        transaction.store(make_grid({grey(0.5f)}, {grey(0.0f), grey(0.4f), grey(1.0f)}, 1, 1, 1));
    const Access_brdf access(tag, &transaction);
    EXPECT_EQ(access.num_specular_components(), 1u);
    const double pi = 3.141592653589793;
    const struct
    {
        Vector3 in;
        float expected;
    } cases[] = {
        {Vector3(0, 0, 1), 0.0f},
        {at_polar(pi / 8), 0.2f}, // the even blend of the first two steps
        {at_polar(pi / 4), 0.4f},
        {Vector3(1, 0, 0), 1.0f},
        {Vector3(0.6f, 0, -0.8f), 1.0f}, // below the horizon: the last step
        {Vector3(0, 0, 1.0001f), 0.0f},  // a little past the pole
    };
    for (const auto& c : cases) {
        Vector3 out;
        unsigned type = 0;
        const Grid_color got = access.eval_specular(nullptr, c.in, &out, &type, 0);
        EXPECT_NEAR(got[0], c.expected, 1e-5f) << c.in.x << " " << c.in.z;
        EXPECT_EQ(type, 8u);
        EXPECT_EQ(out.x, -c.in.x);
        EXPECT_EQ(out.z, c.in.z);
    }
    Vector3 out;
    unsigned type = 0;
    EXPECT_EQ(access.eval_specular(nullptr, at_polar(pi / 4), &out, &type, 1)[0], 0.0f);
    EXPECT_EQ(type, 8u);
    EXPECT_NEAR(out.x, -at_polar(pi / 4).x, 1e-7f);
}

TEST(Access_brdf, diffuse_interpolates_only_the_incoming_angle)
{
    QV::DB::TESTING::Map_transaction transaction;
    // n_in 2, n_out 2, n_phi 4: entry (i, j, k) holds 100 i + 10 j + k.
    std::vector<Grid_color> table;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            for (int k = 0; k < 4; ++k)
                table.push_back(grey(float(100 * i + 10 * j + k)));
    const QV::DB::Tag tag = transaction.store(make_grid(table, {grey(1.0f)}, 4, 2, 2));
    const Access_brdf access(tag, &transaction);
    const double pi = 3.141592653589793;
    const struct
    {
        Vector3 in, out;
        float expected;
    } cases[] = {
        {Vector3(0, 0, 1), Vector3(0, 0, 1), 0.0f},
        {at_polar(pi / 4), Vector3(0, 0, 1), 50.0f},                // half way between the incoming steps
        {Vector3(0, 0, 1), at_polar(1.5, 0.0), 0.0f},                 // outgoing takes the step below
        {Vector3(0, 0, 1), Vector3(1, 0, 0), 10.0f},                  // ... and the last at the horizon
        {at_polar(0.0, pi / 2), at_polar(0.0, 0.0), 0.0f},
        {at_polar(0.3, pi / 2), at_polar(0.3, 0.0), 2.0f + 100.0f * float(0.6 / pi)}, // the azimuth difference is 3 pi / 2
        {Vector3(NAN, 0, 1), Vector3(0, 0, 1), 0.0f},                 // no value for a direction that is not one
    };
    for (const auto& c : cases)
        EXPECT_NEAR(access.eval_diffuse(nullptr, c.in, c.out)[0], c.expected, 1e-3f) << c.in.z << " " << c.out.z;
    EXPECT_EQ(access.eval_diffuse_base(nullptr)[3], 1.0f);
    EXPECT_EQ(access.eval_glossy(nullptr, Vector3(0, 0, 1))[0], 0.0f);
}

TEST(Access_brdf, empty_handles_and_grids_give_no_value)
{
    QV::DB::TESTING::Map_transaction transaction;
    const Access_brdf none(QV::DB::Tag(), &transaction);
    Vector3 out;
    unsigned type = 0;
    EXPECT_EQ(none.eval_specular(nullptr, Vector3(0, 0, 1), &out, &type, 0)[0], 0.0f);
    EXPECT_EQ(none.eval_diffuse(nullptr, Vector3(0, 0, 1), Vector3(0, 0, 1))[0], 0.0f);
    // A grid with specular samples only has an empty diffuse table.
    const QV::DB::Tag tag = transaction.store(make_grid({}, {grey(0.7f)}, 0, 0, 0));
    const Access_brdf specular_only(tag, &transaction);
    EXPECT_EQ(specular_only.eval_diffuse(nullptr, Vector3(0, 0, 1), Vector3(0, 0, 1))[0], 0.0f);
    EXPECT_NEAR(specular_only.eval_specular(nullptr, Vector3(0, 0, 1), &out, &type, 0)[0], 0.7f, 1e-6f);
}

} // namespace

namespace {

// A stored entry that is not finite answers no value, whether it is looked up alone or blended
// with a finite neighbour: a file's NaN must not reach the render.
TEST(Access_brdf, entries_that_are_not_finite_give_no_value)
{
    const float nan = std::nanf("");
    const struct {
        Grid_color low, high;
    } rows[] = {{grey(nan), grey(0.5f)}, {grey(0.5f), grey(INFINITY)}, {grey(-INFINITY), grey(-INFINITY)}};
    for (const auto& row : rows) {
        std::unique_ptr<Brdf_data_grid> grid(make_grid({row.low, row.high}, {row.low, row.high}, 1, 1, 2));
        const Vector3 halfway = at_polar(0.25 * 3.141592653589793);
        for (const Grid_color& c : {grid_specular(*grid, halfway), grid_diffuse(*grid, halfway, halfway)})
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(c[i], 0.0f);
    }
}

} // namespace
