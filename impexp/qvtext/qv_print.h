// Developer dumps of what the importer builds: types, typed values, attributes and sets,
// shader declarations and arguments, one info line at a time under the importer's module.
// They only read their arguments.
//
//   print_attribute_set(function->get_input());
//   std::string text = get_string(ATTR::TYPE_VECTOR3, values);   // "1 2 3"
#ifndef IMPEXP_QVTEXT_QV_PRINT_H
#define IMPEXP_QVTEXT_QV_PRINT_H

#include "base/attr/attribute.h"
#include "base/attr/attribute_set.h"

#include <string>

namespace QV {
namespace DB {
class Transaction;
}
namespace FUNCTION {
class Function;
}
namespace FUNCDECL {
class Function_decl;
}
namespace SCENE {
class Object_poly;
}
namespace IMPQV {

void print_type(const ATTR::Type* type);
void print_static_array(const ATTR::Type& type, const char* data);
// `data` is the value block of a dynamic array: its count and its element pointer.
void print_dynamic_array(ATTR::Type_code code, const char* data);
void print_type_value(const ATTR::Type& type, const char* data);
void dump_object_poly(const SCENE::Object_poly& object, DB::Transaction* transaction);
void print_attribute(const ATTR::Attribute* attribute);
void print_attribute_set(const ATTR::Attribute_set& set);
// The values of the attributes [first, end) read one after another from data, each at its
// alignment; the number printed.
unsigned print_set_values(ATTR::Attribute_set::Attributes::const_iterator first,
                          ATTR::Attribute_set::Attributes::const_iterator end, const char* data);
void print_set_values(const ATTR::Attribute_set& set, const char* data);
void print_function_values(const FUNCTION::Function& function);
std::string get_string(ATTR::Type_code code, const char* data);
void print_function_decl(const FUNCDECL::Function_decl* declaration);

} // namespace IMPQV
} // namespace QV

#endif
