// Builds a traversed scene from the input: lights of any type, colour, place, attenuation and
// spread, objects with any box, and a light limit; then refreshes the light lists and turns every
// light into fixed-function values. Every list entry must name an active light of the scene and
// every value must be one OpenGL accepts.
#include "base/log/testing/log_capture.h"
#include "hwrender/ffp/hwshd_ffp.h"
#include "hwrender/hwkeys/hwshd_lights.h"
#include "hwrender/lightlist/hwshd_light_list.h"
#include "hwrender/testing/hw_scene.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using namespace QV;
using namespace QV::HWSHADER;

// Hands out the input piece by piece. Once it is used up, byte() gives 0 and number() gives 0.0,
// so reading past the end needs no check by the caller.
struct Reader {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    bool more() const { return at < size; }
    std::uint8_t byte() { return at < size ? data[at++] : 0; }
    float number()
    {
        // Lowest byte first: 00 00 80 3F gives the bits 0x3F800000, which is 1.0. Any pattern is
        // let through, so NaN, infinities and denormals reach the code under test.
        std::uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits |= std::uint32_t(byte()) << (8 * i);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

void check(bool condition)
{
    // Aborts instead of using assert, so that a broken rule stops the fuzzer in builds with NDEBUG
    // as well.
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    LOG::TESTING::start_quiet_logger();
    Reader in{data, size};
    TESTING::Hw_scene s;
    // Limits of 0 to 9. Zero makes the update take the common list instead of one list per object.
    s.header().m_options.light_max_count = in.byte() % 10;
    const int lights = in.byte() % 24;
    for (int i = 0; i < lights && in.more(); ++i) {
        // Read as signed, so that a byte such as 0xFF becomes type -1 and tries the range checks
        // from below.
        const int type = static_cast<std::int8_t>(in.byte());
        TESTING::Matrix4d place = TESTING::translation(in.number(), in.number(), in.number());
        if (in.byte() & 1)
            place(2, 2) = -1.0; // a spot that looks the other way
        std::vector<ATTR::Attribute*> inputs = {TESTING::color("color", in.number(), in.number(), in.number()),
                                                TESTING::integer("atten", static_cast<std::int8_t>(in.byte())),
                                                TESTING::scalar("stop", in.number()),
                                                TESTING::scalar("decayRate", in.number())};
        const float spread = in.number();
        const std::uint32_t index = s.add_light(static_cast<LIGHT::Light_type>(type), place, inputs, spread);
        const std::uint8_t flags = in.byte();
        s.light(index).m_flags = flags & 1 ? TRAVERSE::FLAG_DISABLE : 0;
        s.light(index).m_flags_present = s.light(index).m_flags;
    }
    const int objects = in.byte() % 8;
    for (int i = 0; i < objects && in.more(); ++i)
        s.add_object(0, TESTING::box(in.number(), in.number(), in.number(), in.number(), in.number(), in.number()),
                     TESTING::translation(in.number(), in.number(), in.number()));
    const TRAVERSE::Access_scene scene = s.access();
    Hwshd_light_list lists(true);
    check(lists.update_object_light_list(scene));
    // Goes one past the last object on purpose: an id without a list must give an empty range, or
    // the common list when that is in use.
    for (int i = 0; i < objects + 1; ++i) {
        const Light_range range = lists.get_light_list(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i)));
        // lights is an upper bound, as the loop above stops early when the input ends.
        check(range.size() <= std::size_t(lights));
        for (std::int32_t light : range) {
            check(light >= 0 && light < lights);
            TRAVERSE::Access_leaf_light accessor(scene);
            accessor.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(light)));
            check(is_light_active(accessor, scene));
        }
    }
    // Starts below the first type, where get_light_count has to answer 0 instead of indexing its
    // tables.
    for (int t = -1; t <= 4; ++t)
        check(lists.get_light_count(t, false) >= 0);

    TRAVERSE::Access_leaf_light accessor(scene);
    // After a short input the last indices may name no light; the values must be acceptable even
    // then.
    for (int i = 0; i < lights; ++i) {
        accessor.set(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, std::uint32_t(i)));
        const SSHAD::Simplify_shader_light light = simplify_light(accessor, scene);
        const float colour[4] = {light.color.r, light.color.g, light.color.b, light.color.a};
        const Ffp_light_values v =
            ffp_light_values(light.light_type, light.spread, light.cone, light.attenuation_decay, colour);
        // 180 is OpenGL's cutoff for a light that shines in all directions; a real spot may have 0
        // to 90 degrees.
        check(v.spot_cutoff == 180.0f || (v.spot_cutoff >= 0.0f && v.spot_cutoff <= 90.0f));
        check(v.spot_exponent >= 0.0f && v.spot_exponent <= 128.0f);
        check(v.constant_attenuation >= 0.0f && v.linear_attenuation >= 0.0f);
        // OpenGL divides by a sum of these factors, so at least one has to be above zero.
        check(v.constant_attenuation > 0.0f || v.linear_attenuation > 0.0f);
        // The input colours may be NaN or infinite, and must not come through as such.
        for (float c : v.diffuse)
            check(std::isfinite(c));
    }
    return 0;
}
