// The Korvid shaders behind the built-in node classes of every graph library: one small shader
// per operator, math function, comparison, texture lookup and state variable, each with
// defaulted inputs, one output "result" and a main that assigns one expression to it. They
// are built directly as syntax trees (never as text), so making them costs no parse.
#pragma once

#include <string>
#include <vector>

namespace QV {
namespace SYNTAX_TREE {
class Compilation_unit;
class St_node;
} // namespace SYNTAX_TREE
namespace COMPILER {

// The file name every node of the built-in shaders carries.
extern const char* const BUILTIN_CLASS_FILE;

// A DECLARATION_LIST holding one shader declaration per built-in class, in generation order,
// owned by the caller; the class names are appended to `names` in the same order. Needs the
// syntax-tree module running; null without it.
SYNTAX_TREE::St_node* make_builtin_class_declarations(std::vector<std::string>* names);

// The declarations translated into one unit against the compiler's standard library, with one
// reference for the caller; null when the compiler module is not running.
SYNTAX_TREE::Compilation_unit* make_builtin_class_unit(std::vector<std::string>* names);

// The one built-in class of that (normalized) name translated into a unit of its own, its
// nodes placed as in the whole unit, with one reference for the caller; null when no class has
// that name or the compiler module is not running. A compile of a few instances needs a few
// classes, not the whole unit of them.
SYNTAX_TREE::Compilation_unit* make_builtin_class_unit_of(const std::string& class_name);

// Whole name lower-cased, then its first character upper-cased ("Math_float3_Add" gives
// "Math_float3_add").
std::string normalize_builtin_class_name(const std::string& name);

} // namespace COMPILER
} // namespace QV
