/*
 * Checks one compilation unit by walking its syntax tree over a chain of scopes. Signatures are
 * entered first, from the built-in level through imports to the unit and each shader, and a second
 * walk then visits the bodies; a unit without errors goes on to get its environment and its final
 * checks. The mode field decides what the shared traverse does with a node. Questions about return
 * paths are asked once a function's body has been walked, and the builders at the end replace
 * deprecated state functions with generated functions that the walk skips.
 */
#include "compiler/syntax_tree/syntax_tree_default_pass.h"
#include "compiler/syntax_tree/syntax_tree_default_pass_nodes.h"

#include "compiler/syntax_tree/syntax_tree_comp_unit_types.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

typedef VSDK::ISyntax_tree Ist;

namespace {

using PASS_NODES::equals;
using PASS_NODES::detach;
using PASS_NODES::id_of;

typedef Compilation_unit::Entered_function Entered_function;

// The name a type node is looked up by among the instance types: a simple type's text, a
// nested one spelt out into `built`; null for no node or a type without a name.
const char* type_name_of(const St_node* type_node, std::unique_ptr<char[]>& built)
{
    if (!type_node)
        return nullptr;
    if (type_node->get_node_type() == Ist::SIMPLE_TYPE) {
        const char* text = node_text(type_node);
        return text ? text : "";
    }
    // The result points into `built`, so a caller must keep `built` alive for as long as it uses
    // the name.
    built.reset(type_node->build_type_name());
    return built.get();
}

// Deeper than any declaration the library writes; a deeper one is walked, not described.
const int MAX_DESCRIBED_DEPTH = 32;

// One level of the explicit walk stack: the sibling to visit next, null once the level is used up,
// and the depth, with the declaration's own children at 1.
struct Described_frame {
    St_node* next;
    int depth;
};

// What traverse_func_decls reads walking one function declaration in a scope outside every
// shader, read off without entering anything: its parameters in the order the walk meets
// them (children before siblings, a parameter's own children not walked), its result type
// and its name. False for a shape the walk would treat otherwise: a declaration inside
// another, a qualified or missing name, too deep a subtree. `pending` is the caller's and
// emptied here, so that one list serves the library's thousands of declarations. The
// parameters go at the end of `parameters`.
bool describe_declaration(St_node* declaration, Entered_function& out,
                          std::vector<Compilation_unit::Entered_parameter>& parameters,
                          std::vector<Described_frame>& pending)
{
    out.node = declaration;
    // An index and not a pointer, because the shared list grows with later declarations and may
    // move its elements.
    out.first_parameter = static_cast<unsigned>(parameters.size());
    out.parameter_count = 0;
    out.type = St_node::get_type_child(declaration);
    out.type_key = Compilation_unit::NO_TYPE_KEY;
    // Replaces whatever an earlier declaration left behind when it returned false half way.
    pending.assign(1, {declaration->get_first_child(), 1});
    while (!pending.empty()) {
        St_node* node = pending.back().next;
        const int depth = pending.back().depth;
        if (!node) {
            pending.pop_back();
            continue;
        }
        // The frame moves on before anything is pushed: push_back may relocate the stack, and the
        // walk must resume at the sibling when the children are done. The depth was copied out for
        // the same reason.
        pending.back().next = node->get_sibling();
        switch (node->get_node_type()) {
        case Ist::FUNCTION_DECLARATION:
            return false;
        case Ist::PARAMETER_DECLARATION: {
            const St_node* mode = node->get_child(Ist::PARAMETER_MODE);
            const char* written = mode ? node_text(mode) : nullptr;
            parameters.push_back({node, St_node::get_type_child(node),
                                  node->get_child(Ist::ARRAY_DIMENSION),
                                  equals(written, "inout") || equals(written, "out") ? 1 : 0,
                                  Compilation_unit::NO_TYPE_KEY});
            break;
        }
        default:
            if (node->get_first_child()) {
                // A node at level 32 may still be a leaf; with children it would open level 33,
                // and the description is given up.
                if (depth >= MAX_DESCRIBED_DEPTH)
                    return false;
                pending.push_back({node->get_first_child(), depth + 1});
            }
            break;
        }
    }
    // A plain name is the declarator's single child. A qualified one has the qualifier as its
    // first child and the name as its second, and is left to the walk.
    const St_node* declarator = declaration->get_child(Ist::FUNCTION_DECLARATOR);
    if (!declarator || declarator->get_child_count() != 1)
        return false;
    out.name = node_text(declarator->get_first_child());
    out.annotation = equals(node_text(declaration), "annotation");
    // Set last, from how far the shared list has grown. A declaration given up earlier keeps a
    // count of 0.
    out.parameter_count = static_cast<unsigned>(parameters.size()) - out.first_parameter;
    return true;
}

// Every declaration enter_unit_functions would walk, in its order.
bool describe_functions(const St_node_list& declarations, Compilation_unit::Entered_functions& out)
{
    // One declaration that cannot be described fails the whole list, so the result is either
    // complete or refused and the order of entry is never mixed between the two methods.
    std::vector<Described_frame> pending;
    // An upper bound: each cell adds at most one entry, so the list does not grow again inside the
    // loop.
    out.reserve(static_cast<size_t>(declarations.get_count()));
    for (St_node_list::Cell* cell = declarations.get_first(); cell; cell = cell->next) {
        St_node* node = cell->node;
        St_node* head = nullptr;
        if (node->get_node_type() == Ist::FUNCTION_DECLARATION)
            head = node;
        else if (node->get_node_type() == Ist::FUNCTION_DEFINITION)
            head = node->get_child(Ist::FUNCTION_DECLARATION);
        // Types, constants and other declarations have no function head and leave no entry.
        if (!head)
            continue;
        out.emplace_back();
        if (!describe_declaration(head, out.back(), out.parameters, pending))
            return false;
    }
    // Kept for the unit's life: the declarations counted above include more than functions.
    out.shrink_to_fit();
    out.parameters.shrink_to_fit();
    // The keys view the names kept in the description, which never move.
    std::unordered_map<std::string_view, int> keys;
    // Gives each distinct type name a small number, its position in type_names. Types float,
    // float3, float get the keys 0, 1, 0, so equal names share one slot in the table that
    // enter_standard_functions fills.
    const auto key_of = [&](const St_node* type) {
        std::unique_ptr<char[]> built;
        const char* name = type_name_of(type, built);
        if (!name)
            return static_cast<int>(Compilation_unit::NO_TYPE_KEY);
        const auto found = keys.find(name);
        if (found != keys.end())
            return found->second;
        const int key = static_cast<int>(out.type_names.size());
        out.type_names.emplace_back(name);
        // The map must view the stored copy: `name` may point into `built`, which is freed when
        // this lambda returns.
        keys.emplace(out.type_names.back(), key);
        return key;
    };
    for (Entered_function& function : out) {
        for (unsigned i = 0; i < function.parameter_count; ++i) {
            Compilation_unit::Entered_parameter& parameter = out.parameters[function.first_parameter + i];
            // An array stays without a key. A key stands for a name alone, while the array's type
            // also depends on its dimension.
            if (!parameter.dimension)
                parameter.type_key = key_of(parameter.type);
        }
        function.type_key = key_of(function.type);
    }
    return true;
}

} // namespace

Tree_traverser_semantic_pass::Tree_traverser_semantic_pass(Compilation_unit* unit)
    : Tree_traverser_base(unit)
{
}

Tree_traverser_semantic_pass::~Tree_traverser_semantic_pass()
{
    // A walk cut short leaves its scopes; the recorded chain belongs to whoever asked.
    while (m_current_scope)
        pop_scope();
    // Still set only if the pass did not hand the copy to the unit; start_traverse clears the
    // pointer when it does, which prevents a second deletion.
    if (m_stdlib_decls)
        m_stdlib_decls->delete_tree();
}

void Tree_traverser_semantic_pass::report(const St_node* node, int code, const char* argument,
                                          const char* second)
{
    m_unit->log_error(
        Compiler_error(node, static_cast<Compiler_error::Error_code>(code), argument, second));
}

// Same route as the overload above with a number in the last place, for instance the argument
// position that handle_deprecated_functions passes along with CALL_ARGUMENT.
void Tree_traverser_semantic_pass::report(const St_node* node, int code, const char* argument,
                                          int number)
{
    m_unit->log_error(
        Compiler_error(node, static_cast<Compiler_error::Error_code>(code), argument, number));
}

// Turns an instance type index into its type. A negative index is how the pass marks a missing
// type, and it comes back as null so that callers need one test only.
VSDK::IType* Tree_traverser_semantic_pass::type_at(int index) const
{
    return index < 0 ? nullptr : m_unit->get_instance_type_list().get(index);
}

void Tree_traverser_semantic_pass::push_scope()
{
    // The new scope has the current one as its parent, so names entered further out stay reachable
    // from it.
    m_current_scope = new Scope(m_current_scope);
}

void Tree_traverser_semantic_pass::pop_scope()
{
    if (!m_current_scope)
        return;
    Scope* popped = m_current_scope;
    // The parent is read before the scope is deleted. Popping the outermost scope leaves null,
    // which ends the destructor's loop.
    m_current_scope = popped->get_parent();
    delete popped;
}

// Registers the named type with the unit and returns its index, or -1 if the node has no name.
// With a dimension the element type is registered first and the array type second: `float a[4]`
// first finds or adds float, then float[4], and returns the index of the array.
int Tree_traverser_semantic_pass::type_index_of(const St_node* type_node, const St_node* dimension)
{
    std::unique_ptr<char[]> built;
    const char* name = type_name_of(type_node, built);
    if (!name)
        return -1;
    const int index = m_unit->add_inst_type(name);
    if (index < 0 || !dimension)
        return index;
    VSDK::IType* element = m_unit->get_instance_type_list().get(index);
    const int size = get_array_size(dimension);
    // A negative size means that no fixed size could be read from the dimension, and the array is
    // made without one.
    VSDK::Type_array* array = size < 0 ? VSDK::Type_array::get_instance(element)
                                       : VSDK::Type_array::get_instance(element, size);
    // Looked up before adding, so a second parameter of the same array type gets the same index
    // and overload comparison by index keeps working.
    int found = m_unit->m_instance_types.lookup_index(array);
    if (found < 0)
        found = m_unit->m_instance_types.add(array);
    // get_instance handed out a reference that this function holds; it is given back once the list
    // has been dealt with.
    array->release();
    return found;
}

// Makes constructors for the unit's own type definitions, each as a function that carries the
// type's name and returns it. A struct takes its fields in order, an enum takes an int, and any
// other type takes nothing. The functions go into the current scope, so a scope must have been
// pushed before the call.
void Tree_traverser_semantic_pass::enter_constructors()
{
    const Type_list& declared = m_unit->m_type_definitions;
    for (int k = 0; k < declared.get_count(); ++k) {
        VSDK::IType* type = declared.get(k);
        if (!type)
            continue;
        // Looked up first, so that a type already among the instance types keeps its index.
        int index = m_unit->m_instance_types.lookup_index(type);
        if (index < 0)
            index = m_unit->m_instance_types.add(type);
        // `qualifiers` runs parallel to both parameter sets. Each entry is 0, since constructor
        // arguments are passed in and never written back.
        Scope::Parameter_set parameters;
        Scope::Parameter_set_qualifiers qualifiers;
        Scope::Parameter_set with_strings;
        bool has_texture = false;
        if (const VSDK::IType_struct* structure = type->as_struct()) {
            for (int f = 0; f < structure->get_field_count(); ++f) {
                VSDK::IType* field = nullptr;
                structure->get_field(f, &field, nullptr, nullptr);
                int field_index = field ? m_unit->m_instance_types.lookup_index(field) : -1;
                if (field && field_index < 0)
                    field_index = m_unit->m_instance_types.add(field);
                parameters.append(field_index);
                qualifiers.append(0);
                // A texture can also be given by name. A struct of texture_2d and float gets the
                // signatures (texture_2d, float) and (string, float). With two textures the second
                // form takes strings for both; mixtures are not entered.
                if (field && field->is_texture()) {
                    has_texture = true;
                    VSDK::IType* text = VSDK::Type_atomic::get_instance(VSDK::IType_atomic::CODE_STRING);
                    int text_index = m_unit->m_instance_types.lookup_index(text);
                    if (text_index < 0)
                        text_index = m_unit->m_instance_types.add(text);
                    text->release();
                    with_strings.append(text_index);
                } else {
                    with_strings.append(field_index);
                }
            }
        } else if (type->is_enum()) {
            parameters.append(m_unit->add_inst_type("int"));
            qualifiers.append(0);
        }
        m_current_scope->add_function(type->get_name(), index, parameters, qualifiers);
        // Entered only when a texture was seen, as the two signatures would otherwise be
        // identical.
        if (has_texture)
            m_current_scope->add_function(type->get_name(), index, with_strings, qualifiers);
        // Assignment takes two operands of the type and returns it; one such function is entered
        // for each definition.
        Scope::Parameter_set both;
        both.append(index);
        both.append(index);
        Scope::Parameter_set_qualifiers plain;
        plain.append(0);
        plain.append(0);
        m_current_scope->add_function("operator=", index, both, plain);
    }
}

// Enters signatures and leaves bodies alone: of a definition only the head is walked. It relies on
// the mode being DECLARATIONS, since in any other mode traverse would check the nodes instead of
// entering them.
void Tree_traverser_semantic_pass::enter_unit_functions(const Compilation_unit* unit)
{
    for (St_node_list::Cell* cell = unit->m_global_declarations.get_first(); cell;
         cell = cell->next) {
        St_node* node = cell->node;
        if (node->get_node_type() == Ist::FUNCTION_DECLARATION)
            traverse(node);
        else if (node->get_node_type() == Ist::FUNCTION_DEFINITION)
            if (St_node* head = node->get_child(Ist::FUNCTION_DECLARATION))
                traverse(head);
    }
}

void Tree_traverser_semantic_pass::enter_standard_functions(const Compilation_unit* unit)
{
    // Every compile walks the same thousands of declarations: the nodes the walk reads are
    // found once, and each compile does only what the walk does with them, in its order, so
    // that types join the unit's instance types in the same order.
    // A standard unit still building its environment reads its nodes' types there: the walk,
    // which numbers those nodes, must not touch them meanwhile.
    const bool shared_while_built = m_handover && m_handover->wait_for_environment;
    // The stored description assumes a scope outside every shader, so inside one it is not asked
    // for and the walk below does the work.
    const std::shared_ptr<const Compilation_unit::Entered_functions> functions =
        m_current_shader ? nullptr : unit->entered_functions(&describe_functions, shared_while_built);
    if (!functions) {
        enter_unit_functions(unit);
        return;
    }
    // The nodes belong to the standard unit, which compiles on other threads share: a compile's
    // numbers live in its own scope and table, never in those nodes, whose values stay the
    // standard unit's own.
    // A key's number is kept once its name stands at that position among the instance types:
    // a name keeps its first position, so looking it up again would give the same number and
    // add nothing. Numbers come in the order the lookups come, so the types join the unit's
    // instance types in the order they always did.
    const int UNNUMBERED = -1;
    // From the key of a type name to this compile's index for it. The table dies with the call,
    // while the keys are shared between compiles.
    std::vector<int> numbers(functions->type_names.size(), UNNUMBERED);
    const auto number = [&](const St_node* type, const St_node* dimension, int key) {
        // A name met before is answered here without touching the unit's list. An array has no key
        // and takes the full way each time.
        if (key != Compilation_unit::NO_TYPE_KEY && numbers[static_cast<size_t>(key)] != UNNUMBERED)
            return numbers[static_cast<size_t>(key)];
        const int index = type_index_of(type, dimension);
        // A failed lookup is not remembered, and neither is an index at which the name itself does
        // not stand, as can happen if the list files the type under another spelling.
        if (key != Compilation_unit::NO_TYPE_KEY && index >= 0 &&
            m_unit->m_instance_types.lookup_index(
                functions->type_names[static_cast<size_t>(key)].c_str()) == index)
            numbers[static_cast<size_t>(key)] = index;
        return index;
    };
    for (const Entered_function& function : *functions) {
        m_param_types.resize(0);
        m_param_qualifiers.resize(0);
        const Compilation_unit::Entered_parameter* parameters = functions->parameters_of(function);
        for (unsigned i = 0; i < function.parameter_count; ++i) {
            const Compilation_unit::Entered_parameter& parameter = parameters[i];
            const int index = number(parameter.type, parameter.dimension, parameter.type_key);
            m_param_types.append(index);
            m_param_qualifiers.append(parameter.qualifier);
            const VSDK::IType* type = m_unit->get_instance_type_list().get(index);
            // The message is reported and the function is still entered, just as the walk does it,
            // so calls to it do not cause further messages.
            if (type && type->is_struct() && equals(type->get_name(), "State"))
                report(parameter.node, Compiler_error::STATE_AS_ARGUMENT, nullptr);
        }
        // Numbered even for an annotation: the lookup can add the type to the unit's list, and the
        // walk does the same before it turns an annotation away. Skipping it would shift the
        // indices of later types.
        const int index = number(function.type, nullptr, function.type_key);
        if (!function.annotation)
            m_current_scope->add_function(function.name, index, m_param_types, m_param_qualifiers);
    }
}

void Tree_traverser_semantic_pass::traverse_list(const St_node_list& list)
{
    // `next` is read after the node has been walked, so a cell appended meanwhile is visited and
    // one inserted ahead of the current cell is not.
    for (St_node_list::Cell* cell = list.get_first(); cell; cell = cell->next)
        traverse(cell->node);
}

// Runs the pass from an empty scope chain to the finished unit. The order matters: signatures go
// in before bodies so that a call can find a function declared further down, the unit's functions
// go in before the shaders, and the environment is built only after the walk has shown whether
// there are errors.
void Tree_traverser_semantic_pass::start_traverse()
{
    // The mode the caller chose, either checking or looking for a scope. The phases that enter
    // signatures switch to DECLARATIONS and put this one back for the bodies.
    const Traverse_mode entry = m_mode;
    push_scope(); // built-in level
    add_builtin_type_methods_to_scope();
    enter_constructors();
    m_mode = DECLARATIONS;
    // One copy of the library per pass: the environment built below reads the same copy.
    if (!m_stdlib_decls)
        m_stdlib_decls = m_unit->compiler().stdlib_decls();
    // Still in DECLARATIONS mode, so the library's children add signatures to the built-in level
    // and nothing in them is checked.
    if (m_stdlib_decls)
        for (St_node* child = m_stdlib_decls->get_first_child(); child;
             child = child->get_sibling())
            traverse(child);
    // The driver imports the standard unit as "standard"; its signatures join the built-in
    // level, errors or not.
    for (const Compilation_unit::Module_import_decl& import : m_unit->m_imports)
        if (import.unit && import.unit != m_unit && import.name == "standard")
            enter_standard_functions(import.unit);
    // Imported functions and the unit's own share this level, one above the built-ins.
    push_scope(); // unit level
    // Emptied so that a second walk by the same object enters the imports again.
    m_visited_units.clear();
    traverse_imports(m_unit);
    traverse_list(m_unit->m_global_declarations);
    m_mode = entry;
    // A function generated meanwhile goes ahead of the cell being walked and is not walked
    // again: its builders typed it.
    for (St_node_list::Cell* cell = m_unit->m_global_declarations.get_first(); cell;
         cell = cell->next) {
        // Remembered while the declaration is walked: add_generated_function inserts new functions
        // ahead of it.
        m_current_global = cell->node;
        traverse(cell->node);
    }
    m_current_global = nullptr;

    // Generated functions may join a shader's methods while it is walked: lists are walked
    // through their cells, which appending leaves in place.
    for (size_t s = 0; s < m_unit->m_shader_decls.size(); ++s) {
        Compilation_unit::Shader_decl* shader = m_unit->m_shader_decls[s];
        // Set before the signatures are entered. traverse_func_decls needs it to accept names
        // qualified with the shader's name and to allow State as a parameter.
        m_current_shader = shader;
        push_scope();
        // The same two steps as for the unit: all signatures of the shader first, then the bodies,
        // so that methods can call each other in either direction.
        m_mode = DECLARATIONS;
        traverse_list(shader->inputs);
        traverse_list(shader->outputs);
        traverse_list(shader->members);
        traverse_list(shader->methods);
        if (shader->main_method)
            traverse(shader->main_method);
        m_mode = entry;
        // Tells the checks which block the variables belong to. It is cleared before the methods,
        // where no such block applies.
        m_block_kind = "input";
        traverse_list(shader->inputs);
        m_block_kind = "output";
        traverse_list(shader->outputs);
        m_block_kind = "member";
        traverse_list(shader->members);
        m_block_kind = nullptr;
        traverse_list(shader->methods);
        // Constructors and destructors sit outside the method list and are walked one by one, each
        // in a scope of its own; the ones the shader lacks are null.
        for (St_node* special : {shader->const_constructor, shader->const_destructor,
                                 shader->constructor, shader->destructor})
            if (special) {
                push_scope();
                traverse(special);
                pop_scope();
            }
        if (St_node* annotations =
                shader->class_node ? shader->class_node->get_child(Ist::ANNOTATION_BLOCK) : nullptr)
            traverse(annotations);
        if (shader->main_method)
            traverse(shader->main_method);
        pop_scope();
    }
    m_current_shader = nullptr;
    // These two pops match the unit level and the built-in level pushed at the start.
    pop_scope();
    pop_scope();
    m_current_scope = nullptr;

    if (m_handover && m_handover->walked)
        m_handover->walked(m_unit);
    // The state functions are the unit's own and read nothing of the standard unit, so a
    // compile enters them while that unit's environment is still being built; the wait
    // changes neither the unit's errors nor its environment.
    const bool entering = !m_unit->has_errors() && !m_unit->has_environment();
    if (entering && m_enters_state_functions)
        m_unit->build_env_state_funcs();
    if (m_handover && m_handover->wait_for_environment)
        m_handover->wait_for_environment();
    // Asked for itself and not through `entering`: a unit whose environment already exists is
    // still checked here, though nothing is built for it.
    if (!m_unit->has_errors()) {
        if (entering) {
            if (m_stdlib_decls) {
                m_unit->build_env(m_stdlib_decls, Compilation_unit::GLOBAL);
                // The environment's library declarations point into the copy.
                m_unit->keep_stdlib_declarations(m_stdlib_decls);
                // The unit owns the copy from here on; left set, the destructor would delete
                // declarations that the environment points into.
                m_stdlib_decls = nullptr;
            }
            // The unit's own declarations come after the library's and after the state functions,
            // whose names they may use.
            m_unit->build_env();
            m_unit->set_has_environment(true);
        }
        m_unit->check_unit();
        m_unit->compute_shader_state_usage();
    }
}

// Sends a node to the handler that fits the mode and the node's kind. The result is always null;
// what the walk finds goes into the scopes, the node values and the unit's messages.
St_node* Tree_traverser_semantic_pass::traverse(St_node* node)
{
    if (!node)
        return nullptr;
    // Tested ahead of everything else, so in this mode no scope is pushed and no expression is
    // looked at.
    if (m_mode == DECLARATIONS) {
        traverse_func_decls(node);
        return nullptr;
    }
    // Functions the pass generates come typed already.
    if (node->get_node_type() == Ist::FUNCTION_DEFINITION && equals(node->get_file(), m_generated_file))
        return nullptr;
    // Expressions are typed in CHECK mode only. A search for a scope walks them like other nodes
    // and leaves their types as they are.
    if (node->is_expression_node() && m_mode == CHECK)
        traverse_expression(node);
    else if (node->is_scoped_node())
        traverse_scoped(node);
    else
        traverse_misc(node);
    // Runs after the node's children, when a scope the node opened has been popped again, so what
    // is copied is the scope around the node. With several nodes on the line the last one finished
    // wins: an outer node replaces the copy made for a child on the same line.
    if (m_mode == SCOPE_AT_LINE && node->get_line() == m_target_line && m_target_file &&
        node->get_file() && std::strcmp(node->get_file(), m_target_file) == 0) {
        if (m_scope_at_line)
            m_scope_at_line->destroy();
        // A copy is needed because the live scopes are deleted as the walk leaves them.
        m_scope_at_line = m_current_scope ? m_current_scope->copy() : nullptr;
    }
    return nullptr;
}

// Walks a node inside a scope of its own, and for functions also keeps the expected return type
// while the body is walked. The push and the pop enclose the whole switch, so each case has to
// leave by `break`, not by `return`.
void Tree_traverser_semantic_pass::traverse_scoped(St_node* node)
{
    push_scope();
    switch (node->get_node_type()) {
    case Ist::FUNCTION_DEFINITION: {
        m_function_node = node;
        St_node* head = node->get_child(Ist::FUNCTION_DECLARATION);
        // Found before the children are walked, so it is in place when a return statement in the
        // body is reached.
        m_return_type_index =
            head ? type_index_of(make_type_reference_explicit(head, m_current_shader), nullptr) : -1;
        traverse_children(node);
        const VSDK::IType* result = VSDK::skip_type_alias(type_at(m_return_type_index));
        // An unknown result type gives null and stays silent here, since the type itself is the
        // trouble. Otherwise a non-void function needs a value on all paths; the test comes after
        // the children because switch_returns reads types from the nodes.
        if (result && !result->is_void() &&
            !all_paths_return_value(node->get_child(Ist::BLOCK), false)) {
            const St_node* declarator =
                head ? head->get_child(Ist::FUNCTION_DECLARATOR) : nullptr;
            // The last child is the plain name, with or without a qualifier before it.
            const St_node* name = declarator ? declarator->get_last_child() : nullptr;
            report(node, Compiler_error::MISSING_RETURN, name ? node_text(name) : nullptr);
        }
        m_function_node = nullptr;
        m_return_type_index = -1;
        break;
    }
    case Ist::CONSTRUCTOR_DEFINITION:
    case Ist::DESTRUCTOR_DEFINITION:
        // A constructor or destructor yields no value, so void is the expected type while its body
        // is walked.
        m_return_type_index = m_unit->add_inst_type("void");
        traverse_children(node);
        m_return_type_index = -1;
        break;
    default:
        // Blocks, loops and the like need the scope and nothing more.
        traverse_children(node);
        break;
    }
    pop_scope();
}

// Enters the signatures found at or below a node into the current scope. The parameters are
// gathered in two shared sets: the declaration empties them, walking its children fills them, and
// then the function is entered with them. Bodies are not examined for correctness.
void Tree_traverser_semantic_pass::traverse_func_decls(St_node* node)
{
    switch (node->get_node_type()) {
    case Ist::FUNCTION_DECLARATION: {
        // Emptied, not freed: the next declaration fills the same blocks.
        m_param_types.resize(0);
        m_param_qualifiers.resize(0);
        // Must come before the function is entered, as the parameter case below appends to the
        // sets during this call.
        traverse_children(node);
        const St_node* declarator = node->get_child(Ist::FUNCTION_DECLARATOR);
        if (!declarator || !declarator->get_first_child())
            return;
        const char* name = nullptr;
        if (declarator->get_child_count() == 1) {
            name = node_text(declarator->get_first_child());
        } else {
            const char* qualifier = node_text(declarator->get_first_child());
            // A qualified name is accepted only inside the shader it names: within Foo, `Foo::bar`
            // is entered as bar. Elsewhere it would be a method of a struct, which is reported and
            // not entered.
            if (!m_current_shader || !equals(qualifier, m_current_shader->get_shader_name())) {
                report(declarator, Compiler_error::STRUCT_METHODS, nullptr);
                return;
            }
            name = node_text(declarator->get_child(1));
        }
        const int index =
            type_index_of(make_type_reference_explicit(node, m_current_shader), nullptr);
        // The index stays on the node for later readers. For library declarations outside a shader
        // the description replaces this walk, and the nodes are not written to.
        node->set_user_value(index);
        // An annotation's parameters and result have been numbered by now, but it does not join
        // the functions that can be called.
        if (equals(node_text(node), "annotation"))
            return;
        m_current_scope->add_function(name, index, m_param_types, m_param_qualifiers);
        return;
    }
    case Ist::PARAMETER_DECLARATION: {
        const int index = type_index_of(make_type_reference_explicit(node, m_current_shader),
                                        node->get_child(Ist::ARRAY_DIMENSION));
        // Appended together with the qualifier below, one entry in each set, so that position k
        // means the same parameter in both.
        m_param_types.append(index);
        const St_node* mode = node->get_child(Ist::PARAMETER_MODE);
        const char* written = mode ? node_text(mode) : nullptr;
        // 1 marks a parameter that is written back to the caller, `inout` or `out`; `in` and no
        // mode both give 0.
        m_param_qualifiers.append(equals(written, "inout") || equals(written, "out") ? 1 : 0);
        node->set_user_value(index);
        // A shader's methods may take State; functions outside a shader may not.
        if (!m_current_shader) {
            const VSDK::IType* type = m_unit->get_instance_type_list().get(index);
            if (type && type->is_struct() && equals(type->get_name(), "State"))
                report(node, Compiler_error::STATE_AS_ARGUMENT, nullptr);
        }
        return;
    }
    default:
        // Any other node is searched for declarations underneath it.
        traverse_children(node);
        return;
    }
}

// Enters the functions of directly and indirectly imported modules, each module once. If the unit
// imports A and B and both import C, the order is C, A, B.
void Tree_traverser_semantic_pass::traverse_imports(const Compilation_unit* unit)
{
    // Depth first without recursion: a module's own imports come before its functions.
    struct Frame {
        const Compilation_unit* unit;
        size_t next;
    };
    std::vector<Frame> stack{{unit, 0}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next < top.unit->m_imports.size()) {
            // The position moves on before a frame is pushed. push_back may relocate the stack, so
            // `top` must not be used after it.
            const Compilation_unit::Module_import_decl& import = top.unit->m_imports[top.next++];
            const Compilation_unit* imported = import.unit;
            // Recorded at first sight, even for a module skipped just below, so a shared import is
            // handled once and a cycle of imports ends.
            if (!imported || !m_visited_units.insert(imported).second)
                continue;
            // The standard unit may still be adding messages on its own thread.
            if (import.name == "standard" || imported->has_errors())
                continue;
            stack.push_back({imported, 0});
            continue;
        }
        const Compilation_unit* done = top.unit;
        stack.pop_back();
        // The starting unit's own functions are entered by start_traverse. The test also covers
        // the unit turning up again through a cycle of imports.
        if (done != unit)
            enter_unit_functions(done);
    }
}

// Walks the unit to find the scope in force at a source line and returns a copy that belongs to
// the caller, or null if no visited node of that file lies on the line. The file name is borrowed
// for the length of the call.
Scope* Tree_traverser_semantic_pass::compute_scope_at_line(const char* file, int line)
{
    m_mode = SCOPE_AT_LINE;
    m_target_line = line;
    m_target_file = file;
    // A question about scopes leaves the unit's messages as they were: the walk would only
    // repeat what the compile said already.
    const size_t messages = m_unit->m_messages.size();
    const size_t errors = m_unit->m_errors.size();
    start_traverse();
    if (m_unit->m_messages.size() > messages)
        m_unit->m_messages.erase(m_unit->m_messages.begin() + messages, m_unit->m_messages.end());
    if (m_unit->m_errors.size() > errors)
        m_unit->m_errors.erase(m_unit->m_errors.begin() + errors, m_unit->m_errors.end());
    Scope* found = m_scope_at_line;
    // The caller has the scope now. Left here, the next search would destroy it as an outdated
    // find.
    m_scope_at_line = nullptr;
    m_mode = CHECK;
    return found;
}

// ---------------------------------------------------------------------------------------------
// Return paths

namespace {

// The statements of a case, after its label: every one of them belongs to the case.
const St_node* case_body(const St_node* label_or_default)
{
    // A default has no label and starts with its first statement. For `case 1: return x;` the
    // first child is the label 1, and the body starts at its sibling.
    if (label_or_default->get_node_type() == Ist::SWITCH_DEFAULT)
        return label_or_default->get_first_child();
    const St_node* label = label_or_default->get_first_child();
    return label ? label->get_sibling() : nullptr;
}

bool is_case(const St_node* node)
{
    return node->get_node_type() == Ist::SWITCH_CASE || node->get_node_type() == Ist::SWITCH_DEFAULT;
}

// Bounds the predicates' recursion like the walk's own.
class Depth_guard {
public:
    explicit Depth_guard(int& depth) : m_depth(depth) { ++m_depth; }
    ~Depth_guard() { --m_depth; }
    Depth_guard(const Depth_guard&) = delete;
    Depth_guard& operator=(const Depth_guard&) = delete;
    bool too_deep() const { return m_depth > Tree_traverser_base::MAX_TRAVERSE_DEPTH; }

private:
    int& m_depth;
};

} // namespace

// Tells whether control can leave the node only by returning a value. It errs on the side of
// false: a statement kind not listed, such as a while loop that may run zero times, counts as not
// returning. `in_loop` is passed down to decide how break and continue are judged.
bool Tree_traverser_semantic_pass::all_paths_return_value(const St_node* node, bool in_loop)
{
    if (!node)
        return false;
    Depth_guard guard(m_path_depth);
    // Nesting this deep was reported by the walk; no second message for it.
    if (guard.too_deep())
        return true;
    switch (node->get_node_type()) {
    case Ist::RETURN_STATEMENT:
        return true;
    case Ist::BLOCK:
        return statements_end(node->get_first_child(), in_loop) == Run_end::RETURNS;
    case Ist::CONDITIONAL_STATEMENT: {
        // Child 0 is the condition. Without an else there is a path past the statement, so one
        // returning branch is not enough.
        const St_node* then_branch = node->get_child(1);
        const St_node* else_branch = node->get_child(2);
        return all_paths_return_value(then_branch, in_loop) && else_branch &&
               all_paths_return_value(else_branch, in_loop);
    }
    case Ist::DO_WHILE_LOOP:
        return all_paths_return_value(node->get_child(1), true);
    case Ist::SWITCH_STATEMENT:
        return switch_returns(node);
    default:
        return false;
    }
}

// The weaker question: false only if some path leaves the statement sequence sideways, neither
// returning nor going on to the next statement. A missing statement is harmless here, hence true
// for null, where all_paths_return_value says false.
bool Tree_traverser_semantic_pass::all_paths_return_value_or_fall_through(const St_node* node,
                                                                          bool in_loop)
{
    if (!node)
        return true;
    Depth_guard guard(m_path_depth);
    if (guard.too_deep())
        return true;
    switch (node->get_node_type()) {
    case Ist::BLOCK:
        return statements_end(node->get_first_child(), in_loop) != Run_end::STOPS;
    case Ist::CONDITIONAL_STATEMENT: {
        if (!all_paths_return_value_or_fall_through(node->get_child(1), in_loop))
            return false;
        // A missing else simply goes on to the next statement.
        const St_node* else_branch = node->get_child(2);
        return !else_branch || all_paths_return_value_or_fall_through(else_branch, in_loop);
    }
    case Ist::DO_WHILE_LOOP:
        return all_paths_return_value_or_fall_through(node->get_child(1), true);
    case Ist::BREAK_STATEMENT:
    case Ist::CONTINUE_STATEMENT:
        // Outside a loop either statement ends the sequence it stands in; this is how a `break` in
        // a case becomes Run_end::STOPS.
        return in_loop;
    case Ist::SWITCH_STATEMENT:
        for (const St_node* c = node->get_child(1); c; c = c->get_sibling()) {
            if (!is_case(c))
                continue;
            // A break leaves the switch normally; a continue leaves it sideways.
            for (const St_node* s = case_body(c); s; s = s->get_sibling()) {
                // What follows a statement that returns cannot be reached, so the rest of this
                // case is not looked at.
                if (all_paths_return_value(s, false))
                    break;
                // Both tests are needed. `case 1: break;` fails the first but has no continue, so
                // the switch still goes on to the next statement; `case 1: continue;` meets both
                // conditions and the switch is refused.
                if (!all_paths_return_value_or_fall_through(s, false) && any_path_continues(s))
                    return false;
            }
        }
        return true;
    default:
        return true;
    }
}

// Judges a sequence by its first decisive statement. `x = 1; return x; break;` gives RETURNS, as
// the assignment decides nothing and the break is never reached; `break; return x;` outside a loop
// gives STOPS. An empty sequence falls through.
Tree_traverser_semantic_pass::Run_end
Tree_traverser_semantic_pass::statements_end(const St_node* first, bool in_loop)
{
    for (const St_node* s = first; s; s = s->get_sibling()) {
        if (all_paths_return_value(s, in_loop))
            return Run_end::RETURNS;
        if (!all_paths_return_value_or_fall_through(s, in_loop))
            return Run_end::STOPS;
    }
    return Run_end::FALLS_THROUGH;
}

// Looks for a continue that would leave the surrounding switch. Nested loops give false through
// the default case, since a continue in them belongs to that loop.
bool Tree_traverser_semantic_pass::any_path_continues(const St_node* node)
{
    if (!node)
        return false;
    Depth_guard guard(m_path_depth);
    // False here and true in the other two predicates: at too great a depth each gives the answer
    // that causes no missing-return message.
    if (guard.too_deep())
        return false;
    switch (node->get_node_type()) {
    case Ist::CONTINUE_STATEMENT:
        return true;
    case Ist::BLOCK:
        for (const St_node* s = node->get_first_child(); s; s = s->get_sibling()) {
            // Statements after a full return are unreachable, so a continue among them does not
            // count.
            if (all_paths_return_value(s, false))
                return false;
            if (any_path_continues(s))
                return true;
        }
        return false;
    case Ist::CONDITIONAL_STATEMENT: {
        if (any_path_continues(node->get_child(1)))
            return true;
        const St_node* else_branch = node->get_child(2);
        return else_branch && any_path_continues(else_branch);
    }
    case Ist::SWITCH_STATEMENT:
        for (const St_node* c = node->get_child(1); c; c = c->get_sibling())
            if (is_case(c))
                for (const St_node* s = case_body(c); s; s = s->get_sibling())
                    if (any_path_continues(s))
                        return true;
        return false;
    default:
        return false;
    }
}

// A switch returns if no case breaks out of it, the last case returns, and the labels leave no
// value uncovered. Coverage comes from a default, from both true and false on a boolean, or from
// labels for all values of an enum.
bool Tree_traverser_semantic_pass::switch_returns(const St_node* node)
{
    const St_node* control = node->get_first_child();
    // The control expression's type is read from its user value; an alias is looked through so
    // that an alias of an enum counts as one.
    const VSDK::IType* type = VSDK::skip_type_alias(type_at(control ? control->get_user_value() : -1));
    // Values still without a label. They are kept as numbers, so two enumerators with the same
    // value are covered by a single label.
    std::set<int> missing;
    if (type && type->is_enum()) {
        const VSDK::IType_enum* enumeration = type->as_enum();
        for (int k = 0; k < enumeration->get_value_count(); ++k) {
            const char* name = nullptr;
            int value = 0;
            enumeration->get_value(k, &name, &value);
            missing.insert(value);
        }
    }
    bool has_default = false;
    bool seen_true = false;
    bool seen_false = false;
    for (const St_node* c = control ? control->get_sibling() : nullptr; c; c = c->get_sibling()) {
        if (!is_case(c))
            continue;
        if (c->get_node_type() == Ist::SWITCH_DEFAULT) {
            has_default = true;
        } else if (const St_node* label = c->get_first_child()) {
            // Boolean labels are compared by their text and do not touch `missing`.
            if (label->get_node_type() == Ist::BOOL_LITERAL) {
                const char* text = node_text(label);
                seen_true = seen_true || equals(text, "true");
                seen_false = seen_false || equals(text, "false");
            } else {
                // The type noted on the label comes first; a label without one, but bound to a
                // declaration, takes the type from there.
                const VSDK::IType* label_type = type_at(label->get_user_value());
                if (!label_type && label->get_declaration())
                    label_type = label->get_declaration()->get_type();
                if (label_type) {
                    int value = 0;
                    label->fetch_literal_value(&value, VSDK::skip_type_alias(label_type),
                                               m_unit->get_enum_value_list());
                    missing.erase(value);
                }
            }
        }
        // Every statement after the label belongs to the case: the case falls into the next
        // one when the sequence does, and the last case must return.
        const bool last = [&] {
            // Later siblings that are not cases are passed over, so only a further case or default
            // makes this one not the last.
            for (const St_node* n = c->get_sibling(); n; n = n->get_sibling())
                if (is_case(n))
                    return false;
            return true;
        }();
        // False for in_loop even if the switch stands in a loop, so a break in a case gives STOPS.
        // In `case 0: x = 1; case 1: return x;` the first case falls through, which is allowed,
        // and the last one returns.
        const Run_end end = statements_end(case_body(c), false);
        if (last ? end != Run_end::RETURNS : end == Run_end::STOPS)
            return false;
    }
    if (has_default)
        return true;
    // From here on there is no default: an int switch, or one whose type is unknown, is therefore
    // taken to let some value pass.
    if (type && type->is_boolean() && seen_true && seen_false)
        return true;
    return type && type->is_enum() && missing.empty();
}

// ---------------------------------------------------------------------------------------------
// Deprecated state functions

namespace {

// Numbers that state function references carry in their data. handle_deprecated_functions compares
// them with id_of, so they have to agree with the ids used in the tree.
enum {
    FUNC_TRACE = 4,
    FUNC_TRACE_IMMEDIATE = 5,
    FUNC_REFLECT_ENVIRONMENT = 18,
    FUNC_REFRACT_ENVIRONMENT = 19,
    FUNC_TRACE_ENVIRONMENT = 20
};
// The same for state variables; create_ast_state_reference also looks the variable's type up by
// these numbers.
enum { VAR_DIRECTION = 1, VAR_NORMAL = 2, VAR_REFRACTED_IOR = 20, VAR_INCIDENT_IOR = 21, VAR_ORIGIN = 22 };

void set_id(St_node* node, int id)
{
    // The id is stored as four raw bytes, an int, and not as text like the names on other nodes.
    node->set_data(4, &id);
}

} // namespace

// Base of the builders below. The generated file name on the node is what makes traverse skip a
// finished function, and because it is skipped, a node that needs a type has to get it here
// through `type_name`; null leaves it without one.
St_node* Tree_traverser_semantic_pass::make_node(Ist::Node_type type, const char* data,
                                                 const char* type_name)
{
    St_node* node = new St_node(type, m_generated_file, data);
    if (type_name)
        node->set_user_value(add_inst_type(type_name));
    return node;
}

St_node* Tree_traverser_semantic_pass::create_ast_type_specifier(const VSDK::IType* type)
{
    return St_node::create_from_type_name(type ? type->get_name() : nullptr, m_generated_file);
}

// Builds a variable declaration as a parser would: specifiers holding the type, then a list with
// one identifier, whose child is the initializer if there is one. The initializer becomes part of
// the tree.
St_node* Tree_traverser_semantic_pass::create_ast_declaration(const char* type_name,
                                                              const char* variable_name,
                                                              St_node* initializer)
{
    const VSDK::IType* type = mod_syntax_tree ? mod_syntax_tree->lookup_builtin_type(type_name) : nullptr;
    St_node* specifiers = make_node(Ist::VARIABLE_SPECIFIERS, nullptr, nullptr);
    // A name that is not a built-in type still gets a type node, made from the name alone.
    specifiers->add_child(type ? create_ast_type_specifier(type)
                               : make_node(Ist::SIMPLE_TYPE, type_name, nullptr));
    St_node* identifier = make_node(Ist::INIT_IDENTIFIER, variable_name, type_name);
    if (initializer)
        identifier->add_child(initializer);
    St_node* list = make_node(Ist::INIT_IDENTIFIER_LIST, nullptr, nullptr);
    list->add_child(identifier);
    St_node* declaration = make_node(Ist::VARIABLE_DECLARATION, nullptr, nullptr);
    declaration->add_child(specifiers);
    declaration->add_child(list);
    return declaration;
}

// Builds a constructor call with `count` float literals. Without values it writes zeros, so count
// 1 and type float3 give float3(0.000000).
St_node* Tree_traverser_semantic_pass::create_ast_constructor(const float* values, int count,
                                                              const char* type_name)
{
    St_node* call = make_node(Ist::CONSTRUCTOR_CALL, nullptr, type_name);
    call->add_child(make_node(Ist::SIMPLE_TYPE, type_name, nullptr));
    St_node* arguments = make_node(Ist::CALL_ARGUMENTS, nullptr, nullptr);
    for (int k = 0; k < count; ++k) {
        char text[64];
        // The longest float, about -3.4e38, takes a sign, 39 digits, a point and 6 decimals, 47
        // characters in all, so 64 leave room.
        std::snprintf(text, sizeof text, "%#f", values ? static_cast<double>(values[k]) : 0.0);
        arguments->add_child(make_node(Ist::SCALAR_LITERAL, text, "float"));
    }
    call->add_child(arguments);
    return call;
}

St_node* Tree_traverser_semantic_pass::create_ast_state_reference(int state_variable)
{
    St_node* node = make_node(Ist::STATE_VARIABLE_REFERENCE, nullptr, nullptr);
    set_id(node, state_variable);
    VSDK::IType* type = mod_syntax_tree ? mod_syntax_tree->state_id_to_type(state_variable) : nullptr;
    // An unknown variable, or a missing module, leaves the reference with type -1, the mark for no
    // type.
    node->set_user_value(type ? add_inst_type(type) : -1);
    return node;
}

// Looks for a definition with this name and number of parameters among the shader's methods, or
// among the unit's declarations if there is no shader. Prototypes do not count and parameter types
// are not compared, so the one-ray and three-ray forms of __kvd_trace_environment are two separate
// functions.
bool Tree_traverser_semantic_pass::is_defined_decl(const char* name, int parameter_count,
                                                   Compilation_unit::Shader_decl* shader) const
{
    const St_node_list& list = shader ? shader->methods : m_unit->m_global_declarations;
    for (St_node_list::Cell* cell = list.get_first(); cell; cell = cell->next) {
        const St_node* definition = cell->node;
        if (!definition || definition->get_node_type() != Ist::FUNCTION_DEFINITION)
            continue;
        const St_node* head = definition->get_child(Ist::FUNCTION_DECLARATION);
        const St_node* declarator = head ? head->get_child(Ist::FUNCTION_DECLARATOR) : nullptr;
        const St_node* identifier = declarator ? declarator->get_child(Ist::IDENTIFIER) : nullptr;
        if (!identifier || !equals(node_text(identifier), name))
            continue;
        const St_node* parameters = head->get_child(Ist::PARAMETER_LIST);
        // A head without a parameter list counts as having 0 parameters.
        if ((parameters ? parameters->get_child_count() : 0) == parameter_count)
            return true;
    }
    return false;
}

// Puts a generated definition where its caller can find it: among the shader's methods, or in both
// the unit's declaration list and its tree. The definition must not belong to another tree yet.
void Tree_traverser_semantic_pass::add_generated_function(St_node* definition,
                                                          Compilation_unit::Shader_decl* shader)
{
    if (shader) {
        shader->add_member_method(definition);
        return;
    }
    St_node* root = m_unit->get_root();
    // Ahead of the declaration that calls it: the environment resolves the unit's functions
    // in list order, and generated code declares them in tree order. The tree owns what the
    // declaration list names.
    if (m_current_global && m_unit->m_global_declarations.insert_before(m_current_global,
                                                                         definition)) {
        // If the tree does not have the current declaration as a direct child, the definition goes
        // to the end, so that it still has an owner.
        if (root && !root->insert_child_before(definition, m_current_global))
            root->add_child(definition);
        return;
    }
    // No declaration is being walked, or it is not in the list: the end is the remaining place.
    m_unit->m_global_declarations.append(definition);
    if (root)
        root->add_child(definition);
}

namespace {

// Adds the children in the order written and returns the parent, which lets whole trees be nested
// in one expression. Null entries are left out, so an optional child needs no test at the call.
St_node* with_children(St_node* parent, std::initializer_list<St_node*> children)
{
    for (St_node* child : children)
        if (child)
            parent->add_child(child);
    return parent;
}

} // namespace

// Builds a function that returns a Color by tracing a ray of type "environment". The body declares
// a zero result and the options, sets the ray type, calls the state function FUNC_TRACE and
// returns the result. The three names differ in where the ray comes from: parameters for the trace
// form, state variables for reflect and refract.
void Tree_traverser_semantic_pass::generate_environment_function(
    const char* name, int parameter_count, Compilation_unit::Shader_decl* shader)
{
    St_node* head = make_node(Ist::FUNCTION_DECLARATION, nullptr, "Color");
    head->add_child(make_node(Ist::SIMPLE_TYPE, "Color", nullptr));
    head->add_child(with_children(make_node(Ist::FUNCTION_DECLARATOR, nullptr, nullptr),
                                  {make_node(Ist::IDENTIFIER, name, nullptr)}));
    const bool traced = std::strcmp(name, "__kvd_trace_environment") == 0;
    // Only the trace form takes parameters, one ray or three; reflect and refract have none.
    if (traced) {
        St_node* parameters = make_node(Ist::PARAMETER_LIST, nullptr, nullptr);
        const char* names[] = {"ray", "ray_dx", "ray_dy"};
        for (int k = 0; k < parameter_count && k < 3; ++k)
            parameters->add_child(with_children(make_node(Ist::PARAMETER_DECLARATION, names[k], "Ray"),
                                                {make_node(Ist::SIMPLE_TYPE, "Ray", nullptr)}));
        head->add_child(parameters);
    }
    const VSDK::IType* ray_type = mod_syntax_tree ? mod_syntax_tree->lookup_builtin_type("Ray") : nullptr;
    // Builds a new zero ray at each call. A node can hang in one place of the tree only, so ray_dx
    // and ray_dy cannot share one.
    auto zero_ray = [&] {
        return with_children(make_node(Ist::CONSTRUCTOR_CALL, nullptr, "Ray"),
                             {create_ast_type_specifier(ray_type),
                              with_children(make_node(Ist::CALL_ARGUMENTS, nullptr, nullptr),
                                            {create_ast_constructor(nullptr, 1, "float3"),
                                             create_ast_constructor(nullptr, 1, "float3")})});
    };
    St_node* ray = nullptr;
    St_node* ray_dx = nullptr;
    St_node* ray_dy = nullptr;
    if (traced) {
        ray = make_node(Ist::VARIABLE_ID, "ray", "Ray");
        if (parameter_count == 3) {
            ray_dx = make_node(Ist::VARIABLE_ID, "ray_dx", "Ray");
            ray_dy = make_node(Ist::VARIABLE_ID, "ray_dy", "Ray");
        }
    } else {
        const bool reflected = std::strcmp(name, "__kvd_reflect_environment") == 0;
        St_node* arguments = with_children(make_node(Ist::CALL_ARGUMENTS, nullptr, nullptr),
                                           {create_ast_state_reference(VAR_DIRECTION),
                                            create_ast_state_reference(VAR_NORMAL)});
        // Refraction takes a third argument, the refracted index of refraction divided by the
        // incident one; reflection needs the direction and the normal only.
        if (!reflected)
            arguments->add_child(
                with_children(make_node(Ist::MULTIPLICATIVE_EXPRESSION, "/", "float"),
                              {create_ast_state_reference(VAR_REFRACTED_IOR),
                               create_ast_state_reference(VAR_INCIDENT_IOR)}));
        St_node* direction = with_children(
            make_node(Ist::FUNCTION_CALL, reflected ? "reflect" : "refract", "float3"), {arguments});
        ray = with_children(make_node(Ist::CONSTRUCTOR_CALL, nullptr, "Ray"),
                            {create_ast_type_specifier(ray_type),
                             with_children(make_node(Ist::CALL_ARGUMENTS, nullptr, nullptr),
                                           {create_ast_state_reference(VAR_ORIGIN), direction})});
    }
    // The two are set together or not at all, so testing one is enough. Zero rays fill their
    // places because the traced call always has all three.
    if (!ray_dx) {
        ray_dx = zero_ray();
        ray_dy = zero_ray();
    }
    St_node* trace = make_node(Ist::STATE_FUNCTION_REFERENCE, nullptr, "bool");
    set_id(trace, FUNC_TRACE);
    // Three rays and the options are the fixed arguments. The string "result" and the variable of
    // that name form one name/value pair after them.
    trace->add_child(with_children(make_node(Ist::CALL_ARGUMENTS, nullptr, nullptr),
                                   {ray, ray_dx, ray_dy,
                                    make_node(Ist::VARIABLE_ID, "options", "Trace_options"),
                                    make_node(Ist::STRING_LITERAL, "result", "String"),
                                    make_node(Ist::VARIABLE_ID, "result", "Color")}));
    // Four zeros give the result a defined value, which is returned if the trace writes nothing to
    // it.
    float zeros[4] = {0, 0, 0, 0};
    St_node* body = with_children(
        make_node(Ist::BLOCK, nullptr, nullptr),
        {create_ast_declaration("Color", "result", create_ast_constructor(zeros, 4, "float4")),
         create_ast_declaration("Trace_options", "options", nullptr),
         with_children(make_node(Ist::EXPRESSION_STATEMENT, nullptr, nullptr),
                       {with_children(make_node(Ist::SELECTION_EXPRESSION, nullptr, "void"),
                                      {make_node(Ist::VARIABLE_ID, "options", "Trace_options"),
                                       with_children(make_node(Ist::METHOD_CALL, "set_ray_type", nullptr),
                                                     {with_children(make_node(Ist::CALL_ARGUMENTS, nullptr, nullptr),
                                                                    {make_node(Ist::STRING_LITERAL, "environment", "String")})})})}),
         with_children(make_node(Ist::EXPRESSION_STATEMENT, nullptr, nullptr), {trace}),
         with_children(make_node(Ist::RETURN_STATEMENT, nullptr, nullptr),
                       {make_node(Ist::VARIABLE_ID, "result", "Color")})});
    St_node* definition = with_children(make_node(Ist::FUNCTION_DEFINITION, nullptr, nullptr), {head, body});
    add_generated_function(definition, shader);
}

// Adds the parameterless function that makes the options for an environment ray, unless the shader
// or the unit defines it already. True means that it was added by this call; several rewritten
// calls share the one function.
bool Tree_traverser_semantic_pass::create_trace_options_fcn(Compilation_unit::Shader_decl* shader)
{
    static const char* const NAME = "__kvd_get_trace_options";
    if (is_defined_decl(NAME, 0, shader))
        return false;
    St_node* head = with_children(
        make_node(Ist::FUNCTION_DECLARATION, nullptr, "Trace_options"),
        {make_node(Ist::SIMPLE_TYPE, "Trace_options", nullptr),
         with_children(make_node(Ist::FUNCTION_DECLARATOR, nullptr, nullptr),
                       {make_node(Ist::IDENTIFIER, NAME, nullptr)})});
    St_node* body = with_children(
        make_node(Ist::BLOCK, nullptr, nullptr),
        {create_ast_declaration("Trace_options", "options", nullptr),
         with_children(make_node(Ist::EXPRESSION_STATEMENT, nullptr, nullptr),
                       {with_children(make_node(Ist::SELECTION_EXPRESSION, nullptr, "void"),
                                      {make_node(Ist::VARIABLE_ID, "options", "Trace_options"),
                                       with_children(make_node(Ist::METHOD_CALL, "set_ray_type", nullptr),
                                                     {with_children(make_node(Ist::CALL_ARGUMENTS, nullptr, nullptr),
                                                                    {make_node(Ist::STRING_LITERAL, "environment", "String")})})})}),
         with_children(make_node(Ist::RETURN_STATEMENT, nullptr, nullptr),
                       {make_node(Ist::VARIABLE_ID, "options", "Trace_options")})});
    add_generated_function(with_children(make_node(Ist::FUNCTION_DEFINITION, nullptr, nullptr), {head, body}),
                           shader);
    return true;
}

// Rewrites a call of a deprecated state function in place, so the parent's link to the node stays
// valid, and adds the generated function it needs. The arguments are checked before anything is
// changed, so a reported call stays as it was. True means rewritten; false covers both an error
// and a node that needs no change.
bool Tree_traverser_semantic_pass::handle_deprecated_functions(St_node* node,
                                                               Compilation_unit::Shader_decl* shader)
{
    if (!node || node->get_node_type() != Ist::STATE_FUNCTION_REFERENCE || !mod_syntax_tree)
        return false;
    // Kept in a local because the rewriting replaces the node's data, which holds the id.
    const int id = id_of(node);
    const char* name = mod_syntax_tree->get_state_function_name(id);
    St_node* arguments = node->get_child(Ist::CALL_ARGUMENTS);
    const int n = arguments ? arguments->get_child_count() : 0;
    // Positions count from 1, as in the messages, while children count from 0. A position past the
    // end gives null.
    auto argument_type = [&](int position) {
        const St_node* argument = arguments ? arguments->get_child(position - 1) : nullptr;
        return argument ? type_at(argument->get_user_value()) : nullptr;
    };
    // The name/value pairs that follow the fixed arguments: each name a string.
    auto names_are_strings = [&](int first) {
        // Names stand at every second position: with first = 5 and n = 8, positions 5 and 7 are
        // checked.
        for (int position = first; position <= n; position += 2)
            if (!is_string(argument_type(position))) {
                report(node, Compiler_error::CALL_ARGUMENT, name, position);
                return false;
            }
        return true;
    };
    switch (id) {
    case FUNC_TRACE_IMMEDIATE:
        // Three rays and the options, then pairs: 4, 6, 8 and so on are valid, while 3 and 5 are
        // refused.
        if (n < 4 || n % 2 != 0) {
            report(node, Compiler_error::CALL_ARGUMENT_COUNT, name);
            return false;
        }
        for (int position = 1; position <= 4; ++position) {
            const VSDK::IType* type = argument_type(position);
            if (position < 4 ? !is_ray(type) : !is_trace_options(type)) {
                report(node, Compiler_error::CALL_ARGUMENT, name, position);
                return false;
            }
        }
        if (!names_are_strings(5))
            return false;
        // The arguments already have the order FUNC_TRACE takes, so changing the id is enough.
        set_id(node, FUNC_TRACE);
        return true;
    case FUNC_TRACE_ENVIRONMENT: {
        // One ray, or three rays followed by pairs: 1, 3, 5, 7 and so on. An even count can be
        // neither.
        if (n % 2 == 0) {
            report(node, Compiler_error::CALL_ARGUMENT_COUNT, name);
            return false;
        }
        for (int position = 1; position <= (n > 1 ? 3 : 1); ++position)
            if (!is_ray(argument_type(position))) {
                report(node, Compiler_error::CALL_ARGUMENT, name, position);
                return false;
            }
        if (!names_are_strings(4))
            return false;
        // With pairs the call itself becomes a trace. It lacks only the options, which are
        // inserted as the fourth argument: (a, b, c, "n", v) becomes (a, b, c, options call, "n",
        // v), which is 6 arguments.
        if (n >= 5) {
            create_trace_options_fcn(shader);
            const int ray = add_inst_type("Ray");
            St_node* last = nullptr;
            for (int k = 0; k < 3; ++k) {
                St_node* old = arguments->get_child(k);
                // Each ray is rebuilt with its data, position and children and is given the type
                // Ray.
                St_node* fresh = new St_node(old->get_node_type(), old->get_file());
                fresh->set_data(static_cast<const char*>(old->get_data()), old->get_data_size());
                fresh->set_line(old->get_line());
                fresh->set_start_offset(old->get_start_offset());
                fresh->set_end_offset(old->get_end_offset());
                // The children move over before the old node is deleted, as delete_tree would
                // otherwise take them along.
                fresh->acquire_children(old);
                fresh->set_user_value(ray);
                arguments->replace_child(old, fresh);
                old->delete_tree();
                last = fresh;
            }
            St_node* options = new St_node(Ist::FUNCTION_CALL, node->get_file(), "__kvd_get_trace_options");
            options->set_line(node->get_line());
            options->set_user_value(add_inst_type("Trace_options"));
            // Right after the three rays.
            St_node* rest = last->get_sibling();
            // Collected first, because detaching a node while following its sibling links would
            // lose the rest of the list.
            std::vector<St_node*> tail;
            for (St_node* r = rest; r; r = r->get_sibling())
                tail.push_back(r);
            for (St_node* r : tail)
                detach(arguments, r);
            arguments->add_child(options);
            // Put back in their old order behind the options, so names and values stay paired.
            for (St_node* r : tail)
                arguments->add_child(r);
            set_id(node, FUNC_TRACE);
            return true;
        }
        // With one or three rays and no pairs the node becomes an ordinary call by name; its
        // arguments fit the generated function's parameters as they are.
        node->set_node_type(Ist::FUNCTION_CALL);
        node->set_string_data("__kvd_trace_environment");
        // Generated once for each number of rays, since the count is part of the search.
        if (!is_defined_decl("__kvd_trace_environment", n, shader))
            generate_environment_function("__kvd_trace_environment", n, shader);
        return true;
    }
    case FUNC_REFLECT_ENVIRONMENT:
    case FUNC_REFRACT_ENVIRONMENT: {
        // Both take everything from the state, so an argument is an error.
        if (n != 0) {
            report(node, Compiler_error::CALL_ARGUMENT_COUNT, name);
            return false;
        }
        const char* generated = id == FUNC_REFLECT_ENVIRONMENT ? "__kvd_reflect_environment"
                                                               : "__kvd_refract_environment";
        node->set_node_type(Ist::FUNCTION_CALL);
        node->set_string_data(generated);
        if (!is_defined_decl(generated, 0, shader))
            generate_environment_function(generated, 0, shader);
        return true;
    }
    default:
        // Other state functions are current and stay as they are.
        return false;
    }
}

} // namespace SYNTAX_TREE
} // namespace QV
