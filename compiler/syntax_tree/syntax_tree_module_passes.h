// The prepass that collects a unit's declarations from its tree, and the default semantic
// pass. Here they do what rereading a stored unit needs: the shader records, the global
// declarations, struct types and imports, and the state usage at the end.
#pragma once

#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

namespace QV {
namespace SYNTAX_TREE {

class Tree_traverser_prepass {
public:
    Tree_traverser_prepass(bool use_new_semantic, Compilation_unit* unit, bool standard);
    void start_traverse();

private:
    void traverse_class(St_node* node, Compilation_unit::Shader_decl* parent);

    bool m_use_new_semantic;
    Compilation_unit* m_unit;
    bool m_standard;
};

class Tree_traverser_semantic_pass {
public:
    explicit Tree_traverser_semantic_pass(Compilation_unit* unit) : m_unit(unit) {}
    void start_traverse();

private:
    Compilation_unit* m_unit;
};

} // namespace SYNTAX_TREE
} // namespace QV
