/*
 * Computes how the surface position changes with the texture coordinates u and v, as a pair of
 * vectors per mesh vector. Corner_source reads the positions and texture values of a face's
 * corners, face_derivative solves for the pair, and Sinks adds it to the entries of the corners
 * and counts it. Sums become means in average_derivatives, which has to run once, after the last
 * face was added. A refined mesh shares the index space of its base: indexes below the base vector
 * count name base vectors, the rest its own. Triquad_deriv_attr runs the same computation for a
 * base mesh alone.
 */
#include "geometry/geolib/geolib_derivatives.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"

#include <cmath>
#include <cstring>

namespace QV {
namespace GEOLIB {

namespace {

typedef qv::math::Vector<float, 3> Vec3;

// Texture coordinates of one mesh's vectors: u and v of vector i, for i below count.
struct Texture {
    const ATTR::Attribute* attribute = nullptr;
    uint32_t count = 0;

    bool usable() const { return attribute != nullptr; }
    // Copies the first two floats of value i with memcpy, which needs no alignment of the stored
    // bytes. Returns false past the end of the list, so a texture shorter than the vectors makes
    // the faces that reach beyond it drop out.
    bool uv(uint32_t i, float* u, float* v) const
    {
        if (i >= count)
            return false;
        const char* value = attribute->get_values(i);
        if (!value)
            return false;
        std::memcpy(u, value, sizeof *u);
        std::memcpy(v, value + sizeof *u, sizeof *v);
        return true;
    }
};

bool is_float_texture(const ATTR::Attribute* texture)
{
    // The list size is tested before the first value is asked for. More than two coordinates are
    // accepted, and those after the second are ignored.
    return texture && texture->get_arraysize() >= 2 && texture->get_listsize() != 0 &&
           texture->get_values(0) != nullptr && texture->get_type_code() == ATTR::TYPE_SCALAR;
}

Texture texture_of(const SCENE::Access_object<SCENE::Object>& mesh)
{
    Texture texture;
    unsigned int coordinates = 0;
    // Goes through the access's own lookup, so that it keeps the texture space it found.
    mesh.get_texture(0, &coordinates, 0);
    const ATTR::Attribute* found = mesh.get_attribute(SCENE::ATTR_TEXTURE_0, true, true);
    // An unusable texture is reported as a Texture with a null attribute, which callers test
    // through usable().
    if (coordinates < 2 || !is_float_texture(found))
        return texture;
    texture.attribute = found;
    texture.count = found->get_listsize();
    return texture;
}

Texture own_texture_of(const SCENE::Object_tri& refined)
{
    Texture texture;
    const ATTR::Attribute* found = refined.get_attributes().lookup(SCENE::ATTR_TEXTURE_0);
    // An on-demand attribute that has not been computed yet counts as absent; its values are not
    // requested here.
    if (found && found->is_type_of(SCENE::Attribute_object_on_demand::CLASS_ID) &&
        !static_cast<const SCENE::Attribute_object_on_demand*>(found)->has_values())
        found = nullptr;
    if (!is_float_texture(found))
        return texture;
    texture.attribute = found;
    texture.count = found->get_listsize();
    return texture;
}

Vec3 sub(const Vec3& a, const Vec3& b)
{
    return SCENE::make_vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}

// Positions and texture values of the corners a face names: base vectors below the base count,
// the refined mesh's own from there on.
struct Corner_source {
    const std::vector<SCENE::Vector3>* base_vectors;
    const Texture* base_texture;
    const std::vector<SCENE::Vector3>* own_vectors;
    const Texture* own_texture;

    bool fetch(uint32_t k, Vec3* p, float* u, float* v) const
    {
        // With 8 base vectors, corner 5 is base vector 5 and corner 10 is the refined mesh's own
        // vector 2. Sinks::add has to split at the same number, so base_counts must be as long as
        // base_vectors.
        const uint32_t b = static_cast<uint32_t>(base_vectors->size());
        if (k < b) {
            *p = (*base_vectors)[k];
            return base_texture->uv(k, u, v);
        }
        // This test also protects own_texture, which is null together with own_vectors when a base
        // mesh is read alone.
        if (!own_vectors || k - b >= own_vectors->size())
            return false;
        *p = (*own_vectors)[k - b];
        return own_texture->uv(k - b, u, v);
    }
};

// The derivative at corner c from its neighbours a and b; false for a degenerate mapping or
// a corner whose data cannot be read.
bool face_derivative(const Corner_source& source, uint32_t c, uint32_t a, uint32_t b, Vec3* dpdu, Vec3* dpdv)
{
    if (c == MISSING_CORNER || a == MISSING_CORNER || b == MISSING_CORNER)
        return false;
    Vec3 p, pa, pb;
    float u, v, ua, va, ub, vb;
    if (!source.fetch(c, &p, &u, &v) || !source.fetch(a, &pa, &ua, &va) || !source.fetch(b, &pb, &ub, &vb))
        return false;
    const Vec3 e1 = sub(pa, p), e2 = sub(pb, p);
    const float du1 = ua - u, dv1 = va - v, du2 = ub - u, dv2 = vb - v;
    const float det = du1 * dv2 - dv1 * du2;
    // Written as a negated comparison so that a NaN determinant is rejected too. Texture steps of
    // 0.0005 in u and v give 2.5e-7, which already counts as degenerate.
    if (!(std::fabs(det) > 1e-6f))
        return false;
    *dpdu = SCENE::make_vector3((e1.x * dv2 - e2.x * dv1) / det, (e1.y * dv2 - e2.y * dv1) / det,
                                (e1.z * dv2 - e2.z * dv1) / det);
    *dpdv = SCENE::make_vector3((e2.x * du1 - e1.x * du2) / det, (e2.y * du1 - e1.y * du2) / det,
                                (e2.z * du1 - e1.z * du2) / det);
    return true;
}

void add_pair(Vec3* entry, const Vec3& dpdu, const Vec3& dpdv)
{
    entry[0].x += dpdu.x;
    entry[0].y += dpdu.y;
    entry[0].z += dpdu.z;
    entry[1].x += dpdv.x;
    entry[1].y += dpdv.y;
    entry[1].z += dpdv.z;
}

// Where a face's value goes for a corner: a base entry, a refined mesh's own entry, or none.
struct Sinks {
    Vec3* base;
    std::vector<unsigned int>* base_counts;
    Vec3* own;
    std::vector<unsigned int>* own_counts;

    void add(uint32_t k, const Vec3& dpdu, const Vec3& dpdv) const
    {
        const uint32_t b = static_cast<uint32_t>(base_counts->size());
        // Vector k owns the two slots from 2 * k on. The count rises with every pair added, which
        // is what the later division relies on.
        if (k < b) {
            add_pair(base + 2 * size_t(k), dpdu, dpdv);
            ++(*base_counts)[k];
        } else if (own && k - b < own_counts->size()) {
            add_pair(own + 2 * size_t(k - b), dpdu, dpdv);
            ++(*own_counts)[k - b];
        }
    }
};

// One derivative per triangle, taken at the first present corner of 2, 0, 1.
void add_triangles(const std::vector<uint32_t>& corners, const Corner_source& source, const Sinks& sinks)
{
    // The mapping is linear over a triangle, so one derivative serves its three corners. An
    // incomplete group of corners at the end of the list is ignored.
    for (size_t t = 0; t + 3 <= corners.size(); t += 3) {
        const uint32_t* tri = &corners[t];
        static const int order[3] = {2, 0, 1};
        int at = -1;
        for (int c : order)
            if (tri[c] != MISSING_CORNER) {
                at = c;
                break;
            }
        if (at < 0)
            continue;
        Vec3 dpdu, dpdv;
        // The derivative needs all three corners, so a triangle with a missing one adds nothing.
        if (!face_derivative(source, tri[at], tri[(at + 1) % 3], tri[(at + 2) % 3], &dpdu, &dpdv))
            continue;
        for (int c = 0; c < 3; ++c)
            if (tri[c] != MISSING_CORNER)
                sinks.add(tri[c], dpdu, dpdv);
    }
}

// Every corner of a quad gets its own derivative; the first degenerate one ends the quad.
void add_quads(const std::vector<uint32_t>& corners, const Corner_source& source, const Sinks& sinks)
{
    for (size_t q = 0; q + 4 <= corners.size(); q += 4) {
        const uint32_t* quad = &corners[q];
        static const int order[4] = {3, 0, 1, 2};
        // A corner is paired with its next and previous neighbour: corner 3 uses 0 and 2. What was
        // added before a failing corner stays, so with corner 1 missing, corner 3 still adds its
        // value and corner 0 then ends the quad.
        for (int c : order) {
            if (quad[c] == MISSING_CORNER)
                continue;
            Vec3 dpdu, dpdv;
            if (!face_derivative(source, quad[c], quad[(c + 1) % 4], quad[(c + 3) % 4], &dpdu, &dpdv))
                break;
            sinks.add(quad[c], dpdu, dpdv);
        }
    }
}

Vec3* values_of(ATTR::Attribute* derivs)
{
    return reinterpret_cast<Vec3*>(derivs->set_values(0));
}

} // namespace

bool init_and_add_face_derivatives(const SCENE::Access_object<SCENE::Object>& base, ATTR::Attribute* derivs,
                                   std::vector<unsigned int>* counts)
{
    if (!derivs || !counts || !base.get_ptr())
        return false;
    const Texture texture = texture_of(base);
    if (!texture.usable())
        return false;
    const std::vector<SCENE::Vector3>& vectors = base.get_vectors();
    const uint32_t count = static_cast<uint32_t>(vectors.size());
    // Counts that already have the right size are not cleared here, which is why the caller has to
    // pass them zeroed.
    if (counts->size() != count)
        counts->assign(count, 0);
    derivs->set_listsize(count);
    if (count == 0)
        return true;
    // Fetched after set_listsize, since resizing may move the storage.
    Vec3* values = values_of(derivs);
    std::memset(static_cast<void*>(values), 0, size_t(count) * 2 * sizeof(Vec3));
    const Corner_source source{&vectors, &texture, nullptr, nullptr};
    const Sinks sinks{values, counts, nullptr, nullptr};
    // An object that is not a triangle mesh keeps the zeroed entries, and the call still succeeds.
    if (!base->is_type_of(SCENE::Object_tri::CLASS_ID))
        return true;
    const auto& mesh = static_cast<const SCENE::Object_tri&>(*base);
    // Base faces use no own vectors, so a corner beyond the base count cannot be read and its face
    // is skipped.
    add_triangles(mesh.get_corners(), source, sinks);
    if (base->get_class_id() == SCENE::Object_triquad::CLASS_ID)
        add_quads(static_cast<const SCENE::Object_triquad&>(mesh).get_quad_corners(), source, sinks);
    return true;
}

void average_derivatives(const std::vector<unsigned int>& counts, qv::math::Vector<float, 3>* values)
{
    for (size_t i = 0; i < counts.size(); ++i) {
        // A vector that no usable face touched keeps its zero pair. Otherwise the mean keeps its
        // length: (2, 0, 0) and (4, 0, 0) give (3, 0, 0), with no normalization.
        if (counts[i] == 0)
            continue;
        const float r = 1.0f / float(counts[i]);
        for (Vec3* v = values + 2 * i; v != values + 2 * i + 2; ++v) {
            v->x *= r;
            v->y *= r;
            v->z *= r;
        }
    }
}

void compute_derivatives(const SCENE::Access_object<SCENE::Object>& base, ATTR::Attribute* derivs,
                         SCENE::Object_tri* refined)
{
    std::vector<unsigned int> counts(base.get_vectors().size(), 0);
    // On return the base entries are sums, not yet means, so the refined triangles can still be
    // added to them.
    if (!init_and_add_face_derivatives(base, derivs, &counts) || counts.empty())
        return;
    const Texture base_texture = texture_of(base);
    Vec3* values = values_of(derivs);
    // A refined mesh without texture coordinates of its own cannot place its faces in the
    // texture space; it then adds nothing.
    const Texture own_texture = refined ? own_texture_of(*refined) : Texture();
    if (refined && own_texture.usable() && refined->get_corner_count() > 2) {
        const std::vector<SCENE::Vector3>& own_vectors = refined->get_vectors();
        const Corner_source source{&base.get_vectors(), &base_texture, &own_vectors, &own_texture};
        if (!refined->get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS)) {
            const uint32_t own_count = static_cast<uint32_t>(own_vectors.size());
            // Gathered in a local buffer and averaged there before the attribute is created and
            // attached.
            std::vector<Vec3> own(size_t(own_count) * 2, SCENE::make_vector3(0, 0, 0));
            std::vector<unsigned int> own_counts(own_count, 0);
            add_triangles(refined->get_corners(), source, Sinks{values, &counts, own.data(), &own_counts});
            average_derivatives(own_counts, own.data());
            ATTR::Attribute_ptr attribute(new SCENE::Attribute_object(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2,
                                                                      own_count, SCENE::OBJ_PER_VECTOR));
            if (own_count)
                std::memcpy(attribute->set_values(0), own.data(), own.size() * sizeof(Vec3));
            refined->get_attributes().attach(attribute);
        } else {
            // The null own sink drops values for the refined mesh's own vectors, while base
            // vectors named by the same triangles still get theirs.
            add_triangles(refined->get_corners(), source, Sinks{values, &counts, nullptr, nullptr});
        }
    }
    // Comes last because a mean can no longer take further face values. Counts now hold base and
    // refined faces together.
    average_derivatives(counts, values);
}

// Declares two vectors per entry but no list length; init_and_add_face_derivatives sets it from
// the mesh when the values are computed.
Triquad_deriv_attr::Triquad_deriv_attr()
    : Attribute_object_on_demand(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, SCENE::OBJ_PER_VECTOR)
{
}

void Triquad_deriv_attr::dump() const
{
    Attribute_object_on_demand::dump();
    if (LOG::mod_log)
        LOG::mod_log->info(SYSTEM::M_GEOL, LOG::ILogger::DB, "is derivative for Object_tri(quad).");
}

void Triquad_deriv_attr::compute_values(const SCENE::Access_object<SCENE::Object>& object)
{
    compute_derivatives(object, this, nullptr);
}

} // namespace GEOLIB
} // namespace QV
