#include "prod/veskgui/itemview/vexplore_dnd_data_object.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

TEST(Vexplore_dnd_data_object, transfer_form_is_the_text_and_one_zero_byte)
{
    Vexplore_dnd_data_object data;
    const wxDataFormat format = data.GetFormat();
    EXPECT_EQ(format.GetId().ToStdString(), "Vexplore_dnd_data_object");
    EXPECT_EQ(data.GetDataSize(format), 1u);
    char one = 'x';
    ASSERT_TRUE(data.GetDataHere(format, &one));
    EXPECT_EQ(one, '\0');

    data.set_text_data("VSVP%1%a\n");
    ASSERT_EQ(data.GetDataSize(format), 10u);
    std::vector<char> buffer(10, 'x');
    ASSERT_TRUE(data.GetDataHere(format, buffer.data()));
    EXPECT_EQ(std::string(buffer.data(), 10), std::string("VSVP%1%a\n\0", 10));
    EXPECT_FALSE(data.GetDataHere(format, nullptr));
}

TEST(Vexplore_dnd_data_object, set_data_stops_at_the_length_or_the_first_zero)
{
    struct Case {
        std::string bytes;
        std::size_t length;
        std::string text;
    };
    const Case cases[] = {
        {std::string("abc\0def", 7), 7, "abc"},
        {"abcdef", 3, "abc"},      // no zero byte inside the length: nothing beyond is read
        {"abcdef", 0, ""},
        {std::string("\0x", 2), 2, ""},
    };
    for (const Case& c : cases) {
        Vexplore_dnd_data_object data;
        // A copy of exactly the given length, so ASan sees any read past it.
        std::vector<char> exact(c.bytes.begin(), c.bytes.begin() + static_cast<long>(c.length));
        ASSERT_TRUE(data.SetData(data.GetFormat(), c.length, exact.empty() ? "" : exact.data()));
        EXPECT_EQ(data.get_text_data(), c.text) << c.bytes;
    }
    Vexplore_dnd_data_object data;
    data.set_text_data("kept");
    EXPECT_FALSE(data.SetData(5, nullptr));
    EXPECT_EQ(data.get_text_data(), "kept");
}

TEST(Vexplore_dnd_own_drag, only_the_text_of_this_process_drag_is_accepted)
{
    std::string error;
    EXPECT_FALSE(vexplore_dnd_accept_text("VSVP%1%x\n", error));
    EXPECT_EQ(error, "the drag was not started by this editor.");
    {
        Vexplore_dnd_own_drag own("VSVP%1%x\n");
        struct Case {
            std::string received;
            bool accepted;
            std::string error;
        };
        const Case cases[] = {
            {"VSVP%1%x\n", true, ""},
            {"VSVP%1%y\n", false, "the dropped data is not what the drag carried."},
            {"VSVP%1%x\nVSVP%1%z\n", false,
             "the dropped data has 18 bytes, the drag carried 9."},
            {"", false, "the dropped data has 0 bytes, the drag carried 9."},
        };
        for (const Case& c : cases) {
            error.clear();
            EXPECT_EQ(vexplore_dnd_accept_text(c.received, error), c.accepted) << c.received;
            EXPECT_EQ(error, c.error) << c.received;
        }
    }
    // The drag has ended: a later drop of the same text comes from elsewhere.
    EXPECT_FALSE(vexplore_dnd_accept_text("VSVP%1%x\n", error));
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
