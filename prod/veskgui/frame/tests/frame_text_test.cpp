/*
 * Checks the texts the main window shows and the clock behind its animation time. The text
 * functions are called with plain values and their results compared whole, or by their first
 * characters where the rest does not matter. The clock keeps state, so its test is one sequence in
 * which each step builds on the one before: stepping while stopped, refusing to step while
 * running, then a reset and two advances.
 */
#include "prod/veskgui/frame/frame_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace QV::VESKGUI;

TEST(Frame_text, titles_name_product_version_and_project)
{
    // The version is cut at its first dash and the rest goes in brackets, further dashes turned
    // into blanks: "2.0-beta-3" gives "2.0 (beta 3)". Of the path, the folders go, with either
    // kind of slash, and then only the last extension: "car.old.xkvd" gives "car.old". An empty
    // path reads "untitled".
    const struct {
        const char* name;
        const char* version;
        const char* path;
        const char* title;
    } cases[] = {
        {"zelvan vesk", "1.1", "", "zelvan vesk 1.1 - untitled"},
        {"zelvan vesk", "2.0-beta-3", "", "zelvan vesk 2.0 (beta 3) - untitled"},
        {"zelvan vesk", "1.1", "/home/u/shaders/car.xkvd", "zelvan vesk 1.1 - car"},
        {"zelvan vesk", "1.1", "C:\\shaders\\car.old.xkvd", "zelvan vesk 1.1 - car.old"},
        {"zelvan vesk", "1.1", "noext", "zelvan vesk 1.1 - noext"},
        // A longer product name keeps "zelvan vesk" first and puts the rest after the version.
        {"zelvan vesk SE", "1.1-rc", "a/b.xkvd", "zelvan vesk 1.1 SE (rc) - b"},
        {"vesk", "3", "", "vesk 3 - untitled"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(frame_title(c.name, c.version, c.path), c.title) << c.name << " " << c.version << " " << c.path;
}

TEST(Frame_text, about_text_takes_the_build_after_the_last_dot)
{
    // The 44 characters end five letters into the second line, so the check covers the line break
    // but not the wording after it.
    EXPECT_EQ(about_text("zelvan vesk", "2.0-beta-3", "7.1.2.345").substr(0, 44),
              "zelvan vesk(R) 2.0 (beta 3), build 345\nCopyr");
    // A build text without a dot has no last part to take, and "x" stands in for the number.
    EXPECT_EQ(about_text("zelvan vesk", "1.1", "nodots").substr(0, 30), "zelvan vesk(R) 1.1, build x\nCo");
}

TEST(Frame_text, a_refused_project_says_nothing_of_it_was_opened_and_nothing_of_skipping)
{
    // The listed text ends in a line break even when the messages do not, as the XML error shows,
    // but empty messages add no empty line.
    const struct {
        const char* messages;
        const char* listed;
    } table[] = {
        {"Can not find node class 'X', shader 'n' will be skipped\n", "Can not find node class 'X', shader 'n'\n"},
        {"Unable to open file 'a.kvd'.\nCan not find node class 'X', shader 'n' will be skipped\n",
         "Unable to open file 'a.kvd'.\nCan not find node class 'X', shader 'n'\n"},
        // Only the ending goes; the words elsewhere stay.
        {"node 'will be skipped' is named oddly\n", "node 'will be skipped' is named oddly\n"},
        {"XML file error: unclosed token at line 3", "XML file error: unclosed token at line 3\n"},
        {"", ""},
    };
    for (const auto& row : table)
        EXPECT_EQ(refused_project_text("/p/a.xkvd", row.messages),
                  std::string("Error! loading file: /p/a.xkvd\nThe project is not opened: nothing of the file is "
                              "read.\n") + row.listed)
            << row.messages;
}

TEST(Frame_text, clock_times_show_minutes_seconds_and_signed_hundredths)
{
    // 61.25 is one minute, one second and 25 hundredths. For -0.1 the minutes and seconds are both
    // 0, so the sign appears at the hundredths.
    const struct {
        float seconds;
        const char* text;
    } cases[] = {
        {0.0f, "00:00:00"},       {1.5f, "00:01:50"},   {61.25f, "01:01:25"},
        {-0.1f, "00:00:-10"},     {125.0f, "02:05:00"}, {59.99f, "00:59:99"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_animation_time(c.seconds), c.text) << c.seconds;
}

TEST(Animation_clock, steps_go_below_zero_and_stand_still_while_running)
{
    Animation_clock clock;
    // Three steps make -0.1 seconds, so one step is a thirtieth of a second. That has no exact
    // binary form, hence the tolerance below.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(clock.step_backward());
    EXPECT_NEAR(clock.get_time(), -0.1f, 1e-6);
    EXPECT_EQ(clock.get_frame(), -3);

    clock.set_running(true);
    EXPECT_FALSE(clock.step_forward());
    EXPECT_FALSE(clock.step_backward());
    EXPECT_EQ(clock.get_frame(), -3);

    // A reset while running starts again from 0 and the clock keeps running.
    clock.reset();
    EXPECT_TRUE(clock.is_running());
    clock.advance(0.25);
    clock.advance(0.5);
    EXPECT_FLOAT_EQ(clock.get_time(), 0.75f);
    // Frames count the calls of advance since the reset, not thirtieths of a second: 0.75 seconds
    // would be more than 22 of those.
    EXPECT_EQ(clock.get_frame(), 2);
}

} // namespace
