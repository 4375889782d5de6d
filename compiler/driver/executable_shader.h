// Executable shaders of the programming interface: one shader of a unit, run on the host's
// processor with code from the back end "llvm", against state objects of their own that
// answer the frame and camera values set on an execution environment and zero or nothing to
// every other query. Parameters live in two data blocks built from the shader's inputs and
// outputs, their defaults evaluated by the constant evaluator. Used from one thread at a time.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/vsdk/interface_impl.h"
#include "qv/vesk_compiler.h"
#include "softshader/runtime/shader_state.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace QV {
namespace COMPILER {

class Parameter_data_block : public SHADER::Data_block {
public:
    // One zero-filled value per parameter, in declaration order, with its default evaluated;
    // defaults may name the "const" parameters before or after them in the list.
    Parameter_data_block(const SYNTAX_TREE::Compilation_unit* unit,
                         const CONT::Array<SYNTAX_TREE::Compilation_unit::Parameter_decl>& parameters);
    ~Parameter_data_block() override;

    void* get_field(const char* name) override;
    const void* get_field(const char* name) const override;
    void set_result(const char* name) override { (void)name; }
    // Borrowed; null for an unknown name.
    VSDK::IType* get_type(const char* name) const;
    const std::vector<std::string>& get_names() const { return m_names; }

private:
    struct Record {
        VSDK::IType* type = nullptr;
        std::unique_ptr<char[]> value;
    };
    std::unordered_map<std::string, Record> m_records;
    std::vector<std::string> m_names;
};

class Vesk_shader_system : public SHADER::Shader_system {
public:
    SHADER::Brdf* get_builtin_brdf(int index, void* adapter) override;
    void release_builtin_brdf(SHADER::Brdf* brdf) override { (void)brdf; }
    std::uint64_t register_string(const char* text) override;
    void deregister_string(const char* text) override;

private:
    std::unordered_map<std::string, std::uint64_t> m_strings;
    std::uint64_t m_next_id = 0;
};

class Vesk_camera_state : public SHADER::Camera {
public:
    int get_int(SHADER::Camera_sym symbol) const override;
    float get_scalar(SHADER::Camera_sym symbol) const override;
    SHADER::Vector2 get_vector2(SHADER::Camera_sym symbol) const override;
    SHADER::Vector3 get_vector3(SHADER::Camera_sym) const override { return {}; }
    SHADER::Vector4 get_vector4(SHADER::Camera_sym) const override { return {}; }
    SHADER::Matrix4x4 get_world_to_camera() const override { return m_transform; }
    SHADER::Matrix4x4 get_camera_to_world() const override { return m_transform; }
    void add_ref() override {}
    void release() override {}

    SHADER::Matrix4x4 m_transform;
    bool m_orthographic = false;
    float m_focal_length = 0.0f, m_aspect_ratio = 0.0f, m_aperture = 0.0f;
    float m_offset[2] = {0.0f, 0.0f};
    float m_dof_radius = 0.0f, m_dof_focus = 0.0f, m_near_clip = 0.0f, m_far_clip = 0.0f;
};

class Vesk_frame_state : public SHADER::Frame {
public:
    int get_int(SHADER::Frame_sym symbol) const override;
    float get_scalar(SHADER::Frame_sym symbol) const override;
    SHADER::Vector2 get_vector2(SHADER::Frame_sym) const override { return {}; }
    SHADER::Vector3 get_vector3(SHADER::Frame_sym) const override { return {}; }
    SHADER::Vector4 get_vector4(SHADER::Frame_sym) const override { return {}; }
    SHADER::Matrix4x4 get_world_to_raster() const override { return m_camera.m_transform; }
    SHADER::Matrix4x4 get_camera_to_raster() const override { return m_camera.m_transform; }
    SHADER::Matrix4x4 get_raster_to_world() const override { return m_camera.m_transform; }
    SHADER::Matrix4x4 get_raster_to_camera() const override { return m_camera.m_transform; }
    const SHADER::Camera* get_camera() const override { return &m_camera; }
    void add_ref() override {}
    void release() override {}

    Vesk_camera_state m_camera;
    int m_animation_frame = 0;
    float m_shutter_duration = 0.0f;
    int m_resolution_x = 0, m_resolution_y = 0;
    int m_window_left = 0, m_window_right = 0, m_window_top = 0, m_window_bottom = 0;
};

// Passes a running shader's messages to the host's log.
class Log_forwarder : public SHADER::Log {
public:
    Log_forwarder() = default;
    Log_forwarder(const Log_forwarder&) = delete;
    Log_forwarder& operator=(const Log_forwarder&) = delete;
    ~Log_forwarder() override { set_target(nullptr); }
    // Holds one reference on the log (null allowed).
    void set_target(VSDK::ILog* log);
    void info(const char* text) override;
    void warning(const char* text) override;
    void error(const char* text) override;

private:
    VSDK::ILog* m_target = nullptr;
};

class Vesk_shader_state : public SHADER::State {
public:
    int get_int(int) const override { return 0; }
    float get_scalar(int) const override { return 0.0f; }
    SHADER::Vector2 get_vector2(int) const override { return {}; }
    SHADER::Vector3 get_vector3(int) const override { return {}; }
    SHADER::Vector4 get_vector4(int) const override { return {}; }
    int get_dim(int) const override { return 0; }
    SHADER::Matrix3x3 get_tangent_space(int) const override { return m_tangent_space; }
    int get_ray_flags() const override { return 0; }
    int get_trace_depth(int) const override { return 0; }
    void get_ray_diff(SHADER::Ray_differential*) const override {}
    void set_int(int, int) override {}
    void set_scalar(int, float) override {}
    void set_vector2(int, const SHADER::Vector2&) override {}
    void set_vector3(int, const SHADER::Vector3&) override {}
    void set_vector4(int, const SHADER::Vector4&) override {}
    void direct_light(const char*, SHADER::Color*, int) override {}
    void direct_light(const void*, const char*, SHADER::Color*, int) override {}
    void indirect_light(const char*, SHADER::Color*, int) override {}
    bool trace(const SHADER::Vector3&, const SHADER::Vector3&, SHADER::Color*) override { return false; }
    float occlusion(const SHADER::Vector3&, const SHADER::Vector3&) override { return 0.0f; }
    SHADER::Color irradiance(const SHADER::Vector3&, const SHADER::Vector3&) override { return {}; }
    SHADER::Color shadowing(const SHADER::Vector3&) override { return {}; }
    bool get_shader_parameter(const char*, void*) override { return false; }
    bool call_shader(const char*, void*) override { return false; }
    SHADER::Matrix4x4 get_internal_to_world() const override { return m_transform; }
    SHADER::Matrix4x4 get_world_to_internal() const override { return m_transform; }
    SHADER::Matrix4x4 get_internal_to_object() const override { return m_transform; }
    SHADER::Matrix4x4 get_object_to_internal() const override { return m_transform; }
    SHADER::Matrix4x4 get_internal_to_camera() const override { return m_transform; }
    SHADER::Matrix4x4 get_camera_to_internal() const override { return m_transform; }
    SHADER::Matrix4x4 get_internal_to_raster() const override { return m_transform; }
    SHADER::Matrix4x4 get_raster_to_internal() const override { return m_transform; }
    SHADER::Matrix4x4 get_world_to_object() const override { return m_transform; }
    SHADER::Matrix4x4 get_object_to_world() const override { return m_transform; }
    SHADER::Matrix4x4 get_world_to_camera() const override { return m_transform; }
    SHADER::Matrix4x4 get_camera_to_world() const override { return m_transform; }
    SHADER::Matrix4x4 get_world_to_raster() const override { return m_transform; }
    SHADER::Matrix4x4 get_raster_to_world() const override { return m_transform; }
    SHADER::Matrix4x4 get_object_to_camera() const override { return m_transform; }
    SHADER::Matrix4x4 get_camera_to_object() const override { return m_transform; }
    SHADER::Matrix4x4 get_object_to_raster() const override { return m_transform; }
    SHADER::Matrix4x4 get_raster_to_object() const override { return m_transform; }
    SHADER::Matrix4x4 get_camera_to_raster() const override { return m_transform; }
    SHADER::Matrix4x4 get_raster_to_camera() const override { return m_transform; }
    SHADER::Matrix4x4 get_internal_to_light() const override { return m_transform; }
    SHADER::Matrix4x4 get_light_to_internal() const override { return m_transform; }
    SHADER::Vector3 transform_point(int, int, const SHADER::Vector3&) const override { return {}; }
    SHADER::Vector3 transform_vector(int, int, const SHADER::Vector3&) const override { return {}; }
    SHADER::Vector3 transform_normal(int, int, const SHADER::Vector3&) const override { return {}; }
    SHADER::Matrix4x4 get_transform(int, int) const override { return m_transform; }
    int get_coordsystem(const char*) const override { return -1; }
    int get_internal_coordsystem() const override { return -1; }
    SHADER::Color tex1D(std::uint64_t, float) override { return {}; }
    SHADER::Color tex1D(std::uint64_t, float, float, float) override { return {}; }
    SHADER::Color tex2D(std::uint64_t, const SHADER::Vector2&) override { return {}; }
    SHADER::Color tex2D(std::uint64_t, const SHADER::Vector2&, const SHADER::Vector2&,
                        const SHADER::Vector2&) override
    {
        return {};
    }
    SHADER::Color tex3D(std::uint64_t, const SHADER::Vector3&) override { return {}; }
    SHADER::Color tex3D(std::uint64_t, const SHADER::Vector3&, const SHADER::Vector3&,
                        const SHADER::Vector3&) override
    {
        return {};
    }
    SHADER::Color texCUBE(std::uint64_t, const SHADER::Vector3&) override { return {}; }
    SHADER::Color texCUBE(std::uint64_t, const SHADER::Vector3&, const SHADER::Vector3&,
                          const SHADER::Vector3&) override
    {
        return {};
    }
    const SHADER::Frame* get_frame() const override { return &m_frame; }
    SHADER::Sampler* get_sampler() override { return nullptr; }
    SHADER::Factory* get_factory() override { return nullptr; }
    SHADER::Log* get_log() const override { return const_cast<Log_forwarder*>(&m_log); }
    void add_ref() override {}
    void release() override {}
    SHADER::Color lookup_light_profile(std::uint64_t, bool) override { return {}; }
    SHADER::Color lookup_light_profile(std::uint64_t, const SHADER::Vector2&, bool) override { return {}; }
    bool get_ray_data(const char*, void*) override { return false; }
    void clear_ray_data(const char*) override {}
    void set_volume_input(const SHADER::Color&) override {}
    bool exists_scene_data(const char*) const override { return false; }
    bool get_scene_data(const char*, void*) const override { return false; }
    const SHADER::Material_def* get_material_def() const override { return nullptr; }
    const SHADER::Light_def* get_light_def() const override { return nullptr; }
    SHADER::qvState* get_qvState() override { return nullptr; }
    SHADER::Gather_output* get_gather_output() override { return nullptr; }

    SHADER::Matrix4x4 m_transform;
    SHADER::Matrix3x3 m_tangent_space;
    Vesk_frame_state m_frame;
    Log_forwarder m_log;
};

class Execution_environment_impl : public VSDK::Interface_impl<VSDK::IExecution_environment> {
public:
    VSDK::Interface* get_interface(int) override { return nullptr; }

    void set_state_animation_frame(int frame) override { frame_state().m_animation_frame = frame; }
    void set_state_shutter_duration(float duration) override { frame_state().m_shutter_duration = duration; }
    void set_state_orthographic(bool on) override { camera().m_orthographic = on; }
    void set_state_focal_length(bool on) override { camera().m_focal_length = on ? 1.0f : 0.0f; }
    void set_state_aperture(float value) override { camera().m_aperture = value; }
    void set_state_aspect_ratio(float value) override { camera().m_aspect_ratio = value; }
    void set_state_near_clip(float value) override { camera().m_near_clip = value; }
    void set_state_far_clip(float value) override { camera().m_far_clip = value; }
    void set_state_camera_offset(float x, float y) override
    {
        camera().m_offset[0] = x;
        camera().m_offset[1] = y;
    }
    void set_state_dof_radius(float value) override { camera().m_dof_radius = value; }
    void set_state_dof_focus(float value) override { camera().m_dof_focus = value; }
    void set_state_image_x_resolution(int value) override { frame_state().m_resolution_x = value; }
    void set_state_image_y_resolution(int value) override { frame_state().m_resolution_y = value; }
    void set_state_window_left(int value) override { frame_state().m_window_left = value; }
    void set_state_window_right(int value) override { frame_state().m_window_right = value; }
    void set_state_window_top(int value) override { frame_state().m_window_top = value; }
    void set_state_window_bottom(int value) override { frame_state().m_window_bottom = value; }
    void set_log(VSDK::ILog* log) override { m_state.m_log.set_target(log); }
    void set_scene_data_callback(const VSDK::IScene_data_callback* callback) override
    {
        m_scene_data_callback = callback;
    }

    Vesk_shader_state& get_state() { return m_state; }

private:
    ~Execution_environment_impl() override {}
    Vesk_frame_state& frame_state() { return m_state.m_frame; }
    Vesk_camera_state& camera() { return m_state.m_frame.m_camera; }

    Vesk_shader_state m_state;
    const VSDK::IScene_data_callback* m_scene_data_callback = nullptr;
};

class Executable_shader_impl : public VSDK::Interface_impl<VSDK::IExecutable_shader> {
public:
    // Finds the shader in the unit and asks the back end "llvm" for its code; without either,
    // the object exists and run() answers false.
    Executable_shader_impl(const VSDK::ICompilation_unit* unit, const char* shader_name);

    VSDK::Interface* get_interface(int) override { return nullptr; }
    bool set_input_value(const char* name, const VSDK::IValue_iterator* value) override;
    bool get_output_value(const char* name, VSDK::IValue_iterator* value) override;
    bool run(VSDK::IExecution_environment* environment) override;

    bool has_code() const { return m_plugin != nullptr; }
    Vesk_shader_system& get_shader_system() { return m_system; }

private:
    ~Executable_shader_impl() override;
    void drop_instance();

    SHADER::Software_shader_plugin* m_plugin = nullptr;
    std::unique_ptr<Parameter_data_block> m_inputs;
    std::unique_ptr<Parameter_data_block> m_outputs;
    SHADER::Shader* m_instance = nullptr;
    Vesk_shader_system m_system;
};

} // namespace COMPILER
} // namespace QV
