#include "preview/shared/vsettings/vsettings_file_chooser.h"

#include "base/disk/disk.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace QV::VSETTINGS;
namespace T = QV::VWXHELPER::TESTING;

// Acts as the person at the screen: each step waits for a window of its title, gives it the
// keyboard and types.
class Person
{
public:
    struct Step {
        std::string title;
        std::string text;
        int key;
    };
    explicit Person(std::vector<Step> steps) : m_steps(std::move(steps))
    {
        m_timer.Bind(wxEVT_TIMER, [this](wxTimerEvent&) { act(); });
        m_timer.Start(300);
    }
    ~Person() { m_timer.Stop(); }
    std::size_t done() const { return m_next; }

private:
    void act()
    {
        // A dialog that does not take the input in time is closed, so the test fails
        // instead of waiting forever.
        if (++m_ticks > 100 && !m_steps.empty()) {
            for (const Step& step : m_steps)
                if (T::focus_window_titled(step.title))
                    wxUIActionSimulator().Char(WXK_ESCAPE);
            return;
        }
        // Under load a dialog may not have taken the keys yet: a step whose dialog is still
        // up a while later is typed again over what it shows.
        if (m_next > 0 && m_next <= m_steps.size() && m_ticks - m_done_tick > 8 &&
            (m_next == m_steps.size() || !T::focus_window_titled(m_steps[m_next].title)) &&
            T::focus_window_titled(m_steps[m_next - 1].title)) {
            --m_next;
            m_retype = true;
        }
        if (m_next >= m_steps.size() || !T::focus_window_titled(m_steps[m_next].title))
            return;
        if (++m_waited < 4)
            return; // let the dialog settle and take its focus
        m_waited = 0;
        wxUIActionSimulator person;
        if (m_retype && !m_steps[m_next].text.empty())
            person.Char('A', wxMOD_CONTROL);
        m_retype = false;
        if (!m_steps[m_next].text.empty())
            person.Text(m_steps[m_next].text.c_str());
        person.Char(m_steps[m_next].key);
        ++m_next;
        m_done_tick = m_ticks;
    }
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    int m_waited = 0;
    int m_ticks = 0;
    int m_done_tick = 0;
    bool m_retype = false;
    wxTimer m_timer;
};

class File_chooser_display : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app());
        // A folder per test: ctest runs this fixture's tests side by side.
        folder = std::string(VESK_TEST_BINARY_DIR) + "/chooser_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + "/";
        QV::DISK::mkdir(folder.c_str());
        std::string error;
        QV::DISK::File file(true);
        file.open_static((folder + "exists.xkvd").c_str(), QV::DISK::File::MODE_WRITE);
        file.write("old", 3);
        file.close();
        QV::DISK::file_remove((folder + "fresh.xkvd").c_str(), true);
        Settings::instance()->peek_dict().insert("project_files_save",
                                                 QV::CONT::Dictionary_value(folder));
        Settings::instance()->peek_dict().insert("project_files_index",
                                                 QV::CONT::Dictionary_value(std::string("0")));
    }
    std::string folder;
};

TEST_F(File_chooser_display, typing_a_name_without_extension_asks_before_overwriting)
{
    QV::VWXHELPER::TESTING::Facade_capture log;
    File_chooser chooser(nullptr, "project_files", "save");
    std::string path = "unchanged";
    {
        // "exists" becomes exists.xkvd, which is there: the person answers No (Escape).
        Person person({{"Save a project", "exists", WXK_RETURN}, {"Question", "", WXK_ESCAPE}});
        EXPECT_FALSE(chooser.get_save_file(path));
        EXPECT_EQ(person.done(), 2u);
    }
    EXPECT_EQ(path, "unchanged");
    std::string text;
    QV::DISK::read_file_to_string(folder + "exists.xkvd", text);
    EXPECT_EQ(text, "old");
}

TEST_F(File_chooser_display, a_new_name_is_completed_and_its_folder_remembered)
{
    QV::VWXHELPER::TESTING::Facade_capture log;
    Settings::instance()->peek_dict().insert("project_files_index",
                                             QV::CONT::Dictionary_value(std::string("1")));
    File_chooser chooser(nullptr, "project_files", "save");
    std::string path;
    {
        Person person({{"Save a project", "fresh", WXK_RETURN}});
        ASSERT_TRUE(chooser.get_save_file(path));
    }
    // The dialog opened with the remembered "All files" filter, whose extension is "*".
    EXPECT_EQ(path, folder + "fresh");
    EXPECT_EQ(chooser.get_filename(), "fresh");
    EXPECT_EQ(Settings::instance()->peek_dict().get<std::string>("project_files_save", ""), folder);
    EXPECT_EQ(Settings::instance()->peek_dict().get<std::string>("project_files_index", ""), "1");
}

TEST_F(File_chooser_display, cancelling_an_open_dialog_changes_nothing)
{
    QV::VWXHELPER::TESTING::Facade_capture log;
    File_chooser chooser(nullptr, "project_files", "open");
    std::vector<std::string> paths = {"kept"};
    {
        Person person({{"Choose a project", "", WXK_ESCAPE}});
        EXPECT_FALSE(chooser.get_open_files(paths));
    }
    EXPECT_EQ(paths, std::vector<std::string>{"kept"});
    EXPECT_EQ(chooser.get_filename(), "");
}

} // namespace
