// Switch statements as if/else chains. Each case is copied into a block of its own with the
// statements of the following cases up to the first break (fall-through); a break inside a
// conditional becomes an exit flag that guards the statements after it.
#include "compiler/back_gl/gen_gl_case_lowering.h"
#include "compiler/back_gl/gen_gl_gen.h"
#include "compiler/back_gl/gen_gl_print.h"

#include "compiler/syntax_tree/syntax_tree_lists.h"

#include <atomic>
#include <memory>
#include <string>

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;
typedef VSDK::ISyntax_tree Node;

namespace {

// Numbers the exit flags of all generators in the process; requests on several threads take
// their numbers without racing.
std::atomic<int> next_exit_var_id{0};

// Frees the lowered block of one case, however its printing ends.
struct Tree_deleter {
    // Deletes through delete_tree, as the block owns the copied statements hanging below it and
    // not just its own node.
    void operator()(St_node* node) const
    {
        if (node)
            node->delete_tree();
    }
};
typedef std::unique_ptr<St_node, Tree_deleter> Tree;

// Builds the lowered copy of one case. The source tree is only read: everything placed in the
// target is a new node or a deep copy. Statements must be handed over in source order, because the
// member used records whether a break was already replaced and so decides whether the next
// statement needs a guard.
class Case_lowering {
public:
    // The flag name is kept as a pointer, not copied, so the caller's string must outlive this
    // object.
    Case_lowering(const char* flag, int bool_type) : m_flag(flag), m_bool_type(bool_type) {}
    bool used = false;

    // The type index goes into the user value; statements and lists, which have no value type,
    // pass -1. The cast on the null pointer selects the constructor that takes text, as a bare
    // nullptr does not name a type.
    St_node* make(Node::Node_type type, const char* data, int type_index, const St_node* where)
    {
        St_node* node = where ? new St_node(type, *where) : new St_node(type, static_cast<const char*>(nullptr));
        if (data)
            node->set_string_data(data);
        node->set_user_value(type_index);
        return node;
    }

    // Builds the tree for a bool named by the flag and initialised to false. The initial value
    // hangs below the identifier node, and the specifiers must come before the identifier list.
    St_node* flag_declaration(const St_node* where)
    {
        St_node* declaration = make(Node::VARIABLE_DECLARATION, nullptr, -1, where);
        St_node* specifiers = make(Node::VARIABLE_SPECIFIERS, nullptr, -1, where);
        specifiers->add_child(make(Node::SIMPLE_TYPE, "bool", -1, where));
        St_node* names = make(Node::INIT_IDENTIFIER_LIST, nullptr, -1, where);
        St_node* identifier = make(Node::INIT_IDENTIFIER, m_flag, m_bool_type, where);
        identifier->add_child(make(Node::BOOL_LITERAL, "false", m_bool_type, where));
        names->add_child(identifier);
        declaration->add_child(specifiers);
        declaration->add_child(names);
        return declaration;
    }

    St_node* flag_assignment(const St_node* brk)
    {
        // Set here, where the break is replaced, so that each path that lowers a break also makes
        // the statements after it aware of the flag.
        used = true;
        St_node* statement = make(Node::EXPRESSION_STATEMENT, nullptr, -1, brk);
        St_node* assignment = make(Node::ASSIGNMENT_EXPRESSION, "=", m_bool_type, brk);
        assignment->add_child(make(Node::VARIABLE_ID, m_flag, m_bool_type, brk));
        assignment->add_child(make(Node::BOOL_LITERAL, "true", m_bool_type, brk));
        statement->add_child(assignment);
        return statement;
    }

    // Builds a conditional on the negated flag with an empty block as its branch. The caller
    // fetches that block by its node type and fills it.
    St_node* guard(const St_node* where)
    {
        St_node* conditional = make(Node::CONDITIONAL_STATEMENT, "if", -1, where);
        St_node* negation = make(Node::UNARY_EXPRESSION, "!", m_bool_type, where);
        negation->add_child(make(Node::VARIABLE_ID, m_flag, m_bool_type, where));
        conditional->add_child(negation);
        conditional->add_child(make(Node::BLOCK, nullptr, -1, where));
        return conditional;
    }

    // Guards are not recorded anywhere; they are recognised by shape, a conditional whose
    // condition is "!" applied to the flag's name. A change to what guard() builds has to be
    // matched here.
    bool is_guard(const St_node* node) const
    {
        if (!node || node->get_node_type() != Node::CONDITIONAL_STATEMENT)
            return false;
        const St_node* condition = node->get_first_child();
        return condition && text_of(condition) == "!" && condition->get_first_child() &&
               text_of(condition->get_first_child()) == m_flag;
    }

    void copy_single_statement(St_node* target, const St_node* statement)
    {
        // Until a break has been replaced nothing can have set the flag, so the statement is
        // copied as it stands and a case without inner breaks gets no guards.
        if (!used) {
            target->add_child(statement->copy(true));
            return;
        }
        St_node* last_guard = nullptr;
        for (St_node* child = target->get_first_child(); child; child = child->get_sibling())
            if (is_guard(child))
                last_guard = child;
        if (!last_guard) {
            last_guard = guard(statement);
            target->add_child(last_guard);
        }
        last_guard->get_child(Node::BLOCK)->add_child(statement->copy(true));
    }

    // Copies a statement whose breaks may lie below its top level, replacing them by the flag.
    // Conditionals nest as deep as the source does, which the analysis bounds.
    void copy_replace_break(St_node* target, const St_node* statement, int depth)
    {
        if (depth > max_print_depth)
            return;
        if (statement->get_node_type() != Node::CONDITIONAL_STATEMENT) {
            lower_into(target, statement, depth);
            return;
        }
        // After a replaced break even a conditional runs only while the flag is clear.
        St_node* destination = target;
        if (used) {
            St_node* outer = guard(statement);
            target->add_child(outer);
            destination = outer->get_child(Node::BLOCK);
        }
        // The copy takes over the text and user value of the source conditional, so only its
        // branches differ from the original.
        St_node* copy = make(Node::CONDITIONAL_STATEMENT, SYNTAX_TREE::node_text(statement), statement->get_user_value(),
                             statement);
        destination->add_child(copy);
        bool first = true;
        for (const St_node* child = statement->get_first_child(); child; child = child->get_sibling()) {
            if (first) {
                // The first child is the condition. It holds no statements, so a plain deep copy
                // is enough; the children after it are the branches.
                copy->add_child(child->copy(true));
                first = false;
            } else if (child->get_node_type() == Node::BLOCK) {
                St_node* block = make(Node::BLOCK, SYNTAX_TREE::node_text(child), -1, child);
                copy->add_child(block);
                lower_into(block, child, depth + 1);
            } else {
                // A single statement as a branch: its lowered form is one statement again.
                St_node* holder = make(Node::BLOCK, nullptr, -1, child);
                // The flag state is cleared while this branch is lowered so that a lone statement
                // is copied plainly. It needs no guard of its own: if a break came before the
                // conditional, the whole conditional already stands in one, and a break in the
                // other branch excludes this one.
                const bool was_used = used;
                used = false;
                lower_into(holder, child, depth + 1);
                // Combines both states, so neither an earlier break nor one found in this branch
                // is forgotten.
                used = used || was_used;
                copy->add_child(holder);
            }
        }
    }

    void lower_into(St_node* destination, const St_node* statement, int depth)
    {
        if (statement->get_node_type() == Node::BLOCK) {
            for (const St_node* child = statement->get_first_child(); child; child = child->get_sibling()) {
                // Only conditionals and blocks are opened. A loop or an inner switch is copied
                // whole, so the breaks inside it still belong to it and are not turned into this
                // case's flag.
                const Node::Node_type type = child->get_node_type();
                if (type == Node::CONDITIONAL_STATEMENT || type == Node::BLOCK)
                    copy_replace_break(destination, child, depth + 1);
                else if (type == Node::BREAK_STATEMENT)
                    destination->add_child(flag_assignment(child));
                else
                    copy_single_statement(destination, child);
            }
        } else if (statement->get_node_type() == Node::BREAK_STATEMENT) {
            // Reached when a branch is a bare break without braces; the assignment then is the
            // whole branch.
            destination->add_child(flag_assignment(statement));
        } else {
            copy_single_statement(destination, statement);
        }
    }

    // True when a break at the case's own level ended the copy.
    bool copy_until_break(St_node* target, const St_node* source)
    {
        // The three outcomes for a source node: nothing to copy, a break that ends the group, or
        // content that is copied while the search goes on with the next sibling.
        if (!source)
            return false;
        const Node::Node_type type = source->get_node_type();
        if (type == Node::BREAK_STATEMENT)
            return true;
        // A case node carries its label expression as first child, so its statements begin with
        // the second; a default has no label and begins with the first. A case without statements
        // leaves child null, and the walk then ends at once with false, which is what lets an
        // empty label fall through.
        const St_node* child = nullptr;
        if (type == Node::SWITCH_CASE)
            child = source->get_first_child() ? source->get_first_child()->get_sibling() : nullptr;
        else if (type == Node::BLOCK || type == Node::SWITCH_DEFAULT)
            child = source->get_first_child();
        else {
            // A statement that stands directly among the cases is copied whole and does not end
            // the group.
            target->add_child(source->copy(true));
            return false;
        }
        // Blocks inside a case are flattened; their nesting is walked with a stack.
        std::vector<const St_node*> resume;
        while (child || !resume.empty()) {
            if (!child) {
                // The saved sibling may be null when the block was the last child, so the loop
                // condition is tested again before the node is used.
                child = resume.back();
                resume.pop_back();
                continue;
            }
            const Node::Node_type kind = child->get_node_type();
            if (kind == Node::CONDITIONAL_STATEMENT) {
                // Breaks below a conditional depend on a run-time test, so they cannot end the
                // copy here; they are turned into the flag and copying goes on.
                copy_replace_break(target, child, 0);
            } else if (kind == Node::BREAK_STATEMENT) {
                // A statement without an expression takes the place of the break, so a case made
                // of a break alone still has a statement in its block.
                target->add_child(make(Node::EXPRESSION_STATEMENT, nullptr, -1, child));
                return true;
            } else if (kind == Node::BLOCK) {
                // The position after the block is saved before descending. For a case holding { a;
                // break; } a null is pushed, a is copied into the target, and the break returns
                // true without the stack being unwound.
                resume.push_back(child->get_sibling());
                child = child->get_first_child();
                continue;
            } else {
                copy_single_statement(target, child);
            }
            child = child->get_sibling();
        }
        return false;
    }

private:
    const char* m_flag;
    int m_bool_type;
};

} // namespace

std::string Gl_code_generator::get_switch_temp_var_name()
{
    // The count advances with each name, so a switch inside another one gets switch_value1 where
    // the outer has switch_value0.
    return "switch_value" + std::to_string(m_switch_temp_count++);
}

// Decides whether the switch value may be printed again in each comparison. Literals, enum members
// and plain variables may; anything else has to be evaluated once. A null node is mapped to BLOCK
// and so counts as not simple.
bool is_simple_expression(const St_node* node)
{
    switch (node ? node->get_node_type() : Node::BLOCK) {
    case Node::INT_LITERAL_DEC:
    case Node::INT_LITERAL_OCT:
    case Node::INT_LITERAL_HEX:
    case Node::BOOL_LITERAL:
    case Node::ENUM_MEMBER_REFERENCE:
    case Node::VARIABLE_ID:
        return true;
    default:
        return false;
    }
}

// Starts at the given case and goes on through its siblings until one ends in a break at its own
// level. For case 1: a; case 2: b; break; the group of case 1 holds a and b, and that of case 2
// holds b. The caller owns the returned block. A null flag_used is allowed.
St_node* lower_case_group(const St_node* case_node, const char* flag, int bool_type, bool* flag_used)
{
    Case_lowering lowering(flag, bool_type);
    Tree block(new St_node(Node::BLOCK, *case_node));
    for (const St_node* source = case_node; source; source = source->get_sibling())
        if (lowering.copy_until_break(block.get(), source))
            break;
    if (flag_used)
        *flag_used = lowering.used;
    // Ownership passes to the caller only here; until then an exception during copying would still
    // free the partial block.
    return block.release();
}

St_node* exit_flag_declaration(const char* flag, int bool_type, const St_node* where)
{
    // This second object only builds the declaration, so its own used stays false and says nothing
    // about the case.
    Case_lowering lowering(flag, bool_type);
    return lowering.flag_declaration(where);
}

void Gl_code_generator::generate_case_statements(const St_node* case_node, int depth)
{
    // The number is only read at first, because whether a flag is needed is known after lowering.
    // A case without inner breaks uses up no number.
    const int number = next_exit_var_id.load();
    const std::string flag = "exit_" + std::to_string(number);
    // Without a compilation unit the flag nodes carry -1 in place of a type index.
    const int bool_type = m_cu ? m_cu->get_instance_type_list().lookup_index("bool") : -1;
    bool used = false;
    Tree block(lower_case_group(case_node, flag.c_str(), bool_type, &used));
    if (used) {
        // The count has to move on before the block is printed below, so that a switch nested in
        // this case reads the next number and does not reuse the name of the outer flag.
        next_exit_var_id.fetch_add(1);
        block->insert_child(exit_flag_declaration(flag.c_str(), bool_type, case_node));
    }
    // The lowered tree is needed only for printing and is freed when block leaves scope.
    generate_statement(block.get(), depth);
}

void Gl_code_generator::generate_switch(const St_node* statement, int depth)
{
    // The first child is the value switched on; the cases and the default are its siblings.
    // Without a value nothing is printed.
    const St_node* value = statement->get_first_child();
    if (!value)
        return;
    std::string temporary;
    int case_depth = depth;
    // A value with operators or calls would otherwise be evaluated in every comparison of the
    // chain. It is stored in an int, and the braces around it limit the name's scope and keep the
    // declaration and the chain together as one statement.
    if (!is_simple_expression(value)) {
        temporary = get_switch_temp_var_name();
        print_tabs(depth);
        print_code("{\n");
        print_tabs(depth + 1);
        print_code("int %s = ", temporary.c_str());
        generate_expression(value, true);
        print_code(";\n");
        case_depth = depth + 1;
    }
    // The default may stand anywhere among the cases, but in an if/else chain it must be the last
    // branch, so it is only remembered here and printed after the loop.
    const St_node* default_case = nullptr;
    for (const St_node* c = value->get_sibling(); c; c = c->get_sibling()) {
        if (c->get_node_type() == Node::SWITCH_DEFAULT) {
            default_case = c;
            continue;
        }
        if (c->get_node_type() != Node::SWITCH_CASE)
            continue;
        print_tabs(case_depth);
        print_code("if((");
        if (temporary.empty())
            generate_expression(value, true);
        else
            print_code("%s", temporary.c_str());
        print_code(" == ");
        generate_expression(c->get_first_child(), true);
        print_code("))\n");
        // Each case prints a block with its own copy of the statements it falls into. Thus case 1:
        // case 2: x; break; gives two tests, each followed by a block holding x.
        generate_case_statements(c, case_depth);
        if (c->get_sibling() || default_case) {
            // A trailing non-case sibling never prints, so an else needs a case or default after it.
            bool more = default_case != nullptr;
            for (const St_node* n = c->get_sibling(); n && !more; n = n->get_sibling())
                more = n->get_node_type() == Node::SWITCH_CASE || n->get_node_type() == Node::SWITCH_DEFAULT;
            if (more) {
                print_tabs(case_depth);
                print_code("else\n");
            }
        }
    }
    // Follows the last else, or stands alone when there are no cases. Cases written after the
    // default in the source are part of its fall-through, because the group is built from its
    // siblings.
    if (default_case) {
        generate_case_statements(default_case, case_depth);
        print_code("\n");
    }
    if (!temporary.empty()) {
        print_tabs(depth);
        print_code("}\n");
    }
}

} // namespace GEN_GL
} // namespace QV
