// The rewriting driver and dispatcher: the unit's global declarations and the selected shader
// are copied node by node, and the constructs GLSL has no form for are rebuilt on the way.
// Statements get blocks wherever a rewrite may need temporaries declared before them.
#include "compiler/back_gl/gen_gl_gen.h"

#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <algorithm>
#include <cstring>

namespace QV {
namespace GEN_GL {

using SYNTAX_TREE::St_node;
using SYNTAX_TREE::St_node_list;
using Shader_decl = SYNTAX_TREE::Compilation_unit::Shader_decl;
typedef VSDK::ISyntax_tree Ist;

// The trees hang off the list cells and go first; clearing the list afterwards leaves no cell
// pointing at a freed node. Null cells are normal here, because transform_list appends whatever
// transform_node returns, and that is null for an empty expression statement.
void Gl_code_generator::delete_trees(St_node_list& list)
{
    for (auto* cell = list.get_first(); cell; cell = cell->next)
        if (cell->node)
            cell->node->delete_tree();
    list.clear();
}

// Frees the syntax trees but not the declaration itself, and leaves class_node alone, since
// transform_decl only borrows that pointer from the source. The lists end up empty and main_method
// null, so a second call on the same declaration finds nothing to free.
void Gl_code_generator::delete_shader_trees(Shader_decl* declaration)
{
    if (!declaration)
        return;
    delete_trees(declaration->inputs);
    delete_trees(declaration->outputs);
    delete_trees(declaration->members);
    delete_trees(declaration->methods);
    // transform_decl copies the main method separately from the methods list, so this tree shares
    // no node with those freed above.
    if (declaration->main_method)
        declaration->main_method->delete_tree();
    declaration->main_method = nullptr;
}

// The trees are reached through the declaration, so they must go before the pointer is reset. With
// no rewritten shader yet, the null check in delete_shader_trees makes this a no-op.
void Gl_code_generator::delete_rewritten_shader()
{
    delete_shader_trees(m_rewritten_shader.get());
    m_rewritten_shader.reset();
}

namespace {

long count_nodes(const St_node* root)
{
    long count = 0;
    if (!root)
        return count;
    // The iterator wants a mutable root, but the walk only counts, so casting the const away
    // changes nothing in the source tree.
    St_node::Iterator it(const_cast<St_node*>(root));
    for (it.to_first(); !it.at_end(); it.to_next())
        ++count;
    return count;
}

long count_nodes(const St_node_list& list)
{
    long count = 0;
    for (auto* cell = list.get_first(); cell; cell = cell->next)
        count += count_nodes(cell->node);
    return count;
}

} // namespace

// Scales the allowed number of transform_node calls with the size of the source, never going below
// MIN_REWRITE_BUDGET. It walks the whole input, which is why transform_node asks for it only once
// the minimum has been used up.
long Gl_code_generator::rewrite_budget_for(const SYNTAX_TREE::Compilation_unit* unit, const Shader_decl* shader)
{
    // A null shader is legal: the budget then rests on the global declarations alone.
    long nodes = count_nodes(unit->m_global_declarations);
    if (shader)
        nodes += count_nodes(shader->inputs) + count_nodes(shader->outputs) + count_nodes(shader->members) +
                 count_nodes(shader->methods) + count_nodes(shader->main_method);
    return std::max(MIN_REWRITE_BUDGET, nodes * REWRITE_NODES_PER_SOURCE_NODE);
}

void Gl_code_generator::transform_source()
{
    // Without a unit nothing is reset, so results of an earlier call stay as they were.
    if (!m_cu)
        return;
    m_type_definitions = &m_cu->m_type_definitions;
    m_rewrite_count = 0;
    m_budget_reported = false;
    // Temporaries belong to one function body; none may leak from an earlier rewrite.
    m_temporaries.clear();
    m_temporary_count = 0;
    m_current_function = nullptr;
    // A positive fixed budget is final: marking it as counted stops transform_node from replacing
    // it with one measured from the source. Otherwise the run starts at the minimum and may be
    // raised once.
    m_rewrite_budget = m_fixed_budget > 0 ? m_fixed_budget : MIN_REWRITE_BUDGET;
    m_budget_counted = m_fixed_budget > 0;
    // The new list is complete before the old trees are freed. The source trees in m_cu are only
    // read; the generator owns the copies and has to free them itself.
    St_node_list rewritten = transform_list(m_cu->m_global_declarations);
    delete_trees(m_global_declarations);
    m_global_declarations = rewritten;
    delete_rewritten_shader();
    // The constructor chose the shader: the one "shader_name" names, else the first; none
    // when the named one is missing, which it logged.
    if (m_selected)
        m_rewritten_shader.reset(transform_decl(m_selected));
}

// Builds a separate declaration whose trees are fresh copies, so the source stays intact and the
// result can be freed on its own. A null source gives null. The caller takes ownership of the
// returned pointer.
Shader_decl* Gl_code_generator::transform_decl(const Shader_decl* source)
{
    if (!source)
        return nullptr;
    std::unique_ptr<Shader_decl> result(new Shader_decl);
    // This pointer is shared with the source, not copied, so nothing that frees the rewritten
    // shader may delete it.
    result->class_node = source->class_node;
    m_shader_name = source->get_shader_name();
    result->inputs = transform_list(source->inputs);
    result->outputs = transform_list(source->outputs);
    result->members = transform_list(source->members);
    result->methods = transform_list(source->methods);
    result->main_method = transform_node(source->main_method);
    // The usage flags are carried over from the source as they are; the rewrites above do not
    // recompute them.
    for (int k = 0; k < SYNTAX_TREE::Compilation_unit::STATE_VARIABLE_FLAGS; ++k)
        result->state_variable_usage[k] = source->state_variable_usage[k];
    for (int k = 0; k < SYNTAX_TREE::Compilation_unit::STATE_FUNCTION_FLAGS; ++k)
        result->state_function_usage[k] = source->state_function_usage[k];
    return result.release();
}

// Keeps the order of the source list. The result may hold null cells, so readers have to test the
// node, as delete_trees does.
St_node_list Gl_code_generator::transform_list(const St_node_list& list)
{
    St_node_list result;
    for (auto* cell = list.get_first(); cell; cell = cell->next)
        result.append(transform_node(cell->node));
    return result;
}

// Copies the root as it is but still sends the children through transform_node, so a construct
// that needs rewriting is found at any depth below a node that needs none. The node must not be
// null.
St_node* Gl_code_generator::plain_copy(const St_node* node)
{
    St_node* copy = copy_root(node);
    St_node* last = nullptr;
    // The value append_child returns is handed back as the position for the next append, so a node
    // with many children is not walked from the start for each one.
    for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
        last = copy->append_child(transform_node(child), last);
    return copy;
}

// m_tail describes the end of m_tail_block and of no other node, so other blocks take the slower
// add_child. A null child, such as a dropped empty statement, is skipped.
void Gl_code_generator::append_to_block(St_node* block, St_node* child)
{
    if (!child)
        return;
    if (block != m_tail_block) {
        block->add_child(child);
        return;
    }
    // While a block is m_tail_block its children should come through here; adding one directly
    // would leave m_tail pointing before the real end.
    m_tail = block->append_child(child, m_tail);
}

// Gives the branch or body of a statement a block of its own. For "if (c) s;" the temporaries of s
// then land inside the braces and are computed only when c holds. A missing statement adds
// nothing.
void Gl_code_generator::append_as_block(St_node* parent, const St_node* statement)
{
    if (!statement)
        return;
    // A block already introduces temporaries before each of its statements, so wrapping it again
    // would gain nothing.
    if (statement->get_node_type() == Ist::BLOCK) {
        parent->add_child(transform_node(statement));
        return;
    }
    St_node* block = new St_node(Ist::BLOCK, parent->get_file());
    // The declarations have to go into the block before the statement that reads them, so this
    // call comes first.
    introduce_temporaries(block, statement, statement);
    block->add_child(transform_node(statement));
    parent->add_child(block);
}

namespace {

// Keeps the depth count right on every way out of a rewrite.
class Depth_guard {
public:
    explicit Depth_guard(int& depth) : m_depth(depth) { ++m_depth; }
    ~Depth_guard() { --m_depth; }
    // A copied guard would lower the count a second time without having raised it, so copying is
    // ruled out.
    Depth_guard(const Depth_guard&) = delete;
    Depth_guard& operator=(const Depth_guard&) = delete;

private:
    // A reference, so the guard changes the generator's own counter; the counter must outlive the
    // guard.
    int& m_depth;
};

} // namespace

// Rebuilds control statements so that conditions are transformed in place while branches and
// bodies become blocks. A loop condition is evaluated again on each round, so a value stored once
// before the loop would go stale; it therefore stays an expression inside the loop header.
St_node* Gl_code_generator::transform_statement_children(const St_node* node)
{
    St_node* copy = copy_root(node);
    switch (node->get_node_type()) {
    case Ist::CONDITIONAL_STATEMENT:
        copy->add_child(transform_node(node->get_child(0)));
        append_as_block(copy, node->get_child(1));
        // The third child is the else branch, present only when the source has one.
        if (node->get_child_count() == 3)
            append_as_block(copy, node->get_child(2));
        break;
    case Ist::WHILE_LOOP:
    case Ist::DO_WHILE_LOOP:
        copy->add_child(transform_node(node->get_child(0)));
        append_as_block(copy, node->get_child(1));
        break;
    case Ist::FOR_LOOP:
        // The first three children form the loop header and the fourth is the body.
        for (int k = 0; k < 3; ++k)
            copy->add_child(transform_node(node->get_child(k)));
        append_as_block(copy, node->get_child(3));
        break;
    default:
        break;
    }
    return copy;
}

St_node* Gl_code_generator::transform_case(const St_node* node)
{
    // The statements of a case run in order like those of a block: each gets its temporaries
    // right before it, not before the whole switch, where they would read values too early.
    St_node* copy = copy_root(node);
    for (const St_node* child = node->get_first_child(); child; child = child->get_sibling()) {
        // The label value of a case is an expression, not a statement, so no temporaries are
        // placed before it.
        if (child->is_statement_node())
            introduce_temporaries(copy, child, child);
        copy->add_child(transform_node(child));
    }
    return copy;
}

// Handles three shapes: an element m[i][j], a whole row m[i], and any other indexing, which is
// copied with its order unchanged. Korvid's m[1][2] comes out as m[2][1].
St_node* Gl_code_generator::transform_index(const St_node* node)
{
    const St_node* object = node->get_child(0);
    const St_node* index = node->get_child(1);
    if (!object || !index)
        return plain_copy(node);
    int rows = 0, columns = 0;
    // Korvid indexes a matrix by row, GLSL by column: element m[i][j] is GLSL's m[j][i].
    if (object->get_node_type() == Ist::INDEX_EXPRESSION && object->get_child(0) && object->get_child(1) &&
        get_num_rows_and_cols(get_expression_type(object->get_child(0)), &rows, &columns)) {
        // Here object is m[i] and index is j. The inner node becomes m[j] and the outer one
        // applies i to it, which swaps the two indices while each copied root keeps its location
        // and type index.
        St_node* column = copy_root(object);
        column->add_child(transform_node(object->get_child(0)));
        column->add_child(transform_node(index));
        St_node* element = copy_root(node);
        element->add_child(column);
        element->add_child(transform_node(object->get_child(1)));
        return element;
    }
    // A row read where no temporary holds it (a loop condition, a global initialiser) is
    // gathered in place from the columns.
    const VSDK::IType* type = get_expression_type(object);
    // A row has one entry per column. For a matrix of 3 rows and 2 columns, m[2] becomes a
    // two-component constructor over m[0][2] and m[1][2].
    if (get_num_rows_and_cols(type, &rows, &columns)) {
        Code code = VSDK::IType_atomic::CODE_FLOAT;
        int length = 0;
        const VSDK::IType* resolved = VSDK::skip_type_alias(type);
        if (const VSDK::IType_matrix* matrix = resolved ? resolved->as_matrix() : nullptr)
            get_length_and_base(matrix->get_element_type(), &length, &code);
        Node_vector parts;
        for (int k = 0; k < columns; ++k) {
            // The matrix and the index are transformed again for each column because a node can
            // sit under only one parent. This repetition is one way the output outgrows the source
            // and uses up the rewrite budget.
            St_node* column = transform_node(object);
            St_node* at = transform_node(index);
            // If either half is missing, the other has no parent yet and must be freed here.
            if (!column || !at) {
                if (column)
                    column->delete_tree();
                if (at)
                    at->delete_tree();
                continue;
            }
            parts.push_back(new_index(new_index(column, k), at));
        }
        return new_vector(node, code, columns, parts);
    }
    return plain_copy(node);
}

// Transforms an expression that is about to be written. Reads may turn a matrix row into a
// constructor call, but that cannot stand on the left of an assignment, so forms that stay
// writable are chosen here before falling back to transform_node.
St_node* Gl_code_generator::transform_target(const St_node* node)
{
    // One component of a row, m[i].x, is the element m[0][i] of the GLSL columns; the row
    // gathered into a vector could not be written.
    const St_node* row = node ? node->get_child(0) : nullptr;
    const St_node* member = row ? row->get_sibling() : nullptr;
    int rows = 0, columns = 0;
    if (node && node->get_node_type() == Ist::SELECTION_EXPRESSION && member &&
        member->get_node_type() == Ist::MEMBER_VARIABLE_ID && row->get_node_type() == Ist::INDEX_EXPRESSION &&
        row->get_child(0) && row->get_child(1) &&
        get_num_rows_and_cols(get_expression_type(row->get_child(0)), &rows, &columns)) {
        const char* letters = node_text(member);
        static const char* const sets[] = {"xyzw", "rgba", "stpq"};
        int component = -1;
        // Only a one-letter member can name a single element. The three sets share no letter, so
        // at most one matches: "g" is found at position 1 of "rgba" and gives component 1, the
        // same as "y" or "t".
        if (letters && std::strlen(letters) == 1)
            for (const char* set : sets)
                if (const char* at = std::strchr(set, letters[0]))
                    component = static_cast<int>(at - set);
        // A row has as many components as the matrix has columns. With m[2].y the component is 1,
        // so the target becomes m[1][2]: the column comes first and the row index second.
        if (component >= 0 && component < columns) {
            St_node* column = copy_root(row);
            column->add_child(transform_node(row->get_child(0)));
            column->add_child(new_int_constant(member, component));
            St_node* element = copy_root(row);
            element->add_child(column);
            element->add_child(transform_node(row->get_child(1)));
            // The node was copied from the row, so its type index is replaced by that of the
            // selected component.
            element->set_user_value(node->get_user_value());
            return element;
        }
        log_warning(24, "%s(%d): writing several components of a matrix row at once is not translated",
                    node->get_file() ? node->get_file() : "", node->get_line());
    }
    if (node && node->get_node_type() == Ist::INDEX_EXPRESSION && node->get_child(0)) {
        int rows = 0, columns = 0;
        // A whole row keeps its index form, since transform_index would replace it with a
        // constructor call.
        if (get_num_rows_and_cols(get_expression_type(node->get_child(0)), &rows, &columns)) {
            St_node* copy = copy_root(node);
            for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
                copy->add_child(transform_node(child));
            return copy;
        }
    }
    return transform_node(node);
}

// Only the first child is written and needs transform_target; the remaining children are read and
// take the ordinary path.
St_node* Gl_code_generator::assignment_copy(const St_node* node)
{
    St_node* copy = copy_root(node);
    const St_node* target = node->get_first_child();
    copy->add_child(transform_target(target));
    for (const St_node* child = target ? target->get_sibling() : nullptr; child; child = child->get_sibling())
        copy->add_child(transform_node(child));
    return copy;
}

// Returns a new tree for one source node and never changes the source. The checks run in a fixed
// order: temporaries, budget, depth, then the rewrite for the node's kind. Null comes back for a
// null node or an empty expression statement, so callers must cope with it.
St_node* Gl_code_generator::transform_node(const St_node* node)
{
    if (!node)
        return nullptr;
    // The map is keyed by the address of the source node, so only that very node is replaced, not
    // another expression that reads the same. The name takes over the node's type index so its
    // type can still be looked up.
    auto temporary = m_temporaries.find(node);
    if (temporary != m_temporaries.end()) {
        St_node* name = new St_node(Ist::VARIABLE_ID, *node);
        name->set_data(temporary->second.c_str(), -1);
        name->set_user_value(node->get_user_value());
        return name;
    }
    // The exact budget is worked out at most once, when the starting minimum is first exceeded, so
    // small shaders never pay for counting their nodes.
    if (++m_rewrite_count > m_rewrite_budget && !m_budget_counted) {
        m_budget_counted = true;
        m_rewrite_budget = rewrite_budget_for(m_cu, m_selected);
    }
    if (m_rewrite_count > m_rewrite_budget) {
        if (!m_budget_reported)
            log_error(23, "%s(%d): the shader grows too large when translated; the rest is copied unchanged",
                      node->get_file() ? node->get_file() : "", node->get_line());
        m_budget_reported = true;
        // Past the budget the subtree is copied without further rewriting, so the work stops
        // growing while the caller still gets a tree it owns. The error is logged once per run.
        return node->copy(true);
    }
    // The guard below is created only after this test, so no more than MAX_REWRITE_DEPTH rewrites
    // are nested at a time and the recursion stays bounded.
    if (m_rewrite_depth >= MAX_REWRITE_DEPTH) {
        if (!m_depth_reported)
            log_error(21, "%s(%d): expression nested too deeply to translate; copied unchanged",
                      node->get_file() ? node->get_file() : "", node->get_line());
        m_depth_reported = true;
        return node->copy(true);
    }
    Depth_guard depth(m_rewrite_depth);

    switch (node->get_node_type()) {
    case Ist::FUNCTION_DEFINITION: {
        St_node* copy = copy_root(node);
        const St_node* declaration = node->get_first_child();
        // The declaration is transformed before the function state is set up, so it is handled as
        // lying outside the body.
        copy->add_child(transform_node(declaration));
        // Numbering restarts and the map is emptied for each function, because a temporary is
        // declared inside one body and its name means nothing in another.
        m_temporary_count = 0;
        m_temporaries.clear();
        m_current_function = declaration ? declaration->get_declaration() : nullptr;
        St_node* last = nullptr;
        // What follows the declaration among the children is the body, transformed while
        // m_current_function is set.
        for (const St_node* child = declaration ? declaration->get_sibling() : nullptr; child;
             child = child->get_sibling())
            last = copy->append_child(transform_node(child), last);
        m_current_function = nullptr;
        return copy;
    }
    case Ist::BLOCK: {
        St_node* copy = copy_root(node);
        // A long block would otherwise be walked once per statement and temporary.
        St_node* const outer_block = m_tail_block;
        // The tail and its block are saved and restored as a pair. A nested block uses the same
        // two fields, and without the restore the outer block would go on appending after a node
        // of the inner one.
        St_node* const outer_tail = m_tail;
        m_tail = nullptr;
        for (const St_node* statement = node->get_first_child(); statement; statement = statement->get_sibling()) {
            m_tail_block = copy;
            // Temporaries for a statement are appended just before the statement itself, so they
            // see the effects of the statements ahead of it.
            introduce_temporaries(copy, statement, statement);
            St_node* made = transform_node(statement);
            m_tail_block = copy;
            append_to_block(copy, made);
        }
        m_tail_block = outer_block;
        m_tail = outer_tail;
        return copy;
    }
    case Ist::CONDITIONAL_STATEMENT:
    case Ist::WHILE_LOOP:
    case Ist::DO_WHILE_LOOP:
    case Ist::FOR_LOOP:
        return transform_statement_children(node);
    case Ist::EXPRESSION_STATEMENT: {
        St_node* copy = plain_copy(node);
        // An expression statement with no expression is dropped: its copy is freed and null is
        // returned, which append_to_block skips.
        if (!copy->has_children()) {
            copy->delete_tree();
            return nullptr;
        }
        return copy;
    }
    case Ist::ASSIGNMENT_EXPRESSION:
        return transform_assignment(node);
    case Ist::CONDITIONAL_EXPRESSION:
        return transform_conditional_expression(node);
    case Ist::OR_EXPRESSION:
    case Ist::AND_EXPRESSION:
    case Ist::EQUALITY_EXPRESSION:
    case Ist::RELATIONAL_EXPRESSION:
        return transform_relational_expression(node);
    case Ist::XOR_EXPRESSION:
        return transform_xor_expression(node);
    case Ist::ADDITIVE_EXPRESSION:
        return transform_additive_expression(node);
    case Ist::MULTIPLICATIVE_EXPRESSION:
        return transform_multiplicative_expression(node);
    case Ist::SELECTION_EXPRESSION:
        return transform_selection(node);
    case Ist::FUNCTION_CALL:
        return transform_function_call_expression(node);
    case Ist::CONSTRUCTOR_CALL:
        return transform_constructor_call(node);
    case Ist::INDEX_EXPRESSION:
        return transform_index(node);
    case Ist::SWITCH_CASE:
    case Ist::SWITCH_DEFAULT:
        return transform_case(node);
    default:
        return plain_copy(node);
    }
}

} // namespace GEN_GL
} // namespace QV
