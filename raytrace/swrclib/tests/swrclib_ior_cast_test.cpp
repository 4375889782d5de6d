// IOR stacks built by casting a ray from outside the scene to a position: one crossing per
// surface passed, the IOR function's value (at least 1) before the surface function's, only
// transmitting surfaces counted, and positions the scene's box cannot place.
#include "raytrace/swrclib/swrclib_ior.h"
#include "raytrace/swrclib/testing/swrclib_fixtures.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace QV {
namespace SWRCLIB {
namespace {

using TESTING::Soup;
using TESTING::Soup_world;

// A closed axis-aligned box of twelve triangles.
Soup cube(float lo, float hi)
{
    const Vector3f c[8] = {{lo, lo, lo}, {hi, lo, lo}, {hi, hi, lo}, {lo, hi, lo},
                           {lo, lo, hi}, {hi, lo, hi}, {hi, hi, hi}, {lo, hi, hi}};
    const int f[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                          {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    Soup s;
    for (const auto& t : f)
        for (int k : t)
            s.push_back(c[k]);
    return s;
}

// Materials by leaf: an IOR function's value, or a surface function's IOR and transmission.
struct Materials : Surface_ior_source {
    struct Material {
        bool has_function = false;
        float function_value = 1.0f;
        bool has_surface = false;
        float surface_ior = 1.0f;
        bool transmits = false;
    };
    std::map<std::uint64_t, Material> by_leaf;
    unsigned begun = 0, ended = 0;
    void begin_setup() override { ++begun; }
    void end_setup(Intersection_state&) override { ++ended; }
    bool evaluate_ior_function(Intersection_state& hit, float* value) override
    {
        EXPECT_TRUE(hit.finalized) << "the hit is finalised before its material is read";
        const Material& m = by_leaf[hit.material.object.m_index];
        *value = m.function_value;
        return m.has_function;
    }
    bool surface_medium(Intersection_state& hit, float* ior, bool* transmits) override
    {
        const Material& m = by_leaf[hit.material.object.m_index];
        *ior = m.surface_ior;
        *transmits = m.transmits;
        return m.has_surface;
    }
};

struct Glass_world {
    Soup_world world;
    std::unique_ptr<Intersector> isect;
    qv::math::Bbox<float, 3> box;
    Glass_world()
    {
        world.add_static({cube(-1.0f, 1.0f)});  // leaf 0: the glass block
        world.add_static({cube(3.0f, 4.0f)});   // leaf 1: a second block along +x
        world.add_static({cube(-0.5f, 0.5f)});  // leaf 2: inside the first
        isect.reset(new Intersector(world.sources()));
        box = BSP::empty_box();
        for (const Vector3f& p : world.world_soup())
            box.insert(p);
    }
};

TEST(Ior_cast, crossings_between_outside_and_the_position)
{
    Glass_world g;
    Materials m;
    m.by_leaf[0].has_function = true;
    m.by_leaf[0].function_value = 1.5f;
    m.by_leaf[2].has_function = true;
    m.by_leaf[2].function_value = 1.33f;
    struct Case {
        const char* name;
        Vector3f position;
        std::vector<float> iors;
        std::vector<bool> odd;
    };
    const Case table[] = {
        {"inside the glass only", {0.0f, 0.0f, 0.75f}, {1.5f}, {true}},
        {"inside the water in the glass", {0.0f, 0.0f, 0.0f}, {1.5f, 1.33f}, {true, true}},
        // Between the blocks, nearest to the box's +y face: the ray down from there meets
        // neither.
        {"between the blocks", {2.5f, 0.0f, 0.0f}, {}, {}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        const Ior_stack stack = cast_ior_stack(*g.isect, m, g.box, c.position);
        ASSERT_EQ(stack.size(), c.iors.size());
        EXPECT_EQ(stack.get_initial_size(), stack.size());
        for (std::size_t i = 0; i < c.iors.size(); ++i) {
            EXPECT_EQ(stack.get_elements()[i].ior, c.iors[i]);
            EXPECT_EQ(stack.get_elements()[i].odd_parity, c.odd[i]);
            EXPECT_TRUE(stack.get_elements()[i].topmost);
        }
    }
    EXPECT_EQ(m.begun, m.ended + 3) << "one set-up per intersect, ended for each hit";
}

TEST(Ior_cast, a_position_behind_the_glass_crosses_it_twice)
{
    Soup_world world;
    world.add_static({cube(-1.0f, 1.0f)});
    // A wide plate high above: the scene's box reaches far sideways, so that the ray to a
    // point above the glass comes from the box's bottom, up through the glass.
    world.add_static({{{-50.0f, -50.0f, 10.0f}, {50.0f, -50.0f, 10.0f}, {50.0f, 50.0f, 10.0f},
                       {-50.0f, -50.0f, 10.0f}, {50.0f, 50.0f, 10.0f}, {-50.0f, 50.0f, 10.0f}}});
    Intersector isect(world.sources());
    Materials m;
    m.by_leaf[0].has_function = true;
    m.by_leaf[0].function_value = 1.5f;
    qv::math::Bbox<float, 3> box = BSP::empty_box();
    for (const Vector3f& p : world.world_soup())
        box.insert(p);
    const Ior_stack stack = cast_ior_stack(isect, m, box, Vector3f(0.0f, 0.0f, 1.5f));
    ASSERT_EQ(stack.size(), 2u);
    EXPECT_TRUE(stack.get_elements()[0].odd_parity);
    EXPECT_FALSE(stack.get_elements()[0].topmost);
    EXPECT_FALSE(stack.get_elements()[1].odd_parity);
    float incident, refracted;
    int inside;
    stack.get_current_iors(incident, refracted, inside);
    EXPECT_EQ(incident, 1.5f);
    EXPECT_EQ(refracted, 1.0f);
}

TEST(Ior_cast, which_surfaces_count_and_what_they_push)
{
    struct Case {
        const char* name;
        Materials::Material material;
        std::vector<float> want;
    };
    const Case table[] = {
        {"function below vacuum", {true, 0.8f, true, 2.0f, true}, {1.0f}},
        {"function not a number", {true, NAN, false, 1.0f, false}, {1.0f}},
        {"function wins over surface", {true, 1.7f, true, 2.0f, true}, {1.7f}},
        {"transmitting surface, unclamped", {false, 1.0f, true, 0.8f, true}, {0.8f}},
        {"opaque surface", {false, 1.0f, true, 1.5f, false}, {}},
        {"no shader at all", {false, 1.0f, false, 1.5f, true}, {}},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.name);
        Glass_world g;
        Materials m;
        m.by_leaf[0] = c.material;
        const Ior_stack stack = cast_ior_stack(*g.isect, m, g.box, Vector3f(0.0f, 0.0f, 0.75f));
        ASSERT_EQ(stack.size(), c.want.size());
        for (std::size_t i = 0; i < c.want.size(); ++i)
            EXPECT_EQ(stack.get_elements()[i].ior, c.want[i]);
    }
    float v = 0;
    const float colour[3] = {0.9f, 1.2f, 1.5f};
    ASSERT_TRUE(ior_of_output(IOR_OUTPUT_COLOR, colour, &v));
    EXPECT_NEAR(v, 1.2f, 1e-6f);
    ASSERT_TRUE(ior_of_output(IOR_OUTPUT_SPECTRUM, colour, &v));
    EXPECT_NEAR(v, 1.2f, 1e-6f);
    ASSERT_TRUE(ior_of_output(IOR_OUTPUT_SCALAR, colour, &v));
    EXPECT_EQ(v, 0.9f);
    EXPECT_FALSE(ior_of_output(5, colour, &v));
}

TEST(Ior_cast, positions_the_box_cannot_place_give_an_empty_stack)
{
    Glass_world g;
    Materials m;
    m.by_leaf[0].has_function = true;
    m.by_leaf[0].function_value = 1.5f;
    LOG::TESTING::Log_capture log(0xFFF);
    EXPECT_TRUE(cast_ior_stack(*g.isect, m, g.box, Vector3f(0.0f, 0.0f, 9.0f)).empty());
    EXPECT_FALSE(log.contains("seems to be invalid"));
    EXPECT_TRUE(cast_ior_stack(*g.isect, m, g.box, Vector3f(NAN, NAN, NAN)).empty());
    EXPECT_TRUE(log.contains("position passed to create_ior_stack seems to be invalid."));
    EXPECT_TRUE(cast_ior_stack(*g.isect, m, BSP::empty_box(), Vector3f(0.0f, 0.0f, 0.0f)).empty());
    // A NaN coordinate alone does not make the position outside; the others pick the face.
    EXPECT_EQ(cast_ior_stack(*g.isect, m, g.box, Vector3f(NAN, 0.0f, 0.75f)).size(), 1u);
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
