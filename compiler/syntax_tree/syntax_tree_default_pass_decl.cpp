// The statement and declaration side of the default semantic pass: variables entered into
// scopes with their types, implicit conversions of initialisers, tests, returned values and
// call arguments made explicit, and the methods of the built-in types.
#include "compiler/syntax_tree/syntax_tree_default_pass.h"
#include "compiler/syntax_tree/syntax_tree_default_pass_nodes.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

typedef VSDK::ISyntax_tree Ist;

namespace {

using PASS_NODES::equals;
using PASS_NODES::detach;

// Aliases are stripped first, so a const or uniform texture counts as a resource too. A null type
// gives false, which lets callers pass the result of type_at without checking it.
bool is_resource(const VSDK::IType* type)
{
    type = VSDK::skip_type_alias(type);
    return type && (type->is_texture() || type->is_shader() || type->is_bsdf() ||
                    type->is_particle_map() || type->is_light_profile());
}

// A new node of `value`'s kind that takes over its children, data, type and place in the
// source.
St_node* take_over(St_node* value)
{
    // The data is passed with its explicit size because it can be raw bytes, such as the 4-byte
    // function id read in enforce_state_fcn_implicits, and not just text. The user value holds the
    // index of the node's type, so the copy keeps the type already worked out for the original.
    St_node* copy = new St_node(value->get_node_type(), value->get_file());
    copy->set_data(static_cast<const char*>(value->get_data()), value->get_data_size());
    copy->set_user_value(value->get_user_value());
    copy->set_line(value->get_line());
    copy->set_start_offset(value->get_start_offset());
    copy->set_end_offset(value->get_end_offset());
    // The children move to the copy instead of being duplicated. Callers rely on this: they call
    // delete_tree on the original afterwards, and it must no longer own the subtree by then.
    copy->acquire_children(value);
    return copy;
}

// Generated nodes have no source text of their own, so they borrow the line and offsets of a real
// node, and messages about them still point at a sensible place.
void place_like(St_node* node, const St_node* where)
{
    node->set_line(where->get_line());
    node->set_start_offset(where->get_start_offset());
    node->set_end_offset(where->get_end_offset());
}

} // namespace

// Collects modifier bits from the alias layers around a type and looks through arrays to their
// elements. An alias with modifier 2 around an array whose element is an alias with modifier 4
// gives 2 | 4 = 6. The walk ends at the first type that is neither alias nor array; null gives 0.
unsigned get_type_modifiers(const VSDK::IType* type)
{
    unsigned modifiers = 0;
    while (type) {
        if (const VSDK::IType_alias* alias = type->as_alias()) {
            modifiers |= alias->get_type_modifiers();
            type = alias->get_aliased_type();
        } else if (const VSDK::IType_array* array = type->as_array()) {
            type = array->get_element_type();
        } else {
            break;
        }
    }
    return modifiers;
}

// ---------------------------------------------------------------------------------------------
// Type indexes and variables

int Tree_traverser_semantic_pass::add_inst_type(VSDK::IType* type)
{
    // A null type yields -1, the index used throughout this pass for "no type", so callers can
    // chain a failed lookup into this call.
    if (!type)
        return -1;
    Type_list& types = m_unit->get_instance_type_list();
    // Looking the type up before adding it keeps one index per type, which matters because indexes
    // are stored in nodes and compared as whole parameter sets in cast_params.
    const int index = types.lookup_index(type);
    return index >= 0 ? index : types.add(type);
}

int Tree_traverser_semantic_pass::add_inst_type(const char* name)
{
    return m_unit->add_inst_type(name);
}

// Finds or creates the type that a declaration spells out, with its array dimension if there is
// one, and returns its index or -1 when the name is unknown. The initialiser is used just to size
// an array whose dimension gives no size.
int Tree_traverser_semantic_pass::add_inst_type(St_node* type_node, St_node* array_dimension,
                                                St_node* initializer)
{
    if (!type_node)
        return -1;
    // build_type_name hands over a char array that must be freed with delete[], hence the
    // unique_ptr of char[]. It may be null, and then the node's own text goes into the report.
    std::unique_ptr<char[]> built(type_node->build_type_name());
    VSDK::IType* base = built ? m_unit->lookup_base_type(built.get(), false) : nullptr;
    if (!base) {
        report(type_node, Compiler_error::UNKNOWN_TYPE, built ? built.get() : node_text(type_node));
        return -1;
    }
    std::string name = built.get();
    int size = -1;
    if (array_dimension) {
        // A parameter's dimension was reported when its signature was collected.
        const size_t messages = m_unit->m_messages.size();
        // The lengths of both lists are remembered so that exactly the entries added by
        // get_array_size can be cut off again in quiet mode. Earlier messages stay untouched.
        const size_t errors = m_unit->m_errors.size();
        size = get_array_size(array_dimension);
        if (m_quiet_array_size) {
            m_unit->m_messages.erase(m_unit->m_messages.begin() + messages,
                                     m_unit->m_messages.end());
            m_unit->m_errors.erase(m_unit->m_errors.begin() + errors, m_unit->m_errors.end());
        }
        // An unsized array takes its length from the literal: `float a[] = {1, 2, 3}` has three
        // children, so size becomes 3 and the name "float[3]". Without a literal the size stays -1
        // and the name becomes "float[]".
        if (size < 0 && initializer)
            size = initializer->get_child_count();
        name += size < 0 ? std::string("[]") : "[" + std::to_string(size) + "]";
    }
    Type_list& types = m_unit->get_instance_type_list();
    // The lookup goes by the composed name, so a second declaration of "float[3]" returns here and
    // no new array type is requested.
    const int found = types.lookup_index(name.c_str());
    if (found >= 0)
        return found;
    if (!array_dimension)
        return types.add(base);
    VSDK::Type_array* array = size < 0 ? VSDK::Type_array::get_instance(base)
                                       : VSDK::Type_array::get_instance(base, size);
    const int index = add_inst_type(array);
    // The reference obtained from get_instance is given back once the type has been entered in the
    // list; from here on the type is reached through its index.
    array->release();
    return index;
}

// Enters a declared variable into the current scope and returns its type index, or -1 if there is
// no scope or the type is unknown. Besides its arguments it reads m_decl_flags, so the caller must
// have that set for the declaration at hand: 2 stands for const, 4 for uniform.
int Tree_traverser_semantic_pass::add_var_to_scope(const char* name, St_node* type_node,
                                                   St_node* array_dimension, St_node* initializer)
{
    if (!m_current_scope)
        return -1;
    // On a redefinition the first declaration stays in force: the error is reported and the index
    // of the existing type is returned, so the rest of the declaration is checked against that
    // type.
    if (VSDK::IType* existing = m_current_scope->lookup_var_type(name, false)) {
        report(type_node, Compiler_error::REDEFINED_VARIABLE, name);
        return add_inst_type(existing);
    }
    int index = add_inst_type(type_node, array_dimension, initializer);
    VSDK::IType* type = type_at(index);
    // A modifier is expressed by wrapping the type in an alias that keeps the type's name. For
    // `const float x` the flags are 2, and the variable gets an alias named "float" with modifier
    // 2. Comparisons elsewhere therefore call skip_type_alias first, or const float and float
    // would look different.
    if (type && (m_decl_flags & 6)) {
        const bool is_const = (m_decl_flags & 2) != 0;
        VSDK::IType* alias = VSDK::Type_alias::get_instance(type, type->get_name(), is_const ? 2 : 4);
        index = add_inst_type(alias);
        alias->release();
        type = type_at(index);
    }
    m_current_scope->add_variable(name, type);
    return index;
}

// Variant for a type that is already resolved. It does no redefinition check and applies no
// declaration flags, so the caller answers for both.
int Tree_traverser_semantic_pass::add_var_to_scope(const char* name, VSDK::IType* type)
{
    if (!m_current_scope)
        return -1;
    m_current_scope->add_variable(name, type);
    return add_inst_type(type);
}

// Makes an implicit conversion explicit by replacing child `child_index` of `parent` with a
// constructor call of the given type: `x` becomes `float3(x)`, a CONSTRUCTOR_CALL holding a
// SIMPLE_TYPE and a CALL_ARGUMENTS list. If the child or type is missing, the tree is left alone
// and false is returned. On success the old child is deleted, so callers must not use pointers to
// it afterwards.
bool Tree_traverser_semantic_pass::insert_constructor(St_node* parent, int child_index,
                                                      int type_index)
{
    St_node* child = parent ? parent->get_child(child_index) : nullptr;
    VSDK::IType* type = type_at(type_index);
    if (!child || !type)
        return false;
    St_node* type_node = new St_node(Ist::SIMPLE_TYPE, child->get_file(), type->get_name());
    place_like(type_node, child);
    // A copy goes into the new call while the original keeps its slot in the parent, because
    // replace_child needs the original still in place to find the position.
    St_node* copy = take_over(child);
    St_node* arguments = new St_node(Ist::CALL_ARGUMENTS, copy->get_file());
    place_like(arguments, copy);
    arguments->add_child(copy);
    St_node* call = new St_node(Ist::CONSTRUCTOR_CALL, copy->get_file());
    place_like(call, copy);
    // The call is typed here by hand, since the subtree below it has usually been traversed
    // already and later checks read the type from the user value.
    call->set_user_value(type_index);
    call->add_child(type_node);
    call->add_child(arguments);
    parent->replace_child(child, call);
    child->delete_tree();
    return true;
}

// Handles calls of the state functions with ids 15 to 17 that have three arguments. If the third
// is a vector of three bools or ints, it is wrapped in `float3(...)`. The result true means that
// the node is such a call with a typed third argument, not that something was converted.
bool Tree_traverser_semantic_pass::enforce_state_fcn_implicits(St_node* node)
{
    if (!node || node->get_node_type() != Ist::STATE_FUNCTION_REFERENCE ||
        node->get_data_size() != 4)
        return false;
    int id = -1;
    // The node data holds the function id as raw bytes, so it is copied out instead of being read
    // through a cast pointer, which could be misaligned. The size test above guarantees that 4
    // bytes are there.
    std::memcpy(&id, node->get_data(), 4);
    if (id < 15 || id > 17)
        return false;
    St_node* arguments = node->get_first_child();
    if (!arguments || arguments->get_node_type() != Ist::CALL_ARGUMENTS ||
        arguments->get_child_count() != 3)
        return false;
    const St_node* third = arguments->get_child(2);
    // An argument whose type is still unknown cannot be judged, so the call is left as it is.
    if (third->get_user_value() == -1)
        return false;
    const VSDK::IType* type = VSDK::skip_type_alias(type_at(third->get_user_value()));
    if (type && type->is_vector() && type->as_vector()->get_size() == 3 &&
        (type->as_vector()->get_element_type()->is_boolean() ||
         type->as_vector()->get_element_type()->is_integer()))
        insert_constructor(arguments, 2, add_inst_type("float3"));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Statements and declarations

void Tree_traverser_semantic_pass::traverse_misc(St_node* node)
{
    switch (node->get_node_type()) {
    case Ist::INIT_IDENTIFIER:
        traverse_declarator(node);
        return;
    case Ist::FUNCTION_DECLARATION:
        // Parameters and body are entered just when m_function_node is set; otherwise the
        // declaration is passed over here.
        if (m_function_node)
            traverse_children(node);
        return;
    case Ist::PARAMETER_DECLARATION: {
        St_node* type_node = make_type_reference_explicit(node, m_current_shader);
        // The quiet flag covers this one call: add_inst_type then drops whatever get_array_size
        // reports. It has to be cleared right after, or errors in the dimensions of ordinary
        // variables would vanish as well.
        m_quiet_array_size = true;
        node->set_user_value(add_var_to_scope(node_text(node), type_node,
                                              node->get_child(Ist::ARRAY_DIMENSION), nullptr));
        m_quiet_array_size = false;
        return;
    }
    case Ist::VARIABLE_DECLARATION:
        traverse_variable_declaration(node);
        return;
    case Ist::CONDITIONAL_STATEMENT:
    case Ist::DO_WHILE_LOOP:
    case Ist::WHILE_LOOP:
        // The children go first because convert_resource_test reads the type that the traversal
        // leaves in the test's user value.
        traverse_children(node);
        convert_resource_test(node);
        return;
    case Ist::CONDITION:
        traverse_condition(node);
        return;
    case Ist::FOR_LOOP:
        traverse_for_loop(node);
        return;
    case Ist::FOREACH_LOOP:
        traverse_foreach_loop(node);
        return;
    case Ist::RETURN_STATEMENT:
        traverse_return(node);
        return;
    case Ist::BREAK_STATEMENT:
    case Ist::CONTINUE_STATEMENT:
        return;
    case Ist::ANNOTATION_BLOCK:
        // Just the argument lists of the annotations are traversed; the annotation nodes
        // themselves are not handed to the pass.
        for (St_node* annotation = node->get_first_child(); annotation;
             annotation = annotation->get_sibling())
            traverse_children(annotation->get_child(Ist::CALL_ARGUMENTS));
        return;
    default:
        traverse_children(node);
        return;
    }
}

// A resource used as a test is turned into an explicit bool: `if (tex)` becomes `if (bool(tex))`.
// The test is taken to be the statement's first child, and its type must already be set.
void Tree_traverser_semantic_pass::convert_resource_test(St_node* statement)
{
    const St_node* test = statement->get_first_child();
    if (test && is_resource(type_at(test->get_user_value())))
        insert_constructor(statement, 0, add_inst_type("bool"));
}

// Processes one declared name: its initialiser is resolved, the variable is entered in the scope,
// and the initialiser is converted to the declared type. Both spellings, `float3 a(1, 2, 3)` and
// `float3 a = value`, end up with the initialiser as first child. It relies on m_decl_type_node
// and m_decl_flags, which traverse_variable_declaration sets beforehand.
void Tree_traverser_semantic_pass::traverse_declarator(St_node* node)
{
    const char* name = node_text(node);
    // The argument form is rewritten as a constructor call, so `float3 a(1, 2, 3)` becomes `float3
    // a = float3(1, 2, 3)`. The external name and the annotations are taken off first; a child
    // that remains after that, such as an array dimension, means the rewrite does not apply.
    if (St_node* arguments = node->get_child(Ist::CALL_ARGUMENTS)) {
        detach(node, arguments);
        St_node* external = node->get_child(Ist::EXTERNAL_NAME);
        detach(node, external);
        St_node* annotations = node->get_child(Ist::ANNOTATION_BLOCK);
        detach(node, annotations);
        if (!node->get_first_child() && m_decl_type_node) {
            St_node* call = new St_node(Ist::CONSTRUCTOR_CALL, node->get_file());
            place_like(call, node);
            // Several declarators can share one declaration and each tree owns its children, so
            // the type node is copied instead of moved.
            call->add_child(m_decl_type_node->copy(true));
            call->add_child(arguments);
            node->add_child(call);
        } else {
            // An array declarator takes no argument list.
            arguments->delete_tree();
        }
        // Annotations and external name are put back behind the initialiser, in this order,
        // because the code below and cast_var_initializer look for the initialiser in first place.
        if (annotations)
            node->add_child(annotations);
        if (external)
            node->add_child(external);
        // The initialiser is traversed before the variable is entered, so in `float a = a` the
        // right-hand name cannot resolve to the variable being declared.
        traverse_children(node);
        m_var_name = name;
        m_var_type_index = add_var_to_scope(name, m_decl_type_node,
                                            node->get_child(Ist::ARRAY_DIMENSION),
                                            node->get_child(Ist::ARRAY_LITERAL));
    } else {
        traverse_children(node);
        m_var_name = name;
        m_var_type_index = add_var_to_scope(name, m_decl_type_node,
                                            node->get_child(Ist::ARRAY_DIMENSION),
                                            node->get_child(Ist::ARRAY_LITERAL));
        St_node* first = node->get_first_child();
        if (!node->get_child(Ist::ARRAY_DIMENSION) && first &&
            first->get_node_type() != Ist::ANNOTATION_BLOCK &&
            first->get_node_type() != Ist::EXTERNAL_NAME && first->get_user_value() >= 0 &&
            m_decl_type_node) {
            const VSDK::IType* declared = VSDK::skip_type_alias(type_at(m_var_type_index));
            const VSDK::IType* given = VSDK::skip_type_alias(type_at(first->get_user_value()));
            // The types are compared as pointers with aliases removed, so `const float a = 1.0`
            // needs no wrapping while `float a = 1` becomes `float a = float(1)`. String values
            // are left out here and go on to cast_var_initializer, which asks test_conversion
            // about them.
            if (declared && given && declared != given && !given->is_string()) {
                St_node* external = node->get_child(Ist::EXTERNAL_NAME);
                detach(node, external);
                St_node* annotations = node->get_child(Ist::ANNOTATION_BLOCK);
                detach(node, annotations);
                detach(node, first);
                St_node* arguments = new St_node(Ist::CALL_ARGUMENTS, node->get_file());
                place_like(arguments, node);
                arguments->add_child(first);
                St_node* call = new St_node(Ist::CONSTRUCTOR_CALL, node->get_file());
                place_like(call, node);
                // The children have been traversed by now, so the new call gets its type directly.
                // It also makes the later cast_var_initializer see equal types and not wrap the
                // value a second time.
                call->set_user_value(m_var_type_index);
                call->add_child(m_decl_type_node->copy(true));
                call->add_child(arguments);
                node->insert_child(call);
                if (annotations)
                    node->add_child(annotations);
                if (external)
                    node->add_child(external);
            }
        }
    }
    // This must come before cast_var_initializer, which reads the declared type from the
    // declarator's user value. The resets below must come after it, since its error message uses
    // m_var_name.
    node->set_user_value(m_var_type_index);
    const St_node* first = node->get_first_child();
    if (first && first->get_node_type() != Ist::ARRAY_DIMENSION &&
        first->get_node_type() != Ist::ANNOTATION_BLOCK &&
        first->get_node_type() != Ist::EXTERNAL_NAME)
        cast_var_initializer(node);
    m_var_type_index = -1;
    m_var_name = nullptr;
}

// Sets up the type node and modifier flags shared by the declarators of one declaration, traverses
// them, and restores the former state. A non-null m_decl_type_node on entry means that another
// declaration is still open.
void Tree_traverser_semantic_pass::traverse_variable_declaration(St_node* node)
{
    if (m_decl_type_node)
        report(node, Compiler_error::NESTED_DECLARATION, nullptr);
    St_node* specifiers = node->get_child(Ist::VARIABLE_SPECIFIERS);
    St_node* saved_type = m_decl_type_node;
    const int saved_flags = m_decl_flags;
    m_decl_type_node = make_type_reference_explicit(specifiers, m_current_shader);
    m_decl_flags = 0;
    for (const St_node* child = specifiers ? specifiers->get_first_child() : nullptr; child;
         child = child->get_sibling()) {
        const char* data = node_text(child);
        if (child->get_node_type() == Ist::TYPE_MODIFIER && equals(data, "const"))
            m_decl_flags |= 2;
        else if (child->get_node_type() == Ist::TYPE_MODIFIER && equals(data, "uniform"))
            m_decl_flags |= 4;
        else if (equals(m_block_kind, "member"))
            m_decl_flags |= 4;
    }
    traverse_children(node);
    // A nested declaration was reported; the outer one goes on with its own type.
    m_decl_type_node = saved_type;
    // After the outermost declaration the flags return to 0. Parameters also go through
    // add_var_to_scope, and leftover bits would make them const or uniform.
    m_decl_flags = saved_type ? saved_flags : 0;
}

// A condition may declare a variable or be a plain expression; without a type node it is the
// latter and is just traversed.
void Tree_traverser_semantic_pass::traverse_condition(St_node* node)
{
    St_node* type_node = make_type_reference_explicit(node, m_current_shader);
    if (!type_node) {
        traverse_children(node);
        return;
    }
    St_node* saved_type = m_decl_type_node;
    m_decl_type_node = type_node;
    St_node* identifier = node->get_child(Ist::IDENTIFIER);
    const char* name = node_text(identifier);
    m_var_name = name;
    // Unlike in traverse_declarator, the name is entered before the children are visited, because
    // the identifier is itself one of those children and has to be found in the scope.
    m_var_type_index = add_var_to_scope(name, type_node, nullptr, nullptr);
    if (identifier)
        identifier->set_user_value(m_var_type_index);
    traverse_children(node);
    m_var_type_index = -1;
    m_var_name = nullptr;
    m_decl_type_node = saved_type;
    m_decl_flags = 0;
}

// The loop gets its own scope, so a variable declared in its head disappears with pop_scope. The
// children are traversed first, and then the types they received decide whether the initial value
// and the test need a conversion.
void Tree_traverser_semantic_pass::traverse_for_loop(St_node* node)
{
    push_scope();
    traverse_children(node);
    St_node* init = node->get_child(Ist::FOR_INIT);
    St_node* condition = init ? init->get_child(Ist::CONDITION) : nullptr;
    if (condition && equals(node_text(condition), "declaration")) {
        // In the "declaration" form, child 1 is the variable and child 2 its initial value. For
        // `for (float x = 0; ...)` the value is int and the variable float, so child 2 becomes
        // `float(0)`. A value that cannot be converted is left unchanged and is not reported here.
        const St_node* declared = condition->get_child(1);
        const St_node* value = condition->get_child(2);
        const VSDK::IType* v = declared ? type_at(declared->get_user_value()) : nullptr;
        const VSDK::IType* e = value ? type_at(value->get_user_value()) : nullptr;
        if (v && e && m_unit->get_instance_type_list().test_conversion(e, v) && !e->equals(v))
            insert_constructor(condition, 2, declared->get_user_value());
    }
    St_node* test_part = node->get_child(Ist::FOR_CONDITION);
    const St_node* test = test_part ? test_part->get_first_child() : nullptr;
    // An empty test, as in `for (;;)`, has no child and needs no conversion.
    if (test) {
        const VSDK::IType* type = VSDK::skip_type_alias(type_at(test->get_user_value()));
        // The rule is narrower than in convert_resource_test: a texture is wrapped in `bool(...)`,
        // other resources just when their type is also a struct.
        if (type && (type->is_texture() || (type->is_struct() && is_resource(type))))
            insert_constructor(test_part, 0, add_inst_type("bool"));
    }
    pop_scope();
}

// Tags the loop with "light" or "sample" according to the type of its first child, the iterator,
// which is known once the children have been traversed. Outside a shader, or for another type, the
// loop stays untagged.
void Tree_traverser_semantic_pass::traverse_foreach_loop(St_node* node)
{
    traverse_children(node);
    const St_node* control = node->get_first_child();
    if (!m_current_shader || !control)
        return;
    const VSDK::IType* type = VSDK::skip_type_alias(type_at(control->get_user_value()));
    if (!type || !type->is_struct())
        return;
    if (type->is_light_iterator()) {
        // The last usage flag marks a shader that loops over its lights.
        m_current_shader->state_variable_usage[Compilation_unit::STATE_LIGHTS] = true;
        node->set_string_data("light");
    }
    else if (type->is_sample_iterator())
        node->set_string_data("sample");
}

// Converts a returned value to the function's result type: `return 1;` in a float function becomes
// `return float(1);`. Nothing happens for void functions, a bare return or a value without a type.
// If no conversion exists, the statement stays as it is and no message is issued here.
void Tree_traverser_semantic_pass::traverse_return(St_node* node)
{
    VSDK::IType* result = type_at(m_return_type_index);
    traverse_children(node);
    if (!result)
        return;
    result = VSDK::skip_type_alias(result);
    if (!result || result->is_void())
        return;
    const St_node* value = node->get_first_child();
    if (!value || value->get_user_value() < 0)
        return;
    const VSDK::IType* given = VSDK::skip_type_alias(type_at(value->get_user_value()));
    if (given && !given->equals(result) &&
        m_unit->get_instance_type_list().test_conversion(given, result))
        insert_constructor(node, 0, m_return_type_index);
}

// ---------------------------------------------------------------------------------------------
// Conversions of arguments and initialisers

bool Tree_traverser_semantic_pass::is_ray(const VSDK::IType* type) const
{
    type = VSDK::skip_type_alias(type);
    return type && type->is_ray();
}

bool Tree_traverser_semantic_pass::is_trace_options(const VSDK::IType* type) const
{
    type = VSDK::skip_type_alias(type);
    return type && type->is_trace_options();
}

bool Tree_traverser_semantic_pass::is_string(const VSDK::IType* type) const
{
    type = VSDK::skip_type_alias(type);
    return type && type->is_string();
}

// Wraps call arguments in constructor calls where the chosen overload needs another type. `actual`
// and `formal` hold type indexes by position, and `qualifiers` says which parameters are passed by
// reference. Returns true if at least one argument was wrapped; differing counts or identical sets
// return false at once.
bool Tree_traverser_semantic_pass::cast_params(St_node* arguments, const Parameter_set& actual,
                                               const Parameter_set& formal,
                                               const Parameter_set_qualifiers& qualifiers)
{
    if (!arguments || !arguments->get_first_child() ||
        static_cast<int>(actual.size()) != arguments->get_child_count() || actual == formal)
        return false;
    bool wrapped = false;
    St_node* child = arguments->get_first_child();
    for (size_t i = 0; i < actual.size() && child; ++i) {
        // Arguments beyond the formal list, as a variadic method allows, get index -1 and are not
        // matched against a parameter type.
        const int formal_index = i < formal.size() ? formal[i] : -1;
        VSDK::IType* a = type_at(actual[i]);
        VSDK::IType* f = type_at(formal_index);
        // By-reference arguments keep their form, because a constructor call would yield a
        // temporary and the callee's result would not reach the variable. The test is for 1 or
        // more since placeholder parameters carry negative qualifiers.
        const bool by_reference = i < qualifiers.size() && qualifiers[i] >= 1;
        if (a && f && !by_reference && !can_assign_param(f, a)) {
            St_node* type_node = new St_node(Ist::SIMPLE_TYPE, arguments->get_file(), f->get_name());
            place_like(type_node, arguments);
            St_node* copy = take_over(child);
            copy->set_file(arguments->get_file());
            // The generated nodes and the copied argument take the file and position of the
            // argument list, not of the single argument, so a message about the conversion points
            // at the call's arguments.
            place_like(copy, arguments);
            copy->set_user_value(actual[i]);
            St_node* list = new St_node(Ist::CALL_ARGUMENTS, arguments->get_file());
            place_like(list, arguments);
            list->add_child(copy);
            St_node* call = new St_node(Ist::CONSTRUCTOR_CALL, arguments->get_file());
            place_like(call, arguments);
            call->set_user_value(formal_index);
            call->add_child(type_node);
            call->add_child(list);
            arguments->replace_child(child, call);
            child->delete_tree();
            // The old argument is gone, so the walk continues from the call that took its place;
            // its sibling is the next argument.
            child = call;
            wrapped = true;
        }
        child = child->get_sibling();
    }
    return wrapped;
}

// Converts a declarator's initialiser to the declared type, element by element for an array
// literal. The declarator's user value must already hold the declared type. For `float a[2] = {1,
// 2.0}` element 0 is int and becomes `float(1)`, while element 1 matches and stays. Returns
// whether something was converted.
bool Tree_traverser_semantic_pass::cast_var_initializer(St_node* declarator)
{
    St_node* first = declarator ? declarator->get_first_child() : nullptr;
    if (!first || first->get_node_type() == Ist::ARRAY_DIMENSION ||
        first->get_node_type() == Ist::ANNOTATION_BLOCK ||
        first->get_node_type() == Ist::EXTERNAL_NAME)
        return false;
    St_node* list = first->get_node_type() == Ist::ARRAY_LITERAL ? first : nullptr;
    St_node* value = list ? list->get_first_child() : first;
    const int declared_index = declarator->get_user_value();
    const VSDK::IType* target = type_at(declared_index);
    if (!target)
        return false;
    int conversion_index = declared_index;
    // An array initialised by something other than a literal has no elements to wrap here and is
    // left alone.
    if (VSDK::skip_type_alias(target)->is_array() && !list)
        return false;
    if (!value)
        return false;
    const Type_list& types = m_unit->get_instance_type_list();
    bool converted = false;
    // Every element is examined, also after one that needed nothing.
    for (int position = 0; value; ++position) {
        // The sibling is fetched first because insert_constructor deletes `value` when it wraps
        // it.
        St_node* next = value->get_sibling();
        const VSDK::IType* given = type_at(value->get_user_value());
        // An element without a type ends the walk; conversions made up to that point stay and are
        // reflected in the result.
        if (!given)
            return converted;
        given = VSDK::skip_type_alias(given);
        const VSDK::IType* skipped = VSDK::skip_type_alias(target);
        // On the first element the target changes from the array to its element type, and the
        // conversion index with it, so the following elements are compared with the element type.
        // The literal itself receives the type of the whole array.
        if (list && skipped->is_array()) {
            list->set_user_value(declared_index);
            target = VSDK::skip_type_alias(skipped->as_array()->get_element_type());
            conversion_index = types.lookup_index(target);
            skipped = target;
        }
        if (types.test_conversion(given, skipped) && !given->equals(skipped)) {
            insert_constructor(list ? list : declarator, position, conversion_index);
            converted = true;
        } else if (list && !given->equals(skipped)) {
            // Textures, light profiles and particle maps may be given by a string literal inside
            // an array, so this mismatch is accepted. Other elements that cannot be converted are
            // reported with the variable's name and a position counted from 0.
            const bool named_by_string =
                value->get_node_type() == Ist::STRING_LITERAL &&
                (skipped->is_texture() || skipped->is_light_profile() || skipped->is_particle_map());
            if (!named_by_string)
                report(list, Compiler_error::ARRAY_INIT_ELEMENT_TYPE, m_var_name, position);
        }
        value = next;
    }
    return converted;
}

// ---------------------------------------------------------------------------------------------
// Methods of the built-in types

namespace {

// Types in which a light or shader parameter can be fetched. Each of the 23 names yields one
// overload of get_light_parameter and one of get_shader_parameter, so adding a name here extends
// both.
const char* const VALUE_TYPES[] = {"float",    "String",   "bool",     "int",      "Color",
                                   "float2",   "float3",   "float4",   "int2",     "int3",
                                   "int4",     "bool2",    "bool3",    "bool4",    "float2x2",
                                   "float2x3", "float3x2", "float3x3", "float3x4", "float4x3",
                                   "float4x4", "float4x2", "float2x4"};

// One overload of a built-in method. Optional trailing arguments are expressed as separate rows,
// as with the two forms of set_cone.
struct Method_row {
    const char* type;
    const char* method;
    const char* result;
    // Parameter type names; "any" and "..." are the placeholders, a leading '&' marks "out".
    const char* parameters[5];
};

const Method_row METHODS_BEFORE_LIGHTS[] = {
    {"Occlusion_options", "set_cone", "void", {"float3", "float", "float"}},
    {"Occlusion_options", "set_cone", "void", {"float3", "float"}},
    {"Occlusion_options", "set_near", "void", {"float"}},
    {"Occlusion_options", "set_far", "void", {"float"}},
    {"Occlusion_options", "set_importance", "void", {"float"}},
    {"Sample_iterator", "sample", "float", {}},
    {"Sample_iterator", "sample2", "float2", {}},
    {"Sample_iterator", "sample3", "float3", {}},
    {"Sample_iterator", "sample4", "float4", {}},
};

const Method_row METHODS_AFTER_LIGHTS[] = {
    {"Light_iterator_options", "set_categories", "void", {"String", "..."}},
    {"Light_iterator_options", "set_shadows", "void", {"bool"}},
    {"Light_iterator_options", "set_cone", "void", {"float3", "float"}},
    {"Trace_options", "set_near", "void", {"float"}},
    {"Trace_options", "set_far", "void", {"float"}},
    {"Trace_options", "set_ray_type", "void", {"String"}},
    {"Trace_options", "set_ray_dispersal_group", "void", {"String"}},
    {"Trace_options", "set_importance", "void", {"float"}},
    {"Trace_options", "set_importance", "void", {"Color"}},
    {"Trace_options", "enable_environment", "void", {"bool"}},
    {"Trace_options", "set_data", "void", {"String", "any"}},
    {"Trace_options", "set_ray_data", "void", {"String", "any"}},
};

const Method_row METHODS_AFTER_SAMPLERS[] = {
    {"Irradiance_options", "set_cone", "void", {"float3", "float", "float"}},
    {"Irradiance_options", "set_cone", "void", {"float3", "float"}},
    {"Irradiance_options", "set_near", "void", {"float"}},
    {"Irradiance_options", "set_far", "void", {"float"}},
    {"Irradiance_options", "set_importance", "void", {"float"}},
    {"Light_profile", "lookup", "Spectrum", {}},
    {"Light_profile", "lookup", "Spectrum", {"String"}},
    {"Light_profile", "lookup", "Spectrum", {"float", "float"}},
    {"Light_profile", "lookup", "Spectrum", {"float", "float", "String"}},
    {"Shader", "call", "bool", {"String", "..."}},
    {"Particle_map", "lookup", "bool", {"Particle_map_options", "float3", "String", "..."}},
    {"Particle_map", "lookup", "bool", {"Particle_map_options", "float4", "String", "..."}},
    {"Particle_map", "lookup", "bool", {"Particle_map_options", "float3", "float3", "String", "..."}},
    {"Particle_map", "lookup", "bool", {"Particle_map_options", "float4", "float3", "String", "..."}},
    {"Particle_map", "search", "void", {"Particle_map_options", "float3", "..."}},
    {"Particle_map", "search", "void", {"Particle_map_options", "float4", "..."}},
    {"Particle_map", "search", "void", {"Particle_map_options", "float3", "float3", "..."}},
    {"Particle_map", "search", "void", {"Particle_map_options", "float4", "float3", "..."}},
    {"Particle_map_options", "set_maximum_distance", "void", {"float"}},
    {"Particle_map_options", "set_maximum_angle", "void", {"float"}},
    {"Particle_map_options", "set_maximum_points", "void", {"int"}},
    {"Particle_map_options", "set_search_volume", "void", {"float3", "float3"}},
    {"Particle_map_options", "set_search_volume", "void", {"float4", "float4"}},
};

// Filled once per process; every later pass only reads it.
const std::vector<const char*>& value_types()
{
    static std::once_flag once;
    static std::vector<const char*> names;
    std::call_once(once, [] { names.assign(std::begin(VALUE_TYPES), std::end(VALUE_TYPES)); });
    return names;
}

} // namespace

// Registers the methods of the built-in types in the current scope, which must exist, or nothing
// is done. The tables are worked through in order, with the Light_iterator getters and the texture
// sampler lookups in between, because those two groups are generated from lists and not written
// out as rows.
void Tree_traverser_semantic_pass::add_builtin_type_methods_to_scope()
{
    if (!m_current_scope)
        return;
    // These types are entered in the instance list ahead of the methods, so they have an index
    // even if no signature below mentions them.
    for (const char* name : {"String", "void", "float", "int", "bool", "Ray", "float2", "float3",
                             "float4", "Color", "Spectrum", "Light_iterator",
                             "Light_iterator_options", "Particle_map_options"})
        add_inst_type(name);
    auto add_row = [&](const Method_row& row) {
        Parameter_set parameters;
        Parameter_set_qualifiers qualifiers;
        // The loop is bounded by the array as well as by the null entry, which the rows with five
        // parameters depend on.
        for (const char* parameter : row.parameters) {
            if (!parameter)
                break;
            int index;
            if (std::strcmp(parameter, "any") == 0)
                index = Parameter_set::ANY_TYPE;
            else if (std::strcmp(parameter, "...") == 0)
                index = Parameter_set::VARIADIC;
            else
                index = add_inst_type(parameter);
            parameters.append(index);
            // A placeholder repeats its negative index as qualifier; ordinary parameters get 0,
            // meaning passed by value. An unknown type name has index -1 and therefore also gets
            // 0.
            qualifiers.append(index < -1 ? index : 0);
        }
        m_current_scope->add_method(row.type, row.method, add_inst_type(row.result), parameters,
                                    qualifiers);
    };
    for (const Method_row& row : METHODS_BEFORE_LIGHTS)
        add_row(row);
    const int text = add_inst_type("String");
    const int truth = add_inst_type("bool");
    for (const char* value : value_types()) {
        Parameter_set parameters;
        parameters.append(text);
        parameters.append(add_inst_type(value));
        Parameter_set_qualifiers qualifiers;
        qualifiers.append(0);
        // The second parameter receives the fetched value, so it is marked 1. cast_params leaves
        // such arguments unwrapped, and that is why there is one overload per value type instead
        // of a conversion.
        qualifiers.append(1);
        m_current_scope->add_method("Light_iterator", "get_light_parameter", truth, parameters,
                                    qualifiers);
        m_current_scope->add_method("Light_iterator", "get_shader_parameter", truth, parameters,
                                    qualifiers);
    }
    for (const Method_row& row : METHODS_AFTER_LIGHTS)
        add_row(row);
    // Sampler types come from the module's syntax tree; without one, no sampler lookups are
    // registered and the remaining tables are still processed.
    if (mod_syntax_tree)
        for (unsigned k = 0; k < mod_syntax_tree->get_texture_sampler_type_count(); ++k) {
            const int coordinate = add_inst_type(mod_syntax_tree->get_texture_sampler_coord_type(k));
            const int result = add_inst_type(mod_syntax_tree->get_texture_sampler_result_type(k));
            // The sampler and its texture type appear in no parameter list here, so they are
            // entered in the type list separately.
            add_inst_type(mod_syntax_tree->get_texture_sampler_name(k));
            add_inst_type(mod_syntax_tree->get_texture_sampler_texture_type(k));
            const char* sampler = mod_syntax_tree->get_texture_sampler_name(k);
            Parameter_set one;
            one.append(coordinate);
            Parameter_set_qualifiers one_plain;
            one_plain.append(0);
            m_current_scope->add_method(sampler, "lookup", result, one, one_plain);
            // The second lookup overload takes three arguments of the coordinate type, passed by
            // value like the single one, and has the same result type.
            Parameter_set three;
            Parameter_set_qualifiers three_plain;
            for (int c = 0; c < 3; ++c) {
                three.append(coordinate);
                three_plain.append(0);
            }
            m_current_scope->add_method(sampler, "lookup", result, three, three_plain);
        }
    for (const Method_row& row : METHODS_AFTER_SAMPLERS)
        add_row(row);
}

} // namespace SYNTAX_TREE
} // namespace QV
