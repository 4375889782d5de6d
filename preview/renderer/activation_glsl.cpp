/*
 * Turns a graph node picked in the render options into a GLSL program the preview can draw with.
 * activate_debug() finds the debug record, flattens the node and its scene sub-shaders into one
 * unit, and caches an activated node that builds programs from that unit as selections ask for
 * them. The scene setters compare identities and mark cached nodes stale when something merged
 * into the units has changed, so the next activation flattens again. Parameter edits go the
 * cheaper way, into the cached nodes' parameters. Drawing brackets the geometry between
 * first_pass() and next_pass(), which save and restore the GL matrices.
 */
#include "preview/renderer/activation_glsl.h"

#include "preview/renderer/render_options.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "compiler/graph_compiler/graph_compiler.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "preview/shared/vsettings/vsettings.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_io.h"
#include "qv/generated_shader.h"
#include "qv/interface.h"
#include "qv/vesk_compiler.h"
#include "qv/vesk_graph.h"

#include <cstring>
#include <utility>

namespace QV {
namespace VSDK {

std::string build_program_key(const Glsl_selection& s)
{
    // Every field changes the generated code, so each one is part of the key.
    return s.kind + "." + s.variable + "," + std::to_string(s.line) + "[" + std::to_string(s.first_debug_int) + "]." +
           std::to_string(s.second_debug_int) + ":" + s.variable_type + "@" + s.source_file + "#" +
           std::to_string(s.light_count);
}

const char* const preview_loop_iteration_cap = "10000";

namespace {

// The buffer is one byte longer than the reported size and filled with zeros, so the text is
// terminated even if the shader writes no terminator; a size of 0 gives an empty string.
std::string source_text(IGenerated_shader* shader, int part)
{
    const int size = shader->get_source_code_size(part);
    std::vector<char> buffer(size_t(size) + 1, 0);
    shader->get_source_code(part, buffer.data(), size + 1);
    return buffer.data();
}

// The default shaders, read through the compiler's shader search path: a library of the
// file's classes with one node of each default, named after its class.
std::unique_ptr<COMPILER::Graph_library> load_default_shaders()
{
    // defaults() turns this null into an empty library, so callers further up never see it.
    if (!COMPILER::mod_compiler)
        return nullptr;
    COMPILER::Graph_read_options read;
    read.services = COMPILER::mod_compiler->get_graph_library_services();
    std::vector<COMPILER::Korvid_error> errors;
    std::unique_ptr<COMPILER::Graph_library> library = COMPILER::graph_library_from_string(
        "<root><version major=\"2\" minor=\"0\"/><korvid_code file_name=\"default_shaders.kvd\"/></root>", read,
        &errors);
    // A missing or faulty file leaves the preview without defaults, said by the reader; the
    // library stays, for the copies a surface compile puts in it.
    if (!library || !errors.empty())
        return std::unique_ptr<COMPILER::Graph_library>(new COMPILER::Graph_library(read.services));
    // Each pair is the class name in the file and the word used in the log message. The nodes get
    // the suffix "_internal_default", so "default_light" becomes "default_light_internal_default";
    // defaults() and the intensity code below look nodes up by that full name, and the spellings
    // must change together.
    static const char* const DEFAULTS[3][2] = {
        {"default_environment", "environment"}, {"default_volume", "volume"}, {"default_light", "light"}};
    for (const auto& entry : DEFAULTS) {
        COMPILER::Graph_node_class* node_class = library->lookup_class(entry[0]);
        if (!node_class) {
            // A missing class costs only its own default; the loop goes on with the others.
            if (LOG::mod_log)
                LOG::mod_log->error(SYSTEM::M_VESK, LOG::ILogger::MISC, 1,
                                    "Cannot add default %s shader to the internal graph library.Default %s will not "
                                    "work correctly.",
                                    entry[1], entry[1]);
            continue;
        }
        library->add_node(node_class->create_instance(std::string(entry[0]) + "_internal_default"));
    }
    // The intensity is read from the settings once, while the library loads. A later change of the
    // setting does not reach the node, because defaults() keeps the library.
    if (COMPILER::Graph_node* light = library->lookup_node("default_light_internal_default")) {
        float intensity = 3.14159f;
        VSETTINGS::Settings* settings = VSETTINGS::Settings::instance();
        if (settings && settings->is_value_set("default_light_intensity"))
            settings->get("default_light_intensity", intensity);
        COMPILER::Graph_value value;
        value.numbers = {intensity};
        light->set_input_value("intensity", value);
    }
    return library;
}

} // namespace

Vesk_activated_node_glsl::Vesk_activated_node_glsl(Vesk_activation_glsl* activation, ICompilation_unit* unit,
                                                   const char* shader_name)
    : Vesk_activated_node_impl(unit, shader_name, true), m_activation(activation)
{
}

// The programs were built with a pointer to this node, so they go before its base part is torn
// down.
Vesk_activated_node_glsl::~Vesk_activated_node_glsl() { m_programs.clear(); }

// Makes the program for this selection current, building it when its key is new. A cached program
// only gets the display settings again, so changing the range or gamma compiles nothing.
void Vesk_activated_node_glsl::activate(const char* kind, const Debug_variable_specifier& debug)
{
    Glsl_selection selection;
    selection.kind = kind ? kind : "";
    selection.variable = debug.variable_name;
    selection.variable_type = debug.variable_type && debug.variable_type->get_name() ? debug.variable_type->get_name() : "";
    selection.line = debug.line_number;
    selection.first_debug_int = debug.first_debug_int;
    selection.second_debug_int = debug.second_debug_int;
    selection.source_file = debug.source_file_name ? debug.source_file_name : "";
    // Counts list entries, not distinct shaders: lights A, B, A count as 3. An empty list counts
    // as 1, matching the single light state flatten() sets up for the default light.
    selection.light_count = m_activation->get_light_count() ? m_activation->get_light_count() : 1;
    const std::string key = build_program_key(selection);
    auto found = m_programs.find(key);
    Glsl_shader_data* program = found == m_programs.end() ? nullptr : found->second.get();
    if (program) {
        program->set_debug_variables(debug.map_to_color, debug.range_min, debug.range_max, !debug.clamp,
                                     debug.loop_limit, debug.discard != 0, debug.gamma);
    } else {
        std::unique_ptr<Glsl_shader_data> made(new Glsl_shader_data(this, m_activation, kind, int(selection.light_count),
                                                                    key, &m_activation->get_extensions()));
        const bool surface = made->get_kind() == SHADER_SURFACE;
        SYNTAX_TREE::Compilation_unit* cu = dynamic_cast<SYNTAX_TREE::Compilation_unit*>(get_unit());
        // An empty variable name means the plain shader is shown; a name means the value of that
        // variable is traced.
        const bool traced = !debug.variable_name.empty();
        if (cu && traced) {
            // These settings live on the unit, which all programs of this node share, so they must
            // be written before generate_shader() below for each new traced program.
            cu->set_debug_file(debug.source_file_name);
            cu->set_debug_line(debug.line_number);
            cu->set_debug_variable_name(debug.variable_name.c_str());
            cu->set_debug_variable_type(debug.variable_type);
            cu->set_debug_matrix_index(debug.second_debug_int);
        }
        IVesk_compiler* compiler = m_activation->get_compiler();
        qv::base::Interface_ptr<ICompiler_options> options(compiler ? compiler->create_options() : nullptr);
        qv::base::Interface_ptr<IGenerated_shader> shader;
        if (options) {
            options->set("shader_type", shader_type_option(made->get_kind()));
            // Only a surface gets a generated main.
            options->set("generate_main", surface ? "true" : "false");
            options->set("shader_name", get_shader_name().c_str());
            // A negative line number means the variable belongs to no source line, and it is then
            // asked for as the primary output.
            if (debug.line_number < 0 && traced)
                options->set("primary_output", debug.variable_name.c_str());
            for (const char* flag : {"resolve_unsized_arrays", "no_param_init", "no_shadow_interface",
                                     "generate_samplers", "temp_global_state", "alpha_transparency", "two_sided"})
                options->set(flag, "true");
            if (traced)
                options->set("debug", "true");
            options->set("glsl_version", "150");
            // A shader that never leaves a loop would hang the preview's context or show
            // garbage; the preview's programs alone are bounded, exported code is not.
            options->set("loop_iteration_cap", preview_loop_iteration_cap);
            // The warning does not stop the build; the program is still generated for version 150,
            // and failed() tells how the driver took it.
            if (m_activation->get_extensions().get_glsl_version() < GPU::Version_string("1.50") && LOG::mod_log)
                LOG::mod_log->warning(SYSTEM::M_VRENDER, LOG::ILogger::REND, 38,
                                      "zelvan vesk requires support for GLSL version 1.5 or greater.\nYour current "
                                      "driver supports \"%s\".\nPlease update your driver.",
                                      m_activation->get_extensions().get_glsl_version().get_text().c_str());
            qv::base::Interface_ptr<Interface> generated(get_unit() ? get_unit()->generate_shader("GL", options.get())
                                                                    : nullptr);
            if (generated)
                shader.reset(
                    static_cast<IGenerated_shader*>(generated->get_interface(IGenerated_shader::INTERFACE_ID)));
            generated.reset();
            options.reset();
        }
        if (!shader || shader->get_source_code_count() < 2)
            return;
        made->compile_and_link(source_text(shader.get(), 0), source_text(shader.get(), 1));
        // Counted before the result is checked, so a program that fails to build counts too.
        m_activation->count_program_built();
        shader.reset();
        made->set_debug_variables(debug.map_to_color, debug.range_min, debug.range_max, !debug.clamp,
                                  debug.loop_limit, debug.discard != 0, debug.gamma);
        // The uniforms start from the node's own parameters; a failed program has none to fill.
        if (!made->failed())
            made->init_uniforms(get_parameters());
        // The raw pointer is taken before the move. The map owns the program through a unique_ptr,
        // so the object stays where it is when the map grows, and m_current remains valid until
        // invalidate_caches() or the destructor.
        program = made.get();
        m_programs[key] = std::move(made);
    }
    // A failed program becomes current too: the preview must show the failure, not the last
    // program that worked.
    m_current = program;
    invalidate_all_tm();
    // Runs for cached and new programs alike, so transforms set on the node during an earlier
    // activation do not carry over. Index 2 is the one first_pass() loads as the projection.
    for (int t = 0; t < 3; ++t)
        set_transform(Transform_type(t), m_activation->get_default_tm(t).elements);
}

bool Vesk_activated_node_glsl::first_pass()
{
    // Returning false here means no matrix was pushed; next_pass() tests the same condition, which
    // keeps pushes and pops in balance.
    if (!m_current || m_current->failed() || m_current->runs_in_software())
        return false;
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadMatrixd(get_transform(2).elements);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    // Fixed GL has one model-view matrix, so the object-to-world and world-to-camera transforms
    // are combined before loading.
    const VRENDER::Matrix4<double> model_view = VRENDER::multiply(get_transform(0), get_transform(1));
    glLoadMatrixd(model_view.elements);
    // GL writes uniforms to the program in use, so the program is activated before its transforms
    // and parameters are updated.
    m_current->activate();
    m_current->update_tm_parameters();
    m_current->update_parameters();
    return true;
}

// Undoes first_pass() and asks for no further pass. The current program must not change between
// the two calls, or the matrix stacks would no longer match.
bool Vesk_activated_node_glsl::next_pass()
{
    if (m_current && !m_current->failed() && !m_current->runs_in_software()) {
        m_current->deactivate();
        // This pops the model-view matrix because first_pass() left that mode selected; code
        // drawing in between has to leave it selected as well. The projection is popped next, and
        // the model-view mode is selected again at the end.
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    }
    return false;
}

int Vesk_activated_node_glsl::get_status() const
{
    // No program, as after invalidate_caches(), reports FAILED. The software test comes before the
    // failure test, so a program that is both reports SOFTWARE.
    if (!m_current)
        return FAILED;
    if (m_current->runs_in_software())
        return SOFTWARE;
    return m_current->failed() ? FAILED : READY;
}

// The kind of sub-shader does not matter here, because all of them are merged into the one unit.
// Until activate_debug() replaces the stale node, first_pass() draws nothing with it.
void Vesk_activated_node_glsl::invalidate_caches(Subshader_type)
{
    // Cleared first because it points into the map emptied on the next line.
    m_current = nullptr;
    m_programs.clear();
    m_stale = true;
}

Vesk_activation_glsl::Vesk_activation_glsl() : m_textures(find_preview_texture_file)
{
    m_ext.init_gl_extensions();
    // Identity stands in until set_default_transform() is called, so an early activation still
    // gets usable matrices.
    for (auto& m : m_default)
        m = VRENDER::Matrix4<double>::identity();
    // This reference is held for the activation's lifetime and released in the destructor.
    m_compiler = get_vesk_compiler_interface();
    m_textures.init();
}

// Reads the default shaders on the first call and returns the same library afterwards. An empty
// library also counts as read, so a failed load is not tried again. flush_caches() leaves the
// library alone, which keeps the reference and the two default node pointers valid as long as the
// activation lives.
COMPILER::Graph_library& Vesk_activation_glsl::defaults() const
{
    if (m_defaults)
        return *m_defaults;
    m_defaults = load_default_shaders();
    if (!m_defaults)
        m_defaults.reset(new COMPILER::Graph_library);
    else {
        m_default_light = m_defaults->lookup_node("default_light_internal_default");
        m_default_environment = m_defaults->lookup_node("default_environment_internal_default");
    }
    return *m_defaults;
}

Vesk_activation_glsl::~Vesk_activation_glsl()
{
    Vesk_activation_glsl::flush_caches();
    m_textures.clear();
    if (m_compiler)
        m_compiler->release();
}

// Returns null when there is no compiler, no record at this index or no unit. The cache keeps
// ownership of the returned node.
IActivated_node* Vesk_activation_glsl::activate_debug(IVesk_render_options* options, unsigned index, const char* kind)
{
    const Debug_variable_specifier* record = m_compiler ? find_debug_node_record(options, index) : nullptr;
    if (!record)
        return nullptr;
    const Debug_variable_specifier& debug = *record;
    // The parents are part of the key, so one node reached through two different parents gets two
    // activated nodes, each with its own unit.
    const std::string key = build_hash_key(debug.node, &debug.parent_nodes);
    Vesk_activated_node_glsl* node = static_cast<Vesk_activated_node_glsl*>(get_cached_active_node(key));
    // A stale node has lost its programs and its unit holds outdated sub-shaders, so it is
    // replaced rather than refreshed.
    if (!node || node->is_stale()) {
        ICompilation_unit* unit = flatten(debug, kind);
        if (!unit)
            return nullptr;
        const char* shader = unit->get_shader_count() > 0 ? unit->get_shader_name(0) : "";
        clear_cache(key);
        std::unique_ptr<Vesk_activated_node_glsl> made(new Vesk_activated_node_glsl(this, unit, shader));
        // flatten() handed over one reference; it is dropped only after the node has been
        // constructed with the unit.
        unit->release();
        node = made.get();
        cache_active_node(key, std::move(made));
    }
    node->activate(kind, debug);
    return node;
}

ICompilation_unit* Vesk_activation_glsl::flatten(const Debug_variable_specifier& debug, const char* kind) const
{
    COMPILER::Graph_node* node = debug.node ? unwrap_graph_node(debug.node) : nullptr;
    if (!node || !COMPILER::mod_compiler)
        return nullptr;
    // Null entries are left out. With no parents left the path is passed as null rather than as an
    // empty list.
    std::vector<COMPILER::Graph_node*> parents;
    for (IGraph_node* parent : debug.parent_nodes)
        if (COMPILER::Graph_node* unwrapped = parent ? unwrap_graph_node(parent) : nullptr)
            parents.push_back(unwrapped);
    const std::vector<COMPILER::Graph_node*>* group = parents.empty() ? nullptr : &parents;
    const std::string which = kind ? kind : "";
    // These kinds are compiled on their own, without lights, environment or volume merged in, and
    // never touch the internal library.
    if (which == "environment" || which == "volume" || which == "light") {
        GRAPH_COMPILER::Graph_compiler compiler(COMPILER::mod_compiler->get_graph_compiler_units());
        GRAPH_COMPILER::Graph_compiler::Options options;
        options.instance_path = group;
        return compiler.compile(node, options, nullptr);
    }
    // A surface is drawn lit: one light shader per light of the list, in light order, or the
    // default light; the scene's environment or the default one answers its lookups, and the
    // scene's volume, when it has one, stands behind its result. The light values themselves
    // reach the program as state uniforms.
    //
    // The compile works on copies of the surface and the scene's shaders held in the internal
    // library next to the defaults; the copies go again before this returns, so the next
    // compile copies the shaders as they are then.
    COMPILER::Graph_library& internal = defaults();
    // Copies are owned either here or by the library. The ones here live until the function
    // returns, past the compile that uses them; the pointers in the other list mark what must be
    // removed from the library again.
    std::vector<std::unique_ptr<COMPILER::Graph_node>> unlisted;
    std::vector<COMPILER::Graph_node*> listed;
    // A copy whose name the library already holds stays out of it, but is still compiled.
    auto keep = [&](std::unique_ptr<COMPILER::Graph_node> copy) {
        // Taken before ownership moves, so callers can use the copy no matter who ends up owning
        // it.
        COMPILER::Graph_node* held = copy.get();
        if (internal.lookup_node(copy->get_name()) == nullptr && internal.add_node(std::move(copy)))
            listed.push_back(held);
        else
            unlisted.push_back(std::move(copy));
        return held;
    };
    COMPILER::Graph_node* surface = keep(node->clone());
    // defaults() above is what fills this member, so it must run before this line; on a first
    // compile the member would otherwise still be null.
    COMPILER::Graph_node* environment = m_default_environment;
    if (COMPILER::Graph_node* scene_environment = m_environment ? unwrap_graph_node(m_environment) : nullptr)
        environment = keep(scene_environment->clone());
    // Stays null without a scene volume: the default volume in the library is not put in its
    // place.
    COMPILER::Graph_node* volume = nullptr;
    if (COMPILER::Graph_node* scene_volume = m_volume ? unwrap_graph_node(m_volume) : nullptr)
        volume = keep(scene_volume->clone());
    // One copy per distinct light shader however many lights share it.
    std::vector<COMPILER::Graph_node*> light_copies(m_light_nodes.size(), nullptr);
    // The copies stand at the same positions as m_light_nodes, so the positions in m_light_list
    // index both.
    for (size_t i = 0; i < m_light_nodes.size(); ++i)
        if (COMPILER::Graph_node* light = m_light_nodes[i] ? unwrap_graph_node(m_light_nodes[i]) : nullptr)
            light_copies[i] = keep(light->clone());
    GRAPH_COMPILER::Graph_compiler::Options options;
    options.instance_path = group;
    options.environment_node = environment;
    options.volume_node = volume;
    options.resolve_unsized_arrays = true;
    // Expands distinct shaders back into one entry per light. With lights A, B, A there are two
    // copies and the list 0, 1, 0, which gives copy A, copy B, copy A.
    for (unsigned position : m_light_list)
        if (position < light_copies.size() && light_copies[position])
            options.light_nodes.push_back(light_copies[position]);
    // Uses the library's own node, not a copy, and leaves the list empty when the default light
    // could not be loaded.
    if (m_use_default_light)
        options.light_nodes.assign(m_default_light ? 1 : 0, m_default_light);
    // The default light stands in even where the defaults hold none: the loops are unrolled.
    options.lights_enabled = m_use_default_light || !options.light_nodes.empty();
    // With the default light there is one state even when no light node exists; otherwise there is
    // one per entry in light_nodes.
    options.light_states.resize(m_use_default_light ? 1 : options.light_nodes.size());
    for (GRAPH_COMPILER::Light_state_values& state : options.light_states)
        state.light_direction[2] = 0.0f;
    ICompilation_unit* unit = COMPILER::mod_compiler->compile_graph(surface, std::move(options));
    // Takes the copies out in the reverse of the order they went in and leaves the default nodes
    // where they are. A copy left behind would block the next one of the same name from being
    // listed.
    for (auto it = listed.rbegin(); it != listed.rend(); ++it)
        internal.remove_node(*it);
    return unit;
}

void Vesk_activation_glsl::set_default_transform(IActivated_node::Transform_type t, const double* m)
{
    // The type is used as an index into three matrices, so other values are ignored, as is a null
    // matrix. The 16 doubles are copied, and activate() passes them on to the node.
    if (t >= 0 && t <= 2 && m)
        std::memcpy(m_default[t].elements, m, 16 * sizeof(double));
}

void Vesk_activation_glsl::set_environment_graph(IGraph_node* node)
{
    const void* identity = sub_shader_identity(node);
    // The pointer is stored even when the identity is unchanged, because later compiles and
    // parameter edits go through it; only a new identity costs the cached programs.
    m_environment = node;
    if (identity == m_environment_identity)
        return;
    m_environment_identity = identity;
    invalidate_nodes(Vesk_activated_node_impl::ALL);
}

void Vesk_activation_glsl::set_volume_graph(IGraph_node* node)
{
    const void* identity = sub_shader_identity(node);
    // Same order as for the environment: keep the new pointer first, then decide whether the
    // programs must go.
    m_volume = node;
    if (identity == m_volume_identity)
        return;
    m_volume_identity = identity;
    invalidate_nodes(Vesk_activated_node_impl::ALL);
}

// Splits the lights into distinct shaders, told apart by name, and a list of positions into them.
// Names A, B, A store the nodes A, B and the list 0, 1, 0. Null entries and nameless nodes share
// the empty name, and the first node of a name stands for the rest.
void Vesk_activation_glsl::set_light_list(IGraph_node** nodes, unsigned count)
{
    const std::vector<const void*> old_identities = m_light_identities;
    const std::vector<unsigned> old_list = m_light_list;
    m_light_nodes.clear();
    m_light_list.clear();
    m_light_names.clear();
    for (unsigned i = 0; nodes && i < count; ++i) {
        const std::string name = nodes[i] && nodes[i]->get_name() ? nodes[i]->get_name() : "";
        unsigned position = unsigned(m_light_names.size());
        for (unsigned k = 0; k < m_light_names.size(); ++k)
            if (m_light_names[k] == name) {
                position = k;
                break;
            }
        if (position == m_light_names.size()) {
            m_light_nodes.push_back(nodes[i]);
            m_light_names.push_back(name);
        }
        m_light_list.push_back(position);
    }
    m_use_default_light = m_light_nodes.empty();
    m_light_identities = sub_shader_identities(m_light_nodes);
    // Both comparisons are needed. Going from A, B, A to A, B leaves the distinct shaders alone
    // but shortens the list; putting another shader in A's place can leave the list alone.
    if (old_identities != m_light_identities || old_list != m_light_list)
        invalidate_nodes(Vesk_activated_node_impl::ALL);
}

void Vesk_activation_glsl::flush_caches()
{
    Vesk_activation_impl::flush_caches();
    m_environment = nullptr;
    m_volume = nullptr;
    // Identities go together with the nodes they describe, or a later set call could match a
    // forgotten node and skip the invalidation.
    m_environment_identity = m_volume_identity = nullptr;
    m_light_nodes.clear();
    m_light_identities.clear();
    m_light_list.clear();
    m_light_names.clear();
}

void Vesk_activation_glsl::invalidate_nodes(Vesk_activated_node_impl::Subshader_type which)
{
    for_each_cached_node([which](Vesk_activated_node_impl& node) { node.invalidate_caches(which); });
}

bool Vesk_activation_glsl::propagate_parameter_change(const char* owner, const char* parameter,
                                                      const COMPILER::Graph_value& value)
{
    bool any = false;
    for_each_cached_node([&](Vesk_activated_node_impl& node) {
        // The owner and parameter names are translated by each node, since each unit has its own
        // names; a negative index means this unit has no such input and the node is skipped.
        const int index = node.get_parameter_index(node.uniform_name(owner, parameter).c_str());
        if (index >= 0) {
            node.set_parameter_value(unsigned(index), value);
            any = true;
        }
    });
    return any;
}

// The base class handles the edit first, then it is passed on to scene sub-shaders merged into the
// programs. With a null name only the base result counts.
bool Vesk_activation_glsl::interactive_parameter_change(const char* node, const char* owner, const char* parameter,
                                                        const COMPILER::Graph_value& value)
{
    bool result = Vesk_activation_impl::interactive_parameter_change(node, owner, parameter, value);
    if (!node || !owner || !parameter)
        return result;
    Invalidate_callback* callback = get_invalidate_callback();
    // The sub-shaders are merged into each program, their inputs named in its table like the
    // surface's own. A drag inside a packaged sub-shader names the inner node, not the
    // sub-shader; where its input is folded into the programs the change needs new ones.
    auto propagate = [&](IGraph_node* sub) {
        // A sub-shader named directly does not change the result, whether or not a cached node had
        // the input.
        if (sub && sub->get_name() && std::strcmp(sub->get_name(), node) == 0)
            return propagate_parameter_change(owner, parameter, value);
        if (!sub_shader_holds_inner(sub, node))
            return false;
        const bool reached = propagate_parameter_change(owner, parameter, value);
        // An inner edit that reached no cached node turns the result false, and a later hit cannot
        // turn it back to true.
        result = result && reached;
        return reached;
    };
    for (IGraph_node* sub : {m_environment, m_volume})
        if (propagate(sub) && callback)
            callback->invalidate();
    bool hit = false;
    // The call stands left of the "or" so that it still runs after an earlier light was hit. The
    // lights share one redraw request, made after the loop.
    for (IGraph_node* light : m_light_nodes)
        hit = propagate(light) || hit;
    if (hit && callback)
        callback->invalidate();
    return result;
}

int Vesk_activation_glsl::get_texture_type(const char* file_name, HWLIB::Hw_texture_type kind)
{
    return int(m_textures.get_texture_type(file_name, kind));
}

int Vesk_activation_glsl::get_texture(const char* file_name)
{
    if (!file_name)
        return -1;
    // The cache's own "no texture" value is mapped to -1, the same answer a null name gets.
    const unsigned id = m_textures.get_texture(file_name, HWLIB::TEX_UNDEFINED);
    return id == VESKGUI::Texture_cache::NO_TEXTURE ? -1 : int(id);
}

bool Vesk_activation_glsl::get_texture_properties(const char* file_name, unsigned* width, unsigned* height,
                                                  unsigned* depth)
{
    return file_name && m_textures.get_texture_properties(file_name, HWLIB::TEX_UNDEFINED, width, height, depth);
}

// Reacts only when the changed node is held by the environment, the volume or a light. The
// programs are dropped before the redraw is requested, so the next activation rebuilds them.
void Vesk_activation_glsl::dependent_changed(const COMPILER::Graph_node* node)
{
    auto is = [node](IGraph_node* held) { return sub_shader_holds(held, node); };
    bool sub_shader = is(m_environment) || is(m_volume);
    for (IGraph_node* light : m_light_nodes)
        sub_shader = sub_shader || is(light);
    if (!node || !sub_shader)
        return;
    invalidate_nodes(Vesk_activated_node_impl::ALL);
    if (get_invalidate_callback())
        get_invalidate_callback()->invalidate();
}

} // namespace VSDK
} // namespace QV
