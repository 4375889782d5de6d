// The GPU renderer's texture cache without a graphics API: textures that say their size and
// whether they can be made, over scene texture and image elements in a map transaction.
#include "hwrender/hwlib/hw_texture.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "image/core/mipmap.h"
#include "image/core/image.h"
#include "scene/element/dbimage.h"
#include "scene/element/texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using namespace QV;
using HWLIB::Hw_texture;

// A texture that allocates nothing: it reports the size it was given, so a test can fill a cache
// with gigabytes at no cost. The two flags choose which step of making it fails, the conversion of
// the image or the creation.
class Sized_texture : public Hw_texture {
public:
    Sized_texture(unsigned size, bool converts, bool creates) : size(size), converts(converts), creates(creates) {}
    bool create(const DDS::Image_dds&, HWLIB::Hw_texture_type t) override
    {
        type = t;
        return creates;
    }
    bool create_hw_texture(const IMAGE::Mipmap&, DDS::Image_dds*) override { return converts; }
    bool set_properties_from(const DB::Access<TEXTURE::Texture, true>&) override
    {
        // Counted so that a test can see that the properties were applied to a new texture exactly
        // once.
        ++properties;
        return true;
    }
    unsigned get_api_texture() const override { return 1; }
    void enable() override {}
    void disable() override {}
    std::string get_name() const override { return name; }
    // Fixed numbers, unrelated to the 4 x 4 test image or to the reported size; they show up in
    // the upload message.
    unsigned get_width() const override { return 512; }
    unsigned get_height() const override { return 512; }
    unsigned get_depth() const override { return 1; }
    unsigned get_size() const override { return size; }
    HWLIB::Hw_pixmap_format get_hw_format() const override { return HWLIB::Hw_pixmap_format(HWLIB::PIXFMT_R8G8B8A8); }
    HWLIB::Hw_texture_type get_type() const override { return type; }

    unsigned size;
    bool converts, creates;
    int properties = 0;
    HWLIB::Hw_texture_type type = HWLIB::TEX_UNDEFINED;
    std::string name = "t";
};

// Each texture it makes has the next size of its list (the last one repeats).
class Sized_manager : public HWLIB::Hw_texture_manager {
public:
    // Releases the textures while this class is still whole. By the time the base destructor runs,
    // the members and overrides declared here are gone.
    ~Sized_manager() override { release_all(); }
    Hw_texture* get_jitter_matrix(int, int, int) override { return nullptr; }
    Hw_texture* get_qmc_texture(int, int, int, int) override { return nullptr; }
    std::vector<unsigned> sizes{64};
    bool converts = true, creates = true;
    int made = 0;

protected:
    std::shared_ptr<Hw_texture> create_api_texture() override
    {
        // The list must hold at least one size, because the index is clamped to the last entry.
        // With three sizes the fourth texture uses index 2 again.
        const unsigned size = sizes[std::min<std::size_t>(std::size_t(made), sizes.size() - 1)];
        ++made;
        return std::make_shared<Sized_texture>(size, converts, creates);
    }
    std::shared_ptr<Hw_texture> create_default_texture(HWLIB::Hw_texture_type, Texture_pattern) override
    {
        // Default textures neither use the size list nor advance the counter, so asking for one
        // does not shift the sizes of later textures.
        return std::make_shared<Sized_texture>(256, true, true);
    }
};

// Builds a 4 x 4 RGBA image with a single level and every byte set to 9. The tests hand the
// returned pointer straight to the transaction's store and keep no copy of it.
DBIMAGE::Image* image_element()
{
    auto* element = new DBIMAGE::Image(ATTR::TYPE_RGBA);
    IMAGE::Mipmap* m = element->get_img();
    m->create_level(ATTR::TYPE_RGBA, 4, 4, 1, 0, 0, 0, false);
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x)
            std::memset(m->get_pixel_3d(x, y, 0, 0, nullptr), 9, 4);
    m->find_or_make_tile(0, 0, 0, 0, true)->set_loaded();
    return element;
}

// Stores a texture element that differs from its siblings only in image and blur, so that tests
// can tell which of the two leads to a separate GPU texture.
DB::Tag texture_element(DB::TESTING::Map_transaction& tx, DB::Tag image, float blur)
{
    auto* t = new TEXTURE::Texture;
    t->set_image(image);
    t->set_blur(blur);
    return tx.store(t);
}

TEST(Hw_texture_manager, one_texture_per_image_version_type_and_blur_pinned_per_frame)
{
    LOG::TESTING::Log_capture log;
    DB::TESTING::Map_transaction tx;
    const DB::Tag image = tx.store(image_element());
    const DB::Tag sharp = texture_element(tx, image, 0.0f), blurred = texture_element(tx, image, 0.5f);
    Sized_manager textures;
    // Three requests that give null: an empty tag, a texture element without an image, and a tag
    // that names an image where a texture is wanted. They leave no pin behind, as the count of 4
    // further down shows.
    EXPECT_EQ(textures.get_hwtexture_from_texture(DB::Tag(), &tx, HWLIB::TEX_2D), nullptr);
    EXPECT_EQ(textures.get_hwtexture_from_texture(tx.store(new TEXTURE::Texture), &tx, HWLIB::TEX_2D), nullptr);
    EXPECT_EQ(textures.get_hwtexture_from_texture(image, &tx, HWLIB::TEX_2D), nullptr);

    Hw_texture* flat = textures.get_hwtexture_from_texture(sharp, &tx, HWLIB::TEX_2D);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(static_cast<Sized_texture*>(flat)->properties, 1);
    EXPECT_EQ(flat->get_type(), HWLIB::TEX_2D);
    // A repeated request returns the same object but adds another pin. That is why three textures
    // later stand against four pins: the sharp one twice, the cube map and the blurred one.
    EXPECT_EQ(textures.get_hwtexture_from_texture(sharp, &tx, HWLIB::TEX_2D), flat);
    Hw_texture* cube = textures.get_hwtexture_from_texture(sharp, &tx, HWLIB::TEX_CUBEMAP);
    Hw_texture* soft = textures.get_hwtexture_from_texture(blurred, &tx, HWLIB::TEX_2D);
    EXPECT_NE(cube, flat);
    EXPECT_NE(soft, flat);
    EXPECT_EQ(textures.get_num_tex_allocated(), 3u);
    EXPECT_EQ(textures.get_memory_used(), 3u * 64);
    EXPECT_EQ(textures.get_num_pins(), 4u);
    // A material's end keeps the pins, a frame's end releases them.
    textures.unpin_textures(HWLIB::UNPIN_MATERIAL);
    EXPECT_EQ(textures.get_num_pins(), 4u);
    textures.unpin_textures(HWLIB::UNPIN_FRAME);
    EXPECT_EQ(textures.get_num_pins(), 0u);
    // An edited image is a new version and a new texture.
    tx.store(image, image_element());
    // The old version stays cached, which makes four textures. It also makes the comparison of
    // pointers sound, since a freed texture's address could have been given to the new one.
    EXPECT_NE(textures.get_hwtexture_from_texture(sharp, &tx, HWLIB::TEX_2D), flat);
    EXPECT_EQ(textures.get_num_tex_allocated(), 4u);
}

TEST(Hw_texture_manager, a_texture_that_cannot_be_made_is_not_cached)
{
    LOG::TESTING::Log_capture log;
    DB::TESTING::Map_transaction tx;
    const DB::Tag texture = texture_element(tx, tx.store(image_element()), 0.0f);
    // The first round fails the conversion, the second the creation. Either must leave the cache
    // empty with a total of 0, so that a failed texture takes no part in the memory limit.
    for (int failing = 0; failing < 2; ++failing) {
        Sized_manager textures;
        (failing == 0 ? textures.converts : textures.creates) = false;
        EXPECT_EQ(textures.get_hwtexture_from_texture(texture, &tx, HWLIB::TEX_2D), nullptr);
        EXPECT_EQ(textures.get_num_tex_allocated(), 0u);
        EXPECT_EQ(textures.get_memory_used(), 0u);
    }
}

// Sizes and limits beyond 32 bits: three textures of 4e9, 1e9 and 2e9 bytes (one pinned).
TEST(Hw_texture_manager, the_limit_evicts_the_largest_unpinned_textures_in_64_bits)
{
    // Each size fits in 32 bits, but the total of 7e9 does not. The limit of 8e9 cut to 32 bits
    // would be 3705032704, which is below the total and would evict textures that must stay. The
    // last row evicts 4e9 and 2e9 and still ends above its limit, hence the warning.
    struct Case {
        long long limit;
        std::uint64_t left;
        std::size_t count;
        bool warns;
    };
    const Case cases[] = {
        {-1, 7000000000ull, 3, false},
        {8000000000ll, 7000000000ull, 3, false},
        // The 4e9 one goes first.
        {4000000000ll, 3000000000ull, 2, false},
        // Only the pinned 1e9 one may stay; it alone is above the limit.
        {500000000ll, 1000000000ull, 1, true},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so that a warning from one row is not found by the next.
        LOG::TESTING::Log_capture log;
        DB::TESTING::Map_transaction tx;
        const DB::Tag image = tx.store(image_element());
        Sized_manager textures;
        // Set before the first request, because a size is read when its texture is made. The three
        // blur values below turn one image into three textures in this order.
        textures.sizes = {4000000000u, 1000000000u, 2000000000u};
        ASSERT_NE(textures.get_hwtexture_from_texture(texture_element(tx, image, 0.0f), &tx, HWLIB::TEX_2D), nullptr);
        const DB::Tag kept = texture_element(tx, image, 1.0f);
        ASSERT_NE(textures.get_hwtexture_from_texture(kept, &tx, HWLIB::TEX_2D), nullptr);
        ASSERT_NE(textures.get_hwtexture_from_texture(texture_element(tx, image, 2.0f), &tx, HWLIB::TEX_2D), nullptr);
        EXPECT_EQ(textures.get_memory_used(), 7000000000ull);
        EXPECT_EQ(textures.get_mem_tex_allocated(), 7000000000ull);
        // Releases the pins that making the textures left. No limit is set yet, so nothing is
        // evicted here; without this call all three would still be pinned below and the limit
        // could remove none.
        textures.unpin_textures(HWLIB::UNPIN_FRAME);
        // The next frame holds the second one while the limit is enforced.
        ASSERT_NE(textures.get_hwtexture_from_texture(kept, &tx, HWLIB::TEX_2D), nullptr);
        // The limit is applied by the end of the frame that follows, before the pins are released,
        // which is what keeps the 1e9 texture.
        textures.set_memory_limit(c.limit);
        textures.unpin_textures(HWLIB::UNPIN_FRAME);
        SCOPED_TRACE(c.limit);
        EXPECT_EQ(textures.get_memory_used(), c.left);
        EXPECT_EQ(textures.get_num_tex_allocated(), c.count);
        EXPECT_EQ(log.contains("Could not ensure texture memory limit"), c.warns) << log.all_text();
    }
}

TEST(Hw_texture_manager, default_textures_types_and_the_upload_report)
{
    LOG::TESTING::Log_capture log;
    Sized_manager textures;
    EXPECT_NE(textures.get_default_texture(HWLIB::TEX_1DARRAY, HWLIB::Hw_texture_manager::PATTERN_WHITE), nullptr);
    // A type or a pattern outside the known values gives null and no substitute texture.
    EXPECT_EQ(textures.get_default_texture(HWLIB::TEX_UNDEFINED, 0), nullptr);
    EXPECT_EQ(textures.get_default_texture(8, 0), nullptr);
    EXPECT_EQ(textures.get_default_texture(HWLIB::TEX_2D, 3), nullptr);
    EXPECT_EQ(HWLIB::texture_type_to_string(8), nullptr);
    EXPECT_STREQ(HWLIB::texture_type_to_string(HWLIB::TEX_2D), "2D");
    Sized_texture t(0, true, true);
    // Set by hand because create() is not called here, and the report prints the type's name.
    t.type = HWLIB::TEX_2D;
    t.echo_upload_info();
    EXPECT_TRUE(log.contains("Uploading t (512 x 512, R8G8B8A8, 2D)")) << log.all_text();
}

} // namespace
