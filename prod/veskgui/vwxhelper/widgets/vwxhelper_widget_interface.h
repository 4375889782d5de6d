// What menu objects, accelerators, tab notebooks and tabs share: names, ids and options
// carried in and out as a dictionary.
#ifndef PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_WIDGET_INTERFACE_H
#define PROD_VESKGUI_VWXHELPER_WIDGETS_VWXHELPER_WIDGET_INTERFACE_H

#include "base/attr/dict/dictionary.h"
#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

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

} // namespace VWXHELPER
} // namespace QV

#endif
