// Reads what other hosts and clients hand the real-time ray tracer: the first byte picks the
// record, the rest is its body. A tile job that reads is cut into its pieces and offered a
// remote tile from the rest of the bytes, which lands only inside the frame; the render data
// and the tree job write what reads back to the same bytes; the page takes any form.
#include "base/log/log.h"
#include "base/serial/serial.h"
#include "raytrace/rtrt/rtrt_frame.h"
#include "raytrace/rtrt/rtrt_module.h"
#include "raytrace/rtrt/rtrt_render_data.h"
#include "raytrace/rtrt/rtrt_tree.h"
#include "scene/element/dbframe.h"
#include "sched/http/testing/memory_connection.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace QV;
using namespace QV::RTRT;

void quiet()
{
    static const bool done = [] {
        LOG::Vsdk_log::init();
        LOG::vsdk_log->set_severity_limit(1u << LOG::SEV_FATAL);
        Mod_rtrt::init();
        return true;
    }();
    (void)done;
}

template <typename T>
std::vector<std::uint8_t> stored(const T& value)
{
    SERIAL::Buffer_serializer s;
    value.serialize(&s);
    return std::vector<std::uint8_t>(s.get_buffer(), s.get_buffer() + s.get_buffer_size());
}

void tile_job(const std::uint8_t* data, std::size_t size)
{
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(data, size);
    Rtrt_fragmented_tile_job job;
    job.deserialize(&d);
    if (!d.is_valid() || !job.is_valid())
        return;
    const std::uint32_t w = job.get_width(), h = job.get_height(), per_row = job.get_fragments_per_row();
    if (w < 1 || h < 1 || per_row < 1 || per_row > w || !is_frame_pixel_type(job.get_pixel_type()))
        std::abort();
    // The pieces of a row cover it exactly.
    std::uint32_t next = 0;
    for (std::uint32_t i = 0; i < per_row; ++i) {
        std::uint32_t x0, piece, row;
        job.piece_of(i, &x0, &piece, &row);
        if (x0 != next || piece == 0 || row != 0)
            std::abort();
        next = x0 + piece;
    }
    if (next != w)
        std::abort();
    const std::vector<std::uint8_t> again = stored(job);
    if (again.size() != 32 || std::memcmp(again.data(), data, 32) != 0)
        std::abort();
    // The remote answer of one fragment, into a small frame of the job's type.
    if (std::uint64_t(w) * h > 4096)
        return;
    DBFRAME::Fb_tile frame(int(w), int(h), job.get_pixel_type());
    Rtrt_fragmented_tile_job local(&frame, job.get_scene(), job.get_bsp_job(), w, h, job.get_pixel_type(), per_row);
    SERIAL::Buffer_deserializer tile(nullptr);
    tile.reset(data + 32, size - 32);
    const std::uint64_t index = size > 32 ? data[32] % (std::uint64_t(per_row) * h + 2) : 0;
    local.receive_remote_result(&tile, nullptr, index, std::uint64_t(per_row) * h);
}

void render_data(const std::uint8_t* data, std::size_t size)
{
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(data, size);
    Render_data_rtrt element;
    element.deserialize(&d);
    if (!d.is_valid()) {
        if (element.bsp_job.is_valid() || element.topology_version[0] != 0xFFFFFFFFu)
            std::abort();
        return;
    }
    const std::vector<std::uint8_t> once = stored(element);
    if (once.size() != 32 || std::memcmp(once.data(), data, 32) != 0)
        std::abort();
}

void tree_job(const std::uint8_t* data, std::size_t size)
{
    SERIAL::Buffer_deserializer d(nullptr);
    d.reset(data, size);
    Bsp_job_rtrt job;
    job.deserialize(&d);
    if (!d.is_valid())
        return;
    const std::vector<std::uint8_t> once = stored(job);
    Bsp_job_rtrt again;
    SERIAL::Buffer_deserializer e(nullptr);
    e.reset(once.data(), once.size());
    again.deserialize(&e);
    if (!e.is_valid() || stored(again) != once || again.get_scene() != job.get_scene())
        std::abort();
    // A tree element read from a stream holds no tree and says so.
    Bsp_tree_rtrt tree;
    SERIAL::Buffer_deserializer t(nullptr);
    t.reset(data, size);
    tree.deserialize(&t);
    if (tree.is_built() || tree.get_boundary()->triangle_count != 0)
        std::abort();
}

void page(const std::uint8_t* data, std::size_t size)
{
    const std::string form(reinterpret_cast<const char*>(data), size);
    const std::int32_t before = mod_rtrt->pixels_per_fragment.load();
    {
        HTTP::TESTING::Memory_connection get(std::string(CONFIGURATION_URL) + "?" + form);
        handle_configuration_page(&get);
        if (mod_rtrt->pixels_per_fragment.load() != before)
            std::abort();
    }
    HTTP::TESTING::Memory_connection post = HTTP::TESTING::Memory_connection::action(CONFIGURATION_URL, form);
    handle_configuration_page(&post);
    if (mod_rtrt->pixels_per_fragment.load() < 1)
        std::abort();
    mod_rtrt->pixels_per_fragment.store(128);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quiet();
    if (size < 1)
        return 0;
    const std::uint8_t* body = data + 1;
    const std::size_t length = size - 1;
    switch (data[0] % 4) {
    case 0: tile_job(body, length); break;
    case 1: render_data(body, length); break;
    case 2: tree_job(body, length); break;
    default: page(body, length); break;
    }
    return 0;
}
