// The compiles that start from a packaged class or a BSDF: a packaged class as a shader of its
// own, one component of a material class in the context of an instance, a BSDF node's inputs
// as the "bsdf_" outputs of a brdf shader, and the pass-through of a BSDF class.
#include "compiler/graph_compiler/graph_compiler.h"

#include "compiler/graph_compiler/graph_compiler_ast.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <cstring>
#include <unordered_set>

namespace QV {
namespace GRAPH_COMPILER {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_attachment;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
using SYNTAX_TREE::St_node;
using Ist = VSDK::ISyntax_tree;

namespace {

// Joins the word shader to a name in the first argument of unique_name. Being a control character,
// it cannot occur in an identifier, so the joined text cannot be mistaken for a plain shader name.
const char SEP = '\x1f';

// Exact, case-sensitive match against the three component names that compile sends to
// compile_brdf. The name goes straight to strcmp, so it must not be null; compile tests the
// component before calling.
bool is_bsdf_component(const char* name)
{
    return !std::strcmp(name, "surface_bsdf") || !std::strcmp(name, "volume_bsdf") || !std::strcmp(name, "light_bsdf");
}

// The node's annotation, else its class's.
const COMPILER::Graph_annotation* brdf_type_of(const Graph_node* node)
{
    // A null node gives null, so the result of a failed search or an empty attachment can be
    // passed in untested.
    return node ? node->find_annotation("brdf_type") : nullptr;
}

// Looks the declaration up by name in a finished unit, so it has to run after
// generate_compilation_unit. A null unit, the sign of a failed generation, is let through, as is a
// name the unit does not hold.
void mark_bsdf_state(SYNTAX_TREE::Compilation_unit* unit, const std::string& name)
{
    if (!unit)
        return;
    if (SYNTAX_TREE::Compilation_unit::Shader_decl* declaration = unit->get_shader_decl(name.c_str())) {
        declaration->state_variable_usage[2] = true;
        declaration->state_variable_usage[3] = true;
    }
}

} // namespace

// Every packaged class met once, with a list of those still to look into: a class may hold
// itself at any depth.
void Graph_compiler::merge_ambrel_enum_types(const Ambrel_node_class* graph_class)
{
    // The list grows while it is being walked, hence the index instead of an iterator, which
    // push_back could invalidate. The inner loop runs over the class's own nodes, so a
    // reallocation of the list does not disturb it.
    std::vector<const Ambrel_node_class*> pending{graph_class};
    // Starts with the class itself. If A holds B twice and B holds A, the list ends up as A, B:
    // the second B and the inner A are both refused by the insert.
    std::unordered_set<const Ambrel_node_class*> seen{graph_class};
    for (size_t next = 0; next < pending.size(); ++next)
        for (const auto& inner : pending[next]->nodes()) {
            const Graph_node_class* node_class = inner->get_class();
            if (!node_class)
                continue;
            if (node_class->get_kind() == Graph_node_class::Kind::Ambrel) {
                const auto* nested = static_cast<const Ambrel_node_class*>(node_class);
                if (seen.insert(nested).second)
                    pending.push_back(nested);
            } else if (const SYNTAX_TREE::Compilation_unit* unit = get_compilation_unit(node_class)) {
                m_enum_types->merge(unit->m_enum_types, nullptr);
            }
        }
}

// The first type registered under a name stays: a later one with the same name is skipped, as are
// null and nameless entries. So classes that share a type can be registered one after the other.
void Graph_compiler::register_class_user_types(const Ambrel_node_class* graph_class)
{
    for (const COMPILER::Graph_type_ptr& type : graph_class->get_user_type_list()) {
        if (!type || type->name.empty() || m_user_types.count(type->name))
            continue;
        // The converted type is held in a local so that it outlives the call that receives the
        // bare pointer.
        const COMPILER::Itype_ref made = COMPILER::to_itype(*type);
        register_user_type(made.get());
    }
}

// Declares the class's inputs as shader inputs, then walks back from each output with
// traverse_interface, which fills the body on top of the traverse stack. Any failure returns null
// and leaves its reason in m_problems.
SYNTAX_TREE::Compilation_unit* Graph_compiler::compile(const Ambrel_node_class* graph_class,
                                                       const std::vector<Graph_node*>* group)
{
    const AST::Known_enumerations enumerations(m_user_types);
    // An existing shader declaration means this object has compiled before. Names, parameters and
    // problems gather in members, so each compile needs a fresh Graph_compiler.
    if (!graph_class || m_shader_decl) {
        fail(nullptr, std::string(), graph_class ? "The graph compiler has compiled already." : "There is no class to compile.");
        return nullptr;
    }
    // Only the pointer is stored, so the caller's vector has to live until the compile is over.
    if (group)
        m_options.instance_path = group;
    set_root_node(nullptr);
    m_shader_name = unique_name(std::string("shader") + SEP + graph_class->get_name(), graph_class->get_name());
    St_node* body = nullptr;
    m_shader_decl = AST::create_ast_shader_declaration(m_shader_name.c_str(), "shader", &body);
    merge_ambrel_enum_types(graph_class);
    for (const Graph_parameter& input : graph_class->inputs()) {
        // The inner nodes read the class's inputs by these names.
        const std::string name = interface_variable(input.get_name());
        append_to_parameters("input", AST::create_ast_declaration(input, name.c_str(), nullptr, nullptr, false, nullptr));
    }
    m_traverse.push(body, nullptr);
    m_depth = 1;
    // Stops at the first output that fails. The general message is added only when the traversal
    // reported nothing itself, so a more exact problem is not followed by a vague one.
    for (const Graph_parameter& internal : graph_class->outputs())
        if (!traverse_interface(nullptr, internal, true, true)) {
            if (m_problems.empty())
                fail(nullptr, internal.get_name(), "The output '" + internal.get_name() + "' cannot be computed.");
            return nullptr;
        }
    // A traversal can succeed and still have recorded a problem, so the list is tested apart from
    // the return value.
    if (!m_problems.empty())
        return nullptr;
    register_class_user_types(graph_class);
    return generate_compilation_unit();
}

// Takes one of three routes once the component's node is found: the BSDF components go to
// compile_brdf, other components are compiled as a plain node, and the surface is built here, with
// the BSDF, lights, ior and transparency merged around it.
SYNTAX_TREE::Compilation_unit* Graph_compiler::compile(const Ambrel_node_class* graph_class, const char* component,
                                                       const Options& options)
{
    // Never named again: it works through its lifetime, so it must stay a local of the whole
    // method. An unnamed temporary would be gone at the end of this statement.
    const AST::Known_enumerations enumerations(m_user_types);
    // Copied first, since later steps read m_options and may fill in its brdf_node; the caller's
    // options keep their own value.
    m_options = options;
    set_root_node(nullptr);
    m_compiling_component = true;
    if (!graph_class || !component || m_shader_decl) {
        fail(nullptr, std::string(), "There is no component to compile.");
        return nullptr;
    }
    const std::vector<Graph_node*>* path = m_options.instance_path;
    if (!path || path->empty() || !(*path)[0]) {
        fail(nullptr, component, "A component is compiled for an instance, and none was given.");
        return nullptr;
    }
    // The instance gives the first half of the name: instance "brick" with component "surface"
    // makes "brick_surface".
    const std::string shader_name = (*path)[0]->get_name() + "_" + component;
    register_class_user_types(graph_class);
    merge_ambrel_enum_types(graph_class);
    const Graph_node* node = graph_class->find_node(component);
    // A material without a surface of its own is drawn with the built-in one.
    const bool surface = std::strcmp(component, "surface") == 0;
    if (!node && surface)
        node = m_host.get_default_surface();
    if (!node) {
        fail((*path)[0], component,
             surface ? std::string("There is no default surface to draw the material with.")
                     : "The class '" + graph_class->get_name() + "' has no component '" + component + "'.");
        return nullptr;
    }
    set_root_node(node);
    // Both this branch and the next leave before a declaration is made here, because compile_brdf
    // creates its own and m_shader_decl holds just one.
    if (is_bsdf_component(component))
        return compile_brdf(node, shader_name.c_str());
    if (!surface) {
        Options copy = m_options;
        return compile(node, copy, shader_name.c_str());
    }
    m_shader_name = unique_name(std::string("shader") + SEP + shader_name, shader_name);
    St_node* body = nullptr;
    m_shader_decl = AST::create_ast_shader_declaration(m_shader_name.c_str(), "shader", &body);
    // A BSDF node chosen by the caller wins over the class's own. If neither exists the pointer
    // stays null and the merge below is skipped.
    if (!m_options.brdf_node)
        m_options.brdf_node = graph_class->find_node("surface_bsdf");
    if (m_options.brdf_enabled && m_options.brdf_node)
        merge_brdf(m_options.brdf_node);
    // The outputs are declared from the node's typed outputs before anything is traversed; one
    // without a type gets no parameter.
    for (const Graph_parameter& output : node->outputs()) {
        const COMPILER::Itype_ref type = output.get_itype();
        if (!type)
            continue;
        append_to_parameters("output", AST::create_ast_declaration(type.get(), shader_output_name(output.get_name()).c_str(),
                                                                   nullptr, nullptr, nullptr));
    }
    m_traverse.push(body, nullptr);
    for (const Graph_node* light : m_options.light_nodes)
        merge_light_shader(light);
    // An ior component without an output called "result" is passed over without a problem being
    // recorded; the same holds for transparency below.
    const Graph_node* ior = graph_class->find_node("ior");
    if (m_options.ior_enabled && ior && ior->outputs().find("result"))
        merge_ior(ior, get_output_variable_name(ior, "result"), body);
    if (!traverse_node(node) || !m_problems.empty()) {
        if (m_problems.empty())
            fail(node, std::string(), "The graph cannot be compiled.");
        return nullptr;
    }
    const Graph_node* transparency = graph_class->find_node("transparency");
    if (m_options.transparency_enabled && transparency && transparency->outputs().find("result"))
        merge_transparency(transparency, get_output_variable_name(transparency, "result"));
    m_traverse.clear_parameterize_state();
    generate_direct_light_variants();
    // The groups are given the shader name of the node's first output, or an empty string when the
    // node has no outputs.
    merge_shader_groups(node->outputs().size() > 0 ? shader_output_name(node->outputs()[0].get_name()) : std::string(),
                        body);
    if (!m_problems.empty())
        return nullptr;
    SYNTAX_TREE::Compilation_unit* unit = generate_compilation_unit();
    // Works on the finished unit, and only for the surface route; the other two have returned by
    // now.
    if (unit && options.resolve_unsized_arrays)
        resolve_unsized_arrays(unit);
    return unit;
}

// Walked with a list of the packaged graphs whose inner nodes are being searched, as deep as
// the graph goes; a class met again inside itself leads to no BSDF.
Graph_node* Graph_compiler::find_brdf_node(const Graph_node* start, std::vector<Graph_node*>& path)
{
    // One packaged graph under search: the instance that was entered, its class, and the index of
    // the inner node to try next. A stack of these replaces recursion, so deep nesting does not
    // use up the call stack.
    struct Frame {
        const Graph_node* node;
        const Ambrel_node_class* graph;
        size_t next;
    };
    // Gives null for a node without a class or with a class of another kind, so the kind is tested
    // before the cast.
    const auto packaged = [](const Graph_node* node) -> const Ambrel_node_class* {
        const Graph_node_class* node_class = node ? node->get_class() : nullptr;
        return node_class && node_class->get_kind() == Graph_node_class::Kind::Ambrel
                   ? static_cast<const Ambrel_node_class*>(node_class)
                   : nullptr;
    };
    std::vector<Frame> frames;
    // The classes of all frames on the stack. Meeting one of them again would mean searching a
    // class inside itself without end.
    std::unordered_set<const Ambrel_node_class*> open;
    const Graph_node* at = start;
    for (;;) {
        // What `at` leads to: a BSDF node with the instances passed on the way (outermost
        // first), nothing, or a packaged graph whose inner nodes are searched next.
        Graph_node* found = nullptr;
        std::vector<Graph_node*> chain;
        // Guards a single descent through annotated nodes, whose classes have no frame and are
        // therefore not in the open set.
        std::unordered_set<const Ambrel_node_class*> on_chain;
        for (const Graph_node* node = at; node;) {
            const bool annotated = brdf_type_of(node) != nullptr;
            const Ambrel_node_class* graph = packaged(node);
            // A node that is not packaged ends the descent: it is the BSDF if it or its class
            // carries the annotation, otherwise this way leads nowhere.
            if (!graph) {
                found = annotated ? const_cast<Graph_node*>(node) : nullptr;
                break;
            }
            if (open.count(graph) || !on_chain.insert(graph).second)
                break;
            if (graph->is_graph()) {
                // A material's BSDF is its surface.
                found = graph->find_node("surface");
                if (found)
                    chain.push_back(const_cast<Graph_node*>(node));
                break;
            }
            // Without an annotation nothing tells which inner node matters, so the graph gets a
            // frame and its nodes are tried one by one in the order of nodes().
            if (!annotated) {
                frames.push_back(Frame{node, graph, 0});
                open.insert(graph);
                break;
            }
            // An annotated package names its BSDF through its outputs: the first annotated node
            // attached to one is followed. If there is none, the package itself is the BSDF and
            // stays out of the path.
            const Graph_node* inner = nullptr;
            for (const Graph_parameter& internal : graph->outputs()) {
                for (const Graph_attachment& attachment : internal.attachments())
                    if (brdf_type_of(attachment.node)) {
                        inner = attachment.node;
                        break;
                    }
                if (inner)
                    break;
            }
            if (!inner) {
                found = const_cast<Graph_node*>(node);
                break;
            }
            // The search goes on inside that node alone, whatever it finds.
            chain.push_back(const_cast<Graph_node*>(node));
            node = inner;
        }
        if (found) {
            // The path is written innermost first. If unannotated M holds annotated package P,
            // whose output is attached to BSDF node Q, then the frames hold M, the chain holds P,
            // and the path becomes P, M. compile_brdf relies on this: front is next to the BSDF,
            // back is the outermost instance. A failed search adds nothing.
            for (auto passed = chain.rbegin(); passed != chain.rend(); ++passed)
                path.push_back(*passed);
            for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
                path.push_back(const_cast<Graph_node*>(frame->node));
            return found;
        }
        // The next inner node of the innermost graph still being searched.
        at = nullptr;
        // Takes the next untried inner node, dropping each graph that has run out and going on in
        // the one around it. With no frames left, the search has failed.
        while (!frames.empty() && !at) {
            Frame& frame = frames.back();
            if (frame.next < frame.graph->nodes().size()) {
                at = frame.graph->nodes()[frame.next++].get();
            } else {
                // The class is taken out first, as pop_back destroys the frame that this reference
                // points to. Once out, the same class can be searched again through another
                // instance elsewhere.
                open.erase(frame.graph);
                frames.pop_back();
            }
        }
        if (!at)
            return nullptr;
    }
}

// Turns the BSDF node's inputs into "bsdf_" outputs of a brdf shader, and its state inputs into
// changes of the state. The node must not be null; a null name means the node's own name is used.
SYNTAX_TREE::Compilation_unit* Graph_compiler::compile_brdf(const Graph_node* node, const char* name)
{
    const AST::Known_enumerations enumerations(m_user_types);
    const std::string wanted = name ? std::string(name) : node->get_name();
    Graph_node* brdf = find_brdf_node(node, m_brdf_path);
    // The instances passed on the way replace the caller's path. The path is a member, so the
    // pointer stays valid after this method returns. If the node is itself the BSDF, the path is
    // empty and the caller's remains.
    if (!m_brdf_path.empty())
        m_options.instance_path = &m_brdf_path;
    const COMPILER::Graph_annotation* brdf_type = brdf_type_of(brdf);
    if (!brdf || !brdf_type) {
        fail(node, std::string(), "Node '" + node->get_name() + "' leads to no BSDF.");
        return nullptr;
    }
    m_shader_name = unique_name(std::string("shader") + SEP + wanted, wanted);
    St_node* body = nullptr;
    m_shader_decl = AST::create_ast_shader_declaration(m_shader_name.c_str(), "brdf", &body);
    if (St_node* annotation = AST::create_ast_annotation(*brdf_type))
        m_shader_decl->add_child(St_node::new_with_children(Ist::ANNOTATION_BLOCK, s_generated_file, 1, annotation));
    m_traverse.push(body, nullptr);
    // The outermost instance is what the shader shows to the outside: its inputs with nothing
    // attached become shader inputs, while attached ones get their value from the graph.
    const Graph_node* interface = m_brdf_path.empty() ? nullptr : m_brdf_path.back();
    if (interface)
        for (const Graph_parameter& input : interface->inputs()) {
            if (!input.attachments().empty())
                continue;
            const std::string input_name = get_input_parameter_name(interface, input.get_name());
            if (is_variable_declared("input", input_name))
                continue;
            // Records which instance and input the parameter comes from, unless the input already
            // carries such an annotation of its own.
            St_node* source = input.find_annotation("parameter_source") < 0
                                  ? AST::create_ast_string_annotation("parameter_source", interface->get_name().c_str(),
                                                                      input.get_name().c_str())
                                  : nullptr;
            append_to_parameters("input",
                                 AST::create_ast_declaration(input, input_name.c_str(), nullptr, source, false, nullptr));
        }
    // The BSDF node's constant inputs, as its class computes them, for the defaults that
    // depend on them.
    Constant_map constants;
    const Graph_node_class* brdf_class = brdf->get_class();
    const SYNTAX_TREE::Compilation_unit* brdf_unit =
        brdf_class && brdf_class->get_kind() == Graph_node_class::Kind::Source_code ? get_compilation_unit(brdf_class)
                                                                                   : nullptr;
    const SYNTAX_TREE::Compilation_unit::Shader_decl* brdf_decl = brdf_unit ? brdf_unit->get_shader_decl(brdf_class->get_name().c_str()) : nullptr;
    // Possible only for a class with source code whose unit declares a shader under the class's
    // name; otherwise the map stays empty.
    if (brdf_decl)
        evaluate_constant_parameters(brdf, brdf_unit, *brdf_decl, constants);
    Result_map results;
    std::vector<State_assignment> states;
    // Failures in the loops below set this flag instead of returning, so that the constants and
    // the state assignments are still released.
    bool ok = true;
    for (const Graph_parameter& input : brdf->inputs()) {
        if (!traverse_parameter(brdf, input)) {
            ok = false;
            break;
        }
        St_node* result = generate_parameter_result(brdf, input, &results, &constants);
        // A state input gets no output parameter. Its value is kept until generate_modify_state
        // writes all of them together.
        if (is_state_parameter(brdf, input)) {
            add_state_assignment(input, result, states);
            continue;
        }
        const COMPILER::Itype_ref type = input.get_itype();
        if (!type || !result) {
            if (result)
                result->delete_tree();
            continue;
        }
        const std::string output = "bsdf_" + input.get_name();
        reserve_name(output);
        append_to_parameters("output", AST::create_ast_declaration(type.get(), output.c_str(), nullptr, nullptr, nullptr));
        // Kept by input name, so that the inputs handled after this one can refer to its value.
        // The map does not own the node: the same pointer goes into the assignment below.
        results[input.get_name()] = result;
        append_to_statements(AST::create_ast_assignment(output.c_str(), result));
    }
    // Released on success and failure alike, and not before the loop above, which reads the map
    // for every input.
    release_constants(constants);
    // The instance next to the BSDF may set state as well. Its assignments are added after those
    // of the BSDF node itself.
    if (ok && !m_brdf_path.empty())
        for (const Graph_parameter& input : m_brdf_path.front()->inputs()) {
            if (!is_state_parameter(m_brdf_path.front(), input))
                continue;
            if (!traverse_parameter(m_brdf_path.front(), input)) {
                ok = false;
                break;
            }
            add_state_assignment(input, generate_parameter_result(m_brdf_path.front(), input), states);
        }
    if (ok)
        generate_modify_state(body, states);
    // The trees in the list still belong to this method after generate_modify_state, so they are
    // deleted on every way out from here. Either half of an entry may be null.
    for (State_assignment& entry : states) {
        if (entry.target)
            entry.target->delete_tree();
        if (entry.value)
            entry.value->delete_tree();
    }
    if (!ok || !m_problems.empty()) {
        if (m_problems.empty())
            fail(brdf, std::string(), "The BSDF cannot be compiled.");
        return nullptr;
    }
    SYNTAX_TREE::Compilation_unit* unit = generate_compilation_unit();
    mark_bsdf_state(unit, m_shader_name);
    return unit;
}

// No graph is walked here: each typed input is declared, declared again as an output and assigned
// across. An input "roughness" yields the output "bsdf_roughness" and the statement that copies
// one to the other.
SYNTAX_TREE::Compilation_unit* Graph_compiler::generate_bsdf_passthrough(const Graph_node_class* node_class)
{
    // An index into the class's annotations, negative when there is none; a null class is treated
    // the same way.
    const int at = node_class ? node_class->find_annotation("brdf_type") : -1;
    if (at < 0 || m_shader_decl) {
        fail(nullptr, std::string(), "The class is no BSDF class.");
        return nullptr;
    }
    m_shader_name = unique_name(std::string("shader") + SEP + node_class->get_name(), node_class->get_name());
    St_node* body = nullptr;
    m_shader_decl = AST::create_ast_shader_declaration(m_shader_name.c_str(), "shader", &body);
    if (St_node* annotation = AST::create_ast_annotation(node_class->annotations()[static_cast<size_t>(at)]))
        m_shader_decl->add_child(St_node::new_with_children(Ist::ANNOTATION_BLOCK, s_generated_file, 1, annotation));
    for (const Graph_parameter& input : node_class->inputs()) {
        const COMPILER::Itype_ref type = input.get_itype();
        // Skips the input as a whole, so an untyped one leaves neither a parameter nor an
        // assignment.
        if (!type)
            continue;
        const std::string output = "bsdf_" + input.get_name();
        append_to_parameters("input",
                             AST::create_ast_declaration(input, input.get_name().c_str(), nullptr, nullptr, false, nullptr));
        append_to_parameters("output", AST::create_ast_declaration(type.get(), output.c_str(), nullptr, nullptr, nullptr));
        // Added to the body directly, since this method pushes nothing onto the traverse stack.
        body->add_child(AST::create_ast_assignment(output.c_str(), input.get_name().c_str()));
    }
    SYNTAX_TREE::Compilation_unit* unit = generate_compilation_unit();
    mark_bsdf_state(unit, m_shader_name);
    return unit;
}

} // namespace GRAPH_COMPILER
} // namespace QV
