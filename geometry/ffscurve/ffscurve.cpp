/*
 * Moves curve points, loops and approximation jobs in and out of serialized form, and runs such a
 * job. Each deserialize reads fields in the order its serialize wrote them, so the two must change
 * together. Executing a job finds the leaf's object through the scene tag and leaf index, then
 * lets Curve_approximation fill a new Curve_approx. The module part registers the job's factory
 * and stores new jobs in the database.
 */
#include "geometry/ffscurve/ffscurve.h"

#include "base/log/log.h"
#include "sched/data/data_module.h"

#include <cfloat>
#include <cmath>

namespace QV {
namespace FFSCURVE {

namespace {
SYSTEM::Module_registration<Ffscurve_module> s_registration(SYSTEM::M_FFSC, "FFSCURVE", "FFSC");
}

// Three doubles and three 32-bit values make 24 + 12 = 36 bytes, which is STORED_SIZE.
// Curve_approx::deserialize judges point counts by that number, so a new field must raise it too.
// Returns the address just past this object.
const SERIAL::Serializable* Curve_point::serialize(SERIAL::Serializer* serializer) const
{
    serializer->write(m_u);
    serializer->write(m_v);
    serializer->write(m_t);
    serializer->write(static_cast<SERIAL::u32>(m_flags));
    serializer->write(static_cast<SERIAL::u32>(m_label_a));
    serializer->write(static_cast<SERIAL::u32>(m_label_b));
    return this + 1;
}

SERIAL::Serializable* Curve_point::deserialize(SERIAL::Deserializer* deserializer)
{
    deserializer->read(&m_u);
    deserializer->read(&m_v);
    deserializer->read(&m_t);
    SERIAL::u32 value = 0;
    deserializer->read(&value);
    m_flags = value;
    deserializer->read(&value);
    m_label_a = value;
    deserializer->read(&value);
    m_label_b = value;
    return this + 1;
}

Curve_loop::Curve_loop(SCENE::Curve_type type) : m_type(type)
{
    // The box starts inside out, so the first point set_bbox() meets sets both ends; without
    // points min stays above max.
    m_bbox.min[0] = m_bbox.min[1] = DBL_MAX;
    m_bbox.max[0] = m_bbox.max[1] = -DBL_MAX;
}

void Curve_loop::set_bbox()
{
    for (const Curve_point& p : m_points) {
        m_bbox.min[0] = std::min(m_bbox.min[0], p.m_u);
        m_bbox.min[1] = std::min(m_bbox.min[1], p.m_v);
        m_bbox.max[0] = std::max(m_bbox.max[0], p.m_u);
        m_bbox.max[1] = std::max(m_bbox.max[1], p.m_v);
    }
}

void Curve_loop::dump() const
{
    LOG::ILogger* log = LOG::mod_log;
    if (!log)
        return;
    log->vdebug(SYSTEM::M_FFSC, LOG::ILogger::GEO, "loop");
    for (size_t i = 0; i < m_points.size(); ++i)
        log->vdebug(SYSTEM::M_FFSC, LOG::ILogger::GEO, "    %d %f %f", int(i), m_points[i].m_u,
                    m_points[i].m_v);
}

const SERIAL::Serializable* Curve_approx::serialize(SERIAL::Serializer* serializer) const
{
    // Bounding boxes are not written, so a loaded loop needs set_bbox() before its box is used.
    serializer->write(static_cast<SERIAL::u32>(m_loops.size()));
    for (const Curve_loop& loop : m_loops) {
        serializer->write(static_cast<SERIAL::i32>(loop.m_type));
        serializer->write(static_cast<SERIAL::u32>(loop.m_points.size()));
        for (const Curve_point& p : loop.m_points)
            p.serialize(serializer);
    }
    return this + 1;
}

SERIAL::Serializable* Curve_approx::deserialize(SERIAL::Deserializer* deserializer)
{
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    // A loop takes at least 8 bytes, 4 for its type and 4 for its point count. Checking before
    // resize() keeps a corrupt count from causing a huge allocation.
    if (!deserializer->check_count(count, 8, "curve loops")) {
        m_loops.clear();
        return this + 1;
    }
    m_loops.resize(count);
    for (Curve_loop& loop : m_loops) {
        SERIAL::i32 type = 0;
        deserializer->read(&type);
        loop.m_type = type;
        SERIAL::u32 points = 0;
        deserializer->read(&points);
        if (!deserializer->check_count(points, Curve_point::STORED_SIZE, "curve points"))
            break;
        loop.m_points.resize(points);
        for (Curve_point& p : loop.m_points)
            p.deserialize(deserializer);
        if (!deserializer->is_valid())
            break;
    }
    // Both breaks above land here: once the input is invalid, the loops read so far go too, so no
    // half-read result remains.
    if (!deserializer->is_valid())
        m_loops.clear();
    return this + 1;
}

size_t Curve_approx::get_size() const
{
    size_t size = 0;
    for (const Curve_loop& loop : m_loops)
        size += 4 + 28 * loop.m_points.size();
    return size;
}

const SERIAL::Serializable* Curve_approx_job::serialize(SERIAL::Serializer* serializer) const
{
    Leaf_object_job::serialize(serializer);
    serializer->write(static_cast<SERIAL::u32>(m_surface));
    return this + 1;
}

SERIAL::Serializable* Curve_approx_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Leaf_object_job::deserialize(deserializer);
    SERIAL::u32 surface = 0;
    deserializer->read(&surface);
    m_surface = surface;
    return this + 1;
}

DB::Element_base* Curve_approx_job::execute(DB::Transaction* transaction) const
{
    // The caller gets an element in every case; without an open transaction, a usable object or a
    // valid surface number it has no loops.
    Curve_approx* result = new Curve_approx;
    if (!transaction || !transaction->is_open()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_FFSC, LOG::ILogger::GEO, 1,
                                  "Transaction is aborted: aborted curve approximation job with leaf index %d surface %d",
                                  int(m_leaf_index), int(m_surface));
        return result;
    }
    GAPLIB::Default_gap_context context(transaction, m_scene_tag, m_leaf_index);
    DB::Access<SCENE::Object_ffs> object(
        DB::Typed_tag<SCENE::Object_ffs>(context.m_object.get_tag()), transaction);
    const SCENE::Object_ffs* ffs = object.get_ptr();
    // The surface number was fixed when the job was made, so it is tested against the object found
    // now.
    if (ffs && ffs->get_vector_count() > 0 && m_surface < ffs->get_surfaces().size() &&
        !ffs->get_curves().empty())
        Curve_approximation(result, *ffs, context.m_approx_curve, context.has_displacement(), m_surface)
            .run();
    return result;
}

SYSTEM::Module_registration_entry* Ffscurve_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

bool Ffscurve_module::init()
{
    // Lets a deserialized job be created by its class id. Without a data module or manager the
    // step is skipped and init still succeeds.
    if (DATA::mod_data)
        if (SERIAL::Deserialization_manager* manager = DATA::mod_data->get_deserialization_manager())
            manager->register_class(Curve_approx_job::CLASS_ID, &Curve_approx_job::factory);
    return true;
}

DB::Tag Ffscurve_module::create_curve_approximation_job(DB::Transaction* transaction, DB::Tag,
                                                       const GAPLIB::Default_gap_context& context,
                                                       uint32_t surface)
{
    // The unnamed tag is ignored; the job keeps the scene tag and leaf index and finds the object
    // when it runs. The surface number is not checked until execute().
    Curve_approx_job* job =
        new Curve_approx_job(context.m_scene.get_scene_tag(), context.m_leaf_index, surface);
    job->set_isshared(true);
    job->set_islocal(true);
    return transaction->store(job, nullptr, DB::Tag(), 0, 255);
}

} // namespace FFSCURVE
} // namespace QV
