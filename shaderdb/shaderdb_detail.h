// The bridge between the scene database's attribute types and values and the programming
// interface's language types and value iterators.
#ifndef SHADERDB_SHADERDB_DETAIL_H
#define SHADERDB_SHADERDB_DETAIL_H

#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"
#include "base/attr/type.h"
#include "compiler/vsdk/itype.h"
#include "db/core/types.h"
#include "qv/vesk_graph.h"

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

// References to database elements travel through the programming interface as texts.
struct Tag_string_translator {
    // "__qv_tag__42".
    static std::string tag_as_string(DB::Tag tag);
    // The tag of such a text; 0 for any other text.
    static DB::Tag string_as_tag(const std::string& text);
};

// Writes an attribute value into the value iterator's current value.
bool copy_data_from_atype_to_vsdk_type(const ATTR::Type_iterator& source, VSDK::IValue_iterator* value,
                                       bool inside_array);
// Reads the value iterator's current value into attribute bytes laid out by the type.
void copy_data_from_vsdk_type_to_atype(VSDK::IValue_iterator* value, const ATTR::Type_iterator& target);
void copy_simple_vsdk_type_to_atype_data(VSDK::IValue_iterator* value, char* destination);

// Copies the attribute's value into the parameter; false, the parameter unchanged, on failure.
bool set_vsdk_parameter_value(VSDK::IParameter_iterator* parameter, const ATTR::Attribute* attribute);
// Sets every input of the node an attribute names (by external name).
void set_parameter_values_of_graph_node(VSDK::IGraph_node* node, const ATTR::Attribute_set& attributes);
// A new attribute with the parameter's external name, type and value, or null.
ATTR::Attribute* iparameter_iter_to_attribute(VSDK::IParameter_iterator* parameter);

} // namespace DETAIL
} // namespace SHADERDB
} // namespace QV

#endif
