/*
 * Answers point queries against a built particle map and collects new points for a later build.
 * Every form of eval ends in Impl::lookup, which runs the interpolator, fades a weak blend and
 * decides whether the result counts as an answer; the batch forms only decode their input and
 * record one bit per point. Insertion is a separate path that appends to the caller's vectors and
 * leaves the searched map alone. The constructor and set fix the map and the search settings for
 * the lookups that follow, while the data dimension and byte vector must be given before an insert
 * can store bytes.
 */
#include "raytrace/irradcache/ic_map.h"
#include "base/math/math_module.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV {
namespace ICMAP {

using Vector3 = qv::math::Vector<float, 3>;

// The interpolator is given the map access separately from the access member, so both must be
// changed together, as set does.
struct IC_map::Impl {
    IC_map_access access;
    PMAP::Interpolator<IC_particle_functor> interpolator;
    const std::vector<unsigned char>* existing_data = nullptr;
    std::vector<IC_particle>* new_points = nullptr;
    std::vector<float>* new_values = nullptr;
    std::vector<unsigned char>* new_data = nullptr;
    std::uint32_t data_dimension = 0;
    std::uint32_t min_count = 0;
    std::uint32_t level = 0;
    float accuracy = 1e-8f;
    std::uint32_t k = 0;
    float confidence = 0.99f;

    explicit Impl(const IC_map_access& a) : access(a), interpolator(a) {}

    // Access without map data counts as dimension 0, which makes lookup answer false and insert
    // append no floats.
    std::uint32_t value_dimension() const
    {
        return access.data ? static_cast<std::uint32_t>(access.data->value_dimension) : 0u;
    }

    bool lookup(const Vector3& position, const Vector3& normal, float max_distance2, float* values)
    {
        const std::uint32_t n = value_dimension();
        // The component range passed to the interpolator is inclusive, so an n of 0 would wrap n -
        // 1 round to 4294967295.
        if (n == 0 || n > MAX_VALUE_DIMENSION)
            return false;
        // Smaller settings, and NaN, become 1e-6 here although set keeps values down to 1e-8: 1e-7
        // is stored as given but searched as 1e-6.
        const float e = accuracy > 1e-6f ? accuracy : 1e-6f;
        const float q[3] = {position.x, position.y, position.z};
        const float nn[3] = {normal.x, normal.y, normal.z};
        const IC_kernel kernel(access.functor, q, nn, e);
        // With e = 0.01 and max_distance2 = 0.99 the threshold is 0.01; a wider search radius
        // lowers it.
        const float t = e / (max_distance2 + e);
        float weight_sum = 0.0f, max_w = 0.0f;
        std::uint32_t count = 0;
        interpolator.eval(kernel, k, {0, n - 1}, values, &weight_sum, &max_w, t, max_distance2, &count, level);
        // A lookup whose best neighbour is weaker than the threshold fades towards zero.
        if (t > max_w) {
            // With t = 0.01 and max_w = 0.005 the factor is 0.5. It reaches 1 where max_w equals
            // t, so the result does not jump at the threshold.
            const float f = max_w / t;
            for (std::uint32_t j = 0; j < n; ++j)
                values[j] *= f;
        }
        // A min_count of 0 accepts any lookup that gets this far. The blend is already in values,
        // so a false answer from here on does not mean they were left untouched.
        if (count >= min_count)
            return true;
        return max_w > confidence;
    }
};

namespace {

// The comparison is false for NaN, so NaN also becomes 1e-8.
float clamp_accuracy(float accuracy)
{
    return accuracy > 1e-8f ? accuracy : 1e-8f;
}

// Bits past the end of valid are dropped, not appended. Neighbouring bits of a vector<bool> share
// storage, so two threads must not fill one vector even for different points.
void set_bit(std::vector<bool>* valid, std::uint64_t j, bool value)
{
    if (valid && j < valid->size())
        (*valid)[static_cast<std::size_t>(j)] = value;
}

// Large enough to act as no limit, yet below the float maximum, so the sum in lookup's threshold
// stays finite: an e of 1e-6 gives about 1e-42.
const float FAR = 1e36f;

} // namespace

IC_map::IC_map(const IC_map_access& access, std::vector<IC_particle>* points, std::vector<float>* values,
               std::uint32_t min_count, std::uint32_t level, float accuracy, std::uint32_t k)
    : m_impl(new Impl(access))
{
    set(access, points, values, min_count, level, accuracy, k);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
IC_map::~IC_map() = default;

void IC_map::set(const IC_map_access& access, std::vector<IC_particle>* points, std::vector<float>* values,
                 std::uint32_t min_count, std::uint32_t level, float accuracy, std::uint32_t k)
{
    m_impl->access = access;
    m_impl->interpolator.set_access(access);
    m_impl->new_points = points;
    m_impl->new_values = values;
    m_impl->min_count = min_count;
    m_impl->level = level;
    m_impl->accuracy = clamp_accuracy(accuracy);
    m_impl->k = k;
}

void IC_map::set_data_dimension(unsigned data_dimension)
{
    m_impl->data_dimension = data_dimension;
}

// Keeps the address of existing, not a copy, so a temporary must not be passed.
void IC_map::set_data(const std::vector<unsigned char>& existing, std::vector<unsigned char>* added)
{
    m_impl->existing_data = &existing;
    m_impl->new_data = added;
}

bool IC_map::has_insertion() const
{
    return m_impl->new_points != nullptr;
}

// Points and values stay in step only if each call passes values: a null pointer adds a point
// without a row. The row length comes from the map being searched, not from an argument.
void IC_map::insert(const Vector3& position, const Vector3& normal, float radius, float normal_radius,
                    const float* values)
{
    Impl& s = *m_impl;
    if (!s.new_points)
        return;
    IC_particle p;
    p.radius = radius;
    p.normal_radius = normal_radius;
    p.position = position;
    p.normal = MATH::to_packed_vector(normal);
    s.new_points->push_back(p);
    const std::uint32_t n = s.value_dimension();
    if (s.new_values && values)
        s.new_values->insert(s.new_values->end(), values, values + n);
}

void IC_map::insert(const Vector3& position, const Vector3& normal, float radius, float normal_radius,
                    const float* values, const unsigned char* data)
{
    insert(position, normal, radius, normal_radius, values);
    Impl& s = *m_impl;
    // Repeats the new_points test because the call above returns nothing; bytes without a point
    // would shift the rows of later points.
    if (!s.new_points || s.data_dimension == 0 || !s.new_data || !data)
        return;
    s.new_data->insert(s.new_data->end(), data, data + s.data_dimension);
}

bool IC_map::eval(const Vector3& position, const Vector3& normal, float max_distance2, float* values)
{
    return m_impl->lookup(position, normal, max_distance2, values);
}

void IC_map::eval(std::uint64_t width, std::uint64_t height, const float* records, float* values,
                  std::vector<bool>* valid)
{
    const std::uint32_t n = m_impl->value_dimension();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(records);
    for (std::uint64_t j = 0; j < width * height; ++j) {
        const unsigned char* r = bytes + 16 * j;
        float f[3];
        std::memcpy(f, r, sizeof f);
        Vector3 normal(static_cast<signed char>(r[12]) / 128.0f, static_cast<signed char>(r[13]) / 128.0f,
                       static_cast<signed char>(r[14]) / 128.0f);
        // A zero normal gives an infinite inverse and is passed on as zero. Otherwise bytes (0, 0,
        // 127) decode to 0.992 and are stretched to length 1.
        const float inv = 1.0f / std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
        if (std::isfinite(inv))
            normal = Vector3(normal.x * inv, normal.y * inv, normal.z * inv);
        set_bit(valid, j, m_impl->lookup(Vector3(f[0], f[1], f[2]), normal, FAR, values + j * n));
    }
}

void IC_map::eval(std::uint64_t width, std::uint64_t height, qv::math::Matrix<double, 4, 4> m,
                  const float* depth, const Vector3* normals, float* values, std::vector<bool>* valid)
{
    const std::uint32_t n = m_impl->value_dimension();
    // A singular matrix leaves the copy as it was: normals then go through the matrix itself.
    qv::math::Matrix<double, 4, 4> inverse = m;
    qv::math::Matrix_inverter<double>::invert(inverse);
    for (std::uint64_t r = 0; r < height; ++r)
        for (std::uint64_t c = 0; c < width; ++c) {
            const std::uint64_t j = r * width + c;
            const double x = static_cast<double>(c), y = static_cast<double>(r), z = depth[j];
            // Points are row vectors multiplied from the left, so the translation sits in row 3 of
            // m.
            double X = m(0, 0) * x + m(1, 0) * y + m(2, 0) * z + m(3, 0);
            double Y = m(0, 1) * x + m(1, 1) * y + m(2, 1) * z + m(3, 1);
            double Z = m(0, 2) * x + m(1, 2) * y + m(2, 2) * z + m(3, 2);
            const double W = m(0, 3) * x + m(1, 3) * y + m(2, 3) * z + m(3, 3);
            // Skips the division when W is 1, where it changes nothing, and when it is 0, where it
            // would give infinities or NaN.
            if (W != 0.0 && W != 1.0) {
                const double inv = 1.0 / W;
                X *= inv;
                Y *= inv;
                Z *= inv;
            }
            const Vector3& nj = normals[j];
            const double nv[3] = {nj.x, nj.y, nj.z};
            double out[3];
            // Multiplying by the transposed inverse keeps normals perpendicular to surfaces under
            // uneven scaling: doubling x turns (1, 1, 0) into (0.5, 1, 0).
            for (int i = 0; i < 3; ++i)
                out[i] = inverse(i, 0) * nv[0] + inverse(i, 1) * nv[1] + inverse(i, 2) * nv[2];
            const Vector3 normal(static_cast<float>(out[0]), static_cast<float>(out[1]), static_cast<float>(out[2]));
            const Vector3 position(static_cast<float>(X), static_cast<float>(Y), static_cast<float>(Z));
            set_bit(valid, j, m_impl->lookup(position, normal, FAR, values + j * n));
        }
}

void IC_map::eval(std::uint64_t count, const Vector3* positions, const Vector3* normals, float* values,
                  std::vector<bool>* valid)
{
    const std::uint32_t n = m_impl->value_dimension();
    for (std::uint64_t j = 0; j < count; ++j)
        set_bit(valid, j, m_impl->lookup(positions[j], normals[j], FAR, values + j * n));
}

// The early return also prevents a division by zero. Dividing by a double keeps fractions, so 30
// nodes over 4 lookups print as 7.5.
void IC_map::dump_stats() const
{
    const PMAP::Interpolator_stats& s = m_impl->interpolator.stats();
    if (s.evaluations == 0 || !LOG::mod_log)
        return;
    const double e = static_cast<double>(s.evaluations);
    LOG::ILogger* log = LOG::mod_log;
    log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "ic statistics:");
    log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "  visited nodes    : %g", s.visited_nodes / e);
    log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "  visited leaves   : %g", s.visited_leaves / e);
    log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "  visited points   : %g", s.visited_points / e);
    log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "  useless points   : %g", s.useless_points / e);
    log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "  collapsed nodes  : %g", s.collapsed_nodes / e);
    log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "  collapsed points : %g", s.collapsed_points / e);
}

const PMAP::Interpolator_stats& IC_map::stats() const
{
    return m_impl->interpolator.stats();
}

} // namespace ICMAP
} // namespace QV
