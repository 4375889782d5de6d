// The GPU renderer on the scene road: a text scene file is loaded through the import/export
// module into an assembly, traversed, and rendered by "gpu", which the render module starts by
// name with the OpenGL module on the test's X display (Mesa's llvmpipe). Its frame is held
// against Embree's first hit on the same tessellation along the GPU's own pixel rays, and
// against "rt_bsp"'s frame of the same file: coverage, the depth canvas, the pick and, where
// both shade the same law, the colour. The table holds triangle meshes, polygons with a hole,
// a subdivision surface and a trimmed bicubic surface, each tessellated by the traversal. A
// failing row keeps its expected, rendered and difference images.
#include "road_embree.h"
#include "road_modules.h"
#include "road_scenes.h"
#include "geometry/ffsreg/ffsreg.h"
#include "geometry/ffstess/ffstess.h"
#include "geometry/sdstess/sdstess.h"
#include "geometry/triangulate/triangulate.h"
#include "hwrender/gpurender/hw_render_data.h"
#include "hwrender/gpurender/hw_vertex_bake.h"
#include "hwrender/gpurender/hwrc_module.h"
#include "hwrender/gpurender/render_plugin_hwrc.h"
#include "opengl/driver/ogl_module.h"
#include "scene/assembly/assembly_access.h"
#include "scene/element/camera.h"
#include "scene/element/group.h"
#include "scene/element/instance.h"
#include "scene/render/data/render_scene_data.h"
#include "scene/render/testing/named_target.h"
#include "scene/render/testing/render_world.h"
#include "geometry/gap/gap_static_region.h"
#include "scene/traverse/traverse_access.h"
#include "scene/traverse/traverse_leaves.h"
#include "scene/traverse/traverse_scene_element.h"
#include "softshader/loader/software_shader_loader.h"

#include "base/log/testing/log_capture.h"

#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace QV;
typedef qv::math::Matrix<double, 4, 4> Matrix4d;

// The render module starts the GPU render module and, through it, the OpenGL module by their
// registered names, and the software-shader loader that shades "rt_bsp"'s frames; the
// traversal starts the tessellators of the scenes' object kinds. One reference each keeps them
// linked.
const void* volatile keep_registrations[] = {
    reinterpret_cast<const void*>(&HWRC::Hwrc_module::get_registration_name),
    reinterpret_cast<const void*>(&OPENGL::Opengl_module::get_registration_name),
    reinterpret_cast<const void*>(&SOFTSHAD::install_software_shader_loader),
    reinterpret_cast<const void*>(&TRIANGULATE::Triangulate_module::get_instance),
    reinterpret_cast<const void*>(&SDSTESS::Sdstess_module::get_instance),
    reinterpret_cast<const void*>(&FFSREG::Ffsreg_module::get_instance),
    reinterpret_cast<const void*>(&FFSTESS::Ffstess_module::get_instance),
};

const double PI = 3.14159265358979323846;
// The GPU's default light as its shading language draws it: the scene files name no language,
// so the GPU draws through CgFX, whose default light gives the light's colour (GLSL's gives
// twice it).
const double GPU_LIGHT_GAIN = 1.0;
const int W = 64, H = 48;

struct V3 {
    double x, y, z;
};

// The camera at z = 8 looks down -z and sees about 4 by 3 at the origin (focal 2, aperture 1).
const double CAMERA_Z = 8.0;

// A scene of the road's table: the ball, and optionally a card (a square facing the camera,
// turned about y) in front of its upper right, and a tilted octahedron at the left.
struct Scene {
    const char* name;
    bool card;
    bool octahedron;
    // An object "shape" of another kind in place of the ball, turned towards the camera.
    const char* shape = nullptr;
};

const Scene SCENES[] = {
    {"a ball", false, false},
    {"a card before a ball", true, false},
    {"a ball, a card and an octahedron", true, true},
    {"polygons with a hole", false, false,
     "object \"shape\" visible shadow\n"
     "    group\n"
     "        -1.5 -1.2 -0.6  1.5 -1.2 0.3  1.5 1.2 0.7  -1.5 1.2 -0.2\n"
     "        -0.5 -0.4 -0.2  0.6 -0.4 0.1  0.6 0.5 0.3  -0.5 0.5 0.0\n"
     "        v 0 v 1 v 2 v 3 v 4 v 5 v 6 v 7\n"
     "        p 0 1 2 3 hole 4 5 6 7\n"
     "    end group\n"
     "end object\n"},
    {"a subdivision surface of quads", false, false,
     "object \"shape\" visible shadow\n"
     "    group\n"
     "        -1 -1 -1  1 -1 -1  1 1 -1  -1 1 -1\n"
     "        -1 -1 1  1 -1 1  1 1 1  -1 1 1\n"
     "        v 0 v 1 v 2 v 3 v 4 v 5 v 6 v 7\n"
     "        subdivision surface \"s\"\n"
     "            p 0 3 2 1 p 4 5 6 7 p 0 1 5 4 p 1 2 6 5 p 2 3 7 6 p 3 0 4 7\n"
     "        end subdivision surface\n"
     "        approximate subdivision surface parametric 3 \"s\"\n"
     "    end group\n"
     "end object\n"},
    {"a bicubic surface with a hole trimmed out", false, false,
     "object \"shape\" visible shadow\n"
     "    basis \"bez3\" bezier 3\n"
     "    basis \"lin\" bezier 1\n"
     "    group\n"
     "        -1.5 -1.2 0  -0.5 -1.2 0.4  0.5 -1.2 0.4  1.5 -1.2 0\n"
     "        -1.5 -0.4 0.4  -0.5 -0.4 1.2  0.5 -0.4 -0.6  1.5 -0.4 0.4\n"
     "        -1.5 0.4 0.4  -0.5 0.4 -0.6  0.5 0.4 1.2  1.5 0.4 0.4\n"
     "        -1.5 1.2 0  -0.5 1.2 0.4  0.5 1.2 0.4  1.5 1.2 0\n"
     "        0 0 0  1 0 0  1 1 0  0 1 0  0.3 0.4 0  0.3 0.7 0  0.6 0.7 0  0.6 0.4 0\n"
     "        v 0 v 1 v 2 v 3 v 4 v 5 v 6 v 7 v 8 v 9 v 10 v 11 v 12 v 13 v 14 v 15\n"
     "        v 16 v 17 v 18 v 19 v 20 v 21 v 22 v 23\n"
     "        curve \"outer\" \"lin\" 0.0 1.0 2.0 3.0 4.0 16 17 18 19 16\n"
     "        curve \"inner\" \"lin\" 0.0 1.0 2.0 3.0 4.0 20 21 22 23 20\n"
     "        surface \"s\" \"ball_mat\"\n"
     "            \"bez3\" 0 1 0.0 1.0\n"
     "            \"bez3\" 0 1 0.0 1.0\n"
     "            0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n"
     "            trim \"outer\" 0 4\n"
     "            hole \"inner\" 0 4\n"
     "        approximate surface parametric 3 3 \"s\"\n"
     "    end group\n"
     "end object\n"},
};

// The card's corners: 0.8 wide at z = 2 (x from 0.2 to 1), turned so that its depth varies.
const double CARD_X0 = 0.2, CARD_X1 = 1.0, CARD_Y0 = 0.1, CARD_Y1 = 0.9, CARD_Z0 = 2.2, CARD_Z1 = 1.8;

std::string scene_text(const Scene& scene, bool early_z, bool occlusion = false)
{
    char line[512];
    std::string text = "declare shader color \"Illumination_lambert\" (color diffuse_color, scalar diffuse_scalar)\n"
                       "end declare\n"
                       "declare shader color \"point_light\" (color \"color\", scalar intensity) end declare\n"
                       "material \"ball_mat\" \"Illumination_lambert\" (\"diffuse_color\" 0.8 0.6 0.4, "
                       "\"diffuse_scalar\" 1) end material\n"
                       "options \"opt\"\n";
    if (early_z)
        text += "    attribute integer \"ext_use_early_z_reject\" 1\n";
    if (occlusion)
        text += "    ambientocclusion on\n";
    text += "end options\n";
    std::snprintf(line, sizeof line,
                  "camera \"cam\" resolution %d %d focal 2 aperture 1 aspect %.9g end camera\n"
                  "instance \"cam_inst\" \"cam\" transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 %.9g 1 end instance\n",
                  W, H, double(W) / H, -CAMERA_Z);
    text += line;
    // Objects that the occlusion map's rays see, and that see them.
    const std::string flags = occlusion ? " visible shadow finalgather 3\n" : " visible shadow\n";
    if (scene.shape) {
        // Instance transforms map world to object: a turn, so that depth varies across it.
        text += std::string(scene.shape) +
                "instance \"ball_inst\" \"shape\" material \"ball_mat\" transform 0.906308 0 -0.422618 0 "
                "0.144544 0.939693 0.309976 0 0.397131 -0.342020 0.851651 0 0 0 0 1 end instance\n";
    } else {
        text += "object \"ball\"" + flags + ROAD::ball_trilist(12, 24, true) + "end object\n";
        text += "instance \"ball_inst\" \"ball\" material \"ball_mat\" end instance\n";
    }
    std::string members = "\"cam_inst\" \"ball_inst\"";
    if (scene.card) {
        std::snprintf(line, sizeof line,
                      "object \"card\"%s"
                      "    trilist vertex 4 p triangle 2\n"
                      "    [ %.9g %.9g %.9g  %.9g %.9g %.9g  %.9g %.9g %.9g  %.9g %.9g %.9g ]\n"
                      "    [ 0 1 2  0 2 3 ]\n"
                      "    end trilist\n"
                      "end object\n"
                      "instance \"card_inst\" \"card\" material \"ball_mat\" end instance\n",
                      flags.c_str(), CARD_X0, CARD_Y0, CARD_Z0, CARD_X1, CARD_Y0, CARD_Z1, CARD_X1, CARD_Y1, CARD_Z1, CARD_X0,
                      CARD_Y1, CARD_Z0);
        text += line;
        members += " \"card_inst\"";
    }
    if (scene.octahedron) {
        // Turned so that its faces meet the eye at different slants, and set at the left.
        const double turn[3][3] = {{0.906308, 0, -0.422618}, {0.144544, 0.939693, 0.309976},
                                   {0.397131, -0.342020, 0.851651}};
        const double corners[6][3] = {{0.6, 0, 0}, {-0.6, 0, 0}, {0, 0.6, 0}, {0, -0.6, 0}, {0, 0, 0.6}, {0, 0, -0.6}};
        const double at[3] = {-1.4, -0.6, 0.5};
        text += "object \"octahedron\" visible shadow\n    trilist vertex 6 p triangle 8\n    [";
        for (const auto& p : corners)
            for (int k = 0; k < 3; ++k) {
                std::snprintf(line, sizeof line, " %.9g",
                              p[0] * turn[0][k] + p[1] * turn[1][k] + p[2] * turn[2][k] + at[k]);
                text += line;
            }
        text += " ]\n"
                "    [ 0 2 4  2 1 4  1 3 4  3 0 4  2 0 5  1 2 5  3 1 5  0 3 5 ]\n"
                "    end trilist\n"
                "end object\n"
                "instance \"octahedron_inst\" \"octahedron\" material \"ball_mat\" end instance\n";
        members += " \"octahedron_inst\"";
    }
    text += "light \"lamp\" \"point_light\" (\"color\" 1 1 1, \"intensity\" 4) origin 0 0 0 end light\n"
            "instance \"lamp_inst\" \"lamp\" transform 1 0 0 0 0 1 0 0 0 0 1 0 -2 -2 -3 1 end instance\n";
    members += " \"lamp_inst\"";
    text += "instgroup \"root\" " + members + " end instgroup\n"
            "render \"root\" \"cam_inst\" \"opt\"\n";
    return text;
}

// The eye ray of a renderer through raster point (x, y), counted from the bottom left, its
// direction unnormalised with a camera-space z of -1. "rt_bsp" traces pixel (i, j) through
// (i + 0.5, j + 0.5); the GPU's frustum puts the centre of pixel (i, j) at (i + 1, j + 1).
RTI::Ray eye_ray(double x, double y)
{
    const double a = 1.0 / 2.0, ha = a * H / W;
    RTI::Ray ray{};
    ray.org[0] = 0;
    ray.org[1] = 0;
    ray.org[2] = float(CAMERA_Z);
    ray.dir[0] = float(-0.5 * a + x * a / W);
    ray.dir[1] = float(-0.5 * ha + y * ha / H);
    ray.dir[2] = -1.0f;
    ray.t_max = RTI::FLOAT33E38;
    return ray;
}

// Camera-space z of a hit t along an eye ray: the camera sits at z = 8 unturned.
double camera_z(const RTI::Ray& ray, float t)
{
    return (double(ray.org[2]) + double(t) * double(ray.dir[2])) - CAMERA_Z;
}

void write_image(const std::string& file, const std::vector<float>& values, int channels)
{
    // The first row of a picture file is the image's top.
    std::vector<float> rows(values.size());
    const std::size_t row = std::size_t(W) * std::size_t(channels);
    for (int y = 0; y < H; ++y)
        std::copy(values.begin() + std::ptrdiff_t(y * row), values.begin() + std::ptrdiff_t((y + 1) * row),
                  rows.begin() + std::ptrdiff_t((H - 1 - y) * row));
    OIIO::ImageBuf image(OIIO::ImageSpec(W, H, channels, OIIO::TypeDesc::FLOAT), rows.data());
    const std::string temporary = file + ".part.exr";
    if (image.write(temporary))
        std::rename(temporary.c_str(), file.c_str());
}

// Pixels of one or more channels, rows from the bottom.
struct Plane {
    int channels = 1;
    std::vector<float> values;
    float at(int x, int y, int c = 0) const { return values[(std::size_t(y) * W + std::size_t(x)) * channels + c]; }
    float& at(int x, int y, int c = 0) { return values[(std::size_t(y) * W + std::size_t(x)) * channels + c]; }
};

Plane plane(int channels)
{
    Plane p;
    p.channels = channels;
    p.values.assign(std::size_t(W) * H * std::size_t(channels), 0.0f);
    return p;
}

class Scene_road_gpu : public ::testing::TestWithParam<int> {
protected:
    Scene_road_gpu() : log(0xFFF)
    {
        EXPECT_TRUE(ROAD::road_modules_linked());
        for (const void* registration : keep_registrations)
            EXPECT_NE(registration, nullptr);
    }
    std::string write_scene(const std::string& name, const std::string& text) { return files.write(name, text); }

    // The colour and depth canvases of a frame of the file by that renderer, and the traversed
    // scene in *scene.
    struct Frame {
        Plane colour = plane(4), depth = plane(1);
        DB::Tag scene;
        bool rendered = false;
    };
    Frame render(const std::string& name, const std::string& file, const std::string& renderer)
    {
        Frame frame;
        // A renderer the program does not have would be stood in for by another.
        EXPECT_EQ(world.module()->get_plugins().count(renderer), 1u) << renderer << "\n" << log.all_text();
        if (world.module()->get_plugins().count(renderer) != 1)
            return frame;
        frame.scene = world.load_file(name, file, renderer);
        EXPECT_TRUE(frame.scene.is_valid()) << log.all_text();
        if (!frame.scene.is_valid())
            return frame;
        return render_loaded(name, frame.scene);
    }
    // Another frame of an assembly already loaded, of its traversed scene `scene`.
    Frame render_loaded(const std::string& name, DB::Tag scene)
    {
        Frame frame;
        frame.scene = scene;
        RENDER::TESTING::Named_target target(W, H, {{"", ATTR::TYPE_COLOR}, {"Renderer::z", ATTR::TYPE_SCALAR}});
        frame.rendered = world.module()->render(world.transaction(), name, world.camera_instance(), &target);
        EXPECT_TRUE(frame.rendered) << log.all_text();
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                target.pixel(0, x, y, &frame.colour.at(x, y));
                target.floats(1, x, y, &frame.depth.at(x, y), 1);
            }
        return frame;
    }
    // The GPU render context of a loaded assembly, for its picks.
    std::unique_ptr<RENDER::IRender_context> gpu_context(const std::string& name)
    {
        const RENDER::Renderer_ptr renderer = world.module()->select_plugin("gpu");
        if (!renderer.get())
            return nullptr;
        const ASSEMBLY::Access_assembly assembly(name.c_str(), world.transaction());
        return std::unique_ptr<RENDER::IRender_context>(renderer->create_render_context(
            world.transaction(), DB::Typed_tag<RENDER::Render_scene_data>(assembly.get_render_scene_data())));
    }
    // Keeps a failed row's images beside the test's output.
    void keep_images(const std::string& row, const Plane& expected, const Plane& got)
    {
        Plane difference = got;
        for (std::size_t i = 0; i < got.values.size(); ++i)
            difference.values[i] = std::fabs(got.values[i] - expected.values[i]);
        const std::string stem = ::testing::TempDir() + "scene_road_gpu_" + row + "_";
        write_image(stem + "expected.exr", expected.values, expected.channels);
        write_image(stem + "got.exr", got.values, got.channels);
        write_image(stem + "difference.exr", difference.values, difference.channels);
        ADD_FAILURE() << "images kept as " << stem << "{expected,got,difference}.exr";
    }

    LOG::TESTING::Log_capture log;
    RENDER::TESTING::Render_world world;
    ROAD::Scene_files files{"gpu"};
};

std::string label(const char* name)
{
    std::string text;
    for (const char* c = name; *c; ++c)
        text += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return text;
}

TEST_P(Scene_road_gpu, coverage_and_depth_are_embrees_along_the_gpus_rays_and_agree_with_rt_bsp)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    const Scene& row = SCENES[GetParam()];
    SCOPED_TRACE(row.name);
    const std::string file = write_scene(std::to_string(GetParam()), scene_text(row, false));
    const Frame gpu = render("gpu_" + std::to_string(GetParam()), file, "gpu");
    ASSERT_TRUE(gpu.rendered);
    const Frame bsp = render("bsp_" + std::to_string(GetParam()), file, "rt_bsp");
    ASSERT_TRUE(bsp.rendered);
    // The tessellation as the ray tracer's frame left it in the traversed scene.
    const std::vector<RTI::Triangle> triangles = ROAD::world_triangles(world.transaction(), bsp.scene);
    ASSERT_GT(triangles.size(), 4u) << log.all_text();
    RTI::testing::Embree_scene embree(triangles, 1);

    // Along the GPU's rays: coverage (alpha and a depth) exactly, the depth within 1e-4 of
    // Embree's, relative: the 24-bit depth buffer resolves about 1e-6 of this scene's depth.
    Plane want_depth = plane(1);
    int hits = 0, misses = 0, grazing = 0, wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const RTI::Ray ray = eye_ray(x + 1.0, y + 1.0);
            const RTI::Intersection hit = embree.intersect(ray);
            const float alpha = gpu.colour.at(x, y, 3), z = gpu.depth.at(x, y);
            bool agree;
            if (hit.id < 0) {
                ++misses;
                agree = alpha == 0.0f && z == 0.0f;
            } else {
                ++hits;
                const double want = camera_z(ray, hit.t);
                want_depth.at(x, y) = float(want);
                agree = alpha == 1.0f && std::fabs(double(z) - want) <= 1e-4 * std::max(1.0, std::fabs(want));
            }
            if (agree)
                continue;
            if (ROAD::grazes(ray, triangles, 1e-3)) {
                ++grazing;
                continue;
            }
            if (wrong++ < 5)
                ADD_FAILURE() << "gpu (" << x << ", " << y << "): alpha " << alpha << " depth " << z << ", Embree "
                              << (hit.id < 0 ? "misses" : "at depth " + std::to_string(camera_z(ray, hit.t)));
        }
    if (wrong > 0)
        keep_images(label(row.name) + "_depth", want_depth, gpu.depth);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(hits, W * H / 10);
    EXPECT_GT(misses, W * H / 10);
    EXPECT_LE(grazing, W * H / 25);

    // Against "rt_bsp": the GPU's pixel centre is the centre of a block of four of its pixels.
    // Where all four see the surface the GPU sees it, where none does the GPU sees nothing.
    // Over one triangle 1 / z is linear across the screen: where Embree finds the five rays on
    // one triangle, the GPU's 1 / z is the mean of the block's four.
    int blocks = 0, flat = 0, disagree = 0;
    for (int y = 0; y + 1 < H; ++y)
        for (int x = 0; x + 1 < W; ++x) {
            const int covered = int(bsp.colour.at(x, y, 3) == 1.0f) + int(bsp.colour.at(x + 1, y, 3) == 1.0f) +
                                int(bsp.colour.at(x, y + 1, 3) == 1.0f) + int(bsp.colour.at(x + 1, y + 1, 3) == 1.0f);
            const bool gpu_covered = gpu.colour.at(x, y, 3) == 1.0f;
            if (covered == 0 || covered == 4)
                ++blocks;
            if ((covered == 0 && gpu_covered) || (covered == 4 && !gpu_covered)) {
                if (!ROAD::grazes(eye_ray(x + 1.0, y + 1.0), triangles, 1e-3) && disagree++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << "): rt_bsp covers " << covered
                                  << " of the block, the gpu " << (gpu_covered ? "covers" : "misses") << " its centre";
                continue;
            }
            if (covered != 4 || !gpu_covered)
                continue;
            const std::int32_t triangle = embree.intersect(eye_ray(x + 1.0, y + 1.0)).id;
            bool one = triangle >= 0;
            for (int corner = 0; corner < 4 && one; ++corner)
                one = embree.intersect(eye_ray(x + (corner & 1) + 0.5, y + (corner >> 1) + 0.5)).id == triangle;
            if (!one)
                continue;
            const double a = 1.0 / bsp.depth.at(x, y), b = 1.0 / bsp.depth.at(x + 1, y),
                         c = 1.0 / bsp.depth.at(x, y + 1), d = 1.0 / bsp.depth.at(x + 1, y + 1);
            const double mean = 0.25 * (a + b + c + d);
            ++flat;
            const double got = 1.0 / gpu.depth.at(x, y);
            if (std::fabs(got - mean) > 1e-4 * std::fabs(mean) && disagree++ < 5)
                ADD_FAILURE() << "(" << x << ", " << y << "): the gpu's depth " << 1.0 / got
                              << ", rt_bsp's block about it " << 1.0 / mean;
        }
    EXPECT_EQ(disagree, 0);
    EXPECT_GT(blocks, W * H / 2);
    // Small triangles leave few blocks on one of them; enough to judge.
    EXPECT_GE(flat, 10);
}

// Window coordinates of a world point: the GPU's pixel (i, j) is centred on window point
// (i + 0.5, j + 0.5) and on raster point (i + 1, j + 1).
qv::math::Vector<float, 2> window_point(double x, double y, double z)
{
    const double a = 1.0 / 2.0, ha = a * H / W, distance = CAMERA_Z - z;
    return qv::math::Vector<float, 2>(float((x / distance + 0.5 * a) / a * W - 0.5),
                                      float((y / distance + 0.5 * ha) / ha * H - 0.5));
}

TEST_F(Scene_road_gpu, a_pick_gives_the_objects_under_the_spot_nearest_first_where_embree_meets_them)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    const std::string file = write_scene("pick", scene_text(SCENES[1], false));
    const Frame gpu = render("gpu_pick", file, "gpu");
    ASSERT_TRUE(gpu.rendered);
    const std::vector<RTI::Triangle> triangles = ROAD::world_triangles(world.transaction(), gpu.scene);
    ASSERT_GT(triangles.size(), 500u) << log.all_text();
    RTI::testing::Embree_scene embree(triangles, 1);
    std::unique_ptr<RENDER::IRender_context> context = gpu_context("gpu_pick");
    auto* hwrc = dynamic_cast<HWRC::Render_context_hwrc*>(context.get());
    ASSERT_NE(hwrc, nullptr);
    // Each row: a world point the pick is aimed at and the objects the pick must give there,
    // nearest first.
    const double card_z = CARD_Z0 + (0.4 - CARD_X0) / (CARD_X1 - CARD_X0) * (CARD_Z1 - CARD_Z0);
    struct Row {
        const char* what;
        double at[3];
        std::vector<std::string> names;
    } rows[] = {
        {"the card before the ball", {0.4, 0.3, card_z}, {"card", "ball"}},
        {"the ball alone", {-0.5, -0.3, std::sqrt(1.0 - 0.25 - 0.09)}, {"ball"}},
        {"nothing", {1.8, -1.3, 0.0}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const qv::math::Vector<float, 2> spot = window_point(row.at[0], row.at[1], row.at[2]);
        std::vector<RENDER::Pick_result> picks;
        // A tenth of a pixel: the hit's depth is the nearest within the spot.
        const bool found = hwrc->pick(world.transaction(), spot, qv::math::Vector<float, 2>(0.1f, 0.1f), &picks);
        EXPECT_EQ(found, !row.names.empty());
        ASSERT_EQ(picks.size(), row.names.size()) << log.all_text();
        for (std::size_t i = 0; i < picks.size(); ++i) {
            EXPECT_NE(picks[i].m_name.find(row.names[i]), std::string::npos) << i << ": " << picks[i].m_name;
            EXPECT_FALSE(picks[i].m_path.empty()) << i;
            if (i > 0) {
                EXPECT_GT(picks[i - 1].m_position[2], picks[i].m_position[2]) << "the nearer first";
            }
        }
        if (picks.empty())
            continue;
        // The nearest hit is Embree's first along the ray through the spot's centre.
        const RTI::Ray ray = eye_ray(spot[0] + 0.5, spot[1] + 0.5);
        const RTI::Intersection hit = embree.intersect(ray);
        ASSERT_GE(hit.id, 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(picks[0].m_position[k], double(ray.org[k]) + double(hit.t) * double(ray.dir[k]), 0.01) << k;
    }
    // The nearest hit alone, through the rectangle form of the render context.
    RENDER::Pick_result nearest;
    const qv::math::Vector<float, 2> spot = window_point(0.4, 0.3, card_z);
    EXPECT_EQ(context->pick(world.transaction(), spot, spot, &nearest), 1);
    EXPECT_NE(nearest.m_name.find("card"), std::string::npos) << nearest.m_name;
    const qv::math::Vector<float, 2> empty = window_point(1.8, -1.3, 0.0);
    EXPECT_EQ(context->pick(world.transaction(), empty, empty, &nearest), 0);
}

TEST_F(Scene_road_gpu, early_depth_rejection_lays_the_depth_first_and_changes_no_pixel)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    const Scene& row = SCENES[2];
    const std::string plain_file = write_scene("plain", scene_text(row, false));
    const std::string early_file = write_scene("early", scene_text(row, true));
    // What the driver drew in a frame: its regions, depth-only ones included.
    auto regions = [] {
        HWRC::Hwrc_module* module = HWRC::Hwrc_module::access_module();
        return module ? module->get_global_stats().regions : 0u;
    };
    const std::uint32_t before = regions();
    const Frame plain = render("gpu_plain", plain_file, "gpu");
    const std::uint32_t between = regions();
    const Frame early = render("gpu_early", early_file, "gpu");
    const std::uint32_t after = regions();
    ASSERT_TRUE(plain.rendered && early.rendered);
    EXPECT_GT(between, before);
    // Every opaque object of the view is drawn once more, depth-only.
    EXPECT_GT(after - between, between - before) << log.all_text();
    int differ = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int k = 0; k < 4; ++k)
                if (early.colour.at(x, y, k) != plain.colour.at(x, y, k) && differ++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") channel " << k << ": " << early.colour.at(x, y, k)
                                  << " with the depth laid first, " << plain.colour.at(x, y, k) << " without";
    if (differ > 0)
        keep_images("early_z", plain.colour, early.colour);
    EXPECT_EQ(differ, 0);
}

TEST_F(Scene_road_gpu, ambient_occlusion_bakes_every_region_per_drawn_vertex_and_a_moved_object_keeps_its_jobs)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    const std::string file = write_scene("occlusion", scene_text(SCENES[1], false, true));
    const Frame first = render("gpu_occlusion", file, "gpu");
    ASSERT_TRUE(first.rendered);
    DB::Transaction* tx = world.transaction();
    // The GPU render data of the assembly's render scene data, as the frame left it.
    auto render_data = [&]() -> HWLIB::Render_data_hwrc {
        const ASSEMBLY::Access_assembly assembly("gpu_occlusion", tx);
        DB::Access<RENDER::Render_scene_data> data(
            DB::Typed_tag<RENDER::Render_scene_data>(assembly.get_render_scene_data()), tx);
        if (!data.get_ptr())
            return HWLIB::Render_data_hwrc();
        DB::Access<HWLIB::Render_data_hwrc> own(
            DB::Typed_tag<HWLIB::Render_data_hwrc>(data->get_private_renderer_data("HWRC", "data")), tx);
        return own.get_ptr() ? *own.get_ptr() : HWLIB::Render_data_hwrc();
    };
    const HWLIB::Render_data_hwrc after_first = render_data();
    EXPECT_TRUE(after_first.m_occlusion_map.is_valid()) << log.all_text();
    EXPECT_TRUE(after_first.m_fg_jobs.empty());
    // One job for every region of every object, none for anything else.
    std::set<HWLIB::Region_id> regions;
    {
        const TRAVERSE::Access_scene scene(first.scene, tx);
        TRAVERSE::Access_leaf_object leaf(scene);
        for (TRAVERSE::Leaf_iterator<TRAVERSE::Access_leaf_object, 0> it(&leaf); !it.at_end(); ++it) {
            DB::Access<GAP::Static_region_list> list(
                DB::Typed_tag<GAP::Static_region_list>(leaf.get_record()->m_static_region_list), tx);
            for (std::uint32_t r = 0; list.get_ptr() && r < list->size(); ++r)
                regions.insert(HWLIB::Region_id(leaf.get_id(), r));
        }
    }
    ASSERT_GE(regions.size(), 2u);
    std::set<HWLIB::Region_id> baked;
    for (const auto& entry : after_first.m_ao_jobs.get_all()) {
        baked.insert(entry.first);
        // The values fit the vertices the renderer draws: two a vertex, front and back.
        HWLIB::Baked_vertices vertices;
        bool casts = false;
        ASSERT_TRUE(HWLIB::region_vertices(tx, first.scene, entry.first.object, entry.first.region, &vertices, &casts));
        EXPECT_TRUE(casts);
        DB::Access<HWLIB::Aov_element> values(DB::Typed_tag<HWLIB::Aov_element>(entry.second), tx);
        ASSERT_NE(values.get_ptr(), nullptr);
        ASSERT_EQ(values->occlusion_values().size(), 2 * vertices.count());
        for (float v : values->occlusion_values())
            EXPECT_TRUE(v >= 0.0f && v <= 1.0f) << v;
    }
    EXPECT_EQ(baked, regions);
    // The occlusion map's build answers the occlusion queries itself, so the baking has data
    // even where no shader asks for occlusion.
    EXPECT_EQ(log.all_text().find("Ambient occlusion data is empty. Vertex baking for GPU invalid."),
              std::string::npos);

    // An unchanged scene keeps its jobs and their results.
    const Frame second = render_loaded("gpu_occlusion", first.scene);
    ASSERT_TRUE(second.rendered);
    const HWLIB::Render_data_hwrc after_second = render_data();
    EXPECT_TRUE(after_second.m_ao_jobs == after_first.m_ao_jobs);
    EXPECT_TRUE(after_second.m_object_transform == after_first.m_object_transform);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            ASSERT_EQ(second.colour.at(x, y, 0), first.colour.at(x, y, 0)) << x << ", " << y;

    // A moved card keeps its jobs, whose results are computed again for the new place.
    {
        // The members of an assembly answer no name lookup: the root group's card instance.
        DB::Tag card_instance;
        const ASSEMBLY::Access_assembly assembly("gpu_occlusion", tx);
        const DB::Access<GROUP::Group> root(assembly.get_root(), tx);
        for (unsigned i = 0; root.get_ptr() && i < root->count(); ++i) {
            const char* member = tx->tag_to_name(root->get(i));
            if (member && std::string(member).find("card_inst") != std::string::npos)
                card_instance = root->get(i);
        }
        DB::Edit<INSTANCE::Instance> card(card_instance, tx);
        ASSERT_NE(card.get_ptr(), nullptr) << log.all_text();
        TRAVERSE::Matrix4d away = TRAVERSE::Matrix4d::identity();
        away(3, 0) = 0.5;
        card->set_transform(away);
    }
    const DB::Tag moved = world.traverse_again("gpu_occlusion");
    ASSERT_TRUE(moved.is_valid()) << log.all_text();
    const Frame third = render_loaded("gpu_occlusion", moved);
    ASSERT_TRUE(third.rendered);
    const HWLIB::Render_data_hwrc after_move = render_data();
    EXPECT_FALSE(after_move.m_object_transform == after_first.m_object_transform);
    EXPECT_TRUE(after_move.m_ao_jobs == after_first.m_ao_jobs);
    for (const auto& entry : after_move.m_ao_jobs.get_all()) {
        HWLIB::Baked_vertices vertices;
        bool casts = false;
        ASSERT_TRUE(HWLIB::region_vertices(tx, moved, entry.first.object, entry.first.region, &vertices, &casts));
        DB::Access<HWLIB::Aov_element> values(DB::Typed_tag<HWLIB::Aov_element>(entry.second), tx);
        ASSERT_NE(values.get_ptr(), nullptr);
        EXPECT_EQ(values->occlusion_values().size(), 2 * vertices.count());
    }
    // The card left its place: some pixel shows it no more.
    int changed = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            changed += third.colour.at(x, y, 3) != first.colour.at(x, y, 3);
    EXPECT_GT(changed, 0);
}

// Where an eye ray meets the unit ball about the origin: the point (its own normal), and how
// near the ray passes the outline (distance from the centre over the radius).
struct Sight {
    bool hit = false;
    double point[3] = {0, 0, 0};
    double closeness = 0;
};

Sight look(const RTI::Ray& ray)
{
    const double o[3] = {ray.org[0], ray.org[1], ray.org[2]};
    double d[3] = {ray.dir[0], ray.dir[1], ray.dir[2]};
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double& c : d)
        c /= length;
    const double along = -(o[0] * d[0] + o[1] * d[1] + o[2] * d[2]);
    double nearest = 0;
    for (int k = 0; k < 3; ++k)
        nearest += (o[k] + along * d[k]) * (o[k] + along * d[k]);
    Sight sight;
    sight.closeness = std::sqrt(nearest);
    if (sight.closeness < 1.0) {
        sight.hit = true;
        const double t = along - std::sqrt(1.0 - nearest);
        for (int k = 0; k < 3; ++k)
            sight.point[k] = o[k] + t * d[k];
    }
    return sight;
}

TEST_F(Scene_road_gpu, final_gather_under_a_white_sky_bakes_pi_at_every_vertex_the_cache_answers_and_the_frame_shows_it)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    // A white ball under a white sky, lit by nothing else: every point of it gathers the same.
    char line[256];
    std::snprintf(line, sizeof line,
                  "camera \"cam\" resolution %d %d focal 2 aperture 1 aspect %.9g\n"
                  "    environment \"sky\" (\"env_color1\" 1 1 1, \"env_color2\" 1 1 1)\n"
                  "end camera\n"
                  "instance \"cam_inst\" \"cam\" transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 %.9g 1 end instance\n",
                  W, H, double(W) / H, -CAMERA_Z);
    const std::string text =
        "declare shader color \"Illumination_lambert\" (color diffuse_color, scalar diffuse_scalar)\nend declare\n"
        "declare shader color \"sky\" (color env_color1, color env_color2) end declare\n"
        "material \"ball_mat\" \"Illumination_lambert\" (\"diffuse_color\" 1 1 1, \"diffuse_scalar\" 1) end material\n"
        "options \"opt\"\n    finalgather on\n    finalgather accuracy 16\nend options\n" +
        std::string(line) + "object \"ball\" visible shadow finalgather finalgather 3\n" + ROAD::ball_trilist(12, 24, true) +
        "end object\n"
        "instance \"ball_inst\" \"ball\" material \"ball_mat\" end instance\n"
        "instgroup \"root\" \"cam_inst\" \"ball_inst\" end instgroup\n"
        "render \"root\" \"cam_inst\" \"opt\"\n";
    const std::string file = write_scene("gather", text);
    const Frame frame = render("gpu_gather", file, "gpu");
    ASSERT_TRUE(frame.rendered);
    DB::Transaction* tx = world.transaction();
    const ASSEMBLY::Access_assembly assembly("gpu_gather", tx);
    DB::Access<RENDER::Render_scene_data> data(
        DB::Typed_tag<RENDER::Render_scene_data>(assembly.get_render_scene_data()), tx);
    ASSERT_NE(data.get_ptr(), nullptr);
    DB::Access<HWLIB::Render_data_hwrc> own(
        DB::Typed_tag<HWLIB::Render_data_hwrc>(data->get_private_renderer_data("HWRC", "data")), tx);
    ASSERT_NE(own.get_ptr(), nullptr);
    EXPECT_TRUE(own->m_fg_map.is_valid()) << log.all_text();
    EXPECT_TRUE(own->m_ao_jobs.empty());
    ASSERT_EQ(own->m_fg_jobs.get_all().size(), 1u) << log.all_text();
    const HWLIB::Region_id region = own->m_fg_jobs.get_all().begin()->first;
    HWLIB::Baked_vertices vertices;
    bool casts = false;
    ASSERT_TRUE(HWLIB::region_vertices(tx, frame.scene, region.object, region.region, &vertices, &casts));
    EXPECT_TRUE(casts);
    DB::Access<HWLIB::Finalgather_vertex_attribute_element> gathered(
        DB::Typed_tag<HWLIB::Finalgather_vertex_attribute_element>(own->m_fg_jobs.get_all().begin()->second), tx);
    ASSERT_NE(gathered.get_ptr(), nullptr);
    const std::vector<float>& front = gathered->finalgather_values(true);
    const std::vector<float>& back = gathered->finalgather_values(false);
    ASSERT_EQ(front.size(), 3 * vertices.count());
    ASSERT_EQ(back.size(), front.size());
    // A convex ball under a sky of radiance 1 receives pi at every point: within 3% wherever
    // the cache answers, which it must where the camera saw the ball (the cache gathers at
    // the points the eye rays shade; the far side may read nothing).
    int wrong = 0, facing = 0;
    for (std::size_t j = 0; j < vertices.count(); ++j) {
        const bool seen = vertices.normals[3 * j + 2] > 0.5f;
        facing += seen;
        for (int k = 0; k < 3; ++k) {
            const float v = front[3 * j + std::size_t(k)];
            if ((seen || v != 0.0f) && std::fabs(v - PI) > 0.03 * PI && wrong++ < 5)
                ADD_FAILURE() << "vertex " << j << " channel " << k << ": " << v << ", want pi";
        }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(facing, 10);
    // The frame draws those values: the white ball shows pi wherever its vertices face the eye.
    int judged = 0, off = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const Sight sight = look(eye_ray(x + 1.0, y + 1.0));
            if (!sight.hit || sight.closeness > 0.8)
                continue;
            ++judged;
            for (int k = 0; k < 3; ++k)
                if (std::fabs(frame.colour.at(x, y, k) - PI) > 0.03 * PI && off++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") channel " << k << ": " << frame.colour.at(x, y, k)
                                  << ", want pi";
        }
    EXPECT_EQ(off, 0);
    EXPECT_GT(judged, 100);
}

// A box standing on a wall that faces the camera, shaded by its ambient part alone (the lamp
// is black), with ambient occlusion computed on the screen by the GPU technique the options
// name. Through GLSL, whose default surface multiplies the technique's result in: the wall far
// from the box is open, the closed form 1.0; at the box's foot it is darker. The ray-traced
// technique is not available here: it adds nothing, and every wall pixel stays open.
TEST_F(Scene_road_gpu, the_screen_space_occlusion_the_options_ask_for_darkens_the_wall_only_at_the_box)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    struct Case {
        const char* name;
        int technique;
        bool darkens;
    };
    const Case cases[] = {{"screen_space", 1, true}, {"ray_traced", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char line[512];
        std::string text =
            "declare shader color \"Ambient_surface\" (color ambient, color diffuse) end declare\n"
            "declare shader color \"point_light\" (color \"color\", scalar intensity) end declare\n"
            "material \"white\" \"Ambient_surface\" (\"ambient\" 1 1 1, \"diffuse\" 1 1 1) end material\n";
        std::snprintf(line, sizeof line,
                      "options \"opt\"\n    ambientocclusion on\n    attribute integer \"ao_gpu_technique\" %d\n"
                      "    attribute scalar \"ao_radius\" 0.5\n    attribute scalar \"ao_samples\" 16\n"
                      "    attribute integer \"korvid_target\" 1\nend options\n",
                      c.technique);
        text += line;
        std::snprintf(line, sizeof line,
                      "camera \"cam\" resolution %d %d focal 2 aperture 1 aspect %.9g end camera\n"
                      "instance \"cam_inst\" \"cam\" transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 %.9g 1 end instance\n",
                      W, H, double(W) / H, -CAMERA_Z);
        text += line;
        // The wall z = 0 reaches past the view; the box [-0.5, 0.5]^2 x [0, 0.25] stands on it,
        // lower than the occlusion's radius, so that the wall at its foot sees the box's top.
        text += "object \"wall\" visible shadow\n    trilist vertex 4 p triangle 2\n"
                "    [ -6 -6 0  6 -6 0  6 6 0  -6 6 0 ]\n    [ 0 1 2  0 2 3 ]\n    end trilist\nend object\n"
                "object \"box\" visible shadow\n    trilist vertex 8 p triangle 12\n"
                "    [ -0.5 -0.5 0  0.5 -0.5 0  0.5 0.5 0  -0.5 0.5 0  -0.5 -0.5 0.25  0.5 -0.5 0.25  0.5 0.5 0.25  -0.5 0.5 0.25 ]\n"
                "    [ 0 2 1  0 3 2  4 5 6  4 6 7  0 1 5  0 5 4  1 2 6  1 6 5  2 3 7  2 7 6  3 0 4  3 4 7 ]\n"
                "    end trilist\nend object\n"
                "instance \"wall_inst\" \"wall\" material \"white\" end instance\n"
                "instance \"box_inst\" \"box\" material \"white\" end instance\n"
                "light \"lamp\" \"point_light\" (\"color\" 0 0 0, \"intensity\" 0) origin 0 0 0 end light\n"
                "instance \"lamp_inst\" \"lamp\" transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 -3 1 end instance\n"
                "instgroup \"root\" \"cam_inst\" \"wall_inst\" \"box_inst\" \"lamp_inst\" end instgroup\n"
                "render \"root\" \"cam_inst\" \"opt\"\n";
        const std::string assembly = std::string("gpu_ssao_") + c.name;
        const Frame frame = render(assembly, write_scene(assembly, text), "gpu");
        ASSERT_TRUE(frame.rendered);
        Plane expected = plane(4);
        int open = 0, open_wrong = 0, foot = 0, foot_open = 0;
        double foot_sum = 0.0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const RTI::Ray ray = eye_ray(x + 1.0, y + 1.0);
                // Where the ray meets the wall, and how far that is from the box's foot; the
                // box's top, seen from the camera, hides the wall out to 0.5 * 8 / 7.75, and a
                // band of two pixels (1/16 each on the wall) around it is not judged.
                const double wx = CAMERA_Z * ray.dir[0], wy = CAMERA_Z * ray.dir[1];
                const double hidden = std::max(std::fabs(wx), std::fabs(wy));
                if (hidden < 0.5 * CAMERA_Z / (CAMERA_Z - 0.25) + 0.125)
                    continue;
                const double dx = std::max(std::fabs(wx) - 0.5, 0.0), dy = std::max(std::fabs(wy) - 0.5, 0.0);
                const double away = std::sqrt(dx * dx + dy * dy);
                const float v = frame.colour.at(x, y, 0);
                for (int k = 0; k < 3; ++k)
                    expected.at(x, y, k) = away > 1.0 ? 1.0f : v;
                expected.at(x, y, 3) = 1.0f;
                if (away > 1.0) {
                    ++open;
                    open_wrong += std::fabs(v - 1.0f) > 2.0f / 255.0f;
                } else if (away < 0.3) {
                    ++foot;
                    foot_sum += v;
                    foot_open += v > 1.0f - 2.0f / 255.0f;
                }
            }
        const double foot_mean = foot ? foot_sum / foot : 1.0;
        const bool failed =
            open_wrong != 0 || (c.darkens ? !(foot_mean < 0.9) || foot_open > foot / 10 : foot_open != foot);
        if (failed)
            keep_images(assembly, expected, frame.colour);
        EXPECT_GT(open, 300);
        EXPECT_GT(foot, 100);
        EXPECT_EQ(open_wrong, 0) << "the open wall reads 1.0";
        if (c.darkens) {
            EXPECT_LT(foot_mean, 0.9) << "the wall at the box's foot is occluded";
            EXPECT_LE(foot_open, foot / 10);
        } else {
            EXPECT_EQ(foot_open, foot) << "a technique that cannot run adds nothing";
        }
    }
}

// A fine ball under an infinite light travelling along SUN, for the colour rows.
const double SUN[3] = {-0.48, -0.36, -0.8};
const double ALBEDO[3] = {0.8, 0.6, 0.4};
const double INTENSITY = 0.5;

// A point light of the ball's rows, in place of the sun, and its intensity.
const double LAMP[3] = {-2.0, 1.5, 3.0};
const double LAMP_INTENSITY = 4.0;

std::string sunlit_ball_text(bool point = false)
{
    char line[512];
    std::string text = "declare shader color \"Illumination_lambert\" (color diffuse_color, scalar diffuse_scalar)\n"
                       "end declare\n"
                       "declare shader color \"point_light\" (color \"color\", scalar intensity) end declare\n";
    std::snprintf(line, sizeof line,
                  "material \"ball_mat\" \"Illumination_lambert\" (\"diffuse_color\" %.9g %.9g %.9g, "
                  "\"diffuse_scalar\" 1) end material\n"
                  "options \"opt\" end options\n"
                  "camera \"cam\" resolution %d %d focal 2 aperture 1 aspect %.9g end camera\n"
                  "instance \"cam_inst\" \"cam\" transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 %.9g 1 end instance\n",
                  ALBEDO[0], ALBEDO[1], ALBEDO[2], W, H, double(W) / H, -CAMERA_Z);
    text += line;
    text += "object \"ball\" visible shadow\n" + ROAD::ball_trilist(45, 90, true) + "end object\n";
    std::snprintf(line, sizeof line,
                  "instance \"ball_inst\" \"ball\" material \"ball_mat\" end instance\n"
                  "light \"lamp\" \"point_light\" (\"color\" 1 1 1, \"intensity\" %.9g) %s %.9g %.9g %.9g "
                  "end light\n"
                  "instance \"lamp_inst\" \"lamp\" end instance\n"
                  "instgroup \"root\" \"cam_inst\" \"ball_inst\" \"lamp_inst\" end instgroup\n"
                  "render \"root\" \"cam_inst\" \"opt\"\n",
                  point ? LAMP_INTENSITY : INTENSITY, point ? "origin" : "direction", point ? LAMP[0] : SUN[0],
                  point ? LAMP[1] : SUN[1], point ? LAMP[2] : SUN[2]);
    return text + line;
}

// The cosine of the sun at a point of the ball.
double sun_cosine(const double* n)
{
    const double length = std::sqrt(SUN[0] * SUN[0] + SUN[1] * SUN[1] + SUN[2] * SUN[2]);
    return -(n[0] * SUN[0] + n[1] * SUN[1] + n[2] * SUN[2]) / length;
}

// The light's cosine at a point of the ball (its own normal), and its intensity over the
// squared distance (the point light's) or itself (the sun's).
double light_cosine(bool point, const double* n, double* irradiance)
{
    if (!point) {
        *irradiance = INTENSITY;
        return sun_cosine(n);
    }
    double to[3], squared = 0;
    for (int k = 0; k < 3; ++k) {
        to[k] = LAMP[k] - n[k];
        squared += to[k] * to[k];
    }
    *irradiance = LAMP_INTENSITY / squared;
    return (n[0] * to[0] + n[1] * to[1] + n[2] * to[2]) / std::sqrt(squared);
}

TEST_F(Scene_road_gpu, a_lambert_ball_under_the_sun_or_a_point_light_is_the_closed_form_and_rt_bsps_frame_times_pi_and_the_gain)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    for (const bool point : {false, true}) {
        SCOPED_TRACE(point ? "point light" : "sun");
        const std::string row = point ? "lamp" : "sun";
        const std::string file = write_scene(row, sunlit_ball_text(point));
        const Frame gpu = render("gpu_" + row, file, "gpu");
        ASSERT_TRUE(gpu.rendered);
        const Frame bsp = render("bsp_" + row, file, "rt_bsp");
        ASSERT_TRUE(bsp.rendered);
        // The GPU's default surface gives albedo x the gain x the light's colour (its intensity
        // applied) x cos, without falloff for an infinite light and over the squared distance for a
        // point light; "rt_bsp"'s Lambert gives albedo / pi x the light's colour x cos, with the
        // same falloff: the same law pi x the gain apart. Both judged within 1% of the peak: the
        // ball's facets bend its normals by less than that. Not judged: pixels within 3% of the
        // outline and points within 3 degrees of the shadow line, where a pixel may fall on either
        // side.
        // The brightest the ball gets: the sun's full cosine, or the lamp's at its nearest point.
        double nearest_irradiance = 0;
        const double length = std::sqrt(LAMP[0] * LAMP[0] + LAMP[1] * LAMP[1] + LAMP[2] * LAMP[2]);
        const double closest[3] = {LAMP[0] / length, LAMP[1] / length, LAMP[2] / length};
        light_cosine(point, closest, &nearest_irradiance);
        const double peak = GPU_LIGHT_GAIN * (point ? nearest_irradiance : INTENSITY) * ALBEDO[0];
        const double tolerance = 0.01 * peak, edge = std::sin(3.0 * PI / 180.0);
        Plane want = plane(4);
        int judged = 0, wrong = 0, against_bsp = 0, wrong_bsp = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const Sight sight = look(eye_ray(x + 1.0, y + 1.0));
                double irradiance = 0;
                const double cosine = sight.hit ? light_cosine(point, sight.point, &irradiance) : 0.0;
                for (int k = 0; k < 3; ++k)
                    want.at(x, y, k) = float(GPU_LIGHT_GAIN * irradiance * ALBEDO[k] * std::max(0.0, cosine));
                want.at(x, y, 3) = sight.hit ? 1.0f : 0.0f;
                if (std::fabs(sight.closeness - 1.0) < 0.03 || std::fabs(cosine) < edge)
                    continue;
                ++judged;
                bool right = gpu.colour.at(x, y, 3) == want.at(x, y, 3);
                for (int k = 0; k < 3; ++k)
                    right = right && std::fabs(gpu.colour.at(x, y, k) - want.at(x, y, k)) <= tolerance;
                if (!right && wrong++ < 5)
                    ADD_FAILURE() << "gpu (" << x << ", " << y << "): " << gpu.colour.at(x, y, 0) << " "
                                  << gpu.colour.at(x, y, 1) << " " << gpu.colour.at(x, y, 2) << ", want "
                                  << want.at(x, y, 0) << " " << want.at(x, y, 1) << " " << want.at(x, y, 2);
                // "rt_bsp"'s four pixels about the GPU's pixel centre, where all four are judged.
                if (!sight.hit || x + 1 >= W || y + 1 >= H)
                    continue;
                bool inside = true;
                for (int corner = 0; corner < 4 && inside; ++corner) {
                    const Sight s = look(eye_ray(x + (corner & 1) + 0.5, y + (corner >> 1) + 0.5));
                    inside = s.hit && std::fabs(s.closeness - 1.0) >= 0.03 && std::fabs(light_cosine(point, s.point, &irradiance)) >= edge;
                }
                if (!inside)
                    continue;
                ++against_bsp;
                for (int k = 0; k < 3; ++k) {
                    const double mean = 0.25 * (double(bsp.colour.at(x, y, k)) + bsp.colour.at(x + 1, y, k) +
                                                bsp.colour.at(x, y + 1, k) + bsp.colour.at(x + 1, y + 1, k));
                    if (std::fabs(GPU_LIGHT_GAIN * PI * mean - gpu.colour.at(x, y, k)) > 2.0 * tolerance && wrong_bsp++ < 5)
                        ADD_FAILURE() << "(" << x << ", " << y << ") channel " << k << ": gpu " << gpu.colour.at(x, y, k)
                                      << ", gain x pi x rt_bsp's block " << GPU_LIGHT_GAIN * PI * mean;
                }
            }
        if (wrong > 0)
            keep_images(row, want, gpu.colour);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(wrong_bsp, 0);
        EXPECT_GT(judged, W * H / 5);
        EXPECT_GT(against_bsp, W * H / 8);
    }
}

// The ray tracers' box on its ground (road_scenes.h) through the GPU beside "rt_bsp" and "rt_rt".
// The laws, each derived once: the GPU's default surface gives albedo x the gain x the light's
// colour (its intensity applied) x cos, and a spot's colour also x 0.5 / (1 - its spread
// cosine); "rt_bsp"'s Lambert gives that over pi x the gain under the sun (albedo / pi, the
// light's colour once), "rt_rt"'s over the gain (no 1 / pi). Where they differ by design:
// - the Phong highlights differ in law: the GPU adds the specular colour x (R . V)^n to the
//   diffuse term at its full albedo, "rt_bsp" keeps the energy and "rt_rt" takes the half
//   vector (their own table holds them to theirs): the Phong box is held to the GPU's law;
// - the GPU's pixel (i, j) is seen through raster point (i + 1, j + 1), "rt_bsp"'s through
//   (i + 0.5, j + 0.5): pixels are judged where the nine rays about each point see one
//   surface in one light, and under the sun a face's value is the same anywhere on it;
// - the GPU's shadow maps are soft (their samples spread over 64 texels about the point), so
//   in a shadow the GPU keeps a share of the light where "rt_bsp" (light factor 0) keeps
//   none: judged there is that the shadow falls where the geometry puts it, at most 0.3 of
//   the unshadowed light.
TEST_F(Scene_road_gpu, the_ray_tracers_box_through_the_gpu_is_their_closed_form_by_its_own_factors)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    namespace B = ROAD::BOX;
    struct Row {
        const char* name;
        B::Light light;
        double shininess;
    };
    const B::Light spot = {true, {2, 5, 3}, {-0.35, -0.85, -0.4}, 0.9};
    const Row rows[] = {{"sun", B::SUN, 0}, {"sun, Phong box", B::SUN, 3}, {"spot", spot, 0}, {"spot, Phong box", spot, 3}};
    const double intensity = 2; // the box scene's light
    for (std::size_t r = 0; r < sizeof rows / sizeof rows[0]; ++r) {
        const Row& row = rows[r];
        SCOPED_TRACE(row.name);
        const std::string id = "box" + std::to_string(r);
        const Frame gpu =
            render("gpu_" + id, write_scene(id, B::scene_text(W, H, 0.0, "0", row.light, row.shininess, 0)), "gpu");
        ASSERT_TRUE(gpu.rendered);
        const Frame bsp = render("bsp_" + id, write_scene(id + "_bsp", B::scene_text(W, H, 0.0, "0", row.light, row.shininess, 0)),
                                 "rt_bsp");
        ASSERT_TRUE(bsp.rendered);
        const Frame rt = render("rt_" + id, write_scene(id + "_rt", B::scene_text(W, H, 0.5, "0", row.light, row.shininess, 0)),
                                "rt_rt");
        ASSERT_TRUE(rt.rendered);
        auto flat = [&](double px, double py, int kind) {
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (B::sight(px + dx, py + dy, W, H, row.light).kind != kind)
                        return false;
            return true;
        };
        // The GPU's law.
        Plane want = plane(4);
        // In the shadow: what the GPU gives, and the law's unshadowed light there.
        std::vector<std::pair<float, float>> shadows;
        int judged = 0, shadowed = 0, dark = 0, wrong = 0, against = 0;
        for (int y = 1; y + 2 < H; ++y)
            for (int x = 1; x + 2 < W; ++x) {
                const B::Sight seen = B::sight(x + 1.0, y + 1.0, W, H, row.light);
                const int c = seen.kind;
                if (c == 0 || !flat(x + 1.0, y + 1.0, c))
                    continue;
                ++judged;
                const double albedo[3] = {c >= 4 ? 0.8 : 0.6, c >= 4 ? 0.5 : 0.6, c >= 4 ? 0.3 : 0.6};
                const bool outside = c == 3 || c >= 14;
                const double cosine = outside ? 0.0 : std::max(0.0, B::dot(seen.normal, seen.to_light));
                const double falloff =
                    row.light.spot ? seen.distance * seen.distance * 2 * (1 - row.light.spread) : 1.0;
                // The GPU's Phong: the specular colour x (R . V)^n, R the light's mirror about the
                // normal, beside the diffuse term at its full albedo, both in the doubled light.
                const B::Vec reflected = (2 * B::dot(seen.normal, seen.to_light)) * seen.normal + -1.0 * seen.to_light;
                const double highlight = c >= 4 && row.shininess > 0 && cosine > 0
                                             ? 0.4 * std::pow(std::max(0.0, B::dot(reflected, seen.to_eye)), row.shininess)
                                             : 0.0;
                for (int k = 0; k < 3; ++k)
                    want.at(x, y, k) = float(GPU_LIGHT_GAIN * intensity * (albedo[k] * cosine + highlight) / falloff);
                want.at(x, y, 3) = 1;
                EXPECT_EQ(gpu.colour.at(x, y, 3), 1.0f) << x << " " << y;
                if (outside) {
                    ++dark;
                    for (int k = 0; k < 3; ++k)
                        if (gpu.colour.at(x, y, k) != 0.0f && wrong++ < 5)
                            ADD_FAILURE() << "(" << x << ", " << y << ") outside the cone: " << gpu.colour.at(x, y, k);
                    continue;
                }
                if (c == 2) {
                    ++shadowed;
                    shadows.push_back({gpu.colour.at(x, y, 0), want.at(x, y, 0)});
                    continue;
                }
                if (cosine < 0.05)
                    continue;
                for (int k = 0; k < 3; ++k) {
                    if (std::fabs(gpu.colour.at(x, y, k) - want.at(x, y, k)) > 1e-3 * want.at(x, y, k) && wrong++ < 5)
                        ADD_FAILURE() << "(" << x << ", " << y << ") class " << c << " channel " << k << ": gpu "
                                      << gpu.colour.at(x, y, k) << ", want " << want.at(x, y, k);
                }
                // The ray tracers' own pixel where their point sees the same flat surface: under
                // the sun the same value anywhere on it, by their factors.
                if (row.light.spot || row.shininess > 0 || !flat(x + 0.5, y + 0.5, c))
                    continue;
                ++against;
                for (int k = 0; k < 3; ++k) {
                    const double g = gpu.colour.at(x, y, k), b = bsp.colour.at(x, y, k), t = rt.colour.at(x, y, k);
                    if ((std::fabs(g - GPU_LIGHT_GAIN * PI * b) > 1e-3 * g || std::fabs(g - GPU_LIGHT_GAIN * t) > 1e-3 * g) &&
                        wrong++ < 5)
                        ADD_FAILURE() << "(" << x << ", " << y << ") channel " << k << ": gpu " << g
                                      << ", gain x pi x rt_bsp " << GPU_LIGHT_GAIN * PI * b << ", gain x rt_rt " << GPU_LIGHT_GAIN * t;
                }
            }
        if (row.light.spot) {
            EXPECT_GT(dark, 20);
        }
        for (const auto& shadow : shadows)
            if (shadow.first > 0.3 * shadow.second && wrong++ < 5)
                ADD_FAILURE() << "in the shadow: " << shadow.first << ", unshadowed " << shadow.second;
        if (!row.light.spot && row.shininess == 0) {
            EXPECT_GT(against, W * H / 4);
        }
        if (wrong > 0)
            keep_images("box_" + label(row.name), want, gpu.colour);
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(judged, W * H / 2);
        EXPECT_GE(shadowed, 6);
    }
}

// The ray tracers' textured square (road_scenes.h) through the GPU: each block's middle shows
// its texel under the sun along the view, by the GPU's law (the texel x the gain x the light's
// colour) and by "rt_bsp"'s (the texel x the light's colour / pi) where both see a block's
// middle.
TEST_F(Scene_road_gpu, the_ray_tracers_textured_square_shows_its_texels_through_the_gpu)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    const std::string file = write_scene("textured", ROAD::textured_quad_text(W, H));
    const Frame gpu = render("gpu_textured", file, "gpu");
    ASSERT_TRUE(gpu.rendered);
    const Frame bsp = render("bsp_textured", file, "rt_bsp");
    ASSERT_TRUE(bsp.rendered);
    const double intensity = 2; // the square's sun
    // The block whose middle the ray through raster point (px, py) meets, or false.
    auto block = [](double px, double py, int* i, int* j) {
        const double hx = 3 * (-0.5 + px / W), hy = 3 * (-0.375 + py / W);
        const double su = 8 * (hx + 1.2) / 2.4, sv = 8 * (hy + 0.9) / 1.8;
        *i = int(std::floor(su / 2));
        *j = int(std::floor(sv / 2));
        return *i >= 0 && *i <= 3 && *j >= 0 && *j <= 3 && std::fabs(su - (2 * *i + 1)) <= 0.4 &&
               std::fabs(sv - (2 * *j + 1)) <= 0.4;
    };
    Plane want = plane(4);
    int judged = 0, both = 0, wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            int i, j;
            if (!block(x + 1.0, y + 1.0, &i, &j))
                continue;
            ++judged;
            int texel[3];
            ROAD::block_colour(i, j, texel);
            for (int k = 0; k < 3; ++k) {
                want.at(x, y, k) = float(GPU_LIGHT_GAIN * intensity * texel[k] / 255.0);
                if (std::fabs(gpu.colour.at(x, y, k) - want.at(x, y, k)) > 1e-3 * want.at(x, y, k) + 1e-5 && wrong++ < 5)
                    ADD_FAILURE() << "gpu (" << x << ", " << y << ") block " << i << " " << j << " channel " << k << ": "
                                  << gpu.colour.at(x, y, k) << ", want " << want.at(x, y, k);
            }
            want.at(x, y, 3) = 1;
            int bi, bj;
            if (!block(x + 0.5, y + 0.5, &bi, &bj) || bi != i || bj != j)
                continue;
            ++both;
            for (int k = 0; k < 3; ++k)
                if (std::fabs(gpu.colour.at(x, y, k) - GPU_LIGHT_GAIN * PI * bsp.colour.at(x, y, k)) >
                        1e-3 * want.at(x, y, k) + 1e-5 &&
                    wrong++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") channel " << k << ": gpu " << gpu.colour.at(x, y, k)
                                  << ", gain x pi x rt_bsp " << GPU_LIGHT_GAIN * PI * bsp.colour.at(x, y, k);
        }
    if (wrong > 0)
        keep_images("textured", want, gpu.colour);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(judged, 200);
    EXPECT_GT(both, 100);
}

// A mirror ball under a latitude-longitude sky map (road_scenes.h), lit by nothing else: each
// renderer's pixel shows the sky texel its eye ray reads after the mirror, reflected about the
// ball's normal where it meets the ball, times the reflectivity colour; the background shows
// the texel along the eye ray. The law is the same for both renderers (a mirror of index 1 has
// no Fresnel term; the reflected light is the reflectivity colour's share of the sky), each
// judged along its own pixel rays, and where both judge a pixel they must agree. Not judged:
// pixels within 15% of the ball's outline, where the reflected direction turns fast,
// directions within a texel of a block's border, where the filters mix two blocks (the
// GPU's interpolated normals bend its mirror by up to a few degrees), and
// directions within 37 degrees of a pole, where all blocks of a row meet.
TEST_F(Scene_road_gpu, a_mirror_ball_shows_the_sky_maps_texel_in_the_mirrored_direction_through_gpu_and_rt_bsp)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    for (const double reflectivity : {1.0, 0.5}) {
        const std::string row = "mirror_" + std::to_string(int(reflectivity * 100));
        SCOPED_TRACE(row);
        char line[512];
        std::snprintf(line, sizeof line,
                      "material \"ball_mat\" \"mirror\" (\"diffuse\" 0 0 0, \"reflectivity\" 1, "
                      "\"reflectivity_color\" %.9g %.9g %.9g) end material\n"
                      "options \"opt\" end options\n"
                      "camera \"cam\" resolution %d %d focal 2 aperture 1 aspect %.9g\n"
                      "    environment \"Road_sky\" (\"texture\" \"sky_map\")\n"
                      "end camera\n"
                      "instance \"cam_inst\" \"cam\" transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 %.9g 1 end instance\n",
                      reflectivity, reflectivity, reflectivity, W, H, double(W) / H, -CAMERA_Z);
        const std::string text =
            "declare shader color \"mirror\" (color diffuse, scalar reflectivity, color reflectivity_color)\n"
            "end declare\n"
            "declare shader color \"Road_sky\" (color texture \"texture\") end declare\n" +
            ROAD::sky_map_text("sky_map") + line + "object \"ball\" visible shadow\n" + ROAD::ball_trilist(45, 90, true) +
            "end object\n"
            "instance \"ball_inst\" \"ball\" material \"ball_mat\" end instance\n"
            "instgroup \"root\" \"cam_inst\" \"ball_inst\" end instgroup\n"
            "render \"root\" \"cam_inst\" \"opt\"\n";
        const std::string file = write_scene(row, text);
        const Frame gpu = render("gpu_" + row, file, "gpu");
        ASSERT_TRUE(gpu.rendered);
        const Frame bsp = render("bsp_" + row, file, "rt_bsp");
        ASSERT_TRUE(bsp.rendered);
        // The colour a renderer's ray through raster point (px, py) must show, or false.
        auto expected = [&](double px, double py, double out[3], bool* on_ball) {
            const RTI::Ray ray = eye_ray(px, py);
            const Sight sight = look(ray);
            *on_ball = sight.hit;
            double d[3] = {ray.dir[0], ray.dir[1], ray.dir[2]};
            double weight = 1.0;
            if (sight.hit) {
                if (sight.closeness > 0.85)
                    return false;
                const double* n = sight.point;
                const double along = 2.0 * (d[0] * n[0] + d[1] * n[1] + d[2] * n[2]);
                for (int k = 0; k < 3; ++k)
                    d[k] -= along * n[k];
                weight = reflectivity;
            }
            // About the poles every block meets within a few pixels.
            const double up = d[1] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            if (std::fabs(up) > 0.8 || !ROAD::sky_colour(d[0], d[1], d[2], 1.0, out))
                return false;
            for (int k = 0; k < 3; ++k)
                out[k] *= weight;
            return true;
        };
        Plane want = plane(4);
        int on_ball = 0, behind = 0, both = 0, wrong = 0;
        std::set<std::pair<int, int>> blocks;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                double g[3], b[3];
                bool gpu_ball = false, bsp_ball = false;
                const bool gpu_judged = expected(x + 1.0, y + 1.0, g, &gpu_ball);
                const bool bsp_judged = expected(x + 0.5, y + 0.5, b, &bsp_ball);
                if (gpu_judged) {
                    ++(gpu_ball ? on_ball : behind);
                    if (gpu_ball)
                        blocks.insert(std::make_pair(int(g[0] * 1000), int(g[1] * 1000)));
                    for (int k = 0; k < 3; ++k) {
                        want.at(x, y, k) = float(g[k]);
                        if (std::fabs(gpu.colour.at(x, y, k) - g[k]) > 2e-3 && wrong++ < 5)
                            ADD_FAILURE() << "gpu (" << x << ", " << y << ") " << (gpu_ball ? "on" : "beside")
                                          << " the ball, channel " << k << ": " << gpu.colour.at(x, y, k) << ", want " << g[k];
                    }
                    want.at(x, y, 3) = 1;
                    if (gpu_ball && gpu.colour.at(x, y, 3) != 1.0f && wrong++ < 5)
                        ADD_FAILURE() << "gpu (" << x << ", " << y << "): alpha " << gpu.colour.at(x, y, 3);
                }
                if (bsp_judged)
                    for (int k = 0; k < 3; ++k)
                        if (std::fabs(bsp.colour.at(x, y, k) - b[k]) > 2e-3 && wrong++ < 5)
                            ADD_FAILURE() << "rt_bsp (" << x << ", " << y << ") " << (bsp_ball ? "on" : "beside")
                                          << " the ball, channel " << k << ": " << bsp.colour.at(x, y, k) << ", want " << b[k];
                if (gpu_judged && bsp_judged && gpu_ball && bsp_ball) {
                    ++both;
                    for (int k = 0; k < 3; ++k)
                        if (g[k] == b[k] && std::fabs(gpu.colour.at(x, y, k) - bsp.colour.at(x, y, k)) > 2e-3 && wrong++ < 5)
                            ADD_FAILURE() << "(" << x << ", " << y << ") channel " << k << ": gpu " << gpu.colour.at(x, y, k)
                                          << ", rt_bsp " << bsp.colour.at(x, y, k);
                }
            }
        if (wrong > 0)
            keep_images(row, want, gpu.colour);
        EXPECT_EQ(wrong, 0);
        EXPECT_GE(on_ball, 60);
        // The mirror shows more than one block of the sky.
        EXPECT_GE(blocks.size(), 4u);
        EXPECT_GT(behind, W * H / 4);
        EXPECT_GE(both, 40);
    }
}

// A clear glass ball under the sky map through the GPU. Its default surface draws a material's
// transparency as coverage alone (alpha 1 - transparency over what lies behind): it bends no
// ray, so the ball lets the sky along each eye ray through unchanged and leaves no trace of
// itself in the colour, while its front lies in the depth canvas. The ray tracers refract (their own road holds them to Snell's law); here the whole
// view lies inside one block of the sky, so the frame is that block's colour everywhere.
TEST_F(Scene_road_gpu, a_clear_glass_ball_lets_the_sky_map_through_the_gpu_unbent)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    char line[512];
    std::snprintf(line, sizeof line,
                  "material \"ball_mat\" \"glass\" (\"diffuse\" 0 0 0, \"transparency\" 1, \"transparency_color\" 1 1 1, "
                  "\"ior\" 1.5) end material\n"
                  "options \"opt\" end options\n"
                  "camera \"cam\" resolution %d %d focal 2 aperture 1 aspect %.9g\n"
                  "    environment \"Road_sky\" (\"texture\" \"sky_map\")\n"
                  "end camera\n"
                  "instance \"cam_inst\" \"cam\" transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 %.9g 1 end instance\n",
                  W, H, double(W) / H, -CAMERA_Z);
    const std::string text =
        "declare shader color \"glass\" (color diffuse, scalar \"transparency\", color transparency_color, scalar ior)\n"
        "end declare\n"
        "declare shader color \"Road_sky\" (color texture \"texture\") end declare\n" +
        ROAD::sky_map_text("sky_map") + line + "object \"ball\" visible shadow\n" + ROAD::ball_trilist(45, 90, true) +
        "end object\n"
        "instance \"ball_inst\" \"ball\" material \"ball_mat\" end instance\n"
        "instgroup \"root\" \"cam_inst\" \"ball_inst\" end instgroup\n"
        "render \"root\" \"cam_inst\" \"opt\"\n";
    const Frame gpu = render("gpu_glass", write_scene("glass", text), "gpu");
    ASSERT_TRUE(gpu.rendered);
    Plane want = plane(4);
    int on_ball = 0, wrong = 0;
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const RTI::Ray ray = eye_ray(x + 1.0, y + 1.0);
            double sky[3];
            ASSERT_TRUE(ROAD::sky_colour(ray.dir[0], ray.dir[1], ray.dir[2], 1.0, sky));
            // The ball is drawn, into the depth canvas, though its colour does not show.
            const Sight sight = look(ray);
            if (sight.hit && sight.closeness < 0.95) {
                ++on_ball;
                const double front = sight.point[2] - CAMERA_Z;
                if (std::fabs(gpu.depth.at(x, y) - front) > 1e-3 * std::fabs(front) && wrong++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << "): depth " << gpu.depth.at(x, y) << ", the ball's front "
                                  << front;
            }
            for (int k = 0; k < 3; ++k) {
                want.at(x, y, k) = float(sky[k]);
                if (std::fabs(gpu.colour.at(x, y, k) - sky[k]) > 2e-3 && wrong++ < 5)
                    ADD_FAILURE() << "(" << x << ", " << y << ") channel " << k << ": " << gpu.colour.at(x, y, k)
                                  << ", the sky along the eye ray " << sky[k];
            }
            want.at(x, y, 3) = 1;
        }
    if (wrong > 0)
        keep_images("glass", want, gpu.colour);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(on_ball, W * H / 8);
}

INSTANTIATE_TEST_SUITE_P(Scenes, Scene_road_gpu, ::testing::Range(0, int(sizeof(SCENES) / sizeof(SCENES[0]))),
                         [](const ::testing::TestParamInfo<int>& info) { return label(SCENES[info.param].name); });

} // namespace

// Mesa's selection mode makes a result buffer that its context does not free when it is
// destroyed; it is the driver's, not ours.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions()
{
    return "leak:swrast_dri.so\n"
           "leak:libgallium\n";
}
