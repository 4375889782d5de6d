/*
 * Turns numbered samples into stored irradiance points and joins them into one map element.
 * IC_map_job::execute() drives everything: it sizes the sample budget, stores a starting map, then
 * for each pass stores a sorted sample list, runs an IC_particles_frag_job over it and stores the
 * points that come back. The fragment job reads the map and the samples by tag, gives a trace
 * context an IC_map that writes into the fragment's own vectors, and accepts the same output from
 * local and remote runs. New points become visible to lookups between passes, when a fresh
 * sampling map is built. Calls on the fragment job must run set(), pre_execute(), the fragments,
 * then post_execute(). The map folder is process-wide state behind a lock, and loading and saving
 * both resolve names against it.
 */
#include "raytrace/irradcache/ic_map_job.h"

#include "raytrace/irradcache/ic_jobs.h"
#include "raytrace/irradcache/ic_map.h"
#include "raytrace/irradcache/ic_sample_sort.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "db/core/access.h"
#include "db/core/transaction.h"
#include "scene/element/camera.h"
#include "scene/render/render_math.h"
#include "scene/render/samp/samp_module.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "sched/time/time.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace QV {
namespace ICMAP {

namespace {

// Seconds as a double; the code here uses only differences between two calls, for the timings in
// the log.
double now()
{
    return TIME::get_time().get_seconds();
}

// The sampler is borrowed from the module, and null when the module is not present; execute()
// hands the result to its sample contexts as it is.
const SAMP::Sampler* module_sampler()
{
    return SAMP::Samp_module::s_module_ptr ? SAMP::Samp_module::s_module_ptr->get_sampler() : nullptr;
}

// Guards s_map_folder, which jobs on several threads may read while it is being set.
std::mutex s_folder_lock;
std::string s_map_folder;

// A factory is read as an object of its own class; whatever else the stream holds there is
// refused.
IC_context_factory* read_factory(SERIAL::Deserializer* deserializer)
{
    // A null object is returned as a null factory without failing the stream. The jobs accept that
    // state: the fragment job then traces nothing and the map job returns an empty map.
    SERIAL::Serializable* object = deserializer->deserialize(false);
    if (!object)
        return nullptr;
    auto* factory = dynamic_cast<IC_context_factory*>(object);
    if (!factory) {
        // The message reads the class id from the object, so it has to come before the delete.
        // Nobody else owns the refused object at this point.
        deserializer->fail("object of class 0x%08x where a trace-context factory was expected",
                           object->get_class_id());
        delete object;
    }
    return factory;
}

void write_factory(SERIAL::Serializer* serializer, const IC_context_factory* factory)
{
    serializer->serialize(factory, false);
}

} // namespace

// ---- the map folder

void set_map_folder(const std::string& folder)
{
    std::lock_guard<std::mutex> hold(s_folder_lock);
    s_map_folder = folder;
}

// Returns a copy made under the lock, so a later set_map_folder() cannot change a string the
// caller is still using.
std::string get_map_folder()
{
    std::lock_guard<std::mutex> hold(s_folder_lock);
    return s_map_folder;
}

// Writes *path only on success. The name is checked component by component, so "a/../b" is refused
// at its second component while "a..b" passes, since ".." has to be a whole component.
bool map_file_path(const std::string& folder, const std::string& name, std::string* path)
{
    // A NUL inside the name is refused because the path is later passed on as a C string, which
    // would end there and name another file than the one checked.
    bool usable = !name.empty() && name[0] != '/' && name.find('\0') == std::string::npos;
    // For "a/.." the components are [0,1) and [2,4), and the second one matches. A last component
    // ends at name.size(), which moves start one past it and ends the loop; start == size() is
    // still a valid position for compare() and covers a trailing slash.
    for (std::size_t start = 0; usable && start <= name.size();) {
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.compare(start, end - start, "..") == 0)
            usable = false;
        start = end + 1;
    }
    if (!usable) {
        // An empty name is refused without a message.
        if (LOG::mod_log && !name.empty())
            LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::REND, 5,
                                "map file name \"%s\" leaves the map folder: it is not used", name.c_str());
        return false;
    }
    // With no folder the name stays relative to the process's working directory. Otherwise exactly
    // one slash is put between the two when the folder does not already end in one.
    if (folder.empty())
        *path = name;
    else
        *path = folder.back() == '/' ? folder + name : folder + "/" + name;
    return true;
}

// ---- IC_particles_frag_job

IC_particles_frag_job::IC_particles_frag_job() = default;

// execute() puts each map it used back into the pool, so the maps are freed here and no fragment
// may still be running.
IC_particles_frag_job::~IC_particles_frag_job()
{
    for (IC_map* map : m_pool)
        delete map;
}

// Leaves the output slots and the cancel flag as they are. IC_map_job therefore creates a new
// fragment job for each pass instead of setting one again.
void IC_particles_frag_job::set(const IC_context_factory* factory, DB::Tag scene, DB::Tag samples, unsigned map_kind,
                                float sample_spacing, float accuracy, int axis, unsigned value_dimension,
                                unsigned data_dimension, DB::Typed_tag<IC_map_element> sampling_map,
                                unsigned sample_count, unsigned fragment_size)
{
    m_factory.reset(factory ? factory->copy() : nullptr);
    m_scene = scene;
    m_samples = samples;
    m_map_kind = map_kind;
    m_sample_spacing = sample_spacing;
    m_accuracy = accuracy;
    m_axis = axis;
    m_value_dimension = value_dimension;
    m_data_dimension = data_dimension;
    m_sampling_map = sampling_map;
    m_sample_count = sample_count;
    m_fragment_size = fragment_size;
}

// The field order is the stream format and must match deserialize() exactly; note that the
// sampling map's tag comes before the map kind. Outputs, pool and cancel flag are run-time state
// and are not sent. The result is the address just past this object.
const SERIAL::Serializable* IC_particles_frag_job::serialize(SERIAL::Serializer* serializer) const
{
    write_factory(serializer, m_factory.get());
    serializer->write(static_cast<SERIAL::u32>(m_scene.get_uint()));
    serializer->write(static_cast<SERIAL::u32>(m_samples.get_uint()));
    serializer->write(static_cast<SERIAL::u32>(m_sampling_map.get_uint()));
    serializer->write(static_cast<SERIAL::u32>(m_map_kind));
    serializer->write(m_sample_spacing);
    serializer->write(m_accuracy);
    serializer->write(static_cast<SERIAL::i32>(m_axis));
    serializer->write(static_cast<SERIAL::u32>(m_value_dimension));
    serializer->write(static_cast<SERIAL::u32>(m_data_dimension));
    serializer->write(static_cast<SERIAL::u32>(m_sample_count));
    serializer->write(static_cast<SERIAL::u32>(m_fragment_size));
    return this + 1;
}

// Integers go through locals first, so that they can be checked or zeroed together before they
// reach the members.
SERIAL::Serializable* IC_particles_frag_job::deserialize(SERIAL::Deserializer* deserializer)
{
    m_factory.reset(read_factory(deserializer));
    SERIAL::u32 scene = 0, samples = 0, sampling = 0, kind = 0, values = 0, data = 0, count = 0, fragment = 0;
    SERIAL::i32 axis = -1;
    deserializer->read(&scene);
    deserializer->read(&samples);
    deserializer->read(&sampling);
    deserializer->read(&kind);
    deserializer->read(&m_sample_spacing);
    deserializer->read(&m_accuracy);
    deserializer->read(&axis);
    deserializer->read(&values);
    deserializer->read(&data);
    deserializer->read(&count);
    deserializer->read(&fragment);
    // Axis -1 means camera rays and 0 to 2 name a box axis. The dimensions are bounded because
    // they multiply the sizes reserved in execute().
    if (deserializer->is_valid() && (kind < 1 || kind > MAP_KIND_LAST || axis < -1 || axis > 2 ||
                                     values > MAX_VALUE_DIMENSION || data > MAX_VALUE_DIMENSION))
        deserializer->fail("particles fragment job of map kind %u, axis %d, %u values and %u data bytes",
                           unsigned(kind), int(axis), unsigned(values), unsigned(data));
    // Catches failed reads as well as the range check above. With a fragment size of 0,
    // fragment_range() refuses every index, so a job left by a broken stream traces nothing.
    if (!deserializer->is_valid()) {
        m_factory.reset();
        scene = samples = sampling = kind = values = data = count = fragment = 0;
        axis = -1;
    }
    m_scene = DB::Tag(scene);
    m_samples = DB::Tag(samples);
    m_sampling_map = DB::Typed_tag<IC_map_element>(DB::Tag(sampling));
    m_map_kind = kind;
    m_axis = axis;
    m_value_dimension = values;
    m_data_dimension = data;
    m_sample_count = count;
    m_fragment_size = fragment;
    return this + 1;
}

// Must run before the fragments: an index without a slot is ignored by execute_fragment() and
// receive_remote_result(). Sizing the vector once also means that fragments running at the same
// time never move each other's slots.
void IC_particles_frag_job::pre_execute(DB::Transaction*, unsigned fragments)
{
    m_outputs.resize(fragments);
}

// With 600 samples in fragments of 256, index 0 gives 0 and 256, index 1 gives 256 and 256, index
// 2 gives 512 and the remaining 88, and index 3 starts at 768 and is refused. On false, *first and
// *n are not written.
bool IC_particles_frag_job::fragment_range(uint64_t index, std::size_t* first, std::size_t* n) const
{
    const std::uint64_t start = index * std::uint64_t(m_fragment_size);
    if (m_fragment_size == 0 || start >= m_sample_count)
        return false;
    *first = std::size_t(start);
    *n = std::size_t(std::min<std::uint64_t>(m_fragment_size, m_sample_count - start));
    return true;
}

void IC_particles_frag_job::execute_fragment(DB::Transaction* transaction, uint64_t index, uint64_t)
{
    std::size_t first = 0, n = 0;
    if (index >= m_outputs.size() || !fragment_range(index, &first, &n))
        return;
    // Each index has a slot of its own, so the results are written without a lock.
    Fragment_output& out = m_outputs[std::size_t(index)];
    execute(transaction, first, n, out.points, out.values, out.data);
}

// Uses no output slot, so it works without pre_execute(). An element is sent even when the
// fragment has no samples, because the receiving side expects one object per result; its
// dimensions let the receiver check the row layout.
void IC_particles_frag_job::execute_fragment_remote(SERIAL::Serializer* serializer, DB::Transaction* transaction,
                                                    uint64_t index, uint64_t)
{
    IC_particles_element element;
    element.set_value_dimension(m_value_dimension);
    element.set_data_dimension(m_data_dimension);
    std::size_t first = 0, n = 0;
    if (fragment_range(index, &first, &n))
        execute(transaction, first, n, element.get_particles(), element.get_values(), element.get_data());
    serializer->serialize(&element, false);
}

void IC_particles_frag_job::receive_remote_result(SERIAL::Deserializer* deserializer, DB::Transaction*,
                                                  uint64_t index, uint64_t)
{
    // The pointer owns whatever object arrived, so every early return below frees it. A wrong
    // class, a broken stream or an index without a slot leaves the slot as it was.
    std::unique_ptr<SERIAL::Serializable> object(deserializer->deserialize(false));
    auto* element = dynamic_cast<IC_particles_element*>(object.get());
    if (!element || !deserializer->is_valid() || index >= m_outputs.size())
        return;
    // A peer's points of another layout would put the merged rows out of step.
    if (element->value_dimension() != m_value_dimension || element->data_dimension() != m_data_dimension) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_PMAP, LOG::ILogger::REND, 41,
                                  "a fragment's %u values and %u data bytes a point do not fit the pass's %u and "
                                  "%u: its points are left out",
                                  element->value_dimension(), element->data_dimension(), m_value_dimension,
                                  m_data_dimension);
        return;
    }
    // Swapping hands over the buffers without copying; what the slot held before is freed together
    // with the element.
    Fragment_output& out = m_outputs[std::size_t(index)];
    out.points.swap(element->get_particles());
    out.values.swap(element->get_values());
    out.data.swap(element->get_data());
}

// Joining in slot order makes the result independent of the order in which fragments finished. The
// three vectors are appended in step so that row i of values and data still belongs to point i: 3
// points with 3 values each give 9 floats. The slots are copied from and keep their contents.
IC_particles_element* IC_particles_frag_job::post_execute() const
{
    std::size_t points = 0, values = 0, data = 0;
    for (const Fragment_output& out : m_outputs) {
        points += out.points.size();
        values += out.values.size();
        data += out.data.size();
    }
    // The null result tells IC_map_job that the pass added nothing, so it stores no element and
    // keeps using the same sampling map.
    if (points == 0)
        return nullptr;
    auto* element = new IC_particles_element;
    element->set_value_dimension(m_value_dimension);
    element->set_data_dimension(m_data_dimension);
    element->get_particles().reserve(points);
    element->get_values().reserve(values);
    element->get_data().reserve(data);
    for (const Fragment_output& out : m_outputs) {
        append_vector(element->get_particles(), out.points);
        append_vector(element->get_values(), out.values);
        append_vector(element->get_data(), out.data);
    }
    return element;
}

// Looks points up in the sampling map, which stays unchanged for the whole pass, and appends new
// ones to the three vectors through an IC_map. The early returns come before a map is taken from
// the pool and leave the vectors untouched.
void IC_particles_frag_job::execute(DB::Transaction* transaction, std::size_t first, std::size_t n,
                                    std::vector<IC_particle>& points, std::vector<float>& values,
                                    std::vector<unsigned char>& data)
{
    transaction->advise(m_sampling_map);
    transaction->advise(m_samples);
    const DB::Access<IC_map_element> sampling(m_sampling_map, transaction);
    const DB::Access<IC_samples_element> samples(m_samples, transaction);
    if (!samples.get_ptr() || !samples->valid || !sampling.get_ptr()) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_PMAP, LOG::ILogger::REND, "Empty samples element, bailing out.");
        return;
    }
    if (!m_factory)
        return;
    // Positions past the order (a peer's order shorter than its count) are not traced.
    const std::vector<std::uint32_t>& order = samples->order;
    if (first >= order.size())
        return;
    // Written as a subtraction, which cannot wrap because first is below order.size() here.
    n = std::min(n, order.size() - first);

    IC_particle_functor functor = sampling->build_part_func();
    const IC_map_access access{&sampling->get_map(), &functor};
    points.reserve(points.size() + n);
    values.reserve(values.size() + n * m_value_dimension);
    data.reserve(data.size() + n * m_data_dimension);

    IC_map* map = nullptr;
    {
        // The lock covers only the pool, not the tracing, so fragments can trace in parallel, each
        // with its own map.
        std::lock_guard<std::mutex> hold(m_pool_lock);
        if (!m_pool.empty()) {
            map = m_pool.back();
            m_pool.pop_back();
        }
    }
    // A pooled map was last set up with the lookup access and vectors of an earlier call, so it
    // has to be pointed at this call's before any use.
    if (map)
        map->set(access, &points, &values, 3, 0, m_accuracy, 16);
    else
        map = new IC_map(access, &points, &values, 3, 0, m_accuracy, 16);
    map->set_data_dimension(m_data_dimension);
    map->set_data(sampling->get_data(), &data);

    // Without a context nothing is traced, but the map still goes back to the pool at the end.
    IC_trace_context* context = m_factory->get_context(transaction);
    if (context) {
        context->set_ic_map(m_map_kind, map);

        const SAMP::Sampler* sampler = module_sampler();
        SAMP::Sample_context root;
        root.sampler = sampler;

        const bool world = m_axis >= 0;
        RENDERMATH::Camera_sampler camera;
        SCENE::Bbox box;
        if (world) {
            const TRAVERSE::Access_scene scene(m_scene, transaction);
            box = scene.get_scene().m_bbox;
        } else {
            camera.set(transaction, m_scene);
        }
        // The other two axes follow cyclically: for axis 1, a1 is 2 and a2 is 0. e1 * e2 is then
        // the area of the face the rays start from, the same area IC_map_job uses to share samples
        // between the axes.
        const int a = world ? m_axis % 3 : 0, a1 = (a + 1) % 3, a2 = (a + 2) % 3;
        const float e1 = world ? box.max[a1] - box.min[a1] : 0.0f;
        const float e2 = world ? box.max[a2] - box.min[a2] : 0.0f;

        // Cancelling is noticed between samples; points added up to then stay in the vectors, and
        // the clean-up after the loop still runs.
        for (std::size_t j = first; j < first + n && !m_cancelled.load(); ++j) {
            SAMP::Sample_context child;
            child.sampler = sampler;
            child.parent = &root;
            // The order holds numbers relative to the pass, and first_sample makes them global, so
            // a later pass continues the sample sequence instead of repeating it.
            child.index = order[j] + samples->first_sample;
            // The two draws are consecutive values of the same context, so their order decides
            // which one is u. The trace call below receives the context after both have been
            // taken.
            const double u = child.sample();
            const double v = child.sample();
            if (world) {
                RDIFF::Ray_diff ray;
                // The ray starts on the box's minimum face and runs along the positive axis. For
                // axis 1, u moves the origin along z, v moves it along x, and the direction is (0,
                // 1, 0).
                float origin[3] = {box.min[0], box.min[1], box.min[2]};
                origin[a1] += float(u) * e1;
                origin[a2] += float(v) * e2;
                float direction[3] = {0.0f, 0.0f, 0.0f};
                direction[a] = 1.0f;
                ray.origin = RDIFF::Vector3f(origin[0], origin[1], origin[2]);
                ray.direction = RDIFF::Vector3f(direction[0], direction[1], direction[2]);
                ray.dx.origin = ray.dx.direction = ray.dy.origin = ray.dy.direction = RDIFF::Vector3f(0, 0, 0);
                context->trace_through(ray, child);
            } else {
                // u and v spread over the whole raster, shifted by the camera's offset; the result
                // is in pixels.
                const float x = float(u) * camera.get_resolution_x() + camera.get_offset_x();
                const float y = float(v) * camera.get_resolution_y() + camera.get_offset_y();
                RDIFF::Ray_diff ray = camera.from_raster(x, y);
                const RDIFF::Vector3f d = ray.direction;
                const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
                if (length > 0.0f) {
                    const float cube = length * length * length;
                    // Derivative of d / |d|: D / |d| - d (d.D) / |d|^3. For d = (0, 0, 2) and D =
                    // (1, 0, 2), the length is 2, the cube 8 and the dot product 4, which gives
                    // (0.5, 0, 0): the part along the ray drops out. It needs the direction before
                    // normalising, hence the copy in d; a zero direction is left alone to avoid
                    // dividing by zero.
                    for (RDIFF::Vector3f* D : {&ray.dx.direction, &ray.dy.direction}) {
                        const float dd = d.x * D->x + d.y * D->y + d.z * D->z;
                        *D = RDIFF::Vector3f(D->x / length - d.x * dd / cube, D->y / length - d.y * dd / cube,
                                             D->z / length - d.z * dd / cube);
                    }
                    ray.direction = RDIFF::Vector3f(d.x / length, d.y / length, d.z / length);
                }
                // The two unit vectors say that the ray's x and y differentials each span one
                // pixel of the raster.
                context->set_raster_coords(qv::math::Vector<float, 2>(x, y), qv::math::Vector<float, 2>(1.0f, 0.0f),
                                           qv::math::Vector<float, 2>(0.0f, 1.0f));
                context->trace(ray, child);
            }
        }
        // The pooled context must not keep a map that goes back to this job's pool.
        context->set_ic_map(m_map_kind, nullptr);
        m_factory->release_context(context);
    }
    std::lock_guard<std::mutex> hold(m_pool_lock);
    m_pool.push_back(map);
}

// ---- IC_map_job

IC_map_job::IC_map_job()
{
    set_isflushable(false);
    set_isshared(true);
    set_islocal(false);
    set_isparent(true);
}

// The factory is held by a unique_ptr, so the copy needs a clone of its own. A new member has to
// be added here as well as in serialize() and deserialize(), or copies lose it.
IC_map_job::IC_map_job(const IC_map_job& other)
    : Job_template(other), m_factory(other.m_factory ? other.m_factory->copy() : nullptr), m_scene(other.m_scene),
      m_map_kind(other.m_map_kind), m_reuse_mode(other.m_reuse_mode), m_sample_spacing(other.m_sample_spacing),
      m_accuracy(other.m_accuracy), m_sample_budget(other.m_sample_budget),
      m_value_dimension(other.m_value_dimension), m_data_dimension(other.m_data_dimension), m_seed(other.m_seed),
      m_base(other.m_base), m_file_name(other.m_file_name), m_file_mode(other.m_file_mode),
      m_convergence(other.m_convergence)
{
}

IC_map_job::~IC_map_job() = default;

// Does not touch the convergence threshold, which keeps its default of 0.01 or the value read from
// a stream.
void IC_map_job::set(const IC_context_factory* factory, DB::Tag scene, unsigned map_kind,
                     IC_options::IC_type reuse_mode, float sample_spacing, float accuracy, unsigned sample_budget,
                     unsigned value_dimension, unsigned data_dimension, DB::Typed_tag<IC_particles_element> seed,
                     DB::Typed_tag<IC_map_element> base, const std::string& file_name, std::int32_t file_mode)
{
    m_factory.reset(factory ? factory->copy() : nullptr);
    m_scene = scene;
    m_map_kind = map_kind;
    m_reuse_mode = reuse_mode;
    m_sample_spacing = sample_spacing;
    m_accuracy = accuracy;
    m_sample_budget = sample_budget;
    m_value_dimension = value_dimension;
    m_data_dimension = data_dimension;
    m_seed = seed;
    m_base = base;
    m_file_name = file_name;
    m_file_mode = file_mode;
}

// Never returns null, so the result can go straight into a %s of the log calls.
const char* IC_map_job::kind_name() const
{
    const char* name = m_factory ? m_factory->get_name() : nullptr;
    return name ? name : "";
}

// The folder is read anew on each call, so a change of folder between loading and saving takes
// effect for the save.
std::string IC_map_job::file_path() const
{
    std::string path;
    if (m_file_name.empty() || !map_file_path(get_map_folder(), m_file_name, &path))
        return std::string();
    return path;
}

// The base class's part comes first, and deserialize() reads in the same order. The file mode
// travels as an unsigned number and is cast back: -1 is sent as 4294967295 and becomes -1 again.
const SERIAL::Serializable* IC_map_job::serialize(SERIAL::Serializer* serializer) const
{
    Job::serialize(serializer);
    write_factory(serializer, m_factory.get());
    serializer->write(static_cast<SERIAL::u32>(m_scene.get_uint()));
    serializer->write(static_cast<SERIAL::u32>(m_map_kind));
    serializer->write(static_cast<SERIAL::u32>(m_reuse_mode));
    serializer->write(m_sample_spacing);
    serializer->write(m_accuracy);
    serializer->write(static_cast<SERIAL::u32>(m_sample_budget));
    serializer->write(static_cast<SERIAL::u32>(m_value_dimension));
    serializer->write(static_cast<SERIAL::u32>(m_data_dimension));
    serializer->write(static_cast<SERIAL::u32>(m_seed.get_uint()));
    serializer->write(static_cast<SERIAL::u32>(m_base.get_uint()));
    serializer->write(m_file_name.c_str());
    serializer->write(static_cast<SERIAL::u32>(m_file_mode));
    serializer->write(m_convergence);
    return this + 1;
}

SERIAL::Serializable* IC_map_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Job::deserialize(deserializer);
    m_factory.reset(read_factory(deserializer));
    SERIAL::u32 scene = 0, kind = 0, reuse = 0, budget = 0, values = 0, data = 0, seed = 0, base = 0, mode = 0;
    deserializer->read(&scene);
    deserializer->read(&kind);
    deserializer->read(&reuse);
    deserializer->read(&m_sample_spacing);
    deserializer->read(&m_accuracy);
    deserializer->read(&budget);
    deserializer->read(&values);
    deserializer->read(&data);
    deserializer->read(&seed);
    deserializer->read(&base);
    char* name = nullptr;
    deserializer->read(&name);
    m_file_name = name ? name : "";
    // The string buffer comes from the deserializer and is given back to it once m_file_name holds
    // a copy.
    deserializer->release(name);
    deserializer->read(&mode);
    deserializer->read(&m_convergence);
    if (deserializer->is_valid() && (kind < 1 || kind > MAP_KIND_LAST || values > MAX_VALUE_DIMENSION ||
                                     data > MAX_VALUE_DIMENSION))
        deserializer->fail("map job of map kind %u with %u values and %u data bytes", unsigned(kind), unsigned(values),
                           unsigned(data));
    // Dropping the factory is what makes execute() refuse a job whose stream was broken, and the
    // cleared file name keeps it away from the disk.
    if (!deserializer->is_valid()) {
        m_factory.reset();
        scene = kind = reuse = budget = values = data = seed = base = mode = 0;
        m_file_name.clear();
    }
    m_scene = DB::Tag(scene);
    m_map_kind = kind;
    m_reuse_mode = IC_options::IC_type(reuse);
    m_sample_budget = budget;
    m_value_dimension = values;
    m_data_dimension = data;
    m_seed = DB::Typed_tag<IC_particles_element>(DB::Tag(seed));
    m_base = DB::Typed_tag<IC_map_element>(DB::Tag(base));
    m_file_mode = std::int32_t(mode);
    return this + 1;
}

// A missing name, an unusable path, a failed read and a map of another value dimension all come
// back as null; execute() then starts from an empty map.
IC_map_element* IC_map_job::load_map() const
{
    if (m_file_name.empty())
        return nullptr;
    const std::string path = file_path();
    if (path.empty())
        return nullptr;
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_PMAP, LOG::ILogger::REND, "reading ic map \"%s\" from disk...", path.c_str());
    std::unique_ptr<IC_map_element> element(IC_map_element::read(path.c_str()));
    if (!element) {
        if (LOG::mod_log)
            LOG::mod_log->info(SYSTEM::M_PMAP, LOG::ILogger::REND, "reading ic map \"%s\" from disk failed",
                               path.c_str());
        return nullptr;
    }
    // The value dimension is the row length of the map's values, so a file with another one cannot
    // be combined with this job's points. The unique_ptr frees the refused map.
    if (element->value_dimension() != m_value_dimension) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::REND, 1,
                                "reading ic map \"%s\" from disk failed: value type mismatch", path.c_str());
        return nullptr;
    }
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_PMAP, LOG::ILogger::REND, "reading ic map \"%s\" from disk... done",
                           path.c_str());
    return element.release();
}

// Does nothing for a null element or an unusable name; the closing message is logged only when
// write() reports success.
void IC_map_job::save_map(const IC_map_element* element) const
{
    if (m_file_name.empty() || !element)
        return;
    const std::string path = file_path();
    if (path.empty())
        return;
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_PMAP, LOG::ILogger::REND, "writing %s map to disk...", kind_name());
    const bool written = element->write(path.c_str());
    if (LOG::mod_log && written)
        LOG::mod_log->info(SYSTEM::M_PMAP, LOG::ILogger::REND, "writing %s map to disk... done", kind_name());
}

// Runs in two modes: a sample budget above 0 shoots parallel rays through the scene's box, and a
// budget of 0 traces camera rays and derives the budget from the raster and the sample spacing.
// The intermediate elements it stores are removed again before it returns.
DB::Element_base* IC_map_job::execute(DB::Transaction* transaction) const
{
    auto empty_map = [this] {
        auto* element = new IC_map_element;
        element->set_value_dimension(m_value_dimension);
        element->set_data_dimension(m_data_dimension);
        element->init();
        return element;
    };
    // Refusing still yields an initialised, empty map of the right dimensions, so whoever reads
    // the job's result gets an element and not null.
    auto refuse = [&](int number, const char* what) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::REND, number, "%s map construction refused: %s",
                                kind_name(), what);
        return empty_map();
    };
    if (!m_factory)
        return refuse(2, "no trace contexts");
    // deserialize() has checked these limits already, but set() takes any value.
    if (m_value_dimension > MAX_VALUE_DIMENSION || m_data_dimension > MAX_VALUE_DIMENSION)
        return refuse(2, "too many values a point");

    const TRAVERSE::Access_scene scene(m_scene, transaction);
    const bool world = m_sample_budget > 0;
    std::uint64_t budget = 0, base_pass = 0;
    float areas[3] = {0.0f, 0.0f, 0.0f};
    if (world) {
        const SCENE::Bbox& box = scene.get_scene().m_bbox;
        if (box.is_empty())
            return refuse(3, "the scene's box is empty");
        const float dx = box.max[0] - box.min[0], dy = box.max[1] - box.min[1], dz = box.max[2] - box.min[2];
        // Area of the box face perpendicular to each axis: a box of 2 x 3 x 4 gives 12, 8 and 6.
        areas[0] = dy * dz;
        areas[1] = dz * dx;
        areas[2] = dy * dx;
        budget = m_sample_budget;
        // A ninth of the budget, rounded to nearest, because the axes go round in nine passes,
        // three for each axis.
        base_pass = std::uint64_t(std::floor(double(budget) / 9.0 + 0.5));
    } else {
        // The negated comparison also refuses NaN, which would pass a plain test for <= 0.
        if (!(m_sample_spacing > 0.0f) || !std::isfinite(m_sample_spacing))
            return refuse(4, "the sample spacing is not a positive number");
        // Without a usable camera the resolution stays 0, so the budget is 0 and the single pass
        // that follows has no samples.
        std::int64_t rx = 0, ry = 0;
        DB::Access<TRAVERSE::Scene_leaf_camera> leaf(scene.get_scene().m_camera, transaction);
        if (leaf.get_ptr() && !leaf.is_empty_stand_in()) {
            DB::Access<CAMERA::Camera> camera(leaf->m_camera.m_tag, transaction);
            if (camera.get_ptr() && !camera.is_empty_stand_in()) {
                rx = camera->get_resolution_x();
                ry = camera->get_resolution_y();
            }
        }
        if (rx < 0 || ry < 0)
            return refuse(4, "the camera's resolution is negative");
        const std::uint64_t raster = std::uint64_t(rx) * std::uint64_t(ry);
        const float g = std::ceil(float(raster) / (m_sample_spacing * m_sample_spacing));
        // Sample numbers are 32 bits wide.
        const double cap = double(std::numeric_limits<std::uint32_t>::max());
        const double gd = std::min(double(g), cap);
        // For 1920 x 1080 and a spacing of 8, gd is 2073600 / 64 = 32400, so the budget is 8 *
        // 32400 = 259200, below the raster's pixel count that also caps it.
        budget = std::uint64_t(std::min({8.0 * gd, double(raster), cap}));
        // Finds the largest power of two not above gd, or 1: for 32400 it stops at 16384. The
        // passes then double: 16384, 32768, 65536, 131072 and the last 13440 of 259200.
        base_pass = 1;
        while (double(base_pass) * 2.0 <= gd)
            base_pass *= 2;
    }

    // Pre-map.
    const double pre_start = now();
    DB::Tag map_tag;
    std::uint64_t first_sample = 0, stored = 0;
    if (m_base.is_valid()) {
        // The base map belongs to someone else and is used in place, so the clean-up below must
        // not remove it. stored stays 0, so convergence is judged only against points added by
        // this job.
        map_tag = m_base;
        const DB::Access<IC_map_element> base(m_base, transaction);
        first_sample = base.get_ptr() ? base->get_particles().size() : 0;
    } else {
        std::unique_ptr<IC_map_element> element;
        // Mode 1 ignores the file. Mode 2 returns a loaded map at once, without tracing. In the
        // other modes, and in mode 2 when loading fails, the passes go on from whatever map there
        // is.
        if (m_reuse_mode != 1) {
            element.reset(load_map());
            if (element && m_reuse_mode == 2)
                return element.release();
        }
        if (!element)
            element.reset(empty_map());
        const DB::Access<IC_particles_element> seed(m_seed, transaction);
        // A seed of the same layout replaces the points of the map, including those of a loaded
        // file. Its values also fill the unfiltered set, and init() has to follow once the vectors
        // are filled. Sample numbers then start after the seed's point count; without a seed they
        // start at 0.
        if (m_seed.is_valid() && seed.get_ptr() && seed->value_dimension() == element->value_dimension() &&
            seed->data_dimension() == element->data_dimension()) {
            element->get_particles() = seed->get_particles();
            element->get_values() = seed->get_values();
            element->get_unfiltered_values() = seed->get_values();
            element->get_data() = seed->get_data();
            element->init();
            first_sample = stored = seed->get_particles().size();
        } else {
            stored = element->get_particles().size();
        }
        map_tag = transaction->store(element.release(), nullptr, DB::Tag(), 0, 255);
    }
    if (LOG::mod_log) {
        LOG::mod_log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "%s map construction started", kind_name());
        LOG::mod_log->vstat(SYSTEM::M_PMAP, LOG::ILogger::REND, "pre-map creation time :  %g secs", now() - pre_start);
    }

    // Passes.
    const std::uint64_t fragment = std::max<std::uint64_t>(256, budget / 512);
    const double passes_start = now();
    std::vector<DB::Typed_tag<IC_particles_element>> passes;
    // The first pass looks up in the pre-map itself. Later an invalid tag here means that new
    // points exist and the sampling map must be rebuilt.
    DB::Tag sampling = map_tag;
    std::uint64_t shot = 0;
    bool added = false;
    for (unsigned n = 0;; ++n) {
        if (LOG::mod_log)
            LOG::mod_log->vstat(SYSTEM::M_PMAP, LOG::ILogger::REND, "%s map pass %u...", kind_name(), n + 1);
        std::uint64_t count = 0;
        int axis = -1;
        if (world) {
            // Passes 0 to 2 shoot along x, 3 to 5 along y, 6 to 8 along z, and then the round
            // starts again.
            axis = int((n / 3) % 3);
            const float sum = areas[0] + areas[1] + areas[2];
            // A box without area on any face shares the pass evenly between the axes.
            const float share = sum > 0.0f ? 3.0f * float(base_pass) * areas[axis] / sum : float(base_pass);
            // For a budget of 900 and face areas 12, 8 and 6, passes get 139, 93 and 70 samples;
            // the nine together would make 906, so the last is cut to 64. The added 1 also
            // guarantees progress when the share rounds down to 0.
            count = std::uint64_t(share + 1.0f);
        } else {
            count = base_pass;
        }
        // shot is below the budget whenever another pass starts, so the subtraction cannot wrap.
        const std::uint64_t v = std::min(count, budget - shot);
        const double pass_start = now();
        // Happens only after a pass that added points; a pass that added none leaves the previous
        // sampling map in use.
        if (!sampling.is_valid()) {
            auto* build = new IC_map_build_job;
            build->set(DB::Typed_tag<IC_map_element>(map_tag), passes);
            sampling = transaction->store(build, nullptr, DB::Tag(), 0, 255);
        }
        const DB::Tag samples = transaction->store(
            new IC_samples_sort_job(m_scene, std::uint32_t(v), std::uint32_t(shot + first_sample),
                                    std::uint32_t(fragment), axis),
            nullptr, DB::Tag(), 0, 255);
        IC_particles_frag_job frag;
        frag.set(m_factory.get(), m_scene, samples, m_map_kind, m_sample_spacing, m_accuracy, axis, m_value_dimension,
                 m_data_dimension, DB::Typed_tag<IC_map_element>(sampling), std::uint32_t(v), std::uint32_t(fragment));
        // Rounds up: 16384 samples in fragments of 506 make 33, the last holding 192. The fragment
        // size is at least 256 and grows with the budget, which limits the number of fragments. A
        // pass of 0 samples has none and is not executed.
        const std::uint64_t fragments = (v + fragment - 1) / fragment;
        frag.pre_execute(transaction, unsigned(fragments));
        if (fragments > 0)
            transaction->execute_fragmented(&frag, fragments);
        // The sample list serves this pass alone and can go as soon as the fragments have run.
        transaction->remove(samples, false);
        std::unique_ptr<IC_particles_element> result(frag.post_execute());
        std::uint64_t c2 = 0;
        if (result) {
            c2 = result->get_particles().size();
            added = added || c2 > 0;
            // The map just sampled is out of date once there are new points. The pre-map is spared
            // because later builds and the final one start from it.
            if (sampling != map_tag)
                transaction->remove(sampling, false);
            passes.push_back(
                DB::Typed_tag<IC_particles_element>(transaction->store(result.release(), nullptr, DB::Tag(), 0, 255)));
            sampling = DB::Tag();
        }
        if (LOG::mod_log && stored + c2 > 0) {
            const double whole = double(budget);
            LOG::mod_log->vstat(SYSTEM::M_PMAP, LOG::ILogger::REND, "  particles (partial) :  stored %lu / shot %lu",
                                (unsigned long)c2, (unsigned long)v);
            LOG::mod_log->vstat(SYSTEM::M_PMAP, LOG::ILogger::REND, "  particles (partial) :  shot %.2f%%",
                                100.0 * double(v) / whole);
            LOG::mod_log->vstat(SYSTEM::M_PMAP, LOG::ILogger::REND, "  particles (total)   :  stored %lu / shot %lu",
                                (unsigned long)(stored + c2), (unsigned long)(shot + v));
            LOG::mod_log->vstat(SYSTEM::M_PMAP, LOG::ILogger::REND, "  particles (total)   :  shot %.2f%%",
                                100.0 * double(shot + v) / whole);
            LOG::mod_log->vstat(SYSTEM::M_PMAP, LOG::ILogger::REND, "  build time          :  %g secs",
                                now() - pass_start);
        }
        // While nothing is stored the quotient is infinite or undefined and never stops the passes.
        if (float(c2) / float(stored) <= m_convergence)
            break;
        // Reached only when the pass did not converge. World passes keep their base size since the
        // face areas already set their share; camera passes double.
        shot += v;
        if (!world)
            base_pass *= 2;
        if (shot >= budget)
            break;
        // Added after the convergence test, so a pass is compared with the points before it: at a
        // threshold of 0.01, 40 new points on 5000 give 0.008 and stop, while 60 give 0.012 and go
        // on.
        stored += c2;
    }

    // The final map.
    IC_map_build_job final_build;
    // Has to run while the pre-map and the passes are still stored, as it reads them by tag. The
    // result is built directly and owned here instead of being stored.
    final_build.set(DB::Typed_tag<IC_map_element>(map_tag), passes);
    std::unique_ptr<IC_map_element> element(final_build.build_map(transaction));
    // Keeps the traced values before filter_map() works on the element.
    element->get_unfiltered_values() = element->get_values();
    // Still valid only if the last pass added nothing; it is then either the pre-map, handled
    // next, or a built map that nobody else removes.
    if (sampling.is_valid() && sampling != map_tag)
        transaction->remove(sampling, false);
    // Removes the pre-map stored above, but not a base map that was passed in.
    if (map_tag != DB::Tag(m_base))
        transaction->remove(map_tag, false);
    for (const auto& tag : passes)
        transaction->remove(tag, false);
    const double built = now() - passes_start;
    if (LOG::mod_log)
        LOG::mod_log->vstat(SYSTEM::M_PMAP, LOG::ILogger::REND, "total build time      : %g secs", built);
    const double after_build = now();
    if (!element->get_particles().empty())
        filter_map(transaction, element.get(), m_accuracy, std::uint32_t(fragment));
    if (LOG::mod_log)
        LOG::mod_log->stat(SYSTEM::M_PMAP, LOG::ILogger::REND, "%s map construction done : %g secs", kind_name(),
                           built + (now() - after_build));
    // A map that gained no points is not written back, and a cancelled run does not replace the
    // file with a partial map.
    if (added && !transaction->get_fragmented_jobs_cancelled())
        save_map(element.get());
    return element.release();
}

} // namespace ICMAP
} // namespace QV
