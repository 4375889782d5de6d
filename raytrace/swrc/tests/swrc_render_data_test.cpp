// The stored form of a scene's render data: what another host reads back is what was written,
// and a stream that breaks off anywhere leaves render data that names nothing.
#include "raytrace/swrc/swrc_render_data.h"

#include "base/serial/serial.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using namespace QV;

// Tests the stream form of render data with one small sample: two tags and a stack of two media.
// The first test writes it, reads it into a fresh object and compares; the second feeds in every
// shorter piece of the same stream.
SWRC::Render_data_swrc sample()
{
    SWRC::Render_data_swrc data;
    data.m_scene = DB::Tag(7);
    data.m_lights_job = DB::Tag(9);
    data.m_cam_ior_stack.push(SWRCLIB::Ior(1.5f, false));
    data.m_cam_ior_stack.push(SWRCLIB::Ior(1.33f, false));
    data.m_cam_ior_stack.set_initial_size(2);
    return data;
}

TEST(Render_data_swrc, another_host_reads_back_the_scene_lights_job_maps_and_camera_media)
{
    const SWRC::Render_data_swrc data = sample();
    SERIAL::Buffer_serializer out;
    data.serialize(&out);
    SERIAL::Buffer_deserializer in(nullptr);
    in.reset(out.get_buffer(), out.get_buffer_size());
    SWRC::Render_data_swrc back;
    back.deserialize(&in);
    ASSERT_TRUE(in.is_valid());
    EXPECT_EQ(back.get_scene(), DB::Tag(7));
    EXPECT_EQ(back.get_lights_job(), DB::Tag(9));
    ASSERT_EQ(back.get_cam_ior_stack().size(), 2u);
    EXPECT_EQ(back.get_cam_ior_stack().get_elements()[0].ior, 1.5f);
    EXPECT_EQ(back.get_cam_ior_stack().get_elements()[1].ior, 1.33f);
    std::set<DB::Tag> references;
    back.get_references(&references);
    EXPECT_EQ(references.count(DB::Tag(9)), 1u);

    // Writing the copy again also covers state the getters above do not show, such as the stack's
    // initial size. Sizes are compared first so that memcmp stays inside both buffers.
    SERIAL::Buffer_serializer again;
    back.serialize(&again);
    ASSERT_EQ(again.get_buffer_size(), out.get_buffer_size());
    EXPECT_EQ(std::memcmp(again.get_buffer(), out.get_buffer(), out.get_buffer_size()), 0);
}

TEST(Render_data_swrc, a_stream_cut_anywhere_leaves_nothing_named)
{
    const SWRC::Render_data_swrc data = sample();
    SERIAL::Buffer_serializer out;
    data.serialize(&out);
    // Runs from an empty stream to one that lacks only its last byte.
    for (std::size_t size = 0; size < out.get_buffer_size(); ++size) {
        SCOPED_TRACE(size);
        SERIAL::Buffer_deserializer in(nullptr);
        in.reset(out.get_buffer(), size);
        SWRC::Render_data_swrc back;
        back.deserialize(&in);
        EXPECT_FALSE(in.is_valid());
        // Late cuts come after the scene tag was complete in the stream, so values already read
        // have to be cleared again; otherwise get_references() would report tags from a broken
        // stream.
        EXPECT_FALSE(back.get_scene().is_valid());
        EXPECT_FALSE(back.get_lights_job().is_valid());
        EXPECT_TRUE(back.get_cam_ior_stack().empty());
        std::set<DB::Tag> references;
        back.get_references(&references);
        EXPECT_TRUE(references.empty());
    }
}

} // namespace
