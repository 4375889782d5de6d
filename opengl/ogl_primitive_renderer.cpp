/*
 * Computes the points of boxes and light glyphs as flat arrays, three floats per point, and sends
 * them to GL between glBegin and glEnd. The free functions that build the arrays make no GL calls;
 * the drawing methods use the caller's matrices. Glyphs and normals set the current colour and do
 * not put the old one back.
 */
#include "opengl/ogl_primitive_renderer.h"

#include "opengl/ogl_rc.h"

#include <cmath>

namespace QV {
namespace OPENGL {

namespace {

// Corners 0 to 3 lie on the minimum z side and 4 to 7 on the maximum; corner 0 is the minimum
// point and 6 the maximum. Each face runs counter-clockwise as seen from inside the box, which
// matters once face culling is on.
const int quads[6][4] = {{0, 1, 2, 3}, {3, 2, 6, 7}, {7, 6, 5, 4}, {4, 5, 1, 0}, {2, 1, 5, 6}, {0, 3, 7, 4}};
const float pi = 3.14159265358979f;

void line(const float* p, const float* v, float length)
{
    // A zero vector gets n = 1 and so a line of no length instead of a division by zero. For v =
    // (0, 3, 4) and length 10, n is 5, k is 2 and the line ends at p + (0, 6, 8).
    float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n == 0.0f)
        n = 1.0f;
    const float k = length / n;
    glVertex3fv(p);
    glVertex3f(p[0] + v[0] * k, p[1] + v[1] * k, p[2] + v[2] * k);
}

} // namespace

std::vector<float> box_vertices(const float mn[3], const float mx[3])
{
    std::vector<float> out;
    for (const auto& quad : quads)
        for (int c : quad) {
            out.push_back((c == 1 || c == 2 || c == 5 || c == 6) ? mx[0] : mn[0]);
            out.push_back((c == 2 || c == 3 || c == 6 || c == 7) ? mx[1] : mn[1]);
            out.push_back(c >= 4 ? mx[2] : mn[2]);
        }
    return out;
}

std::vector<float> light_glyph_rays(float s, bool directional, float b)
{
    std::vector<float> rays;
    auto ray = [&rays](float x, float y, float z) {
        rays.insert(rays.end(), {0.0f, 0.0f, 0.0f, x, y, z});
    };
    if (directional)
        return rays;
    // NaN fails every ordered comparison, so it is tested by name here, and the negated test below
    // then turns it into 1.
    if (b >= 0.0f || std::isnan(b)) {
        // A spread beyond 1 would take the square root of a negative number.
        if (!(b <= 1.0f))
            b = 1.0f;
        // With s = 1 and b = 0.5, u is 50 and w is 2 * sqrt(2500 - 625) = 86.6, so the ends lie on
        // a circle of radius 43.3 at z = -25. At b = 1 the circle shrinks to a point.
        const float u = 50.0f * s;
        const float w = 2.0f * std::sqrt(u * u - (b * u) * (b * u));
        for (int k = 0; k < 12; ++k) {
            const float phi = float(k) * 30.0f * pi / 180.0f;
            ray(0.5f * s * w * std::cos(phi), 0.5f * s * w * std::sin(phi), -b * u);
        }
        return rays;
    }
    for (int i = 1; i <= 3; ++i) {
        const float z = 0.5f * s * std::cos(float(i) * 45.0f * pi / 180.0f);
        for (int k = 0; k < 8; ++k) {
            const float phi = float(k) * 45.0f * pi / 180.0f;
            ray(0.5f * s * std::cos(phi), 0.5f * s * std::sin(phi), z);
        }
    }
    return rays;
}

const Ogl_extensions* Ogl_primitive_renderer::get_ogl_ext() const { return m_rc->get_ogl_ext(); }

void Ogl_primitive_renderer::render_light_glyph(float s, bool directional, float spread)
{
    glColor3f(1, 1, 0);
    glPointSize(10);
    glBegin(GL_POINTS);
    glVertex3f(0, 0, 0);
    glEnd();
    glPointSize(1);
    if (directional) {
        const float r = 0.1f * s;
        for (int k = 0; k < 3; ++k) {
            const float theta = float(k) * 120.0f * pi / 180.0f;
            const float x = 0.3f * s * std::cos(theta), y = 0.3f * s * std::sin(theta);
            glBegin(GL_LINES);
            glVertex3f(x, y, 0);
            glVertex3f(x, y, -s);
            glEnd();
            // The arrow head is a three-sided pyramid; 0.87 and 0.5 are the rounded sine and
            // cosine of 60 degrees, and repeating the first base corner closes the fan.
            glBegin(GL_TRIANGLE_FAN);
            glVertex3f(x, y, -s);
            glVertex3f(x, y + r, -0.75f * s);
            glVertex3f(x - 0.87f * r, y - 0.5f * r, -0.75f * s);
            glVertex3f(x + 0.87f * r, y - 0.5f * r, -0.75f * s);
            glVertex3f(x, y + r, -0.75f * s);
            glEnd();
        }
        return;
    }
    const std::vector<float> rays = light_glyph_rays(s, false, spread);
    glBegin(GL_LINES);
    for (size_t i = 0; i + 2 < rays.size(); i += 3)
        glVertex3fv(&rays[i]);
    glEnd();
}

// The count is in vertices, not quads, so a box passes 24.
void Ogl_primitive_renderer::send_quads(const float* vertices, unsigned count)
{
    glBegin(GL_QUADS);
    for (unsigned i = 0; i < count; ++i)
        glVertex3fv(vertices + 3 * i);
    glEnd();
}

void Ogl_primitive_renderer::send_tex3_quads(const float* vertices, const float* texcoords, unsigned count)
{
    glBegin(GL_QUADS);
    for (unsigned i = 0; i < count; ++i) {
        // glVertex takes the texture coordinate current at that moment, so the coordinate goes
        // first.
        glTexCoord3fv(texcoords + 3 * i);
        glVertex3fv(vertices + 3 * i);
    }
    glEnd();
}

void Ogl_primitive_renderer::render_box(const float mn[3], const float mx[3])
{
    const std::vector<float> v = box_vertices(mn, mx);
    send_quads(v.data(), 24);
}

void Ogl_primitive_renderer::render_box_textured(const float mn[3], const float mx[3])
{
    const std::vector<float> v = box_vertices(mn, mx);
    send_tex3_quads(v.data(), v.data(), 24);
}

void Ogl_primitive_renderer::render_normals(const HWLIB::Prim_arrays& a, float length)
{
    if (!a.positions || !a.indices)
        return;
    auto lines = [&](const float* vectors, unsigned stride, unsigned first) {
        glBegin(GL_LINES);
        // Walks indices, so a vertex shared by several primitives gets its line once per use.
        for (std::uint32_t i = 0; i < a.index_count; ++i) {
            const std::uint32_t v = a.indices[i];
            if (v >= a.vertex_count)
                continue;
            line(a.positions + 3 * v, vectors + stride * v + first, length);
        }
        glEnd();
    };
    if (a.normals) {
        glColor3f(0, 0, 1);
        lines(a.normals, 3, 0);
    }
    if (!a.derivatives)
        return;
    glColor3f(1, 0, 0);
    // Six floats per vertex hold two vectors: vertex 2 has the red one at offset 12 and the green
    // one at 15.
    lines(a.derivatives, 6, 0);
    glColor3f(0, 1, 0);
    lines(a.derivatives, 6, 3);
}

} // namespace OPENGL
} // namespace QV
