// Base of the passes that walk one unit's syntax tree and may rewrite it as they go: the
// prepass and the default semantic pass. A pass acts on a node in `traverse`; a non-null
// result takes the node's place in its parent, and the replaced subtree is deleted at once.
// The walk recurses through traverse_children, so its depth is bounded: below
// MAX_TRAVERSE_DEPTH nested nodes a subtree is reported once and left unwalked.
#pragma once

#include "base/stlext/pointers.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <set>

namespace QV {
namespace SYNTAX_TREE {

class Tree_traverser_base : public STLEXT::Abstract_interface {
public:
    // Deep enough for any shader a person writes; shallow enough that the recursive walk
    // stays far inside the stack of a sanitised build.
    static const int MAX_TRAVERSE_DEPTH = 400;

    explicit Tree_traverser_base(Compilation_unit* unit);
    ~Tree_traverser_base() override;

    // Traverses the root, if the unit has a tree, and ignores the result.
    virtual void start_traverse();
    // Null keeps `node`; anything else replaces it in its parent.
    virtual St_node* traverse(St_node* node) = 0;

    // Walks the children of `parent` in order, putting replacements in place; a replacement
    // is not walked again here. Always null.
    St_node* traverse_children(St_node* parent);

    // Size of an ARRAY_DIMENSION node; -1 for an unsized array or one whose size was
    // reported. A constant expression below zero comes back unchanged and unreported.
    int get_array_size(const St_node* dimension);

    // The type node of `specifier`; a bare name of a type declared in `shader` is first
    // replaced by the nested reference shader::name.
    St_node* make_type_reference_explicit(St_node* specifier,
                                          const Compilation_unit::Shader_decl* shader);

    Compilation_unit* get_unit() const { return m_unit; }

protected:
    struct Cu_cmp {
        bool operator()(const Compilation_unit* a, const Compilation_unit* b) const
        {
            return std::less<const Compilation_unit*>()(a, b);
        }
    };

    Compilation_unit* m_unit;
    std::set<const Compilation_unit*, Cu_cmp> m_visited_units;

private:
    int m_depth = 0;
    bool m_depth_reported = false;
};

} // namespace SYNTAX_TREE
} // namespace QV
