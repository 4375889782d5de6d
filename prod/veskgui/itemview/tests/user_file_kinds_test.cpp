// The editor's readers of files the user names refuse what is no regular file at once: a FIFO
// without a writer would hang the editor for good, /dev/zero never ends, a folder holds no
// text.
#include "prod/veskgui/itemview/vexplore_toolbox1_reader.h"
#include "prod/veskgui/itemview/vexplore_treeview_reader.h"
#include "preview/shared/vsettings/vsettings.h"
#include "preview/shared/vsettings/vsettings_xml_settings.h"
#include "preview/shared/vwxhelper/log/testing/vwxhelper_log_capture.h"
#include "shadergraph/model/compiler_graph_io.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace QV {
namespace VEXPLORE {
namespace {

TEST(User_file_kinds, every_reader_refuses_a_fifo_a_device_and_a_folder_without_waiting)
{
    VWXHELPER::TESTING::Facade_capture capture;
    char made[] = "/tmp/user_file_kinds_XXXXXX";
    ASSERT_NE(mkdtemp(made), nullptr);
    const std::string dir = made;
    const std::string fifo = dir + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string folder = dir + "/folder";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    struct Reader {
        const char* what;
        std::function<bool(const std::string&)> read; // true when the file was taken
    };
    const Reader readers[] = {
        {"preferences",
         [](const std::string& path) {
             VSETTINGS::Xml_settings_reader reader(VSETTINGS::Settings::instance());
             return reader.read_settings(path);
         }},
        {"tree-view state",
         [](const std::string& path) {
             Vexplore_treeview_reader reader;
             return reader.parse_treeview_file(path);
         }},
        {"version-1 toolbox",
         [](const std::string& path) {
             Vexplore_toolbox1_reader reader;
             return reader.parse_from_file(path);
         }},
        {"library import",
         [](const std::string& path) {
             std::vector<COMPILER::Korvid_error> errors;
             return COMPILER::graph_library_from_file(path, &errors) != nullptr;
         }},
    };
    for (const Reader& reader : readers) {
        for (const std::string& path : {fifo, std::string("/dev/zero"), folder}) {
            SCOPED_TRACE(std::string(reader.what) + " " + path);
            std::future<bool> taken = std::async(std::launch::async, reader.read, path);
            const bool done = taken.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
            if (!done && path == fifo) {
                const int writer = ::open(fifo.c_str(), O_WRONLY);
                if (writer >= 0)
                    ::close(writer);
            }
            EXPECT_TRUE(done);
            EXPECT_FALSE(taken.get());
        }
    }
    ::unlink(fifo.c_str());
    ::rmdir(folder.c_str());
    ::rmdir(dir.c_str());
}

} // namespace
} // namespace VEXPLORE
} // namespace QV
