#include "preview/renderer/activation_cgfx.h"

#include "preview/renderer/cgfx_texts.h"
#include "preview/renderer/glsl_program.h"
#include "preview/renderer/render_options.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "prod/veskgui/vsettings/vsettings.h"
#include "qv/generated_shader.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

#include <cstring>

namespace QV {
namespace VSDK {

namespace {

const char* const KINDS[] = {"", "surface", "light", "environment", "volume"};

std::string effect_text(Interface* made)
{
    IGenerated_shader* shader =
        made ? static_cast<IGenerated_shader*>(made->get_interface(IGenerated_shader::INTERFACE_ID)) : nullptr;
    if (made)
        made->release();
    if (!shader)
        return std::string();
    // An effect is one text; hardware code keeps it in the fragment part, after an empty
    // vertex part.
    std::string text;
    for (int part = 0; part < shader->get_source_code_count() && text.empty(); ++part) {
        const int size = shader->get_source_code_size(part);
        std::vector<char> buffer(size_t(size) + 1, 0);
        shader->get_source_code(part, buffer.data(), size + 1);
        text = buffer.data();
    }
    shader->release();
    return text;
}

} // namespace

// --- the activated node ----------------------------------------------------------------------

Vesk_cg_gl_activated_node::Vesk_cg_gl_activated_node(Vesk_cg_gl_activation* activation, ICompilation_unit* unit,
                                                     const char* shader_name)
    : Vesk_activated_node_impl(unit, shader_name, false), m_activation(activation)
{
}

Vesk_cg_gl_activated_node::~Vesk_cg_gl_activated_node() { invalidate_caches(ALL); }

std::string Vesk_cg_gl_activated_node::build_hash_key(const std::string& kind, const std::string& variable,
                                                      int first_debug_int, int line, int second_debug_int)
{
    return kind + "." + variable + "," + std::to_string(line) + "[" + std::to_string(first_debug_int) + "]." +
           std::to_string(second_debug_int);
}

void Vesk_cg_gl_activated_node::activate(const char* kind_text, const Debug_variable_specifier& debug)
{
    const std::string kind_name = kind_text ? kind_text : "";
    std::string name = debug.variable_name;
    const size_t dot = name.find('.');
    if (debug.line_number >= 0 && dot != std::string::npos)
        name.insert(dot + 1, "kvd_");
    // Everything else that changes the generated code is in the key too.
    const std::string key =
        build_hash_key(kind_name, name, debug.first_debug_int, debug.line_number, debug.second_debug_int) + ":" +
        (debug.variable_type && debug.variable_type->get_name() ? debug.variable_type->get_name() : "") + "@" +
        (debug.source_file_name ? debug.source_file_name : "") + (debug.alpha_blending ? "#alpha" : "");
    auto found = m_effects.find(key);
    void* effect = found == m_effects.end() ? nullptr : found->second;
    if (!effect && !m_failed.count(key)) {
        const int kind = shader_type_of(kind_text);
        SYNTAX_TREE::Compilation_unit* cu = dynamic_cast<SYNTAX_TREE::Compilation_unit*>(get_unit());
        if (cu && !name.empty()) {
            cu->set_debug_file(debug.source_file_name);
            cu->set_debug_line(debug.line_number);
            cu->set_debug_variable_name(name.c_str());
            cu->set_debug_variable_type(debug.variable_type);
            cu->set_debug_matrix_index(debug.second_debug_int);
        }
        std::string generated;
        IVesk_compiler* compiler = m_activation->get_compiler();
        if (ICompiler_options* options = compiler ? compiler->create_options() : nullptr) {
            options->set("shader_type", KINDS[kind]);
            options->set("generate_main", "false");
            options->set("shader_name", get_shader_name().c_str());
            options->set("interfaces", "true");
            options->set("vertex_shader_profile", m_activation->get_vp_profile().c_str());
            options->set("fragment_shader_profile", m_activation->get_fp_profile().c_str());
            options->set("two_sided", "true");
            if (!name.empty())
                options->set("debug", "true");
            options->set("no_param_init", "true");
            options->set("no_shadow_interface", "true");
            options->set("alpha_transparency", debug.alpha_blending ? "true" : "false");
            if (debug.line_number < 0 && kind == SHADER_SURFACE && !name.empty())
                options->set("primary_output", name.c_str());
            options->set("generate_samplers", "true");
            generated = effect_text(get_unit() ? get_unit()->generate_shader("FX", options) : nullptr);
            options->release();
        }
        std::string text;
        switch (kind) {
        case SHADER_SURFACE:
            text = generated + m_activation->get_compiled_environment() + m_activation->get_compiled_volume() +
                   m_activation->get_compiled_lights();
            break;
        case SHADER_LIGHT:
            text = (name == "light_shadow" ? std::string(VRENDER::LIGHT_SHADOW_DEFINE) : std::string()) +
                   m_activation->get_compiled_surface(kind) + generated;
            break;
        default: text = m_activation->get_compiled_surface(kind) + generated; break;
        }
        m_last_text = text;
        effect = generated.empty() ? nullptr : m_activation->get_layer().create_effect(nullptr, text.c_str());
        if (effect) {
            m_effects[key] = effect;
        } else {
            // Reported once: the key stays failed until the node's effects are dropped.
            m_failed.insert(key);
            const char* listing = m_activation->get_layer().get_last_listing(nullptr);
            const char* reason = generated.empty()
                                     ? "the \"FX\" back end made no code"
                                     : (listing ? listing
                                                : m_activation->get_layer().get_error_string(
                                                      VESKGUI::Cg_layer::RUNTIME_NOT_AVAILABLE));
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_VRENDER, LOG::ILogger::REND, 39,
                                    "The CgFX effect of \"%s\" (%s) could not be created: %s", get_shader_name().c_str(),
                                    key.c_str(), reason);
        }
    }
    m_current = effect;
    invalidate_all_tm();
    for (int t = 0; t < 3; ++t)
        set_transform(Transform_type(t), m_activation->get_default_tm(t).elements);
}

void Vesk_cg_gl_activated_node::invalidate_caches(Subshader_type)
{
    // The layer owns what it made; the effects go with the context.
    m_effects.clear();
    m_failed.clear();
    m_current = nullptr;
}

// --- the activation --------------------------------------------------------------------------

Vesk_cg_gl_activation::Vesk_cg_gl_activation(std::unique_ptr<VESKGUI::Cg_layer> layer)
    : m_layer(layer ? std::move(layer) : std::unique_ptr<VESKGUI::Cg_layer>(new VESKGUI::Cg_layer))
{
    m_compiler = get_vesk_compiler_interface();
    for (auto& m : m_default)
        m = VRENDER::Matrix4<double>::identity();
    const char* vertex = m_layer->get_profile_string(m_layer->get_latest_profile(VESKGUI::Cg_layer::VERTEX));
    const char* fragment = m_layer->get_profile_string(m_layer->get_latest_profile(VESKGUI::Cg_layer::FRAGMENT));
    m_vp_profile = vertex ? vertex : "";
    m_fp_profile = fragment ? fragment : "";
    std::string chosen;
    VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
    if (settings->get("cg_vp_profile", chosen) && !chosen.empty())
        m_vp_profile = chosen;
    chosen.clear();
    if (settings->get("cg_fp_profile", chosen) && !chosen.empty())
        m_fp_profile = chosen;
}

Vesk_cg_gl_activation::~Vesk_cg_gl_activation()
{
    Vesk_cg_gl_activation::flush_caches();
    if (m_compiler)
        m_compiler->release();
}

IActivated_node* Vesk_cg_gl_activation::activate_debug(IVesk_render_options* options, unsigned index, const char* kind)
{
    const Debug_variable_specifier* record = m_compiler ? find_debug_node_record(options, index) : nullptr;
    if (!record)
        return nullptr;
    const Debug_variable_specifier& debug = *record;
    const std::string key = build_hash_key(debug.node, &debug.parent_nodes);
    Vesk_cg_gl_activated_node* node = static_cast<Vesk_cg_gl_activated_node*>(get_cached_active_node(key));
    if (!node) {
        ICompiler_errors* errors = m_compiler->create_errors();
        ICompiler_options* compile_options = m_compiler->create_options();
        compile_options->set("resolve_unsized_arrays", "true");
        ICompilation_unit* unit = m_compiler->compile(debug.node, errors, compile_options);
        compile_options->release();
        errors->release();
        if (!unit)
            return nullptr;
        std::unique_ptr<Vesk_cg_gl_activated_node> made(
            new Vesk_cg_gl_activated_node(this, unit, unit->get_shader_count() > 0 ? unit->get_shader_name(0) : ""));
        unit->release();
        node = made.get();
        cache_active_node(key, std::move(made));
    }
    node->activate(kind, debug);
    return node;
}

void Vesk_cg_gl_activation::set_default_transform(IActivated_node::Transform_type t, const double* m)
{
    if (t >= 0 && t <= 2 && m)
        std::memcpy(m_default[t].elements, m, 16 * sizeof(double));
}

void Vesk_cg_gl_activation::invalidate_cg_shaders(Vesk_activated_node_impl::Subshader_type which)
{
    for_each_cached_node([which](Vesk_activated_node_impl& node) { node.invalidate_caches(which); });
}

void Vesk_cg_gl_activation::set_environment_graph(IGraph_node* node)
{
    if (node == m_environment)
        return;
    m_environment = node;
    m_environment_code.clear();
    invalidate_cg_shaders(Vesk_activated_node_impl::ENVIRONMENT);
}

void Vesk_cg_gl_activation::set_volume_graph(IGraph_node* node)
{
    if (node == m_volume)
        return;
    m_volume = node;
    m_volume_code.clear();
    invalidate_cg_shaders(Vesk_activated_node_impl::VOLUME);
}

void Vesk_cg_gl_activation::set_light_list(IGraph_node** nodes, unsigned count)
{
    const std::vector<IGraph_node*> old_nodes = m_light_nodes;
    const std::vector<unsigned> old_list = m_light_index_list;
    m_light_nodes.clear();
    m_light_index_list.clear();
    std::map<std::string, unsigned> seen;
    for (unsigned i = 0; nodes && i < count; ++i) {
        const std::string name = nodes[i] && nodes[i]->get_name() ? nodes[i]->get_name() : "";
        auto found = seen.find(name);
        if (found == seen.end()) {
            m_light_nodes.push_back(nodes[i]);
            found = seen.emplace(name, unsigned(m_light_nodes.size() - 1)).first;
        }
        m_light_index_list.push_back(found->second);
    }
    if (old_nodes.empty() && m_light_nodes.empty()) {
        // Keeps the default light's entry.
        m_light_index_list = old_list;
        return;
    }
    if (old_nodes == m_light_nodes && old_list == m_light_index_list)
        return;
    m_light_codes.clear();
    m_lights_code.clear();
    m_light_names.clear();
    m_light_parameters.clear();
    invalidate_cg_shaders(Vesk_activated_node_impl::LIGHT);
}

bool Vesk_cg_gl_activation::compile_sub_shader(IGraph_node* node, int type, std::string& code, std::string& name,
                                               COMPILER::Graph_parameter_list& parameters)
{
    if (!node || !m_compiler)
        return false;
    ICompiler_errors* errors = m_compiler->create_errors();
    ICompiler_options* flatten = m_compiler->create_options();
    flatten->set("resolve_unsized_arrays", "true");
    ICompilation_unit* unit = m_compiler->compile(node, errors, flatten);
    flatten->release();
    errors->release();
    if (!unit)
        return false;
    const std::string shader = unit->get_shader_count() > 0 ? unit->get_shader_name(0) : "";
    ICompiler_options* options = m_compiler->create_options();
    options->set("shader_type", KINDS[type]);
    options->set("generate_main", "false");
    options->set("shader_name", shader.c_str());
    options->set("interfaces", "true");
    options->set("no_shadow_interface", "true");
    const std::string generated = effect_text(unit->generate_shader("FX", options));
    options->release();
    if (generated.empty()) {
        unit->release();
        return false;
    }
    code = generated;
    name = shader;
    parameters.clear();
    build_parameter_list(unit, shader.c_str(), &parameters);
    unit->release();
    return true;
}

std::string Vesk_cg_gl_activation::get_compiled_environment()
{
    if (m_environment_code.empty() && m_environment)
        compile_sub_shader(m_environment, SHADER_ENVIRONMENT, m_environment_code, m_environment_name,
                           m_environment_parameters);
    if (m_environment_code.empty()) {
        m_environment_code = VRENDER::DEF_ENVIRONMENT_TEXT;
        m_environment_name = "def_environment";
        m_environment_parameters.clear();
        COMPILER::Graph_type texture;
        texture.kind = COMPILER::Graph_type_kind::Texture;
        texture.name = "textureCUBE";
        COMPILER::Graph_parameter env_tex(std::make_shared<const COMPILER::Graph_type>(texture), "env_tex");
        COMPILER::Graph_value value;
        value.text = "default_reflection.dds";
        env_tex.set_value(value);
        m_environment_parameters.append(env_tex);
    }
    return m_environment_code;
}

std::string Vesk_cg_gl_activation::get_compiled_volume()
{
    if (m_volume_code.empty() && m_volume)
        compile_sub_shader(m_volume, SHADER_VOLUME, m_volume_code, m_volume_name, m_volume_parameters);
    if (m_volume_code.empty()) {
        m_volume_code = VRENDER::DEF_VOLUME_TEXT;
        m_volume_name = "def_volume";
        m_volume_parameters.clear();
    }
    return m_volume_code;
}

std::string Vesk_cg_gl_activation::get_environment_name()
{
    get_compiled_environment();
    return m_environment_name;
}

std::string Vesk_cg_gl_activation::get_volume_name()
{
    get_compiled_volume();
    return m_volume_name;
}

const COMPILER::Graph_parameter_list& Vesk_cg_gl_activation::get_environment_parameters()
{
    get_compiled_environment();
    return m_environment_parameters;
}

const COMPILER::Graph_parameter_list& Vesk_cg_gl_activation::get_volume_parameters()
{
    get_compiled_volume();
    return m_volume_parameters;
}

std::string Vesk_cg_gl_activation::get_compiled_lights()
{
    float intensity = 3.14159f;
    VSETTINGS::Settings::instance()->get("default_light_intensity", intensity);
    const std::string def_light = VRENDER::def_light_text(intensity);
    if (m_lights_code.empty() && !m_light_index_list.empty()) {
        m_light_codes.clear();
        m_light_names.clear();
        m_light_parameters.clear();
        for (IGraph_node* node : m_light_nodes) {
            std::string code, name;
            COMPILER::Graph_parameter_list parameters;
            if (!compile_sub_shader(node, SHADER_LIGHT, code, name, parameters)) {
                code = def_light;
                name = "def_light";
                parameters.clear();
            }
            m_light_codes.push_back(code);
            m_lights_code += code;
            m_light_names.push_back(name);
            m_light_parameters.push_back(parameters);
        }
    }
    if (m_lights_code.empty()) {
        m_light_parameters.assign(1, COMPILER::Graph_parameter_list());
        m_light_codes.assign(1, def_light);
        m_light_names.assign(1, "def_light");
        m_lights_code = def_light;
        m_light_index_list.assign(1, 0);
    }
    return m_lights_code;
}

std::string Vesk_cg_gl_activation::get_compiled_surface(int type) const
{
    if (type < SHADER_LIGHT || type > SHADER_VOLUME)
        return std::string();
    return VRENDER::debug_surface_text(type) + VRENDER::technique_block(m_vp_profile, m_fp_profile);
}

void Vesk_cg_gl_activation::dependent_changed(const COMPILER::Graph_node* node)
{
    auto is = [node](IGraph_node* held) { return node && held && unwrap_graph_node(held) == node; };
    Invalidate_callback* callback = get_invalidate_callback();
    if (is(m_environment)) {
        m_environment_code.clear();
        invalidate_cg_shaders(Vesk_activated_node_impl::ENVIRONMENT);
        if (callback)
            callback->invalidate();
    }
    if (is(m_volume)) {
        m_volume_code.clear();
        invalidate_cg_shaders(Vesk_activated_node_impl::VOLUME);
        if (callback)
            callback->invalidate();
    }
    for (IGraph_node* light : m_light_nodes)
        if (is(light)) {
            m_lights_code.clear();
            invalidate_cg_shaders(Vesk_activated_node_impl::LIGHT);
            if (callback)
                callback->invalidate();
            break;
        }
}

void Vesk_cg_gl_activation::flush_caches()
{
    Vesk_activation_impl::flush_caches();
    m_environment = m_volume = nullptr;
    m_light_nodes.clear();
    m_light_index_list.clear();
    m_environment_code.clear();
    m_environment_name.clear();
    m_environment_parameters.clear();
    m_volume_code.clear();
    m_volume_name.clear();
    m_volume_parameters.clear();
    m_light_codes.clear();
    m_light_names.clear();
    m_lights_code.clear();
    m_light_parameters.clear();
}

bool Vesk_cg_gl_activation::interactive_parameter_change(const char* node, const char* owner, const char* parameter,
                                                         const COMPILER::Graph_value& value)
{
    bool result = Vesk_activation_impl::interactive_parameter_change(node, owner, parameter, value);
    if (!node || !owner || !parameter)
        return result;
    const std::string flat = std::string(owner) + "_" + parameter;
    get_compiled_environment();
    get_compiled_volume();
    get_compiled_lights();
    Invalidate_callback* callback = get_invalidate_callback();
    struct Sub {
        IGraph_node* node;
        COMPILER::Graph_parameter_list* list;
    } subs[2] = {{m_environment, &m_environment_parameters}, {m_volume, &m_volume_parameters}};
    for (Sub& sub : subs) {
        if (!sub.node || !sub.node->get_name() || std::strcmp(sub.node->get_name(), node) != 0)
            continue;
        if (COMPILER::Graph_parameter* found = sub.list->find(flat))
            found->set_value(value);
        else
            result = false;
        if (callback)
            callback->invalidate();
    }
    bool any = false;
    for (size_t i = 0; i < m_light_nodes.size() && i < m_light_parameters.size(); ++i) {
        IGraph_node* light = m_light_nodes[i];
        if (!light || !light->get_name() || std::strcmp(light->get_name(), node) != 0)
            continue;
        any = true;
        if (COMPILER::Graph_parameter* found = m_light_parameters[i].find(flat))
            found->set_value(value);
        else
            result = false;
    }
    if (any && callback)
        callback->invalidate();
    return result;
}

} // namespace VSDK
} // namespace QV
