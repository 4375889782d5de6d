// The environment walk: one pass over a typed tree that opens scopes in the shape of the
// program, declares every variable, parameter, function and method, resolves every name,
// call and operator to a declaration and attaches it to the node, and clears the
// const-reference mark of each parameter the code writes.
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/syntax_tree/syntax_tree_rules.h"
#include "compiler/vsdk/types.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

// Binds a typed tree to declarations in one recursive walk: build_env makes a builder for a
// compilation unit, and walk picks a handler by node type. The mode handed down decides what a
// declarator introduces, and blocks and callables switch it to LOCAL for their children. Call and
// operator handlers take argument types from the already typed nodes, look the name up through the
// unit and store the result on the node. Parameters start out as const references and lose that
// mark when a write is found, so an operand has to be walked, and thereby bound, before it is
// checked for a write.
typedef VSDK::ISyntax_tree Ist;
using VSDK::IType;

namespace {

// Gives a printable name for a missing type too, so messages and lookup names can be built without
// a null test at each use.
const char* type_name(const IType* type)
{
    return type ? type->get_name() : "<unknown>";
}

// The trailing 0 is an int, so it selects the constructor that takes a number and not the one that
// takes a second text.
void report(Compilation_unit* unit, const St_node* node, int code, const char* text)
{
    unit->log_error(Compiler_error(node, static_cast<Compiler_error::Error_code>(code), text, 0));
}

// A size written as a decimal number at the start of the text: leading blanks and a sign
// are allowed, reading stops at the first other character, no digits read as 0.
int leading_decimal(const char* text)
{
    if (!text)
        return 0;
    while (*text == ' ' || *text == '\t')
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-')
        negative = *text++ == '-';
    // Accumulates in 64 bits and clamps after each digit, so a long digit string stops at
    // 2147483647 instead of overflowing: the largest intermediate is 2147483647 * 10 + 9. Thus
    // "12abc" gives 12, " -3" gives -3 and "99999999999" gives 2147483647.
    long long value = 0;
    while (*text >= '0' && *text <= '9') {
        value = value * 10 + (*text++ - '0');
        if (value > 0x7fffffffLL)
            value = 0x7fffffffLL;
    }
    return static_cast<int>(negative ? -value : value);
}

// Copies the array shape written on a declarator to its declaration: `a[4]` sets m_size to 4,
// while `a[]` has a dimension node without a child and gets the unsized mark. Either argument may
// be null, which lets callers pass on a failed declare without testing it.
void apply_dimension(const St_node* declarator, Declaration* declaration)
{
    const St_node* dimension = declarator ? declarator->get_child(Ist::ARRAY_DIMENSION) : nullptr;
    if (!dimension || !declaration)
        return;
    if (const St_node* size = dimension->get_first_child())
        declaration->m_size = leading_decimal(node_text(size));
    else
        declaration->m_kind |= Declaration::KIND_UNSIZED_ARRAY;
}

// The written variable under selections and indexing, if it is a parameter.
void check_parameter_write(St_node* target)
{
    // Each step goes to the first child, the object being selected from or indexed. For `p.v[2]`
    // the loop goes from the index expression to the selection `p.v` and then to `p`.
    while (target && (target->get_node_type() == Ist::SELECTION_EXPRESSION ||
                      target->get_node_type() == Ist::INDEX_EXPRESSION))
        target = target->get_first_child();
    if (!target || target->get_node_type() != Ist::VARIABLE_ID)
        return;
    // Works only once the variable node has been walked, because that is when its declaration is
    // attached. Before that the pointer is null and the write would go unnoticed.
    Declaration* declaration = target->get_declaration();
    // Clears this one bit and leaves the mode bits alone, so a second write to the same parameter
    // changes nothing.
    if (declaration && declaration->is_parameter())
        declaration->m_kind &= ~static_cast<unsigned>(Declaration::KIND_CONST_REFERENCE);
}

// Treats passing a parameter to an out or inout parameter of the callee as a write to it. The
// arguments must have been walked already, since check_parameter_write reads their declarations.
void check_call_arguments_write(const Declaration* callee, St_node* arguments, bool skip_first)
{
    if (!callee || !arguments)
        return;
    const size_t count = callee->m_parameters.size();
    // A method's first parameter is the object itself, which is not in the argument list. With
    // skip_first, argument 0 is therefore paired with parameter 1, argument 1 with parameter 2,
    // and so on.
    const size_t k = skip_first ? 1 : 0;
    size_t i = 0;
    for (St_node* argument = arguments->get_first_child(); argument && i + k <= count;
         argument = argument->get_sibling(), ++i) {
        // Arguments beyond the callee's parameter list have no mode to test, and indexing
        // m_parameters with them would read past its end.
        if (i + k >= count)
            break;
        const Declaration* parameter = callee->m_parameters[i + k];
        if (parameter && parameter->has_mode_out())
            check_parameter_write(argument);
    }
}

// Carries the state of one walk: the unit that owns scopes and declarations, and the nesting
// depth. A handler that opens a scope also closes it before it returns, so the unit's current
// scope is the same after a handler as before it.
class Env_builder {
public:
    explicit Env_builder(Compilation_unit* unit) : m_unit(unit) {}

    void walk(St_node* node, Compilation_unit::Mode mode);

private:
    // Visits siblings in order, so a declaration is made before later siblings look its name up. A
    // null `from` means starting at the first child.
    void walk_children(St_node* node, Compilation_unit::Mode mode, St_node* from = nullptr)
    {
        for (St_node* child = from ? from : node->get_first_child(); child;
             child = child->get_sibling())
            walk(child, mode);
    }
    IType* type_of(const St_node* node) const { return m_unit->get_node_type(node); }
    void declarator(St_node* node, Compilation_unit::Mode mode);
    void parameter(St_node* node);
    Declaration* declare_callable(St_node* node, const char* name, Compilation_unit::Mode mode);
    void function_declaration(St_node* node, Compilation_unit::Mode mode);
    void function_definition(St_node* node, Compilation_unit::Mode mode);
    void ctor_dtor_declaration(St_node* node);
    void class_declaration(St_node* node);
    void condition(St_node* node, Compilation_unit::Mode mode);
    void operator_call(St_node* node, Compilation_unit::Mode mode);
    void unary(St_node* node, Compilation_unit::Mode mode);
    void function_call(St_node* node, Compilation_unit::Mode mode);
    void constructor_call(St_node* node, Compilation_unit::Mode mode);
    void method_call(St_node* node, Compilation_unit::Mode mode);
    void state_function_call(St_node* node, Compilation_unit::Mode mode);
    // `signature` spells the call for a message: most calls resolve, and spelling every one
    // cost a string or two per call.
    template <typename Signature>
    void resolve(St_node* node, const char* name, const std::vector<const IType*>& types,
                 const Signature& signature, int unknown_code, St_node* arguments,
                 bool mark_writes);

    // Not owned; the builder is a temporary inside one of the unit's own methods.
    Compilation_unit* m_unit;
    // Number of walk calls now on the stack, compared with MAX_CHECK_DEPTH to bound the recursion.
    int m_depth = 0;
    // Keeps the depth message to one per walk, however many subtrees are cut off.
    bool m_depth_reported = false;
};

// Spells a call for messages, with no blank after the comma: name `f` with types int and float
// gives "f(int,float)".
std::string signature_of(const char* name, const std::vector<const IType*>& types)
{
    std::string text = name ? name : "";
    text += "(";
    for (size_t k = 0; k < types.size(); ++k) {
        if (k)
            text += ",";
        text += type_name(types[k]);
    }
    return text + ")";
}

// Keeps one entry per argument, null for an argument without a type, so positions in the result
// match positions in the call. skip_aliases replaces each type by the one behind its aliases.
std::vector<const IType*> argument_types(const Compilation_unit* unit, const St_node* arguments,
                                         bool skip_aliases)
{
    std::vector<const IType*> types;
    for (const St_node* argument = arguments ? arguments->get_first_child() : nullptr; argument;
         argument = argument->get_sibling()) {
        const IType* type = unit->get_node_type(argument);
        types.push_back(skip_aliases ? VSDK::skip_type_alias(type) : type);
    }
    return types;
}

void Env_builder::walk(St_node* node, Compilation_unit::Mode mode)
{
    if (!node)
        return;
    // Cuts off the subtree before the counter is raised, so this early return leaves m_depth
    // balanced. Nodes below this point get no declarations and open no scopes.
    if (m_depth >= MAX_CHECK_DEPTH) {
        if (!m_depth_reported) {
            m_depth_reported = true;
            report(m_unit, node, Compiler_error::FREE_TEXT,
                   "expression or statement nested too deeply to be checked");
        }
        return;
    }
    // Paired with the decrement after the switch. A case has to leave with break, because a return
    // from inside the switch would leave the counter one too high for the rest of the walk.
    ++m_depth;
    switch (node->get_node_type()) {
    case Ist::INIT_IDENTIFIER:
        declarator(node, mode);
        break;
    case Ist::PARAMETER_DECLARATION:
        parameter(node);
        break;
    case Ist::FUNCTION_DECLARATION:
        function_declaration(node, mode);
        break;
    case Ist::FUNCTION_DEFINITION:
        function_definition(node, mode);
        break;
    case Ist::CONSTRUCTOR_DECLARATION:
    case Ist::DESTRUCTOR_DECLARATION:
        ctor_dtor_declaration(node);
        break;
    case Ist::BLOCK:
    case Ist::FOR_LOOP:
    case Ist::CONSTRUCTOR_DEFINITION:
    case Ist::DESTRUCTOR_DEFINITION:
        // The children are walked as LOCAL whatever the incoming mode was, so variables in a loop
        // header or a body become locals of this scope.
        m_unit->push_scope(nullptr);
        walk_children(node, Compilation_unit::LOCAL);
        m_unit->pop_scope();
        break;
    case Ist::VARIABLE_DECLARATION: {
        const St_node* specifiers = node->get_child(Ist::VARIABLE_SPECIFIERS);
        const St_node* modifier = specifiers ? specifiers->get_child(Ist::TYPE_MODIFIER) : nullptr;
        // The declarators sit below this node and do not see the specifiers, so constness reaches
        // them through a flag on the unit. It is cleared straight after the list so that the next
        // declaration does not inherit it.
        if (text_is(modifier, "const"))
            m_unit->m_declaring_const = true;
        walk(node->get_child(Ist::INIT_IDENTIFIER_LIST), mode);
        m_unit->m_declaring_const = false;
        break;
    }
    case Ist::CLASS_DECLARATION:
        class_declaration(node);
        break;
    case Ist::CONDITION:
        condition(node, mode);
        break;
    case Ist::ENUM_MEMBER_REFERENCE:
    case Ist::VARIABLE_ID:
    case Ist::MEMBER_VARIABLE_ID:
        // A name that is not found leaves the node without a declaration, and no message is made
        // here.
        if (Declaration* found = m_unit->find_declaration(node_text(node)))
            node->set_declaration(found);
        break;
    case Ist::STATE_VARIABLE_REFERENCE: {
        // The id is copied out of the node's raw data with memcpy, which needs no alignment. It
        // stays -1 when the node holds fewer than four bytes.
        int id = -1;
        if (node->get_data() && node->get_data_size() >= 4)
            std::memcpy(&id, node->get_data(), sizeof id);
        // State variables are declared by name, so the id is first turned into a name and then
        // looked up like an ordinary variable. Without the module or a name for the id, the node
        // stays unbound.
        const char* name = mod_syntax_tree ? mod_syntax_tree->state_id_to_state_name(id) : nullptr;
        if (Declaration* found = name ? m_unit->find_declaration(name) : nullptr)
            node->set_declaration(found);
        break;
    }
    case Ist::UNIFORM_OPERATOR_EXPRESSION:
        // Only the first child is walked; any further children get no declarations from this walk.
        walk(node->get_first_child(), mode);
        break;
    case Ist::ASSIGNMENT_EXPRESSION:
    case Ist::OR_EXPRESSION:
    case Ist::XOR_EXPRESSION:
    case Ist::AND_EXPRESSION:
    case Ist::EQUALITY_EXPRESSION:
    case Ist::RELATIONAL_EXPRESSION:
    case Ist::ADDITIVE_EXPRESSION:
    case Ist::MULTIPLICATIVE_EXPRESSION:
        operator_call(node, mode);
        break;
    case Ist::PRE_INCREMENT_EXPRESSION:
    case Ist::PRE_DECREMENT_EXPRESSION:
    case Ist::UNARY_EXPRESSION:
    case Ist::POST_INCREMENT_EXPRESSION:
    case Ist::POST_DECREMENT_EXPRESSION:
        unary(node, mode);
        break;
    case Ist::FUNCTION_CALL:
        function_call(node, mode);
        break;
    case Ist::CONSTRUCTOR_CALL:
        constructor_call(node, mode);
        break;
    case Ist::SELECTION_EXPRESSION: {
        St_node* member = node->get_child(1);
        // For a method call the whole selection is handed over, because the lookup needs the
        // object on the left as well as the method node. A plain member access just has both sides
        // walked.
        if (member && member->get_node_type() == Ist::METHOD_CALL)
            method_call(node, mode);
        else
            walk_children(node, mode);
        break;
    }
    case Ist::STATE_FUNCTION_REFERENCE:
        state_function_call(node, mode);
        break;
    // Annotations are left out of the walk, so names inside them are not resolved.
    case Ist::ANNOTATION_BLOCK:
        break;
    default:
        walk_children(node, mode);
        break;
    }
    --m_depth;
}

// Declares the name first and walks the initializer afterwards, so the initializer's names are
// looked up with the new variable already in scope. A mode outside the listed ones declares
// nothing, but the initializer is still walked.
void Env_builder::declarator(St_node* node, Compilation_unit::Mode mode)
{
    const char* name = node_text(node);
    const std::string held = name ? name : "";
    Declaration* declaration = nullptr;
    switch (mode) {
    case Compilation_unit::GLOBAL:
        declaration = m_unit->declare_state_var(node, held.c_str());
        break;
    case Compilation_unit::INPUT:
        declaration = m_unit->declare_input(node, held.c_str(), m_unit->m_declaring_const);
        break;
    case Compilation_unit::OUTPUT:
        declaration = m_unit->declare_output(node, held.c_str());
        break;
    case Compilation_unit::MEMBER:
        declaration = m_unit->declare_member(node, held.c_str(), m_unit->m_declaring_const);
        break;
    case Compilation_unit::LOCAL:
        declaration = m_unit->declare_local(node, held.c_str());
        break;
    default:
        break;
    }
    apply_dimension(node, declaration);
    // An array literal has its elements walked one by one. Otherwise the first child is the
    // initializer unless it is a dimension, an annotation block or an external name, which hold
    // nothing to resolve here.
    if (St_node* literal = node->get_child(Ist::ARRAY_LITERAL)) {
        walk_children(literal, mode);
    } else if (St_node* first = node->get_first_child()) {
        const Ist::Node_type type = first->get_node_type();
        if (type != Ist::ARRAY_DIMENSION && type != Ist::ANNOTATION_BLOCK &&
            type != Ist::EXTERNAL_NAME)
            walk(first, mode);
    }
    if (declaration)
        node->set_declaration(declaration);
}

void Env_builder::parameter(St_node* node)
{
    // Read in place: declaring copies the name, and the library declares thousands.
    const char* name = node_text(node);
    Declaration* declaration = m_unit->declare_parameter(node, name ? name : "");
    if (!declaration)
        return;
    // No written mode means `in`. For `inout` both bits are set, so has_mode_out-style tests and
    // input tests can each look at their own bit; any other text sets neither.
    const St_node* mode = node->get_child(Ist::PARAMETER_MODE);
    if (!mode || text_is(mode, "in"))
        declaration->m_kind |= Declaration::KIND_MODE_IN;
    else if (text_is(mode, "out"))
        declaration->m_kind |= Declaration::KIND_MODE_OUT;
    else if (text_is(mode, "inout"))
        declaration->m_kind |= Declaration::KIND_MODE_IN | Declaration::KIND_MODE_OUT;
    // Set on every parameter whatever its mode. The mark survives only if the walk of the body
    // finds no assignment, increment, decrement or out argument that writes the parameter.
    declaration->m_kind |= Declaration::KIND_CONST_REFERENCE;
    apply_dimension(node, declaration);
    node->set_declaration(declaration);
}

// Chooses between a free function and a method by where the node stands. The range test depends on
// the order of the Mode enumerators from INPUT to LOCAL, so inserting or moving one there changes
// what counts as a method.
Declaration* Env_builder::declare_callable(St_node* node, const char* name,
                                           Compilation_unit::Mode mode)
{
    if (mode == Compilation_unit::GLOBAL)
        return m_unit->declare_function(node, name);
    if (mode >= Compilation_unit::INPUT && mode <= Compilation_unit::LOCAL)
        return m_unit->declare_method(node, name);
    return nullptr;
}

void Env_builder::function_declaration(St_node* node, Compilation_unit::Mode mode)
{
    const char* name = node->get_name();
    Declaration* declaration = declare_callable(node, name ? name : "", mode);
    // Opened after the callable itself has been declared, so the function belongs to the
    // surrounding scope and only its parameters go into this one.
    m_unit->push_scope(nullptr);
    walk_children(node, Compilation_unit::LOCAL);
    m_unit->pop_scope();
    if (declaration)
        node->set_declaration(declaration);
}

void Env_builder::function_definition(St_node* node, Compilation_unit::Mode mode)
{
    St_node* head = node->get_first_child();
    if (!head)
        return;
    const char* name = head->get_name();
    const std::string held = name ? name : "";
    Declaration* declaration = declare_callable(head, held.c_str(), mode);
    m_unit->push_scope(nullptr);
    // The head's children, among them the parameters, are walked first in the function's scope, so
    // the body walked below can resolve them and clear their const-reference marks.
    walk_children(head, Compilation_unit::LOCAL);
    // Marks the callable as defined before its body is walked, using the same split between
    // functions and methods as declare_callable.
    if (mode == Compilation_unit::GLOBAL)
        m_unit->define_function(head, held.c_str());
    else if (mode >= Compilation_unit::INPUT && mode <= Compilation_unit::LOCAL)
        m_unit->define_method(head, held.c_str());
    // Starts behind the head, whose children were walked above; walking the head again would
    // declare its parameters twice.
    walk_children(node, Compilation_unit::LOCAL, head->get_sibling());
    m_unit->pop_scope();
    if (declaration)
        head->set_declaration(declaration);
}

// Registers the constructor or destructor as a method under a prefixed name: the node text "const"
// gives "const X", and other text gives "uniform X". The two variants of one name are thereby kept
// apart.
void Env_builder::ctor_dtor_declaration(St_node* node)
{
    const char* own = node->get_name();
    const std::string name = std::string(text_is(node, "const") ? "const " : "uniform ") +
                             (own ? own : "");
    Declaration* declaration = m_unit->declare_method(node, name.c_str());
    m_unit->push_scope(nullptr);
    walk_children(node, Compilation_unit::LOCAL);
    m_unit->pop_scope();
    if (declaration)
        node->set_declaration(declaration);
}

void Env_builder::class_declaration(St_node* node)
{
    // Classes of other kinds are skipped whole: no scope is opened and nothing inside them is
    // bound.
    if (!text_is(node, "shader"))
        return;
    m_unit->push_scope(nullptr);
    if (St_node* blocks = node->get_child(1))
        for (St_node* block = blocks->get_first_child(); block; block = block->get_sibling()) {
            // The block's text chooses the mode its declarators see, so the same declarator code
            // makes inputs, outputs or members. Blocks with other text, such as code blocks, are
            // walked as LOCAL. One scope spans all the blocks.
            Compilation_unit::Mode mode = Compilation_unit::LOCAL;
            if (text_is(block, "input"))
                mode = Compilation_unit::INPUT;
            else if (text_is(block, "output"))
                mode = Compilation_unit::OUTPUT;
            else if (text_is(block, "member"))
                mode = Compilation_unit::MEMBER;
            walk(block, mode);
        }
    m_unit->pop_scope();
}

// Handles a condition that may declare a variable, as in `if (T x = e)`. The variable is child 1
// and is declared only in LOCAL mode, before child 2 is walked; a condition without a declaration
// is walked like an ordinary expression.
void Env_builder::condition(St_node* node, Compilation_unit::Mode mode)
{
    if (!text_is(node, "declaration")) {
        walk_children(node, mode);
        return;
    }
    St_node* variable = node->get_child(1);
    Declaration* declaration = nullptr;
    if (variable && mode == Compilation_unit::LOCAL) {
        const std::string name = text_of(variable);
        declaration = m_unit->declare_local(variable, name.c_str());
    }
    apply_dimension(variable, declaration);
    if (declaration)
        variable->set_declaration(declaration);
    walk(node->get_child(2), mode);
}

// Looks a call up by name and argument types and ends in one of three ways: two or more candidates
// report an ambiguity, one match is attached to the node, and no match reports an error.
// `signature` is called only on the two failing paths.
template <typename Signature>
void Env_builder::resolve(St_node* node, const char* name, const std::vector<const IType*>& types,
                          const Signature& signature, int unknown_code, St_node* arguments,
                          bool mark_writes)
{
    bool overloaded = false;
    std::vector<Declaration*> ambiguous;
    Declaration* found = m_unit->find_declaration(name, types, overloaded, &ambiguous);
    if (ambiguous.size() >= 2) {
        const std::string text = "\"" + signature() + "\"" +
                                 Compilation_unit::dump_ambiguous_declarations(ambiguous, name);
        report(m_unit, node, Compiler_error::AMBIGUOUS_CALL, text.c_str());
        return;
    }
    if (found) {
        node->set_declaration(found);
        // Callers that ask for this must have walked the arguments beforehand.
        if (mark_writes)
            check_call_arguments_write(found, arguments, false);
        return;
    }
    // `overloaded` is set by the lookup and separates a name that exists with other parameter
    // types from one that is unknown.
    report(m_unit, node, overloaded ? Compiler_error::NO_MATCHING_OVERLOAD : unknown_code,
           signature().c_str());
}

void Env_builder::operator_call(St_node* node, Compilation_unit::Mode mode)
{
    const std::string name = "operator" + text_of(node);
    St_node* left = node->get_first_child();
    St_node* right = node->get_child(1);
    const std::vector<const IType*> types{type_of(left), type_of(right)};
    const auto signature = [&] {
        return name + "(" + type_name(types[0]) + "," + type_name(types[1]) + ")";
    };
    // The types come from the typed tree, so the lookup can run before the operands are walked,
    // and an error here is logged ahead of errors inside the operands. 14 is UNKNOWN_OPERATOR.
    resolve(node, name.c_str(), types, signature, 14, nullptr, false);
    walk(left, mode);
    walk(right, mode);
    // Needs the left side walked first, so that its variable has a declaration.
    if (node->get_node_type() == Ist::ASSIGNMENT_EXPRESSION)
        check_parameter_write(left);
}

void Env_builder::unary(St_node* node, Compilation_unit::Mode mode)
{
    const std::string name = "operator" + text_of(node);
    St_node* operand = node->get_first_child();
    std::vector<const IType*> types{type_of(operand)};
    const Ist::Node_type kind = node->get_node_type();
    // A postfix form is looked up with an additional int, as in C++: `i++` on an int searches
    // operator++ with (int, int), while `++i` searches with (int).
    if (kind == Ist::POST_INCREMENT_EXPRESSION || kind == Ist::POST_DECREMENT_EXPRESSION)
        types.push_back(m_unit->lookup_base_type("int", false));
    bool overloaded = false;
    std::vector<Declaration*> ambiguous;
    if (Declaration* found = m_unit->find_declaration(name.c_str(), types, overloaded, &ambiguous))
        node->set_declaration(found);
    walk(operand, mode);
    // The other four kinds, the increments and decrements, change their operand.
    if (kind != Ist::UNARY_EXPRESSION)
        check_parameter_write(operand);
}

void Env_builder::function_call(St_node* node, Compilation_unit::Mode mode)
{
    const std::string name = text_of(node);
    St_node* arguments = node->get_first_child();
    const std::vector<const IType*> types = argument_types(m_unit, arguments, false);
    const auto signature = [&] { return signature_of(name.c_str(), types); };
    // Walked before resolve, because marking writes through out parameters reads the declarations
    // of the argument nodes. 13 in the next call is UNKNOWN_FUNCTION.
    walk(arguments, mode);
    resolve(node, name.c_str(), types, signature, 13, arguments, true);
}

void Env_builder::constructor_call(St_node* node, Compilation_unit::Mode mode)
{
    const St_node* type_node = node->get_first_child();
    std::string name;
    if (type_node && type_node->get_node_type() == Ist::SIMPLE_TYPE) {
        name = text_of(type_node);
    } else if (type_node && type_node->get_node_type() == Ist::NESTED_TYPE) {
        // Joins the parts of a nested type with "::" between them, so parts `A` and `B` give
        // "A::B".
        for (const St_node* part = type_node->get_first_child(); part;
             part = part->get_sibling()) {
            if (part != type_node->get_first_child())
                name += "::";
            name += text_of(part);
        }
    }
    // Constructors are looked up under the name of the type behind an alias, so a call through an
    // alias finds the same ones as a direct call. The argument types below have their aliases
    // removed too.
    const IType* named = m_unit->get_instance_type_list().lookup(name.c_str());
    if (named && named->is_alias())
        if (const IType* base = VSDK::skip_type_alias(named))
            name = base->get_name();
    St_node* arguments = node->get_child(1);
    const std::vector<const IType*> types = argument_types(m_unit, arguments, true);
    const auto signature = [&] { return signature_of(name.c_str(), types); };
    walk(arguments, mode);
    resolve(node, name.c_str(), types, signature, 13, arguments, true);
}

void Env_builder::method_call(St_node* node, Compilation_unit::Mode mode)
{
    St_node* object = node->get_first_child();
    St_node* method = node->get_child(1);
    St_node* arguments = method->get_first_child();
    walk(object, mode);
    walk(arguments, mode);
    const IType* object_type = type_of(object);
    // Methods are found under their type's name: `s.lookup(x)` on an object of type T searches
    // "T::lookup" with the types T and that of x.
    const std::string name = std::string(type_name(object_type)) + "::" + text_of(method);
    std::vector<const IType*> types{object_type};
    for (const IType* type : argument_types(m_unit, arguments, false))
        types.push_back(type);
    bool overloaded = false;
    std::vector<Declaration*> ambiguous;
    if (Declaration* found =
            m_unit->find_declaration(name.c_str(), types, overloaded, &ambiguous)) {
        // The declaration goes on the method node, not on the selection around it. An unresolved
        // method stays unbound without a message.
        method->set_declaration(found);
        // The callee's parameter 0 is the object, so the argument list is matched from parameter 1
        // on.
        check_call_arguments_write(found, arguments, true);
    }
}

void Env_builder::state_function_call(St_node* node, Compilation_unit::Mode mode)
{
    int id = -1;
    if (node->get_data() && node->get_data_size() >= 4)
        std::memcpy(&id, node->get_data(), sizeof id);
    St_node* arguments = node->get_first_child();
    const std::vector<const IType*> types = argument_types(m_unit, arguments, false);
    bool overloaded = false;
    std::vector<Declaration*> ambiguous;
    Declaration* found = m_unit->find_state_function_declaration(id, types, overloaded, &ambiguous);
    // The lookup above needs only types, but the write check below needs bound arguments, so this
    // walk has to come between them.
    walk(arguments, mode);
    if (found) {
        node->set_declaration(found);
        check_call_arguments_write(found, arguments, false);
    }
}

} // namespace

void Compilation_unit::build_env(St_node* node, Mode mode)
{
    Env_builder(this).walk(node, mode);
}

Declaration* Compilation_unit::find_state_function_declaration(
    int id, const std::vector<const IType*>& types, bool& overloaded,
    std::vector<Declaration*>* ambiguous) const
{
    const char* function = St_node::get_state_function_name(id);
    if (!function)
        return nullptr;
    // Climbs from the current scope to the outermost one and searches there, so the lookup starts
    // at the root however deep the call stands. Without a current scope the environment's root is
    // used.
    const Environment::Scope* root = m_environment.m_current;
    while (root && root->get_parent())
        root = root->get_parent();
    if (!root)
        root = m_environment.get_root();
    if (!root)
        return nullptr;
    // State functions are looked up under their name with a leading "$".
    const std::string name = std::string("$") + function;
    return root->find_declaration(name.c_str(), types, overloaded, ambiguous);
}

std::string Compilation_unit::dump_ambiguous_declarations(
    const std::vector<Declaration*>& declarations, const char* name)
{
    std::string text = "\ncandidates are:";
    for (const Declaration* declaration : declarations) {
        text += "  \n  ";
        text += name ? name : "";
        text += "(";
        for (size_t k = 0; k < declaration->m_parameters.size(); ++k) {
            if (k)
                text += ", ";
            const Declaration* parameter = declaration->m_parameters[k];
            text += type_name(parameter ? parameter->m_type.get() : nullptr);
        }
        text += ") declared at ";
        const St_node* node = declaration->m_node;
        const char* file = node ? node->get_file() : nullptr;
        text += file ? file : "<built-in>";
        if (node && node->get_line() >= 0) {
            char line[32];
            std::snprintf(line, sizeof line, " line %d ", node->get_line());
            text += line;
        }
    }
    return text;
}

} // namespace SYNTAX_TREE
} // namespace QV
