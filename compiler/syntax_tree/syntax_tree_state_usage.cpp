// Which parts of the shading state each shader of a unit reads, directly and through the
// global functions it calls.
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit_types.h"
#include "compiler/vsdk/types.h"
#include "shadergraph/model/kvd_node_class.h"

#include <cstring>

namespace QV {
namespace SYNTAX_TREE {

using VSDK::IType;
typedef VSDK::ISyntax_tree Ist;

// ---------------------------------------------------------------------------------------------
// Scene data usage

Compilation_unit::Global_function_state_usage::Global_function_state_usage() : calls_shader(false)
{
    // The arrays are members, not pointers, so sizeof covers all their elements. They must start
    // out false because the walk over a function body only ever sets flags.
    std::memset(state_variables, 0, sizeof state_variables);
    std::memset(state_functions, 0, sizeof state_functions);
}

// Counts the distinct function types recorded under a scene data name. A null or unknown name
// gives 0, and the use of find() means that asking does not create an entry.
int Compilation_unit::Scene_data_usage::get_function_count(const char* name) const
{
    if (!name)
        return 0;
    auto found = m_map.find(name);
    return found == m_map.end() ? 0 : static_cast<int>(found->second.size());
}

// Accepts indices from 0 up to get_function_count() minus 1 and returns null for others. The
// pointer comes without a reference of its own: the list keeps the type alive, so it must not be
// held past release_types() unless the caller retains it.
VSDK::IType_function* Compilation_unit::Scene_data_usage::get_function(const char* name,
                                                                      int index) const
{
    if (!name)
        return nullptr;
    auto found = m_map.find(name);
    if (found == m_map.end() || index < 0 ||
        static_cast<size_t>(index) >= found->second.size())
        return nullptr;
    return found->second[static_cast<size_t>(index)].get();
}

// Records a scene data call as a function type: the string literal names it, the second argument's
// type is its result, and further arguments become its parameters. A call with "uv" and a float2
// value is stored under "uv" as a function returning float2 without parameters.
void Compilation_unit::Scene_data_usage::add_usage(Compilation_unit* unit, const St_node* call)
{
    const St_node* arguments = call ? call->get_child(Ist::CALL_ARGUMENTS) : nullptr;
    const St_node* name = arguments ? arguments->get_first_child() : nullptr;
    // Only a literal can serve as the key, as the value of any other expression is not available
    // here. Such calls are left unrecorded.
    if (!name || name->get_node_type() != Ist::STRING_LITERAL || !node_text(name))
        return;
    const St_node* value = name->get_sibling();
    // A negative user value names no type, and without a second argument there is no result type
    // to record.
    if (!value || value->get_user_value() < 0)
        return;
    // Holds the new type while it is compared with the known ones; if an equal one is found, the
    // early return lets this object drop it.
    RefPointer<VSDK::Type_function> function(
        VSDK::Type_function::get_instance(unit->get_node_type(value), node_text(name)));
    // Arguments from the third on are added in call order as inputs, all under the same parameter
    // name.
    for (const St_node* extra = value->get_sibling(); extra; extra = extra->get_sibling())
        function->add_parameter(unit->get_node_type(extra), "param0", VSDK::IType_function::MODE_IN,
                                true);
    // The first use of a name creates its empty list here.
    std::vector<RefPointer<VSDK::IType_function>>& list = m_map[node_text(name)];
    // Keeps the list free of duplicates, so that repeating the same call in a shader leaves
    // get_function_count() unchanged.
    for (const RefPointer<VSDK::IType_function>& known : list)
        if (known->equals(function.get()))
            return;
    // Hands the held reference over to the list, so leaving the function does not release the
    // type.
    list.emplace_back(function.release_reference());
}

// Clearing the map drops the references it holds, which ends the validity of pointers obtained
// from get_function() without a reference.
void Compilation_unit::Scene_data_usage::release_types()
{
    m_map.clear();
}

// ---------------------------------------------------------------------------------------------
// Signatures and tables

std::string Compilation_unit::get_function_signature(const St_node* node) const
{
    // Calls and definitions are brought to the same form, the name followed by "." and a type name
    // for each parameter, so that one can be looked up by the other. A definition f with
    // parameters of type float3 and int gives "f.float3.int", and a call to f with such arguments
    // gives the same text.
    std::string signature;
    if (!node)
        return signature;
    if (node->get_node_type() == Ist::FUNCTION_CALL) {
        signature = node_text(node) ? node_text(node) : "";
        const St_node* arguments = node->get_child(Ist::CALL_ARGUMENTS);
        for (const St_node* argument = arguments ? arguments->get_first_child() : nullptr; argument;
             argument = argument->get_sibling()) {
            // An argument whose type position is negative adds nothing to the signature, not even
            // the dot.
            if (argument->get_user_value() < 0)
                continue;
            // Aliases are removed so that an argument of an aliased type is named by the type
            // behind it.
            const IType* type = VSDK::skip_type_alias(get_node_type(argument));
            // A type position outside the list names no type: such a call meets no definition.
            signature += ".";
            signature += type ? type->get_name() : "<unknown>";
        }
        return signature;
    }
    if (node->get_node_type() == Ist::FUNCTION_DEFINITION) {
        const St_node* declaration = node->get_child(Ist::FUNCTION_DECLARATION);
        // Each step down the tree tolerates a missing child; without a declarator or identifier
        // the name part stays empty.
        const St_node* declarator =
            declaration ? declaration->get_child(Ist::FUNCTION_DECLARATOR) : nullptr;
        const St_node* name = declarator ? declarator->get_child(Ist::IDENTIFIER) : nullptr;
        if (name && node_text(name))
            signature = node_text(name);
        const St_node* parameters =
            declaration ? declaration->get_child(Ist::PARAMETER_LIST) : nullptr;
        for (const St_node* parameter = parameters ? parameters->get_first_child() : nullptr;
             parameter; parameter = parameter->get_sibling()) {
            const St_node* type = unit_type_child(parameter);
            // A parameter without a type child is left out of the signature.
            if (!type)
                continue;
            signature += ".";
            signature += unit_type_name(type);
        }
    }
    // A node that is neither a call nor a definition arrives here with an empty string, which
    // compute_state_usage_at() takes as nothing to look up.
    return signature;
}

// Gives the state variable flags only, as an array of STATE_VARIABLE_FLAGS elements inside the map
// entry. The pointer is valid until compute_global_function_state_usage() next clears the map;
// null means that no usage is recorded for the signature.
const bool* Compilation_unit::get_global_function_state_usage(const std::string& signature) const
{
    auto found = m_global_function_state_usage.find(signature);
    return found == m_global_function_state_usage.end() ? nullptr
                                                        : found->second.state_variables;
}

St_node* Compilation_unit::get_global_function_definition(const std::string& signature) const
{
    auto found = m_global_functions.find(signature);
    return found == m_global_functions.end() ? nullptr : found->second;
}

// ---------------------------------------------------------------------------------------------
// Computation

void Compilation_unit::compute_shader_state_usage()
{
    // Has to run before the shaders are walked: it discards the results of an earlier run and
    // builds the tables in which calls to global functions are looked up.
    compute_global_function_state_usage();
    for (Shader_decl* declaration : m_shader_decls) {
        // The main method and the other methods write into the same fields, so a shader's usage is
        // the union over its bodies. A method without a block passes null, which the walk ignores.
        if (declaration->main_method)
            compute_state_usage(declaration->main_method->get_child(Ist::BLOCK),
                                declaration->state_variable_usage,
                                declaration->state_function_usage, &declaration->calls_shader,
                                &declaration->scene_data_usage);
        for (St_node_list::Cell* cell = declaration->methods.get_first(); cell; cell = cell->next)
            if (cell->node)
                compute_state_usage(cell->node->get_child(Ist::BLOCK),
                                    declaration->state_variable_usage,
                                    declaration->state_function_usage, &declaration->calls_shader,
                                    &declaration->scene_data_usage);
    }
}

// Works in two passes. The first indexes every global definition by signature, the second computes
// usage, so a function may call one that is defined further down.
void Compilation_unit::compute_global_function_state_usage()
{
    for (auto& usage : m_global_function_state_usage)
        usage.second.scene_data.release_types();
    m_global_function_state_usage.clear();
    m_global_functions.clear();
    for (St_node_list::Cell* cell = m_global_declarations.get_first(); cell; cell = cell->next)
        if (cell->node && cell->node->get_node_type() == Ist::FUNCTION_DEFINITION)
            m_global_functions[get_function_signature(cell->node)] = cell->node;
    for (St_node_list::Cell* cell = m_global_declarations.get_first(); cell; cell = cell->next) {
        St_node* node = cell->node;
        // A definition without a body has nothing to walk.
        if (!node || node->get_node_type() != Ist::FUNCTION_DEFINITION ||
            !node->get_child(Ist::BLOCK))
            continue;
        const std::string signature = get_function_signature(node);
        // An earlier function may have called this one and computed its entry on the way: if f
        // calls g and f comes first, g is finished by the time the loop reaches it.
        if (m_global_function_state_usage.count(signature))
            continue;
        compute_function_usage(signature, node, 0);
    }
}

// Computes one function's usage and stores it under its signature, so later calls merge the stored
// flags instead of walking the body again. The depth is that of the caller; the body is walked one
// level deeper.
std::unordered_map<std::string, Compilation_unit::Global_function_state_usage>::iterator
Compilation_unit::compute_function_usage(const std::string& signature, St_node* definition,
                                         int depth)
{
    // The entry exists before its body is walked, so a call that leads back to a function
    // under computation takes what is known of it so far instead of recursing for ever.
    auto entry = m_global_function_state_usage.emplace(signature, Global_function_state_usage())
                     .first;
    Global_function_state_usage& usage = entry->second;
    compute_state_usage_at(definition->get_child(Ist::BLOCK), usage.state_variables,
                           usage.state_functions, &usage.calls_shader, &usage.scene_data,
                           depth + 1);
    return entry;
}

// Entry point for a shader's own bodies, at depth 0. The arrays need STATE_VARIABLE_FLAGS and
// STATE_FUNCTION_FLAGS elements and are only added to, so the caller decides what they start with.
void Compilation_unit::compute_state_usage(St_node* subtree, bool* state_variables,
                                           bool* state_functions, bool* calls_shader,
                                           Scene_data_usage* scene_data)
{
    compute_state_usage_at(subtree, state_variables, state_functions, calls_shader, scene_data, 0);
}

namespace {

// Call chains deeper than this are taken as using nothing further: they only come from
// damaged or hostile input and would otherwise exhaust the stack.
const int max_call_depth = 512;

// The id is held as four bytes of node data. Data of another size yields -1, which the callers'
// range checks reject.
int state_id(const St_node* node)
{
    if (node->get_data_size() != 4)
        return -1;
    return node->get_int_value();
}

} // namespace

// Visits the nodes of a subtree and sets a flag for each state reference. Global calls lead
// through compute_function_usage() back into this function for the callee's body, with depth
// counting the nested bodies.
void Compilation_unit::compute_state_usage_at(St_node* subtree, bool* state_variables,
                                              bool* state_functions, bool* calls_shader,
                                              Scene_data_usage* scene_data, int depth)
{
    if (!subtree)
        return;
    St_node::Iterator it(subtree);
    for (it.to_first(); !it.at_end(); it.to_next()) {
        St_node* node = it.get_current();
        switch (node->get_node_type()) {
        case Ist::STATE_VARIABLE_REFERENCE: {
            const int id = state_id(node);
            // The id comes from the tree and is used as an array index, so values outside the
            // flags are ignored.
            if (id >= 0 && id < STATE_VARIABLE_FLAGS)
                state_variables[id] = true;
            break;
        }
        case Ist::STATE_FUNCTION_REFERENCE: {
            const int id = state_id(node);
            if (id >= 0 && id < STATE_FUNCTION_FLAGS) {
                state_functions[id] = true;
                // For these two functions the types used matter as well as the fact of the call,
                // so the arguments are recorded too. A null scene_data skips this.
                if ((id == STATE_FUNCTION_SCENE_DATA || id == STATE_FUNCTION_GET_SCENE_DATA) &&
                    scene_data)
                    scene_data->add_usage(this, node);
            }
            break;
        }
        case Ist::FUNCTION_CALL: {
            const Declaration* declaration = node->get_declaration();
            // Calls without a declaration, or with one that is not global, have no entry in the
            // function tables and are not followed.
            if (!declaration || !declaration->is_global())
                break;
            const std::string signature = get_function_signature(node);
            if (signature.empty())
                break;
            // Stored usage is tried first. The depth limit below applies only when there is none,
            // so a function already computed is merged at any depth.
            auto entry = m_global_function_state_usage.find(signature);
            if (entry == m_global_function_state_usage.end()) {
                St_node* definition = get_global_function_definition(signature);
                // Without an indexed definition, or with 512 bodies already nested, the call
                // contributes nothing.
                if (!definition || depth >= max_call_depth)
                    break;
                entry = compute_function_usage(signature, definition, depth);
            }
            // Merging by OR keeps flags the caller has already set and adds those of the callee.
            for (int i = 0; i < STATE_VARIABLE_FLAGS; ++i)
                state_variables[i] = state_variables[i] || entry->second.state_variables[i];
            for (int i = 0; i < STATE_FUNCTION_FLAGS; ++i)
                state_functions[i] = state_functions[i] || entry->second.state_functions[i];
            break;
        }
        // Looks for object.call(...), where the first child is the object and its sibling the
        // method. The object must have the atomic shader type, so a method named "call" on another
        // type does not count.
        case Ist::SELECTION_EXPRESSION: {
            const St_node* object = node->get_first_child();
            const St_node* method = object ? object->get_sibling() : nullptr;
            if (!method || method->get_node_type() != Ist::METHOD_CALL || !node_text(method) ||
                std::strcmp(node_text(method), "call") != 0)
                break;
            const IType* type = get_node_type(object);
            const VSDK::IType_atomic* atomic = type && type->is_atomic() ? type->as_atomic() : nullptr;
            if (atomic && atomic->get_code() == VSDK::IType_atomic::CODE_SHADER && calls_shader)
                *calls_shader = true;
            break;
        }
        default:
            break;
        }
    }
}

// A shader that uses STATE_DOT_ND is marked as using direction and normal too, so one with only
// that flag ends up with three. It reads flags that compute_shader_state_usage() sets and does not
// call it, so it has to run afterwards.
void Compilation_unit::apply_dot_nd_rule()
{
    for (Shader_decl* declaration : m_shader_decls)
        if (declaration->state_variable_usage[STATE_DOT_ND]) {
            declaration->state_variable_usage[STATE_DIRECTION] = true;
            declaration->state_variable_usage[STATE_NORMAL] = true;
        }
}

// ---------------------------------------------------------------------------------------------
// Public questions

bool Compilation_unit::is_state_variable_referenced(const char* shader, const char* variable)
{
    VSDK::check_global_vsdk_lock();
    // A null shader name selects the declaration at index 0. An unknown shader or a null variable
    // gives false.
    const Shader_decl* declaration = shader ? get_shader_decl(shader) : get_shader_decl(0);
    if (!declaration || !variable)
        return false;
    // Without the module the id is -1, which leaves only the comparison by name below.
    const int id = mod_syntax_tree ? mod_syntax_tree->variable_name_to_state_id(variable) : -1;
    if (id >= 0 && id < STATE_VARIABLE_FLAGS)
        return declaration->state_variable_usage[id];
    // Reached only when the id lookup gave nothing in range; "lights" is then still answered from
    // its own flag.
    if (std::strcmp(variable, "lights") == 0)
        return declaration->state_variable_usage[STATE_LIGHTS];
    return false;
}

// Chooses the shader as is_state_variable_referenced() does, but has no comparison by name to fall
// back on: a function without an id in range is reported as not referenced.
bool Compilation_unit::is_state_function_referenced(const char* shader, const char* function)
{
    VSDK::check_global_vsdk_lock();
    const Shader_decl* declaration = shader ? get_shader_decl(shader) : get_shader_decl(0);
    if (!declaration || !function)
        return false;
    const int id = mod_syntax_tree ? mod_syntax_tree->function_name_to_state_func_id(function) : -1;
    // The range tests come first, so the array is never read with -1 or an id past its end.
    return id >= 0 && id < STATE_FUNCTION_FLAGS && declaration->state_function_usage[id];
}

// The result is the upper bound for the index of get_scene_data_function(). It is 0 for a shader
// that is not found as well as for one with no recorded call under that name.
int Compilation_unit::get_scene_data_function_count(const char* shader, const char* scene_data)
{
    VSDK::check_global_vsdk_lock();
    const Shader_decl* declaration = get_shader_decl(shader);
    return declaration ? declaration->scene_data_usage.get_function_count(scene_data) : 0;
}

// Returns null for an unknown shader, an unknown name or an index out of range. No reference is
// added for the caller; the shader's scene_data_usage holds the type.
VSDK::IType_function* Compilation_unit::get_scene_data_function(const char* shader,
                                                                const char* scene_data, int index)
{
    VSDK::check_global_vsdk_lock();
    const Shader_decl* declaration = get_shader_decl(shader);
    return declaration ? declaration->scene_data_usage.get_function(scene_data, index) : nullptr;
}

} // namespace SYNTAX_TREE
} // namespace QV
