#include "compiler/driver/executable_shader.h"

#include "base/log/log.h"
#include "base/plug/plug.h"
#include "compiler/driver/compiler_options.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/value_iterator.h"
#include "compiler/syntax_tree/syntax_tree_eval.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
#include "compiler/generated_shader/generated_shader.h"
#include "shadergraph/model/kvd_node_class.h"

#include <cstring>

namespace QV {
namespace COMPILER {

using SYNTAX_TREE::Compilation_unit;

namespace {

// A zero-filled value of the type; at least one byte, so every field has an address.
std::unique_ptr<char[]> zero_value(const VSDK::IType* type)
{
    const int size = type ? type->size_of() : 0;
    const size_t bytes = size > 0 ? static_cast<size_t>(size) : 1;
    std::unique_ptr<char[]> value(new char[bytes]);
    std::memset(value.get(), 0, bytes);
    return value;
}

bool evaluate(const Compilation_unit* unit, const SYNTAX_TREE::Constant_name_table& names,
              const SYNTAX_TREE::St_node* expression, const VSDK::IType* type, char* value)
{
    return SYNTAX_TREE::mod_syntax_tree &&
           SYNTAX_TREE::mod_syntax_tree->evaluate_ast(unit, names, expression, type, value);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Data blocks

Parameter_data_block::Parameter_data_block(
    const Compilation_unit* unit,
    const CONT::Array<Compilation_unit::Parameter_decl>& parameters)
{
    // The "const" parameters first, so that any default may read them.
    struct Constant {
        const VSDK::IType* type;
        std::unique_ptr<char[]> value;
    };
    std::unordered_map<std::string, Constant> constants;
    SYNTAX_TREE::Constant_name_table names;
    for (size_t k = 0; k < parameters.size(); ++k) {
        const Compilation_unit::Parameter_decl& parameter = parameters[k];
        if (!parameter.is_const || !parameter.default_value || !parameter.type)
            continue;
        std::unique_ptr<char[]> value = zero_value(parameter.type);
        if (!evaluate(unit, names, parameter.default_value, parameter.type, value.get())) {
            SYNTAX_TREE::free_dynamic_members(parameter.type, value.get());
            continue;
        }
        Constant& constant = constants[parameter.name];
        if (constant.value)
            SYNTAX_TREE::free_dynamic_members(constant.type, constant.value.get());
        constant.type = parameter.type;
        constant.value = std::move(value);
        names[parameter.name] = {constant.type, constant.value.get()};
    }
    for (size_t k = 0; k < parameters.size(); ++k) {
        const Compilation_unit::Parameter_decl& parameter = parameters[k];
        if (!parameter.type || m_records.count(parameter.name))
            continue;
        Record& record = m_records[parameter.name];
        record.type = parameter.type;
        record.type->reference();
        record.value = zero_value(parameter.type);
        // A default that does not evaluate leaves the value zero.
        if (parameter.default_value &&
            !evaluate(unit, names, parameter.default_value, parameter.type, record.value.get())) {
            SYNTAX_TREE::free_dynamic_members(record.type, record.value.get());
            std::memset(record.value.get(), 0, static_cast<size_t>(std::max(1, record.type->size_of())));
        }
        m_names.push_back(parameter.name);
    }
    for (auto& entry : constants)
        SYNTAX_TREE::free_dynamic_members(entry.second.type, entry.second.value.get());
}

Parameter_data_block::~Parameter_data_block()
{
    for (auto& entry : m_records) {
        SYNTAX_TREE::free_dynamic_members(entry.second.type, entry.second.value.get());
        entry.second.value.reset();
        entry.second.type->release();
    }
}

void* Parameter_data_block::get_field(const char* name)
{
    auto found = name ? m_records.find(name) : m_records.end();
    return found == m_records.end() ? nullptr : found->second.value.get();
}

const void* Parameter_data_block::get_field(const char* name) const
{
    auto found = name ? m_records.find(name) : m_records.end();
    return found == m_records.end() ? nullptr : found->second.value.get();
}

VSDK::IType* Parameter_data_block::get_type(const char* name) const
{
    auto found = name ? m_records.find(name) : m_records.end();
    return found == m_records.end() ? nullptr : found->second.type;
}

// ---------------------------------------------------------------------------------------------
// Shader system, camera, frame and log

SHADER::Brdf* Vesk_shader_system::get_builtin_brdf(unsigned int id, SHADER::Kvd_brdf_adapter* adapter)
{
    (void)id;
    (void)adapter;
    return nullptr;
}

std::uint64_t Vesk_shader_system::register_string(const char* text)
{
    const std::uint64_t id = m_next_id++;
    m_strings[text ? text : ""] = id;
    return id;
}

void Vesk_shader_system::deregister_string(const char* text)
{
    m_strings.erase(text ? text : "");
}

int Vesk_camera_state::get_int(SHADER::Camera_sym::Id symbol) const
{
    return symbol == SHADER::Camera_sym::ORTHOGRAPHIC ? (m_orthographic ? 1 : 0) : 0;
}

float Vesk_camera_state::get_scalar(SHADER::Camera_sym::Id symbol) const
{
    switch (symbol) {
    case SHADER::Camera_sym::FOCAL_LENGTH:
        return m_focal_length;
    case SHADER::Camera_sym::APERTURE:
        return m_aperture;
    case SHADER::Camera_sym::ASPECT_RATIO:
        return m_aspect_ratio;
    case SHADER::Camera_sym::DOF_FOCUS:
        return m_dof_focus;
    case SHADER::Camera_sym::DOF_RADIUS:
        return m_dof_radius;
    case SHADER::Camera_sym::NEAR_CLIP:
        return m_near_clip;
    case SHADER::Camera_sym::FAR_CLIP:
        return m_far_clip;
    default:
        return 0.0f;
    }
}

SHADER::Vector2 Vesk_camera_state::get_vector2(SHADER::Camera_sym::Id symbol) const
{
    SHADER::Vector2 result;
    if (symbol == SHADER::Camera_sym::CAMERA_OFFSET) {
        result.x = m_offset[0];
        result.y = m_offset[1];
    }
    return result;
}

int Vesk_frame_state::get_int(SHADER::Frame_sym::Id symbol) const
{
    switch (symbol) {
    case SHADER::Frame_sym::ANIMATION_FRAME:
        return m_animation_frame;
    case SHADER::Frame_sym::IMAGE_RESOLUTION_X:
        return m_resolution_x;
    case SHADER::Frame_sym::IMAGE_RESOLUTION_Y:
        return m_resolution_y;
    case SHADER::Frame_sym::WINDOW_LEFT:
        return m_window_left;
    case SHADER::Frame_sym::WINDOW_RIGHT:
        return m_window_right;
    case SHADER::Frame_sym::WINDOW_TOP:
        return m_window_top;
    case SHADER::Frame_sym::WINDOW_BOTTOM:
        return m_window_bottom;
    default:
        return 0;
    }
}

float Vesk_frame_state::get_scalar(SHADER::Frame_sym::Id symbol) const
{
    return symbol == SHADER::Frame_sym::SHUTTER_DURATION ? m_shutter_duration : 0.0f;
}

void Log_forwarder::set_target(VSDK::ILog* log)
{
    if (log)
        log->reference();
    if (m_target)
        m_target->release();
    m_target = log;
}

void Log_forwarder::info(const char* text)
{
    if (m_target)
        m_target->info("%s", text ? text : "");
}

void Log_forwarder::warning(const char* text)
{
    if (m_target)
        m_target->warning("%s", text ? text : "");
}

void Log_forwarder::error(const char* text)
{
    if (m_target)
        m_target->error("%s", text ? text : "");
}

// ---------------------------------------------------------------------------------------------
// Executable shader

Executable_shader_impl::Executable_shader_impl(const VSDK::ICompilation_unit* unit,
                                               const char* shader_name)
{
    const Compilation_unit* compiled = unit ? dynamic_cast<const Compilation_unit*>(unit) : nullptr;
    if (!compiled || !shader_name)
        return;
    const Compilation_unit::Shader_decl* shader = compiled->get_shader_decl(shader_name);
    if (!shader)
        return;
    Compilation_unit* writable = const_cast<Compilation_unit*>(compiled);
    CONT::Array<Compilation_unit::Parameter_decl> inputs;
    CONT::Array<Compilation_unit::Parameter_decl> outputs;
    writable->node_decl_list_to_parameter_decl_list(shader->inputs, &inputs, false);
    writable->node_decl_list_to_parameter_decl_list(shader->outputs, &outputs, false);
    m_inputs.reset(new Parameter_data_block(compiled, inputs));
    m_outputs.reset(new Parameter_data_block(compiled, outputs));
    for (CONT::Array<Compilation_unit::Parameter_decl>* list : {&inputs, &outputs})
        for (size_t k = 0; k < list->size(); ++k)
            if ((*list)[k].type)
                (*list)[k].type->release();

    if (!mod_compiler)
        return;
    Compiler_options* options = new Compiler_options(SHADER_SURFACE, true, shader_name);
    Generated_shader* code = mod_compiler->generate_shader(unit, "llvm", options);
    options->release();
    if (!code)
        return;
    if (code->get_type() != Generated_shader::SOFTWARE) {
        delete code;
        return;
    }
    VSDK::Generated_shader_wrapper* wrapper = new VSDK::Generated_shader_wrapper(code);
    if (VSDK::Interface* found = wrapper->get_interface(VSDK::IExecutable_code::INTERFACE_ID)) {
        m_plugin = static_cast<VSDK::IExecutable_code*>(found)->get_shader_plugin();
        found->release();
    }
    wrapper->release();
}

Executable_shader_impl::~Executable_shader_impl()
{
    drop_instance();
    m_inputs.reset();
    m_outputs.reset();
    if (!m_plugin)
        return;
    SYSTEM::Access_module<PLUG::Plug_module> plug;
    if (plug.get_status() != SYSTEM::INITIALIZED || !plug.get()) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_COMP, LOG::ILogger::COMP, 12, "No plugin module");
        return;
    }
    plug->release_plugin(m_plugin);
}

void Executable_shader_impl::drop_instance()
{
    if (m_instance)
        m_instance->release();
    m_instance = nullptr;
}

bool Executable_shader_impl::set_input_value(const char* name, const VSDK::IValue_iterator* value)
{
    drop_instance();
    const VSDK::Value_iterator_imp* iterator = dynamic_cast<const VSDK::Value_iterator_imp*>(value);
    if (!m_inputs || !iterator)
        return false;
    char* field = static_cast<char*>(m_inputs->get_field(name));
    VSDK::IType* type = m_inputs->get_type(name);
    if (!field || !type || !iterator->get_val_block() || !type->equals(iterator->get_element_type()))
        return false;
    SYNTAX_TREE::free_dynamic_members(type, field);
    std::memcpy(field, iterator->get_val_block(), static_cast<size_t>(type->size_of()));
    SYNTAX_TREE::copy_dynamic_members(type, field);
    return true;
}

bool Executable_shader_impl::get_output_value(const char* name, VSDK::IValue_iterator* value)
{
    VSDK::Value_iterator_imp* iterator = dynamic_cast<VSDK::Value_iterator_imp*>(value);
    if (!m_outputs || !iterator)
        return false;
    const char* field = static_cast<const char*>(m_outputs->get_field(name));
    VSDK::IType* type = m_outputs->get_type(name);
    if (!field || !type || !iterator->get_val_block() || !type->equals(iterator->get_element_type()))
        return false;
    // Written into the iterator's own block, which its caller reads through it.
    char* target = iterator->get_val_block();
    SYNTAX_TREE::free_dynamic_members(type, target);
    std::memcpy(target, field, static_cast<size_t>(type->size_of()));
    SYNTAX_TREE::copy_dynamic_members(type, target);
    return true;
}

bool Executable_shader_impl::run(VSDK::IExecution_environment* environment)
{
    Execution_environment_impl* own =
        environment ? dynamic_cast<Execution_environment_impl*>(environment) : nullptr;
    if (!own || !m_outputs)
        return false;
    if (!m_instance) {
        if (!m_plugin)
            return false;
        m_instance = m_plugin->new_instance(&m_system, m_inputs.get());
        if (!m_instance)
            return false;
    }
    m_instance->main(&own->get_state(), m_outputs.get());
    return true;
}

} // namespace COMPILER
} // namespace QV
