// Where the main window first opens: the remembered placement when it fits the screen and is
// larger than 600 by 600, otherwise (310, 250) and 1280 by 720, which the editor module then
// maximizes. The tests run on given screen sizes; the editor asks the toolkit.
#ifndef PROD_VESKGUI_EDITOR_MODULE_FRAME_PLACEMENT_H
#define PROD_VESKGUI_EDITOR_MODULE_FRAME_PLACEMENT_H

#include <wx/gdicmn.h>

namespace QV {
namespace VESKGUI {

extern const wxPoint DEFAULT_VESK_FRAME_POSITION;
extern const wxSize DEFAULT_VESK_FRAME_SIZE;

struct Screen_metrics {
    int screen_width = 1024;
    int screen_height = 768;
    int min_window_width = 0;
    int min_window_height = 0;
};

// The toolkit's metrics: 1024 by 768 for a screen size it does not know, 0 for a negative
// minimum window size. Needs a display.
Screen_metrics get_screen_metrics();

bool is_in_screen_range(int x, int y, const Screen_metrics& screen);
bool is_in_window_size_range(int width, int height, const Screen_metrics& screen);
// Reads "vesk::size::last_window_size", "vesk::size::last_window_position" and
// "vesk::size::use_last_window_size_when_launch" from the settings registry. True when the
// placement is to be used as it is.
bool get_initial_frame_pos_size(wxPoint& position, wxSize& size, const Screen_metrics& screen);

bool is_in_screen_range(int x, int y);
bool is_in_window_size_range(int width, int height);
bool get_initial_frame_pos_size(wxPoint& position, wxSize& size);

} // namespace VESKGUI
} // namespace QV

#endif
