/*
 * Checks how finalgather map files and serialised cache maps are read and written, using small
 * files made in the test's temporary folder. Some tests go through IC_map_element::read, which
 * also builds the map and may reorder points; others call the header check and then the loader on
 * one open file, where the file's order survives. Refusals are checked by the returned result, by
 * the emptied output vectors and by the captured log. The log capture has to exist before the call
 * whose messages are examined.
 */
#include "raytrace/irradcache/fgmap_file.h"
#include "raytrace/irradcache/ic_map_element.h"
#include "raytrace/irradcache/tests/ic_test_support.h"

#include "base/disk/file.h"
#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace QV;
using ICMAP::IC_map_element;
using ic_test::Fg_file;
using ic_test::Fg_record;

// The process id in the name keeps test processes that run at the same time from overwriting each
// other's files. The stream is a temporary, so it is flushed and closed before the path is
// returned. The caller removes the file.
std::string write_file(const std::string& name, const std::string& bytes)
{
    const std::string path = ::testing::TempDir() + name + "_" + std::to_string(::getpid()) + ".fg";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

// The second record is a copy of the first with another x, normal z and radius. The tests can
// therefore tell the points apart by x, while both carry the same three values.
Fg_file two_points()
{
    Fg_file f;
    Fg_record a;
    a.position[0] = 1;
    a.position[1] = 2;
    a.position[2] = 3;
    a.value[0] = 0.5f;
    a.value[1] = 0.25f;
    a.value[2] = 2.0f;
    a.radius = 0.75f;
    Fg_record b = a;
    b.position[0] = -4;
    b.normal[2] = -1;
    b.radius = 0.125f;
    f.records = {a, b};
    return f;
}

TEST(Fg_file, reads_points_as_a_map_of_three_values)
{
    LOG::TESTING::Log_capture log(0xFFF);
    const std::string path = write_file("fg_two", two_points().bytes());
    std::unique_ptr<IC_map_element> e(IC_map_element::read(path.c_str()));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->value_dimension(), 3u);
    std::vector<float> values = e->get_values(), unfiltered = e->get_unfiltered_values();
    // Building the map may reorder the filtered values, so the two lists are sorted and compared
    // by content alone.
    std::sort(values.begin(), values.end());
    std::sort(unfiltered.begin(), unfiltered.end());
    EXPECT_EQ(values, unfiltered);
    ASSERT_EQ(e->get_particles().size(), 2u);
    // The unfiltered values keep the file's order; the points follow the map's.
    EXPECT_EQ(e->get_unfiltered_values(), (std::vector<float>{0.5f, 0.25f, 2.0f, 0.5f, 0.25f, 2.0f}));
    // The order of the points is not fixed here, so x decides which record's normal code and
    // radius to expect.
    for (const auto& p : e->get_particles()) {
        EXPECT_EQ(p.normal_radius, 0.5f);
        if (p.position.x == 1.0f) {
            EXPECT_EQ(p.normal, 0u);
            EXPECT_EQ(p.radius, 0.75f);
        } else {
            EXPECT_EQ(p.position.x, -4.0f);
            EXPECT_EQ(p.normal, 65280u);
            EXPECT_EQ(p.radius, 0.125f);
        }
    }
    EXPECT_TRUE(log.contains(": reading finalgather map data: 2 points"));
    // Reading must leave a map that is ready for lookups, not just a list of points.
    EXPECT_GT(e->get_map().bvh.node_count, 0u);
    std::remove(path.c_str());
}

// The same two records are written under both version numbers, with gradients from 0 to 0.8 on the
// first one. Neither the version nor the gradients may change the positions, normals or values
// that come out.
TEST(Fg_file, versions_zero_and_one_give_the_same_map)
{
    Fg_file one = two_points();
    Fg_file zero = one;
    zero.version = 0;
    for (Fg_file* f : {&one, &zero})
        for (int i = 0; i < 9; ++i)
            f->records[0].gradient[i] = 0.1f * i;
    const std::string p1 = write_file("fg_v1", one.bytes()), p0 = write_file("fg_v0", zero.bytes());
    std::unique_ptr<IC_map_element> a(IC_map_element::read(p1.c_str())), b(IC_map_element::read(p0.c_str()));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->get_particles().size(), b->get_particles().size());
    // Comparing index by index also requires that both reads put the points in the same order.
    for (std::size_t i = 0; i < a->get_particles().size(); ++i) {
        EXPECT_EQ(a->get_particles()[i].position.x, b->get_particles()[i].position.x);
        EXPECT_EQ(a->get_particles()[i].normal, b->get_particles()[i].normal);
    }
    EXPECT_EQ(a->get_values(), b->get_values());
    std::remove(p1.c_str());
    std::remove(p0.c_str());
}

TEST(Fg_file, convert_grad_moves_world_gradients_into_the_tangent_frame)
{
    // A raw 104-byte file record: the normal fills bytes 12 to 23 and the nine gradient floats
    // fill bytes 44 to 79. The floats go in and out by memcpy because a byte array need not be
    // aligned for float access.
    unsigned char record[104] = {};
    const float n[3] = {0, 0, 1};
    std::memcpy(record + 12, n, 12);
    // g0 along x, g1 along y, g2 along z.
    const float g[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    std::memcpy(record + 44, g, 36);
    ICMAP::convert_grad(record);
    float out[9];
    std::memcpy(out, record + 44, 36);
    // |n_y| is not above |n_x|: u = (n_z, 0, -n_x) = (1, 0, 0), w = u x n = (0, -1, 0).
    const float expected[9] = {0, 1, 0, 1, 0, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_FLOAT_EQ(out[i], expected[i]) << i;
}

// One damaged file and the log message expected for it. A case with number 0 must still be
// refused, but silently.
struct Bad_file {
    const char* name;
    std::string bytes;
    int number; // 0: no message
    std::string text;
};

TEST(Fg_file, refused_files_name_the_reason_and_keep_nothing)
{
    Fg_file wrong_header = two_points();
    wrong_header.header = "qvFX";
    Fg_file version_two = two_points();
    version_two.version = 2;
    Fg_file none = two_points();
    none.count = 0;
    Fg_file huge = two_points();
    // The file still holds two records. The count, 4294967280, is not refused up front: reading
    // stops at the first absent record, index 2, and the message names that point.
    huge.count = 0xFFFFFFF0ll;
    Fg_file not_finite = two_points();
    not_finite.records[1].position[2] = std::nanf("");
    const std::string good = two_points().bytes();
    // A complete file has 120 bytes before the records and 104 per record, 328 for two points. The
    // cuts at 60 and 100 bytes end inside the leading blocks; the cut at 274 leaves record 0 whole
    // and 50 bytes of record 1. Point numbers in the messages count from 0.
    const Bad_file cases[] = {
        {"options block cut", good.substr(0, 60), 1, "failed to read used options from finalgather map, content ignored"},
        {"wrong header magic", wrong_header.bytes(), 2, "wrong finalgather map header magic"},
        {"version 2", version_two.bytes(), 3, "unknown finalgather map version, content ignored"},
        {"size block cut", good.substr(0, 100), 4, "failed to read finalgather data size, content ignored"},
        {"inside record 1", good.substr(0, 120 + 104 + 50), 5, "failed reading finalgather point 1 / 2"},
        {"count far past the file", huge.bytes(), 5, "failed reading finalgather point 2 / 4294967280"},
        {"no points", none.bytes(), 0, ""},
        {"position not finite", not_finite.bytes(), 8, "finalgather point 1 has a position that is not finite"},
    };
    for (const Bad_file& c : cases) {
        LOG::TESTING::Log_capture log(0xFFF);
        const std::string path = write_file("fg_bad", c.bytes);
        DISK::File file(true);
        ASSERT_TRUE(file.open_static(path.c_str()));
        // Each damaged file still passes this first check, even the one with the altered header
        // magic, so the refusal must come from the loader.
        ASSERT_TRUE(ICMAP::check_zr_fgheader(file)) << c.name;
        std::vector<ICMAP::IC_particle> points;
        std::vector<float> values;
        EXPECT_FALSE(ICMAP::load_zr_fgmap(file, path.c_str(), points, values)) << c.name;
        // Both vectors must be empty even where point 0 was read before the failure.
        EXPECT_TRUE(points.empty()) << c.name;
        EXPECT_TRUE(values.empty()) << c.name;
        if (c.number == 0) {
            EXPECT_TRUE(log.texts().empty()) << c.name << ": " << log.all_text();
        } else {
            EXPECT_TRUE(log.has(path + ": " + c.text)) << c.name << ": " << log.all_text();
            // The text check does not cover the message number or the module, so one captured line
            // has to carry both.
            bool numbered = false;
            for (const auto& line : log.snapshot())
                numbered = numbered || (line.number == c.number && line.module == int(SYSTEM::M_PMAP));
            EXPECT_TRUE(numbered) << c.name;
        }
        std::remove(path.c_str());
    }
}

TEST(Fg_file, written_files_have_the_fixed_layout_and_read_back)
{
    std::vector<ICMAP::IC_particle> points = {ic_test::point(1, 2, 3, ICMAP::Vector3f(0, 1, 0), 0.5f),
                                              ic_test::point(-1, 0, 9, ICMAP::Vector3f(0, 0, -1), 2.0f)};
    std::vector<float> values = {1, 2, 3, 4, 5, 6};
    const std::string path = ::testing::TempDir() + "fg_written_" + std::to_string(::getpid()) + ".fg";
    {
        // The block closes the file before its size is taken, so that no written bytes are still
        // held in a buffer.
        DISK::File file(true);
        ASSERT_TRUE(file.open_static(path.c_str(), DISK::File::MODE_WRITE));
        EXPECT_TRUE(ICMAP::save_zr_fgmap(file, path.c_str(), points, values));
    }
    struct ::stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Two points give 120 + 208 = 328 bytes.
    EXPECT_EQ(st.st_size, 120 + 104 * 2);
    DISK::File file(true);
    ASSERT_TRUE(file.open_static(path.c_str()));
    ASSERT_TRUE(ICMAP::check_zr_fgheader(file));
    std::vector<ICMAP::IC_particle> back;
    std::vector<float> back_values;
    ASSERT_TRUE(ICMAP::load_zr_fgmap(file, path.c_str(), back, back_values));
    // The loader is called directly and builds no map, so values and points must come back in the
    // order in which they were written.
    EXPECT_EQ(back_values, values);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[1].position.z, 9.0f);
    EXPECT_EQ(back[1].radius, 2.0f);
    // Normals are compared as packed codes, so the trip through the file has to reproduce the code
    // exactly.
    EXPECT_EQ(back[0].normal, points[0].normal);
    EXPECT_EQ(back[1].normal, points[1].normal);
    std::remove(path.c_str());

    LOG::TESTING::Log_capture log(0xFFF);
    // This file object was never opened. The name passed to the save function appears in the
    // message and does not cause a file to be opened.
    DISK::File closed(true);
    EXPECT_FALSE(ICMAP::save_zr_fgmap(closed, "nowhere.fg", points, values));
    EXPECT_TRUE(log.has("fg file nowhere.fg is not be opened."));
}

// Covers the map's own serialised form. The same read function has to recognise it, and the map it
// returns must have its hierarchy in place without a further call to init here.
TEST(IC_map_file, write_and_read_the_serialised_form)
{
    IC_map_element e;
    ic_test::fill_plane(e, 100, 5);
    e.init();
    const std::string path = ::testing::TempDir() + "ic_written_" + std::to_string(::getpid()) + ".icm";
    ASSERT_TRUE(e.write(path.c_str()));
    std::unique_ptr<IC_map_element> back(IC_map_element::read(path.c_str()));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get_particles().size(), 100u);
    EXPECT_EQ(back->value_dimension(), 3u);
    EXPECT_GT(back->get_map().bvh.node_count, 0u);
    std::remove(path.c_str());
}

TEST(IC_map_file, missing_unwritable_and_foreign_files)
{
    LOG::TESTING::Log_capture log(0xFFF);
    const std::string missing = ::testing::TempDir() + "no_such_ic_map.icm";
    EXPECT_EQ(IC_map_element::read(missing.c_str()), nullptr);
    EXPECT_TRUE(log.has("unable to open ic map \"" + missing + "\""));

    // Opening a named pipe for reading normally blocks until a writer appears, and none does here.
    // The read has to return null without waiting; a blocking open would hang the test instead of
    // failing it.
    const std::string fifo = ::testing::TempDir() + "ic_fifo_" + std::to_string(::getpid());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(IC_map_element::read(fifo.c_str()), nullptr);
    std::remove(fifo.c_str());

    // Plain text matches neither of the two file forms, so it must give null.
    const std::string foreign = write_file("ic_foreign", "not an ic map at all, just some text\n");
    EXPECT_EQ(IC_map_element::read(foreign.c_str()), nullptr);
    std::remove(foreign.c_str());

    IC_map_element e;
    // The parent folder does not exist, so opening the file fails whatever rights the test runs
    // with.
    const std::string unwritable = ::testing::TempDir() + "no_such_folder_ic/x.icm";
    EXPECT_FALSE(e.write(unwritable.c_str()));
    EXPECT_TRUE(log.has("couldn't serialize ic map to file " + unwritable));
}

} // namespace
