/*
 * Turns a triangle mesh into a refined one in a single pass: execute welds the source, builds a
 * dual graph to test for manifoldness, copies the welded mesh into a local control mesh and hands
 * that to the tessellator. The job itself carries just the scene tag, leaf index and level, and
 * execute rebuilds its context from them. The welded mesh and the control mesh live only for the
 * call; the returned element belongs to the caller.
 */
#include "geometry/triqreg/triqreg_subdiv_job.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/transaction.h"
#include "geometry/geolib/geolib_attributes.h"
#include "geometry/sdstess/sdstess.h"
#include "geometry/topology/topology_dual.h"
#include "geometry/weld/weld.h"
#include "geometry/weld/weld_options.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_sds.h"

#include <algorithm>
#include <memory>

namespace QV {
namespace TRIQREG {

namespace {

// The tessellation job logs under the same module and category with numbers 1 and 2, so new
// numbers here should stay distinct from those.
enum { WARN_CLOSED = 4, WARN_NOT_MANIFOLD = 5 };

// The format must hold exactly one %s, which text fills. Without a log module the warning is
// dropped.
void warn(int number, const char* format, const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_TRIR, LOG::ILogger::GEO, number, format, text);
}

} // namespace

Triquad_subdiv_tess_job::Triquad_subdiv_tess_job()
{
    set_isparent(true);
    set_islocal(true);
}

Triquad_subdiv_tess_job::Triquad_subdiv_tess_job(const GAPLIB::Default_gap_context& context, uint32_t level)
    : m_scene_tag(context.m_scene.get_scene_tag()), m_leaf_index(context.m_leaf_index),
      m_level(std::min(level, MAX_SUBDIVISION_LEVEL))
{
    set_isparent(true);
    set_islocal(true);
}

// The base class comes first, then tag, leaf index and level; deserialize reads in the same order,
// and a change to one needs the same change in the other.
const SERIAL::Serializable* Triquad_subdiv_tess_job::serialize(SERIAL::Serializer* serializer) const
{
    Object_job::serialize(serializer);
    serializer->write(m_scene_tag);
    serializer->write(m_leaf_index);
    serializer->write(m_level);
    return this + 1;
}

SERIAL::Serializable* Triquad_subdiv_tess_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Object_job::deserialize(deserializer);
    deserializer->read(&m_scene_tag);
    deserializer->read(&m_leaf_index);
    deserializer->read(&m_level);
    // A level no writer gives would refine past any memory.
    m_level = std::min(m_level, MAX_SUBDIVISION_LEVEL);
    return this + 1;
}

DB::Element_base* Triquad_subdiv_tess_job::execute(DB::Transaction* transaction) const
{
    if (!transaction || !transaction->is_open()) {
        warn(WARN_CLOSED, "Invalid transaction: triquad %s job aborted", "subdivision");
        return new SCENE::Object_tri;
    }
    GAPLIB::Default_gap_context context(transaction, m_scene_tag, m_leaf_index);
    const SCENE::Object* object = context.m_object.get_ptr();
    // Compares the exact class id, so a mesh of a class derived from Object_tri also yields the
    // empty mesh, unlike an is_type_of test.
    if (!object || object->get_class_id() != SCENE::Object_tri::CLASS_ID)
        return new SCENE::Object_tri;
    SCENE::Access_object<SCENE::Object_tri> source(context.m_object.get_tag(), transaction);
    if (!source.get_ptr())
        return new SCENE::Object_tri;

    WELD::Attribute_weld_options options(0.2f);
    options.set_tolerance(SCENE::ATTR_OBJ_NORMAL, 1.41f);
    std::unique_ptr<SCENE::Object_tri> welded(WELD::weld_mesh(source, false, 0.0f, options, WELD::CENTROID));
    TOPOLOGY::Dual_triquad dual;
    const bool manifold =
        welded && TOPOLOGY::build_dual(&dual, SCENE::Access_object<SCENE::Object_tri>(welded.get(), transaction), true);
    if (!manifold) {
        const char* name = transaction->tag_to_name(context.m_object.get_tag());
        warn(WARN_NOT_MANIFOLD, "Skipping subdivision of non-manifold base mesh of object \"%s\".",
             name ? name : "<unknown>");
        // The copy is of the source, not of the welded mesh, so the skipped object keeps its own
        // vectors and corners.
        return new SCENE::Object_tri(*source.get_ptr());
    }

    // The control mesh holds the welded vectors itself, so that nothing needs storing for
    // the refinement and nothing is left behind in the transaction.
    SCENE::Object_sds control;
    const auto& corners = welded->get_corners();
    // The cast to size_t keeps 3 * t from wrapping at 32 bits. Each triangle gets one Baseface, so
    // the two lists stay parallel.
    for (uint32_t t = 0; t < welded->get_tri_count(); ++t) {
        control.add_tri(SCENE::Tri{{corners[3 * size_t(t)], corners[3 * size_t(t) + 1], corners[3 * size_t(t) + 2]}});
        control.edit_base_tris().push_back(SCENE::Object_sds::Baseface());
    }
    SCENE::Access_object<SCENE::Object_tri> welded_access(welded.get(), transaction);
    for (const SCENE::Vector3& v : welded_access.get_vectors())
        control.add_vector(v);
    // Sized from the control mesh, so this has to follow the loop that adds the vectors.
    control.edit_corner_flags().assign(control.get_vector_count(), 0);
    // Per-vector attributes are left out here because they are taken from the welded mesh's root
    // below.
    for (SCENE::Object_per per : {SCENE::OBJ_PER_OBJECT, SCENE::OBJ_PER_PRIMITIVE, SCENE::OBJ_PER_NONE, SCENE::OBJ_PER_VERTEX})
        GEOLIB::flat_copy_object_attributes(welded->get_attributes(), control.get_attributes(), per);
    if (const SCENE::Object* root = welded_access.get_root())
        GEOLIB::flat_copy_object_attributes(root->get_attributes(), control.get_attributes(), SCENE::OBJ_PER_VECTOR);
    SCENE::Object_tri* result = SDSTESS::Sdstess_module::tessellate(control, transaction, m_level);
    return result ? result : new SCENE::Object_tri;
}

} // namespace TRIQREG
} // namespace QV
