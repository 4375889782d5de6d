/*
 * Runs the dual graph build in two settings: as a serializable job that returns a new dual object,
 * and as an attribute that computes its values on demand. Both go through build_dual. The
 * attribute flattens the result into one integer list with two leading counts, and its getters use
 * those counts to cut the list apart again.
 */
#include "geometry/topology/topology_job.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <cstring>

namespace QV {
namespace TOPOLOGY {

const SERIAL::Serializable* Dual_graph_job::serialize(SERIAL::Serializer* serializer) const
{
    // The base class part goes first, and deserialize must read the fields in exactly this order.
    Job::serialize(serializer);
    serializer->write(m_object_tag);
    serializer->write(m_singularity_check);
    return this + 1;
}

SERIAL::Serializable* Dual_graph_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Job::deserialize(deserializer);
    deserializer->read(&m_object_tag);
    deserializer->read(&m_singularity_check);
    return this + 1;
}

DB::Element_base* Dual_graph_job::execute(DB::Transaction* transaction) const
{
    SCENE::Access_object<SCENE::Object_tri> object(m_object_tag, transaction);
    if (!transaction || !transaction->is_open())
        return nullptr;
    Dual_tri* dual = nullptr;
    if (object.get_ptr() && object->get_class_id() == SCENE::Object_triquad::CLASS_ID)
        dual = new Dual_triquad;
    else
        dual = new Dual_tri;
    // The result of build_dual is not needed here, since singular corners are marked in the words
    // themselves. A null object leaves an empty Dual_tri.
    build_dual(dual, object, m_singularity_check);
    return dual;
}

Dual_graph_job* create_dual_job(DB::Transaction* transaction, DB::Tag object,
                                bool singularity_check)
{
    (void)transaction;
    Dual_graph_job* job = new Dual_graph_job(singularity_check, object);
    job->set_isshared(true);
    return job;
}

Dual_attr::Dual_attr()
    : Attribute_object_on_demand(SCENE::ATTR_OBJ_DUAL, ATTR::TYPE_INT32, 1, SCENE::OBJ_PER_OBJECT)
{
}

void Dual_attr::compute_values(const SCENE::Access_object<SCENE::Object>& object)
{
    const SCENE::Object* base = object.get_ptr();
    if (!base || !base->is_type_of(SCENE::Object_tri::CLASS_ID)) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TOPO, LOG::ILogger::GEO, 1,
                                  "dual attr :  input object is not a mesh, skipping...");
        return;
    }
    SCENE::Access_object<SCENE::Object_tri> mesh(static_cast<const SCENE::Object_tri*>(base),
                                                 object.get_transaction());
    // The quad-capable type serves for plain triangle meshes too; their quad list just stays
    // empty.
    Dual_triquad dual;
    build_dual(&dual, mesh, true);
    const size_t t = dual.m_tri_dual.size();
    const size_t q = dual.m_quad_dual.size();
    // Two extra entries hold the counts. A mesh of 2 triangles and 1 quad has t = 8 and q = 5, so
    // the list has 15 entries, with triangle words from byte 8 and quad words from byte 8 + 32 =
    // 40.
    set_listsize(static_cast<uint32_t>(t + q + 2), true);
    char* values = set_values(0);
    const int32_t counts[2] = {int32_t(t), int32_t(q)};
    std::memcpy(values, counts, sizeof counts);
    if (t)
        std::memcpy(values + 8, dual.m_tri_dual.data(), t * 4);
    if (q)
        std::memcpy(values + 8 + t * 4, dual.m_quad_dual.data(), q * 4);
}

void Dual_attr::get_tri_dual(std::vector<uint32_t>* out) const
{
    const char* values = get_values(0);
    if (!values || get_listsize() < 2) {
        out->clear();
        return;
    }
    int32_t t = 0;
    std::memcpy(&t, values, 4);
    // A count that is negative or larger than the list can hold is treated as zero, so the copy
    // stays inside the stored values.
    if (t < 0 || uint32_t(t) + 2 > get_listsize())
        t = 0;
    out->assign(size_t(t), 0);
    if (t)
        std::memcpy(out->data(), values + 8, size_t(t) * 4);
}

void Dual_attr::get_quad_dual(std::vector<uint32_t>* out) const
{
    const char* values = get_values(0);
    if (!values || get_listsize() < 2)
        return;
    int32_t counts[2] = {0, 0};
    std::memcpy(counts, values, 8);
    // Both counts matter, because the first also fixes where the quad words start. The sum is
    // taken in 64 bits so that two large counts cannot wrap around and pass the test.
    if (counts[0] < 0 || counts[1] < 0 ||
        uint64_t(counts[0]) + uint64_t(counts[1]) + 2 > get_listsize())
        return;
    out->assign(size_t(counts[1]), 0);
    if (counts[1])
        std::memcpy(out->data(), values + 8 + size_t(counts[0]) * 4, size_t(counts[1]) * 4);
}

} // namespace TOPOLOGY
} // namespace QV
