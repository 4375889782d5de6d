/*
 * Writes free-form surface objects to a stream, reads them back, validates them and logs them.
 * Surfaces and curves are small records that hold start indices and counts into shared flat arrays
 * of parameters, vectors, curve points and weights. serialize and deserialize must handle the
 * fields in the same order, since the stream carries no field names. deserialize first loads the
 * arrays, then checks the records' ranges against them, because a range can be judged only when
 * the array it points into has been read. A failed check is reported through the deserializer
 * rather than a return value.
 */
#include "scene/element/scene_object_ffs.h"

#include "base/serial/serial.h"
#include "scene/element/scene_poly_connectivity.h"

namespace QV {
namespace SCENE {

namespace {

// Tells whether count entries starting at first lie inside an array of size entries. The sum is
// formed in 64 bits: first 4294967295 with count 2 gives 4294967297 and is refused, where 32 bits
// would wrap to 1 and pass. An empty range may start right at the end, so first == size with count
// 0 is accepted.
bool within(uint32_t first, uint64_t count, size_t size)
{
    return uint64_t(first) + count <= size;
}

// Surfaces and curves take at least this many stream bytes each.
const uint64_t SURFACE_BYTES = 3 + 3 + 4 * 8 + 7 * 4;
// Sums the basis (3), the type (4), two doubles (16) and four u32 fields (16), 39 in total; the
// surface figure comes to 66 in the same way. A field added to serialize belongs in these sums
// too.
const uint64_t CURVE_BYTES = 3 + 4 + 2 * 8 + 4 * 4;

} // namespace

void Basis::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(static_cast<uint8_t>(type));
    serializer->write(rational);
    serializer->write(degree);
}

void Basis::deserialize(SERIAL::Deserializer* deserializer)
{
    uint8_t value = 0;
    deserializer->read(&value);
    // The enum has a fixed uint8_t base, so any byte can be held here; describe prints ILLEGAL for
    // one that is neither enumerator.
    type = static_cast<Basis_type>(value);
    deserializer->read(&rational);
    deserializer->read(&degree);
}

std::string Basis::describe() const
{
    const char* name = type == BASIS_BEZIER ? "Bezier" : type == BASIS_BSPLINE ? "B-spline" : "ILLEGAL";
    return std::string("   Basis: ") + (rational ? "rational " : "") + name + ", degree " +
           std::to_string(unsigned(degree));
}

void Basis::dump() const
{
    if (LOG::ILogger* log = logger())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "%s", describe().c_str());
}

// Writes the base object first, then surfaces, curves, curve points and the three value arrays.
// The returned pointer is the address just past this object.
const SERIAL::Serializable* Object_ffs::serialize(SERIAL::Serializer* serializer) const
{
    Object::serialize(serializer);
    serializer->write(static_cast<int32_t>(m_surfaces.size()));
    for (const Surface& s : m_surfaces) {
        s.basis_u.serialize(serializer);
        s.basis_v.serialize(serializer);
        serializer->write(s.u_min);
        serializer->write(s.u_max);
        serializer->write(s.v_min);
        serializer->write(s.v_max);
        // The order of this list is the stream layout; deserialize unpacks the same positions 0 to
        // 6 by hand, so both must change together.
        const uint32_t fields[] = {s.param_index, s.param_u,     s.param_v,    s.ctl_index,
                                   s.ctl_count,   s.first_curve, s.curve_count};
        serializer->write_array(fields, 7);
    }
    serializer->write(static_cast<int32_t>(m_curves.size()));
    for (const Curve& c : m_curves) {
        c.basis.serialize(serializer);
        serializer->write(static_cast<int32_t>(c.type));
        serializer->write(c.min);
        serializer->write(c.max);
        const uint32_t fields[] = {c.param_index, c.param_count, c.ctl_index, c.ctl_count};
        serializer->write_array(fields, 4);
    }
    serializer->write(static_cast<uint32_t>(m_curve_points.size()));
    for (const Vector2d& p : m_curve_points)
        serializer->write(p);
    write_counted32(serializer, m_weights);
    write_counted32(serializer, m_curve_weights);
    write_counted32(serializer, m_parameters);
    return this + 1;
}

// Rebuilds the arrays in stream order and then validates the ranges. Failures are left in the
// deserializer's state, so the returned pointer is the same on success and failure.
SERIAL::Serializable* Object_ffs::deserialize(SERIAL::Deserializer* deserializer)
{
    Object::deserialize(deserializer);
    // Emptied first so that a refused count leaves no records from earlier contents.
    m_surfaces.clear();
    m_curves.clear();
    m_curve_points.clear();
    int32_t count = 0;
    deserializer->read(&count);
    // The sign is tested before the cast, since -1 would turn into a huge unsigned count. The
    // resize waits for check_count as well, so a refused count never allocates.
    if (check_read(deserializer, count >= 0, "negative surface count") &&
        deserializer->check_count(uint64_t(count), SURFACE_BYTES, "surfaces")) {
        m_surfaces.resize(size_t(count));
        for (Surface& s : m_surfaces) {
            s.basis_u.deserialize(deserializer);
            s.basis_v.deserialize(deserializer);
            deserializer->read(&s.u_min);
            deserializer->read(&s.u_max);
            deserializer->read(&s.v_min);
            deserializer->read(&s.v_max);
            // Zeroed so that the record gets defined values even if the read stores nothing.
            uint32_t fields[7] = {};
            deserializer->read_array(fields, 7);
            s.param_index = fields[0];
            s.param_u = fields[1];
            s.param_v = fields[2];
            s.ctl_index = fields[3];
            s.ctl_count = fields[4];
            s.first_curve = fields[5];
            s.curve_count = fields[6];
        }
    }
    // Reset so that the surface count cannot stand in for the curve count if the read stores
    // nothing.
    count = 0;
    deserializer->read(&count);
    if (check_read(deserializer, count >= 0, "negative curve count") &&
        deserializer->check_count(uint64_t(count), CURVE_BYTES, "curves")) {
        m_curves.resize(size_t(count));
        for (Curve& c : m_curves) {
            c.basis.deserialize(deserializer);
            int32_t type = 0;
            deserializer->read(&type);
            c.type = type;
            deserializer->read(&c.min);
            deserializer->read(&c.max);
            uint32_t fields[4] = {};
            deserializer->read_array(fields, 4);
            c.param_index = fields[0];
            c.param_count = fields[1];
            c.ctl_index = fields[2];
            c.ctl_count = fields[3];
        }
    }
    uint32_t points = 0;
    deserializer->read(&points);
    // A point takes 16 bytes, two doubles.
    if (deserializer->is_valid() && deserializer->check_count(points, 16, "curve points")) {
        m_curve_points.resize(points);
        // Reads the points as one flat run of doubles, 3 points being 6 values. This relies on
        // Vector2d being two adjacent doubles and on serialize writing x-then-y pairs without a
        // gap.
        deserializer->read_array(reinterpret_cast<double*>(m_curve_points.data()), size_t(points) * 2);
    }
    read_counted32(deserializer, &m_weights, "weights");
    read_counted32(deserializer, &m_curve_weights, "curve weights");
    read_counted32(deserializer, &m_parameters, "parameters");
    // After a failed read the arrays may be incomplete, so comparing ranges with them would only
    // replace the real error with a misleading one.
    if (!deserializer->is_valid())
        return this + 1;

    // The tessellators index the arrays by these ranges without checking them again. Control
    // vectors of an object that takes them from another are checked where they are read.
    const char* fault = nullptr;
    for (const Surface& s : m_surfaces) {
        // The u and v parameters lie in one run, so their counts are added, in 64 bits. With
        // param_index 4, param_u 3 and param_v 5 the array needs at least 12 values.
        if (!within(s.param_index, uint64_t(s.param_u) + s.param_v, m_parameters.size()))
            fault = "surface parameters beyond the parameter values";
        else if (!m_vector_source.is_valid() && !within(s.ctl_index, s.ctl_count, m_vectors.size()))
            fault = "surface control vectors beyond the vectors";
        else if (!within(s.first_curve, s.curve_count, m_curves.size()))
            fault = "surface curves beyond the curves";
        else if ((s.basis_u.rational || s.basis_v.rational) &&
                 !within(s.ctl_index, s.ctl_count, m_weights.size()))
            fault = "rational surface without weights";
        // The first fault ends the search and also keeps the curve loop from starting, so the
        // message names the earliest problem found.
        if (fault)
            break;
    }
    for (size_t i = 0; !fault && i < m_curves.size(); ++i) {
        const Curve& c = m_curves[i];
        // Curves use the same parameter array as surfaces but have control points and weights of
        // their own, so ctl_index here refers to the curve arrays.
        if (!within(c.param_index, c.param_count, m_parameters.size()))
            fault = "curve parameters beyond the parameter values";
        else if (!within(c.ctl_index, c.ctl_count, m_curve_points.size()))
            fault = "curve control points beyond the curve points";
        else if (c.basis.rational && !within(c.ctl_index, c.ctl_count, m_curve_weights.size()))
            fault = "rational curve without weights";
    }
    if (fault)
        deserializer->fail("%s", fault);
    return this + 1;
}

// Logs totals first, then the bases and ranges of each surface; curves appear only as totals, and
// only if there are some.
void Object_ffs::dump() const
{
    LOG::ILogger* log = logger();
    if (!log)
        return;
    log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "   ffs object: %d surfaces, %d weights, %d vectors",
              int(m_surfaces.size()), int(m_weights.size()), int(m_vectors.size()));
    if (!m_curves.empty())
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "   ffs object: %d curves, %d weights, %d vectors",
                  int(m_curves.size()), int(m_curve_weights.size()), int(m_curve_points.size()));
    log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "   ffs object: %d parameters", int(m_parameters.size()));
    for (size_t i = 0; i < m_surfaces.size(); ++i) {
        const Surface& s = m_surfaces[i];
        s.basis_u.dump();
        s.basis_v.dump();
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB,
                  "   ffs object: Surface %d: param_index=%d, param_u=%d, param_v=%d", int(i),
                  int(s.param_index), int(s.param_u), int(s.param_v));
        log->info(SYSTEM::M_SCEN, LOG::ILogger::DB, "   ffs object: Surface %d: ctl_index=%d, ctl_count=%d",
                  int(i), int(s.ctl_index), int(s.ctl_count));
    }
}

// Adds the array contents to the fixed object size. Element counts are used, not capacities, so
// reserved spare room is not included. Weights are floats at 4 bytes, curve weights and parameters
// doubles at 8.
size_t Object_ffs::get_size() const
{
    return sizeof(*this) + m_vectors.size() * 12 + m_surfaces.size() * sizeof(Surface) +
           m_curves.size() * sizeof(Curve) + m_curve_points.size() * sizeof(Vector2d) +
           m_weights.size() * 4 + (m_curve_weights.size() + m_parameters.size()) * 8;
}

} // namespace SCENE
} // namespace QV
