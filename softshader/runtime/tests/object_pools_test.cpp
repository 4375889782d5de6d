/*
 * Checks the records of named values that a context lends out, and the two levels of reuse beneath
 * them. A record copies each value into a block from the context's block pool and gives it back
 * only when name, type and size all agree. Replacing or purging values returns their blocks to
 * free lists, while releasing the last reference returns the record itself to the context,
 * contents included. A context that ends with blocks still taken would say so in the log, which is
 * how the tests see a leak.
 */
#include "softshader/runtime/object_pools.h"

#include "base/log/testing/log_capture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace QV {
namespace SHADER {
namespace {

TEST(Pooled_ray_data, values_come_back_only_with_their_size_and_type)
{
    Context context;
    Pooled_ray_data* data = context.alloc_pooled_ray_data();
    ASSERT_NE(data, nullptr);
    data->add_ref();
    float depth = 2.5f;
    data->set("depth", Type_code::SCALAR, sizeof depth, &depth);
    depth = 0.0f; // the record holds a copy

    // Size and type are each wrong once on their own, and the names are one letter short and one
    // letter long, so a comparison of prefixes in either direction would fail.
    const struct {
        const char* name;
        Type_code::Id type;
        unsigned size;
        int expected;
    } cases[] = {
        {"depth", Type_code::SCALAR, 4, Pooled_ray_data::COPIED},
        {"depth", Type_code::SCALAR, 8, Pooled_ray_data::MISMATCH},
        {"depth", Type_code::INT, 4, Pooled_ray_data::MISMATCH},
        {"dept", Type_code::SCALAR, 4, Pooled_ray_data::NO_VALUE},
        {"depthx", Type_code::SCALAR, 4, Pooled_ray_data::NO_VALUE},
    };
    for (const auto& c : cases) {
        // Eight bytes wide, so even the request for 8 bytes has room; the odd start value shows
        // whether a refused read wrote anything.
        double out = -7.0;
        EXPECT_EQ(data->get(c.name, c.type, c.size, &out), c.expected) << c.name << " " << c.size;
        if (c.expected == Pooled_ray_data::COPIED) {
            float read = 0.0f;
            std::memcpy(&read, &out, sizeof read);
            EXPECT_EQ(read, 2.5f);
        } else {
            EXPECT_EQ(out, -7.0) << "nothing copied for " << c.name;
        }
    }

    // A second value of one name replaces the first, size and type included; a longer name
    // that begins with it is an entry of its own.
    int count = 9;
    data->set("depth", Type_code::INT, sizeof count, &count);
    double colour[2] = {0.25, 0.5};
    data->set("depth2", Type_code::DVECTOR2, sizeof colour, colour);
    // Two entries and not three: the second \"depth\" took the place of the first.
    EXPECT_EQ(data->size(), 2u);
    int read = 0;
    EXPECT_EQ(data->get("depth", Type_code::INT, 4, &read), Pooled_ray_data::COPIED);
    EXPECT_EQ(read, 9);
    EXPECT_EQ(data->get("depth", Type_code::SCALAR, 4, &read), Pooled_ray_data::MISMATCH);
    double back[2] = {};
    EXPECT_EQ(data->get("depth2", Type_code::DVECTOR2, sizeof back, back), Pooled_ray_data::COPIED);
    EXPECT_EQ(back[1], 0.5);

    data->purge();
    EXPECT_EQ(data->get("depth", Type_code::INT, 4, &read), Pooled_ray_data::NO_VALUE);
    data->release();
}

TEST(Pooled_ray_data, replacing_a_value_reuses_its_block_and_purge_gives_every_block_back)
{
    // Declared outside the inner block, so that it is still capturing when the context there is
    // destroyed and reports on its blocks.
    LOG::TESTING::Log_capture log(0xFFF);
    {
    Context context;
    CONT::Block_memory_pool& blocks = context.get_block_pool();
    Pooled_ray_data* data = context.alloc_pooled_ray_data();
    data->add_ref();
    float a = 1.0f, b = 2.0f;
    data->set("a", Type_code::SCALAR, 4, &a);
    const std::uint32_t after_one = blocks.get_block_count();
    data->set("a", Type_code::SCALAR, 4, &b);
    EXPECT_EQ(blocks.get_block_count(), after_one) << "the freed block of the same class is taken again";
    data->set("b", Type_code::SCALAR, 4, &b);
    // A value may be set without source data. Its 100 bytes also bring in a request of another
    // size than the 4-byte values.
    data->set("c", Type_code::STRING, 100, nullptr);
    const std::uint32_t with_three = blocks.get_block_count();
    data->purge();
    // Their blocks wait on the free lists: taking as many again makes none.
    void* again[3] = {blocks.alloc(4), blocks.alloc(4), blocks.alloc(100)};
    EXPECT_EQ(blocks.get_block_count(), with_three);
    // Handed back before the context ends, since blocks still taken here would cause the very
    // message looked for below.
    for (void* block : again)
        blocks.free(block);
    data->release();
    }
    EXPECT_FALSE(log.has("not all blocks have been deallocated")) << log.all_text();

    // A record that still holds values when its context ends gives them back as it goes.
    {
        Context context;
        Pooled_ray_data* data = context.alloc_pooled_ray_data();
        data->add_ref();
        float a = 1.0f;
        data->set("a", Type_code::SCALAR, 4, &a);
        // Releasing does not purge: the value keeps its block until the context destroys the
        // record.
        data->release();
    }
    EXPECT_FALSE(log.has("not all blocks have been deallocated")) << log.all_text();
}

TEST(Context_pools, a_released_object_is_handed_out_again_and_deleted_only_with_its_context)
{
    // Counts the records really created, which tells a new one from one handed out again.
    struct Counting_context : Context {
        Pooled_ray_data* create_shader_ray_data() override
        {
            ++made;
            return Context::create_shader_ray_data();
        }
        int made = 0;
    };
    Counting_context context;
    Pooled_ray_data* first = context.alloc_pooled_ray_data();
    Pooled_ray_data* second = context.alloc_pooled_ray_data();
    EXPECT_NE(first, second);
    EXPECT_EQ(context.made, 2);
    // A record is handed out with a count of zero, so the caller takes the first reference. Two
    // are taken here, so that the first release must not return it to the free list.
    first->add_ref();
    first->add_ref();
    first->release();
    EXPECT_EQ(context.free_ray_data_count(), 0u) << "still held once";
    first->release();
    second->add_ref();
    second->release();
    EXPECT_EQ(context.free_ray_data_count(), 2u);
    float v = 3.0f;
    // A released record stays alive on the free list, so it can still be written to; the value
    // serves to show that handing it out again clears nothing.
    first->set("kept", Type_code::SCALAR, 4, &v);
    // The one released last comes first, with what it held.
    EXPECT_EQ(context.alloc_pooled_ray_data(), second);
    Pooled_ray_data* again = context.alloc_pooled_ray_data();
    EXPECT_EQ(again, first);
    // The count starts from zero again, so the next user has to add a reference as the first one
    // did.
    EXPECT_EQ(again->get_count(), 0);
    EXPECT_EQ(again->get("kept", Type_code::SCALAR, 4, &v), Pooled_ray_data::COPIED);
    EXPECT_EQ(context.made, 2);
    // Both records go back to the free list before the context that deletes them ends.
    again->add_ref();
    again->release();
    second->add_ref();
    second->release();
}

} // namespace
} // namespace SHADER
} // namespace QV
