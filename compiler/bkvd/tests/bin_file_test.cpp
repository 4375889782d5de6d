/*
 * Checks the stored format byte by byte, and how writer and reader behave when something goes
 * wrong. The fixture gives each test its own directory and a clock that stands still, so file
 * contents repeat exactly. write_sample() and read_sample() agree on one 28-byte body; several
 * tests damage or cut that file through contents() and write_contents(), then watch return values
 * and log lines. Others build their own bodies, down to object records written by hand, and the
 * last one starts and stops the module.
 */
#include "compiler/bkvd/bin_file.h"

#include "base/log/testing/log_capture.h"
#include "sched/time/time.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace QV {
namespace BKVD {
namespace {

typedef std::vector<unsigned char> Bytes;

// The pad is derived from this value, in seconds, so changing it is how a test gets another pad.
double s_clock = 1000.0;
double test_clock() { return s_clock; }

// A scratch directory per test, so that a test can see every file the writer leaves.
class Bin_file_test : public ::testing::Test {
protected:
    Bin_file_test()
    {
        char pattern[] = "/tmp/bkvd_test_XXXXXX";
        if (mkdtemp(pattern))
            dir = pattern;
        path = dir + "/unit.bkvd";
        TIME::set_time_of_day_source(&test_clock);
        s_clock = 1000.0;
    }
    ~Bin_file_test() override
    {
        TIME::set_time_of_day_source(nullptr);
        // rmdir removes only empty directories, so whatever a test left is deleted first.
        for (const std::string& name : files())
            std::remove((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }

    std::vector<std::string> files() const
    {
        // readdir promises no order, so comparing the result with a list is reliable only for a
        // single entry, as the tests here do.
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* entry = readdir(d))
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, ".."))
                    names.push_back(entry->d_name);
            closedir(d);
        }
        return names;
    }
    Bytes contents() const
    {
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
    void write_contents(const Bytes& bytes) const
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    // The sum the footer holds, with the pad taken off again.
    static SERIAL::u64 footer_sum(const Bytes& file)
    {
        // The pad starts with the body and runs on into the footer, so it has moved body + 8
        // places when it reaches the sum. For the 28-byte sample the eight sum bytes start at size
        // - 120 and use pad bytes 36 to 43.
        const size_t body = file.size() - 256;
        SERIAL::u64 sum = 0;
        for (int i = 0; i < 8; ++i) {
            const size_t at = file.size() - 120 + i;
            const unsigned char pad = file[64 + (body + 8 + i) % 64];
            sum |= static_cast<SERIAL::u64>(file[at] ^ pad) << (8 * i);
        }
        return sum;
    }
    void write_sample()
    {
        // The body is 4 + 4 + 8 bytes of numbers, an 8-byte length and 4 characters, 28 in all.
        // The characters start at body offset 24, which one of the damage cases relies on.
        Bin_file_serializer writer(path.c_str());
        ASSERT_TRUE(writer.write_header());
        writer.write(static_cast<SERIAL::u32>(0x01020304));
        writer.write(static_cast<SERIAL::i32>(-5));
        writer.write(2.75);
        writer.write("text");
        ASSERT_TRUE(writer.write_footer());
    }
    struct Sample {
        SERIAL::u32 a = 0;
        SERIAL::i32 b = 0;
        double c = 0;
        std::string d;
    };
    // Reads what write_sample wrote, into back when given; false for a refused header, else
    // the result of read_footer.
    bool read_sample(Sample* back = nullptr)
    {
        Bin_file_deserializer reader(path.c_str(), nullptr);
        if (!reader.read_header())
            return false;
        Sample values;
        // Order and types must match write_sample(), since the file records neither.
        reader.read(&values.a);
        reader.read(&values.b);
        reader.read(&values.c);
        reader.read(&values.d);
        if (back)
            *back = values;
        return reader.read_footer();
    }

    std::string dir;
    std::string path;
};

TEST_F(Bin_file_test, ValuesRoundTrip)
{
    write_sample();
    const Bytes file = contents();
    ASSERT_EQ(file.size(), 128u + 4 + 4 + 8 + 8 + 4 + 128);
    EXPECT_EQ(file[0], 0x57);
    EXPECT_EQ(file[1], 0xEA);
    EXPECT_EQ(file[2], 2);
    EXPECT_EQ(file[3], 0);
    // The lowest byte of 0x01020304 comes first, and the first body byte uses the first pad byte,
    // at offset 64 of the header.
    EXPECT_EQ(file[128] ^ file[64], 0x04) << "little-endian, padded";
    // 0x01020304 - 5 + 2 + the text's length plus one; the characters add nothing.
    EXPECT_EQ(footer_sum(file), 0x01020304u - 5 + 2 + 5);

    Sample back;
    EXPECT_TRUE(read_sample(&back));
    EXPECT_EQ(back.a, 0x01020304u);
    EXPECT_EQ(back.b, -5);
    EXPECT_EQ(back.c, 2.75);
    EXPECT_EQ(back.d, "text");
    EXPECT_EQ(files(), std::vector<std::string>{"unit.bkvd"}) << "no scratch file left";
}

TEST_F(Bin_file_test, EmptyBodyIsTwoFramesWithSumZero)
{
    {
        Bin_file_serializer writer(path.c_str());
        ASSERT_TRUE(writer.write_header());
        ASSERT_TRUE(writer.write_footer());
    }
    const Bytes file = contents();
    ASSERT_EQ(file.size(), 256u);
    // With an empty body the footer starts at the first pad byte.
    EXPECT_EQ(footer_sum(file), 0u);
    Bin_file_deserializer reader(path.c_str(), nullptr);
    ASSERT_TRUE(reader.read_header());
    EXPECT_TRUE(reader.read_footer());
}

TEST_F(Bin_file_test, SumValuesOfEveryKind)
{
    {
        Bin_file_serializer writer(path.c_str());
        ASSERT_TRUE(writer.write_header());
        // The two floats truncate to 2 and -2 and cancel; rounding the second down to -3 would
        // show in the total.
        writer.write(2.75f);
        writer.write(-2.75f);
        writer.write(static_cast<SERIAL::i8>(-1));
        writer.write(static_cast<SERIAL::u8>(0xFF));
        writer.write(static_cast<SERIAL::i16>(-2));
        writer.write(static_cast<SERIAL::u16>(0xFFFF));
        writer.write(true);
        writer.write(std::numeric_limits<double>::quiet_NaN());
        ASSERT_TRUE(writer.write_footer());
    }
    // Apart from the NaN's 2^63 the terms come to 65788. The i8 counts as -1 and the u8 as 255,
    // though both are stored as 0xFF.
    const SERIAL::u64 expected = 2 - 2 - 1 + 0xFF - 2 + 0xFFFF + 1 + 0x8000000000000000ull;
    EXPECT_EQ(footer_sum(contents()), expected);
}

TEST_F(Bin_file_test, DamagedFilesAreRefusedWithTheirMessage)
{
    write_sample();
    const Bytes file = contents();
    const size_t footer = file.size() - 128;
    // Each case flips bits in one byte of a good file. The pad is an exclusive or, so flipping a
    // stored bit flips the same bit of the plain value: the integer's low byte 0x04 becomes 0x14
    // and the sum read grows by 16. The text character passes because characters do not enter the
    // sum, and header byte 10 because the reader does not check it. A null text means that no log
    // line is expected.
    struct Case {
        const char* what;
        size_t offset;
        unsigned char flip;
        bool header_ok;
        bool footer_ok;
        int severity;
        int number;
        const char* text;
    } cases[] = {
        {"magic", 0, 0x10, false, false, LOG::SEV_ERROR, 1, "Magic number does not match."},
        {"major version", 2, 0x01, false, false, LOG::SEV_ERROR, 2,
         "Major version does not match."},
        {"minor version 1", 3, 0x01, false, false, LOG::SEV_WARNING, 1,
         "Minor version of file is greater than that of importer."},
        {"integer bit", 128, 0x10, true, false, LOG::SEV_ERROR, 6, "File is corrupted."},
        {"text character", 128 + 24, 0x01, true, true, 0, 0, nullptr},
        {"footer magic", footer, 0x10, true, false, LOG::SEV_ERROR, 3, "File is corrupted."},
        {"footer major", footer + 2, 0x01, true, false, LOG::SEV_ERROR, 4, "File is corrupted."},
        {"footer minor", footer + 3, 0x01, true, false, LOG::SEV_ERROR, 5, "File is corrupted."},
        {"footer sum", footer + 8, 0x01, true, false, LOG::SEV_ERROR, 6, "File is corrupted."},
        {"reserved header byte", 10, 0xFF, true, true, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        Bytes damaged = file;
        damaged[c.offset] ^= c.flip;
        write_contents(damaged);
        // A fresh capture per case, so the count below covers that case alone.
        LOG::TESTING::Log_capture log(0xFFF);
        log.only_modules({SYSTEM::M_BKVD});
        Bin_file_deserializer reader(path.c_str(), nullptr);
        EXPECT_EQ(reader.read_header(), c.header_ok) << c.what;
        if (c.header_ok) {
            // The whole body must be read before read_footer(), which takes the footer from
            // wherever reading stopped.
            SERIAL::u32 a = 0;
            SERIAL::i32 b = 0;
            double v = 0;
            std::string d;
            reader.read(&a);
            reader.read(&b);
            reader.read(&v);
            reader.read(&d);
            EXPECT_EQ(reader.read_footer(), c.footer_ok) << c.what;
        }
        if (!c.text) {
            EXPECT_TRUE(log.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(log.size(), 1u) << c.what;
        const LOG::TESTING::Log_line line = log.snapshot()[0];
        EXPECT_EQ(line.text, c.text) << c.what;
        EXPECT_EQ(line.severity, c.severity) << c.what;
        EXPECT_EQ(line.category, LOG::ILogger::COMP) << c.what;
        EXPECT_EQ(line.number, c.number) << c.what;
    }
}

TEST_F(Bin_file_test, ReadsStopAtTheFooter)
{
    write_sample();
    Bin_file_deserializer reader(path.c_str(), nullptr);
    ASSERT_TRUE(reader.read_header());
    // The file has 284 bytes, and header and footer take 128 each, which leaves 28.
    EXPECT_TRUE(reader.can_read(28));
    EXPECT_FALSE(reader.can_read(29));
    std::vector<char> body(28);
    reader.read(body.data(), body.size());
    // Starts at 7 so that the 0 afterwards proves the refused read cleared it.
    SERIAL::u8 extra = 7;
    reader.read(&extra);
    EXPECT_EQ(extra, 0);
    EXPECT_FALSE(reader.is_valid());
    // The footer itself is intact; the failed read alone makes this false.
    EXPECT_FALSE(reader.read_footer());
}

TEST_F(Bin_file_test, ShortAndMissingFilesFailWithoutAMessage)
{
    LOG::TESTING::Log_capture log(0xFFF);
    log.only_modules({SYSTEM::M_BKVD});
    write_sample();
    const Bytes file = contents();
    write_contents(Bytes(file.begin(), file.begin() + 100));
    Bin_file_deserializer short_header(path.c_str(), nullptr);
    EXPECT_FALSE(short_header.read_header());

    // A whole header and nothing after it: the body and the footer are missing.
    write_contents(Bytes(file.begin(), file.begin() + 128));
    EXPECT_FALSE(read_sample());
    // One byte short: the reader still reserves 128 bytes for a footer, so only 27 are left for
    // the body and the text cannot be read whole.
    write_contents(Bytes(file.begin(), file.end() - 1));
    EXPECT_FALSE(read_sample());

    // The path string is a temporary; the reader keeps its own copy.
    Bin_file_deserializer missing((dir + "/none.bkvd").c_str(), nullptr);
    EXPECT_FALSE(missing.read_header());
    EXPECT_FALSE(missing.read_footer());
    EXPECT_TRUE(log.empty()) << log.all_text();
}

TEST_F(Bin_file_test, FailedWritesLeaveTheExistingFile)
{
    write_sample();
    const Bytes before = contents();

    // Nothing reaches the target while the unit is written, and a writer that never gets to
    // its footer (an error on the way, a caller that gives up) leaves it alone.
    {
        Bin_file_serializer writer(path.c_str());
        ASSERT_TRUE(writer.write_header());
        writer.write(static_cast<SERIAL::u64>(42));
        // Compared while the writer is still open: its bytes go to the scratch file beside the
        // target.
        EXPECT_EQ(contents(), before);
    }
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(files(), std::vector<std::string>{"unit.bkvd"});

    // A target that cannot be replaced: a directory of that name.
    const std::string blocked = dir + "/blocked.bkvd";
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    {
        Bin_file_serializer writer(blocked.c_str());
        ASSERT_TRUE(writer.write_header());
        writer.write(static_cast<SERIAL::u64>(42));
        // Everything up to the rename succeeds, since the scratch file lies beside the directory
        // and not in it; rename() cannot put a plain file over a directory.
        EXPECT_FALSE(writer.write_footer());
    }
    rmdir(blocked.c_str());
    EXPECT_EQ(files(), std::vector<std::string>{"unit.bkvd"}) << "scratch file removed";

    Bin_file_serializer unwritable((dir + "/no-such-dir/x.bkvd").c_str());
    EXPECT_FALSE(unwritable.write_header());
    EXPECT_FALSE(unwritable.write_footer());
    // Without write_header() the footer call must refuse and must not rename anything over the
    // good file.
    Bin_file_serializer never_opened(path.c_str());
    EXPECT_FALSE(never_opened.write_footer());
    EXPECT_EQ(contents(), before);
}

TEST_F(Bin_file_test, StoredFilesGetTheUsualPermissions)
{
    // A mask other than the fallback 022, so that the expected 0640, which is 0666 without 027,
    // shows that the real mask was used. mkstemp alone would leave 0600.
    const mode_t old = umask(027);
    write_sample();
    // The mask belongs to the whole process, so it is restored before an assertion can leave the
    // test.
    umask(old);
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u) << "not the scratch file's private mode";
}

TEST_F(Bin_file_test, ThePadFollowsTheSecondAndRunsOnAcrossWrites)
{
    const auto write_values = [this](double clock) {
        s_clock = clock;
        Bin_file_serializer writer(path.c_str());
        // EXPECT is used because ASSERT returns without a value, and this lambda returns the
        // file's bytes.
        EXPECT_TRUE(writer.write_header());
        // 100 bytes in writes of 3 and 1: the pad must wrap at 64 across them.
        for (int i = 0; i < 25; ++i) {
            // The count of 3 takes in the terminating zero, and bytes written this way carry no
            // length.
            writer.write("ab", 3);
            writer.write(static_cast<SERIAL::u8>(i));
        }
        EXPECT_TRUE(writer.write_footer());
        return contents();
    };
    // 1000.2 and 1000.9 fall in the same second and must give the same file; 1001.0 must give
    // another pad.
    const Bytes first = write_values(1000.2);
    const Bytes same_second = write_values(1000.9);
    const Bytes later = write_values(1001.0);
    EXPECT_EQ(first, same_second);
    ASSERT_EQ(later.size(), first.size());
    EXPECT_NE(Bytes(first.begin() + 64, first.begin() + 128),
              Bytes(later.begin() + 64, later.begin() + 128));
    for (size_t i = 0; i < 100; ++i) {
        const unsigned char pad = first[64 + i % 64];
        // Each group of four holds 'a', 'b', zero and the counter. Byte 67 lies past the wrap: it
        // is counter 16 under pad byte 3.
        const unsigned char plain = i % 4 == 3 ? static_cast<unsigned char>(i / 4)
                                               : static_cast<unsigned char>("ab"[i % 4]);
        ASSERT_EQ(first[128 + i] ^ pad, plain) << "byte " << i;
        // Two pads can agree in a byte by chance, so only positions where they differ are
        // compared.
        if (first[64 + i % 64] != later[64 + i % 64]) {
            EXPECT_NE(first[128 + i], later[128 + i]) << "byte " << i;
        }
    }
}

// A class the reader does not know, and one it knows whose body is cut short.
class Probe : public SERIAL::Serializable {
public:
    static const SERIAL::u32 ID = 0x50524F42;
    SERIAL::u32 get_class_id() const override { return ID; }
    const SERIAL::Serializable* serialize(SERIAL::Serializer* s) const override
    {
        // Must write the same type that deserialize() reads, here 8 bytes.
        s->write(value);
        return this + 1;
    }
    SERIAL::Serializable* deserialize(SERIAL::Deserializer* d) override
    {
        d->read(&value);
        return this + 1;
    }
    SERIAL::u64 value = 0;
};

// Makes a new object on each call; the test that gets it back from the reader deletes it.
SERIAL::Serializable* make_probe() { return new Probe; }

TEST_F(Bin_file_test, ObjectsAreRecreatedByClassId)
{
    SERIAL::Deserialization_manager* manager = SERIAL::Deserialization_manager::create();
    manager->register_class(Probe::ID, &make_probe);
    Probe probe;
    probe.value = 77;
    {
        Bin_file_serializer writer(path.c_str());
        ASSERT_TRUE(writer.write_header());
        writer.serialize(&probe, false);
        ASSERT_TRUE(writer.write_footer());
    }
    {
        Bin_file_deserializer reader(path.c_str(), manager);
        ASSERT_TRUE(reader.read_header());
        SERIAL::Serializable* back = reader.deserialize();
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(static_cast<Probe*>(back)->value, 77u);
        delete back;
        EXPECT_TRUE(reader.read_footer());
    }
    // Identity 1 and a class id nobody registered.
    {
        Bin_file_serializer writer(path.c_str());
        ASSERT_TRUE(writer.write_header());
        // Builds by hand the record that an object is read from: an 8-byte identity, a 4-byte
        // class id, then the object's own data.
        writer.write(static_cast<SERIAL::u64>(1));
        writer.write(static_cast<SERIAL::u32>(0x12345678));
        writer.write(static_cast<SERIAL::u64>(5));
        ASSERT_TRUE(writer.write_footer());
    }
    {
        Bin_file_deserializer reader(path.c_str(), manager);
        ASSERT_TRUE(reader.read_header());
        EXPECT_EQ(reader.deserialize(), nullptr);
        EXPECT_NE(reader.get_error().find("unknown class id"), std::string::npos);
        // The unknown id has already made the reader invalid, so the footer is refused although
        // the file is whole.
        EXPECT_FALSE(reader.read_footer());
    }
    // A known class whose body ends early: the half-read object is not handed out.
    {
        Bin_file_serializer writer(path.c_str());
        ASSERT_TRUE(writer.write_header());
        writer.write(static_cast<SERIAL::u64>(1));
        writer.write(Probe::ID);
        // Four bytes where Probe reads eight: the read would run into the footer, so can_read()
        // refuses it.
        writer.write(static_cast<SERIAL::u32>(5));
        ASSERT_TRUE(writer.write_footer());
    }
    {
        Bin_file_deserializer reader(path.c_str(), manager);
        ASSERT_TRUE(reader.read_header());
        EXPECT_EQ(reader.deserialize(), nullptr);
    }
    // Released last, after the readers that were given it are gone.
    SERIAL::Deserialization_manager::release(manager);
}

TEST_F(Bin_file_test, ModuleStartsOnceAndStops)
{
    EXPECT_TRUE(Mod_bin_file::init());
    ASSERT_NE(mod_bin_file, nullptr);
    EXPECT_EQ(mod_bin_file->get_status(), 1);
    EXPECT_EQ(mod_bin_file->get_id(), SYSTEM::M_BKVD);
    Mod_bin_file* first = mod_bin_file;
    // A second init() must keep the same module, so that pointers already taken stay good.
    EXPECT_TRUE(Mod_bin_file::init());
    EXPECT_EQ(mod_bin_file, first);
    Mod_bin_file::exit();
    EXPECT_EQ(mod_bin_file, nullptr);
    // Stopping again with the pointer already null must do nothing.
    Mod_bin_file::exit();
}

} // namespace
} // namespace BKVD
} // namespace QV
