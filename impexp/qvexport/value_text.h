// The text of numbers and typed values in a ".qv" scene file.
//
// Floats and doubles are written as the shortest text that reads back to the same value, in
// the C locale whatever the process's locale; infinities become the largest finite float
// (the format has no word for them) and NaN becomes 0, which the caller reports.
//
//   bool ok = true;
//   std::string text = QV::EXPQV::float_text(0.1f, &ok);   // "0.1"
#ifndef IMPEXP_QVEXPORT_VALUE_TEXT_H
#define IMPEXP_QVEXPORT_VALUE_TEXT_H

#include "base/attr/attribute.h"
#include "base/attr/type.h"

#include <string>

namespace QV {
namespace EXPQV {

class File_context;

// `*legal` becomes false (and is otherwise left alone) when the value had to be replaced.
std::string float_text(float value, bool* legal = nullptr);
std::string double_text(double value, bool* legal = nullptr);
// "on" and "off".
const char* get_bool_rep(bool value);
// A NaN becomes 0 and the result is false; anything else, infinities too, stays.
bool get_legal_value(double& value);

// One element of `type`'s code at `values` (component by component, each after a blank;
// booleans as on/off without one; references as the quoted name of the element). Codes the
// format has no notation for give "" with a warning.
std::string print_values(const ATTR::Type& type, const char* values, File_context* context);
// Copies three components; a NaN becomes 0 and the result is false. Infinities stay.
bool checked_read(float* out, const float* in);
bool checked_read(double* out, const double* in);
// One vector of a vector list: as text, "\t\t\tx y z\n" with the shortest numbers; else the
// binary form, a backquote, the three components as big-endian IEEE singles and a backquote
// (a double is narrowed first). False when a component was a NaN (written as 0).
bool write_vector(const float* v, File_context* context, bool as_text);
bool write_vector(const double* v, File_context* context, bool as_text);

// print_values of the attribute's first value; "" without values.
std::string get_value_string(const ATTR::Attribute& attribute, File_context* context);

// The keyword of an "attribute" line for a type the importer reads back (boolean, integer,
// scalar, color, vector, string), or null.
const char* attribute_keyword(const ATTR::Type& type);
// The whole "attribute" line (indent first, line end last) of an attribute the importer
// reads back to the same type, value, propagation and flags; "" when it cannot (a type
// without a keyword, more than one value, no name), with a warning naming `element`.
std::string attribute_line(const char* indent, const ATTR::Attribute& attribute,
                           const std::string& element, File_context* context);
// Whether a text can stand between double quotes: no quote, no line break or other control
// character, and at most 1024 bytes (what the scanner reads of a string).
bool is_legal_text(const char* text);

} // namespace EXPQV
} // namespace QV

#endif
