/*
 * Builds test units from Korvid text: the text is parsed, collected by the prepass and typed, and
 * then, depending on the entry point, gets its environment and checks. Typer records each result
 * as an index into the unit's instance type list, kept in the node's user value, with -1 for an
 * unknown type. It first types the function heads, then walks globals and shaders, keeping visible
 * names on a stack that is cut back at the end of each scope. Checked_units owns one standard
 * unit, typed without a standard of its own, and imports it into each unit it makes; typing comes
 * before environment building, and that before the checks.
 */
#include "compiler/syntax_tree/testing/checked_unit.h"

#include "base/log/log.h"
#include "compiler/driver/mod_compiler.h"
#include "compiler/front12/front12.h"
#include "compiler/syntax_tree/syntax_tree_default_pass.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_module_passes.h"
#include "compiler/syntax_tree/syntax_tree_rules.h"
#include "compiler/syntax_tree/syntax_tree_shader_decl.h"
#include "compiler/vsdk/types.h"

#include <cstring>
#include <map>
#include <memory>

namespace QV {
namespace SYNTAX_TREE {
namespace TESTING {

typedef VSDK::ISyntax_tree Ist;
using VSDK::IType;

// A message without a string still gives an entry, an empty one, so the result has as many
// elements as the unit has messages and the positions agree.
std::vector<std::string> message_texts(const Compilation_unit& unit)
{
    std::vector<std::string> texts;
    for (const Compiler_error& error : unit.get_messages()) {
        std::unique_ptr<char[]> text(error.get_error_string());
        texts.push_back(text ? text.get() : "");
    }
    return texts;
}

namespace {

// Null equals nothing, not even another null, so the result of node_text can be passed in without
// a check.
bool equals(const char* a, const char* b)
{
    return a && b && std::strcmp(a, b) == 0;
}

// Deeper trees are left untyped: the walks they feed report them.
struct Depth_guard {
    // Counts one level for the lifetime of the guard. The destructor undoes it on each return
    // path, which matters because walk and expression return from the middle of their switches.
    explicit Depth_guard(int* depth) : m_depth(depth) { ++*m_depth; }
    ~Depth_guard() { --*m_depth; }
    int* m_depth;
};

// Types one unit in one run. Besides writing user values it rewrites the tree: names become enum
// or state references, calls become constructor calls, and int values gain explicit conversions.
class Typer {
public:
    Typer(Compilation_unit* unit, const Compilation_unit* standard)
        : m_unit(unit), m_standard(standard)
    {
    }

    void run();

private:
    // Finds a type by pointer identity in a linear search and adds it when it is absent, so two
    // equal type objects at different addresses do not match here. A null type gives -1, which
    // lets callers pass on failed lookups.
    int index_of(IType* type)
    {
        if (!type)
            return -1;
        Type_list& list = m_unit->get_instance_type_list();
        for (int k = 0; k < list.get_count(); ++k)
            if (list.get(k) == type)
                return k;
        return list.add(type);
    }
    // A negative result means that the name gave no type; the FUNCTION_CALL case relies on this to
    // tell type names from function names.
    int index_of_name(const char* name) { return name ? m_unit->add_inst_type(name) : -1; }
    IType* type_at(int index) const { return m_unit->get_instance_type_list().get(index); }
    // Reads what an earlier visit stored, so operands have to be typed before their parent asks
    // for their types.
    IType* type_of(const St_node* node) const
    {
        return node ? type_at(node->get_user_value()) : nullptr;
    }
    // The type a type node names, an array of it when `dimension` is given, an alias with
    // the modifier flags when there are any.
    int declared_type(const St_node* type_node, const St_node* dimension, unsigned modifiers);
    // Pushes on top of the name stack; a scope ends when its owner resizes m_names to the size it
    // noted on entry. A node without text still takes a slot, under the empty name.
    void declare(const St_node* node, int type)
    {
        const char* name = node_text(node);
        m_names.emplace_back(name ? name : "", type);
    }
    // Searches from the newest entry back, so an inner declaration hides an outer one. The result
    // -2 means "not declared", while -1 means "declared, but of unknown type"; callers must keep
    // the two apart.
    int lookup(const char* name) const
    {
        for (auto it = m_names.rbegin(); it != m_names.rend(); ++it)
            if (name && it->first == name)
                return it->second;
        return -2;
    }
    void walk(St_node* node);
    void walk_children(St_node* node)
    {
        for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
            walk(child);
    }
    void variable_declaration(St_node* node);
    void function_head(St_node* head);
    void expression(St_node* node);
    int call_result(const char* name, const St_node* arguments, const IType* first,
                    const Declaration** chosen = nullptr);
    // Makes the conversions the chosen declaration needs explicit, as the semantic pass
    // does: an int argument of a floating parameter becomes a constructor call.
    void convert_arguments(St_node* holder, const Declaration* declaration, size_t skip);
    void convert(St_node* holder, St_node* child, const IType* target);
    int member_type(St_node* node);

    Compilation_unit* m_unit;
    // Null while the standard unit itself is being typed; operators then find no declaration and
    // take the fallback types in expression.
    const Compilation_unit* m_standard;
    // A stack of name and type index pairs, innermost scope last.
    std::vector<std::pair<std::string, int>> m_names;
    // Function heads by name, from the globals and from the methods of the shaders; a multimap
    // because overloads share a name.
    std::multimap<std::string, St_node*> m_functions;
    // Type index of the result of the function being walked, used to convert return values; -1
    // when none is known.
    int m_return_type = -1;
    // Shared by walk and expression, so the limit applies to their combined nesting.
    int m_depth = 0;
};

// Wraps from the inside out: named type, then array, then alias. For "const float a[3]" it finds
// float, makes float[3], and puts the alias with flag 2 around the whole array, not around its
// element. A missing type node or an unresolved name gives -1 before anything is wrapped.
int Typer::declared_type(const St_node* type_node, const St_node* dimension, unsigned modifiers)
{
    if (!type_node)
        return -1;
    std::unique_ptr<char[]> name(type_node->build_type_name());
    int index = index_of_name(name.get());
    if (index < 0)
        return -1;
    IType* type = type_at(index);
    if (dimension) {
        // A dimension node without a child stands for an unsized array.
        const St_node* size = dimension->get_first_child();
        VSDK::Type_array* array = size ? VSDK::Type_array::get_instance(type, size->parse_to_int())
                                       : VSDK::Type_array::get_instance(type);
        index = index_of(array);
        // The reference from get_instance is given back only after index_of has put the array in
        // the list; from then on the type is reached through its index.
        array->release();
        type = type_at(index);
    }
    if (modifiers) {
        IType* alias = VSDK::Type_alias::get_instance(type, type->get_name(), modifiers);
        index = index_of(alias);
        alias->release();
    }
    return index;
}

// The type is worked out per identifier because the dimension belongs to the identifier: "float a,
// b[2]" gives a the type float and b the type float[2]. The modifiers are gathered once and apply
// to each of them.
void Typer::variable_declaration(St_node* node)
{
    const St_node* specifiers = node->get_child(Ist::VARIABLE_SPECIFIERS);
    // Flags are combined with or, so "uniform const" gives 4 | 2 = 6; other modifiers add nothing
    // and create no alias.
    unsigned modifiers = 0;
    for (const St_node* child = specifiers ? specifiers->get_first_child() : nullptr; child;
         child = child->get_sibling())
        if (child->get_node_type() == Ist::TYPE_MODIFIER)
            modifiers |= equals(node_text(child), "const") ? 2u : equals(node_text(child), "uniform") ? 4u : 0u;
    const St_node* type_node = specifiers ? St_node::get_type_child(specifiers) : nullptr;
    St_node* list = node->get_child(Ist::INIT_IDENTIFIER_LIST);
    for (St_node* id = list ? list->get_first_child() : nullptr; id; id = id->get_sibling()) {
        const int type = declared_type(type_node, id->get_child(Ist::ARRAY_DIMENSION), modifiers);
        id->set_user_value(type);
        // The initializer is walked before the name is declared, so in "float x = x" the
        // right-hand x is looked up in the outer scopes. Annotation blocks are left out.
        for (St_node* child = id->get_first_child(); child; child = child->get_sibling())
            if (child->get_node_type() != Ist::ANNOTATION_BLOCK)
                walk(child);
        declare(id, type);
    }
}

// Stores the result type on the head and a type on each parameter, but declares no names; walk
// does that for definitions, where a body follows. A definition collected by run comes through
// here a second time when it is walked.
void Typer::function_head(St_node* head)
{
    head->set_user_value(declared_type(St_node::get_type_child(head), nullptr, 0));
    const St_node* parameters = head->get_child(Ist::PARAMETER_LIST);
    for (St_node* p = parameters ? parameters->get_first_child() : nullptr; p;
         p = p->get_sibling())
        if (p->get_node_type() == Ist::PARAMETER_DECLARATION)
            p->set_user_value(
                declared_type(St_node::get_type_child(p), p->get_child(Ist::ARRAY_DIMENSION), 0));
}

// Handles statements and declarations and passes expression nodes on to expression. Null nodes are
// accepted, which lets run pass optional shader methods unchecked.
void Typer::walk(St_node* node)
{
    if (!node || m_depth >= MAX_CHECK_DEPTH)
        return;
    Depth_guard guard(&m_depth);
    switch (node->get_node_type()) {
    case Ist::VARIABLE_DECLARATION:
        variable_declaration(node);
        return;
    case Ist::FUNCTION_DECLARATION:
        function_head(node);
        return;
    case Ist::FUNCTION_DEFINITION:
    case Ist::CONSTRUCTOR_DEFINITION:
    case Ist::DESTRUCTOR_DEFINITION: {
        const size_t mark = m_names.size();
        St_node* head = node->get_first_child();
        // Saved and reset, so that a definition whose head is not a function declaration does not
        // convert its return values to the type of an enclosing or earlier function.
        const int outer_return = m_return_type;
        m_return_type = -1;
        if (head && head->get_node_type() == Ist::FUNCTION_DECLARATION) {
            function_head(head);
            m_return_type = head->get_user_value();
        }
        // Parameters are declared before the nodes after the head are walked, so the body sees
        // them; the resize below drops them together with the locals.
        const St_node* parameters = head ? head->get_child(Ist::PARAMETER_LIST) : nullptr;
        for (St_node* p = parameters ? parameters->get_first_child() : nullptr; p;
             p = p->get_sibling())
            declare(p, p->get_user_value());
        for (St_node* child = head ? head->get_sibling() : nullptr; child;
             child = child->get_sibling())
            walk(child);
        m_names.resize(mark);
        m_return_type = outer_return;
        return;
    }
    case Ist::RETURN_STATEMENT:
        // The value has to be typed first, since convert reads its type. In "float f() { return 1;
        // }" the literal becomes int here and is then replaced by the call float(1).
        walk_children(node);
        if (St_node* value = node->get_first_child())
            convert(node, value, type_at(m_return_type));
        return;
    case Ist::BLOCK:
    case Ist::FOR_LOOP: {
        // For a loop the mark is taken before its header is walked, so a variable declared there
        // is visible in the body and gone after the loop.
        const size_t mark = m_names.size();
        walk_children(node);
        m_names.resize(mark);
        return;
    }
    case Ist::CONDITION:
        if (equals(node_text(node), "declaration")) {
            // The children are the type, the variable and the initializer. The variable is
            // declared after its initializer is walked and is not popped here: it stays visible to
            // the statement the condition controls until the enclosing scope is cut back.
            St_node* variable = node->get_child(1);
            if (variable)
                variable->set_user_value(declared_type(node->get_first_child(), nullptr, 0));
            walk(node->get_child(2));
            if (variable)
                declare(variable, variable->get_user_value());
            return;
        }
        walk_children(node);
        return;
    case Ist::CLASS_DECLARATION:
    case Ist::ANNOTATION_BLOCK:
    case Ist::TYPEDEF:
    case Ist::ENUM_DECLARATION:
    case Ist::IMPORT_DECLARATION:
        // Nothing below these nodes is entered, so this walk gives their contents no type index.
        return;
    default:
        if (node->is_expression_node()) {
            expression(node);
            return;
        }
        walk_children(node);
        return;
    }
}

// Acts only on an integer value where a floating type is wanted; other mismatches stay as they are
// for later passes. Both sides are compared without their aliases, so a const float target makes a
// call of plain float.
void Typer::convert(St_node* holder, St_node* child, const IType* target)
{
    const IType* given = VSDK::skip_type_alias(type_of(child));
    const IType* wanted = VSDK::skip_type_alias(target);
    if (!given || !wanted || given->equals(wanted) || !given->is_integer())
        return;
    if (!wanted->is_floating())
        return;
    St_node* call = new St_node(Ist::CONSTRUCTOR_CALL, *child);
    St_node* type_node = new St_node(Ist::SIMPLE_TYPE, *child);
    type_node->set_string_data(wanted->get_name());
    St_node* arguments = new St_node(Ist::CALL_ARGUMENTS, *child);
    // The call takes the child's place in the holder first, and only then does the child move
    // below the argument list, so the child never hangs in two sibling lists. The holder keeps its
    // number and order of children.
    holder->replace_child(child, call);
    arguments->add_child(child);
    call->add_child(type_node);
    call->add_child(arguments);
    // Set by hand, because the walk does not come back to nodes made here. The unit is set for the
    // same reason: the tree was given its unit before these nodes existed.
    call->set_user_value(index_of(const_cast<IType*>(wanted)));
    call->set_compilation_unit(m_unit);
}

// Child number k of the holder is matched with parameter k + skip; arguments beyond the parameter
// list are left alone. The holder is the operator node itself for operators and the argument list
// for calls.
void Typer::convert_arguments(St_node* holder, const Declaration* declaration, size_t skip)
{
    if (!holder || !declaration)
        return;
    size_t k = 0;
    for (St_node* argument = holder->get_first_child(); argument; ++k) {
        // Read before convert, which may move the argument under a new call and so change its
        // sibling.
        St_node* next = argument->get_sibling();
        const size_t at = k + skip;
        if (at < declaration->m_parameters.size()) {
            const Declaration* parameter = declaration->m_parameters[at];
            // Out parameters are excluded: a constructor call yields a new value and could not
            // stand for the variable to be written.
            if (parameter && !parameter->has_mode_out())
                convert(holder, argument, parameter->get_type());
        }
        argument = next;
    }
}

// The unit's own declarations are asked before the standard ones. `first` is the object of a
// method call and goes in front of the argument types. `chosen` is written even when nothing is
// found, and the result is -1 when the declaration is missing or has no type.
int Typer::call_result(const char* name, const St_node* arguments, const IType* first,
                       const Declaration** chosen)
{
    std::vector<const IType*> types;
    if (first)
        types.push_back(first);
    for (const St_node* a = arguments ? arguments->get_first_child() : nullptr; a;
         a = a->get_sibling())
        types.push_back(type_of(a));
    bool overloaded = false;
    std::vector<Declaration*> ambiguous;
    Declaration* found = m_unit->find_declaration(name, types, overloaded, &ambiguous);
    if (!found && m_standard) {
        // Both outputs are reset so that nothing left by the first lookup mixes into the second.
        overloaded = false;
        ambiguous.clear();
        found = m_standard->find_declaration(name, types, overloaded, &ambiguous);
    }
    if (chosen)
        *chosen = found;
    return found && found->get_type() ? index_of(found->get_type()) : -1;
}

// Needs the object, the first child, to be typed already. The type without its aliases decides how
// the member is read, and an unknown member gives -1 only where no branch has a default.
int Typer::member_type(St_node* node)
{
    St_node* object = node->get_first_child();
    St_node* member = object ? object->get_sibling() : nullptr;
    IType* type = type_of(object);
    if (!member || !type)
        return -1;
    const char* name = node_text(member);
    if (member->get_node_type() == Ist::METHOD_CALL) {
        // Arguments sit two levels down, below the call's argument list. They are typed here
        // because expression does not visit the children of a selection by itself.
        for (St_node* a = member->get_first_child() ? member->get_first_child()->get_first_child()
                                                    : nullptr;
             a; a = a->get_sibling())
            expression(a);
        const IType* base = VSDK::skip_type_alias(type);
        // Methods are looked up as free declarations under a qualified name: m called on an object
        // of type S becomes "S::m" with S as its first argument type.
        const std::string method = std::string(base->get_name()) + "::" + (name ? name : "");
        return call_result(method.c_str(), member->get_first_child(), base);
    }
    const IType* base = VSDK::skip_type_alias(type);
    const size_t length = name ? std::strlen(name) : 0;
    // The member name is not looked at: whatever is selected from an array is an int.
    if (base->is_array())
        return index_of_name("int");
    if (const VSDK::IType_vector* vector = base->as_vector()) {
        // Only the length of the member name counts, not its letters. On a float3, "x" gives float
        // and "xy", of length 2, gives float2.
        if (length == 1)
            return index_of(vector->get_element_type());
        VSDK::Type_vector* made =
            VSDK::Type_vector::get_instance(vector->get_element_type()->get_code(),
                                            static_cast<int>(length));
        const int index = made ? index_of(made) : -1;
        if (made)
            made->release();
        return index;
    }
    if (base->is_floating()) {
        // A scalar can be swizzled too: "f.xxx" on a float has length 3 and gives float3, while
        // one letter gives the scalar type back.
        if (length <= 1)
            return index_of(const_cast<IType*>(base));
        VSDK::Type_vector* made = VSDK::Type_vector::get_instance(
            base->as_atomic()->get_code(), static_cast<int>(length));
        const int index = made ? index_of(made) : -1;
        if (made)
            made->release();
        return index;
    }
    if (base->is_texture())
        return index_of_name("int");
    if (base->is_light_iterator()) {
        if (equals(name, "point") || equals(name, "direction"))
            return index_of_name("float3");
        if (equals(name, "count"))
            return index_of_name("int");
        if (equals(name, "distance") || equals(name, "dot_nl"))
            return index_of_name("float");
        // Default for the names not listed above.
        return index_of_name("Color");
    }
    if (const VSDK::IType_struct* structure = base->as_struct()) {
        const int field = name ? structure->find_field(name) : -1;
        if (field >= 0) {
            // Starts as null, so if get_field stores no type, index_of turns it into -1.
            IType* field_type = nullptr;
            structure->get_field(field, &field_type, nullptr, nullptr);
            return index_of(field_type);
        }
    }
    return -1;
}

// Works bottom-up: operands get their types first, then the node's kind decides its own type from
// theirs. Some kinds also change the node itself on the way.
void Typer::expression(St_node* node)
{
    if (!node || m_depth >= MAX_CHECK_DEPTH)
        return;
    Depth_guard guard(&m_depth);
    const Ist::Node_type kind = node->get_node_type();
    // Operands first, except where the node decides what its children are.
    if (kind != Ist::SELECTION_EXPRESSION && kind != Ist::CONSTRUCTOR_CALL)
        for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
            if (child->is_expression_node() || child->get_node_type() == Ist::CALL_ARGUMENTS)
                expression(child);
    // Stays -1 for kinds without a case and for operands of no use, and is stored at the end,
    // replacing an older user value.
    int type = -1;
    switch (kind) {
    case Ist::INT_LITERAL_DEC:
    case Ist::INT_LITERAL_OCT:
    case Ist::INT_LITERAL_HEX:
    case Ist::SCALAR_LITERAL:
    case Ist::HALF_LITERAL:
    case Ist::DOUBLE_LITERAL:
    case Ist::BOOL_LITERAL:
    case Ist::STRING_LITERAL:
        type = index_of_name(literal_type_name(kind));
        break;
    case Ist::CALL_ARGUMENTS:
        // An argument list has no type; its children were typed by the loop above, and its user
        // value is left alone.
        return;
    case Ist::ARRAY_LITERAL:
    case Ist::EXPRESSION_LIST:
        // The last child decides, so an array literal carries the type of its last element rather
        // than an array type; an empty list gives -1.
        type = node->get_last_child() ? node->get_last_child()->get_user_value() : -1;
        break;
    case Ist::VARIABLE_ID:
    case Ist::ENUM_MEMBER_REFERENCE: {
        const char* name = node_text(node);
        // Names are tried as declarations, then as enum values, then as state variables, so a
        // local hides a state variable of the same name. A declared name of unknown type stops the
        // search with -1 and is not reinterpreted.
        type = lookup(name);
        if (type != -2)
            break;
        type = -1;
        if (const Enum_type* value = name ? m_unit->get_enum_value_list().lookup(name) : nullptr) {
            node->set_node_type(Ist::ENUM_MEMBER_REFERENCE);
            type = index_of(value->get_type());
            break;
        }
        const int id = name && mod_syntax_tree ? mod_syntax_tree->variable_name_to_state_id(name)
                                               : -1;
        if (id >= 0) {
            node->set_node_type(Ist::STATE_VARIABLE_REFERENCE);
            // The node's text is replaced by the raw bytes of the id, so the name must not be used
            // after this; the STATE_VARIABLE_REFERENCE case reads the id back with memcpy.
            node->set_data(reinterpret_cast<const char*>(&id), 4);
            type = index_of(mod_syntax_tree->state_id_to_type(id));
        }
        break;
    }
    case Ist::STATE_VARIABLE_REFERENCE: {
        int id = -1;
        std::memcpy(&id, node->get_data(), sizeof id);
        type = mod_syntax_tree ? index_of(mod_syntax_tree->state_id_to_type(id)) : -1;
        break;
    }
    case Ist::STATE_FUNCTION_REFERENCE: {
        int id = -1;
        std::memcpy(&id, node->get_data(), sizeof id);
        type = mod_syntax_tree ? index_of_name(mod_syntax_tree->get_state_function_return_type_name(id))
                               : -1;
        break;
    }
    case Ist::ASSIGNMENT_EXPRESSION: {
        // An assignment has the type of its left side, whatever the lookup below finds. The
        // declaration serves only to convert operands: the text "+=" is looked up as "operator+="
        // with the types of both sides.
        type = node->get_first_child() ? node->get_first_child()->get_user_value() : -1;
        const std::string name = std::string("operator") + (node_text(node) ? node_text(node) : "");
        std::vector<const IType*> types;
        for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
            types.push_back(type_of(child));
        bool overloaded = false;
        std::vector<Declaration*> ambiguous;
        const Declaration* found =
            m_standard ? m_standard->find_declaration(name.c_str(), types, overloaded, &ambiguous)
                       : nullptr;
        convert_arguments(node, found, 0);
        break;
    }
    case Ist::PRE_INCREMENT_EXPRESSION:
    case Ist::PRE_DECREMENT_EXPRESSION:
    case Ist::POST_INCREMENT_EXPRESSION:
    case Ist::POST_DECREMENT_EXPRESSION:
    case Ist::UNIFORM_OPERATOR_EXPRESSION:
        type = node->get_first_child() ? node->get_first_child()->get_user_value() : -1;
        break;
    case Ist::OR_EXPRESSION:
    case Ist::XOR_EXPRESSION:
    case Ist::AND_EXPRESSION:
    case Ist::EQUALITY_EXPRESSION:
    case Ist::RELATIONAL_EXPRESSION:
    case Ist::ADDITIVE_EXPRESSION:
    case Ist::MULTIPLICATIVE_EXPRESSION:
    case Ist::UNARY_EXPRESSION: {
        const std::string name = std::string("operator") + (node_text(node) ? node_text(node) : "");
        std::vector<const IType*> types;
        for (St_node* child = node->get_first_child(); child; child = child->get_sibling())
            types.push_back(type_of(child));
        bool overloaded = false;
        std::vector<Declaration*> ambiguous;
        const Declaration* found =
            m_standard ? m_standard->find_declaration(name.c_str(), types, overloaded, &ambiguous)
                       : nullptr;
        // The declaration gives the result type and the operand conversions: if "1 + x" with a
        // float x resolves to an operator of two floats, the 1 becomes float(1). Without one,
        // comparisons and logical operators are bool and the rest take the type of their first
        // operand.
        if (found && found->get_type()) {
            type = index_of(found->get_type());
            convert_arguments(node, found, 0);
        } else if (kind == Ist::EQUALITY_EXPRESSION || kind == Ist::RELATIONAL_EXPRESSION ||
                 kind == Ist::AND_EXPRESSION || kind == Ist::OR_EXPRESSION ||
                 kind == Ist::XOR_EXPRESSION)
            type = index_of_name("bool");
        else
            type = node->get_first_child() ? node->get_first_child()->get_user_value() : -1;
        break;
    }
    case Ist::CONDITIONAL_EXPRESSION:
        // Child 0 is the condition, so the type is that of the value chosen when it is true.
        type = node->get_child(1) ? node->get_child(1)->get_user_value() : -1;
        break;
    case Ist::INDEX_EXPRESSION: {
        const IType* indexed = VSDK::skip_type_alias(type_of(node->get_first_child()));
        if (!indexed)
            break;
        if (const VSDK::IType_array* array = indexed->as_array())
            type = index_of(array->get_element_type());
        else if (const VSDK::IType_vector* vector = indexed->as_vector())
            type = index_of(vector->get_element_type());
        else if (const VSDK::IType_matrix* matrix = indexed->as_matrix()) {
            // Indexing a matrix gives a vector with as many elements as the matrix has columns:
            // three columns of float give float3.
            VSDK::Type_vector* row = VSDK::Type_vector::get_instance(
                matrix->get_element_type()->get_code(), matrix->get_columns());
            type = row ? index_of(row) : -1;
            if (row)
                row->release();
        }
        break;
    }
    case Ist::SELECTION_EXPRESSION:
        // Only the object is typed as an expression; the second child is a member name and would
        // otherwise be looked up as a variable.
        expression(node->get_first_child());
        type = member_type(node);
        break;
    case Ist::CONSTRUCTOR_CALL: {
        // The arguments are typed by hand because the general loop skips this kind, whose first
        // child is a type node and not an operand.
        if (St_node* arguments = node->get_child(Ist::CALL_ARGUMENTS))
            expression(arguments);
        std::unique_ptr<char[]> name(node->get_first_child() ? node->get_first_child()->build_type_name()
                                                             : nullptr);
        type = index_of_name(name.get());
        break;
    }
    case Ist::FUNCTION_CALL: {
        const char* name = node_text(node);
        const St_node* arguments = node->get_first_child();
        // A function of the unit takes precedence over a state function or a type of the same
        // name, which is why m_functions is consulted before either is tried.
        const int id = name && mod_syntax_tree && !m_functions.count(name)
                           ? mod_syntax_tree->function_name_to_state_func_id(name)
                           : -1;
        // A call named after a type constructs a value of it.
        if (id < 0 && name && !m_functions.count(name) && m_unit->add_inst_type(name) >= 0) {
            // Gives the node the shape that the CONSTRUCTOR_CALL case expects, with the type node
            // as first child and the argument list after it. The arguments have already been
            // typed.
            St_node* type_node = new St_node(Ist::SIMPLE_TYPE, *node);
            type_node->set_string_data(name);
            node->set_node_type(Ist::CONSTRUCTOR_CALL);
            node->insert_child(type_node);
            type_node->set_compilation_unit(m_unit);
            type = index_of_name(name);
            break;
        }
        if (id >= 0) {
            node->set_node_type(Ist::STATE_FUNCTION_REFERENCE);
            node->set_data(reinterpret_cast<const char*>(&id), 4);
            type = index_of_name(mod_syntax_tree->get_state_function_return_type_name(id));
            break;
        }
        const Declaration* chosen = nullptr;
        type = call_result(name, arguments, nullptr, &chosen);
        if (chosen)
            convert_arguments(node->get_first_child(), chosen, 0);
        if (type < 0 && name) {
            // Heads gathered by run answer when the lookup gave no type; compile builds the unit's
            // environment only after typing. The first collected head with a known type wins,
            // whatever the arguments are.
            auto range = m_functions.equal_range(name);
            for (auto it = range.first; it != range.second && type < 0; ++it)
                type = it->second->get_user_value();
        }
        break;
    }
    default:
        break;
    }
    node->set_user_value(type);
}

// Collects the heads, then walks the globals and then each shader, so that global names are on the
// stack when shader code is typed.
void Typer::run()
{
    // Signatures first, so that calls of functions defined later have a result type.
    auto collect = [this](St_node* node) {
        // Takes definitions and bare declarations alike; other nodes, and null, are passed over.
        St_node* head = node && node->get_node_type() == Ist::FUNCTION_DEFINITION
                            ? node->get_first_child()
                            : node;
        if (head && head->get_node_type() == Ist::FUNCTION_DECLARATION) {
            function_head(head);
            if (const char* name = head->get_name())
                m_functions.emplace(name, head);
        }
    };
    for (St_node_list::Cell* cell = m_unit->m_global_declarations.get_first(); cell;
         cell = cell->next)
        collect(cell->node);
    for (const Compilation_unit::Shader_decl* shader : m_unit->m_shader_decls) {
        for (St_node_list::Cell* cell = shader->methods.get_first(); cell; cell = cell->next)
            collect(cell->node);
        collect(shader->main_method);
    }
    for (St_node_list::Cell* cell = m_unit->m_global_declarations.get_first(); cell;
         cell = cell->next)
        walk(cell->node);
    for (const Compilation_unit::Shader_decl* shader : m_unit->m_shader_decls) {
        // Inputs, outputs and members are walked before the methods, which use their names, and
        // are dropped again before the next shader.
        const size_t mark = m_names.size();
        for (const St_node_list* list : {&shader->inputs, &shader->outputs, &shader->members})
            for (St_node_list::Cell* cell = list->get_first(); cell; cell = cell->next)
                walk(cell->node);
        for (St_node_list::Cell* cell = shader->methods.get_first(); cell; cell = cell->next)
            walk(cell->node);
        for (St_node* special : {shader->main_method, shader->const_constructor,
                                 shader->const_destructor, shader->constructor, shader->destructor})
            walk(special);
        m_names.resize(mark);
    }
}

// All or nothing: a tree that came with errors is deleted here and null is returned, so callers
// only see trees that parsed without messages. The caller takes over the tree.
St_node* parse(const std::string& text, std::vector<std::string>* parse_errors)
{
    std::vector<Compiler_error> errors;
    FRONT12::Parser_korvid_12 parser;
    St_node* tree = parser.parse(text.c_str(), "t.kvd", &errors, nullptr, nullptr);
    if (parse_errors)
        for (const Compiler_error& error : errors) {
            std::unique_ptr<char[]> message(error.get_error_string());
            parse_errors->push_back(message ? message.get() : "");
        }
    if (!errors.empty() && tree) {
        tree->delete_tree();
        tree = nullptr;
    }
    return tree;
}

} // namespace

void type_unit(Compilation_unit* unit, const Compilation_unit* standard)
{
    // A new Typer for each call, so no names or function heads carry over from one unit to
    // another.
    Typer(unit, standard).run();
}

// The logger and the module come first because building the standard unit uses them. The flags
// record only what was started here, so a logger or module that was already running is left
// running by the destructor.
Checked_units::Checked_units()
{
    if (!LOG::mod_log) {
        LOG::Vsdk_log::init();
        m_started_log = true;
    }
    if (!mod_syntax_tree) {
        Mod_syntax_tree::init();
        m_started_syntax_tree = true;
    }
    m_standard = new Compilation_unit(COMPILER::Mod_compiler::create_stdlib_declarations());
    m_standard->get_root()->set_compilation_unit(m_standard);
    Tree_traverser_prepass(false, m_standard, true).start_traverse();
    // Typed before its environment is built, so the declarations already carry their types when
    // later units search them.
    type_unit(m_standard, nullptr);
    m_standard->build_env();
    m_standard->set_has_environment(true);
}

// Undoes the constructor in reverse: the standard unit is released while the module still runs. An
// object declared before its units, as in the header's example, is destroyed after them.
Checked_units::~Checked_units()
{
    if (m_standard)
        m_standard->release();
    if (m_started_syntax_tree)
        Mod_syntax_tree::exit();
    if (m_started_log)
        LOG::Vsdk_log::exit();
}

Unit Checked_units::collect(const std::string& text, std::vector<std::string>* parse_errors) const
{
    St_node* tree = parse(text, parse_errors);
    if (!tree)
        return Unit();
    Unit unit(new Compilation_unit(tree));
    // The nodes must know their unit before the prepass and the typer run over them.
    tree->set_compilation_unit(unit.get());
    unit->add_import_decl("standard", m_standard);
    Tree_traverser_prepass(false, unit.get(), false).start_traverse();
    // State functions are entered before typing, and the full environment is left to compile.
    unit->build_env_state_funcs();
    type_unit(unit.get(), m_standard);
    return unit;
}

Unit Checked_units::pass(const std::string& text, std::vector<std::string>* parse_errors) const
{
    St_node* tree = parse(text, parse_errors);
    if (!tree)
        return Unit();
    Unit unit(new Compilation_unit(tree));
    tree->set_compilation_unit(unit.get());
    unit->add_import_decl("standard", m_standard);
    Tree_traverser_prepass(false, unit.get(), false).start_traverse();
    // Replaces the steps that collect and compile do by hand; the Typer is not used on this path.
    Tree_traverser_semantic_pass(unit.get()).start_traverse();
    return unit;
}

Unit Checked_units::compile(const std::string& text, bool check,
                            std::vector<std::string>* parse_errors) const
{
    Unit unit = collect(text, parse_errors);
    if (!unit)
        return unit;
    // As in the semantic pass: a unit without errors so far gets its environment and is
    // checked, whatever building the environment reports.
    const bool clean = !unit->has_errors();
    // Built even for a unit that has errors; only the checks below depend on the state noted
    // before.
    unit->build_env();
    unit->set_has_environment(true);
    if (check && clean)
        unit->check_unit();
    return unit;
}

} // namespace TESTING
} // namespace SYNTAX_TREE
} // namespace QV
