// States of a context over a transaction: their lookups and the texture infos of generated
// code reach the scene's textures through the context's cache.
#include "softshader/texture/cached_texture_host.h"
#include "softshader/texture/texture_shader_context.h"

#include "base/log/testing/log_capture.h"
#include "base/path/path.h"
#include "db/core/scope.h"
#include "db/core/testing/map_transaction.h"
#include "db/tx/database_impl.h"
#include "sched/jobs/sched_impl.h"
#include "scene/element/dbimage.h"
#include "scene/element/lightprofile.h"
#include "scene/element/testing/sample_elements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace QV {
namespace SWSHADER {
namespace {

typedef qv::math::Vector<float, 2> float2;
typedef qv::math::Vector<float, 4> float4;

// Steps of 1/8 and 1/4 are exact in float, so the ramp is stored without rounding.
const unsigned W = 8, H = 4;

// Texel (x, y) holds (x / 8, y / 4, 0.5, 1).
DB::Tag store_ramp(DB::TESTING::Map_transaction& transaction)
{
    // The values rise with x in red and with y in green, so a wrong result tells which column or
    // row was read. Blue and alpha stay constant.
    auto* image = new DBIMAGE::Image(ATTR::TYPE_COLOR);
    DBIMAGE::Image_impl* body = image->get_img();
    body->create_level(ATTR::TYPE_COLOR, W, H, 1, 0, 64, 64, false);
    const IMAGE::Miplevel* level = body->get_miplevel(0);
    for (unsigned y = 0; y < level->get_resolution_y(); ++y)
        for (unsigned x = 0; x < level->get_resolution_x(); ++x) {
            auto* tile = static_cast<IMAGE::Image_tile*>(body->create_tile(x, y, 0, 0, false));
            // The casts make this a float division; x / W on unsigned values would be 0 for each
            // texel. Texel (3, 2) becomes (0.375, 0.5, 0.5, 1).
            const float texel[4] = {float(x) / W, float(y) / H, 0.5f, 1.0f};
            tile->set_pixel(int(x) - tile->get_origin_x(), int(y) - tile->get_origin_y(), texel);
            tile->set_loaded(true);
        }
    body->set_miplevels_in_file(1);
    return transaction.store(image);
}

// A context over a transaction whose states are plain Shader_state objects. Each state is built
// with a pointer to the context, so the context has to outlive it.
class Thread_context : public Texture_shader_context {
public:
    using Texture_shader_context::Texture_shader_context;
    SHADER::Pool<SHADER::State>::Pooled* create_shader_state() override { return new Shader_state(this); }
};

// Keeps one reference to a state for the length of a scope. Declare it after the context: locals
// are destroyed in reverse order, so the state is then released while the context is still there.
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
    // Two of the points are texel centres, (0, 0) and (3, 2). The third, at x = 2.4 and y = 2.8,
    // mixes columns 1 and 2 and rows 2 and 3, so the blending is compared too.
    for (const float2 uv : {float2(0.5f / W, 0.5f / H), float2(3.5f / W, 2.5f / H), float2(0.3f, 0.7f)}) {
        Shader_texture_sampler<float4, float2>* reference =
            create_texture_sampler<float4, float2>(&host, ramp, float2(1.0f, 1.0f), SOFTSHAD::Texture_filter::FAST);
        reference->add_ref();
        // The reference goes through a host of its own, so it shares no cached access with the
        // context. Equality is exact because both ways are expected to end in the same filter
        // arithmetic.
        const float4 expected = reference->lookup(uv);
        reference->release();
        const SOFTSHAD::Vector4 got = held.state->tex2D(ramp.get_uint(), SOFTSHAD::Vector2(uv.x, uv.y));
        EXPECT_EQ(got.x, expected.x) << uv.x << ", " << uv.y;
        EXPECT_EQ(got.y, expected.y);
        EXPECT_EQ(got.w, 1.0f);
    }
    // At a texel's centre the bilinear lookup is the texel.
    const SOFTSHAD::Vector4 centre = held.state->tex2D(ramp.get_uint(), SOFTSHAD::Vector2(3.5f / W, 2.5f / H));
    // The point is at column 3 and row 2, whose texel holds 3 / 8 = 0.375 and 2 / 4 = 0.5.
    EXPECT_FLOAT_EQ(centre.x, 3.0f / W);
    EXPECT_FLOAT_EQ(centre.y, 2.0f / H);
    // This check has to stand before the lookups below, which cause a warning on purpose.
    EXPECT_EQ(log.count_severity(LOG::SEV_WARNING), 0) << log.all_text();
    // A tag without a texture warns once.
    held.state->tex2D(ramp.get_uint() + 100, SOFTSHAD::Vector2(0.5f, 0.5f));
    held.state->tex2D(ramp.get_uint() + 100, SOFTSHAD::Vector2(0.5f, 0.5f));
    EXPECT_EQ(log.count(LOG::SEV_WARNING, "tried to access invalid texture!"), 1) << log.all_text();
}

// Every kind of lookup takes its sampler from the context's block pool and gives it back: a
// thousand lookups after the first make no block of their own, and none stays out.
TEST(Texture_shader_context, lookups_take_their_samplers_from_the_contexts_block_pool)
{
    SYSTEM::Access_module<Swshader_module> runtime;
    LOG::TESTING::Log_capture log(0xFFF);
    DB::TESTING::Map_transaction t;
    const DB::Tag ramp = store_ramp(t);
    Thread_context context(&t);
    Held_state held(context);
    // Held by reference, so that the counts read later are those of the context's own pool.
    const CONT::Block_memory_pool& pool = context.get_block_pool();
    const SOFTSHAD::Vector2 uv(0.3f, 0.7f);
    // One run makes four lookups, covering one, two and three dimensions and the form with
    // derivatives. A new kind of lookup should be added here, or its use of the pool goes
    // untested.
    auto all_kinds = [&] {
        held.state->tex1D(ramp.get_uint(), 0.3f);
        held.state->tex2D(ramp.get_uint(), uv);
        held.state->tex2D(ramp.get_uint(), uv, SOFTSHAD::Vector2(0.01f, 0.0f), SOFTSHAD::Vector2(0.0f, 0.01f));
        held.state->tex3D(ramp.get_uint(), SOFTSHAD::Vector3(0.3f, 0.7f, 0.0f));
    };
    all_kinds();
    const std::uint32_t warm = pool.get_block_count();
    // Without this check, a pool that the lookups never touch would pass the comparison at the end
    // with 0 on both sides.
    EXPECT_GT(warm, 0u);
    for (int i = 0; i < 1000; ++i)
        all_kinds();
    // By now 4000 more samplers have come and gone. If lookups kept their blocks, the pool would
    // have had to grow.
    EXPECT_EQ(pool.get_block_count(), warm);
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
    // The sizes come from the stored image, reached through the state the factory was given, and
    // match the 8 by 4 by 1 level made by store_ramp.
    const SOFTSHAD::Texture_info info = factory.create_texture_info(ramp.get_uint());
    EXPECT_TRUE(info.is_valid());
    EXPECT_EQ(info.get_width(), int(W));
    EXPECT_EQ(info.get_height(), int(H));
    EXPECT_EQ(info.get_depth(), 1);
    // Tag 0 is the one case here that is not valid. is_valid says nothing about whether the image
    // exists, so code that needs to know has to look at the sizes as well.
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
    // Both transactions are declared before the context, so they outlive it and the pointer it
    // holds.
    DB::TESTING::Map_transaction first, second;
    const DB::Tag ramp = store_ramp(first);
    Thread_context context(&first);
    Held_state held(context);
    SOFTSHAD::Shader_factory factory(held.state);
    // This first query is needed: it makes the context open the texture, so that there is a cached
    // access for the switch to drop.
    EXPECT_EQ(factory.create_texture_info(ramp.get_uint()).get_width(), int(W));
    // The second transaction holds no such texture: the cached access of the first is gone.
    context.set_transaction(&second);
    EXPECT_EQ(context.get_transaction(), &second);
    EXPECT_EQ(factory.create_texture_info(ramp.get_uint()).get_width(), 0);
    // Switching back finds the width 8 again, so the miss under the second transaction is not kept
    // either. The state and the factory are the same throughout; only the context's transaction
    // changes.
    context.set_transaction(&first);
    EXPECT_EQ(factory.create_texture_info(ramp.get_uint()).get_width(), int(W));
}

// A database whose scheduler runs the jobs that read a light profile's file into its grid.
class Profile_database {
public:
    // Members are initialised in the order they are declared, manager, db, scheduler, and each of
    // the last two is built from the one before it. Moving a declaration would pass an unset
    // pointer on.
    Profile_database()
        : manager(SERIAL::Deserialization_manager::create()), db(new DBTX::Database_impl(manager, 4, false)),
          scheduler(new SCHED::Sched_impl(nullptr, nullptr, db, nullptr, "/sched/", nullptr, 1, 1))
    {
        // The element classes are registered and the scheduler is set before the transaction
        // starts, so both are in place when a test stores its first element.
        SCENE::TESTING::register_all(manager);
        db->set_job_scheduler(scheduler.get());
        transaction = db->get_global_scope()->start_transaction();
    }
    // Takes things down in the reverse order of use. The transaction ends first, then the database
    // lets go of the scheduler, which is shut down before the database closes. The scheduler
    // object itself is freed after this body, when its unique_ptr is destroyed.
    ~Profile_database()
    {
        transaction->commit();
        transaction->unpin();
        db->set_job_scheduler(nullptr);
        scheduler->shutdown();
        db->close();
        SERIAL::Deserialization_manager::release(manager);
    }

    // Declared first, so the path module is ready before the other members are built and is
    // released after them.
    SYSTEM::Access_module<PATH::Path_module> paths;
    SERIAL::Deserialization_manager* manager;
    DBTX::Database_impl* db;
    std::unique_ptr<SCHED::Sched_impl> scheduler;
    DB::Transaction* transaction = nullptr;
};

// A light profile read from a photometric file through the state, as generated code asks for
// it: the normalised value, the value in candela (the file's peak, 140, times it), and black
// for tag 0, for a tag that names no profile and for angles outside the measured range or
// that are no numbers.
TEST(Texture_shader_context, light_profiles_are_looked_up_in_the_context_transaction)
{
    SYSTEM::Access_module<Swshader_module> runtime;
    LOG::TESTING::Log_capture log(0xFFF);
    Profile_database data;
    DB::Transaction* t = data.transaction;
    const std::string file =
        std::string(VESK_TEST_SOURCE_DIR) + "/../../../scene/element/fuzz/ies_seeds/type_c_full.ies";
    const DB::Tag profile = t->reserve_tag();
    t->store(profile, new LIGHTPROFILE::Lightprofile("IES", file, 2, 1, 0, 0, DB::Tag()), nullptr, DB::Tag(), 0,
             DB::JOURNAL_ALL, 255);
    // A stored element of another class, so its tag is real but cannot be opened as a light
    // profile.
    const DB::Tag other = t->store(new LIGHTPROFILE::Lightprofile_photometric_grid, "not a profile");
    float phi = 0, theta = 0, dphi = 0, dtheta = 0;
    {
        // The block ends this access before any lookup is made through the state.
        DB::Access<LIGHTPROFILE::Lightprofile> access(profile, t);
        ASSERT_NE(access.get_ptr(), nullptr);
        // An ASSERT, because the angles and values below mean nothing if the file was not read.
        ASSERT_FLOAT_EQ(float(access->get_candela_multiplier(t)), 140.0f) << log.all_text();
        access->get_starting_angles(&phi, &theta, t);
        access->get_deltas(&dphi, &dtheta, t);
    }
    Thread_context context(t);
    Held_state held(context);
    // The lookups are made through the base class, the interface that generated code sees.
    SHADER::State* state = held.state;
    // Half a step in phi and one and a half in theta from the start of the grid, so the point lies
    // between samples and not on the edge of the measured range.
    const SOFTSHAD::Vector2 inside(phi + dphi / 2, theta + dtheta * 1.5f);

    const SOFTSHAD::Spectrum normalised = state->lookup_light_profile(profile.get_uint(), inside, true);
    // Without the third argument the value is in candela: a normalised 0.5 would come back as 70.
    const SOFTSHAD::Spectrum candela = state->lookup_light_profile(profile.get_uint(), inside);
    EXPECT_GT(normalised[0], 0.0f);
    EXPECT_LE(normalised[0], 1.0f);
    EXPECT_NEAR(candela[0], normalised[0] * 140.0f, 1e-3f);
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(normalised[k], normalised[0]) << "grey";
        EXPECT_EQ(candela[k], candela[0]) << "grey";
    }

    const struct {
        const char* what;
        // The type is wider than 32 bits. The row with bit 32 set would name the real profile if
        // the tag were cut down to 32 bits, so black there shows that the upper bits are looked
        // at.
        SOFTSHAD::Light_profile_tag tag;
        SOFTSHAD::Vector2 angles;
    } black[] = {
        {"tag 0", 0, inside},
        {"a tag of another element", other.get_uint(), inside},
        {"a tag past 32 bits", (SOFTSHAD::Light_profile_tag(1) << 32) | profile.get_uint(), inside},
        {"below the measured range", profile.get_uint(), SOFTSHAD::Vector2(phi, theta - 0.1f)},
        {"angles that are no numbers", profile.get_uint(), SOFTSHAD::Vector2(std::nanf(""), std::nanf(""))},
    };
    // Black has to be 0 in both units, so each case runs with and without normalising, and its
    // description is printed on failure.
    for (const auto& c : black)
        for (bool normalized : {false, true})
            EXPECT_EQ(state->lookup_light_profile(c.tag, c.angles, normalized)[0], 0.0f) << c.what;
    EXPECT_EQ(state->lookup_light_profile(profile.get_uint(), true)[0], 0.0f) << "no angles, no value";

    // A context that reads no scene answers black.
    Shader_context bare;
    // The tag and the angles are the ones that gave light above, so the context without a
    // transaction is the only reason for black here.
    Shader_state plain(&bare);
    EXPECT_EQ(plain.lookup_light_profile(profile.get_uint(), inside, true)[0], 0.0f);
}

} // namespace
} // namespace SWSHADER
} // namespace QV
