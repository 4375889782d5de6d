/*
 * Produces the mesh of one region, or of a whole object when the face list is empty, and the
 * texture derivatives that go with it. Execute either runs a tessellator chosen by the
 * approximation or, for an unrefined whole object, triangulates, welds and conforms the source.
 * Region meshes may carry an on-demand derivative attribute; when read, it finds the job that made
 * its mesh and calls back into compute_derivatives, which repeats the tessellator's numbering to
 * bring in the faces around the region. That callback relies on the same scene, leaf and faces
 * giving the same vector order as in execute.
 */
#include "geometry/triqreg/triqreg_tess_job.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "db/core/transaction.h"
#include "geometry/displace/displace_displacer.h"
#include "geometry/gaplib/gaplib_settings.h"
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_derivatives.h"
#include "geometry/topology/topology_dual.h"
#include "geometry/triqreg/triqreg_border.h"
#include "geometry/triangulate/triangulate.h"
#include "geometry/triqtess/triqtess_adaptive.h"
#include "geometry/triqtess/triqtess_screen_space.h"
#include "geometry/triqtess/triqtess_tessellator.h"
#include "scene/element/access_object.h"
#include "scene/element/scene_object_tri.h"

#include <cmath>
#include <memory>

namespace QV {
namespace TRIQREG {

namespace {

// These share the module and category of the subdivision job's warnings, which use 4 and 5.
enum { WARN_ABORTED = 1, WARN_DIST_RATIO = 2 };

std::unique_ptr<TRIQTESS::Tessellator> create_tessellator(const SCENE::Access_object<SCENE::Object_tri>& object,
                                                          const GAPLIB::Default_gap_context& context,
                                                          bool whole_object)
{
    // PARAMETRIC always gives a Parametric_tessellator. compute_derivatives depends on this for a
    // static_cast, so keep the two in step.
    const SCENE::Approx& approx = context.get_approx();
    if (approx.method == SCENE::Approx::PARAMETRIC)
        return std::unique_ptr<TRIQTESS::Tessellator>(
            new TRIQTESS::Parametric_tessellator(object, context, whole_object));
    // The warning does not end the choice: a dist-ratio approximation goes on to the object-space
    // tessellator at the end.
    if (approx.method == SCENE::Approx::DIST_RATIO && LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_TRIR, LOG::ILogger::GEO, WARN_DIST_RATIO,
                              "dist-ratio approximation not yet supported");
    // Without a camera there is no window to measure in; object-space lengths are then finer
    // than asked for near the camera, never coarser.
    if (approx.method == SCENE::Approx::LENGTH_PIXEL && context.m_view.m_camera.get_ptr())
        return std::unique_ptr<TRIQTESS::Tessellator>(
            new TRIQTESS::Screen_space_tessellator(object, context, whole_object));
    return std::unique_ptr<TRIQTESS::Tessellator>(
        new TRIQTESS::Object_space_tessellator(object, context, whole_object));
}

// The faces around the region tessellated into border, which numbers its vectors on from the
// region's; false when the region has no faces, the graph cannot be read or nothing touches it.
bool get_region_border_tessellation(DB::Tag dual_tag, const CONT::Array<uint32_t>& faces,
                                    TRIQTESS::Tessellator* tessellator, SCENE::Object_tri* border_mesh,
                                    Region_border* border)
{
    // The tessellator must already have handled the region, since the border continues its vector
    // numbering. An empty face list means the whole object, which has no neighbours to collect.
    const SCENE::Object_tri* base = tessellator->get_base().get_ptr();
    if (!base || faces.size() == 0 || !dual_tag.is_valid())
        return false;
    DB::Access<TOPOLOGY::Dual_tri> dual(DB::Typed_tag<TOPOLOGY::Dual_tri>(dual_tag),
                                        tessellator->get_base().get_transaction());
    if (!dual.get_ptr())
        return false;
    collect_base_border_faces(*base, *dual.get_ptr(), faces.data(), uint32_t(faces.size()), border);
    if (border->faces.empty())
        return false;
    // The flags hold the border triangles' entries first and the quads' after them. With 3
    // triangles and 5 flags, the quad flags start at entry 3; with 3 flags there are none and the
    // pointer is null.
    const uint8_t* quad_flags =
        border->flags.size() > border->triangles ? border->flags.data() + border->triangles : nullptr;
    // The switch comes before the run so that the output goes to border_mesh, which the caller
    // owns and which must outlive this use of the tessellator.
    tessellator->switch_to_border_tessellation(border_mesh);
    tessellator->run_border_tessellation(border->faces.data(), uint32_t(border->faces.size()), border->flags.data(),
                                         quad_flags);
    tessellator->dump_tessellation(false);
    return true;
}

// Moves the mesh's vectors by the displacement shaders of the object's materials. With the
// tessellation of the neighbouring faces as border, the derivatives the shaders see, and those
// left on the mesh, agree with the neighbouring regions'.
void displace(const GAPLIB::Default_gap_context& context, SCENE::Object_tri* mesh, ATTR::Attribute* derivatives,
              SCENE::Object_tri* border)
{
    DB::Transaction* transaction = context.get_transaction();
    const SCENE::Access_object<SCENE::Object_tri> access(mesh, transaction);
    const SCENE::Access_object<SCENE::Object> any(access);
    // Computed ahead of the displacer because the shaders read derivatives while the vectors still
    // have their old positions. Without a border nothing is computed here.
    if (derivatives && border)
        GEOLIB::compute_derivatives(any, derivatives, border);
    DISPLACE::Mesh_displacer displacer(context, transaction);
    displacer.displace(access, mesh, border);
    displacer.dump_max_displace_message();
    // The vectors have moved, so the values from before displacement no longer fit the surface and
    // are computed again.
    if (derivatives && border)
        GEOLIB::compute_derivatives(any, derivatives, border);
}

// For the parametric method this is the exact opposite of asks_for_refinement: 0.7 truncates to 0
// and is base only, 1.2 truncates to 1 and is not, and NaN or infinity count as base only. It is
// false for the rest of the methods, even for a length that asks for no refinement.
bool is_base_only(const SCENE::Approx& approx)
{
    return approx.method == SCENE::Approx::PARAMETRIC && !(std::isfinite(approx.const_u) && std::trunc(approx.const_u) != 0);
}

// The derivative attribute a region's mesh gets: none when it has one, when the object brings
// explicit derivatives or has no two-coordinate first texture space.
ATTR::Attribute* derivative_attribute(const SCENE::Access_object<SCENE::Object_tri>& object,
                                      const SCENE::Object_tri& result, bool region)
{
    if (result.get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS))
        return nullptr;
    // An on-demand attribute on the object does not count as explicit derivatives, so the result
    // still gets one of its own in that case.
    const ATTR::Attribute* own = object.get_attribute(SCENE::ATTR_OBJ_DERIVS, true, false);
    if (own && !own->is_type_of(SCENE::Attribute_object_on_demand::CLASS_ID))
        return nullptr;
    const ATTR::Attribute* texture = object.get_attribute(SCENE::ATTR_TEXTURE_0, true, true);
    if (!texture || texture->get_arraysize() <= 1)
        return nullptr;
    // The region kind brings in neighbouring faces when its values are computed; a whole object
    // has no neighbours and takes the plain kind. The caller must attach the new attribute, which
    // hands over its ownership.
    if (region)
        return new Triquad_region_deriv_attr;
    return new GEOLIB::Triquad_deriv_attr;
}

} // namespace

// Decides whether a job without faces is tessellated at all. A parametric value of 0.9 truncates
// to 0 and gives false, while 1 gives true. A 3D length of exactly 1e36f gives false, and methods
// not named here give true.
bool asks_for_refinement(const SCENE::Approx& approx)
{
    if (approx.method == SCENE::Approx::PARAMETRIC)
        return std::isfinite(approx.const_u) && std::trunc(approx.const_u) != 0;
    if (approx.method == SCENE::Approx::LENGTH_3D)
        return approx.const_u != 1e36f;
    return true;
}

Triquad_tess_job::Triquad_tess_job(const GAPLIB::Default_gap_context& context, const uint32_t* primitives,
                                   uint32_t count)
{
    m_scene_tag = context.m_scene.get_scene_tag();
    m_leaf_index = context.m_leaf_index;
    const SCENE::Object* object = context.m_object.get_ptr();
    // For an object that is not a mesh the count is 0 and each primitive is stored as a quad
    // reference. That does no harm, as execute returns an empty mesh before it looks at the faces.
    const uint32_t ntri = object && object->is_type_of(SCENE::Object_tri::CLASS_ID)
                              ? static_cast<const SCENE::Object_tri*>(object)->get_tri_count()
                              : 0;
    m_faces.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t p = primitives[i];
        // With 10 triangles, primitive 7 stays 7, and primitive 12 is quad 2, stored as
        // 0x80000002.
        m_faces.push_back(p < ntri ? p : ((p - ntri) | QUAD_BIT));
    }
}

const SERIAL::Serializable* Triquad_tess_job::serialize(SERIAL::Serializer* serializer) const
{
    Leaf_object_job::serialize(serializer);
    serializer->write(m_faces);
    return this + 1;
}

SERIAL::Serializable* Triquad_tess_job::deserialize(SERIAL::Deserializer* deserializer)
{
    Leaf_object_job::deserialize(deserializer);
    // The array reader checks the count against the bytes left before making room.
    deserializer->read(&m_faces);
    return this + 1;
}

// Counts a quad as two triangles by adding the quads once more to a base that already holds them.
// A mesh of 10 triangles and 4 quads has base 14 and gives 18. Only the parametric method scales
// the figure; for the others it is the unrefined count.
uint32_t Triquad_tess_job::get_ntri(const GAPLIB::Default_gap_context& context) const
{
    const SCENE::Object* object = context.m_object.get_ptr();
    if (!object || !object->is_type_of(SCENE::Object_tri::CLASS_ID))
        return 0;
    const SCENE::Object_tri* mesh = static_cast<const SCENE::Object_tri*>(object);
    const bool triquad = object->is_type_of(SCENE::Object_triquad::CLASS_ID);
    // The sums are 64 bits wide so that they can pass 32 bits before the cap at the end.
    uint64_t base = m_faces.size() ? m_faces.size() : mesh->get_tri_count();
    uint64_t quads = 0;
    if (triquad) {
        if (m_faces.size()) {
            for (uint64_t i = 0; i < m_faces.size(); ++i)
                quads += (m_faces[i] & QUAD_BIT) ? 1 : 0;
        } else {
            quads = static_cast<const SCENE::Object_triquad*>(mesh)->get_quad_corners().size() / 4;
            base += quads;
        }
    }
    const SCENE::Approx& approx = context.get_approx();
    uint64_t n = base + quads;
    if (approx.method == SCENE::Approx::PARAMETRIC) {
        bool clamped = false;
        const uint32_t level = TRIQTESS::parametric_level(approx.const_u, &clamped);
        // Each level splits a triangle into four, hence two bits per level: 18 triangles at level
        // 2 become 18 << 4 = 288.
        n <<= 2 * level;
    }
    return uint32_t(std::min<uint64_t>(n, 0xFFFFFFFFu));
}

DB::Element_base* Triquad_tess_job::execute(DB::Transaction* transaction) const
{
    // Checked before the context is built, because the context looks up the scene and leaf through
    // this transaction.
    if (!transaction || !transaction->is_open()) {
        if (LOG::mod_log)
            LOG::mod_log->warning(SYSTEM::M_TRIR, LOG::ILogger::GEO, WARN_ABORTED,
                                  "Invalid transaction: aborted triquad tessellation job with leaf index %d",
                                  int(m_leaf_index));
        return new SCENE::Object_tri;
    }
    GAPLIB::Default_gap_context context(transaction, m_scene_tag, m_leaf_index);
    const SCENE::Object* source = context.m_object.get_ptr();
    if (!source || !source->is_type_of(SCENE::Object_tri::CLASS_ID))
        return new SCENE::Object_tri;
    SCENE::Access_object<SCENE::Object_tri> object(context.m_object.get_tag(), transaction);
    const SCENE::Object_tri* mesh = object.get_ptr();
    if (!mesh)
        return new SCENE::Object_tri;

    // A job with faces takes this branch even when no refinement is asked for, since its result
    // must hold just those faces. An empty list tells the tessellator to cover the whole object.
    if (m_faces.size() || asks_for_refinement(context.get_approx())) {
        std::unique_ptr<TRIQTESS::Tessellator> tessellator = create_tessellator(object, context, m_faces.size() == 0);
        tessellator->run(m_faces.data(), uint32_t(m_faces.size()));
        std::unique_ptr<SCENE::Object_tri> result(tessellator->dump_tessellation(false));
        if (!result) {
            // Nothing refined: the region's base faces stand as they are.
            TRIQTESS::Parametric_tessellator base(object, 0, m_faces.size() == 0);
            base.run(m_faces.data(), uint32_t(m_faces.size()));
            result.reset(base.dump_tessellation(false));
        }
        // Even the level 0 run may give no mesh; the job still has to return an element.
        if (!result)
            return new SCENE::Object_tri;
        // The result owns the attribute once it is attached, and derivs stays as a plain pointer
        // for the displacement step below.
        ATTR::Attribute* derivs = derivative_attribute(object, *result, m_faces.size() != 0);
        if (derivs)
            result->get_attributes().attach(ATTR::Attribute_ptr(derivs));
        if (context.has_displacement()) {
            SCENE::Object_tri border_mesh;
            Region_border border;
            // Uses the tessellator that ran for the region, as it holds the numbering the border
            // has to continue. For a whole object the face list is empty and this returns false.
            const bool has_border =
                get_region_border_tessellation(context.get_dual_tag(), m_faces, tessellator.get(), &border_mesh, &border);
            displace(context, result.get(), derivs, has_border ? &border_mesh : nullptr);
            // Without neighbouring faces the plain computation gives the same values.
            if (derivs && !has_border && derivs->is_type_of(Triquad_region_deriv_attr::CLASS_ID)) {
                // From here derivs must no longer be used, because the attribute it points to has
                // been taken off the mesh.
                result->get_attributes().detach(SCENE::ATTR_OBJ_DERIVS);
                result->get_attributes().attach(ATTR::Attribute_ptr(new GEOLIB::Triquad_deriv_attr));
            }
        }
        return result.release();
    }

    // Whole object without refinement. While the steps run, object is moved on to the newest
    // intermediate mesh, so that each step reads what the one before it made; mesh keeps pointing
    // at the source.
    std::unique_ptr<SCENE::Object_tri> result;
    if (mesh->is_type_of(SCENE::Object_triquad::CLASS_ID)) {
        SCENE::Access_object<SCENE::Object_triquad> triquad(context.m_object.get_tag(), transaction);
        result.reset(TRIANGULATE::Triangulate_module::triangulate_triquad(triquad));
        if (result)
            object.set(result.get());
    }
    // Welding reads the triangulated mesh if there is one, otherwise the source.
    if (GAPLIB::get_approx_settings().enable_vertex_welding) {
        std::unique_ptr<SCENE::Object_tri> welded(GEOLIB::Geolib_module::weld_mesh(object));
        if (welded) {
            // The assignment frees the triangulated mesh that object may still refer to, so object
            // has to be set to the welded one before it is read again.
            result = std::move(welded);
            object.set(result.get());
        }
    }
    // Neither triangulated nor welded, so the result borrows its vectors by tag. If the source
    // borrows its own, the result names that same origin and does not form a chain through the
    // source.
    if (!result) {
        const DB::Tag parent = mesh->get_vector_source();
        result.reset(new SCENE::Object_tri(parent.is_valid() ? parent : context.m_object.get_tag()));
    }
    // Bounds and maximum displacement come from the source element, as the new mesh does not have
    // them yet.
    result->set_bbox(mesh->get_bbox());
    result->set_bbox_m(mesh->get_bbox_m());
    result->set_max_displace(mesh->get_max_displace());
    GEOLIB::Geolib_module::make_hw_conform(object, result.get(), context.get_nmaterial());
    // Two corners or fewer cannot make a triangle, which means the conforming step left none; they
    // are then copied from the mesh object refers to now.
    if (result->get_corner_count() <= 2)
        GEOLIB::Geolib_module::copy_triangles(object, result.get());
    if (context.has_displacement()) {
        // The result moves vectors it would otherwise share with the source.
        if (result->get_vector_source().is_valid())
            GEOLIB::Geolib_module::unparent(SCENE::Access_object<SCENE::Object>(object), result.get(), 0);
        // There is no border for a whole object, so displace leaves any derivative attribute as it
        // is.
        displace(context, result.get(), result->get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS), nullptr);
    }
    return result.release();
}

// Two ways lead to the result. Refined or displaced regions need the neighbouring faces
// tessellated as well, and the derivatives are computed with that border mesh. Undisplaced base
// faces take the cheaper way: sum the region's face derivatives, add those of the neighbouring
// base faces and average at the end.
void Triquad_tess_job::compute_derivatives(const SCENE::Access_object<SCENE::Object>& mesh,
                                           SCENE::Attribute_object_on_demand* attribute) const
{
    DB::Transaction* transaction = mesh.get_transaction();
    if (!transaction || !attribute || !mesh.get_ptr())
        return;
    GAPLIB::Default_gap_context context(transaction, m_scene_tag, m_leaf_index);
    const SCENE::Object* source = context.m_object.get_ptr();
    // The leaf no longer gives a mesh to take neighbours from, so the mesh's own faces have to do.
    if (!source || !source->is_type_of(SCENE::Object_tri::CLASS_ID)) {
        GEOLIB::compute_derivatives(mesh, attribute, nullptr);
        return;
    }
    SCENE::Access_object<SCENE::Object_tri> object(context.m_object.get_tag(), transaction);
    if (!object.get_ptr()) {
        GEOLIB::compute_derivatives(mesh, attribute, nullptr);
        return;
    }
    std::unique_ptr<TRIQTESS::Tessellator> tessellator = create_tessellator(object, context, m_faces.size() == 0);
    // True only for the parametric method, for which create_tessellator returns a
    // Parametric_tessellator; the cast below rests on that. Base faces need just their vectors
    // numbered, not a full run.
    const bool base_only = is_base_only(context.get_approx());
    if (base_only)
        static_cast<TRIQTESS::Parametric_tessellator*>(tessellator.get())
            ->add_base_vectors(m_faces.data(), uint32_t(m_faces.size()));
    else
        tessellator->run(m_faces.data(), uint32_t(m_faces.size()));
    // The output numbering is all that is needed of the run.
    tessellator->clear_tessellation();
    Region_border border;
    if (!base_only || context.has_displacement()) {
        SCENE::Object_tri border_mesh;
        const bool has_border =
            get_region_border_tessellation(context.get_dual_tag(), m_faces, tessellator.get(), &border_mesh, &border);
        if (has_border && context.has_displacement()) {
            // The border moves as the neighbouring regions' meshes did, so that the derivatives
            // along the region's edge are those of the displaced surface.
            GEOLIB::compute_derivatives(mesh, attribute, &border_mesh);
            // The border's vectors are numbered on from the region's, so the region's vector count
            // is where the border's own begin: with 100 region vectors, first is 100. The region's
            // vectors were already displaced in execute and must not move twice.
            const unsigned int first = unsigned(mesh.get_vectors().size());
            DISPLACE::Mesh_displacer displacer(context, transaction);
            displacer.displace_vectors(SCENE::Access_object<SCENE::Object_tri>(&border_mesh, transaction), &border_mesh,
                                       first);
        }
        // After a displacement this replaces the values computed above, now with the border in its
        // moved position.
        GEOLIB::compute_derivatives(mesh, attribute, has_border ? &border_mesh : nullptr);
        return;
    }
    // Base faces only: each border face adds its own derivative to the region vectors it
    // shares, found through the base-to-output map.
    std::vector<unsigned int> counts(mesh.get_vectors().size(), 0);
    // Leaves sums, not averages, in the attribute and the number of contributing faces per vector
    // in counts, so that border faces can still be added to both.
    if (!GEOLIB::init_and_add_face_derivatives(mesh, attribute, &counts))
        return;
    const SCENE::Object_tri* base = object.get_ptr();
    if (!m_faces.size() || !context.get_dual_tag().is_valid())
        return;
    DB::Access<TOPOLOGY::Dual_tri> dual(DB::Typed_tag<TOPOLOGY::Dual_tri>(context.get_dual_tag()), transaction);
    // The attribute holds two three-component vectors per mesh vector, as the constructor of
    // Triquad_region_deriv_attr declares.
    qv::math::Vector<float, 3>* values = reinterpret_cast<qv::math::Vector<float, 3>*>(attribute->set_values(0));
    if (dual.get_ptr() && values) {
        collect_base_border_faces(*base, *dual.get_ptr(), m_faces.data(), uint32_t(m_faces.size()), &border);
        const ATTR::Attribute* texture = object.get_attribute(SCENE::ATTR_TEXTURE_0, true, true);
        const std::vector<SCENE::Vector3>& positions = object.get_vectors();
        if (texture && texture->get_values(0)) {
            const float* uv = reinterpret_cast<const float*>(texture->get_values(0));
            const uint32_t stride = texture->get_arraysize();
            // Counted in floats, not entries: 50 entries of 3 coordinates give 150.
            const size_t uv_count = size_t(texture->get_listsize()) * stride;
            // Border faces name vectors of the base mesh, while values and counts follow the
            // region's output order; this map leads from the first to the second.
            const std::vector<uint32_t>& remap = tessellator->get_base_to_output();
            const std::vector<uint32_t>* quads = base->is_type_of(SCENE::Object_triquad::CLASS_ID)
                                                     ? &static_cast<const SCENE::Object_triquad*>(base)->get_quad_corners()
                                                     : nullptr;
            for (uint32_t face : border.faces) {
                const uint32_t index = face & ~QUAD_BIT;
                if (face & QUAD_BIT) {
                    // A reference past the end of the quad list, or a quad reference on a mesh
                    // without quads, is skipped. Quad 2 needs corners 8 to 11.
                    if (!quads || 4 * size_t(index) + 3 >= quads->size())
                        continue;
                    const uint32_t* q = &(*quads)[4 * size_t(index)];
                    // The quad is split along the diagonal from corner 0 to corner 2, and both
                    // halves keep its winding. Corners 0 and 2 thus get a contribution from each
                    // half.
                    const uint32_t first[3] = {q[0], q[1], q[2]}, second[3] = {q[0], q[2], q[3]};
                    add_face_derivatives(first, positions.data(), positions.size(), uv, uv_count, stride, values,
                                         &counts, &remap);
                    add_face_derivatives(second, positions.data(), positions.size(), uv, uv_count, stride, values,
                                         &counts, &remap);
                } else if (3 * size_t(index) + 2 < base->get_corners().size()) {
                    add_face_derivatives(&base->get_corners()[3 * size_t(index)], positions.data(), positions.size(),
                                         uv, uv_count, stride, values, &counts, &remap);
                }
            }
        }
    }
    // Has to wait until the border faces have been added, otherwise vectors on the region's edge
    // would be averaged over the region's own faces alone.
    GEOLIB::average_derivatives(counts, values);
}

// Two vectors per mesh vector, dP/du and dP/dv.
Triquad_region_deriv_attr::Triquad_region_deriv_attr()
    : Attribute_object_on_demand(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, SCENE::OBJ_PER_VECTOR)
{
}

void Triquad_region_deriv_attr::dump() const
{
    Attribute_object_on_demand::dump();
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_TRIR, LOG::ILogger::DB, "is derivative for Object_tri(quad) region.");
}

// Finds the job through the database info of the mesh's tag. A mesh without a valid tag, or one
// made by a job of a different class, has no region to ask about and takes the plain computation.
void Triquad_region_deriv_attr::compute_values(const SCENE::Access_object<SCENE::Object>& mesh)
{
    DB::Access<SCENE::Object> element(DB::Typed_tag<SCENE::Object>(mesh.get_tag()), mesh.get_transaction());
    const DB::Info* info = mesh.get_tag().is_valid() ? element.get_info() : nullptr;
    const DB::Job_base* job = info ? info->get_job() : nullptr;
    // The exact class id is what makes the static_cast below valid.
    if (job && job->get_class_id() == Triquad_tess_job::CLASS_ID) {
        static_cast<const Triquad_tess_job*>(job)->compute_derivatives(mesh, this);
        return;
    }
    GEOLIB::compute_derivatives(mesh, this, nullptr);
}

// The constructor copies the primitive numbers into the job, so the array need only last for this
// call. The caller takes over the new job.
SCHED::Job* Triquad_tess_job_creator::create(const GAPLIB::Default_gap_context& context, const uint32_t* primitives,
                                             uint32_t count) const
{
    Triquad_tess_job* job = new Triquad_tess_job(context, primitives, count);
    job->set_isshared(true);
    job->set_islocal(true);
    return job;
}

} // namespace TRIQREG
} // namespace QV
