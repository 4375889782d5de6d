/*
 * Each test builds a small scene with Hw_scene, opens it through access(), runs
 * update_object_light_list on it and compares the chosen light indexes with the expected ones.
 * Lights and objects are numbered from 0 in the order they are added, and the lists name lights by
 * that number. access() stores a copy, so a scene must be complete before it is opened, and a
 * later change needs another access(). Tests of per-object lists set light_max_count, because
 * without it all objects share one list. Rebuilds and warnings are seen only through captured log
 * lines.
 */
#include "hwrender/lightlist/hwshd_light_list.h"

#include "base/log/testing/log_capture.h"
#include "hwrender/testing/hw_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace QV {
namespace HWSHADER {
namespace {

using TESTING::Hw_scene;
using TESTING::box;
using TESTING::color;
using TESTING::integer;
using TESTING::scalar;
using TESTING::translation;
using TRAVERSE::Leaf_id;

// Copies the run into a vector, so that the result compares with a literal list and no longer
// depends on the storage the range points into. An empty range gives an empty vector.
std::vector<std::int32_t> list_of(const Hwshd_light_list& lists, std::uint32_t object)
{
    const Light_range range = lists.get_light_list(Leaf_id(Leaf_id::TOP_LEVEL, object));
    return std::vector<std::int32_t>(range.begin(), range.end());
}

// Counts matching lines, not occurrences: the comparison with npos adds 0 or 1, so a line that
// holds the text twice still counts once.
int count_lines(const LOG::TESTING::Log_capture& log, const char* text)
{
    int n = 0;
    for (const auto& line : log.lines)
        n += line.text.find(text) != std::string::npos;
    return n;
}

TEST(Light_list, each_object_gets_at_most_the_limit_of_its_heaviest_lights)
{
    Hw_scene s;
    s.header().m_options.light_max_count = 4;
    // Light i has the colour value 0.1 * (i + 1), from 0.1 for light 0 to 2.0 for light 19.
    // Brightness rises with the index, so the expected order runs backwards from 19.
    for (int i = 0; i < 20; ++i)
        s.add_light(LIGHT::POINT, translation(i, 0, 0), {color("color", 0.1f * float(i + 1), 0.1f * float(i + 1), 0.1f * float(i + 1))});
    s.add_object(0, box(-1, -1, -1, 1, 1, 1));
    // This box spans x from 49 to 51, beyond all the lights at x 0 to 19. Its list must still
    // equal that of object 0, since distance does not reduce an unattenuated light.
    s.add_object(0, box(-1, -1, -1, 1, 1, 1), translation(50, 0, 0));
    const TRAVERSE::Access_scene scene = s.access();
    Hwshd_light_list lists(true);
    EXPECT_TRUE(lists.update_object_light_list(scene));
    // Unattenuated lights: the brightest four, brightest first, for every object.
    EXPECT_EQ(list_of(lists, 0), (std::vector<std::int32_t>{19, 18, 17, 16}));
    EXPECT_EQ(list_of(lists, 1), (std::vector<std::int32_t>{19, 18, 17, 16}));
    EXPECT_EQ(lists.get_max_list_length(), 4u);
    // The two objects hold four entries each, but the same four lights. The count is therefore
    // neither the 20 lights of the scene nor the 8 list entries.
    EXPECT_EQ(lists.get_light_count(LIGHT::POINT, false), 4);
    EXPECT_EQ(lists.get_light_count(LIGHT::POINT, true), 0);
    EXPECT_TRUE(list_of(lists, 2).empty()); // an object the rebuild did not visit
}

TEST(Light_list, weights_follow_attenuation_and_distance)
{
    struct Case {
        const char* what;
        double light_x;       // the light on the x axis; the object's box is [-1, 1]^3
        std::int32_t atten;   // 0 none, 1 linear, 2 power
        float stop, exponent;
        bool listed;
    };
    // The box face is at x = 1, so the distance is light_x - 1. At x = 6 the linear falloff leaves
    // 1 - 5/10 = 0.5, above the default threshold of 0.1; at x = 11 it leaves 0. The far power
    // light is at distance 100, where an exponent of 2 leaves 1/10000, below the threshold.
    const Case cases[] = {
        {"linear, distance 10 of stop 10", 11.0, 1, 10.0f, 0.0f, false},
        {"linear, distance 12 past stop 10", 13.0, 1, 10.0f, 0.0f, false},
        {"linear, distance 5: half its intensity", 6.0, 1, 10.0f, 0.0f, true},
        {"power light inside the box", 0.5, 2, 0.0f, 2.0f, true},
        {"power light far away", 101.0, 2, 0.0f, 2.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hw_scene s;
        s.header().m_options.light_max_count = 8;
        std::vector<ATTR::Attribute*> inputs = {color("color", 1, 1, 1), integer("atten", c.atten),
                                                scalar("stop", c.stop)};
        // Only the power cases carry an exponent; the linear ones leave the input out altogether
        // instead of passing 0.
        if (c.exponent > 0)
            inputs.push_back(scalar("decayRate", c.exponent));
        s.add_light(LIGHT::POINT, translation(c.light_x, 0, 0), inputs);
        s.add_object(0, box(-1, -1, -1, 1, 1, 1));
        const TRAVERSE::Access_scene scene = s.access();
        Hwshd_light_list lists(true);
        lists.update_object_light_list(scene);
        EXPECT_EQ(list_of(lists, 0).size(), c.listed ? 1u : 0u);
    }

    // The weights themselves, from one object's candidates.
    Hw_scene s;
    // Expected weight: 0.8 * (1 - 5/10) = 0.4 at distance 6 - 1 = 5, the values checked at the end
    // of this test.
    s.add_light(LIGHT::POINT, translation(6, 0, 0), {color("color", 0.8f, 0.8f, 0.8f), integer("atten", 1), scalar("stop", 10)});
    // This light has no "atten" input. Its infinite weight at distance 0 shows that "decayRate"
    // alone makes it fall off with distance.
    s.add_light(LIGHT::POINT, translation(0.5, 0, 0), {color("color", 1, 1, 1), scalar("decayRate", 2.0f)});
    s.add_object(0, box(-1, -1, -1, 1, 1, 1));
    s.header().m_options.light_max_count = 8;
    const TRAVERSE::Access_scene scene = s.access();
    Hwshd_light_list lists(true);
    lists.update_object_light_list(scene);
    TRAVERSE::Access_leaf_object object(scene);
    object.set(Leaf_id(Leaf_id::TOP_LEVEL, 0));
    std::vector<Hwshd_light_list::Object_light_data> scratch;
    // Called directly to see the weights, which get_light_list does not expose. It works on the
    // lights gathered by the update above, so that call has to come first; 2 is the number of
    // lights in the scene.
    lists.update_object_lights(object, scratch, 2);
    // ASSERT stops the test here on a wrong size, because the checks below index both elements.
    ASSERT_EQ(scratch.size(), 2u);
    EXPECT_EQ(scratch[0].light_index, 1); // inside the box: distance 0, infinite weight
    EXPECT_EQ(scratch[0].distance, 0.0f);
    EXPECT_TRUE(std::isinf(scratch[0].weight));
    EXPECT_FLOAT_EQ(scratch[1].weight, 0.4f);
    EXPECT_FLOAT_EQ(scratch[1].distance, 5.0f);
}

TEST(Light_list, equal_weights_put_the_nearer_light_first)
{
    Hw_scene s;
    s.header().m_options.light_max_count = 8;
    // Distance 29 for light 0 against 2 for light 1, at equal weight. The nearer light is added
    // second, so merely keeping the scene order would fail the test.
    s.add_light(LIGHT::POINT, translation(30, 0, 0), {color("color", 1, 1, 1)});
    s.add_light(LIGHT::POINT, translation(3, 0, 0), {color("color", 1, 1, 1)});
    s.add_object(0, box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene scene = s.access();
    Hwshd_light_list lists(true);
    lists.update_object_light_list(scene);
    EXPECT_EQ(list_of(lists, 0), (std::vector<std::int32_t>{1, 0}));
}

TEST(Light_list, a_spot_that_looks_away_is_left_out)
{
    Hw_scene s;
    s.header().m_options.light_max_count = 8;
    // Spots look along their -z axis; both sit at z = 10 above a box at the origin.
    TESTING::Matrix4d down = translation(0, 0, 10);
    TESTING::Matrix4d up = translation(0, 0, 10);
    // Both axes have to be negated: with only one sign changed the matrix would be a mirror image,
    // not a rotation. The translation in row 3 stays as it is.
    up(1, 1) = -1.0; // rotated half a turn about x: looks along +z
    up(2, 2) = -1.0;
    s.add_light(LIGHT::SPOT, down, {color("color", 1, 1, 1)}, 0.5f);
    s.add_light(LIGHT::SPOT, up, {color("color", 1, 1, 1)}, 0.5f);
    s.add_object(0, box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene scene = s.access();
    Hwshd_light_list lists(true);
    lists.update_object_light_list(scene);
    EXPECT_EQ(list_of(lists, 0), (std::vector<std::int32_t>{0}));
    // The count is 1 although the scene has two spots: a light that enters no list is not counted.
    EXPECT_EQ(lists.get_light_count(LIGHT::SPOT, false), 1);
}

TEST(Light_list, priorities_and_the_threshold_decide_who_may_enter)
{
    struct Case {
        const char* what;
        ATTR::Attribute* priority; // on the light element; null for none
        bool threshold_zero;
        bool listed;
    };
    // The default threshold of 0.1 shuts out a light of priority 0. An attribute of an unsupported
    // type has the same effect as 0, not as a missing one. The last case shows that the limit is
    // inclusive: a value of 0 passes a threshold of 0.
    const Case cases[] = {
        {"no priority", nullptr, false, true},
        {"priority 0", scalar("intensity_priority", 0.0f), false, false},
        {"integer priority 2", integer("intensity_priority", 2), false, true},
        {"priority of an unsupported type", color("intensity_priority", 1, 1, 1), false, false},
        {"priority 0, threshold 0", scalar("intensity_priority", 0.0f), true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Hw_scene s;
        s.header().m_options.light_max_count = 8;
        if (c.threshold_zero)
            s.header().m_options.get_attributes().attach(
                ATTR::Attribute_ptr(scalar("ext_light_intensity_threshold", 0.0f)));
        const std::uint32_t light = s.add_light(LIGHT::POINT, translation(3, 0, 0), {color("color", 1, 1, 1)});
        // The priority belongs to the light element, not to the inputs of its shader, so it is
        // attached through light_object, which returns the element that add_light stored.
        if (c.priority)
            s.light_object(light)->get_attributes().attach(ATTR::Attribute_ptr(c.priority));
        s.add_object(0, box(-1, -1, -1, 1, 1, 1));
        const TRAVERSE::Access_scene scene = s.access();
        Hwshd_light_list lists(true);
        lists.update_object_light_list(scene);
        EXPECT_EQ(list_of(lists, 0).size(), c.listed ? 1u : 0u);
    }
}

TEST(Light_list, without_a_light_limit_every_object_shares_the_active_lights)
{
    // One light is switched off below, which leaves 11 and 12 active lights. The two counts lie on
    // either side of the point where the warning starts.
    for (int lights : {12, 13}) {
        // Created anew in each round, so that the warning count does not carry over from the
        // previous one.
        LOG::TESTING::Log_capture log(0xFFF);
        Hw_scene s;
        for (int i = 0; i < lights; ++i)
            s.add_light(LIGHT::INFINITE, translation(i, 0, 0), {color("color", 1, 1, 1)});
        // A light in the middle is disabled, so the expected list has a gap: 0, 1, 3 and so on.
        // Entries stay scene indexes and are not renumbered.
        s.light(2).m_flags = s.light(2).m_flags_present = TRAVERSE::FLAG_DISABLE;
        s.add_object(0, box(-1, -1, -1, 1, 1, 1));
        const TRAVERSE::Access_scene scene = s.access();
        Hwshd_light_list lists(true);
        lists.update_object_light_list(scene);
        // The constructor was given true; the update turns the lists off because the scene sets no
        // limit.
        EXPECT_FALSE(lists.uses_light_lists());
        std::vector<std::int32_t> expected;
        for (int i = 0; i < lights; ++i)
            if (i != 2)
                expected.push_back(i);
        EXPECT_EQ(list_of(lists, 0), expected);
        EXPECT_EQ(list_of(lists, 7), expected); // every object, visited or not
        EXPECT_EQ(lists.get_light_count(LIGHT::INFINITE, false), lights - 1);
        EXPECT_EQ(count_lines(log, "Many lights in the scene, consider to enable light list"), lights > 12 ? 1 : 0);
    }
}

TEST(Light_list, an_unchanged_scene_is_not_rebuilt_and_a_changed_light_is)
{
    LOG::TESTING::Log_capture log(0xFFF);
    Hw_scene s;
    s.header().m_options.light_max_count = 8;
    s.add_light(LIGHT::POINT, translation(3, 0, 0), {color("color", 1, 1, 1)});
    s.add_light(LIGHT::POINT, translation(4, 0, 0), {color("color", 1, 1, 1)});
    s.add_object(0, box(-1, -1, -1, 1, 1, 1));
    // One instance serves both scenes below, since the state kept from the last rebuild is what is
    // being tested.
    Hwshd_light_list lists(true);
    {
        const TRAVERSE::Access_scene scene = s.access();
        lists.update_object_light_list(scene);
        EXPECT_EQ(count_lines(log, "Rebuilding light list"), 1);
        lists.update_object_light_list(scene);
        EXPECT_EQ(count_lines(log, "Rebuilding light list"), 1);
    }
    // Same versions, but light 0 switched off: its active answer changed.
    s.light(0).m_flags = s.light(0).m_flags_present = TRAVERSE::FLAG_DISABLE;
    // The flag was changed in the fixture only. A new access() is needed to store a scene that
    // contains it; the header's version counters are the same as before.
    const TRAVERSE::Access_scene scene = s.access();
    lists.update_object_light_list(scene);
    EXPECT_EQ(count_lines(log, "Rebuilding light list"), 2);
    EXPECT_EQ(list_of(lists, 0), (std::vector<std::int32_t>{1}));
}

TEST(Light_list, a_light_of_unknown_type_is_left_out_with_a_warning)
{
    LOG::TESTING::Log_capture log(0xFFF);
    Hw_scene s;
    s.header().m_options.light_max_count = 8;
    // One type above the valid range of 0 to 3 and one below it, so both ends of the range check
    // are exercised.
    s.add_light(static_cast<LIGHT::Light_type>(9), translation(3, 0, 0), {color("color", 1, 1, 1)});
    s.add_light(static_cast<LIGHT::Light_type>(-3), translation(3, 0, 0), {color("color", 1, 1, 1)});
    s.add_light(LIGHT::POINT, translation(3, 0, 0), {color("color", 1, 1, 1)});
    s.add_object(0, box(-1, -1, -1, 1, 1, 1));
    const TRAVERSE::Access_scene scene = s.access();
    Hwshd_light_list lists(true);
    lists.update_object_light_list(scene);
    // The valid light keeps index 2: rejected lights still take up their positions.
    EXPECT_EQ(list_of(lists, 0), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(count_lines(log, "unknown type"), 2);
}

TEST(Light_list, distance_to_a_box)
{
    const BBOX::Bbox3f b(BBOX::Vector3f{0, 0, 0}, BBOX::Vector3f{1, 2, 3});
    struct Case {
        float x, y, z, d;
    };
    // A point inside or on a corner has distance 0. For (-3, -4, 1) the gaps are 3 in x, 4 in y
    // and none in z, so the distance is sqrt(9 + 16) = 5.
    const Case cases[] = {{0.5f, 1, 1, 0}, {1, 2, 3, 0}, {4, 1, 1, 3}, {-3, -4, 1, 5}, {1, 2, 5, 2}};
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Hwshd_light_list::distance_to_bbox(BBOX::Vector3f{c.x, c.y, c.z}, b), c.d);
}

} // namespace
} // namespace HWSHADER
} // namespace QV
