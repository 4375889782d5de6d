#include "hwrender/gpurender/hw_mesh_arrays.h"

#include "scene/element/scene_object_tri.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace HWLIB {

void make_mesh_arrays(const SCENE::Object_tri& mesh, Mesh_arrays* out)
{
    const std::vector<SCENE::Vector3>& v = mesh.get_vectors();
    const std::vector<std::uint32_t>& c = mesh.get_corners();
    const std::uint32_t n = std::uint32_t(v.size());
    out->positions.assign(size_t(n) * 3, 0.0f);
    out->normals.assign(size_t(n) * 3, 0.0f);
    out->indices.clear();
    out->indices.reserve(c.size() - c.size() % 3);
    for (std::uint32_t i = 0; i < n; ++i) {
        out->positions[3 * i] = v[i].x;
        out->positions[3 * i + 1] = v[i].y;
        out->positions[3 * i + 2] = v[i].z;
    }
    for (size_t t = 0; t + 2 < c.size(); t += 3) {
        const std::uint32_t a = c[t], b = c[t + 1], d = c[t + 2];
        if (a >= n || b >= n || d >= n)
            continue;
        const float e1[3] = {v[b].x - v[a].x, v[b].y - v[a].y, v[b].z - v[a].z};
        const float e2[3] = {v[d].x - v[a].x, v[d].y - v[a].y, v[d].z - v[a].z};
        // Twice the area along the face normal: larger faces weigh more.
        const float f[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
        for (std::uint32_t corner : {a, b, d})
            for (int k = 0; k < 3; ++k)
                out->normals[3 * corner + k] += f[k];
        out->indices.push_back(a);
        out->indices.push_back(b);
        out->indices.push_back(d);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        float* m = &out->normals[3 * i];
        const float l = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
        if (l > 0.0f && std::isfinite(l))
            for (int k = 0; k < 3; ++k)
                m[k] /= l;
        else
            m[0] = m[1] = 0.0f, m[2] = 1.0f;
    }
    out->arrays = Prim_arrays();
    out->arrays.vertex_count = n;
    out->arrays.positions = out->positions.data();
    out->arrays.normals = out->normals.data();
    out->arrays.index_count = std::uint32_t(out->indices.size());
    out->arrays.indices = out->indices.data();
}

bool clamp_run(std::uint64_t first, std::uint64_t end, std::uint32_t index_count, std::uint32_t* out_first,
               std::uint32_t* out_end)
{
    const std::uint64_t whole = index_count - index_count % 3;
    first -= first % 3;
    end = std::min(end, whole);
    end -= end % 3;
    if (first >= end)
        return false;
    *out_first = std::uint32_t(first);
    *out_end = std::uint32_t(end);
    return true;
}

} // namespace HWLIB
} // namespace QV
