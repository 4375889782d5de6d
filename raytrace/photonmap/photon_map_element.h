// Photon maps in the scene database. '=GIM' holds the stored photons, the functor through
// which the particle-map templates see them and the six-dimensional search structure over
// their positions and normals; the structure is never transferred but rebuilt from the
// photons whenever the element arrives from a stream. '=GIP' holds a bare photon list, as the
// map manager keeps the photons of an earlier map.
//
// The functor points at its own element's photon vector and owns nothing; the map data is
// valid for the photons only between an init and the next change of the photons.
#ifndef RAYTRACE_PHOTONMAP_PHOTON_MAP_ELEMENT_H
#define RAYTRACE_PHOTONMAP_PHOTON_MAP_ELEMENT_H

#include "raytrace/particlemap/particlemap.h"
#include "raytrace/photonmap/photon_map_read.h"
#include "raytrace/photonmap/photon_particle.h"
#include "scene/element/scene.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace PHOTONMAP {

class Photon_particle_functor : public PMAP::Particle_functor<Photon_particle> {
public:
    static constexpr std::size_t DIM = 6;

    explicit Photon_particle_functor(std::vector<Photon_particle>* photons = nullptr)
        : m_photons(photons)
    {
    }

    void set_photons(std::vector<Photon_particle>* photons) { m_photons = photons; }

    std::size_t get_particle_count() const { return m_photons ? m_photons->size() : 0; }
    std::uint64_t get_value_dimension() const { return 3; }
    // Position, then the decoded normal.
    PMAP::Vec<6> get_position(std::size_t i) const;
    PMAP::Vec<6> get_sliced_position(std::size_t i) const { return get_position(i); }
    // A photon is a point in the hierarchies.
    PMAP::Vec<6> get_radii(std::size_t) const { return PMAP::Vec<6>(); }
    PMAP::Vec<6> get_sliced_radii(std::size_t) const { return PMAP::Vec<6>(); }
    // The decoded power, red, green, blue.
    void get_value(std::size_t i, float* out) const;

    // Slot i afterwards holds the photon that was in slot order[i]; whole photons are swapped
    // along each cycle of the permutation, so the only extra memory is one slot number per
    // photon. Answers true, so the map drops its item array after a build.
    bool reorder(const unsigned int* order) override;

private:
    std::vector<Photon_particle>* m_photons;
};

using Photon_map_data = PMAP::Particle_map_data<Photon_particle_functor>;

// The build options of photon maps: the direction dimensions weigh a fiftieth of the photons'
// bounding-box diagonal, so that distance in space leads and the normal only breaks ties.
Photon_map_data::Options get_options(const Photon_particle_functor& functor);

class Photon_map_element
    : public SCENE::Scene_element<Photon_map_element, SCENE::make_class_id('=', 'G', 'I', 'M')> {
public:
    struct Impl {
        std::vector<Photon_particle> photons;
        Photon_particle_functor functor{&photons};
        Photon_map_data map;
        std::uint64_t shot_particles = 0;

        Impl() = default;
        Impl(const Impl& other);
        Impl& operator=(const Impl&) = delete;

        // One line per photon (position, normal, length of the power) for inspection, then
        // the average power in the log.
        void dbg_dump_photons(const char* path) const;
    };

    Photon_map_element();
    // A copy of the photons, the map data and the shot count; the attribute set is not copied
    // and the functor points at the copy's own photons.
    Photon_map_element(const Photon_map_element& other);
    Photon_map_element& operator=(const Photon_map_element&) = delete;
    ~Photon_map_element() override;

    std::vector<Photon_particle>& get_particles() { return m_impl->photons; }
    const std::vector<Photon_particle>& get_particles() const { return m_impl->photons; }
    Photon_particle_functor& get_part_func() { return m_impl->functor; }
    const Photon_particle_functor& get_part_func() const { return m_impl->functor; }
    Photon_map_data& get_map() { return m_impl->map; }
    const Photon_map_data& get_map() const { return m_impl->map; }
    // The map data is stale until the next init.
    void set_particles(const std::vector<Photon_particle>& photons);
    void set_shot_particles(unsigned long long count) { m_impl->shot_particles = count; }
    unsigned long long get_shot_particles() const { return m_impl->shot_particles; }
    void set_map(const Photon_map_data& map);

    // Builds the search structure over the photons.
    void init();
    // Replaces the photons by one map of a photon-map file; on failure they stay as they were.
    // The search structure is not rebuilt.
    bool read_zr(const char* path, ZR_Photon_map_type type);

    const Impl& get_impl() const { return *m_impl; }

    std::string get_class_name() const override { return "Photon_map_element"; }
    size_t get_size() const override;
    void get_scene_element_references(std::set<DB::Tag>*) const override {}
    // The attribute set, the photon count and the photons; reading rebuilds the structure and
    // leaves the shot count at 0.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

private:
    std::unique_ptr<Impl> m_impl;
};

class Photon_particles_element
    : public SCENE::Scene_element<Photon_particles_element, SCENE::make_class_id('=', 'G', 'I', 'P')> {
public:
    Photon_particles_element() = default;
    // Carries the photons, not the attribute set.
    Photon_particles_element(const Photon_particles_element& other)
        : Element(), m_photons(other.m_photons)
    {
    }
    Photon_particles_element& operator=(const Photon_particles_element&) = delete;

    std::vector<Photon_particle>& get_particles() { return m_photons; }
    const std::vector<Photon_particle>& get_particles() const { return m_photons; }

    std::string get_class_name() const override { return "Photon_particles_element"; }
    size_t get_size() const override { return 0; }
    void get_scene_element_references(std::set<DB::Tag>*) const override {}
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

private:
    std::vector<Photon_particle> m_photons;
};

// Both elements' photon lists in their stream form; a reader refuses a count the rest of the
// stream cannot hold and, on any failure, leaves the list empty.
void write_photons(SERIAL::Serializer* serializer, const std::vector<Photon_particle>& photons);
void read_photons(SERIAL::Deserializer* deserializer, std::vector<Photon_particle>* photons);

} // namespace PHOTONMAP
} // namespace QV

#endif
