// The bridge between the scene database's attribute types and values and the programming
// interface's language types and value iterators.
#ifndef SHADERDB_SHADERDB_DETAIL_H
#define SHADERDB_SHADERDB_DETAIL_H

#include "base/attr/type.h"
#include "compiler/vsdk/itype.h"

#include <string>
#include <vector>

namespace QV {
namespace SHADERDB {
namespace DETAIL {

using VSDK::IType;
using VSDK::IType_array;

// How one attribute type code maps onto language types.
struct Type_class {
    enum Kind { UNSUPPORTED, ATOMIC, VECTOR, MATRIX, SPECIAL, STRUCT, ARRAY };
    Kind kind = UNSUPPORTED;
    int atomic = 0; // the language's atomic code (of the element for vectors and matrices)
    int first = 0;  // size of a vector, rows of a matrix
    int second = 0; // columns of a matrix

    explicit Type_class(ATTR::Type_code code);
};

bool check_simple_type_support(const ATTR::Type& type);
bool check_array_support(const ATTR::Type& type);
bool check_struct_field_support(const ATTR::Type& type);

// The attribute type code of a language type, 0 when there is none.
int convert_vsdk_to_attr_type(const IType* type);
bool check_struct_field_support(const IType* type, bool log);
bool check_array_support(const IType_array* type, bool log);

// A new language type for an attribute type (one reference for the caller), or null. Nested
// struct types made on the way are appended to `created_structs` without a reference.
IType* type_to_vsdk_type(const ATTR::Type* type, const std::string& name, std::vector<IType*>* created_structs);
// An attribute type for a language type; code 0 when it cannot be represented.
ATTR::Type itype_to_type(const IType* type, const std::string& name);

} // namespace DETAIL
} // namespace SHADERDB
} // namespace QV

#endif
