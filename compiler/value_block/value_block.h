// Value blocks: the in-memory form of one typed value of the language.
//
// A block is a run of bytes laid out by its type alone (the sizes, alignments and field
// offsets the type objects give), so whoever holds a type and a block can duplicate, release
// or compare the value without knowing where it came from. These functions are the only way
// the system does any of that.
//
// A block owns, beyond its bytes, its dynamic members: the texts of string-valued types (a
// pointer to a character array, null for no text) and the element buffer of an unsized array
// (a 16-byte header: the signed 32-bit count at byte 0, the buffer pointer at byte 8). A block
// whose bytes were copied from another shares that block's dynamic members until
// copy_dynamic_members gives it its own. A holder releases a block with free_dynamic_members
// followed by delete[] of the bytes.
//
// Deep values are walked with an explicit stack, not by recursion: a type nests as deep as
// the source text that declared it.
#pragma once

#include "compiler/vsdk/itype.h"

namespace QV {
namespace VSDK {

// A new block of the type's size holding an independent copy of `source`, or zero bytes
// (null texts, empty arrays) for a null source; null for a type of size 0 or when the
// memory cannot be had.
char* clone_value_block(const IType* type, const char* source);

// Gives a block whose bytes were copied from another a private copy of every dynamic
// member. Null blocks are left alone.
void copy_dynamic_members(const IType* type, char* block);

// Releases every dynamic member and clears what pointed to it (text and buffer pointers
// to null, array counts to 0). The block's own bytes stay with the caller.
void free_dynamic_members(const IType* type, char* block);

// Makes `destination` an independent copy of `source`, releasing what it held before.
void deep_copy_value_block(const IType* type, char* destination, const char* source);

// Whether two values are equal: texts by content, unsized arrays element by element,
// structs field by field, everything else (sized arrays included) byte by byte.
bool type_values_equal(const IType* first_type, const char* first, const IType* second_type,
                       const char* second);

// The type with every alias looked through.
const IType* skip_aliases(const IType* type);

// Byte offsets of the parts of an unsized array's header.
const int ARRAY_COUNT_OFFSET = 0;
const int ARRAY_BUFFER_OFFSET = 8;

// Reading and writing an unsized array's header.
int array_count(const char* header);
char* array_buffer(const char* header);
void set_array_header(char* header, int count, char* buffer);

} // namespace VSDK
} // namespace QV
