#include "preview/shared/vsettings/vsettings_file_chooser.h"
#include "preview/shared/vsettings/vsettings_file_setting.h"

#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"

#include <gtest/gtest.h>

namespace {

using namespace QV::VSETTINGS;
using QV::VWXHELPER::TESTING::Facade_capture;

TEST(File_setting, kinds_titles_filters_and_extensions)
{
    Facade_capture log;
    const QV::CONT::Dictionary& table = File_setting::instance()->peek_dict();
    EXPECT_EQ(table.get<std::string>("scene_files::wildcard", ""),
              "scene files (*.xml)|*.xml|All files (*)|*");
    EXPECT_EQ(table.get<std::string>("exe_files::wildcard", ""),
              "executable files (*)|*|All files (*)|*");
    EXPECT_EQ(table.get<std::string>("project_files::message::save", ""), "Save a project");
    EXPECT_FALSE(table.is_defined("exe_files::message::save"));
    EXPECT_FALSE(table.is_defined("obj_files::message::save"));
    EXPECT_EQ(File_setting::instance()->get_extension("texture_files", 6), ".tif");
    EXPECT_EQ(File_setting::instance()->get_extension("texture_files", 7), "*");
    EXPECT_EQ(File_setting::instance()->get_extension("exe_files", 0), "*");
    EXPECT_EQ(log.take(), "");
    EXPECT_EQ(File_setting::instance()->get_extension("texture_files", 8), "*");
    EXPECT_EQ(log.take(), "Info: Error! File_setting::get_extension: no such key = "
                          "texture_files::extension::8\n");
    EXPECT_EQ(File_setting::instance()->get_extension("nothing", -1), "*");
    EXPECT_EQ(log.take(), "Info: Error! File_setting::get_extension: no such key = "
                          "nothing::extension::-1\n");
}

TEST(File_chooser, save_names_get_the_filters_extension_once)
{
    struct Case {
        const char* name;
        const char* extension;
        const char* result;
    } cases[] = {{"a", ".xml", "a.xml"},       {"a.xml", ".xml", "a.xml"},
                 {"a.txt", ".xml", "a.txt.xml"}, {"a.XML", ".xml", "a.XML.xml"},
                 {"a", "*", "a"}};
    for (const Case& c : cases) {
        std::string path = std::string("/d/") + c.name;
        std::string name = c.name;
        File_chooser::complete_save_name(path, name, c.extension);
        EXPECT_EQ(name, c.result) << c.name;
        EXPECT_EQ(path, std::string("/d/") + c.result);
    }
}

} // namespace
