// The job whose result is the dual graph of one mesh element, and the on-demand attribute
// "obj_dual" that holds the same words in an object's attribute set.
#ifndef GEOMETRY_TOPOLOGY_TOPOLOGY_JOB_H
#define GEOMETRY_TOPOLOGY_TOPOLOGY_JOB_H

#include "geometry/topology/topology_dual.h"
#include "sched/jobs/job.h"
#include "scene/element/scene_object_attr.h"

#include <vector>

namespace QV {
namespace TOPOLOGY {

class Dual_graph_job
    : public SCHED::Job_template<Dual_graph_job, SCENE::make_class_id('*', 'T', 'D', 'g')> {
public:
    Dual_graph_job() {}
    Dual_graph_job(bool singularity_check, DB::Tag object)
        : m_object_tag(object), m_singularity_check(singularity_check)
    {
    }

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    // A Dual_triquad for a triangle/quad mesh, else a Dual_tri; null in a closed transaction.
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    DB::Tag get_object_tag() const { return m_object_tag; }
    bool get_singularity_check() const { return m_singularity_check; }

private:
    DB::Tag m_object_tag;
    bool m_singularity_check = false;
};

// A new shared job for the object; the caller stores it.
Dual_graph_job* create_dual_job(DB::Transaction* transaction, DB::Tag object,
                                bool singularity_check);

// Values once computed: T, Q, then T triangle-record words and Q quad-record words.
class Dual_attr : public SCENE::Attribute_object_on_demand {
public:
    static const uint32_t CLASS_ID = SCENE::make_class_id('*', 'T', 'D', 'a');

    Dual_attr();
    uint32_t get_class_id() const override { return CLASS_ID; }
    bool is_type_of(uint32_t class_id) const override
    {
        return class_id == CLASS_ID || Attribute_object_on_demand::is_type_of(class_id);
    }
    // A copy computes its own values.
    ATTR::Attribute* copy() const override { return new Dual_attr; }
    void dump() const override {}
    static SERIAL::Serializable* factory() { return new Dual_attr; }

    // Only once the values exist.
    void get_tri_dual(std::vector<uint32_t>* out) const;
    void get_quad_dual(std::vector<uint32_t>* out) const;

protected:
    void compute_values(const SCENE::Access_object<SCENE::Object>& object) override;
};

} // namespace TOPOLOGY
} // namespace QV

#endif
