/*
 * Keeps the photon, interpolation and environment-light maps of a render in step with the scene's
 * options, and opens finished maps for reading. An update compares the scene's option records with
 * the copies held here; a difference clears a map's valid flag, and the map's tag is then kept,
 * pointed at a newly stored job, or pointed at an empty element. The order within an update
 * matters, because some maps read the flags and options that others leave behind. Tags, flags and
 * options travel between hosts through serialize and deserialize, which must mirror each other.
 * Readers reach a map by its tag, through locate_map and the two open functions, and these answer
 * null where there is nothing to read.
 */
#include "raytrace/swrc/swrc_map_manager.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "raytrace/ibl/ibl_map_element.h"
#include "raytrace/irradcache/ic_map.h"
#include "raytrace/irradcache/ic_map_element.h"
#include "raytrace/irradcache/ic_map_job.h"
#include "raytrace/irradcache/ic_trace_context.h"
#include "raytrace/photonmap/photon_map_element.h"
#include "raytrace/photonmap/photon_map_lookup.h"
#include "raytrace/photonmap/tracer/photon_map_job.h"
#include "raytrace/swrc/swrc_env_baking.h"
#include "raytrace/swrc/swrc_ic_context_factory.h"
#include "raytrace/swrc/swrc_render_data.h"
#include "raytrace/swrclib/swrclib_indirect_light.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_func.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_options.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/data/data_module.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace QV {
namespace SWRC {

namespace {

// Stands for "no limit": a falloff end or a photon radius that is not positive is replaced by it.
const float FAR = 1e36f;

struct Effect_record {
    std::int32_t mode = 0;
    const TRAVERSE::Option_trace* record = nullptr;
};

// Modes other than rebuild, freeze and update count as off.
std::int32_t known_mode(std::int32_t mode)
{
    // The numbers follow the order named above. In the updates below, 1 drops the present tag and
    // makes a new map, 2 keeps a map whose flag is still set, and 3 makes a new one from what the
    // present map holds.
    return mode >= 1 && mode <= 3 ? mode : 0;
}

// Stores value into slot; true when it differed. A value that is not a number never equals.
bool change(float* slot, float value)
{
    // Written as a negated equality so that NaN counts as a change. An option that is NaN
    // therefore clears its map's flag on every update that compares it.
    const bool changed = !(*slot == value);
    *slot = value;
    return changed;
}
// Serves the integer and bool slots; for a float slot and a float value the plain overload above
// is the better match and is taken instead.
template <typename T>
bool change(T* slot, T value)
{
    const bool changed = *slot != value;
    *slot = value;
    return changed;
}

// Converts towards zero and clamps, since casting a float outside the range of int32 is undefined.
// 64.9 gives 64, -1.5 gives -1, 3e9 gives INT32_MAX and NaN gives 0.
std::int32_t truncated(float value)
{
    // The negated comparison catches NaN together with the values that are too small; the inner
    // test then tells the two apart.
    if (!(value > -2147483648.0f))
        return value != value ? 0 : INT32_MIN;
    if (!(value < 2147483648.0f))
        return INT32_MAX;
    return std::int32_t(value);
}

// Copies one option record into the general-purpose slots of IC_options and reports whether
// anything differed. The sample count goes to build_int, the radius to build_float_a, the falloff
// ends to build_float_b and build_float_c, and the shading samples to neighbours. update_ic reads
// the radius and smoothing back from these slots.
bool change_ic(ICMAP::IC_options* o, std::int32_t type, float samples, float radius, float smoothing,
               float falloff_start, float falloff_stop, float shading_samples)
{
    bool changed = false;
    // The operator |= does not short-circuit, so the later slots are still stored after the first
    // difference. Joining the calls with || would leave old values behind and report them as
    // changes on later updates.
    changed |= change(&o->type, type);
    changed |= change(&o->build_int, truncated(samples));
    changed |= change(&o->build_float_a, radius);
    changed |= change(&o->smoothing, smoothing);
    changed |= change(&o->build_float_b, falloff_start);
    changed |= change(&o->build_float_c, falloff_stop);
    changed |= change(&o->neighbours, truncated(shading_samples));
    return changed;
}

// AO and glossy take both falloff values only with a positive stop.
void joint_falloff(const TRAVERSE::Option_trace& r, float* start, float* stop)
{
    *start = r.falloff_stop <= 0.0f ? FAR : r.falloff_start;
    *stop = r.falloff_stop <= 0.0f ? FAR : r.falloff_stop;
}
// FG, DL and IBL: each end on its own.
void separate_falloff(const TRAVERSE::Option_trace& r, float* start, float* stop)
{
    *start = r.falloff_start <= 0.0f ? FAR : r.falloff_start;
    *stop = r.falloff_stop <= 0.0f ? FAR : r.falloff_stop;
}

// These three readers put the fallback back after a failed lookup, so that whatever the call may
// have left in value is not used.
bool bool_option(const TRAVERSE::Leaf_options& options, const char* name, bool fallback)
{
    bool value = fallback;
    if (!TRAVERSE::get_scene_option(options, name, value))
        value = fallback;
    return value;
}
int int_option(const TRAVERSE::Leaf_options& options, const char* name, int fallback)
{
    int value = fallback;
    if (!TRAVERSE::get_scene_option(options, name, value))
        value = fallback;
    return value;
}
float float_option(const TRAVERSE::Leaf_options& options, const char* name, float fallback)
{
    float value = fallback;
    if (!TRAVERSE::get_scene_option(options, name, value))
        value = fallback;
    return value;
}

void write_ic(SERIAL::Serializer* s, const ICMAP::IC_options& o)
{
    o.serialize(s);
}

} // namespace

// Starts with mode 0, which is off, and both falloff ends without limit. The slots have the same
// meaning as in change_ic: 64 is the sample count, 8 the radius and 16 the shading samples.
ICMAP::IC_options default_ic_options()
{
    ICMAP::IC_options o;
    o.type = 0;
    o.build_int = 64;
    o.build_float_a = 8.0f;
    o.smoothing = 0.125f;
    o.build_float_b = FAR;
    o.build_float_c = FAR;
    o.neighbours = 16;
    return o;
}

// A tag and its flag are separate facts. The flag says that the tag was stored as a job for the
// options held; a valid tag with a cleared flag can be an empty element or a map for earlier
// options. The environment is either the job that bakes a shader or the tag of a texture, and
// environment_version is the version of it that the partition was last built from.
struct Map_manager::Impl {
    DB::Tag tags[MAP_COUNT];
    DB::Tag environment;
    bool valid[MAP_COUNT] = {false, false, false, false, false, false, false, false};
    DB::Tag_version environment_version;
    // The identity of the environment shader last baked; it does not travel, so a reading
    // host bakes again.
    bool has_key = false;
    DB::Tag_version key;
};

Map_manager::Map_manager() : m_impl(new Impl) {}

// The copy gets an Impl of its own, with the same tags: both managers name the same database
// elements, but later updates change the flags and tags of one without touching the other.
Map_manager::Map_manager(const Map_manager& other) : m_impl(new Impl(*other.m_impl)), m_options(other.m_options) {}

Map_manager& Map_manager::operator=(const Map_manager& other)
{
    if (this != &other) {
        *m_impl = *other.m_impl;
        m_options = other.m_options;
    }
    return *this;
}

Map_manager::~Map_manager() = default;

DB::Tag Map_manager::get(Map map) const
{
    return map < MAP_COUNT ? m_impl->tags[map] : DB::Tag();
}

bool Map_manager::is_valid(Map map) const
{
    return map < MAP_COUNT && m_impl->valid[map];
}

// The environment is reported along with the maps, because the partition job is set up from its
// tag.
void Map_manager::get_references(std::set<DB::Tag>* result) const
{
    for (const DB::Tag& tag : m_impl->tags)
        if (tag.is_valid())
            result->insert(tag);
    if (m_impl->environment.is_valid())
        result->insert(m_impl->environment);
}

// The partition map's tag and flag go before the IBL map's in the stream.
static const Map_manager::Map STREAM_ORDER[Map_manager::MAP_COUNT] = {
    Map_manager::GLOBAL_PHOTON, Map_manager::CAUSTIC_PHOTON, Map_manager::AO,  Map_manager::DL,
    Map_manager::FG,            Map_manager::IBL_PART,       Map_manager::IBL, Map_manager::GLOSSY};

// The sequence is all tags, the environment, all flags, the environment's version and then the
// options. deserialize reads exactly this sequence, so a field added, moved or given another width
// here needs the same change there.
void Map_manager::serialize(SERIAL::Serializer* s) const
{
    for (Map map : STREAM_ORDER)
        s->write(m_impl->tags[map]);
    s->write(m_impl->environment);
    for (Map map : STREAM_ORDER)
        s->write(m_impl->valid[map]);
    s->write(static_cast<SERIAL::u32>(m_impl->environment_version.m_tag));
    s->write(static_cast<SERIAL::u32>(m_impl->environment_version.m_transaction_id));
    s->write(static_cast<SERIAL::u32>(m_impl->environment_version.m_version));

    const Options& o = m_options;
    for (const Photon_map_options* p : {&o.global_photon, &o.caustic_photon}) {
        s->write(p->mode);
        s->write(p->count);
        s->write(p->radius2);
    }
    write_ic(s, o.dl);
    write_ic(s, o.ao);
    write_ic(s, o.fg.ic);
    s->write(o.fg.file_gamma);
    s->write(o.fg.resample);
    write_ic(s, o.ibl.interpolation);
    o.ibl.ibl.serialize(s);
    write_ic(s, o.glossy.ic);
    s->write(o.glossy.depth);
    s->write(o.glossy.mis);
}

void Map_manager::deserialize(SERIAL::Deserializer* d)
{
    // Everything is read into locals first and taken over at the end, so a stream that breaks off
    // halfway cannot leave new tags beside old flags or options.
    Impl impl;
    for (Map map : STREAM_ORDER)
        d->read(&impl.tags[map]);
    d->read(&impl.environment);
    for (Map map : STREAM_ORDER)
        d->read(&impl.valid[map]);
    SERIAL::u32 version_tag = 0, id = 0, version = 0;
    d->read(&version_tag);
    d->read(&id);
    d->read(&version);
    impl.environment_version.m_tag = version_tag;
    impl.environment_version.m_transaction_id = id;
    impl.environment_version.m_version = version;

    Options o;
    for (Photon_map_options* p : {&o.global_photon, &o.caustic_photon}) {
        d->read(&p->mode);
        d->read(&p->count);
        d->read(&p->radius2);
    }
    o.dl.deserialize(d);
    o.ao.deserialize(d);
    o.fg.ic.deserialize(d);
    d->read(&o.fg.file_gamma);
    d->read(&o.fg.resample);
    o.ibl.interpolation.deserialize(d);
    o.ibl.ibl.deserialize(d);
    o.glossy.ic.deserialize(d);
    d->read(&o.glossy.depth);
    d->read(&o.glossy.mis);
    // One check at the end covers all the reads above. On failure the manager goes back to its
    // initial state, without tags and with default options, instead of keeping its former
    // contents.
    if (!d->is_valid()) {
        *m_impl = Impl();
        m_options = Options();
        return;
    }
    *m_impl = impl;
    m_options = o;
}

// Null means there are no photons to look up: the effect is off, the tag is unset, or the stored
// map has no particles. An off map's tag is normally valid, since update_photon stores an empty
// element for it, so testing the tag alone would not be enough.
std::unique_ptr<PHOTONMAP::Photon_map_lookup> open_photon_lookup(DB::Tag tag, DB::Transaction* transaction,
                                                                 const Photon_map_options& options)
{
    if (options.mode == 0 || !tag.is_valid() || !transaction)
        return nullptr;
    {
        const DB::Access<PHOTONMAP::Photon_map_element> map(tag, transaction);
        if (!map.get_ptr() || map.is_empty_stand_in() || map->get_particles().empty())
            return nullptr;
    }
    // The count is a signed option and is raised to at least 1 before the cast; a count of -1
    // would otherwise turn into 4294967295 photons per lookup.
    const std::uint32_t k = std::uint32_t(std::max(1, options.count));
    return std::unique_ptr<PHOTONMAP::Photon_map_lookup>(
        new PHOTONMAP::Photon_map_lookup(DB::Typed_tag<PHOTONMAP::Photon_map_element>(tag), transaction, k, 0));
}

// Without a transaction or a scene nothing changes. The two switches leave out the AO and IBL
// maps, which then keep their tags; the partition is updated in either case and may still clear
// the IBL map's flag.
void Map_manager::update(DB::Transaction* transaction, DB::Tag scene, DB::Tag render_data, bool ibl_map, bool ao_map)
{
    if (!transaction || !scene.is_valid())
        return;
    update_photon(transaction, scene, render_data, GLOBAL_PHOTON);
    update_photon(transaction, scene, render_data, CAUSTIC_PHOTON);
    if (ao_map)
        update_ic(transaction, scene, render_data, AO);
    // Has to come before the IBL map, whose mode, radius and smoothing are read from the
    // interpolation options written here.
    update_ibl_partition(transaction, scene, render_data);
    if (ibl_map)
        update_ic(transaction, scene, render_data, IBL);
    // Direct light goes before final gathering, because in mode 2 it looks at the FG flag as the
    // previous update left it. After an FG update that flag could already be set, and a first
    // frozen gather would find no direct-light map made for it.
    update_ic(transaction, scene, render_data, DL);
    update_ic(transaction, scene, render_data, FG);
    update_ic(transaction, scene, render_data, GLOSSY);
}

void Map_manager::update_photon(DB::Transaction* transaction, DB::Tag scene, DB::Tag render_data, Map map)
{
    const TRAVERSE::Access_scene access(scene, transaction);
    const TRAVERSE::Leaf_options& options = access.get_scene().m_options;
    const TRAVERSE::Option_trace& r = map == GLOBAL_PHOTON ? options.gi : options.caust;
    Photon_map_options& o = map == GLOBAL_PHOTON ? m_options.global_photon : m_options.caustic_photon;
    DB::Tag& tag = m_impl->tags[map];
    bool& valid = m_impl->valid[map];

    bool changed = false;
    const std::int32_t mode = known_mode(r.mode);
    changed |= change(&o.mode, mode);
    changed |= change(&o.count, truncated(r.samples_shading));
    // The stored value is the square: a radius of 2 becomes 4. Zero, negative and NaN radii fail
    // the test and become FAR.
    changed |= change(&o.radius2, r.radius > 0.0f ? r.radius * r.radius : FAR);
    if (changed)
        valid = false;
    // Read before the code below clears or replaces the tag, so that the new element keeps the
    // privacy level of the one it replaces. A first map gets level 0.
    const DB::Privacy_level privacy = tag.is_valid() ? transaction->get_tag_privacy_level(tag) : 0;

    // While the effect is off, each update stores a fresh empty element under a new tag, so
    // photons of an earlier mode are no longer reachable through this map.
    if (mode == 0) {
        auto* empty = new PHOTONMAP::Photon_map_element;
        empty->init();
        tag = transaction->store_for_reference_counting(empty, nullptr, DB::Tag(), privacy, 255);
        valid = false;
        return;
    }
    DB::Tag particles;
    unsigned long long shots = 0;
    if (mode == 3 && tag.is_valid()) {
        const DB::Access<PHOTONMAP::Photon_map_element> existing(tag, transaction);
        auto* copy = new PHOTONMAP::Photon_particles_element;
        if (existing.get_ptr() && !existing.is_empty_stand_in()) {
            copy->get_particles() = existing->get_particles();
            shots = existing->get_shot_particles();
        }
        particles = transaction->store(copy, nullptr, DB::Tag(), 0, 255);
        tag = DB::Tag();
        LOG::mod_log->warning(SYSTEM::M_SWRC, LOG::ILogger::REND, 1, "updating the photon map is not yet supported.");
    }
    if (mode == 1)
        tag = DB::Tag();
    // Modes 1 and 3 have cleared the tag by now, so just mode 2 can return here, with a map whose
    // options have not changed.
    if (valid && tag.is_valid())
        return;
    auto* job = new PHOTONMAP::Photon_map_job;
    job->set(render_data, DB::Tag(), DB::Typed_tag<PHOTONMAP::Photon_particles_element>(particles), shots,
             r.filename,
             map == GLOBAL_PHOTON ? PHOTONMAP::ZR_PHOTON_MAP_GLOBAL : PHOTONMAP::ZR_PHOTON_MAP_CAUSTIC,
             mode == 2 ? 0u : 1u);
    job->set_isshared(true);
    job->set_islocal(false);
    tag = transaction->store_for_reference_counting(job, nullptr, DB::Tag(), privacy, 255);
    valid = true;
    // The temporary element is removed after the job is stored, because the job was set up with
    // its tag.
    if (particles.is_valid())
        transaction->remove(particles, false);
}

// One body serves five maps. The switch collects the kind, mode, options and file of the map, and
// the common part after it decides between keeping the tag, storing a job and storing an empty
// element. The photon maps and the partition have their own updates and leave through the default
// case.
void Map_manager::update_ic(DB::Transaction* transaction, DB::Tag scene, DB::Tag render_data, Map map)
{
    const TRAVERSE::Access_scene access(scene, transaction);
    const TRAVERSE::Leaf_options& options = access.get_scene().m_options;
    DB::Tag& tag = m_impl->tags[map];
    bool& valid = m_impl->valid[map];

    // A record holds three values unless a case says otherwise; AO and IBL set one. open_ic_map
    // refuses a map whose dimension is not the one its caller expects.
    unsigned kind = 0, dimension = 3;
    std::int32_t mode = 0;
    float radius = 0.0f, smoothing = 0.0f;
    unsigned view_independent = 0;
    std::string file_name;
    std::int32_t file_mode = 1;
    bool changed = false;
    float start = FAR, stop = FAR;
    const ICMAP::IC_options* ic = nullptr;
    bool fresh_dl = false;

    switch (map) {
    case AO: {
        const TRAVERSE::Option_trace& r = options.ao;
        kind = ICMAP::MAP_AMBIENT_OCCLUSION;
        dimension = 1;
        mode = known_mode(r.mode);
        // With a start of 2 and a stop of 0 this gives FAR for both ends, while separate_falloff,
        // used for final gathering, gives 2 and FAR.
        joint_falloff(r, &start, &stop);
        changed = change_ic(&m_options.ao, mode, r.samples, r.radius, r.smoothing, start, stop, r.samples_shading);
        view_independent = unsigned(std::max(0, int_option(options, "ext_ao_view_independent_rays", 0)));
        file_name = r.filename;
        file_mode = mode == 2 ? 0 : 1;
        ic = &m_options.ao;
        break;
    }
    case FG: {
        const TRAVERSE::Option_trace& r = options.fg;
        kind = ICMAP::MAP_FINAL_GATHER;
        mode = known_mode(r.mode);
        separate_falloff(r, &start, &stop);
        changed = change_ic(&m_options.fg.ic, mode, r.samples, r.radius, r.smoothing, start, stop, r.samples_shading);
        const bool resample = bool_option(options, "ext_fg_resample", false);
        changed |= change(&m_options.fg.file_gamma, float_option(options, "ext_fg_filegamma", 1.0f));
        changed |= change(&m_options.fg.resample, resample);
        file_name = r.filename;
        file_mode = mode == 2 || (mode == 3 && resample) ? 0 : 1;
        ic = &m_options.fg.ic;
        break;
    }
    case DL: {
        const TRAVERSE::Option_trace& fg = options.fg;
        const TRAVERSE::Option_trace& r = options.dl;
        kind = ICMAP::MAP_DIRECT_LIGHT;
        // Direct light is switched by the final-gather record and shares its samples, smoothing
        // and falloff; the radius, shading samples and file name are its own.
        mode = known_mode(fg.mode);
        // When final gathering updates from a file, direct light is off if resampling is on and
        // stays in mode 3 if it is not.
        if (mode == 3 && !fg.filename.empty())
            mode = bool_option(options, "ext_fg_resample", false) ? 0 : 3;
        separate_falloff(fg, &start, &stop);
        changed = change_ic(&m_options.dl, mode, fg.samples, r.radius, fg.smoothing, start, stop, r.samples_shading);
        file_name = r.filename;
        file_mode = known_mode(fg.mode) == 2 ? 0 : 1;
        ic = &m_options.dl;
        // Cleared here already, because the test below reads the flag; the general clearing after
        // the switch would come too late for it.
        if (changed)
            valid = false;
        // A frozen direct-light map is made only when nothing else gives the gathers their light.
        if (mode == 2 && !valid) {
            // In mode 2 a new direct-light map is made if the final-gather map is not valid and no
            // file is named for it. Otherwise the method returns early: a present tag stays as it
            // is with its flag cleared, and an unset one gets an empty element, so that readers
            // still find a map.
            if (!m_impl->valid[FG] && fg.filename.empty()) {
                fresh_dl = true;
            } else {
                if (!tag.is_valid()) {
                    auto* empty = new ICMAP::IC_map_element;
                    empty->set_value_dimension(dimension);
                    empty->init();
                    const DB::Privacy_level privacy = 0;
                    tag = transaction->store_for_reference_counting(empty, nullptr, DB::Tag(), privacy, 255);
                }
                return;
            }
        }
        break;
    }
    case IBL: {
        // The interpolation options come from the partition update, which also clears the
        // flag when they change.
        kind = ICMAP::MAP_IMAGE_BASED_LIGHTING;
        dimension = 1;
        // This is 0 when the partition update found no environment, which sends the IBL map down
        // the "off" path even though the scene asks for it.
        mode = m_options.ibl.interpolation.type;
        view_independent = unsigned(std::max(0, int_option(options, "ext_ibl_view_independent_rays", 0)));
        file_name = options.ibl.filename;
        file_mode = mode == 2 ? 0 : 1;
        ic = &m_options.ibl.interpolation;
        break;
    }
    case GLOSSY: {
        const TRAVERSE::Option_trace& r = options.glossy;
        kind = ICMAP::MAP_GLOSSY;
        mode = known_mode(r.mode);
        joint_falloff(r, &start, &stop);
        changed = change_ic(&m_options.glossy.ic, mode, r.samples, r.radius, r.smoothing, start, stop,
                            r.samples_shading);
        changed |= change(&m_options.glossy.depth, std::int32_t(r.depth));
        changed |= change(&m_options.glossy.mis, bool_option(options, "use_glossy_dl_mis", true));
        file_name = r.filename;
        file_mode = mode == 2 ? 0 : 1;
        ic = &m_options.glossy.ic;
        break;
    }
    default:
        return;
    }
    radius = ic->build_float_a;
    smoothing = ic->smoothing;
    // The IBL case leaves changed at false, since the partition update has already cleared its
    // flag where needed.
    if (changed)
        valid = false;
    const DB::Privacy_level privacy = tag.is_valid() ? transaction->get_tag_privacy_level(tag) : 0;

    // A radius of 0 counts as off, whatever the mode.
    if (mode != 0 && radius != 0.0f) {
        DB::Tag extend;
        // The old map is handed to the job as the one to extend, while the job itself gets a new
        // tag. On a first update the old tag is unset and there is nothing to extend.
        if (mode == 3) {
            extend = tag;
            tag = DB::Tag();
        } else if (mode == 1) {
            tag = DB::Tag();
        }
        // Modes 1 and 3 have just cleared the tag, so a return here means mode 2 with a map that
        // still fits its options.
        if (!fresh_dl && valid && tag.is_valid())
            return;
        const IC_context_factory factory(render_data, kind);
        auto* job = new ICMAP::IC_map_job;
        job->set(&factory, scene, kind, mode, radius, smoothing, view_independent, dimension, 0,
                 DB::Typed_tag<ICMAP::IC_particles_element>(), DB::Typed_tag<ICMAP::IC_map_element>(extend), file_name,
                 file_mode);
        job->set_isshared(true);
        job->set_islocal(false);
        tag = transaction->store_for_reference_counting(job, nullptr, DB::Tag(), privacy, 255);
        valid = true;
        return;
    }
    // Unlike the photon maps, a map that is switched off keeps a tag it already has. The tag alone
    // therefore does not show whether the map is in use; the mode and the flag do.
    if (!tag.is_valid()) {
        auto* empty = new ICMAP::IC_map_element;
        empty->set_value_dimension(dimension);
        empty->init();
        tag = transaction->store_for_reference_counting(empty, nullptr, DB::Tag(), privacy, 255);
        valid = false;
    }
}

// Brings the environment's partition up to date, and with it the interpolation options of the IBL
// map. The steps are: compare the options, find the camera's environment, bake it if it is a
// software shader, then store a partition job if the environment's version or the options have
// changed.
void Map_manager::update_ibl_partition(DB::Transaction* transaction, DB::Tag scene, DB::Tag render_data)
{
    const TRAVERSE::Access_scene access(scene, transaction);
    const TRAVERSE::Scene& traversed = access.get_scene();
    const TRAVERSE::Leaf_options& options = traversed.m_options;
    const TRAVERSE::Option_trace& r = options.ibl;
    DB::Tag& tag = m_impl->tags[IBL_PART];
    bool& valid = m_impl->valid[IBL_PART];
    const std::int32_t mode = known_mode(r.mode);

    IBL::IBL_options& o = m_options.ibl.ibl;
    bool changed = false;
    changed |= change(&o.diffuse, float_option(options, "ext_ibl_diffuse", 1.0f));
    changed |= change(&o.glossy, float_option(options, "ext_ibl_glossy", 1.0f));
    changed |= change(&o.specular, float_option(options, "ext_ibl_specular", 0.125f));
    changed |= change(&o.max_error, float_option(options, "ext_ibl_max_error", 0.02f));
    changed |= change(&o.samples, truncated(r.samples));
    changed |= change(&o.jitter, options.ibl_jitter);
    changed |= change(&o.desaturation, float_option(options, "ext_ibl_desaturation", 0.0f));
    changed |= change(&o.gamma, float_option(options, "ext_ibl_gamma", 1.0f));
    changed |= change(&o.irradiance_legacy, options.ibl_irradiance_legacy);
    // Kept out of the comparison above: switching it alone invalidates nothing, it just decides
    // whether a changed shader is baked again.
    const bool map_update = bool_option(options, "ext_ibl_map_update", true);
    // These options shape the partition, and the IBL map is invalidated along with it.
    if (changed) {
        valid = false;
        m_impl->valid[IBL] = false;
    }
    ICMAP::IC_options& interpolation = m_options.ibl.interpolation;
    // Stored before change_ic compares, so the type is found equal there. A change of mode alone,
    // or the 0 that an update without an environment leaves behind, thus does not clear the IBL
    // map's flag.
    interpolation.type = mode;
    float start = FAR, stop = FAR;
    separate_falloff(r, &start, &stop);
    // The interpolation takes samples_min as its sample count; the record's samples went to the
    // partition above.
    const bool interpolation_changed =
        change_ic(&interpolation, mode, r.samples_min, r.radius, r.smoothing, start, stop, r.samples_shading);
    if (interpolation_changed)
        m_impl->valid[IBL] = false;
    LOG::mod_log->debug(SYSTEM::M_SWRC, LOG::ILogger::REND,
                        "IBL mode: %d, IBL options changed: %s, interpolation options changed: %s", int(mode),
                        changed ? "yes" : "no", interpolation_changed ? "yes" : "no");

    const DB::Privacy_level privacy = tag.is_valid() ? transaction->get_tag_privacy_level(tag) : 0;
    auto empty_partition = [&] {
        tag = transaction->store_for_reference_counting(new IBL::IBL_map_element, nullptr, DB::Tag(), privacy, 255);
        m_impl->environment_version = DB::Tag_version();
        valid = false;
    };
    // A frozen partition that is valid returns before the environment is looked at, so it does not
    // follow later changes of the environment. When off, a present tag is kept and an unset one
    // gets an empty partition.
    if (mode == 0 || (mode == 2 && valid)) {
        if (!tag.is_valid())
            empty_partition();
        return;
    }

    // The camera's environment: a software shader is baked into an image, a texture is taken
    // as it is.
    const TRAVERSE::Leaf_func* function = nullptr;
    if (traversed.m_camera.is_valid()) {
        const DB::Access<TRAVERSE::Scene_leaf_camera> camera(traversed.m_camera, transaction);
        if (camera.get_ptr() && !camera.is_empty_stand_in() && camera->m_camera.m_environment_function != 0)
            function = access.function_ptr(
                TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, camera->m_camera.m_environment_function));
    }
    if (function && const_cast<TRAVERSE::Leaf_func*>(function)->get_sw_shader(transaction)) {
        const DB::Tag_version key = transaction->get_tag_version(function->m_function);
        const bool differs = !m_impl->has_key || !(key == m_impl->key);
        // Bakes when no key is held, or when the shader's version differs and map updates are
        // allowed. With updates switched off the old key stays, so the difference is still seen,
        // and the bake made up for, once they are switched on again.
        if (!m_impl->has_key || (differs && map_update)) {
            LOG::mod_log->debug(SYSTEM::M_SWRC, LOG::ILogger::REND,
                                "Resampling environment because shader key does not match.");
            m_impl->has_key = true;
            m_impl->key = key;
            // An environment that is already a job is recomputed under its own tag. A texture tag
            // left by the other branch is not a job, so it is replaced by a new one.
            if (m_impl->environment.is_valid() && transaction->get_tag_is_job(m_impl->environment)) {
                transaction->invalidate_job_results(m_impl->environment);
            } else {
                auto* job = new Env_baking_job(render_data);
                job->set_islocal(true);
                job->set_isshared(true);
                m_impl->environment =
                    transaction->store_for_reference_counting(job, nullptr, DB::Tag(), privacy, 255);
            }
        }
    } else if (function) {
        // The texture is the function's first tag input.
        DB::Tag texture;
        // Orders the inputs by their offset in the argument block, so that "first" means the
        // lowest offset, however m_inputs is ordered.
        std::map<std::int32_t, ATTR::Type_code> by_offset;
        for (const auto& input : function->m_inputs)
            by_offset.emplace(input.second.first, input.second.second);
        const char* block = function->m_data ? function->m_data->data() : nullptr;
        const std::size_t size = function->m_data ? function->m_data->size() : 0;
        // A tag takes four bytes, which must lie inside the block: in one of 16 bytes a tag at
        // offset 12 is read and one at 14 is passed over. The value is copied out with memcpy
        // because the offset need not be aligned. If no input fits, the texture stays unset and
        // the partition ends up empty.
        for (const auto& input : by_offset)
            if (block && input.first >= 0 && input.second == ATTR::TYPE_TAG && std::size_t(input.first) + 4 <= size) {
                std::uint32_t value = 0;
                std::memcpy(&value, block + input.first, sizeof value);
                texture = DB::Tag(value);
                break;
            }
        m_impl->environment = texture;
        // Forgetting the key makes a shader that later takes the texture's place bake afresh, even
        // with map updates switched off.
        m_impl->has_key = false;
    }

    if (m_impl->environment.is_valid()) {
        const DB::Tag_version version = transaction->get_tag_version(m_impl->environment);
        // This holds for mode 1 as well: unlike the other maps, the partition is not rebuilt on
        // every update but just when its options or the environment's version change.
        if (valid && tag.is_valid() && version == m_impl->environment_version)
            return;
        auto* job = new IBL::IBL_map_job;
        job->set(m_impl->environment, o);
        job->set_isshared(true);
        tag = transaction->store_for_reference_counting(job, nullptr, DB::Tag(), privacy, 255);
        valid = true;
        m_impl->environment_version = version;
        return;
    }
    // Without an environment the partition is empty, and the type is set to 0 so that the IBL
    // update that follows treats its map as off.
    empty_partition();
    interpolation.type = 0;
}

// The order of the members matters. The map points into the element and at the functor, and the
// slot points at the map; members are destroyed in reverse order, so each goes before what it
// points at. The functor's address stays good when a Built_ic_map takes over the Impl, because the
// Impl itself stays where it is on the heap.
struct Built_ic_map::Impl {
    DB::Access<ICMAP::IC_map_element> element;
    ICMAP::IC_particle_functor functor;
    std::unique_ptr<ICMAP::IC_map> map;
    std::unique_ptr<SWRCLIB::Ic_map_slot> slot;

    Impl(DB::Tag tag, DB::Transaction* transaction) : element(tag, transaction) {}
};

Built_ic_map::Built_ic_map(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

Built_ic_map::~Built_ic_map() = default;

SWRCLIB::Irradiance_map* Built_ic_map::slot() const { return m_impl->slot.get(); }

ICMAP::IC_map* Built_ic_map::map() const { return m_impl->map.get(); }

std::size_t Built_ic_map::record_count() const { return m_impl->element->get_particles().size(); }

// Gives null for an unset tag, an element that cannot be read, or a value dimension other than the
// expected one. An element without particles is not turned away, unlike in open_photon_lookup;
// record_count tells such a map apart.
std::unique_ptr<Built_ic_map> open_ic_map(DB::Tag tag, DB::Transaction* transaction, float accuracy,
                                          std::uint32_t dimension, std::uint32_t neighbours)
{
    if (!tag.is_valid() || !transaction)
        return nullptr;
    std::unique_ptr<Built_ic_map::Impl> impl(new Built_ic_map::Impl(tag, transaction));
    const DB::Access<ICMAP::IC_map_element>& element = impl->element;
    if (!element.get_ptr() || element.is_empty_stand_in() || element->value_dimension() != dimension)
        return nullptr;
    // Filled in before the map is made, which receives its address. The neighbour count is raised
    // to at least 1 in the same call.
    impl->functor = element->build_part_func();
    impl->map.reset(new ICMAP::IC_map(ICMAP::IC_map_access{&element->get_map(), &impl->functor}, nullptr, nullptr,
                                      dimension, 0, accuracy, std::max(1u, neighbours)));
    impl->slot.reset(new SWRCLIB::Ic_map_slot(impl->map.get()));
    return std::unique_ptr<Built_ic_map>(new Built_ic_map(std::move(impl)));
}

// Finds a map's tag by its name through the render data's manager. Names must match exactly,
// including case; an unknown name, or render data that cannot be read, gives an unset tag. A valid
// tag may still belong to an empty element.
DB::Tag locate_map(DB::Transaction* transaction, DB::Tag render_data, const std::string& map_type)
{
    static const struct {
        const char* name;
        Map_manager::Map map;
    } NAMES[] = {{"photon", Map_manager::GLOBAL_PHOTON}, {"caustic", Map_manager::CAUSTIC_PHOTON},
                 {"ao", Map_manager::AO},                {"dl", Map_manager::DL},
                 {"fg", Map_manager::FG},                {"ibl", Map_manager::IBL},
                 {"glossy", Map_manager::GLOSSY},        {"ibl_part", Map_manager::IBL_PART}};
    if (!transaction)
        return DB::Tag();
    const DB::Access<Render_data_swrc> data(render_data, transaction);
    if (!data.get_ptr() || data.is_empty_stand_in())
        return DB::Tag();
    for (const auto& row : NAMES)
        if (map_type == row.name)
            return data->m_maps.get(row.map);
    return DB::Tag();
}

} // namespace SWRC
} // namespace QV
