// What menu objects, accelerators, tab notebooks and tabs share: names, ids and options
// carried in and out as a dictionary.
#ifndef PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_WIDGET_INTERFACE_H
#define PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_WIDGET_INTERFACE_H

#include "base/attr/dict/dictionary.h"

#include <wx/string.h>

#include <string>

namespace QV {
namespace VWXHELPER {

class Vwxhelper_widget_interface
{
public:
    virtual ~Vwxhelper_widget_interface() {}
    virtual std::string get_classname() const = 0;
    virtual std::string get_id() const = 0;
    virtual int get_wxid() const = 0;
    virtual std::string get_display_name() const = 0;
    virtual void set_configuration(const CONT::Dictionary&) {}
    virtual void get_configuration(CONT::Dictionary*) {}
};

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
inline std::string from_wx(const wxString& text) { return text.utf8_string(); }

} // namespace VWXHELPER
} // namespace QV

#endif
