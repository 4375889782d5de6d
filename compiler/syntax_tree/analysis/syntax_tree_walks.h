// The three walks of the newer semantic analysis, one file each, and what they share: the
// tree walk itself and a few node tests. Each walk keeps its own stack of (node, next child)
// frames, so a tree as deep as the parser can build costs heap only. run_semantic_analyses
// runs them in order: names, then types, then the semantic checks.
#pragma once

#include "compiler/syntax_tree/analysis/syntax_tree_definitions.h"
#include "compiler/syntax_tree/analysis/syntax_tree_semantics.h"
#include "compiler/syntax_tree/syntax_tree_node.h"

#include <memory>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

namespace WALKS {

typedef VSDK::ISyntax_tree N;

// Copies of imported trees, deleted with their children.
struct Tree_deleter {
    void operator()(St_node* node) const { node->delete_tree(); }
};
typedef std::vector<std::unique_ptr<St_node, Tree_deleter>> Tree_copies;

// Pre-order enter, post-order leave; `enter` returns false to skip a subtree.
template <class Visitor>
void walk_tree(St_node* root, Visitor& visitor)
{
    struct Frame {
        St_node* node;
        St_node* parent;
        St_node* next;
    };
    std::vector<Frame> frames;
    for (St_node* top = root; top; top = nullptr) {
        if (!visitor.enter(top, nullptr))
            return;
        frames.push_back(Frame{top, nullptr, top->get_first_child()});
    }
    while (!frames.empty()) {
        Frame& frame = frames.back();
        if (frame.next) {
            St_node* child = frame.next;
            St_node* parent = frame.node;
            frame.next = child->get_sibling();
            if (visitor.enter(child, parent))
                frames.push_back(Frame{child, parent, child->get_first_child()});
            continue;
        }
        St_node* node = frame.node;
        St_node* parent = frame.parent;
        frames.pop_back();
        visitor.leave(node, parent);
    }
}

inline const St_node* declarator_name(const St_node* declaration)
{
    // The last identifier: `S::f` names f.
    const St_node* declarator = declaration ? declaration->get_child(N::FUNCTION_DECLARATOR) : nullptr;
    const St_node* name = nullptr;
    for (const St_node* child = declarator ? declarator->get_first_child() : nullptr; child;
         child = child->get_sibling())
        if (child == N::IDENTIFIER)
            name = child;
    return name;
}

inline bool is_function_definition(const St_node* node)
{
    return node == N::FUNCTION_DEFINITION || node == N::CONSTRUCTOR_DEFINITION ||
           node == N::DESTRUCTOR_DEFINITION;
}

inline bool is_loop(const St_node* node)
{
    return node == N::DO_WHILE_LOOP || node == N::WHILE_LOOP || node == N::FOR_LOOP ||
           node == N::FOREACH_LOOP;
}

// Each walk over the built-in and standard declarations, the imported trees and the unit.
void run_name_walk(Compilation_unit* unit, Definition_table& table, Symbol_table& symbols,
                   const Semantic_inputs& inputs, const Analysis& builtins,
                   St_node* standard_tree, const Tree_copies& imported);
void run_type_walk(Compilation_unit* unit, Definition_table& table, Symbol_table& symbols,
                   Call_graph& graph, const Semantic_inputs& inputs, const Analysis& builtins,
                   St_node* standard_tree, const Tree_copies& imported);
void run_sema_walk(Compilation_unit* unit, Definition_table& table, Symbol_table& symbols,
                   Call_graph& graph, const Semantic_inputs& inputs, const Analysis& builtins);

} // namespace WALKS
} // namespace SYNTAX_TREE
} // namespace QV
