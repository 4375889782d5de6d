// The two ray tracers against each other on one direct-lit scene file: a box standing on a
// ground plane under an infinite light, Lambert materials, the box's hard shadow on the ground.
// Where they differ by design the comparison allows for it:
// - "rt_rt" traces one ray through each pixel's corner and "rt_bsp" through its centre, so the
//   "rt_rt" scene's camera is offset by half a pixel;
// - "rt_rt"'s Lambert term carries no 1 / pi, so its pixels are pi times those of "rt_bsp";
// - pixels on an outline or a shadow edge (where the neighbourhood is not flat) are left out:
//   there one renderer's ray may fall on either side.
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

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace QV;

const void* volatile keep_registrations[] = {
    reinterpret_cast<const void*>(&SWRC::Swrc_module::get_registration_name),
    reinterpret_cast<const void*>(&RTRT::Rtrt_module::get_registration_name),
    reinterpret_cast<const void*>(&GAP::Gap_module::get_instance),
    reinterpret_cast<const void*>(&TRIQREG::Triqreg_module::get_instance),
    reinterpret_cast<const void*>(&IMPEXP::Impexp_module::get_instance),
    reinterpret_cast<const void*>(&IMPQV::Impqv_module_impl::get_instance),
    reinterpret_cast<const void*>(&SOFTSHAD::install_software_shader_loader),
};

const int W = 64, H = 48;

// The scene, its camera offset by (offset, offset) pixels.
std::string scene_text(double offset)
{
    char camera[256];
    std::snprintf(camera, sizeof camera,
                  "camera \"cam\" resolution %d %d focal 1 aperture 1 aspect 1.3333333 offset %.9g %.9g end camera\n", W,
                  H, offset, offset);
    return std::string(
               "declare shader color \"Illumination_lambert\" (color diffuse_color, scalar diffuse_scalar)\n"
               "end declare\n"
               "declare shader color \"point_light\" (color \"color\", scalar intensity, scalar factor) end declare\n"
               "material \"box_mat\" \"Illumination_lambert\" (\"diffuse_color\" 0.8 0.5 0.3, \"diffuse_scalar\" 1) end material\n"
               "material \"ground_mat\" \"Illumination_lambert\" (\"diffuse_color\" 0.6 0.6 0.6, \"diffuse_scalar\" 1) end material\n"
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
           "light \"sun\" \"point_light\" (\"color\" 1 1 1, \"intensity\" 2, \"factor\" 0) direction 0.5 -0.7 -0.5 end light\n"
           "instance \"sun_inst\" \"sun\" end instance\n"
           "instgroup \"root\" \"cam_inst\" \"box_inst\" \"ground_inst\" \"sun_inst\" end instgroup\n"
           "render \"root\" \"cam_inst\" \"opt\"\n";
}

class Scene_road_renderers : public ::testing::Test {
protected:
    Scene_road_renderers() : log(0xFFF)
    {
        for (const void* registration : keep_registrations)
            EXPECT_NE(registration, nullptr);
    }
    ~Scene_road_renderers() override
    {
        for (const std::string& file : files)
            std::remove(file.c_str());
    }
    // The colour canvas of the scene rendered by the renderer.
    std::vector<float> render(const std::string& renderer, double offset)
    {
        files.push_back(::testing::TempDir() + std::to_string(getpid()) + "_renderers_" + renderer + ".qv");
        std::ofstream(files.back()) << scene_text(offset);
        const std::string name = "versus_" + renderer;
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

    LOG::TESTING::Log_capture log;
    RENDER::TESTING::Render_world world;
    std::vector<std::string> files;
};

TEST_F(Scene_road_renderers, a_box_and_its_shadow_look_the_same_through_both_ray_tracers)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    const std::vector<float> bsp = render("rt_bsp", 0.0);
    const std::vector<float> rt = render("rt_rt", 0.5);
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

} // namespace
