#include "preview/shared/vwxhelper/wxstring/vwxhelper_wxstring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>

namespace QV {
namespace VWXHELPER {
namespace {

// The program may run in the C locale (no LANG, a service, a test harness); the conversion
// must not depend on it.
class C_locale : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* now = std::setlocale(LC_ALL, nullptr);
        m_saved = now ? now : "C";
        ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_ALL, m_saved.c_str()); }

private:
    std::string m_saved;
};

TEST_F(C_locale, non_ascii_file_names_survive_the_round_trip)
{
    const char* const names[] = {
        "/home/j\xc3\xbcrgen/Texturen/gr\xc3\xbcn.png",        // Latin letters beyond ASCII
        "/tmp/\xe6\x9d\x90\xe8\xb4\xa8/\xe6\xb5\x8b\xe8\xaf\x95.kvd", // CJK
        "/tmp/\xf0\x9f\x8c\x8d.obj",                              // outside the BMP
        "/tmp/plain ascii.kvd",
        "",
    };
    for (const std::string name : names) {
        const wxString shown = to_wx(name);
        EXPECT_EQ(from_wx(shown), name);
        // What the editor used to do with a typed or chosen path: under this locale the
        // narrow conversion cannot represent the name.
        const bool ascii = std::all_of(name.begin(), name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (!ascii) {
            EXPECT_NE(shown.ToStdString(), name);
        }
    }
}

TEST_F(C_locale, utf8_text_reaches_the_toolkit_as_its_characters)
{
    const wxString shown = to_wx("gr\xc3\xbcn");
    ASSERT_EQ(shown.length(), 4u);
    EXPECT_EQ(shown[2], wxUniChar(0xFC));
    // Typed in the toolkit, read back as the UTF-8 bytes the file system needs.
    EXPECT_EQ(from_wx(wxString(L"\u00fcber.png")), "\xc3\xbc" "ber.png");
}

TEST_F(C_locale, text_that_is_not_utf8_is_shown_byte_for_byte)
{
    const std::string latin1 = "gr\xfcn";
    const wxString shown = to_wx(latin1);
    ASSERT_EQ(shown.length(), 4u);
    EXPECT_EQ(shown[2], wxUniChar(0xFC));
}

} // namespace
} // namespace VWXHELPER
} // namespace QV
