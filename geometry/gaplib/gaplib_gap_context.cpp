/*
 * Collects what the approximation of one top-level object needs: its leaf record, its geometry
 * object, the object-to-camera matrix and the refinement criteria. The base context holds one leaf
 * accessor that set_leaf moves, and the queries answer for the leaf set last, or with an empty
 * value when there is none. The derived constructors that take a leaf choose it first, because
 * both the criteria and the matrix are worked out from its record.
 */
#include "geometry/gaplib/gaplib_gap_context.h"

#include "base/log/log.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "scene/element/scene_object_ffs.h"
#include "scene/element/scene_object_tri.h"

namespace QV {
namespace GAPLIB {

namespace {

void warn(int number, const char* text)
{
    // Without a logger the warning is dropped. The text goes through "%s" so that a percent sign
    // in it is not taken as a format.
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_GAPL, LOG::ILogger::GEO, number, "%s", text);
}

Approx_evaluator criterion_without_camera(const SCENE::Approx& record)
{
    return Approx_evaluator(record);
}

} // namespace

Vector3f transform_point(const Matrix4x4d& m, const Vector3f& p)
{
    double v[4];
    // The point is a row vector and the translation sits in row 3: with (5, 0, 0) there, (1, 2, 3)
    // becomes (6, 2, 3).
    for (int j = 0; j < 4; ++j)
        v[j] = double(p.x) * m(0, j) + double(p.y) * m(1, j) + double(p.z) * m(2, j) + m(3, j);
    // A w of 1 needs no division and a w of 0 allows none, so in both cases the coordinates are
    // returned as they are.
    if (v[3] != 0.0 && v[3] != 1.0)
        return Vector3f(float(v[0] / v[3]), float(v[1] / v[3]), float(v[2] / v[3]));
    return Vector3f(float(v[0]), float(v[1]), float(v[2]));
}

// m_leaf points at an accessor that belongs to m_scene, so m_scene has to be initialised first.
// set_leaf moves this accessor through the scene and leaves the pointer alone.
Gap_context::Gap_context(DB::Transaction* transaction, DB::Tag scene)
    : m_transaction(transaction), m_scene(scene, transaction),
      m_leaf(&m_scene.get_leaf_object(
          TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, TRAVERSE::Leaf_id::NO_LEAF))),
      // Never left undefined: without a camera, object space stands in for camera space.
      m_obj2cam(Matrix4x4d::identity())
{
    m_object.set(DB::Typed_tag<SCENE::Object>(DB::Tag()), transaction);
}

// The object-to-camera matrix is not updated here, so set_obj2cam_transform has to be called again
// after changing the leaf.
bool Gap_context::set_leaf(const unsigned& leaf)
{
    const TRAVERSE::Leaf_object* record =
        m_scene.get_leaf_object(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, leaf)).get_record();
    // An unknown leaf also clears the object, so that the previous leaf's geometry cannot be used
    // by mistake.
    if (!record) {
        m_leaf_index = 0xFFFFFFFFu;
        m_object.set(DB::Typed_tag<SCENE::Object>(DB::Tag()), m_transaction);
        return false;
    }
    m_leaf_index = leaf;
    m_object.set(DB::Typed_tag<SCENE::Object>(record->m_geometry_tag), m_transaction);
    return true;
}

const char* Gap_context::get_object_name() const
{
    const TRAVERSE::Leaf_object* leaf = get_leaf_record();
    if (!leaf || !m_transaction)
        return nullptr;
    return m_transaction->tag_to_name(leaf->m_tag);
}

DB::Tag Gap_context::get_dual_tag() const
{
    const TRAVERSE::Leaf_object* leaf = get_leaf_record();
    return leaf ? leaf->m_dual_graph : DB::Tag();
}

unsigned Gap_context::get_nmaterial() const
{
    const TRAVERSE::Leaf_object* leaf = get_leaf_record();
    return leaf ? leaf->m_materials.m_material_count : 0;
}

// Answers for the object as a whole: a non-empty function list is enough, even if the entry of a
// given material is zero.
bool Gap_context::has_displacement() const
{
    const TRAVERSE::Leaf_object* leaf = get_leaf_record();
    return leaf && !leaf->m_materials.m_functions[0].empty();
}

bool Gap_context::has_displacement(unsigned material) const
{
    if (!has_displacement())
        return false;
    const TRAVERSE::Leaf_object* leaf = get_leaf_record();
    const std::vector<uint32_t>& list = leaf->m_materials.m_functions[0];
    const unsigned count = leaf->m_materials.m_material_count;
    // A material outside the count or the list falls back to entry 0, which exists because the
    // list was found non-empty above. With the list {0, 4} and two materials, material 1 is
    // displaced, while 0 and 5 are not.
    const uint32_t entry = material < count && material < list.size() ? list[material] : list[0];
    // A non-zero index names the function's leaf; a leaf the scene does not hold gives the
    // displacer no shader, and the vertices stay where they are.
    return entry != 0;
}

void Gap_context::set_obj2cam_transform(const Matrix4x4d& world_to_camera)
{
    // Without a leaf the object is taken to be in world space already.
    const Matrix4x4d object_to_world =
        get_leaf_record() ? m_leaf->get_obj2world() : Matrix4x4d::identity();
    m_obj2cam = TRAVERSE::multiply(object_to_world, world_to_camera);
    m_has_obj2cam = true;
}

Vector3f Gap_context::transform_to_world_space(const Vector3f& p) const
{
    return transform_point(get_leaf_record() ? m_leaf->get_obj2world() : Matrix4x4d::identity(),
                           p);
}

const TRAVERSE::Scene_leaf_camera* Gap_context::open_camera_leaf(
    DB::Access<TRAVERSE::Scene_leaf_camera>* access) const
{
    const DB::Tag tag = m_scene.get_scene().m_camera;
    if (!tag.is_valid())
        return nullptr;
    const TRAVERSE::Scene_leaf_camera* leaf =
        access->set(DB::Typed_tag<TRAVERSE::Scene_leaf_camera>(tag), m_transaction);
    return leaf && !access->is_empty_stand_in() ? leaf : nullptr;
}

Default_gap_context::Default_gap_context(DB::Transaction* transaction, DB::Tag scene,
                                         unsigned leaf)
    : Gap_context(transaction, scene), m_view(transaction)
{
    set_leaf(leaf);
    const SCENE::Approx& fallback = default_approx();
    const TRAVERSE::Leaf_object* leaf_record = get_leaf_record();
    // With no leaf this is the parametric fallback, so view_length is false and no warning
    // follows.
    const SCENE::Approx own = leaf_record ? leaf_record->m_approx : fallback;
    const uint32_t kind = m_object.get_ptr() ? m_object->get_class_id() : 0;
    const bool view_length = own.method == SCENE::Approx::LENGTH_PIXEL;
    SCENE::Approx surface = own;
    bool refused = false;
    // The object's own record is replaced by the fallback in three cases: triangle objects without
    // displacement, objects with no record of their own, and view length on anything but
    // Object_ffs.
    if ((kind == SCENE::Object_tri::CLASS_ID || kind == SCENE::Object_triquad::CLASS_ID) &&
        !has_displacement()) {
        surface = fallback;
        refused = true;
    } else if (!leaf_record || !leaf_record->m_has_approx) {
        surface = fallback;
        refused = true;
    } else if (view_length && kind != SCENE::Object_ffs::CLASS_ID) {
        surface = fallback;
        refused = true;
    }
    // Only a dropped view-length record is reported; the other replacements are silent.
    if (refused && view_length)
        warn(2, "Fine view length approximation is not yet supported.");
    SCENE::Approx curve = fallback;
    if (kind == SCENE::Object_ffs::CLASS_ID && leaf_record && leaf_record->m_has_approx_curve)
        curve = leaf_record->m_approx_curve;

    // Only view length needs the camera, so the usual case ends here with the matrix still the
    // identity and m_has_obj2cam not set by this constructor.
    if (surface.method != SCENE::Approx::LENGTH_PIXEL &&
        curve.method != SCENE::Approx::LENGTH_PIXEL) {
        m_approx = criterion_without_camera(surface);
        m_approx_curve = criterion_without_camera(curve);
        return;
    }
    DB::Access<TRAVERSE::Scene_leaf_camera> camera_leaf;
    DB::Access<CAMERA::Camera> camera;
    // Opened on an empty tag first, so that the access can be tested and passed on even if no
    // camera turns up.
    camera.set(DB::Typed_tag<CAMERA::Camera>(DB::Tag()), transaction);
    if (const TRAVERSE::Scene_leaf_camera* found = open_camera_leaf(&camera_leaf)) {
        set_obj2cam_transform(found->m_camera.m_world2obj);
        camera.set(DB::Typed_tag<CAMERA::Camera>(found->m_camera.m_tag), transaction);
        if (camera.get_ptr()) {
            View view(camera);
            m_view = view;
        }
    } else {
        warn(3, "Fine view length approximation inside an assembly is not supported.");
        // Both criteria are reset, including one that was not view length itself.
        surface = fallback;
        curve = fallback;
    }
    m_approx = surface.method == SCENE::Approx::LENGTH_PIXEL ? Approx_evaluator(camera, surface)
                                                             : criterion_without_camera(surface);
    m_approx_curve = curve.method == SCENE::Approx::LENGTH_PIXEL ? Approx_evaluator(camera, curve)
                                                                 : criterion_without_camera(curve);
}

// Works without a scene or a leaf, so the matrix is taken from the caller instead of being
// computed, and the curve criterion is the default one. The unnamed tag is not used.
Default_gap_context::Default_gap_context(const DB::Access<SCENE::Object>& object,
                                         const SCENE::Approx& approx, const Matrix4x4d& obj2cam,
                                         DB::Tag, const DB::Access<CAMERA::Camera>* camera)
    : Gap_context(object.get_transaction(), DB::Tag()), m_view(object.get_transaction())
{
    m_obj2cam = obj2cam;
    m_has_obj2cam = true;
    m_object.set(DB::Typed_tag<SCENE::Object>(object.get_tag()), object.get_transaction());
    m_approx_curve = criterion_without_camera(default_approx());
    // A view-length record that comes without a camera takes the other branch and keeps its
    // constant unscaled.
    if (approx.method == SCENE::Approx::LENGTH_PIXEL && camera && camera->get_ptr()) {
        View view(*camera);
        m_view = view;
        m_approx = Approx_evaluator(*camera, approx);
    } else {
        m_approx = criterion_without_camera(approx);
    }
}

Dynamic_region_context::Dynamic_region_context(DB::Transaction* transaction, DB::Tag scene,
                                               unsigned leaf)
    : Gap_context(transaction, scene)
{
    set_leaf(leaf);
    DB::Access<TRAVERSE::Scene_leaf_camera> camera_leaf;
    if (const TRAVERSE::Scene_leaf_camera* found = open_camera_leaf(&camera_leaf)) {
        DB::Access<CAMERA::Camera> camera(DB::Typed_tag<CAMERA::Camera>(found->m_camera.m_tag),
                                          transaction);
        set_obj2cam_transform(found->m_camera.m_world2obj);
        // The evaluator keeps only numbers derived from the camera, so the local camera access may
        // close at the end of this block.
        m_approx = Camera_dist_approx_evaluator(camera, get_approx_settings().dynamic_region_size);
    } else {
        // The criterion and the matrix keep their initial values in this case; the context is
        // still constructed.
        warn(4, "Dynamic-regions inside an assembly are not supported.");
    }
}

} // namespace GAPLIB
} // namespace QV
