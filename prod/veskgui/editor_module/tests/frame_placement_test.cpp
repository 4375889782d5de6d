/*
 * Checks how the first position and size of the main window are chosen from three remembered
 * settings, and the two range checks on a Screen_metrics. Each table row writes the settings, asks
 * get_initial_frame_pos_size and compares its answer and both out values. The settings are one
 * shared instance, so the test ends by writing "-1 -1" back for the size and the position.
 */
#include "prod/veskgui/editor_module/frame_placement.h"

#include "preview/shared/vsettings/vsettings.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using QV::CONT::Dictionary_value;
using QV::VESKGUI::Screen_metrics;
using QV::VSETTINGS::Settings;

void put(const char* key, const char* text)
{
    Settings::instance()->peek_dict().insert(key, Dictionary_value(std::string(text)));
}

TEST(Frame_placement, the_remembered_placement_is_used_only_when_it_fits)
{
    Screen_metrics screen;   // 1024 by 768, no minimum
    // A width of 600 is refused while 601 by 601 passes, and fractions are cut, so 700.9 gives
    // 700. Refused values come back as 310, 250 and 1280 by 720. With use_last at "0" the answer
    // is false too, but the stored values are still handed out.
    struct Case {
        const char* size;
        const char* position;
        const char* use_last;
        bool result;
        wxPoint position_out;
        wxSize size_out;
    } cases[] = {
        {"-1 -1", "-1 -1", "1", false, wxPoint(310, 250), wxSize(1280, 720)},
        {"600 700", "0 0", "1", false, wxPoint(310, 250), wxSize(1280, 720)},
        {"601 601", "0 0", "1", true, wxPoint(0, 0), wxSize(601, 601)},
        {"700.9 650.2", "10.7 20", "1", true, wxPoint(10, 20), wxSize(700, 650)},
        {"601 601", "-1 -1", "1", false, wxPoint(310, 250), wxSize(1280, 720)},
        {"2000 700", "0 0", "1", false, wxPoint(310, 250), wxSize(1280, 720)},
        {"601 601", "5 5", "0", false, wxPoint(5, 5), wxSize(601, 601)},
    };
    for (const Case& c : cases) {
        put("vesk::size::last_window_size", c.size);
        put("vesk::size::last_window_position", c.position);
        put("vesk::size::use_last_window_size_when_launch", c.use_last);
        wxPoint position;
        wxSize size;
        EXPECT_EQ(QV::VESKGUI::get_initial_frame_pos_size(position, size, screen), c.result)
            << c.size << " at " << c.position;
        EXPECT_EQ(position, c.position_out) << c.size << " at " << c.position;
        EXPECT_EQ(size, c.size_out) << c.size << " at " << c.position;
    }
    // The limits themselves are in range: 1024 by 768 passes as a size, and 769 down is off the
    // screen.
    Screen_metrics small;
    small.min_window_width = 100;
    EXPECT_FALSE(QV::VESKGUI::is_in_window_size_range(99, 500, small));
    EXPECT_TRUE(QV::VESKGUI::is_in_window_size_range(1024, 768, small));
    EXPECT_TRUE(QV::VESKGUI::is_in_screen_range(1024, 0, small));
    EXPECT_FALSE(QV::VESKGUI::is_in_screen_range(0, 769, small));
    put("vesk::size::last_window_size", "-1 -1");
    put("vesk::size::last_window_position", "-1 -1");
    put("vesk::size::use_last_window_size_when_launch", "1");
}

} // namespace
