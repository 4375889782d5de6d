// Light blocks read from scene text: the type chosen from what the block gave, the area
// shapes, the attributes the statements write, and incremental edits that keep the type.
#include "impexp/qvtext/tests/qv_import_fixture.h"

#include "base/attr/attribute.h"
#include "base/log/testing/log_capture.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/element/light.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using IMPQV_TESTING::Import;
using QV::DB::Tag;
using QV::LIGHT::Light;
using QV::LOG::TESTING::Log_capture;
namespace LIGHT = QV::LIGHT;

namespace {

// The result is whatever lookup gives for the id; values() below accepts a null, so callers pass
// it on unchecked.
const QV::ATTR::Attribute* attribute(const Light* l, uint32_t id)
{
    return l->get_attributes().lookup(id);
}
// Copies the first count elements of the stored value as raw bytes. T must have the layout the
// attribute was stored with and count must not exceed what it holds, since memcpy checks neither.
// A null attribute leaves the value-initialised zeros.
template <class T>
std::vector<T> values(const QV::ATTR::Attribute* a, size_t count)
{
    std::vector<T> result(count);
    if (a)
        std::memcpy(result.data(), a->get_values(), count * sizeof(T));
    return result;
}

} // namespace

// The presence of a statement picks the type, not its numbers: origin 0 0 0 still counts as given,
// so with a direction it makes PLANAR, while the direction alone makes INFINITE. An empty block
// falls back to POINT.
TEST(Qv_light, the_type_follows_origin_direction_and_spread)
{
    struct Case {
        const char* body;
        LIGHT::Light_type type;
    } cases[] = {
        {"origin 1 2 3", LIGHT::POINT},
        {"origin 0 0 0 direction 0 0 -1 spread 0.5", LIGHT::SPOT},
        {"direction 0 -1 0", LIGHT::INFINITE},
        {"origin 0 0 0 direction 0 -1 0", LIGHT::PLANAR},
        {"", LIGHT::POINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Declared before the import so that it also captures what opening the file logs.
        Log_capture log(0xFFF);
        Import in(std::string("light \"l\" ") + c.body + " end light\n");
        // A text without a frame block ends with read answering false even when all of it was
        // stored, so false alone says nothing about success; the log check that follows does that.
        EXPECT_FALSE(in.read_all());
        EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
        // The pointer stays usable as long as the import lives, because get() keeps the Access
        // behind it in accesses.
        const Light* l = in.get<Light>("l");
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->get_type(), c.type);
        // No body mentions shadows, so the 1 is a default that the importer stores on the light
        // itself.
        EXPECT_EQ(values<uint8_t>(attribute(l, 8), 1)[0], 1); // shadow_cast
    }
}

// One light carries many statements at once, so each check also shows that a later statement did
// not disturb what an earlier one wrote. The second light covers the sphere.
TEST(Qv_light, statements_write_their_attributes_and_area_shapes)
{
    Log_capture log(0xFFF);
    Import in("declare \"glow\" (scalar k)\n"
              "light \"l\"\n"
              "  \"glow\" (\"k\" 1) \"glow\" ()\n"
              "  energy 1 2 3\n"
              "  rectangle 1 0 0 0 2 0 4 4\n"
              "  shadowmap filter box 2 4\n"
              "  shadowmap window 1.9 2 3 4\n"
              "  shadowmap resolution 512 shadowmap on shadowmap trace on shadowmap camera \"c\"\n"
              "  caustic photons 10 20 visible off tag 7 distance 5 data null exponent 2\n"
              "end light\n"
              "light \"s\" sphere 2 3 5 end light\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    const Light* l = in.get<Light>("l");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->get_area_shape(), LIGHT::AREA_RECTANGLE);
    // The sizes are the lengths of the two edge vectors: (1 0 0) gives 1 and (0 2 0) gives 2.
    EXPECT_EQ(l->get_area_size_x(), 1.0f);
    EXPECT_EQ(l->get_area_size_y(), 2.0f);
    // The two sample counts after the edges are stored as their product, 4 x 4 = 16.
    EXPECT_EQ(values<float>(attribute(l, 50), 1)[0], 16.0f);
    // The three energy numbers are stored as four floats, the last one filled with 1.
    EXPECT_EQ(values<float>(attribute(l, 44), 4), std::vector<float>({1, 2, 3, 1}));
    EXPECT_EQ(values<float>(attribute(l, 61), 1)[0], 3.0f);
    // The window is stored as integers and fractions are cut off, not rounded: 1.9 becomes 1.
    EXPECT_EQ(values<int32_t>(attribute(l, 57), 4), std::vector<int32_t>({1, 2, 3, 4}));
    EXPECT_EQ(values<int32_t>(attribute(l, 55), 1)[0], 512);
    EXPECT_EQ(values<int32_t>(attribute(l, 52), 1)[0], 3);
    EXPECT_EQ(values<int32_t>(attribute(l, 46), 1)[0], 10);
    EXPECT_EQ(values<int32_t>(attribute(l, 47), 1)[0], 20);
    EXPECT_EQ(values<uint8_t>(attribute(l, 1), 1)[0], 0);
    EXPECT_EQ(values<int32_t>(attribute(l, 32), 1)[0], 7);
    EXPECT_EQ(l->get_distance(), 5.0f);
    // Each reference is its own light shader statement; the first tag of each joins.
    const QV::GROUP::Group& shaders = l->get_light_shader();
    // Asserted, not just expected, because the get calls below need both members to exist. The
    // generated names count up in the order the references stand in the block.
    ASSERT_EQ(shaders.count(), 2u);
    EXPECT_EQ(shaders.get(0), in.t.name_to_tag("l_anonymous_shader_0"));
    EXPECT_EQ(shaders.get(1), in.t.name_to_tag("l_anonymous_shader_1"));
    const Light* s = in.get<Light>("s");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->get_area_shape(), LIGHT::AREA_SPHERE);
    EXPECT_EQ(s->get_area_radius(), 2.0f);
    // Again the product of the two counts, 3 x 5 = 15; the 2 before them is the radius.
    EXPECT_EQ(values<float>(attribute(s, 50), 1)[0], 15.0f);
}

// The second block for "l" gives only energy, so SPOT stays. The one for "d" gives an origin, and
// the type is chosen anew from that block alone: the earlier direction does not join in, so the
// result is POINT and not PLANAR.
TEST(Qv_light, an_incremental_edit_without_placement_keeps_the_type)
{
    Log_capture log(0xFFF);
    Import in("light \"l\" origin 0 0 0 direction 0 0 -1 spread 0.3 end light\n"
              "incremental light \"l\" energy 1 1 1 end light\n"
              "light \"d\" direction 0 0 -1 end light\n"
              "incremental light \"d\" origin 1 1 1 end light\n"
              "instance \"i\" end instance\n"
              "light \"i\" origin 0 0 0 end light\n");
    EXPECT_FALSE(in.read_all());
    // The clash over "i" is reported as its own message and does not count as a failed parse.
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    EXPECT_EQ(in.get<Light>("l")->get_type(), LIGHT::SPOT);
    EXPECT_EQ(in.get<Light>("d")->get_type(), LIGHT::POINT);
    // A name of another class: reported and the statement dropped.
    EXPECT_TRUE(log.contains("The element \"i\" exists with another type."));
    // get() compares class ids, so null here means that the name still does not belong to a light.
    EXPECT_EQ(in.get<Light>("i"), nullptr);
}

TEST(Qv_light, a_frame_block_takes_lights_textures_and_materials_around_its_view)
{
    Log_capture log(0xFFF);
    Import in("frame 3\n"
              "  light \"before\" origin 0 0 0 end light\n"
              "  color texture \"tex\" [1 1] '01020304'\n"
              "  material \"mat\" end material\n"
              "view\n"
              "  resolution 20 10\n"
              "end view\n"
              "light \"after\" direction 0 0 -1 end light\n"
              "gui { }\n"
              "end frame\n");
    // A single read takes the whole frame block and answers true, unlike the texts without a
    // frame, where the last answer is false.
    EXPECT_TRUE(in.read()) << log.all_text();
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    EXPECT_NE(in.get<Light>("before"), nullptr);
    ASSERT_NE(in.get<Light>("after"), nullptr);
    EXPECT_EQ(in.get<Light>("after")->get_type(), LIGHT::INFINITE);
    EXPECT_TRUE(in.t.name_to_tag("tex").is_valid());
    EXPECT_TRUE(in.t.name_to_tag("mat").is_valid());
    // The text never names this group; the importer creates it.
    EXPECT_TRUE(in.t.name_to_tag("root_grp").is_valid());
}

// The instance matrix leads from the space around the light into the light's own frame, so the
// light's origin lands on zero. For origin 1 2 3 the point (0 0 0) therefore goes to (-1 -2 -3).
TEST(Qv_light, an_instance_of_a_light_takes_the_inverse_of_the_light_frame)
{
    struct Case {
        const char* light;
        // Where the instance maps the points (0 0 0) and (1 0 0), row vectors.
        double origin[3];
        // The image of the point, translation included, not of the axis direction: (1 0 0) goes to
        // (0 -2 -3) in the first case. When looking along +y, (1 0 0) is perpendicular to both u
        // and w, so it comes out on the second axis as (0 1 0).
        double unit_x[3];
        // Such cases expect the identity: even the origin 5 0 0 leaves no translation behind.
        bool degenerate;
    } cases[] = {
        // Translation by the origin, inverted.
        {"origin 1 2 3 direction 0 0 -1 spread 0.5", {-1, -2, -3}, {0, -2, -3}, false},
        {"origin 1 2 3", {-1, -2, -3}, {0, -2, -3}, false},
        // Looking along +y: u comes from (1 0 0) x w; the frame stays orthonormal.
        {"origin 0 0 0 direction 0 1 0 spread 0.5", {0, 0, 0}, {0, 1, 0}, false},
        // A rectangle's skewed edges are made perpendicular, not kept skewed.
        {"origin 0 0 0 direction 0 0 -1 spread 0.5 rectangle 2 0 0 1 1 0", {0, 0, 0}, {1, 0, 0}, false},
        // Parallel or zero edges give no frame: the transform stays.
        {"origin 5 0 0 direction 0 0 -1 rectangle 1 0 0 2 0 0", {0, 0, 0}, {1, 0, 0}, true},
        {"origin 5 0 0 direction 0 0 -1 rectangle 0 0 0 0 1 0", {0, 0, 0}, {1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.light);
        Log_capture log(0xFFF);
        Import in(std::string("light \"l\" ") + c.light + " end light\ninstance \"i\" \"l\" end instance\n");
        EXPECT_FALSE(in.read_all());
        const QV::INSTANCE::Instance* i = in.get<QV::INSTANCE::Instance>("i");
        ASSERT_NE(i, nullptr) << log.all_text();
        const QV::INSTANCE::Matrix4x4d& m = i->get_transform();
        for (int k = 0; k < 3; ++k) {
            // With row vectors the translation sits in row 3, which is where (0 0 0) ends up.
            EXPECT_NEAR(m(3, k), c.origin[k], 1e-12) << k;
            // The point (1 0 0) with weight 1 picks up row 0 plus row 3.
            EXPECT_NEAR(m(0, k) + m(3, k), c.unit_x[k], 1e-12) << k;
        }
        // The rotation part is orthonormal.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                // Dot product of rows a and b: 1 for a row with itself, 0 for two different rows.
                // The identity left by a degenerate frame passes as well, so this runs for each
                // case.
                double d = 0;
                for (int k = 0; k < 3; ++k)
                    d += m(a, k) * m(b, k);
                EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 1e-12);
            }
        EXPECT_EQ(log.contains("degenerate frame"), c.degenerate) << log.all_text();
    }
}

// Neither the light nor the object has an instance statement; the importer makes one for each,
// named with a leading "*", and puts it in the group.
TEST(Qv_light, the_old_syntax_gives_lights_and_later_objects_an_instance_in_the_frame_group)
{
    Log_capture log(0xFFF);
    Import in("frame 1 light \"l\" origin 0 0 2 end light view end view end frame\n"
              "object \"o\" end object\n");
    // The first read stops after the frame and answers true. The object behind it needs further
    // reading, which ends with false at the end of the text.
    EXPECT_TRUE(in.read()) << log.all_text();
    EXPECT_FALSE(in.read_all());
    const QV::GROUP::Group* group = in.get<QV::GROUP::Group>("root_grp");
    ASSERT_NE(group, nullptr) << log.all_text();
    // Copied out so that std::find can search by tag; the order of the members is left open.
    std::vector<Tag> members;
    for (unsigned k = 0; k < group->count(); ++k)
        members.push_back(group->get(k));
    EXPECT_NE(std::find(members.begin(), members.end(), in.t.name_to_tag("*l")), members.end());
    EXPECT_NE(std::find(members.begin(), members.end(), in.t.name_to_tag("*o")), members.end());
    const QV::INSTANCE::Instance* light = in.get<QV::INSTANCE::Instance>("*l");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->get_item(), in.t.name_to_tag("l"));
    // Element (3, 2) is the z translation, the inverse of the light's origin at z = 2.
    EXPECT_DOUBLE_EQ(light->get_transform()(3, 2), -2.0);
    const QV::INSTANCE::Instance* object = in.get<QV::INSTANCE::Instance>("*o");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->get_item(), in.t.name_to_tag("o"));
}
