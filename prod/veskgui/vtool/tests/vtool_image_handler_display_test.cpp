/*
 * Checks how Image_handler fits pictures into bitmaps of a given size, what it gives for broken,
 * missing or empty input, how it finds icons by bare name, and when it hands out a cached bitmap
 * again. The handler is one shared instance, so images and bitmaps it keeps outlive a single test.
 * Bitmaps from create_bitmap belong to the caller and are held in unique_ptr here, while those
 * from find_bitmap stay with the handler and are not deleted.
 */
#include "base/disk/disk.h"
#include "prod/veskgui/vtool/vtool_image_handler.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace T = QV::VWXHELPER::TESTING;
using QV::VTOOL::Image_handler;

class Image_handler_display : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no bitmap is made without a wx
    // application.
    void SetUp() override { ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input)); }
};

TEST_F(Image_handler_display, a_wide_picture_is_centred_on_the_background)
{
    wxImage picture(64, 32);
    picture.SetRGB(wxRect(0, 0, 64, 32), 10, 200, 30);
    std::unique_ptr<wxBitmap> bitmap(Image_handler::instance()->create_bitmap(wxSize(32, 32), picture, wxColour(1, 2, 3)));
    ASSERT_NE(bitmap, nullptr);
    const wxImage drawn = bitmap->ConvertToImage();
    ASSERT_EQ(drawn.GetSize(), wxSize(32, 32));
    // The bands above and below are the background, which the mask makes see-through.
    EXPECT_NE(bitmap->GetMask(), nullptr);
    // The 64x32 picture is halved to 32x16, which leaves 16 rows, 8 above and 8 below. Rows 8 to
    // 23 therefore show the picture's green 200, and rows 7 and 24 the background's 2.
    EXPECT_EQ(drawn.GetGreen(16, 7), 2);
    EXPECT_EQ(drawn.GetGreen(16, 8), 200);
    EXPECT_EQ(drawn.GetGreen(16, 23), 200);
    EXPECT_EQ(drawn.GetGreen(16, 24), 2);
}

TEST_F(Image_handler_display, pictures_without_area_and_undecodable_files_give_background)
{
    Image_handler* handler = Image_handler::instance();
    const std::filesystem::path folder = std::filesystem::path(VESK_TEST_BINARY_DIR) / "vtool_images";
    std::filesystem::create_directories(folder);
    const std::string text_file = (folder / "words.png").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // handler reads it.
    std::ofstream(text_file) << "not a picture";
    wxImage* broken = handler->find_image(text_file);
    ASSERT_NE(broken, nullptr);
    EXPECT_FALSE(broken->IsOk());
    // The failed image is kept: a second lookup gives the same object. A file that does not exist
    // gives null instead, as the last check shows.
    EXPECT_EQ(handler->find_image(text_file), broken);
    // The null entry stands for the flat 5x1 picture and is not itself passed to the handler.
    for (const wxImage* picture : {static_cast<const wxImage*>(broken), static_cast<const wxImage*>(nullptr)}) {
        wxImage flat(5, 1);
        std::unique_ptr<wxBitmap> bitmap(
            handler->create_bitmap(wxSize(16, 16), picture ? *picture : flat, wxColour(9, 9, 9)));
        ASSERT_NE(bitmap, nullptr);
        const wxImage drawn = bitmap->ConvertToImage();
        EXPECT_EQ(drawn.GetSize(), wxSize(16, 16));
        // Background only, all of it see-through.
        ASSERT_TRUE(drawn.HasMask());
        // Compared with the image's own mask colour rather than with 9, so the check does not
        // depend on the colour that conversion gives to masked pixels.
        EXPECT_EQ(drawn.GetRed(8, 8), drawn.GetMaskRed());
        EXPECT_EQ(drawn.GetRed(0, 15), drawn.GetMaskRed());
    }
    // A size with a zero side gives null, not an empty bitmap, whichever side it is.
    EXPECT_EQ(handler->create_bitmap(wxSize(16, 0), *handler->default_shader_image(), wxColour(0, 0, 0)), nullptr);
    EXPECT_EQ(handler->find_bitmap(wxSize(0, 16), false, handler->default_shader_image()), nullptr);
    EXPECT_EQ(handler->find_image((folder / "absent.png").string()), nullptr);
}

// The editor's "icon" search path: one folder named by the environment.
std::string icon_folder_search(const char* kind, const char* file)
{
    // getenv gives null when the variable is unset, which must be tested before a string is built
    // from it. An empty result means not found.
    const char* folder = std::getenv("VTOOL_TEST_ICON_FOLDER");
    if (!folder || std::string(kind) != "icon")
        return std::string();
    const std::string candidate = std::string(folder) + "/" + file;
    return std::filesystem::exists(candidate) ? candidate : std::string();
}

TEST_F(Image_handler_display, icon_names_are_found_on_the_icon_search_path)
{
    Image_handler* handler = Image_handler::instance();
    // Has to come before SaveFile, which fails in wx when no PNG handler is registered.
    handler->register_handlers();
    const std::filesystem::path folder = std::filesystem::path(VESK_TEST_BINARY_DIR) / "vtool_icon_path";
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(wxImage(6, 4).SaveFile((folder / "searched.png").string(), wxBITMAP_TYPE_PNG));
    ::setenv("VTOOL_TEST_ICON_FOLDER", folder.string().c_str(), 1);
    QV::DISK::set_path_search(&icon_folder_search);
    const wxImage* found = handler->find_image("searched.png");
    ASSERT_NE(found, nullptr);
    // The unusual size shows that the picture found is the one saved above.
    EXPECT_EQ(found->GetSize(), wxSize(6, 4));
    EXPECT_EQ(handler->find_image("absent.png"), nullptr);
    // The search function is set outside this fixture, so it is taken back for the tests that
    // follow.
    QV::DISK::set_path_search(nullptr);
    ::unsetenv("VTOOL_TEST_ICON_FOLDER");
    // Without a search path a bare name is no file of the working folder.
    EXPECT_EQ(handler->find_image("searched_nowhere.png"), nullptr);
}

TEST_F(Image_handler_display, bitmaps_are_cached_by_size_masking_and_picture)
{
    Image_handler* handler = Image_handler::instance();
    wxImage* picture = handler->shader_not_found_image();
    ASSERT_EQ(picture->GetSize(), wxSize(80, 80));
    wxBitmap* first = handler->find_bitmap(wxSize(32, 32), false, picture);
    ASSERT_NE(first, nullptr);
    // The same pointer proves a cache hit. Each check below changes one part of the key, first
    // masking, then size, then picture, and must get another bitmap.
    EXPECT_EQ(handler->find_bitmap(wxSize(32, 32), false, picture), first);
    EXPECT_NE(handler->find_bitmap(wxSize(32, 32), true, picture), first);
    EXPECT_NE(handler->find_bitmap(wxSize(16, 16), false, picture), first);
    EXPECT_NE(handler->find_bitmap(wxSize(32, 32), false, handler->image_not_found_image()), first);
}

} // namespace
