// A sample of the fuzz target's outputs built by g++: every committed input of the C++ back
// end's fuzz folder that compiles to a unit with a shader is generated with the options its
// first byte picks and must build with -Wall -Werror, without a single diagnostic.
#include "compiler/back_cpp/testing/swrc_test_support.h"
#include "compiler/back_gl/testing/gl_test_units.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using QV::GEN_SWRC::TESTING::Build;

// Lists one folder without descending into it. A folder that cannot be opened yields an empty
// list, not a failure.
std::vector<std::string> inputs_under(const std::string& folder)
{
    std::vector<std::string> files;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                files.push_back(folder + "/" + entry->d_name);
        closedir(dir);
    }
    // readdir promises no order; sorting keeps the number in a seed's build name tied to the same
    // input from run to run.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(Swrc_seed_build_test, FuzzInputsBuildWithoutDiagnostics)
{
    if (!QV::GEN_SWRC::TESTING::have_gxx())
        GTEST_SKIP() << "g++-12 is not installed";
    QV::LOG::TESTING::Log_capture log;
    QV::GEN_GL::TESTING::Compiler_session session;
    ASSERT_TRUE(session.running());
    std::vector<Build> builds;
    std::vector<std::string> sources;
    for (const char* sub : {"/../fuzz/seeds", "/../fuzz/regressions"}) {
        for (const std::string& path : inputs_under(std::string(VESK_TEST_SOURCE_DIR) + sub)) {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            const std::string data = bytes.str();
            // One byte for the options and at least one of shader source are needed.
            if (data.size() < 2)
                continue;
            const unsigned char pick = static_cast<unsigned char>(data[0]);
            auto unit = session.compile(data.substr(1), false);
            // Fuzz inputs may be broken source, so those that do not compile are passed over
            // rather than failed.
            if (!unit || unit->get_shader_count() == 0 || unit->has_errors())
                continue;
            std::map<std::string, std::string> options;
            // A first byte of 'A' (0x41) has this bit clear and names result as the primary
            // output; 'a' (0x61) has it set and leaves the options empty.
            if (!(pick & 0x20))
                options["primary_output"] = "result";
            auto code = QV::GEN_SWRC::TESTING::generate_swrc(unit.get(), options);
            if (code.code.empty())
                continue;
            Build build;
            build.name = "seed" + std::to_string(builds.size());
            build.source = code.code;
            builds.push_back(build);
            // Grows in step with builds, so index i finds the input file behind a failed build.
            sources.push_back(path);
        }
    }
    // Keeps the test from passing on nothing when the folders are missing or nearly every input is
    // skipped.
    ASSERT_GE(builds.size(), 5u);
    // Built without sanitizers, as these plug-ins are never run.
    QV::GEN_SWRC::TESTING::build_plugins(QV::GEN_SWRC::TESTING::scratch_folder("seeds"), builds, false, 8);
    for (size_t i = 0; i < builds.size(); ++i) {
        EXPECT_TRUE(builds[i].ok) << sources[i] << "\n" << builds[i].log;
        EXPECT_EQ(builds[i].log, "") << sources[i];
    }
}

} // namespace
