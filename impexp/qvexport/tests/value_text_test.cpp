// Numbers and typed values as scene-file text, the binary vector form read back by the
// scanner, and the typed reads of reserved attributes.
#include "export_test_support.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "impexp/qvexport/exportable.h"
#include "impexp/qvexport/file_context.h"
#include "impexp/qvexport/value_text.h"
#include "scene/element/dbassembly.h"
#include "scene/element/group.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace QV::EXPQV::TESTING;
using QV::DB::Tag;
using QV::LOG::TESTING::Log_capture;
namespace ATTR = QV::ATTR;
namespace EXPQV = QV::EXPQV;

namespace {

// Copies the bit pattern unchanged, so a test can name floats that have no handy literal:
// from_bits(1) is the smallest denormal.
float from_bits(uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Comparing bits instead of floats tells -0.0 (0x80000000) from 0.0, which == treats as equal.
uint32_t bits_of(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

TEST(Value_text, floats_are_the_shortest_text_that_reads_back_in_any_locale)
{
    // `legal` is what float_text is to leave in the flag: NaN clears it and is written as 0, while
    // an infinity stays legal and is written as the largest finite float.
    struct Case {
        float value;
        const char* text;
        bool legal;
    } cases[] = {
        {0.1f, "0.1", true},
        {1.5f, "1.5", true},
        {1e-7f, "1e-07", true},
        {-0.0f, "-0.0", true},
        {0.0f, "0", true},
        {16777216.0f, "16777216", true},
        {3e9f, "3e+09", true},
        {from_bits(1), "1e-45", true},
        {std::numeric_limits<float>::infinity(), "3.4028235e+38", true},
        {-std::numeric_limits<float>::infinity(), "-3.4028235e+38", true},
        {std::nanf(""), "0", false},
    };
    // Written in a locale with a decimal comma where there is one, read back in the C locale.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    // Where this locale is not installed, setlocale returns null and changes nothing, so the test
    // still runs in the locale it started with.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    std::vector<std::string> texts;
    std::vector<bool> legal_flags;
    for (const Case& c : cases) {
        bool legal = true;
        texts.push_back(EXPQV::float_text(c.value, &legal));
        legal_flags.push_back(legal);
    }
    // strtof obeys LC_NUMERIC: under a decimal comma it would stop at the point of "1.5" and
    // return 1.
    std::setlocale(LC_NUMERIC, "C");
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        EXPECT_EQ(texts[i], c.text);
        EXPECT_EQ(legal_flags[i], c.legal);
        // An infinity is left out here because its text reads back as the largest finite value,
        // not as infinity.
        if (c.legal && std::isfinite(c.value)) {
            EXPECT_EQ(bits_of(std::strtof(texts[i].c_str(), nullptr)), bits_of(c.value));
        }
    }
    EXPECT_EQ(EXPQV::double_text(0.1), "0.1");
    EXPECT_EQ(EXPQV::double_text(1.0 / 3.0), "0.3333333333333333");
    EXPECT_EQ(EXPQV::double_text(4294967296.0), "4.294967296e+09");
    // `saved` has to be a string copy, since a later setlocale may overwrite the buffer that the
    // first call returned.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(Value_text, one_value_of_each_kind_of_type_code)
{
    Log_capture log(0xFFF);
    QV::DB::TESTING::Map_transaction t;
    const Tag named = t.store(new QV::GROUP::Group, "lib::thing");
    EXPQV::File_context context(&t, "x.qv", "");
    struct Case {
        ATTR::Type_code code;
        unsigned array_size;
        std::vector<unsigned char> bytes;
        const char* text;
        const char* warning; // logged, or null
    };
    auto raw = [](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        return std::vector<unsigned char>(p, p + size);
    };
    // Four vectors for the TYPE_VECTOR3 row of array size 4, whose expected text holds just the
    // first: 1 2 3.
    const float vectors[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // The 64-bit row expects 2^64 - 1, so that type prints as unsigned; the 8-bit row with -1
    // expects the sign.
    const uint64_t all_ones = ~uint64_t(0);
    const int8_t minus_one = -1;
    // The row passes all six bytes and expects three numbers; a 9 in the text would mean reading
    // past the colour.
    const unsigned char rgb[6] = {1, 200, 255, 9, 9, 9};
    // `gone` is a tag under which this test stores no element, so looking up its name fails: empty
    // text plus a warning.
    const uint32_t tag = named.get_uint(), gone = 4711;
    const float half = 1.5f;
    const char* text = "words";
    const Case cases[] = {
        {ATTR::TYPE_BOOLEAN, 1, {1}, "on", nullptr},
        {ATTR::TYPE_BOOLEAN, 1, {0}, "off", nullptr},
        {ATTR::TYPE_SCALAR, 1, raw(&half, 4), " 1.5", nullptr},
        {ATTR::TYPE_INT64, 1, raw(&all_ones, 8), " 18446744073709551615", nullptr},
        {ATTR::TYPE_INT8, 1, raw(&minus_one, 1), " -1", nullptr},
        {ATTR::TYPE_RGB, 1, raw(rgb, 6), " 1 200 255", nullptr},
        {ATTR::TYPE_VECTOR3, 4, raw(vectors, 48), " 1 2 3", nullptr},
        {ATTR::TYPE_TAG, 1, raw(&tag, 4), "\"lib::thing\"", nullptr},
        {ATTR::TYPE_TEXTURE2D, 1, raw(&gone, 4), "", "Cannot retrieve the real name"},
        {ATTR::TYPE_STRING, 1, raw(&text, sizeof text), "", "currently not handled"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ATTR::Type::type_name(c.code));
        ATTR::Type type(c.code, "p", c.array_size);
        EXPECT_EQ(EXPQV::print_values(type, reinterpret_cast<const char*>(c.bytes.data()), &context),
                  c.text);
        if (c.warning) {
            EXPECT_NE(log.all_text().find(c.warning), std::string::npos) << log.all_text();
        }
    }
}

TEST(Value_text, binary_vectors_read_back_bit_for_bit_also_with_line_feed_and_backquote_bytes)
{
    Log_capture log(0xFFF);
    Running module;
    // The bytes 0x0A and 0x60 are line feed and backquote in ASCII. These three floats hold them
    // alone and mixed, where a scanner working by lines or quotes could end the vector early.
    const float low[3] = {from_bits(0x0A0A0A0A), from_bits(0x60606060), from_bits(0x3F600A60)};
    const float high[3] = {from_bits(0x420A6000), -0.0f, std::nanf("")};
    const std::string path = temp("binary.qv");
    QV::DB::TESTING::Map_transaction empty;
    {
        EXPQV::File_context context(&empty, path.c_str(), "");
        ASSERT_TRUE(context.open_scene_file(nullptr));
        context.write_text("assembly \"asm\"\n\tbox ");
        EXPECT_TRUE(EXPQV::write_vector(low, &context, false));
        context.write_text(" ");
        // One NaN makes the return value false, yet the whole vector is written, with 0 in the
        // NaN's place, and the file still loads.
        EXPECT_FALSE(EXPQV::write_vector(high, &context, false)); // the NaN
        context.write_text("\nend assembly\n");
        ASSERT_TRUE(context.finish());
    }
    QV::DB::TESTING::Map_transaction back;
    const Imported scene = import_scene(module.operator->(), back, path);
    ASSERT_TRUE(scene.parsed) << log.all_text();
    QV::DB::Access<QV::DBASSEMBLY::Assembly> assembly(back.name_to_tag("room::asm"), &back);
    ASSERT_NE(assembly.get_ptr(), nullptr) << log.all_text();
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(bits_of(assembly->get_bbox().min[i]), bits_of(low[i])) << i;
        // -0.0 has to keep its sign bit; the NaN at index 2 comes back as +0, whose bits are all
        // zero.
        EXPECT_EQ(bits_of(assembly->get_bbox().max[i]), i == 2 ? 0u : bits_of(high[i])) << i;
    }
}

TEST(Value_text, text_vectors_use_the_shortest_numbers_and_replace_nan)
{
    const std::string path = temp("text_vectors.qv");
    QV::DB::TESTING::Map_transaction empty;
    {
        EXPQV::File_context context(&empty, path.c_str(), "");
        ASSERT_TRUE(context.open_scene_file(nullptr));
        const float f[3] = {0.1f, std::nanf(""), -2.5f};
        const double d[3] = {0.1, 1.0 / 3.0, 1e300};
        EXPECT_FALSE(EXPQV::write_vector(f, &context, true));
        EXPECT_TRUE(EXPQV::write_vector(d, &context, true));
        ASSERT_TRUE(context.finish());
    }
    EXPECT_EQ(read_file(path), "\t\t\t0.1 0 -2.5\n\t\t\t0.1 0.3333333333333333 1e+300\n");
}

TEST(Exportable, typed_reads_of_reserved_attributes)
{
    ATTR::Attribute_set set;
    ATTR::Attribute_ptr scalars(new ATTR::Attribute(72, ATTR::TYPE_SCALAR, 2));
    const float values[2] = {1.7f, -2.7f};
    std::memcpy(scalars->set_values(0), values, sizeof values);
    set.attach(scalars);
    // Filled with 9 so that an untouched entry would show. Three values are asked for and two
    // exist: the third becomes 0 and the read still succeeds.
    int ints[3] = {9, 9, 9};
    EXPECT_TRUE(EXPQV::Exportable::lookup(&set, 72, ints, 3));
    // Conversion to int cuts toward zero: 1.7 gives 1 and -2.7 gives -2, where rounding would give
    // 2 and -3.
    EXPECT_EQ(ints[0], 1);
    EXPECT_EQ(ints[1], -2);
    EXPECT_EQ(ints[2], 0);
    QV::SERIAL::Color color(5, 6, 7, 8);
    // Scalars do not convert to a colour. This failed read leaves the target as it was, unlike the
    // string and bool reads below, which reset theirs.
    EXPECT_FALSE(EXPQV::Exportable::lookup(&set, 72, &color));
    EXPECT_EQ(color[0], 5);
    std::string text = "left";
    EXPECT_FALSE(EXPQV::Exportable::lookup(&set, 125, &text));
    EXPECT_EQ(text, "");
    bool flag = true;
    EXPECT_FALSE(EXPQV::Exportable::lookup(&set, 8, &flag));
    EXPECT_FALSE(flag);
    float first = 0;
    EXPECT_TRUE(EXPQV::Exportable::lookup(&set, 72, &first));
    EXPECT_EQ(first, 1.7f);
}

} // namespace
