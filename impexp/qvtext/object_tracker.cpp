/*
 * Collects the sections of one object block and turns them into a single scene object at its end.
 * The group, hair block or triangle list that was filled decides the object's class, and that
 * class decides which tracker builds the geometry. The result then passes range and consistency
 * checks before the caller gets it; a failure yields null, while an object without geometry is
 * still delivered, but empty. Approximations are gathered separately and attached as attributes.
 * Resetting drops all trackers, so pointers handed out before it must not be used afterwards.
 */
#include "impexp/qvtext/object_tracker.h"

#include "geometry/gap/gap.h"
#include "impexp/qvtext/group_tracker.h"
#include "impexp/qvtext/qv_context.h"
#include "impexp/qvtext/qv_log.h"
#include "scene/element/scene_object_ffs.h"
#include "scene/element/scene_object_poly.h"
#include "scene/element/scene_object_sds.h"
#include "scene/element/scene_object_tri.h"

#include <algorithm>

namespace QV {
namespace IMPQV {

// -------------------------------------------------------------------------------------------

void Approx_tracker::add_approx(Type type, Technique technique, const SCENE::Approx& approx)
{
    switch (type) {
    case CURVE:
    case TRIM:
        // Curves and trims share one slot and the first one given keeps it; later ones are
        // dropped. The index is taken before the push, so it is the position the new entry will
        // have.
        if (m_curve_index != -1)
            return;
        m_curve_index = int32_t(m_approximations.size());
        m_approximations.push_back(approx);
        return;
    case SURFACE:
    case DISPLACE:
        if (m_surface_index != -1)
            return;
        m_surface_index = int32_t(m_approximations.size());
        m_approximations.push_back(approx);
        return;
    case SUBDIVISION:
        // A subdivision approximation always adds an entry: without a technique a default one with
        // its own sharp value stands in, where the default case below adds nothing.
        if (technique == NO_TECHNIQUE) {
            SCENE::Approx plain;
            plain.sharp = 255;
            m_approximations.push_back(plain);
        } else {
            m_approximations.push_back(approx);
        }
        return;
    default:
        if (technique != NO_TECHNIQUE)
            m_approximations.push_back(approx);
        return;
    }
}

void Approx_tracker::attach_to(ATTR::Attribute_set& attributes) const
{
    if (m_approximations.empty())
        return;
    std::vector<SCENE::Approx> rest;
    // The curve's entry is left out here because it gets its own attribute below. If a surface, a
    // curve and a subdivision came in that order, entries 0 and 2 go to the first attribute and
    // entry 1 to "approx_curve".
    for (size_t i = 0; i < m_approximations.size(); ++i)
        if (int32_t(i) != m_curve_index)
            rest.push_back(m_approximations[i]);
    if (!rest.empty())
        attributes.attach(ATTR::Attribute_ptr(SCENE::Approx::create_attribute(rest, nullptr, false)));
    if (m_curve_index >= 0)
        attributes.attach(ATTR::Attribute_ptr(SCENE::Approx::create_attribute(
            &m_approximations[size_t(m_curve_index)], 1, "approx_curve", false)));
}

// -------------------------------------------------------------------------------------------

const Basis_data* Basis_tracker::get_basis(const std::string& name) const
{
    for (const Basis_data& basis : m_bases)
        if (basis.name == name)
            return &basis;
    return nullptr;
}

// -------------------------------------------------------------------------------------------

Object_tracker::Object_tracker(Context& context) : m_context(context) { init(); }

// Defined here, where Group_tracker is a complete type, since the header only declares it and the
// owning pointer has to delete it.
Object_tracker::~Object_tracker() {}

Basis_tracker* Object_tracker::create_basis_tracker()
{
    m_basis.reset(new Basis_tracker);
    return m_basis.get();
}

Group_tracker* Object_tracker::create_group_tracker(Scene_tracker& scene)
{
    // Replaces any earlier group, which invalidates pointers to it. The group keeps its link to
    // this tracker, so it must not outlive it.
    m_group.reset(new Group_tracker(m_context, scene, *this));
    return m_group.get();
}

Trilist_tracker_old* Object_tracker::create_trilist_old()
{
    auto* list = new Trilist_tracker_old(m_context);
    // Both list formats share this slot, so a second list of either kind deletes the first.
    m_trilist.reset(list);
    return list;
}

Trilist_tracker_new* Object_tracker::create_trilist_new()
{
    auto* list = new Trilist_tracker_new(m_context);
    m_trilist.reset(list);
    return list;
}

Approx_tracker* Object_tracker::create_approx_tracker()
{
    m_approx.reset(new Approx_tracker);
    return m_approx.get();
}

uint32_t Object_tracker::get_object_type() const
{
    // The order sets the precedence: a group wins over a hair block, and that over a triangle
    // list.
    if (m_group)
        return m_group->get_object_type();
    if (m_hair)
        return SCENE::make_class_id('_', 'O', 'b', 'L');
    if (m_trilist)
        return SCENE::Object_tri::CLASS_ID;
    return 0;
}

namespace {

// Corners that name no vector would be read out of bounds by anything that walks the mesh,
// the derivative computation first of all.
bool corners_in_range(const SCENE::Object_tri& mesh)
{
    const uint32_t vectors = mesh.get_vector_count();
    for (uint32_t corner : mesh.get_corners())
        if (corner >= vectors)
            return false;
    return true;
}

} // namespace

SCENE::Object* Object_tracker::create_object()
{
    std::unique_ptr<SCENE::Object> object;
    const uint32_t type = get_object_type();
    if (type == SCENE::Object_poly::CLASS_ID) {
        object.reset(m_group->create_poly_object());
        if (!object)
            object.reset(new SCENE::Object_poly);
    } else if (type == SCENE::Object_ffs::CLASS_ID) {
        object.reset(m_group->create_ffs_object());
        if (!object) {
            // A missing basis abandons the object; no surfaces leaves it empty.
            if (m_group->is_object_invalid())
                return nullptr;
            object.reset(new SCENE::Object_ffs);
        }
    } else if (type == SCENE::Object_sds::CLASS_ID) {
        object.reset(m_group->create_sds_object());
        if (!object)
            object.reset(new SCENE::Object_sds);
    } else if (type == SCENE::Object_tri::CLASS_ID) {
        object.reset(m_trilist->retrieve_object());
        if (!object)
            object.reset(new SCENE::Object_tri);
    } else {
        // Reached for a hair block as well as for an object with no section at all, as no branch
        // above matches their types.
        object.reset(new SCENE::Object_poly);
    }
    object->bbox_recalculate(nullptr);
    object->set_max_displace(float(m_max_disp));
    if (object->get_class_id() == SCENE::Object_tri::CLASS_ID) {
        auto* mesh = static_cast<SCENE::Object_tri*>(object.get());
        // The range test has to come first: the derivative computation below follows the corners
        // into the vector list.
        if (!corners_in_range(*mesh) || !mesh->check_attributes()) {
            qv_log(m_context, LOG_WARNING, 86, "Ignoring current object due to inconsistent data.");
            return nullptr;
        }
        GAP::Gap_module::attach_derivatives(mesh, nullptr);
    }
    // An object without geometry (no section, a hair block, a list dropped as corrupt) is
    // stored empty; the scene's check would refuse it for having nothing to index.
    const bool empty = object->get_vector_count() == 0 &&
                       (object->get_class_id() != SCENE::Object_poly::CLASS_ID ||
                        static_cast<SCENE::Object_poly&>(*object).get_connectivity().get_prim_count() == 0);
    if (!empty && (!object->check_consistency(nullptr) || !object->check_attributes())) {
        qv_log(m_context, LOG_WARNING, 86, "Ignoring current object due to inconsistent data.");
        return nullptr;
    }
    // Ownership passes to the caller here; on the earlier null returns the unique pointer has
    // already freed the rejected object.
    return object.release();
}

void Object_tracker::init()
{
    // The context and the transaction are kept, so the tracker can take the next object without
    // being set up again.
    m_tagged = false;
    m_label = 0;
    m_max_disp = 0.0;
    m_bbox = SCENE::Bbox::empty();
    m_motion = SCENE::Bbox::empty();
    m_basis.reset();
    m_group.reset();
    m_hair = false;
    m_trilist.reset();
    m_approx.reset();
    m_name.clear();
}

} // namespace IMPQV
} // namespace QV
