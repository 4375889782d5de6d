// Test host of generated software shaders, built by g++ like the plug-ins it loads (so both
// share one sanitizer runtime). Usage: swrc_host <plugin.so> <output>...
// It opens the plug-in, takes the first object of its factory, checks that the factory has
// no second one, makes one shader instance without parameter block, runs its initialisation,
// its shading entry on a fixed shading state and its finalisation, and prints each named
// output as "name: v0 v1 v2 v3" (the first four floats of the output's storage).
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
// screen derivatives are (0.01, 0.02) in x and (0.03, 0.04) in y, two lights.
class Host_state : public State {
public:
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

class Host_system : public Shader_system {
public:
    Brdf* get_builtin_brdf(int, void*) override { return nullptr; }
    void release_builtin_brdf(Brdf*) override {}
};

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
    Shader* shader = software->new_instance(&system, nullptr);
    if (!shader) {
        std::fprintf(stderr, "no shader instance\n");
        return 7;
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
