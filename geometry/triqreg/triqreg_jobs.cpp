/*
 * Runs two mesh jobs that open the object named by m_object_tag and return a newly allocated mesh.
 * Both check the transaction, open the source, build the result under a unique_ptr and release it
 * to the caller at the end; an early exit returns an empty mesh instead. Within each job the order
 * of steps matters, because access objects opened on the unfinished result feed the steps that
 * follow.
 */
#include "geometry/triqreg/triqreg_jobs.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/transaction.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/geolib/geolib.h"
#include "geometry/triangulate/triangulate.h"
#include "geometry/triqtess/triqtess.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <memory>

namespace QV {
namespace TRIQREG {

namespace {

enum { WARN_CLOSED = 4 };

// The class id of the on-demand derivatives a region's tessellation job attaches; they are
// computed through that job, which a copied mesh no longer is the result of.
const uint32_t REGION_DERIVS_CLASS_ID = SCENE::make_class_id('*', 'T', 'R', 'D');

// A null transaction counts as closed. The warning needs the log module, but the answer is the
// same without it, so callers can rely on the result alone.
bool closed(DB::Transaction* transaction, const char* what, DB::Tag tag)
{
    if (transaction && transaction->is_open())
        return false;
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_TRIR, LOG::ILogger::GEO, WARN_CLOSED,
                              "Invalid transaction: triquad %s job aborted for tag %d", what, int(tag.get_uint()));
    return true;
}

void copy_bounds(const SCENE::Object& from, SCENE::Object* to)
{
    to->set_bbox(from.get_bbox());
    to->set_bbox_m(from.get_bbox_m());
    to->set_max_displace(from.get_max_displace());
}

} // namespace

DB::Element_base* Triquad_prep_job::execute(DB::Transaction* transaction) const
{
    if (closed(transaction, "preprocessing", m_object_tag))
        return new SCENE::Object_tri;
    SCENE::Access_object<SCENE::Object_tri> object(m_object_tag, transaction);
    const SCENE::Object_tri* source = object.get_ptr();
    if (!source)
        return new SCENE::Object_tri;
    std::unique_ptr<SCENE::Object_tri> result;
    if (GAPLIB::get_approx_settings().enable_vertex_welding) {
        result.reset(GEOLIB::Geolib_module::weld_mesh(object));
        if (!result)
            result.reset(new SCENE::Object_tri);
        // The derivatives are computed from the welded mesh, so this access object wraps the
        // result and not the source.
        SCENE::Access_object<SCENE::Object_tri> welded(result.get(), transaction);
        GEOLIB::Geolib_module::attach_derivatives(welded, result.get());
    } else {
        // Starts out on the source and is moved to the triangulated mesh if quads were split, so
        // the steps below read whichever mesh holds the triangles to use.
        SCENE::Access_object<SCENE::Object_tri> conform(object);
        // The renderers draw triangles: quads are split, not dropped.
        if (source->get_class_id() == SCENE::Object_triquad::CLASS_ID &&
            static_cast<const SCENE::Object_triquad*>(source)->get_quad_count() > 0) {
            SCENE::Access_object<SCENE::Object_triquad> triquad(m_object_tag, transaction);
            result.reset(TRIANGULATE::Triangulate_module::triangulate_triquad(triquad));
            if (result)
                conform.set(result.get());
        }
        if (!result) {
            // If the source itself takes its vectors from another mesh, that mesh is named here,
            // so the result does not borrow through the source.
            const DB::Tag parent = source->get_vector_source();
            result.reset(new SCENE::Object_tri(parent.is_valid() ? parent : m_object_tag));
        }
        GEOLIB::Geolib_module::make_hw_conform(conform, result.get(), 0xFFFFFFFFu);
        // Two corners or fewer cannot make a triangle, so the triangles are then copied over from
        // the input mesh.
        if (result->get_corner_count() <= 2)
            GEOLIB::Geolib_module::copy_triangles(conform, result.get());
    }
    // Both branches take their bounds from the source object; nothing is recomputed from the new
    // vectors.
    copy_bounds(*source, result.get());
    return result.release();
}

DB::Element_base* Triquad_face_normal_job::execute(DB::Transaction* transaction) const
{
    if (closed(transaction, "face normal", m_object_tag))
        return new SCENE::Object_tri;
    SCENE::Access_object<SCENE::Object_tri> object(m_object_tag, transaction);
    const SCENE::Object_tri* source = object.get_ptr();
    if (!source)
        return new SCENE::Object_tri;
    std::unique_ptr<SCENE::Object_tri> result(TRIQTESS::Triqtess_module::unshare_vertices(object));
    if (!result) {
        result.reset(new SCENE::Object_tri(*source));
        // Reached only when no unshared mesh came back and the source was copied whole.
        // Derivatives of any other class stay on the copy.
        const ATTR::Attribute* derivs = result->get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS);
        if (derivs && derivs->get_class_id() == REGION_DERIVS_CLASS_ID)
            result->get_attributes().detach(SCENE::ATTR_OBJ_DERIVS);
    }
    // Normals a copied mesh carries would refuse the flat ones.
    result->get_attributes().detach(SCENE::ATTR_OBJ_NORMAL);
    SCENE::Access_object<SCENE::Object_tri> own(result.get(), transaction);
    GEOLIB::Geolib_module::attach_face_normals(own, result.get());
    // Opened after the flat normals are attached, so that the derivatives step works on the mesh
    // that already carries them.
    SCENE::Access_object<SCENE::Object_tri> with_normals(result.get(), transaction);
    GEOLIB::Geolib_module::attach_derivatives(with_normals, result.get());
    return result.release();
}

} // namespace TRIQREG
} // namespace QV
