/*
 * Stores one item tag with two 4 by 4 matrices and presents them to the scene database for
 * streaming, logging, change tracking and reference listing. The item is the only reference
 * reported, and an instance without one reports nothing. The two stream methods have to handle the
 * fields in the same order.
 */
#include "scene/element/instance.h"

#include "base/serial/serial.h"

namespace QV {
namespace INSTANCE {

// Both matrices are copied, so the pointers need to be valid only during the call.
Instance::Instance(DB::Tag item, const Matrix4x4d* transform, const Matrix4x4d* transform_motion)
    : m_transform(transform ? *transform : Matrix4x4d::identity()),
      m_transform_motion(transform_motion ? *transform_motion : Matrix4x4d::identity())
{
    attach(item);
}

const SERIAL::Serializable* Instance::serialize(SERIAL::Serializer* serializer) const
{
    Scene_element_base::serialize(serializer);
    serializer->write(m_item);
    serializer->write(m_transform);
    serializer->write(m_transform_motion);
    return this + 1;
}

SERIAL::Serializable* Instance::deserialize(SERIAL::Deserializer* deserializer)
{
    Scene_element_base::deserialize(deserializer);
    // Each read takes whatever comes next in the stream, so this order has to stay that of
    // serialize: item, transform, motion transform.
    deserializer->read(&m_item);
    deserializer->read(&m_transform);
    deserializer->read(&m_transform_motion);
    return this + 1;
}

namespace {

// Prints the 16 elements by flat index in four groups of four, the first being m[0] to m[3].
void dump_matrix(const char* label, const Matrix4x4d& m)
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_INSTANCE, LOG::ILogger::DB,
                  "   Instance: %s %lg %lg %lg %lg   %lg %lg %lg %lg   %lg %lg %lg %lg   %lg %lg "
                  "%lg %lg",
                  label, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11],
                  m[12], m[13], m[14], m[15]);
}

} // namespace

void Instance::dump() const
{
    if (LOG::ILogger* log = SCENE::logger())
        log->info(SYSTEM::M_INSTANCE, LOG::ILogger::DB, "   Instance: item %#x", m_item.get_uint());
    dump_matrix("world2obj", m_transform);
    dump_matrix("motion wo", m_transform_motion);
}

DB::Journal_type Instance::get_journal_flags() const
{
    // The same flags as for a group, plus the transform change, since an instance carries matrices
    // as well.
    return SCENE::JOURNAL_CHANGE_SHADER_ATTRIBUTE | SCENE::JOURNAL_CHANGE_NON_SHADER_ATTRIBUTE |
           SCENE::JOURNAL_CHANGE_SHADER | SCENE::JOURNAL_CHANGE_GEOMETRY |
           SCENE::JOURNAL_CHANGE_TOPOLOGY | SCENE::JOURNAL_CHANGE_TRANSFORM;
}

unsigned int Instance::bundle(DB::Tag* results, unsigned int size) const
{
    // results[0] is written only when there is both an item and room for it; otherwise the
    // caller's array stays untouched.
    if (!m_item.is_valid() || size < 1)
        return 0;
    results[0] = m_item;
    return 1;
}

void Instance::get_scene_element_references(std::set<DB::Tag>* result) const
{
    if (m_item.is_valid())
        result->insert(m_item);
}

} // namespace INSTANCE
} // namespace QV
