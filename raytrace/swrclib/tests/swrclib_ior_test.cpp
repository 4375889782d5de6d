// IOR stacks: media told apart by value and parity, the pair of media on both sides of the
// top crossing, the flags that popping and ignoring hand back, and the stored form.
#include "raytrace/swrclib/swrclib_ior.h"

#include "base/serial/serial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace QV {
namespace SWRCLIB {
namespace {

// Exercises Ior_stack on its own, with no scene or rays: tests push IOR values by hand and check
// the flags of the entries and the pair of media around the top crossing. Pushing an IOR already
// on the stack flips the parity of that medium, so a second 1.5 means leaving the first. The
// pushes move the topmost flag between entries, and pop, ignore and reset must hand it back. The
// last tests cover the serialized bytes, the refusal of damaged input and the text dump.
struct Sides {
    float incident;
    float refracted;
    int inside;
};

Sides sides(const Ior_stack& stack)
{
    // The inside value starts at -1, which no table row expects, so a call that left it unset
    // would fail the comparison.
    Sides s{0, 0, -1};
    stack.get_current_iors(s.incident, s.refracted, s.inside);
    return s;
}

// One table row: after[i] holds the sides expected once pushes[i] is on the stack, so both vectors
// need the same length.
struct Sequence {
    const char* name;
    std::vector<float> pushes;
    // The sides after each push.
    std::vector<Sides> after;
};

TEST(Ior_stack, pushes_read_the_media_on_both_sides)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each row of sides is incident, refracted, inside. In the water row the third push closes
    // 1.33, so the ray goes from 1.33 back to the still open 1.5 with inside 1; the fourth closes
    // 1.5 and leaves 1.0, the vacuum.
    const Sequence table[] = {
        {"air to glass and back", {1.5f, 1.5f}, {{1.0f, 1.5f, 0}, {1.5f, 1.0f, 1}}},
        {"water inside glass", {1.5f, 1.33f, 1.33f, 1.5f},
         {{1.0f, 1.5f, 0}, {1.5f, 1.33f, 0}, {1.33f, 1.5f, 1}, {1.5f, 1.0f, 1}}},
        // Two materials of one IOR are one medium: entering the second leaves the first.
        {"same value twice", {1.5f, 1.5f, 1.5f}, {{1.0f, 1.5f, 0}, {1.5f, 1.0f, 1}, {1.0f, 1.5f, 0}}},
        // A NaN never matches, so it always enters, and always differs from the top when
        // the enclosing medium is looked for.
        {"nan enters", {1.5f, nan, nan}, {{1.0f, 1.5f, 0}, {1.5f, nan, 0}, {nan, nan, 0}}},
        {"glass in nan", {nan, 1.5f}, {{1.0f, nan, 0}, {nan, 1.5f, 0}}},
    };
    for (const Sequence& s : table) {
        SCOPED_TRACE(s.name);
        Ior_stack stack;
        for (std::size_t i = 0; i < s.pushes.size(); ++i) {
            stack.push(Ior(s.pushes[i], false));
            const Sides got = sides(stack);
            const Sides& want = s.after[i];
            SCOPED_TRACE(i);
            // NaN compares unequal even to itself, so an expected NaN needs isnan instead of
            // EXPECT_EQ.
            if (std::isnan(want.incident))
                EXPECT_TRUE(std::isnan(got.incident));
            else
                EXPECT_EQ(got.incident, want.incident);
            if (std::isnan(want.refracted))
                EXPECT_TRUE(std::isnan(got.refracted));
            else
                EXPECT_EQ(got.refracted, want.refracted);
            EXPECT_EQ(got.inside, want.inside);
        }
    }
}

TEST(Ior_stack, leaving_clears_topmost_and_popping_gives_it_back)
{
    Ior_stack stack;
    stack.push(Ior(1.5f, false));
    stack.push(Ior(1.5f, false));
    ASSERT_EQ(stack.size(), 2u);
    // The second 1.5 takes over topmost from the first, whose parity stays odd; only the new entry
    // gets even parity.
    EXPECT_FALSE(stack.get_elements()[0].topmost);
    EXPECT_TRUE(stack.get_elements()[0].odd_parity);
    EXPECT_FALSE(stack.get_elements()[1].odd_parity);
    EXPECT_TRUE(stack.get_elements()[1].topmost);
    stack.pop();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_TRUE(stack.get_elements()[0].topmost);
    stack.pop();
    stack.pop(); // an empty stack stays empty
    EXPECT_TRUE(stack.empty());
    const Sides vacuum = sides(stack);
    EXPECT_EQ(vacuum.incident, 1.0f);
    EXPECT_EQ(vacuum.refracted, 1.0f);
}

TEST(Ior_stack, ignoring_and_counting_again_restores_every_flag)
{
    Ior_stack stack;
    stack.push(Ior(1.5f, false));
    stack.push(Ior(1.33f, false));
    stack.push(Ior(1.5f, false));
    // A copy, because the calls below change the flags in the stack itself.
    const std::vector<Ior_stack::Ior_stack_element> before = stack.get_elements();
    stack.ignore(true);
    EXPECT_TRUE(stack.get_elements()[2].ignored);
    EXPECT_FALSE(stack.get_elements()[2].topmost);
    EXPECT_TRUE(stack.get_elements()[0].topmost) << "the earlier crossing counts again";
    // An ignored top is skipped when the next push looks for its medium.
    stack.push(Ior(1.5f, false));
    // Even parity shows that the push matched entry 0, which is odd. Had it matched the ignored
    // entry 2, which is even, the new entry would be odd.
    EXPECT_FALSE(stack.get_elements()[3].odd_parity);
    // The extra entry has to go first, so that ignore(false) acts on entry 2 again.
    stack.pop();
    stack.ignore(false);
    for (std::size_t i = 0; i < before.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(stack.get_elements()[i].ignored, before[i].ignored);
        EXPECT_EQ(stack.get_elements()[i].topmost, before[i].topmost);
        EXPECT_EQ(stack.get_elements()[i].odd_parity, before[i].odd_parity);
    }
}

TEST(Ior_stack, entries_of_the_start_position_are_never_ignored)
{
    Ior_stack stack;
    stack.push(Ior(1.5f, false));
    // The only entry now belongs to the start position, so ignore(true) has nothing it may change.
    stack.set_initial_size(1);
    stack.ignore(true);
    EXPECT_FALSE(stack.get_elements()[0].ignored);
    EXPECT_TRUE(stack.get_elements()[0].topmost);
}

TEST(Ior_stack, reset_pops_back_to_the_mark)
{
    Ior_stack stack;
    stack.push(Ior(1.5f, false));
    stack.mark();
    stack.reset();
    EXPECT_EQ(stack.size(), 1u) << "nothing above the mark";
    // This push takes topmost from entry 0, below the mark, so cutting the stack to size 1 without
    // undoing the flags would fail the last check.
    stack.push(Ior(1.5f, false));
    stack.push(Ior(2.0f, false));
    stack.reset();
    ASSERT_EQ(stack.size(), 1u);
    EXPECT_TRUE(stack.get_elements()[0].topmost) << "the pops hand topmost back";
}

TEST(Ior_stack, stored_form_reads_back_and_is_checked)
{
    Ior_stack stack;
    stack.push(Ior(1.5f, false));
    stack.push(Ior(1.33f, true));
    stack.push(Ior(1.5f, false));
    // Two of three entries are initial, so the initial size and the count differ in the stored
    // bytes and can't be mistaken for each other.
    stack.set_initial_size(2);
    stack.mark();
    SERIAL::Buffer_serializer out;
    stack.serialize(&out);
    // Two 8-byte numbers, then 7 bytes per entry: 16 + 21 = 37 for three entries.
    ASSERT_EQ(out.get_buffer_size(), 16u + 7u * 3u);
    // Big-endian: the initial size first, then the count.
    EXPECT_EQ(out.get_buffer()[7], 2u);
    EXPECT_EQ(out.get_buffer()[15], 3u);

    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(out.get_buffer(), out.get_buffer_size());
    Ior_stack read;
    read.deserialize(&in);
    ASSERT_TRUE(in.is_valid());
    EXPECT_EQ(read.get_initial_size(), 2u);
    // The written stack was marked at size 3, so a 0 here can't come from the stored data.
    EXPECT_EQ(read.get_mark(), 0u) << "the mark does not travel";
    ASSERT_EQ(read.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& a = stack.get_elements()[i];
        const auto& b = read.get_elements()[i];
        EXPECT_EQ(a.ior, b.ior);
        EXPECT_EQ(a.ignored, b.ignored);
        EXPECT_EQ(a.odd_parity, b.odd_parity);
        EXPECT_EQ(a.topmost, b.topmost);
    }

    // Cut short, or a count far beyond the input: refused, and nothing is kept.
    for (std::size_t cut : {std::size_t(20), out.get_buffer_size() - 1}) {
        // A cut at 20 ends 4 bytes into the first entry; a cut at 36 loses just the last byte,
        // after two whole entries were readable. Both must leave the stack empty.
        SERIAL::Buffer_deserializer shorter(nullptr);
        shorter.reset(out.get_buffer(), cut);
        Ior_stack s;
        s.deserialize(&shorter);
        EXPECT_FALSE(shorter.is_valid()) << cut;
        EXPECT_TRUE(s.empty());
        EXPECT_EQ(s.get_initial_size(), 0u);
    }
    std::vector<std::uint8_t> huge(out.get_buffer(), out.get_buffer() + out.get_buffer_size());
    // Bytes 8 to 15 are the count, which becomes 2^64 - 1. Multiplied by 7 in 64 bits that wraps
    // around, so a plain size product can't be relied on to reject it.
    for (int i = 8; i < 16; ++i)
        huge[i] = 0xFF;
    SERIAL::Buffer_deserializer hostile(nullptr);
    hostile.reset(huge.data(), huge.size());
    Ior_stack s;
    s.deserialize(&hostile);
    EXPECT_FALSE(hostile.is_valid());
    EXPECT_TRUE(s.empty());
}

TEST(Ior_stack, dump_names_every_entry)
{
    Ior_stack stack;
    stack.push(Ior(1.5f, false));
    stack.push(Ior(1.5f, false));
    const std::string text = stack.dump_text();
    EXPECT_NE(text.find("IOR stack size: 2 (initially: 0)"), std::string::npos) << text;
    // Entry 1 is the crossing that leaves 1.5, hence parity 0 and topmost 1. The text is matched
    // exactly, including indentation and six decimals.
    EXPECT_NE(text.find("  stack entry 1:\n    IOR: 1.500000\n    ignored: 0\n    odd parity: 0\n"
                        "    topmost: 1\n"),
              std::string::npos)
        << text;
}

} // namespace
} // namespace SWRCLIB
} // namespace QV
