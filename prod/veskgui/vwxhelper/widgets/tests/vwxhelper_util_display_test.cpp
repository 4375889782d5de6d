#include "prod/veskgui/vwxhelper/widgets/vwxhelper_util.h"

#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

namespace {

using namespace QV::VWXHELPER;
namespace T = QV::VWXHELPER::TESTING;

TEST(Vwxhelper_util_display, files_save_and_load_through_the_toolkit)
{
    ASSERT_TRUE(T::ensure_wx_app());
    const std::string path = std::string(VESK_TEST_BINARY_DIR) + "/wx_saved.txt";
    std::string error = "kept";
    ASSERT_TRUE(wx_save_string_to_file(path, std::string("ab\0cd", 5), error));
    EXPECT_EQ(error, "kept");
    EXPECT_TRUE(wx_is_file_exist(path));
    std::string text = "old";
    ASSERT_TRUE(wx_load_string_from_file(path, text, error));
    EXPECT_EQ(text, "ab");
    text = "old";
    EXPECT_FALSE(wx_load_string_from_file(path + ".missing", text, error));
    EXPECT_EQ(text, "old");
    EXPECT_EQ(error, "Error! wx_load_string_from_file: can not open [" + path + ".missing]");
    EXPECT_FALSE(wx_save_string_to_file("/no/such/dir/f", "x", error));
    EXPECT_EQ(error, "Error! wx_save_string_to_file: can not open [/no/such/dir/f]");
}

TEST(Vwxhelper_util_display, a_question_closed_without_yes_is_no)
{
    ASSERT_TRUE(T::ensure_wx_app());
    // Once the question is up, the person presses Escape on it.
    for (const bool default_yes : {true, false}) {
        wxTimer timer;
        bool pressed = false;
        timer.Bind(wxEVT_TIMER, [&pressed](wxTimerEvent&) {
            if (pressed || !T::focus_window_titled("Question"))
                return;
            pressed = true;
            wxUIActionSimulator().Char(WXK_ESCAPE);
        });
        timer.Start(200);
        EXPECT_FALSE(wx_show_yes_or_no_dialog("Overwrite?", default_yes, nullptr));
        EXPECT_TRUE(pressed);
        timer.Stop();
    }
}

} // namespace
