/*
 * Checks how compute_shadowing and Swrc_light_state find the light that reaches a surface. A fake
 * shadow context stands in for the scene: it hands out hits in a fixed order, logs the rays it is
 * asked for and counts the states that were not given back. The tests follow a chain of shadow
 * rays through transparent surfaces up to the light, an opaque surface or the depth limit, and
 * then cover the cases that trace nothing.
 */
#include "raytrace/swrc/swrc_shader_light_state.h"

#include "raytrace/swrclib/swrclib_shader_context.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace QV {
namespace SWRC {
namespace {

// Shadow rays meet a row of surfaces, each letting `transmit` through (0: opaque).
class Row_of_surfaces : public Shadow_context {
public:
    explicit Row_of_surfaces(std::vector<float> surfaces, int depth = DEFAULT_MAX_SHADOW_DEPTH)
        : transmit(std::move(surfaces)), depth(depth)
    {
    }
    bool traced_shadows() const override { return true; }
    int max_shadow_depth() const override { return depth; }
    // The surfaces sit at distances 1, 2, 3 and so on, whatever the ray is. Once the row is used
    // up it returns null, which means that the ray reached the light.
    SWRCLIB::Swrclib_state* trace_shadow(const RDIFF::Ray_diff& ray, float near, float far,
                                         SWRCLIB::Swrclib_state* parent) override
    {
        nears.push_back(near);
        fars.push_back(far);
        parents.push_back(parent);
        directions.push_back(Vector(ray.direction.x, ray.direction.y, ray.direction.z));
        if (traced >= transmit.size())
            return nullptr;
        states.emplace_back(&context);
        SWRCLIB::Swrclib_state* s = &states.back();
        s->get_intersection().hit_kind = SWRCLIB::Intersection_state::TOP_LEVEL_HIT;
        s->get_intersection().hit.distance = 1.0 + double(traced);
        ++traced;
        ++live;
        return s;
    }
    Spectrum gather_transparency(SWRCLIB::Swrclib_state* state) override
    {
        // Recovers the surface's index from its distance: a hit at 3.0 is entry 2 of the row.
        return Spectrum(transmit[std::size_t(state->get_intersection().hit.distance - 1.0)]);
    }
    void release_shadow_state(SWRCLIB::Swrclib_state* state) override
    {
        released.push_back(state->get_intersection().hit.distance);
        --live;
    }

    SWRCLIB::Swrclib_context context;
    // A deque, because growing it at the end does not move the states already handed out by
    // pointer. It comes after the context its states point to, so it is destroyed before it.
    std::deque<SWRCLIB::Swrclib_state> states;
    std::vector<float> transmit;
    int depth;
    std::size_t traced = 0;
    int live = 0;
    std::vector<float> nears, fars;
    std::vector<SWRCLIB::Swrclib_state*> parents;
    std::vector<Vector> directions;
    std::vector<double> released;
};

// A surface at the origin, its state filled in between begin_setup and end_setup, from which the
// tests send their shadow rays.
struct Surface : ::testing::Test {
    SWRCLIB::Swrclib_context context;
    SWRCLIB::Swrclib_state state{&context};
    void SetUp() override
    {
        state.begin_setup();
        state.get_intersection().ray.origin = RDIFF::Vector3f(0, 0, 0);
        state.get_intersection().ray.direction = RDIFF::Vector3f(1, 0, 0);
        state.end_setup();  // a miss: the ray length is 0, the point is the origin
    }
};

TEST_F(Surface, traced_shadows_multiply_transparencies_and_a_cut_chain_is_blocked)
{
    struct Case {
        std::vector<float> row;
        int depth;
        float expected;
        // Counts the last ray too, even if it finds nothing: an empty row takes one ray, and three
        // half-transparent surfaces take four and let 0.5^3 = 0.125 through. An opaque surface
        // ends the chain at once.
        std::size_t rays;
    } cases[] = {
        {{}, 5, 1.0f, 1},
        {{0.5f, 0.5f, 0.5f}, 5, 0.125f, 4},
        {{0.5f, 0.5f, 0.5f, 0.0f}, 5, 0.0f, 4},
        {{0.5f, 0.0f, 0.5f}, 5, 0.0f, 2},
        // Three transparent surfaces fill a limit of 3: whatever lies behind, the light is blocked.
        {{0.5f, 0.5f, 0.5f}, 3, 0.0f, 3},
        {{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 5, 0.0f, 5},
    };
    for (const Case& c : cases) {
        Row_of_surfaces row(c.row, c.depth);
        const Spectrum s = compute_shadowing(&state, &row, Vector(0, 0, 1), 10.0f);
        EXPECT_FLOAT_EQ(s[1], c.expected) << c.row.size() << " " << c.depth;
        EXPECT_EQ(row.nears.size(), c.rays);
        // Each traced state must have been released, also when the chain was cut by the depth
        // limit.
        EXPECT_EQ(row.live, 0);
        // Released last first; each ray starts at the hit before it and stops short of the light.
        for (std::size_t i = 1; i < row.released.size(); ++i)
            EXPECT_GT(row.released[i - 1], row.released[i]);
        for (std::size_t i = 0; i < row.nears.size(); ++i) {
            EXPECT_FLOAT_EQ(row.nears[i], float(i));
            EXPECT_FLOAT_EQ(row.fars[i], 10.0f * 0.999999f);
            EXPECT_FLOAT_EQ(row.directions[i].z, 1.0f);
        }
        if (!row.parents.empty()) {
            EXPECT_EQ(row.parents[0], &state);
        }
    }
}

// A negative distance means a light without a position, so the ray gets a very long range. A state
// that itself belongs to a shadow ray gets full light without tracing, although the row is opaque;
// otherwise shadow rays would start further shadow rays.
TEST_F(Surface, an_unbounded_light_and_a_shadow_rays_own_state)
{
    Row_of_surfaces row({});
    compute_shadowing(&state, &row, Vector(0, 1, 0), -1.0f);
    ASSERT_EQ(row.fars.size(), 1u);
    EXPECT_EQ(row.fars[0], 1e36f);
    state.set_ray_type(SWRCLIB::RAY_TYPE_SHADOW);
    Row_of_surfaces other({0.0f});
    EXPECT_EQ(compute_shadowing(&state, &other, Vector(0, 1, 0), 5.0f)[0], 1.0f);
    EXPECT_TRUE(other.nears.empty());
}

// Fast shadows: no intersector means nothing in the way; the section plane clips the segment.
class Fast : public Shadow_context {
public:
    bool traced_shadows() const override { return false; }
    // Gives no section plane until a test sets a normal with a z component.
    const Section_plane* shadow_section() const override { return section.normal.z != 0.0f ? &section : nullptr; }
    void count_shadow_ray() override { ++counted; }
    Section_plane section;
    int counted = 0;
};

TEST_F(Surface, fast_shadows_count_their_rays)
{
    Fast fast;
    EXPECT_EQ(compute_shadowing(&state, &fast, Vector(0, 0, 1), 3.0f)[2], 1.0f);
    EXPECT_EQ(fast.counted, 1);
    // The point lies beyond the section plane and the ray leaves it: nothing of the scene is left.
    fast.section.normal = Vector(0, 0, 1);
    fast.section.offset = -1.0f;
    EXPECT_EQ(compute_shadowing(&state, &fast, Vector(0, 0, 1), 3.0f)[2], 1.0f);
    // The ray is counted even though the section plane leaves nothing to test.
    EXPECT_EQ(fast.counted, 2);
}

// With the switch off the light is unshadowed and no ray is sent, although the surface in the way
// is opaque. With it on, the ray runs from the surface to the light, against light_to_surface.
TEST_F(Surface, a_light_state_holds_its_surface_counted_and_tests_shadows_only_when_switched_on)
{
    Row_of_surfaces row({0.0f});
    Swrc_light_state light(&row);
    light.take_surface(&state);
    light.light_to_surface = Vector(0, 0, -1);
    light.light_distance = 4.0f;
    EXPECT_EQ(light.shadowing().x, 1.0f);
    EXPECT_TRUE(row.nears.empty());
    light.shadow_switch = true;
    EXPECT_EQ(light.shadowing().x, 0.0f);
    ASSERT_EQ(row.directions.size(), 1u);
    EXPECT_FLOAT_EQ(row.directions[0].z, 1.0f);
    EXPECT_FLOAT_EQ(row.fars[0], 4.0f * 0.999999f);
    // Giving back this reference makes the light drop its surface. The light itself is on the
    // stack, so it can still be asked afterwards.
    light.add_ref();
    light.release();
    EXPECT_EQ(light.get_surface(), nullptr);
}

} // namespace
} // namespace SWRC
} // namespace QV
