// Shaders called through a shader-typed input ("s.call(...)"): each call becomes a call of a
// generated function that holds the attached node's whole graph, compiled with the supplied
// inputs as parameters and the requested outputs written back.
#include "compiler/graph_compiler/graph_compiler.h"

#include "compiler/graph_compiler/graph_compiler_ast.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <cstring>
#include <map>

namespace QV {
namespace GRAPH_COMPILER {

using COMPILER::Graph_attachment;
using COMPILER::Graph_node;
using COMPILER::Graph_parameter;
using SYNTAX_TREE::Declaration;
using SYNTAX_TREE::St_node;
using Ist = VSDK::ISyntax_tree;

namespace {

// Bounds how many shaders can be under compile inside one another in merge_called_shader: each
// level adds another round of native recursion, so an unbounded chain could exhaust the stack.
const size_t MAX_CALL_NESTING = 64;

// Stands on the first node as soon as it is built, so loops can test at_end() before their first
// step.
struct Walk : St_node::Iterator {
    explicit Walk(St_node* root) : St_node::Iterator(root) { to_first(); }
};

// A negative data size marks data that is text; other nodes may hold binary data, so the text is
// read only after this test.
bool has_text(const St_node* node) { return node && node->get_data_size() < 0; }

// The text of a string literal, without the quotes a parsed one may carry.
std::string string_text(const St_node* node)
{
    std::string text = has_text(node) ? node->get_data_str() : "";
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    return text;
}

// Adds a period only when the rest does not bring its own separator: "a" with "b" gives "a.b", "a"
// with "[2].b" gives "a[2].b", and an empty rest leaves "a".
std::string join(const std::string& name, const std::string& rest)
{
    if (rest.empty() || rest[0] == '.' || rest[0] == '[')
        return name + rest;
    return name + "." + rest;
}

} // namespace

// Walks the object of the call from its outermost selection or index down to the variable,
// building the member path from right to left: s[2].t gives ".t", then "[2].t", then the input s
// is looked up. A null result has two meanings. With `failed` set, inline_shader_calls puts the
// literal false in place of the call; with `failed` untouched, the shader is not known at this
// point and the call stays as written.
const Graph_node* Graph_compiler::find_called_shader_member(const Graph_node* node, const St_node* expression,
                                                            std::string suffix, bool& failed, int& call_depth)
{
    for (int steps = 0; expression && steps < 256; ++steps) {
        switch (expression->get_node_type()) {
        case Ist::VARIABLE_ID: {
            const auto* declaration = static_cast<const Declaration*>(expression->get_declaration());
            // Only a name declared outside the method can be an input of the node, so locals and
            // method parameters are turned away.
            if (!declaration || declaration->is_local() || declaration->is_parameter() || !has_text(expression)) {
                failed = true;
                return nullptr;
            }
            const Graph_parameter* parameter = node->inputs().find(expression->get_data_str());
            if (!parameter) {
                failed = true;
                return nullptr;
            }
            return resolve_shader_attachment(parameter, suffix, failed, call_depth);
        }
        case Ist::INDEX_EXPRESSION: {
            const St_node* index = expression->get_first_child() ? expression->get_first_child()->get_sibling() : nullptr;
            // An index held by an input with a value known now names the element too.
            long long value = -1;
            if (index && index->is_literal_node()) {
                value = index->parse_to_int();
            } else if (index && index->get_node_type() == Ist::VARIABLE_ID) {
                const COMPILER::Graph_value* held = find_parameter_value(node, index, std::string());
                // Written as a negated range test so that NaN is refused too, and so that the cast
                // below stays within range. A held 3.0 gives element 3.
                if (!held || held->numbers.empty() || !(held->numbers[0] >= 0.0 && held->numbers[0] <= 2147483647.0))
                    return nullptr;
                value = static_cast<long long>(held->numbers[0]);
            }
            // Still -1 when the index is neither a literal nor a variable. The call is then left
            // alone and not counted as failed.
            if (value < 0)
                return nullptr;
            suffix = "[" + std::to_string(value) + "]" + suffix;
            expression = expression->get_first_child();
            break;
        }
        case Ist::SELECTION_EXPRESSION: {
            const St_node* member = expression->get_first_child() ? expression->get_first_child()->get_sibling() : nullptr;
            if (!has_text(member)) {
                failed = true;
                return nullptr;
            }
            suffix = "." + std::string(member->get_data_str()) + suffix;
            expression = expression->get_first_child();
            break;
        }
        default:
            failed = true;
            return nullptr;
        }
    }
    failed = true;
    return nullptr;
}

// Finds the attachment for the longest matching part of the path, moving one trailing component at
// a time into `rest`. For "a[1].b" it tries "a[1].b", "a[1]", "a" and last the empty path, which
// stands for the parameter as a whole.
const Graph_node* Graph_compiler::resolve_shader_attachment(const Graph_parameter* parameter, const std::string& whole,
                                                            bool& failed, int& call_depth)
{
    std::string path = remove_period_prefix(whole);
    std::string rest;
    for (;;) {
        const int at = parameter->find_attachment_by_member(remove_period_prefix(path));
        if (at >= 0) {
            const Graph_attachment& attachment = parameter->attachments()[static_cast<size_t>(at)];
            if (attachment.node) {
                call_depth = m_depth;
                return attachment.node;
            }
            // An attachment without a node names an input of the enclosing graph node, so the
            // search goes on there with the unmatched components appended to the target. Without
            // an enclosing node the result is null but not a failure.
            const Graph_node* owner = get_owning_ambrel_node();
            if (!owner)
                return nullptr;
            const Graph_node* found = find_called_shader_member(owner, join(attachment.target, rest), call_depth, 0);
            if (!found)
                failed = true;
            return found;
        }
        if (path.empty()) {
            failed = true;
            return nullptr;
        }
        // The separator goes along with the component it starts, so `rest` can be appended to a
        // name as it is. The path gets shorter on each round, which ends the loop.
        const size_t cut = path.find_last_of(".[");
        const size_t from = cut == std::string::npos ? 0 : cut;
        rest = path.substr(from) + rest;
        path = path.substr(0, from);
    }
}

// Looks up a name with its member path on the inputs of an enclosing graph node and follows
// attachments without a node further outwards. Besides the node it reports in `call_depth` the
// nesting level the node was found at, which merge_called_shader needs to compile it in the right
// context.
const Graph_node* Graph_compiler::find_called_shader_member(const Graph_node* node, const std::string& name_and_path,
                                                            int& call_depth, int nesting)
{
    if (!node || nesting > 64)
        return nullptr;
    std::string name, member;
    Graph_parameter::split_attachment_name(name_and_path, name, member);
    const Graph_parameter* parameter = node->inputs().find(name);
    if (!parameter)
        return nullptr;
    const int at = parameter->find_attachment_by_member(remove_period_prefix(member));
    if (at < 0)
        return nullptr;
    const Graph_attachment& attachment = parameter->attachments()[static_cast<size_t>(at)];
    if (attachment.node) {
        // What is attached to an enclosing graph node stands one level further out than the nodes
        // inside it, hence the added one.
        call_depth = m_depth + 1;
        return attachment.node;
    }
    // Raised before the recursive call, so that its owning node is taken one level out, and put
    // back afterwards. Starting at depth 0, a node found on the second enclosing level gives a
    // call_depth of 2 while m_depth ends at 0 again.
    ++m_depth;
    const Graph_node* found = find_called_shader_member(get_owning_ambrel_node(), attachment.target, call_depth, nesting + 1);
    --m_depth;
    return found;
}

// Reads the arguments as triples of siblings: a kind, a name and a value, as in call("input", "x",
// a, "output", "y", b). Null arguments count as no triples. `desc` is written only on success, so
// a caller never sees a half-filled one.
bool Graph_compiler::build_shader_callsite_desc(const Graph_node* node, const St_node* arguments,
                                                Shader_callsite_desc& desc)
{
    std::map<std::string, St_node*> bound;
    std::set<std::string> inputs, outputs;
    const St_node* at = arguments ? arguments->get_first_child() : nullptr;
    while (at) {
        const St_node* kind = at;
        const St_node* name = kind->get_sibling();
        St_node* value = name ? name->get_sibling() : nullptr;
        if (!name || !value)
            return false;
        if (kind->get_node_type() != Ist::STRING_LITERAL)
            return false;
        // The names decide which function is generated, so a name held in a variable cannot be
        // used.
        if (name->get_node_type() == Ist::VARIABLE_ID)
            return false;
        if (name->get_node_type() == Ist::STRING_LITERAL) {
            const std::string text = string_text(name);
            if (string_text(kind) == "input") {
                // An input the node lacks is dropped without failing the call, whereas an output
                // it lacks makes the whole description fail.
                if (node->inputs().find(text))
                    inputs.insert(text);
            } else {
                if (!node->outputs().find(text))
                    return false;
                outputs.insert(text);
            }
            // A name given twice keeps the last value.
            bound[text] = value;
        }
        at = value->get_sibling();
    }
    Shader_callsite_desc made;
    made.name = get_context_prefix(0) + node->get_name();
    const COMPILER::Graph_node_class* node_class = node->get_class();
    // Goes by the order of the class, not of the call, so calls that ask for the same names in
    // another order get the same description: inputs b then a on a class declaring a, b yield
    // "_in_a_in_b".
    for (const Graph_parameter& input : node_class->inputs())
        if (inputs.count(input.get_name())) {
            made.name += "_in_" + input.get_name();
            made.inputs.push_back({input.get_name(), bound[input.get_name()]});
        }
    for (const Graph_parameter& output : node_class->outputs())
        if (outputs.count(output.get_name())) {
            made.name += "_out_" + output.get_name();
            made.outputs.push_back({output.get_name(), bound[output.get_name()]});
        }
    desc = made;
    return true;
}

// Passes the inputs first and then the outputs, in the order of the description.
// merge_called_shader declares the parameters in the same order, so the two must change together.
St_node* Graph_compiler::build_shader_call(const Shader_callsite_desc& desc)
{
    St_node* arguments = new St_node(Ist::CALL_ARGUMENTS, s_generated_file);
    // Copied because the values still belong to the original call, which inline_shader_calls
    // deletes.
    for (const auto& input : desc.inputs)
        arguments->add_child(input.second->copy(true));
    for (const auto& output : desc.outputs)
        arguments->add_child(output.second->copy(true));
    return St_node::new_with_children(Ist::FUNCTION_CALL, s_generated_file, desc.function.c_str(), 1, arguments);
}

// Replaces calls made through a shader-typed input with calls of generated functions, and has each
// such function compiled by merge_called_shader. The types of the objects come from `unit`, so
// `body` must be a tree that unit knows.
void Graph_compiler::inline_shader_calls(const Graph_node* node, const SYNTAX_TREE::Compilation_unit* unit, St_node* body)
{
    if (!unit || !body)
        return;
    for (Walk walk(body); !walk.at_end(); walk.to_next()) {
        St_node* at = walk.get_current();
        if (at->get_node_type() != Ist::SELECTION_EXPRESSION)
            continue;
        St_node* object = at->get_first_child();
        St_node* member = object ? object->get_sibling() : nullptr;
        const VSDK::IType* type = object ? unit->get_node_type(object) : nullptr;
        type = type ? VSDK::skip_type_alias(type) : nullptr;
        if (!type || !type->is_shader() || type->as_array() || !member || member->get_node_type() != Ist::METHOD_CALL ||
            !has_text(member) || std::strcmp(member->get_data_str(), "call") != 0)
            continue;
        const St_node* arguments = member->get_child(Ist::CALL_ARGUMENTS);
        bool failed = arguments == nullptr && member->get_child_count() == 0;
        int call_depth = m_depth;
        const Graph_node* called = find_called_shader_member(node, object, std::string(), failed, call_depth);
        Shader_callsite_desc desc;
        St_node* replacement = nullptr;
        if (called && !failed) {
            if (build_shader_callsite_desc(called, arguments, desc)) {
                // The key is built from the description's name, so equal descriptions are meant to
                // share one function, which merge_called_shader then makes only once.
                desc.function = unique_name(std::string("call\x1f") + desc.name, desc.name);
                replacement = build_shader_call(desc);
            } else {
                failed = true;
            }
        }
        if (!called && !failed)
            continue;
        // The call yields a bool, so the literal false keeps the surrounding expression well
        // formed after a failure.
        if (!replacement)
            replacement = new St_node(Ist::BOOL_LITERAL, s_generated_file, "false");
        // A replacement that was not taken into the tree still belongs to this method and is freed
        // here.
        if (!walk.replace(replacement)) {
            replacement->delete_tree();
            continue;
        }
        if (!failed && !merge_called_shader(called, desc, call_depth))
            fail(called, std::string(), "The shader called through '" + node->get_name() + "' cannot be compiled.");
        // Deleted last, because the object, the arguments and the values in `desc` all point into
        // this subtree.
        at->delete_tree();
    }
}

// Compiles the called node as a root of its own into a function that returns bool. It changes the
// depth, the root and the traversal stack for the time of the traversal and restores them on
// success and failure alike, since the outer compile continues with them.
bool Graph_compiler::merge_called_shader(const Graph_node* called, const Shader_callsite_desc& desc, int call_depth)
{
    if (m_callable_shaders.count(desc.function))
        return true;
    // The function is still on the stack when its own graph calls it again; without this test the
    // compile would recurse without end.
    if (m_called_stack.count(desc.function)) {
        fail(called, std::string(), "Node '" + called->get_name() + "' calls itself.");
        return false;
    }
    // Each shader called from inside another is compiled inside that one's compile.
    if (m_called_stack.size() >= MAX_CALL_NESTING) {
        fail(called, std::string(), "Shaders called through shader inputs nest more than " +
                                        std::to_string(MAX_CALL_NESTING) + " deep.");
        return false;
    }
    const VSDK::IType* bool_type =
        SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type("bool") : nullptr;
    if (!bool_type)
        return false;
    St_node* definition = AST::create_ast_function_definition(desc.function.c_str(), bool_type);
    St_node* list = definition->get_child(Ist::FUNCTION_DECLARATION)->get_child(Ist::PARAMETER_LIST);
    St_node* body = definition->get_child(Ist::BLOCK);
    const int saved_depth = m_depth;
    const COMPILER::Graph_node* saved_root = m_root_node;
    const std::string saved_key = m_root_key;
    m_depth = call_depth;
    set_root_node(called);
    Parameter_overrides overrides;
    overrides.node = called;
    std::set<std::string> unasked;
    for (const Graph_parameter& output : called->outputs())
        unasked.insert(output.get_name());
    bool ok = true;
    for (const auto& input : desc.inputs) {
        overrides.inputs.insert(input.first);
        // This lookup finds the input, as build_shader_callsite_desc lists only names it has found
        // on the node.
        const COMPILER::Itype_ref type = called->inputs().find(input.first)->get_itype();
        if (!type) {
            ok = false;
            continue;
        }
        list->add_child(AST::create_ast_function_parameter_declaration(
            type.get(), get_input_variable_name(called, input.first).c_str(), nullptr));
    }
    for (const auto& output : desc.outputs) {
        unasked.erase(output.first);
        overrides.outputs.insert(output.first);
        const COMPILER::Itype_ref type = called->outputs().find(output.first)->get_itype();
        if (!type) {
            ok = false;
            continue;
        }
        list->add_child(AST::create_ast_function_parameter_declaration(
            type.get(), get_output_variable_name(called, output.first).c_str(), "inout"));
    }
    // The node's graph may write outputs the caller did not ask for, so these become plain local
    // variables. The ordered set keeps their declarations in the same order on each compile.
    for (const std::string& name : unasked) {
        const COMPILER::Itype_ref type = called->outputs().find(name)->get_itype();
        if (type)
            body->add_child(
                AST::create_ast_declaration(type.get(), shader_output_name(name).c_str(), nullptr, nullptr, nullptr));
    }
    m_called_stack.insert(desc.function);
    // The traversal holds the address of the local `overrides`, so the matching pop has to come
    // before this method returns.
    m_traverse.push(body, &overrides);
    ok = ok && traverse_node(called);
    m_traverse.pop();
    m_called_stack.erase(desc.function);
    m_root_node = saved_root;
    m_root_key = saved_key;
    m_depth = saved_depth;
    // Added after the traversal, so that it follows the statements the node's graph put into the
    // body.
    body->add_child(St_node::new_with_children(Ist::RETURN_STATEMENT, s_generated_file, 1,
                                               new St_node(Ist::BOOL_LITERAL, s_generated_file, "true")));
    // Made once, also when it failed: the compile fails already and says why once.
    m_callable_shaders.insert(desc.function);
    if (!ok) {
        definition->delete_tree();
        return false;
    }
    append_to_methods(get_function_definition_signature(nullptr, definition), definition);
    return true;
}

} // namespace GRAPH_COMPILER
} // namespace QV
