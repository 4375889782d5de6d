/*
 * Tests the render output record, the supersampling layout worked out from a filter, its width and
 * a sample rate, and the pixmap format table with its searches. Several tests are tables: a row
 * holds the input and the expected answers, and one loop runs all rows. The record tests start
 * from one valid record and change one field at a time, so a failure points at that field. Where a
 * search is expected to log, a log capture is installed before the search runs.
 */
#include "hwrender/hwlib/hw_pixmap_format.h"
#include "hwrender/hwlib/hw_render_output.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>

namespace QV {
namespace HWLIB {
namespace {

// The valid starting record of the record tests. Samples, filter, filter width, name and type code
// keep their defaults, so a test that needs another value sets it on its own copy.
Hw_render_output_param colour(int w, int h)
{
    Hw_render_output_param p;
    p.width = w;
    p.height = h;
    p.output_type = Hw_render_output_param::COLOR;
    p.target_kind = 1;
    p.format = PIXFMT_R8G8B8A8;
    return p;
}

TEST(Hw_render_output_param, signature_covers_every_field_but_the_type_code)
{
    const Hw_render_output_param base = colour(64, 32);
    Hw_render_output_param same = base;
    same.type_code = ATTR::TYPE_COLOR;
    EXPECT_EQ(base.get_signature(), same.get_signature());

    // Nine copies, each with one field changed. A field the signature left out would make its copy
    // equal to the base. The new value must differ from the one in the base, as width 65 does from
    // 64, or the check fails although the signature is right.
    std::vector<Hw_render_output_param> changed(9, base);
    changed[0].width = 65;
    changed[1].height = 33;
    changed[2].samples = 4.0f;
    changed[3].filter = FILTER_GAUSS;
    changed[4].filter_width = 2.0f;
    changed[5].output_type = Hw_render_output_param::DEPTH;
    changed[6].target_kind = 0;
    changed[7].format = PIXFMT_R16G16B16A16F;
    changed[8].name = "normals";
    for (const Hw_render_output_param& p : changed)
        EXPECT_NE(base.get_signature(), p.get_signature());
    // Width and height swapped are different records.
    EXPECT_NE(colour(64, 32).get_signature(), colour(32, 64).get_signature());
}

TEST(Hw_render_output_param, validity)
{
    // The lambdas capture nothing, so they convert to plain function pointers and a row can carry
    // its own change. Row 0 changes nothing and proves that the starting record is valid; without
    // it the false rows could pass for the wrong reason. A width of 0 is accepted while -1 is
    // refused.
    struct Case {
        void (*change)(Hw_render_output_param&);
        bool valid;
    } cases[] = {
        {[](Hw_render_output_param&) {}, true},
        {[](Hw_render_output_param& p) { p.width = -1; }, false},
        {[](Hw_render_output_param& p) { p.height = -2; }, false},
        {[](Hw_render_output_param& p) { p.samples = -1.0f; }, false},
        {[](Hw_render_output_param& p) { p.filter = 6; }, false},
        {[](Hw_render_output_param& p) { p.output_type = 5; }, false},
        {[](Hw_render_output_param& p) { p.output_type = -1; }, false},
        {[](Hw_render_output_param& p) { p.target_kind = 2; }, false},
        {[](Hw_render_output_param& p) { p.format = PIXFMT_UNDEFINED; }, false},
        {[](Hw_render_output_param& p) { p.format = Hw_pixmap_format_enum(46); }, false},
        {[](Hw_render_output_param& p) { p.type_code = ATTR::Type_code(54); }, false},
        {[](Hw_render_output_param& p) { p.width = 0; }, true},
    };
    // Counts the rows for the failure message, because a function pointer would not tell which
    // change failed.
    int i = 0;
    for (const Case& c : cases) {
        // A fresh record for each row, so that one row's bad value cannot make the next row
        // invalid.
        Hw_render_output_param p = colour(8, 8);
        c.change(p);
        EXPECT_EQ(c.valid, p.is_valid()) << "case " << i;
        ++i;
    }
}

// The rows agree with taking the square root of the rate, rounded up, as the scale per axis. Rate
// 5 gives 2.24, so 3: 100 x 50 becomes 300 x 150 with 9 samples, and the Gauss width 2.5 times 3
// is 7.5, so 8 taps. FILTER_FAST keeps the size and asks for 4 hardware samples instead. Rates of
// 1 or less, and NaN, end as one hardware sample without taps.
TEST(Hw_supersampling, layouts)
{
    struct Case {
        int filter;
        float width;
        float rate;
        int ss_w, ss_h, total, hardware, taps;
        float scale;
    } cases[] = {
        {FILTER_FAST, 1.0f, 4.0f, 100, 50, 1, 4, 0, 1.0f},
        {FILTER_GAUSS, 2.0f, 1.0f, 100, 50, 1, 1, 0, 1.0f},
        {FILTER_MITCHELL, 1.0f, 4.0f, 200, 100, 4, 0, 2, 2.0f},
        {FILTER_GAUSS, 2.5f, 5.0f, 300, 150, 9, 0, 8, 3.0f},
        {FILTER_BOX, 0.5f, 0.5f, 100, 50, 1, 1, 0, 1.0f},
        {FILTER_BOX, 1.0f, 0.0f, 100, 50, 1, 1, 0, 1.0f},
        {FILTER_BOX, 1.0f, -3.0f, 100, 50, 1, 1, 0, 1.0f},
        {FILTER_TRIANGLE, 2.5f, 1.5f, 200, 100, 4, 0, 5, 2.0f},
        // NaN sizes and rates count as 1.
        {FILTER_BOX, std::nanf(""), 4.0f, 200, 100, 4, 0, 2, 2.0f},
        {FILTER_BOX, 1.0f, std::nanf(""), 100, 50, 1, 1, 0, 1.0f},
    };
    for (const Case& c : cases) {
        const Hw_supersampling s(c.filter, c.width, c.rate, 100, 50);
        EXPECT_EQ(c.ss_w, s.ss_width);
        EXPECT_EQ(c.ss_h, s.ss_height);
        // The padded width is expected to equal the supersampled width, so no padding is added in
        // these cases.
        EXPECT_EQ(c.ss_w, s.padded_width);
        EXPECT_EQ(c.total, s.total_samples);
        EXPECT_EQ(c.hardware, s.hardware_samples);
        EXPECT_EQ(c.taps, s.taps);
        EXPECT_EQ(c.scale, s.scale);
        // The stored width is raised to at least 1, as for the box row with 0.5. A comparison with
        // NaN is false, so this also proves that a NaN width was replaced.
        EXPECT_GE(s.filter_width, 1.0f);
    }
}

TEST(Hw_supersampling, square_sizes_and_which_pixel_types_take_part)
{
    // The same scale per axis on one edge length: rate 4 gives 2 x 64 = 128, and rate 5 gives 3 x
    // 10 = 30. FILTER_FAST leaves the edge at 64.
    EXPECT_EQ(Hw_supersampling::get_ss_size(FILTER_BOX, 1.0f, 4.0f, 64), 128);
    EXPECT_EQ(Hw_supersampling::get_ss_size(FILTER_FAST, 1.0f, 4.0f, 64), 64);
    EXPECT_EQ(Hw_supersampling::get_ss_size(FILTER_BOX, 1.0f, 5.0f, 10), 30);
    struct Case {
        int code;
        bool supersampled;
    };
    // The accepted codes are not one range: 22 and 23 are refused between accepted neighbours.
    // Codes outside the range, such as -1 and 100, answer false.
    const Case cases[] = {{0, true},   {19, true},  {20, true},  {21, true},  {24, true}, {25, true},
                          {26, true},  {22, false}, {23, false}, {1, false},  {5, false}, {27, false},
                          {100, false}, {-1, false}};
    for (const Case& c : cases)
        EXPECT_EQ(Hw_supersampling::is_supersampled(c.code), c.supersampled) << c.code;
}

TEST(Hw_pixmap_format, lookup_by_components)
{
    typedef Component C;
    EXPECT_EQ(std::vector<Hw_pixmap_format_enum>{PIXFMT_R8G8B8A8},
              find_hardware_formats({{C::BIT8, C::RED}, {C::BIT8, C::GREEN}, {C::BIT8, C::BLUE},
                                     {C::BIT8, C::ALPHA}},
                                    Hw_pixmap_format::COLOR, Hw_pixmap_format::UNCOMPRESSED, ""));
    EXPECT_EQ(std::vector<Hw_pixmap_format_enum>{PIXFMT_L8},
              find_hardware_formats({{C::BIT8, C::LUMINANCE}}, Hw_pixmap_format::COLOR,
                                    Hw_pixmap_format::UNCOMPRESSED, ""));
    // Without a relaxing option a search returns exact matches only, so a component list that no
    // format has gives an empty list and not the nearest format.
    EXPECT_TRUE(find_hardware_formats({{C::BIT8, C::LUMINANCE}, {C::BIT8, C::ALPHA}},
                                      Hw_pixmap_format::COLOR, Hw_pixmap_format::UNCOMPRESSED, "")
                    .empty());
    EXPECT_STREQ("D32F_X24S8", Hw_pixmap_format(PIXFMT_D32F_X24S8).get_info().name);
    EXPECT_EQ(Hw_pixmap_format::DEPTH_STENCIL, Hw_pixmap_format(PIXFMT_D24S8).get_info().intent);
    EXPECT_TRUE(Hw_pixmap_format(PIXFMT_L16A16F).has_component_of_type(C::FLOAT16));
    EXPECT_FALSE(Hw_pixmap_format(PIXFMT_R8G8B8).has_component_of_intent(C::ALPHA));
    // A value past the table gives an empty string, not null, so the name can be printed without a
    // check.
    EXPECT_STREQ("", pixmap_format_name(46));
}

} // namespace
} // namespace HWLIB
} // namespace QV

namespace QV {
namespace HWLIB {
namespace {

TEST(Hw_pixmap_format, bits_per_pixel_one_type_and_luminance)
{
    // Bits are the sum over the components, unused ones included: D32F_X24S8 is 32 + 24 + 8 = 64.
    // The compressed format reports 0, so a caller cannot work out its memory from this number.
    // PIXFMT_UNDEFINED also counts as having one component type.
    struct Case {
        Hw_pixmap_format_enum format;
        int bits;
        bool one_type, luminance;
    };
    const Case cases[] = {
        {PIXFMT_UNDEFINED, 0, true, false},      {PIXFMT_A8, 8, true, false},
        {PIXFMT_L32A32F, 64, true, true},        {PIXFMT_R32G32B32F, 96, true, false},
        {PIXFMT_R32G32B32A32F, 128, true, false}, {PIXFMT_R32G32B32A32UI, 128, true, false},
        {PIXFMT_D24S8, 32, false, false},        {PIXFMT_D32F_X24S8, 64, false, false},
        {PIXFMT_S1, 1, true, false},             {PIXFMT_RGBA_DXTC5, 0, true, false},
    };
    for (const Case& c : cases) {
        const Hw_pixmap_format f(c.format);
        EXPECT_EQ(f.get_bits_per_pixel(), c.bits) << f.get_info().name;
        EXPECT_EQ(f.has_one_component_type(), c.one_type) << f.get_info().name;
        EXPECT_EQ(f.is_luminance(), c.luminance) << f.get_info().name;
    }
    // Counts over the whole enumeration, so a format missing from the table above is covered too.
    // A new luminance format changes this total.
    int luminance = 0;
    for (int v = 0; v < PIXFMT_COUNT; ++v)
        luminance += Hw_pixmap_format(Hw_pixmap_format_enum(v)).is_luminance();
    EXPECT_EQ(luminance, 7);
}

TEST(Hw_pixmap_format, relaxed_searches_follow_the_exact_matches)
{
    typedef Component C;
    QV::LOG::TESTING::Log_capture log(0xFFF);
    const std::vector<C> rgb8 = {{C::BIT8, C::RED}, {C::BIT8, C::GREEN}, {C::BIT8, C::BLUE}};
    const auto search = [&](const std::string& options) {
        return find_hardware_formats(rgb8, Hw_pixmap_format::COLOR, Hw_pixmap_format::UNCOMPRESSED, options);
    };
    // An option only appends: the exact match R8G8B8 stays first, so a caller that takes the first
    // entry gets the best one. A relaxed number adds the format with an extra alpha, a relaxed
    // intent the one with the components in another order.
    EXPECT_EQ(search(""), (std::vector<Hw_pixmap_format_enum>{PIXFMT_R8G8B8}));
    EXPECT_EQ(search("relax_component_number"), (std::vector<Hw_pixmap_format_enum>{PIXFMT_R8G8B8, PIXFMT_R8G8B8A8}));
    EXPECT_EQ(search("relax_component_intent"), (std::vector<Hw_pixmap_format_enum>{PIXFMT_R8G8B8, PIXFMT_B8G8R8}));
    const std::vector<Hw_pixmap_format_enum> upwards = search("relax_component_type_upwards");
    // Stops the test before the first entry is read from a list that is too short. Beyond that
    // entry only membership is checked, so the order of the wider formats is left open.
    ASSERT_GE(upwards.size(), 3u);
    EXPECT_EQ(upwards[0], PIXFMT_R8G8B8);
    EXPECT_NE(std::find(upwards.begin(), upwards.end(), PIXFMT_R32G32B32F), upwards.end());
    // Drops what the earlier searches logged, so that the count of 1 belongs to the next search
    // alone.
    log.clear();
    search("relax_intent,bogus");
    EXPECT_EQ(log.count(QV::LOG::SEV_DEBUG, "Some option is not recognised"), 1) << log.all_text();
}

TEST(Hw_pixmap_format, depth_and_stencil_formats_of_value_types)
{
    // The answer depends on the value type and the intent together: a boolean has a stencil format
    // but no depth format, which gives PIXFMT_UNDEFINED and a message. Wide integers get a
    // narrower format, INT64 depth D32 and INT32 stencil S16.
    QV::LOG::TESTING::Log_capture log(0xFFF);
    EXPECT_EQ(find_hardware_format(QV::ATTR::TYPE_INT16, Hw_pixmap_format::DEPTH, 0), PIXFMT_D16);
    EXPECT_EQ(find_hardware_format(QV::ATTR::TYPE_INT64, Hw_pixmap_format::DEPTH, 0), PIXFMT_D32);
    EXPECT_EQ(find_hardware_format(QV::ATTR::TYPE_BOOLEAN, Hw_pixmap_format::DEPTH, 0), PIXFMT_UNDEFINED);
    EXPECT_TRUE(log.contains("Conversion not possible (depth)")) << log.all_text();
    EXPECT_EQ(find_hardware_format(QV::ATTR::TYPE_BOOLEAN, Hw_pixmap_format::STENCIL, 0), PIXFMT_S1);
    EXPECT_EQ(find_hardware_format(QV::ATTR::TYPE_INT8, Hw_pixmap_format::STENCIL, 0), PIXFMT_S8);
    EXPECT_EQ(find_hardware_format(QV::ATTR::TYPE_INT32, Hw_pixmap_format::STENCIL, 0), PIXFMT_S16);
    EXPECT_EQ(find_hardware_format(QV::ATTR::TYPE_INT32, Hw_pixmap_format::DEPTH_STENCIL, 0), PIXFMT_UNDEFINED);
}

} // namespace
} // namespace HWLIB
} // namespace QV
