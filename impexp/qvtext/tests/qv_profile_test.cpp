// Light-profile and BRDF-data blocks read from scene text: what is stored, and what a missing
// file or a refused setting leaves out.
#include "impexp/qvtext/tests/qv_import_fixture.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/brdfdata.h"
#include "scene/element/lightprofile.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

using IMPQV_TESTING::Import;
using QV::LOG::TESTING::Log_capture;

TEST(Qv_profile, light_profiles_need_a_file_found_and_a_supported_format)
{
    // The process id in the name keeps test runs going on at the same time from sharing a file.
    const std::string file = "qvprofile_" + std::to_string(getpid()) + ".ies";
    const std::string path = ::testing::TempDir() + file;
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the import looks for the file.
    std::ofstream(path) << "IESNA:LM-63-1995\n";
    Log_capture log(0xFFF);
    Import in("lightprofile \"good\" format ies flags 1 file \"" + file +
              "\" hermite 2 hermite 3 resolution 8 -4 end lightprofile\n"
              "lightprofile \"lost\" file \"no_such.ies\" end lightprofile\n"
              "lightprofile \"euro\" format eulumdat file \"" + file + "\" end lightprofile\n");
    // The read as a whole reports failure even though "good" is stored: one refused block does not
    // undo the others.
    EXPECT_FALSE(in.read_all());
    // The file is removed before the checks, so a failing ASSERT, which returns at once, cannot
    // leave it behind.
    std::remove(path.c_str());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    const auto* good = in.get<QV::LIGHTPROFILE::Lightprofile>("good");
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(good->get_filename(), file); // as written; the element resolves it itself
    // "hermite 2" is refused with a message and the later "hermite 3" takes effect.
    EXPECT_EQ(good->get_degree(), 3u);
    EXPECT_EQ(good->get_resolution_x(), 8u);
    // The -4 ends as 0 and does not wrap to a huge unsigned number.
    EXPECT_EQ(good->get_resolution_y(), 0u);
    EXPECT_TRUE(log.contains("Invalid lighprofile parameter (hermit 2) used."));
    EXPECT_TRUE(log.contains("Lighprofile file \"no_such.ies\" not found."));
    EXPECT_TRUE(log.contains("EULUMDAT is not supported."));
    EXPECT_FALSE(in.t.name_to_tag("lost").is_valid());
    // "euro" names the file that exists, so only its format can be the reason it is absent.
    EXPECT_FALSE(in.t.name_to_tag("euro").is_valid());
}

TEST(Qv_profile, brdf_data_is_stored_with_its_reader_even_without_its_file)
{
    Log_capture log(0xFFF);
    Import in("brdfdata \"b\" file \"no_such.brdf\" end brdfdata\n"
              "incremental brdfdata \"c\" end brdfdata\n");
    EXPECT_FALSE(in.read_all());
    EXPECT_FALSE(log.contains("The parsing of the current file")) << log.all_text();
    const auto* b = in.get<QV::BRDFDATA::Brdf_fileref>("b");
    ASSERT_NE(b, nullptr);
    // The missing file leaves the name empty, yet the element, its file type and its data tag are
    // all there.
    EXPECT_EQ(b->get_filename(), "");
    EXPECT_EQ(b->get_filetype(), "sphereon");
    EXPECT_TRUE(b->get_brdfdata().is_valid());
    EXPECT_TRUE(log.contains("no_such.brdf\" not found"));
    EXPECT_TRUE(log.contains("There is currently no support for incremental brdfdata"));
    // The message about "incremental" does not stop the block: "c" is stored as well.
    EXPECT_NE(in.get<QV::BRDFDATA::Brdf_fileref>("c"), nullptr);
}
