// The one conversion between the program's strings, which are UTF-8, and the toolkit's.
#ifndef PREVIEW_SHARED_VWXHELPER_WXSTRING_VWXHELPER_WXSTRING_H
#define PREVIEW_SHARED_VWXHELPER_WXSTRING_VWXHELPER_WXSTRING_H

#include <wx/string.h>

#include <string>

namespace QV {
namespace VWXHELPER {

// Texts cross into the toolkit as UTF-8 whatever the locale: in the C locale the toolkit's
// implicit conversion turns any non-ASCII text into an empty string. A text that is not
// UTF-8 (an old Latin-1 resource file) is shown byte for byte rather than as nothing.
inline wxString to_wx(const std::string& text)
{
    wxString converted = wxString::FromUTF8(text.data(), text.size());
    if (converted.empty() && !text.empty())
        converted = wxString::From8BitData(text.data(), text.size());
    return converted;
}

// The way back, also UTF-8 whatever the locale, so a file name the user typed or chose
// reaches the file system as the bytes it names.
inline std::string from_wx(const wxString& text) { return text.utf8_string(); }

} // namespace VWXHELPER
} // namespace QV

#endif
