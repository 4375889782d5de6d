/*
 * Computes the sample shapes and issues them to OpenGL, either vertex by vertex or as an
 * interleaved float array for a vertex buffer. Each generator first asks has_sample_attributes
 * whether texture coordinates and tangent frames can be sent, then sets those and the normal
 * before each position, because the position call is what emits a vertex with the current values.
 * The sphere's two forms share one vertex walk, so their data cannot drift apart. Closed shapes
 * wrap the angle index, not the texture coordinate, at the seam.
 */
#include "preview/renderer/sample_objects.h"

#include "base/math/math_module.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace QV {
namespace VRENDER {

namespace {

const float TWO_PI = 6.2831855f;

struct V3 {
    float x, y, z;
};

// A zero vector gives an infinite reciprocal and comes back unchanged, which keeps NaNs out of the
// normals.
V3 normalized(V3 v)
{
    const float reciprocal = 1.0f / std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (!std::isfinite(reciprocal))
        return v;
    return {v.x * reciprocal, v.y * reciprocal, v.z * reciprocal};
}

V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Units 0 to 3 carry the texture coordinates at these scales.
const float TEX_SCALES[4] = {1, 2, 4, 8};

void tex(const OPENGL::Ogl_extensions& ext, float s, float t)
{
    for (int unit = 0; unit < 4; ++unit)
        ext.glMultiTexCoord2f(GLenum(GL_TEXTURE0 + unit), TEX_SCALES[unit] * s, TEX_SCALES[unit] * t);
}

void frame(const OPENGL::Ogl_extensions& ext, V3 tangent, V3 binormal)
{
    ext.glMultiTexCoord3f(GL_TEXTURE4, tangent.x, tangent.y, tangent.z);
    ext.glMultiTexCoord3f(GL_TEXTURE5, binormal.x, binormal.y, binormal.z);
}

// Sums four layers of noise, each at twice the frequency and half the weight of the one before, so
// the finest adds detail at scale 8 with weight 0.2.
float octaves(const MATH::Noise& noise, float x, float y)
{
    float f = 0;
    const float weights[4] = {1.6f, 0.8f, 0.4f, 0.2f};
    float scale = 1;
    for (float weight : weights) {
        f += weight * noise.get(MATH::Vector3f(scale * x, scale * y, 0.0f), 1, false);
        scale *= 2;
    }
    return f;
}

// Multiplies the raised noise by the square of a linear fall-off from the centre. At half the
// radius fall is 0.5, so a quarter of the height remains; at the radius it is 0, which meets the
// flat outside without a step.
float shaped(const MATH::Noise& noise, float x, float y, float cx, float cy, float radius)
{
    const float d = std::sqrt((cx - x) * (cx - x) + (cy - y) * (cy - y));
    if (d > radius)
        return 0.0f;
    const float fall = 1.0f - d / radius;
    return fall * ((octaves(noise, x, y) + 0.8f) * fall);
}

// The normal comes from central differences of the height over a distance e, as (-dh/dx, -dh/dy,
// 1). The tangent is perpendicular to it within the xz plane and the binormal completes the
// right-handed frame. Flat ground gives n = (0, 0, 1), t = (1, 0, 0), b = (0, 1, 0).
float terrain_height(const MATH::Noise& noise, float x, float y, float cx, float cy, float radius, float e, V3& n,
                     V3& t, V3& b)
{
    const float h = shaped(noise, x, y, cx, cy, radius);
    n = normalized({-(shaped(noise, x + e / 2, y, cx, cy, radius) - shaped(noise, x - e / 2, y, cx, cy, radius)) / e,
                    -(shaped(noise, x, y + e / 2, cx, cy, radius) - shaped(noise, x, y - e / 2, cx, cy, radius)) / e,
                    1.0f});
    t = normalized({n.z, 0.0f, -n.x});
    b = normalized(cross(n, t));
    return h;
}

} // namespace

int sample_object_of(const char* name)
{
    // The order must match Sample_object, since the position in this table is returned as the enum
    // value.
    static const char* const names[] = {"plane", "cube", "sphere", "torus", "terrain", "custom"};
    // Starts at 1 because the plane is also the fallback: null, "plane" and unknown names all
    // leave the loop without a match.
    for (int i = 1; name && i < SAMPLE_COUNT; ++i)
        if (std::strcmp(name, names[i]) == 0)
            return i;
    return PLANE;
}

bool has_sample_attributes(const OPENGL::Ogl_extensions& ext)
{
    // The entry points are tested as well as the version, since tex and frame call them without a
    // check.
    return ext.gl_version > GPU::Version_string("1.3") && ext.glMultiTexCoord2f && ext.glMultiTexCoord3f;
}

void generate_plane(const OPENGL::Ogl_extensions& ext)
{
    const bool attributes = has_sample_attributes(ext);
    glBegin(GL_QUAD_STRIP);
    // Normal and frame are set once and stay current for all four vertices.
    glNormal3f(0, 0, 1);
    if (attributes)
        frame(ext, {1, 0, 0}, {0, 1, 0});
    // Each row is x, y, s, t. A quad strip takes its corners in zigzag order, left then right on
    // each row, which makes the quad counter-clockwise seen from +z.
    const float corners[4][4] = {{-1, -1, 0, 0}, {1, -1, 1, 0}, {-1, 1, 0, 1}, {1, 1, 1, 1}};
    for (const auto& c : corners) {
        if (attributes)
            tex(ext, c[2], c[3]);
        glVertex3f(c[0], c[1], 0);
    }
    glEnd();
}

void generate_cube(const OPENGL::Ogl_extensions& ext)
{
    const bool attributes = has_sample_attributes(ext);
    static const int polygon[6][4] = {{1, 3, 7, 5}, {3, 2, 6, 7}, {4, 5, 7, 6}, {2, 0, 4, 6}, {0, 1, 5, 4}, {2, 3, 1, 0}};
    static const float normals[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    static const int tcoord[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    float corner[8][3];
    for (int c = 0; c < 8; ++c) {
        // Bits 0, 1 and 2 of the corner number choose the positive side in x, y and z: corner 5 is
        // (0.5, -0.5, 0.5).
        corner[c][0] = (c & 1) ? 0.5f : -0.5f;
        corner[c][1] = (c & 2) ? 0.5f : -0.5f;
        corner[c][2] = (c & 4) ? 0.5f : -0.5f;
    }
    for (int f = 0; f < 6; ++f) {
        glBegin(GL_QUADS);
        if (attributes) {
            // The edges from the first corner to the second and to the fourth follow s and t, and
            // have length 1, so they need no normalizing. Face 0 starts at corner 1, with 3 and 5
            // beside it: tangent (0, 1, 0), binormal (0, 0, 1), whose cross product is the face
            // normal (1, 0, 0).
            const float* a = corner[polygon[f][0]];
            const float* b = corner[polygon[f][1]];
            const float* d = corner[polygon[f][3]];
            const float tangent[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const float binormal[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
            ext.glMultiTexCoord3fv(GL_TEXTURE4, tangent);
            ext.glMultiTexCoord3fv(GL_TEXTURE5, binormal);
        }
        glNormal3fv(normals[f]);
        for (int k = 0; k < 4; ++k) {
            if (attributes) {
                const int s = tcoord[k][0], t = tcoord[k][1];
                ext.glMultiTexCoord2i(GL_TEXTURE0, s, t);
                ext.glMultiTexCoord2i(GL_TEXTURE1, 2 * s, 2 * t);
                ext.glMultiTexCoord2i(GL_TEXTURE2, 4 * s, 4 * t);
                ext.glMultiTexCoord2i(GL_TEXTURE3, 8 * s, 8 * t);
            }
            glVertex3fv(corner[polygon[f][k]]);
        }
        glEnd();
    }
}

namespace {

struct Sphere_vertex {
    float s, t;
    V3 tangent, binormal, normal;
};

// The sphere's 32 quad strips of 130 vertices, in the one order both of its forms take:
// strip(true) before each strip, strip(false) after it.
template <class Strip, class Vertex> void sphere_strips(Strip strip, Vertex vertex)
{
    for (int k = 0; k < 32; ++k) {
        strip(true);
        for (int j = 0; j <= 64; ++j) {
            // The modulo makes the last column reuse angle 0 exactly, closing the seam without a
            // crack, while s still reaches 1 there.
            const float phi = float(j % 64) * TWO_PI * 0.015625f;
            const float s = float(j) * 0.015625f;
            for (int r = k; r <= k + 1; ++r) {
                // The polar angle runs from 0.00005 to 0.99995 of pi. Staying just off the poles
                // keeps sin(theta) above zero, so the tangent, which is scaled by it, still has a
                // direction there.
                const float theta = float(double(float(float(r) * 0.03125f * 0.9999f + 0.00005f)) * M_PI);
                const float t = 1.0f - float(r) * 0.03125f;
                const V3 a = {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
                const V3 tangent = normalized({-std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi), 0});
                // The cross product of the outward direction and the eastward tangent points
                // towards the upper pole, the way t grows.
                vertex(Sphere_vertex{s, t, tangent, cross(a, tangent), normalized(a)});
            }
        }
        strip(false);
    }
}

} // namespace

void generate_sphere(const OPENGL::Ogl_extensions& ext)
{
    const bool attributes = has_sample_attributes(ext);
    sphere_strips(
        [](bool begin) {
            if (begin)
                glBegin(GL_QUAD_STRIP);
            else
                glEnd();
        },
        [&](const Sphere_vertex& v) {
            if (attributes) {
                tex(ext, v.s, v.t);
                frame(ext, v.tangent, v.binormal);
            }
            glNormal3f(v.normal.x, v.normal.y, v.normal.z);
            // The unit normal doubles as the position once scaled to the radius of 0.5.
            glVertex3f(0.5f * v.normal.x, 0.5f * v.normal.y, 0.5f * v.normal.z);
        });
}

Sample_mesh make_sphere_mesh(const OPENGL::Ogl_extensions& ext)
{
    Sample_mesh mesh;
    mesh.attributes = has_sample_attributes(ext);
    mesh.strips = 32;
    mesh.strip_length = 130;
    // With attributes this is 32 * 130 * 20 = 83200 floats, reserved at once so that the
    // insertions below do not reallocate.
    mesh.floats.reserve(std::size_t(mesh.strips * mesh.strip_length * mesh.stride()));
    sphere_strips([](bool) {},
                  [&](const Sphere_vertex& v) {
                      const V3& n = v.normal;
                      // The order of insertion has to match the offsets in Sample_mesh: 6 floats
                      // here, 8 texture coordinates from offset 6, then tangent and binormal at 14
                      // and 17.
                      mesh.floats.insert(mesh.floats.end(), {0.5f * n.x, 0.5f * n.y, 0.5f * n.z, n.x, n.y, n.z});
                      if (!mesh.attributes)
                          return;
                      for (const float scale : TEX_SCALES)
                          mesh.floats.insert(mesh.floats.end(), {scale * v.s, scale * v.t});
                      mesh.floats.insert(mesh.floats.end(), {v.tangent.x, v.tangent.y, v.tangent.z, v.binormal.x,
                                                             v.binormal.y, v.binormal.z});
                  });
    return mesh;
}

void point_sample_arrays(const OPENGL::Ogl_extensions& ext, const Sample_mesh& mesh)
{
    const GLsizei bytes = GLsizei(mesh.stride() * int(sizeof(float)));
    // With an array buffer bound, OpenGL reads the pointer argument as a byte offset into that
    // buffer; the tangent at float 14 becomes offset 56.
    const auto at = [](int index) { return reinterpret_cast<const void*>(std::uintptr_t(index) * sizeof(float)); };
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, bytes, at(Sample_mesh::POSITION));
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, bytes, at(Sample_mesh::NORMAL));
    if (!mesh.attributes)
        return;
    // glTexCoordPointer and the enable act on the client-active unit, so the unit is selected
    // first. Unit 5 is left active at the end.
    for (int unit = 0; unit < 6; ++unit) {
        ext.glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        if (unit < 4)
            glTexCoordPointer(2, GL_FLOAT, bytes, at(Sample_mesh::TEX_COORDS + 2 * unit));
        else
            glTexCoordPointer(3, GL_FLOAT, bytes, at(unit == 4 ? Sample_mesh::TANGENT : Sample_mesh::BINORMAL));
    }
}

// Drawing from enabled arrays leaves the current normal and texture coordinates undefined, whereas
// immediate mode leaves those of the last vertex. The pointer must be at the start of a vertex in
// the mesh's layout.
void set_current_attributes(const OPENGL::Ogl_extensions& ext, const Sample_mesh& mesh, const float* vertex)
{
    const float* n = vertex + Sample_mesh::NORMAL;
    glNormal3f(n[0], n[1], n[2]);
    if (!mesh.attributes)
        return;
    for (int unit = 0; unit < 4; ++unit) {
        const float* st = vertex + Sample_mesh::TEX_COORDS + 2 * unit;
        ext.glMultiTexCoord2f(GLenum(GL_TEXTURE0 + unit), st[0], st[1]);
    }
    const float* tangent = vertex + Sample_mesh::TANGENT;
    const float* binormal = vertex + Sample_mesh::BINORMAL;
    ext.glMultiTexCoord3f(GL_TEXTURE4, tangent[0], tangent[1], tangent[2]);
    ext.glMultiTexCoord3f(GL_TEXTURE5, binormal[0], binormal[1], binormal[2]);
}

void generate_torus(const OPENGL::Ogl_extensions& ext)
{
    const bool attributes = has_sample_attributes(ext);
    for (int i = 0; i < 24; ++i) {
        glBegin(GL_QUAD_STRIP);
        for (int j = 0; j <= 48; ++j) {
            const float phi = float(j % 48) * TWO_PI / 48.0f;
            const float t = float(j) / 48.0f;
            const float sp = std::sin(phi), cp = std::cos(phi);
            // The nearest point on the ring's centre line; the direction from it to the surface
            // point is the normal.
            const V3 centre = {0.4f * cp, 0.4f * sp, 0.0f};
            // The higher index comes first so that the strip's quads face outwards.
            for (int m = i + 1; m >= i; --m) {
                // Half a turn is added so that m = 0 lies on the inner rim: there rho is 0.4 - 0.2
                // = 0.2, and at m = 12 it is 0.6 on the outer rim.
                const double theta = double(float(m % 24) * TWO_PI / 24.0f) + M_PI;
                const float s = 1.0f - float(m) / 24.0f;
                const double rho = double(0.2f) * std::cos(theta) + double(0.4f);
                const V3 p = {float(cp * rho), float(sp * rho), float(double(0.2f) * std::sin(theta))};
                const V3 n = normalized({p.x - centre.x, p.y - centre.y, p.z - centre.z});
                glNormal3f(n.x, n.y, n.z);
                if (attributes) {
                    tex(ext, s, t);
                    // The binormal follows the ring, the direction in which t grows; crossing it
                    // with the normal gives the tangent around the tube.
                    const V3 binormal = normalized({-0.4f * sp, 0.4f * cp, 0});
                    frame(ext, cross(binormal, n), binormal);
                }
                glVertex3f(p.x, p.y, p.z);
            }
        }
        glEnd();
    }
}

void generate_terrain(const OPENGL::Ogl_extensions& ext)
{
    const bool attributes = has_sample_attributes(ext);
    const MATH::Noise noise;
    // Each grid point is computed once, though two strips share it: the noise is most of a
    // preview start.
    const int N = 100;
    struct Point {
        float h;
        V3 n, t, b;
    };
    std::vector<Point> grid(size_t(N + 1) * size_t(N + 1));
    for (int j = 0; j <= N; ++j)
        for (int i = 0; i <= N; ++i) {
            Point& p = grid[size_t(j) * size_t(N + 1) + size_t(i)];
            // One point costs five height evaluations of four noise lookups each, one for the
            // height and four for the slopes. The corners lie about 1.06 from the centre, inside
            // the radius of 1.125, so the whole grid gets some relief.
            p.h = terrain_height(noise, 1.5f * (float(i) / 100.0f), 1.5f * (float(j) / 100.0f), 0.75f, 0.75f,
                                 1.125f, 0.06f, p.n, p.t, p.b);
        }
    for (int j = 0; j < N; ++j) {
        glBegin(GL_QUAD_STRIP);
        // The row with the larger y goes first, which turns the quads counter-clockwise seen from
        // above.
        const int rows[2] = {j + 1, j};
        for (int i = 0; i <= N; ++i) {
            const float u = float(i) / 100.0f;
            for (int row : rows) {
                const float v = float(row) / 100.0f;
                const Point& p = grid[size_t(row) * size_t(N + 1) + size_t(i)];
                if (attributes) {
                    tex(ext, u, v);
                    frame(ext, p.t, p.b);
                }
                glNormal3f(p.n.x, p.n.y, p.n.z);
                // Maps 0..1 to -2..2 in both directions; u = 0.25 gives x = -1.
                glVertex3f(2 * u - 2 * (1 - u), 2 * v - 2 * (1 - v), p.h);
            }
        }
        glEnd();
    }
}

} // namespace VRENDER
} // namespace QV
