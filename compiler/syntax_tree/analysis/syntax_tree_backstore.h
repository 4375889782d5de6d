// The last step of the newer analysis: what the passes learned, written into the unit in
// the form the code generators read. Every typed node gets its type's number in the unit's
// instance type list as its user value, and declaring and referring nodes get declaration
// records, owned by the unit. Units with errors are left alone.
#pragma once

#include "compiler/syntax_tree/analysis/syntax_tree_definitions.h"

#include <vector>

namespace QV {
namespace SYNTAX_TREE {

class Backstore {
public:
    static void run(Compilation_unit* unit);

    explicit Backstore(Compilation_unit* unit);
    void traverse(St_node* root);

    Declaration* declare_input(Definition* definition);
    Declaration* declare_output(Definition* definition);
    Declaration* declare_member(Definition* definition);
    Declaration* declare_local(Definition* definition);
    Declaration* declare_state_var(Definition* definition);
    Declaration* declare_function(Definition* definition);
    Declaration* declare_method(Definition* definition);
    Declaration* declare_parameter(Definition* definition);

    void set_pending_declarations();

private:
    Declaration* declaration_of(Definition* definition, unsigned kind);
    void visit(St_node* node);

    Compilation_unit* m_unit;
    int m_scope_depth;
    int m_next_id;
    Declaration* m_current_function;
    int m_section;
    std::vector<St_node*> m_pending_nodes;
};

} // namespace SYNTAX_TREE
} // namespace QV
