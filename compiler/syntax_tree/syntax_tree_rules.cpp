// The rule table, its driver and the type lookup every rule uses.
#include "compiler/syntax_tree/syntax_tree_rules.h"

#include "base/log/log.h"
#include "base/system/module_ids.h"
#include "compiler/vsdk/types.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace SYNTAX_TREE {

// Checks a compilation unit's syntax tree by trying, for each node it is given, the rules
// registered for that node's type until one accepts. check_unit copies a static table of type and
// rule pairs into the unit's m_rules through add_rule and then hands the root to check, so
// registration has to come before the walk. check does not descend by itself: it visits one node,
// and children are reached only when a rule passes them on. The nesting depth and the flag that it
// was reported live in the unit and are shared by nested calls. get_type and base_of answer what
// type a node has.
typedef VSDK::ISyntax_tree Ist;
using VSDK::IType;

// Wraps the arguments in a Compiler_error and hands it to the unit's error log. The unit is
// dereferenced unchecked, so it must not be null here, unlike in get_type.
void report_rule(Compilation_unit* unit, const St_node* node, int code, const char* text,
                 int number)
{
    unit->log_error(
        Compiler_error(node, static_cast<Compiler_error::Error_code>(code), text, number));
}

// The declaration's type comes first and the node's own type number is the fallback. Null means no
// unit, no node or no type number, and it can also be what the declaration or the list returns, so
// callers have to test the result.
IType* get_type(const Compilation_unit* unit, const St_node* node)
{
    if (!unit || !node)
        return nullptr;
    bool scene_data = false;
    // A text reports a negative size, so asking for at least 4 bytes lets only binary data through
    // and keeps the copy below inside the data.
    if (node->get_node_type() == Ist::STATE_FUNCTION_REFERENCE && node->get_data() &&
        node->get_data_size() >= 4) {
        int id = -1;
        std::memcpy(&id, node->get_data(), sizeof id);
        scene_data = id == Compilation_unit::STATE_FUNCTION_SCENE_DATA;
    }
    // A scene data reference skips its declaration and takes the type number stored on the node
    // itself. For any other node a declaration settles the answer, even when its type is null; the
    // number is then not consulted.
    if (!scene_data)
        if (const Declaration* declaration = node->get_declaration())
            return declaration->get_type();
    // The number is -1 until analysis sets one. It indexes this unit's instance type list, so it
    // means nothing together with another unit.
    const int index = node->get_user_value();
    if (index < 0) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_CL12, LOG::ILogger::COMP,
                                "%s node has no type index (file %s line %d)",
                                St_node::get_node_type_name(node->get_node_type()),
                                node->get_file() ? node->get_file() : "", node->get_line());
        return nullptr;
    }
    return unit->get_instance_type_list().get(index);
}

// Follows a chain of aliases to the first type that is none: an alias of an alias of float gives
// float. A null type, or an alias without a target, gives null.
const IType* base_of(const IType* type)
{
    while (type && type->is_alias()) {
        const VSDK::IType_alias* alias = type->as_alias();
        type = alias ? alias->get_aliased_type() : nullptr;
    }
    return type;
}

// Accepts the node without looking at it or its children. Registering it differs from registering
// nothing: check then finds a rule and does not log the type as unknown.
bool succeed(Check_mode, Compilation_unit*, St_node*)
{
    return true;
}

bool check_constructor_declaration(Check_mode, Compilation_unit*, St_node*)
{
    return true;
}

bool check_destructor_declaration(Check_mode, Compilation_unit*, St_node*)
{
    return true;
}

bool check_method_call(Check_mode, Compilation_unit*, St_node*)
{
    return true;
}

// Appends, so rules for one type are tried in the order they were added, and adding a rule twice
// keeps both entries. The table grows to fit the type: with 5 slots, type 12 resizes it to 13, and
// slots 5 to 11 stay empty, which check treats as having no rules. Negative types are ignored.
void Compilation_unit::add_rule(Ist::Node_type type, Check_function rule)
{
    if (type < 0)
        return;
    const size_t index = static_cast<size_t>(type);
    if (index >= m_rules.size())
        m_rules.resize(index + 1);
    m_rules[index].push_back(rule);
}

void Compilation_unit::check_unit()
{
    struct Entry {
        Ist::Node_type type;
        Check_function rule;
    };
    // Order matters where a type appears more than once: a class declaration is tried as a shader,
    // then as a brdf, then as a struct, and a later rule runs only when the earlier ones returned
    // false.
    static const Entry table[] = {
        {Ist::DECLARATION_LIST, check_declaration_list},
        {Ist::INIT_IDENTIFIER, check_simple_init_identifier},
        {Ist::INIT_IDENTIFIER, check_unsized_array_init_identifier},
        {Ist::INIT_IDENTIFIER, check_sized_array_init_identifier},
        {Ist::CONSTRUCTOR_DECLARATION, check_constructor_declaration},
        {Ist::CONSTRUCTOR_DEFINITION, check_constructor_definition},
        {Ist::DESTRUCTOR_DECLARATION, check_destructor_declaration},
        {Ist::DESTRUCTOR_DEFINITION, check_destructor_definition},
        {Ist::FUNCTION_DECLARATION, check_function_declaration},
        {Ist::FUNCTION_DEFINITION, check_function_definition},
        {Ist::VARIABLE_DECLARATION, check_variable_declaration},
        {Ist::CLASS_DECLARATION, check_shader_declaration},
        {Ist::CLASS_DECLARATION, check_brdf_declaration},
        {Ist::CLASS_DECLARATION, check_struct_declaration},
        {Ist::CLASS_BLOCK, check_input_block},
        {Ist::CLASS_BLOCK, check_output_block},
        {Ist::CLASS_BLOCK, check_member_block},
        {Ist::BLOCK, check_statement_block},
        {Ist::CONDITIONAL_STATEMENT, check_condition_statement},
        {Ist::CONDITION, check_condition_expression},
        {Ist::CONDITION, check_condition_declaration},
        {Ist::EXPRESSION_STATEMENT, check_expression_statement},
        {Ist::DO_WHILE_LOOP, check_do_while_loop},
        {Ist::WHILE_LOOP, check_while_loop},
        {Ist::FOR_LOOP, check_for_loop},
        {Ist::FOR_CONDITION, succeed},
        {Ist::FOREACH_LOOP, check_foreach_loop},
        {Ist::RETURN_STATEMENT, check_return_statement},
        {Ist::BREAK_STATEMENT, check_break_statement},
        {Ist::CONTINUE_STATEMENT, check_continue_statement},
        {Ist::EXPRESSION_LIST, check_expression_list},
        {Ist::ASSIGNMENT_EXPRESSION, check_operator},
        {Ist::CONDITIONAL_EXPRESSION, check_conditional_expression},
        {Ist::OR_EXPRESSION, check_operator},
        {Ist::XOR_EXPRESSION, check_operator},
        {Ist::AND_EXPRESSION, check_operator},
        {Ist::EQUALITY_EXPRESSION, check_operator},
        {Ist::RELATIONAL_EXPRESSION, check_operator},
        {Ist::ADDITIVE_EXPRESSION, check_operator},
        {Ist::MULTIPLICATIVE_EXPRESSION, check_operator},
        {Ist::PRE_INCREMENT_EXPRESSION, check_operator},
        {Ist::PRE_DECREMENT_EXPRESSION, check_operator},
        {Ist::UNARY_EXPRESSION, check_operator},
        {Ist::POST_INCREMENT_EXPRESSION, check_operator},
        {Ist::POST_DECREMENT_EXPRESSION, check_operator},
        {Ist::SELECTION_EXPRESSION, check_class_member_ref},
        {Ist::INDEX_EXPRESSION, check_array_index},
        {Ist::CONSTRUCTOR_CALL, check_function_call},
        {Ist::FUNCTION_CALL, check_function_call},
        {Ist::METHOD_CALL, check_method_call},
        {Ist::INT_LITERAL_DEC, succeed},
        {Ist::INT_LITERAL_HEX, succeed},
        {Ist::INT_LITERAL_OCT, succeed},
        {Ist::HALF_LITERAL, succeed},
        {Ist::SCALAR_LITERAL, succeed},
        {Ist::DOUBLE_LITERAL, succeed},
        {Ist::BOOL_LITERAL, succeed},
        {Ist::STRING_LITERAL, succeed},
        {Ist::VARIABLE_ID, check_variable_reference},
        {Ist::MEMBER_VARIABLE_ID, succeed},
        {Ist::STATE_VARIABLE_REFERENCE, succeed},
        {Ist::STATE_FUNCTION_REFERENCE, check_state_function_reference},
        {Ist::ENUM_DECLARATION, check_enum_declaration},
        {Ist::SWITCH_STATEMENT, check_switch_statement},
        {Ist::SWITCH_CASE, check_switch_case},
        {Ist::SWITCH_DEFAULT, check_switch_default},
        {Ist::ANNOTATION_BLOCK, succeed},
        {Ist::IMPORT_DECLARATION, succeed},
        {Ist::UNIFORM_OPERATOR_EXPRESSION, check_operator},
        {Ist::EXTERNAL_NAME, succeed},
    };
    for (const Entry& entry : table)
        add_rule(entry.type, entry.rule);
    check(CHECK_MODE_FULL, m_root);
}

// Nothing is returned: a null node, a type without rules and a node past the depth limit all just
// end the call. The driver undoes nothing between rules, so whatever a rule changed before
// returning false is seen by the next one.
void Compilation_unit::check(Check_mode mode, St_node* node)
{
    if (!node)
        return;
    const char* type_name = St_node::get_node_type_name(node->get_node_type());
    const int kind = node->get_node_type();
    // Types above the highest registered one lie past the end of m_rules, so the bound is tested
    // before the slot is read.
    if (kind < 0 || static_cast<size_t>(kind) >= m_rules.size() || m_rules[static_cast<size_t>(kind)].empty()) {
        if (LOG::mod_log)
            LOG::mod_log->debug(SYSTEM::M_CL12, LOG::ILogger::COMP, "no rules found for %s",
                                type_name);
        return;
    }
    // Bounds the recursion of rules that call check again, which would otherwise use up the stack
    // on deeply nested source. The node at the limit is left unchecked, and the flag keeps many
    // such nodes from each adding the same error.
    if (m_check_depth >= MAX_CHECK_DEPTH) {
        if (!m_check_depth_reported) {
            m_check_depth_reported = true;
            report_rule(this, node, Compiler_error::FREE_TEXT,
                        "expression or statement nested too deeply to be checked",
                        0);
        }
        return;
    }
    // A rule may register nothing, but the list is copied so that nothing it does to the
    // table can move the entries under the loop. A node type has a few rules: they are copied
    // onto the stack, as this runs for every node checked.
    const std::vector<Check_function>& table = m_rules[static_cast<size_t>(kind)];
    // Left uninitialised on purpose of speed: only the first count entries are filled and read.
    // More than 8 rules go to the vector instead.
    Check_function few[8];
    std::vector<Check_function> many;
    const Check_function* rules = few;
    const size_t count = table.size();
    if (count <= sizeof(few) / sizeof(few[0])) {
        std::copy(table.begin(), table.end(), few);
    } else {
        many = table;
        rules = many.data();
    }
    // Raised and lowered around the whole loop. An accepted rule leaves by break, not return, so
    // that the decrement below still runs; otherwise the depth would creep up until ordinary nodes
    // hit the limit.
    ++m_check_depth;
    bool applied = false;
    for (size_t k = 0; k < count; ++k) {
        const Check_function rule = rules[k];
        if (rule(mode, this, node)) {
            applied = true;
            break;
        }
        if (LOG::mod_log)
            LOG::mod_log->vdebug(SYSTEM::M_CL12, LOG::ILogger::COMP, "rule for %s failed",
                                 type_name);
    }
    --m_check_depth;
    // Reached when every rule returned false. This writes to the module log and prints the subtree
    // but adds no error to the unit, so a message for the user has to come from the rules
    // themselves.
    if (!applied) {
        if (LOG::mod_log)
            LOG::mod_log->error(SYSTEM::M_CL12, LOG::ILogger::COMP, 1, "all rules failed for %s",
                                type_name);
        node->print_tree(0);
    }
}

} // namespace SYNTAX_TREE
} // namespace QV
