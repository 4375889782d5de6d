/*
 * Computes bounds of single faces, at rest and along their motion, and makes a standalone copy of
 * a mesh. Both bounding functions resolve a face number to its corners through the same helper and
 * then grow a box that the caller supplies, optionally in a transformed space. Bad face or corner
 * numbers add nothing to the box. The copy carries over corners, materials, boxes and displacement
 * bound, so it can stand in for the mesh it came from.
 */
#include "geometry/triqreg/triqreg_bbox.h"

#include "geometry/gaplib/gaplib_gap_context.h"
#include "geometry/geolib/geolib.h"
#include "geometry/geolib/geolib_attr_creator.h"
#include "scene/element/access_object.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace QV {
namespace TRIQREG {

namespace {

// Only grows the box, so the caller must start it either inverted or with bounds it wants to keep.
// The point is transformed before it is compared, which gives a tighter box than transforming a
// finished one. A null transform leaves the point in the mesh's own space.
void extend(GAP::Bbox3f* box, const SCENE::Vector3& p, const GAP::Matrix4x4d* transform)
{
    GAPLIB::Vector3f q(p.x, p.y, p.z);
    if (transform)
        q = GAPLIB::transform_point(*transform, q);
    for (int a = 0; a < 3; ++a) {
        box->min[a] = std::min(box->min[a], q[a]);
        box->max[a] = std::max(box->max[a], q[a]);
    }
}

} // namespace

// Yields null for a missing set, a missing motion attribute or one of another class;
// add_motion_bbox() accepts that null and then adds nothing. The result points at the attribute
// found in the set and is not a copy.
const SCENE::Attribute_object* get_motion_attribute(const ATTR::Attribute_set* attributes)
{
    if (!attributes)
        return nullptr;
    const ATTR::Attribute* motion = attributes->lookup(SCENE::ATTR_OBJ_MOTION);
    return motion && motion->is_type_of(SCENE::Attribute_object::CLASS_ID)
               ? static_cast<const SCENE::Attribute_object*>(motion)
               : nullptr;
}

// The top bit of a face number selects the quads and the other bits index them: 0x80000002 is quad
// 2, with corners 8 to 11 of the quad array. Returns 4 or 3, or 0 for a face the mesh does not
// have, in which case the output array is not written.
uint32_t face_corners(const SCENE::Object_tri& mesh, uint32_t face, uint32_t corners[4])
{
    if (face & 0x80000000u) {
        if (!mesh.is_type_of(SCENE::Object_triquad::CLASS_ID))
            return 0;
        const auto& quads = static_cast<const SCENE::Object_triquad&>(mesh).get_quad_corners();
        // Held in 64 bits so that multiplying by 4 cannot wrap.
        const uint64_t q = face & 0x7FFFFFFFu;
        if (q >= quads.size() / 4)
            return 0;
        for (int c = 0; c < 4; ++c)
            corners[c] = quads[4 * q + c];
        return 4;
    }
    const auto& tris = mesh.get_corners();
    if (uint64_t(face) >= tris.size() / 3)
        return 0;
    for (int c = 0; c < 3; ++c)
        corners[c] = tris[3 * uint64_t(face) + c];
    return 3;
}

// Corner numbers past the vectors are skipped one by one, so the valid corners of such a face
// still count.
void add_bbox(GAP::Bbox3f* box, const SCENE::Object_tri& mesh, uint32_t face, const GAP::Matrix4x4d* transform)
{
    uint32_t corners[4];
    const uint32_t n = face_corners(mesh, face, corners);
    const auto& vectors = mesh.get_vectors();
    for (uint32_t c = 0; c < n; ++c)
        if (corners[c] < vectors.size())
            extend(box, vectors[corners[c]], transform);
}

void add_motion_bbox(GAP::Bbox3f* box, const SCENE::Object_tri& mesh, uint32_t face, unsigned steps,
                     const SCENE::Attribute_object* motion, const GAP::Matrix4x4d* transform)
{
    if (!motion)
        return;
    uint32_t corners[4];
    const uint32_t n = face_corners(mesh, face, corners);
    // A value holds as many three-float vectors as its type is long, whatever steps says.
    const size_t value_size = motion->get_type().sizeof_all();
    // With steps = 5 and a value of 24 bytes only 24 / 12 = 2 vectors are read, which keeps the
    // loop inside the value.
    const unsigned held = unsigned(std::min<size_t>(steps, value_size / (3 * sizeof(float))));
    for (uint32_t c = 0; c < n; ++c) {
        const char* value = motion->get_values(corners[c]);
        if (!value)
            continue;
        for (unsigned k = 0; k < held; ++k) {
            SCENE::Vector3 v;
            // The value is raw bytes, so the vector is copied out instead of being read through a
            // cast pointer.
            std::memcpy(&v, value + 12 * size_t(k), sizeof v);
            extend(box, v, transform);
        }
    }
}

// Returns a new mesh that the caller owns, or null if the source is not a triangle mesh.
SCENE::Object_tri* copy_and_unparent(const DB::Access<SCENE::Object>& mesh)
{
    const SCENE::Object* source = mesh.get_ptr();
    if (!source || !source->is_type_of(SCENE::Object_tri::CLASS_ID))
        return nullptr;
    const auto& tri = static_cast<const SCENE::Object_tri&>(*source);
    const bool triquad = source->get_class_id() == SCENE::Object_triquad::CLASS_ID;
    // A mesh that already has a vector source passes that same source on, so the copy does not add
    // another link to the chain.
    const DB::Tag parent = source->get_vector_source().is_valid() ? source->get_vector_source() : mesh.get_tag();
    std::unique_ptr<SCENE::Object_tri> copy(triquad ? new SCENE::Object_triquad(parent)
                                                    : new SCENE::Object_tri(parent));
    SCENE::Access_object<SCENE::Object> object(mesh, mesh.get_transaction());
    GEOLIB::Geolib_module::unparent(object, copy.get(), 0);

    GEOLIB::Prim_attr_creator materials;
    materials.init_base(&source->get_attributes(), triquad);
    // Reads from the source's attributes and writes to the copy's, so the material steps below
    // need both sides set up first.
    materials.init_output(&copy->get_attributes(), triquad);
    const uint32_t triangles = tri.get_tri_count();
    const auto& corners = tri.get_corners();
    copy->edit_corners().reserve(3 * size_t(triangles));
    for (uint32_t t = 0; t < triangles; ++t)
        copy->add_tri(SCENE::Tri{{corners[3 * size_t(t)], corners[3 * size_t(t) + 1], corners[3 * size_t(t) + 2]}});
    // Triangle materials are copied as whole runs in one call, whereas quad materials are appended
    // quad by quad below.
    if (materials.get_base_materials(false))
        materials.copy_triangle_runs(triangles);
    if (triquad) {
        const auto& quads = static_cast<const SCENE::Object_triquad&>(tri).get_quad_corners();
        auto* out = static_cast<SCENE::Object_triquad*>(copy.get());
        const bool runs = materials.get_base_materials(true) != nullptr;
        // The bound drops an incomplete quad at the end: with 10 corners, quads start at 0 and 4
        // only. Dividing q by 4 gives the quad's number for its material.
        for (size_t q = 0; q + 3 < quads.size(); q += 4) {
            out->add_quad(SCENE::Quad{{quads[q], quads[q + 1], quads[q + 2], quads[q + 3]}});
            if (runs)
                materials.append(q / 4, true, true);
        }
    }
    // The faces are unchanged, so the bounds and the largest displacement are taken over without
    // being computed again.
    copy->set_bbox(source->get_bbox());
    copy->set_bbox_m(source->get_bbox_m());
    copy->set_max_displace(source->get_max_displace());
    return copy.release();
}

} // namespace TRIQREG
} // namespace QV
