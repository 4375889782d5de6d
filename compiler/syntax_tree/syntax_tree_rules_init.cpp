// Rules of the declared names: the initialiser's type fits the declared type with the
// language's accepted conversions, an array initialiser has as many elements as the declared
// size; and the test whether an expression is a constant.
#include "compiler/syntax_tree/syntax_tree_rules.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "compiler/vsdk/types.h"

#include <cstring>

namespace QV {
namespace SYNTAX_TREE {

// These rules compare a declared name with its initialiser and report a type that no accepted
// conversion covers, or warn where a floating value goes into an integer. Three of them divide the
// names by their array dimension: none, one with a size, or an empty one, and each returns false
// for a form that belongs to the others. Array literals are compared element by element, other
// initialisers as a whole. Separately, is_constant searches an expression for anything that is not
// constant, and check_initializers_are_constant applies it to each initialised name of a
// declaration.
typedef VSDK::ISyntax_tree Ist;
using VSDK::IType;

namespace {

bool is_int(const IType* type)
{
    return type && type->is_integer();
}

// The initialiser, if there is one, is expected as the first child. A dimension, annotation block
// or external name in that place means that none was given.
bool no_initialiser(const St_node* first)
{
    if (!first)
        return true;
    const Ist::Node_type type = first->get_node_type();
    return type == Ist::ARRAY_DIMENSION || type == Ist::ANNOTATION_BLOCK ||
           type == Ist::EXTERNAL_NAME;
}

// The text must contain one %s, which receives the name of the node. Without a logger the warning
// is dropped.
void warn(const St_node* node, int number, const char* text)
{
    if (LOG::mod_log)
        LOG::mod_log->warning(SYSTEM::M_CL12, LOG::ILogger::COMP, number, text, name_of(node));
}

// A file name given for a shader input of a texture, light profile or particle map.
bool file_name_for_input(const St_node* declarator, const St_node* value, const IType* type)
{
    // The value must be a string literal itself, the type one of the three resource kinds, and the
    // declarator's declaration an input; otherwise a string gets no special treatment.
    if (!value || value->get_node_type() != Ist::STRING_LITERAL)
        return false;
    if (!type || !(type->is_texture() || type->is_light_profile() || type->is_particle_map()))
        return false;
    const Declaration* declaration = declarator->get_declaration();
    return declaration && declaration->is_input();
}

// Reads digits up to the first other character: "12u" goes through 1 to 12, and null or empty text
// gives 0. Clamping at each digit keeps the product within long long and the final cast within
// int.
int decimal_prefix(const char* text)
{
    long long value = 0;
    for (; text && *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > 0x7fffffffLL)
            value = 0x7fffffffLL;
    }
    return static_cast<int>(value);
}

// Elements of an array literal against the element type. Every element is examined: one
// acceptable element does not make the ones after it acceptable.
bool check_elements(Check_mode mode, Compilation_unit* unit, St_node* node, St_node* literal,
                    int warning_number)
{
    const IType* declared = get_type(unit, node);
    if (!declared)
        return false;
    const IType* element = declared;
    // If the declared type is not an array, the type itself serves as the element type.
    if (const VSDK::IType_array* array = base_of(declared)->as_array())
        element = array->get_element_type();
    element = base_of(element);
    if (!element)
        return false;
    for (St_node* item = literal->get_first_child(); item; item = item->get_sibling()) {
        const IType* given = base_of(get_type(unit, item));
        // An element of unknown type ends the check with false, and the elements after it are not
        // looked at.
        if (!given)
            return false;
        unit->check(mode, item);
        // Equal types fit, and an integer fits a floating scalar element without a warning. The
        // opposite direction, such as 1.5 in an integer array, is accepted below with a warning.
        if (given->equals(element) || (is_scalar(element) && is_int(given)))
            continue;
        if (is_int(element) && is_scalar(given)) {
            warn(node, warning_number, "initializing integer variable %s with floating point value");
            continue;
        }
        if (file_name_for_input(node, item, element))
            continue;
        report_rule(unit, node, Compiler_error::INITIALIZER_TYPE, name_of(node), 0);
    }
    return true;
}

// Checks the initialiser `first` of the declarator `node`; the declared and the given type,
// aliases looked through (either may then be null). False where either was not known.
bool initialiser_types(Check_mode mode, Compilation_unit* unit, St_node* node, St_node* first,
                       const IType** declared, const IType** given)
{
    const IType* declared_type = get_type(unit, node);
    const IType* given_type = get_type(unit, first);
    // Runs before the type test, so the initialiser is walked even when one of the types is
    // missing.
    unit->check(mode, first);
    if (!declared_type || !given_type)
        return false;
    *declared = base_of(declared_type);
    *given = base_of(given_type);
    return true;
}

} // namespace

// Tries the accepted conversions one after another and reports only if none matches. A warning
// counts as accepted, so true does not mean that the types were equal, nor that nothing was
// reported.
bool check_simple_init_identifier(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    // Names with a dimension are left to the two array rules below.
    if (node->get_child(Ist::ARRAY_DIMENSION))
        return false;
    St_node* first = node->get_first_child();
    if (!first || first->get_node_type() == Ist::ANNOTATION_BLOCK ||
        first->get_node_type() == Ist::EXTERNAL_NAME)
        return true;
    const IType* declared = nullptr;
    const IType* given = nullptr;
    if (!initialiser_types(mode, unit, node, first, &declared, &given))
        return false;
    if (!declared || !given)
        return false;
    if (declared->equals(given) || (is_scalar(declared) && is_int(given)))
        return true;
    if (is_int(declared) && is_scalar(given)) {
        warn(node, 1, "initializing integer variable %s with floating point value");
        return true;
    }
    // A single value may fill a whole vector: a boolean a bool vector, an integer an int vector.
    if ((is_bool_vector(declared) && given->is_boolean()) ||
        (is_int_vector(declared) && is_int(given)))
        return true;
    if (is_int_vector(declared) && is_scalar(given)) {
        warn(node, 2, "initializing integer vector variable %s with floating point value");
        return true;
    }
    // A floating vector takes an integer or floating scalar at any size, but a spectrum only at
    // size 3 or 4; a spectrum given for a float2 goes on to the report.
    if (is_scalar_vector(declared)) {
        const int size = declared->as_vector()->get_size();
        if (is_int(given) || is_scalar(given) ||
            (given->is_spectrum() && (size == 3 || size == 4)))
            return true;
    }
    if (file_name_for_input(node, first, declared))
        return true;
    // An enum converts to an integer, but an integer given for an enum finds no case here.
    if (is_int(declared) && given->is_enum())
        return true;
    report_rule(unit, node, Compiler_error::INITIALIZER_TYPE, name_of(node), 0);
    return true;
}

bool check_sized_array_init_identifier(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    const St_node* dimension = node->get_child(Ist::ARRAY_DIMENSION);
    if (!dimension || !dimension->get_first_child())
        return false;
    if (St_node* literal = node->get_child(Ist::ARRAY_LITERAL)) {
        // The size is read from the dimension's text. For "a[3]" with two elements, 2 differs from
        // 3, and the report replaces the element check.
        const int size = decimal_prefix(node_text(dimension->get_first_child()));
        if (literal->get_child_count() != size) {
            report_rule(unit, node, Compiler_error::ARRAY_INITIALIZER_SIZE, name_of(node), 0);
            return true;
        }
        // The last argument is the warning number, which tells this rule's warning from that of
        // the unsized rule, which passes 3.
        return check_elements(mode, unit, node, literal, 4);
    }
    St_node* first = node->get_first_child();
    if (no_initialiser(first))
        return true;
    const IType* declared = nullptr;
    const IType* given = nullptr;
    if (!initialiser_types(mode, unit, node, first, &declared, &given))
        return false;
    // An initialiser that is not a literal must have exactly the declared type; the conversions
    // allowed for elements do not apply to whole arrays.
    if (!declared || !given || !declared->equals(given))
        report_rule(unit, node, Compiler_error::INITIALIZER_TYPE, name_of(node), 0);
    return true;
}

bool check_unsized_array_init_identifier(Check_mode mode, Compilation_unit* unit, St_node* node)
{
    const St_node* dimension = node->get_child(Ist::ARRAY_DIMENSION);
    if (!dimension || dimension->get_first_child())
        return false;
    // The literal determines the size of an unsized array, so there is no count to compare.
    if (St_node* literal = node->get_child(Ist::ARRAY_LITERAL))
        return check_elements(mode, unit, node, literal, 3);
    St_node* first = node->get_first_child();
    if (no_initialiser(first))
        return true;
    const IType* declared = nullptr;
    const IType* given = nullptr;
    if (!initialiser_types(mode, unit, node, first, &declared, &given))
        return false;
    if (!declared || !given)
        return false;
    if (declared->equals(given))
        return true;
    const VSDK::IType_array* left = declared->as_array();
    const VSDK::IType_array* right = given->as_array();
    // A sized array may initialise an unsized one if the element types agree with aliases looked
    // through: float[3] fits float[]. The number of elements plays no part.
    if (left && right && !left->is_sized() && right->is_sized() &&
        left->get_element_type() && right->get_element_type() &&
        base_of(left->get_element_type())->equals(base_of(right->get_element_type())))
        return true;
    report_rule(unit, node, Compiler_error::INITIALIZER_TYPE, name_of(node), 0);
    return true;
}

// A tree is constant if each leaf reached is a literal or an enum member, so a sum of literals
// passes and one variable in it gives false. Nothing is evaluated.
bool is_constant(const Compilation_unit* unit, const St_node* expression)
{
    // Operands are collected in a list of their own: constant trees can be long sums.
    std::vector<const St_node*> pending{expression};
    while (!pending.empty()) {
        const St_node* node = pending.back();
        pending.pop_back();
        if (!node)
            return false;
        switch (node->get_node_type()) {
        case Ist::ARRAY_LITERAL:
        case Ist::OR_EXPRESSION:
        case Ist::XOR_EXPRESSION:
        case Ist::AND_EXPRESSION:
        case Ist::EQUALITY_EXPRESSION:
        case Ist::RELATIONAL_EXPRESSION:
        case Ist::ADDITIVE_EXPRESSION:
        case Ist::MULTIPLICATIVE_EXPRESSION:
        case Ist::UNARY_EXPRESSION:
            for (const St_node* child = node->get_first_child(); child;
                 child = child->get_sibling())
                pending.push_back(child);
            break;
        // Only the arguments are collected, since the child naming the type is no value. A
        // constructor without an argument node adds nothing that could fail.
        case Ist::CONSTRUCTOR_CALL:
            if (const St_node* arguments = node->get_child(Ist::CALL_ARGUMENTS))
                for (const St_node* child = arguments->get_first_child(); child;
                     child = child->get_sibling())
                    pending.push_back(child);
            break;
        // Operators without a case above, such as the conditional, also end here and make the
        // expression not constant.
        default:
            if (!is_constant_leaf(node))
                return false;
            break;
        }
    }
    (void)unit;
    return true;
}

// The result is false on each path, so findings show only in the reports and not in the return
// value.
bool check_initializers_are_constant(Check_mode, Compilation_unit* unit, St_node* declaration)
{
    St_node* list = declaration ? declaration->get_child(Ist::INIT_IDENTIFIER_LIST) : nullptr;
    for (St_node* id = list ? list->get_first_child() : nullptr; id; id = id->get_sibling()) {
        if (id->get_node_type() != Ist::INIT_IDENTIFIER)
            continue;
        St_node* first = id->get_first_child();
        if (no_initialiser(first))
            continue;
        // The report is placed at the initialiser but names the declared identifier, so each name
        // in a list gets its own message.
        if (!is_constant(unit, first))
            report_rule(unit, first, Compiler_error::INITIALIZER_NOT_CONSTANT, name_of(id), 0);
    }
    return false;
}

} // namespace SYNTAX_TREE
} // namespace QV
