// The rewriting before any text is written: a copy of the selected shader and of the unit's
// global declarations in which every statement body is a block (so temporaries have a scope),
// values that must be addressed or kept across write-backs live in temporaries, swizzles
// passed to out parameters go through a temporary and are written back, derivatives are
// built by the rules of differentiation, and the calls that need numbered wrappers are
// registered. The source tree is never changed.
#include "compiler/back_cpp/gen_swrc_gen.h"

#include "base/log/log.h"
#include "base/system/module.h"
#include "compiler/syntax_tree/syntax_tree_lists.h"
#include "compiler/syntax_tree/syntax_tree_module.h"
#include "compiler/vsdk/types.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace QV {
namespace GEN_SWRC {

using SYNTAX_TREE::St_node;
using SYNTAX_TREE::node_text;
using VSDK::IType;
typedef VSDK::ISyntax_tree Node;

namespace {

// Builds a node from where, or from null when there is none. Data is set only when given. The user
// value and the declaration stay unset, so callers that build an expression copy them from the
// node it stands for.
St_node* located(Node::Node_type type, const St_node* where, const char* data = nullptr)
{
    St_node* node = where ? new St_node(type, *where) : new St_node(type, nullptr);
    if (data)
        node->set_data(data, -1);
    return node;
}

// Takes one level of m_depth for as long as it lives, so the many early returns below all give it
// back. introduce_temporaries, derivative and transform_node share the counter and compare it with
// MAX_DEPTH before taking a level.
struct Depth_guard {
    int& depth;
    explicit Depth_guard(int& d) : depth(d) { ++depth; }
    ~Depth_guard() { --depth; }
};

} // namespace

// Skips null nodes, because transform_list stores null where transform_node left a tree out. The
// list must own its nodes: one that borrows nodes of the unit, like functions in transform_source,
// must not come here.
void Swrc_code_generator::delete_trees(St_node_list& list)
{
    for (auto* cell = list.get_first(); cell; cell = cell->next)
        if (cell->node)
            cell->node->delete_tree();
    list.clear();
}

// Frees what transform_decl made, down to the struct itself. Without a rewritten shader it does
// nothing, so it can run before the first rewrite.
void Swrc_code_generator::delete_rewritten_shader()
{
    if (!m_shader_decl)
        return;
    delete_trees(m_shader_decl->inputs);
    delete_trees(m_shader_decl->outputs);
    delete_trees(m_shader_decl->members);
    delete_trees(m_shader_decl->methods);
    for (St_node** tree : {&m_shader_decl->main_method, &m_shader_decl->const_constructor, &m_shader_decl->const_destructor,
                           &m_shader_decl->constructor, &m_shader_decl->destructor}) {
        if (*tree)
            (*tree)->delete_tree();
        *tree = nullptr;
    }
    // The declaring node belongs to the unit.
    m_shader_decl->class_node = nullptr;
    delete m_shader_decl;
    m_shader_decl = nullptr;
}

// copy_root does the counting; nodes made by located are not counted. A count equal to
// REWRITE_BUDGET still passes. transform_node and derivative ask before they work on a node, which
// limits the growth that nested products cause when they are differentiated. The error is logged
// once, later calls just return true.
bool Swrc_code_generator::over_budget()
{
    if (m_nodes_made <= REWRITE_BUDGET)
        return false;
    if (!m_budget_reported)
        log_error(46, "The shader needs more than %ld rewritten nodes; the rest is left out", REWRITE_BUDGET);
    m_budget_reported = true;
    return true;
}

// Copies one node without its children; callers add the rewritten children themselves. Data is
// copied by its size, not as a C string. Each copy counts against the budget that over_budget
// checks.
St_node* Swrc_code_generator::copy_root(const St_node* node) const
{
    if (!node)
        return nullptr;
    ++m_nodes_made;
    St_node* copy = new St_node(node->get_node_type(), *node);
    if (node->get_data_size() != 0)
        copy->set_data(static_cast<const char*>(node->get_data()), node->get_data_size());
    copy->set_user_value(node->get_user_value());
    copy->set_declaration(node->get_declaration());
    return copy;
}

// The children of a node are added to its copy as they are read, so their order holds although the
// stack takes the last one first. For a(b(d), c) the copies of b and c go under a in that order,
// then c is popped, then b, which gets its d.
St_node* Swrc_code_generator::copy_node(const St_node* node) const
{
    if (!node)
        return nullptr;
    // Trees nest deeply only in hostile input: copied with a stack of our own.
    St_node* root = copy_root(node);
    std::vector<std::pair<const St_node*, St_node*>> stack{{node, root}};
    while (!stack.empty()) {
        auto top = stack.back();
        stack.pop_back();
        for (const St_node* child = top.first->get_first_child(); child; child = child->get_sibling()) {
            St_node* copy = copy_root(child);
            top.second->add_child(copy);
            stack.push_back({child, copy});
        }
    }
    return root;
}

// Makes the reference that replaces node by its temporary; without a name, node is simply
// rewritten. Names from new_tmp begin with a digit and get no declaration. Under any other name a
// selection passes on the declaration of its operand.
St_node* Swrc_code_generator::new_ref(const St_node* node, const char* name, int mode)
{
    if (!name)
        return transform_node(node, mode);
    St_node* ref = located(Node::VARIABLE_ID, node, name);
    ref->set_user_value(node ? node->get_user_value() : -1);
    if (name[0] < '0' || name[0] > '9')
        if (node && node->get_node_type() == Node::SELECTION_EXPRESSION && node->get_child(0))
            ref->set_declaration(node->get_child(0)->get_declaration());
    return ref;
}

// A plain variable can be addressed as it stands; any other expression needs a temporary. Null
// needs none, so callers may pass an argument that is absent.
bool Swrc_code_generator::needs_temporary(const St_node* node)
{
    return node && node->get_node_type() != Node::VARIABLE_ID;
}

bool Swrc_code_generator::is_array_valued_state_var(const St_node* node)
{
    if (!node || node->get_node_type() != Node::STATE_VARIABLE_REFERENCE)
        return false;
    switch (node->get_int_value()) {
    case 7: case 8: case 9: case 12: case 18: case 19: case 72: case 73: case 74:
        return true;
    default:
        return false;
    }
}

Swrc_code_generator::St_node_list Swrc_code_generator::transform_list(const St_node_list& list, int mode)
{
    St_node_list out;
    for (auto* cell = list.get_first(); cell; cell = cell->next)
        out.append(transform_node(cell->node, mode));
    return out;
}

// Adds a declaration of a new variable to declarations and returns its name, a running number such
// as "0" or "1", which cannot clash with an identifier of the source. The type is that of value,
// or float if it has none. With initialise the rewritten value becomes the initialiser, so value
// must not be in m_value_temps yet: transform_node would find the entry and initialise the
// variable with itself.
std::string Swrc_code_generator::new_tmp(St_node* declarations, const St_node* anchor, const St_node* value,
                                         bool initialise)
{
    const std::string name = std::to_string(m_tmp_count++);
    const IType* type = node_type(value);
    St_node* declaration = located(Node::VARIABLE_DECLARATION, anchor);
    St_node* specifiers = located(Node::VARIABLE_SPECIFIERS, anchor);
    specifiers->add_child(located(Node::SIMPLE_TYPE, anchor, type ? type->get_name() : "float"));
    declaration->add_child(specifiers);
    St_node* list = located(Node::INIT_IDENTIFIER_LIST, anchor);
    St_node* declarator = located(Node::INIT_IDENTIFIER, anchor, name.c_str());
    declarator->set_user_value(value ? value->get_user_value() : -1);
    if (initialise)
        declarator->add_child(transform_node(value, 0));
    list->add_child(declarator);
    declaration->add_child(list);
    if (declarations)
        declarations->add_child(declaration);
    else
        declaration->delete_tree();
    return name;
}

// The pass that must run over a statement before transform_node rewrites it. It declares the
// temporaries in the block that will hold the statement and records them by source node in
// m_value_temps, m_swizzle_arg_temps and m_call_temps, where transform_node looks them up. anchor
// gives the new nodes their place. At MAX_DEPTH it stops without a message.
void Swrc_code_generator::introduce_temporaries(St_node* declarations, const St_node* anchor, const St_node* node)
{
    if (!node)
        return;
    if (m_depth >= MAX_DEPTH)
        return;
    Depth_guard guard(m_depth);
    auto walk = [&](const St_node* child) { introduce_temporaries(declarations, anchor, child); };
    switch (node->get_node_type()) {
    case Node::CONDITIONAL_STATEMENT:
    case Node::DO_WHILE_LOOP:
    case Node::WHILE_LOOP:
    case Node::SWITCH_STATEMENT:
        // Only the condition counts as part of this statement; the bodies get blocks of their own.
        // Temporaries found here are declared before the statement but assigned inside the
        // expression, so a loop condition computes them anew on every round.
        walk(node->get_child(0));
        return;
    case Node::FOR_LOOP:
        for (int i = 0; i < 3; ++i)
            walk(node->get_child(i));
        return;
    case Node::BLOCK:
    case Node::FOREACH_LOOP:
    case Node::SWITCH_CASE:
    case Node::SWITCH_DEFAULT:
        // Bodies are handled when their own block is rewritten.
        return;
    case Node::RETURN_STATEMENT: {
        const St_node* value = node->get_child(0);
        if (value && needs_temporary(value)) {
            // Inner temporaries are declared first, because the initialiser of this one may use
            // them. return a + b; becomes a declaration of 0 with the value a + b, followed by
            // return 0; where 0 names the variable. A plain variable is returned directly.
            walk(value);
            m_value_temps[value] = new_tmp(declarations, anchor, value, true);
        }
        return;
    }
    case Node::BREAK_STATEMENT:
    case Node::CONTINUE_STATEMENT:
        return;
    case Node::FUNCTION_CALL: {
        const std::string name = text_of(node);
        if (name == "ddx" || name == "ddy")
            return; // rewritten as a derivative, in which nothing is held in a temporary
        break;
    }
    case Node::SELECTION_EXPRESSION: {
        const St_node* member = node->get_child(1);
        const St_node* arguments = member && member->get_node_type() == Node::METHOD_CALL
                                       ? member->get_child(Node::CALL_ARGUMENTS)
                                       : nullptr;
        if (arguments) {
            // set_data takes its argument 1 by address, call its arguments 2, 5, 8 and so on.
            // transform_node tests the same positions, and both places must change together. The
            // temporaries start without a value, since the assignment is put in front of the call
            // within the expression.
            const std::string method = text_of(member);
            if (method == "set_data" && needs_temporary(arguments->get_child(1)))
                m_value_temps[arguments->get_child(1)] = new_tmp(declarations, anchor, arguments->get_child(1), false);
            if (method == "call")
                for (int i = 2; i < arguments->get_child_count(); i += 3)
                    if (needs_temporary(arguments->get_child(i)))
                        m_value_temps[arguments->get_child(i)] = new_tmp(declarations, anchor, arguments->get_child(i), false);
            walk(node->get_child(0));
            for (const St_node* a = arguments->get_first_child(); a; a = a->get_sibling())
                walk(a);
            return;
        }
        break;
    }
    default:
        break;
    }
    // The children come before the call itself, so the temporaries of nested calls are declared
    // before those of the outer one.
    for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
        walk(child);
    if (node->get_node_type() == Node::FUNCTION_CALL) {
        // A swizzle passed to an out or inout parameter goes through a temporary that is
        // written back after the call.
        const SYNTAX_TREE::Declaration* declaration = node->get_declaration();
        const St_node* arguments = node->get_child(Node::CALL_ARGUMENTS);
        bool any = false;
        unsigned i = 0;
        for (const St_node* a = arguments ? arguments->get_first_child() : nullptr; a; a = a->get_sibling(), ++i) {
            const VSDK::IDeclaration* p =
                declaration && i < declaration->get_parameter_count() ? declaration->get_parameter(i) : nullptr;
            if (!p || !p->has_mode_out() || !is_swizzle(a))
                continue;
            m_swizzle_arg_temps[a] = new_tmp(declarations, anchor, a, false);
            any = true;
        }
        if (any) {
            // An entry in m_call_temps is what makes transform_node build the long form of the
            // call. An empty name marks a call without a result, void or of unknown type;
            // otherwise the result needs a variable, because the write-backs follow the call and
            // the expression must still end in its value.
            const IType* type = VSDK::skip_type_alias(node_type(node));
            m_call_temps[node] = !type || type->is_void() ? std::string() : new_tmp(declarations, anchor, node, false);
        }
    }
}

// Gives a loop or branch body the scope its temporaries need. A single statement is wrapped in a
// new block, with its temporaries declared first. If the statement vanishes in the rewrite the
// block stays, empty, so the loop or branch keeps a body.
St_node* Swrc_code_generator::transform_block_body(const St_node* statement, int mode)
{
    if (!statement)
        return nullptr;
    if (statement->get_node_type() == Node::BLOCK)
        return transform_node(statement, mode);
    St_node* block = located(Node::BLOCK, statement);
    introduce_temporaries(block, statement, statement);
    if (St_node* rewritten = transform_node(statement, mode))
        block->add_child(rewritten);
    return block;
}

// Multiplying by 0.0 gives a zero with the type and width of node without having to write a
// constructor for it. The operand is copied as it is, not rewritten, so a ddx inside it is not
// expanded again.
St_node* Swrc_code_generator::zero_like(const St_node* node)
{
    St_node* product = located(Node::MULTIPLICATIVE_EXPRESSION, node, "*");
    product->add_child(copy_node(node));
    product->add_child(located(Node::SCALAR_LITERAL, node, "0.0"));
    product->set_user_value(node ? node->get_user_value() : -1);
    return product;
}

// Builds the derivative of node as a new tree, by x for mode 1 and by y otherwise. State variables
// are the leaves that vary; sums, products, quotients and constructors combine the derivatives of
// their parts, and what has no rule becomes zero_like. Factors that are not differentiated are
// rewritten by transform_node in mode 0.
St_node* Swrc_code_generator::derivative(const St_node* node, int mode)
{
    if (!node)
        return nullptr;
    // A bare literal, since zero_like would copy the whole operand and spend yet more nodes.
    if (over_budget()) {
        St_node* zero = located(Node::SCALAR_LITERAL, node, "0.0");
        zero->set_user_value(node->get_user_value());
        return zero;
    }
    if (m_depth >= MAX_DEPTH)
        return zero_like(node);
    Depth_guard guard(m_depth);
    const char* d_name = mode == 1 ? "ddx" : "ddy";
    auto state_leaf = [&](const St_node* leaf) {
        St_node* call = located(Node::FUNCTION_CALL, leaf, d_name);
        St_node* arguments = located(Node::CALL_ARGUMENTS, leaf);
        arguments->add_child(copy_node(leaf));
        call->add_child(arguments);
        call->set_user_value(leaf->get_user_value());
        return call;
    };
    auto binary = [&](Node::Node_type type, const char* op, St_node* a, St_node* b, int user) {
        St_node* n = located(type, node, op);
        n->add_child(a);
        n->add_child(b);
        n->set_user_value(user);
        return n;
    };
    const int user = node->get_user_value();
    switch (node->get_node_type()) {
    case Node::STATE_VARIABLE_REFERENCE:
        return state_leaf(node);
    case Node::INDEX_EXPRESSION:
        if (is_array_valued_state_var(node->get_child(0)))
            return state_leaf(node);
        // Only vectors and matrices have a derivative to index. An element of an array falls
        // through to zero.
        if (const IType* base = VSDK::skip_type_alias(node_type(node->get_child(0))))
            if (base->is_vector() || base->is_matrix()) {
                // A component of a value: the component of its derivative.
                St_node* n = copy_root(node);
                n->add_child(derivative(node->get_child(0), mode));
                n->add_child(transform_node(node->get_child(1), 0));
                return n;
            }
        return zero_like(node);
    case Node::ADDITIVE_EXPRESSION:
        return binary(Node::ADDITIVE_EXPRESSION, text_of(node).c_str(), derivative(node->get_child(0), mode),
                      derivative(node->get_child(1), mode), user);
    case Node::MULTIPLICATIVE_EXPRESSION: {
        const std::string op = text_of(node);
        const St_node* a = node->get_child(0);
        const St_node* b = node->get_child(1);
        // Operands keep their sides, which matters for matrix products. With a = 3, da = 2, b = 5
        // and db = 1 the sum is 2 * 5 + 3 * 1 = 13. Both operands are built twice, once
        // differentiated and once plain, so chains of products grow quickly.
        if (op == "*") {
            // d(ab) = da b + a db
            St_node* left = binary(Node::MULTIPLICATIVE_EXPRESSION, "*", derivative(a, mode), transform_node(b, 0), user);
            St_node* right = binary(Node::MULTIPLICATIVE_EXPRESSION, "*", transform_node(a, 0), derivative(b, mode), user);
            return binary(Node::ADDITIVE_EXPRESSION, "+", left, right, user);
        }
        if (op == "/") {
            // d(a/b) = (da b - a db) / (b b)
            St_node* left = binary(Node::MULTIPLICATIVE_EXPRESSION, "*", derivative(a, mode), transform_node(b, 0), user);
            St_node* right = binary(Node::MULTIPLICATIVE_EXPRESSION, "*", transform_node(a, 0), derivative(b, mode), user);
            St_node* top = binary(Node::ADDITIVE_EXPRESSION, "-", left, right, user);
            St_node* square = binary(Node::MULTIPLICATIVE_EXPRESSION, "*", transform_node(b, 0), transform_node(b, 0),
                                     b->get_user_value());
            return binary(Node::MULTIPLICATIVE_EXPRESSION, "/", top, square, user);
        }
        return zero_like(node);
    }
    case Node::UNARY_EXPRESSION: {
        const std::string op = text_of(node);
        if (op == "-" || op == "+") {
            St_node* n = copy_root(node);
            n->add_child(derivative(node->get_child(0), mode));
            return n;
        }
        return zero_like(node);
    }
    case Node::EXPRESSION_LIST: {
        // The value of a comma list is its last element.
        const St_node* last = node->get_last_child();
        return last ? derivative(last, mode) : zero_like(node);
    }
    case Node::CONDITIONAL_EXPRESSION: {
        St_node* n = copy_root(node);
        // The condition is used as it stands: the derivative of c ? a : b is c ? da : db.
        n->add_child(transform_node(node->get_child(0), 0));
        n->add_child(derivative(node->get_child(1), mode));
        n->add_child(derivative(node->get_child(2), mode));
        return n;
    }
    case Node::CONSTRUCTOR_CALL: {
        // float3(x, y, 1.0) becomes float3(dx, dy, 1.0 * 0.0). The children other than the
        // arguments are copied, and constructors of other types, such as int, give zero.
        const IType* t = VSDK::skip_type_alias(node_type(node));
        if (t && (t->is_vector() || t->is_matrix() || t->is_floating() || t->is_color())) {
            // Construction is linear in its components.
            St_node* n = copy_root(node);
            for (const St_node* child = node->get_first_child(); child; child = child->get_sibling()) {
                if (child->get_node_type() != Node::CALL_ARGUMENTS) {
                    n->add_child(copy_node(child));
                    continue;
                }
                St_node* arguments = copy_root(child);
                for (const St_node* a = child->get_first_child(); a; a = a->get_sibling())
                    arguments->add_child(derivative(a, mode));
                n->add_child(arguments);
            }
            return n;
        }
        return zero_like(node);
    }
    case Node::SELECTION_EXPRESSION: {
        const St_node* member = node->get_child(1);
        // d(v.x) is (dv).x, for swizzles as well. Fields of structures and method calls have no
        // rule and give zero.
        if (member && member->get_node_type() == Node::MEMBER_VARIABLE_ID) {
            const IType* operand = VSDK::skip_type_alias(node_type(node->get_child(0)));
            if (operand && (operand->is_vector() || operand->is_color())) {
                St_node* n = copy_root(node);
                n->add_child(derivative(node->get_child(0), mode));
                n->add_child(copy_node(member));
                return n;
            }
        }
        return zero_like(node);
    }
    case Node::FUNCTION_CALL: {
        const std::string name = text_of(node);
        if (name == "ddx" || name == "ddy") {
            // A second derivative: the runtime has none, so it is 0.
            return zero_like(node);
        }
        // A call that needs no state gives zero silently; the others are reported, because the
        // result may really vary.
        if (!needs_state(node))
            return zero_like(node);
        log_warning(5, "The derivative of a call of %s is not known at %s:%d; 0 is used", name.c_str(),
                    node->get_file() ? node->get_file() : "", node->get_line());
        return zero_like(node);
    }
    default:
        // Literals, inputs, members and local variables: their value does not change across
        // the pixel footprint as far as the shader can tell.
        return zero_like(node);
    }
}

// Rewrites node into a new tree that the caller owns; the source is only read. Null comes back for
// a null node, past the budget or at MAX_DEPTH, and also for an expression statement that lost its
// content, so a result can be null even when node is not. mode is only handed down.
St_node* Swrc_code_generator::transform_node(const St_node* node, int mode)
{
    if (!node || over_budget())
        return nullptr;
    if (m_depth >= MAX_DEPTH) {
        if (!m_depth_reported)
            log_error(45, "Expression nested too deeply to translate at %s:%d", node->get_file() ? node->get_file() : "",
                      node->get_line());
        m_depth_reported = true;
        return nullptr;
    }
    Depth_guard guard(m_depth);
    // Value temporaries are looked up before call temporaries. For return f(v.xy); with an out
    // parameter the call is in both maps: new_tmp has already built the long form as initialiser,
    // and the return must only name the variable, not call f again.
    auto found = m_value_temps.find(node);
    if (found != m_value_temps.end())
        return new_ref(node, found->second.c_str(), mode);
    auto call = m_call_temps.find(node);
    // The long form of a call is one comma expression: fill the temporaries, call, write back,
    // yield the result. With an out parameter f(v.xy) becomes (0 = v.xy, 1 = f(0), v.xy = 0, 1),
    // where 0 and 1 name temporaries. A call without a result ends after the write-backs.
    if (call != m_call_temps.end()) {
        const std::string result = call->second;
        const SYNTAX_TREE::Declaration* declaration = node->get_declaration();
        St_node* list = located(Node::EXPRESSION_LIST, node);
        list->set_user_value(node->get_user_value());
        St_node* copy = copy_root(node);
        St_node* arguments = nullptr;
        std::vector<std::pair<const St_node*, std::string>> write_backs;
        for (const St_node* child = node->get_first_child(); child; child = child->get_sibling()) {
            if (child->get_node_type() != Node::CALL_ARGUMENTS) {
                copy->add_child(transform_node(child, mode));
                continue;
            }
            arguments = copy_root(child);
            for (const St_node* a = child->get_first_child(); a; a = a->get_sibling()) {
                auto temp = m_swizzle_arg_temps.find(a);
                if (temp == m_swizzle_arg_temps.end()) {
                    arguments->add_child(transform_node(a, mode));
                    continue;
                }
                // The temporary is filled before the call, for out parameters as for inout ones,
                // so the callee finds the present value.
                St_node* assign = located(Node::ASSIGNMENT_EXPRESSION, a, "=");
                assign->add_child(new_ref(a, temp->second.c_str(), mode));
                assign->add_child(transform_node(a, mode));
                assign->set_user_value(a->get_user_value());
                list->add_child(assign);
                arguments->add_child(new_ref(a, temp->second.c_str(), mode));
                const St_node* operand = a->get_child(0);
                // Written back only into a variable: an operand that is computed has nowhere
                // to take the value, and evaluating it again could change what it names.
                if (operand && (operand->get_node_type() == Node::VARIABLE_ID ||
                                (operand->get_node_type() == Node::SELECTION_EXPRESSION && operand->get_child(0) &&
                                 operand->get_child(0)->get_node_type() == Node::VARIABLE_ID)))
                    write_backs.push_back({a, temp->second});
            }
            copy->add_child(arguments);
        }
        (void)declaration;
        if (result.empty()) {
            list->add_child(copy);
        } else {
            St_node* assign = located(Node::ASSIGNMENT_EXPRESSION, node, "=");
            assign->add_child(new_ref(node, result.c_str(), mode));
            assign->add_child(copy);
            assign->set_user_value(node->get_user_value());
            list->add_child(assign);
        }
        // Written back in argument order after the call, so if two arguments name the same
        // component the later one wins.
        for (const auto& back : write_backs) {
            St_node* assign = located(Node::ASSIGNMENT_EXPRESSION, back.first, "=");
            assign->add_child(transform_node(back.first, mode));
            assign->add_child(new_ref(back.first, back.second.c_str(), mode));
            assign->set_user_value(back.first->get_user_value());
            list->add_child(assign);
        }
        if (!result.empty())
            list->add_child(new_ref(node, result.c_str(), mode));
        return list;
    }

    switch (node->get_node_type()) {
    case Node::BLOCK: {
        St_node* block = copy_root(node);
        // Each statement's temporaries are declared right before it, not at the top of the block,
        // so an initialiser sees the effects of the statements ahead of it.
        for (const St_node* statement = node->get_first_child(); statement; statement = statement->get_sibling()) {
            introduce_temporaries(block, statement, statement);
            if (St_node* rewritten = transform_node(statement, mode))
                block->add_child(rewritten);
        }
        return block;
    }
    case Node::CONDITIONAL_STATEMENT: {
        St_node* copy = copy_root(node);
        copy->add_child(transform_node(node->get_child(0), mode));
        if (St_node* yes = transform_block_body(node->get_child(1), mode))
            copy->add_child(yes);
        if (node->get_child_count() > 2)
            if (St_node* no = transform_block_body(node->get_child(2), mode))
                copy->add_child(no);
        return copy;
    }
    case Node::WHILE_LOOP:
    case Node::DO_WHILE_LOOP: {
        St_node* copy = copy_root(node);
        copy->add_child(transform_node(node->get_child(0), mode));
        if (St_node* body = transform_block_body(node->get_child(1), mode))
            copy->add_child(body);
        return copy;
    }
    case Node::FOR_LOOP: {
        St_node* copy = copy_root(node);
        int i = 0;
        for (const St_node* child = node->get_first_child(); child; child = child->get_sibling(), ++i) {
            // Child 3 is the body; the three before it form the loop header, whose temporaries the
            // enclosing block already holds.
            St_node* rewritten = i == 3 ? transform_block_body(child, mode) : transform_node(child, mode);
            if (rewritten)
                copy->add_child(rewritten);
        }
        return copy;
    }
    case Node::SWITCH_CASE:
    case Node::SWITCH_DEFAULT: {
        const bool is_case = node->get_node_type() == Node::SWITCH_CASE;
        St_node* copy = copy_root(node);
        const St_node* first = node->get_first_child();
        if (is_case && first) {
            copy->add_child(transform_node(first, mode));
            first = first->get_sibling();
        }
        // A label without statements stays bare, so that control falls through to the next one.
        if (!first)
            return copy;
        if (!first->get_sibling() && first->get_node_type() == Node::BLOCK) {
            copy->add_child(transform_node(first, mode));
            return copy;
        }
        // Declarations under a label need a scope of their own in C++.
        St_node* block = located(Node::BLOCK, first);
        for (const St_node* statement = first; statement; statement = statement->get_sibling()) {
            introduce_temporaries(block, statement, statement);
            if (St_node* rewritten = transform_node(statement, mode))
                block->add_child(rewritten);
        }
        copy->add_child(block);
        return copy;
    }
    case Node::EXPRESSION_STATEMENT: {
        St_node* copy = copy_root(node);
        for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
            if (St_node* rewritten = transform_node(child, mode))
                copy->add_child(rewritten);
        // The statement is dropped only if it had content and all of it was left out. An empty
        // statement of the source is kept.
        if (!copy->has_children() && node->has_children()) {
            copy->delete_tree();
            return nullptr;
        }
        return copy;
    }
    case Node::FUNCTION_CALL: {
        const std::string name = text_of(node);
        if (name == "ddx" || name == "ddy") {
            // The call itself disappears: the derivative of its first argument takes its place.
            // Without an argument there is nothing to differentiate and the bare node is kept.
            const St_node* arguments = node->get_child(Node::CALL_ARGUMENTS);
            const St_node* first = arguments ? arguments->get_first_child() : nullptr;
            if (!first)
                return copy_root(node);
            return derivative(first, name == "ddx" ? 1 : 2);
        }
        break;
    }
    default:
        break;
    }

    St_node* copy = copy_root(node);
    for (const St_node* child = node->get_first_child(); child; child = child->get_sibling())
        if (St_node* rewritten = transform_node(child, mode))
            copy->add_child(rewritten);

    // The lists hold nodes of the new tree, not of the source, and so are valid only as long as
    // that tree lives.
    if (node->get_node_type() == Node::STATE_FUNCTION_REFERENCE) {
        switch (node->get_int_value()) {
        case 4:
            m_trace_calls.push_back(copy);
            break;
        case 10: case 11: case 12: case 13:
            m_log_calls.push_back(copy);
            break;
        case 27: case 28:
            m_scene_data_calls.push_back(copy);
            break;
        default:
            break;
        }
    }
    if (node->get_node_type() == Node::SELECTION_EXPRESSION) {
        const IType* object = VSDK::skip_type_alias(node_type(node->get_child(0)));
        const std::string member = text_of(node->get_child(1));
        const bool method = node->get_child(1) && node->get_child(1)->get_node_type() == Node::METHOD_CALL;
        if (object && method && object->is_light_iterator_options() && member == "set_categories")
            m_light_category_calls.push_back(copy);
        if (object && method && object->is_shader() && member == "call")
            m_shader_calls.push_back(copy);
        // A value passed by address to set_data or call is computed into its temporary first.
        const St_node* arguments = node->get_child(1) ? node->get_child(1)->get_child(Node::CALL_ARGUMENTS) : nullptr;
        if (method && arguments && ((object && object->is_trace_options() && member == "set_data") ||
                                    (object && object->is_shader() && member == "call"))) {
            // Each addressed argument wraps what has been built so far in a comma expression. For
            // call with values a and b at positions 2 and 5 and temporaries 0 and 1, the first
            // round gives (0 = a, call) and the second (1 = b, (0 = a, call)), so b is evaluated
            // first. In the copied call the two arguments are already references to 0 and 1.
            St_node* result = copy;
            int i = 0;
            for (const St_node* a = arguments->get_first_child(); a; a = a->get_sibling(), ++i) {
                const bool addressed = member == "set_data" ? i == 1 : (i >= 2 && (i - 2) % 3 == 0);
                auto temp = m_value_temps.find(a);
                if (!addressed || temp == m_value_temps.end())
                    continue;
                // The entry is taken out while the value is rewritten, because transform_node
                // would otherwise return the reference again, and put back for later lookups. The
                // name is copied first, as erase ends the life of temp->second.
                const std::string name = temp->second;
                m_value_temps.erase(temp);
                St_node* value = transform_node(a, mode);
                m_value_temps[a] = name;
                St_node* assign = located(Node::ASSIGNMENT_EXPRESSION, a, "=");
                assign->add_child(new_ref(a, name.c_str(), mode));
                assign->add_child(value);
                assign->set_user_value(a->get_user_value());
                St_node* list = located(Node::EXPRESSION_LIST, node);
                list->add_child(assign);
                list->add_child(result);
                list->set_user_value(node->get_user_value());
                result = list;
            }
            return result;
        }
    }
    return copy;
}

// Copies the shader part by part into a struct the caller owns. class_node is shared with the
// unit, not copied, so it must not be deleted along with the result.
Swrc_code_generator::Shader_decl* Swrc_code_generator::transform_decl(const Shader_decl* decl)
{
    if (!decl)
        return nullptr;
    std::unique_ptr<Shader_decl> result(new Shader_decl);
    result->class_node = decl->class_node;
    m_shader_name = decl->get_shader_name();
    if (m_input_temps) {
        m_input_temps->delete_tree();
        m_input_temps = nullptr;
    }
    for (auto* cell = decl->inputs.get_first(); cell; cell = cell->next) {
        // Input defaults stand outside any block, so their temporaries go into one of their own.
        // gen_zr_inputs_eval writes it at the start of get_inputs and then frees it.
        if (!m_input_temps)
            m_input_temps = located(Node::BLOCK, cell->node);
        introduce_temporaries(m_input_temps, cell->node, cell->node);
        result->inputs.append(transform_node(cell->node, 0));
    }
    result->outputs = transform_list(decl->outputs, 0);
    result->members = transform_list(decl->members, 0);
    result->methods = transform_list(decl->methods, 0);
    result->main_method = transform_node(decl->main_method, 0);
    result->const_constructor = transform_node(decl->const_constructor, 0);
    result->const_destructor = transform_node(decl->const_destructor, 0);
    result->constructor = transform_node(decl->constructor, 0);
    result->destructor = transform_node(decl->destructor, 0);
    for (int i = 0; i < Compilation_unit::STATE_VARIABLE_FLAGS; ++i)
        result->state_variable_usage[i] = decl->state_variable_usage[i];
    for (int i = 0; i < Compilation_unit::STATE_FUNCTION_FLAGS; ++i)
        result->state_function_usage[i] = false;
    return result.release();
}

// Rebuilds the rewritten globals and the rewritten shader from the main unit. The old trees are
// freed first, since both members are overwritten. Without a main unit the earlier result is left
// alone.
void Swrc_code_generator::transform_source()
{
    if (!m_main_unit)
        return;
    std::set<const Compilation_unit*> seen;
    m_function_names.clear();
    assign_function_names(m_main_unit, 0, seen);
    delete_trees(m_global_decls);
    // Only function definitions are written: nothing else of the unit is rewritten.
    St_node_list functions;
    // functions borrows its nodes from the unit; only the list made from it by transform_list may
    // be passed to delete_trees.
    for (auto* cell = m_main_unit->m_global_declarations.get_first(); cell; cell = cell->next)
        if (cell->node && cell->node->get_node_type() == Node::FUNCTION_DEFINITION)
            functions.append(cell->node);
    m_global_decls = transform_list(functions, 0);
    const std::string& wanted = m_request.shader_name;
    // An empty name selects the first shader. If the unit yields no shader, transform_decl returns
    // null and m_shader_decl stays null.
    const Shader_decl* chosen =
        wanted.empty() ? m_main_unit->get_shader_decl(0) : m_main_unit->get_shader_decl(wanted.c_str());
    delete_rewritten_shader();
    m_shader_decl = transform_decl(chosen);
}

void Swrc_code_generator::dump_temp_map(const Temp_map& map) const
{
    if (!LOG::mod_log)
        return;
    for (const auto& entry : map)
        LOG::mod_log->info(SYSTEM::M_CL12, LOG::ILogger::COMP, "%016lux '%s'",
                           static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(entry.first)),
                           entry.second.c_str());
}

} // namespace GEN_SWRC
} // namespace QV
