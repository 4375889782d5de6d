#ifndef RAYTRACE_PTLIB_PTLIB_LIGHT_LIST_H
#define RAYTRACE_PTLIB_PTLIB_LIGHT_LIST_H

// The path tracer's light list ('=PLL'): the scene's lights prepared for light sampling by
// random walkers. Every regular light carries its share of the total emitted power; all
// infinite lights are merged into one latitude-longitude picture lit through one environment
// light; a walker picks the environment with a fixed probability (0, one half or 1).
//
// The lights are immutable and shared by copies of the list, so a copy costs no light.
//
//   Light_list list;
//   list.add_light(light, power, "lamp");
//   list.finish();
//   Light_list::Light chosen = list.select_light(&sequence, p, n, &q, state, &radiance, ...);

#include "db/core/element.h"
#include "raytrace/swrclight/swrclight_env_bake.h"
#include "raytrace/swrclight/swrclight_light.h"
#include "sched/jobs/job.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace PTLIB {

class Light_list : public DB::Element<Light_list, 0x3D504C4Cu>
{
public:
    // What selection returns: a light (null for none) and its emission.
    struct Light
    {
        const SWRCLIGHT::Light* light = nullptr;
        float emission = 0.0f;
    };
    struct Light_entry
    {
        float probability = 0; // the light's share of the total emission
        float cumulative = 0;  // the shares up to and including this entry, in queue order
        Light light;
    };

    // front_placement: area lights go to the front of the queue whether visible or not.
    explicit Light_list(bool front_placement = true);
    ~Light_list() override;

    // Builds the list for the scene's lights, with the allowed scattering types of the
    // library; false (and an empty list) when the scene cannot be read. With an environment
    // (the scene's environment shader, run by the caller's shading context), it is baked into
    // the picture the infinite lights are merged into and counts as one more infinite light.
    bool init(DB::Transaction* transaction, DB::Tag scene,
              const SWRCLIGHT::Environment_lookup* environment = nullptr);

    // Building without a database: regular lights with their estimated power, then the
    // infinite lights merged into the environment picture, then finish.
    void add_light(std::shared_ptr<const SWRCLIGHT::Light> light, const SHADER::Spectrum& power,
                   const std::string& name);
    // A light of the environment over a picture of width x height RGBA texels; counts as
    // `infinite_count` infinite lights.
    void set_environment(std::shared_ptr<const SWRCLIGHT::Light> environment, unsigned infinite_count);
    // Normalises the shares and decides the environment probability. A list with neither a
    // regular light of positive emission nor an environment selects nothing.
    void finish();

    // With `environment`: the environment light with density 1. Otherwise the first entry
    // whose cumulative share exceeds u, with its share as density.
    Light select_light(bool environment, double u, float* density) const;
    // Chooses the environment or a regular light by the first number of the sequence, then a
    // point on the light by the next three; the radiance is divided by the selection density.
    Light select_light(SAMP::Sample_sequence* sequence, const SHADER::Vector& p, const SHADER::Vector& n,
                       SHADER::Vector* light_point, SHADER::State* state, SHADER::Spectrum* radiance,
                       float* light_density = nullptr, float* selection_density = nullptr,
                       unsigned* event = nullptr) const;
    // The density with which the sequence form selects the light.
    float pdf(const Light& light) const;

    void clear();

    const std::deque<Light_entry>& get_entries() const { return m_entries; }
    float get_environment_probability() const { return m_environment_probability; }
    bool is_environment_only() const { return m_environment_only; }
    const SWRCLIGHT::Light* get_environment_light() const { return m_environment.get(); }
    std::size_t get_front_count() const { return m_front_count; }
    // The reciprocal of the total emission once finished; 0 when there is none.
    float get_inverse_total() const { return m_total; }
    static bool predicate(const Light_entry& a, const Light_entry& b) { return a.cumulative < b.cumulative; }

    void get_references(std::set<DB::Tag>* result) const override;
    // The lights are rebuilt wherever the list is needed; nothing travels.
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;

private:
    std::shared_ptr<const SWRCLIGHT::Light> m_environment;
    std::int32_t m_environment_index = 0;
    float m_total = 0;
    std::deque<Light_entry> m_entries;
    std::vector<std::shared_ptr<const SWRCLIGHT::Light>> m_owned;
    float m_environment_probability = 0;
    bool m_environment_only = false;
    DB::Tag m_baked_image;
    bool m_front_placement = true;
    std::size_t m_front_count = 0;
    unsigned m_infinite_count = 0;
};

// The picture infinite lights are merged into: 2048 x 1024 texels of RGBA, row 0 along -y.
const unsigned ENV_WIDTH = 2048;
const unsigned ENV_HEIGHT = 1024;
// Adds a light travelling along `direction` with exitance E to the picture: the texel it
// comes from gains E over the texel's solid angle, so that the picture integrates to E.
void splat_infinite_light(std::vector<float>* rgba, const SHADER::Vector& direction, const SHADER::Spectrum& e);

// Computes the light list of a scene, on the local host.
class Light_list_job : public SCHED::Job_template<Light_list_job, 0x2A504C4Cu>
{
public:
    explicit Light_list_job(DB::Tag scene = DB::Tag());
    unsigned int pre_exec(DB::Tag* tags, unsigned int max) override;
    DB::Element_base* execute(DB::Transaction* transaction) const override;
    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    DB::Tag get_scene() const { return m_scene; }

private:
    DB::Tag m_scene;
};

} // namespace PTLIB
} // namespace QV

#endif
