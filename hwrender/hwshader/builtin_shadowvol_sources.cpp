/*
 * Builds a shadow volume per triangle in two stages that must be linked together, since the
 * geometry stage reads the eye_position the vertex stage writes. The near cap and near wall edges
 * reuse the vertex stage's clip positions, while facing tests and points at infinity are worked
 * out from eye space. An edge gets a wall when its neighbour is absent or faces the other way. Two
 * caps of 3 vertices and three walls of 4 make 18, exactly max_vertices, so any extra output needs
 * that limit raised.
 */
#include "hwrender/hwshader/builtin_shadowvol_sources.h"

namespace QV {
namespace HWSHADER {

// The eye-space w must reach the geometry stage unchanged: an affine model-view matrix keeps a
// missing neighbour's w at 0, which falls under the 1e-3 test and marks the edge open.
// ftransform() gives the same depth as other passes that use it, so near caps coincide with the
// drawn surface.
const char glsl_shadowvol_vertex_source[] = R"(#version 150 compatibility
out vec4 eye_position;
void main()
{
    eye_position = gl_ModelViewMatrix * gl_Vertex;
    gl_Position = ftransform();
    gl_FrontColor = gl_Color;
}
)";

// Input: the triangle at 0, 2, 4 and, at 1, 3, 5, the corner of the neighbour across the edges
// 0-2, 2-4 and 4-0 (w 0 where there is none).
const char glsl_shadowvol_geometry_source[] = R"(#version 150 compatibility
layout(triangles_adjacency) in;
layout(triangle_strip, max_vertices = 18) out;
in vec4 eye_position[6];
uniform vec4 l_pos;
uniform int robust;
uniform int zpass;

vec3 to_light(vec3 p)
{
    return l_pos.xyz - l_pos.w * p;
}

// Whether the triangle a, b, c turns a side to the light; every corner is asked, so that the
// two triangles of an edge agree whatever their sizes.
bool faces_light(vec3 a, vec3 b, vec3 c)
{
    return dot(cross(b - a, c - a), to_light(a)) > 0.0 || dot(cross(c - b, a - b), to_light(b)) > 0.0 ||
           dot(cross(a - c, b - c), to_light(c)) > 0.0;
}

// The point sent away from the light to infinity, in clip space.
vec4 far_point(vec3 p)
{
    return gl_ProjectionMatrix * vec4(l_pos.w * p - l_pos.xyz, 0.0);
}

void emit(vec4 clip)
{
    gl_Position = clip;
    EmitVertex();
}

void main()
{
    vec3 p[6];
    for (int i = 0; i < 6; ++i)
        p[i] = eye_position[i].xyz;
    bool front = faces_light(p[0], p[2], p[4]);
    if (!front && robust == 0)
        return;
    if (zpass == 0) {
        // The triangle itself closes the volume at the near end, its image at infinity at the
        // far end, both turned outwards.
        int b = front ? 2 : 4, c = front ? 4 : 2;
        emit(gl_in[0].gl_Position);
        emit(gl_in[b].gl_Position);
        emit(gl_in[c].gl_Position);
        EndPrimitive();
        emit(far_point(p[0]));
        emit(far_point(p[c]));
        emit(far_point(p[b]));
        EndPrimitive();
    }
    for (int i = 0; i < 3; ++i) {
        int v0 = 2 * i, across = 2 * i + 1, v1 = (2 * i + 2) % 6;
        bool open = eye_position[across].w < 1e-3;
        if (!open && faces_light(p[v0], p[across], p[v1]) == front)
            continue;
        // The wall faces out of the volume.
        int a = front ? v1 : v0, b = front ? v0 : v1;
        emit(gl_in[a].gl_Position);
        emit(gl_in[b].gl_Position);
        emit(far_point(p[a]));
        emit(far_point(p[b]));
        EndPrimitive();
    }
}
)";

} // namespace HWSHADER
} // namespace QV
