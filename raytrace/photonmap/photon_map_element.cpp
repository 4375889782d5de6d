/*
 * Gives the two photon elements their stream form and presents a photon list to the particle-map
 * templates as six-dimensional points carrying three colour values. The functor is the link: a map
 * build reads positions and powers through it and can also reorder the very vector the element
 * holds. Setting or reading photons therefore has to be followed by init() before the map is
 * searched, while deserializing a map element runs init() itself. Both elements share one pair of
 * photon read and write functions, so the photon part of their streams is identical.
 */
#include "raytrace/photonmap/photon_map_element.h"
#include "base/math/math_module.h"

#include "base/log/log.h"
#include "base/serial/serial.h"
#include "base/system/module_ids.h"
#include "raytrace/particlemap/particlemap_build.h"

#include <cmath>
#include <fstream>

namespace QV {
namespace PHOTONMAP {

// --- functor ---------------------------------------------------------------------------

PMAP::Vec<6> Photon_particle_functor::get_position(std::size_t i) const
{
    // There is no range or null check here: i must be below get_particle_count(), which is 0 for a
    // functor without a photon vector.
    const Photon_particle& p = (*m_photons)[i];
    return PMAP::position_and_normal(p.position, MATH::from_packed_vector(p.normal));
}

void Photon_particle_functor::get_value(std::size_t i, float* out) const
{
    // The power is decoded on every call, and out needs room for the three floats that
    // get_value_dimension() announces.
    const Vector3f c = decode_power((*m_photons)[i].power);
    out[0] = c.x;
    out[1] = c.y;
    out[2] = c.z;
}

bool Photon_particle_functor::reorder(const unsigned int* order)
{
    // With nothing to move the answer is still true, the same as after a real reordering.
    if (!order || !m_photons)
        return true;
    std::vector<Photon_particle>& photons = *m_photons;
    // For example, order {2, 0, 1} turns the photons A, B, C into C, A, B.
    PMAP::permute_in_place(photons.size(), order,
                           [&photons](std::size_t a, std::size_t b) { std::swap(photons[a], photons[b]); });
    return true;
}

Photon_map_data::Options get_options(const Photon_particle_functor& functor)
{
    Photon_map_data::Options options;
    if (functor.get_particle_count() > 0) {
        // A diagonal of 10 gives the three normal dimensions a weight of 0.2. Without photons
        // there is no box to measure, so the default weights stay.
        const float d = PMAP::position_diagonal(functor);
        for (int a = 3; a < 6; ++a)
            options.weights[a] = d / 50.0f;
    }
    options.child_limit = 2;
    options.leaf_size = 4;
    options.vector_rep_mode = 1;
    options.value_rep_mode = 3;
    options.use_bih = 0;
    return options;
}

// --- stream form -----------------------------------------------------------------------

namespace {

// Origin, position, two directions and the power word.
const std::uint64_t PHOTON_STREAM_BYTES = 12 + 12 + 2 + 2 + 4;

// Byte 0 lands in the lowest bits whatever the host's byte order: the bytes 1, 2, 3, 4 give
// 0x04030201. The loop over the power bytes in read_photons() undoes exactly this.
std::uint32_t power_word(const std::uint8_t p[4])
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

} // namespace

// The order and widths of the fields must match read_photons() and add up to PHOTON_STREAM_BYTES,
// which the reader's count check relies on.
void write_photons(SERIAL::Serializer* serializer, const std::vector<Photon_particle>& photons)
{
    serializer->write(static_cast<SERIAL::u32>(photons.size()));
    for (const Photon_particle& p : photons) {
        serializer->write(p.origin);
        serializer->write(p.position);
        serializer->write(static_cast<SERIAL::u16>(p.normal));
        serializer->write(static_cast<SERIAL::u16>(p.direction));
        serializer->write(static_cast<SERIAL::u32>(power_word(p.power)));
    }
}

void read_photons(SERIAL::Deserializer* deserializer, std::vector<Photon_particle>* photons)
{
    photons->clear();
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    // The check comes before the resize, so a corrupt count cannot ask for a huge allocation. At
    // 32 bytes a photon, a count of 1000 needs 32000 bytes still to come.
    if (!deserializer->check_count(count, PHOTON_STREAM_BYTES, "photons"))
        return;
    try {
        photons->resize(count);
    } catch (const std::bad_alloc&) {
        // A count the stream can hold may still exceed memory; that becomes an ordinary stream
        // failure instead of an exception leaving the reader.
        deserializer->fail("%u photons do not fit in memory", count);
        photons->clear();
        return;
    }
    for (Photon_particle& p : *photons) {
        // Locals of the exact stream width keep the layout independent of the types of the
        // photon's own fields.
        SERIAL::u16 normal = 0, direction = 0;
        SERIAL::u32 power = 0;
        deserializer->read(&p.origin);
        deserializer->read(&p.position);
        deserializer->read(&normal);
        deserializer->read(&direction);
        deserializer->read(&power);
        p.normal = normal;
        p.direction = direction;
        for (int b = 0; b < 4; ++b)
            p.power[b] = static_cast<std::uint8_t>(power >> (8 * b));
        // Validity is tested before the position, so values from a failed read are never judged.
        if (!deserializer->is_valid())
            break;
        if (!std::isfinite(p.position.x) || !std::isfinite(p.position.y) ||
            !std::isfinite(p.position.z)) {
            deserializer->fail("a photon's position is not finite");
            break;
        }
    }
    // After a break the list still has its full length, with the later slots unread, so the whole
    // list is dropped.
    if (!deserializer->is_valid())
        photons->clear();
}

// --- map element -----------------------------------------------------------------------

Photon_map_element::Impl::Impl(const Impl& other)
    : photons(other.photons), functor(&photons), map(other.map),
      shot_particles(other.shot_particles)
{
}

void Photon_map_element::Impl::dbg_dump_photons(const char* path) const
{
    if (LOG::mod_log)
        LOG::mod_log->debug(SYSTEM::M_PMAP, LOG::ILogger::REND, "Dumping photons to %s...\n", path);
    std::ofstream out;
    // The classic locale keeps the decimal point a point, whatever the global locale is. With a
    // null path the file is never opened and only the averages in the log remain.
    out.imbue(std::locale::classic());
    if (path)
        out.open(path, std::ios::out | std::ios::trunc);
    double sum[3] = {0, 0, 0};
    for (const Photon_particle& p : photons) {
        const Vector3f& n = MATH::from_packed_vector(p.normal);
        const Vector3f c = decode_power(p.power);
        out << p.position.x << ' ' << p.position.y << ' ' << p.position.z << ' ' << n.x << ' '
            << n.y << ' ' << n.z << ' ' << std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z) << '\n'
            << std::flush;
        sum[0] += c.x;
        sum[1] += c.y;
        sum[2] += c.z;
    }
    out.close();
    if (LOG::mod_log) {
        LOG::mod_log->debug(SYSTEM::M_PMAP, LOG::ILogger::REND, "Finished dumping photons...\n");
        // An empty list divides by 1 and so logs zeros instead of 0/0.
        const double count = photons.empty() ? 1.0 : static_cast<double>(photons.size());
        LOG::mod_log->debug(SYSTEM::M_PMAP, LOG::ILogger::REND, "Average photon energy: (%f, %f, %f)\n",
                            sum[0] / count, sum[1] / count, sum[2] / count);
    }
}

Photon_map_element::Photon_map_element() : m_impl(new Impl) {}

Photon_map_element::Photon_map_element(const Photon_map_element& other)
    : Element(), m_impl(new Impl(*other.m_impl))
{
}

Photon_map_element::~Photon_map_element() = default;

void Photon_map_element::set_particles(const std::vector<Photon_particle>& photons)
{
    // Assigning into the existing vector keeps the functor's pointer to it valid.
    m_impl->photons = photons;
}

// The map refers to photons by slot, so it must have been built for the photons held here, in
// their present order.
void Photon_map_element::set_map(const Photon_map_data& map)
{
    m_impl->map = map;
}

// The build may move photons to other slots, so indices into get_particles() taken earlier no
// longer name the same photons.
void Photon_map_element::init()
{
    PMAP::Particle_map_edit<Photon_particle_functor> edit{&m_impl->map, &m_impl->functor};
    edit.init(get_options(m_impl->functor));
}

bool Photon_map_element::read_zr(const char* path, ZR_Photon_map_type type)
{
    return read(path, type, m_impl->photons);
}

size_t Photon_map_element::get_size() const
{
    const Photon_map_data& m = m_impl->map;
    // The item array counts only while it exists. For example, 1000 photons and 500 nodes with
    // nothing else give 32 + 32000 + 30000 = 62032.
    return 32 + 32 * m_impl->photons.size() + 60 * static_cast<size_t>(m.bvh.node_count) +
           (m.bvh.items ? 4 * static_cast<size_t>(m.bvh.item_count) : 0) +
           m.clusters.size() * sizeof(Photon_map_data::Cluster) + m.rep_values.size() * sizeof(float) +
           m.levels.size();
}

const SERIAL::Serializable* Photon_map_element::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    write_photons(serializer, m_impl->photons);
    return this + 1;
}

SERIAL::Serializable* Photon_map_element::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    // A fresh Impl drops the old photons, map and shot count together, even if the base part
    // failed. References obtained earlier from the getters dangle afterwards. On failure the list
    // is empty, and init() then runs over no photons.
    m_impl.reset(new Impl);
    if (deserializer->is_valid())
        read_photons(deserializer, &m_impl->photons);
    // The search structure never travels; it is rebuilt from what arrived.
    init();
    return this + 1;
}

// --- particles element -----------------------------------------------------------------

const SERIAL::Serializable* Photon_particles_element::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    write_photons(serializer, m_photons);
    return this + 1;
}

SERIAL::Serializable* Photon_particles_element::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    // Cleared here as well, because read_photons() is skipped when the base part fails and old
    // photons would otherwise survive.
    m_photons.clear();
    if (deserializer->is_valid())
        read_photons(deserializer, &m_photons);
    return this + 1;
}

} // namespace PHOTONMAP
} // namespace QV
