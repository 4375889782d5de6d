/*
 * Builds a triangle BSP tree as a database job, or takes it from a cache file. execute opens the
 * scene geometry and hands it to run, which works out the file path and a key of all that
 * determines the tree, tries load if the mode allows reading, builds the tree otherwise and calls
 * save if the mode allows writing. A cache that is missing, damaged or outdated only costs a new
 * build. The geometry opener, cache directory and deserialization manager are process-wide
 * settings, kept behind one lock and best set before jobs run.
 */
#include "raytrace/bsp/tri_bsp_job.h"

#include "base/disk/disk.h"
#include "base/disk/file.h"
#include "raytrace/bsp/bsp_log.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace QV {
namespace BSP {

namespace {

// The ten bytes include the final zero and are compared as a whole, so a change to the stored
// layout needs a new text here to keep older files from being read.
const char HEADER[10] = {'B', 'S', 'P', '_', 'v', '1', '.', '0', '1', '\0'};

// lock guards the other three members. Readers copy what they need while holding it and work with
// the copy afterwards. The manager is not owned and has to outlive the loads that use it.
struct Settings {
    std::mutex lock;
    Bsp_geometry_opener opener;
    std::string directory = ".";
    SERIAL::Deserialization_manager* manager = nullptr;
};

Settings& settings()
{
    // Created on first use, so it is ready even for calls made while other static objects are
    // being constructed.
    static Settings s;
    return s;
}

// A geometry without objects, for a process that has no scene access.
class No_geometry : public Bsp_geometry {
public:
    // With no regions and no triangles the builder has nothing to ask for, and a job still ends
    // with a valid empty tree.
    std::uint64_t region_count(std::uint64_t, std::uint64_t) override { return 0; }
    std::uint64_t triangle_count(std::uint64_t, std::uint64_t, std::uint64_t) override { return 0; }
    bool get_triangle(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, Vector3f*) override
    {
        return false;
    }
    bool get_object_to_world(std::uint64_t, std::uint64_t, Matrix4d*) override { return false; }
    std::uint32_t get_object_flags(std::uint32_t, std::uint32_t) override { return 0; }
};

// FNV-1a over bytes.
std::uint64_t hash_bytes(std::uint64_t h, const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        h ^= data[i];
        h *= 1099511628211ull;
    }
    return h;
}

// Whether a relative stem stays inside its folder: not absolute, no ".." component.
bool confined(const std::string& stem)
{
    if (stem.empty() || stem[0] == '/' || stem.find('\0') != std::string::npos ||
        stem.find('\\') != std::string::npos)
        return false;
    // Compares whole components between slashes: "a/../b" is refused while "a..b" passes. The last
    // component ends at the end of the string, after which start lies one past the size and the
    // loop stops.
    std::size_t start = 0;
    while (start <= stem.size()) {
        std::size_t end = stem.find('/', start);
        if (end == std::string::npos)
            end = stem.size();
        if (stem.compare(start, end - start, "..") == 0)
            return false;
        start = end + 1;
    }
    return stem.back() != '/';
}

} // namespace

void set_bsp_geometry_opener(Bsp_geometry_opener opener)
{
    std::lock_guard<std::mutex> guard(settings().lock);
    settings().opener = std::move(opener);
}

void set_bsp_cache_directory(const std::string& directory)
{
    std::lock_guard<std::mutex> guard(settings().lock);
    // The stored name is never empty, which get_serialization_filename relies on when it looks at
    // the last character.
    settings().directory = directory.empty() ? std::string(".") : directory;
}

std::string get_bsp_cache_directory()
{
    std::lock_guard<std::mutex> guard(settings().lock);
    return settings().directory;
}

void set_bsp_deserialization_manager(SERIAL::Deserialization_manager* manager)
{
    std::lock_guard<std::mutex> guard(settings().lock);
    settings().manager = manager;
}

Triangle_bsp_element::Triangle_bsp_element(const Triangle_bsp_element& other)
    : DB::Element<Triangle_bsp_element, bsp_class_id('=', 'T', 'S', 'P')>(other),
      m_tree(std::make_unique<Triangle_bsp>())
{
    // The tree is copied by writing it to memory and reading it back, so the copy shares nothing
    // with the original. The buffer belongs to s, which has to live until the reading is done.
    SERIAL::Buffer_serializer s;
    other.m_tree->serialize(&s);
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(s.get_buffer(), s.get_buffer_size());
    m_tree->deserialize(&d);
}

const SERIAL::Serializable* Triangle_bsp_element::serialize(SERIAL::Serializer* s) const
{
    m_tree->serialize(s);
    return this + 1;
}

SERIAL::Serializable* Triangle_bsp_element::deserialize(SERIAL::Deserializer* d)
{
    if (!m_tree)
        m_tree = std::make_unique<Triangle_bsp>();
    m_tree->deserialize(d);
    return this + 1;
}

// Leaves arguments and regions for deserialize to fill in. Unlike the constructor below it marks
// the job as not flushable.
Triangle_bsp_job::Triangle_bsp_job()
{
    set_isshared(true);
    set_islocal(true);
    set_isflushable(false);
}

Triangle_bsp_job::Triangle_bsp_job(const Triangle_bsp::Arguments& arguments,
                                   const std::vector<Region>& regions)
    : m_arguments(arguments), m_regions(regions)
{
    set_isshared(true);
    set_islocal(true);
    set_isflushable(true);
}

const SERIAL::Serializable* Triangle_bsp_job::serialize(SERIAL::Serializer* s) const
{
    SCHED::Job::serialize(s);
    m_arguments.serialize(s);
    // Count first, then the regions; deserialize reads in the same order, so both must be changed
    // together.
    s->write(static_cast<std::uint32_t>(m_regions.size()));
    for (const Region& r : m_regions)
        r.serialize(s);
    return this + 1;
}

SERIAL::Serializable* Triangle_bsp_job::deserialize(SERIAL::Deserializer* d)
{
    SCHED::Job::deserialize(d);
    m_arguments.deserialize(d);
    std::uint32_t n = 0;
    d->read(&n);
    m_regions.clear();
    // A stored region takes 165 bytes.
    if (d->check_count(n, 165, "regions")) {
        m_regions.resize(n);
        for (Region& r : m_regions)
            r.deserialize(d);
    }
    // After an error no half-read region may remain, so the job ends up with none at all.
    if (!d->is_valid())
        m_regions.clear();
    return this + 1;
}

std::string Triangle_bsp_job::get_serialization_filename() const
{
    // Prefix "cache/", name "tree" and id 7 give "cache/tree.7.dat". An empty return value means
    // that no file may be used, and callers have to check for it.
    const std::string stem = m_arguments.cache_prefix + m_arguments.name + "." +
                             std::to_string((unsigned long long)m_arguments.id) + ".dat";
    if (!confined(stem)) {
        bsp_log(Bsp_log_level::WARNING,
                "triangle BSP cache file \"%s\" would lie outside the cache directory; no file is used",
                stem.c_str());
        return std::string();
    }
    std::string dir = get_bsp_cache_directory();
    if (dir.back() != '/')
        dir += '/';
    return dir + stem;
}

bool Triangle_bsp_job::disk_deser_possible() const
{
    const std::int32_t mode = m_arguments.disk_cache_mode;
    if (mode != 2 && mode != 3)
        return false;
    const std::string path = get_serialization_filename();
    // Only the existence of the file is tested, not its key, so load can still reject it after a
    // true answer.
    return !path.empty() && DISK::is_file(path.c_str(), true);
}

std::uint64_t Triangle_bsp_job::cache_key(Bsp_geometry& scene) const
{
    // Where the file lives and how it is used do not change what it holds.
    Triangle_bsp::Arguments a = m_arguments;
    a.cache_prefix.clear();
    a.disk_cache_mode = 0;
    SERIAL::Buffer_serializer s;
    a.serialize(&s);
    s.write(static_cast<std::uint32_t>(m_regions.size()));
    // The set visits each object once and in ascending order, however many of its regions are
    // listed. The regions themselves are hashed in the given order, so the same list rearranged
    // gives another key.
    std::set<std::uint64_t> objects;
    for (const Region& r : m_regions) {
        r.serialize(&s);
        objects.insert(r.object_index);
    }
    for (std::uint64_t o : objects) {
        s.write(static_cast<std::uint64_t>(o));
        // The version makes the key change when an object's geometry is edited while the region
        // list stays the same.
        s.write(static_cast<std::uint64_t>(scene.get_geometry_version(a.assembly, o)));
    }
    return hash_bytes(14695981039346656037ull, s.get_buffer(), s.get_buffer_size());
}

std::unique_ptr<Triangle_bsp_element> Triangle_bsp_job::load(const std::string& path,
                                                             std::uint64_t key) const
{
    DISK::File file(true);
    if (!file.open(path.c_str(), DISK::File::MODE_READ))
        return nullptr;
    bsp_log(Bsp_log_level::INFO, "Loading triangle BSP tree from file %s", path.c_str());
    char header[10] = {};
    // A file shorter than ten bytes is treated like one with a wrong header.
    if (file.read(header, 10) != 10 || std::memcmp(header, HEADER, 10) != 0) {
        bsp_log(Bsp_log_level::ERROR, "Version mismatch for triangle BSP file %s", path.c_str());
        return nullptr;
    }
    SERIAL::Deserialization_manager* manager;
    {
        std::lock_guard<std::mutex> guard(settings().lock);
        manager = settings().manager;
    }
    SERIAL::File_deserializer d(manager);
    d.set_input_file(&file);
    std::unique_ptr<SERIAL::Serializable> object(d.deserialize_file());
    std::uint64_t stored_key = 0;
    // save writes the key right after the element, so it can only be read once the element has
    // been. It is checked together with the rest by is_valid.
    d.read(&stored_key);
    // The class has to be confirmed here, because the cast at the end of the function does not
    // check it.
    if (!object || !d.is_valid() || object->get_class_id() != Triangle_bsp_element::CLASS_ID) {
        bsp_log(Bsp_log_level::ERROR, "Damaged triangle BSP file %s: %s", path.c_str(),
                d.get_error().empty() ? "not a triangle BSP" : d.get_error().c_str());
        return nullptr;
    }
    if (stored_key != key) {
        // Logged as information and not as an error: this is what happens normally after the scene
        // has changed, and the caller builds a new tree.
        bsp_log(Bsp_log_level::INFO, "Triangle BSP file %s was built from other geometry",
                path.c_str());
        return nullptr;
    }
    return std::unique_ptr<Triangle_bsp_element>(
        static_cast<Triangle_bsp_element*>(object.release()));
}

void Triangle_bsp_job::save(const std::string& path, const Triangle_bsp_element& element,
                            std::uint64_t key) const
{
    bsp_log(Bsp_log_level::INFO, "Saving triangle BSP tree to file %s", path.c_str());
    // Written beside the final name and renamed, so a reader never meets half a file.
    static std::atomic<std::uint64_t> serial{0};
    // The counter keeps saves apart that run at the same time in one process. The temporary file
    // lies in the same folder as the final one, so the rename does not have to move data to
    // another file system.
    const std::string temporary =
        path + ".tmp" + std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())) +
        "." + std::to_string(serial++);
    bool ok = false;
    {
        DISK::File file(true);
        if (file.open(temporary.c_str(), DISK::File::MODE_WRITE) && file.write(HEADER, 10) == 10) {
            SERIAL::File_serializer s;
            s.set_output_file(&file);
            s.serialize(&element, false);
            s.write(static_cast<std::uint64_t>(key));
            ok = s.is_valid();
            // close stands first so that it runs even when writing has failed. Its own result
            // counts as well, since buffered data may only be written out at that point.
            ok = file.close() && ok;
        }
    }
    // The file object has gone out of scope by now, so the rename meets a closed file. A failure
    // is logged but not reported to the caller, who already has the tree.
    if (!ok || !DISK::rename(temporary.c_str(), path.c_str(), true)) {
        DISK::file_remove(temporary.c_str(), true);
        bsp_log(Bsp_log_level::ERROR, "Couldn't save triangle BSP tree to file %s", path.c_str());
    }
}

std::unique_ptr<Triangle_bsp_element> Triangle_bsp_job::run(Bsp_geometry& scene) const
{
    const std::int32_t mode = m_arguments.disk_cache_mode;
    std::string path;
    std::uint64_t key = 0;
    // Mode 1 only writes the file, 2 only reads it and 3 does both. Other values skip the key,
    // which has to ask the scene for the version of each object.
    if (mode == 1 || mode == 2 || mode == 3) {
        path = get_serialization_filename();
        key = cache_key(scene);
    }
    if ((mode == 2 || mode == 3) && !path.empty()) {
        if (std::unique_ptr<Triangle_bsp_element> loaded = load(path, key))
            return loaded;
    }
    auto element = std::make_unique<Triangle_bsp_element>(scene, m_arguments, m_regions);
    // In mode 3 this also replaces a file that load has just turned down, so the next run finds a
    // matching one.
    if ((mode == 1 || mode == 3) && !path.empty())
        save(path, *element, key);
    return element;
}

std::unique_ptr<Bsp_geometry> open_bsp_geometry(DB::Transaction* transaction,
                                                const RAL::Scene_params& params)
{
    // The opener is copied and called without the lock, so it may use the setters above without
    // blocking itself.
    Bsp_geometry_opener opener;
    {
        std::lock_guard<std::mutex> guard(settings().lock);
        opener = settings().opener;
    }
    std::unique_ptr<Bsp_geometry> scene;
    if (opener)
        scene = opener(transaction, params);
    // Without an opener, or if it returns nothing, the empty geometry steps in; the result is
    // therefore never null.
    if (!scene)
        scene = std::make_unique<No_geometry>();
    return scene;
}

DB::Element_base* Triangle_bsp_job::execute(DB::Transaction* transaction) const
{
    // The opened geometry is a temporary that lives until the end of this statement and so
    // outlasts run. release passes ownership of the element to the caller.
    return run(*open_bsp_geometry(transaction, m_arguments.scene_params)).release();
}

} // namespace BSP
} // namespace QV
