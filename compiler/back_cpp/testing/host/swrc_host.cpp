// Test host of generated software shaders, built by g++ like the plug-ins it loads (so both
// share one sanitizer runtime). Usage: swrc_host <plugin.so> <output>...
// It opens the plug-in, takes the first object of its factory, checks that the factory has
// no second one, makes one shader instance from a parameter block (`Input_block`), runs its
// initialisation, its shading entry on a fixed shading state and its finalisation, and prints
// each named output as "name: v0 v1 v2 v3" (the first four floats of the output's storage).
// A plug-in that makes no shader instance is run as a BRDF (`run_brdf`).
#include <qv/korvid_runtime.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace QV::SOFTSHAD;
using QV::MATH::Vector2;
using QV::MATH::Vector3;
using QV::MATH::Vector4;

namespace {

class Host_log : public Log {
public:
    void error(const char* text) override { std::printf("log error: %s\n", text); }
    void warning(const char* text) override { std::printf("log warning: %s\n", text); }
    void info(const char* text) override { std::printf("log info: %s\n", text); }
    void progress(const char* text) override { std::printf("log progress: %s\n", text); }
};

class Host_camera : public Camera {
public:
    float get_scalar(Camera_sym::Id symbol) const override { return symbol == Camera_sym::FOCAL_LENGTH ? 0.05f : 0.0f; }
};

class Host_frame : public Frame {
public:
    const Camera* get_camera() const override { return &m_camera; }
    int get_int(Frame_sym::Id symbol) const override { return symbol == Frame_sym::ANIMATION_FRAME ? 3 : 0; }
    float get_scalar(Frame_sym::Id symbol) const override { return symbol == Frame_sym::ANIMATION_TIME ? 0.25f : 0.0f; }

private:
    Host_camera m_camera;
};

class Host_sampler : public Sampler {
public:
    int get_count() const override { return 4; }
    float get_value(int sample, int dimension) const override { return 0.125f * float(sample + 1) + 0.0625f * float(dimension); }
};

// The fixed shading state: a point at (0.25, 0.5, 0.75) facing +z, uv (0.25, 0.75) whose
// screen derivatives are (0.01, 0.02) in x and (0.03, 0.04) in y, two lights; the light it
// would be shading for is a spot light.
class Host_state : public State {
public:
    int get_int(State_sym::Id symbol) const override { return symbol == State_sym::LIGHT_TYPE ? 1 : 0; }
    float get_scalar(State_sym::Id symbol) const override
    {
        switch (symbol) {
        case State_sym::DOT_ND: return 0.5f;
        case State_sym::RAY_LENGTH: return 2.0f;
        case State_sym::RAY_LENGTH_DX: return 0.125f;
        default: return 0.0f;
        }
    }
    Vector2 get_vector2(State_sym::Id symbol) const override
    {
        switch (symbol) {
        case State_sym::UV: return Vector2(0.25f, 0.75f);
        case State_sym::UV_DX: return Vector2(0.01f, 0.02f);
        case State_sym::UV_DY: return Vector2(0.03f, 0.04f);
        default: return Vector2();
        }
    }
    Vector3 get_vector3(State_sym::Id symbol) const override
    {
        switch (symbol) {
        case State_sym::POINT: return Vector3(0.25f, 0.5f, 0.75f);
        case State_sym::POINT_DX: return Vector3(0.1f, 0.0f, 0.0f);
        case State_sym::POINT_DY: return Vector3(0.0f, 0.1f, 0.0f);
        case State_sym::NORMAL: return m_normal;
        default: return Vector3();
        }
    }
    Vector4 get_vector4(State_sym::Id symbol) const override
    {
        if (symbol == State_sym::TEXTURE)
            return Vector4(0.25f, 0.75f, 0.0f, 1.0f);
        return Vector4();
    }
    void set_vector3(State_sym::Id symbol, const Vector3& value) override
    {
        if (symbol == State_sym::NORMAL)
            m_normal = value;
    }
    const Frame* get_frame() const override { return &m_frame; }
    Log* get_log() const override { return &m_log; }
    Sampler* get_sampler() const override { return &m_sampler; }
    // The test texture: red and green are the coordinate, blue 0.5.
    Vector4 tex2D(Tag, const Vector2& uv) override { return Vector4(uv.x, uv.y, 0.5f, 1.0f); }
    int get_light_count() const override { return 2; }
    Light_sample get_light(int index) const override
    {
        Light_sample light;
        light.direction = Vector3(0.0f, 0.0f, 1.0f);
        light.dot_nl = index == 0 ? 1.0f : 0.5f;
        light.contribution = index == 0 ? Vector4(0.25f, 0.125f, 0.0f, 1.0f) : Vector4(0.0f, 0.25f, 0.5f, 1.0f);
        return light;
    }

private:
    Vector3 m_normal = Vector3(0.0f, 0.0f, 1.0f);
    Host_frame m_frame;
    mutable Host_log m_log;
    mutable Host_sampler m_sampler;
};

// Outputs: 1 KB of zeroed, aligned storage per name asked for.
class Output_block : public Data_block {
public:
    void* get_field(const char* name) override
    {
        std::unique_ptr<double[]>& slot = m_fields[name ? name : ""];
        if (!slot) {
            slot.reset(new double[128]);
            std::memset(slot.get(), 0, 128 * sizeof(double));
        }
        return slot.get();
    }
    void set_result(const char* name) override { m_result = name ? name : ""; }
    const float* values(const std::string& name) { return static_cast<const float*>(get_field(name.c_str())); }
    std::string m_result;

private:
    std::map<std::string, std::unique_ptr<double[]>> m_fields;
};

// A built-in BSDF as the BRDF library makes one: it owns the adapter of the generated code
// and lets it write its input block at the start of a per-hit block.
class Host_brdf : public Brdf {
public:
    Host_brdf(unsigned int id, Kvd_brdf_adapter* adapter) : m_id(id), m_adapter(adapter) {}
    ~Host_brdf() override { m_adapter->release(); }
    void get_inputs(State* state, Brdf_state* block) const override { m_adapter->main(state, block); }
    unsigned int id() const { return m_id; }

    // The host only checks what the generated adapter writes; it scatters nothing.
    void eval(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3&, Spectrum*, bool,
              unsigned int) const override {}
    void eval_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3*, Spectrum*,
                   const unsigned int*, unsigned int, bool) const override {}
    void eval_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3*, Spectrum*,
                   unsigned int, bool, unsigned int) const override {}
    Spectrum eval_hemi(const Brdf_geom&, const Brdf_state&, const Vector3&, QV::SAMP::Sample_sequence*,
                       unsigned int, bool, unsigned int) const override
    {
        return Spectrum();
    }
    void eval_hemi_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, QV::SAMP::Sample_sequence**,
                        unsigned int, Spectrum*, const unsigned int*, unsigned int, bool) const override {}
    float pdf(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3&, bool,
              unsigned int) const override
    {
        return 0.0f;
    }
    void pdf_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3*, float*,
                  const unsigned int*, unsigned int, bool) const override {}
    void pdf_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, const Vector3*, float*, unsigned int,
                  bool, unsigned int) const override {}
    unsigned int sample(const Brdf_geom&, const Brdf_state&, const Vector3&, Vector3*, double*, Spectrum*,
                        float*, bool, unsigned int) const override
    {
        return 0;
    }
    void sample_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, Vector3*, double*, Spectrum*, float*,
                     unsigned int*, const unsigned int*, unsigned int, bool) const override {}
    void sample_simd(const Brdf_geom&, const Brdf_state&, const Vector3&, Vector3*, double*, Spectrum*, float*,
                     unsigned int*, unsigned int, bool, unsigned int) const override {}

private:
    unsigned int m_id;
    Kvd_brdf_adapter* m_adapter;
};

// Offers the built-in models 1 to 16 unless told to offer none.
// Parameters of the instance: "shine" is 32, every other input takes its default.
class Input_block : public Data_block {
public:
    void* get_field(const char* name) override
    {
        return name && std::strcmp(name, "shine") == 0 ? static_cast<void*>(m_shine) : nullptr;
    }
    void set_result(const char*) override {}

private:
    alignas(16) float m_shine[4] = {32.0f, 0.0f, 0.0f, 0.0f};
};

class Host_system : public Shader_system {
public:
    Brdf* get_builtin_brdf(unsigned int id, Kvd_brdf_adapter* adapter) override
    {
        if (m_refuse || id < 1 || id > 16)
            return nullptr;
        return new Host_brdf(id, adapter);
    }
    void release_builtin_brdf(Brdf* brdf) override { delete brdf; }
    bool m_refuse = false;
};

// A shader compiled as a BRDF: asked once of a system that refuses every model (the
// generated code must then give its adapter back), then made, run on a zeroed block of 64
// words and released. Prints the model id and the first 16 words of the block as floats.
int run_brdf(Software_shader_plugin* software, Host_state& state, Input_block& inputs)
{
    Host_system system;
    system.m_refuse = true;
    if (Brdf* refused = software->new_brdf_instance(&system, &inputs)) {
        std::fprintf(stderr, "a refused model still gave a BSDF\n");
        software->delete_brdf_instance(&system, refused);
        return 9;
    }
    system.m_refuse = false;
    Brdf* brdf = software->new_brdf_instance(&system, &inputs);
    if (!brdf) {
        std::fprintf(stderr, "no BSDF instance\n");
        return 8;
    }
    alignas(16) float block[64];
    std::memset(block, 0, sizeof block);
    const Host_brdf* host_brdf = static_cast<const Host_brdf*>(brdf);
    host_brdf->get_inputs(&state, reinterpret_cast<Brdf_state*>(block));
    std::printf("brdf: %u\nstate:", host_brdf->id());
    for (int i = 0; i < 16; ++i)
        std::printf(" %.9g", block[i]);
    std::printf("\n");
    software->delete_brdf_instance(&system, brdf);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: swrc_host plugin.so [output...]\n");
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], dlerror());
        return 3;
    }
    typedef qv::base::Plugin* (*Factory)(unsigned int, void*);
    Factory factory = reinterpret_cast<Factory>(dlsym(library, "qv_plugin_factory"));
    if (!factory) {
        std::fprintf(stderr, "no qv_plugin_factory in %s\n", argv[1]);
        return 4;
    }
    qv::base::Plugin* plugin = factory(0, nullptr);
    if (!plugin || std::strcmp(plugin->get_type(), "softshader") != 0 || plugin->get_plugin_system_version() != 2) {
        std::fprintf(stderr, "the factory's first object is no software shader\n");
        return 5;
    }
    if (qv::base::Plugin* second = factory(1, nullptr)) {
        std::fprintf(stderr, "the factory has a second object\n");
        second->release();
        return 6;
    }
    std::printf("name: %s\nruntime: %s\n", plugin->get_name(),
                static_cast<Software_shader_plugin*>(plugin)->get_runtime_version());
    Software_shader_plugin* software = static_cast<Software_shader_plugin*>(plugin);
    Host_system system;
    Host_state state;
    Output_block outputs;
    Input_block inputs;
    Shader* shader = software->new_instance(&system, &inputs);
    if (!shader) {
        const int status = run_brdf(software, state, inputs);
        std::fflush(stdout);
        plugin->release();
        dlclose(library);
        return status;
    }
    shader->initialize_constant(&state);
    shader->initialize_uniform(&state);
    shader->main(&state, &outputs);
    shader->finalize_uniform(&state);
    shader->finalize_constant(&state);
    shader->release();
    std::printf("result: %s\n", outputs.m_result.c_str());
    for (int i = 2; i < argc; ++i) {
        const float* v = outputs.values(argv[i]);
        std::printf("%s: %.9g %.9g %.9g %.9g\n", argv[i], v[0], v[1], v[2], v[3]);
    }
    std::fflush(stdout);
    plugin->release();
    dlclose(library);
    return 0;
}
