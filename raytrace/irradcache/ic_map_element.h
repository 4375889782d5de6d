// The irradiance-cache elements of the scene database. '=FGM' is a built map: cached points,
// their values (and the values from before filtering), per-point data bytes and the particle
// map over them, which never travels but is rebuilt whenever the element arrives. '=FGP'
// holds the new points of one pass or fragment, '=FGS' the order in which a pass traces its
// samples.
#ifndef RAYTRACE_IRRADCACHE_IC_MAP_ELEMENT_H
#define RAYTRACE_IRRADCACHE_IC_MAP_ELEMENT_H

#include "raytrace/irradcache/ic_particle.h"
#include "scene/element/scene.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace SERIAL {
class Deserialization_manager;
}
namespace ICMAP {

using IC_map_data = PMAP::Particle_map_data<IC_particle_functor>;

class IC_map_element
    : public SCENE::Scene_element<IC_map_element, SCENE::make_class_id('=', 'F', 'G', 'M')> {
public:
    struct Impl {
        std::vector<IC_particle> points;
        std::vector<float> values;
        std::vector<float> unfiltered_values;
        std::vector<unsigned char> data;
        std::uint32_t value_dimension = 0;
        std::uint32_t data_dimension = 0;
        IC_map_data map;
    };

    IC_map_element();
    // The vectors, dimensions and map data; the attribute set is not copied.
    IC_map_element(const IC_map_element& other);
    IC_map_element& operator=(const IC_map_element&) = delete;
    ~IC_map_element() override;

    std::vector<IC_particle>& get_particles() { return m_impl->points; }
    const std::vector<IC_particle>& get_particles() const { return m_impl->points; }
    std::vector<float>& get_values() { return m_impl->values; }
    const std::vector<float>& get_values() const { return m_impl->values; }
    std::vector<float>& get_unfiltered_values() { return m_impl->unfiltered_values; }
    const std::vector<float>& get_unfiltered_values() const { return m_impl->unfiltered_values; }
    std::vector<unsigned char>& get_data() { return m_impl->data; }
    const std::vector<unsigned char>& get_data() const { return m_impl->data; }
    IC_map_data& get_map() { return m_impl->map; }
    const IC_map_data& get_map() const { return m_impl->map; }
    unsigned value_dimension() const { return m_impl->value_dimension; }
    void set_value_dimension(unsigned n) { m_impl->value_dimension = n; }
    unsigned data_dimension() const { return m_impl->data_dimension; }
    void set_data_dimension(unsigned n) { m_impl->data_dimension = n; }

    // A functor over this element's points and values; lookups pair it with get_map().
    IC_particle_functor build_part_func() const;
    // Builds the map over the points; puts the points with their value, unfiltered-value and
    // data rows into the map's item order.
    void init();

    // A new element from a final-gather map file or a file this element's write made; null
    // (with a message) when the file cannot be opened or read. Serialised files are read
    // through manager, or the data module's when it is null.
    static IC_map_element* read(const char* file_name, SERIAL::Deserialization_manager* manager = nullptr);
    // The serialised element, written beside the file and renamed over it, so a failed write
    // leaves an existing file whole.
    bool write(const char* file_name) const;

    std::string get_class_name() const override { return "IC_map_element"; }
    size_t get_size() const override;
    void get_scene_element_references(std::set<DB::Tag>*) const override {}
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

private:
    std::unique_ptr<Impl> m_impl;
};

class IC_particles_element
    : public SCENE::Scene_element<IC_particles_element, SCENE::make_class_id('=', 'F', 'G', 'P')> {
public:
    IC_particles_element() = default;
    IC_particles_element(const IC_particles_element& other)
        : Element(), m_points(other.m_points), m_values(other.m_values), m_data(other.m_data),
          m_value_dimension(other.m_value_dimension), m_data_dimension(other.m_data_dimension)
    {
    }
    IC_particles_element& operator=(const IC_particles_element&) = delete;

    std::vector<IC_particle>& get_particles() { return m_points; }
    const std::vector<IC_particle>& get_particles() const { return m_points; }
    std::vector<float>& get_values() { return m_values; }
    const std::vector<float>& get_values() const { return m_values; }
    std::vector<unsigned char>& get_data() { return m_data; }
    const std::vector<unsigned char>& get_data() const { return m_data; }
    unsigned value_dimension() const { return m_value_dimension; }
    void set_value_dimension(unsigned n) { m_value_dimension = n; }
    unsigned data_dimension() const { return m_data_dimension; }
    void set_data_dimension(unsigned n) { m_data_dimension = n; }

    std::string get_class_name() const override { return "IC_particles_element"; }
    size_t get_size() const override { return 24 * m_points.size() + 4 * m_values.size() + m_data.size(); }
    void get_scene_element_references(std::set<DB::Tag>*) const override {}
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

private:
    std::vector<IC_particle> m_points;
    std::vector<float> m_values;
    std::vector<unsigned char> m_data;
    std::uint32_t m_value_dimension = 0;
    std::uint32_t m_data_dimension = 0;
};

class IC_samples_element
    : public SCENE::Scene_element<IC_samples_element, SCENE::make_class_id('=', 'F', 'G', 'S')> {
public:
    // Each entry is a sample's position within the pass.
    std::vector<std::uint32_t> order;
    std::uint32_t first_sample = 0;
    bool valid = false;

    std::string get_class_name() const override { return "IC_samples_element"; }
    size_t get_size() const override { return 112 + 4 * order.size(); }
    void get_scene_element_references(std::set<DB::Tag>*) const override {}
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
};

template <typename T>
void append_vector(std::vector<T>& destination, const std::vector<T>& source)
{
    destination.insert(destination.end(), source.begin(), source.end());
}

// Registers the three element classes with a deserialisation manager.
void register_classes(SERIAL::Deserialization_manager* manager);

} // namespace ICMAP
} // namespace QV

#endif
