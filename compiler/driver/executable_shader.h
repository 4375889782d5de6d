// Executable shaders of the programming interface: one shader of a unit, run on the host's
// processor with code from the back end "llvm", against state objects of their own that
// answer the frame and camera values set on an execution environment and zero or nothing to
// every other query. Parameters live in two data blocks built from the shader's inputs and
// outputs, their defaults evaluated by the constant evaluator. Used from one thread at a time.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/vsdk/interface_impl.h"
#include "qv/vesk_compiler.h"
#include "qv/korvid_runtime.h"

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
    const void* get_field(const char* name) const;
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

// Offers no built-in BSDF model: the adapter stays with the caller.
class Vesk_shader_system : public SHADER::Shader_system {
public:
    ~Vesk_shader_system() override {}
    SHADER::Brdf* get_builtin_brdf(unsigned int id, SHADER::Kvd_brdf_adapter* adapter) override;
    void release_builtin_brdf(SHADER::Brdf* brdf) override { (void)brdf; }
    // A new id for the text on every call; ids are never reused.
    std::uint64_t register_string(const char* text);
    void deregister_string(const char* text);

private:
    std::unordered_map<std::string, std::uint64_t> m_strings;
    std::uint64_t m_next_id = 0;
};

class Vesk_camera_state : public SHADER::Camera {
public:
    ~Vesk_camera_state() override {}
    int get_int(SHADER::Camera_sym::Id symbol) const override;
    float get_scalar(SHADER::Camera_sym::Id symbol) const override;
    SHADER::Vector2 get_vector2(SHADER::Camera_sym::Id symbol) const override;

    bool m_orthographic = false;
    float m_focal_length = 0.0f, m_aperture = 0.0f, m_aspect_ratio = 0.0f;
    float m_near_clip = 0.0f, m_far_clip = 0.0f, m_dof_radius = 0.0f, m_dof_focus = 0.0f;
    float m_offset[2] = {0.0f, 0.0f};
};

class Vesk_frame_state : public SHADER::Frame {
public:
    ~Vesk_frame_state() override {}
    int get_int(SHADER::Frame_sym::Id symbol) const override;
    float get_scalar(SHADER::Frame_sym::Id symbol) const override;
    const SHADER::Camera* get_camera() const override { return &m_camera; }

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
    void error(const char* text) override;
    void warning(const char* text) override;
    void info(const char* text) override;
    // The host's log has no progress channel; progress is information.
    void progress(const char* text) override { info(text); }

private:
    VSDK::ILog* m_target = nullptr;
};

// Knows its frame and its log; every other query gets the interface's neutral answer.
class Vesk_shader_state : public SHADER::State {
public:
    ~Vesk_shader_state() override {}
    const SHADER::Frame* get_frame() const override { return &m_frame; }
    SHADER::Log* get_log() const override { return const_cast<Log_forwarder*>(&m_log); }
    SHADER::Sampler* get_sampler() const override { return nullptr; }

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
