/*
 * Carries the parameters of one tessellation request through serialization and runs it against a
 * scene. execute opens the leaf's object through a gap context, lets an Ffs_tessellator write into
 * a new mesh and then adds the object's boxes. serialize and deserialize must handle the same
 * fields in the same order, since each read takes what the matching write put there.
 */
#include "geometry/ffstess/ffstess_job.h"

#include "base/log/log.h"
#include "geometry/ffstess/ffstess_log.h"
#include "geometry/ffstess/ffstess_tess.h"

#include <chrono>

namespace QV {
namespace FFSTESS {

const SERIAL::Serializable* Ffs_tessellation_job::serialize(SERIAL::Serializer* serializer) const
{
    Leaf_object_job::serialize(serializer);
    serializer->write(static_cast<SERIAL::u32>(m_surface));
    serializer->write(m_curve_tag);
    serializer->write(static_cast<SERIAL::u32>(m_region));
    serializer->write(m_range.min.x);
    serializer->write(m_range.min.y);
    serializer->write(m_range.max.x);
    serializer->write(m_range.max.y);
    serializer->write(static_cast<SERIAL::u32>(m_count_u));
    serializer->write(static_cast<SERIAL::u32>(m_count_v));
    return this + 1;
}

SERIAL::Serializable* Ffs_tessellation_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Leaf_object_job::deserialize(deserializer);
    // value is set to 0 before each read into it, so a read that leaves it untouched gives 0 and
    // not the previous field.
    SERIAL::u32 value = 0;
    deserializer->read(&value);
    m_surface = value;
    deserializer->read(&m_curve_tag);
    value = 0;
    deserializer->read(&value);
    m_region = value;
    deserializer->read(&m_range.min.x);
    deserializer->read(&m_range.min.y);
    deserializer->read(&m_range.max.x);
    deserializer->read(&m_range.max.y);
    value = 0;
    deserializer->read(&value);
    m_count_u = value;
    value = 0;
    deserializer->read(&value);
    m_count_v = value;
    return this + 1;
}

DB::Element_base* Ffs_tessellation_job::execute(DB::Transaction* transaction) const
{
    SCENE::Object_tri* result = new SCENE::Object_tri;
    if (!transaction || !transaction->is_open()) {
        log_warning(1, "Transaction is aborted: aborted ffs tessellation job with leaf index %d surface %d",
                    int(m_leaf_index), int(m_surface));
        return result;
    }
    const auto start = std::chrono::steady_clock::now();
    GAPLIB::Default_gap_context context(transaction, m_scene_tag, m_leaf_index);
    DB::Access<SCENE::Object_ffs> object(
        DB::Typed_tag<SCENE::Object_ffs>(context.m_object.get_tag()), transaction);
    const SCENE::Object_ffs* ffs = object.get_ptr();
    // A null object, one without vectors or a surface index past the list leaves the mesh empty,
    // without a message.
    if (ffs && ffs->get_vector_count() > 0 && m_surface < ffs->get_surfaces().size()) {
        Ffs_tessellator(result, *ffs, &context, m_surface, m_curve_tag, m_range, m_count_u, m_count_v)
            .run();
        // A displaced mesh keeps the box the displacer gave its moved vectors.
        if (!context.has_displacement())
            result->set_bbox(ffs->get_bbox());
        // This box, like the one above, belongs to the whole object and not just to the range
        // tessellated here.
        result->set_bbox_m(ffs->get_bbox_m());
        // The name can be null, which %s must not receive. In this method m_region serves only the
        // message and does not affect the mesh.
        const char* name = context.get_object_name();
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        log_vdebug("Tessellated ffs object \"%s\" [%d] with %d triangles, %.1f seconds",
                   name ? name : "<unnamed>", int(m_region), int(result->get_tri_count()), seconds);
    }
    return result;
}

} // namespace FFSTESS
} // namespace QV
