// Texture lookups: binding, the mip-map pyramid (made once however many threads bind),
// coordinate wrapping and mirroring, the filters, cube maps, and coordinates no index can hold.
#include "db/core/testing/map_transaction.h"
#include "scene/element/access_texture.h"
#include "scene/element/group.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

using namespace QV;
using namespace QV::SCENE;
using DB::Tag;

namespace {

// Fills every texel of level `level`, layer `layer` with colour(x, y).
template <class F>
void fill_level(DBIMAGE::Image_impl* body, unsigned int level, unsigned int layer, F colour)
{
    const IMAGE::Miplevel* l = body->get_miplevel(level);
    for (unsigned int y = 0; y < l->get_resolution_y(); ++y)
        for (unsigned int x = 0; x < l->get_resolution_x(); ++x) {
            // Called once per texel, though a tile covers up to 64 x 64 of them. Asking again for
            // a tile that exists has to return that same tile, or the texels written before would
            // be lost.
            auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, layer, level, false));
            const Color c = colour(x, y);
            const float rgba[4] = {c.r, c.g, c.b, c.a};
            // set_pixel counts from the tile's own corner, so in a tile starting at 64, column 70
            // is pixel 6. The casts keep the subtraction signed.
            tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(), rgba);
            tile->set_loaded(true);
        }
}

// A one-level picture that asks for its pyramid, of colour = (x / w, y / h, 0, 1).
DBIMAGE::Image* gradient(unsigned int w, unsigned int h)
{
    auto* image = new DBIMAGE::Image(ATTR::TYPE_COLOR);
    DBIMAGE::Image_impl* body = image->get_img();
    body->create_level(ATTR::TYPE_COLOR, w, h, 1, 0, 64, 64, false);
    fill_level(body, 0, 0, [w, h](unsigned x, unsigned y) { return Color(float(x) / w, float(y) / h, 0, 1); });
    body->set_mipmapping(true);
    // Only level 0 is supplied here; the smaller levels are left to be made when an Access_texture
    // binds the image.
    body->set_miplevels_in_file(1);
    return image;
}

// A picture of `levels` levels, each a constant (level / 10, 0, 0, 1); no pyramid is made.
DBIMAGE::Image* levelled(unsigned int size, unsigned int levels, unsigned int layers = 1)
{
    auto* image = new DBIMAGE::Image(ATTR::TYPE_COLOR);
    DBIMAGE::Image_impl* body = image->get_img();
    for (unsigned int l = 0; l < levels; ++l) {
        // The shift reaches 0 once the levels outnumber the halvings, as with 4 >> 3, so the side
        // is held at 1.
        const unsigned int side = std::max(1u, size >> l);
        body->create_level(ATTR::TYPE_COLOR, side, side, layers, l, 64, 64, false);
        for (unsigned int k = 0; k < layers; ++k)
            fill_level(body, l, k, [l, k, layers](unsigned, unsigned) {
                // With several layers, red carries the layer instead of the level, so a cube map
                // test can tell from the colour which face was read.
                return Color(layers > 1 ? float(k) / 10 : float(l) / 10, 0, 0, 1);
            });
    }
    body->set_miplevels_in_file(levels);
    return image;
}

// Starts at level 1, since level 0 is the picture itself; an empty result therefore means that no
// pyramid exists.
std::vector<std::pair<unsigned, unsigned>> level_sizes(const IMAGE::Mipmap& mipmap)
{
    std::vector<std::pair<unsigned, unsigned>> sizes;
    for (unsigned int l = 1; l < mipmap.get_level_count(); ++l)
        sizes.emplace_back(mipmap.get_miplevel(l)->get_resolution_x(),
                           mipmap.get_miplevel(l)->get_resolution_y());
    return sizes;
}

} // namespace

TEST(Access_texture, binding_to_missing_images_and_other_classes_gives_no_image)
{
    DB::TESTING::Map_transaction transaction;
    auto* texture = new TEXTURE::Texture;
    texture->set_image(Tag(99));
    const Tag texture_tag = transaction.store(texture);
    const Tag group_tag = transaction.store(new GROUP::Group);
    // Three ways to fail: a texture whose image tag leads nowhere, an element that is neither
    // texture nor image, and the null tag. For the first, has_texture() is false too, although the
    // texture itself exists.
    for (Tag tag : {texture_tag, group_tag, Tag()}) {
        Access_texture access(tag, &transaction);
        EXPECT_FALSE(access.has_image());
        EXPECT_FALSE(access.has_texture());
    }
    const Tag image_tag = transaction.store(levelled(4, 1));
    auto* good = new TEXTURE::Texture;
    good->set_image(image_tag);
    const Tag good_tag = transaction.store(good);
    {
        Access_texture access(good_tag, &transaction);
        EXPECT_TRUE(access.has_image());
        EXPECT_TRUE(access.has_texture());
        // Rebinding straight to the image must also drop the texture held from the first binding.
        access.set(image_tag, &transaction);
        EXPECT_TRUE(access.has_image());
        EXPECT_FALSE(access.has_texture());
    }
    // The accesses have all left their scopes by now, so each pin they took, including those of
    // the failed and replaced bindings, must have been given back.
    EXPECT_EQ(transaction.held_pins(), 0u);
}

TEST(Pyramid, halves_levels_while_both_sides_exceed_three)
{
    struct Case {
        unsigned int w, h;
        std::vector<std::pair<unsigned, unsigned>> levels;
        bool created;
    };
    // Sides are halved rounding down, and the levels end when the shorter side reaches 1: 9 x 5
    // gives 4 x 2, then 2 x 1. For 5 x 3 the short side is too small from the start, so nothing is
    // made and the created flag stays false.
    const Case cases[] = {
        {256, 256, {{128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}, true},
        {9, 5, {{4, 2}, {2, 1}}, true},
        {5, 3, {}, false},
    };
    for (const Case& c : cases) {
        DB::TESTING::Map_transaction transaction;
        const Tag tag = transaction.store(gradient(c.w, c.h));
        // Binding is what triggers the making of the pyramid; the checks below only read the
        // result.
        Access_texture access(tag, &transaction);
        ASSERT_TRUE(access.has_image());
        EXPECT_EQ(level_sizes(*access.get_mipmap()), c.levels) << c.w << " x " << c.h;
        EXPECT_EQ(access.get_mipmap()->get_pyramid_created(), c.created) << c.w << " x " << c.h;
    }
}

TEST(Pyramid, is_made_once_under_sixteen_concurrent_binds)
{
    DB::TESTING::Map_transaction transaction;
    const Tag tag = transaction.store(gradient(256, 256));
    std::vector<std::thread> threads;
    // Sized before the threads start, so each writes its own element without a lock and the vector
    // never reallocates under them.
    std::vector<Color> seen(16);
    for (int t = 0; t < 16; ++t)
        threads.emplace_back([&, t] {
            Access_texture access(tag, &transaction);
            access.lookup_2d_s(seen[t], TEXFILTER_NEAREST, 10.0f, 3.0f, 1);
        });
    // All threads must be joined before seen is read, and before the objects they capture by
    // reference go away.
    for (std::thread& thread : threads)
        thread.join();
    Access_texture access(tag, &transaction);
    // Sides 256, 128 and so on down to 1 make nine levels, however many threads asked for them.
    EXPECT_EQ(access.get_mipmap()->get_level_count(), 9u);
    // Level 1 texel (10, 3) averages level-0 texels 20..21 x 6..7.
    for (const Color& c : seen) {
        // Level-0 column x holds x / 256, so columns 20 and 21 average to 20.5 / 256; a thread
        // that read level 1 before it was filled would show another colour.
        EXPECT_NEAR(c.r, 20.5f / 256, 1e-6);
        EXPECT_NEAR(c.g, 6.5f / 256, 1e-6);
    }
}

TEST(Access_texture, wrapping_mirroring_and_clamping_table)
{
    DB::TESTING::Map_transaction transaction;
    const Tag image = transaction.store(levelled(4, 1));
    struct Case {
        uint32_t flags;
        std::vector<int> in;
        std::vector<int> out;
    };
    // The image is 4 texels wide. With ALT_X the second copy runs backwards, so 4 reads 3 and 7
    // reads 0, while plain TORUS_X starts over and 4 reads 0. With neither flag, indices stop at
    // the border: 5 gives 3 and -1 gives 0.
    const Case cases[] = {
        {TEXTURE::TORUS_X | TEXTURE::ALT_X, {4, 5, 6, 7, 0, 3}, {3, 2, 1, 0, 0, 3}},
        {TEXTURE::TORUS_X, {4, 5, 6, 7, -1, -2}, {0, 1, 2, 3, 2, 1}},
        {0, {5, -1, 2}, {3, 0, 2}},
    };
    for (const Case& c : cases) {
        auto* texture = new TEXTURE::Texture;
        texture->set_image(image);
        // TORUS_Y is set in every case and y stays 0, so only the handling of x differs between
        // the cases.
        texture->set_flags(c.flags | TEXTURE::TORUS_Y);
        Access_texture access(transaction.store(texture), &transaction);
        for (size_t i = 0; i < c.in.size(); ++i) {
            int xy[2] = {c.in[i], 0};
            // Rewrites the pair in place, using the size of the level given as second argument,
            // here level 0.
            access.coord_remap_2d(xy, 0);
            EXPECT_EQ(xy[0], c.out[i]) << std::hex << c.flags << std::dec << " index " << c.in[i];
        }
    }
    // Without a texture every axis wraps, negatives continuing the sequence.
    Access_texture plain(image, &transaction);
    const std::pair<int, int> wraps[] = {{5, 1}, {-1, 2}, {-5, 2}};
    for (const auto& w : wraps) {
        int xy[2] = {w.first, 0};
        plain.coord_remap_2d(xy, 0);
        EXPECT_EQ(xy[0], w.second) << w.first;
    }
}

TEST(Access_texture, filters_choose_texels_and_levels)
{
    DB::TESTING::Map_transaction transaction;
    const Tag plain_tag = transaction.store(gradient(8, 8));
    Access_texture plain(plain_tag, &transaction);
    Color c;
    // Filter 1 wraps by the fractional coordinate: u = 1.25 reads column 2 of 8.
    ASSERT_TRUE(plain.lookup_2d(c, TEXFILTER_NEAREST_PLAIN, 1.25f, 0.0f, Vector2(1, 1)));
    EXPECT_FLOAT_EQ(c.r, 2.0f / 8);
    // Bilinear halfway between columns 2 and 3.
    ASSERT_TRUE(plain.lookup_2d(c, TEXFILTER_BILINEAR, 3.0f / 8, 0.5f / 8, Vector2(1, 1)));
    // Texel centres sit at half steps, so u = 3 / 8 is position 3 - 0.5 = 2.5, an equal mix of 2 /
    // 8 and 3 / 8. The v of 0.5 / 8 is the centre of row 0, which keeps other rows out.
    EXPECT_FLOAT_EQ(c.r, 2.5f / 8);

    // Each level has a single colour, red = level / 10, so the result shows which levels were
    // read, wherever the lookup lands.
    const Tag levels_tag = transaction.store(levelled(256, 9));
    Access_texture levels(levels_tag, &transaction);
    ASSERT_TRUE(levels.lookup_2d(c, TEXFILTER_NEAREST, 0.3f, 0.3f, Vector2(1, 1)));
    EXPECT_FLOAT_EQ(c.r, 0.0f);
    // A scale of 4 texels selects level log2(4) = 2, where the scale of 1 above stays on level 0.
    ASSERT_TRUE(levels.lookup_2d(c, TEXFILTER_NEAREST, 0.3f, 0.3f, Vector2(4, 4)));
    EXPECT_FLOAT_EQ(c.r, 0.2f); // level 2, 64 x 64
    // Trilinear between levels 2 and 3 for a footprint of 6 texels.
    const Vector2 d(6.0f / 256, 0.0f);
    ASSERT_TRUE(levels.lookup_2d_deriv(c, TEXFILTER_TRILINEAR, 0.3f, 0.3f, d, Vector2(0, 6.0f / 256),
                                       Vector2(1, 1)));
    EXPECT_GT(c.r, 0.2f);
    EXPECT_LT(c.r, 0.3f);
    // Averaging within a level of one colour changes nothing, so for these filters too only the
    // choice of level shows. The bounds are inclusive because they may settle on one level, with a
    // little room for rounding at the top.
    for (Texfilter f : {TEXFILTER_EWA, TEXFILTER_EWA_APPROX}) {
        ASSERT_TRUE(levels.lookup_2d_deriv(c, f, 0.3f, 0.3f, d, Vector2(0, 6.0f / 256), Vector2(1, 1)));
        EXPECT_GE(c.r, 0.2f);
        EXPECT_LE(c.r, 0.3f + 1e-6f);
    }
}

TEST(Access_texture, anisotropy_beyond_thirty_is_held_at_thirty)
{
    DB::TESTING::Map_transaction transaction;
    const Tag tag = transaction.store(gradient(256, 256));
    Access_texture access(tag, &transaction);
    // The long axis is 30 texels in both lookups; only the short axis changes.
    const Vector2 major(30.0f / 256, 0.0f);
    for (Texfilter f : {TEXFILTER_EWA, TEXFILTER_EWA_APPROX}) {
        Color at_100, at_30;
        // A short axis of 0.3 texels gives a ratio of 30 / 0.3 = 100. Holding it at 30 widens the
        // short axis to 30 / 30 = 1 texel, exactly the footprint of the second lookup, so both
        // colours must agree.
        ASSERT_TRUE(access.lookup_2d_deriv(at_100, f, 0.4f, 0.4f, major, Vector2(0, 0.3f / 256),
                                           Vector2(1, 1)));
        ASSERT_TRUE(access.lookup_2d_deriv(at_30, f, 0.4f, 0.4f, major, Vector2(0, 1.0f / 256),
                                           Vector2(1, 1)));
        EXPECT_FLOAT_EQ(at_100.r, at_30.r) << f;
        EXPECT_FLOAT_EQ(at_100.g, at_30.g) << f;
    }
}

TEST(Access_texture, cube_map_faces)
{
    DB::TESTING::Map_transaction transaction;
    const Tag tag = transaction.store(levelled(2, 1, 6));
    Access_texture access(tag, &transaction);
    struct Case {
        Vector3 dir;
        float face;
    };
    // The component of largest size picks the face and its sign picks the side: 0 and 1 are +x and
    // -x, 3 is -y, 4 and 5 are +z and -z. In (1, 1, 0) x and y tie and x wins. The directions
    // needn't have unit length, as (0, -2, 1) shows.
    const Case cases[] = {{make_vector3(0, 0, -1), 5},  {make_vector3(1, 1, 0), 0},
                          {make_vector3(0, -2, 1), 3},  {make_vector3(-1, 0, 0.5f), 1},
                          {make_vector3(0.1f, 0.2f, 0.9f), 4}};
    for (const Case& c : cases) {
        Color out;
        ASSERT_TRUE(access.lookup_cm(out, TEXFILTER_NEAREST, c.dir)) << c.face;
        EXPECT_FLOAT_EQ(out.r, c.face / 10) << c.face;
    }
}

TEST(Access_texture, coordinates_no_index_can_hold_read_safely)
{
    DB::TESTING::Map_transaction transaction;
    const Tag image = transaction.store(levelled(16, 5));
    auto* texture = new TEXTURE::Texture;
    texture->set_image(image);
    texture->set_flags(TEXTURE::TORUS_X | TEXTURE::ALT_X | TEXTURE::CROP);
    texture->set_crop_max(make_vector3(0.5f, 0.5f, 1.0f));
    TEXTURE::Matrix4x4f m = TEXTURE::Matrix4x4f::identity();
    // Here w is u + 1, so the -1 among the odd values brings it to exactly 0 and the division by w
    // has no finite result.
    m(0, 3) = 1.0f; // a projective transform whose w passes through 0
    texture->set_transform(m);
    texture->prepare_store(nullptr, Tag());
    const Tag texture_tag = transaction.store(texture);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float odd[] = {nan, inf, -inf, 1e30f, -1e30f, 0.0f, -1.0f};
    // The bare image and the textured one are both tried, since only the second goes through
    // transform, crop and mirroring.
    for (Tag tag : {image, texture_tag}) {
        Access_texture access(tag, &transaction);
        for (float u : odd)
            for (float d : odd) {
                Color c;
                for (int f = 0; f <= 6; ++f) {
                    // The return values and colours are deliberately not checked: either outcome
                    // is accepted, as long as no lookup reads outside the image or crashes.
                    access.lookup_2d(c, Texfilter(f), u, 0.5f, Vector2(d, 1));
                    access.lookup_2d_deriv(c, Texfilter(f), 0.5f, u, Vector2(d, 0), Vector2(0, d),
                                           Vector2(1, 1));
                    access.lookup_3d(c, Texfilter(f), u, 0.5f, d, false);
                }
                access.lookup_cm(c, TEXFILTER_BILINEAR, make_vector3(u, d, 1));
            }
    }
    // Converting a NaN or an out-of-range float to int is undefined in C++, so texel_index has to
    // deal with both first.
    EXPECT_EQ(texel_index(nan), 0);
    // Held at 2^30, well below the largest int, so adding 1 for a neighbouring texel can't
    // overflow.
    EXPECT_EQ(texel_index(1e30f), 1 << 30);
    // Rounds towards zero, not down: -2.7 gives -2, where floor would give -3.
    EXPECT_EQ(texel_index(-2.7f), -2);
}
