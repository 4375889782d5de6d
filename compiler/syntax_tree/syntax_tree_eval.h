// Values laid out as their type objects lay them out, and what the constant evaluator needs
// of them: copying and freeing their dynamic members (texts of string-valued types and the
// storage of unsized arrays, both allocated with new[] and freed with delete[]) and
// converting one element between the numeric codes.
//
// Layouts: bool 1 byte, int 4, half and float a 4-byte float, double 8, a string-valued type
// a pointer to its text, vectors and matrices their elements in a row (a matrix row after
// row), a sized array its elements, an unsized array a 32-bit count and at offset 8 a pointer
// to its elements, a struct its fields at their offsets, an enumeration a 4-byte int.
#pragma once

#include "compiler/vsdk/itype.h"

namespace QV {
namespace SYNTAX_TREE {

// Replaces every text and unsized-array block of `value` by a copy of its own. Nothing for a
// null value.
void copy_dynamic_members(const VSDK::IType* type, char* value);
// Frees every text and unsized-array block of `value`, clearing their pointers and counts.
void free_dynamic_members(const VSDK::IType* type, char* value);
// Converts one element between the codes bool, int, half, float and double. False, writing
// nothing, for another code and for a floating value that no int holds (NaN, infinities,
// values out of range).
bool copy_element_conversion(VSDK::IType_atomic::Code from, const void* source,
                             VSDK::IType_atomic::Code to, void* target);

} // namespace SYNTAX_TREE
} // namespace QV
