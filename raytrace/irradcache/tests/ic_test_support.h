// Cache points for the tests, and a final-gather file writer that can spoil its fields.
#ifndef RAYTRACE_IRRADCACHE_TESTS_IC_TEST_SUPPORT_H
#define RAYTRACE_IRRADCACHE_TESTS_IC_TEST_SUPPORT_H

#include "raytrace/irradcache/ic_map_element.h"
#include "base/math/math_module.h"

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace ic_test {

using QV::ICMAP::IC_particle;
using QV::ICMAP::Vector3f;

inline IC_particle point(float x, float y, float z, const Vector3f& n, float radius = 1.0f,
                         float normal_radius = 0.5f)
{
    IC_particle p;
    p.position = Vector3f(x, y, z);
    p.normal = QV::MATH::to_packed_vector(n);
    p.radius = radius;
    p.normal_radius = normal_radius;
    return p;
}

// Random points on the unit square in z = 0 facing +z, each valued (x, y, index).
inline void fill_plane(QV::ICMAP::IC_map_element& e, int n, unsigned seed)
{
    // One seed gives one sequence of points, so a test that names its seed sees the same cloud on
    // every run of a build.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    e.set_value_dimension(3);
    for (int i = 0; i < n; ++i) {
        const float x = u(rng), y = u(rng);
        e.get_particles().push_back(point(x, y, 0, Vector3f(0, 0, 1), 0.2f, 0.5f));
        // Three values per particle match the value dimension, so in an element that starts empty
        // the values of particle i begin at 3 * i; particle 4 owns values 12 to 14.
        for (float v : {x, y, static_cast<float>(i)})
            e.get_values().push_back(v);
    }
    e.get_unfiltered_values() = e.get_values();
}

struct Fg_record {
    float position[3] = {0, 0, 0};
    float normal[3] = {0, 0, 1};
    float value[3] = {0, 0, 0};
    float gradient[9] = {};
    float radius = 1.0f;
};

struct Fg_file {
    std::string magic = "qvFG    3.7.1.1";
    std::string header = "qvFH";
    std::uint32_t flag = 1, version = 1;
    // A negative count means the number of records; a value from zero up is written as given, so a
    // header can disagree with the records behind it.
    std::int64_t count = -1;
    std::vector<Fg_record> records;

    std::string bytes() const
    {
        std::string out(120, '\0');
        // The cap of 32 keeps a long magic from running into the header tag at byte 32.
        std::memcpy(&out[0], magic.data(), std::min<std::size_t>(magic.size(), 32));
        std::memcpy(&out[32], header.data(), 4);
        std::memcpy(&out[36], &flag, 4);
        std::memcpy(&out[40], &version, 4);
        const std::uint32_t n = count < 0 ? static_cast<std::uint32_t>(records.size()) : static_cast<std::uint32_t>(count);
        std::memcpy(&out[96], &n, 4);
        for (const Fg_record& r : records) {
            // Fields end at byte 84: three vectors fill 0 to 35, bytes 36 to 43 stay zero, the
            // gradient takes 44 to 79 and the radius 80 to 83.
            std::string rec(104, '\0');
            std::memcpy(&rec[0], r.position, 12);
            std::memcpy(&rec[12], r.normal, 12);
            std::memcpy(&rec[24], r.value, 12);
            std::memcpy(&rec[44], r.gradient, 36);
            std::memcpy(&rec[80], &r.radius, 4);
            std::memset(&rec[84], 0x7F, 20); // never read
            out += rec;
        }
        return out;
    }
};

} // namespace ic_test

#endif
