// The baked environment as particles: one particle per cell of an equal-area grid over the
// sphere of directions, at the cell's centre in the unit square, valued by the environment's
// colour in the cell's direction times the cell's solid angle, so that summed values are
// radiant power. The buffered functor puts direct-mapped caches in front of it, because the
// hierarchy and cluster builds ask for the same particle many times.
#ifndef RAYTRACE_IBL_ENVPMAP_H
#define RAYTRACE_IBL_ENVPMAP_H

#include "db/core/types.h"
#include "raytrace/particlemap/particlemap.h"

#include <qv/math.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace DB {
class Transaction;
} // namespace DB
namespace SCENE {
class Access_texture;
}
namespace ENVPMAP {

using Vector2f = qv::math::Vector<float, 2>;
using Vector3f = qv::math::Vector<float, 3>;

// The direction of a point (u, v) of the unit square: z = 1 - 2u is uniform in u and the
// azimuth 2 pi v uniform in v, so equal areas of the square are equal solid angles.
Vector3f direction_of(float u, float v);

// x^(1/gamma) the fast way, through the bit pattern of x; 0 for x <= 0, for results that do
// not fit a float and for anything that is not a number.
float fast_gamma(float x, float gamma);

struct Envpmap_particle {};

class Envpmap_particle_functor : public PMAP::Particle_functor<Envpmap_particle> {
public:
    static constexpr std::size_t DIM = 2;
    using Particle_type = Envpmap_particle;
    // Grids past this many cells are halved in both directions: the interval hierarchy keeps
    // counts and positions as floats, exact only this far, and cells are looked up by
    // direction, so a coarser grid still sees the whole environment.
    static constexpr std::uint32_t MAX_PARTICLES = 16777216;

    Envpmap_particle_functor();
    Envpmap_particle_functor(DB::Tag tag, DB::Transaction* transaction);
    ~Envpmap_particle_functor() override;
    Envpmap_particle_functor(const Envpmap_particle_functor&) = delete;
    Envpmap_particle_functor& operator=(const Envpmap_particle_functor&) = delete;

    // Binds to a texture element (or a job making one); tag 0, a missing texture or an image
    // without levels give no particles. The clamps are reset, desaturation and gamma kept.
    void set(DB::Tag tag, DB::Transaction* transaction);
    // Closes the texture; positions still answer, values must not be asked for.
    void release();

    void set_range_min(const Vector3f& v) { m_range_min = v; }
    void set_range_max(const Vector3f& v) { m_range_max = v; }
    // Held in [0, 1]: outside it the colour would be scaled by a factor of the wrong sign.
    void set_desaturation(float d);
    void set_gamma(float g) { m_gamma = g; }
    float get_desaturation() const { return m_desaturation; }
    float get_gamma() const { return m_gamma; }

    std::size_t get_particle_count() const { return m_count; }
    std::uint64_t get_value_dimension() const { return 3; }
    std::uint32_t get_columns() const { return m_columns; }
    std::uint32_t get_rows() const { return m_rows; }
    bool is_cube_map() const { return m_cube_map; }
    float get_solid_angle() const { return m_solid_angle; }

    PMAP::Vec<2> get_position(std::size_t i) const;
    PMAP::Vec<2> get_sliced_position(std::size_t i) const { return get_position(i); }
    PMAP::Vec<2> get_radii(std::size_t) const { return PMAP::Vec<2>(); }
    PMAP::Vec<2> get_sliced_radii(std::size_t) const { return PMAP::Vec<2>(); }
    void get_value(std::size_t i, float* out) const;
    // The clamp, desaturation, gamma and solid-angle steps applied to a looked-up colour.
    void finish_value(const float in[3], float out[3]) const;

    bool reorder(const unsigned int*) override { return false; }

private:
    std::unique_ptr<SCENE::Access_texture> m_texture;
    std::uint32_t m_columns = 0;
    std::uint32_t m_rows = 0;
    Vector3f m_range_min;
    Vector3f m_range_max;
    float m_desaturation = 0.0f;
    float m_gamma = 1.0f;
    float m_solid_angle = 1.0f;
    std::uint32_t m_count = 0;
    bool m_cube_map = false;
};

} // namespace ENVPMAP

namespace PMAP {

// Caches in front of a functor: a lookup is one mask and one compare; a particle whose slot
// another one took is asked for again. Used by one thread at a time.
template <typename F>
class Buffered_particle_functor : public Particle_functor<typename F::Particle_type> {
public:
    static constexpr std::size_t DIM = F::DIM;
    using Particle_type = typename F::Particle_type;

    Buffered_particle_functor(F& functor, std::size_t positions, std::size_t values)
        : m_functor(&functor), m_positions(round_up(positions)), m_values(round_up(values))
    {
        m_position_cache.assign(m_positions, Entry());
        m_sliced_position_cache.assign(m_positions, Entry());
        m_radii_cache.assign(m_positions, Entry());
        m_sliced_radii_cache.assign(m_positions, Entry());
        m_value_keys.assign(m_values, -1);
        m_value_storage.assign(m_values * 3, 0.0f);
    }

    F& get_functor() const { return *m_functor; }
    std::size_t get_particle_count() const { return m_functor->get_particle_count(); }
    std::uint64_t get_value_dimension() const { return 3; }

    Vec<DIM> get_position(std::size_t i) const
    {
        return cached(m_position_cache, i, m_position_counts, [this](std::size_t k) { return m_functor->get_position(k); });
    }
    Vec<DIM> get_sliced_position(std::size_t i) const
    {
        return cached(m_sliced_position_cache, i, m_position_counts,
                      [this](std::size_t k) { return m_functor->get_sliced_position(k); });
    }
    Vec<DIM> get_radii(std::size_t i) const
    {
        return cached(m_radii_cache, i, m_radii_counts, [this](std::size_t k) { return m_functor->get_radii(k); });
    }
    Vec<DIM> get_sliced_radii(std::size_t i) const
    {
        return cached(m_sliced_radii_cache, i, m_radii_counts,
                      [this](std::size_t k) { return m_functor->get_sliced_radii(k); });
    }
    void get_value(std::size_t i, float* out) const
    {
        ++m_value_counts.first;
        const std::size_t slot = i & (m_values - 1);
        float* stored = &m_value_storage[slot * 3];
        if (m_value_keys[slot] != static_cast<std::int64_t>(i)) {
            m_value_keys[slot] = static_cast<std::int64_t>(i);
            m_functor->get_value(i, stored);
            ++m_value_counts.second;
        }
        out[0] = stored[0];
        out[1] = stored[1];
        out[2] = stored[2];
    }

    bool reorder(const unsigned int* order) override
    {
        const bool moved = m_functor->reorder(order);
        for (auto* cache : {&m_position_cache, &m_sliced_position_cache, &m_radii_cache, &m_sliced_radii_cache})
            cache->assign(m_positions, Entry());
        m_value_keys.assign(m_values, -1);
        return moved;
    }
    void serialize(SERIAL::Serializer* serializer) const override { m_functor->serialize(serializer); }
    void deserialize(SERIAL::Deserializer* deserializer) override { m_functor->deserialize(deserializer); }

    std::size_t position_cache_size() const { return m_positions; }
    std::size_t value_cache_size() const { return m_values; }
    // (requests, misses) of each kind.
    std::pair<std::uint64_t, std::uint64_t> position_counts() const { return m_position_counts; }
    std::pair<std::uint64_t, std::uint64_t> radii_counts() const { return m_radii_counts; }
    std::pair<std::uint64_t, std::uint64_t> value_counts() const { return m_value_counts; }

private:
    struct Entry {
        Vec<DIM> v;
        std::int64_t key = -1;
    };

    static std::size_t round_up(std::size_t n)
    {
        std::size_t size = 2;
        while (size < n && size < (std::size_t(1) << 40))
            size *= 2;
        return size;
    }

    template <typename Get>
    Vec<DIM> cached(std::vector<Entry>& cache, std::size_t i, std::pair<std::uint64_t, std::uint64_t>& counts,
                    Get get) const
    {
        ++counts.first;
        Entry& e = cache[i & (cache.size() - 1)];
        if (e.key != static_cast<std::int64_t>(i)) {
            e.key = static_cast<std::int64_t>(i);
            e.v = get(i);
            ++counts.second;
        }
        return e.v;
    }

    F* m_functor;
    std::size_t m_positions;
    std::size_t m_values;
    mutable std::vector<Entry> m_position_cache, m_sliced_position_cache, m_radii_cache, m_sliced_radii_cache;
    mutable std::vector<std::int64_t> m_value_keys;
    mutable std::vector<float> m_value_storage;
    mutable std::pair<std::uint64_t, std::uint64_t> m_position_counts{0, 0}, m_radii_counts{0, 0},
        m_value_counts{0, 0};
};

} // namespace PMAP
} // namespace QV

#endif
