/*
 * Welds triangle meshes, detects shared corners, and attaches normals and texture derivatives.
 * Both welds filter out meshes without triangles or vectors, let a Welder build the new mesh, then
 * add flags, parameters and materials; the caller owns the mesh returned. The normal functions
 * walk the corner list in threes, drop an incomplete last triple and skip triangles that name a
 * vector beyond the list. Derivatives are only announced by an attribute here, and its class is
 * registered at module start so that it can be deserialized.
 */
#include "geometry/geolib/geolib.h"

#include "base/log/log.h"
#include "geometry/geolib/geolib_attributes.h"
#include "geometry/geolib/geolib_derivatives.h"
#include "sched/data/data_module.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_set>

namespace QV {
namespace GEOLIB {

namespace {

SYSTEM::Module_registration<Geolib_module> s_registration(SYSTEM::M_GEOLIB, "GEOLIB", "GEOL");

const int GEOLIB_MODULE = SYSTEM::M_GEOLIB;
const LOG::ILogger::Category GEO = LOG::ILogger::GEO;

typedef qv::math::Vector<float, 3> Vec3;

// The pointer is tested first because the other two tests go through it. Both welds call this
// before they build a Welder.
bool is_weldable(const SCENE::Access_object<SCENE::Object_tri>& mesh)
{
    return mesh.get_ptr() && mesh->get_corner_count() >= 3 && !mesh.get_vectors().empty();
}

Vec3 sub(const Vec3& a, const Vec3& b)
{
    return SCENE::make_vector3(a.x - b.x, a.y - b.y, a.z - b.z);
}

// The length of the result is twice the area of the triangle spanned by a and b, which
// get_geometric_mean_normals uses as a weight.
Vec3 cross(const Vec3& a, const Vec3& b)
{
    return SCENE::make_vector3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// A zero vector makes r infinite and comes back unchanged, so degenerate triangles yield no NaN
// from 0 times infinity. For (3, 0, 4) r is 0.2 and the result is (0.6, 0, 0.8).
Vec3 scaled_to_unit(const Vec3& n)
{
    const float r = 1.0f / std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    if (!std::isfinite(r))
        return n;
    return SCENE::make_vector3(n.x * r, n.y * r, n.z * r);
}

void add_to(Vec3& entry, const Vec3& n)
{
    entry.x += n.x;
    entry.y += n.y;
    entry.z += n.z;
}

// What a welded mesh carries over from the mesh it came from besides what the welder builds.
void carry_flags_and_parameters(const ATTR::Attribute_set& source, SCENE::Object_tri& welded)
{
    copy_flags_and_parameters(source, welded.get_attributes());
}

// Stores the tags in array order, so a triangle's material index is the position of its tag.
// Without tags no attribute is attached at all.
void attach_material_list(const CONT::Array<DB::Tag>& tags, SCENE::Object_tri& welded)
{
    if (tags.size() == 0)
        return;
    ATTR::Attribute_ptr material(new ATTR::Attribute(SCENE::ATTR_MATERIAL, ATTR::TYPE_TAG,
                                                     static_cast<ATTR::u32>(tags.size())));
    char* values = material->set_values(0);
    for (uint64_t i = 0; i < tags.size(); ++i) {
        const uint32_t tag = tags[i].m_tag;
        // The values are raw bytes, so each 32-bit tag is copied to its own offset: the third one
        // goes to byte 8.
        std::memcpy(values + i * sizeof tag, &tag, sizeof tag);
    }
    welded.get_attributes().attach(material);
}

} // namespace

SYSTEM::Module_registration_entry* Geolib_module::get_instance()
{
    return SYSTEM::Module_registration_entry::init_module(s_registration.get_name());
}

void Geolib_module::register_classes(SERIAL::Deserialization_manager* manager)
{
    if (manager)
        manager->register_class(Triquad_deriv_attr::CLASS_ID, &Triquad_deriv_attr::factory);
}

bool Geolib_module::init()
{
    // Without a data module there is no deserialization manager to register with, and the module
    // still starts.
    if (DATA::mod_data)
        register_classes(DATA::mod_data->get_deserialization_manager());
    return true;
}

SCENE::Object_tri* Geolib_module::weld_mesh(const SCENE::Access_object<SCENE::Object_tri>& mesh)
{
    if (!is_weldable(mesh)) {
        if (LOG::mod_log)
            LOG::mod_log->info(GEOLIB_MODULE, GEO,
                               "weld_mesh: mesh: input mesh has no vertices/triangles. welding skipped.");
        // Callers get an empty mesh rather than null, so the result can be used without a test.
        return new SCENE::Object_tri;
    }
    // Holds the mesh until release(), so it is freed if copying the attributes throws.
    std::unique_ptr<SCENE::Object_tri> welded;
    {
        Welder welder(mesh);
        // No tag list is asked for, because a single mesh brings its own.
        welded.reset(welder.to_obj_tri(nullptr));
    }
    // The triangles keep the mesh's material indexes, so its material list still holds.
    carry_flags_and_parameters(mesh->get_attributes(), *welded);
    // A copy, so that the source and the welded mesh do not share one attribute.
    if (const ATTR::Attribute* material = mesh->get_attributes().lookup(SCENE::ATTR_MATERIAL))
        welded->get_attributes().attach(ATTR::Attribute_ptr(material->copy()));
    return welded.release();
}

// Returns null for an empty array but an empty mesh when the array holds nothing weldable, so
// callers must expect both.
SCENE::Object_tri* Geolib_module::weld_mesh(const CONT::Array<Welder_mesh_input>& inputs)
{
    if (inputs.size() == 0) {
        if (LOG::mod_log)
            LOG::mod_log->error(GEOLIB_MODULE, GEO, 0, "weld_mesh: input mesh array is empty");
        return nullptr;
    }
    CONT::Array<Welder_mesh_input> valid;
    for (uint64_t i = 0; i < inputs.size(); ++i) {
        if (is_weldable(inputs[i].m_mesh)) {
            valid.append(inputs[i]);
        } else if (LOG::mod_log) {
            LOG::mod_log->info(GEOLIB_MODULE, GEO, "weld_mesh: input mesh[%d] has no vertices/triangles.",
                               static_cast<int>(i));
        }
    }
    if (valid.size() == 0) {
        if (LOG::mod_log)
            LOG::mod_log->info(GEOLIB_MODULE, GEO,
                               "weld_mesh: all the input meshes are empty. welding skipped.");
        return new SCENE::Object_tri;
    }
    CONT::Array<DB::Tag> tags;
    std::unique_ptr<SCENE::Object_tri> welded;
    {
        Welder welder(valid);
        // Fills tags with the material list of the joined mesh; attach_material_list depends on
        // this having run.
        welded.reset(welder.to_obj_tri(&tags));
    }
    // Flags and parameters are taken from the first weldable input. If inputs[0] is skipped as
    // empty, they come from the next one that is not.
    carry_flags_and_parameters(*valid[0].m_attributes, *welded);
    if (valid[0].m_mesh.get_ptr() != nullptr)
        carry_flags_and_parameters(valid[0].m_mesh->get_attributes(), *welded);
    attach_material_list(tags, *welded);
    return welded.release();
}

// Compares indexes, not positions: two vectors at the same place under different indexes are not
// shared, while one triangle naming a vector twice is enough for true.
bool Geolib_module::has_shared_vertices(const SCENE::Access_object<SCENE::Object_tri>& mesh)
{
    if (!mesh.get_ptr())
        return false;
    std::vector<bool> seen(mesh.get_vectors().size());
    std::unordered_set<uint32_t> beyond;
    const std::vector<uint32_t>& corners = mesh->get_corners();
    // Rounds down to whole triangles: of 8 corners the first 6 are read.
    for (size_t i = 0; i < corners.size() / 3 * 3; ++i) {
        const uint32_t v = corners[i];
        if (v >= seen.size()) {
            // An index beyond the vectors gets no bit: the set stays one bit per vector.
            if (!beyond.insert(v).second)
                return true;
            continue;
        }
        if (seen[v])
            return true;
        seen[v] = true;
    }
    return false;
}

// Writes the unit normal of each triangle to its three vectors. A vector used by several triangles
// keeps the normal of the last one, so true face normals need a mesh for which has_shared_vertices
// is false.
void Geolib_module::attach_face_normals(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                                        SCENE::Object_tri* target)
{
    if (!target || !mesh.get_ptr())
        return;
    const std::vector<SCENE::Vector3>& vectors = mesh.get_vectors();
    const uint32_t count = static_cast<uint32_t>(vectors.size());
    ATTR::Attribute_ptr attribute(new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1,
                                                              count, SCENE::OBJ_PER_VECTOR));
    // Attached before it is filled; the loop writes through the same pointer, and a refused attach
    // ends the work early.
    if (!target->get_attributes().attach(attribute))
        return;
    const std::vector<uint32_t>& corners = mesh->get_corners();
    for (size_t t = 0; t + 3 <= corners.size(); t += 3) {
        const uint32_t a = corners[t], b = corners[t + 1], c = corners[t + 2];
        if (a >= count || b >= count || c >= count)
            continue;
        const Vec3 n = scaled_to_unit(cross(sub(vectors[b], vectors[a]), sub(vectors[c], vectors[a])));
        for (uint32_t v : {a, b, c})
            std::memcpy(attribute->set_values(v), &n, sizeof n);
    }
}

// Adds to what normals already holds, so the caller must pass at least one entry per vector of the
// mesh, set to zero.
void Geolib_module::get_geometric_mean_normals(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                                               qv::math::Vector<float, 3>* normals,
                                               const SCENE::Object_tri* refined)
{
    if (!normals || !mesh.get_ptr())
        return;
    const std::vector<SCENE::Vector3>& vectors = mesh.get_vectors();
    const size_t count = vectors.size();
    const std::vector<uint32_t>& corners = mesh->get_corners();
    for (size_t t = 0; t + 3 <= corners.size(); t += 3) {
        const uint32_t a = corners[t], b = corners[t + 1], c = corners[t + 2];
        if (a >= count || b >= count || c >= count)
            continue;
        // Left unscaled on purpose of the weighting: a triangle with twice the area pulls the sum
        // twice as hard.
        const Vec3 n = cross(sub(vectors[b], vectors[a]), sub(vectors[c], vectors[a]));
        for (uint32_t v : {a, b, c})
            add_to(normals[v], n);
    }
    // The class test makes the downcast valid; other meshes have no quads to add.
    if (mesh->get_class_id() == SCENE::Object_triquad::CLASS_ID) {
        const auto& quads = static_cast<const SCENE::Object_triquad&>(*mesh).get_quad_corners();
        for (size_t q = 0; q + 4 <= quads.size(); q += 4) {
            bool inside = true;
            for (size_t c = 0; c < 4; ++c)
                inside = inside && quads[q + c] < count;
            if (!inside)
                continue;
            // The first three corners give the normal for the whole quad, and all four corners
            // receive it.
            const Vec3 n = cross(sub(vectors[quads[q + 1]], vectors[quads[q]]),
                                 sub(vectors[quads[q + 2]], vectors[quads[q]]));
            for (size_t c = 0; c < 4; ++c)
                add_to(normals[quads[q + c]], n);
        }
    }
    if (refined) {
        const std::vector<SCENE::Vector3>& own = refined->get_vectors();
        const std::vector<uint32_t>& fine = refined->get_corners();
        // The refined mesh numbers the base vectors first and its own after them: with 10 base
        // vectors, index 12 is own[2]. False means that the index names neither.
        auto position = [&](uint32_t k, Vec3* p) {
            if (k < count)
                *p = vectors[k];
            else if (k - count < own.size())
                *p = own[k - count];
            else
                return false;
            return true;
        };
        for (size_t t = 0; t + 3 <= fine.size(); t += 3) {
            Vec3 p[3];
            if (!position(fine[t], &p[0]) || !position(fine[t + 1], &p[1]) || !position(fine[t + 2], &p[2]))
                continue;
            const Vec3 n = cross(sub(p[1], p[0]), sub(p[2], p[0]));
            for (size_t c = 0; c < 3; ++c)
                if (fine[t + c] < count)
                    add_to(normals[fine[t + c]], n);
        }
    }
    // Scaling has to wait until all sums are complete. A vector that no triangle uses stays zero.
    for (size_t v = 0; v < count; ++v)
        normals[v] = scaled_to_unit(normals[v]);
}

void Geolib_module::attach_derivatives(const SCENE::Access_object<SCENE::Object_tri>& mesh,
                                       SCENE::Object_tri* target)
{
    if (!target || !mesh.get_ptr())
        return;
    const ATTR::Attribute* present = mesh->get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS);
    if (!present && mesh.get_root() && mesh.get_root() != mesh.get_ptr())
        present = mesh.get_root()->get_attributes().lookup(SCENE::ATTR_OBJ_DERIVS);
    // Derivatives already stored on the mesh, or else on its root, are left alone; an on-demand
    // attribute does not count as stored.
    if (present && !present->is_type_of(SCENE::Attribute_object_on_demand::CLASS_ID))
        return;
    unsigned int coordinates = 0;
    mesh.get_texture(0, &coordinates, 0);
    // Derivatives need two texture coordinates, u and v. The count starts at 0, so a mesh without
    // a texture space ends here as well.
    if (coordinates <= 1)
        return;
    target->get_attributes().attach(ATTR::Attribute_ptr(new Triquad_deriv_attr));
}

} // namespace GEOLIB
} // namespace QV
