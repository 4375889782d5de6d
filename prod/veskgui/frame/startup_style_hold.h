// Holds the toolkit's style transitions off while the main window is built and first painted.
// The frame is on the screen before its panes are made, so every control made after it starts
// in a realized window, and the toolkit animates each change of look that follows its making
// (an overlay scroll bar taking its place, a box disabled after it was made) frame by frame for
// a few hundred milliseconds after the window has painted, the program busy all that time.
// While held, the toolkit's animations are off for this program, so those controls take their
// final look at once; asked to let go, the hold waits for the next painted frame, then hands
// the setting back to the session and the toolkit animates as it always does.
//
//   Startup_style_hold hold;           // before the controls are made
//   ...
//   hold.release_after_next_paint(frame);
#ifndef PROD_VESKGUI_FRAME_STARTUP_STYLE_HOLD_H
#define PROD_VESKGUI_FRAME_STARTUP_STYLE_HOLD_H

#include <memory>

class wxWindow;

namespace QV {
namespace VESKGUI {

class Startup_style_hold {
public:
    Startup_style_hold();
    ~Startup_style_hold();
    Startup_style_hold(const Startup_style_hold&) = delete;
    Startup_style_hold& operator=(const Startup_style_hold&) = delete;

    // Lets go once the toolkit has painted a frame of that top-level window, or at once when it
    // has none on the screen.
    void release_after_next_paint(wxWindow* top);
    // Lets go now; the transitions of later changes run as usual.
    void release();
    bool holding() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace VESKGUI
} // namespace QV

#endif
