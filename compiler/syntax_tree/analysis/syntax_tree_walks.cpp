// The newer semantic analysis of a unit: copies of the imported trees, one set of built-in
// handles, then the name, type and semantic walks (one file each) and the backstore.
#include "compiler/syntax_tree/analysis/syntax_tree_walks.h"

#include "compiler/syntax_tree/analysis/syntax_tree_backstore.h"
#include "compiler/syntax_tree/analysis/syntax_tree_semantics.h"
#include "compiler/syntax_tree/syntax_tree_comp_unit.h"

#include <memory>
#include <unordered_set>
#include <utility>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {

using namespace WALKS;

void run_semantic_analyses(Compilation_unit* unit, const Semantic_inputs& inputs)
{
    if (!unit)
        return;
    Definition_table table;
    Symbol_table symbols;
    Call_graph graph;
    // Imported units are shared with other compiles: the passes walk copies of their trees,
    // so that nothing of this run is left on their nodes. Imports of imports come too, each
    // unit once.
    Tree_copies imported;
    {
        // Each import after the imports it uses itself: a depth-first walk that takes a unit
        // once all of its imports are taken.
        std::unordered_set<const Compilation_unit*> seen{unit, inputs.standard_unit};
        std::vector<std::pair<const Compilation_unit*, size_t>> path{{unit, 0}};
        while (!path.empty()) {
            const Compilation_unit* current = path.back().first;
            size_t& next = path.back().second;
            if (next < current->m_imports.size()) {
                const Compilation_unit* import = current->m_imports[next++].unit;
                if (import && !import->has_errors() && import->get_root() &&
                    seen.insert(import).second)
                    path.emplace_back(import, 0);
                continue;
            }
            if (current != unit)
                imported.emplace_back(current->get_root()->copy(true));
            path.pop_back();
        }
    }
    std::unique_ptr<St_node, Tree_deleter> standard_copy(
        inputs.standard_unit && inputs.standard_unit->get_root()
            ? inputs.standard_unit->get_root()->copy(true)
            : nullptr);
    St_node* standard_tree = standard_copy.get();
    // One set of built-in handles serves the three passes.
    Analysis builtins(unit, inputs.language_compatibility, inputs.standard_unit);
    run_name_walk(unit, table, symbols, inputs, builtins, standard_tree, imported);
    run_type_walk(unit, table, symbols, graph, inputs, builtins, standard_tree, imported);
    run_sema_walk(unit, table, symbols, graph, inputs, builtins);
    Backstore::run(unit);
}

void run_semantic_analyses(Compilation_unit* unit)
{
    run_semantic_analyses(unit, Semantic_inputs());
}

} // namespace SYNTAX_TREE
} // namespace QV
