// The drawing operations of the OpenGL surface: immediate-mode fixed-function drawing in the
// surface's current transforms; line width and point size go back to 1 when changed.
#include "prod/veskgui/gwindow/ogl_graphics_window.h"

#include "opengl/ext/ogl_ext.h"
#include "opengl/ext/ogl_gl.h"
#include "prod/veskgui/gwindow/texture_font.h"

#include <algorithm>
#include <cmath>

namespace QV {
namespace VESKGUI {

namespace {

// Cap on the segments of one wire, and the count for a wire that leaves at a right angle or turns
// back.
const int MAX_SPLINE_SEGMENTS = 50;

// The caller picks the polygon mode first: the same four corners come out filled under GL_FILL and
// as a border under GL_LINE.
void quad(float x, float y, float w, float h)
{
    glBegin(GL_QUADS);
    glVertex2f(x, y);
    glVertex2f(x, y + h);
    glVertex2f(x + w, y + h);
    glVertex2f(x + w, y);
    glEnd();
}

// Wide GL lines are not joined where they meet, which leaves a notch at each corner. A square
// point as wide as the line covers it.
void corner_points(float x, float y, float w, float h)
{
    glBegin(GL_POINTS);
    glVertex2f(x, y);
    glVertex2f(x, y + h);
    glVertex2f(x + w, y + h);
    glVertex2f(x + w, y);
    glEnd();
}

// Ignores the alpha held in c, so that draw_spline can give each vertex its own.
void colour3(const Colour& c, float alpha) { glColor4f(c.x, c.y, c.z, alpha); }

// An outline, wider than 1 with its corners filled in by points.
void outline(float x, float y, float w, float h, float width)
{
    // GL_LINE stays set on return, so code that fills has to set GL_FILL itself.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    if (width != 1) {
        glLineWidth(width);
        glPointSize(width);
    }
    quad(x, y, w, h);
    if (width != 1) {
        corner_points(x, y, w, h);
        // Callers with a width of 1 skip the setting and rely on finding 1 here.
        glLineWidth(1);
        glPointSize(1);
    }
}

struct V3 {
    float x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(V3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
// A zero vector comes back unchanged instead of being divided by its length.
V3 normalise(V3 a)
{
    const float l = length(a);
    return l > 0 ? a * (1.0f / l) : a;
}
void vertex(V3 v) { glVertex3f(v.x, v.y, v.z); }
void normal(V3 v) { glNormal3f(v.x, v.y, v.z); }

} // namespace

void Ogl_graphics_window::draw_line(const Colour& colour, const Vec2& from, const Vec2& to)
{
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor4f(colour.x, colour.y, colour.z, colour.w);
    glBegin(GL_LINES);
    glVertex2f(from.x, from.y);
    glVertex2f(to.x, to.y);
    glEnd();
}

void Ogl_graphics_window::draw_lines(const Colour& colour, const std::vector<std::pair<Vec2, Vec2>>& lines)
{
    // One begin and end for all: a state change between them makes the driver flush each line
    // on its own, which on a software rasteriser costs most of a frame of the grid.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor4f(colour.x, colour.y, colour.z, colour.w);
    // Returns after the state is set, so an empty list leaves the same colour and polygon mode
    // behind as a full one.
    if (lines.empty())
        return;
    glBegin(GL_LINES);
    for (const auto& line : lines) {
        glVertex2f(line.first.x, line.first.y);
        glVertex2f(line.second.x, line.second.y);
    }
    glEnd();
}

void Ogl_graphics_window::draw_line(const Colour& colour, const Vec3& from, const Vec3& to)
{
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    glColor4f(colour.x, colour.y, colour.z, colour.w);
    glBegin(GL_LINES);
    glVertex3f(from.x, from.y, from.z);
    glVertex3f(to.x, to.y, to.z);
    glEnd();
}

// Smoothing rounds the point and is switched off again, because corner_points needs square points
// to fill the corners of an outline.
void Ogl_graphics_window::draw_point(const Colour& colour, const Vec2& p, float size)
{
    glColor4f(colour.x, colour.y, colour.z, colour.w);
    if (size != 1)
        glPointSize(size);
    glEnable(GL_POINT_SMOOTH);
    glBegin(GL_POINTS);
    glVertex2f(p.x, p.y);
    glEnd();
    glDisable(GL_POINT_SMOOTH);
    if (size != 1)
        glPointSize(1);
}

void Ogl_graphics_window::draw_rectangle(const Colour& border, const Colour& fill, float x,
                                         float y, float w, float h, float width)
{
    // The fill goes first so that the border, which straddles the edge, is drawn over it.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColor4f(fill.x, fill.y, fill.z, fill.w);
    quad(x, y, w, h);
    glColor4f(border.x, border.y, border.z, border.w);
    outline(x, y, w, h, width);
}

void Ogl_graphics_window::draw_rectangle(Draw_style style, const Colour& colour, float x, float y,
                                         float w, float h, float width)
{
    glColor4f(colour.x, colour.y, colour.z, colour.w);
    switch (style) {
    case STYLE_SOLID:
        outline(x, y, w, h, width);
        break;
    case STYLE_DASHED:
        glEnable(GL_LINE_STIPPLE);
        // The pattern is read from its lowest bit: 0x7777 draws three pixels and skips one, four
        // times in 16.
        glLineStipple(1, 0x7777);
        outline(x, y, w, h, width);
        glDisable(GL_LINE_STIPPLE);
        break;
    case STYLE_FILLED:
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        quad(x, y, w, h);
        break;
    // The width is not used here; the outline takes the line width of 1 that the other calls
    // restore.
    default:
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        quad(x, y, w, h);
        break;
    }
}

void Ogl_graphics_window::draw_texture(int texture, float x, float y, float w, float h)
{
    // -1 stands for no texture and draws nothing.
    if (texture == -1)
        return;
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_TEXTURE_2D);
    // The texture replaces what lies below it whatever its alpha. Blending is then switched on
    // without asking for its earlier state, since the surface keeps it on between calls.
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, GLuint(texture));
    // GL's default minifying filter reads mipmaps, and a texture without them would count as
    // incomplete. The setting stays with the texture object.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // White leaves the texels unchanged where the texture is multiplied by the current colour.
    glColor4f(1, 1, 1, 1);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x, y);
    glTexCoord2f(0, 1);
    glVertex2f(x, y + h);
    glTexCoord2f(1, 1);
    glVertex2f(x + w, y + h);
    glTexCoord2f(1, 0);
    glVertex2f(x + w, y);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
}

// ---------------------------------------------------------------------------------------
// Wires

int Ogl_graphics_window::spline_segments(const Vec2& p0, const Vec2& t0, const Vec2& p1)
{
    // The difference points from the end back to the start, so for a t0 of length 1, c is 1 minus
    // the cosine of the angle between t0 and the way to p1: 0 is straight ahead, 1 a right angle,
    // 2 straight back.
    const float dx = p0.x - p1.x, dy = p0.y - p1.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    const float c = (d > 0 ? (dx / d) * t0.x + (dy / d) * t0.y : 0.0f) + 1.0f;
    // Written as a negation so that a c that is not a number also ends here, before the conversion
    // to int. Ends in one point give c = 1 and the full count too.
    if (!(c < 1))
        return MAX_SPLINE_SEGMENTS;
    // Blends from 10 segments at c = 0 to 50 at c = 1, cutting off the fraction: c = 0.25 gives
    // 7.5 + 12.5 = 20.
    const int n = int(10.0f * (1.0f - c) + 50.0f * c);
    return n > 49 ? MAX_SPLINE_SEGMENTS : n;
}

// A Catmull-Rom segment from p0 at s = 0 to p1 at s = 1. The tangents enter through two outer
// control points, placed twice the distance of the ends behind p0 and beyond p1.
Vec2 Ogl_graphics_window::spline_point(const Vec2& p0, const Vec2& t0, const Vec2& p1,
                                       const Vec2& t1, float s)
{
    const float dx = p0.x - p1.x, dy = p0.y - p1.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    // From (0, 0) to (10, 0) with both tangents (1, 0), the outer points have x = -20 and x = 30,
    // and s = 0.5 gives x = 7.5 - 3.75 + 1.25 = 5. When both ends coincide, d is 0 and every s
    // gives that point.
    const float ax = p0.x - 2 * d * t0.x, ay = p0.y - 2 * d * t0.y;
    const float bx = p1.x + 2 * d * t1.x, by = p1.y + 2 * d * t1.y;
    const float s2 = s * s, s3 = s2 * s;
    const auto component = [&](float a, float q0, float q1, float b) {
        return q0 + (-0.5f * a + 0.5f * q1) * s + (a - 2.5f * q0 + 2 * q1 - 0.5f * b) * s2 +
               (-0.5f * a + 1.5f * q0 - 1.5f * q1 + 0.5f * b) * s3;
    };
    return Vec2(component(ax, p0.x, p1.x, bx), component(ay, p0.y, p1.y, by));
}

// Alpha for the vertices between the ends; draw_spline sets the two ends itself. The alpha passed
// in counts only when neither end fades.
float Ogl_graphics_window::spline_alpha(float alpha, float s, bool fade_start, bool fade_end)
{
    if (fade_start && fade_end)
        return 0.1f;
    // Stays at 0.1 for most of the wire and climbs to 1 at its end: s = 0.9 gives 0.6 cubed,
    // 0.216. Below s = 0.75 the cube is negative and the floor takes over.
    if (fade_start)
        return std::max(0.1f, std::pow(4 * s - 3, 3.0f));
    // The mirror image: 1 at s = 0, down to the floor before s = 0.25.
    if (fade_end)
        return std::max(0.1f, std::pow(1 - 4 * s, 3.0f));
    return alpha;
}

void Ogl_graphics_window::draw_spline(const Colour& colour, const Vec2& p0, const Vec2& t0,
                                      const Vec2& p1, const Vec2& t1, float width, bool stippled,
                                      bool fade_start, bool fade_end)
{
    // Width, smoothing and stipple have to be set before glBegin, which does not accept them until
    // glEnd.
    if (width != 1)
        glLineWidth(width);
    glEnable(GL_LINE_SMOOTH);
    if (stippled) {
        glEnable(GL_LINE_STIPPLE);
        glLineStipple(1, 0x7777);
    }
    const int n = spline_segments(p0, t0, p1);
    glBegin(GL_LINE_STRIP);
    // Both ends are drawn at the given points rather than computed, so the wire meets them without
    // rounding error.
    colour3(colour, fade_start ? 0.1f : colour.w);
    glVertex2f(p0.x, p0.y);
    for (int i = 1; i < n; ++i) {
        const float s = float(i) / float(n);
        colour3(colour, spline_alpha(colour.w, s, fade_start, fade_end));
        const Vec2 q = spline_point(p0, t0, p1, t1, s);
        glVertex2f(q.x, q.y);
    }
    colour3(colour, fade_end ? 0.1f : colour.w);
    glVertex2f(p1.x, p1.y);
    glEnd();
    glDisable(GL_LINE_SMOOTH);
    if (width != 1)
        glLineWidth(1);
    if (stippled)
        glDisable(GL_LINE_STIPPLE);
}

// Needs nothing from the surface; the work is in the static spline_hit, which runs without a
// window.
bool Ogl_graphics_window::hit_test_spline(const Vec2& q, const Vec2& p0, const Vec2& t0,
                                          const Vec2& p1, const Vec2& t1, float tolerance)
{
    return spline_hit(q, p0, t0, p1, t1, tolerance);
}

bool Ogl_graphics_window::spline_hit(const Vec2& q, const Vec2& p0, const Vec2& t0,
                                     const Vec2& p1, const Vec2& t1, float tolerance)
{
    // Uses the same count and points as draw_spline, so what is tested is the polyline on screen
    // and not the ideal curve.
    const int n = spline_segments(p0, t0, p1);
    // A t0 longer than 1 can push the count to 0 or below, which would divide by zero in the step.
    if (n < 1)
        return false;
    Vec2 a = p0;
    for (int i = 1; i <= n; ++i) {
        const Vec2 b = spline_point(p0, t0, p1, t1, float(i) / float(n));
        float ux = b.x - a.x, uy = b.y - a.y;
        const float L = std::sqrt(ux * ux + uy * uy);
        // A segment of no length keeps a zero direction, so x is 0 below and the test becomes the
        // distance to the point a.
        if (L > 0) {
            ux /= L;
            uy /= L;
        }
        const float x = (q.x - a.x) * ux + (q.y - a.y) * uy;
        // x is the position of q along the segment. Each segment reaches the tolerance past both
        // its ends, which also covers the gaps at bends; the distance across must be strictly
        // smaller than the tolerance.
        if (-tolerance <= x && x <= L + tolerance) {
            const float ex = q.x - (a.x + x * ux), ey = q.y - (a.y + x * uy);
            if (std::sqrt(ex * ex + ey * ey) < tolerance)
                return true;
        }
        a = b;
    }
    return false;
}

// ---------------------------------------------------------------------------------------
// Arrow

void Ogl_graphics_window::draw_arrow_axis(const Colour& colour, const Vec3& origin_in,
                                          const Vec3& axis_in, float size, bool use_axis_length)
{
    const V3 axis{axis_in.x, axis_in.y, axis_in.z};
    const V3 origin{origin_in.x, origin_in.y, origin_in.z};
    const float axis_length = length(axis);
    // Without a direction there is nothing to draw, and the division by axis_length below needs it
    // non-zero. An origin at exactly (0, 0, 0) draws nothing either.
    if (axis_length == 0 || length(origin) == 0)
        return;

    // The arrow is a solid body whose parts must hide one another, so it needs depth testing and
    // writing, which the flat drawing does without.
    glEnable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glEnable(GL_LIGHTING);
    // The fourth component 0 makes these directions rather than places. GL turns them by the
    // modelview matrix current at this call.
    const GLfloat position0[] = {0, 0.7f, -0.7f, 0}, diffuse0[] = {0.5f, 0.5f, 0.5f, 1},
                  ambient0[] = {1, 1, 1, 1};
    const GLfloat position1[] = {0, -0.7f, 0.7f, 0}, diffuse1[] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, position0);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse0);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient0);
    glLightfv(GL_LIGHT1, GL_POSITION, position1);
    glLightfv(GL_LIGHT1, GL_DIFFUSE, diffuse1);
    glEnable(GL_LIGHT0);
    glEnable(GL_LIGHT1);
    const GLfloat material[] = {colour.x, colour.y, colour.z, colour.w};
    // With lighting on, the colour comes from the material and not from glColor4f.
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, material);
    glColor4f(colour.x, colour.y, colour.z, colour.w);

    const V3 n = axis * (1.0f / axis_length);
    V3 e{0, 0, 0};
    const float ax = std::fabs(axis.x), ay = std::fabs(axis.y), az = std::fabs(axis.z);
    // Picks the coordinate axis along which the arrow has its smallest component. That one cannot
    // be parallel to the arrow, so the cross product is not zero.
    if (std::min(ax, ay) > az)
        e.z = 1;
    else if (ax > ay)
        e.y = 1;
    else
        e.x = 1;
    // u and v span the plane across the arrow; u, v and n are right-handed, which the winding of
    // the strips relies on.
    const V3 u = normalise(cross(axis, e));
    const V3 v = normalise(cross(axis, u));

    const float h = use_axis_length ? axis_length : size;
    const float r = 0.05f * size;
    // The head takes a fifth of the size, or of the length if the arrow is shorter. Size 1 with an
    // axis of 0.5 gives g = 0.1 and r = 0.05, so the head runs from 0.4 to 0.5.
    const float g = size > h ? 0.2f * h : 0.2f * size;
    const V3 S = n * h, H = n * g;
    const int pairs = 16;
    // 16 pairs make 15 faces of 24 degrees; the last pair falls on the first and closes the ring.
    const float step = 2.0f * float(M_PI) / 15.0f;
    for (int strip = 0; strip < 4; ++strip) {
        glBegin(GL_QUAD_STRIP);
        for (int k = 0; k < pairs; ++k) {
            const float theta = float(k) * step;
            const V3 R = u * std::cos(theta) + v * std::sin(theta);
            // From the tail: a cone opening from the origin to the shaft, the shaft, the ring
            // under the head, and the head, twice as wide as the shaft. The order within each pair
            // makes the outside the front face; swapped, it would be culled.
            switch (strip) {
            case 0:
                normal(R);
                vertex(origin + H + R * r);
                vertex(origin);
                break;
            case 1:
                normal(R);
                vertex(origin + S - H + R * r);
                vertex(origin + H + R * r);
                break;
            case 2:
                normal(n * -1.0f);
                vertex(origin + S - H + R * (2 * r));
                vertex(origin + S - H + R * r);
                break;
            default: {
                const V3 T = origin + S;
                const V3 P = origin + S - H + R * (2 * r);
                // Works out to g * R + 2r * n before scaling: outwards and tilted towards the tip,
                // square to the slope of the cone.
                normal(normalise(cross(T - P, u * std::sin(theta) - v * std::cos(theta))));
                vertex(T);
                vertex(P);
                break;
            }
            }
        }
        glEnd();
    }

    // Back to the state of flat drawing, by fixed values rather than saved ones. Culling left on
    // could drop quads by their winding.
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glEnable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_LIGHT1);
    glDisable(GL_CULL_FACE);
}

// ---------------------------------------------------------------------------------------
// Text

void Ogl_graphics_window::draw_text(Font_type font, const Colour& colour, bool bold,
                                    const char* text, float x, float y, float height,
                                    float max_width)
{
    glColor4f(colour.x, colour.y, colour.z, colour.w);
    // The font texture belongs on unit 0, and another unit may be active. The entry point dates
    // from OpenGL 1.3 and can be missing.
    if (m_ext->gl_version >= GPU::Version_string("1.3") && m_ext->glActiveTexture)
        m_ext->glActiveTexture(GL_TEXTURE0);
    // The test on the type keeps other values from indexing m_fonts; a font that is not there
    // draws nothing.
    Texture_font* f = (font == FONT_SANS_SERIF || font == FONT_COURIER) ? m_fonts[font].get() : nullptr;
    if (!f)
        return;
    f->draw_string(text, x, y, height, max_width);
    if (!bold)
        return;
    // Bold is the same text drawn again, shifted once in x and once in y. The two points measure
    // how far one unit moves under the current transforms: if dx is 200, the shift is 0.0025
    // units, half a step after the transform.
    const Vec2 a = transform_point(Vec2(x, y));
    const Vec2 b = transform_point(Vec2(x + 1, y + 1));
    const float dx = std::fabs(b.x - a.x), dy = std::fabs(b.y - a.y);
    // A transform that flattens this direction gives 0, and no shift could be computed.
    if (dx > 0)
        f->draw_string(text, x + 0.5f / dx, y, height, max_width);
    if (dy > 0)
        f->draw_string(text, x, y + 0.5f / dy, height, max_width);
}

// Without the font the answer is 0, the same as fit_text gives, so a caller that divides by it
// must check.
float Ogl_graphics_window::measure_text(Font_type font, const char* text, float height)
{
    const Texture_font* f = (font == FONT_SANS_SERIF || font == FONT_COURIER) ? m_fonts[font].get() : nullptr;
    return f ? f->measure_string(text, height) : 0.0f;
}

float Ogl_graphics_window::fit_text(Font_type font, const char* text, float width)
{
    const Texture_font* f = (font == FONT_SANS_SERIF || font == FONT_COURIER) ? m_fonts[font].get() : nullptr;
    return f ? f->fit_string(text, width) : 0.0f;
}

} // namespace VESKGUI
} // namespace QV
