// The two ray tracers against each other on one direct-lit scene file: a box standing on a
// ground plane under an infinite light or a spot, Lambert materials (and a Phong box), the
// box's hard shadow on the ground.
// Both are also held to the geometry: each pixel's class (background, a face of the box, lit or
// shadowed ground) comes from ray-box intersections in double, and its value from the Lambert
// term in closed form. Where they differ by design the comparison allows for it:
// - "rt_rt" traces one ray through each pixel's corner and "rt_bsp" through its centre, so the
//   "rt_rt" scene's camera is offset by half a pixel;
// - "rt_rt"'s Lambert term carries no 1 / pi, so its pixels are pi times those of "rt_bsp";
// - "rt_rt" lets the light's shadow factor (0.3 unless the light sets "factor") of the diffuse
//   light into a shadow, "rt_bsp" none: the pixel against pixel comparison runs with factor 0;
// - a spot's light falls off with the square of the distance in "rt_bsp" and not at all in
//   "rt_rt" (which dims only with an attenuation range); both cut it off at the cone's edge;
// - "rt_bsp"'s Phong keeps its energy, scaling both colours by 1 / (largest diffuse plus
//   largest specular component) when that sum passes 1, and adds (n + 2) / (2 pi) c^n of the
//   specular colour, c the cosine between the light and the mirror of the view; "rt_rt" adds
//   specular (N . H)^shininess with H = (L + V) / 2 not normalised, to the full diffuse term.
//   On the box the mirror direction points away from the camera; a Phong ground under a sun
//   placed for it shows the highlight;
// - pixels on an outline or a shadow edge (where the neighbourhood is not flat) are left out:
//   there one renderer's ray may fall on either side.
#include "road_modules.h"
#include "road_scenes.h"
#include "geometry/gap/gap.h"
#include "geometry/triqreg/triqreg.h"
#include "impexp/core/impexp.h"
#include "impexp/qvtext/qv_importer.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "raytrace/swrc/swrc_module.h"
#include "scene/render/testing/named_target.h"
#include "scene/render/testing/render_world.h"
#include "softshader/loader/software_shader_loader.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace QV;

const void* volatile keep_registrations[] = {
    reinterpret_cast<const void*>(&SOFTSHAD::install_software_shader_loader),
};

const int W = 64, H = 48;

using namespace ROAD::BOX;

struct Light_row {
    const char* name;
    Light light;
    // The Phong exponent of the box's highlight (0: a Lambert box).
    double shininess;
    std::string parameter;
    // The share of the diffuse light "rt_rt" lets into a shadow.
    double rt_factor;
    // The Phong exponent of the ground's highlight (0: a Lambert ground).
    double ground_shininess = 0;
    // Whether "rt_bsp"'s picture is held to the closed form too.
    bool bsp_judged = true;
};

class Scene_road_renderers : public ::testing::Test {
protected:
    Scene_road_renderers() : log(0xFFF)
    {
        EXPECT_TRUE(ROAD::road_modules_linked());
        for (const void* registration : keep_registrations)
            EXPECT_NE(registration, nullptr);
    }
    ~Scene_road_renderers() override
    {
        for (const std::string& file : files)
            std::remove(file.c_str());
    }
    // The colour canvas of the scene rendered by the renderer.
    std::vector<float> render(const std::string& renderer, double offset, const std::string& factor, int row,
                              const Light& light = SUN, double shininess = 0, double ground_shininess = 0)
    {
        const std::string name = "versus_" + renderer + "_" + std::to_string(row);
        files.push_back(::testing::TempDir() + std::to_string(getpid()) + "_" + name + ".qv");
        std::ofstream(files.back()) << scene_text(W, H, offset, factor, light, shininess, ground_shininess);
        std::vector<float> pixels;
        const DB::Tag scene = world.load_file(name, files.back(), renderer);
        EXPECT_TRUE(scene.is_valid()) << log.all_text();
        EXPECT_EQ(world.module()->get_plugins().count(renderer), 1u);
        RENDER::TESTING::Named_target target(W, H, {{"", ATTR::TYPE_COLOR}});
        EXPECT_TRUE(world.module()->render(world.transaction(), name, world.camera_instance(), &target))
            << log.all_text();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                float c[4];
                target.pixel(0, x, y, c);
                pixels.insert(pixels.end(), c, c + 4);
            }
        return pixels;
    }

    // Both renderers' pictures of the scene with the light of the row against the closed form.
    void check_against_geometry(const Light_row& row, int index)
    {
        SCOPED_TRACE(row.name);
        const double PI = 3.14159265358979323846;
        auto at = [](const std::vector<float>& p, int x, int y, int k) {
            return double(p[(std::size_t(y) * W + x) * 4 + k]);
        };
        const std::vector<float> bsp =
            render("rt_bsp", 0.0, row.parameter, index, row.light, row.shininess, row.ground_shininess);
        const std::vector<float> rt =
            render("rt_rt", 0.5, row.parameter, index, row.light, row.shininess, row.ground_shininess);
        ASSERT_EQ(bsp.size(), std::size_t(W) * H * 4);
        ASSERT_EQ(rt.size(), bsp.size());
        // A pixel is judged where the rays through its 3 by 3 neighbourhood see one surface in
        // one light; there both renderers give the Lambert term of that surface.
        int judged = 0, shadowed = 0, unlit = 0, box = 0, wrong = 0, glinting = 0;
        for (int y = 1; y + 1 < H; ++y)
            for (int x = 1; x + 1 < W; ++x) {
                const Sight seen = sight(x + 0.5, y + 0.5, W, H, row.light);
                const int c = seen.kind;
                bool flat = c != 0;
                for (int dy = -1; dy <= 1 && flat; ++dy)
                    for (int dx = -1; dx <= 1 && flat; ++dx)
                        flat = sight(x + dx + 0.5, y + dy + 0.5, W, H, row.light).kind == c;
                if (!flat)
                    continue;
                ++judged;
                shadowed += c == 2;
                unlit += c == 3;
                box += c >= 4;
                const double albedo[3] = {c >= 4 ? 0.8 : 0.6, c >= 4 ? 0.5 : 0.6, c >= 4 ? 0.3 : 0.6};
                const bool dark = c == 3 || c >= 14;
                const double cosine = dark ? 0.0 : std::max(0.0, dot(seen.normal, seen.to_light));
                const double falloff = row.light.spot ? seen.distance * seen.distance : 1.0;
                // The highlight: "rt_rt"'s half vector is not normalised; "rt_bsp"'s lobe is
                // (n + 2) / (2 pi) c^n around the mirror of the view, c its cosine with the
                // light, times the light's cosine, as every light of it.
                const Vec half = 0.5 * (seen.to_light + seen.to_eye);
                const double exponent = c >= 4 ? row.shininess : row.ground_shininess;
                const bool phong = exponent > 0 && c != 2;
                const double highlight =
                    phong && cosine > 0 ? 0.4 * std::pow(std::max(0.0, dot(seen.normal, half)), exponent) : 0.0;
                const Vec mirror = (2 * dot(seen.normal, seen.to_eye)) * seen.normal + -1.0 * seen.to_eye;
                const double lobe = phong && cosine > 0 ? 0.4 * (exponent + 2) / (2 * PI) *
                                                              std::pow(std::max(0.0, dot(mirror, seen.to_light)), exponent)
                                                        : 0.0;
                // Energy kept: both colours scaled when their largest sum passes 1 (the box's
                // 0.8 + 0.4; the ground's 0.6 + 0.4 does not).
                const double energy = phong && c >= 4 ? 1 / (0.8 + 0.4) : 1.0;
                glinting += lobe > 0.1 * albedo[0] / PI;
                for (int k = 0; k < 3; ++k) {
                    const double lit = 2 * albedo[k] * cosine;
                    const double want_bsp =
                        c == 2 ? 0.0 : energy * (lit / PI + 2 * cosine * lobe) / falloff;
                    const double want_rt = c == 2 ? row.rt_factor * lit : lit + 2 * highlight;
                    const double got_bsp = at(bsp, x, y, k), got_rt = at(rt, x, y, k);
                    if (((row.bsp_judged && std::fabs(got_bsp - want_bsp) > 1e-5 + 1e-3 * want_bsp) ||
                         std::fabs(got_rt - want_rt) > 1e-5 + 1e-3 * want_rt) &&
                        wrong++ < 5)
                        ADD_FAILURE() << "(" << x << ", " << y << ") class " << c << " channel " << k << ": rt_bsp "
                                      << got_bsp << " (want " << want_bsp << "), rt_rt " << got_rt << " (want "
                                      << want_rt << ")";
                }
                EXPECT_EQ(at(bsp, x, y, 3), 1.0) << x << " " << y;
                EXPECT_EQ(at(rt, x, y, 3), 1.0) << x << " " << y;
            }
        // Most of the picture is judged, the box and the inside of its shadow among it (and of a
        // spot's cone, what lies outside it).
        EXPECT_GT(judged, W * H / 2);
        EXPECT_GE(shadowed, 6);
        if (row.light.spot) {
            EXPECT_GT(unlit, 20);
        }
        EXPECT_GT(box, 20);
        // A ground with a highlight shows it where the mirror direction reaches the camera.
        if (row.ground_shininess > 0) {
            EXPECT_GT(glinting, 20);
        }
    }

    LOG::TESTING::Log_capture log;
    RENDER::TESTING::Render_world world;
    std::vector<std::string> files;
};

TEST_F(Scene_road_renderers, both_ray_tracers_draw_the_box_and_its_shadow_where_the_geometry_puts_them)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    // One database keeps the first declaration of a shader, so every row declares "factor".
    const Light_row rows[] = {
        {"light factor 0", SUN, 0, "0", 0.0},
        {"light factor 0.5", SUN, 0, "0.5", 0.5},
        {"light factor 1", SUN, 0, "1", 1.0},
        {"spot light", {true, {2, 5, 3}, {-0.35, -0.85, -0.4}, 0.9}, 0, "0", 0.0},
        {"spot light factor 0.5", {true, {2, 5, 3}, {-0.35, -0.85, -0.4}, 0.9}, 0, "0.5", 0.5},
        {"spot light, Phong box", {true, {2, 5, 3}, {-0.35, -0.85, -0.4}, 0.9}, 3, "0", 0.0},
        // The sun's mirror direction off the ground at (1.5, 0, 2.5) reaches the camera.
        {"sun glinting on a Phong ground", {false, {0, 0, 0}, {-1.5, -4.0249224, 5.5497577}, 0}, 0, "0", 0.0, 8},
    };
    for (std::size_t r = 0; r < sizeof rows / sizeof rows[0]; ++r)
        check_against_geometry(rows[r], int(r));
}

TEST_F(Scene_road_renderers, a_light_without_a_factor_lets_rt_rt_shadows_keep_three_tenths_of_the_diffuse_light)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    check_against_geometry({"light without factor", SUN, 0, "", 0.3}, 0);
}

TEST_F(Scene_road_renderers, a_box_and_its_shadow_look_the_same_through_both_ray_tracers)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    const std::vector<float> bsp = render("rt_bsp", 0.0, "0", 100);
    const std::vector<float> rt = render("rt_rt", 0.5, "0", 100);
    ASSERT_EQ(bsp.size(), std::size_t(W) * H * 4);
    ASSERT_EQ(rt.size(), bsp.size());
    const double PI = 3.14159265358979323846;
    auto at = [](const std::vector<float>& p, int x, int y, int k) { return double(p[(std::size_t(y) * W + x) * 4 + k]); };
    // A pixel is judged where "rt_bsp"'s 3 by 3 neighbourhood is flat: no outline, no shadow edge.
    int judged = 0, shadowed = 0, wrong = 0;
    double peak = 0;
    for (int y = 1; y + 1 < H; ++y)
        for (int x = 1; x + 1 < W; ++x) {
            bool flat = true;
            for (int dy = -1; dy <= 1 && flat; ++dy)
                for (int dx = -1; dx <= 1 && flat; ++dx)
                    for (int k = 0; k < 4 && flat; ++k)
                        flat = std::fabs(at(bsp, x + dx, y + dy, k) - at(bsp, x, y, k)) <= 1e-4;
            if (!flat || at(bsp, x, y, 3) != 1.0)
                continue;
            ++judged;
            if (at(bsp, x, y, 0) == 0.0)
                ++shadowed;
            for (int k = 0; k < 3; ++k) {
                peak = std::max(peak, at(rt, x, y, k));
                const double want = PI * at(bsp, x, y, k);
                if (std::fabs(at(rt, x, y, k) - want) > 1e-3 * std::max(1.0, want) && wrong++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") channel " << k << ": rt_rt " << at(rt, x, y, k)
                                  << ", pi x rt_bsp " << want;
            }
            EXPECT_EQ(at(rt, x, y, 3), 1.0) << x << " " << y;
        }
    // Most of the picture is judged, the box's shadow among it, and the light is not faint.
    EXPECT_GT(judged, W * H / 2);
    EXPECT_GT(shadowed, 20);
    EXPECT_GT(peak, 0.2);
}

TEST_F(Scene_road_renderers, a_textured_square_shows_its_texels_through_both_ray_tracers)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    const double PI = 3.14159265358979323846;
    for (const char* renderer : {"rt_rt", "rt_bsp"}) {
        SCOPED_TRACE(renderer);
        const bool rt = std::string(renderer) == "rt_rt";
        const std::string name = std::string("textured_") + renderer;
        files.push_back(::testing::TempDir() + std::to_string(getpid()) + "_" + name + ".qv");
        std::ofstream(files.back()) << ROAD::textured_quad_text(W, H);
        ASSERT_TRUE(world.load_file(name, files.back(), renderer).is_valid()) << log.all_text();
        RENDER::TESTING::Named_target target(W, H, {{"", ATTR::TYPE_COLOR}});
        ASSERT_TRUE(world.module()->render(world.transaction(), name, world.camera_instance(), &target))
            << log.all_text();
        int judged = 0, wrong = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                // The ray through the pixel's centre ("rt_bsp") or corner ("rt_rt") meets the
                // plane z = 0 at 3 times its direction.
                const double px = rt ? x : x + 0.5, py = rt ? y : y + 0.5;
                const double hx = 3 * (-0.5 + px / W), hy = 3 * (-0.375 + py / W);
                const double u = (hx + 1.2) / 2.4, v = (hy + 0.9) / 1.8;
                const double su = 8 * u, sv = 8 * v;
                const int i = int(std::floor(su / 2)), j = int(std::floor(sv / 2));
                if (i < 0 || i > 3 || j < 0 || j > 3 || std::fabs(su - (2 * i + 1)) > 0.4 ||
                    std::fabs(sv - (2 * j + 1)) > 0.4)
                    continue;
                ++judged;
                int texel[3];
                ROAD::block_colour(i, j, texel);
                float c[4];
                target.pixel(0, x, y, c);
                for (int k = 0; k < 3; ++k) {
                    const double want = 2 * (texel[k] / 255.0) / (rt ? 1.0 : PI);
                    if (std::fabs(c[k] - want) > 1e-5 + 1e-3 * want && wrong++ < 5)
                        ADD_FAILURE() << "(" << x << ", " << y << ") block " << i << " " << j << " channel " << k
                                      << ": " << c[k] << ", want " << want;
                }
            }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(judged, 200);
    }
}

} // namespace
