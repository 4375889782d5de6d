/*
 * Checks the texture manager's bookkeeping with textures that carry nothing but a size, and then
 * the static helpers for fills, texel conversion, size rounding, mipmap reduction and upload
 * reports. Test_cache overrides the creation hooks, so the expected totals are plain sums of the
 * sizes handed to Sized_texture. The order of calls matters in the manager tests: add_to_cache
 * pins an entry, unpinning releases it, and after that eviction may take it. Each test that needs
 * a cache builds its own, so no state passes from one to the next. The image helper supplies
 * one-level sources for the fill and conversion tests.
 */
#include "opengl/vesktexture/hwtex_manager.h"
#include "opengl/vesktexture/hwtex_manager_ogl.h"

#include "base/attr/type.h"
#include "base/log/testing/log_capture.h"
#include "image/core/mipmap.h"
#include "image/dds/dds_image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace QV {
namespace VESKTEXTURE {
namespace {

// A texture that only knows its size.
class Sized_texture : public Hw_texture {
public:
    explicit Sized_texture(std::uint64_t size) : m_size(size) {}
    bool create(const DDS::Image_dds&, const Vector3&, bool) override { return true; }
    bool reserve_texels_2d(unsigned, unsigned, HWLIB::Hw_pixmap_format_enum) override { return true; }
    // Fills in nothing but the size, the one figure the memory totals in these tests depend on. A
    // null pointer is accepted and ignored.
    void get_param(Hwtex_param* p) const override
    {
        if (p)
            p->size = m_size;
    }
    unsigned get_api_texture() const override { return 1; }
    unsigned get_api_texture(Hwtex_type) const override { return 0; }
    void enable() override {}
    void disable() override {}
    HWLIB::Hw_pixmap_format_enum get_format() const override { return HWLIB::PIXFMT_R8G8B8A8; }
    bool create_hw_texture(const IMAGE::Mipmap&, DDS::Image_dds*) override { return false; }

private:
    std::uint64_t m_size;
};

// A manager without a graphics API behind it. The destructor calls release_all itself because
// virtual calls made later, from the base destructor, would no longer reach the overrides of this
// class.
class Test_cache : public Hwtex_manager {
public:
    ~Test_cache() override { release_all(); }
    Hw_texture* get_jitter_matrix(int, int, int) override { return nullptr; }
    Hw_texture* get_qmc_texture(int, int, int, int) override { return nullptr; }
    // Counts the calls of create_default_texture, failed ones included, so a test can tell a
    // cached answer from a new attempt.
    int defaults_made = 0;
    bool fail_defaults = false;

protected:
    // Each buffer reports 10 bytes, so two buffers make the 20 that the buffer test expects.
    std::shared_ptr<Hw_texture> create_api_texture() override { return std::make_shared<Sized_texture>(10); }
    std::shared_ptr<Hw_texture> create_default_texture(Hwtex_type, Texture_pattern) override
    {
        ++defaults_made;
        return fail_defaults ? nullptr : std::make_shared<Sized_texture>(1);
    }
};

// Keys differ in their tag alone; the version part is the same for all of them.
DB::Tag_version key(unsigned tag) { return DB::Tag_version(DB::Tag(tag), 1, 1); }

TEST(Hwtex_manager, eviction_takes_the_largest_unpinned_first)
{
    const std::uint64_t GIB = 1ull << 30;
    // In the first row 600 + 300 + 200 = 1100 exceeds 1000; dropping the 600 leaves 500 in two
    // textures, while dropping the smallest first would have left 900. A limit of 0 empties the
    // cache of unpinned textures, and -1 keeps all 11000 bytes. Cut to 32 bits, a limit of 5 GiB
    // would read as 1 GiB and cost both textures instead of one.
    const struct {
        std::int64_t limit;
        std::vector<std::uint64_t> unpinned;
        std::vector<std::uint64_t> pinned;
        std::uint64_t used_after;
        std::size_t left;
        // The warning is expected in the row where 50 bytes could go and the pinned 500 still
        // exceed 100. With nothing to evict, as in the row after it, the same excess stays silent.
        bool warns;
    } cases[] = {
        {1000, {600, 300, 200}, {}, 500, 2, false},
        {100, {50}, {500}, 500, 1, true},
        {100, {}, {500}, 500, 1, false},
        {0, {5, 6, 7}, {}, 0, 0, false},
        {-1, {5000, 6000}, {}, 11000, 2, false},
        // Totals and limits beyond 32 bits neither wrap nor evict too much.
        {std::int64_t(5 * GIB), {3 * GIB, 3 * GIB}, {}, 3 * GIB, 1, false},
        {std::int64_t(7 * GIB), {3 * GIB, 3 * GIB}, {}, 6 * GIB, 2, false},
    };
    for (const auto& c : cases) {
        // Declared before the cache and so destroyed after it: the capture is still there while
        // the cache releases its textures.
        LOG::TESTING::Log_capture log;
        Test_cache cache;
        unsigned tag = 1;
        for (std::uint64_t size : c.unpinned)
            cache.add_to_cache(key(tag++), std::make_shared<Sized_texture>(size), nullptr);
        // Tags run on through both loops. In the second row the unpinned texture gets tag 1,
        // first_pinned is 2 and tag ends at 3, so the loop below pins key 2 alone.
        const unsigned first_pinned = tag;
        for (std::uint64_t size : c.pinned)
            cache.add_to_cache(key(tag++), std::make_shared<Sized_texture>(size), nullptr);
        // add_to_cache pins for the current frame; keep only the case's pins.
        cache.unpin_textures(Hwtex_manager::UNPIN_ALL);
        for (unsigned t = first_pinned; t < tag; ++t)
            cache.pin_tex(cache.lookup_tex(key(t)));
        // The limit comes after the pins are restored, because unpinning can itself evict, as the
        // next test shows; set earlier, it could cost a texture that the row wants pinned.
        cache.set_memory_limit(c.limit);
        cache.ensure_memory_limit();
        EXPECT_EQ(c.used_after, cache.get_memory_used()) << c.limit;
        EXPECT_EQ(c.left, cache.get_num_tex_allocated()) << c.limit;
        // Compared in both directions, so a warning in a row that expects none fails as well.
        EXPECT_EQ(c.warns, log.contains("Could not ensure texture memory limit")) << c.limit;
        // The numbers in the message belong to the one row that warns; another warning row would
        // need its own text here.
        if (c.warns) {
            EXPECT_TRUE(log.contains("limit of 100, texture memory is 500, 1 textures.")) << log.all_text();
        }
    }
}

TEST(Hwtex_manager, the_largest_goes_and_the_others_stay)
{
    Test_cache cache;
    cache.add_to_cache(key(1), std::make_shared<Sized_texture>(600), nullptr);
    cache.add_to_cache(key(2), std::make_shared<Sized_texture>(300), nullptr);
    cache.add_to_cache(key(3), std::make_shared<Sized_texture>(200), nullptr);
    cache.set_memory_limit(1000);
    // Pinned during the frame: nothing goes until it ends.
    cache.ensure_memory_limit();
    // 1100 bytes stay in place although the limit is 1000, since a pin outranks the limit.
    EXPECT_EQ(3u, cache.get_num_tex_allocated());
    // There is no further ensure_memory_limit after this: ending the frame has to bring the total
    // back under the limit by itself.
    cache.unpin_textures(Hwtex_manager::UNPIN_ALL);
    cache.unpin_textures(Hwtex_manager::UNPIN_FRAME);
    EXPECT_EQ(nullptr, cache.lookup_tex(key(1)));
    EXPECT_NE(nullptr, cache.lookup_tex(key(2)));
    EXPECT_NE(nullptr, cache.lookup_tex(key(3)));
    EXPECT_EQ(500u, cache.get_memory_used());
}

TEST(Hwtex_manager, pins_last_until_the_frame_ends)
{
    Test_cache cache;
    cache.add_to_cache(key(1), std::make_shared<Sized_texture>(100), nullptr);
    // The pointer is used again after another key is added and flushed, so the test relies on an
    // entry keeping its address while it stays in the cache.
    Hwtex_manager::Tex_data* entry = cache.lookup_tex(key(1));
    ASSERT_NE(nullptr, entry);
    EXPECT_TRUE(Hwtex_manager::is_pinned(*entry));
    // A second use in the same frame adds a second pin.
    cache.pin_tex(entry);
    // One pin comes from add_to_cache and one from pin_tex. The lookup in between adds none, and
    // the count is of pins, not of pinned entries.
    EXPECT_EQ(2u, cache.get_num_pins());
    // Ending a material must leave the pins of the frame in place.
    cache.unpin_textures(Hwtex_manager::UNPIN_MATERIAL);
    EXPECT_TRUE(entry->pinned);
    cache.add_to_cache(key(2), std::make_shared<Sized_texture>(50), nullptr);
    // Clearing the flag by hand makes key 2 removable without ending the frame, which would
    // release key 1 too.
    cache.lookup_tex(key(2))->pinned = false;
    // No limit has been set in this test: flush_all drops what is unpinned however little memory
    // is in use.
    cache.flush_all();
    EXPECT_NE(nullptr, cache.lookup_tex(key(1)));
    EXPECT_EQ(nullptr, cache.lookup_tex(key(2)));
    EXPECT_EQ(100u, cache.get_memory_used());
    // A single call drops both pins of key 1, so pins need not be undone one by one.
    cache.unpin_textures(Hwtex_manager::UNPIN_FRAME);
    EXPECT_FALSE(entry->pinned);
    EXPECT_EQ(0u, cache.get_num_pins());
    // Replacing an entry's texture replaces its share of the total.
    cache.add_to_cache(key(1), std::make_shared<Sized_texture>(30), nullptr);
    // 30 and not 130: the 100 bytes of the old texture leave the total when the new one takes its
    // key.
    EXPECT_EQ(30u, cache.get_memory_used());
}

TEST(Hwtex_manager, texture_buffers_and_default_textures)
{
    Test_cache cache;
    Hw_texture* a = cache.create_texture_buffer();
    Hw_texture* b = cache.create_texture_buffer();
    ASSERT_NE(nullptr, a);
    EXPECT_NE(a, b);
    EXPECT_EQ(2u, cache.get_num_tex_buffers());
    EXPECT_EQ(20u, cache.get_mem_tex_buffers());
    // This texture lives on the stack and did not come from the manager, so freeing it must
    // neither delete it nor change the count. The null pointer after it is ignored in the same
    // way.
    Sized_texture stranger(1);
    cache.free_texture_buffer(&stranger);
    cache.free_texture_buffer(nullptr);
    EXPECT_EQ(2u, cache.get_num_tex_buffers());
    cache.free_texture_buffer(a);
    EXPECT_EQ(1u, cache.get_num_tex_buffers());
    // One buffer of 10 bytes is still alive here; buffers have their own total and do not count as
    // cached texture memory.
    EXPECT_EQ(0u, cache.get_memory_used());

    EXPECT_EQ(nullptr, cache.get_default_texture(HWTEX_NONE, Hwtex_manager::PATTERN_WHITE));
    EXPECT_EQ(nullptr, cache.get_default_texture(HWTEX_COUNT, Hwtex_manager::PATTERN_WHITE));
    EXPECT_EQ(nullptr, cache.get_default_texture(HWTEX_2D, Hwtex_manager::PATTERN_COUNT));
    // The three requests outside the valid types and patterns are turned down before the creation
    // hook is reached.
    EXPECT_EQ(0, cache.defaults_made);
    cache.fail_defaults = true;
    // A failed creation must not be remembered, or the same request would go on returning null
    // once creation works again.
    EXPECT_EQ(nullptr, cache.get_default_texture(HWTEX_2D, Hwtex_manager::PATTERN_CHECKER));
    cache.fail_defaults = false;
    Hw_texture* checker = cache.get_default_texture(HWTEX_2D, Hwtex_manager::PATTERN_CHECKER);
    ASSERT_NE(nullptr, checker);
    EXPECT_EQ(checker, cache.get_default_texture(HWTEX_2D, Hwtex_manager::PATTERN_CHECKER));
    EXPECT_NE(checker, cache.get_default_texture(HWTEX_3D, Hwtex_manager::PATTERN_CHECKER));
    // One failed attempt, one 2D checker and one 3D checker. The repeated 2D request was answered
    // from the stored texture and adds nothing.
    EXPECT_EQ(3, cache.defaults_made);
}

// Builds a mipmap with a single level, level 0, and hands its ownership to the caller. The depth
// of 1 gives a flat image.
std::unique_ptr<IMAGE::Mipmap> image(ATTR::Type_code type, unsigned w, unsigned h, unsigned d = 1)
{
    std::unique_ptr<IMAGE::Mipmap> m(new IMAGE::Mipmap(type, false));
    m->create_level(type, w, h, d, 0, 0, 0, false);
    return m;
}

TEST(Hwtex_manager, checker_and_plain_fills)
{
    auto rgba = image(ATTR::TYPE_RGBA, 8, 8);
    Hwtex_manager::fill_image_checker(*rgba, 2);
    // With squares of 2 texels, a texel is white where x / 2 + y / 2 is even. Row 0 therefore
    // starts white and changes at x = 2, 4 and 6, and row 2 starts black.
    const unsigned char expect[] = {255, 255, 0, 0, 255, 255, 0, 0};
    // The inner loop covers the fourth channel too: alpha follows the pattern and is 0 in the
    // black squares.
    for (unsigned x = 0; x < 8; ++x)
        for (unsigned c = 0; c < 4; ++c)
            EXPECT_EQ(expect[x], rgba->get_pixel_3d(x, 0, 0, 0, nullptr)[c]) << x;
    EXPECT_EQ(0, rgba->get_pixel_3d(0, 2, 0, 0, nullptr)[3]);
    EXPECT_EQ(255, rgba->get_pixel_3d(2, 2, 0, 0, nullptr)[0]);

    auto volume = image(ATTR::TYPE_COLOR, 8, 8, 8);
    Hwtex_manager::fill_image_checker(*volume, 4);
    float f;
    // The square edge is 4 and z counts like x and y: (0, 0, 4) gives 0 + 0 + 1, which is odd and
    // black, and (4, 0, 4) gives 1 + 0 + 1, which is even and white. The float is copied out
    // because the pixel pointer is a byte pointer.
    std::memcpy(&f, volume->get_pixel_3d(0, 0, 4, 0, nullptr), 4);
    EXPECT_EQ(0.0f, f);
    std::memcpy(&f, volume->get_pixel_3d(4, 0, 4, 0, nullptr) + 12, 4);
    EXPECT_EQ(1.0f, f);
    Hwtex_manager::fill_image_white_or_black(*volume, true);
    // This texel was black in the checker, so a 1 shows that the white fill overwrote it; offset 8
    // is its third float.
    std::memcpy(&f, volume->get_pixel_3d(0, 0, 4, 0, nullptr) + 8, 4);
    EXPECT_EQ(1.0f, f);

    // 16-bit components are left alone.
    auto wide = image(ATTR::TYPE_RGB_16, 2, 2);
    std::memset(wide->get_pixel_3d(0, 0, 0, 0, nullptr), 7, 6);
    Hwtex_manager::fill_image_white_or_black(*wide, true);
    EXPECT_EQ(7, wide->get_pixel_3d(0, 0, 0, 0, nullptr)[0]);
}

TEST(Hw_texture, converts_texels_into_the_target_layout)
{
    auto rgb = image(ATTR::TYPE_RGB, 4, 4);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) {
            unsigned char* p = rgb->get_pixel_3d(x, y, 0, 0, nullptr);
            // Red runs from 0 to 33 and differs in each texel, so swapped rows or columns would
            // show. Green and blue stay constant and reveal a wrong channel order.
            p[0] = static_cast<unsigned char>(10 * x + y);
            p[1] = 100;
            p[2] = 200;
        }
    const struct {
        HWLIB::Hw_pixmap_format_enum target;
        unsigned texel;
        // The bytes expected for texel (0, 0), whose source is 0, 100, 200. A target with alpha
        // gets 255 there, as the source has none; for 3-byte targets the last entry is not
        // compared.
        unsigned char first[4];
    } cases[] = {{HWLIB::PIXFMT_R8G8B8, 3, {0, 100, 200, 0}},
                 {HWLIB::PIXFMT_B8G8R8, 3, {200, 100, 0, 0}},
                 {HWLIB::PIXFMT_R8G8B8A8, 4, {0, 100, 200, 255}},
                 {HWLIB::PIXFMT_A8B8G8R8, 4, {255, 200, 100, 0}},
                 {HWLIB::PIXFMT_B8G8R8A8, 4, {200, 100, 0, 255}}};
    for (const auto& c : cases) {
        const unsigned pitch = 4 * c.texel;
        std::vector<unsigned char> out(pitch * 4, 0xEE);
        ASSERT_TRUE(Hw_texture::convert_pixels(c.target, *rgb, 0, out.data(), pitch)) << c.target;
        for (unsigned i = 0; i < c.texel; ++i)
            EXPECT_EQ(c.first[i], out[i]) << c.target << " " << i;
        // Texel (3, 2) holds 32 in its red place.
        const unsigned red = c.target == HWLIB::PIXFMT_R8G8B8 || c.target == HWLIB::PIXFMT_R8G8B8A8 ? 0
                             : c.target == HWLIB::PIXFMT_A8B8G8R8                                 ? 3
                                                                                                   : 2;
        // The source gives 10 * 3 + 2 = 32. For a 3-byte target the pitch is 12, so the texel
        // starts at byte 2 * 12 + 3 * 3 = 33.
        EXPECT_EQ(32, out[2 * pitch + 3 * c.texel + red]) << c.target;
    }

    // RGBE decodes to floats; exponent 0 is black.
    auto rgbe = image(ATTR::TYPE_RGBE, 2, 1);
    // A mantissa m with exponent byte e stands for (m + 0.5) * 2^(e - 136). With e = 129 the
    // factor is 1 / 128, so 128 becomes 128.5 / 128. The second texel has e = 0 and must give 0
    // whatever its mantissas are.
    const unsigned char e0[] = {128, 64, 32, 129}, e1[] = {200, 100, 50, 0};
    std::memcpy(rgbe->get_pixel_3d(0, 0, 0, 0, nullptr), e0, 4);
    std::memcpy(rgbe->get_pixel_3d(1, 0, 0, 0, nullptr), e1, 4);
    float f[8];
    ASSERT_TRUE(Hw_texture::convert_pixels(HWLIB::PIXFMT_R32G32B32A32F, *rgbe, 0, f, 32));
    EXPECT_FLOAT_EQ(128.5f / 128, f[0]);
    EXPECT_FLOAT_EQ(64.5f / 128, f[1]);
    EXPECT_FLOAT_EQ(32.5f / 128, f[2]);
    EXPECT_EQ(1.0f, f[3]);
    EXPECT_EQ(0.0f, f[4]);
    EXPECT_EQ(0.0f, f[6]);
    // Three floats do not fit an 8-bit texel.
    EXPECT_FALSE(Hw_texture::convert_pixels(HWLIB::PIXFMT_R8G8B8, *rgbe, 0, f, 32));

    // 16-bit and float sources, with filled alpha or doubled values.
    auto rgb16 = image(ATTR::TYPE_RGB_16, 1, 1);
    // Values of 16 bits are carried over unscaled, and the missing alpha becomes 65535, the
    // largest value of the component.
    const std::uint16_t s16[] = {1, 2, 3};
    std::memcpy(rgb16->get_pixel_3d(0, 0, 0, 0, nullptr), s16, 6);
    std::uint16_t o16[4];
    ASSERT_TRUE(Hw_texture::convert_pixels(HWLIB::PIXFMT_R16G16B16A16, *rgb16, 0, o16, 8));
    EXPECT_EQ(1, o16[0]);
    EXPECT_EQ(3, o16[2]);
    EXPECT_EQ(65535, o16[3]);
    auto scalar = image(ATTR::TYPE_SCALAR, 1, 1);
    const float v = 0.25f;
    std::memcpy(scalar->get_pixel_3d(0, 0, 0, 0, nullptr), &v, 4);
    float two[2] = {0, 0};
    ASSERT_TRUE(Hw_texture::convert_pixels(HWLIB::PIXFMT_L32A32F, *scalar, 0, two, 8));
    EXPECT_EQ(0.25f, two[0]);
    EXPECT_EQ(0.25f, two[1]);
}

TEST(Hw_texture, refuses_what_it_cannot_convert_and_leaves_the_buffer)
{
    auto rgb = image(ATTR::TYPE_RGB, 4, 4);
    auto rgba = image(ATTR::TYPE_RGBA, 4, 4);
    auto int8 = image(ATTR::TYPE_INT8, 4, 4);
    auto two = image(ATTR::TYPE_VECTOR2, 4, 4);
    // No level is ever created in it, so even level 0 is out of range.
    IMAGE::Mipmap empty(ATTR::TYPE_RGB, false);
    // Large enough for 4 rows at a pitch of 64, or 256 bytes, so a conversion that wrongly went
    // ahead would still write inside the buffer and be noticed.
    std::vector<unsigned char> out(1024, 0xEE);
    const struct {
        const IMAGE::Mipmap* source;
        HWLIB::Hw_pixmap_format_enum target;
        unsigned level;
        void* buffer;
        unsigned pitch;
    } cases[] = {
        {int8.get(), HWLIB::PIXFMT_L8, 0, out.data(), 64},
        {two.get(), HWLIB::PIXFMT_R32G32F, 0, out.data(), 64},
        {two.get(), HWLIB::PIXFMT_R32G32B32A32F, 0, out.data(), 64},
        {rgb.get(), HWLIB::PIXFMT_R8G8B8, 0, nullptr, 64},
        {rgb.get(), HWLIB::PIXFMT_R8G8B8, 0, out.data(), 0},
        {rgb.get(), HWLIB::PIXFMT_R8G8B8, 1, out.data(), 64},
        {&empty, HWLIB::PIXFMT_R8G8B8, 0, out.data(), 64},
        {rgb.get(), HWLIB::PIXFMT_A32F, 0, out.data(), 64},
        {rgba.get(), HWLIB::PIXFMT_R8G8B8, 0, out.data(), 64},
        // Rows shorter than their texels would overlap.
        {rgb.get(), HWLIB::PIXFMT_R8G8B8, 0, out.data(), 11},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(Hw_texture::convert_pixels(c.target, *c.source, c.level, c.buffer, c.pitch))
            << c.target << " " << c.pitch;
        // The whole buffer is compared, so a refusal has to come before the first write, not
        // halfway through the rows.
        EXPECT_EQ(std::vector<unsigned char>(1024, 0xEE), out) << c.target;
    }
}

TEST(Hw_texture, nearest_powers_of_two)
{
    // A number midway between two powers goes down: 3 gives 2, 6 gives 4 and 96 gives 64. 200 is
    // 56 away from 256 and 72 from 128, so it goes up. The largest inputs stay at 2^31 because
    // 2^32 does not fit the type. For 0 the expected answer is 2.
    const struct {
        unsigned n, expect;
    } cases[] = {{0, 2},     {1, 1},     {2, 2},     {3, 2},     {5, 4},
                 {6, 4},     {7, 8},     {96, 64},   {200, 256}, {300, 256},
                 {1024, 1024}, {0x80000001u, 0x80000000u}, {0xFFFFFFFFu, 0x80000000u}};
    for (const auto& c : cases)
        EXPECT_EQ(c.expect, Hw_texture::make_nearest_pow2(c.n)) << c.n;
}

TEST(Hw_texture, upload_reports)
{
    LOG::TESTING::Log_capture log;
    // The depth appears in the text when it is above 1, and a null name is replaced by a
    // placeholder.
    Hw_texture::echo_upload_info("fog", HWLIB::PIXFMT_R8G8B8A8, 16, 16, 8, false);
    Hw_texture::echo_upload_info(nullptr, HWLIB::PIXFMT_A32F, 5, 7, 1, false);
    EXPECT_TRUE(log.contains("Uploading fog (16x16x8, R8G8B8A8)")) << log.all_text();
    EXPECT_TRUE(log.contains("Uploading <no name> (5x7, A32F)")) << log.all_text();
    // A cube map's depth of 6 counts as faces.
    Hw_texture::echo_upload_info("sky", HWLIB::PIXFMT_R8G8B8A8, 64, 64, 1, true);
    EXPECT_TRUE(log.contains("Uploading sky (64x64x6 CM, R8G8B8A8)")) << log.all_text();
}

TEST(Texel_bytes, sizes_are_counted_in_64_bits)
{
    std::uint64_t total = 0;
    // 2^14 * 2^14 * 2^4 = 2^32, the first total that a 32-bit count would turn into 0.
    ASSERT_TRUE(texel_bytes(16384, 16384, 1, 16, &total));
    EXPECT_EQ(4294967296ull, total);
    ASSERT_TRUE(texel_bytes(4096, 4096, 4096, 16, &total));
    EXPECT_EQ(1ull << 40, total);
    // Three factors near 2^32 exceed 64 bits, which is reported as failure instead of a wrapped
    // total. An extent of 0 fails as well.
    EXPECT_FALSE(texel_bytes(0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 16, &total));
    EXPECT_FALSE(texel_bytes(0, 1, 1, 4, &total));
}

TEST(Mipmap_level_below, means_of_two_by_two_rounded_half_up_row_pairs_first)
{
    struct Case {
        const char* what;
        unsigned width, height, channels;
        // Texels lie row by row with their channels side by side.
        std::vector<unsigned char> above, below;
    };
    // Each mean is (a + b + 1) / 2. For 0, 1, 0, 0 the rows give 1 and 0 and then 1, where a
    // single mean of the four would round 0.25 down to 0. In the two-channel case the first
    // channel gives 15 and 36, then 26. A side of one texel stays at one, so a single row or
    // column is halved along its length alone.
    const Case cases[] = {
        {"one channel", 2, 2, 1, {0, 1, 1, 2}, {2}},
        {"halves round up at each step", 2, 2, 1, {0, 1, 0, 0}, {1}},
        // A column's pair first would give the means 1 and 2, then 2.
        {"a row's pair before the two rows", 2, 2, 1, {0, 0, 1, 3}, {1}},
        {"the largest values", 2, 2, 1, {255, 255, 254, 255}, {255}},
        {"channels apart", 2, 2, 2, {10, 200, 20, 100, 30, 0, 41, 51}, {26, 88}},
        {"a row", 4, 1, 1, {0, 3, 100, 101}, {2, 101}},
        {"a column", 1, 4, 1, {7, 8, 9, 9}, {8, 9}},
        {"one texel", 1, 1, 3, {1, 2, 3}, {1, 2, 3}},
        {"wider than high", 4, 2, 1, {0, 2, 4, 6, 2, 4, 6, 9}, {2, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old content has to be replaced: appending to it would leave the 99 in front.
        std::vector<unsigned char> below{99};
        mipmap_level_below(c.above.data(), c.width, c.height, c.channels, below);
        EXPECT_EQ(c.below, below);
    }
}

} // namespace
} // namespace VESKTEXTURE
} // namespace QV
