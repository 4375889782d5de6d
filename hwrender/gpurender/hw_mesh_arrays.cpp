/*
 * Turns a triangle mesh of the scene into flat vertex and index arrays, and per-face materials
 * into index ranges. The setup first gathers the wanted attributes as sources, because they decide
 * whether vertices are shared or split per corner, and that fixes the size of all the arrays.
 * Positions, indices and attribute values are filled next, and raw pointers to them are taken
 * last. Material runs are made apart from this in 64 bits without regard to the mesh's length, and
 * are meant to pass through the clamping function before a draw.
 */
#include "hwrender/gpurender/hw_mesh_arrays.h"

#include "base/attr/type.h"
#include "scene/element/scene_object_attr.h"
#include "scene/element/scene_object_tri.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QV {
namespace HWLIB {

namespace {

// One attribute of the mesh as a source of vertex values.
struct Source {
    const SCENE::Attribute_object* attribute = nullptr;
    unsigned floats = 0;   // floats the attribute holds per element
    // At most `floats`. A texture space of 6 floats per element keeps the first 4, and the rest
    // are skipped.
    unsigned take = 0;     // floats the vertex array keeps per vertex
    bool per_corner = false;
    // Points at a vector of the Mesh_arrays being filled, which is sized only in the value loop.
    std::vector<float>* out = nullptr;
};

// An attribute of float components, per vector or per corner, else null.
const SCENE::Attribute_object* usable(const SCENE::Access_object<SCENE::Object_tri>& mesh, unsigned id,
                                      unsigned* floats)
{
    const ATTR::Attribute* found = mesh.get_attribute(id, true, true);
    // The class check is what makes the downcast below valid.
    if (!found || !found->is_type_of(SCENE::Attribute_object::CLASS_ID))
        return nullptr;
    const auto* a = static_cast<const SCENE::Attribute_object*>(found);
    // Only these two kinds have an element number that can be worked out from a vertex or its
    // corner.
    if (a->get_per() != SCENE::OBJ_PER_VECTOR && a->get_per() != SCENE::OBJ_PER_VERTEX)
        return nullptr;
    // Elements are later copied as raw bytes into floats, so any other component type would give
    // garbage.
    if (ATTR::Type::component_type(a->get_type_code()) != ATTR::TYPE_SCALAR)
        return nullptr;
    *floats = ATTR::Type::component_count(a->get_type_code()) * a->get_arraysize();
    return *floats != 0 ? a : nullptr;
}

// Copies `source.take` floats of element i; false when the attribute has no element i.
bool copy_element(const Source& source, std::uint64_t i, float* to)
{
    // The accessor takes an unsigned, so a larger index would wrap round and read another element.
    const char* v = i <= 0xFFFFFFFFull ? source.attribute->get_vertex_data(unsigned(i)) : nullptr;
    if (!v)
        return false;
    std::memcpy(to, v, source.take * sizeof(float));
    return true;
}

// Sums the face vectors at each vertex, then scales the sums to unit length. Positions and indices
// must be filled already, with each index below the vertex count. Where every corner is its own
// vertex nothing is shared, so the result is flat face normals. Triangle (0,0,0), (2,0,0), (0,2,0)
// has area 2 and adds (0,0,4) to its three vertices.
void average_normals(Mesh_arrays* out)
{
    const std::uint32_t n = std::uint32_t(out->positions.size() / 3);
    out->normals.assign(std::size_t(n) * 3, 0.0f);
    const float* p = out->positions.data();
    for (std::size_t t = 0; t + 2 < out->indices.size(); t += 3) {
        const std::uint32_t a = out->indices[t], b = out->indices[t + 1], d = out->indices[t + 2];
        const float e1[3] = {p[3 * b] - p[3 * a], p[3 * b + 1] - p[3 * a + 1], p[3 * b + 2] - p[3 * a + 2]};
        const float e2[3] = {p[3 * d] - p[3 * a], p[3 * d + 1] - p[3 * a + 1], p[3 * d + 2] - p[3 * a + 2]};
        // Twice the area along the face normal: larger faces weigh more.
        const float f[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        for (std::uint32_t corner : {a, b, d})
            for (int k = 0; k < 3; ++k)
                out->normals[3 * std::size_t(corner) + k] += f[k];
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        float* m = &out->normals[3 * std::size_t(i)];
        const float l = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        // The sum is zero for a vertex without faces or whose faces cancel out, and not finite for
        // broken positions. Such vertices get +z instead of a division that would yield NaN.
        if (l > 0.0f && std::isfinite(l))
            for (int k = 0; k < 3; ++k)
                m[k] /= l;
        else
            m[0] = m[1] = 0.0f, m[2] = 1.0f;
    }
}

} // namespace

// The output is reset first and the checks come before any filling, so a false return leaves it
// empty.
bool setup_mesh_arrays(const SCENE::Access_object<SCENE::Object_tri>& mesh, const Vertex_attribute_set& wanted,
                       Mesh_arrays* out)
{
    *out = Mesh_arrays();
    if (!mesh.get_ptr())
        return false;
    const std::vector<SCENE::Vector3>& vectors = mesh.get_vectors();
    const std::vector<std::uint32_t>& corners = mesh->get_corners();
    const std::uint64_t vector_count = vectors.size();
    // Corners left over after the last whole triangle are ignored: 8 corners count as 6.
    const std::uint64_t corner_count = corners.size() - corners.size() % 3;
    // Indices and counts are stored in 32 bits, so larger meshes are refused rather than
    // truncated.
    if (vector_count <= 1 || corner_count == 0 || vector_count > 0xFFFFFFFFull || corner_count > 0xFFFFFFFFull)
        return false;

    // The wanted attributes the mesh has.
    std::vector<Source> sources;
    // Positions in `sources`, not pointers, since a later push_back may move the elements; -1
    // means the mesh has no usable attribute.
    int normal_source = -1, texture_source[4] = {-1, -1, -1, -1}, derivative_source = -1;
    // An attribute with fewer than `minimum` floats counts as absent, one with more than `most` is
    // cut.
    auto add = [&](unsigned id, unsigned minimum, unsigned most, std::vector<float>* to) {
        Source s;
        s.attribute = usable(mesh, id, &s.floats);
        if (!s.attribute || s.floats < minimum)
            return -1;
        s.take = std::min(s.floats, most);
        s.per_corner = s.attribute->get_per() == SCENE::OBJ_PER_VERTEX;
        s.out = to;
        sources.push_back(s);
        return int(sources.size() - 1);
    };
    if (wanted.test(VERTEX_NORMALS))
        normal_source = add(SCENE::ATTR_OBJ_NORMAL, 3, 3, &out->normals);
    for (unsigned space = 0; space < 4; ++space)
        if (wanted.test(VERTEX_TEXTURE_SPACE_0 + space))
            texture_source[space] = add(SCENE::ATTR_TEXTURE_0 + space, 1, 4, &out->texcoords[space]);
    // Derivatives belong to a texture space 0 of two or more dimensions.
    if (wanted.test(VERTEX_UV_DERIVATIVES)) {
        // Looks at texture space 0 directly, so derivatives do not depend on that space being
        // wanted too.
        unsigned floats = 0;
        const SCENE::Attribute_object* uv = usable(mesh, SCENE::ATTR_TEXTURE_0, &floats);
        if (uv && floats > 1)
            derivative_source = add(SCENE::ATTR_OBJ_DERIVS, 6, 6, &out->derivatives);
    }
    // One index addresses all arrays, so a single per-corner source splits every vertex. A cube of
    // 8 vectors and 12 triangles has 8 vertices when shared and 36 when split.
    bool per_corner = false;
    for (const Source& s : sources)
        per_corner = per_corner || s.per_corner;

    // Vertices: the vectors, or one per corner.
    const std::uint64_t vertex_count = per_corner ? corner_count : vector_count;
    out->positions.resize(std::size_t(vertex_count) * 3);
    out->indices.resize(std::size_t(corner_count));
    for (std::uint64_t t = 0; t < corner_count; t += 3) {
        // One bad corner sends all three indices to 0: with 8 vectors, corners 0, 5, 9 become 0,
        // 0, 0.
        const bool whole = corners[t] < vector_count && corners[t + 1] < vector_count && corners[t + 2] < vector_count;
        for (int k = 0; k < 3; ++k)
            out->indices[t + k] = !whole ? 0u : per_corner ? std::uint32_t(t + k) : corners[t + k];
    }
    for (std::uint64_t v = 0; v < vertex_count; ++v) {
        // A corner naming no vector sits on vector 0; its triangle is degenerate anyway.
        const std::uint64_t from = per_corner ? (corners[v] < vector_count ? corners[v] : 0) : v;
        for (int k = 0; k < 3; ++k)
            out->positions[3 * v + k] = vectors[from][k];
    }
    // Attribute values; one that lacks an element it is asked for is dropped whole.
    std::vector<bool> dropped(sources.size(), false);
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const Source& s = sources[i];
        s.out->assign(std::size_t(vertex_count) * s.take, 0.0f);
        for (std::uint64_t v = 0; v < vertex_count && !dropped[i]; ++v) {
            std::uint64_t element = v;
            // Per-vector values in a split mesh are found through the corner's vector. If corner 7
            // names vector 3, it reads element 3 here but element 7 of a per-corner attribute.
            if (per_corner && !s.per_corner)
                element = corners[v] < vector_count ? corners[v] : 0;
            dropped[i] = !copy_element(s, element, &(*s.out)[std::size_t(v * s.take)]);
        }
        if (dropped[i])
            s.out->clear();
    }
    auto kept = [&](int source) { return source >= 0 && !dropped[std::size_t(source)]; };

    // Must be settled before averaging, which overwrites the normals array.
    out->mesh_normals = kept(normal_source);
    if (!out->mesh_normals)
        average_normals(out);
    // Taken after the last resize, since growing a vector would leave these pointers dangling.
    Prim_arrays& a = out->arrays;
    a.vertex_count = std::uint32_t(vertex_count);
    a.positions = out->positions.data();
    a.index_count = std::uint32_t(corner_count);
    a.indices = out->indices.data();
    a.normals = out->normals.data();
    out->held.set(VERTEX_NORMALS);
    for (unsigned space = 0; space < 4; ++space)
        if (kept(texture_source[space])) {
            a.texcoords[space] = out->texcoords[space].data();
            a.texcoord_dims[space] = sources[std::size_t(texture_source[space])].take;
            out->held.set(VERTEX_TEXTURE_SPACE_0 + space);
        }
    if (kept(derivative_source)) {
        a.derivatives = out->derivatives.data();
        out->held.set(VERTEX_UV_DERIVATIVES);
    }
    return true;
}

// Rounds both ends down to whole triangles. With 10 indices, the run [4, 11) becomes [3, 9). The
// outputs are written only on success.
bool clamp_run(std::uint64_t first, std::uint64_t end, std::uint32_t index_count, std::uint32_t* out_first,
               std::uint32_t* out_end)
{
    const std::uint64_t whole = index_count - index_count % 3;
    first -= first % 3;
    end = std::min(end, whole);
    end -= end % 3;
    // Past this test both values lie within the 32-bit index count, so the casts lose nothing.
    if (first >= end)
        return false;
    *out_first = std::uint32_t(first);
    *out_end = std::uint32_t(end);
    return true;
}

std::vector<Material_run> material_runs(std::uint32_t material_index, const ATTR::Rle_uint_array* per_face,
                                        std::uint32_t index_count)
{
    std::vector<Material_run> runs;
    // Values and ends are read with the same index below, so arrays of different length fall back
    // to one run.
    if (material_index != 0xFFFFFFFFu || !per_face || per_face->get_values().size() == 0 ||
        per_face->get_values().size() != per_face->get_ends().size()) {
        Material_run whole;
        whole.end = index_count;
        whole.material = material_index == 0xFFFFFFFFu ? 0 : material_index;
        runs.push_back(whole);
        return runs;
    }
    // `first` counts indices, `previous_end` triangles. Ends 2 and 5 give [0, 6) and [6, 15); ends
    // 4, 2, 6 give [0, 12), an empty run, then [12, 18).
    std::uint64_t first = 0, previous_end = 0;
    for (std::size_t i = 0; i < per_face->get_values().size(); ++i) {
        const std::uint64_t end_triangles = per_face->get_ends()[i];
        // Ends that go backwards make an empty run rather than one that wraps.
        const std::uint64_t triangles = end_triangles > previous_end ? end_triangles - previous_end : 0;
        previous_end = std::max(previous_end, end_triangles);
        Material_run run;
        run.first = first;
        // Saturates: a run of absurd length is cut to the mesh later.
        run.end = triangles > (~0ull - first) / 3 ? ~0ull : first + 3 * triangles;
        run.material = per_face->get_values()[i];
        runs.push_back(run);
        // After a saturated run, each later one starts at the maximum and is therefore empty.
        first = run.end;
    }
    return runs;
}

} // namespace HWLIB
} // namespace QV
