// A window takes the icon file beside the program only when it holds an icon; a missing,
// unreadable or broken file leaves the window as it was, with no message box.
#include "preview/shared/vsettings/vsettings_window_icon.h"

#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/imagbmp.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace QV::VSETTINGS;
namespace T = QV::VWXHELPER::TESTING;

// The tests share one temporary folder with a good icon, a broken one, an unreadable one and a
// folder named like an icon, plus a shown frame that starts without icons.
class Window_icon_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/window_icon_XXXXXX";
        ASSERT_TRUE(mkdtemp(folder));
        m_folder = folder;
        // SaveFile below needs the ICO handler. The list of handlers is global to the process, so
        // it is added only when absent; wxImage then owns and deletes it.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO))
            wxImage::AddHandler(new wxICOHandler());
        wxImage picture(16, 16);
        picture.SetRGB(wxRect(0, 0, 16, 16), 200, 40, 40);
        ASSERT_TRUE(picture.SaveFile(m_folder + "/good.ico", wxBITMAP_TYPE_ICO));
        // The text holds NUL bytes, so its length comes from sizeof, less the closing NUL; strlen
        // would give 0.
        const char broken[] = "\0\0\1\0\1\0 not an icon";
        std::ofstream(m_folder + "/broken.ico").write(broken, sizeof broken - 1);
        std::ofstream(m_folder + "/locked.ico") << "x";
        // Root can open a file of mode 0, but its content "x" is no icon either, so the refusal is
        // expected for every user.
        chmod((m_folder + "/locked.ico").c_str(), 0);
        mkdir((m_folder + "/folder.ico").c_str(), 0700);
        m_frame = T::new_shown_frame("icon test");
    }
    void TearDown() override
    {
        // Still null when SetUp stopped at a failed assertion, since TearDown runs even then.
        if (m_frame)
            m_frame->Destroy();
        // Destroy only schedules the deletion of a top-level window; the event loop has to run for
        // it to happen.
        T::pump_events(20);
        for (const char* name : {"/good.ico", "/broken.ico", "/locked.ico"})
            std::remove((m_folder + name).c_str());
        rmdir((m_folder + "/folder.ico").c_str());
        // rmdir removes only an empty folder, so the entries go first.
        rmdir(m_folder.c_str());
    }
    std::string m_folder;
    wxFrame* m_frame = nullptr;
};

TEST_F(Window_icon_display, OnlyAReadableIconIsTaken)
{
    // good.ico must stay last: the rows before it expect a count of 0, and the window keeps an
    // icon once it has one.
    const struct {
        const char* name;
        bool taken;
    } table[] = {
        {"missing.ico", false}, {"broken.ico", false}, {"folder.ico", false}, {"good.ico", true},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(set_window_icon_from(m_frame, m_folder, row.name), row.taken);
        ASSERT_EQ(m_frame->GetIcons().GetIconCount(), row.taken ? 1u : 0u);
        if (row.taken) {
            EXPECT_EQ(m_frame->GetIcons().GetIconByIndex(0).GetWidth(), 16);
        }
    }
    // A later failure keeps the icon the window has.
    EXPECT_FALSE(set_window_icon_from(m_frame, m_folder, "broken.ico"));
    EXPECT_EQ(m_frame->GetIcons().GetIconCount(), 1u);
    EXPECT_FALSE(set_window_icon_from(m_frame, m_folder, "locked.ico"));
    EXPECT_FALSE(set_window_icon_from(nullptr, m_folder, "good.ico"));
}

} // namespace
