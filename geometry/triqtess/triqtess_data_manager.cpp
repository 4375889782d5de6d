/*
 * Collects the pieces of a refined base mesh and turns them into a finished output mesh. Faces
 * enter the output as they are added, but a new vector is at first just recorded, as a base face
 * plus a coordinate or corner, and answered with the index it will have later. dump_tessellation
 * then makes the recorded vectors real, in recording order, by copying or interpolating base
 * corners, and hands the mesh over. A border pass keeps the same record list:
 * switch_to_border_tessellation swaps in another mesh and marks where its vectors start.
 */
#include "geometry/triqtess/triqtess_data_manager.h"

#include "geometry/geolib/geolib.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV {
namespace TRIQTESS {

// Face coordinates of the corners in corner order. A triangle uses the first three, so it covers
// the half of the unit square where y <= x; the weights in copy_vector depend on this layout.
const Vector2d base_coord[4] = {Vector2d(0, 0), Vector2d(1, 0), Vector2d(1, 1), Vector2d(0, 1)};

namespace {

const SCENE::Vector3 s_origin = SCENE::make_vector3(0, 0, 0);

double clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Floats per element that interpolation may treat as floats; never more than the element holds.
uint32_t float_count(const ATTR::Type& type)
{
    // Stays 0 for an array of arrays, which leaves such values without interpolation.
    uint32_t n = 0;
    if (type.get_code() == ATTR::TYPE_ARRAY) {
        const ATTR::Type* child = type.get_child();
        // An array of 2 elements with 3 components each gives 6.
        if (child && child->get_code() != ATTR::TYPE_ARRAY)
            n = type.get_arraysize() * ATTR::Type::component_count(child->get_code());
    } else {
        n = type.get_arraysize() * ATTR::Type::component_count(type.get_code());
    }
    // Interpolation reads and writes 4 bytes per counted float, so the count is capped by the
    // element's size: 4 components packed into 4 bytes give 1, not 4.
    return std::min<uint32_t>(n, uint32_t(type.sizeof_all() / 4));
}

} // namespace

Data_manager::Data_manager(const SCENE::Access_object<SCENE::Object_tri>& base, bool share_base_vectors,
                           bool triquad_output)
    : m_base(base), m_share_base_vectors(share_base_vectors)
{
    const SCENE::Object_tri* object = m_base.get_ptr();
    // For any other class m_base_triquad is left as it was, and without it corner_vector answers
    // null_index for quad faces.
    if (object && object->get_class_id() == SCENE::Object_triquad::CLASS_ID)
        m_base_triquad = static_cast<const SCENE::Object_triquad*>(object);
    get_base_mesh_attributes();
    // The base attributes are gathered first, so m_prim_attrs knows its base before it gets an
    // output. Quads are kept only when the base has them; otherwise add_face cuts each quad into
    // triangles.
    init_tessellation(triquad_output && m_base_triquad);
}

Data_manager::~Data_manager()
{
    clear_tessellation();
    m_refinement_vectors.clear();
}

// Fills m_vector_attributes and m_attribute_float_counts in step; index i means the same attribute
// in these, in m_cached_values and in m_output_vector_attributes.
void Data_manager::get_base_mesh_attributes()
{
    const SCENE::Object_tri* object = m_base.get_ptr();
    m_prim_attrs.init_base(object ? &object->get_attributes() : nullptr,
                           object && object->is_type_of(SCENE::Object_triquad::CLASS_ID));
    const SCENE::Object* owner = m_base.get_root();
    if (owner) {
        for (const auto& entry : owner->get_attributes().get_attributes()) {
            const ATTR::Attribute* a = entry.second.get();
            if (!a || a->get_class_id() != SCENE::Attribute_object::CLASS_ID ||
                static_cast<const SCENE::Attribute_object*>(a)->get_per() != SCENE::OBJ_PER_VECTOR)
                continue;
            // Values that own storage (texts, dynamic arrays) cannot be copied byte for byte.
            if (ATTR::has_value_storage(&a->get_type()))
                continue;
            m_vector_attributes.push_back(static_cast<const SCENE::Attribute_object*>(a));
            m_attribute_float_counts.push_back(float_count(a->get_type()));
        }
    }
    for (auto& values : m_cached_values)
        values.assign(m_vector_attributes.size(), nullptr);
}

// Overwrites m_output without freeing it, so an owned mesh has to be released through
// clear_tessellation first.
void Data_manager::init_tessellation(bool triquad)
{
    m_triquad_output = triquad;
    m_output = triquad ? new SCENE::Object_triquad : new SCENE::Object_tri(DB::Tag());
    m_owns_output = true;
    m_prim_attrs.init_output(&m_output->get_attributes(), m_triquad_output);
}

// Deletes the mesh only if it is owned; a border mesh belongs to the caller. The attribute
// pointers refer into the mesh and go with it, while the recorded vectors stay, since the border
// pass counts on from them.
void Data_manager::clear_tessellation()
{
    if (m_owns_output)
        delete m_output;
    m_output = nullptr;
    m_owns_output = false;
    m_output_vector_attributes.clear();
}

// Leaves no output, so the add_face and reserve calls do nothing until init_tessellation or
// switch_to_border_tessellation sets one.
void Data_manager::clear()
{
    clear_tessellation();
    m_refinement_vectors.clear();
}

// A corner of null_index marks the vector as interpolated. The QUAD_FACE bit is folded into the
// face number, so triangle 5 and quad 5 remain distinct.
uint32_t Data_manager::add_refinement_vector(uint32_t face, bool is_quad, const Vector2d& coord)
{
    Ref_vector r;
    r.corner = null_index;
    r.face = is_quad ? (face | QUAD_FACE) : face;
    r.coord = coord;
    m_refinement_vectors.push_back(r);
    return output_index(uint32_t(m_refinement_vectors.size() - 1));
}

// With a real corner stored, copy_vector copies the base vector's position and values whole
// instead of interpolating, so they carry no rounding.
uint32_t Data_manager::add_base_refinement_vector(uint32_t face, bool is_quad, uint8_t corner)
{
    Ref_vector r;
    r.corner = corner & 3u;
    r.face = is_quad ? (face | QUAD_FACE) : face;
    r.coord = base_coord[r.corner];
    m_refinement_vectors.push_back(r);
    return output_index(uint32_t(m_refinement_vectors.size() - 1));
}

// Shared base vectors come first in the output. With 100 of them, record 5 becomes vector 105;
// without sharing it is vector 5.
uint32_t Data_manager::output_index(uint32_t k) const
{
    return m_share_base_vectors ? get_base_vector_count() + k : k;
}

// The copies start with one element each; reserve_vector grows them before values are written.
void Data_manager::init_and_get_vector_attributes()
{
    for (const SCENE::Attribute_object* source : m_vector_attributes) {
        auto* copy = new SCENE::Attribute_object(source->get_id(), source->get_type(), 1, source->get_per());
        m_output->get_attributes().attach(ATTR::Attribute_ptr(copy));
        m_output_vector_attributes.push_back(copy);
    }
}

// Finds the output's attributes again by id. A missing one is kept as null rather than skipped, so
// the indices still match m_vector_attributes.
void Data_manager::get_vector_attributes()
{
    m_output_vector_attributes.clear();
    for (const SCENE::Attribute_object* source : m_vector_attributes) {
        ATTR::Attribute* found = m_output->get_attributes().lookup(source->get_id());
        m_output_vector_attributes.push_back(found && found->is_type_of(SCENE::Attribute_object::CLASS_ID)
                                                 ? static_cast<SCENE::Attribute_object*>(found)
                                                 : nullptr);
    }
}

// Besides reserving positions, this sizes the attribute lists, because a value is dropped when its
// vector index lies beyond the list.
void Data_manager::reserve_vector(uint32_t n)
{
    if (!m_output)
        return;
    if (!m_vector_attributes.empty() && m_output_vector_attributes.empty())
        init_and_get_vector_attributes();
    if (m_output->edit_vectors().capacity() < n)
        m_output->edit_vectors().reserve(n);
    for (SCENE::Attribute_object* a : m_output_vector_attributes)
        if (a && a->get_listsize() < n)
            a->set_listsize(n, false);
}

void Data_manager::reserve_tri(uint32_t n)
{
    if (m_output && m_output->edit_corners().capacity() < 3 * size_t(n))
        m_output->edit_corners().reserve(3 * size_t(n));
}

void Data_manager::reserve_quad(uint32_t n)
{
    if (m_output && m_triquad_output) {
        auto& quads = static_cast<SCENE::Object_triquad*>(m_output)->edit_quad_corners();
        if (quads.capacity() < 4 * size_t(n))
            quads.reserve(4 * size_t(n));
    }
}

// Checked lookup of a base face's corner: null_index if the corner, the face or the stored vector
// index is out of range. Corner 1 of quad 2 is entry 4 * 2 + 1 = 9.
uint32_t Data_manager::corner_vector(uint32_t face, uint32_t c) const
{
    if (face & QUAD_FACE) {
        if (!m_base_triquad || c > 3)
            return null_index;
        const size_t at = 4 * size_t(face & ~QUAD_FACE) + c;
        const std::vector<uint32_t>& quads = m_base_triquad->get_quad_corners();
        return at < quads.size() && quads[at] < get_base_vector_count() ? quads[at] : null_index;
    }
    if (!m_base.get_ptr() || c > 2)
        return null_index;
    const size_t at = 3 * size_t(face) + c;
    const std::vector<uint32_t>& tris = m_base->get_corners();
    return at < tris.size() && tris[at] < get_base_vector_count() ? tris[at] : null_index;
}

// Appends one vector with the given position and attribute elements (null: left zero).
namespace {

uint32_t append_vector(SCENE::Object_tri* output, const SCENE::Vector3& p,
                       const std::vector<const SCENE::Attribute_object*>& sources,
                       const std::vector<SCENE::Attribute_object*>& targets, const char* const* elements)
{
    std::vector<SCENE::Vector3>& vectors = output->edit_vectors();
    // Grows by half, for example from 8 to 12. The size + 1 term matters for tiny capacities,
    // where half rounds down to nothing: 1 would stay 1, but becomes 2.
    if (vectors.size() == vectors.capacity())
        vectors.reserve(std::max(vectors.capacity() + vectors.capacity() / 2, vectors.size() + 1));
    const uint32_t n = uint32_t(vectors.size());
    vectors.push_back(p);
    for (size_t i = 0; i < targets.size() && i < sources.size(); ++i) {
        SCENE::Attribute_object* target = targets[i];
        if (!target || !elements[i] || n >= target->get_listsize())
            continue;
        std::memcpy(target->set_values(n), elements[i], sources[i]->get_type().sizeof_all());
    }
    return n;
}

} // namespace

uint32_t Data_manager::copy_base_vector(uint32_t b)
{
    const std::vector<SCENE::Vector3>& vectors = m_base.get_vectors();
    std::vector<const char*> elements(m_vector_attributes.size(), nullptr);
    for (size_t i = 0; i < m_vector_attributes.size(); ++i)
        elements[i] = m_vector_attributes[i]->get_values(b);
    return append_vector(m_output, b < vectors.size() ? vectors[b] : s_origin, m_vector_attributes,
                         m_output_vector_attributes, elements.data());
}

// Loads position and value pointers for all corners of one face, given with its QUAD_FACE bit.
// These point into the base mesh and are not copies, so the base must not change while they are in
// use.
void Data_manager::set_cached_base_face(uint32_t face)
{
    m_cached_face_is_quad = (face & QUAD_FACE) != 0;
    m_cached_face = face & ~QUAD_FACE;
    const std::vector<SCENE::Vector3>& vectors = m_base.get_vectors();
    const uint32_t corners = m_cached_face_is_quad ? 4 : 3;
    for (uint32_t c = 0; c < 4; ++c) {
        // A triangle's unused fourth slot repeats corner 2, so every slot holds a usable position
        // pointer.
        const uint32_t v = corner_vector(face, c < corners ? c : 2);
        m_cached_positions[c] = v < vectors.size() ? &vectors[v] : &s_origin;
        for (size_t i = 0; i < m_vector_attributes.size(); ++i)
            m_cached_values[c][i] = v == null_index ? nullptr : m_vector_attributes[i]->get_values(v);
    }
}

uint32_t Data_manager::copy_cached_base_vector(const Ref_vector& r)
{
    const uint32_t c = r.corner & 3u;
    return append_vector(m_output, *m_cached_positions[c], m_vector_attributes, m_output_vector_attributes,
                         m_cached_values[c].data());
}

// Makes one recorded vector real at the end of the output and returns its index. Vectors of the
// same face recorded in a row share one cache load.
uint32_t Data_manager::copy_vector(const Ref_vector& r)
{
    const bool is_quad = (r.face & QUAD_FACE) != 0;
    // Kind and number must both match, since a triangle and a quad can have the same number.
    const bool cached = is_quad == m_cached_face_is_quad && (r.face & ~QUAD_FACE) == m_cached_face;
    if (r.corner != null_index) {
        if (cached)
            return copy_cached_base_vector(r);
        // One corner needs no full face, so it is looked up directly and the cached face is left
        // in place.
        const uint32_t v = corner_vector(r.face, r.corner);
        return copy_base_vector(v);
    }
    if (!cached)
        set_cached_base_face(r.face);
    double w[4];
    int corners;
    if (is_quad) {
        const double x = clamp01(r.coord.x), y = clamp01(r.coord.y);
        // Bilinear weights in corner order. At (0.5, 0) they are 0.5, 0.5, 0, 0, the middle of
        // edge 0-1.
        w[0] = (1 - x) * (1 - y);
        w[1] = x * (1 - y);
        w[2] = x * y;
        w[3] = (1 - x) * y;
        corners = 4;
    } else {
        const double x = clamp01(r.coord.x), y = clamp01(r.coord.y);
        // Weights for corners at (0,0), (1,0) and (1,1); they sum to 1 while y <= x. The point
        // (0.5, 0.5) gives 0.5, 0, 0.5, the middle of edge 2-0.
        w[0] = 1 - x;
        w[1] = clamp01(x - y);
        w[2] = y;
        w[3] = 0;
        corners = 3;
    }
    // Each corner's term multiplied factor by factor, rounded to single precision each time,
    // and the terms added in corner order in single precision.
    float p[3] = {0, 0, 0};
    for (int c = 0; c < corners; ++c) {
        const SCENE::Vector3& q = *m_cached_positions[c];
        const float in[3] = {q.x, q.y, q.z};
        for (int k = 0; k < 3; ++k) {
            float term;
            if (is_quad) {
                // The two factors whose product is w[c]. They are kept apart because using w[c]
                // directly would skip the rounding between them and could change the last bits of
                // the position.
                const double fx = c == 0 || c == 3 ? 1 - clamp01(r.coord.x) : clamp01(r.coord.x);
                const double fy = c < 2 ? 1 - clamp01(r.coord.y) : clamp01(r.coord.y);
                term = float(double(float(double(in[k]) * fx)) * fy);
            } else {
                term = float(double(in[k]) * w[c]);
            }
            p[k] += term;
        }
    }
    std::vector<SCENE::Vector3>& vectors = m_output->edit_vectors();
    if (vectors.size() == vectors.capacity())
        vectors.reserve(std::max(vectors.capacity() + vectors.capacity() / 2, vectors.size() + 1));
    const uint32_t n = uint32_t(vectors.size());
    vectors.push_back(SCENE::make_vector3(p[0], p[1], p[2]));
    // Attribute values, unlike positions, are summed in double precision and rounded once at the
    // end. A corner without a value adds nothing.
    for (size_t i = 0; i < m_output_vector_attributes.size() && i < m_vector_attributes.size(); ++i) {
        SCENE::Attribute_object* target = m_output_vector_attributes[i];
        if (!target || n >= target->get_listsize())
            continue;
        float* out = reinterpret_cast<float*>(target->set_values(n));
        for (uint32_t j = 0; j < m_attribute_float_counts[i]; ++j) {
            double sum = 0;
            for (int c = 0; c < corners; ++c) {
                const char* element = m_cached_values[c][i];
                if (!element)
                    continue;
                float value;
                std::memcpy(&value, element + 4 * j, 4);
                sum += w[c] * value;
            }
            const float stored = float(sum);
            std::memcpy(reinterpret_cast<char*>(out) + 4 * j, &stored, 4);
        }
    }
    return n;
}

void Data_manager::add_refinement_vectors_to_tessellation()
{
    // Records before m_border_start belong to the mesh built before the switch. The order must be
    // kept, because faces already name these vectors by index.
    for (size_t k = m_border_start; k < m_refinement_vectors.size(); ++k)
        copy_vector(m_refinement_vectors[k]);
    ATTR::Attribute* normals = m_output->get_attributes().lookup(SCENE::ATTR_OBJ_NORMAL);
    if (!normals || normals->get_type().sizeof_all() < 12)
        return;
    const uint32_t count = std::min<uint32_t>(m_output->get_vector_count(), normals->get_listsize());
    for (uint32_t v = 0; v < count; ++v) {
        float n[3];
        std::memcpy(n, normals->get_values(v), sizeof n);
        // Interpolation shortens normals: halfway between (1,0,0) and (0,1,0) lies (0.5,0.5,0), of
        // length about 0.707, which is scaled by about 1.414. A zero normal gives an infinite
        // scale and is left alone.
        const float s = 1.0f / std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        if (std::isfinite(s)) {
            for (float& c : n)
                c *= s;
            std::memcpy(normals->set_values(v), n, sizeof n);
        }
    }
}

// Called once per face added, right after it, so that the per-face attributes stay in step with
// the faces.
void Data_manager::append_material(uint32_t face, bool is_quad_base, bool to_quad)
{
    if (m_prim_attrs.has_prim_attr())
        m_prim_attrs.append(face, is_quad_base, to_quad);
}

void Data_manager::add_face(const SCENE::Tri& t, uint32_t face, bool is_quad_base)
{
    if (!m_output)
        return;
    m_output->add_tri(t);
    append_material(face, is_quad_base, false);
}

void Data_manager::add_face(const SCENE::Quad& q, uint32_t face, bool is_quad_base)
{
    if (!m_output)
        return;
    if (m_triquad_output) {
        static_cast<SCENE::Object_triquad*>(m_output)->add_quad(q);
        append_material(face, is_quad_base, true);
        return;
    }
    // Cut along the diagonal from corner 0 to corner 2; both halves take their attributes from the
    // same base face.
    add_face(SCENE::Tri{{q.v[0], q.v[1], q.v[2]}}, face, is_quad_base);
    add_face(SCENE::Tri{{q.v[0], q.v[2], q.v[3]}}, face, is_quad_base);
}

// An owned mesh still held here is deleted, so the main result has to be fetched with
// dump_tessellation before the switch. Quads added afterwards become two triangles each.
void Data_manager::switch_to_border_tessellation(SCENE::Object_tri* mesh)
{
    clear_tessellation();
    m_output = mesh;
    m_owns_output = false;
    m_triquad_output = false;
    if (mesh)
        m_prim_attrs.init_output(&mesh->get_attributes(), false);
    m_border_start = uint32_t(m_refinement_vectors.size());
}

// Finishes the mesh and passes it to the caller; a second call returns null. Unless keep is set, a
// result without new vectors or without faces is discarded and null returned. The record list
// survives a successful call.
SCENE::Object_tri* Data_manager::dump_tessellation(bool keep)
{
    if (!m_output)
        return nullptr;
    const bool has_quads = m_triquad_output &&
                           static_cast<SCENE::Object_triquad*>(m_output)->get_quad_corners().size() >= 4;
    const bool has_faces = m_output->get_corner_count() >= 3 || has_quads;
    // With shared base vectors, faces that name base vectors only still need those vectors.
    const bool needs_base = m_share_base_vectors && has_faces && m_output->get_vector_count() == 0 &&
                            m_border_start == 0;
    if (!keep) {
        if (m_refinement_vectors.empty() && m_output->get_vector_count() == 0 && !needs_base) {
            clear();
            return nullptr;
        }
        if (m_output->get_corner_count() < 3 && !has_quads) {
            clear();
            return nullptr;
        }
        // No quad was added, so the contents move into a plain triangle mesh. This replaces the
        // object, which is allowed only for an owned one.
        if (m_triquad_output && !has_quads && m_owns_output) {
            auto* plain = new SCENE::Object_tri(DB::Tag());
            static_cast<SCENE::Object_triquad*>(m_output)->swap_to_object_tri(*plain);
            delete m_output;
            m_output = plain;
            m_triquad_output = false;
            // The attributes moved with the mesh; the pointers to them stay good.
        }
    }
    // With 30 records and a border start of 24, 6 vectors are still to be made.
    const uint32_t pending = uint32_t(m_refinement_vectors.size()) - m_border_start;
    if (pending > 0 || needs_base) {
        const uint32_t c = m_output->get_vector_count();
        // Attribute lists are sized for every vector the output will hold, so that no value
        // of a vector appended here is dropped.
        if (m_share_base_vectors) {
            // Base vectors must go in before the recorded ones, as output_index assumes. An empty
            // output with 100 base vectors and 20 pending is sized for 120.
            GEOLIB::Geolib_module::copy_vectors(SCENE::Access_object<SCENE::Object>(m_base), m_output,
                                                c + get_base_vector_count() + pending);
            get_vector_attributes();
        } else {
            reserve_vector(c + pending);
        }
        add_refinement_vectors_to_tessellation();
    }
    SCENE::Object_tri* result = m_output;
    // Cleared first so that clear_tessellation just drops the attribute pointers and does not
    // delete the mesh being returned.
    m_output = nullptr;
    m_owns_output = false;
    clear_tessellation();
    return result;
}

} // namespace TRIQTESS
} // namespace QV
