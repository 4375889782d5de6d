/*
 * Gives the particle-map templates a six-dimensional view of cached points and moves those points
 * to and from streams. The functor owns none of the data: it works through pointers to vectors
 * held elsewhere. The value, unfiltered and data vectors are parallel tables whose row i belongs
 * to point i, so a reordering has to move them together. The functor's stream form is built from
 * the free read and write functions: points first, then the value dimension, then the values. The
 * list readers hand back a complete list or an empty one.
 */
#include "raytrace/irradcache/ic_particle.h"

#include "base/math/math_module.h"
#include "base/serial/serial.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace QV {
namespace ICMAP {

// The normal is decoded on each call, so a point keeps just its 16-bit code. The normal axes
// follow the position axes, the same layout as in get_radii.
PMAP::Vec<6> IC_particle_functor::get_position(std::size_t i) const
{
    const IC_particle& p = (*m_points)[i];
    return PMAP::position_and_normal(p.position, MATH::from_packed_vector(p.normal));
}

PMAP::Vec<6> IC_particle_functor::get_radii(std::size_t i) const
{
    const IC_particle& p = (*m_points)[i];
    PMAP::Vec<6> r;
    r[0] = r[1] = r[2] = p.radius;
    r[3] = r[4] = r[5] = p.normal_radius;
    return r;
}

void IC_particle_functor::get_value(std::size_t i, float* out) const
{
    const std::size_t n = m_value_dimension;
    const std::size_t at = i * n;
    // The bound is tested per element, so a row that is cut off yields its stored part and then
    // zeros: with n = 3 and 5 values, point 1 gives values 3 and 4, then 0.
    for (std::size_t j = 0; j < n; ++j)
        out[j] = m_values && at + j < m_values->size() ? (*m_values)[at + j] : 0.0f;
}

std::uint16_t pack_normal(const Vector3f& normal)
{
    return MATH::to_packed_vector(normal);
}

bool IC_particle_functor::reorder(const unsigned int* order)
{
    if (!order || !m_points)
        return true;
    std::vector<IC_particle>& points = *m_points;
    const std::size_t n = m_value_dimension;
    // A null pointer here means that the table stays as it is. The value vector may be longer than
    // the points need, and its tail is then left in place; the other two tables must match the
    // point count exactly.
    float* rows = m_values && n > 0 && m_values->size() >= points.size() * n ? m_values->data() : nullptr;
    float* unfiltered =
        m_unfiltered && n > 0 && m_unfiltered->size() == points.size() * n ? m_unfiltered->data() : nullptr;
    const std::size_t d = m_data_dimension;
    unsigned char* data = m_data && d > 0 && m_data->size() == points.size() * d ? m_data->data() : nullptr;
    // The callback must exchange a point and its rows for the same pair of places, or row i would
    // no longer belong to point i. With n = 3, swapping places 1 and 4 exchanges floats 3 to 5
    // with floats 12 to 14.
    PMAP::permute_in_place(points.size(), order, [&](std::size_t a, std::size_t b) {
        std::swap(points[a], points[b]);
        if (rows)
            std::swap_ranges(rows + a * n, rows + (a + 1) * n, rows + b * n);
        if (unfiltered)
            std::swap_ranges(unfiltered + a * n, unfiltered + (a + 1) * n, unfiltered + b * n);
        if (data)
            std::swap_ranges(data + a * d, data + (a + 1) * d, data + b * d);
    });
    return true;
}

namespace {

// Two radii, a position and a direction code.
const std::uint64_t POINT_STREAM_BYTES = 4 + 4 + 12 + 2;

} // namespace

void write_points(SERIAL::Serializer* serializer, const std::vector<IC_particle>& points)
{
    serializer->write_size_t(points.size());
    for (const IC_particle& p : points) {
        serializer->write(p.radius);
        serializer->write(p.normal_radius);
        serializer->write(p.position);
        serializer->write(static_cast<SERIAL::u16>(p.normal));
    }
}

bool read_points(SERIAL::Deserializer* deserializer, std::vector<IC_particle>* points)
{
    points->clear();
    size_t count = 0;
    deserializer->read_size_t(&count);
    // A point takes 22 bytes in the stream. The count is checked before the resize, so a refused
    // count never leads to an allocation.
    if (!deserializer->check_count(count, POINT_STREAM_BYTES, "cached points"))
        return false;
    try {
        points->resize(count);
    } catch (const std::bad_alloc&) {
        deserializer->fail("%zu cached points do not fit in memory", count);
        points->clear();
        return false;
    }
    for (IC_particle& p : *points) {
        SERIAL::u16 normal = 0;
        deserializer->read(&p.radius);
        deserializer->read(&p.normal_radius);
        deserializer->read(&p.position);
        deserializer->read(&normal);
        p.normal = normal;
        // Tested before the position is looked at, so that a failed read is not reported as a
        // position that is not finite.
        if (!deserializer->is_valid())
            break;
        // A point that is not finite would leave the map's boxes and distances undefined.
        if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) || !std::isfinite(p.position.z)) {
            deserializer->fail("a cached point's position is not finite");
            break;
        }
    }
    // Both breaks of the loop end up here. Points already read are dropped too, so the caller
    // never sees a partial list.
    if (!deserializer->is_valid()) {
        points->clear();
        return false;
    }
    return true;
}

void write_floats(SERIAL::Serializer* serializer, const std::vector<float>& values)
{
    serializer->write_size_t(values.size());
    serializer->write_array(values.data(), values.size());
}

bool read_floats(SERIAL::Deserializer* deserializer, std::vector<float>* values)
{
    values->clear();
    size_t count = 0;
    deserializer->read_size_t(&count);
    // Four bytes is the stream size of one float.
    if (!deserializer->check_count(count, 4, "values"))
        return false;
    try {
        values->resize(count);
    } catch (const std::bad_alloc&) {
        deserializer->fail("%zu values do not fit in memory", count);
        values->clear();
        return false;
    }
    deserializer->read_array(values->data(), count);
    if (!deserializer->is_valid()) {
        values->clear();
        return false;
    }
    return true;
}

void IC_particle_functor::serialize(SERIAL::Serializer* serializer) const
{
    // A vector that is not attached is written as an empty list, which keeps the layout that
    // deserialize expects.
    static const std::vector<IC_particle> no_points;
    static const std::vector<float> no_values;
    write_points(serializer, m_points ? *m_points : no_points);
    serializer->write(static_cast<SERIAL::u32>(m_value_dimension));
    write_floats(serializer, m_values ? *m_values : no_values);
}

// Everything is read into locals and swapped in after the last check, so a failure leaves the
// attached vectors and the dimension as they were.
void IC_particle_functor::deserialize(SERIAL::Deserializer* deserializer)
{
    std::vector<IC_particle> points;
    std::vector<float> values;
    SERIAL::u32 dimension = 0;
    if (read_points(deserializer, &points)) {
        deserializer->read(&dimension);
        read_floats(deserializer, &values);
    }
    // The limit itself is allowed: 256 passes and 257 fails.
    if (deserializer->is_valid() && dimension > MAX_VALUE_DIMENSION)
        deserializer->fail("a value dimension of %u passes the limit of %u", dimension, MAX_VALUE_DIMENSION);
    if (!deserializer->is_valid())
        return;
    // Without an attached vector the list has still been consumed from the stream and is then
    // discarded; the dimension is taken over in either case.
    if (m_points)
        m_points->swap(points);
    if (m_values)
        m_values->swap(values);
    m_value_dimension = dimension;
}

// The order of the writes is the format, and deserialize has to follow it, including smoothing
// between the first two build floats. Integers are cast to fixed-width types so that their stream
// size does not depend on the field types.
void IC_options::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(static_cast<SERIAL::i32>(type));
    serializer->write(static_cast<SERIAL::i32>(build_int));
    serializer->write(build_float_a);
    serializer->write(smoothing);
    serializer->write(build_float_b);
    serializer->write(build_float_c);
    serializer->write(static_cast<SERIAL::i32>(neighbours));
}

void IC_options::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::i32 t = 0, b = 0, k = 0;
    deserializer->read(&t);
    deserializer->read(&b);
    deserializer->read(&build_float_a);
    deserializer->read(&smoothing);
    deserializer->read(&build_float_b);
    deserializer->read(&build_float_c);
    deserializer->read(&k);
    type = t;
    build_int = b;
    neighbours = k;
}

} // namespace ICMAP
} // namespace QV
