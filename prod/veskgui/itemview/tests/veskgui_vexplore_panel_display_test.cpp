#include "prod/veskgui/itemview/veskgui_vexplore_panel.h"
#include "prod/veskgui/itemview/vexplore_treeview_panel.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "prod/veskgui/vwxhelper/widgets/testing/wx_test_support.h"

#include "base/disk/disk.h"

#include <gtest/gtest.h>
#include <wx/frame.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace QV {
namespace VESKGUI {
namespace {

namespace T = VWXHELPER::TESTING;
using VEXPLORE::Vexplore_shader_view_pathinfo;
using VEXPLORE::Vexplore_treeview_panel;
using VWXHELPER::TESTING::Facade_capture;

const std::string RECORDS =
    "VSVP%1%directory%0%0 0 0 255%0%/root/mine%vexplore_icon_folder.xpm%<dummykvdpath>\n"
    "VSVP%1%node_class%0%0 0 0 255%0%/root/mine/phong%noicon%<dummykvdpath>\n";

class Panel_state_display : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(T::ensure_wx_app(T::Input_use::no_input));
        frame = new wxFrame(nullptr, wxID_ANY, "state");
        CONT::Dictionary config;
        config.insert("veskinternal::Vexplore_treeview_panel::search_engine_type",
                      CONT::Dictionary_value(std::string("Vexplore_shader_db_direct_search")));
        panel = new_setup_vexplore_treeview_panel(frame, wxSize(300, 600), config);
        // A folder per test: ctest runs the tests of this fixture side by side, and each
        // empties its folder first.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = (std::filesystem::path(VESK_TEST_BINARY_DIR) / ("vexplore_state_" + test)).string();
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        frame->Destroy();
        T::pump_events(10);
    }
    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = folder + "/" + name;
        std::ofstream(path) << text;
        return path;
    }

    wxFrame* frame = nullptr;
    Vexplore_treeview_panel* panel = nullptr;
    std::string folder;
};

TEST_F(Panel_state_display, saved_state_loads_back_and_refused_content_answers_false)
{
    Facade_capture log;
    ASSERT_NE(panel->peek_search_db(), nullptr);
    ASSERT_TRUE(load_treeview_panel_state(panel, RECORDS));
    const std::string tvx = panel->get_shader_treeview_serialized_state();
    const std::string path = folder + "/state.tvx";
    ASSERT_TRUE(save_serialized_treeview_panel_state(panel, path));
    std::string saved;
    ASSERT_TRUE(DISK::read_file_to_string(path, saved));
    EXPECT_EQ(saved, tvx);

    ASSERT_TRUE(load_treeview_panel_state(panel, ""));
    EXPECT_EQ(panel->get_shader_treeview_serialized_state().find("phong"), std::string::npos);
    EXPECT_TRUE(load_serialized_treeview_panel_state(panel, path));
    EXPECT_EQ(panel->get_shader_treeview_serialized_state(), tvx);

    const std::string dump = write("dump.txt", "# treeview dump header\n" + RECORDS);
    ASSERT_TRUE(load_treeview_panel_state(panel, ""));
    EXPECT_TRUE(load_serialized_treeview_panel_state(panel, dump));
    EXPECT_EQ(panel->get_shader_treeview_serialized_state(), tvx);

    log.take();
    const std::string junk = write("junk.txt", "neither form");
    EXPECT_FALSE(load_serialized_treeview_panel_state(panel, junk));
    EXPECT_NE(log.take().find("Error! fail to load [" + junk + "]. Error! Vexplore_treeview_panel::"
                              "set_treeview_serialized_state: serialized_state does not contains serialized tree view.\n"),
              std::string::npos);
    EXPECT_EQ(panel->get_shader_treeview_serialized_state(), tvx);
    EXPECT_FALSE(load_serialized_treeview_panel_state(panel, folder + "/absent.tvx"));
    EXPECT_FALSE(load_treeview_panel_state(panel, "VSVP%1%directory%0%0 0 0 255%0%/top/x%i%k\n"));
    EXPECT_EQ(panel->get_shader_treeview_serialized_state(), tvx);

    EXPECT_FALSE(load_treeview_panel_state(nullptr, RECORDS));
    EXPECT_FALSE(save_serialized_treeview_panel_state(nullptr, path));
    EXPECT_FALSE(load_serialized_treeview_panel_state(nullptr, path));
    reset_treeview_panel_state(nullptr, CONT::Dictionary());
    EXPECT_NE(log.take().find("Info: Error! reset_treeview_panel_state: no treeview panel, can not reset.\n"),
              std::string::npos);
    // Without the editor's shader library the new model has nothing behind it: the log says so.
    for (const bool resident : {true, false}) {
        reset_treeview_panel_state(panel, CONT::Dictionary(), resident);
        const std::string text = log.take();
        EXPECT_EQ(text.find("Error! new_tree_model_by_graph_library: no veskgui_library_manager resident.\n") !=
                      std::string::npos,
                  !resident)
            << text;
    }
}

TEST_F(Panel_state_display, version_one_toolboxes_fill_user_entries_first)
{
    Facade_capture log;
    const std::string system = write("system.tbx",
                                     "<root><palette name=\"lights\"><palette_item type=\"node_class\" node_class=\"spot\" "
                                     "image=\"spot.xpm\"/></palette><palette name=\"All\"/></root>");
    const std::string user = write("user.tbx",
                                   "<root><palette name=\"Mine\"><palette_item type=\"node_class\" node_class=\"spot\"/>"
                                   "<palette_item type=\"node_class\" node_class=\"odd\"/></palette>"
                                   "<overrides><palette_override name=\"lights\" collapsed=\"1\"/>"
                                   "<palette_override name=\"All\" collapsed=\"1\"/></overrides></root>");
    ASSERT_TRUE(load_toolbox1_treeview_panel_state(panel, system, user));
    const std::string tvx = panel->get_shader_treeview_serialized_state();
    const std::size_t mine = tvx.find("name=\"Mine\"");
    const std::size_t lights = tvx.find("name=\"lights\"");
    ASSERT_NE(mine, std::string::npos);
    ASSERT_NE(lights, std::string::npos);
    EXPECT_LT(mine, lights);
    EXPECT_NE(tvx.find("<node_shader name=\"spot\" icon=\"spot.xpm\"/>", mine), std::string::npos);
    EXPECT_NE(tvx.find("<node_shader name=\"odd\" icon=\"vtool_icon_no_image.xpm\"/>"), std::string::npos);
    EXPECT_NE(tvx.find("name=\"lights\" collapsed=\"1\" readonly=\"1\" system=\"1\""), std::string::npos);
    EXPECT_FALSE(log.contains("override failed"));

    ASSERT_TRUE(load_toolbox1_treeview_panel_state(panel, system, folder + "/none.tbx"));
    EXPECT_EQ(panel->get_shader_treeview_serialized_state().find("Mine"), std::string::npos);
    EXPECT_FALSE(load_toolbox1_treeview_panel_state(panel, folder + "/none.tbx", user));
}

TEST(Check_update_pathinfo_vector, entries_without_icons_get_the_no_image_icon)
{
    Facade_capture log;
    std::vector<Vexplore_shader_view_pathinfo> infos(3);
    infos[0].set_path({"root", "a"});
    infos[0].set_icon_id("a.xpm");
    infos[1].set_path({"root", "b"});
    infos[1].set_icon_id("<toolbox1_reader_unspecified>");
    infos[2].set_path({"root", "c"});
    infos[2].set_icon_id("");
    std::vector<std::string> names{"stale"};
    EXPECT_FALSE(check_update_pathinfo_vector(&infos, names));
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(infos[0].get_icon_id(), "a.xpm");
    EXPECT_EQ(infos[1].get_icon_id(), "vtool_icon_no_image.xpm");
    EXPECT_EQ(infos[2].get_icon_id(), "vtool_icon_no_image.xpm");
    EXPECT_TRUE(log.contains("Error! check_update_pathinfo_vector: internal error. [c] iconid should not be empty\n"));
    EXPECT_TRUE(check_update_pathinfo_vector(&infos, names));
    EXPECT_TRUE(names.empty());
}

} // namespace
} // namespace VESKGUI
} // namespace QV
