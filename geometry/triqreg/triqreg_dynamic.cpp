/*
 * Implements the regions a mesh is cut into and the kits they split into on demand. A region names
 * faces of a mesh that is passed in with each call; it can report boxes, tessellate its faces, be
 * serialized or split. A subtree region splits into a kit that follows the encoded shape down to
 * small groups, a group splits into faces, and a face into four sub-faces, which split again
 * without end. Kits point into the face array of the region they came from, so that region must
 * outlive them. Null meshes and faces the mesh does not hold are passed over throughout.
 */
#include "geometry/triqreg/triqreg_dynamic.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "geometry/gaplib/gaplib_gap_context.h"
#include "geometry/triqreg/triqreg_bbox.h"
#include "geometry/triqtess/triqtess_screen_space.h"
#include "geometry/triqtess/triqtess_tessellator.h"
#include "scene/element/access_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace QV {
namespace TRIQREG {

namespace {

const uint32_t QUAD = 0x80000000u;

// Corners of the four children as get_bary numbers: 0 to 2 are the triangle's corners, 3 to 5 the
// midpoints opposite them. Child 3 is the middle one. All children keep the parent's winding, and
// child k < 3 keeps corner k in its place.
const uint8_t tri_child_to_vtx[4][3] = {{0, 5, 4}, {5, 1, 3}, {4, 3, 2}, {3, 4, 5}};
// 0 to 3 are the quad's corners, 4 to 7 the midpoints of the edges starting there, 8 the centre.
// Child k keeps corner k in position k, so the winding and the parameter directions carry over.
const uint8_t quad_child_to_vtx[4][4] = {{0, 4, 8, 7}, {4, 1, 5, 8}, {8, 5, 2, 6}, {7, 8, 6, 3}};

// The type test makes the cast valid; an object of another kind gives null, like an empty access.
const SCENE::Object_tri* mesh_of(const DB::Access<SCENE::Object>& object)
{
    const SCENE::Object* o = object.get_ptr();
    return o && o->is_type_of(SCENE::Object_tri::CLASS_ID) ? static_cast<const SCENE::Object_tri*>(o) : nullptr;
}

// Runs split on a fresh data manager over the mesh and hands its result over; null when the
// access holds no mesh or nothing came out.
template <typename F>
SCENE::Object_tri* tessellate_with(const DB::Access<SCENE::Object>& object, const F& split)
{
    if (!mesh_of(object))
        return nullptr;
    SCENE::Access_object<SCENE::Object_tri> base(object, object.get_transaction());
    if (!base.get_ptr())
        return nullptr;
    TRIQTESS::Data_manager manager(base, false, false);
    split(&manager);
    return manager.dump_tessellation(false);
}

// The faces among these that the mesh holds: a hostile region may name others.
std::vector<uint32_t> held_faces(const SCENE::Object_tri& mesh, const uint32_t* faces, uint32_t count)
{
    // face_corners gives 0 for a face the mesh does not hold. The order and any repeats of the
    // others are kept.
    std::vector<uint32_t> out;
    out.reserve(count);
    uint32_t corners[4];
    for (uint32_t i = 0; i < count; ++i)
        if (face_corners(mesh, faces[i], corners))
            out.push_back(faces[i]);
    return out;
}

// Filters the references first, because the splitter gets bare face numbers. If none is left it
// still runs, with a count of 0.
SCENE::Object_tri* tessellate_list(const DB::Access<SCENE::Object>& object, const uint32_t* faces, uint32_t count,
                                   uint32_t level)
{
    const SCENE::Object_tri* mesh = mesh_of(object);
    if (!mesh)
        return nullptr;
    const std::vector<uint32_t> held = held_faces(*mesh, faces, count);
    return tessellate_with(object, [&](TRIQTESS::Data_manager* dm) {
        TRIQTESS::do_list_4_1_split(dm, held.data(), uint32_t(held.size()), level);
    });
}

// The rasterizer's refinement of faces of the region's mesh by their projected length.
SCENE::Object_tri* tessellate_on_screen(const DB::Access<SCENE::Object>& object, const uint32_t* faces,
                                        uint32_t count, bool single, const GAP::Matrix4x4d& obj2cam,
                                        const DB::Access<CAMERA::Camera>& camera, float pixel_length)
{
    const SCENE::Object_tri* mesh = mesh_of(object);
    if (!mesh || !camera.get_ptr())
        return nullptr;
    // The wanted edge length in pixels becomes a projected-length criterion, which the context
    // evaluates with the camera and obj2cam.
    SCENE::Approx approx;
    approx.const_u = pixel_length;
    approx.const_v = 0;
    approx.method = SCENE::Approx::LENGTH_PIXEL;
    approx.sharp = 255;
    GAPLIB::Default_gap_context context(object, approx, obj2cam, DB::Tag(), &camera);
    SCENE::Access_object<SCENE::Object_tri> base(object, object.get_transaction());
    if (!base.get_ptr())
        return nullptr;
    TRIQTESS::Screen_space_tessellator tess(base, context, false);
    const std::vector<uint32_t> held = held_faces(*mesh, faces, count);
    // A single face goes through the one-face overload. If the mesh does not hold it, nothing is
    // run, but the tessellator is still asked for its result.
    if (single) {
        if (!held.empty())
            tess.run(held[0]);
    } else {
        tess.run(held.data(), uint32_t(held.size()));
    }
    SCENE::Object_tri* result = tess.dump_tessellation(false);
    // The log shows the faces asked for, which can be more than the held ones that were refined.
    if (LOG::mod_log) {
        if (single)
            LOG::mod_log->vdebug(SYSTEM::M_TRIR, LOG::ILogger::GEO, "Refined mesh (from single %s)",
                                 (count && (faces[0] & TRIQTESS::QUAD_FACE)) ? "quad" : "tri");
        else
            LOG::mod_log->vdebug(SYSTEM::M_TRIR, LOG::ILogger::GEO, "Refined mesh (from triquad list of size %d):",
                                 int(count));
    }
    if (result)
        result->dump();
    return result;
}

unsigned motion_steps(const SCENE::Attribute_object* motion) { return motion ? motion->get_arraysize() : 0; }

// Starts from an empty box, so the previous content of box is lost and a count of 0 gives an empty
// box.
void box_of_faces(const SCENE::Object_tri& mesh, const uint32_t* faces, uint32_t count,
                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* box)
{
    *box = GAP::empty_bbox();
    for (uint32_t i = 0; i < count; ++i)
        add_bbox(box, mesh, faces[i], transform);
}

// Joins all motion steps of all the faces in one box. Without a motion attribute the number of
// steps is 0.
void motion_box_of_faces(const SCENE::Object_tri& mesh, const uint32_t* faces, uint32_t count,
                         const SCENE::Attribute_object* motion, const GAP::Matrix4x4d* transform, GAP::Bbox3f* box)
{
    *box = GAP::empty_bbox();
    for (uint32_t i = 0; i < count; ++i)
        add_motion_bbox(box, mesh, faces[i], motion_steps(motion), motion, transform);
}

double clamp01(double x) { return x < 0 ? 0 : (x > 1 ? 1 : x); }

Vector2d midpoint(const Vector2d& a, const Vector2d& b)
{
    return Vector2d(a.x * 0.5 + b.x * 0.5, a.y * 0.5 + b.y * 0.5);
}

void extend(GAP::Bbox3f* box, const GAPLIB::Vector3f& p)
{
    for (int a = 0; a < 3; ++a) {
        box->min[a] = std::min(box->min[a], p[a]);
        box->max[a] = std::max(box->max[a], p[a]);
    }
}

// Weights of a parameter point over the face's corners: linear over a triangle (n = 3),
// bilinear over a quad.
void weights(uint32_t n, const Vector2d& st, double w[4])
{
    // Corners lie at (0,0), (1,0), (1,1) and, for a quad, (0,1). The point (0.5, 0.25) gives 0.5,
    // 0.25, 0.25 over a triangle and 0.375, 0.375, 0.125, 0.125 over a quad. In a triangle the
    // weights add up to 1 as long as t does not exceed s.
    const double s = clamp01(st.x), t = clamp01(st.y);
    if (n == 3) {
        w[0] = clamp01(1 - s);
        w[1] = clamp01(s - t);
        w[2] = clamp01(t);
        w[3] = 0;
    } else {
        const double u = clamp01(1 - s), v = clamp01(1 - t);
        w[0] = u * v;
        w[1] = s * v;
        w[2] = s * t;
        w[3] = u * t;
    }
}

// Sums in double and rounds once per axis at the end.
GAPLIB::Vector3f interpolate(uint32_t n, const GAPLIB::Vector3f* V, const double w[4])
{
    GAPLIB::Vector3f p;
    for (int a = 0; a < 3; ++a) {
        double sum = 0;
        for (uint32_t c = 0; c < n; ++c)
            sum += w[c] * double(V[c][a]);
        p[a] = float(sum);
    }
    return p;
}

GAPLIB::Vector3f mapped(const SCENE::Vector3& v, const GAP::Matrix4x4d* transform)
{
    const GAPLIB::Vector3f p(v.x, v.y, v.z);
    return transform ? GAPLIB::transform_point(*transform, p) : p;
}

// Boxes of the four children of a sub-face kit whose points are `points` and whose children
// name them through `children` (n corners each).
void child_boxes(const SCENE::Object_tri& mesh, uint32_t face, uint32_t n, const Vector2d* points,
                 const uint8_t* children, bool with_motion, const GAP::Matrix4x4d* transform, GAP::Bbox3f* boxes,
                 GAP::Bbox3f* motion_boxes)
{
    // Emptied before anything can fail, so a face that cannot be read leaves four empty boxes.
    for (int k = 0; k < 4; ++k)
        boxes[k] = GAP::empty_bbox();
    uint32_t corners[4];
    // Also rejects a face of the other kind: n sets how the children table is read, so a quad must
    // not come in with n = 3.
    if (face_corners(mesh, face, corners) != n)
        return;
    const auto& vectors = mesh.get_vectors();
    GAPLIB::Vector3f V[4];
    for (uint32_t c = 0; c < n; ++c) {
        if (corners[c] >= vectors.size())
            return;
        V[c] = mapped(vectors[corners[c]], transform);
    }
    // The weights depend on the parameter points alone, so they are worked out once and serve the
    // positions and every motion step.
    double w[4][4][4];
    for (int k = 0; k < 4; ++k)
        for (uint32_t c = 0; c < n; ++c)
            weights(n, points[children[k * n + c]], w[k][c]);
    for (int k = 0; k < 4; ++k) {
        for (uint32_t c = 0; c < n; ++c)
            extend(&boxes[k], interpolate(n, V, w[k][c]));
        // The box of the corner points holds the flat piece; the margin keeps it so against
        // the rounding of single-precision positions.
        float largest = 0;
        // Takes the axis with the largest coordinates and extent. A box from 100 to 102 on that
        // axis gives 100 + 102 + 2 = 204 and a margin of about 0.0002, used on all three axes.
        for (int a = 0; a < 3; ++a)
            largest = std::max(largest, std::fabs(boxes[k].min[a]) + std::fabs(boxes[k].max[a]) +
                                            std::fabs(boxes[k].max[a] - boxes[k].min[a]));
        const float eps = 1e-6f * largest;
        for (int a = 0; a < 3; ++a) {
            boxes[k].min[a] -= eps;
            boxes[k].max[a] += eps;
        }
    }
    if (!with_motion || !motion_boxes)
        return;
    for (int k = 0; k < 4; ++k)
        motion_boxes[k] = GAP::empty_bbox();
    const SCENE::Attribute_object* motion = get_motion_attribute(&mesh.get_attributes());
    if (!motion)
        return;
    // The number of vectors one value really has room for: 36 bytes hold 3. The smaller of this
    // and the array size keeps the copy below inside the value.
    const size_t held = motion->get_type().sizeof_all() / (3 * sizeof(float));
    const unsigned steps = unsigned(std::min<size_t>(motion_steps(motion), held));
    const char* values[4];
    // One corner without a value leaves the motion boxes empty, since a partial interpolation
    // would give a wrong box.
    for (uint32_t c = 0; c < n; ++c)
        if (!(values[c] = motion->get_values(corners[c])))
            return;
    for (unsigned j = 0; j < steps; ++j) {
        GAPLIB::Vector3f M[4];
        for (uint32_t c = 0; c < n; ++c) {
            SCENE::Vector3 v;
            // Attribute values are raw bytes, so the vector is copied out and not read through a
            // cast pointer. Steps follow each other at 12 bytes, three floats.
            std::memcpy(&v, values[c] + 12 * size_t(j), sizeof v);
            M[c] = mapped(v, transform);
        }
        // All steps extend the same box, which so covers the child's motion vectors over the whole
        // range.
        for (int k = 0; k < 4; ++k)
            for (uint32_t c = 0; c < n; ++c)
                extend(&motion_boxes[k], interpolate(n, M, w[k][c]));
    }
}

// Takes two numbers for all formats; a format that names one ignores the second.
void log_info(const char* format, int a, int b)
{
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_TRIR, LOG::ILogger::GEO, format, a, b);
}

} // namespace

// pending counts the nodes announced but not yet read. For 4 0 0 2 0 0 2 0 0 it goes 1, 4, 3, 2,
// 3, 2, 1, 2, 1, 0 with 6 zero bytes, so the encoding is valid for 6 faces. Reaching 0 early means
// bytes left over, ending above 0 means bytes that are lacking.
bool is_valid_encoding(const uint8_t* bytes, uint64_t count, uint64_t faces)
{
    if (count == 0)
        return false;
    uint64_t pending = 1, leaves = 0;
    for (uint64_t k = 0; k < count; ++k) {
        if (pending == 0 || bytes[k] > 4)
            return false;
        pending = pending - 1 + bytes[k];
        leaves += bytes[k] == 0 ? 1 : 0;
    }
    return pending == 0 && leaves == faces;
}

// Finds the root's children in an encoding: their byte ranges, and their faces as an offset and a
// count. For 4 0 0 2 0 0 2 0 0 the parts are bytes 1-2, 2-3, 3-6 and 6-9 (end excluded), with
// first 0, 1, 2, 4 and faces 1, 1, 2, 2. An encoding that stops too early gives 0 parts, not the
// ones found so far.
uint32_t decode_parts(const uint8_t* e, uint32_t count, Encoded_part parts[4])
{
    if (count == 0)
        return 0;
    // The limit protects the caller's array of four.
    const uint32_t p = std::min<uint32_t>(e[0], 4);
    uint32_t k = 1, first = 0;
    for (uint32_t j = 0; j < p; ++j) {
        if (k >= count)
            return 0;
        Encoded_part& part = parts[j];
        part.begin = k;
        part.first = first;
        part.faces = 0;
        if (e[k] == 0) {
            part.faces = 1;
        } else {
            // Reads on until the child's subtree is complete, counting its zero bytes; k then
            // stands on the subtree's last byte.
            uint64_t pending = e[k];
            while (pending > 0) {
                if (++k >= count)
                    return 0;
                part.faces += e[k] == 0 ? 1 : 0;
                pending = pending - 1 + e[k];
            }
        }
        part.end = ++k;
        first += part.faces;
    }
    return p;
}

// Single face.

const SERIAL::Serializable* Triq_dynamic_region::serialize(SERIAL::Serializer* serializer) const
{
    Dynamic_region::serialize(serializer);
    serializer->write(m_face);
    return this + 1;
}

SERIAL::Serializable* Triq_dynamic_region::deserialize(SERIAL::Deserializer* deserializer)
{
    Dynamic_region::deserialize(deserializer);
    deserializer->read(&m_face);
    return this + 1;
}

void Triq_dynamic_region::dump() const
{
    if (LOG::mod_log)
        LOG::mod_log->vdebug(SYSTEM::M_TRIR, LOG::ILogger::GEO, "\tTriq_dynamic_region for Object %d, %s %d.",
                             int(object_tag.get_uint()), (m_face & QUAD) ? "quad" : "tri", int(m_face & ~QUAD));
}

// The kit starts from the whole face: four base corners for a quad, the first three of the same
// table for a triangle. The new kit is the caller's.
GAP::Region_kit* Triq_dynamic_region::split(const DB::Access<SCENE::Object>&, const GAP::Region_data*) const
{
    const Vector2d* c = TRIQTESS::base_coord;
    if (m_face & QUAD)
        return new Subquad_region_kit(m_face, c[0], c[1], c[2], c[3], has_motion, linear_motion);
    return new Subtri_region_kit(m_face, c[0], c[1], c[2], has_motion, linear_motion);
}

// Extends the boxes as passed and does not reset them, so they have to hold something valid
// beforehand, an empty box for the face alone. The list regions below reset theirs.
void Triq_dynamic_region::get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                   const GAP::Matrix4x4d* transform, GAP::Bbox3f* bbox, GAP::Bbox3f* motion_bbox) const
{
    const SCENE::Object_tri* mesh = mesh_of(object);
    if (!mesh)
        return;
    if (bbox)
        add_bbox(bbox, *mesh, m_face, transform);
    if (has_motion && motion_bbox) {
        const SCENE::Attribute_object* motion = get_motion_attribute(&mesh->get_attributes());
        add_motion_bbox(motion_bbox, *mesh, m_face, motion_steps(motion), motion, transform);
    }
}

// The overload with the extra number uses neither it nor the mesh and reports an empty box.
void Triq_dynamic_region::get_bbox(const DB::Access<SCENE::Object>&, const GAP::Region_data*, const float&,
                                   const GAP::Matrix4x4d*, GAP::Bbox3f* bbox) const
{
    if (bbox)
        *bbox = GAP::empty_bbox();
}

SCENE::Object_tri* Triq_dynamic_region::tessellate(const DB::Access<SCENE::Object>& object,
                                                   const GAP::Region_data*, uint32_t level) const
{
    return tessellate_list(object, &m_face, 1, level);
}

// Passes its one face as an array of one, marked as single, which picks the one-face refinement.
SCENE::Object_tri* Triq_dynamic_region::tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                                   const GAP::Matrix4x4d& obj2cam,
                                                   const DB::Access<CAMERA::Camera>& camera, float pixel_length) const
{
    return tessellate_on_screen(object, &m_face, 1, true, obj2cam, camera, pixel_length);
}

// Face lists.

const SERIAL::Serializable* Triqlist_dynamic_region::serialize(SERIAL::Serializer* serializer) const
{
    Dynamic_region::serialize(serializer);
    serializer->write(m_faces);
    return this + 1;
}

// Shared by the plain and the sorted list, which differ in how many faces they admit. Too many
// faces fail the whole stream and leave the list empty.
void Triqlist_dynamic_region::read_faces(SERIAL::Deserializer* deserializer, uint64_t max_faces)
{
    Dynamic_region::deserialize(deserializer);
    // The array reader checks the count against the bytes left before making room.
    deserializer->read(&m_faces);
    if (deserializer->is_valid() && m_faces.size() > max_faces) {
        deserializer->fail("face-list region of %llu faces holds more than %llu",
                           static_cast<unsigned long long>(m_faces.size()),
                           static_cast<unsigned long long>(max_faces));
        m_faces.clear();
    }
}

SERIAL::Serializable* Triqlist_dynamic_region::deserialize(SERIAL::Deserializer* deserializer)
{
    // A plain list splits into a kit with one part per face and a kit has at most four parts, so a
    // longer list could not be split completely.
    read_faces(deserializer, MAX_FACES);
    return this + 1;
}

void Triqlist_dynamic_region::dump() const
{
    log_info("\tTriqlist_dynamic_region for Object %d with %d faces.", int(object_tag.get_uint()),
             int(m_faces.size()));
    // References are printed as signed numbers, so a quad shows up negative: quad 2 appears as
    // -2147483646.
    if (LOG::mod_log)
        for (uint64_t i = 0; i < m_faces.size(); ++i)
            LOG::mod_log->info(SYSTEM::M_TRIR, LOG::ILogger::GEO, "\tTri %d", int32_t(m_faces[i]));
}

// The kit gets a pointer to m_faces, not a copy: the region must stay alive, and its list
// unchanged, while the kit is in use.
GAP::Region_kit* Triqlist_dynamic_region::split(const DB::Access<SCENE::Object>&, const GAP::Region_data*) const
{
    return new Triq_region_kit(m_faces.data(), uint32_t(std::min<uint64_t>(m_faces.size(), MAX_FACES)), has_motion,
                               linear_motion);
}

// Resets the boxes it is given, and leaves them empty when the object is not a triangle mesh. The
// motion box is touched only for a region with motion.
void Triqlist_dynamic_region::get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                       const GAP::Matrix4x4d* transform, GAP::Bbox3f* bbox,
                                       GAP::Bbox3f* motion_bbox) const
{
    const SCENE::Object_tri* mesh = mesh_of(object);
    const uint32_t n = uint32_t(m_faces.size());
    if (bbox) {
        if (mesh)
            box_of_faces(*mesh, m_faces.data(), n, transform, bbox);
        else
            *bbox = GAP::empty_bbox();
    }
    if (has_motion && motion_bbox) {
        if (mesh)
            motion_box_of_faces(*mesh, m_faces.data(), n, get_motion_attribute(&mesh->get_attributes()), transform,
                                motion_bbox);
        else
            *motion_bbox = GAP::empty_bbox();
    }
}

void Triqlist_dynamic_region::get_bbox(const DB::Access<SCENE::Object>&, const GAP::Region_data*, const float&,
                                       const GAP::Matrix4x4d*, GAP::Bbox3f* bbox) const
{
    if (bbox)
        *bbox = GAP::empty_bbox();
}

SCENE::Object_tri* Triqlist_dynamic_region::tessellate(const DB::Access<SCENE::Object>& object,
                                                       const GAP::Region_data*, uint32_t level) const
{
    return tessellate_list(object, m_faces.data(), uint32_t(m_faces.size()), level);
}

// Marked as a list even if it holds a single face, so the list refinement runs.
SCENE::Object_tri* Triqlist_dynamic_region::tessellate(const DB::Access<SCENE::Object>& object,
                                                       const GAP::Region_data*, const GAP::Matrix4x4d& obj2cam,
                                                       const DB::Access<CAMERA::Camera>& camera,
                                                       float pixel_length) const
{
    return tessellate_on_screen(object, m_faces.data(), uint32_t(m_faces.size()), false, obj2cam, camera,
                                pixel_length);
}

// Sorted face lists.

Sorted_triqlist_dynamic_region::Sorted_triqlist_dynamic_region(DB::Tag object, bool has_motion, bool linear_motion,
                                                               bool undisplaced_only, const uint8_t* encoding,
                                                               uint32_t length)
    : Triqlist_dynamic_region(object, has_motion, linear_motion, undisplaced_only)
{
    // Copies the bytes, so the caller's buffer may go away. The faces are added afterwards and
    // must come in the order of the encoding's zero bytes, as the split hands out stretches of the
    // face list by position.
    m_encoding.reserve(length);
    for (uint32_t i = 0; i < length; ++i)
        m_encoding.push_back(encoding[i]);
}

const SERIAL::Serializable* Sorted_triqlist_dynamic_region::serialize(SERIAL::Serializer* serializer) const
{
    // Writes the plain list's data first and the shape after it, the order deserialize expects.
    Triqlist_dynamic_region::serialize(serializer);
    serializer->write(m_encoding);
    return this + 1;
}

SERIAL::Serializable* Sorted_triqlist_dynamic_region::deserialize(SERIAL::Deserializer* deserializer)
{
    // Calls read_faces and not the base class's deserialize, whose small limit would refuse the
    // lists this class is for. The limit here keeps face offsets within 32 bits.
    read_faces(deserializer, UINT32_MAX);
    deserializer->read(&m_encoding);
    // The shape must account for exactly the faces that were read, because the kits take offsets
    // into the list from it without another check.
    if (deserializer->is_valid() && !is_valid_encoding(m_encoding.data(), m_encoding.size(), m_faces.size())) {
        deserializer->fail("subtree region of %llu faces has an encoding of %llu bytes that does not describe them",
                           static_cast<unsigned long long>(m_faces.size()),
                           static_cast<unsigned long long>(m_encoding.size()));
    }
    // After any failure both arrays are emptied together; an empty encoding decodes to no parts,
    // so such a region splits into an empty kit.
    if (!deserializer->is_valid()) {
        m_faces.clear();
        m_encoding.clear();
    }
    return this + 1;
}

void Sorted_triqlist_dynamic_region::dump() const
{
    log_info("\tSorted_triqlist_dynamic_region for Object %d with %d faces.", int(object_tag.get_uint()),
             int(m_faces.size()));
}

GAP::Region_kit* Sorted_triqlist_dynamic_region::split(const DB::Access<SCENE::Object>&,
                                                       const GAP::Region_data*) const
{
    return new Triqlist_region_kit(m_faces.data(), m_encoding.data(), uint32_t(m_encoding.size()), has_motion,
                                   linear_motion);
}

// Face kits.

Triq_region_kit::Triq_region_kit(const uint32_t* faces, uint32_t count, bool has_motion, bool linear_motion)
    : Region_kit(uint8_t(std::min<uint32_t>(count, 4)), has_motion, linear_motion), m_faces(faces)
{
}

// Each part is one whole face and splits into its four sub-faces, just as a single-face region
// does. A part past the end gives null.
GAP::Region_kit* Triq_region_kit::split(const DB::Access<SCENE::Object>&, const GAP::Region_data*,
                                        uint32_t part) const
{
    if (part >= m_parts)
        return nullptr;
    const uint32_t f = m_faces[part];
    const Vector2d* c = TRIQTESS::base_coord;
    if (f & QUAD)
        return new Subquad_region_kit(f, c[0], c[1], c[2], c[3], m_has_motion, m_linear_motion);
    return new Subtri_region_kit(f, c[0], c[1], c[2], m_has_motion, m_linear_motion);
}

// Adds to the boxes as they come in, one per part; they need to be set to empty before the call.
void Triq_region_kit::get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                               const GAP::Matrix4x4d* transform, GAP::Bbox3f* boxes, GAP::Bbox3f* motion_boxes) const
{
    const SCENE::Object_tri* mesh = mesh_of(object);
    if (!mesh || !boxes)
        return;
    for (uint32_t i = 0; i < m_parts; ++i)
        add_bbox(&boxes[i], *mesh, m_faces[i], transform);
    if (m_has_motion && motion_boxes) {
        const SCENE::Attribute_object* motion = get_motion_attribute(&mesh->get_attributes());
        for (uint32_t i = 0; i < m_parts; ++i)
            add_motion_bbox(&motion_boxes[i], *mesh, m_faces[i], motion_steps(motion), motion, transform);
    }
}

void Triq_region_kit::dump() const { log_info("\tTriq_region_kit with %d regions", int(m_parts), 0); }

// Passes the address of the part's entry as a list of one, so a face the mesh does not hold is
// dropped by the common filter.
SCENE::Object_tri* Triq_region_kit::tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                               uint32_t part, uint32_t level) const
{
    if (part >= m_parts)
        return nullptr;
    return tessellate_list(object, &m_faces[part], 1, level);
}

Triqlist_region_kit::Triqlist_region_kit(const uint32_t* faces, const uint8_t* encoding, uint32_t length,
                                         bool has_motion, bool linear_motion)
    : Region_kit(0, has_motion, linear_motion), m_faces(faces)
{
    // The encoding is copied, because split() passes a piece of the parent kit's own array and the
    // parent may be deleted first. The faces stay a borrowed pointer.
    m_encoding.reserve(length);
    for (uint32_t i = 0; i < length; ++i)
        m_encoding.push_back(encoding[i]);
    Encoded_part p[4];
    // The number of parts is known only after decoding, hence the 0 given to the base class. A
    // broken encoding leaves 0 parts.
    m_parts = uint8_t(decode_parts(m_encoding.data(), length, p));
}

uint32_t Triqlist_region_kit::parts(Encoded_part out[4]) const
{
    // Decoded anew on each call; with a sound encoding the count equals m_parts.
    return decode_parts(m_encoding.data(), uint32_t(m_encoding.size()), out);
}

GAP::Region_kit* Triqlist_region_kit::split(const DB::Access<SCENE::Object>&, const GAP::Region_data*,
                                            uint32_t part) const
{
    Encoded_part p[4];
    if (part >= parts(p))
        return nullptr;
    // For 4 0 0 2 0 0 2 0 0, part 2 has 2 faces from offset 2 and becomes a face kit on m_faces +
    // 2.
    const Encoded_part& e = p[part];
    // Small parts drop their inner shape: one kit part per face.
    if (e.faces <= 4)
        return new Triq_region_kit(m_faces + e.first, e.faces, m_has_motion, m_linear_motion);
    // The bytes from begin to end start with the child's own count and are a complete encoding, so
    // the child kit can decode them without its parent. Its face pointer moves along by first.
    return new Triqlist_region_kit(m_faces + e.first, m_encoding.data() + e.begin, e.end - e.begin, m_has_motion,
                                   m_linear_motion);
}

void Triqlist_region_kit::get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                   const GAP::Matrix4x4d* transform, GAP::Bbox3f* boxes,
                                   GAP::Bbox3f* motion_boxes) const
{
    if (!boxes)
        return;
    // Done before the mesh is looked at, so the boxes of all parts are valid even when there is no
    // mesh.
    for (uint32_t j = 0; j < m_parts; ++j)
        boxes[j] = GAP::empty_bbox();
    const SCENE::Object_tri* mesh = mesh_of(object);
    Encoded_part p[4];
    const uint32_t n = parts(p);
    if (!mesh)
        return;
    for (uint32_t j = 0; j < n; ++j)
        box_of_faces(*mesh, m_faces + p[j].first, p[j].faces, transform, &boxes[j]);
    // Each part's motion box is reset before it grows; without a mesh or parts the motion boxes
    // stay as they were.
    if (m_has_motion && motion_boxes && n != 0) {
        const SCENE::Attribute_object* motion = get_motion_attribute(&mesh->get_attributes());
        for (uint32_t j = 0; j < n; ++j)
            motion_box_of_faces(*mesh, m_faces + p[j].first, p[j].faces, motion, transform, &motion_boxes[j]);
    }
}

void Triqlist_region_kit::dump() const
{
    Encoded_part p[4];
    const uint32_t n = parts(p);
    // Adds up the faces of the decoded parts, since the kit does not keep a count.
    uint32_t faces = 0;
    for (uint32_t j = 0; j < n; ++j)
        faces += p[j].faces;
    log_info("\tTriqlist_region_kit with %d regions and %d triangles.", int(m_parts), int(faces));
}

SCENE::Object_tri* Triqlist_region_kit::tessellate(const DB::Access<SCENE::Object>& object,
                                                   const GAP::Region_data*, uint32_t part, uint32_t level) const
{
    Encoded_part p[4];
    if (part >= parts(p))
        return nullptr;
    // Tessellates all faces of the part as one list, whatever shape the encoding gives them.
    return tessellate_list(object, m_faces + p[part].first, p[part].faces, level);
}

// Sub-face kits.

Subtri_region_kit::Subtri_region_kit(uint32_t face, const Vector2d& c0, const Vector2d& c1, const Vector2d& c2,
                                     bool has_motion, bool linear_motion)
    : Region_kit(4, has_motion, linear_motion), m_face(face), m_c{c0, c1, c2}
{
}

// Point n of the triangle in the base face's parameters: a corner, or the midpoint opposite corner
// n - 3. The child table and get_bbox use 0 to 5; the default covers other numbers.
Vector2d Subtri_region_kit::get_bary(uint32_t n) const
{
    switch (n) {
    case 0:
    case 1:
    case 2:
        return m_c[n];
    case 3:
        return midpoint(m_c[1], m_c[2]);
    case 4:
        return midpoint(m_c[2], m_c[0]);
    case 5:
        return midpoint(m_c[0], m_c[1]);
    default:
        return Vector2d(0, 0);
    }
}

GAP::Region_kit* Subtri_region_kit::split(const DB::Access<SCENE::Object>&, const GAP::Region_data*,
                                          uint32_t part) const
{
    if (part >= m_parts)
        return nullptr;
    // The child stays on the same base face and only its parameter corners shrink. From (0,0),
    // (1,0), (1,1) the middle child gets (1,0.5), (0.5,0.5), (0.5,0).
    const uint8_t* v = tri_child_to_vtx[part];
    return new Subtri_region_kit(m_face, get_bary(v[0]), get_bary(v[1]), get_bary(v[2]), m_has_motion,
                                 m_linear_motion);
}

void Subtri_region_kit::get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                 const GAP::Matrix4x4d* transform, GAP::Bbox3f* boxes,
                                 GAP::Bbox3f* motion_boxes) const
{
    const SCENE::Object_tri* mesh = mesh_of(object);
    if (!mesh || !boxes || m_parts == 0)
        return;
    Vector2d points[6];
    // Neighbouring children share these points, so the six are computed once and the table picks
    // three for each child.
    for (uint32_t n = 0; n < 6; ++n)
        points[n] = get_bary(n);
    child_boxes(*mesh, m_face, 3, points, &tri_child_to_vtx[0][0], m_has_motion, transform, boxes, motion_boxes);
}

void Subtri_region_kit::dump() const
{
    log_info("\tSubtri_region_kit with %d regions. Base_tri %d", int(m_parts), int(m_face));
}

SCENE::Object_tri* Subtri_region_kit::tessellate(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                                 uint32_t part, uint32_t level) const
{
    const SCENE::Object_tri* mesh = mesh_of(object);
    uint32_t corners[4];
    // Checks that the face is there and is a triangle before the splitter uses its number.
    if (part >= m_parts || !mesh || face_corners(*mesh, m_face, corners) != 3)
        return nullptr;
    const uint8_t* v = tri_child_to_vtx[part];
    // The lambda uses v and the kit's corners by reference, which is fine because tessellate_with
    // runs it before returning.
    return tessellate_with(object, [&](TRIQTESS::Data_manager* dm) {
        TRIQTESS::do_triangle_4_1_split(dm, m_face, get_bary(v[0]), get_bary(v[1]), get_bary(v[2]), level);
    });
}

Subquad_region_kit::Subquad_region_kit(uint32_t face, const Vector2d& c0, const Vector2d& c1, const Vector2d& c2,
                                       const Vector2d& c3, bool has_motion, bool linear_motion)
    : Region_kit(4, has_motion, linear_motion), m_face(face), m_c{c0, c1, c2, c3}
{
}

Vector2d Subquad_region_kit::get_bary(uint32_t n) const
{
    switch (n) {
    case 0:
    case 1:
    case 2:
    case 3:
        return m_c[n];
    case 4:
    case 5:
    case 6:
    case 7:
        // Edge midpoints follow the corners round: point 4 lies between corners 0 and 1, and point
        // 7 between 3 and, through the remainder, 0.
        return midpoint(m_c[n - 4], m_c[(n - 3) % 4]);
    case 8:
        // The centre is the average of the four corners, which also fits a sub-quad reached after
        // several splits.
        return Vector2d(((m_c[0].x * 0.25 + m_c[1].x * 0.25) + m_c[2].x * 0.25) + m_c[3].x * 0.25,
                        ((m_c[0].y * 0.25 + m_c[1].y * 0.25) + m_c[2].y * 0.25) + m_c[3].y * 0.25);
    default:
        return Vector2d(0, 0);
    }
}

GAP::Region_kit* Subquad_region_kit::split(const DB::Access<SCENE::Object>&, const GAP::Region_data*,
                                           uint32_t part) const
{
    if (part >= m_parts)
        return nullptr;
    // As with triangles, the base face stays and the parameter corners move in. A unit quad's
    // child 0 gets (0,0), (0.5,0), (0.5,0.5), (0,0.5).
    const uint8_t* v = quad_child_to_vtx[part];
    return new Subquad_region_kit(m_face, get_bary(v[0]), get_bary(v[1]), get_bary(v[2]), get_bary(v[3]),
                                  m_has_motion, m_linear_motion);
}

void Subquad_region_kit::get_bbox(const DB::Access<SCENE::Object>& object, const GAP::Region_data*,
                                  const GAP::Matrix4x4d* transform, GAP::Bbox3f* boxes,
                                  GAP::Bbox3f* motion_boxes) const
{
    const SCENE::Object_tri* mesh = mesh_of(object);
    if (!mesh || !boxes || m_parts == 0)
        return;
    Vector2d points[9];
    for (uint32_t n = 0; n < 9; ++n)
        points[n] = get_bary(n);
    // The 4 tells child_boxes to read the table four entries at a time and to weight bilinearly.
    child_boxes(*mesh, m_face, 4, points, &quad_child_to_vtx[0][0], m_has_motion, transform, boxes, motion_boxes);
}

void Subquad_region_kit::dump() const
{
    log_info("\tSubquad_region_kit with %d regions. Base_quad %d", int(m_parts), int(m_face & ~QUAD));
}

SCENE::Object_tri* Subquad_region_kit::tessellate(const DB::Access<SCENE::Object>& object,
                                                  const GAP::Region_data*, uint32_t part, uint32_t level) const
{
    const SCENE::Object_tri* mesh = mesh_of(object);
    uint32_t corners[4];
    // face_corners needs bit 31 to look for a quad, while do_quad_4_1_split below takes the plain
    // quad number; setting and clearing the bit serves both.
    if (part >= m_parts || !mesh || face_corners(*mesh, m_face | QUAD, corners) != 4)
        return nullptr;
    const uint8_t* v = quad_child_to_vtx[part];
    return tessellate_with(object, [&](TRIQTESS::Data_manager* dm) {
        TRIQTESS::do_quad_4_1_split(dm, m_face & ~QUAD, get_bary(v[0]), get_bary(v[1]), get_bary(v[2]),
                                    get_bary(v[3]), level);
    });
}

void register_dynamic_region_classes(SERIAL::Deserialization_manager* manager)
{
    // The factories need a manager, but the class ids are made known to the region list even
    // without one. A new region class has to be added in both places to be read back from a list.
    if (manager) {
        manager->register_class(Triq_dynamic_region::CLASS_ID, &Triq_dynamic_region::factory);
        manager->register_class(Triqlist_dynamic_region::CLASS_ID, &Triqlist_dynamic_region::factory);
        manager->register_class(Sorted_triqlist_dynamic_region::CLASS_ID, &Sorted_triqlist_dynamic_region::factory);
    }
    GAP::Dynamic_region_list::register_region_class(Triq_dynamic_region::CLASS_ID);
    GAP::Dynamic_region_list::register_region_class(Triqlist_dynamic_region::CLASS_ID);
    GAP::Dynamic_region_list::register_region_class(Sorted_triqlist_dynamic_region::CLASS_ID);
}

} // namespace TRIQREG
} // namespace QV
