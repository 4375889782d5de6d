// The cached points of an irradiance-cache map and the particle functor through which the
// particle-map templates see them: a point is (position, decoded normal) in six dimensions,
// its radii are its position radius on the three position axes and its normal radius on the
// three normal axes, and its value is its row of the map's value vector.
#ifndef RAYTRACE_IRRADCACHE_IC_PARTICLE_H
#define RAYTRACE_IRRADCACHE_IC_PARTICLE_H

#include "raytrace/particlemap/particlemap.h"

#include <qv/math.h>

#include <cstdint>
#include <vector>

namespace QV {
namespace ICMAP {

using Vector3f = qv::math::Vector<float, 3>;

// The longest value vector a map may carry: the interpolation blends through a buffer of it.
constexpr std::uint32_t MAX_VALUE_DIMENSION = 256;

// The 16-bit code a cached point keeps its unit normal in.
std::uint16_t pack_normal(const Vector3f& normal);

struct IC_particle {
    float radius = 0.0f;
    float normal_radius = 0.0f;
    Vector3f position;
    std::uint16_t normal = 0;
};

class IC_particle_functor : public PMAP::Particle_functor<IC_particle> {
public:
    static constexpr std::size_t DIM = 6;

    IC_particle_functor() = default;
    IC_particle_functor(std::vector<IC_particle>* points, std::vector<float>* values,
                        std::uint32_t value_dimension)
        : m_points(points), m_values(values), m_value_dimension(value_dimension)
    {
    }

    std::size_t get_particle_count() const { return m_points ? m_points->size() : 0; }
    std::uint64_t get_value_dimension() const { return m_value_dimension; }
    PMAP::Vec<6> get_position(std::size_t i) const;
    PMAP::Vec<6> get_sliced_position(std::size_t i) const { return get_position(i); }
    PMAP::Vec<6> get_radii(std::size_t i) const;
    PMAP::Vec<6> get_sliced_radii(std::size_t i) const { return get_radii(i); }
    // Point i's row; zeros past the end of a short value vector.
    void get_value(std::size_t i, float* out) const;

    // Rows that travel with the points when they are reordered: the unfiltered values (of the
    // value dimension) and the data bytes (of data_dimension). A vector that does not hold one
    // row per point is left as it is.
    void set_rows(std::vector<float>* unfiltered, std::vector<unsigned char>* data, std::uint32_t data_dimension)
    {
        m_unfiltered = unfiltered;
        m_data = data;
        m_data_dimension = data_dimension;
    }

    // Point order[i] goes to place i with its rows, in place along each cycle.
    bool reorder(const unsigned int* order) override;
    // The points, the value dimension and the values.
    void serialize(SERIAL::Serializer* serializer) const override;
    void deserialize(SERIAL::Deserializer* deserializer) override;

private:
    std::vector<IC_particle>* m_points = nullptr;
    std::vector<float>* m_values = nullptr;
    std::uint32_t m_value_dimension = 0;
    std::vector<float>* m_unfiltered = nullptr;
    std::vector<unsigned char>* m_data = nullptr;
    std::uint32_t m_data_dimension = 0;
};

// The settings of an ambient-occlusion or direct-light cache map as the renderer's map
// settings carry them.
struct IC_options {
    // The build type (0 to 3, from the renderer's trace mode); also the map job's reuse mode.
    using IC_type = std::int32_t;
    IC_type type = 0;
    std::int32_t build_int = 0;
    float build_float_a = 0.0f;
    float smoothing = 0.0f;
    float build_float_b = 0.0f;
    float build_float_c = 0.0f;
    std::int32_t neighbours = 0;

    void serialize(SERIAL::Serializer* serializer) const;
    void deserialize(SERIAL::Deserializer* deserializer);
};

// The stream forms of a point list and a value list, shared by the functor and the elements.
void write_points(SERIAL::Serializer* serializer, const std::vector<IC_particle>& points);
bool read_points(SERIAL::Deserializer* deserializer, std::vector<IC_particle>* points);
void write_floats(SERIAL::Serializer* serializer, const std::vector<float>& values);
bool read_floats(SERIAL::Deserializer* deserializer, std::vector<float>* values);

} // namespace ICMAP
} // namespace QV

#endif
