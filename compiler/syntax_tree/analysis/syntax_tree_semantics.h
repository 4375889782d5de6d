// The one entry of the newer semantic analysis. The compiler driver calls it in place of
// the default pass when a compile sets "use_new_semantics" to "true", handing it what only
// the driver knows: the standard library's declarations (a fresh copy from the front end;
// the analysis reads it and the driver deletes it), the compiled standard unit and the
// language level. Every result stays on the unit and its tree; the standard unit and the
// units of the unit's import list (filled by the prepass) are read through copies of their
// trees and keep nothing of the run.
#pragma once

namespace QV {
namespace SYNTAX_TREE {

class Compilation_unit;
class St_node;

struct Semantic_inputs {
    St_node* stdlib = nullptr;
    Compilation_unit* standard_unit = nullptr;
    int language_compatibility = 3;
};

void run_semantic_analyses(Compilation_unit* unit, const Semantic_inputs& inputs);
void run_semantic_analyses(Compilation_unit* unit);

} // namespace SYNTAX_TREE
} // namespace QV
