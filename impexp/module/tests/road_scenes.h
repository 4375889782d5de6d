// Scene text the scene roads write: objects whose closed forms the roads know, and the files
// that hold it.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace ROAD {

// The text scene files a road test writes, in the test's temporary folder under names of its
// own, removed with it.
class Scene_files {
public:
    explicit Scene_files(const std::string& kind) : m_kind(kind) {}
    Scene_files(const Scene_files&) = delete;
    Scene_files& operator=(const Scene_files&) = delete;
    ~Scene_files()
    {
        for (const std::string& file : m_files)
            std::remove(file.c_str());
    }
    // The file's path, the text written into it.
    std::string write(const std::string& name, const std::string& text)
    {
        m_files.push_back(::testing::TempDir() + std::to_string(getpid()) + "_" + m_kind + "_" + name + ".qv");
        std::ofstream(m_files.back()) << text;
        return m_files.back();
    }

private:
    std::string m_kind;
    std::vector<std::string> m_files;
};

// The ball as a text scene trilist: rings by segments of vertices on the unit sphere, each
// with the sphere's normal or, without `normals`, shaded by its facets' own, the triangles
// turned outwards. Its poles lie on the y axis and no meridian lies in a plane of the camera's
// axis, so that no pixel's ray runs along an edge.
inline std::string ball_trilist(int rings, int segments, bool normals)
{
    struct Point {
        double x, y, z;
    };
    const double pi = 3.14159265358979323846;
    std::vector<Point> points{{0, 1, 0}};
    for (int i = 1; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const double theta = pi * i / rings, phi = 2 * pi * (j + 0.5) / segments;
            points.push_back({std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi)});
        }
    points.push_back({0, -1, 0});
    std::vector<int> triangles;
    const int bottom = 1 + (rings - 1) * segments;
    auto at = [&](int ring, int j) { return 1 + (ring - 1) * segments + j % segments; };
    for (int j = 0; j < segments; ++j) {
        triangles.insert(triangles.end(), {0, at(1, j), at(1, j + 1)});
        triangles.insert(triangles.end(), {bottom, at(rings - 1, j + 1), at(rings - 1, j)});
    }
    for (int i = 1; i + 1 < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            triangles.insert(triangles.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            triangles.insert(triangles.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    std::string text = "    trilist vertex " + std::to_string(points.size()) + (normals ? " p n" : " p") + " triangle " +
                       std::to_string(triangles.size() / 3) + "\n    [";
    char number[40];
    for (const Point& p : points)
        for (int k = 0; k < (normals ? 6 : 3); ++k) {
            std::snprintf(number, sizeof number, " %.9g", k % 3 == 0 ? p.x : k % 3 == 1 ? p.y : p.z);
            text += number;
        }
    text += " ]\n    [";
    for (int index : triangles)
        text += " " + std::to_string(index);
    return text + " ]\n    end trilist\n";
}

// The box on its ground plane that the renderers are held to each other with: a box standing
// on a ground plane under an infinite light or a spot, Lambert or Phong materials, seen from
// above and in front. What each pixel sees comes from ray-box intersections in double.
namespace BOX {

// The scene's geometry in double, for the closed-form picture.
struct Vec {
    double x, y, z;
};
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec operator*(double f, Vec a) { return {f * a.x, f * a.y, f * a.z}; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The instances' transforms take world to object space (row vectors): p_object = p_world M.
// The box's and the camera's rotations as their rows.
const Vec BOX_ROWS[3] = {{0.8660254, 0, -0.5}, {0, 1, 0}, {0.5, 0, 0.8660254}};
const Vec CAMERA_ROWS[3] = {{1, 0, 0}, {0, 0.8944272, 0.4472136}, {0, -0.4472136, 0.8944272}};
const Vec CAMERA_TRANSLATION = {0, 0, -9};

// v M for the rotation given by its rows.
inline Vec times(Vec v, const Vec rows[3])
{
    return v.x * rows[0] + v.y * rows[1] + v.z * rows[2];
}
// v M^T: the inverse of a rotation.
inline Vec times_transposed(Vec v, const Vec rows[3])
{
    return {dot(v, rows[0]), dot(v, rows[1]), dot(v, rows[2])};
}

// The nearest distance at which the ray meets the box (negative for none) and the axis and side
// of the face it enters, as 2 * axis + (side > 0).
inline double hit_box(Vec org, Vec dir, int* face)
{
    const Vec o = times(org, BOX_ROWS), d = times(dir, BOX_ROWS);
    const double lo[3] = {-1, 0, -1}, hi[3] = {1, 2, 1};
    const double os[3] = {o.x, o.y, o.z}, ds[3] = {d.x, d.y, d.z};
    double t0 = 1e-9, t1 = 1e300;
    int entered = -1;
    for (int k = 0; k < 3; ++k) {
        if (ds[k] == 0) {
            if (os[k] < lo[k] || os[k] > hi[k])
                return -1;
            continue;
        }
        double a = (lo[k] - os[k]) / ds[k], b = (hi[k] - os[k]) / ds[k];
        int side = 0;
        if (a > b) {
            std::swap(a, b);
            side = 1;
        }
        if (a > t0) {
            t0 = a;
            entered = 2 * k + side;
        }
        t1 = std::min(t1, b);
    }
    if (t0 > t1 || entered < 0)
        return -1;
    *face = entered;
    return t0;
}

// The world normal of a face of hit_box.
inline Vec face_normal(int face)
{
    Vec n = {0, 0, 0};
    (face / 2 == 0 ? n.x : face / 2 == 1 ? n.y : n.z) = face % 2 ? 1 : -1;
    return times_transposed(n, BOX_ROWS);
}

// A light of the scene: an infinite one travelling along `direction`, or a spot at `origin`
// shining along `direction` into the cone of cosine `spread`.
struct Light {
    bool spot;
    Vec origin, direction;
    double spread;
    // The light's text in the scene file after its shader's parameters.
    std::string placement() const
    {
        char text[256];
        if (spot)
            std::snprintf(text, sizeof text, "origin %.9g %.9g %.9g direction %.9g %.9g %.9g spread %.9g", origin.x,
                          origin.y, origin.z, direction.x, direction.y, direction.z, spread);
        else
            std::snprintf(text, sizeof text, "direction %.9g %.9g %.9g", direction.x, direction.y, direction.z);
        return text;
    }
};

inline const Light SUN = {false, {0, 0, 0}, {0.5, -0.7, -0.5}, 0};

// What the ray through raster point (px, py) of a W by H picture sees, rows counted upwards.
struct Sight {
    // 0 nothing, 1 lit ground, 2 shadowed ground, 3 ground outside the light's cone, 4 + face a
    // face of the box (10 more outside the cone).
    int kind;
    // The unit direction towards the light from the point seen.
    Vec to_light;
    Vec normal;
    // The distance to a spot light (0 for an infinite one).
    double distance;
    // The unit direction towards the camera.
    Vec to_eye;
};

// The camera looks down its -z.
inline Sight sight(double px, double py, int W, int H, const Light& light)
{
    const Vec position = -1.0 * times_transposed(CAMERA_TRANSLATION, CAMERA_ROWS);
    const Vec right = times_transposed({1, 0, 0}, CAMERA_ROWS), up = times_transposed({0, 1, 0}, CAMERA_ROWS),
              view = times_transposed({0, 0, -1}, CAMERA_ROWS);
    const double h = 0.5, hh = h / 1.3333333;
    const Vec dir = view + ((2 * px / W - 1) * h) * right + ((2 * py / H - 1) * hh) * up;
    int face = -1;
    const double t_box = hit_box(position, dir, &face);
    const double t_ground = dir.y < 0 ? -position.y / dir.y : -1;
    const bool on_box = t_box > 0 && (t_ground < 0 || t_box < t_ground);
    if (!on_box && t_ground < 0)
        return {0, {0, 0, 0}, {0, 0, 0}, 0, {0, 0, 0}};
    const Vec point = position + (on_box ? t_box : t_ground) * dir;
    if (!on_box && (std::fabs(point.x) > 6 || std::fabs(point.z) > 6))
        return {0, {0, 0, 0}, {0, 0, 0}, 0, {0, 0, 0}};
    const Vec to_light = light.spot ? light.origin + -1.0 * point : -1.0 * light.direction;
    const Vec eye = (-1 / std::sqrt(dot(dir, dir))) * dir;
    const double distance = light.spot ? std::sqrt(dot(to_light, to_light)) : 0.0;
    const Vec unit = (1 / std::sqrt(dot(to_light, to_light))) * to_light;
    const bool outside =
        light.spot && -dot(unit, light.direction) / std::sqrt(dot(light.direction, light.direction)) < light.spread;
    if (on_box)
        return {4 + face + (outside ? 10 : 0), unit, face_normal(face), distance, eye};
    int unused;
    const double t_occluder = hit_box(point, to_light, &unused);
    const bool shadowed = t_occluder > 0 && (!light.spot || t_occluder < 1);
    return {outside ? 3 : shadowed ? 2 : 1, unit, {0, 1, 0}, distance, eye};
}

// The scene, its camera offset by (offset, offset) pixels; the light shader takes a "factor"
// of that value when factor is not empty (a declared one without a value would be 0).
inline std::string scene_text(int W, int H, double offset, const std::string& factor, const Light& light,
                              double shininess, double ground_shininess)
{
    char camera[256];
    std::snprintf(camera, sizeof camera,
                  "camera \"cam\" resolution %d %d focal 1 aperture 1 aspect 1.3333333 offset %.9g %.9g end camera\n", W,
                  H, offset, offset);
    return std::string(
               "declare shader color \"Illumination_lambert\" (color diffuse_color, scalar diffuse_scalar)\n"
               "end declare\n"
               "declare shader color \"point_light\" (color \"color\", scalar intensity" +
               std::string(factor.empty() ? "" : ", scalar factor") + ") end declare\n"
               "declare shader color \"Illumination_phong\" (color diffuse_color, scalar diffuse_scalar,\n"
               "    color specular_color, scalar specular_scalar, scalar specular_shininess) end declare\n" +
           (shininess > 0 ? "material \"box_mat\" \"Illumination_phong\" (\"diffuse_color\" 0.8 0.5 0.3, \"diffuse_scalar\" 1, "
                            "\"specular_color\" 0.4 0.4 0.4, \"specular_scalar\" 1, \"specular_shininess\" " +
                                std::to_string(shininess) + ") end material\n"
                          : "material \"box_mat\" \"Illumination_lambert\" (\"diffuse_color\" 0.8 0.5 0.3, \"diffuse_scalar\" 1) "
                            "end material\n") +
           (ground_shininess > 0
                ? "material \"ground_mat\" \"Illumination_phong\" (\"diffuse_color\" 0.6 0.6 0.6, \"diffuse_scalar\" 1, "
                  "\"specular_color\" 0.4 0.4 0.4, \"specular_scalar\" 1, \"specular_shininess\" " +
                      std::to_string(ground_shininess) + ") end material\n"
                : "material \"ground_mat\" \"Illumination_lambert\" (\"diffuse_color\" 0.6 0.6 0.6, \"diffuse_scalar\" 1) "
                  "end material\n") +
           "options \"opt\" end options\n") +
           camera +
           // The camera looks down at the scene from above and in front.
           "instance \"cam_inst\" \"cam\" transform 1 0 0 0 0 0.8944272 0.4472136 0 0 -0.4472136 0.8944272 0 0 0 -9 1 "
           "end instance\n"
           "object \"box\" visible shadow\n"
           "    trilist vertex 8 p triangle 12\n"
           "    [ -1 0 -1  1 0 -1  1 2 -1  -1 2 -1  -1 0 1  1 0 1  1 2 1  -1 2 1 ]\n"
           "    [ 0 3 2  0 2 1  4 5 6  4 6 7  0 1 5  0 5 4  1 2 6  1 6 5  2 3 7  2 7 6  3 0 4  3 4 7 ]\n"
           "    end trilist\n"
           "end object\n"
           "object \"ground\" visible shadow\n"
           "    trilist vertex 4 p triangle 2\n"
           "    [ -6 0 -6  6 0 -6  6 0 6  -6 0 6 ]\n"
           "    [ 0 2 1  0 3 2 ]\n"
           "    end trilist\n"
           "end object\n"
           "instance \"box_inst\" \"box\" material \"box_mat\" transform 0.8660254 0 -0.5 0 0 1 0 0 0.5 0 0.8660254 0 "
           "0 0 0 1 end instance\n"
           "instance \"ground_inst\" \"ground\" material \"ground_mat\" end instance\n"
           "light \"sun\" \"point_light\" (\"color\" 1 1 1, \"intensity\" 2" +
           (factor.empty() ? "" : ", \"factor\" " + factor) + ") " + light.placement() +
           " end light\n"
           "instance \"sun_inst\" \"sun\" end instance\n"
           "instgroup \"root\" \"cam_inst\" \"box_inst\" \"ground_inst\" \"sun_inst\" end instgroup\n"
           "render \"root\" \"cam_inst\" \"opt\"\n";
}

} // namespace BOX

// The colour of block (i, j) of the textured quad's texture, i along u, j along v: 4 × 4 blocks
// of 2 × 2 equal texels each, so that a bilinear lookup within half a texel of a block's
// middle gives the block's colour exactly.
inline void block_colour(int i, int j, int out[3])
{
    out[0] = 40 + 50 * i;
    out[1] = 30 + 60 * j;
    out[2] = 220 - 30 * i - 20 * j;
}

// A square of side 2.4 by 1.8 facing the camera at distance 3, its texture coordinates running
// from (0, 0) at its lower left corner to (1, 1) at its upper right, under a sun along the view.
// The texture's rows are written from the top, v = 1, down, as images keep their rows.
inline std::string textured_quad_text(int W, int H)
{
    std::string texture = "color texture \"blocks\" [8 8]";
    char byte[8];
    for (int row = 0; row < 8; ++row) {
        texture += " '";
        for (int column = 0; column < 8; ++column) {
            int c[3];
            block_colour(column / 2, 3 - row / 2, c);
            for (int k = 0; k < 3; ++k) {
                std::snprintf(byte, sizeof byte, "%02x", c[k]);
                texture += byte;
            }
            texture += "ff";
        }
        texture += "'";
    }
    return "declare shader color \"Road_textured\" (color diffuse_color, scalar diffuse_scalar, color texture "
           "\"texture\") end declare\n"
           "declare shader color \"point_light\" (color \"color\", scalar intensity, scalar factor) end declare\n" +
           texture + "\n"
           "material \"quad_mat\" \"Road_textured\" (\"diffuse_color\" 1 1 1, \"diffuse_scalar\" 1, \"texture\" "
           "\"blocks\") end material\n"
           "options \"opt\" end options\n"
           "camera \"cam\" resolution " + std::to_string(W) + " " + std::to_string(H) +
           " focal 1 aperture 1 aspect 1.3333333 end camera\n"
           "instance \"cam_inst\" \"cam\" transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 -3 1 end instance\n"
           "object \"quad\" visible shadow\n"
           "    trilist vertex 4 p t 2 triangle 2\n"
           "    [ -1.2 -0.9 0 0 0  1.2 -0.9 0 1 0  1.2 0.9 0 1 1  -1.2 0.9 0 0 1 ]\n"
           "    [ 0 1 2  0 2 3 ]\n"
           "    end trilist\n"
           "end object\n"
           "instance \"quad_inst\" \"quad\" material \"quad_mat\" end instance\n"
           "light \"sun\" \"point_light\" (\"color\" 1 1 1, \"intensity\" 2, \"factor\" 0) direction 0 0 -1 end light\n"
           "instance \"sun_inst\" \"sun\" end instance\n"
           "instgroup \"root\" \"cam_inst\" \"quad_inst\" \"sun_inst\" end instgroup\n"
           "render \"root\" \"cam_inst\" \"opt\"\n";
}

// A latitude-longitude sky of 6 blocks around by 3 from the bottom, each one colour over 4 by 4
// texels, so that a direction well inside a block reads that colour under any filter. A
// direction d reads u = (atan2(d.z, d.x) + pi) / (2 pi) around and v = acos(-d.y) / pi up: the
// horizon and the directions along +z and -z fall in the middle of blocks.
const int SKY_BLOCKS_U = 6, SKY_BLOCKS_V = 3, SKY_BLOCK_TEXELS = 4;

inline void sky_block_colour(int i, int j, int out[3])
{
    out[0] = 30 + 40 * i;
    out[1] = 40 + 80 * j;
    out[2] = 200 - 25 * i - 20 * j;
}

// The texture's rows are written from the top, v = 1, down.
inline std::string sky_map_text(const char* name)
{
    const int w = SKY_BLOCKS_U * SKY_BLOCK_TEXELS, h = SKY_BLOCKS_V * SKY_BLOCK_TEXELS;
    std::string text = "color texture \"" + std::string(name) + "\" [" + std::to_string(w) + " " + std::to_string(h) + "]";
    char byte[8];
    for (int row = 0; row < h; ++row) {
        text += " '";
        for (int column = 0; column < w; ++column) {
            int c[3];
            sky_block_colour(column / SKY_BLOCK_TEXELS, SKY_BLOCKS_V - 1 - row / SKY_BLOCK_TEXELS, c);
            for (int k = 0; k < 3; ++k) {
                std::snprintf(byte, sizeof byte, "%02x", c[k]);
                text += byte;
            }
            text += "ff";
        }
        text += "'";
    }
    return text + "\n";
}

// The sky's colour in the direction (x, y, z), each channel in [0, 1]; false where the
// direction lies within `margin` texels (as wide as at the horizon) of a block's border.
inline bool sky_colour(double x, double y, double z, double margin, double out[3])
{
    const double pi = 3.14159265358979323846, length = std::sqrt(x * x + y * y + z * z);
    const double u = (std::atan2(z, x) + pi) / (2 * pi), v = std::acos(std::max(-1.0, std::min(1.0, -y / length))) / pi;
    const double su = u * SKY_BLOCKS_U, sv = v * SKY_BLOCKS_V;
    const int i = int(std::floor(su)), j = int(std::floor(sv));
    // Towards the poles a turn of the direction moves u the more: its margin is measured along
    // the parallel.
    const double inside = margin / SKY_BLOCK_TEXELS, across = std::sin(pi * v);
    if (i < 0 || i >= SKY_BLOCKS_U || j < 0 || j >= SKY_BLOCKS_V || (su - i) * across < inside ||
        (i + 1 - su) * across < inside || sv - j < inside || j + 1 - sv < inside)
        return false;
    int c[3];
    sky_block_colour(i, j, c);
    for (int k = 0; k < 3; ++k)
        out[k] = c[k] / 255.0;
    return true;
}

} // namespace ROAD
