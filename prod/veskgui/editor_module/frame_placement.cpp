/*
 * Chooses the main window's first position and size from the settings registry and the screen. The
 * defaults go into the results first and are replaced only by remembered values that pass the
 * range tests, so the caller has numbers to work with in either case. The forms without a
 * Screen_metrics argument ask the toolkit and pass its answer to the forms that do the work.
 */
#include "prod/veskgui/editor_module/frame_placement.h"

#include "preview/shared/vsettings/vsettings.h"

#include <wx/settings.h>

#include <locale.h>
#include <stdlib.h>

#include <cstdlib>
#include <string>

namespace QV {
namespace VESKGUI {

const wxPoint DEFAULT_VESK_FRAME_POSITION(310, 250);
const wxSize DEFAULT_VESK_FRAME_SIZE(1280, 720);

namespace {

// Two numbers of the dictionary's text form "x y", read in the C locale; 0, 0 when missing.
void read_pair(const char* key, int& first, int& second)
{
    first = second = 0;
    const CONT::Dictionary& values = VSETTINGS::Settings::instance()->peek_dict();
    CONT::Dictionary::const_iterator found = values.find(key);
    if (found == values.end())
        return;
    const std::string& text = found->second.get_text();
    const char* start = text.c_str();
    char* end = nullptr;
    // Plain strtod follows the process locale: where the decimal sign is a comma it would stop at
    // the point in 1280.5, and the second read, which starts where the first stopped, would go
    // wrong too. It serves only if this locale cannot be made.
    static const locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", locale_t(0));
    const double x = c_locale ? strtod_l(start, &end, c_locale) : std::strtod(start, &end);
    const double y = c_locale ? strtod_l(end, nullptr, c_locale) : std::strtod(end, nullptr);
    // Truncated toward zero, as a cast does; far values are kept within int.
    auto to_int = [](double value) {
        // The negated comparison also catches NaN, which becomes 0. Casting a double outside the
        // range of int is undefined, hence the limits: 3e9 gives 2147483647, while 12.9 simply
        // gives 12.
        if (!(value > -2147483647.0))
            return value != value ? 0 : -2147483647;
        if (value > 2147483647.0)
            return 2147483647;
        return int(value);
    };
    first = to_int(x);
    second = to_int(y);
}

} // namespace

Screen_metrics get_screen_metrics()
{
    Screen_metrics screen;
    const int width = wxSystemSettings::GetMetric(wxSYS_SCREEN_X);
    const int height = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y);
    const int min_width = wxSystemSettings::GetMetric(wxSYS_WINDOWMIN_X);
    const int min_height = wxSystemSettings::GetMetric(wxSYS_WINDOWMIN_Y);
    screen.screen_width = width < 0 ? 1024 : width;
    screen.screen_height = height < 0 ? 768 : height;
    screen.min_window_width = min_width < 0 ? 0 : min_width;
    screen.min_window_height = min_height < 0 ? 0 : min_height;
    return screen;
}

bool is_in_screen_range(int x, int y, const Screen_metrics& screen)
{
    // Both ends count as inside, and only this one point is tested, not the window's far corner.
    return x >= 0 && x <= screen.screen_width && y >= 0 && y <= screen.screen_height;
}

bool is_in_window_size_range(int width, int height, const Screen_metrics& screen)
{
    return width >= screen.min_window_width && width <= screen.screen_width &&
           height >= screen.min_window_height && height <= screen.screen_height;
}

bool get_initial_frame_pos_size(wxPoint& position, wxSize& size, const Screen_metrics& screen)
{
    position = DEFAULT_VESK_FRAME_POSITION;
    size = DEFAULT_VESK_FRAME_SIZE;
    const CONT::Dictionary& values = VSETTINGS::Settings::instance()->peek_dict();
    const bool use_last = values.get("vesk::size::use_last_window_size_when_launch");
    int width = 0, height = 0, x = 0, y = 0;
    read_pair("vesk::size::last_window_size", width, height);
    read_pair("vesk::size::last_window_position", x, y);
    if (!is_in_window_size_range(width, height, screen))
        return false;
    // Exactly 600 is rejected; 601 by 601 passes.
    if (!is_in_screen_range(x, y, screen) || width <= 600 || height <= 600)
        return false;
    position = wxPoint(x, y);
    size = wxSize(width, height);
    // A placement that fits is handed out even when the setting is off; the false then makes
    // create_app_frame maximize the window.
    return use_last;
}

bool is_in_screen_range(int x, int y) { return is_in_screen_range(x, y, get_screen_metrics()); }

bool is_in_window_size_range(int width, int height)
{
    return is_in_window_size_range(width, height, get_screen_metrics());
}

bool get_initial_frame_pos_size(wxPoint& position, wxSize& size)
{
    return get_initial_frame_pos_size(position, size, get_screen_metrics());
}

} // namespace VESKGUI
} // namespace QV
