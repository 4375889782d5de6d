/*
 * Builds a table of lights weighted by emitted power and draws lights from it. init() reads the
 * scene: directional lights at infinity are splatted into one picture, the others go through
 * add_light(), and the picture becomes a single light through set_environment(). finish() then
 * turns powers into ascending shares, which select_light() searches and pdf() reproduces. m_total
 * ties these steps together: it is the sum of emissions while lights are added and its reciprocal
 * after finish(), so finish() runs once, after the last light. Light_list_job wraps init() for the
 * scheduler.
 */
#include "raytrace/ptlib/ptlib_light_list.h"

#include "base/log/log.h"
#include "raytrace/ptlib/ptlib_module.h"
#include "raytrace/ral/ral_light.h"
#include "raytrace/ral/ral_scene.h"
#include "raytrace/swrclight/swrclight_env_image.h"
#include "raytrace/swrclight/swrclight_env_light.h"
#include "raytrace/swrclight/swrclight_ral_light.h"
#include "base/serial/serial.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace PTLIB {

namespace {

void log_debug(const char* format, const char* name, double value)
{
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_PTLIB, LOG::ILogger::REND, format, name, value);
}

} // namespace

Light_list::Light_list(bool front_placement) : m_front_placement(front_placement) {}

Light_list::~Light_list() { clear(); }

// Entries hold raw pointers to lights kept alive by m_owned and m_environment, so all three are
// emptied together. A Light returned by an earlier select_light() must not be used after this
// unless its light is also shared elsewhere.
void Light_list::clear()
{
    m_entries.clear();
    m_owned.clear();
    m_environment.reset();
    m_environment_index = 0;
    m_baked_image = DB::Tag();
}

bool Light_list::init(DB::Transaction* transaction, DB::Tag scene_tag,
                      const SWRCLIGHT::Environment_lookup* environment)
{
    clear();
    // clear() leaves the sum and the counts as they are. Without this reset, the reciprocal that
    // an earlier finish() left in m_total would be counted as emission.
    m_total = 0;
    m_front_count = 0;
    m_infinite_count = 0;
    RAL::Scene_params params;
    params.scene = scene_tag;
    RAL::Scene scene(transaction, params);
    // Stays in force when the module cannot be accessed: then no light is rejected for its
    // scattering type.
    std::uint32_t allowed = ALL_SCATTERING;
    {
        SYSTEM::Access_module<Ptlib_module> module;
        if (module.get())
            allowed = module->get_allowed_scattering();
    }
    const unsigned long count = static_cast<unsigned long>(scene.is_valid() ? scene.get_light_count() : 0);
    std::vector<float> picture;
    // Baked before the light loop, so that infinite lights found there add onto this picture.
    // Without an environment the picture stays empty until the first such light allocates it, and
    // an empty picture later means that no environment light is made.
    if (environment && *environment) {
        SWRCLIGHT::Env_bake bake(ENV_WIDTH, ENV_HEIGHT, 1);
        for (std::uint64_t k = 0; k < 128; ++k)
            bake.execute_fragment(*environment, k, 128);
        picture = bake.take_picture();
        ++m_infinite_count;
    }
    unsigned long index = 0;
    unsigned accepted = 0;
    for (auto it = scene.light_begin(); scene.is_valid() && it != scene.light_end(); ++it) {
        ++index;
        const RAL::Light& ral = *it;
        const char* name = ral.get_name().c_str();
        if (ral.get_flags() & RAL::Light::DISABLED) {
            if (LOG::mod_log)
                LOG::mod_log->debug(SYSTEM::M_PTLIB, LOG::ILogger::REND, "Skipping disabled light '%s' (%lu/%lu)",
                                    name, index, count);
            continue;
        }
        SWRCLIGHT::Light_desc desc;
        std::unique_ptr<SWRCLIGHT::Light> light;
        if (SWRCLIGHT::describe_light(scene, ral, &desc))
            light = SWRCLIGHT::Light::make_light(desc);
        // Null either because the light could not be described or because no light was made from
        // the description; both are reported as an unsupported type.
        if (!light) {
            if (LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_PTLIB, LOG::ILogger::REND, 1,
                                      "Skipping light '%s' (%lu/%lu) of unsupported type %u", name, index, count,
                                      ral.get_type());
            continue;
        }
        const std::uint32_t components =
            light->get_edf() ? light->get_edf()->get_component_flags() & ALL_SCATTERING : 0u;
        // A light is dropped as soon as one of its components is not allowed: with components 3
        // and allowed 1, 3 & 1 gives 1, which differs from 3. A light without an EDF has
        // components 0 and passes.
        if ((components & allowed) != components) {
            if (LOG::mod_log)
                LOG::mod_log->debug(SYSTEM::M_PTLIB, LOG::ILogger::REND, "Skipping light '%s' (%lu/%lu) with disabled EDF",
                                    name, index, count);
            continue;
        }
        ++accepted;
        // A direction without extent has no area to sample, so it becomes a texel rather than an
        // entry. Other lights at infinity carry on to add_light().
        if (light->is_at_infinity() && light->get_area() == SHADER::Brdf::DIRAC_DELTA) {
            // Merged into the environment picture; its exitance is its simplified colour.
            if (LOG::mod_log)
                LOG::mod_log->vdebug(SYSTEM::M_PTLIB, LOG::ILogger::REND, "Processing infinite light '%s'", name);
            if (picture.empty())
                picture.assign(std::size_t(4) * ENV_WIDTH * ENV_HEIGHT, 0.0f);
            splat_infinite_light(&picture, light->get_direction(), light->get_radiant_exitance(nullptr));
            ++m_infinite_count;
            continue;
        }
        // Must be computed before the next statement, which moves the light away.
        const SHADER::Spectrum power = light->estimate_power(nullptr, nullptr, 1024);
        add_light(std::shared_ptr<const SWRCLIGHT::Light>(std::move(light)), power, ral.get_name());
    }
    (void)accepted;
    if (!picture.empty()) {
        // The picture goes into the database, where it lives while the list refers to it, and
        // the environment is lit from what was stored.
        m_baked_image = SWRCLIGHT::store_picture(transaction, picture, ENV_WIDTH, ENV_HEIGHT, "PTLB_baked_env");
        unsigned w = ENV_WIDTH, h = ENV_HEIGHT;
        std::vector<float> stored;
        // If storing or reading back fails, the picture in memory is still intact and is used
        // instead, with the size set back to the constants in case the failed read changed it.
        if (m_baked_image.is_valid() && SWRCLIGHT::read_picture(transaction, m_baked_image, &w, &h, &stored))
            picture = std::move(stored);
        else
            w = ENV_WIDTH, h = ENV_HEIGHT;
        const unsigned infinite = m_infinite_count;
        const DB::Tag baked = m_baked_image;
        set_environment(std::make_shared<SWRCLIGHT::Env_light>(SWRCLIGHT::Envmap_sampler(w, h, std::move(picture))),
                        infinite);
        m_baked_image = baked;
    }
    finish();
    // Tells only whether the scene could be read; a readable scene without usable lights also
    // gives true.
    return scene.is_valid();
}

void Light_list::add_light(std::shared_ptr<const SWRCLIGHT::Light> light, const SHADER::Spectrum& power,
                           const std::string& name)
{
    if (!light)
        return;
    // The weight is the mean of the three channels: a power of (1, 2, 3) gives 2. The negated
    // comparison below also catches NaN, which a plain e <= 0 would let through. Such a light
    // stays in the list with weight 0.
    float e = (power[0] + power[1] + power[2]) / 3.0f;
    // A power that is not a number or below zero sends nothing a walker could use.
    if (!(e > 0.0f) || !std::isfinite(e))
        e = 0.0f;
    m_total += e;
    Light_entry entry;
    // Still the raw emission; finish() scales it to a share. The copy in entry.light.emission
    // stays unscaled, because pdf() multiplies it by the reciprocal itself.
    entry.probability = e;
    entry.cumulative = m_total;
    entry.light.light = light.get();
    entry.light.emission = e;
    // Each front light goes ahead of the earlier ones, so front lights end up in reverse order of
    // addition. The cumulative value stored above is therefore provisional.
    if (light->get_area() > 0 && (m_front_placement || light->is_visible())) {
        m_entries.push_front(entry);
        ++m_front_count;
    } else {
        m_entries.push_back(entry);
    }
    m_owned.push_back(std::move(light));
    log_debug("Added light '%s' (regular light) with intensity %.2f", name.c_str(), e);
}

void Light_list::set_environment(std::shared_ptr<const SWRCLIGHT::Light> environment, unsigned infinite_count)
{
    m_environment = std::move(environment);
    // A non-null environment counts as at least one infinite light, and a null one as none,
    // whatever number is passed. finish() reports the count in its log line.
    m_infinite_count = m_environment ? std::max(1u, infinite_count) : 0;
}

// Example: emissions 1 and 3 sum to 4, so m_total becomes 0.25, the shares 0.25 and 0.75 and the
// cumulative values 0.25 and 1. If an environment is set as well, it is chosen with probability
// 0.5 and the shares apply to the other half.
void Light_list::finish()
{
    // Lights that send nothing are never chosen; without any that send something the
    // regular part of the list is empty.
    if (!(m_total > 0) || !std::isfinite(m_total)) {
        m_entries.clear();
        m_front_count = 0;
        m_total = 0;
    }
    // Taken before the environment can be appended as an entry, so that the log line does not
    // count it twice.
    const std::size_t regular = m_entries.size();
    m_environment_only = false;
    m_environment_probability = 0;
    if (regular > 0) {
        m_environment_probability = m_environment ? 0.5f : 0.0f;
    } else if (m_environment) {
        m_environment_only = true;
        m_environment_probability = 1;
        // The environment becomes the sole entry with share 1, so a plain search by share finds it
        // too.
        m_total = 1;
        Light_entry entry;
        entry.probability = 1;
        entry.cumulative = 1;
        entry.light.light = m_environment.get();
        entry.light.emission = float(m_environment_index);
        m_entries.push_back(entry);
    }
    if (m_entries.empty() && LOG::mod_log)
        LOG::mod_log->error(SYSTEM::M_PTLIB, LOG::ILogger::REND, 0, "Found no compatible lights.");
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_PTLIB, LOG::ILogger::REND,
                            "Collected %lu light(s) with a total emission (excl. inf lights) of %.2f",
                            static_cast<unsigned long>(regular + m_infinite_count), double(m_total));
    // The reciprocal, and 0 rather than infinity when nothing is emitted.
    m_total = m_total > 0 ? 1.0f / m_total : 0.0f;
    // Lights placed at the front break the running totals of their order of addition: the
    // cumulative shares are taken again in queue order, so that they ascend for the search.
    float running = 0;
    for (Light_entry& entry : m_entries) {
        if (!m_environment_only)
            entry.probability *= m_total;
        running += entry.probability;
        entry.cumulative = running;
    }
    // Rounding can leave the last sum slightly below 1; raising it lets each u below 1 find an
    // entry.
    if (!m_entries.empty())
        m_entries.back().cumulative = std::max(m_entries.back().cumulative, 1.0f);
}

Light_list::Light Light_list::select_light(bool environment, double u, float* density) const
{
    if (environment) {
        if (density)
            *density = m_environment ? 1.0f : 0.0f;
        Light l;
        l.light = m_environment.get();
        l.emission = float(m_environment_index);
        return l;
    }
    if (m_entries.empty()) {
        if (density)
            *density = 0;
        return Light();
    }
    Light_entry key;
    key.cumulative = float(u);
    // Finds the first entry whose cumulative value is strictly above u, which relies on the
    // ascending order made by finish(). With cumulative values 0.25 and 1, u = 0.25 gives the
    // second entry.
    auto it = std::upper_bound(m_entries.begin(), m_entries.end(), key, predicate);
    if (it == m_entries.end())
        it = std::prev(m_entries.end());
    // Rounding can leave u on a light of no share: the next one that has a share.
    while (it->probability <= 0 && std::next(it) != m_entries.end())
        ++it;
    if (density)
        *density = it->probability;
    return it->light;
}

// Example with environment probability 0.5 and shares 0.25 and 0.75: d = 0.8 misses the
// environment and is stretched to (0.8 - 0.5) / 0.5 = 0.6, which picks the second light. Its
// selection density is 0.5 * 0.75 = 0.375, the value pdf() gives for it.
Light_list::Light Light_list::select_light(SAMP::Sample_sequence* sequence, const SHADER::Vector& p,
                                           const SHADER::Vector& n, SHADER::Vector* light_point,
                                           SHADER::State* state, SHADER::Spectrum* radiance, float* light_density,
                                           float* selection_density, unsigned* event) const
{
    *radiance = SHADER::Spectrum(0.0f);
    if (event)
        *event = 0;
    if (selection_density)
        *selection_density = 0;
    const double d = sequence->next();
    const double env_p = m_environment_probability;
    Light chosen;
    float selection = 0;
    if (d < env_p) {
        chosen = select_light(true, d / env_p, nullptr);
        selection = float(env_p);
    } else {
        float share = 0;
        // The test on env_p avoids dividing by zero when the environment takes the whole range.
        chosen = select_light(false, env_p < 1 ? (d - env_p) / (1 - env_p) : 0.0, &share);
        selection = float((1 - env_p) * share);
    }
    // Returns with zero radiance and before the three point numbers are drawn; it also keeps the
    // division by selection below from dividing by zero.
    if (!chosen.light || !(selection > 0))
        return Light();
    chosen.light->init_state(state);
    double u[3];
    sequence->sample(u, 3);
    float density = 0;
    const unsigned code =
        chosen.light->sample_light_opt(u, p, n, light_point, nullptr, state, radiance, &density);
    // The light's own sampling density is handed back separately; only the selection density is
    // divided out of the radiance here.
    if (light_density)
        *light_density = density;
    if (event)
        *event = code;
    if (selection_density)
        *selection_density = selection;
    *radiance = *radiance * (1.0f / selection);
    return chosen;
}

// Needs a finished list, since m_total must be the reciprocal. For a light of emission 3 in a
// total of 4, beside an environment, this is 0.5 * 3 * 0.25 = 0.375.
float Light_list::pdf(const Light& light) const
{
    if (!light.light)
        return 0;
    if (light.light->is_at_infinity())
        return m_environment ? m_environment_probability : 0.0f;
    // The regular lights share what the environment leaves.
    return (1 - m_environment_probability) * light.emission * m_total;
}

void Light_list::get_references(std::set<DB::Tag>* result) const
{
    // Reporting the tag is what ties the stored picture's lifetime to this list.
    if (m_baked_image.is_valid())
        result->insert(m_baked_image);
}

// Writes nothing and returns the address just past the object; deserialize() likewise reads
// nothing and leaves the list as constructed.
const SERIAL::Serializable* Light_list::serialize(SERIAL::Serializer*) const { return this + 1; }

SERIAL::Serializable* Light_list::deserialize(SERIAL::Deserializer*) { return this + 1; }

// The light arrives from -d, hence the negated x and z, while acos(d.y) measures the angle from
// -y. For d = (-1, 0, 0), theta is pi/2 and phi is 0, which gives row 512 and column 1024.
void splat_infinite_light(std::vector<float>* rgba, const SHADER::Vector& d, const SHADER::Spectrum& e)
{
    if (rgba->size() != std::size_t(4) * ENV_WIDTH * ENV_HEIGHT)
        return;
    const double pi = 3.141592653589793;
    const double theta = std::acos(std::max(-1.0, std::min(1.0, double(d.y))));
    const double phi = std::atan2(-double(d.z), -double(d.x));
    // A NaN in x or z ends here, because converting a non-finite value to unsigned is undefined.
    if (!std::isfinite(theta) || !std::isfinite(phi))
        return;
    // The clamp matters at the far edge: theta = pi gives 1024, one past the last row. The column
    // has the same case at phi = pi.
    const unsigned row = std::min(ENV_HEIGHT - 1, unsigned(theta / pi * ENV_HEIGHT));
    const unsigned column = std::min(ENV_WIDTH - 1, unsigned((phi + pi) / (2 * pi) * ENV_WIDTH));
    const double delta = pi / ENV_HEIGHT;
    // Solid angle of the whole ring of texels in this row; dividing by ENV_WIDTH gives one texel's
    // share, so w is its reciprocal. Rings shrink towards the poles, so the same exitance gives
    // larger texel values there.
    const double omega = std::fabs(std::cos(row * delta) - std::cos(row * delta + delta)) * 2 * pi;
    const float w = float(ENV_WIDTH / omega);
    float* texel = &(*rgba)[(std::size_t(row) * ENV_WIDTH + column) * 4];
    // Adds rather than assigns, so lights that share a texel, and a baked environment beneath
    // them, sum up.
    texel[0] += w * e[0];
    texel[1] += w * e[1];
    texel[2] += w * e[2];
    texel[3] += w;
}

// ---- the job

Light_list_job::Light_list_job(DB::Tag scene) : m_scene(scene)
{
    // A list does not write its lights when serialized, so one built on another host would arrive
    // without them.
    set_islocal(true);
    set_isparent(true);
}

// Names the scene as the one element the job depends on and returns how many tags were written, 0
// if there is no room.
unsigned int Light_list_job::pre_exec(DB::Tag* tags, unsigned int max)
{
    if (max < 1 || !tags)
        return 0;
    tags[0] = m_scene;
    return 1;
}

DB::Element_base* Light_list_job::execute(DB::Transaction* transaction) const
{
    // An unreadable scene still yields a list, just an empty one. No environment is passed, so
    // only the scene's own lights are collected.
    Light_list* list = new Light_list(true);
    list->init(transaction, m_scene);
    return list;
}

const SERIAL::Serializable* Light_list_job::serialize(SERIAL::Serializer* serializer) const
{
    SCHED::Job::serialize(serializer);
    // deserialize() must read in this same order: the base job first, then the scene tag.
    serializer->write(m_scene);
    return this + 1;
}

SERIAL::Serializable* Light_list_job::deserialize(SERIAL::Deserializer* deserializer)
{
    SCHED::Job::deserialize(deserializer);
    deserializer->read(&m_scene);
    return this + 1;
}

} // namespace PTLIB
} // namespace QV
