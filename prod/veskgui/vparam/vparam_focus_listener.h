// How the windows inside a parameter record report keyboard focus changes: every record is
// a listener, told with the toolkit id of the record window concerned.
#ifndef PROD_VESKGUI_VPARAM_VPARAM_FOCUS_LISTENER_H
#define PROD_VESKGUI_VPARAM_VPARAM_FOCUS_LISTENER_H

namespace QV {
namespace VPARAM {

class Focus_listener {
public:
    virtual void control_focused(int id) = 0;
    virtual void control_lost_focus(int id) { (void)id; }

protected:
    // A listener is always a record, never owned through this interface.
    ~Focus_listener() = default;
};

} // namespace VPARAM
} // namespace QV

#endif
