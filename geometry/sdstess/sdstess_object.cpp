/*
 * Turns a scene subdivision object into the plain arrays that refinement reads, and turns a
 * refined mesh back into a scene triangle object. On the way in, positions and tagged corners are
 * copied first, then the texture spaces are gathered, and one shared routine walks the triangles
 * and then the quads, appending corners, ring flags, texture indices, creases and materials in
 * step. Those per-face lists therefore stay parallel even when a region picks and reorders faces
 * or some are dropped. A region is stored as four counted arrays, whose reading order must match
 * their writing order.
 */
#include "geometry/sdstess/sdstess_object.h"

#include "base/attr/attribute.h"
#include "base/serial/serial.h"
#include "scene/element/scene_object_attr.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace QV {
namespace SDSTESS {

namespace {

void write_words(SERIAL::Serializer* serializer, std::vector<uint32_t> const& words)
{
    serializer->write(SERIAL::u32(words.size()));
    serializer->write_array(words.data(), words.size());
}

void write_bytes(SERIAL::Serializer* serializer, std::vector<uint8_t> const& bytes)
{
    serializer->write(SERIAL::u32(bytes.size()));
    serializer->write_array(bytes.data(), bytes.size());
}

// The count is checked against the input before the vector is sized, so a damaged count cannot
// cause a huge allocation. On a failed array read the vector keeps its new size, so callers must
// discard it, as Base_region::deserialize does by resetting the whole region.
template <typename T>
bool read_counted(SERIAL::Deserializer* deserializer, std::vector<T>* out, const char* what)
{
    SERIAL::u32 count = 0;
    deserializer->read(&count);
    if (!deserializer->is_valid() || !deserializer->check_count(count, sizeof(T), what))
        return false;
    out->assign(count, T());
    deserializer->read_array(out->data(), count);
    return deserializer->is_valid();
}

// The run array of a material attribute, or null.
const ATTR::Rle_uint_array* material_runs(SCENE::Object const& object, SCENE::Attr_resv_id id)
{
    // The attribute's value is itself a pointer to the run array, so it is copied out bytewise
    // instead of casting the value storage. The caller only borrows the array: it stays usable no
    // longer than the object's attribute does.
    const ATTR::Attribute* attribute = object.get_attributes().lookup(id);
    if (!attribute || attribute->get_type_code() != ATTR::TYPE_RLE_UINT_PTR || attribute->get_listsize() == 0 ||
        !attribute->get_values(0))
        return nullptr;
    const ATTR::Rle_uint_array* runs = nullptr;
    std::memcpy(&runs, attribute->get_values(0), sizeof runs);
    return runs;
}

uint32_t material_of(const ATTR::Rle_uint_array* runs, uint32_t face)
{
    // A missing array and a face past its end both give material 0, so a caller can ask for every
    // face without checking first.
    return runs && face < runs->size() ? (*runs)[face] : 0;
}

// Texture space `space` of the object: its values and the texture vertex of every corner of
// the object's faces. A space indexed per corner (triangle and quad lists) keeps its indices;
// one given per vector takes the corners' vectors. False for a space the object lacks or
// cannot give: then it and every later space are left out.
bool read_texture_space(SCENE::Object const& object, unsigned space, size_t vectors, size_t tri_corners,
                        size_t quad_corners, Texture_space* out, std::string* problem)
{
    const ATTR::Attribute* a = object.get_attributes().lookup(SCENE::ATTR_TEXTURE_0 + space);
    if (!a)
        return false;
    const uint32_t dim = a->get_arraysize();
    const uint32_t count = a->get_listsize();
    // Null values are acceptable only when the list is empty; the copy below then runs over an
    // empty range.
    if (a->get_type_code() != ATTR::TYPE_SCALAR || dim < 1 || dim > 4 || (count && !a->get_values(0))) {
        *problem = "texture space " + std::to_string(space) + " is not 1 to 4 floats per vertex";
        return false;
    }
    out->dimension = dim;
    const float* values = count ? reinterpret_cast<const float*>(a->get_values(0)) : nullptr;
    out->values.assign(values, values + size_t(count) * dim);
    if (a->is_type_of(SCENE::Attribute_object_triquad::CLASS_ID)) {
        const auto* t = static_cast<const SCENE::Attribute_object_triquad*>(a);
        out->triangles = t->get_indices();
        out->quads = t->get_quad_indices();
    } else if (a->is_type_of(SCENE::Attribute_object_shared::CLASS_ID)) {
        out->triangles = static_cast<const SCENE::Attribute_object_shared*>(a)->get_indices();
    } else if (a->is_type_of(SCENE::Attribute_object::CLASS_ID) &&
               static_cast<const SCENE::Attribute_object*>(a)->get_per() == SCENE::OBJ_PER_VECTOR && count == vectors) {
        // Both index lists are still empty here, which is how the caller recognises a per-vector
        // space. The count has to equal the vector count because the object's corner indices will
        // be used directly as texture vertex indices.
        return true; // the caller copies the corners
    } else {
        *problem = "texture space " + std::to_string(space) + " is neither per corner nor per vector";
        return false;
    }
    // Later code slices these lists with the same offsets as the object's corners, so the lengths
    // must match exactly. The shared kind fills only the triangle list, so it passes only for an
    // object without quad corners.
    if (out->triangles.size() != tri_corners || out->quads.size() != quad_corners) {
        *problem = "texture space " + std::to_string(space) + " does not give every corner a texture vertex";
        return false;
    }
    return true;
}

} // namespace

void Base_region::serialize(SERIAL::Serializer* serializer) const
{
    write_words(serializer, tri_faces);
    write_words(serializer, quad_faces);
    write_bytes(serializer, tri_ring_flags);
    write_bytes(serializer, quad_ring_flags);
}

void Base_region::deserialize(SERIAL::Deserializer* deserializer)
{
    // The && chain stops at the first array that fails, since nothing after it in the stream could
    // be located.
    const bool read = read_counted(deserializer, &tri_faces, "region triangles") &&
                      read_counted(deserializer, &quad_faces, "region quads") &&
                      read_counted(deserializer, &tri_ring_flags, "region triangle ring flags") &&
                      read_counted(deserializer, &quad_ring_flags, "region quad ring flags");
    // own_tris() and own_quads() subtract the flag count from the face count in unsigned
    // arithmetic. Two faces with three flags would wrap to a huge number, so such input is refused
    // here.
    if (read && (tri_ring_flags.size() > tri_faces.size() || quad_ring_flags.size() > quad_faces.size()))
        deserializer->fail("a region has %u triangles with %u ring flags and %u quads with %u ring flags",
                           unsigned(tri_faces.size()), unsigned(tri_ring_flags.size()),
                           unsigned(quad_faces.size()), unsigned(quad_ring_flags.size()));
    if (!deserializer->is_valid())
        *this = Base_region();
}

Control_mesh control_mesh_of(SCENE::Object_sds const& object, std::vector<SCENE::Vector3> const& vectors,
                             Base_region const* region, std::vector<std::string>* warnings)
{
    Control_mesh mesh;
    mesh.vertices.reserve(vectors.size() * 3);
    for (const SCENE::Vector3& v : vectors)
        mesh.vertices.insert(mesh.vertices.end(), {v.x, v.y, v.z});
    const std::vector<uint8_t>& corner_flags = object.get_corner_flags();
    // Only the value 1 marks a corner. Flags beyond the last vector are skipped, so each index
    // stored is a valid vertex.
    for (size_t v = 0; v < corner_flags.size() && v < vectors.size(); ++v)
        if (corner_flags[v] == 1)
            mesh.corners.push_back(uint32_t(v));

    const std::vector<float>& crease_values = object.get_creases();
    const ATTR::Rle_uint_array* tri_runs = material_runs(object, SCENE::ATTR_OBJ_MATERIAL_INDEX);
    const ATTR::Rle_uint_array* quad_runs = material_runs(object, SCENE::ATTR_OBJ_QUAD_MATERIAL_INDEX);
    const bool materials = tri_runs || quad_runs;
    bool any_crease = false, bad_crease = false;
    // Texture spaces from 191 on while present, each per corner of the object's faces.
    std::vector<Texture_space> spaces;
    // Spaces must be consecutive from 0, because a space's position in the list is its number. The
    // first one that is absent or unusable ends the loop; an absent one does so silently, an
    // unusable one with a warning.
    for (unsigned s = 0; s < 256; ++s) {
        Texture_space space;
        std::string problem;
        if (!read_texture_space(object, s, vectors.size(), object.get_corners().size(),
                                object.get_quad_corners().size(), &space, &problem)) {
            if (!problem.empty() && warnings)
                warnings->push_back(problem + "; it and later spaces are left out");
            break;
        }
        // A per-vector space borrows the object's own corner lists as its indices, so from here on
        // every space is indexed per corner and add_kind needs no special case.
        if (space.triangles.empty() && space.quads.empty()) {
            space.triangles = object.get_corners();
            space.quads = object.get_quad_corners();
        }
        spaces.push_back(std::move(space));
    }
    // Only the values are moved out. The index lists stay behind in `spaces`, because add_kind
    // still has to pick from them the corners of the faces it keeps.
    mesh.textures.resize(spaces.size());
    for (size_t s = 0; s < spaces.size(); ++s) {
        mesh.textures[s].dimension = spaces[s].dimension;
        mesh.textures[s].values = std::move(spaces[s].values);
    }

    // One kind of face: corners, the edge values of its crease record and its material.
    auto add_kind = [&](std::vector<uint32_t> const& corners, std::vector<SCENE::Object_sds::Baseface> const& records,
                        const ATTR::Rle_uint_array* runs, unsigned n, std::vector<uint32_t> const* faces,
                        std::vector<uint8_t> const* ring_flags, std::vector<uint32_t>& out,
                        std::vector<float>& sharpness, std::vector<uint32_t>& out_materials, uint32_t& own,
                        std::vector<uint8_t>& out_flags, const char* what) {
        // `faces` null means every face of this kind in object order; otherwise the list chooses
        // the faces and their order, and its last `ring` entries are ring faces. With 10 listed
        // faces and 4 ring flags, entries 0 to 5 are own faces and entry 6 takes flag 0.
        const size_t ring = ring_flags ? ring_flags->size() : 0;
        const size_t count = corners.size() / n;
        const size_t listed = faces ? faces->size() : count;
        // The min keeps the subtraction from wrapping when a region built in memory carries more
        // flags than faces.
        const size_t own_listed = listed - (faces ? std::min(ring, listed) : 0);
        own = uint32_t(own_listed);
        size_t dropped = 0;
        for (size_t k = 0; k < listed; ++k) {
            const size_t face = faces ? (*faces)[k] : k;
            // A dropped face adds nothing to any output list. If it was an own face, `own` shrinks
            // with it, so the first `own` faces of the output are still exactly the region's own;
            // a dropped ring face loses its flag as well.
            if (face >= count) {
                ++dropped;
                if (k < own_listed)
                    --own;
                continue;
            }
            // Face 2 of a triangle list takes corners 6 to 8. A trailing partial face is never
            // reached, because `count` was rounded down.
            out.insert(out.end(), corners.begin() + n * face, corners.begin() + n * (face + 1));
            if (k >= own_listed)
                out_flags.push_back((*ring_flags)[k - own_listed]);
            for (size_t s = 0; s < spaces.size(); ++s) {
                std::vector<uint32_t> const& from = n == 3 ? spaces[s].triangles : spaces[s].quads;
                std::vector<uint32_t>& to = n == 3 ? mesh.textures[s].triangles : mesh.textures[s].quads;
                to.insert(to.end(), from.begin() + n * face, from.begin() + n * (face + 1));
            }
            const uint32_t crease = face < records.size() ? records[face].crease : SCENE::UNASSIGNED;
            // Every kept face gets n zeros first, and a valid record then overwrites those last n
            // entries. Faces without creases thus still occupy their slots, and face i's edge
            // values start at n * i.
            for (unsigned e = 0; e < n; ++e)
                sharpness.push_back(0.0f);
            if (crease != SCENE::UNASSIGNED) {
                // The sum is made in 64 bits so that a record start near the 32-bit limit cannot
                // wrap round to a small number and pass. With 10 values, a quad record starting at
                // 6 just fits (6 + 4 = 10), while one starting at 7 is ignored and its edges stay
                // at 0.
                if (uint64_t(crease) + n > crease_values.size()) {
                    bad_crease = true;
                } else {
                    any_crease = true;
                    std::copy(crease_values.begin() + crease, crease_values.begin() + crease + n, sharpness.end() - n);
                }
            }
            // When either kind has a material array, both kinds get a full list, the one without
            // an array being filled with 0.
            if (materials)
                out_materials.push_back(material_of(runs, uint32_t(face)));
        }
        if (dropped && warnings)
            warnings->push_back(std::to_string(dropped) + " region " + what +
                                " numbers are not faces of the object; they are left out");
    };
    // An empty region counts as no region and gives the whole object. In a non-empty region, a
    // kind with no listed faces still passes its empty list rather than null, so a region of
    // triangles alone yields no quads instead of all of them.
    const bool use_region = region && !region->empty();
    std::vector<float> tri_sharpness, quad_sharpness;
    add_kind(object.get_corners(), object.get_base_tris(), tri_runs, 3, use_region ? &region->tri_faces : nullptr,
             use_region ? &region->tri_ring_flags : nullptr, mesh.triangles, tri_sharpness, mesh.triangle_materials,
             mesh.own_triangles, mesh.triangle_ring_flags, "triangle");
    add_kind(object.get_quad_corners(), object.get_base_quads(), quad_runs, 4,
             use_region ? &region->quad_faces : nullptr, use_region ? &region->quad_ring_flags : nullptr, mesh.quads,
             quad_sharpness, mesh.quad_materials, mesh.own_quads, mesh.quad_ring_flags, "quad");
    // The sharpness lists are handed over only if at least one valid record was found; otherwise
    // the mesh keeps them empty, even though zeros were gathered for every face.
    if (any_crease) {
        mesh.edge_sharpness = std::move(tri_sharpness);
        mesh.quad_edge_sharpness = std::move(quad_sharpness);
    }
    if (bad_crease && warnings)
        warnings->push_back("crease records past the object's crease values are ignored");
    return mesh;
}

// The caller owns the returned object. Until the final release a unique_ptr holds it, so an
// exception on the way frees it. Optional data is attached only when its length fits the vertex
// count exactly, and is otherwise left out without a message.
SCENE::Object_tri* make_object_tri(Triangle_mesh const& mesh)
{
    std::unique_ptr<SCENE::Object_tri> out(new SCENE::Object_tri);
    const size_t count = mesh.positions.size() / 3;
    std::vector<SCENE::Vector3>& vectors = out->edit_vectors();
    vectors.reserve(count);
    for (size_t v = 0; v < count; ++v)
        vectors.push_back(SCENE::make_vector3(mesh.positions[3 * v], mesh.positions[3 * v + 1], mesh.positions[3 * v + 2]));
    out->edit_corners() = mesh.triangles;
    if (count > 0 && mesh.normals.size() == 3 * count) {
        auto* normals = new SCENE::Attribute_object(SCENE::ATTR_OBJ_NORMAL, ATTR::TYPE_VECTOR3, 1, unsigned(count),
                                                    SCENE::OBJ_PER_VECTOR);
        ATTR::Attribute_ptr owner(normals);
        std::memcpy(normals->set_values(0), mesh.normals.data(), mesh.normals.size() * sizeof(float));
        out->get_attributes().attach(owner);
    }
    // Each vertex has two 3-float vectors, hence an array size of 2 and 6 floats per vertex: 100
    // vertices need 600 floats.
    if (count > 0 && mesh.derivatives.size() == 6 * count) {
        auto* derivatives = new SCENE::Attribute_object(SCENE::ATTR_OBJ_DERIVS, ATTR::TYPE_VECTOR3, 2, unsigned(count),
                                                        SCENE::OBJ_PER_VECTOR);
        ATTR::Attribute_ptr owner(derivatives);
        std::memcpy(derivatives->set_values(0), mesh.derivatives.data(), mesh.derivatives.size() * sizeof(float));
        out->get_attributes().attach(owner);
    }
    if (!mesh.materials.empty()) {
        // Materials arrive one per triangle and are appended as runs of length 1, in the order of
        // the corners set above.
        auto* runs = new ATTR::Rle_uint_array;
        for (uint32_t m : mesh.materials)
            runs->push_back(m, 1);
        ATTR::Attribute_ptr attribute(new SCENE::Attribute_object(
            SCENE::ATTR_OBJ_MATERIAL_INDEX, ATTR::TYPE_RLE_UINT_PTR, 1, 1, SCENE::OBJ_PER_OBJECT));
        // What is stored is the pointer to the array, not its contents, which is the layout
        // material_runs reads back.
        std::memcpy(attribute->set_values(0), &runs, sizeof runs);
        out->get_attributes().attach(attribute);
    }
    for (size_t s = 0; s < mesh.textures.size() && s < mesh.texture_dims.size(); ++s) {
        const uint32_t dim = mesh.texture_dims[s];
        // Stopping at the first space that does not fit, rather than skipping it, keeps the
        // attached spaces numbered without gaps from 0.
        if (count == 0 || mesh.textures[s].size() != count * dim)
            break;
        auto* texture = new SCENE::Attribute_object(SCENE::ATTR_TEXTURE_0 + unsigned(s), ATTR::TYPE_SCALAR, dim,
                                                    unsigned(count), SCENE::OBJ_PER_VECTOR);
        ATTR::Attribute_ptr owner(texture);
        std::memcpy(texture->set_values(0), mesh.textures[s].data(), mesh.textures[s].size() * sizeof(float));
        out->get_attributes().attach(owner);
    }
    // The box depends on the vectors, so this comes after they have been filled in.
    out->bbox_recalculate(nullptr);
    return out.release();
}

} // namespace SDSTESS
} // namespace QV
