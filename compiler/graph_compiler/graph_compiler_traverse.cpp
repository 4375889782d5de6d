// The walk over a graph: every node a value depends on is evaluated once, before its value is
// read, and each visit turns the node's class methods into functions of the generated shader.
#include "compiler/graph_compiler/graph_compiler.h"

#include "compiler/graph_compiler/graph_compiler_ast.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/value_block/value_block.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/compiler_graph_class.h"
#include "shadergraph/model/compiler_graph_node.h"

#include <cstdlib>
#include <cstring>

namespace QV {
namespace GRAPH_COMPILER {

using COMPILER::Ambrel_node_class;
using COMPILER::Graph_attachment;
using COMPILER::Graph_node;
using COMPILER::Graph_node_class;
using COMPILER::Graph_parameter;
using SYNTAX_TREE::Declaration;
using SYNTAX_TREE::St_node;
using Shader_decl = SYNTAX_TREE::Compilation_unit::Shader_decl;
using Ist = VSDK::ISyntax_tree;

namespace {

// Separates the parts of the keys given to unique_name. As a control character it does not turn up
// in identifiers, so a kind such as "method" or "iface" cannot run together with the text after
// it, and a method and an interface variable with equal text keep distinct keys.
const char SEP = '\x1f';

// A pre-order walk below a root, standing on the root.
struct Walk : St_node::Iterator {
    explicit Walk(St_node* root) : St_node::Iterator(root) { to_first(); }
};


// A negative data size is how a node says that its data is text. This is tested before the text is
// used, since a node can also hold a number, as a state reference does.
bool has_text(const St_node* node) { return node && node->get_data_size() < 0; }

// False for a null node and for one without text, so callers can pass the result of get_child
// unchecked.
bool data_is(const St_node* node, const char* text)
{
    return has_text(node) && std::strcmp(node->get_data_str(), text) == 0;
}

// Null for a null node or one without a link to a declaration. build_method_data then goes by the
// name alone, while the passes that rewrite a tree leave such a node as it is.
const Declaration* declaration_of(const St_node* node)
{
    return node ? static_cast<const Declaration*>(node->get_declaration()) : nullptr;
}

bool is_const_declaration(const Declaration* declaration)
{
    return declaration && (declaration->m_kind & Declaration::KIND_CONST);
}

St_node* function_declaration(const St_node* definition)
{
    return definition ? definition->get_child(Ist::FUNCTION_DECLARATION) : nullptr;
}

// Whether a variable declaration's specifiers carry the const modifier.
bool declares_const(const St_node* declaration)
{
    const St_node* specifiers = declaration ? declaration->get_child(Ist::VARIABLE_SPECIFIERS) : nullptr;
    for (const St_node* child = specifiers ? specifiers->get_first_child() : nullptr; child;
         child = child->get_sibling())
        if (child->get_node_type() == Ist::TYPE_MODIFIER && data_is(child, "const"))
            return true;
    return false;
}

// Returns the whole declaration, not the identifier: with "const float a, b" in the list, both "a"
// and "b" give the same node, whose specifiers hold for both. The first match in list order wins.
const St_node* find_declaration_of(const SYNTAX_TREE::St_node_list& list, const std::string& name)
{
    for (SYNTAX_TREE::St_node_list::Cell* cell = list.get_first(); cell; cell = cell->next) {
        const St_node* ids = cell->node ? cell->node->get_child(Ist::INIT_IDENTIFIER_LIST) : nullptr;
        for (const St_node* id = ids ? ids->get_first_child() : nullptr; id; id = id->get_sibling())
            if (data_is(id, name.c_str()))
                return cell->node;
    }
    return nullptr;
}

// The initialiser of a variable declared in one of the declarations, or null.
const St_node* find_init_expr(const std::string& name, const SYNTAX_TREE::St_node_list& list)
{
    for (SYNTAX_TREE::St_node_list::Cell* cell = list.get_first(); cell; cell = cell->next) {
        const St_node* ids = cell->node ? cell->node->get_child(Ist::INIT_IDENTIFIER_LIST) : nullptr;
        for (const St_node* id = ids ? ids->get_first_child() : nullptr; id; id = id->get_sibling()) {
            if (!data_is(id, name.c_str()))
                continue;
            const St_node* first = id->get_first_child();
            // The first child of an identifier need not be its initialiser. With an array
            // dimension, an annotation block or an external name in that place, nothing is taken
            // from this identifier and the search goes on.
            if (first && first->get_node_type() != Ist::ARRAY_DIMENSION &&
                first->get_node_type() != Ist::ANNOTATION_BLOCK && first->get_node_type() != Ist::EXTERNAL_NAME)
                return first;
        }
    }
    return nullptr;
}

// The class's own record of an input, which supplies a default value when the node carries none.
// Null without a node or a class, or when the class has no input of that name.
const Graph_parameter* class_input(const Graph_node* node, const std::string& name)
{
    const Graph_node_class* node_class = node ? node->get_class() : nullptr;
    return node_class ? node_class->inputs().find(name) : nullptr;
}

// True when a value of this type holds a texture, light profile or particle map, directly or in a
// struct field at some depth. create_parameter_value_expression makes such a value a shader input
// even where it would otherwise write a literal.
bool promote_constant_to_parameter(const VSDK::IType* type)
{
    // Each turn peels off one alias. The limit of 64 ends the loop on an alias chain that reaches
    // no plain type, and the answer is then false. Struct fields start a new count in their own
    // call.
    for (int depth = 0; type && depth < 64; ++depth) {
        if (const VSDK::IType_alias* alias = type->as_alias()) {
            type = alias->get_aliased_type();
            continue;
        }
        if (const VSDK::IType_struct* record = type->as_struct()) {
            for (int i = 0; i < record->get_field_count(); ++i) {
                VSDK::IType* field = nullptr;
                const char* name = nullptr;
                int offset = 0;
                record->get_field(i, &field, &name, &offset);
                // One such field decides for the whole struct: a struct of a float and a texture
                // becomes an input as a unit.
                if (promote_constant_to_parameter(field))
                    return true;
            }
            return false;
        }
        return type->is_texture() || type->is_light_profile() || type->is_particle_map();
    }
    return false;
}

// Dynamic members are freed through the type before the block that points to them. Clearing the
// pointer makes a second call do nothing.
void free_constant(Graph_compiler::Constant_value& value)
{
    if (value.block) {
        VSDK::free_dynamic_members(value.type, value.block);
        delete[] value.block;
        value.block = nullptr;
    }
}

// The empty parentheses zero the bytes, so members that nothing fills read as zero and
// free_dynamic_members meets no stray pointers. A null type or a size of 0 gives null, which
// callers test for or rule out beforehand. Whoever holds the block frees its dynamic members first
// and then uses delete[].
char* new_block(const VSDK::IType* type)
{
    const size_t size = type ? type->size_of() : 0;
    return size ? new char[size]() : nullptr;
}

// Aliases are skipped first, so an argument typed with an alias of float4 and a parameter typed
// float4 put the same text into a signature. A type without a name falls back to its printed form,
// and a null type gives the empty string.
std::string type_name_of(const VSDK::IType* type)
{
    type = type ? VSDK::skip_type_alias(type) : nullptr;
    const char* name = type ? type->get_name() : nullptr;
    if (name && *name)
        return name;
    if (type) {
        const char* text = type->to_string(0);
        return text ? text : std::string();
    }
    return std::string();
}

} // namespace

// ---- Method data

std::string Graph_compiler::get_function_definition_signature(const SYNTAX_TREE::Compilation_unit* unit,
                                                              const St_node* definition)
{
    const St_node* declaration = function_declaration(definition);
    const St_node* declarator = declaration ? declaration->get_child(Ist::FUNCTION_DECLARATOR) : nullptr;
    const St_node* identifier = declarator ? declarator->get_child(Ist::IDENTIFIER) : nullptr;
    // The name comes first, then a dot and a type name for each parameter: "blend(float4 a, float
    // b)" gives "blend.float4.float". get_signature builds the same form from the arguments of a
    // call, which is how a call finds its definition.
    std::string signature = identifier ? identifier->get_data_str() : "";
    const St_node* list = declaration ? declaration->get_child(Ist::PARAMETER_LIST) : nullptr;
    for (const St_node* parameter = list ? list->get_first_child() : nullptr; parameter;
         parameter = parameter->get_sibling()) {
        // The unit knows a parameter's checked type by the node's user value; a negative one means
        // it has none, and the type is then read from the tree. Passing a null unit forces the
        // tree reading for the whole list.
        if (!unit || parameter->get_user_value() < 0) {
            const St_node* type = St_node::get_type_child(parameter);
            if (!type)
                continue;
            char* text = type->build_type_name();
            std::string name = text ? text : "";
            delete[] text;
            // Both spellings have to give one signature: "tint(Color c)" becomes "tint.float4",
            // just as "tint(float4 c)" does.
            if (name == "Color")
                name = "float4";
            signature += "." + name;
        } else {
            signature += "." + type_name_of(unit->get_node_type(parameter));
        }
    }
    return signature;
}

// Indexes the methods of one class by signature and works out which inputs, outputs, members and
// states each of them reaches, itself or through the methods it calls. Parameter lists and call
// arguments are later both taken from these sets, so they agree. The compiler, the unit and the
// method nodes are only pointed to and must outlive this object.
Graph_compiler::Shader_method_data::Shader_method_data(Graph_compiler* compiler,
                                                       const SYNTAX_TREE::Compilation_unit* unit,
                                                       const Shader_decl* declaration)
    : m_compiler(compiler), m_unit(unit)
{
    const auto names = [](const SYNTAX_TREE::St_node_list& list, std::unordered_set<std::string>& out) {
        for (SYNTAX_TREE::St_node_list::Cell* cell = list.get_first(); cell; cell = cell->next) {
            const St_node* ids = cell->node ? cell->node->get_child(Ist::INIT_IDENTIFIER_LIST) : nullptr;
            for (const St_node* id = ids ? ids->get_first_child() : nullptr; id; id = id->get_sibling())
                if (has_text(id))
                    out.insert(id->get_data_str());
        }
    };
    names(declaration->inputs, m_input_names);
    names(declaration->outputs, m_output_names);
    names(declaration->members, m_member_names);
    for (SYNTAX_TREE::St_node_list::Cell* cell = declaration->methods.get_first(); cell; cell = cell->next)
        if (cell->node)
            m_class_methods[get_signature(cell->node)] = cell->node;
    // These are told apart by kind and not by parameters, so get_signature gives them fixed names
    // such as "_ctor" and "_const_dtor".
    for (St_node* special : {declaration->const_constructor, declaration->const_destructor,
                             declaration->constructor, declaration->destructor})
        if (special)
            m_class_methods[get_signature(special)] = special;
    // Main counts as using all outputs, written or not, because generate_node_evaluation passes an
    // argument for each output of the node.
    if (Entry* main = build_method_data(declaration->main_method)) {
        main->parameter_usage.insert(m_output_names.begin(), m_output_names.end());
        // An input whose default mentions another one, such as "float b = a", needs the value of a
        // even if main never reads a. Counting a as used gets its expression built for the call,
        // where generate_init_from_state can copy it.
        for (SYNTAX_TREE::St_node_list::Cell* cell = declaration->inputs.get_first(); cell; cell = cell->next) {
            St_node* ids = cell->node ? cell->node->get_child(Ist::INIT_IDENTIFIER_LIST) : nullptr;
            for (Walk walk(ids); ids && !walk.at_end(); walk.to_next())
                if (walk->get_node_type() == Ist::VARIABLE_ID && has_text(walk.get_current()) &&
                    m_input_names.count(walk->get_data_str()))
                    main->parameter_usage.insert(walk->get_data_str());
        }
    }
    // Main has already pulled in the methods it calls; this adds the ones it does not reach. A
    // method analysed before returns at once from the lookup.
    for (SYNTAX_TREE::St_node_list::Cell* cell = declaration->methods.get_first(); cell; cell = cell->next)
        build_method_data(cell->node);
    // A method met again while its own analysis ran added nothing to its callers; methods that
    // call each other take over each other's usage until nothing changes.
    for (bool changed = true; changed;) {
        // If first() and second() call each other, the recursive analysis stores second() without
        // the names that first() uses. This pass hands them over, and a longer cycle may take
        // several passes. It ends because the sets only grow and the number of names is finite.
        changed = false;
        for (const auto& analysed : m_analysed) {
            Entry& entry = m_entries[analysed.first];
            St_node* body = analysed.second->get_child(Ist::BLOCK);
            for (Walk walk(body); body && !walk.at_end(); walk.to_next()) {
                if (walk->get_node_type() != Ist::FUNCTION_CALL && walk->get_node_type() != Ist::METHOD_CALL)
                    continue;
                std::string called = get_signature(walk.get_current());
                if (called == analysed.first || !get_method_definition(called, true, &called))
                    continue;
                auto other = m_entries.find(called);
                // The signature without array sizes may lead back to this same entry. A set has
                // nothing to gain from itself, and it should not be filled while it is being
                // looped over.
                if (other == m_entries.end() || &other->second == &entry)
                    continue;
                // The insert stands to the left of || so that it runs even when changed is already
                // true; the other way round, names would be dropped in that pass.
                for (const std::string& name : other->second.parameter_usage)
                    changed = entry.parameter_usage.insert(name).second || changed;
                for (const std::string& name : other->second.state_usage)
                    changed = entry.state_usage.insert(name).second || changed;
            }
        }
    }
}

// The key by which calls and definitions meet. A call is described by the checked types of its
// arguments and a function definition by those of its parameters. A null node or a node of another
// kind gives the empty string.
std::string Graph_compiler::Shader_method_data::get_signature(const St_node* node) const
{
    if (!node)
        return std::string();
    switch (node->get_node_type()) {
    case Ist::FUNCTION_CALL:
    case Ist::METHOD_CALL: {
        std::string signature = node->get_data_str();
        const St_node* arguments = node->get_child(Ist::CALL_ARGUMENTS);
        for (const St_node* argument = arguments ? arguments->get_first_child() : nullptr; argument;
             argument = argument->get_sibling()) {
            // An argument without a type in the unit adds nothing, so the signature comes out
            // shorter: "f(a, b)" with a float a and an untyped b looks for "f.float".
            if (argument->get_user_value() < 0)
                continue;
            const VSDK::IType* type = m_unit->get_node_type(argument);
            if (type)
                signature += "." + type_name_of(type);
        }
        return signature;
    }
    case Ist::FUNCTION_DEFINITION:
        return get_function_definition_signature(m_unit, node);
    case Ist::CONSTRUCTOR_DEFINITION:
        return data_is(node->get_child(Ist::CONSTRUCTOR_DECLARATION), "const") ? "_const_ctor" : "_ctor";
    case Ist::DESTRUCTOR_DEFINITION:
        return data_is(node->get_child(Ist::DESTRUCTOR_DECLARATION), "const") ? "_const_dtor" : "_dtor";
    default:
        return std::string();
    }
}

// Looks for the exact signature first and, with ignore_array_sizes, then for the form without
// array sizes. matched is written only in the second case, so callers preset it with the signature
// they ask for. It may be the very same string, since signature is not read again after the write.
St_node* Graph_compiler::Shader_method_data::get_method_definition(const std::string& signature,
                                                                   bool ignore_array_sizes,
                                                                   std::string* matched) const
{
    auto found = m_class_methods.find(signature);
    if (found != m_class_methods.end())
        return found->second;
    if (!ignore_array_sizes)
        return nullptr;
    const std::string stripped = remove_array_sizes(signature);
    found = m_class_methods.find(stripped);
    if (found == m_class_methods.end())
        return nullptr;
    if (matched)
        *matched = stripped;
    return found->second;
}

// The same two-step lookup, over the analysed entries. A caller that passes one string as both
// signature and matched gets the stored form back and can use it for an exact lookup afterwards.
Graph_compiler::Shader_method_data::Entry*
Graph_compiler::Shader_method_data::find_entry(const std::string& signature, bool ignore_array_sizes,
                                               std::string* matched)
{
    auto found = m_entries.find(signature);
    if (found != m_entries.end())
        return &found->second;
    if (!ignore_array_sizes)
        return nullptr;
    const std::string stripped = remove_array_sizes(signature);
    found = m_entries.find(stripped);
    if (found == m_entries.end())
        return nullptr;
    if (matched)
        *matched = stripped;
    return &found->second;
}

// An unknown signature gives a shared empty set, so callers need no null test. The reference to a
// known one points into m_entries and lasts only as long as that entry.
const std::unordered_set<std::string>&
Graph_compiler::Shader_method_data::get_parameter_usage(const std::string& signature) const
{
    static const std::unordered_set<std::string> none;
    auto found = m_entries.find(signature);
    return found == m_entries.end() ? none : found->second.parameter_usage;
}

const std::unordered_set<std::string>&
Graph_compiler::Shader_method_data::get_state_usage(const std::string& signature) const
{
    static const std::unordered_set<std::string> none;
    auto found = m_entries.find(signature);
    return found == m_entries.end() ? none : found->second.state_usage;
}

// Walks the body once and collects the names it uses. A callee is analysed first, by recursion,
// and its sets are merged into the caller's; results are kept by signature. A null method gives
// null, so callers can pass list cells and main_method unchecked.
Graph_compiler::Shader_method_data::Entry* Graph_compiler::Shader_method_data::build_method_data(const St_node* method)
{
    if (!method)
        return nullptr;
    const std::string signature = get_signature(method);
    auto found = m_entries.find(signature);
    if (found != m_entries.end())
        return &found->second;
    // The mark stays while the body is walked. A callee that calls back finds it and adds nothing,
    // which ends the recursion; the repeated passes in the constructor fill in what was left out.
    m_in_analysis.insert(signature);
    // Filled as a local and stored at the end, because the recursive calls insert into m_entries
    // in the meantime and the lookup above would return a half-filled entry as if it were
    // complete.
    Entry entry;
    entry.signature = signature;
    St_node* body = method->get_child(Ist::BLOCK);
    for (Walk walk(body); body && !walk.at_end(); walk.to_next()) {
        St_node* at = walk.get_current();
        switch (at->get_node_type()) {
        case Ist::VARIABLE_ID: {
            const Declaration* declaration = declaration_of(at);
            const char* name = at->get_data_str();
            // With a declaration the kind decides, so a local or a parameter that shares its name
            // with an input is not counted. Without one, only the name is left to go by.
            if (declaration) {
                if (!declaration->is_parameter() &&
                    (declaration->is_input() || declaration->is_output() || declaration->is_member()))
                    entry.parameter_usage.insert(name);
            } else if (m_input_names.count(name) || m_output_names.count(name) || m_member_names.count(name)) {
                entry.parameter_usage.insert(name);
            }
            break;
        }
        case Ist::FUNCTION_CALL:
        case Ist::METHOD_CALL: {
            std::string called = get_signature(at);
            if (called == signature)
                break;
            St_node* definition = get_method_definition(called, true, &called);
            if (!definition || m_in_analysis.count(called))
                break;
            build_method_data(definition);
            auto other = m_entries.find(called);
            if (other != m_entries.end()) {
                entry.parameter_usage.insert(other->second.parameter_usage.begin(),
                                             other->second.parameter_usage.end());
                entry.state_usage.insert(other->second.state_usage.begin(), other->second.state_usage.end());
            }
            break;
        }
        case Ist::STATE_VARIABLE_REFERENCE: {
            const char* state = SYNTAX_TREE::mod_syntax_tree
                                    ? SYNTAX_TREE::mod_syntax_tree->state_id_to_state_name(at->get_int_value())
                                    : nullptr;
            if (state)
                entry.state_usage.insert(state);
            break;
        }
        default:
            break;
        }
    }
    m_in_analysis.erase(signature);
    m_analysed.emplace_back(signature, method);
    Entry& stored = m_entries[signature];
    stored = std::move(entry);
    return &stored;
}

// Gives the copy of a method explicit parameters for the class inputs and outputs it uses and for
// the states passed as parameters, then rewrites its body to match. The new parameters come in the
// order inputs, outputs, states. Calls are matched by position, so the nested calls below and the
// call built by generate_node_evaluation keep that order too.
void Graph_compiler::Shader_method_data::add_parameters_to_method(const Graph_node* node,
                                                                  const Graph_node_class* node_class,
                                                                  const std::string& signature, St_node* method)
{
    // A method without an entry counts as using nothing. It gets no inputs or outputs, but still
    // the two transforms where those are passed as parameters.
    static const Entry none;
    const Entry* entry = find_entry(signature, false, nullptr);
    if (!entry)
        entry = &none;
    const std::unordered_set<std::string>& used = entry->parameter_usage;
    St_node* declaration = function_declaration(method);
    if (!declaration)
        return;
    St_node* list = declaration->get_child(Ist::PARAMETER_LIST);
    if (!list) {
        list = new St_node(Ist::PARAMETER_LIST, s_generated_file);
        declaration->add_child(list);
    } else if (!used.empty()) {
        // Frees the plain names for the class's values: a parameter uv that clashes with a used
        // input uv becomes __local_uv, and the input then comes in as uv. The walk over the body
        // renames the reads in the same way, and the two have to stay in step.
        for (St_node* parameter = list->get_first_child(); parameter; parameter = parameter->get_sibling())
            if (has_text(parameter) && used.count(parameter->get_data_str()))
                parameter->set_string_data(("__local_" + std::string(parameter->get_data_str())).c_str());
    }
    // Records what this method really received, so that calls in its body pass on only variables
    // that exist here. An input or output skipped for want of a type is thus handed to no callee.
    std::vector<std::string> added;
    if (!used.empty()) {
        for (const Graph_parameter& input : node_class->inputs())
            if (used.count(input.get_name())) {
                const COMPILER::Itype_ref type = input.get_itype();
                if (!type)
                    continue;
                list->add_child(AST::create_ast_function_parameter_declaration(type.get(), input.get_name().c_str(),
                                                                               nullptr));
                added.push_back(input.get_name());
            }
        for (const Graph_parameter& output : node_class->outputs())
            if (used.count(output.get_name())) {
                const COMPILER::Itype_ref type = output.get_itype();
                if (!type)
                    continue;
                list->add_child(AST::create_ast_function_parameter_declaration(type.get(), output.get_name().c_str(),
                                                                               "out"));
                added.push_back(output.get_name());
            }
    }
    std::vector<std::string> states;
    const std::unordered_set<std::string>* parameterized =
        m_compiler->m_traverse.empty() ? nullptr : &m_compiler->m_traverse.top().parameterized_names;
    if (!m_compiler->m_traverse.empty()) {
        for (const Traverse_context::Parameterized_state& state : m_compiler->m_traverse.top().parameterized) {
            // The two transforms are passed on whether the method reads them or not, whereas
            // another state needs to be in the method's usage. The same test stands at the nested
            // calls below and in generate_node_evaluation; changing it in one place alone shifts
            // the arguments.
            const bool transform = state.name == "transform_internal_to_light" ||
                                   state.name == "transform_light_to_internal";
            const VSDK::IType* type = nullptr;
            if (entry->state_usage.count(state.name) && SYNTAX_TREE::mod_syntax_tree)
                type = SYNTAX_TREE::mod_syntax_tree->state_id_to_type(
                    SYNTAX_TREE::mod_syntax_tree->variable_name_to_state_id(state.name.c_str()));
            else if (transform && SYNTAX_TREE::mod_syntax_tree)
                type = SYNTAX_TREE::mod_syntax_tree->lookup_builtin_type("float4x4");
            if (!type)
                continue;
            list->add_child(AST::create_ast_function_parameter_declaration(
                type, get_state_parameter_name(state.name).c_str(), "inout"));
            states.push_back(state.name);
        }
    }
    St_node* body = method->get_child(Ist::BLOCK);
    // Moves the old body one block deeper, so that its locals live in a scope below the added
    // parameters. A body that is already a single nested block is left alone. The body is child 1
    // of the definition, and set_child hands the old one back to be hung into the new block.
    if (!used.empty() && body &&
        !(body->get_child_count() == 1 && body->get_first_child()->get_node_type() == Ist::BLOCK)) {
        St_node* wrapped = new St_node(Ist::BLOCK, s_generated_file);
        St_node* old = method->set_child(1, wrapped);
        if (old)
            wrapped->add_child(old);
        body = wrapped;
    }
    for (Walk walk(body); body && !walk.at_end(); walk.to_next()) {
        St_node* at = walk.get_current();
        switch (at->get_node_type()) {
        case Ist::VARIABLE_ID: {
            const Declaration* declaration_link = declaration_of(at);
            if (!declaration_link || !has_text(at))
                break;
            const std::string name = at->get_data_str();
            // Parameters and locals follow the __local_ renaming above. A class member becomes the
            // shader input that generate_node_methods declares for it, so both have to ask
            // get_member_parameter_name for the same node and name.
            if ((declaration_link->is_parameter() || declaration_link->is_local()) && used.count(name))
                at->set_string_data(("__local_" + name).c_str());
            else if (declaration_link->is_member())
                at->set_string_data(m_compiler->get_member_parameter_name(node, name).c_str());
            break;
        }
        case Ist::INIT_IDENTIFIER:
            if (has_text(at) && used.count(at->get_data_str()))
                at->set_string_data(("__local_" + std::string(at->get_data_str())).c_str());
            break;
        case Ist::FUNCTION_CALL:
        case Ist::METHOD_CALL: {
            std::string called = get_signature(at);
            // find_entry may replace called by its form without array sizes, so an exact lookup is
            // enough after it. A call to something other than a method of this class finds neither
            // and stays as it is.
            Entry* other = find_entry(called, true, &called);
            St_node* definition = get_method_definition(called, false, nullptr);
            if (!other || !definition)
                break;
            // method_name gets the call node here but the definition in
            // method_name_for_definition. Both have to lead to the same name, or the call would
            // not find its method.
            at->set_string_data(m_compiler->method_name(node_class, at, *this, definition, node).c_str());
            St_node* arguments = at->get_child(Ist::CALL_ARGUMENTS);
            if (!arguments) {
                arguments = new St_node(Ist::CALL_ARGUMENTS, s_generated_file);
                at->add_child(arguments);
            }
            // added lists inputs before outputs, the order in which the callee declares its own.
            // Since callers take over the usage of their callees, what the callee needs is in this
            // method's usage as well.
            for (const std::string& name : added)
                if (other->parameter_usage.count(name))
                    arguments->add_child(AST::create_ast_variable_reference(name.c_str()));
            for (const std::string& state : states)
                if (other->state_usage.count(state) || state == "transform_internal_to_light" ||
                    state == "transform_light_to_internal")
                    arguments->add_child(AST::create_ast_variable_reference(get_state_parameter_name(state).c_str()));
            break;
        }
        case Ist::STATE_VARIABLE_REFERENCE: {
            const char* state = SYNTAX_TREE::mod_syntax_tree
                                    ? SYNTAX_TREE::mod_syntax_tree->state_id_to_state_name(at->get_int_value())
                                    : nullptr;
            // The read of a state that now arrives as a parameter is turned into a variable read
            // in place; the node keeps its position in the tree, and only its type and text
            // change.
            if (state && parameterized && parameterized->count(state)) {
                at->set_node_type(Ist::VARIABLE_ID);
                at->set_string_data(get_state_parameter_name(state).c_str());
            }
            break;
        }
        default:
            break;
        }
    }
}

// The name a class method gets in the generated shader: the class's name for it, made per node
// (with the node's whole context) when its body cannot be shared between nodes.
bool Graph_compiler::Shader_method_data::depends_on_instance(const St_node* definition)
{
    if (!definition)
        return false;
    const std::string signature = get_signature(definition);
    auto known = m_instance_dependent.find(signature);
    if (known != m_instance_dependent.end())
        return known->second;
    // Counted as shared while its own analysis runs, so calls in a cycle end.
    m_instance_dependent[signature] = false;
    // A method needs a copy for each node if its own body does or if a method it calls does,
    // because the name of a per-node callee is written into the caller's body. The loop stops at
    // the first reason found.
    St_node* body = definition->get_child(Ist::BLOCK);
    bool depends = m_compiler->is_instance_dependent(m_unit, body);
    for (Walk walk(body); body && !depends && !walk.at_end(); walk.to_next()) {
        if (walk->get_node_type() != Ist::FUNCTION_CALL && walk->get_node_type() != Ist::METHOD_CALL)
            continue;
        std::string called = get_signature(walk.get_current());
        if (called == signature)
            continue;
        if (const St_node* other = get_method_definition(called, true, &called))
            depends = depends_on_instance(other);
    }
    m_instance_dependent[signature] = depends;
    return depends;
}

// For a base "blend" and a node "n1" with an empty context prefix, a body that can be shared asks
// for the name "blend" and one tied to its node for "blend_n1". The context goes into the key as
// well as the name, so two nodes do not end up with one entry.
std::string Graph_compiler::method_name(const Graph_node_class* node_class, const St_node* method,
                                        Shader_method_data& data, const St_node* definition, const Graph_node* node)
{
    const std::string base = get_generated_method_name(node_class, method);
    if (!data.depends_on_instance(definition))
        return unique_name(std::string("method") + SEP + base, base);
    const std::string context = get_context_prefix(0) + node->get_name();
    return unique_name(std::string("method") + SEP + base + SEP + context, base + "_" + context);
}

// Two things tie a body to its node: reading a const input or member, whose value is written into
// the body as a literal, and using "call" on an object of shader type, since inline_shader_calls
// is run for the node at hand. The second needs the object's type, so it is not looked for without
// a unit.
bool Graph_compiler::is_instance_dependent(const SYNTAX_TREE::Compilation_unit* unit, const St_node* body) const
{
    for (Walk walk(const_cast<St_node*>(body)); body && !walk.at_end(); walk.to_next()) {
        const St_node* at = walk.get_current();
        if (at->get_node_type() == Ist::VARIABLE_ID) {
            const Declaration* declaration = declaration_of(at);
            if (declaration && !declaration->is_parameter() && is_const_declaration(declaration) &&
                (declaration->is_input() || declaration->is_member()))
                return true;
        } else if (at->get_node_type() == Ist::SELECTION_EXPRESSION && unit) {
            // The first child is the object and its sibling is what is selected from it. Aliases
            // are skipped before the type is tested, and an array of shaders does not count.
            const St_node* object = at->get_first_child();
            const St_node* member = object ? object->get_sibling() : nullptr;
            const VSDK::IType* type = object ? unit->get_node_type(object) : nullptr;
            type = type ? VSDK::skip_type_alias(type) : nullptr;
            if (type && type->is_shader() && !type->as_array() && member &&
                member->get_node_type() == Ist::METHOD_CALL && data_is(member, "call"))
                return true;
        }
    }
    return false;
}

// ---- Traversal

const SYNTAX_TREE::Compilation_unit* Graph_compiler::get_compilation_unit(const Graph_node_class* node_class)
{
    // A class of another kind has no source of its own and gives null, as does a null class.
    // advance_node reports a source class for which the host has no unit.
    if (!node_class || node_class->get_kind() != Graph_node_class::Kind::Source_code)
        return nullptr;
    return m_host.get_class_unit(static_cast<const COMPILER::Source_node_class&>(*node_class));
}

// The walk upstream of a node. Graphs are as deep as their input makes them, so the walk keeps
// its own stack of steps instead of the call stack: a node (its inputs, then its visit; for a
// packaged instance, its outputs from inside), a parameter (each wire's source) and an
// interface crossing of a packaged class (the parameter, then its variable). A step that fails
// fails every step below it on the stack, each putting back what it changed.
struct Graph_compiler::Traversal_step {
    enum Kind { NODE, PARAMETER, INTERFACE };
    Kind kind = NODE;
    const Graph_node* node = nullptr;
    const Graph_parameter* parameter = nullptr;
    bool as_output = false;
    bool going_in = false;
    // For nodes, 0 is the entry, 1 the inputs of a source node, 10 the next output of a packaged
    // instance and 11 the return from that output. Parameters move to 1 once their type is
    // registered, and crossings once their parameter has been pushed.
    int phase = 0;
    // The next input, output or attachment to handle. It is kept in the step because a step is
    // left at each push and resumed later.
    size_t index = 0;
    // Nodes.
    std::string key;
    // Set only by the step that put key into m_in_progress, so that a step refused because of a
    // cycle does not remove the mark of the one still running.
    bool in_progress = false;
    const SYNTAX_TREE::Compilation_unit* unit = nullptr;
    const Ambrel_node_class* graph_class = nullptr;
    bool is_root = false;
    bool path_changed = false;
    // The path and depth that were in force before a packaged instance put its own in their place;
    // end_step brings them back.
    const std::vector<Graph_node*>* saved_path = nullptr;
    int saved_depth = 0;
    // m_options.instance_path points at this vector while the step is on the stack. It sits behind
    // a pointer because steps move when the stack grows, and the address of the vector must not
    // change with them.
    std::unique_ptr<std::vector<Graph_node*>> local_path;
    // Interface crossings.
    bool depth_changed = false;

    static Traversal_step of_node(const Graph_node* node)
    {
        Traversal_step step;
        step.node = node;
        return step;
    }
    // The parameter is held by its address, so the list it belongs to must not change until the
    // step has ended.
    static Traversal_step of_parameter(const Graph_node* node, const Graph_parameter& parameter)
    {
        Traversal_step step;
        step.kind = PARAMETER;
        step.node = node;
        step.parameter = &parameter;
        return step;
    }
    static Traversal_step of_interface(const Graph_node* node, const Graph_parameter& parameter, bool as_output,
                                       bool going_in)
    {
        Traversal_step step = of_parameter(node, parameter);
        step.kind = INTERFACE;
        step.as_output = as_output;
        step.going_in = going_in;
        return step;
    }
};

// Evaluates a node after everything it depends on. A context must be on m_traverse, since the
// visited sets are read from its top.
bool Graph_compiler::traverse_node(const Graph_node* node) { return traverse(Traversal_step::of_node(node)); }

bool Graph_compiler::traverse_parameter(const Graph_node* node, const Graph_parameter& parameter)
{
    return traverse(Traversal_step::of_parameter(node, parameter));
}

// going_in tells whether the crossing leads into the instance, to the sources of one of its
// outputs, or out of it, to what feeds one of its inputs. as_output declares the variable as a
// shader output in place of a statement.
bool Graph_compiler::traverse_interface(const Graph_node* node, const Graph_parameter& parameter, bool as_output,
                                        bool going_in)
{
    return traverse(Traversal_step::of_interface(node, parameter, as_output, going_in));
}

// Works on the top step until it finishes, fails or asks for another step to run first. When that
// one has ended, the step below it is resumed at its saved phase and index.
bool Graph_compiler::traverse(Traversal_step first)
{
    std::vector<Traversal_step> stack;
    stack.push_back(std::move(first));
    bool result = true;
    bool returned = false;
    while (!stack.empty()) {
        Advance outcome = ADVANCE_DONE;
        // The step below a failed one is not resumed but ended as failed too. The failure so
        // passes down to the first step, while end_step still runs for each on the way.
        if (returned && !result) {
            outcome = ADVANCE_FAILED;
        } else {
            // next is filled apart and pushed only after advance has returned. advance works on a
            // reference to the top step, and a push from inside it could move the steps and leave
            // that reference dangling.
            Traversal_step next;
            outcome = advance(stack.back(), next);
            if (outcome == ADVANCE_PUSHED) {
                stack.push_back(std::move(next));
                returned = false;
                continue;
            }
        }
        end_step(stack.back());
        stack.pop_back();
        result = outcome == ADVANCE_DONE;
        returned = true;
    }
    return result;
}

void Graph_compiler::end_step(Traversal_step& step)
{
    // Finished and failed steps both come here, and the flags say what there is to undo. The key
    // leaves m_in_progress but stays in visited_nodes, so a second wire to the node finds it
    // evaluated.
    if (step.in_progress)
        m_in_progress.erase(step.key);
    if (step.path_changed) {
        m_options.instance_path = step.saved_path;
        m_depth = step.saved_depth;
    }
    // The reverse of the change made in advance: a crossing inward took 1 off the depth and one
    // outward added 1.
    if (step.depth_changed)
        m_depth -= step.going_in ? -1 : 1;
}

Graph_compiler::Advance Graph_compiler::advance(Traversal_step& step, Traversal_step& next)
{
    switch (step.kind) {
    case Traversal_step::NODE:
        return advance_node(step, next);
    case Traversal_step::PARAMETER:
        return advance_parameter(step, next);
    case Traversal_step::INTERFACE:
        if (step.phase == 0) {
            // The depth moves first, so that the parameter's sources are looked up on the other
            // side of the border. The variable is declared in the next phase, behind the
            // statements of those sources, because it is set from their results.
            m_depth += step.going_in ? -1 : 1;
            step.depth_changed = true;
            step.phase = 1;
            next = Traversal_step::of_parameter(step.node, *step.parameter);
            return ADVANCE_PUSHED;
        }
        return declare_interface(step.node, *step.parameter, step.as_output, step.going_in) ? ADVANCE_DONE
                                                                                           : ADVANCE_FAILED;
    }
    return ADVANCE_FAILED;
}

// One turn of a node step. The entry refuses cycles and sets the node up. A source node then has
// its inputs walked one per turn and is visited last, while a packaged instance has its outputs
// walked from inside and no visit of its own.
Graph_compiler::Advance Graph_compiler::advance_node(Traversal_step& step, Traversal_step& next)
{
    const Graph_node* node = step.node;
    if (step.phase == 0) {
        // The context prefix is part of the key, so a node inside a packaged class counts as a
        // different one for each instance around it and is evaluated for each.
        step.key = get_context_prefix(0) + node->get_name();
        const std::string& key = step.key;
        // Visited and finished means that another wire got here first and nothing is left to do.
        // Visited but still in progress means that the walk has come back to a node whose inputs
        // it is still following.
        if (m_traverse.top().visited_nodes.count(key)) {
            if (m_in_progress.count(key)) {
                fail(node, std::string(), "The graph has a cycle through node '" + node->get_name() + "'.");
                return ADVANCE_FAILED;
            }
            return ADVANCE_DONE;
        }
        // Running further out and met again in the graph of a shader it calls: the generated
        // function would call itself without end.
        if (m_in_progress.count(key)) {
            fail(node, std::string(), "Node '" + node->get_name() + "' calls itself.");
            return ADVANCE_FAILED;
        }
        m_traverse.top().visited_nodes.insert(key);
        m_in_progress.insert(key);
        step.in_progress = true;

        const Graph_node_class* node_class = node->get_class();
        if (!node_class) {
            fail(node, std::string(), "Node '" + node->get_name() + "' has no class.");
            return ADVANCE_FAILED;
        }
        if (node_class->get_kind() == Graph_node_class::Kind::Ambrel) {
            const auto* graph_class = static_cast<const Ambrel_node_class*>(node_class);
            // The instances around this place in the graph: one of the same class means the
            // class holds itself, at some depth.
            if (const std::vector<Graph_node*>* around = m_options.instance_path)
                for (size_t i = static_cast<size_t>(m_depth); i < around->size(); ++i)
                    if ((*around)[i]->get_class() == graph_class) {
                        fail(node, std::string(),
                             "The packaged class '" + graph_class->get_name() + "' contains itself.");
                        return ADVANCE_FAILED;
                    }
            step.graph_class = graph_class;
            step.is_root = is_root_node(node);
            step.saved_path = m_options.instance_path;
            step.saved_depth = m_depth;
            // The new path puts this instance in front of the ones around it. From {middle, outer}
            // at depth 0, entering inner gives {inner, middle, outer} at depth 1, which still
            // stands outside inner; the inward crossing then lowers the depth to 0.
            step.local_path.reset(new std::vector<Graph_node*>);
            step.local_path->push_back(const_cast<Graph_node*>(node));
            if (step.saved_path)
                for (size_t i = static_cast<size_t>(m_depth); i < step.saved_path->size(); ++i)
                    step.local_path->push_back((*step.saved_path)[i]);
            // m_depth is an index into this path, so the two change together. path_changed has to
            // be set along with them, or end_step would leave m_options pointing at a vector that
            // dies with the step.
            m_options.instance_path = step.local_path.get();
            m_depth = 1;
            step.path_changed = true;
            step.phase = 10;
        } else {
            step.unit = get_compilation_unit(node_class);
            if (!step.unit) {
                fail(node, std::string(),
                     "The class '" + node_class->get_name() + "' of node '" + node->get_name() + "' has no compiled source.");
                return ADVANCE_FAILED;
            }
            m_enum_types->merge(step.unit->m_enum_types, nullptr);
            step.phase = 1;
        }
    }
    if (step.phase == 1) {
        // Overrides apply to a single node. An overridden input is read from a variable, so its
        // wires are not followed and the nodes behind them are not evaluated on its account.
        const Parameter_overrides* overrides = m_traverse.top().overrides;
        if (overrides && overrides->node != node)
            overrides = nullptr;
        // The index moves on before the push, so the step resumes with the next input. With none
        // left the node is visited, and its call lands behind the statements of its sources.
        while (step.index < node->inputs().size()) {
            const Graph_parameter& input = node->inputs()[step.index++];
            if (overrides && overrides->inputs.count(input.get_name()))
                continue;
            next = Traversal_step::of_parameter(node, input);
            return ADVANCE_PUSHED;
        }
        return visit(node, step.unit) ? ADVANCE_DONE : ADVANCE_FAILED;
    }
    // A packaged instance: its outputs as seen from inside, each assigned to the shader's
    // output when the instance is the root.
    if (step.phase == 11) {
        // The index still names the output whose crossing has just ended. The depth is back
        // outside the instance, so prefix 0 gives the name that declare_interface built with
        // prefix 1 from inside.
        if (step.is_root) {
            const std::string& name = step.graph_class->outputs()[step.index].get_name();
            const std::string source = interface_variable(get_context_prefix(0) + get_interface_variable_name(node, name));
            append_to_statements(AST::create_ast_assignment(shader_output_name(name).c_str(), source.c_str()));
        }
        ++step.index;
        step.phase = 10;
    }
    if (step.index < step.graph_class->outputs().size()) {
        step.phase = 11;
        next = Traversal_step::of_interface(node, step.graph_class->outputs()[step.index], false, true);
        return ADVANCE_PUSHED;
    }
    return ADVANCE_DONE;
}

// A wire must name a source that exists and a member path of it; anything else is refused,
// never passed over or written into the code.
bool Graph_compiler::check_attachment(const Graph_node* node, const Graph_parameter& parameter,
                                      const Graph_attachment& attachment)
{
    // The member is tried on a dummy variable "x": a null tree means that the text is no member
    // path, and member_type then checks that the parameter's type has it. The tree serves this
    // test alone and is deleted at once.
    if (!attachment.member.empty()) {
        St_node* own = AST::create_ast_member_path("x", attachment.member.c_str());
        const bool legal = own && parameter.get_type() && COMPILER::member_type(parameter.get_type(), attachment.member);
        if (own)
            own->delete_tree();
        if (!legal) {
            fail(node, parameter.get_name(),
                 "Input '" + parameter.get_name() + "' is attached by its member '" + attachment.member +
                     "', which is no member of it.");
            return false;
        }
    }
    std::string head, member;
    Graph_parameter::split_attachment_name(attachment.target, head, member);
    const Graph_parameter* source = nullptr;
    if (attachment.node) {
        source = attachment.node->outputs().find(head);
        if (!source) {
            fail(node, parameter.get_name(),
                 "Input '" + parameter.get_name() + "' is attached to '" + attachment.target + "', which is no output of node '" +
                     attachment.node->get_name() + "'.");
            return false;
        }
    } else {
        // A wire without a node names an input of the packaged instance around this place. With no
        // instance around, there is nothing to look the name up in, and the wire passes without a
        // source.
        const Graph_node* owner = get_owning_ambrel_node();
        source = owner ? owner->inputs().find(head) : nullptr;
        if (owner && !source) {
            fail(node, parameter.get_name(),
                 "Input '" + parameter.get_name() + "' is attached to '" + attachment.target + "', which is no input of '" +
                     owner->get_name() + "'.");
            return false;
        }
    }
    if (!source || member.empty())
        return true;
    St_node* path = AST::create_ast_member_path("x", member.c_str());
    const bool legal = path && source->get_type() && COMPILER::member_type(source->get_type(), member);
    if (path)
        path->delete_tree();
    if (!legal) {
        fail(node, parameter.get_name(),
             "Input '" + parameter.get_name() + "' is attached to '" + attachment.target + "', whose '" + member +
                 "' is no member of '" + head + "'.");
        return false;
    }
    return true;
}

// Follows the wires of a parameter one per turn. A source in the same graph is pushed as a node,
// and an input of the surrounding instance as an outward crossing. No value comes back from here;
// the sources leave their results in variables that are read later by name.
Graph_compiler::Advance Graph_compiler::advance_parameter(Traversal_step& step, Traversal_step& next)
{
    const Graph_node* node = step.node;
    const Graph_parameter& parameter = *step.parameter;
    if (step.phase == 0) {
        const COMPILER::Itype_ref type = parameter.get_itype();
        if (type)
            register_user_type(type.get());
        step.phase = 1;
    }
    while (step.index < parameter.attachments().size()) {
        const Graph_attachment& attachment = parameter.attachments()[step.index++];
        // Reference wires are not evaluated, and create_attachment_assignments leaves them out as
        // well.
        if (attachment.is_reference)
            continue;
        if (!check_attachment(node, parameter, attachment))
            return ADVANCE_FAILED;
        if (attachment.node) {
            next = Traversal_step::of_node(attachment.node);
            return ADVANCE_PUSHED;
        }
        const Graph_node* owner = get_owning_ambrel_node();
        // Without a path, a root node or an owner there is no border to cross, so nothing has to
        // be evaluated for this wire.
        if (!m_options.instance_path || !m_root_node || !owner)
            continue;
        std::string head, member;
        Graph_parameter::split_attachment_name(attachment.target, head, member);
        const Graph_parameter* input = owner->inputs().find(head);
        if (!input)
            return ADVANCE_FAILED;
        next = Traversal_step::of_interface(owner, *input, false, false);
        return ADVANCE_PUSHED;
    }
    return ADVANCE_DONE;
}

// The declaration of an interface variable and its reads must pass the same raw text through here,
// context prefix included, to arrive at one variable.
std::string Graph_compiler::interface_variable(const std::string& raw)
{
    return unique_name(std::string("iface") + SEP + raw, raw);
}

// The variable of an interface crossing, declared and set once its parameter's sources are
// evaluated.
bool Graph_compiler::declare_interface(const Graph_node* node, const Graph_parameter& parameter, bool as_output,
                                       bool going_in)
{
    const COMPILER::Itype_ref type = parameter.get_itype();
    if (!type) {
        fail(node, parameter.get_name(), "The parameter has no type the compiler knows.");
        return false;
    }
    if (!as_output && is_texture_parameter(parameter)) {
        // Textures cross instance borders as shader inputs, never as variables.
        const Graph_parameter* source = &parameter;
        // texture_input_name can redirect source to another parameter, and the declaration is then
        // made from that one. The input is declared once, however many crossings ask for it.
        const std::string input = texture_input_name(node, parameter, &source);
        if (!is_variable_declared("input", input))
            append_to_parameters("input",
                                 AST::create_ast_declaration(*source, input.c_str(), nullptr, nullptr, false, nullptr));
        return true;
    }
    // An inward crossing stands one level deeper than the variable belongs, hence prefix 1; an
    // outward one already stands at that level and takes 0. create_attachment_value_expression
    // does the opposite from its side of the border, and both arrive at the same text.
    const std::string raw = get_context_prefix(going_in ? 1 : 0) + get_interface_variable_name(node, parameter.get_name());
    // A second wire to the same interface parameter finds the variable declared and set, so
    // neither is repeated.
    if (m_traverse.top().visited_interfaces.count(raw))
        return true;
    m_traverse.top().visited_interfaces.insert(raw);
    const std::string variable = interface_variable(raw);
    const bool textured = type->is_texture() || type->is_light_profile() || type->is_particle_map();
    // The parameter's own value becomes the initialiser, which gives defined contents to the
    // members that no wire covers. Textures, light profiles and particle maps are declared bare.
    const COMPILER::Graph_value* value = parameter.has_value() && !textured ? &parameter.get_value() : nullptr;
    St_node* declaration = nullptr;
    if (value) {
        St_node* initial = nullptr;
        const AST::Value_block block(type.get(), *value);
        if (block.get())
            initial = AST::create_ast_literal_expression(type.get(), block.get(), false);
        declaration = AST::create_ast_declaration(type.get(), variable.c_str(), initial, nullptr, nullptr);
    } else {
        declaration = AST::create_ast_declaration(type.get(), variable.c_str(), nullptr, nullptr, nullptr);
    }
    if (as_output)
        append_to_parameters("output", declaration);
    else
        append_to_statements(declaration);
    if (m_compiling_component && parameter.attachments().empty()) {
        // A component is compiled for any instance: the instance's values arrive as inputs.
        const std::string input = get_input_parameter_name(node, parameter.get_name());
        if (!is_variable_declared("input", input))
            append_to_parameters("input", AST::create_ast_declaration(parameter, input.c_str(), nullptr, nullptr, false,
                                                                      nullptr));
        append_to_statements(AST::create_ast_assignment(variable.c_str(), input.c_str()));
        return true;
    }
    // Without a wire to the whole parameter, its own value is written first and the wires to
    // single members after it; in the other order the value would wipe the members out. With a
    // wire to the whole, the value would only be overwritten and is not generated.
    if (parameter.find_attachment_by_member(std::string()) < 0)
        if (St_node* expression = create_parameter_value_expression(node, parameter))
            append_to_statements(AST::create_ast_assignment(variable.c_str(), expression));
    create_attachment_assignments(parameter, variable);
    return true;
}

// Frees the blocks but keeps the entries: names and types stay in the map with null blocks, so a
// second call does no harm.
void Graph_compiler::release_constants(Constant_map& constants)
{
    for (auto& constant : constants)
        free_constant(constant.second);
}

// ---- Node visit

bool Graph_compiler::visit(const Graph_node* node, const SYNTAX_TREE::Compilation_unit* unit)
{
    const Graph_node_class* node_class = node->get_class();
    const Shader_decl* declaration = unit->get_shader_decl(node_class->get_name().c_str());
    if (!declaration || !declaration->main_method) {
        fail(node, std::string(),
             "The source of class '" + node_class->get_name() + "' declares no shader of that name with a main method.");
        return false;
    }
    merge_global_functions(unit);
    merge_imports(unit);
    for (int i = 0; i < unit->m_type_definitions.get_count(); ++i)
        register_user_type(unit->m_type_definitions.get(i));
    Shader_method_data data(this, unit, declaration);
    Constant_map constants;
    // The constants come first, because the method bodies receive them as literals and the call
    // leaves them out. The methods come before the evaluation, which needs the generated name of
    // main. Both borrow the blocks in constants, so these are freed last.
    evaluate_constant_parameters(node, unit, *declaration, constants);
    std::string name;
    generate_node_methods(node, unit, *declaration, data, name, constants);
    generate_node_evaluation(node, unit, *declaration, data, name, constants);
    for (auto& constant : constants)
        free_constant(constant.second);
    return true;
}

// The order matters. Constants are found by their source names, so they are replaced before
// add_parameters_to_method renames members. Folding comes after that and finds the literals in
// place. The usage is adjusted before parameters are added, because generate_node_evaluation
// passes no argument for an input in constants and the parameter list has to match the call.
void Graph_compiler::prepare_method(St_node* copy, const Graph_node* node, const SYNTAX_TREE::Compilation_unit* unit,
                                    Shader_method_data& data, const std::string& signature,
                                    const std::string& name, const Constant_map& constants)
{
    AST::modify_ast_rename_method(copy, name.c_str());
    replace_constant_parameters(copy, constants);
    data.remove_parameter_usage(signature, constants);
    fold_constant_expressions(copy, unit, constants);
    data.add_parameters_to_method(node, node->get_class(), signature, copy);
}

// Generates main and returns its name through method_name for the call. If a method with the same
// prepared signature exists, the copy is dropped and the class's other methods are not merged
// again, as that was done along with the first one.
void Graph_compiler::generate_node_methods(const Graph_node* node, const SYNTAX_TREE::Compilation_unit* unit,
                                           const Shader_decl& declaration, Shader_method_data& data,
                                           std::string& method_name, const Constant_map& constants)
{
    const St_node* main = declaration.main_method;
    const std::string signature = data.get_signature(main);
    method_name = method_name_for_definition(node, data, main);
    // A debug compile keeps the source positions of the root node's methods only, whose main
    // gets a name of its own.
    const bool debugged = m_options.debug && is_root_node(node);
    if (debugged)
        method_name = unique_name(std::string("debug\x1f") + method_name, method_name + "_debug");
    const bool keep_positions = !m_options.debug || debugged;
    St_node* copy = main->copy(keep_positions);
    // Read before prepare_method, which can wrap the body in a generated block and replace parts
    // of it by generated nodes.
    if (debugged)
        m_first_debuggable_line = get_first_debuggable_line(copy->get_child(Ist::BLOCK));
    prepare_method(copy, node, unit, data, signature, method_name, constants);
    // With a null unit the types are read from the tree, which by now includes the added
    // parameters. Two copies that differ in those get different signatures and are both kept.
    const std::string prepared = get_function_definition_signature(nullptr, copy);
    if (get_generated_method(prepared)) {
        copy->delete_tree();
    } else {
        append_to_methods(prepared, copy);
        inline_shader_calls(node, unit, copy->get_child(Ist::BLOCK));
        rewrite_merged_method(unit, copy);
        for (SYNTAX_TREE::St_node_list::Cell* cell = declaration.methods.get_first(); cell; cell = cell->next)
            if (cell->node)
                merge_method(cell->node, node, unit, data, constants, keep_positions);
    }
    // Members become shader inputs, under the names that add_parameters_to_method writes into the
    // bodies. This runs whether or not main was new, and an input that is already declared is
    // passed over.
    for (SYNTAX_TREE::St_node_list::Cell* cell = declaration.members.get_first(); cell; cell = cell->next) {
        const St_node* member = cell->node;
        const St_node* ids = member ? member->get_child(Ist::INIT_IDENTIFIER_LIST) : nullptr;
        const St_node* specifiers = member ? member->get_child(Ist::VARIABLE_SPECIFIERS) : nullptr;
        for (const St_node* id = ids ? ids->get_first_child() : nullptr; id && specifiers; id = id->get_sibling()) {
            if (!has_text(id))
                continue;
            const std::string name = get_member_parameter_name(node, id->get_data_str());
            if (is_variable_declared("input", name))
                continue;
            St_node* made = AST::create_ast_declaration(specifiers, id, name.c_str());
            append_to_parameters("input", made);
        }
    }
}

std::string Graph_compiler::method_name_for_definition(const Graph_node* node, Shader_method_data& data,
                                                       const St_node* definition)
{
    return method_name(node->get_class(), definition, data, definition, node);
}

// The same steps as for main, for one other method of the class. The copy is deleted when its
// prepared signature is already known and is otherwise handed to the generated methods, so the
// caller has nothing to free.
void Graph_compiler::merge_method(const St_node* method, const Graph_node* node,
                                  const SYNTAX_TREE::Compilation_unit* unit, Shader_method_data& data,
                                  const Constant_map& constants, bool keep_positions)
{
    const std::string signature = data.get_signature(method);
    const std::string name = method_name_for_definition(node, data, method);
    St_node* copy = method->copy(keep_positions);
    prepare_method(copy, node, unit, data, signature, name, constants);
    const std::string prepared = get_function_definition_signature(nullptr, copy);
    if (get_generated_method(prepared)) {
        copy->delete_tree();
        return;
    }
    append_to_methods(prepared, copy);
    inline_shader_calls(node, unit, copy->get_child(Ist::BLOCK));
    rewrite_merged_method(unit, copy);
}

// A node can carry inputs that its class does not declare. They are no arguments of main but set
// shader state around its call. Without a class the answer is false.
bool Graph_compiler::is_state_parameter(const Graph_node* node, const Graph_parameter& parameter) const
{
    const Graph_node_class* node_class = node ? node->get_class() : nullptr;
    return node_class && node_class->inputs().get_index(parameter.get_name()) < 0;
}

// Takes over value, which goes into states to be freed after the evaluation or is deleted here.
// The parameter's name gives the state to set and, where it has one, the member of it.
void Graph_compiler::add_state_assignment(const Graph_parameter& parameter, St_node* value,
                                          std::vector<State_assignment>& states)
{
    std::string head, member;
    Graph_parameter::split_attachment_name(parameter.get_name(), head, member);
    const int state_id =
        SYNTAX_TREE::mod_syntax_tree ? SYNTAX_TREE::mod_syntax_tree->variable_name_to_state_id(head.c_str()) : -1;
    St_node* target = state_id >= 0 ? AST::create_ast_member_path(head.c_str(), member.c_str()) : nullptr;
    const VSDK::IType* type = target ? SYNTAX_TREE::mod_syntax_tree->state_id_to_type(state_id) : nullptr;
    if (target && member.size()) {
        // A member of the state: its temporary has the member's type.
        const VSDK::IType* member_type = nullptr;
        if (!SYNTAX_TREE::mod_syntax_tree->type_lookup_member_nested(type, nullptr, member.c_str(), &member_type, nullptr))
            member_type = nullptr;
        type = member_type;
    }
    if (!target || !type) {
        // A node's own input that feeds no state: nothing reads it.
        if (target)
            target->delete_tree();
        if (value)
            value->delete_tree();
        return;
    }
    State_assignment entry;
    entry.target = target;
    entry.value = value;
    entry.type = type;
    entry.name = parameter.get_name();
    states.push_back(entry);
}

// Writes the statements that run a node: its output variables, the call of main and, when state is
// involved, the saving, changing and restoring around that call. The arguments are inputs, outputs
// and states in the order in which add_parameters_to_method declares them.
void Graph_compiler::generate_node_evaluation(const Graph_node* node, const SYNTAX_TREE::Compilation_unit* unit,
                                              const Shader_decl& declaration, Shader_method_data& data,
                                              const std::string& method_name, const Constant_map& constants)
{
    (void)unit;
    const Parameter_overrides* overrides = m_traverse.top().overrides;
    if (overrides && overrides->node != node)
        overrides = nullptr;
    const bool is_root = is_root_node(node);
    const std::string prefix = get_context_prefix(0);
    // The root writes straight to the shader's outputs and needs no variables. For another node
    // they are declared ahead of the call, which fills them through out parameters, and nodes
    // further down read them by name.
    if (!is_root)
        for (const Graph_parameter& output : node->outputs()) {
            if (overrides && overrides->outputs.count(output.get_name()))
                continue;
            const COMPILER::Itype_ref type = output.get_itype();
            if (type)
                append_to_statements(AST::create_ast_declaration(
                    type.get(), get_output_variable_name(node, output.get_name()).c_str(), nullptr, nullptr, nullptr));
        }
    St_node* arguments = new St_node(Ist::CALL_ARGUMENTS, s_generated_file);
    const std::string main_signature = data.get_signature(declaration.main_method);
    const std::unordered_set<std::string>& used = data.get_parameter_usage(main_signature);
    const std::unordered_set<std::string>& states_used = data.get_state_usage(main_signature);
    std::vector<State_assignment> states;
    Result_map results;
    for (const Graph_parameter& input : node->inputs()) {
        const bool state = is_state_parameter(node, input);
        // An input that main does not reach has no parameter, and one in constants is already
        // written into the body; passing either would shift the arguments behind it. State inputs
        // are no arguments and are evaluated regardless.
        if (!state && (!used.count(input.get_name()) || constants.count(input.get_name())))
            continue;
        St_node* value = nullptr;
        if (overrides && overrides->inputs.count(input.get_name()))
            value = AST::create_ast_variable_reference(get_input_variable_name(node, input.get_name()).c_str());
        else
            value = generate_parameter_result(node, input, &results, &constants);
        if (state) {
            add_state_assignment(input, value, states);
        } else if (value) {
            arguments->add_child(value);
            // results only borrows the tree, which arguments now owns. generate_init_from_state
            // copies from it, so the default of one input can reuse the expressions of those
            // before it.
            results[input.get_name()] = value;
        }
    }
    for (SYNTAX_TREE::St_node_list::Cell* cell = declaration.inputs.get_first(); cell; cell = cell->next) {
        const St_node* ids = cell->node ? cell->node->get_child(Ist::INIT_IDENTIFIER_LIST) : nullptr;
        const St_node* id = ids ? ids->get_first_child() : nullptr;
        // An input that the class declares but the node does not carry is declared under its own
        // name, with the whole declaration copied.
        if (!has_text(id) || node->inputs().find(id->get_data_str()) || is_variable_declared("input", id->get_data_str()))
            continue;
        append_to_parameters("input", cell->node->copy(true));
    }
    for (const Graph_parameter& output : node->outputs()) {
        std::string name;
        // An overridden output goes to its variable even on the root node; the root's other
        // outputs go to the shader's own.
        if ((overrides && overrides->outputs.count(output.get_name())) || !is_root)
            name = get_output_variable_name(node, output.get_name());
        else
            name = shader_output_name(output.get_name());
        arguments->add_child(AST::create_ast_variable_reference(name.c_str()));
    }
    // A tree belongs to one parent, so each call gets its own copy of the state's expression. The
    // condition has to match the one under which the method was given the parameter.
    for (const Traverse_context::Parameterized_state& state : m_traverse.top().parameterized)
        if (states_used.count(state.name) || state.name == "transform_internal_to_light" ||
            state.name == "transform_light_to_internal")
            arguments->add_child(state.expression->copy(true));
    // The main and the other methods add their entries before the test for an empty list, so a
    // node without state inputs can still have its call wrapped.
    find_state_modifications(declaration.main_method, states);
    for (SYNTAX_TREE::St_node_list::Cell* cell = declaration.methods.get_first(); cell; cell = cell->next)
        find_state_modifications(cell->node, states);
    St_node* call = AST::create_ast_function_call(method_name.c_str(), arguments);
    if (states.empty()) {
        append_to_statements(call);
        return;
    }
    St_node* block = new St_node(Ist::BLOCK, s_generated_file);
    // The state is saved before it is changed and restored behind the call, so nodes evaluated
    // later find it as it was. The block keeps the temporaries of one node apart from those of the
    // next.
    generate_save_state(block, states);
    generate_modify_state(block, states);
    block->add_child(call);
    generate_restore_state(block, states);
    append_to_statements(block);
    // The entries still own target and value. The three generators above therefore have to put
    // copies into the block, as these trees are deleted once it is in place.
    for (State_assignment& entry : states) {
        if (entry.target)
            entry.target->delete_tree();
        if (entry.value)
            entry.value->delete_tree();
    }
}

// Gives an expression that can stand as an argument: the parameter's own value when it has no
// wires, a direct read of the source for a single wire to the whole, and otherwise a variable
// filled step by step. It may append statements, so it has to be called before the statement that
// uses the result is appended.
St_node* Graph_compiler::generate_parameter_result(const Graph_node* node, const Graph_parameter& parameter,
                                                   const Result_map* results, const Constant_map* constants)
{
    const COMPILER::Itype_ref type = parameter.get_itype();
    const VSDK::IType* plain = type ? VSDK::skip_type_alias(static_cast<const VSDK::IType*>(type.get())) : nullptr;
    const bool is_array = plain && plain->as_array();
    const int whole = parameter.find_attachment_by_member(std::string());
    St_node* value = whole < 0 ? create_parameter_value_expression(node, parameter, results, constants) : nullptr;
    const auto& attachments = parameter.attachments();
    if (attachments.empty() && !is_array)
        return value;
    // These cases need a variable. With wires to the members x and y, it is declared with the
    // parameter's own value and two assignments follow. An array goes through a variable even
    // without wires. Since a declaration needs a type, a parameter without one gives null and its
    // value is freed.
    if (whole < 0 || attachments[static_cast<size_t>(whole)].is_reference || attachments.size() > 1 || is_array) {
        if (!type) {
            if (value)
                value->delete_tree();
            return nullptr;
        }
        const std::string name = get_input_variable_name(node, parameter.get_name());
        append_to_statements(AST::create_ast_declaration(type.get(), name.c_str(), value, nullptr, nullptr));
        create_attachment_assignments(parameter, name);
        return AST::create_ast_variable_reference(name.c_str());
    }
    St_node* read = create_attachment_value_expression(attachments[static_cast<size_t>(whole)]);
    return read ? read : create_parameter_value_expression(node, parameter, results, constants);
}

// ---- Values

St_node* Graph_compiler::generate_default_to_state(const Graph_node* node, const Graph_parameter& parameter)
{
    if (!node || !SYNTAX_TREE::mod_syntax_tree)
        return nullptr;
    // The first element of the annotation names the state to read in place of a value. No
    // annotation, no text or an unknown state gives null, and create_parameter_value_expression
    // goes on to its next choice.
    const int at = parameter.find_annotation("default_to_state");
    if (at < 0)
        return nullptr;
    const COMPILER::Graph_annotation& annotation = parameter.annotations()[static_cast<size_t>(at)];
    const COMPILER::Graph_value& value = annotation.value;
    if (value.elements.empty() || value.elements[0].text.empty())
        return nullptr;
    const std::string& state = value.elements[0].text;
    const int id = SYNTAX_TREE::mod_syntax_tree->variable_name_to_state_id(state.c_str());
    if (id < 0)
        return nullptr;
    // A state with another id is read as it is. This one is read as an array element, which is
    // then cut to the width of the parameter.
    if (id != 7)
        return AST::create_ast_state_reference(id);
    int index = 0;
    // The second element is either the name of another input of the node, whose first number is
    // the index, or the index itself. Without a usable one the index stays 0.
    if (value.elements.size() > 1) {
        const COMPILER::Graph_value& second = value.elements[1];
        if (!second.text.empty()) {
            const Graph_parameter* named = node->inputs().find(second.text);
            if (named && named->has_value() && !named->get_value().numbers.empty())
                index = static_cast<int>(named->get_value().numbers[0]);
        } else if (!second.numbers.empty()) {
            index = static_cast<int>(second.numbers[0]);
        }
    }
    // An index of 300 or -1 becomes 0; 255 is the highest one accepted.
    if (index < 0 || index > 255)
        index = 0;
    St_node* indexed = St_node::new_with_children(Ist::INDEX_EXPRESSION, s_generated_file, 2,
                                                  AST::create_ast_state_reference(id),
                                                  new St_node(Ist::INT_LITERAL_DEC, s_generated_file,
                                                              std::to_string(index).c_str()));
    const COMPILER::Itype_ref type = parameter.get_itype();
    const VSDK::IType* plain = type ? VSDK::skip_type_alias(static_cast<const VSDK::IType*>(type.get())) : nullptr;
    // A floating scalar takes x, a vector of two xy and a vector of three xyz. For other types, a
    // vector of four among them, the element is used whole.
    const char* swizzle = nullptr;
    if (plain && plain->is_floating() && !plain->as_vector())
        swizzle = "x";
    else if (const VSDK::IType_vector* vector = plain ? plain->as_vector() : nullptr)
        swizzle = vector->get_size() == 2 ? "xy" : vector->get_size() == 3 ? "xyz" : nullptr;
    return swizzle ? AST::create_ast_class_member_reference(indexed, swizzle) : indexed;
}

// Rebuilds the class's default expression for an input whose stored value is to be ignored, with
// the node's expressions in place of the inputs it reads. For "float b = a * 2" the result is
// whatever feeds a on this node, times 2.
St_node* Graph_compiler::generate_init_from_state(const Graph_node* node, const Graph_parameter& parameter,
                                                  const Result_map* results, const Constant_map* constants)
{
    if (!node || !parameter.get_ignore_value())
        return nullptr;
    const Graph_node_class* node_class = node->get_class();
    if (!node_class || node_class->get_kind() != Graph_node_class::Kind::Source_code)
        return nullptr;
    const SYNTAX_TREE::Compilation_unit* unit = get_compilation_unit(node_class);
    const Shader_decl* declaration = unit ? unit->get_shader_decl(node_class->get_name().c_str()) : nullptr;
    const St_node* initializer = declaration ? find_init_expr(parameter.get_name(), declaration->inputs) : nullptr;
    bool dependent = false;
    // Stops at the first variable or state reference. A default made of literals alone gives null
    // here and is left to the later choices of create_parameter_value_expression.
    for (Walk walk(const_cast<St_node*>(initializer)); initializer && !walk.at_end() && !dependent; walk.to_next())
        dependent = walk->get_node_type() == Ist::VARIABLE_ID || walk->get_node_type() == Ist::STATE_VARIABLE_REFERENCE;
    if (!dependent)
        return nullptr;
    // An input whose default reads itself, or two that read each other, end here.
    if (!m_initializers_in_progress.insert(&parameter).second)
        return nullptr;
    // The copy is held by a statement while it is rewritten, so that the expression itself can
    // be replaced too.
    St_node* holder = new St_node(Ist::EXPRESSION_STATEMENT, s_generated_file);
    holder->add_child(initializer->copy(true));
    // Folded while the copy holds only the class's own nodes, whose types the class unit
    // knows; the expressions put in below come from elsewhere.
    if (constants) {
        replace_constant_parameters(holder, *constants);
        fold_constant_expressions(holder, unit, *constants);
    }
    // Each reference with its parent, found before any is replaced, so that no walk steps
    // into the new trees.
    struct Replacement {
        St_node* parent;
        St_node* reference;
        St_node* value;
    };
    std::vector<Replacement> replaced;
    // Depth-first with a stack of its own. Each node is paired with its parent, because
    // replace_child is called on the parent.
    std::vector<std::pair<St_node*, St_node*>> pending{{holder->get_first_child(), holder}};
    while (!pending.empty()) {
        St_node* at = pending.back().first;
        St_node* parent = pending.back().second;
        pending.pop_back();
        if (!at)
            continue;
        for (St_node* child = at->get_first_child(); child; child = child->get_sibling())
            pending.emplace_back(child, at);
        if (at->get_node_type() != Ist::VARIABLE_ID || !has_text(at) || !node_class->inputs().find(at->get_data_str()))
            continue;
        const Graph_parameter* other = node->inputs().find(at->get_data_str());
        // A reference to the parameter itself, or to an input the node does not carry, stays in
        // the copy as it is.
        if (!other || other == &parameter)
            continue;
        St_node* value = nullptr;
        const COMPILER::Itype_ref type = other->get_itype();
        auto result = results ? results->find(other->get_name()) : Result_map::const_iterator();
        // Three sources are tried in this order: the other input's value as a literal when it is
        // annotated so and has no wires, a copy of the expression already built for main, and a
        // new one. The last can append statements and lead back into this function for another
        // input, which m_initializers_in_progress keeps from going round in circles.
        if (!m_options.ignore_literal && other->attachments().empty() && other->find_annotation("literal") >= 0 &&
            type && other->has_value()) {
            const AST::Value_block block(type.get(), other->get_value());
            value = block.get() ? AST::create_ast_literal_expression(type.get(), block.get(), false) : nullptr;
        } else if (results && result != results->end() && result->second) {
            value = result->second->copy(true);
        } else {
            // An input the class's main does not read has no expression yet: it is made here.
            value = generate_parameter_result(node, *other, results, constants);
        }
        if (value)
            replaced.push_back(Replacement{parent, at, value});
    }
    for (const Replacement& entry : replaced) {
        // The new tree takes over the user value, the key by which the unit finds a node's type,
        // so a lookup at this place still gets the type of the reference.
        entry.value->set_user_value(entry.reference->get_user_value());
        entry.parent->replace_child(entry.reference, entry.value);
        entry.reference->delete_tree();
    }
    St_node* copy = holder->get_first_child();
    // The copy is detached first, since deleting the holder would take it along. There is no early
    // return between the insert above and the erase below; one placed there would leave this
    // parameter blocked in later calls.
    holder->replace_child(copy, nullptr);
    holder->delete_tree();
    m_initializers_in_progress.erase(&parameter);
    return copy;
}

// Chooses where the value of a parameter comes from, in this order: a state, the class's default
// expression, a literal, and last a shader input that can be set from outside. Null when the
// parameter has no type.
St_node* Graph_compiler::create_parameter_value_expression(const Graph_node* node, const Graph_parameter& parameter,
                                                           const Result_map* results, const Constant_map* constants)
{
    if (St_node* state = generate_default_to_state(node, parameter))
        return state;
    if (St_node* initial = generate_init_from_state(node, parameter, results, constants))
        return initial;
    bool literal = m_root_node == nullptr;
    const std::vector<Graph_node*>* path = m_options.instance_path;
    // A depth within the path means that the parameter lies inside a packaged instance. Its values
    // then become literals, except in a debug compile and in a sub-shader being merged whose owner
    // is of a graph class.
    if (m_root_node && !m_options.debug && path && m_depth >= 0 && static_cast<size_t>(m_depth) < path->size()) {
        const Graph_node* owner = get_owning_ambrel_node();
        literal = !(owner && m_merging_sub_shader && COMPILER::is_graph_class(owner->get_class()));
    }
    if (!m_options.ignore_literal && parameter.find_annotation("literal") >= 0)
        literal = true;
    if ((m_compiling_component || m_options.compile_as_brdf) && node && node->get_owner())
        literal = true;
    const COMPILER::Itype_ref type = parameter.get_itype();
    if (!type)
        return nullptr;
    const Graph_parameter* from_class = class_input(node, parameter.get_name());
    if (literal && !promote_constant_to_parameter(type.get())) {
        // The node's own value goes before the class's default. If there is none, or it cannot be
        // written as a literal, a zero literal is tried, and after that the parameter falls
        // through to a shader input.
        const COMPILER::Graph_value* value = parameter.has_value() ? &parameter.get_value()
                                             : from_class && from_class->has_value() ? &from_class->get_value()
                                                                                     : nullptr;
        if (value) {
            const AST::Value_block block(type.get(), *value);
            if (block.get())
                if (St_node* made = AST::create_ast_literal_expression(type.get(), block.get(), false))
                    return made;
        }
        if (St_node* zero = AST::create_ast_literal_expression(type.get(), nullptr, false))
            return zero;
    }
    const std::string name = get_input_parameter_name(node, parameter.get_name());
    // Several readers of one parameter share its input; the first of them declares it.
    if (!is_variable_declared("input", name)) {
        St_node* source = nullptr;
        // Records the node and the parameter that the input was made from. A parameter that
        // already carries the annotation keeps its own and gets no second one.
        if (node && parameter.find_annotation("parameter_source") < 0)
            source = AST::create_ast_string_annotation("parameter_source", node->get_name().c_str(),
                                                       parameter.get_name().c_str());
        // Filled in only when the parameter has no value of its own, so that the declared input
        // still starts with the class's default.
        const COMPILER::Graph_value* value =
            node && !parameter.has_value() && from_class && from_class->has_value() ? &from_class->get_value() : nullptr;
        const std::string& external = parameter.get_external_name();
        append_to_parameters("input", AST::create_ast_declaration(
                                          parameter, name.c_str(), value, source, false,
                                          external != parameter.get_name() ? external.c_str() : nullptr));
    }
    return AST::create_ast_variable_reference(name.c_str());
}

// Names the variable in which the source of a wire left its result; it evaluates nothing, so the
// walk has to have passed the source before. The name must be built as it was for the declaration:
// in generate_node_evaluation for the outputs of a source node, in declare_interface for crossings
// and textures. Null, which callers test for, when no member path can be made.
St_node* Graph_compiler::create_attachment_value_expression(const Graph_attachment& attachment)
{
    std::string head, member;
    Graph_parameter::split_attachment_name(attachment.target, head, member);
    std::string variable;
    if (attachment.node) {
        if (m_root_node && attachment.node->get_class() &&
            attachment.node->get_class()->get_kind() == Graph_node_class::Kind::Ambrel)
            variable = interface_variable(get_context_prefix(0) + get_interface_variable_name(attachment.node, head));
        else
            variable = get_output_variable_name(attachment.node, head);
    } else if (m_root_node || m_compiling_component) {
        const Graph_node* owner = get_owning_ambrel_node();
        const Graph_parameter* texture = owner ? owner->inputs().find(head) : nullptr;
        if (texture && is_texture_parameter(*texture)) {
            // The owner of this graph stands one level further out than the wire. The depth is
            // moved for this one lookup and put back at once.
            ++m_depth;
            variable = texture_input_name(owner, *texture);
            --m_depth;
        } else {
            variable = interface_variable(get_context_prefix(1) + get_interface_variable_name(owner, head));
        }
    } else {
        variable = interface_variable(head);
    }
    return AST::create_ast_member_path(variable.c_str(), member.c_str());
}

// Assigns the source of each wire to the variable, or to the member of it that the wire names. The
// order is that of the wires, so a later one overwrites an earlier one on the same member. A wire
// that yields no expression is reported and the rest are still written.
void Graph_compiler::create_attachment_assignments(const Graph_parameter& parameter, const std::string& variable)
{
    for (const Graph_attachment& attachment : parameter.attachments()) {
        if (attachment.is_reference)
            continue;
        St_node* value = create_attachment_value_expression(attachment);
        if (!value) {
            fail(nullptr, parameter.get_name(), "Input '" + parameter.get_name() + "' is attached to '" +
                                                    attachment.target + "', which is no member path.");
            continue;
        }
        St_node* made = AST::create_ast_assignment(variable.c_str(), attachment.member.c_str(), value);
        if (!made) {
            fail(nullptr, parameter.get_name(),
                 "Input '" + parameter.get_name() + "' has the attached member '" + attachment.member +
                     "', which is no member path.");
            continue;
        }
        append_to_statements(made);
    }
}

// ---- Constants

char* Graph_compiler::resolve_constant_parameter(const Graph_node* node, const Graph_parameter& parameter,
                                                 const VSDK::IType* type)
{
    // The value of a const parameter as raw memory, with its wires followed outward through the
    // surrounding instances. The caller owns the block and frees its dynamic members before
    // delete[]. mod_syntax_tree must be loaded, which evaluate_constant_parameters checks first.
    char* block = new_block(type);
    if (!block)
        return nullptr;
    const Graph_parameter* from_class = class_input(node, parameter.get_name());
    const COMPILER::Graph_value* start = parameter.has_value() ? &parameter.get_value()
                                         : from_class && from_class->has_value() ? &from_class->get_value()
                                                                                 : nullptr;
    if (parameter.attachments().empty() || start) {
        if (start) {
            const AST::Value_block value(type, *start);
            if (value.get()) {
                // The copied bytes still point at the dynamic members of value, which goes away
                // with this scope; copy_dynamic_members gives the block its own.
                std::memcpy(block, value.get(), type->size_of());
                VSDK::copy_dynamic_members(type, block);
            }
        }
    }
    if (parameter.attachments().empty())
        return block;
    // The wires of a const are resolved through the inputs of a surrounding instance. Without one
    // the block is given up, the default in it included, and null tells the caller that there is
    // no constant.
    const Graph_node* owner = get_owning_ambrel_node();
    if (!owner) {
        VSDK::free_dynamic_members(type, block);
        delete[] block;
        return nullptr;
    }
    for (const Graph_attachment& attachment : parameter.attachments()) {
        std::string head, member;
        Graph_parameter::split_attachment_name(attachment.target, head, member);
        const Graph_parameter* source = owner->inputs().find(head);
        if (!source)
            continue;
        const COMPILER::Itype_ref source_type = source->get_itype();
        if (!source_type)
            continue;
        // A wire without a member writes the whole block. With one, the lookup moves both the type
        // and the address to that member, so a wire to y changes only the bytes of y.
        const VSDK::IType* target_type = type;
        void* target = block;
        if (!attachment.member.empty() &&
            !SYNTAX_TREE::mod_syntax_tree->type_lookup_member_nested(type, block, attachment.member.c_str(),
                                                                     &target_type, &target))
            continue;
        // The owner's input belongs one level further out, and its own wires name inputs of the
        // next instance around. The depth is moved for the recursive call and put back after it.
        ++m_depth;
        char* value = resolve_constant_parameter(owner, *source, source_type.get());
        --m_depth;
        if (!value)
            continue;
        const VSDK::IType* from_type = source_type.get();
        void* from = value;
        if (member.empty() || SYNTAX_TREE::mod_syntax_tree->type_lookup_member_nested(
                                  source_type.get(), value, member.c_str(), &from_type, &from)) {
            // Bytes are copied between equal types only. No conversion takes place, and a source
            // of another type leaves what the block held before.
            if (from_type && target_type && from_type->equals(target_type)) {
                // The old dynamic members are released before their pointers are overwritten. The
                // copied ones are duplicated, because value is freed below together with its own.
                VSDK::free_dynamic_members(target_type, static_cast<char*>(target));
                std::memcpy(target, from, target_type->size_of());
                VSDK::copy_dynamic_members(target_type, static_cast<char*>(target));
            }
        }
        VSDK::free_dynamic_members(source_type.get(), value);
        delete[] value;
    }
    return block;
}

// Fills constants for the node's inputs that the class declares const: from the wires or the value
// on the node where it has them, otherwise from the initialiser in the class. One that cannot be
// computed gets no entry and stays an ordinary parameter.
void Graph_compiler::evaluate_constant_parameters(const Graph_node* node, const SYNTAX_TREE::Compilation_unit* unit,
                                                  const Shader_decl& declaration, Constant_map& constants)
{
    if (!SYNTAX_TREE::mod_syntax_tree)
        return;
    for (const Graph_parameter& parameter : node->inputs()) {
        const St_node* declared = find_declaration_of(declaration.inputs, parameter.get_name());
        if (!declared)
            declared = find_declaration_of(declaration.members, parameter.get_name());
        if (!declared || !declares_const(declared))
            continue;
        const COMPILER::Itype_ref type = parameter.get_itype();
        if (!type || !type->size_of())
            continue;
        auto store = [&](char* block) {
            // The slot keeps the reference in held next to the raw type pointer, so the type lives
            // as long as the entry. A block stored earlier under the same name is freed first.
            Constant_value& slot = constants[parameter.get_name()];
            free_constant(slot);
            slot.held = type;
            slot.type = type.get();
            slot.block = block;
        };
        if (!parameter.attachments().empty() || (!parameter.get_ignore_value() && parameter.has_value())) {
            if (char* block = resolve_constant_parameter(node, parameter, type.get()))
                store(block);
            continue;
        }
        const St_node* expression = find_init_expr(parameter.get_name(), declaration.inputs);
        if (!expression)
            expression = find_init_expr(parameter.get_name(), declaration.members);
        if (!expression)
            continue;
        SYNTAX_TREE::Constant_name_table names;
        // The initialiser can read the constants found so far: after "const int n = 2", "const int
        // m = n * 2" gives 4. This follows the order of the node's inputs, and one that comes
        // later is not in the table yet.
        for (const auto& constant : constants)
            names[constant.first] = std::make_pair(constant.second.type, static_cast<const void*>(constant.second.block));
        // A type of size 0 was skipped above, so there is a block here. On success the map owns
        // it; on failure it is freed together with any members the evaluation had already set.
        char* block = new_block(type.get());
        if (SYNTAX_TREE::mod_syntax_tree->evaluate_ast(unit, names, expression, type.get(), block)) {
            store(block);
        } else {
            VSDK::free_dynamic_members(type.get(), block);
            delete[] block;
        }
    }
}

// Puts a literal in place of reads of the class's const inputs and members. A parameter or local
// of the same name has another declaration and is left alone, and so is a const without an entry.
void Graph_compiler::replace_constant_parameters(St_node* tree, const Constant_map& constants) const
{
    if (constants.empty())
        return;
    for (Walk walk(tree); !walk.at_end(); walk.to_next()) {
        St_node* at = walk.get_current();
        if (at->get_node_type() != Ist::VARIABLE_ID || !has_text(at))
            continue;
        const Declaration* declaration = declaration_of(at);
        if (!declaration || declaration->is_parameter() || !is_const_declaration(declaration) ||
            !(declaration->is_input() || declaration->is_member()))
            continue;
        auto found = constants.find(at->get_data_str());
        if (found == constants.end() || !found->second.block)
            continue;
        St_node* literal = AST::create_ast_literal_expression(found->second.type, found->second.block, false);
        if (!literal)
            continue;
        // The literal takes over the user value so that its type can still be looked up in the
        // unit. Of the two trees, the one that is not in use after replace is deleted, whether the
        // replacement took place or not.
        literal->set_user_value(at->get_user_value());
        if (walk.replace(literal))
            at->delete_tree();
        else
            literal->delete_tree();
    }
}

// Evaluates expressions of const type ahead of time and writes the results as literals. The walk
// meets an outer expression before its parts, so the largest one that can be evaluated is replaced
// whole; where that fails, its parts get their turn.
void Graph_compiler::fold_constant_expressions(St_node* tree, const SYNTAX_TREE::Compilation_unit* unit,
                                               const Constant_map& constants) const
{
    if (!unit || !SYNTAX_TREE::mod_syntax_tree)
        return;
    SYNTAX_TREE::Constant_name_table names;
    for (const auto& constant : constants)
        names[constant.first] = std::make_pair(constant.second.type, static_cast<const void*>(constant.second.block));
    for (Walk walk(tree); !walk.at_end(); walk.to_next()) {
        St_node* at = walk.get_current();
        // A literal has nothing left to fold, and a node with a negative user value has no type in
        // this unit to go by.
        if (!at->is_expression_node() || at->is_literal_node() || at->get_user_value() < 0)
            continue;
        const VSDK::IType* type = unit->get_node_type(at);
        if (!type)
            continue;
        bool is_const = false;
        // const is bit 2 in the modifiers of an alias. It can sit under further aliases or on the
        // element type of an array, so the chain is followed to its end.
        for (const VSDK::IType* step = type; step;) {
            if (const VSDK::IType_alias* alias = step->as_alias()) {
                if (alias->get_type_modifiers() & 2)
                    is_const = true;
                step = alias->get_aliased_type();
            } else if (const VSDK::IType_array* array = step->as_array()) {
                step = array->get_element_type();
            } else {
                break;
            }
        }
        if (!is_const)
            continue;
        const VSDK::IType* plain = VSDK::skip_type_alias(type);
        // Arrays, and string-valued types other than plain strings, stay expressions even when
        // they are const.
        if (!plain || plain->as_array() || (plain->is_string_valued() && !plain->is_string()))
            continue;
        char* block = new_block(type);
        if (!block)
            continue;
        // An expression that cannot be evaluated simply stays in the tree and is no error. The
        // block is freed below in either case, after the literal has been made from it.
        if (SYNTAX_TREE::mod_syntax_tree->evaluate_ast(unit, names, at, type, block)) {
            if (St_node* literal = AST::create_ast_literal_expression(type, block, false)) {
                literal->set_user_value(at->get_user_value());
                if (walk.replace(literal))
                    at->delete_tree();
                else
                    literal->delete_tree();
            }
        }
        VSDK::free_dynamic_members(type, block);
        delete[] block;
    }
}

} // namespace GRAPH_COMPILER
} // namespace QV
