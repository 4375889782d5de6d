// Numbers typed into the parameter editor, read in the C locale whatever the user's locale.
//
//   double v; std::string message;
//   if (read_number_text(" 2.5e1xyz", v, message))   // v = 25
//
// Leading blanks are skipped and the longest numeric prefix is used; a text without one reads
// as 0. A decimal comma ("0,5") is refused rather than read as the number before it. What a
// float slider cannot hold is refused or clamped, and message says why.
#ifndef PROD_VESKGUI_VPARAM_VPARAM_NUMBER_TEXT_H
#define PROD_VESKGUI_VPARAM_VPARAM_NUMBER_TEXT_H

#include <string>

namespace QV {
namespace VPARAM {

// The largest magnitude an edited number may take: twice it still fits a float, so the soft
// range a slider widens to around it stays finite.
constexpr double max_edit_magnitude = 1e38;

// False (value untouched, message set) for "nan" and "inf" texts and a decimal comma; a number beyond limit is
// clamped to it with a message and gives true; message is emptied otherwise.
bool read_number_text(const std::string& text, double& value, std::string& message,
                      double limit = max_edit_magnitude);

// The number as "%g" would print it in the C locale, or as "%d" of the rounded value.
std::string number_to_text(double value, bool integer);

} // namespace VPARAM
} // namespace QV

#endif
