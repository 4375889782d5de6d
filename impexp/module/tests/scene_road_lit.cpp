// Lit scene files on the road: text scene files of a ball and nothing else, or the binary file
// an assembly exports, are loaded through the import/export module, traversed and rendered by
// a ray tracer into an image target, and every pixel is held against a closed form: a Lambert
// ball under one point light (cosine over distance squared), a white ball under a white sky by
// final gather (the sky's radiance), a mirror and a glass ball under a graded sky (the sky in
// the mirrored and the refracted direction). The materials and lights name shaders whose Korvid
// source the program does not have, so the software render core shades them with the built-ins
// the software-shader loader makes from the traversal's simplified form, the way a host
// renders a scene whose shader sources are not at hand; where the host has the source, the
// shader built from it runs instead. A failing row keeps its expected, rendered and difference
// images.
#include "road_modules.h"
#include "road_scenes.h"
#include "geometry/gap/gap.h"
#include "geometry/triqreg/triqreg.h"
#include "image/core/image.h"
#include "impexp/collada/impdae_importer.h"
#include "impexp/core/impexp.h"
#include "impexp/qvtext/qv_importer.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "raytrace/swrc/swrc_module.h"
#include "scene/assembly/assembly_module.h"
#include "scene/element/camera.h"
#include "scene/element/function.h"
#include "scene/element/instance.h"
#include "db/core/access.h"
#include "scene/traverse/traverse_math.h"
#include "scene/element/group.h"
#include "scene/element/light.h"
#include "scene/assembly/assembly_access.h"
#include "scene/traverse/traverse_access.h"
#include "scene/render/render_target.h"
#include "scene/render/testing/render_world.h"
#include "shaderdb/shaderdb.h"
#include "softshader/loader/software_shader_loader.h"

#include "base/log/testing/log_capture.h"

#include <OpenImageIO/imagebuf.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace QV;

// The render module starts the ray tracers, the software-shader module and, through the
// loader's registration, the loader; the world starts the import/export module, and that one
// the text reader. Each registration comes with its implementation, which nothing here calls,
// so one reference each keeps it linked.
const void* volatile keep_registrations[] = {
    reinterpret_cast<const void*>(&SOFTSHAD::install_software_shader_loader),
};

const double PI = 3.14159265358979323846;
const int SIZE = 64;
// The camera at z = 10 looks down -z; focal 2.5 and aperture 1 give a view 0.4 wide at
// distance 1, so the unit ball about the origin fills the middle half of the image.
const double CAMERA_Z = 10.0, FOCAL = 2.5, APERTURE = 1.0;
// The light's place and strength, and the ball's diffuse colour (each channel its own, so
// that a channel read for another shows).
const double LIGHT[3] = {2.0, 2.0, 3.0};
const double INTENSITY = 4.0;
const double ALBEDO[3] = {0.8, 0.6, 0.4};

struct V3 {
    double x, y, z;
};
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(double s, V3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// A ball scene: its material's diffuse colour, the point light or none, the camera's
// environment (the sky's colour, none when negative) and the final gather rays (none when 0).
// A gathering ball is shaded by its facets' own normals: the gather leaves out the directions
// that a shading normal leaning off its facet puts below the facet.
struct Ball {
    double albedo[3];
    bool light;
    double sky;
    int gather_rays;
    // A mirror of that reflectivity in place of the diffuse material; its sky runs from
    // MIRROR_BOTTOM below to MIRROR_TOP above.
    double mirror = 0.0;
    // A clear glass of that index in place of the diffuse material, under the mirror's sky.
    double glass = 0.0;
    // The diffuse material's shader by that name, its declaration left to the shader source the
    // reader finds on the shader path.
    const char* shader = nullptr;
    double light_at[3] = {LIGHT[0], LIGHT[1], LIGHT[2]};
    double intensity = INTENSITY;
    // An infinite light whose light travels along `sun` in place of the point light.
    bool infinite = false;
};
const double SUN[3] = {-0.48, -0.36, -0.8};
const Ball LIT_BALL = {{ALBEDO[0], ALBEDO[1], ALBEDO[2]}, true, -1.0, 0};
const double MIRROR_TOP[3] = {1.0, 0.5, 0.0}, MIRROR_BOTTOM[3] = {0.0, 0.25, 1.0};

// The text scene of a ball: the material, the light and the sky are declared in the file (the
// program holds no Korvid source for them).
std::string ball_scene(const Ball& ball)
{
    char line[512];
    std::string text = "declare shader color \"Illumination_lambert\" (color diffuse_color, scalar diffuse_scalar)\n"
                       "end declare\n"
                       "declare shader color \"point_light\" (color \"color\", scalar intensity) end declare\n"
                       "declare shader color \"sky\" (color env_color1, color env_color2) end declare\n"
                       "declare shader color \"mirror\" (color diffuse, scalar reflectivity, color reflectivity_color)\n"
                       "end declare\n"
                       "declare shader color \"glass\" (color diffuse, scalar \"transparency\", color transparency_color,\n"
                       "    scalar ior) end declare\n";
    if (ball.glass > 0.0)
        std::snprintf(line, sizeof line,
                      "material \"ball_mat\" \"glass\" (\"diffuse\" 0 0 0, \"transparency\" 1, "
                      "\"transparency_color\" 1 1 1, \"ior\" %.9g) end material\n",
                      ball.glass);
    else if (ball.mirror > 0.0)
        std::snprintf(line, sizeof line,
                      "material \"ball_mat\" \"mirror\" (\"diffuse\" 0 0 0, \"reflectivity\" 1, "
                      "\"reflectivity_color\" %.9g %.9g %.9g) end material\n",
                      ball.mirror, ball.mirror, ball.mirror);
    else
        std::snprintf(line, sizeof line,
                      "material \"ball_mat\" \"%s\" (\"diffuse_color\" %.9g %.9g %.9g, "
                      "\"diffuse_scalar\" 1) end material\n",
                      ball.shader ? ball.shader : "Illumination_lambert", ball.albedo[0], ball.albedo[1], ball.albedo[2]);
    text += line;
    text += "options \"opt\"\n";
    if (ball.gather_rays > 0)
        text += "    finalgather on\n    finalgather accuracy " + std::to_string(ball.gather_rays) + "\n";
    text += "end options\n";
    std::snprintf(line, sizeof line, "camera \"cam\" resolution %d %d focal %.9g aperture %.9g aspect 1\n", SIZE,
                  SIZE, FOCAL, APERTURE);
    text += line;
    // The sky's first colour is its top, the second its bottom.
    if (ball.mirror > 0.0 || ball.glass > 0.0) {
        std::snprintf(line, sizeof line,
                      "    environment \"sky\" (\"env_color1\" %.9g %.9g %.9g, \"env_color2\" %.9g %.9g %.9g)\n",
                      MIRROR_TOP[0], MIRROR_TOP[1], MIRROR_TOP[2], MIRROR_BOTTOM[0], MIRROR_BOTTOM[1], MIRROR_BOTTOM[2]);
        text += line;
    } else if (ball.sky >= 0.0) {
        std::snprintf(line, sizeof line,
                      "    environment \"sky\" (\"env_color1\" %.9g %.9g %.9g, \"env_color2\" %.9g %.9g %.9g)\n",
                      ball.sky, ball.sky, ball.sky, ball.sky, ball.sky, ball.sky);
        text += line;
    }
    std::snprintf(line, sizeof line,
                  "end camera\n"
                  "instance \"cam_inst\" \"cam\" transform 1 0 0 0 0 1 0 0 0 0 1 0 0 0 %.9g 1 end instance\n",
                  -CAMERA_Z);
    text += line;
    text += std::string("object \"ball\" visible shadow") + (ball.gather_rays > 0 ? " finalgather" : "") + "\n" +
            ROAD::ball_trilist(45, 90, ball.gather_rays == 0) + "end object\n";
    text += "instance \"ball_inst\" \"ball\" material \"ball_mat\" end instance\n";
    std::string members = "\"cam_inst\" \"ball_inst\"";
    if (ball.light) {
        if (ball.infinite)
            std::snprintf(line, sizeof line,
                          "light \"lamp\" \"point_light\" (\"color\" 1 1 1, \"intensity\" %.9g) direction %.9g %.9g %.9g "
                          "end light\n"
                          "instance \"lamp_inst\" \"lamp\" end instance\n",
                          ball.intensity, SUN[0], SUN[1], SUN[2]);
        else
        std::snprintf(line, sizeof line,
                      "light \"lamp\" \"point_light\" (\"color\" 1 1 1, \"intensity\" %.9g) origin 0 0 0 end light\n"
                      "instance \"lamp_inst\" \"lamp\" transform 1 0 0 0 0 1 0 0 0 0 1 0 %.9g %.9g %.9g 1 end instance\n",
                      ball.intensity, -ball.light_at[0], -ball.light_at[1], -ball.light_at[2]);
        text += line;
        members += " \"lamp_inst\"";
    }
    text += "instgroup \"root\" " + members + " end instgroup\n"
            "render \"root\" \"cam_inst\" \"opt\"\n";
    return text;
}

// The mirror's sky in the direction d.
double sky(V3 d, int k)
{
    const double t = (d.y / std::sqrt(dot(d, d)) + 1.0) * 0.5;
    return (1.0 - t) * MIRROR_BOTTOM[k] + t * MIRROR_TOP[k];
}

// Snell's law: the unit direction d passing a surface of unit normal n (facing d's origin) from
// index 1 to index eta x 1 gets its new direction, and the share of it the surface lets through
// (Fresnel's for unpolarised light). No share under total internal reflection.
double pass(V3 d, V3 n, double eta, V3* out)
{
    const double ci = -dot(d, n);
    const double k = 1.0 - eta * eta * (1.0 - ci * ci);
    if (k <= 0.0)
        return 0.0;
    const double ct = std::sqrt(k);
    *out = eta * d + (eta * ci - ct) * n;
    const double rs = (eta * ci - ct) / (eta * ci + ct), rp = (ci - eta * ct) / (ci + eta * ct);
    return 1.0 - 0.5 * (rs * rs + rp * rp);
}

// What the camera sees through raster point (x, y), counted from the bottom left: the point of
// the unit ball the ray meets and how near the ray passes the ball's outline (its distance from
// the centre over the radius, above 1 for a miss).
struct Sight {
    bool hit = false;
    V3 point{0, 0, 0};
    V3 direction{0, 0, -1};
    double closeness = 0.0;
};

Sight look(double x, double y)
{
    const double a = APERTURE / FOCAL;
    const V3 origin{0, 0, CAMERA_Z};
    V3 d{-0.5 * a + x * a / SIZE, -0.5 * a + y * a / SIZE, -1.0};
    d = (1.0 / std::sqrt(dot(d, d))) * d;
    const double along = -dot(origin, d);
    const V3 nearest = origin + along * d;
    Sight sight;
    sight.direction = d;
    sight.closeness = std::sqrt(dot(nearest, nearest));
    if (sight.closeness < 1.0) {
        sight.hit = true;
        sight.point = origin + (along - std::sqrt(1.0 - sight.closeness * sight.closeness)) * d;
    }
    return sight;
}

// The renderers' closed forms at a point of the ball (its normal is the point), per channel:
// the software render core's Lambert radiance albedo / pi x I cos / d^2; the real-time ray
// tracer's lights do not fall off with distance (it attenuates only within a start and stop
// distance a light names) and its diffuse term carries no 1 / pi: albedo x I cos.
enum Law { INVERSE_SQUARE_OVER_PI, COSINE_ONLY };

double lit(Law law, V3 p, int channel, double* cosine, const Ball& ball = LIT_BALL)
{
    const V3 to_light = ball.infinite ? V3{-SUN[0], -SUN[1], -SUN[2]}
                                      : V3{ball.light_at[0], ball.light_at[1], ball.light_at[2]} - p;
    // An infinite light does not fall off.
    const double d2 = ball.infinite ? 1.0 : dot(to_light, to_light);
    *cosine = dot(p, to_light) / std::sqrt(d2);
    if (*cosine <= 0.0)
        return 0.0;
    return law == INVERSE_SQUARE_OVER_PI ? ball.albedo[channel] / PI * ball.intensity * *cosine / d2
                                         : ball.albedo[channel] * ball.intensity * *cosine;
}

void write_image(const std::string& file, const std::vector<float>& rgba)
{
    // The first row of a picture file is the image's top.
    std::vector<float> rows(rgba.size());
    for (int y = 0; y < SIZE; ++y)
        std::copy(rgba.begin() + std::ptrdiff_t(y) * SIZE * 4, rgba.begin() + std::ptrdiff_t(y + 1) * SIZE * 4,
                  rows.begin() + std::ptrdiff_t(SIZE - 1 - y) * SIZE * 4);
    OIIO::ImageBuf image(OIIO::ImageSpec(SIZE, SIZE, 4, OIIO::TypeDesc::FLOAT), rows.data());
    const std::string temporary = file + ".part.exr";
    if (image.write(temporary))
        std::rename(temporary.c_str(), file.c_str());
}

class Scene_road_lit : public ::testing::Test {
protected:
    Scene_road_lit() : log(0xFFF)
    {
        EXPECT_TRUE(ROAD::road_modules_linked());
        for (const void* registration : keep_registrations)
            EXPECT_NE(registration, nullptr);
        folder = ::testing::TempDir() + "scene_road_lit_" + std::to_string(::getpid());
        ::mkdir(folder.c_str(), 0700);
    }
    ~Scene_road_lit() override
    {
        // With the shaders built there.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string write_scene(const std::string& name, const std::string& text)
    {
        files.push_back(folder + "/" + name);
        std::ofstream(files.back()) << text;
        return files.back();
    }
    // The frame of the file's scene by that renderer, pixel rows from the bottom.
    std::vector<float> render(const std::string& file, const std::string& name, const std::string& renderer)
    {
        std::vector<float> pixels;
        // A renderer the program does not have would be stood in for by another.
        EXPECT_EQ(world.module()->get_plugins().count(renderer), 1u) << renderer << "\n" << log.all_text();
        if (world.module()->get_plugins().count(renderer) != 1)
            return pixels;
        const DB::Tag scene = world.load_file(name, file, renderer);
        last_scene = scene;
        EXPECT_TRUE(scene.is_valid()) << log.all_text();
        if (!scene.is_valid())
            return pixels;
        RENDER::Image_render_target image(SIZE, SIZE, ATTR::TYPE_COLOR);
        EXPECT_TRUE(world.module()->render(world.transaction(), name, world.camera_instance(), &image))
            << log.all_text();
        const IMAGE::Canvas* canvas = image.get_canvas(0);
        const IMAGE::Tile* tile = canvas ? canvas->get_tile(0, 0, 0) : nullptr;
        EXPECT_NE(tile, nullptr);
        if (!tile)
            return pixels;
        pixels.resize(std::size_t(SIZE) * SIZE * 4);
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
                tile->get_pixel(x, y, &pixels[(std::size_t(y) * SIZE + std::size_t(x)) * 4]);
        return pixels;
    }
    // The function element of the traversed scene with an input of that name (the members of
    // an assembly answer no name lookup).
    DB::Tag function_with_input(DB::Tag scene, const char* input)
    {
        DB::Transaction* t = world.transaction();
        const TRAVERSE::Access_scene access(scene, t);
        for (std::uint32_t i = 1; i < access.get_scene().m_functions.m_count; ++i) {
            const TRAVERSE::Leaf_func* leaf = access.function_ptr(TRAVERSE::Leaf_id(TRAVERSE::Leaf_id::TOP_LEVEL, i));
            if (!leaf || t->get_class_id(leaf->m_function) != FUNCTION::Function::CLASS_ID)
                continue;
            const DB::Access<FUNCTION::Function> function(leaf->m_function, t);
            if (function.get_ptr() && function->get_input().lookup(input))
                return leaf->m_function;
        }
        return DB::Tag();
    }
    // The instance of the assembly's root group that places a light.
    DB::Tag light_instance(const std::string& name)
    {
        DB::Transaction* t = world.transaction();
        const ASSEMBLY::Access_assembly assembly(name.c_str(), t);
        if (!assembly.is_valid())
            return DB::Tag();
        const DB::Access<GROUP::Group> root(assembly.get_root(), t);
        for (unsigned i = 0; root.get_ptr() && i < root->count(); ++i) {
            if (t->get_class_id(root->get(i)) != INSTANCE::Instance::CLASS_ID)
                continue;
            const DB::Access<INSTANCE::Instance> placed(root->get(i), t);
            if (placed.get_ptr() && t->get_class_id(placed->get_item()) == LIGHT::Light::CLASS_ID)
                return root->get(i);
        }
        return DB::Tag();
    }

    // Another frame of an assembly already loaded, after its scene was brought up to date.
    std::vector<float> render_again(const std::string& name)
    {
        std::vector<float> pixels(std::size_t(SIZE) * SIZE * 4);
        RENDER::Image_render_target image(SIZE, SIZE, ATTR::TYPE_COLOR);
        EXPECT_TRUE(world.module()->render(world.transaction(), name, world.camera_instance(), &image))
            << log.all_text();
        const IMAGE::Tile* tile = image.get_canvas(0) ? image.get_canvas(0)->get_tile(0, 0, 0) : nullptr;
        EXPECT_NE(tile, nullptr);
        if (!tile)
            return std::vector<float>();
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x)
                tile->get_pixel(x, y, &pixels[(std::size_t(y) * SIZE + std::size_t(x)) * 4]);
        return pixels;
    }
    // Keeps the three images of a failed row beside the test's output.
    void keep_images(const std::string& row, const std::vector<float>& expected, const std::vector<float>& got)
    {
        std::vector<float> difference(got.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            difference[i] = i % 4 == 3 ? 1.0f : std::fabs(got[i] - expected[i]);
        const std::string stem = ::testing::TempDir() + "scene_road_lit_" + row + "_";
        write_image(stem + "expected.exr", expected);
        write_image(stem + "got.exr", got);
        write_image(stem + "difference.exr", difference);
        ADD_FAILURE() << "images kept as " << stem << "{expected,got,difference}.exr";
    }

    // One judged pixel against its expected value: coverage exactly, each colour channel within
    // the tolerance. A pixel that differs counts in *wrong; the first five are reported.
    static void judge(int x, int y, const float* g, const float* e, double tolerance, const char* wanted, int* wrong)
    {
        bool same = g[3] == e[3];
        for (int k = 0; k < 3; ++k)
            same = same && std::fabs(g[k] - e[k]) <= tolerance;
        if (!same && (*wrong)++ < 5)
            ADD_FAILURE() << "(" << x << ", " << y << ") is " << g[0] << " " << g[1] << " " << g[2] << " " << g[3]
                          << ", " << wanted << " " << e[0] << " " << e[1] << " " << e[2] << " " << e[3];
    }
    // A row with pixels wrong keeps its images and shows its log.
    void keep_if_wrong(int wrong, const std::string& row, const std::vector<float>& expected,
                       const std::vector<float>& got)
    {
        if (wrong == 0)
            return;
        keep_images(row, expected, got);
        std::printf("%s\n", log.all_text().c_str());
    }

    // Every pixel of the lit ball against the renderer's closed form, within that share of the
    // brightest closed-form value; offset is where the renderer traces through a pixel: its
    // centre (0.5) or its corner (0).
    void expect_lit_ball(const std::string& name, const std::vector<float>& got, Law law, double tolerance,
                         double offset, const Ball& ball = LIT_BALL)
    {
        ASSERT_EQ(got.size(), std::size_t(SIZE) * SIZE * 4);
        std::vector<float> expected(got.size(), 0.0f);
        double brightest = 0.0;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                const Sight sight = look(x + offset, y + offset);
                if (!sight.hit)
                    continue;
                double cosine = 0.0;
                for (int k = 0; k < 3; ++k) {
                    const double want = lit(law, sight.point, k, &cosine, ball);
                    expected[(std::size_t(y) * SIZE + std::size_t(x)) * 4 + std::size_t(k)] = float(want);
                    brightest = std::fmax(brightest, want);
                }
                expected[(std::size_t(y) * SIZE + std::size_t(x)) * 4 + 3] = 1.0f;
            }
        EXPECT_GT(brightest, 0.0);
        int judged = 0, lit_pixels = 0, wrong = 0;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                const Sight sight = look(x + offset, y + offset);
                if (std::fabs(sight.closeness - 1.0) < 0.03)
                    continue;
                double cosine = 0.0;
                if (sight.hit) {
                    lit(law, sight.point, 0, &cosine, ball);
                    if (std::fabs(cosine) < std::sin(3.0 * PI / 180.0))
                        continue;
                }
                ++judged;
                lit_pixels += cosine > 0.0;
                const float* g = &got[(std::size_t(y) * SIZE + std::size_t(x)) * 4];
                const float* e = &expected[(std::size_t(y) * SIZE + std::size_t(x)) * 4];
                judge(x, y, g, e, tolerance * brightest, "the closed form", &wrong);
            }
        EXPECT_GT(judged, SIZE * SIZE * 3 / 4);
        EXPECT_GT(lit_pixels, 300);
        keep_if_wrong(wrong, name, expected, got);
    }

    LOG::TESTING::Log_capture log;
    RENDER::TESTING::Render_world world;
    // The traversed scene of the last file render loaded.
    DB::Tag last_scene;
    std::string folder;
    std::vector<std::string> files;
};

// A Lambert surface in Korvid: the radiance albedo / pi x the light each light sends.
const char* const LAMBERT_SOURCE = R"(
shader Road_lambert {
    input:
        Color diffuse_color = Color(1.0, 1.0, 1.0, 1.0);
        float diffuse_scalar = 1.0;
    output:
        Color result;
    void main()
    {
        float3 n = normalize(normal);
        Color sum = Color(0.0, 0.0, 0.0, 0.0);
        Light_iterator li;
        foreach (li) { sum += li.contribution * max(li.dot_nl, 0.0); }
        Color c = diffuse_color * sum * (diffuse_scalar * 0.318309886);
        result = Color(c.r, c.g, c.b, 1.0);
    }
};
)";

// Where the host has the material's Korvid source on its shader path, the text reader takes the
// declaration from it, and the software render core runs the shader built from it: a plug-in
// compiled, loaded and run on the function leaf's values, which gives the same closed form as
// the built-in Lambert.
TEST_F(Scene_road_lit, a_ball_whose_shader_source_is_at_hand_runs_the_built_shader)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    write_scene("Road_lambert.kvd", LAMBERT_SOURCE);
    SYSTEM::Access_module<SHADERDB::Shaderdb_module> shaders;
    ASSERT_NE(shaders.get(), nullptr);
    shaders->set_shader_path(folder.c_str());
    // As a host configures the build of shaders before it renders.
    world.module()->set_use_llvm(false);
    world.module()->set_etc_korvid_directory(VESK_RUNTIME_INCLUDE_DIR);
    world.module()->set_temp_directory(folder.c_str());
    world.module()->set_cplusplus_compiler("g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1");
    Ball ball = LIT_BALL;
    ball.shader = "Road_lambert";
    const std::vector<float> got = render(write_scene("built_ball.qv", ball_scene(ball)), "built", "rt_bsp");
    EXPECT_FALSE(log.contains("No Korvid source for declaration of shader 'Road_lambert'")) << log.all_text();
    EXPECT_EQ(log.count(LOG::SEV_DEBUG, "compiling: "), 1) << log.all_text();
    expect_lit_ball("built_rt_bsp", got, INVERSE_SQUARE_OVER_PI, 0.01, 0.5);
}

// Every pixel of the ball lit by a point light, or by an infinite one (which does not fall off),
// against its renderer's closed form, within a share of the brightest value of the image (the
// mesh's 45 by 90 facets stand off the sphere by 7e-4 and its interpolated normals lean by less
// than that). Not judged: pixels whose ray passes within 3 % of the outline (a pixel's corner
// and its centre see different things there), and points within 3 degrees of the shadow line (a
// facet there may shadow its neighbour). Missed pixels must be black with alpha 0, hits opaque.
TEST_F(Scene_road_lit, a_lambert_ball_under_one_light_shows_its_closed_form)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    const std::string text = write_scene("lit_ball.qv", ball_scene(LIT_BALL));
    Ball sunlit = LIT_BALL;
    sunlit.infinite = true;
    sunlit.intensity = 1.0;
    const std::string sun = write_scene("sunlit_ball.qv", ball_scene(sunlit));
    // The same scene as the binary file its assembly exports.
    ASSERT_TRUE(world.load_file("lit_text", text, "").is_valid()) << log.all_text();
    ASSEMBLY::Assembly_module* assembly = ASSEMBLY::Assembly_module::get_module_instance();
    ASSERT_NE(assembly, nullptr);
    files.push_back(folder + "/lit_ball.qvb");
    const std::string binary = files.back();
    ASSERT_TRUE(assembly->assembly_export(world.transaction(), "lit_text", binary.c_str())) << log.all_text();
    struct Row {
        const char* name;
        const std::string& file;
        const char* renderer;
        Law law;
        // Of the brightest closed-form value.
        double tolerance;
        // Where the renderer traces through a pixel: its centre (0.5) or its corner (0).
        double offset;
        const Ball& ball;
    } const rows[] = {
        {"text_rt_bsp", text, "rt_bsp", INVERSE_SQUARE_OVER_PI, 0.01, 0.5, LIT_BALL},
        {"text_rt_rt", text, "rt_rt", COSINE_ONLY, 0.01, 0.0, LIT_BALL},
        {"binary_rt_bsp", binary, "rt_bsp", INVERSE_SQUARE_OVER_PI, 0.01, 0.5, LIT_BALL},
        {"binary_rt_rt", binary, "rt_rt", COSINE_ONLY, 0.01, 0.0, LIT_BALL},
        {"infinite_rt_bsp", sun, "rt_bsp", INVERSE_SQUARE_OVER_PI, 0.01, 0.5, sunlit},
        {"infinite_rt_rt", sun, "rt_rt", COSINE_ONLY, 0.01, 0.0, sunlit},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        const std::vector<float> got = render(row.file, row.name, row.renderer);
        expect_lit_ball(row.name, got, row.law, row.tolerance, row.offset, row.ball);
    }
}

// The furnace: a white Lambert ball under a white sky, no light, lit only by what its final
// gather rays bring back, shows the sky's radiance wherever the camera sees it (the estimate of
// a uniform sky has no noise: every gather ray sees the same radiance); past its outline the
// camera sees the sky itself, with alpha 0. Without final gather the ball is black.
TEST_F(Scene_road_lit, a_white_ball_under_a_white_sky_shows_the_sky_by_final_gather)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    struct Row {
        const char* name;
        int gather_rays;
        double sky;
    } const rows[] = {{"one_ray", 1, 1.0}, {"sixteen_rays", 16, 1.0}, {"dim_sky", 16, 0.25}, {"no_gather", 0, 1.0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        const Ball ball = {{1.0, 1.0, 1.0}, false, row.sky, row.gather_rays};
        const std::string file = write_scene(std::string("furnace_") + row.name + ".qv", ball_scene(ball));
        const std::vector<float> got = render(file, std::string("furnace_") + row.name, "rt_bsp");
        ASSERT_EQ(got.size(), std::size_t(SIZE) * SIZE * 4);
        std::vector<float> expected(got.size(), 0.0f);
        int judged = 0, on_ball = 0, wrong = 0;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                const Sight sight = look(x + 0.5, y + 0.5);
                float* e = &expected[(std::size_t(y) * SIZE + std::size_t(x)) * 4];
                const float ball_value = row.gather_rays > 0 ? float(row.sky) : 0.0f;
                for (int k = 0; k < 3; ++k)
                    e[k] = sight.hit ? ball_value : float(row.sky);
                e[3] = sight.hit ? 1.0f : 0.0f;
                if (std::fabs(sight.closeness - 1.0) < 0.03)
                    continue;
                ++judged;
                on_ball += sight.hit;
                const float* g = &got[(std::size_t(y) * SIZE + std::size_t(x)) * 4];
                judge(x, y, g, e, 1e-3f, "wanted", &wrong);
            }
        EXPECT_GT(judged, SIZE * SIZE * 3 / 4);
        EXPECT_GT(on_ball, 600);
        keep_if_wrong(wrong, std::string("furnace_") + row.name, expected, got);
    }
}

// A mirror ball under a sky that runs from one colour below to another above: each pixel shows
// the sky in the direction its ray leaves the ball, mirrored about the sphere's normal there,
// times the mirror's reflectivity; the middle of the image looks straight back. Judged within
// 0.5 % of the sky's span (the facets' interpolated normals lean by up to 1e-3, and a
// reflected direction turns twice as fast as the normal); pixels within 3 % of the outline,
// where the reflection turns fastest, are not judged.
TEST_F(Scene_road_lit, a_mirror_ball_shows_the_sky_in_the_mirrored_direction)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    for (double reflectivity : {1.0, 0.5}) {
        SCOPED_TRACE(reflectivity);
        log.clear();
        Ball ball = {{0.0, 0.0, 0.0}, false, -1.0, 0};
        ball.mirror = reflectivity;
        const std::string name = "mirror_" + std::to_string(int(reflectivity * 100));
        const std::vector<float> got = render(write_scene(name + ".qv", ball_scene(ball)), name, "rt_bsp");
        ASSERT_EQ(got.size(), std::size_t(SIZE) * SIZE * 4);
        std::vector<float> expected(got.size(), 0.0f);
        int judged = 0, on_ball = 0, wrong = 0;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                const Sight sight = look(x + 0.5, y + 0.5);
                const V3 n = sight.point;
                const V3 mirrored = sight.direction - (2.0 * dot(sight.direction, n)) * n;
                float* e = &expected[(std::size_t(y) * SIZE + std::size_t(x)) * 4];
                for (int k = 0; k < 3; ++k)
                    e[k] = float(sight.hit ? reflectivity * sky(mirrored, k) : sky(sight.direction, k));
                e[3] = sight.hit ? 1.0f : 0.0f;
                if (std::fabs(sight.closeness - 1.0) < 0.03)
                    continue;
                ++judged;
                on_ball += sight.hit;
                const float* g = &got[(std::size_t(y) * SIZE + std::size_t(x)) * 4];
                judge(x, y, g, e, 0.005f, "wanted", &wrong);
            }
        EXPECT_GT(judged, SIZE * SIZE * 3 / 4);
        EXPECT_GT(on_ball, 600);
        // The four pixels about the centre lean off the camera's axis each its own way: together
        // they look straight back, at the sky's middle.
        for (int k = 0; k < 3; ++k) {
            double centre = 0.0;
            for (int y = SIZE / 2 - 1; y <= SIZE / 2; ++y)
                for (int x = SIZE / 2 - 1; x <= SIZE / 2; ++x)
                    centre += 0.25 * got[(std::size_t(y) * SIZE + std::size_t(x)) * 4 + std::size_t(k)];
            EXPECT_NEAR(centre, reflectivity * 0.5 * (MIRROR_TOP[k] + MIRROR_BOTTOM[k]), 0.005) << "channel " << k;
        }
        keep_if_wrong(wrong, name, expected, got);
    }
}

// A glass ball under the same sky: each pixel's ray bends into the ball by Snell's law, out of
// it again on the far side, and shows the sky in the direction it leaves, times the share of it
// the two surfaces let through by Fresnel's law. Judged within 1 % of the sky's span (the ray
// meets two leaning normals and bends at each); pixels whose ray passes within 3 % of the
// outline are not judged.
TEST_F(Scene_road_lit, a_glass_ball_shows_the_sky_where_snells_law_sends_each_ray)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    for (double ior : {1.5, 1.2}) {
        SCOPED_TRACE(ior);
        log.clear();
        Ball ball = {{0.0, 0.0, 0.0}, false, -1.0, 0};
        ball.glass = ior;
        const std::string name = "glass_" + std::to_string(int(ior * 100));
        const std::vector<float> got = render(write_scene(name + ".qv", ball_scene(ball)), name, "rt_bsp");
        ASSERT_EQ(got.size(), std::size_t(SIZE) * SIZE * 4);
        std::vector<float> expected(got.size(), 0.0f);
        int judged = 0, on_ball = 0, wrong = 0;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                const Sight sight = look(x + 0.5, y + 0.5);
                float* e = &expected[(std::size_t(y) * SIZE + std::size_t(x)) * 4];
                V3 inside{0, 0, 0}, out{0, 0, 0};
                double through = 0.0;
                if (sight.hit) {
                    through = pass(sight.direction, sight.point, 1.0 / ior, &inside);
                    // The far side of the unit ball along the bent ray, its normal facing in.
                    const V3 far = sight.point + (-2.0 * dot(sight.point, inside)) * inside;
                    through *= pass(inside, -1.0 * far, ior, &out);
                }
                for (int k = 0; k < 3; ++k)
                    e[k] = float(sight.hit ? through * sky(out, k) : sky(sight.direction, k));
                e[3] = sight.hit ? 1.0f : 0.0f;
                if (std::fabs(sight.closeness - 1.0) < 0.03)
                    continue;
                ++judged;
                on_ball += sight.hit;
                const float* g = &got[(std::size_t(y) * SIZE + std::size_t(x)) * 4];
                judge(x, y, g, e, 0.01f, "wanted", &wrong);
            }
        EXPECT_GT(judged, SIZE * SIZE * 3 / 4);
        EXPECT_GT(on_ball, 600);
        keep_if_wrong(wrong, name, expected, got);
    }
}

// Edits of a loaded scene between frames: the host brings the traversed scene up to date and
// renders again. Each frame shows the closed form of the edited scene, the same image a fresh
// load of the edited scene file gives.
TEST_F(Scene_road_lit, an_edited_scene_brought_up_to_date_renders_as_a_fresh_load_of_it)
{
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    enum Edit { MATERIAL_COLOUR, LIGHT_PLACE, LIGHT_STRENGTH };
    struct Row {
        const char* name;
        Edit edit;
    } const rows[] = {{"material_colour", MATERIAL_COLOUR}, {"light_place", LIGHT_PLACE}, {"light_strength", LIGHT_STRENGTH}};
    const std::string file = write_scene("edited_ball.qv", ball_scene(LIT_BALL));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        const std::string name = std::string("edited_") + row.name;
        // A first frame makes the shaders the edit must replace.
        expect_lit_ball(name + "_before", render(file, name, "rt_bsp"), INVERSE_SQUARE_OVER_PI, 0.01, 0.5);
        DB::Transaction* t = world.transaction();
        Ball edited = LIT_BALL;
        switch (row.edit) {
        case MATERIAL_COLOUR: {
            const double colour[3] = {0.3, 0.5, 0.7};
            std::copy(colour, colour + 3, edited.albedo);
            DB::Edit<FUNCTION::Function> function(function_with_input(last_scene, "diffuse_color"), t);
            ATTR::Attribute* input = function.get_ptr() ? const_cast<ATTR::Attribute*>(
                                                              function->get_input().lookup("diffuse_color"))
                                                        : nullptr;
            ASSERT_NE(input, nullptr) << log.all_text();
            const float rgba[4] = {0.3f, 0.5f, 0.7f, 1.0f};
            std::memcpy(input->set_values(0), rgba, sizeof rgba);
            break;
        }
        case LIGHT_PLACE: {
            const double at[3] = {-2.0, 1.0, 3.0};
            std::copy(at, at + 3, edited.light_at);
            DB::Edit<INSTANCE::Instance> lamp(light_instance(name), t);
            ASSERT_NE(lamp.get_ptr(), nullptr) << log.all_text();
            TRAVERSE::Matrix4d to_lamp = TRAVERSE::Matrix4d::identity();
            for (int k = 0; k < 3; ++k)
                to_lamp(3, k) = -at[k];
            lamp->set_transform(to_lamp);
            break;
        }
        case LIGHT_STRENGTH: {
            edited.intensity = 2.0;
            DB::Edit<FUNCTION::Function> function(function_with_input(last_scene, "intensity"), t);
            ATTR::Attribute* input = function.get_ptr() ? const_cast<ATTR::Attribute*>(
                                                              function->get_input().lookup("intensity"))
                                                        : nullptr;
            ASSERT_NE(input, nullptr) << log.all_text();
            const float intensity = 2.0f;
            std::memcpy(input->set_values(0), &intensity, sizeof intensity);
            break;
        }
        }
        ASSERT_TRUE(world.traverse_again(name).is_valid()) << log.all_text();
        std::vector<float> updated = render_again(name);
        expect_lit_ball(name, updated, INVERSE_SQUARE_OVER_PI, 0.01, 0.5, edited);
        const std::vector<float> fresh =
            render(write_scene(name + ".qv", ball_scene(edited)), name + "_fresh", "rt_bsp");
        ASSERT_EQ(fresh.size(), updated.size());
        int different = 0;
        for (std::size_t i = 0; i < fresh.size(); ++i)
            different += std::fabs(fresh[i] - updated[i]) > 1e-6f;
        EXPECT_EQ(different, 0);
    }
}


// The lit ball as a COLLADA document: the same rings of vertices with the sphere's normals, a
// common-profile lambert effect of the ball's colour, a point light of colour 1 whose FCOLLADA
// intensity is the light's strength, and a camera whose horizontal field of view matches the
// text scene's focal length and aperture.
// The COLLADA importer's registration comes with its module, which nothing else here names.
const void* volatile keep_collada = &COLLADA::Impdae_module_impl::s_module_ptr;

std::string ball_collada(int rings, int segments)
{
    std::vector<V3> points{{0, 1, 0}};
    for (int i = 1; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const double theta = PI * i / rings, phi = 2 * PI * (j + 0.5) / segments;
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
    char number[64];
    std::string coordinates;
    for (const V3& p : points) {
        std::snprintf(number, sizeof number, " %.9g %.9g %.9g", p.x, p.y, p.z);
        coordinates += number;
    }
    std::string corners;
    // Each corner names its position and its normal, which are the same point.
    for (int index : triangles)
        corners += " " + std::to_string(index) + " " + std::to_string(index);
    const std::string n = std::to_string(points.size());
    const auto source = [&](const char* id) {
        return std::string("<source id=\"") + id + "\"><float_array id=\"" + id + "_a\" count=\"" +
               std::to_string(points.size() * 3) + "\">" + coordinates + "</float_array><technique_common>" +
               "<accessor source=\"#" + id + "_a\" count=\"" + n + "\" stride=\"3\"><param name=\"X\" " +
               "type=\"float\"/><param name=\"Y\" type=\"float\"/><param name=\"Z\" type=\"float\"/></accessor>" +
               "</technique_common></source>";
    };
    char lamp[512], camera[512], colour[128];
    std::snprintf(colour, sizeof colour, "%.9g %.9g %.9g 1", ALBEDO[0], ALBEDO[1], ALBEDO[2]);
    std::snprintf(lamp, sizeof lamp,
                  "<light id=\"lamp\"><technique_common><point><color>1 1 1</color></point></technique_common>"
                  "<extra><technique profile=\"FCOLLADA\"><intensity>%.9g</intensity></technique></extra></light>",
                  INTENSITY);
    std::snprintf(camera, sizeof camera,
                  "<camera id=\"cam\"><optics><technique_common><perspective><xfov>%.9g</xfov>"
                  "<aspect_ratio>1</aspect_ratio><znear>0.1</znear><zfar>100</zfar></perspective>"
                  "</technique_common></optics></camera>",
                  2.0 * std::atan(0.5 * APERTURE / FOCAL) * 180.0 / PI);
    char places[512];
    std::snprintf(places, sizeof places,
                  "<node id=\"cam_node\"><translate>0 0 %.9g</translate><instance_camera url=\"#cam\"/></node>"
                  "<node id=\"lamp_node\"><translate>%.9g %.9g %.9g</translate><instance_light url=\"#lamp\"/></node>",
                  CAMERA_Z, LIGHT[0], LIGHT[1], LIGHT[2]);
    return std::string("<?xml version=\"1.0\"?>\n<COLLADA xmlns=\"http://www.collada.org/2005/11/COLLADASchema\" "
                       "version=\"1.4.1\">\n") +
           "<library_cameras>" + camera + "</library_cameras>\n<library_lights>" + lamp + "</library_lights>\n" +
           "<library_effects><effect id=\"ball_fx\"><profile_COMMON><technique sid=\"common\"><lambert>"
           "<diffuse><color>" + colour + "</color></diffuse></lambert></technique></profile_COMMON></effect>"
           "</library_effects>\n"
           "<library_materials><material id=\"ball_mat\"><instance_effect url=\"#ball_fx\"/></material>"
           "</library_materials>\n"
           "<library_geometries><geometry id=\"ball\"><mesh>" + source("pos") + source("nor") +
           "<vertices id=\"ball_v\"><input semantic=\"POSITION\" source=\"#pos\"/></vertices>"
           "<triangles material=\"surface\" count=\"" + std::to_string(triangles.size() / 3) + "\">"
           "<input semantic=\"VERTEX\" source=\"#ball_v\" offset=\"0\"/>"
           "<input semantic=\"NORMAL\" source=\"#nor\" offset=\"1\"/><p>" + corners + "</p></triangles>"
           "</mesh></geometry></library_geometries>\n"
           "<library_visual_scenes><visual_scene id=\"world\">" + places +
           "<node id=\"ball_node\"><instance_geometry url=\"#ball\"><bind_material><technique_common>"
           "<instance_material symbol=\"surface\" target=\"#ball_mat\"/></technique_common></bind_material>"
           "</instance_geometry></node></visual_scene></library_visual_scenes>\n"
           "<scene><instance_visual_scene url=\"#world\"/></scene>\n</COLLADA>\n";
}

// A COLLADA document of the lit ball: its mesh is visible, its lambert effect and its light
// take their declarations from the files an installation delivers on its shader path, and the
// software render core runs the shaders built from those sources: COLLADA's lambert (no 1 / pi)
// under a light whose colour, scaled by its intensity, does not fall off with distance. The
// real-time ray tracer's own closed form is the same one.
TEST_F(Scene_road_lit, a_collada_ball_under_its_point_light_shows_its_closed_form)
{
    EXPECT_NE(keep_collada, nullptr);
    ASSERT_TRUE(world.is_running() && world.start(false)) << log.all_text();
    SYSTEM::Access_module<SHADERDB::Shaderdb_module> shaders;
    ASSERT_NE(shaders.get(), nullptr);
    shaders->set_shader_path(VESK_SHADER_DIR);
    world.module()->set_use_llvm(false);
    world.module()->set_etc_korvid_directory(VESK_RUNTIME_INCLUDE_DIR);
    world.module()->set_temp_directory(folder.c_str());
    world.module()->set_cplusplus_compiler("g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1");
    const std::string file = write_scene("lit_ball.dae", ball_collada(45, 90));
    struct Row {
        const char* name;
        const char* renderer;
        // Where the renderer traces through a pixel: its centre (0.5) or its corner (0).
        double offset;
        // The shaders built for the row (once per process).
        int compiled;
    } const rows[] = {
        {"collada_rt_bsp", "rt_bsp", 0.5, 2},
        {"collada_rt_rt", "rt_rt", 0.0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        // A COLLADA camera names no picture size: the host gives it its target's, as here.
        const DB::Tag scene = world.load_file(row.name, file, row.renderer);
        ASSERT_TRUE(scene.is_valid()) << log.all_text();
        {
            DB::Transaction* t = world.transaction();
            const DB::Access<INSTANCE::Instance> placed(world.camera_instance(), t);
            ASSERT_NE(placed.get_ptr(), nullptr);
            DB::Edit<CAMERA::Camera> camera(placed->get_item(), t);
            ASSERT_NE(camera.get_ptr(), nullptr);
            camera->set_resolution_x(SIZE);
            camera->set_resolution_y(SIZE);
        }
        ASSERT_TRUE(world.traverse_again(row.name).is_valid()) << log.all_text();
        const std::vector<float> got = render_again(row.name);
        EXPECT_FALSE(log.contains("will be ignored due to missing effect")) << log.all_text();
        // The effect's shader and the light's, each built once.
        EXPECT_EQ(log.count(LOG::SEV_DEBUG, "compiling: "), row.compiled) << log.all_text();
        expect_lit_ball(row.name, got, COSINE_ONLY, 0.01, row.offset);
    }
}

} // namespace
