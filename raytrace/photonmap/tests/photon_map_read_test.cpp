/*
 * Checks the photon-map reader on small files that are built in memory, written to the test temp
 * directory and read back through PHOTONMAP::read or Photon_map_element::read_zr. The two-photon
 * file is the usual base: tests read it as it stands, cut it short or spoil it in one respect.
 * Where the log matters, a Log_capture is alive during the read, so the message can be compared
 * along with the result and the state of the photon vector.
 */
#include "raytrace/photonmap/photon_map_read.h"
#include "base/math/math_module.h"
#include "raytrace/photonmap/photon_map_element.h"
#include "raytrace/photonmap/testing/photon_file_writer.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace QV;
using PHOTONMAP::Photon_particle;
using PHOTONMAP::Vector3f;

// The process id keeps test runs that share a temp directory apart, but the same name gives the
// same path within a process, so callers remove the file when done. The stream is a temporary: it
// is flushed and closed at the end of its statement, before the path is returned.
std::string write_file(const std::string& name, const std::string& bytes)
{
    const std::string path = ::testing::TempDir() + name + "_" + std::to_string(::getpid()) + ".pmap";
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

photon_files::File two_photon_file()
{
    photon_files::File f;
    photon_files::Record a;
    a.x = 1.5f;
    a.y = -2.0f;
    a.z = 0.25f;
    a.exponent = 1; // channel = mantissa x 2^-7
    // The exponent 1 is lowered by 8 for the 8-bit mantissas, so 128 stands for 1.0 and 64 for
    // 0.5.
    a.red = 128;
    a.green = 64;
    a.blue = 0;
    a.normal_polar = 128; // the equator
    a.normal_azimuth = 0;
    a.direction_polar = 0;
    a.direction_azimuth = 200;
    photon_files::Record b = a;
    // The second record differs in x alone, which is enough to tell whether the records keep their
    // order.
    b.x = 7.0f;
    f.global.records = {a, b};
    return f;
}

TEST(Photon_file, reads_records_into_photons)
{
    LOG::TESTING::Log_capture log(0xFFF);
    const std::string path = write_file("photons_ok", two_photon_file().bytes());
    std::vector<Photon_particle> photons;
    ASSERT_TRUE(PHOTONMAP::read(path.c_str(), PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, photons)) << log.all_text();
    ASSERT_EQ(photons.size(), 2u);
    const Photon_particle& p = photons[0];
    EXPECT_EQ(p.position.x, 1.5f);
    EXPECT_EQ(p.position.y, -2.0f);
    EXPECT_EQ(p.position.z, 0.25f);
    EXPECT_EQ(photons[1].position.x, 7.0f);
    // Origins are unknown in files.
    EXPECT_EQ(p.origin.x, 0.0f);
    EXPECT_EQ(p.origin.z, 0.0f);
    // 128 x 2^-7 = 1 and 64 x 2^-7 = 0.5, shared-exponent encoded.
    const Vector3f power = PHOTONMAP::decode_power(p.power);
    // Decoding adds half a mantissa step, so 1.0 comes back as 128.5 / 128 = 1.0039; the tolerance
    // of one whole step, 1 / 128, leaves room for that.
    EXPECT_NEAR(power.x, 1.0f, 1.0f / 128);
    EXPECT_NEAR(power.y, 0.5f, 1.0f / 128);
    EXPECT_NEAR(power.z, 0.0f, 1.0f / 128);
    // Polar index 128 of 256 is the equator, azimuth index 0 is phi = -pi: the normal is -x.
    const Vector3f& n = QV::MATH::from_packed_vector(p.normal);
    // The normal has been through a packed form, so it is compared with a tolerance and not
    // exactly.
    EXPECT_NEAR(n.x, -1.0f, 0.02f);
    EXPECT_NEAR(n.z, 0.0f, 0.02f);
    // Polar index 0 is +z whatever the azimuth, which packs as 0.
    EXPECT_EQ(p.direction, 0u);
    std::remove(path.c_str());
}

TEST(Photon_file, a_dark_record_and_an_empty_map_read_as_such)
{
    photon_files::File f;
    photon_files::Record dark;
    // This is the lowest exponent with the largest mantissas, so the record is not zero in the
    // file; it becomes black only because the power encoding has no room for values this small.
    dark.exponent = -128;
    dark.red = dark.green = dark.blue = 255; // 255 x 2^-136, below 2^-128
    f.global.records = {dark};
    f.has_caustic = true; // an empty caustic map
    const std::string path = write_file("photons_dark", f.bytes());
    std::vector<Photon_particle> photons;
    ASSERT_TRUE(PHOTONMAP::read(path.c_str(), PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, photons));
    ASSERT_EQ(photons.size(), 1u);
    for (int b = 0; b < 4; ++b)
        EXPECT_EQ(photons[0].power[b], 0u);
    // Five stale photons go in, so an empty result proves that a successful read replaces the
    // vector's content. A map that is present with no photons counts as success, unlike an absent
    // map, which fails with message 9 in the table below.
    photons.resize(5);
    ASSERT_TRUE(PHOTONMAP::read(path.c_str(), PHOTONMAP::ZR_PHOTON_MAP_CAUSTIC, photons));
    EXPECT_TRUE(photons.empty());
    std::remove(path.c_str());
}

TEST(Photon_file, the_magic_block_is_compared_on_its_first_four_bytes_only)
{
    photon_files::File f = two_photon_file();
    f.magic = "qvGIanything else at all here!";
    const std::string path = write_file("photons_magic", f.bytes());
    std::vector<Photon_particle> photons;
    EXPECT_TRUE(PHOTONMAP::read(path.c_str(), PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, photons));
    std::remove(path.c_str());
}

// One row of the failure table: how to make the bad file, which map to ask for, and the message
// number and text the reader must log. The bytes come from a function, so they are made when the
// row runs.
struct Corruption {
    const char* name;
    std::function<std::string()> bytes;
    PHOTONMAP::ZR_Photon_map_type type;
    int number;
    std::string text; // with "P" for the path
};

TEST(Photon_file, every_failure_is_logged_and_leaves_the_photons_unchanged)
{
    using photon_files::File;
    // Wraps a change to the file in a generator that starts from a fresh two-photon file on each
    // call, so no row sees another row's damage.
    const auto spoiled = [](std::function<void(File&)> spoil) {
        return [spoil]() {
            File f = two_photon_file();
            spoil(f);
            return f.bytes();
        };
    };
    const std::string good = two_photon_file().bytes();
    // The rows follow the reader's progress through the file, and the cut points follow its
    // layout: the magic block takes 32 bytes, the header ends at byte 88, the map info runs for 60
    // bytes to 148, and the array magic takes 4 more to 152. A cut at 88 + 60 + 2, for example,
    // leaves half of the array magic.
    const Corruption cases[] = {
        {"short magic", [] { return std::string("qvGI", 4); }, PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 4,
         "P: could not read photonmap file magic"},
        {"wrong magic", spoiled([](File& f) { f.magic = "qvXX"; }), PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 5,
         "P: wrong photonmap file magic"},
        {"short header", [good] { return good.substr(0, 60); }, PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 6,
         "P: could not photonmap file header"},
        {"wrong header magic", spoiled([](File& f) { f.header_magic = "qvPX"; }),
         PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 7, "P: wrong photonmap file header magic"},
        {"header version 1", spoiled([](File& f) { f.version = 1; }), PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 8,
         "P: unsupported photonmap file version 1"},
        {"no caustic map", [good] { return good; }, PHOTONMAP::ZR_PHOTON_MAP_CAUSTIC, 9,
         "P: caustic photonmap not found in file"},
        {"no global map", spoiled([](File& f) { f.has_global = false; f.has_caustic = true; }),
         PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 9, "P: global photonmap not found in file"},
        {"block past the end", [good] { return good.substr(0, 88); }, PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 11,
         "P: cannot read photon map info magic byte"},
        {"offset past the end",
         [good] {
             std::string b = good.substr(0, 88);
             // These two header bytes belong to the global map's offset. With them changed the
             // offset points far beyond the 88 bytes kept, which gives message 10; in the row
             // above the offset lands just at the end, so the seek works and the read after it
             // fails with 11.
             b[32 + 16] = static_cast<char>(0xF0);
             b[32 + 17] = static_cast<char>(0xFF);
             return b;
         },
         PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 10, "P: premature eof"},
        {"wrong info magic", spoiled([](File& f) { f.global.info_magic = "qvPX"; }),
         PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 12, "P: wrong photon map info magic byte"},
        {"short info", [good] { return good.substr(0, 88 + 30); }, PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 13,
         "P: cannot read photonmap info"},
        {"map version 2", spoiled([](File& f) { f.global.version = 2; }), PHOTONMAP::ZR_PHOTON_MAP_GLOBAL,
         14, "P: unsupported photonmap file version 2"},
        {"no array magic", [good] { return good.substr(0, 88 + 60 + 2); }, PHOTONMAP::ZR_PHOTON_MAP_GLOBAL,
         15, "P: cannot read photon array magic info"},
        {"wrong array magic", spoiled([](File& f) { f.global.array_magic = "qvPX"; }),
         PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 16, "P: wrong photon array magic info"},
        {"short array header", [good] { return good.substr(0, 88 + 64 + 10); },
         PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 17, "P: cannot read photon array header"},
        {"array shorter than its count", [good] { return good.substr(0, good.size() - 1); },
         PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 18, "P: cannot read photon array"},
        // Four thousand million records would ask for 80 GB: refused before allocating.
        {"count far past the file", spoiled([](File& f) { f.global.count = 0xFFFFFFFFll; }),
         PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, 18, "P: cannot read photon array"},
        {"position not finite",
         spoiled([](File& f) { f.global.records[1].y = std::nanf(""); }), PHOTONMAP::ZR_PHOTON_MAP_GLOBAL,
         19, "P: photon 1 has a position that is not finite"},
    };
    for (const Corruption& c : cases) {
        // A new capture for each row keeps the message count and the first entry free of earlier
        // rows.
        LOG::TESTING::Log_capture log(0xFFF);
        const std::string path = write_file("photons_bad", c.bytes());
        // Three photons differ from the two in the file, so a vector that was cleared or refilled
        // shows in its size, and the 42 shows whether an element was overwritten in place.
        std::vector<Photon_particle> photons(3);
        photons[2].position = Vector3f(42, 0, 0);
        EXPECT_FALSE(PHOTONMAP::read(path.c_str(), c.type, photons)) << c.name;
        ASSERT_EQ(photons.size(), 3u) << c.name;
        EXPECT_EQ(photons[2].position.x, 42.0f) << c.name;
        std::string expected = c.text;
        // Only the first capital P is replaced. Each text starts with the placeholder, so the
        // later words are left alone.
        expected.replace(expected.find('P'), 1, path);
        EXPECT_TRUE(log.has(expected)) << c.name << ":\n" << log.all_text();
        // This must stop the test on failure, because the lines below index the first entry.
        ASSERT_EQ(log.size(), 1u) << c.name << ":\n" << log.all_text();
        EXPECT_EQ(log.snapshot()[0].number, c.number) << c.name;
        EXPECT_EQ(log.snapshot()[0].module, int(SYSTEM::M_PMAP)) << c.name;
        std::remove(path.c_str());
    }
}

TEST(Photon_file, missing_files_and_fifos_are_not_opened)
{
    LOG::TESTING::Log_capture log(0xFFF);
    std::vector<Photon_particle> photons;
    const std::string missing = ::testing::TempDir() + "no_such_photon_file.pmap";
    EXPECT_FALSE(PHOTONMAP::read(missing.c_str(), PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, photons));
    EXPECT_TRUE(log.has("couldn't open photon map file " + missing));
    // A FIFO with no writer would block the open for good.
    const std::string fifo = ::testing::TempDir() + "photon_fifo_" + std::to_string(::getpid());
    // mkfifo fails if the path exists, hence the process id in the name and the removal at the
    // end.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(PHOTONMAP::read(fifo.c_str(), PHOTONMAP::ZR_PHOTON_MAP_GLOBAL, photons));
    EXPECT_TRUE(log.has("couldn't open photon map file " + fifo));
    std::remove(fifo.c_str());
}

TEST(Photon_file, read_zr_fills_the_element_without_building)
{
    const std::string path = write_file("photons_zr", two_photon_file().bytes());
    PHOTONMAP::Photon_map_element element;
    ASSERT_TRUE(element.read_zr(path.c_str(), PHOTONMAP::ZR_PHOTON_MAP_GLOBAL));
    EXPECT_EQ(element.get_particles().size(), 2u);
    // Reading fills only the particle list; the tree has no nodes until init() builds it from
    // those particles.
    EXPECT_EQ(element.get_map().bvh.node_count, 0u);
    element.init();
    EXPECT_GT(element.get_map().bvh.node_count, 0u);
    std::remove(path.c_str());
}

} // namespace
