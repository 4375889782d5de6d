// The photon tracer: photons leave one light, bounce through the scene by sampling the BSDFs
// they meet, and are stored where the rules of one photon map say so. The global map keeps
// photons that reach a diffuse or glossy surface by a bounce that was not specular; the
// caustic map keeps those that reach one right after a specular bounce. Neither keeps a photon
// where its path first meets a surface: that light is the renderer's direct light.
//
// The numbers come from the Sobol sequence, indexed by the photon and by its depth, so a run
// of photons gives the same photons on any thread at any time.
//
//   Photon_sample_context samples(first_index);
//   Photon_tracer tracer(context, intersector, surfaces, samples, photons, GLOBAL_PHOTON_MAP);
//   bool ok = true;
//   unsigned emitted = tracer.emit_photons(&light, 0, 10001, ok);
#ifndef RAYTRACE_PHOTONMAP_TRACER_PHOTON_TRACER_H
#define RAYTRACE_PHOTONMAP_TRACER_PHOTON_TRACER_H

#include "raytrace/photonmap/photon_particle.h"
#include "raytrace/ptlib/ptlib_intersection.h"
#include "raytrace/ptlib/ptlib_pathtracer.h"
#include "raytrace/swrclight/swrclight_light.h"
#include "opengl/samp/samp_halton.h"

#include <qv/korvid_runtime.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace QV {
namespace PHOTONMAP {

using Photon_map_type = std::uint32_t;
const Photon_map_type GLOBAL_PHOTON_MAP = 0;
const Photon_map_type CAUSTIC_PHOTON_MAP = 1;

// The object flags the storage rules read: bits of the scene's reserved attributes.
const std::uint32_t CAUSTIC_CAST = 1u << 14;
const std::uint32_t CAUSTIC_RECEIVE = 1u << 15;
const std::uint32_t GLOBILLUM_CAST = 1u << 17;
const std::uint32_t GLOBILLUM_RECEIVE = 1u << 18;

// The rays of each map add the map's own bit, 16 "globillum" or 13 "caustic", to the walks'
// object flags.
std::uint32_t photon_ray_flags(Photon_map_type type);

// The quasi-random numbers of one run of photons: dimension depth x 4 + n of the photon's
// Sobol index.
class Photon_sample_context {
public:
    explicit Photon_sample_context(std::uint32_t photon_index = 0, std::uint32_t depth = 0,
                                   std::uint32_t dimension = 0, std::uint32_t dimensions_per_depth = 4);

    // The run ends before photon index `end` (exclusive; 0 for the end of the 32-bit indexes),
    // so that runs of neighbouring fragments never draw the same photons.
    void set_end(std::uint64_t end) { m_end = end; }
    // Whether the current photon lies within the run.
    bool in_range() const { return m_end == 0 || m_photon_index < m_end; }

    class Scatter_samp : public SAMP::Sample_source {
    public:
        explicit Scatter_samp(Photon_sample_context* context) : m_context(context) {}
        using SAMP::Sample_source::sample;
        double sample() override;

    private:
        Photon_sample_context* m_context;
    };

    Scatter_samp& sequence() { return m_sequence; }
    void next_depth()
    {
        ++m_depth;
        m_dimension = 0;
    }
    void next_photon()
    {
        if (m_photon_index == 0xFFFFFFFFu) {
            m_end = 1; // the indexes are spent
            return;
        }
        ++m_photon_index;
        m_depth = 0;
        m_dimension = 0;
    }
    std::uint32_t photon_index() const { return m_photon_index; }
    std::uint32_t depth() const { return m_depth; }
    std::uint32_t dimension() const { return m_dimension; }

private:
    std::uint32_t m_photon_index;
    std::uint32_t m_depth;
    std::uint32_t m_dimension;
    std::uint32_t m_dimensions_per_depth;
    std::uint64_t m_end = 0;
    Scatter_samp m_sequence;
};

// What a photon meets at a surface hit: the hit's BSDF, ready to sample, and the flags of the
// object hit. The renderer supplies it; tests supply scenes of their own making.
struct Photon_surface {
    const SHADER::Brdf* bsdf = nullptr;
    SHADER::Brdf_geom geom{};
    const SHADER::Brdf_state* state = nullptr;
    std::uint32_t object_flags = 0;
};

class Photon_surface_source {
public:
    virtual ~Photon_surface_source() = default;
    // The surface of a finalised surface hit of `ray`; false when there is none to scatter
    // from (the path ends there).
    virtual bool surface(const PTLIB::Intersection& hit, const RDIFF::Ray& ray, Photon_surface* out) = 0;
};

class Photon_tracer;

// Samples the directions of one photon's path, keeps its power and decides at each hit
// whether a photon is stored and whether the path ends.
class Photon_map_policy {
public:
    explicit Photon_map_policy(Photon_tracer* tracer) : m_tracer(tracer) {}
    virtual ~Photon_map_policy() = default;

    // A new photon of the power leaving through the emission distribution, initialised on the
    // state (the light's).
    virtual void init(SHADER::State* state, const SHADER::Brdf* edf, const SHADER::Spectrum& power);
    std::uint32_t get_num_stored_photons() const { return m_stored; }
    // Samples the next direction from the current BSDF into out, multiplies the photon's power
    // by the sample weight (also written to *weight) and returns the sampled components; 0
    // ends the path.
    std::uint32_t sample_dir(const SHADER::Vector& in, SHADER::Vector* out, SAMP::Sample_source& sequence,
                             SHADER::Spectrum* weight);
    // A surface hit that survived with probability survival.
    void hit(const SHADER::Vector& in, const RDIFF::Ray& ray, const PTLIB::Intersection& intersection,
             float survival, unsigned& remaining_bounces);

    virtual bool photon_storage_predicate(std::uint32_t components, std::uint32_t object_flags) = 0;
    virtual bool path_termination_predicate(std::uint32_t object_flags) const = 0;

    const SHADER::Spectrum& get_power() const { return m_power; }
    std::uint32_t get_last_flags() const { return m_last_flags; }
    // Every BSDF sample of a photon admits these components.
    static const std::uint32_t COMPONENT_MASK = 0x77;

protected:
    Photon_tracer* m_tracer;
    const SHADER::Brdf* m_bsdf = nullptr;
    SHADER::Brdf_geom m_geom{};
    const SHADER::Brdf_state* m_bsdf_state = nullptr;
    // The emission distribution's state lives here, reused from photon to photon.
    std::vector<std::uint64_t> m_block;
    std::uint32_t m_stored = 0;
    SHADER::Spectrum m_power = SHADER::Spectrum(0.0f);
    std::uint32_t m_last_flags = 0;
    bool m_first_hit_seen = false;
};

class Global_photon_map_policy : public Photon_map_policy {
public:
    using Photon_map_policy::Photon_map_policy;
    bool photon_storage_predicate(std::uint32_t components, std::uint32_t object_flags) override;
    bool path_termination_predicate(std::uint32_t object_flags) const override;
};

class Caustic_photon_map_policy : public Photon_map_policy {
public:
    using Photon_map_policy::Photon_map_policy;
    bool photon_storage_predicate(std::uint32_t components, std::uint32_t object_flags) override;
    bool path_termination_predicate(std::uint32_t object_flags) const override;
};

class Photon_tracer {
public:
    // A tracer for a map type other than global or caustic has no policy and emits nothing.
    Photon_tracer(SWRCLIB::Swrclib_context& context, PTLIB::Intersector& intersector, Photon_surface_source& surfaces,
                  Photon_sample_context& samples, std::vector<Photon_particle>& out, Photon_map_type type);
    ~Photon_tracer();
    Photon_tracer(const Photon_tracer&) = delete;
    Photon_tracer& operator=(const Photon_tracer&) = delete;

    // Emits photons from the light until store_target photons are stored, max_emitted are
    // emitted (0: no limit) or the sample context's run of indexes ends; the number emitted. ok turns false when the light is given up:
    // a million photons in a row stored nothing.
    unsigned emit_photons(const SWRCLIGHT::Light* light, unsigned max_emitted, unsigned store_target, bool& ok);

    PTLIB::Pathtracer& get_pathtracer() { return m_pathtracer; }
    Photon_surface_source& get_surfaces() { return m_surfaces; }
    std::vector<Photon_particle>& get_output() { return m_out; }
    Photon_map_policy* get_policy() { return m_policy.get(); }

private:
    // One photon's path after its emission direction; the photons it stored.
    void trace_path(RDIFF::Ray ray, const PTLIB::Intersection& start);

    PTLIB::Pathtracer m_pathtracer;
    Photon_surface_source& m_surfaces;
    std::vector<Photon_particle>& m_out;
    std::unique_ptr<Photon_map_policy> m_policy;
    Photon_sample_context& m_samples;
};

} // namespace PHOTONMAP
} // namespace QV

#endif
