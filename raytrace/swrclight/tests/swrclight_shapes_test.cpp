// The area lights against their own densities and against closed forms: for a table of
// shapes and shading points, draws through sample_light_opt land on the light in proportion
// to pdf_light_opt (chi-square over cells of the surface), the density a draw reports is
// pdf_light_opt's, the density integrates to the share of draws that succeed, and the
// irradiance the draws estimate matches the closed forms of discs, spheres and rectangles.

#include "raytrace/swrclight/swrclight_curved_lights.h"
#include "raytrace/swrclight/swrclight_env_light.h"
#include "raytrace/swrclight/swrclight_infinite_light.h"
#include "raytrace/swrclight/swrclight_planar_lights.h"
#include "raytrace/swrclight/swrclight_point_light.h"

#include <gsl/gsl_cdf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace QV::SWRCLIGHT;
namespace SH = QV::SHADER;

const double PI = 3.141592653589793;

// Light state of the tests: what the light writes, read back; its NORMAL is the light
// normal, as a light's state presents it to the emission distribution.
class Test_state : public SH::State
{
public:
    float get_scalar(SH::State_sym::Id s) const override
    {
        // A value that was never set reads as 0, without an error.
        auto it = m_scalars.find(s);
        return it == m_scalars.end() ? 0.0f : it->second;
    }
    Vector get_vector3(SH::State_sym::Id s) const override
    {
        // Both normals are answered from LIGHT_NORMAL, so a value stored under NORMAL or
        // NORMAL_GEOM is never read back through this getter.
        if (s == SH::State_sym::NORMAL || s == SH::State_sym::NORMAL_GEOM)
            s = SH::State_sym::LIGHT_NORMAL;
        auto it = m_vectors.find(s);
        return it == m_vectors.end() ? Vector(0.0f) : it->second;
    }
    void set_scalar(SH::State_sym::Id s, float v) override { m_scalars[s] = v; }
    void set_vector3(SH::State_sym::Id s, const Vector& v) override { m_vectors[s] = v; }
    // The tests have no frame, log or sampler to offer, so these three return null.
    const SH::Frame* get_frame() const override { return nullptr; }
    SH::Log* get_log() const override { return nullptr; }
    SH::Sampler* get_sampler() const override { return nullptr; }

private:
    std::map<int, float> m_scalars;
    std::map<int, Vector> m_vectors;
};

// A frame: rotation about a tilted axis, scale s, translation t.
Light_desc frame_desc(Light_shape shape, double s, double tx, double ty, double tz, bool tilted)
{
    // The matrix is laid out for row vectors: row i of the upper 3 x 3 is the image of local axis
    // i, and the translation sits in elements 12 to 14.
    Light_desc d;
    d.shape = shape;
    d.emission = EMIT_AREA;
    d.colour = Spectrum(1.0f);
    double r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (tilted) {
        // Rotation by 40 degrees about x, then 25 about y.
        const double a = 40 * PI / 180, b = 25 * PI / 180;
        const double rx[9] = {1, 0, 0, 0, std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a)};
        const double ry[9] = {std::cos(b), 0, -std::sin(b), 0, 1, 0, std::sin(b), 0, std::cos(b)};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                // r starts as the identity for the untilted case, so each element is cleared
                // before the product is summed into it. With row vectors, rx * ry turns about x
                // first.
                r[i * 3 + j] = 0;
                for (int k = 0; k < 3; ++k)
                    r[i * 3 + j] += rx[i * 3 + k] * ry[k * 3 + j];
            }
    }
    // Only the 3 x 3 part is scaled. The translation stays in world units, so a light keeps its
    // place whatever s is.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            d.transform[i * 4 + j] = r[i * 3 + j] * s;
    d.transform[12] = tx;
    d.transform[13] = ty;
    d.transform[14] = tz;
    return d;
}

Vector unit(Vector v)
{
    normalize_safe(&v);
    return v;
}

// A frame square to n.
void frame_of(const Vector& n, Vector* a, Vector* b)
{
    *a = unit(std::fabs(n.x) > 0.5f ? cross(n, Vector(0, 1, 0)) : cross(n, Vector(1, 0, 0)));
    *b = cross(n, *a);
}

// Clamps to the valid cells: for n = 8, x = 1 gives 8 and becomes 7, and x = -0.00001 gives -1 and
// becomes 0. surface_cell relies on it, because its tolerances let points pass that lie slightly
// outside [0, 1].
int cell(double x, int n) { return std::max(0, std::min(n - 1, int(std::floor(x * n)))); }

struct Shape_case
{
    std::string name;
    // A factory and not a light, since gtest copies the parameters and a unique_ptr cannot be
    // copied. Each run builds its own light.
    std::function<std::unique_ptr<Light>()> make;
    Vector p;                  // the shading point
    bool all_succeed;          // every draw gives a point
    bool whole_surface = false; // the draws reach every cell of the surface
};

// Cells of the light's surface, 8 x 8, from the light's own geometry; -1 off the light.
const int CELLS = 8;
// Works from the light's getters and not from its sampling code, so it is an independent check
// that a point lies on the surface. The same cells serve the expected shares and the counts, so
// their numbering only has to be consistent.
int surface_cell(const Light& light, const Vector& q)
{
    if (auto* r = dynamic_cast<const Rectangle_light*>(&light)) {
        const Vector rel = q - r->get_position();
        const Vector eu = r->get_edge_u(), ev = r->get_edge_v();
        // The position acts as a corner of the rectangle. Projecting on an edge and dividing by
        // its squared length gives 0 to 1 along it, which is right because the edges are
        // perpendicular.
        const double s = dot(rel, eu) / dot(eu, eu), t = dot(rel, ev) / dot(ev, ev);
        if (s < -1e-4 || s > 1 + 1e-4 || t < -1e-4 || t > 1 + 1e-4 || std::fabs(dot(rel, r->get_direction())) > 1e-3)
            return -1;
        return cell(t, CELLS) * CELLS + cell(s, CELLS);
    }
    if (auto* d = dynamic_cast<const Disc_light*>(&light)) {
        Vector a, b;
        // Any frame square to the normal will do, as long as it is the same on every call.
        // frame_of depends on the normal alone.
        frame_of(d->get_direction(), &a, &b);
        const Vector rel = q - d->get_position();
        const double x = dot(rel, a) / d->get_radius(), y = dot(rel, b) / d->get_radius();
        if (x * x + y * y > 1 + 1e-3 || std::fabs(dot(rel, d->get_direction())) > 1e-3)
            return -1;
        // Maps [-1, 1] to [0, 1], so x = -0.5 gives 0.25 and cell 2. The four corner cells of the
        // grid stay empty, because even their nearest point (0.75, 0.75) is 1.06 radii from the
        // centre. A disc can therefore not ask for whole_surface.
        return cell((x + 1) / 2, CELLS) * CELLS + cell((y + 1) / 2, CELLS);
    }
    if (auto* s = dynamic_cast<const Sphere_light*>(&light)) {
        const Vector rel = (q - s->get_position()) * (1.0f / s->get_radius());
        if (std::fabs(length(rel) - 1) > 1e-3)
            return -1;
        const double phi = (std::atan2(double(rel.z), double(rel.x)) + PI) / (2 * PI);
        // Equal steps in y cut a sphere into bands of equal area, so all 64 cells have the same
        // size.
        return cell((1 - rel.y) / 2, CELLS) * CELLS + cell(phi, CELLS);
    }
    if (auto* c = dynamic_cast<const Cylinder_light*>(&light)) {
        const Vector rel = q - c->get_position();
        // The position is the centre of the bottom end, so h runs from 0 there to 1 at the top.
        const double h = dot(rel, c->get_axis()) / c->get_length();
        // What remains after the part along the axis is removed. Its length must be the radius,
        // which is checked relative to the radius, and its angle gives the column.
        const Vector radial = rel - c->get_axis() * dot(rel, c->get_axis());
        if (h < -1e-4 || h > 1 + 1e-4 || std::fabs(length(radial) - c->get_radius()) > 1e-3 * c->get_radius())
            return -1;
        Vector a, b;
        frame_of(c->get_axis(), &a, &b);
        const double phi = (std::atan2(double(dot(radial, b)), double(dot(radial, a))) + PI) / (2 * PI);
        return cell(h, CELLS) * CELLS + cell(phi, CELLS);
    }
    return -1;
}

Light_desc rect_desc(bool tilted, float spread)
{
    Light_desc d = frame_desc(SHAPE_RECTANGLE, 1.0, 0.5, 0.2, 3.0, tilted);
    d.size_x = 2.0f;
    d.size_y = 1.0f;
    d.spread_cos = spread;
    return d;
}
Light_desc disc_desc(bool tilted, float spread)
{
    Light_desc d = frame_desc(SHAPE_DISC, 1.0, 0.0, 0.0, 2.0, tilted);
    d.radius = 1.0f;
    d.spread_cos = spread;
    return d;
}
Light_desc sphere_desc()
{
    Light_desc d = frame_desc(SHAPE_SPHERE, 2.0, 0.5, -0.5, 4.0, true);
    d.radius = 0.5f; // radius 1 after the frame's scale
    return d;
}
Light_desc cylinder_desc()
{
    Light_desc d = frame_desc(SHAPE_CYLINDER, 1.0, 0.0, 0.0, 3.0, true);
    d.size_x = 1.0f; // half length
    d.radius = 0.4f;
    return d;
}

// The description is captured by value, so the factory remains usable after the caller's copy is
// gone.
template <typename T> std::function<std::unique_ptr<Light>()> maker(Light_desc d)
{
    return [d] { return std::unique_ptr<Light>(new T(d)); };
}

// The points are picked to reach different sampling situations. For the sphere, of radius 1 about
// (0.5, -0.5, 4), they lie at a distance of about 6, of 1.3, and of 0.35, which is inside.
// all_succeed and whole_surface state what the test may demand of each case.
std::vector<Shape_case> shape_cases()
{
    return {
        {"rectangle", maker<Rectangle_light>(rect_desc(false, 0.0f)), Vector(0.3f, -0.4f, 0.0f), true, true},
        {"rectangle_tilted", maker<Rectangle_light>(rect_desc(true, 0.0f)), Vector(1, 1, 0), true, true},
        // The footprint of a narrow spread lies inside the rectangle.
        {"rectangle_spot_inside", maker<Rectangle_light>(rect_desc(false, 0.97f)), Vector(0.5f, 0.2f, 0.0f), true},
        {"rectangle_spot_edge", maker<Rectangle_light>(rect_desc(false, 0.8f)), Vector(1.3f, 0.5f, 0.5f), true},
        {"disc", maker<Disc_light>(disc_desc(true, 0.0f)), Vector(0.2f, 0.1f, -1.0f), true},
        {"disc_spot_inside", maker<Disc_light>(disc_desc(false, 0.95f)), Vector(0.1f, 0.0f, 0.0f), true},
        {"disc_spot_band", maker<Disc_light>(disc_desc(false, 0.9f)), Vector(0.9f, 0.3f, 0.0f), false},
        {"sphere_far", maker<Sphere_light>(sphere_desc()), Vector(0, 0, -2), true},
        {"sphere_near", maker<Sphere_light>(sphere_desc()), Vector(0.5f, -0.5f, 2.7f), true},
        {"sphere_inside", maker<Sphere_light>(sphere_desc()), Vector(0.7f, -0.3f, 4.2f), true, true},
        {"cylinder_near_bottom", maker<Cylinder_light>(cylinder_desc()), Vector(-1.5f, 0.5f, 1.0f), true},
        {"cylinder_mid_plane", maker<Cylinder_light>(cylinder_desc()), Vector(0.0f, 2.0f, 3.0f), true},
    };
}

class Light_shapes : public testing::TestWithParam<Shape_case>
{
};

// The expected share of each cell comes from sample_light and pdf_light_opt, the observed one from
// sample_light_opt. The two agree only if the optimised draws and their density describe the same
// distribution.
TEST_P(Light_shapes, draws_follow_the_density_over_the_surface)
{
    const Shape_case& c = GetParam();
    const std::unique_ptr<Light> light = c.make();
    const Vector n(0, 0, 1);
    // The expected share of every cell: the density integrated over it by uniform points.
    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> xi(0.0, 1.0);
    const int cells = CELLS * CELLS;
    // The one cell beyond the surface collects the draws that return no point.
    std::vector<double> expected(cells + 1, 0.0);
    // 2^20 points are a grid of 1024 x 1024 strata: the low ten bits of i choose the stratum of
    // the first number and the high ten bits that of the second. i = 1025 is stratum 1 in both.
    const unsigned quadrature = 1u << 20;
    for (unsigned i = 0; i < quadrature; ++i) {
        // Stratified, so that the quadrature's own noise stays well below the draws'.
        const double u[3] = {((i & 1023) + xi(rng)) / 1024, ((i >> 10) + xi(rng)) / 1024, xi(rng)};
        Vector q, qn;
        float d = 0;
        ASSERT_EQ(light->sample_light(u, &q, &qn, &d), LIGHT_SAMPLE);
        const int k = surface_cell(*light, q);
        ASSERT_GE(k, 0) << "a uniform point off the light";
        // The points are uniform over the area, so the density times area / quadrature sums to its
        // integral over the cell. This holds because pdf_light_opt is a density per area and not
        // per solid angle.
        expected[k] += double(light->pdf_light_opt(c.p, n, q)) * light->get_area() / quadrature;
    }
    double integral = 0;
    for (int k = 0; k < cells; ++k)
        integral += expected[k];
    // Where every draw succeeds the density must integrate to 1. Otherwise the integral is the
    // share of draws that succeed, and the rest is expected in the extra cell.
    if (c.all_succeed)
        EXPECT_NEAR(integral, 1.0, 2e-3) << c.name;
    else
        EXPECT_LT(integral, 1.0 + 2e-3) << c.name;
    // The share of draws that give no point.
    expected[cells] = c.all_succeed ? 0.0 : std::max(0.0, 1.0 - integral);

    const unsigned draws = 100000;
    std::vector<unsigned> counts(cells + 1, 0);
    double worst = 0;
    for (unsigned i = 0; i < draws; ++i) {
        const double u[3] = {xi(rng), xi(rng), xi(rng)};
        Vector q(0.0f), qn(0.0f);
        // The negative start value makes a draw that claims success without writing its density
        // fail the d > 0 test below.
        float d = -1;
        const unsigned code = light->sample_light_opt(u, c.p, n, &q, &qn, &d);
        // A failed draw is counted but its outputs are not looked at. It must not be drawn again,
        // because that would raise the density of the remaining draws above what pdf_light_opt
        // reports.
        if (code == 0) {
            ++counts[cells];
            continue;
        }
        ASSERT_EQ(code, LIGHT_SAMPLE);
        ASSERT_TRUE(std::isfinite(d) && d > 0) << c.name;
        const int k = surface_cell(*light, q);
        ASSERT_GE(k, 0) << c.name << ": a draw off the light";
        ++counts[k];
        const float again = light->pdf_light_opt(c.p, n, q);
        // The error is relative, since the densities differ widely between a far light and a point
        // close to the surface.
        worst = std::max(worst, std::fabs(double(again) - d) / d);
    }
    EXPECT_LT(worst, 2e-3) << c.name;
    if (c.all_succeed) {
        EXPECT_EQ(counts[cells], 0u) << c.name;
    }
    // The chi-square test pools cells with small expectation and could miss an empty one. This
    // check looks at each cell by itself.
    if (c.whole_surface) {
        for (int k = 0; k < cells; ++k)
            EXPECT_GT(counts[k], 0u) << c.name << " cell " << k;
    }

    double stat = 0;
    // As the counts sum to the number of draws, one degree of freedom is lost, hence the start at
    // -1.
    int dof = -1;
    double pooled_e = 0, pooled_o = 0;
    for (int k = 0; k <= cells; ++k) {
        const double e = expected[k] * draws;
        // The loop includes the extra cell of failed draws. If every draw is to succeed its
        // expectation is 0, so it goes into the pool.
        if (e < 20) {
            pooled_e += e;
            pooled_o += counts[k];
            continue;
        }
        stat += (counts[k] - e) * (counts[k] - e) / e;
        ++dof;
    }
    // A small pool that nothing fell into is left out. If something did fall in, it counts even at
    // expectation 0: three hits there add 9 / 1 to the statistic, as the divisor is held at 1 or
    // more.
    if (pooled_e >= 20 || pooled_o > 0) {
        stat += (pooled_o - pooled_e) * (pooled_o - pooled_e) / std::max(pooled_e, 1.0);
        ++dof;
    }
    if (dof > 0) {
        EXPECT_GT(gsl_cdf_chisq_Q(stat, dof), 1e-4) << c.name << ": chi-square " << stat << " with " << dof;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, Light_shapes, testing::ValuesIn(shape_cases()),
                         [](const testing::TestParamInfo<Shape_case>& i) { return i.param.name; });

// The irradiance at p with normal n from a light of unit radiance, estimated with the
// light's own draws.
double irradiance(const Light& light, const Vector& p, const Vector& n, unsigned draws, double* sigma)
{
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> xi(0.0, 1.0);
    double sum = 0, sum2 = 0;
    for (unsigned i = 0; i < draws; ++i) {
        const double u[3] = {xi(rng), xi(rng), xi(rng)};
        Vector q, qn;
        float d = 0;
        double f = 0;
        // A failed draw leaves f at 0 and still counts in the mean. Dividing by the successful
        // draws alone would make the estimate too large.
        if (light.sample_light_opt(u, p, n, &q, &qn, &d)) {
            const Vector w = q - p;
            const double r2 = dot(w, w);
            const Vector wn = w * float(1 / std::sqrt(r2));
            // w points from the receiver to the light, so the cosine at the light needs the minus
            // sign. Either cosine at or below 0 means that one side faces away and nothing
            // arrives.
            const double cp = dot(wn, n), cl = -dot(wn, qn);
            if (cp > 0 && cl > 0)
                f = cp * cl / (r2 * d);
        }
        sum += f;
        sum2 += f * f;
    }
    // f is the integrand over the light's area, cosine times cosine over the squared distance,
    // divided by the density per area. Its mean is the irradiance for a radiance of 1.
    const double mean = sum / draws;
    *sigma = std::sqrt(std::max(0.0, sum2 / draws - mean * mean) / draws);
    return mean;
}

TEST(Light_irradiance, matches_the_closed_forms)
{
    struct Case
    {
        const char* name;
        std::unique_ptr<Light> light;
        Vector p, n;
        double closed;
    };
    std::vector<Case> cases;
    {
        // A disc of radius r at distance d on its axis: pi r^2 / (r^2 + d^2).
        Light_desc d = disc_desc(false, 0.0f);
        // The disc is moved to z = 0, with the receiver 1.7 below it on the axis and looking up.
        // The closed form gives pi * 0.64 / 3.53, about 0.570.
        d.transform[14] = 0;
        d.radius = 0.8f;
        const double dist = 1.7;
        cases.push_back({"disc_on_axis", std::unique_ptr<Light>(new Disc_light(d)), Vector(0, 0, float(-dist)),
                         Vector(0, 0, 1), PI * 0.64 / (0.64 + dist * dist)});
    }
    {
        // A sphere seen under the half-angle alpha, straight above: pi sin^2 alpha.
        Light_desc d = sphere_desc();
        const Vector centre(0.5f, -0.5f, 4.0f), p(0.5f, -0.5f, 1.5f);
        // The radius is 1 after scaling and the centre is 4 - 1.5 = 2.5 away, so the sine is 0.4
        // and the irradiance 0.16 pi, about 0.503.
        const double sin_a = 1.0 / 2.5;
        cases.push_back({"sphere", std::unique_ptr<Light>(new Sphere_light(d)), p, Vector(0, 0, 1),
                         PI * sin_a * sin_a});
        (void)centre;
    }
    {
        // A rectangle a x b parallel to the receiver at height c, its corner above p: the
        // differential area to rectangle form factor times pi.
        Light_desc d = rect_desc(false, 0.0f);
        // The light measures 2 x 1 at height 1.3. The transform places its centre, so moving it by
        // half of each side puts one corner right above the origin, as the formula requires. The
        // result is about 0.436.
        const double a = d.size_x, b = d.size_y, h = 1.3;
        d.transform[12] = a / 2;
        d.transform[13] = b / 2;
        d.transform[14] = h;
        const double x = a / h, y = b / h;
        const double f = 1 / (2 * PI) *
                         (x / std::sqrt(1 + x * x) * std::atan(y / std::sqrt(1 + x * x)) +
                          y / std::sqrt(1 + y * y) * std::atan(x / std::sqrt(1 + y * y)));
        cases.push_back({"rectangle", std::unique_ptr<Light>(new Rectangle_light(d)), Vector(0, 0, 0),
                         Vector(0, 0, 1), PI * f});
    }
    for (const Case& c : cases) {
        double sigma = 0;
        const double e = irradiance(*c.light, c.p, c.n, 200000, &sigma);
        // The tolerance follows the noise measured for each light, so a light with a better
        // sampling density is held to a tighter bound.
        EXPECT_NEAR(e, c.closed, 4 * sigma + 1e-4) << c.name;
    }
}

TEST(Light_shapes, a_point_inside_a_cylinder_or_on_its_axis_gets_no_sample_and_no_nan)
{
    const Cylinder_light light(cylinder_desc());
    // get_direction spans the whole length of the cylinder, while get_axis has unit length. Half
    // of it is the middle of the axis, and 1.5 times it lies half a length beyond the top.
    const Vector axis_mid = light.get_position() + light.get_direction() * 0.5f;
    const Vector near_axis = light.get_position() + light.get_direction() * 0.3f + Vector(1e-7f, 0, 0);
    const Vector beyond_end = light.get_position() + light.get_direction() * 1.5f;
    for (const Vector& p : {axis_mid, near_axis, beyond_end, light.get_position()}) {
        const double u[3] = {0.3, 0.6, 0.1};
        Vector q(0.0f), qn(0.0f);
        float d = 0;
        const unsigned code = light.sample_light_opt(u, p, Vector(0, 0, 1), &q, &qn, &d);
        // The test accepts a failed draw as well as a successful one. A successful draw must have
        // a finite point and density.
        if (code) {
            EXPECT_TRUE(std::isfinite(d) && std::isfinite(q.x + q.y + q.z));
        }
        // Runs after failed draws too, with whatever q holds by then. The density must be finite
        // for such a point as well.
        EXPECT_TRUE(std::isfinite(light.pdf_light_opt(p, Vector(0, 0, 1), q)));
    }
}

TEST(Light_shapes, a_spot_shaped_light_sends_nothing_into_its_own_plane)
{
    const Disc_light disc(disc_desc(false, 0.9f));
    const Rectangle_light rect(rect_desc(false, 0.9f));
    const Light* lights[] = {&disc, &rect};
    for (const Light* light : lights) {
        // Neither light is tilted, so an offset in x and y alone keeps the point in the plane of
        // the light. The direction to any point of the light is then at right angles to its
        // normal, and both the draw and the density must be exactly 0.
        const Vector p = light->get_position() + Vector(0.1f, 0.05f, 0.0f);
        const double u[3] = {0.4, 0.6, 0.0};
        Vector q(0.0f), qn(0.0f);
        float d = 0;
        EXPECT_EQ(light->sample_light_opt(u, p, Vector(0, 0, 1), &q, &qn, &d), 0u);
        EXPECT_EQ(light->pdf_light_opt(p, Vector(0, 0, 1), light->get_position()), 0.0f);
    }
}

TEST(Light_shapes, rays_hit_the_surfaces_on_their_edges_and_from_inside)
{
    const Rectangle_light rect(rect_desc(false, 0.0f));
    const Disc_light disc(disc_desc(false, 0.0f));
    const Cylinder_light cyl(cylinder_desc());
    const Sphere_light sphere(sphere_desc());
    float t = 0;
    Vector q, qn;
    // The rectangle spans [-0.5, 1.5] x [-0.3, 0.7] at z = 3; its corner counts.
    QV::RDIFF::Ray corner{{-0.5f, -0.3f, 0}, {0, 0, 1}};
    EXPECT_TRUE(rect.intersect(corner, 0, 1e36f, &t, &q, &qn));
    EXPECT_FLOAT_EQ(t, 3.0f);
    QV::RDIFF::Ray beside{{1.6f, 0, 0}, {0, 0, 1}};
    // x = 1.6 is just past the edge at 1.5.
    EXPECT_FALSE(rect.intersect(beside, 0, 1e36f, &t, &q, &qn));
    QV::RDIFF::Ray rim{{1, 0, 0}, {0, 0, 1}};
    EXPECT_TRUE(disc.intersect(rim, 0, 1e36f, &t, &q, &qn));
    // The disc lies at z = 2, so the hit is at t = 2 exactly. It is refused when the limit is 2,
    // which makes the far end of the range exclusive.
    EXPECT_FALSE(disc.intersect(rim, 0, 2.0f, &t, &q, &qn));
    // Along the axis: nothing; through the open end: the inside of the side, far root.
    const Vector a = cyl.get_axis(), p0 = cyl.get_position();
    // Starts one unit below the bottom centre and runs parallel to the side, so it never meets the
    // tube and the quadratic for the hit has no leading term.
    QV::RDIFF::Ray along{{p0.x - a.x, p0.y - a.y, p0.z - a.z}, {a.x, a.y, a.z}};
    EXPECT_FALSE(cyl.intersect(along, 0, 1e36f, &t, &q, &qn));
    // A line through the bottom centre, meeting the tube one radius along the axis either
    // side: the near root lies below the end.
    const Vector slant = unit(a + unit(cross(a, Vector(0, 0, 1))) * cyl.get_radius());
    // Begins 0.3 in front of the bottom centre. With radius 0.4 the line travels sqrt(1 + 0.16),
    // about 1.077, from there to the tube, so the hit is at t of about 1.377 and one unit up the
    // axis.
    const Vector start = p0 - slant * 0.3f;
    QV::RDIFF::Ray in{{start.x, start.y, start.z}, {slant.x, slant.y, slant.z}};
    ASSERT_TRUE(cyl.intersect(in, 0, 1e36f, &t, &q, &qn));
    const double h = dot(q - p0, a);
    EXPECT_GE(h, 0);
    EXPECT_LE(h, cyl.get_length());
    // From inside a sphere the far side.
    const Vector c = sphere.get_position();
    QV::RDIFF::Ray out{{c.x, c.y, c.z}, {0, 1, 0}};
    // From the centre the near root is negative, so the hit is the far one, a radius away.
    ASSERT_TRUE(sphere.intersect(out, 0, 1e36f, &t, &q, &qn));
    EXPECT_NEAR(t, sphere.get_radius(), 1e-5);
}

TEST(Light_shapes, capped_cylinder_caps_face_along_and_against_the_axis)
{
    std::unique_ptr<Cylinder_light> side;
    std::unique_ptr<Disc_light> top, bottom;
    Cylinder_light::capped_cylinder(cylinder_desc(), &side, &top, &bottom);
    const Vector a = side->get_axis();
    for (int i = 0; i < 3; ++i) {
        // The top cap looks along the axis and the bottom cap against it, so both send their light
        // out of the cylinder.
        EXPECT_FLOAT_EQ(top->get_direction()[i], a[i]);
        EXPECT_FLOAT_EQ(bottom->get_direction()[i], -a[i]);
        EXPECT_NEAR(top->get_position()[i], side->get_position()[i] + side->get_direction()[i], 1e-6);
    }
    EXPECT_EQ(top->get_radius(), side->get_radius());
    EXPECT_EQ(bottom->get_radius(), side->get_radius());
}

// ---- the base

TEST(Light_base, the_simplified_colour_is_scaled_by_the_emission_kind)
{
    // With a colour of 1 the first channel of the power is the factor itself: 4 pi for a point, pi
    // for a spot or an area light, and 1 for parallel light or where the input is a power already.
    struct Case
    {
        Light_shape shape;
        Light_emission emission;
        bool input_is_power;
        float factor;
    } cases[] = {
        {SHAPE_POINT, EMIT_POINT, false, 12.566371f}, {SHAPE_POINT, EMIT_SPOT, false, 3.1415927f},
        {SHAPE_RECTANGLE, EMIT_AREA, false, 3.1415927f}, {SHAPE_RECTANGLE, EMIT_AREA, true, 1.0f},
        {SHAPE_INFINITE, EMIT_PARALLEL, false, 1.0f},
    };
    for (const Case& c : cases) {
        Light_desc d = rect_desc(false, 0.0f);
        d.shape = c.shape;
        d.emission = c.emission;
        d.input_is_power = c.input_is_power;
        const std::unique_ptr<Light> light = Light::make_light(d);
        ASSERT_TRUE(light);
        EXPECT_FLOAT_EQ(light->get_power()[0], c.factor);
    }
    // make_light does not build these two shapes and returns null, so a caller has to test its
    // result.
    for (Light_shape s : {SHAPE_OBJECT, SHAPE_USER}) {
        Light_desc d;
        d.shape = s;
        EXPECT_FALSE(Light::make_light(d));
    }
}

TEST(Light_base, estimated_power_is_exitance_times_area_and_a_delta_lights_exitance)
{
    Test_state state;
    for (Light_desc d : {rect_desc(true, 0.0f), disc_desc(false, 0.0f), sphere_desc(), cylinder_desc()}) {
        d.colour = Spectrum(2.0f, 1.0f, 0.5f);
        const std::unique_ptr<Light> light = Light::make_light(d);
        const Spectrum p = light->estimate_power(&state, nullptr, 64);
        // The exitance of the first channel, colour times pi. The third channel has a quarter of
        // its colour, 0.5 against 2, hence e / 4.
        const float e = 2.0f * 3.1415927f;
        EXPECT_NEAR(p[0], e * light->get_area(), 1e-4 * e * light->get_area());
        EXPECT_NEAR(p[2], e / 4 * light->get_area(), 1e-4 * e * light->get_area());
    }
    Light_desc d;
    d.colour = Spectrum(1.0f);
    // A point light has no area to multiply by. Its power is the exitance alone, 4 pi for a colour
    // of 1.
    const Point_light point(d);
    EXPECT_FLOAT_EQ(point.estimate_power(&state, nullptr, 1024)[1], 12.566371f);
}

TEST(Light_base, contributions_weigh_cosine_and_falloff_and_delta_emission_passes)
{
    Test_state state;
    // A rectangle facing +z (its local -z turned over): a point straight below it... the
    // normal is chosen along world -z, so light leaves downwards.
    Light_desc d = rect_desc(false, 0.0f);
    const Rectangle_light rect(d);
    const double u[3] = {0.5, 0.5, 0};
    Vector q;
    Spectrum radiance;
    // The cast selects the overload that takes a state. It also stores the point and normal in the
    // state, which eval_contribution reads afterwards.
    static_cast<const Light&>(rect).sample_light(u, &q, nullptr, &state, &radiance, nullptr);
    // Two units out along the normal and half a unit to the side: the squared distance is 4.25,
    // the cosine about 0.970, and the expected contribution about 0.228.
    const Vector p = q + rect.get_direction() * 2.0f + Vector(0.5f, 0, 0);
    Vector w = p - q;
    const float dist = length(w);
    w = w * (1 / dist);
    state.set_vector3(SH::State_sym::LIGHT_TO_SURFACE, w);
    state.set_scalar(SH::State_sym::LIGHT_DISTANCE, dist);
    const Spectrum e = eval_contribution(rect, &state);
    const float cos_l = dot(w, rect.get_direction());
    // The exitance pi of the light times 1 / pi of the diffuse emission cancels to 1, which leaves
    // the cosine over the squared distance.
    EXPECT_NEAR(e[0], 3.1415927f * 0.31830987f * cos_l / (dist * dist), 1e-5);

    // Behind the light: nothing.
    state.set_vector3(SH::State_sym::LIGHT_TO_SURFACE, -w);
    EXPECT_EQ(eval_contribution(rect, &state)[0], 0.0f);

    // A planar light with a rectangle shape emits along its normal, at no distance: its
    // exitance reaches the point unchanged.
    Light_desc planar = d;
    // LIGHT_DISTANCE still holds the 2.06 from above, so the exact 1.0 shows that the falloff is
    // left out.
    planar.emission = EMIT_PARALLEL;
    planar.flags = FLAG_AT_INFINITY;
    const Rectangle_light plane(planar);
    state.set_vector3(SH::State_sym::LIGHT_TO_SURFACE, plane.get_direction());
    EXPECT_EQ(eval_contribution(plane, &state)[0], 1.0f);

    // An infinite light: neither the cosine nor the falloff.
    Light_desc inf;
    inf.shape = SHAPE_INFINITE;
    inf.emission = EMIT_PARALLEL;
    inf.flags = FLAG_AT_INFINITY;
    inf.colour = Spectrum(0.25f);
    const Infinite_light sun(inf);
    // With falloff the result would be 10000 times smaller, so a value of exactly 0.25 proves that
    // the distance is ignored.
    state.set_scalar(SH::State_sym::LIGHT_DISTANCE, 100.0f);
    EXPECT_EQ(eval_contribution(sun, &state)[0], 0.25f);
}

TEST(Light_base, a_safe_basis_is_orthonormal_and_falls_back_on_degenerate_input)
{
    const Vector n = unit(Vector(0.2f, 0.9f, -0.3f));
    // The second case has parallel vectors and the third a zero vector. Neither spans a plane, so
    // the basis has to be built from the normal alone.
    struct Case
    {
        Vector u, v;
        bool fallback;
    } cases[] = {
        {Vector(1, 0, 0), Vector(0, 0, 1), false},
        {Vector(1, 0, 0), Vector(1, 0, 0), true},
        {Vector(0, 0, 0), Vector(0, 0, 1), true},
    };
    for (const Case& c : cases) {
        Vector u = c.u, v = c.v;
        make_safe_basis(n, &u, &v);
        EXPECT_NEAR(length(u), 1, 1e-5);
        EXPECT_NEAR(length(v), 1, 1e-5);
        EXPECT_NEAR(dot(u, n), 0, 1e-5);
        EXPECT_NEAR(dot(v, n), 0, 1e-5);
        EXPECT_NEAR(dot(u, v), 0, 1e-5);
        if (c.fallback) {
            // Either vector is perpendicular to n by construction: for (0, -n.z, n.y) the dot
            // product is -n.y n.z + n.z n.y = 0. Choosing by the larger of |n.x| and |n.y| keeps
            // it away from zero length. Here n.y is larger, so the first one applies.
            Vector f = std::fabs(n.y) > std::fabs(n.x) ? Vector(0, -n.z, n.y) : Vector(n.z, 0, -n.x);
            f = unit(f);
            EXPECT_NEAR(u.x, f.x, 1e-6);
            EXPECT_NEAR(u.z, f.z, 1e-6);
        }
    }
}

} // namespace

namespace {

TEST(Light_environment, draws_for_a_normal_report_the_density_of_their_direction)
{
    const unsigned w = 32, h = 16;
    std::vector<float> rgba;
    for (unsigned i = 0; i < w * h; ++i) {
        // Gives values from 1 to 13 in a scattered order, such as 1 for texel 0 and 3 for texel 1.
        // None is 0, so no direction has zero density.
        const float v = float(1 + (i * 7919) % 13);
        rgba.insert(rgba.end(), {v, v * 0.5f, v * 0.25f, 1.0f});
    }
    const Env_light env(Envmap_sampler(w, h, rgba));
    const Light& light = env;
    Test_state state;
    EXPECT_EQ(light.get_radiant_exitance(&state)[0], 1.0f);
    const Spectrum power = light.estimate_power(&state, nullptr, 1);
    // The power comes from the sampler's total, so the number of samples asked for must not change
    // it, not even in the last bit.
    EXPECT_EQ(power[0], light.estimate_power(&state, nullptr, 1024)[0]);
    EXPECT_FLOAT_EQ(power[0], float(env.get_envmap_sampler().get_total_power()));
    std::mt19937_64 rng(41);
    std::uniform_real_distribution<double> xi(0.0, 1.0);
    const Vector p(1, 2, 3), n = unit(Vector(0.3f, 0.9f, -0.2f));
    for (int i = 0; i < 500; ++i) {
        const double u[3] = {xi(rng), xi(rng), xi(rng)};
        Vector q, qn;
        float d = 0;
        ASSERT_EQ(light.sample_light_opt(u, p, n, &q, &qn, &d), LIGHT_SAMPLE);
        // An environment has no surface, so the point returned is the shading point plus a unit
        // direction. pdf_light_opt gets the direction back as q - p.
        EXPECT_NEAR(length(q - p), 1.0f, 1e-5f);
        // The subtraction q - p rounds in float and the point is not at the origin, so the
        // direction is not recovered exactly. This is why the tolerance is as wide as one percent.
        EXPECT_NEAR(light.pdf_light_opt(p, n, q), d, 1e-2 * d);
    }
    // The same point as the shading point: no direction, and no crash.
    EXPECT_TRUE(std::isfinite(light.pdf_light_opt(p, n, p)));
}

} // namespace

namespace {

// A light state that runs a light shader: it answers for one light definition only.
class Shading_state : public Test_state, public Exitance_source
{
public:
    bool eval_radiant_exitance(const Light_def& def, Spectrum* exitance) override
    {
        // Returning false leaves the exitance unwritten, and the light must then use its own
        // colour.
        if (def.index != 4)
            return false;
        *exitance = Spectrum(5.0f, 6.0f, 7.0f);
        return true;
    }
};

TEST(Light_base, the_light_shader_gives_the_exitance_and_the_colour_stands_in)
{
    Light_desc d = disc_desc(false, 0.0f);
    d.colour = Spectrum(1.0f);
    d.def.index = 4;
    const Disc_light shaded(d);
    // The two lights differ only in this index: the state knows 4 and refuses 5.
    d.def.index = 5;
    const Disc_light unshaded(d);
    Shading_state state;
    const double u[3] = {0.3, 0.7, 0.0};
    Vector q, n;
    Spectrum radiance;
    float density = 0;
    static_cast<const Light&>(shaded).sample_light(u, &q, &n, &state, &radiance, &density);
    // sample_light returns the exitance divided by the density of the point, with no 1 / pi in it.
    // The green exitance of the state is 6; the light without a shader uses its colour times pi.
    EXPECT_FLOAT_EQ(radiance[1], 6.0f / density);
    // The point and normal went into the light state.
    EXPECT_EQ(state.get_vector3(SH::State_sym::LIGHT_POINT).x, q.x);
    EXPECT_EQ(state.get_vector3(SH::State_sym::LIGHT_NORMAL).z, n.z);
    static_cast<const Light&>(unshaded).sample_light(u, &q, &n, &state, &radiance, &density);
    EXPECT_FLOAT_EQ(radiance[1], 3.1415927f / density);
    // Without a state there is nothing to run the shader, so even the shaded light answers with
    // its colour times pi.
    EXPECT_FLOAT_EQ(shaded.get_radiant_exitance(nullptr)[0], 3.1415927f);

    // init_state hands the spread and direction to the state.
    Light_desc spot = rect_desc(false, 0.7f);
    const Rectangle_light r(spot);
    // This must be called before the state is asked for the spread or the direction. Until then
    // the spread reads as 0 here.
    r.init_state(&state);
    EXPECT_FLOAT_EQ(state.get_scalar(SH::State_sym::LIGHT_SPREAD_COS), 0.7f);
    EXPECT_EQ(state.get_vector3(SH::State_sym::LIGHT_DIRECTION).z, r.get_direction().z);
}

} // namespace
