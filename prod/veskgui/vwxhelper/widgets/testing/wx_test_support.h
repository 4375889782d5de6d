// Support for tests that drive real toolkit windows on an X display.
//
//   QV::VWXHELPER::TESTING::ensure_wx_app();       // once per process, in SetUp
//   wxFrame* frame = new_shown_frame("test");
//   press_keys(frame, 'S', wxMOD_CONTROL);          // as a person would, through XTest
//   QV::VWXHELPER::TESTING::pump_events(200);
//
// Input goes through the X server (XTest), so it reaches whatever window has the focus; the
// helpers give the test's frame the focus first.
#ifndef PROD_VESKGUI_VWXHELPER_WIDGETS_TESTING_WX_TEST_SUPPORT_H
#define PROD_VESKGUI_VWXHELPER_WIDGETS_TESTING_WX_TEST_SUPPORT_H

#include <wx/bitmap.h>
#include <wx/frame.h>
#include <wx/window.h>

#include <functional>
#include <string>

namespace QV {
namespace VWXHELPER {
namespace TESTING {

// Whether the process sends input through the X server. Each test process runs on a server of
// its own (cmake/own_display.sh), so neither kind waits for another process.
enum class Input_use { sends_input, no_input };

// Starts the toolkit once per process; false when no display can be opened.
bool ensure_wx_app(Input_use use = Input_use::sends_input);
// Runs the toolkit's event loop for about the given time.
void pump_events(int milliseconds);
// Runs the event loop until done() or the time is over; whether done() became true.
bool pump_until(const std::function<bool()>& done, int milliseconds);
// A frame of 400 by 300 pixels, shown, raised and focused.
wxFrame* new_shown_frame(const std::string& title);
// Gives the window's top-level window the X input focus and then the window the toolkit's.
void focus(wxWindow* window);
// Gives the X input focus to the top-level window with that title (a native dialog that is
// no toolkit window of ours); false when there is none on the screen.
bool focus_window_titled(const std::string& title);
// One key press and release with modifiers (wxMOD_CONTROL, ...), sent through the server.
void press_key(wxWindow* target, int keycode, int modifiers = 0);
// Types the text into the focused window.
void type_text(wxWindow* target, const std::string& text);
// A left click on the middle of the window.
void click(wxWindow* window);
// What the screen shows inside the window.
wxBitmap grab(wxWindow* window);
// Number of different colours in the bitmap (stops counting at limit).
int count_colours(const wxBitmap& bitmap, int limit = 64);

} // namespace TESTING
} // namespace VWXHELPER
} // namespace QV

#endif
