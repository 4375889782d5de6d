// States of a context over a transaction: their lookups and the texture infos of generated
// code reach the scene's textures through the context's cache.
#include "softshader/texture/cached_texture_host.h"
#include "softshader/texture/texture_shader_context.h"

#include "base/log/testing/log_capture.h"
#include "db/core/testing/map_transaction.h"
#include "scene/element/dbimage.h"

#include <gtest/gtest.h>

#include <vector>

namespace QV {
namespace SWSHADER {
namespace {

typedef qv::math::Vector<float, 2> float2;
typedef qv::math::Vector<float, 4> float4;

const unsigned W = 8, H = 4;

// Texel (x, y) holds (x / 8, y / 4, 0.5, 1).
DB::Tag store_ramp(DB::TESTING::Map_transaction& transaction)
{
    auto* image = new DBIMAGE::Image(ATTR::TYPE_COLOR);
    DBIMAGE::Image_impl* body = image->get_img();
    body->create_level(ATTR::TYPE_COLOR, W, H, 1, 0, 64, 64, false);
    const IMAGE::Miplevel* level = body->get_miplevel(0);
    for (unsigned y = 0; y < level->get_resolution_y(); ++y)
        for (unsigned x = 0; x < level->get_resolution_x(); ++x) {
            auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, 0, 0, false));
            const float texel[4] = {float(x) / W, float(y) / H, 0.5f, 1.0f};
            tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(), texel);
            tile->set_loaded(true);
        }
    body->set_miplevels_in_file(1);
    return transaction.store(image);
}

class Thread_context : public Texture_shader_context {
public:
    using Texture_shader_context::Texture_shader_context;
    SHADER::Pool<SHADER::State>::Pooled* create_shader_state() override { return new Shader_state(this); }
};

struct Held_state {
    explicit Held_state(Shader_context& context) : state(context.alloc_state()) { state->add_ref(); }
    ~Held_state() { state->release(); }
    Shader_state* state;
};

TEST(Texture_shader_context, state_lookups_agree_with_the_sampler_on_the_same_texture)
{
    SYSTEM::Access_module<Swshader_module> runtime;
    LOG::TESTING::Log_capture log(0xFFF);
    DB::TESTING::Map_transaction t;
    const DB::Tag ramp = store_ramp(t);
    Thread_context context(&t);
    Held_state held(context);
    Cached_texture_host host(&t);
    for (const float2 uv : {float2(0.5f / W, 0.5f / H), float2(3.5f / W, 2.5f / H), float2(0.3f, 0.7f)}) {
        Shader_texture_sampler<float4, float2>* reference =
            create_texture_sampler<float4, float2>(&host, ramp, float2(1.0f, 1.0f), SOFTSHAD::Texture_filter::FAST);
        reference->add_ref();
        const float4 expected = reference->lookup(uv);
        reference->release();
        const SOFTSHAD::Vector4 got = held.state->tex2D(ramp.get_uint(), SOFTSHAD::Vector2(uv.x, uv.y));
        EXPECT_EQ(got.x, expected.x) << uv.x << ", " << uv.y;
        EXPECT_EQ(got.y, expected.y);
        EXPECT_EQ(got.w, 1.0f);
    }
    // At a texel's centre the bilinear lookup is the texel.
    const SOFTSHAD::Vector4 centre = held.state->tex2D(ramp.get_uint(), SOFTSHAD::Vector2(3.5f / W, 2.5f / H));
    EXPECT_FLOAT_EQ(centre.x, 3.0f / W);
    EXPECT_FLOAT_EQ(centre.y, 2.0f / H);
    EXPECT_EQ(log.count_severity(LOG::SEV_WARNING), 0) << log.all_text();
    // A tag without a texture warns once.
    held.state->tex2D(ramp.get_uint() + 100, SOFTSHAD::Vector2(0.5f, 0.5f));
    held.state->tex2D(ramp.get_uint() + 100, SOFTSHAD::Vector2(0.5f, 0.5f));
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "tried to access invalid texture!"), 1) << log.all_text();
}

TEST(Texture_shader_context, texture_infos_report_the_top_level_of_the_image)
{
    SYSTEM::Access_module<Swshader_module> runtime;
    LOG::TESTING::Log_capture log(0xFFF);
    DB::TESTING::Map_transaction t;
    const DB::Tag ramp = store_ramp(t);
    Thread_context context(&t);
    Held_state held(context);
    SOFTSHAD::Shader_factory factory(held.state);
    const SOFTSHAD::Texture_info info = factory.create_texture_info(ramp.get_uint());
    EXPECT_TRUE(info.is_valid());
    EXPECT_EQ(info.get_width(), int(W));
    EXPECT_EQ(info.get_height(), int(H));
    EXPECT_EQ(info.get_depth(), 1);
    const SOFTSHAD::Texture_info none = factory.create_texture_info(0);
    EXPECT_FALSE(none.is_valid());
    EXPECT_EQ(none.get_width(), 0);
    // A tag that names no image is valid, with no sizes.
    const SOFTSHAD::Texture_info missing = factory.create_texture_info(ramp.get_uint() + 100);
    EXPECT_TRUE(missing.is_valid());
    EXPECT_EQ(missing.get_width(), 0);
    EXPECT_EQ(missing.get_depth(), 0);
}

TEST(Texture_shader_context, another_transaction_is_read_afresh)
{
    SYSTEM::Access_module<Swshader_module> runtime;
    LOG::TESTING::Log_capture log(0xFFF);
    DB::TESTING::Map_transaction first, second;
    const DB::Tag ramp = store_ramp(first);
    Thread_context context(&first);
    Held_state held(context);
    SOFTSHAD::Shader_factory factory(held.state);
    EXPECT_EQ(factory.create_texture_info(ramp.get_uint()).get_width(), int(W));
    // The second transaction holds no such texture: the cached access of the first is gone.
    context.set_transaction(&second);
    EXPECT_EQ(context.get_transaction(), &second);
    EXPECT_EQ(factory.create_texture_info(ramp.get_uint()).get_width(), 0);
    context.set_transaction(&first);
    EXPECT_EQ(factory.create_texture_info(ramp.get_uint()).get_width(), int(W));
}

} // namespace
} // namespace SWSHADER
} // namespace QV
