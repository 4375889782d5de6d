// Two jobs that prepare triangle meshes for the renderers. Preprocessing gives the object the
// renderers' layout (attributes aligned to the vectors, triangles sorted by material) while it
// keeps sharing the object's vectors, or welds it when the approximation module asks for
// welding. Face normals give a mesh without normals flat ones: every triangle its own three
// vectors, each with its face's normal.
#ifndef GEOMETRY_TRIQREG_TRIQREG_JOBS_H
#define GEOMETRY_TRIQREG_TRIQREG_JOBS_H

#include "geometry/gaplib/gaplib_object_job.h"
#include "scene/element/scene.h"

namespace QV {
namespace TRIQREG {

class Triquad_prep_job
    : public SCHED::Job_template<Triquad_prep_job, SCENE::make_class_id('*', 'T', 'P', 'r'), GAPLIB::Object_job> {
public:
    explicit Triquad_prep_job(DB::Tag tag = DB::Tag()) { m_object_tag = tag; }
    // Never null: an empty mesh in a closed transaction or for a tag that names no mesh.
    DB::Element_base* execute(DB::Transaction* transaction) const override;
};

class Triquad_face_normal_job
    : public SCHED::Job_template<Triquad_face_normal_job, SCENE::make_class_id('*', 'T', 'F', 'n'),
                                 GAPLIB::Object_job> {
public:
    explicit Triquad_face_normal_job(DB::Tag tag = DB::Tag()) { m_object_tag = tag; }
    // Never null, as above.
    DB::Element_base* execute(DB::Transaction* transaction) const override;
};

} // namespace TRIQREG
} // namespace QV

#endif
