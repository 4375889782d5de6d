// The job whose element is the tessellated mesh of one static region of a triangle or
// triangle/quad mesh. With faces it tessellates those faces; without, it stands for the whole
// object, which is tessellated when the approximation asks for refinement and otherwise only
// has its quads triangulated (and its vertices welded when the approximation module says so).
//
// Faces are kept as references: bit 31 clear names a triangle, bit 31 set a quad by the low
// 31 bits.
#ifndef GEOMETRY_TRIQREG_TRIQREG_TESS_JOB_H
#define GEOMETRY_TRIQREG_TRIQREG_TESS_JOB_H

#include "base/cont/array.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "geometry/gaplib/gaplib_object_job.h"
#include "sched/jobs/job.h"
#include "scene/element/access_object.h"
#include "scene/element/scene.h"
#include "scene/element/scene_object_attr.h"

#include <cstdint>
#include <vector>

namespace QV {
namespace TRIQREG {

const uint32_t QUAD_BIT = 0x80000000u;

// Whether the approximation asks for more than the base faces.
bool asks_for_refinement(const SCENE::Approx& approx);

class Triquad_tess_job
    : public SCHED::Job_template<Triquad_tess_job, SCENE::make_class_id('*', 'T', 'T', 'e'),
                                 GAPLIB::Leaf_object_job> {
public:
    Triquad_tess_job() { m_leaf_index = 0xFFFFFFFFu; }
    // Primitive numbers (triangles first, then quads) become face references.
    Triquad_tess_job(const GAPLIB::Default_gap_context& context, const uint32_t* primitives, uint32_t count);

    const SERIAL::Serializable* serialize(SERIAL::Serializer* serializer) const override;
    // A face count past what the stream holds leaves the job without faces.
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* deserializer) override;
    // Never null: an empty mesh in a closed transaction or for an object that is not a mesh.
    DB::Element_base* execute(DB::Transaction* transaction) const override;

    // Fills the derivative attribute of the job's result mesh, with the faces around the
    // region adding to the region's border vectors so that they agree with the neighbours.
    void compute_derivatives(const SCENE::Access_object<SCENE::Object>& mesh,
                             SCENE::Attribute_object_on_demand* attribute) const;
    // Estimated triangles of the result, saturated at 2^32 - 1.
    uint32_t get_ntri(const GAPLIB::Default_gap_context& context) const;
    const CONT::Array<uint32_t>& get_faces() const { return m_faces; }

private:
    CONT::Array<uint32_t> m_faces;
};

// Derivatives dP/du, dP/dv of texture space 0 per vector of a region's mesh, computed when
// first read by the job that made the mesh.
class Triquad_region_deriv_attr : public SCENE::Attribute_object_on_demand {
public:
    static constexpr uint32_t CLASS_ID = SCENE::make_class_id('*', 'T', 'R', 'D');

    Triquad_region_deriv_attr();

    uint32_t get_class_id() const override { return CLASS_ID; }
    bool is_type_of(uint32_t class_id) const override
    {
        return class_id == CLASS_ID || Attribute_object_on_demand::is_type_of(class_id);
    }
    // A fresh attribute: the values are the producing job's to compute.
    ATTR::Attribute* copy() const override { return new Triquad_region_deriv_attr; }
    void dump() const override;
    static SERIAL::Serializable* factory() { return new Triquad_region_deriv_attr; }

protected:
    // A mesh that no tessellation job made gets the derivatives of its own faces.
    void compute_values(const SCENE::Access_object<SCENE::Object>& mesh) override;
};

struct Triquad_tess_job_creator {
    // Shared and local, not stored.
    SCHED::Job* create(const GAPLIB::Default_gap_context& context, const uint32_t* primitives, uint32_t count) const;
};

} // namespace TRIQREG
} // namespace QV

#endif
