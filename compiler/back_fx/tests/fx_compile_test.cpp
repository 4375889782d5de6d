// Every program of the effects of a table of shaders, for both targets and the option sets that
// change the programs, must be accepted by glslang's HLSL front end.
#include "compiler/back_fx/testing/fx_program_check.h"
#include "compiler/back_gl/testing/gl_shader_table.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using QV::GEN_GL::TESTING::Compiler_session;
using QV::GEN_GL::TESTING::Shader_case;
using QV::GEN_GL::TESTING::Unit;
using QV::GEN_GL::TESTING::with_common_shader_cases;
namespace T = QV::GEN_FX::TESTING;

// The common constructs and those only an effect meets.
const std::vector<Shader_case>& shaders()
{
    // Built on the first call and kept until the program ends, so all option sets share one table
    // and the returned reference stays valid. A row holds the name for messages, the shader_type
    // to request and the shader's text.
    static const std::vector<Shader_case> cases = with_common_shader_cases({
        {"light_loop_and_state_calls", "surface",
         "shader Lit { output: Color result;\n"
         "  void main() { Color c = Color(0.1, 0.1, 0.1, 1.0); Light_iterator li;\n"
         "    foreach (li) { c += Color(0.1, 0.1, 0.1, 0.0) * dot_nd; }\n"
         "    float3 wp = transform_point(\"internal\", \"world\", position);\n"
         "    float3 rp = transform_point(\"internal\", \"raster\", position);\n"
         "    float3 wv = transform_vector(\"internal\", \"object\", direction);\n"
         "    float3 wn = transform_normal(\"internal\", \"world\", normal);\n"
         "    float3 same = transform_point(\"world\", \"world\", wp);\n"
         "    Color amb = irradiance();\n"
         "    result = c + Color(wp.x + rp.x + wv.x + wn.x + same.x, 0.0, 0.0, 0.0) * 0.0 + amb * 0.0; } };\n"},
        {"light_profile_lookups", "light",
         "shader Beam { input: Light_profile profile; output: Color result;\n"
         "  void main() { Spectrum a = profile.lookup(); Spectrum b = profile.lookup(0.5, 0.25);\n"
         "    float3 to_light = transform_vector(\"internal\", \"light\", direction);\n"
         "    float3 from_light = transform_point(\"light\", \"world\", position);\n"
         "    Color sum = a; sum += b;\n"
         "    result = sum * 0.25 + Color(to_light.x * 0.0 + from_light.y * 0.0, 0.0, 0.0, 0.0); } };\n"},
        {"lens_trace", "lens",
         "shader Lens { output: Color result;\n"
         "  void main() { Color c = Color(0.0, 0.0, 0.0, 1.0); float d = 0.0; Ray r = Ray(position, direction);\n"
         "    Trace_options o;\n"
         "    if (trace(r, r, r, o, \"result\", c, \"State::ray_length\", d)) result = c * d;\n"
         "    else result = Color(1.0, 0.0, 0.0, 1.0); } };\n"},
    });
    return cases;
}


// A set holds only the options it changes, so count() on it tells whether an option was asked for
// at all. The test uses that to decide what to leave out.
typedef std::map<std::string, std::string> Options;

// Option sets that change what the programs hold; each is tried on every shader and target.
const Options OPTION_SETS[] = {
    {},
    {{"two_sided", "true"}, {"use_oit", "true"}, {"use_jitter", "true"}, {"use_clip_dist", "true"}},
    {{"internal_space", "world"}, {"vertex_stream_space", "world"}, {"swap_matrix_multiply", "false"}},
    {{"internal_space", "world"}, {"vertex_stream_space", "camera"}, {"normals_face_forward", "true"}},
    {{"vertex_stream_space", "screen"}, {"supersampling_based_raster_position", "true"}},
    {{"use_vertex_based_ambient_occlusion", "true"}, {"use_vertex_based_irradiance", "true"}, {"use_ibl", "true"},
     {"two_sided", "true"}},
    {{"use_screen_aligned_occlusion_texture", "true"}, {"native_irradiance_function_name", "my_irradiance"}},
    {{"flip_tex2d_v", "true"}, {"flip_vs_texture_v", "true"}, {"rotate_cube_map", "true"},
     {"vs_texture_transform_1", "left"}, {"vs_texture_transform_2", "right"}},
    {{"mrtargets", "3"}, {"output_names", "result; State::normal; Renderer::label"}, {"alpha_transparency", "true"}},
    {{"add_default_states", "true"}, {"generate_samplers", "true"}, {"generate_sampler_default_address_mode", "true"},
     {"temp_global_state", "false"}, {"no_param_init", "true"}},
    {{"output_names", "State::texture_coordinate[0]"}, {"use_light_normal", "true"}, {"scene_ambient", "float4(1,1,1,1)"}},
    {{"debug", "true"}},
    {{"interfaces", "true"}, {"generate_main", "true"}, {"use_light_area_scaling", "true"}},
    {{"use_sampling_iterator", "true"}, {"max_number_of_sample_iterations", "16"}, {"use_light_area_scaling", "true"}},
};

// One run of glslang, with its input and its result together, so a worker thread needs nothing but
// the job's index.
struct Job {
    std::string label;
    // A copy of its own, because the jobs run after the loop that generated the effects has ended.
    std::string programs;
    const char* entry;
    const char* stage;
    // Starts as false, so a job that was never run counts as failed.
    bool ok = false;
    std::string log;
};

// glslang runs take most of the time: they run on a few threads.
void run_jobs(std::vector<Job>& jobs)
{
    // Hands out each index once. No lock is needed beyond it, since a thread writes only to the
    // job whose index it drew and the vector does not change size meanwhile.
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    // The number is fixed. With fewer than eight jobs, the threads left over draw an index past
    // the end and stop at once.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // next++ gives the value before the increment, so the first draw is job 0. Each thread
            // stops on its first index past the end: after 100 jobs the counter stands at 108.
            for (size_t i = next++; i < jobs.size(); i = next++)
                jobs[i].ok = T::hlsl_compiles(jobs[i].programs, jobs[i].entry, jobs[i].stage, &jobs[i].log);
        });
    // All threads must have ended before this returns, since they use `next` and `jobs` by
    // reference and the caller reads the results straight away.
    for (std::thread& thread : threads)
        thread.join();
}

// The parameter is an index into OPTION_SETS and not the set itself, so the number in a failing
// test's name is the position of its set in that table.
class Fx_compile_test : public ::testing::TestWithParam<size_t> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_session.running());
        // Missing tools skip the test instead of failing it. A skip in SetUp also keeps the test
        // body from running.
        if (!T::have_hlsl_tools())
            GTEST_SKIP() << "glslangValidator or spirv-cross missing";
    }
    QV::LOG::TESTING::Log_capture m_log;
    Compiler_session m_session;
};

// Works in three steps: all effects are generated on this thread, then the checks of their
// programs run side by side, then the results are reported here. The worker threads make no test
// assertions themselves.
TEST_P(Fx_compile_test, EveryProgramCompiles)
{
    const Options& set = OPTION_SETS[GetParam()];
    std::vector<Job> jobs;
    for (const Shader_case& shader : shaders()) {
        std::string messages;
        // Each shader is compiled once, and the unit serves both targets.
        Unit unit = m_session.compile(shader.text, false, &messages);
        ASSERT_TRUE(unit) << shader.name << "\n" << messages;
        // Each option set is tried for HLSL. For CgFX three options are passed over, so a shader
        // gives four jobs when both targets run and two otherwise.
        for (const char* format : {"HLSL", "CgFX"}) {
            // Rectangle textures and interfaces are Cg's own: those effects are checked by their text.
            if (std::string(format) == "CgFX" && (set.count("use_oit") || set.count("use_screen_aligned_occlusion_texture") ||
                                                   set.count("interfaces")))
                continue;
            // A copy for each target, because the shader's type and the format are added to it and
            // the shared table must stay as it is.
            Options options = set;
            options["shader_type"] = shader.type;
            options["format"] = format;
            T::Fx_code code = T::generate_fx(unit.get(), options);
            ASSERT_TRUE(code.made) << shader.name << " / " << format;
            EXPECT_EQ(code.language, "FX");
            EXPECT_EQ(code.extension, "fx");
            std::string programs = T::effect_programs(code.text);
            // Cg's standard library shows a value with debug(); glslang knows none.
            if (std::string(format) == "CgFX" && set.count("debug"))
                programs = "void debug(float4 c) {}\n" + programs;
            // The user supplies the native function the option names.
            const std::string native = "float3 my_irradiance();";
            // The effect only declares this function. Its declaration is replaced by one with a
            // body, so that the call has something to reach; without the option the text is not
            // found and the programs stay as they are.
            if (programs.find(native) != std::string::npos)
                programs.replace(programs.find(native), native.size(),
                                 "float3 my_irradiance() { return float3(0.5, 0.5, 0.5); }");
            // Names the shader and target in a failure; the option set is already in the name of
            // the test.
            const std::string label = std::string(shader.name) + " / " + format;
            // Both entry points are compiled from the same text, each as a job of its own, so a
            // fault in one stage does not hide the other.
            jobs.push_back({label + " vertex", programs, "vertex_main", "vert", false, std::string()});
            jobs.push_back({label + " fragment", programs, "fragment_main", "frag", false, std::string()});
        }
    }
    run_jobs(jobs);
    // Expectations, not assertions, so that one run lists every program that was refused, each
    // with its log and full text.
    for (const Job& job : jobs)
        EXPECT_TRUE(job.ok) << job.label << "\n" << job.log << "\n" << job.programs;
}

INSTANTIATE_TEST_SUITE_P(Option_sets, Fx_compile_test,
                         ::testing::Range<size_t>(0, sizeof OPTION_SETS / sizeof OPTION_SETS[0]));

} // namespace
