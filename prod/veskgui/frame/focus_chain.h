// Tab and Shift+Tab through the main window: the controls of its panes, left to right, one
// after the other, the canvas among them, and round again at the end. The toolkit's own
// traversal stops at the canvas, which takes the keys, and at the plain windows the panes are
// laid out in, which take the focus and give it to none of their controls.
//
//   std::vector<wxWindow*> chain = focus_chain({tree_pane, canvas_pane, parameter_pane});
//   if (wxWindow* next = next_in_focus_chain(chain, wxWindow::FindFocus(), forward))
//       next->SetFocusFromKbd();
#ifndef PROD_VESKGUI_FRAME_FOCUS_CHAIN_H
#define PROD_VESKGUI_FRAME_FOCUS_CHAIN_H

#include <vector>

class wxWindow;

namespace QV {
namespace VESKGUI {

// The windows that take the keyboard's focus inside the panes, in the panes' order and, within
// a pane, in the order of its children: every shown, enabled control (a composite control counts
// once, not its parts) and every other window without children that takes the focus (the
// canvas). Hidden panes give none.
std::vector<wxWindow*> focus_chain(const std::vector<wxWindow*>& panes);

// The window after (or before) the one of the chain that holds the focus, which may be a part
// of it; the first (or last) when the focus lies in none of them. Null for an empty chain.
wxWindow* next_in_focus_chain(const std::vector<wxWindow*>& chain, const wxWindow* focus, bool forward);

} // namespace VESKGUI
} // namespace QV

#endif
