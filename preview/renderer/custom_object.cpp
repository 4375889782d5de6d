/*
 * Turns OBJ text into corner data for immediate-mode drawing, in three stages run in order.
 * parse_obj fills arrays and index lists, fit_object flattens them into one record per triangle
 * corner with the transform applied, and compile_object replays those records into a display list.
 * The stages share nothing but the structs passed along. fit_object indexes positions and texture
 * coordinates without checks of its own, so it relies on the index ranges the reader enforces.
 */
#include "preview/renderer/custom_object.h"

#include "impexp/obj/obj_parser.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale>
#include <sstream>

namespace QV {
namespace VRENDER {

namespace {

Vec3d sub(const Vec3d& a, const Vec3d& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3d add(const Vec3d& a, const Vec3d& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3d scale(const Vec3d& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }
Vec3d cross(const Vec3d& a, const Vec3d& b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
// A vector of zero length has an infinite reciprocal and comes back unchanged, so a degenerate
// triangle yields (0, 0, 0) instead of NaN.
Vec3d normalized(const Vec3d& v)
{
    const double reciprocal = 1.0 / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return std::isfinite(reciprocal) ? scale(v, reciprocal) : v;
}
// The frame turn: (x, y, z) to (x, -z, y).
Vec3d rotate(const Vec3d& v) { return {v[0], -v[2], v[1]}; }

} // namespace

bool parse_obj(const std::string& text, Obj_mesh* mesh, std::string* error)
{
    *mesh = Obj_mesh();
    // The scene importer's reader, strict: a custom object is taken whole or refused.
    IMPOBJ::Impobj_obj_parser parser("custom object");
    parser.set_strict(true);
    if (!parser.read_text(text.data(), text.size())) {
        if (error)
            *error = parser.get_refusal().empty() ? "the text is not an OBJ mesh" : parser.get_refusal();
        return false;
    }
    const IMPOBJ::Impobj_obj_data& data = parser.peek_obj_data();
    auto copy_vectors = [](const std::vector<IMPOBJ::Vector3d>& from, std::vector<Vec3d>* to) {
        to->reserve(from.size());
        for (const IMPOBJ::Vector3d& v : from)
            to->push_back({v[0], v[1], v[2]});
    };
    auto copy_triples = [](const std::vector<std::vector<int32_t>>& from,
                           std::vector<std::array<int, 3>>* to) {
        to->reserve(from.size());
        for (const std::vector<int32_t>& t : from)
            to->push_back({int(t[0]), int(t[1]), int(t[2])});
    };
    copy_vectors(data.peek_vertices(), &mesh->positions);
    copy_vectors(data.peek_normals(), &mesh->normals);
    copy_vectors(data.peek_texture_coords(), &mesh->texture_coords);
    copy_triples(data.peek_face_idxvec(), &mesh->position_index);
    copy_triples(data.peek_normal_idxvec(), &mesh->normal_index);
    copy_triples(data.peek_texture_idxvec(), &mesh->texture_index);
    return true;
}

bool fit_object(const Obj_mesh& mesh, Fitted_object* object)
{
    *object = Fitted_object();
    // Extents are kept in single precision. With no positions the limits stay inverted, the
    // differences overflow to infinity and the factor becomes 0, which the range test below
    // refuses.
    const float big = 3.4028235e38f;
    float lo[3] = {big, big, big}, hi[3] = {-big, -big, -big};
    for (const Vec3d& p : mesh.positions)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], float(p[size_t(k)]));
            hi[k] = std::max(hi[k], float(p[size_t(k)]));
        }
    const float dx = hi[0] - lo[0], dy = hi[1] - lo[1], dz = hi[2] - lo[2];
    const float length = std::sqrt(dx * dx + dy * dy + dz * dz);
    const Vec3d centre = {double((hi[0] + lo[0]) * 0.5f), double((hi[1] + lo[1]) * 0.5f), double((hi[2] + lo[2]) * 0.5f)};
    // A bounding box of 2 by 2 by 1 has a diagonal of 3, so the factor is 2/3. Equal positions
    // give length 0 and an infinite factor; the test is written negated so that a NaN is refused
    // as well.
    const double factor = double(2.0f / length);
    if (!(factor <= 1e20 && factor >= 1e-20))
        return false;
    const size_t count = mesh.position_index.size();
    std::vector<Vec3d> computed;
    // Without normals in the file, a position gets the mean of the unit normals of the triangles
    // that use it, so a small triangle weighs as much as a large one. A position no triangle uses
    // keeps its zero sum, which avoids dividing by 0.
    if (mesh.normals.empty()) {
        std::vector<Vec3d> sums(mesh.positions.size(), Vec3d{0, 0, 0});
        std::vector<int> counts(mesh.positions.size(), 0);
        for (const auto& tri : mesh.position_index) {
            const Vec3d& p0 = mesh.positions[size_t(tri[0])];
            const Vec3d n = normalized(cross(sub(mesh.positions[size_t(tri[1])], p0), sub(mesh.positions[size_t(tri[2])], p0)));
            for (int i : tri) {
                sums[size_t(i)] = add(sums[size_t(i)], n);
                ++counts[size_t(i)];
            }
        }
        computed.resize(sums.size());
        for (size_t i = 0; i < sums.size(); ++i)
            computed[i] = counts[i] ? scale(sums[i], 1.0 / counts[i]) : sums[i];
    }
    // Picks the computed normal by position, or the file's normal by position when it has no
    // normal indexes, with (0, 0, 1) beyond their end, or the file's normal by its own index. The
    // result is not yet turned into the preview's frame.
    auto corner_normal = [&](size_t triangle, int j) -> Vec3d {
        const int p = mesh.position_index[triangle][size_t(j)];
        if (mesh.normals.empty())
            return computed[size_t(p)];
        if (mesh.normal_index.empty())
            return size_t(p) < mesh.normals.size() ? mesh.normals[size_t(p)] : Vec3d{0, 0, 1};
        return mesh.normals[size_t(mesh.normal_index[triangle][size_t(j)])];
    };
    const bool textured = !mesh.texture_coords.empty() && mesh.texture_index.size() == count;
    // Tangents are gathered per position, and within it per exact pair of texture coordinate and
    // normal, so corners on a texture seam or a hard edge do not blend with each other.
    struct Record {
        Vec3d uv, normal, tangent, binormal;
        int count;
    };
    std::vector<std::vector<Record>> records(textured ? mesh.positions.size() : 0);
    // The pointer is good until the next push_back on the same position's list.
    auto find_record = [&](int position, const Vec3d& uv, const Vec3d& normal) -> Record* {
        for (Record& r : records[size_t(position)])
            if (r.uv == uv && r.normal == normal)
                return &r;
        return nullptr;
    };
    if (textured) {
        for (size_t i = 0; i < count; ++i) {
            const auto& tri = mesh.position_index[i];
            const auto& tex = mesh.texture_index[i];
            const Vec3d e1 = sub(mesh.positions[size_t(tri[1])], mesh.positions[size_t(tri[0])]);
            const Vec3d e2 = sub(mesh.positions[size_t(tri[2])], mesh.positions[size_t(tri[0])]);
            const Vec3d d1 = sub(mesh.texture_coords[size_t(tex[1])], mesh.texture_coords[size_t(tex[0])]);
            const Vec3d d2 = sub(mesh.texture_coords[size_t(tex[2])], mesh.texture_coords[size_t(tex[0])]);
            // The edges satisfy e1 = d1.u * T + d1.v * B, and likewise e2; det belongs to that
            // system. A triangle whose texture coordinates span no area has no solution and adds
            // nothing. With e1 = (2, 0, 0), e2 = (0, 2, 0), d1 = (1, 0) and d2 = (0, 1), det is 1,
            // T is (2, 0, 0) and B is (0, 2, 0).
            const double det = d1[0] * d2[1] - d1[1] * d2[0];
            if (std::fabs(det) <= 1e-16)
                continue;
            const Vec3d T = scale(sub(scale(e1, d2[1]), scale(e2, d1[1])), 1.0 / det);
            const Vec3d B = scale(sub(scale(e2, d1[0]), scale(e1, d2[0])), 1.0 / det);
            for (int j = 0; j < 3; ++j) {
                const Vec3d uv = mesh.texture_coords[size_t(tex[size_t(j)])];
                const Vec3d normal = corner_normal(i, j);
                if (Record* r = find_record(tri[size_t(j)], uv, normal)) {
                    r->tangent = add(r->tangent, T);
                    r->binormal = add(r->binormal, B);
                    ++r->count;
                } else {
                    records[size_t(tri[size_t(j)])].push_back({uv, normal, T, B, 1});
                }
            }
        }
        for (auto& list : records)
            for (Record& r : list)
                if (r.count > 1) {
                    r.tangent = scale(r.tangent, 1.0 / r.count);
                    r.binormal = scale(r.binormal, 1.0 / r.count);
                }
    }
    object->has_texture = textured;
    object->corners.reserve(count * 3);
    for (size_t i = 0; i < count; ++i)
        for (int j = 0; j < 3; ++j) {
            const int p = mesh.position_index[i][size_t(j)];
            Fitted_corner corner{};
            // The records are keyed by the unturned normal, so the lookup takes `normal` and not
            // corner.normal; the turn is applied to what it finds.
            const Vec3d normal = corner_normal(i, j);
            corner.normal = rotate(normal);
            corner.position = rotate(scale(sub(mesh.positions[size_t(p)], centre), factor));
            if (textured) {
                corner.texture = mesh.texture_coords[size_t(mesh.texture_index[i][size_t(j)])];
                if (const Record* r = find_record(p, corner.texture, normal)) {
                    corner.tangent = rotate(r->tangent);
                    corner.binormal = rotate(r->binormal);
                } else {
                    const Vec3d& n = corner.normal;
                    // No triangle with texture area reached this corner, so a frame is built from
                    // the normal. The helper axis is x or y, whichever the normal leans on less,
                    // to keep the cross product from vanishing: normal (0, 0, 1) takes (1, 0, 0)
                    // and gives tangent (0, -1, 0) and binormal (1, 0, 0).
                    const Vec3d a = std::fabs(n[0]) > std::fabs(n[1]) ? Vec3d{0, 1, 0} : Vec3d{1, 0, 0};
                    corner.tangent = normalized(cross(a, n));
                    corner.binormal = cross(n, corner.tangent);
                }
            }
            object->corners.push_back(corner);
        }
    return true;
}

void compile_object(const Fitted_object& object, unsigned list, const OPENGL::Ogl_extensions& ext, bool attributes)
{
    glNewList(list, GL_COMPILE);
    glBegin(GL_TRIANGLES);
    const bool units = attributes && object.has_texture && ext.glMultiTexCoord3d && ext.glMultiTexCoord3dv;
    for (const Fitted_corner& c : object.corners) {
        glNormal3dv(c.normal.data());
        if (units) {
            for (int u = 0; u < 4; ++u) {
                const double s = double(1 << u);
                ext.glMultiTexCoord3d(GLenum(GL_TEXTURE0 + u), c.texture[0] * s, c.texture[1] * s, c.texture[2] * s);
            }
            ext.glMultiTexCoord3dv(GL_TEXTURE4, c.tangent.data());
            ext.glMultiTexCoord3dv(GL_TEXTURE5, c.binormal.data());
        }
        // The position comes last, since glVertex emits the vertex with the normal and texture
        // coordinates current at that moment.
        glVertex3dv(c.position.data());
    }
    glEnd();
    glEndList();
}

} // namespace VRENDER
} // namespace QV
