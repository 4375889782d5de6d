/*
 * Checks Image_handler::fit_size against a table of targets, pictures and expected results, naming
 * both sizes when a row fails.
 */
#include "prod/veskgui/vtool/vtool_image_handler.h"

#include <gtest/gtest.h>

namespace {

using QV::VTOOL::Image_handler;

TEST(Image_handler, pictures_fit_their_target_by_aspect_ratio_in_steps_of_four)
{
    struct Case
    {
        wxSize target;
        wxSize picture;
        wxSize fitted;
    };
    // 30x100 into 48x48 takes the full height, and the width 48 * 30 / 100 = 14.4 drops to 12. A
    // zero or negative side, or a target below four, ends as 0x0.
    const Case cases[] = {
        {wxSize(32, 32), wxSize(64, 32), wxSize(32, 16)},
        {wxSize(48, 48), wxSize(30, 100), wxSize(12, 48)},
        {wxSize(80, 80), wxSize(80, 80), wxSize(80, 80)},
        {wxSize(30, 30), wxSize(10, 10), wxSize(28, 28)},
        {wxSize(32, 0), wxSize(10, 10), wxSize(0, 0)},
        {wxSize(32, 32), wxSize(10, 0), wxSize(0, 0)},
        {wxSize(32, 32), wxSize(0, 10), wxSize(0, 0)},
        {wxSize(-4, 32), wxSize(10, 10), wxSize(0, 0)},
        {wxSize(2, 2), wxSize(10, 10), wxSize(0, 0)},
    };
    for (const Case& c : cases) {
        const wxSize got = Image_handler::fit_size(c.target, c.picture);
        EXPECT_EQ(got, c.fitted) << c.target.x << "x" << c.target.y << " " << c.picture.x << "x" << c.picture.y;
    }
}

} // namespace
