/*
 * Checks how a light profile is read from IES text, resampled to a grid and looked up, and what is
 * logged when the text is bad. A test usually edits an Ies_file, turns it into text and hands that
 * to load, which writes it into a directory of the test's own and builds the profile from the
 * path. The fixture installs m_target in the logger beforehand, so the codes raised during
 * construction can be compared right after it. Codes gather until clear_codes is called, so loops
 * that expect messages clear them before each load. Failed reads show as a profile without a grid,
 * which expect_dummy recognises.
 */
#include "base/math/ies.h"

#include "base/log/testing/log_capture.h"
#include "base/path/path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using QV::VSDK::IVesk_light_profile_impl;

const float kPi = 3.14159265f;
const float kDeg = kPi / 180.0f;

// The IES reader's messages by message code. The logger hands a message over line by line,
// and the lines of one message share its code; they are joined back here. Clearing the codes
// keeps the texts, which the failure messages show.
class Message_log : public QV::LOG::TESTING::Recording_target {
public:
    // The codes of the messages since the last clear_codes.
    std::vector<int> codes() const
    {
        std::vector<int> out;
        for (const Message& message : messages_from(m_codes_from))
            out.push_back(message.code);
        return out;
    }
    // The texts of the messages since the last clear_texts.
    std::vector<std::string> texts() const
    {
        std::vector<std::string> out;
        for (const Message& message : messages_from(m_texts_from))
            out.push_back(message.text);
        return out;
    }
    void clear_codes()
    {
        // Nothing is erased from the recording; only the starting index moves. The index is also
        // remembered as a boundary, because texts may still start further back and must not join a
        // line from before the clear to one after it that has the same code.
        m_codes_from = size();
        m_code_clears.push_back(m_codes_from);
    }
    void clear_texts() { m_texts_from = size(); }

private:
    struct Message {
        int code;
        std::string text;
    };
    // A line continues the message before it when it shares its code, unless the codes were
    // cleared in between.
    std::vector<Message> messages_from(size_t first) const
    {
        // Works on one copy of the recorded lines, so that the indices stay valid for the whole
        // loop.
        const std::vector<QV::LOG::TESTING::Log_line> all = snapshot();
        std::vector<Message> out;
        for (size_t i = first; i < all.size(); ++i) {
            // Without this check, two cases of a loop that raise the same code would melt into one
            // message in texts().
            const bool cleared_here = std::find(m_code_clears.begin(), m_code_clears.end(), i) !=
                                      m_code_clears.end();
            // A non-empty out means that i is greater than first, so all[i - 1] exists. Two
            // separate messages with the same code and no clear between them also become one, so a
            // code list in a test cannot show such a repeat.
            if (!out.empty() && !cleared_here && all[i - 1].code == all[i].code)
                out.back().text += "\n" + all[i].text;
            else
                out.push_back({all[i].code, all[i].text});
        }
        return out;
    }

    size_t m_codes_from = 0;
    size_t m_texts_from = 0;
    // Indices into the recorded lines, in rising order, at which a new message must begin.
    std::vector<size_t> m_code_clears;
};

// Message code of module MAIN, category io.
int error_code(int number) { return number + 10 * 10000 + 1 * 1000; }
// Number 3 gives 102003 here, while error_code(3) gives 101003: the thousands digit alone tells a
// warning from an error of the same number.
int warning_code(int number) { return number + 10 * 10000 + 2 * 1000; }

// An empty vector gives an empty string, so text() still writes a line break for an empty group
// and the line count of the file stays the same.
std::string join(const std::vector<float>& values)
{
    std::ostringstream out;
    for (size_t k = 0; k < values.size(); ++k)
        out << (k ? " " : "") << values[k];
    return out.str();
}

// The text of an IES file, built from its parts.
struct Ies_file {
    std::string header = "IESNA:LM-63-1995\n[TEST] profile\n[MANUFAC] nobody\n";
    std::string tilt = "TILT=NONE\n";
    // The first two of the ten lamp values; text() adds the multiplier, the two counts, type,
    // units and three dimensions.
    std::string lamp_prefix = "1 1000";
    float multiplier = 1.0f;
    int type = 1;
    int units = 1;
    // The first value scales the candela values; the second one does so only in formats older than
    // 1995, as the tests of the two factors show.
    std::string additional = "1 1 100";
    std::vector<float> vertical = {0, 45, 90};
    std::vector<float> horizontal = {0, 90, 180, 270, 360};
    // One row for each horizontal angle with one value for each vertical angle. The counts in the
    // text come from the angle vectors, so a test that changes those must set matching rows
    // itself.
    std::vector<std::vector<float>> candela;
    std::string trailer;

    Ies_file()
    {
        // Row 0 is 100 50 10 and row 4 is 140 90 14, so the largest value is 140. All rows differ,
        // which lets the tests notice a mirrored or swapped index.
        for (size_t i = 0; i < horizontal.size(); ++i)
            candela.push_back({100.0f + 10 * i, 50.0f + 10 * i, 10.0f + i});
    }

    std::string text() const
    {
        std::ostringstream out;
        // Each group starts on a line of its own, since the reader does not accept two groups that
        // share a line.
        out << header << tilt << lamp_prefix << " " << multiplier << " " << vertical.size() << " "
            << horizontal.size() << " " << type << " " << units << " 0.5 0.5 0.2\n"
            << additional << "\n"
            << join(vertical) << "\n"
            << join(horizontal) << "\n";
        for (const std::vector<float>& row : candela)
            out << join(row) << "\n";
        out << trailer;
        return out.str();
    }
};

class Ies_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The target has to be in place before any profile is built, because the messages are
        // raised inside the constructor.
        m_installed.emplace(m_target, QV::LOG::TESTING::KEEP_MASK,
                            QV::LOG::TESTING::Logger_end::STOP);
        ASSERT_TRUE(m_installed->running());
        // Process id and test name together keep test processes that run side by side out of each
        // other's files.
        m_dir = std::string(VESK_TEST_BINARY_DIR) + "/ies_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::string command = "mkdir -p '" + m_dir + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    void TearDown() override
    {
        // Takes the target out of the logger while m_target, which it refers to, is still alive.
        m_installed.reset();
        std::string command = "rm -rf '" + m_dir + "'";
        std::system(command.c_str());
    }

    std::string write(const std::string& name, const std::string& text)
    {
        const std::string path = m_dir + "/" + name;
        // The temporary stream is closed at the end of the statement, so the text is complete on
        // disk before a reader opens the path. Binary mode keeps line breaks and carriage returns
        // exactly as the test wrote them.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Each call overwrites the same profile.ies. A resolution of 0 takes the number of angles in
    // the file, so the default Ies_file gives 5 x 3. The caller owns one reference and gives it
    // back with release().
    IVesk_light_profile_impl* load(const std::string& text, unsigned flags = 0,
                                   unsigned degree = 1, unsigned rx = 0, unsigned ry = 0)
    {
        const std::string path = write("profile.ies", text);
        return new IVesk_light_profile_impl(path.c_str(), flags, degree, rx, ry);
    }

    // Looks only at codes since the last clear_codes and ignores their order; tests that care
    // about order compare the whole list.
    bool logged(int code) const
    {
        for (int c : m_target.codes())
            if (c == code)
                return true;
        return false;
    }
    // Unlike logged, this still includes messages from before a clear_codes, so a failure inside a
    // loop also shows what the earlier cases raised.
    std::string all_messages() const
    {
        std::string all;
        for (const std::string& t : m_target.texts())
            all += t + "\n";
        return all;
    }

    // The resolution is left out on purpose: a failed read reports 0 x 0, whereas a profile
    // refused for its symmetry or degree keeps the resolution it had already worked out.
    void expect_dummy(IVesk_light_profile_impl* profile)
    {
        EXPECT_EQ(profile->get_photometric_grid(), nullptr);
        EXPECT_EQ(profile->get_max_candela(), 0.0f);
        for (float h : {0.0f, 1.0f, 3.0f})
            for (float v : {0.5f, 2.0f, 3.0f})
                EXPECT_EQ(profile->lookup(h, v, true), 0.0f);
    }

    // Declared before m_installed, so it is destroyed after it even when TearDown does not get to
    // run.
    Message_log m_target;
    std::optional<QV::LOG::TESTING::Installed_target> m_installed;
    std::string m_dir;
};

// The grid stores all vertical samples of one horizontal angle together, so in a 5 x 3 grid sample
// (4, 2) is element 4 * 3 + 2 = 14. The profile must have a grid, and i and j are not checked.
float grid_at(IVesk_light_profile_impl* profile, unsigned i, unsigned j)
{
    unsigned rx = 0, ry = 0;
    profile->get_grid_resolution(rx, ry);
    return profile->get_photometric_grid()[i * ry + j];
}

TEST_F(Ies_test, TypeCFullCircleGridIsTheMirroredNormalisedTable)
{
    Ies_file file;
    file.multiplier = 2.0f;
    file.additional = "0.5 3 100"; // 1995: the ballast-lamp factor is not used
    IVesk_light_profile_impl* profile = load(file.text());
    EXPECT_TRUE(m_target.codes().empty()) << all_messages();

    unsigned rx = 0, ry = 0;
    profile->get_grid_resolution(rx, ry);
    ASSERT_EQ(rx, 5u);
    ASSERT_EQ(ry, 3u);
    ASSERT_NE(profile->get_photometric_grid(), nullptr);
    // The factors cancel out, so the candela values keep their file size: row 4 starts with 140.
    // Sample (0, 0) is then candela[4][2] / 140 = 14 / 140 = 0.1.
    const float largest = 140.0f; // file value times P = 2 x 0.5
    EXPECT_NEAR(profile->get_max_candela(), largest, 1e-3);
    for (unsigned i = 0; i < rx; ++i)
        for (unsigned j = 0; j < ry; ++j)
            EXPECT_NEAR(grid_at(profile, i, j), file.candela[4 - i][2 - j] / largest, 1e-5)
                << i << " " << j;

    float hmin, hmax, vmin, vmax;
    profile->get_range(hmin, hmax, vmin, vmax);
    EXPECT_NEAR(hmin, 0.0f, 1e-6);
    EXPECT_NEAR(hmax, 2.0f * kPi, 1e-5);
    // The vertical axis is turned round: file angle a lies at pi - a. File angle 90 is therefore
    // the start at pi / 2, and file angle 0 the end at pi.
    EXPECT_NEAR(vmin, kPi / 2.0f, 1e-5);
    EXPECT_NEAR(vmax, kPi, 1e-5);
    profile->release();
}

TEST_F(Ies_test, OlderFormatsUseTheBallastLampFactor)
{
    struct Case {
        std::string header;
        float max_candela;
    };
    // With a ballast factor of 0.5 and a ballast-lamp factor of 3, the 1995 header gives 70 and
    // the others 210. The last case shows that blanks before the format name do not matter, though
    // a wrongly read header would also count as 1986 here and give the same 210.
    const Case cases[] = {
        {"IESNA:LM-63-1995\n", 140.0f * 0.5f},
        {"IESNA91\n[TEST] x\n", 140.0f * 0.5f * 3.0f},
        {"[TEST] a 1986 file has no format line\n", 140.0f * 0.5f * 3.0f},
        {"  IESNA91\n", 140.0f * 0.5f * 3.0f},
    };
    for (const Case& c : cases) {
        Ies_file file;
        file.header = c.header;
        file.additional = "0.5 3 100";
        IVesk_light_profile_impl* profile = load(file.text());
        EXPECT_NEAR(profile->get_max_candela(), c.max_candela, 1e-3) << c.header;
        // The factors change only the maximum. The grid is divided by that maximum, so this sample
        // stays at 0.1 in every case.
        EXPECT_NEAR(grid_at(profile, 0, 0), 14.0f / 140.0f, 1e-5) << c.header;
        profile->release();
    }
    EXPECT_TRUE(m_target.codes().empty()) << all_messages();
}

TEST_F(Ies_test, KeepingTheOrientationSkipsTheMirror)
{
    Ies_file file;
    IVesk_light_profile_impl* profile = load(file.text(), IVesk_light_profile_impl::FLAG_KEEP_ORIENTATION);
    // Only the horizontal order differs from the default: sample i now reads row i instead of row
    // 4 - i. The vertical index is still reversed, so (0, 0) is 10 / 140.
    for (unsigned i = 0; i < 5; ++i)
        for (unsigned j = 0; j < 3; ++j)
            EXPECT_NEAR(grid_at(profile, i, j), file.candela[i][2 - j] / 140.0f, 1e-5) << i;
    profile->release();
}

TEST_F(Ies_test, LookupBetweenSamplesAndScaling)
{
    Ies_file file;
    IVesk_light_profile_impl* profile = load(file.text());
    // At a sample: vertical sample 1 lies at 3 pi / 4 (file angle 45).
    EXPECT_NEAR(profile->lookup(0.0f, 0.75f * kPi, true), grid_at(profile, 0, 1), 1e-5);
    // Without normalising, the lookup multiplies by the largest candela value, which brings back
    // the file's own 90 from row 4.
    EXPECT_NEAR(profile->lookup(0.0f, 0.75f * kPi, false), grid_at(profile, 0, 1) * 140.0f, 1e-3);
    // Half way between horizontal samples 1 and 2 and vertical samples 1 and 2.
    const float expected = 0.25f * (grid_at(profile, 1, 1) + grid_at(profile, 1, 2) +
                                    grid_at(profile, 2, 1) + grid_at(profile, 2, 2));
    // The four samples are 80, 130, 70 and 120 over 140, so the mean is 100 / 140, about 0.714.
    EXPECT_NEAR(profile->lookup(0.75f * kPi, 0.875f * kPi, true), expected, 1e-5);
    // Whole turns do not matter.
    EXPECT_NEAR(profile->lookup(0.75f * kPi + 4.0f * kPi, 0.875f * kPi, true), expected, 1e-4);
    // Adding or removing turns costs float precision, hence a tolerance ten times wider than for
    // the plain angle.
    EXPECT_NEAR(profile->lookup(0.75f * kPi - 2.0f * kPi, 0.875f * kPi, true), expected, 1e-4);
    profile->release();
}

// The samples run from pi / 2 to pi. The start itself counts as outside, so the valid range is
// open at its lower end. Comparing for exact equality makes sure that nothing is interpolated or
// extended beyond the samples.
TEST_F(Ies_test, LookupOutsideTheSamplesGivesZero)
{
    Ies_file file;
    IVesk_light_profile_impl* profile = load(file.text());
    // Exactly the vertical start: j = 0.
    EXPECT_EQ(profile->lookup(0.3f, kPi / 2.0f, true), 0.0f);
    // Below the vertical start and beyond the last vertical sample.
    EXPECT_EQ(profile->lookup(0.3f, 0.1f, true), 0.0f);
    EXPECT_EQ(profile->lookup(0.3f, kPi + 0.2f, true), 0.0f);
    // Not a number.
    EXPECT_EQ(profile->lookup(NAN, 0.8f * kPi, true), 0.0f);
    // An infinite angle must be caught before it is turned into an index, since converting such a
    // float to an integer is undefined.
    EXPECT_EQ(profile->lookup(0.3f, INFINITY, true), 0.0f);
    profile->release();
}

TEST_F(Ies_test, LastHorizontalIntervalGivesZero)
{
    // A type B profile covers half a circle: from 3 pi / 2 over 0 to pi / 2.
    Ies_file file;
    // Three samples a quarter turn apart lie at 3 pi / 2, 0 and pi / 2. Measured from the start,
    // 1.6 pi is 0.2 steps in and 0.4 pi is 1.8 steps in, both between samples, while 1.2 pi is 3.4
    // steps in and has no sample after it.
    file.type = 2;
    file.vertical = {-90, 0, 90};
    file.horizontal = {-90, 0, 90};
    file.candela = {{10, 100, 10}, {20, 120, 20}, {10, 90, 10}};
    IVesk_light_profile_impl* profile = load(file.text());
    EXPECT_NEAR(profile->get_horizontal_start(), 1.5f * kPi, 1e-5);
    const float v = 0.4f * kPi;
    EXPECT_NE(profile->lookup(1.6f * kPi, v, true), 0.0f);
    EXPECT_NE(profile->lookup(0.4f * kPi, v, true), 0.0f);
    // From the last sample (pi / 2) on round to the start.
    EXPECT_EQ(profile->lookup(0.5f * kPi + 0.01f, v, true), 0.0f);
    EXPECT_EQ(profile->lookup(1.2f * kPi, v, true), 0.0f);
    profile->release();
}

TEST_F(Ies_test, SingleHorizontalAngleIsTheSameInEveryDirection)
{
    Ies_file file;
    file.horizontal = {0};
    file.candela = {{100, 60, 20}};
    IVesk_light_profile_impl* profile = load(file.text(), 0, 1, 9, 5);
    EXPECT_TRUE(m_target.codes().empty()) << all_messages();
    const float v = 0.7f * kPi;
    const float reference = profile->lookup(0.1f, v, true);
    // Without this check a lookup that gave zero everywhere would pass the comparison below.
    EXPECT_GT(reference, 0.0f);
    for (float h : {0.0f, 0.5f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 5.4f})
        EXPECT_NEAR(profile->lookup(h, v, true), reference, 1e-5) << h;
    profile->release();
}

TEST_F(Ies_test, QuarterSymmetryCoversTheFullCircle)
{
    Ies_file file;
    file.horizontal = {0, 45, 90};
    file.candela = {{100, 60, 20}, {80, 50, 10}, {40, 30, 5}};
    // Nine samples over the full circle are 45 degrees apart, so each falls on a file angle or on
    // the mirror image of one, and no interpolation blurs the comparison.
    IVesk_light_profile_impl* profile = load(file.text(), 0, 1, 9, 3);
    EXPECT_TRUE(m_target.codes().empty()) << all_messages();
    float hmin, hmax, vmin, vmax;
    profile->get_range(hmin, hmax, vmin, vmax);
    EXPECT_NEAR(hmin, 0.0f, 1e-6);
    EXPECT_NEAR(hmax, 2.0f * kPi, 1e-5);
    for (float v : {0.6f * kPi, 0.8f * kPi, 0.95f * kPi}) {
        EXPECT_NEAR(profile->lookup(90 * kDeg, v, true), profile->lookup(270 * kDeg, v, true), 1e-5);
        // The angle is kept 0.01 short of 315 degrees, about 1.3 percent of a step towards 270.
        // The rows there differ by at most 40 of 100, so the result moves by about 0.005 at most,
        // which the wider tolerance allows.
        EXPECT_NEAR(profile->lookup(45 * kDeg, v, true), profile->lookup(315 * kDeg - 0.01f, v, true),
                    2e-2);
        EXPECT_NEAR(profile->lookup(45 * kDeg, v, true), profile->lookup(135 * kDeg, v, true), 1e-5);
    }
    profile->release();
}

TEST_F(Ies_test, HalfSymmetryMirrorsAboutTheZeroPlane)
{
    Ies_file file;
    file.horizontal = {0, 90, 180};
    file.candela = {{100, 60, 20}, {80, 50, 10}, {40, 30, 5}};
    IVesk_light_profile_impl* profile = load(file.text(), 0, 1, 9, 3);
    EXPECT_TRUE(m_target.codes().empty()) << all_messages();
    const float v = 0.8f * kPi;
    EXPECT_NEAR(profile->lookup(90 * kDeg, v, true), profile->lookup(270 * kDeg, v, true), 1e-5);
    // The opposite directions come from rows 100 60 20 and 40 30 5. If they agreed, the half
    // circle would have been folded like a quarter.
    EXPECT_NE(profile->lookup(0.0f, v, true), profile->lookup(180 * kDeg, v, true));
    profile->release();
}

TEST_F(Ies_test, TypeBProfiles)
{
    struct Case {
        std::vector<float> horizontal;
        unsigned flags;
        float max_candela;
    };
    const Case cases[] = {
        {{-90, 0, 90}, 0, 120.0f},
        // Mirrored to -90 .. 90 and sampled at the three file angles' count: -90, 0, 90.
        {{0, 45, 90}, 0, 100.0f},
        {{-90, 0, 90}, IVesk_light_profile_impl::FLAG_TYPE_B_TURN, 120.0f},
        {{-90, 0, 90}, IVesk_light_profile_impl::FLAG_KEEP_ORIENTATION, 120.0f},
    };
    for (const Case& c : cases) {
        Ies_file file;
        file.type = 2;
        file.vertical = {-90, 0, 90};
        file.horizontal = c.horizontal;
        file.candela = {{10, 100, 10}, {20, 120, 20}, {10, 90, 10}};
        IVesk_light_profile_impl* profile = load(file.text(), c.flags, 1, 0, 0);
        EXPECT_TRUE(m_target.codes().empty()) << all_messages();
        ASSERT_NE(profile->get_photometric_grid(), nullptr);
        // The maximum is that of the resampled grid and not of the file's table. In the mirrored
        // case the row with 120 belongs to 45 degrees, which lies between the samples at 0 and 90,
        // so 100 is the largest value left.
        EXPECT_NEAR(profile->get_max_candela(), c.max_candela, 1e-3);
        float hmin, hmax, vmin, vmax;
        profile->get_range(hmin, hmax, vmin, vmax);
        EXPECT_NEAR(vmin, 0.0f, 1e-6);
        EXPECT_NEAR(vmax, kPi, 1e-5);
        EXPECT_GE(hmin, 0.0f);
        // A start at -90 degrees is reported as 3 pi / 2, because the horizontal start is always
        // brought into one turn from 0 up to, but not including, 2 pi.
        EXPECT_LT(hmin, 2.0f * kPi);
        profile->release();
    }
}

TEST_F(Ies_test, TypeBMirroredHalfIsSymmetric)
{
    Ies_file file;
    file.type = 2;
    file.vertical = {-90, 0, 90};
    file.horizontal = {0, 45, 90};
    file.candela = {{10, 100, 10}, {20, 120, 20}, {5, 90, 5}};
    IVesk_light_profile_impl* profile = load(file.text(), IVesk_light_profile_impl::FLAG_KEEP_ORIENTATION, 1, 5, 3);
    // Samples -90, -45, 0, 45, 90: mirrored pairs agree.
    EXPECT_NEAR(grid_at(profile, 0, 1), grid_at(profile, 4, 1), 1e-5);
    EXPECT_NEAR(grid_at(profile, 1, 1), grid_at(profile, 3, 1), 1e-5);
    // With five samples the 45 degree row is hit, so the maximum is 120 here and the middle sample
    // is 100 / 120, while its neighbours reach 1.
    EXPECT_NEAR(grid_at(profile, 2, 1), 100.0f / 120.0f, 1e-5);
    EXPECT_NEAR(grid_at(profile, 1, 1), 1.0f, 1e-5);
    profile->release();
}

TEST_F(Ies_test, TypeCNinetyToTwoSeventy)
{
    // The 0u matters: a braced list in a range for needs elements of one type, and the flag is
    // unsigned.
    for (unsigned flags : {0u, IVesk_light_profile_impl::FLAG_TYPE_C_TURN}) {
        Ies_file file;
        file.horizontal = {90, 180, 270};
        file.candela = {{100, 60, 20}, {80, 50, 10}, {40, 30, 5}};
        IVesk_light_profile_impl* profile = load(file.text(), flags, 1, 0, 0);
        EXPECT_TRUE(m_target.codes().empty()) << all_messages();
        ASSERT_NE(profile->get_photometric_grid(), nullptr);
        EXPECT_NEAR(profile->get_max_candela(), 100.0f, 1e-3);
        float hmin, hmax, vmin, vmax;
        profile->get_range(hmin, hmax, vmin, vmax);
        EXPECT_GE(hmin, 0.0f);
        EXPECT_LT(hmin, 2.0f * kPi);
        profile->release();
    }
}

TEST_F(Ies_test, InvalidSymmetries)
{
    struct Case {
        int type;
        std::vector<float> horizontal;
        int code;
        bool dummy;
    };
    // A wrong first angle cannot be used and leaves no grid. A full circle that stops at 200
    // degrees is only warned about and still gives a profile.
    const Case cases[] = {
        {1, {10, 90, 200}, error_code(15), true},
        {1, {0, 90, 200}, warning_code(4), false},
        {2, {-45, 0, 45}, error_code(16), true},
    };
    for (const Case& c : cases) {
        m_target.clear_codes();
        Ies_file file;
        file.type = c.type;
        file.vertical = {0, 45, 90};
        file.horizontal = c.horizontal;
        file.candela = {{100, 60, 20}, {80, 50, 10}, {40, 30, 5}};
        // Texts are kept from case to case, so the search below starts at this offset. Otherwise
        // the message of an earlier case would satisfy it.
        const size_t before = all_messages().size();
        IVesk_light_profile_impl* profile = load(file.text());
        EXPECT_TRUE(logged(c.code)) << c.code << "\n" << all_messages();
        // Each names the file it is about.
        EXPECT_NE(all_messages().find("Invalid symmetry given in IES file " + m_dir + "/profile.ies. The first", before),
                  std::string::npos)
            << all_messages();
        unsigned rx = 0, ry = 0;
        profile->get_grid_resolution(rx, ry);
        // The resolution is set before the symmetry is checked, so it is 3 x 3 even for the cases
        // that end without a grid.
        EXPECT_EQ(rx, 3u);
        EXPECT_EQ(ry, 3u);
        if (c.dummy)
            expect_dummy(profile);
        else
            EXPECT_NE(profile->get_photometric_grid(), nullptr);
        profile->release();
    }
    // This text belongs to the second case; it can still be found after the loop because
    // clear_codes does not drop texts.
    EXPECT_NE(all_messages().find("(value: 0.000000) and the last horizontal angle (value: 200.000000)"),
              std::string::npos);
}

TEST_F(Ies_test, PhotometricAndUnitsTypes)
{
    struct Case {
        int type, units;
        std::vector<int> codes;
        bool dummy;
    };
    // An error code does not by itself mean a profile without a grid: an unknown type or unit is
    // reported and the file is still read with its maximum of 140. Type 3 is a known type that is
    // not supported, so it gets a warning and then an error.
    const Case cases[] = {
        {3, 1, {warning_code(1), error_code(14)}, true},
        {7, 1, {error_code(5)}, false},
        {1, 5, {error_code(6)}, false},
        {1, 2, {}, false},
    };
    for (const Case& c : cases) {
        m_target.clear_codes();
        Ies_file file;
        file.type = c.type;
        file.units = c.units;
        IVesk_light_profile_impl* profile = load(file.text());
        EXPECT_EQ(m_target.codes(), c.codes) << c.type << " " << c.units << "\n" << all_messages();
        if (c.dummy)
            expect_dummy(profile);
        else
            EXPECT_NEAR(profile->get_max_candela(), 140.0f, 1e-3);
        profile->release();
    }
}

TEST_F(Ies_test, GroupsMayBeSplitButNotShared)
{
    Ies_file split;
    split.vertical = {0, 45, 90};
    std::string text = split.text();
    // Vertical angles over two lines.
    const std::string joined = "0 45 90\n";
    // The searched text must match what join writes, character for character. If it is not found,
    // find returns npos and replace throws out_of_range.
    text.replace(text.find(joined), joined.size(), "0 45\n90\n");
    IVesk_light_profile_impl* ok = load(text);
    EXPECT_TRUE(m_target.codes().empty()) << all_messages();
    EXPECT_NE(ok->get_photometric_grid(), nullptr);
    ok->release();

    // The end of the vertical group and the start of the horizontal one on one line.
    text = split.text();
    const std::string two_lines = "0 45 90\n0 90 180 270 360\n";
    // The reader takes whole lines until it has enough values. After 0 45 it still needs one, so
    // it takes the next line with all six values and ends up with 2 + 6 = 8 instead of 3.
    text.replace(text.find(two_lines), two_lines.size(), "0 45\n90 0 90 180 270 360\n");
    IVesk_light_profile_impl* bad = load(text);
    EXPECT_EQ(m_target.codes(), (std::vector<int>{error_code(9)})) << all_messages();
    EXPECT_NE(m_target.texts()[0].find("Unable to parse vertical angles from file"), std::string::npos);
    EXPECT_NE(m_target.texts()[0].find("8 values have been found but 3 have to be specified"),
              std::string::npos)
        << m_target.texts()[0];
    // Starting from 7 shows that the getter writes both values even when the read has failed.
    unsigned rx = 7, ry = 7;
    bad->get_grid_resolution(rx, ry);
    EXPECT_EQ(rx, 0u);
    EXPECT_EQ(ry, 0u);
    expect_dummy(bad);
    bad->release();
}

TEST_F(Ies_test, SeparatorsAndDeletedWhiteSpace)
{
    Ies_file file;
    std::string text = file.text();
    const std::string angles = "0 45 90\n";
    // Commas, semicolons and apostrophes separate; carriage returns vanish.
    text.replace(text.find(angles), angles.size(), "0,45;'90\r\n");
    // The semicolon and the apostrophe stand side by side, so this also shows that two separators
    // in a row do not make an empty value.
    IVesk_light_profile_impl* ok = load(text);
    EXPECT_TRUE(m_target.codes().empty()) << all_messages();
    EXPECT_NE(ok->get_photometric_grid(), nullptr);
    ok->release();

    // Tabs are not separators: the three angles run together into one value.
    text = file.text();
    // The tabs are dropped, which leaves the single value 04590. The reader then goes on to the
    // horizontal line for more and finds too many values for the vertical group.
    text.replace(text.find(angles), angles.size(), "0\t45\t90\n");
    IVesk_light_profile_impl* bad = load(text);
    ASSERT_FALSE(m_target.codes().empty());
    EXPECT_EQ(m_target.codes()[0], error_code(9));
    EXPECT_NE(m_target.texts()[0].find("vertical angles"), std::string::npos);
    bad->release();
}

TEST_F(Ies_test, LowerCaseTiltLineIsALabel)
{
    Ies_file file;
    file.tilt = "tilt=NONE\n";
    IVesk_light_profile_impl* profile = load(file.text());
    // Since no line counts as the tilt line, the rest of the file is taken as labels and nothing
    // is left for the ten lamp values. That is why a second error follows the first.
    EXPECT_EQ(m_target.codes(), (std::vector<int>{error_code(3), error_code(4)})) << all_messages();
    EXPECT_NE(m_target.texts()[0].find("Unable to parse lamp data from file"), std::string::npos);
    EXPECT_NE(m_target.texts()[0].find("0 values have been found but 10"), std::string::npos);
    expect_dummy(profile);
    profile->release();
}

TEST_F(Ies_test, TiltIncludedInTheFile)
{
    Ies_file file;
    // The leading group holds three values and is split over two lines here, which is allowed as
    // long as the angles start on a new line.
    file.tilt = "TILT=INCLUDE\n1\n3 3\n0 45 90\n1 0.9 0.8\n";
    IVesk_light_profile_impl* profile = load(file.text());
    EXPECT_TRUE(m_target.codes().empty()) << all_messages();
    EXPECT_NEAR(profile->get_max_candela(), 140.0f, 1e-3);
    profile->release();

    struct Case {
        std::string tilt;
        std::vector<int> codes;
        bool dummy;
    };
    // In order: blanks around the equals sign are accepted and an unknown first value is only
    // reported; 1 2 needs a third value and swallows 0 90, giving four; three angles are found
    // where two are announced; two counts of zero match the two blank lines.
    const Case cases[] = {
        {"TILT = INCLUDE\n7 2 2\n0 90\n1 1\n", {error_code(13)}, false},
        {"TILT=INCLUDE\n1 2\n0 90\n1 1\n", {error_code(11)}, true},
        {"TILT=INCLUDE\n1 2 2\n0 90 180\n1 1\n", {error_code(9)}, true},
        {"TILT=INCLUDE\n1 0 0\n\n\n", {}, false},
    };
    for (const Case& c : cases) {
        m_target.clear_codes();
        Ies_file with_tilt;
        with_tilt.tilt = c.tilt;
        IVesk_light_profile_impl* p = load(with_tilt.text());
        EXPECT_EQ(m_target.codes(), c.codes) << c.tilt << all_messages();
        if (c.dummy)
            expect_dummy(p);
        else
            EXPECT_NE(p->get_photometric_grid(), nullptr) << c.tilt;
        p->release();
    }
}

// Adds a texture search path below the test directory. The base SetUp must run first because it
// creates m_dir, and the base TearDown last because it deletes the directory the path points to.
class Ies_tilt_file_test : public Ies_test {
protected:
    void SetUp() override
    {
        Ies_test::SetUp();
        // The module pointer used below is reached through this binding, so it must come first.
        m_path.bind();
        ASSERT_NE(QV::PATH::Path_module::s_module_ptr, nullptr);
        m_tilt_dir = m_dir + "/tilts";
        ASSERT_EQ(std::system(("mkdir -p '" + m_tilt_dir + "'").c_str()), 0);
        QV::PATH::Path_module::s_module_ptr->set_path("texture", m_tilt_dir.c_str());
    }
    void TearDown() override
    {
        // The module is shared through a static pointer, so the path is changed back while m_path
        // still holds the module.
        QV::PATH::Path_module::s_module_ptr->set_path("texture", nullptr);
        m_path.reset();
        Ies_test::TearDown();
    }

    QV::SYSTEM::Access_module<QV::PATH::Path_module> m_path{true};
    std::string m_tilt_dir;
};

TEST_F(Ies_tilt_file_test, TiltFileFoundOnTheTexturePath)
{
    std::ofstream(m_tilt_dir + "/lamp.tlt") << "1 2 2\n0 90\n1 0.5\n";
    Ies_file file;
    // The blanks after the name must be cut off, or the search would look for a file whose name
    // ends in spaces.
    file.tilt = "TILT=lamp.tlt   \n";
    IVesk_light_profile_impl* profile = load(file.text());
    EXPECT_TRUE(m_target.codes().empty()) << all_messages();
    EXPECT_NE(profile->get_photometric_grid(), nullptr);
    profile->release();

    // A broken tilt file stops the profile.
    std::ofstream(m_tilt_dir + "/broken.tlt") << "1 2\n";
    file.tilt = "TILT=broken.tlt\n";
    profile = load(file.text());
    // The first error comes from reading the tilt file and names it; the second reports that the
    // profile cannot use it. A tilt file that exists but cannot be parsed is fatal, unlike one
    // that is not found.
    EXPECT_EQ(m_target.codes(), (std::vector<int>{error_code(11), error_code(12)})) << all_messages();
    EXPECT_NE(m_target.texts()[0].find("broken.tlt"), std::string::npos);
    expect_dummy(profile);
    profile->release();
}

TEST_F(Ies_tilt_file_test, TiltFileBesideTheProfileComesBeforeTheTexturePath)
{
    // The profile is written into m_dir; the working directory is elsewhere.
    std::ofstream(m_dir + "/lamp.tlt") << "1 2 2\n0 90\n1 0.5\n";
    std::ofstream(m_tilt_dir + "/lamp.tlt") << "1 2\n"; // broken: must not be the one read
    Ies_file file;
    file.tilt = "TILT=lamp.tlt\n";
    IVesk_light_profile_impl* profile = load(file.text());
    // If the broken file had been read, codes 11 and 12 would appear here, so an empty list shows
    // which of the two was chosen.
    EXPECT_TRUE(m_target.codes().empty()) << all_messages();
    EXPECT_NE(profile->get_photometric_grid(), nullptr);
    profile->release();
}

TEST_F(Ies_tilt_file_test, FifoIsRefusedWithoutBlocking)
{
    // Opening a FIFO for reading would wait for a writer that never comes.
    ASSERT_EQ(::mkfifo((m_dir + "/pipe.tlt").c_str(), 0600), 0);
    // A reader that opened the pipe would show up as a test that hangs, not as a failed
    // comparison.
    Ies_file file;
    file.tilt = "TILT=pipe.tlt\n";
    IVesk_light_profile_impl* profile = load(file.text());
    EXPECT_EQ(m_target.codes(), (std::vector<int>{warning_code(3)})) << all_messages();
    EXPECT_NE(profile->get_photometric_grid(), nullptr);
    profile->release();

    m_target.clear_codes();
    ASSERT_EQ(::mkfifo((m_dir + "/pipe.ies").c_str(), 0600), 0);
    // Built directly, because load would write a regular file of its own. For the profile itself a
    // pipe is an error with the same code as a missing file, while for a tilt file it is only a
    // warning.
    IVesk_light_profile_impl* fifo = new IVesk_light_profile_impl((m_dir + "/pipe.ies").c_str(), 0, 1, 0, 0);
    EXPECT_EQ(m_target.codes(), (std::vector<int>{error_code(2)})) << all_messages();
    expect_dummy(fifo);
    fifo->release();
}

TEST_F(Ies_tilt_file_test, MissingTiltFileIsOmitted)
{
    Ies_file file;
    file.tilt = "TILT=nowhere.tlt\n";
    IVesk_light_profile_impl* profile = load(file.text());
    // The profile is read on without tilt data, and the single warning quotes the name as it stood
    // in the tilt line.
    EXPECT_EQ(m_target.codes(), (std::vector<int>{warning_code(2)})) << all_messages();
    EXPECT_NE(m_target.texts()[0].find("\"nowhere.tlt\""), std::string::npos);
    EXPECT_NE(profile->get_photometric_grid(), nullptr);
    profile->release();
}

TEST_F(Ies_tilt_file_test, TiltFileOutsideTheSearchDirectoriesIsRefused)
{
    // A file next to the search directory that the names below would reach.
    std::ofstream(m_dir + "/secret.tlt") << "1 2 2\n0 90\n1 0.5\n";
    // A variable that the search would substitute counts as what it stands for.
    setenv("IES_TEST_ESCAPE", "..", 1);
    // From the tilts directory, ../secret.tlt reaches the file written above. The other names get
    // there by an absolute path, a detour through a subdirectory or a variable, or use backslashes
    // and a drive letter. The expected code is 5 and not the 2 of a missing file, so a name must
    // be refused for its form and not because nothing was found.
    const std::string names[] = {"../secret.tlt",         m_dir + "/secret.tlt",
                                 "sub/../../secret.tlt",  "..\\secret.tlt",
                                 "C:\\secret.tlt",        "$IES_TEST_ESCAPE/secret.tlt",
                                 "${IES_TEST_ESCAPE}/secret.tlt"};
    for (const std::string& name : names) {
        m_target.clear_codes();
        // Here the texts are cleared as well, since the check below reads the first text of this
        // round.
        m_target.clear_texts();
        Ies_file file;
        file.tilt = "TILT=" + name + "\n";
        IVesk_light_profile_impl* profile = load(file.text());
        EXPECT_EQ(m_target.codes(), (std::vector<int>{warning_code(5)})) << name << all_messages();
        ASSERT_FALSE(m_target.texts().empty());
        EXPECT_NE(m_target.texts()[0].find("outside the search directories"), std::string::npos);
        // The profile itself is still built, without tilt.
        EXPECT_NE(profile->get_photometric_grid(), nullptr) << name;
        profile->release();
    }
}

TEST_F(Ies_test, MissingOrNullFile)
{
    IVesk_light_profile_impl* missing =
        new IVesk_light_profile_impl((m_dir + "/absent.ies").c_str(), 0, 1, 0, 0);
    EXPECT_EQ(m_target.codes(), (std::vector<int>{error_code(2)}));
    EXPECT_NE(m_target.texts()[0].find("absent.ies. IES data cannot be imported."), std::string::npos);
    unsigned rx = 1, ry = 1;
    missing->get_grid_resolution(rx, ry);
    EXPECT_EQ(rx, 0u);
    EXPECT_EQ(ry, 0u);
    expect_dummy(missing);
    float hmin, hmax, vmin, vmax;
    missing->get_range(hmin, hmax, vmin, vmax);
    EXPECT_EQ(hmin, 0.0f);
    EXPECT_EQ(hmax, 0.0f);
    EXPECT_EQ(vmax, 0.0f);
    missing->release();

    m_target.clear_codes();
    // A null name is treated like a file that cannot be opened and must not be dereferenced.
    IVesk_light_profile_impl* null_name = new IVesk_light_profile_impl(nullptr, 0, 1, 0, 0);
    EXPECT_EQ(m_target.codes(), (std::vector<int>{error_code(2)}));
    expect_dummy(null_name);
    null_name->release();
}

TEST_F(Ies_test, UnknownDegreeKeepsTheResolution)
{
    Ies_file file;
    // Only degrees 1 and 3 are built in these tests. Degree 2 is refused after range and steps are
    // set, so 16 samples over the circle still give 15 intervals of 2 pi / 15.
    IVesk_light_profile_impl* profile = load(file.text(), 0, 2, 16, 8);
    EXPECT_EQ(m_target.codes(), (std::vector<int>{error_code(17)})) << all_messages();
    unsigned rx = 0, ry = 0;
    profile->get_grid_resolution(rx, ry);
    EXPECT_EQ(rx, 16u);
    EXPECT_EQ(ry, 8u);
    expect_dummy(profile);
    EXPECT_NEAR(profile->get_vertical_start(), kPi / 2.0f, 1e-5);
    EXPECT_NEAR(profile->get_horizontal_step(), 2.0f * kPi / 15.0f, 1e-5);
    profile->release();
}

TEST_F(Ies_test, CubicAgreesWithLinearOnTheTableAndIsNeverNegative)
{
    Ies_file file;
    IVesk_light_profile_impl* linear = load(file.text(), 0, 1);
    IVesk_light_profile_impl* cubic = load(file.text(), 0, 3);
    EXPECT_TRUE(m_target.codes().empty()) << all_messages();
    // At the file's own resolution each sample falls on a table entry, where both degrees return
    // the entry itself. They may differ only between entries.
    for (unsigned i = 0; i < 5; ++i)
        for (unsigned j = 0; j < 3; ++j)
            EXPECT_NEAR(grid_at(cubic, i, j), grid_at(linear, i, j), 1e-4) << i << " " << j;
    linear->release();
    cubic->release();

    // Steep data between the samples makes the cubic overshoot below zero.
    Ies_file steep;
    steep.vertical = {0, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    steep.horizontal = {0, 360};
    steep.candela = {{0, 0, 0, 0, 100, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 100, 0, 0, 0, 0, 0}};
    // Over 90 degrees 37 samples are 2.5 degrees apart, so three new samples lie between each pair
    // of file angles, which is where the curve dips below zero beside the peak.
    IVesk_light_profile_impl* fine = load(steep.text(), 0, 3, 4, 37);
    const float* grid = fine->get_photometric_grid();
    ASSERT_NE(grid, nullptr);
    for (unsigned k = 0; k < 4 * 37; ++k)
        EXPECT_GE(grid[k], 0.0f) << k;
    // The peak at 40 degrees is itself a sample, so the maximum should not fall below 100. The
    // tolerance is there for a cubic that rises above the table next to it.
    EXPECT_NEAR(fine->get_max_candela(), 100.0f, 15.0f);
    fine->release();
}

TEST_F(Ies_test, HostileCounts)
{
    struct Case {
        std::string lamp_counts; // vertical and horizontal counts
        std::vector<int> codes;
    };
    // A count of 0 fails because its line still holds values, and abc reads as 0 and fails the
    // same way. Negative counts and counts near or above the signed 32-bit limit raise a second
    // error; they must not be used as a size.
    const Case cases[] = {
        {"0 5", {error_code(9)}},
        {"3 0", {error_code(9)}},
        {"-3 5", {error_code(9), error_code(10)}},
        {"3 -1", {error_code(9), error_code(10)}},
        {"4000000000 5", {error_code(9), error_code(10)}},
        {"3 2147483647", {error_code(9), error_code(10)}},
        {"abc 5", {error_code(9)}},
    };
    for (const Case& c : cases) {
        m_target.clear_codes();
        Ies_file file;
        std::string text = file.text();
        // Type and units are part of the searched text, so that it matches the counts and no other
        // numbers in the lamp line.
        const std::string counts = " 3 5 1 1 ";
        text.replace(text.find(counts), counts.size(), " " + c.lamp_counts + " 1 1 ");
        IVesk_light_profile_impl* profile = load(text);
        ASSERT_FALSE(m_target.codes().empty()) << c.lamp_counts;
        EXPECT_EQ(m_target.codes()[0], c.codes[0]) << c.lamp_counts << all_messages();
        if (c.codes.size() > 1) {
            EXPECT_TRUE(logged(c.codes[1])) << c.lamp_counts << all_messages();
        }
        expect_dummy(profile);
        profile->release();
    }
}

TEST_F(Ies_test, ZeroCountsWithMatchingEmptyGroups)
{
    Ies_file file;
    // With no vertical angles the count is 0 and the group is a blank line, so the two agree and
    // parsing succeeds. The empty table is then refused later, with code 18 instead of the 9 of a
    // wrong count.
    file.vertical = {};
    file.candela = {{}, {}, {}, {}, {}};
    IVesk_light_profile_impl* profile = load(file.text());
    EXPECT_EQ(m_target.codes(), (std::vector<int>{error_code(18)})) << all_messages();
    expect_dummy(profile);
    profile->release();
}

TEST_F(Ies_test, UnusableResolutions)
{
    struct Case {
        unsigned rx, ry;
        int code;
    };
    // One sample leaves no interval to divide the range by. The large sizes must be refused before
    // the product is used: 100000 squared is 10 to the 10th, beyond 32 bits, and the last pair
    // would wrap to 1 in 32-bit arithmetic.
    const Case cases[] = {{1, 3, error_code(19)}, {5, 1, error_code(19)}, {100000, 100000, error_code(20)},
                          {4294967295u, 4294967295u, error_code(20)}};
    for (const Case& c : cases) {
        m_target.clear_codes();
        IVesk_light_profile_impl* profile = load(Ies_file().text(), 0, 1, c.rx, c.ry);
        EXPECT_EQ(m_target.codes(), (std::vector<int>{c.code})) << c.rx << all_messages();
        expect_dummy(profile);
        profile->release();
    }
}

TEST_F(Ies_test, NonNumericFieldsReadAsZero)
{
    Ies_file file;
    file.additional = "none 1 100"; // ballast factor 0: every value becomes 0
    IVesk_light_profile_impl* profile = load(file.text());
    EXPECT_TRUE(m_target.codes().empty()) << all_messages();
    ASSERT_NE(profile->get_photometric_grid(), nullptr);
    EXPECT_EQ(profile->get_max_candela(), 0.0f);
    // With a maximum of 0 the normalising division has to be avoided; a NaN from 0 / 0 would fail
    // this equality.
    EXPECT_EQ(grid_at(profile, 1, 1), 0.0f);
    EXPECT_EQ(profile->lookup(1.0f, 2.5f, false), 0.0f);
    profile->release();
}

TEST_F(Ies_test, EveryTruncationIsHandled)
{
    Ies_file file;
    file.tilt = "TILT=INCLUDE\n1 2 2\n0 90\n1 1\n";
    const std::string text = file.text();
    // Runs from an empty file up to one character short of the full text, so cuts fall inside
    // labels, tilt data, counts and numbers. A cut after 140 90 1 still leaves three values in the
    // last row and counts as complete.
    for (size_t length = 0; length < text.size(); ++length) {
        IVesk_light_profile_impl* profile = load(text.substr(0, length));
        unsigned rx = 0, ry = 0;
        profile->get_grid_resolution(rx, ry);
        // Either a complete read (only the last line may lose its line break or a digit) or
        // a failed read without a grid.
        if (profile->get_photometric_grid() == nullptr) {
            EXPECT_EQ(rx, 0u) << length;
        }
        // The result is not compared; the call only has to return, with or without a grid.
        profile->lookup(1.0f, 2.0f, true);
        profile->release();
    }
}

TEST_F(Ies_test, ReferenceCounting)
{
    IVesk_light_profile_impl* profile = load(Ies_file().text());
    // A new profile starts with one reference, so this makes two. The first release leaves one and
    // the second deletes the object, after which the pointer must not be used.
    profile->reference();
    profile->release();
    EXPECT_NE(profile->get_photometric_grid(), nullptr); // still alive
    profile->release();                                   // deleted; the sanitizer watches
}

} // namespace
