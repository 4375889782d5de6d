/*
 * Stores, loads and rebuilds the irradiance-cache elements. Each serialize writes its lists and
 * then its scalars, and the matching deserialize reads them in the same order, checks that the row
 * counts agree and falls back to an empty element on failure. Only the map element has a search
 * structure: init derives it from the points, so it must run after the vectors and dimensions are
 * filled, as deserialize and read do. A map can also be read from a file, either in the
 * final-gather format or as a serialised record, and written back as such a record. Reading a
 * record depends on a manager that knows the classes, which register_classes provides.
 */
#include "raytrace/irradcache/ic_map_element.h"

#include "base/disk/disk.h"
#include "base/disk/file.h"
#include "base/disk/replacement.h"
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "db/swap/diskflush_manager.h"
#include "raytrace/irradcache/fgmap_file.h"
#include "raytrace/particlemap/particlemap_build.h"
#include "sched/data/data_module.h"

#include <cmath>
#include <new>
#include <sys/stat.h>

namespace QV {
namespace ICMAP {
namespace {

// Reads what write_bytes wrote, a count and then that many bytes. The count is checked before
// memory is claimed for it, and a failure leaves the vector empty.
bool read_bytes(SERIAL::Deserializer* deserializer, std::vector<unsigned char>* bytes)
{
    bytes->clear();
    size_t count = 0;
    deserializer->read_size_t(&count);
    if (!deserializer->check_count(count, 1, "data bytes"))
        return false;
    try {
        bytes->resize(count);
    } catch (const std::bad_alloc&) {
        // Turns the exception into a stream failure, so callers have one kind of error to test
        // for.
        deserializer->fail("%zu data bytes do not fit in memory", count);
        return false;
    }
    deserializer->read_array(bytes->data(), count);
    if (!deserializer->is_valid()) {
        bytes->clear();
        return false;
    }
    return true;
}

void write_bytes(SERIAL::Serializer* serializer, const std::vector<unsigned char>& bytes)
{
    serializer->write_size_t(bytes.size());
    serializer->write_array(bytes.data(), bytes.size());
}

// A value list must hold one row per point: the functor and the lookups index it by point.
bool rows_fit(SERIAL::Deserializer* deserializer, std::size_t points, std::uint32_t value_dimension,
              std::size_t values, std::uint32_t data_dimension, std::size_t data)
{
    // Lookups refuse a map above this limit, so such a file is turned away on arrival.
    if (value_dimension > MAX_VALUE_DIMENSION) {
        deserializer->fail("a value dimension of %u passes the limit of %u", value_dimension,
                           MAX_VALUE_DIMENSION);
        return false;
    }
    // Ten points of 3 values and 4 bytes need exactly 30 values and 40 bytes. With no points, both
    // lists must be empty. The data dimension has no limit of its own, hence the 64-bit product.
    if (values != points * value_dimension || data != points * static_cast<std::uint64_t>(data_dimension)) {
        deserializer->fail("%zu values and %zu data bytes do not fit %zu points of %u values and %u bytes",
                           values, data, points, value_dimension, data_dimension);
        return false;
    }
    return true;
}

// The format must hold exactly one %s, for name. Without a log module the message is dropped.
void warn(int number, const char* format, const char* name)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_PMAP, LOG::ILogger::REND, number, format, name);
}

} // namespace

IC_map_element::IC_map_element() : m_impl(new Impl) {}

// Copies the whole Impl, so changing one element's vectors leaves the other's as they were.
IC_map_element::IC_map_element(const IC_map_element& other) : Element(), m_impl(new Impl(*other.m_impl)) {}

IC_map_element::~IC_map_element() = default;

// The functor gets the addresses of vectors inside m_impl, so one built before deserialize must
// not be used after it: that call replaces m_impl.
IC_particle_functor IC_map_element::build_part_func() const
{
    // The functor only reads through these pointers unless its owner reorders them in init.
    return IC_particle_functor(const_cast<std::vector<IC_particle>*>(&m_impl->points),
                               const_cast<std::vector<float>*>(&m_impl->values), m_impl->value_dimension);
}

// Set the value and data dimensions first, since the functor is built with them. Any index into
// the points taken before this call may be stale afterwards.
void IC_map_element::init()
{
    IC_particle_functor functor = build_part_func();
    // Hands over the remaining per-point rows, so that the reordering moves them together with the
    // points and values.
    functor.set_rows(&m_impl->unfiltered_values, &m_impl->data, m_impl->data_dimension);
    IC_map_data::Options options;
    // Without points there is no extent to measure, and the weights keep their defaults.
    if (!m_impl->points.empty()) {
        const float d = PMAP::position_diagonal(functor);
        // Ties these three weights to the size of the scene: a diagonal of 1000 gives 2, one of 50
        // gives 0.1.
        for (int a = 3; a < 6; ++a)
            options.weights[a] = d / 500.0f;
    }
    options.child_limit = 8;
    options.leaf_size = 8;
    options.vector_rep_mode = 0;
    options.value_rep_mode = 0;
    options.use_bih = 1;
    PMAP::Particle_map_edit<IC_particle_functor> edit{&m_impl->map, &functor};
    edit.init(options);
}

// Counts elements in use, not vector capacity. A map of 1000 points with 3 values each, and
// neither unfiltered values nor data, comes to 112 + 24000 + 12000 = 36112 bytes before its search
// structure.
size_t IC_map_element::get_size() const
{
    const IC_map_data& m = m_impl->map;
    return 112 + 24 * m_impl->points.size() + 4 * (m_impl->values.size() + m_impl->unfiltered_values.size()) +
           m_impl->data.size() + 60 * static_cast<size_t>(m.bvh.node_count) +
           (m.bvh.items ? 4 * static_cast<size_t>(m.bvh.item_count) : 0) +
           m.clusters.size() * sizeof(IC_map_data::Cluster) + m.rep_values.size() * sizeof(float) + m.levels.size();
}

// The order of these writes is the record's format; a change here needs the same change in
// deserialize.
const SERIAL::Serializable* IC_map_element::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    write_points(serializer, m_impl->points);
    write_floats(serializer, m_impl->values);
    write_floats(serializer, m_impl->unfiltered_values);
    write_bytes(serializer, m_impl->data);
    serializer->write(static_cast<SERIAL::u32>(m_impl->value_dimension));
    serializer->write(static_cast<SERIAL::u32>(m_impl->data_dimension));
    return this + 1;
}

SERIAL::Serializable* IC_map_element::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    // Reading into a separate Impl keeps partly read rows out of the element. The old contents go
    // in either case, and with them any reference taken from the getters.
    std::unique_ptr<Impl> impl(new Impl);
    SERIAL::u32 value_dimension = 0, data_dimension = 0;
    if (deserializer->is_valid() && read_points(deserializer, &impl->points) &&
        read_floats(deserializer, &impl->values) && read_floats(deserializer, &impl->unfiltered_values) &&
        read_bytes(deserializer, &impl->data)) {
        deserializer->read(&value_dimension);
        deserializer->read(&data_dimension);
    }
    const std::size_t n = impl->points.size();
    // Unfiltered values may be missing altogether, but if present they must match the values one
    // for one. When rows_fit returns false it has already reported the failure, so the second
    // message is skipped.
    if (deserializer->is_valid() &&
        rows_fit(deserializer, n, value_dimension, impl->values.size(), data_dimension, impl->data.size()) &&
        !impl->unfiltered_values.empty() && impl->unfiltered_values.size() != impl->values.size())
        deserializer->fail("%zu unfiltered values do not match %zu values", impl->unfiltered_values.size(),
                           impl->values.size());
    if (deserializer->is_valid()) {
        impl->value_dimension = value_dimension;
        impl->data_dimension = data_dimension;
        m_impl = std::move(impl);
    } else {
        m_impl.reset(new Impl);
    }
    // The particle map never travels; it is rebuilt from what arrived.
    init();
    return this + 1;
}

// Tells the two file formats apart by the header check. The caller owns the returned element.
IC_map_element* IC_map_element::read(const char* file_name, SERIAL::Deserialization_manager* manager)
{
    const char* name = file_name ? file_name : "";
    // Opening a FIFO would wait for a writer for good, so only a regular file is opened.
    const std::string real = DISK::substitute_path(name, false);
    struct ::stat st;
    DISK::File file(true);
    // stat follows symbolic links, so a link to a regular file is accepted.
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        !file.open_static(real.c_str(), DISK::File::MODE_READ)) {
        warn(38, "unable to open ic map \"%s\"", name);
        return nullptr;
    }
    if (check_zr_fgheader(file)) {
        std::unique_ptr<IC_map_element> element(new IC_map_element);
        element->set_value_dimension(3);
        load_zr_fgmap(file, name, element->get_particles(), element->get_unfiltered_values());
        // The file supplies one set of values, which serves as both lists. The copy comes before
        // init so that both are reordered alike.
        element->get_values() = element->get_unfiltered_values();
        element->init();
        return element.release();
    }
    // A manager passed by the caller comes first, then the data module's, and last a temporary
    // one.
    if (!manager && DATA::mod_data)
        manager = DATA::mod_data->get_deserialization_manager();
    // Without a running data module the file is still read, with the cache's own classes.
    SERIAL::Deserialization_manager* own = nullptr;
    if (!manager) {
        own = SERIAL::Deserialization_manager::create();
        register_classes(own);
        manager = own;
    }
    IC_map_element* result = nullptr;
    {
        // The inner scope destroys the reader, and any object not handed out, before the temporary
        // manager is released.
        DISKFLUSH::Diskflush_deserializer reader(manager, file.get_file_descriptor(), 0, file.filesize(), name);
        std::unique_ptr<SERIAL::Serializable> object(reader.deserialize_record());
        // static_cast does not check the type, so the class ID has to be compared first. An object
        // of another class is deleted when the scope ends.
        if (object && object->get_class_id() == IC_map_element::CLASS_ID)
            result = static_cast<IC_map_element*>(object.release());
        else
            warn(39, "\"%s\" holds no ic map", name);
    }
    SERIAL::Deserialization_manager::release(own);
    return result;
}

// The element is serialised completely in memory before the file is replaced.
bool IC_map_element::write(const char* file_name) const
{
    const char* name = file_name ? file_name : "";
    DISKFLUSH::Diskflush_serializer serializer;
    const std::string& bytes = serializer.serialize(this);
    if (DISK::replace_file(name, bytes) != 0) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_PMAP, LOG::ILogger::IO, 3, "couldn't serialize ic map to file %s", name);
        return false;
    }
    return true;
}

const SERIAL::Serializable* IC_particles_element::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    write_points(serializer, m_points);
    write_floats(serializer, m_values);
    write_bytes(serializer, m_data);
    serializer->write(static_cast<SERIAL::u32>(m_value_dimension));
    serializer->write(static_cast<SERIAL::u32>(m_data_dimension));
    return this + 1;
}

// Reads straight into the members, so they are cleared first and again on failure. The dimensions
// are stored only once the rows are known to fit, which keeps them at 0 for an emptied element.
SERIAL::Serializable* IC_particles_element::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    m_points.clear();
    m_values.clear();
    m_data.clear();
    m_value_dimension = m_data_dimension = 0;
    SERIAL::u32 value_dimension = 0, data_dimension = 0;
    if (deserializer->is_valid() && read_points(deserializer, &m_points) && read_floats(deserializer, &m_values) &&
        read_bytes(deserializer, &m_data)) {
        deserializer->read(&value_dimension);
        deserializer->read(&data_dimension);
    }
    if (deserializer->is_valid() &&
        rows_fit(deserializer, m_points.size(), value_dimension, m_values.size(), data_dimension, m_data.size())) {
        m_value_dimension = value_dimension;
        m_data_dimension = data_dimension;
    } else {
        m_points.clear();
        m_values.clear();
        m_data.clear();
    }
    return this + 1;
}

const SERIAL::Serializable* IC_samples_element::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write_size_t(order.size());
    serializer->write_array(order.data(), order.size());
    serializer->write(static_cast<SERIAL::u32>(first_sample));
    serializer->write(valid);
    return this + 1;
}

SERIAL::Serializable* IC_samples_element::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    // Resetting everything first lets the early returns below leave an empty order that is marked
    // as not valid.
    order.clear();
    first_sample = 0;
    valid = false;
    size_t count = 0;
    deserializer->read_size_t(&count);
    if (!deserializer->check_count(count, 4, "sample order entries"))
        return this + 1;
    try {
        order.resize(count);
    } catch (const std::bad_alloc&) {
        deserializer->fail("%zu sample order entries do not fit in memory", count);
        return this + 1;
    }
    deserializer->read_array(order.data(), count);
    // The flag and first sample go through locals, so a record that breaks off cannot mark the
    // order as valid.
    SERIAL::u32 first = 0;
    bool flag = false;
    deserializer->read(&first);
    deserializer->read(&flag);
    if (!deserializer->is_valid()) {
        order.clear();
        return this + 1;
    }
    first_sample = first;
    valid = flag;
    return this + 1;
}

// A manager needs these factories to create the elements from their class IDs.
// IC_map_element::read registers them only with its temporary manager, so one passed to it must
// know them already.
void register_classes(SERIAL::Deserialization_manager* manager)
{
    if (!manager)
        return;
    manager->register_class(IC_map_element::CLASS_ID, &IC_map_element::factory);
    manager->register_class(IC_particles_element::CLASS_ID, &IC_particles_element::factory);
    manager->register_class(IC_samples_element::CLASS_ID, &IC_samples_element::factory);
}

} // namespace ICMAP
} // namespace QV
