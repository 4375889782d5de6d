// The host and a plug-in built by the outside compiler against qv/korvid_runtime.h must agree
// on every layout and every table slot of the shading interface: the host here is built by
// this build's compiler (often clang, with sanitizers), the plug-in by g++ -O2. The plug-in
// calls back through the state, frame, camera, log, sampler, data blocks and shader system,
// and its BSDF answers each of its operations with a value that only that operation gives,
// so a slot or an offset that differs between the two shows as a wrong number.
#include "softshader/loader/cpp_build.h"
#include "softshader/loader/shader_plugin.h"
#include "softshader/loader/tests/build_test_support.h"
#include "softshader/runtime/testing/test_shaders.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Sizes and offsets both sides compute from their own compilation of the header.
#define QV_INTERFACE_LAYOUT                                                                                     \
    sizeof(Brdf_geom), alignof(Brdf_geom), offsetof(Brdf_geom, tangent_geom), offsetof(Brdf_geom, binormal_geom), \
        offsetof(Brdf_geom, normal), offsetof(Brdf_geom, tangent), offsetof(Brdf_geom, binormal),                \
        offsetof(Brdf_geom, ior_inside), offsetof(Brdf_geom, ior_outside), sizeof(Spectrum), sizeof(Vector2),    \
        sizeof(Vector3), sizeof(Vector4), sizeof(Matrix3x3f), sizeof(Matrix4x4f), sizeof(Brdf), alignof(Brdf),   \
        sizeof(Kvd_phong_state), offsetof(Kvd_phong_state, bsdf_glossy_color),                                  \
        offsetof(Kvd_phong_state, bsdf_glossy_shininess), offsetof(Kvd_phong_state, bsdf_glossy_scalar),        \
        sizeof(Light_sample), offsetof(Light_sample, direction), offsetof(Light_sample, distance),              \
        offsetof(Light_sample, contribution), offsetof(Light_sample, shadow), sizeof(Trace_options_struct),     \
        sizeof(Variable_out_struct), sizeof(Gather_result_struct), sizeof(Shader_io_struct),                    \
        offsetof(Shader_io_struct, m_outputs_count), sizeof(Ray_diff_struct), offsetof(Ray_diff_struct, dy),   \
        sizeof(Trace_ray_options), offsetof(Trace_ray_options, importance), offsetof(Trace_ray_options, ray_type), \
        sizeof(Occlusion_options_struct), offsetof(Occlusion_options_struct, cone_axis),                        \
        offsetof(Occlusion_options_struct, cone_angle)
// The # operator turns its argument into text as written, without expanding macros first, so given
// QV_INTERFACE_LAYOUT directly it would yield that name and not the list.
#define QV_TEXT_OF(...) #__VA_ARGS__
// One more level of call, so that the argument is expanded before it becomes text. offsetof is a
// standard macro and is expanded too, so the text carries this compiler's form of it, which g++
// must accept.
#define QV_TEXT(...) QV_TEXT_OF(__VA_ARGS__)

namespace QV {
namespace SHADER {
namespace {

using namespace SOFTSHAD::TEST_SUPPORT;
using LOG::TESTING::Log_capture;

// The host's answers, worked out by the compiler that builds this test. The plug-in gets the same
// list as text, so an entry added to the macro reaches both sides at the same index.
const std::size_t HOST_LAYOUT[] = {QV_INTERFACE_LAYOUT};
// Also the size of the buffer the plug-in fills: interface_layout gets a bare pointer and writes
// its whole list, so both lengths must come from the one macro.
const std::size_t LAYOUT_COUNT = sizeof HOST_LAYOUT / sizeof HOST_LAYOUT[0];

// Compiled by g++ when a test runs, not with the host, so a mistake in it shows as a failed
// assertion in SetUp. The index of an o[] slot in Probe is its index in the expected[] array of
// the test, so the two change together. Probe_brdf declares 32 bytes of state, the eight floats
// that get_inputs (slot 0) and init_state (slots 1 to 7) write. new_brdf_instance releases its
// adapter itself only when the system returns no model; otherwise the system has to release it.
const char* const PLUGIN_BODY = R"(
namespace QV { namespace SHADER {

class Probe : public Shader { public:
    explicit Probe(Data_block* inputs) : m_inputs(inputs) {}
    void main(State* s, Data_block* out) override
    {
        const float gain = *static_cast<float*>(m_inputs->get_field("gain"));
        float* o = static_cast<float*>(out->get_field("result"));
        const Frame* frame = s->get_frame();
        const Camera* camera = frame->get_camera();
        o[0] = gain * s->get_vector3(State_sym::NORMAL).z;
        o[1] = float(frame->get_int(Frame_sym::ANIMATION_FRAME));
        o[2] = camera->get_scalar(Camera_sym::FOCAL_LENGTH);
        o[3] = s->tex2D(7, Vector2(0.25f, 0.75f)).y;
        const Vector3 p = s->transform_point(State::COORD_OBJECT, State::COORD_WORLD, Vector3(1.0f, 2.0f, 3.0f));
        o[4] = p.x; o[5] = p.y; o[6] = p.z;
        o[7] = s->get_vector2(State_sym::UV).x;
        o[8] = float(s->get_ray_flags());
        o[9] = float(s->get_light_count()) + s->get_light(0).dot_nl + s->get_light(0).contribution.z;
        o[10] = s->get_sampler()->get_value(0, 1);
        o[11] = camera->get_vector2(Camera_sym::CAMERA_OFFSET).y;
        o[12] = frame->get_scalar(Frame_sym::SHUTTER_DURATION);
        o[13] = float(s->get_int(State_sym::INSIDE));
        // The operations added after the first ones.
        Ray_diff_struct ray = Ray_diff_struct();
        s->get_ray_diff(&ray);
        o[14] = ray.dy.org.z;
        Spectrum diffuse(0.0f), sum(0.0f);
        s->direct_light(true, false, false, &diffuse, 0, 0, &sum);
        o[15] = diffuse[1] + sum[2];
        Occlusion_options_struct cone;
        cone.cone_angle = 30.0f;
        o[16] = s->occlusion(cone);
        Trace_ray_options options;
        options.ray_type = RAY_REFRACT;
        options.importance = 0.5f;
        o[17] = s->trace(ray, options, 1, 0) ? 1.0f : -1.0f;
        o[18] = s->tex2D(7, Vector2(0.25f, 0.5f), Vector2(0.125f, 0.0f), Vector2(0.0f, 0.0625f)).z;
        int width = 0, height = 0, depth = 0;
        s->get_texture_size(7, &width, &height, &depth);
        o[19] = float(width * 100 + height * 10 + depth);
        o[20] = s->lookup_light_profile(5, Vector2(0.5f, 0.25f), true)[1] + s->lookup_light_profile(5, Vector2(2.0f, 0.0f))[2];
        o[21] = s->lookup_light_profile(5, true)[0];
        s->add_ref();
        s->release();
        Log* log = s->get_log();
        log->error("e");
        log->warning("w");
        log->info("i");
        log->progress("p");
    }
    void release() const override { delete this; }
    Data_block* m_inputs;
};

// Writes the Phong input block from the state, as generated adapters do.
class Phong_adapter : public Kvd_brdf_adapter { public:
    void main(State* s, Brdf_state* result) override
    {
        Kvd_phong_state* p = static_cast<Kvd_phong_state*>(result);
        p->bsdf_diffuse_color = Vector4(s->get_scalar(State_sym::RAY_LENGTH), 0.5f, 0.25f, 1.0f);
        p->bsdf_glossy_color = Vector4(0.125f, 0.0625f, 2.0f, 1.0f);
        p->bsdf_glossy_shininess = 40.0f;
        p->bsdf_diffuse_scalar = 0.75f;
        p->bsdf_glossy_scalar = 0.375f;
    }
    void release() const override { delete this; }
};

// Each operation answers with what only it gives.
class Probe_brdf : public Brdf { public:
    Probe_brdf() : Brdf(32, SCT_RG | SCT_TANGENT_FROM_TEXTURE) {}
    void get_inputs(State* s, Brdf_state* b) const override
    {
        reinterpret_cast<float*>(b)[0] = s->get_scalar(State_sym::RAY_LENGTH);
    }
    void init_state(const State&, const Brdf_geom& g, Brdf_state* b) const override
    {
        float* f = reinterpret_cast<float*>(b);
        f[1] = g.tangent.x; f[2] = g.tangent.y; f[3] = g.tangent.z;
        f[4] = g.binormal.x; f[5] = g.binormal.y; f[6] = g.binormal.z;
        f[7] = g.tangent_geom.x + 2.0f * g.binormal_geom.y;
    }
    unsigned int get_components(const Brdf_geom&, const Brdf_state&) const override { return SCT_RS | SCT_TS; }
    void eval(const Brdf_geom& g, const Brdf_state&, const Vector3&, const Vector3&, Spectrum* value, bool,
              unsigned int) const override
    {
        *value = Spectrum(g.normal.z, g.ior_inside[0], g.ior_outside[2]);
    }
    void eval_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3*, Spectrum* values,
                   const unsigned int* masks, unsigned int count, bool) const override
    {
        for (unsigned int i = 0; i < count; ++i) values[i] = Spectrum(float(masks[i]));
    }
    void eval_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3*, Spectrum* values,
                   unsigned int count, bool, unsigned int mask) const override
    {
        for (unsigned int i = 0; i < count; ++i) values[i] = Spectrum(float(mask) + 0.5f);
    }
    Spectrum eval_hemi(const Brdf_geom&, const Brdf_state&, const Vector3&, SAMP::Sample_sequence*,
                       unsigned int count, bool, unsigned int mask) const override
    {
        return Spectrum(float(count), float(mask), 3.0f);
    }
    void eval_hemi_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, SAMP::Sample_sequence**,
                        unsigned int samples, Spectrum* results, const unsigned int*, unsigned int count,
                        bool) const override
    {
        for (unsigned int i = 0; i < count; ++i) results[i] = Spectrum(float(samples * 10 + i));
    }
    float pdf(const Brdf_geom&, const Brdf_state&, const Vector3& in, const Vector3& out, bool,
              unsigned int) const override
    {
        return dot(in, out) + 100.0f;
    }
    void pdf_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3*, float* pdfs,
                  const unsigned int* masks, unsigned int count, bool) const override
    {
        for (unsigned int i = 0; i < count; ++i) pdfs[i] = float(masks[i]);
    }
    void pdf_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3*, float* pdfs,
                  unsigned int count, bool, unsigned int mask) const override
    {
        for (unsigned int i = 0; i < count; ++i) pdfs[i] = float(mask) + 0.5f;
    }
    unsigned int sample(const Brdf_geom&, const Brdf_state&, const Vector3&, Vector3* out, double* xi,
                        Spectrum* weight, float* pdf, bool adjoint, unsigned int) const override
    {
        *out = Vector3(float(xi[0]), float(xi[1]), float(xi[2]));
        *weight = Spectrum(adjoint ? 2.0f : 4.0f);
        *pdf = 0.25f;
        return SCT_RS;
    }
    void sample_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, Vector3*, double*, Spectrum*, float*,
                     unsigned int* sampled, const unsigned int* masks, unsigned int count, bool) const override
    {
        for (unsigned int i = 0; i < count; ++i) sampled[i] = masks[i];
    }
    void sample_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, Vector3*, double*, Spectrum*, float*,
                     unsigned int* sampled, unsigned int count, bool, unsigned int mask) const override
    {
        for (unsigned int i = 0; i < count; ++i) sampled[i] = mask + 1;
    }
};

class Plug : public Software_shader_plugin { public:
    const char* get_name() const override { return "softshader__SHDB_tag_42"; }
    const char* get_type() const override { return "softshader"; }
    void register_strings(Shader_system*) override {}
    void deregister_strings(Shader_system*) override {}
    const char* get_runtime_version() const override { return RUNTIME_VERSION_STRING; }
    Shader* new_instance(Shader_system*, Data_block* inputs) const override { return new Probe(inputs); }
    Brdf* new_brdf_instance(Shader_system* system, Data_block*) const override
    {
        Phong_adapter* adapter = new Phong_adapter;
        Brdf* brdf = system->get_builtin_brdf(Kvd_phong, adapter);
        if (!brdf)
            adapter->release();
        return brdf;
    }
    void delete_brdf_instance(Shader_system* system, Brdf* brdf) const override { system->release_builtin_brdf(brdf); }
};

}}

extern "C" QV_DLL_EXPORT qv::base::Plugin* qv_plugin_factory(unsigned int index, void*)
{
    return index == 0 ? new QV::SHADER::Plug : 0;
}
extern "C" QV_DLL_EXPORT QV::SHADER::Brdf* make_probe_brdf() { return new QV::SHADER::Probe_brdf; }
)";

std::string plugin_source()
{
    // The layout function is joined on here because a macro is not expanded inside the raw string;
    // QV_TEXT yields a literal that merges with its neighbours. The using directive lets the
    // unqualified type names of the list resolve outside the namespace.
    return std::string("#include <qv/korvid_runtime.h>\n#include <cstddef>\n") + PLUGIN_BODY +
           "extern \"C\" QV_DLL_EXPORT void interface_layout(std::size_t* out)\n"
           "{\n    using namespace QV::SHADER;\n    const std::size_t layout[] = {" QV_TEXT(QV_INTERFACE_LAYOUT) "};\n"
           "    for (std::size_t i = 0; i < sizeof layout / sizeof layout[0]; ++i) out[i] = layout[i];\n}\n";
}

// Answers one symbol in each getter and something else for the rest, so a symbol whose number
// differs in the plug-in gives -1 where 35 is expected.
class Host_camera : public Camera {
public:
    ~Host_camera() override {}
    float get_scalar(Camera_sym::Id symbol) const override { return symbol == Camera_sym::FOCAL_LENGTH ? 35.0f : -1.0f; }
    Vector2 get_vector2(Camera_sym::Id symbol) const override
    {
        // The plug-in reads y, -2; x holds a different value so that exchanged components would
        // show.
        return symbol == Camera_sym::CAMERA_OFFSET ? Vector2(0.5f, -2.0f) : Vector2();
    }
};

// Holds its camera by value, so the pointer from get_camera is good for as long as the frame,
// which in turn lives inside Host_state.
class Host_frame : public Frame {
public:
    ~Host_frame() override {}
    int get_int(Frame_sym::Id symbol) const override { return symbol == Frame_sym::ANIMATION_FRAME ? 12 : -1; }
    float get_scalar(Frame_sym::Id symbol) const override
    {
        return symbol == Frame_sym::SHUTTER_DURATION ? 0.125f : -1.0f;
    }
    const Camera* get_camera() const override { return &m_camera; }
    Host_camera m_camera;
};

// Records level and text in order of arrival. The text is copied into a std::string, so it may not
// be null, and the plug-in's literal need not outlive the call. Four neighbouring slots share one
// signature, and the level name is what tells them apart.
class Host_log : public Log {
public:
    ~Host_log() override {}
    void error(const char* text) override { m_lines.emplace_back("error", text); }
    void warning(const char* text) override { m_lines.emplace_back("warning", text); }
    void info(const char* text) override { m_lines.emplace_back("info", text); }
    void progress(const char* text) override { m_lines.emplace_back("progress", text); }
    std::vector<std::pair<std::string, std::string>> m_lines;
};

class Host_sampler : public Sampler {
public:
    ~Host_sampler() override {}
    // Weights the two arguments differently so that their order matters: (0, 1) gives 1.25, while
    // (1, 0) would give 10.25.
    float get_value(int sample, int dimension) const override { return float(sample * 10 + dimension) + 0.25f; }
};

// A hit inside the surface, with a texture tangent and one light.
class Host_state : public State {
public:
    using State::tex2D;
    using State::lookup_light_profile;
    ~Host_state() override {}
    // The plug-in reads this as result 13. It also decides the frame that init builds: the turned
    // normal and the incident index on the inner side both follow from being inside.
    int get_int(State_sym::Id symbol) const override { return symbol == State_sym::INSIDE ? 1 : 0; }
    float get_scalar(State_sym::Id symbol) const override
    {
        switch (symbol) {
        // Read on two paths: the Phong adapter puts it in bsdf_diffuse_color.x, and get_inputs of
        // the probe model puts it in slot 0 of the per-hit block.
        case State_sym::RAY_LENGTH: return 6.5f;
        // The two indices differ so that an exchange of ior_inside and ior_outside shows in the
        // answer of eval.
        case State_sym::INCIDENT_IOR: return 1.25f;
        case State_sym::REFRACTED_IOR: return 1.5f;
        default: return 0.0f;
        }
    }
    Vector2 get_vector2(State_sym::Id symbol) const override
    {
        return symbol == State_sym::UV ? Vector2(0.625f, 0.375f) : Vector2();
    }
    // The three vectors lie along different axes. Were NORMAL answered with the geometric normal,
    // z would be 0 and result 0 would be 0 instead of 3.
    Vector3 get_vector3(State_sym::Id symbol) const override
    {
        switch (symbol) {
        case State_sym::NORMAL: return Vector3(0.0f, 0.0f, 1.0f);
        case State_sym::NORMAL_GEOM: return Vector3(0.0f, 1.0f, 0.0f);
        case State_sym::TEXTURE_TANGENT: return Vector3(1.0f, 0.0f, 0.0f);
        default: return Vector3();
        }
    }
    int get_ray_flags() const override { return RAY_REFLECT | RAY_GLOSSY; }
    const Frame* get_frame() const override { return &m_frame; }
    Log* get_log() const override { return &m_log; }
    Sampler* get_sampler() const override { return &m_sampler; }
    // The identity except from object to world, which adds 10 to x and doubles y: (1, 2, 3)
    // becomes (11, 4, 3). transform_point is not overridden here, so its result rests on this
    // matrix. The translation sits in the last column; a transposed reading would leave x without
    // it.
    Matrix4x4f get_transform(int from, int to) const override
    {
        Matrix4x4f m(Matrix4x4f::IDENTITY_TAG);
        if (from == COORD_OBJECT && to == COORD_WORLD) {
            m[0][3] = 10.0f;
            m[1][1] = 2.0f;
        }
        return m;
    }
    Vector4 tex2D(Tag texture, const Vector2& c) override
    {
        // Doubles y, so (0.25, 0.75) gives 1.5 for result 3, and leaves z at 0. The overload with
        // derivatives puts its answer in z, which keeps the two slots apart.
        return texture == 7 ? Vector4(c.x, c.y * 2.0f, 0.0f, 1.0f) : Vector4();
    }
    int get_light_count() const override { return 1; }
    // Returned by value, so its size and offsets must agree on both sides. Result 9 adds the
    // count, dot_nl and contribution.z: 1 + 0.5 + 0.25 = 1.75.
    Light_sample get_light(int) const override
    {
        Light_sample light;
        light.dot_nl = 0.5f;
        light.contribution = Vector4(0.0f, 0.0f, 0.25f, 1.0f);
        return light;
    }
    // Counting leaves a trace and frees nothing, since the state lives on the stack of the test.
    // The string keeps the order of the calls as well as their number.
    void add_ref() override { m_counted += "+"; }
    void release() override { m_counted += "-"; }
    // Writes one member and leaves the others as the caller set them; Probe passes a
    // value-initialised struct. dy is behind other members, so its offset must agree. The same ray
    // later goes back through trace.
    void get_ray_diff(Ray_diff_struct* ray) const override { ray->dy.org = Vector3(0.0f, 0.0f, 4.5f); }
    // Answers only if the three flags arrive as true, false, false and both pointers are set;
    // otherwise Probe's zeros stay. The answers are in different channels, so diffuse[1] + sum[2]
    // = 2 + 0.25 = 2.25 needs both pointers in their right places.
    void direct_light(bool diffuse, bool glossy, bool specular, Spectrum* diffuse_out, Spectrum*, Spectrum*,
                      Spectrum* sum) override
    {
        if (diffuse && !glossy && !specular && diffuse_out && sum) {
            *diffuse_out = Spectrum(0.0f, 2.0f, 0.0f);
            *sum = Spectrum(0.0f, 0.0f, 0.25f);
        }
    }
    float occlusion(const Occlusion_options_struct& options) override
    {
        // The plug-in sets only cone_angle, so the second term checks the default that the header
        // gives far_distance there. With 30 degrees the sum is 3 + 1 = 4. The constant is rounded
        // to float and then widened, which is not the same number as the double 1e36.
        return options.cone_angle / 10.0f + float(options.far_distance == double(1e36f));
    }
    // Folds all its arguments into one yes or no. The 4.5 is what get_ray_diff wrote, ray_type and
    // importance are set by Probe, and enable_environment must hold its default because Probe
    // leaves it alone. Any mismatch turns result 17 from 1 to -1.
    bool trace(const Ray_diff_struct& ray, const Trace_ray_options& options, int count,
               Gather_result_struct* gather) override
    {
        return ray.dy.org.z == 4.5f && options.ray_type == RAY_REFRACT && options.importance == 0.5f &&
               options.enable_environment && count == 1 && !gather;
    }
    Vector4 tex2D(Tag texture, const Vector2& c, const Vector2& dx, const Vector2& dy) override
    {
        // Takes one component from each derivative, with different weights: 0.125 + 10 * 0.0625 =
        // 0.75 for result 18.
        return texture == 7 ? Vector4(c.x, c.y, dx.x + 10.0f * dy.y, 1.0f) : Vector4();
    }
    bool get_texture_size(Tag texture, int* width, int* height, int* depth) override
    {
        // An unknown texture leaves the outputs untouched, so the caller has to initialise them;
        // Probe starts with zeros. For texture 7 it packs the three sizes as 16 * 100 + 8 * 10 + 1
        // = 1681, which an exchange of two of them would change.
        if (texture != 7)
            return false;
        *width = 16;
        *height = 8;
        *depth = 1;
        return true;
    }
    Spectrum lookup_light_profile(Light_profile_tag profile, const Vector2& angles, bool normalized) override
    {
        // The flag scales y alone, so a flag lost on the way would turn the first lookup from 1.5
        // into 0.5.
        return profile == 5 ? Spectrum(angles.x + angles.y * (normalized ? 4.0f : 0.0f)) : Spectrum(0.0f);
    }
    Spectrum lookup_light_profile(Light_profile_tag profile, bool normalized) override
    {
        // The tag itself is part of the answer, which separates this overload from the one with
        // angles: 5 + 0.5 = 5.5.
        return Spectrum(float(profile) + (normalized ? 0.5f : 0.0f));
    }
    std::string m_counted;

    Host_frame m_frame;
    // The getters are const but hand out non-const pointers, hence mutable here and on the
    // sampler.
    mutable Host_log m_log;
    mutable Host_sampler m_sampler;
};

// Maps field names to storage that the test owns. Nothing is copied or freed, so the variables
// must outlive the run of the shader.
class Host_block : public Data_block {
public:
    ~Host_block() override {}
    void* get_field(const char* name) override
    {
        // A std::string cannot be made from a null pointer, so a null name is looked up as an
        // empty one.
        auto found = m_fields.find(name ? name : "");
        // Probe dereferences what it gets without a check, so both "gain" and "result" have to be
        // entered before main runs.
        return found == m_fields.end() ? nullptr : found->second;
    }
    void set_result(const char*) override {}
    // The pointers carry no type; Probe casts both of its fields to float*, so what is entered
    // under those names must be floats.
    std::map<std::string, void*> m_fields;
};

// Hands out a host model for the Phong id and keeps the adapter it was given.
class Host_system : public Shader_system {
public:
    ~Host_system() override {}
    Brdf* get_builtin_brdf(unsigned int id, Kvd_brdf_adapter* adapter) override
    {
        // A null answer leaves the adapter with the caller, and the plug-in then releases it. Past
        // this point the system keeps the adapter and has to release it.
        if (id != Kvd_phong)
            return nullptr;
        // There is room for one adapter, so a model must be given back before the next is asked
        // for.
        m_adapter = adapter;
        m_brdf = new SOFTSHAD::TESTING::Test_brdf(&m_destroyed);
        return m_brdf;
    }
    // Deletes the model while the adapter still exists, then lets the adapter delete itself
    // through its own release, which is code of the plug-in, so the library must still be loaded.
    // The pointer is cleared afterwards so that nothing can reach the dead adapter.
    void release_builtin_brdf(Brdf* brdf) override
    {
        // Recorded before the deletion; afterwards the address serves for comparison only.
        m_released.push_back(brdf);
        delete brdf;
        if (m_adapter)
            m_adapter->release();
        m_adapter = nullptr;
    }
    Kvd_brdf_adapter* m_adapter = nullptr;
    Brdf* m_brdf = nullptr;
    std::vector<Brdf*> m_released;
    std::atomic<int> m_destroyed{0};
};

// Builds and loads the plug-in anew for each test, as googletest makes a fresh fixture every time.
// Members are destroyed in reverse order, so the plug-in library goes before the build directory,
// the log capture and the scratch directory.
class Interface_agreement : public ::testing::Test {
protected:
    void SetUp() override
    {
        Cpp_build_request request;
        request.settings.language = SOFTSHAD::LANGUAGE_CPP;
        request.settings.language_set = true;
        request.settings.support_directory = VESK_RUNTIME_INCLUDE_DIR;
        request.settings.temp_directory = m_scratch.path();
        request.settings.compiler_command = "g++ -std=c++17 -O2 -fPIC -shared -I%I -o %D %C > %O 2>&1";
        // The plug-in's name is "softshader_" followed by this one, which begins with an
        // underscore itself; hence the two underscores in Plug::get_name and in the call to take.
        request.shader_name = "_SHDB_tag_42";
        request.identity = "1-42-agree";
        request.source = plugin_source();
        request.shader_info = "info";
        std::unique_ptr<SOFTSHAD::Checked_library> library = SOFTSHAD::build_cpp_library(m_directory, request);
        // A fatal failure in SetUp keeps googletest from running the test body, so the tests may
        // use m_taken and both function pointers without checks.
        ASSERT_TRUE(library) << m_log.all_text();
        // The plain names are found because the functions are extern "C". The casts are unchecked,
        // so the signatures must be kept equal to those in the plug-in source by hand. Both
        // lookups have to come before the library is moved away below.
        m_layout = reinterpret_cast<void (*)(std::size_t*)>(library->symbol("interface_layout"));
        m_make_brdf = reinterpret_cast<Brdf* (*)()>(library->symbol("make_probe_brdf"));
        ASSERT_TRUE(m_layout && m_make_brdf);
        // Made of the build user, the identity and the shader name of the request above, so a
        // change to either of those must be repeated here.
        const std::string library_path =
            m_directory.path() + "/" + SOFTSHAD::build_user_name() + "-1-42-agree-_SHDB_tag_42.so";
        m_taken = SOFTSHAD::Shader_plugin_library::take(std::move(library), "softshader__SHDB_tag_42",
                                                        library_path, "info");
        ASSERT_TRUE(m_taken) << m_log.all_text();
    }

    Scratch m_scratch;
    Log_capture m_log{0xFFF};
    SOFTSHAD::Build_directory m_directory;
    std::unique_ptr<SOFTSHAD::Shader_plugin_library> m_taken;
    // Points into the loaded library, as m_make_brdf does, and may be called only while that
    // library stays loaded.
    void (*m_layout)(std::size_t*) = nullptr;
    Brdf* (*m_make_brdf)() = nullptr;
};

TEST_F(Interface_agreement, layouts_are_the_same_on_both_sides)
{
    std::vector<std::size_t> plugin(LAYOUT_COUNT, 0);
    m_layout(plugin.data());
    // The expressions, split at the commas outside parentheses, name each item.
    std::vector<std::string> names(1);
    // Commas inside offsetof(type, member) do not separate entries. "sizeof(A), offsetof(A, b)"
    // gives two names: depth is 0 at the first comma and 1 at the second. The space after a
    // separating comma is dropped because the new name is still empty.
    int depth = 0;
    for (const char c : std::string(QV_TEXT(QV_INTERFACE_LAYOUT))) {
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (c == ',' && depth == 0)
            names.emplace_back();
        else if (c != ' ' || !names.back().empty())
            names.back() += c;
    }
    // Guards the indexing of names below and shows that the splitting matched the compiler's own
    // count.
    ASSERT_EQ(names.size(), LAYOUT_COUNT);
    // EXPECT rather than ASSERT, so one run lists all the entries that differ.
    for (std::size_t i = 0; i < LAYOUT_COUNT; ++i)
        EXPECT_EQ(plugin[i], HOST_LAYOUT[i]) << names[i];
}

TEST_F(Interface_agreement, a_plugin_shader_reads_the_host_through_every_interface)
{
    Host_state state;
    float gain = 3.0f;
    // One float for each slot that Probe writes. It has no bound to check, so a new result needs
    // this array and expected[] enlarged as well.
    float result[22] = {};
    Host_block inputs, outputs;
    inputs.m_fields["gain"] = &gain;
    outputs.m_fields["result"] = result;
    Host_system system;
    // Probe keeps the pointer to the input block and reads it in main, so inputs must live until
    // then.
    Shader* shader = m_taken->plugin()->new_instance(&system, &inputs);
    ASSERT_TRUE(shader);
    shader->main(&state, &outputs);
    // The plug-in deletes its own object, so it is allocated and freed on the same side. The
    // pointer is dead from here on.
    shader->release();

    // The host's own compilation of transform_point supplies results 4 to 6, which makes this a
    // comparison of two compilations. The check of x against 11 further down pins the common
    // answer to a known number.
    const Vector3 point = state.transform_point(State::COORD_OBJECT, State::COORD_WORLD, Vector3(1.0f, 2.0f, 3.0f));
    // The profile's two lookups: 0.5 + 0.25 * 4 normalised, then 2 in candela; 5.5 without
    // angles.
    const float expected[22] = {3.0f, 12.0f, 35.0f, 1.5f, point.x, point.y, point.z, 0.625f,
                                float(RAY_REFLECT | RAY_GLOSSY), 1.75f, 1.25f, -2.0f, 0.125f, 1.0f,
                                4.5f, 2.25f, 4.0f, 1.0f, 0.75f, 1681.0f, 3.5f, 5.5f};
    // Exact comparison works because the values are small sums of binary fractions, which float
    // holds without rounding.
    for (int i = 0; i < 22; ++i)
        EXPECT_EQ(result[i], expected[i]) << "result " << i;
    EXPECT_EQ(state.m_counted, "+-");
    EXPECT_EQ(point.x, 11.0f);
    const std::vector<std::pair<std::string, std::string>> lines = {
        {"error", "e"}, {"warning", "w"}, {"info", "i"}, {"progress", "p"}};
    EXPECT_EQ(state.m_log.m_lines, lines);
}

TEST_F(Interface_agreement, a_builtin_model_gets_the_plugins_adapter_and_goes_back_through_the_system)
{
    Host_state state;
    Host_system system;
    // Plug ignores the data block here, so null will do.
    Brdf* brdf = m_taken->plugin()->new_brdf_instance(&system, nullptr);
    ASSERT_NE(brdf, nullptr);
    // The plug-in passes the system's model through unwrapped.
    EXPECT_EQ(brdf, system.m_brdf);
    ASSERT_NE(system.m_adapter, nullptr);

    // The adapter writes through a cast pointer and is told no size, so these bytes must cover a
    // whole Kvd_phong_state and be aligned for it.
    alignas(16) unsigned char block[64] = {};
    // Here the host calls a virtual method of a plug-in object; the fields written at the
    // plug-in's offsets are then read at the host's.
    system.m_adapter->main(&state, reinterpret_cast<Brdf_state*>(block));
    const Kvd_phong_state& phong = *reinterpret_cast<const Kvd_phong_state*>(block);
    EXPECT_EQ(phong.bsdf_diffuse_color.x, 6.5f);
    EXPECT_EQ(phong.bsdf_diffuse_color.z, 0.25f);
    EXPECT_EQ(phong.bsdf_glossy_color.y, 0.0625f);
    EXPECT_EQ(phong.bsdf_glossy_shininess, 40.0f);
    EXPECT_EQ(phong.bsdf_diffuse_scalar, 0.75f);
    EXPECT_EQ(phong.bsdf_glossy_scalar, 0.375f);

    // The plug-in does not delete the model itself but hands it back to the system, so the system
    // sees the pointer once, the model dies once and the adapter is dropped.
    m_taken->plugin()->delete_brdf_instance(&system, brdf);
    EXPECT_EQ(system.m_released, std::vector<Brdf*>{brdf});
    EXPECT_EQ(system.m_destroyed.load(), 1);
    EXPECT_EQ(system.m_adapter, nullptr);
}

// The host prepares the plug-in's model with its own copy of init and then calls each of the
// model's operations; each answer identifies the operation that gave it.
TEST_F(Interface_agreement, the_host_drives_every_operation_of_a_plugin_model)
{
    // Owned by the test body, whose locals die before the fixture unloads the library that holds
    // the model's code.
    std::unique_ptr<Brdf> brdf(m_make_brdf());
    ASSERT_TRUE(brdf);
    EXPECT_EQ(brdf->get_state_size(), 32u);
    EXPECT_EQ(brdf->get_component_flags(), unsigned(SCT_RG | SCT_TANGENT_FROM_TEXTURE));

    Host_state state;
    Brdf_geom geom;
    // Eight floats are the 32 bytes that get_state_size reports; a larger state in Probe_brdf
    // needs a larger block here.
    alignas(16) float block[8] = {};
    Brdf_state* per_hit = reinterpret_cast<Brdf_state*>(block);
    // Fills geom and the block through two operations of the plug-in: get_inputs for slot 0, then
    // init_state, which copies the tangent and binormal from geom into slots 1 to 6.
    brdf->init(&state, &geom, per_hit);
    // Inside: the shading normal (0, 0, 1) turns to (0, 0, -1); the texture tangent (1, 0, 0)
    // orients the frame.
    const float frame[7] = {6.5f, -1.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(block[i], frame[i]) << "per-hit value " << i;
    // Compared with the host's geom instead of fixed numbers; the factor 2 keeps the two geometric
    // vectors from standing in for each other.
    EXPECT_EQ(block[7], geom.tangent_geom.x + 2.0f * geom.binormal_geom.y);

    const Vector3 in(0.0f, 0.0f, 1.0f), out(0.0f, 0.6f, 0.8f);
    const Vector3 dirs[2] = {out, out};
    // Two different masks, so an answer for the second item shows that the array was read at the
    // right index.
    const unsigned masks[2] = {SCT_RD, SCT_TG};
    // Differs from the flags given to the constructor, so this slot cannot be mistaken for
    // get_component_flags.
    EXPECT_EQ(brdf->get_components(geom, *per_hit), unsigned(SCT_RS | SCT_TS));

    Spectrum value;
    brdf->eval(geom, *per_hit, in, out, &value, false, SCT_RG);
    // The z of the turned normal, read by the plug-in from the geom that the host filled.
    EXPECT_EQ(value[0], -1.0f);
    EXPECT_EQ(value[1], 1.25f) << "inside, the incident side is the inner one";
    EXPECT_EQ(value[2], 1.5f);

    Spectrum values[2];
    // The overload with a mask per item answers with the mask itself, while the one with a single
    // mask adds 0.5. Calls that land in each other's slot therefore give a different fraction.
    brdf->eval_simd(geom, *per_hit, in, dirs, values, masks, 2, false);
    EXPECT_EQ(values[1][0], float(SCT_TG));
    brdf->eval_simd(geom, *per_hit, in, dirs, values, 2, false, SCT_RG);
    EXPECT_EQ(values[1][0], float(SCT_RG) + 0.5f);
    // The probe ignores the sample sequence, so null is enough; count and mask come back in
    // separate channels.
    const Spectrum hemi = brdf->eval_hemi(geom, *per_hit, in, nullptr, 9, false, SCT_RD);
    EXPECT_EQ(hemi[0], 9.0f);
    EXPECT_EQ(hemi[1], float(SCT_RD));
    SAMP::Sample_sequence* sequences[2] = {nullptr, nullptr};
    brdf->eval_hemi_simd(geom, *per_hit, in, sequences, 4, values, masks, 2, false);
    // Four samples and item 1: 4 * 10 + 1 = 41.
    EXPECT_EQ(values[1][2], 41.0f);

    // dot(in, out) is 0.8, plus 100. Unlike the other values, 0.8 has no exact float form, so the
    // comparison allows for rounding.
    EXPECT_FLOAT_EQ(brdf->pdf(geom, *per_hit, in, out, false, SCT_RG), 100.8f);
    float pdfs[2] = {};
    brdf->pdf_simd(geom, *per_hit, in, dirs, pdfs, masks, 2, false);
    EXPECT_EQ(pdfs[1], float(SCT_TG));
    brdf->pdf_simd(geom, *per_hit, in, dirs, pdfs, 2, false, SCT_RS);
    EXPECT_EQ(pdfs[0], float(SCT_RS) + 0.5f);

    Vector3 sampled_dir;
    double xi[3] = {0.125, 0.25, 0.5};
    Spectrum weight;
    float density = 0.0f;
    // The adjoint flag selects a weight of 2 instead of 4, and the random numbers come back as the
    // direction, so y is xi[1] = 0.25.
    EXPECT_EQ(brdf->sample(geom, *per_hit, in, &sampled_dir, xi, &weight, &density, true, SCT_RS), unsigned(SCT_RS));
    EXPECT_EQ(sampled_dir.y, 0.25f);
    EXPECT_EQ(weight[0], 2.0f);
    EXPECT_EQ(density, 0.25f);
    Vector3 sampled_dirs[2];
    // Three numbers for each of the two directions, as sample takes. The probe reads none of them
    // in the array forms.
    double numbers[6] = {};
    unsigned sampled[2] = {};
    brdf->sample_simd(geom, *per_hit, in, sampled_dirs, numbers, values, pdfs, sampled, masks, 2, false);
    EXPECT_EQ(sampled[1], unsigned(SCT_TG));
    // The single-mask form answers mask + 1, the other the item's own mask, which again tells the
    // overloads apart.
    brdf->sample_simd(geom, *per_hit, in, sampled_dirs, numbers, values, pdfs, sampled, 2, false, SCT_TS);
    EXPECT_EQ(sampled[0], unsigned(SCT_TS) + 1);
}

} // namespace
} // namespace SHADER
} // namespace QV
