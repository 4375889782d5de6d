/*
 * Makes the element that holds a photon map, either by emission or from a file, with
 * Photon_map_job::execute choosing between them. For emission, emit_photon_map takes the lights in
 * turn and runs one Photon_emission_frag_job for each; its fragments write to separate output
 * vectors and share a pool of trace contexts, a shot counter and a give-up flag. Once a light's
 * fragments are done, its photons are scaled by the shot count, which is known only then, and
 * moved into the element. Both routes end in init(), which builds the lookup structure over the
 * particles and so must come last.
 */
#include "raytrace/photonmap/tracer/photon_map_job.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "db/core/transaction.h"
#include "raytrace/irradcache/ic_map_job.h"

#include <algorithm>

namespace QV {
namespace PHOTONMAP {

namespace {

// Guards s_maker, which execute() may read on one thread while another sets it.
std::mutex s_maker_lock;
Photon_scene_maker s_maker = nullptr;

// 2^30 indexes are shared out between a light's fragments.
const std::uint64_t INDEX_SPAN = 1ull << 30;

} // namespace

// The null test on the source comes first, since both tests after it call through the pointer. A
// light counts as infinite if either its own flag or its source says so.
bool is_valid_light(const Photon_light& light, bool warn)
{
    const char* reason = nullptr;
    if (!light.source || !light.source->get_edf())
        reason = "skipping light without EDF for photon mapping.";
    else if (light.infinite || light.source->is_at_infinity())
        reason = "skipping infinite light for photon mapping.";
    if (reason && warn && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_PMAP, LOG::ILogger::REND, 1, "%s", reason);
    return reason == nullptr;
}

// Any type other than GLOBAL_PHOTON_MAP takes the caustic counts.
void get_photon_params(const Photon_light& light, Photon_map_type type, unsigned* store, unsigned* emit)
{
    if (store)
        *store = type != GLOBAL_PHOTON_MAP ? light.c_photons_store : light.gi_photons_store;
    if (emit)
        *emit = type != GLOBAL_PHOTON_MAP ? light.c_photons_emit : light.gi_photons_emit;
}

// Division rounded up: 10,000 photons give 1 fragment, 10,001 give 2 and 0 gives none. The sum is
// made in 64 bits so that a store count near 2^32 does not wrap.
std::uint64_t fragment_count(unsigned store)
{
    return (std::uint64_t(store) + PHOTONS_PER_FRAGMENT - 1) / PHOTONS_PER_FRAGMENT;
}

// With store 25,000 and count 3, each fragment aims for 25,000 / 3 + 1 = 8,334 photons, so
// together they cover the request with a few to spare. A count of 0 returns the all-zero plan
// before any division.
Fragment_plan plan_fragment(unsigned store, unsigned emit, std::uint64_t index, std::uint64_t count)
{
    Fragment_plan plan;
    if (count == 0)
        return plan;
    plan.store_target = unsigned(store / count + 1);
    // An emit of 0 means no limit and must stay 0; the general formula would turn it into a limit
    // of one photon.
    plan.emit_limit = emit != 0 ? unsigned(emit / count + 1) : 0;
    // The stride is the smallest power of two that is not below INDEX_SPAN / count. For 3
    // fragments that is 2^29, as 2^30 / 3 is about 358 million, so fragment 1 gets [2^29, 2^30).
    // Runs of equal length placed end to end cannot overlap, so no two fragments of a light draw
    // the same sample index.
    std::uint64_t stride = 1;
    while (stride < INDEX_SPAN / count)
        stride *= 2;
    plan.first_index = index * stride;
    plan.end_index = plan.first_index + stride;
    return plan;
}

// ---- Photon_emission_frag_job

Photon_emission_frag_job::Photon_emission_frag_job(Photon_context_allocator& contexts, const Photon_light& light,
                                                   Photon_map_type type, unsigned /*photons_per_fragment*/,
                                                   std::vector<std::vector<Photon_particle>>& outputs,
                                                   std::uint64_t& shots)
    : m_contexts(contexts), m_light(light), m_type(type),
      m_outputs(outputs), m_shots(shots)
{
    // m_shots refers to the caller's counter, so this clears the caller's variable before any
    // fragment adds to it.
    m_shots = 0;
}

// Hands the pooled contexts back to the allocator, which must therefore outlive the job. No lock
// is taken: all fragments must have finished by now, and a context still in use would not be in
// the pool.
Photon_emission_frag_job::~Photon_emission_frag_job()
{
    while (!m_pool.empty()) {
        m_contexts.destroy(m_pool.back());
        m_pool.pop_back();
    }
}

// Runs on several threads at once. A fragment borrows a context from the pool, or allocates one if
// the pool is empty, and puts it back afterwards, so there are never more contexts than fragments
// that ran at the same time. Once the give-up flag is set, fragments that start later return at
// once.
void Photon_emission_frag_job::execute_fragment(DB::Transaction*, uint64_t index, uint64_t count)
{
    if (m_give_up.load() || index >= m_outputs.size())
        return;
    Photon_trace_context* context = nullptr;
    {
        std::lock_guard<std::mutex> hold(m_pool_lock);
        if (!m_pool.empty()) {
            context = m_pool.back();
            m_pool.pop_back();
        }
    }
    if (!context)
        context = m_contexts.alloc();
    // Without a context the fragment adds neither photons nor shots, so the scale worked out from
    // the shots still fits the photons that were stored.
    if (!context)
        return;
    const unsigned emitted = emit_photons(*context, index, count);
    {
        std::lock_guard<std::mutex> hold(m_pool_lock);
        m_pool.push_back(context);
    }
    std::lock_guard<std::mutex> hold(m_shots_lock);
    m_shots += emitted;
}

unsigned Photon_emission_frag_job::emit_photons(Photon_trace_context& context, std::uint64_t index,
                                                std::uint64_t count)
{
    unsigned store = 0, emit = 0;
    get_photon_params(m_light, m_type, &store, &emit);
    const Fragment_plan plan = plan_fragment(store, emit, index, count);
    // A fragment whose run starts past the 32-bit indexes has none to draw from.
    if (plan.first_index > 0xFFFFFFFFull || index >= m_outputs.size())
        return 0;
    Photon_sample_context samples(std::uint32_t(plan.first_index), 0, 0, 4);
    samples.set_end(std::min<std::uint64_t>(plan.end_index, 0xFFFFFFFFull));
    // Each fragment writes only to the vector at its own index, so no lock is needed here.
    std::vector<Photon_particle>& out = m_outputs[std::size_t(index)];
    out.reserve(std::size_t(plan.store_target) + 40);
    Photon_tracer tracer(context.get_context(), context.get_intersector(), context.get_surfaces(), samples, out,
                         m_type);
    bool ok = true;
    const unsigned emitted = tracer.emit_photons(m_light.source, plan.emit_limit, plan.store_target, ok);
    // Stops fragments that have not started yet; the photons this one has already emitted are
    // still returned and counted.
    if (!ok)
        m_give_up.store(true);
    return emitted;
}

// Each power is decoded, scaled and encoded again. Fragments finish in any order, but the outputs
// are walked by index, so the order of photons in the element does not depend on thread timing.
void rescale_and_move_photons(Photon_map_element& element, std::vector<std::vector<Photon_particle>>& outputs,
                              float scale)
{
    std::vector<Photon_particle>& photons = element.get_particles();
    std::size_t total = photons.size();
    for (const auto& out : outputs)
        total += out.size();
    photons.reserve(total);
    for (auto& out : outputs) {
        // A copy, so that only the element receives the scaled power.
        for (Photon_particle p : out) {
            const Vector3f power = decode_power(p.power);
            encode_power(Vector3f(std::max(0.0f, power.x * scale), std::max(0.0f, power.y * scale),
                                  std::max(0.0f, power.z * scale)),
                         p.power);
            photons.push_back(p);
        }
        out.clear();
    }
}

std::size_t emit_photon_map(DB::Transaction* transaction, Photon_context_allocator& contexts,
                            const std::vector<Photon_light>& lights, Photon_map_type type,
                            Photon_map_element* element)
{
    for (const Photon_light& light : lights) {
        if (!is_valid_light(light, true))
            continue;
        unsigned store = 0;
        get_photon_params(light, type, &store, nullptr);
        // A light that wants no photons in this map would get zero fragments, so it is passed over
        // before a job is made.
        if (store == 0)
            continue;
        const std::uint64_t fragments = fragment_count(store);
        std::vector<std::vector<Photon_particle>> outputs(static_cast<std::size_t>(fragments));
        std::uint64_t shots = 0;
        {
            // The job keeps references to the light, outputs and shots, so these are declared
            // outside its block. The block ends before the scaling, which returns the contexts to
            // the allocator first.
            Photon_emission_frag_job job(contexts, light, type, PHOTONS_PER_FRAGMENT, outputs, shots);
            transaction->execute_fragmented(&job, fragments);
        }
        // A light that emitted nothing has nothing to scale.
        if (shots > 0)
            rescale_and_move_photons(*element, outputs, float(1.0 / double(shots)));
    }
    if (LOG::mod_log)
        LOG::mod_log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "number of stored photons: %lu",
                           (unsigned long)element->get_particles().size());
    return element->get_particles().size();
}

// Setting null removes the maker; a job that has to emit then logs an error and yields a map
// without photons.
void set_photon_scene_maker(Photon_scene_maker maker)
{
    std::lock_guard<std::mutex> hold(s_maker_lock);
    s_maker = maker;
}

// ---- Photon_map_job

Photon_map_job::Photon_map_job()
{
    set_isshared(true);
    set_islocal(false);
}

void Photon_map_job::set(DB::Tag render_data, DB::Tag second, DB::Typed_tag<Photon_particles_element> previous,
                         unsigned long long previous_shots, const std::string& file_name, ZR_Photon_map_type type,
                         std::uint32_t file_mode)
{
    m_render_data = render_data;
    m_second = second;
    m_previous = previous;
    m_previous_shots = previous_shots;
    m_file_name = file_name;
    m_type = type;
    m_file_mode = file_mode;
}

// Returns a built element on every path, and the caller takes ownership. A scene that cannot be
// made or a file that cannot be read is logged and leads to an empty map, not to a null result.
DB::Element_base* Photon_map_job::execute(DB::Transaction* transaction) const
{
    std::unique_ptr<Photon_map_element> element(new Photon_map_element);
    const bool caustic = m_type != ZR_PHOTON_MAP_GLOBAL;
    const char* label = caustic ? "caustic" : "global";
    // A file is read only if it has a name and the mode is 0. With a name and mode 1, for example,
    // the photons are emitted.
    if (m_file_name.empty() || m_file_mode != 0) {
        if (LOG::mod_log)
            LOG::mod_log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "photon emission for %s photon map...", label);
        Photon_scene_maker maker = nullptr;
        {
            // Only the pointer is copied under the lock, so that making a scene does not hold up
            // other jobs.
            std::lock_guard<std::mutex> hold(s_maker_lock);
            maker = s_maker;
        }
        // The scene owns the lights and contexts that the emission borrows, so it has to live
        // until emit_photon_map returns.
        std::unique_ptr<Photon_scene> scene(maker ? maker(transaction, m_render_data) : nullptr);
        std::size_t n = 0;
        if (scene)
            n = emit_photon_map(transaction, scene->get_contexts(), scene->get_lights(),
                                caustic ? CAUSTIC_PHOTON_MAP : GLOBAL_PHOTON_MAP, element.get());
        else if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::REND, 3,
                                "no photons for the %s photon map: the render data has no scene to trace", label);
        if (LOG::mod_log)
            LOG::mod_log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "building photon map structure for %lu photons...",
                               (unsigned long)n);
        element->init();
        if (LOG::mod_log)
            LOG::mod_log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "photon emission for %s photon map... done.",
                               label);
    } else {
        if (LOG::mod_log)
            LOG::mod_log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "reading %s photon map \"%s\" from disk...", label,
                               m_file_name.c_str());
        std::string path;
        // read_zr runs only if a full path could be formed from the map folder and the file name.
        const bool read = ICMAP::map_file_path(ICMAP::get_map_folder(), m_file_name, &path) &&
                          element->read_zr(path.c_str(), m_type);
        if (LOG::mod_log)
            LOG::mod_log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, read ? "reading %s photon map \"%s\" from disk... done"
                                                                          : "reading %s photon map \"%s\" from disk... failed",
                               label, m_file_name.c_str());
        element->init();
    }
    return element.release();
}

// The order and widths of these writes must match the reads in deserialize(). The typed tag
// travels as a plain tag, and the map type as 32 bits.
const SERIAL::Serializable* Photon_map_job::serialize(SERIAL::Serializer* serializer) const
{
    Job::serialize(serializer);
    serializer->write(m_render_data);
    serializer->write(m_second);
    serializer->write(DB::Tag(m_previous));
    serializer->write(static_cast<SERIAL::u64>(m_previous_shots));
    serializer->write(m_file_name);
    serializer->write(static_cast<SERIAL::u32>(m_type));
    serializer->write(static_cast<SERIAL::u32>(m_file_mode));
    return this + 1;
}

// The previous tag, shots, type and mode are read into locals and stored only after the checks.
// The other fields are read straight into the members, so a stream that breaks off has to clear
// them explicitly.
SERIAL::Serializable* Photon_map_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Job::deserialize(deserializer);
    DB::Tag previous;
    SERIAL::u64 shots = 0;
    SERIAL::u32 type = 0, mode = 0;
    deserializer->read(&m_render_data);
    deserializer->read(&m_second);
    deserializer->read(&previous);
    deserializer->read(&shots);
    deserializer->read(&m_file_name);
    deserializer->read(&type);
    deserializer->read(&mode);
    // The type is checked while still a plain number, before the cast to the enum. A 2, for
    // example, fails the stream here, so it goes through the same reset below as a stream that was
    // cut short.
    if (deserializer->is_valid() && type > 1)
        deserializer->fail("photon map job of map type %u", unsigned(type));
    if (!deserializer->is_valid()) {
        m_render_data = m_second = previous = DB::Tag();
        shots = 0;
        type = mode = 0;
        m_file_name.clear();
    }
    m_previous = DB::Typed_tag<Photon_particles_element>(previous);
    m_previous_shots = shots;
    m_type = ZR_Photon_map_type(type);
    m_file_mode = mode;
    return this + 1;
}

void register_photon_classes(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    manager->register_class(Photon_map_element::CLASS_ID, &Photon_map_element::factory);
    manager->register_class(Photon_particles_element::CLASS_ID, &Photon_particles_element::factory);
    manager->register_class(Photon_map_job::CLASS_ID, &Photon_map_job::factory);
}

} // namespace PHOTONMAP
} // namespace QV
