/*
 * Runs tree-building jobs against a throwaway cache directory and checks when a cache file is
 * read, written, rebuilt or refused. The fixture installs the directory and the deserialization
 * manager as global settings, so both are set before a job runs and put back afterwards. Two
 * signals tell a load from a build: the scene's count of triangle reads, reset before the run in
 * question, and the bytes of the cache file. Two further tests need no cache file: one reads a job
 * back from its stored form, the other copies an element.
 */
#include "base/disk/disk.h"
#include "base/disk/file.h"
#include "raytrace/bsp/testing/bsp_fixtures.h"
#include "raytrace/bsp/tri_bsp_job.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace QV {
namespace BSP {
namespace {

using namespace TESTING;

// A scene whose object carries a version, and a cache directory of its own per test.
class Cache : public ::testing::Test {
protected:
    // Sets the globals that a job's run depends on. The fixed seed gives every test the same soup,
    // so differences between two files come from what the test changed.
    void SetUp() override
    {
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/bsp_cache_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        set_bsp_cache_directory(m_dir);
        m_manager = SERIAL::Deserialization_manager::create();
        m_manager->register_class(Triangle_bsp_element::CLASS_ID, &Triangle_bsp_element::factory);
        set_bsp_deserialization_manager(m_manager);
        std::mt19937 rng(3);
        scene.objects.resize(1);
        scene.objects[0].regions = {random_soup(rng, 300, 0.05f)};
    }
    void TearDown() override
    {
        // The global pointer is cleared before the manager is deleted, so that it does not dangle
        // between tests.
        set_bsp_deserialization_manager(nullptr);
        set_bsp_cache_directory(".");
        delete m_manager;
        std::system(("rm -rf " + m_dir).c_str());
    }

    // All jobs share one name and id, so jobs with the same prefix meet in the same file whatever
    // their mode. That is how one run finds what an earlier one left.
    Triangle_bsp_job job(std::int32_t mode, const std::string& prefix = "bsp_") const
    {
        Triangle_bsp::Arguments a = whole_arguments(Bbox3f(Vector3f{-1, -1, -1}, Vector3f{2, 2, 2}), false, 1);
        a.name = "Master.TopLevel";
        a.id = 3;
        a.cache_prefix = prefix;
        a.disk_cache_mode = mode;
        return Triangle_bsp_job(a, scene.all_objects());
    }
    std::string file() const { return m_dir + "/bsp_Master.TopLevel.3.dat"; }
    std::string contents() const
    {
        std::ifstream in(file(), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void write(const std::string& bytes) const
    {
        std::ofstream out(file(), std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // Lets a test announce a geometry change by raising one number; all objects of the scene
    // report the same version.
    class Versioned : public Mesh_geometry {
    public:
        std::uint64_t version = 1;
        std::uint64_t get_geometry_version(std::uint64_t, std::uint64_t) override { return version; }
    };

    Versioned scene;
    std::string m_dir;
    SERIAL::Deserialization_manager* m_manager = nullptr;
};

// Compares the node words and the static run words bit for bit; arguments and keys are not
// compared. The sizes are checked first, which keeps the loop and the memcmp inside both trees.
bool same_tree(const Triangle_bsp& a, const Triangle_bsp& b)
{
    if (a.get_nodes().size() != b.get_nodes().size() ||
        a.get_static_run_data_size() != b.get_static_run_data_size())
        return false;
    for (std::size_t i = 0; i < a.get_nodes().size(); ++i)
        if (a.get_nodes()[i].bits != b.get_nodes()[i].bits || a.get_nodes()[i].value != b.get_nodes()[i].value)
            return false;
    // The run data size counts 32-bit words, hence the factor 4.
    return std::memcmp(a.get_static_run_data(), b.get_static_run_data(),
                       4 * a.get_static_run_data_size()) == 0;
}

TEST_F(Cache, modes_decide_whether_files_are_read_and_written)
{
    // Mode 7 has its lowest bit set like 1 and 3, yet writes nothing, so the mode is a plain value
    // and not a set of flags.
    struct {
        std::int32_t mode;
        bool writes_without_file;
    } cases[] = {{0, false}, {1, true}, {2, false}, {3, true}, {7, false}};
    for (const auto& c : cases) {
        // Each mode has to start without a file, or one written by the mode before would pass for
        // its own.
        std::remove(file().c_str());
        const std::unique_ptr<Triangle_bsp_element> e = job(c.mode).run(scene);
        EXPECT_GT(e->get_tree().get_triangle_count(), 0u) << c.mode;
        EXPECT_EQ(DISK::is_file(file().c_str(), true), c.writes_without_file) << c.mode;
    }
}

TEST_F(Cache, a_cache_file_starts_with_its_header_and_loads_the_same_tree)
{
    const std::unique_ptr<Triangle_bsp_element> built = job(3).run(scene);
    const std::string bytes = contents();
    ASSERT_GE(bytes.size(), 10u);
    // The length is given explicitly because the tenth header byte is a zero, at which a plain C
    // string would end.
    EXPECT_EQ(bytes.substr(0, 10), std::string("BSP_v1.01\0", 10));
    EXPECT_TRUE(job(3).disk_deser_possible());
    // A second run loads: the scene's triangles are not read again.
    scene.triangle_reads = 0;
    const std::unique_ptr<Triangle_bsp_element> loaded = job(3).run(scene);
    EXPECT_EQ(scene.triangle_reads, 0u);
    EXPECT_TRUE(same_tree(built->get_tree(), loaded->get_tree()));
    // The bytes stay the same after a load, so a hit leaves the file's content as it was.
    EXPECT_TRUE(contents() == bytes);
}

TEST_F(Cache, changed_geometry_or_arguments_rebuild_and_rewrite)
{
    job(3).run(scene);
    const std::string first = contents();
    // A load reads no triangles, so a moved vertex alone could not be noticed. The version has to
    // change together with it.
    scene.version = 2;
    scene.objects[0].regions[0][0].x += 0.01f;
    scene.triangle_reads = 0;
    job(3).run(scene);
    EXPECT_GT(scene.triangle_reads, 0u);
    EXPECT_FALSE(contents() == first);
    // A file for other arguments under the same name: mode 2 builds and leaves it alone.
    const std::string second = contents();
    Triangle_bsp_job other = job(2);
    Triangle_bsp::Arguments a = other.get_arguments();
    a.fold = true;
    scene.triangle_reads = 0;
    Triangle_bsp_job(a, scene.all_objects()).run(scene);
    EXPECT_GT(scene.triangle_reads, 0u);
    EXPECT_TRUE(contents() == second);
}

TEST_F(Cache, damaged_files_rebuild)
{
    job(3).run(scene);
    const std::string good = contents();
    // Each entry is derived from a good file and breaks one thing: the 10-byte header, the length,
    // the last 8 bytes, or bytes inside the body. The cut at 10 leaves a complete header with
    // nothing behind it.
    struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short header", good.substr(0, 7)},
        {"old version", "BSP_v1.00" + good.substr(9)},
        {"missing zero byte", good.substr(0, 9) + "x" + good.substr(10)},
        {"header only", good.substr(0, 10)},
        {"truncated body", good.substr(0, good.size() / 2)},
        {"no key", good.substr(0, good.size() - 8)},
        {"flipped node byte", good.substr(0, 200) + char(good[200] ^ 0x5A) + good.substr(201)},
        {"other class", good.substr(0, 18) + "=XYZ" + good.substr(22)},
    };
    for (const auto& c : cases) {
        write(c.bytes);
        scene.triangle_reads = 0;
        const std::unique_ptr<Triangle_bsp_element> e = job(3).run(scene);
        EXPECT_GT(scene.triangle_reads, 0u) << c.name;
        EXPECT_TRUE(e->get_tree().validate().empty()) << c.name;
        // Equality with the first file shows both that the damaged one was replaced and that
        // building the same scene again gives the same bytes.
        EXPECT_TRUE(contents() == good) << c.name << ": " << contents().size() << " bytes of " << good.size();
    }
}

TEST_F(Cache, prefixes_that_leave_the_cache_directory_use_no_file)
{
    // An absolute path and parent steps are refused, even "sub/../", which would lead back into
    // the cache directory itself. Such a job has an empty file name and still builds its tree.
    const char* refused[] = {"/tmp/evil_", "../", "a/../../b_", "sub/../"};
    for (const char* prefix : refused) {
        const Triangle_bsp_job j = job(3, prefix);
        EXPECT_EQ(j.get_serialization_filename(), "") << prefix;
        EXPECT_FALSE(j.disk_deser_possible()) << prefix;
        EXPECT_GT(j.run(scene)->get_tree().get_triangle_count(), 0u) << prefix;
    }
    EXPECT_FALSE(DISK::is_file("/tmp/evil_Master.TopLevel.3.dat", true));
    EXPECT_EQ(job(3, "").get_serialization_filename(), m_dir + "/Master.TopLevel.3.dat");
    // Two dots inside a longer name are not a parent step, so this prefix is accepted.
    EXPECT_EQ(job(3, "sub..dir_").get_serialization_filename(),
              m_dir + "/sub..dir_Master.TopLevel.3.dat");
}

TEST(Triangle_bsp_job, stored_form_reads_back_and_refuses_impossible_region_counts)
{
    std::mt19937 rng(1);
    Mesh_geometry g;
    g.objects.resize(2);
    Triangle_bsp::Arguments a = whole_arguments(Bbox3f(Vector3f{0, 0, 0}, Vector3f{1, 1, 1}), true, 0);
    // The second region's index is 2 while its position in the list is 1, so a reader that mixed
    // up the two would be caught below.
    const Triangle_bsp_job j(a, {Region(0), Region(1, 2, empty_box(), Matrix4d::identity(), 9, false)});
    SERIAL::Buffer_serializer s;
    j.serialize(&s);
    std::vector<std::uint8_t> bytes(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
    Triangle_bsp_job back;
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(bytes.data(), bytes.size());
    back.deserialize(&d);
    ASSERT_TRUE(d.is_valid());
    EXPECT_EQ(d.get_remaining(), 0u);
    ASSERT_EQ(back.get_regions().size(), 2u);
    EXPECT_EQ(back.get_regions()[1].region_index, 2u);
    EXPECT_TRUE(back.get_arguments().fold);
    // The region count is the u32 before the first region (2 x 165 bytes from the end).
    const std::size_t at = bytes.size() - 2 * 165 - 4;
    // Only 330 bytes of regions follow. A count with 0x7F in this byte asks for at least 127
    // regions of 165 bytes, so it has to be refused before the list is filled.
    bytes[at] = 0x7F;
    Triangle_bsp_job bad;
    d.reset(bytes.data(), bytes.size());
    bad.deserialize(&d);
    EXPECT_FALSE(d.is_valid());
    EXPECT_TRUE(bad.get_regions().empty());
}

TEST(Triangle_bsp_element, a_copy_holds_the_same_tree)
{
    std::mt19937 rng(8);
    Mesh_geometry g;
    g.objects.resize(1);
    g.objects[0].regions = {random_soup(rng, 100, 0.05f)};
    Triangle_bsp_element e(g, whole_arguments(g.bounds(), false, 1), g.all_objects());
    // copy() hands over a raw pointer, which the unique_ptr takes so that the element is freed at
    // the end of the test.
    std::unique_ptr<DB::Element_base> copy(e.copy());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(same_tree(e.get_tree(), static_cast<Triangle_bsp_element*>(copy.get())->get_tree()));
}

} // namespace
} // namespace BSP
} // namespace QV
