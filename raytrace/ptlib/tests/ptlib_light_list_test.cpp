// The path tracer's light list: emission-weighted selection whose densities are the ones the
// selections are made with, the environment's share, lists without usable lights, the
// picture infinite lights are merged into, the job's wire form, and lists built from scenes.

#include "base/config/config.h"
#include "base/serial/serial.h"
#include "geometry/gap/testing/gap_fixtures.h"
#include "raytrace/ptlib/ptlib_light_list.h"
#include "raytrace/ptlib/ptlib_module.h"
#include "raytrace/ral/ral_scene.h"
#include "raytrace/ral/testing/ral_fixtures.h"
#include "raytrace/swrclight/swrclight_env_image.h"
#include "raytrace/swrclight/swrclight_env_light.h"
#include "raytrace/swrclight/swrclight_planar_lights.h"
#include "raytrace/swrclight/swrclight_point_light.h"
#include "scene/element/light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace QV;
using PTLIB::Light_list;
using SHADER::Spectrum;
using SHADER::Vector;

// Each call makes a new light, so the tests can tell entries apart by pointer even when the
// descriptions are the same.
std::shared_ptr<const SWRCLIGHT::Light> point_light(bool visible = false)
{
    SWRCLIGHT::Light_desc d;
    d.colour = Spectrum(1.0f);
    d.flags = visible ? SWRCLIGHT::FLAG_VISIBLE : 0u;
    return std::make_shared<SWRCLIGHT::Point_light>(d);
}

// A one by one rectangle that emits over its area. The visible flag matters to the tests because
// visible area lights are the ones counted at the front of the list.
std::shared_ptr<const SWRCLIGHT::Light> area_light(bool visible)
{
    SWRCLIGHT::Light_desc d;
    d.shape = SWRCLIGHT::SHAPE_RECTANGLE;
    d.emission = SWRCLIGHT::EMIT_AREA;
    d.size_x = d.size_y = 1.0f;
    d.colour = Spectrum(1.0f);
    d.flags = visible ? SWRCLIGHT::FLAG_VISIBLE : 0u;
    return std::make_shared<SWRCLIGHT::Rectangle_light>(d);
}

// Four floats per texel, all 1, so no direction is brighter than another.
std::shared_ptr<const SWRCLIGHT::Light> white_environment()
{
    const unsigned w = 32, h = 16;
    return std::make_shared<SWRCLIGHT::Env_light>(
        SWRCLIGHT::Envmap_sampler(w, h, std::vector<float>(std::size_t(4) * w * h, 1.0f)));
}

// A sequence that hands out fixed numbers, then repeats the last.
class Fixed_sequence : public SAMP::Sample_sequence
{
public:
    explicit Fixed_sequence(std::vector<double> values) : m_values(std::move(values)) {}
    // The index stops at the last value while m_at keeps counting, so {0.5} yields 0.5 forever.
    // The list must not be empty: size() - 1 would wrap around and the read would run out of
    // bounds.
    double next() override { return m_values[std::min(m_at++, m_values.size() - 1)]; }

private:
    std::vector<double> m_values;
    std::size_t m_at = 0;
};

TEST(Ptlib_light_list, one_light_takes_every_selection)
{
    // The emission of 3 is divided by the total of 3, so a lone light has probability 1 whatever
    // its brightness, and each u selects it with density 1.
    Light_list list;
    list.add_light(point_light(), Spectrum(3.0f), "lamp");
    list.finish();
    ASSERT_EQ(list.get_entries().size(), 1u);
    EXPECT_FLOAT_EQ(list.get_entries()[0].probability, 1.0f);
    EXPECT_FLOAT_EQ(list.get_entries()[0].cumulative, 1.0f);
    for (double u : {0.0, 0.5, 0.999999}) {
        float density = 0;
        EXPECT_NE(list.select_light(false, u, &density).light, nullptr);
        EXPECT_EQ(density, 1.0f);
    }
    Fixed_sequence seq({0.3, 0.1, 0.2, 0.3});
    Vector q;
    Spectrum radiance;
    float selection = 0;
    unsigned event = 0;
    const Light_list::Light chosen =
        list.select_light(&seq, Vector(0, 0, 0), Vector(0, 0, 1), &q, nullptr, &radiance, nullptr, &selection, &event);
    // This overload also samples the light. The null arguments are outputs the test does not ask
    // for, while the selection density and the event come back through the last two pointers.
    ASSERT_NE(chosen.light, nullptr);
    EXPECT_EQ(selection, 1.0f);
    EXPECT_EQ(event, SWRCLIGHT::DELTA_LIGHT_SAMPLE);
    EXPECT_FLOAT_EQ(radiance[0], 12.566371f);
    EXPECT_EQ(list.pdf(chosen), 1.0f);
}

TEST(Ptlib_light_list, selection_follows_the_emissions)
{
    Light_list list(false);
    // The emissions 1 and 3 add up to 4, which gives shares of 0.25 and 0.75 and running sums of
    // 0.25 and 1.
    list.add_light(point_light(), Spectrum(1.0f), "dim");
    list.add_light(point_light(), Spectrum(3.0f), "bright");
    list.finish();
    const auto& e = list.get_entries();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_FLOAT_EQ(e[0].probability, 0.25f);
    EXPECT_FLOAT_EQ(e[1].probability, 0.75f);
    EXPECT_FLOAT_EQ(e[0].cumulative, 0.25f);
    EXPECT_FLOAT_EQ(e[1].cumulative, 1.0f);
    float density = 0;
    EXPECT_EQ(list.select_light(false, 0.2, &density).light, e[0].light.light);
    EXPECT_EQ(density, e[0].probability);
    // A number equal to a running sum belongs to the next entry: "dim" takes [0, 0.25) and
    // "bright" takes [0.25, 1).
    EXPECT_EQ(list.select_light(false, 0.25, &density).light, e[1].light.light);
    EXPECT_EQ(density, e[1].probability);
}

// Area lights go to the front of the queue: the shares must still ascend along it, and each
// light must be chosen as often as its density says.
TEST(Ptlib_light_list, lights_at_the_front_keep_the_shares_ascending)
{
    Light_list list(false);
    // The lights are added in an order that differs from their order in the list. The emissions
    // total 10, so the shares are 0.2, 0.1, 0.4 and 0.3 in the order of these calls.
    list.add_light(point_light(), Spectrum(2.0f), "point");
    list.add_light(area_light(true), Spectrum(1.0f), "visible area");
    list.add_light(area_light(false), Spectrum(4.0f), "hidden area");
    list.add_light(area_light(true), Spectrum(3.0f), "second visible area");
    list.finish();
    // Just the two visible area lights count as front; the hidden area light and the point light
    // do not.
    EXPECT_EQ(list.get_front_count(), 2u);
    const auto& e = list.get_entries();
    ASSERT_EQ(e.size(), 4u);
    // Strictly ascending, since each light has a positive share. If the sums were not recomputed
    // after lights moved to the front, an entry could cover the wrong interval or none.
    for (std::size_t i = 1; i < e.size(); ++i)
        EXPECT_LT(e[i - 1].cumulative, e[i].cumulative);
    EXPECT_FLOAT_EQ(e.back().cumulative, 1.0f);

    std::map<const SWRCLIGHT::Light*, unsigned> counts;
    const unsigned draws = 100000;
    // Evenly spaced midpoints replace random numbers, so the result is repeatable. A share of 0.3
    // must be hit about 30000 times in 100000 draws, and the tolerance of 1e-4 allows for 10 draws
    // either way.
    for (unsigned i = 0; i < draws; ++i) {
        float density = 0;
        const Light_list::Light l = list.select_light(false, (i + 0.5) / draws, &density);
        ++counts[l.light];
        EXPECT_EQ(density, list.pdf(l));
    }
    // A light that was never selected has no entry in the map, so the lookup creates a zero count
    // and the comparison fails as it should.
    for (const auto& entry : e)
        EXPECT_NEAR(counts[entry.light.light] / double(draws), entry.probability, 1e-4);
}

TEST(Ptlib_light_list, the_environment_shares_with_the_regular_lights)
{
    Light_list list;
    list.add_light(point_light(), Spectrum(1.0f), "lamp");
    list.set_environment(white_environment(), 1);
    list.finish();
    // One regular light and an environment split the selections evenly.
    EXPECT_FLOAT_EQ(list.get_environment_probability(), 0.5f);
    EXPECT_FALSE(list.is_environment_only());
    // The first number decides between the two groups: 0.7 is above the environment's share of
    // 0.5, so a regular light is chosen. The sequence further down starts with 0.2 and gets the
    // environment.
    Fixed_sequence seq({0.7, 0.5, 0.5, 0.5});
    Vector q;
    Spectrum radiance;
    float selection = 0;
    const Light_list::Light chosen =
        list.select_light(&seq, Vector(0, 0, 0), Vector(0, 1, 0), &q, nullptr, &radiance, nullptr, &selection);
    ASSERT_NE(chosen.light, nullptr);
    EXPECT_FALSE(chosen.light->is_at_infinity());
    // The lamp has the whole share among the regular lights, but that is scaled by the 0.5 left
    // over by the environment.
    EXPECT_FLOAT_EQ(selection, 0.5f);
    // The density a caller gets back for a light is the one it was selected with.
    EXPECT_FLOAT_EQ(list.pdf(chosen), selection);
    float d = 0;
    // Passing true asks for the environment itself, without drawing between the groups.
    const Light_list::Light env = list.select_light(true, 0.0, &d);
    EXPECT_TRUE(env.light->is_at_infinity());
    // The lamp and the environment are the only choices, so their densities must add up to 1. A
    // density that left out the environment's share would make this 1.5.
    EXPECT_FLOAT_EQ(list.pdf(env) + list.pdf(chosen), 1.0f);

    Fixed_sequence low({0.2, 0.5, 0.5, 0.5});
    const Light_list::Light sky =
        list.select_light(&low, Vector(0, 0, 0), Vector(0, 1, 0), &q, nullptr, &radiance, nullptr, &selection);
    EXPECT_EQ(sky.light, env.light);
    EXPECT_FLOAT_EQ(selection, 0.5f);
}

TEST(Ptlib_light_list, only_an_environment_is_one_entry_of_share_one)
{
    Light_list list;
    list.set_environment(white_environment(), 1);
    list.finish();
    EXPECT_TRUE(list.is_environment_only());
    EXPECT_EQ(list.get_environment_probability(), 1.0f);
    ASSERT_EQ(list.get_entries().size(), 1u);
    // With no regular emissions to add up, the inverse total is set to 1 and the environment
    // becomes the single entry.
    EXPECT_EQ(list.get_inverse_total(), 1.0f);
    for (double u : {0.0, 0.7}) {
        float density = 0;
        // Even with false as the first argument the environment comes back, because it is the
        // entry that the regular selection finds.
        const Light_list::Light l = list.select_light(false, u, &density);
        EXPECT_EQ(l.light, list.get_environment_light());
        EXPECT_EQ(density, 1.0f);
    }
    // In the mixed list above, a first number of 0.9 would lead to a regular light; here it must
    // still give the environment, with density 1.
    Fixed_sequence seq({0.9, 0.5, 0.5, 0.5});
    Vector q;
    Spectrum radiance;
    float selection = 0;
    EXPECT_EQ(list.select_light(&seq, Vector(0, 0, 0), Vector(0, 1, 0), &q, nullptr, &radiance, nullptr, &selection)
                  .light,
              list.get_environment_light());
    EXPECT_EQ(selection, 1.0f);
}

TEST(Ptlib_light_list, without_usable_lights_nothing_is_selected)
{
    // The first round has no light at all, the second has one with zero emission. Both must end
    // with no entries and an inverse total of 0, not a division by zero.
    for (bool with_dark_light : {false, true}) {
        Light_list list;
        if (with_dark_light)
            list.add_light(point_light(), Spectrum(0.0f), "off");
        list.finish();
        EXPECT_TRUE(list.get_entries().empty());
        EXPECT_EQ(list.get_inverse_total(), 0.0f);
        // The outputs start out non-zero here and below, so the zeros checked afterwards prove
        // that a failed selection writes them. A caller may therefore read them without testing
        // the light first.
        float density = 1;
        EXPECT_EQ(list.select_light(false, 0.5, &density).light, nullptr);
        EXPECT_EQ(density, 0.0f);
        Fixed_sequence seq({0.5});
        Vector q;
        Spectrum radiance(7.0f);
        float selection = 1;
        unsigned event = 9;
        EXPECT_EQ(list.select_light(&seq, Vector(0, 0, 0), Vector(0, 1, 0), &q, nullptr, &radiance, nullptr,
                                    &selection, &event)
                      .light,
                  nullptr);
        EXPECT_EQ(selection, 0.0f);
        EXPECT_EQ(event, 0u);
        EXPECT_EQ(radiance[0], 0.0f);
    }
}

TEST(Ptlib_light_list, copies_share_the_lights)
{
    Light_list list;
    list.add_light(point_light(), Spectrum(1.0f), "lamp");
    list.finish();
    // copy() returns a raw pointer that the caller owns. The original is cleared before the copy
    // is examined, so the entry survives only if the copy holds its own share of the light.
    std::unique_ptr<DB::Element_base> copy(list.copy());
    list.clear();
    const auto& entries = static_cast<Light_list&>(*copy).get_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].light.light->get_area(), SHADER::Brdf::DIRAC_DELTA);
}

TEST(Ptlib_light_list, an_infinite_light_lands_in_the_texel_it_comes_from)
{
    // Four floats per texel, all black, so the texel the light adds stands out.
    std::vector<float> picture(std::size_t(4) * PTLIB::ENV_WIDTH * PTLIB::ENV_HEIGHT, 0.0f);
    // Travelling straight down: it comes from +y, the last row, though theta = pi gives 1024.
    PTLIB::splat_infinite_light(&picture, Vector(0, -1, 0), Spectrum(2.0f));
    std::size_t lit = 0, at = 0;
    // Looks at the first channel of each texel and counts the lit ones. The light must fill
    // exactly one, whose index gives row and column by division and remainder.
    for (std::size_t t = 0; t < picture.size() / 4; ++t)
        if (picture[t * 4] != 0) {
            ++lit;
            at = t;
        }
    ASSERT_EQ(lit, 1u);
    EXPECT_EQ(at / PTLIB::ENV_WIDTH, PTLIB::ENV_HEIGHT - 1);
    // The environment over the picture integrates to the exitance.
    const SWRCLIGHT::Envmap_sampler sampler(PTLIB::ENV_WIDTH, PTLIB::ENV_HEIGHT, std::move(picture));
    EXPECT_NEAR(sampler.get_total_power(), 2.0, 1e-3);
    // Its one texel holds the exitance over the texel's solid angle.
    const double pi = 3.141592653589793;
    const unsigned x = at % PTLIB::ENV_WIDTH, y = unsigned(at / PTLIB::ENV_WIDTH);
    // Turns the texel's centre back into the direction towards it. In the last row theta is close
    // to pi, so -cos(theta) is close to 1 and the vector points up, to where the light comes from.
    const double u = (x + 0.5) / PTLIB::ENV_WIDTH, theta = pi * (y + 0.5) / PTLIB::ENV_HEIGHT;
    const Vector centre(float(-std::sin(theta) * std::cos(2 * pi * u)), float(-std::cos(theta)),
                        float(-std::sin(theta) * std::sin(2 * pi * u)));
    // Only one texel is lit, so the density within it is one over its solid angle. Dividing the
    // radiance by that density multiplies it by the solid angle, which gives back the exitance of
    // 2.
    EXPECT_NEAR(sampler.eval(centre).x / sampler.density(centre), 2.0, 1e-3);
}

TEST(Ptlib_light_list, the_job_travels_with_its_scene)
{
    SERIAL::Deserialization_manager_impl manager;
    // The classes must be registered before anything is read, since the manager creates the object
    // from the class named in the stream.
    PTLIB::Ptlib_module::register_classes(&manager);
    const PTLIB::Light_list_job job(DB::Tag(42));
    EXPECT_TRUE(job.get_islocal());
    EXPECT_TRUE(job.get_isparent());
    DB::Tag tags[1];
    // The second argument is the room in the array: with none the job reports no tags, with one it
    // reports its scene. The cast is needed because pre_exec is not const.
    EXPECT_EQ(const_cast<PTLIB::Light_list_job&>(job).pre_exec(tags, 0), 0u);
    EXPECT_EQ(const_cast<PTLIB::Light_list_job&>(job).pre_exec(tags, 1), 1u);
    EXPECT_EQ(tags[0], DB::Tag(42));
    SERIAL::Buffer_serializer out;
    out.serialize(&job, false);
    SERIAL::Buffer_deserializer in(&manager);
    std::unique_ptr<SERIAL::Serializable> back(in.deserialize(out.get_buffer(), out.get_buffer_size()));
    // The deserialiser returns the base type, so the dynamic cast also checks that the class that
    // arrived is the right one.
    auto* read = dynamic_cast<PTLIB::Light_list_job*>(back.get());
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->get_scene(), DB::Tag(42));
    EXPECT_TRUE(read->get_islocal());
    // Cut short, it reads as nothing or as an invalid stream, never past its end.
    for (std::size_t n = 0; n < out.get_buffer_size(); ++n) {
        // Each prefix gets a buffer of its own with exactly n bytes, so a read past the end cannot
        // quietly find the rest of the full message. The full length is left out of the loop
        // because it does deserialise.
        std::vector<SERIAL::u8> part(out.get_buffer(), out.get_buffer() + n);
        SERIAL::Buffer_deserializer cut(&manager);
        std::unique_ptr<SERIAL::Serializable> o(cut.deserialize(part.data(), part.size()));
        EXPECT_TRUE(!o || !cut.is_valid());
    }
}

TEST(Ptlib_light_list, a_scene_gives_its_enabled_lights_and_merges_the_infinite_ones)
{
    GAP::TESTING::Job_transaction transaction;
    RAL::TESTING::Scene_fixture fixture;
    // Makes the fixture's lights visible; the disabled light below gets its extra flag on top of
    // this.
    fixture.flag_values = RAL::FLAG_VISIBLE;
    TRAVERSE::Leaf_light& a = fixture.add_light(transaction.store(new LIGHT::Light(LIGHT::POINT), "a"));
    a.m_obj2world = RAL::TESTING::translation(0, 1, 0);
    TRAVERSE::Leaf_light& b = fixture.add_light(transaction.store(new LIGHT::Light(LIGHT::POINT), "b"));
    b.m_obj2world = RAL::TESTING::translation(0, 2, 0);
    TRAVERSE::Leaf_light& off = fixture.add_light(transaction.store(new LIGHT::Light(LIGHT::POINT), "off"));
    off.m_obj2world = RAL::TESTING::translation(0, 3, 0);
    // A disabled light must leave no entry, although it is otherwise set up like the two before
    // it.
    RAL::TESTING::set_flag(off, RAL::FLAG_DISABLE, true);
    TRAVERSE::Leaf_light& sun = fixture.add_light(transaction.store(new LIGHT::Light(LIGHT::INFINITE), "sun"));
    sun.m_obj2world = TRAVERSE::Matrix4d::identity();
    auto* object = new LIGHT::Light(LIGHT::POINT);
    // A light with an object as its area shape is also left out of the list, so it must not appear
    // among the entries below.
    object->set_area_shape(LIGHT::AREA_OBJECT);
    fixture.add_light(transaction.store(object, "object"));
    const DB::Tag scene = fixture.store(&transaction);

    Light_list list;
    // The entries and shares are checked right after init, without a call to finish(), so init has
    // to leave the list ready for selection.
    ASSERT_TRUE(list.init(&transaction, scene));
    // Only "a" and "b" are left as entries. Their equal emissions give 0.5 each among the regular
    // lights, while the infinite light turns up as the environment with its own share of 0.5.
    ASSERT_EQ(list.get_entries().size(), 2u);
    EXPECT_FLOAT_EQ(list.get_entries()[0].probability, 0.5f);
    EXPECT_FLOAT_EQ(list.get_entries()[1].probability, 0.5f);
    ASSERT_NE(list.get_environment_light(), nullptr);
    EXPECT_FLOAT_EQ(list.get_environment_probability(), 0.5f);
    // The merged picture is an image of the database that the list refers to; the sun,
    // travelling along -z, comes from +z.
    std::set<DB::Tag> refs;
    list.get_references(&refs);
    ASSERT_EQ(refs.size(), 1u);
    unsigned w = 0, h = 0;
    std::vector<float> stored;
    // Reads the picture back through the single reference, which shows that the reference leads to
    // an image of the expected size in the database.
    ASSERT_TRUE(SWRCLIGHT::read_picture(&transaction, *refs.begin(), &w, &h, &stored));
    EXPECT_EQ(w, PTLIB::ENV_WIDTH);
    EXPECT_EQ(h, PTLIB::ENV_HEIGHT);
    // The cast is unchecked and relies on init having built its environment as an Env_light.
    const auto& env = static_cast<const SWRCLIGHT::Env_light*>(list.get_environment_light())->get_envmap_sampler();
    double sun_pdf = 0;
    // The sun is the only thing lit in the picture, so a sample from the middle of the unit square
    // must still point at it.
    const Vector towards = env.sample(&sun_pdf, 0.5, 0.5);
    EXPECT_GT(towards.z, 0.99f);

    // An environment alone: the only entry, chosen always.
    RAL::TESTING::Scene_fixture dark;
    // A sky that is white in a small cap around +y and black elsewhere, so that a sample shows
    // whether the picture kept its orientation. Returning true reports that a colour was
    // delivered.
    const SWRCLIGHT::Environment_lookup sky = [](const Vector& d, QV::MATH::Vector4* c) {
        *c = QV::MATH::Vector4(d.y > 0.95f ? 1.0f : 0.0f);
        return true;
    };
    Light_list sky_only;
    // The scene has no lights, so the whole environment comes from the lookup passed as the third
    // argument.
    ASSERT_TRUE(sky_only.init(&transaction, dark.store(&transaction), &sky));
    EXPECT_TRUE(sky_only.is_environment_only());
    EXPECT_EQ(sky_only.get_environment_probability(), 1.0f);
    ASSERT_NE(sky_only.get_environment_light(), nullptr);
    double pdf = 0;
    const auto& sampler = static_cast<const SWRCLIGHT::Env_light*>(sky_only.get_environment_light())->get_envmap_sampler();
    // The limit is slightly below the cap's edge of 0.95, because a texel on the edge can also
    // give directions just outside it.
    for (double u : {0.1, 0.5, 0.9})
        EXPECT_GT(sampler.sample(&pdf, u, 0.3).y, 0.94f);

    Light_list empty;
    RAL::TESTING::Scene_fixture nothing;
    // A scene with neither lights nor a lookup is not an error: init succeeds and the list stays
    // empty.
    EXPECT_TRUE(empty.init(&transaction, nothing.store(&transaction)));
    EXPECT_TRUE(empty.get_entries().empty());
    // The density pointer may be null, even when nothing is selected.
    EXPECT_EQ(empty.select_light(false, 0.5, nullptr).light, nullptr);
}

} // namespace

namespace {

TEST(Ptlib_light_list, lights_whose_emission_is_not_allowed_are_skipped)
{
    SYSTEM::Access_module<CONFIG::Config_module> config;
    ASSERT_TRUE(config.get());
    // Reflection only: no light's emission is allowed.
    config->get_configuration()->add_value("allow_scatter", QV::detail::any(7));
    SYSTEM::Access_module<PTLIB::Ptlib_module> ptlib;
    // Confirms that the module took the mask over; otherwise an empty list below could have
    // another cause.
    ASSERT_EQ(ptlib->get_allowed_scattering(), 7u);
    GAP::TESTING::Job_transaction transaction;
    RAL::TESTING::Scene_fixture fixture;
    TRAVERSE::Leaf_light& a = fixture.add_light(transaction.store(new LIGHT::Light(LIGHT::POINT), "a"));
    a.m_obj2world = RAL::TESTING::translation(0, 1, 0);
    Light_list list;
    ASSERT_TRUE(list.init(&transaction, fixture.store(&transaction)));
    // The point light is enabled and would normally give an entry, so the empty list comes from
    // the mask. Nothing is merged into an environment either.
    EXPECT_TRUE(list.get_entries().empty());
    EXPECT_EQ(list.get_environment_light(), nullptr);
}

} // namespace
