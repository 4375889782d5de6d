// The walker's intersections over a scene of one plane: surface hits and misses, hits never
// on lights, the points off the surface, and the module's settings from the configuration.

#include "base/config/config.h"
#include "raytrace/ptlib/ptlib_intersection.h"
#include "raytrace/ptlib/ptlib_module.h"

#include <gtest/gtest.h>

namespace {

using namespace QV;
using PTLIB::Intersection;
using SHADER::Vector;

// The plane z = 0 facing +z; the record's hit kind is what the test asks for.
class Plane_intersector : public PTLIB::Intersector
{
public:
    // With kind 1 the stored distance counts as the hit's distance; a test below sets 3 to get a
    // hit without one.
    std::uint32_t kind = 1;
    // Mutable because intersect_surface is const; it lets a test see the flags that intersect
    // passed down.
    mutable std::uint32_t flags_seen = 0;
    bool intersect_surface(PTLIB::Surface_hit* hit, const RDIFF::Ray& ray, std::uint32_t object_flags, float,
                           double tmin, double tmax, bool) const override
    {
        flags_seen = object_flags;
        // A ray parallel to the plane would divide by zero below, so it counts as a miss.
        if (ray.direction[2] == 0)
            return false;
        // Solves origin.z + t * direction.z = 0. From z = 3 going down t is 3; going up it is -3,
        // which the tmin check rejects.
        const double t = -double(ray.origin[2]) / ray.direction[2];
        if (t < tmin || t > tmax)
            return false;
        hit->hit_kind = kind;
        hit->distance = t;
        hit->normal = Vector(0, 0, 1);
        return true;
    }
    PTLIB::Hit_point offset_hit_point(const Vector& p, const Vector& n) const override
    {
        // The front point lies on the normal's side and the back point opposite, far enough apart
        // for the tests to tell them apart.
        return PTLIB::Hit_point(p + n * 0.01f, p - n * 0.01f);
    }
};

TEST(Ptlib_intersection, surface_hits_and_misses)
{
    const Plane_intersector plane;
    Intersection hit;
    const RDIFF::Ray down{{1, 2, 3}, {0, 0, -1}};
    ASSERT_TRUE(plane.intersect(&hit, down, PTLIB::DEFAULT_OBJECT_FLAGS, 0.0, 1e36, false));
    EXPECT_EQ(plane.flags_seen, 0x600002u);
    EXPECT_EQ(hit.get_kind(), Intersection::SURFACE);
    EXPECT_FALSE(hit.is_finalised());
    // intersect leaves the hit unfinalised; finalize fills in the hit points, here through the
    // plane's offset_hit_point. The ray from (1, 2, 3) meets the plane at (1, 2, 0), so front and
    // back lie at z = 0.01 and -0.01.
    hit.finalize(plane);
    EXPECT_TRUE(hit.is_finalised());
    EXPECT_FLOAT_EQ(hit.get_hit_point().front.z, 0.01f);
    EXPECT_FLOAT_EQ(hit.get_hit_point().back.z, -0.01f);
    EXPECT_FLOAT_EQ(hit.get_hit_point().front.x, 1.0f);

    // Reused for the next segment: reset, and a miss reports nothing.
    const RDIFF::Ray up{{1, 2, 3}, {0, 0, 1}};
    EXPECT_FALSE(plane.intersect(&hit, up, PTLIB::DEFAULT_OBJECT_FLAGS, 0.0, 1e36, false));
    EXPECT_EQ(hit.get_kind(), Intersection::NONE);
    EXPECT_FALSE(hit.is_finalised());
    // Any-hit queries never report a light.
    EXPECT_FALSE(plane.intersect(&hit, up, PTLIB::DEFAULT_OBJECT_FLAGS, 0.0, 1e36, true));
    EXPECT_EQ(hit.light().light, nullptr);
}

TEST(Ptlib_intersection, a_record_without_a_distance_lies_at_the_miss_distance)
{
    Plane_intersector plane;
    plane.kind = 3;
    Intersection hit;
    const RDIFF::Ray down{{0, 0, 1}, {0, 0, -1}};
    ASSERT_TRUE(plane.intersect(&hit, down, 0, 0.0, 1e36, false));
    hit.finalize(plane);
    // The plane stored a distance of 1, which would put the position at z = 0. For this kind the
    // position is taken at 1e36 along the ray instead.
    EXPECT_FLOAT_EQ(hit.get_position().z, float(1 - 1e36));

    // Built from a point instead of a ray, as at the start of a path: there is nothing left to
    // finalise and no surface was hit.
    const Intersection start(PTLIB::Hit_point(Vector(1, 1, 1), Vector(1, 1, 1)));
    EXPECT_TRUE(start.is_finalised());
    EXPECT_EQ(start.get_kind(), Intersection::NONE);
}

TEST(Ptlib_module, reads_its_settings_from_the_running_configuration)
{
    SYSTEM::Access_module<CONFIG::Config_module> config;
    ASSERT_TRUE(config.get());
    // Both values are in place before the test gets the module. The text "7" goes through the
    // digit parser, the float 3.9 is truncated to 3, and the eye limit has no value here, so it
    // keeps its default of 20.
    config->get_configuration()->add_value("allow_scatter", QV::detail::any(std::string("7")));
    config->get_configuration()->add_value("light_subpath_max", QV::detail::any(3.9f));
    SYSTEM::Access_module<PTLIB::Ptlib_module> ptlib;
    ASSERT_TRUE(ptlib.get());
    EXPECT_EQ(std::string(PTLIB::Ptlib_module::get_name()), "PTLIB");
    EXPECT_EQ(ptlib->get_allowed_scattering(), 7u);
    EXPECT_EQ(ptlib->get_light_subpath_max(), 3u);
    EXPECT_EQ(ptlib->get_eye_subpath_max(), 20u);
}

} // namespace
