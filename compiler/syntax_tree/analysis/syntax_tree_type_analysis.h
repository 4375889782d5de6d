// The second pass of the newer analysis: implicit conversions, overload ranking with its
// message texts, vector types, the types shaders may not take in or give out, and the
// conversion nodes the pass inserts into the tree.
#pragma once

#include "compiler/syntax_tree/analysis/syntax_tree_definitions.h"

#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

bool type_can_be_swizzled(const VSDK::IType* type);
// The type of each child in order; a child without type adds null.
void collect_child_types(std::vector<const VSDK::IType*>& types, const St_node* node);

class Type_analysis : public Analysis {
public:
    Type_analysis(Compilation_unit* unit, Definition_table* table, Symbol_table* symbols,
                  Call_graph* graph, int language_compatibility,
                  Compilation_unit* standard_unit = nullptr, const Analysis* same_run = nullptr);

    static bool test_conversion(const VSDK::IType* from, const VSDK::IType* to);
    static bool have_operator_bool(const VSDK::IType* type);

    // -1 when the function cannot be called with these argument types.
    int evaluate_match(const VSDK::IType_function* function,
                       const std::vector<const VSDK::IType*>& arguments) const;
    // The best candidates, in the order the ranking keeps them; several mean an ambiguous
    // call. Ties are never broken by declaration order: a candidate stays unless a result is
    // better, and removes every result it is better than. Each candidate is compared once per
    // distinct ranking shape, not with every result, so thousands of overloads of one name
    // stay near linear.
    std::vector<Definition*> resolve_overload(const std::vector<Definition*>& candidates,
                                              const std::vector<const VSDK::IType*>& arguments);
    static std::string get_signature(const Symbol* name,
                                     const std::vector<const VSDK::IType*>& arguments);
    static std::string dump_ambiguous_declarations(const std::vector<Definition*>& candidates,
                                                   const Symbol* name);

    VSDK::IType* get_vector_type(const VSDK::IType_atomic* element, int size) const;
    static const VSDK::IType* has_forbidden_input_type(const VSDK::IType* type);
    static const VSDK::IType* has_forbidden_output_type(const VSDK::IType* type);

    bool insert_constructor(St_node* parent, int index, const VSDK::IType* type);
    bool enforce_state_fcn_implicits(St_node* reference);
    bool handle_deprecated_state_functions(St_node*) { return false; }

    Definition* get_current_function() const { return m_current_function; }
    void set_current_function(Definition* definition) { m_current_function = definition; }

protected:
    Definition_table* m_table;
    Symbol_table* m_symbols;
    Call_graph* m_graph;
    Definition* m_current_function;
};

} // namespace SYNTAX_TREE
} // namespace QV
