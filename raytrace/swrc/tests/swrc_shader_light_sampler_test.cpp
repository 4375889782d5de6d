/*
 * Drives Swrc_light_sampler over small light lists and compares the records it yields with values
 * worked out from the geometry. A test binds a shading state and a sampling context, calls begin,
 * then calls get_next until a record comes back invalid. The fake lights, evaluator and
 * environment have known densities and constants, which is what makes weights, distances, cosines
 * and the histogram predictable. Light lists come either from the collection job, with a maker
 * installed that builds the ramp light, or from records filled in by hand. The fake state's
 * reference count shows whether a sampler still holds it.
 */
#include "raytrace/swrc/swrc_shader_light_sampler.h"

#include "base/log/testing/log_capture.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "raytrace/ral/testing/ral_fixtures.h"
#include "raytrace/swrclight/swrclight_infinite_light.h"
#include "scene/element/light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace QV {
namespace SWRC {
namespace {

// A shading point: POINT and NORMAL, counted like a pooled state.
class Point_state : public SHADER::State {
public:
    // The count starts at 0 and release never deletes, so the object can live on the stack.
    // Whoever holds it must let go before it goes out of scope.
    Point_state(const Vector& p, const Vector& n) : point(p), normal(n) {}
    Vector get_vector3(SHADER::State_sym::Id id) const override
    {
        // Any other id yields a default Vector, so a test can rely on the point and the normal
        // only.
        return id == SHADER::State_sym::POINT ? point : id == SHADER::State_sym::NORMAL ? normal : Vector();
    }
    const SOFTSHAD::Frame* get_frame() const override { return nullptr; }
    SOFTSHAD::Log* get_log() const override { return nullptr; }
    SOFTSHAD::Sampler* get_sampler() const override { return nullptr; }
    void add_ref() override { ++count; }
    void release() override { --count; }
    Vector point, normal;
    int count = 0;
};

// A rectangle of w x h in the light's x/y plane around its position, emitting along the
// light's direction. Points are denser towards +x (density 2x'/(w^2 h) for x' = x + w/2), so
// that a sampler that mixes up its sample values or densities shows in the histogram.
class Ramp_rectangle : public SWRCLIGHT::Light {
public:
    // The axes and the normal must be unit vectors at right angles to each other, because
    // sampling, density and intersection measure lengths along them with plain dot products.
    Ramp_rectangle(const Vector& centre, const Vector& ex, const Vector& ey, const Vector& normal, float w, float h)
        : m_centre(centre), m_ex(ex), m_ey(ey), m_normal(normal), m_w(w), m_h(h)
    {
        m_area = w * h;
    }
    unsigned sample_light(const double* u, Vector* point, Vector* normal, float* density) const override
    {
        // The share of samples left of x is (x / w)^2, so the square root inverts it. For example
        // u[0] = 0.25 gives x = w / 2, the centre line, which leaves a quarter of the samples in
        // the lower half and three quarters in the upper half.
        const float x = float(std::sqrt(u[0])) * m_w;
        const float y = float(u[1]) * m_h;
        *point = m_centre + m_ex * (x - 0.5f * m_w) + m_ey * (y - 0.5f * m_h);
        *normal = m_normal;
        *density = pdf_light(*point);
        return SWRCLIGHT::LIGHT_SAMPLE;
    }
    // Ignores the shading point and normal and forwards to the virtual sample_light, so both entry
    // points give the same points and densities, also in a subclass that overrides only
    // sample_light.
    unsigned sample_light_opt(const double* u, const Vector&, const Vector&, Vector* point, Vector* normal,
                              float* density) const override
    {
        ++opt_calls;
        return sample_light(u, point, normal, density);
    }
    // Density per unit area at a point taken to lie on the rectangle; no bounds are checked. With
    // w = h = 2 it is 0 at the -x edge, 2 * 1 / 8 = 0.25 at the centre, equal to one over the
    // area, and 0.5 at the +x edge.
    float pdf_light(const Vector& point) const override
    {
        const float x = MATH::dot(point - m_centre, m_ex) + 0.5f * m_w;
        return 2.0f * x / (m_w * m_w * m_h);
    }
    bool intersect(const RDIFF::Ray& ray, float t_min, float t_max, float* distance, Vector* point,
                   Vector* normal) const override
    {
        const Vector o(ray.origin.x, ray.origin.y, ray.origin.z), d(ray.direction.x, ray.direction.y, ray.direction.z);
        const float denom = MATH::dot(d, m_normal);
        // A ray parallel to the plane has no single hit, and the division below would not give a
        // finite distance.
        if (denom == 0.0f)
            return false;
        const float t = MATH::dot(m_centre - o, m_normal) / denom;
        // Both ends of the range are excluded, and the negated form also turns away a NaN
        // distance, which fails every comparison.
        if (!(t > t_min && t < t_max))
            return false;
        const Vector q = o + d * t - m_centre;
        // The hit is measured from the centre along each axis, so the limits are half the sizes. A
        // point exactly on the edge still counts as a hit. The outputs are written only after this
        // test, so a miss leaves them untouched.
        if (std::fabs(MATH::dot(q, m_ex)) > 0.5f * m_w || std::fabs(MATH::dot(q, m_ey)) > 0.5f * m_h)
            return false;
        *distance = t;
        *point = o + d * t;
        *normal = m_normal;
        return true;
    }
    mutable int opt_calls = 0;

private:
    Vector m_centre, m_ex, m_ey, m_normal;
    float m_w, m_h;
};

// Contribution 1, shadow 0.5, and a count of the calls.
class Counting_evaluator : public Light_sample_evaluator {
public:
    // Writes two different constants, so a test that reads a record can tell the contribution and
    // the shadow apart if they were swapped.
    void eval_shader(const Swrc_light&, const Vector&, const Vector&, const Vector&, Spectrum* contribution, float,
                     float, float, float, Spectrum* shadow) override
    {
        ++calls;
        *contribution = Spectrum(1.0f);
        *shadow = Spectrum(0.5f);
    }
    int calls = 0;
};

// A sampler already bound to a state, a sampling context and an evaluator. The sampler is declared
// last because it is given pointers to the members above it: they are built before it, and it is
// destroyed first, while the state it releases still exists.
struct Bound_sampler {
    Point_state state;
    SWRCLIB::Swrclib_sampling_context sampling;
    Counting_evaluator evaluator;
    Swrc_light_sampler sampler;

    // By default the shading point is the origin with normal +z, so a light with positive z is
    // above the horizon and one with negative z is below it. The light list is passed by pointer
    // and must outlive the sampler's use.
    Bound_sampler(const Swrc_light_vector* lights, const Vector& p = Vector(0.0f), const Vector& n = Vector(0, 0, 1),
                  Environment_sampler* environment = nullptr)
        : state(p, n), sampler(lights, &evaluator, environment)
    {
        // Index and dimension are constants, so each fixture starts its sampling context from the
        // same place. The context is initialised before the sampler is bound to it.
        SAMP::Sample_context ray;
        ray.sampler = SAMP::default_sampler();
        ray.index = 7;
        ray.dimension = 2;
        sampling.init(ray);
        sampler.set_state(&state, &sampling);
    }
    // Starts again with begin on each call, so a test can change the lights or the cone and
    // collect a second time.
    std::vector<Light_iterator_struct> all()
    {
        std::vector<Light_iterator_struct> out;
        Light_iterator_struct record;
        // The comma operator calls get_next first and then lets record.valid decide, so the
        // invalid record that ends the walk is not stored.
        for (sampler.begin(); sampler.get_next(&record), record.valid;)
            out.push_back(record);
        return out;
    }
};

Vector to_vector(const Vector3f& v)
{
    return Vector(v.x, v.y, v.z);
}

// A ramp light of 2 x 2 at height 2 over the origin, shining down, from a RAL light record
// that the light-list job collects.
std::unique_ptr<SWRCLIGHT::Light> make_ramp(DB::Transaction*, DB::Tag, std::uint32_t, const Swrc_light& record)
{
    // Only rectangles get a ramp source; for a record of another shape the maker returns null.
    if (record.area_shape != AREA_RECTANGLE)
        return nullptr;
    // The first two rows of the matrix are the light's x and y axes in world space. They are used
    // without normalizing, so the transform must not scale; the pure translation used here
    // satisfies that.
    const Matrix4d& m = record.light_to_world;
    const Vector ex(float(m(0, 0)), float(m(0, 1)), float(m(0, 2)));
    const Vector ey(float(m(1, 0)), float(m(1, 1)), float(m(1, 2)));
    return std::unique_ptr<SWRCLIGHT::Light>(new Ramp_rectangle(Vector(record.position.x, record.position.y,
                                                                       record.position.z),
                                                                ex, ey, to_vector(record.direction),
                                                                record.area_size_x, record.area_size_y));
}

// Builds a scene with one rectangular light and runs the collection job on it, so the records pass
// through the same conversion as a scene light. The samples argument becomes the light's sample
// budget.
Swrc_light_vector collect_ramp_light(float samples)
{
    GAP::TESTING::Job_transaction transaction;
    RAL::TESTING::Scene_fixture fixture;
    LIGHT::Light* element = new LIGHT::Light(LIGHT::POINT);
    element->set_area_shape(LIGHT::AREA_RECTANGLE);
    element->set_area_size_x(2.0f);
    element->set_area_size_y(2.0f);
    // The leaf is a reference into the fixture, so its transform and budget are filled in before
    // the scene is stored below.
    TRAVERSE::Leaf_light& leaf = fixture.add_light(transaction.store(element));
    leaf.m_obj2world = RAL::TESTING::translation(0, 0, 2);
    leaf.m_area_samples = samples;
    const DB::Tag scene = fixture.store(&transaction);
    // The maker must be in place before collect_lights runs, since that call makes the sources. It
    // stays set until replaced, so it is cleared afterwards to keep later tests from getting ramp
    // lights.
    set_light_source_maker(&make_ramp);
    Swrc_light_vector lights;
    collect_lights(&transaction, scene, &lights);
    set_light_source_maker(nullptr);
    // Image-based lighting may add the environment, which this sampler leaves out.
    return lights;
}

// Checks each record against the light's own density, then bins the points and compares the
// histogram with the ramp by a chi-square test. Wrong weights fail the first part, and points
// drawn from another distribution fail the second.
TEST(Swrc_light_sampler, area_light_samples_follow_the_lights_density)
{
    const std::uint32_t n = 8192;
    Swrc_light_vector lights = collect_ramp_light(float(n));
    ASSERT_GE(lights.size(), 1u);
    ASSERT_NE(lights[0].source, nullptr);
    const SWRCLIGHT::Light& source = *lights[0].source;
    Bound_sampler bound(&lights);
    Light_sampler_options no_ibl;
    no_ibl.image_based_lighting = false;
    // Takes the fixture's state, context and evaluator but turns image-based lighting off, so an
    // environment record in the collected list adds nothing to the count.
    Swrc_light_sampler sampler(&lights, &bound.evaluator, nullptr, no_ibl);
    sampler.set_state(&bound.state, &bound.sampling);

    const int bins = 8;
    std::vector<double> observed(bins * bins, 0.0);
    Light_iterator_struct record;
    std::uint32_t count = 0;
    for (sampler.begin(); sampler.get_next(&record), record.valid; ++count) {
        const Vector p(record.point[0], record.point[1], record.point[2]);
        ASSERT_NEAR(p.z, 2.0f, 1e-5f);
        // Every sample reports the weight 1 / (n * density) of the density the light gives it.
        ASSERT_NEAR(record.weight * float(n) * source.pdf_light(p), 1.0f, 1e-3f) << count;
        // The shading point is the origin and the light plane is z = 2, so the squared distance is
        // x^2 + y^2 + 4, and the cosine with the +z normal is 2 over the distance.
        ASSERT_NEAR(record.distance, std::sqrt(p.x * p.x + p.y * p.y + 4.0f), 1e-4f);
        ASSERT_NEAR(record.dot_nl, 2.0f / record.distance, 1e-4f);
        // Maps [-1, 1] to bins 0 to 7. A coordinate of exactly 1 would give 8, so it is clamped
        // into the last bin.
        const int bx = std::min(bins - 1, int((p.x + 1.0f) * 0.5f * bins));
        const int by = std::min(bins - 1, int((p.y + 1.0f) * 0.5f * bins));
        observed[std::size_t(by * bins + bx)] += 1.0;
    }
    // Nothing is rejected, because the whole light lies above the horizon; the budget and the
    // number of records must therefore agree exactly.
    ASSERT_EQ(count, n);
    double chi2 = 0.0;
    for (int by = 0; by < bins; ++by)
        for (int bx = 0; bx < bins; ++bx) {
            // The density integrated over the bin: (x1^2 - x0^2) / 4 along x, uniform along y.
            const double x0 = 2.0 * bx / bins, x1 = 2.0 * (bx + 1) / bins;
            // The first column expects 8192 * 0.0625 / 4 / 8 = 16 points per bin and the last 8192
            // * 0.9375 / 4 / 8 = 240. Even the smallest expectation is large enough for the
            // chi-square approximation.
            const double expected = n * (x1 * x1 - x0 * x0) / 4.0 / bins;
            const double d = observed[std::size_t(by * bins + bx)] - expected;
            chi2 += d * d / expected;
        }
    // 63 degrees of freedom: 103.4 is the 0.999 quantile.
    EXPECT_LT(chi2, 103.4);
    EXPECT_EQ(bound.evaluator.calls, int(n));
}

// Rejected samples must still count in the divisor of the weight. Dividing by the number accepted
// instead would make a partly hidden light too bright.
TEST(Swrc_light_sampler, a_sample_budget_is_spent_whether_or_not_samples_arrive)
{
    // The shading point stands on the light's plane edge: about half the light lies below its
    // horizon (normal +x), so some of the four samples are rejected but still counted.
    Swrc_light_vector lights = collect_ramp_light(4.0f);
    // Only points with x > 0 are above the horizon. The ramp puts 1 - 0.5^2 = 0.75 of its density
    // there, so about three of the four samples are expected to survive; the bounds below ask for
    // at least one and fewer than four.
    Bound_sampler bound(&lights, Vector(0, 0, 1.999f), Vector(1, 0, 0));
    Light_sampler_options no_ibl;
    no_ibl.image_based_lighting = false;
    Swrc_light_sampler sampler(&lights, &bound.evaluator, nullptr, no_ibl);
    sampler.set_state(&bound.state, &bound.sampling);
    std::vector<Light_iterator_struct> got;
    Light_iterator_struct record;
    for (sampler.begin(); sampler.get_next(&record), record.valid;)
        got.push_back(record);
    ASSERT_GE(got.size(), 1u);
    ASSERT_LT(got.size(), 4u);
    for (const Light_iterator_struct& r : got) {
        const Vector p(r.point[0], r.point[1], r.point[2]);
        EXPECT_GT(r.dot_nl, 0.0f);
        // The factor is the full budget of 4, not got.size().
        EXPECT_NEAR(r.weight * 4.0f * lights[0].source->pdf_light(p), 1.0f, 1e-3f);
    }
    // The call that found nothing more keeps its number and leaves the sampler invalid.
    EXPECT_EQ(record.sample_number, std::uint32_t(got.size()));
    EXPECT_FALSE(bool(sampler));
}

// A record with a budget of one sample that shines down -z; fields not set here keep their
// defaults. The cases below change only what their rule depends on.
Swrc_light point_light(const Vector3f& position, std::uint32_t type = SWRC_POINT)
{
    Swrc_light l;
    l.type = type;
    l.position = position;
    l.direction = Vector3f(0, 0, -1);
    l.area_samples = 1;
    return l;
}

// Runs one light per case against a surface with normal +z and checks whether it is accepted. For
// accepted lights it also checks the record: a light without an area has weight 1, and its
// distance depends on the kind of light.
TEST(Swrc_light_sampler, rejection_rules_per_light_kind)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each case builds
        // its own record.
        Swrc_light (*make)();
        Vector point;
        bool accepted;
        // Compared only when the case is accepted, so rejected cases just put 0 here.
        float distance;
    };
    const Case cases[] = {
        {"point above", [] { return point_light(Vector3f(0, 0, 3)); }, Vector(0.0f), true, 3.0f},
        {"point below the horizon", [] { return point_light(Vector3f(0, 0, -3)); }, Vector(0.0f), false, 0},
        {"point closer than 0.001", [] { return point_light(Vector3f(0, 0, 0.0009f)); }, Vector(0.0f), false, 0},
        {"point beyond its limit",
         [] {
             // The light is 3 away and its limit is 2.5.
             Swrc_light l = point_light(Vector3f(0, 0, 3));
             l.distance_limit = 2.5f;
             return l;
         },
         Vector(0.0f), false, 0},
        // Spread 0.5: the cone's half angle is 60 degrees.
        {"spot inside its cone",
         [] {
             // From (0, 0, 3) to (1, 0, 0) the cosine with the light's axis is 3 / sqrt(10), about
             // 0.95, above the spread of 0.5.
             Swrc_light l = point_light(Vector3f(0, 0, 3), SWRC_SPOT);
             l.spread = 0.5f;
             return l;
         },
         Vector(1.0f, 0, 0), true, std::sqrt(10.0f)},
        {"spot outside its cone",
         [] {
             // From (0, 0, 1) to (2, 0, 0) the cosine is 1 / sqrt(5), about 0.45, just under the
             // spread of 0.5.
             Swrc_light l = point_light(Vector3f(0, 0, 1), SWRC_SPOT);
             l.spread = 0.5f;
             return l;
         },
         Vector(2.0f, 0, 0), false, 0},
        {"spot behind itself",
         [] {
             // The light points up while the surface lies below it, so the point is on its dark
             // side.
             Swrc_light l = point_light(Vector3f(0, 0, 3), SWRC_SPOT);
             l.direction = Vector3f(0, 0, 1);
             return l;
         },
         Vector(0.0f), false, 0},
        {"directional", [] { return point_light(Vector3f(5, 5, 5), SWRC_INFINITE); }, Vector(0.0f), true, -1.0f},
        {"planar in front",
         [] {
             // The distance of a planar light is measured along its direction. The straight line
             // to (7, 0, 0) is about 8.06 long and would exceed the limit of 5, but the distance
             // to the plane is 4, so the light is accepted.
             Swrc_light l = point_light(Vector3f(0, 0, 4), SWRC_PLANAR);
             l.distance_limit = 5;
             return l;
         },
         Vector(7.0f, 0, 0), true, 4.0f},
        {"planar behind",
         [] { return point_light(Vector3f(0, 0, -1), SWRC_PLANAR); }, Vector(0.0f), false, 0},
        {"planar beyond its limit",
         [] {
             // Here the plane distance of 4 is over the limit of 3.
             Swrc_light l = point_light(Vector3f(0, 0, 4), SWRC_PLANAR);
             l.distance_limit = 3;
             return l;
         },
         Vector(0.0f), false, 0},
    };
    for (const Case& c : cases) {
        Swrc_light_vector lights;
        lights.push_back(c.make());
        Bound_sampler bound(&lights, c.point);
        const std::vector<Light_iterator_struct> got = bound.all();
        // Fatal on a mismatch, since the checks below index got[0].
        ASSERT_EQ(got.size(), c.accepted ? 1u : 0u) << c.what;
        if (!c.accepted)
            continue;
        EXPECT_FLOAT_EQ(got[0].distance, c.distance) << c.what;
        EXPECT_FLOAT_EQ(got[0].weight, 1.0f) << c.what;
        EXPECT_FLOAT_EQ(got[0].contribution[0], 1.0f) << c.what;
        EXPECT_FLOAT_EQ(got[0].shadow[1], 0.5f) << c.what;
        const Vector d(got[0].direction[0], got[0].direction[1], got[0].direction[2]);
        EXPECT_NEAR(MATH::length(d), 1.0f, 1e-6f) << c.what;
        // With a +z normal the cosine is simply the z component of the unit direction.
        EXPECT_NEAR(got[0].dot_nl, d.z, 1e-6f) << c.what;
    }
}

// Without a cone the light below the surface is rejected. A cone around +x admits it, since its
// direction is only about 11 degrees off that axis, and its cosine stays negative. A cone around
// +z leaves it out again.
TEST(Swrc_light_sampler, a_cone_admits_samples_below_the_horizon)
{
    Swrc_light_vector lights;
    lights.push_back(point_light(Vector3f(1, 0, -0.2f)));
    Bound_sampler bound(&lights);
    EXPECT_TRUE(bound.all().empty());
    // The axis has length 2, so the test also covers a cone axis that is not normalized.
    bound.sampler.set_cone(Vector(2, 0, 0), 30.0f);
    const std::vector<Light_iterator_struct> got = bound.all();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_LT(got[0].dot_nl, 0.0f);
    bound.sampler.set_cone(Vector(0, 0, 1), 30.0f);
    EXPECT_TRUE(bound.all().empty());
}

TEST(Swrc_light_sampler, no_usable_light_gives_an_empty_selection)
{
    LOG::TESTING::Log_capture capture(0xFFF);
    Swrc_light_vector none;
    Bound_sampler empty(&none);
    EXPECT_TRUE(empty.all().empty());
    // A record without a sample budget (as the wire may bring one) gives no sample.
    Swrc_light_vector budgetless;
    budgetless.push_back(point_light(Vector3f(0, 0, 2)));
    budgetless[0].area_samples = 0;
    Bound_sampler zero(&budgetless);
    EXPECT_TRUE(zero.all().empty());
    // A light without an area gives a single sample however large its budget is, as repeated
    // samples would all be the same.
    budgetless[0].area_samples = 1000;
    Bound_sampler point_once(&budgetless);
    EXPECT_EQ(point_once.all().size(), 1u);
    // An environment record without an environment to sample, and an area light whose source
    // gives a density of 0 (edge-on): no sample, and never an infinite weight.
    class Zero_density : public Ramp_rectangle {
    public:
        // A budget of 3 on this source must yield nothing: the weight divides by the density, and
        // a density of 0 would make it infinite.
        Zero_density() : Ramp_rectangle(Vector(0, 0, 2), Vector(1, 0, 0), Vector(0, 1, 0), Vector(0, 0, -1), 1, 1) {}
        unsigned sample_light(const double*, Vector* point, Vector* normal, float* density) const override
        {
            *point = Vector(0, 0, 2);
            *normal = Vector(0, 0, -1);
            *density = 0.0f;
            return SWRCLIGHT::LIGHT_SAMPLE;
        }
    };
    // The budgets a hostile list may carry: passed over whole, not one rejection at a time.
    Swrc_light_vector lights(3);
    // Marked as environment, but the fixture below is given no environment sampler.
    lights[0].type = SWRC_INFINITE;
    lights[0].environment = true;
    lights[0].area_samples = 0xFFFFFFFFu;
    // An area shape without a source has nothing to draw points from. Stepping through its budget
    // one sample at a time would take over four billion rounds.
    lights[2] = point_light(Vector3f(0, 0, 2));
    lights[2].area_shape = AREA_SPHERE;
    lights[2].area_samples = 0xFFFFFFFFu;
    lights[1] = point_light(Vector3f(0, 0, 2));
    lights[1].area_shape = AREA_RECTANGLE;
    lights[1].area_samples = 3;
    lights[1].source.reset(new Zero_density);
    Bound_sampler bound(&lights);
    EXPECT_TRUE(bound.all().empty());
    // The samples are dropped before shading, so the evaluator is not called.
    EXPECT_EQ(bound.evaluator.calls, 0);
    // Without a bound state there are no lights at all.
    Swrc_light_sampler unbound(&lights, nullptr);
    Light_iterator_struct record;
    unbound.begin();
    unbound.get_next(&record);
    EXPECT_FALSE(record.valid);
}

// Uniform over the upper hemisphere, with density 1 / (2 pi) and constant radiance. The directions
// never point below a +z surface, so none is lost to the horizon.
class Constant_environment : public Environment_sampler {
public:
    bool sample_env(float u, float v, Vector* direction, float* density, Spectrum* radiance) override
    {
        ++calls;
        // A uniform z gives uniform solid angle on a sphere; u = 0.5 gives z = 0.5 and r of about
        // 0.87. The max keeps rounding from putting a negative number under the root.
        const float z = u, r = std::sqrt(std::max(0.0f, 1.0f - z * z)), phi = 6.2831853f * v;
        *direction = Vector(r * std::cos(phi), r * std::sin(phi), z);
        *density = 1.0f / 6.2831853f;
        *radiance = Spectrum(2.0f);
        return true;
    }
    int calls = 0;
};

TEST(Swrc_light_sampler, the_environment_is_sampled_only_with_image_based_lighting)
{
    Swrc_light_vector lights(1);
    lights[0].type = SWRC_INFINITE;
    lights[0].environment = true;
    lights[0].area_samples = 5;
    Constant_environment environment;
    Bound_sampler bound(&lights, Vector(0.0f), Vector(0, 0, 1), &environment);
    const std::vector<Light_iterator_struct> got = bound.all();
    ASSERT_EQ(got.size(), 5u);
    for (const Light_iterator_struct& r : got) {
        // One over budget times density: 2 pi / 5, about 1.257. The environment has no position,
        // so its distance is a very large constant.
        EXPECT_NEAR(r.weight, 6.2831853f / 5.0f, 1e-5f);
        EXPECT_EQ(r.distance, 1e36f);
    }
    Light_sampler_options off;
    off.image_based_lighting = false;
    Swrc_light_sampler sampler(&lights, &bound.evaluator, &environment, off);
    sampler.set_state(&bound.state, &bound.sampling);
    // The first sampler has already used the environment, so the check is that the count does not
    // grow from here.
    const int before = environment.calls;
    Light_iterator_struct record;
    sampler.begin();
    sampler.get_next(&record);
    EXPECT_FALSE(record.valid);
    EXPECT_EQ(environment.calls, before);
}

// With delta lights admitted both lights give a sample. With the switch off the infinite light at
// index 0 is passed over and the walk lands on index 1.
TEST(Swrc_light_sampler, admission_switches_skip_delta_lights)
{
    Swrc_light_vector lights;
    lights.push_back(point_light(Vector3f(0, 0, 1), SWRC_INFINITE));
    lights[0].source.reset(new SWRCLIGHT::Infinite_light(SHADER::Vector(0, 0, -1)));
    lights.push_back(point_light(Vector3f(0, 0, 2)));
    Bound_sampler bound(&lights);
    EXPECT_EQ(bound.all().size(), 2u);
    Light_iterator_struct record;
    bound.sampler.begin();
    bound.sampler.get_iterator().admit_delta = false;
    // Restarts the iterator after the switch is cleared, so its first light is chosen under the
    // new setting.
    bound.sampler.get_iterator().start(&lights);
    bound.sampler.get_next(&record);
    ASSERT_TRUE(record.valid);
    EXPECT_EQ(bound.sampler.get_current_light(), 1u);
}

// The direction comes from the BSDF and the light is found by intersecting it. Straight up from
// the origin the ray meets the ramp light at its centre, 2 away, so the expected values can be
// worked out by hand.
TEST(Swrc_light_sampler, bsdf_sampled_directions_find_the_area_light)
{
    // A BSDF that always samples straight up with density 2.
    class Up : public SHADER::Brdf {
    public:
        void eval(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const Vector&, const Vector&, Spectrum*,
                  bool, unsigned) const override {}
        void eval_simd(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const Vector&, const Vector*, Spectrum*,
                       const unsigned*, unsigned, bool) const override {}
        void eval_simd(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const Vector&, const Vector*, Spectrum*,
                       unsigned, bool, unsigned) const override {}
        Spectrum eval_hemi(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const Vector&, SAMP::Sample_sequence*,
                           unsigned, bool, unsigned) const override { return Spectrum(0.0f); }
        void eval_hemi_simd(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const Vector&,
                            SAMP::Sample_sequence**, unsigned, Spectrum*, const unsigned*, unsigned,
                            bool) const override {}
        float pdf(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const Vector&, const Vector&, bool,
                  unsigned) const override { return 2.0f; }
        void pdf_simd(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const Vector&, const Vector*, float*,
                      const unsigned*, unsigned, bool) const override {}
        void pdf_simd(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const Vector&, const Vector*, float*,
                      unsigned, bool, unsigned) const override {}
        // Reports the same density, 2, as pdf does. The BSDF value is the weight times the
        // density, 0.25 * 2 = 0.5.
        unsigned sample(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const Vector&, Vector* dir, double*,
                        Spectrum* weight, float* pdf, bool, unsigned) const override
        {
            *dir = Vector(0, 0, 1);
            *weight = Spectrum(0.25f);
            *pdf = 2.0f;
            return SHADER::DIFFUSE_REFLECTION;
        }
        void sample_simd(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const Vector&, Vector*, double*,
                         Spectrum*, float*, unsigned*, const unsigned*, unsigned, bool) const override {}
        void sample_simd(const SHADER::Brdf_geom&, const SHADER::Brdf_state&, const Vector&, Vector*, double*,
                         Spectrum*, float*, unsigned*, unsigned, bool, unsigned) const override {}
    } up;
    SHADER::Brdf_geom geom{};
    SHADER::Brdf_state bsdf_state;
    Bsdf_sample_request request;
    request.bsdf = &up;
    request.geom = &geom;
    request.state = &bsdf_state;
    // Matches the event that sample returns.
    request.mask = SHADER::DIFFUSE_REFLECTION;
    Swrc_light_vector lights = collect_ramp_light(1.0f);
    Bound_sampler bound(&lights);
    bound.sampler.set_bsdf_request(&request);
    const std::vector<Light_iterator_struct> got = bound.all();
    ASSERT_GE(got.size(), 1u);
    EXPECT_NEAR(got[0].point[2], 2.0f, 1e-6f);
    EXPECT_NEAR(got[0].distance, 2.0f, 1e-6f);
    EXPECT_NEAR(bound.sampler.get_bsdf_value()[0], 0.5f, 1e-6f);
    // The BSDF's density per solid angle, times both cosines (1) over the squared distance.
    EXPECT_NEAR(bound.sampler.get_light_pdf(), 2.0f / 4.0f, 1e-6f);
    // One sample over a density of 0.5 per area gives 2. The light's own density at its centre is
    // 0.25 and would give 4, so this shows that the BSDF's density is the one used.
    EXPECT_NEAR(got[0].weight, 2.0f, 1e-5f);
}

// Binding the same state twice must count it once. Copy construction leaves the new sampler
// without a state, while assignment takes a counted reference of its own.
TEST(Swrc_light_sampler, holds_its_state_counted_and_copies_hold_none)
{
    Swrc_light_vector lights;
    lights.push_back(point_light(Vector3f(0, 0, 2)));
    Point_state state(Vector(0.0f), Vector(0, 0, 1));
    SWRCLIB::Swrclib_sampling_context sampling;
    {
        // The inner block ends the samplers' lives before the last check, so that their
        // destructors must have given back what they held.
        Swrc_light_sampler sampler(&lights, nullptr);
        sampler.set_state(&state, &sampling);
        sampler.set_state(&state, &sampling);
        EXPECT_EQ(state.count, 1);
        Swrc_light_sampler copy(sampler);
        EXPECT_EQ(copy.get_state(), nullptr);
        Swrc_light_sampler assigned(&lights, nullptr);
        assigned = sampler;
        EXPECT_EQ(state.count, 2);
        assigned.clear();
        EXPECT_EQ(state.count, 1);
    }
    EXPECT_EQ(state.count, 0);
}

} // namespace
} // namespace SWRC
} // namespace QV

namespace QV {
namespace SWRC {
namespace {

// A disc of radius r around `centre` facing -z, sampled uniformly by area.
class Uniform_disc : public SWRCLIGHT::Light {
public:
    // m_area is set here because both the density and the sampling rely on it.
    Uniform_disc(const Vector& centre, float r) : m_centre(centre), m_r(r) { m_area = 3.14159265f * r * r; }
    unsigned sample_light(const double* u, Vector* point, Vector* normal, float* density) const override
    {
        // The area inside a radius grows with its square, so the square root spreads the points
        // evenly over the disc.
        const float radius = m_r * float(std::sqrt(u[0])), phi = 6.2831853f * float(u[1]);
        *point = m_centre + Vector(radius * std::cos(phi), radius * std::sin(phi), 0.0f);
        *normal = Vector(0, 0, -1);
        *density = 1.0f / m_area;
        return SWRCLIGHT::LIGHT_SAMPLE;
    }
    float pdf_light(const Vector&) const override { return 1.0f / m_area; }
    bool intersect(const RDIFF::Ray&, float, float, float*, Vector*, Vector*) const override { return false; }

private:
    Vector m_centre;
    float m_r;
};

// Sums the sampler's records into an irradiance and compares it with pi r^2 / (r^2 + d^2). For r =
// d = 1 that is pi / 2, about 1.571. The three cases cover a light of moderate, small and large
// apparent size.
TEST(Swrc_light_sampler, a_unit_radiance_disc_on_axis_gives_its_closed_form_irradiance)
{
    struct Case {
        float r, d;
    } cases[] = {{1.0f, 1.0f}, {0.5f, 2.0f}, {2.0f, 0.5f}};
    for (const Case& c : cases) {
        Swrc_light_vector lights(1);
        lights[0].type = SWRC_POINT;
        lights[0].area_shape = AREA_DISC;
        lights[0].area_samples = 4096;
        lights[0].position = Vector3f(0, 0, c.d);
        // The source carries the geometry that is sampled, so its centre has to agree with the
        // record's position.
        lights[0].source.reset(new Uniform_disc(Vector(0, 0, c.d), c.r));
        Bound_sampler bound(&lights);
        double irradiance = 0.0;
        for (const Light_iterator_struct& s : bound.all()) {
            // E = sum of L cos(surface) cos(light) / d^2 / density, the density in the weight.
            const float cos_light = s.direction[2];
            irradiance += double(s.weight) * s.dot_nl * cos_light / (double(s.distance) * s.distance);
        }
        const double expected = 3.14159265 * c.r * c.r / (c.r * c.r + c.d * c.d);
        EXPECT_NEAR(irradiance, expected, 0.01 * expected) << c.r << " " << c.d;
    }
}

} // namespace
} // namespace SWRC
} // namespace QV
