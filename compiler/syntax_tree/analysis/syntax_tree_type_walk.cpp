// The type walk: gives every expression its type, resolves overloads and records the calls
// of the call graph.
#include "compiler/syntax_tree/analysis/syntax_tree_walks.h"

#include "compiler/syntax_tree/analysis/syntax_tree_backstore.h"
#include "compiler/syntax_tree/analysis/syntax_tree_semantics.h"
#include "compiler/syntax_tree/analysis/syntax_tree_type_analysis.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"
#include "compiler/syntax_tree/syntax_tree_node.h"
#include "compiler/vsdk/types.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace QV {
namespace SYNTAX_TREE {
namespace WALKS {

using VSDK::ISyntax_tree;
using VSDK::IType;

namespace {

// Types a syntax tree from the leaves up: enter sets the scope, shader section and current
// function, and leave types the node from the types its children already have. type_node tries the
// statement rules first, then declared operators, then the built-in rules, and hands calls,
// selections and constructors to their own methods. An operand that came out as the error type
// passes it on without a second message in most paths, and a node that cannot be typed yet keeps a
// null type. Overload choices, newest declarations and scope tables are cached in the object for
// its whole life.
class Type_walk : public Type_analysis {
public:
    using Type_analysis::Type_analysis;

    // Prepares the state that typing the nodes below depends on. An annotation block returns
    // before any of it changes, so the table, section and current function stay as they were.
    bool enter(St_node* node, St_node*)
    {
        if (node == N::ANNOTATION_BLOCK)
            return false;
        // Pairs with the move to scope->parent in leave. Names looked up while typing, such as
        // operators and types, are found from this scope, so a node with a scope needs both moves
        // or its siblings would be resolved in the wrong place.
        if (Environment_scope* scope = node->get_associated_scope())
            m_table->transition_to_scope(scope);
        // Section 0 means outside a shader, and 1 a shader with no particular block entered. The
        // block rule below acts only on a nonzero section, so blocks of other classes do not get
        // the input and output checks of check_declared_types, which look for sections 2 and 3.
        if (node == N::CLASS_DECLARATION && is_shader_scope(node->get_associated_scope()))
            set_section(1);
        if (node == N::CLASS_BLOCK && get_section() != 0)
            set_section_from_symbol(node->get_symbol());
        // The function joins the call graph even if it neither calls nor is called. It also
        // becomes the caller that type_call records and the signature check_return compares with.
        // A definition node whose declaration has no definition changes neither.
        if (is_function_definition(node)) {
            St_node* declaration = node->get_first_child();
            Definition* definition = declaration ? declaration->get_definition() : nullptr;
            if (definition) {
                m_graph->add_node(definition);
                set_current_function(definition);
            }
        }
        return true;
    }

    void leave(St_node* node, St_node*)
    {
        // Typing comes before the resets below because it still reads the state they clear:
        // check_return needs the current function, check_declared_types needs the section, and
        // operator and type lookups need the scope. It also reads the types of the children, so
        // they must have been left before their parent.
        type_node(node);
        if (is_function_definition(node))
            set_current_function(nullptr);
        if (node == N::CLASS_DECLARATION)
            set_section(0);
        if (Environment_scope* scope = node->get_associated_scope())
            m_table->transition_to_scope(scope->parent);
    }

private:
    // Selects the nodes that may be resolved among declared operator overloads. Index, selection
    // and conditional expressions are not listed, because they are typed by rules of their own and
    // do not go through find_operator.
    static bool is_operator(const St_node* node)
    {
        switch (node->St_node::get_node_type()) {
        case N::ASSIGNMENT_EXPRESSION: case N::OR_EXPRESSION: case N::XOR_EXPRESSION:
        case N::AND_EXPRESSION: case N::EQUALITY_EXPRESSION: case N::RELATIONAL_EXPRESSION:
        case N::ADDITIVE_EXPRESSION: case N::MULTIPLICATIVE_EXPRESSION: case N::UNARY_EXPRESSION:
        case N::PRE_INCREMENT_EXPRESSION: case N::PRE_DECREMENT_EXPRESSION:
        case N::POST_INCREMENT_EXPRESSION: case N::POST_DECREMENT_EXPRESSION:
            return true;
        default:
            return false;
        }
    }

    bool operators_declared()
    {
        // Tells whether any symbol from OPERATOR_PLUS to OPERATOR_DECREMENT has a definition
        // visible from the current scope. The answer is worked out at the first question and then
        // kept, so it reflects the declarations in sight at that moment.
        if (m_operators_declared < 0) {
            m_operators_declared = 0;
            for (unsigned id = Symbol::OPERATOR_PLUS; id <= Symbol::OPERATOR_DECREMENT; ++id) {
                const Symbol* symbol = m_symbols->get_symbol_for_id(id);
                if (symbol && m_table->get_definition(symbol))
                    m_operators_declared = 1;
            }
        }
        return m_operators_declared == 1;
    }
    // -1 until operators_declared is first asked, then 0 or 1.
    int m_operators_declared = -1;
    // Maps the declaration a lookup gave to the last one of its next_declaration chain. It is
    // filled by newest_of, so a chain is followed once for each starting declaration.
    std::unordered_map<const Definition*, Definition*> m_newest;

    // A scope reopened by the walk shows its first declaration of a name; candidates run
    // from the newest one back, found once per overload set.
    Definition* newest_of(Definition* declared)
    {
        // The reference points into the map, where a new key starts as null; that null marks a
        // chain not yet followed. For declarations f1, f2, f3 linked by next_declaration, asking
        // for f1 stores and returns f3, from which callers reach f2 and f1 through
        // previous_declaration.
        Definition*& newest = m_newest[declared];
        if (!newest) {
            newest = declared;
            while (newest->next_declaration)
                newest = newest->next_declaration;
        }
        return newest;
    }

    // Choices already made, by overload set and argument types: many calls of a name with
    // thousands of overloads rank its candidates once per distinct argument list.
    typedef std::vector<const void*> Choice_key;
    std::vector<Definition*>* choice_for(const Definition* head,
                                         const std::vector<const IType*>& arguments)
    {
        // The key is the head declaration followed by the argument type pointers, so f(int, float)
        // is kept under {f, int, float} and a call with one argument can't meet it. Types are
        // compared by address: two equal types held in different objects get separate entries,
        // which costs another ranking but gives no wrong choice.
        Choice_key key(1, head);
        key.insert(key.end(), arguments.begin(), arguments.end());
        auto found = m_choices.find(key);
        // Null means not ranked yet. A pointer to an empty vector means ranked without a match,
        // which callers must report and not rank again.
        return found == m_choices.end() ? nullptr : &found->second;
    }
    std::vector<Definition*>& remember_choice(const Definition* head,
                                              const std::vector<const IType*>& arguments,
                                              std::vector<Definition*> chosen)
    {
        Choice_key key(1, head);
        key.insert(key.end(), arguments.begin(), arguments.end());
        // The returned reference stays valid while more choices are added, since inserting into a
        // std::map does not move its elements. Callers keep it, or a pointer to it, while they
        // report or apply the choice.
        return m_choices[key] = std::move(chosen);
    }
    // Holds failed and ambiguous choices as well as unique ones. Each call site still reports its
    // own message from the stored result, so caching saves the ranking without hiding errors.
    std::map<Choice_key, std::vector<Definition*>> m_choices;

    // Arrays are assigned element by element: an assignment of arrays of one shape resolves
    // as the assignment of their innermost elements. A sized left side needs a right side of
    // the same size at every level, or the operands stay as they came.
    static void unwrap_array_assignment(const Symbol* symbol, std::vector<const IType*>& operands)
    {
        // Works on copies of the two operand types and writes them back only at the end, so a
        // mismatch at an inner level can't leave the operands half unwrapped. Assigning
        // float[2][3] to float[2][3] turns both into float, while float[3] given float[4] returns
        // at the size test with the arrays unchanged.
        if (symbol != Symbol::OPERATOR_ASSIGN || operands.size() != 2)
            return;
        const IType* left = operands[0];
        const IType* right = operands[1];
        bool unwrapped = false;
        while (left && right) {
            const VSDK::IType_array* left_array = VSDK::skip_type_alias(left)->as_array();
            const VSDK::IType_array* right_array = VSDK::skip_type_alias(right)->as_array();
            if (!left_array || !right_array)
                break;
            if (left_array->is_sized() &&
                (!right_array->is_sized() || right_array->get_size() != left_array->get_size()))
                return;
            left = left_array->get_element_type();
            right = right_array->get_element_type();
            unwrapped = true;
        }
        // The innermost types must be equal, without conversion: int[3] assigned to float[3] keeps
        // its array operands and is then ranked as arrays. This also covers the case where one
        // side runs out of array levels before the other.
        if (unwrapped && left && right && left->equals(right)) {
            operands[0] = left;
            operands[1] = right;
        }
    }

    // An operator with declarations in sight is resolved among them like a call; false
    // leaves the node to the built-in typing rules.
    bool find_operator(St_node* node)
    {
        const char* text = node_text(node);
        if (!text)
            return false;
        // The operator's text completes the name that is looked up, so a node with the text +
        // looks for operator+. The pre and post forms of ++ share one name and differ only in the
        // number of operands.
        Symbol* symbol = m_symbols->get_symbol(std::string("operator") + text);
        Definition* declared = m_table->get_definition(symbol);
        if (!declared) {
            // Where the library declares operators, one it does not declare does not exist;
            // without any declarations the built-in rules type the operator.
            if (!operators_declared())
                return false;
            node->set_symbol(symbol);
            error(Compiler_error(message_node(node), Compiler_error::UNKNOWN_OPERATOR,
                                 symbol->name.c_str(), nullptr));
            node->set_type(builtin(T_ERROR));
            return true;
        }
        // The lookup may give the first declaration, while the candidate loop below follows
        // previous_declaration. Starting from the newest makes that loop pass over the whole
        // overload set.
        declared = newest_of(declared);
        std::vector<const IType*> operands;
        collect_child_types(operands, node);
        // The post forms carry a dummy int operand that tells them from the pre forms.
        if ((node == N::POST_INCREMENT_EXPRESSION || node == N::POST_DECREMENT_EXPRESSION) &&
            operands.size() == 2 && !operands[1])
            operands[1] = builtin(T_INT);
        // A null operand sends the node to the built-in rules, as no overload can be ranked
        // against an unknown type. An error operand makes the result an error without a message,
        // so one bad subexpression does not cause a chain of reports.
        for (const IType* operand : operands) {
            if (!operand)
                return false;
            if (operand->is_error()) {
                node->set_type(builtin(T_ERROR));
                return true;
            }
        }
        node->set_symbol(symbol);
        // Unwrapping must come before the lookup in the cache. Array assignments with the same
        // innermost type then share one entry, and the messages below name the types that were
        // really ranked.
        unwrap_array_assignment(symbol, operands);
        std::vector<Definition*>* known = choice_for(declared, operands);
        if (!known) {
            // Candidates with a missing or error type, or a type that is not a function, are
            // dropped here, because the signature of the winner is read below without another
            // test. If none is left the ranking gets an empty list, and the call falls to the
            // structure rule or the error after it.
            std::vector<Definition*> candidates;
            for (Definition* candidate = declared; candidate; candidate = candidate->previous_declaration)
                if (candidate->type && !candidate->type->is_error() &&
                    VSDK::skip_type_alias(candidate->type)->as_function())
                    candidates.push_back(candidate);
            known = &remember_choice(declared, operands, resolve_overload(candidates, operands));
        }
        const std::vector<Definition*>& best = *known;
        // The library declares no assignment of structures: a structure is assigned to one
        // of its own type as a whole, as the built-in rules assign it.
        if (best.empty() && symbol == Symbol::OPERATOR_ASSIGN && operands.size() == 2 &&
            VSDK::skip_type_alias(operands[0])->as_struct() &&
            VSDK::skip_type_alias(operands[0])->equals(VSDK::skip_type_alias(operands[1]))) {
            // The type of the left operand is used as it was written, alias included, although the
            // comparison above ignored aliases. No definition is set on the node, as no declared
            // operator was chosen.
            node->set_type(const_cast<IType*>(operands[0]));
            return true;
        }
        if (best.empty()) {
            error(Compiler_error(message_node(node), Compiler_error::NO_MATCHING_OVERLOAD,
                                 get_signature(symbol, operands).c_str(), nullptr));
            node->set_type(builtin(T_ERROR));
            return true;
        }
        if (best.size() > 1) {
            std::string message = "\"" + get_signature(symbol, operands) + "\"" +
                                  dump_ambiguous_declarations(best, symbol);
            error(Compiler_error(message_node(node), Compiler_error::AMBIGUOUS_CALL,
                                 message.c_str(), nullptr));
            node->set_type(builtin(T_ERROR));
            return true;
        }
        node->set_definition(best[0]);
        const VSDK::IType_function* function = VSDK::skip_type_alias(best[0]->type)->as_function();
        IType* result = function->get_return_type();
        // A function without a return type gives the error type, so that parents see a typed node
        // and stay silent instead of treating it as not typed yet.
        node->set_type(result ? result : builtin(T_ERROR));
        return true;
    }

    // The order matters. The dummy operand has to exist before operands are collected, statements
    // must not reach the operator lookup, and declared operators take precedence over the built-in
    // rules of the switch.
    void type_node(St_node* node)
    {
        if ((node == N::POST_INCREMENT_EXPRESSION || node == N::POST_DECREMENT_EXPRESSION) &&
            node->get_child_count() == 1) {
            // Turns a postfix x++ into a node with two operands, so that an overload with an extra
            // int parameter matches it. The test for one child keeps a node that already has the
            // dummy from getting another. The dummy copies the file, line and offsets of its
            // parent, and since it is added while the parent is being left it has no type yet;
            // find_operator fills in int for it.
            St_node* dummy = new St_node(N::INT_LITERAL_DEC, node->get_file(), "0");
            dummy->set_line(node->get_line());
            dummy->set_start_offset(node->get_start_offset());
            dummy->set_end_offset(node->get_end_offset());
            node->add_child(dummy);
        }
        if (type_statement(node))
            return;
        if (is_operator(node) && find_operator(node))
            return;
        // Null stands for a missing child as well as for a child without a type, and the rules
        // below treat both alike.
        const IType* first = node->get_first_child() ? node->get_first_child()->get_type() : nullptr;
        const IType* second = node->get_child(1) ? node->get_child(1)->get_type() : nullptr;
        switch (node->St_node::get_node_type()) {
        case N::INT_LITERAL_DEC: case N::INT_LITERAL_OCT: case N::INT_LITERAL_HEX:
            node->set_type(builtin(T_INT)); break;
        case N::SCALAR_LITERAL: node->set_type(builtin(T_FLOAT)); break;
        case N::HALF_LITERAL: node->set_type(builtin(T_HALF)); break;
        case N::DOUBLE_LITERAL: node->set_type(builtin(T_DOUBLE)); break;
        case N::BOOL_LITERAL: node->set_type(builtin(T_BOOL)); break;
        case N::STRING_LITERAL: node->set_type(builtin(T_STRING)); break;
        case N::VARIABLE_ID: case N::STATE_VARIABLE_REFERENCE: case N::ENUM_MEMBER_REFERENCE:
            // The name gets the declared type with any alias kept. Without a definition it stays
            // untyped, and a call that takes it as an argument is then left unresolved.
            if (Definition* definition = node->get_definition())
                node->set_type(definition->type);
            break;
        case N::EQUALITY_EXPRESSION: case N::RELATIONAL_EXPRESSION:
            node->set_type(builtin(T_BOOL)); break;
        case N::OR_EXPRESSION: case N::XOR_EXPRESSION: case N::AND_EXPRESSION:
            node->set_type(builtin(T_BOOL)); break;
        case N::ASSIGNMENT_EXPRESSION: case N::PRE_INCREMENT_EXPRESSION:
        case N::PRE_DECREMENT_EXPRESSION: case N::POST_INCREMENT_EXPRESSION:
        case N::POST_DECREMENT_EXPRESSION: case N::UNARY_EXPRESSION:
            if (first)
                node->set_type(first);
            break;
        case N::ADDITIVE_EXPRESSION: case N::MULTIPLICATIVE_EXPRESSION:
            // The type the other side can be converted to wins, and the left to right direction is
            // tried first. For 1 + 2.0f the question is whether int converts to float; if so the
            // sum is a float. If neither side converts, the node keeps no type.
            if (first && second) {
                if (first->is_error() || second->is_error())
                    node->set_type(builtin(T_ERROR));
                else if (test_conversion(first, second))
                    node->set_type(second);
                else if (test_conversion(second, first))
                    node->set_type(first);
            }
            break;
        case N::FUNCTION_CALL:
            type_call(node);
            break;
        case N::SELECTION_EXPRESSION:
            type_selection(node);
            break;
        case N::INDEX_EXPRESSION:
            if (first)
                type_index(node, first, second);
            break;
        case N::CONSTRUCTOR_CALL:
            // A constructor call that already has a type keeps it, and only untyped ones are
            // resolved by name.
            if (!node->get_type())
                type_constructor_call(node);
            break;
        case N::PARAMETER_DECLARATION:
            if (Definition* definition = node->get_definition())
                node->set_type(definition->type);
            break;
        case N::UNIFORM_OPERATOR_EXPRESSION:
            node->set_type(builtin(T_BOOL));
            break;
        default:
            break;
        }
    }

    // A constant integer the tree holds: a literal, a signed literal, an int constructor of
    // one, or a value of an enumeration.
    static bool constant_value(const St_node* node, long long* value)
    {
        // Peels signs and int constructors off until a literal or a name is left. Each minus flips
        // the flag, so for -(-3) it goes to true and back to false and the value is 3, while
        // int(-2) passes through the constructor to the minus and gives -2. All failures return
        // before the result is written, so the caller's value is then unchanged.
        bool negative = false;
        while (node && (node == N::UNARY_EXPRESSION || node == N::CONSTRUCTOR_CALL)) {
            if (node == N::CONSTRUCTOR_CALL) {
                const St_node* arguments = node->get_child(N::CALL_ARGUMENTS);
                const char* type = node_text(node->get_first_child());
                if (!type || std::strcmp(type, "int") != 0 || !arguments ||
                    arguments->get_child_count() != 1)
                    return false;
                node = arguments->get_first_child();
                continue;
            }
            const char* sign = node_text(node);
            if (!sign || (std::strcmp(sign, "-") != 0 && std::strcmp(sign, "+") != 0))
                return false;
            negative = negative != (sign[0] == '-');
            node = node->get_first_child();
        }
        if (!node)
            return false;
        // Base 0 lets strtoll read the prefix of hexadecimal and octal literals: 0x10 gives 16 and
        // 017 gives 15. Decimal literals are read with base 10 explicitly.
        if (node == N::INT_LITERAL_DEC || node == N::INT_LITERAL_HEX || node == N::INT_LITERAL_OCT) {
            if (!node_text(node))
                return false;
            *value = std::strtoll(node_text(node), nullptr, node == N::INT_LITERAL_DEC ? 10 : 0);
        } else if (node == N::VARIABLE_ID || node == N::ENUM_MEMBER_REFERENCE) {
            // Only a name defined by an enum member counts. A variable of an enum type has a
            // different kind of definition node and is refused, because its value is not known
            // from the tree. The number is found by comparing the member's name with the names
            // stored in the enum type.
            const Definition* definition = node->get_definition();
            const St_node* member = definition ? definition->node : nullptr;
            const IType* type = definition && definition->type ? VSDK::skip_type_alias(definition->type) : nullptr;
            const VSDK::IType_enum* enumeration = type ? type->as_enum() : nullptr;
            if (!enumeration || !member || !(member == N::ENUM_MEMBER) || !node_text(member))
                return false;
            bool found = false;
            for (int index = 0; index < enumeration->get_value_count() && !found; ++index) {
                const char* name = nullptr;
                int number = 0;
                enumeration->get_value(index, &name, &number);
                if (name && std::strcmp(name, node_text(member)) == 0) {
                    *value = number;
                    found = true;
                }
            }
            if (!found)
                return false;
        } else {
            return false;
        }
        if (negative)
            *value = -*value;
        return true;
    }

    static bool is_bool(const IType* type)
    {
        // Does not look through aliases, so callers strip them first. Null is accepted and gives
        // false.
        return type && type->as_atomic() && type->as_atomic()->get_code() == VSDK::IType_atomic::CODE_BOOL;
    }

    // The condition at `index` of `statement` must be a bool; a value with an operator bool
    // is converted first.
    void check_condition(St_node* statement, int index, const char* what, const St_node* at)
    {
        // Says nothing about a condition that is missing, untyped or already an error. The index
        // counts children of the node passed as the statement, which for a for loop is its
        // condition node and not the loop itself.
        St_node* condition = statement->get_child(index);
        if (!condition || !condition->get_type())
            return;
        const IType* type = VSDK::skip_type_alias(condition->get_type());
        if (type->is_error())
            return;
        // Has to come before the bool test, which would refuse a value that is only usable as a
        // condition through its operator bool. The inserted constructor takes the condition's
        // place under the statement.
        if (have_operator_bool(type)) {
            insert_constructor(statement, index, builtin(T_BOOL));
            return;
        }
        if (!is_bool(type))
            error(Compiler_error(message_node(at ? at : condition), Compiler_error::TEST_NOT_BOOL,
                                 what, nullptr));
    }

    // Statement rules, and the typing of declarations; true when the node is done.
    bool type_statement(St_node* node)
    {
        // A true result stops type_node, so none of these nodes reaches the operator lookup or the
        // built-in rules. Of the kinds handled here, only the conditional expression is given a
        // type of its own; the rest are only checked or have their children adjusted.
        switch (node->St_node::get_node_type()) {
        case N::VARIABLE_DECLARATION:
            check_declared_types(node);
            return true;
        case N::CONDITIONAL_STATEMENT:
            check_condition(node, 0, "if statement", nullptr);
            return true;
        case N::WHILE_LOOP:
            check_condition(node, 0, "while statement", nullptr);
            return true;
        case N::DO_WHILE_LOOP:
            check_condition(node, 0, "do-while statement", nullptr);
            return true;
        case N::FOR_LOOP: {
            St_node* init = node->get_child(N::FOR_INIT);
            St_node* declared = init ? init->get_child(N::CONDITION) : nullptr;
            // A variable declared in the loop header is recognised by the text of the node, and
            // its start value is child 2. When float x starts from an int and int converts to
            // float, the value is wrapped in a float constructor. Equal types are left alone, so
            // no needless conversion node is added.
            if (declared && node_text(declared) && std::strcmp(node_text(declared), "declaration") == 0 &&
                declared->get_definition()) {
                const IType* variable = declared->get_definition()->type;
                St_node* value = declared->get_child(2);
                const IType* given = value ? value->get_type() : nullptr;
                if (variable && given && !variable->is_error() && !given->is_error() &&
                    !given->equals(variable) && test_conversion(given, variable))
                    insert_constructor(declared, 2, variable);
            }
            if (St_node* condition = node->get_child(N::FOR_CONDITION))
                check_condition(condition, 0, "for statement", nullptr);
            return true;
        }
        case N::FOREACH_LOOP: {
            const IType* type = node->get_first_child() ? node->get_first_child()->get_type() : nullptr;
            if (!type)
                return true;
            // The kind of iterator is stored on the loop as the text light or sample, so it can be
            // read from the node without looking at the type again. An expression whose type is
            // already an error gets no second message.
            if (type->is_light_iterator())
                node->set_string_data("light");
            else if (type->is_sample_iterator())
                node->set_string_data("sample");
            else if (!type->is_error())
                error(Compiler_error(message_node(node), Compiler_error::FOREACH_TYPE, nullptr,
                                     nullptr));
            return true;
        }
        case N::SWITCH_STATEMENT:
        case N::SWITCH_CASE: {
            const St_node* value = node->get_first_child();
            const IType* type = value && value->get_type() ? VSDK::skip_type_alias(value->get_type()) : nullptr;
            // A case without a value, as in a default label, passes because there is nothing to
            // test. A value that has no type is refused like one of a wrong type, so an unresolved
            // expression here does produce a message.
            if (value && !(type && (is_bool(type) || type->is_integer() || type->is_enum())))
                error(Compiler_error(message_node(node),
                                     node == N::SWITCH_STATEMENT ? Compiler_error::SWITCH_TYPE
                                                                 : Compiler_error::CASE_TYPE,
                                     nullptr, nullptr));
            return true;
        }
        case N::RETURN_STATEMENT:
            check_return(node);
            return true;
        case N::CONDITIONAL_EXPRESSION:
            type_conditional(node);
            return true;
        default:
            return false;
        }
    }

    // Inputs and outputs of a shader may not hold what only exists while it runs.
    void check_declared_types(St_node* declaration)
    {
        const St_node* list = declaration->get_child(N::INIT_IDENTIFIER_LIST);
        for (St_node* name = list ? list->get_first_child() : nullptr; name; name = name->get_sibling()) {
            const Definition* definition = name->get_definition();
            if (!definition || !definition->type)
                continue;
            // Names get their type before the section test, so local variables and members outside
            // inputs and outputs are typed too.
            name->set_type(definition->type);
            // Only declarations directly in section 2, the inputs, or section 3, the outputs, are
            // checked. Inside a function the declaration is a local variable and may hold types
            // that are forbidden there.
            if ((get_section() != 2 && get_section() != 3) || get_current_function())
                continue;
            const IType* type = definition->type;
            const IType* forbidden = get_section() == 2 ? has_forbidden_input_type(type)
                                                        : has_forbidden_output_type(type);
            if (!forbidden)
                continue;
            Compiler_error::Error_code code =
                get_section() == 2 ? Compiler_error::BAD_INPUT : Compiler_error::BAD_OUTPUT;
            // The check gives back the type that is forbidden, which may be nested inside the
            // declared one. If it is the declared type itself its name is enough; otherwise the
            // message names both, the forbidden part first and the type that holds it second.
            if (forbidden == type)
                error(Compiler_error(message_node(name), code, type->get_name(), nullptr));
            else
                error(Compiler_error(message_node(name), code, forbidden->get_name(), type->get_name()));
        }
    }

    void check_return(St_node* statement)
    {
        // Compares the statement with the signature of the function that enter made current.
        // Without a current function, a function type or a symbol there is nothing to compare
        // with, and the statement passes.
        const Definition* function = get_current_function();
        const VSDK::IType_function* signature =
            function && function->type ? VSDK::skip_type_alias(function->type)->as_function() : nullptr;
        if (!signature || !function->symbol)
            return;
        const IType* result = signature->get_return_type();
        if (!result)
            return;
        const char* name = function->symbol->name.c_str();
        bool returns_void = VSDK::skip_type_alias(result)->is_void();
        St_node* operand = statement->get_first_child();
        // A bare return is an error only where a value is expected, and a function whose return
        // type is already an error is left out of that.
        if (!operand) {
            if (!returns_void && !result->is_error())
                error(Compiler_error(message_node(statement), Compiler_error::RETURN_VALUE_EXPECTED,
                                     name, nullptr));
            return;
        }
        if (returns_void) {
            error(Compiler_error(message_node(statement), Compiler_error::RETURN_IN_VOID, name,
                                 nullptr));
            return;
        }
        const IType* given = operand->get_type();
        // Equality is tested both as written and with aliases removed, so returning a type under
        // its alias inserts nothing. After that an int returned from a float function is wrapped
        // in a float constructor if the conversion exists, and any other pair is reported as
        // incompatible.
        if (!given || given->is_error() || result->is_error() || given->equals(result) ||
            VSDK::skip_type_alias(given)->equals(VSDK::skip_type_alias(result)))
            return;
        if (test_conversion(given, result))
            insert_constructor(statement, 0, result);
        else
            error(Compiler_error(message_node(statement), Compiler_error::RETURN_INCOMPATIBLE, name,
                                 nullptr));
    }

    void type_conditional(St_node* node)
    {
        St_node* test = node->get_first_child();
        St_node* first = node->get_child(1);
        St_node* second = node->get_child(2);
        if (!test || !first || !second || !test->get_type() || !first->get_type() ||
            !second->get_type())
            return;
        const IType* condition = VSDK::skip_type_alias(test->get_type());
        // A vector of bools is accepted as the test, as is a single bool. Any other test is
        // reported, but typing goes on, so the expression still gets a type from its two branches.
        bool vector_of_bool = condition->as_vector() && is_bool(condition->as_vector()->get_element_type());
        if (!condition->is_error() && !is_bool(condition) && !vector_of_bool)
            error(Compiler_error(message_node(node), Compiler_error::TEST_NOT_BOOL,
                                 "conditional expression", nullptr));
        const IType* a = VSDK::skip_type_alias(first->get_type());
        const IType* b = VSDK::skip_type_alias(second->get_type());
        if (a->is_error() || b->is_error()) {
            node->set_type(builtin(T_ERROR));
            return;
        }
        // Compares addresses after removing aliases. The result takes the first branch's type as
        // written, so if one branch is an alias of the other's type the name on the left survives.
        if (a == b) {
            node->set_type(first->get_type());
            return;
        }
        IType* converted_to = nullptr;
        const IType* other = nullptr;
        // Arrays take no conversion here, so two array branches must already share one type.
        // Otherwise the first branch is converted to the type of the second if possible, and the
        // other direction is tried only when that fails. With 1 and 2.0f, and int converting to
        // float, the first branch is wrapped and the result is float.
        if (!a->as_array() && !b->as_array()) {
            if (test_conversion(a, b)) {
                converted_to = second->get_type();
                insert_constructor(node, 1, converted_to);
                other = b;
            } else if (test_conversion(b, a)) {
                converted_to = first->get_type();
                insert_constructor(node, 2, converted_to);
                other = a;
            }
        }
        // A conversion to an alias such as Color leaves the two sides different types.
        if (!converted_to || converted_to != other) {
            error(Compiler_error(message_node(node), Compiler_error::CONDITIONAL_TYPES, nullptr,
                                 nullptr));
            node->set_type(builtin(T_ERROR));
            return;
        }
        node->set_type(converted_to);
    }

    void type_index(St_node* node, const IType* object, const IType* index_type)
    {
        // The result type is set before the index is looked at, so an illegal or out of range
        // index still leaves the expression typed. An object that can't be indexed is reported and
        // typed as an error, and its index is checked all the same.
        const IType* indexed = VSDK::skip_type_alias(object);
        int size = -1;
        if (indexed->is_error()) {
            node->set_type(builtin(T_ERROR));
        } else if (const VSDK::IType_matrix* matrix = indexed->as_matrix()) {
            node->set_type(get_vector_type(matrix->get_element_type(), matrix->get_columns()));
            size = matrix->get_columns();
        } else if (const VSDK::IType_array* array = indexed->as_array()) {
            // An array without a fixed size keeps -1, which turns off the upper range test below
            // and leaves only the test for negative values.
            node->set_type(array->get_element_type());
            size = array->is_sized() ? array->get_size() : -1;
        } else if (const VSDK::IType_vector* vector = indexed->as_vector()) {
            node->set_type(vector->get_element_type());
            size = vector->get_size();
        } else {
            error(Compiler_error(message_node(node), Compiler_error::INDEX_NON_ARRAY, nullptr,
                                 nullptr));
            node->set_type(builtin(T_ERROR));
        }
        if (!index_type)
            return;
        const IType* index = VSDK::skip_type_alias(index_type);
        if (index->is_error())
            return;
        if (!index->is_integer() && !index->is_enum()) {
            error(Compiler_error(message_node(node), Compiler_error::ILLEGAL_INDEX, nullptr,
                                 nullptr));
            return;
        }
        long long value = 0;
        // Only an index whose value can be read from the tree is tested against the range. For a
        // float[4] the index 3 passes, while 4 gives the text 4 >= 4 and -1 gives -1 < 0. Both are
        // warnings, so the type set above stands.
        if (!constant_value(node->get_child(1), &value))
            return;
        if (value < 0) {
            std::string text = std::to_string(value) + " < 0";
            warning(Compiler_error(message_node(node), Compiler_error::INDEX_RANGE, text.c_str(),
                                   nullptr));
        } else if (size >= 0 && value >= size) {
            std::string text = std::to_string(value) + " >= " + std::to_string(size);
            warning(Compiler_error(message_node(node), Compiler_error::INDEX_RANGE, text.c_str(),
                                   nullptr));
        }
    }

public:
    // The type of a swizzle `name` of a scalar or vector `type`: the error type after a
    // message at `at`, null when the type has no components.
    IType* get_swizzle_result_type(const St_node* at, const IType* type, const char* name)
    {
        // A scalar counts as a vector of one component: on a float, xxx gives a vector of three,
        // while y is out of range. Strings and other atomic types that are not in the list have no
        // element here and give null, which leaves the message to the caller.
        const IType* stripped = VSDK::skip_type_alias(type);
        const VSDK::IType_atomic* element = nullptr;
        int size = 1;
        if (const VSDK::IType_vector* vector = stripped->as_vector()) {
            element = vector->get_element_type();
            size = vector->get_size();
        } else if (const VSDK::IType_atomic* atomic = stripped->as_atomic()) {
            switch (atomic->get_code()) {
            case VSDK::IType_atomic::CODE_BOOL: case VSDK::IType_atomic::CODE_INT:
            case VSDK::IType_atomic::CODE_HALF: case VSDK::IType_atomic::CODE_FLOAT:
            case VSDK::IType_atomic::CODE_DOUBLE:
                element = atomic;
                break;
            default:
                break;
            }
        }
        if (!element)
            return nullptr;
        static const char vector_letters[] = "xyzw";
        static const char color_letters[] = "rgba";
        bool vector_seen = false;
        bool color_seen = false;
        int count = 0;
        for (const char* letter = name; *letter; ++letter, ++count) {
            const char text[2] = {*letter, 0};
            const char* in_vector = std::strchr(vector_letters, *letter);
            const char* in_color = in_vector ? nullptr : std::strchr(color_letters, *letter);
            // Zero is used as the mark for no refusal.
            Compiler_error::Error_code refusal = Compiler_error::Error_code(0);
            if (in_vector) {
                // Mixing is tested before range, so a letter that breaks both rules is reported as
                // mixed. On a three component vector, xw is refused at w, whose position 3 is not
                // below 3, and xg is refused at g because x has already chosen the other letter
                // set.
                if (color_seen)
                    refusal = Compiler_error::MIXED_SWIZZLE;
                else if (in_vector - vector_letters >= size)
                    refusal = Compiler_error::SWIZZLE_RANGE;
                vector_seen = true;
            } else if (in_color) {
                if (vector_seen)
                    refusal = Compiler_error::MIXED_SWIZZLE;
                else if (in_color - color_letters >= size)
                    refusal = Compiler_error::SWIZZLE_RANGE;
                color_seen = true;
            } else {
                refusal = Compiler_error::NOT_A_SWIZZLE;
            }
            // No vector has more than four components, so a fifth letter has nowhere to go.
            if (!refusal && count >= 4)
                refusal = Compiler_error::SWIZZLE_RANGE;
            if (refusal) {
                // The first refused letter ends the scan, so one swizzle gives at most one
                // message. A mixed swizzle names no letter, since the trouble is the combination
                // and not the letter itself.
                error(Compiler_error(at, refusal,
                                     refusal == Compiler_error::MIXED_SWIZZLE ? nullptr : text,
                                     nullptr));
                return builtin(T_ERROR);
            }
        }
        if (count == 0)
            return nullptr;
        // One letter gives the element type and not a vector of one component. More letters give a
        // vector as long as the name, whatever the size of the source, so xyxy on a vector of two
        // gives four components.
        if (count == 1)
            return const_cast<VSDK::IType_atomic*>(element);
        return get_vector_type(element, count);
    }

private:
    // The order of the tests decides what a name means: methods first, then the length of an array
    // and the sizes of a texture, then swizzles, and structure fields last. A missing member or an
    // untyped object leaves the node untyped.
    void type_selection(St_node* node)
    {
        St_node* object = node->get_first_child();
        St_node* member = node->get_child(1);
        const IType* type = object ? object->get_type() : nullptr;
        if (!type || !member)
            return;
        if (type->is_error()) {
            node->set_type(builtin(T_ERROR));
            return;
        }
        if (member == N::METHOD_CALL) {
            type_method_call(node, type, member);
            return;
        }
        if (!(member == N::MEMBER_VARIABLE_ID) || !node_text(member))
            return;
        const char* name = node_text(member);
        const IType* stripped = VSDK::skip_type_alias(type);
        if (stripped->as_array() && std::strcmp(name, "count") == 0) {
            // The length of an array can be read, never written.
            IType* count = decorate_type(builtin(T_INT), VSDK::IType_alias::MODIFIER_READ_ONLY);
            member->set_type(count);
            node->set_type(count);
            return;
        }
        if (stripped->is_texture() && (std::strcmp(name, "width") == 0 ||
                                       std::strcmp(name, "height") == 0 ||
                                       std::strcmp(name, "depth") == 0)) {
            node->set_type(builtin(T_INT));
            return;
        }
        // Types that can be swizzled end here whatever the result, so they don't reach the
        // structure rules. A refused swizzle has been reported by then, and its error type is
        // stored on both nodes.
        if (type_can_be_swizzled(stripped)) {
            if (IType* result = get_swizzle_result_type(member, stripped, name)) {
                member->set_type(result);
                node->set_type(result);
            }
            return;
        }
        const VSDK::IType_struct* structure = stripped->as_struct();
        if (!structure) {
            error(Compiler_error(member, Compiler_error::NO_SUCH_MEMBER, name, type->get_name()));
            node->set_type(builtin(T_ERROR));
            return;
        }
        int index = structure->find_field(name);
        if (index < 0) {
            // Fields the structure object does not list may still be entered in its scope.
            if (Definition* field = scope_member(m_table->get_type_scope(stripped),
                                                 m_symbols->get_symbol(name))) {
                // Functions are passed over, because a method named without a call is not a field;
                // such a name falls to the unknown member message. A field found this way also
                // gets its definition stored on the member node.
                if (field->type && !VSDK::skip_type_alias(field->type)->as_function()) {
                    member->set_definition(field);
                    member->set_type(field->type);
                    node->set_type(field->type);
                    return;
                }
            }
            error(Compiler_error(member, Compiler_error::UNKNOWN_MEMBER, name, nullptr));
            node->set_type(builtin(T_ERROR));
            return;
        }
        IType* field = nullptr;
        const char* field_name = nullptr;
        int offset = 0;
        structure->get_field(index, &field, &field_name, &offset);
        if (field) {
            member->set_type(field);
            node->set_type(field);
        }
    }

    // The first definition of `symbol` entered in `scope` itself, from a table built once per
    // scope, so that many member uses cost no scan of the scope each.
    Definition* scope_member(const Environment_scope* scope, const Symbol* symbol)
    {
        // The list is read in order and emplace keeps the entry already there, so a repeated name
        // maps to its first definition and later overloads are reached through next_declaration.
        // The table shows the scope as it was at the first question, so definitions have to be
        // entered before that.
        if (!scope || !symbol)
            return nullptr;
        auto found = m_scope_members.find(scope);
        if (found == m_scope_members.end()) {
            found = m_scope_members.emplace(scope, std::unordered_map<const Symbol*, Definition*>())
                        .first;
            for (Definition* definition = scope->definitions; definition;
                 definition = definition->next_in_scope)
                found->second.emplace(definition->symbol, definition);
        }
        auto member = found->second.find(symbol);
        return member == found->second.end() ? nullptr : member->second;
    }

    // Reports a failed or ambiguous choice at `at`; true when `best` holds one definition.
    bool report_choice(const St_node* at, const Symbol* name,
                       const std::vector<const IType*>& arguments,
                       const std::vector<Definition*>& best)
    {
        // Shared by method calls and type constructors. It only reports; the caller must give the
        // node the error type when the result is false.
        if (best.empty()) {
            error(Compiler_error(message_node(at), Compiler_error::NO_MATCHING_OVERLOAD,
                                 get_signature(name, arguments).c_str(), nullptr));
            return false;
        }
        if (best.size() > 1) {
            std::string text = "\"" + get_signature(name, arguments) + "\"" +
                               dump_ambiguous_declarations(best, name);
            error(Compiler_error(message_node(at), Compiler_error::AMBIGUOUS_CALL, text.c_str(), nullptr));
            return false;
        }
        return true;
    }

    // A texture sampler looks up through the global "lookup" entries of its coordinate and
    // result types. Several texture kinds share one coordinate type and their entries repeat
    // each other, so one entry per parameter count is kept.
    const std::vector<Definition*>& sampler_lookups(const VSDK::IType_texture_sampler* sampler,
                                                    const Symbol* name)
    {
        // Once per sampler type and name: a unit adding many "lookup" overloads of its own
        // does not make every lookup call walk them all again.
        auto cached = m_sampler_lookups.find(std::make_pair(static_cast<const IType*>(sampler), name));
        // An entry that holds no candidates counts as an answer too, so a sampler type without
        // matching entries does not start the search again.
        if (cached != m_sampler_lookups.end())
            return cached->second;
        // Creates the entry first and fills it in place. The reference stays good while other
        // entries are added, because a std::map does not move its elements.
        std::vector<Definition*>& candidates =
            m_sampler_lookups[std::make_pair(static_cast<const IType*>(sampler), name)];
        const IType* coordinate = sampler->get_coord_type();
        const IType* result = sampler->get_return_type();
        Definition* newest = m_table->get_global_scope()
                                 ? scope_member(m_table->get_global_scope(), name)
                                 : nullptr;
        // Indexed by parameter count, which the filter below limits to 1 to 3, so slot 0 is unused
        // and at most three candidates are kept. If a coordinate or result type is missing, the
        // loop does not run and the list stays empty.
        bool taken[4] = {};
        for (Definition* candidate = newest; candidate && coordinate && result;
             candidate = candidate->next_declaration) {
            const VSDK::IType_function* function =
                candidate->type ? VSDK::skip_type_alias(candidate->type)->as_function() : nullptr;
            if (!function || !function->get_return_type() ||
                !function->get_return_type()->equals(result) ||
                function->get_parameter_count() < 1 || function->get_parameter_count() > 3)
                continue;
            IType* first = nullptr;
            const char* parameter_name = nullptr;
            VSDK::IType_function::Mode mode = VSDK::IType_function::MODE_IN;
            function->get_parameter(0, &first, &parameter_name, &mode);
            // With two entries that both take one matching coordinate, the first in the chain is
            // kept and the second skipped, so the repeats can't make the call ambiguous. An entry
            // with the same coordinate and one more parameter has its own slot and is kept as
            // well.
            if (!first || !first->equals(coordinate) || taken[function->get_parameter_count()])
                continue;
            taken[function->get_parameter_count()] = true;
            candidates.push_back(candidate);
        }
        return candidates;
    }

    // `object.method(arguments)`: resolved among the overloads entered in the scope of the
    // object's type; there is no fall-back to enclosing scopes.
    void type_method_call(St_node* node, const IType* object_type, St_node* method)
    {
        const char* name = node_text(method);
        if (!name)
            return;
        Symbol* symbol = m_symbols->get_symbol(name);
        method->set_symbol(symbol);
        std::vector<const IType*> arguments;
        collect_child_types(arguments, method->get_child(N::CALL_ARGUMENTS));
        // An untyped argument leaves the call without a type, and an error argument gives it the
        // error type. Both return before any lookup, so a bad argument does not also produce a
        // message about the method.
        for (const IType* argument : arguments) {
            if (!argument)
                return;
            if (argument->is_error()) {
                node->set_type(builtin(T_ERROR));
                return;
            }
        }
        const IType* stripped = VSDK::skip_type_alias(object_type);
        std::vector<Definition*> candidates;
        // Samplers are resolved among the filtered global entries and not in a type scope. Their
        // choice is ranked again for each call, which stays cheap because the list holds three
        // entries at most.
        if (const VSDK::IType_texture_sampler* sampler = stripped->as_texture_sampler()) {
            candidates = sampler_lookups(sampler, symbol);
            if (candidates.empty()) {
                error(Compiler_error(message_node(node), Compiler_error::UNKNOWN_METHOD,
                                     get_signature(symbol, arguments).c_str(), nullptr));
                node->set_type(builtin(T_ERROR));
                return;
            }
        } else {
            Environment_scope* scope = m_table->get_type_scope(stripped);
            if (!scope) {
                error(Compiler_error(message_node(node), Compiler_error::NOT_A_STRUCT, nullptr,
                                     nullptr));
                node->set_type(builtin(T_ERROR));
                return;
            }
            // This is the first declaration in the type's own scope, so the candidate loop runs
            // along next_declaration, opposite to the direction type_call uses. It also serves as
            // the head of the cache key, and must therefore be the same for each call of the
            // method.
            Definition* first = scope_member(scope, symbol);
            if (!first) {
                error(Compiler_error(message_node(node), Compiler_error::UNKNOWN_METHOD,
                                     get_signature(symbol, arguments).c_str(), nullptr));
                method->set_definition(m_table->enter_error(symbol));
                node->set_type(builtin(T_ERROR));
                return;
            }
            // A member that is already an error passes its type on without a message. This has to
            // precede the function test, which would report it as not being a function.
            if (first->type && first->type->is_error()) {
                node->set_type(first->type);
                return;
            }
            if (!first->type || !VSDK::skip_type_alias(first->type)->as_function()) {
                error(Compiler_error(message_node(node), Compiler_error::NOT_A_FUNCTION, name,
                                     nullptr));
                node->set_type(builtin(T_ERROR));
                return;
            }
            if (std::vector<Definition*>* known = choice_for(first, arguments)) {
                finish_method_call(node, method, symbol, arguments, *known);
                return;
            }
            for (Definition* candidate = first; candidate; candidate = candidate->next_declaration)
                if (candidate->type && !candidate->type->is_error())
                    candidates.push_back(candidate);
            finish_method_call(node, method, symbol, arguments,
                               remember_choice(first, arguments, resolve_overload(candidates, arguments)));
            return;
        }
        finish_method_call(node, method, symbol, arguments, resolve_overload(candidates, arguments));
    }

    void finish_method_call(St_node* node, St_node* method, Symbol* symbol,
                            const std::vector<const IType*>& arguments,
                            const std::vector<Definition*>& best)
    {
        const char* name = symbol->name.c_str();
        // Runs for each call even if the choice came from the cache, so every failing call gets
        // its own message, and every use of a deprecated method its own warning below.
        if (!report_choice(node, symbol, arguments, best)) {
            node->set_type(builtin(T_ERROR));
            return;
        }
        method->set_definition(best[0]);
        if (best[0]->flags & Definition::DEPRECATED)
            warning(Compiler_error(method, Compiler_error::DEPRECATED_USE, name, nullptr));
        const VSDK::IType_function* function = VSDK::skip_type_alias(best[0]->type)->as_function();
        IType* result = function->get_return_type();
        node->set_type(result ? result : builtin(T_ERROR));
    }

    // A constructor of a type: among the constructors its scope holds, or, for a type
    // without any, typed by the type alone.
    void type_type_constructor(St_node* call, Symbol* name, Definition* type,
                               const std::vector<const IType*>& arguments)
    {
        // Looks for constructors under the given name in the scope of the type with aliases
        // removed. The flag test leaves out other definitions of that name. If no constructor
        // remains, the call takes the type at once and its arguments are not compared with
        // anything.
        const IType* stripped = type->type ? VSDK::skip_type_alias(type->type) : nullptr;
        Definition* first = stripped ? scope_member(m_table->get_type_scope(stripped), name) : nullptr;
        std::vector<Definition*> candidates;
        for (Definition* candidate = first; candidate; candidate = candidate->next_declaration)
            if ((candidate->flags & Definition::CONSTRUCTOR) && candidate->type &&
                !candidate->type->is_error())
                candidates.push_back(candidate);
        if (candidates.empty()) {
            call->set_type(type->type);
            return;
        }
        for (const IType* argument : arguments) {
            if (!argument)
                return;
            if (argument->is_error()) {
                call->set_type(builtin(T_ERROR));
                return;
            }
        }
        std::vector<Definition*> best = resolve_overload(candidates, arguments);
        if (!report_choice(call, name, arguments, best)) {
            call->set_type(builtin(T_ERROR));
            return;
        }
        call->set_definition(best[0]);
        // The type comes from the type definition and not from the constructor's return type, so a
        // call through an alias keeps the alias.
        call->set_type(type->type);
    }

    void type_constructor_call(St_node* call)
    {
        const char* type_name = node_text(call->get_first_child());
        if (!type_name)
            return;
        Symbol* name = m_symbols->get_symbol(type_name);
        call->set_symbol(name);
        Definition* declared = m_table->get_definition(name);
        // A function in sight under the type's name takes precedence, and the node is then
        // resolved like a normal call. It must start from the newest declaration, since type_call
        // finds the others through previous_declaration.
        if (declared && declared->type && VSDK::skip_type_alias(declared->type)->as_function()) {
            call->set_definition(newest_of(declared));
            type_call(call);
            return;
        }
        std::vector<const IType*> arguments;
        collect_child_types(arguments, call->get_child(N::CALL_ARGUMENTS));
        // A name that is neither a function nor a type leaves the call untyped.
        if (Definition* type = m_table->get_type_definition(name))
            type_type_constructor(call, name, type, arguments);
    }

    void type_call(St_node* call)
    {
        Symbol* name = call->get_symbol();
        if (!name)
            return;
        std::vector<const IType*> arguments;
        collect_child_types(arguments, call->get_child(N::CALL_ARGUMENTS));
        // The stored definition is where the search for overloads starts; type_call replaces it
        // with the chosen one. Without it the name may still be that of a type, which is then
        // handled as a constructor.
        Definition* stored = call->get_definition();
        if (!stored) {
            if (Definition* type = m_table->get_type_definition(name))
                type_type_constructor(call, name, type, arguments);
            return;
        }
        for (const IType* argument : arguments) {
            if (!argument)
                return; // an argument the walk cannot type yet: leave the call unresolved
            if (argument->is_error()) {
                call->set_type(builtin(T_ERROR));
                return;
            }
        }
        // A definition whose type is an error is not reported here. It goes on to the candidate
        // loop, which skips it and may still find a usable overload behind it.
        if (stored->type && !stored->type->is_error() &&
            !VSDK::skip_type_alias(stored->type)->as_function()) {
            error(Compiler_error(message_node(call), Compiler_error::NOT_A_FUNCTION,
                                 name->name.c_str(), nullptr));
            call->set_type(builtin(T_ERROR));
            return;
        }
        std::vector<Definition*>* known = choice_for(stored, arguments);
        if (!known) {
            std::vector<Definition*> candidates;
            for (Definition* candidate = stored; candidate; candidate = candidate->previous_declaration)
                if (candidate->type && !candidate->type->is_error())
                    candidates.push_back(candidate);
            // All declarations had a missing or error type, so the call becomes an error without a
            // message. Nothing is remembered in this case.
            if (candidates.empty()) {
                call->set_type(builtin(T_ERROR));
                return;
            }
            std::vector<Definition*> chosen = resolve_overload(candidates, arguments);
            // The overloads of the shadowed declaration are tried only if the inner ones gave no
            // match at all. An ambiguous result among the inner ones stands and is reported. The
            // final choice is stored under the inner declaration, so a repeated call skips both
            // rankings.
            if (chosen.empty() && stored->shadowed) {
                std::vector<Definition*> outer;
                for (Definition* candidate = stored->shadowed; candidate;
                     candidate = candidate->previous_declaration)
                    if (candidate->type && !candidate->type->is_error())
                        outer.push_back(candidate);
                chosen = resolve_overload(outer, arguments);
            }
            known = &remember_choice(stored, arguments, std::move(chosen));
        }
        const std::vector<Definition*>& best = *known;
        if (best.empty()) {
            error(Compiler_error(message_node(call), Compiler_error::NO_MATCHING_OVERLOAD,
                                 get_signature(name, arguments).c_str(), nullptr));
            call->set_type(builtin(T_ERROR));
            return;
        }
        if (best.size() > 1) {
            std::string text = "\"" + get_signature(name, arguments) + "\"" +
                               dump_ambiguous_declarations(best, name);
            error(Compiler_error(message_node(call), Compiler_error::AMBIGUOUS_CALL, text.c_str(), nullptr));
            call->set_type(builtin(T_ERROR));
            return;
        }
        call->set_definition(best[0]);
        const VSDK::IType_function* function = VSDK::skip_type_alias(best[0]->type)->as_function();
        if (function && function->get_return_type())
            call->set_type(function->get_return_type());
        // A state function turns the node into a reference and returns before the call graph is
        // touched, so these calls add no edge to it.
        if (best[0]->flags & Definition::STATE_FUNCTION) {
            make_state_function_reference(call, best[0]->state_function);
            return;
        }
        // Calls outside a function body, such as in the initial value of a member, have no caller
        // and are not recorded.
        if (get_current_function())
            m_graph->add_call(get_current_function(), best[0]);
    }

    // A call of a state function becomes a reference by id with the call's arguments.
    // scene_data has the type of the default value it is given.
    void make_state_function_reference(St_node* call, int id)
    {
        // The id is stored as the bytes of a 32-bit integer, so whoever reads the node's data has
        // to read an int32_t of the same size. The node keeps its children, and the arguments stay
        // available under it.
        int32_t data = id;
        call->set_node_type(N::STATE_FUNCTION_REFERENCE);
        call->set_data(reinterpret_cast<const char*>(&data), int(sizeof data));
        handle_deprecated_state_functions(call);
        // Replaces the return type that type_call has just set with the type of the second
        // argument. If that argument is missing or untyped the reference becomes an error. This
        // case returns before the implicit conversions that the other state functions go through.
        if (id == 27) {
            const St_node* arguments = call->get_child(N::CALL_ARGUMENTS);
            const St_node* value = arguments ? arguments->get_child(1) : nullptr;
            call->set_type(value && value->get_type() ? value->get_type() : builtin(T_ERROR));
            return;
        }
        enforce_state_fcn_implicits(call);
    }

    // One table per scope, built by scope_member at the first question about that scope and not
    // refreshed afterwards.
    std::unordered_map<const Environment_scope*, std::unordered_map<const Symbol*, Definition*>>
        m_scope_members;
    // Keyed by the sampler type's address and the method name, and filled by sampler_lookups.
    std::map<std::pair<const IType*, const Symbol*>, std::vector<Definition*>> m_sampler_lookups;
};

} // namespace

void run_type_walk(Compilation_unit* unit, Definition_table& table, Symbol_table& symbols,
                   Call_graph& graph, const Semantic_inputs& inputs, const Analysis& builtins,
                   St_node* standard_tree, const Tree_copies& imported)
{
    // One walker serves all the trees, so choices, scope tables and the answer about declared
    // operators carry over from the library trees to the unit's own.
    Type_walk types(unit, &table, &symbols, &graph, inputs.language_compatibility,
                    inputs.standard_unit, &builtins);
    if (inputs.stdlib)
        walk_tree(inputs.stdlib, types);
    if (standard_tree)
        walk_tree(standard_tree, types);
    for (const auto& tree : imported)
        walk_tree(tree.get(), types);
    // The earlier walks move the table from scope to scope, so it is set back to the global scope
    // before the unit's own tree. The last leave_scope then starts from where that walk ends.
    table.transition_to_scope(table.get_global_scope());
    walk_tree(unit->get_root(), types);
    table.leave_scope();
}

} // namespace WALKS
} // namespace SYNTAX_TREE
} // namespace QV
