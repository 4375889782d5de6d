/*
 * Writes and reads the state shared by the two job bases and gives them empty execute bodies, so
 * any real work has to come from deriving classes. Each deserialize mirrors its serialize field by
 * field, and a field added to one needs the same place in the other. The leaf job can also log
 * that it gave up.
 */
#include "geometry/gaplib/gaplib_object_job.h"

#include "base/log/log.h"
#include "db/core/transaction.h"

namespace QV {
namespace GAPLIB {

const SERIAL::Serializable* Object_job::serialize(SERIAL::Serializer* serializer) const
{
    Job::serialize(serializer);
    serializer->write(m_object_tag);
    // The address just past an Object_job; a larger derived class ends further on.
    return this + 1;
}

SERIAL::Serializable* Object_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Job::deserialize(deserializer);
    deserializer->read(&m_object_tag);
    return this + 1;
}

DB::Element_base* Object_job::execute(DB::Transaction*) const { return nullptr; }

const SERIAL::Serializable* Leaf_object_job::serialize(SERIAL::Serializer* serializer) const
{
    Job::serialize(serializer);
    serializer->write(m_scene_tag);
    serializer->write(static_cast<SERIAL::u32>(m_leaf_index));
    return this + 1;
}

SERIAL::Serializable* Leaf_object_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Job::deserialize(deserializer);
    deserializer->read(&m_scene_tag);
    // Read through a local of the exact type that serialize wrote.
    SERIAL::u32 leaf = 0;
    deserializer->read(&leaf);
    m_leaf_index = leaf;
    return this + 1;
}

DB::Element_base* Leaf_object_job::execute(DB::Transaction*) const { return nullptr; }

DB::Element_base* Leaf_object_job::abort(DB::Transaction* transaction, const char* name,
                                         DB::Element_base* element) const
{
    // Works without a transaction too; the scene then shows as unnamed.
    const char* scene = transaction ? transaction->tag_to_name(m_scene_tag) : nullptr;
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_GAPL, LOG::ILogger::GEO, 1,
                              "Transaction is aborted: abort %s_job for scene %s (tag %d), leaf object %d",
                              name, scene ? scene : "<unnamed>", int(m_scene_tag.get_uint()),
                              int(m_leaf_index));
    return element;
}

} // namespace GAPLIB
} // namespace QV
