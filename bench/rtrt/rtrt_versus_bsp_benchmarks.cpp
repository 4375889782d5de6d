// A whole "rt_rt" frame against a whole "rt_bsp" frame of the same direct-lit scene file: a
// ball standing on a ground plane, Lambert materials, an infinite light whose shadow of the
// ball falls on the ground, read by the text importer, traversed and rendered through the
// render module into a 512 × 512 colour target by each ray tracer in turn. Both run their
// tiles on the scheduler's workers; the first frame of each, which builds its tree, is left
// out. The argument is the ball's ring count; it has about 4 · rings² triangles.
#include "base/log/log.h"
#include "bench/ratio_reporter.h"
#include "geometry/gap/gap.h"
#include "geometry/triqreg/triqreg.h"
#include "impexp/core/impexp.h"
#include "impexp/qvtext/qv_importer.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "raytrace/swrc/swrc_module.h"
#include "scene/render/testing/named_target.h"
#include "scene/render/testing/render_world.h"
#include "softshader/loader/software_shader_loader.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QV;

const int SIZE = 512;

// The modules the render module and the importer start by their registered names, kept linked.
const void* volatile keep_registrations[] = {
    reinterpret_cast<const void*>(&SWRC::Swrc_module::get_registration_name),
    reinterpret_cast<const void*>(&RTRT::Rtrt_module::get_registration_name),
    reinterpret_cast<const void*>(&GAP::Gap_module::get_instance),
    reinterpret_cast<const void*>(&TRIQREG::Triqreg_module::get_instance),
    reinterpret_cast<const void*>(&IMPEXP::Impexp_module::get_instance),
    reinterpret_cast<const void*>(&IMPQV::Impqv_module_impl::get_instance),
    reinterpret_cast<const void*>(&SOFTSHAD::install_software_shader_loader),
};

// The ball of radius 1 resting on the ground, rings by 2 · rings vertices.
std::string ball(int rings)
{
    const double pi = 3.14159265358979323846;
    const int segments = 2 * rings;
    std::string text;
    char number[40];
    auto put = [&](double x, double y, double z) {
        for (double v : {x, y, z}) {
            std::snprintf(number, sizeof number, " %.9g", v);
            text += number;
        }
    };
    const int vertices = 2 + (rings - 1) * segments;
    const int triangles = 2 * segments * (rings - 1);
    text += "    trilist vertex " + std::to_string(vertices) + " p triangle " + std::to_string(triangles) + "\n    [";
    put(0, 2, 0);
    for (int i = 1; i < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            const double theta = pi * i / rings, phi = 2 * pi * (j + 0.5) / segments;
            put(std::sin(theta) * std::sin(phi), 1 + std::cos(theta), std::sin(theta) * std::cos(phi));
        }
    put(0, 0, 0);
    text += " ]\n    [";
    const int bottom = vertices - 1;
    auto at = [&](int ring, int j) { return 1 + (ring - 1) * segments + j % segments; };
    auto triangle = [&](int a, int b, int c) {
        text += " " + std::to_string(a) + " " + std::to_string(b) + " " + std::to_string(c);
    };
    for (int j = 0; j < segments; ++j) {
        triangle(0, at(1, j), at(1, j + 1));
        triangle(bottom, at(rings - 1, j + 1), at(rings - 1, j));
    }
    for (int i = 1; i + 1 < rings; ++i)
        for (int j = 0; j < segments; ++j) {
            triangle(at(i, j), at(i + 1, j), at(i + 1, j + 1));
            triangle(at(i, j), at(i + 1, j + 1), at(i, j + 1));
        }
    return text + " ]\n    end trilist\n";
}

std::string scene_text(int rings)
{
    char camera[200];
    std::snprintf(camera, sizeof camera,
                  "camera \"cam\" resolution %d %d focal 1 aperture 1 aspect 1 end camera\n", SIZE, SIZE);
    return std::string("declare shader color \"Illumination_lambert\" (color diffuse_color, scalar diffuse_scalar)\n"
                       "end declare\n"
                       "declare shader color \"point_light\" (color \"color\", scalar intensity, scalar factor)\n"
                       "end declare\n"
                       "material \"ball_mat\" \"Illumination_lambert\" (\"diffuse_color\" 0.8 0.5 0.3, "
                       "\"diffuse_scalar\" 1) end material\n"
                       "material \"ground_mat\" \"Illumination_lambert\" (\"diffuse_color\" 0.6 0.6 0.6, "
                       "\"diffuse_scalar\" 1) end material\n"
                       "options \"opt\" end options\n") +
           camera +
           "instance \"cam_inst\" \"cam\" transform 1 0 0 0 0 0.8944272 0.4472136 0 0 -0.4472136 0.8944272 0 "
           "0 -0.3 -5 1 end instance\n"
           "object \"ball\" visible shadow\n" +
           ball(rings) +
           "end object\n"
           "object \"ground\" visible shadow\n"
           "    trilist vertex 4 p triangle 2\n"
           "    [ -4 0 -4  4 0 -4  4 0 4  -4 0 4 ]\n"
           "    [ 0 2 1  0 3 2 ]\n"
           "    end trilist\n"
           "end object\n"
           "instance \"ball_inst\" \"ball\" material \"ball_mat\" end instance\n"
           "instance \"ground_inst\" \"ground\" material \"ground_mat\" end instance\n"
           "light \"sun\" \"point_light\" (\"color\" 1 1 1, \"intensity\" 2, \"factor\" 0) "
           "direction 0.5 -0.7 -0.5 end light\n"
           "instance \"sun_inst\" \"sun\" end instance\n"
           "instgroup \"root\" \"cam_inst\" \"ball_inst\" \"ground_inst\" \"sun_inst\" end instgroup\n"
           "render \"root\" \"cam_inst\" \"opt\"\n";
}

// One world for the process (the data module is one per process) with each ball loaded once
// per renderer, its first frame rendered.
class Versus {
public:
    Versus()
    {
        for (const void* registration : keep_registrations)
            benchmark::DoNotOptimize(registration);
        m_ok = m_world.is_running() && m_world.start(false);
    }
    ~Versus()
    {
        for (const std::string& file : m_files)
            std::remove(file.c_str());
    }

    // Renders one frame of the ball through the renderer; false when the scene did not load,
    // the frame failed, or the first frame shows too little lit to be the scene.
    bool frame(const std::string& renderer, int rings, RENDER::TESTING::Named_target* target)
    {
        if (!m_ok)
            return false;
        const std::string name = "versus_" + renderer + "_" + std::to_string(rings);
        auto loaded = m_cameras.find(name);
        if (loaded == m_cameras.end()) {
            m_files.push_back("/tmp/" + std::to_string(getpid()) + "_" + name + ".qv");
            std::ofstream(m_files.back()) << scene_text(rings);
            if (!m_world.load_file(name, m_files.back(), renderer).is_valid())
                return false;
            loaded = m_cameras.emplace(name, m_world.camera_instance()).first;
            if (!m_world.module()->render(m_world.transaction(), name, loaded->second, target) || !lit(*target))
                return false;
        }
        return m_world.module()->render(m_world.transaction(), name, loaded->second, target);
    }

private:
    // The ground and the ball fill most of the picture, and most of it is in the light.
    static bool lit(RENDER::TESTING::Named_target& target)
    {
        int bright = 0;
        for (int y = 0; y < SIZE; ++y)
            for (int x = 0; x < SIZE; ++x) {
                float c[4];
                target.pixel(0, x, y, c);
                bright += c[0] > 0.01f;
            }
        return bright > SIZE * SIZE / 4;
    }

    RENDER::TESTING::Render_world m_world;
    bool m_ok = false;
    std::map<std::string, DB::Tag> m_cameras;
    std::vector<std::string> m_files;
};

Versus& versus()
{
    static Versus world;
    return world;
}

void frame_of(benchmark::State& state, const std::string& renderer)
{
    RENDER::TESTING::Named_target target(SIZE, SIZE, {{"", ATTR::TYPE_COLOR}});
    const int rings = int(state.range(0));
    for (auto _ : state)
        if (!versus().frame(renderer, rings, &target)) {
            state.SkipWithError(("the " + renderer + " frame failed").c_str());
            break;
        }
    state.SetItemsProcessed(state.iterations() * SIZE * SIZE);
}

void rtrt_frame(benchmark::State& state)
{
    frame_of(state, "rt_rt");
}

void bsp_frame(benchmark::State& state)
{
    frame_of(state, "rt_bsp");
}

} // namespace

int main(int argc, char** argv)
{
    // The importer and the renderers log through the process's logger.
    LOG::Vsdk_log::init();
    std::vector<vesk_bench::Ratio_pair> pairs;
    for (int rings : {16, 100, 250}) {
        benchmark::RegisterBenchmark("rtrt_frame", rtrt_frame)->Arg(rings)->Unit(benchmark::kMillisecond)->UseRealTime();
        benchmark::RegisterBenchmark("bsp_frame", bsp_frame)->Arg(rings)->Unit(benchmark::kMillisecond)->UseRealTime();
        const std::string arg = "/" + std::to_string(rings) + "/real_time";
        pairs.push_back({"rtrt_frame" + arg, "bsp_frame" + arg});
    }
    benchmark::Initialize(&argc, argv);
    vesk_bench::Ratio_reporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
