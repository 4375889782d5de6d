// Shadow maps of a box on a plane: the depth range and projection of the light views, and the
// shadow the maps cast, looked up on the plane from above and compared with the box's exact
// projection from the light.
#include "opengl/driver/ogl_shadowmap.h"

#include "opengl/glsl/hwshd_glsl_prog.h"
#include "opengl/ogl_rc.h"
#include "opengl/ogl_texture.h"
#include "opengl/testing/ogl_test_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace QV {
namespace OPENGL {
namespace {

using Box = qv::math::Bbox<float, 3>;
using V3 = qv::math::Vector<float, 3>;
using V3d = qv::math::Vector<double, 3>;
using Matrix4f = qv::math::Matrix<float, 4, 4>;
using Matrix4d = qv::math::Matrix<double, 4, 4>;

const Box BOX(V3(-0.5f, 0.0f, -0.5f), V3(0.5f, 1.0f, 0.5f));
const float PLANE = 4.0f; // the plane y = 0 spans [-PLANE, PLANE] in x and z
const Box SCENE(V3(-PLANE, 0.0f, -PLANE), V3(PLANE, 1.0f, PLANE));

// World to light for a light at `eye` whose -z looks along `forward`.
Matrix4d look(const V3d& eye, const V3d& forward, const V3d& up_hint)
{
    auto norm = [](V3d v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        return V3d(v[0] / l, v[1] / l, v[2] / l);
    };
    auto cross = [](const V3d& a, const V3d& b) {
        return V3d(a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]);
    };
    const V3d z = norm(V3d(-forward[0], -forward[1], -forward[2]));
    const V3d x = norm(cross(up_hint, z));
    const V3d y = cross(z, x);
    Matrix4d m = Matrix4d::identity();
    const V3d axes[3] = {x, y, z};
    for (std::size_t j = 0; j < 3; ++j) {
        for (std::size_t i = 0; i < 3; ++i)
            m(i, j) = axes[j][i];
        m(3, j) = -(eye[0] * axes[j][0] + eye[1] * axes[j][1] + eye[2] * axes[j][2]);
    }
    return m;
}

void draw_plane()
{
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    glVertex3f(-PLANE, 0, -PLANE);
    glVertex3f(-PLANE, 0, PLANE);
    glVertex3f(PLANE, 0, PLANE);
    glVertex3f(PLANE, 0, -PLANE);
    glEnd();
}

void draw_box(const Box& b)
{
    const float x0 = b.min[0], y0 = b.min[1], z0 = b.min[2], x1 = b.max[0], y1 = b.max[1], z1 = b.max[2];
    glBegin(GL_QUADS);
    glNormal3f(0, 1, 0);
    glVertex3f(x0, y1, z0), glVertex3f(x0, y1, z1), glVertex3f(x1, y1, z1), glVertex3f(x1, y1, z0);
    glNormal3f(0, -1, 0);
    glVertex3f(x0, y0, z0), glVertex3f(x1, y0, z0), glVertex3f(x1, y0, z1), glVertex3f(x0, y0, z1);
    glNormal3f(1, 0, 0);
    glVertex3f(x1, y0, z0), glVertex3f(x1, y1, z0), glVertex3f(x1, y1, z1), glVertex3f(x1, y0, z1);
    glNormal3f(-1, 0, 0);
    glVertex3f(x0, y0, z0), glVertex3f(x0, y0, z1), glVertex3f(x0, y1, z1), glVertex3f(x0, y1, z0);
    glNormal3f(0, 0, 1);
    glVertex3f(x0, y0, z1), glVertex3f(x1, y0, z1), glVertex3f(x1, y1, z1), glVertex3f(x0, y1, z1);
    glNormal3f(0, 0, -1);
    glVertex3f(x0, y0, z0), glVertex3f(x0, y1, z0), glVertex3f(x1, y1, z0), glVertex3f(x1, y0, z0);
    glEnd();
}

// True when the segment from the light to p passes through the box (the box itself excluded
// at p, which lies on the plane under it).
bool blocked(const V3d& light, const V3d& p)
{
    double t0 = 0.0, t1 = 1.0 - 1e-9;
    for (std::size_t a = 0; a < 3; ++a) {
        const double d = p[a] - light[a];
        if (std::fabs(d) < 1e-15) {
            if (light[a] < BOX.min[a] || light[a] > BOX.max[a])
                return false;
            continue;
        }
        double ta = (BOX.min[a] - light[a]) / d, tb = (BOX.max[a] - light[a]) / d;
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
    }
    return t0 < t1;
}

// Looks the map up on the plane seen from above: red is lit, green marks texels inside the
// map's window (always set for cube maps).
const char* const LOOKUP_VERTEX = R"(#version 120
varying vec3 world;
void main()
{
    world = gl_Vertex.xyz;
    gl_Position = ftransform();
}
)";

const char* const LOOKUP_2D = R"(#version 120
varying vec3 world;
uniform mat4 tex_matrix;
uniform sampler2D map;
uniform vec3 light_pos;
uniform float near;
uniform float factor;
uniform float eps;
uniform bool is_ortho;
uniform vec3 light_dir;
void main()
{
    vec4 tc = tex_matrix * vec4(world, 1.0);
    tc.xyz /= tc.w;
    float len = is_ortho ? dot(world - light_pos, light_dir) : distance(world, light_pos);
    float d = (len - near) * factor;
    float stored = texture2D(map, tc.xy).r;
    bool inside = all(greaterThan(tc.xy, vec2(0.0))) && all(lessThan(tc.xy, vec2(1.0)));
    gl_FragColor = vec4(d <= stored + eps ? 1.0 : 0.0, inside ? 1.0 : 0.0, 0.0, 1.0);
}
)";

const char* const LOOKUP_CUBE = R"(#version 120
varying vec3 world;
uniform mat4 tex_matrix;
uniform samplerCube map;
uniform float near_far[12];
uniform float eps;
void main()
{
    vec3 v = (tex_matrix * vec4(world, 1.0)).xyz;
    vec3 a = abs(v);
    int face;
    if (a.x >= a.y && a.x >= a.z)
        face = v.x > 0.0 ? 0 : 1;
    else if (a.y >= a.z)
        face = v.y > 0.0 ? 2 : 3;
    else
        face = v.z > 0.0 ? 4 : 5;
    float n = near_far[2 * face], f = near_far[2 * face + 1];
    float d = (length(v) - n) / (f - n);
    float stored = textureCube(map, v).a;
    gl_FragColor = vec4(d <= stored + eps ? 1.0 : 0.0, 1.0, 0.0, 1.0);
}
)";

class Shadowmap_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(gl.ready()) << gl.problem();
        maps.reset(new Ogl_shadowmap(gl.rc()));
        maps->set_caster_drawer([this](HWLIB::Bvh_oc*, const Light_view& view) {
            ++views;
            last_view = view;
            draw_plane();
            draw_box(BOX);
        });
    }
    void TearDown() override
    {
        if (maps)
            maps->release(record);
        maps.reset();
    }

    // The camera pass: 256 x 256 pixels over the plane from above. Returns the red and green
    // of each pixel.
    std::vector<unsigned char> look_up(const Shadow_light& light, bool cube, float eps)
    {
        auto target = gl.bind_rgba_target(SIZE, SIZE, "shadow lookup");
        EXPECT_TRUE(target);
        if (!target)
            return {};
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-PLANE, PLANE, -PLANE, PLANE, -10, 10);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(90, 1, 0, 0); // looking down -y: world x right, world z up the picture
        HWSHADER::Hwshd_glsl_prog program(gl.ext(), "shadow lookup");
        EXPECT_TRUE(program.create_program_from_string(LOOKUP_VERTEX, cube ? LOOKUP_CUBE : LOOKUP_2D, nullptr, true));
        program.activate();
        gl.ext()->glActiveTexture(GL_TEXTURE0);
        auto* texture = static_cast<Ogl_texture*>(record.m_texture);
        EXPECT_TRUE(texture);
        if (texture)
            glBindTexture(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, texture->get_handle());
        Matrix4f tm;
        std::copy(record.m_texture_matrix, record.m_texture_matrix + 16, tm.elements);
        program.set_uniform(program.get_uniform_location("tex_matrix"), tm, false);
        program.set_uniform(program.get_uniform_location("map"), 0);
        program.set_uniform(program.get_uniform_location("eps"), eps);
        if (cube) {
            float nf[12];
            for (int k = 0; k < 6; ++k)
                nf[2 * k] = record.m_near_far[k][0], nf[2 * k + 1] = record.m_near_far[k][1];
            gl.ext()->glUniform1fv(program.get_uniform_location("near_far"), 12, nf);
        } else {
            Matrix4d inverse = light.world_to_light;
            qv::math::Matrix_inverter<double>::invert(inverse);
            program.set_uniform(program.get_uniform_location("light_pos"),
                                V3(float(inverse(3, 0)), float(inverse(3, 1)), float(inverse(3, 2))));
            program.set_uniform(program.get_uniform_location("light_dir"),
                                V3(float(-inverse(2, 0)), float(-inverse(2, 1)), float(-inverse(2, 2))));
            program.set_uniform(program.get_uniform_location("near"), record.m_near_far[0][0]);
            program.set_uniform(program.get_uniform_location("factor"),
                                1.0f / (record.m_near_far[0][1] - record.m_near_far[0][0]));
            program.set_uniform(program.get_uniform_location("is_ortho"), light.type == 2 || light.type == 3);
        }
        draw_plane();
        program.deactivate();
        glBindTexture(cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, 0);
        std::vector<unsigned char> pixels = gl.read_rgba(0, 0, SIZE, SIZE);
        target->unbind();
        return pixels;
    }

    // Compares the looked-up shadow with the exact one; pixels within `band` of the outline
    // (in world units on the plane) may go either way.
    void expect_outline(const std::vector<unsigned char>& pixels, const V3d& light_pos, double band, bool directional,
                        const V3d& towards_light = V3d())
    {
        ASSERT_EQ(std::size_t(SIZE * SIZE * 4), pixels.size());
        int shadowed = 0, lit = 0, wrong = 0;
        auto in_shadow = [&](double x, double z) {
            const V3d p(x, 0.0, z);
            const V3d from = directional ? V3d(x + 100 * towards_light[0], 100 * towards_light[1],
                                               z + 100 * towards_light[2])
                                         : light_pos;
            return blocked(from, p);
        };
        for (int row = 0; row < SIZE; ++row)
            for (int col = 0; col < SIZE; ++col) {
                const unsigned char* px = &pixels[std::size_t(row * SIZE + col) * 4];
                if (px[1] < 128)
                    continue; // outside the map's window
                // The picture's x is world x, its y world -z (the camera looks down -y).
                const double x = -PLANE + (col + 0.5) * 2 * PLANE / SIZE;
                const double z = PLANE - (row + 0.5) * 2 * PLANE / SIZE;
                const bool expected = in_shadow(x, z);
                const bool got = px[0] < 128;
                (got ? shadowed : lit)++;
                if (got == expected)
                    continue;
                bool edge = false;
                for (int k = 0; k < 8 && !edge; ++k) {
                    const double a = k * 3.14159265358979 / 4;
                    edge = in_shadow(x + band * std::cos(a), z + band * std::sin(a)) != expected;
                }
                if (!edge && ++wrong <= 5)
                    ADD_FAILURE() << "pixel (" << col << ", " << row << ") at world (" << x << ", " << z << ") is "
                                  << (got ? "shadowed" : "lit") << " away from the outline";
            }
        EXPECT_EQ(0, wrong);
        EXPECT_GT(shadowed, 200) << "the box casts a shadow";
        EXPECT_GT(lit, 2000);
    }

    static constexpr int SIZE = 256;
    TESTING::Ogl_test_context gl;
    std::unique_ptr<Ogl_shadowmap> maps;
    HWLIB::Hw_light_shadowmap record;
    int views = 0;
    Light_view last_view;
    int dummy_hierarchy = 0;
    HWLIB::Bvh_oc* bvh() { return reinterpret_cast<HWLIB::Bvh_oc*>(&dummy_hierarchy); }
};

TEST(Shadowmap_range, near_and_far_fit_the_scene_box)
{
    const Matrix4f identity = Matrix4f::identity();
    struct Case {
        Box box;
        float near_distance, far_distance;
    };
    const Case cases[] = {
        // Wholly behind the light (its view looks down -z).
        {Box(V3(-1, -1, 1), V3(1, 1, 2)), 1.0f, 1.0001f},
        // A caster 0.2 in front of the light keeps its depth: no floor of 1.
        {Box(V3(-0.1f, -0.1f, -3), V3(0.1f, 0.1f, -0.2f)), 0.198f, std::sqrt(0.02f + 9.0f)},
        // Far is the farthest corner's distance, not only its depth.
        {Box(V3(2, 0, -4), V3(3, 0, -1)), 0.99f, 5.0f},
    };
    for (const Case& c : cases) {
        const std::pair<float, float> range = Ogl_shadowmap::get_clip_min_max(c.box, identity);
        EXPECT_NEAR(c.near_distance, range.first, 1e-5) << c.box.min[2];
        EXPECT_NEAR(c.far_distance, range.second, 1e-4) << c.box.min[2];
    }
    // Partly behind: a small positive near, a fraction of far.
    const std::pair<float, float> around = Ogl_shadowmap::get_clip_min_max(Box(V3(-1, -1, -1), V3(1, 1, 1)), identity);
    EXPECT_GT(around.first, 0.0f);
    EXPECT_LT(around.first, 0.01f);
    EXPECT_NEAR(std::sqrt(3.0f), around.second, 1e-5);
}

// Settings no projection can take are narrowed until one can: every element stays finite and
// the depth range keeps far above near, in floats.
TEST(Shadowmap_range, hostile_settings_keep_every_view_finite)
{
    const float nan = std::nanf(""), inf = HUGE_VALF;
    const Box boxes[] = {Box(V3(-1e30f, -1e30f, -1e30f), V3(1e30f, 1e30f, -1e29f)), Box(V3(nan, 0, 0), V3(1, 1, 1)),
                         Box(V3(0, 0, -inf), V3(1, 1, -1)), Box(V3(0, 0, -2e7f), V3(0, 0, -2e7f))};
    for (const Box& box : boxes) {
        const std::pair<float, float> range = Ogl_shadowmap::get_clip_min_max(box, Matrix4f::identity());
        EXPECT_TRUE(std::isfinite(range.first) && std::isfinite(range.second)) << box.min[2];
        EXPECT_GT(range.first, 0.0f);
        EXPECT_GT(range.second, range.first) << box.min[2];
        EXPECT_TRUE(std::isfinite(1.0f / (range.second - range.first)));
    }
    struct Case {
        int type;
        float spread, n, f;
        unsigned resolution;
        double diagonal;
    };
    const Case cases[] = {{1, 1.0f, 1, 2, 64, 0}, {1, -1.0f, 1, 2, 64, 0}, {1, nan, 1, 2, 64, 0},
                          {1, 0.0f, 1, 2, 64, 0}, {2, 0.5f, 1, 2, 64, 0.0}, {3, 0.5f, 1, 2, 0, nan},
                          {0, 0.5f, 0, 0, 64, 0}, {0, 0.5f, 5, 1, 64, 0}, {2, 0.5f, nan, inf, 64, inf}};
    for (const Case& c : cases) {
        Shadow_light light;
        light.type = c.type;
        light.spread = c.spread;
        const Matrix4d p = Ogl_shadowmap::light_projection(light, c.n, c.f, c.resolution, c.diagonal);
        for (double v : p.elements)
            EXPECT_TRUE(std::isfinite(v)) << c.type << " " << c.spread << " " << c.n << " " << c.f;
    }
}

TEST(Shadowmap_range, windows_are_shifted_half_a_texel)
{
    Shadow_light point;
    point.type = 0;
    const Matrix4d p = Ogl_shadowmap::light_projection(point, 2.0f, 10.0f, 1024, 0.0);
    // Row vectors: element (2, 0) is the column-vector matrix's (0, 2).
    const double left = 2.0 * (p(2, 0) - 1.0) / p(0, 0), right = 2.0 * (p(2, 0) + 1.0) / p(0, 0);
    EXPECT_DOUBLE_EQ(-2.001953125, left);
    EXPECT_DOUBLE_EQ(1.998046875, right);
    // Every face looks down its own axis: the face view's -z is +X, -X, +Y, -Y, +Z, -Z.
    const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int face = 0; face < 6; ++face) {
        const Matrix4f f = Ogl_shadowmap::face_rotation(face);
        float z = 0;
        for (std::size_t i = 0; i < 3; ++i)
            z += axes[face][i] * f(i, 2);
        EXPECT_FLOAT_EQ(-1.0f, z) << face;
    }
}

TEST_F(Shadowmap_test, resolutions_keep_to_the_driver_and_a_change_drops_the_map)
{
    const unsigned limit = maps->max_texture_size();
    maps->set_shadowmap_texture_resolution(limit * 2, record);
    EXPECT_LE(record.m_resolution, limit);
    maps->set_shadowmap_texture_resolution(64, record);
    Shadow_light spot;
    spot.world_to_light = look(V3d(0, 4, 0), V3d(0, -1, 0), V3d(0, 0, -1));
    spot.spread = 0.6f;
    record.m_bias = 0.001f;
    maps->render_shadowmap(SCENE, nullptr, spot, record);
    EXPECT_EQ(nullptr, record.m_texture) << "no hierarchy, no map";
    EXPECT_EQ(0, views);
    maps->render_shadowmap(SCENE, bvh(), spot, record);
    ASSERT_NE(nullptr, record.m_texture);
    EXPECT_EQ(64u, record.m_texture->get_width());
    maps->set_shadowmap_texture_resolution(64, record);
    EXPECT_NE(nullptr, record.m_texture);
    maps->set_shadowmap_texture_resolution(32, record);
    EXPECT_EQ(nullptr, record.m_texture);
    maps->render_shadowmap(SCENE, bvh(), spot, record);
    ASSERT_NE(nullptr, record.m_texture);
    EXPECT_EQ(32u, record.m_texture->get_width());
}

struct Light_case {
    const char* name;
    int type;
    float bias;
    V3d eye;
    bool ati = false; // midpoint maps for point lights only on that vendor
};

// A spot light with a biased map and with a midpoint map, an infinite light and a point light:
// the shadow on the plane is the box's projection from the light, within a texel.
TEST_F(Shadowmap_test, the_shadow_outline_is_the_boxs_projection)
{
    const Light_case cases[] = {
        {"spot, biased", 1, 0.02f, V3d(0.7, 4.0, 0.3)},
        {"spot, midpoint", 1, 0.0f, V3d(-0.6, 4.0, 0.4)},
        {"infinite", 2, 0.02f, V3d(1.0, 3.0, 0.5)},
        {"point", 0, 0.0f, V3d(0.3, 2.5, -0.8)},
        // Casters closer to the light than one unit keep their shadow.
        {"spot, close", 1, 0.02f, V3d(0.2, 1.6, 0.1)},
        {"point, close", 0, 0.0f, V3d(0.1, 1.5, -0.2)},
        {"point, midpoint", 0, 0.0f, V3d(0.3, 2.5, -0.8), true},
    };
    const unsigned resolution = 256;
    for (const Light_case& c : cases) {
        SCOPED_TRACE(c.name);
        Shadow_light light;
        light.type = c.type;
        light.spread = float(std::cos(50.0 * 3.14159265358979 / 180.0));
        V3d forward(0, -1, 0);
        if (c.type == 2) {
            // Towards the scene's centre along the light's direction.
            const double l = std::sqrt(c.eye[0] * c.eye[0] + c.eye[1] * c.eye[1] + c.eye[2] * c.eye[2]);
            forward = V3d(-c.eye[0] / l, -c.eye[1] / l, -c.eye[2] / l);
        }
        light.world_to_light = look(c.eye, forward, V3d(0, 0, -1));
        record = HWLIB::Hw_light_shadowmap();
        record.m_bias = c.bias;
        record.m_is_point_light = c.type == 0;
        maps->set_shadowmap_texture_resolution(resolution, record);
        maps->set_vendor_ati(c.ati);
        views = 0;
        if (c.type == 0)
            maps->render_point_light(SCENE, bvh(), light, record);
        else
            maps->render_shadowmap(SCENE, bvh(), light, record);
        ASSERT_NE(nullptr, record.m_texture);
        const int per_view = maps->uses_midpoint_map(record, light) ? 2 : 1;
        EXPECT_EQ(c.ati, c.type == 0 && per_view == 2);
        EXPECT_EQ((c.type == 0 ? 6 : 1) * per_view, views);
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        const std::vector<unsigned char> pixels = look_up(light, c.type == 0, 0.002f);
        // One map texel on the plane, seen from the light, plus one camera pixel.
        double texel;
        if (c.type == 1)
            texel = 2.0 * std::tan(std::acos(double(light.spread))) * c.eye[1] / resolution;
        else if (c.type == 2)
            texel = std::sqrt(2 * 64.0 + 1.0) / resolution / std::fabs(forward[1]);
        else
            texel = 2.0 * c.eye[1] / resolution * 2.0;
        const V3d towards(-forward[0], -forward[1], -forward[2]);
        expect_outline(pixels, c.eye, texel + 2 * PLANE / SIZE, c.type == 2, towards);
        maps->release(record);
    }
}

} // namespace
} // namespace OPENGL
} // namespace QV
