/*
 * Draws a debugged shader-graph node through Cg effects. The activation finds the debug record,
 * compiles its node once into a unit and caches an activated node for it; that node then builds
 * one effect per set of debug settings that change the code. An effect's text joins the node's
 * generated code with either the scene's environment, volume and lights or a stock surface. The
 * activation compiles those sub-shaders on demand and keeps their text, where an empty text means
 * it is still to be made. When a sub-shader changes, its text is cleared and the effects of all
 * cached nodes are dropped.
 */
#include "preview/renderer/activation_cgfx.h"

#include "preview/renderer/cgfx_texts.h"
#include "preview/renderer/glsl_program.h"
#include "preview/renderer/render_options.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "compiler/graph_compiler/graph_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"
#include "preview/shared/vsettings/vsettings.h"
#include "qv/generated_shader.h"
#include "qv/interface.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

#include <cstring>
#include <set>
#include <vector>

namespace QV {
namespace VSDK {

namespace {

using qv::base::Interface_ptr;

// A null object, one without the IGenerated_shader interface and a shader with only empty parts
// all give an empty string, which both build_effect and compile_sub_shader treat as failure.
std::string effect_text(Interface* generated)
{
    Interface_ptr<Interface> made(generated);
    Interface_ptr<IGenerated_shader> shader(
        made ? static_cast<IGenerated_shader*>(made->get_interface(IGenerated_shader::INTERFACE_ID)) : nullptr);
    made.reset();
    if (!shader)
        return std::string();
    // An effect is one text; hardware code keeps it in the fragment part, after an empty
    // vertex part.
    std::string text;
    // Stops at the first part with text: for an empty part 0 and code in part 1, the loop ends
    // after part 1.
    for (int part = 0; part < shader->get_source_code_count() && text.empty(); ++part) {
        const int size = shader->get_source_code_size(part);
        // The extra zeroed byte keeps the buffer terminated, which the assignment to `text`
        // depends on.
        std::vector<char> buffer(size_t(size) + 1, 0);
        shader->get_source_code(part, buffer.data(), size + 1);
        text = buffer.data();
    }
    return text;
}

} // namespace

// --- the activated node ----------------------------------------------------------------------

Vesk_cg_gl_activated_node::Vesk_cg_gl_activated_node(Vesk_cg_gl_activation* activation, ICompilation_unit* unit,
                                                     const char* shader_name)
    : Vesk_activated_node_impl(unit, shader_name, false), m_activation(activation)
{
}

// Drops the effects while the activation is still there, because they were made with its layer.
// The call resolves to this class's own invalidate_caches, as virtual calls do in a destructor.
Vesk_cg_gl_activated_node::~Vesk_cg_gl_activated_node() { invalidate_caches(ALL); }

std::string Vesk_cg_gl_activated_node::build_hash_key(const std::string& kind, const std::string& variable,
                                                      int first_debug_int, int line, int second_debug_int)
{
    return kind + "." + variable + "," + std::to_string(line) + "[" + std::to_string(first_debug_int) + "]." +
           std::to_string(second_debug_int);
}

Vesk_cg_gl_activated_node::Cg_shader_data* Vesk_cg_gl_activated_node::get_cached_shader(const std::string& key) const
{
    auto found = m_effects.find(key);
    return found == m_effects.end() ? nullptr : found->second.get();
}

// Makes the effect for these debug settings current, building it on first use. After a failure
// there is no current effect, and first_pass and next_pass return false, so nothing is drawn.
void Vesk_cg_gl_activated_node::activate(const char* kind_text, const Debug_variable_specifier& debug)
{
    const std::string kind_name = kind_text ? kind_text : "";
    std::string name = debug.variable_name;
    const size_t dot = name.find('.');
    // With a line number, "f.x" becomes "f.kvd_x"; only the first dot counts. With a negative line
    // the name stays as given, because build_effect then passes it on as the surface's primary
    // output.
    if (debug.line_number >= 0 && dot != std::string::npos)
        name.insert(dot + 1, "kvd_");
    // Everything else that changes the generated code is in the key too.
    const std::string key =
        build_hash_key(kind_name, name, debug.first_debug_int, debug.line_number, debug.second_debug_int) + ":" +
        (debug.variable_type && debug.variable_type->get_name() ? debug.variable_type->get_name() : "") + "@" +
        (debug.source_file_name ? debug.source_file_name : "") + (debug.alpha_blending ? "#alpha" : "");
    Cg_shader_data* effect = get_cached_shader(key);
    // A key that failed is not built again on each activation, which would repeat the compile and
    // its log entry. invalidate_caches empties the set and so allows another try.
    if (!effect && !m_failed.count(key)) {
        std::string reason;
        std::unique_ptr<Cg_shader_data> made = build_effect(kind_name, name, debug, &reason);
        if (made) {
            effect = made.get();
            m_effects[key] = std::move(made);
        } else {
            // Reported once: the key stays failed until the node's effects are dropped.
            m_failed.insert(key);
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_VRENDER, LOG::ILogger::REND, 39,
                                    "The CgFX effect of \"%s\" (%s) could not be created: %s", get_shader_name().c_str(),
                                    key.c_str(), reason.c_str());
        }
    }
    m_current = effect;
    m_pass = nullptr;
    // Each activation starts from the default matrices with the upload flags down, because the
    // effect may differ from the last one. A matrix set on this node for an earlier drawing is
    // lost here, so set_transform has to follow activate.
    invalidate_all_tm();
    for (int t = 0; t < 3; ++t)
        set_transform(Transform_type(t), m_activation->get_default_tm(t).elements);
    if (!m_current)
        return;
    // The gamma, the range and the other values set here are not part of the key, so changing them
    // reuses the effect.
    set_debug_parameters(debug);
    m_current->update_parameters();
}

// Passes the debug settings to the current effect as floats, with flags as 0 or 1. Needs m_current
// to be set, which activate checks before the call.
void Vesk_cg_gl_activated_node::set_debug_parameters(const Debug_variable_specifier& debug)
{
    VESKGUI::Cg_layer& layer = m_activation->get_layer();
    // The effect gets the reciprocal: a gamma of 2.2 is passed as about 0.4545. A gamma of 0 is
    // passed as 0, which avoids the division.
    const float gamma = debug.gamma;
    const struct {
        const char* name;
        float value;
    } values[] = {
        {"__debug_map_to_color", debug.map_to_color ? 1.0f : 0.0f},
        {"__debug_range_min", debug.range_min},
        {"__debug_range_max", debug.range_max},
        {"__debug_wrap", debug.clamp ? 0.0f : 1.0f},
        {"__debug_loop_break", float(debug.loop_limit)},
        {"__debug_use_discard", debug.discard ? 1.0f : 0.0f},
        // A NaN gamma counts as set.
        {"__debug_gamma", gamma != 0.0f ? 1.0f / gamma : 0.0f},
    };
    // An effect that does not declare one of these names gives a null parameter, and that value is
    // skipped.
    for (const auto& entry : values)
        if (VESKGUI::Cg_layer::Parameter p = layer.get_named_effect_parameter(m_current->effect, entry.name))
            layer.set_parameter(p, 1, &entry.value);
}

std::unique_ptr<Vesk_cg_gl_activated_node::Cg_shader_data>
Vesk_cg_gl_activated_node::build_effect(const std::string& kind_name, const std::string& name,
                                        const Debug_variable_specifier& debug, std::string* reason)
{
    VESKGUI::Cg_layer& layer = m_activation->get_layer();
    std::unique_ptr<Cg_shader_data> data(new Cg_shader_data(this, layer, kind_name.c_str()));
    const int kind = data->kind;
    SYNTAX_TREE::Compilation_unit* cu = dynamic_cast<SYNTAX_TREE::Compilation_unit*>(get_unit());
    // The debug target is stored in the unit itself, which all effects of this node share, so it
    // has to be written before each generate_shader call. With an empty name the unit is left
    // alone and the "debug" option below is not set.
    if (cu && !name.empty()) {
        cu->set_debug_file(debug.source_file_name);
        cu->set_debug_line(debug.line_number);
        cu->set_debug_variable_name(name.c_str());
        cu->set_debug_variable_type(debug.variable_type);
        cu->set_debug_matrix_index(debug.second_debug_int);
    }
    std::string generated;
    IVesk_compiler* compiler = m_activation->get_compiler();
    // Without a compiler or options, `generated` stays empty, and the check further down turns
    // that into a failure with a reason.
    if (Interface_ptr<ICompiler_options> options{compiler ? compiler->create_options() : nullptr}) {
        options->set("shader_type", shader_type_option(kind));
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
        // A negative line means the name is not a variable at a source line but an output of the
        // surface, so the surface is generated with that output as its main result.
        if (debug.line_number < 0 && kind == SHADER_SURFACE && !name.empty())
            options->set("primary_output", name.c_str());
        options->set("generate_samplers", "true");
        generated = effect_text(get_unit() ? get_unit()->generate_shader("FX", options.get()) : nullptr);
    }
    std::string text;
    // A surface is followed by the scene's sub-shaders. Any other kind follows a stock surface
    // that exists to show it, and takes none of the scene's sub-shader text. The surface case also
    // matters for its side effect: these getters fill the names, parameter lists and light list
    // read further down.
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
    // Stored before the checks, so the text of an effect that fails is kept as well.
    m_last_text = text;
    if (generated.empty()) {
        *reason = "the \"FX\" back end made no code";
        return nullptr;
    }
    VESKGUI::Cg_layer::Context context = m_activation->get_cg_context();
    data->effect = layer.create_effect(context, text.c_str());
    if (!data->effect) {
        const char* listing = layer.get_last_listing(context);
        *reason = listing ? listing : layer.get_error_string(VESKGUI::Cg_layer::RUNTIME_NOT_AVAILABLE);
        return nullptr;
    }
    VESKGUI::Cg_layer::Effect effect = data->effect;
    const COMPILER::Graph_parameter_list& own = get_parameters();
    // For a surface, the effect's top-level parameters are the node's own. For the other kinds
    // they belong to the stock surface, and the node's own list is bound to its sub-shader
    // instance below.
    data->init_parameters(nullptr, kind == SHADER_SURFACE ? own : m_activation->get_surface_parameters(),
                          data->surface_map);
    // The sub-shaders are instances of their types, connected to the effect's interface
    // parameters; each instance's members are bound like the effect's own parameters.
    struct Sub {
        const char* parameter;
        int kind;
        VESKGUI::Cg_layer::Parameter* instance;
        Cg_shader_data::Parameter_map* map;
    } subs[2] = {{"__volume_shader", SHADER_VOLUME, &data->volume_instance, &data->volume_map},
                 {"__environment_shader", SHADER_ENVIRONMENT, &data->environment_instance, &data->environment_map}};
    for (Sub& sub : subs) {
        VESKGUI::Cg_layer::Parameter target = layer.get_named_effect_parameter(effect, sub.parameter);
        // An effect without this interface parameter does not use that sub-shader, so no instance
        // is made for it.
        if (!target)
            continue;
        // A node previewed as a volume or environment fills that slot itself, with its own type
        // name and parameters; otherwise the scene's sub-shader fills it.
        const bool own_kind = kind == sub.kind;
        const std::string type_name = own_kind ? get_shader_name()
                                      : sub.kind == SHADER_VOLUME ? m_activation->get_volume_name()
                                                                  : m_activation->get_environment_name();
        *sub.instance = layer.create_parameter(context, layer.get_named_user_type(effect, type_name.c_str()));
        // The instance is created from the sub-shader's own type and then connected to the
        // interface parameter, so the values are set on the instance and not on `target`.
        layer.connect_parameter(*sub.instance, target);
        data->init_parameters(*sub.instance,
                              own_kind ? own
                              : sub.kind == SHADER_VOLUME ? m_activation->get_volume_parameters()
                                                          : m_activation->get_environment_parameters(),
                              *sub.map);
    }
    if (VESKGUI::Cg_layer::Parameter lights = layer.get_named_effect_parameter(effect, "__light_shaders")) {
        const VESKGUI::Cg_layer::Type ilight = layer.get_named_user_type(effect, "ILight");
        // One entry per light of the scene, each an index into the distinct light shaders. A list
        // of 0, 1, 0 makes three instances, the first and third of the same type but with separate
        // parameter maps.
        const std::vector<unsigned> list = m_activation->get_light_list();
        // A node previewed as a light is the only light in its effect, whatever the scene holds.
        const size_t count = kind == SHADER_LIGHT ? 1 : list.size();
        if (count > 0) {
            data->light_array = layer.create_parameter_array(context, ilight, int(count));
            for (size_t i = 0; i < count; ++i) {
                const bool own_light = kind == SHADER_LIGHT;
                const unsigned k = own_light ? 0 : list[i];
                const std::string type_name = own_light ? get_shader_name() : m_activation->get_light_names()[k];
                VESKGUI::Cg_layer::Parameter instance =
                    layer.create_parameter(context, layer.get_named_user_type(effect, type_name.c_str()));
                data->light_instances.push_back(instance);
                // Each instance is connected to its array element first, and the whole array to
                // the effect's parameter after the loop. Instance i and map i belong together, so
                // both are added in the same round.
                layer.connect_parameter(instance, layer.get_array_parameter(data->light_array, int(i)));
                data->light_maps.emplace_back();
                data->init_parameters(instance, own_light ? own : m_activation->get_light_parameters(k),
                                      data->light_maps.back());
            }
            layer.connect_parameter(data->light_array, lights);
        }
    }
    data->technique = layer.get_first_technique(effect);
    // An effect can compile and still not run on the current context, so it is rejected here and
    // not while drawing.
    if (!layer.validate_technique(data->technique)) {
        const char* listing = layer.get_last_listing(context);
        *reason = listing ? listing : "its technique does not run on this OpenGL context";
        return nullptr;
    }
    return data;
}

// Starts the drawing: the caller draws once after this returns true and once more after each true
// from next_pass. The matrices are written before the pass state is set, so that the pass starts
// with them.
bool Vesk_cg_gl_activated_node::first_pass()
{
    if (!m_current)
        return false;
    VESKGUI::Cg_layer& layer = m_activation->get_layer();
    m_current->update_tm_parameters();
    m_pass = layer.get_first_pass(m_current->technique);
    layer.set_pass_state(m_pass);
    return true;
}

bool Vesk_cg_gl_activated_node::next_pass()
{
    if (!m_current)
        return false;
    VESKGUI::Cg_layer& layer = m_activation->get_layer();
    // The old pass is reset before the next one is looked up, so its state is also undone when no
    // pass follows. With two passes the results are true from first_pass, then true and false from
    // here.
    layer.reset_pass_state(m_pass);
    m_pass = layer.get_next_pass(m_pass);
    if (!m_pass)
        return false;
    m_current->update_tm_parameters();
    layer.set_pass_state(m_pass);
    return true;
}

// Which sub-shader changed makes no difference: the text of an effect may contain the code of any
// of them, so all go. The two pointers are cleared first because they refer to the effects being
// destroyed. Until the next activate, first_pass returns false.
void Vesk_cg_gl_activated_node::invalidate_caches(Subshader_type)
{
    m_current = nullptr;
    m_pass = nullptr;
    m_effects.clear();
    m_failed.clear();
}

void* Vesk_cg_gl_activated_node::get_state_value(const char* name, int index) const
{
    return m_activation->get_state_value(name, index);
}

const COMPILER::Graph_parameter_list& Vesk_cg_gl_activated_node::get_surface_parameters()
{
    return m_activation->get_surface_parameters();
}

const COMPILER::Graph_parameter_list& Vesk_cg_gl_activated_node::get_volume_parameters()
{
    return m_activation->get_volume_parameters();
}

const COMPILER::Graph_parameter_list& Vesk_cg_gl_activated_node::get_environment_parameters()
{
    return m_activation->get_environment_parameters();
}

const std::vector<unsigned>& Vesk_cg_gl_activated_node::get_light_list()
{
    // The index list is filled as a side effect of compiling the lights, so this call has to come
    // before the list is read.
    m_activation->get_compiled_lights();
    return m_activation->get_light_list();
}

const COMPILER::Graph_parameter_list& Vesk_cg_gl_activated_node::get_light_parameters(unsigned shader)
{
    return m_activation->get_light_parameters(shader);
}

int Vesk_cg_gl_activated_node::get_texture(const char* file_name, HWLIB::Hw_texture_type kind)
{
    return m_activation->get_texture(file_name, kind);
}

bool Vesk_cg_gl_activated_node::get_texture_properties(const char* file_name, HWLIB::Hw_texture_type kind,
                                                       unsigned* width, unsigned* height, unsigned* depth)
{
    return m_activation->get_texture_properties(file_name, kind, width, height, depth);
}

// Cuts the remark with the instruction count out of the compiled program. A missing technique,
// pass, program or listing gives an empty string, as does a listing without the remark.
std::string get_instructions_count(VESKGUI::Cg_layer& layer, VESKGUI::Cg_layer::Effect effect, bool fragment)
{
    VESKGUI::Cg_layer::Technique technique = effect ? layer.get_first_technique(effect) : nullptr;
    VESKGUI::Cg_layer::Pass pass = technique ? layer.get_first_pass(technique) : nullptr;
    VESKGUI::Cg_layer::Program program = pass ? layer.get_pass_program(pass, fragment ? 1 : 0) : nullptr;
    const char* listing = program ? layer.get_compiled_program_text(program) : nullptr;
    if (!listing)
        return std::string();
    const std::string text = listing;
    const size_t remark = text.find("instructions,");
    if (remark == std::string::npos)
        return std::string();
    // Searches backwards for the '#' that opens the remark and skips it and the blank after it. In
    // "END\n# 12 instructions, 3 R-regs\n" the '#' is at 4, so the result starts at 6 with "12
    // instructions" and runs to the next '#' or the end.
    const size_t hash = text.rfind('#', remark);
    if (hash == std::string::npos || hash + 2 > text.size())
        return std::string();
    const size_t next = text.find('#', hash + 1);
    return text.substr(hash + 2, next == std::string::npos ? std::string::npos : next - (hash + 2));
}

// --- the activation --------------------------------------------------------------------------

Vesk_cg_gl_activation::Vesk_cg_gl_activation(std::unique_ptr<VESKGUI::Cg_layer> layer)
    : m_layer(layer ? std::move(layer) : std::unique_ptr<VESKGUI::Cg_layer>(new VESKGUI::Cg_layer)),
      m_textures(find_preview_texture_file)
{
    m_cg_context = m_layer->create_context();
    m_textures.init();
    m_compiler = get_vesk_compiler_interface();
    for (auto& m : m_default)
        m = VRENDER::Matrix4<double>::identity();
    // The latest profiles of the layer are the default, and a non-empty setting replaces them. A
    // null string becomes an empty one, as a std::string cannot be made from null.
    const char* vertex = m_layer->get_profile_string(m_layer->get_latest_profile(VESKGUI::Cg_layer::VERTEX));
    const char* fragment = m_layer->get_profile_string(m_layer->get_latest_profile(VESKGUI::Cg_layer::FRAGMENT));
    m_vp_profile = vertex ? vertex : "";
    m_fp_profile = fragment ? fragment : "";
    std::string chosen;
    VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
    if (settings->get("cg_vp_profile", chosen) && !chosen.empty())
        m_vp_profile = chosen;
    // Without this, the vertex profile's name could still be in `chosen` when the fragment setting
    // is tested.
    chosen.clear();
    if (settings->get("cg_fp_profile", chosen) && !chosen.empty())
        m_fp_profile = chosen;
}

// The order matters: the cached nodes hold effects of the Cg context, so they go before the
// textures and the context. Leaving them to the base class would be too late, since its destructor
// runs after the layer is gone.
Vesk_cg_gl_activation::~Vesk_cg_gl_activation()
{
    Vesk_cg_gl_activation::flush_caches();
    m_textures.clear();
    if (m_cg_context)
        m_layer->destroy_context(m_cg_context);
    if (m_compiler)
        m_compiler->release();
}

int Vesk_cg_gl_activation::get_texture_type(const char* file_name, HWLIB::Hw_texture_type kind)
{
    return int(m_textures.get_texture_type(file_name, kind));
}

int Vesk_cg_gl_activation::get_texture(const char* file_name, HWLIB::Hw_texture_type kind)
{
    if (!file_name)
        return -1;
    // The cache reports a missing texture with an unsigned marker, which becomes -1 here, the same
    // answer as for a null name.
    const unsigned id = m_textures.get_texture(file_name, kind);
    return id == VESKGUI::Texture_cache::NO_TEXTURE ? -1 : int(id);
}

bool Vesk_cg_gl_activation::get_texture_properties(const char* file_name, HWLIB::Hw_texture_type kind,
                                                   unsigned* width, unsigned* height, unsigned* depth)
{
    return file_name && m_textures.get_texture_properties(file_name, kind, width, height, depth);
}

IActivated_node* Vesk_cg_gl_activation::activate_debug(IVesk_render_options* options, unsigned index, const char* kind)
{
    const Debug_variable_specifier* record = m_compiler ? find_debug_node_record(options, index) : nullptr;
    if (!record)
        return nullptr;
    const Debug_variable_specifier& debug = *record;
    // The key holds only the node and its parents. Debugging another variable of the same node
    // therefore reuses the compiled unit and at most builds a further effect.
    const std::string key = build_hash_key(debug.node, &debug.parent_nodes);
    Vesk_cg_gl_activated_node* node = static_cast<Vesk_cg_gl_activated_node*>(get_cached_active_node(key));
    if (!node) {
        ICompilation_unit* unit = compile_debugged_node(debug);
        // A failed compile is not cached, so the next call tries again.
        if (!unit)
            return nullptr;
        std::unique_ptr<Vesk_cg_gl_activated_node> made(
            new Vesk_cg_gl_activated_node(this, unit, unit->get_shader_count() > 0 ? unit->get_shader_name(0) : ""));
        // The activated node has taken its own reference in its constructor, so the one from
        // compile_debugged_node is given back here.
        unit->release();
        node = made.get();
        cache_active_node(key, std::move(made));
    }
    // The node is returned even when its effect could not be built; its first_pass then returns
    // false.
    node->activate(kind, debug);
    return node;
}

namespace {

// Whether `node` reads `target`, through its wires or the graph of its packaged class.
bool depends_on(const COMPILER::Graph_node* node, const COMPILER::Graph_node* target)
{
    // A walk of its own: a deep graph must not run the stack out.
    std::vector<const COMPILER::Graph_node*> pending{node};
    std::set<const COMPILER::Graph_node*> seen;
    while (!pending.empty()) {
        const COMPILER::Graph_node* at = pending.back();
        pending.pop_back();
        // Attachments without a node and nodes without a class need no checks where they are
        // pushed, as null entries end here. The `seen` set also ends the walk when paths meet
        // again or form a loop.
        if (!at || !seen.insert(at).second)
            continue;
        // The start node itself counts, so a component that is the debugged node is reported as
        // depending on it.
        if (at == target)
            return true;
        for (const COMPILER::Graph_parameter& input : at->inputs())
            for (const COMPILER::Graph_attachment& attachment : input.attachments())
                pending.push_back(attachment.node);
        if (const COMPILER::Ambrel_node_class* graph = COMPILER::as_packaged(at->get_class()))
            for (const std::unique_ptr<COMPILER::Graph_node>& inner : graph->nodes())
                pending.push_back(inner.get());
    }
    return false;
}

// The material a node is previewed in: the one whose graph holds it, else the class of the
// innermost enclosing instance, when that is a material.
const COMPILER::Ambrel_node_class* material_of(const COMPILER::Graph_node* node,
                                               const std::vector<COMPILER::Graph_node*>& parents)
{
    // An owner that is not itself a material does not end the search: the enclosing instance may
    // still be one.
    if (const COMPILER::Ambrel_node_class* owner = node->get_owner())
        if (owner->is_graph())
            return owner;
    if (!parents.empty() && parents.back())
        if (const COMPILER::Ambrel_node_class* graph = COMPILER::as_packaged(parents.back()->get_class()))
            if (graph->is_graph())
                return graph;
    return nullptr;
}

} // namespace

// Compiles the node in one of three ways: as part of the material around it, as a whole material
// when its class is one, or on its own. The caller owns the returned unit and has to release it;
// null means failure, logged where the compiler reports problems.
ICompilation_unit* Vesk_cg_gl_activation::compile_debugged_node(const Debug_variable_specifier& debug) const
{
    COMPILER::Graph_node* node = debug.node ? unwrap_graph_node(debug.node) : nullptr;
    if (!node || !COMPILER::mod_compiler)
        return nullptr;
    std::vector<COMPILER::Graph_node*> parents;
    for (IGraph_node* parent : debug.parent_nodes)
        if (COMPILER::Graph_node* unwrapped = parent ? unwrap_graph_node(parent) : nullptr)
            parents.push_back(unwrapped);
    GRAPH_COMPILER::Graph_compiler compiler(COMPILER::mod_compiler->get_graph_compiler_units());
    GRAPH_COMPILER::Graph_compiler::Options options;
    options.resolve_unsized_arrays = true;
    // Not compiled as a debug graph: that form ends the surface at its own result, before the
    // scene's volume behind it, and "GLSL" draws the volume.
    options.ior_enabled = options.transparency_enabled = true;
    SYNTAX_TREE::Compilation_unit* unit = nullptr;
    const COMPILER::Ambrel_node_class* own = COMPILER::as_packaged(node->get_class());
    if (const COMPILER::Ambrel_node_class* material = material_of(node, parents)) {
        // A component that reads the debugged node would feed it back into itself.
        auto component = [&](const char* name) {
            COMPILER::Graph_node* found = material->find_node(name);
            // When the "ior" node of a material is being debugged, `found` is that node and the
            // option becomes null, so the result is shown without it. The same goes for a
            // component that reads it through other nodes.
            return found && !depends_on(found, node) ? found : nullptr;
        };
        // The options keep pointers to local vectors, here and in the next branch, so compile has
        // to run before those go out of scope.
        options.instance_path = &parents;
        options.brdf_enabled = true;
        options.transparency_node = component("transparency");
        options.ior_node = component("ior");
        options.brdf_node = component("surface_bsdf");
        unit = compiler.compile(node, options, nullptr);
    } else if (own && own->is_graph()) {
        // The node is an instance of a material, so the path into that material is the node alone,
        // and the material is compiled from its "surface" output. No dependency test is needed,
        // because the node is not one of the components.
        const std::vector<COMPILER::Graph_node*> path{node};
        options.instance_path = &path;
        options.brdf_enabled = true;
        options.transparency_node = own->find_node("transparency");
        options.ior_node = own->find_node("ior");
        options.brdf_node = own->find_node("surface_bsdf");
        unit = compiler.compile(own, "surface", options);
    } else {
        // A node outside any material gets no components. Without parents the path is null and not
        // an empty list.
        options.instance_path = parents.empty() ? nullptr : &parents;
        unit = compiler.compile(node, options, nullptr);
    }
    if (!unit && LOG::mod_log)
        for (const GRAPH_COMPILER::Graph_compiler::Problem& problem : compiler.problems())
            LOG::mod_log->error(SYSTEM::M_VRENDER, LOG::ILogger::REND, 39, "The CgFX preview of \"%s\" cannot be compiled: %s",
                                node->get_name().c_str(), problem.text.c_str());
    return unit;
}

// Changes only the defaults. A node takes them over in its next activate and keeps its present
// matrices until then.
void Vesk_cg_gl_activation::set_default_transform(IActivated_node::Transform_type t, const double* m)
{
    if (t >= 0 && t <= 2 && m)
        std::memcpy(m_default[t].elements, m, 16 * sizeof(double));
}

// Cached nodes keep their compiled units and lose just their effects, so the next activate
// generates text again without compiling the graph.
void Vesk_cg_gl_activation::invalidate_cg_shaders(Vesk_activated_node_impl::Subshader_type which)
{
    for_each_cached_node([which](Vesk_activated_node_impl& node) { node.invalidate_caches(which); });
}

void Vesk_cg_gl_activation::set_environment_graph(IGraph_node* node)
{
    const void* identity = sub_shader_identity(node);
    // The wrapper is stored even when the graph behind it is the same, since a later look-up may
    // have made a new one. The text and the effects stay valid in that case and are kept.
    m_environment = node;
    if (identity == m_environment_identity)
        return;
    m_environment_identity = identity;
    m_environment_code.clear();
    invalidate_cg_shaders(Vesk_activated_node_impl::ENVIRONMENT);
}

// Follows the same steps as set_environment_graph with an identity of its own, so replacing the
// volume keeps the environment's compiled text, although all effects are rebuilt.
void Vesk_cg_gl_activation::set_volume_graph(IGraph_node* node)
{
    const void* identity = sub_shader_identity(node);
    m_volume = node;
    if (identity == m_volume_identity)
        return;
    m_volume_identity = identity;
    m_volume_code.clear();
    invalidate_cg_shaders(Vesk_activated_node_impl::VOLUME);
}

// Splits the lights into distinct nodes, told apart by name, and a list of indices into them.
// Lights a, b, a give the nodes a, b and the list 0, 1, 0, so a shader used by several lights is
// compiled once. Null and nameless entries share the empty name.
void Vesk_cg_gl_activation::set_light_list(IGraph_node** nodes, unsigned count)
{
    const std::vector<const void*> old_identities = m_light_identities;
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
    m_light_identities = sub_shader_identities(m_light_nodes);
    // With no lights before or now, get_compiled_lights may have put a 0 into the list for the
    // default light. Losing it would leave the list out of step with the light text that is kept.
    if (old_identities.empty() && m_light_identities.empty()) {
        // Keeps the default light's entry.
        m_light_index_list = old_list;
        return;
    }
    // The list is compared too: going from a, b to a, b, a leaves the distinct nodes alone but
    // needs an effect with three lights.
    if (old_identities == m_light_identities && old_list == m_light_index_list)
        return;
    m_light_codes.clear();
    m_lights_code.clear();
    m_light_names.clear();
    m_light_parameters.clear();
    m_light_bindings.clear();
    invalidate_cg_shaders(Vesk_activated_node_impl::LIGHT);
}

// Compiles a sub-shader's graph and generates its effect code. The four results are written only
// after everything has succeeded, so on failure the caller's text is still empty and its default
// takes over.
bool Vesk_cg_gl_activation::compile_sub_shader(IGraph_node* node, int type, std::string& code, std::string& name,
                                               COMPILER::Graph_parameter_list& parameters,
                                               SYNTAX_TREE::Parameter_bindings& bindings)
{
    if (!node || !m_compiler)
        return false;
    Interface_ptr<ICompilation_unit> unit;
    {
        Interface_ptr<ICompiler_errors> errors(m_compiler->create_errors());
        Interface_ptr<ICompiler_options> flatten(m_compiler->create_options());
        flatten->set("resolve_unsized_arrays", "true");
        unit.reset(m_compiler->compile(node, errors.get(), flatten.get()));
    }
    if (!unit)
        return false;
    const std::string shader = unit->get_shader_count() > 0 ? unit->get_shader_name(0) : "";
    Interface_ptr<ICompiler_options> options(m_compiler->create_options());
    options->set("shader_type", shader_type_option(type));
    options->set("generate_main", "false");
    options->set("shader_name", shader.c_str());
    options->set("interfaces", "true");
    options->set("no_shadow_interface", "true");
    const std::string generated = effect_text(unit->generate_shader("FX", options.get()));
    options.reset();
    if (generated.empty())
        return false;
    code = generated;
    name = shader;
    // build_parameter_list appends, so the values of the previous graph have to be removed first.
    parameters.clear();
    build_parameter_list(unit.get(), shader.c_str(), &parameters);
    bindings = get_parameter_bindings(unit.get());
    return true;
}

// Compiles the environment when its text is empty and falls back to a built-in one. The fallback
// is stored as the text, so a graph that fails is not compiled on each call; it gets another try
// once the text is cleared.
std::string Vesk_cg_gl_activation::get_compiled_environment()
{
    if (m_environment_code.empty() && m_environment)
        compile_sub_shader(m_environment, SHADER_ENVIRONMENT, m_environment_code, m_environment_name,
                           m_environment_parameters, m_environment_bindings);
    if (m_environment_code.empty()) {
        m_environment_code = VRENDER::DEF_ENVIRONMENT_TEXT;
        m_environment_name = "def_environment";
        m_environment_parameters.clear();
        m_environment_bindings = SYNTAX_TREE::Parameter_bindings();
        // The built-in text has no compiled unit to read parameters from, so its one texture input
        // is described by hand.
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
        compile_sub_shader(m_volume, SHADER_VOLUME, m_volume_code, m_volume_name, m_volume_parameters,
                           m_volume_bindings);
    // The built-in volume has no parameters, so the list and bindings of the last graph must not
    // stay behind.
    if (m_volume_code.empty()) {
        m_volume_code = VRENDER::DEF_VOLUME_TEXT;
        m_volume_name = "def_volume";
        m_volume_parameters.clear();
        m_volume_bindings = SYNTAX_TREE::Parameter_bindings();
    }
    return m_volume_code;
}

// Asks for the text first, because compiling is what sets the name; the volume's name and both
// parameter lists are read the same way.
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

// Builds the text of all distinct lights together with their codes, names, parameters and
// bindings. These run parallel to m_light_nodes, and the values of m_light_index_list point into
// them.
std::string Vesk_cg_gl_activation::get_compiled_lights()
{
    float intensity = 3.14159f;
    VSETTINGS::Settings::instance()->get("default_light_intensity", intensity);
    // The setting is the default light shader's input, which that shader divides by pi (so
    // the registered default gives a light of 1, as "GLSL" draws it); the built-in text takes
    // the light's contribution itself.
    const std::string def_light = VRENDER::def_light_text(intensity * 0.31830989f);
    if (m_lights_code.empty() && !m_light_index_list.empty()) {
        m_light_codes.clear();
        m_light_names.clear();
        m_light_parameters.clear();
        m_light_bindings.clear();
        for (IGraph_node* node : m_light_nodes) {
            std::string code, name;
            COMPILER::Graph_parameter_list parameters;
            SYNTAX_TREE::Parameter_bindings bindings;
            // A light that fails gets the built-in one in its place, because skipping it would
            // shift the entries after it and the indices would point to the wrong lights.
            if (!compile_sub_shader(node, SHADER_LIGHT, code, name, parameters, bindings)) {
                code = def_light;
                name = "def_light";
                parameters.clear();
                bindings = SYNTAX_TREE::Parameter_bindings();
            }
            m_light_codes.push_back(code);
            m_lights_code += code;
            m_light_names.push_back(name);
            m_light_parameters.push_back(parameters);
            m_light_bindings.push_back(bindings);
        }
    }
    // Reached without lights. After such a call the index list holds one 0 while m_light_nodes is
    // empty, so once the text is cleared the loop above adds nothing and this block restores the
    // default.
    if (m_lights_code.empty()) {
        m_light_parameters.assign(1, COMPILER::Graph_parameter_list());
        m_light_bindings.assign(1, SYNTAX_TREE::Parameter_bindings());
        m_light_codes.assign(1, def_light);
        m_light_names.assign(1, "def_light");
        m_lights_code = def_light;
        m_light_index_list.assign(1, 0);
    }
    return m_lights_code;
}

std::string Vesk_cg_gl_activation::get_compiled_surface(int type) const
{
    // A surface brings its own text, so it gets none here; the other kinds get a stock surface and
    // a technique for the chosen profiles.
    if (type < SHADER_LIGHT || type > SHADER_VOLUME)
        return std::string();
    return VRENDER::debug_surface_text(type) + VRENDER::technique_block(m_vp_profile, m_fp_profile);
}

// Handles an edit inside a sub-shader. The identity does not change then, so set_environment_graph
// and its siblings would keep the old code; clearing the text here forces a new compile.
void Vesk_cg_gl_activation::dependent_changed(const COMPILER::Graph_node* node)
{
    auto is = [node](IGraph_node* held) { return sub_shader_holds(held, node); };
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
            // The lights share one text, so the first match already clears all of it.
            break;
        }
}

void Vesk_cg_gl_activation::flush_caches()
{
    Vesk_activation_impl::flush_caches();
    // With the identities cleared as well, setting the same graph again counts as a change and
    // compiles it anew. release_nodes, in contrast, leaves the sub-shaders' text in place.
    m_environment = m_volume = nullptr;
    m_environment_identity = m_volume_identity = nullptr;
    m_light_nodes.clear();
    m_light_identities.clear();
    m_light_index_list.clear();
    m_environment_code.clear();
    m_environment_name.clear();
    m_environment_parameters.clear();
    m_environment_bindings = SYNTAX_TREE::Parameter_bindings();
    m_volume_code.clear();
    m_volume_name.clear();
    m_volume_parameters.clear();
    m_volume_bindings = SYNTAX_TREE::Parameter_bindings();
    m_light_codes.clear();
    m_light_names.clear();
    m_lights_code.clear();
    m_light_parameters.clear();
    m_light_bindings.clear();
}

// Extends the base version to the scene's sub-shaders: the value is written into their parameter
// lists, and their code is kept. False means that at least one place has no such uniform, and a
// new program is needed.
bool Vesk_cg_gl_activation::interactive_parameter_change(const char* node, const char* owner, const char* parameter,
                                                         const COMPILER::Graph_value& value)
{
    bool result = Vesk_activation_impl::interactive_parameter_change(node, owner, parameter, value);
    if (!node || !owner || !parameter)
        return result;
    // The lists and bindings have to match the current graphs before a value is written; compiling
    // later would replace the lists and lose it.
    get_compiled_environment();
    get_compiled_volume();
    get_compiled_lights();
    Invalidate_callback* callback = get_invalidate_callback();
    struct Sub {
        IGraph_node* node;
        COMPILER::Graph_parameter_list* list;
        const SYNTAX_TREE::Parameter_bindings* bindings;
    } subs[2] = {{m_environment, &m_environment_parameters, &m_environment_bindings},
                 {m_volume, &m_volume_parameters, &m_volume_bindings}};
    // A drag inside a packaged sub-shader names the inner node, not the sub-shader.
    auto reaches = [node](IGraph_node* sub) {
        return sub && ((sub->get_name() && std::strcmp(sub->get_name(), node) == 0) || sub_shader_holds_inner(sub, node));
    };
    for (Sub& sub : subs) {
        if (!reaches(sub.node))
            continue;
        // The bindings turn the input of the inner node into the name of the uniform it became,
        // which is the name the list uses.
        if (COMPILER::Graph_parameter* found = sub.list->find(sub.bindings->uniform_name(owner, parameter)))
            found->set_value(value);
        else
            result = false;
        if (callback)
            callback->invalidate();
    }
    bool any = false;
    // The three containers can differ in length: without lights, the parameters and bindings hold
    // an entry for the default light while the nodes are empty, and then the loop does not run.
    for (size_t i = 0; i < m_light_nodes.size() && i < m_light_parameters.size() && i < m_light_bindings.size();
         ++i) {
        if (!reaches(m_light_nodes[i]))
            continue;
        any = true;
        if (COMPILER::Graph_parameter* found = m_light_parameters[i].find(m_light_bindings[i].uniform_name(owner, parameter)))
            found->set_value(value);
        else
            result = false;
    }
    // One redraw covers all the lights that took the value.
    if (any && callback)
        callback->invalidate();
    return result;
}

} // namespace VSDK
} // namespace QV
