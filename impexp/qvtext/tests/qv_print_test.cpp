// The developer dumps: what each line says for each kind of value, and the edge cases
// where a kind prints differently inside an array.
#include "impexp/qvtext/qv_print.h"

#include "base/log/testing/log_capture.h"
#include "scene/element/function.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using QV::LOG::TESTING::Log_capture;
namespace ATTR = QV::ATTR;
namespace IMPQV = QV::IMPQV;

// Each row wraps raw float memory in a type named "v" and looks for one expected line in the log.
// The table can only show that a line is present, so a separate check after the loop shows that an
// array does not also print in the single-value form.
TEST(Qv_print, typed_values)
{
    struct Case {
        ATTR::Type_code code;
        unsigned array_size;
        std::vector<float> floats;
        const char* line;
    } cases[] = {
        {ATTR::TYPE_SCALAR, 1, {1.5f}, "  v (1.500000)"},
        {ATTR::TYPE_SCALAR, 3, {1, 2, 3}, "\t3.000000"},
        {ATTR::TYPE_VECTOR3, 1, {1, 2, 3}, "  v (1.000000, 2.000000, 3.000000) with arraysize 1"},
        // A color value shows three components.
        {ATTR::TYPE_COLOR, 1, {1, 2, 3, 4}, "  v (1.000000, 2.000000, 3.000000) with arraysize 1"},
        {ATTR::TYPE_STRUCT, 1, {0}, "\tnow diving into struct \"v\"..."},
        {ATTR::TYPE_STRING, 1, {0, 0}, "  value of type string currently not handled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A new capture for each case keeps a line logged by an earlier row from satisfying a
        // later one. Three of the rows share the start "  v (1.", so leftovers could hide a
        // failure.
        Log_capture log(0xFFF);
        ATTR::Type type(c.code, "v", c.array_size);
        IMPQV::print_type_value(type, reinterpret_cast<const char*>(c.floats.data()));
        EXPECT_TRUE(log.contains(c.line)) << log.all_text();
    }
    Log_capture log(0xFFF);
    // The temporary vector lives until the end of the full expression, so the pointer taken from
    // it stays valid for the whole call.
    IMPQV::print_type_value(ATTR::Type(ATTR::TYPE_SCALAR, "v", 3), reinterpret_cast<const char*>(
                                                                      std::vector<float>{1, 2, 3}.data()));
    // Array elements print on their own lines behind a tab, so the opening of the single-value
    // line must not appear at all.
    EXPECT_FALSE(log.contains("  v (")) << log.all_text();
}

TEST(Qv_print, types_attributes_and_texts)
{
    Log_capture log(0xFFF);
    IMPQV::print_type(nullptr);
    EXPECT_TRUE(log.contains("NULL Type")) << log.all_text();

    // Inside a static array a color has four components.
    ATTR::Attribute colors(ATTR::TYPE_COLOR, "c", 2, 1);
    // Two colors of four floats each: 1 to 4, then 5 to 8. The line checked below starts at 5 and
    // ends at 8, which proves both the step of four floats between elements and that the fourth
    // component is printed.
    const float rgba[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // This copies 32 bytes straight into the attribute's storage, which has room only because it
    // was built as an array of two colors.
    std::memcpy(colors.set_values(0), rgba, sizeof rgba);
    IMPQV::print_attribute(&colors);
    EXPECT_TRUE(log.contains("\t(5.000000, 6.000000, 7.000000, 8.000000)")) << log.all_text();
    IMPQV::print_attribute(nullptr);
    EXPECT_TRUE(log.contains("It's not exactly useful")) << log.all_text();

    const unsigned char white[4] = {255, 255, 255, 255};
    EXPECT_EQ(IMPQV::get_string(ATTR::TYPE_RGBA, reinterpret_cast<const char*>(white)), "255");
    // get_string gives the short form "0.5 1 -2", while the dump lines above use six decimals.
    const float v[3] = {0.5f, 1, -2};
    EXPECT_EQ(IMPQV::get_string(ATTR::TYPE_VECTOR3, reinterpret_cast<const char*>(v)), "0.5 1 -2");
    const bool yes = true;
    EXPECT_EQ(IMPQV::get_string(ATTR::TYPE_BOOLEAN, reinterpret_cast<const char*>(&yes)), "true");
}

TEST(Qv_print, set_values_are_read_at_their_alignment)
{
    ATTR::Attribute_set set;
    set.attach(ATTR::Attribute_ptr(new ATTR::Attribute(ATTR::TYPE_BOOLEAN, "a")));
    set.attach(ATTR::Attribute_ptr(new ATTR::Attribute(ATTR::TYPE_SCALAR, "b")));
    // Ids order the set: find where each lands.
    std::vector<ATTR::Type_code> order;
    // The order is read back from the set itself because the test does not choose the ids. A block
    // laid out in the order of attachment could be wrong.
    for (const auto& entry : set.get_attributes())
        order.push_back(entry.second->get_type().get_code());
    // The block: the boolean, padding to four, the scalar (whichever comes first).
    char block[8] = {};
    const float scalar = 2.5f;
    const bool flag = true;
    // Either way the second value starts at offset 4. With the boolean first, bytes 1 to 3 are
    // padding and a reader that packed values would take the scalar from offset 1. With the scalar
    // first, the boolean follows directly at 4.
    if (order[0] == ATTR::TYPE_BOOLEAN) {
        std::memcpy(block, &flag, 1);
        std::memcpy(block + 4, &scalar, 4);
    } else {
        std::memcpy(block, &scalar, 4);
        std::memcpy(block + 4, &flag, 1);
    }
    Log_capture log(0xFFF);
    IMPQV::print_set_values(set, block);
    EXPECT_TRUE(log.contains("  b (2.500000)")) << log.all_text();
    EXPECT_TRUE(log.contains("  a (true) with arraysize 1")) << log.all_text();
    EXPECT_TRUE(log.contains("Attribute_set with 2 values printed")) << log.all_text();
}

TEST(Qv_print, a_function_whose_first_argument_has_no_values_says_so_only)
{
    QV::FUNCTION::Function function;
    // The last argument, 0, creates the attribute with no values, so the function has an argument
    // but nothing to print for it.
    function.get_input().attach(ATTR::Attribute_ptr(new ATTR::Attribute(ATTR::TYPE_SCALAR, "empty", 1, 0)));
    Log_capture log(0xFFF);
    IMPQV::print_function_values(function);
    EXPECT_TRUE(log.contains("Function does not contain any values!")) << log.all_text();
    // The message must stand alone: printing has to stop there and not fall through to the branch
    // for unhandled values.
    EXPECT_FALSE(log.contains("MISSING IMPLEMENTATION")) << log.all_text();
}
