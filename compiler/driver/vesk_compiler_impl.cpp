/*
 * Turns source text, files, graph nodes, packaged classes and shading groups into compilation
 * units on behalf of the programming interface. The compile calls run start_compile() first, which
 * checks the global lock and stores the language version and semantics in the shared mod_compiler;
 * generation then reads from that module. Options arrive as text pairs and are turned into graph
 * compiler settings, and for groups into a request that can also be handed in ready made. Messages
 * reach the caller only through an error object of this system's own kind. A null unit means that
 * nothing was compiled, while the graph and group paths may return a unit that has errors.
 */
#include "compiler/driver/vesk_compiler_impl.h"

#include "compiler/driver/executable_shader.h"
#include "compiler/driver/mod_back12.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/driver/vesk_graph_impl.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_library.h"
#include "shadergraph/model/kvd_node_class.h"

#include <cstdio>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace QV {
namespace VSDK {

// Each call makes a separate object, but the compiles of all such objects go through the one
// mod_compiler.
IVesk_compiler* get_vesk_compiler_interface()
{
    return new COMPILER::Vesk_compiler_impl;
}

} // namespace VSDK

namespace COMPILER {

namespace {

// The error object when it is this system's own; a foreign one is left alone.
Compiler_errors_wrapper* own_errors(VSDK::ICompiler_errors* errors)
{
    return errors ? dynamic_cast<Compiler_errors_wrapper*>(errors) : nullptr;
}

bool flag(const VSDK::ICompiler_options* options, const char* key)
{
    // Null options read as every flag off, so the entry points can pass on what they were given
    // without a test.
    return options && options->test(key, "true");
}

// Option values are written in the C locale whatever the user's locale; a text that is no
// number reads as 0, as it always has.
float c_locale_float(const char* text)
{
    // The text must not be null; the callers test for a missing option first. The classic locale
    // has to be set before the extraction, since a new stream takes the global one, in which a
    // comma may be the decimal sign. Here "1.5" gives 1.5 whatever that locale is, and "1,5" stops
    // at the comma and gives 1.
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0.0;
    if (!(in >> value))
        return 0.0f;
    return static_cast<float>(value);
}

} // namespace

// Splits at commas and drops empty pieces, so "key, fill,,rim" gives "key", "fill" and "rim".
// Spaces are skipped only after a comma: a space before the first name or before a comma stays
// part of the name, and "key , fill" gives "key " with its trailing space. Null or empty text
// gives no names.
std::vector<std::string> split_light_names(const char* text)
{
    std::vector<std::string> names;
    if (!text)
        return names;
    const char* p = text;
    while (*p) {
        const char* start = p;
        while (*p && *p != ',')
            ++p;
        // Two commas in a row leave p at start, and so does a leading one. Such a piece adds no
        // name and takes up no light index.
        if (p != start)
            names.emplace_back(start, p);
        if (*p == ',') {
            ++p;
            while (*p == ' ')
                ++p;
        }
    }
    return names;
}

// Builds one state per index from keys that carry the index: with two lights, light_state0_type,
// light_state1_type and so on are read. A key that is missing leaves the field as the state's own
// default, and the choice of space is the same for all the states.
std::vector<GRAPH_COMPILER::Light_state_values>
read_light_states(const VSDK::ICompiler_options& options, size_t light_count)
{
    const bool world = options.test("internal_space", "world");
    std::vector<GRAPH_COMPILER::Light_state_values> states(light_count);
    for (size_t index = 0; index < light_count; ++index) {
        GRAPH_COMPILER::Light_state_values& state = states[index];
        state.world_space = world;
        // Large enough for the longest key: "light_state" and "_distance_limit" take 26
        // characters, an int at most 11 and the terminator one, 38 in all. A longer key name must
        // still fit, as snprintf would cut it short and the lookup would miss.
        char key[64];
        std::snprintf(key, sizeof key, "light_state%d_type", static_cast<int>(index));
        if (const char* value = options.get(key))
            state.light_type = std::atoi(value);
        std::snprintf(key, sizeof key, "light_state%d_spread", static_cast<int>(index));
        if (const char* value = options.get(key))
            state.light_spread = c_locale_float(value);
        std::snprintf(key, sizeof key, "light_state%d_distance_limit", static_cast<int>(index));
        if (const char* value = options.get(key))
            state.light_distance_limit = c_locale_float(value);
    }
    return states;
}

// Translates the text options of a group into graph compiler settings, resolving node names
// through the library. Names that are not found are no error here: they are passed over without a
// message.
GRAPH_COMPILER::Graph_compiler::Options group_compile_options(const VSDK::ICompiler_options& options,
                                                              const Graph_library& library)
{
    GRAPH_COMPILER::Graph_compiler::Options settings;
    auto text = [&options](const char* key) -> std::string {
        const char* value = options.get(key);
        return value ? value : "";
    };
    // A missing option gives null without asking the library.
    auto node = [&](const char* key) -> Graph_node* {
        const char* name = options.get(key);
        return name ? library.lookup_node(name) : nullptr;
    };
    settings.environment_node = node("environment");
    settings.volume_node = node("volume");
    const std::vector<std::string> light_names = split_light_names(options.get("lights"));
    for (const std::string& name : light_names)
        if (Graph_node* light = library.lookup_node(name.c_str()))
            settings.light_nodes.push_back(light);
    // The number of states follows the names asked for, not the nodes found: three names read the
    // keys of light_state0 to light_state2.
    settings.light_states = read_light_states(options, light_names.size());
    settings.external_shadow_function = text("external_shadow_function");
    settings.external_light_function = text("external_light_function");
    const std::string count = text("external_light_count");
    settings.external_light_count = count.empty() ? 0 : std::atoi(count.c_str());
    settings.light_index_function = text("light_index_function");
    // Light names asked for but none found still have the light loops unrolled (to nothing).
    settings.lights_enabled = !light_names.empty() || !settings.external_light_function.empty();
    settings.preserve_light_loop = flag(&options, "preserve_light_loop");
    settings.resolve_unsized_arrays = flag(&options, "resolve_unsized_arrays");
    settings.ignore_literal = flag(&options, "ignore_literal");
    settings.environment_swizzle_yz = flag(&options, "environment_swizzle_yz");
    return settings;
}

// Gathers in one value all that a group compile needs from the options, so that the compile itself
// no longer reads them. The settings point at nodes found in the library, so the request is good
// only while those nodes live and must be used with the same library.
Group_compile_request read_group_compile_request(const VSDK::ICompiler_options& options, const Graph_library& library)
{
    Group_compile_request request;
    const char* name = options.get("shader_name");
    request.shader_name = name ? name : "";
    request.settings = group_compile_options(options, library);
    request.new_semantics = flag(&options, "use_new_semantics");
    return request;
}

// The way in for callers that already hold a request and need no options object. A null compiler,
// or one of another implementation, gives null before any compile state is touched; a library that
// cannot be unwrapped is refused by the member function.
VSDK::ICompilation_unit* compile_group(VSDK::IVesk_compiler* compiler, VSDK::IGraph_library* library,
                                       VSDK::ICompiler_errors* errors, const Group_compile_request& request)
{
    auto* own = compiler ? dynamic_cast<Vesk_compiler_impl*>(compiler) : nullptr;
    return own ? own->compile_group(VSDK::unwrap_graph_library(library), errors, request) : nullptr;
}

VSDK::Interface* Vesk_compiler_impl::get_interface(int id)
{
    // Only this interface's own id is answered. A successful call takes a reference for the
    // caller, who has to release it.
    if (id != INTERFACE_ID)
        return nullptr;
    reference();
    return this;
}

void Vesk_compiler_impl::start_compile(const VSDK::ICompiler_options* options) const
{
    start_compile(flag(options, "use_new_semantics"));
}

// The version and semantics stay in mod_compiler after a compile, so this has to run before each
// one; a compile that left it out would work with the settings of the one before it, perhaps from
// another compiler object. Without the module only the lock is checked, and the callers then
// return null themselves.
void Vesk_compiler_impl::start_compile(bool new_semantics) const
{
    VSDK::check_global_vsdk_lock();
    if (!mod_compiler)
        return;
    mod_compiler->set_korvid_language_compatibility(
        static_cast<Mod_compiler::Korvid_version>(m_version));
    mod_compiler->set_new_semantic(new_semantics);
}

// Puts all messages of one call into a single record. The record is added even when the list is
// empty, so a caller that wants no empty record has to test the list first.
void Vesk_compiler_impl::copy_compiler_messages(
    const std::vector<SYNTAX_TREE::Compiler_error>& messages, Compiler_errors_wrapper* errors)
{
    if (!errors)
        return;
    Korvid_error record;
    for (const SYNTAX_TREE::Compiler_error& message : messages)
        record.append_message(to_korvid_message(message));
    errors->get_records().push_back(record);
}

VSDK::ICompiler_options* Vesk_compiler_impl::create_options()
{
    VSDK::check_global_vsdk_lock();
    return new Compiler_options;
}

VSDK::ICompiler_errors* Vesk_compiler_impl::create_errors()
{
    VSDK::check_global_vsdk_lock();
    return new Compiler_errors_wrapper;
}

// Source compiles begin with an empty error object, unlike the graph and group compiles, which add
// to what is there. The result is null for a null or foreign error object; the compile still goes
// on, only without reporting.
Compiler_errors_wrapper* Vesk_compiler_impl::start_source_compile(
    VSDK::ICompiler_errors* errors, const VSDK::ICompiler_options* options) const
{
    start_compile(options);
    Compiler_errors_wrapper* own = own_errors(errors);
    if (own)
        own->clear_messages();
    return own;
}

// Reports first what was collected on the way to the unit, then what the unit itself holds. Takes
// over the unit: one with errors is released and null returned, so source callers never receive a
// broken unit.
VSDK::ICompilation_unit* Vesk_compiler_impl::finish_source_compile(
    SYNTAX_TREE::Compilation_unit* unit, const std::vector<SYNTAX_TREE::Compiler_error>& messages,
    Compiler_errors_wrapper* own)
{
    if (own && !messages.empty())
        copy_compiler_messages(messages, own);
    if (unit) {
        // Must come before the release below, because these messages belong to the unit.
        if (own)
            copy_compiler_messages(unit->get_messages(), own);
        if (!unit->get_errors().empty()) {
            unit->release();
            return nullptr;
        }
    }
    return unit;
}

VSDK::ICompilation_unit* Vesk_compiler_impl::compile_string(const char* text,
                                                            VSDK::ICompiler_errors* errors,
                                                            VSDK::ICompiler_options* options)
{
    Compiler_errors_wrapper* own = start_source_compile(errors, options);
    if (!mod_compiler)
        return nullptr;
    std::vector<SYNTAX_TREE::Compiler_error> messages;
    // The text has no file of its own, so a fixed name is passed in place of one. Messages are
    // always collected here; finish_source_compile() drops them when there is no object to take
    // them.
    SYNTAX_TREE::Compilation_unit* unit = mod_compiler->pre_compile("unknown file", text, &messages);
    return finish_source_compile(unit, messages, own);
}

// Without an error object the messages of the way to the unit are not collected.
VSDK::ICompilation_unit* Vesk_compiler_impl::compile_file(const char* file,
                                                          VSDK::ICompiler_errors* errors,
                                                          VSDK::ICompiler_options* options)
{
    Compiler_errors_wrapper* own = start_source_compile(errors, options);
    if (!mod_compiler)
        return nullptr;
    std::vector<SYNTAX_TREE::Compiler_error> messages;
    // This overload takes the message list as its second argument, where the one for text takes
    // the source and has the list last.
    SYNTAX_TREE::Compilation_unit* unit =
        mod_compiler->pre_compile(file, errors ? &messages : nullptr, nullptr);
    return finish_source_compile(unit, messages, own);
}

// Records why the graph compiler gave no unit, with every problem as an error. The file field
// carries a node name: the problem's own node if it has one, else the node being compiled, else
// nothing. With no problems no record is added.
void Vesk_compiler_impl::copy_graph_problems(const std::vector<GRAPH_COMPILER::Graph_compiler::Problem>& problems,
                                             const Graph_node* node, Compiler_errors_wrapper* errors)
{
    if (!errors || problems.empty())
        return;
    Korvid_error record;
    for (const GRAPH_COMPILER::Graph_compiler::Problem& problem : problems) {
        Korvid_message message;
        message.file = problem.node.empty() ? (node ? node->get_name() : std::string()) : problem.node;
        message.argument = problem.parameter;
        message.severity = Korvid_message::ERROR;
        message.text = problem.text;
        record.append_error(message);
    }
    errors->get_records().push_back(record);
}

// A node of a graph library made by the graph interface; a node of any other implementation
// cannot be compiled.
VSDK::ICompilation_unit* Vesk_compiler_impl::compile(VSDK::IGraph_node* graph_node, VSDK::ICompiler_errors* errors,
                                                     VSDK::ICompiler_options* options)
{
    // The error object keeps what earlier compiles put in it.
    start_compile(options);
    Compiler_errors_wrapper* own = own_errors(errors);
    const Graph_node* node = VSDK::unwrap_graph_node(graph_node);
    if (!node || !mod_compiler)
        return nullptr;
    GRAPH_COMPILER::Graph_compiler compiler(mod_compiler->get_graph_compiler_units());
    GRAPH_COMPILER::Graph_compiler::Options settings;
    settings.ignore_literal = flag(options, "ignore_literal");
    SYNTAX_TREE::Compilation_unit* unit = nullptr;
    const char* component = options ? options->get("material_component") : nullptr;
    // The options have an order of precedence: "compile_as_brdf_class" wins over
    // "material_component", which wins over compiling the node as a whole. An empty component name
    // counts as none.
    if (flag(options, "compile_as_brdf_class")) {
        unit = compiler.generate_bsdf_passthrough(node->get_class());
    } else if (component && *component) {
        const Graph_node_class* node_class = node->get_class();
        // The kind test is what makes the static_cast below valid. For a node of another kind the
        // unit stays null and the call ends in the failure branch.
        if (node_class && node_class->get_kind() == Graph_node_class::Kind::Ambrel) {
            // The component is compiled in the context of this node: its instance path is the
            // node alone.
            const std::vector<Graph_node*> path{const_cast<Graph_node*>(node)};
            // The settings keep only the address of the path, so the compile has to happen inside
            // this block, while the path exists.
            settings.instance_path = &path;
            settings.compile_as_brdf = flag(options, "compile_as_brdf");
            unit = compiler.compile(static_cast<const Ambrel_node_class*>(node_class), component, settings);
        }
    } else {
        settings.compile_as_brdf = flag(options, "compile_as_brdf");
        unit = compiler.compile(node, settings, nullptr);
    }
    if (!unit) {
        copy_graph_problems(compiler.problems(), node, own);
        return nullptr;
    }
    // A unit with errors is the caller's too: the messages say what to mend in the graph.
    if (own)
        copy_compiler_messages(unit->get_messages(), own);
    return unit;
}

// A packaged class as a shader of its own; with the option "material_component" the component
// is compiled for an instance of the class that stands for every instance, named after the
// class, so its inputs are the class's inputs under that name.
VSDK::ICompilation_unit* Vesk_compiler_impl::compile(VSDK::IAmbrel_node_class* graph_class,
                                                     VSDK::ICompiler_errors* errors,
                                                     VSDK::ICompiler_options* options)
{
    start_compile(options);
    Compiler_errors_wrapper* own = own_errors(errors);
    const Ambrel_node_class* model = VSDK::unwrap_ambrel_node_class(graph_class);
    if (!model || !mod_compiler)
        return nullptr;
    GRAPH_COMPILER::Graph_compiler compiler(mod_compiler->get_graph_compiler_units());
    SYNTAX_TREE::Compilation_unit* unit = nullptr;
    const char* component = options ? options->get("material_component") : nullptr;
    if (component && *component) {
        // For a class named "paint" the path is the single node "paint". The path holds a plain
        // pointer, so the instance must outlive the compile; it is destroyed at the end of this
        // block.
        std::unique_ptr<Graph_node> instance = const_cast<Ambrel_node_class*>(model)->create_instance(model->get_name());
        const std::vector<Graph_node*> path{instance.get()};
        GRAPH_COMPILER::Graph_compiler::Options settings;
        settings.instance_path = &path;
        settings.compile_as_brdf = flag(options, "compile_as_brdf");
        unit = compiler.compile(model, component, settings);
    } else
        unit = compiler.compile(model, nullptr);
    // Only why no unit came out is said; the unit's own messages stay in it.
    if (!unit)
        copy_graph_problems(compiler.problems(), nullptr, own);
    return unit;
}

VSDK::ICompilation_unit* Vesk_compiler_impl::compile_group(VSDK::IGraph_library* graph_library,
                                                           VSDK::ICompiler_errors* errors,
                                                           VSDK::ICompiler_options* options)
{
    const Graph_library* library = VSDK::unwrap_graph_library(graph_library);
    // Without a library, options or a shader name there is nothing to compile, but start_compile()
    // still runs, so the lock check and the language settings are the same as for a real compile.
    if (!library || !options || !options->get("shader_name")) {
        start_compile(options);
        return nullptr;
    }
    return compile_group(library, errors, read_group_compile_request(*options, *library));
}

// Does the work for both ways of asking for a group. The shader is looked up by name, and an
// unknown name gives null without a message.
VSDK::ICompilation_unit* Vesk_compiler_impl::compile_group(const Graph_library* library,
                                                           VSDK::ICompiler_errors* errors,
                                                           const Group_compile_request& request)
{
    start_compile(request.new_semantics);
    if (!library || !mod_compiler)
        return nullptr;
    const Graph_node* node = library->lookup_node(request.shader_name.c_str());
    if (!node)
        return nullptr;
    SYNTAX_TREE::Compilation_unit* unit = mod_compiler->compile_graph(node, request.settings);
    Compiler_errors_wrapper* own = own_errors(errors);
    // Only the unit's errors are recorded, and only when there are some, so a successful compile
    // adds no empty record. The unit is returned either way, and the caller has to look at its
    // errors before using it.
    if (unit && own && !unit->get_errors().empty()) {
        Korvid_error record;
        for (const SYNTAX_TREE::Compiler_error& error : unit->get_errors())
            record.append_error(to_korvid_message(error));
        own->get_records().push_back(record);
    }
    return unit;
}

VSDK::ICompilation_unit* Vesk_compiler_impl::create_compilation_unit()
{
    VSDK::check_global_vsdk_lock();
    // A unit read from a precompiled file finds it, and compiles its imports, through the
    // compiler, as a compiled one does.
    if (!mod_compiler)
        return new SYNTAX_TREE::Compilation_unit;
    const SYNTAX_TREE::Compiler_services services = mod_compiler->get_compiler_services();
    return new SYNTAX_TREE::Compilation_unit(nullptr, &services);
}

int Vesk_compiler_impl::get_back_end_count()
{
    // A back end module that is not there counts as one with no back ends.
    return BACK12::mod_back12 ? BACK12::mod_back12->get_back_end_count() : 0;
}

const char* Vesk_compiler_impl::get_back_end_type(int index)
{
    // With three back ends the valid indices are 0 to 2. Without the module the count is 0 and
    // every index is refused, so the module can be used below without a test of its own.
    if (index < 0 || index >= get_back_end_count())
        return nullptr;
    return BACK12::mod_back12->get_back_end_type(index);
}

// There is no error object to report to, so the graph compiler's problems are not passed on; the
// caller sees only a null unit.
VSDK::ICompilation_unit* Vesk_compiler_impl::factor_ctor_dtor_main(const VSDK::IKvd_node_class* node_class)
{
    const Kvd_node_class* model = VSDK::unwrap_kvd_node_class(node_class);
    if (!model || !mod_compiler)
        return nullptr;
    GRAPH_COMPILER::Graph_compiler compiler(mod_compiler->get_graph_compiler_units());
    return compiler.factor_ctor_dtor_main(model);
}

VSDK::IExecutable_shader* Vesk_compiler_impl::create_executable_shader(const VSDK::ICompilation_unit* unit,
                                                                       const char* shader_name)
{
    // Neither argument is tested here; both go to the constructor as given.
    return new Executable_shader_impl(unit, shader_name);
}

VSDK::IExecution_environment* Vesk_compiler_impl::create_execution_environment()
{
    return new Execution_environment_impl;
}

} // namespace COMPILER
} // namespace QV
