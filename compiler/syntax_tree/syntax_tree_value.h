// Values of constant expression trees, read as plain numbers or as one value laid out as its
// type object lays it out, and the result type a node finds through its unit's instance
// types. Constructor calls name their type with a built-in type name, which is resolved in the
// syntax-tree module's table; without a started module they give no value.
#pragma once

#include "compiler/vsdk/itype.h"

namespace QV {
namespace SYNTAX_TREE {

class St_node;
class Type_list;
class Enum_value_list;

// St_node::fetch_literal_value writes one value of a type into a block of type->size_of()
// bytes; a node shape that does not fit the type leaves the block untouched. Texts of
// string-valued types are new heap copies (array delete) and unsized arrays store a 32-bit
// count and, at the next 8-byte boundary, a new heap block (array delete): the caller owns
// both, and release_literal_value frees them.
// Frees the heap parts of a value that fetch_literal_value wrote into a zero-filled block.
void release_literal_value(void* value, const VSDK::IType* type);

// The instance type at the node's user value; null for a negative or too large user value or
// without a list.
VSDK::IType* instance_type_of(const St_node* node, const Type_list* instance_types);
// An expression node's constant value as its result type gives it, as the first 32 bits of
// that value (a float's bit pattern for a float type); 0 when there is none.
int node_int_value(const St_node* node, const Type_list* instance_types,
                   const Enum_value_list* enums);

} // namespace SYNTAX_TREE
} // namespace QV
